// sumcmd_activity.cpp - the activity commands mkactivity and rmactivity:
// activities made in a named stream or the current view's (where a single
// new one becomes the view's activity) and removed again, one operand's
// failure reported and the next one taken.
#include <cstring>
#include <ctime>
#include <string>

#include "cmd/cmd_utl.h"
#include "cmd/sumcmd_args.h"
#include "cmi/cmi_task.h"
#include "cmd_comment_int.h"
#include "cmd_utl_int.h"
#include "sumcmd_cmd_int.h"
#include "ks/imsg.h"
#include "sum/sum_activity.h"
#include "sum/sum_stream.h"
#include "sumcmd/sumcmd_utl.h"
#include "tbs/log.h"
#include "vob/vob.h"
// Last: renames the calls into libcmi to their late-bound entry points.
#include "sumcmd_cmi.h"

extern "C" const imsg_catalog_t* _sumcmd_utl_sumcmd_msg_table_adr(void);

namespace {

const sumcmd__slot kSlots[] = {
    {0, 1, "Unable to find parent stream \"%s\".\n"},
    {1, 2, "Unable to create activity.\n"},
    {2, 3, "Unable to create activity \"%s\".\n"},
    {3, 4, "Created activity \"%s\".\n"},
    {4, 5, "Stream selector or view context is required to create a new activity.\n"},
    {5, 6, "Set activity \"%s\" in view \"%s\".\n"},
    {6, 7, "Unable to find activity \"%s\".\n"},
    {7, 8, "Unable to set activity \"%s\".\n"},
    {8, 9, "Unable to change activity \"%s\".\n"},
    {9, 10, "Activity \"%s\" is not in the same stream as activity \"%s\".\n"},
    {10, 11, "Unable to move version \"%s\" from activity \"%s\" to activity \"%s\".\n"},
    {11, 12, "Moved version \"%s\" from activity \"%s\" to activity \"%s\".\n"},
    {12, 13, "Unable to unset activity in view %s.\n"},
    {13, 14, "Unable to set activity.\n"},
    {14, 15,
     "The \"mkactivity\" command can not be used in a stream which is\ncontained in a "
     "Ostrova-enabled project. To create an activity in this\nstream, use the \"setactivity\" "
     "command in one of the stream's views and\nspecify a Ostrova record identifier as the "
     "argument. This will cause an\nactivity to be automatically created which is associated "
     "with the indicated\nOstrova record.\n"},
    {15, 16, "Changed activity \"%s\".\n"},
    {16, 17, "Cleared current activity from view %s.\n"},
    {17, 18, "View tag not found: \"%s\".\n"},
    {18, 19, "Unable to remove activity \"%s\".\n"},
    {19, 20, "Remove activity \"%s\"? "},
    {20, 21, "Removed activity \"%s\".\n"},
    {21, 22,
     "Can not perform this operation in a Ostrova-enabled\ncontext, Ostrova is not supported on "
     "this platform.\n"},
    {22, 23,
     "Unable to perform this operation in a Ostrova-enabled context.\nOstrova is not "
     "installed.\n"},
    {23, 25, "Cannot determine if view \"%s\" is a WKF view.\n"},
    {24, 26, "View \"%s\" is not a WKF view.\n"},
    {25, 27, "Create activity with automatically generated name? "},
    {26, 28, "Unable to get stream from view \"%s\".\n"},
    {27, 29, "Activities specified by -fcset and -tcset must be different.\n"},
    {28, 30, "There is no activity set in the current view context.\n"},
    {29, 31, "Checking in \"%s\"...\n"},
    {30, 32,
     "Checkin of \"%s\" failed.  Retry the chactivity operation after resolving the checkin "
     "problem.\n"},
    {31, 33, "Checkin of \"%s\" completed.\n"},
    {32, 34, "."},
    {33, 35, "chactivity aborted.\n"},
    {34, 36, "No task associations. Unable to set activity \"%s\".\n"},
    {35, 37, "No task associations. Unable to create activity.\n"},
    {36, 38, "The CMI layer failed unexpectedly.\n"},
    {37, 39, "Task is already associated with activity: %s\n"},
    {38, 40, "This task is associated with more than one activity.\n"},
    {39, 41, "Can not find activity associated with this task.\n"},
    {40, 43,
     "You can set one of the following activities, which are already associated with\nthis "
     "task:\n"},
    {41, 44, "  %s\n"},
};
const imsg_catalog_t* catalog() {
  static const sumcmd__catalog c("sumcmd/activity", 2, 42, kSlots, sizeof kSlots / sizeof *kSlots);
  return c.get();
}

enum {
  MSG_NO_STREAM = 0,
  MSG_CANNOT_CREATE = 1,
  MSG_CANNOT_CREATE_NAMED = 2,
  MSG_CREATED = 3,
  MSG_NEED_STREAM = 4,
  MSG_NO_ACTIVITY = 6,
  MSG_BOUND = 14,
  MSG_NO_VIEW_TAG = 17,
  MSG_NO_VIEW_STREAM = 26,
  MSG_ASK_GENERATED = 25,
  MSG_CANNOT_REMOVE = 18,
  MSG_REMOVE_QUESTION = 19,
  MSG_REMOVED = 20,
};
constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;
constexpr int kActivityKind = 18;
constexpr int kStreamKind = 36;
constexpr int kUtlNoViewInfo = 9;

void error(int index, const char* a = nullptr) {
  imsg_print(IMSG_ERROR, catalog(), index, a);
}
void output(int index, const char* a) {
  imsg_print(IMSG_OUTPUT, catalog(), index, a);
}

int find_stream(const char* selector, vob_vob_h_t_struct* vob, SUM_Stream& out) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t id = 0;
  char buf[1024] = "";
  int st = sumcmd_resolve_obj(selector, kStreamKind, vob, &h, &id, sizeof buf, buf);
  if (st) return st;
  out = SUM_Stream::convert(SUM_VobObject(SUM_Vob(h), id));
  return out.is_null() ? kNotFound : 0;
}

