// cmd_check.cpp - checkout: one checked-out version per operand element in
// the operand's view, the built-in version-choice handler, and the batch
// form that findmerge drives for deliver and rebase.
#include <errno.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cmd/cmd_args.h"
#include "cmd/cmd_check.h"
#include "cmd/cmd_utl.h"
#include "cmd/cmd_utl_session.h"
#include "cmd_check_int.h"
#include "cmd_comment_int.h"
#include "cmd_sumcmd.h"
#include "cmi/cmi_session.h"
#include "cmi/cmi_status.h"
#include "ks/imsg.h"
#include "os/watch.h"
#include "tbs/log.h"
#include "tbs/vpath.h"
#include "view/view.h"
#include "sum/sum_names.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;
constexpr int kToDo = 1000;

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

std::string fmt(int index, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, index);
  int n = imsg_vsprintf(buf, sizeof buf, cmd__cat(), index, ap);
  va_end(ap);
  return n < 0 ? std::string() : std::string(buf);
}

// ---- the built-in version-choice handler ----

bool selectable(const vob_co_candidate_t& c) {
  return !(c.flags & (VOB_CAND_MKBRANCH_EXISTS | VOB_CAND_NOT_CHECKOUTABLE));
}

std::string describe(int number, const vob_co_candidate_t& c) {
  std::string t = fmt(CMD_CK_CAND, number, c.display[0] ? c.display : "???");
  t += fmt(CMD_CK_CAND_ID, c.version_id);
  t += fmt(CMD_CK_CAND_BY, c.created_by);
  t += fmt(CMD_CK_CAND_ON, c.created_on);
  if (c.flags & VOB_CAND_NOT_CHECKOUTABLE) t += fmt(CMD_CK_CAND_NOT_CO);
  if (c.flags & VOB_CAND_MKBRANCH_EXISTS) t += fmt(CMD_CK_CAND_MKBRANCH, c.branch);
  if (c.flags & VOB_CAND_HIJACK_MERGE) t += fmt(CMD_CK_CAND_HIJACK);
  if (c.flags & VOB_CAND_NOT_AFTER_UPDATE) t += fmt(CMD_CK_CAND_UPDATE);
  if (c.flags & VOB_CAND_NOT_LATEST) t += fmt(CMD_CK_CAND_LATEST);
  if (c.flags & VOB_CAND_NOT_LOADED) t += fmt(CMD_CK_CAND_LOADED);
  return t;
}

// Asks for one of the candidates by number; -1 when the user leaves.
int choose_from_list(int count, const vob_co_candidate_t* cands, int dflt) {
  for (;;) {
    std::string q = fmt(CMD_CK_CHOOSE);
    char d[16];
    snprintf(d, sizeof d, "%d", dflt + 1);
    char* answer = nullptr;
    if (imsg_prompt_text((q + " [" + d + "] ").c_str(), d, IMSG_PROMPT_ONE_LINE, &answer) != 0 ||
        !answer)
      return -1;
    char* end = nullptr;
    long n = strtol(answer, &end, 10);
    bool ok = end != answer && (*end == '\0' || *end == '\n') && n >= 1 && n <= count;
    free(answer);
    if (!ok) return -1;
    if (selectable(cands[n - 1])) return static_cast<int>(n - 1);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CK_NOT_SELECTABLE);
  }
}

// The built-in handler's data: its first word the argument record's
// address, then the operand as the user gave it, for the questions.
struct builtin_data {
  cmd_checkout_args_t* args = nullptr;
  const char* shown = nullptr;
};

