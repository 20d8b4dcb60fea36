// vob_wkf_act.cpp - the change method's objects as the method model makes
// and reads them: project repositories, projects, streams, components and
// activities; activities' change sets; element CRDEs; process variables;
// checkpoint updates and version maps.
//
// A change-set entry is the engine's 16-byte activity entry:
//
//   OFFSET SIZE DESCRIPTION
//   0      4    modification count of the activity when recorded (low word)
//   4      4    32-bit hash of the element's OID, 0 when unknown (high word)
//   8      4    kind: 1 checked in, 2 checked out
//   12     4    the ChangeSet hyperlink (in the activity's repository) from
//               the activity to the version, which may live elsewhere
//
// Both storage schemes keep the same records; a repository below feature
// level 7 only shows the objects under the older kinds.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/db_api_attr.h"
#include "db/db_api_legacy.h"
#include "db/db_api_proc.h"
#include "db/db_attr.h"
#include "db/db_vob.h"
#include "db/db_wkf_api.h"
#include "vob/vob_diffchkpnt.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_bl.h"
#include "vob_data.h"
#include "vob_int.h"

namespace {

enum { KIND_CHECKIN = 1, KIND_CHECKOUT = 2 };

constexpr uint32_t entry_count(const wkf_cset_entry_t& e) {
  return static_cast<uint32_t>(e.number & 0xFFFFFFFFu);
}
constexpr uint32_t entry_hash(const wkf_cset_entry_t& e) {
  return static_cast<uint32_t>(e.number >> 32);
}

const char* const kLevels[] = {"REJECTED", "INITIAL", "BUILT", "TESTED", "RELEASED"};
constexpr const char* kDefaultLevel = "INITIAL";

// The object's kind as this repository shows it.
int shown_mtype(vob_vob_h_t_struct* h, uint32_t dbid, vob_mtype_t* m) {
  return vob_obj_get_mtype(h, dbid, m);
}

// 0 when the object is an activity of the scheme the call is for: the
// first-class kind (38) or the older activity object (28).
int kind_check(vob_mtype_t m, bool older) {
  if (m != (older ? VOB_MTYPE_CG_ACTIVITY : VOB_MTYPE_WKF_ACTIVITY)) return VOB_BAD_ARG();
  return 0;
}

int check_activity(vob_vob_h_t_struct* h, uint32_t act, bool older) {
  if (!vob__valid(h) || !act) return VOB_BAD_ARG();
  vob_mtype_t m = 0;
  int st = shown_mtype(h, act, &m);
  return st ? st : kind_check(m, older);
}

// The change set as stored, inside a transaction.
int read_cset(db_handle_t* d, uint32_t act, std::vector<wkf_cset_entry_t>* out) {
  int32_t n = 0;
  wkf_cset_entry_t* e = nullptr;
  int s = vob__st(db_wkf_activity_get_changeset(d, act, &n, &e));
  if (s) return s;
  out->assign(e, e + (n > 0 ? n : 0));
  db_wkf_activity_free_changeset(d, n, e);
  return 0;
}

// The change set the open change holds for act, null when it holds none.
std::vector<wkf_cset_entry_t>* held_cset(vob_vob_h_t_struct* h, uint32_t act) {
  if (h->change_depth <= 0) return nullptr;
  for (auto& [a, es] : h->held_csets)
    if (a == act) return &es;
  return nullptr;
}

// The change set as this handle's transaction has it: held by a change
// that gathers its change sets (read into it once), else as stored.
int read_cset(vob_vob_h_t_struct* h, db_handle_t* d, uint32_t act,
              std::vector<wkf_cset_entry_t>* out) {
  if (const auto* held = held_cset(h, act)) {
    *out = *held;
    return 0;
  }
  return read_cset(d, act, out);
}

// Stores the change set: held until the change's write when the change
// gathers its change sets, else written now.
int write_cset(vob_vob_h_t_struct* h, db_handle_t* d, uint32_t act,
               const std::vector<wkf_cset_entry_t>& es) {
  if (h->change_depth > 0 && h->gather_csets) {
    if (auto* held = held_cset(h, act))
      *held = es;
    else
      h->held_csets.emplace_back(act, es);
    return 0;
  }
  return vob__st(db_wkf_activity_set_changeset(d, act, static_cast<int32_t>(es.size()), es.data()));
}

// Takes the entry whose hyperlink is link out of act's change set.
int drop_cset_entry(vob_vob_h_t_struct* h, db_handle_t* d, uint32_t act, uint32_t link) {
  std::vector<wkf_cset_entry_t> now, kept;
  int s = read_cset(h, d, act, &now);
  if (s) return s;
  for (const auto& x : now)
    if (x.obj != link) kept.push_back(x);
  return write_cset(h, d, act, kept);
}

int load_cset(vob_vob_h_t_struct* h, uint32_t act, std::vector<wkf_cset_entry_t>* out) {
  return vob__call(h, 1, [&](db_handle_t* d) { return read_cset(h, d, act, out); });
}

// An end of a hyperlink in another repository as its arrow's read named it
// (kept), so that following it there needs no second read of the arrow.
struct FarEnd {
  tbs_oid_t vob, oid;
  bool kept = false;
};

// The objects at one end of hyperlinks of this repository, inside the
// caller's read: an end held here is found in the same read (ask 0); an
// end in another repository, which needs that repository opened, is left
// to vob_hlink_hlinkh_get_one_obj (ask 1).  An end that is gone, or a
// hyperlink with a from end only, gives null.  A failing read of one
// hyperlink marks it 2 (null), leaves every later one to the calls and
// returns the failure (the read must then end); 0 otherwise.  With far,
// each end left to the calls also keeps what its arrow named.
int ends_rest(vob_vob_h_t_struct* h, db_handle_t* d, const uint32_t* hlinks, size_t n, int end,
              vob_vob_h_t_struct** vobs, uint32_t* dbids, std::vector<char>* ask,
              std::vector<FarEnd>* far = nullptr);

int ends_here(vob_vob_h_t_struct* h, db_handle_t* d, const uint32_t* hlinks, size_t n, int end,
              vob_vob_h_t_struct** vobs, uint32_t* dbids, std::vector<char>* ask,
              std::vector<FarEnd>* far = nullptr) {
  // Most ends are here and alive: their dbids come from the hyperlinks'
  // records without a round of OID lookups (mine is the repository object's
  // OID, read at open, so "here" means the same to both reads).  The engine
  // leaves every other end at 0, a failing batch the rest: db_arrow_get
  // tells those.  Its answers go straight into dbids.
  for (size_t i = 0; i < n; i++) dbids[i] = 0;
  for (size_t i = 0; i < n;) {
    int32_t got = 0;
    const int32_t ask_n = static_cast<int32_t>(n - i < 50 ? n - i : 50);
    if (db_hlinks_get_ends(d, hlinks + i, ask_n, end ? 0 : 1, &dbids[i], &got) != 0 || got <= 0)
      break;
    i += static_cast<size_t>(got);
  }
  return ends_rest(h, d, hlinks, n, end, vobs, dbids, ask, far);
}

// The second step of ends_here: the ends the batches left at 0, one by one.
int ends_rest(vob_vob_h_t_struct* h, db_handle_t* d, const uint32_t* hlinks, size_t n, int end,
              vob_vob_h_t_struct** vobs, uint32_t* dbids, std::vector<char>* ask,
              std::vector<FarEnd>* far) {
  tbs_oid_t mine;
  tbs_uuid_to_oid(&h->family, &mine);
  if (far) far->assign(n, FarEnd{});
  for (size_t i = 0; i < n; i++) {
    if (dbids[i]) {
      vobs[i] = h;
      continue;
    }
    db_arrow_info_t a;
    int32_t s = db_arrow_get(d, hlinks[i], &a.hlink_type, &a.hlink_vob_oid, &a.hlink_oid,
                             &a.from_vob_oid, &a.from_oid, &a.to_vob_oid, &a.to_oid);
    db_dbid_t found = 0;
    const tbs_oid_t& vob_oid = end ? a.to_vob_oid : a.from_vob_oid;
    if (s == 0 && tbs_oid_eq(&vob_oid, &mine))
      s = db_obj_oid_to_dbid(d, end ? &a.to_oid : &a.from_oid, &found);
    if (s != 0 && vob__st(s) != VOB_ST_NOT_FOUND) {
      vobs[i] = nullptr;
      dbids[i] = 0;
      (*ask)[i] = 2;
      for (size_t k = i + 1; k < n; k++) (*ask)[k] = 1;
      return vob__st(s);
    }
    if (s == 0 && !tbs_oid_is_null(&vob_oid) && !tbs_oid_eq(&vob_oid, &mine)) {
      (*ask)[i] = 1;
      if (far) (*far)[i] = {vob_oid, end ? a.to_oid : a.from_oid, true};
      continue;
    }
    vobs[i] = found ? h : nullptr;
    dbids[i] = found;
  }
  return 0;
}

// Follows the hyperlinks ends_here left in ask.  A run of ends whose arrows
// far kept, all in one repository, is looked up there in one read of up to
// 64; the read stops at the first failing lookup (that end is null, as its
// own call's would be) and the next end starts again.  Others, one call each.
void ends_elsewhere(vob_vob_h_t_struct* h, const uint32_t* hlinks, size_t n, int end,
                    vob_vob_h_t_struct** vobs, uint32_t* dbids, const std::vector<char>& ask,
                    const std::vector<FarEnd>* far = nullptr) {
  const bool kept = far && far->size() == n;
  std::vector<size_t> run;
  for (size_t i = 0; i < n; i++) {
    if (ask[i] != 1) continue;
    if (kept && (*far)[i].kept) {
      vob_vob_h_t_struct* o = nullptr;
      if (vob__open_family(&(*far)[i].vob, &o) != 0) {
        vobs[i] = nullptr, dbids[i] = 0;
        continue;
      }
      // The ends after i that the same repository answers, up to the first
      // end that asks otherwise: the lookups stay in their order.
      run.assign(1, i);
      for (size_t k = i + 1; k < n && run.size() < 64; k++) {
        if (ask[k] != 1) continue;
        if (!(*far)[k].kept || !tbs_oid_eq(&(*far)[k].vob, &(*far)[i].vob)) break;
        run.push_back(k);
      }
      size_t at = 0;
      vob__call(o, 1, [&](db_handle_t* d) {
        for (; at < run.size(); at++) {
          const size_t k = run[at];
          db_dbid_t x = 0;
          const int s = vob__st(db_obj_oid_to_dbid(d, &(*far)[k].oid, &x));
          if (s != 0 && s != VOB_ST_NOT_FOUND) return s;
          vobs[k] = s == 0 && x ? o : nullptr;
          dbids[k] = s == 0 && x ? x : 0;
        }
        return 0;
      });
      if (at < run.size()) vobs[run[at]] = nullptr, dbids[run[at]] = 0;
      i = run[at < run.size() ? at : run.size() - 1];
      continue;
    }
    vob_vob_h_t_struct* v = nullptr;
    uint32_t d = 0;
    int un = 0;
    if (vob_hlink_hlinkh_get_one_obj(h, hlinks[i], end, 1, &v, &d, &un) != 0 || un || !v || !d)
      v = nullptr, d = 0;
    vobs[i] = v;
    dbids[i] = d;
  }
}

// The change set and the version each entry's hyperlink reaches (null
// handle when it cannot be reached), the entries and their ends here read
// in one read.  With older, the object's kind is checked in that read too
// (as check_activity does).
int load_targets(vob_vob_h_t_struct* h, uint32_t act, std::vector<wkf_cset_entry_t>* es,
                 std::vector<vob_vob_h_t_struct*>* vobs, std::vector<uint32_t>* vers,
                 const bool* older = nullptr) {
  std::vector<uint32_t> links;
  std::vector<char> ask;
  std::vector<FarEnd> far;
  bool read = false;
  const int st = vob__call(h, 1, [&](db_handle_t* d) {
    if (older) {
      int32_t m = 0;
      int s = vob__st(db_obj_get_mtype(d, act, &m));
      if (s == 0) s = kind_check(m, *older);
      if (s) return s;
    }
    int s = read_cset(h, d, act, es);
    if (s) return s;
    read = true;
    links.resize(es->size());
    for (size_t i = 0; i < es->size(); i++) links[i] = (*es)[i].obj;
    vobs->assign(es->size(), nullptr);
    vers->assign(es->size(), 0);
    ask.assign(es->size(), 0);
    return ends_here(h, d, links.data(), links.size(), 1, vobs->data(), vers->data(), &ask, &far);
  });
  if (!read) return st;  // the change set itself could not be read
  ends_elsewhere(h, links.data(), links.size(), 1, vobs->data(), vers->data(), ask, &far);
  return 0;
}

// The ChangeSet hyperlink of the entry recording ver, 0 when none does.
// With the hash of its element's OID only entries of that hash, or of an
// unknown one (0), can record it, so only those are followed: a long change
// set is not walked whole for each version it gains or loses.  Without one
// (the element cannot be read) every entry is.
uint32_t entry_link_of(vob_vob_h_t_struct* h, const std::vector<wkf_cset_entry_t>& es,
                       const uint32_t* elem_hash, vob_vob_h_t_struct* ver_h, uint32_t ver) {
  for (const auto& e : es) {
    const uint32_t eh = entry_hash(e);
    if (elem_hash && eh != *elem_hash && eh != 0) continue;
    vob_vob_h_t_struct* v = nullptr;
    uint32_t d = 0;
    int un = 0;
    if (vob_hlink_hlinkh_get_one_obj(h, e.obj, 1, 1, &v, &d, &un) == 0 && !un && v == ver_h &&
        d == ver)
      return e.obj;
  }
  return 0;
}

template <class T>
T* area_array(stg_area_t area, size_t n) {
  if (n == 0) return nullptr;
  return static_cast<T*>(stg_alloc(area, n * sizeof(T)));
}

int create_named(db_handle_t* d, vob_mtype_t mtype, const char* name, uint32_t type,
                 const vob_event_info_t* event, uint32_t* out, const fstat_db_t* owner = nullptr) {
  db_dbid_t found = 0;
  if (name && *name && db_obj_resolve_name(d, mtype, name, &found) == 0 && found)
    return VOB_ST_EXISTS;
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  db_dbid_t made = 0;
  db_dbid_t master = 0;
  db_get_wk_obj(d, VOB_WKOBJ_THIS_REPLICA, &master);
  // Every method object is owned by its creator, as describe shows it.
  const fstat_db_t creator = owner ? *owner : vob__creator_fstat(0644);
  int s = vob__st(db_obj_create(d, &oid, mtype, name, type, master, &creator, &made));
  if (s == 0) s = vob__write_event(d, made, VOB_EVKIND_CREATE, VOB_OP_NONE, event);
  if (s == 0) *out = made;
  return s;
}

db_dbid_t wk_of(db_handle_t* d, int number) {
  db_dbid_t x = 0;
  return db_get_wk_obj(d, number, &x) == 0 ? x : 0;
}

// A first-class project filed in the folder, inside the caller's change.
int make_project(db_handle_t* d, const char* name, db_dbid_t folder, const vob_event_info_t* event,
                 uint32_t* project) {
  uint32_t p = 0;
  int s =
      create_named(d, VOB_MTYPE_WKF_PROJECT, name, wk_of(d, VOB_WKOBJ_ACTYPE_PROJECT), event, &p);
  wkf_project_info_t pi{folder, 0, 0};
  if (s == 0) s = vob__st(db_wkf_project_set_info(d, p, &pi));
  // A kill here ends the transaction unfinished: no project is made.
  VOB_FAULT_POINT("vob.wkf.project_create");
  if (s == 0) *project = p;
  return s;
}

// Makes the well-known object when it is missing.
int ensure_wk(db_handle_t* d, int number, vob_mtype_t mtype, const char* name,
              const vob_event_info_t* event) {
  if (wk_of(d, number)) return 0;
  uint32_t made = 0;
  int s = create_named(d, mtype, name, 0, event, &made);
  return s ? s : vob__st(db_set_wk_obj(d, number, made));
}

tbs_oid_t family_of(vob_vob_h_t_struct* v) {
  tbs_oid_t o;
  tbs_uuid_to_oid(&v->family, &o);
  return o;
}

// The ChangeSet hyperlink of the entry of es recording the version ver_oid
// of the repository to_vob, 0 when none does, read inside the caller's
// transaction of the activity's repository.  As entry_link_of, only entries
// of the element's hash (or an unknown one) are followed; their arrows here
// name the version's repository and OID, so no other repository is asked.
uint32_t entry_link_here(db_handle_t* d, const std::vector<wkf_cset_entry_t>& es,
                         uint32_t elem_hash, const tbs_oid_t& to_vob, const tbs_oid_t& ver_oid,
                         db_arrow_info_t* found = nullptr) {
  for (const auto& e : es) {
    const uint32_t eh = entry_hash(e);
    if (eh != elem_hash && eh != 0) continue;
    db_arrow_info_t a;
    if (db_arrow_get(d, e.obj, &a.hlink_type, &a.hlink_vob_oid, &a.hlink_oid, &a.from_vob_oid,
                     &a.from_oid, &a.to_vob_oid, &a.to_oid) == 0 &&
        tbs_oid_eq(&a.to_vob_oid, &to_vob) && tbs_oid_eq(&a.to_oid, &ver_oid)) {
      if (found) *found = a;
      return e.obj;
    }
  }
  return 0;
}

// The version's end of a change-set entry's hyperlink, in the version's
// repository, with the version's event.
int make_far_arrow(db_handle_t* d, uint32_t ver, db_dbid_t to_type, const db_arrow_info_t& a,
                   vob_event_info_t* event) {
  db_dbid_t arrow = 0;
  int s = vob__st(db_arrow_create(d, to_type, &a.hlink_vob_oid, &a.hlink_oid, &a.from_vob_oid,
                                  &a.from_oid, &a.to_vob_oid, &a.to_oid, &arrow));
  return s ? s : vob__write_event(d, ver, VOB_EVKIND_MODIFY, VOB_OP_MKHLINK, event);
}

// The version's end of a recorded entry's hyperlink, made again when a
// writer killed between the two repositories' writes left it out: read
// first, so a version already linked (every checkin's record) writes nothing.
int restore_far_arrow(vob_vob_h_t_struct* ver_h, uint32_t ver, db_dbid_t to_type,
                      const db_arrow_info_t& a, vob_event_info_t* event) {
  db_dbid_t arrow = 0;
  int st = vob__call(ver_h, 1, [&](db_handle_t* d) {
    return static_cast<int>(db_hlink_find_arrow(d, &a.hlink_oid, &arrow));
  });
  if (st != 2) return vob__st(st);
  return vob__call(ver_h, 2, [&](db_handle_t* d) {
    int s = static_cast<int>(db_hlink_find_arrow(d, &a.hlink_oid, &arrow));
    if (s != 2) return vob__st(s);  // made meanwhile
    return make_far_arrow(d, ver, to_type, a, event);
  });
}

// The version's end of a change-set entry add_ver wrote (made) or found
// (a: its arrow): made, and the entry and its hyperlink go again when it
// cannot be; restored when a killed writer left it out.
int far_end(vob_vob_h_t_struct* h, uint32_t act, vob_vob_h_t_struct* ver_h, uint32_t ver, bool made,
            uint32_t link, uint32_t to_type, int to_type_st, const db_arrow_info_t& a,
            vob_event_info_t* event) {
  // Without the type there the version's end was never made.
  if (!made) return to_type_st ? 0 : restore_far_arrow(ver_h, ver, to_type, a, event);
  // Kill point: the entry and its hyperlink written, the version's arrow not yet.
  VOB_FAULT_POINT("vob.cset.entry_written");
  int st = vob__call(ver_h, 2,
                     [&](db_handle_t* d) { return make_far_arrow(d, ver, to_type, a, event); });
  if (st) {
    // The far arrow could not be made: the entry and its hyperlink go again.
    vob__call(h, 2, [&](db_handle_t* d) {
      int s = drop_cset_entry(h, d, act, link);
      if (s == 0) s = vob__st(db_arrow_delete(d, link));
      return s ? s : vob__st(db_obj_delete(d, link));
    });
  }
  return st;
}

// Records the version in the change set.  A version not yet recorded gets
// its ChangeSet hyperlink in the same transaction as its entry, so the
// activity's repository never holds one without the other; the arrow in
// the version's repository follows, and the whole record goes again when
// that arrow cannot be made.  The entry is looked for in the write that
// records it: one transaction of the activity's repository an add.
int add_ver(vob_vob_h_t_struct* h, uint32_t act, vob_vob_h_t_struct* ver_h, uint32_t ver,
            int checked_out, vob_event_info_t* event) {
  if (!vob__valid(ver_h) || !ver) return VOB_BAD_ARG();
  // The version's element and OIDs in one read of its repository, with the
  // far end's hyperlink type: that is needed only when the entry is new, so
  // its failure counts only then, before anything is written.
  tbs_oid_t elem_oid, ver_oid;
  uint32_t from_type = 0, to_type = 0;
  int to_type_st = 0;
  int st = vob__call(ver_h, 1, [&](db_handle_t* d) {
    db_dbid_t elem = 0;
    int s = vob__st(db_ver_get_elem(d, ver, &elem));
    if (s == 0 && !elem) s = VOB_BAD_ARG();
    if (s == 0) s = vob__get_oid(d, elem, &elem_oid);
    if (s == 0) s = vob__get_oid(d, ver, &ver_oid);
    if (s == 0 && ver_h != h) {
      db_dbid_t t = 0;
      to_type_st = vob__st(db_get_wk_obj(d, VOB_WKOBJ_HLTYPE_CHANGE_SET, &t));
      to_type = t;
    }
    return s;
  });
  if (st) return st;
  const uint64_t hash = tbs_oid_to_hash32(&elem_oid);
  const uint32_t hash32 = static_cast<uint32_t>(hash);
  bool made = false;
  uint32_t link = 0;
  int refused = 0;
  const tbs_oid_t from_vob = family_of(h), to_vob = family_of(ver_h);
  tbs_oid_t hl_oid, act_oid;
  tbs_oid_create(&hl_oid);
  db_arrow_info_t recorded;
  st = vob__call(h, 2, [&](db_handle_t* d) {
    std::vector<wkf_cset_entry_t> now;
    int s = read_cset(h, d, act, &now);
    if (s) return s;
    // A version already recorded keeps its hyperlink and its place.
    link = entry_link_here(d, now, hash32, to_vob, ver_oid, &recorded);
    made = !link;
    if (made) {
      // A missing hyperlink type refuses the add before anything is
      // written, and leaves a change the caller has open in force.
      refused = vob__st(db_get_wk_obj(d, VOB_WKOBJ_HLTYPE_CHANGE_SET, &from_type));
      if (refused == 0) refused = to_type_st;
      if (refused) return 0;
      if (ver_h == h) to_type = from_type;
      db_dbid_t arrow = 0;
      if ((s = vob__get_oid(d, act, &act_oid)) != 0) return s;
      // Owned by whoever made the change, as other hyperlinks are.
      const fstat_db_t owner = vob__creator_fstat(vob__type_mode);
      s = vob__st(db_obj_create(d, &hl_oid, VOB_MTYPE_HLINK, nullptr, from_type, 0, &owner, &link));
      if (s == 0)
        s = vob__st(db_arrow_create(d, from_type, &from_vob, &hl_oid, &from_vob, &act_oid, &to_vob,
                                    &ver_oid, &arrow));
      if (s == 0) s = vob__write_event(d, link, VOB_EVKIND_CREATE, VOB_OP_MKHLINK, event);
      if (s) return s;
    }
    uint32_t count = 0;
    s = vob__st(db_wkf_activity_increment_cset_count(d, act, &count));
    if (s) return s;
    wkf_cset_entry_t e{(hash << 32) | count,
                       static_cast<uint32_t>(checked_out ? KIND_CHECKOUT : KIND_CHECKIN), link};
    bool placed = false;
    for (auto& x : now)
      if (x.obj == link) x = e, placed = true;
    if (!placed) now.push_back(e);
    s = write_cset(h, d, act, now);
    return s ? s : vob__write_event(d, act, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
  if (st == 0) st = refused;
  if (st || ver_h == h) return st;
  db_arrow_info_t far{};
  far.hlink_vob_oid = far.from_vob_oid = from_vob;
  far.hlink_oid = hl_oid;
  far.from_oid = act_oid;
  far.to_vob_oid = to_vob;
  far.to_oid = ver_oid;
  if (h->change_depth > 0) {
    // Inside a change of the activity's repository the version's arrow
    // follows the change's write, as it follows the entry's own write.
    // A null event stays null, as far_end takes it outside a change.
    const bool has_event = event != nullptr;
    vob_event_info_t ev = has_event ? *event : vob_event_info_t{};
    std::string comment = has_event && event->comment ? event->comment : "";
    const bool has_comment = has_event && event->comment != nullptr;
    vob__after_change(h, [=]() mutable {
      ev.comment = has_comment ? comment.data() : nullptr;
      int s = far_end(h, act, ver_h, ver, made, link, to_type, to_type_st, made ? far : recorded,
                      has_event ? &ev : nullptr);
      if (s != 0)
        vob__say("The change could not be recorded in the view's activity (status %d).\n", s);
    });
    return 0;
  }
  return far_end(h, act, ver_h, ver, made, link, to_type, to_type_st, made ? far : recorded, event);
}

int rm_ver(vob_vob_h_t_struct* h, uint32_t act, vob_vob_h_t_struct* ver_h, uint32_t ver,
           vob_event_info_t* event) {
  if (!vob__valid(ver_h) || !ver) return VOB_BAD_ARG();
  uint32_t elem = 0, hash = 0;
  tbs_oid_t elem_oid;
  const bool hashed = vob_ver_get_elem(ver_h, ver, &elem) == 0 &&
                      vob_obj_get_oid(ver_h, elem, &elem_oid) == 0 &&
                      (hash = tbs_oid_to_hash32(&elem_oid), true);
  std::vector<wkf_cset_entry_t> es;
  int st = load_cset(h, act, &es);
  if (st) return st;
  const uint32_t link = entry_link_of(h, es, hashed ? &hash : nullptr, ver_h, ver);
  if (!link) return VOB_ST_NOT_FOUND;
  st = vob__call(h, 2, [&](db_handle_t* d) {
    int s = drop_cset_entry(h, d, act, link);
    return s ? s : vob__write_event(d, act, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
  if (st == 0) vob_hlink_hlinkh_delete(h, link, nullptr, event);
  return st;
}

int has_cset(vob_vob_h_t_struct* h, uint32_t act, int* has) {
  if (!has) return VOB_BAD_ARG();
  int32_t f = 0;
  int st = vob__call(
      h, 1, [&](db_handle_t* d) { return vob__st(db_wkf_activity_has_changeset(d, act, &f)); });
  if (st == 0) *has = f ? 1 : 0;
  return st;
}

int get_vers(vob_vob_h_t_struct* h, uint32_t act, bool older, int co_only,
             vob_vob_h_t_struct*** vobs_out, uint32_t** vers_out, int* count, int* unreadable) {
  if (!vob__valid(h) || !act) return VOB_BAD_ARG();
  if (!vobs_out || !vers_out || !count || !unreadable) return VOB_BAD_ARG();
  *vobs_out = nullptr;
  *vers_out = nullptr;
  *count = 0;
  *unreadable = 0;
  std::vector<wkf_cset_entry_t> es;
  std::vector<vob_vob_h_t_struct*> vobs;
  std::vector<uint32_t> vers;
  int st = load_targets(h, act, &es, &vobs, &vers, &older);
  if (st) return st;
  auto taken = [&](size_t i) { return (!co_only || es[i].kind == KIND_CHECKOUT) && vobs[i]; };
  size_t n = 0;
  for (size_t i = 0; i < es.size(); i++) {
    if (taken(i))
      n++;
    else if ((!co_only || es[i].kind == KIND_CHECKOUT) && !vobs[i])
      *unreadable = 1;
  }
  if (n == 0) return 0;
  auto* v = area_array<vob_vob_h_t_struct*>(nullptr, n);
  auto* d = area_array<uint32_t>(nullptr, n);
  if (!v || !d) {
    stg_free(v);
    stg_free(d);
    return 1062;
  }
  for (size_t i = 0, k = 0; i < es.size(); i++)
    if (taken(i)) {
      v[k] = vobs[i];
      d[k++] = vers[i];
    }
  *vobs_out = v;
  *vers_out = d;
  *count = static_cast<int>(n);
  return 0;
}

int has_kind(vob_vob_h_t_struct* h, uint32_t act, uint32_t kind, int* has) {
  if (!has) return VOB_BAD_ARG();
  std::vector<wkf_cset_entry_t> es;
  int st = load_cset(h, act, &es);
  if (st) return st;
  *has = 0;
  for (const auto& e : es)
    if (e.kind == kind) *has = 1;
  return 0;
}

int in_range(vob_vob_h_t_struct* h, uint32_t act, uint32_t low, uint32_t high, stg_area_t area,
             uint32_t** hlinks, uint32_t** hashes, int* count, int* unused) {
  if (!hlinks || !hashes || !count) return VOB_BAD_ARG();
  *hlinks = *hashes = nullptr;
  *count = 0;
  if (unused) *unused = 0;
  std::vector<wkf_cset_entry_t> es;
  int st = load_cset(h, act, &es);
  if (st) return st;
  std::vector<const wkf_cset_entry_t*> take;
  for (const auto& e : es)
    if (entry_count(e) >= low && entry_count(e) <= high) take.push_back(&e);
  if (take.empty()) return 0;
  auto* l = area_array<uint32_t>(area, take.size());
  auto* x = area_array<uint32_t>(area, take.size());
  if (!l || !x) {
    if (!area) stg_free(l), stg_free(x);
    return 1062;
  }
  for (size_t k = 0; k < take.size(); k++) {
    l[k] = take[k]->obj;
    x[k] = entry_hash(*take[k]);
  }
  *hlinks = l;
  *hashes = x;
  *count = static_cast<int>(take.size());
  return 0;
}

int mod_count(vob_vob_h_t_struct* h, uint32_t act, uint32_t* count) {
  if (!count) return VOB_BAD_ARG();
  wkf_activity_info_t ai;
  std::memset(&ai, 0, sizeof ai);
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int s = vob__st(db_wkf_activity_get_info(d, act, &ai));
    if (s == 0) db_wkf_activity_free_info(d, &ai);
    return s;
  });
  if (st == 0) *count = ai.cset_count;
  return st;
}

int vob_modcnts(vob_vob_h_t_struct* h, uint32_t act, stg_area_t area, tbs_oid_t** crdes,
                tbs_oid_t** vob_oids, uint32_t** counts, int* count) {
  if (!crdes || !vob_oids || !counts || !count) return VOB_BAD_ARG();
  *crdes = *vob_oids = nullptr;
  *counts = nullptr;
  *count = 0;
  std::vector<wkf_cset_entry_t> es;
  std::vector<vob_vob_h_t_struct*> vobs;
  std::vector<uint32_t> vers;
  int st = load_targets(h, act, &es, &vobs, &vers);
  if (st) return st;
  struct Row {
    tbs_oid_t crde, vob;
    uint32_t count;
  };
  std::vector<Row> rows;
  std::map<std::pair<vob_vob_h_t_struct*, uint32_t>, size_t> at;
  for (size_t i = 0; i < es.size(); i++) {
    if (!vobs[i]) continue;
    uint32_t elem = 0, crde = 0;
    if (vob_ver_get_elems_crdes(vobs[i], 1, &vers[i], &elem, &crde) != 0 || !crde) continue;
    auto key = std::make_pair(vobs[i], crde);
    auto it = at.find(key);
    if (it != at.end()) {
      Row& r = rows[it->second];
      if (entry_count(es[i]) > r.count) r.count = entry_count(es[i]);
      continue;
    }
    Row r{};
    if (vob_obj_get_oid(vobs[i], crde, &r.crde) != 0) continue;
    if (vob_ob_get_vob_oid(vobs[i], &r.vob) != 0) continue;
    r.count = entry_count(es[i]);
    at[key] = rows.size();
    rows.push_back(r);
  }
  if (rows.empty()) return 0;
  auto* c = area_array<tbs_oid_t>(area, rows.size());
  auto* v = area_array<tbs_oid_t>(area, rows.size());
  auto* n = area_array<uint32_t>(area, rows.size());
  if (!c || !v || !n) {
    if (!area) stg_free(c), stg_free(v), stg_free(n);
    return 1062;
  }
  for (size_t k = 0; k < rows.size(); k++) {
    c[k] = rows[k].crde;
    v[k] = rows[k].vob;
    n[k] = rows[k].count;
  }
  *crdes = c;
  *vob_oids = v;
  *counts = n;
  *count = static_cast<int>(rows.size());
  return 0;
}

int get_pvar(vob_vob_h_t_struct* h, uint32_t obj, const char* name, stg_area_t area, char** value) {
  if (!vob__valid(h) || !obj || !name || !*name || !value) return VOB_BAD_ARG();
  *value = nullptr;
  std::string got;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    uint32_t kind = 0, code = 0;
    char* v = nullptr;
    int s = vob__st(db_process_get_var(d, obj, name, &kind, &code, &v));
    if (s == 0) {
      got = v ? v : "";
      db_process_free_var(d, v);
    }
    return s;
  });
  if (st) return st;
  *value = stg_area_strdup(area, got.c_str());
  return *value ? 0 : 1062;
}

int set_pvar(vob_vob_h_t_struct* h, uint32_t obj, const char* name, const char* value,
             vob_event_info_t* event) {
  if (!vob__valid(h) || !obj || !name || !*name || !value) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = vob__st(db_process_set_var(d, obj, name, 1, 0, value));
    // A kill here ends the transaction unfinished: the variable keeps its value.
    VOB_FAULT_POINT("vob.wkf.set_pvar");
    VOB_FAULT_POINT("vob.obj.set_process_var");
    return s ? s : vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

}  // namespace

extern "C" {

// ---- making ----

int vob__wkf_create_named(db_handle_t* d, vob_mtype_t mtype, const char* name, uint32_t type,
                          const vob_event_info_t* event, uint32_t* out) {
  return create_named(d, mtype, name, type, event, out);
}

int vob_wkf_ob_init(vob_vob_h_t_struct* h, int project, vob_event_info_t* event) {
  if (!vob__valid(h)) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = ensure_wk(d, VOB_WKOBJ_HLTYPE_CHANGE_SET, VOB_MTYPE_HLINK_TYPE, "ChangeSet", event);
    if (s == 0)
      s = ensure_wk(d, VOB_WKOBJ_HLTYPE_COMP_ROOT, VOB_MTYPE_HLINK_TYPE, "ComponentRootDir", event);
    if (s || !project) return s;
    static const struct {
      int number;
      const char* name;
    } types[] = {
        {VOB_WKOBJ_ACTYPE_ACTIVITY, "activity"},       {VOB_WKOBJ_ACTYPE_FOLDER, "folder"},
        {VOB_WKOBJ_ACTYPE_PROJECT, "project"},         {VOB_WKOBJ_ACTYPE_STREAM, "stream"},
        {VOB_WKOBJ_ACTYPE_COMPONENT, "component"},     {VOB_WKOBJ_ACTYPE_TIMELINE, "timeline"},
        {VOB_WKOBJ_ACTYPE_FOLDER_OBJ, "folder_object"}};
    for (const auto& t : types)
      if (s == 0) s = ensure_wk(d, t.number, VOB_MTYPE_ACTIVITY_TYPE, t.name, event);
    if (s) return s;
    if (!wk_of(d, VOB_WKOBJ_ROOT_FOLDER)) {
      uint32_t f = 0;
      s = create_named(d, VOB_MTYPE_WKF_FOLDER, "RootFolder", wk_of(d, VOB_WKOBJ_ACTYPE_FOLDER),
                       event, &f);
      if (s == 0) s = vob__st(db_set_wk_obj(d, VOB_WKOBJ_ROOT_FOLDER, f));
      if (s) return s;
    }
    // The method record names the kinds (which makes this a project
    // repository); it is written once, so before the folder objects that
    // it records: the first is the root activity, the second the
    // component folder.
    pvob_info_t pv{};
    if (db_vob_get_wkf_pvob_info(d, &pv) != 0) {
      for (auto& u : pv.kind_uuids) tbs_uuid_create(&u);
      s = vob__st(db_vob_set_wkf_pvob_info(d, &pv));
      if (s) return s;
    }
    if (!wk_of(d, VOB_WKOBJ_COMPONENT_FOLDER)) {
      uint32_t root = 0, comps = 0;
      db_dbid_t ft = wk_of(d, VOB_WKOBJ_ACTYPE_FOLDER_OBJ);
      if (!pv.root_activity)
        s = create_named(d, VOB_MTYPE_WKF_LEGACY_OBJ, nullptr, ft, event, &root);
      if (s == 0) s = create_named(d, VOB_MTYPE_WKF_LEGACY_OBJ, nullptr, ft, event, &comps);
      if (s == 0) s = vob__st(db_set_wk_obj(d, VOB_WKOBJ_COMPONENT_FOLDER, comps));
      if (s) return s;
    }
    if (!wk_of(d, VOB_WKOBJ_ATTYPE_PLEVEL)) {
      uint32_t t = 0;
      s = create_named(d, VOB_MTYPE_ATTR_TYPE, "PromotionLevel", 0, event, &t);
      if (s == 0) s = vob__st(db_attr_type_set_info(d, t, DB_ATTR_STRING, DB_ATTR_NONE));
      vob_attype_vinfo_t vi{};
      if (s == 0) {
        std::vector<std::string> quoted;
        for (const char* l : kLevels) quoted.push_back(std::string("\"") + l + "\"");
        std::vector<const char*> ptrs;
        for (const auto& q : quoted) ptrs.push_back(q.c_str());
        std::string def = std::string("\"") + kDefaultLevel + "\"";
        s = vob_attype_strs_to_vinfo("string", def.c_str(), nullptr, 0, nullptr, 0, ptrs.data(),
                                     static_cast<int>(ptrs.size()), nullptr, &vi);
      }
      if (s == 0) {
        int32_t vtype = 0, constraint = 0, has_default = 0, word = 0;
        s = vob__st(db_attr_type_get_info(d, t, &vtype, &constraint, &has_default, &word));
        if (s == 0) s = vob__attype_store(d, t, vtype, constraint, has_default, &vi);
        vob_attype_free_vinfo(&vi);
      }
      if (s == 0) s = vob__st(db_set_wk_obj(d, VOB_WKOBJ_ATTYPE_PLEVEL, t));
    }
    return s;
  });
}

int vob_wkf_stream_bind_brtype(vob_vob_h_t_struct* h, uint32_t stream, vob_vob_h_t_struct* brtype_h,
                               uint32_t brtype, vob_event_info_t* event, uint32_t* hlink) {
  if (!vob__valid(h) || !vob__valid(brtype_h) || !stream || !brtype || !hlink) return VOB_BAD_ARG();
  VOB_FAULT_POINT("vob.wkf.bind_brtype");
  for (vob_vob_h_t_struct* end : {h, brtype_h}) {
    int st = vob__call(end, 2, [&](db_handle_t* d) {
      return ensure_wk(d, VOB_WKOBJ_HLTYPE_STREAM_BRTYPE, VOB_MTYPE_HLINK_TYPE, "StreamBranchType",
                       event);
    });
    if (st) return st;
  }
  uint32_t type = 0;
  int owned = 0;
  int st = vob_ob_get_wk_obj(brtype_h, VOB_WKOBJ_HLTYPE_STREAM_BRTYPE, &type);
  if (st == 0) st = vob_obj_has_hlink(brtype_h, brtype, type, 0, &owned);
  if (st) return st;
  // One owner: the deliver engine's merges follow the branch type's stream.
  if (owned) return 1001;
  return vob_hlink_create_wk(h, stream, brtype_h, brtype, VOB_WKOBJ_HLTYPE_STREAM_BRTYPE, nullptr,
                             nullptr, event, hlink);
}

int vob_wkf_project_create(vob_vob_h_t_struct* h, const char* name, vob_event_info_t* event,
                           uint32_t* project) {
  if (!vob__valid(h) || !name || !*name || !project) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    db_dbid_t folder = wk_of(d, VOB_WKOBJ_ROOT_FOLDER);
    if (!folder) return static_cast<int>(VOB_ST_NOT_FOUND);
    return make_project(d, name, folder, event, project);
  });
}

