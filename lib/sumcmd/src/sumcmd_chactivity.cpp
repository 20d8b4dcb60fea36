// sumcmd_chactivity.cpp - setactivity and chactivity: a view's current
// activity set or cleared, or found by its task; an activity's headline
// and tasks changed, the tracking product's action run on it, and versions
// moved between two change sets of one stream.
#include <cstring>
#include <string>

#include "cmd/cmd_findmerge.h"
#include "cmd/cmd_utl.h"
#include "cmi/cmi_task.h"
#include "cmd/sumcmd_args.h"
#include "cmd_comment_int.h"
#include "ks/imsg.h"
#include "nimbocore/nimbo_ca.h"
#include "sum/sum_activity.h"
#include "sum/sum_ov_entity.h"
#include "sum/sum_stream.h"
#include "sum/sum_version.h"
#include "sumcmd/sumcmd_utl.h"
#include "sumcmd_cmd_int.h"
#include "view/view.h"
#include "vob/vob.h"
// Last: renames the calls into libcmi to their late-bound entry points.
#include "sumcmd_cmi.h"

extern "C" const imsg_catalog_t* _sumcmd_activity_sumcmd_msg_table_adr(void);
extern "C" const imsg_catalog_t* _sumcmd_utl_sumcmd_msg_table_adr(void);

namespace {

enum {
  MSG_SET = 5,
  MSG_NO_ACTIVITY = 6,
  MSG_CANNOT_SET_NAMED = 7,
  MSG_CANNOT_CHANGE = 8,
  MSG_OTHER_STREAM = 9,
  MSG_CANNOT_MOVE = 10,
  MSG_MOVED = 11,
  MSG_CANNOT_UNSET = 12,
  MSG_CANNOT_SET = 13,
  MSG_CHANGED = 15,
  MSG_CLEARED = 16,
  MSG_NO_VIEW_TAG = 17,
  MSG_NOT_WKF_VIEW = 24,
  MSG_NO_VIEW_STREAM = 26,
  MSG_SAME_ACTIVITIES = 27,
  MSG_NO_CURRENT = 28,
  MSG_CHECKIN_FAILED = 30,
  MSG_CHECKIN_DONE = 31,
  MSG_TASK_MANY = 38,
  MSG_TASK_NONE = 39,
  MSG_TASK_CHOOSE = 40,
  MSG_TASK_ENTRY = 41,
};
constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;
constexpr int kActivityKind = 18;
constexpr int kUtlNoViewInfo = 9;

const imsg_catalog_t* cat() {
  return _sumcmd_activity_sumcmd_msg_table_adr();
}
void error(int index, const char* a = nullptr, const char* b = nullptr, const char* c = nullptr) {
  imsg_print(IMSG_ERROR, cat(), index, a, b, c);
}
void output(int index, const char* a = nullptr, const char* b = nullptr, const char* c = nullptr) {
  imsg_print(IMSG_OUTPUT, cat(), index, a, b, c);
}
void no_view_info() {
  imsg_print(IMSG_ERROR, _sumcmd_utl_sumcmd_msg_table_adr(), kUtlNoViewInfo);
}

// The view named by -view, else the current one; reported on failure.
int find_view(const char* tag, SUM_View& out, std::string& out_tag) {
  if (tag) {
    char path[1024];
    int st = view_tag_get_path(tag, sizeof path, path);
    if (st == 0) st = SUM_View::construct_from_tag(tag, out);
    if (st) {
      error(MSG_NO_VIEW_TAG, tag);
      return st;
    }
    out_tag = tag;
    return 0;
  }
  int st = SUM_View::current_view(out);
  if (st) {
    no_view_info();
    error(MSG_CANNOT_SET);
    return st;
  }
  SUM_String t;
  if ((st = out.tag(t, 0)) != 0) {
    error(MSG_NO_VIEW_TAG, "");
    error(MSG_CANNOT_SET);
    return st;
  }
  out_tag = static_cast<const char*>(t);
  return 0;
}

int resolve_activity(const char* sel, vob_vob_h_t_struct* vob, SUM_Activity& out, char* buf,
                     size_t size) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t id = 0;
  int st = sumcmd_resolve_obj(sel, kActivityKind, vob, &h, &id, size, buf);
  if (st) return st;
  out = SUM_Activity::convert(SUM_VobObject(SUM_Vob(h), id));
  return out.is_null() ? kNotFound : 0;
}

