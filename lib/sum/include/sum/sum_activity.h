// sum_activity.h - SUM_Activity, an activity of the change method and its
// change set: the versions it holds, those recorded within a range of its
// modification counts, its checkouts, the components it touches and the
// stream that owns it, on either storage scheme.
#pragma once

#include "sum/sum_activity_base.h"
#include "sum/sum_avlist.h"
#include "sum/sum_hashtab.h"
#include "sum/sum_iter.h"
#include "sum/sum_lists.h"
#include "sum/sum_oid.h"
#include "sum/sum_ov_entity.h"
#include "sum/sum_task.h"
#include "sum/sum_version.h"

class SUM_Stream;
class SUM_Component;
class SUM_Timeline;
class SUM_View;
struct cmd_findmerge_cb;

class SUM_Activity : public SUM_ActivityBase {
 public:
  // The cached modification count when no caller has set one.
  static constexpr unsigned UNKNOWN_MOD_COUNT = 0xFFFFFFFFu;

  SUM_Activity() = default;
  SUM_Activity(const SUM_Vob& vob, unsigned dbid) : SUM_ActivityBase(vob, dbid) {}
  SUM_Activity(const SUM_Activity& other) = default;
  SUM_Activity& operator=(const SUM_Activity& other) = default;
  ~SUM_Activity() override;

  int is_reparent_ok() const { return 0; }

  static SUM_Activity convert(const SUM_VobObject& object);
  static int construct_from_selector(const SUM_String& selector, const SUM_Vob& vob, int flag,
                                     SUM_Activity& out);
  static int construct_from_selector(const SUM_String& selector, const SUM_Vob& vob,
                                     SUM_Activity& out);

  int stream(SUM_Stream& out) const;
  int has_change_set(int& has) const;
  int change_set(SUM_VersionList& out, int& unreadable) const;
  int change_set_in_range(unsigned low, unsigned high, const SUM_Oid& vob_oid,
                          const SUM_Oid& elem_oid, SUM_VersionList& out) const;
  int checkouts(SUM_VersionList& out) const;
  int has_checkouts(int& has) const;
  int has_checkins(int& has) const;
  int fix_checkin(const SUM_Version& version) const;
  int fix_checkout(const SUM_Version& version) const;

  // The count a caller set (1002 while none is known), and the one the
  // repository holds now.
  int mod_count(unsigned& out) const;
  int set_mod_count(unsigned count);
  int current_mod_count(unsigned& out) const;

  // The components the change set touches, with the count recorded for
  // each (entry i of one belongs to entry i of the other).
  int components_modcnts(SUM_ComponentList& components, SUM_ModCntList& counts) const;
  int components(SUM_ComponentList& components) const;

  // ---- integration activities (sum_integration.cpp) ----
  enum IntegrationState { INTEGRATION_COMPLETE = 0, INTEGRATION_IN_PROGRESS = 1 };
  int init_integration_act();
  int complete_integration_act();
  int is_integration_activity(int& is_integration, int& in_progress) const;
  // 1002 when the activity has no integration record.
  int integration_state(IntegrationState& out) const;
  int contrib_baselines(SUM_BaselineVRList& out) const;
  int old_found_baselines(SUM_BaselineVRList& out) const;
  int contrib_delbybl(int& by_baseline) const;
  // What the operation brought in and what the stream stood on before,
  // restricted to the components the project modifies.
  int integration_config(SUM_BaselineVRList& contributing, SUM_BaselineVRList& found) const;
  // The last entry of the timeline whose id is key; 1002 when none is.
  int find_tl_index(const SUM_Timeline& timeline, const unsigned& key, int& index) const;
  int contrib_activities(SUM_ActivityList& out) const;
  int print_contributing_activities() const;
  // The readers of the two records, on their texts: the integration record
  // (0; 1002 for an empty text; 1001 after the message for one written by a
  // later version or missing its state), and the operation record's list
  // of the element (the last of that name) and its "DELBYBL" mark.
  static int parse_integration_record(const SUM_String& text, IntegrationState& state);
  static int parse_operation_record(const SUM_String& text, const char* element, SUM_String& list,
                                    int& by_baseline);

