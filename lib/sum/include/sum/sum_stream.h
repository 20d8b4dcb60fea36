// sum_stream.h - streams, projects and views of the method.  Streams and
// projects answer on either storage scheme: first-class objects (feature
// level 7 and above) or nodes of the older activity tree
// (sum_stream.cpp, sum_project.cpp; folders in sum/sum_folder.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sum/sum_activity_base.h"
#include "sum/sum_config_spec_id.h"
#include "sum/sum_hashtab.h"
#include "sum/sum_iter.h"
#include "sum/sum_lists.h"

class SUM_ImsgPresenter;

class SUM_Project;
class SUM_Component;
class SUM_Timeline;
class SUM_Baseline;
class SUM_OVEntityID;
class SUM_Activity;
class SUM_Stream;
class SUM_Folder;
class SUM_Replica;
class SUM_View;
class SUM_NewConfig;
struct tbs_uuid_s;
class SUM_PLevel;

// A branch type as the method reads it.
class SUM_BranchType : public SUM_NamedObject {
 public:
  SUM_BranchType() = default;
  SUM_BranchType(const SUM_Vob& vob, unsigned dbid) : SUM_NamedObject(vob, dbid) {}
  ~SUM_BranchType() override = default;
  // The object as a branch type (14), or a null one.
  static SUM_BranchType convert(const SUM_VobObject& object);
  // The stream that owns the branch type; 1002 when none does, 1001 when
  // the owner is no stream.
  int stream(SUM_Stream& out) const;
};

template <>
struct SUM_HashKey<SUM_BranchType> {
  static uint32_t hash(const SUM_BranchType& k) { return SUM_HashKey<SUM_VobObject>::hash(k); }
  static int equal(const SUM_BranchType& a, const SUM_BranchType& b) { return a == b; }
};

class SUM_Stream : public SUM_ActivityBase {
 public:
  SUM_Stream() = default;
  SUM_Stream(const SUM_Vob& vob, unsigned dbid) : SUM_ActivityBase(vob, dbid) {}

  // The object as a stream (39, or an older activity object of the stream
  // type), or a null stream.
  static SUM_Stream convert(const SUM_VobObject& object);
  static int construct_from_selector(const SUM_String& selector, const SUM_Vob& vob,
                                     SUM_Stream& out);
  int project(SUM_Project& out) const;
  // 1 for its project's default integration stream; two mounted replicas
  // of one family print message 85 and answer 1002.
  int is_integration_stream(int& answer) const;

  // ---- naming ----
  // The name checks, then the change-stream trigger around the rename;
  // 1001 for a refused name (nothing changed, no trigger).
  int set_name(const char* name, const char* comment) override;
  // A stream never moves to another parent.
  int is_reparent_ok() const { return 0; }
  int title(SUM_String& out) const;
  int set_title(const char* title, const char* comment, vob_op_t op);
  int set_display_name(const char* name, const char* comment);

  // ---- relations ----
  // The branch type the stream's versions are made on (its
  // StreamBranchType link); 1001 when it has none.
  int branch_type(SUM_BranchType& out) const;
  // The child streams: recursive 0 clears out first; nonzero appends the
  // descendants at every depth to what out holds.
  int streams(SUM_StreamList& out, int recursive) const;
  // The identities of the direct child streams, in streams()'s order: a
  // listing that walks them once makes each stream as it reaches it.
  int child_stream_ids(std::vector<uint32_t>& out) const;
  // A new iterator over the child streams (every depth with recursive).
  SUM_StreamIter* child_streams(int recursive) const;
  // local: whether this replica masters the stream; unless quiet, warning
  // 41 names the master.  0 also when it is mastered elsewhere.
  int check_local_mastership(int quiet, int& local) const;
  // The stream template of a project repository: the template project's
  // integration stream.  exists is written only when a template project
  // is found.
  static int stream_template_exists(vob_vob_h_t_struct* vob, SUM_Stream& out, int& exists);
  // 0 when the process's user may change the stream: anyone while
  // "POLICY_CHSTREAM_UNRESTRICTED" is enabled in context, else the
  // repository asks.
  int check_permission() const;

