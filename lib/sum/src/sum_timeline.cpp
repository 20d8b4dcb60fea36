// sum_timeline.cpp - SUM_Timeline, SUM_TimelineEntry and TimelinesInVobIter.
//
// Every query reads the entries afresh into a local list and scans it,
// mostly backwards from the newest entry.  Resolved arcs are cached per
// entry ("TLEntry_to_baseline"): resolving one may open another repository.
#include "sum/sum_timeline.h"

#include "ks/imsg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_cache.h"
#include "sum/sum_event_info.h"
#include "sum/sum_msg.h"
#include "sum/sum_stg_area.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "sum_selector.h"
#include "sum_mtypes.h"
#include "vob/vob_info.h"

int sum_timeline__check_rootless(const SUM_Timeline& timeline);

namespace {

// "sum" catalog texts about foundation arcs.
enum { MSG_NO_FOUNDATION_ARC = 59, MSG_NO_FOUNDATION_IN_MAIN = 60 };
// Well-known activity types of older repositories.
enum { WK_COMPONENT_ACTIVITY_TYPE = 61, WK_TIMELINE_ACTIVITY_TYPE = 62 };
enum { OP_DUPLICATE_ENTRY = 114 };
// The repository cannot serve the operation.
enum { SUM_NOT_AVAILABLE = 1007 };

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

// The variable naming a stream timeline's component (its universal selector).
const char kComponentVar[] = "SUM_Timeline_Component";

SUM_Cache<SUM_Timeline, SUM_VobObject>& component_cache() {
  // Kept on even while object caching is off: a timeline's component never changes.
  static auto* cache = new SUM_Cache<SUM_Timeline, SUM_VobObject>("Timeline_to_component", 1);
  return *cache;
}

SUM_Cache<SUM_TimelineEntry, SUM_Baseline>& entry_cache() {
  // Created on first use and kept for the process.
  static auto* cache = new SUM_Cache<SUM_TimelineEntry, SUM_Baseline>("TLEntry_to_baseline", 0);
  return *cache;
}

}  // namespace

// ---- SUM_Timeline ----

SUM_Timeline SUM_Timeline::convert(const SUM_VobObject& object) {
  SUM_Trace t("SUM_Timeline::convert");
  if (object.is_null()) return SUM_Timeline();
  vob_mtype_t m = 0;
  if (object.metatype(m)) return SUM_Timeline();
  if (object.vob().supports_fc_objs()) {
    if (m == SUM_MT_COMPONENT || m == SUM_MT_TIMELINE)
      return SUM_Timeline(object.vob(), object.dbid(), m);
    return SUM_Timeline();
  }
  if (m != SUM_MT_ACTIVITY_OBJ) return SUM_Timeline();
  unsigned type = 0, tl_type = 0, comp_type = 0;
  if (object.type(type)) return SUM_Timeline();
  if (object.vob().wk_obj(WK_TIMELINE_ACTIVITY_TYPE, tl_type) == 0 && type == tl_type)
    return SUM_Timeline(object.vob(), object.dbid(), m);
  if (object.vob().wk_obj(WK_COMPONENT_ACTIVITY_TYPE, comp_type) == 0 && type == comp_type)
    return SUM_Timeline(object.vob(), object.dbid(), m);
  return SUM_Timeline();
}

SUM_TimelineIter* SUM_Timeline::timelines_in_vob(const SUM_Vob& vob) {
  return new TimelinesInVobIter(vob);
}

