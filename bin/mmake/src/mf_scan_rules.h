// mf_scan_rules.h - what the dialect scanners share: rule rows (trace
// name, pattern, action family and its arguments), the shared keyword and
// name blocks, and the matching loop.
#ifndef MMAKE_MF_SCAN_RULES_H
#define MMAKE_MF_SCAN_RULES_H

#include <initializer_list>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mf_dfa.h"

enum {
  MF_SCAN_BOM = 1,
  MF_SCAN_ESC_NAME,
  MF_SCAN_COMMENT,
  MF_SCAN_TAB_DEF,    // script tab with the definition test
  MF_SCAN_TAB,        // script tab without it
  MF_SCAN_INCLUDE,    // a: required, b: syntax
  MF_SCAN_MACRO_DEF,  // a: kind
  MF_SCAN_DEFINE,
  MF_SCAN_DIRECTIVE,  // a: token
  MF_SCAN_SPECIAL,    // a: token
  MF_SCAN_ATTR,       // a: token
  MF_SCAN_MACRO_REF,
  MF_SCAN_NAME,
  MF_SCAN_MACRO_NAME,
  MF_SCAN_DD_NAME,
  MF_SCAN_ARCHIVE,
  MF_SCAN_TGT_SCOPED,
  MF_SCAN_DOUBLE_COLON,
  MF_SCAN_SINGLE_COLON,
  MF_SCAN_SEMICOLON,
  MF_SCAN_CONTINUATION,
  MF_SCAN_BLANK_LINE,
  MF_SCAN_EOL,
  MF_SCAN_WHITE,
  MF_SCAN_UNRECOGNIZED,
  // Families of single dialects.
  MF_SCAN_SCOPED_DEF,  // a: kind; target-scoped after a rule's colon
  MF_SCAN_SIMPLE_DEF,  // ":=" of the GNU dialect
  MF_SCAN_VPATH,
  MF_SCAN_OVERRIDE,
  MF_SCAN_ORDER_ONLY,
  MF_SCAN_SUFF_PATH,  // ".PATH.suffix"
  MF_SCAN_ALL_PATH    // ".PATH"
};

struct MfScanRule {
  const char* trace;  // null: no trace line
  std::string pattern;
  int family;
  int a, b;
};

// The keyword rule of a special target (its token and family).
MfScanRule mf_scan_keyword_rule(const char* keyword);
void mf_scan_append_common_keywords(std::vector<MfScanRule>& rules);
// Appends the name and punctuation block without the entries (numbered
// from 1) in `skip`.
void mf_scan_append_name_block(std::vector<MfScanRule>& rules,
                               std::initializer_list<int> skip = {});

// Appends a scanned character as multibyte text; pushes one back on the input.
void mf_scan_append_mb(std::string& s, char32_t c);
void mf_scan_unput(char32_t c);

inline unsigned mf_scan_char_class_of(char32_t c) {
  return c > 255 ? 1u : static_cast<unsigned>(c);
}

// Compiles a scanner's rule patterns into `dfa`; a bad table ends the
// program (status 2), as a scanner without its table cannot run.
void mf_scan_build_patterns(MfDfa& dfa, const MfDfa::Defs& defs,
                            const std::vector<std::string>& patterns);
template <class Rules>
void mf_scan_build(MfDfa& dfa, const MfDfa::Defs& defs, const Rules& rules) {
  std::vector<std::string> patterns;
  for (auto& r : rules) patterns.push_back(r.pattern);
  mf_scan_build_patterns(dfa, defs, patterns);
}

