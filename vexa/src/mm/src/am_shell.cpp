// am_shell.cpp - running build scripts: am_rebuild_target (banners, touch
// mode, .INIT), am_run_shell_lines (prefixes per mode, percent directives,
// %do, inline files, spawning directly or through the shell, the
// exit-status table) and the removal of a target whose script failed.
//
// Linux forms: a line run directly is split into words (blanks separate,
// double or single quotes group) and started by its program's path; through
// the shell it is one argument after the shell flags ("/bin/sh -c line").
// A child ended by SIGINT, or any interrupt during a line, is status 256.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "am_int.h"
#include "os/proc.h"

extern char** environ;

namespace {

// The settings of one line, from the target's attributes and the prefixes.
struct am_line_set_t {
  int ignore = 0;     /* ignore count */
  int threshold = -1; /* highest ignored status, -1 none */
  int silent = 0;     /* silent count */
  bool shell = false; /* run through the shell */
  bool extra = false; /* blank line after the command */
  int attr_ignore = 0, attr_silent = 0;
  bool track = false;  /* error-tracking: the status value is kept */
  bool always = false; /* runs under .NOEXECUTE too */
  bool iterate = false;
  bool echo = false, exec = false;
};

bool am__bracket(const std::string& t, size_t* i, const char* word) {
  size_t n = strlen(word);
  if (t.size() - *i < n || !am_ieq(t.substr(*i, n), word)) return false;
  *i += n;
  return true;
}

// Parses the prefixes at the start of `text`; returns the rest.
std::string am__prefixes(const std::string& text, am_line_set_t* s) {
  int mode = am_g->mode;
  size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
    if (i >= text.size()) break;
    char c = text[i];
    if (c == '(') {
      size_t j = i;
      char as = 0;
      if (am__bracket(text, &j, "(Shell)"))
        as = '+';
      else if (am__bracket(text, &j, "(Always)"))
        as = '&';
      else if (am__bracket(text, &j, "(Ignore)"))
        as = '-';
      else if (am__bracket(text, &j, "(Silent)"))
        as = '@';
      else if (am__bracket(text, &j, "(MemSwap)"))
        as = mode == AM_MODE_PMCB ? ':' : '*';
      else if (am__bracket(text, &j, "(NoShell)"))
        as = mode == AM_MODE_PMCB ? '*' : ':';
      else if (am__bracket(text, &j, "(ExtraLine)"))
        as = '>';
      else if (am__bracket(text, &j, "(TrackErrors)"))
        as = '~';
      else if (am__bracket(text, &j, "(Iterate)"))
        as = '!';
      if (!as) break;
      i = j;
      c = as;
      i--;  // the switch below steps over one character
    } else if (mode == AM_MODE_NMAKE && !strchr("@-!^", c)) {
      break;
    }
    switch (c) {
      case '@':
        s->silent++;
        break;
      case '-':
      case '~': {
        if (c == '~' && mode == AM_MODE_NMAKE) return text.substr(i);
        s->ignore++;
        if (c == '~') s->track = true;
        size_t j = i + 1;
        int v = 0;
        bool digits = false;
        while (j < text.size() && isdigit(static_cast<unsigned char>(text[j])) && v < 100000)
          v = v * 10 + (text[j++] - '0'), digits = true;
        if (digits) s->threshold = v, i = j - 1;
        break;
      }
      case '!':
        if (mode == AM_MODE_NATIVE && am_g->vexa_52x) return text.substr(i);
        s->iterate = true;
        break;
      case '&':
        s->always = true;
        break;
      case '+':
        s->shell = true;
        break;
      case ':':
        if (mode == AM_MODE_NATIVE) s->shell = false;
        break;
      case '*':
        if (mode == AM_MODE_PMCB) s->shell = false;
        break;
      case '=':
        break;
      case '>':
        s->extra = true;
        break;
      case '|':
        return text.substr(i + 1);
      case '^':
        if (mode == AM_MODE_NMAKE) return text.substr(i + 1);
        break;
      default:
        return text.substr(i);
    }
    i++;
  }
  return text.substr(i);
}

void am__finish_flags(am_line_set_t* s) {
  s->exec = !am_g->f_noexecute || s->always;
  s->echo = !(s->silent >= s->attr_silent + 2 || (s->exec && s->silent > 0));
}

// Words of a line run directly: blanks separate, quotes group.
std::vector<std::string> am__argv_words(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool have = false;
  char q = 0;
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    if (q) {
      if (c == q)
        q = 0;
      else if (c == '\\' && q == '"' && i + 1 < line.size() && strchr("\"\\", line[i + 1]))
        cur += line[++i];
      else
        cur += c;
    } else if (c == '"' || c == '\'') {
      q = c;
      have = true;
    } else if (c == ' ' || c == '\t') {
      if (have) out.push_back(cur), cur.clear(), have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) out.push_back(cur);
  return out;
}

