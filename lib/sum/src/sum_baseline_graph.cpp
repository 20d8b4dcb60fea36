// sum_baseline_graph.cpp - SUM_BaselineGraph and SUM_BaselineGraphs.
//
// Each question holds a SUM_CacheControl for its whole run, so the entry
// lists, the arc-to-baseline answers and the entry-to-baseline answers are
// read once per run and dropped when the outermost run ends.
#include "sum/sum_baseline_graph.h"

#include <vector>

#include "ks/imsg.h"
#include "sum/sum_cache.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_component.h"
#include "sum/sum_msg.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "vob/vob_wkf.h"

namespace {

enum { MSG_CONTRIB_UNREADABLE = 65 };

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

SUM_Cache<SUM_Timeline, SUM_TimelineEntryList>& entries_cache() {
  static auto* cache = new SUM_Cache<SUM_Timeline, SUM_TimelineEntryList>();
  return *cache;
}

SUM_Cache<int, SUM_Baseline>& hlink_cache() {
  static auto* cache = new SUM_Cache<int, SUM_Baseline>();
  return *cache;
}

// The index of the first waiting interval on the timeline, or -1.
int queued_on(const TimelineOffsetPairList& q, const SUM_Timeline& t) {
  for (unsigned i = 0; i < q.length(); i++)
    if (q[i].m_timeline == t) return static_cast<int>(i);
  return -1;
}

// Records a contributed interval (t, 0, e) against the visited ends: a new
// timeline is queued whole; a known one only past its furthest visited end,
// by widening the interval still waiting for it when there is one.
void note_interval(const TimelineOffsetPair& p, SUM_HashTab<SUM_Timeline, int>& visited,
                   TimelineOffsetPairList& queue, const SUM_Trace& t) {
  int* v = visited.lookup(p.m_timeline);
  if (!v) {
    queue.append(p);
    visited.enter(p.m_timeline, p.m_end);
    if (t.is_on(4)) t.info(4, "tl_offsets_found.enter() %s", p.m_timeline.any_name());
    return;
  }
  if (*v >= p.m_end) return;
  int w = queued_on(queue, p.m_timeline);
  if (w >= 0) {
    if (queue[w].m_end < p.m_end) queue[w].m_end = p.m_end;
  } else {
    queue.append(TimelineOffsetPair(p.m_timeline, *v + 1, p.m_end));
  }
  visited.enter(p.m_timeline, p.m_end);
}

}  // namespace

int sum_timeline_offset(const SUM_Baseline& baseline, const SUM_TimelineEntryList& entries) {
  if (baseline.is_null()) {
    SUM_LOG_INT_ERROR();
    return -1;
  }
  for (unsigned i = 0; i < entries.length(); i++) {
    if (entries[i].kind() != SUM_TimelineEntry::BASELINE) continue;
    SUM_Baseline b;
    if (entries[i].baseline(b)) return -1;
    if (b == baseline) return static_cast<int>(i);
  }
  return -1;
}

int SUM_BaselineGraph::timeline_entries(SUM_TimelineEntryList& list, const SUM_Timeline& timeline) {
  SUM_Trace t("SUM_BaselineGraph::timeline_entries");
  if (timeline.is_null()) return SUM_LOG_INT_ERROR();
  if (entries_cache().lookup(timeline, list)) {
    if (t.is_on(4)) t.info(4, "Timeline found in cache: %s", timeline.any_name());
    return 0;
  }
  SUM_TimelineEntryList fresh;
  int st = timeline.entries(fresh);
  if (st) return failed(t, __LINE__, st);
  entries_cache().enter(timeline, fresh);
  if (t.is_on(4)) t.info(4, "Timeline not found in cache: %s", timeline.any_name());
  list = fresh;
  return 0;
}

