// sumcmd_describe.cpp - the method lines of describe (and of the listings'
// -long) for activities, folders, projects and streams, under the common
// lines the command layer prints; the promotion levels as a "-fmt"
// property; and the single-call task query of a stream.
//
// Every line starts with its indentation, two blanks a level, each step a
// piece of its own so that a redirected output sees the levels.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmd/cmd_utl.h"
#include "cmi/cmi_query.h"
#include "ks/imsg.h"
#include "ks/strutl.h"
#include "nimbocore/nimbo_ca.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_folder.h"
#include "sum/sum_foundation.h"
#include "sum/sum_iter.h"
#include "sum/sum_ov_entity.h"
#include "sum/sum_plevel.h"
#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sum/sum_task.h"
#include "sum/sum_timeline.h"
#include "sum/sum_version.h"
#include "sumcmd/sumcmd.h"
#include "sumcmd_describe_int.h"
#include "vob/vob.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_cspec.h"
// Last: renames the calls into libcmi to their late-bound entry points.
#include "sumcmd_cmi.h"

namespace {

constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;
constexpr int kNoProvider = 200004;

// The describe part of the "sumcmd/ls" catalog, kept beside its printers.
const char* const kTexts[] = {
    /* 0 */ "stream: %s\n",
    /* 1 */ "current view: %s\n",
    /* 2 */ "title: %s\n",
    /* 3 */ "CMI Associated Tasks:\n",
    /* 4 */ "%s\n",
    /* 5 */ "change set versions:\n",
    /* 6 */ "version unknown\n",
    /* 7 */ "Cannot determine view context.\n",
    /* 8 */ "ostrova record id: %s\n",
    /* 9 */ "ostrova record State: %s\n",
    /* 10 */ "ostrova record State: PXM Suspended\n",
    /* 11 */ "folder: %s\n",
    /* 12 */ "contains folders:\n",
    /* 13 */ "contains projects:\n",
    /* 14 */ "project: %s (integration stream)\n",
    /* 15 */ "project: %s (development stream)\n",
    /* 16 */ "project: %s (read only stream)\n",
    /* 17 */ "project: Project_Template (integration stream template)\n",
    /* 18 */ "default deliver stream: %s\n",
    /* 19 */ "default deliver stream: \n",
    /* 20 */ "development streams:\n",
    /* 21 */ "contains activities:\n",
    /* 22 */ "foundation baselines:\n",
    /* 23 */ "recommended baselines:\n",
    /* 24 */ "views:\n",
    /* 25 */ "policies:\n",
    /* 26 */ "policies (effective):\n",
    /* 27 */ "%s (%s) (%s)\n",
    /* 28 */ "%s (%s)\n",
    /* 29 */ "( Overrides ",
    /* 30 */ "%s ",
    /* 31 */ ")\n",
    /* 32 */ "( Overridden by %s )\n",
    /* 33 */ "Unable to determine recommended baselines\n",
    /* 34 */ "%s enabled\n",
    /* 35 */ "%s disabled\n",
    /* 36 */ "%s enabled by stream\n",
    /* 37 */ "baseline naming template: ",
    /* 38 */ "CM Integration: enabled\n",
    /* 39 */ "Effective Task Provider located in current stream.\n",
    /* 40 */ "Effective Task Provider inherited from stream: \"%s\" \n",
    /* 41 */ "integration stream: %s\n",
    /* 42 */ "modifiable components:\n",
    /* 43 */ "default rebase promotion level: %s\n",
    /* 44 */ "model: ",
    /* 45 */ "ostrova user database name: %s\n",
    /* 46 */ "ostrova user database name: %s: PXM Suspended\n",
    /* 47 */ "ostrova policies:\n",
    /* 48 */ "PXM Suspended\n",
    /* 49 */ "promotion levels:\n",
    /* 50 */ "default promotion level: %s\n",
    /* 51 */ ": PXM Suspended",
    /* 52 */ "PXM Suspended",
};
const imsg_catalog_t kCatalog = {"sumcmd_lib", "sumcmd/ls", 8, sizeof kTexts / sizeof kTexts[0],
                                 kTexts,       nullptr};

enum {
  MSG_STREAM = 0,
  MSG_CURRENT_VIEW,
  MSG_TITLE,
  MSG_CMI_TASKS,
  MSG_TEXT,
  MSG_CHANGE_SET,
  MSG_VERSION_UNKNOWN,
  MSG_NO_VIEW,
  MSG_OV_RECORD,
  MSG_OV_STATE,
  MSG_OV_STATE_SUSPENDED,
  MSG_FOLDER,
  MSG_CONTAINS_FOLDERS,
  MSG_CONTAINS_PROJECTS,
  MSG_PROJECT_INTEGRATION,
  MSG_PROJECT_DEVELOPMENT,
  MSG_PROJECT_READ_ONLY,
  MSG_PROJECT_TEMPLATE,
  MSG_DELIVER_STREAM,
  MSG_NO_DELIVER_STREAM,
  MSG_DEV_STREAMS,
  MSG_ACTIVITIES,
  MSG_FOUNDATION,
  MSG_RECOMMENDED,
  MSG_VIEWS,
  MSG_POLICIES,
  MSG_EFFECTIVE,
  MSG_FOUNDATION_BL,
  MSG_BL_COMPONENT,
  MSG_OVERRIDES,
  MSG_OVERRIDE_ITEM,
  MSG_OVERRIDES_END,
  MSG_OVERRIDDEN,
  MSG_NO_RECOMMENDED,
  MSG_ENABLED,
  MSG_DISABLED,
  MSG_ENABLED_BY_STREAM,
  MSG_NAMING,
  MSG_CMI_ENABLED,
  MSG_PROVIDER_HERE,
  MSG_PROVIDER_INHERITED,
  MSG_INTEGRATION_STREAM,
  MSG_MOD_COMPS,
  MSG_REBASE_PLEVEL,
  MSG_MODEL,
  MSG_OV_DB,
  MSG_OV_DB_SUSPENDED,
  MSG_OV_POLICIES,
  MSG_SUSPENDED,
  MSG_PLEVELS,
  MSG_DEF_PLEVEL,
  MSG_SUSPENDED_SUFFIX,
  MSG_SUSPENDED_VALUE,
};

void indent(int level) {
  for (int i = 0; i < level; i++) imsg_print(IMSG_HEADING, nullptr, -1, "%s", "  ");
}

void line(int level, int index) {
  indent(level);
  imsg_print(IMSG_OUTPUT, &kCatalog, index);
}

void line(int level, int index, const char* a) {
  indent(level);
  imsg_print(IMSG_OUTPUT, &kCatalog, index, a ? a : "");
}

void line(int level, int index, const char* a, const char* b, const char* c = nullptr) {
  indent(level);
  imsg_print(IMSG_OUTPUT, &kCatalog, index, a ? a : "", b ? b : "", c ? c : "");
}

const char* str(const SUM_String& s) {
  const char* p = s;
  return p ? p : "";
}

int selector_of(const SUM_VobObject& o, SUM_String& out) {
  return o.selector(1, out) ? kFailed : 0;
}

// A policy's line by its value; an unknown value leaves the indentation
// alone on its line, as it always has.
void policy_line(int level, const SUM_Policy& p, bool by_stream) {
  const SUM_String v = p.value();
  const SUM_String name = p.pvar_name();
  if (v == "False" || v == "DISABLED")
    line(level, MSG_DISABLED, str(name));
  else if (!by_stream || v == "True" || v == "ENABLED")
    line(level, MSG_ENABLED, str(name));
  else if (v == "ENABLED_BY_STREAM")
    line(level, MSG_ENABLED_BY_STREAM, str(name));
  else
    indent(level);
}

// The override lines of one baseline of a foundation.
int override_lines(const SUM_Foundation& f, const SUM_Baseline& bl) {
  SUM_Foundation::BaselineStatus status = SUM_Foundation::EXPLICIT;
  SUM_BaselineList others;
  int st = f.lookup_baseline(bl, status, others);
  if (st) return st;
  if (status == SUM_Foundation::OVERRIDE) {
    line(3, MSG_OVERRIDES);
    for (unsigned i = 0; i < others.length(); i++)
      imsg_print(IMSG_OUTPUT, &kCatalog, MSG_OVERRIDE_ITEM, others[i].any_fullname());
    imsg_print(IMSG_OUTPUT, &kCatalog, MSG_OVERRIDES_END);
  } else if (status == SUM_Foundation::OVERRIDDEN && others.length() > 0) {
    line(3, MSG_OVERRIDDEN, others[0].any_fullname());
  }
  return 0;
}

// The view an activity is current in, known by its record in the project
// repository; 1002 when it is set in none or the view has no tag here.
int current_view_of(const SUM_Activity& act, SUM_View& out) {
  uint32_t record = 0;
  int st = vob_wkf_activity_get_view_any(act.vob().handle(), act.dbid(), &record);
  if (st) return st;
  if (!record) return kNotFound;
  tbs_uuid_t uuid{};
  if ((st = vob_wkf_view_get_uuid(act.vob().handle(), record, &uuid)) != 0) return st;
  return SUM_View::construct_from_uuid(uuid, out) ? kNotFound : 0;
}

// A stream's components: those of its timelines, in timeline order.
int stream_components(const SUM_Stream& s, SUM_ComponentList& out) {
  SUM_TimelineList tls;
  if (s.component_timelines(tls)) return kFailed;
  for (unsigned i = 0; i < tls.length(); i++) {
    SUM_Component c;
    if (tls[i].component(c)) return kFailed;
    if (out.find(c) < 0) out.append(c);
  }
  return 0;
}

}  // namespace

