// Access-list entry lines: the parser never reads past the line's bound,
// a refused line leaves the list as it was, and an accepted entry is
// written and read back to the same packed bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tbs/acl_parse.h"
#include "tbs/acl_print.h"

namespace {

const char* const kNames[] = {"Read", "Modify", "Checkout", "Checkin", "Delete", "ChangePerms"};
constexpr uint32_t kFull = 0x3f;

std::string bytes(const tbs_sid_acl_t* acl) {
  size_t len = 0;
  const void* p = tbs_sid_acl_bytes(acl, &len);
  return std::string(static_cast<const char*>(p), len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.c_str();
  tbs_sid_acl_t* acl = nullptr;
  if (tbs_sid_acl_create(&acl) != 0) abort();
  std::string before = bytes(acl);
  if (tbs_sid_acl_utl_parse_str(line.c_str(), 1, kNames, 6, kFull, &acl) != 0) {
    if (bytes(acl) != before) abort();
    tbs_sid_acl_free(acl);
    return 0;
  }
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  if (tbs_sid_acl_utl_output(f, acl, kNames, 6, &kFull) != 0) abort();
  fclose(f);
  std::string text(buf, len);
  free(buf);
  tbs_sid_acl_t* again = nullptr;
  if (tbs_sid_acl_create(&again) != 0) abort();
  if (!text.empty()) {
    text.pop_back();  // the one line's end
    if (tbs_sid_acl_utl_parse_str(text.c_str(), 1, kNames, 6, kFull, &again) != 0) abort();
  }
  if (bytes(again) != bytes(acl)) abort();
  tbs_sid_acl_free(acl);
  tbs_sid_acl_free(again);
  return 0;
}
