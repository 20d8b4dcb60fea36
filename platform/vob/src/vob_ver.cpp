// vob_ver.cpp - elements, branches and versions: creation, the checkout
// family, removal, the version tree's look-ups and names in directories.
//
// A change that touches an element's data runs the type manager first,
// writing a new container under a fresh name; the transaction then checks
// that nothing moved meanwhile (the container still the one the manager
// read, the checkout still there), names the new container and commits;
// the old container is removed last.  A kill anywhere leaves the old state
// or the new one, and at most one unreferenced container file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "db/db_misc.h"
#include "ks/imsg.h"
#include "ks/strutl.h"
#include "os/clock.h"
#include "os/watch.h"
#include "vob_data.h"

namespace {

int first_op = 1, last_op = 1;  // the series of the command's operands

std::string obj_name(db_handle_t* d, uint32_t obj) {
  char buf[1024] = "";
  db_obj_get_name(d, obj, sizeof buf, buf);
  return buf;
}

// The branch type of that name, 0 when none (or unreadable); kept for v's
// shared read when v is given, like the names below.
db_dbid_t branch_type(db_handle_t* d, const char* name, vob_vob_h_t_struct* v) {
  const bool keep = v && v->db == d && vob__read_holds(v, v->read_since);
  if (keep)
    if (const uint32_t* kept = v->read_btypes.find(v->read_since, std::string_view(name)))
      return *kept;
  db_dbid_t type = 0;
  if (db_obj_resolve_name(d, VOB_MTYPE_BRANCH_TYPE, name, &type) != 0) return 0;
  if (keep) v->read_btypes.keep(v->read_since, name, type);
  return type;
}

// "/main/dev": branch type names from the main branch down (their names
// kept for v's shared read when v is given).
int branch_path(db_handle_t* d, uint32_t bra, std::string* out, vob_vob_h_t_struct* v = nullptr) {
  // Kept, like the names, only for the shared read (never in a change).
  const bool keep = v && v->db == d && vob__read_holds(v, v->read_since);
  if (keep)
    if (const std::string* kept = v->read_paths.find(v->read_since, bra)) {
      *out = *kept;
      return 0;
    }
  const uint32_t first = bra;
  std::string path;
  for (int depth = 0; bra && depth < 1000; depth++) {
    db_dbid_t type = 0, from = 0;
    int s = vob__st(db_obj_get_type(d, bra, &type));
    if (s == 0) s = vob__st(db_branch_get_pred_ver(d, bra, &from));
    if (s != 0) return s;
    path = "/" + vob__read_type_name(v, d, type) + path;
    bra = 0;
    if (from && (s = vob__st(db_ver_get_branch(d, from, &bra))) != 0) return s;
  }
  if (keep) v->read_paths.keep(v->read_since, first, path);
  *out = path;
  return 0;
}

int ver_idstr(db_handle_t* d, uint32_t ver, std::string* out, vob_vob_h_t_struct* v = nullptr) {
  db_dbid_t bra = 0, ck = 0, elem = 0;
  int32_t num = 0, got = 0;
  // The branch and the number from one read of the version.
  int s = vob__st(db_ver_get_details(d, &ver, 1, &elem, &bra, &num, &got));
  if (s == 0 && got != 1) s = VOB_ST_INVALID;
  std::string path;
  if (s == 0) s = branch_path(d, bra, &path, v);
  if (s != 0) return s;
  *out = path + "/" +
         (db_ver_get_ckout(d, ver, &ck) == 0 ? std::string("CHECKEDOUT") : std::to_string(num));
  return 0;
}

int latest(db_handle_t* d, uint32_t bra, db_dbid_t* ver) {
  db_ctime_t none{0, 0};
  int32_t l = 0;
  return vob__st(db_branch_get_latest_ver(d, bra, &none, ver, &l));
}

// The view's record in the repository: found (1002 when the view holds
// nothing here) or, with make, created.
int view_dbid(db_handle_t* d, const vob_view_ident_t& v, bool make, db_dbid_t* out) {
  if (!make) return vob__st(db_view_find(d, &v.uuid, out));
  int32_t created = 0;
  return vob__st(db_view_create(d, &v.uuid, v.host, v.storage, out, &created));
}

std::string view_label(const vob_view_ident_t& v) {
  return vob__in_view(v) ? std::string(v.tag) : std::string("(no view)");
}

// The view holding a reserved checkout of the branch, by its tag or storage.
std::string reserver(db_handle_t* d, uint32_t bra) {
  db_dbid_t co = 0;
  if (db_branch_get_locking_ckout(d, bra, &co) != 0) return "";
  db_dbid_t c = 0, b = 0, view = 0, pred = 0, master = 0;
  int32_t lock = 0, val = 0, pn = 0;
  tbs_uuid_t u{};
  char host[256] = "", path[1024] = "";
  db_ckout_get_info(d, co, &c, &b, &view, &lock, &val, &pred, &pn, &master, &u, sizeof host, host,
                    sizeof path, path);
  if (tbs_uuid_is_null(&u)) return "(no view)";
  return std::string(host) + ":" + path;
}

std::string time_text(int64_t t) {
  char buf[64] = "";
  time_t tt = static_cast<time_t>(t);
  struct tm tmv;
  if (localtime_r(&tt, &tmv)) strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tmv);
  return buf;
}

// Facts of an element read at the start of a data change.
struct ElemFacts {
  vob_mtype_t mtype = 0;
  uint32_t eltype = 0;
  std::string mgr;
  tbs_oid_t oid{};
  std::string pool_dir;   // where its new containers go
  std::string clear_dir;  // where its cleartexts go
};

int elem_facts(db_handle_t* d, uint32_t elem, ElemFacts* f) {
  int s = vob__st(db_obj_get_mtype(d, elem, &f->mtype));
  if (s == 0 && !vob_utl_mtype_is_elem(f->mtype)) return VOB_ST_INVALID;
  if (s == 0) s = vob__st(db_obj_get_type(d, elem, &f->eltype));
  if (s == 0) s = vob__get_oid(d, elem, &f->oid);
  if (s == 0 && f->mtype == VOB_MTYPE_FILE_ELEM) s = vob__eltype_mgr(d, f->eltype, &f->mgr);
  if (s == 0 && f->mtype == VOB_MTYPE_FILE_ELEM && f->mgr.empty()) s = VOB_ST_INVALID;
  if (s == 0 && f->mtype == VOB_MTYPE_FILE_ELEM) s = vob__elem_pool_dir(d, elem, &f->pool_dir);
  if (s == 0 && f->mtype == VOB_MTYPE_FILE_ELEM)
    s = vob__elem_clear_pool_dir(d, elem, &f->clear_dir);
  return s;
}

// The objects whose locks govern a change of a branch of an element.
std::vector<uint32_t> lock_scope(db_handle_t* d, uint32_t elem, uint32_t bra) {
  std::vector<uint32_t> objs{elem};
  db_dbid_t t = 0;
  if (db_obj_get_type(d, elem, &t) == 0 && t) objs.push_back(t);
  if (bra) {
    objs.push_back(bra);
    if (db_obj_get_type(d, bra, &t) == 0 && t) objs.push_back(t);
  }
  db_dbid_t vob = 0;
  if (db_get_wk_obj(d, VOB_WKOBJ_VOB, &vob) == 0) objs.push_back(vob);
  return objs;
}

// A hyperlink whose other end lies in another repository: that repository's
// arrow (and the hyperlink itself when it lives there) goes after the
// removal's own update.
struct FarArrow {
  tbs_oid_t vob, hlink, end;
};
using FarArrows = std::vector<FarArrow>;

// Deletions held back so that a run of them reaches the engine in one call,
// in the order they were asked for; whatever must come after them flushes.
struct HeldDeletions {
  db_handle_t* d;
  std::vector<db_dbid_t> objs;
  int flush() {
    if (objs.empty()) return 0;
    int32_t done = 0;
    int s = vob__st(db_obj_delete_list(d, objs.data(), static_cast<int32_t>(objs.size()), &done));
    objs.clear();
    return s;
  }
};

// Deletes the hyperlinks with an end at obj, inside the update that deletes
// obj, so that none is left naming an object that is gone: a hyperlink of
// this repository goes with its object, another repository's only its arrow.
// The other repositories' part is noted in far when far is given.
int drop_hlinks(db_handle_t* d, db_dbid_t obj, FarArrows* far = nullptr,
                HeldDeletions* held = nullptr) {
  std::vector<db_dbid_t> arrows;
  // Both ends in one walk of the keys; only an object with many arrows
  // scans each end.
  db_dbid_t to[64], from[64];
  int32_t n_to = 0, n_from = 0;
  int32_t both = db_obj_get_both_arrows(d, obj, 0, 64, to, &n_to, from, &n_from);
  if (both == 0) {
    arrows.assign(from, from + n_from);
    arrows.insert(arrows.end(), to, to + n_to);
  } else if (both != DB_ST_NOTHING) {
    return vob__st(both);
  }
  for (int32_t from_end : {1, 0}) {
    if (both == 0) break;
    int32_t cursor = 0, n = 0;
    db_dbid_t batch[64];
    do {
      int s = vob__st(db_obj_next_arrows(d, obj, from_end, 0, &cursor, 64, batch, &n));
      if (s != 0) {
        if (cursor) db_cursor_close(d, &cursor);
        return s;
      }
      arrows.insert(arrows.end(), batch, batch + n);
    } while (cursor);
  }
  std::sort(arrows.begin(), arrows.end());
  arrows.erase(std::unique(arrows.begin(), arrows.end()), arrows.end());
  if (arrows.empty()) return 0;
  // Asked only of an object with arrows: most removed objects have none.
  tbs_oid_t mine{}, obj_oid{};
  if (far) {
    db_dbid_t v = 0;
    int s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_VOB, &v));
    if (s == 0) s = vob__get_oid(d, v, &mine);
    if (s == 0) s = vob__get_oid(d, obj, &obj_oid);
    if (s != 0) return s;
  }
  // The arrows go after the deletions asked for before them.
  if (held)
    if (int s = held->flush()) return s;
  for (db_dbid_t a : arrows) {
    db_arrow_info_t i;
    int s = vob__st(db_arrow_get(d, a, &i.hlink_type, &i.hlink_vob_oid, &i.hlink_oid,
                                 &i.from_vob_oid, &i.from_oid, &i.to_vob_oid, &i.to_oid));
    db_dbid_t hl = 0;
    bool here = s == 0 && db_obj_oid_to_dbid(d, &i.hlink_oid, &hl) == 0 && hl == a;
    if (s == 0 && far) {
      // The end that is not obj: with both ends here nothing is far.
      bool from_is_obj = tbs_oid_eq(&i.from_oid, &obj_oid) != 0;
      const tbs_oid_t& ev = from_is_obj ? i.to_vob_oid : i.from_vob_oid;
      const tbs_oid_t& eo = from_is_obj ? i.to_oid : i.from_oid;
      if (!tbs_oid_is_null(&ev) && !tbs_oid_eq(&ev, &mine)) far->push_back({ev, i.hlink_oid, eo});
    }
    if (s == 0) s = vob__st(db_arrow_delete(d, a));
    if (s == 0 && here) s = vob__st(db_obj_delete(d, hl));
    if (s != 0) return s;
  }
  return 0;
}

// Deletes a branch with its versions and the branches sprouted from them,
// newest first, inside an update; oids of the versions gone are collected.
// The records' deletions are held in held, for its caller to flush.
int delete_branch_tree(db_handle_t* d, uint32_t bra, std::vector<tbs_oid_t>* gone,
                       std::set<std::string>* conts, FarArrows* far, HeldDeletions* held) {
  std::vector<db_dbid_t> vers;
  int32_t cursor = 0, n = 0;
  db_dbid_t batch[64];
  do {
    int s = vob__st(db_branch_next_vers(d, bra, &cursor, 64, batch, &n));
    if (s != 0) {
      if (cursor) db_cursor_close(d, &cursor);
      return s;
    }
    vers.insert(vers.end(), batch, batch + n);
  } while (cursor);
  for (auto it = vers.rbegin(); it != vers.rend(); ++it) {
    std::vector<db_dbid_t> subs;
    cursor = 0;
    do {
      int s = vob__st(db_ver_next_sub_branches(d, *it, &cursor, 64, batch, &n));
      if (s != 0) {
        if (cursor) db_cursor_close(d, &cursor);
        return s;
      }
      subs.insert(subs.end(), batch, batch + n);
    } while (cursor);
    for (db_dbid_t sb : subs) {
      int s = delete_branch_tree(d, sb, gone, conts, far, held);
      if (s != 0) return s;
    }
    tbs_oid_t oid;
    if (vob__get_oid(d, *it, &oid) == 0) gone->push_back(oid);
    uint32_t cont = 0;
    std::string rel;
    if (vob__ver_container(d, *it, &cont, &rel) == 0 && !rel.empty()) conts->insert(rel);
    int s = drop_hlinks(d, *it, far, held);
    if (s != 0) return s;
    held->objs.push_back(*it);
  }
  int s = drop_hlinks(d, bra, far, held);
  if (s == 0) held->objs.push_back(bra);
  return s;
}

// The other repositories' share of the hyperlinks a removal took: each
// repository's arrow, and the hyperlink object where it lives there, with a
// removal event on the end that stays.  A repository that cannot be opened
// or changed now keeps its arrow; checkvob -hlinks finds it later.
void drop_far_arrows(const FarArrows& far, vob_event_info_t* event) {
  for (const auto& f : far) {
    vob_vob_h_t_struct* other = nullptr;
    if (vob__open_family(&f.vob, &other) != 0) continue;
    vob__call(other, 2, [&](db_handle_t* d) {
      db_dbid_t arrow = 0, hl = 0, end = 0;
      int32_t s = db_hlink_find_arrow(d, &f.hlink, &arrow);
      if (s == DB_ST_NOTHING) return 0;
      bool here = s == 0 && db_obj_oid_to_dbid(d, &f.hlink, &hl) == 0 && hl == arrow;
      int st = vob__st(s ? s : db_arrow_delete(d, arrow));
      if (st == 0 && here) st = vob__st(db_obj_delete(d, hl));
      if (st == 0) st = vob__wkf_hlink_removed(d, &f.end, arrow);
      if (st == 0 && (db_obj_oid_to_dbid(d, &f.end, &end) != 0 || !end))
        st = vob__st(db_get_wk_obj(d, VOB_WKOBJ_VOB, &end));
      return st ? st : vob__write_event(d, end, VOB_EVKIND_MODIFY, VOB_OP_RMHLINK, event);
    });
  }
}

}  // namespace

