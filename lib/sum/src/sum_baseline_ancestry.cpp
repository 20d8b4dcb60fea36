// sum_baseline_ancestry.cpp - a baseline's place in the history: its
// predecessors and successors, whether it reached another baseline or a
// stream, and the timelines it contributed to or founded.
#include <memory>

#include "ks/imsg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_baseline_graph.h"
#include "sum/sum_baseline_msg.h"
#include "sum/sum_stream.h"
#include "sum/sum_timeline.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"

namespace {

// Hyperlinks from a baseline to a timeline: delivered into it, founded it.
enum { WK_DELIVER_ARC = 23, WK_FOUNDATION_ARC = 32 };
enum {
  MSG_NO_PREDECESSOR = 21,
  MSG_IMPORT_NO_PREDECESSOR = 77,
  MSG_INITIAL_NO_PREDECESSOR = 78,
  MSG_PREDECESSOR_UNKNOWN = 79
};

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

void bl_error(int index, const SUM_Baseline& b) {
  imsg_print(IMSG_ERROR, _sum_baseline_sum_msg_table_adr(), index, b.any_name());
}

// The next BASELINE entry after the first entry of any kind that holds the
// baseline; 1002 when it is not there or nothing follows.
int timeline_successor(const SUM_Baseline& baseline, const SUM_Timeline& timeline,
                       SUM_Baseline& out) {
  SUM_TimelineEntryList ents;
  int st = timeline.entries(ents);
  if (st) return st;
  unsigned i = 0;
  for (; i < ents.length(); i++) {
    if (ents[i].kind() == SUM_TimelineEntry::OTHER) continue;
    SUM_Baseline b;
    if ((st = ents[i].baseline(b)) != 0) return st;
    if (b == baseline) break;
  }
  for (i++; i < ents.length(); i++)
    if (ents[i].kind() == SUM_TimelineEntry::BASELINE) return ents[i].baseline(out);
  return SUM_NOT_FOUND;
}

}  // namespace

