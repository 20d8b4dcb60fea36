// sum_repair_project.cpp - the checks of project repositories, folders,
// projects and streams, and of the selectors kept in the two pvars
// "SUM_PROJ_MOD_COMPS" and "WKF_STREAM_RECBLS", which are repaired by a
// compare-and-set that drops the selectors that no longer resolve
// (sum/sum_repair.h).
#include <memory>
#include <string>
#include <vector>

#include "nimbocore/nimbo_ca.h"
#include "sum/sum_event_info.h"
#include "sum/sum_timeline.h"
#include "sum/xml_element.h"
#include "sum_repair_int.h"

namespace {

// Replaces the pvar only while it still holds old_text.
int test_and_set(const SUM_ActivityBase& owner, const char* name, const SUM_String& old_text,
                 const SUM_String& new_text) {
  SUM_EventInfo ev("", owner.vob(), VOB_OP_NONE);
  return vob_obj_test_and_set_process_var(owner.vob().handle(), owner.dbid(), name, old_text,
                                          new_text, ev);
}

}  // namespace

// ---- selectors in pvars ----

int SUM_RepairPvar::check_one_uni_sel(const SUM_String& selector, int& bad) {
  vob_vob_h_t_struct* v = nullptr;
  uint32_t d = 0;
  int st = vob_resolve_general(selector, 0, m_owner.vob().handle(), 0, &v, &d, 0, 0);
  if (st == 0) {
    bad = 0;
    return 0;
  }
  bad = 1;
  if (st != SUM_NOT_FOUND && st != SUM_FAILED) return st;
  // Whether the repository part names a repository that is there.
  vob_objsel_kind_t kind = 0;
  char name[1024], vob_part[1024];
  int vob_found = 0;
  if (vob_utl_parse_objsel(selector, 0, &kind, name, sizeof name, vob_part, sizeof vob_part) == 0) {
    SUM_Vob found;
    vob_found = !*vob_part || SUM_Vob::construct_from_pname_or_tag(vob_part, 0, found) == 0;
  }
  SUM_RepairControl::say(IMSG_WARNING, vob_found ? 55 : 54, "    ",
                         static_cast<const char*>(selector), m_owner.any_name());
  return 0;
}

int SUM_RepairPvar::check_proj_modcomp(int& bad_count, SUM_String& fixed_text) {
  std::string text = static_cast<const char*>(m_text);
  size_t b = 0;
  while (b <= text.size()) {
    size_t e = text.find(',', b);
    if (e == std::string::npos) e = text.size();
    if (e > b) {
      SUM_String piece(text.substr(b, e - b).c_str());
      int bad = 0;
      int st = check_one_uni_sel(piece, bad);
      if (st) return st;
      if (bad) {
        bad_count++;
      } else {
        fixed_text += ",";
        fixed_text += piece;
      }
    }
    b = e + 1;
  }
  return 0;
}

int SUM_RepairPvar::check_stream_recbls(int& bad_count, SUM_String& fixed_text) {
  XML_Element doc;
  int st = XML_Element::parse(m_text, doc);
  if (st) return st;
  if (!(doc.name == "recbls")) return 0;
  XML_Element fixed("recbls");
  for (unsigned i = 0; i < doc.sub_elements().length(); i++) {
    const SUM_String& sel = doc.sub_elements()[i].text;
    int bad = 0;
    if ((st = check_one_uni_sel(sel, bad)) != 0) return st;
    if (bad)
      bad_count++;
    else
      fixed.sub_elements().append(XML_Element("bl", sel));
  }
  return fixed.string(fixed_text, 0);
}

int SUM_RepairPvar::scan(int& bad_count, SUM_String& fixed_text) {
  bad_count = 0;
  fixed_text = "";
  if (m_format == PVAR_MOD_COMPS) return check_proj_modcomp(bad_count, fixed_text);
  if (m_format == PVAR_RECBLS) return check_stream_recbls(bad_count, fixed_text);
  return SUM_FAILED;
}

// ---- streams ----

int SUM_RepairStream::check_iguard_hlink() {
  SUM_Trace t("SUM_RepairStream::check_iguard_hlink");
  int ro = 0;
  if (m_stream.is_read_only(ro) == 0 && ro) return 0;
  SUM_HyperlinkList links;
  int st = sum_repair_hlinks(m_stream, REPAIR_HLT_GUARD, 1, links);
  if (st) return sum_repair_failed(t, __LINE__, st);
  const char* name = m_stream.any_name();
  if (links.length() == 0) {
    SUM_RepairControl::say(IMSG_WARNING, 28, "   ", name);
    return 0;
  }
  if (links.length() > 1) {
    SUM_RepairControl::say(IMSG_WARNING, 29, "   ", name);
    return 0;
  }
  SUM_RepairHyperlink h(m_control, links[0]);
  int broken = 0;
  if ((st = h.scan(broken, 1)) != 0) return st;
  if (broken) SUM_RepairControl::say(IMSG_WARNING, 30, "   ", name);
  return 0;
}

