// sum_integration.h - SUM_Integration, the resumable operation shared by
// deliver and rebase: its steps (OpnState), the outcome of the last step
// (IntegrationStatus), its fields, and the record it keeps in a stream
// attribute ("WKF_DELIVER" or "WKF_REBASE") so that another process can
// show, resume or cancel it.
#pragma once

#include <stdint.h>

#include "ks/imsg.h"
#include "sum/sum_activity.h"
#include "sum/sum_avlist.h"
#include "sum/sum_baseline.h"
#include "sum/sum_lists.h"
#include "sum/sum_stream.h"
#include "sum/sum_string.h"
#include "sum/sum_utl_bllist.h"
#include "sum/sum_vob_object.h"

// A merge option as the merge commands keep it (query and serial modes).
typedef int32_t vob_option_t;

class SUM_NewConfig;
class SUM_ConfigSpecId;
class SUM_ContextMerge;
class SUM_View;
class SUM_StgArea;
class SUM_ElementCB;
class SUM_SortedVersionListCB;
class SUM_FcsetKeyArray;
struct cmd_findmerge_cb;
struct vob_vob_h_t_struct;
struct tbs_uuid_s;

enum { SUM_INTEGRATION_MSG_COUNT = 139 };
extern "C" const imsg_catalog_t* _sum_integration_sum_msg_table_adr(void);

class SUM_Integration {
 public:
  enum OpnState {
    no_state = 0,
    no_work_todo,
    prepared,
    nimbo_preop_done,
    op_committed,
    stream_posted,
    cspec_updated,
    view_reloaded,
    integact_created,
    integact_set,
    merging,
    reprocess_merging,
    merged,
    context_merged,
    checkedin,
    nimbo_postop_done,
    integarc_drawn,
    integact_cleared,
    config_updated,
    environment_updated,
    completed,
    cancelled
  };
  // Values 42 to 87 and 89 belong to the concrete operations.
  enum IntegrationStatus : int32_t {
    st_ok = 0,
    st_not_found = 1,
    st_interrupted = 2,
    st_newer_format = 3,
    st_unexpected = 4,
    st_no_operation = 5,
    st_in_progress = 6,
    st_nothing_to_merge = 7,
    st_view_checkouts = 8,
    st_view_in_use = 9,
    st_cspec_stale = 10,
    st_act_not_created = 11,
    st_act_not_set = 12,
    st_act_not_unset = 13,
    st_act_not_removed = 14,
    st_unco_failed = 15,
    st_cset_not_empty = 16,
    st_ci_failed = 17,
    st_act_has_checkins = 18,
    st_act_moved = 19,
    st_view_no_activity = 20,
    st_view_other_activity = 21,
    st_view_unknown = 22,
    st_view_context_lost = 23,
    st_snapshot_root_missing = 24,
    st_view_not_started = 26,
    st_save_failed = 27,
    st_restore_failed = 28,
    st_state_corrupted = 29,
    st_data_corrupted = 30,
    st_dir_merge_failed = 31,
    st_file_co_failed = 32,
    st_unexpected_merge = 33,
    st_files_invisible = 34,
    st_co_other_activity = 35,
    st_file_merge_failed = 36,
    st_merge_error = 37,
    st_context_merge_failed = 38,
    st_being_cancelled = 39,
    st_not_mastered = 40,
    st_record_changed = 41,
    st_policy_checkouts = 88,
    st_ov_not_supported = 90,
    st_ov_not_installed = 91,
    st_ov_connect_failed = 92,
    st_ov_workon_failed = 93,
    st_ov_complete_failed = 94,
    st_ov_policy_refused = 95,
    st_ov_notify_failed = 96,
    st_ok_97 = 97,
    st_ok_98 = 98,
    st_ok_99 = 99,
    st_reported = 100,
    st_ok_101 = 101,
    st_dir_co_failed = 102,
    st_new_merges = 103
  };
  enum DeliverOpType : int32_t {};

  SUM_Integration();
  SUM_Integration(const SUM_Integration&) = default;
  SUM_Integration& operator=(const SUM_Integration&) = default;
  virtual ~SUM_Integration();

