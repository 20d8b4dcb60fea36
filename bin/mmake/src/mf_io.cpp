// mf_io.cpp - the makefile input stack.  One parse at a time: the state is
// module-level and reset by mf_io_init.  The push-back buffer grows by
// doubling so long macro expansions cost few copies.

#include "mmake/mf_io.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cm/cr_utl.h"
#include "mf_int.h"
#include "os/unset_alloc.h"

extern "C" {
const char* mf_io_source_file = nullptr;
int32_t mf_io_source_line = 1;
int32_t mf_io_source_col = 0;
int32_t mf_io_source_prev_col = 0;
list_handle_t mf_io_cond_source_file_list = nullptr;
int32_t mf_io_mb_is_allowed = 0;
int mf_parse_error_flag = 0;
}

namespace {

const char kCat[] = "mf/mf_io";

struct Pos {
  int32_t line, col;
};

struct Ring {
  int idx = 0, prev = 4;
  Pos slot[5] = {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}};
};

// The evaluation level of pushed-back text, kept as runs: each run starts at
// an index of the push-back buffer and covers the bytes up to the next run.
// A makefile's own text is level 0 (the bytes below the first run); the text
// of an evaluation is one level deeper than the text being read when the
// evaluation ran, so an evaluation that reproduces itself climbs a level
// each round.
struct LevelRun {
  size_t start;
  uint32_t level;
};

// The push-back buffer: text pushed back is copied in whole as its room is
// made, so the room is not cleared first.
using PushBytes = std::vector<char, os_unset_alloc<char>>;

struct Source {
  std::string name;
  FILE* file = nullptr;
  PushBytes pushback;
  std::vector<LevelRun> levels;  // of pushback, saved with it
  uint32_t byte_offset = 0;
  Ring ring;
  bool included = false, pushback_saved = false, is_open = false, define_makefile = false,
       record_makefile = false;
};

struct State {
  bool open = false;
  std::vector<Source> stack;  // back() is the current source
  FILE* cur = nullptr;
  int open_count = 0;
  list_handle_t inc_dirs = nullptr;
  PushBytes pushback;
  std::vector<LevelRun> levels;  // evaluation levels of pushback
  uint32_t read_level = 0;       // level of the byte read last
  uint32_t push_level = 0;       // level given to bytes pushed back now
  uint64_t evals = 0;            // evaluations since a makefile's own line was read
  bool evals_refused = false;    // an evaluation limit was reached in this input
  std::string pending;           // texts of evaluations not yet pushed, in order
  uint32_t pending_level = 0;
  std::string line;
  uint32_t byte_offset = 0;
  bool eof_newline_given = false, exhausted = false, joined = false, end_once = false;
  bool cut_off = false;  // the include nesting cap was reached: no more input
  Ring ring;
  int mode = 0;
  void* cond_ctx = nullptr;
  int depth = 0, active_depth = 0;
  bool skipping = false;
  bool taken[MF_IO_MAX_COND_DEPTH + 1] = {};
  stg_area_t area = nullptr;
};

State g;
// Moves on whenever the input may have changed (a character read or pushed
// back, a source pushed or the input reopened): lets a scanner tell that
// the characters it pushed back are still next, untouched.
uint64_t g_serial = 0;
// getline's buffer for the physical lines of the sources, kept between lines.
char* g_phys = nullptr;
size_t g_phys_cap = 0;

const imsg_catalog_t* io_cat() {
  return _mf_io_mmake_msg_table_adr();
}

void location(int kind) {
  imsg_print_shared(kind, kCat, _mf_parser_mmake_msg_table_adr(), 0,
                    mf_io_source_file ? mf_io_source_file : "",
                    static_cast<int>(mf_io_source_line));
}

void mirror() {
  mf_io_source_line = g.ring.slot[g.ring.idx].line;
  mf_io_source_col = g.ring.slot[g.ring.idx].col;
  mf_io_source_prev_col = g.ring.slot[g.ring.prev].col;
}

// to[k] = from[n - 1 - k]: the push-back buffer holds its text reversed.
// Eight bytes at a time, as its texts are a makefile's lines; inline, as
// every token the scanners take is copied by it.
[[gnu::always_inline]] inline void copy_reversed(char* to, const char* from, size_t n) {
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t w;
    std::memcpy(&w, from + n - 8 - k, 8);
    w = __builtin_bswap64(w);
    std::memcpy(to + k, &w, 8);
  }
  if (k == n) return;
  // The last one to seven bytes: with eight or more in all, the last eight
  // of `to` as one word (rewriting some with what they hold); else by four
  // and by one.
  if (n >= 8) {
    uint64_t w;
    std::memcpy(&w, from, 8);
    w = __builtin_bswap64(w);
    std::memcpy(to + n - 8, &w, 8);
    return;
  }
  if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, from + n - 4, 4);
    std::memcpy(&hi, from, 4);
    lo = __builtin_bswap32(lo);
    hi = __builtin_bswap32(hi);
    std::memcpy(to, &lo, 4);
    std::memcpy(to + n - 4, &hi, 4);
    return;
  }
  for (; k < n; ++k) to[k] = from[n - 1 - k];
}

