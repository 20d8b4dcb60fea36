// Harness for the current-task file: any content is read (views that do not
// parse are skipped), the lines of the plain form read and written directly
// give the bytes the JSON objects give, and a rewrite of what was read reads
// back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "cmi/cmi_view_info.h"
#include "ks/imsg.h"
#include <cstdio>
#include <vector>

#include "fuzz_dir.h"

namespace {
void drop(int, const char*, void*) {}

std::string read_all(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string home = [] {
    imsg_set_sink(drop, nullptr);
    static fuzzdir::private_dir made("cmi_task_lines.");
    std::string h = made.dir();
    setenv("HOME", h.c_str(), 1);
    unsetenv("CMI_UTV_SERVER_ENV");
    return h;
  }();
  const std::string file = home + "/.tvane_current_tasks";
  (void)unlink(file.c_str());
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // Read and written with the plain lines taken directly, then through the
  // JSON objects alone: the same bytes.
  std::string direct;
  for (int plain : {1, 0}) {
    if (!plain) {
      FILE* again = std::fopen(file.c_str(), "wb");
      if (!again) return 0;
      std::fwrite(data, 1, size, again);
      std::fclose(again);
    }
    cmi__set_plain_task_lines(plain);
    CMI_ViewInfo view("v");
    (void)view.get_current_tasks();
    std::string bytes = view.write_current_tasks() == 0 ? read_all(file) : "(failed)";
    if (plain)
      direct = bytes;
    else if (bytes != direct)
      std::abort();
  }
  cmi__set_plain_task_lines(1);
  f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  CMI_ViewInfo v("v");
  // An empty task is not kept by the writer: compare without them.
  auto tasks = [](CMI_ViewInfo& info) {
    std::vector<std::string> out;
    for (auto& t : info.get_current_tasks())
      if (!t.empty()) out.push_back(t);
    return out;
  };
  std::vector<std::string> first = tasks(v);
  // The table read is written back whole; reading it again gives the same.
  if (v.write_current_tasks() == 0) {
    CMI_ViewInfo again("v");
    if (tasks(again) != first) std::abort();
  }
  (void)unlink(file.c_str());
  return 0;
}