int vob__drop_hlinks(db_handle_t* d, db_dbid_t obj) {
  return drop_hlinks(d, obj);
}

int vob__make_merge(db_handle_t* d, vob_vob_h_t_struct* v, uint32_t from, uint32_t to,
                    const vob_event_info_t* event) {
  db_dbid_t type = 0;
  int s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_HLTYPE_MERGE, &type));
  tbs_oid_t vob_oid, from_oid, to_oid, hl_oid;
  tbs_uuid_to_oid(&v->family, &vob_oid);
  if (s == 0) s = vob__get_oid(d, from, &from_oid);
  if (s == 0) s = vob__get_oid(d, to, &to_oid);
  if (s != 0) return s;
  tbs_oid_create(&hl_oid);
  db_dbid_t made = 0, arrow = 0;
  const fstat_db_t owner = vob__creator_fstat(vob__type_mode);
  s = vob__st(db_obj_create(d, &hl_oid, VOB_MTYPE_HLINK, nullptr, type, 0, &owner, &made));
  if (s == 0)
    s = vob__st(db_arrow_create(d, type, &vob_oid, &hl_oid, &vob_oid, &from_oid, &vob_oid, &to_oid,
                                &arrow));
  return s ? s : vob__write_event(d, made, VOB_EVKIND_CREATE, VOB_OP_MKHLINK, event);
}

// The page cache's size while many elements are removed (vob_ob_removal_pages).
constexpr int kRemovalPages = 256;

// The holds of the commands' shared reads (vob_ob_hold_command_reads).
static int command_reads_held = 0;

extern "C" {

void vob_ob_end_reads(void) {
  vob__end_reads();
}

void vob_ob_end_command_reads(void) {
  if (command_reads_held == 0)
    vob__end_reads();
  else
    vob__end_old_reads();
}

void vob_ob_hold_command_reads(int on) {
  if (on) {
    command_reads_held++;
  } else if (command_reads_held > 0 && --command_reads_held == 0) {
    vob__end_reads();
  }
}

void vob_ob_listing_pages(int on) {
  // 768 pages of 4 KiB: the index leaves a 20,000-element listing's finds
  // come back to mostly stay (the engine keeps a found leaf longer than the
  // record pages streaming past it); the ordinary 60 made every folder read
  // them again.
  vob_ob_listing_pages_sized(on, 768);
}

void vob_ob_listing_pages_sized(int on, int pages) {
  db__misc_bulk_pages(on ? 1 : 0, pages);
}

void vob_ob_removal_pages(int on) {
  // A change removing hundreds of elements alters thousands of pages; in
  // the ordinary 60 each was spilled to the log, journaled and read back
  // many times over.  256 take nearly all of that away (more gain little
  // and cost 8 KiB a page).
  db__misc_bulk_pages(on ? 1 : 0, kRemovalPages);
}

int vob_utl_set_series_next_op(int first, int last) {
  first_op = first != 0;
  last_op = last != 0;
  return 0;
}

// ---- look-ups ----

int vob_elem_get_main_branch(vob_vob_h_t_struct* h, uint32_t elem, uint32_t* branch) {
  if (!h || !elem || !branch) return VOB_BAD_ARG();
  db_dbid_t b = 0;
  int st = vob__call(h, 1,
                     [&](db_handle_t* d) { return vob__st(db_elem_get_main_branch(d, elem, &b)); });
  if (st == 0 && !b) st = VOB_ST_NOT_FOUND;
  if (st == 0) *branch = b;
  return st;
}

int vob_elem_get_branch(vob_vob_h_t_struct* h, uint32_t elem, const char* name, uint32_t* branch) {
  if (!h || !elem || !name || !*name || !branch) return VOB_BAD_ARG();
  db_dbid_t found = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    if (name[0] == '/') {
      db_dbid_t main = 0;
      int s = vob__st(db_elem_get_main_branch(d, elem, &main));
      if (s != 0) return s;
      // A branch path: each step a sub-branch of the one before.
      std::vector<std::string> parts;
      std::string p = name;
      for (size_t at = 1; at <= p.size();) {
        size_t q = p.find('/', at);
        if (q == std::string::npos) q = p.size();
        if (q == at) return static_cast<int>(VOB_ST_INVALID);
        parts.push_back(p.substr(at, q - at));
        at = q + 1;
      }
      db_dbid_t t = 0;
      if (parts.empty() || db_obj_get_type(d, main, &t) != 0 ||
          vob__read_type_name(h, d, t) != parts[0])
        return static_cast<int>(VOB_ST_NOT_FOUND);
      db_dbid_t bra = main;
      for (size_t i = 1; i < parts.size(); i++) {
        db_dbid_t type = branch_type(d, parts[i].c_str(), h), sub = 0;
        if (!type) return static_cast<int>(VOB_ST_NOT_FOUND);
        if (db_branch_lookup_sub_branch(d, bra, type, &sub) != 0)
          return static_cast<int>(VOB_ST_NOT_FOUND);
        bra = sub;
      }
      found = bra;
      return 0;
    }
    // A branch type: the element's one branch of it, read off the key (an
    // element that does not exist has none).
    db_dbid_t type = branch_type(d, name, h);
    if (!type) return static_cast<int>(VOB_ST_NOT_FOUND);
    // A type of few branches, kept for the read, answers from memory.
    if (const vob__elem_pairs* few =
            vob__read_elem_pairs(h, d, h->read_btype_elems, type, db_branch_type_elems)) {
      found = few->of(elem);
      return found ? 0 : static_cast<int>(VOB_ST_NOT_FOUND);
    }
    return vob__st(db_branch_lookup_named_branch(d, type, elem, &found));
  });
  if (st == 0) *branch = found;
  return st;
}

int vob_branch_get_ver(vob_vob_h_t_struct* h, uint32_t branch, int32_t num, uint32_t* ver) {
  if (!h || !branch || !ver || num < 0) return VOB_BAD_ARG();
  db_dbid_t v = 0;
  int st = vob__call(
      h, 1, [&](db_handle_t* d) { return vob__st(db_branch_get_ver(d, branch, num, &v)); });
  if (st == 0) *ver = v;
  return st;
}

int vob_branch_get_latest_ver(vob_vob_h_t_struct* h, uint32_t branch, uint32_t* ver) {
  if (!h || !branch || !ver) return VOB_BAD_ARG();
  db_dbid_t v = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) { return latest(d, branch, &v); });
  if (st == 0 && !v) st = VOB_ST_NOT_FOUND;
  if (st == 0) *ver = v;
  return st;
}

int vob_branch_get_pred_ver(vob_vob_h_t_struct* h, uint32_t branch, uint32_t* ver) {
  if (!h || !branch || !ver) return VOB_BAD_ARG();
  db_dbid_t v = 0;
  int st = vob__call(
      h, 1, [&](db_handle_t* d) { return vob__st(db_branch_get_pred_ver(d, branch, &v)); });
  if (st == 0 && !v) st = VOB_ST_NOT_FOUND;  // the main branch sprouts from nothing
  if (st == 0) *ver = v;
  return st;
}

int vob_branch_get_pname(vob_vob_h_t_struct* h, uint32_t branch, size_t size, char* buf) {
  if (!h || !branch || !buf || !size) return VOB_BAD_ARG();
  std::string path;
  int st = vob__call(h, 1, [&](db_handle_t* d) { return branch_path(d, branch, &path, h); });
  return st ? st : vob__copy(path, size, buf);
}

int vob_branch_next_vers(vob_vob_h_t_struct* h, uint32_t branch, vob_cursor_h_t_struct** cursor,
                         int max, uint32_t* vers, int* count) {
  if (!h || !branch || !vers || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_branch_next_vers(d, branch, id, max, vers, n);
  });
}

int vob_branch_next_sub_branches(vob_vob_h_t_struct* h, uint32_t branch,
                                 vob_cursor_h_t_struct** cursor, int max, uint32_t* branches,
                                 int* count) {
  if (!h || !branch || !branches || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_branch_next_sub_branches(d, branch, id, max, branches, n);
  });
}

int vob_ver_get_branch(vob_vob_h_t_struct* h, uint32_t ver, uint32_t* branch) {
  if (!h || !ver || !branch) return VOB_BAD_ARG();
  db_dbid_t b = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) { return vob__st(db_ver_get_branch(d, ver, &b)); });
  if (st == 0) *branch = b;
  return st;
}

int vob_ver_get_ver_num(vob_vob_h_t_struct* h, uint32_t ver, int32_t* num) {
  if (!h || !ver || !num) return VOB_BAD_ARG();
  int32_t n = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) { return vob__st(db_ver_get_ver_num(d, ver, &n)); });
  if (st == 0) *num = n;
  return st;
}

int vob_ver_get_idstr(vob_vob_h_t_struct* h, uint32_t ver, size_t size, char* buf) {
  if (!h || !ver || !buf || !size) return VOB_BAD_ARG();
  std::string id;
  if (vob__kept_idstr(h, ver, &id)) return vob__copy(id, size, buf);
  // A kind read in bulk (a change set's entries) is not read again.
  int32_t kept = 0;
  const bool have = vob__kept_kind(h, ver, &kept);
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t m = kept;
    int s = have ? 0 : vob__st(db_obj_get_mtype(d, ver, &m));
    if (s == 0 && !vob_utl_mtype_is_version(m)) s = VOB_ST_INVALID;
    return s ? s : ver_idstr(d, ver, &id, h);
  });
  if (st == 0) vob__keep_idstr(h, ver, id);
  return st ? st : vob__copy(id, size, buf);
}

int vob_ver_get_pred_ver(vob_vob_h_t_struct* h, uint32_t ver, uint32_t* pred) {
  if (!h || !ver || !pred) return VOB_BAD_ARG();
  db_dbid_t p = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t ck = 0, same = 0;
    return vob__st(db_ver_get_pred_ver(d, ver, &p, &ck, &same));
  });
  if (st == 0 && !p) st = VOB_ST_NOT_FOUND;
  if (st == 0) *pred = p;
  return st;
}

int vob_ver_is_anc_ver(vob_vob_h_t_struct* h, uint32_t anc, uint32_t ver, int* answer) {
  if (!h || !anc || !ver || !answer) return VOB_BAD_ARG();
  int yes = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    for (db_dbid_t at = ver; at;) {
      if (at == anc) {
        yes = 1;
        return 0;
      }
      db_dbid_t p = 0;
      int32_t ck = 0, same = 0;
      int s = vob__st(db_ver_get_pred_ver(d, at, &p, &ck, &same));
      if (s != 0) return s;
      at = p;
    }
    return 0;
  });
  if (st == 0) *answer = yes;
  return st;
}

int vob_ver_find_anc_ver(vob_vob_h_t_struct* h, uint32_t v1, uint32_t v2, uint32_t* anc) {
  if (!h || !v1 || !v2 || !anc) return VOB_BAD_ARG();
  db_dbid_t found = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    // Every ancestor of v1 (predecessors and merge sources), then the nearest
    // of v2's ancestors, breadth first, that is among them.
    db_dbid_t merge_type = 0;
    db_get_wk_obj(d, VOB_WKOBJ_HLTYPE_MERGE, &merge_type);
    auto parents = [&](db_dbid_t v, std::vector<db_dbid_t>* out) {
      db_dbid_t p = 0;
      int32_t ck = 0, same = 0;
      if (db_ver_get_pred_ver(d, v, &p, &ck, &same) == 0 && p) out->push_back(p);
      int32_t cursor = 0, n = 0;
      db_dbid_t arrows[32];
      do {
        if (db_obj_next_arrows(d, v, 0, merge_type, &cursor, 32, arrows, &n) != 0) break;
        for (int i = 0; i < n; i++) {
          db_dbid_t from = 0, objs[1] = {0}, types[1] = {0};
          tbs_oid_t vob_oids[1], oids[1];
          int32_t got = 0;
          if (db_arrows_get_objs(d, &arrows[i], 1, 1, objs, types, vob_oids, oids, &got) == 0 &&
              got == 1)
            from = objs[0];
          if (from) out->push_back(from);
        }
      } while (cursor);
    };
    // v2 itself among v1's ancestors is the answer (the search below meets
    // it first), so the walk over v1's ancestors may stop there.
    if (v1 == v2) {
      found = v2;
      return 0;
    }
    std::vector<db_dbid_t> seen{v1}, todo{v1};
    while (!todo.empty() && seen.size() < 100000) {
      db_dbid_t v = todo.back();
      todo.pop_back();
      std::vector<db_dbid_t> ps;
      parents(v, &ps);
      for (db_dbid_t p : ps)
        if (std::find(seen.begin(), seen.end(), p) == seen.end()) {
          if (p == v2) {
            found = v2;
            return 0;
          }
          seen.push_back(p);
          todo.push_back(p);
        }
    }
    std::vector<db_dbid_t> level{v2}, visited{v2};
    while (!level.empty()) {
      for (db_dbid_t v : level)
        if (std::find(seen.begin(), seen.end(), v) != seen.end()) {
          found = v;
          return 0;
        }
      std::vector<db_dbid_t> next;
      for (db_dbid_t v : level) {
        std::vector<db_dbid_t> ps;
        parents(v, &ps);
        for (db_dbid_t p : ps)
          if (std::find(visited.begin(), visited.end(), p) == visited.end()) {
            visited.push_back(p);
            next.push_back(p);
          }
      }
      level.swap(next);
    }
    return static_cast<int>(VOB_ST_NOT_FOUND);
  });
  if (st == 0) *anc = found;
  return st;
}