int vob_wkf_project_create_in(vob_vob_h_t_struct* h, const char* name, uint32_t folder,
                              vob_event_info_t* event, uint32_t* project) {
  if (!vob__valid(h) || !name || !*name || !folder || !project) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t m = 0;
    if (db_obj_get_mtype(d, folder, &m) != 0 || m != VOB_MTYPE_WKF_FOLDER)
      return static_cast<int>(VOB_ST_INVALID);
    int s = make_project(d, name, folder, event, project);
    if (s == 0) s = vob__write_event(d, folder, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
    return s;
  });
}

int vob_wkf_stream_create(vob_vob_h_t_struct* h, const char* name, uint32_t project,
                          vob_event_info_t* event, uint32_t* stream) {
  if (!vob__valid(h) || !name || !*name || !project || !stream) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    // The first stream of a project is its integration stream; later ones are its children.
    int32_t cur = 0, n = 0;
    db_dbid_t first = 0;
    int s = vob__st(db_wkf_project_get_child_streams(d, project, &cur, 1, &first, &n));
    if (cur) db_cursor_close(d, &cur);
    if (s) return s;
    uint32_t st = 0;
    s = create_named(d, VOB_MTYPE_WKF_STREAM, name, wk_of(d, VOB_WKOBJ_ACTYPE_STREAM), event, &st);
    wkf_stream_info_t si{nullptr, n ? first : project, 0, 0};
    if (s == 0) s = vob__st(db_wkf_stream_set_info(d, st, &si));
    // Its three folder objects: of child streams, of activities, of timelines.
    uint32_t f[3] = {0, 0, 0};
    db_dbid_t ft = wk_of(d, VOB_WKOBJ_ACTYPE_FOLDER_OBJ);
    for (auto& x : f)
      if (s == 0) s = create_named(d, VOB_MTYPE_WKF_LEGACY_OBJ, nullptr, ft, event, &x);
    if (s == 0) s = vob__st(db_wkf_stream_set_legacy_info(d, st, f[1], f[2], f[0]));
    // The project names its integration stream by the stream's universal
    // selector ("SUM_PROJ_INT_STREAM"), which the method reads.
    if (s == 0 && n == 0) {
      tbs_oid_t oid;
      char o[TBS_OID_STR_SIZE], fam[TBS_UUID_STR_SIZE];
      s = vob__st(db_obj_get_oid(d, st, &oid));
      tbs_oid_to_str(&oid, o, sizeof o);
      tbs_uuid_to_str(&h->family, fam, sizeof fam);
      const std::string sel = std::string("oid:") + o + "@vobuuid:" + fam;
      if (s == 0)
        s = vob__st(db_process_set_var(d, project, "SUM_PROJ_INT_STREAM", 1, 0, sel.c_str()));
    }
    if (s == 0) *stream = st;
    return s;
  });
}

