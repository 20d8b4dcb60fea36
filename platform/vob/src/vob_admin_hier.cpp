// vob_admin_hier.cpp - the administrative hierarchy.
//
// A repository names its administrative repository by an AdminVOB
// hyperlink from its repository object to that repository's object.  A
// type there marked global (a bit of its flag word) is seen by every
// client; a client's local copy of it is a type of the same kind and name
// with a GlobalDefinition hyperlink from the copy to the global type.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vob/vob_ver.h"
#include "vob_data.h"
#include "vob_int.h"
#include "vob_trig_int.h"

namespace {

// The well-known object of the GlobalDefinition hyperlink type.
constexpr vob_wkobj_t kGlobalDefWk = 24;
const char* const kGlobalDefName = "GlobalDefinition";

bool global_kind(int32_t m) {
  return m == VOB_MTYPE_ELEM_TYPE || m == VOB_MTYPE_BRANCH_TYPE || m == VOB_MTYPE_ATTR_TYPE ||
         m == VOB_MTYPE_HLINK_TYPE || m == VOB_MTYPE_LABEL_TYPE;
}

// The repository's GlobalDefinition hyperlink type; 0 when it has none
// (then no type of it is a local copy).
int global_def_type(vob_vob_h_t_struct* h, uint32_t* out) {
  *out = 0;
  return vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t t = 0;
    int32_t s = db_get_wk_obj(d, kGlobalDefWk, &t);
    if (s == DB_ST_NOTHING) return 0;
    *out = t;
    return vob__st(s);
  });
}

// The same, made (and made well known) when missing.
int make_global_def_type(vob_vob_h_t_struct* h, vob_event_info_t* event, uint32_t* out) {
  int st = global_def_type(h, out);
  if (st != 0 || *out) return st;
  return vob__call(h, 2, [&](db_handle_t* d) {
    db_dbid_t t = 0;
    int32_t s = db_obj_resolve_name(d, VOB_MTYPE_HLINK_TYPE, kGlobalDefName, &t);
    if (s != 0 || !t) {
      tbs_oid_t oid;
      tbs_oid_create(&oid);
      const fstat_db_t owner = vob__creator_fstat(vob__type_mode);
      int r =
          vob__st(db_obj_create(d, &oid, VOB_MTYPE_HLINK_TYPE, kGlobalDefName, 0, 0, &owner, &t));
      if (r == 0) r = vob__write_event(d, t, VOB_EVKIND_CREATE, VOB_OP_MKTYPE, event);
      if (r != 0) return r;
    }
    int r = vob__st(db_set_wk_obj(d, kGlobalDefWk, t));
    if (r == 0) *out = t;
    return r;
  });
}

// The far ends of the hyperlinks of one type at an object (direction 1:
// leaving it, 0: arriving), skipping ends that cannot be reached.
int hlink_ends(vob_vob_h_t_struct* h, uint32_t obj, uint32_t hltype, int direction,
               std::vector<vob_vob_h_t_struct*>* vobs, std::vector<uint32_t>* dbids) {
  vob_cursor_h_t_struct* cur = nullptr;
  do {
    vob_vob_h_t_struct* v[8];
    uint32_t d[8];
    int unavailable[8], n = 0;
    int st = vob_obj_next_hlink_objs_always_true(h, obj, hltype, direction, &cur, 8, v, d,
                                                 unavailable, &n);
    if (st != 0) return st;
    for (int i = 0; i < n; i++) {
      if (unavailable[i] || !v[i]) continue;
      vobs->push_back(v[i]);
      dbids->push_back(d[i]);
    }
  } while (cur);
  return 0;
}

// The repositories a repository's AdminVOB hyperlinks name.
int direct_admins(vob_vob_h_t_struct* h, std::vector<vob_vob_h_t_struct*>* out) {
  uint32_t vob = 0, hltype = 0;
  int st = vob_ob_get_wk_obj(h, VOB_WKOBJ_VOB, &vob);
  if (st == 0) st = vob_ob_get_wk_obj(h, VOB_WKOBJ_HLTYPE_ADMIN_VOB, &hltype);
  if (st == VOB_ST_NOT_FOUND) return 0;
  if (st != 0) return st;
  std::vector<uint32_t> objs;
  return hlink_ends(h, vob, hltype, 1, out, &objs);
}