int vob_ver_create_merges(vob_vob_h_t_struct* h, uint32_t ver, const uint32_t* from, int count,
                          vob_event_info_t* event) {
  if (!h || !ver || count < 0 || (count > 0 && !from)) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    for (int i = 0; i < count; i++) {
      int s = vob__make_merge(d, h, from[i], ver, event);
      if (s != 0) return s;
    }
    return 0;
  });
}

int vob_ver_find_merge(vob_vob_h_t_struct* h, uint32_t from, uint32_t to, uint32_t* hlink) {
  if (!h || !from || !to || !hlink) return VOB_BAD_ARG();
  uint32_t type = 0;
  int st = vob_ob_get_wk_obj(h, VOB_WKOBJ_HLTYPE_MERGE, &type);
  if (st != 0) return st;
  vob_hlink_ref_t h1{}, h2{};
  st = vob_obj_find_hlink(h, from, h, to, type, &h1, &h2);
  if (st == 0) *hlink = h1.hlink;
  return st;
}

// ---- creation ----

namespace {

// While it lives, managers leave the containers they write unsynced: the
// caller syncs them, together, before the change naming them.  The
// word is this process's id, which a manager honours only from its own
// process or its parent: a value left in the environment is ignored.
struct mgr_sync_deferred {
  bool on;
  explicit mgr_sync_deferred(bool defer) : on(defer) {
    if (on) setenv("TOLVANE_MGR_NOSYNC", std::to_string(getpid()).c_str(), 1);
  }
  ~mgr_sync_deferred() {
    if (on) unsetenv("TOLVANE_MGR_NOSYNC");
  }
  mgr_sync_deferred(const mgr_sync_deferred&) = delete;
  mgr_sync_deferred& operator=(const mgr_sync_deferred&) = delete;
};

// A new element keeps its data in the pools of its directory (the ones
// chpool gave it); a directory without pools of its own leaves the defaults.
int inherit_pools(db_handle_t* d, db_dbid_t dir, db_dbid_t e) {
  db_dbid_t info[4] = {0, 0, 0, 0};
  int n = 0;
  int32_t r = db_elem_get_info(d, dir, 4, info, &n);
  if (r == DB_ST_NOTHING || n < 2) return 0;
  if (r != 0) return vob__st(r);
  if (!info[1] && !info[2] && !info[3]) return 0;
  info[0] = 0;
  return vob__st(db_elem_set_info(d, e, info, n > 4 ? 4 : n));
}

// A new element takes on the trigger types of its directory's inheritance
// list (engine list 0): onto its attached list (list 1), and a new
// directory passes them on as well, onto its own inheritance list.
int inherit_triggers(db_handle_t* d, db_dbid_t dir, db_dbid_t e, bool is_dir) {
  std::vector<db_dbid_t> types;
  int32_t cursor = 0, n = 0;
  db_dbid_t batch[32];
  do {
    int32_t s = db_obj_next_trtypes(d, dir, 0, &cursor, 32, batch, &n);
    if (s != 0) return vob__st(s);
    types.insert(types.end(), batch, batch + n);
  } while (n == 32 && cursor);
  if (cursor) db_cursor_close(d, &cursor);
  for (db_dbid_t t : types) {
    int s = vob__st(db_obj_add_trtype(d, e, t, 1));
    if (s == 0 && is_dir) s = vob__st(db_obj_add_trtype(d, e, t, 0));
    if (s != 0) return s;
  }
  return 0;
}

}  // namespace

int vob_elem_create_cat_pname_update(vob_vob_h_t_struct* h, uint32_t dirver, const char* name,
                                     uint32_t eltype, vob_event_info_t* event, uint32_t* elem,
                                     uint32_t* ver0) {
  if (!h || !dirver || !name || !eltype || !elem) return VOB_BAD_ARG();
  if (!*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 ||
      std::strcmp(name, "..") == 0 || std::strlen(name) > 255) {
    vob__say("Invalid element name: \"%s\".\n", name);
    return VOB_ST_INVALID;
  }
  std::string mgr, pool_dir;
  db_dbid_t main_type = 0;
  // The caller's word holds for this element alone, made or not.
  const bool ci_follows = h->next_elem_ci;
  h->next_elem_ci = false;
  int st = vob_trig_fire_mkelem(h, dirver, eltype, name);
  if (st != 0) return st;
  st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, eltype, &m));
    if (s == 0 && m != VOB_MTYPE_ELEM_TYPE) {
      vob__say("Not an element type.\n");
      s = VOB_ST_INVALID;
    }
    if (s == 0) s = vob__eltype_mgr(d, eltype, &mgr);
    if (s == 0) s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_MAIN_BRTYPE, &main_type));
    // A new element's data goes to the source pool of its directory.
    db_dbid_t direlem = 0;
    if (s == 0 && db_ver_get_elem(d, dirver, &direlem) == 0 && direlem)
      s = vob__elem_pool_dir(d, direlem, &pool_dir);
    return s;
  });
  if (st != 0) return st;
  tbs_oid_t eoid, boid, v0oid;
  tbs_oid_create(&eoid);
  tbs_oid_create(&boid);
  tbs_oid_create(&v0oid);
  std::string rel, written;
  // Inside a change the container's sync waits for the change's write.
  const bool in_change = h->change_depth > 0;
  if (!mgr.empty()) {
    rel = vob__fresh_container(eoid, pool_dir);
    const std::string pool_file = h->storage + "/" + rel;
    // Replaced by the checkin that follows in the same change, version 0's
    // container is staged: the pool gets it only if the change still names
    // it when written.
    h->next_elem_ci = ci_follows;
    written = vob__stage_container(h, pool_file);
    // The pool's folder is there for the version that replaces it, too.
    std::string dir = h->storage + "/" + vob__container_dir(rel);
    mkdir(dir.c_str(), 0755);
    mgr_sync_deferred deferred(in_change);
    st = vob__run_mgr(
        mgr, "create_element",
        {vob__stamp(), vob__oid_text(eoid), vob__oid_text(boid), vob__oid_text(v0oid), written},
        {103});
    if (st != 0) {
      vob__remove_stg_file(written);
      return st;
    }
    vob__sync_file_before_write(h, pool_file);
  }
  VOB_FAULT_POINT("vob.mkelem.container");
  db_dbid_t e = 0, b = 0, v0 = 0;
  st = vob__call(h, 2, [&](db_handle_t* d) {
    int s = vob__check_locks(d, {dirver}, "directory");
    // Making an element changes the directory it is named in.
    if (s == 0) s = vob__check_right(d, dirver, 11, "Modify", "make an element in the directory");
    db_dbid_t other = 0;
    if (s == 0 && db_nsdir_ver_lookup_entry(d, dirver, name, &other) == 0 && other) {
      vob__say("Entry named \"%s\" already exists.\n", name);
      s = VOB_ST_EXISTS;
    }
    db_dbid_t ck = 0;
    if (s == 0 && db_ver_get_ckout(d, dirver, &ck) != 0) {
      vob__say("Directory is not checked out.\n");
      s = VOB_ST_FAIL;
    }
    vob_mtype_t emt = mgr.empty() ? VOB_MTYPE_NSDIR_ELEM : VOB_MTYPE_FILE_ELEM;
    vob_mtype_t vmt = mgr.empty() ? VOB_MTYPE_NSDIR_VERSION : VOB_MTYPE_VERSION;
    // Directories are searchable by all; a file element's data is read-only.
    // The owner and the three creation events name the same ids, asked once.
    const vob__ids ids = vob__own_ids();
    const fstat_db_t owner = vob__creator_fstat(mgr.empty() ? 0755 : 0444, &ids);
    if (s == 0) s = vob__st(db_obj_create(d, &eoid, emt, nullptr, eltype, 0, &owner, &e));
    if (s == 0)
      s = vob__st(db_obj_create(d, &boid, VOB_MTYPE_BRANCH, nullptr, main_type, 0, nullptr, &b));
    if (s == 0) s = vob__st(db_elem_sprout_main_branch(d, e, b));
    if (s == 0) s = vob__st(db_obj_create(d, &v0oid, vmt, nullptr, 0, 0, nullptr, &v0));
    db_ctime_t t{static_cast<int32_t>(os_clock_seconds()), 0};
    if (s == 0) s = vob__st(db_branch_add_ver(d, b, v0, &t));
    if (s == 0 && !rel.empty()) {
      db_dbid_t cont = 0;
      s = vob__name_container(d, h, rel, &cont, true);
      if (s == 0) s = vob__st(db_ver_set_container(d, v0, cont));
    }
    if (s == 0) s = vob__st(db_nsdir_ver_catalog_obj(d, dirver, name, e));
    // A new element belongs to the component of the directory it is made in.
    db_dbid_t direlem = 0, crde = 0;
    if (s == 0) s = vob__st(db_ver_get_elem(d, dirver, &direlem));
    if (s == 0 && direlem) s = vob__st(db_elem_get_crde(d, direlem, &crde, nullptr));
    if (s == 0 && crde) s = vob__st(db_elem_set_crde(d, e, crde));
    if (s == 0 && direlem) s = inherit_triggers(d, direlem, e, mgr.empty());
    if (s == 0 && direlem) s = inherit_pools(d, direlem, e);
    if (s == 0) s = vob__write_event(d, e, VOB_EVKIND_CREATE, VOB_OP_NONE, event, 0, &ids);
    if (s == 0) s = vob__write_event(d, b, VOB_EVKIND_CREATE, VOB_OP_NONE, event, 0, &ids);
    if (s == 0) s = vob__write_event(d, v0, VOB_EVKIND_CREATE, VOB_OP_NONE, event, 0, &ids);
    return s;
  });
  if (st != 0) {
    if (!written.empty()) vob__remove_stg_file(written);
    return st;
  }
  // A dropped change takes the new container with it.
  if (in_change && !rel.empty()) {
    std::string made = h->storage + "/" + rel;
    vob__undo_on_drop(h, [made] { vob__remove_stg_file(made); });
  }
  *elem = e;
  if (ver0) *ver0 = v0;
  vob_trig_fire(h, e, b, v0, VOB_TRIG_OP_MKELEM, 0, name);
  return 0;
}

namespace {

// The branch; with defer_sync (inside a caller's change of many elements)
// the new container is synced with the change's other files before it is
// written, instead of by its manager.
int elem_create_branch(vob_vob_h_t_struct* h, uint32_t ver, uint32_t brtype,
                       vob_event_info_t* event, uint32_t* branch, bool defer_sync) {
  if (!h || !ver || !brtype || !branch) return VOB_BAD_ARG();
  ElemFacts f;
  db_dbid_t elem = 0, parent = 0;
  int32_t num = 0;
  tbs_oid_t ver_oid{}, parent_oid{};
  uint32_t in_cont = 0;
  std::string in_rel;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, brtype, &m));
    if (s == 0 && m != VOB_MTYPE_BRANCH_TYPE) s = VOB_ST_INVALID;
    db_dbid_t ck = 0;
    if (s == 0 && db_ver_get_ckout(d, ver, &ck) == 0) {
      vob__say("Cannot make a branch at a checkout.\n");
      s = VOB_ST_INVALID;
    }
    if (s == 0) s = vob__st(db_ver_get_elem(d, ver, &elem));
    if (s == 0) s = vob__st(db_ver_get_branch(d, ver, &parent));
    if (s == 0) s = vob__st(db_ver_get_ver_num(d, ver, &num));
    if (s == 0) s = vob__get_oid(d, ver, &ver_oid);
    if (s == 0) s = vob__get_oid(d, parent, &parent_oid);
    if (s == 0) s = elem_facts(d, elem, &f);
    if (s == 0) s = vob__ver_container(d, ver, &in_cont, &in_rel);
    if (s == 0 && !f.mgr.empty() && in_rel.empty()) s = VOB_ST_FAIL;
    db_dbid_t existing = 0;
    int32_t cursor = 0, n = 0;
    if (s == 0 && db_branch_next_named_branches(d, brtype, elem, &cursor, 1, &existing, &n) == 0 &&
        n > 0) {
      vob__say("Element already has a branch of type \"%s\".\n", obj_name(d, brtype).c_str());
      s = VOB_ST_EXISTS;
    }
    if (cursor) db_cursor_close(d, &cursor);
    return s;
  });
  if (st != 0) return st;
  tbs_oid_t boid, v0oid;
  tbs_oid_create(&boid);
  tbs_oid_create(&v0oid);
  std::string rel;
  if (!f.mgr.empty()) {
    rel = vob__fresh_container(f.oid, f.pool_dir);
    mgr_sync_deferred deferred(defer_sync);
    st = vob__run_mgr(f.mgr, "create_branch",
                      {vob__stamp(), vob__oid_text(boid), vob__oid_text(v0oid),
                       h->storage + "/" + rel, vob__oid_text(parent_oid), vob__oid_text(ver_oid),
                       std::to_string(num), vob__container_file(h, h->storage + "/" + in_rel)},
                      {103});
    if (st != 0) {
      vob__remove_stg_file(h->storage + "/" + rel);
      return st;
    }
    if (defer_sync) vob__sync_file_before_write(h, h->storage + "/" + rel);
  }
  db_dbid_t b = 0;
  st = vob__call(h, 2, [&](db_handle_t* d) {
    int s = vob__check_locks(d, lock_scope(d, elem, 0), "element");
    if (s == 0) s = vob__check_locks(d, {brtype}, "branch type");
    if (s == 0) s = vob__check_right(d, elem, 12, "Checkout", "make a branch");
    uint32_t cont = 0;
    std::string now_rel;
    if (s == 0) s = vob__ver_container(d, ver, &cont, &now_rel);
    if (s == 0 && (now_rel != in_rel || cont != in_cont)) {
      vob__say("The element changed meanwhile; try again.\n");
      s = VOB_ST_FAIL;
    }
    vob_mtype_t vmt = f.mgr.empty() ? VOB_MTYPE_NSDIR_VERSION : VOB_MTYPE_VERSION;
    db_dbid_t v0 = 0;
    if (s == 0)
      s = vob__st(db_obj_create(d, &boid, VOB_MTYPE_BRANCH, nullptr, brtype, 0, nullptr, &b));
    if (s == 0) s = vob__st(db_ver_sprout_branch(d, ver, b));
    if (s == 0) s = vob__st(db_obj_create(d, &v0oid, vmt, nullptr, 0, 0, nullptr, &v0));
    db_ctime_t t{static_cast<int32_t>(os_clock_seconds()), 0};
    if (s == 0) s = vob__st(db_branch_add_ver(d, b, v0, &t));
    if (s == 0 && cont) s = vob__name_container(d, h, rel, &cont, false);
    if (s == 0 && cont) s = vob__st(db_ver_set_container(d, v0, cont));
    if (s == 0 && !cont) {
      // A directory's version 0 names what the version it sprouts from names.
      s = vob__st(db_nsdir_ver_copy(d, ver, v0));
    }
    if (s == 0) s = vob__write_event(d, b, VOB_EVKIND_CREATE, VOB_OP_NONE, event);
    return s;
  });
  if (st != 0) {
    if (!rel.empty()) vob__remove_stg_file(h->storage + "/" + rel);
    return st;
  }
  if (!rel.empty() && h->change_depth > 0) {
    // Inside a change the branch exists once the change is written: a
    // dropped change takes the new container and still needs the old one.
    const std::string made = h->storage + "/" + rel, old = h->storage + "/" + in_rel;
    vob__undo_on_drop(h, [made] { vob__remove_stg_file(made); });
    if (vob__container_file(h, old) != old) {
      vob__sync_file_not_needed(h, old);  // staged: never reaches the pool
    } else {
      vob__path_list litter;
      litter.add(in_rel);
      vob__litter_after_change(h, std::move(litter));
    }
  } else if (!rel.empty()) {
    vob__remove_stg_file(h->storage + "/" + in_rel);
  }
  *branch = b;
  return 0;
}

}  // namespace

