// sum_nimbo_links.cpp - how the tracking-product access layer finds the
// user database of a project, a stream or a view: the project's bound
// record names it; a view reaches it through its stream.
#include "ks/imsg.h"
#include "sum/sum_msg.h"
#include "sum/sum_ov_entity.h"
#include "sum/sum_stream.h"
#include "sum_int_error.h"

namespace {

// "Use "tolvtool chproject -pxmenable" or Project Properties to correct this."
constexpr int kMsgEnableProject = 38;

}  // namespace

int SUM_Project::get_ov_user_database(SUM_String& out, int required) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_OVEntityID bound;
  int st = bound_ov_entity_id(bound, 0);
  if (st) return st;
  bound.user_database_name(out);
  if (out.IsEmpty() && required) {
    imsg_print(IMSG_ERROR, nullptr, -1,
               "Project \"%s\" is not bound to an Ostrova user database.\n", any_name());
    imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), kMsgEnableProject);
    return SUM_FAILED;
  }
  return SUM_OK;
}
