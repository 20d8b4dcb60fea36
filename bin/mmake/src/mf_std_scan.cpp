// mf_std_scan.cpp - the scanner of the standard makefile dialect: its rule
// list (patterns as data, compiled once by mf_dfa), the matching loop over
// the input stack, and the actions that hand each construct to the lexer
// support.  The other dialects' scanners reuse the shared blocks below.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "mf_dfa.h"
#include "mf_int.h"
#include "mf_scan_rules.h"
#include "mmake/mf_io.h"
#include "mmake/mf_lex.h"
#include "mmake/mf_parser.h"
#include "mmake/mf_tgt.h"

extern "C" {
int mf_scan_trace_tokens = 0;
}

// A scanned character as the input's multibyte text ('?' when it has none).
void mf_scan_append_mb(std::string& s, char32_t c) {
  if (c < 0x80 || !mf_io_mb_is_allowed) {
    s.push_back(static_cast<char>(c));
    return;
  }
  char buf[MB_LEN_MAX];
  mbstate_t st{};
  size_t n = wcrtomb(buf, static_cast<wchar_t>(c), &st);
  if (n == static_cast<size_t>(-1))
    s.push_back('?');
  else
    s.append(buf, n);
}

void mf_scan_unput(char32_t c) {
  if (c < 0x80 || !mf_io_mb_is_allowed)
    mf_io_unput(static_cast<int>(c & 0xFF));
  else
    mf_io_unput_wc(c);
}

void mf_scan_build_patterns(MfDfa& dfa, const MfDfa::Defs& defs,
                            const std::vector<std::string>& patterns) {
  std::string err;
  if (!dfa.build(defs, patterns, &err)) {
    std::fprintf(stderr, "fatal scanner table error: %s\n", err.c_str());
    pfm_exit(2);
  }
}

bool mf_scan_memo_off = false;

namespace {
// The bytes of a match and its look-ahead read from one pushed-back run
// and left there: mf_scan_take reads off only the match, so the
// look-ahead need not go back byte by byte.  0 when none wait.
size_t g_unread_run = 0;
}  // namespace

namespace {

// What a match may use of the memo, made current: doing it twice is doing
// it once.
[[gnu::always_inline]] inline void memo_prepare(MfScanMemo* memo) {
  // Someone else read or changed the input since this scanner left it:
  // what it knew of the positions ahead no longer holds.
  if (!memo->valid || memo->serial != mf_io_serial()) memo->clear();
  // Nothing known lies ahead: start afresh so the table stays small.
  if (memo->base + 1 >= memo->end()) memo->clear();
  // Positions behind the base are never asked again: once they are most
  // of the table they go, so it holds what lies ahead and stays small.
  if (memo->base >= memo->origin + 4096 && (memo->base - memo->origin) * 2 >= memo->failed.size()) {
    memo->failed.erase(memo->failed.begin(), memo->failed.begin() + static_cast<std::ptrdiff_t>(
                                                                        memo->base - memo->origin));
    memo->origin = memo->base;
  }
}

// Where a match stands: its state, the rule and length of its longest
// accepted prefix, the characters stepped over (the path's length too).
struct MatchAt {
  int state, best;
  size_t pos, best_len;
};

// The matching loop of mf_scan_longest from `at`, the characters stepped
// so far in `la` and their states on the memo's path, the memo prepared.
int scan_from(MfDfa& dfa, std::u32string& la, int catch_all, size_t* len, MfScanMemo* memo,
              MatchAt at);

}  // namespace

namespace {

// mf_scan_run_match's match that goes on past its run: the general loop
// carries on from `at`, as it would after stepping those bytes of its
// first run itself.  Out of line, so the run's loop takes no frame for it.
[[gnu::noinline]] int carry_from_run(MfDfa& dfa, bool bol, std::u32string& la, int catch_all,
                                     size_t* len, MfScanMemo* memo, const unsigned char* run,
                                     MatchAt at) {
  const size_t n = at.pos;
  if (n == 0) return mf_scan_longest(dfa, bol, la, catch_all, len, memo);
  la.resize(n);
  for (size_t k = 0; k < n; ++k) la[k] = run[-static_cast<std::ptrdiff_t>(k)];
  g_unread_run = 0;
  mf_io_skip_run(n);
  return scan_from(dfa, la, catch_all, len, memo, at);
}

}  // namespace

