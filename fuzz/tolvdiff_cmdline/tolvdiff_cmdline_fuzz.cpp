// Harness for tolvdiff's command line.  A first byte 'F' makes the rest the
// text of an argument file (read through -argfile from a private file);
// otherwise the input is the argument vector, items separated by NUL bytes.
// Inputs naming another argument file are skipped: the harness reads no
// file it did not write.  A walk that goes on must leave one display name
// per file and a known layout and query mode.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <ks/imsg.h>

#include "diff_opts.h"

namespace {
void quiet(int, const char*, void*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find("argf") != std::string::npos) return 0;
  imsg_set_sink(quiet, nullptr);
  std::vector<std::string> args;
  std::string file;
  if (!text.empty() && text[0] == 'F') {
    char name[] = "/tmp/tolvdiff-fuzz-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return 0;
    const bool wrote =
        write(fd, text.data() + 1, text.size() - 1) == static_cast<ssize_t>(text.size() - 1);
    close(fd);
    file = name;
    if (wrote) args = {"-argfile", file};
  } else {
    args.emplace_back();
    for (char c : text) {
      if (c == '\0')
        args.emplace_back();
      else
        args.back() += c;
    }
  }
  DiffOptions o;
  int status = args.empty() ? -1 : diff_parse_options(&o, args);
  if (!file.empty()) unlink(file.c_str());
  if (status != -1 && status != 0 && status != 1) std::abort();
  if (status == -1) {
    if (o.pos_files.size() != o.pos_names.size()) std::abort();
    if (o.layout < DIFF_LAYOUT_DIFF || o.layout > DIFF_LAYOUT_SIDE) std::abort();
    if (o.text_mode < AFD_MQ_AUTO_ASK || o.text_mode > AFD_MQ_ASK_NONTRIVIAL) std::abort();
    if (o.columns < 5) std::abort();
  }
  imsg_set_sink(nullptr, nullptr);
  return 0;
}
