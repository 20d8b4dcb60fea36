// mf_dfa.cpp - pattern compiler and lazy DFA of the makefile scanners.

#include "mf_dfa.h"

#include <algorithm>
#include <cctype>

class MfDfa::Parser {
 public:
  Parser(MfDfa* d, const Defs& defs, const std::string& text, int depth = 0)
      : d_(d), defs_(defs), s_(text), depth_(depth) {}

  bool pattern(Frag* main, Frag* trail, bool* bol) {
    *bol = false;
    if (i_ < s_.size() && s_[i_] == '^') {
      *bol = true;
      ++i_;
    }
    if (!alt(main)) return false;
    trail->start = -1;
    if (i_ < s_.size() && s_[i_] == '/') {
      ++i_;
      if (!alt(trail)) return false;
    }
    if (i_ != s_.size()) return fail("unexpected character");
    return true;
  }
  bool sub(Frag* f) {
    if (!alt(f)) return false;
    return i_ == s_.size() ? true : fail("unexpected character in a named class");
  }
  std::string err;

 private:
  bool fail(const char* m) {
    err = std::string(m) + " at " + std::to_string(i_) + " in " + s_;
    return false;
  }
  Frag empty() {
    int a = d_->add_state();
    return {a, a};
  }
  void link(int from, int to) {
    NState& n = d_->n_[static_cast<size_t>(from)];
    if (n.out1 < 0)
      n.out1 = to;
    else
      n.out2 = to;
  }
  Frag set_frag(const std::bitset<256>& b) {
    int a = d_->add_state(), e = d_->add_state();
    // NUL ends the input where a scanner reads it: no edge takes it.
    std::bitset<256> set = b;
    set.reset(0);
    d_->n_[static_cast<size_t>(a)].set = d_->set_of(set);
    d_->n_[static_cast<size_t>(a)].out1 = e;
    return {a, e};
  }
  // One character's edge: its set is found by the character.
  Frag char_frag(unsigned c) {
    int a = d_->add_state(), e = d_->add_state();
    d_->n_[static_cast<size_t>(a)].set = d_->char_set(c);
    d_->n_[static_cast<size_t>(a)].out1 = e;
    return {a, e};
  }
  bool alt(Frag* f) {
    Frag a;
    if (!concat(&a)) return false;
    if (i_ >= s_.size() || s_[i_] != '|') {
      *f = a;
      return true;
    }
    int st = d_->add_state(), en = d_->add_state();
    link(st, a.start);
    link(a.end, en);
    while (i_ < s_.size() && s_[i_] == '|') {
      ++i_;
      Frag b;
      if (!concat(&b)) return false;
      // A state has two edges at most: chain the alternatives.
      int fork = d_->add_state();
      NState& n = d_->n_[static_cast<size_t>(st)];
      if (n.out2 < 0)
        n.out2 = b.start;
      else {
        int prev = n.out2;
        n.out2 = fork;
        link(fork, prev);
        link(fork, b.start);
      }
      link(b.end, en);
    }
    *f = {st, en};
    return true;
  }
  bool concat(Frag* f) {
    Frag acc = empty();
    while (i_ < s_.size() && s_[i_] != '|' && s_[i_] != ')' && s_[i_] != '/') {
      Frag r;
      if (!repeat(&r)) return false;
      link(acc.end, r.start);
      acc.end = r.end;
    }
    *f = acc;
    return true;
  }
  bool repeat(Frag* f) {
    Frag a;
    if (!atom(&a)) return false;
    while (i_ < s_.size() && (s_[i_] == '*' || s_[i_] == '+' || s_[i_] == '?')) {
      char op = s_[i_++];
      int st = d_->add_state(), en = d_->add_state();
      link(st, a.start);
      if (op != '+') link(st, en);
      link(a.end, en);
      if (op != '?') link(a.end, a.start);
      // out slots: a.end may already have one edge; keep within two.
      a = {st, en};
    }
    *f = a;
    return true;
  }
  bool escape(unsigned* c) {
    if (i_ >= s_.size()) return fail("dangling backslash");
    char e = s_[i_++];
    switch (e) {
      case 't':
        *c = '\t';
        return true;
      case 'n':
        *c = '\n';
        return true;
      case 'v':
        *c = '\v';
        return true;
      case 'f':
        *c = '\f';
        return true;
      case 'r':
        *c = '\r';
        return true;
      case 'x': {
        unsigned v = 0;
        for (int k = 0;
             k < 2 && i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]));
             ++k, ++i_)
          v = v * 16 + static_cast<unsigned>(
                           std::isdigit(static_cast<unsigned char>(s_[i_]))
                               ? s_[i_] - '0'
                               : (std::tolower(static_cast<unsigned char>(s_[i_])) - 'a' + 10));
        *c = v;
        return true;
      }
      default:
        *c = static_cast<unsigned char>(e);
        return true;
    }
  }
  bool atom(Frag* f) {
    char ch = s_[i_];
    if (ch == '(') {
      ++i_;
      if (!alt(f)) return false;
      if (i_ >= s_.size() || s_[i_] != ')') return fail("missing )");
      ++i_;
      return true;
    }
    if (ch == '[') return klass(f);
    if (ch == '.') {
      ++i_;
      std::bitset<256> b;
      b.set();
      b.reset('\n');
      b.reset(0);
      *f = set_frag(b);
      return true;
    }
    if (ch == '{' && i_ + 1 < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_ + 1]))) {
      size_t close = s_.find('}', i_);
      if (close == std::string::npos) return fail("missing }");
      std::string name = s_.substr(i_ + 1, close - i_ - 1);
      i_ = close + 1;
      for (auto& d : defs_)
        if (d.first == name) {
          if (depth_ > 8) return fail("named classes nest too deeply");
          Parser p(d_, defs_, d.second, depth_ + 1);
          if (!p.sub(f)) {
            err = p.err;
            return false;
          }
          return true;
        }
      return fail("unknown named class");
    }
    if (ch == '"') {
      ++i_;
      Frag acc = empty();
      while (i_ < s_.size() && s_[i_] != '"') {
        unsigned c = static_cast<unsigned char>(s_[i_++]);
        if (c == '\\' && !escape(&c)) return false;
        Frag one = char_frag(c);
        link(acc.end, one.start);
        acc.end = one.end;
      }
      if (i_ >= s_.size()) return fail("missing closing quote");
      ++i_;
      *f = acc;
      return true;
    }
    unsigned c = static_cast<unsigned char>(ch);
    ++i_;
    if (c == '\\' && !escape(&c)) return false;
    *f = char_frag(c);
    return true;
  }
  bool klass(Frag* f) {
    ++i_;
    bool neg = i_ < s_.size() && s_[i_] == '^';
    if (neg) ++i_;
    std::bitset<256> b;
    bool first = true;
    while (i_ < s_.size() && (s_[i_] != ']' || first)) {
      first = false;
      unsigned lo = static_cast<unsigned char>(s_[i_++]);
      if (lo == '\\' && !escape(&lo)) return false;
      unsigned hi = lo;
      if (i_ + 1 < s_.size() && s_[i_] == '-' && s_[i_ + 1] != ']') {
        ++i_;
        hi = static_cast<unsigned char>(s_[i_++]);
        if (hi == '\\' && !escape(&hi)) return false;
      }
      for (unsigned c = lo; c <= hi && c < 256; ++c) b.set(c);
    }
    if (i_ >= s_.size()) return fail("missing ]");
    ++i_;
    if (neg) {
      b.flip();
      b.reset(0);
    }
    *f = set_frag(b);
    return true;
  }

  MfDfa* d_;
  const Defs& defs_;
  std::string s_;
  size_t i_ = 0;
  int depth_;
};

