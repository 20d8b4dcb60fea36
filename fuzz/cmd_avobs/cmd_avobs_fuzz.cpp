// TOLVANE_AVOBS values as users set them: the splitter never reads past the
// value, and joining its tokens with ";" and splitting again gives them back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmd/cmd_utl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string value(reinterpret_cast<const char*>(data), size);
  value = value.c_str();
  stg_area_t area = stg_create_area(0);
  char** names = nullptr;
  int count = 0;
  if (cmd_utl_split_avobs(area, value.c_str(), nullptr, &names, &count) != 0) abort();
  std::string joined;
  for (int i = 0; i < count; i++) {
    if (!names[i][0] || strpbrk(names[i], " ;,\t")) abort();
    joined += std::string(i ? ";" : "") + names[i];
  }
  char** again = nullptr;
  int n2 = 0;
  if (cmd_utl_split_avobs(area, joined.c_str(), nullptr, &again, &n2) != 0 || n2 != count) abort();
  for (int i = 0; i < count; i++)
    if (strcmp(names[i], again[i]) != 0) abort();
  stg_free_area(area);
  return 0;
}