int builtin_choice(const char* path, void* data, int count, const vob_co_candidate_t* cands, void*,
                   int hijacked, int* use_hijack) {
  const auto* d = static_cast<const builtin_data*>(data);
  const cmd_checkout_args_t* a = d->args;
  const char* pname = d->shown ? d->shown : path;
  int nsel = 0, first = -1;
  bool merge_needed = false;
  for (int i = 0; i < count; ++i) {
    if (!selectable(cands[i])) continue;
    if (first < 0) first = i;
    ++nsel;
    if (cands[i].flags & VOB_CAND_HIJACK_MERGE) merge_needed = true;
  }
  std::string text;
  if (a->query) {
    if (nsel == 0)
      text = fmt(CMD_CK_NO_CANDIDATE);
    else if (count >= 2)
      text = fmt(CMD_CK_OTHERS);
    if (!(count == 1 && nsel == 1))
      for (int i = 0; i < count; ++i) text += describe(i + 1, cands[i]);
  }
  if (nsel == 0) {
    if (!a->query) return -2;
    imsg_print(IMSG_ERROR, nullptr, -1, "%s", text.c_str());
    return -1;
  }
  const vob_co_candidate_t& f = cands[first];
  if (a->latest_only && (f.flags & (VOB_CAND_NOT_LATEST | VOB_CAND_NOT_AFTER_UPDATE))) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_NOT_LATEST, f.version_id);
    return -1;
  }
  if (hijacked) {
    if (a->nquery || (!a->query && merge_needed)) return -2;
    int answer = IMSG_ANSWER_YES;
    if (!a->usehijack) {
      std::string q =
          merge_needed ? fmt(CMD_CK_HIJACK_MERGE_Q, pname, pname) : fmt(CMD_CK_HIJACK_Q, pname);
      answer = cmd__ck_yes_no(q, true);
    }
    if (answer == IMSG_ANSWER_ABORT) return -1;
    if (answer == IMSG_ANSWER_YES && use_hijack) *use_hijack = 1;
  }
  if (!a->query || a->latest_only) return -2;
  int chosen = first;
  if (nsel == 1) {
    if (count >= 2) {
      // The question follows the candidates' descriptions, which say why
      // the others cannot be taken.
      if (cmd__ck_yes_no(text + fmt(CMD_CK_ONLY_ONE_Q, first + 1, f.display), false) !=
          IMSG_ANSWER_YES)
        return -1;
    } else if (!text.empty()) {
      imsg_print(IMSG_OUTPUT, nullptr, -1, "%s", text.c_str());
    }
  } else {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "%s", text.c_str());
    chosen = choose_from_list(count, cands, first);
    if (chosen < 0) return -1;
  }
  const vob_co_candidate_t& c = cands[chosen];
  if (c.flags & VOB_CAND_MASTERED_ELSEWHERE) {
    if (cmd__ck_yes_no(fmt(CMD_CK_MASTERED_Q, c.branch, c.master), false) != IMSG_ANSWER_YES)
      return -1;
  } else if (c.flags & VOB_CAND_RESERVED_ELSEWHERE) {
    if (cmd__ck_yes_no(fmt(CMD_CK_RESERVED_Q, c.branch, c.reserved_by), false) != IMSG_ANSWER_YES)
      return -1;
  }
  return chosen;
}

// ---- one checkout ----

// What the operands of one run share.
struct co_run {
  cmd_checkout_args_t* args;
  int pop = 0;
  unsigned flags = 0;
  cmd__comment comment;
  cmi_session_t* session = nullptr;
  vob_co_choice_fn choice = nullptr;
  void* choice_data = nullptr;
  builtin_data self;  // the built-in handler's data
  bool failed = false;
  // Task transitions, with a session.
  std::vector<vob_vob_h_t_struct*> t_vobs;
  std::vector<uint32_t> t_vers;
  std::vector<std::array<char, 1024>> t_pnames;
  std::vector<std::array<char, 256>> t_tags;
};

unsigned flag_word(const cmd_checkout_args_t* a) {
  unsigned f = 0;
  if (a->version) f |= VOB_CO_VERSION;
  if (a->branch) f |= VOB_CO_BRANCH;
  if (a->reserved) f |= VOB_CO_RESERVED;
  if (a->unreserved) f |= VOB_CO_UNRESERVED;
  if (a->nmaster) f |= VOB_CO_NMASTER | VOB_CO_UNRESERVED;
  if (a->nwarn) f |= VOB_CO_NWARN;
  if (a->ndata) f |= VOB_CO_NDATA;
  if (a->unloaded == CHECKOUT_UNLOADED_LOAD) f |= 0x0100;
  if (a->unloaded == CHECKOUT_UNLOADED_NOLOAD) f |= 0x1000;
  if (a->usehijack) f |= VOB_CO_USE_HIJACK;
  if (a->ptime) f |= VOB_CO_PTIME;
  return f;
}

// The element, branch and version an operand names; false after the
// operand's message.
struct co_target {
  const char* shown = nullptr;  // the operand as given, for messages
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t obj = 0, elem = 0, branch = 0, ver = 0;
  vob_mtype_t kind = 0, elem_kind = 0;
  bool hijacked = false;  // the view's copy is hijacked (the choice may ask)
  char pname[1024] = "";
};

