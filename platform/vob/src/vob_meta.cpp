// vob_meta.cpp - types, labels, attributes, trigger attachments and locks.
// Triggers are stored here and fired by the metadata commands; a lock
// refuses every change by a user it does not exempt.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "vob_data.h"

namespace {

bool valid_type_name(const char* name) {
  if (!name || !*name || std::strlen(name) > 255) return false;
  if (!((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z') || name[0] == '_'))
    return false;
  for (const char* p = name; *p; p++) {
    char c = *p;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-' || c == '.'))
      return false;
  }
  return true;
}

std::string me() {
  if (struct passwd* pw = getpwuid(geteuid())) return pw->pw_name;
  return std::to_string(geteuid());
}

// Makes a named type of the metatype; 1067 when the name is taken.
int make_type(vob_vob_h_t_struct* h, vob_mtype_t mtype, const char* name, vob_event_info_t* event,
              const std::function<int(db_handle_t*, db_dbid_t)>& more, uint32_t* type,
              vob_op_t op = VOB_OP_MKTYPE) {
  if (!h || !type) return VOB_BAD_ARG();
  if (!valid_type_name(name)) {
    vob__say("Invalid type name: \"%s\".\n", name ? name : "");
    return VOB_ST_INVALID;
  }
  db_dbid_t made = 0;
  int st = vob__call(h, 2, [&](db_handle_t* d) {
    db_dbid_t other = 0;
    if (db_obj_resolve_name(d, mtype, name, &other) == 0 && other) {
      vob__say("Type \"%s\" already exists.\n", name);
      return static_cast<int>(VOB_ST_EXISTS);
    }
    db_dbid_t vob = 0;
    int s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_VOB, &vob));
    if (s == 0) s = vob__check_locks(d, {vob}, "repository");
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    const fstat_db_t owner = vob__creator_fstat(vob__type_mode);
    if (s == 0) s = vob__st(db_obj_create(d, &oid, mtype, name, 0, 0, &owner, &made));
    if (s == 0 && more) s = more(d, made);
    if (s == 0) s = vob__write_event(d, made, VOB_EVKIND_CREATE, op, event);
    return s;
  });
  if (st == 0) *type = made;
  return st;
}

// Removes a type nothing uses.
int delete_type(vob_vob_h_t_struct* h, uint32_t type, vob_mtype_t want, vob_event_info_t* event) {
  if (!h || !type) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, type, &m));
    if (s != 0) return s;
    if (want && m != want) return static_cast<int>(VOB_ST_INVALID);
    if (m < VOB_MTYPE_ELEM_TYPE || m > VOB_MTYPE_LABEL_TYPE || m == VOB_MTYPE_VIEW_PVT)
      if (m != VOB_MTYPE_ACTIVITY_TYPE) return static_cast<int>(VOB_ST_INVALID);
    for (int n = 1; n <= 100; n++) {
      db_dbid_t wk = 0;
      if (db_get_wk_obj(d, n, &wk) == 0 && wk == type) {
        vob__say("A predefined type cannot be removed.\n");
        return static_cast<int>(VOB_ST_INVALID);
      }
    }
    if ((s = vob__check_locks(d, {type}, "type")) != 0) return s;
    int32_t cursor = 0, n = 0;
    db_dbid_t one = 0;
    int32_t r = 0;
    if (m == VOB_MTYPE_LABEL_TYPE)
      r = db_label_next_vers(d, type, 0, 0, &cursor, 1, &one, &n);
    else if (m == VOB_MTYPE_ATTR_TYPE)
      r = db_attr_type_next_objs(d, type, 0, 0, &cursor, 1, &one, &n);
    else
      r = db_type_next_objs(d, type, &cursor, 1, &one, &n);
    if (cursor) db_cursor_close(d, &cursor);
    if (r == 0 && n > 0) {
      vob__say("The type is still in use.\n");
      return static_cast<int>(VOB_ST_FAIL);
    }
    s = vob__st(db_obj_delete(d, type));
    db_dbid_t vob = 0;
    if (s == 0) s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_VOB, &vob));
    return s ? s : vob__write_event(d, vob, VOB_EVKIND_DESTROY, VOB_OP_NONE, event);
  });
}

}  // namespace

