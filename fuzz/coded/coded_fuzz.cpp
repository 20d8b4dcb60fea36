// Harness for the coded directory listing reader: the input is a whole
// listing. Every entry is read, then the listing is compared with itself
// and with an empty listing through a comparison session and its
// difference stream; bad listings are refused with a message.
#include <cstddef>
#include <cstdint>
#include <string>

#include <ddiff/ddiff.h>
#include <ks/imsg.h>

#include "fuzz_dir.h"

namespace {

void stream(char* a, char* b) {
  char* paths[] = {a, b};
  ddiff_session_t* s = nullptr;
  if (ddiff_create_session(2, paths, nullptr, &s) != 0) return;
  int identical = 0;
  if (ddiff_compare(s, &identical) == 0 && ddiff_init_diff_stream(s) == 0) {
    for (int i = 0; i < 100000; i++) {
      int end = 0;
      ddiff_diff_t d{};
      if (ddiff_get_next_diff(s, &end, &d) != 0 || end) break;
    }
  }
  ddiff_destroy_session(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = false;
  if (!quiet) imsg_set_sink([](int, const char*, void*) {}, nullptr);
  quiet = true;
  fuzzdir::private_dir dir;
  std::string listing = dir.file("listing"), empty = dir.file("empty");
  fuzzdir::put_file(listing, data, size);
  static const char kEmpty[] = "DDIFF_Format: 1\n5:empty \n";
  fuzzdir::put_file(empty, reinterpret_cast<const uint8_t*>(kEmpty), sizeof kEmpty - 1);
  stg_area_t area = stg_create_area(1024);
  char* name = nullptr;
  ddiff_coded_file_t* f = nullptr;
  if (ddiff_open_coded_file(listing.c_str(), area, 0, &name, &f) == 0) {
    int status = 0;
    while (ddiff_read_coded_file(f, area, &status) && status == 0) {
    }
    ddiff_close_coded_file(f);
  }
  stg_free_area(area);
  stream(listing.data(), listing.data());
  stream(empty.data(), listing.data());
  stream(listing.data(), empty.data());
  return 0;
}