void count_byte(int c) {
  Pos& p = g.ring.slot[g.ring.idx];
  p.col++;
  // Within a line only the column moves: the other two mirrors hold.
  if (c != '\n') {
    mf_io_source_col = p.col;
    return;
  }
  int next = (g.ring.idx + 1) % 5;
  g.ring.slot[next] = p;
  g.ring.prev = g.ring.idx;
  g.ring.idx = next;
  g.ring.slot[next].line++;
  g.ring.slot[next].col = 0;
  mirror();
}

void uncount_byte(int c) {
  if (c == '\n') {
    g.ring.idx = g.ring.prev;
    g.ring.prev = (g.ring.idx + 4) % 5;
  }
  Pos& p = g.ring.slot[g.ring.idx];
  if (p.col > 0) p.col--;
  mirror();
}

// The evaluations of one expansion are read in the order they ran: their
// texts wait here, one after the other, and go back into the input as one
// text as soon as anything else reads or changes the input.
void flush_pending_now() {
  std::string text;
  text.swap(g.pending);
  uint32_t saved = g.push_level;
  g.push_level = g.pending_level;
  mf_io_push_counted_str(text.data(), text.size());
  g.push_level = saved;
}

// Asked before every character read: the common empty case stays inline.
inline void flush_pending() {
  if (!g.pending.empty()) flush_pending_now();
}

bool readable_file(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return true;
}

void take_effect(const Source& s) {
  if (s.define_makefile) {
    // MAKEFILE names the source being read; the name goes once in the list.
    mfc_record_makefile_read(s.name.c_str());
  } else if (s.record_makefile) {
    mfc_record_makefile_read(s.name.c_str());
  }
}

const char* area_copy(const std::string& s) {
  return stg_area_strdup(g.area, s.c_str());
}

// Moves to the next source; false when none is left or it cannot be opened.
bool next_source() {
  if (g.cur) {
    if (fclose(g.cur) != 0)
      MF_INT_ERROR(kCat, _tbs_tbs_msg_table_adr(), 19, mf_io_source_file, strerror(errno));
    else
      g.open_count--;
    g.cur = nullptr;
  }
  if (g.stack.empty()) return false;
  g.stack.pop_back();
  if (g.stack.empty()) return false;
  Source& s = g.stack.back();
  mf_io_source_file = area_copy(s.name);
  g.byte_offset = s.byte_offset;
  g.ring = s.ring;
  mirror();
  if (s.is_open) {
    g.cur = s.file;
  } else {
    FILE* f = readable_file(s.name) ? fopen(s.name.c_str(), "r") : nullptr;
    if (!f) {
      MF_TBS_MSG(IMSG_ERROR, kCat, 18, s.name.c_str(), strerror(errno));
      mf_parse_error_flag = 1;
      return false;
    }
    g.cur = f;
    s.is_open = true;
    s.file = f;
    g.open_count++;
    take_effect(s);
    if (!s.pushback_saved) MF_TRACE(kCat, 2, io_cat(), 3, s.name.c_str());
  }
  if (s.pushback_saved) {
    g.pushback.swap(s.pushback);
    g.levels.swap(s.levels);
    s.pushback.clear();
    s.levels.clear();
    s.pushback_saved = false;
  }
  g.joined = false;
  g.eof_newline_given = false;
  return true;
}

// `continues` of a piece of text ending in a newline.
bool line_continues(const char* p, size_t n) {
  if (n == 0 || p[n - 1] != '\n') return false;
  size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  if (i < n && p[i] == '#') return false;
  // A backslash is pending until a character other than a blank or a
  // newline follows it, a backslash too: the piece continues when its last
  // such characters are backslashes, an odd number of them.  Read from the
  // end, so a line costs its tail.
  bool odd = false;
  for (size_t k = n; k-- > 0;) {
    const char c = p[k];
    if (c == ' ' || c == '\t' || c == '\n') continue;
    if (c != '\\') break;
    odd = !odd;
  }
  return odd;
}

bool is_blank_piece(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != '\t' && p[i] != '\n') return false;
  return true;
}

bool ends_single_backslash(const std::string& s) {
  size_t n = s.size();
  return n >= 2 && s[n - 1] == '\n' && s[n - 2] == '\\' && (n < 3 || s[n - 3] != '\\');
}

// count_byte over a text, a line at a time: the column moves by the
// length of each piece and only a newline turns the ring.
void advance_over(const std::string& s) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = nl ? nl : end;
    g.ring.slot[g.ring.idx].col += static_cast<int32_t>(stop - p);
    mf_io_source_col = g.ring.slot[g.ring.idx].col;
    if (!nl) break;
    count_byte('\n');
    p = nl + 1;
  }
}

