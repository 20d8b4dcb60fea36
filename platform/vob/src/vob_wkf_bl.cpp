// vob_wkf_bl.cpp - timelines and baselines of the change method's
// first-class objects (schema 80).
//
// A timeline keeps its entries in the engine's baseline list of the timeline
// object (wkf_cset_entry_t: time, kind, id, 16 bytes, oldest first); a
// component keeps the baselines recorded on it in its own list.  Entries are
// added here when a baseline is made, and by vob_hlink_create when a
// hyperlink of the foundation (32) or deliver (23) type ends at a timeline:
// the foundation link that a new timeline gets first is its first entry.
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "db/db_api_legacy.h"
#include "db/db_wkf_api.h"
#include "vob/vob_wkf_bl.h"
#include "vob_int.h"

namespace {

constexpr int kNoMemory = 1062;

struct WkType {
  vob_wkobj_t number;
  const char* name;
};
const WkType kTimelineTypes[] = {{VOB_WKOBJ_HLTYPE_DELIVER, "DeliverBaseline"},
                                 {VOB_WKOBJ_HLTYPE_FOUNDATION, "FoundationBaseline"}};

int64_t now() {
  return static_cast<int64_t>(time(nullptr));
}

// The repository's own master replica, for objects made here.
int this_replica(db_handle_t* d, db_dbid_t* replica) {
  return vob__st(db_get_wk_obj(d, VOB_WKOBJ_THIS_REPLICA, replica));
}

// Makes the well-known hyperlink types of timelines that the repository
// does not have yet, inside the running update.
int ensure_timeline_types(db_handle_t* d, const vob_event_info_t* event) {
  for (const auto& t : kTimelineTypes) {
    db_dbid_t have = 0;
    int32_t r = db_get_wk_obj(d, t.number, &have);
    if (r == 0 && have) continue;
    db_dbid_t master = 0, made = 0;
    int s = this_replica(d, &master);
    if (s) return s;
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    const fstat_db_t owner = vob__creator_fstat(vob__type_mode);
    if ((s = vob__st(
             db_obj_create(d, &oid, VOB_MTYPE_HLINK_TYPE, t.name, 0, master, &owner, &made))) != 0)
      return s;
    if ((s = vob__st(db_set_wk_obj(d, t.number, made))) != 0) return s;
    if ((s = vob__write_event(d, made, VOB_EVKIND_CREATE, VOB_OP_MKTYPE, event)) != 0) return s;
  }
  return 0;
}

// The older kind each first-class kind shows as below feature level 7.
int32_t older_kind(int32_t mtype) {
  return mtype == VOB_MTYPE_WKF_BASELINE ? VOB_MTYPE_CHECKPOINT : VOB_MTYPE_CG_ACTIVITY;
}

// 0 when the object is of the first-class kind or of the older kind it
// shows as (both schemes keep the same records).
int mtype_of(db_handle_t* d, db_dbid_t obj, int32_t want) {
  int32_t m = 0;
  int s = vob__st(db_obj_get_mtype(d, obj, &m));
  if (s) return s;
  return (m == want || m == older_kind(want)) ? 0 : static_cast<int>(VOB_ST_INVALID);
}

int read_entries(db_handle_t* d, db_dbid_t timeline, std::vector<wkf_cset_entry_t>* out) {
  int32_t n = 0;
  wkf_cset_entry_t* e = nullptr;
  int s = vob__st(db_wkf_timeline_get_baseline(d, timeline, &n, &e));
  if (s) return s;
  out->assign(e, e + (n > 0 ? n : 0));
  db_wkf_timeline_free_baseline(d, n, e);
  return 0;
}

int write_entries(db_handle_t* d, db_dbid_t timeline, const std::vector<wkf_cset_entry_t>& v) {
  return vob__st(db_wkf_timeline_set_baseline(d, timeline, static_cast<int32_t>(v.size()),
                                              v.empty() ? nullptr : v.data()));
}

int read_comp_list(db_handle_t* d, db_dbid_t comp,
                   std::vector<wkf_component_baseline_entry_t>* out) {
  int32_t n = 0;
  wkf_component_baseline_entry_t* e = nullptr;
  int s = vob__st(db_wkf_component_get_baseline(d, comp, &n, &e));
  if (s) return s;
  out->assign(e, e + (n > 0 ? n : 0));
  db_wkf_component_free_baseline(d, n, e);
  return 0;
}

// Puts the entry at index (the end when out of range), then moves the
// entries named by reorder (positions before the insertion) behind it, in
// the order given.  Positions that are out of range or repeated are refused.
template <class E>
int insert_and_reorder(std::vector<E>* v, const E& entry, int32_t index, int nreorder,
                       const int32_t* reorder) {
  const size_t before = v->size();
  std::vector<bool> moved(before, false);
  std::vector<E> moving;
  for (int i = 0; i < nreorder; i++) {
    int32_t p = reorder[i];
    if (p < 0 || static_cast<size_t>(p) >= before || moved[p]) return VOB_BAD_ARG();
    moved[p] = true;
    moving.push_back((*v)[p]);
  }
  size_t at = (index < 0 || static_cast<size_t>(index) > before) ? before : index;
  std::vector<E> out;
  out.reserve(before + 1);
  for (size_t i = 0; i <= before; i++) {
    if (i == at) {
      out.push_back(entry);
      out.insert(out.end(), moving.begin(), moving.end());
    }
    if (i < before && !moved[i]) out.push_back((*v)[i]);
  }
  *v = std::move(out);
  return 0;
}

template <class E>
E* area_copy(stg_area_t area, const std::vector<E>& v) {
  void* p = stg_alloc(area, (v.size() ? v.size() : 1) * sizeof(E));
  if (p && !v.empty()) memcpy(p, v.data(), v.size() * sizeof(E));
  return static_cast<E*>(p);
}

}  // namespace

