// vob_ns.cpp - directories, versions by branch path, pools, inherited
// hyperlinks, and the names that need a view.  Until views exist a
// pathname lies in no view: only a repository's tag names something (its
// root directory element).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vob/vob_view.h"
#include "vob_int.h"

namespace {

// The repository whose tag is the whole pathname, and its root element.
int root_of_tag(const char* pname, vob_vob_h_t_struct** vob, uint32_t* dbid) {
  if (!pname || !vob || !dbid) return VOB_BAD_ARG();
  vob_vob_h_t_struct* v = nullptr;
  int st = vob_resolve_vob(pname, 0, &v);
  if (st != 0) return st;
  if (v->tag != pname) return VOB_ST_NOT_FOUND;  // a path below the tag: no view selects it
  uint32_t root = 0;
  st = vob_ob_get_wk_obj(v, VOB_WKOBJ_ROOT_DIR, &root);
  if (st == 0) {
    *vob = v;
    *dbid = root;
  }
  return st;
}

bool all_digits(const std::string& s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

extern "C" {

int vob_nsdir_next_entries(vob_vob_h_t_struct* h, uint32_t dirver, vob_cursor_h_t_struct** cursor,
                           int max, stg_area_t area, char** names, uint32_t* dbids, int* count) {
  if (!h || !dirver || !cursor || max <= 0 || !area || !names || !dbids || !count)
    return VOB_BAD_ARG();
  *count = 0;
  vob_cursor_h_t_struct* c = *cursor;
  if (c && c->last) {
    delete c;
    *cursor = nullptr;
    return 0;
  }
  int32_t last = c ? c->pos : 0, n = 0, done = 0;
  std::vector<db_nsent_t> ents(static_cast<size_t>(max));
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    std::vector<char> text(8192);
    for (;;) {
      int32_t used = 0;
      int32_t s = db_nsdir_ver_next_entries(d, dirver, 0, last, text.data(),
                                            static_cast<int32_t>(text.size()), &used, ents.data(),
                                            max, &n, &done);
      if (s == 14 && text.size() < (1u << 20)) {
        text.resize(text.size() * 2);
        continue;
      }
      if (s != 0) return vob__st(s);
      for (int i = 0; i < n; i++) {
        names[i] = stg_area_strdup(area, ents[static_cast<size_t>(i)].name);
        dbids[i] = ents[static_cast<size_t>(i)].obj;
        last = ents[static_cast<size_t>(i)].number;
      }
      return 0;
    }
  });
  if (st != 0 || n == 0) {
    delete c;
    *cursor = nullptr;
    return st;
  }
  if (!c) {
    c = new vob_cursor_h_t_struct;
    c->vob = h;
  }
  c->pos = last;
  c->last = done != 0;
  *cursor = c;
  *count = n;
  return 0;
}

int vob_nsdir_check_writable(vob_vob_h_t_struct* h, uint32_t dirver) {
  vob_mtype_t m = 0;
  int st = vob_obj_get_mtype(h, dirver, &m);
  if (st != 0) return st;
  if (m != VOB_MTYPE_NSDIR_VERSION) return VOB_ST_INVALID;
  int out = 0;
  st = vob_ver_is_checked_out(h, dirver, &out);
  return st ? st : out ? 0 : VOB_ST_FAIL;
}

// "/main/3", "/main/dev/LATEST": branch type names from the main branch
// down, then a version number or LATEST.
int vob_elem_idstr_to_version(vob_vob_h_t_struct* h, uint32_t elem, const char* idstr,
                              uint32_t* ver) {
  if (!h || !elem || !idstr || !ver) return VOB_BAD_ARG();
  std::vector<std::string> parts;
  std::string s = idstr;
  if (s.empty() || s[0] != '/') return VOB_ST_INVALID;
  size_t p = 1;
  while (p <= s.size()) {
    size_t q = s.find('/', p);
    if (q == std::string::npos) q = s.size();
    if (q == p) return VOB_ST_INVALID;
    parts.push_back(s.substr(p, q - p));
    p = q + 1;
  }
  if (parts.size() < 2 || (!all_digits(parts.back()) && parts.back() != "LATEST"))
    return VOB_ST_INVALID;
  db_dbid_t found = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t bra = 0, type = 0;
    int s2 = vob__st(db_elem_get_main_branch(d, elem, &bra));
    if (s2) return s2;
    if ((s2 = vob__st(db_obj_get_type(d, bra, &type))) != 0) return s2;
    char name[256] = "";
    if (db_obj_get_name(d, type, sizeof name, name) != 0 || parts[0] != name)
      return static_cast<int>(VOB_ST_NOT_FOUND);
    for (size_t i = 1; i + 1 < parts.size(); i++) {
      db_dbid_t t = 0, sub = 0;
      if ((s2 = vob__st(db_obj_resolve_name(d, VOB_MTYPE_BRANCH_TYPE, parts[i].c_str(), &t))) != 0)
        return s2;
      if (!t) return static_cast<int>(VOB_ST_NOT_FOUND);
      if ((s2 = vob__st(db_branch_lookup_sub_branch(d, bra, t, &sub))) != 0) return s2;
      bra = sub;
    }
    if (parts.back() == "LATEST") {
      db_ctime_t none{0, 0};
      int32_t latest = 0;
      return vob__st(db_branch_get_latest_ver(d, bra, &none, &found, &latest));
    }
    return vob__st(db_branch_get_ver(d, bra, std::atoi(parts.back().c_str()), &found));
  });
  if (st == 0 && !found) st = VOB_ST_NOT_FOUND;
  if (st == 0) *ver = found;
  return st;
}

