// sumcmd_deliver.cpp - the deliver command: a new deliver, its preview,
// the status of one in progress, resume, complete, cancel, posting to the
// target's replica, and the graphical merge manager.  The operation is a
// SUM_Deliver whose record on the source stream carries it between runs.
#include <string.h>

#include <string>
#include <vector>

#include "cmd/cmd_utl.h"
#include "cmd/sumcmd_args.h"
#include "ks/imsg.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_deliver.h"
#include "sum/sum_integration_merge.h"
#include "sum/sum_stream.h"
#include "sumcmd/sumcmd.h"
#include "sumcmd_cmd_int.h"
#include "vob/vob_wkf.h"

namespace {

const sumcmd__slot kSlots[] = {
    {0, 1, "Unable to deliver stream \"%s\".\n"},
    {1, 2, "Unable to cancel deliver.\n"},
    {2, 3, "Unable to resume deliver.\n"},
    {3, 4, "Unable to complete deliver.\n"},
    {4, 5, "Unable to find stream \"%s\".\n"},
    {5, 6, "Unable to find activity \"%s\".\n"},
    {6, 7, "Current view is not a WKF view.\n"},
    {7, 8, "Cannot determine which stream to deliver from.\n"},
    {8, 9, "Cannot determine view context.\n"},
    {9, 10, "Cannot find a target view to use in this deliver operation.\n"},
    {10, 11, "No deliver operation in progress on stream \"%s\".\n"},
    {11, 12, "Invalid merge options.\n"},
    {12, 13, "View \"%s\" is not attached to target stream \"%s\".\n"},
    {13, 14, "Resume deliver\n"},
    {14, 15, "Changes to be DELIVERED"},
    {15, 16, "Use cancel, resume or complete options to reconcile the deliver operation.\n"},
    {16, 17,
     "Build and test are necessary in target view \"%s\"\nto ensure that any merges and "
     "configuration changes were completed correctly.  When build and\ntest are confirmed, run "
     "\"tolvtool deliver -complete\".\n"},
    {17, 18,
     "Deliver did not successfully merge all changes.  Resolve the outstanding\n merges manually "
     "or run \"tolvtool deliver -resume -graphical\"\n to find the files that require merges.\n"},
    {18, 19, "Are you sure you want to cancel this deliver operation? "},
    {19, 20,
     "Are you sure you want to complete this deliver operation without building\n and testing "
     "first? "},
    {20, 21, "Are you sure you want to complete this deliver operation? "},
    {21, 22, "Do you wish to continue with this deliver operation? "},
    {22, 23, "Deliver has completed\n"},
    {23, 24, "\n\nDeliver has merged\n"},
    {24, 25, "Deliver of stream \"%s\" canceled.\n"},
    {25, 26, "Activity %s is not in stream %s.\n"},
    {26, 27, "Deliver operation already in progress on stream \"%s\".\n"},
    {27, 28, "Changes will be POSTED"},
    {28, 29, "          FROM: stream \"%s\"\n          TO: stream \"%s\"\n"},
    {29, 30, "Using target view: \"%s\".\n"},
    {30, 31, "Ignoring merge, complete and target view options in this deliver post operation.\n"},
    {31, 32,
     "Stream \"%s\", mastered at \"%s\", must be mastered at \"%s\" to perform deliver "
     "operation.\n"},
    {32, 33, "\n\nDeliver has posted stream \"%s\" to replica \"%s\".\n"},
    {33, 34, "Ignoring target view options in this deliver integrate operation.\n"},
    {34, 35, "Resume POST deliver\n"},
    {35, 36, "Integrate POSTED deliver\n"},
    {36, 37, "Cancel deliver\n"},
    {37, 38, "Unable to deliver selected activities.\n"},
    {38, 39, "Unable to preview deliver operation.\n"},
    {39, 40, "Cannot preview a deliver operation in progress.  Use -status option.\n"},
    {40, 41, "Target view has already been specified.  Ignoring view option.\n"},
    {41, 42, " to default target stream in project \"%s\":\n"},
    {42, 43, " to non-default target stream in current project \"%s\":\n"},
    {43, 44, " to target stream in different project \"%s\":\n"},
    {44, 45, "A target view must be specified in this deliver operation.\n"},
    {45, 46, "No activities from this stream to deliver.\n"},
    {46, 47, "\n"},
    {47, 48,
     "Unable to find a default deliver target stream for stream \"%s\".  If this stream is an "
     "integration stream, you must explicitly set a default deliver target or you must name a "
     "stream to deliver to.\n"},
    {48, 49, "Unable to find baseline \"%s\".\n"},
    {49, 51, "Cannot specify activities when completing a delivery in progress.\n"},
    {50, 52, "Unable to find a current activity to deliver.\n"},
    {51, 53, "Unable to deliver the current activity.\n"},
    {52, 54, "The source stream \"%s\" is read only.\n"},
    {53, 55, "Unable to deliver.\n"},
    {54, 56, "Deliver operation already in progress on stream \"%s\" to target stream \"%s\".\n"},
    {55, 57,
     "The target of this deliver: '%s' is currently locked.\nYou'll need to retry the operation "
     "later, after the stream is unlocked.\n"},
    {56, 58, "Unable to reset deliver to new target view.\n"},
};
const imsg_catalog_t* cat() {
  static const sumcmd__catalog c("sumcmd/deliver", 9, 57, kSlots, sizeof kSlots / sizeof *kSlots);
  return c.get();
}

enum {
  M_UNABLE_STREAM = 0,
  M_UNABLE_CANCEL = 1,
  M_UNABLE_RESUME = 2,
  M_UNABLE_COMPLETE = 3,
  M_NO_STREAM = 4,
  M_NO_ACTIVITY = 5,
  M_NOT_WKF_VIEW = 6,
  M_WHICH_STREAM = 7,
  M_VIEW_CONTEXT = 8,
  M_NO_TARGET_VIEW = 9,
  M_NO_DELIVER = 10,
  M_BAD_MERGE_OPTS = 11,
  M_NOT_ATTACHED = 12,
  M_H_RESUME = 13,
  M_H_DELIVER = 14,
  M_RECONCILE = 15,
  M_BUILD_AND_TEST = 16,
  M_Q_CANCEL = 18,
  M_Q_COMPLETE_UNTESTED = 19,
  M_Q_COMPLETE = 20,
  M_Q_CONTINUE = 21,
  M_COMPLETED = 22,
  M_MERGED = 23,
  M_CANCELED = 24,
  M_ACT_NOT_IN_STREAM = 25,
  M_IN_PROGRESS = 26,
  M_H_POST = 27,
  M_FROM_TO = 28,
  M_USING_VIEW = 29,
  M_IGNORING_POST_OPTS = 30,
  M_POSTED = 32,
  M_IGNORING_VIEW_INTEGRATE = 33,
  M_H_RESUME_POST = 34,
  M_H_INTEGRATE = 35,
  M_H_CANCEL = 36,
  M_UNABLE_SELACTS = 37,
  M_NO_PREVIEW_IN_PROGRESS = 39,
  M_VIEW_ALREADY = 40,
  M_TO_DEFAULT = 41,
  M_TO_CURRENT_PROJECT = 42,
  M_TO_OTHER_PROJECT = 43,
  M_VIEW_REQUIRED = 44,
  M_NO_ACTIVITIES = 45,
  M_NEWLINE = 46,
  M_NO_DEFAULT_TARGET = 47,
  M_NO_BASELINE = 48,
  M_NO_ACTS_ON_COMPLETE = 49,
  M_NO_CURRENT_ACT = 50,
  M_UNABLE_CACT = 51,
  M_READ_ONLY = 52,
  M_UNABLE = 53,
  M_OTHER_TARGET = 54,
  M_LOCKED = 55,
  M_UNABLE_RESET = 56
};

enum { kFailed = 1001, kNotFound = 1002 };
enum { T_NEW = 0, T_POST, T_RESUME_POST, T_RESUME, T_INTEGRATE, T_CANCEL };

void error(int index, const char* a = nullptr, const char* b = nullptr) {
  imsg_print(IMSG_ERROR, cat(), index, a, b);
}
void warning(int index) {
  imsg_print(IMSG_WARNING, cat(), index);
}
void output(int index, const char* a = nullptr, const char* b = nullptr) {
  imsg_print(IMSG_OUTPUT, cat(), index, a, b);
}
bool ask(int index) {
  const char* q = imsg_get_text(cat(), index);
  return imsg_prompt_yes_no(0, q ? q : "", IMSG_ANSWER_YES | IMSG_ANSWER_NO, IMSG_ANSWER_NO) ==
         IMSG_ANSWER_YES;
}
const char* nm(const SUM_VobObject& o) {
  return o.is_null() ? "" : o.any_name();
}

int attached(const SUM_View& view, const SUM_Stream& target, int& answer) {
  SUM_Stream s;
  int st = view.stream(s);
  if (st && st != kNotFound) return st;
  answer = (st == 0 && s == target) ? 1 : 0;
  return 0;
}

struct Deliver {
  sumcmd_deliver_args_t* a;
  SUM_Stream source;
  SUM_View view;  // the -to view, null when none
  std::string source_name;