  // ---- making, naming, titles and removal (sum_activity_life.cpp) ----
  // An empty title takes the name; an empty name is made from the title
  // (1001 when that leaves nothing).  skip_ro makes an activity in a
  // read-only stream.  wkf_create is the first-class form, create the
  // older one (parent: the stream's activity folder, or the stream).
  static int wkf_create(const char* name, const char* title, const SUM_Stream& stream, int skip_ro,
                        const char* text, const char* comment, SUM_Activity& out);
  static int create(const char* name, const char* title, const SUM_ActivityBase& parent,
                    int skip_ro, const char* text, const char* comment, SUM_Activity& out);
  int set_name(const char* name, const char* comment) override;
  int set_name(const char* name, const char* comment, int internal);
  // The headline; the name when it is empty.
  virtual int title(SUM_String& out) const;
  virtual int set_title(const char* title, const char* comment, vob_op_t op);
  virtual int set_display_name(const char* name, const char* comment);
  // ok 0 (status 0) after the reason is printed.
  virtual int ok_to_destroy(int& ok) const;
  // behaviour: 0 a user's removal, 1 the engine's, 2 undoing a creation
  // (the tracking product is neither asked nor told).  The value becomes
  // null once the activity is gone.
  virtual int destroy(const char* text, const char* comment, OVBehavior behaviour);
  // Moves the version from this change set to the destination's, guarded
  // by mastership, locks, membership, a running integration, both
  // activities' triggers and the tracking product.
  int move_change_set_version(const SUM_Version& version, const SUM_Activity& destination,
                              const char* view_tag, const char* comment) const;

  // ---- tasks (first-class repositories only) ----
  int set_tasks(const SUM_TaskList& tasks) const;
  int add_task(const SUM_Task& task) const;
  // Appended to out, ten at a time from the repository.
  int get_tasks(SUM_TaskList& out) const;
  int rm_task(const SUM_Task& task) const;
  int clear_task() const;
  int has_task(int& has) const;

  // ---- the binding to the tracking product (sum_activity_ov.cpp) ----
  int set_ov_enabled(const SUM_OVEntityID& record, int check) const;
  int clear_ov_enabled(int check) const;
  int is_ov_enabled(int& linked, int check) const;
  int bound_ov_entity_id(SUM_OVEntityID& out, int check) const;
  int modified_while_OV_suspended(int& set) const;
  int set_modified_while_OV_suspended() const;
  int unset_modified_while_OV_suspended() const;
  // The title as the tracking product has it: not mirrored back.
  int set_title_from_Ostrova(const SUM_String& title, const SUM_String& comment) const;
  int is_in_single_stream_project(int& single) const;
  // Around a change-activity command on a linked activity: the project's
  // policies before, then after (which also unsets it from its views);
  // ovaction does both with a checkin of its checkouts in the view.
  int ovaction_preop(const char* comment) const;
  int ovaction_postop(const char* comment) const;
  int ovaction(const SUM_View& view, const char* comment, cmd_findmerge_cb& callbacks) const;

  // ---- activities in views (sum_activity_view.cpp) ----
  // Unsets the activity from the view it is set in; with checkouts
  // refused unless allowed; tell mirrors it to the tracking product.
  int unset_from_all_views(const char* comment, int tell, int allow_checkouts) const;
  int unset_from_all_views(const char* comment) const {
    return unset_from_all_views(comment, 1, 1);
  }
  int set_activity(const SUM_View& view, const char* comment, int flag) const;
  // The view this is the current activity of; 1002 when it is set in none.
  int current_view(SUM_View& out) const;
  // A view of this host to name the activity's versions in: the first of
  // its stream's views registered here, else the view it is set in, else
  // the first view registered here; 1002 when this host has none.
  int name_resolver_view(SUM_View& out) const;
  int start_work(const SUM_View& view, const char* comment) const {
    return set_activity(view, comment, 1);
  }
  // Checks in (or undoes) every checkout of the change set in the view,
  // through the merge engine's callback record (see sum/sum_verctl.h):
  // non-directories first, each group from its last key.  With count_only
  // nothing is changed and *count is the number of checkouts.  A stop
  // request from the callback sets stopped and ends the walk (result 0).
  int checkin(const SUM_View& view, cmd_findmerge_cb& callbacks, int& stopped, const char* comment,
              int count_only, int* count) const;
  int uncheckout(const SUM_View& view, cmd_findmerge_cb& callbacks, int& stopped,
                 const char* comment, int count_only, int* count) const;

 protected:
  int destroy_util(int flags, const char* text, const char* comment, vob_op_t op);
  int change_set_verctl(int kind, const SUM_View& view, cmd_findmerge_cb& callbacks, int& stopped,
                        const char* comment, int count_only, int& count) const;

 protected:
  int save_integration_info(const IntegrationState& state) const;
  int restore_integration_info(IntegrationState& state) const;
  int integration_info(SUM_String& text) const;
  int set_integration_info(const SUM_String& text) const;
  static const SUM_AVMapList& IntegrationAttrMap();
  // ---- end of integration activities ----

 private:
  int fix(const SUM_Version& version, int checked_out, const char* comment) const;

  unsigned m_mod_count = UNKNOWN_MOD_COUNT;
};

// Activities as table keys: by repository and database id (the count a
// caller set is not part of the key).
template <>
struct SUM_HashKey<SUM_Activity> : SUM_HashKey<SUM_VobObject> {};