bool resolve_operand(const cmd_checkout_args_t* a, const char* given, co_target* t) {
  cmd__reading_hold hold;
  t->shown = given;
  char name[1024];
  if (!cmd__ck_abs_name(given, name)) return false;
  int hijacked = 0, lookup = 0;
  int st = cmd_resolve_ws_obj(name, &hijacked, &lookup, &t->vob, &t->obj, &t->elem, &t->kind,
                              sizeof t->pname, t->pname);
  if (st == CMD_ST_NOT_OBJECT)
    st = cmd_resolve_obj_long(name, 1, 0, &t->vob, &t->obj, &t->elem, &t->kind, sizeof t->pname,
                              t->pname);
  if (st != 0) t->elem = 0;
  t->hijacked = st == 0 && hijacked;
  if (!t->elem && vob_resolve_elem(name, 0, &t->vob, &t->elem) != 0) {
    // A name that is not there at all says so; anything else is no element.
    struct stat sb;
    if (lstat(name, &sb) != 0 && errno == ENOENT)
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_STAT, given, strerror(ENOENT));
    else
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_NOT_ELEM, given);
    return false;
  }
  if (!t->pname[0]) memcpy(t->pname, name, strlen(name) + 1);
  // Named through a directory version: checked out where the view has it.
  if (cmd__through_dir_version(given) &&
      cmd__view_name_of_entry(given, t->vob, t->elem, sizeof t->pname, t->pname) != 0)
    return false;
  if (vob_obj_get_mtype(t->vob, t->elem, &t->elem_kind) != 0) return false;
  if (a->out && t->elem_kind == CMD_MT_NSDIR_ELEM) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_DIR_OUT, t->shown);
    return false;
  }
  if (a->branch) {
    st = vob_elem_get_branch(t->vob, t->elem, a->branch, &t->branch);
    if (st != 0) {
      if (st == kNotFound)
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_NO_BRANCH, a->branch, t->shown);
      return false;
    }
  } else if (cmd_mtype_is_version(t->kind)) {
    t->ver = t->obj;
    if (vob_ver_get_branch(t->vob, t->ver, &t->branch) != 0) return false;
  } else if (t->kind == CMD_MT_BRANCH) {
    t->branch = t->obj;
  }
  if (a->version && !t->ver) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_NOT_VERSION, vob_utl_mtype_to_str(t->kind), t->shown);
    return false;
  }
  return true;
}

// Results of one operand; inside a batch a failed checkout dropped the
// batch's change (kChangeFailed), or the operand waits for the next batch
// (kNotInBatch).
enum { kDone = 0, kOperandFailed = 1, kAborted = 2, kChangeFailed = 3, kNotInBatch = 4 };

// Elements checked out together, at most this many: one change of their
// repository, one write and sync for all.
constexpr int kBatch = 1000;

// The batch of checkouts open in one repository.
struct co_batch {
  vob_vob_h_t_struct* vob = nullptr;
  std::unordered_set<uint32_t> elems;
  // A batch holds the repository's write lock: never while the integration
  // (which hears of each element) is in force for it, while a trigger
  // watches checkouts, while the view has an activity whose change set
  // each checkout records (unless the caller repairs the records a kill
  // leaves out: any_activity), or in a replicated repository (mastership
  // requests go element by element).
  static bool can_open(vob_vob_h_t_struct* vob, const char* view_tag, cmi_session_t* session,
                       bool any_activity = false) {
    int watched = 1, in_force = 1, replicated = 1;
    if (vob_trig_watched(vob, VOB_TRIG_OP_CHECKOUT, &watched) != 0 || watched) return false;
    if (session && (cmi_repository_in_force(vob, &in_force) != 0 || in_force)) return false;
    if (vob_ob_is_replicated(vob, &replicated) != 0 || replicated) return false;
    if (any_activity) return vob_change_begin(vob) == 0;
    uint32_t act = 0;
    int st = vob_utl_view_get_activity(vob, view_tag, &act);
    if (!(st == kNotFound || (st == 0 && act == 0))) return false;
    return vob_change_begin(vob) == 0;
  }
};

thread_local cmd__ck_made* t_ck_made = nullptr;

// The reads that start one operand's checkout (its view, its name, its
// element's checkouts) take the registry's and the view's files as of one
// moment (os/watch.h); ended before the first step that may ask or write.
using co_reading = os_watch_scope;

