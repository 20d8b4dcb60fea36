// sum_baseline.h - SUM_Baseline, one baseline of a project repository: one
// version of every element of a component as it stood in a stream, with the
// activities it contains.  A value (repository and id) that asks the
// repository library for everything else; the older scheme's information
// record is read on demand and kept until the value is assigned or goes.
//
// Baselines are objects of metatype 41 in repositories with first-class
// method objects, checkpoints (33) in older ones.
#pragma once

#include <memory>

#include "sum/sum_hashtab.h"
#include "sum/sum_iter.h"
#include "sum/sum_lists.h"
#include "sum/sum_stg_area.h"
#include "sum/sum_string.h"
#include "sum/sum_timeline.h"
#include "sum/sum_vob_cursor.h"
#include "sum/sum_vob_object.h"

class SUM_BaselineDependency;
class SUM_Component;
class SUM_Element;
class SUM_Version;
class SUM_PLevel;
class SUM_Stream;
class LabelBaselinesCb;

// The older scheme's record of a baseline: its timeline and information text.
struct SUM_BaselineInfo {
  unsigned timeline = 0;  // first word: the timeline's id
  SUM_String text;        // the information text ("bl_info" document)
};

class SUM_Baseline : public SUM_NamedObject {
 public:
  enum LabelingStatus {
    NOT_LABELED = 0,
    INCREMENTALLY_LABELED = 1,
    FULLY_LABELED = 2,
    IS_INITIAL = 3,
    NO_VERSIONS_TO_LABEL = 4
  };

  SUM_Baseline() = default;
  SUM_Baseline(const SUM_Vob& vob, unsigned dbid) : SUM_NamedObject(vob, dbid) {}
  // Copies start without the information record.
  SUM_Baseline(const SUM_Baseline& other) : SUM_NamedObject(other) {}
  SUM_Baseline& operator=(const SUM_Baseline& other);
  ~SUM_Baseline() override;

  int set_name(const char* new_name, const char* comment) override;

  static SUM_Baseline convert(const SUM_VobObject& object);
  // The same for an object whose kind was read with it.
  static SUM_Baseline convert(const SUM_VobObject& object, vob_mtype_t mtype);
  static int construct_from_selector(const SUM_String& selector, const SUM_Vob& vob, int flag,
                                     SUM_Baseline& out);
  static int construct_from_selector(const SUM_String& selector, const SUM_Vob& vob,
                                     SUM_Baseline& out);

  // Names (sum_baseline_name.cpp): the title from the stream's project's
  // naming template and a unique object name; import baselines.
  static int compute_baseline_name(const char* base_name, const SUM_Stream& stream,
                                   const SUM_Component& component, int allow_null_component,
                                   int more_to_come, SUM_String& title, SUM_String& object_name);
  static int compute_import_baseline_name(const char* lbtype_name, const SUM_Component& component,
                                          SUM_String& name);

  // What the baseline belongs to (sum_baseline_reads.cpp).
  int component(SUM_Component& out) const;
  // 1002, without a trace line, for a baseline on a main timeline.
  int stream(SUM_Stream& out) const;
  int is_initial(int& answer) const;
  int is_import(int& answer) const;
  int has_vermap(int& answer) const;
  // The version map (the label type its hyperlink leads to); unavailable is
  // set when that end cannot be reached.
  int vermap(SUM_VobObject& map, int& unavailable) const;
  int labeling_status(LabelingStatus& out) const;
  // What the labeling operations record after they change a baseline.
  void set_labeling_status(LabelingStatus status) const;
  // Every status but NOT_LABELED counts; recurse asks the members too.
  int is_labeled(int& answer, int recurse) const;
  // The activities of the change set that still exist, with their counts.
  int change_sets(SUM_ActivityList& out) const;

  // Promotion (sum_baseline_promote.cpp).
  int plevel(SUM_PLevel& out) const;
  int set_plevel(const SUM_PLevel& level, const char* comment, int fire_triggers);
  // 0 when the current user may change the baseline.
  int check_permission() const;

  int title(SUM_String& out) const;
  int set_title(const char* title, const char* comment) const;
  int timeline(SUM_Timeline& out) const;
  // The information text: the "bl_info" document, empty when there is none.
  int info_text(SUM_String& out) const;
  int change_set_pairs(tbs_dbid_tList& activities, tbs_dbid_tList& counts) const;

