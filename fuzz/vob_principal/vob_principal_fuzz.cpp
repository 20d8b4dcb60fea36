// Principals as a listing's option gives them ("user:LOGIN", "group:NAME",
// "role:NAME", "everyone"): 0, 1002 or 1072, and an accepted one has a kind
// of its own and a name that fits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tbs/acl.h"
#include "vob/vob_ver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  uint32_t kind = 0;
  uint8_t sid[34];
  char name[TBS_ACL_NAME_MAX + 1];
  int st = vob_utl_parse_principal(text.c_str(), &kind, sid, sizeof name, name);
  if (st != 0 && st != VOB_ST_INVALID && st != VOB_ST_NOT_FOUND) abort();
  if (st == 0) {
    if (kind != TBS_PRINCIPAL_USER && kind != TBS_PRINCIPAL_GROUP && kind != TBS_PRINCIPAL_ROLE &&
        kind != TBS_PRINCIPAL_EVERYONE)
      abort();
    if (kind == TBS_PRINCIPAL_ROLE &&
        (std::strlen(name) == 0 || text != "role:" + std::string(name)))
      abort();
  }
  return 0;
}
