// Test-only damage to a repository (testing/wkf_break.h): the engine's own
// delete of one object record, without the repository library's clean-up
// of the hyperlinks around it.
#include "testing/wkf_break.h"

#include "../../vob/src/vob_int.h"
#include "db/db_api.h"

namespace tv_testing {

int delete_object_keep_hyperlinks(vob_vob_h_t_struct* vob, uint32_t dbid) {
  if (!vob || !dbid) return 1072;
  return vob__call(vob, 2, [&](db_handle_t* d) { return vob__st(db_obj_delete(d, dbid)); });
}

}  // namespace tv_testing

namespace tv_testing {

int make_ownerless_baseline(vob_vob_h_t_struct* vob, const char* name, uint32_t* dbid) {
  if (!vob || !dbid) return 1072;
  return vob__call(vob, 2, [&](db_handle_t* d) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t made = 0;
    int s = vob__st(db_obj_create(d, &oid, VOB_MTYPE_WKF_BASELINE, name, 0, 0, nullptr, &made));
    if (s == 0) *dbid = made;
    return s;
  });
}

}  // namespace tv_testing
