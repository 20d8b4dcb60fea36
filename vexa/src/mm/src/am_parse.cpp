// am_parse.cpp - the makefile reader: characters with each mode's escapes
// and continuations, logical lines, the classification of a live line, and
// includes and response files.
//
// A makefile is read in pieces as its lines are taken, the text behind the
// reading position dropped; the position is an offset in the file, which a
// makefile loop rewinds to replay its body (from a loop's head on the text
// stays).  Lines have no length limit.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "am_int.h"

namespace {

// The input being read.  Nested includes stack these.  text holds the
// input from offset base on; f, when set, has the rest.
struct am__input_t {
  std::string text;
  size_t base = 0;
  size_t pos = 0;
  FILE* f = nullptr;
  size_t keep = SIZE_MAX; /* lowest offset a loop may return to */
};
am__input_t* am__cur = nullptr;

// Reads the input's next piece, dropping the text behind the reading
// position (and behind any loop's head); false at the end of the input.
[[gnu::noinline]] bool am__refill(am__input_t* in, size_t at) {
  while (at >= in->base + in->text.size()) {
    if (!in->f) return false;
    size_t drop = std::min(in->pos, in->keep) - in->base;
    if (drop > 0) {
      in->text.erase(0, drop);
      in->base += drop;
    }
    char buf[65536];
    size_t n = fread(buf, 1, sizeof buf, in->f);
    if (n == 0) {
      in->f = nullptr;
      return false;
    }
    in->text.append(buf, n);
  }
  return true;
}

// Makes the byte at offset at available when the input has it.
inline bool am__have(am__input_t* in, size_t at) {
  return at - in->base < in->text.size() || am__refill(in, at);
}

// Includes and response files nest at most this deep.
const int AM_INCLUDE_DEPTH_MAX = 64;
const int AM_RESPONSE_DEPTH_MAX = 16;

inline int am__getc(am__input_t* in) {
  if (!am__have(in, in->pos)) return EOF;
  unsigned char c = static_cast<unsigned char>(in->text[in->pos++ - in->base]);
  if (c == '\r' && am__have(in, in->pos) && in->text[in->pos - in->base] == '\n') {
    in->pos++;
    return '\n';
  }
  if (c == 26 && !am__have(in, in->pos)) return EOF;
  return c;
}

inline int am__peek(am__input_t* in) {
  if (!am__have(in, in->pos)) return EOF;
  return static_cast<unsigned char>(in->text[in->pos - in->base]);
}

bool am__blank(char c) {
  return c == ' ' || c == '\t';
}

// A character that only stands for itself in a physical line.
inline bool am__ordinary(char c) {
  return c != '\n' && c != '#' && c != '\\' && c != '^' && c != '\r' && c != 26;
}

// One physical line into `out`; sets `cont` when it continues.  Returns false
// at the end of the input with nothing read.
bool am__read_physical(am__input_t* in, std::string* out, bool* cont) {
  const int mode = am_g->mode;
  out->clear();
  *cont = false;
  int c = am__getc(in);
  if (c == EOF) return false;
  bool line_blank_start = c == ' ' || c == '\t';
  const bool in_inline = am_g->rd.inline_open > 0;
  bool comments = mode == AM_MODE_NATIVE ||
                  (mode == AM_MODE_PMCB && (!in_inline || am_g->f_permitcomments)) ||
                  (mode == AM_MODE_NMAKE && !line_blank_start && !in_inline);
  size_t bs = 0;  // backslashes counted just before c
  bool prev_caret = false;
  for (; c != EOF; c = am__getc(in)) {
    if (c == '\n') {
      if (prev_caret) {
        // ^ before the end of the line keeps the newline in the line
        // (not after $ in native mode: $^ is a macro).
        bool dollar = out->size() >= 2 && (*out)[out->size() - 2] == am_g->macro_char;
        if (!(mode == AM_MODE_NATIVE && dollar)) {
          out->back() = '\n';
          prev_caret = false;
          bs = 0;
          continue;
        }
      }
      if (bs > 0) {
        if (mode == AM_MODE_NATIVE) {
          out->pop_back();
          *cont = bs == 1;
        } else if (bs % 2 == 1) {
          out->pop_back();
          *cont = true;
        } else if (mode == AM_MODE_PMCB) {
          out->pop_back();
        }
      }
      break;
    }
    if (c == '#') {
      if (bs > 0 && mode != AM_MODE_NMAKE) {
        out->pop_back();
        *out += '#';
        bs = 0;
        prev_caret = false;
        continue;
      }
      if (prev_caret) {
        if (mode != AM_MODE_NATIVE) out->pop_back();
        *out += '#';
        prev_caret = false;
        bs = 0;
        continue;
      }
      if (comments) {
        // The rest of the line is a comment; its closing backslash continues
        // the line only when TVANE_NO_COMMENT_BACKSLASH asks for it.
        int last = '#';
        for (c = am__getc(in); c != EOF && c != '\n'; c = am__getc(in)) last = c;
        if (last == '\\' && getenv("TVANE_NO_COMMENT_BACKSLASH")) *cont = true;
        bs = 0;
        break;
      }
    }
    if (prev_caret && mode != AM_MODE_NATIVE && !(mode == AM_MODE_PMCB && in_inline)) {
      if (c == '\\' || c == '/') {
        out->back() = static_cast<char>(c);
        prev_caret = false;
        bs = 0;
        continue;
      }
      if (mode == AM_MODE_NMAKE && c == '$') {
        out->back() = '$';
        *out += '$';
        prev_caret = false;
        bs = 0;
        continue;
      }
      if (mode == AM_MODE_PMCB) {
        out->back() = static_cast<char>(c);
        prev_caret = false;
        bs = 0;
        continue;
      }
    }
    *out += static_cast<char>(c);
    if (c == '\\') {
      bs++;
      prev_caret = false;
      continue;
    }
    bs = 0;
    prev_caret = c == '^';
    if (prev_caret) continue;
    // The run of ordinary characters after it goes over in one piece: none
    // of them ends the line or means anything to the escapes.
    const std::string& t = in->text;
    size_t at = in->pos - in->base, end = at;
    while (end < t.size() && am__ordinary(t[end])) end++;
    out->append(t, at, end - at);
    in->pos += end - at;
  }
  if (!(*cont && mode != AM_MODE_NATIVE))
    while (!out->empty() && am__blank(out->back())) out->pop_back();
  return true;
}

// One logical line.  Returns false at the end of the input.
bool am__read_logical(am__input_t* in, std::string* line, bool* shell_candidate,
                      unsigned* first_line, bool* last_continued) {
  std::string phys;
  bool cont;
  if (!am__read_physical(in, &phys, &cont)) return false;
  am_g->rd.line++;
  *first_line = am_g->rd.line;
  *line = phys;
  *shell_candidate = !phys.empty() && am__blank(phys[0]);
  *last_continued = false;
  while (cont) {
    if (am_g->mode == AM_MODE_NMAKE)
      while (am__peek(in) == '#') {
        std::string skip;
        bool c2;
        am__read_physical(in, &skip, &c2);
        am_g->rd.line++;
      }
    if (!am__read_physical(in, &phys, &cont)) {
      *last_continued = true;
      break;
    }
    am_g->rd.line++;
    if (am_g->mode == AM_MODE_PMCB) {
      *line += phys;
    } else {
      size_t b = phys.find_first_not_of(" \t");
      *line += ' ';
      if (b != std::string::npos) *line += phys.substr(b);
    }
  }
  return true;
}

bool am__debug_read() {
  return am_g->f_debug_run || am_g->f_debug_print || (am_g->debug & 1);
}

// The operator of a definition at `eq` (the '='): 0 '=', 1 '+=', 2 '=+',
// 3 ':=', 4 '?='; *name_end is where the name stops.
int am__def_op(const std::string& t, size_t eq, size_t* name_end, size_t* value_at) {
  int op = 0;
  *name_end = eq;
  *value_at = eq + 1;
  if (eq > 0 && t[eq - 1] == '+') {
    op = 1;
    *name_end = eq - 1;
  } else if (eq > 0 && t[eq - 1] == ':') {
    op = 3;
    *name_end = eq - 1;
  } else if (eq > 0 && t[eq - 1] == '?') {
    op = 4;
    *name_end = eq - 1;
  } else if (am_g->mode == AM_MODE_PMCB && eq + 1 < t.size() && t[eq + 1] == '+') {
    op = 2;
    *value_at = eq + 2;
  }
  return op;
}

bool am__drive_colon(const std::string& t, size_t i) {
  if (i == 0 || !isalpha(static_cast<unsigned char>(t[i - 1]))) return false;
  if (i >= 2) {
    char b = t[i - 2];
    if (!(b == ' ' || b == '\t' || b == '"' || b == ':')) return false;
  }
  if (i + 1 >= t.size()) return false;
  char a = t[i + 1];
  return !(a == ' ' || a == '\t' || a == ':' || a == ';');
}

void am__definition(const std::string& t, size_t eq) {
  size_t name_end, value_at;
  int op = am__def_op(t, eq, &name_end, &value_at);
  std::string name = am_trim(mac_expand(t.substr(0, name_end)));
  size_t vb = t.find_first_not_of(" \t", value_at);
  std::string raw_after = value_at <= t.size() ? t.substr(value_at) : std::string();
  std::string value = vb == std::string::npos ? std::string() : t.substr(vb);
  am_g->line_targets.clear();
  if (op == 0 && am_g->mode == AM_MODE_PMCB) {
    static const char* const dots[] = {".FILE",    ".INCLUDE", ".LIS_FILE",
                                       ".MEMSWAP", ".SHELL",   ".SOURCE"};
    for (const char* d : dots)
      if (am_ieq(name, d)) {
        dot_line(name + " " + value);
        return;
      }
  }
  switch (op) {
    case 1:
      if (am_g->f_nr_expand && !mac_lookup(name, true)) mac_define(name, "", AM_MF_SIMPLE, 2);
      mac_append(name, raw_after, 2, false);
      return;
    case 2:
      mac_append(name, raw_after, 2, true);
      return;
    case 3:
      mac_define_now(name, value);
      return;
    case 4:
      if (!mac_lookup(name, true)) mac_define(name, value, 0, 2);
      return;
    default:
      break;
  }
  if (am_g->f_nr_expand) {
    mac_define(name, mac_expand(value), AM_MF_SIMPLE, 2);
    return;
  }
  if (am_g->options & AM_OPT_MACRO_RECURSIVE) {
    macro_t* old = mac_lookup(name, true);
    if (am_g->mode == AM_MODE_NMAKE && old && old->level == 1 && !am_g->f_env_override) {
      std::string v = mac_expand_partial(value, 2);
      mac_define(name, v, 0, 2);
      env_set(name, v, nullptr, true);
      return;
    }
    if (old) {
      // Only the name's own references take its old value.
      old->mflags |= AM_MF_REDEFINING;
      std::string v;
      try {
        v = mac_expand_partial(value, 1);
      } catch (...) {
        old->mflags &= static_cast<uint16_t>(~AM_MF_REDEFINING);
        throw;
      }
      old->mflags &= static_cast<uint16_t>(~AM_MF_REDEFINING);
      mac_define(name, v, 0, 2);
      return;
    }
  }
  mac_define(name, value, 0, 2);
}

void am__shell_line(const std::string& text) {
  if (am_g->line_targets.empty()) {
    am_warn(AM_M_SHELL_NO_TARGET);
    return;
  }
  size_t b = text.find_first_not_of(" \t");
  std::string body = b == std::string::npos ? std::string() : text.substr(b);
  // Each inline marker opens a block whose lines follow until its closing
  // line.
  am_inline_mark_t m;
  for (size_t at = 0; am_inline_find(body, at, &m); at = m.at + m.len) {
    if (am_g->rd.inline_open == 0) am_g->rd.inline_line = am_g->rd.line;
    am_g->rd.inline_open++;
    am_g->rd.inline_close.push_back(m.close);
  }
  am_script_t* shared = nullptr;
  for (target_t* t : am_g->line_targets) {
    if (!(t->state & AM_TS_TAKES_SCRIPT)) {
      am_warn(AM_M_TOO_MANY_SHELL, t->name.c_str());
      continue;
    }
    if (!t->script) {
      if (!shared) {
        am_g->script_store.emplace_back();
        shared = &am_g->script_store.back();
        shared->lines.push_back({body, am_intern_file(am_g->rd.file), am_g->rd.line});
      }
      t->script = shared;
    } else if (t->script != shared) {
      t->script->lines.push_back({body, am_intern_file(am_g->rd.file), am_g->rd.line});
      if (!shared) shared = t->script;
    }
  }
}

}  // namespace

