// db6_fl.cpp - feature levels of the repository family and of replicas,
// kept as values of the "FeatureLevel" attribute type, and the release
// information a client asks for at start.  The feature-level calls are
// made of other entry points, each in its own frame.
#include "db/db_attr.h"
#include "db_frame.h"

namespace {

constexpr uint32_t WELL_KNOWN_FLAG = 0x2;  // object flag bit 1

// The feature-level attribute type: well-known object 70, else by name.
int32_t find_fl_type(db_handle_t* h, db_dbid_t* atype, bool* well_known) {
  int32_t st = db_get_wk_obj(h, DB_WK_FEATURE_LEVEL, atype);
  *well_known = st == 0;
  if (st != DB_ST_NOTHING) return st;
  return db_obj_resolve_name(h, VOB_MTYPE_ATTR_TYPE, "FeatureLevel", atype);
}

}  // namespace

extern "C" int32_t db_ob_raise_feature_level(db_handle_t* h, int32_t level) {
  db_dbid_t atype = 0, vob = 0;
  bool well_known = false;
  int32_t st = find_fl_type(h, &atype, &well_known);
  if (st == 0) st = db_get_wk_obj(h, DB_WK_VOB, &vob);
  db_attr_value_t v{};
  v.av_int = level;
  if (st == 0) st = db_obj_set_attr(h, vob, atype, &v);
  if (st != 0 || well_known || level < 2) return st;
  uint32_t info = 0;
  int32_t mtype = 0;
  db_dbid_t type = 0;
  if ((st = db_set_wk_obj(h, DB_WK_FEATURE_LEVEL, atype)) != 0) return st;
  if ((st = db_obj_get_info(h, atype, &info, &mtype, &type, nullptr)) != 0) return st;
  return db_obj_set_info(h, atype, info | WELL_KNOWN_FLAG);
}

extern "C" int32_t db_replica_get_feature_level(db_handle_t* h, db_dbid_t replica, int32_t* level) {
  int32_t st = 0;
  if (!replica && (st = db_get_wk_obj(h, DB_WK_THIS_REPLICA, &replica)) != 0) return st;
  db_dbid_t atype = 0;
  bool well_known = false;
  st = find_fl_type(h, &atype, &well_known);
  if (st == DB_ST_NOTHING) {
    *level = 1;
    return 0;
  }
  if (st != 0) return st;
  db_attr_value_t v{};
  if ((st = db_obj_get_attr(h, replica, atype, &v)) != 0) return st;
  *level = v.av_int;
  return 0;
}

extern "C" int32_t db_replica_raise_feature_level(db_handle_t* h, db_dbid_t replica,
                                                  int32_t level) {
  db_dbid_t me = 0, atype = 0;
  int32_t st = db_get_wk_obj(h, DB_WK_THIS_REPLICA, &me);
  if (st != 0) return st;
  if (!replica) replica = me;
  bool well_known = false;
  if ((st = find_fl_type(h, &atype, &well_known)) != 0) return st;
  db_attr_value_t v{};
  v.av_int = level;
  return db_obj_set_attr(h, replica, atype, &v);
}

extern "C" int32_t db_get_release_info(db_handle_t* h, int32_t* client_fl, int32_t* flag,
                                       int32_t* schema) {
  static const db_call_spec s = {"db_get_release_info", DB_KIND_PLAIN};
  return db__call(s, h, {}, [&]() -> int32_t {
    *client_fl = h->client_fl;
    *flag = 1;
    *schema = h->client_fl > 6 ? DB_SCHEMA_CURRENT : 54;
    return 0;
  });
}