// What one scanner has learnt about the input ahead: the (DFA state,
// input position) pairs from which no rule can accept any further.  A
// failed longest match pushes its lookahead back and the next match reads
// it again; without this, a long line that only the one-character rule
// takes is read in time that grows with the square of its length.  The
// knowledge holds while the input is as the scanner left it.
struct MfScanMemo {
  uint64_t base = 0;    // position of the next character to scan
  uint64_t serial = 0;  // the input's serial when this scanner left it
  uint64_t origin = 0;  // position of failed[0]: nothing is known below it
  bool valid = false;
  // Per position from `origin` on, up to two states known to fail there
  // (-1: none).  A state that finds no room is forgotten, which costs
  // reading only.
  std::vector<std::array<int, 2>> failed;
  std::vector<int> path;  // the states of the current match (a prefix), reused
  // The first position above those known.
  uint64_t end() const { return origin + failed.size(); }
  bool known(uint64_t pos, int state) const {
    if (pos < origin || pos - origin >= failed.size()) return false;
    const auto& f = failed[pos - origin];
    return f[0] == state || f[1] == state;
  }
  void learn(uint64_t pos, int state) {
    // The first position learnt starts the table: those below it, behind
    // the scanner, take no room.
    if (failed.empty()) origin = pos;
    if (pos < origin) return;
    const uint64_t at = pos - origin;
    if (at >= failed.size()) failed.resize(at + 1, {-1, -1});
    auto& f = failed[at];
    if (f[0] == state || f[1] == state) return;
    (f[0] < 0 ? f[0] : f[1]) = state;
  }
  void clear() {
    failed.clear();
    base = 0;
    origin = 0;
    valid = false;
  }
};

// Turns the memo off so the tests can set the plain search beside it.
extern bool mf_scan_memo_off;

// One longest match on the input: reads characters into `la` (emptied
// first) while the DFA can go on, and answers the rule of the longest
// accepted prefix with that prefix's length in *len; when no prefix was
// accepted, the rule `catch_all` takes one character.  -1 at the end of
// the input (`la` empty).  `memo` (may be null) stops the reading where
// an earlier match learnt that nothing more can be accepted.
int mf_scan_longest(MfDfa& dfa, bool bol, std::u32string& la, int catch_all, size_t* len,
                    MfScanMemo* memo = nullptr);
// mf_scan_longest, with a match that starts and ends, its look-ahead too,
// within the pushed-back run on top of the input, all of it single-byte
// characters, stepped in place: then *in_place is set, *top is the run's
// next byte, `la` is not used and mf_scan_run_take reads the match off.
// Any other match (no run, a byte only mf_io_get_wc reads, a match
// longer than the run, no memo) ends as mf_scan_longest's, in `la`.
int mf_scan_run_match(MfDfa& dfa, bool bol, std::u32string& la, int catch_all, MfScanMemo* memo,
                      size_t* len, const unsigned char** top, bool* in_place);
// mf_scan_take after an in-place mf_scan_run_match: reads the match's
// `len` bytes off the run into `text` (room for them; not terminated);
// `newline` false: they hold no newline.
void mf_scan_run_take(size_t len, MfScanMemo* memo, char* text, bool newline = true);
// Pushes back all of `la` after its first `len` characters and answers
// those as multibyte text; `memo` moves on past them.
std::string mf_scan_take(const std::u32string& la, size_t len, MfScanMemo* memo = nullptr);

class MfScanner {
 public:
  // `claims_scoped`: a rule's colon opens target-scoped definitions on
  // the rest of its line.
  MfScanner(const char* label, std::vector<MfScanRule> rules, bool claims_scoped = false);
  int next();
  // A new input starts at the beginning of a line.
  void reset() {
    bol_ = true;
    memo_.clear();
  }
  // Frees the automaton, the memo and the look-ahead (not while scanning);
  // the next scan builds the automaton again.
  void release();

 private:
  bool ensure_built();
  // next() over the look-ahead, match text and general-path text it is given.
  int scan(std::u32string& la, std::vector<char>& bytes, std::string& general);
  int act(const MfScanRule& r, const char* t, long length);
  int ret(int token);

  const char* label_;
  std::vector<MfScanRule> rules_;
  MfDfa dfa_;
  bool built_ = false;
  bool bol_ = true;
  bool claims_scoped_ = false;
  MfScanMemo memo_;
  std::u32string la_;
  std::vector<char> bytes_;  // the text of a match read in place, its room kept like la_
  std::string text_;         // the text of a match the general path took
  bool scanning_ = false;
};

void mf_std_yy_reset(void);
void mf_std_yy_release(void);
// Every dialect's scanner starts its next input at the beginning of a line.
void mf_scan_yy_reset_all(void);

#endif  // MMAKE_MF_SCAN_RULES_H
