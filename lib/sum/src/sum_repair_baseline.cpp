// sum_repair_baseline.cpp - the checks of baselines, components, component
// repositories and label types; only a composite baseline's dependency
// list is repaired (sum/sum_repair.h).
#include <vector>

#include "sum/sum_baseline_dependency.h"
#include "sum/sum_event_info.h"
#include "sum/sum_timeline.h"
#include "vob/vob_ver.h"
#include "sum/xml_element.h"
#include "sum_repair_int.h"
#include "vob/vob_wkf_bl.h"

namespace {

// Metatypes of label and branch types.
constexpr vob_mtype_t kLbtypeMtype = 20;
constexpr vob_mtype_t kBrtypeMtype = 14;

// Counts the broken hyperlinks (direction 1) or arrows (0) of the type.
int count_broken(SUM_RepairControl* control, const SUM_VobObject& object, vob_wkobj_t type,
                 int direction, int& broken) {
  broken = 0;
  SUM_HyperlinkList links;
  int st = sum_repair_hlinks(object, type, direction, links);
  for (unsigned i = 0; st == 0 && i < links.length(); i++) {
    int b = 0;
    if (direction) {
      SUM_RepairHyperlink h(control, links[i]);
      st = h.scan(b, 1);
    } else {
      SUM_RepairObjectArrow a(control, links[i]);
      st = a.scan(b, 1);
    }
    broken += b;
  }
  return st;
}

// The single-hyperlink check shared by baselines, components and label
// types: messages none / several / broken, each with indent and name.
int check_single(SUM_RepairControl* control, const SUM_VobObject& object, vob_wkobj_t type,
                 int direction, int msg_none, int msg_many, int msg_broken, const char* indent,
                 const char* name) {
  SUM_HyperlinkList links;
  int st = sum_repair_hlinks(object, type, direction, links);
  if (st) return st;
  if (links.length() == 0) {
    if (msg_none >= 0) SUM_RepairControl::say(IMSG_WARNING, msg_none, indent, name);
    return 0;
  }
  if (links.length() > 1) {
    SUM_RepairControl::say(IMSG_WARNING, msg_many, indent, name);
    return 0;
  }
  int broken = 0;
  if (direction) {
    SUM_RepairHyperlink h(control, links[0]);
    st = h.scan(broken, 1);
  } else {
    SUM_RepairObjectArrow a(control, links[0]);
    st = a.scan(broken, 1);
  }
  if (st == 0 && broken) SUM_RepairControl::say(IMSG_WARNING, msg_broken, indent, name);
  return st;
}

}  // namespace

// ---- baselines ----

int SUM_RepairBaseline::is_composite_bl(const SUM_Baseline& baseline, int& composite) {
  composite = 0;
  SUM_Component c;
  int st = baseline.component(c);
  if (st) return st;
  int has = 0;
  if ((st = c.has_crde(has)) != 0) return st;
  composite = has ? 0 : 1;
  return 0;
}

int SUM_RepairBaseline::check_lbtype_hlink() {
  return check_single(m_control, m_baseline, REPAIR_HLT_BL_LBTYPE, 1, 45, 46, 47, "    ",
                      m_baseline.any_name());
}

int SUM_RepairBaseline::check_foundation_hlink() {
  int broken = 0;
  int st = count_broken(m_control, m_baseline, REPAIR_HLT_FOUNDATION, 1, broken);
  if (st == 0 && broken)
    SUM_RepairControl::say(IMSG_WARNING, 48, "    ", broken, m_baseline.any_name());
  return st;
}

int SUM_RepairBaseline::check_usebaseline_arrow() {
  int broken = 0;
  int st = count_broken(m_control, m_baseline, REPAIR_HLT_USE_BASELINE, 0, broken);
  if (st == 0 && broken)
    SUM_RepairControl::say(IMSG_WARNING, 49, "    ", broken, m_baseline.any_name());
  return st;
}

int SUM_RepairBaseline::check_dep_bls(const SUM_BaselineDependencyList& deps, int& bad_count,
                                      SUM_String& xml) {
  bad_count = 0;
  SUM_BaselineList sound;
  for (unsigned i = 0; i < deps.length(); i++) {
    SUM_Baseline member;
    if (deps[i].dependency(member, 1) != SUM_BaselineDependency::RESOLVED) {
      SUM_VobObject comp;
      SUM_String sel;
      const char* name = "";
      if (deps[i].component_object(comp, 1) == SUM_BaselineDependency::RESOLVED)
        name = comp.any_name();
      else if (deps[i].component_selector(sel) == 0)
        name = sel;
      SUM_RepairControl::say(IMSG_WARNING, 51, "    ", name);
      bad_count++;
      continue;
    }
    SUM_VobObject comp;
    if (deps[i].component_object(comp, 1) != SUM_BaselineDependency::RESOLVED)
      SUM_RepairControl::say(IMSG_WARNING, 53, "    ", member.any_name());
    sound.append(member);
  }
  if (bad_count == 0) return 0;
  XML_Element doc("bl_info");
  XML_Element list("deps_v1");
  int st = SUM_BaselineDependency::deps_to_xml(sound, list);
  if (st) return st;
  doc.sub_elements().append(list);
  return doc.string(xml, 1);
}