int SUM_Timeline::create(const SUM_VobObject& component, const SUM_VobObject& parent,
                         const SUM_Baseline& foundation, const char* name, const char* comment,
                         SUM_Timeline& out) {
  SUM_Trace t("SUM_Timeline::create");
  if (component.is_null() || parent.is_null() || foundation.is_null()) return SUM_LOG_INT_ERROR();
  const SUM_Vob& vob = parent.vob();
  SUM_EventInfo ev(comment, vob, 0);
  uint32_t made = 0;
  int st;
  vob_mtype_t mtype;
  if (vob.supports_fc_objs()) {
    st = vob_wkf_timeline_create(vob.handle(), 0, parent.dbid(), ev, &made);
    mtype = SUM_MT_TIMELINE;
  } else {
    // Older repositories make timelines as activity objects (with the
    // activity library's creation call); not served by this build.
    (void)name;  // only activity-stored timelines carry a name
    st = SUM_NOT_AVAILABLE;
    mtype = SUM_MT_ACTIVITY_OBJ;
  }
  if (st) return failed(t, __LINE__, st);
  SUM_Timeline made_tl(vob, made, mtype);
  SUM_String sel;
  st = sum__oid_selector(component, sel);
  if (st == 0) {
    SUM_EventInfo pev(nullptr, vob, 0);
    st = vob_obj_set_process_var(vob.handle(), made, kComponentVar, sel, pev);
  }
  if (st == 0)
    st = foundation.create_hyperlink_to(made_tl, VOB_WKOBJ_HLTYPE_FOUNDATION, nullptr, nullptr,
                                        comment);
  if (st) {
    made_tl.delete_object(nullptr);
    return failed(t, __LINE__, st);
  }
  out = made_tl;
  return 0;
}

int SUM_Timeline::component_object(SUM_VobObject& out) const {
  SUM_Trace t("SUM_Timeline::component_object");
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (component_cache().lookup(*this, out)) {
    return 0;
  }
  int main = 0;
  int st = is_main(main);
  if (st) return failed(t, __LINE__, st);
  SUM_VobObject comp;
  if (main) {
    comp = SUM_VobObject(vob(), dbid());
  } else {
    SUM_StgArea area;
    char* sel = nullptr;
    st = vob_obj_get_process_var(vob().handle(), dbid(), kComponentVar, area, &sel);
    if (st) return failed(t, __LINE__, st);
    // Written as "component:oid:<OID>@<repository>"; a name-based selector
    // from elsewhere resolves through the repository library.
    vob_objsel_kind_t kind = 0;
    char object_part[1024], vob_part[1024];
    SUM_Vob cvob;
    unsigned id = 0;
    st = vob_utl_parse_objsel(sel, 2, &kind, object_part, sizeof object_part, vob_part,
                              sizeof vob_part);
    if (st == 0) st = sum__resolve_vob_part(vob_part, vob(), cvob);
    if (st == 0) st = sum__lookup_object_part(cvob, kind, object_part, id);
    if (st == SUM_INT_ERROR) {
      vob_vob_h_t_struct* h = nullptr;
      uint32_t rid = 0;
      st = vob_resolve_general(sel, VOB_OBJSEL_COMPONENT, nullptr, 0, &h, &rid, 0, 0);
      cvob = SUM_Vob(h);
      id = rid;
    }
    if (st) return failed(t, __LINE__, st);
    comp = SUM_VobObject(cvob, id);
  }
  component_cache().enter(*this, comp);
  out = comp;
  return 0;
}

int SUM_Timeline::stream_id(unsigned& out) const {
  SUM_Trace t("SUM_Timeline::stream_id");
  int main = 0;
  int st = is_main(main);
  if (st) return failed(t, __LINE__, st);
  if (main) return SUM_NOT_FOUND;
  uint32_t id = 0;
  if (vob().supports_fc_objs()) {
    st = vob_wkf_timeline_get_stream(vob().handle(), dbid(), &id);
  } else {
    // The timeline activity's parent is the component activity, whose
    // parent is the stream.
    uint32_t parent = dbid();
    for (int step = 0; step < 2 && st == 0; step++) {
      SUM_StgArea area;
      vob_act_info_t* info = nullptr;
      st = vob_act_get_info(vob().handle(), parent, 0x40000, area, &info, nullptr);
      if (st == 0) parent = info ? info->parent : 0;
    }
    id = parent;
  }
  if (st) return failed(t, __LINE__, st);
  if (!id) return failed(t, __LINE__, SUM_FAILED);
  out = id;
  return 0;
}

