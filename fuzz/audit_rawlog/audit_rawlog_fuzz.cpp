// Harness for the converter of libtvaudit.so's raw log: any bytes are
// converted or refused with 1001, taking only whole records; what it
// writes is an audit file whose every record decodes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "view/audit_file.h"
#include "view/view_audit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tbs_uuid_t view{};
  view.bytes[0] = 1;
  view::LoadState loads;
  view::LoadEntry e;
  e.name = "repo";
  e.kind = 2;
  loads.entries.push_back(e);
  e.name = "repo/loaded.c";
  e.kind = 1;
  loads.entries.push_back(e);
  // A root no file system holds: the converter's own look-ups find nothing.
  view::audit::Converter conv("/nonexistent-tolvane-area", view, loads);
  view::ObjTable table;
  std::string out, err;
  size_t used = 0;
  int st = conv.convert(data, size, &table, &out, &used, &err);
  if ((st != 0 && st != 1001) || used > size) std::abort();
  size_t at = 0;
  while (at < out.size()) {
    if (out.size() - at < 8) std::abort();
    size_t len = static_cast<uint8_t>(out[at + 4]) | static_cast<uint8_t>(out[at + 5]) << 8;
    view::audit::Rec r;
    if (len < 8 || len > out.size() - at ||
        view::audit::decode(out.data() + at, len, &r, &err) != 0) {
      std::fprintf(stderr, "the converter wrote a record that does not decode\n");
      std::abort();
    }
    at += len;
  }
  return 0;
}