int vob_wkf_component_create(vob_vob_h_t_struct* h, const char* name, const char* initial_name,
                             vob_event_info_t* event, uint32_t* component, uint32_t* initial) {
  if (!vob__valid(h) || !name || !*name || !initial_name || !*initial_name || !component)
    return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    uint32_t c = 0, b = 0;
    int s = create_named(d, VOB_MTYPE_WKF_COMPONENT, name, wk_of(d, VOB_WKOBJ_ACTYPE_COMPONENT),
                         event, &c);
    if (s == 0) s = create_named(d, VOB_MTYPE_WKF_BASELINE, initial_name, 0, event, &b);
    wkf_baseline_info_t bi{c, 0, nullptr, nullptr};
    if (s == 0) s = vob__st(db_wkf_baseline_set_info(d, b, &bi));
    wkf_component_baseline_entry_t e{static_cast<uint64_t>(time(nullptr)), b, 0};
    if (s == 0) s = vob__st(db_wkf_component_set_baseline(d, c, 1, &e));
    if (s) return s;
    *component = c;
    if (initial) *initial = b;
    return 0;
  });
}

int vob_wkf_activity_create(vob_vob_h_t_struct* h, const char* name, const char* title,
                            uint32_t stream, vob_event_info_t* event, uint32_t* activity) {
  if (!vob__valid(h) || !name || !*name || !stream || !activity) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    uint32_t a = 0;
    // An activity is owned by its creator: deliver and the listings show them.
    const fstat_db_t owner = vob__creator_fstat(0644);
    int s = create_named(d, VOB_MTYPE_WKF_ACTIVITY, name, wk_of(d, VOB_WKOBJ_ACTYPE_ACTIVITY),
                         event, &a, &owner);
    wkf_activity_info_t ai{const_cast<char*>(title ? title : ""), stream, 0, 0};
    if (s == 0) s = vob__st(db_wkf_activity_set_info(d, a, &ai));
    // A kill here ends the transaction unfinished: no activity is made.
    VOB_FAULT_POINT("vob.wkf.activity_create");
    if (s == 0) *activity = a;
    return s;
  });
}

