// sum_baseline_diff.h - BaselineDiff: which activities separate two baseline
// references of one component (or two streams, or two lists of references),
// with the modification counts each side holds.
#pragma once

#include <algorithm>

#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sum/sum_activity.h"
#include "sum/sum_baseline_vr.h"
#include "sum/sum_component.h"
#include "sum/sum_hashtab.h"
#include "sum/sum_lists.h"
#include "sum/sum_oid.h"
#include "sum/sum_progress_cb.h"
#include "sum/sum_version.h"
#include "vob/vob_diffchkpnt.h"

class SUM_Stream;

// One component's share of a difference.
class BlCompDiff {
 public:
  BlCompDiff() = default;
  int operator==(const BlCompDiff& o) const { return m_elem_oid == o.m_elem_oid; }
  // The change-set counts between the two sides, lower first (a side
  // without the activity counts 0).
  unsigned low_count() const { return std::min(count(m_first_count), count(m_second_count)); }
  unsigned high_count() const { return std::max(count(m_first_count), count(m_second_count)); }

  int32_t m_first_count = -1;  // -1: not in that side
  int32_t m_second_count = -1;
  SUM_Oid m_vob_family_oid;  // of the repository holding the root directory element
  SUM_Oid m_elem_oid;        // of the component's root directory element

 private:
  static unsigned count(int32_t c) { return c < 0 ? 0u : static_cast<unsigned>(c); }
};

// A version with its element, branch and number on that branch: the
// working record of the latest-version walks.
class LatestVersion {
 public:
  LatestVersion() = default;
  // Element, branch and number read from the version; the first failure.
  int init(const SUM_Version& version);
  int init(const SUM_Version& version, const SUM_Element& element, const SUM_NamedObject& branch,
           uint32_t number);
  // Entries are one per element.
  int operator==(const LatestVersion& o) const { return m_element == o.m_element; }
  int operator!=(const LatestVersion& o) const { return !(*this == o); }
  // Same element and branch, greater number (unsigned).  Versions of other
  // elements or branches log an internal error and count as later.
  int is_later_than(const LatestVersion& o) const;

  const SUM_Version& version() const { return m_version; }
  const SUM_Element& element() const { return m_element; }
  const SUM_NamedObject& branch() const { return m_branch; }
  uint32_t number() const { return m_number; }

 private:
  SUM_Version m_version;
  SUM_Element m_element;
  SUM_NamedObject m_branch;
  uint32_t m_number = 0;
};

class BaselineDiff {
 public:
  static constexpr uint32_t ABSENT = 0xFFFFFFFFu;

  BaselineDiff() = default;
  virtual ~BaselineDiff() = default;
  BaselineDiff(const BaselineDiff&) = default;
  BaselineDiff& operator=(const BaselineDiff&) = default;
  // A list that grows moves its records: copying would copy each one's
  // part list.
  BaselineDiff(BaselineDiff&&) = default;
  BaselineDiff& operator=(BaselineDiff&&) = default;

  int operator==(const BaselineDiff& o) const { return m_activity == o.m_activity; }
  const SUM_Activity& change_set() const { return m_activity; }
  SUM_Activity& change_set() { return m_activity; }
  vob_diffchkpnt_kind_t kind() const { return m_kind; }
  uint32_t first_count() const { return m_first; }
  uint32_t second_count() const { return m_second; }
  const BlCompDiffList& parts() const { return m_parts ? *m_parts : no_parts(); }

  // The versions the difference is made of, part by part.
  int versions(SUM_VersionList& out) const;
  int comps(SUM_ComponentList& out) const;

