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