bool task_mode(const sumcmd_mkactivity_args_t* a) {
  return a->tasks.vec && a->tasks.count > 0;
}

// mkactivity without names: one activity whose name comes from the task's
// provider, else from the model (which makes it from the headline, or from
// a dated base when there is none).  0, or 1001 after the messages.
int create_generated(sumcmd_mkactivity_args_t* a, const SUM_Stream& view_stream, cmd__comment& c,
                     SUM_Activity& made, const char*& comment) {
  if (!a->force &&
      imsg_prompt_yes_no(0, imsg_get_text(catalog(), MSG_ASK_GENERATED),
                         IMSG_ANSWER_YES | IMSG_ANSWER_NO, IMSG_ANSWER_YES) == IMSG_ANSWER_NO)
    return kFailed;
  SUM_Stream stream = view_stream;
  int st = a->stream ? find_stream(a->stream, nullptr, stream) : 0;
  if (st) {
    if (st == kNotFound) error(MSG_NO_STREAM, a->stream);
    error(MSG_CANNOT_CREATE);
    return kFailed;
  }
  // A per-object prompt has no object to name: asked once.
  if (cmd__comment_for(&c, nullptr, &comment)) return kFailed;
  int bound = 0;
  if (stream.is_ov_enabled(bound)) {
    error(MSG_CANNOT_CREATE);
    return kFailed;
  }
  if (bound) {
    error(MSG_BOUND);
    return kFailed;
  }
  // The layer writes up to 1024 bytes into either buffer.
  char name[1024] = "", headline[1024] = "";
  bool named = false;
  std::string title = a->headline ? a->headline : "";
  if (task_mode(a)) {
    int provider = 0;
    if (stream.has_effective_task_provider(provider)) {
      error(MSG_CANNOT_CREATE);
      return kFailed;
    }
    vob_vob_h_t_struct* h = stream.vob().handle();
    if (provider && cmi_generate_activity_id(h, stream.dbid(), a->tasks.vec[0], name) == 0 &&
        *name) {
      named = true;
      if (!a->headline) {
        st = cmi_generate_headline(h, stream.dbid(), a->tasks.vec[0], headline);
        if (st == 200016) {
          error(MSG_CANNOT_CREATE);
          return kFailed;
        }
        title = st == 0 ? headline : "";
      }
    }
  }
  if (!named && title.empty()) {
    char base[64];
    const time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    strftime(base, sizeof base, "activity%y%m%d.%H%M%S", &tmv);
    title = base;
  }
  st = stream.vob().supports_fc_objs()
           ? SUM_Activity::wkf_create(named ? name : nullptr, title.c_str(), stream, 0, nullptr,
                                      comment, made)
           : SUM_Activity::create(named ? name : nullptr, title.c_str(), stream, 0, nullptr,
                                  comment, made);
  if (st) {
    error(MSG_CANNOT_CREATE);
    return kFailed;
  }
  if (task_mode(a))
    cmi_update_activity_task(made.vob().handle(), made.dbid(), 1, a->tasks.vec, a->tasks.count);
  output(MSG_CREATED, made.any_name());
  return 0;
}

// Any trigger type of the repository: its actions would run inside a
// change that holds the repository's write lock.
bool any_trigger_type(vob_vob_h_t_struct* h) {
  vob_cursor_h_t_struct* cursor = nullptr;
  uint32_t first = 0;
  int n = 0;
  const int st = vob_ob_next_objs(h, CMD_MT_TRIGGER_TYPE, &cursor, 1, &first, &n);
  vob_ob_cursor_close(h, &cursor);
  return st != 0 || n > 0;
}