// Called by vob_hlink_create inside the update of the repository that holds
// the link's to end: a foundation or deliver link ending at a timeline
// becomes the timeline's next arc entry.
int vob__wkf_hlink_made(db_handle_t* d, db_dbid_t type, db_dbid_t to, db_dbid_t hlink) {
  // Below feature level 7 a timeline shows as an activity object of the
  // timeline activity type.
  int32_t m = 0;
  if (db_obj_get_mtype(d, to, &m) != 0) return 0;
  if (m == VOB_MTYPE_CG_ACTIVITY) {
    db_dbid_t type = 0, timeline_type = 0;
    if (db_obj_get_type(d, to, &type) != 0 ||
        db_get_wk_obj(d, VOB_WKOBJ_ACTYPE_TIMELINE, &timeline_type) != 0 || !type ||
        type != timeline_type)
      return 0;
  } else if (m != VOB_MTYPE_WKF_TIMELINE) {
    return 0;
  }
  db_dbid_t foundation = 0, deliver = 0;
  db_get_wk_obj(d, VOB_WKOBJ_HLTYPE_FOUNDATION, &foundation);
  db_get_wk_obj(d, VOB_WKOBJ_HLTYPE_DELIVER, &deliver);
  int32_t kind = 0;
  if (type && type == foundation)
    kind = VOB_TL_FOUNDATION_ARC;
  else if (type && type == deliver)
    kind = VOB_TL_INTEGRATION_ARC;
  else
    return 0;
  std::vector<wkf_cset_entry_t> v;
  int s = read_entries(d, to, &v);
  if (s) return s;
  v.push_back(wkf_cset_entry_t{static_cast<uint64_t>(now()), static_cast<uint32_t>(kind), hlink});
  return write_entries(d, to, v);
}