int vob_elem_create_branch(vob_vob_h_t_struct* h, uint32_t ver, uint32_t brtype,
                           vob_event_info_t* event, uint32_t* branch) {
  return elem_create_branch(h, ver, brtype, event, branch, false);
}

// ---- checkouts ----

namespace {

// What a candidate shows of its version: the version's id, the branch's path
// and who made the version when.  Read only for those who show it.
void candidate_names(db_handle_t* d, db_dbid_t bra, vob_co_candidate_t* c) {
  std::string id, bp;
  ver_idstr(d, c->ver, &id);
  branch_path(d, bra, &bp);
  snprintf(c->display, sizeof c->display, "%s", id.c_str());
  snprintf(c->branch, sizeof c->branch, "%s", bp.c_str());
  snprintf(c->version_id, sizeof c->version_id, "%s", id.c_str());
  db_event_info_t ei;
  std::memset(&ei, 0, sizeof ei);
  db_dbid_t ev = 0;
  int32_t cursor = 0, n = 0;
  if (db_obj_next_events(d, c->ver, 1, &cursor, 1, &ev, &n) == 0 && n == 1 &&
      db_event_get_info(d, ev, &ei) == 0) {
    snprintf(c->created_by, sizeof c->created_by, "%s", ei.ei_login ? ei.ei_login : "");
    snprintf(c->created_on, sizeof c->created_on, "%s", time_text(vob__event_time(ei)).c_str());
    db_event_free(d, &ei);
  }
  if (cursor) db_cursor_close(d, &cursor);
}

// The candidates; without named, only their versions, flags and reserver
// (candidate_names fills the rest on bra, the branch given back).  The
// view's word on a hijacked copy is given back too: asked in the caller's
// hold, it is what the caller would be told.
int co_candidates(vob_vob_h_t_struct* h, uint32_t elem, uint32_t branch, uint32_t ver,
                  const char* view_tag, int flags, bool named, vob_co_candidate_t* cands,
                  int* count, uint32_t* on_branch, bool* view_hijacked) {
  *count = 0;
  // Four questions to the view about one element, and nothing written:
  // its files are read as of one moment (os/watch.h).
  os_watch_scope hold;
  uint32_t selected = 0, loaded = 0;
  int vs = vob__view_selected(view_tag, h, elem, &selected, &loaded);
  if (vs != 0 && vs != VOB_ST_NOT_FOUND) return vs;
  vob_view_ident_t me;
  int st = vob__view_ident(view_tag, &me);
  if (st != 0) return st;
  // The branch the view's rule would sprout, when the element has one of
  // that type already; and whether the view's copy is hijacked.
  std::string mkbranch;
  uint32_t mk_type = 0, mk_existing = 0;
  st = vob__view_mkbranch(view_tag, h, elem, &mkbranch);
  if (st != 0 && st != VOB_ST_NOT_FOUND) return st;
  if (!mkbranch.empty() &&
      (vob_resolve_type(h, VOB_MTYPE_BRANCH_TYPE, mkbranch.c_str(), 0, 0, &mk_type) != 0 ||
       vob_elem_get_branch(h, elem, mkbranch.c_str(), &mk_existing) != 0))
    mk_type = mk_existing = 0;
  bool hijacked = false;
  st = vob__view_hijacked(view_tag, h, elem, &hijacked);
  if (st != 0 && st != VOB_ST_NOT_FOUND) return st;
  std::vector<vob_co_candidate_t> out;
  st = vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t bra = branch, v = ver;
    int s = 0;
    if (!bra && v) s = vob__st(db_ver_get_branch(d, v, &bra));
    if (s == 0 && !bra && selected) s = vob__st(db_ver_get_branch(d, selected, &bra));
    if (s == 0 && !bra) s = vob__st(db_elem_get_main_branch(d, elem, &bra));
    if (s == 0 && !v) v = selected && !branch ? selected : 0;
    db_dbid_t newest = 0;
    if (s == 0) s = latest(d, bra, &newest);
    if (s == 0 && !v) v = newest;
    if (s != 0) return s;
    std::string res = reserver(d, bra);
    db_dbid_t bra_type = 0;
    if (mk_existing) {
      s = vob__st(db_obj_get_type(d, bra, &bra_type));
      if (s != 0) return s;
    }
    db_dbid_t mine = 0, view = 0;
    if (view_dbid(d, me, false, &view) == 0) db_ckout_find(d, bra, view, &mine);
    auto make = [&](db_dbid_t cv) {
      vob_co_candidate_t c{};
      c.ver = cv;
      if (named) candidate_names(d, bra, &c);
      strutl_cpy_buf(c.reserved_by, sizeof c.reserved_by, res.c_str());
      strutl_cpy_buf(c.master, sizeof c.master, "original");
      if (cv != newest) c.flags |= VOB_CAND_NOT_LATEST | VOB_CAND_NOT_CHECKOUTABLE;
      if (loaded && cv != loaded) c.flags |= VOB_CAND_NOT_LOADED;
      if (selected && cv != selected) c.flags |= VOB_CAND_NOT_AFTER_UPDATE;
      if (!res.empty() && !(flags & VOB_CO_UNRESERVED)) c.flags |= VOB_CAND_RESERVED_ELSEWHERE;
      if (mine) c.flags |= VOB_CAND_NOT_CHECKOUTABLE;
      // Checking cv out would sprout a branch the element already has.
      if (mk_existing && bra_type != mk_type) c.flags |= VOB_CAND_MKBRANCH_EXISTS;
      // The hijacked copy was made from the loaded version: another must be
      // merged into it.
      if (hijacked && loaded && cv != loaded) c.flags |= VOB_CAND_HIJACK_MERGE;
      out.push_back(c);
    };
    make(v);
    if (v != newest) make(newest);
    if (on_branch) *on_branch = bra;
    return 0;
  });
  if (st != 0) return st;
  if (view_hijacked) *view_hijacked = hijacked;
  for (size_t i = 0; i < out.size() && i < VOB_UTL_CO_MAX_VERS; i++) cands[i] = out[i];
  *count = static_cast<int>(std::min<size_t>(out.size(), VOB_UTL_CO_MAX_VERS));
  return 0;
}

// The names of candidates given without them, once (named says so).
int name_candidates(vob_vob_h_t_struct* h, uint32_t bra, vob_co_candidate_t* cands, int n,
                    bool* named) {
  if (*named) return 0;
  *named = true;
  return vob__call(h, 1, [&](db_handle_t* d) {
    for (int i = 0; i < n; i++) candidate_names(d, bra, &cands[i]);
    return 0;
  });
}

}  // namespace

int vob_utl_co_candidates(vob_vob_h_t_struct* h, uint32_t elem, uint32_t branch, uint32_t ver,
                          const char* view_tag, int flags, vob_co_candidate_t* cands, int* count) {
  if (!h || !elem || !cands || !count) return VOB_BAD_ARG();
  return co_candidates(h, elem, branch, ver, view_tag, flags, true, cands, count, nullptr, nullptr);
}

namespace {

// The change a checkout outside any change opens for the branch it makes:
// the branch and the checkout are written together, in one transaction of
// the repository.  Dropped when not written.
struct own_change {
  vob_vob_h_t_struct* h = nullptr;
  void begin(vob_vob_h_t_struct* v) {
    if (v->change_depth == 0 && vob_change_begin(v) == 0) h = v;
  }
  int write() {
    vob_vob_h_t_struct* v = h;
    h = nullptr;
    return v ? vob_change_end(v, 1) : 0;
  }
  ~own_change() {
    if (h) vob_change_end(h, 0);
  }
};

// The local copy of the global branch type of that name in one of the
// repository's administrative repositories; VOB_ST_NOT_FOUND when none has it.
int local_copy_of_global(vob_vob_h_t_struct* h, const char* name, vob_event_info_t* event,
                         uint32_t* type) {
  int count = 0, st = VOB_ST_NOT_FOUND;
  vob_vob_h_t_struct** admins = nullptr;
  if (vob_ob_get_admin_vobs(h, 1, 0, &count, &admins) != 0) return VOB_ST_NOT_FOUND;
  for (int i = 0; i < count && st == VOB_ST_NOT_FOUND; i++) {
    uint32_t g = 0;
    int global = 0;
    if (vob_type_lookup(admins[i], VOB_MTYPE_BRANCH_TYPE, name, &g) != 0 ||
        vob_type_get_globalness(admins[i], g, &global) != 0 || global != 1)
      continue;
    st = vob_type_make_local_copy(h, admins[i], g, event, type);
  }
  std::free(admins);
  return st;
}

}  // namespace