int vob__check_locks(db_handle_t* d, const std::vector<uint32_t>& objs, const char*) {
  // The user database is asked only when a lock is there to compare with.
  std::string user;
  for (uint32_t o : objs) {
    if (!o) continue;
    db_lock_info_t li{0, nullptr};
    uint32_t word = 0;
    int32_t s = db_obj_get_lock_info(d, o, &li, &word);
    if (s == DB_ST_NOTHING) continue;
    if (s != 0) return vob__st(s);
    if (user.empty()) user = me();
    bool exempt = false;
    for (int i = 0; i < li.count; i++)
      if (li.users && li.users[i] && user == li.users[i]) exempt = true;
    db_free_lock_info(d, &li);
    if (exempt) continue;
    char name[256] = "";
    db_obj_get_name(d, o, sizeof name, name);
    int32_t m = 0;
    db_obj_get_mtype(d, o, &m);
    vob__say("Lock on %s \"%s\" prevents the operation.\n", vob_utl_mtype_to_str(m),
             name[0] ? name : "(unnamed)");
    return VOB_ST_FAIL;
  }
  return 0;
}

extern "C" {

// ---- types ----

int vob_eltype_create(vob_vob_h_t_struct* h, const char* name, uint32_t supertype, const char* mgr,
                      vob_event_info_t* event, uint32_t* type) {
  if (mgr && (!*mgr || std::strchr(mgr, '/') || std::strcmp(mgr, "..") == 0 ||
              std::strcmp(mgr, ".") == 0 || std::strlen(mgr) > 200))
    return VOB_BAD_ARG();
  return make_type(
      h, VOB_MTYPE_ELEM_TYPE, name, event,
      [&](db_handle_t* d, db_dbid_t t) {
        std::string m = mgr ? mgr : "";
        if (m.empty() && supertype) {
          int s = vob__eltype_mgr(d, supertype, &m);
          if (s != 0) return s;
          if (m.empty()) m = "-directory";
        }
        if (m.empty()) m = "text_file_delta";
        int s = vob__st(db_type_set_info(d, t, 0, 0, m.c_str()));
        if (s == 0 && supertype) s = vob__st(db_type_set_supertypes(d, t, &supertype, 1));
        return s;
      },
      type);
}

int vob_brtype_create(vob_vob_h_t_struct* h, const char* name, int, vob_event_info_t* event,
                      uint32_t* type) {
  return make_type(h, VOB_MTYPE_BRANCH_TYPE, name, event, nullptr, type);
}

int vob_brtype_create_with_pop(vob_vob_h_t_struct* h, const char* name, int global, int, int pop,
                               vob_op_t op, const char*, vob_event_info_t* event, uint32_t* type) {
  if ((global != 0 && global != 1) || pop != 0) return VOB_BAD_ARG();
  // The scope is set in the creating transaction: a kill never leaves an
  // ordinary type that a checkout elsewhere could not copy.
  return make_type(
      h, VOB_MTYPE_BRANCH_TYPE, name, event,
      [&](db_handle_t* d, db_dbid_t t) {
        if (!global) return 0;
        uint32_t flags = 0;
        int32_t m = 0;
        db_dbid_t tt = 0;
        int s = vob__st(db_obj_get_info(d, t, &flags, &m, &tt, nullptr));
        return s ? s : vob__st(db_obj_set_info(d, t, flags | vob__type_global_flag));
      },
      type, op ? op : VOB_OP_MKTYPE);
}

int vob_lbtype_create(vob_vob_h_t_struct* h, const char* name, int, vob_event_info_t* event,
                      uint32_t* type) {
  return make_type(h, VOB_MTYPE_LABEL_TYPE, name, event, nullptr, type);
}

int vob_attype_create(vob_vob_h_t_struct* h, const char* name, int32_t vtype,
                      vob_event_info_t* event, uint32_t* type) {
  if (vtype < 1 || vtype > 5) return VOB_BAD_ARG();
  return make_type(
      h, VOB_MTYPE_ATTR_TYPE, name, event,
      [&](db_handle_t* d, db_dbid_t t) {
        return vob__st(db_attr_type_set_info(d, t, vtype, DB_ATTR_NONE));
      },
      type);
}

int vob_trtype_create(vob_vob_h_t_struct* h, const char* name, const char*, vob_event_info_t* event,
                      uint32_t* type) {
  return make_type(h, VOB_MTYPE_TRIGGER_TYPE, name, event, nullptr, type);
}

int vob_type_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event) {
  return delete_type(h, type, 0, event);
}
int vob_eltype_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event) {
  return delete_type(h, type, VOB_MTYPE_ELEM_TYPE, event);
}
int vob_brtype_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event) {
  return delete_type(h, type, VOB_MTYPE_BRANCH_TYPE, event);
}
int vob_lbtype_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event) {
  return delete_type(h, type, VOB_MTYPE_LABEL_TYPE, event);
}
int vob_attype_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event) {
  return delete_type(h, type, VOB_MTYPE_ATTR_TYPE, event);
}
int vob_hltype_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event) {
  return delete_type(h, type, VOB_MTYPE_HLINK_TYPE, event);
}
int vob_trtype_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event) {
  return delete_type(h, type, VOB_MTYPE_TRIGGER_TYPE, event);
}