// Result of evaluating one line: 0 deliver, 1 consume, 2 end the source once.
int apply_cond(int kind) {
  switch (kind) {
    case 0:
      return g.skipping ? 1 : 0;
    case 1:
      return 2;
    case 2:
    case 3: {
      if (g.depth >= MF_IO_MAX_COND_DEPTH) {
        mf_parse_error_flag = 1;
        location(IMSG_ERROR);
        imsg_print_shared(IMSG_FOLLOWUP, kCat, io_cat(), 8, MF_IO_MAX_COND_DEPTH);
        return 2;
      }
      if (!mf_io_cond_source_file_list) mf_io_cond_source_file_list = list_create(g.area, 0);
      list_insert_at(mf_io_cond_source_file_list, 0,
                     stg_area_strdup(g.area, mf_io_source_file ? mf_io_source_file : ""));
      g.depth++;
      g.taken[g.depth] = false;
      if (kind == 2) {
        if (!g.skipping) g.active_depth = g.depth;
      } else {
        g.skipping = true;
      }
      return 1;
    }
    case 4:
    case 5:
      if (g.depth == 0) {
        location(IMSG_WARNING);
        imsg_print_shared(IMSG_NOTE, kCat, io_cat(), 6);
        imsg_print_shared(IMSG_NOTE, kCat, io_cat(), 5, g.line.c_str());
        return 1;
      }
      if (kind == 4 && g.skipping) {
        if (!g.taken[g.depth] && g.active_depth == g.depth - 1) {
          g.active_depth = g.depth;
          g.skipping = false;
        }
      } else if (kind == 4 || !g.skipping) {
        g.active_depth = g.depth - 1;
        g.skipping = true;
        g.taken[g.depth] = true;
      }
      return 1;
    case 6:
      if (mf_io_cond_source_file_list && list_count(mf_io_cond_source_file_list))
        list_remove_at(mf_io_cond_source_file_list, 0);
      if (g.depth == 0) {
        location(IMSG_WARNING);
        imsg_print_shared(IMSG_NOTE, kCat, io_cat(), 7);
        imsg_print_shared(IMSG_NOTE, kCat, io_cat(), 5, g.line.c_str());
        return 1;
      }
      g.depth--;
      if (g.skipping && g.depth == g.active_depth) g.skipping = false;
      if (!g.skipping && g.active_depth > 0) g.active_depth--;
      return 1;
    default:
      return 2;
  }
}

int eval_line() {
  int kind = 0;
  int active = !(g.mode == MF_IO_MODE_GNU && g.skipping);
  if (mf_cond_eval_line(g.line.c_str(), g.mode, g.cond_ctx, &kind, active,
                        g.active_depth == g.depth - 1) != 0)
    kind = 1;
  return apply_cond(kind);
}

// Reads one physical line onto the end of g.line; false at the end of stream.
// The line is taken from the stream's buffer whole, not byte by byte.
bool read_physical(size_t* got) {
  size_t start = g.line.size();
  ssize_t n = getline(&g_phys, &g_phys_cap, g.cur);
  if (n > 0) {
    const char* p = g_phys;
    const char* end = p + n;
    while (p < end) {
      const char* nul =
          static_cast<const char*>(std::memchr(p, '\0', static_cast<size_t>(end - p)));
      g.line.append(p, nul ? nul : end);
      if (!nul) break;
      // A NUL byte is reported where it stands and reading goes on.
      mf_parse_error_flag = 1;
      location(IMSG_ERROR);
      imsg_print_shared(IMSG_FOLLOWUP, kCat, io_cat(), 13, "\\000");
      p = nul + 1;
    }
  }
  *got = g.line.size() - start;
  return *got > 0;
}

int push_text(const char* text, size_t count, bool wind);

// Line modes: true when a line was delivered to the push-back buffer.
bool read_line() {
  if (!g.cur) return false;
  for (;;) {
    g.line.clear();
    size_t piece_start = 0, got = 0;
    bool any = false, at_eof = false;
    for (;;) {
      piece_start = g.line.size();
      if (!read_physical(&got)) {
        at_eof = true;
        break;
      }
      any = true;
      const char* piece = g.line.data() + piece_start;
      bool cont = line_continues(piece, got);
      if (g.mode == MF_IO_MODE_GNU && g.joined && is_blank_piece(piece, got)) {
        g.joined = false;
        break;
      }
      g.byte_offset += static_cast<uint32_t>(got);
      if (piece[got - 1] != '\n') {
        at_eof = true;
        break;
      }
      if (g.mode == MF_IO_MODE_BSD || !cont) break;
      g.joined = true;
    }
    if (!any) {
      if (g.mode == MF_IO_MODE_GNU && g.depth > 0 && mf_io_cond_source_file_list &&
          list_count(mf_io_cond_source_file_list) &&
          strcmp(static_cast<const char*>(list_nth(mf_io_cond_source_file_list, 0)),
                 mf_io_source_file ? mf_io_source_file : "") == 0) {
        int occurrences = 0;
        for (auto& s : g.stack)
          if (s.name == mf_io_source_file) occurrences++;
        if (occurrences <= 1 && !mf_parse_error_flag) {
          mf_parse_error_flag = 1;
          return true;
        }
      }
      return false;
    }
    (void)at_eof;
    int action;
    if (mf_cond_line_is_cond(g.line.c_str(), g.mode, nullptr) != 14) {
      if (g.line.find("\\\n") != std::string::npos) {
        std::vector<char> buf(g.line.begin(), g.line.end());
        buf.push_back('\0');
        if (cr_utl_canonicalize_line(
                buf.data(), CR_UTL_CANON_TRIM_BEFORE | CR_UTL_CANON_IN_PLACE) == CR_UTL_CANON_OK) {
          std::string orig = g.line;
          g.line = buf.data();
          if (g.line.empty() || g.line.back() != '\n') g.line.push_back('\n');
          // Keep line counting right: the joined lines were consumed.
          int extra = 0;
          for (char ch : orig)
            if (ch == '\n') extra++;
          for (int i = 1; i < extra; ++i) count_byte('\n');
        }
      }
      g.joined = false;
      action = eval_line();
    } else {
      action = g.skipping ? 1 : 0;
    }
    if (action == 2) {
      advance_over(g.line);
      g.end_once = true;
      return false;
    }
    if (action == 0) {
      // Moving the position over a line and winding it back as the line
      // goes back leaves it as it was; the ring of positions holds a line
      // ending in its one newline, so such a line skips both.
      const bool one_line = std::memchr(g.line.data(), '\n', g.line.size()) == &g.line.back();
      if (!one_line) advance_over(g.line);
      // A makefile's own line: level 0, and a fresh count of evaluations.
      // Evaluations run by the conditionals before it are read first.
      uint32_t saved = g.push_level;
      std::string evaluated;
      evaluated.swap(g.pending);
      g.push_level = 0;
      g.evals = 0;
      push_text(g.line.data(), g.line.size(), !one_line);
      g.push_level = saved;
      g.pending.swap(evaluated);
      flush_pending();
      g.joined = ends_single_backslash(g.line) && !(g.mode == MF_IO_MODE_GNU && feof(g.cur));
      return true;
    }
    advance_over(g.line);
    g.joined = ends_single_backslash(g.line) && !(g.mode == MF_IO_MODE_GNU && feof(g.cur));
  }
}

}  // namespace