  // One pair of references of one component.
  static int compare(const SUM_BaselineVR& first, const SUM_BaselineVR& second, int no_merge,
                     int first_only, int warn_only, BaselineDiffList& out);
  static int compare(const SUM_BaselineVR& first, const SUM_BaselineVR& second, int no_merge,
                     int first_only, BaselineDiffList& out);
  // A reference against the baseline the stream would make now.
  static int compare(const SUM_BaselineVR& ref, const SUM_Stream& stream, int no_merge,
                     int first_only, BaselineDiffList& out);
  static int compare(const SUM_Stream& stream, const SUM_BaselineVR& ref, int no_merge,
                     int first_only, BaselineDiffList& out);
  // Lists, component by component; differing gets the references of the
  // first list that differ.
  static int compare(const SUM_BaselineVRList& first, const SUM_BaselineVRList& second,
                     int no_merge, int first_only, SUM_ProgressCB progress,
                     SUM_BaselineVRList& differing, BaselineDiffList& out, int& cancelled);
  static int compare(const SUM_BaselineVRList& list, const SUM_Stream& stream, int no_merge,
                     int first_only, SUM_ProgressCB progress, SUM_BaselineVRList& differing,
                     BaselineDiffList& out, int& cancelled);
  static int compare(const SUM_BaselineVRList& first, const SUM_BaselineVRList& second,
                     int no_merge, int first_only, SUM_BaselineVRList& differing,
                     BaselineDiffList& out);
  static int compare(const SUM_Stream& stream, const SUM_BaselineVRList& list, int no_merge,
                     int first_only, SUM_BaselineVRList& differing, BaselineDiffList& out);
  static int compare(const SUM_Stream& first, const SUM_Stream& second, int no_merge,
                     int first_only, BaselineDiffList& out);

  // Folds the records of one comparison into target: one record per
  // activity, one part per component it differs in.
  static void merge_lists(const BaselineDiffList& source, BaselineDiffList& target);

  // The versions of each difference, in the order of diffs: a caller that
  // converts the same differences twice reads their change sets once.
  static int diffs_versions(const BaselineDiffList& diffs, std::vector<SUM_VersionList>& out);
  // The elements of all differences, each once, in order of first appearance.
  static int diffs_to_elems(const BaselineDiffList& diffs, SUM_ElementList& out);
  static int diffs_to_elems(const std::vector<SUM_VersionList>& diff_versions,
                            SUM_ElementList& out);
  // The elements of the differences of kinds 1 and 3 entered with 1; count
  // grows by the elements that were not in the table.
  static int diffs_to_elems(const BaselineDiffList& diffs, SUM_HashTab<SUM_Element, int>& table,
                            int& count);
  // The latest version of each element.
  static int diffs_to_vers(const BaselineDiffList& diffs, SUM_VersionList& out);
  // The latest version of each element among the versions on the stream's
  // branches, entered in table (which keeps what it held).
  static int diffs_to_vers_in_stream(const BaselineDiffList& diffs, const SUM_Stream& stream,
                                     SUM_HashTab<SUM_Element, SUM_Version>& table);
  static int diffs_to_vers_in_stream(const std::vector<SUM_VersionList>& diff_versions,
                                     const SUM_Stream& stream,
                                     SUM_HashTab<SUM_Element, SUM_Version>& table);

 protected:
  // The versions with their elements, branches and numbers; an empty input
  // leaves out as it was.
  static int derive_LatestVersionList(const SUM_VersionList& versions, LatestVersionList& out);
  BaselineDiff(const SUM_Activity& activity, vob_diffchkpnt_kind_t kind, uint32_t first,
               uint32_t second)
      : m_activity(activity), m_kind(kind), m_first(first), m_second(second) {}
  // The part list to change: one another record holds too is copied first.
  BlCompDiffList& own_parts();

 private:
  friend class BaselineDiffMerge;
  // The records of a pair's answer (a type of the comparison's source),
  // appended to out.
  template <class Answer>
  static void append_answer(const Answer& answer, BaselineDiffList& out);
  static int stream_to_list(const SUM_Stream& stream, const SUM_ProgressCB& progress,
                            SUM_BaselineVRList& list, int& cancelled);
  static const BlCompDiffList& no_parts();

  SUM_Activity m_activity;
  vob_diffchkpnt_kind_t m_kind = 0;
  uint32_t m_first = ABSENT;
  uint32_t m_second = ABSENT;
  // The parts, null while there are none. A comparison gives all its
  // records with the same parts one list (a list starts at 32 slots, and a
  // comparison makes thousands of one-part records); a copy of a record
  // holds its list too. A list is changed only while one record holds it.
  std::shared_ptr<BlCompDiffList> m_parts;
};