#ifdef TOLVANE_FAULT_POINTS
// The interrupt tests' point "am.spawn.before_pid": the first child runs
// and its pid is not yet known to the handler; the run waits here (at most
// 20 s) for an interrupt, the order a loaded machine can give by chance.
void am__fault_point_before_pid(int before) {
  static bool passed = false;
  const char* fp = getenv("TVANE_FAULT_POINT");
  if (passed || !fp || strcmp(fp, "am.spawn.before_pid") != 0) return;
  passed = true;
  for (int i = 0; i < 400 && am_interrupts == before; i++) {
    struct timespec ts = {0, 50 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
}
#else
inline void am__fault_point_before_pid(int) {}
#endif

int am__spawn(const std::string& prog, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  fflush(stdout);
  fflush(stderr);
  int before = am_interrupts;
  bool was = am_hold_interrupts(true);
  pid_t pid;
  if (os_spawn(prog.c_str(), argv.data(), &pid) != 0) {
    int e = errno;
    am_hold_interrupts(was);
    errno = e == EACCES ? ENOEXEC : e;
    return -1;
  }
  am__fault_point_before_pid(before);
  am_child_pid = pid;
  // An interrupt that came before the handler knew the child's pid was not
  // passed on: pass it now, or the run would wait for the child to end.
  if (am_interrupts != before) kill(pid, SIGINT);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  am_child_pid = 0;
  am_hold_interrupts(was);
  if (am_interrupts != before) return 256;
  if (WIFSIGNALED(st)) return WTERMSIG(st) == SIGINT ? 256 : (128 + WTERMSIG(st)) & 255;
  return WEXITSTATUS(st) & 255;
}

// The message and exit status of a failing status.
struct am_status_row_t {
  int msg;
  int exit_status;
  bool ignorable;
  bool word; /* the message names the command's first word */
};
am_status_row_t am__classify(int s, int err) {
  if (s == -20) return {AM_M_DIRECTIVE_FAILED_PLAIN, 3, true, false};
  if (s >= 0) {
    switch (s / 256) {
      case 0:
        return {AM_M_EXIT_STATUS, 3, true, false};
      case 1:
        return {AM_M_USER_INTERRUPT, 16, false, false};
      case 2:
        return {AM_M_DEVICE_ERROR, 9, true, false};
      case 3:
        return {AM_M_RESIDENT, 10, false, false};
      default:
        return {AM_M_UNKNOWN_STATUS, 11, true, false};
    }
  }
  switch (err) {
    case ENOENT:
      return {AM_M_NOT_ON_PATH, 7, true, true};
    case E2BIG:
      return {AM_M_LINE_TOO_LONG, 6, true, false};
    case ENOEXEC:
      return {AM_M_INVALID_EXE, 5, true, true};
    case ENOMEM:
      return {AM_M_NO_MEMORY_EXEC, 8, true, true};
    default:
      return {AM_M_UNKNOWN_STATUS, 11, true, false};
  }
}

// An inline file of a line: where it is and what happens to it after.
struct am_inline_t {
  std::string name;
  bool named = false, keep = false, echo = false;
  std::string contents;
};

// One line of an inline file's contents: conditional lines steer which
// lines are written, and a `!` line writes one line per element.
void am__inline_content(const std::string& l, std::string* out);

// The keep words of a "<<" closing line; returns the rest of the line.
std::string am__close_words(std::string rest, am_inline_t* in) {
  for (;;) {
    size_t b = rest.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = rest.find_first_of(" \t", b);
    std::string w = rest.substr(b, e == std::string::npos ? std::string::npos : e - b);
    if (am_ieq(w, "keep") || am_ieq(w, ".keep"))
      in->keep = true;
    else if (am_ieq(w, "nokeep"))
      in->keep = false;
    else if (am_ieq(w, "echo"))
      in->echo = true;
    else
      return rest.substr(b);
    rest = e == std::string::npos ? std::string() : rest.substr(e);
  }
}

// Writes an inline file's contents: the named file, the PM/CB name, or a
// new private temporary ".rsp" file.
bool am__inline_write(am_inline_t* in) {
  if (am_g->f_keeptemp || (am_g->debug & 8)) in->keep = true;
  int fd = -1;
  if (in->named) {
    fd = open(in->name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  } else {
    in->name = am_temp_name(2, "", &fd);
  }
  if (fd < 0) {
    am_warn(AM_M_CANT_OPEN_INLINE, in->name.c_str());
    return false;
  }
  // Registered at once, so that every way out of the run removes it.
  if (!in->keep) am_set_removal_class(tgt_lookup(in->name, 1, 0), 1);
  size_t off = 0;
  bool ok = true;
  while (off < in->contents.size()) {
    ssize_t w = write(fd, in->contents.data() + off, in->contents.size() - off);
    if (w <= 0) {
      ok = false;
      break;
    }
    off += static_cast<size_t>(w);
  }
  if (close(fd) != 0) ok = false;
  if (!ok) am_warn(AM_M_CANT_OPEN_INLINE, in->name.c_str());
  return ok;
}

// Prepares the inline files of `cmd` ("<<", "<x<" and "&&x"), reading their
// lines from the script at *k onwards; rewrites `cmd`.  False when a file
// could not be written (those already written are in `ins`).
bool am__inline(std::string* cmd, const am_script_t* sc, size_t* k, std::vector<am_inline_t>* ins) {
  am_inline_mark_t m;
  size_t from = 0;
  while (am_inline_find(*cmd, from, &m)) {
    ins->emplace_back();
    am_inline_t* in = &ins->back();
    size_t ne = m.at + m.len;
    std::string before = cmd->substr(0, m.at), after;
    if (m.form == 1) {
      while (ne < cmd->size() && !strchr(" \t<>", (*cmd)[ne])) ne++;
      in->name = cmd->substr(m.at + 2, ne - m.at - 2);
      after = cmd->substr(ne);
    } else if (m.form == 2) {
      in->name = am_g->lis_file;
      std::string first = am_trim(cmd->substr(ne));
      if (!first.empty()) in->contents = first + "\n";
    } else {
      after = cmd->substr(ne);
    }
    in->named = !in->name.empty();
    std::string tail;
    bool closed = false;
    while (*k + 1 < sc->lines.size()) {
      const std::string& l = sc->lines[++*k].text;
      if (l.compare(0, m.close.size(), m.close) == 0) {
        std::string rest = l.substr(m.close.size());
        tail = m.form == 1 ? am__close_words(rest, in) : rest;
        closed = true;
        break;
      }
      am__inline_content(l, &in->contents);
    }
    (void)closed;
    if (!am__inline_write(in)) return false;
    // The line is expanded already, so the name goes in as it is.
    from = before.size() + in->name.size();
    *cmd = before + in->name + after + tail;
  }
  return true;
}

void am__inline_done(const am_inline_t& in) {
  if (in.name.empty() || in.keep) return;
  // Under a script audit a named one goes before the audit stops, so that
  // it never becomes a derived object.
  if (in.named && am_audit_temp_file(in.name)) {
    if (target_t* t = am_target_find(in.name, nullptr)) am_set_removal_class(t, 0);
    return;
  }
  if (in.named) return;
  // An unnamed temporary file goes at once; a named one at the exit.
  unlink(in.name.c_str());
  if (target_t* t = am_target_find(in.name, nullptr)) am_set_removal_class(t, 0);
}

void am__remove_failed(target_t* t, int64_t before) {
  target_t* g = t;
  do {
    int64_t now = am_file_time(am_path(g));
    bool precious = am_g->mode == AM_MODE_PMCB ? (am_g->glob_set & AM_A_PRECIOUS) != 0
                                               : ((g->attr_set & ~g->attr_clear) & AM_A_PRECIOUS);
    if (now && now > (g == t ? before : g->time) && !precious) {
      am_warn(AM_M_REMOVING, am_path(g).c_str());
      unlink(am_path(g).c_str());
    }
    g = g->group_next;
  } while (g && g != t);
}

// Reports a failing line's status as the table says; returns the status
// when the script stops under keep-working, 0 when the error is ignored.
// Without keep-working a real failure ends the run.
int am__line_failed(target_t* t, int status, int err, const am_line_set_t& s,
                    const std::string& cmd, int64_t time_before) {
  std::string first = cmd.substr(0, cmd.find_first_of(" \t"));
  am_status_row_t row = am__classify(status, err);
  bool ignored = row.ignorable && s.ignore > 0 && (s.threshold < 0 || status <= s.threshold);
  if (row.msg == AM_M_USER_INTERRUPT || row.msg == AM_M_RESIDENT) am_g->f_keepworking = 0;
  // This line reports the interrupt; the epilog still runs after it.
  if (row.msg == AM_M_USER_INTERRUPT) am_interrupts = 0;
  if (ignored && am_g->mode != AM_MODE_NATIVE) {
    am_g->status_value = 0;
    return 0;
  }
  if (s.ignore < s.attr_ignore + 2 || !ignored) {
    fflush(stdout);
    fputc('\n', stderr);
    am_prog_prefix();
    std::string msg = row.word                      ? am_msg_text(row.msg, first.c_str())
                      : row.msg == AM_M_EXIT_STATUS ? am_msg_text(row.msg, status & 255)
                                                    : am_msg_text(row.msg);
    if (row.msg == AM_M_DIRECTIVE_FAILED_PLAIN && !s.echo) msg += ": " + cmd;
    fputs(msg.c_str(), stderr);
    fputs(am_msg_text(ignored               ? AM_M_IGNORED
                      : am_g->f_keepworking ? AM_M_KEEP_WORKING
                                            : AM_M_STOP)
              .c_str(),
          stderr);
    fflush(stderr);
  }
  if (ignored) {
    am_g->status_value = 0;
    return 0;
  }
  am__remove_failed(t, time_before);
  if (am_g->f_keepworking) {
    am_mark_failed(t);
    return status;
  }
  am_finish(am_g->f_query ? 2 : row.exit_status);
}

int am__do_line(target_t* t, const std::string& rest, const am_line_set_t& s, uint32_t attrs);

}  // namespace

namespace {

int am__run_plain(const std::string& line, bool through_shell);

// A command whose tool has a response definition and whose arguments reach
// its threshold: the arguments go to a private temporary file (or to an
// environment variable) and the tool gets the short form.
int am__run_response(const am_rsp_def_t* d, const std::string& line, bool through_shell,
                     FILE* batch) {
  size_t b = line.find_first_not_of(" \t");
  size_t e = line.find_first_of(" \t", b);
  std::string prog = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
  std::string redir;
  std::string args =
      rsp_cut_redirection(e == std::string::npos ? std::string() : line.substr(e + 1), &redir);
  if (!d->env.empty()) {
    const char* was = getenv(d->env.c_str());
    std::string saved = was ? was : "";
    if (setenv(d->env.c_str(), args.c_str(), 1) != 0) am_fatal(AM_M_NO_MEMORY);
    std::string cmd = prog + " " + d->pre + (redir.empty() ? "" : " " + redir);
    if (am_g->f_debug_run)
      printf("%s %s\n%s=%s\n", prog.c_str(), d->pre.c_str(), d->env.c_str(), args.c_str());
    int st = am__run_plain(cmd, through_shell);
    int err = errno;
    if (was)
      setenv(d->env.c_str(), saved.c_str(), 1);
    else
      unsetenv(d->env.c_str());
    errno = err;
    return st;
  }
  int fd = -1;
  std::string name = am_temp_name(4, d->suf, &fd);
  target_t* tmp = tgt_lookup(name, 1, 0);
  am_set_removal_class(tmp, 1);
  bool ok = rsp_write_file(d, args, fd);
  if (close(fd) != 0) ok = false;
  if (!ok) {
    am_warn(57, name.c_str());
    unlink(name.c_str());
    am_set_removal_class(tmp, 0);
    return 1;
  }
  std::string cmd = prog + " " + d->pre + name + (redir.empty() ? "" : " " + redir);
  // Written to a batch instead of run: the file stays until the exit.
  if (batch) return fprintf(batch, "%s\n", cmd.c_str()) < 0 || fflush(batch) != 0 ? 1 : 0;
  if (am_g->f_debug_run || (am_g->debug & 8)) printf("%s\n", cmd.c_str());
  int st = am__run_plain(cmd, through_shell);
  int err = errno;
  if (!(am_g->debug & 8)) {
    unlink(name.c_str());
    am_set_removal_class(tmp, 0);
  }
  errno = err;
  return st;
}

}  // namespace

int am_run_command(const std::string& line, bool through_shell, FILE* batch) {
  if (am_interrupts) return 256;
  const am_rsp_def_t* d = rsp_prepare(line, 0);
  if (d && (d->env.empty() || !batch)) return am__run_response(d, line, through_shell, batch);
  // A batch takes the line as it is (an environment-mode response could
  // not outlive this process).
  if (batch) return fprintf(batch, "%s\n", line.c_str()) < 0 || fflush(batch) != 0 ? 1 : 0;
  return am__run_plain(line, through_shell);
}

namespace {

int am__run_plain(const std::string& line, bool through_shell) {
  if (am_interrupts) return 256;
  if (through_shell) {
    std::string prog = am_find_program(am_g->shell_prog);
    if (prog.empty()) {
      am_warn(AM_M_INVALID_SHELL, am_g->shell_prog.c_str());
      errno = ENOENT;
      return -1;
    }
    std::vector<std::string> args{am_g->shell_prog};
    for (const auto& f : am_words(am_g->shell_flags, AM_TOK_PLAIN)) args.push_back(f);
    args.push_back(line);
    return am__spawn(prog, args);
  }
  std::vector<std::string> args = am__argv_words(line);
  if (args.empty()) return 0;
  std::string prog = am_find_program(args[0]);
  if (prog.empty()) {
    errno = ENOENT;
    return -1;
  }
  return am__spawn(prog, args);
}

}  // namespace

bool am_inline_find(const std::string& line, size_t from, am_inline_mark_t* m) {
  const int mode = am_g->mode;
  for (size_t i = from; i < line.size(); i++) {
    if (line[i] == '<' && i + 1 < line.size() && line[i + 1] == '<') {
      // In NMAKE emulation "<<<" is an input redirection of a "<<" file.
      size_t at = mode == AM_MODE_NMAKE && i + 2 < line.size() && line[i + 2] == '<' ? i + 1 : i;
      m->at = at, m->len = 2, m->form = 1, m->close = "<<";
      return true;
    }
    if (line[i] == '<' && i + 2 < line.size() && line[i + 2] == '<') {
      // Outside PM/CB emulation "< <<" reads a "<<" file as input.
      if (line[i + 1] == ' ' && mode != AM_MODE_PMCB && i + 3 < line.size() && line[i + 3] == '<')
        continue;
      m->at = i, m->len = 3, m->form = 2, m->close = "<";
      return true;
    }
    if (line[i] == '&' && i + 2 < line.size() && line[i + 1] == '&') {
      unsigned char d = static_cast<unsigned char>(line[i + 2]);
      if (d == ' ' || d == '\t' || isalnum(d)) {
        i++;
        continue;
      }
      m->at = i, m->len = 3, m->form = 3, m->close = std::string(1, static_cast<char>(d));
      return true;
    }
  }
  return false;
}

namespace {

const char* const am__element = "_Element";

// Rewrites the references of the first list macro a line names ($?, $**
// or $^, bare or in brackets) into references of the element macro; *which
// gets that list's name, or stays empty when the line names none.
std::string am__iter_rewrite(const std::string& raw, std::string* which) {
  const char mc = am_g->macro_char;
  std::string out;
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] == mc && i + 1 < raw.size()) {
      char n = raw[i + 1];
      if (n == mc) {
        out += raw.substr(i, 2);
        i++;
        continue;
      }
      std::string nm;
      bool bracket = false;
      if (raw.compare(i + 1, 2, "**") == 0) {
        nm = "**";
      } else if (n == '?' || n == '^') {
        nm = std::string(1, n);
      } else if (n == '(' || n == '{') {
        size_t j = i + 2;
        std::string cand = raw.compare(j, 2, "**") == 0                         ? "**"
                           : j < raw.size() && (raw[j] == '?' || raw[j] == '^') ? raw.substr(j, 1)
                                                                                : "";
        size_t after = j + cand.size();
        if (!cand.empty() && after < raw.size() &&
            (raw[after] == ',' || raw[after] == ':' || raw[after] == (n == '(' ? ')' : '}')))
          nm = cand, bracket = true;
      }
      if (!nm.empty() && (which->empty() || *which == nm)) {
        *which = nm;
        if (bracket) {
          out += raw.substr(i, 2) + am__element;
          i += 1 + nm.size();
        } else {
          out += std::string(1, mc) + "(" + am__element + ")";
          i += nm.size();
        }
        continue;
      }
    }
    out += raw[i];
  }
  return out;
}

