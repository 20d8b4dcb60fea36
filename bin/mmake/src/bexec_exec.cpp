// bexec_exec.cpp - the build-script runner: runs the lines of a script text
// one by one through the build shell (or directly when a line needs no
// shell), echoes them, honours the "@ - +" prefixes, the no-execute marks
// and ignore errors, and reports each failing line's exit code.
//
// A line reaches the shell as the argument of "-c"; no command file is
// written, so no other user can read or swap a script on its way.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mf_int.h"
#include "mmake/bld.h"
#include "mmake/bsdmake.h"

extern char** environ;

namespace {

const char kProg[] = "bld/bexec_exec";
#define BEXEC_CAT (_bexec_exec_mmake_msg_table_adr())

volatile sig_atomic_t g_interrupted = 0;
int g_shell_required = -1;

void on_interrupt(int) {
  g_interrupted = 1;
}

bool readable(const std::string& pn) {
  return !pn.empty() && access(pn.c_str(), R_OK) == 0;
}

// The last PATH entry of an environment vector, or none.
const char* env_path(char** envp) {
  const char* path = nullptr;
  for (char** e = envp; e && *e; ++e)
    if (std::strncmp(*e, "PATH=", 5) == 0 || std::strncmp(*e, "Path=", 5) == 0) path = *e + 5;
  return path;
}

// name resolved along path to an executable file; empty when none.
std::string resolve_on_path(const std::string& name, const char* path, int mode) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), mode) == 0 ? name : "";
  if (!path) return "";
  std::string p = path;
  size_t s = 0;
  while (s <= p.size()) {
    size_t e = p.find(':', s);
    if (e == std::string::npos) e = p.size();
    std::string dir = p.substr(s, e - s);
    if (dir.empty()) dir = ".";
    std::string cand = dir + "/" + name;
    if (access(cand.c_str(), mode) == 0) return cand;
    s = e + 1;
  }
  return "";
}

std::string leaf(const std::string& pn) {
  size_t s = pn.find_last_of("/\\");
  return s == std::string::npos ? pn : pn.substr(s + 1);
}

bool ieq(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

// Words that only a shell understands; a line naming one goes to the shell
// even when it holds no special character.
bool shell_builtin(const std::string& w) {
  static const char* const kWords[] = {
      ".",     "alias",  "break",   "case",   "cd",     "continue", "eval",    "exec",
      "exit",  "export", "for",     "if",     "read",   "readonly", "return",  "set",
      "shift", "source", "times",   "trap",   "ulimit", "umask",    "unalias", "unset",
      "until", "wait",   "while",   "{",      "!",      "function", "select",  "local",
      "type",  "hash",   "command", "getopts"};
  for (const char* k : kWords)
    if (w == k) return true;
  return false;
}

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    size_t b = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') ++i;
    if (i > b) words.push_back(text.substr(b, i - b));
  }
  return words;
}

// Spawns argv[0] (a path) with envp and waits, forwarding an interrupt to
// the child.  The exit status, 128 + signal, or 254 when not started.
int spawn_and_wait(const std::string& program, const std::vector<std::string>& args, char** envp) {
  std::vector<char*> av;
  for (const std::string& a : args) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  struct sigaction sa {
  }, old_int{}, old_term{};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &old_int);
  sigaction(SIGTERM, &sa, &old_term);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t dflt;
  sigemptyset(&dflt);
  sigaddset(&dflt, SIGINT);
  sigaddset(&dflt, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &dflt);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, av.data(), envp ? envp : environ);
  posix_spawnattr_destroy(&attr);
  int result = 254;
  if (rc != 0) {
    errno = rc;
  } else {
    bool forwarded = false;
    for (;;) {
      int ws = 0;
      pid_t w = waitpid(pid, &ws, 0);
      if (w == pid) {
        result = WIFEXITED(ws) ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? 128 + WTERMSIG(ws) : 254;
        break;
      }
      if (w < 0 && errno != EINTR) break;
      // An interrupt sent to the make alone still ends the running line.
      if (g_interrupted && !forwarded) {
        kill(pid, SIGINT);
        forwarded = true;
      }
    }
    errno = 0;
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  return result;
}

}  // namespace