// ---- streams and projects ----

int vob_wkf_stream_get_project(vob_vob_h_t_struct* h, uint32_t stream, uint32_t* project) {
  if (!vob__valid(h) || !stream || !project) return VOB_BAD_ARG();
  db_dbid_t p = 0;
  int st = vob__call(
      h, 1, [&](db_handle_t* d) { return vob__st(db_wkf_stream_get_project(d, stream, &p)); });
  if (st == 0 && !p) st = VOB_ST_NOT_FOUND;
  if (st == 0) *project = p;
  return st;
}

int vob_wkf_stream_next_child_activities(vob_vob_h_t_struct* h, uint32_t stream,
                                         vob_cursor_h_t_struct** cursor, int max, uint32_t* out,
                                         int* count) {
  if (!vob__valid(h) || !stream || !out || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_wkf_stream_get_child_activities(d, stream, id, max, out, n);
  });
}

int vob_wkf_project_next_all(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max,
                             uint32_t* out, int* count) {
  if (!vob__valid(h) || !out || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_wkf_project_get_all_projects(d, id, max, out, n);
  });
}

// ---- change sets, both schemes ----

#define VOB__ACT_PAIR(fc_name, old_name, params, args) \
  int fc_name params {                                 \
    int st_ = check_activity(h, act, false);           \
    return st_ ? st_ : args;                           \
  }                                                    \
  int old_name params {                                \
    int st_ = check_activity(h, act, true);            \
    return st_ ? st_ : args;                           \
  }