int SUM_BaselineGraph::contributing_baselines(const SUM_TimelineEntryList& entries, int first,
                                              int end, SUM_BaselineList& list) {
  SUM_Trace t("SUM_BaselineGraph::contributing_baselines");
  if (first < 0 || first > end || end > static_cast<int>(entries.length()))
    return SUM_LOG_INT_ERROR();
  list.clear();
  tbs_dbid_tList misses;
  for (int i = end - 1; i >= first; i--) {
    SUM_TimelineEntry::Kind k = entries[i].kind();
    if (k != SUM_TimelineEntry::FOUNDATION_ARC && k != SUM_TimelineEntry::INTEGRATION_ARC) continue;
    SUM_Baseline b;
    if (hlink_cache().lookup(static_cast<int>(entries[i].dbid()), b)) {
      list.append(b);
      if (t.is_on(4))
        t.info(4, "Timeline ent found in cache: %u, Baseline %s", entries[i].dbid(), b.any_name());
    } else {
      misses.append(entries[i].dbid());
    }
  }
  if (misses.is_empty()) return 0;
  SUM_Timeline tl;
  int st = entries[0].timeline(tl);
  if (st) return failed(t, __LINE__, st);
  unsigned n = misses.length();
  std::vector<uint32_t> ids(n), dbids(n, 0);
  std::vector<vob_vob_h_t_struct*> vobs(n, nullptr);
  for (unsigned i = 0; i < n; i++) ids[i] = misses[i];
  if (t.is_on(4)) {
    t.info(4, "calling get_objs with %u hlinks from %d to %d", n, first, end);
    t.info(4, "   timeline is %s", tl.any_name());
  }
  int missing = 0;
  st = vob_hlink_hlinkhs_get_objs(tl.vob().handle(), ids.data(), static_cast<int>(n), 0, 1,
                                  vobs.data(), dbids.data(), &missing);
  if (st) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < n; i++) {
    if (!dbids[i] || !vobs[i]) {
      if (t.is_on(4)) t.info(4, "unavailable entry in timeline %s at %u", tl.any_name(), i);
      missing = 1;
      continue;
    }
    SUM_Baseline b(SUM_Vob(vobs[i]), dbids[i]);
    list.append(b);
    hlink_cache().enter(static_cast<int>(ids[i]), b);
  }
  if (missing) {
    imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), MSG_CONTRIB_UNREADABLE, tl.any_name());
    return failed(t, __LINE__, SUM_FAILED);
  }
  return 0;
}

int SUM_BaselineGraph::baselines_to_timeline_ht(const SUM_BaselineList& baselines,
                                                SUM_HashTab<SUM_Timeline, int>& table,
                                                TimelineOffsetPairList& pairs) {
  SUM_Trace t("SUM_BaselineGraph::baselines_to_timeline_ht");
  for (unsigned i = 0; i < baselines.length(); i++) {
    SUM_Timeline tl;
    int st = baselines[i].timeline(tl);
    SUM_TimelineEntryList ents;
    if (st == 0) st = timeline_entries(ents, tl);
    if (st) return failed(t, __LINE__, st);
    int off = sum_timeline_offset(baselines[i], ents);
    int* have = table.lookup(tl);
    if (!have || *have < off) table.enter(tl, off);
  }
  SUM_HashTabIter<SUM_Timeline, int> it(table);
  for (it.first(); !it.is_done(); it.next())
    pairs.append(TimelineOffsetPair(*it.curr_key(), 0, *it.curr_value()));
  return 0;
}