  // ---- the operation's own slots, in their fixed order ----
  virtual int operation_name_lc(SUM_String& out) const;
  virtual int operation_name_cap(SUM_String& out) const;
  virtual SUM_String status_msg() const = 0;
  virtual int check_operation_pvar();
  virtual int initialize_format();
  virtual int posted(int& out);
  virtual int optype(DeliverOpType& out);
  virtual int selectedbls(int& out);
  virtual int target_stream(SUM_Stream& out);
  virtual SUM_Stream target_stream() = 0;
  virtual int baselines(SUM_BaselineList& out);
  virtual int bls_created(SUM_BaselineList& out);
  virtual int fdn_bls_in_stream_bls(SUM_BaselineList& out);
  virtual int orig_replica(SUM_Replica& out);
  virtual int integrator(SUM_String& out);
  virtual int ov_remastered_acts(SUM_ActivityList& out);
  virtual int set_baselines(const SUM_BaselineList& bls);
  virtual int set_target_stream(const SUM_Stream& s);
  virtual int set_bls_created(const SUM_BaselineList& bls);
  virtual int set_fdn_bls_in_stream_bls(const SUM_BaselineList& bls);
  virtual int set_posted(const int& posted);
  virtual int set_optype(const DeliverOpType& type);
  virtual int set_orig_replica(const SUM_Replica& r);
  virtual int set_integrator(const SUM_String& name);
  virtual int set_ov_remastered_acts(const SUM_ActivityList& acts);
  virtual int new_config(SUM_NewConfig*& out);
  virtual int cspec_id(SUM_ConfigSpecId& out);
  virtual int set_new_config(SUM_NewConfig*& config);
  virtual int set_cspec_id(SUM_ConfigSpecId& id);
  virtual int get_state_from_pvar(OpnState& out);
  virtual int get_details(const SUM_Stream& stream, int& found);
  virtual int start(const SUM_Stream& stream) = 0;
  virtual int restart(const SUM_Stream& stream) = 0;
  virtual int prepare_view(const SUM_View& view) = 0;
  virtual int activities(SUM_ActivityList& out) const = 0;
  virtual int check_merge() = 0;
  virtual int cancel() = 0;
  virtual int do_integration(OpnState from) = 0;
  virtual int versions_to_merge(SUM_VersionList& out, int& flag) const = 0;
  virtual int augment_context_merge(SUM_ContextMerge& merge) = 0;
  virtual int restore_from_pvar(const int& lenient) = 0;
  virtual int save_to_pvar() = 0;

  // ---- accessors ----
  const SUM_Stream& op_stream() const { return m_stream; }
  const long long& op_start_time() const { return m_start_time; }
  const long long& op_restart_time() const { return m_restart_time; }
  const SUM_View& op_target_view() const { return m_target_view; }
  const SUM_String& op_owner() const { return m_owner; }
  const SUM_Activity& op_integration_activity() const { return m_integration_activity; }
  const OpnState& op_state() const { return m_state; }
  const SUM_String& op_state_string() const;
  const int& op_format() const { return m_format; }
  const IntegrationStatus& op_status() const { return m_status; }
  int is_null() const { return m_stream.is_null() ? 1 : 0; }
  void set_merge_options(int ok, int gmerge, vob_option_t query, vob_option_t serial);
  void merge_options(int& ok, int& gmerge, vob_option_t& query, vob_option_t& serial) const;
  void set_version_control(int on) { m_version_control = on; }
  int version_control() const { return m_version_control; }
  int set_skip(int skip) {
    m_skip = skip;
    return 0;
  }
  int proceed_on_verctl_error() const { return m_skip; }
  int set_cli(int cli) {
    m_cli = cli;
    return 0;
  }
  int cli_called() const { return m_cli; }
  const int& get_deferred_merge_dirs() const { return m_deferred_merge_dirs; }
  const int& get_deferred_merge_files() const { return m_deferred_merge_files; }
  // The packed record as last read from or written to the stream.
  const SUM_String& op_record_text() const { return m_record_text; }

  // ---- the record's tag maps (built once, kept for the process) ----
  static const SUM_AVMapList& SUM_Integration_DeliverMap();
  static const SUM_AVMapList& SUM_Integration_RebaseMap();
  static const SUM_AVMapList& SUM_Integration_StateMap();
  // 1 when an active entry has an id of a deliver-only attribute (6 to 14).
  static int IsDeliverMap(const SUM_AVMapList& maps);