int vob_utl_checkout_pvt(vob_vob_h_t_struct* h, const char* pname, const char* out_pname,
                         uint32_t elem, uint32_t branch, uint32_t ver, const char* view_tag,
                         int flags, const uint32_t* merge_vers, int nmerge, vob_event_info_t* event,
                         vob_co_choice_fn choice, void* choice_data, int pop, uint32_t* ckout) {
  if (!h || !elem || !ckout || nmerge < 0 || (nmerge > 0 && !merge_vers)) return VOB_BAD_ARG();
  const char* target = out_pname && *out_pname ? out_pname : pname;
  const char* shown = pname && *pname ? pname : target ? target : "";
  vob_view_ident_t me;
  int st = vob__view_ident(view_tag, &me);
  if (st != 0) return st;
  // The element's "Checkout" right, when a policy governs it.
  st = vob__call(h, 1,
                 [&](db_handle_t* d) { return vob__check_access(d, elem, 10, 0x4, "check out"); });
  if (st != 0) return st;
  {
    uint32_t on = branch;
    if (!on && ver) vob_ver_get_branch(h, ver, &on);
    if ((st = vob_trig_fire(h, elem, on, ver, VOB_TRIG_OP_CHECKOUT, 1, shown)) != 0) return st;
  }
  // The view's files are asked about the element again and again below:
  // they are read as of one moment (os/watch.h) until the first step that
  // writes or asks the user.
  os_watch_scope hold;
  // The view's config spec may ask for a branch to be made first.
  std::string mkbranch;
  uint32_t made = 0, made_from = 0;  // a branch made here, and the version it grew from
  own_change change;
  int ms = vob__view_mkbranch(view_tag, h, elem, &mkbranch);
  if (ms != 0 && ms != VOB_ST_NOT_FOUND) return ms;
  if (!mkbranch.empty()) {
    hold.end();
    uint32_t type = 0;
    st = vob_resolve_type(h, VOB_MTYPE_BRANCH_TYPE, mkbranch.c_str(), 0, 0, &type);
    // A global type of an administrative repository gets its local copy.
    if (st == VOB_ST_NOT_FOUND) st = local_copy_of_global(h, mkbranch.c_str(), event, &type);
    if (st != 0) {
      // A copy refused by a trigger has said so.
      if (st == VOB_ST_NOT_FOUND) vob__say("Branch type \"%s\" not found.\n", mkbranch.c_str());
      return st;
    }
    uint32_t from = ver, exists = 0;
    if (!from) {
      uint32_t sel = 0, loaded = 0;
      vob__view_selected(view_tag, h, elem, &sel, &loaded);
      from = sel;
    }
    if (!from) {
      uint32_t b = branch;
      if (!b) st = vob_elem_get_main_branch(h, elem, &b);
      if (st == 0) st = vob_branch_get_latest_ver(h, b, &from);
      if (st != 0) return st;
    }
    uint32_t from_bra = 0, from_type = 0;
    st = vob_ver_get_branch(h, from, &from_bra);
    if (st == 0) st = vob_obj_get_type(h, from_bra, &from_type);
    if (st != 0) return st;
    // A branch of that type made earlier is not taken instead: the
    // candidates say the spec asks for one that exists (the view would
    // not select what was checked out there).
    if (from_type != type && vob_elem_get_branch(h, elem, mkbranch.c_str(), &exists) != 0) {
      // In a caller's change of many checkouts their containers are synced
      // together; in the checkout's own change its manager syncs the one.
      const bool in_callers_change = h->change_depth > 0;
      change.begin(h);
      st = elem_create_branch(h, from, type, event, &branch, in_callers_change);
      if (st != 0) return st;
      ver = 0;
      made = branch;
      made_from = from;
    }
    // The branch is the repository's: what follows asks the view again,
    // as of one moment once more, until the next step that writes.
    hold.begin();
  }
  // The candidates' names are read only when a handler or a refusal shows
  // them; a checkout that goes ahead needs their versions and flags alone.
  vob_co_candidate_t cands[VOB_UTL_CO_MAX_VERS];
  int ncand = 0;
  uint32_t cand_branch = 0;
  bool hijacked = false;
  st = co_candidates(h, elem, branch, ver, view_tag, flags, false, cands, &ncand, &cand_branch,
                     &hijacked);
  if (st != 0) return st;
  auto selectable = [&](int i) {
    return !(cands[i].flags & (VOB_CAND_MKBRANCH_EXISTS | VOB_CAND_NOT_CHECKOUTABLE));
  };
  bool named = false;
  int pick = -2, use_hijack = (flags & VOB_CO_USE_HIJACK) ? 1 : 0;
  if (choice && (ncand > 1 || !selectable(0) || hijacked)) {
    if ((st = name_candidates(h, cand_branch, cands, ncand, &named)) != 0) return st;
    hold.end();
    // The handler may ask the user: the branch is written first.
    if ((st = change.write()) != 0) return st;
    vob__end_reads();
    pick = choice(shown, choice_data, ncand, cands, nullptr, hijacked ? 1 : 0, &use_hijack);
    if (pick == -1) return VOB_ST_FAIL;
    if (pick < -2 || pick >= ncand) return VOB_BAD_ARG();
  }
  if (pick == -2)
    for (int i = 0; i < ncand && pick < 0; i++)
      if (selectable(i)) pick = i;
  if (pick < 0 || !selectable(pick)) {
    name_candidates(h, cand_branch, cands, ncand, &named);
    if (ncand > 0 && (cands[0].flags & VOB_CAND_MKBRANCH_EXISTS))
      vob__say(
          "The config spec specifies creation of the \"%s\" branch,\nbut it already exists. "
          "Version \"%s\" cannot be checked out.\n",
          mkbranch.c_str(), cands[0].version_id);
    else if (ncand > 0 && (cands[0].flags & VOB_CAND_NOT_LATEST))
      vob__say("Version \"%s\" is not the latest on its branch; it cannot be checked out.\n",
               cands[0].version_id);
    else
      vob__say("Element \"%s\" is already checked out to view \"%s\".\n", shown,
               view_label(me).c_str());
    return VOB_ST_FAIL;
  }
  uint32_t pred = cands[pick].ver;
  bool reserved = !(flags & VOB_CO_UNRESERVED);
  if (reserved && (cands[pick].flags & VOB_CAND_RESERVED_ELSEWHERE)) {
    name_candidates(h, cand_branch, cands, ncand, &named);
    vob__say("Branch \"%s\" is checked out reserved by view \"%s\".\n", cands[pick].branch,
             cands[pick].reserved_by);
    return VOB_ST_FAIL;
  }
  vob_mtype_t emt = 0;
  st = vob_obj_get_mtype(h, elem, &emt);
  if (st != 0) return st;
  bool file = emt == VOB_MTYPE_FILE_ELEM;
  // The view's hijacked copy is the user's work: kept as the checked-out
  // file when asked, else moved aside before the version's data replaces it.
  bool hijacked_here = false;
  if (hijacked && file && target && *target) {
    char at[4096];
    struct stat a, b;
    hijacked_here = vob_obj_to_pname(h, elem, view_tag, sizeof at, at) == 0 && lstat(at, &a) == 0 &&
                    lstat(target, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  bool keep_hijack = hijacked_here && use_hijack;
  hold.end();
  // The data goes beside its place first and is renamed in after the commit.
  // A loaded file of the very bytes, not hijacked, stands for that copy (in):
  // it is made writable after the commit instead.
  std::string temp;
  vob__same_file in;
  if (file && !(flags & VOB_CO_NDATA) && !keep_hijack) {
    if (!target || !*target) return VOB_BAD_ARG();
    std::string clear;
    // Version 0 of a branch made just now holds the data of the version it
    // grew from, whose cleartext is usually there already: no new one.
    uint32_t on = 0;
    st = VOB_ST_NOT_FOUND;
    if (made && vob_ver_get_branch(h, pred, &on) == 0 && on == made)
      st = vob__construct(h, made_from, &clear);
    if (st != 0) st = vob__construct(h, pred, &clear);
    if (st == 0 && (hijacked || !vob__file_is_copy(clear, target, &in)))
      st = vob__copy_file(clear, target, 0644, &temp);
    if (st != 0) return st;
    // Kill point: the copy beside the file, no checkout written yet.
    VOB_FAULT_POINT("vob.checkout.copied");
  }
  std::string aside;
  if (!temp.empty() && hijacked_here) {
    st = vob__move_aside(target, ".hijacked", &aside);
    if (st != 0 && st != VOB_ST_NOT_FOUND) {
      unlink(temp.c_str());
      return st;
    }
  }
  tbs_oid_t coid;
  tbs_oid_create(&coid);
  db_dbid_t co = 0, bra = 0;
  st = vob__call(h, 2, [&](db_handle_t* d) {
    int s = vob__st(db_ver_get_branch(d, pred, &bra));
    if (s == 0) s = vob__check_locks(d, lock_scope(d, elem, bra), "element");
    db_dbid_t newest = 0, view = 0, held = 0;
    int32_t num = 0;
    if (s == 0) s = latest(d, bra, &newest);
    if (s == 0 && newest != pred) {
      vob__say("The branch of \"%s\" changed meanwhile; try again.\n", shown);
      s = VOB_ST_FAIL;
    }
    if (s == 0) s = view_dbid(d, me, true, &view);
    if (s == 0 && db_ckout_find(d, bra, view, &held) == 0) {
      vob__say("Element \"%s\" is already checked out to view \"%s\".\n", shown,
               view_label(me).c_str());
      s = VOB_ST_FAIL;
    }
    if (s == 0 && reserved && db_branch_get_locking_ckout(d, bra, &held) == 0) {
      std::string bp;
      branch_path(d, bra, &bp);
      vob__say("Branch \"%s\" is checked out reserved by view \"%s\".\n", bp.c_str(),
               reserver(d, bra).c_str());
      s = VOB_ST_FAIL;
    }
    if (s == 0) s = vob__st(db_ver_get_ver_num(d, pred, &num));
    vob_mtype_t vmt = file ? VOB_MTYPE_VERSION : VOB_MTYPE_NSDIR_VERSION;
    if (s == 0) s = vob__st(db_obj_create(d, &coid, vmt, nullptr, 0, 0, nullptr, &co));
    if (s == 0) s = vob__st(db_ckout_create(d, co, bra, num, view, reserved ? 1 : 0, pop, nullptr));
    if (s == 0 && !file) s = vob__st(db_nsdir_ver_copy(d, pred, co));
    if (s == 0) s = vob__write_event(d, co, VOB_EVKIND_CHECKOUT, VOB_OP_NONE, event);
    for (int i = 0; s == 0 && i < nmerge; i++) s = vob__make_merge(d, h, merge_vers[i], co, event);
    return s;
  });
  if (st == 0) st = change.write();
  if (st != 0) {
    if (!temp.empty()) unlink(temp.c_str());
    if (!aside.empty()) rename(aside.c_str(), target);
    return st;
  }
  if (h->change_depth > 0) {
    *ckout = co;
    // Inside a change the checkout exists once the change is written: its
    // file, the view's record, the activity and the triggers follow the
    // write; a dropped change puts the hijacked copy back.
    std::string to = target ? target : "";
    vob__undo_on_drop(h, [temp, aside, to] {
      if (!temp.empty()) unlink(temp.c_str());
      if (!aside.empty()) rename(aside.c_str(), to.c_str());
    });
    if (!aside.empty()) vob__say("Hijacked file \"%s\" kept as \"%s\".\n", target, aside.c_str());
    vob_event_info_t ev = *event;
    std::string comment = event->comment ? event->comment : "";
    const bool has_comment = event->comment != nullptr;
    std::string tag = view_tag ? view_tag : "", who = shown;
    vob__after_change(h, [h, elem, co, temp, to, ev, comment, has_comment, tag, who, in]() mutable {
      VOB_FAULT_POINT("vob.checkout.made");
      // A checkin of it in the same change took the file as it stands then:
      // the copy is not put over it.
      const auto& ci = h->checked_in;
      const bool checked_in = std::find(ci.begin(), ci.end(), co) != ci.end();
      if (checked_in) {
        if (!temp.empty()) unlink(temp.c_str());
      } else if ((!temp.empty() && vob__install(temp, to) != 0) ||
                 (!in.from.empty() && vob__take_as_copy(in, to, 0644) != 0)) {
        vob__log(("the checked-out copy \"" + to + "\" could not be put in place").c_str());
        h->after_failures++;
      }
      if (!temp.empty() || !in.from.empty()) vob__drop_dead_temps_once(h, to);  // killed copies
      VOB_FAULT_POINT("vob.checkout.installed");
      // A checkin of it in the same change tells the view what stands.
      if (!checked_in)
        vob__view_notify(tag.c_str(), h, elem, co, VOB_VIEW_LOAD_CHECKOUT, to.c_str());
      VOB_FAULT_POINT("vob.checkout.loaded");
      ev.comment = has_comment ? comment.data() : nullptr;
      vob__view_record_change(h, elem, co, 1, false, tag.c_str(), &ev);
      uint32_t co_branch = 0;
      vob_ver_get_branch(h, co, &co_branch);
      vob_trig_fire(h, elem, co_branch, co, VOB_TRIG_OP_CHECKOUT, 0, who.c_str());
    });
    return 0;
  }
  // Kill points: the checkout made, its file, the view's load record and
  // the activity's change set not yet; then only the change set not yet.
  VOB_FAULT_POINT("vob.checkout.made");
  if (!aside.empty()) vob__say("Hijacked file \"%s\" kept as \"%s\".\n", target, aside.c_str());
  if (!temp.empty() || !in.from.empty()) {
    st = !temp.empty() ? vob__install(temp, target) : vob__take_as_copy(in, target, 0644);
    if (st != 0) return st;
    vob__drop_dead_temps_once(h, target);  // a killed checkout's copies
  }
  // Kill point: the file in place, the view not told yet.
  VOB_FAULT_POINT("vob.checkout.installed");
  vob__view_notify(view_tag, h, elem, co, VOB_VIEW_LOAD_CHECKOUT, target);
  VOB_FAULT_POINT("vob.checkout.loaded");
  vob__view_record_change(h, elem, co, 1, false, view_tag, event);
  *ckout = co;
  uint32_t co_branch = 0;
  vob_ver_get_branch(h, co, &co_branch);
  vob_trig_fire(h, elem, co_branch, co, VOB_TRIG_OP_CHECKOUT, 0, shown);
  return 0;
}

int vob_branch_get_ckout_ver(vob_vob_h_t_struct* h, uint32_t branch, const char* view_tag,
                             uint32_t* ver) {
  if (!h || !branch || !ver) return VOB_BAD_ARG();
  vob_view_ident_t me;
  int st = vob__view_ident(view_tag, &me);
  if (st != 0) return st;
  db_dbid_t co = 0;
  st = vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t view = 0;
    int s = view_dbid(d, me, false, &view);
    return s ? s : vob__st(db_ckout_find(d, branch, view, &co));
  });
  if (st == 0) *ver = co;
  return st;
}

int vob_elem_get_ckout(vob_vob_h_t_struct* h, uint32_t elem, const char* view_tag, uint32_t* ver) {
  if (!h || !elem || !ver) return VOB_BAD_ARG();
  vob_view_ident_t me;
  int st = vob__view_ident(view_tag, &me);
  if (st != 0) return st;
  db_dbid_t co = 0;
  st = vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t view = 0;
    int s = view_dbid(d, me, false, &view);
    int32_t cursor = 0, n = 0;
    if (s == 0) s = vob__st(db_next_ckouts(d, elem, view, &cursor, 1, &co, &n));
    if (cursor) db_cursor_close(d, &cursor);
    return s == 0 && n == 0 ? static_cast<int>(VOB_ST_NOT_FOUND) : s;
  });
  if (st == 0) *ver = co;
  return st;
}

int vob_elem_get_ckout_branch(vob_vob_h_t_struct* h, uint32_t branch, const char* view_tag,
                              uint32_t* ver) {
  return vob_branch_get_ckout_ver(h, branch, view_tag, ver);
}

int vob_elem_finish_ckout(vob_vob_h_t_struct* h, uint32_t elem, const char* pname,
                          const char* view_tag, uint32_t* ckout, int* finished) {
  if (!h || !elem || !ckout || !finished) return VOB_BAD_ARG();
  *ckout = 0;
  *finished = 0;
  uint32_t co = 0;
  // The view's identity and its load of the element, as of one moment.
  os_watch_scope hold;
  int st = vob_elem_get_ckout(h, elem, view_tag, &co);
  if (st != 0) return st;
  *ckout = co;
  uint32_t selected = 0, loaded = 0;
  st = vob__view_selected(view_tag, h, elem, &selected, &loaded);
  hold.end();
  if (st == VOB_ST_NOT_FOUND) return 0;  // the view keeps no copy of the element
  if (st != 0) return st;
  if (loaded == co) return 0;
  vob_mtype_t emt = 0;
  uint32_t pred = 0;
  if ((st = vob_obj_get_mtype(h, elem, &emt)) != 0 ||
      (st = vob_ver_get_pred_ver(h, co, &pred)) != 0)
    return st;
  if (emt == VOB_MTYPE_FILE_ELEM) {
    if (!pname || !*pname) return VOB_BAD_ARG();
    // The same data the checkout would have put there: its predecessor's.
    std::string clear, temp, aside;
    st = vob__construct(h, pred, &clear);
    if (st == 0) st = vob__copy_file(clear, pname, 0644, &temp);
    if (st != 0) return st;
    bool hijacked = false;
    // A copy of the predecessor's own bytes is the killed checkout's, put in
    // place before the view heard of it: nobody's work to keep aside.
    if (vob__view_hijacked(view_tag, h, elem, &hijacked) == 0 && hijacked &&
        vob__same_bytes(clear, pname, false) != 1) {
      st = vob__move_aside(pname, ".hijacked", &aside);
      if (st != 0 && st != VOB_ST_NOT_FOUND) {
        unlink(temp.c_str());
        return st;
      }
      if (st == 0) vob__say("Hijacked file \"%s\" kept as \"%s\".\n", pname, aside.c_str());
    }
    if ((st = vob__install(temp, pname)) != 0) return st;
    vob__drop_dead_temps(pname);  // the killed checkout's copy
  }
  st = vob__view_notify(view_tag, h, elem, co, VOB_VIEW_LOAD_CHECKOUT, pname);
  if (st != 0) return st;
  *finished = 1;
  return 0;
}