int mf_scan_run_match(MfDfa& dfa, bool bol, std::u32string& la, int catch_all, MfScanMemo* memo,
                      size_t* len, const unsigned char** top, bool* in_place) {
  *in_place = false;
  if (mf_scan_memo_off) return mf_scan_longest(dfa, bol, la, catch_all, len, memo);
  const size_t avail = mf_io_peek_run(top);
  if (avail == 0) return mf_scan_longest(dfa, bol, la, catch_all, len, memo);
  memo_prepare(memo);
  const unsigned char* const run = *top;
  const bool mb = mf_io_mb_is_allowed;
  const std::array<int, 2>* const failed = memo->failed.data();
  const uint64_t failed_end = memo->failed.size();
  // The base as an index of `failed`; below the origin it wraps round, so
  // base + steps is the index of the position either way.
  const uint64_t base = memo->base - memo->origin;
  if (memo->path.size() < 64) memo->path.resize(64);
  int* path = memo->path.data();
  size_t room = memo->path.size();
  const int* edges = dfa.edge_rows();
  const int* accepts = dfa.accept_rows();
  int st = dfa.start(bol), best = -1;
  // n: bytes read, the one the match ended at too; steps: those stepped over.
  size_t n = 0, steps = 0, best_len = 0;
  // The match goes on past the run, or meets a byte only mf_io_get_wc
  // reads: the general loop carries on from here (carry_from_run).
  auto carry_on = [&] {
    return carry_from_run(dfa, bol, la, catch_all, len, memo, run, {st, best, n, best_len});
  };
  // The steps whose position the memo may know: the n-th step meets
  // failed[base + n] only while n < known (the base may wrap round below
  // the origin); the steps past them need not look.
  const uint64_t known = base <= failed_end          ? failed_end - base
                         : memo->base < memo->origin ? memo->origin - memo->base + failed_end
                                                     : 0;
  bool ended = false;
  while (steps + 1 < known) {
    if (n == avail) return carry_on();
    const unsigned char b = run[-static_cast<std::ptrdiff_t>(n)];
    if (b == 0 || (b >= 0x80 && mb)) return carry_on();
    int ns = edges[static_cast<size_t>(st) * 256 + b];
    if (ns == -2) {
      ns = dfa.step(st, b);
      edges = dfa.edge_rows();
      accepts = dfa.accept_rows();
    }
    ++n;
    ended = true;
    if (ns < 0) break;
    st = ns;
    steps = n;
    if (const int acc = accepts[st]; acc >= 0) {
      best = acc;
      best_len = n;
    }
    if (steps > room) {
      room *= 2;
      memo->path.resize(room);
      path = memo->path.data();
    }
    path[steps - 1] = st;
    const uint64_t at = base + steps;
    if (at < failed_end && (failed[at][0] == st || failed[at][1] == st)) break;
    ended = false;
  }
  if (!ended) {
    // The same steps without the memo's look: one bound for the run's end
    // and the path's room, one test for the bytes only mf_io_get_wc reads
    // (NUL, and with multibyte input those from 0x80 up).
    // The match's state in locals, written back where the loop ends, so
    // they stay in registers (carry_on reads the captured ones).
    const unsigned stop_from = mb ? 0x7f : 0xff;
    const unsigned char* const r = run;
    int cst = st, cbest = best;
    size_t cn = n, cbl = best_len;
    bool carry = false;
    for (;;) {
      // Bytes from p down to (not including) `last` are read and stepped.
      const size_t lim = std::min(avail, room);
      const unsigned char* p = r - cn;
      const unsigned char* const last = r - lim;
      bool dead = false;
      while (p != last) {
        const unsigned char b = *p;
        if (static_cast<unsigned char>(b - 1) >= stop_from) {
          carry = true;
          break;
        }
        int ns = edges[static_cast<size_t>(cst) * 256 + b];
        if (ns < 0) {
          if (ns == -2) {
            ns = dfa.step(cst, b);
            edges = dfa.edge_rows();
            accepts = dfa.accept_rows();
          }
          if (ns < 0) {
            dead = true;
            break;
          }
        }
        cst = ns;
        path[cn++] = cst;
        --p;
        if (const int acc = accepts[cst]; acc >= 0) {
          cbest = acc;
          cbl = cn;
        }
      }
      if (carry || dead) break;
      if (cn == avail) {
        carry = true;
        break;
      }
      room *= 2;
      memo->path.resize(room);
      path = memo->path.data();
    }
    st = cst;
    best = cbest;
    best_len = cbl;
    n = cn;
    steps = cn;
    if (carry) return carry_on();
    ++n;  // the byte no edge takes was read too
  }
  // From here on as the general path's match that stopped in its first run.
  *in_place = true;
  *len = best_len;
  for (size_t i = best_len > 0 ? best_len - 1 : 0; i < steps; ++i)
    memo->learn(memo->base + i + 1, memo->path[i]);
  memo->valid = true;
  if (best < 0) {  // a newline that no rule but the catch-all starts
    best = catch_all;
    *len = 1;
  }
  return best;
}