  // ---- targets, recorded delivers and mastership ----
  int deliver_stream(SUM_Stream& target) const;
  int set_deliver_stream(const SUM_Stream& target, const char* comment, int fire_triggers);
  int rebase_stream(SUM_Stream& source) const;
  // Links each baseline to this stream's timeline of its component once.
  int record_deliver(const SUM_BaselineList& baselines, const SUM_View& view, const char* comment);
  int undo_recorded_deliver(const SUM_BaselineList& baselines, const SUM_View& view,
                            const char* comment);
  // Hands the stream and what belongs to it (its activities, timelines and
  // branch type) to the replica.
  int chmaster_all(const SUM_Replica& replica, int override, const char* comment);
  int child_streams_local_mastership(int& all_local) const;
  // An obsolete stream is read-only.
  int is_read_only(int& answer) const;
  // Every activity of the stream, appended in the repository's order.
  int activities(SUM_ActivityList& out) const;
  // Their identities alone, in the same order (out is cleared first).
  int activity_ids(std::vector<uint32_t>& out) const;
  // Whether the stream's project is bound to the tracking product
  // (sum_project.cpp).
  int is_ov_enabled(int& enabled) const;

  // ---- tracker provider lists (sum_stream_cmi.cpp) ----
  // A stream selector resolved (flag 1: quietly); 0, or the library's status.
  static int construct_from_selector(const SUM_String& selector, const SUM_Vob& vob, int flag,
                                     SUM_Stream& out);
  // The stream the stream was made from; 1001 for one made from its project.
  int parent_stream(SUM_Stream& out) const;
  // 1 when the stream itself carries TV_CMI_CONTEXT (no inheritance).
  int has_task_provider(int& out) const;
  // The list in force: the stream's own, else the nearest ancestor's up to
  // the integration stream; 1002 when there is none, or when the nearest
  // list is empty (an empty list hides the ancestors').
  int get_task_provider_conf(SUM_String& conf, SUM_Stream& owner) const;
  int get_task_provider_conf(SUM_String& conf) const;
  // Deletes the stream's own list, when it has one.
  int remove_task_provider_conf() const;
  int has_effective_task_provider(int& out) const;
  // Appends the stream's activities bound to any of the tasks (by exact
  // URI), each once per matching task; first_only stops at the first.
  // Without an effective provider: 0 with found 0.
  int search_stream_for_associated_task(const SUM_TaskList& tasks, int first_only, int& found,
                                        SUM_ActivityList& acts) const;

  // ---- histories of components in the stream (sum_stream_timeline.cpp) ----
  // The stream's timeline of the component; 1002 when it has none.
  int component_timeline(const SUM_Component& component, SUM_Timeline& out) const;
  // The baseline the stream's history of the component started from: the
  // foundation of its timeline; 1002 when the stream has no timeline for it.
  int foundation_baseline(const SUM_Component& component, SUM_Baseline& out) const;
  // The stream's timelines, one per component it has a history of.
  int component_timelines(SUM_TimelineList& out) const;
  // The foundation: the baseline each of its timelines currently stands on.
  int foundation_baselines(SUM_BaselineList& out, int& some_unavailable) const;
  // The foundation with its members, one baseline per component, the
  // explicit ones first.
  int foundation_closure(SUM_BaselineList& out, int& some_unavailable) const;
  // The latest baseline of the component made in the stream; 1002 for none.
  int latest_baseline(const SUM_Component& component, SUM_Baseline& out) const;
  int latest_or_foundation_baseline(const SUM_Component& component, SUM_Baseline& out) const;
  // One per component of the foundation's closure.
  int latest_or_foundation_baselines(SUM_BaselineList& out, int& some_unavailable) const;
  // The stream's timeline of the component, made (on the foundation's
  // baseline of it) when it has none; a stream mastered elsewhere is 1001
  // after warning 41, a component outside the foundation 1001 after
  // message 2.
  int component_timeline_autocreate(const SUM_Component& component, SUM_Timeline& out) const;
  // The foundation baseline the stream's history of the component stood on
  // when the baseline was made; 1001 when there is none.
  int fdn_bl_at_bl(const SUM_Component& component, const SUM_Baseline& baseline,
                   SUM_Baseline& out) const;
  // While object caching is on, a stream's timelines and its (complete)
  // foundation are read once; a new or removed timeline, and a new
  // foundation arc, drop what is kept of the stream.
  static void forget_cached_configuration(const SUM_Stream& stream);
  static void forget_cached_configuration_of(const SUM_VobObject& timeline);
  // ---- end of the component histories ----

