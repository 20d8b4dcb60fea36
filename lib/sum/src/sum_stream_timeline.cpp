// sum_stream_timeline.cpp - the histories of components in a stream: the
// timelines its record lists (the older scheme's are found among the
// repository's timelines).  A stream's foundation is what its timelines
// currently stand on, closed over the composites' members.
#include <memory>
#include <string>

#include "ks/imsg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_cache.h"
#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum/sum_timeline.h"
#include "sum/sum_trace.h"
#include "sum/sum_vob_cursor.h"
#include "sum_int_error.h"
#include "sum_mtypes.h"
#include "vob/vob_wkf.h"

extern "C" const imsg_catalog_t* _sum_stream_sum_msg_table_adr(void);

namespace {

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

}  // namespace

namespace {

SUM_Cache<SUM_Stream, SUM_TimelineList>& timelines_cache() {
  static auto* cache = new SUM_Cache<SUM_Stream, SUM_TimelineList>("Stream_to_timelines", 0);
  return *cache;
}

SUM_Cache<SUM_Stream, SUM_BaselineList>& foundation_cache() {
  static auto* cache = new SUM_Cache<SUM_Stream, SUM_BaselineList>("Stream_to_foundation", 0);
  return *cache;
}

}  // namespace

void SUM_Stream::forget_cached_configuration(const SUM_Stream& stream) {
  timelines_cache().remove(stream);
  foundation_cache().remove(stream);
}

void SUM_Stream::forget_cached_configuration_of(const SUM_VobObject& timeline) {
  unsigned sid = 0;
  if (SUM_Timeline(timeline.vob(), timeline.dbid()).stream_id(sid) == 0 && sid)
    forget_cached_configuration(SUM_Stream(timeline.vob(), sid));
}

int SUM_Stream::component_timelines(SUM_TimelineList& out) const {
  SUM_Trace t("SUM_Stream::component_timelines");
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (timelines_cache().lookup(*this, out)) return 0;
  out.clear();
  if (vob().supports_fc_objs()) {
    // The stream's record lists its timelines.
    SUM_VobCursor cursor(vob());
    uint32_t ids[32];
    int n = 0;
    do {
      int st = vob_wkf_stream_next_timelines(vob().handle(), dbid(), &cursor.handle(), 32, ids, &n);
      if (st) return failed(t, __LINE__, st);
      for (int i = 0; i < n; i++) out.append(SUM_Timeline(vob(), ids[i], SUM_MT_TIMELINE));
    } while (n);
  } else {
    std::unique_ptr<SUM_TimelineIter> it(SUM_Timeline::timelines_in_vob(vob()));
    for (it->first(); !it->is_done(); it->next()) {
      SUM_Timeline tl = it->current_item();
      unsigned sid = 0;
      if (tl.stream_id(sid) == 0 && sid == dbid()) out.append(tl);
    }
    int st = it->status();
    if (st && st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
  }
  timelines_cache().enter(*this, out);
  return 0;
}

int SUM_Stream::component_timeline(const SUM_Component& component, SUM_Timeline& out) const {
  SUM_Trace t("SUM_Stream::component_timeline");
  if (is_null() || component.is_null()) return SUM_LOG_INT_ERROR();
  SUM_TimelineList tls;
  int st = component_timelines(tls);
  if (st) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < tls.length(); i++) {
    SUM_VobObject c;
    if (tls[i].component_object(c) == 0 && c == component) {
      out = tls[i];
      return 0;
    }
  }
  return SUM_NOT_FOUND;
}

int SUM_Stream::component_timeline_autocreate(const SUM_Component& component,
                                              SUM_Timeline& out) const {
  SUM_Trace t("SUM_Stream::component_timeline_autocreate");
  if (is_null() || component.is_null()) return SUM_LOG_INT_ERROR();
  int local = 0;
  int st = check_local_mastership(0, local);
  if (st) return failed(t, __LINE__, st);
  if (!local) return SUM_FAILED;
  st = component_timeline(component, out);
  if (st != SUM_NOT_FOUND) return st ? failed(t, __LINE__, st) : 0;
  // Streams of the older scheme are not made by this build: a timeline is
  // always the stream's own.
  if (!vob().supports_fc_objs()) return SUM_LOG_INT_ERROR();
  SUM_Baseline fdn;
  st = foundation_baseline(component, fdn);
  if (st == SUM_NOT_FOUND) {
    imsg_print(IMSG_ERROR, _sum_stream_sum_msg_table_adr(), 2, component.any_name(), any_name());
    return SUM_FAILED;
  }
  if (st) return failed(t, __LINE__, st);
  if ((st = SUM_Timeline::create(component, *this, fdn, nullptr, nullptr, out)) != 0)
    return failed(t, __LINE__, st);
  return 0;
}