int vob_type_lookup(vob_vob_h_t_struct* h, vob_mtype_t mtype, const char* name, uint32_t* type) {
  return vob_resolve_type(h, mtype, name, 0, 0, type);
}

int vob_type_next_objs(vob_vob_h_t_struct* h, uint32_t type, vob_cursor_h_t_struct** cursor,
                       int max, uint32_t* objs, int* count) {
  if (!h || !type || !objs || max <= 0) return VOB_BAD_ARG();
  int32_t m = 0;
  int st = vob_obj_get_mtype(h, type, &m);
  if (st != 0) return st;
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    if (m == VOB_MTYPE_LABEL_TYPE) return db_label_next_vers(d, type, 0, 0, id, max, objs, n);
    if (m == VOB_MTYPE_ATTR_TYPE) return db_attr_type_next_objs(d, type, 0, 0, id, max, objs, n);
    return db_type_next_objs(d, type, id, max, objs, n);
  });
}

int vob_type_auto_mktype(vob_vob_h_t_struct* h, vob_mtype_t mtype, const char* name,
                         vob_event_info_t* event, uint32_t* type) {
  if (!h || !name || !type) return VOB_BAD_ARG();
  int st = vob_resolve_type(h, mtype, name, 0, 0, type);
  if (st != VOB_ST_NOT_FOUND) return st;
  switch (mtype) {
    case VOB_MTYPE_BRANCH_TYPE:
      return vob_brtype_create(h, name, 0, event, type);
    case VOB_MTYPE_LABEL_TYPE:
      return vob_lbtype_create(h, name, 0, event, type);
    case VOB_MTYPE_ELEM_TYPE:
      return vob_eltype_create(h, name, 0, nullptr, event, type);
    case VOB_MTYPE_TRIGGER_TYPE:
      return vob_trtype_create(h, name, nullptr, event, type);
    default:
      return VOB_BAD_ARG();
  }
}

// ---- labels ----

int vob_ver_add_labels(vob_vob_h_t_struct* h, uint32_t ver, const uint32_t* lbtypes, int count,
                       int replace, vob_event_info_t* event) {
  if (!h || !ver || !lbtypes || count <= 0) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    db_dbid_t elem = 0, bra = 0;
    int s = vob__st(db_ver_get_elem(d, ver, &elem));
    if (s == 0) s = vob__st(db_ver_get_branch(d, ver, &bra));
    for (int i = 0; s == 0 && i < count; i++) {
      int32_t m = 0;
      s = vob__st(db_obj_get_mtype(d, lbtypes[i], &m));
      if (s == 0 && m != VOB_MTYPE_LABEL_TYPE) s = VOB_ST_INVALID;
      if (s == 0) {
        std::vector<uint32_t> scope{ver, elem, bra, lbtypes[i]};
        s = vob__check_locks(d, scope, "label");
      }
      if (s == 0) s = vob__check_right(d, elem, 19, "Modify", "label");
      db_dbid_t held = 0;
      int32_t several = 0;
      if (s == 0 && db_label_lookup(d, lbtypes[i], elem, 0, &held, &several) == 0 && held) {
        if (held == ver) continue;
        if (!replace) {
          char name[256] = "";
          db_obj_get_name(d, lbtypes[i], sizeof name, name);
          vob__say("Label \"%s\" is already on another version of the element.\n", name);
          s = VOB_ST_EXISTS;
          break;
        }
        s = vob__st(db_label_remove(d, lbtypes[i], held));
        if (s == 0) s = vob__write_event(d, held, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
      }
      if (s == 0) s = vob__st(db_label_apply(d, lbtypes[i], ver));
    }
    return s ? s : vob__write_event(d, ver, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_ver_drop_labels(vob_vob_h_t_struct* h, uint32_t ver, const uint32_t* lbtypes, int count,
                        vob_event_info_t* event) {
  if (!h || !ver || !lbtypes || count <= 0) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = 0;
    for (int i = 0; s == 0 && i < count; i++) {
      s = vob__check_locks(d, {ver, lbtypes[i]}, "label");
      if (s == 0) s = vob__check_right(d, ver, 23, "Modify", "remove a label");
      if (s == 0) s = vob__st(db_label_remove(d, lbtypes[i], ver));
    }
    return s ? s : vob__write_event(d, ver, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_ver_has_label(vob_vob_h_t_struct* h, uint32_t ver, uint32_t lbtype, int* answer) {
  if (!h || !ver || !lbtype || !answer) return VOB_BAD_ARG();
  db_dbid_t held = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t elem = 0;
    int32_t several = 0;
    int s = vob__st(db_ver_get_elem(d, ver, &elem));
    if (s != 0) return s;
    int32_t r = db_label_lookup(d, lbtype, elem, 0, &held, &several);
    return r == DB_ST_NOTHING ? 0 : vob__st(r);
  });
  if (st == 0) *answer = held == ver;
  return st;
}

int vob_elem_get_label_ver(vob_vob_h_t_struct* h, uint32_t elem, uint32_t lbtype, uint32_t* ver) {
  if (!h || !elem || !lbtype || !ver) return VOB_BAD_ARG();
  db_dbid_t held = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    const int32_t known = vob__known_elem(h, d, elem);
    return vob__st(db_label_lookup_checked_in(d, lbtype, elem, known, &held));
  });
  if (st == 0) *ver = held;
  return st;
}

int vob_branch_get_label_ver(vob_vob_h_t_struct* h, uint32_t branch, uint32_t lbtype,
                             uint32_t* ver) {
  return vob_elem_get_label_ver(h, branch, lbtype, ver);
}

// ---- attributes ----

void vob_attr_value_free(vob_attr_value_t* v) {
  if (!v) return;
  free(v->s);
  std::memset(v, 0, sizeof *v);
}

int vob_attype_get_vtype(vob_vob_h_t_struct* h, uint32_t attype, int32_t* vtype) {
  if (!h || !attype || !vtype) return VOB_BAD_ARG();
  int32_t kind = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t c = 0, hd = 0, info = 0;
    return vob__st(db_attr_type_get_info(d, attype, &kind, &c, &hd, &info));
  });
  if (st == 0) *vtype = kind;
  return st;
}

