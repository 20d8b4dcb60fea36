// sum_repair_brtype.cpp - the branch-type check: the stream that owns the
// type, and for every version on branches of the type, that exactly one
// valid activity claims it; orphans are put into a new repair activity
// (sum/sum_repair.h).
#include <cstdlib>
#include <functional>
#include <vector>

#include "sum/sum_blname.h"
#include "vob/vob_ver.h"
#include "sum/sum_event_info.h"
#include "sum_repair_int.h"

namespace {

// Walks a cursor of the repository client in batches of 16; a failing
// call ends the walk quietly.
void walk(vob_vob_h_t_struct* v,
          const std::function<int(vob_cursor_h_t_struct**, int, uint32_t*, int*)>& next,
          std::vector<uint32_t>& out) {
  vob_cursor_h_t_struct* c = nullptr;
  for (;;) {
    uint32_t batch[16];
    int n = 0;
    if (next(&c, 16, batch, &n) != 0) break;
    out.insert(out.end(), batch, batch + n);
    if (n == 0 || !c) break;
  }
  if (c) vob_ob_cursor_close(v, &c);
}

}  // namespace

int SUM_RepairBrtype::cur_stream(SUM_Stream& out) const {
  if (m_brtype.is_null()) return SUM_LOG_INT_ERROR();
  out = m_stream;
  return 0;
}

int SUM_RepairBrtype::stream(int& found, HowStreamBroken& how) {
  SUM_Trace t("SUM_RepairBrtype::stream");
  if (m_brtype.is_null()) return SUM_LOG_INT_ERROR();
  found = 0;
  m_stream = SUM_Stream();
  // The type is its own global type here: the guard arrow arrives at it.
  SUM_HyperlinkList arrows;
  int st = sum_repair_hlinks(m_brtype, REPAIR_HLT_GUARD, 0, arrows);
  if (st) return sum_repair_failed(t, __LINE__, st);
  if (arrows.length() == 0) {
    how = STREAM_NONE;
    return 0;
  }
  if (arrows.length() > 1) {
    SUM_RepairControl::say(IMSG_WARNING, 11, "  ", m_brtype.any_name());
    how = STREAM_MULTIPLE;
    return 0;
  }
  SUM_RepairObjectArrow arrow(m_control, arrows[0]);
  int broken = 0;
  if ((st = arrow.scan(broken, 1)) != 0) return sum_repair_failed(t, __LINE__, st);
  if (broken) {
    how = STREAM_GUARD_BROKEN;
    return 0;
  }
  SUM_VobObject from;
  int unavailable = 0;
  if ((st = arrows[0].from_obj(from, unavailable)) != 0) return sum_repair_failed(t, __LINE__, st);
  SUM_Stream s = SUM_Stream::convert(from);
  if (!s.is_null()) {
    m_stream = s;
    found = 1;
    how = STREAM_FOUND;
    return 0;
  }
  vob_vob_type_t type = 0;
  if ((st = from.vob().vob_type(type)) != 0) return sum_repair_failed(t, __LINE__, st);
  how = type == 1 ? STREAM_NONE : STREAM_NOT_STREAM;
  return 0;
}

int SUM_RepairBrtype::versions(SUM_VersionList& out) const {
  vob_vob_h_t_struct* v = m_brtype.vob().handle();
  std::vector<uint32_t> branches;
  walk(
      v,
      [&](vob_cursor_h_t_struct** c, int max, uint32_t* b, int* n) {
        return vob_brtype_next_objs(v, m_brtype.dbid(), c, max, b, n);
      },
      branches);
  for (uint32_t br : branches) {
    uint32_t zero = 0;
    vob_branch_get_ver(v, br, 0, &zero);
    std::vector<uint32_t> vers;
    walk(
        v,
        [&](vob_cursor_h_t_struct** c, int max, uint32_t* b, int* n) {
          return vob_branch_next_vers(v, br, c, max, b, n);
        },
        vers);
    for (uint32_t ver : vers)
      if (ver != zero) out.append(SUM_Version(m_brtype.vob(), ver));
    uint32_t elem = 0;
    if (vob_branch_get_elem(v, br, &elem) != 0) break;
    std::vector<uint32_t> cos;
    walk(
        v,
        [&](vob_cursor_h_t_struct** c, int max, uint32_t* b, int* n) {
          return vob_elem_next_ckouts(v, elem, nullptr, c, max, b, n);
        },
        cos);
    for (uint32_t co : cos) {
      uint32_t cob = 0;
      if (vob_ver_get_branch(v, co, &cob) == 0 && cob == br)
        out.append(SUM_Version(m_brtype.vob(), co));
    }
  }
  return 0;
}