int mf_io_init(list_handle_t makefiles, list_handle_t inc_dirs, void* cond_ctx, int mode,
               int define_makefile, int record_makefile) {
  mf_io_term();
  g.area = stg_create_area(32000);
  g.ring = Ring{};
  mirror();
  mf_io_mb_is_allowed = MB_CUR_MAX > 1;
  g.mode = mode;
  g.cond_ctx = cond_ctx;
  g.inc_dirs = inc_dirs;
  g.pushback.reserve(1024);
  if (list_count(makefiles) == 0) {
    imsg_print_shared(IMSG_ERROR, kCat, io_cat(), 0);
    return MF_ST_ERROR;
  }
  g.open = true;
  // The stack's back is current, so the list goes in reversed.
  for (size_t i = list_count(makefiles); i-- > 0;) {
    Source s;
    s.name = static_cast<const char*>(list_nth(makefiles, i));
    s.define_makefile = define_makefile != 0;
    s.record_makefile = record_makefile != 0 && !define_makefile;
    s.ring = g.ring;
    g.stack.push_back(std::move(s));
  }
  Source& first = g.stack.back();
  FILE* f = readable_file(first.name) ? fopen(first.name.c_str(), "r") : nullptr;
  if (!f) {
    MF_TBS_MSG(IMSG_ERROR, kCat, 18, first.name.c_str(), strerror(errno));
    return MF_ST_ERROR;
  }
  g.cur = f;
  first.file = f;
  first.is_open = true;
  g.open_count = 1;
  take_effect(first);
  MF_TRACE(kCat, 2, io_cat(), 3, first.name.c_str());
  mf_io_source_file = area_copy(first.name);
  g.byte_offset = 0;
  return 0;
}

int mf_io_term(void) {
  ++g_serial;
  if (g.cur) {
    if (fclose(g.cur) != 0) MF_TBS_MSG(IMSG_WARNING, kCat, 19, mf_io_source_file, strerror(errno));
  }
  for (auto& s : g.stack)
    if (s.is_open && s.file && s.file != g.cur) fclose(s.file);
  stg_free_area(g.area);
  std::free(g_phys);
  g_phys = nullptr;
  g_phys_cap = 0;
  g = State{};
  g.stack.shrink_to_fit();
  mf_io_source_file = nullptr;
  mf_io_cond_source_file_list = nullptr;
  mf_io_source_line = 1;
  mf_io_source_col = mf_io_source_prev_col = 0;
  return 0;
}

uint64_t mf_io_serial(void) {
  return g_serial;
}

namespace {

// The next character of the push-back buffer, which is not empty.
inline int take_pushback() {
  size_t at = g.pushback.size() - 1;
  int c = static_cast<unsigned char>(g.pushback[at]);
  g.pushback.pop_back();
  if (!g.levels.empty() && g.levels.back().start <= at) {
    g.read_level = g.levels.back().level;
    if (g.levels.back().start == at) g.levels.pop_back();
  } else {
    g.read_level = 0;
  }
  g.push_level = g.read_level;
  count_byte(c);
  return c;
}

// The levels take_pushback would leave, the next byte left where it is:
// reading it and pushing it back leaves the input so.
inline void level_of_next() {
  const size_t at = g.pushback.size() - 1;
  g.read_level = !g.levels.empty() && g.levels.back().start <= at ? g.levels.back().level : 0;
  g.push_level = g.read_level;
  mirror();
}

// The next character from the sources; with `leave`, a character that
// reading puts in the push-back buffer stays there (answered as -1).
int input_from_sources(bool leave = false);

}  // namespace

namespace {

// Nearly every character comes from the push-back buffer: that path stays
// small, and reading the sources (lines, conditionals) is a call away.
inline int input_char() {
  ++g_serial;
  if (!g.open || g.cut_off) return 0;
  flush_pending();
  if (!g.pushback.empty()) return take_pushback();
  return input_from_sources();
}

}  // namespace