extern "C" {

int bexec_exec_interrupted(void) {
  return g_interrupted ? 1 : 0;
}

int bexec_exec_script(const char* shell, int argc, char** argv, char** envp, const char* text,
                      int use_cmd_file, int direct_exec, const char* path) {
  (void)use_cmd_file;
  if (g_shell_required < 0) g_shell_required = mf_getenv("TVANE_SHELL_REQUIRED") ? 1 : 0;
  if (mf_trace_gate(kProg, 4))
    imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1,
                      "bexec_exec_script(%s, %d, %s, XXenvXX, use_cmd_file=%d, direct_exec=%d, "
                      "disable_direct_exec=%d\nscript=%s\n",
                      shell, argc, argc >= 1 && argv ? argv[0] : "no argv", use_cmd_file,
                      direct_exec, g_shell_required, text ? text : "");
  std::string cmd = text ? text : "";
  if (!cmd.empty() && cmd.back() == '\n') cmd.pop_back();
  if (!cmd.empty() && cmd.back() == '\r') cmd.pop_back();
  if (direct_exec && !g_shell_required && !cmd.empty() && cmd.size() <= 8190) {
    std::vector<std::string> words = split_words(cmd);
    if (!words.empty() && !shell_builtin(words[0])) {
      std::string prog = resolve_on_path(words[0], path, X_OK);
      if (!prog.empty()) {
        if (mf_trace_gate(kProg, 4))
          imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1,
                            "bexec_exec_script:direct execution:\ndirect_command=%s\n",
                            cmd.c_str());
        int st = spawn_and_wait(prog, words, envp);
        if (st == 254)
          imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                            "Unable to invoke command \"%s\" - %s\n", prog.c_str(),
                            std::strerror(errno ? errno : ENOENT));
        return st;
      }
      if (mf_trace_gate(kProg, 3))
        imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1,
                          "bexec_exec_script:direct-exec: Cannot locate \"%s\" for script=%s in "
                          "path=\"%s\"\n",
                          words[0].c_str(), cmd.c_str(), path ? path : "");
    }
  }
  std::vector<std::string> args;
  for (int i = 0; i < argc && argv && argv[i]; ++i) args.push_back(argv[i]);
  if (args.empty()) args.push_back(shell);
  if (text) {
    args.push_back("-c");
    args.push_back(cmd);
  }
  if (mf_trace_gate(kProg, 3))
    imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1,
                      "bexec_exec_script:indirect execution:\nshell=%s\nscript=%s\n", shell,
                      cmd.c_str());
  int st = spawn_and_wait(shell, args, envp);
  if (st == 254)
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1, "Unable to invoke build shell \"%s\" - %s\n",
                      shell, std::strerror(errno ? errno : ENOENT));
  return st;
}

