// sum_repair_activity.cpp - the activity check: its "ACT_VOB_MODCNT"
// entries and its change set (sum/sum_repair.h).
#include <cstdlib>
#include <vector>

#include "sum/sum_event_info.h"
#include "nimbocore/nimbo_ca.h"
#include "vob/vob_check.h"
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
  // Most objects have a few links of a type: both ends' lists come in one
  // read, in the order the walk below gives them; longer ones are walked.
  constexpr int kOneRead = 256;
  uint32_t to[kOneRead], from[kOneRead];
  int n_to = 0, n_from = 0, whole = 0;
  if (object.dbid() &&
      vob_obj_both_hlinks(object.vob().handle(), object.dbid(), tdbid, kOneRead, to, &n_to, from,
                          &n_from, &whole) == 0 &&
      whole) {
    const uint32_t* ids = direction ? from : to;
    const int n = direction ? n_from : n_to;
    for (int i = 0; i < n; i++) out.append(SUM_Hyperlink(object.vob(), ids[i]));
    return 0;
  }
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
  // The name is read only for a finding: most activities have none.
  const char* name = entries.empty() ? "" : any_name();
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

int SUM_RepairActivity::check_version(const SUM_VobObject& object, uint32_t branch, int& bad,
                                      OwnStream& mine) const {
  SUM_Trace t("SUM_RepairActivity::check_version");
  bad = 0;
  SUM_RepairControl::Memo& memo = m_control->memo();
  vob_vob_h_t_struct* v = object.vob().handle();
  uint32_t type = 0;
  int st = branch ? 0 : vob_ver_get_branch(v, object.dbid(), &branch);
  if (st) return sum_repair_failed(t, __LINE__, st);
  // A change set's versions lie on a few branches, which many change sets
  // share: each branch's type is read once.
  auto known = memo.branch_types.find({v, branch});
  if (known != memo.branch_types.end()) {
    type = known->second;
  } else {
    if ((st = vob_obj_get_type(v, branch, &type)) != 0) return sum_repair_failed(t, __LINE__, st);
    memo.branch_types.emplace(SUM_RepairControl::Memo::Key{v, branch}, type);
  }
  SUM_RepairControl::Memo::Verdict verdict;
  auto kept = memo.verdicts.find({v, type});
  if (kept != memo.verdicts.end()) {
    verdict = kept->second;
  } else {
    SUM_RepairBrtype brtype(m_control, SUM_BranchType(object.vob(), type));
    HowStreamBroken how = STREAM_NONE;
    if ((st = brtype.stream(verdict.found, how)) != 0) return sum_repair_failed(t, __LINE__, st);
    verdict.how = how;
    if (verdict.found && (st = brtype.cur_stream(verdict.owner)) != 0)
      return sum_repair_failed(t, __LINE__, st);
    if (how == STREAM_FOUND || how == STREAM_NONE)
      memo.verdicts.emplace(SUM_RepairControl::Memo::Key{v, type}, verdict);
  }
  if (!verdict.found) {
    if (verdict.how != STREAM_NONE) {
      bad = 1;
      SUM_RepairControl::say(IMSG_WARNING, 39, "    ", object.any_fullname(), any_name());
    }
    return 0;
  }
  if (!mine.read) {
    if ((st = stream(mine.stream)) != 0) return sum_repair_failed(t, __LINE__, st);
    mine.read = 1;
  }
  if (verdict.owner != mine.stream) {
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
  // The versions at the links' to ends and their branches, read in one
  // repository call; a link it leaves unresolved is scanned on its own,
  // which tells how it broke (or finds its end after all).
  const unsigned n = links.length();
  std::vector<uint32_t> ids(n), vers(n, 0), branches(n, 0);
  bool batch = n > 0;
  for (unsigned i = 0; i < n && batch; i++) {
    ids[i] = links[i].handle();
    batch = links[i].vob() == vob();
  }
  if (batch && vob_hlinks_get_to_vers(vob().handle(), ids.data(), static_cast<int>(n), vers.data(),
                                      branches.data()) != 0)
    batch = false;
  int bad_versions = 0;
  for (unsigned i = 0; i < n; i++) {
    SUM_VobObject version;
    uint32_t branch = 0;
    if (batch && vers[i] && branches[i]) {
      version = SUM_VobObject(vob(), vers[i]);
      branch = branches[i];
    } else {
      SUM_RepairHyperlink h(m_control, links[i]);
      int is_broken = 0;
      if ((st = h.scan(is_broken, 1)) != 0) return sum_repair_failed(t, __LINE__, st);
      if (is_broken) {
        broken.append(links[i]);
        continue;
      }
      // The scan has just resolved the version at the link's to end.
      version = h.to_end();
    }
    int bad = 0;
    if ((st = check_version(version, branch, bad, m_own)) != 0) return st;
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
    // The change-set check may have read the stream already.
    if (m_own.read)
      s = m_own.stream;
    else
      stream(s);
    SUM_RepairControl::Memo& memo = m_control->memo();
    if (!s.is_null()) {
      auto known = memo.projects.find({s.vob().handle(), s.dbid()});
      if (known != memo.projects.end()) {
        p = known->second;
      } else {
        s.project(p);
        if (!p.is_null())
          memo.projects.emplace(SUM_RepairControl::Memo::Key{s.vob().handle(), s.dbid()}, p);
      }
    }
    // A project found unbound without a finding stays so for the scan: no
    // tracker scan runs below it.
    int enabled = 0;
    const SUM_RepairControl::Memo::Key pk{p.vob().handle(), p.dbid()};
    if (!p.is_null() && !memo.unbound.count(pk)) {
      if ((st = p.is_ov_enabled(enabled, 1)) != 0) return st;
      if (!enabled) memo.unbound.insert(pk);
    }
    if (enabled) {
      CNimbo_TVScan scan(m_control->is_fix(), m_control->is_force(), 0);
      SUM_String sel;
      selector(sel);
      if ((st = scan.TVScan_Activity(static_cast<const char*>(sel), 0, "")) != 0) return st;
    }
  }
  return 0;
}
