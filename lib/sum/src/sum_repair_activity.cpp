// sum_repair_activity.cpp - the activity check: its "ACT_VOB_MODCNT"
// entries and its change set (sum/sum_repair.h).
#include <cstdlib>

#include "sum/sum_event_info.h"
#include "nimbocore/nimbo_ca.h"
#include "vob/vob_ver.h"
#include "sum/sum_lists.h"
#include "sum_repair_int.h"

int sum_repair_failed(const SUM_Trace& trace, int line, int status) {
  sum_trace_failure(trace, line, status);
  return status;
}

int sum_repair_hlinks(const SUM_VobObject& object, vob_wkobj_t type, int direction,
                      SUM_HyperlinkList& out) {
  out.clear();
  unsigned tdbid = 0;
  if (object.vob().wk_obj(type, tdbid) != 0 || !tdbid) return 0;
  SUM_HyperlinkIter* it = object.hyperlinks(type, direction);
  for (it->first(); !it->is_done(); it->next()) out.append(it->current_item());
  int st = it->status();
  delete it;
  return st;
}

int SUM_RepairActivity::parse_vob_modcnt(const SUM_String& text, int& format,
                                         std::vector<vob_modcnt_entry_t>& entries) {
  entries.clear();
  format = 1;
  vob_modcnt_entry_t* es = nullptr;
  int n = 0;
  int st = vob_act_parse_vob_modcnt(text, static_cast<size_t>(text.GetLength()), &es, &n);
  if (st) return st;
  if (n > 0) format = es[0].format;
  entries.assign(es, es + n);
  std::free(es);
  return 0;
}

int SUM_RepairActivity::check_vob_modcnt(int& bad) {
  SUM_Trace t("SUM_RepairActivity::check_vob_modcnt");
  bad = 0;
  m_bad.clear();
  SUM_String text;
  int st = pvar("ACT_VOB_MODCNT", text);
  if (st) return sum_repair_failed(t, __LINE__, st);
  int format = 1;
  std::vector<vob_modcnt_entry_t> entries;
  if ((st = parse_vob_modcnt(text, format, entries)) != 0)
    return sum_repair_failed(t, __LINE__, st);
  const char* name = any_name();
  for (const auto& e : entries) {
    SUM_Vob v;
    if (e.bad || SUM_Vob::construct_from_oid(e.vob_oid, SUM_Vob::FAMILY, v) != 0 || v.is_null()) {
      bad = 1;
      m_bad.push_back(e);
      // A line whose root field is the broken one names that field.
      if (e.format == 2 && e.bad && e.vob_text[0] && !e.root_text[0])
        SUM_RepairControl::say(IMSG_WARNING, 43, "    ", e.root_text, name);
      else
        SUM_RepairControl::say(IMSG_WARNING, 42, "    ", e.vob_text, name);
      continue;
    }
    if (e.format == 2) {
      uint32_t d = 0;
      if (vob_obj_oid_to_dbid(v.handle(), &e.root_oid, &d) != 0) {
        bad = 1;
        m_bad.push_back(e);
        SUM_RepairControl::say(IMSG_WARNING, 43, "    ", e.root_text, name);
      }
    }
  }
  return 0;
}

int SUM_RepairActivity::repair_vob_modcnt() {
  SUM_Trace t("SUM_RepairActivity::repair_vob_modcnt");
  if (!m_control->confirm(44)) return 0;
  for (const auto& e : m_bad) {
    SUM_EventInfo ev("", vob(), VOB_OP_NONE);
    int st = vob_act_drop_vob_modcnt(vob().handle(), dbid(), &e.vob_oid, &e.root_oid, ev);
    // A line already dropped with an earlier one of the same identifiers.
    if (st == SUM_NOT_FOUND) continue;
    if (st) return sum_repair_failed(t, __LINE__, st);
  }
  m_bad.clear();
  return 0;
}

int SUM_RepairActivity::cset_hlinks(SUM_HyperlinkList& out) const {
  SUM_Trace t("SUM_RepairActivity::cset_hlinks");
  SUM_HyperlinkList all;
  int st = sum_repair_hlinks(*this, REPAIR_HLT_CHANGE, 1, all);
  if (st) return sum_repair_failed(t, __LINE__, st);
  SUM_Oid family;
  if (!m_control->comp_vob(vob(), family)) {
    out = all;
    return 0;
  }
  out.clear();
  for (unsigned i = 0; i < all.length(); i++) {
    vob_arrow_info_t a{};
    if ((st = all[i].arrow(a)) != 0) return sum_repair_failed(t, __LINE__, st);
    if (SUM_Oid(a.to_vob_oid) == family) out.append(all[i]);
  }
  return 0;
}