// A view's stream as the tracking product's core starts work in it.
class StreamHost : public CNimbo_StartWorkHost {
 public:
  explicit StreamHost(const SUM_Stream& s) : m_s(s) {}
  std::string user_database() override {
    SUM_Project p;
    SUM_String db;
    if (m_s.project(p) || p.get_ov_user_database(db, 0)) return std::string();
    return static_cast<const char*>(db);
  }
  int find_linked(const std::string& id, std::string& activity) override {
    activity.clear();
    SUM_ActivityList list;
    int st = m_s.activities(list);
    for (unsigned i = 0; st == 0 && i < list.length() && activity.empty(); i++) {
      SUM_OVEntityID rec;
      SUM_String disp, sel;
      if ((st = list[i].bound_ov_entity_id(rec, 0)) != 0) break;
      rec.display_name(disp);
      if (!disp.IsEmpty() && std::string(static_cast<const char*>(disp)) == id &&
          (st = list[i].selector(sel)) == 0)
        activity = static_cast<const char*>(sel);
    }
    return st;
  }
  int create_linked(const std::string& db, const std::string& entitydef, const std::string& id,
                    const std::string& title, std::string& activity) override {
    SUM_Activity made;
    const char* t = title.empty() ? id.c_str() : title.c_str();
    int st = m_s.vob().supports_fc_objs()
                 ? SUM_Activity::wkf_create(nullptr, t, m_s, 0, nullptr, "", made)
                 : SUM_Activity::create(nullptr, t, m_s, 0, nullptr, "", made);
    if (st) return st;
    st = made.set_ov_enabled(SUM_OVEntityID(db.c_str(), entitydef.c_str(), id.c_str()), 1);
    SUM_String sel;
    if (st == 0) st = made.selector(sel);
    if (st) {
      // An activity that could not be linked is not left behind.
      made.destroy(nullptr, "", SUM_NamedObject::OV_DEFAULT);
      return st;
    }
    activity = static_cast<const char*>(sel);
    return 0;
  }

 private:
  SUM_Stream m_s;
};

// In a view bound to the tracking product the activity comes from the
// record: the operand names one (when no activity has that name), or the
// activity's own record is started.  0 with act replaced, else a status
// after the messages.
int start_work(const SUM_Stream& stream, const char* operand, bool found, SUM_Activity& act,
               std::string& name) {
  std::string def, id = operand;
  if (found) {
    SUM_OVEntityID rec;
    int st = act.bound_ov_entity_id(rec, 1);
    if (st) return st;
    SUM_String d, i;
    rec.entitydef_name(d);
    rec.display_name(i);
    def = static_cast<const char*>(d);
    id = static_cast<const char*>(i);
  }
  StreamHost host(stream);
  std::string chosen;
  int st = CNimbo_CA_StartWork::PreambleFromUI(host, def, id, 0, chosen, 1);
  char buf[1024] = "";
  if (st == 0) st = resolve_activity(chosen.c_str(), stream.vob().handle(), act, buf, sizeof buf);
  if (st) {
    error(MSG_CANNOT_SET);
    return st;
  }
  name = buf;
  return 0;
}

// The check-in progress of -ovaction: one line per element checked in.
void checkin_cb(cmd_findmerge_cb* cb, int*) {
  const cmd_findmerge_verctl_info_t& r = cb->verctl;
  if (r.success != 2 || (r.step != 2 && r.step != 3)) return;
  const std::string name = SUM_VobObject(SUM_Vob(r.vob), r.elem).any_name();
  output(r.step == 2 ? MSG_CHECKIN_FAILED : MSG_CHECKIN_DONE, name.c_str());
}

int run_ovaction(const SUM_Activity& act, const SUM_View& view, const char* comment,
                 const char* name) {
  cmd_findmerge_cb cb;
  std::memset(&cb, 0, sizeof cb);
  cb.verctl_fn = checkin_cb;
  if (act.ovaction(view, comment, cb)) {
    error(MSG_CANNOT_CHANGE, name);
    return kFailed;
  }
  output(MSG_CHANGED, name);
  return 0;
}

