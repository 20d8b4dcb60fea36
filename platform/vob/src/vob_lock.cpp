// vob_lock.cpp - locks as the lock command places them: a lock already on
// the object is refused unless it is to be replaced, and then the old lock
// goes and the new one comes in the same change.
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "db/db_api_meta.h"
#include "vob/vob_ver.h"
#include "vob_int.h"

// A governed repository asks its "Lock" right, any other object "Modify".
int vob__check_lock_right(db_handle_t* d, uint32_t obj, int32_t op, const char* what) {
  int32_t m = 0;
  int s = vob__st(db_obj_get_mtype(d, obj, &m));
  return s ? s : vob__check_right(d, obj, op, m == VOB_MTYPE_VOB ? "Lock" : "Modify", what);
}

extern "C" {

int vob_obj_lock_ext(vob_vob_h_t_struct* h, uint32_t obj, int obsolete, int replace, int nusers,
                     const char* const* users, const char* view_tag, vob_event_info_t* event) {
  (void)view_tag;  // the object is named by its dbid; the view adds nothing here
  if (!h || !obj || nusers < 0 || (nusers > 0 && !users)) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = vob__check_lock_right(d, obj, 8, "lock");
    if (s != 0) return s;
    db_lock_info_t old{0, nullptr};
    uint32_t word = 0;
    int32_t r = db_obj_get_lock_info(d, obj, &old, &word);
    if (r == 0) {
      db_free_lock_info(d, &old);
      if (!replace) {
        vob__say("Object is already locked.\n");
        return static_cast<int>(VOB_ST_EXISTS);
      }
      s = vob__st(db_obj_delete_lock(d, obj));
      if (s != 0) return s;
    } else if (r != DB_ST_NOTHING) {
      return vob__st(r);
    }
    db_lock_info_t li{nusers, const_cast<char**>(users)};
    s = vob__st(db_obj_set_lock(d, obj, &li, obsolete ? VOB_LOCK_OBSOLETE : 0));
    if (s == 0) s = vob__write_event(d, obj, VOB_EVKIND_LOCK, VOB_OP_NONE, event);
    VOB_FAULT_POINT("vob.lock.set");
    return s;
  });
}

int vob_replica_set_awaiting_recovery(vob_vob_h_t_struct* h, int awaiting) {
  if (!vob__valid(h)) return VOB_BAD_ARG();
  std::string marker = h->storage + "/" VOB_RECOVERY_MARKER;
  if (!awaiting) return unlink(marker.c_str()) == 0 || errno == ENOENT ? 0 : VOB_ST_FAIL;
  FILE* f = fopen(marker.c_str(), "we");
  if (!f) return VOB_ST_FAIL;
  return fclose(f) == 0 ? 0 : VOB_ST_FAIL;
}

}  // extern "C"
