// sum_project_create.cpp - making a project in a folder: the stored project
// (made in the root folder and moved to its folder), its rebase level and
// the project template's settings or the default policies, then the
// caller's settings and its integration stream.
// Until the project is announced, a failure removes it again.
#include <string>

#include "ks/imsg.h"
#include "sum/sum_component.h"
#include "sum/sum_config_change.h"
#include "sum/sum_event_info.h"
#include "sum/sum_folder.h"
#include "sum/sum_plevel.h"
#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sum/sum_template.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum/sum_utl_name.h"
#include "sum_int_error.h"
#include "sum_template_int.h"
#include "vob/vob_wkf.h"

namespace {

constexpr vob_op_t kOpMkProject = 102;
constexpr vob_op_t kOpActivateProject = 103;
constexpr int kMetaProject = 37;
constexpr int kMetaNode = 28;  // an older activity object

enum {
  MSG_SINGLE_OLD_PVOB = 43,
  MSG_NO_MODCOMPS = 53,
  MSG_NO_BLNAME = 54,
  MSG_NO_INTEGRATION = 55,
  MSG_INTEGRATION_ERRORS = 56,
  MSG_NO_POLICIES = 57,
};

void say(int kind, int index, const SUM_Project& p) {
  SUM_String n;
  p.name(n);
  imsg_print(kind, _sum_project_sum_msg_table_adr(), index, static_cast<const char*>(n));
}

// The worker: nothing is left behind when it fails.
int pvt_create(const char* name, SUM_Folder& folder, const char* comment, int single, int fire,
               SUM_Project& out, int template_flag) {
  if (folder.is_null()) return SUM_LOG_INT_ERROR();
  const SUM_Vob pvob = folder.vob();
  if (single) {
    int below = 0;
    int st = pvob.is_feature_level_lt(3, below);
    if (st) return st;
    if (below) {
      imsg_print(IMSG_ERROR, _sum_project_sum_msg_table_adr(), MSG_SINGLE_OLD_PVOB,
                 static_cast<const char*>(pvob.any_name()), 3);
      return SUM_FAILED;
    }
  }
  // No name: a generated one, the first free "project_<n>".
  SUM_String generated;
  if (!name) {
    int st = sum_utl_generated_name(template_flag ? "project_template" : "project",
                                    VOB_OBJSEL_PROJECT, pvob, generated);
    if (st) return st;
    name = generated;
  }
  // The same name checks as a rename, before anything is written.
  if (!sum_utl_is_ok_name(name) ||
      !sum_utl_is_unique_name(name, pvob.supports_fc_objs() ? kMetaProject : kMetaNode, pvob))
    return SUM_FAILED;
  SUM_PLevel level;
  int have_level = SUM_PLevel::get_def_plevel(pvob, level) == 0;
  SUM_TrigMkProj pre(folder, comment);
  int st = 0;
  if (fire && (st = pre.fire_preop()) != 0) return st;
  out = SUM_Project();
  uint32_t made = 0;
  {
    SUM_EventInfo ev(comment, pvob, kOpMkProject);
    // The template is filed as its folder's template in the one change; a
    // first-class project is made in its folder in one change too.
    if (template_flag)
      st = vob_wkf_project_template_create(pvob.handle(), name, folder.dbid(), ev, &made);
    else if (pvob.supports_fc_objs())
      st = vob_wkf_project_create_in(pvob.handle(), name, folder.dbid(), ev, &made);
    else
      st = vob_wkf_project_create(pvob.handle(), name, ev, &made);
    if (st) return st;
  }
  SUM_Project p(pvob, made);
  // An older-scheme project starts in the root folder and is moved into its
  // own: part of making it, so no change-project trigger fires.
  if (!template_flag && !pvob.supports_fc_objs()) {
    SUM_Folder root;
    st = p.folder(root);
    if (st == 0 && !(root == folder)) {
      SUM_EventInfo ev(comment, pvob, kOpMkProject);
      st = vob_act_move(pvob.handle(), made, folder.dbid(), ev);
    }
    // The new node is made active; a failure there leaves the project.
    int active = 0;
    if (st == 0) (void)p.make_active(active, nullptr, comment, kOpActivateProject);
  }
  if (st == 0 && have_level) p.set_rebase_plevel(level, nullptr, fire);
  int templ = 0;
  if (st == 0) st = p.is_template_project(templ);
  // A project starts with the repository's project template, the
  // template itself with nothing.
  if (st == 0)
    st = templ ? sum__template_own_settings(p, single, comment, fire)
               : sum__project_template_settings(p, single, comment, fire);
  if (st) {
    p.destroy(nullptr, comment, SUM_NamedObject::OV_DEFAULT);
    return st;
  }
  out = p;
  SUM_TrigMkProj post(folder, comment);
  if (fire) post.fire_postop(out);
  return 0;
}

}  // namespace