int mf_io_input(void) {
  return input_char();
}

namespace {

[[gnu::noinline]] int input_from_sources(bool leave) {
  for (;;) {
    if (!g.pushback.empty()) {
      if (!leave) return take_pushback();
      level_of_next();
      return -1;
    }
    if (g.mode == MF_IO_MODE_STREAM) {
      // The makefile's stream is this reader's alone.
      int c = g.cur ? getc_unlocked(g.cur) : EOF;
      if (c == 0) {
        mf_parse_error_flag = 1;
        location(IMSG_ERROR);
        imsg_print_shared(IMSG_FOLLOWUP, kCat, io_cat(), 13, "\\000");
        g.byte_offset++;
        continue;
      }
      if (c != EOF) {
        g.byte_offset++;
        g.read_level = g.push_level = 0;
        g.evals = 0;
        count_byte(c);
        return c;
      }
    } else if (read_line()) {
      if (g.depth > 0 && mf_parse_error_flag) {
        location(IMSG_ERROR);
        g.exhausted = true;
        return 0;
      }
      if (!g.pushback.empty()) continue;
      continue;
    }
    // A faulty directive ends its line like the end of a source, once;
    // the same file then goes on.
    if (g.end_once) {
      g.end_once = false;
      count_byte('\n');
      return '\n';
    }
    // End of a source.
    if (g.exhausted) return 0;
    if (!g.eof_newline_given) {
      g.eof_newline_given = true;
      count_byte('\n');
      return '\n';
    }
    g.eof_newline_given = false;
    if (!next_source()) {
      g.exhausted = true;
      return 0;
    }
  }
}

}  // namespace

void mf_io_unput(int c) {
  ++g_serial;
  if (!g.open) return;
  flush_pending();
  uint32_t below = g.levels.empty() ? 0 : g.levels.back().level;
  if (below != g.push_level) g.levels.push_back({g.pushback.size(), g.push_level});
  g.pushback.push_back(static_cast<char>(c));
  uncount_byte(static_cast<unsigned char>(c));
}

namespace {

// mf_io_push_counted_str; without `wind`, the position stays (the caller
// did not move it over the text).
int push_text(const char* text, size_t count, bool wind) {
  PFM_ASSERT(text != nullptr);
  if (!g.open) return MF_ST_ERROR;
  if (g.pushback.capacity() < g.pushback.size() + count) {
    MF_TRACE(kCat, 4, io_cat(), 2, static_cast<unsigned long>(g.pushback.capacity()));
    g.pushback.reserve(std::max(g.pushback.capacity() * 2, g.pushback.size() + count));
  }
  // What mf_io_unput does for each byte from the last, done once for the
  // text: the waiting evaluations go in first, the level is marked once,
  // and the position is wound back byte by byte.
  if (count == 0) return 0;
  g_serial += count;
  flush_pending();
  uint32_t below = g.levels.empty() ? 0 : g.levels.back().level;
  if (below != g.push_level) g.levels.push_back({g.pushback.size(), g.push_level});
  const size_t at = g.pushback.size();
  g.pushback.resize(at + count);
  char* to = g.pushback.data() + at;
  copy_reversed(to, text, count);
  // Wound back a line at a time: a column that reaches 0 stays there,
  // as it would byte by byte.
  size_t i = wind ? count : 0;
  while (i > 0) {
    const void* nl = memrchr(text, '\n', i);
    size_t seg = nl ? i - 1 - static_cast<size_t>(static_cast<const char*>(nl) - text) : i;
    Pos& p = g.ring.slot[g.ring.idx];
    p.col = p.col > static_cast<int32_t>(seg) ? p.col - static_cast<int32_t>(seg) : 0;
    i -= seg;
    if (i == 0) break;
    // text[i - 1] is a newline: step back over it, then its own column.
    g.ring.idx = g.ring.prev;
    g.ring.prev = (g.ring.idx + 4) % 5;
    Pos& q = g.ring.slot[g.ring.idx];
    if (q.col > 0) q.col--;
    --i;
  }
  mirror();
  return 0;
}

}  // namespace

int mf_io_push_counted_str(const char* text, size_t count) {
  return push_text(text, count, true);
}

int mf_io_push_str(const char* text) {
  PFM_ASSERT(text != nullptr);
  return mf_io_push_counted_str(text, strlen(text));
}

int mf_io_push_eval_str(const char* text) {
  PFM_ASSERT(text != nullptr);
  ++g_serial;  // the input ahead changes, though the text waits in pending
  if (!g.open) return MF_ST_ERROR;
  if (g.evals_refused) return MF_IO_EVAL_REFUSED;
  uint32_t level = g.read_level + 1;
  int why = level > MF_IO_MAX_EVAL_DEPTH      ? MF_IO_EVAL_TOO_DEEP
            : g.evals >= MF_IO_MAX_EVAL_COUNT ? MF_IO_EVAL_TOO_MANY
                                              : 0;
  if (why) {
    g.evals_refused = true;
    return why;
  }
  ++g.evals;
  g.pending_level = level;
  g.pending += text;
  return 0;
}