int SUM_RepairBrtype::get_cset_ent_kind(const SUM_Activity& activity, unsigned hlink,
                                        unsigned& kind) const {
  kind = 0;
  vob_act_cset_entry_t* es = nullptr;
  int n = 0;
  int st = vob_act_get_cset_list(activity.vob().handle(), activity.dbid(), &es, &n);
  if (st) return st;
  for (int i = n - 1; i >= 0; i--)
    if (es[i].hlink == hlink) {
      kind = es[i].kind;
      break;
    }
  std::free(es);
  return 0;
}

int SUM_RepairBrtype::cleanup_illegal_change_hlink(const SUM_Hyperlink& hyperlink) {
  if (!m_control->confirm(16)) return 0;
  SUM_RepairHyperlink h(m_control, hyperlink);
  return h.cleanup();
}

int SUM_RepairBrtype::check_change_arrows(const SUM_Version& version, const SUM_String& path,
                                          int& bad, SUM_VersionList& orphans) {
  SUM_Trace t("SUM_RepairBrtype::check_change_arrows");
  bad = 0;
  SUM_HyperlinkList arrows;
  int st = sum_repair_hlinks(version, REPAIR_HLT_CHANGE, 0, arrows);
  if (st) return sum_repair_failed(t, __LINE__, st);
  if (arrows.length() == 0) {
    orphans.append(version);
    bad = 1;
    SUM_RepairControl::say(IMSG_WARNING, 5, "  ", static_cast<const char*>(path));
    return 0;
  }
  int valid = 0, broken = 0;
  for (unsigned i = 0; i < arrows.length(); i++) {
    SUM_RepairObjectArrow arrow(m_control, arrows[i]);
    int is_broken = 0;
    if ((st = arrow.scan(is_broken, 1)) != 0) return sum_repair_failed(t, __LINE__, st);
    if (is_broken) {
      broken++;
      continue;
    }
    if (arrows.length() == 1) {
      valid++;
      continue;
    }
    SUM_VobObject from;
    int unavailable = 0;
    if ((st = arrows[i].from_obj(from, unavailable)) != 0)
      return sum_repair_failed(t, __LINE__, st);
    SUM_Activity act = SUM_Activity::convert(from);
    // The hyperlink as its activity's repository numbers it.
    vob_hlink_info_t info{};
    if ((st = vob_hlink_hlinkh_get_info(arrows[i].vob().handle(), arrows[i].handle(), nullptr,
                                        &info)) != 0)
      return sum_repair_failed(t, __LINE__, st);
    unsigned kind = 0;
    SUM_Hyperlink in_act = arrows[i];
    if (!act.is_null()) {
      vob_hlink_ref_t h1{}, h2{};
      if (act.vob() != version.vob() &&
          vob_obj_find_wk_hlink(act.vob().handle(), act.dbid(), version.vob().handle(),
                                version.dbid(), REPAIR_HLT_CHANGE, &h1, &h2) == 0)
        in_act = SUM_Hyperlink(act.vob(), h1.hlink);
      if ((st = get_cset_ent_kind(act, in_act.handle(), kind)) != 0)
        return sum_repair_failed(t, __LINE__, st);
    }
    if (kind == 1) {
      valid++;
    } else if (kind == 0) {
      SUM_RepairControl::say(IMSG_WARNING, 15, "  ", static_cast<int>(in_act.handle()),
                             act.is_null() ? "" : act.any_name(), static_cast<const char*>(path));
      if (m_control->is_fix()) cleanup_illegal_change_hlink(in_act);
    }
  }
  if (valid > 1) SUM_RepairControl::say(IMSG_WARNING, 6, "  ", static_cast<const char*>(path));
  if (valid > 0 && broken > 0) {
    SUM_RepairControl::say(IMSG_WARNING, 7, "  ", static_cast<const char*>(path));
    bad = 1;
    m_broken_arrows.append(version);
  } else if (valid == 0 && broken > 0) {
    SUM_RepairControl::say(IMSG_WARNING, 7, "  ", static_cast<const char*>(path));
    bad = 1;
    orphans.append(version);
  } else if (valid == 0) {
    SUM_RepairControl::say(IMSG_WARNING, 18, "  ", static_cast<const char*>(path));
    bad = 1;
    orphans.append(version);
  }
  return 0;
}

int SUM_RepairBrtype::check_versions(const SUM_VersionList& list) {
  SUM_VersionList local;
  for (unsigned i = 0; i < list.length(); i++) {
    SUM_String path = list[i].any_fullname();
    if (m_control->verbose())
      SUM_RepairControl::say(IMSG_OUTPUT, 0, "  ", "version", static_cast<const char*>(path));
    int bad = 0;
    int st = check_change_arrows(list[i], path, bad, local);
    if (st) return st;
  }
  m_orphans = local;
  return 0;
}