int SUM_RepairStream::check_usebaseline_hlink() {
  SUM_HyperlinkList links;
  int st = sum_repair_hlinks(m_stream, REPAIR_HLT_USE_BASELINE, 1, links);
  if (st) return st;
  int broken = 0;
  for (unsigned i = 0; i < links.length(); i++) {
    SUM_RepairHyperlink h(m_control, links[i]);
    int b = 0;
    if ((st = h.scan(b, 1)) != 0) return st;
    broken += b;
  }
  if (broken) SUM_RepairControl::say(IMSG_WARNING, 32, "   ", broken, m_stream.any_name());
  return 0;
}

int SUM_RepairStream::check_baseline() {
  SUM_Trace t("SUM_RepairStream::check_baseline");
  SUM_TimelineList timelines;
  SUM_Component comp;
  int st = 0;
  if (m_control->component(m_stream.vob(), comp)) {
    SUM_Timeline tl;
    st = m_stream.component_timeline(comp, tl);
    if (st && st != SUM_NOT_FOUND) return sum_repair_failed(t, __LINE__, st);
    if (st == 0 && !tl.is_null()) timelines.append(tl);
  } else if ((st = m_stream.component_timelines(timelines)) != 0) {
    return sum_repair_failed(t, __LINE__, st);
  }
  for (unsigned i = 0; i < timelines.length(); i++) {
    SUM_Component c;
    if (timelines[i].component(c) != 0) {
      SUM_RepairControl::say(IMSG_WARNING, 35, "   ", timelines[i].any_name());
      continue;
    }
    SUM_BaselineList bls;
    timelines[i].baselines(bls);
    for (unsigned j = 0; j < bls.length(); j++) {
      SUM_RepairBaseline scanner(m_control, bls[j]);
      if ((st = scanner.scan()) != 0) return st;
    }
  }
  return 0;
}

int SUM_RepairStream::repair_recbls_pvar(const SUM_String& old_text, const SUM_String& new_text) {
  if (!m_control->confirm(34)) return 0;
  int st = test_and_set(m_stream, "WKF_STREAM_RECBLS", old_text, new_text);
  if (st) SUM_RepairControl::say(IMSG_ERROR, 33, m_stream.any_name());
  return st;
}

int SUM_RepairStream::check_recbls_pvar() {
  SUM_String text;
  int st = m_stream.pvar("WKF_STREAM_RECBLS", text);
  if (st) return st;
  if (text.IsEmpty()) return 0;
  SUM_RepairPvar pv(m_control, m_stream, PVAR_RECBLS, text);
  int bad = 0;
  SUM_String fixed;
  if ((st = pv.scan(bad, fixed)) != 0) return st;
  if (bad > 0) {
    SUM_RepairControl::say(IMSG_WARNING, 31, "   ", bad, m_stream.any_name());
    if (m_control->is_fix()) repair_recbls_pvar(text, fixed);
  }
  return 0;
}

int SUM_RepairStream::scan() {
  SUM_Trace t("SUM_RepairStream::scan");
  if (m_control->verbose())
    SUM_RepairControl::say(IMSG_OUTPUT, 0, "   ", "stream", m_stream.any_name());
  int st = 0;
  if ((st = check_iguard_hlink()) != 0 || (st = check_usebaseline_hlink()) != 0 ||
      (st = check_baseline()) != 0 || (st = check_recbls_pvar()) != 0)
    return st;
  SUM_ActivityList acts;
  m_stream.activities(acts);
  for (unsigned i = 0; i < acts.length(); i++) {
    SUM_RepairActivity scanner(m_control, acts[i]);
    scanner.scan();
  }
  SUM_StreamList children;
  if ((st = m_stream.streams(children, 0)) != 0) return sum_repair_failed(t, __LINE__, st);
  for (unsigned i = 0; i < children.length(); i++) {
    SUM_RepairStream scanner(m_control, children[i]);
    scanner.scan();
  }
  return 0;
}

// ---- projects ----

