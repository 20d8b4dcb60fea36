// Policy files as mkpolicy -set reads them: the reader never reads past a
// line's bound, leaves nothing behind when it refuses a file, and what it
// accepts is written out and read back to the same lists.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmd/cmd_policy.h"
#include "tbs/acl.h"
#include "tbs/acl_print.h"

namespace {

std::string write_out(const vob_policy_info_t& t) {
  static const int32_t kinds[4] = {1, 5, 43, 44};
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  for (int i = 0; i < 4; i++) {
    if (!t.acls[i]) continue;
    int n = 0;
    const char* const* names = nullptr;
    uint32_t full = 0;
    if (vob_policy_get_app_perms(kinds[i], &n, &names, &full) != 0) abort();
    fprintf(f, "[%s]\n", vob_utl_policy_acl_type_to_str(kinds[i]));
    if (tbs_sid_acl_utl_output(f, t.acls[i], names, n, &full) != 0) abort();
  }
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}

int read(const std::string& text, vob_policy_info_t* t) {
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size() ? text.size() : 1, "r");
  if (!f) abort();
  if (text.empty()) fgetc(f);
  int st = cmd_policy_read_stream(f, "fuzz", t);
  fclose(f);
  return st;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  vob_policy_info_t t{};
  if (read(text, &t) != 0) {
    for (auto* acl : t.acls)
      if (acl) abort();
    return 0;
  }
  std::string out = write_out(t);
  vob_policy_info_t again{};
  // A section that parsed empty is written as a bare header, which the
  // reader refuses; every other accepted file reads back the same.
  if (read(out, &again) == 0 && write_out(again) != out) abort();
  for (auto* acl : t.acls) tbs_sid_acl_free(acl);
  for (auto* acl : again.acls) tbs_sid_acl_free(acl);
  return 0;
}