// The administrative repositories: the direct ones, or the whole chain
// upward; each once, never the repository itself (a cycle ends there).
int admins(vob_vob_h_t_struct* h, int recursive, std::vector<vob_vob_h_t_struct*>* out) {
  std::vector<vob_vob_h_t_struct*> seen{h};
  for (size_t next = 0; next < seen.size(); next++) {
    if (next > 0 && !recursive) break;
    std::vector<vob_vob_h_t_struct*> found;
    int st = direct_admins(seen[next], &found);
    if (st != 0) return st;
    for (vob_vob_h_t_struct* a : found) {
      bool known = false;
      for (vob_vob_h_t_struct* s : seen) known = known || s == a;
      if (known) continue;
      seen.push_back(a);
      out->push_back(a);
    }
  }
  return 0;
}

// The global type a local copy names, or none (0 and null).
int global_of(vob_vob_h_t_struct* h, uint32_t type, vob_vob_h_t_struct** gvob, uint32_t* gtype) {
  *gvob = nullptr;
  *gtype = 0;
  uint32_t def = 0;
  int st = global_def_type(h, &def);
  if (st != 0 || !def) return st;
  std::vector<vob_vob_h_t_struct*> vobs;
  std::vector<uint32_t> dbids;
  if ((st = hlink_ends(h, type, def, 1, &vobs, &dbids)) != 0) return st;
  if (vobs.empty()) return 0;
  *gvob = vobs[0];
  *gtype = dbids[0];
  return 0;
}

template <class T>
T* heap_copy(const std::vector<T>& v) {
  if (v.empty()) return nullptr;
  T* p = static_cast<T*>(std::malloc(v.size() * sizeof(T)));
  if (p) std::memcpy(p, v.data(), v.size() * sizeof(T));
  return p;
}

}  // namespace