int vob_obj_add_attr(vob_vob_h_t_struct* h, uint32_t obj, uint32_t attype,
                     const vob_attr_value_t* value, vob_event_info_t* event) {
  if (!h || !obj || !attype || !value) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t kind = 0, c = 0, hd = 0, info = 0;
    int s = vob__st(db_attr_type_get_info(d, attype, &kind, &c, &hd, &info));
    if (s == 0 && kind != value->vtype) {
      vob__say("The value is not of the attribute type's kind.\n");
      s = VOB_ST_INVALID;
    }
    if (s == 0) s = vob__attype_check_value(d, attype, value);
    if (s == 0) s = vob__check_locks(d, {obj, attype}, "attribute");
    if (s == 0) s = vob__check_right(d, obj, 20, "Modify", "attach an attribute");
    db_attr_value_t v;
    if (s == 0) s = vob__attr_to_db_value(d, value, &v);
    if (s == 0) s = vob__st(db_obj_set_attr(d, obj, attype, &v));
    if (v.av_bytes) db_attr_free_value(d, v.av_bytes);
    return s ? s : vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_obj_drop_attr(vob_vob_h_t_struct* h, uint32_t obj, uint32_t attype,
                      vob_event_info_t* event) {
  if (!h || !obj || !attype) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = vob__check_locks(d, {obj, attype}, "attribute");
    if (s == 0) s = vob__check_right(d, obj, 24, "Modify", "remove an attribute");
    if (s == 0) s = vob__st(db_obj_drop_attr(d, obj, attype));
    return s ? s : vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_obj_get_attr(vob_vob_h_t_struct* h, uint32_t obj, uint32_t attype,
                     vob_attr_value_t* value) {
  if (!h || !obj || !attype || !value) return VOB_BAD_ARG();
  vob_attr_value_t out{};
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t kind = 0, c = 0, hd = 0, info = 0;
    int s = vob__st(db_attr_type_get_info(d, attype, &kind, &c, &hd, &info));
    db_attr_value_t v;
    std::memset(&v, 0, sizeof v);
    if (s == 0) s = vob__st(db_obj_get_attr(d, obj, attype, &v));
    if (s != 0) return s;
    out.vtype = kind;
    out.i = v.av_int;
    out.r = v.av_real;
    out.t = v.av_time[0];
    if ((kind == 4 || kind == 5) && v.av_bytes) {
      int32_t size = 0;
      s = vob__st(db_attr_get_value_size(d, v.av_bytes, &size));
      if (s == 0) {
        out.s = static_cast<char*>(calloc(static_cast<size_t>(size) + 1, 1));
        int32_t got = 0;
        if (!out.s) s = VOB_ST_FAIL;
        if (s == 0) s = vob__st(db_attr_next_bytes(d, v.av_bytes, 0, size, out.s, &got));
        out.len = kind == 4 && got > 0 ? got - 1 : got;
      }
      db_attr_free_value(d, v.av_bytes);
    }
    return s;
  });
  if (st == 0)
    *value = out;
  else
    free(out.s);
  return st;
}