int SUM_RepairProject::repair_modcomp_pvar(const SUM_String& old_text, const SUM_String& new_text) {
  if (!m_control->confirm("Do you want to fix broken mod comp list?")) return 0;
  int st = test_and_set(m_project, "SUM_PROJ_MOD_COMPS", old_text, new_text);
  if (st)
    imsg_print(IMSG_ERROR, nullptr, -1, "Failed to update mod comp list in project: %s\n",
               m_project.any_name());
  return st;
}

int SUM_RepairProject::check_mod_comps() {
  SUM_String text;
  int st = m_project.pvar("SUM_PROJ_MOD_COMPS", text);
  if (st) return st;
  if (text.IsEmpty()) return 0;
  SUM_RepairPvar pv(m_control, m_project, PVAR_MOD_COMPS, text);
  int bad = 0;
  SUM_String fixed;
  if ((st = pv.scan(bad, fixed)) != 0) return st;
  if (bad > 0) {
    SUM_RepairControl::say(IMSG_WARNING, 59, "  ", bad, m_project.any_name());
    if (m_control->is_fix()) repair_modcomp_pvar(text, fixed);
  }
  return 0;
}

int SUM_RepairProject::scan() {
  SUM_Trace t("SUM_RepairProject::scan");
  if (m_control->verbose())
    SUM_RepairControl::say(IMSG_OUTPUT, 0, "  ", "project", m_project.any_name());
  int st = 0;
  if (m_control->repo_checks()) {
    if ((st = check_mod_comps()) != 0) return st;
    SUM_Stream integration;
    st = m_project.default_integration_stream(integration);
    if (st && st != SUM_NOT_FOUND) return sum_repair_failed(t, __LINE__, st);
    if (st == 0 && !integration.is_null()) {
      SUM_RepairStream scanner(m_control, integration);
      if ((st = scanner.scan()) != 0) return st;
    }
  }
  if (m_control->tracker_checks()) {
    int enabled = 0;
    if ((st = m_project.is_ov_enabled(enabled, 1)) != 0) return st;
    if (enabled) {
      CNimbo_TVScan scan(m_control->is_fix(), m_control->is_force(), 1);
      SUM_String sel;
      m_project.selector(sel);
      if ((st = scan.TVScan_Project(static_cast<const char*>(sel), 0, "", 1)) != 0) return st;
    }
  }
  return 0;
}

// ---- folders and project repositories ----

int SUM_RepairFolder::scan() {
  if (m_control->verbose())
    SUM_RepairControl::say(IMSG_OUTPUT, 0, " ", "folder", m_folder.any_name());
  int st = 0;
  {
    std::unique_ptr<SUM_ProjectIter> it(m_folder.projects());
    for (it->first(); !it->is_done() && st == 0; it->next()) {
      SUM_RepairProject scanner(m_control, it->current_item());
      st = scanner.scan();
    }
    if (st == 0) st = it->status();
  }
  if (st) return st;
  std::unique_ptr<SUM_FolderIter> it(m_folder.subfolders());
  for (it->first(); !it->is_done() && st == 0; it->next()) {
    SUM_RepairFolder scanner(m_control, it->current_item());
    st = scanner.scan();
  }
  return st ? st : it->status();
}

int SUM_RepairProjectVob::scan() {
  if (m_control->verbose()) SUM_RepairControl::say(IMSG_OUTPUT, 0, "", "PVOB", m_vob.any_name());
  if (m_control->pvob_scan_type() == REPAIR_SCAN_TRACKER) {
    // The repository is bound once any of its projects is.
    int enabled = 0;
    std::unique_ptr<SUM_ProjectIter> it(SUM_Project::list_projects(m_vob));
    for (it->first(); !it->is_done() && !enabled; it->next())
      it->current_item().is_ov_enabled(enabled, 0);
    if (enabled) {
      CNimbo_TVScan scan(m_control->is_fix(), m_control->is_force(), 0);
      scan.TVScan_SumVob(m_vob.any_name());
    }
    return 0;
  }
  {
    std::unique_ptr<SUM_ComponentIter> it(SUM_Component::list_components(m_vob));
    for (it->first(); !it->is_done(); it->next()) {
      SUM_RepairComponent scanner(m_control, it->current_item());
      scanner.scan();
    }
  }
  unsigned root = 0;
  if (m_vob.wk_obj(VOB_WKOBJ_ROOT_FOLDER, root) == 0 && root) {
    SUM_RepairFolder scanner(m_control, SUM_Folder(m_vob, root));
    scanner.scan();
  }
  return 0;
}
