// -fmt format strings through the format engine and the renderer behind
// it, without a repository: any text renders to text or fails with 1001,
// never writes past the buffer and never leaves it unterminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmd/cmd_utl.h"
#include "ks/strfmt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string in(reinterpret_cast<const char*>(data), size);
  // The first byte picks the room each directive gets and the object kind.
  int room = in.empty() ? 1 : 1 + static_cast<unsigned char>(in[0]) % 64;
  vob_mtype_t kind = in.empty() ? 8 : static_cast<unsigned char>(in[0]) % 46;
  std::string format = in.empty() ? std::string() : in.substr(1).c_str();
  cmd_event_rec_t ev{};
  ev.kind = 3;
  ev.time = 1700000000;
  ev.user = const_cast<char*>("u");
  ev.comment = const_cast<char*>("c\n");
  char* buf = strfmt_gbuf_alloc(static_cast<size_t>(room));
  if (!buf) return 0;
  int st = cmd_utl_format_event(nullptr, 1, kind, "/vobs/t/a/b.c", "/vobs/t/a/b.c@@/main/1",
                                nullptr, 3, 0, &ev, format.c_str(), room, &buf);
  if (st != 0 && st != 1001) abort();
  size_t cap = strfmt_gbuf_capacity(buf);
  if (strnlen(buf, cap) >= cap) abort();
  strfmt_gbuf_free(buf);
  return 0;
}