int mf_io_unput_wc(char32_t wc) {
  // Without multibyte input every character read was one raw byte.
  if (!mf_io_mb_is_allowed && wc <= 0xff) {
    if (wc) mf_io_unput(static_cast<unsigned char>(wc));
    return 0;
  }
  char buf[MB_LEN_MAX + 1];
  mbstate_t st{};
  size_t n = wcrtomb(buf, static_cast<wchar_t>(wc), &st);
  if (n == static_cast<size_t>(-1)) {
    location(IMSG_ERROR);
    imsg_print_shared(IMSG_ERROR, kCat, io_cat(), 14, static_cast<int>(wc));
    return MF_ST_ERROR;
  }
  if (n == 0) return 0;
  if (n == 1) {
    mf_io_unput(static_cast<unsigned char>(buf[0]));
    return 0;
  }
  return mf_io_push_counted_str(buf, n);
}

namespace {

// The rest of a multibyte character whose first byte is `c`.
[[gnu::noinline]] char32_t get_wc_multibyte(int c) {
  char bytes[8];
  int n = 0;
  bytes[n++] = static_cast<char>(c);
  for (;;) {
    mbstate_t st{};
    wchar_t wc;
    size_t r = mbrtowc(&wc, bytes, n, &st);
    if (r != static_cast<size_t>(-1) && r != static_cast<size_t>(-2))
      return static_cast<char32_t>(wc);
    if (r == static_cast<size_t>(-1) || n >= 6) break;
    int d = input_char();
    if (d == 0) {
      st = mbstate_t{};
      r = mbrtowc(&wc, bytes, n, &st);
      if (r != static_cast<size_t>(-1) && r != static_cast<size_t>(-2))
        return static_cast<char32_t>(wc);
      break;
    }
    bytes[n++] = static_cast<char>(d);
  }
  std::string shown;
  for (int i = 0; i < n; ++i) {
    char b[8];
    snprintf(b, sizeof b, "\\%03o", static_cast<unsigned char>(bytes[i]));
    shown += b;
  }
  mf_parse_error_flag = 1;
  location(IMSG_ERROR);
  imsg_print_shared(IMSG_ERROR, kCat, io_cat(), 13, shown.c_str());
  return 0;
}

}  // namespace

// Called for every character the scanners read: a single-byte character
// takes no frame for the multibyte decoder.
char32_t mf_io_get_wc(void) {
  int c = input_char();
  if (c == 0) return 0;
  if (!mf_io_mb_is_allowed) return static_cast<char32_t>(c);
  return get_wc_multibyte(c);
}

namespace {

// The bytes of the pushed-back text that read alike: from the newest level
// run's start up (all of them, level 0, when there is none).  `floor` is
// the lowest index of them; false when the next byte is not pushed back.
bool run_floor(size_t* floor) {
  if (!g.open || g.cut_off || !g.pending.empty() || g.pushback.empty()) return false;
  *floor = g.levels.empty() ? 0 : g.levels.back().start;
  return *floor < g.pushback.size();
}

// The run's bytes from `at` up have been read: their level is the reader's.
// Moves the position over the n pushed-back bytes from at up (read from the
// top down); within a line only the column moves, as n count_byte calls would.
inline void count_run(const char* base, size_t at, size_t n) {
  // A token's few bytes are looked at here; a longer run by memchr.
  bool newline = false;
  if (n <= 16) {
    for (size_t i = at; i < at + n; ++i) newline |= base[i] == '\n';
  } else {
    newline = std::memchr(base + at, '\n', n) != nullptr;
  }
  if (!newline) {
    Pos& p = g.ring.slot[g.ring.idx];
    p.col += static_cast<int32_t>(n);
    mf_io_source_col = p.col;
  } else {
    for (size_t i = at + n; i-- > at;) count_byte(static_cast<unsigned char>(base[i]));
  }
}

inline void end_run(size_t at, size_t n) {
  // Shrinking only: erase at the end is one store, where resize brings
  // its growing path along.
  g.pushback.erase(g.pushback.begin() + static_cast<std::ptrdiff_t>(at), g.pushback.end());
  if (!g.levels.empty()) {
    g.read_level = g.levels.back().level;
    if (g.levels.back().start == at) g.levels.pop_back();
  } else {
    g.read_level = 0;
  }
  g.push_level = g.read_level;
  g_serial += n;
}

}  // namespace

size_t mf_io_peek_run(const unsigned char** top) {
  size_t floor = 0;
  if (!run_floor(&floor)) return 0;
  *top = reinterpret_cast<const unsigned char*>(g.pushback.data()) + g.pushback.size() - 1;
  return g.pushback.size() - floor;
}

void mf_io_skip_run(size_t n) {
  if (n == 0) return;
  const size_t size = g.pushback.size();
  PFM_ASSERT(n <= size);
  const size_t at = size - n;
  count_run(g.pushback.data(), at, n);
  end_run(at, n);
}

void mf_io_read_run_to(size_t n, char* to, bool newline) {
  if (n == 0) return;
  const size_t size = g.pushback.size();
  PFM_ASSERT(n <= size);
  const size_t at = size - n;
  const char* base = g.pushback.data();
  copy_reversed(to, base + at, n);
  if (newline) {
    count_run(base, at, n);
  } else {
    Pos& p = g.ring.slot[g.ring.idx];
    p.col += static_cast<int32_t>(n);
    mf_io_source_col = p.col;
  }
  end_run(at, n);
}