int vob__wkf_hlink_removed(db_handle_t* d, const tbs_oid_t* to_oid, db_dbid_t obj) {
  db_dbid_t to = 0;
  int32_t m = 0;
  if (db_obj_oid_to_dbid(d, to_oid, &to) != 0 || !to || db_obj_get_mtype(d, to, &m) != 0) return 0;
  if (m != VOB_MTYPE_WKF_TIMELINE && m != VOB_MTYPE_CG_ACTIVITY) return 0;
  std::vector<wkf_cset_entry_t> v;
  // An activity that is no timeline has no entries to read.
  if (read_entries(d, to, &v) != 0) return 0;
  const size_t before = v.size();
  std::erase_if(v, [&](const wkf_cset_entry_t& e) {
    return e.obj == obj && (e.kind == VOB_TL_FOUNDATION_ARC || e.kind == VOB_TL_INTEGRATION_ARC);
  });
  return v.size() == before ? 0 : write_entries(d, to, v);
}

extern "C" {

int vob_wkf_timeline_create(vob_vob_h_t_struct* h, int, uint32_t stream, vob_event_info_t* event,
                            uint32_t* timeline) {
  if (!vob__valid(h) || !stream || !timeline) return VOB_BAD_ARG();
  db_dbid_t made = 0;
  int st = vob__call(h, 2, [&](db_handle_t* d) {
    int s = mtype_of(d, stream, VOB_MTYPE_WKF_STREAM);
    if (s) return s;
    if ((s = ensure_timeline_types(d, event)) != 0) return s;
    db_dbid_t master = 0;
    if ((s = this_replica(d, &master)) != 0) return s;
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    // Typed as a timeline activity, so that older clients see it as one.
    db_dbid_t type = 0;
    db_get_wk_obj(d, VOB_WKOBJ_ACTYPE_TIMELINE, &type);
    const fstat_db_t creator = vob__creator_fstat(0644);
    if ((s = vob__st(db_obj_create(d, &oid, VOB_MTYPE_WKF_TIMELINE, nullptr, type, master, &creator,
                                   &made))) != 0)
      return s;
    if ((s = vob__st(db_wkf_timeline_set_info(d, made, &stream))) != 0) return s;
    return vob__write_event(d, made, VOB_EVKIND_CREATE, event ? event->op : 0, event);
  });
  if (st == 0) *timeline = made;
  return st;
}

int vob_wkf_timeline_delete(vob_vob_h_t_struct* h, uint32_t timeline, vob_event_info_t*) {
  if (!vob__valid(h) || !timeline) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = mtype_of(d, timeline, VOB_MTYPE_WKF_TIMELINE);
    // Its foundation and deliver arcs go with it.
    if (s == 0) s = vob__drop_hlinks(d, timeline);
    return s ? s : vob__st(db_obj_delete(d, timeline));
  });
}

int vob_wkf_timeline_get_timelines(vob_vob_h_t_struct* h, uint32_t timeline, stg_area_t area,
                                   vob_timeline_t** entries, int* count) {
  if (!vob__valid(h) || !timeline || !area || !entries || !count) return VOB_BAD_ARG();
  std::vector<wkf_cset_entry_t> v;
  int st = vob__call(h, 1, [&](db_handle_t* d) { return read_entries(d, timeline, &v); });
  if (st) return st;
  std::vector<vob_timeline_t> out;
  out.reserve(v.size());
  for (const auto& e : v)
    out.push_back(
        vob_timeline_t{static_cast<int64_t>(e.number), static_cast<int32_t>(e.kind), e.obj});
  vob_timeline_t* p = area_copy(area, out);
  if (!p) return kNoMemory;
  *entries = p;
  *count = static_cast<int>(out.size());
  return 0;
}

int vob_wkf_timeline_get_stream(vob_vob_h_t_struct* h, uint32_t timeline, uint32_t* stream) {
  if (!vob__valid(h) || !timeline || !stream) return VOB_BAD_ARG();
  db_dbid_t s_id = 0;
  int st = vob__call(
      h, 1, [&](db_handle_t* d) { return vob__st(db_wkf_timeline_get_info(d, timeline, &s_id)); });
  if (st == 0 && !s_id) st = VOB_ST_NOT_FOUND;
  if (st == 0) *stream = s_id;
  return st;
}

