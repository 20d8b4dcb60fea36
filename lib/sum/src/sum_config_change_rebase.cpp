// sum_config_change_rebase.cpp - the change of an existing stream's
// foundation that a rebase carries out: computed from a foundation,
// committed and undone as foundation arcs of the stream's timelines, and
// kept in the rebase record as one line of text.
#include <memory>
#include <string>

#include "sum/sum_activity.h"
#include "sum/sum_baseline_vr.h"
#include "sum/sum_config_change.h"
#include "sum/sum_foundation.h"
#include "sum/sum_timeline.h"
#include "sum/sum_trace.h"
#include "sum/sum_version.h"
#include "sum_int_error.h"
#include "vob/vob_wkf_bl.h"

namespace {

// The record's text: "1;" then one "component|current|new" per change,
// universal selectors, separated by ";" (a current of "" for a component
// the stream did not have).
constexpr const char kVersion[] = "1";

int sel_of(const SUM_VobObject& o, std::string& out) {
  out.clear();
  if (o.is_null()) return 0;
  SUM_String s;
  int st = o.univ_selector(s);
  if (st == 0) out = static_cast<const char*>(s);
  return st;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    size_t end = s.find(sep, at);
    parts.push_back(s.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return parts;
}

}  // namespace

SUM_String SUM_FoundationChange::status_msg() const {
  SUM_String out;
  if (m_current.is_null()) {
    out.Format("Component \"%s\": baseline \"%s\" is added.\n",
               static_cast<const char*>(m_component.any_name()),
               static_cast<const char*>(m_new.any_name()));
    return out;
  }
  out.Format("Component \"%s\": baseline \"%s\" replaces \"%s\".\n",
             static_cast<const char*>(m_component.any_name()),
             static_cast<const char*>(m_new.any_name()),
             static_cast<const char*>(m_current.any_name()));
  return out;
}

SUM_NewConfig* SUM_NewConfig::validate_config_change(const SUM_Stream& stream,
                                                     const SUM_Foundation& foundation,
                                                     const SUM_NewConfigCBs& callbacks,
                                                     int& invalid) {
  SUM_Trace t("SUM_NewConfig::validate_config_change");
  invalid = 1;
  if (stream.is_null()) {
    SUM_LOG_INT_ERROR();
    return nullptr;
  }
  SUM_BaselineList wanted, current;
  int unavailable = 0;
  if (foundation.closure(wanted) || stream.foundation_baselines(current, unavailable))
    return nullptr;
  auto* config = new SUM_NewConfig;
  config->m_stream = stream;
  config->m_foundation = current;
  for (unsigned i = 0; i < wanted.length(); i++) {
    SUM_Component c;
    if (wanted[i].component(c)) {
      delete config;
      return nullptr;
    }
    SUM_Baseline now;
    for (unsigned j = 0; j < current.length(); j++) {
      SUM_Component cc;
      if (current[j].component(cc) == 0 && cc == c) {
        now = current[j];
        break;
      }
    }
    if (now == wanted[i]) continue;
    SUM_FoundationChange change(c, now, wanted[i]);
    config->m_changes.push_back(change);
    if (callbacks.config_change) callbacks.config_change(change, callbacks.config_change_cookie);
  }
  config->m_valid = 1;
  invalid = 0;
  return config;
}

int SUM_NewConfig::current_config(SUM_BaselineList& out) const {
  out.clear();
  for (const SUM_FoundationChange& c : m_changes)
    if (!c.current_baseline().is_null()) out.append(c.current_baseline());
  return 0;
}

int SUM_NewConfig::new_config(SUM_BaselineList& out) const {
  out.clear();
  for (const SUM_FoundationChange& c : m_changes) out.append(c.new_baseline());
  return 0;
}

int SUM_NewConfig::new_foundation(SUM_BaselineList& out) const {
  out.clear();
  for (unsigned i = 0; i < m_foundation.length(); i++) {
    SUM_Baseline b = m_foundation[i];
    for (const SUM_FoundationChange& c : m_changes)
      if (c.current_baseline() == b) b = c.new_baseline();
    out.append(b);
  }
  for (const SUM_FoundationChange& c : m_changes)
    if (c.current_baseline().is_null()) out.append(c.new_baseline());
  return 0;
}

int SUM_NewConfig::baselines_moving_forward(SUM_BaselineList& bls, SUM_ComponentList& comps) const {
  bls.clear();
  comps.clear();
  for (const SUM_FoundationChange& c : m_changes) {
    bls.append(c.new_baseline());
    comps.append(c.component());
  }
  return 0;
}

int SUM_NewConfig::baseline_diffs(BaselineDiffList& out) const {
  SUM_Trace t("SUM_NewConfig::baseline_diffs");
  out.clear();
  if (m_changes.empty()) return 0;
  SUM_BaselineVRList news, olds;
  for (const SUM_FoundationChange& c : m_changes) {
    news.append(SUM_BaselineVR(c.new_baseline()));
    if (!c.current_baseline().is_null()) olds.append(SUM_BaselineVR(c.current_baseline()));
  }
  BaselineDiff2 comparison;
  int st = BaselineDiff2::construct(news, olds, 0, 1, comparison);
  if (st == 0) st = comparison.activity_diffs(1, out);
  return st;
}

int SUM_NewConfig::baseline_diffs_forward(const SUM_HashTab<SUM_Component, int>& comps,
                                          SUM_HashTab<SUM_Element, int>& elements,
                                          int& count) const {
  SUM_Trace t("SUM_NewConfig::baseline_diffs_forward");
  count = 0;
  BaselineDiffList diffs;
  int st = baseline_diffs(diffs);
  if (st) return st;
  // The root directory elements of the components asked about.
  SUM_HashTab<SUM_Element, int> roots(32);
  SUM_HashTabIter<SUM_Component, int> it(comps);
  for (it.first(); !it.is_done(); it.next()) {
    int has = 0;
    SUM_Element root;
    if ((st = it.curr_key()->has_crde(has)) != 0) return st;
    if (has && (st = it.curr_key()->crde(root)) != 0) return st;
    if (has) roots.enter(root, 1);
  }
  for (unsigned i = 0; i < diffs.length(); i++) {
    SUM_VersionList vers;
    int unreadable = 0;
    if ((st = diffs[i].change_set().change_set(vers, unreadable)) != 0) return st;
    for (unsigned j = 0; j < vers.length(); j++) {
      SUM_Element e;
      if ((st = vers[j].element(e)) != 0) return st;
      uint32_t crde = 0;
      if (vob_elem_get_crde(e.vob().handle(), e.dbid(), &crde) != 0 ||
          !roots.lookup(SUM_Element(e.vob(), crde)) || elements.lookup(e))
        continue;
      elements.enter(e, 1);
      count++;
    }
  }
  return 0;
}

int SUM_NewConfig::found_on(int use_new) {
  if (m_stream.is_null() || !m_valid) return SUM_LOG_INT_ERROR();
  for (const SUM_FoundationChange& c : m_changes) {
    const SUM_Baseline& bl = use_new ? c.new_baseline() : c.current_baseline();
    if (bl.is_null()) continue;
    SUM_Timeline tl;
    int st = m_stream.component_timeline(c.component(), tl);
    if (st == SUM_NOT_FOUND) {
      SUM_Timeline made;
      st = SUM_Timeline::create(c.component(), m_stream, bl, nullptr, nullptr, made);
    } else if (st == 0) {
      SUM_Baseline now;
      // Already founded there (a commit repeated after a kill).
      if (tl.foundation_baseline(now) == 0 && now == bl) continue;
      st = bl.create_hyperlink_to(tl, VOB_WKOBJ_HLTYPE_FOUNDATION, nullptr, nullptr, nullptr);
    }
    if (st) return st;
  }
  return m_stream.regen_cspec(0);
}

int SUM_NewConfig::commit() {
  SUM_Trace t("SUM_NewConfig::commit");
  return found_on(1);
}

int SUM_NewConfig::undo_commit() {
  SUM_Trace t("SUM_NewConfig::undo_commit");
  return found_on(0);
}

int SUM_NewConfig::save(SUM_String& out) const {
  std::string text = kVersion, s;
  int st = sel_of(m_stream, s);
  if (st) return st;
  text += ";" + s;
  for (const SUM_FoundationChange& c : m_changes) {
    std::string comp, cur, nbl;
    if ((st = sel_of(c.component(), comp)) || (st = sel_of(c.current_baseline(), cur)) ||
        (st = sel_of(c.new_baseline(), nbl)))
      return st;
    text += ";" + comp + "|" + cur + "|" + nbl;
  }
  out = text.c_str();
  return 0;
}

int SUM_NewConfig::restore(const SUM_String& text, SUM_NewConfig*& out) {
  SUM_Trace t("SUM_NewConfig::restore");
  out = nullptr;
  const std::vector<std::string> parts = split(static_cast<const char*>(text), ';');
  if (parts.size() < 2 || parts[0] != kVersion) return SUM_FAILED;
  auto config = std::make_unique<SUM_NewConfig>();
  if (SUM_Stream::construct_from_selector(parts[1].c_str(), SUM_Vob(), 1, config->m_stream) ||
      config->m_stream.is_null())
    return SUM_FAILED;
  const SUM_Vob& vob = config->m_stream.vob();
  for (size_t i = 2; i < parts.size(); i++) {
    const std::vector<std::string> f = split(parts[i], '|');
    if (f.size() != 3 || f[0].empty() || f[2].empty()) return SUM_FAILED;
    SUM_Component c;
    SUM_Baseline cur, nbl;
    if (SUM_Component::construct_from_selector(f[0].c_str(), vob, c) || c.is_null() ||
        SUM_Baseline::construct_from_selector(f[2].c_str(), vob, nbl) || nbl.is_null() ||
        (!f[1].empty() &&
         (SUM_Baseline::construct_from_selector(f[1].c_str(), vob, cur) || cur.is_null())))
      return SUM_FAILED;
    config->m_changes.emplace_back(c, cur, nbl);
  }
  int unavailable = 0;
  SUM_BaselineList now;
  if (config->m_stream.foundation_baselines(now, unavailable)) return SUM_FAILED;
  // The foundation before the change: a committed change is taken back.
  for (unsigned i = 0; i < now.length(); i++) {
    SUM_Baseline b = now[i];
    bool added = false;
    for (const SUM_FoundationChange& c : config->m_changes) {
      if (c.new_baseline() == b) {
        if (c.current_baseline().is_null()) added = true;
        b = c.current_baseline();
      }
    }
    if (!added) config->m_foundation.append(b);
  }
  config->m_valid = 1;
  out = config.release();
  return 0;
}
