// Test support of the framework's tests: a private product home and user
// home per test, file reads, and the trace switched off between tests.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cmoslc/cm_trace.h"
#include "testing/support.h"

namespace cmtest {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

inline unsigned mode_of(const fs::path& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A product home (TOLVANE_HOME) and a user home (HOME) of the test's own;
// the trace is off when it starts and when it ends.
class Homes {
 public:
  Homes() : user_("cmhome") {
    const char* old = std::getenv("HOME");
    had_home_ = old != nullptr;
    if (old) old_home_ = old;
    setenv("HOME", user_.str().c_str(), 1);
    trace_off();
  }
  ~Homes() {
    trace_off();
    if (had_home_)
      setenv("HOME", old_home_.c_str(), 1);
    else
      unsetenv("HOME");
  }
  static void trace_off() {
    CM_Trace::set_trace("", 0);
    CM_Trace::close_trace_file();
  }
  fs::path home() const { return user_.path(); }
  fs::path cmi() const { return user_.path() / ".Quintor/.Registry/Tolvane/CMI"; }
  const tv_testing::TempHome& product() const { return product_; }

 private:
  tv_testing::TempHome product_;
  tv_testing::TempDir user_;
  bool had_home_ = false;
  std::string old_home_;
};

}  // namespace cmtest