int SUM_RepairBaseline::repair_deps(const SUM_String& xml) {
  SUM_Trace t("SUM_RepairBaseline::repair_deps");
  if (!m_control->confirm(52)) return 0;
  SUM_EventInfo ev("updated by WKF repair tool", m_baseline.vob(), VOB_OP_NONE);
  vob_vob_h_t_struct* v = m_baseline.vob().handle();
  int st = m_baseline.vob().supports_fc_objs()
               ? vob_wkf_baseline_set_dep_list(v, m_baseline.dbid(), xml, ev)
               : vob_chkpnt_update(v, m_baseline.dbid(), 2, nullptr, 0, xml, 0, ev);
  return st ? sum_repair_failed(t, __LINE__, st) : 0;
}

int SUM_RepairBaseline::scan() {
  SUM_Trace t("SUM_RepairBaseline::scan");
  if (m_control->scan_type() == REPAIR_SCAN_TRACKER) return 0;
  int composite = 0;
  int st = is_composite_bl(m_baseline, composite);
  if (st == SUM_NOT_FOUND) {
    SUM_RepairControl::say(IMSG_WARNING, 53, "    ", m_baseline.any_name());
    return 0;
  }
  if (st) return sum_repair_failed(t, __LINE__, st);
  if (!composite) {
    if (m_control->verbose())
      SUM_RepairControl::say(IMSG_OUTPUT, 0, "    ", "baseline", m_baseline.any_name());
    SUM_HyperlinkList lb;
    if ((st = sum_repair_hlinks(m_baseline, REPAIR_HLT_BL_LBTYPE, 1, lb)) != 0) return st;
    if (lb.length() == 0) return 0;
    if ((st = check_lbtype_hlink()) != 0 || (st = check_foundation_hlink()) != 0 ||
        (st = check_usebaseline_arrow()) != 0)
      return st;
    return 0;
  }
  if (m_control->verbose())
    SUM_RepairControl::say(IMSG_OUTPUT, 0, "    ", "composite baseline", m_baseline.any_name());
  SUM_BaselineDependencyList deps;
  if ((st = m_baseline.dependencies(deps)) != 0) return sum_repair_failed(t, __LINE__, st);
  if (deps.length() == 0) return 0;
  int bad = 0;
  SUM_String xml;
  if ((st = check_dep_bls(deps, bad, xml)) != 0) return sum_repair_failed(t, __LINE__, st);
  if (bad) {
    SUM_RepairControl::say(IMSG_WARNING, 50, "    ", bad, m_baseline.any_name());
    if (m_control->is_fix() && (st = repair_deps(xml)) != 0) return st;
  }
  return 0;
}

// ---- components ----

int SUM_RepairComponent::check_root_hlink() {
  return check_single(m_control, m_component, REPAIR_HLT_ROOT_DIR, 1, 56, 57, 58, " ",
                      m_component.any_name());
}

int SUM_RepairComponent::check_baseline() {
  SUM_Trace t("SUM_RepairComponent::check_baseline");
  SUM_Timeline main;
  SUM_TimelineEntryList entries;
  int st = m_component.main_timeline(main);
  if (st == 0) st = main.entries(entries);
  if (st) return sum_repair_failed(t, __LINE__, st);
  for (unsigned i = 1; i < entries.length(); i++) {
    SUM_Baseline bl;
    entries[i].baseline(bl);
    if (bl.is_null()) continue;
    SUM_RepairBaseline scanner(m_control, bl);
    if ((st = scanner.scan()) != 0) return st;
  }
  return 0;
}

int SUM_RepairComponent::scan() {
  SUM_Trace t("SUM_RepairComponent::scan");
  int non_rooted = 0;
  int st = SUM_ActivityBase(m_component.vob(), m_component.dbid())
               .pvar_exists("COMP_ROOT_DIR", non_rooted);
  if (st) return sum_repair_failed(t, __LINE__, st);
  if (m_control->verbose())
    SUM_RepairControl::say(IMSG_OUTPUT, 0, " ",
                           non_rooted ? "non-rooted component" : "rooted component",
                           m_component.any_name());
  if (non_rooted) return 0;
  if ((st = check_root_hlink()) != 0 || (st = check_baseline()) != 0) return st;
  return 0;
}