namespace {

// How far the common match looks past its longest accepted prefix before
// it leaves the match to the memo's path, which keeps a long failing
// look-ahead from being read again at every position.
constexpr size_t kFastLookAhead = 32;

// The common match, read in place from the pushed-back run as
// mf_scan_run_match's: its rule, with *len and *top set; -1 at the end of
// the input; -2 when the match is not one it takes (it may go on past the
// run, meets a byte only mf_io_get_wc reads, looks far ahead or takes the
// catch-all), left to mf_scan_run_match with the input as it was.  It
// neither asks nor teaches the memo, which only saves reading.  A match
// that ends where no input could lead on, at the run's end, sets *refill:
// after the take, the character the longest match would have looked at is
// read and pushed back (none to read clears the memo, as the end would).
// Inline in MfScanner::next, which calls it for nearly every token.
[[gnu::always_inline]] inline int mf_scan_fast_match(MfDfa& dfa, bool bol, MfScanMemo* memo,
                                                     size_t* len, const unsigned char** top,
                                                     bool* refill) {
  size_t avail = mf_io_peek_run(top);
  if (avail == 0) {
    if (!mf_io_fill_run()) {
      // The end of the input, as the general path meets it.
      memo->clear();
      return -1;
    }
    avail = mf_io_peek_run(top);
    if (avail == 0) return -2;
  }
  const unsigned char* p = *top;
  const unsigned char* const last = p - avail;
  const int* edges = dfa.edge_rows();
  const int* endings = dfa.ending_rows();
  int st = dfa.start(bol), best_st = -1;
  const unsigned char* best_end = p;
  // NUL, and with multibyte input the bytes from 0x80 up, only
  // mf_io_get_wc reads: NUL has no edge, the others are looked at.
  const bool mb = mf_io_mb_is_allowed;
  for (;;) {
    if (p == last) return -2;  // the match may go on past the run
    const unsigned char b = *p;
    if (b >= 0x80 && mb) return -2;
    int ns = edges[static_cast<size_t>(st) * 256 + b];
    if (ns < 0) {
      if (b == 0) return -2;
      if (ns == -1) break;
      ns = dfa.step(st, b);
      edges = dfa.edge_rows();
      endings = dfa.ending_rows();
      if (ns < 0) break;
    }
    st = ns;
    --p;
    if (const int e = endings[st]; e >= 0) {
      best_st = st;
      if (e & 1) {
        // The longest match would have read the next character: one only
        // mf_io_get_wc reads is left to that path.
        if (p != last && (*p == 0 || (*p >= 0x80 && mb))) return -2;
        // Past the run it would have read on before giving back a
        // trailing character: that path too.
        if (p == last && dfa.trailing(e >> 1)) return -2;
        best_end = p;
        *refill = p == last;
        break;
      }
      // The bytes that lead back to this accepting state (the inside of a
      // name): stepped with one look at its row each.
      const int* row = edges + static_cast<size_t>(st) * 256;
      if (mb) {
        while (p != last && *p < 0x80 && row[*p] == st) --p;
      } else {
        // Single-byte input: four bytes a step while they all lead back.
        while (p - last >= 4 && row[p[0]] == st && row[p[-1]] == st && row[p[-2]] == st &&
               row[p[-3]] == st)
          p -= 4;
        while (p != last && row[*p] == st) --p;
      }
      best_end = p;
    } else if (static_cast<size_t>(best_end - p) > kFastLookAhead) {
      return -2;
    }
  }
  if (best_st < 0) return -2;  // the catch-all's one character
  const int best = endings[best_st] >> 1;
  *len = static_cast<size_t>(*top - best_end);
  memo_prepare(memo);
  return best;
}

}  // namespace

void mf_scan_run_take(size_t len, MfScanMemo* memo, char* text, bool newline) {
  mf_io_read_run_to(len, text, newline);
  memo->base += len;
  memo->serial = mf_io_serial();
}

namespace {

int scan_from(MfDfa& dfa, std::u32string& la, int catch_all, size_t* len, MfScanMemo* memo,
              MatchAt at) {
  int state = at.state;
  int best = at.best;
  size_t pos = at.pos, best_len = at.best_len;
  bool input_ended = false;
  // What the loop reads of the memo stays put until the match ends: the
  // failed states ahead (learnt only afterwards) and the path, the states
  // passed, one per character read (its first path_len); those from the
  // last accepted prefix on lead to no further match.
  const std::array<int, 2>* failed = memo ? memo->failed.data() : nullptr;
  const uint64_t failed_end = memo ? memo->failed.size() : 0;
  // The base as an index of `failed`; below the origin it wraps round, so
  // the positions there are never within the table.
  const uint64_t base = memo ? memo->base - memo->origin : 0;
  size_t path_len = pos;
  int* path = memo ? memo->path.data() : nullptr;
  const bool mb = mf_io_mb_is_allowed;
  // One step over character `c`, already read and kept in `la`; false when
  // the match ends there.
  auto advance = [&](char32_t c) {
    int ns = dfa.step(state, mf_scan_char_class_of(c));
    if (ns < 0) return false;
    state = ns;
    ++pos;
    if (int acc = dfa.accept(state); acc >= 0) {
      best = acc;
      best_len = pos;
    }
    if (memo) {
      path[path_len++] = state;
      const uint64_t at = base + pos;
      if (at < failed_end && (failed[at][0] == state || failed[at][1] == state)) return false;
    }
    return true;
  };
  // Room for `n` more characters on the path.
  auto path_room = [&](size_t n) {
    if (!memo) return;
    if (memo->path.size() < path_len + n)
      memo->path.resize(std::max<size_t>(64, std::max(path_len + n, memo->path.size() * 2)));
    path = memo->path.data();
  };
  // Characters come from a run of the pushed-back text while there is one,
  // stepped here and read off by one mf_io_skip_run before the input is
  // touched again; else one mf_io_get_wc at a time.  A run is taken in
  // pieces so the look-ahead grows by what is read, not by what waits.
  constexpr size_t kPiece = 64;
  for (bool more = true; more;) {
    const unsigned char* top = nullptr;
    size_t avail = mf_io_peek_run(&top);
    if (avail > 0) {
      const bool first_run = la.empty();
      size_t taken = 0;
      bool stopped = false;
      while (taken < avail && !stopped) {
        const size_t piece = std::min(avail - taken, kPiece);
        const size_t had = la.size();
        la.resize(had + piece);
        path_room(piece);
        char32_t* to = la.data() + had;
        size_t i = 0;
        // advance() over the piece, with the match's state in locals so
        // the stores to `to` and `path` leave them in registers.
        int st = state, bst = best;
        size_t p = pos, bl = best_len, pl = path_len;
        const int* edges = dfa.edge_rows();
        const int* accepts = dfa.accept_rows();
        while (i < piece) {
          const unsigned char b = top[-static_cast<std::ptrdiff_t>(taken + i)];
          if (b == 0 || (b >= 0x80 && mb)) break;  // a byte only mf_io_get_wc reads
          to[i++] = b;
          int ns = edges[static_cast<size_t>(st) * 256 + mf_scan_char_class_of(b)];
          if (ns == -2) {
            ns = dfa.step(st, mf_scan_char_class_of(b));
            edges = dfa.edge_rows();
            accepts = dfa.accept_rows();
          }
          if (ns < 0) {
            stopped = true;
            break;
          }
          st = ns;
          ++p;
          if (const int acc = accepts[st]; acc >= 0) {
            bst = acc;
            bl = p;
          }
          if (memo) {
            path[pl++] = st;
            const uint64_t at = base + p;
            if (at < failed_end && (failed[at][0] == st || failed[at][1] == st)) {
              stopped = true;
              break;
            }
          }
        }
        state = st;
        best = bst;
        pos = p;
        best_len = bl;
        path_len = pl;
        la.resize(had + i);
        taken += i;
        if (i < piece && !stopped) break;
      }
      if (stopped && first_run) {
        g_unread_run = taken;
        break;
      }
      mf_io_skip_run(taken);
      if (stopped) break;
      if (taken == avail) continue;  // the run is read: the next may follow
    }
    char32_t c = mf_io_get_wc();
    if (c == 0) {
      input_ended = true;
      break;
    }
    la.push_back(c);
    path_room(1);
    more = advance(c);
  }
  *len = best_len;
  if (memo) {
    if (input_ended) {
      // The end of the input, or characters it dropped: positions shift.
      memo->clear();
    } else {
      for (size_t i = *len > 0 ? *len - 1 : 0; i < path_len; ++i)
        memo->learn(memo->base + i + 1, memo->path[i]);
      memo->valid = true;
    }
  }
  if (la.empty()) return -1;
  if (best < 0) {  // a newline that no rule but the catch-all starts
    best = catch_all;
    *len = 1;
  }
  return best;
}

}  // namespace