// setactivity -tasks: the view's stream's one activity bound to the tasks.
int set_by_tasks(sumcmd_setactivity_args_t* a) {
  SUM_View view;
  std::string tag;
  int st = find_view(a->view, view, tag);
  if (st) return st;
  SUM_Stream stream;
  st = view.stream(stream);
  if (st == kNotFound) {
    error(MSG_NOT_WKF_VIEW, tag.c_str());
    error(MSG_CANNOT_SET);
    return kFailed;
  }
  if (st) {
    error(MSG_NO_VIEW_STREAM, tag.c_str());
    return st;
  }
  SUM_TaskList tasks;
  for (int i = 0; i < a->tasks.count; i++) tasks.append(SUM_Task(SUM_String(a->tasks.vec[i])));
  SUM_ActivityList found;
  int any = 0;
  if ((st = stream.search_stream_for_associated_task(tasks, 0, any, found)) != 0) return st;
  if (!any || found.length() == 0) {
    error(MSG_TASK_NONE);
    error(MSG_CANNOT_SET);
    return kFailed;
  }
  const std::string first = found[0].any_name();
  bool differ = false;
  for (unsigned i = 1; i < found.length(); i++) differ = differ || found[i].any_name() != first;
  if (differ) {
    error(MSG_TASK_MANY);
    error(MSG_CANNOT_SET);
    output(MSG_TASK_CHOOSE);
    for (unsigned i = 0; i < found.length(); i++) output(MSG_TASK_ENTRY, found[i].any_name());
    return kFailed;
  }
  if ((st = found[0].set_activity(view, a->comment.text, 1)) != 0) {
    error(MSG_CANNOT_SET_NAMED, first.c_str());
    return st;
  }
  output(MSG_SET, first.c_str(), tag.c_str());
  return 0;
}

}  // namespace

int sumcmd__set_activity(sumcmd_setactivity_args_t* a, const SUM_Activity* handed, int policy) {
  SUM_View view;
  std::string tag;
  int st = find_view(a->view, view, tag);
  if (st) return st;
  // A view attached to no stream is no view of the method.
  SUM_Stream stream;
  st = view.stream(stream);
  if (st == kNotFound) {
    error(MSG_NOT_WKF_VIEW, tag.c_str());
    error(MSG_CANNOT_SET);
    return kFailed;
  }
  if (st) {
    error(MSG_NO_VIEW_STREAM, tag.c_str());
    return st;
  }
  int bound = 0;
  if ((st = stream.is_ov_enabled(bound)) != 0) {
    error(MSG_CANNOT_SET);
    return st;
  }
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_setactivity), &c))
    return kFailed;
  if (a->none) {
    const char* comment = nullptr;
    if (cmd__comment_for(&c, nullptr, &comment)) return kFailed;
    st = view.unset_activity(0, comment);
    if (st)
      error(MSG_CANNOT_UNSET, tag.c_str());
    else
      output(MSG_CLEARED, tag.c_str());
    return st;
  }
  SUM_Activity act;
  std::string name;
  if (handed) {
    // Activities of a tracked stream come from its records, not by name.
    if (bound) return 1072;
    act = *handed;
    name = static_cast<const char*>(act.any_name());
  } else {
    if (!a->activity) {
      error(MSG_CANNOT_SET);
      return kFailed;
    }
    char buf[1024] = "";
    st = resolve_activity(a->activity, stream.vob().handle(), act, buf, sizeof buf);
    if (st == kNotFound && !bound) {
      error(MSG_NO_ACTIVITY, a->activity);
      error(MSG_CANNOT_SET_NAMED, a->activity);
      return st;
    }
    if (st && st != kNotFound) {
      error(MSG_CANNOT_SET_NAMED, a->activity);
      return st;
    }
    name = buf;
    if (bound && (st = start_work(stream, a->activity, st == 0, act, name)) != 0) return st;
  }
  const char* comment = nullptr;
  if (sumcmd__comment_each(c, name.c_str(), &comment)) return kFailed;
  st = stream.vob().supports_fc_objs() ? act.set_activity(view, comment, policy)
                                       : act.start_work(view, comment);
  if (st) {
    error(MSG_CANNOT_SET_NAMED, act.any_name());
    return st;
  }
  output(MSG_SET, act.any_name(), tag.c_str());
  return 0;
}

