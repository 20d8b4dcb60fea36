// sum_config_change_commit.cpp - writing a validated configuration into the
// stream and taking it back.
//
// Per component two kinds of hyperlink are written: the stream's
// uses-baseline hyperlink (type 67, stream -> the baseline it uses, at most
// one per component) and the foundation arcs of the component's timeline in
// the stream (type 32, baseline -> timeline), whose latest is the baseline
// the stream stands on.  A component leaving the stream loses its timeline
// when nothing was made on it.  Every move first looks at what is already
// there, so a commit repeated after a kill writes nothing twice.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "sum/sum_event_info.h"
#include "sum/sum_msg.h"
#include "sum/sum_timeline.h"
#include "sum_config_change_int.h"
#include "sum_int_error.h"
#include "sum_fault_point.h"
#include "vob/vob.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_bl.h"

namespace {

using sum_cc::failed;

enum { MSG_NO_FOUNDATION_ARC = 59 };  // of the "sum" catalog

// Kill point of the crash tests: "sum.config.<step>".
void fault_point(const char* step) {
  sum__fault_point("sum.config.", step);
}

// The component's timeline in the stream; none is an answer.
int timeline_of(const SUM_Stream& s, const SUM_Component& c, SUM_Timeline& out, bool& exists) {
  out = SUM_Timeline();
  int st = s.component_timeline(c, out);
  exists = st == 0;
  return st == SUM_NOT_FOUND ? 0 : st;
}

}  // namespace

// The stream's used baseline of the component: 1002 for none.
int SUM_NewConfig::uses_baseline(const SUM_Component& component, SUM_Baseline& out) const {
  SUM_Trace t("SUM_NewConfig::uses_baseline");
  std::unique_ptr<SUM_VobObjectIter> it(
      m_stream.hyperlinked_objects(VOB_WKOBJ_HLTYPE_USE_BASELINE, 1));
  for (it->first(); !it->is_done(); it->next()) {
    SUM_Baseline b(it->current_item().vob(), it->current_item().dbid());
    SUM_Component c;
    if (b.component(c) == 0 && c == component) {
      out = b;
      return 0;
    }
  }
  int st = it->status();
  return st ? failed(t, __LINE__, st) : SUM_NOT_FOUND;
}

// ---- the configuration ----