  // Composite dependencies.
  int dependencies(SUM_BaselineDependencyList& records) const;
  int dependencies(SUM_BaselineList& members, int& some_unavailable) const;
  int dependencies(SUM_BaselineList& members) const;
  SUM_BaselineIter* dependencies() const;
  int has_dependencies(int& answer) const;
  int reverse_dependency_list(int recursive, SUM_BaselineList& list) const;
  int reverse_dependency_print(int recursive, int depth) const;
  // Drops the reverse-dependency tables, for a caller that closes the
  // repositories they were built from.
  static void flush_reverse_dependencies();
  static int compute_reverse_dependencies(const SUM_VobList& pvobs,
                                          SUM_HashTab<SUM_Baseline, SUM_BaselineList>** tables);
  int reverse_dependency_lookup(int n, int depth,
                                SUM_HashTab<SUM_Baseline, SUM_BaselineList>** tables,
                                int print_header, int recursive, int& found) const;

  // ---- ancestry (sum_baseline_ancestry.cpp) ----
  // The baselines the timeline holds just before this one's entry: the
  // foundation arcs back to the previous baseline made there, and that one.
  int predecessors(SUM_BaselineList& list) const;
  // The next baseline of its own timeline and of each timeline it reached.
  int successors(SUM_BaselineList& list) const;
  // 1002 when there is none: is_initial tells the initial baseline apart.
  int nearest_predecessor(SUM_Baseline& out, int& is_initial) const;
  // As above, and says why there is none.
  int nearest_predecessor(SUM_Baseline& out) const;
  int is_ancestor_of(const SUM_Baseline& other, int& answer) const;
  int has_flowed_to(const SUM_Stream& stream, int& answer) const;
  int is_foundation_of_timeline(int& answer) const;
  int timelines_contributed_to(SUM_TimelineList& list, int& some_unavailable) const;
  int timelines_based_on_this(SUM_TimelineList& list, int& some_unavailable) const;
  // ---- end of ancestry ----
  // Version maps (sum_baseline_vermap.cpp).  This form reports a map that
  // cannot be reached (1001).
  int vermap(SUM_VobObject& map) const;
  // The version of the element that the version map labels.
  int selected_version(const SUM_Element& element, SUM_Version& out) const;
  // What a stream's config spec selects the baseline's versions by: the
  // version map's name, or "/main/0" of the initial baseline.
  int config_str(SUM_String& out) const;
  // 1 while a labeling run has the version map under its temporary name.
  int is_in_progress(int& answer) const;
  // Streams founded on the baseline and the components of its members
  // (sum_baseline_streams.cpp).  A new iterator; the caller deletes it.
  SUM_StreamIter* used_by_streams() const;
  int is_used_by_stream(int& answer) const;
  // The member components, one per dependency record.
  int dependency_scope(SUM_ComponentList& out) const;
  // The components of the closure of the baseline's own foundation.
  int full_dependency_scope(SUM_ComponentList& out) const;