// Checks out one operand (steps after the view is known), inside the
// batch b when there is one.  index and count give the series position;
// reading, when given, is ended once the reads are done.
int checkout_one(co_run* run, const char* name, const cmd__ck_view& view, int index, int count,
                 bool first_series, bool last_series, co_batch* b = nullptr,
                 co_reading* reading = nullptr) {
  cmd_checkout_args_t* a = run->args;
  co_target t;
  if (!resolve_operand(a, name, &t)) return b && !b->elems.empty() ? kNotInBatch : kOperandFailed;
  if (b) {
    // An element the batch holds, one of another repository, or a hijacked
    // copy (whose handling may ask) waits for the batch's write.
    if ((b->vob && b->vob != t.vob) || b->elems.count(t.elem) || t.hijacked) return kNotInBatch;
    if (!b->vob) {
      if (!co_batch::can_open(t.vob, view.tag, run->session)) return kNotInBatch;
      b->vob = t.vob;
    }
    b->elems.insert(t.elem);
  }
  uint32_t held = 0;
  int st = vob_elem_get_ckout(t.vob, t.elem, view.tag, &held);
  if (st == 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_ALREADY, t.shown, view.tag);
    return kOperandFailed;
  }
  if (st != kNotFound) return kOperandFailed;
  unsigned flags = run->flags;
  int replicated = 0;
  if (vob_ob_is_replicated(t.vob, &replicated) != 0) return kOperandFailed;
  if (!replicated && a->nmaster && !a->unreserved) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_NMASTER_UNREPL, t.shown);
    return kOperandFailed;
  }
  if (a->srfm) {
    if (replicated) {
      int enabled = 0;
      if (vob_ob_srfm_enabled(t.vob, &enabled) == 0 && enabled) {
        flags |= VOB_CO_SRFM;
      } else {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_NO_SRFM);
        return kOperandFailed;
      }
    } else {
      a->srfm = 0;
    }
  }
  uint32_t replica = 0;
  int rfm = 0;
  if (vob_ob_get_wk_obj(t.vob, VOB_WKOBJ_THIS_REPLICA, &replica) == 0 &&
      vob_obj_reqmaster_is_enabled_replica(t.vob, replica, &rfm) == 0 && rfm)
    flags |= VOB_CO_REQMASTER;
  std::vector<uint32_t> merges;
  for (int i = 0; i < a->merge_versions.count; ++i) {
    uint32_t v = 0;
    if (vob_elem_idstr_to_version(t.vob, t.elem, a->merge_versions.vec[i], &v) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_NO_VERSION, a->merge_versions.vec[i]);
      run->failed = true;
      continue;
    }
    merges.push_back(v);
  }
  const char* comment = nullptr;
  if (reading) reading->end();
  // Without a question the shared read goes on into the checkout's steps.
  if (cmd__comment_asks(&run->comment)) cmd__ck_before_prompt();
  if (cmd__comment_for(&run->comment, fmt(CMD_CK_CO_PROMPT, t.shown).c_str(), &comment) != 0)
    return kAborted;
  vob_event_info_t event;
  if ((st = vob_event_info_get_curr(t.vob, nullptr, &event)) != 0) return kOperandFailed;
  std::string comment_text = comment ? comment : "";
  event.comment = comment ? comment_text.data() : nullptr;
  cmd__comment_remember(comment);
  if (cmd_utl_is_tool_main())
    vob_utl_set_series_next_op(first_series && index == 0, last_series && index == count - 1);
  bool integrated = run->session != nullptr && !b;
  if (integrated && t.branch) {
    uint32_t brtype = 0;
    if (vob_obj_get_type(t.vob, t.branch, &brtype) == 0) {
      st = cmi_preop(run->session, view.tag, t.vob, brtype, 0, t.pname);
      if (st == CMI_ST_NOT_IN_FORCE)
        integrated = false;
      else if (st != 0)
        run->failed = true;
    }
  }
  run->self.shown = t.shown;
  const char* out = a->out ? a->out : t.pname;
  uint32_t ckout = 0;
  st = cmd_utl_checkout_with_pop(t.vob, t.pname, out, t.elem, t.branch, t.ver, view.tag, view.host,
                                 view.stg, &view.uuid, flags, merges.data(),
                                 static_cast<int>(merges.size()), &event, run->choice,
                                 run->choice_data, run->pop, &ckout);
  event.comment = nullptr;
  if (st != 0) {
    // A failure that dropped the batch's work has the operand done again
    // on its own, after the operands before it, so that its lines are
    // those of one at a time; one before any write leaves the batch be.
    if (b && vob_change_dropped(b->vob)) return kChangeFailed;
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_CANT_CHECKOUT, t.shown);
    return kOperandFailed;
  }
  if (!b && t_ck_made) {
    t_ck_made->vob = t.vob;
    t_ck_made->elem = t.elem;
    t_ck_made->ver = ckout;
    t_ck_made->view_tag = view.tag;
  }
  uint32_t pred = 0;
  if (vob_ver_get_pred_ver(t.vob, ckout, &pred) != 0) return kOperandFailed;
  char id[1024];
  if (vob_ver_get_idstr(t.vob, pred, sizeof id, id) != 0) strcpy(id, "?");
  imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CK_CHECKED_OUT, t.shown, id);
  for (int i = 0; !merges.empty() && i < a->merge_versions.count; ++i) {
    uint32_t v = 0;
    if (vob_elem_idstr_to_version(t.vob, t.elem, a->merge_versions.vec[i], &v) == 0)
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CK_RECORDED_MERGE, a->merge_versions.vec[i]);
  }
  static const std::string heading = fmt(CMD_CK_ATTACHED);
  cmd_utl_print_activities_of_ver(t.vob, ckout, 0, heading.c_str(), 0, 2);
  if (integrated) {
    st = cmi_postop(run->session, view.tag, t.vob, 0, nullptr, ckout, t.pname);
    if (st == 0 || st == CMI_ST_NOT_IN_FORCE) {
      run->t_vobs.push_back(t.vob);
      run->t_vers.push_back(ckout);
      std::array<char, 1024> p{};
      std::array<char, 256> g{};
      snprintf(p.data(), p.size(), "%s", t.pname);
      snprintf(g.data(), g.size(), "%s", view.tag);
      run->t_pnames.push_back(p);
      run->t_tags.push_back(g);
    } else {
      run->failed = true;
    }
  }
  return kDone;
}