int SUM_RepairBrtype::clean_broken_arrow(const SUM_Version& version) {
  SUM_HyperlinkList arrows;
  int st = sum_repair_hlinks(version, REPAIR_HLT_CHANGE, 0, arrows);
  if (st) return st;
  for (unsigned i = 0; i < arrows.length(); i++) {
    SUM_VobObject from;
    int unavailable = 0;
    if ((st = arrows[i].from_obj(from, unavailable)) != 0) return st;
    if (!unavailable) continue;
    SUM_RepairObjectArrow arrow(m_control, arrows[i]);
    if ((st = arrow.cleanup()) != 0) return st;
  }
  return 0;
}

int SUM_RepairBrtype::make_activity() {
  SUM_Trace t("SUM_RepairBrtype::make_activity");
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  const SUM_Vob& pvob = m_stream.vob();
  SUM_String name;
  // Activities of both schemes share one name space, looked up as
  // first-class activities (38).
  int st = sum_utl_generate_unique_obj_name("Repair_Activity", 38, 0, pvob, name);
  if (st) return sum_repair_failed(t, __LINE__, st);
  SUM_Activity act;
  st = pvob.supports_fc_objs()
           ? SUM_Activity::wkf_create(name, name, m_stream, 1, "", "Created by repair tool", act)
           : SUM_Activity::create(name, name, m_stream, 1, "", "Created by repair tool", act);
  if (st) return sum_repair_failed(t, __LINE__, st);
  m_repair_act = act;
  return 0;
}

int SUM_RepairBrtype::repair_versions() {
  SUM_Trace t("SUM_RepairBrtype::repair_versions");
  if (!m_control->confirm(12)) return 0;
  if (m_stream.is_null()) {
    SUM_RepairControl::say(IMSG_ERROR, 13);
    return SUM_FAILED;
  }
  if (m_orphans.length() > 0) {
    int st = make_activity();
    if (st) return st;
    SUM_EventInfo ev("Added by repair tool.", m_repair_act.vob(), VOB_OP_NONE);
    SUM_String tag = m_control->view_tag();
    for (unsigned i = 0; i < m_orphans.length(); i++) {
      const SUM_Version& v = m_orphans[i];
      int co = 0;
      if (clean_broken_arrow(v) != 0 || v.is_checked_out(co) != 0) {
        imsg_print(IMSG_WARNING, nullptr, -1, "Could not add version %s to activity %s.\n",
                   v.any_fullname(), m_repair_act.any_name());
        continue;
      }
      // The repository library keeps one entry point per storage scheme.
      auto add = m_repair_act.vob().supports_fc_objs() ? vob_wkf_activity_cset_add_ver
                                                       : vob_act_cset_add_ver;
      if (add(m_repair_act.vob().handle(), m_repair_act.dbid(), v.vob().handle(), v.dbid(), co, tag,
              ev) != 0)
        imsg_print(IMSG_WARNING, nullptr, -1, "Could not add version %s to activity %s.\n",
                   v.any_fullname(), m_repair_act.any_name());
    }
  }
  for (unsigned i = 0; i < m_broken_arrows.length(); i++)
    if (clean_broken_arrow(m_broken_arrows[i]) != 0)
      imsg_print(IMSG_WARNING, nullptr, -1, "Could not clean the broken Change arrows of %s.\n",
                 m_broken_arrows[i].any_fullname());
  return 0;
}

int SUM_RepairBrtype::scan() {
  SUM_Trace t("SUM_RepairBrtype::scan");
  if (m_control->verbose())
    SUM_RepairControl::say(IMSG_OUTPUT, 0, " ", "branch type", m_brtype.any_name());
  int found = 0;
  HowStreamBroken how = STREAM_NONE;
  int st = stream(found, how);
  if (st) return st;
  if (!found) {
    int msg = how == STREAM_GLOBAL_BROKEN  ? 8
              : how == STREAM_GUARD_BROKEN ? 10
              : how == STREAM_NOT_STREAM   ? 9
              : how == STREAM_NONE         ? -1
                                           : 17;
    if (msg >= 0) SUM_RepairControl::say(IMSG_WARNING, msg, "   ", m_brtype.any_name());
    return 0;
  }
  SUM_VersionList vers;
  if ((st = versions(vers)) != 0 || (st = check_versions(vers)) != 0) return st;
  if (m_orphans.length() > 0)
    SUM_RepairControl::say(IMSG_WARNING, 14, "  ", static_cast<int>(m_orphans.length()),
                           m_brtype.any_name());
  if (m_broken_arrows.length() > 0)
    SUM_RepairControl::say(IMSG_WARNING, 14, "  ", static_cast<int>(m_broken_arrows.length()),
                           m_brtype.any_name());
  if (m_control->is_fix() && (m_orphans.length() > 0 || m_broken_arrows.length() > 0))
    return repair_versions();
  return 0;
}