int vob_wkf_timeline_add_obj_dup(vob_vob_h_t_struct* h, uint32_t timeline, int32_t kind,
                                 uint32_t obj, int32_t index, vob_event_info_t* event) {
  if (!vob__valid(h) || !timeline || !obj || kind < VOB_TL_FOUNDATION_ARC || kind > VOB_TL_BASELINE)
    return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    std::vector<wkf_cset_entry_t> v;
    int s = read_entries(d, timeline, &v);
    if (s) return s;
    wkf_cset_entry_t e{static_cast<uint64_t>(now()), static_cast<uint32_t>(kind), obj};
    if ((s = insert_and_reorder(&v, e, index, 0, nullptr)) != 0) return s;
    if ((s = write_entries(d, timeline, v)) != 0) return s;
    return vob__write_event(d, timeline, VOB_EVKIND_MODIFY, event ? event->op : 0, event);
  });
}

int vob_wkf_baseline_create(vob_vob_h_t_struct* h, const char* name, const char* title,
                            int32_t owner_mtype, uint32_t owner, const char* info_text, int npairs,
                            const vob_wkf_bl_pair_t* pairs, int32_t insert_at, int nreorder,
                            const int32_t* reorder, vob_event_info_t* event, uint32_t* baseline) {
  // An empty name would make a baseline nobody can name again.
  if (!vob__valid(h) || !name || !*name || !owner || !baseline || npairs < 0 ||
      (npairs && !pairs) || nreorder < 0 || (nreorder && !reorder) ||
      (owner_mtype != VOB_MTYPE_WKF_TIMELINE && owner_mtype != VOB_MTYPE_WKF_COMPONENT))
    return VOB_BAD_ARG();
  db_dbid_t made = 0;
  int st = vob__call(h, 2, [&](db_handle_t* d) {
    int s = mtype_of(d, owner, owner_mtype);
    if (s) return s;
    db_dbid_t other = 0;
    if (db_obj_resolve_name(d, VOB_MTYPE_WKF_BASELINE, name, &other) == 0 && other)
      return static_cast<int>(VOB_ST_EXISTS);
    if ((s = ensure_timeline_types(d, event)) != 0) return s;
    db_dbid_t master = 0;
    if ((s = this_replica(d, &master)) != 0) return s;
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    // Method objects are owned by their creator.
    const fstat_db_t creator = vob__creator_fstat(0644);
    if ((s = vob__st(db_obj_create(d, &oid, VOB_MTYPE_WKF_BASELINE, name, 0, master, &creator,
                                   &made))) != 0)
      return s;
    wkf_baseline_info_t bi{};
    bi.owner = owner;
    // A checkpoint shows the same record with the two texts swapped: its
    // title is the description, its second text the information text.
    bi.text_a = const_cast<char*>(info_text ? info_text : "");
    bi.text_b = const_cast<char*>(title ? title : name);
    if ((s = vob__st(db_wkf_baseline_set_info(d, made, &bi))) != 0) return s;
    std::vector<wkf_baseline_cset_entry_t> cs;
    for (int i = 0; i < npairs; i++) cs.push_back({pairs[i].activity, pairs[i].mod_count});
    if (!cs.empty() && (s = vob__st(db_wkf_baseline_set_changeset(
                            d, made, static_cast<int32_t>(cs.size()), cs.data()))) != 0)
      return s;
    if (owner_mtype == VOB_MTYPE_WKF_TIMELINE) {
      std::vector<wkf_cset_entry_t> v;
      if ((s = read_entries(d, owner, &v)) != 0) return s;
      wkf_cset_entry_t e{static_cast<uint64_t>(now()), VOB_TL_BASELINE, made};
      if ((s = insert_and_reorder(&v, e, insert_at, nreorder, reorder)) != 0) return s;
      if ((s = write_entries(d, owner, v)) != 0) return s;
      VOB_FAULT_POINT("vob.baseline.create");
    } else {
      std::vector<wkf_component_baseline_entry_t> v;
      if ((s = read_comp_list(d, owner, &v)) != 0) return s;
      wkf_component_baseline_entry_t e{static_cast<uint64_t>(now()), made, 0};
      if ((s = insert_and_reorder(&v, e, insert_at, nreorder, reorder)) != 0) return s;
      if ((s = vob__st(db_wkf_component_set_baseline(d, owner, static_cast<int32_t>(v.size()),
                                                     v.data()))) != 0)
        return s;
    }
    return vob__write_event(d, made, VOB_EVKIND_CREATE, event ? event->op : 0, event);
  });
  if (st == 0) *baseline = made;
  return st;
}