// The elements of a list macro: its expanded words.
std::vector<std::string> am__elements(const std::string& which) {
  return am_words(mac_expand(std::string(1, am_g->macro_char) + "(" + which + ")"), AM_TOK_PLAIN);
}

void am__inline_content(const std::string& l, std::string* out) {
  size_t b = l.find_first_not_of(" \t");
  bool directive = b != std::string::npos &&
                   ((l[b] == '%' && (b + 1 >= l.size() || l[b + 1] != '.')) || l[b] == '!');
  if (directive && cond_line(l.substr(b + 1), false)) return;
  if (!cond_live()) return;
  if (directive && l[b] == '!') {
    std::string which;
    std::string line = am__iter_rewrite(l.substr(b + 1), &which);
    if (which.empty()) {
      *out += mac_expand(line) + "\n";
      return;
    }
    for (const auto& w : am__elements(which)) {
      mac_define(am__element, w, 0, 0);
      *out += mac_expand(line) + "\n";
    }
    am_macro_undefine(am__element);
    return;
  }
  *out += mac_expand(l) + "\n";
}

// Steps over the inline blocks a skipped line opens.
void am__skip_inline(const std::string& text, const am_script_t* sc, size_t* k) {
  am_inline_mark_t m;
  for (size_t from = 0; am_inline_find(text, from, &m); from = m.at + m.len)
    while (*k + 1 < sc->lines.size() &&
           sc->lines[++*k].text.compare(0, m.close.size(), m.close) != 0) {
    }
}