// Reserved or unreserved default from setting 3 (and nmaster from 55).
int apply_defaults(cmd_checkout_args_t* a, bool with_nmaster) {
  if (a->reserved || a->unreserved) return 0;
  std::string text;
  int st = cmd__ck_setting(3, &text);
  if (st != 0) return st;
  if (text.find("-reserved") != std::string::npos) a->reserved = 1;
  if (text.find("-unreserved") != std::string::npos) a->unreserved = 1;
  if (with_nmaster && a->unreserved && !a->nmaster) {
    if ((st = cmd__ck_setting(55, &text)) != 0) return st;
    if (text.find("-nmaster") != std::string::npos) a->nmaster = 1;
  }
  return 0;
}

void choose_handler(co_run* run) {
  cmd_checkout_args_t* a = run->args;
  if (a->choice) {
    run->choice = a->choice;
    run->choice_data = a->choice_ctx;
    return;
  }
  if (!a->query && !a->nquery) {
    static const char* const words[] = {"-query", "-q"};
    int value = -1;
    if (tbs_multi_check_profile("checkout", words, 2, &value) == 0 && value >= 0) a->query = 1;
  }
  if (!a->nquery || a->latest_only) {
    run->self.args = a;
    run->choice = builtin_choice;
    run->choice_data = &run->self;
  }
}

// Ends the run's session: abort drops the queued actions.
void end_session(co_run* run, int abort_flag) {
  if (run->session) cmi_commit(run->session, abort_flag);
  run->session = nullptr;
}

