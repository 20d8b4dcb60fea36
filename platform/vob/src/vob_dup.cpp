// vob_dup.cpp - objects made under the OIDs another repository gave them:
// the copies a relocation makes of elements, branches, versions and their
// data.  Each call finds an object of that OID first and then makes
// nothing (*created 0), so a run that was stopped part way finds its copies
// again and goes on from there.
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "vob_data.h"

namespace {

// The object of an OID in the open transaction; 0 when there is none.
db_dbid_t by_oid(db_handle_t* d, const tbs_oid_t* oid) {
  db_dbid_t found = 0;
  if (db_obj_oid_to_dbid(d, oid, &found) != 0) return 0;
  return found;
}

// Calls fn(version) for every version of every branch of elem, the main
// branch's first, inside the open transaction; stops at fn's first failure.
template <class Fn>
int each_version(db_handle_t* d, db_dbid_t elem, Fn fn) {
  std::vector<db_dbid_t> branches;
  db_dbid_t main = 0;
  int s = vob__st(db_elem_get_main_branch(d, elem, &main));
  if (s == 0) branches.push_back(main);
  for (size_t i = 0; s == 0 && i < branches.size(); i++) {
    int32_t c = 0, n = 0;
    db_dbid_t batch[64];
    do {
      s = vob__st(db_branch_next_vers(d, branches[i], &c, 64, batch, &n));
      for (int k = 0; s == 0 && k < n; k++) {
        s = fn(batch[k]);
        int32_t c2 = 0, n2 = 0;
        db_dbid_t sub[64];
        do {
          if (s == 0) s = vob__st(db_ver_next_sub_branches(d, batch[k], &c2, 64, sub, &n2));
          for (int j = 0; s == 0 && j < n2; j++) branches.push_back(sub[j]);
        } while (s == 0 && c2);
        if (c2) db_cursor_close(d, &c2);
      }
    } while (s == 0 && c);
    if (c) db_cursor_close(d, &c);
  }
  return s;
}

}  // namespace

int vob_dup_create_elem(vob_vob_h_t_struct* h, const tbs_oid_t* oid, uint32_t eltype,
                        const tbs_oid_t* main_oid, const tbs_oid_t* ver0_oid, uint32_t dirver,
                        const char* name, vob_event_info_t* event, int* created, uint32_t* elem) {
  if (!h || !oid || !eltype || !main_oid || !ver0_oid || !dirver || !name || !*name || !created ||
      !elem)
    return VOB_BAD_ARG();
  *created = 0;
  int st = vob__call(h, 2, [&](db_handle_t* d) {
    if (db_dbid_t e = by_oid(d, oid)) {
      *elem = e;
      return 0;
    }
    std::string mgr;
    db_dbid_t main_type = 0;
    int s = vob__eltype_mgr(d, eltype, &mgr);
    if (s == 0) s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_MAIN_BRTYPE, &main_type));
    if (s == 0) s = vob__check_locks(d, {dirver}, "directory");
    db_dbid_t other = 0;
    if (s == 0 && db_nsdir_ver_lookup_entry(d, dirver, name, &other) == 0 && other) {
      vob__say("Entry named \"%s\" already exists.\n", name);
      s = VOB_ST_EXISTS;
    }
    vob_mtype_t emt = mgr.empty() ? VOB_MTYPE_NSDIR_ELEM : VOB_MTYPE_FILE_ELEM;
    vob_mtype_t vmt = mgr.empty() ? VOB_MTYPE_NSDIR_VERSION : VOB_MTYPE_VERSION;
    const fstat_db_t owner = vob__creator_fstat(mgr.empty() ? 0755 : 0444);
    db_dbid_t e = 0, b = 0, v0 = 0;
    tbs_oid_t eoid = *oid, boid = *main_oid, void0 = *ver0_oid;
    if (s == 0) s = vob__st(db_obj_create(d, &eoid, emt, nullptr, eltype, 0, &owner, &e));
    if (s == 0)
      s = vob__st(db_obj_create(d, &boid, VOB_MTYPE_BRANCH, nullptr, main_type, 0, nullptr, &b));
    if (s == 0) s = vob__st(db_elem_sprout_main_branch(d, e, b));
    if (s == 0) s = vob__st(db_obj_create(d, &void0, vmt, nullptr, 0, 0, nullptr, &v0));
    db_ctime_t t{static_cast<int32_t>(time(nullptr)), 0};
    if (s == 0) s = vob__st(db_branch_add_ver(d, b, v0, &t));
    if (s == 0) s = vob__st(db_nsdir_ver_catalog_obj(d, dirver, name, e));
    if (s == 0) s = vob__write_event(d, e, VOB_EVKIND_CREATE, VOB_OP_NONE, event);
    if (s == 0) s = vob__write_event(d, b, VOB_EVKIND_CREATE, VOB_OP_NONE, event);
    if (s == 0) s = vob__write_event(d, v0, VOB_EVKIND_CREATE, VOB_OP_NONE, event);
    if (s == 0) {
      *elem = e;
      *created = 1;
    }
    return s;
  });
  if (st == 0 && *created) VOB_FAULT_POINT("vob.dup.elem");
  return st;
}

