// Role-map files as mkrolemap -set reads them: a refused file makes
// nothing, and an accepted one is written out and read back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tbs/acl_parse.h"
#include "tbs/acl_print.h"

namespace {

int read(const std::string& text, tbs_rolemap_acl_t** acl) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size() ? text.size() : 1, "r");
  if (!f) abort();
  if (text.empty()) fgetc(f);
  int st = tbs_rolemap_acl_utl_parse_stream(f, "fuzz", acl);
  fclose(f);
  return st;
}

std::string write_out(const tbs_rolemap_acl_t* acl) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  if (tbs_rolemap_acl_utl_output(f, acl) != 0) abort();
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  tbs_rolemap_acl_t* acl = nullptr;
  if (read(text, &acl) != 0) {
    if (acl) abort();
    return 0;
  }
  std::string out = write_out(acl);
  tbs_rolemap_acl_t* again = nullptr;
  if (read(out, &again) != 0 || write_out(again) != out) abort();
  tbs_rolemap_acl_free(acl);
  tbs_rolemap_acl_free(again);
  return 0;
}
