// vob_flevel.cpp - raising the feature level of a repository family and of
// one of its replicas.
//
// Both levels are values of the "FeatureLevel" attribute: the family's on
// the repository object, a replica's on its replica object.  A level never
// goes down (clients of the newer level may already rely on it), and the
// family is never above the replica that raises it: raising the family
// raises this replica with it.
#include <climits>

#include "vob/vob_check.h"
#include "vob_int.h"

namespace {

// The level asked for; INT_MAX means the highest this release supports.
int wanted(int32_t level, int32_t* out) {
  if (level == INT32_MAX) level = VOB_FL_HIGHEST;
  if (level < 1 || level > VOB_FL_HIGHEST) {
    vob__say("Feature level %d is not supported by this release (1 to %d).\n", (int)level,
             VOB_FL_HIGHEST);
    return VOB_ST_INVALID;
  }
  *out = level;
  return 0;
}

}  // namespace

extern "C" {

int vob_ob_raise_feature_level(vob_vob_h_t_struct* h, int32_t level, int override_,
                               vob_event_info_t* event) {
  (void)override_;  // the one replica here is always the one raised with it
  if (!vob__valid(h)) return VOB_BAD_ARG();
  int32_t to = 0;
  int st = wanted(level, &to);
  if (st != 0) return st;
  return vob__call(h, 2, [&](db_handle_t* d) -> int {
    db_dbid_t vob = 0, me = 0;
    int32_t now = 0, mine = 0;
    int s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_VOB, &vob));
    if (s == 0) s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_THIS_REPLICA, &me));
    if (s == 0) s = vob__st(db_replica_get_feature_level(d, vob, &now));
    if (s == 0) s = vob__st(db_replica_get_feature_level(d, me, &mine));
    if (s != 0) return s;
    if (to < now) {
      vob__say("The VOB family feature level is %d; it cannot be lowered to %d.\n", (int)now,
               (int)to);
      return VOB_ST_INVALID;
    }
    if (to == now) return 0;
    if (mine < to && (s = vob__st(db_replica_raise_feature_level(d, me, to))) != 0) return s;
    if ((s = vob__st(db_ob_raise_feature_level(d, to))) != 0) return s;
    return vob__write_event(d, vob, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_replica_raise_feature_level(vob_vob_h_t_struct* h, uint32_t replica, int32_t level,
                                    int master, vob_event_info_t* event) {
  (void)master;  // each replica masters its own replica object here
  if (!vob__valid(h)) return VOB_BAD_ARG();
  int32_t to = 0;
  int st = wanted(level, &to);
  if (st != 0) return st;
  return vob__call(h, 2, [&](db_handle_t* d) -> int {
    db_dbid_t r = replica;
    int s = 0;
    if (!r && (s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_THIS_REPLICA, &r))) != 0) return s;
    int32_t m = 0;
    if ((s = vob__st(db_obj_get_mtype(d, r, &m))) != 0) return s;
    if (m != VOB_MTYPE_REPLICA) return VOB_ST_INVALID;
    int32_t now = 0;
    if ((s = vob__st(db_replica_get_feature_level(d, r, &now))) != 0) return s;
    if (to < now) {
      vob__say("The replica feature level is %d; it cannot be lowered to %d.\n", (int)now, (int)to);
      return VOB_ST_INVALID;
    }
    if (to == now) return 0;
    if ((s = vob__st(db_replica_raise_feature_level(d, r, to))) != 0) return s;
    return vob__write_event(d, r, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

}  // extern "C"