int MfDfa::add_state() {
  n_.emplace_back();
  return static_cast<int>(n_.size() - 1);
}

int MfDfa::char_set(unsigned c) {
  if (c == 0) return kEmptySet;  // as set_frag drops NUL from every set
  int& id = single_[c];
  if (id < 0) {
    sets_.emplace_back();
    sets_.back().set(c);
    id = static_cast<int>(sets_.size() - 1);
  }
  return id;
}

int MfDfa::set_of(const std::bitset<256>& b) {
  // A class of one character is that character's set (most of a scanner's
  // sets); another class is found among the few kept.
  const size_t first = b._Find_first();
  if (first == b.size()) return kEmptySet;
  if (b._Find_next(first) == b.size()) return char_set(static_cast<unsigned>(first));
  for (size_t k = 0; k < sets_.size(); ++k)
    if (sets_[k] == b) return static_cast<int>(k);
  sets_.push_back(b);
  return static_cast<int>(sets_.size() - 1);
}

bool MfDfa::build(const Defs& defs, const std::vector<std::string>& patterns, std::string* err) {
  n_.clear();
  sets_.assign(1, std::bitset<256>());
  single_.fill(-1);
  starts_all_.clear();
  starts_plain_.clear();
  rule_bits_.clear();
  dstates_.clear();
  edges_.clear();
  accept_.clear();
  ending_.clear();
  live_.clear();
  dindex_.clear();
  for (size_t r = 0; r < patterns.size(); ++r) {
    const size_t first_state = n_.size();
    Parser p(this, defs, patterns[r]);
    Frag main, trail;
    bool bol = false;
    if (!p.pattern(&main, &trail, &bol)) {
      if (err) *err = p.err;
      return false;
    }
    int end = main.end;
    if (trail.start >= 0) {
      NState& n = n_[static_cast<size_t>(end)];
      if (n.out1 < 0)
        n.out1 = trail.start;
      else
        n.out2 = trail.start;
      end = trail.end;
    }
    n_[static_cast<size_t>(end)].rule = static_cast<int>(r);
    bool newline = false;
    for (size_t k = first_state; k < n_.size(); ++k)
      newline = newline || (n_[k].has_set() && chars(n_[k]).test('\n'));
    rule_bits_.push_back(
        static_cast<unsigned char>((trail.start >= 0 ? kTrailing : 0) | (newline ? kNewline : 0)));
    starts_all_.push_back(main.start);
    if (!bol) starts_plain_.push_back(main.start);
  }
  mark_live();
  start_bol_ = dstate_of(starts_all_);
  start_plain_ = dstate_of(starts_plain_);
  return true;
}