int SUM_Stream::fdn_bl_at_bl(const SUM_Component& component, const SUM_Baseline& baseline,
                             SUM_Baseline& out) const {
  SUM_Trace t("SUM_Stream::fdn_bl_at_bl");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_Timeline tl;
  int st = component_timeline(component, tl);
  if (st == 0) st = tl.fdn_bl_at_bl(baseline, out);
  if (st == SUM_NOT_FOUND) return SUM_FAILED;
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Stream::foundation_baselines(SUM_BaselineList& out, int& some_unavailable) const {
  SUM_Trace t("SUM_Stream::foundation_baselines");
  some_unavailable = 0;
  // Only a complete foundation is kept, so a hit is never incomplete.
  if (foundation_cache().lookup(*this, out)) return 0;
  out.clear();
  SUM_TimelineList tls;
  int st = component_timelines(tls);
  if (st) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < tls.length(); i++) {
    SUM_Baseline b;
    st = tls[i].foundation_baseline(b);
    if (st == 0 && out.find(b) < 0)
      out.append(b);
    else if (st)
      some_unavailable = 1;
  }
  if (!some_unavailable) foundation_cache().enter(*this, out);
  return 0;
}

int SUM_Stream::foundation_closure(SUM_BaselineList& out, int& some_unavailable) const {
  SUM_Trace t("SUM_Stream::foundation_closure");
  out.clear();
  SUM_BaselineList explicit_bls, closure;
  int st = foundation_baselines(explicit_bls, some_unavailable);
  int members_unavailable = 0;
  if (st == 0) st = dependency_closures_util(closure, explicit_bls, members_unavailable);
  if (st) return failed(t, __LINE__, st);
  if (members_unavailable) some_unavailable = 1;
  // One baseline per component: the first met (the explicit ones come first).
  SUM_ComponentList seen;
  for (unsigned i = 0; i < closure.length(); i++) {
    SUM_Component c;
    if ((st = closure[i].component(c)) != 0) return failed(t, __LINE__, st);
    if (seen.find(c) >= 0) continue;
    seen.append(c);
    out.append(closure[i]);
  }
  return 0;
}

int SUM_Stream::foundation_baseline(const SUM_Component& component, SUM_Baseline& out) const {
  SUM_Trace t("SUM_Stream::foundation_baseline");
  if (is_null() || component.is_null()) return SUM_LOG_INT_ERROR();
  SUM_Timeline tl;
  int st = component_timeline(component, tl);
  if (st == 0) {
    st = tl.foundation_baseline(out);
    if (st && st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
    if (st == 0) return 0;
  } else if (st != SUM_NOT_FOUND) {
    return failed(t, __LINE__, st);
  }
  SUM_BaselineList closure;
  int unavailable = 0;
  st = foundation_closure(closure, unavailable);
  if (st) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < closure.length(); i++) {
    SUM_Component c;
    if ((st = closure[i].component(c)) != 0) return failed(t, __LINE__, st);
    if (c == component) {
      out = closure[i];
      return 0;
    }
  }
  return SUM_NOT_FOUND;
}

int SUM_Stream::latest_baseline(const SUM_Component& component, SUM_Baseline& out) const {
  SUM_Trace t("SUM_Stream::latest_baseline");
  SUM_Timeline tl;
  int st = component_timeline(component, tl);
  if (st == 0) st = tl.latest_baseline(out);
  if (st && st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
  return st;
}

int SUM_Stream::latest_or_foundation_baseline(const SUM_Component& component,
                                              SUM_Baseline& out) const {
  int st = latest_baseline(component, out);
  if (st == SUM_NOT_FOUND) st = foundation_baseline(component, out);
  return st;
}

int SUM_Stream::latest_or_foundation_baselines(SUM_BaselineList& out, int& some_unavailable) const {
  SUM_Trace t("SUM_Stream::latest_or_foundation_baselines");
  out.clear();
  SUM_BaselineList closure;
  int st = foundation_closure(closure, some_unavailable);
  if (st) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < closure.length(); i++) {
    SUM_Component c;
    SUM_Baseline latest;
    if ((st = closure[i].component(c)) != 0) return failed(t, __LINE__, st);
    st = latest_baseline(c, latest);
    if (st == SUM_NOT_FOUND)
      latest = closure[i];
    else if (st)
      return failed(t, __LINE__, st);
    out.append(latest);
  }
  return 0;
}

int SUM_Project::mod_comps(SUM_ComponentList& out) const {
  SUM_Trace t("SUM_Project::mod_comps");
  if (is_null()) return SUM_LOG_INT_ERROR();
  out.clear();
  // A project given its list keeps it; before one is given every component
  // of its repository counts.
  SUM_String text;
  int exists = 0;
  int rc = pvar_exists("SUM_PROJ_MOD_COMPS", exists);
  if (rc == 0 && exists) rc = pvar("SUM_PROJ_MOD_COMPS", text);
  if (rc) return failed(t, __LINE__, rc);
  if (exists) {
    std::string cur;
    for (const char* p = text;; p++) {
      if (*p == ',' || *p == '\0') {
        if (!cur.empty()) {
          SUM_Component c;
          rc = SUM_Component::construct_from_selector(SUM_String(cur.c_str()), SUM_Vob(), c);
          if (rc) {
            out.clear();
            return failed(t, __LINE__, rc);
          }
          out.append(c);
        }
        cur.clear();
        if (!*p) break;
      } else {
        cur += *p;
      }
    }
    return 0;
  }
  std::unique_ptr<SUM_ComponentIter> it(SUM_Component::list_components(vob()));
  for (it->first(); !it->is_done(); it->next()) out.append(it->current_item());
  int st = it->status();
  if (st && st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
  return 0;
}