void am_parse_shell_line(const std::string& text) {
  am__shell_line(text);
}

void am_parse_inline_line(const std::string& line) {
  std::vector<std::string>& cl = am_g->rd.inline_close;
  if (!cl.empty() && line.compare(0, cl.front().size(), cl.front()) == 0) {
    cl.erase(cl.begin());
    am_g->rd.inline_open--;
  }
  am_script_t* last = nullptr;
  for (target_t* t : am_g->line_targets)
    if (t->script && t->script != last) {
      t->script->lines.push_back({line, am_intern_file(am_g->rd.file), am_g->rd.line});
      last = t->script;
    }
}

long parse_tell() {
  if (!am__cur) return -1;
  // A loop may come back here: the text from here on stays.
  am__cur->keep = std::min(am__cur->keep, am__cur->pos);
  return static_cast<long>(am__cur->pos);
}

void parse_seek(long pos, unsigned line) {
  if (!am__cur || pos < static_cast<long>(am__cur->base)) return;
  am__cur->pos = static_cast<size_t>(pos);
  am_g->rd.line = line;
}

void parse_line(const std::string& text, bool shell_candidate) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos || text[b] == '#') return;
  // A shell line: indented, after a dependency line.
  if (shell_candidate && !am_g->line_targets.empty()) {
    am__shell_line(text);
    return;
  }
  if ((text[b] == '%' && (b + 1 >= text.size() || text[b + 1] != '.')) || text[b] == '!') {
    int status = 0;
    if (!parse_directive(text.substr(b + 1), true, &status)) {
      if (am_g->debug & 4) am_warn(AM_M_UNRECOGNIZED, text.c_str() + b);
    } else if (status != 0) {
      am_warn(AM_M_DIRECTIVE_FAILED, text.c_str());
    }
    return;
  }
  // Scan for the first '=' or dependency ':' outside brackets and macro
  // references.
  const char mc = am_g->macro_char;
  int depth = 0;
  for (size_t i = b; i < text.size(); i++) {
    char c = text[i];
    if (c == mc && i + 1 < text.size()) {
      char n = text[i + 1];
      if (n == mc) {
        i++;
        continue;
      }
      if (n == '(' || n == '{') {
        char close = n == '(' ? ')' : '}';
        int d = 0;
        size_t k = i + 1;
        for (; k < text.size(); k++) {
          if (text[k] == n) d++;
          if (text[k] == close && --d == 0) break;
        }
        i = k;
        continue;
      }
    }
    if (c == '(' || c == '[' || c == '{') depth++;
    if (c == ')' || c == ']' || c == '}') depth--;
    if (c == '=') {
      am__definition(text.substr(b), i - b);
      return;
    }
    if (c == ':' && depth <= 0) {
      if (i + 1 < text.size() && text[i + 1] == '=') continue;
      if (am__drive_colon(text, i)) continue;
      if (am_g->mode == AM_MODE_NMAKE && i >= 1 && !am__blank(text[i - 1]) &&
          (i - 1 == b || am__blank(text[i - 2])))
        continue;
      int colon = 1;
      size_t after = i + 1;
      if (after < text.size() && text[after] == ':') {
        colon = 2;
        after++;
      }
      std::string targets = text.substr(b, i - b);
      std::string rest = text.substr(after);
      // Sources end at the first ';' outside braces; the rest is a shell line.
      int br = 0;
      size_t semi = std::string::npos;
      for (size_t k = 0; k < rest.size(); k++) {
        if (rest[k] == '{') br++;
        if (rest[k] == '}') br--;
        if (rest[k] == ';' && br <= 0) {
          semi = k;
          break;
        }
      }
      std::string sources = semi == std::string::npos ? rest : rest.substr(0, semi);
      am_g->rd.dep_seen = true;
      dep_line(targets, sources, colon);
      if (semi != std::string::npos) {
        std::string sh = rest.substr(semi + 1);
        if (!am_trim(sh).empty()) am__shell_line(sh);
      }
      return;
    }
  }
  std::string t = text.substr(b);
  if (t.size() > 1 && t[0] == '.' && isalpha(static_cast<unsigned char>(t[1]))) {
    std::string w =
        t.substr(1, t.find_first_of(" \t") == std::string::npos ? std::string::npos
                                                                : t.find_first_of(" \t") - 1);
    if (am_is_directive_word(w)) {
      dot_line(t);
      am_g->line_targets.clear();
      return;
    }
  }
  if ((t.compare(0, 7, "include") == 0 || t.compare(0, 7, "Include") == 0) &&
      (t.size() == 7 || am__blank(t[7]))) {
    am_g->line_targets.clear();
    parse_include(mac_expand(t.substr(7)));
    return;
  }
  if (shell_candidate && am_g->line_targets.empty()) {
    am_warn(AM_M_SHELL_NO_TARGET);
    return;
  }
  if (am_g->debug & 4) am_warn(AM_M_UNRECOGNIZED, t.c_str());
  am_g->line_targets.clear();
}