// Whether a script is running now: a call of it would never end.
bool am__running(const am_script_t* sc) {
  for (const am_script_t* r : am_g->scripts_running)
    if (r == sc) return true;
  return false;
}

// A suffix-rule call: ".c.o" alone, or with the source and target names.
target_t* am__suffix_call_rule(const std::string& first) {
  if (first.size() < 3 || first[0] != '.' || first[1] == '.' ||
      first.find('.', 1) == std::string::npos || first.find_first_of("\\:/") != std::string::npos)
    return nullptr;
  target_t* r = rule_find(first);
  return r && r->script && !am__running(r->script) ? r : nullptr;
}

std::string am__strip_ext(const std::string& p) {
  std::string ext = am_extension(p);
  return ext.empty() ? p : p.substr(0, p.size() - ext.size());
}

int am__suffix_call(target_t* t, target_t* rule, const std::string& first, const std::string& cmd,
                    uint32_t attrs, bool* executed) {
  std::vector<std::string> w = am_words(cmd, AM_TOK_PLAIN);
  size_t second = first.find('.', 1);
  std::string src_ext = first.substr(0, second), tgt_ext = first.substr(second);
  target_t* cur = am_g->cur_target ? am_g->cur_target : t;
  target_t* cur_src = cur->infer_src ? cur->infer_src : am_g->cur_source;
  target_t *src, *tgt;
  if (w.size() >= 3) {
    src = tgt_lookup(w[1], 1, 0);
    tgt = tgt_lookup(w[2], 1, 0);
  } else {
    // Without names: the current target's and source's roots with the
    // rule's extensions (the source defaults to the target's root).
    tgt = tgt_lookup(am__strip_ext(am_path(cur)) + tgt_ext, 1, 0);
    src =
        w.size() == 2
            ? tgt_lookup(w[1], 1, 0)
            : tgt_lookup(am__strip_ext(cur_src ? am_path(cur_src) : am_path(cur)) + src_ext, 1, 0);
  }
  target_t *saved_t = am_g->cur_target, *saved_s = am_g->cur_source, *saved_inf = tgt->infer_src;
  tgt->infer_src = src;
  am_g->cur_target = tgt;
  am_g->cur_source = src;
  if (am_g->f_debug_run) printf("%s '%s'\n", "call", first.c_str());
  int st = 0;
  try {
    st =
        am_run_shell_lines(t, rule->script, attrs | (rule->attr_set & ~rule->attr_clear), executed);
  } catch (...) {
    tgt->infer_src = saved_inf;
    am_g->cur_target = saved_t, am_g->cur_source = saved_s;
    throw;
  }
  if (am_g->f_debug_run) printf("%s '%s'\n", "done", first.c_str());
  tgt->infer_src = saved_inf;
  am_g->cur_target = saved_t, am_g->cur_source = saved_s;
  return st;
}

