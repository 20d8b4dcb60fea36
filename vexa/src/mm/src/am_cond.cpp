// am_cond.cpp - conditionals and loops of the makefile (the block stack of
// at most 32), the action directives, and the test-expression language.
//
// A makefile %foreach replays its body by rewinding the reader to the
// offset after the loop head; a %while in a makefile opens no block.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "am_int.h"

namespace {

enum {
  C_ELSEIFDEF = 11,
  C_ELSEIFNDEF = 12,
  C_IF = 18,
  C_IFDEF = 19,
  C_IFNDEF = 20,
  C_ELIF = 21,
  C_ELSE = 22,
  C_ENDIF = 23,
  C_WHILE = 24,
  C_FOREACH = 25,
  C_BREAK = 26,
  C_CONTINUE = 27,
  C_END = 28
};
const am_keyword_t am__cond_kw[] = {
    {"break", C_BREAK},
    {"continue", C_CONTINUE},
    {"elif", C_ELIF},
    {"else", C_ELSE},
    {"elseif", C_ELIF},
    {"elseifdef", C_ELSEIFDEF},
    {"elseifndef", C_ELSEIFNDEF},
    {"end", C_END},
    {"endfor", C_END},
    {"endif", C_ENDIF},
    {"foreach", C_FOREACH},
    {"if", C_IF},
    {"ifdef", C_IFDEF},
    {"ifndef", C_IFNDEF},
    {"while", C_WHILE},
};
enum {
  A_INCLUDE = 1,
  A_ERROR,
  A_ABORT,
  A_ECHO,
  A_RESTART,
  A_RESETENV,
  A_EXIT,
  A_CHDIR,
  A_MESSAGE,
  A_CMDSWITCHES,
  A_GETENV = 13,
  A_SET,
  A_SETENV,
  A_EXEC,
  A_UNDEF
};
const am_keyword_t am__action_kw[] = {
    {"abort", A_ABORT},     {"cd", A_CHDIR},
    {"chdir", A_CHDIR},     {"cmdswitches", A_CMDSWITCHES},
    {"echo", A_ECHO},       {"error", A_ERROR},
    {"exec", A_EXEC},       {"exit", A_EXIT},
    {"getenv", A_GETENV},   {"include", A_INCLUDE},
    {"message", A_MESSAGE}, {"resetenv", A_RESETENV},
    {"restart", A_RESTART}, {"set", A_SET},
    {"setenv", A_SETENV},   {"undef", A_UNDEF},
};

int am__lookup(const am_keyword_t* t, int n, const std::string& w) {
  int lo = 0, hi = n - 1;
  std::string l = am_lower(w);
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int d = strcmp(l.c_str(), t[mid].name);
    if (d == 0) return static_cast<int>(t[mid].bits);
    if (d < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return 0;
}

const char* const am__block_names[] = {"if",   "ifdef", "ifndef", "elseif",
                                       "else", "while", "foreach"};

std::vector<am_block_t>& B() {
  return am_g->blocks;
}

bool am__outer_live() {
  return B().empty() || B().back().live;
}

int am__column() {
  if (B().empty()) return 0;
  return B().back().kind >= 5 ? 2 : 1;
}

[[noreturn]] void am__unterminated(const am_block_t& b) {
  am_fatal(AM_M_UNTERMINATED, am__block_names[b.kind], b.line);
}

void am__push(int kind, bool live) {
  if (B().size() >= AM_BLOCK_MAX) am_fatal(AM_M_NESTING, static_cast<int>(AM_BLOCK_MAX));
  am_block_t b{};
  b.kind = kind;
  b.line = am_g->rd.line;
  b.outer_live = am__outer_live();
  b.live = b.outer_live && live;
  b.taken = b.live;
  b.next_word = 0;
  b.var = nullptr;
  b.replay = true;
  B().push_back(b);
}

void am__pop_loop() {
  am_block_t& b = B().back();
  if (b.kind == 6) {
    if (b.var) {
      b.var->value = b.saved_value;
      b.var->mflags = b.saved_flags;
      if (!b.var_existed) am_macro_undefine(b.var->name);
    }
    am_g->foreach_depth--;
  }
  B().pop_back();
}

// Where a loop replays from: the makefile stream, or the running script's
// line (the loop head's index; the caller steps to the next line).
void am__mark_replay(am_block_t* b) {
  if (am_g->script_pos) {
    b->replay_offset = static_cast<long>(*am_g->script_pos);
    b->replay_line = am_g->place_line;
  } else {
    b->replay_offset = parse_tell();
    b->replay_line = am_g->rd.line;
  }
}

void am__replay(const am_block_t& b) {
  am_check_interrupt();
  if (am_g->script_pos)
    *am_g->script_pos = static_cast<size_t>(b.replay_offset);
  else
    parse_seek(b.replay_offset, b.replay_line);
}

// A %while of a script: the expression is evaluated at the head and at
// each %end.
void am__while(const std::string& text) {
  am__push(5, true);
  am_block_t& b = B().back();
  b.expr = text;
  if (b.outer_live) b.live = expr_eval(mac_expand(text)) != 0;
  b.taken = b.live;
  am__mark_replay(&b);
}

void am__foreach(const std::string& text) {
  am__push(6, true);
  am_g->foreach_depth++;
  am_block_t& b = B().back();
  if (!b.outer_live) {
    b.live = false;
    return;
  }
  std::string t = mac_expand(text);
  std::vector<std::string> w = am_words(t, AM_TOK_PLAIN);
  if (w.empty()) am_fatal(AM_M_BAD_FOREACH, t.c_str());
  macro_t* v = mac_lookup(w[0], true);
  b.var_existed = v != nullptr;
  if (!v) v = mac_define(w[0], "", 0, 2);
  b.var = v;
  b.saved_value = v->value;
  b.saved_flags = v->mflags;
  v->mflags |= AM_MF_PROTECTED | AM_MF_REDEFINING | AM_MF_SIMPLE;
  size_t k = 1;
  if (k < w.size() && am_ieq(w[k], "in")) k++;
  b.words.assign(w.begin() + static_cast<long>(k), w.end());
  b.next_word = 0;
  if (b.words.empty()) {
    b.live = false;
    b.taken = false;
  } else {
    v->value = b.words[b.next_word++];
    b.live = true;
  }
  am__mark_replay(&b);
}

void am__end() {
  am_block_t& b = B().back();
  if (b.kind == 6 && b.outer_live && b.replay && b.next_word < b.words.size() && b.var) {
    b.var->value = b.words[b.next_word++];
    b.live = true;
    am__replay(b);
    return;
  }
  if (b.kind == 5 && b.outer_live && b.replay && expr_eval(mac_expand(b.expr)) != 0) {
    b.live = true;
    am__replay(b);
    return;
  }
  am__pop_loop();
}

void am__break(bool stop) {
  size_t k = B().size();
  while (k > 0 && B()[k - 1].kind < 5) k--;
  if (k == 0) am_fatal(AM_M_BREAK_WITHOUT_LOOP);
  if (!B().back().live) return;
  for (size_t i = k - 1; i < B().size(); i++) B()[i].live = false;
  if (stop) B()[k - 1].replay = false;
}

bool am__debug_result(bool v) {
  if (am_g->debug & 1)
    printf("%s", am_msg_text(B().size() > 1 ? (v ? AM_M_TRUE_IN : AM_M_FALSE_IN)
                                            : (v ? AM_M_TRUE : AM_M_FALSE))
                     .c_str());
  return v;
}

}  // namespace

size_t cond_depth() {
  return B().size();
}

bool cond_live() {
  return am__outer_live();
}

void cond_unwind(size_t depth) {
  while (B().size() > depth) {
    if (B().back().kind >= 5)
      am__pop_loop();
    else
      B().pop_back();
  }
}

bool am_is_action_keyword(const std::string& word) {
  return am__lookup(am__action_kw, static_cast<int>(sizeof am__action_kw / sizeof am__action_kw[0]),
                    word) != 0;
}

void cond_check_unterminated(size_t depth) {
  if (B().size() > depth) am__unterminated(B().back());
}

bool cond_line(const std::string& text0, bool indented) {
  (void)indented;
  size_t b = text0.find_first_not_of(" \t");
  std::string text = b == std::string::npos ? std::string() : text0.substr(b);
  size_t sp = text.find_first_of(" \t");
  std::string kw = sp == std::string::npos ? text : text.substr(0, sp);
  std::string rest = sp == std::string::npos ? std::string() : text.substr(sp + 1);
  int code = am__lookup(am__cond_kw, 15, kw);
  if (code == C_END && am_g->mode == AM_MODE_PMCB) code = C_ENDIF;
  if (am_g->mode == AM_MODE_NMAKE && code == C_ELSE) {
    std::string r = am_trim(rest);
    size_t s2 = r.find_first_of(" \t");
    std::string w2 = s2 == std::string::npos ? r : r.substr(0, s2);
    std::string r2 = s2 == std::string::npos ? std::string() : r.substr(s2 + 1);
    if (am_ieq(w2, "if")) {
      code = C_ELIF;
      rest = r2;
    } else if (am_ieq(w2, "ifdef")) {
      code = C_ELIF;
      rest = " defined(" + am_trim(r2) + ")";
    } else if (am_ieq(w2, "ifndef")) {
      code = C_ELIF;
      rest = "!defined(" + am_trim(r2) + ")";
    }
  }
  if (code == C_ELSEIFDEF || code == C_ELSEIFNDEF) {
    if (am_g->mode != AM_MODE_NMAKE) return true;
    rest = (code == C_ELSEIFDEF ? " defined(" : "!defined(") + am_trim(rest) + ")";
    code = C_ELIF;
  }
  if (!code) return !am__outer_live();
  int col = am__column();
  switch (code) {
    case C_IF:
    case C_IFDEF:
    case C_IFNDEF: {
      bool live = false;
      if (am__outer_live()) {
        std::string e = mac_expand(rest);
        if (code == C_IF)
          live = expr_eval(e) != 0;
        else {
          std::vector<std::string> w = am_words(e, AM_TOK_PLAIN);
          bool def = !w.empty() && mac_is_defined(w[0]);
          live = code == C_IFDEF ? def : !def;
        }
        am__debug_result(live);
      }
      am__push(code - C_IF, live);
      return true;
    }
    case C_ELIF: {
      if (col != 1) am_fatal(AM_M_ELSEIF_WITHOUT_IF);
      am_block_t& blk = B().back();
      blk.kind = 3;
      if (!blk.outer_live) return true;
      if (blk.taken) {
        blk.live = false;
      } else {
        blk.live = am__debug_result(expr_eval(mac_expand(rest)) != 0);
        blk.taken = blk.live;
      }
      return true;
    }
    case C_ELSE: {
      if (col != 1) am_fatal(AM_M_ELSE_WITHOUT_IF);
      am_block_t& blk = B().back();
      blk.kind = 4;
      if (blk.outer_live) {
        blk.live = !blk.taken;
        blk.taken = true;
      }
      return true;
    }
    case C_ENDIF:
      if (col == 0) am_fatal(AM_M_ENDIF_WITHOUT_IF);
      if (col == 2) am__unterminated(B().back());
      B().pop_back();
      return true;
    case C_WHILE:
      // Loops on a condition run only in scripts; in a makefile the line is
      // dropped and opens no block.
      if (am_g->script_pos) am__while(rest);
      return true;
    case C_FOREACH:
      am__foreach(rest);
      return true;
    case C_END:
      if (col == 0) am_fatal(AM_M_END_WITHOUT_LOOP);
      if (col == 1) am__unterminated(B().back());
      am__end();
      return true;
    case C_BREAK:
    case C_CONTINUE:
      if (col == 0) am_fatal(AM_M_BREAK_WITHOUT_LOOP);
      am__break(code == C_BREAK);
      return true;
  }
  return true;
}

// ---- Action directives --------------------------------------------------

static int am__status_of(std::string* text) {
  std::string t = am_trim(*text);
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) i++;
  size_t d = i;
  while (i < t.size() && isdigit(static_cast<unsigned char>(t[i]))) i++;
  if (i == d) return am_g->mode == AM_MODE_PMCB ? 0 : 1;
  long n = atol(t.substr(0, i).c_str());
  *text = am_trim(t.substr(i));
  return n < 0 ? 0 : static_cast<int>(n);
}

