// vob_hlink.cpp - hyperlinks and hyperlink types.
//
// A hyperlink is an object of its from end's repository with an arrow that
// names its type and both ends by identifier; when the to end lies in
// another repository, that repository holds an arrow of the same hyperlink
// too.  A hyperlink handle is the dbid of the hyperlink object, or of the
// arrow in the repository that holds only the arrow.
#include <cstring>
#include <string>
#include <vector>

#include "vob_int.h"

namespace {

bool valid_type_name(const char* name) {
  if (!name || !*name || std::strlen(name) > 255) return false;
  for (const char* p = name; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Config specs and queries quote type names: blanks and double
    // quotes would end them.
    if (c < 0x20 || c == 0x7f || c == '@' || c == '/' || c == ':' || c == ' ' || c == '"')
      return false;
  }
  return true;
}

int read_arrow(vob_vob_h_t_struct* v, uint32_t hlink, db_arrow_info_t* a) {
  return vob__call(v, 1, [&](db_handle_t* d) {
    return vob__st(db_arrow_get(d, hlink, &a->hlink_type, &a->hlink_vob_oid, &a->hlink_oid,
                                &a->from_vob_oid, &a->from_oid, &a->to_vob_oid, &a->to_oid));
  });
}

tbs_oid_t family_oid(vob_vob_h_t_struct* v) {
  tbs_oid_t o;
  tbs_uuid_to_oid(&v->family, &o);
  return o;
}

// Whether the repository of an arrow's end can be opened from here.
int end_vob_reachable(vob_vob_h_t_struct* v, const tbs_oid_t& vob_oid) {
  tbs_oid_t mine = family_oid(v);
  vob_vob_h_t_struct* other = nullptr;
  return tbs_oid_eq(&vob_oid, &mine) || vob__open_family(&vob_oid, &other) == 0 ? 1 : 0;
}

// The object at one end of an arrow: its repository and dbid, or
// unavailable when that repository cannot be opened or no longer holds it.
int end_object(vob_vob_h_t_struct* v, const tbs_oid_t& vob_oid, const tbs_oid_t& oid,
               vob_vob_h_t_struct** out_vob, uint32_t* out_dbid, int* unavailable) {
  vob_vob_h_t_struct* other = v;
  if (tbs_oid_is_null(&vob_oid)) {
    // A hyperlink with a from end only: no object, and nothing missing.
    *out_vob = nullptr;
    *out_dbid = 0;
    *unavailable = 0;
    return 0;
  }
  tbs_oid_t mine = family_oid(v);
  if (!tbs_oid_eq(&vob_oid, &mine) && vob__open_family(&vob_oid, &other) != 0) {
    *out_vob = nullptr;
    *out_dbid = 0;
    *unavailable = 1;
    return 0;
  }
  uint32_t d = 0;
  int st = vob_obj_oid_to_dbid(other, &oid, &d);
  if (st == VOB_ST_NOT_FOUND) {
    *out_vob = nullptr;
    *out_dbid = 0;
    *unavailable = 1;
    return 0;
  }
  if (st != 0) return st;
  *out_vob = other;
  *out_dbid = d;
  *unavailable = 0;
  return 0;
}

// Removes a hyperlink whose object lives in v (hlink is that object).
int delete_local(vob_vob_h_t_struct* v, uint32_t hlink, const db_arrow_info_t& a,
                 vob_event_info_t* event) {
  // Removing a hyperlink changes its from end: asked before either arrow goes.
  int right = vob__call(v, 1, [&](db_handle_t* d) {
    db_dbid_t from = 0;
    if (db_obj_oid_to_dbid(d, &a.from_oid, &from) != 0 || !from) return 0;
    return vob__check_right(d, from, 25, "Modify", "remove a hyperlink");
  });
  if (right != 0) return right;
  tbs_oid_t mine = family_oid(v);
  // The far repository's arrow goes first: a link is never left dangling
  // from its own repository.
  if (!tbs_oid_eq(&a.to_vob_oid, &mine) && !tbs_oid_is_null(&a.to_vob_oid)) {
    vob_vob_h_t_struct* other = nullptr;
    if (vob__open_family(&a.to_vob_oid, &other) == 0) {
      int st = vob__call(other, 2, [&](db_handle_t* d) {
        db_dbid_t arrow = 0;
        int32_t s = db_hlink_find_arrow(d, &a.hlink_oid, &arrow);
        if (s == DB_ST_NOTHING) return 0;
        s = s ? s : db_arrow_delete(d, arrow);
        return s ? vob__st(s) : vob__wkf_hlink_removed(d, &a.to_oid, arrow);
      });
      if (st != 0) return st;
    }
  }
  return vob__call(v, 2, [&](db_handle_t* d) {
    db_dbid_t from = 0;
    int32_t fs = db_obj_oid_to_dbid(d, &a.from_oid, &from);
    int s = vob__st(db_arrow_delete(d, hlink));
    if (s == 0) s = vob__st(db_obj_delete(d, hlink));
    if (s == 0 && tbs_oid_eq(&a.to_vob_oid, &mine)) s = vob__wkf_hlink_removed(d, &a.to_oid, hlink);
    if (s == 0 && (fs != 0 || from == 0)) s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_VOB, &from));
    return s ? s : vob__write_event(d, from, VOB_EVKIND_MODIFY, VOB_OP_RMHLINK, event);
  });
}