int vob_wkf_baseline_lookup_name(vob_vob_h_t_struct* h, const char* name, uint32_t* baseline) {
  if (!vob__valid(h) || !name || !baseline) return VOB_BAD_ARG();
  db_dbid_t found = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    return vob__st(db_obj_resolve_name(d, VOB_MTYPE_WKF_BASELINE, name, &found));
  });
  if (st == 0 && !found) st = VOB_ST_NOT_FOUND;
  if (st == 0) *baseline = found;
  return st;
}

int vob_wkf_baseline_set_desc(vob_vob_h_t_struct* h, uint32_t baseline, const char* title,
                              vob_event_info_t* event) {
  if (!vob__valid(h) || !baseline || !title) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    wkf_baseline_info_t bi{};
    int s = vob__st(db_wkf_baseline_get_info(d, baseline, &bi));
    if (s) return s;
    std::string text = bi.text_a ? bi.text_a : "";
    db_wkf_baseline_free_info(d, &bi);
    wkf_baseline_info_t nb{};
    nb.text_a = const_cast<char*>(text.c_str());
    nb.text_b = const_cast<char*>(title);
    if ((s = vob__st(db_wkf_baseline_set_info(d, baseline, &nb))) != 0) return s;
    return vob__write_event(d, baseline, VOB_EVKIND_MODIFY, event ? event->op : 0, event);
  });
}

int vob_wkf_baseline_get_desc(vob_vob_h_t_struct* h, uint32_t baseline, stg_area_t area,
                              char** title) {
  if (!vob__valid(h) || !baseline || !area || !title) return VOB_BAD_ARG();
  std::string text;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    wkf_baseline_info_t bi{};
    int s = vob__st(db_wkf_baseline_get_info(d, baseline, &bi));
    if (s) return s;
    text = bi.text_b ? bi.text_b : "";
    db_wkf_baseline_free_info(d, &bi);
    return 0;
  });
  if (st) return st;
  *title = stg_area_strdup(area, text.c_str());
  return *title ? 0 : kNoMemory;
}

int vob_wkf_baseline_set_info_text(vob_vob_h_t_struct* h, uint32_t baseline, const char* text,
                                   vob_event_info_t* event) {
  if (!vob__valid(h) || !baseline || !text) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    checkpoint_info_t ci;
    memset(&ci, 0, sizeof ci);
    int s = vob__st(db_checkpoint_get_info(d, baseline, &ci));
    if (s) return s;
    std::string title = ci.text_a ? ci.text_a : "";
    checkpoint_info_t next{ci.owner, const_cast<char*>(title.c_str()), 0, const_cast<char*>(text)};
    db_checkpoint_free_info(d, &ci);
    s = vob__st(db_checkpoint_set_info(d, baseline, &next));
    return s ? s : vob__write_event(d, baseline, VOB_EVKIND_MODIFY, event ? event->op : 0, event);
  });
  return vob__call(h, 2, [&](db_handle_t* d) {
    wkf_baseline_info_t bi{};
    int s = vob__st(db_wkf_baseline_get_info(d, baseline, &bi));
    if (s) return s;
    std::string title = bi.text_b ? bi.text_b : "";
    db_wkf_baseline_free_info(d, &bi);
    wkf_baseline_info_t nb{};
    nb.text_a = const_cast<char*>(text);
    nb.text_b = const_cast<char*>(title.c_str());
    if ((s = vob__st(db_wkf_baseline_set_info(d, baseline, &nb))) != 0) return s;
    return vob__write_event(d, baseline, VOB_EVKIND_MODIFY, event ? event->op : 0, event);
  });
}

