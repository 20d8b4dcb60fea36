// am_regex.cpp - the regular expressions of the M, N, S and @ modifiers:
// single-item closures, sets, anchors, nine groups and back references.
//
// One compiled program exists at a time.  Its size is counted in the bytes
// of the classic encoding (a character 2, a set 17, ...) and refused above
// 1024.  The matcher backtracks, but remembers the (closure, position)
// pairs that failed, so nested closures cost at most their product with
// the text's length; a program with back references (whose outcome depends
// on the groups) runs without it.  Every match also runs under a step
// budget, past which it counts as no match: the time stays bounded whatever
// the pattern.

#include <cstring>

#include "am_int.h"

namespace {

enum am__op { R_CHAR, R_ANY, R_SET, R_BOL, R_EOL, R_OPEN, R_CLOSE, R_REF };

struct am__node_t {
  am__op op;
  unsigned char c; /* R_CHAR */
  uint8_t set[16]; /* R_SET: bit per low-seven-bit character */
  int group;       /* R_OPEN, R_CLOSE, R_REF */
  int closure;     /* 0 none, 1 '*', 2 '+' */
  int memo_index;  /* closure nodes: row of the failure memo */
};

struct am__prog_t {
  std::vector<am__node_t> nodes;
  bool anchored = false;
  bool has_refs = false;
  int closures = 0;
  bool valid = false;
};

am__prog_t am__prog;
long am__start[10], am__end[10];

const size_t AM_REGEX_PROG_MAX = 1024;
const long AM_REGEX_STEP_BUDGET = 2000000;

size_t am__node_size(const am__node_t& n) {
  size_t s = n.op == R_SET ? 17 : (n.op == R_CHAR || n.op >= R_OPEN) ? 2 : 1;
  return s + (n.closure ? 1 : 0);
}

// One match attempt's working state.
struct am__matcher_t {
  const std::string* text;
  std::vector<uint8_t> memo; /* closure row * (len+1) + pos: 1 = failed */
  bool use_memo;
  long steps;
  long st[10], en[10];

  bool item(const am__node_t& n, size_t pos, size_t* used) {
    const std::string& t = *text;
    switch (n.op) {
      case R_CHAR:
        if (pos < t.size() && static_cast<unsigned char>(t[pos]) == n.c) {
          *used = 1;
          return true;
        }
        return false;
      case R_ANY:
        if (pos < t.size()) {
          *used = 1;
          return true;
        }
        return false;
      case R_SET: {
        if (pos >= t.size()) return false;
        unsigned char c = static_cast<unsigned char>(t[pos]) & 0x7f;
        if (n.set[c >> 3] & (1u << (c & 7))) {
          *used = 1;
          return true;
        }
        return false;
      }
      default:
        return false;
    }
  }

  bool run(size_t pc, size_t pos) {
    if (++steps > AM_REGEX_STEP_BUDGET) return false;
    const auto& nodes = am__prog.nodes;
    if (pc == nodes.size()) {
      en[0] = static_cast<long>(pos);
      return true;
    }
    const am__node_t& n = nodes[pc];
    if (n.closure) {
      size_t row = static_cast<size_t>(n.memo_index) * (text->size() + 1) + pos;
      if (use_memo && memo[row]) return false;
      // Every item takes one character: the closure may end anywhere from
      // its longest run back to its minimum.
      size_t k = 0, used = 0;
      while (item(n, pos + k, &used)) k++;
      size_t min = n.closure == 2 ? 1 : 0;
      for (size_t j = k + 1; j-- > min;)
        if (run(pc + 1, pos + j)) return true;
      if (use_memo) memo[row] = true;
      return false;
    }
    switch (n.op) {
      case R_BOL:
        return pos == 0 && run(pc + 1, pos);
      case R_EOL:
        return pos == text->size() && run(pc + 1, pos);
      case R_OPEN: {
        long save = st[n.group];
        st[n.group] = static_cast<long>(pos);
        if (run(pc + 1, pos)) return true;
        st[n.group] = save;
        return false;
      }
      case R_CLOSE: {
        long save = en[n.group];
        en[n.group] = static_cast<long>(pos);
        if (run(pc + 1, pos)) return true;
        en[n.group] = save;
        return false;
      }
      case R_REF: {
        long b = st[n.group], e = en[n.group];
        if (b < 0 || e < b) return run(pc + 1, pos);
        size_t len = static_cast<size_t>(e - b);
        if (pos + len > text->size() ||
            text->compare(pos, len, *text, static_cast<size_t>(b), len) != 0)
          return false;
        return run(pc + 1, pos + len);
      }
      default: {
        size_t used = 0;
        if (!item(n, pos, &used)) return false;
        return run(pc + 1, pos + used);
      }
    }
  }
};

}  // namespace

void regex_reset() {
  am__prog = am__prog_t();
  for (int i = 0; i < 10; i++) am__start[i] = am__end[i] = -1;
}