  int source_stream();
  int in_progress_checks();
  int target_and_view(SUM_Stream& target, int derive);
  int merge_options(SUM_Deliver& d);
  int preparation(SUM_Deliver& d, int type);
  int report(SUM_Deliver& d, int type, int previewing);
  int main_path();
  int preview(SUM_Deliver& d, int type);
  int status();
  int cancel();
  int graphical();
};

int Deliver::source_stream() {
  if (a->stream) {
    int st = SUM_Stream::construct_from_selector(a->stream, SUM_Vob(), 1, source);
    if (st || source.is_null()) {
      error(M_NO_STREAM, a->stream);
      error(M_UNABLE);
      return st ? st : kFailed;
    }
  } else {
    char tag[1024] = "";
    if (cmd_utl_get_view_tag(nullptr, 1, sizeof tag, tag) != 0) {
      error(M_VIEW_CONTEXT);
      error(M_WHICH_STREAM);
      error(M_UNABLE);
      return kFailed;
    }
    SUM_View current;
    if (SUM_View::construct_from_tag(tag, current) || current.stream(source) || source.is_null()) {
      error(M_NOT_WKF_VIEW);
      error(M_WHICH_STREAM);
      error(M_UNABLE);
      return kFailed;
    }
  }
  source_name = nm(source);
  return 0;
}

int Deliver::in_progress_checks() {
  int busy = 0;
  int st = SUM_Deliver::has_deliver_in_progress(source, busy);
  if (st) return st;
  if (busy && a->complete && a->activities.count > 0) {
    error(M_NO_ACTS_ON_COMPLETE);
    return kFailed;
  }
  if (a->reset && !busy) {
    error(M_NO_DELIVER, source_name.c_str());
    return kFailed;
  }
  if (a->resume || a->cancel) {
    if (busy) return 0;
    error(M_NO_DELIVER, source_name.c_str());
    error(a->resume ? M_UNABLE_RESUME : M_UNABLE_CANCEL);
    return kFailed;
  }
  if (!busy) return 0;
  if (a->complete && !a->preview) {
    a->resume = 1;
    return 0;
  }
  error(M_IN_PROGRESS, source_name.c_str());
  error(a->complete ? M_NO_PREVIEW_IN_PROGRESS : M_RECONCILE);
  return kFailed;
}

int Deliver::target_and_view(SUM_Stream& target, int derive) {
  int st = 0;
  if (a->to && (st = SUM_View::construct_from_tag(a->to, view)) != 0) return st;
  if (a->target) {
    st = SUM_Stream::construct_from_selector(a->target, SUM_Vob(), 1, target);
    if (st || target.is_null()) {
      error(M_NO_STREAM, a->target);
      return st ? st : kFailed;
    }
  }
  if (!view.is_null() && !target.is_null()) {
    int yes = 0;
    if ((st = attached(view, target, yes)) != 0) return st;
    if (!yes) {
      error(M_NOT_ATTACHED, a->to, nm(target));
      return kFailed;
    }
    return 0;
  }
  if (!derive) return 0;
  if (!view.is_null()) return view.stream(target);
  if (!target.is_null()) return 0;
  st = source.deliver_stream(target);
  if (st == kNotFound || (st == 0 && target.is_null())) {
    int ro = 0;
    if ((st = source.is_read_only(ro)) != 0) return st;
    error(ro ? M_READ_ONLY : M_NO_DEFAULT_TARGET, source_name.c_str());
    return kFailed;
  }
  return 0;
}

int Deliver::merge_options(SUM_Deliver& d) {
  int ok = 0, gmerge = 0;
  for (int i = 0; i < a->action_count; i++) {
    if (a->actions[i].kind == 2)
      ok = 1;
    else if (a->actions[i].kind == 5)
      gmerge = 1;
    else {
      error(M_BAD_MERGE_OPTS);
      return kFailed;
    }
  }
  d.set_merge_options(ok, gmerge, a->query_mode, a->serial);
  return 0;
}

int Deliver::preparation(SUM_Deliver& d, int) {
  if (a->components.count > 0) {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "NOT YET IMPLEMENTED\n");
    return kFailed;
  }
  int st = 0;
  if (a->baselines.count > 0) {
    SUM_BaselineList bls;
    for (int i = 0; i < a->baselines.count; i++) {
      SUM_Baseline b;
      st = SUM_Baseline::construct_from_selector(a->baselines.vec[i], SUM_Vob(), 1, b);
      if (st || b.is_null()) {
        error(M_NO_BASELINE, a->baselines.vec[i]);
        return st ? st : kFailed;
      }
      bls.append(b);
    }
    return d.prepare(bls);
  }
  if (d.prepare()) return kFailed;
  SUM_ActivityList acts;
  if (a->cact) {
    char tag[1024] = "";
    if (cmd_utl_get_view_tag(nullptr, 1, sizeof tag, tag) != 0) {
      error(M_VIEW_CONTEXT);
      error(M_UNABLE_CACT);
      return kFailed;
    }
    uint32_t id = 0;
    st = vob_wkf_view_get_activity(source.vob().handle(), tag, &id);
    if (st || !id) {
      if (st == kNotFound || !id) error(M_NO_CURRENT_ACT);
      error(M_UNABLE_CACT);
      return kFailed;
    }
    acts.append(SUM_Activity(source.vob(), id));
  }
  for (int i = 0; i < a->activities.count; i++) {
    SUM_Activity act;
    st = SUM_Activity::construct_from_selector(a->activities.vec[i], source.vob(), 1, act);
    if (st || act.is_null()) {
      error(M_NO_ACTIVITY, a->activities.vec[i]);
      return st ? st : kFailed;
    }
    SUM_Stream owner;
    if ((st = act.stream(owner)) != 0) return st;
    if (!(owner == source)) {
      error(M_ACT_NOT_IN_STREAM, a->activities.vec[i], source_name.c_str());
      return kFailed;
    }
    acts.append(act);
  }
  if (!acts.length()) return 0;
  SUM_ActivityList lacking;
  if (d.prepare_acts(acts, lacking)) return kFailed;
  if (lacking.length()) {
    error(M_UNABLE_SELACTS);
    return kFailed;
  }
  return d.set_optype(static_cast<SUM_Integration::DeliverOpType>(SUM_Deliver::optype_acts))
             ? kFailed
             : 0;
}

