// Universal selectors as records hold them ("[<kind>:]oid:<OID>@vobuuid:
// <UUID>"): a parse never reads or writes past its buffers; an identity
// that parses prints back to a selector that parses to the same identity,
// and that printed form holds none of the characters records separate
// their entries with (blank, comma, "<", "&", "|", line feed).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tbs/oid.h"
#include "vob/vob.h"

namespace {

// The OID and family UUID a universal selector names; false for anything
// else.
bool identity(const char* text, tbs_oid_t* oid, tbs_uuid_t* family) {
  char name[256], vob[256];
  vob_objsel_kind_t kind = 0;
  if (vob_utl_parse_objsel(text, 0, &kind, name, sizeof name, vob, sizeof vob) != 0) return false;
  const char* id = name;
  if (kind != VOB_OBJSEL_OID) {
    if (std::strncmp(name, "oid:", 4) != 0) return false;
    id = name + 4;
  }
  if (std::strncmp(vob, "vobuuid:", 8) != 0) return false;
  return tbs_str_to_oid(id, oid) == 0 && tbs_str_to_uuid(vob + 8, family) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // a selector ends at its first NUL
  tbs_oid_t oid;
  tbs_uuid_t family;
  if (!identity(text.c_str(), &oid, &family)) return 0;
  char o[TBS_OID_STR_SIZE], f[TBS_UUID_STR_SIZE];
  if (tbs_oid_to_str(&oid, o, sizeof o) != 0 || tbs_uuid_to_str(&family, f, sizeof f) != 0) abort();
  const std::string printed = std::string("oid:") + o + "@vobuuid:" + f;
  if (printed.find_first_of(" ,<&|\n") != std::string::npos) abort();
  tbs_oid_t oid2;
  tbs_uuid_t family2;
  if (!identity(printed.c_str(), &oid2, &family2)) abort();
  if (!tbs_oid_eq(&oid, &oid2) || !tbs_uuid_eq(&family, &family2)) abort();
  return 0;
}