// NMAKE's built-in commands: "set name=value", "cd dir", "chdir dir" and
// a drive alone.  Returns false when the line is none of them.
bool am__nmake_builtin(const std::string& cmd, int* status) {
  std::string w = cmd.substr(0, cmd.find_first_of(" \t"));
  std::string rest = cmd.size() > w.size() ? am_trim(cmd.substr(w.size())) : std::string();
  if (am_ieq(w, "set") && cmd.size() > 3 && (cmd[3] == ' ' || cmd[3] == '\t') &&
      rest.find('=') != std::string::npos && rest.find_first_of("<>|") == std::string::npos) {
    size_t eq = rest.find('=');
    std::string name = am_trim(rest.substr(0, eq));
    if (name.empty() || !env_set(name, rest.substr(eq + 1), nullptr, false)) *status = -20;
    return true;
  }
  if ((am_ieq(w, "cd") || am_ieq(w, "chdir")) && !rest.empty()) {
    int st = 0;
    parse_directive("cd " + rest, false, &st);
    if (st) *status = -20;
    return true;
  }
  if (cmd.size() == 2 && isalpha(static_cast<unsigned char>(cmd[0])) && cmd[1] == ':') {
    // Drive letters do not exist here: changing to one fails.
    *status = -20;
    return true;
  }
  return false;
}