int Deliver::report(SUM_Deliver& d, int type, int previewing) {
  static const int headings[] = {M_H_DELIVER, M_H_POST,      M_H_RESUME_POST,
                                 M_H_RESUME,  M_H_INTEGRATE, M_H_CANCEL};
  output(headings[type]);
  const SUM_Stream& target = d.op_target_stream();
  if (type == T_NEW || type == T_POST) {
    SUM_Project sp, tp;
    if (source.project(sp) || target.project(tp)) return kFailed;
    const int index = d.op_is_default() ? M_TO_DEFAULT
                      : !(sp == tp)     ? M_TO_OTHER_PROJECT
                                        : M_TO_CURRENT_PROJECT;
    output(index, nm(tp));
  } else if (type != T_NEW && type != T_POST) {
    // The headings of the other kinds are whole lines.
  }
  output(M_FROM_TO, source_name.c_str(), nm(target));
  SUM_View v = d.op_target_view().is_null() ? view : d.op_target_view();
  const bool show = (type == T_NEW && !previewing) || type == T_RESUME ||
                    ((type == T_INTEGRATE || type == T_CANCEL) && !v.is_null());
  if (type == T_RESUME && v.is_null()) return kFailed;
  if (show && !v.is_null()) {
    SUM_String tag;
    int st = v.tag(tag, 1);
    if (st) return st;
    output(M_USING_VIEW, tag);
  }
  const int form = a->format.form;
  if (form == CMD_FORMAT_FMT) return 0;
  const int short_form = form == CMD_FORMAT_SHORT ? 1 : 0;
  int st = 0;
  if (d.op_selectedbls()) {
    d.print_real_baselines(short_form ? 0 : 1);
    st = d.print_foundation_baselines(short_form ? 0 : 1);
  } else {
    d.print_foundation_baselines(short_form ? 0 : 1);
    if (type != T_CANCEL) st = d.print_activities(short_form);
  }
  if (st == kNotFound) output(M_NO_ACTIVITIES);
  return 0;
}