void MfDfa::mark_live() {
  // Backwards from the accepting states over every edge, empty or not;
  // the edges into each state kept in one array, counted first.
  const size_t n = n_.size();
  std::vector<int> first(n + 1, 0), from;
  auto each_edge = [&](auto&& f) {
    for (size_t s = 0; s < n; ++s) {
      const NState& st = n_[s];
      if (st.set == kEmptySet) continue;
      if (st.out1 >= 0) f(st.out1, s);
      if (!st.has_set() && st.out2 >= 0) f(st.out2, s);
    }
  };
  each_edge([&](int to, size_t) { ++first[static_cast<size_t>(to) + 1]; });
  for (size_t s = 0; s < n; ++s) first[s + 1] += first[s];
  from.resize(static_cast<size_t>(first[n]));
  std::vector<int> fill(first.begin(), first.end() - 1);
  each_edge([&](int to, size_t s) {
    from[static_cast<size_t>(fill[static_cast<size_t>(to)]++)] = static_cast<int>(s);
  });
  live_.assign(n, 0);
  std::vector<int> stack;
  for (size_t s = 0; s < n; ++s)
    if (n_[s].rule >= 0) {
      live_[s] = 1;
      stack.push_back(static_cast<int>(s));
    }
  while (!stack.empty()) {
    const size_t s = static_cast<size_t>(stack.back());
    stack.pop_back();
    for (int k = first[s]; k < first[s + 1]; ++k) {
      const size_t f = static_cast<size_t>(from[static_cast<size_t>(k)]);
      if (!live_[f]) {
        live_[f] = 1;
        stack.push_back(static_cast<int>(f));
      }
    }
  }
}

void MfDfa::closure(std::vector<int>& set) const {
  std::vector<char> seen(n_.size(), 0);
  std::vector<int> stack(set.begin(), set.end());
  set.clear();
  while (!stack.empty()) {
    int s = stack.back();
    stack.pop_back();
    if (seen[static_cast<size_t>(s)]) continue;
    seen[static_cast<size_t>(s)] = 1;
    set.push_back(s);
    const NState& n = n_[static_cast<size_t>(s)];
    if (n.has_set()) continue;
    if (n.out1 >= 0) stack.push_back(n.out1);
    if (n.out2 >= 0) stack.push_back(n.out2);
  }
  std::sort(set.begin(), set.end());
}

int MfDfa::dstate_of(std::vector<int> set) {
  closure(set);
  auto it = dindex_.find(set);
  if (it != dindex_.end()) return it->second;
  DState d;
  d.nfa = set;
  int accept = -1;
  bool leads_on = false;
  for (int s : set) {
    const NState& n = n_[static_cast<size_t>(s)];
    if (n.rule >= 0 && (accept < 0 || n.rule < accept)) accept = n.rule;
    if (n.has_set() && n.set != kEmptySet && live_[static_cast<size_t>(n.out1)]) leads_on = true;
  }
  int id = static_cast<int>(dstates_.size());
  dstates_.push_back(std::move(d));
  edges_.resize(edges_.size() + 256, -2);
  accept_.push_back(accept);
  ending_.push_back(accept < 0 ? -1 : accept * 2 + (leads_on ? 0 : 1));
  dindex_.emplace(dstates_.back().nfa, id);
  return id;
}

int MfDfa::step_new(int state, unsigned cls) {
  std::vector<int> next;
  // The characters every set of this state treats as it treats `cls` lead
  // where it leads: their edges are filled with its one, so a makefile's
  // letters and digits build a state's edge once rather than each.
  std::bitset<256> same;
  same.set();
  for (int s : dstates_[static_cast<size_t>(state)].nfa) {
    const NState& n = n_[static_cast<size_t>(s)];
    if (!n.has_set()) continue;
    const std::bitset<256>& set = chars(n);
    if (set.test(cls)) {
      next.push_back(n.out1);
      same &= set;
    } else {
      same &= ~set;
    }
  }
  int r = next.empty() ? -1 : dstate_of(std::move(next));
  int* row = &edges_[static_cast<size_t>(state) * 256];
  for (unsigned c = 0; c < 256; ++c)
    if (same.test(c) && row[c] == -2) row[c] = r;
  row[cls] = r;
  return r;
}