extern "C" {

int sumcmd_setactivity(sumcmd_setactivity_args_t* a) {
  if (!a) return kFailed;
  if (a->tasks.vec && a->tasks.count > 0) return set_by_tasks(a);
  return sumcmd__set_activity(a, nullptr, 1);
}

int sumcmd_setactivity_tvrc(sumcmd_setactivity_args_t* a, int policy) {
  if (!a) return kFailed;
  if (a->tasks.vec && a->tasks.count > 0) return set_by_tasks(a);
  return sumcmd__set_activity(a, nullptr, policy);
}

int sumcmd_chactivity(sumcmd_chactivity_args_t* a) {
  if (!a) return kFailed;
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_chactivity), &c))
    return kFailed;
  SUM_View view;
  if (a->view)
    SUM_View::construct_from_tag(a->view, view);
  else
    SUM_View::current_view(view);
  bool failed = false;
  for (int i = 0; i < a->activities.count; i++) {
    const char* sel = a->activities.vec[i];
    SUM_Activity act;
    char buf[1024] = "";
    int st = resolve_activity(sel, nullptr, act, buf, sizeof buf);
    if (st) {
      if (st == kNotFound) error(MSG_NO_ACTIVITY, sel);
      error(MSG_CANNOT_CHANGE, sel);
      failed = true;
      continue;
    }
    const char* comment = nullptr;
    if (sumcmd__comment_each(c, buf, &comment)) return kFailed;
    if (a->headline && act.set_title(a->headline, comment, 0)) {
      error(MSG_CANNOT_CHANGE, sel);
      failed = true;
      continue;
    }
    // The integration layer reports its own failures.
    vob_vob_h_t_struct* h = act.vob().handle();
    if ((a->add_tasks.count > 0 &&
         cmi_update_activity_task(h, act.dbid(), 2, a->add_tasks.vec, a->add_tasks.count)) ||
        (a->rm_tasks.count > 0 &&
         cmi_update_activity_task(h, act.dbid(), 3, a->rm_tasks.vec, a->rm_tasks.count)) ||
        (a->rmall && cmi_update_activity_task(h, act.dbid(), 4, nullptr, 0))) {
      failed = true;
      continue;
    }
    if (!a->ovaction) {
      output(MSG_CHANGED, sel);
    } else if (view.is_null()) {
      no_view_info();
      failed = true;
    } else if (run_ovaction(act, view, comment, sel)) {
      failed = true;
    }
  }
  if (a->versions.count > 0) {
    SUM_Activity from, to;
    char fbuf[1024] = "", tbuf[1024] = "";
    int st = a->from ? resolve_activity(a->from, nullptr, from, fbuf, sizeof fbuf) : kNotFound;
    if (st) {
      if (st == kNotFound) error(MSG_NO_ACTIVITY, a->from ? a->from : "");
      error(MSG_CANNOT_CHANGE, a->from ? a->from : "");
      return kFailed;
    }
    st = a->to ? resolve_activity(a->to, from.vob().handle(), to, tbuf, sizeof tbuf) : kNotFound;
    if (st) {
      if (st == kNotFound) error(MSG_NO_ACTIVITY, a->to ? a->to : "");
      error(MSG_CANNOT_CHANGE, a->to ? a->to : "");
      return kFailed;
    }
    if (from == to) {
      error(MSG_SAME_ACTIVITIES);
      return kFailed;
    }
    SUM_Stream fs, ts;
    if (from.stream(fs) || to.stream(ts) || !(fs == ts)) {
      error(MSG_OTHER_STREAM, a->from, a->to);
      return kFailed;
    }
    SUM_String vtag;
    if (!view.is_null()) view.tag(vtag, 1);
    const char* comment = nullptr;
    if (sumcmd__comment_each(c, fbuf, &comment)) return kFailed;
    for (int i = 0; i < a->versions.count; i++) {
      const char* vsel = a->versions.vec[i];
      vob_vob_h_t_struct* h = nullptr;
      uint32_t ver = 0, elem = 0;
      vob_mtype_t kind = 0;
      char pname[1024] = "", tag[1024] = "";
      // Kind 1: a pathname, or a selector of any object (an OID among them).
      if (cmd_resolve_general(vsel, 1, CMD_RESOLVE_QUIET, 0, &h, &ver, &elem, &kind, sizeof pname,
                              pname, sizeof tag, tag)) {
        error(MSG_CANNOT_CHANGE, a->from);
        return kFailed;
      }
      SUM_Version v(SUM_Vob(h), ver);
      if (from.move_change_set_version(v, to, vtag.IsEmpty() ? nullptr : vtag, comment)) {
        error(MSG_CANNOT_MOVE, vsel, a->from, a->to);
        return kFailed;
      }
      output(MSG_MOVED, vsel, a->from, a->to);
    }
  }
  if (a->ovaction && a->cact) {
    SUM_Activity act;
    int st = view.is_null() ? kFailed : view.current_activity(act);
    if (st == kNotFound) error(MSG_NO_CURRENT);
    if (st) return kFailed;
    const char* comment = nullptr;
    const std::string name = act.any_name();
    if (sumcmd__comment_each(c, name.c_str(), &comment)) return kFailed;
    if (run_ovaction(act, view, comment, name.c_str())) failed = true;
  }
  return failed ? kFailed : 0;
}

}  // extern "C"