int vob_pool_get_poolkind(vob_vob_h_t_struct* h, uint32_t pool, int32_t* kind) {
  if (!h || !pool || !kind) return VOB_BAD_ARG();
  int32_t k = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    pool_info_t info{};
    int s = vob__st(db_pool_get_info(d, pool, &info));
    if (s == 0) {
      k = info.words[0];
      db_pool_free_info(d, &info);
    }
    return s;
  });
  if (st == 0) *kind = k;
  return st;
}

int vob_ver_next_inh_hlinks(vob_vob_h_t_struct* h, uint32_t ver, uint32_t type,
                            vob_cursor_h_t_struct** cursor, int max, vob_inh_hlink_t* out,
                            int* count) {
  if (!h || !ver || !out || max <= 0) return VOB_BAD_ARG();
  std::vector<db_inherited_hlink_t> got(static_cast<size_t>(max));
  int st = vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_ver_next_inherited_hlinks(d, ver, 0, type, 0, id, max, got.data(), n);
  });
  for (int i = 0; st == 0 && i < *count; i++) {
    const auto& g = got[static_cast<size_t>(i)];
    out[i] = {g.ver, g.hltype, g.hlink_oid, g.depth};
  }
  return st;
}

int vob_obj_to_pname_flags(vob_vob_h_t_struct* h, uint32_t dbid, const char*, int, size_t size,
                           char* buf) {
  if (!h || !dbid || !buf || !size) return VOB_BAD_ARG();
  uint32_t root = 0;
  int st = vob_ob_get_wk_obj(h, VOB_WKOBJ_ROOT_DIR, &root);
  if (st != 0) return st;
  if (dbid != root || h->tag.empty()) return VOB_ST_NOT_FOUND;
  return vob__copy(h->tag, size, buf);
}

int vob_obj_to_pname(vob_vob_h_t_struct* h, uint32_t dbid, const char* view_tag, size_t size,
                     char* buf) {
  return vob_obj_to_pname_flags(h, dbid, view_tag, 0, size, buf);
}

int vob_utl_get_view_from_path(const char* pname, size_t size, char* view_tag) {
  if (!pname || !view_tag || !size) return VOB_BAD_ARG();
  // The view library answers through its hook; without one no path is in a view.
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  if (!hooks || !hooks->path_to_view) return VOB_ST_NOT_FOUND;
  vob_view_ident_t v{};
  int st = hooks->path_to_view(hooks->ctx, pname, &v);
  if (st != 0) return st;
  v.tag[sizeof v.tag - 1] = '\0';
  if (!v.tag[0]) return VOB_ST_NOT_FOUND;
  return vob__copy(v.tag, size, view_tag);
}

int vob_utl_get_visible_pnames(vob_vob_h_t_struct* h, uint32_t dbid, const char* view_tag,
                               stg_area_t area, char*** pnames, int* count) {
  if (!h || !dbid || !area || !pnames || !count) return VOB_BAD_ARG();
  char buf[1024];
  int st = vob_obj_to_pname(h, dbid, view_tag, sizeof buf, buf);
  *pnames = nullptr;
  *count = 0;
  if (st == VOB_ST_NOT_FOUND) return 0;
  if (st != 0) return st;
  *pnames = static_cast<char**>(stg_alloc(area, sizeof(char*)));
  if (!*pnames) return VOB_ST_FAIL;
  (*pnames)[0] = stg_area_strdup(area, buf);
  *count = 1;
  return 0;
}

int vob_utl_get_significant_pnames(vob_vob_h_t_struct* h, uint32_t dbid, const char* view_tag,
                                   stg_area_t area, char*** pnames, int* count) {
  return vob_utl_get_visible_pnames(h, dbid, view_tag, area, pnames, count);
}

int vob_resolve_elem(const char* pname, int, vob_vob_h_t_struct** vob, uint32_t* elem) {
  return root_of_tag(pname, vob, elem);
}

int vob_resolve_nsdir(const char* pname, int, vob_vob_h_t_struct** vob, uint32_t* dir) {
  return root_of_tag(pname, vob, dir);
}

int vob_resolve_l_vob_obj(const char* pname, int, vob_vob_h_t_struct** vob, uint32_t* dbid) {
  return root_of_tag(pname, vob, dbid);
}

}  // extern "C"