namespace {

// What a checkin needs, read before the manager runs.
struct CiPlan {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t elem = 0, branch = 0, co = 0;
  // The view's identity (1.5 KB) is asked for in ci_plan alone: a change
  // keeps every plan until it is written.
  std::string pname, from, view_tag;
  ElemFacts f;
  tbs_oid_t co_oid{}, bra_oid{}, pred_oid{}, pred_bra_oid{};
  int32_t pred_num = 0, num = 0;
  uint32_t in_cont = 0;  // the predecessor's container
  std::string in_rel, new_rel;
  bool identical_result = false;
  bool own_container = false;  // the manager started a container for the new version (104)
  bool in_staged = false;      // the predecessor's container is staged by the change
  bool in_litter = false;      // the predecessor's container goes with the change's litter
};

int ci_plan(vob_vob_h_t_struct* h, const char* pname, const char* from, uint32_t elem,
            uint32_t branch, const char* view_tag, int32_t vnumber, CiPlan* p) {
  p->vob = h;
  p->elem = elem;
  p->branch = branch;
  p->pname = pname ? pname : "";
  p->from = from ? from : "";
  p->view_tag = view_tag ? view_tag : "";
  vob_view_ident_t me;
  int st = vob__view_ident(view_tag, &me);
  if (st != 0) return st;
  return vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t view = 0, pred = 0, pred_bra = 0, e = 0;
    int s = elem_facts(d, elem, &p->f);
    if (s == 0) s = vob__st(db_branch_get_elem(d, branch, &e));
    if (s == 0 && e != elem) s = VOB_ST_INVALID;
    if (s == 0 &&
        (view_dbid(d, me, false, &view) != 0 || db_ckout_find(d, branch, view, &p->co) != 0)) {
      vob__say("Unable to find checked out version for \"%s\".\n", p->pname.c_str());
      s = VOB_ST_NOT_FOUND;
    }
    int32_t ck = 0, same = 0;
    if (s == 0) s = vob__st(db_ver_get_pred_ver(d, p->co, &pred, &ck, &same));
    if (s == 0) s = vob__st(db_ver_get_ver_num(d, pred, &p->pred_num));
    if (s == 0) s = vob__st(db_ver_get_branch(d, pred, &pred_bra));
    if (s == 0) s = vob__ver_container(d, pred, &p->in_cont, &p->in_rel);
    if (s == 0 && p->f.mtype == VOB_MTYPE_FILE_ELEM && p->in_rel.empty()) s = VOB_ST_FAIL;
    if (s == 0) s = vob__get_oid(d, p->co, &p->co_oid);
    if (s == 0) s = vob__get_oid(d, branch, &p->bra_oid);
    if (s == 0) s = vob__get_oid(d, pred, &p->pred_oid);
    if (s == 0) s = vob__get_oid(d, pred_bra, &p->pred_bra_oid);
    if (s == 0) s = vob__st(db_branch_get_next_ver_num(d, branch, &p->num));
    if (s == 0 && vnumber > 0) {
      if (vnumber < p->num) {
        vob__say("Version number %d is already used or passed.\n", vnumber);
        s = VOB_ST_INVALID;
      }
      p->num = vnumber;
    }
    if (s == 0) s = vob__check_locks(d, lock_scope(d, elem, branch), "element");
    return s;
  });
}

// Runs the manager for a planned checkin: the new container, under a fresh
// name.  Inside a change the container's sync waits for the change's write.
int ci_store(CiPlan* p, int identical) {
  if (p->f.mtype != VOB_MTYPE_FILE_ELEM) return 0;
  std::string data = p->from.empty() ? p->pname : p->from;
  struct stat sb;
  if (data.empty() || stat(data.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
    vob__say("Unable to read the data of \"%s\" from \"%s\".\n", p->pname.c_str(), data.c_str());
    return VOB_ST_FAIL;
  }
  vob_vob_h_t_struct* h = p->vob;
  p->new_rel = vob__fresh_container(p->f.oid, p->f.pool_dir);
  const bool in_change = h->change_depth > 0;
  mgr_sync_deferred deferred(in_change);
  int status = 0;
  const std::string in_pool = h->storage + "/" + p->in_rel;
  const std::string in_file = vob__container_file(h, in_pool);
  p->in_staged = in_file != in_pool;
  int st = vob__run_mgr(
      p->f.mgr, "create_version",
      {vob__stamp(), vob__oid_text(p->bra_oid), vob__oid_text(p->co_oid), std::to_string(p->num),
       h->storage + "/" + p->new_rel, vob__oid_text(p->pred_bra_oid), vob__oid_text(p->pred_oid),
       std::to_string(p->pred_num), in_file, data},
      {103, 104, 231}, &status);
  p->own_container = st == 0 && status == 104;
  if (st == 0 && status == 231) {
    p->identical_result = true;
    if (!identical) {
      vob__say("Version of \"%s\" is identical to its predecessor; nothing checked in.\n",
               p->pname.c_str());
      st = VOB_ST_NO_CHANGE;
    }
  }
  if (st != 0) {
    vob__remove_stg_file(h->storage + "/" + p->new_rel);
    p->new_rel.clear();
  } else {
    vob__sync_file_before_write(h, h->storage + "/" + p->new_rel);
  }
  return st;
}

// The checkin's change inside the running update.
int ci_commit(db_handle_t* d, CiPlan* p, vob_event_info_t* event) {
  int s = vob__check_locks(d, lock_scope(d, p->elem, p->branch), "element");
  if (s == 0) s = vob__check_right(d, p->elem, 13, "Checkin", "check in");
  uint32_t cont = 0;
  std::string rel;
  db_dbid_t ck = 0, pred = 0;
  int32_t next = 0, isck = 0, same = 0;
  if (s == 0) s = vob__st(db_ver_get_pred_ver(d, p->co, &pred, &isck, &same));
  if (s == 0) s = vob__ver_container(d, pred, &cont, &rel);
  if (s == 0) s = vob__st(db_branch_get_next_ver_num(d, p->branch, &next));
  if (s == 0 && (rel != p->in_rel || cont != p->in_cont || db_ver_get_ckout(d, p->co, &ck) != 0 ||
                 next > p->num)) {
    vob__say("The branch of \"%s\" changed meanwhile; try again.\n", p->pname.c_str());
    s = VOB_ST_FAIL;
  }
  if (s == 0 && cont) {
    if (p->own_container) {
      // The older versions stay in theirs.
      s = vob__name_container(d, p->vob, p->new_rel, &cont, true);
    } else {
      s = vob__name_container(d, p->vob, p->new_rel, &cont, false);
    }
  }
  if (s == 0) s = vob__st(db_ckout_delete(d, p->co));
  db_ctime_t t{static_cast<int32_t>(os_clock_seconds()), 0};
  if (s == 0) s = vob__st(db_branch_add_ver(d, p->branch, p->co, &t));
  if (s == 0) {
    int32_t got = 0;
    s = vob__st(db_ver_get_ver_num(d, p->co, &got));
    if (s == 0 && got != p->num) s = vob__st(db_ver_set_ver_num(d, p->co, p->num));
  }
  if (s == 0 && cont) s = vob__st(db_ver_set_container(d, p->co, cont));
  if (s == 0) s = vob__write_event(d, p->co, VOB_EVKIND_CHECKIN, VOB_OP_NONE, event);
  return s;
}

// After the commit: the old container goes, the new version's cleartext is
// made from the data checked in, and the file at pname becomes the version.
void ci_finish(CiPlan* p, int keep) {
  vob_vob_h_t_struct* h = p->vob;
  if (p->f.mtype == VOB_MTYPE_FILE_ELEM) {
    // A staged predecessor never reached the pool: the change's end removed it.
    if (!p->own_container && !p->in_staged && !p->in_litter)
      vob__remove_stg_file(h->storage + "/" + p->in_rel);
    std::string data = p->from.empty() ? p->pname : p->from;
    std::string clear = h->storage + "/" + vob__cleartext_rel(p->co_oid, p->f.clear_dir);
    // The pool's folder is nearly always there: one look, no mkdir.
    const std::string pool = h->storage + "/" + p->f.clear_dir;
    struct stat pb;
    if (stat(pool.c_str(), &pb) != 0 || !S_ISDIR(pb.st_mode)) {
      mkdir((h->storage + "/c").c_str(), 0755);
      mkdir(pool.c_str(), 0755);
    }
    vob__copy_file_new(data, clear, 0444);
    if (!p->from.empty() && !p->pname.empty()) {
      if (keep) vob__keep_copy(p->pname, nullptr);
      vob__copy_file(data, p->pname, 0444);
    } else if (!p->pname.empty()) {
      struct stat sb;
      if (lstat(p->pname.c_str(), &sb) == 0 && S_ISREG(sb.st_mode))
        chmod(p->pname.c_str(), sb.st_mode & ~static_cast<mode_t>(0222));
    }
  }
  vob__view_notify(p->view_tag.c_str(), h, p->elem, p->co, VOB_VIEW_LOAD_CHECKIN, p->pname.c_str());
}

}  // namespace

int vob_utl_checkin(vob_vob_h_t_struct* h, const char* pname, const char* from, uint32_t elem,
                    uint32_t branch, const char* view_tag, int, int, int, int keep, int identical,
                    int32_t vnumber, vob_event_info_t* event, uint32_t* newver) {
  if (!h || !elem || !branch || !newver || vnumber < 0) return VOB_BAD_ARG();
  CiPlan p;
  int st = vob_trig_fire(h, elem, branch, 0, VOB_TRIG_OP_CHECKIN, 1, pname);
  if (st != 0) return st;
  st = ci_plan(h, pname, from, elem, branch, view_tag, vnumber, &p);
  if (st == 0) st = ci_store(&p, identical);
  if (st != 0) return st;
  VOB_FAULT_POINT("vob.ci.stored");
  st = vob__call(h, 2, [&](db_handle_t* d) { return ci_commit(d, &p, event); });
  if (st != 0) {
    if (!p.new_rel.empty()) vob__remove_stg_file(h->storage + "/" + p.new_rel);
    return st;
  }
  *newver = p.co;
  if (h->change_depth > 0) {
    // Inside a change the version exists once the change is written: the
    // copy, the view and the activity follow the write, and a dropped
    // change takes the new container with it.
    if (!p.new_rel.empty()) {
      std::string made = h->storage + "/" + p.new_rel;
      vob__undo_on_drop(h, [made] { vob__remove_stg_file(made); });
    }
    // The new container took over the old one's versions: an old one this
    // change made (a new element's) is named by nothing it writes.
    if (!p.new_rel.empty() && !p.own_container && !p.in_rel.empty())
      vob__sync_file_not_needed(h, h->storage + "/" + p.in_rel);
    // The old container goes with the change's other files once it is
    // written: one removal for the whole change, behind a holding caller.
    if (p.f.mtype == VOB_MTYPE_FILE_ELEM && !p.own_container && !p.in_staged) {
      vob__path_list litter;
      litter.add(p.in_rel);
      vob__litter_after_change(h, std::move(litter));
      p.in_litter = true;
    }
    h->checked_in.push_back(p.co);
    vob_event_info_t ev = *event;
    std::string comment = event->comment ? event->comment : "";
    const bool has_comment = event->comment != nullptr;
    vob__after_change(h, [h, p = std::move(p), keep, ev, comment, has_comment]() mutable {
      VOB_FAULT_POINT("vob.ci.committed");
      ci_finish(&p, keep);
      ev.comment = has_comment ? comment.data() : nullptr;
      vob__view_record_change(h, p.elem, p.co, 0, false, p.view_tag.c_str(), &ev);
      vob_trig_fire(h, p.elem, p.branch, p.co, VOB_TRIG_OP_CHECKIN, 0, p.pname.c_str());
    });
    return 0;
  }
  VOB_FAULT_POINT("vob.ci.committed");
  ci_finish(&p, keep);
  vob__view_record_change(h, elem, p.co, 0, false, view_tag, event);
  vob_trig_fire(h, elem, branch, p.co, VOB_TRIG_OP_CHECKIN, 0, pname);
  return 0;
}