int mf_io_fill_run(void) {
  ++g_serial;
  if (!g.open || g.cut_off) return 0;
  flush_pending();
  if (!g.pushback.empty()) return 1;
  const int c = input_from_sources(true);
  if (c == 0) return 0;
  if (c > 0) mf_io_unput(c);
  return 1;
}

void mf_io_read_run(size_t n, std::string* out) {
  if (n == 0) return;
  const size_t size = g.pushback.size();
  PFM_ASSERT(n <= size);
  const size_t at = size - n;
  const char* base = g.pushback.data();
  const size_t had = out->size();
  out->resize(had + n);
  char* to = out->data() + had;
  copy_reversed(to, base + at, n);
  count_run(base, at, n);
  end_run(at, n);
}

size_t mf_io_take_run(const unsigned char stop[256], size_t max, std::string* out) {
  // The run stays within the level of the next byte.
  size_t floor = 0;
  if (!run_floor(&floor)) return 0;
  // Every byte that ends the run, in one table: the caller's, NUL, the
  // newline and, with multibyte input, the bytes that start a character.
  // Made again only when the caller's table or the input's kind changes.
  static unsigned char table_of[256];
  static int table_mb = -1;
  static unsigned char ends[256];
  // When the ends are a few bytes below 0x80 and all or none above, eight
  // bytes are looked at together: each end byte repeated in a word, and
  // the high bits where all from 0x80 up end the run.
  static uint64_t words[4];
  static int nwords = -1;  // -1: not that shape
  static uint64_t high = 0;
  const int mb = mf_io_mb_is_allowed ? 1 : 0;
  if (table_mb != mb || std::memcmp(table_of, stop, 256) != 0) {
    std::memcpy(table_of, stop, 256);
    for (int c = 0; c < 256; ++c) ends[c] = stop[c] || c == 0 || c == '\n' || (c >= 0x80 && mb);
    table_mb = mb;
    nwords = 0;
    for (int c = 0; c < 0x80 && nwords >= 0; ++c)
      if (ends[c]) {
        if (nwords == 4)
          nwords = -1;
        else
          words[nwords++] = 0x0101010101010101ull * static_cast<unsigned>(c);
      }
    int from_high = 0;
    for (int c = 0x80; c < 256; ++c) from_high += ends[c];
    if (from_high != 0 && from_high != 0x80) nwords = -1;
    high = from_high ? 0x8080808080808080ull : 0;
    // The unused words are NUL's, always an end, so each step looks at
    // four words, unrolled.
    if (nwords >= 0)
      for (int k = nwords; k < 4; ++k) words[k] = 0;
  }
  const size_t size = g.pushback.size();
  const unsigned char* base = reinterpret_cast<const unsigned char*>(g.pushback.data());
  size_t at = size;  // bytes below `at` are still unread
  const size_t low = max < size - floor ? size - max : floor;
  if (nwords >= 0) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    while (at >= low + 8) {
      uint64_t w;
      std::memcpy(&w, base + at - 8, 8);
      uint64_t hit = w & high;
      for (int k = 0; k < 4; ++k) {
        const uint64_t v = w ^ words[k];
        hit |= (v - kOnes) & ~v & kHighs;
      }
      if (hit) break;
      at -= 8;
    }
  }
  while (at > low && !ends[base[at - 1]]) --at;
  const size_t n = size - at;
  if (n == 0) return 0;
  const size_t had = out->size();
  out->resize(had + n);
  char* to = out->data() + had;
  copy_reversed(to, reinterpret_cast<const char*>(base) + at, n);
  end_run(at, n);
  // No newline is in the run: only the column moves.
  Pos& p = g.ring.slot[g.ring.idx];
  p.col += static_cast<int32_t>(n);
  mf_io_source_col = p.col;
  return n;
}

int mf_io_get_wstring_line(char32_t* buf, int count) {
  PFM_ASSERT(buf != nullptr);
  if (count > 8) count = 8;
  int n = 0;
  while (n < count) {
    char32_t wc = mf_io_get_wc();
    if (wc == 0) {
      buf[n] = 0;
      break;
    }
    buf[n++] = wc;
    if (wc == U'\n') break;
  }
  return n;
}

namespace {

bool find_include(const std::string& name, int kind, std::string* found) {
  auto try_one = [&](const std::string& cand) {
    if (readable_file(cand)) {
      *found = cand;
      return true;
    }
    return false;
  };
  if (!name.empty() && name[0] == '/') return try_one(name);
  int saved = ENOENT;
  auto join = [](const char* dir, const std::string& n) { return std::string(dir) + "/" + n; };
  auto dirs = [&]() {
    for (size_t i = 0; i < list_count(g.inc_dirs); ++i)
      if (try_one(join(static_cast<const char*>(list_nth(g.inc_dirs, i)), name))) return true;
    return false;
  };
  bool ok = false;
  switch (kind) {
    case MF_IO_INCLUDE_BRACKETED: {
      std::string cur = mf_io_source_file ? mf_io_source_file : "";
      size_t slash = cur.rfind('/');
      if (slash != std::string::npos && try_one(cur.substr(0, slash) + "/" + name)) return true;
      ok = try_one(name) || dirs() || try_one("/usr/include/make/" + name);
      break;
    }
    case MF_IO_INCLUDE_MAKE_DIR:
      ok = try_one(name) || try_one("/usr/include/make/" + name);
      break;
    case MF_IO_INCLUDE_GNU:
      ok = try_one(name) || dirs() || try_one(join("/usr/local/include", name)) ||
           try_one(join("/usr/gnu/include", name)) || try_one(join("/usr/include", name));
      break;
    default:
      saved = 0;
      ok = try_one(name);
      break;
  }
  (void)saved;
  return ok;
}

int include_depth() {
  int d = 0;
  for (auto& s : g.stack)
    if (s.included) d++;
  return d;
}

}  // namespace