int find_hlink(vob_vob_h_t_struct* h, uint32_t dbid, vob_vob_h_t_struct* to_h, uint32_t to,
               uint32_t type, vob_hlink_ref_t* h1, vob_hlink_ref_t* h2) {
  tbs_oid_t to_oid, to_vob = family_oid(to_h);
  int st = vob_obj_get_oid(to_h, to, &to_oid);
  if (st != 0) return st;
  uint32_t found = 0;
  st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t cursor = 0, n = 0;
    db_dbid_t batch[32];
    do {
      int32_t s = db_obj_next_arrows(d, dbid, 1, type, &cursor, 32, batch, &n);
      if (s != 0) return vob__st(s);
      for (int i = 0; i < n && !found; i++) {
        db_arrow_info_t a;
        s = db_arrow_get(d, batch[i], &a.hlink_type, &a.hlink_vob_oid, &a.hlink_oid,
                         &a.from_vob_oid, &a.from_oid, &a.to_vob_oid, &a.to_oid);
        if (s != 0) {
          if (cursor) db_cursor_close(d, &cursor);
          return vob__st(s);
        }
        if (tbs_oid_eq(&a.to_vob_oid, &to_vob) && tbs_oid_eq(&a.to_oid, &to_oid)) found = batch[i];
      }
      if (found && cursor) db_cursor_close(d, &cursor);
    } while (cursor && !found);
    return found ? 0 : static_cast<int>(VOB_ST_NOT_FOUND);
  });
  if (st != 0) return st;
  h1->vob = h;
  h1->hlink = found;
  h2->vob = to_h;
  h2->hlink = found;
  if (to_h != h) {
    tbs_oid_t hl_oid;
    st = vob_obj_get_oid(h, found, &hl_oid);
    if (st == 0)
      st = vob__call(to_h, 1, [&](db_handle_t* d) {
        db_dbid_t arrow = 0;
        int s = vob__st(db_hlink_find_arrow(d, &hl_oid, &arrow));
        h2->hlink = arrow;
        return s;
      });
  }
  return st;
}

}  // namespace