// ---- shared with the property renderer ----

const imsg_catalog_t* sumcmd__describe_catalog(void) {
  return &kCatalog;
}

void sumcmd__describe_line(int level, int index, const char* arg) {
  line(level, index, arg);
}

bool sumcmd__expanded_msgs() {
  const char* v = std::getenv("TVANE_EXPANDED_MSGS");
  return v && *v;
}

int sumcmd__stream_views(const SUM_Stream& s, std::vector<std::string>& tags) {
  tags.clear();
  SUM_String text;
  int exists = 0;
  if (s.pvar_exists(VOB_WKF_VIEWS_PVAR, exists)) return kFailed;
  if (!exists) return 0;
  if (s.pvar(VOB_WKF_VIEWS_PVAR, text)) return kFailed;
  const std::string all = str(text);
  size_t b = 0;
  while (b < all.size()) {
    size_t e = all.find('\n', b);
    if (e == std::string::npos) e = all.size();
    if (e > b) tags.push_back(all.substr(b, e - b));
    b = e + 1;
  }
  return 0;
}

int sumcmd__stream_effective_policies(const SUM_Stream& s, SUM_PolicyList& out) {
  // The project's value holds unless it hands the choice to each stream.
  SUM_Project p;
  SUM_PolicyList own, shared;
  if (s.project(p) || p.policy(shared) || s.policy(own)) return kFailed;
  for (unsigned i = 0; i < shared.length(); i++) {
    SUM_Policy eff = shared[i];
    if (eff.value() == "ENABLED_BY_STREAM") {
      SUM_String v = "DISABLED";
      for (unsigned j = 0; j < own.length(); j++)
        if (own[j].policy_id() == eff.policy_id()) v = own[j].value();
      eff.set_value(v);
    }
    out.append(eff);
  }
  return 0;
}