  // ---- components in scope and what the stream changed (sum_stream_scan.cpp) ----
  using ModifiedTable = SUM_HashTab<SUM_Component, int>;
  using ElementTable =
      SUM_HashTabListPtr<SUM_Component, SUM_ElementList*, SUM_ElementList, SUM_Element>;
  // The components of the foundation's closure, in its order; an
  // unavailable baseline sets incomplete and leaves its component out.
  int components(SUM_ComponentList& out, int& incomplete) const;
  // 1 when the stream sees the component, and whenever its foundation is
  // incomplete; in_descendants also asks every descendant stream.
  int component_visible(SUM_Component component, int& visible) const;
  int component_visible(const SUM_Component& component, int in_descendants, int& visible) const;
  // The components in scope split by the project's modifiable list.
  int sort_comps_by_mod(SUM_ComponentList& mods, SUM_ComponentList& nonmods, int& incomplete) const;
  int mod_comps(SUM_ComponentList& out, int& incomplete) const;
  int non_mod_comps(SUM_ComponentList& out, int& incomplete) const;
  // The components with a branch of the stream's branch type on one of
  // their elements (entered with 1), with those elements; count is the
  // number of elements listed.  A family whose copy of the branch type
  // cannot be read fails with message 58.
  int modified_comps_and_elems(const SUM_ComponentList& comps, ModifiedTable& modified,
                               ElementTable& elements, int& count) const;
  // Stops at the first branch found: a read-only stream answers 0.
  int has_been_modified(const SUM_Component& component, int& modified) const;

 protected:
  using FamilyTable =
      SUM_HashTabListPtr<SUM_Oid, SUM_ComponentList*, SUM_ComponentList, SUM_Component>;
  int modified_util_setup(const SUM_ComponentList& comps, FamilyTable& families,
                          SUM_HashTab<SUM_Oid, SUM_VobObject>& branch_types) const;
  int modified_util(const SUM_ComponentList& comps, int want_elements, ModifiedTable& modified,
                    ElementTable& elements) const;

 public:
  // ---- config specs of the stream's views (sum_stream_cspec.cpp) ----
  // The identity from "SUM_CSPEC_ID" ("0:" + version; absent is 0); 1001
  // after message 15 or 16 for a damaged text.
  int config_spec_id(SUM_ConfigSpecId& out) const;
  // The text for the stream's foundation and its identity.
  int generate_cspec(SUM_String& out) const;
  int regen_cspec_util(const SUM_BaselineList& baselines, const SUM_ConfigSpecId& id,
                       SUM_String& out) const;
  // The kept text; when none is kept and generate is set, a generated one.
  int config_spec(SUM_String& out, int generate) const;
  // The text the view must get: the stream's with the view's custom areas.
  int config_spec(const SUM_String& view_spec, SUM_String& out) const;
  // keep 0 raises the version (race-checked, messages 24, 26, 8).
  int regen_cspec(int keep);
  int remove_cspec() const;
  // The number of attached views the kept text depends on (set by the
  // view attach code; 0 until views are counted).
  int need_persistent_cspec(int& out) const;
  int generate_null_cspec(const SUM_String& view_spec, SUM_String& out) const;
  static int config_spec_user_text(const SUM_String& spec, SUM_String& elem, SUM_String& load);
  static int augment_config_spec(const SUM_String& spec, const SUM_String& elem,
                                 const SUM_String& load, SUM_String& out);
  // The header, empty foundation body and trailer of a generated text.
  static SUM_String cspec_text(const char* stream_name, const char* date,
                               const SUM_ConfigSpecId& id, const SUM_String& groups,
                               const char* main_brtype);
  static SUM_String null_cspec_text(const char* date, const char* main_brtype);
  // Parses "SUM_CSPEC_ID"; 15 or 16 names the message, -1 success.
  static int parse_cspec_pvar(const char* text, int& version);
  int num_of_views(int& out) const;
  // ---- end of the config specs ----