static int am__run_command(const std::string& cmd) {
  if (am_g->no_exec) return -1;
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execl(am_g->shell_prog.c_str(), am_g->shell_prog.c_str(), am_g->shell_flags.c_str(),
          cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(st)) return WEXITSTATUS(st) == 127 ? -1 : WEXITSTATUS(st);
  return 128 + WTERMSIG(st);
}

bool parse_directive(const std::string& text0, bool read_time, int* status) {
  *status = 0;
  size_t b = text0.find_first_not_of(" \t");
  std::string text = b == std::string::npos ? std::string() : text0.substr(b);
  size_t sp = text.find_first_of(" \t");
  std::string kw = sp == std::string::npos ? text : text.substr(0, sp);
  std::string raw = sp == std::string::npos ? std::string() : text.substr(sp + 1);
  int code = am__lookup(am__action_kw, 16, kw);
  if (!code) return false;
  std::string rest = read_time ? mac_expand(raw) : raw;
  switch (code) {
    case A_INCLUDE:
      if (read_time) parse_include(rest);
      break;
    case A_ERROR:
    case A_ABORT:
    case A_EXIT: {
      int n = am__status_of(&rest);
      bool quiet_pmcb = am_g->mode == AM_MODE_PMCB && code != A_ERROR;
      if (!quiet_pmcb && !rest.empty()) {
        fflush(stdout);
        fprintf(stderr, "%s\n", rest.c_str());
        fflush(stderr);
      }
      if (quiet_pmcb) am_msg(78);
      if (code == A_ERROR && !read_time) {
        *status = n;
        break;
      }
      am_exit(n);
    }
    case A_ECHO: {
      std::string t = rest;
      // Outside PM/CB emulation the text may send itself to a file.
      const bool redirect = am_g->mode != AM_MODE_PMCB;
      if (redirect) am_redirect(&t, O_RDONLY);
      bool nl = true;
      if (t.compare(0, 2, "-n") == 0 && (t.size() == 2 || t[2] == ' ' || t[2] == '\t')) {
        nl = false;
        t = am_trim(t.substr(2));
      }
      fwrite(t.data(), 1, t.size(), stdout);
      if (nl) fputc('\n', stdout);
      fflush(stdout);
      if (redirect) am_restore_streams();
      break;
    }
    case A_MESSAGE:
      printf("%s\n", rest.c_str());
      fflush(stdout);
      break;
    case A_RESTART: {
      std::string cmd;
      if (am_trim(rest).empty()) {
        for (size_t k = 0; k < am_g->cmdline_args.size(); k++)
          cmd += (k ? " " : "") + am_g->cmdline_args[k];
      } else {
        cmd =
            (am_g->program_path.empty() ? std::string("altmake") : am_g->program_path) + " " + rest;
      }
      // The new run audits for itself: ours ends here, leaving no record.
      am_audit_end_for_restart();
      int st = am__run_command(cmd);
      if (st < 0) am_fatal(AM_M_EXEC_FAILED, cmd.c_str());
      am_exit(st);
    }
    case A_RESETENV: {
      std::string name = am_trim(rest);
      am_macro_undefine(name);
      if (const char* v = getenv(name.c_str())) {
        std::string saved = am_g->place;
        macro_t* m = mac_define(name, v, 0, 5);
        m->file = "environ";
        am_g->place = saved;
      }
      break;
    }
    case A_CHDIR:
      if (read_time) {
        *status = -20;
      } else if (chdir(am_trim(rest).c_str()) != 0) {
        *status = -20;
      } else {
        am_audit_cwd_changed();
      }
      break;
    case A_CMDSWITCHES:
      am_cmdswitches(rest, read_time);
      break;
    case A_GETENV:
      getenv_directive(rest);
      break;
    case A_SET:
      if (!set_directive(rest)) *status = -20;
      break;
    case A_SETENV:
      if (!setenv_directive(rest)) *status = -20;
      break;
    case A_EXEC: {
      int st = am__run_command(rest);
      if (st < 0) am_fatal(AM_M_EXEC_FAILED, rest.c_str());
      am_g->status_value = st;
      break;
    }
    case A_UNDEF:
      am_macro_undefine(am_trim(rest));
      break;
  }
  return true;
}