int sumcmd__stream_components(const SUM_Stream& s, SUM_ComponentList& out) {
  return stream_components(s, out);
}

int sumcmd__current_view_of(const SUM_Activity& act, SUM_View& out) {
  return current_view_of(act, out);
}

int sumcmd_ls_bl_recurse(void* ctx, const SUM_Baseline& bl, const SUM_Foundation& f, int depth,
                         void* ctx2, void* ctx3) {
  // Composites cannot nest without end, but a damaged repository could
  // say they do: the tree stops rather than recursing forever.
  constexpr int kMaxDepth = 64;
  if (depth > kMaxDepth) return kFailed;
  SUM_String sel, csel;
  std::string bl_text = bl.selector(1, sel) ? bl.any_fullname() : str(sel);
  SUM_Component c;
  if (int st = bl.component(c)) return st;
  std::string comp_text = c.selector(0, csel) ? c.any_fullname() : str(csel);
  std::string text(static_cast<size_t>(depth) * 2, ' ');
  text += comp_text + "  " + bl_text;
  SUM_Foundation::BaselineStatus status = SUM_Foundation::EXPLICIT;
  SUM_BaselineList others;
  if (f.lookup_baseline(bl, status, others) == 0 &&
      (status == SUM_Foundation::OVERRIDE || status == SUM_Foundation::OVERRIDDEN))
    text += "  " + std::string(str(f.baseline_status_to_i18_string(status)));
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", text.c_str());
  SUM_BaselineList members;
  if (bl.dependencies(members)) return kFailed;
  for (unsigned i = 0; i < members.length(); i++) {
    if (members[i].is_null()) continue;
    if (int st = sumcmd_ls_bl_recurse(ctx, members[i], f, depth + 1, ctx2, ctx3)) return st;
  }
  return 0;
}