  // ---- what the stream lets its views do (sum_view_stream.cpp) ----
  // in_sync: the view's spec version is the stream's (or, while a rebase
  // runs in that view, the one the rebase recorded); a spec without an
  // identity line is never in sync.
  int config_spec_in_sync(const SUM_View& view, int& in_sync) const;
  // Asked before a snapshot view is updated (whole: the whole view).  Out
  // of sync, a partial update asks message 21 (default no), a whole one
  // message 19 (default yes); no_prompt, or yes to 19, gives the view the
  // stream's spec for a whole update after the checkout warnings (18, 20).
  int snapshot_update_allowed(const SUM_View& view, const SUM_ImsgPresenter& presenter, int whole,
                              int no_prompt, int& allowed) const;

  // ---- settings (sum_stream_settings.cpp) ----
  // The stream's own policies appended to list: "POLICY_STREAM_PVAR", or
  // every policy a stream may carry "DISABLED" when it has none.
  int policy(SUM_PolicyList& list) const;
  // Writes the list as "POLICY_STREAM_PVAR" when an entry is marked
  // changed; a read-only stream or a project-only policy is refused.
  int set_policy(const SUM_PolicyList& list, const char* comment, int fire_triggers);
  // The stream's own value of one policy; 1002 when its list has none, 1072
  // (message 37) for an identifier outside the table.
  int policy(int id, SUM_String& value) const;
  // The value in force: the project's (none counts as "DISABLED"), or the
  // stream's own where the project says "ENABLED_BY_STREAM".
  int policy_in_context(int id, SUM_String& value) const;
  // Every policy of the stream's own list with its value in force.
  int policies_in_context(SUM_PolicyList& list) const;
  int is_in_single_stream_project(int& out) const;
  // Stores the tracker provider list; nothing when the stream already
  // inherits that list.  A read-only stream is refused (message 89).
  int set_task_provider_conf(const SUM_String& conf, const char* comment, int fire_triggers);
  // Stores the list without trigger, permission test or comparison.
  int replace_task_provider_conf(const SUM_String& conf);
  // "WKF_STREAM_RECBLS" (the project's below feature level 3).
  int recbls(SUM_BaselineList& out) const;
  // An empty list clears the recommendation; below feature level 3 refused.
  int set_recbls(const SUM_BaselineList& list, const char* comment, int fire_triggers);
  // For each explicit foundation component the latest baseline of the
  // stream, else the foundation's; untouched when the project has no
  // integration stream.
  int default_recbls(SUM_BaselineList& out) const;
  // The stream-only modifiable components ("SUM_STREAM_MOD_COMPS").
  int stream_mod_comps(SUM_ComponentList& out) const;
  int add_mod_comps(const SUM_ComponentList& comps, const char* comment);
  int delete_mod_comps(const SUM_ComponentList& comps, const char* comment);

