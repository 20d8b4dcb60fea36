// Harness for the build-script runner in no-execute mode.  The first byte
// sets the runner's switches (bit 0 silent, bit 1 ignore errors, bit 2 the
// GNU-like "+" prefix), the rest is a script text.  Every line is given the
// "show only" mark, so nothing is ever started: the runner splits the text,
// reads each line's prefixes and echoes it, and a text whose last line has
// no newline is refused with a message.  Each line is also analysed on its
// own; the command found must lie inside the line.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ks/imsg.h"
#include "mmake/bld.h"

namespace {

void quiet_sink(int, const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int sw = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (text.find('\0') != std::string::npos) return 0;
  imsg_set_sink(quiet_sink, nullptr);
  // Mark every line "show only".
  std::string marked;
  bool at_start = true;
  for (char c : text) {
    if (at_start) marked += '#';
    marked += c;
    at_start = c == '\n';
  }
  static int devnull = open("/dev/null", O_WRONLY);
  std::fflush(stdout);
  int saved = dup(1);
  dup2(devnull, 1);
  int status = -1;
  char shell[] = "/bin/sh";
  char* argv[2] = {shell, nullptr};
  int rc = bexec_exec_make_script(shell, nullptr, 1, argv, nullptr, marked.c_str(), sw & 1,
                                  (sw >> 1) & 1, 1, 0, (sw >> 2) & 1, nullptr, nullptr, &status);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  bool complete = marked.empty() || marked.back() == '\n';
  if (complete && (rc != 0 || status != 0)) std::abort();
  if (!complete && rc == 0) std::abort();
  size_t b = 0;
  while (b < text.size()) {
    size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(b, e - b);
    int ig = 0, si = 0, al = 0, ns = 0;
    const char* cmd = bldr_utl_line_to_exec(line.c_str(), (sw >> 2) & 1, &ig, &si, &al, &ns);
    if (!cmd || cmd < line.c_str() || cmd > line.c_str() + line.size()) std::abort();
    b = e + 1;
  }
  imsg_set_sink(nullptr, nullptr);
  return 0;
}