int checkout_impl(cmd_checkout_args_t* a, int pop) {
  if (!a) return kFailed;
  if (a->out && a->ndata) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_BAD_COMBINATION);
    return kFailed;
  }
  if (a->pnames.count <= 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  // One operand names one element: the hooks keep the view's state as the
  // look-up table, and the operand's path is found in it.  Many would take
  // the folder index's whole read anyway, a second read after the table.
  std::optional<cmd__naming_hold> naming;
  if (a->pnames.count == 1) naming.emplace();
  co_run run;
  run.args = a;
  run.pop = pop;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_checkout), &run.comment) !=
      0)
    return kFailed;
  cmd_late::cmi_init_deferred(CMI_OP_CHECKOUT, &run.session);
  int st = apply_defaults(a, true);
  if (st != 0) {
    end_session(&run, 1);
    return st;
  }
  run.flags = flag_word(a);
  choose_handler(&run);
  const int n = a->pnames.count;
  co_batch batch;
  cmd__batch_steps steps;
  // No batch while a question may be asked for each operand (comments,
  // the version choice) or with a caller's own choice handler.
  steps.may_batch = [&] {
    return !a->query && !a->choice && !a->srfm && run.comment.mode != CMD_COMMENT_QEACH &&
           (run.comment.mode != CMD_COMMENT_QUERY || run.comment.asked);
  };
  steps.begin = [&] { batch = co_batch{}; };
  steps.one = [&](int i, bool in_batch) {
    const char* name = a->pnames.vec[i];
    if (cmd__ck_name_too_long(name)) return cmd__one_result::failed;
    co_reading reading;
    cmd__ck_view view;
    if (cmd_utl_get_view_info(name, 0, sizeof view.tag, view.tag, sizeof view.host, view.host,
                              sizeof view.stg, view.stg, 0, nullptr, &view.uuid) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_CANT_CHECKOUT, name);
      return cmd__one_result::failed;
    }
    switch (
        checkout_one(&run, name, view, i, n, true, true, in_batch ? &batch : nullptr, &reading)) {
      case kDone:
        return cmd__one_result::ok;
      case kAborted:
        return cmd__one_result::aborted;
      case kChangeFailed:
        return cmd__one_result::change_failed;
      case kNotInBatch:
        return cmd__one_result::not_in_batch;
      default:
        return cmd__one_result::failed;
    }
  };
  // A copy that could not be put in place after the write (said then):
  // the checkout stands, as one alone would, and the command fails.
  bool copy_failed = false;
  steps.end = [&](bool keep) {
    const bool ok = cmd__end_batch_change(batch.vob, keep);
    if (ok && keep && batch.vob && vob_change_after_failures(batch.vob) > 0) copy_failed = true;
    batch.vob = nullptr;
    return ok;
  };
  bool failed = false;
  if (!cmd__run_batches(n, kBatch, steps, &failed)) {
    end_session(&run, 1);
    return kFailed;
  }
  if (failed || copy_failed) run.failed = true;
  if (run.session) {
    cmi_session_t* s = run.session;
    run.session = nullptr;
    if (cmi_commit(s, 0) != 0) {
      run.failed = true;
    } else if (!run.t_vers.empty()) {
      st = cmi_transition_list(run.t_vobs.data(), run.t_vers.data(), CMI_OP_CHECKOUT,
                               static_cast<int>(run.t_vers.size()),
                               reinterpret_cast<char(*)[1024]>(run.t_pnames.data()),
                               reinterpret_cast<char(*)[256]>(run.t_tags.data()));
      if (st != 0 && st != CMI_ST_NOT_IN_FORCE) run.failed = true;
    }
  }
  return run.failed ? kFailed : 0;
}

}  // namespace

cmd__ck_made::cmd__ck_made() : outer_(t_ck_made) {
  t_ck_made = this;
}

cmd__ck_made::~cmd__ck_made() {
  t_ck_made = outer_;
}

bool cmd__ck_change_for_many(vob_vob_h_t_struct* vob, const char* view_tag) {
  cmi_session_t* session = nullptr;
  cmd_late::cmi_init_deferred(CMI_OP_CHECKOUT, &session);
  const bool open = co_batch::can_open(vob, view_tag, session);
  if (session) cmi_commit(session, 1);
  return open;
}