  // ---- creation (sum_stream_create.cpp) ----
  // A new stream of the project: its integration stream without a parent,
  // else a child of parent; config is validated by the caller.  A failure
  // after the stream exists removes it with its branch type.
  static int create(const char* name, const char* title, SUM_Project& project,
                    const SUM_Stream& parent, SUM_NewConfig& config, const char* text,
                    const char* comment, int read_only, SUM_Stream& out);
  // Adds the integration flag, a deliver target and policy names; 1033 when
  // the stream was made but an option was not applied.
  static int create_extended(const char* name, SUM_Project& project, const SUM_Stream& parent,
                             SUM_NewConfig& config, const char* text, const char* comment,
                             SUM_Stream& out, int read_only, int integration, const char* target,
                             int enable_count, char** enable, int disable_count, char** disable,
                             const char* title);
  // ---- children, views and removal (sum_stream_destroy.cpp) ----
  // Removes the stream once ok_to_destroy allows it (1001 after its
  // messages otherwise), with its timelines, its branch type and its
  // "_nonmod" branch type; a branch type that cannot go (versions use it)
  // is named by message 22 and the stream is still removed.  The value
  // becomes null.  flag is not read.
  int destroy(const char* text, const char* comment, int flag);
  // ok 0 with one message for each reason found in one run: activities
  // (9), child streams (40, also a project's development streams for its
  // integration stream), baselines (10), each attached view (11).  A
  // reference from a trigger type's restriction list (87) stops at once.
  int ok_to_destroy(int& ok) const;
  int destroy_util(int flag, const char* text, const char* comment, vob_op_t op);
  int has_activities(int& out) const;
  // For the integration stream of an older project repository: whether
  // its project has development streams.
  int has_streams(int& out) const;
  // The tags of the attached views, in attach order.
  int view_tags(SUM_StringList& out) const;
  // The attached views, in attach order, by their registered identities; a
  // view whose identity no registered view holds is a null view.
  int views(SUM_ValueList<SUM_View>& out) const;

  // ---- a cache slot for callers that compute a foundation closure once
  // and pass the stream on; the stream never fills it itself ----
  int is_fdn_closure_computed() const { return m_fdn_closure_computed != 0; }
  int set_fdn_closure_computed(int computed) {
    m_fdn_closure_computed = computed ? 1 : 0;
    return 0;
  }
  int set_fdn_closure_bls(const SUM_BaselineList& baselines);
  int get_fdn_closure_bls(SUM_BaselineList& out) const;

 private:
  int m_fdn_closure_computed = 0;
  // Shared by copies and never changed in place: a set makes a new list.
  std::shared_ptr<const SUM_BaselineList> m_fdn_closure_bls;

  static int pvt_create(const char* name, SUM_Project& project, const SUM_Stream& parent,
                        SUM_NewConfig& config, const char* text, const char* comment, int read_only,
                        int fire_triggers, SUM_Stream& out, const char* title);
};

template <>
struct SUM_HashKey<SUM_Stream> : SUM_HashKey<SUM_VobObject> {};

class SUM_Project : public SUM_ActivityBase {
 public:
  SUM_Project() = default;
  SUM_Project(const SUM_Vob& vob, unsigned dbid) : SUM_ActivityBase(vob, dbid) {}

  static SUM_Project convert(const SUM_VobObject& object);
  static int construct_from_selector(const SUM_String& selector, const SUM_Vob& vob, int flag,
                                     SUM_Project& out);
  static int construct_from_selector(const SUM_String& selector, const SUM_Vob& vob,
                                     SUM_Project& out);
  // New iterators; the caller deletes them. streams() walks every stream of
  // the project, the integration stream first, then those made from it;
  // list_projects the folder tree breadth first from the root folder.
  static SUM_ProjectIter* list_projects(const SUM_Vob& pvob);
  SUM_StreamIter* streams() const;
  SUM_StreamIter* stream_templates() const;

  // ---- naming ----
  // The same name returns 0 at once; else the name checks, lock, rights,
  // the tracking binding, and the change-project trigger around it.
  int set_name(const char* name, const char* comment) override;
  int is_reparent_ok() const { return 1; }
  int title(SUM_String& out) const;
  int set_title(const char* title, const char* comment, vob_op_t op);
  int set_display_name(const char* name, const char* comment);