int mf_io_include_files(list_handle_t names, int ignore_missing, int kind) {
  ++g_serial;
  if (!g.open) return MF_ST_ERROR;
  flush_pending();
  std::vector<std::string> found;
  for (size_t i = 0; i < list_count(names); ++i) {
    std::string name = static_cast<const char*>(list_nth(names, i));
    if (kind == MF_IO_INCLUDE_BRACKETED) {
      size_t n = name.size();
      if (n >= 2 && name[0] == '<' && name[n - 1] == '>') {
        name = "/usr/include/make/" + name.substr(1, n - 2);
      } else if (n >= 2 && name[0] == '"' && name[n - 1] == '"') {
        name = name.substr(1, n - 2);
      } else {
        mf_parse_error_flag = 1;
        location(IMSG_ERROR);
        imsg_print_shared(IMSG_FOLLOWUP, kCat, io_cat(), 9, name.c_str());
        return MF_ST_ERROR;
      }
    }
    std::string path;
    errno = ENOENT;
    if (find_include(name, kind, &path)) {
      found.push_back(path);
      continue;
    }
    int err = errno ? errno : ENOENT;
    if (!ignore_missing) {
      mf_parse_error_flag = 1;
      location(IMSG_ERROR);
      imsg_print_shared(IMSG_FOLLOWUP, kCat, io_cat(), 11, name.c_str(), strerror(err));
      return MF_ST_ERROR;
    }
    if (mf_trace_gate(kCat, 2)) {
      location(IMSG_WARNING);
      imsg_print_shared(IMSG_FOLLOWUP, kCat, io_cat(), 11, name.c_str(), strerror(err));
    }
  }
  if (found.empty()) return 0;
  // Nesting is capped so a self-including makefile ends instead of
  // exhausting memory and descriptors.  The input ends there too: a file
  // that includes itself twice would otherwise be read 2^depth times.
  FILE* f = nullptr;
  bool capped = include_depth() >= MF_IO_MAX_INCLUDE_DEPTH;
  if (capped) {
    errno = EMFILE;
  } else {
    f = fopen(found[0].c_str(), "r");
  }
  if (!f) {
    int err = errno;
    mf_parse_error_flag = 1;
    location(IMSG_ERROR);
    imsg_print_shared(IMSG_FOLLOWUP, kCat, io_cat(), 11, found[0].c_str(), strerror(err));
    if (capped) g.cut_off = true;
    return MF_ST_ERROR;
  }
  Source& cur = g.stack.back();
  cur.file = g.cur;
  cur.pushback.swap(g.pushback);
  cur.levels.swap(g.levels);
  g.pushback.clear();
  g.levels.clear();
  cur.byte_offset = g.byte_offset;
  cur.ring = g.ring;
  cur.is_open = true;
  cur.pushback_saved = true;
  for (size_t i = found.size(); i-- > 1;) {
    Source s;
    s.name = found[i];
    s.define_makefile = true;
    s.included = true;
    s.ring = Ring{};
    g.stack.push_back(std::move(s));
  }
  MF_TRACE(kCat, 2, io_cat(), 3, found[0].c_str());
  Source s;
  s.name = found[0];
  s.file = f;
  s.is_open = true;
  s.pushback_saved = true;
  s.included = true;
  g.stack.push_back(std::move(s));
  g.open_count++;
  g.cur = f;
  mf_io_source_file = area_copy(found[0]);
  g.byte_offset = 0;
  g.ring = Ring{};
  mirror();
  g.pushback.reserve(1024);
  g.eof_newline_given = g.joined = g.exhausted = false;
  mfc_record_makefile_read(found[0].c_str());
  return 0;
}

int mf_io_push_file(const char* name, int ignore_missing, int kind) {
  list_handle_t l = list_create(nullptr, 0);
  list_append(l, const_cast<char*>(name));
  int st = mf_io_include_files(l, ignore_missing, kind);
  list_destroy(&l);
  return st;
}

void mf_io_push_artificial_newline_in_new_include_file(void) {
  g.ring.slot[g.ring.idx].line = 0;
  g.ring.slot[g.ring.idx].col = 0;
  count_byte('\n');
  mf_io_unput('\n');
}

int32_t mf_io_spos_line(void) {
  return g.ring.slot[g.ring.idx].line;
}
int32_t mf_io_spos_column(void) {
  return g.ring.slot[g.ring.idx].col;
}

void mf_io_set_spos_column(int32_t col) {
  g.ring.slot[g.ring.idx].col = col < 0 ? 0 : col;
  mirror();
}

int mf_io_parser_existent(void) {
  return g.open ? 1 : 0;
}
