// Harness for the BSD-style dialects' evaluation.  The first byte picks
// what the rest is:
//   0  a conditional line (".if ...", ".ifmake ...", ...) evaluated over a
//      fixed set of variables and goals;
//   1  a text expanded in the three undefined-variable modes;
//   2  a string and a glob pattern (split at the first newline), matched by
//      Str_Match and, on short inputs, by the plain recursive form of the
//      same rules: both must agree;
//   3  build-script lines, each made an ignoring command, turned into a
//      "/bin/sh" script that "sh -n" must accept.
// Nothing may crash, hang or read past the text; a failed evaluation must
// have said why.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ks/imsg.h"
#include "ks/list.h"
#include "mmake/bldr_macro.h"
#include "mmake/bldr_opts.h"
#include "mmake/bsdmake.h"
#include "mmake/mf_io.h"

extern char** environ;

namespace {

int g_errors = 0;
void count(int kind, const char*, void*) {
  if (kind == IMSG_ERROR) ++g_errors;
}

struct scope {
  list_handle_t list = list_create(nullptr, 0);
  list_handle_t goals = list_create(nullptr, 0);
  bldr_macro_table_t* t = bldr_macro_init_table(16, BLDR_MACRO_ORIGIN_FILE, MF_AREA_HEAP);
  scope() {
    const char* defs[][2] = {{"A", "1"},
                             {"E", ""},
                             {"SRCS", "a.c b.h c.c"},
                             {"V", "x.c x.c"},
                             {"N", "0x10"},
                             {"P", "a/b c/"},
                             {"SELF", "$(SELF)"},
                             {"R", "${SRCS:M*.c}"},
                             {"B", "$(A)$(A)"},
                             {"Z", "a"},
                             {"TWICE", "$(Z:S/${TWICE}/${TWICE}/)"}};
    for (auto& d : defs) bldr_macro_define(t, d[0], d[1], 0);
    list_append(list, t);
    list_append(goals, const_cast<char*>("all"));
    bldr_ctl_set_expansion_list(list);
  }
};

// The glob rules read literally, recursing at every "*".
int ref_match(const char* s, const char* p) {
  for (;; ++p, ++s) {
    if (!*p) return !*s;
    if (*p == '*') {
      if (!p[1]) return 1;
      if (!*s) return 0;
      for (const char* t = s; *t; ++t)
        if (ref_match(t, p + 1)) return 1;
      return 0;
    }
    if (!*s) return 0;
    if (*p == '?') continue;
    if (*p == '[') {
      const char* end = std::strchr(p + 1, ']');
      if (!end) return 0;
      bool hit = false;
      for (const char* m = p + 1; m < end && !hit;) {
        if (m[1] == '-' && m + 2 < end) {
          signed char a = m[0], b = m[2], c = *s;
          hit = (c >= a && c <= b) || (c >= b && c <= a);
          m += 3;
        } else {
          hit = *m++ == *s;
        }
      }
      if (!hit) return 0;
      p = end;
      continue;
    }
    if (*p == '\\') {
      if (!*++p) return 0;
    }
    if (*p != *s) return 0;
  }
}

bool sh_accepts(const char* script) {
  char name[] = "/tmp/mmake_bsd_jobXXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return true;
  size_t n = std::strlen(script);
  bool wrote = write(fd, script, n) == static_cast<ssize_t>(n);
  close(fd);
  int ws = 0;
  pid_t pid;
  char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-n"), name, nullptr};
  bool ok = true;
  if (wrote && posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) == 0) {
    waitpid(pid, &ws, 0);
    ok = WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
  }
  unlink(name);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static scope sc;
  if (size < 1 || size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  text = text.c_str();  // the evaluators read NUL-terminated texts
  imsg_set_sink(count, nullptr);
  g_errors = 0;
  mf_parse_error_flag = 0;
  switch (data[0] % 4) {
    case 0: {
      int kind = -1;
      std::string line = text + "\n";
      mf_cond_eval_line(line.c_str(), MF_IO_MODE_BSD, sc.goals, &kind, 1, 0);
      if (mf_parse_error_flag && g_errors == 0) std::abort();
      break;
    }
    case 1:
      for (int mode = 0; mode < 3; ++mode) {
        char* r = nullptr;
        g_errors = 0;
        int st = bsdmake_var_expand_line(sc.list, text.c_str(), mode, MF_AREA_HEAP, &r, nullptr,
                                         nullptr, 1);
        if (st == 0) {
          stg_free(r);
        } else if (g_errors == 0) {
          std::abort();
        }
        (void)bsdmake_var_find_in_str(text.c_str(), "A");
      }
      break;
    case 2: {
      size_t nl = text.find('\n');
      std::string s = text.substr(0, nl),
                  p = nl == std::string::npos ? std::string() : text.substr(nl + 1);
      int got = Str_Match(s.c_str(), p.c_str());
      if (s.size() <= 24 && p.size() <= 16 && got != ref_match(s.c_str(), p.c_str())) std::abort();
      break;
    }
    default: {
      std::string script;
      size_t i = 0;
      while (i <= text.size()) {
        size_t e = text.find('\n', i);
        if (e == std::string::npos) e = text.size();
        script += "-" + text.substr(i, e - i) + "\n";
        i = e + 1;
      }
      const char* out = nullptr;
      if (bsdmake_job_one_shell_script("/bin/sh", script.c_str(), 0, 0, 0, &out) != 0) std::abort();
      if (!sh_accepts(out)) std::abort();
      break;
    }
  }
  imsg_set_sink(nullptr, nullptr);
  return 0;
}