  // ---- the folder tree ----
  int folder(SUM_Folder& out) const;
  int change_parent(SUM_Folder new_folder, const char* text, const char* comment);
  int is_template_project(int& answer) const;

  // ---- streams ----
  int has_streams(int& answer) const;
  // The stream "SUM_PROJ_INT_STREAM" names; 1002 when it names none.
  int default_integration_stream(SUM_Stream& out) const;
  // replace 0 refuses to overwrite one (message 0); a null stream clears.
  int set_default_integration_stream(const SUM_Stream& stream, int replace);
  int default_rebase_stream(SUM_Stream& out) const;
  int has_devstreams(int& answer) const;
  // Every stream but the integration stream (recursive: at every depth).
  int devstreams(SUM_StreamList& out, int recursive) const;
  int is_single_stream_project(int& answer);

  // ---- rights and removal ----
  int check_permission() const;
  int check_admin_permission_no_master() const;
  static int check_templ_permission(vob_vob_h_t_struct* vob, unsigned dbid);
  // ok 0 after the reason is printed: named by a trigger type, or streams.
  int ok_to_destroy(int& ok) const;
  // Removes the project; this value becomes null.
  int destroy(const char* text, const char* comment, OVBehavior behavior);

  // Policy 15 of the project, "basename" when it has none.
  int get_blname_template(SUM_String& out) const;
  // The template split at every "_" (empty pieces kept, the last always).
  int get_blname_template_list(SUM_StringList& out) const;
  // 1 when the template has the "basename" token (sum_baseline_name.cpp).
  int basename_used(int& used) const;

  // ---- creation (sum_project_create.cpp) ----
  // A new project in the folder: the make-project triggers around it, the
  // repository's default promotion level as its rebase level and, with no
  // project template, "POLICY_WIN_DEV_SNAP" enabled (the model "SIMPLE"
  // with single).  A failure after it exists removes it again.
  static int create(const char* name, const char* unused, SUM_Folder& folder, const char* text,
                    const char* comment, int single, SUM_Project& out);
  // create, then the caller's settings and, when asked, the integration
  // stream; 1033 when the project was made but one of those failed.
  static int create_extended(const char* name, SUM_Folder& folder, const char* text,
                             const char* comment, const SUM_ComponentList& comps, int single,
                             SUM_Project& out, int make_integration, SUM_NewConfig* config,
                             const char* integration_name, const char* target, int token_count,
                             char** tokens, int enable_count, char** enable, int disable_count,
                             char** disable, int bystr_count, char** bystr, int stream_enable_count,
                             char** stream_enable, int stream_disable_count, char** stream_disable,
                             const char* title, int template_flag);
  // The repository's project template (at most one, its selector kept in
  // "SUM_TEMPLATE_PROJECT" of the root folder): create_extended with the
  // template flag and no integration stream; a second one is refused
  // (message 66, 1001) and a half-made one removed again (1001).
  static int create_template(const char* unused, SUM_Folder& folder, const char* text,
                             const char* comment, const SUM_ComponentList& comps, int single,
                             SUM_Project& out, int unused2, SUM_NewConfig* config, int token_count,
                             char** tokens, int enable_count, char** enable, int disable_count,
                             char** disable, int bystr_count, char** bystr, const char* title);
  // The repository's project template, the one its root folder files;
  // exists is written only when one is found (callers set it to 0 first).
  // 1002 when there is none.
  static int template_prj_exists(SUM_Vob vob, SUM_Project& out, int& exists);