int mf_scan_longest(MfDfa& dfa, bool bol, std::u32string& la, int catch_all, size_t* len,
                    MfScanMemo* memo) {
  if (mf_scan_memo_off) memo = nullptr;
  if (memo) memo_prepare(memo);
  la.clear();
  g_unread_run = 0;
  return scan_from(dfa, la, catch_all, len, memo, {dfa.start(bol), -1, 0, 0});
}

std::string mf_scan_take(const std::u32string& la, size_t len, MfScanMemo* memo) {
  if (g_unread_run) {
    // Reading off the match alone leaves the input as reading all of the
    // run and pushing the look-ahead back would.
    PFM_ASSERT(la.size() == g_unread_run && len <= la.size());
    g_unread_run = 0;
    mf_io_skip_run(len);
  } else {
    for (size_t i = la.size(); i-- > len;) mf_scan_unput(la[i]);
  }
  std::string text;
  text.resize(len);
  size_t i = 0;
  // Single-byte input: each character is its byte.
  if (!mf_io_mb_is_allowed)
    for (; i < len && la[i] <= 0xff; ++i) text[i] = static_cast<char>(la[i]);
  if (i < len) {
    text.resize(i);
    for (; i < len; ++i) mf_scan_append_mb(text, la[i]);
  }
  if (memo && memo->valid) {
    memo->base += len;
    memo->serial = mf_io_serial();
  }
  return text;
}