// mkactivity's activities made (one generated when none is named), then
// the one made set in the view (set_after).  0, or 1001 after the messages.
int make_each(sumcmd_mkactivity_args_t* a, const SUM_Stream& view_stream, cmd__comment& c,
              bool set_after) {
  bool failed = false;
  SUM_Activity made;
  const char* comment = nullptr;
  if (a->activities.count <= 0 && create_generated(a, view_stream, c, made, comment))
    return kFailed;
  for (int i = 0; i < a->activities.count; i++) {
    const char* sel = a->activities.vec[i];
    vob_vob_h_t_struct* h = nullptr;
    std::string name;
    if (sumcmd__new_name(sel, kActivityKind, &h, name)) {
      error(MSG_CANNOT_CREATE_NAMED, sel);
      return kFailed;
    }
    const char* n = name.c_str();
    SUM_Stream stream = view_stream;
    int st = a->stream ? find_stream(a->stream, h, stream) : 0;
    if (st) {
      if (st == kNotFound) error(MSG_NO_STREAM, a->stream);
      error(MSG_CANNOT_CREATE_NAMED, sel);
      failed = true;
      continue;
    }
    if (sumcmd__comment_each(c, n, &comment)) return kFailed;
    int bound = 0;
    if (stream.is_ov_enabled(bound)) {
      error(MSG_CANNOT_CREATE);
      return kFailed;
    }
    if (bound) {
      error(MSG_BOUND);
      return kFailed;
    }
    st = stream.vob().supports_fc_objs()
             ? SUM_Activity::wkf_create(n, a->headline, stream, 0, nullptr, comment, made)
             : SUM_Activity::create(n, a->headline, stream, 0, nullptr, comment, made);
    if (st) {
      error(MSG_CANNOT_CREATE);
      failed = true;
      continue;
    }
    // The integration layer reports a task it refuses; the activity stays.
    if (task_mode(a))
      cmi_update_activity_task(made.vob().handle(), made.dbid(), 1, a->tasks.vec, a->tasks.count);
    output(MSG_CREATED, n);
  }
  if (failed) return kFailed;
  if (set_after) {
    sumcmd_setactivity_args_t s{};
    s.revision = SUMCMD_SETACTIVITY_ARGS_REVISION;
    s.area = a->area;
    // setactivity's own default: no comment of its own.
    std::string text = comment ? comment : "";
    s.comment.text = text.data();
    s.comment.mode = CMD_COMMENT_NONE;
    if (sumcmd__set_activity(&s, &made, 1)) return kFailed;
  }
  return 0;
}

}  // namespace

extern "C" {

const imsg_catalog_t* _sumcmd_activity_sumcmd_msg_table_adr(void) {
  return catalog();
}

int sumcmd_mkactivity(sumcmd_mkactivity_args_t* a) {
  if (!a) return kFailed;
  // Without -in the activity goes into the current view's stream.
  SUM_Stream view_stream;
  if (!a->stream) {
    SUM_View view;
    SUM_String tag;
    if (SUM_View::current_view(view)) {
      imsg_print(IMSG_ERROR, _sumcmd_utl_sumcmd_msg_table_adr(), kUtlNoViewInfo);
      error(MSG_NEED_STREAM);
      return kFailed;
    }
    if (view.tag(tag, 0)) {
      error(MSG_NO_VIEW_TAG, "");
      return kFailed;
    }
    int st = view.stream(view_stream);
    if (st) {
      if (st == kNotFound)
        error(MSG_NEED_STREAM);
      else
        error(MSG_NO_VIEW_STREAM, tag);
      return kFailed;
    }
  }
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_mkactivity), &c))
    return kFailed;
  const bool set_after = !a->nset && !a->stream && a->activities.count <= 1;
  // One named activity made and set in the view as one change of the
  // project repository, where nothing outside these calls writes it
  // meanwhile (no trigger type, asked inside the change; no task; no
  // prompt): one sync, and a kill leaves both or neither.  Its messages are
  // said once it is written; an attempt that failed inside it is dropped
  // whole and made again call by call, which says what failed.
  vob_vob_h_t_struct* h = set_after && a->activities.count == 1 && !task_mode(a) &&
                                  !cmd__comment_asks(&c) && view_stream.vob().supports_fc_objs()
                              ? view_stream.vob().handle()
                              : nullptr;
  if (h && vob_change_begin(h) == 0) {
    cmd__msg_hold hold;
    bool whole = !any_trigger_type(h) && make_each(a, view_stream, c, set_after) == 0 &&
                 !vob_change_dropped(h);
    whole = vob_change_end(h, whole) == 0 && whole;
    if (whole) {
      hold.release();
      return 0;
    }
  }
  return make_each(a, view_stream, c, set_after);
}

int sumcmd_rmactivity(sumcmd_rmactivity_args_t* a) {
  if (!a || a->activities.count <= 0) return kFailed;
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_rmactivity), &c))
    return kFailed;
  const sumcmd__rm_msgs msgs = {MSG_NO_ACTIVITY, MSG_CANNOT_REMOVE, MSG_REMOVE_QUESTION,
                                MSG_REMOVED};
  return sumcmd__remove_each(
      a->activities, kActivityKind, c, a->force, catalog(), msgs,
      [](vob_vob_h_t_struct* h, uint32_t id, const char* comment, bool act) {
        SUM_Activity x = SUM_Activity::convert(SUM_VobObject(SUM_Vob(h), id));
        if (x.is_null()) return kNotFound;
        return act ? x.destroy(nullptr, comment, SUM_NamedObject::OV_DEFAULT) : 0;
      });
}

}  // extern "C"
