// sumcmd_lsactivity.cpp - lsactivity: named activities, the activities of
// a stream (-in, all below it with -recurse), of the view's stream (-view,
// -cview, the current view without options; -me and -user keep the
// owner's), the view's current activity (-cact), every activity of a
// project repository (-invob), the contributors of an integration
// activity (-contrib) and the tasks of the tracking providers (-find).
// Each activity is one line (with -ancestor after the chain from its root
// folder, with -tree in the tree form), or its description with -long.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmd/sumcmd_args.h"
#include "cmi/cmi_query.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "nimbocore/nimbo_ca.h"
#include "sum/sum_activity.h"
#include "sum/sum_iter.h"
#include "sum/sum_oid.h"
#include "sum/sum_ov_entity.h"
#include "sum/sum_stream.h"
#include "sumcmd/sumcmd_utl.h"
#include "sumcmd_ls_int.h"
#include "vob/vob.h"
#include "vob/vob_wkf.h"
// Last: renames the calls into libcmi to their late-bound entry points.
#include "sumcmd_cmi.h"

namespace {

constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;
constexpr int kNoProvider = 200004;
constexpr vob_vob_type_t kPvobType = 2;

// Indexes of the "sumcmd/ls" catalog.
enum {
  MSG_NOT_PVOB = 0,
  MSG_NO_VIEW = 4,
  MSG_NOT_OV = 5,
  MSG_NOT_ACTIVITY = 6,
  MSG_NOT_INTEGRATION = 7,
  MSG_NO_OWNER = 8,
};

void error(int index, const char* arg = nullptr) {
  imsg_print(IMSG_ERROR, _sumcmd_ls_sumcmd_msg_table_adr(), index, arg);
}

const char* const kContribBls = "%[contrib_bls]Np\n";
const char* const kContribActs = "%[contrib_acts]Np\n";

// How one listed activity is shown: its ancestors, its tree (an activity
// has no children) or its line.
int show(const SUM_VobObject& o, const sumcmd_lssumobject_args_t* a) {
  if (a->tree) return sumcmd__ls_print_tree(o, a, 0, true);
  if (a->ancestor) return sumcmd__ls_print_ancestors(o, a);
  return sumcmd__ls_print_line(o, a, 0, false);
}

int resolve_activity(const char* sel, SUM_Activity& out) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  if (!sel || sumcmd_resolve_obj(sel, VOB_OBJSEL_ACTIVITY, nullptr, &h, &d, 0, nullptr) != 0)
    return kFailed;
  out = SUM_Activity::convert(SUM_VobObject(SUM_Vob(h), d));
  return out.is_null() ? kFailed : 0;
}

// The view named by the tag, else the one the working directory lies in.
int view_of(const char* tag, SUM_View& out) {
  int st = tag && *tag ? SUM_View::construct_from_tag(tag, out) : SUM_View::current_view(out);
  if (st) error(MSG_NO_VIEW);
  return st ? kFailed : 0;
}

// The tasks the providers of the stream offer: one line per task.
int print_stream_tasks(const SUM_Stream& s, const char* provider) {
  void* session = nullptr;
  void* cursor = nullptr;
  for (;;) {
    cmi_query_result_t* results = nullptr;
    int32_t count = 0;
    int st = cmi_query(s.vob().handle(), s.dbid(), VOB_OBJSEL_STREAM, provider, &results, &session,
                       &cursor, &count, 0);
    if (st) return st == kNoProvider ? kNotFound : kFailed;
    if (count <= 0) return 0;
    for (int i = 0; i < count; i++)
      for (int j = 0; j < results[i].count; j++)
        imsg_print(IMSG_OUTPUT, nullptr, -1, "%s@%s : %s \n", results[i].fields[j], results[i].name,
                   results[i].values[j]);
  }
}

int find_in_view(const sumcmd_lssumobject_args_t* a, const char* tag) {
  SUM_View view;
  SUM_Stream s;
  if (view_of(tag, view)) return kFailed;
  if (int st = view.stream(s)) return st;
  return print_stream_tasks(s, a->provider);
}

int find_for_activity(const sumcmd_lssumobject_args_t* a, const char* sel) {
  SUM_Activity act;
  SUM_Stream s;
  if (resolve_activity(sel, act)) return kFailed;
  if (int st = act.stream(s)) return st;
  return print_stream_tasks(s, a->provider);
}