extern "C" {

int vob_hltype_create(vob_vob_h_t_struct* h, const char* name, int, int, int, int, int, int, int,
                      const char*, vob_event_info_t* event, uint32_t* type) {
  if (!h || !name || !type) return VOB_BAD_ARG();
  if (!valid_type_name(name)) return VOB_ST_INVALID;
  db_dbid_t d = 0;
  int st = vob__call(h, 2, [&](db_handle_t* dh) {
    db_dbid_t existing = 0;
    if (db_obj_resolve_name(dh, VOB_MTYPE_HLINK_TYPE, name, &existing) == 0 && existing)
      return static_cast<int>(VOB_ST_EXISTS);
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    const fstat_db_t owner = vob__creator_fstat(vob__type_mode);
    int s = vob__st(db_obj_create(dh, &oid, VOB_MTYPE_HLINK_TYPE, name, 0, 0, &owner, &d));
    return s ? s : vob__write_event(dh, d, VOB_EVKIND_CREATE, VOB_OP_MKTYPE, event);
  });
  if (st == 0) *type = d;
  return st;
}

int vob_hlink_create(vob_vob_h_t_struct* from_h, uint32_t from, uint32_t from_type, int, int,
                     vob_vob_h_t_struct* to_h, uint32_t to, uint32_t to_type, int, int, int, int,
                     const char*, const char*, vob_event_info_t* event, uint32_t* hlink) {
  // No to end (to_h null): the arrow's to end is the null identifier.
  if (!from_h || !from || !from_type || !hlink || (to_h && (!to || !to_type))) return VOB_BAD_ARG();
  tbs_oid_t from_vob = family_oid(from_h), to_vob{}, from_oid, to_oid{}, hl_oid;
  int st = 0;
  if (to_h) {
    to_vob = family_oid(to_h);
    st = vob_obj_get_oid(to_h, to, &to_oid);
  }
  if (st != 0) return st;
  if (to_h && to_h != from_h) {
    vob_mtype_t m = 0;
    st = vob_obj_get_mtype(to_h, to_type, &m);
    if (st == 0 && m != VOB_MTYPE_HLINK_TYPE) st = VOB_ST_INVALID;
    if (st != 0) return st;
  }
  tbs_oid_create(&hl_oid);
  db_dbid_t made = 0;
  st = vob__call(from_h, 2, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, from_type, &m));
    if (s) return s;
    if (m != VOB_MTYPE_HLINK_TYPE) return static_cast<int>(VOB_ST_INVALID);
    // A hyperlink changes the object at its from end.
    if ((s = vob__check_right(d, from, 21, "Modify", "make a hyperlink")) != 0) return s;
    if ((s = vob__get_oid(d, from, &from_oid)) != 0) return s;
    const fstat_db_t owner = vob__creator_fstat(vob__type_mode);
    if ((s = vob__st(db_obj_create(d, &hl_oid, VOB_MTYPE_HLINK, nullptr, from_type, 0, &owner,
                                   &made))) != 0)
      return s;
    db_dbid_t arrow = 0;
    s = vob__st(db_arrow_create(d, from_type, &from_vob, &hl_oid, &from_vob, &from_oid, &to_vob,
                                &to_oid, &arrow));
    if (s == 0 && to_h == from_h) s = vob__wkf_hlink_made(d, to_type, to, made);
    return s ? s : vob__write_event(d, made, VOB_EVKIND_CREATE, VOB_OP_MKHLINK, event);
  });
  if (st != 0) return st;
  if (to_h && to_h != from_h) {
    st = vob__call(to_h, 2, [&](db_handle_t* d) {
      db_dbid_t arrow = 0;
      int s = vob__st(db_arrow_create(d, to_type, &from_vob, &hl_oid, &from_vob, &from_oid, &to_vob,
                                      &to_oid, &arrow));
      if (s == 0) s = vob__wkf_hlink_made(d, to_type, to, arrow);
      return s ? s : vob__write_event(d, to, VOB_EVKIND_MODIFY, VOB_OP_MKHLINK, event);
    });
    if (st != 0) {
      // The far arrow could not be made: the hyperlink goes again.
      vob__call(from_h, 2, [&](db_handle_t* d) {
        int s = vob__st(db_arrow_delete(d, made));
        return s ? s : vob__st(db_obj_delete(d, made));
      });
      return st;
    }
  }
  *hlink = made;
  return 0;
}

int vob_hlink_create_wk(vob_vob_h_t_struct* from_h, uint32_t from, vob_vob_h_t_struct* to_h,
                        uint32_t to, vob_wkobj_t type, const char* from_view_tag,
                        const char* to_view_tag, vob_event_info_t* event, uint32_t* hlink) {
  if (!from_h || !to_h || !hlink) return VOB_BAD_ARG();
  uint32_t ft = 0, tt = 0;
  int st = vob_ob_get_wk_obj(from_h, type, &ft);
  if (st == 0) st = vob_ob_get_wk_obj(to_h, type, &tt);
  if (st != 0) return st;
  return vob_hlink_create(from_h, from, ft, 0, 0, to_h, to, tt, 0, 0, 0, 0, from_view_tag,
                          to_view_tag, event, hlink);
}

