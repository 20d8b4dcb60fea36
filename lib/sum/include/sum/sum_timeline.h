// sum_timeline.h - SUM_Timeline, the history of one component in one stream
// (or a component's own main timeline), and SUM_TimelineEntry, one entry of
// it: a baseline made there, or the arc by which a baseline from elsewhere
// entered it.
//
// Entries come from the repository library oldest first; an offset into a
// timeline is the zero-based index of an entry in that order.  Each entry is
// a 16-byte record: event time (int64), stored kind (int32: 1 foundation arc,
// 2 integration arc, 3 baseline) and id (uint32: the baseline, or the
// hyperlink of the arc).
#pragma once

#include "sum/sum_hashtab.h"
#include "sum/sum_iter.h"
#include "sum/sum_lists.h"
#include "sum/sum_vob_cursor.h"
#include "sum/sum_vob_object.h"
#include "vob/vob_wkf_bl.h"

class SUM_Baseline;
class SUM_ActivityBase;
class SUM_PLevel;
class SUM_Stream;
class SUM_Component;
class SUM_StgArea;

class SUM_Timeline : public SUM_VobObject {
 public:
  SUM_Timeline() = default;
  SUM_Timeline(const SUM_Vob& vob, unsigned dbid) : SUM_VobObject(vob, dbid) {}
  SUM_Timeline(const SUM_Vob& vob, unsigned dbid, vob_mtype_t mtype)
      : SUM_VobObject(vob, dbid), m_mtype(mtype) {}
  SUM_Timeline(const SUM_Timeline&) = default;
  SUM_Timeline& operator=(const SUM_Timeline&) = default;
  ~SUM_Timeline() override = default;

  // 40 timeline object, 35 a component as its own main timeline, 28 an
  // activity-stored timeline, 0 when only the repository and id were known.
  vob_mtype_t mtype() const { return m_mtype; }

  static SUM_Timeline convert(const SUM_VobObject& object);
  static SUM_TimelineIter* timelines_in_vob(const SUM_Vob& vob);
  // A new timeline of the parent stream for the component, founded on the
  // baseline; the name is used only in older repositories.
  static int create(const SUM_VobObject& component, const SUM_VobObject& parent,
                    const SUM_Baseline& foundation, const char* name, const char* comment,
                    SUM_Timeline& out);

  // The component whose history this is, as a repository object: the
  // timeline itself for a main timeline, else the one its
  // "SUM_Timeline_Component" variable names.
  int component_object(SUM_VobObject& out) const;
  // The id of the stream the timeline belongs to; 1002 for a main timeline.
  int stream_id(unsigned& out) const;
  int stream(SUM_Stream& out) const;
  int component(SUM_Component& out) const;

  int is_main(int& main) const;
  int entries(SUM_TimelineEntryList& list) const;
  // The records entries() makes its entries of, oldest first, kept in the
  // area: a walk that reads each entry once needs no entry objects.
  int records(SUM_StgArea& area, const vob_timeline_t*& recs, int& count) const;
  int baselines(SUM_BaselineList& list) const;
  int foundation_baseline(SUM_Baseline& out) const;
  int fdn_bl_at_bl(const SUM_Baseline& baseline, SUM_Baseline& out) const;
  int fdn_bl_at_offset(int offset, SUM_Baseline& out) const;
  // The latest baseline, of a level at or above the given one (a null level
  // takes every level); labeled_only skips unlabeled baselines.  1002 when
  // none is left.
  int latest_baseline(const SUM_PLevel& level, int labeled_only, SUM_Baseline& out) const;
  int latest_baseline(const SUM_PLevel& level, SUM_Baseline& out) const;
  int latest_baseline(SUM_Baseline& out) const;
  int latest_interesting_ents(SUM_TimelineEntryList& list, int* latest_baseline,
                              int* latest_foundation_arc, int* previous_foundation_arc) const;
  int baseline_predecessors(int offset, SUM_BaselineList& list) const;
  int ok_to_destroy(int& ok) const;
  static int destroy(const SUM_Timeline& timeline);
  int arc_after_latest_bl(int& result) const;
  int foundation_arc_after_latest_bl(int& result) const;
  int arc_after_pred_bl(const SUM_Baseline& baseline, int& result) const;
  int baseline_index(SUM_HashTab<SUM_Baseline, int>& table);
  int create_duplicate_entry(unsigned hyperlink);

 private:
  int delete_object(const char* comment) const;
  int no_foundation_arc(int main_message) const;
  int foundation_before(const SUM_TimelineEntryList& list, int from, SUM_Baseline& out) const;

  vob_mtype_t m_mtype = 0;
};

class SUM_TimelineEntry {
 public:
  enum Kind { BASELINE = 0, FOUNDATION_ARC = 1, INTEGRATION_ARC = 2, OTHER = 3 };

  SUM_TimelineEntry();
  SUM_TimelineEntry(const SUM_Timeline& timeline, const vob_timeline_t& record);
  SUM_TimelineEntry(const SUM_TimelineEntry& other) = default;
  SUM_TimelineEntry& operator=(const SUM_TimelineEntry& other) = default;
  virtual ~SUM_TimelineEntry();

  Kind kind() const;
  long long etime() const { return m_etime; }
  unsigned dbid() const { return m_dbid; }
  int baseline(SUM_Baseline& out) const;
  int timeline(SUM_Timeline& out) const;
  int operator==(const SUM_TimelineEntry& o) const;
  int operator!=(const SUM_TimelineEntry& o) const { return *this == o ? 0 : 1; }

 private:
  long long m_etime = 0;
  int m_kind = 0;
  unsigned m_dbid = 0;
  SUM_Timeline m_timeline;
};

template <>
struct SUM_HashKey<SUM_TimelineEntry> {
  static uint32_t hash(const SUM_TimelineEntry& k) {
    SUM_Timeline t;
    k.timeline(t);
    return k.dbid() ^ static_cast<uint32_t>(k.etime()) ^
           SUM_HashKey<SUM_VobObject>::hash(static_cast<const SUM_VobObject&>(t));
  }
  static int equal(const SUM_TimelineEntry& a, const SUM_TimelineEntry& b) { return a == b; }
};
template <>
struct SUM_HashKey<SUM_Timeline> : SUM_HashKey<SUM_VobObject> {};

// Every timeline object of a repository, in chunks of 32 ids.
class TimelinesInVobIter : public SUM_TimelineIter {
 public:
  explicit TimelinesInVobIter(const SUM_Vob& vob);
  ~TimelinesInVobIter() override;
  void first() override;
  void next() override;
  int is_done() const override;
  int status() const override { return m_status; }
  SUM_Timeline& current_item() override;

 private:
  void read_chunk();
  void read_activity_timelines();

  SUM_Vob m_vob;
  SUM_Timeline m_current;
  SUM_VobCursor m_cursor;
  unsigned m_ids[32] = {};
  int m_count = 0;
  int m_pos = 0;
  int m_status = 0;
  unsigned m_activity_type = 0;  // older repositories: the timeline activity type
};
