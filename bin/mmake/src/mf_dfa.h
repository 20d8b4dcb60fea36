// mf_dfa.h - the scanners' matcher: rule patterns kept as data (the
// usual notation of scanner generators: classes, escapes, *, +, ?, |,
// groups, named classes in braces, a leading ^ for the start of a line and
// one character of trailing context after /) compiled into one NFA whose
// DFA states are built lazily as the input needs them.  Longest match
// wins; between equal lengths the earlier rule.
#ifndef MMAKE_MF_DFA_H
#define MMAKE_MF_DFA_H

#include <array>
#include <bitset>
#include <map>
#include <string>
#include <utility>
#include <vector>

class MfDfa {
 public:
  using Defs = std::vector<std::pair<std::string, std::string>>;
  // Compiles the patterns; false with a message in *err on a bad pattern.
  bool build(const Defs& defs, const std::vector<std::string>& patterns, std::string* err);
  int start(bool bol) const { return bol ? start_bol_ : start_plain_; }
  // The next state over character class `cls` (0..255), or -1 when dead.
  // Every character of a makefile takes one step: a known edge is
  // answered here, a new one is built out of line.
  int step(int state, unsigned cls) {
    int cached = edges_[static_cast<size_t>(state) * 256 + cls];
    return cached != -2 ? cached : step_new(state, cls);
  }
  // The rows step() reads, for a loop that steps many characters: a step
  // that builds a new edge (-2 in the row) may move them.
  const int* edge_rows() const { return edges_.data(); }
  const int* accept_rows() const { return accept_.data(); }
  // By state: -1 where it does not accept, else its rule times two, plus
  // one where no input can lead on to a longer match (a match may end
  // there without reading one more character).
  const int* ending_rows() const { return ending_.data(); }
  // The rule accepted in `state`, or -1.
  int accept(int state) const { return accept_[static_cast<size_t>(state)]; }
  bool trailing(int rule) const { return rule_bits_[static_cast<size_t>(rule)] & kTrailing; }
  // The rule's matches may hold a newline.
  bool newline(int rule) const { return rule_bits_[static_cast<size_t>(rule)] & kNewline; }
  size_t state_count() const { return dstates_.size(); }

 private:
  int step_new(int state, unsigned cls);
  // A state has a character edge (set >= 0: its characters are sets_[set])
  // or up to two empty ones.  The sets are kept once each apart from the
  // states: most states of a scanner's NFA share one of a few sets.
  struct NState {
    int set = -1;
    int out1 = -1, out2 = -1;
    int rule = -1;  // accepting
    bool has_set() const { return set >= 0; }
  };
  struct DState {
    std::vector<int> nfa;
  };
  struct Frag {
    int start, end;
  };
  class Parser;

  int add_state();
  int set_of(const std::bitset<256>& b);
  int char_set(unsigned c);
  const std::bitset<256>& chars(const NState& n) const { return sets_[static_cast<size_t>(n.set)]; }
  int dstate_of(std::vector<int> set);
  void closure(std::vector<int>& set) const;
  void mark_live();

  std::vector<NState> n_;
  std::vector<std::bitset<256>> sets_;
  static constexpr int kEmptySet = 0;  // sets_[0]: no character
  // By character: the index in sets_ of the set holding it alone, or -1.
  std::array<int, 256> single_{};
  std::vector<int> starts_all_, starts_plain_;
  static constexpr unsigned char kTrailing = 1, kNewline = 2;
  std::vector<unsigned char> rule_bits_;  // by rule
  std::vector<DState> dstates_;
  // By state: its 256 edges (-2: not built yet, -1: dead) and its rule;
  // kept apart from the NFA sets so a step reads one row.
  std::vector<int> edges_;
  std::vector<int> accept_;
  std::vector<int> ending_;
  // By NFA state: an accepting state can be reached from it.
  std::vector<char> live_;
  std::map<std::vector<int>, int> dindex_;
  int start_bol_ = -1, start_plain_ = -1;
};

#endif  // MMAKE_MF_DFA_H