  static OpnState increment_state(const OpnState& s) { return static_cast<OpnState>(s + 1); }
  static OpnState decrement_state(const OpnState& s) { return static_cast<OpnState>(s - 1); }

  // The text of the current status from the base's table.
  SUM_String status_msg_common() const;
  void print_errmsg() const;
  void print_warnmsg() const;
  void print_okmsg() const;
  // The "-preview" activity list: 1002 after its line when there is none.
  int print_activities(const int& short_form) const;
  int print_activities_utl(const SUM_ActivityList& acts, const int& short_form) const;
  // The versions still to merge, by path name in the current view (else
  // the operation's); 1002 after its line when they cannot be listed.
  int print_versions() const;
  int print_preview(const int& short_form) const;
  // Runs the operation's last step (do_integration from "completed").
  int complete();

 protected:
  // ---- common steps ----
  int start_common(const SUM_Stream& stream);
  int restart_common(const SUM_Stream& stream);
  int validate_common() const;
  // The view steps (sum_integration_view.cpp): view becomes the target view
  // once it is free and can be reached; the checks an operation in progress
  // makes of its view and activity before it goes on.
  int prepare_view_common(const SUM_View& view);
  int verify_view_access(SUM_View& view);
  int check_operation_common(const SUM_Stream& stream);
  // The "-status" report of an operation in progress.
  int print_details_common() const;

  // ---- the integration activity ----
  int create_integration_activity(SUM_Stream& stream);
  int setact_integration_activity();
  int check_integration_activity();
  int undo_setact_integration_activity();
  int remove_integration_activity();

  // ---- the stored record ----
  static int integration_info(const SUM_Stream& stream, const char* name, SUM_String& text);
  static int unpack_operation(const SUM_Stream& stream, const char* name, SUM_AVList& list);
  int check_integration_info(const char* name);
  int set_integration_info(const char* name, const SUM_String& text);
  int clear_integration_info(const char* name);
  int save_operation(const char* name, SUM_AVList& list);
  int restore_operation(const char* name, SUM_AVList& list, const int& lenient);
  // The text part of the restore: unpacks text into list and applies its
  // values; the references are resolved in the stream's repository.
  int restore_text(const SUM_String& text, SUM_AVList& list, const int& lenient);
  int set_state_and_save_to_pvar(OpnState state);
  // The integration configuration document on the integration activity
  // (nothing is written while there is none).
  int save_integration_config(const char* name, const SUM_BaselineList& contributing,
                              const SUM_BaselineList& old_foundation, const int& by_baseline);

  // ---- the merge engine (sum_integration_merge.cpp) ----
  // Dispositions of a file version in the file merge.
  enum MergeDisposition { MERGE_FIRST_PASS = 0, MERGE_NONE = 1, MERGE_NEVER = 2, MERGE_USER = 3 };
  int do_merge(cmd_findmerge_cb& cb, SUM_ElementCB& element_cb, SUM_SortedVersionListCB& list_cb);
  // The command-line file phase; tag_buffer holds 1024 bytes.
  int do_merge_files(cmd_findmerge_cb& cb, SUM_FcsetKeyArray* keys, unsigned count,
                     SUM_VersionList versions, SUM_StgArea& area, char* tag_buffer,
                     const tbs_uuid_s& view, int graphical, int ok, vob_option_t query,
                     vob_option_t serial);
  int do_context_merge();

  // ---- checkouts, checkins and their repairs (sum_integration_merge_co.cpp) ----
  int verify_checkout_to_intact(const SUM_Element& element, cmd_findmerge_cb& cb, int& intact,
                                int& cancelled);
  int verify_checkouts(const SUM_VersionList& versions);
  int verify_checkouts();
  // The checkouts in the target view of the elements of versions that a
  // killed run of this operation made and did not finish: the view loads
  // them and the integration activity records them, as if it had lived.
  int take_over_checkouts(const SUM_VersionList& versions);
  int verify_checkins();
  int do_checkin(cmd_findmerge_cb& cb);
  int undo_checkin();
  int undo_merge(cmd_findmerge_cb& cb);
  // The versions of list that against does not hold; with flag, only those
  // without an activity.
  static int diff_vers_list(const SUM_VersionList& list, int flag, const SUM_VersionList& against,
                            SUM_VersionList& out);