int SUM_Timeline::is_main(int& main) const {
  SUM_Trace t("SUM_Timeline::is_main");
  if (is_null()) return SUM_LOG_INT_ERROR();
  // A component is its own main timeline.
  vob_mtype_t m = 0;
  int st = metatype(m);
  if (st) return failed(t, __LINE__, st);
  if (vob().supports_fc_objs()) {
    main = m == SUM_MT_COMPONENT ? 1 : 0;
    return 0;
  }
  unsigned type = 0, comp_type = 0;
  main = 0;
  if (m == SUM_MT_ACTIVITY_OBJ && this->type(type) == 0 &&
      vob().wk_obj(WK_COMPONENT_ACTIVITY_TYPE, comp_type) == 0 && type == comp_type)
    main = 1;
  return 0;
}

int SUM_Timeline::entries(SUM_TimelineEntryList& list) const {
  SUM_Trace t("SUM_Timeline::entries");
  list.clear();
  SUM_StgArea area;
  const vob_timeline_t* recs = nullptr;
  int count = 0;
  int st = records(area, recs, count);
  if (st) return failed(t, __LINE__, st);
  for (int i = 0; i < count; i++) list.append(SUM_TimelineEntry(*this, recs[i]));
  return 0;
}

int SUM_Timeline::records(SUM_StgArea& area, const vob_timeline_t*& recs, int& count) const {
  SUM_Trace t("SUM_Timeline::records");
  recs = nullptr;
  count = 0;
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (vob().supports_fc_objs() && m_mtype == SUM_MT_COMPONENT) {
    vob_wkf_component_baseline_t* bls = nullptr;
    int n = 0;
    int st = vob_wkf_component_get_baseline(vob().handle(), dbid(), area, &bls, &n);
    if (st) return failed(t, __LINE__, st);
    if (n <= 0) return 0;
    auto* out =
        static_cast<vob_timeline_t*>(area.alloc(static_cast<unsigned>(n) * sizeof(vob_timeline_t)));
    if (!out) return failed(t, __LINE__, SUM_FAILED);
    for (int i = 0; i < n; i++)
      out[i] = vob_timeline_t{bls[i].time, VOB_TL_BASELINE, bls[i].baseline};
    recs = out;
    count = n;
    return 0;
  }
  vob_timeline_t* got = nullptr;
  int st;
  if (vob().supports_fc_objs())
    st = vob_wkf_timeline_get_timelines(vob().handle(), dbid(), area, &got, &count);
  else
    st = vob_act_get_timeline(vob().handle(), dbid(), area, &got, &count);
  if (st) {
    count = 0;
    return failed(t, __LINE__, st);
  }
  recs = got;
  return 0;
}

int SUM_Timeline::baselines(SUM_BaselineList& list) const {
  SUM_Trace t("SUM_Timeline::baselines");
  list.clear();
  SUM_TimelineEntryList ents;
  int st = entries(ents);
  if (st) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < ents.length(); i++) {
    if (ents[i].kind() != SUM_TimelineEntry::BASELINE) continue;
    SUM_Baseline b;
    if ((st = ents[i].baseline(b)) != 0) return failed(t, __LINE__, st);
    list.append(b);
  }
  return 0;
}

int SUM_Timeline::no_foundation_arc(int main_message) const {
  imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(),
             main_message ? MSG_NO_FOUNDATION_IN_MAIN : MSG_NO_FOUNDATION_ARC, any_name());
  return SUM_FAILED;
}