int SUM_RepairActivity::check_version(const SUM_VobObject& object, int& bad,
                                      TypeVerdicts* seen) const {
  SUM_Trace t("SUM_RepairActivity::check_version");
  bad = 0;
  uint32_t branch = 0, type = 0;
  int st = vob_ver_get_branch(object.vob().handle(), object.dbid(), &branch);
  if (st == 0) st = vob_obj_get_type(object.vob().handle(), branch, &type);
  if (st) return sum_repair_failed(t, __LINE__, st);
  const auto key = std::make_pair(object.vob().handle(), type);
  TypeVerdict verdict;
  auto kept = seen ? seen->types.find(key) : decltype(seen->types)::iterator();
  if (seen && kept != seen->types.end()) {
    verdict = kept->second;
  } else {
    SUM_RepairBrtype brtype(m_control, SUM_BranchType(object.vob(), type));
    HowStreamBroken how = STREAM_NONE;
    if ((st = brtype.stream(verdict.found, how)) != 0) return sum_repair_failed(t, __LINE__, st);
    verdict.how = how;
    if (verdict.found && (st = brtype.cur_stream(verdict.owner)) != 0)
      return sum_repair_failed(t, __LINE__, st);
    if (seen && (how == STREAM_FOUND || how == STREAM_NONE)) seen->types[key] = verdict;
  }
  if (!verdict.found) {
    if (verdict.how != STREAM_NONE) {
      bad = 1;
      SUM_RepairControl::say(IMSG_WARNING, 39, "    ", object.any_fullname(), any_name());
    }
    return 0;
  }
  const SUM_Stream& owner = verdict.owner;
  // The activity's own stream is read once for its whole change set.
  SUM_Stream read;
  const SUM_Stream* mine = seen ? &seen->mine : &read;
  if (!seen || !seen->mine_read) {
    if ((st = stream(read)) != 0) return sum_repair_failed(t, __LINE__, st);
    if (seen) {
      seen->mine = read;
      seen->mine_read = 1;
    }
  }
  if (owner != *mine) {
    bad = 1;
    SUM_RepairControl::say(IMSG_WARNING, 40, "    ", object.any_fullname(), any_name());
  }
  return 0;
}

int SUM_RepairActivity::delete_bad_vers(SUM_HyperlinkList broken) {
  SUM_Trace t("SUM_RepairActivity::delete_bad_vers");
  if (!m_control->confirm(41)) return 0;
  for (unsigned i = 0; i < broken.length(); i++) {
    SUM_RepairHyperlink h(m_control, broken[i]);
    int st = h.cleanup();
    if (st) return sum_repair_failed(t, __LINE__, st);
  }
  return 0;
}

int SUM_RepairActivity::check_changeset() {
  SUM_Trace t("SUM_RepairActivity::check_changeset");
  int has = 0;
  int st = has_change_set(has);
  if (st) return sum_repair_failed(t, __LINE__, st);
  if (!has) return 0;
  SUM_HyperlinkList links, broken;
  if ((st = cset_hlinks(links)) != 0) return st;
  int bad_versions = 0;
  TypeVerdicts seen;
  for (unsigned i = 0; i < links.length(); i++) {
    SUM_RepairHyperlink h(m_control, links[i]);
    int is_broken = 0;
    if ((st = h.scan(is_broken, 1)) != 0) return sum_repair_failed(t, __LINE__, st);
    if (is_broken) {
      broken.append(links[i]);
      continue;
    }
    // The scan has just resolved the version at the link's to end.
    SUM_VobObject version = h.to_end();
    int bad = 0;
    if ((st = check_version(version, bad, &seen)) != 0) return st;
    bad_versions += bad;
  }
  if (broken.length() > 0)
    SUM_RepairControl::say(IMSG_WARNING, 36, "    ", static_cast<int>(broken.length()), any_name());
  if (bad_versions > 0) SUM_RepairControl::say(IMSG_WARNING, 37, "    ", bad_versions, any_name());
  if (m_control->is_fix() && broken.length() > 0) return delete_bad_vers(broken);
  return 0;
}

int SUM_RepairActivity::scan() {
  SUM_Trace t("SUM_RepairActivity::scan");
  if (m_control->verbose()) SUM_RepairControl::say(IMSG_OUTPUT, 0, "    ", "activity", any_name());
  int st = 0;
  if (m_control->repo_checks()) {
    int bad = 0;
    if ((st = check_vob_modcnt(bad)) != 0) return st;
    if (bad && m_control->is_fix() && (st = repair_vob_modcnt()) != 0) return st;
    if ((st = check_changeset()) != 0) return st;
  }
  if (m_control->tracker_checks()) {
    SUM_Stream s;
    SUM_Project p;
    stream(s);
    if (!s.is_null()) s.project(p);
    int enabled = 0;
    if (!p.is_null() && (st = p.is_ov_enabled(enabled, 1)) != 0) return st;
    if (enabled) {
      CNimbo_TVScan scan(m_control->is_fix(), m_control->is_force(), 0);
      SUM_String sel;
      selector(sel);
      if ((st = scan.TVScan_Activity(static_cast<const char*>(sel), 0, "")) != 0) return st;
    }
  }
  return 0;
}