static void am__read_input(am__input_t& in, const std::string& name) {
  if (am_g->read_depth >= AM_INCLUDE_DEPTH_MAX) am_fatal(AM_M_NESTING, AM_INCLUDE_DEPTH_MAX);
  if (am__debug_read())
    printf("%s", am_msg_text(AM_M_READ, am_g->read_depth * 2, "", name.c_str()).c_str());
  am_g->read_depth++;
  am__input_t* saved_in = am__cur;
  am_reader_t saved = am_g->rd;
  std::string saved_place = am_g->place;
  unsigned saved_place_line = am_g->place_line;
  am__cur = &in;
  am_g->rd = am_reader_t();
  am_g->rd.file = name;
  am_g->rd.cond_depth = cond_depth();
  am_g->place = name;
  auto restore = [&]() {
    am__cur = saved_in;
    am_g->rd = saved;
    am_g->place = saved_place;
    am_g->place_line = saved_place_line;
    am_g->read_depth--;
  };
  try {
    std::string line;
    bool shell, last_cont;
    unsigned first;
    while (am__read_logical(&in, &line, &shell, &first, &last_cont)) {
      am_g->place_line = first;
      if (am_g->ini_filter && ini_filter_line(&line)) continue;
      if ((am_g->debug & 1) && cond_live()) printf("%3u: %s\n", first, line.c_str());
      size_t b = line.find_first_not_of(" \t");
      if (am_g->rd.inline_open > 0) {
        // A line of an inline file belongs to the script as written; the
        // emulation modes still offer directive lines to the conditionals.
        bool dir = b != std::string::npos && (line[b] == '%' || line[b] == '!');
        if (am_g->mode != AM_MODE_NATIVE && dir && cond_line(line.substr(b + 1), b > 0)) continue;
        if (!cond_live()) continue;
        am_parse_inline_line(line);
        continue;
      }
      bool directive =
          b != std::string::npos &&
          ((line[b] == '%' && (b + 1 >= line.size() || line[b + 1] != '.')) || line[b] == '!');
      if (directive && b > 0 && (am_g->mode == AM_MODE_NMAKE || am_g->rd.dep_seen))
        directive = false;  // an indented directive after a dependency line is a shell line
      if (am_g->foreach_depth > 0 && cond_live()) line = mac_expand_partial(line, 1);
      if (directive) {
        if (cond_line(line.substr(b + 1), b > 0)) continue;
      } else if (!cond_live()) {
        // A dependency line in a false branch still ends indented directives.
        if (line.find(':') != std::string::npos && !shell) am_g->rd.dep_seen = true;
        continue;
      }
      if (b == std::string::npos) continue;
      parse_line(line, shell);
    }
    if (am_g->rd.inline_open > 0)
      am_fatal(AM_M_UNTERMINATED_INLINE, static_cast<int>(am_g->rd.inline_line));
    cond_check_unterminated(am_g->rd.cond_depth);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  if (am__debug_read()) {
    printf("%s", am_msg_text(AM_M_DONE, am_g->read_depth * 2, "", name.c_str()).c_str());
    if (am_g->read_depth > 0 && !saved.file.empty())
      printf("%s",
             am_msg_text(AM_M_CONT, am_g->read_depth * 2 - 2 < 0 ? 0 : am_g->read_depth * 2 - 2, "",
                         saved.file.c_str(), saved.line)
                 .c_str());
    fflush(stdout);
  }
}

void parse_read_text(std::string text, const std::string& name) {
  am__input_t in;
  in.text = std::move(text);
  am__read_input(in, name);
}

void parse_read_stream(FILE* f, const std::string& name) {
  am__input_t in;
  in.f = f;
  am__read_input(in, name);
}

// The makefile name opened for reading, or null: unreadable, missing or a
// directory.
static FILE* am__open_file(const std::string& name) {
  if (!am_may_read(name)) return nullptr;
  FILE* f = fopen(name.c_str(), "r");
  if (!f) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(f);
    return nullptr;
  }
  return f;
}

