// vob_ver_names.cpp - the names of many versions at once, for a listing:
// what vob_obj_oid_to_dbid and vob_ver_get_idstr answer one at a time, from
// one engine call a batch.  An OID the batch does not name (not a version,
// a name too long, a failed call) is asked the single calls, so every
// answer is theirs.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "vob/vob_ver.h"
#include "vob_int.h"

namespace {

void one(vob_vob_h_t_struct* h, const tbs_oid_t& oid, uint32_t* ver, int* status, size_t size,
         char* name) {
  *ver = 0;
  name[0] = '\0';
  *status = vob_obj_oid_to_dbid(h, &oid, ver);
  if (*status != 0) {
    *ver = 0;
    return;
  }
  *status = vob_ver_get_idstr(h, *ver, size, name);
}

}  // namespace

extern "C" int vob_ver_get_idstrs_by_oid(vob_vob_h_t_struct* h, int count, const tbs_oid_t* oids,
                                         uint32_t* vers, int* statuses, size_t size, char* names) {
  if (!h || count < 0 || size == 0 || size > INT32_MAX ||
      (count > 0 && (!oids || !vers || !statuses || !names)))
    return VOB_BAD_ARG();
  std::vector<db_ver_name_t> got(static_cast<size_t>(std::min(count, DB_VER_NAMES_MAX)));
  for (int at = 0; at < count;) {
    const int want = std::min(count - at, DB_VER_NAMES_MAX);
    char* slots = names + static_cast<size_t>(at) * size;
    int32_t n = 0;
    int st = vob__call(h, 1, [&](db_handle_t* d) {
      return vob__st(db_ver_get_names_by_oid(d, oids + at, want, static_cast<int32_t>(size),
                                             got.data(), slots, &n));
    });
    if (st != 0 || n < 0 || n > want) n = 0;
    for (int i = 0; i < want; i++) {
      const int k = at + i;
      char* slot = slots + static_cast<size_t>(i) * size;
      if (i < n && got[static_cast<size_t>(i)].status == DB_ST_OK) {
        vers[k] = got[static_cast<size_t>(i)].ver;
        statuses[k] = 0;
      } else if (i < n && got[static_cast<size_t>(i)].status == DB_ST_NOTHING) {
        vers[k] = 0;
        statuses[k] = VOB_ST_NOT_FOUND;
        slot[0] = '\0';
      } else {
        one(h, oids[k], &vers[k], &statuses[k], size, slot);
      }
    }
    at += want;
  }
  return 0;
}