int SUM_Project::create(const char* name, const char*, SUM_Folder& folder, const char*,
                        const char* comment, int single, SUM_Project& out) {
  SUM_Trace t("SUM_Project::create");
  return pvt_create(name, folder, comment, single, 1, out, 0);
}

int SUM_Project::create_extended(const char* name, SUM_Folder& folder, const char* text,
                                 const char* comment, const SUM_ComponentList& comps, int single,
                                 SUM_Project& out, int make_integration, SUM_NewConfig* config,
                                 const char* integration_name, const char* target, int token_count,
                                 char** tokens, int enable_count, char** enable, int disable_count,
                                 char** disable, int bystr_count, char** bystr,
                                 int stream_enable_count, char** stream_enable,
                                 int stream_disable_count, char** stream_disable, const char*,
                                 int template_flag) {
  SUM_Trace t("SUM_Project::create_extended");
  if (folder.is_null()) return SUM_LOG_INT_ERROR();
  SUM_TrigMkProj pre(folder, comment);
  int st = pre.fire_preop();
  if (st) return st;
  if ((st = pvt_create(name, folder, comment, single, 0, out, template_flag)) != 0) return st;
  int partial = 0;
  if (comps.length() > 0 && out.add_mod_comps(comps, comment, 0)) {
    say(IMSG_WARNING, MSG_NO_MODCOMPS, out);
    partial = 1;
  }
  if (token_count > 0 && out.set_blname_template(tokens, token_count, comment, 0)) {
    say(IMSG_WARNING, MSG_NO_BLNAME, out);
    partial = 1;
  }
  if (enable_count > 0 || disable_count > 0 || bystr_count > 0) {
    int level = 0;
    SUM_PolicyList list;
    st = out.vob().feature_level(level);
    if (st == 0) st = out.policy(list);
    auto step = [&](int s) {
      if (st == 0 && s != 0 && s != SUM_POLICY_UNCHANGED) st = s;
    };
    if (st == 0 && enable_count > 0)
      step(SUM_Policy::enable_policies(list, enable_count, enable, level));
    if (st == 0 && disable_count > 0)
      step(SUM_Policy::disable_policies(list, disable_count, disable, level));
    if (st == 0) step(SUM_Policy::enable_bystr_policies(list, bystr_count, bystr));
    if (st == 0) st = out.set_policy(list, comment, 0);
    if (st) {
      say(IMSG_WARNING, MSG_NO_POLICIES, out);
      partial = 1;
    }
  }
  SUM_TrigMkProj post(folder, comment);
  post.fire_postop(out);
  if (make_integration && config) {
    SUM_Stream made;
    st = SUM_Stream::create_extended(integration_name, out, SUM_Stream(), *config, text, comment,
                                     made, 0, 1, target, stream_enable_count, stream_enable,
                                     stream_disable_count, stream_disable, nullptr);
    if (st) {
      say(IMSG_ERROR, st == 1033 ? MSG_INTEGRATION_ERRORS : MSG_NO_INTEGRATION, out);
      partial = 1;
    }
  }
  return partial ? 1033 : 0;
}
