// The integration tools' line reader over a byte stream handed out in
// pieces of a chosen size, every line it gives run through cmireg's real
// command table against a private HOME (quit replaced: it ends the
// process). Messages are dropped.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "cmireg.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "tool/tool_reader.h"

namespace {

void drop(int, const char*, void*) {}

int no_quit(clp_hdl_t*, stg_area_t, unsigned) {
  return 0;
}

std::string& home() {
  static std::string h;
  return h;
}

void remove_home() {
  std::error_code ec;
  std::filesystem::remove_all(home(), ec);
}

struct Pieces {
  const uint8_t* data;
  size_t size;
  size_t at;
  size_t piece;  // bytes per read
};

long pieces(void* ctx, char* buf, size_t size, int) {
  auto* p = static_cast<Pieces*>(ctx);
  if (p->at >= p->size) return 0;
  size_t n = std::min({size, p->piece, p->size - p->at});
  std::memcpy(buf, p->data + p->at, n);
  p->at += n;
  return static_cast<long>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cmdsyn_proc_entry_t procs[6];
  static bool ready = false;
  if (!ready) {
    std::memcpy(procs, cmi_register_cmdsyn_proc_table, sizeof procs);
    procs[5].parser = no_quit;
    imsg_set_sink(drop, nullptr);
    home() = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/tool_lines-XXXXXX";
    if (!mkdtemp(home().data())) return 0;
    setenv("HOME", home().c_str(), 1);
    atexit(remove_home);
    ready = true;
  }
  if (size == 0) return 0;
  // The first byte chooses the size of the reads (1 to 256 bytes).
  Pieces src{data + 1, size - 1, 0, static_cast<size_t>(data[0]) + 1};
  tool_reader reader(pieces, &src);
  std::string line;
  int err = 0;
  for (int lines = 0; lines < 64; ++lines) {
    if (reader.next(line, -1, &err) != TOOL_READ_LINE) break;
    stg_area_t area = stg_create_area(4096);
    cmdsyn_exec_dispatch(line.data(), area, cmi_register_cmdsyn_get_cmdflags(), procs);
    stg_free_area(area);
  }
  return 0;
}