extern "C" {

int vob_type_get_globalness(vob_vob_h_t_struct* h, uint32_t type, int* global) {
  if (!h || !type || !global) return VOB_BAD_ARG();
  *global = 0;
  // One read transaction: the describing commands ask this of every type.
  return vob__call(h, 1, [&](db_handle_t* d) {
    uint32_t flags = 0;
    int32_t m = 0;
    db_dbid_t t = 0;
    int s = vob__st(db_obj_get_info(d, type, &flags, &m, &t, nullptr));
    if (s != 0 || !global_kind(m)) return s;
    if (flags & vob__type_global_flag) {
      *global = 1;
      return 0;
    }
    // A local copy: a GlobalDefinition hyperlink leaves the type.
    db_dbid_t def = 0;
    int32_t r = db_get_wk_obj(d, kGlobalDefWk, &def);
    if (r == DB_ST_NOTHING || (r == 0 && !def)) return 0;
    if (r != 0) return vob__st(r);
    int32_t cursor = 0, n = 0;
    db_dbid_t one = 0;
    r = db_obj_next_arrows(d, type, 1, def, &cursor, 1, &one, &n);
    if (cursor) db_cursor_close(d, &cursor);
    if (r == 0 && n > 0) *global = 2;
    return vob__st(r);
  });
}

int vob_type_find_gtype(vob_vob_h_t_struct* h, uint32_t type, vob_vob_h_t_struct** gvob,
                        uint32_t* gtype) {
  if (!h || !type || !gvob || !gtype) return VOB_BAD_ARG();
  *gvob = nullptr;
  *gtype = 0;
  int exists = 0;
  int st = vob_obj_exists(h, type, &exists);
  if (st == 0 && !exists) st = VOB_ST_NOT_FOUND;
  if (st == 0) st = global_of(h, type, gvob, gtype);
  if (st == 0 && !*gtype) st = VOB_ST_NOT_FOUND;
  return st;
}

int vob_ob_get_admin_vobs(vob_vob_h_t_struct* h, int recursive, int, int* count,
                          vob_vob_h_t_struct*** vobs) {
  if (!h || !count || !vobs) return VOB_BAD_ARG();
  *count = 0;
  *vobs = nullptr;
  if (!vob__valid(h)) return VOB_ST_FAIL;
  std::vector<vob_vob_h_t_struct*> found;
  int st = admins(h, recursive, &found);
  if (st != 0 || found.empty()) return st;
  if (!(*vobs = heap_copy(found))) return VOB_ST_FAIL;
  *count = static_cast<int>(found.size());
  return 0;
}

int vob_ob_get_global_hierarchy(vob_vob_h_t_struct* h, uint32_t type, vob_vob_h_t_struct** gvob,
                                uint32_t* gtype, int* count, vob_vob_h_t_struct*** vobs,
                                uint32_t** copies) {
  if (!h || !type || !gvob || !gtype || !count || !vobs || !copies) return VOB_BAD_ARG();
  *count = 0;
  *vobs = nullptr;
  *copies = nullptr;
  *gvob = nullptr;
  *gtype = 0;
  int global = 0;
  int st = vob_type_get_globalness(h, type, &global);
  if (st == 0 && global == 0) st = VOB_ST_NOT_FOUND;
  if (st != 0) return st;
  vob_vob_h_t_struct* g = h;
  uint32_t gt = type;
  if (global == 2 && (st = vob_type_find_gtype(h, type, &g, &gt)) != 0) return st;
  // The copies: the hyperlinks arriving at the global type.
  uint32_t def = 0;
  std::vector<vob_vob_h_t_struct*> where;
  std::vector<uint32_t> which;
  if ((st = global_def_type(g, &def)) != 0) return st;
  if (def && (st = hlink_ends(g, gt, def, 0, &where, &which)) != 0) return st;
  if (!where.empty()) {
    *vobs = heap_copy(where);
    *copies = heap_copy(which);
    if (!*vobs || !*copies) {
      std::free(*vobs);
      std::free(*copies);
      *vobs = nullptr;
      *copies = nullptr;
      return VOB_ST_FAIL;
    }
  }
  *count = static_cast<int>(where.size());
  *gvob = g;
  *gtype = gt;
  return 0;
}

int vob_type_set_global(vob_vob_h_t_struct* h, uint32_t type, int global, vob_event_info_t* event) {
  if (!h || !type || (global != 0 && global != 1)) return VOB_BAD_ARG();
  int now = 0;
  int st = vob_type_get_globalness(h, type, &now);
  if (st != 0) return st;
  if (now == global) return 0;
  if (now == 2) {
    vob__say("A local copy of a global type cannot change its scope.\n");
    return VOB_ST_INVALID;
  }
  return vob__call(h, 2, [&](db_handle_t* d) {
    uint32_t flags = 0;
    int32_t m = 0;
    db_dbid_t t = 0;
    int s = vob__st(db_obj_get_info(d, type, &flags, &m, &t, nullptr));
    if (s == 0 && !global_kind(m)) s = VOB_ST_INVALID;
    if (s == 0) s = vob__check_locks(d, {type}, "type");
    if (s == 0)
      s = vob__st(db_obj_set_info(
          d, type, global ? flags | vob__type_global_flag : flags & ~vob__type_global_flag));
    return s ? s : vob__write_event(d, type, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob__type_acquire(vob_vob_h_t_struct* h, uint32_t local, vob_vob_h_t_struct* gvob,
                      uint32_t gtype, vob_event_info_t* event) {
  if (!h || !local || !gvob || !gtype) return VOB_BAD_ARG();
  int global = 0;
  int st = vob_type_get_globalness(h, local, &global);
  if (st != 0) return st;
  if (global != 0) return global == 2 ? 0 : VOB_ST_INVALID;
  uint32_t hdef = 0, gdef = 0, link = 0;
  if ((st = make_global_def_type(h, event, &hdef)) != 0) return st;
  if ((st = make_global_def_type(gvob, event, &gdef)) != 0) return st;
  return vob_hlink_create(h, local, hdef, 0, 0, gvob, gtype, gdef, 0, 0, 0, 0, nullptr, nullptr,
                          event, &link);
}

int vob_type_make_local_copy(vob_vob_h_t_struct* h, vob_vob_h_t_struct* gvob, uint32_t gtype,
                             vob_event_info_t* event, uint32_t* copy) {
  return vob__type_make_local_copy(h, gvob, gtype, event, copy, true);
}

}  // extern "C"

int vob__type_make_local_copy(vob_vob_h_t_struct* h, vob_vob_h_t_struct* gvob, uint32_t gtype,
                              vob_event_info_t* event, uint32_t* copy, bool fire) {
  if (!h || !gvob || !gtype || !copy) return VOB_BAD_ARG();
  *copy = 0;
  std::vector<vob_vob_h_t_struct*> up;
  int st = admins(h, 1, &up);
  if (st != 0) return st;
  bool admin = false;
  for (vob_vob_h_t_struct* a : up) admin = admin || a == gvob;
  int global = 0;
  if ((st = vob_type_get_globalness(gvob, gtype, &global)) != 0) return st;
  if (!admin || global != 1) {
    vob__say("The type is not a global type of an administrative repository.\n");
    return VOB_ST_INVALID;
  }
  vob_mtype_t m = 0;
  char name[256];
  if ((st = vob_obj_get_mtype(gvob, gtype, &m)) != 0) return st;
  if ((st = vob_type_get_name(gvob, gtype, sizeof name, name)) != 0) return st;
  if (m != VOB_MTYPE_BRANCH_TYPE && m != VOB_MTYPE_LABEL_TYPE) {
    vob__say("Only branch and label types have local copies here.\n");
    return VOB_ST_INVALID;
  }
  uint32_t mine = 0;
  st = vob_type_lookup(h, m, name, &mine);
  if (st == 0) {
    // An existing type of the name is the copy only when it names this type.
    vob_vob_h_t_struct* g = nullptr;
    uint32_t gt = 0;
    if ((st = global_of(h, mine, &g, &gt)) != 0) return st;
    if (g != gvob || gt != gtype) {
      vob__say("A type named \"%s\" exists already.\n", name);
      return VOB_ST_EXISTS;
    }
    *copy = mine;
    return 0;
  }
  if (st != VOB_ST_NOT_FOUND) return st;
  // A copy made is a type made: the mktype triggers of every type of its
  // kind in this repository may refuse it, and are told once it is there.
  vob_trig_prep_t* prep = nullptr;
  int watched = 0;
  if (fire && (vob_trig_watched(h, VOB_TRIG_OP_MKTYPE, &watched) != 0 || watched) &&
      vob_trig_prepare_mktype(h, m, name, &prep) != 0)
    prep = nullptr;
  struct Prep {
    vob_trig_prep_t* p;
    ~Prep() { vob_trig_prep_free(p); }
  } held{prep};
  if (vob_trig_fire_prepared(prep, 1) != 0) return VOB_ST_FAIL;
  uint32_t hdef = 0, gdef = 0;
  if ((st = make_global_def_type(h, event, &hdef)) != 0) return st;
  if ((st = make_global_def_type(gvob, event, &gdef)) != 0) return st;
  st = m == VOB_MTYPE_BRANCH_TYPE ? vob_brtype_create(h, name, 0, event, &mine)
                                  : vob_lbtype_create(h, name, 0, event, &mine);
  if (st != 0) return st;
  uint32_t link = 0;
  st = vob_hlink_create(h, mine, hdef, 0, 0, gvob, gtype, gdef, 0, 0, 0, 0, nullptr, nullptr, event,
                        &link);
  if (st != 0) {
    // Without its hyperlink the type would be an ordinary one: it goes again.
    vob__call(h, 2, [&](db_handle_t* d) { return vob__st(db_obj_delete(d, mine)); });
    return st;
  }
  *copy = mine;
  if (prep) vob_trig_fire_obj(h, mine, VOB_TRIG_OP_MKTYPE, 0, name, nullptr);
  return 0;
}