int Deliver::preview(SUM_Deliver& d, int type) {
  int st = preparation(d, type);
  if (st) return st;
  if (d.op_state() != SUM_Integration::no_work_todo) {
    if (!view.is_null() && d.op_target_view().is_null() && (st = d.prepare_preview(view)) != 0)
      return st;
    if ((st = report(d, type, 1)) != 0) return st;
  }
  if (d.op_state() == SUM_Integration::no_work_todo) d.print_okmsg();
  if (!d.op_selectedbls()) {
    SUM_ActivityList acts, excluded;
    st = d.check_acts_wcos_policy(0, acts, excluded);
    if (st && st != 1038) return st;
    if (st == 1038 && (d.status() == 44 || d.status() == 79)) return kFailed;
  }
  return 0;
}

int Deliver::main_path() {
  SUM_Deliver d;
  int st = 0;
  if (a->resume) {
    if (a->to && (st = SUM_View::construct_from_tag(a->to, view)) != 0) {
      error(M_UNABLE_RESUME);
      return st;
    }
    if (!view.is_null() && a->reset &&
        (st = SUM_Deliver::reset_deliver_view(source, view, a->rmviewref)) != 0) {
      error(M_UNABLE_RESET);
      return st;
    }
    d.set_cli(1);
    if ((st = d.restart(source, 0)) != 0) {
      error(M_UNABLE_STREAM, source_name.c_str());
      return st;
    }
    if (a->complete && a->target) {
      SUM_Stream t;
      st = SUM_Stream::construct_from_selector(a->target, SUM_Vob(), 1, t);
      if (st || t.is_null()) {
        error(M_NO_STREAM, a->target);
        error(M_UNABLE_STREAM, source_name.c_str());
        return st ? st : kFailed;
      }
      if (!(t == d.op_target_stream())) {
        error(M_OTHER_TARGET, source_name.c_str(), nm(d.op_target_stream()));
        return kFailed;
      }
    }
  } else {
    SUM_Stream target;
    if ((st = target_and_view(target, 1)) != 0) {
      error(M_UNABLE_STREAM, source_name.c_str());
      return st;
    }
    d.set_cli(1);
    if ((st = d.start(source, target)) != 0) {
      error(M_UNABLE_STREAM, source_name.c_str());
      return st;
    }
    if (!a->preview) {
      int locked = 0;
      if ((st = target.is_locked(locked)) != 0) {
        error(M_UNABLE_STREAM, source_name.c_str());
        return st;
      }
      if (locked) {
        error(M_LOCKED, nm(target));
        error(M_UNABLE_STREAM, source_name.c_str());
        return kFailed;
      }
    }
  }
  int type = T_NEW;
  if (d.op_posted())
    type = !a->resume                                      ? T_POST
           : d.op_state() < SUM_Integration::stream_posted ? T_RESUME_POST
                                                           : T_INTEGRATE;
  else if (a->resume)
    type = T_RESUME;
  if (a->preview) return preview(d, type);
  switch (type) {
    case T_NEW:
      if (merge_options(d)) return kFailed;
      if (view.is_null()) {
        int one = 0;
        if (d.op_is_default() && SUM_Deliver::last_deliver_view(source, view) == 0) one = 1;
        if (!one) {
          error(M_NO_TARGET_VIEW);
          return kFailed;
        }
      }
      break;
    case T_POST:
    case T_RESUME_POST:
      if (a->complete || a->action_count > 0 || a->to) warning(M_IGNORING_POST_OPTS);
      break;
    case T_RESUME:
      if (merge_options(d)) return kFailed;
      if (!view.is_null() && !a->reset) warning(M_VIEW_ALREADY);
      // The record keeps no view: the one given, else the one the last
      // deliver to the default target used, becomes the operation's.
      if (view.is_null()) SUM_Deliver::last_deliver_view(source, view);
      if (d.op_target_view().is_null() && !view.is_null() && d.prepare_view(view)) {
        error(M_UNABLE_STREAM, source_name.c_str());
        return kFailed;
      }
      break;
    case T_INTEGRATE:
      if (merge_options(d)) return kFailed;
      if (d.op_target_view().is_null()) {
        if (view.is_null()) {
          error(M_VIEW_REQUIRED);
          return kFailed;
        }
        int yes = 0;
        if ((st = attached(view, d.op_target_stream(), yes)) != 0) return st;
        if (!yes) {
          error(M_NOT_ATTACHED, a->to, nm(d.op_target_stream()));
          error(M_UNABLE_STREAM, source_name.c_str());
          return kFailed;
        }
      } else if (!view.is_null() && !a->reset) {
        warning(M_IGNORING_VIEW_INTEGRATE);
      }
      break;
  }
  if (type == T_NEW || type == T_POST) {
    st = preparation(d, type);
    if (st) {
      error(M_UNABLE_STREAM, source_name.c_str());
      return st;
    }
    if (d.op_state() == SUM_Integration::no_work_todo) d.print_okmsg();
    if (!d.op_selectedbls()) {
      SUM_ActivityList acts, excluded;
      st = d.check_acts_wcos_policy(0, acts, excluded);
      if (st && st != 1038) return st;
      if (st == 1038 && (d.status() == 44 || d.status() == 79)) return kFailed;
    }
    if (d.op_state() == SUM_Integration::no_work_todo) return 0;
  }
  if ((st = report(d, type, 0)) != 0) return st;
  if (!a->force && !ask(M_Q_CONTINUE)) return 0;
  if ((type == T_NEW || (type == T_INTEGRATE && d.op_target_view().is_null())) &&
      d.prepare_view(view)) {
    error(M_UNABLE_STREAM, source_name.c_str());
    return kFailed;
  }
  if (d.do_deliver() || ((a->resume || a->complete) && d.check_operation_pvar())) {
    error(M_UNABLE_STREAM, source_name.c_str());
    return kFailed;
  }
  SUM_String tag;
  if (a->complete && type != T_POST) {
    if (!a->force && !ask(type == T_NEW ? M_Q_COMPLETE_UNTESTED : M_Q_COMPLETE)) return 0;
    if ((st = d.check_merge()) != 0) return st;
    if (d.complete()) {
      output(M_UNABLE_COMPLETE);
      return kFailed;
    }
    output(M_COMPLETED);
    output(M_FROM_TO, source_name.c_str(), nm(d.op_target_stream()));
    if ((st = d.op_target_view().tag(tag, 1)) != 0) return st;
    output(M_USING_VIEW, tag);
    return 0;
  }
  if (type == T_POST || type == T_RESUME_POST) {
    SUM_Replica master;
    if ((st = d.op_target_stream().master(master)) != 0) return st;
    output(M_POSTED, source_name.c_str(), nm(master));
    return 0;
  }
  if ((st = d.op_target_view().tag(tag, 1)) != 0) return st;
  output(M_MERGED);
  output(M_FROM_TO, source_name.c_str(), nm(d.op_target_stream()));
  output(M_USING_VIEW, tag);
  output(M_BUILD_AND_TEST, tag);
  return 0;
}