// ---- component repositories ----

int SUM_RepairComponentVob::check_root_arrows(const SUM_VobObject& element, const char* name) {
  return check_single(m_control, element, REPAIR_HLT_ROOT_DIR, 0, -1, 25, 24, "  ", name);
}

int SUM_RepairComponentVob::check_comp_root() {
  SUM_Trace t("SUM_RepairComponentVob::check_comp_root");
  vob_vob_h_t_struct* v = m_vob.handle();
  uint32_t root = 0, main = 0, dirver = 0;
  int st = vob_ob_get_root_nsdir_elem(v, &root);
  if (st) return sum_repair_failed(t, __LINE__, st);
  SUM_VobObject elem(m_vob, root);
  if (m_control->verbose())
    SUM_RepairControl::say(IMSG_OUTPUT, 0, "  ", "RootDir", elem.any_name());
  if ((st = check_root_arrows(elem, elem.any_name())) != 0) return st;
  st = vob_elem_get_main_branch(v, root, &main);
  if (st == 0) st = vob_branch_get_ver(v, main, 0, &dirver);
  if (st) return sum_repair_failed(t, __LINE__, st);
  vob_cursor_h_t_struct* c = nullptr;
  for (;;) {
    char* names[100] = {};
    uint32_t ids[100];
    int n = 0;
    SUM_StgArea area;
    st = vob_nsdir_next_entries(v, dirver, &c, 100, area, names, ids, &n);
    if (st) break;
    for (int i = 0; i < n && st == 0; i++)
      st = check_root_arrows(SUM_VobObject(m_vob, ids[i]), names[i] ? names[i] : "");
    if (st || n == 0 || !c) break;
  }
  if (c) vob_ob_cursor_close(v, &c);
  return st;
}

int SUM_RepairComponentVob::scan() {
  SUM_Trace t("SUM_RepairComponentVob::scan");
  if (m_control->verbose()) SUM_RepairControl::say(IMSG_OUTPUT, 0, "", "CVOB", m_vob.any_name());
  // A repository holds components once it has their root-directory type.
  unsigned root_type = 0;
  if (m_vob.wk_obj(REPAIR_HLT_ROOT_DIR, root_type) != 0 || !root_type) return 0;
  int st = check_comp_root();
  if (st) return st;
  vob_vob_h_t_struct* v = m_vob.handle();
  for (vob_mtype_t mtype : {kLbtypeMtype, kBrtypeMtype}) {
    std::vector<uint32_t> types;
    vob_cursor_h_t_struct* c = nullptr;
    for (;;) {
      uint32_t batch[64];
      int n = 0;
      if ((st = vob_ob_next_objs(v, mtype, &c, 64, batch, &n)) != 0) break;
      types.insert(types.end(), batch, batch + n);
      if (n == 0 || !c) break;
    }
    if (c) vob_ob_cursor_close(v, &c);
    if (st) {
      SUM_RepairControl::say(IMSG_ERROR, mtype == kLbtypeMtype ? 26 : 27, "", m_vob.any_name());
      return st;
    }
    for (uint32_t id : types) {
      int has = 0;
      SUM_VobObject type(m_vob, id);
      // Label types that mark a baseline; branch types that a stream owns.
      vob_wkobj_t hlt = mtype == kLbtypeMtype ? REPAIR_HLT_BL_LBTYPE : REPAIR_HLT_GUARD;
      unsigned tdbid = 0;
      if (m_vob.wk_obj(hlt, tdbid) != 0 || !tdbid) break;
      if ((st = type.has_hyperlink(hlt, 0, has)) != 0) return st;
      if (!has) continue;
      if (mtype == kLbtypeMtype) {
        SUM_RepairLbtype scanner(m_control, SUM_NamedObject(m_vob, id));
        st = scanner.scan();
      } else {
        SUM_RepairBrtype scanner(m_control, SUM_BranchType(m_vob, id));
        st = scanner.scan();
      }
      if (st) return st;
    }
  }
  return 0;
}

// ---- label types ----

int SUM_RepairLbtype::scan() {
  if (m_control->verbose())
    SUM_RepairControl::say(IMSG_OUTPUT, 0, "  ", "label type", m_lbtype.any_name());
  return check_single(m_control, m_lbtype, REPAIR_HLT_BL_LBTYPE, 0, 2, 3, 4, "  ",
                      m_lbtype.any_name());
}