int vob_utl_atomic_checkin(vob_atomic_ci_entry_t* entries, int count, int, int, int,
                           int identical) {
  if (!entries || count <= 0) return VOB_BAD_ARG();
  std::vector<CiPlan> plans(static_cast<size_t>(count));
  int st = 0;
  // Every element's pre-operation triggers first: one refusal keeps all.
  for (int i = 0; i < count; i++) {
    auto& e = entries[i];
    if (!e.vob) return VOB_BAD_ARG();
    st = vob_trig_fire(e.vob, e.elem, e.branch, 0, VOB_TRIG_OP_CHECKIN, 1, e.pname);
    if (st != 0) return st;
  }
  for (int i = 0; i < count && st == 0; i++) {
    auto& e = entries[i];
    st = ci_plan(e.vob, e.pname, nullptr, e.elem, e.branch, e.view_tag, 0,
                 &plans[static_cast<size_t>(i)]);
  }
  for (int i = 0; i < count && st == 0; i++)
    st = ci_store(&plans[static_cast<size_t>(i)], identical);
  auto drop_new = [&]() {
    for (auto& p : plans)
      if (!p.new_rel.empty()) vob__remove_stg_file(p.vob->storage + "/" + p.new_rel);
  };
  if (st != 0) {
    drop_new();
    return st;
  }
  // One transaction per repository; entries of several repositories commit
  // one repository after another, and this library keeps them to one.
  vob_vob_h_t_struct* v = entries[0].vob;
  for (int i = 1; i < count; i++)
    if (entries[i].vob != v) {
      vob__say("An atomic checkin covers the elements of one repository.\n");
      drop_new();
      return VOB_ST_INVALID;
    }
  st = vob__call(v, 2, [&](db_handle_t* d) {
    for (int i = 0; i < count; i++) {
      int s = ci_commit(d, &plans[static_cast<size_t>(i)], &entries[i].event);
      if (s != 0) return s;
    }
    return 0;
  });
  if (st != 0) {
    drop_new();
    return st;
  }
  for (int i = 0; i < count; i++) {
    ci_finish(&plans[static_cast<size_t>(i)], entries[i].keep);
    entries[i].newver = plans[static_cast<size_t>(i)].co;
    vob__view_record_change(v, entries[i].elem, entries[i].newver, 0, false, entries[i].view_tag,
                            &entries[i].event);
    vob_trig_fire(v, entries[i].elem, entries[i].branch, entries[i].newver, VOB_TRIG_OP_CHECKIN, 0,
                  entries[i].pname);
  }
  return 0;
}

int vob_utl_uncheckout_srfm(vob_vob_h_t_struct* h, const char* pname, uint32_t elem,
                            uint32_t branch, int, int keep, const char* view_tag,
                            vob_event_info_t* event) {
  if (!h || !elem || !branch) return VOB_BAD_ARG();
  vob_view_ident_t me;
  int st = vob__view_ident(view_tag, &me);
  if (st != 0) return st;
  db_dbid_t co = 0, pred = 0;
  vob_mtype_t emt = 0;
  st = vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t view = 0;
    int s = vob__st(db_obj_get_mtype(d, elem, &emt));
    if (s == 0 &&
        (view_dbid(d, me, false, &view) != 0 || db_ckout_find(d, branch, view, &co) != 0)) {
      vob__say("Unable to find checked out version for \"%s\".\n", pname ? pname : "");
      s = VOB_ST_NOT_FOUND;
    }
    int32_t ck = 0, same = 0;
    if (s == 0) s = vob__st(db_ver_get_pred_ver(d, co, &pred, &ck, &same));
    return s;
  });
  if (st != 0) return st;
  if ((st = vob_trig_fire(h, elem, branch, co, VOB_TRIG_OP_UNCHECKOUT, 1, pname)) != 0) return st;
  bool file = emt == VOB_MTYPE_FILE_ELEM && pname && *pname;
  // The predecessor's data, ready beside the file before anything changes.
  std::string temp;
  if (file) {
    std::string clear;
    st = vob__construct(h, pred, &clear);
    if (st == 0) st = vob__copy_file(clear, pname, 0444, &temp);
    if (st != 0) return st;
  }
  // The checkout leaves the activity's change set while it still exists to
  // be named; a failed uncheckout puts it back.
  vob__view_record_change(h, elem, co, 1, true, view_tag, event);
  st = vob__call(h, 2, [&](db_handle_t* d) {
    db_dbid_t ck = 0;
    int s = 0;
    if (db_ver_get_ckout(d, co, &ck) != 0) s = VOB_ST_NOT_FOUND;
    // The merge arrows into the checkout go with it: left behind, one would
    // name a version that is gone, and the same merge could not be made again.
    if (s == 0) s = drop_hlinks(d, co);
    if (s == 0) s = vob__st(db_obj_delete(d, co));
    if (s == 0) s = vob__write_event(d, elem, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
    return s;
  });
  if (st != 0) {
    if (!temp.empty()) unlink(temp.c_str());
    vob__view_record_change(h, elem, co, 1, false, view_tag, event);
    return st;
  }
  if (file) {
    if (keep) vob__keep_copy(pname, nullptr);
    st = vob__install(temp, pname);
    if (st == 0) vob__drop_dead_temps_once(h, pname);
  }
  vob__view_notify(view_tag, h, elem, pred, VOB_VIEW_LOAD_UNCHECKOUT, pname);
  if (st == 0) vob_trig_fire(h, elem, branch, pred, VOB_TRIG_OP_UNCHECKOUT, 0, pname);
  return st;
}

int vob_branch_reserve(vob_vob_h_t_struct* h, uint32_t branch, const char* view_tag,
                       vob_event_info_t* event) {
  if (!h || !branch) return VOB_BAD_ARG();
  vob_view_ident_t me;
  int st = vob__view_ident(view_tag, &me);
  if (st != 0) return st;
  return vob__call(h, 2, [&](db_handle_t* d) {
    db_dbid_t view = 0, co = 0, held = 0;
    int s = view_dbid(d, me, false, &view);
    if (s == 0) s = vob__st(db_ckout_find(d, branch, view, &co));
    if (s != 0) return s;
    if (db_branch_get_locking_ckout(d, branch, &held) == 0) {
      if (held == co) return 0;
      vob__say("Branch is checked out reserved by view \"%s\".\n", reserver(d, branch).c_str());
      return static_cast<int>(VOB_ST_FAIL);
    }
    db_dbid_t c = 0, b = 0, vw = 0, pred = 0, master = 0;
    int32_t lock = 0, val = 0, pn = 0;
    tbs_uuid_t u{};
    char b1[8], b2[8];
    db_ckout_get_info(d, co, &c, &b, &vw, &lock, &val, &pred, &pn, &master, &u, sizeof b1, b1,
                      sizeof b2, b2);
    s = vob__st(db_ckout_set_info(d, co, 1, val));
    return s ? s : vob__write_event(d, co, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_branch_unreserve_int(vob_vob_h_t_struct* h, uint32_t branch, const char* view_tag,
                             vob_event_info_t* event) {
  if (!h || !branch) return VOB_BAD_ARG();
  vob_view_ident_t me;
  int st = vob__view_ident(view_tag, &me);
  if (st != 0) return st;
  return vob__call(h, 2, [&](db_handle_t* d) {
    db_dbid_t view = 0, co = 0;
    int s = view_dbid(d, me, false, &view);
    if (s == 0) s = vob__st(db_ckout_find(d, branch, view, &co));
    if (s != 0) return s;
    db_dbid_t c = 0, b = 0, vw = 0, pred = 0, master = 0;
    int32_t lock = 0, val = 0, pn = 0;
    tbs_uuid_t u{};
    char b1[8], b2[8];
    db_ckout_get_info(d, co, &c, &b, &vw, &lock, &val, &pred, &pn, &master, &u, sizeof b1, b1,
                      sizeof b2, b2);
    s = vob__st(db_ckout_set_info(d, co, 0, val));
    return s ? s : vob__write_event(d, co, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_ver_get_ckout_info(vob_vob_h_t_struct* h, uint32_t ver, vob_ckout_info_t* info) {
  if (!h || !ver || !info) return VOB_BAD_ARG();
  vob_ckout_info_t out{};
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t c = 0, view = 0, master = 0;
    int32_t val = 0, pn = 0;
    int32_t s = db_ckout_get_info(d, ver, &c, &out.branch, &view, &out.reserved, &val, &out.pred,
                                  &pn, &master, &out.view_uuid, sizeof out.view_host, out.view_host,
                                  sizeof out.view_storage, out.view_storage);
    if (s == 14) s = 0;
    out.ver = ver;
    out.pred_num = pn;
    return vob__st(s);
  });
  if (st == 0) *info = out;
  return st;
}

int vob_ver_ckout_get_master(vob_vob_h_t_struct* h, uint32_t ver, uint32_t* replica) {
  return vob_obj_get_master(h, ver, 0, replica);
}

namespace {

// The checkouts of the view (by its identity) or, with null, of every view.
int next_ckouts_of(vob_vob_h_t_struct* h, uint32_t elem, const vob_view_ident_t* me,
                   vob_cursor_h_t_struct** cursor, int max, uint32_t* vers, int* count) {
  db_dbid_t view = 0;
  if (me) {
    // The view's record as the shared read found it: nothing can have made
    // it since, in this process or another, while that read stays open.
    const std::string key(reinterpret_cast<const char*>(&me->uuid), sizeof me->uuid);
    const uint32_t* kept =
        vob__read_holds(h, h->read_since) ? h->read_views.find(h->read_since, key) : nullptr;
    int st = kept ? (*kept ? 0 : static_cast<int>(VOB_ST_NOT_FOUND))
                  : vob__call(h, 1, [&](db_handle_t* d) {
                      int s = view_dbid(d, *me, false, &view);
                      if ((s == 0 || s == VOB_ST_NOT_FOUND) && h->db == d &&
                          vob__read_holds(h, h->read_since))
                        h->read_views.keep(h->read_since, key, s == 0 ? view : 0);
                      return s;
                    });
    if (kept) view = *kept;
    if (st == VOB_ST_NOT_FOUND) {
      if (count) *count = 0;
      if (cursor) vob_ob_cursor_close(h, cursor);
      return 0;
    }
    if (st != 0) return st;
  }
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_next_ckouts(d, elem, view, id, max, vers, n);
  });
}

int next_ckouts(vob_vob_h_t_struct* h, uint32_t elem, const char* view_tag,
                vob_cursor_h_t_struct** cursor, int max, uint32_t* vers, int* count) {
  if (!view_tag || !*view_tag) return next_ckouts_of(h, elem, nullptr, cursor, max, vers, count);
  vob_view_ident_t me;
  int st = vob__view_ident(view_tag, &me);
  if (st == VOB_ST_NOT_FOUND) {
    if (count) *count = 0;
    if (cursor) vob_ob_cursor_close(h, cursor);
    return 0;
  }
  if (st != 0) return st;
  return next_ckouts_of(h, elem, &me, cursor, max, vers, count);
}

}  // namespace

int vob_elem_next_ckouts(vob_vob_h_t_struct* h, uint32_t elem, const char* view_tag,
                         vob_cursor_h_t_struct** cursor, int max, uint32_t* vers, int* count) {
  if (!h || !elem || !vers || max <= 0) return VOB_BAD_ARG();
  return next_ckouts(h, elem, view_tag, cursor, max, vers, count);
}

int vob_ob_next_ckouts(vob_vob_h_t_struct* h, const char* view_tag, vob_cursor_h_t_struct** cursor,
                       int max, uint32_t* vers, int* count) {
  if (!h || !vers || max <= 0) return VOB_BAD_ARG();
  return next_ckouts(h, 0, view_tag, cursor, max, vers, count);
}

int vob_elem_next_ckouts_of_view(vob_vob_h_t_struct* h, uint32_t elem, const vob_view_ident_t* view,
                                 vob_cursor_h_t_struct** cursor, int max, uint32_t* vers,
                                 int* count) {
  if (!h || !elem || !view || !vers || max <= 0) return VOB_BAD_ARG();
  return next_ckouts_of(h, elem, view, cursor, max, vers, count);
}

// ---- removal ----

int vob_elem_delete_vers(vob_vob_h_t_struct* h, uint32_t elem, const uint32_t* vers, int count,
                         vob_event_info_t* event) {
  return vob_elem_delete_vers_ext(h, elem, vers, count, 0, event);
}

int vob_elem_delete_vers_ext(vob_vob_h_t_struct* h, uint32_t elem, const uint32_t* vers, int count,
                             int data, vob_event_info_t* event) {
  if (!h || !elem || count <= 0 || !vers) return VOB_BAD_ARG();
  // data: the versions stay (with their labels, links and branches) and
  // only their contents leave the container.
  ElemFacts f;
  // The versions by the container that holds them.
  struct Group {
    std::string in_rel, new_rel;
    std::vector<tbs_oid_t> oids;
    bool emptied = false;
  };
  std::map<uint32_t, Group> groups;
  std::vector<tbs_oid_t> oids;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int s = elem_facts(d, elem, &f);
    // Asked before the type manager rewrites any container, and again below.
    if (s == 0) s = vob__check_right(d, elem, 16, "Delete", "remove a version");
    for (int i = 0; s == 0 && i < count; i++) {
      db_dbid_t e = 0, ck = 0, sub = 0;
      int32_t num = 0, cursor = 0, n = 0;
      s = vob__st(db_ver_get_elem(d, vers[i], &e));
      if (s == 0 && e != elem) s = VOB_ST_INVALID;
      if (s == 0) s = vob__st(db_ver_get_ver_num(d, vers[i], &num));
      if (s == 0 && ((num == 0 && !data) || db_ver_get_ckout(d, vers[i], &ck) == 0)) {
        vob__say("Version 0 of a branch and checkouts are not removed by rmver.\n");
        s = VOB_ST_INVALID;
      }
      if (s == 0 && !data && db_ver_next_sub_branches(d, vers[i], &cursor, 1, &sub, &n) == 0 &&
          n > 0) {
        vob__say("A version with branches is not removed.\n");
        s = VOB_ST_INVALID;
      }
      if (cursor) db_cursor_close(d, &cursor);
      tbs_oid_t o;
      uint32_t cont = 0;
      std::string rel;
      if (s == 0) s = vob__get_oid(d, vers[i], &o);
      if (s == 0) s = vob__ver_container(d, vers[i], &cont, &rel);
      if (s == 0) oids.push_back(o);
      if (s == 0 && cont) {
        groups[cont].in_rel = rel;
        groups[cont].oids.push_back(o);
      }
    }
    return s;
  });
  if (st != 0) return st;
  auto drop_new = [&]() {
    for (auto& [c, g] : groups)
      if (!g.new_rel.empty()) vob__remove_stg_file(h->storage + "/" + g.new_rel);
  };
  for (auto& [c, g] : groups) {
    g.new_rel = vob__fresh_container(f.oid, vob__container_dir(g.in_rel));
    std::vector<std::string> args{h->storage + "/" + g.in_rel, h->storage + "/" + g.new_rel,
                                  "-versions"};
    for (const auto& o : g.oids) args.push_back(vob__oid_text(o));
    int status = 0;
    st = vob__run_mgr(f.mgr, "delete_branches_versions", args, {103, 101}, &status);
    if (st != 0) {
      drop_new();
      return st;
    }
    g.emptied = status == 101;
  }
  // A kill from here to the update leaves the old containers in force.
  VOB_FAULT_POINT("vob.delete_vers.written");
  FarArrows far;
  st = vob__call(h, 2, [&](db_handle_t* d) {
    int s = vob__check_locks(d, lock_scope(d, elem, 0), "element");
    if (s == 0) s = vob__check_right(d, elem, 16, "Delete", "remove a version");
    for (auto it = groups.begin(); s == 0 && it != groups.end(); ++it) {
      char buf[1024] = "";
      if (db_container_get_pname(d, it->first, sizeof buf, buf) != 0 || it->second.in_rel != buf) {
        vob__say("The element changed meanwhile; try again.\n");
        s = VOB_ST_FAIL;
      }
    }
    far.clear();
    for (int i = 0; s == 0 && i < count; i++) {
      if (data) {
        s = vob__st(db_ver_set_container(d, vers[i], 0));
        continue;
      }
      s = drop_hlinks(d, vers[i], &far);
      if (s == 0) s = vob__st(db_obj_delete(d, vers[i]));
    }
    for (auto it = groups.begin(); s == 0 && it != groups.end(); ++it)
      if (!it->second.emptied) {
        uint32_t c = it->first;
        s = vob__name_container(d, h, it->second.new_rel, &c, false);
      }
    if (s == 0) s = vob__write_event(d, elem, VOB_EVKIND_DESTROY, VOB_OP_NONE, event);
    return s;
  });
  if (st != 0) {
    drop_new();
    return st;
  }
  // From here the new containers are in force; the old ones are litter.
  VOB_FAULT_POINT("vob.delete_vers.updated");
  drop_far_arrows(far, event);
  for (auto& [c, g] : groups) {
    vob__remove_stg_file(h->storage + "/" + g.in_rel);
    if (g.emptied) vob__remove_stg_file(h->storage + "/" + g.new_rel);
  }
  for (const auto& o : oids)
    vob__remove_stg_file(h->storage + "/" + vob__cleartext_rel(o, f.clear_dir));
  return 0;
}

// The branches and versions of a branch tree, by the container that holds
// their data.
static int collect_branch_tree(
    db_handle_t* d, uint32_t bra, std::vector<tbs_oid_t>* branches,
    std::map<uint32_t, std::pair<std::string, std::vector<tbs_oid_t>>>* vers,
    std::vector<tbs_oid_t>* all_vers) {
  tbs_oid_t bo;
  int s = vob__get_oid(d, bra, &bo);
  if (s != 0) return s;
  branches->push_back(bo);
  std::vector<db_dbid_t> list;
  int32_t cursor = 0, n = 0;
  db_dbid_t batch[64];
  do {
    s = vob__st(db_branch_next_vers(d, bra, &cursor, 64, batch, &n));
    if (s == 0) list.insert(list.end(), batch, batch + n);
  } while (s == 0 && cursor);
  if (cursor) db_cursor_close(d, &cursor);
  for (size_t i = 0; s == 0 && i < list.size(); i++) {
    db_dbid_t ck = 0;
    if (db_ver_get_ckout(d, list[i], &ck) == 0) {
      vob__say("A branch with a checkout is not removed.\n");
      return VOB_ST_INVALID;
    }
    tbs_oid_t o;
    uint32_t cont = 0;
    std::string rel;
    s = vob__get_oid(d, list[i], &o);
    if (s == 0) s = vob__ver_container(d, list[i], &cont, &rel);
    if (s != 0) return s;
    all_vers->push_back(o);
    if (cont) {
      (*vers)[cont].first = rel;
      (*vers)[cont].second.push_back(o);
    }
    std::vector<db_dbid_t> subs;
    cursor = 0;
    do {
      s = vob__st(db_ver_next_sub_branches(d, list[i], &cursor, 64, batch, &n));
      if (s == 0) subs.insert(subs.end(), batch, batch + n);
    } while (s == 0 && cursor);
    if (cursor) db_cursor_close(d, &cursor);
    for (size_t j = 0; s == 0 && j < subs.size(); j++)
      s = collect_branch_tree(d, subs[j], branches, vers, all_vers);
  }
  return s;
}

int vob_branch_delete(vob_vob_h_t_struct* h, uint32_t branch, vob_event_info_t* event) {
  if (!h || !branch) return VOB_BAD_ARG();
  ElemFacts f;
  uint32_t elem = 0;
  std::vector<tbs_oid_t> branches, all_vers;
  std::map<uint32_t, std::pair<std::string, std::vector<tbs_oid_t>>> groups;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t e = 0, main = 0;
    int s = vob__st(db_branch_get_elem(d, branch, &e));
    if (s == 0) s = elem_facts(d, e, &f);
    if (s == 0) s = vob__st(db_elem_get_main_branch(d, e, &main));
    if (s == 0 && main == branch) {
      vob__say("The main branch goes only with its element.\n");
      s = VOB_ST_INVALID;
    }
    elem = e;
    return s ? s : collect_branch_tree(d, branch, &branches, &groups, &all_vers);
  });
  if (st != 0) return st;
  // Each container is rewritten without the tree's data first; the
  // database then drops the objects and names the new containers at once.
  std::map<uint32_t, std::string> fresh;
  std::set<uint32_t> emptied;
  auto drop_new = [&]() {
    for (auto& [c, rel] : fresh) vob__remove_stg_file(h->storage + "/" + rel);
  };
  for (auto& [c, g] : groups) {
    fresh[c] = vob__fresh_container(f.oid, vob__container_dir(g.first));
    std::vector<std::string> args{h->storage + "/" + g.first, h->storage + "/" + fresh[c],
                                  "-branches"};
    for (const auto& o : branches) args.push_back(vob__oid_text(o));
    args.push_back("-versions");
    for (const auto& o : g.second) args.push_back(vob__oid_text(o));
    int status = 0;
    st = vob__run_mgr(f.mgr, "delete_branches_versions", args, {103, 101}, &status);
    if (st != 0) {
      drop_new();
      return st;
    }
    if (status == 101) emptied.insert(c);
  }
  std::vector<tbs_oid_t> gone;
  std::set<std::string> unused;
  FarArrows far;
  st = vob__call(h, 2, [&](db_handle_t* d) {
    gone.clear();
    far.clear();
    int s = vob__check_locks(d, lock_scope(d, elem, branch), "branch");
    if (s == 0) s = vob__check_right(d, elem, 15, "Delete", "remove the branch");
    for (auto it = groups.begin(); s == 0 && it != groups.end(); ++it) {
      char buf[1024] = "";
      if (db_container_get_pname(d, it->first, sizeof buf, buf) != 0 || it->second.first != buf) {
        vob__say("The element changed meanwhile; try again.\n");
        s = VOB_ST_FAIL;
      }
    }
    HeldDeletions held{d, {}};
    if (s == 0) s = delete_branch_tree(d, branch, &gone, &unused, &far, &held);
    if (s == 0) s = held.flush();
    for (auto it = fresh.begin(); s == 0 && it != fresh.end(); ++it)
      if (!emptied.count(it->first)) {
        uint32_t c = it->first;
        s = vob__name_container(d, h, it->second, &c, false);
      }
    if (s == 0) s = vob__write_event(d, elem, VOB_EVKIND_DESTROY, VOB_OP_NONE, event);
    return s;
  });
  if (st != 0) {
    drop_new();
    return st;
  }
  drop_far_arrows(far, event);
  for (auto& [c, g] : groups) {
    vob__remove_stg_file(h->storage + "/" + g.first);
    if (emptied.count(c)) vob__remove_stg_file(h->storage + "/" + fresh[c]);
  }
  for (const auto& o : gone)
    vob__remove_stg_file(h->storage + "/" + vob__cleartext_rel(o, f.clear_dir));
  return 0;
}

