// Harness for the builder's text-record readers, which read what the
// executor and the audit tools send: strings ended by NUL bytes, counts as
// decimal text.  The first byte picks the reader (0 a string, 1 a string
// array, 2 an array of rows with the second byte's low bits as the row
// width) and the size hint; the rest is the stream.  Whatever the bytes,
// the readers end and every string they answer lies in the stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ks/imsg.h"
#include "ks/stg.h"
#include "mmake/bld.h"

namespace {

void quiet_sink(int, const char*, void*) {}

void check_in(const std::string& stream, const char* s) {
  if (!s) return;
  if (stream.find(s) == std::string::npos && *s) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int which = data[0] % 3;
  size_t hint = data[0] & 0x80 ? 4096 : 8;
  int width = data[1] & 3;
  std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);
  imsg_set_sink(quiet_sink, nullptr);
  FILE* f = fmemopen(stream.empty() ? nullptr : stream.data(), stream.size(), "r");
  if (!f) f = std::tmpfile();
  stg_area_t area = stg_create_area(0);
  if (which == 0) {
    char* s = bldr_utl_read_text(f, hint, MF_AREA_HEAP);
    check_in(stream, s);
    std::free(s);
  } else if (which == 1) {
    int n = 0;
    char** a = nullptr;
    // A count beyond what the stream holds ends at the stream's end.
    if (bldr_utl_read_str_array(f, area, hint, &n, &a) == 0)
      for (int i = 0; i < n; ++i) check_in(stream, a[i]);
  } else {
    int n = 0;
    char*** rows = nullptr;
    if (bldr_utl_read_str_arr_array(f, area, hint, width, &n, &rows) == 0)
      for (int r = 0; r < n; ++r)
        for (int k = 0; k < width; ++k) check_in(stream, rows[r][k]);
  }
  stg_delete_area(&area);
  std::fclose(f);
  return 0;
}