const char* regex_compile(const std::string& pattern) {
  if (pattern.empty()) return am__prog.valid ? nullptr : "No previous regular expression";
  const char esc = am_g ? am_g->regex_char : '\\';
  const char wild = am_g ? am_g->regex_wild : '.';
  am__prog_t p;
  std::vector<int> open;  // groups still open
  int groups = 0;
  std::vector<bool> closed(10, false);
  size_t i = 0, n = pattern.size();
  // What the last emitted thing was, for the closure checks.
  enum { L_NONE, L_ITEM, L_MARK } last = L_NONE;
  if (pattern[0] == '^') {
    p.anchored = true;
    p.nodes.push_back({R_BOL, 0, {}, 0, 0, -1});
    last = L_MARK;
    i = 1;
  }
  auto push_char = [&](unsigned char c) {
    p.nodes.push_back({R_CHAR, c, {}, 0, 0, -1});
    last = L_ITEM;
  };
  while (i < n) {
    char c = pattern[i];
    if (c == '*' || c == '+') {
      if (last == L_NONE) return "Empty closure";
      if (last == L_MARK) return "Illegal closure";
      am__node_t& prev = p.nodes.back();
      if (!prev.closure) {
        prev.closure = c == '*' ? 1 : 2;
        prev.memo_index = p.closures++;
      }
      i++;
      continue;
    }
    if (c == esc && i + 1 < n) {
      char d = pattern[i + 1];
      i += 2;
      if (d == '(') {
        if (groups >= 9) return "Too many \\(\\) pairs";
        groups++;
        open.push_back(groups);
        p.nodes.push_back({R_OPEN, 0, {}, groups, 0, -1});
        last = L_MARK;
      } else if (d == ')') {
        if (open.empty()) return "Unmatched \\)";
        if (p.nodes.back().op == R_OPEN) return "Null pattern inside \\(\\)";
        int g = open.back();
        open.pop_back();
        closed[static_cast<size_t>(g)] = true;
        p.nodes.push_back({R_CLOSE, 0, {}, g, 0, -1});
        last = L_MARK;
      } else if (d >= '1' && d <= '9') {
        int g = d - '0';
        if (g > groups) return "Undetermined reference";
        if (!closed[static_cast<size_t>(g)]) return "Cyclical reference";
        p.nodes.push_back({R_REF, 0, {}, g, 0, -1});
        p.has_refs = true;
        last = L_MARK;
      } else {
        push_char(static_cast<unsigned char>(d));
      }
    } else if (c == wild) {
      p.nodes.push_back({R_ANY, 0, {}, 0, 0, -1});
      last = L_ITEM;
      i++;
    } else if (c == '[') {
      am__node_t s{R_SET, 0, {}, 0, 0, -1};
      i++;
      bool neg = false;
      if (i < n && pattern[i] == '^') {
        neg = true;
        i++;
      }
      bool first = true, closed_set = false;
      while (i < n) {
        unsigned char a = static_cast<unsigned char>(pattern[i]);
        if (a == ']' && !first) {
          closed_set = true;
          i++;
          break;
        }
        first = false;
        unsigned char b = a;
        if (i + 2 < n && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
          b = static_cast<unsigned char>(pattern[i + 2]);
          i += 3;
        } else {
          i++;
        }
        for (unsigned x = a; x <= b; x++) {
          unsigned y = x & 0x7f;
          s.set[y >> 3] |= static_cast<uint8_t>(1u << (y & 7));
        }
      }
      if (!closed_set) return "Missing ]";
      if (neg)
        for (auto& byte : s.set) byte = static_cast<uint8_t>(~byte);
      p.nodes.push_back(s);
      last = L_ITEM;
    } else if (c == '$' && i + 1 == n) {
      p.nodes.push_back({R_EOL, 0, {}, 0, 0, -1});
      last = L_MARK;
      i++;
    } else {
      push_char(static_cast<unsigned char>(c));
      i++;
    }
    size_t size = 1;
    for (const auto& node : p.nodes) size += am__node_size(node);
    if (size > AM_REGEX_PROG_MAX) return "Regular expression too long";
  }
  if (!open.empty()) return "Unmatched \\(";
  p.valid = true;
  am__prog = std::move(p);
  return nullptr;
}

bool regex_match(const std::string& text) {
  if (!am__prog.valid) return false;
  am__matcher_t m;
  m.text = &text;
  m.steps = 0;
  // Failure memo: one row per closure; too big a table falls back to the
  // step budget.
  size_t cells = static_cast<size_t>(am__prog.closures) * (text.size() + 1);
  m.use_memo = !am__prog.has_refs && cells <= (size_t{1} << 24);
  if (m.use_memo) m.memo.assign(cells, false);
  const auto& nodes = am__prog.nodes;
  for (size_t s = 0; s <= text.size(); s++) {
    if (am__prog.anchored && s > 0) break;
    // A pattern that starts with a plain character scans for it first.
    if (!am__prog.anchored && !nodes.empty() && nodes[0].op == R_CHAR && !nodes[0].closure) {
      size_t at = text.find(static_cast<char>(nodes[0].c), s);
      if (at == std::string::npos) break;
      s = at;
    }
    for (int g = 0; g < 10; g++) m.st[g] = m.en[g] = -1;
    m.st[0] = static_cast<long>(s);
    if (m.run(0, s)) {
      for (int g = 0; g < 10; g++) {
        am__start[g] = m.st[g];
        am__end[g] = m.en[g];
      }
      return true;
    }
    if (m.steps > AM_REGEX_STEP_BUDGET) break;
  }
  return false;
}

void regex_group(int n, long* start, long* end) {
  *start = am__start[n];
  *end = am__end[n];
}