  // ---- making, labeling and removing (sum_baseline_create.cpp,
  // sum_baseline_label.cpp, sum_baseline_remove.cpp) ----
  // An existing label type of the component's root repository as the
  // version map of a new import baseline on the component's main timeline.
  static int create_import(const SUM_VobObject& lbtype, const char* view_tag,
                           const SUM_Component& component, const char* comment, SUM_Baseline& out);
  // A copy of source directly behind it in its timeline, labeled as it is.
  static int clone(const char* view_tag, const SUM_Baseline& source, const char* base_name,
                   int more_to_come, const char* comment, SUM_Baseline& out);
  // Labels the baselines (and with with_dependencies their members):
  // incrementally, and with to_full fully as well.  A failing baseline sets
  // incomplete and the run goes on; a stop asked by the callback sets it
  // and ends the run with 0.
  static int upgrade_baselines(const SUM_BaselineList& baselines, int to_full,
                               int with_dependencies, int quiet, const char* view_tag,
                               const char* comment, LabelBaselinesCb callback, int& incomplete,
                               int fire_triggers);
  // Removes the baseline when nothing depends on it (the reasons printed
  // otherwise, 1001), under the removal triggers, and then its version map
  // (an import baseline's label type is given back instead).
  // skip_searches leaves out the scans for composites and recommendations.
  int destroy(int skip_searches, int skip_deliver_check, const char* view_tag, const char* comment);
  int destroy(const char* view_tag, const char* comment);
  // The streams recommending each baseline of the project repositories.
  static int compute_recbl_hash(const SUM_VobList& pvobs,
                                SUM_HashTab<SUM_Baseline, SUM_StreamList>& table);
  // ---- end of making, labeling and removing ----
 protected:
  int has_been_delivered(int& answer) const;
  const SUM_BaselineInfo* info() const;
  int set_plevel_pvt(const SUM_PLevel& level, const char* comment, int fire_triggers);
  // Links the version map; the baseline must have none and the map must
  // serve no other baseline (1072).
  int set_vermap(const SUM_VobObject& map) const;
  // A group of baselines made together shares one date and one time text.
  static void start_group_create();
  static void end_group_create();
  // ---- making and labeling ----
  static int create_and_reorder(const SUM_Timeline& timeline, const char* base_name,
                                const SUM_ActivityList& activities, const SUM_BaselineList& members,
                                const char* comment, int more_to_come, int insert_at, int nreorder,
                                const int* reorder, SUM_Baseline& out);
  static int create(const SUM_Timeline& timeline, const char* base_name,
                    const SUM_ActivityList& activities, const SUM_BaselineList& members,
                    const char* comment, int more_to_come, int insert_at, SUM_Baseline& out);
  static int create(const SUM_Timeline& timeline, const char* base_name,
                    const SUM_ActivityList& activities, const SUM_BaselineList& members,
                    const char* ignored, const char* comment, int more_to_come, int insert_at,
                    SUM_Baseline& out);
  int upgrade_to_incremental(const char* view_tag, const char* comment, int fire_triggers);
  int upgrade_to_full(const char* view_tag, const char* comment, int fire_triggers);
  int nearest_labeled_and_not_predecessors(SUM_Baseline& unlabeled, SUM_Baseline& labeled,
                                           SUM_Baseline& predecessor, int& from_foundation) const;
  int adjust_baselined_versions(SUM_VersionList& versions, const SUM_Baseline& labeled,
                                const SUM_Baseline& unlabeled) const;
  // ---- end of making and labeling ----
  // Whether the baseline may be removed: the checks run in a fixed order
  // and the first refusal is printed.
  int ok_to_destroy(int skip_searches, int skip_deliver_check, int& ok) const;
  int ok_to_destroy(int& ok) const;
  int modmaster_operation_ok(int& ok) const;

 private:
  int reverse_lookup_walk(int n, int depth, SUM_HashTab<SUM_Baseline, SUM_BaselineList>** tables,
                          int print_header, int recursive, int& found,
                          SUM_HashTab<SUM_Baseline, int>& visited) const;
  int reverse_list_walk(int recursive, SUM_BaselineList& list,
                        SUM_HashTab<SUM_Baseline, int>& visited) const;

  mutable std::unique_ptr<SUM_BaselineInfo> m_info;  // older scheme only; read on demand
};

template <>
struct SUM_HashKey<SUM_Baseline> : SUM_HashKey<SUM_VobObject> {};

// The closure of baselines under their dependencies: the given baselines
// first, then the members breadth first, each once.
int dependency_closures_util(SUM_BaselineList& closure, const SUM_BaselineList& baselines,
                             int& some_unavailable);

// Every baseline object of a repository, in chunks of 32 ids.
class BaselinesInVobIter : public SUM_BaselineIter {
 public:
  explicit BaselinesInVobIter(const SUM_Vob& vob);
  void first() override;
  void next() override;
  int is_done() const override;
  int status() const override { return m_status; }
  SUM_Baseline& current_item() override;

 private:
  void next_chunk();

  SUM_Vob m_vob;
  SUM_VobCursor m_cursor;
  unsigned m_ids[32] = {};
  int m_count = 0;
  int m_index = 0;
  int m_status = 0;
  vob_mtype_t m_mtype;
  SUM_Baseline m_current;
};

// The member baselines of a composite, over a copy of its records.
class DependencyIter : public SUM_BaselineIter {
 public:
  DependencyIter(const SUM_BaselineDependencyList& records, int status);
  ~DependencyIter() override;
  void first() override { m_index = 0; }
  void next() override { ++m_index; }
  int is_done() const override;
  int status() const override { return m_status; }
  SUM_Baseline& current_item() override;

 private:
  std::unique_ptr<SUM_BaselineDependencyList> m_records;
  unsigned m_index = 0;
  int m_status;
  SUM_Baseline m_current;
};

// The streams that have the baseline as a foundation baseline (hyperlinks
// of the well-known type 67 arriving at it).
class BaselineStreamIter : public SUM_StreamIter {
 public:
  explicit BaselineStreamIter(const SUM_Baseline& baseline);
  ~BaselineStreamIter() override;
  void first() override;
  void next() override;
  int is_done() const override;
  int status() const override;
  SUM_Stream& current_item() override;

 private:
  SUM_VobObjectIter* m_links;
  std::unique_ptr<SUM_Stream> m_current;
};