extern "C" {

int cmd_checkout(cmd_checkout_args_t* args) {
  cmd__ck_frame frame("cmd_checkout");
  return checkout_impl(args, 0);
}

int cmd_checkout_with_pop(cmd_checkout_args_t* args, int pop) {
  cmd__ck_frame frame("cmd_checkout_with_pop");
  return checkout_impl(args, pop);
}

int cmd_checkouts_with_pop(cmd_checkout_args_t** records, const char** pnames, int pop, int count,
                           int first_batch, int last_batch, int* statuses) {
  cmd__ck_frame frame("cmd_checkouts_with_pop");
  if (!records || !statuses || count < 0) return kFailed;
  cmi_session_t* session = nullptr;
  cmd_late::cmi_init_deferred(CMI_OP_CHECKOUT, &session);
  bool have_view = false, prepared = false;
  cmd__ck_view view;
  alignas(8) unsigned char helper[CMD_SUMCMD_CO_HELPER_SIZE];
  bool helper_made = false;
  view_handle_t* vh = nullptr;
  // An early end drops the queued integration actions; the normal end
  // commits them.
  auto finish = [&](int result, int abort_flag) {
    if (helper_made) cmd__sumcmd_co_helper_dtor(helper);
    if (vh) view_free_handle(vh);
    if (session && cmi_commit(session, abort_flag) != 0) result = kFailed;
    return result;
  };
  std::vector<int> todo;
  for (int r = 0; r < count; ++r)
    if (statuses[r] == kToDo) todo.push_back(r);
  const int n = static_cast<int>(todo.size());
  // The first operand that failed, made afresh when a dropped batch has
  // operands done again (the driver takes them in order, from the batch's
  // first on): a record's status tells of the failures up to it.
  int first_failed = -1;
  int stopped_at = -1;  // a failed checkout ends the run
  co_batch batch;
  cmd__batch_steps steps;
  steps.may_batch = [] { return true; };
  steps.begin = [&] { batch = co_batch{}; };
  steps.one = [&](int k, bool in_batch) {
    if (stopped_at >= 0 && k > stopped_at) return cmd__one_result::ok;
    const int r = todo[static_cast<size_t>(k)];
    statuses[r] = kToDo;
    if (first_failed >= k) first_failed = -1;
    auto failed_here = [&] {
      if (first_failed < 0) first_failed = k;
    };
    auto fails = [&] {
      statuses[r] = kFailed;
      failed_here();
      return cmd__one_result::failed;
    };
    cmd_checkout_args_t* a = records[r];
    const char* name =
        pnames && pnames[r] ? pnames[r] : (a && a->pnames.count ? a->pnames.vec[0] : nullptr);
    if (!a || !name) return fails();
    if (a->out && a->ndata) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_BAD_COMBINATION);
      return fails();
    }
    co_run run;
    run.args = a;
    run.pop = pop;
    if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_checkout),
                           &run.comment) != 0)
      return cmd__one_result::aborted;
    if (apply_defaults(a, false) != 0) return fails();
    run.flags = flag_word(a);
    choose_handler(&run);
    if (cmd__ck_name_too_long(name)) return fails();
    if (!have_view) {
      if (cmd_utl_get_view_info(name, 0, sizeof view.tag, view.tag, sizeof view.host, view.host,
                                sizeof view.stg, view.stg, 0, nullptr, &view.uuid) != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_CANT_CHECKOUT, name);
        return fails();
      }
      have_view = true;
    }
    co_target t;
    if (!resolve_operand(a, name, &t))
      return in_batch && batch.vob ? cmd__one_result::not_in_batch : fails();
    if (in_batch) {
      // As in checkout_impl's batches; a question (a comment asked for, a
      // hijacked copy) is never asked while the batch holds the write lock.
      // The view's activity does not keep a batch from opening: the
      // integration takes as its own the checkouts a kill left unrecorded.
      if ((batch.vob && batch.vob != t.vob) || batch.elems.count(t.elem) || t.hijacked ||
          cmd__comment_asks(&run.comment))
        return cmd__one_result::not_in_batch;
      if (!batch.vob) {
        if (!co_batch::can_open(t.vob, view.tag, session, true))
          return cmd__one_result::not_in_batch;
        batch.vob = t.vob;
      }
      batch.elems.insert(t.elem);
    }
    uint32_t held = 0;
    int st = vob_elem_get_ckout(t.vob, t.elem, view.tag, &held);
    if (st == 0) imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_ALREADY, t.shown, view.tag);
    if (st != kNotFound) return fails();
    std::vector<uint32_t> merges;
    for (int i = 0; i < a->merge_versions.count; ++i) {
      uint32_t v = 0;
      if (vob_elem_idstr_to_version(t.vob, t.elem, a->merge_versions.vec[i], &v) == 0) {
        merges.push_back(v);
      } else {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_NO_VERSION, a->merge_versions.vec[i]);
        failed_here();
      }
    }
    const char* comment = nullptr;
    if (cmd__comment_asks(&run.comment)) cmd__ck_before_prompt();
    if (cmd__comment_for(&run.comment, fmt(CMD_CK_CO_PROMPT, t.shown).c_str(), &comment) != 0)
      return cmd__one_result::aborted;
    vob_event_info_t event;
    if (vob_event_info_get_curr(t.vob, nullptr, &event) != 0) return cmd__one_result::aborted;
    std::string comment_text = comment ? comment : "";
    event.comment = comment ? comment_text.data() : nullptr;
    cmd__comment_remember(comment);
    if (cmd_utl_is_tool_main())
      vob_utl_set_series_next_op(first_batch && r == 0, last_batch && r == count - 1);
    if (!prepared) {
      cmd__sumcmd_co_helper_ctor(helper);
      helper_made = true;
      st = view_get_handle_config("", view.host, view.stg, &view.uuid, 1, &vh);
      if (st != 0) {
        imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED,
                          "view_get_handle_config", tbs_strerror(st));
        return cmd__one_result::aborted;
      }
      // A stream view's stream decides for the whole batch; the method
      // layer prints why it refuses.
      int stream_view = 0, allowed = 1;
      if (sum_view_checkouts_allowed(vh, t.vob, t.elem, nullptr, &stream_view, &allowed) != 0 ||
          (stream_view && !allowed))
        return cmd__one_result::aborted;
      prepared = true;
    }
    run.self.shown = t.shown;
    uint32_t ckout = 0;
    st = vob_utl_checkout_pvt(t.vob, t.pname, a->out ? a->out : t.pname, t.elem, t.branch, t.ver,
                              view.tag, static_cast<int>(run.flags), merges.data(),
                              static_cast<int>(merges.size()), &event, run.choice, run.choice_data,
                              pop, &ckout);
    event.comment = nullptr;
    if (st != 0) {
      // A failure that dropped the batch's work is done again alone, after
      // the operands before it, so that its lines are those of one at a time.
      if (in_batch && vob_change_dropped(batch.vob)) return cmd__one_result::change_failed;
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_CANT_CHECKOUT, t.shown);
      stopped_at = k;
      return fails();
    }
    uint32_t pred = 0;
    char id[1024] = "?";
    if (vob_ver_get_pred_ver(t.vob, ckout, &pred) != 0 ||
        vob_ver_get_idstr(t.vob, pred, sizeof id, id) != 0)
      strcpy(id, "?");
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CK_CHECKED_OUT, t.shown, id);
    statuses[r] = first_failed >= 0 ? kFailed : 0;
    return cmd__one_result::ok;
  };
  // A copy that could not be put in place after the write (said then):
  // the checkout stands, as one alone would, and the run fails.
  bool copy_failed = false;
  steps.end = [&](bool keep) {
    // The checkouts' change-set entries, made once they are written, go in
    // one change of their activity's repository, and the entries' arrows
    // here, which follow that write, in one more change of this one; a
    // checkout of another activity's repository records itself alone.  A
    // record left without its arrow here is made whole when the version is
    // recorded again, as after a kill between the two writes.
    vob_vob_h_t_struct* records = nullptr;
    uint32_t act = 0;
    const uint32_t one = keep && batch.vob && !batch.elems.empty() ? *batch.elems.begin() : 0;
    if (one && vob_utl_elem_get_view_activity(batch.vob, one, view.tag, &records, &act) != 0)
      records = nullptr;
    if (records == batch.vob || (records && vob_change_begin(records) != 0)) records = nullptr;
    // The change set itself is read and written once for the batch.
    if (records) vob_change_gather_csets(records);
    const bool ok = cmd__end_batch_change(batch.vob, keep);
    if (ok && keep && batch.vob && vob_change_after_failures(batch.vob) > 0) copy_failed = true;
    if (records) {
      const bool arrows = vob_change_begin(batch.vob) == 0;
      bool recorded = vob_change_end(records, 1) == 0;
      if (arrows) {
        if (vob_change_dropped(batch.vob)) recorded = false;
        if (vob_change_end(batch.vob, 1) != 0) recorded = false;
      }
      if (!recorded) {
        imsg_print(IMSG_ERROR, nullptr, -1,
                   "The checkouts could not be recorded in the view's activity.\n");
        copy_failed = true;
      }
    }
    batch.vob = nullptr;
    return ok;
  };
  bool any_failed = false;
  if (!cmd__run_batches(n, kBatch, steps, &any_failed)) return finish(kFailed, 1);
  const bool failed = copy_failed || stopped_at >= 0 || first_failed >= 0;
  return finish(failed ? kFailed : 0, 0);
}

}  // extern "C"