int SUM_NewConfig::commit() {
  SUM_Trace t("SUM_NewConfig::commit");
  if (!m_initialized || !m_valid || m_stream.is_null()) return SUM_LOG_INT_ERROR();
  for (unsigned i = 0; i < m_changes.length(); i++) {
    int st = m_changes[i]->commit();
    if (st) return failed(t, __LINE__, st);
    fault_point("change_committed");
  }
  int st = m_stream.regen_cspec(0);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_NewConfig::undo_commit() {
  SUM_Trace t("SUM_NewConfig::undo_commit");
  if (!m_initialized || !m_valid || m_stream.is_null()) return SUM_LOG_INT_ERROR();
  for (unsigned i = 0; i < m_changes.length(); i++) {
    int st = m_changes[i]->undo_commit();
    if (st) return failed(t, __LINE__, st);
    fault_point("change_undone");
  }
  return 0;
}

// ---- one change ----

int SUM_ConfigChange::commit() {
  SUM_Trace t("SUM_ConfigChange::commit");
  if (!is_valid()) return SUM_LOG_INT_ERROR();
  int st = 0;
  switch (m_kind) {
    case add:
      st = add_component();
      break;
    case remove:
      st = remove_component();
      break;
    case forward:
      st = move_forward();
      break;
    case backward:
      st = move_backward();
      break;
    case sideways:
      st = move_sideways();
      break;
    case changing_implied:
      st = set_uses_bl_hlink();
      break;
    case rootless_sideways:
      st = move_rootless_sideways();
      break;
    default:
      return 0;
  }
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_ConfigChange::undo_commit() {
  SUM_Trace t("SUM_ConfigChange::undo_commit");
  if (!is_valid()) return SUM_LOG_INT_ERROR();
  SUM_ConfigChange back(*this);
  back.m_current = m_new;
  back.m_new = m_current;
  switch (m_kind) {
    case add:
      back.m_kind = remove;
      break;
    case remove:
      back.m_kind = add;
      break;
    case forward:
      back.m_kind = backward;
      break;
    case backward:
      back.m_kind = forward;
      break;
    case sideways:
      back.m_kind = sideways;
      break;
    case rootless_sideways:
      back.m_kind = backward;
      break;
    default:
      return 0;
  }
  int st = back.commit();
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_ConfigChange::set_uses_bl_hlink() {
  SUM_Trace t("SUM_ConfigChange::set_uses_bl_hlink");
  if (!m_config || m_new.is_null() || m_component.is_null()) return SUM_LOG_INT_ERROR();
  const SUM_Stream& s = m_config->stream();
  SUM_Baseline used;
  int st = m_config->uses_baseline(m_component, used);
  if (st == 0) {
    // Already the one to use: nothing to write (a repeated commit).
    if (used == m_new && !m_implied) return 0;
    if ((st = s.remove_hyperlink_to(used, VOB_WKOBJ_HLTYPE_USE_BASELINE, nullptr, nullptr)) != 0)
      return failed(t, __LINE__, st);
  } else if (st != SUM_NOT_FOUND) {
    return failed(t, __LINE__, st);
  }
  if (m_implied) return 0;
  st = s.create_hyperlink_to(m_new, VOB_WKOBJ_HLTYPE_USE_BASELINE, nullptr, nullptr, nullptr);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_ConfigChange::add_component() {
  SUM_Trace t("SUM_ConfigChange::add_component");
  if (!m_config || m_new.is_null() || m_component.is_null()) return SUM_LOG_INT_ERROR();
  const SUM_Stream& s = m_config->stream();
  SUM_Timeline tl;
  bool exists = false;
  int st = timeline_of(s, m_component, tl, exists);
  if (st) return failed(t, __LINE__, st);
  if (!exists) {
    // The stream's foundation is read from its timelines: the component's
    // timeline is made now, founded on the new baseline.
    SUM_Timeline made;
    st = SUM_Timeline::create(m_component, s, m_new, nullptr, nullptr, made);
  } else {
    int has_root = 0, linked = 0;
    st = m_component.has_crde(has_root);
    if (st == 0 && !has_root) st = m_new.has_hyperlink_to(tl, VOB_WKOBJ_HLTYPE_FOUNDATION, linked);
    if (st == 0 && !has_root && !linked)
      st = m_new.create_hyperlink_to(tl, VOB_WKOBJ_HLTYPE_FOUNDATION, nullptr, nullptr, nullptr);
  }
  if (st == 0) st = set_uses_bl_hlink();
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_ConfigChange::move_forward() {
  SUM_Trace t("SUM_ConfigChange::move_forward");
  if (!m_config || m_new.is_null() || m_component.is_null()) return SUM_LOG_INT_ERROR();
  SUM_Timeline tl;
  bool exists = false;
  int st = timeline_of(m_config->stream(), m_component, tl, exists);
  if (st) return failed(t, __LINE__, st);
  int linked = 0;
  if (exists && (st = m_new.has_hyperlink_to(tl, VOB_WKOBJ_HLTYPE_FOUNDATION, linked)) == 0 &&
      !linked)
    st = m_new.create_hyperlink_to(tl, VOB_WKOBJ_HLTYPE_FOUNDATION, nullptr, nullptr, nullptr);
  if (st == 0) st = set_uses_bl_hlink();
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_ConfigChange::move_sideways() {
  SUM_Trace t("SUM_ConfigChange::move_sideways");
  int st = remove_component();
  if (st == 0) st = add_component();
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_ConfigChange::remove_component() {
  SUM_Trace t("SUM_ConfigChange::remove_component");
  if (!m_config || m_component.is_null()) return SUM_LOG_INT_ERROR();
  const SUM_Stream& s = m_config->stream();
  SUM_Timeline tl;
  bool exists = false;
  int has_root = 0;
  int st = timeline_of(s, m_component, tl, exists);
  if (st == 0) st = m_component.has_crde(has_root);
  if (st) return failed(t, __LINE__, st);
  bool drop_timeline = exists && has_root;
  if (exists && !has_root) {
    SUM_TimelineEntryList ents;
    int latest_bl = -1, latest_arc = -1, previous_arc = -1;
    st = tl.latest_interesting_ents(ents, &latest_bl, &latest_arc, &previous_arc);
    if (st) {
      t.info(2, "Can't read timeline of stream \"%s\" for component \"%s\"", s.any_name(),
             m_component.any_name());
      imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), MSG_NO_FOUNDATION_ARC, tl.any_name());
      return failed(t, __LINE__, st);
    }
    if (latest_bl < 0) {
      // Nothing was made on it: the timeline would be left without a
      // foundation, which reads as an unavailable baseline; it goes whole.
      drop_timeline = true;
    } else if (previous_arc >= 0 && !m_current.is_null()) {
      st = m_current.remove_hyperlink_to(tl, VOB_WKOBJ_HLTYPE_FOUNDATION, nullptr, nullptr);
      if (st) return failed(t, __LINE__, st);
    }
  }
  if (drop_timeline) {
    SUM_EventInfo ev("delete timeline", tl.vob(), 0);
    st = tl.vob().supports_fc_objs()
             ? vob_wkf_timeline_delete(tl.vob().handle(), tl.dbid(), ev)
             : vob_act_delete(tl.vob().handle(), tl.dbid(), 0, 0, 0, nullptr, ev);
    if (st) return failed(t, __LINE__, st);
  }
  SUM_Baseline used;
  st = m_config->uses_baseline(m_component, used);
  if (st == SUM_NOT_FOUND) return 0;
  if (st == 0) st = s.remove_hyperlink_to(used, VOB_WKOBJ_HLTYPE_USE_BASELINE, nullptr, nullptr);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_ConfigChange::move_backward() {
  SUM_Trace t("SUM_ConfigChange::move_backward");
  if (!m_config || m_current.is_null() || m_new.is_null() || m_component.is_null())
    return SUM_LOG_INT_ERROR();
  SUM_Timeline tl;
  bool exists = false;
  int st = timeline_of(m_config->stream(), m_component, tl, exists);
  if (st) return failed(t, __LINE__, st);
  if (!exists) return add_component();
  SUM_TimelineEntryList ents;
  if ((st = tl.entries(ents)) != 0) return failed(t, __LINE__, st);
  if (ents.length() == 0 || ents[0].kind() != SUM_TimelineEntry::FOUNDATION_ARC)
    return SUM_LOG_INT_ERROR();
  SUM_Baseline b0;
  if ((st = ents[0].baseline(b0)) != 0) return failed(t, __LINE__, st);
  int older = 0;
  if (b0 != m_new && (st = m_new.is_ancestor_of(b0, older)) != 0) return failed(t, __LINE__, st);
  if (b0 != m_new && older) {
    // Older than the stream's first foundation: the component starts over.
    if ((st = remove_component()) == 0) st = add_component();
    return st ? failed(t, __LINE__, st) : 0;
  }
  SUM_Baseline stop;
  bool stopped = false;
  for (int i = static_cast<int>(ents.length()) - 1; i >= 0 && !stopped; i--) {
    if (ents[i].kind() != SUM_TimelineEntry::FOUNDATION_ARC) continue;
    SUM_Baseline b;
    if ((st = ents[i].baseline(b)) != 0) return failed(t, __LINE__, st);
    int later = 0;
    if (b != m_new && (st = m_new.is_ancestor_of(b, later)) != 0) return failed(t, __LINE__, st);
    if (b != m_new && later) {
      if ((st = b.remove_hyperlink_to(tl, VOB_WKOBJ_HLTYPE_FOUNDATION, nullptr, nullptr)) != 0)
        return failed(t, __LINE__, st);
      continue;
    }
    stop = b;
    stopped = true;
  }
  if (!stopped) return SUM_LOG_INT_ERROR();
  if (stop != m_new && (st = m_new.create_hyperlink_to(tl, VOB_WKOBJ_HLTYPE_FOUNDATION, nullptr,
                                                       nullptr, nullptr)) != 0)
    return failed(t, __LINE__, st);
  st = set_uses_bl_hlink();
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_ConfigChange::move_rootless_sideways() {
  SUM_Trace t("SUM_ConfigChange::move_rootless_sideways");
  if (!m_config || m_new.is_null() || m_component.is_null()) return SUM_LOG_INT_ERROR();
  SUM_Timeline tl;
  bool exists = false;
  int st = timeline_of(m_config->stream(), m_component, tl, exists);
  if (st) return failed(t, __LINE__, st);
  if (exists) {
    int linked = 0;
    if ((st = m_new.has_hyperlink_to(tl, VOB_WKOBJ_HLTYPE_FOUNDATION, linked)) != 0)
      return failed(t, __LINE__, st);
    if (linked) {
      // Back onto a baseline the timeline was founded on before: its
      // latest arc is repeated, so that it is the latest again.
      SUM_TimelineEntryList ents;
      if ((st = tl.entries(ents)) != 0) return failed(t, __LINE__, st);
      bool latest = true;
      for (int i = static_cast<int>(ents.length()) - 1; i >= 0; i--) {
        if (ents[i].kind() != SUM_TimelineEntry::FOUNDATION_ARC) continue;
        SUM_Baseline b;
        if ((st = ents[i].baseline(b)) != 0) return failed(t, __LINE__, st);
        if (b != m_new) {
          latest = false;
          continue;
        }
        // Already the latest (a repeated commit): nothing to repeat.
        if (!latest && (st = tl.create_duplicate_entry(ents[i].dbid())) != 0)
          return failed(t, __LINE__, st);
        break;
      }
    } else if ((st = m_new.create_hyperlink_to(tl, VOB_WKOBJ_HLTYPE_FOUNDATION, nullptr, nullptr,
                                               nullptr)) != 0) {
      return failed(t, __LINE__, st);
    }
  } else {
    SUM_Timeline made;
    if ((st = SUM_Timeline::create(m_component, m_config->stream(), m_new, nullptr, nullptr,
                                   made)) != 0)
      return failed(t, __LINE__, st);
  }
  st = set_uses_bl_hlink();
  return st ? failed(t, __LINE__, st) : 0;
}
