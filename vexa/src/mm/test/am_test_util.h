// Shared helpers of the altmake tests: reading makefile text in-process in
// one emulation mode, and running the real program in a scratch folder.
#ifndef AM_TEST_UTIL_H
#define AM_TEST_UTIL_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "am_int.h"
#include "testing/support.h"

namespace am_test {

// A fresh model in the given mode ('O', 'P' or 'N') with the built-in
// macros and state macros, as start-up leaves it before the makefiles.
inline void fresh(char mode = 'O', bool builtin_rules = false) {
  am_reset();
  am_set_emulation(mode);
  mac_builtins();
  smac_register();
  if (builtin_rules) rule_builtins();
}

struct Read {
  int status = -1;  // -1 read to the end, else the exit status thrown
  std::string err;
};

// Reads `text` as the makefile "t.mk"; a fatal error ends the read.
inline Read read(const std::string& text) {
  Read r;
  testing::internal::CaptureStderr();
  try {
    parse_read_text(text, "t.mk");
  } catch (am_exit_t& e) {
    r.status = e.status;
  }
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

inline std::string value(const std::string& name) {
  macro_t* m = mac_lookup(name, true);
  return m ? mac_macro_value(m) : std::string("<undefined>");
}

inline std::string expand(const std::string& text) {
  testing::internal::CaptureStderr();
  std::string v = mac_expand(text);
  testing::internal::GetCapturedStderr();
  return v;
}

// The sources of a target, blank-separated.
inline std::string deps(const std::string& name) {
  target_t* t = am_target_find(name, nullptr);
  if (!t) return "<none>";
  std::string r;
  for (dep_node_t* d = t->deps; d; d = d->next) r += (r.empty() ? "" : " ") + d->tgt->name;
  return r;
}

inline std::string script(const std::string& name) {
  target_t* t = am_target_find(name, nullptr);
  if (!t || !t->script) return "";
  std::string r;
  for (const auto& l : t->script->lines) r += l.text.str() + "\n";
  return r;
}

// Runs the built program in `dir` with a small environment.
inline tv_testing::RunResult run(const std::string& dir, std::vector<std::string> args,
                                 const std::vector<std::string>& env = {}) {
  args.insert(args.begin(), tv_testing::bin_dir() + "/altmake");
  std::vector<std::string> e = env;
  for (const char* d : {"ALTMAKEOPTS=", "MFLAGS=", "INIT=", "ALTMAKECFG="}) {
    bool given = false;
    for (const auto& x : env) given = given || x.compare(0, strlen(d), d) == 0;
    if (!given) e.push_back(d);
  }
  return tv_testing::run(args, "", e, std::chrono::seconds(60), dir);
}

}  // namespace am_test

#endif
