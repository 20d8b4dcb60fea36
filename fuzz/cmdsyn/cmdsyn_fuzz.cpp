// Command lines through the real command-name table and parsers.  The
// quit row is replaced (it ends the process), and every message is dropped.
#include "cmd/cmdsyn.h"

#include "ks/imsg.h"
#include "ks/stg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void drop(int, const char*, void*) {}

int no_quit(clp_hdl_t*, stg_area_t, unsigned) {
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cmdsyn_proc_entry_t procs[CMDSYN_PROC_COUNT];
  static bool ready = false;
  if (!ready) {
    std::memcpy(procs, cmdsyn_proc_table, sizeof procs);
    procs[3].parser = no_quit;
    imsg_set_sink(drop, nullptr);
    ready = true;
  }
  if (size == 0) return 0;
  // The second bit of the first byte chooses the edition.
  setenv("TOLVANE_EDITION", (data[0] & 2) ? "eltv" : "full", 1);
  // The first bit chooses the form: a line, or a vector split at NULs.
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  stg_area_t area = stg_create_area(0);
  if (data[0] & 1) {
    std::vector<std::string> items{"tolvtool"};
    size_t start = 0;
    for (;;) {
      size_t nul = text.find('\0', start);
      items.push_back(text.substr(start, nul == std::string::npos ? nul : nul - start));
      if (nul == std::string::npos) break;
      start = nul + 1;
    }
    std::vector<char*> argv;
    for (auto& s : items) argv.push_back(s.data());
    cmdsyn_execv_dispatch(static_cast<int>(argv.size()), argv.data(), area, cmdsyn_get_cmdflags(),
                          procs);
  } else {
    text = text.substr(0, text.find('\0'));
    cmdsyn_exec_dispatch(text.data(), area, cmdsyn_get_cmdflags(), procs);
  }
  stg_free_area(area);
  return 0;
}