int vob_change_gather_csets(vob_vob_h_t_struct* h) {
  if (!vob__valid(h) || h->change_depth <= 0) return VOB_BAD_ARG();
  // A caller's own change around it may read its sets another way.
  if (h->change_depth > 1) return VOB_ST_FAIL;
  h->gather_csets = true;
  return 0;
}

VOB__ACT_PAIR(vob_wkf_activity_cset_add_ver, vob_act_cset_add_ver,
              (vob_vob_h_t_struct * h, uint32_t act, vob_vob_h_t_struct* ver_h, uint32_t ver,
               int checked_out, const char*, vob_event_info_t* event),
              add_ver(h, act, ver_h, ver, checked_out, event))
VOB__ACT_PAIR(vob_wkf_activity_cset_rm_ver, vob_act_cset_rm_ver,
              (vob_vob_h_t_struct * h, uint32_t act, vob_vob_h_t_struct* ver_h, uint32_t ver, int,
               const char*, vob_event_info_t* event),
              rm_ver(h, act, ver_h, ver, event))
VOB__ACT_PAIR(vob_wkf_activity_has_changeset, vob_act_has_changeset,
              (vob_vob_h_t_struct * h, uint32_t act, int* has), has_cset(h, act, has))
// The kind is checked inside the change set's own read.
int vob_wkf_activity_cset_get_vers(vob_vob_h_t_struct* h, uint32_t act, int co_only, int, int,
                                   vob_vob_h_t_struct*** vobs, uint32_t** vers, int* count,
                                   int* unreadable) {
  return get_vers(h, act, false, co_only, vobs, vers, count, unreadable);
}
int vob_act_cset_get_vers(vob_vob_h_t_struct* h, uint32_t act, int co_only, int, int,
                          vob_vob_h_t_struct*** vobs, uint32_t** vers, int* count,
                          int* unreadable) {
  return get_vers(h, act, true, co_only, vobs, vers, count, unreadable);
}
VOB__ACT_PAIR(vob_wkf_activity_cset_has_cos, vob_act_cset_has_cos,
              (vob_vob_h_t_struct * h, uint32_t act, int* has),
              has_kind(h, act, KIND_CHECKOUT, has))