  // ---- settings (sum_project_settings.cpp) ----
  // Policies 0 to 3 from their own variables ("True"/"False"), the others
  // from "POLICY_PROJECT_PVAR"; defaults fill what is not stored.
  int policy(SUM_PolicyList& list) const;
  // One policy: 0 to 3 as "True"/"False", the others from the list; 1002
  // when the list has none.
  int policy(int id, SUM_String& value) const;
  // One of policies 0 to 5 in its own variable, "True" or "False".
  int set_policy(int id, int enabled, int fire);
  // Writes the entries marked changed; nothing when none is.
  int set_policy(const SUM_PolicyList& list, const char* comment, int fire);
  // "SUM_REBASE_PLEVEL"; 1002 when the project has none.
  int rebase_plevel(SUM_PLevel& out) const;
  int set_rebase_plevel(const SUM_PLevel& level, const char* comment, int fire);
  // The tokens joined by "_"; a token outside the eight names is refused.
  int set_blname_template(char** tokens, int count, const char* comment, int fire);
  // "SUM_PROJ_MOD_COMPS": components without a root are skipped.
  int add_mod_comps(const SUM_ComponentList& comps, const char* comment, int fire);
  int delete_mod_comps(const SUM_ComponentList& comps, int force);

  // ---- components the project changes (sum_stream_timeline.cpp) ----
  // "SUM_PROJ_MOD_COMPS" once the project has one; before that every
  // component of its repository counts.
  int mod_comps(SUM_ComponentList& out) const;

  // ---- the binding to the tracking product (sum_project_binding.cpp) ----
  // 0 enabled, 1 enabled but suspended, 2 not enabled.
  enum SUM_OVEnableStatus { OV_ENABLED = 0, OV_SUSPENDED = 1, OV_NOT_ENABLED = 2 };
  // The tracking product's policies a project answers (1 is no policy).
  enum SUM_OVPolicyId {
    OV_CHK_MSTR_BEFORE_DELIVER = 0,
    OV_CHK_BEFORE_DELIVER = 2,
    OV_ACT_AFTER_DELIVER = 3,
    OV_TRANS_AFTER_DELIVER = 4,
    OV_TRANS_AFTER_CHACT = 5,
    OV_ACTION_BEFORE_CHACT = 6,
    OV_ACTION_AFTER_CHACT = 7
  };
  int get_ov_status(SUM_OVEnableStatus& out) const;
  // A suspended binding counts as not enabled.  With check, a binding the
  // project repository contradicts is reported (messages 7, 13 or 29, 8)
  // and 1001 returned.
  int is_ov_enabled(int& enabled, int check) const;
  // The record the project is bound to: its user database is the one its
  // activities' records live in.
  int bound_ov_entity_id(SUM_OVEntityID& out, int check) const;
  // The project's user database, else the project repository's; with
  // check, none is an inconsistency (1001).
  int get_ov_user_database(SUM_String& out, int check) const;
  int get_db_and_connection(SUM_String& database, SUM_String& connection) const;
  // Binding, unbinding (the repository's binding goes with its last bound
  // project), suspending and resuming; refusals print and answer 1001.
  int set_ov_enabled(const SUM_OVEntityID& record, int check);
  int clear_ov_enabled(int check);
  int set_ov_suspended();
  int unset_ov_suspended();
  int ovpolicy(SUM_OVPolicyId id, int& enabled) const;
  int get_allow_submit_ov_record(int& allowed) const;
  int set_allow_submit_ov_record(const int& allowed);
  // The record types for submitting, each stored followed by "|".
  int get_cached_ov_entitydef_names(SUM_OVEntityDefNameList& list) const;
  int set_cached_ov_entitydef_names(const SUM_OVEntityDefNameList& list, int& changed);
  int clear_cached_ov_entitydef_names();
  // The tracking side renames the project: 1040 (message 27) when it is
  // locked or obsolete; nothing is sent back to the tracking product.
  int set_title_from_Ostrova(const SUM_String& title, const SUM_String& comment);
};

class SUM_View {
 public:
  SUM_View() = default;
  virtual ~SUM_View() = default;
  // The view's tag.
  SUM_String any_name() const { return m_tag; }
  // The view the working directory lies in (sum_view_stream.cpp); 1002
  // outside any view.
  static int current_view(SUM_View& out);