int vob_hlink_create_wk_usebls(vob_vob_h_t_struct* from_h, uint32_t from,
                               vob_vob_h_t_struct* const* to_h, const uint32_t* to, int count,
                               vob_wkobj_t type, const char* from_view_tag, const char* to_view_tag,
                               vob_event_info_t* event, vob_hlink_list_t* result) {
  if (!from_h || !to_h || !to || count < 0 || !result) return VOB_BAD_ARG();
  result->entry_size = 4;
  result->count = 0;
  for (int i = 0; i < count; i++) {
    uint32_t made = 0;
    int st = vob_hlink_create_wk(from_h, from, to_h[i], to[i], type, from_view_tag, to_view_tag,
                                 event, &made);
    if (st != 0) {
      // All or none: the ones made so far go again.
      for (int j = result->count - 1; j >= 0; j--)
        vob_hlink_hlinkh_delete(from_h, result->entries[j], nullptr, event);
      result->count = 0;
      return st;
    }
    result->entries[result->count++] = made;
  }
  return 0;
}

int vob_hlink_hlinkh_get_arrow(vob_vob_h_t_struct* h, uint32_t hlink, vob_arrow_info_t* arrow) {
  if (!h || !hlink || !arrow) return VOB_BAD_ARG();
  db_arrow_info_t a;
  int st = read_arrow(h, hlink, &a);
  if (st != 0) return st;
  arrow->hlink_type = a.hlink_type;
  arrow->hlink_vob_oid = a.hlink_vob_oid;
  arrow->hlink_oid = a.hlink_oid;
  arrow->from_vob_oid = a.from_vob_oid;
  arrow->from_oid = a.from_oid;
  arrow->to_vob_oid = a.to_vob_oid;
  arrow->to_oid = a.to_oid;
  return 0;
}

int vob_hlink_hlinkh_get_one_obj(vob_vob_h_t_struct* h, uint32_t hlink, int end, int,
                                 vob_vob_h_t_struct** vob, uint32_t* dbid, int* unavailable) {
  if (!h || !hlink || !vob || !dbid || !unavailable || (end != 0 && end != 1)) return VOB_BAD_ARG();
  db_arrow_info_t a;
  int st = read_arrow(h, hlink, &a);
  if (st != 0) return st;
  return end ? end_object(h, a.to_vob_oid, a.to_oid, vob, dbid, unavailable)
             : end_object(h, a.from_vob_oid, a.from_oid, vob, dbid, unavailable);
}

int vob_hlink_hlinkh_get_info(vob_vob_h_t_struct* h, uint32_t hlink, stg_area_t,
                              vob_hlink_info_t* info) {
  if (!h || !hlink || !info) return VOB_BAD_ARG();
  db_arrow_info_t a;
  int st = read_arrow(h, hlink, &a);
  if (st != 0) return st;
  vob_hlink_info_t out{};
  out.hlink = hlink;
  out.hlink_type = a.hlink_type;
  out.arrow_number = hlink;
  int un = 0;
  st = end_object(h, a.from_vob_oid, a.from_oid, &out.from_vob, &out.from_dbid, &un);
  out.from_unconnected = un;
  out.from_missing = un && end_vob_reachable(h, a.from_vob_oid);
  if (st == 0) st = end_object(h, a.to_vob_oid, a.to_oid, &out.to_vob, &out.to_dbid, &un);
  out.to_unconnected = un;
  out.to_missing = un && end_vob_reachable(h, a.to_vob_oid);
  out.from_end_only = tbs_oid_is_null(&a.to_vob_oid) ? 1 : 0;
  if (st == 0) *info = out;
  return st;
}

int vob_hlink_hlinkh_delete(vob_vob_h_t_struct* h, uint32_t hlink, const char*,
                            vob_event_info_t* event) {
  if (!h || !hlink) return VOB_BAD_ARG();
  db_arrow_info_t a;
  int st = read_arrow(h, hlink, &a);
  if (st != 0) return st;
  tbs_oid_t mine = family_oid(h);
  if (tbs_oid_eq(&a.hlink_vob_oid, &mine)) return delete_local(h, hlink, a, event);
  // Only an arrow here: the hyperlink is removed where it lives.
  vob_vob_h_t_struct* owner = nullptr;
  st = vob__open_family(&a.hlink_vob_oid, &owner);
  uint32_t d = 0;
  if (st == 0) st = vob_obj_oid_to_dbid(owner, &a.hlink_oid, &d);
  return st ? st : delete_local(owner, d, a, event);
}