VOB__ACT_PAIR(vob_wkf_activity_cset_has_cis, vob_act_cset_has_cis,
              (vob_vob_h_t_struct * h, uint32_t act, int* has), has_kind(h, act, KIND_CHECKIN, has))
VOB__ACT_PAIR(vob_wkf_activity_cset_in_range, vob_act_cset_in_range,
              (vob_vob_h_t_struct * h, uint32_t act, uint32_t low, uint32_t high, stg_area_t area,
               uint32_t** hlinks, uint32_t** hashes, int* count, int* unused),
              in_range(h, act, low, high, area, hlinks, hashes, count, unused))
VOB__ACT_PAIR(vob_wkf_activity_get_vob_modcnts, vob_act_get_vob_modcnts,
              (vob_vob_h_t_struct * h, uint32_t act, stg_area_t area, tbs_oid_t** crdes,
               tbs_oid_t** vob_oids, uint32_t** counts, int* count),
              vob_modcnts(h, act, area, crdes, vob_oids, counts, count))

int vob_wkf_activity_get_mod_count(vob_vob_h_t_struct* h, uint32_t act, uint32_t* count) {
  int st = check_activity(h, act, false);
  return st ? st : mod_count(h, act, count);
}

int vob_hlink_hlinkhs_get_objs(vob_vob_h_t_struct* h, const uint32_t* hlinks, int count, int end,
                               int, vob_vob_h_t_struct** vobs, uint32_t* dbids, int* missing) {
  if (!vob__valid(h) || count < 0 || (count > 0 && (!hlinks || !vobs || !dbids)) || !missing)
    return VOB_BAD_ARG();
  *missing = 0;
  const size_t n = static_cast<size_t>(count);
  std::vector<char> ask(n, 0);
  const int failed = vob__call(h, 1, [&](db_handle_t* d) {
    return ends_here(h, d, hlinks, n, end ? 1 : 0, vobs, dbids, &ask);
  });
  for (size_t i = 0; i < n; i++) {
    if (ask[i] == 2) return failed;  // as the hyperlink's own call fails
    if (ask[i] == 1) {
      vob_vob_h_t_struct* v = nullptr;
      uint32_t d = 0;
      int un = 0;
      int st = vob_hlink_hlinkh_get_one_obj(h, hlinks[i], end ? 1 : 0, 1, &v, &d, &un);
      if (st && st != VOB_ST_NOT_FOUND) return st;
      if (st || un || !v || !d) v = nullptr, d = 0;
      vobs[i] = v;
      dbids[i] = d;
    }
    if (!vobs[i] || !dbids[i]) ++*missing;
  }
  return 0;
}

// ---- elements ----

int vob_ver_get_elems_crdes(vob_vob_h_t_struct* h, int count, const uint32_t* vers, uint32_t* elems,
                            uint32_t* crdes) {
  if (!vob__valid(h) || count < 0 || (count > 0 && (!vers || !elems || !crdes)))
    return VOB_BAD_ARG();
  return vob__call(h, 1, [&](db_handle_t* d) {
    for (int i = 0; i < count; i++) {
      db_dbid_t e = 0, c = 0, cc = 0;
      int s = vob__st(db_ver_get_elem(d, vers[i], &e));
      if (s == 0) s = vob__st(db_elem_get_crde(d, e, &c, &cc));
      if (s) return s;
      elems[i] = e;
      crdes[i] = c;
    }
    return 0;
  });
}

int vob_branch_get_elems_crdes(vob_vob_h_t_struct* h, int, int count, const uint32_t* branches,
                               uint32_t* elems, uint32_t* crdes) {
  if (!vob__valid(h) || count < 0 || (count > 0 && (!branches || !elems || !crdes)))
    return VOB_BAD_ARG();
  return vob__call(h, 1, [&](db_handle_t* d) {
    for (int i = 0; i < count; i++) {
      db_dbid_t e = 0, c = 0, cc = 0;
      int s = vob__st(db_branch_get_elem(d, branches[i], &e));
      if (s == 0) s = vob__st(db_elem_get_crde(d, e, &c, &cc));
      if (s) return s;
      elems[i] = e;
      crdes[i] = c;
    }
    return 0;
  });
}

int vob_wkf_stream_has_child_baselines(vob_vob_h_t_struct* h, uint32_t stream, int* has) {
  if (!vob__valid(h) || !stream || !has) return VOB_BAD_ARG();
  *has = 0;
  return vob__call(h, 1, [&](db_handle_t* d) {
    uint32_t f = 0;
    int s = vob__st(db_wkf_stream_has_child_baselines(d, stream, &f));
    if (s == 0) *has = f ? 1 : 0;
    return s;
  });
}

int vob_wkf_stream_has_child_activities(vob_vob_h_t_struct* h, uint32_t stream, int* has) {
  if (!vob__valid(h) || !stream || !has) return VOB_BAD_ARG();
  *has = 0;
  return vob__call(h, 1, [&](db_handle_t* d) {
    uint32_t f = 0;
    int s = vob__st(db_wkf_stream_has_child_activities(d, stream, &f));
    if (s == 0) *has = f ? 1 : 0;
    return s;
  });
}

int vob_wkf_stream_next_timelines(vob_vob_h_t_struct* h, uint32_t stream,
                                  vob_cursor_h_t_struct** cursor, int max, uint32_t* out,
                                  int* count) {
  if (!vob__valid(h) || !stream || !out || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_wkf_stream_get_child_timelines(d, stream, id, max, out, n);
  });
}

int vob_elem_get_crde(vob_vob_h_t_struct* h, uint32_t elem, uint32_t* crde) {
  if (!vob__valid(h) || !elem || !crde) return VOB_BAD_ARG();
  db_dbid_t c = 0, cc = 0;
  int st =
      vob__call(h, 1, [&](db_handle_t* d) { return vob__st(db_elem_get_crde(d, elem, &c, &cc)); });
  if (st == 0) *crde = c;
  return st;
}

int vob_elem_set_crde(vob_vob_h_t_struct* h, uint32_t elem, uint32_t crde,
                      vob_event_info_t* event) {
  if (!vob__valid(h) || !elem) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = vob__st(db_elem_set_crde(d, elem, crde));
    return s ? s : vob__write_event(d, elem, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

// ---- components ----

int vob_wkf_component_get_baseline(vob_vob_h_t_struct* h, uint32_t component, stg_area_t area,
                                   vob_wkf_component_baseline_t** records, int* count) {
  if (!vob__valid(h) || !component || !records || !count) return VOB_BAD_ARG();
  *records = nullptr;
  *count = 0;
  std::vector<vob_wkf_component_baseline_t> got;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t n = 0;
    wkf_component_baseline_entry_t* e = nullptr;
    int s = vob__st(db_wkf_component_get_baseline(d, component, &n, &e));
    if (s) return s;
    for (int32_t i = 0; i < n; i++) got.push_back({static_cast<int64_t>(e[i].time), e[i].baseline});
    db_wkf_component_free_baseline(d, n, e);
    return 0;
  });
  if (st || got.empty()) return st;
  auto* r = area_array<vob_wkf_component_baseline_t>(area, got.size());
  if (!r) return 1062;
  std::memcpy(r, got.data(), got.size() * sizeof *r);
  *records = r;
  *count = static_cast<int>(got.size());
  return 0;
}

// ---- process variables ----

int vob_obj_get_process_var(vob_vob_h_t_struct* h, uint32_t obj, const char* name, stg_area_t area,
                            char** value) {
  return get_pvar(h, obj, name, area, value);
}

int vob_obj_set_process_var(vob_vob_h_t_struct* h, uint32_t obj, const char* name,
                            const char* value, vob_event_info_t* event) {
  return set_pvar(h, obj, name, value, event);
}