int vob_dup_create_branch(vob_vob_h_t_struct* h, const tbs_oid_t* oid, uint32_t brtype,
                          uint32_t from_ver, const tbs_oid_t* ver0_oid, vob_event_info_t* event,
                          int* created, uint32_t* branch) {
  if (!h || !oid || !brtype || !from_ver || !ver0_oid || !created || !branch) return VOB_BAD_ARG();
  *created = 0;
  return vob__call(h, 2, [&](db_handle_t* d) {
    if (db_dbid_t b = by_oid(d, oid)) {
      *branch = b;
      return 0;
    }
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, from_ver, &m));
    vob_mtype_t vmt = m == VOB_MTYPE_NSDIR_VERSION ? VOB_MTYPE_NSDIR_VERSION : VOB_MTYPE_VERSION;
    db_dbid_t b = 0, v0 = 0;
    tbs_oid_t boid = *oid, void0 = *ver0_oid;
    if (s == 0)
      s = vob__st(db_obj_create(d, &boid, VOB_MTYPE_BRANCH, nullptr, brtype, 0, nullptr, &b));
    if (s == 0) s = vob__st(db_ver_sprout_branch(d, from_ver, b));
    if (s == 0) s = vob__st(db_obj_create(d, &void0, vmt, nullptr, 0, 0, nullptr, &v0));
    db_ctime_t t{static_cast<int32_t>(time(nullptr)), 0};
    if (s == 0) s = vob__st(db_branch_add_ver(d, b, v0, &t));
    if (s == 0) s = vob__write_event(d, b, VOB_EVKIND_CREATE, VOB_OP_NONE, event);
    if (s == 0) s = vob__write_event(d, v0, VOB_EVKIND_CREATE, VOB_OP_NONE, event);
    if (s == 0) {
      *branch = b;
      *created = 1;
    }
    return s;
  });
}