// The baseline of the latest foundation arc at or before index from.
int SUM_Timeline::foundation_before(const SUM_TimelineEntryList& list, int from,
                                    SUM_Baseline& out) const {
  for (int i = from; i >= 0; i--) {
    if (list[i].kind() != SUM_TimelineEntry::FOUNDATION_ARC) continue;
    int st = list[i].baseline(out);
    return st == SUM_NOT_FOUND ? SUM_FAILED : st;
  }
  int main = 0;
  int st = is_main(main);
  if (st) return st;
  if (main) {
    imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), MSG_NO_FOUNDATION_IN_MAIN);
    return SUM_FAILED;
  }
  return no_foundation_arc(0);
}

int SUM_Timeline::foundation_baseline(SUM_Baseline& out) const {
  SUM_Trace t("SUM_Timeline::foundation_baseline");
  SUM_TimelineEntryList ents;
  int st = entries(ents);
  if (st) return failed(t, __LINE__, st);
  for (int i = static_cast<int>(ents.length()) - 1; i >= 0; i--) {
    if (ents[i].kind() != SUM_TimelineEntry::FOUNDATION_ARC) continue;
    st = ents[i].baseline(out);
    if (st == SUM_NOT_FOUND) st = SUM_FAILED;
    return st ? failed(t, __LINE__, st) : 0;
  }
  int main = 0;
  if ((st = is_main(main)) != 0) return failed(t, __LINE__, st);
  if (main) return SUM_NOT_FOUND;
  return failed(t, __LINE__, no_foundation_arc(0));
}

int SUM_Timeline::fdn_bl_at_bl(const SUM_Baseline& baseline, SUM_Baseline& out) const {
  SUM_Trace t("SUM_Timeline::fdn_bl_at_bl");
  SUM_TimelineEntryList ents;
  int st = entries(ents);
  if (st) return failed(t, __LINE__, st);
  for (int i = static_cast<int>(ents.length()) - 1; i >= 0; i--) {
    if (ents[i].kind() != SUM_TimelineEntry::BASELINE) continue;
    SUM_Baseline b;
    if ((st = ents[i].baseline(b)) != 0) return failed(t, __LINE__, st);
    if (b != baseline) continue;
    st = foundation_before(ents, i - 1, out);
    return st ? failed(t, __LINE__, st) : 0;
  }
  return SUM_NOT_FOUND;
}

