// Shared helpers of the make-engine tests: captured messages, a clean
// make environment, temporary directories and homes.
#ifndef MMAKE_TEST_UTIL_H
#define MMAKE_TEST_UTIL_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "testing/support.h"
#include "../src/mf_scan_rules.h"

struct captured_messages {
  std::vector<std::pair<int, std::string>> lines;
  static void sink(int kind, const char* text, void* ctx) {
    static_cast<captured_messages*>(ctx)->lines.emplace_back(kind, text);
  }
  captured_messages() { imsg_set_sink(&captured_messages::sink, this); }
  ~captured_messages() { imsg_set_sink(nullptr, nullptr); }
  std::string all() const {
    std::string s;
    for (auto& l : lines) s += l.second;
    return s;
  }
  bool has(const std::string& needle) const { return all().find(needle) != std::string::npos; }
  int count(const std::string& needle) const {
    int n = 0;
    for (auto& l : lines) n += l.second.find(needle) != std::string::npos;
    return n;
  }
  bool has_kind(int kind) const {
    for (auto& l : lines)
      if (l.first == kind) return true;
    return false;
  }
};

inline void mmake_clean_env() {
  for (const char* v : {"MAKEFLAGS",
                        "TVANE_MAKEFLAGS",
                        "TVANE_IGNORE_TVANE_MAKEFLAGS",
                        "TVANE_MAKE_COMPAT",
                        "TOLVANE_MAKE_COMPAT",
                        "MAKELEVEL",
                        "TVANE_OPTS_SPECS",
                        "TOLVANE_BLD_OPTIONS_SPECS",
                        "TVANE_CONC",
                        "TOLVANE_BLD_CONC",
                        "TVANE_MAKE_IGNORE_COMMANDLINE_COMPAT",
                        "TOLVANE_MAKE_IGNORE_COMMANDLINE_COMPAT",
                        "TVMAKE_PNAME_SEP",
                        "TVANE_CMDL_VARS",
                        "TVANE_NO_ESC_PATT_CHARS",
                        "MAKECMDGOALS",
                        "TOOLROOT",
                        "TVANE_PREFER_EVS",
                        "TOLVMAKE_PREPROC_PREFER_EVS",
                        "TVANE_MAKEFLAGS_V6_OBSOLETE",
                        "TOLVMAKE_NO_STAT_CACHE"})
    unsetenv(v);
}

// A temporary directory that is the current directory while it lives.
struct temp_cwd {
  tv_testing::TempDir dir{"mmake"};
  std::string path = dir.str(), old = std::filesystem::current_path().string();
  temp_cwd() { EXPECT_EQ(chdir(path.c_str()), 0); }
  ~temp_cwd() { EXPECT_EQ(chdir(old.c_str()), 0); }
  void write(const std::string& name, const std::string& text = "") const {
    FILE* f = std::fopen((path + "/" + name).c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
};

// A temporary current folder that is also the user's home and the product
// home while it lives, the builtin makefiles read from the source tree.
struct temp_home_cwd : temp_cwd {
  tv_testing::ScopedEnv home{"HOME", path}, product_home{"TOLVANE_HOME", path},
      builtins{"TVANE_MK_BUILTINS", TOLVANE_SOURCE "/bin/mmake/etc"};
};

// What one read answers with the scanners' memory of failed lookahead
// turned off and then on (the two must agree); it is left on.
template <class Read>
std::array<std::string, 2> read_without_and_with_memo(Read read) {
  std::array<std::string, 2> seen;
  mf_scan_memo_off = true;
  seen[0] = read();
  mf_scan_memo_off = false;
  seen[1] = read();
  return seen;
}

#endif  // MMAKE_TEST_UTIL_H