int vob_wkf_baseline_get_cset_list(vob_vob_h_t_struct* h, uint32_t baseline, stg_area_t area,
                                   vob_wkf_bl_pair_t** pairs, int* count) {
  if (!vob__valid(h) || !baseline || !area || !pairs || !count) return VOB_BAD_ARG();
  std::vector<vob_wkf_bl_pair_t> out;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t n = 0;
    wkf_baseline_cset_entry_t* e = nullptr;
    int s = vob__st(db_wkf_baseline_get_changeset(d, baseline, &n, &e));
    if (s) return s;
    for (int32_t i = 0; i < n; i++) out.push_back({e[i].obj, e[i].number});
    db_wkf_baseline_free_changeset(d, n, e);
    return 0;
  });
  if (st) return st;
  vob_wkf_bl_pair_t* p = area_copy(area, out);
  if (!p) return kNoMemory;
  *pairs = p;
  *count = static_cast<int>(out.size());
  return 0;
}

int vob_wkf_baseline_check_permission(vob_vob_h_t_struct* h, int kind, const uint32_t* ids) {
  if (!vob__valid(h) || !ids || (kind != 1 && kind != 2) || !ids[0] || (kind == 2 && !ids[1]))
    return VOB_BAD_ARG();
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int s = mtype_of(d, ids[0], VOB_MTYPE_WKF_BASELINE);
    if (s == 0 && kind == 2) s = mtype_of(d, ids[1], VOB_MTYPE_WKF_STREAM);
    return s;
  });
  return st ? st : vob_chkpnt_check_permission(h, kind, ids, kind);
}

int vob_act_get_timeline(vob_vob_h_t_struct* h, uint32_t act, stg_area_t area,
                         vob_timeline_t** entries, int* count) {
  if (!vob__valid(h) || !act || !area || !entries || !count) return VOB_BAD_ARG();
  std::vector<vob_timeline_t> out;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    uint32_t n = 0;
    wkf_cset_entry_t* e = nullptr;
    int s = vob__st(db_activity_get_timeline(d, act, &n, &e));
    if (s) return s;
    for (uint32_t i = 0; i < n; i++)
      out.push_back(vob_timeline_t{static_cast<int64_t>(e[i].number),
                                   static_cast<int32_t>(e[i].kind), e[i].obj});
    db_activity_free_timeline(d, n, e);
    return 0;
  });
  if (st) return st;
  vob_timeline_t* p = area_copy(area, out);
  if (!p) return kNoMemory;
  *entries = p;
  *count = static_cast<int>(out.size());
  return 0;
}

int vob_act_timeline_add_obj(vob_vob_h_t_struct* h, uint32_t act, int32_t kind, uint32_t obj,
                             int32_t index, int64_t time, int, int) {
  if (!vob__valid(h) || !act || !obj || kind < VOB_TL_FOUNDATION_ARC || kind > VOB_TL_BASELINE)
    return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    uint32_t n = 0;
    wkf_cset_entry_t* e = nullptr;
    int s = vob__st(db_activity_get_timeline(d, act, &n, &e));
    if (s) return s;
    std::vector<wkf_cset_entry_t> v(e, e + n);
    db_activity_free_timeline(d, n, e);
    wkf_cset_entry_t add{static_cast<uint64_t>(time ? time : now()), static_cast<uint32_t>(kind),
                         obj};
    if ((s = insert_and_reorder(&v, add, index, 0, nullptr)) != 0) return s;
    return vob__st(db_activity_set_timeline(d, act, static_cast<int32_t>(v.size()),
                                            v.empty() ? nullptr : v.data()));
  });
}

}  // extern "C"