int SUM_Baseline::predecessors(SUM_BaselineList& list) const {
  SUM_Trace t("SUM_Baseline::predecessors");
  list.clear();
  SUM_Timeline tl;
  SUM_TimelineEntryList ents;
  int st = timeline(tl);
  if (st == 0) st = tl.entries(ents);
  if (st) return failed(t, __LINE__, st);
  int pos = sum_timeline_offset(*this, ents);
  if (pos < 0) return failed(t, __LINE__, SUM_FAILED);
  // The walk starts before the baseline's own entry, or it would list
  // the baseline as its own predecessor.
  if (pos == 0) return 0;
  st = tl.baseline_predecessors(pos - 1, list);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Baseline::successors(SUM_BaselineList& list) const {
  SUM_Trace t("SUM_Baseline::successors");
  list.clear();
  SUM_Timeline tl;
  int st = timeline(tl);
  if (st) return failed(t, __LINE__, st);
  SUM_Baseline next;
  st = timeline_successor(*this, tl, next);
  if (st == 0) list.append(next);
  if (st && st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
  SUM_TimelineList others;
  int unavailable = 0;
  st = timelines_contributed_to(others, unavailable);
  if (st) return failed(t, __LINE__, st);
  if (unavailable) return failed(t, __LINE__, SUM_FAILED);
  for (unsigned i = 0; i < others.length(); i++) {
    st = timeline_successor(*this, others[i], next);
    if (st == 0) list.append(next);
    if (st && st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
  }
  return 0;
}

int SUM_Baseline::nearest_predecessor(SUM_Baseline& out, int& initial) const {
  SUM_Trace t("SUM_Baseline::nearest_predecessor");
  if (is_null()) return SUM_LOG_INT_ERROR();
  initial = 0;
  int answer = 0;
  if (is_initial(answer)) return failed(t, __LINE__, SUM_FAILED);
  if (answer) {
    initial = 1;
    return SUM_NOT_FOUND;
  }
  if (is_import(answer)) return failed(t, __LINE__, SUM_FAILED);
  if (answer) return SUM_NOT_FOUND;
  SUM_Timeline tl;
  SUM_TimelineEntryList ents;
  int st = timeline(tl);
  if (st == 0) st = tl.entries(ents);
  if (st) return failed(t, __LINE__, st);
  int pos = -1;
  for (unsigned i = 0; i < ents.length() && pos < 0; i++) {
    if (ents[i].kind() != SUM_TimelineEntry::BASELINE) continue;
    SUM_Baseline b;
    if ((st = ents[i].baseline(b)) != 0) return failed(t, __LINE__, st);
    if (b == *this) pos = static_cast<int>(i);
  }
  if (pos < 0) return SUM_LOG_INT_ERROR();
  for (int i = pos - 1; i >= 0; i--) {
    SUM_TimelineEntry::Kind k = ents[i].kind();
    if (k != SUM_TimelineEntry::BASELINE && k != SUM_TimelineEntry::FOUNDATION_ARC) continue;
    st = ents[i].baseline(out);
    return st ? failed(t, __LINE__, st) : 0;
  }
  bl_error(MSG_NO_PREDECESSOR, *this);
  return failed(t, __LINE__, SUM_FAILED);
}

int SUM_Baseline::nearest_predecessor(SUM_Baseline& out) const {
  SUM_Trace t("SUM_Baseline::nearest_predecessor");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int initial = 0;
  int st = nearest_predecessor(out, initial);
  if (st == 0) return 0;
  if (st == SUM_NOT_FOUND)
    bl_error(initial ? MSG_INITIAL_NO_PREDECESSOR : MSG_IMPORT_NO_PREDECESSOR, *this);
  else
    bl_error(MSG_PREDECESSOR_UNKNOWN, *this);
  return failed(t, __LINE__, SUM_FAILED);
}

int SUM_Baseline::is_ancestor_of(const SUM_Baseline& other, int& answer) const {
  SUM_Trace t("SUM_Baseline::is_ancestor_of");
  if (is_null() || other.is_null()) return SUM_LOG_INT_ERROR();
  SUM_BaselineList one;
  one.append(other);
  SUM_BaselineGraph g;
  int st = g.is_ancestor_of(*this, one, answer);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Baseline::has_flowed_to(const SUM_Stream& stream, int& answer) const {
  SUM_Trace t("SUM_Baseline::has_flowed_to");
  if (is_null() || stream.is_null()) return SUM_LOG_INT_ERROR();
  SUM_BaselineGraph g;
  int st = g.has_flowed_to(*this, stream, answer);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Baseline::has_been_delivered(int& answer) const {
  return has_hyperlink(WK_DELIVER_ARC, 1, answer);
}

int SUM_Baseline::is_foundation_of_timeline(int& answer) const {
  return has_hyperlink(WK_FOUNDATION_ARC, 1, answer);
}

int SUM_Baseline::timelines_contributed_to(SUM_TimelineList& list, int& some_unavailable) const {
  SUM_Trace t("SUM_Baseline::timelines_contributed_to");
  list.clear();
  some_unavailable = 0;
  for (vob_wkobj_t type : {WK_FOUNDATION_ARC, WK_DELIVER_ARC}) {
    std::unique_ptr<SUM_VobObjectIter> it(hyperlinked_objects(type, 1));
    for (it->first(); !it->is_done(); it->next()) {
      SUM_Timeline tl = SUM_Timeline::convert(it->current_item());
      if (tl.is_null())
        some_unavailable = 1;
      else
        list.append(tl);
    }
    int st = it->status();
    if (st && st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
  }
  return 0;
}

int SUM_Baseline::timelines_based_on_this(SUM_TimelineList& list, int& some_unavailable) const {
  SUM_Trace t("SUM_Baseline::timelines_based_on_this");
  list.clear();
  some_unavailable = 0;
  std::unique_ptr<SUM_VobObjectIter> it(hyperlinked_objects(WK_FOUNDATION_ARC, 1));
  for (it->first(); !it->is_done(); it->next()) {
    SUM_Timeline tl = SUM_Timeline::convert(it->current_item());
    if (tl.is_null()) {
      some_unavailable = 1;
      continue;
    }
    SUM_TimelineEntryList ents;
    int st = tl.entries(ents);
    if (st) return failed(t, __LINE__, st);
    if (ents.is_empty() || ents[0].kind() != SUM_TimelineEntry::FOUNDATION_ARC) continue;
    SUM_Baseline b;
    if ((st = ents[0].baseline(b)) != 0) return failed(t, __LINE__, st);
    if (b == *this) list.append(tl);
  }
  int st = it->status();
  if (st && st != SUM_NOT_FOUND) some_unavailable = 1;
  return 0;
}