namespace {

const MfDfa::Defs kDefs = {
    {"SPECIAL", R"([!"#$&():;<=>|])"},
    {"NAMECH", R"([^ \t\n\v\f!"#$&():;<=>|])"},
    {"NAMECH_NO_AT", R"([^ \t\n\v\f!"#$&():;<=>|@])"},
    {"BL", R"([ \t\v])"},
    {"DRIVE", R"([A-Za-z]:[/\\])"},
    {"REFCH", R"([^\t\n #$;=])"},
};

const char* const kCommonKeywords[] = {
    ".SUFFIXES",
    ".IGNORE",
    ".SILENT",
    ".NO_CONFIG_REC",
    ".NO_WINK_IN",
    ".NO_CMP_SCRIPT",
    ".NO_PRINT_CMP_SCRIPT",
    ".NO_CMP_NON_MF_DEPS",
    ".NO_CONFIG_MATCH_SLINKS",
    ".SIBLINGS_AFFECT_REUSE",
    ".MAKEFILES_IN_CONFIG_REC",
    ".MAKEFILES_AFFECT_REUSE",
    ".DEPENDENCY_IGNORED_FOR_REUSE",
    ".DIRECTORY_IGNORED_FOR_REUSE",
    ".DIRECTORY_AFFECTS_REUSE",
    ".DO_OID_IGNORED_FOR_REUSE",
    ".SIBLING_IGNORED_FOR_REUSE",
    ".NO_DO_FOR_SIBLING",
    ".NO_SIBLING_DO_CONTAINED_IN",
    ".INCREMENTAL_TARGET",
    ".INCREMENTAL_REPOSITORY_SIBLING",
    ".NOTPARALLEL",
    ".PRECIOUS",
    ".MAIN",
    ".JAVAC",
    ".JAVA_TGTS",
};

struct KeywordToken {
  const char* name;
  int token;
  int family;
};

const KeywordToken kKeywordTokens[] = {
    {".SUFFIXES", SUFFIXES_TGT, MF_SCAN_SPECIAL},
    {".IGNORE", IGNORE_TGT, MF_SCAN_SPECIAL},
    {".SILENT", SILENT_TGT, MF_SCAN_SPECIAL},
    {".POSIX", POSIX_TGT, MF_SCAN_SPECIAL},
    {".NOTPARALLEL", NOT_PARALLEL_TGT, MF_SCAN_SPECIAL},
    {".NO_PARALLEL", NOT_PARALLEL_TGT, MF_SCAN_SPECIAL},
    {".EXPORT_ALL_VARIABLES", EXPORT_ALL_TGT, MF_SCAN_SPECIAL},
    {".NULL", NULL_TGT, MF_SCAN_SPECIAL},
    {".PHONY", PHONY, MF_SCAN_SPECIAL},
    {".NO_CONFIG_REC", NO_CONFIG_REC, MF_SCAN_SPECIAL},
    {".NO_WINK_IN", NO_WINK_IN, MF_SCAN_SPECIAL},
    {".NO_CMP_SCRIPT", NO_CMP_SCRIPT, MF_SCAN_SPECIAL},
    {".NO_PRINT_CMP_SCRIPT", NO_PRINT_CMP_SCRIPT, MF_SCAN_SPECIAL},
    {".NO_CMP_NON_MF_DEPS", NO_CMP_NON_MF_DEPS, MF_SCAN_SPECIAL},
    {".NO_CONFIG_MATCH_SLINKS", NO_CONFIG_MATCH_SLINKS, MF_SCAN_SPECIAL},
    {".SIBLINGS_AFFECT_REUSE", SIBS_AFFECT_REUSE, MF_SCAN_SPECIAL},
    {".MAKEFILES_IN_CONFIG_REC", MAKEFILES_IN_CONFIG_REC, MF_SCAN_SPECIAL},
    {".MAKEFILES_AFFECT_REUSE", MAKEFILES_AFFECT_REUSE, MF_SCAN_SPECIAL},
    {".DEPENDENCY_IGNORED_FOR_REUSE", DEP_IGNORED, MF_SCAN_SPECIAL},
    {".DIRECTORY_IGNORED_FOR_REUSE", DIR_IGNORED, MF_SCAN_SPECIAL},
    {".DIRECTORY_AFFECTS_REUSE", DIR_AFFECTS, MF_SCAN_SPECIAL},
    {".DO_OID_IGNORED_FOR_REUSE", DO_OID_IGNORED, MF_SCAN_SPECIAL},
    {".SIBLING_IGNORED_FOR_REUSE", SIB_IGNORED, MF_SCAN_SPECIAL},
    {".NO_DO_FOR_SIBLING", NO_DO_FOR_SIB, MF_SCAN_SPECIAL},
    {".NO_SIBLING_DO_CONTAINED_IN", NO_SIB_DO_CONTAINED_IN, MF_SCAN_SPECIAL},
    {".INCREMENTAL_TARGET", INCR_TGT, MF_SCAN_SPECIAL},
    {".INCREMENTAL_REPOSITORY_SIBLING", INCR_REPOSITORY_SIB, MF_SCAN_SPECIAL},
    {".JAVAC", JAVAC, MF_SCAN_SPECIAL},
    {".JAVA_TGTS", JAVA_TGTS, MF_SCAN_SPECIAL},
    {".PRECIOUS", PRECIOUS_TGT, MF_SCAN_ATTR},
    {".MAIN", MAIN_TGT, MF_SCAN_ATTR},
    {".MAKE", RECURS_TGT, MF_SCAN_ATTR},
};

std::string quote(const char* kw) {
  return std::string("\"") + kw + "\"";
}

}  // namespace

MfScanRule mf_scan_keyword_rule(const char* keyword) {
  for (const auto& k : kKeywordTokens)
    if (std::strcmp(k.name, keyword) == 0)
      return {std::strcmp(keyword, ".JAVAC") == 0 ? nullptr : k.name, quote(keyword), k.family,
              k.token, 0};
  return {keyword, quote(keyword), MF_SCAN_NAME, 0, 0};
}

void mf_scan_append_common_keywords(std::vector<MfScanRule>& rules) {
  for (const char* k : kCommonKeywords) rules.push_back(mf_scan_keyword_rule(k));
}

void mf_scan_append_name_block(std::vector<MfScanRule>& rules, std::initializer_list<int> skip) {
  const std::vector<MfScanRule> block = {
      {"macro ref", R"({REFCH}*\$[^\n$;\\]+)", MF_SCAN_MACRO_REF, 0, 0},
      {"include (as filename)", R"([ ]+include{BL}+)", MF_SCAN_NAME, 0, 0},
      {nullptr, R"({DRIVE}{REFCH}*\${REFCH}*\$({REFCH}+\$)*\$[^\n;]+)", MF_SCAN_DD_NAME, 0, 0},
      {nullptr, R"({DRIVE}{NAMECH}*\$\$(\$|{NAMECH}+\$(\$|{NAMECH}*)))", MF_SCAN_DD_NAME, 0, 0},
      {nullptr, R"({DRIVE}{NAMECH}*\$\${NAMECH_NO_AT}*)", MF_SCAN_DD_NAME, 0, 0},
      {"Windows filename", R"({DRIVE}{NAMECH}*)", MF_SCAN_NAME, 0, 0},
      {"filename", R"({NAMECH}+)", MF_SCAN_NAME, 0, 0},
      {"filename$$@", R"({NAMECH}*\$\$@)", MF_SCAN_MACRO_NAME, 0, 0},
      {"filename$$(", R"({NAMECH}*\$\$\()", MF_SCAN_MACRO_NAME, 0, 0},
      {"filename$${", R"({NAMECH}*\$\$\{)", MF_SCAN_MACRO_NAME, 0, 0},
      {"filename$$letter", R"({NAMECH}*\$\$[A-Za-z_])", MF_SCAN_MACRO_NAME, 0, 0},
      {"filename$$", R"(({NAMECH}*\$\${NAMECH_NO_AT}*(\$\({NAMECH}*\))*(\$\{{NAMECH}*\})*)*)",
       MF_SCAN_DD_NAME, 0, 0},
      {"archive(", R"({NAMECH}*\()", MF_SCAN_ARCHIVE, 0, 0},
      {":=", R"({BL}*:=({BL}|\\\n)*)", MF_SCAN_TGT_SCOPED, 0, 0},
      {"::", R"({BL}*::({BL}|\\\n)*)", MF_SCAN_DOUBLE_COLON, 0, 0},
      {":", R"({BL}*:({BL}|\\\n)*)", MF_SCAN_SINGLE_COLON, 0, 0},
      {";", R"(;)", MF_SCAN_SEMICOLON, 0, 0},
      {"line-continuation", R"(\\\r?\n\t*)", MF_SCAN_CONTINUATION, 0, 0},
      {"blank line", R"(^[ \t\v\f]*\r?\n)", MF_SCAN_BLANK_LINE, 0, 0},
      {"EOL", R"(\r?\n)", MF_SCAN_EOL, 0, 0},
      {"whitespace", R"([ \t\v\f]+)", MF_SCAN_WHITE, 0, 0},
      {nullptr, R"(.)", MF_SCAN_UNRECOGNIZED, 0, 0},
  };
  for (size_t i = 0; i < block.size(); ++i)
    if (std::find(skip.begin(), skip.end(), static_cast<int>(i + 1)) == skip.end())
      rules.push_back(block[i]);
}

namespace {

std::vector<MfScanRule> std_rules() {
  std::vector<MfScanRule> r = {
      {"BOM found", R"(^\xEF\xBB\xBF[^BMO]*)", MF_SCAN_BOM, 0, 0},
      {"FILE_NAME with esc char", R"({NAMECH}+\\({SPECIAL}|%){NAMECH}+)", MF_SCAN_ESC_NAME, 0, 0},
      {"comment", R"([ \t]*#)", MF_SCAN_COMMENT, 0, 0},
      {"TAB", R"(\t[ \t]*)", MF_SCAN_TAB_DEF, 0, 0},
      {"sinclude", R"(sinclude{BL}+)", MF_SCAN_INCLUDE, 0, 0},
      {"include", R"(include{BL}+)", MF_SCAN_INCLUDE, 1, 0},
      {"macro +=", R"({NAMECH}+{BL}({BL}|\\\n)*\+=({BL}|\\\n)*)", MF_SCAN_MACRO_DEF, 4, 0},
      {"macro =", R"({NAMECH}+({BL}|\\\n)*=)", MF_SCAN_MACRO_DEF, 0, 0},
      {"export", R"([ \t]*export[ \t]*/\n)", MF_SCAN_DIRECTIVE, EXPORT_SPEC, 0},
      {"export()", R"([ \t]*export[ \t]+/[^\n:])", MF_SCAN_DIRECTIVE, EXPORT_SPEC, 0},
      {"unexport", R"([ \t]*unexport[ \t]*/\n)", MF_SCAN_DIRECTIVE, UNEXPORT_SPEC, 0},
      {"unexport()", R"([ \t]*unexport[ \t]+/[^\n:])", MF_SCAN_DIRECTIVE, UNEXPORT_SPEC, 0},
      mf_scan_keyword_rule(".EXPORT_ALL_VARIABLES"),
      {":sh=", R"({NAMECH}+[ \t]*:[ \t]*sh[ \t]*=)", MF_SCAN_MACRO_DEF, 3, 0},
  };
  mf_scan_append_common_keywords(r);
  mf_scan_append_name_block(r);
  return r;
}

// Asked twice a token: inline, so a shut gate costs a few loads.
[[gnu::always_inline]] inline bool trace_on() {
  return mf_scan_trace_tokens || mf_trace_gate_fast("mf_lexer", 3);
}

}  // namespace

MfScanner::MfScanner(const char* label, std::vector<MfScanRule> rules, bool claims_scoped)
    : label_(label), rules_(std::move(rules)), claims_scoped_(claims_scoped) {}

void MfScanner::release() {
  if (scanning_) return;
  dfa_ = MfDfa();
  built_ = false;
  memo_ = MfScanMemo();
  std::u32string().swap(la_);
  std::vector<char>().swap(bytes_);
  std::string().swap(text_);
}

bool MfScanner::ensure_built() {
  if (built_) return true;
  mf_scan_build(dfa_, kDefs, rules_);
  built_ = true;
  return true;
}

int MfScanner::ret(int token) {
  if (trace_on()) std::printf("  returning TOKENNAME\n");
  return token;
}

[[gnu::always_inline]] inline int MfScanner::scan(std::u32string& la, std::vector<char>& bytes,
                                                  std::string& general) {
  struct Restore {
    bool& flag;
    bool was;
    ~Restore() { flag = was; }
  } restore{scanning_, scanning_};
  scanning_ = true;
  for (;;) {
    size_t best_len = 0;
    const int catch_all = static_cast<int>(rules_.size()) - 1;
    const unsigned char* top = nullptr;
    bool in_run = false, refill = false;
    int best = -2;
    if (!mf_scan_memo_off) {
      best = mf_scan_fast_match(dfa_, bol_, &memo_, &best_len, &top, &refill);
      in_run = best >= 0;
    }
    if (best == -2)
      best = mf_scan_run_match(dfa_, bol_, la, catch_all, &memo_, &best_len, &top, &in_run);
    if (best < 0) {
      bol_ = true;
      return 0;
    }
    size_t len = best_len;
    if (dfa_.trailing(best) && len > 0) --len;
    const char* t;
    if (in_run) {
      if (len > 0) bol_ = top[-static_cast<std::ptrdiff_t>(len - 1)] == '\n';
      if (bytes.size() <= len) bytes.resize(std::max<size_t>(64, len + 1));
      mf_scan_run_take(len, &memo_, bytes.data(), dfa_.newline(best));
      bytes[len] = '\0';
      t = bytes.data();
      // The character after the run, which the longest match would have
      // read and pushed back, is read now: a multibyte character whole,
      // one that cannot be read ending the input as it would have.
      if (refill) {
        if (const char32_t c = mf_io_get_wc(); c != 0)
          mf_scan_unput(c);
        else
          memo_.clear();
      }
    } else {
      general = mf_scan_take(la, len, &memo_);
      t = general.c_str();
      if (len > 0) bol_ = la[len - 1] == U'\n';
    }
    const MfScanRule& r = rules_[static_cast<size_t>(best)];
    if (r.family != MF_SCAN_BOM && r.family != MF_SCAN_COMMENT &&
        r.family != MF_SCAN_UNRECOGNIZED && mf_parse_params) {
      mf_parse_params->tok_line = mf_io_source_line;
      mf_parse_params->tok_col = mf_io_source_col;
      mf_parse_params->prev_col = mf_io_source_prev_col;
      mf_parse_params->tok_file = mf_io_source_file;
    }
    if (r.trace && trace_on())
      std::printf("%s rule: %s  [\"%s\"]\n", label_, r.trace, mf_lex_utl_printified_string(t));
    int tok = act(r, t, static_cast<long>(len));
    if (tok > 0) return ret(tok);
  }
}

int MfScanner::next() {
  ensure_built();
  // The look-ahead and the text keep their room from token to token; a
  // scan started from inside an action (an include, a definition) takes
  // its own, made only then.
  if (scanning_) {
    std::u32string own;
    std::vector<char> own_bytes;
    std::string own_text;
    return scan(own, own_bytes, own_text);
  }
  return scan(la_, bytes_, text_);
}

[[gnu::always_inline]] inline int MfScanner::act(const MfScanRule& r, const char* t, long length) {
  auto stmt_pos = [] {
    if (mf_parse_params) {
      mf_parse_params->stmt_line = mf_io_source_line;
      mf_parse_params->stmt_file = mf_io_source_file;
    }
  };
  switch (r.family) {
    case MF_SCAN_BOM:
      mf_lex_utl_BOM_handler(t);
      return 0;
    case MF_SCAN_ESC_NAME:
      mf_lex_file_name_with_esc_char(t);
      return FILE_NAME;
    case MF_SCAN_COMMENT:
      mf_lex_comment();
      return 0;
    case MF_SCAN_TAB_DEF:
    case MF_SCAN_TAB:
      if (!mf_lex_column_one(length)) return 0;
      if (r.family == MF_SCAN_TAB_DEF && !mf_lex_script_line_expected_here() &&
          mf_lex_looks_like_macro_def())
        return 0;
      return mf_lex_script_line("") ? SCRIPT_LINE : 0;
    case MF_SCAN_INCLUDE:
      if (mf_lex_column_one(length)) {
        mf_lex_include(r.a, r.b);
        return 0;
      }
      mf_lex_file_name(t);
      return FILE_NAME;
    case MF_SCAN_MACRO_DEF:
      return mf_lex_macro_def(t, r.a) ? MACRO_DEF : 0;
    case MF_SCAN_DEFINE:
      if (mf_lex_column_one(length) && mf_lex_macro_def(t, 6)) return MACRO_DEF;
      mf_lex_file_name(t);
      return FILE_NAME;
    case MF_SCAN_DIRECTIVE:
      if (mf_lex_column_one(length)) {
        if (t[0] == '\t' && mf_lex_script_line_expected_here() && mf_lex_script_line(t))
          return SCRIPT_LINE;
        mf_lex_audible_newline();
        return r.a;
      }
      mf_lex_file_name(t);
      return FILE_NAME;
    case MF_SCAN_SPECIAL:
      mf_lex_special_tgt(t);
      return r.a;
    case MF_SCAN_ATTR:
      if (mf_lex_attr_special_tgt(t)) return r.a;
      mf_lex_file_name(t);
      return FILE_NAME;
    case MF_SCAN_MACRO_REF:
      mf_lex_enter_filename_context();
      mf_lex_exp_mac_str(t);
      mf_lex_exit_filename_context();
      return 0;
    case MF_SCAN_NAME:
      mf_lex_file_name(t);
      return FILE_NAME;
    case MF_SCAN_MACRO_NAME:
      return mf_lex_macro_file_name(t, static_cast<size_t>(length)) ? FILE_NAME : 0;
    case MF_SCAN_DD_NAME:
      return mf_lex_double_dollar_file_name(t, static_cast<size_t>(length)) ? FILE_NAME : 0;
    case MF_SCAN_ARCHIVE:
      return mf_lex_archive(t, static_cast<size_t>(length)) ? ARCHIVE : 0;
    case MF_SCAN_TGT_SCOPED:
      mf_lex_tgt_scoped_token();
      return TGT_SCOPED;
    case MF_SCAN_DOUBLE_COLON:
      stmt_pos();
      mf_lex_double_colon();
      if (claims_scoped_) mf_lex_claim_scoped_macro_def_accepted_here(1);
      return DOUBLE_COLON;
    case MF_SCAN_SINGLE_COLON:
      if (mf_lex_column_one(length) && t[0] == '\t' && mf_lex_script_line_expected_here() &&
          mf_lex_script_line(t))
        return SCRIPT_LINE;
      stmt_pos();
      mf_lex_single_colon();
      if (claims_scoped_) mf_lex_claim_scoped_macro_def_accepted_here(1);
      return SINGLE_COLON;
    case MF_SCAN_SEMICOLON:
      if (mf_lex_eol(t)) return END_OF_LINE;
      return mf_lex_script_line("") ? SCRIPT_LINE : 0;
    case MF_SCAN_CONTINUATION:
      mf_lex_continuation_line();
      return 0;
    case MF_SCAN_BLANK_LINE:
      return 0;
    case MF_SCAN_EOL:
      return mf_lex_eol(t) ? END_OF_LINE : 0;
    case MF_SCAN_WHITE:
      mf_lex_white_space();
      return 0;
    case MF_SCAN_UNRECOGNIZED:
      mf_lex_output(t);
      return 0;
    case MF_SCAN_SCOPED_DEF:
      if (!mf_lex_macro_def(t, r.a)) return 0;
      return mf_lex_scoped_macro_def_accepted_here() ? GNU_TGT_SCOPED : MACRO_DEF;
    case MF_SCAN_SIMPLE_DEF:
      if (mf_lex_scoped_macro_def_accepted_here())
        return mf_lex_macro_def(t, 8) ? GNU_TGT_SCOPED : 0;
      return mf_lex_macro_def(t, 2) ? MACRO_DEF : 0;
    case MF_SCAN_VPATH:
      if (mf_lex_column_one(length)) {
        if (t[0] == '\t' && mf_lex_script_line_expected_here() && mf_lex_script_line(t))
          return SCRIPT_LINE;
        mf_lex_audible_newline();
        mf_lex_vpath_dir(t);
        return VPATH_SPEC;
      }
      mf_lex_file_name(t);
      return FILE_NAME;
    case MF_SCAN_OVERRIDE:
      if (mf_lex_column_one(length) || mf_lex_scoped_macro_def_accepted_here()) {
        mf_lex_audible_newline();
        mf_lex_special_tgt(t);
        return OVERRIDE_SPEC;
      }
      mf_lex_file_name(t);
      return FILE_NAME;
    case MF_SCAN_ORDER_ONLY:
      mf_lex_file_name(t);
      return GNU_ORDER_ONLY_SPECIFIER;
    case MF_SCAN_SUFF_PATH:
      // The suffix keeps its leading period: ".PATH.c" gives ".c".
      mf_lex_suff_path_tgt(".PATH", t + 5);
      return SUFF_PATH_TGT;
    case MF_SCAN_ALL_PATH:
      mf_lex_all_path_tgt(".PATH");
      return ALL_PATH_TGT;
    default:
      std::fprintf(stderr, "fatal flex scanner internal error--no action found\n");
      pfm_exit(2);
  }
  return 0;
}

namespace {
// Made once asked for: a reset or a release before then has nothing to do.
bool g_std_made = false;
MfScanner& std_scanner() {
  static MfScanner s("std", std_rules());
  g_std_made = true;
  return s;
}
}  // namespace

int mf_std_yylex(void) {
  return std_scanner().next();
}
void mf_std_yy_reset(void) {
  if (g_std_made) std_scanner().reset();
}

void mf_std_yy_release(void) {
  if (g_std_made) std_scanner().release();
}