int vob_dup_create_version(vob_vob_h_t_struct* h, const tbs_oid_t* oid, uint32_t branch,
                           int32_t num, vob_event_info_t* event, int* created, uint32_t* ver) {
  if (!h || !oid || !branch || !created || !ver) return VOB_BAD_ARG();
  *created = 0;
  int st = vob__call(h, 2, [&](db_handle_t* d) {
    if (db_dbid_t v = by_oid(d, oid)) {
      *ver = v;
      return 0;
    }
    db_dbid_t elem = 0;
    int32_t m = 0;
    int s = vob__st(db_branch_get_elem(d, branch, &elem));
    if (s == 0) s = vob__st(db_obj_get_mtype(d, elem, &m));
    vob_mtype_t vmt = m == VOB_MTYPE_NSDIR_ELEM ? VOB_MTYPE_NSDIR_VERSION : VOB_MTYPE_VERSION;
    db_dbid_t v = 0;
    tbs_oid_t voi = *oid;
    if (s == 0) s = vob__st(db_obj_create(d, &voi, vmt, nullptr, 0, 0, nullptr, &v));
    // The copy keeps its number where versions were removed before it.
    int32_t next = 0;
    if (s == 0 && num > 0) s = vob__st(db_branch_get_next_ver_num(d, branch, &next));
    if (s == 0 && num > next) s = vob__st(db_dl_utl_set_next_ver_num(d, branch, num));
    db_ctime_t t{static_cast<int32_t>(time(nullptr)), 0};
    if (s == 0) s = vob__st(db_branch_add_ver(d, branch, v, &t));
    if (s == 0) s = vob__write_event(d, v, VOB_EVKIND_CHECKIN, VOB_OP_NONE, event);
    if (s == 0) {
      *ver = v;
      *created = 1;
    }
    return s;
  });
  if (st == 0 && *created) VOB_FAULT_POINT("vob.dup.version");
  return st;
}

int vob_dup_copy_ver_data(vob_vob_h_t_struct* h, uint32_t elem, vob_vob_h_t_struct* source,
                          uint32_t source_elem) {
  if (!h || !elem || !source || !source_elem) return VOB_BAD_ARG();
  // The source versions' containers, by version OID.  The OIDs are the
  // copies' own, so the managers' data stays valid byte for byte.
  std::vector<std::pair<tbs_oid_t, std::string>> src;
  tbs_oid_t eoid{};
  int st = vob__call(source, 1, [&](db_handle_t* d) {
    int s = vob__get_oid(d, source_elem, &eoid);
    if (s == 0)
      s = each_version(d, source_elem, [&](db_dbid_t v) {
        uint32_t cont = 0;
        std::string rel;
        tbs_oid_t voi{};
        int r = vob__ver_container(d, v, &cont, &rel);
        if (r == 0) r = vob__get_oid(d, v, &voi);
        if (r == 0 && !rel.empty()) src.push_back({voi, rel});
        return r;
      });
    return s;
  });
  if (st != 0 || src.empty()) return st;
  // One copy per source container, written beside its place first.
  std::map<std::string, std::string> copies;
  std::string dir = h->storage + "/s/" VOB_SOURCE_POOL;
  mkdir(dir.c_str(), 0755);
  for (auto& [voi, rel] : src) {
    if (copies.count(rel)) continue;
    std::string fresh = vob__fresh_container(eoid);
    if ((st = vob__copy_file(source->storage + "/" + rel, h->storage + "/" + fresh, 0444)) != 0)
      break;
    copies[rel] = fresh;
  }
  if (st == 0)
    st = vob__call(h, 2, [&](db_handle_t* d) {
      std::map<std::string, uint32_t> named;
      int s = 0;
      for (auto& [voi, rel] : src) {
        db_dbid_t v = by_oid(d, &voi);
        if (!v) continue;
        uint32_t cont = 0;
        std::string have;
        s = vob__ver_container(d, v, &cont, &have);
        if (s == 0 && !have.empty()) continue;  // copied before
        auto it = named.find(rel);
        if (it == named.end()) {
          uint32_t c = 0;
          if (s == 0) s = vob__name_container(d, h, copies[rel], &c, true);
          if (s == 0) it = named.emplace(rel, c).first;
        }
        if (s == 0) s = vob__st(db_ver_set_container(d, v, it->second));
        if (s != 0) break;
      }
      return s;
    });
  if (st != 0)
    for (auto& [from, to] : copies) vob__remove_stg_file(h->storage + "/" + to);
  return st;
}