// Closes the blocks a script left open and gives the loop position back.
struct am_script_scope_t {
  size_t depth;
  size_t* saved_pos;
  am_script_scope_t(size_t* pos, const am_script_t* sc)
      : depth(cond_depth()), saved_pos(am_g->script_pos) {
    am_g->script_pos = pos;
    am_g->scripts_running.push_back(sc);
  }
  ~am_script_scope_t() {
    cond_unwind(depth);
    am_g->script_pos = saved_pos;
    am_g->scripts_running.pop_back();
  }
};

}  // namespace

int am_run_shell_lines(target_t* t, am_script_t* sc, uint32_t attrs, bool* executed) {
  if (!sc) return 0;
  int64_t time_before = t->time;
  size_t k = 0;
  am_script_scope_t scope(&k, sc);
  for (; k < sc->lines.size(); k++) {
    const am_line_t& rec = sc->lines[k];
    am_g->place = rec.file ? rec.file : "";
    am_g->place_line = rec.line;
    am_line_set_t s0;
    s0.attr_ignore = s0.ignore = (attrs & AM_A_IGNORE) ? 1 : 0;
    s0.attr_silent = s0.silent = (attrs & AM_A_SILENT) ? 1 : 0;
    s0.always = (attrs & AM_A_MAKE) != 0;
    s0.extra = am_g->f_extraline != 0;
    s0.shell = am_g->shell_default;
    std::string text = rec.text;
    // The command interpreter drops a line's outer quotes: the first quoted
    // line of the run gets one more pair when the variable asks for it.
    bool wrapped = false;
    if (am_g->mode == AM_MODE_NATIVE && !am_g->quoted_wrap_done && !text.empty() &&
        text[0] == '"' && getenv("TVANE_PRESERVE_QUOTED_BUILD_SCRIPTS")) {
      text = "\"" + text + "\"";
      am_g->quoted_wrap_done = wrapped = true;
    }
    am_line_set_t raw = s0;
    std::string raw_rest = am__prefixes(text, &raw);
    // Conditionals and loops: a '%' line, or a '!' line outside NMAKE
    // emulation; other lines of a false branch are skipped.
    size_t b = text.find_first_not_of(" \t");
    bool pct =
        b != std::string::npos && text[b] == '%' && (b + 1 >= text.size() || text[b + 1] != '.');
    bool bang = b != std::string::npos && text[b] == '!' && am_g->mode != AM_MODE_NMAKE;
    if (pct || bang) {
      if (cond_line(text.substr(b + 1), false)) {
        am__skip_inline(text, sc, &k);
        continue;
      }
    } else if (!cond_live()) {
      am__skip_inline(text, sc, &k);
      continue;
    }
    // In the native mode a '!' that begins a directive is the directive's.
    bool iterate = raw.iterate;
    std::string line_text = text;
    if (bang && am_g->mode == AM_MODE_NATIVE) {
      size_t e = text.find_first_of(" \t", b + 1);
      std::string kw = text.substr(b + 1, e == std::string::npos ? std::string::npos : e - b - 1);
      if (am_is_action_keyword(kw) || am_ieq(kw, "do")) {
        iterate = false;
        line_text = "%" + text.substr(b + 1);
      }
    }
    std::vector<std::string> elements{std::string()};
    std::string which;
    if (iterate) {
      line_text = am__iter_rewrite(line_text, &which);
      if (!which.empty()) elements = am__elements(which);
    }
    size_t k0 = k;
    for (size_t el = 0; el < elements.size(); el++) {
      k = k0;
      if (!which.empty()) mac_define(am__element, elements[el], 0, 0);
      int status = 0, err = 0;
      am_line_set_t s = s0;
      std::string cmd;
      bool ran_directive = false;
      std::vector<am_inline_t> ins;
      auto inline_done = [&ins]() {
        for (const auto& in : ins) am__inline_done(in);
        ins.clear();
      };
      try {
        std::string expanded = mac_expand_script(line_text);
        if (!which.empty()) am_macro_undefine(am__element);
        cmd = am__prefixes(expanded, &s);
        am__finish_flags(&s);
        if (am_trim(cmd).empty()) {
          if (s.extra) printf("\n");
          am__skip_inline(text, sc, &k);
          continue;
        }
        std::string first = cmd.substr(0, cmd.find_first_of(" \t"));
        bool directive = (cmd[0] == '%' && cmd.size() > 1 && cmd[1] != '.') ||
                         (cmd[0] == '!' && am_g->mode == AM_MODE_NATIVE);
        if (iterate && am_g->mode != AM_MODE_NATIVE) directive = false;
        if (directive) {
          std::string body = cmd.substr(1);
          std::string kw = body.substr(0, body.find_first_of(" \t"));
          ran_directive = true;
          *executed = true;
          if (am_ieq(kw, "do")) {
            status = am__do_line(t, body.substr(kw.size()), s, attrs);
          } else {
            int st = 0;
            bool known = parse_directive(body, false, &st);
            if (!known || st != 0) status = s.track && st ? st : -20;
          }
        } else if (target_t* rule = am__suffix_call_rule(first)) {
          ran_directive = true;
          status = am__suffix_call(t, rule, first, cmd, attrs, executed);
        } else {
          if (!am__inline(&cmd, sc, &k, &ins)) {
            am_warn(AM_M_INLINE_FAILED);
            am_g->status_value = 1;
            inline_done();
            return 1;
          }
          if (s.echo) {
            // One write a line: standard output is unbuffered, and a plan
            // of thousands of lines pays for every system call.
            std::string shown = cmd + '\n';
            fwrite(shown.data(), 1, shown.size(), stdout);
            for (const auto& in : ins)
              if (in.echo)
                printf("<< %s contains >>\n%s<< %s end >>\n", in.name.c_str(), in.contents.c_str(),
                       in.name.c_str());
          }
          *executed = true;
          if (s.exec) {
            std::string run = cmd;
            // What the interpreter would have dropped is dropped here.
            if (wrapped && run.size() >= 2 && run.front() == '"' && run.back() == '"')
              run = run.substr(1, run.size() - 2);
            if (am_g->mode != AM_MODE_NMAKE || !am__nmake_builtin(run, &status)) {
              status = am_run_command(run, s.shell);
              err = errno;
            }
            if (s.extra) printf("\n");
          }
          inline_done();
        }
      } catch (...) {
        inline_done();
        throw;
      }
      if (!s.track) am_g->status_value = status;
      if (status == 0) continue;
      // A called script reported its own failure already.
      if (ran_directive && cmd[0] != '%' && cmd[0] != '!') return status;
      int r = am__line_failed(t, status, err, s, cmd, time_before);
      if (r) return r;
    }
  }
  return 0;
}