// Folds the records of many comparisons into one target as merge_lists
// does, keeping its index of the target's activities from one fold to the
// next (merge_lists indexes the target anew on each call).  Only the merge
// may change the target while it lives.
class BaselineDiffMerge {
 public:
  explicit BaselineDiffMerge(BaselineDiffList& target);
  void add(const BaselineDiffList& source);
  // As add, moving the source's records (left empty).
  void add(BaselineDiffList&& source);

 private:
  template <class D>
  void fold(D&& s);
  // The record of list whose activity is a's; when none is, e (the number
  // the caller gives its record in list) is entered for it and fresh set.
  unsigned enter(const BaselineDiffList& list, const SUM_Activity& a, unsigned e, bool& fresh);
  void grow(const BaselineDiffList& list, size_t slots);

  BaselineDiffList& m_target;
  // The target's activities: each record's number + 1 in an open table
  // keyed by the record's own activity (0: a free slot), a power of two
  // long and at most three quarters full; a node each took ten times the
  // room.
  std::vector<unsigned> m_slots;
  size_t m_used = 0;
};

// A member component of a composite comparison and its member baseline on
// each side (either may be null).
class DependentDiff {
 public:
  DependentDiff() = default;
  DependentDiff(const DependentDiff&) = default;
  DependentDiff& operator=(const DependentDiff&) = default;
  virtual ~DependentDiff() = default;
  int operator==(const DependentDiff& o) const { return m_component == o.m_component; }
  SUM_Component component() const { return m_component; }
  int baselines(SUM_Baseline& first, SUM_Baseline& second) const {
    first = m_first;
    second = m_second;
    return 0;
  }

 protected:
  friend class BaselineDiff2;
  DependentDiff(const SUM_Component& c, const SUM_Baseline& first, const SUM_Baseline& second)
      : m_component(c), m_first(first), m_second(second) {}

 private:
  SUM_Component m_component;
  SUM_Baseline m_first, m_second;
};

// One component of a composite comparison: its reference on each side and
// what has been worked out for it so far.
struct CompDiff {
  SUM_Component component;
  SUM_BaselineVR first, second;
  BaselineDiffList activity_diffs;
  int activities_computed = 0;
  DependentDiffList member_diffs;
  int members_computed = 0;
  int is_explicit = 0;  // named by the caller, not only implied by a closure
};

// Comparison of configurations that hold composite baselines: every
// component of both closures, with its activity and member differences
// worked out on demand and kept.  Components are answered in the order
// they were entered (the first side's, then the second side's).
class BaselineDiff2 {
 public:
  BaselineDiff2() = default;
  virtual ~BaselineDiff2() = default;

  static int construct(const SUM_BaselineVRList& first, const SUM_BaselineVRList& second,
                       int no_merge, int first_only, BaselineDiff2& out);
  static int construct(const SUM_BaselineVR& first, const SUM_BaselineVR& second, int no_merge,
                       int first_only, BaselineDiff2& out);
  static int construct(const SUM_Stream& first, const SUM_Stream& second, int no_merge,
                       int first_only, BaselineDiff2& out);
  static int construct(const SUM_BaselineVRList& list, const SUM_Stream& stream, int no_merge,
                       int first_only, BaselineDiff2& out);

  int activity_diffs(const SUM_Component& component, int nclosure, int warn_only,
                     DiffBaselinesCb* cb, BaselineDiffList& diffs, int& cancelled);
  int activity_diffs(int nclosure, int warn_only, DiffBaselinesCb* cb, SUM_BaselineVRList& diff_bls,
                     BaselineDiffList& diffs, int& cancelled);
  int activity_diffs(int nclosure, BaselineDiffList& diffs);
  // Whether a component's activity differences stay kept once handed out
  // (the default). A caller that asks for each component once lets them go
  // to it whole instead of copying them; asked again, they are worked out
  // again.
  void keep_activity_diffs(bool keep) { m_keep_activity_diffs = keep; }
  int baseline_diffs(const SUM_Component& component, int direct, int include_self,
                     DependentDiffList& out);

 private:
  static int get_implied_vrbls(const SUM_BaselineVRList& refs, SUM_BaselineVRList& implied);
  CompDiff* entry(const SUM_Component& component);

  std::vector<CompDiff> m_table;
  int m_no_merge = 0;
  int m_first_only = 0;
  bool m_keep_activity_diffs = true;
};