// ---- Test expressions ---------------------------------------------------

namespace {

struct am__expr_t {
  const std::string& s;
  size_t p = 0;
  int depth = 0;  // nesting of terms, bounded so that "!!!!..." cannot run the stack out

  explicit am__expr_t(const std::string& text) : s(text) {}

  std::string rest_at(size_t at) const {
    return at >= s.size() ? am_msg_text(AM_M_END_OF_LINE) : s.substr(at);
  }
  void skip() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) p++;
  }
  bool at_end() {
    skip();
    return p >= s.size();
  }
  bool starts(const char* op) {
    skip();
    return s.compare(p, strlen(op), op) == 0;
  }
  static bool stop_char(char c) {
    return c == '!' || c == '<' || c == '>' || c == '&' || c == '=' || c == '|' || c == '(' ||
           c == ')';
  }
  void check_bad_operator() {
    skip();
    if (p >= s.size()) return;
    char c = s[p];
    char n = p + 1 < s.size() ? s[p + 1] : '\0';
    if ((c == '&' && n != '&') || (c == '|' && n != '|') || (c == '=' && n != '='))
      am_fatal(AM_M_TEST_BAD_OPERATOR, rest_at(p).c_str());
  }

  // An operand: quoted runs, stopping at blanks and operator characters.
  bool operand(std::string* out, bool* is_fn, size_t* start) {
    skip();
    *start = p;
    *is_fn = false;
    out->clear();
    if (p < s.size() && s[p] == '[') {
      size_t close = s.find(']', p);
      if (close == std::string::npos) am_fatal(AM_M_TEST_BAD_EXPR, rest_at(p).c_str());
      *out = s.substr(p, close - p + 1);
      p = close + 1;
      return true;
    }
    char q = 0;
    while (p < s.size()) {
      char c = s[p];
      if (q) {
        if (c == q) q = 0;
        *out += c;
        p++;
        continue;
      }
      if (c == '"' || c == '\'') {
        q = c;
        *out += c;
        p++;
        continue;
      }
      if (c == ' ' || c == '\t') break;
      if (c == '(' && !out->empty()) {
        *is_fn = true;
        break;
      }
      if (stop_char(c)) break;
      *out += c;
      p++;
    }
    if (q) am_fatal(AM_M_TEST_UNMATCHED_QUOTE, rest_at(*start).c_str());
    return !out->empty();
  }

  static std::string unquote(const std::string& v) {
    std::string r;
    for (char c : v)
      if (c != '"' && c != '\'') r += c;
    return r;
  }

  static bool file_test(char t, const std::string& f0) {
    std::string f = unquote(f0);
    struct stat st;
    if (t == 'd' && f == "/") return true;
    if (stat(f.c_str(), &st) != 0) return false;
    switch (t) {
      case 'd':
        return S_ISDIR(st.st_mode);
      case 'e':
      case 'r':
        return true;
      case 'f':
        return !S_ISDIR(st.st_mode);
      case 'w':
        return access(f.c_str(), W_OK) == 0;
      case 'z':
        return st.st_size == 0;
    }
    return false;
  }

  // The value of a function call starting with `name(`.
  std::string function(const std::string& name0, size_t start) {
    std::string name = name0[0] == '%' ? name0.substr(1) : name0;
    int depth = 0;
    size_t a = p;  // at '('
    size_t k = p;
    for (; k < s.size(); k++) {
      if (s[k] == '(') depth++;
      if (s[k] == ')' && --depth == 0) break;
    }
    if (k >= s.size()) am_fatal(AM_M_TEST_PAREN, rest_at(start).c_str());
    std::string arg = am_trim(s.substr(a + 1, k - a - 1));
    p = k + 1;
    std::string n = am_lower(name);
    if (n != "defined" && n != "dir" && n != "empty" && n != "exists" && n != "exist" &&
        n != "file" && n != "make" && n != "member" && n != "null" && n != "length" &&
        n != "readable" && n != "time" && n != "writable")
      am_fatal(AM_M_TEST_UNKNOWN_FN, rest_at(start).c_str());
    if (arg.empty()) am_fatal(AM_M_TEST_NO_OPERAND, rest_at(start).c_str());
    auto b = [](bool v) { return std::string(v ? "1" : "0"); };
    if (n == "defined") return b(mac_is_defined(arg));
    if (n == "dir") return b(file_test('d', arg));
    if (n == "empty") return b(file_test('z', arg));
    if (n == "exists" || n == "exist") return b(file_test('e', arg));
    if (n == "file") return b(file_test('f', arg));
    if (n == "readable") return b(file_test('r', arg));
    if (n == "writable") return b(file_test('w', arg));
    if (n == "make") {
      for (const auto& g : am_g->goals)
        if (am_fname_compare(g, arg) == 0) return "1";
      return "0";
    }
    if (n == "member") {
      size_t c = arg.find(',');
      std::string w = am_trim(c == std::string::npos ? arg : arg.substr(0, c));
      std::string list = c == std::string::npos ? std::string() : arg.substr(c + 1);
      for (const auto& x : am_words(list, AM_TOK_PLAIN))
        if (am_fname_compare(x, w) == 0) return "1";
      return "0";
    }
    if (n == "null") {
      std::string v;
      return b(!mac_value(arg, &v));
    }
    if (n == "length") {
      macro_t* m = mac_lookup(arg, true);
      return std::to_string(m ? mac_macro_value(m).size() : 0);
    }
    struct stat st;
    return std::to_string(stat(unquote(arg).c_str(), &st) == 0 ? static_cast<long>(st.st_mtime)
                                                               : 0L);
  }

  // One operand's value text (functions, %status and [command] resolved).
  bool value(std::string* v, size_t* start) {
    bool is_fn;
    if (!operand(v, &is_fn, start)) return false;
    if (is_fn) {
      *v = function(*v, *start);
      return true;
    }
    if (am_ieq(*v, "%status")) {
      *v = std::to_string(am_g->status_value);
      return true;
    }
    if (v->size() >= 2 && (*v)[0] == '[') {
      std::string cmd = am_trim(v->substr(1, v->size() - 2));
      if (am_ieq(cmd.substr(0, 4), "set ") && cmd.find('=') != std::string::npos &&
          cmd.find_first_of("<>|") == std::string::npos) {
        *v = setenv_directive(cmd.substr(4)) ? "1" : "0";
        return true;
      }
      int st = am__run_command(cmd);
      *v = std::to_string(st < 0 ? 1 : st);
    }
    return true;
  }

  static bool truth(const std::string& v) {
    if (am_all_digits(v)) return atol(v.c_str()) != 0;
    std::string u = unquote(v);
    return !u.empty() && !am_all_digits(u);
  }

  bool term() {
    skip();
    check_bad_operator();
    if (p >= s.size() || depth > 512) am_fatal(AM_M_TEST_BAD_EXPR, rest_at(p).c_str());
    struct nest {
      int& d;
      explicit nest(int& x) : d(x) { d++; }
      ~nest() { d--; }
    } guard(depth);
    if (s[p] == '!' && !(p + 1 < s.size() && s[p + 1] == '=')) {
      p++;
      return !term();
    }
    if (s[p] == '(') {
      p++;
      bool v = expr();
      skip();
      if (p >= s.size() || s[p] != ')') am_fatal(AM_M_TEST_PAREN, rest_at(p).c_str());
      p++;
      return v;
    }
    if (s[p] == '-' && p + 1 < s.size() && strchr("defrwz", s[p + 1]) &&
        (p + 2 >= s.size() || s[p + 2] == ' ' || s[p + 2] == '\t')) {
      char t = s[p + 1];
      p += 2;
      std::string f;
      size_t st;
      if (!value(&f, &st)) am_fatal(AM_M_TEST_BAD_FIRST, rest_at(p).c_str());
      return file_test(t, f);
    }
    std::string a;
    size_t at;
    if (!value(&a, &at)) am_fatal(AM_M_TEST_BAD_EXPR, rest_at(at).c_str());
    skip();
    check_bad_operator();
    static const char* const ops[] = {"==", "!=", "<=", ">=", "<>", "<", ">"};
    const char* op = nullptr;
    for (const char* o : ops)
      if (starts(o)) {
        if (!strcmp(o, "<>") && am_g->mode != AM_MODE_PMCB) continue;
        op = o;
        break;
      }
    if (!op) return truth(a);
    p += strlen(op);
    std::string bv;
    size_t bt;
    if (!value(&bv, &bt)) am_fatal(AM_M_TEST_BAD_SECOND, rest_at(bt).c_str());
    int cmp;
    if (am_all_digits(a) && am_all_digits(bv)) {
      long x = atol(a.c_str()), y = atol(bv.c_str());
      cmp = x < y ? -1 : x > y ? 1 : 0;
    } else {
      cmp = am_fname_compare(unquote(a), unquote(bv));
    }
    if (!strcmp(op, "==")) return cmp == 0;
    if (!strcmp(op, "!=") || !strcmp(op, "<>")) return cmp != 0;
    if (!strcmp(op, "<=")) return cmp <= 0;
    if (!strcmp(op, ">=")) return cmp >= 0;
    if (!strcmp(op, "<")) return cmp < 0;
    return cmp > 0;
  }

  // && and || have one precedence and group to the right; both sides run.
  bool expr() {
    if (depth > 512) am_fatal(AM_M_TEST_BAD_EXPR, rest_at(p).c_str());
    struct nest {
      int& d;
      explicit nest(int& x) : d(x) { d++; }
      ~nest() { d--; }
    } guard(depth);
    bool a = term();
    skip();
    check_bad_operator();
    if (starts("&&")) {
      p += 2;
      bool b = expr();
      return a && b;
    }
    if (starts("||")) {
      p += 2;
      bool b = expr();
      return a || b;
    }
    return a;
  }
};

}  // namespace

int expr_eval(const std::string& text) {
  am__expr_t e(text);
  bool v = e.expr();
  if (!e.at_end()) am_fatal(AM_M_TEST_UNEXPECTED, e.rest_at(e.p).c_str());
  return v ? 1 : 0;
}
