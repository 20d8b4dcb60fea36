// Harness for the project template's custom information file: any file is
// taken whole as text (within the bound, without NUL bytes), refused, or
// found empty; what is taken is the file's bytes exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_dir.h"
#include "sum/sum_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzdir::private_dir dir;
  const std::string path = dir.file("custom_info");
  fuzzdir::put_file(path, data, size);
  SUM_String text;
  int st = sum_templ_read_custom_info(path.c_str(), text);
  const bool has_nul = size && std::memchr(data, 0, size);
  if (size == 0) {
    if (st != SUM_CUSTOM_INFO_UNREADABLE) std::abort();
  } else if (size > SUM_TEMPL_CUSTOM_INFO_MAX || has_nul) {
    if (st != SUM_CUSTOM_INFO_REFUSED) std::abort();
  } else {
    if (st != SUM_CUSTOM_INFO_OK) std::abort();
    if (static_cast<size_t>(text.GetLength()) != size ||
        std::memcmp(static_cast<const char*>(text), data, size) != 0)
      std::abort();
  }
  if (st != SUM_CUSTOM_INFO_OK && !text.IsEmpty()) std::abort();
  // The same rules on the bytes themselves.
  if (sum_templ_check_custom_info(reinterpret_cast<const char*>(data), size) != st) std::abort();
  return 0;
}