int bexec_exec_make_script(const char* shell_in, const char* shell_flags, int argc, char** argv,
                           char** envp, const char* script, int silent, int ignore_errors,
                           int no_execute, int one_shell, int gnu_like, bexec_line_pred_t pred,
                           bexec_jam_callback_t jam, int* status) {
  *status = 0;
  const char* path = env_path(envp ? envp : environ);
  std::string shell = shell_in ? shell_in : "";
  std::vector<std::string> vec;
  for (int i = 0; i < argc && argv && argv[i]; ++i) vec.push_back(argv[i]);
  if (vec.empty()) vec.push_back(shell);
  if (shell.empty() || (shell[0] != '/' && !readable(shell))) {
    std::string r = resolve_on_path(shell, path, R_OK);
    if (!r.empty()) shell = r;
  }
  if (!readable(shell)) {
    char pn[1024], flags[1024];
    if (shell.empty() ||
        !bldr_utl_remove_shell_flags(shell.c_str(), pn, sizeof pn, flags, sizeof flags)) {
      imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1, "Cannot locate shell \"%s\"\n",
                        shell.c_str());
      return MF_ST_ERROR;
    }
    imsg_print_shared(IMSG_WARNING, kProg, nullptr, -1,
                      "Shell flag(s) \"%s\" has been removed from shell \"%s\". Use "
                      "\"TVANE_SHELL_FLAGS\" to define the shell flag(s).\n",
                      flags, shell.c_str());
    if (!readable(pn)) {
      imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1, "Cannot locate shell \"%s\"\n", pn);
      return MF_ST_ERROR;
    }
    shell = pn;
    if (!readable(vec[0])) vec[0] = shell;
  }
  if (one_shell) {
    const char* composed = nullptr;
    char* flag = nullptr;
    int st = bsdmake_job_one_shell_script(shell.c_str(), script ? script : "", silent,
                                          ignore_errors, no_execute, &composed);
    if (st != 0) return st;
    if (bsdmake_job_shell_flags(shell.c_str(), silent, ignore_errors, &flag) != 0)
      return MF_ST_ERROR;
    std::vector<std::string> args = {vec[0]};
    if (flag && *flag) args.push_back(flag);
    for (size_t i = 1; i < vec.size(); ++i) args.push_back(vec[i]);
    std::vector<char*> av;
    for (std::string& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    int rc = bexec_exec_script(shell.c_str(), static_cast<int>(args.size()), av.data(), envp,
                               composed, 1, 0, path);
    std::free(flag);
    *status = rc;
    return rc == 254 ? MF_ST_ERROR : 0;
  }
  if (!script) {
    std::vector<char*> av;
    for (std::string& a : vec) av.push_back(a.data());
    av.push_back(nullptr);
    int rc = bexec_exec_script(shell.c_str(), static_cast<int>(vec.size()), av.data(), envp,
                               nullptr, 0, 0, path);
    *status = rc;
    return rc == 254 ? MF_ST_ERROR : 0;
  }
  // The flag argument: a null flags text chooses "-e", an empty one none.
  std::string flag_arg;
  bool have_flag = false;
  if (shell_flags) {
    if (*shell_flags) {
      flag_arg = shell_flags;
      have_flag = true;
    }
  } else {
    flag_arg = "-e";
    have_flag = true;
  }
  std::string lf = leaf(shell);
  if (ieq(lf, "cmd.exe") || ieq(lf, "command.com")) {
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                      "Shell \"%s\" is not applicable on this system\n", shell.c_str());
    return MF_ST_ERROR;
  }
  std::vector<std::string> args = {vec[0]};
  if (have_flag) args.push_back(flag_arg);
  for (size_t i = 1; i < vec.size(); ++i) args.push_back(vec[i]);
  std::vector<char*> av;
  for (std::string& a : args) av.push_back(a.data());
  av.push_back(nullptr);
  bool in_daemon = false;
  bool stdin_not_allowed = mf_getenv("TVANE_STDIN_NOTALLOWED") != nullptr;
  bool preserve_quotes = mf_getenv("TVANE_PRESERVE_QUOTED_BUILD_SCRIPTS") != nullptr;
  const char* p = script;
  while (*p) {
    const char* nl = std::strchr(p, '\n');
    if (!nl) {
      MF_MSG(IMSG_ERROR, kProg, BEXEC_CAT, 11);
      return MF_ST_ERROR;
    }
    std::string line(p, static_cast<size_t>(nl - p));
    p = nl + 1;
    if (preserve_quotes && !line.empty() && line[0] == '"') line = "\"" + line + "\"";
    if (pred && pred(line.c_str())) {
      PFM_ASSERT(jam != nullptr && "jam_callback != NULL");
      int r = jam(line.c_str());
      if (r != 0) return r;
      continue;
    }
    bool marked_run = true;
    if (no_execute) {
      marked_run = !line.empty() && line[0] == '\\';
      if (!line.empty()) line.erase(0, 1);
    }
    int l_ignore = 0, l_silent = 0, l_always = 0, needs_shell = 0;
    const char* cmd = bldr_utl_line_to_exec(line.c_str(), gnu_like, &l_ignore, &l_silent, &l_always,
                                            &needs_shell);
    if (ignore_errors) l_ignore = 1;
    if (silent) l_silent = 1;
    if (!silent && (no_execute || !l_silent)) {
      std::printf("\t%s\n", cmd);
      std::fflush(stdout);
    }
    int st = 0;
    if (!no_execute || marked_run) {
      bool direct = !needs_shell && (in_daemon || stdin_not_allowed
                                         ? shell_flags == nullptr
                                         : (shell_flags == nullptr || *shell_flags == '\0'));
      std::string text = std::string(cmd) + "\n";
      st = bexec_exec_script(shell.c_str(), static_cast<int>(args.size()), av.data(), envp,
                             text.c_str(), 1, direct ? 1 : 0, path);
    }
    *status = st;
    if (st == 254) return MF_ST_ERROR;
    if (g_interrupted) return 0;
    if (st != 0) {
      char buf[512];
      if (l_ignore) {
        std::snprintf(buf, sizeof buf, "*** Error code %d (ignored)\n", st);
        imsg_print_shared(IMSG_OUTPUT, kProg, nullptr, -1, "%s", buf);
        std::fflush(stdout);
        *status = 0;
        continue;
      }
      std::snprintf(buf, sizeof buf, "*** Error code %d\n", st);
      imsg_print_shared(IMSG_OUTPUT, kProg, nullptr, -1, "%s", buf);
      std::fflush(stdout);
      return 0;
    }
  }
  return 0;
}

}  // extern "C"
