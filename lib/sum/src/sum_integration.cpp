// sum_integration.cpp - what an activity knows of its role in a deliver or
// rebase: the integration record ("WKF_INTEGRATION_ACTIVITY": its format
// version and state), the operation's record ("WKF_DELIVER" or
// "WKF_REBASE": contributing and earlier foundation baselines), and the
// activities that contributed.
//
// Both records come from other programs: every read is bounded, and a
// record this library cannot read is refused with its message.
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ks/imsg.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline_diff.h"
#include "sum/sum_baseline_vr.h"
#include "sum/sum_component.h"
#include "sum/sum_msg.h"
#include "sum/sum_stg_area.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_utl_bllist.h"
#include "sum/xml_element.h"
#include "sum_int_error.h"
#include "sum_virtual_rep.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_bl.h"

namespace {

enum {
  MSG_LATER_VERSION = 35,
  MSG_MISSING_DATA = 36,
  MSG_NOT_INTEGRATION = 47,
  MSG_PVAR_UNREADABLE = 48,
  MSG_BAD_BASELINE_LIST = 49,
  MSG_CONTRIBUTOR_LINE = 50,
  MSG_STILL_IN_PROGRESS = 53,
  MSG_INCOMPLETE_INTEGRATIONS = 72
};
enum { WK_DELIVER_ARC = 23 };

const char kRecordVar[] = "WKF_INTEGRATION_ACTIVITY";
const char kDeliverVar[] = "WKF_DELIVER";
const char kRebaseVar[] = "WKF_REBASE";

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

void msg(int index, const char* a = nullptr, const char* b = nullptr) {
  imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), index, a, b);
}

// A whole decimal number that fits in 32 bits, or false.
bool read_unsigned(const char* s, unsigned long& out) {
  if (!s || *s < '0' || *s > '9') return false;
  char* end = nullptr;
  out = strtoul(s, &end, 10);
  return *end == '\0' && out <= 0xFFFFFFFFul;
}

// The text of the last sub-element of the root with the name, or empty.
SUM_String sub_text(const XML_Element& root, const char* name, bool last) {
  SUM_String found;
  for (unsigned i = 0; i < root.sub_elements().length(); i++) {
    if (!(root.sub_elements()[i].name == SUM_String(name))) continue;
    found = root.sub_elements()[i].text;
    if (!last) break;
  }
  return found;
}

}  // namespace

const SUM_AVMapList& SUM_Activity::IntegrationAttrMap() {
  static const SUM_AVMapList* maps = [] {
    auto* m = new SUM_AVMapList;
    m->append(SUM_AVMap(0, "ver", 1));
    m->append(SUM_AVMap(1, "state", 1));
    return m;
  }();
  return *maps;
}

int SUM_Activity::integration_info(SUM_String& text) const {
  return pvar(kRecordVar, text);
}

int SUM_Activity::set_integration_info(const SUM_String& text) const {
  return set_pvar(kRecordVar, text, 0, nullptr);
}