int vob_hlink_delete(const vob_hlink_ref_t* h1, const vob_hlink_ref_t* h2, const char* view_tag,
                     vob_event_info_t* event) {
  if (!h1 || !h1->vob || !h1->hlink) return VOB_BAD_ARG();
  (void)h2;
  return vob_hlink_hlinkh_delete(h1->vob, h1->hlink, view_tag, event);
}

int vob_hlink_delete_wkf(const vob_hlink_ref_t* h1, const vob_hlink_ref_t* h2, const char* view_tag,
                         vob_event_info_t* event) {
  return vob_hlink_delete(h1, h2, view_tag, event);
}

int vob_obj_has_hlink(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t type, int direction,
                      int* answer) {
  if (!h || !dbid || !answer) return VOB_BAD_ARG();
  int32_t n = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t cursor = 0;
    db_dbid_t one = 0;
    int32_t s = db_obj_next_arrows(d, dbid, direction ? 1 : 0, type, &cursor, 1, &one, &n);
    if (cursor) db_cursor_close(d, &cursor);
    return vob__st(s);
  });
  if (st == 0) *answer = n > 0;
  return st;
}

int vob_obj_find_hlink(vob_vob_h_t_struct* h, uint32_t dbid, vob_vob_h_t_struct* to_h, uint32_t to,
                       uint32_t type, vob_hlink_ref_t* h1, vob_hlink_ref_t* h2) {
  if (!h || !dbid || !to_h || !to || !h1 || !h2) return VOB_BAD_ARG();
  return find_hlink(h, dbid, to_h, to, type, h1, h2);
}

int vob_obj_find_wk_hlink(vob_vob_h_t_struct* h, uint32_t dbid, vob_vob_h_t_struct* to_h,
                          uint32_t to, vob_wkobj_t type, vob_hlink_ref_t* h1, vob_hlink_ref_t* h2) {
  if (!h || !dbid || !to_h || !to || !h1 || !h2) return VOB_BAD_ARG();
  uint32_t t = 0;
  int st = vob_ob_get_wk_obj(h, type, &t);
  return st ? st : find_hlink(h, dbid, to_h, to, t, h1, h2);
}

int vob_obj_next_hlinks(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t type, int direction,
                        vob_cursor_h_t_struct** cursor, int max, uint32_t* hlinks, int* count) {
  if (!h || !dbid || !hlinks || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_obj_next_arrows(d, dbid, direction ? 1 : 0, type, id, max, hlinks, n);
  });
}

int vob_obj_next_batch_hlinks(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t type, int direction,
                              vob_cursor_h_t_struct** cursor, int max, uint32_t* hlinks,
                              int* count) {
  if (!h || !dbid || !hlinks || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_obj_next_batch_arrows(d, dbid, direction ? 1 : 0, type, id, max, 0, hlinks, n);
  });
}

int vob_obj_next_hlink_objs_always_true(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t type,
                                        int direction, vob_cursor_h_t_struct** cursor, int max,
                                        vob_vob_h_t_struct** vobs, uint32_t* dbids,
                                        int* unavailable, int* count) {
  if (!vobs || !dbids || !unavailable || max <= 0) return VOB_BAD_ARG();
  std::vector<uint32_t> links(static_cast<size_t>(max));
  int st = vob_obj_next_hlinks(h, dbid, type, direction, cursor, max, links.data(), count);
  if (st != 0) return st;
  for (int i = 0; i < *count; i++) {
    st = vob_hlink_hlinkh_get_one_obj(h, links[static_cast<size_t>(i)], direction ? 1 : 0, 1,
                                      &vobs[i], &dbids[i], &unavailable[i]);
    if (st != 0) {
      vob_ob_cursor_close(h, cursor);
      *count = 0;
      return st;
    }
  }
  return 0;
}

}  // extern "C"