namespace {

int am__do_line(target_t* t, const std::string& rest, const am_line_set_t& s, uint32_t attrs) {
  std::vector<std::string> words = am_words(rest, AM_TOK_PLAIN);
  if (words.empty()) return 0;
  target_t* d = am_target_find(words[0], nullptr);
  if (!d || !d->script || am__running(d->script)) {
    if (s.silent == 0) am_warn(AM_M_CANT_DO, words[0].c_str());
    return 0;
  }
  std::vector<std::string> settings;
  if (am_g->vexa_52x) {
    std::string joined;
    for (size_t k = 1; k < words.size(); k++) joined += (k > 1 ? " " : "") + words[k];
    for (const auto& w : am_words(joined, AM_TOK_SEP, ',')) settings.push_back(am_trim(w));
  } else {
    settings.assign(words.begin() + 1, words.end());
  }
  if (settings.size() > 10) am_fatal(15, 10);
  struct saved_t {
    std::string name, value;
    bool existed;
    uint16_t flags;
    int level;
  };
  std::vector<saved_t> saved;
  for (const auto& w : settings) {
    size_t eq = w.find('=');
    if (eq == std::string::npos || eq == 0) am_fatal(11, w.c_str());
    bool add = w[eq - 1] == '+';
    std::string name = w.substr(0, add ? eq - 1 : eq), value = w.substr(eq + 1);
    macro_t* m = mac_lookup(name, true);
    saved.push_back({name, m ? m->value : std::string(), m != nullptr, m ? m->mflags : uint16_t(0),
                     m ? m->level : 4});
    if (add && m) value = m->value + " " + value;
    macro_t* n = mac_define(name, value, 0, m ? m->level : 4);
    if (n) n->mflags |= AM_MF_PROTECTED;
  }
  if (am_g->f_debug_run) printf("%s '%s'\n", "%do: call", words[0].c_str());
  int keep = am_g->status_value;
  bool executed = false;
  int st = am_run_shell_lines(t, d->script, attrs | (d->attr_set & ~d->attr_clear), &executed);
  if (s.track) am_g->status_value = keep;
  if (am_g->f_debug_run) printf("%s '%s'\n", "%do: done", words[0].c_str());
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    if (macro_t* m = mac_lookup(it->name, true)) m->mflags &= ~AM_MF_PROTECTED;
    if (it->existed) {
      macro_t* m = mac_define(it->name, it->value, 0, it->level);
      if (m) m->mflags = it->flags;
    } else {
      am_macro_undefine(it->name);
    }
  }
  return st;
}

}  // namespace