int vob_dup_drop_cleartexts(vob_vob_h_t_struct* h, const uint32_t* elems, int count) {
  if (!h || count < 0 || (count > 0 && !elems)) return VOB_BAD_ARG();
  vob__path_list paths;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    for (int i = 0; i < count; i++) {
      vob_mtype_t m = 0;
      std::string dir;
      int s = vob__st(db_obj_get_mtype(d, elems[i], &m));
      if (s == 0 && m != VOB_MTYPE_FILE_ELEM) s = VOB_ST_INVALID;
      if (s == 0) s = vob__elem_clear_pool_dir(d, elems[i], &dir);
      if (s == 0)
        s = each_version(d, elems[i], [&](db_dbid_t v) {
          tbs_oid_t o{};
          int r = vob__get_oid(d, v, &o);
          if (r == 0) paths.add_cleartext(dir, o);
          return r;
        });
      if (s != 0) return s;
    }
    return 0;
  });
  if (st == 0) vob__litter_after_change(h, std::move(paths));
  return st;
}

int vob_dup_create_slink(vob_vob_h_t_struct* h, const tbs_oid_t* oid, const char* text,
                         uint32_t dirver, const char* name, vob_event_info_t* event, int* created,
                         uint32_t* slink) {
  if (!h || !oid || !text || std::strlen(text) > 4095 || !dirver || !name || !*name || !created ||
      !slink)
    return VOB_BAD_ARG();
  *created = 0;
  return vob__call(h, 2, [&](db_handle_t* d) {
    if (db_dbid_t l = by_oid(d, oid)) {
      *slink = l;
      return 0;
    }
    db_dbid_t other = 0, made = 0;
    if (db_nsdir_ver_lookup_entry(d, dirver, name, &other) == 0 && other)
      return static_cast<int>(VOB_ST_EXISTS);
    tbs_oid_t loid = *oid;
    int s = vob__st(db_obj_create(d, &loid, VOB_MTYPE_SLINK, nullptr, 0, 0, nullptr, &made));
    if (s == 0) s = vob__st(db_slink_set_text(d, made, text));
    if (s == 0) s = vob__st(db_nsdir_ver_catalog_obj(d, dirver, name, made));
    if (s == 0) s = vob__write_event(d, made, VOB_EVKIND_CREATE, VOB_OP_NONE, event);
    if (s == 0) {
      *slink = made;
      *created = 1;
    }
    return s;
  });
}

int vob_dup_remove_slink(vob_vob_h_t_struct* h, uint32_t slink, vob_event_info_t* event) {
  if (!h || !slink) return VOB_BAD_ARG();
  vob_mtype_t m = 0;
  int st = vob_obj_get_mtype(h, slink, &m);
  if (st == 0 && m != VOB_MTYPE_SLINK) st = VOB_ST_INVALID;
  // Every name of the link, in whatever directory version holds it.
  std::vector<std::pair<uint32_t, std::string>> names;
  vob_cursor_h_t_struct* c = nullptr;
  std::vector<uint32_t> dirs;
  while (st == 0) {
    uint32_t b[64];
    int n = 0;
    st = vob_obj_next_parent_nsdirs(h, slink, &c, 64, b, &n);
    if (st == 0) dirs.insert(dirs.end(), b, b + n);
    if (n == 0 || !c) break;
  }
  if (c) vob_ob_cursor_close(h, &c);
  stg_area_t area = stg_create_area(4096);
  for (size_t i = 0; st == 0 && i < dirs.size(); i++) {
    for (;;) {
      char* got[64];
      uint32_t objs[64];
      int n = 0;
      st = vob_nsdir_next_entries(h, dirs[i], &c, 64, area, got, objs, &n);
      for (int k = 0; st == 0 && k < n; k++)
        if (objs[k] == slink) names.push_back({dirs[i], got[k]});
      if (st != 0 || n == 0 || !c) break;
    }
    if (c) vob_ob_cursor_close(h, &c);
  }
  stg_delete_area(&area);
  if (st != 0) return st;
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = 0;
    for (const auto& [dir, name] : names) {
      if (s == 0) s = vob__st(db_nsdir_ver_uncatalog_obj(d, dir, name.c_str()));
      if (s == 0) s = vob__write_event(d, dir, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
    }
    if (s == 0) s = vob__st(db_obj_delete(d, slink));
    return s;
  });
}