  int record_status(IntegrationStatus s);
  int record_err_status() { return record_status(st_unexpected); }
  int set_status_ok() {
    m_status = st_ok;
    return 0;
  }

  // ---- fields ----
  void set_failed_dirs(int n) { m_failed_dirs = n; }
  void set_deferred_merge_dirs(int n) { m_deferred_merge_dirs = n; }
  void set_deferred_merge_files(int n) { m_deferred_merge_files = n; }
  void set_files_merged(int n) { m_files_merged = n; }
  void set_dirs_merged(int n) { m_dirs_merged = n; }
  const int& get_failed_dirs() const { return m_failed_dirs; }
  const int& get_files_merged() const { return m_files_merged; }
  const int& get_dirs_merged() const { return m_dirs_merged; }
  SUM_Stream stream() const { return m_stream; }
  SUM_View target_view() const { return m_target_view; }
  SUM_String owner() const { return m_owner; }
  SUM_Activity integration_activity() const { return m_integration_activity; }
  long long start_time() const { return m_start_time; }
  long long restart_time() const { return m_restart_time; }
  OpnState state() const { return m_state; }
  int int_state() const { return m_state; }
  int format() const { return m_format; }
  void set_stream(const SUM_Stream& s) { m_stream = s; }
  void set_start_time(long long t) { m_start_time = t; }
  void set_restart_time(long long t) { m_restart_time = t; }
  void set_owner(const SUM_String& o) { m_owner = o; }
  void set_target_view(const SUM_View& v) { m_target_view = v; }
  void set_integration_activity(const SUM_Activity& a) { m_integration_activity = a; }
  void set_format(int f) { m_format = f; }
  void set_state(OpnState s) { m_state = s; }
  void set_state(int s) { m_state = static_cast<OpnState>(s); }
  void unset_target_view() { m_target_view = SUM_View(); }
  void set_status(IntegrationStatus s) { m_status = s; }

 private:
  int check_mergetype(vob_vob_h_t_struct* vob, unsigned elem, int& disposition);
  int do_versions_checkout(const SUM_View& view, const SUM_Version* versions, int first, int count,
                           int first_batch, int last_batch, cmd_findmerge_cb& cb, int* results,
                           int& cancelled);
  // The part of each per-element loop that re-reads the record at element
  // 0, 100, 200 ...: 0, or the failure of check_operation_pvar.
  int check_every_hundred(unsigned index);

  // Whether the target view is tracked; 1001 (status 4 or 90) when it
  // cannot be used.
  int tracking_check(int& enabled);

  SUM_Stream m_stream;
  long long m_start_time = 0;
  long long m_restart_time = 0;
  SUM_String m_owner;
  OpnState m_state = no_state;
  int m_format = 0;
  int m_merge_ok = 0;
  int m_merge_gmerge = 1;
  vob_option_t m_merge_query = 0;
  vob_option_t m_merge_serial = 0;
  SUM_View m_target_view;
  SUM_Activity m_integration_activity;
  IntegrationStatus m_status = st_ok;
  int m_cli = 0;
  int m_version_control = 1;
  int m_skip = 0;
  int m_failed_dirs = 0;
  int m_deferred_merge_dirs = 0;
  int m_deferred_merge_files = 0;
  int m_files_merged = 0;
  int m_dirs_merged = 0;
  SUM_String m_record_text;

 public:
  // The merge engine as deliver's merge, checkin and undo steps, with the
  // command layer's findmerge record (it installs them with its findmerge).
  static int engine_merge_step(SUM_Integration& op, cmd_findmerge_cb& cb, int& files, int& dirs);
  // The same with the caller's element and sorted-list hooks.
  static int engine_merge_step(SUM_Integration& op, cmd_findmerge_cb& cb, SUM_ElementCB& element_cb,
                               SUM_SortedVersionListCB& list_cb, int& files, int& dirs);
  static int engine_checkin_step(SUM_Integration& op, cmd_findmerge_cb& cb);
  static int engine_undo_checkin_step(SUM_Integration& op);
  static int engine_undo_merge_step(SUM_Integration& op, cmd_findmerge_cb& cb);
};
