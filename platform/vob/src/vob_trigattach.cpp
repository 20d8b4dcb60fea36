// vob_trigattach.cpp - the two trigger lists of an object: the attached
// list (the type fires on the object) and, for directory elements, the
// inheritance list (elements made below it take the type on).
#include "vob_data.h"

namespace {

constexpr int32_t kDbAttached = 1, kDbInherited = 0;

// The engine's list numbers: 1 attached (the list its candidate search
// reads), 0 inheritance.
int32_t db_list(int attached) {
  return attached ? kDbAttached : kDbInherited;
}

int change(vob_vob_h_t_struct* h, uint32_t obj, uint32_t trtype, int attached, bool add,
           vob_event_info_t* event) {
  if (!h || !obj || !trtype) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, trtype, &m));
    if (s == 0 && m != VOB_MTYPE_TRIGGER_TYPE) s = VOB_ST_INVALID;
    if (s == 0 && !attached) {
      int32_t om = 0;
      s = vob__st(db_obj_get_mtype(d, obj, &om));
      if (s == 0 && om != VOB_MTYPE_NSDIR_ELEM) s = VOB_ST_INVALID;
    }
    if (s == 0) s = vob__check_locks(d, {obj}, "object");
    if (s == 0)
      s = vob__check_right(d, obj, add ? 22 : 26, "Modify",
                           add ? "attach a trigger" : "remove a trigger");
    if (s != 0) return s;
    // Adding what is there, or dropping what is not, changes nothing.
    bool there = false;
    int32_t cursor = 0, n = 0;
    db_dbid_t batch[32];
    do {
      if ((s = vob__st(db_obj_next_trtypes(d, obj, db_list(attached), &cursor, 32, batch, &n))) !=
          0)
        break;
      for (int i = 0; i < n; i++)
        if (batch[i] == trtype) there = true;
      // A short batch ends the listing (the engine has closed the cursor).
    } while (n == 32 && cursor && !there);
    if (cursor) db_cursor_close(d, &cursor);
    if (s != 0) return s;
    if (add && there) return 0;
    if (!add && !there) return static_cast<int>(VOB_ST_NOT_FOUND);
    s = vob__st(add ? db_obj_add_trtype(d, obj, trtype, db_list(attached))
                    : db_obj_drop_trtype(d, obj, trtype, db_list(attached)));
    return s ? s : vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

}  // namespace

extern "C" {

int vob_obj_add_trigger_list(vob_vob_h_t_struct* h, uint32_t obj, uint32_t trtype, int attached,
                             int, const char*, vob_event_info_t* event) {
  return change(h, obj, trtype, attached, true, event);
}

int vob_obj_drop_trigger_list(vob_vob_h_t_struct* h, uint32_t obj, uint32_t trtype, int attached,
                              const char*, vob_event_info_t* event) {
  return change(h, obj, trtype, attached, false, event);
}

int vob_obj_next_trigger_list(vob_vob_h_t_struct* h, uint32_t obj, int attached,
                              vob_cursor_h_t_struct** cursor, int max, uint32_t* trtypes,
                              int* count) {
  if (!h || !obj || !trtypes || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_obj_next_trtypes(d, obj, db_list(attached), id, max, trtypes, n);
  });
}

int vob_trtype_next_list_objs(vob_vob_h_t_struct* h, uint32_t trtype, int attached,
                              vob_cursor_h_t_struct** cursor, int max, uint32_t* objs, int* count) {
  if (!h || !trtype || !objs || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_trtype_next_objs(d, trtype, db_list(attached), id, max, objs, n);
  });
}

}  // extern "C"