int vob_elem_delete(vob_vob_h_t_struct* h, uint32_t elem, vob_event_info_t* event) {
  return vob_elem_delete_at(h, elem, 0, nullptr, event);
}

int vob_elem_delete_at(vob_vob_h_t_struct* h, uint32_t elem, uint32_t known_dv,
                       const char* known_name, vob_event_info_t* event) {
  if (!h || !elem) return VOB_BAD_ARG();
  ElemFacts f;
  std::vector<tbs_oid_t> gone;
  std::set<std::string> conts;
  FarArrows far;
  int st = vob__call(h, 2, [&](db_handle_t* d) {
    gone.clear();
    conts.clear();
    far.clear();
    int s = elem_facts(d, elem, &f);
    if (s == 0) s = vob__check_locks(d, lock_scope(d, elem, 0), "element");
    if (s == 0) s = vob__check_right(d, elem, 14, "Delete", "remove the element");
    db_dbid_t root = 0, lf = 0;
    db_get_wk_obj(d, VOB_WKOBJ_ROOT_DIR, &root);
    db_get_wk_obj(d, VOB_WKOBJ_LOST_FOUND, &lf);
    if (s == 0 && (elem == root || elem == lf)) s = VOB_ST_INVALID;
    // Its names in every directory version go first.
    std::vector<db_dbid_t> dirs;
    int32_t cursor = 0, n = 0;
    db_dbid_t batch[64];
    if (s == 0) do {
        s = vob__st(db_obj_next_parent_nsdirs(d, elem, 0, &cursor, 64, batch, &n));
        if (s == 0) dirs.insert(dirs.end(), batch, batch + n);
      } while (s == 0 && cursor);
    if (cursor) db_cursor_close(d, &cursor);
    for (db_dbid_t dv : dirs) {
      std::vector<std::string> names;
      // The directory is searched only for names the caller did not give.
      int32_t want = 0;
      if (s == 0) s = vob__st(db_nsdir_ver_count_obj_names(d, dv, elem, &want));
      db_dbid_t at = 0;
      const bool hinted = s == 0 && dv == known_dv && known_name &&
                          db_nsdir_ver_lookup_entry(d, dv, known_name, &at) == 0 && at == elem;
      if (hinted) names.push_back(known_name);
      int32_t last = 0, done = 0;
      while (s == 0 && !done && static_cast<int32_t>(names.size()) < want) {
        std::vector<char> text(65536);
        db_nsent_t ents[64];
        int32_t used = 0, got = 0;
        s = vob__st(db_nsdir_ver_next_entries(d, dv, elem, last, text.data(),
                                              static_cast<int32_t>(text.size()), &used, ents, 64,
                                              &got, &done));
        for (int i = 0; s == 0 && i < got; i++) {
          if (ents[i].obj == elem && !(hinted && names[0] == ents[i].name))
            names.push_back(ents[i].name);
          last = ents[i].number;
        }
        if (got == 0) break;
      }
      for (const auto& nm : names)
        if (s == 0) s = vob__st(db_nsdir_ver_uncatalog_obj(d, dv, nm.c_str()));
    }
    db_dbid_t main = 0;
    if (s == 0) s = vob__st(db_elem_get_main_branch(d, elem, &main));
    // The element's records go in one engine call, in the order of the
    // single deletions: versions newest first, their branch, the element.
    HeldDeletions held{d, {}};
    if (s == 0) s = delete_branch_tree(d, main, &gone, &conts, &far, &held);
    if (s == 0) s = drop_hlinks(d, elem, &far, &held);
    if (s == 0) held.objs.push_back(elem);
    if (s == 0) s = held.flush();
    if (s == 0) VOB_FAULT_POINT("vob.rmelem.deleted");
    db_dbid_t vob = 0;
    if (s == 0) s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_VOB, &vob));
    if (s == 0) s = vob__write_event(d, vob, VOB_EVKIND_DESTROY, VOB_OP_NONE, event);
    return s;
  });
  if (st != 0) return st;
  // Inside a longer change the element's files go once that is written: a
  // dropped change keeps the element, which still needs them.
  vob_event_info_t ev = event ? *event : vob_event_info_t{};
  std::string comment = event && event->comment ? event->comment : "";
  const bool has_comment = event && event->comment;
  if (!far.empty())
    vob__after_change(
        h, [far = std::move(far), ev, comment, has_comment, given = event != nullptr]() mutable {
          ev.comment = has_comment ? comment.data() : nullptr;
          drop_far_arrows(far, given ? &ev : nullptr);
        });
  vob__path_list litter;
  for (const auto& rel : conts) litter.add(rel);
  for (const auto& o : gone) litter.add_cleartext(f.clear_dir, o);
  vob__litter_after_change(h, std::move(litter));
  return 0;
}

// ---- names in directories ----

int vob_nsdir_catalog_obj(vob_vob_h_t_struct* h, uint32_t dirver, const char* name, uint32_t obj,
                          vob_event_info_t* event) {
  if (!h || !dirver || !name || !*name || !obj || std::strchr(name, '/')) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    db_dbid_t ck = 0;
    if (db_ver_get_ckout(d, dirver, &ck) != 0) return static_cast<int>(VOB_ST_FAIL);
    int s = vob__st(db_nsdir_ver_catalog_obj(d, dirver, name, obj));
    return s ? s : vob__write_event(d, dirver, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_nsdir_uncatalog_obj(vob_vob_h_t_struct* h, uint32_t dirver, const char* name,
                            vob_event_info_t* event) {
  if (!h || !dirver || !name || !*name) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    db_dbid_t ck = 0;
    if (db_ver_get_ckout(d, dirver, &ck) != 0) return static_cast<int>(VOB_ST_FAIL);
    int s = vob__st(db_nsdir_ver_uncatalog_obj(d, dirver, name));
    return s ? s : vob__write_event(d, dirver, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_nsdir_lookup_obj(vob_vob_h_t_struct* h, uint32_t dirver, const char* name, uint32_t* obj) {
  if (!h || !dirver || !name || !obj) return VOB_BAD_ARG();
  db_dbid_t o = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    return vob__st(db_nsdir_ver_lookup_entry(d, dirver, name, &o));
  });
  if (st == 0 && !o) st = VOB_ST_NOT_FOUND;
  if (st == 0) *obj = o;
  return st;
}

}  // extern "C"