int vob_obj_delete_process_var(vob_vob_h_t_struct* h, uint32_t obj, const char* name,
                               vob_event_info_t* event) {
  if (!vob__valid(h) || !obj || !name || !*name) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = vob__st(db_process_delete_var(d, obj, name));
    return s ? s : vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_act_get_process_var(vob_vob_h_t_struct* h, uint32_t obj, const char* name, stg_area_t area,
                            char** value) {
  return get_pvar(h, obj, name, area, value);
}

int vob_wkf_objs_get_process_var(vob_vob_h_t_struct* h, int n, const uint32_t* objs,
                                 const char* name, stg_area_t area, char** values) {
  if (!vob__valid(h) || n < 0 || (n > 0 && (!objs || !values)) || !name || !*name)
    return VOB_BAD_ARG();
  for (int i = 0; i < n; i++) {
    values[i] = nullptr;
    if (!objs[i]) return VOB_BAD_ARG();
  }
  const size_t k = static_cast<size_t>(n);
  std::vector<uint32_t> kinds(k), codes(k);
  std::vector<char*> got(k, nullptr);
  // One engine call for the batch: the name is looked up once.
  return vob__call(h, 1, [&](db_handle_t* d) {
    int s = vob__st(db_process_get_vars(d, objs, n, name, kinds.data(), codes.data(), got.data()));
    for (size_t i = 0; i < k; i++) {
      if (!got[i]) continue;
      if (s == 0 && !(values[i] = stg_area_strdup(area, got[i]))) s = 1062;
      db_process_free_var(d, got[i]);
    }
    return s;
  });
}

int vob_act_set_process_var(vob_vob_h_t_struct* h, uint32_t obj, const char* name,
                            const char* value, vob_event_info_t* event) {
  return set_pvar(h, obj, name, value, event);
}

// ---- checkpoints ----

int vob_chkpnt_update(vob_vob_h_t_struct* h, uint32_t chk, int what, const char* title, int,
                      const char* text, int, vob_event_info_t* event) {
  if (what == 2) {
    if (!vob__valid(h) || !chk || !text) return VOB_BAD_ARG();
    return vob_wkf_baseline_set_info_text(h, chk, text, event);
  }
  if (!vob__valid(h) || !chk || what != 1 || !title) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    checkpoint_info_t ci;
    std::memset(&ci, 0, sizeof ci);
    int s = vob__st(db_checkpoint_get_info(d, chk, &ci));
    if (s) return s;
    checkpoint_info_t next{ci.owner, const_cast<char*>(title), 0, ci.text_b};
    s = vob__st(db_checkpoint_set_info(d, chk, &next));
    db_checkpoint_free_info(d, &ci);
    return s ? s : vob__write_event(d, chk, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_chkpnt_check_permission(vob_vob_h_t_struct* h, int kind, const uint32_t* ids, int count) {
  if (!vob__valid(h) || (kind != 1 && kind != 2) || count < 0 || (count > 0 && !ids))
    return VOB_BAD_ARG();
  uid_t me = geteuid();
  if (me == 0) return 0;
  struct stat sb;
  if (stat(h->storage.c_str(), &sb) != 0) return VOB_ST_FAIL;
  return sb.st_uid == me ? 0 : 1063;
}

}  // extern "C"

int vob__write_held_csets(vob_vob_h_t_struct* v, db_handle_t* d) {
  for (const auto& [act, es] : v->held_csets) {
    const int s =
        vob__st(db_wkf_activity_set_changeset(d, act, static_cast<int32_t>(es.size()), es.data()));
    if (s) return s;
  }
  return 0;
}

namespace {

// One activity's change set with its places, as vob_wkf_activity_get_cset_places
// reads it: what the read of h gives, then what the other repositories add.
struct CsetPlacesRead {
  std::vector<wkf_cset_entry_t> es;
  std::vector<vob_vob_h_t_struct*> vobs;
  std::vector<uint32_t> vers, links;
  std::vector<char> ask;
  std::vector<FarEnd> far;
  std::vector<vob_wkf_cset_place_t> out;
  uint32_t mods = 0;
};

// What the read of h places, made once for a run of activities.
struct CsetPlacesScratch {
  std::vector<size_t> at;
  // By row: the places of the versions the read of the ends placed.
  std::vector<db_dbid_t> row_e, row_br;
  std::vector<int32_t> row_num, row_ck, row_placed;
  std::vector<db_dbid_t> ids, e, br;
  std::vector<int32_t> num, ck;
};

// Fills the places of the rows at of r.out from the answers.
void place_rows(CsetPlacesRead& r, const std::vector<size_t>& at, const uint32_t* e,
                const int32_t* ck, const uint32_t* br, const int32_t* num) {
  for (size_t k = 0; k < at.size(); k++) {
    vob_wkf_cset_place_t& row = r.out[at[k]];
    row.placed = 1;
    row.elem = e[k];
    row.checked_out = ck[k] ? 1 : 0;
    row.branch = br[k];
    row.number = num[k];
  }
}

// Sizes the rows of r for its change set and names the entries' hyperlinks.
void cset_rows_begin(CsetPlacesRead& r) {
  const size_t n = r.es.size();
  r.links.resize(n);
  for (size_t i = 0; i < n; i++) r.links[i] = r.es[i].obj;
  r.vobs.assign(n, nullptr);
  r.vers.assign(n, 0);
  r.ask.assign(n, 0);
  r.far.clear();
}

// The version ends of links[0..n), fifty to a call, placed as they are
// found, into the rows at of x; a failing batch leaves the rest at 0 for
// ends_rest.  How many were answered before it.
size_t ver_ends_into(db_handle_t* d, const uint32_t* links, size_t n, uint32_t* vers,
                     CsetPlacesScratch& x, size_t at) {
  size_t i = 0;
  while (i < n) {
    int32_t got = 0;
    const int32_t ask_n = static_cast<int32_t>(n - i < 50 ? n - i : 50);
    if (db_hlinks_get_ver_ends(d, links + i, ask_n, 0, vers + i, x.row_e.data() + at + i,
                               x.row_br.data() + at + i, x.row_num.data() + at + i,
                               x.row_ck.data() + at + i, x.row_placed.data() + at + i, &got) != 0 ||
        got <= 0)
      break;
    i += static_cast<size_t>(got);
  }
  return i;
}

// The rest of the read of h once the ends of r stand in its rows of x (from
// at): the ends left to find and the places of its versions held here.
int cset_rows_finish(vob_vob_h_t_struct* h, db_handle_t* d, CsetPlacesRead& r, CsetPlacesScratch& x,
                     size_t at0) {
  const size_t n = r.es.size();
  int s = ends_rest(h, d, r.links.data(), n, 1, r.vobs.data(), r.vers.data(), &r.ask, &r.far);
  if (s) return s;
  r.out.assign(n, vob_wkf_cset_place_t{});
  // The other versions held here, placed in the same read.
  x.at.clear();
  x.ids.clear();
  for (size_t i = 0; i < n; i++) {
    if (r.vobs[i] != h || !r.vers[i]) continue;
    if (!x.row_placed[at0 + i]) {
      x.at.push_back(i), x.ids.push_back(r.vers[i]);
      continue;
    }
    vob_wkf_cset_place_t& row = r.out[i];
    row.placed = 1;
    row.elem = x.row_e[at0 + i];
    row.checked_out = x.row_ck[at0 + i] ? 1 : 0;
    row.branch = x.row_br[at0 + i];
    row.number = x.row_num[at0 + i];
  }
  const size_t k = x.ids.size();
  x.e.resize(k);
  x.br.resize(k);
  x.num.resize(k);
  x.ck.resize(k);
  for (size_t done = 0; done < k;) {
    int32_t got = 0;
    s = vob__st(db_ver_get_places(d, x.ids.data() + done, static_cast<int32_t>(k - done),
                                  x.e.data() + done, x.br.data() + done, x.num.data() + done,
                                  x.ck.data() + done, nullptr, &got));
    if (s) return s;
    if (got <= 0) return static_cast<int>(VOB_ST_FAIL);
    done += static_cast<size_t>(got);
  }
  place_rows(r, x.at, x.e.data(), x.ck.data(), x.br.data(), x.num.data());
  return 0;
}

// Sizes the scratch rows for n ends, all unplaced.
void scratch_rows(CsetPlacesScratch& x, size_t n) {
  x.row_e.resize(n);
  x.row_br.resize(n);
  x.row_num.resize(n);
  x.row_ck.resize(n);
  x.row_placed.assign(n, 0);
}

// The part of the read inside the transaction of h.
int cset_places_here(vob_vob_h_t_struct* h, db_handle_t* d, uint32_t act, int older, bool want_mods,
                     CsetPlacesRead& r, CsetPlacesScratch& x) {
  int32_t m = 0;
  int s = 0;
  if (want_mods) {
    // The kind, the change set and its counter from one call: the
    // activity's record is found once.
    const int32_t want = older ? VOB_MTYPE_CG_ACTIVITY : VOB_MTYPE_WKF_ACTIVITY;
    int32_t got = 0;
    wkf_cset_entry_t* e = nullptr;
    s = vob__st(db_wkf_activity_get_cset_count(d, act, want, &m, &got, &e, &r.mods));
    if (s == 0) s = kind_check(m, older != 0);
    if (s == 0) r.es.assign(e, e + (got > 0 ? got : 0));
    if (e) db_wkf_activity_free_changeset(d, got, e);
  } else {
    s = vob__st(db_obj_get_mtype(d, act, &m));
    if (s == 0) s = kind_check(m, older != 0);
    if (s == 0) s = read_cset(h, d, act, &r.es);
  }
  if (s) return s;
  cset_rows_begin(r);
  scratch_rows(x, r.es.size());
  ver_ends_into(d, r.links.data(), r.es.size(), r.vers.data(), x, 0);
  return cset_rows_finish(h, d, r, x, 0);
}

// What a run of activities reads in h beside the rows.
struct CsetRunScratch {
  std::vector<int32_t> mtypes, ns;
  std::vector<uint32_t> counts;
  std::vector<wkf_cset_entry_t> entries;
  std::vector<uint32_t> links, vers;
  std::vector<size_t> from;
};

// The reads of cset_places_here for acts[0..n) in h, many activities to an
// engine call: first the change sets and counters, then the version ends of
// all their entries, then each activity's rest in order.  *done says how
// many were read whole; the read stops at the first that fails.
int cset_runs_here(vob_vob_h_t_struct* h, db_handle_t* d, int n, const uint32_t* acts, int older,
                   std::vector<CsetPlacesRead>& rs, CsetPlacesScratch& x, CsetRunScratch& y,
                   int* done) {
  constexpr int kAsk = 256;
  constexpr size_t kRoom = 4096;
  const int32_t want = older ? VOB_MTYPE_CG_ACTIVITY : VOB_MTYPE_WKF_ACTIVITY;
  y.mtypes.resize(kAsk);
  y.ns.resize(kAsk);
  y.counts.resize(kAsk);
  y.entries.resize(kRoom);
  int read = 0;  // activities whose change sets are read
  int stop = 0;  // the failure of one (its read, or another kind) that ends the run there
  while (read < n && !stop) {
    const int ask = n - read < kAsk ? n - read : kAsk;
    int32_t got = 0;
    const int32_t st = db_wkf_activities_get_cset_counts(
        d, acts + read, ask, want, y.mtypes.data(), y.counts.data(), y.ns.data(), y.entries.data(),
        static_cast<int32_t>(kRoom), &got);
    // A change set larger than the room: the activities from there are
    // read alone after the others.
    if (st == 0 && got <= 0) break;
    size_t at = 0;
    for (int k = 0; k < got; k++) {
      if ((stop = kind_check(y.mtypes[static_cast<size_t>(k)], older != 0)) != 0) break;
      CsetPlacesRead& r = rs[static_cast<size_t>(read)];
      const size_t m = static_cast<size_t>(y.ns[static_cast<size_t>(k)]);
      r.es.assign(y.entries.begin() + static_cast<std::ptrdiff_t>(at),
                  y.entries.begin() + static_cast<std::ptrdiff_t>(at + m));
      r.mods = y.counts[static_cast<size_t>(k)];
      at += m;
      read++;
    }
    // A failing read ends the run at that activity, as its own read would.
    if (st != 0 && !stop) stop = vob__st(st);
  }
  // The version ends of every entry read, fifty to a call across activities.
  y.from.resize(static_cast<size_t>(read) + 1);
  y.links.clear();
  for (int i = 0; i < read; i++) {
    CsetPlacesRead& r = rs[static_cast<size_t>(i)];
    cset_rows_begin(r);
    y.from[static_cast<size_t>(i)] = y.links.size();
    y.links.insert(y.links.end(), r.links.begin(), r.links.end());
  }
  const size_t total = y.links.size();
  y.from[static_cast<size_t>(read)] = total;
  y.vers.assign(total, 0);
  scratch_rows(x, total);
  const size_t i = ver_ends_into(d, y.links.data(), total, y.vers.data(), x, 0);
  // A failing batch: each activity it reached asks its own ends again, as
  // its read alone would have.
  if (i < total) {
    int a = 0;
    while (y.from[static_cast<size_t>(a) + 1] <= i) a++;
    for (; a < read; a++) {
      const size_t f = y.from[static_cast<size_t>(a)], m = y.from[static_cast<size_t>(a) + 1] - f;
      for (size_t k = f; k < f + m; k++) y.vers[k] = 0, x.row_placed[k] = 0;
      ver_ends_into(d, y.links.data() + f, m, y.vers.data() + f, x, f);
    }
  }
  for (int k = 0; k < read; k++) {
    CsetPlacesRead& r = rs[static_cast<size_t>(k)];
    const size_t f = y.from[static_cast<size_t>(k)];
    std::copy(y.vers.begin() + static_cast<std::ptrdiff_t>(f),
              y.vers.begin() + static_cast<std::ptrdiff_t>(f + r.es.size()), r.vers.begin());
    if (int s = cset_rows_finish(h, d, r, x, f)) return *done = k, s;
  }
  *done = read;
  if (stop) return stop;
  // The ones the run could not read together, one at a time.
  for (int k = read; k < n; k++) {
    if (int s = cset_places_here(h, d, acts[k], older, true, rs[static_cast<size_t>(k)], x))
      return s;
    *done = k + 1;
  }
  return 0;
}

// The part after the read of h: ends and places in other repositories.
void cset_places_elsewhere(vob_vob_h_t_struct* h, CsetPlacesRead& r) {
  ends_elsewhere(h, r.links.data(), r.links.size(), 1, r.vobs.data(), r.vers.data(), r.ask, &r.far);
  for (size_t i = 0; i < r.es.size(); i++) {
    vob_wkf_cset_place_t& row = r.out[i];
    row.count = entry_count(r.es[i]);
    row.kind = r.es[i].kind;
    row.vob = r.vers[i] ? r.vobs[i] : nullptr;
    row.ver = row.vob ? r.vers[i] : 0;
  }
  // The versions of each other repository placed in one request.
  std::vector<char> done;
  for (size_t i = 0; i < r.out.size(); i++) {
    if (!r.out[i].vob || r.out[i].vob == h || (!done.empty() && done[i])) continue;
    if (done.empty()) done.assign(r.out.size(), 0);
    vob_vob_h_t_struct* v = r.out[i].vob;
    std::vector<size_t> at;
    std::vector<uint32_t> ids;
    for (size_t k = i; k < r.out.size(); k++)
      if (!done[k] && r.out[k].vob == v) {
        done[k] = 1;
        at.push_back(k);
        ids.push_back(r.out[k].ver);
      }
    const size_t n = ids.size();
    std::vector<uint32_t> e(n), br(n);
    std::vector<int32_t> num(n);
    std::vector<int> ck(n);
    if (vob_ver_get_places(v, static_cast<int>(n), ids.data(), e.data(), ck.data(), br.data(),
                           num.data(), nullptr) != 0)
      continue;
    std::vector<int32_t> ck32(ck.begin(), ck.end());
    place_rows(r, at, e.data(), ck32.data(), br.data(), num.data());
  }
}

}  // namespace

extern "C" {

int vob_wkf_activity_get_cset_places(vob_vob_h_t_struct* h, uint32_t act, int older,
                                     stg_area_t area, vob_wkf_cset_place_t** rows, int* count,
                                     uint32_t* mod_count) {
  if (!vob__valid(h) || !act || !rows || !count) return VOB_BAD_ARG();
  *rows = nullptr;
  *count = 0;
  CsetPlacesRead r;
  CsetPlacesScratch x;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    return cset_places_here(h, d, act, older, mod_count != nullptr, r, x);
  });
  if (st) return st;
  cset_places_elsewhere(h, r);
  if (!r.out.empty()) {
    auto* a = area_array<vob_wkf_cset_place_t>(area, r.out.size());
    if (!a) return 1062;
    std::memcpy(a, r.out.data(), r.out.size() * sizeof r.out[0]);
    *rows = a;
  }
  *count = static_cast<int>(r.out.size());
  if (mod_count) *mod_count = r.mods;
  return 0;
}

int vob_wkf_activities_get_cset_places(vob_vob_h_t_struct* h, int n, const uint32_t* acts,
                                       int older, stg_area_t area, vob_wkf_cset_place_t** rows,
                                       int* counts, uint32_t* mod_counts, int* read) {
  if (!vob__valid(h) || n < 0 || (n > 0 && (!acts || !counts || !mod_counts)) || !rows || !read)
    return VOB_BAD_ARG();
  *rows = nullptr;
  *read = 0;
  for (int i = 0; i < n; i++)
    if (!acts[i]) return VOB_BAD_ARG();
  // The reads of a short call keep their room for the next one of the
  // thread: a closure reads a stream's activities a hundred at a time.
  constexpr int kKept = 128;
  thread_local std::vector<CsetPlacesRead> kept(kKept);
  thread_local CsetPlacesScratch x;
  std::vector<CsetPlacesRead> own;
  if (n > kKept) own.resize(static_cast<size_t>(n));
  std::vector<CsetPlacesRead>& rs = n > kKept ? own : kept;
  thread_local CsetRunScratch y;
  int done = 0;
  // A failing activity ends the read: it and the later ones are left out.
  vob__call(h, 1,
            [&](db_handle_t* d) { return cset_runs_here(h, d, n, acts, older, rs, x, y, &done); });
  size_t total = 0;
  for (int i = 0; i < done; i++) {
    CsetPlacesRead& r = rs[static_cast<size_t>(i)];
    cset_places_elsewhere(h, r);
    total += r.out.size();
  }
  if (total > 0) {
    auto* a = area_array<vob_wkf_cset_place_t>(area, total);
    if (!a) return 1062;
    size_t at = 0;
    for (int i = 0; i < done; i++) {
      const CsetPlacesRead& r = rs[static_cast<size_t>(i)];
      if (!r.out.empty()) std::memcpy(a + at, r.out.data(), r.out.size() * sizeof r.out[0]);
      at += r.out.size();
    }
    *rows = a;
  }
  for (int i = 0; i < done; i++) {
    counts[i] = static_cast<int>(rs[static_cast<size_t>(i)].out.size());
    mod_counts[i] = rs[static_cast<size_t>(i)].mods;
  }
  *read = done;
  return 0;
}

}  // extern "C"