int SUM_Activity::save_integration_info(const IntegrationState& state) const {
  SUM_Trace t("SUM_Activity::save_integration_info");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_AVList av(IntegrationAttrMap());
  SUM_String st_text;
  st_text.Format("%d", static_cast<int>(state));
  av.values[0] = "1";
  av.values[1] = st_text;
  SUM_String text;
  int st = av.pack(text);
  if (st == 0) st = set_integration_info(text);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Activity::restore_integration_info(IntegrationState& state) const {
  SUM_Trace t("SUM_Activity::restore_integration_info");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_String text;
  int st = integration_info(text);
  if (st) return failed(t, __LINE__, st);
  st = parse_integration_record(text, state);
  return st && st != SUM_NOT_FOUND ? failed(t, __LINE__, st) : st;
}

int SUM_Activity::parse_integration_record(const SUM_String& text, IntegrationState& state) {
  SUM_Trace t("SUM_Activity::parse_integration_record");
  if (text.IsEmpty()) return SUM_NOT_FOUND;
  SUM_AVList av(IntegrationAttrMap());
  if (av.unpack(text)) {
    msg(MSG_MISSING_DATA);
    return failed(t, __LINE__, SUM_FAILED);
  }
  unsigned long n = 0;
  const SUM_String& ver = av.values[0];
  if (!ver.IsEmpty() && (!read_unsigned(ver, n) || n >= 2)) {
    msg(MSG_LATER_VERSION);
    return failed(t, __LINE__, SUM_FAILED);
  }
  const SUM_String& s = av.values[1];
  if (s.IsEmpty() || !read_unsigned(s, n)) {
    msg(MSG_MISSING_DATA);
    return failed(t, __LINE__, SUM_FAILED);
  }
  state = n == 1 ? INTEGRATION_IN_PROGRESS : INTEGRATION_COMPLETE;
  return 0;
}

int SUM_Activity::init_integration_act() {
  if (is_null()) return SUM_LOG_INT_ERROR();
  return save_integration_info(INTEGRATION_IN_PROGRESS);
}

int SUM_Activity::complete_integration_act() {
  if (is_null()) return SUM_LOG_INT_ERROR();
  return save_integration_info(INTEGRATION_COMPLETE);
}

void sum_acts_without_integration_record(const std::vector<SUM_Activity>& acts,
                                         std::vector<char>& none) {
  none.assign(acts.size(), 0);
  constexpr size_t kBatch = 256;
  std::vector<char> done(acts.size(), 0);
  std::vector<size_t> at;
  std::vector<uint32_t> ids;
  std::vector<char*> values;
  for (size_t i = 0; i < acts.size(); i++) {
    if (done[i] || acts[i].is_null()) continue;
    const SUM_Vob vob = acts[i].vob();
    at.clear();
    for (size_t k = i; k < acts.size(); k++)
      if (!done[k] && !acts[k].is_null() && acts[k].vob() == vob) {
        done[k] = 1;
        at.push_back(k);
      }
    // The record is read as pvar reads it; a repository whose level cannot
    // be read leaves its activities to be asked one by one.
    int level = 0;
    if (vob.feature_level(level) != 0) continue;
    for (size_t from = 0; from < at.size(); from += kBatch) {
      const size_t n = std::min(kBatch, at.size() - from);
      ids.resize(n);
      values.assign(n, nullptr);
      for (size_t k = 0; k < n; k++) ids[k] = acts[at[from + k]].dbid();
      SUM_StgArea area;
      if (vob_wkf_objs_get_process_var(vob.handle(), static_cast<int>(n), ids.data(), kRecordVar,
                                       area, values.data()) != 0)
        continue;
      for (size_t k = 0; k < n; k++)
        if (!values[k] || !*values[k]) none[at[from + k]] = 1;
    }
  }
}

int SUM_Activity::is_integration_activity(int& is_integration, int& in_progress) const {
  IntegrationState state = INTEGRATION_COMPLETE;
  int st = restore_integration_info(state);
  if (st) {
    is_integration = in_progress = 0;
    return st == SUM_NOT_FOUND ? 0 : st;
  }
  is_integration = 1;
  in_progress = state == INTEGRATION_IN_PROGRESS ? 1 : 0;
  return 0;
}

int SUM_Activity::integration_state(IntegrationState& out) const {
  return restore_integration_info(out);
}

namespace {

// Reads and parses the operation record in var; the variable's failure
// carries the message that names it.
int read_record(const SUM_Activity& a, const char* var, SUM_String& text) {
  int st = a.pvar(var, text);
  if (st) msg(MSG_PVAR_UNREADABLE, var, a.any_name());
  return st;
}

int baselines_of(const SUM_Activity& a, const SUM_String& record, const char* element,
                 SUM_BaselineVRList& out) {
  SUM_String list;
  int by = 0;
  int st = SUM_Activity::parse_operation_record(record, element, list, by);
  if (st) return st;
  SUM_BaselineList bls;
  st = sum_utl_str2bllist(list, bls);
  if (st) {
    msg(MSG_BAD_BASELINE_LIST, a.any_name());
    return st;
  }
  for (unsigned i = 0; i < bls.length(); i++) out.append(SUM_BaselineVR(bls[i]));
  return 0;
}

}  // namespace

int SUM_Activity::parse_operation_record(const SUM_String& text, const char* element,
                                         SUM_String& list, int& by_baseline) {
  XML_Element root;
  int st = XML_Element::parse(text, root);
  if (st) return st;
  list = element ? sub_text(root, element, true) : SUM_String();
  by_baseline = sub_text(root, "DELBYBL", false).IsEmpty() ? 0 : 1;
  return 0;
}

int SUM_Activity::contrib_baselines(SUM_BaselineVRList& out) const {
  SUM_Trace t("SUM_Activity::contrib_baselines");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int is = 0, running = 0;
  int st = is_integration_activity(is, running);
  if (st) return failed(t, __LINE__, st);
  if (!is) {
    msg(MSG_NOT_INTEGRATION, any_name());
    return failed(t, __LINE__, SUM_INT_ERROR);
  }
  int deliver = 0, rebase = 0;
  if ((st = pvar_exists(kDeliverVar, deliver)) != 0) {
    msg(MSG_PVAR_UNREADABLE, kDeliverVar, any_name());
    return failed(t, __LINE__, st);
  }
  if ((st = pvar_exists(kRebaseVar, rebase)) != 0) {
    msg(MSG_PVAR_UNREADABLE, kRebaseVar, any_name());
    return failed(t, __LINE__, st);
  }
  if (!deliver && !rebase) {
    SUM_Stream s;
    if ((st = stream(s)) != 0) return failed(t, __LINE__, st);
    msg(MSG_INCOMPLETE_INTEGRATIONS, s.any_name());
    return failed(t, __LINE__, SUM_INT_ERROR);
  }
  SUM_String record;
  st = read_record(*this, deliver ? kDeliverVar : kRebaseVar, record);
  if (st == 0) st = baselines_of(*this, record, "CONTRIB_BLS", out);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Activity::old_found_baselines(SUM_BaselineVRList& out) const {
  SUM_Trace t("SUM_Activity::old_found_baselines");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int is = 0, running = 0;
  int st = is_integration_activity(is, running);
  if (st) return failed(t, __LINE__, st);
  if (!is) {
    msg(MSG_NOT_INTEGRATION, any_name());
    return failed(t, __LINE__, SUM_INT_ERROR);
  }
  int rebase = 0;
  if ((st = pvar_exists(kRebaseVar, rebase)) != 0) {
    msg(MSG_PVAR_UNREADABLE, kRebaseVar, any_name());
    return failed(t, __LINE__, st);
  }
  if (!rebase) return failed(t, __LINE__, SUM_INT_ERROR);
  SUM_String record;
  st = read_record(*this, kRebaseVar, record);
  if (st == 0) st = baselines_of(*this, record, "OLD_FOUND", out);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Activity::contrib_delbybl(int& by_baseline) const {
  SUM_Trace t("SUM_Activity::contrib_delbybl");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int is = 0, running = 0;
  int st = is_integration_activity(is, running);
  if (st) return failed(t, __LINE__, st);
  if (!is) {
    msg(MSG_NOT_INTEGRATION, any_name());
    return failed(t, __LINE__, SUM_FAILED);
  }
  int deliver = 0;
  if ((st = pvar_exists(kDeliverVar, deliver)) != 0) {
    msg(MSG_PVAR_UNREADABLE, kDeliverVar, any_name());
    return failed(t, __LINE__, st);
  }
  by_baseline = 0;
  if (!deliver) return 0;
  SUM_String record, list;
  st = read_record(*this, kDeliverVar, record);
  if (st == 0) st = parse_operation_record(record, nullptr, list, by_baseline);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Activity::find_tl_index(const SUM_Timeline& timeline, const unsigned& key,
                                int& index) const {
  SUM_Trace t("SUM_Activity::find_tl_index");
  SUM_Stream s;
  int st = stream(s);
  if (st) return failed(t, __LINE__, st);
  SUM_StgArea area;
  int n = 0;
  if (timeline.vob().supports_fc_objs()) {
    vob_timeline_t* e = nullptr;
    st = vob_wkf_timeline_get_timelines(timeline.vob().handle(), timeline.dbid(), area, &e, &n);
    for (int i = n - 1; st == 0 && i >= 0; i--)
      if (e[i].dbid == key) {
        index = i;
        return 0;
      }
  } else {
    vob_timeline_t* e = nullptr;
    st = vob_act_get_timeline(timeline.vob().handle(), timeline.dbid(), area, &e, &n);
    for (int i = n - 1; st == 0 && i >= 0; i--)
      if (e[i].dbid == key) {
        index = i;
        return 0;
      }
  }
  if (st) return failed(t, __LINE__, st);
  return SUM_NOT_FOUND;
}

int SUM_Activity::integration_config(SUM_BaselineVRList& contributing,
                                     SUM_BaselineVRList& found) const {
  SUM_Trace t("SUM_Activity::integration_config");
  if (is_null()) return SUM_LOG_INT_ERROR();
  contributing.clear();
  found.clear();
  int st = contrib_baselines(contributing);
  int rebase = 0;
  if (st == 0) st = pvar_exists(kRebaseVar, rebase);
  if (st) return failed(t, __LINE__, st);
  SUM_Stream s;
  if ((st = stream(s)) != 0) return failed(t, __LINE__, st);
  if (rebase) {
    if ((st = old_found_baselines(found)) != 0) return failed(t, __LINE__, st);
  } else {
    for (unsigned i = 0; i < contributing.length(); i++) {
      SUM_Component comp;
      SUM_Timeline tl;
      st = contributing[i].component(comp);
      if (st == 0) st = s.component_timeline(comp, tl);
      if (st) return failed(t, __LINE__, st);
      const SUM_Baseline& b = contributing[i].real_bl();
      vob_hlink_ref_t h1{}, h2{};
      st = vob_obj_find_wk_hlink(b.vob().handle(), b.dbid(), tl.vob().handle(), tl.dbid(),
                                 WK_DELIVER_ARC, &h1, &h2);
      if (st) return failed(t, __LINE__, st);
      unsigned key = h1.hlink;
      if (h1.vob != tl.vob().handle()) {
        SUM_StgArea area;
        vob_hlink_info_t info{};
        if ((st = vob_hlink_hlinkh_get_info(h1.vob, h1.hlink, area, &info)) != 0)
          return failed(t, __LINE__, st);
        key = info.hlink;
      }
      int index = -1;
      if ((st = find_tl_index(tl, key, index)) != 0) return failed(t, __LINE__, st);
      found.append(SUM_BaselineVR(SUM_HistoricalVirtualBaseline(tl, index)));
    }
  }
  SUM_Project project;
  SUM_ComponentList mods;
  st = s.project(project);
  if (st == 0) st = project.mod_comps(mods);
  if (st) return failed(t, __LINE__, st);
  SUM_HashTab<SUM_Component, int> modifiable(32);
  for (unsigned i = 0; i < mods.length(); i++) modifiable.enter(mods[i], 1);
  for (SUM_BaselineVRList* l : {&contributing, &found}) {
    for (unsigned i = 0; i < l->length();) {
      SUM_Component c;
      if ((st = (*l)[i].component(c)) != 0) return failed(t, __LINE__, st);
      if (modifiable.lookup(c))
        i++;
      else
        l->remove(i);
    }
  }
  return 0;
}

int SUM_Activity::contrib_activities(SUM_ActivityList& out) const {
  SUM_Trace t("SUM_Activity::contrib_activities");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int is = 0, running = 0;
  int st = is_integration_activity(is, running);
  if (st) return failed(t, __LINE__, st);
  if (!is) {
    msg(MSG_NOT_INTEGRATION, any_name());
    return failed(t, __LINE__, SUM_FAILED);
  }
  if (running) {
    msg(MSG_STILL_IN_PROGRESS);
    return failed(t, __LINE__, SUM_FAILED);
  }
  SUM_BaselineVRList contributing, found;
  if ((st = integration_config(contributing, found)) != 0) return failed(t, __LINE__, st);
  BaselineDiff2 comparison;
  BaselineDiffList diffs;
  st = BaselineDiff2::construct(contributing, found, 0, 1, comparison);
  if (st == 0) st = comparison.activity_diffs(1, diffs);
  if (st) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < diffs.length(); i++) out.append(diffs[i].change_set());
  return 0;
}

int SUM_Activity::print_contributing_activities() const {
  SUM_Trace t("SUM_Activity::print_contributing_activities");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_ActivityList acts;
  int st = contrib_activities(acts);
  if (st) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < acts.length(); i++) {
    SUM_String title;
    if (acts[i].name(title)) title = "";
    imsg_print(IMSG_OUTPUT, _sum_sum_msg_table_adr(), MSG_CONTRIBUTOR_LINE, acts[i].any_name(),
               static_cast<const char*>(title));
  }
  return 0;
}