int Deliver::status() {
  SUM_Deliver d;
  int found = 0;
  int st = d.get_details(source, found);
  if (st) return st;
  if (!found) {
    output(M_NO_DELIVER, source_name.c_str());
    return 0;
  }
  if ((st = d.do_compare()) != 0) return st;
  return d.print_details(source, a->format.form == CMD_FORMAT_LONG ? 1 : 0);
}

int Deliver::cancel() {
  int st = 0;
  if (a->to && (st = SUM_View::construct_from_tag(a->to, view)) != 0) return st;
  if (!view.is_null()) {
    if (!a->reset)
      warning(M_VIEW_ALREADY);
    else if ((st = SUM_Deliver::reset_deliver_view(source, view, a->rmviewref)) != 0)
      return st;
  }
  SUM_Deliver d;
  if ((st = d.restart(source, 1)) != 0) return st;
  if ((st = report(d, T_CANCEL, 0)) != 0) return st;
  if (!a->force && !ask(M_Q_CANCEL)) return 0;
  if (d.check_operation_pvar()) return kFailed;
  if ((st = d.cancel()) != 0) return st;
  output(M_CANCELED, source_name.c_str());
  return 0;
}

// The merge manager takes the same choices as arguments of its own, one
// argument each; a line that would not fit is refused, never cut.
int Deliver::graphical() {
  SUM_Stream target;
  int st = target_and_view(target, 0);
  if (st) return st;
  std::vector<std::string> args = {"-deliver"};
  SUM_String sel;
  if ((st = source.selector(sel)) != 0) return st;
  args.push_back("-stream");
  args.push_back(static_cast<const char*>(sel));
  if (a->to) {
    args.push_back("-to");
    args.push_back(a->to);
  }
  if (a->target) {
    SUM_String tsel;
    if ((st = target.selector(tsel)) != 0) return st;
    args.push_back("-target");
    args.push_back(static_cast<const char*>(tsel));
  }
  if (a->query_mode == 9) args.push_back("-query");
  if (a->query_mode == 11) args.push_back("-qall");
  if (a->query_mode == 13) args.push_back("-qntrivial");
  return sumcmd__start_merge_manager(args);
}

}  // namespace

extern "C" int sumcmd_deliver(sumcmd_deliver_args_t* args) {
  if (!args) return 1072;
  // A tool's loop runs many delivers in one process: each gets the user
  // merge pass, as each rebase does.
  sum_integration_reset_user_merge_pass();
  Deliver d{args, SUM_Stream(), SUM_View(), std::string()};
  int st = d.source_stream();
  if (st) return st;
  if (args->graphical) return d.graphical();
  if (args->status) return d.status();
  if ((st = d.in_progress_checks()) != 0) return st;
  if (args->cancel) {
    st = d.cancel();
    if (st) error(M_UNABLE_CANCEL);
    return st;
  }
  return d.main_path();
}
