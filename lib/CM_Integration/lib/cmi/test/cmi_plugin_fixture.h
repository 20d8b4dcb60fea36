// Test support for provider plug-ins: a product home whose lib/ holds the
// test plug-ins, the record file the plug-in writes, and the capture of
// printed messages. Runs that load plug-ins go through in_child, since the
// API cache and the log path are kept once per process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cmi_test_util.h"

namespace cmitest {

class PluginHome : public TempHome {
 public:
  PluginHome() {
    fs::create_directories(path() / "lib");
    for (const char* lib : {"libcmtestv1_0.so", "libcmnogetv1_0.so"}) install(lib, lib);
    record_ = (path() / "record").string();
    setenv("CMTEST_RECORD", record_.c_str(), 1);
    for (const char* v : {"CMTEST_RESULT", "CMTEST_OUTPUT", "CMTEST_MISSING", "CMTEST_NO_INSTANCE"})
      unsetenv(v);
  }
  ~PluginHome() { unsetenv("CMTEST_RECORD"); }
  // Copies the test plug-in under another file name in lib/.
  void install_as(const std::string& name) const { install("libcmtestv1_0.so", name); }
  // Copies a test plug-in from the build's test-lib/ into lib/, mode 0755
  // whatever the umask, so the loader trusts it.
  void install(const std::string& from, const std::string& name) const {
    fs::copy_file(fs::path(tv_testing::test_lib_dir()) / from, path() / "lib" / name);
    fs::permissions(path() / "lib" / name, fs::perms(0755));
  }
  std::string record() const { return read(record_); }
  int log_errors() const {
    std::string log = log_text();
    int n = 0;
    for (size_t at = log.find("::ERROR::"); at != std::string::npos;
         at = log.find("::ERROR::", at + 1))
      ++n;
    return n;
  }

 private:
  std::string record_;
};

// Every printed message while it lives, one entry per print, as
// "<kind>:<text>" (an error carries "<app>: Error: " only when an app name is set).
class MessageCapture {
 public:
  MessageCapture() { imsg_set_sink(&MessageCapture::sink, this); }
  ~MessageCapture() { imsg_set_sink(nullptr, nullptr); }
  std::string all() const {
    std::string s;
    for (const auto& l : lines_) s += l;
    return s;
  }
  // Only the text of kind 0 (output).
  std::string output() const {
    std::string s;
    for (const auto& l : lines_)
      if (l.rfind("0:", 0) == 0) s += l.substr(2);
    return s;
  }
  void clear() { lines_.clear(); }

 private:
  static void sink(int kind, const char* text, void* ctx) {
    if (kind == IMSG_TRACE) return;
    static_cast<MessageCapture*>(ctx)->lines_.push_back(std::to_string(kind) + ":" + text);
  }
  std::vector<std::string> lines_;
};

}  // namespace cmitest