extern "C" {

int sumcmd_ls_print_activity_info(const char*, vob_vob_h_t_struct* vob, uint32_t dbid, int, void*) {
  SUM_Activity act = SUM_Activity::convert(SUM_VobObject(SUM_Vob(vob), dbid));
  if (act.is_null()) return 0;
  SUM_Stream stream;
  SUM_String sel;
  int st = act.stream(stream);
  if (st) return st;
  if ((st = stream.selector(1, sel)) != 0) return st;
  line(1, MSG_STREAM, str(sel));
  SUM_View view;
  if (current_view_of(act, view) == 0) line(1, MSG_CURRENT_VIEW, str(view.any_name()));
  SUM_String title;
  if ((st = act.title(title)) != 0) return st;
  line(1, MSG_TITLE, str(title));
  SUM_TaskList tasks;
  if (act.get_tasks(tasks) == 0 && tasks.length() > 0) {
    line(1, MSG_CMI_TASKS);
    for (unsigned i = 0; i < tasks.length(); i++) {
      SUM_String uri;
      if ((st = tasks[i].get_uri(uri)) != 0) return st;
      line(2, MSG_TEXT, str(uri));
    }
  }
  SUM_VersionList cset;
  int unreadable = 0;
  if ((st = act.change_set(cset, unreadable)) != 0) return st;
  line(1, MSG_CHANGE_SET);
  char tag[256] = "";
  if (cmd_utl_get_view_info(nullptr, 0, sizeof tag, tag, 0, nullptr, 0, nullptr, 0, nullptr,
                            nullptr) != 0) {
    imsg_print(IMSG_ERROR, &kCatalog, MSG_NO_VIEW);
  } else {
    for (unsigned i = 0; i < cset.length(); i++) {
      char pn[1024];
      if (cset[i].is_null())
        line(0, MSG_VERSION_UNKNOWN);
      else if (vob_obj_to_pname(cset[i].vob().handle(), cset[i].dbid(), tag, sizeof pn, pn) != 0)
        line(2, MSG_VERSION_UNKNOWN);
      else
        line(2, MSG_TEXT, pn);
    }
  }
  int linked = 0;
  SUM_Project project;
  SUM_Project::SUM_OVEnableStatus status = SUM_Project::OV_NOT_ENABLED;
  if (act.is_ov_enabled(linked, 0) || stream.project(project) || project.get_ov_status(status))
    return kFailed;
  SUM_OVEntityID record;
  if (linked && act.bound_ov_entity_id(record, 0) == 0 && !record.is_null()) {
    SUM_String display;
    record.display_name(display);
    line(1, MSG_OV_RECORD, str(display));
    if (status == SUM_Project::OV_SUSPENDED) {
      line(1, MSG_OV_STATE_SUSPENDED);
    } else {
      std::string state;
      SUM_String db;
      record.user_database_name(db);
      if (CNimbo_CA_GetInfo::GetOVEntityState(str(display), str(db), state) == 0)
        line(1, MSG_OV_STATE, state.c_str());
    }
  }
  return 0;
}

int sumcmd_ls_print_folder_info(vob_vob_h_t_struct* vob, uint32_t dbid, int, void*) {
  SUM_Folder f = SUM_Folder::convert(SUM_VobObject(SUM_Vob(vob), dbid));
  if (f.is_null()) return 0;
  SUM_String title, sel;
  if (f.title(title)) return kFailed;
  if (!title.IsEmpty() && std::strcmp(str(title), f.any_name()) != 0)
    line(1, MSG_TITLE, str(title));
  SUM_Folder parent;
  int st = f.parent_folder(parent);
  if (st == 0 && !parent.is_null()) {
    if (selector_of(parent, sel)) return kFailed;
    line(1, MSG_FOLDER, str(sel));
  } else if (st && st != kNotFound) {
    return kFailed;
  }
  // Children whose selector cannot be read are left out.
  line(1, MSG_CONTAINS_FOLDERS);
  std::unique_ptr<SUM_FolderIter> folders(f.subfolders());
  if (!folders) return kFailed;
  for (folders->first(); !folders->is_done(); folders->next())
    if (selector_of(folders->current_item(), sel) == 0) line(2, MSG_TEXT, str(sel));
  line(1, MSG_CONTAINS_PROJECTS);
  std::unique_ptr<SUM_ProjectIter> projects(f.projects());
  if (!projects) return kFailed;
  for (projects->first(); !projects->is_done(); projects->next())
    if (selector_of(projects->current_item(), sel) == 0) line(2, MSG_TEXT, str(sel));
  return 0;
}

int sumcmd_ls_print_project_info(vob_vob_h_t_struct* vob, uint32_t dbid, int form, void*) {
  SUM_Project p = SUM_Project::convert(SUM_VobObject(SUM_Vob(vob), dbid));
  if (p.is_null()) return 0;
  SUM_Folder folder;
  SUM_String sel;
  int templ = 0;
  if (p.folder(folder) || p.is_template_project(templ)) return kFailed;
  if (!templ) {
    if (selector_of(folder, sel)) return kFailed;
    line(1, MSG_FOLDER, str(sel));
  }
  if (form != 2) return 0;
  if (!templ) {
    SUM_String title;
    if (p.title(title)) return kFailed;
    if (!title.IsEmpty() && std::strcmp(str(title), p.any_name()) != 0)
      line(1, MSG_TITLE, str(title));
  }
  SUM_Stream integration;
  const int istream_st = p.default_integration_stream(integration);
  int st = istream_st;
  if (st == 0) {
    if (!templ && selector_of(integration, sel)) return kFailed;
    line(1, MSG_INTEGRATION_STREAM, templ ? "Stream_Template" : str(sel));
  } else if (st == kNotFound) {
    line(1, MSG_INTEGRATION_STREAM, "");
  } else {
    return kFailed;
  }
  SUM_ComponentList comps;
  if (p.mod_comps(comps)) return kFailed;
  line(1, MSG_MOD_COMPS);
  for (unsigned i = 0; i < comps.length(); i++) {
    if (selector_of(comps[i], sel)) return kFailed;
    line(2, MSG_TEXT, str(sel));
  }
  // A project made without a rebase level shows an empty one rather than
  // failing its whole description.
  SUM_PLevel level;
  st = p.rebase_plevel(level);
  if (st && st != kNotFound) return kFailed;
  line(1, MSG_REBASE_PLEVEL, st ? "" : str(level.string()));
  // The project's recommendation is its integration stream's.
  line(1, MSG_RECOMMENDED);
  if (istream_st == 0) {
    SUM_BaselineList recs;
    if (integration.recbls(recs)) return kFailed;
    for (unsigned i = 0; i < recs.length(); i++) {
      SUM_Component c;
      SUM_String csel;
      if (selector_of(recs[i], sel) || recs[i].component(c) || selector_of(c, csel)) return kFailed;
      line(2, MSG_BL_COMPONENT, str(sel), str(csel));
    }
  }
  SUM_PolicyList policies;
  if (p.policy(policies)) return kFailed;
  SUM_String model = "DEFAULT";
  for (unsigned i = 0; i < policies.length(); i++)
    if (policies[i].policy_id() == SUM_POLICY_PROJECT_MODEL) model = policies[i].value();
  line(1, MSG_MODEL);
  imsg_print(IMSG_OUTPUT, &kCatalog, MSG_TEXT, str(model));
  line(1, MSG_POLICIES);
  for (unsigned i = 0; i < policies.length(); i++)
    if (policies[i].policy_id() < SUM_POLICY_COUNT && policies[i].visible())
      policy_line(2, policies[i], true);
  SUM_String naming;
  if (p.get_blname_template(naming)) return kFailed;
  line(1, MSG_NAMING);
  imsg_print(IMSG_OUTPUT, &kCatalog, MSG_TEXT, str(naming));
  SUM_Project::SUM_OVEnableStatus status = SUM_Project::OV_NOT_ENABLED;
  int enabled = 0;
  if (p.is_ov_enabled(enabled, 1) || p.get_ov_status(status)) return kFailed;
  if (status == SUM_Project::OV_NOT_ENABLED) return 0;
  SUM_OVEntityID record;
  if (p.bound_ov_entity_id(record, 1)) return kFailed;
  SUM_String display, db;
  record.display_name(display);
  record.user_database_name(db);
  line(1, MSG_OV_RECORD, str(display));
  const bool suspended = status == SUM_Project::OV_SUSPENDED;
  line(1, suspended ? MSG_OV_DB_SUSPENDED : MSG_OV_DB, str(db));
  line(1, MSG_OV_POLICIES);
  if (suspended) {
    line(2, MSG_SUSPENDED);
    return 0;
  }
  int count = 0;
  if (CNimbo_CA_GetInfo::GetMaxNumberOfOVPolicies(count)) return kFailed;
  std::vector<std::string> names(count > 0 ? count : 0);
  std::vector<int> flags(names.size());
  SUM_String psel;
  if (selector_of(p, psel) ||
      CNimbo_CA_GetInfo::GetOVPolicies(str(psel), str(db), count, names, flags))
    return kFailed;
  for (size_t i = 0; i < names.size(); i++)
    line(2, flags[i] ? MSG_ENABLED : MSG_DISABLED, names[i].c_str());
  return 0;
}

int sumcmd_ls_print_stream_info(vob_vob_h_t_struct* vob, uint32_t dbid, int, void*) {
  SUM_Stream s = SUM_Stream::convert(SUM_VobObject(SUM_Vob(vob), dbid));
  if (s.is_null()) return 0;
  bool recorded = false;
  SUM_Project project;
  SUM_String psel, sel;
  int integration = 0, read_only = 0, templ = 0;
  if (s.project(project) || selector_of(project, psel) || s.is_integration_stream(integration) ||
      s.is_read_only(read_only) || project.is_template_project(templ))
    return kFailed;
  if (templ)
    line(1, MSG_PROJECT_TEMPLATE);
  else
    line(1,
         integration ? MSG_PROJECT_INTEGRATION
         : read_only ? MSG_PROJECT_READ_ONLY
                     : MSG_PROJECT_DEVELOPMENT,
         str(psel));
  SUM_Stream target;
  int st = s.deliver_stream(target);
  if (st == 0 && !target.is_null()) {
    if (selector_of(target, sel)) return kFailed;
    line(1, MSG_DELIVER_STREAM, str(sel));
  } else if (st == 0 || st == kNotFound) {
    line(1, MSG_NO_DELIVER_STREAM);
  } else {
    return kFailed;
  }
  if (!templ) {
    SUM_String title;
    if (s.title(title)) return kFailed;
    if (!title.IsEmpty() && std::strcmp(str(title), s.any_name()) != 0)
      line(1, MSG_TITLE, str(title));
  }
  SUM_StreamList children;
  SUM_ActivityList acts;
  if (s.streams(children, 0)) return kFailed;
  line(1, MSG_DEV_STREAMS);
  for (unsigned i = 0; i < children.length(); i++) {
    if (selector_of(children[i], sel)) return kFailed;
    line(2, MSG_TEXT, str(sel));
  }
  if (s.activities(acts)) return kFailed;
  line(1, MSG_ACTIVITIES);
  for (unsigned i = 0; i < acts.length(); i++) {
    if (selector_of(acts[i], sel)) return kFailed;
    line(2, MSG_TEXT, str(sel));
  }
  const bool expanded = sumcmd__expanded_msgs();
  line(1, MSG_FOUNDATION);
  SUM_BaselineList found;
  SUM_ComponentList mods;
  int unavailable = 0;
  if (s.foundation_baselines(found, unavailable) || project.mod_comps(mods)) {
    recorded = true;
  } else {
    SUM_Foundation f;
    bool details = expanded;
    if (expanded && SUM_Foundation::construct_from_bls_no_lbl_chk(found, f)) {
      recorded = true;
      details = false;
    }
    for (unsigned i = 0; i < found.length(); i++) {
      SUM_Component c;
      SUM_String csel;
      if (selector_of(found[i], sel) || found[i].component(c) || selector_of(c, csel))
        return kFailed;
      line(2, MSG_FOUNDATION_BL, str(sel), str(csel),
           mods.find(c) >= 0 ? "modifiable" : "non-modifiable");
      if (details && override_lines(f, found[i])) recorded = true;
    }
  }
  int feature = 0;
  if (s.vob().feature_level(feature) == 0 && feature >= 3) {
    line(1, MSG_RECOMMENDED);
    SUM_BaselineList recs;
    if (s.recbls(recs)) {
      imsg_print(IMSG_ERROR, &kCatalog, MSG_NO_RECOMMENDED);
      recorded = true;
    } else {
      for (unsigned i = 0; i < recs.length(); i++) {
        SUM_Component c;
        SUM_String csel;
        if (selector_of(recs[i], sel) || recs[i].component(c) || selector_of(c, csel))
          return kFailed;
        line(2, MSG_BL_COMPONENT, str(sel), str(csel));
      }
      SUM_Foundation f;
      if (expanded && recs.length() > 0) {
        if (SUM_Foundation::construct_from_bls_no_lbl_chk(recs, f)) {
          imsg_print(IMSG_ERROR, &kCatalog, MSG_NO_RECOMMENDED);
          recorded = true;
        } else {
          for (unsigned i = 0; i < recs.length(); i++)
            if (override_lines(f, recs[i])) recorded = true;
        }
      }
    }
  }
  std::vector<std::string> views;
  if (sumcmd__stream_views(s, views)) return kFailed;
  line(1, MSG_VIEWS);
  for (const std::string& v : views) line(2, MSG_TEXT, v.c_str());
  line(1, MSG_POLICIES);
  if (!read_only) {
    SUM_PolicyList own;
    if (s.policy(own)) return kFailed;
    for (unsigned i = 0; i < own.length(); i++)
      if (own[i].policy_id() < SUM_POLICY_COUNT && own[i].visible()) policy_line(2, own[i], false);
  }
  line(1, MSG_EFFECTIVE);
  if (!read_only) {
    SUM_PolicyList eff;
    if (sumcmd__stream_effective_policies(s, eff)) return kFailed;
    for (unsigned i = 0; i < eff.length(); i++)
      if (eff[i].visible()) policy_line(2, eff[i], false);
  }
  SUM_String naming;
  if (project.get_blname_template(naming)) return kFailed;
  line(1, MSG_NAMING);
  imsg_print(IMSG_OUTPUT, &kCatalog, MSG_TEXT, str(naming));
  SUM_String conf;
  SUM_Stream holder;
  if (s.get_task_provider_conf(conf, holder) == 0 && !conf.IsEmpty()) {
    line(1, MSG_CMI_ENABLED);
    if (holder.is_null() || holder == s) {
      line(2, MSG_PROVIDER_HERE);
    } else {
      SUM_String name;
      if (holder.name(name)) return kFailed;
      line(2, MSG_PROVIDER_INHERITED, str(name));
    }
  }
  return recorded ? kFailed : 0;
}

int sumcmd_ls_sprint_plevels(vob_vob_h_t_struct* vob, const char* modifiers, size_t size,
                             char* out) {
  if (!vob || !out || size == 0) return 0;
  const char* m = modifiers ? modifiers : "";
  const char* sep = std::strchr(m, 'C') ? ", " : std::strchr(m, 'N') ? "\n" : " ";
  SUM_PLevelList levels;
  int st = SUM_PLevel::get_plevels(SUM_Vob(vob), levels);
  if (st) return st;
  for (unsigned i = 0; i < levels.length(); i++) {
    size_t used = std::strlen(out);
    if (used + 1 >= size) break;
    strutl_concat(out + used, size - used, i ? sep : "", str(levels[i].string()),
                  static_cast<const char*>(nullptr));
  }
  return 0;
}

int sumcmd_lsact_cmi_query(vob_vob_h_t_struct* vob, uint32_t stream, const char* provider,
                           cmi_query_result_t** results, void** session, void** cursor,
                           int32_t* count, int32_t area) {
  int st =
      cmi_query(vob, stream, VOB_OBJSEL_STREAM, provider, results, session, cursor, count, area);
  if (st == 0) return 0;
  return st == kNoProvider ? kNotFound : kFailed;
}

}  // extern "C"