// The activities of a list, with the owner filter of -me and -user; the
// first print failure ends the listing.
int print_list(const SUM_ActivityList& acts, const sumcmd_lssumobject_args_t* a, bool& failed,
               bool stop_at_failure) {
  // A login no one has owns nothing: the listing is empty, not a failure.
  SUM_OsUser user;
  const bool known = a->user && SUM_OsUser::construct_from_login(a->user, user) == 0;
  int last = 0;
  for (unsigned i = 0; i < acts.length(); i++) {
    if (sumcmd__ls_skipped(acts[i], a)) continue;
    if (a->user) {
      SUM_OsUser owner;
      if (acts[i].owner(owner)) {
        error(MSG_NO_OWNER, acts[i].any_name());
        last = kFailed;
        continue;
      }
      if (!known || owner != user) continue;
    }
    last = show(acts[i], a);
    if (last) {
      failed = true;
      if (stop_at_failure) return last;
    }
  }
  return stop_at_failure ? last : 0;
}

int print_in_view(const sumcmd_lssumobject_args_t* a, const char* tag) {
  SUM_View view;
  SUM_Stream s;
  SUM_ActivityList acts;
  if (view_of(tag, view)) return kFailed;
  if (int st = view.stream(s)) return st;
  if (int st = s.activities(acts)) return st;
  bool failed = false;
  return print_list(acts, a, failed, true);
}

int print_cact(const sumcmd_lssumobject_args_t* a) {
  SUM_View view;
  SUM_Stream s;
  if (view_of(a->view, view)) return kFailed;
  if (int st = view.stream(s)) return st;
  SUM_String tag;
  if (int st = view.tag(tag, 0)) return st;
  uint32_t id = 0;
  int st = vob_wkf_view_get_activity(s.vob().handle(), tag, &id);
  if (st == kNotFound || (st == 0 && id == 0)) return 0;
  if (st) return st;
  SUM_VobObject act(s.vob(), id);
  if (a->ancestor) return sumcmd__ls_print_ancestors(act, a);
  return sumcmd__ls_print_line(act, a, 0, false);
}

// The contributors of an integration activity by baseline or by activity,
// by the first operand's answer.
int print_contrib(sumcmd_lssumobject_args_t* a) {
  if (a->objects.count <= 0) return kFailed;
  const char* first = a->objects.vec[0];
  SUM_Activity act;
  if (resolve_activity(first, act)) return kFailed;
  int integration = 0, in_progress = 0;
  if (act.is_integration_activity(integration, in_progress)) return kFailed;
  if (!integration) {
    error(MSG_NOT_INTEGRATION, first);
    return kFailed;
  }
  int by_baseline = 0;
  if (act.contrib_delbybl(by_baseline)) return kFailed;
  a->format.form = CMD_FORMAT_FMT;
  a->format.fmt = const_cast<char*>(by_baseline ? kContribBls : kContribActs);
  for (int i = 0; i < a->objects.count; i++) {
    SUM_Activity each;
    if (resolve_activity(a->objects.vec[i], each) || sumcmd__ls_print_line(each, a, 0, false))
      return kFailed;
  }
  return 0;
}

int print_in_stream(const sumcmd_lssumobject_args_t* a, bool& failed) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  if (sumcmd_resolve_obj(a->container, VOB_OBJSEL_STREAM, nullptr, &h, &d, 0, nullptr) != 0)
    return kFailed;
  SUM_Stream s = SUM_Stream::convert(SUM_VobObject(SUM_Vob(h), d));
  if (s.is_null()) return kFailed;
  if (!a->recurse && a->find) return print_stream_tasks(s, a->provider) ? kFailed : 0;
  SUM_StreamList streams;
  streams.append(s);
  if (a->recurse) {
    SUM_StreamList below;
    if (s.streams(below, 1)) return kFailed;
    for (unsigned i = 0; i < below.length(); i++) streams.append(below[i]);
  }
  for (unsigned i = 0; i < streams.length(); i++) {
    SUM_ActivityList acts;
    if (streams[i].activities(acts)) return kFailed;
    print_list(acts, a, failed, false);
  }
  return 0;
}

