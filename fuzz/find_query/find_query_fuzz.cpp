// Query texts as find and findmerge take them: the query language refuses
// what it does not parse with a reason and never reads past its text, and
// the branch-type recogniser answers a bounded, trimmed name or nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmd/cmd_find.h"
#include "vob/vob_ver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  char reason[128];
  reason[0] = '\0';
  int st = vob_utl_parse_query(text.c_str(), sizeof reason, reason);
  if (st != 0 && st != VOB_ST_INVALID) abort();
  if (st == VOB_ST_INVALID && reason[0] == '\0') abort();
  if (std::memchr(reason, '\0', sizeof reason) == nullptr) abort();

  char big[256], small[8];
  std::memset(big, 'x', sizeof big);
  std::memset(small, 'x', sizeof small);
  int b = cmd_findutl_depends_on_brtype(text.c_str(), sizeof big, big);
  int s = cmd_findutl_depends_on_brtype(text.c_str(), sizeof small, small);
  if ((b != 0 && b != 1) || (s != 0 && s != 1)) abort();
  if (b) {
    if (std::memchr(big, '\0', sizeof big) == nullptr) abort();
    size_t n = std::strlen(big);
    if (n == 0 || std::strchr(big, ')') || big[0] == ' ' || big[n - 1] == ' ') abort();
    if (text.find_first_of("|!") != std::string::npos) abort();
  }
  // A name that fits the small buffer is the same name; one that does not
  // is no answer.
  if (s && (!b || std::strcmp(big, small) != 0)) abort();
  return 0;
}
