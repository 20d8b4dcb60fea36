// File-typing rule files: any text gives either no candidate or a list of
// non-empty names taken from the text, for every kind of file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tbs/file_type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char kind : {'d', 't', 'b'}) {
    for (int max : {-2, 0, 1}) {
      char** types = nullptr;
      int count = -1;
      int rc = tbs_file_type_rules(text.data(), text.size(), "x.c", kind, max, &types, &count);
      if (rc == 0) {
        if (count <= 0 || (max >= 0 && count > max)) abort();
        for (int i = 0; i < count; ++i)
          if (!types[i] || !*types[i] || text.find(types[i]) == std::string::npos) abort();
      } else if (types || count != 0) {
        abort();
      }
      tbs_file_type_free(types, count);
    }
  }
  return 0;
}