// ---- triggers ----

int vob_obj_add_trigger(vob_vob_h_t_struct* h, uint32_t obj, uint32_t trtype,
                        vob_event_info_t* event) {
  if (!h || !obj || !trtype) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = vob__check_locks(d, {obj}, "object");
    if (s == 0) s = vob__st(db_obj_add_trtype(d, obj, trtype, 1));
    return s ? s : vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_obj_drop_trigger(vob_vob_h_t_struct* h, uint32_t obj, uint32_t trtype,
                         vob_event_info_t* event) {
  if (!h || !obj || !trtype) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = vob__check_locks(d, {obj}, "object");
    if (s == 0) s = vob__st(db_obj_drop_trtype(d, obj, trtype, 1));
    return s ? s : vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

// ---- locks ----

int vob_obj_lock(vob_vob_h_t_struct* h, uint32_t obj, int nusers, const char* const* users,
                 int obsolete, vob_event_info_t* event) {
  return vob_obj_set_lock(h, obj, nusers, users, obsolete, event);
}

int vob_obj_unlock(vob_vob_h_t_struct* h, uint32_t obj, vob_event_info_t* event) {
  if (!h || !obj) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    db_lock_info_t li{0, nullptr};
    uint32_t word = 0;
    int32_t r = db_obj_get_lock_info(d, obj, &li, &word);
    if (r == DB_ST_NOTHING) return static_cast<int>(VOB_ST_NOT_FOUND);
    if (r == 0) db_free_lock_info(d, &li);
    int s = vob__st(r);
    if (s == 0) s = vob__check_lock_right(d, obj, 9, "unlock");
    if (s == 0) s = vob__st(db_obj_delete_lock(d, obj));
    if (s == 0) s = vob__write_event(d, obj, VOB_EVKIND_UNLOCK, VOB_OP_NONE, event);
    if (s == 0) VOB_FAULT_POINT("vob.obj.unlock");
    return s;
  });
}

int vob_ob_is_locked(vob_vob_h_t_struct* h, uint32_t obj, int* locked) {
  if (!h || !obj || !locked) return VOB_BAD_ARG();
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    std::vector<uint32_t> objs{obj};
    int32_t m = 0;
    db_obj_get_mtype(d, obj, &m);
    db_dbid_t elem = 0, bra = 0, t = 0;
    if (vob_utl_mtype_is_version(m)) {
      db_ver_get_elem(d, obj, &elem);
      db_ver_get_branch(d, obj, &bra);
    } else if (m == VOB_MTYPE_BRANCH) {
      bra = obj;
      db_branch_get_elem(d, obj, &elem);
    } else if (vob_utl_mtype_is_elem(m)) {
      elem = obj;
    }
    if (elem) objs.push_back(elem);
    if (elem && db_obj_get_type(d, elem, &t) == 0) objs.push_back(t);
    if (bra) objs.push_back(bra);
    if (bra && db_obj_get_type(d, bra, &t) == 0) objs.push_back(t);
    db_dbid_t vob = 0;
    if (db_get_wk_obj(d, VOB_WKOBJ_VOB, &vob) == 0) objs.push_back(vob);
    // Messages of the check are not wanted here: only the answer.
    imsg_redirect_proc_t quiet[IMSG_NUM_KINDS];
    for (auto& q : quiet) q = [](void*, const char*) {};
    imsg_redirect_proc_t saved[IMSG_NUM_KINDS];
    void* ctx = nullptr;
    int n = imsg_get_redirect_procs(IMSG_NUM_KINDS, saved, &ctx);
    imsg_set_redirect_procs(quiet, IMSG_NUM_KINDS, nullptr);
    int s = vob__check_locks(d, objs, "object");
    imsg_set_redirect_procs(saved, n, ctx);
    *locked = s == VOB_ST_FAIL;
    return s == VOB_ST_FAIL ? 0 : s;
  });
  return st;
}

int vob_ob_next_locked_objs(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max,
                            uint32_t* objs, int* count) {
  if (!h || !objs || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_next_locked_objs(d, id, max, objs, n);
  });
}

}  // extern "C"