int SUM_Timeline::fdn_bl_at_offset(int offset, SUM_Baseline& out) const {
  SUM_Trace t("SUM_Timeline::fdn_bl_at_offset");
  SUM_TimelineEntryList ents;
  int st = entries(ents);
  if (st) return failed(t, __LINE__, st);
  // An offset comes from this timeline's own entries.
  if (offset < 0 || offset >= static_cast<int>(ents.length())) return SUM_LOG_INT_ERROR();
  st = foundation_before(ents, offset, out);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Timeline::latest_baseline(SUM_Baseline& out) const {
  SUM_Trace t("SUM_Timeline::latest_baseline");
  SUM_TimelineEntryList ents;
  int st = entries(ents);
  if (st) return failed(t, __LINE__, st);
  for (int i = static_cast<int>(ents.length()) - 1; i >= 0; i--) {
    if (ents[i].kind() != SUM_TimelineEntry::BASELINE) continue;
    if (ents[i].baseline(out)) return failed(t, __LINE__, SUM_FAILED);
    return 0;
  }
  return SUM_NOT_FOUND;
}

int SUM_Timeline::latest_interesting_ents(SUM_TimelineEntryList& list, int* latest_baseline,
                                          int* latest_foundation_arc,
                                          int* previous_foundation_arc) const {
  SUM_Trace t("SUM_Timeline::latest_interesting_ents");
  if (!latest_baseline || !latest_foundation_arc || !previous_foundation_arc)
    return SUM_LOG_INT_ERROR();
  int st = entries(list);
  if (st) return failed(t, __LINE__, st);
  *latest_baseline = *latest_foundation_arc = *previous_foundation_arc = -1;
  for (int i = static_cast<int>(list.length()) - 1; i >= 0; i--) {
    SUM_TimelineEntry::Kind k = list[i].kind();
    if (k == SUM_TimelineEntry::BASELINE && *latest_baseline < 0) *latest_baseline = i;
    if (k == SUM_TimelineEntry::FOUNDATION_ARC) {
      if (*latest_foundation_arc < 0)
        *latest_foundation_arc = i;
      else if (*previous_foundation_arc < 0)
        *previous_foundation_arc = i;
    }
  }
  if (*latest_foundation_arc < 0) return failed(t, __LINE__, no_foundation_arc(0));
  return 0;
}

int SUM_Timeline::baseline_predecessors(int offset, SUM_BaselineList& list) const {
  SUM_Trace t("SUM_Timeline::baseline_predecessors");
  SUM_TimelineEntryList ents;
  int st = entries(ents);
  if (st) return failed(t, __LINE__, st);
  int n = static_cast<int>(ents.length());
  if (offset == -1) offset = n - 1;
  if (offset < 0 || offset >= n) return n == 0 && offset == -1 ? 0 : SUM_LOG_INT_ERROR();
  for (int i = offset; i >= 0; i--) {
    SUM_TimelineEntry::Kind k = ents[i].kind();
    if (k == SUM_TimelineEntry::INTEGRATION_ARC) continue;
    SUM_Baseline b;
    if ((st = ents[i].baseline(b)) != 0) return failed(t, __LINE__, st);
    list.append(b);
    if (k == SUM_TimelineEntry::BASELINE) break;
  }
  return 0;
}

int SUM_Timeline::ok_to_destroy(int& ok) const {
  SUM_Trace t("SUM_Timeline::ok_to_destroy");
  SUM_TimelineEntryList ents;
  int st = entries(ents);
  if (st) return failed(t, __LINE__, st);
  ok = (ents.length() == 1 && ents[0].kind() == SUM_TimelineEntry::FOUNDATION_ARC) ? 1 : 0;
  return 0;
}

int SUM_Timeline::delete_object(const char* comment) const {
  SUM_EventInfo ev(comment, comment ? vob() : SUM_Vob(), 0);
  // The repository keeps one record for both schemes: an activity-stored
  // timeline goes with the same call.
  return vob_wkf_timeline_delete(vob().handle(), dbid(), ev);
}

int SUM_Timeline::destroy(const SUM_Timeline& timeline) {
  SUM_Trace t("SUM_Timeline::destroy");
  int ok = 0;
  int st = timeline.ok_to_destroy(ok);
  if (st) return failed(t, __LINE__, st);
  if (!ok) return 0;
  unsigned sid = 0;
  if (timeline.stream_id(sid) != 0) sid = 0;
  st = timeline.delete_object("Deleting Timeline");
  if (sid) SUM_Stream::forget_cached_configuration(SUM_Stream(timeline.vob(), sid));
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Timeline::arc_after_latest_bl(int& result) const {
  SUM_Trace t("SUM_Timeline::arc_after_latest_bl");
  SUM_TimelineEntryList ents;
  int st = entries(ents);
  if (st) return failed(t, __LINE__, st);
  result = 0;
  int n = static_cast<int>(ents.length());
  if (n == 0 || ents[n - 1].kind() == SUM_TimelineEntry::BASELINE) return 0;
  for (int i = n - 2; i >= 0; i--)
    if (ents[i].kind() == SUM_TimelineEntry::BASELINE) {
      result = 1;
      break;
    }
  return 0;
}

int SUM_Timeline::foundation_arc_after_latest_bl(int& result) const {
  SUM_Trace t("SUM_Timeline::foundation_arc_after_latest_bl");
  SUM_TimelineEntryList ents;
  int st = entries(ents);
  if (st) return failed(t, __LINE__, st);
  int n = static_cast<int>(ents.length());
  int start = 1;
  for (int i = n - 1; i >= 0; i--)
    if (ents[i].kind() == SUM_TimelineEntry::BASELINE) {
      start = i + 1;
      break;
    }
  result = 0;
  for (int i = start; i < n; i++)
    if (ents[i].kind() == SUM_TimelineEntry::FOUNDATION_ARC) result = 1;
  return 0;
}

int SUM_Timeline::arc_after_pred_bl(const SUM_Baseline& baseline, int& result) const {
  SUM_Trace t("SUM_Timeline::arc_after_pred_bl");
  SUM_TimelineEntryList ents;
  int st = entries(ents);
  if (st) return failed(t, __LINE__, st);
  int at = -1;
  for (int i = static_cast<int>(ents.length()) - 1; i >= 0 && at < 0; i--) {
    if (ents[i].kind() != SUM_TimelineEntry::BASELINE) continue;
    SUM_Baseline b;
    if ((st = ents[i].baseline(b)) != 0) return failed(t, __LINE__, st);
    if (b == baseline) at = i;
  }
  if (at < 0) return SUM_LOG_INT_ERROR();
  result = 0;
  for (int i = at - 1; i >= 1; i--) {
    SUM_TimelineEntry::Kind k = ents[i].kind();
    if (k == SUM_TimelineEntry::FOUNDATION_ARC) {
      result = 1;
      break;
    }
    if (k == SUM_TimelineEntry::BASELINE) break;
  }
  return 0;
}

int SUM_Timeline::baseline_index(SUM_HashTab<SUM_Baseline, int>& table) {
  SUM_Trace t("SUM_Timeline::baseline_index");
  SUM_BaselineList keys;
  SUM_HashTabIter<SUM_Baseline, int> it(table);
  for (it.first(); !it.is_done(); it.next()) keys.append(*it.curr_key());
  for (unsigned i = 0; i < keys.length(); i++) table.enter(keys[i], -1);
  SUM_TimelineEntryList ents;
  int st = entries(ents);
  if (st) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < ents.length(); i++) {
    if (ents[i].kind() != SUM_TimelineEntry::BASELINE) continue;
    SUM_Baseline b;
    if ((st = ents[i].baseline(b)) != 0) return failed(t, __LINE__, st);
    if (table.lookup(b)) table.enter(b, static_cast<int>(i));
  }
  return 0;
}

int SUM_Timeline::create_duplicate_entry(unsigned hyperlink) {
  SUM_Trace t("SUM_Timeline::create_duplicate_entry");
  if (is_null() || !hyperlink) return SUM_LOG_INT_ERROR();
  int st = sum_timeline__check_rootless(*this);
  if (st) return failed(t, __LINE__, st);
  SUM_EventInfo ev("Created duplicate timeline entry", vob(), OP_DUPLICATE_ENTRY);
  if (vob().supports_fc_objs())
    st = vob_wkf_timeline_add_obj_dup(vob().handle(), dbid(), VOB_TL_FOUNDATION_ARC, hyperlink, -1,
                                      ev);
  else
    st = vob_act_timeline_add_obj(vob().handle(), dbid(), VOB_TL_FOUNDATION_ARC, hyperlink, -1,
                                  static_cast<int64_t>(ev.info().time), 0, 0);
  return st ? failed(t, __LINE__, st) : 0;
}

// ---- SUM_TimelineEntry ----

SUM_TimelineEntry::SUM_TimelineEntry() = default;

SUM_TimelineEntry::SUM_TimelineEntry(const SUM_Timeline& timeline, const vob_timeline_t& record)
    : m_etime(record.etime), m_kind(record.kind), m_dbid(record.dbid), m_timeline(timeline) {}

SUM_TimelineEntry::~SUM_TimelineEntry() = default;

SUM_TimelineEntry::Kind SUM_TimelineEntry::kind() const {
  switch (m_kind) {
    case VOB_TL_BASELINE:
      return BASELINE;
    case VOB_TL_FOUNDATION_ARC:
      return FOUNDATION_ARC;
    case VOB_TL_INTEGRATION_ARC:
      return INTEGRATION_ARC;
    default:
      return OTHER;
  }
}

int SUM_TimelineEntry::operator==(const SUM_TimelineEntry& o) const {
  return (m_dbid == o.m_dbid && m_etime == o.m_etime && m_kind == o.m_kind &&
          m_timeline == o.m_timeline)
             ? 1
             : 0;
}

int SUM_TimelineEntry::timeline(SUM_Timeline& out) const {
  out = m_timeline;
  return 0;
}

int SUM_TimelineEntry::baseline(SUM_Baseline& out) const {
  SUM_Trace t("SUM_TimelineEntry::baseline");
  if (m_timeline.is_null()) return SUM_LOG_INT_ERROR();
  // A baseline entry names its baseline itself: nothing to read or keep.
  if (kind() == BASELINE) {
    out = m_dbid ? SUM_Baseline(m_timeline.vob(), m_dbid) : SUM_Baseline();
    return m_dbid ? 0 : SUM_NOT_FOUND;
  }
  if (entry_cache().lookup(*this, out)) {
    return 0;
  }
  SUM_Baseline result;
  switch (kind()) {
    case FOUNDATION_ARC:
    case INTEGRATION_ARC: {
      vob_vob_h_t_struct* other = nullptr;
      uint32_t id = 0;
      int unavailable = 0;
      int st = vob_hlink_hlinkh_get_one_obj(m_timeline.vob().handle(), m_dbid, 0, 1, &other, &id,
                                            &unavailable);
      if (st) return failed(t, __LINE__, st);
      if (!unavailable && other && id) result = SUM_Baseline(SUM_Vob(other), id);
      break;
    }
    case BASELINE:
    case OTHER:
      break;
  }
  if (result.is_null()) {
    out = result;
    return SUM_NOT_FOUND;
  }
  entry_cache().enter(*this, result);
  out = result;
  return 0;
}

// ---- TimelinesInVobIter ----

TimelinesInVobIter::TimelinesInVobIter(const SUM_Vob& vob) : m_vob(vob), m_cursor(vob) {
  if (!vob.supports_fc_objs() && vob.wk_obj(WK_TIMELINE_ACTIVITY_TYPE, m_activity_type))
    m_activity_type = 0;
}

TimelinesInVobIter::~TimelinesInVobIter() = default;

void TimelinesInVobIter::read_chunk() {
  do {
    m_count = 0;
    if (m_vob.supports_fc_objs())
      m_status = vob_ob_next_objs(m_vob.handle(), SUM_MT_TIMELINE, &m_cursor.handle(), 32, m_ids,
                                  &m_count);
    else
      read_activity_timelines();
  } while (!is_done() && m_count == 0);
  m_pos = 0;
}

// Older repositories: the activity objects whose type is the timeline
// activity type.
void TimelinesInVobIter::read_activity_timelines() {
  uint32_t ids[32];
  int n = 0;
  m_status = vob_ob_next_objs(m_vob.handle(), SUM_MT_ACTIVITY_OBJ, &m_cursor.handle(), 32, ids, &n);
  for (int i = 0; i < n && m_status == 0; i++) {
    uint32_t type = 0;
    if (vob_obj_get_type(m_vob.handle(), ids[i], &type) == 0 && type == m_activity_type)
      m_ids[m_count++] = ids[i];
  }
}

void TimelinesInVobIter::first() {
  if (!m_vob.supports_fc_objs() && !m_activity_type) {
    m_status = SUM_FAILED;
    return;
  }
  m_cursor.reset();
  m_status = 0;
  read_chunk();
}

void TimelinesInVobIter::next() {
  if (++m_pos >= m_count) read_chunk();
}

int TimelinesInVobIter::is_done() const {
  return (m_status != 0 || (m_cursor.is_null() && m_pos >= m_count)) ? 1 : 0;
}

SUM_Timeline& TimelinesInVobIter::current_item() {
  m_current = SUM_Timeline(m_vob, m_pos < m_count ? m_ids[m_pos] : 0);
  return m_current;
}