static bool am__read_file(const std::string& name, std::string* text) {
  if (!am_may_read(name)) return false;
  FILE* f = fopen(name.c_str(), "r");
  if (!f) return false;
  struct stat st;
  st.st_size = 0;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(f);
    return false;
  }
  char buf[65536];
  size_t n;
  text->clear();
  if (st.st_size > 0) text->reserve(static_cast<size_t>(st.st_size));
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  fclose(f);
  return true;
}

bool parse_read_makefile(const std::string& name, bool quiet) {
  if (name == "-" && am_may_read(name)) {
    am_g->status_value = 0;
    parse_read_stream(stdin, "stdin");
    return true;
  }
  std::string used = name;
  FILE* f = am__open_file(name);
  if (!f && am_extension(name).empty()) {
    if (am_g->mode == AM_MODE_PMCB && (f = am__open_file(name + ".bld")))
      used = name + ".bld";
    else if ((f = am__open_file(name + ".mak")))
      used = name + ".mak";
  }
  if (!f) {
    am_g->status_value = 1;
    if (!quiet) am_warn(AM_M_CANT_READ_MAKEFILE, name.c_str());
    return false;
  }
  am_g->status_value = 0;
  am_g->makefiles_read.push_back(used);
  std::unique_ptr<FILE, int (*)(FILE*)> hold(f, fclose);
  parse_read_stream(f, used);
  return true;
}

