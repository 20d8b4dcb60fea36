// Harness for the reader of the request-for-mastership ACL file that
// "reqmaster -acl -set" takes: any bytes are read whole or refused with a
// line number; an ACL that was read prints to text that reads back to the
// same ACL.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tbs/acl_print.h"

namespace {

const char* const kNames[19] = {"Request", nullptr, nullptr, nullptr, nullptr,    nullptr, nullptr,
                                nullptr,   nullptr, nullptr, nullptr, nullptr,    nullptr, nullptr,
                                nullptr,   nullptr, nullptr, nullptr, "ChangeACL"};
const uint32_t kFull = 0x40001;

std::string text_of(const tbs_sid_acl_t* acl) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  if (!f) abort();
  if (tbs_sid_acl_utl_output(f, acl, kNames, 19, &kFull) != 0) abort();
  fclose(f);
  std::string t(buf, len);
  free(buf);
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tbs_sid_acl_t* acl = nullptr;
  int line = -1;
  char why[64];
  int st = tbs_sid_acl_utl_parse_text(reinterpret_cast<const char*>(data), size, kNames, 19, &kFull,
                                      &acl, &line, why, sizeof why);
  if (st != 0) {
    if (acl || line < 1 || !memchr(why, 0, sizeof why)) abort();
    return 0;
  }
  if (!acl) abort();
  std::string once = text_of(acl);
  tbs_sid_acl_t* again = nullptr;
  if (tbs_sid_acl_utl_parse_text(once.data(), once.size(), kNames, 19, &kFull, &again, &line, why,
                                 sizeof why) != 0)
    abort();
  if (text_of(again) != once) abort();
  tbs_sid_acl_free(acl);
  tbs_sid_acl_free(again);
  return 0;
}
