// Test support: a private product home per test, runs in a child process
// (the configuration and the log path are kept once per process), and the
// capture of trace lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ks/imsg.h"
#include "os/file.h"
#include "testing/support.h"

namespace cmitest {

namespace fs = std::filesystem;

// A private product home (tv_testing::TempHome) with etc/cmi, removed
// afterwards.
class TempHome : public tv_testing::TempHome {
 public:
  TempHome() { fs::create_directories(path() / "etc/cmi"); }
  void write_conf(const std::string& text) const {
    std::ofstream(path() / "etc/cmi/cmi.conf", std::ios::binary) << text;
  }
  std::string log_text() const { return read(path() / "log/cmi_log"); }
  std::string int_error_text() const { return read(path() / "log/internal_error_log"); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

// Runs fn in a child process and answers what it returned.
inline std::string in_child(const std::function<std::string()>& fn) {
  int p[2];
  if (pipe(p) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    std::string out = fn();
    (void)os_write_full(p[1], out.data(), out.size());
    _exit(0);
  }
  close(p[1]);
  std::string out;
  (void)os_read_all(p[0], out);
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed";
  return out;
}

// Collects the trace lines (kind 8) printed while it lives, at the given
// verbosity for the subsystem "CMI".
class TraceCapture {
 public:
  explicit TraceCapture(int level) {
    imsg_set_desired_verbosity(level);
    imsg_set_trace("CMI", level);
    imsg_set_sink(&TraceCapture::sink, this);
  }
  ~TraceCapture() {
    imsg_set_sink(nullptr, nullptr);
    imsg_set_trace("CMI", 0);
    imsg_set_desired_verbosity(1);
  }
  const std::vector<std::string>& lines() const { return lines_; }
  std::string all() const {
    std::string s;
    for (const auto& l : lines_) s += l;
    return s;
  }
  void clear() { lines_.clear(); }

 private:
  static void sink(int kind, const char* text, void* ctx) {
    if (kind == IMSG_TRACE) static_cast<TraceCapture*>(ctx)->lines_.push_back(text);
  }
  std::vector<std::string> lines_;
};

}  // namespace cmitest