int SUM_BaselineGraph::contributing_tl_intervals(const TimelineOffsetPair& pair,
                                                 TimelineOffsetPairList& pairs) {
  SUM_Trace t("SUM_BaselineGraph::contributing_tl_intervals");
  SUM_TimelineEntryList ents;
  int st = timeline_entries(ents, pair.m_timeline);
  SUM_BaselineList contrib;
  if (st == 0) st = contributing_baselines(ents, pair.m_first, pair.m_end, contrib);
  SUM_HashTab<SUM_Timeline, int> table(32);
  if (st == 0) st = baselines_to_timeline_ht(contrib, table, pairs);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_BaselineGraph::is_ancestor_of(const SUM_Baseline& baseline, const SUM_BaselineList& others,
                                      int& result) const {
  SUM_Trace t("SUM_BaselineGraph::is_ancestor_of");
  SUM_CacheControl caching;
  if (baseline.is_null() || others.is_empty()) return SUM_LOG_INT_ERROR();
  SUM_Timeline tl, main;
  SUM_TimelineEntryList ents;
  SUM_Component comp;
  int st = baseline.timeline(tl);
  if (st == 0) st = timeline_entries(ents, tl);
  if (st == 0) st = baseline.component(comp);
  if (st == 0) st = comp.main_timeline(main);
  if (st) return failed(t, __LINE__, st);
  int c = sum_timeline_offset(baseline, ents);
  TimelineOffsetPair target(tl, 0, c);

  SUM_HashTab<SUM_Timeline, int> visited(32);
  TimelineOffsetPairList queue;
  st = baselines_to_timeline_ht(others, visited, queue);
  if (st) return failed(t, __LINE__, st);
  while (!queue.is_empty()) {
    TimelineOffsetPair p = queue[0];
    queue.remove(0);
    if (p == target) {
      result = 1;
      return 0;
    }
    if (p.m_timeline == tl) {
      if (tl == main) {
        result = 0;
        return 0;
      }
      if (p.m_end < 0 || c < 0) return SUM_LOG_INT_ERROR();
      if (p.m_end >= c) {
        result = 1;
        return 0;
      }
      continue;
    }
    if (p.m_timeline == main) continue;  // the main timeline brings in nothing
    TimelineOffsetPairList more;
    st = contributing_tl_intervals(p, more);
    if (st) return failed(t, __LINE__, st);
    for (unsigned i = 0; i < more.length(); i++) {
      // Met exactly: answered before a widening of the waiting interval on
      // the target's timeline could hide it.
      if (more[i] == target) {
        result = 1;
        return 0;
      }
      note_interval(more[i], visited, queue, t);
    }
  }
  result = 0;
  return 0;
}

int SUM_BaselineGraph::has_flowed_to(const SUM_Baseline& baseline, const SUM_Stream& stream,
                                     int& result) const {
  SUM_Trace t("SUM_BaselineGraph::has_flowed_to");
  SUM_CacheControl caching;
  if (baseline.is_null() || stream.is_null()) return SUM_LOG_INT_ERROR();
  SUM_Component comp;
  int st = baseline.component(comp);
  if (st) return failed(t, __LINE__, st);
  SUM_Timeline tl;
  st = stream.component_timeline(comp, tl);
  if (st == SUM_NOT_FOUND) {
    SUM_Baseline fdn;
    st = stream.foundation_baseline(comp, fdn);
    if (st == SUM_NOT_FOUND) {
      if (t.is_on(4)) t.info(4, "Component not visible in stream.");
      result = 0;
      return 0;
    }
    if (st) return failed(t, __LINE__, st);
    st = baseline.is_ancestor_of(fdn, result);
    return st ? failed(t, __LINE__, st) : 0;
  }
  if (st) return failed(t, __LINE__, st);
  SUM_TimelineEntryList ents;
  st = timeline_entries(ents, tl);
  if (st) return failed(t, __LINE__, st);
  SUM_Baseline latest;
  st = tl.latest_baseline(latest);
  if (st && st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
  int from = 0;
  if (st == 0) from = sum_timeline_offset(latest, ents);
  if (from < 0) from = 0;
  SUM_BaselineList list;
  st = contributing_baselines(ents, from, static_cast<int>(ents.length()), list);
  if (st) return failed(t, __LINE__, st);
  if (!latest.is_null()) list.prepend(latest);
  if (list.is_empty()) {
    result = 0;
    return 0;
  }
  st = is_ancestor_of(baseline, list, result);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_BaselineGraph::exclude_foundation_chain(const SUM_Timeline& excluded, int offset,
                                                SUM_HashTab<SUM_Timeline, int>& table) {
  SUM_Trace t("SUM_BaselineGraph::exclude_foundation_chain");
  table.enter(excluded, offset);
  // The timelines this chain has passed: damaged metadata may lead back.
  SUM_HashTab<SUM_Timeline, int> passed(32);
  passed.enter(excluded, 1);
  SUM_Baseline fdn;
  if (excluded.fdn_bl_at_offset(offset, fdn)) return failed(t, __LINE__, SUM_FAILED);
  for (;;) {
    SUM_Timeline tl;
    int st = fdn.timeline(tl);
    if (st) return failed(t, __LINE__, st);
    int main = 0;
    st = tl.is_main(main);
    if (st) return failed(t, __LINE__, st);
    if (main) {
      int was = table.lookup(tl) ? 1 : 0;
      table.enter(tl, 0);
      return was ? failed(t, __LINE__, SUM_FAILED) : 0;
    }
    if (passed.lookup(tl)) {
      imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), MSG_CONTRIB_UNREADABLE, tl.any_name());
      return failed(t, __LINE__, SUM_FAILED);
    }
    passed.enter(tl, 1);
    SUM_TimelineEntryList ents;
    st = timeline_entries(ents, tl);
    if (st) return failed(t, __LINE__, st);
    int o = sum_timeline_offset(fdn, ents);
    int* have = table.lookup(tl);
    if (!have || *have < o) table.enter(tl, o);
    SUM_Baseline next;
    if (tl.fdn_bl_at_bl(fdn, next)) return failed(t, __LINE__, SUM_FAILED);
    fdn = next;
  }
}

int SUM_BaselineGraph::has_common_ancestor(const SUM_Baseline& first, const SUM_Baseline& second,
                                           SUM_Timeline excluded, int excluded_offset,
                                           int& result) const {
  SUM_Trace t("SUM_BaselineGraph::has_common_ancestor");
  SUM_CacheControl caching;
  if (first.is_null() || second.is_null()) return SUM_LOG_INT_ERROR();
  SUM_Timeline t1, t2;
  int st = first.timeline(t1);
  if (st == 0) st = second.timeline(t2);
  if (st) return failed(t, __LINE__, st);
  if (t1 == t2) {
    if (t.is_on(4)) t.info(4, "Has common timeline %s", t1.any_name());
    result = 1;
    return 0;
  }
  result = 0;
  SUM_HashTab<SUM_Timeline, int> excl(32);
  st = exclude_foundation_chain(excluded, excluded_offset, excl);
  if (st) return failed(t, __LINE__, st);

  TimelineOffsetPairList q[2];
  SUM_HashTab<SUM_Timeline, int> found[2] = {SUM_HashTab<SUM_Timeline, int>(32),
                                             SUM_HashTab<SUM_Timeline, int>(32)};
  {
    SUM_BaselineList one;
    one.append(first);
    SUM_HashTab<SUM_Timeline, int> scratch(32);
    st = baselines_to_timeline_ht(one, scratch, q[0]);
    one.clear();
    one.append(second);
    SUM_HashTab<SUM_Timeline, int> scratch2(32);
    if (st == 0) st = baselines_to_timeline_ht(one, scratch2, q[1]);
    if (st) return failed(t, __LINE__, st);
  }
  if (q[0].is_empty()) return 0;
  // The first interval is taken from the head of queue 1 without removing it.
  TimelineOffsetPair cur = q[0][0];
  int side = 0;
  for (;;) {
    TimelineOffsetPairList more;
    st = contributing_tl_intervals(cur, more);
    if (st) return failed(t, __LINE__, st);
    for (unsigned i = 0; i < more.length(); i++) {
      const TimelineOffsetPair& p = more[i];
      const int* v = excl.lookup(p.m_timeline);
      if (v && (p.m_end <= *v || *v == 0)) {
        if (t.is_on(4)) {
          t.info(4, "Skipping timeline %s", p.m_timeline.any_name());
          t.info(4, "Exclude tl offset is %d, this offset %d", *v, p.m_end);
        }
        continue;
      }
      if (t.is_on(4)) t.info(4, "Not skipping timeline %s", p.m_timeline.any_name());
      if (found[1 - side].lookup(p.m_timeline)) {
        if (t.is_on(4)) t.info(4, "Timeline with Common Ancestor: %s", p.m_timeline.any_name());
        result = 1;
        return 0;
      }
      note_interval(p, found[side], q[side], t);
    }
    if (side == 0 && !q[1].is_empty()) {
      cur = q[1][0];
      q[1].remove(0);
      side = 1;
      continue;
    }
    if (q[0].is_empty()) return 0;
    cur = q[0][0];
    q[0].remove(0);
    side = 0;
  }
}

// ---- SUM_BaselineGraphs ----

namespace {

SUM_HashTab<SUM_Component, SUM_BaselineGraph*>& graph_table() {
  static auto* table = new SUM_HashTab<SUM_Component, SUM_BaselineGraph*>(32);
  return *table;
}

}  // namespace

SUM_BaselineGraphs::~SUM_BaselineGraphs() {
  SUM_Trace t("SUM_BaselineGraphs::~SUM_BaselineGraphs");
  {
    SUM_HashTabIter<SUM_Component, SUM_BaselineGraph*> it(graph_table());
    for (it.first(); !it.is_done(); it.next()) {
      if (t.is_on(4)) t.info(4, "Delete baseline graph for %s", it.curr_key()->any_name());
      delete *it.curr_value();
    }
  }
  graph_table().clear();
}

int SUM_BaselineGraphs::has_common_ancestor(const SUM_Component& component,
                                            const SUM_Baseline& first, const SUM_Baseline& second,
                                            SUM_Timeline excluded, int excluded_offset,
                                            int& result) {
  SUM_Trace t("SUM_BaselineGraphs::has_common_ancestor");
  if (first.is_null() || second.is_null() || component.is_null()) return SUM_LOG_INT_ERROR();
  SUM_BaselineGraph** have = graph_table().lookup(component);
  SUM_BaselineGraph* g = have ? *have : nullptr;
  if (!g) {
    g = new SUM_BaselineGraph;
    graph_table().enter(component, g);
    if (t.is_on(4)) t.info(4, "Enter BaselineGraphs component: %s", component.any_name());
  } else if (t.is_on(4)) {
    t.info(4, "BaselineGraph found in cache for comp: %s", component.any_name());
  }
  int st = g->has_common_ancestor(first, second, excluded, excluded_offset, result);
  return st ? failed(t, __LINE__, st) : 0;
}