static bool am__exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

static std::string am__dir_of_file(const std::string& f) {
  size_t s = f.find_last_of("/\\");
  return s == std::string::npos ? std::string() : f.substr(0, s + 1);
}

static std::vector<std::string> am__env_dirs(const char* var) {
  std::vector<std::string> out;
  const char* v = getenv(var);
  if (!v) return out;
  for (const auto& d : am_words(v, AM_TOK_SEP, ';'))
    for (const auto& e : am_words(d, AM_TOK_SEP, ':'))
      if (!e.empty()) out.push_back(e);
  return out;
}

std::string am_include_search(const std::string& text, bool* found) {
  std::string t = am_trim(text);
  int kind = 0;  // 0 plain, 1 quoted, 2 angle
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
    kind = 1;
    t = t.substr(1, t.size() - 2);
  } else if (t.size() >= 2 && t.front() == '<' && t.back() == '>') {
    kind = 2;
    t = t.substr(1, t.size() - 2);
  }
  *found = true;
  if (t.empty() || t[0] == '/' || t[0] == '\\') return t;
  std::string here = am__dir_of_file(am_g->rd.file);
  auto try_dir = [&](const std::string& d, std::string* out) {
    std::string p = d;
    am_add_separator(&p);
    p += t;
    if (am__exists(p)) {
      *out = p;
      return true;
    }
    return false;
  };
  std::string out;
  if (am_g->mode == AM_MODE_NATIVE) {
    if (kind == 0) {
      if (!here.empty() && try_dir(here, &out)) return out;
      return t;
    }
    if (kind == 1 && !here.empty() && try_dir(here, &out)) return out;
    for (const auto& d : am_g->init_dirs)
      if (try_dir(d, &out)) return out;
    for (const auto& d : am__env_dirs("INIT"))
      if (try_dir(d, &out)) return out;
    for (const auto& d : am__env_dirs("INCLUDE"))
      if (try_dir(d, &out)) return out;
    return t;
  }
  if (am__exists(t)) return t;
  if (am_g->mode == AM_MODE_NMAKE && !here.empty() && try_dir(here, &out)) return out;
  if (kind == 2)
    for (const auto& d : am__env_dirs("INCLUDE"))
      if (try_dir(d, &out)) return out;
  return t;
}

void parse_include(const std::string& text) {
  bool found;
  std::string name = am_include_search(text, &found);
  if (name.empty()) return;
  parse_read_makefile(name, false);
}

std::string parse_read_response(const std::string& name) {
  std::string text;
  if (name == "-" && am_may_read(name)) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, stdin)) > 0) text.append(buf, n);
  } else if (!am__read_file(name, &text)) {
    am_warn(AM_M_CANT_READ_RESPONSE, name.c_str());
    return std::string();
  }
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

int am_response_depth_max() {
  return AM_RESPONSE_DEPTH_MAX;
}