  // ---- a view named by its tag (sum_activity_verctl.cpp) ----
  // The view is not looked up: the tag is what the repository calls take.
  static int construct_from_tag(const char* tag, SUM_View& out);
  int is_null() const { return m_tag.IsEmpty() ? 1 : 0; }
  int tag(SUM_String& out, int quiet) const;
  // Makes the activity current in the view (sum_view_stream.cpp): it must
  // be of the view's stream (message 15, 14), current in no other view
  // (6), and the view must not be busy with an integration (31); the set
  // activity triggers fire around it.  The one already current is 0 at once.
  int set_activity(const SUM_Activity& activity, const char* comment, int flag, int unused) const;
  // The view's current activity; 1002 when it has none.
  int current_activity(SUM_Activity& out) const;
  // Clears it; unless forced, refused while an integration is in progress.
  int unset_activity(int force, const char* comment) const;
  // busy: the current activity is an integration in progress other than
  // activity (message 31 and 1001 then).  1002 when none is current.
  int has_active_integration_activity(int& busy, const SUM_Activity& activity) const;
  // The stream the view is attached to (sum_nimbo_links.cpp): 1002 when it
  // has none, 1072 for a view without identity.
  int stream(SUM_Stream& out) const;
  // 1 when an activity of the view's stream holds checkouts
  // (sum_view_stream.cpp).
  int has_checkouts(int& has) const;

  // ---- what a rebase asks of its view (sum_rebase_view.cpp) ----
  int operator==(const SUM_View& o) const { return m_tag == o.m_tag ? 1 : 0; }
  // The view's identity, and the view of an identity (by the registry's
  // tag of it; 1002 when no tag names it).
  int uuid(tbs_uuid_s& out) const;
  static int construct_from_uuid(const tbs_uuid_s& uuid, SUM_View& out);
  int is_snapshot(int& answer) const;
  // The root directory of a snapshot view's copy area.
  int view_root(SUM_String& out) const;
  // A dynamic view answers here once it can be opened.
  int start() const;
  // 1 when the view is attached to the stream.
  int is_attached(const SUM_Stream& stream, int& answer) const;
  // Sets the config spec the view's stream generates for it; a snapshot
  // view's copy area is loaded by it too unless load is false (the caller
  // then updates the copy area itself, so that it is loaded once).
  int update_config_spec(bool load = true) const;
  // The config-spec version the view's spec carries.
  int cspec_version(int& out) const;
  // The view's references (checkouts, its activity, its records) removed
  // from every registered repository: 0, or 1001 when one of them failed.
  static int remove_viewref_all_vobs(const tbs_uuid_s& view);
  // The view's tag removed from the registry.
  int untag_unregister_view() const;

  // ---- the view's own spec (sum_view_stream.cpp) ----
  // The identity the view server reports: ("*", "*", spec version).
  int config_spec_id(SUM_ConfigSpecId& out) const;
  // The view's current spec text.
  int config_spec(SUM_String& out) const;
  // Gives the view the text through a private temporary file (removed on
  // every path); a snapshot view's copy area waits for its next update.
  int set_config_spec(const SUM_String& text) const;
  // The null spec of the view's stream, with the view's custom areas: a
  // view gets it before it moves to another stream.
  int set_null_config_spec() const;
  // The spec its stream generates for it now, set without loading.
  int sync_config_spec() const;
  // A snapshot view's load state (WS_LOAD_*); 1001 for another view.
  int get_freeze_info(int& state) const;
  // 1 for a snapshot view whose load state is neither done nor partial
  // (a new spec not yet loaded, a load that did not end); 0 otherwise.
  int needs_reload(int& out) const;
  // The stream's only view (1002 when it has none, 1001 for several).
  static int unique_view(const SUM_Stream& stream, SUM_View& out);

 private:
  SUM_String m_tag;
};