// Every activity of the project repository, stream by stream.
int print_all(const sumcmd_lssumobject_args_t* a, bool& failed) {
  const char* sel = a->invob ? a->invob : ".";
  vob_vob_h_t_struct* h = nullptr;
  vob_vob_type_t type = 0;
  bool found = vob_resolve_vob(sel, 0, &h) == 0 && h;
  if (found) {
    if (int st = vob_ob_get_vob_type(h, &type)) return st;
  }
  if (!found || type != kPvobType) {
    // Without -invob the message names the working directory.
    char cwd[1024] = ".";
    if (!a->invob && fileutl_getcwd(cwd, sizeof cwd) != 0) std::strcpy(cwd, ".");
    error(MSG_NOT_PVOB, a->invob ? a->invob : cwd);
    return kFailed;
  }
  std::unique_ptr<SUM_ProjectIter> projects(SUM_Project::list_projects(SUM_Vob(h)));
  for (projects->first(); !projects->is_done(); projects->next()) {
    std::unique_ptr<SUM_StreamIter> streams(projects->current_item().streams());
    if (!streams) return kFailed;
    for (streams->first(); !streams->is_done(); streams->next()) {
      SUM_ActivityList acts;
      if (streams->current_item().activities(acts)) return kFailed;
      print_list(acts, a, failed, false);
    }
    if (streams->status()) return kFailed;
  }
  return projects->status() ? kFailed : 0;
}

// The records of the tracking product available for work in the view's
// stream: only a project bound to the product has them.
int pxm_query(const sumcmd_lssumobject_args_t* a) {
  SUM_View view;
  SUM_Stream s;
  SUM_Project p;
  if (view_of(a->view, view) || view.stream(s) || s.project(p)) return kFailed;
  int enabled = 0;
  if (p.is_ov_enabled(enabled, 1)) return kFailed;
  if (!enabled) {
    error(MSG_NOT_OV);
    return kFailed;
  }
  // A record is open for work unless an activity of the project is linked
  // to it already.
  SUM_OVEntityID bound;
  SUM_String db;
  if (p.bound_ov_entity_id(bound, 1)) return kFailed;
  bound.user_database_name(db);
  std::vector<std::string> linked;
  std::unique_ptr<SUM_StreamIter> streams(p.streams());
  if (!streams) return kFailed;
  for (streams->first(); !streams->is_done(); streams->next()) {
    SUM_ActivityList acts;
    if (streams->current_item().activities(acts)) return kFailed;
    for (unsigned i = 0; i < acts.length(); i++) {
      int is_linked = 0;
      SUM_OVEntityID record;
      if (acts[i].is_ov_enabled(is_linked, 0) || !is_linked ||
          acts[i].bound_ov_entity_id(record, 0) || record.is_null())
        continue;
      SUM_String display;
      record.display_name(display);
      if (const char* d = display) linked.emplace_back(d);
    }
  }
  if (streams->status()) return kFailed;
  std::vector<std::string> ids, titles;
  const char* name = db;
  if (CNimbo_CA_GetInfo::GetAvailOVActivities(name ? name : "", linked, ids, titles))
    return kFailed;
  for (size_t i = 0; i < ids.size(); i++)
    imsg_print(IMSG_OUTPUT, nullptr, -1, "%s %s\n", ids[i].c_str(), titles[i].c_str());
  return 0;
}

}  // namespace

int sumcmd__ls_pxm_query(const sumcmd_lssumobject_args_t* a) {
  return pxm_query(a);
}

int sumcmd__ls_print_cact(const sumcmd_lssumobject_args_t* a) {
  return print_cact(a);
}

int sumcmd__lsactivity(sumcmd_lssumobject_args_t* a) {
  if (a->from_pxm_query) return pxm_query(a);
  if (a->contrib) return print_contrib(a) ? kFailed : 0;
  if (a->cact) return print_cact(a) ? kFailed : 0;
  if (a->view_given)
    return (a->find ? find_in_view(a, a->view) : print_in_view(a, a->view)) ? kFailed : 0;
  bool failed = false;
  // With -template the operands are not listed: the repository's
  // activities are.
  if (a->objects.count > 0 && !a->template_) {
    for (int i = 0; i < a->objects.count; i++) {
      const char* sel = a->objects.vec[i];
      int st = 0;
      if (a->find && !a->tree && !a->ancestor) {
        st = find_for_activity(a, sel);
      } else {
        SUM_Activity act;
        st = resolve_activity(sel, act);
        if (st == 0) st = show(act, a);
      }
      if (st) failed = true;
    }
    return failed ? kFailed : 0;
  }
  if (a->container) {
    if (print_in_stream(a, failed)) return kFailed;
    return failed ? kFailed : 0;
  }
  if (!a->invob && !a->template_)
    return (a->find ? find_in_view(a, nullptr) : print_in_view(a, nullptr)) ? kFailed : 0;
  if (int st = print_all(a, failed)) return st;
  return failed ? kFailed : 0;
}