int am_rebuild_target(target_t* t, uint32_t attrs, bool audited) {
  target_t* e = t;
  while (e && !e->script) e = e->colon_next;
  if (!e) return 1;
  if (am_g->touch_mode && !(attrs & AM_A_MAKE)) {
    am_audit_unaudited_rebuild();
    if (!(t->attr_clear & AM_A_COMPARE) && !(t->state & AM_TS_CHAIN_INTERMEDIATE))
      am_touch(nullptr, t, (am_g->glob_set & AM_A_SILENT) != 0, !am_g->f_noexecute,
               am_g->touch_mode == 2);
    return 1;
  }
  am_run_init_target();
  if (am_g->f_verbose)
    printf(am_g->f_noexecute ? "\n======== Must rebuild \"%s\"  ========\n"
                             : "\n======== Rebuilding \"%s\" ========\n",
           t->name.c_str());
  bool executed = false;
  target_t* saved = am_g->cur_target;
  // Under keep-working a failed script's %chdir must not move the rest.
  char dir[4096];
  bool have_dir = am_g->f_keepworking && getcwd(dir, sizeof dir);
  // Under configuration lookup the script runs inside its own audit, and
  // the entries of a '::' chain are one build.
  audited = audited && am_audit_session() && !am_g->f_noexecute;
  if (audited)
    am_audit_start(t);
  else
    am_audit_unaudited_rebuild();
  for (target_t* x = e; x; x = am_g->f_cm_off ? nullptr : x->colon_next) {
    if (!x->script) continue;
    am_g->cur_target = x;
    am_run_shell_lines(x, x->script, attrs, &executed);
    if (x->state & AM_TS_FAILED) {
      if (x != t) am_mark_failed(t);
      break;
    }
  }
  const int made = audited ? am_audit_stop(t, (t->state & AM_TS_FAILED) != 0) : 1;
  if (made == 0) am_mark_failed(t);
  am_g->cur_target = saved;
  if (have_dir && (t->state & AM_TS_FAILED) && chdir(dir) != 0) am_warn(AM_M_CANT_OPEN, dir);
  if (am_g->f_verbose) printf("========================================================\n\n");
  am_g->place.clear();
  am_g->place_line = 0;
  if (t->state & AM_TS_FAILED) return 0;
  if (attrs & AM_A_REREAD) return executed ? 2 : 6;
  return made == 2 ? 4 : 1;
}
