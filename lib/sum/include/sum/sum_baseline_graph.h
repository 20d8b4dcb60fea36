// sum_baseline_graph.h - baseline ancestry decided from the timelines.
//
// A baseline descends from another when the other can be reached by walking
// back from its entry along the timelines: the arcs before an entry bring in
// baselines of other timelines, whose own earlier entries bring in more.
// The walk works on intervals of entry lists and widens an interval in place
// rather than visiting a timeline twice.
#pragma once

#include "sum/sum_baseline.h"
#include "sum/sum_hashtab.h"
#include "sum/sum_lists.h"
#include "sum/sum_timeline.h"

class SUM_Component;
class SUM_Stream;

// The entries [first, end) of one timeline.
class TimelineOffsetPair {
 public:
  TimelineOffsetPair() = default;
  TimelineOffsetPair(SUM_Timeline timeline, int first, int end)
      : m_timeline(timeline), m_first(first), m_end(end) {}
  TimelineOffsetPair(const TimelineOffsetPair&) = default;
  TimelineOffsetPair& operator=(const TimelineOffsetPair&) = default;
  virtual ~TimelineOffsetPair() = default;

  int operator==(const TimelineOffsetPair& o) const {
    return m_end == o.m_end && m_first == o.m_first && m_timeline == o.m_timeline;
  }

  SUM_Timeline m_timeline;
  int m_first = 0;
  int m_end = 0;
};

class SUM_BaselineGraph {
 public:
  SUM_BaselineGraph() = default;
  virtual ~SUM_BaselineGraph() = default;

  // Whether the baseline is an ancestor of (or the same as) any of others.
  int is_ancestor_of(const SUM_Baseline& baseline, const SUM_BaselineList& others,
                     int& result) const;
  // Whether the baseline has reached the stream's history of its component.
  int has_flowed_to(const SUM_Baseline& baseline, const SUM_Stream& stream, int& result) const;
  // Whether the two share an ancestor outside the foundation chain that
  // everything based on the excluded timeline at the excluded offset inherits.
  int has_common_ancestor(const SUM_Baseline& first, const SUM_Baseline& second,
                          SUM_Timeline excluded, int excluded_offset, int& result) const;

  // The timeline's entries, from the walk's cache.
  static int timeline_entries(SUM_TimelineEntryList& list, const SUM_Timeline& timeline);
  // The baselines brought in by the arcs in [first, end), newest first.
  static int contributing_baselines(const SUM_TimelineEntryList& entries, int first, int end,
                                    SUM_BaselineList& list);
  // Each baseline's timeline with its largest offset, and one interval from
  // 0 to that offset per timeline.
  static int baselines_to_timeline_ht(const SUM_BaselineList& baselines,
                                      SUM_HashTab<SUM_Timeline, int>& table,
                                      TimelineOffsetPairList& pairs);
  static int contributing_tl_intervals(const TimelineOffsetPair& pair,
                                       TimelineOffsetPairList& pairs);
  // The offsets up to which each timeline of the foundation chain below
  // (excluded, offset) is shared; a main timeline is stored as 0.  A chain
  // that comes back to a timeline it has passed is damaged: 1001.
  static int exclude_foundation_chain(const SUM_Timeline& excluded, int offset,
                                      SUM_HashTab<SUM_Timeline, int>& table);
};

// The position of the baseline's own entry (kind BASELINE), or -1.
int sum_timeline_offset(const SUM_Baseline& baseline, const SUM_TimelineEntryList& entries);

// One graph per component, kept for the process.
class SUM_BaselineGraphs {
 public:
  SUM_BaselineGraphs() = default;
  virtual ~SUM_BaselineGraphs();
  SUM_BaselineGraphs(const SUM_BaselineGraphs&) = delete;
  SUM_BaselineGraphs& operator=(const SUM_BaselineGraphs&) = delete;

  int has_common_ancestor(const SUM_Component& component, const SUM_Baseline& first,
                          const SUM_Baseline& second, SUM_Timeline excluded, int excluded_offset,
                          int& result);
};
