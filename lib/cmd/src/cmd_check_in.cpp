// cmd_check_in.cpp - checkin (one element at a time, or all or nothing with
// -atomic) and uncheckout of the checkouts of the operands' view.
#include <stdio.h>
#include <string.h>

#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "cmd/cmd_args.h"
#include "cmd/cmd_utl.h"
#include "cmd_check_int.h"
#include "cmd_comment_int.h"
#include "cmi/cmi_session.h"
#include "cm/cr.h"
#include "cmi/cmi_status.h"
#include "ks/imsg.h"
#include "ks/sysutl.h"
#include "tbs/log.h"
#include "vob/vob_ver.h"

namespace {

constexpr int kFailed = 1001;
constexpr int kNotMaster = 1041;
constexpr int kNotFound = 1002;

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

std::string fmt1(int index, const char* arg) {
  char buf[2048];
  return imsg_sprintf(buf, sizeof buf, cmd__cat(), index, arg) < 0 ? std::string() : buf;
}

// A memory area for the texts read back during one command.
struct area_holder {
  stg_area_t area = stg_create_area(0);
  ~area_holder() { stg_free_area(area); }
};

// The checkout of one operand, as cmd_resolve_checkout finds it.
struct ckout_ref {
  std::string shown;  // the operand as given, for messages
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t elem = 0, activity = 0, ckout = 0, branch = 0;
  char pname[1024] = "";
  cmd__ck_view view;
};

int resolve(const char* name, bool allow_activities, ckout_ref* r) {
  r->shown = name;
  char abs[1024];
  if (!cmd__ck_abs_name(name, abs)) return kFailed;
  int st = cmd_resolve_checkout(abs, 0, allow_activities ? 1 : 0, &r->vob, &r->elem, &r->activity,
                                &r->ckout, 0, sizeof r->pname, r->pname, sizeof r->view.tag,
                                r->view.tag, sizeof r->view.host, r->view.host, sizeof r->view.stg,
                                r->view.stg, &r->view.uuid);
  if (st != 0) return st;
  if (r->activity) return 0;
  return vob_ver_get_branch(r->vob, r->ckout, &r->branch);
}

// Ends the session of a command that stops early: its queued actions are
// dropped.
void drop_session(cmi_session_t** session) {
  if (*session) cmi_commit(*session, 1);
  *session = nullptr;
}

// The comment of one checkin: the given or asked text, or (without one)
// the checkout's own comment for -nc and as the -cqe default.  Returns 0,
// 1 when the operand fails, 2 when the prompt was aborted.
int checkin_comment(cmd__comment* c, const ckout_ref& r, stg_area_t area, std::string* out,
                    bool* has) {
  *has = false;
  out->clear();
  if (c->mode == CMD_COMMENT_TEXT || c->mode == CMD_COMMENT_FILE) {
    *out = c->text;
    *has = true;
    return 0;
  }
  if (c->mode == CMD_COMMENT_QUERY) {
    const char* text = nullptr;
    const bool first = !c->asked;
    cmd__ck_before_prompt();
    if (cmd__comment_for(c, nullptr, &text) != 0) return 2;
    if (first) cmd__ck_cq_keep(text);
    if (text) *out = text, *has = true;
    return 0;
  }
  std::string dflt;
  bool have_dflt = false;
  if (c->mode == CMD_COMMENT_NONE || c->mode == CMD_COMMENT_QEACH) {
    uint32_t ver = 0;
    if (vob_branch_get_ckout_ver(r.vob, r.branch, r.view.tag, &ver) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_NO_CKOUT, r.shown.c_str());
      return 1;
    }
    vob_event_t ev{};
    if (vob_obj_find_event(r.vob, ver, VOB_EVKIND_CHECKOUT, area, &ev) == 0 && ev.comment &&
        *ev.comment) {
      dflt = ev.comment;
      have_dflt = true;
    }
  }
  if (!have_dflt) {
    dflt = cmd__comment_remembered();
    have_dflt = !dflt.empty();
  }
  if (c->mode == CMD_COMMENT_NONE) {
    if (have_dflt) *out = dflt, *has = true;
    return 0;
  }
  char* answer = nullptr;
  cmd__ck_before_prompt();
  if (cmd_utl_prompt_text(fmt1(CMD_CK_CI_PROMPT, r.shown.c_str()).c_str(),
                          have_dflt ? dflt.c_str() : nullptr, 0, nullptr, &answer) != 0)
    return 2;
  if (answer) {
    *out = answer;
    *has = true;
    stg_free(answer);
  }
  return 0;
}

// A derived object becomes a version only from the view that built it, and
// only with its configuration record, which is made shareable with it.
// True when the operand may go on (no derived object, or one that passed).
bool derived_object_ok(const char* from, const ckout_ref& r) {
  cmd_catobj_t cat;
  const char* name = from ? from : r.pname;
  if (cmd_resolve_catobj(name, 1, 1, 2, 0, &cat) != 0 || cat.kind != CMD_MT_NSHAREABLE_DO)
    return true;
  if (from && memcmp(&cat.identity.view_uuid, &r.view.uuid, sizeof r.view.uuid) != 0) {
    char tag[256] = "?";
    if (cmd_utl_view_uuid_to_tag(&cat.identity.view_uuid, sizeof tag, tag) != 0) strcpy(tag, "?");
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_DO_VIEW, tag, from);
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_CANT_CHECKIN, r.shown.c_str());
    return false;
  }
  cm_cr_t* cr = nullptr;
  if (cm_cr_get_cr(&cat.oid, &cat.identity.view_uuid, &cr) != 0 || !cr) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_NO_CR, name);
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_CANT_CHECKIN, r.shown.c_str());
    return false;
  }
  // Snapshot views hold no directory-view state to require, and this
  // build has no shared derived-object pool to promote the record into:
  // such a checkin is refused rather than leaving a version without it.
  cm_cr_free(cr);
  imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_CANT_CHECKIN, r.shown.c_str());
  return false;
}

void print_checked_in(const ckout_ref& r, uint32_t newver) {
  char id[1024];
  if (vob_ver_get_idstr(r.vob, newver, sizeof id, id) != 0) strcpy(id, "?");
  imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CK_CHECKED_IN, r.shown.c_str(), id);
  char heading[64];
  if (imsg_sprintf(heading, sizeof heading, cmd__cat(), CMD_CK_ATTACHED) < 0) heading[0] = '\0';
  cmd_utl_print_activities_of_ver(r.vob, newver, 0, heading, 0, 2);
}

// Once the activity iteration has asked the -cq question, the command's
// later operands take the kept answer.
void adopt_cq_answer(const cmd__act_rec& rec, cmd__comment* c) {
  if (c->mode != CMD_COMMENT_QUERY || !rec.cq_asked || c->asked) return;
  const cmd__ck_cq_answer& kept = cmd__ck_cq();
  c->asked = true;
  c->has_answer = kept.has;
  c->answer = kept.text;
}

// Copies a's fields that the activity iteration hands on.
cmd__act_rec act_record(int kind) {
  cmd__act_rec rec;
  rec.kind = kind;
  return rec;
}

// Elements checked in together, at most this many: one change of their
// repository, one write and sync for all.
constexpr int kBatch = 1000;

// The batch of checkins open in one repository.
struct ci_batch {
  vob_vob_h_t_struct* vob = nullptr;
  std::unordered_set<uint32_t> elems;
  // A batch holds the repository's write lock: never while the integration
  // (which hears of each element) is in force for it, while a trigger
  // (whose actions write the repository) watches checkins, or while the
  // view has an activity whose change set each checkin records.
  bool can_open(const ckout_ref& r, cmi_session_t* session) const {
    int watched = 1, in_force = 1;
    if (vob_trig_watched(r.vob, VOB_TRIG_OP_CHECKIN, &watched) != 0 || watched) return false;
    if (session && (cmi_repository_in_force(r.vob, &in_force) != 0 || in_force)) return false;
    uint32_t act = 0;
    int st = vob_utl_view_get_activity(r.vob, r.view.tag, &act);
    if (!(st == kNotFound || (st == 0 && act == 0))) return false;
    return vob_change_begin(r.vob) == 0;
  }
};

int checkin_impl(cmd_checkin_args_t* a) {
  if (!a) return kFailed;
  if (!a->cact && a->pnames.count <= 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  if (a->keep && a->rm) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_BAD_COMBINATION);
    return kFailed;
  }
  cmd__comment comment;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_checkin), &comment) != 0)
    return kFailed;
  bool failed = false, not_master = false;
  if (a->cact) {
    if (a->atomic) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_ATOMIC_ACTIVITY);
      return kFailed;
    }
    cmd__act_rec rec = act_record(CMD_ACT_CHECKIN);
    rec.ci = *a;
    if (cmd__ck_current_activity(&rec) != 0) failed = true;
    adopt_cq_answer(rec, &comment);
  }
  const int n = a->pnames.count;
  if (n <= 0) return failed ? kFailed : 0;
  cmi_session_t* session = nullptr;
  cmd_late::cmi_init_deferred(CMI_OP_CHECKIN, &session);
  const bool atomic = a->atomic != 0;
  if (atomic && (a->vnumber || a->from)) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_BAD_COMBINATION);
    drop_session(&session);
    return kFailed;
  }
  area_holder area;
  // The atomic entries are large (event and four name slots each); their
  // comments live beside them until the repository has taken them.
  std::vector<vob_atomic_ci_entry_t> entries;
  std::vector<ckout_ref> refs;
  std::vector<std::string> selectors;
  std::deque<std::string> comments;
  bool policy_failed = false;
  if (atomic) entries.reserve(static_cast<size_t>(n));
  // Under the graphical explorer, or with the GUI forced, the task policies
  // of two or more elements (or of an atomic checkin) are checked together,
  // before any is checked in.
  std::vector<cmi_task_check_t> checks;
  bool grouped = session && (ks_gex_dynamic() || ks_force_gui()) && (n >= 2 || atomic);
  bool grouped_policy = false;
  if (grouped) {
    checks.resize(static_cast<size_t>(n));
    std::string tag;
    for (int i = 0; i < n; ++i) {
      ckout_ref r;
      cmi_task_check_t& c = checks[static_cast<size_t>(i)];
      c.atomic = atomic ? 1 : 0;
      int st = resolve(a->pnames.vec[i], true, &r);
      if (st == 0 && atomic && r.activity) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_ATOMIC_ACTIVITY);
        drop_session(&session);
        return kFailed;
      }
      char sel[1024] = "";
      if (st == 0 && !r.activity &&
          (vob_obj_get_type(r.vob, r.branch, &c.brtype) != 0 ||
           vob_obj_get_uselector(r.vob, r.ckout, sizeof sel, sel) != 0))
        st = kFailed;
      if (st != 0) {
        failed = true;
        if (atomic) {
          drop_session(&session);
          return kFailed;
        }
        continue;
      }
      if (tag.empty()) tag = r.view.tag;
      c.vob = r.vob;
      c.ckout_ver = r.ckout;
      snprintf(c.pname, sizeof c.pname, "%s", r.pname);
      snprintf(c.uselector, sizeof c.uselector, "%s", sel);
    }
    int st = cmi_preop_list(session, tag.c_str(), nullptr, n, checks.data());
    if (st == CMI_ST_NOT_IN_FORCE) {
      grouped = false;
    } else if (st == CMI_ST_POLICY) {
      grouped_policy = true;
    } else if (st != 0) {
      drop_session(&session);
      return kFailed;
    }
  }
  // What became of one operand; stop ends the command with 1001 (its
  // message said, the session dropped).
  enum class step { ok, failed, change_failed, not_in_batch, stop };
  ci_batch batch;
  auto one = [&](int i, ci_batch* b) -> step {
    const char* name = a->pnames.vec[i];
    ckout_ref r;
    int st = resolve(name, true, &r);
    if (st == 0 && atomic && r.activity) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_ATOMIC_ACTIVITY);
      return step::stop;
    }
    if (st != 0) {
      if (atomic) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_ATOMIC_FAILED);
        return step::stop;
      }
      // Perhaps a name the batch checked in: it waits for the write.
      return b && !b->elems.empty() ? step::not_in_batch : step::failed;
    }
    if (b) {
      // Activities check in their own checkouts; an element the batch has
      // checked in, or one of another repository, waits for the write.
      if (r.activity || (b->vob && b->vob != r.vob) || b->elems.count(r.elem))
        return step::not_in_batch;
      if (!b->vob) {
        if (!b->can_open(r, session)) return step::not_in_batch;
        b->vob = r.vob;
      }
      b->elems.insert(r.elem);
    }
    if (r.activity) {
      cmd__act_rec rec = act_record(CMD_ACT_CHECKIN);
      rec.ci = *a;
      rec.cq_asked = comment.asked;
      char sel[1024] = "";
      vob_obj_get_selector(r.vob, r.activity, sizeof sel, sel);
      bool ok = forall_act_checkouts(&rec, sel, r.vob, r.activity, r.view.tag, r.view.host,
                                     r.view.stg, &r.view.uuid) == 0;
      adopt_cq_answer(rec, &comment);
      return ok ? step::ok : step::failed;
    }
    std::string text;
    bool has = false;
    int cr = checkin_comment(&comment, r, area.area, &text, &has);
    if (cr == 2) return step::stop;
    if (cr != 0) {
      if (atomic) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_ATOMIC_FAILED);
        return step::stop;
      }
      return step::failed;
    }
    if (has) cmd__comment_remember(text.c_str());
    comments.push_back(text);
    vob_event_info_t event;
    if (vob_event_info_get_curr(r.vob, nullptr, &event) != 0)
      return atomic ? step::stop : step::failed;
    event.comment = has ? comments.back().data() : nullptr;
    const bool keep = cmd__ck_keep(r.vob, r.elem, r.pname, r.shown.c_str(), a->keep, a->rm,
                                   a->from && !a->keep && !a->rm);
    if (!derived_object_ok(a->from, r)) {
      if (atomic) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_ATOMIC_FAILED);
        return step::stop;
      }
      return step::failed;
    }
    if (cmd_utl_is_tool_main()) vob_utl_set_series_next_op(i == 0, i == n - 1);
    bool integrated = session != nullptr && !b;
    std::string uselector;
    if (grouped) {
      const cmi_task_check_t& c = checks[static_cast<size_t>(i)];
      uselector = c.uselector;
      // The list's verdict stands for the element's own check.
      if (grouped_policy && !c.policy_ok) {
        policy_failed = true;
        if (!atomic) imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_CANT_CHECKIN, r.shown.c_str());
        return step::failed;
      }
    } else if (integrated) {
      char sel[1024] = "";
      if (vob_obj_get_uselector(r.vob, r.ckout, sizeof sel, sel) != 0) return step::failed;
      uselector = sel;
      st = cmi_preop(session, r.view.tag, r.vob, 0, r.ckout, r.pname);
      if (st == CMI_ST_NOT_IN_FORCE) {
        integrated = false;
      } else if (st != 0) {
        policy_failed = true;
        return step::failed;
      }
    }
    if (atomic) {
      vob_atomic_ci_entry_t e{};
      e.vob = r.vob;
      e.elem = r.elem;
      e.branch = r.branch;
      snprintf(e.pname, sizeof e.pname, "%s", r.pname);
      snprintf(e.view_tag, sizeof e.view_tag, "%s", r.view.tag);
      snprintf(e.view_host, sizeof e.view_host, "%s", r.view.host);
      snprintf(e.view_storage, sizeof e.view_storage, "%s", r.view.stg);
      e.view_uuid = r.view.uuid;
      e.event = event;
      e.keep = keep ? 1 : 0;
      entries.push_back(e);
      refs.push_back(r);
      selectors.push_back(integrated ? uselector : std::string());
      return step::ok;
    }
    uint32_t newver = 0;
    st = vob_utl_checkin(r.vob, r.pname, a->from, r.elem, r.branch, r.view.tag, a->nwarn ? 0 : 1,
                         a->cr, a->ptime, keep ? 1 : 0, a->identical,
                         static_cast<int32_t>(a->vnumber), &event, &newver);
    event.comment = nullptr;
    if (st != 0) {
      // A failure that dropped the batch's work has the operand done again
      // on its own, after the operands before it, so that its lines are
      // those of one at a time; one before any write leaves the batch be.
      if (b && vob_change_dropped(b->vob)) return step::change_failed;
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_CANT_CHECKIN, r.shown.c_str());
      if (st == kNotMaster) not_master = true;
      if (integrated) cmi_postop(session, r.view.tag, r.vob, 0, nullptr, r.ckout, r.pname);
      return step::failed;
    }
    print_checked_in(r, newver);
    if (integrated) {
      st = cmi_postop(session, r.view.tag, r.vob, 0, uselector.c_str(), newver, r.pname);
      if (st != 0 && st != CMI_ST_NOT_IN_FORCE) return step::failed;
    }
    return step::ok;
  };
  if (atomic) {
    for (int i = 0; i < n; ++i) {
      step r = one(i, nullptr);
      if (r == step::stop) {
        drop_session(&session);
        return kFailed;
      }
      if (r != step::ok) failed = true;
    }
  } else {
    cmd__batch_steps steps;
    // No batch while a question is asked for each operand or the
    // integration checks them one by one.
    steps.may_batch = [&] {
      return !grouped && !a->from && comment.mode != CMD_COMMENT_QEACH &&
             (comment.mode != CMD_COMMENT_QUERY || comment.asked);
    };
    steps.begin = [&] { batch = ci_batch{}; };
    steps.one = [&](int k, bool in_batch) {
      switch (one(k, in_batch ? &batch : nullptr)) {
        case step::ok:
          return cmd__one_result::ok;
        case step::failed:
          return cmd__one_result::failed;
        case step::change_failed:
          return cmd__one_result::change_failed;
        case step::not_in_batch:
          return cmd__one_result::not_in_batch;
        case step::stop:
          break;
      }
      return cmd__one_result::aborted;
    };
    steps.end = [&](bool keep) {
      const bool ok = cmd__end_batch_change(batch.vob, keep);
      batch.vob = nullptr;
      return ok;
    };
    if (!cmd__run_batches(n, kBatch, steps, &failed)) {
      drop_session(&session);
      return kFailed;
    }
  }
  if (policy_failed) failed = true;
  if (atomic) {
    if (policy_failed || failed ||
        vob_utl_atomic_checkin(entries.data(), static_cast<int>(entries.size()), a->nwarn ? 0 : 1,
                               a->cr, a->ptime, a->identical) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_ATOMIC_FAILED);
      drop_session(&session);
      return kFailed;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      print_checked_in(refs[i], entries[i].newver);
      if (session && !selectors[i].empty()) {
        int st = cmi_postop(session, refs[i].view.tag, refs[i].vob, 0, selectors[i].c_str(),
                            entries[i].newver, refs[i].pname);
        if (st != 0 && st != CMI_ST_NOT_IN_FORCE) failed = true;
      }
    }
  }
  if (session && cmi_commit(session, 0) != 0) failed = true;
  if (not_master) return kNotMaster;
  return failed ? kFailed : 0;
}

int uncheckout_impl(cmd_uncheckout_args_t* a) {
  if (!a) return kFailed;
  if (!a->cact && a->pnames.count <= 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  if (a->keep && a->rm) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_BAD_COMBINATION);
    return kFailed;
  }
  cmi_session_t* session = nullptr;
  cmi_init(CMI_OP_UNCHECKOUT, &session);
  bool failed = false;
  if (a->cact) {
    cmd__act_rec rec = act_record(CMD_ACT_UNCHECKOUT);
    rec.unco = *a;
    if (cmd__ck_current_activity(&rec) != 0) failed = true;
  }
  const int n = a->pnames.count;
  bool nsrfm_cleared = false;
  for (int i = 0; i < n; ++i) {
    const char* name = a->pnames.vec[i];
    ckout_ref r;
    if (resolve(name, false, &r) != 0) {
      failed = true;
      continue;
    }
    bool integrated = session != nullptr;
    if (integrated) {
      int st = cmi_preop(session, r.view.tag, r.vob, 0, r.ckout, r.pname);
      if (st == CMI_ST_NOT_IN_FORCE)
        integrated = false;
      else if (st != 0)
        failed = true;
    }
    const bool keep = cmd__ck_keep(r.vob, r.elem, r.pname, r.shown.c_str(), a->keep, a->rm, true);
    vob_event_info_t event;
    if (vob_event_info_get_curr(r.vob, nullptr, &event) != 0) {
      failed = true;
      continue;
    }
    if (cmd_utl_is_tool_main()) vob_utl_set_series_next_op(i == 0, i == n - 1);
    int nsrfm = nsrfm_cleared ? 0 : a->nsrfm;
    if (nsrfm) {
      int replicated = 0, enabled = 0;
      if (vob_ob_is_replicated(r.vob, &replicated) != 0) {
        failed = true;
        continue;
      }
      if (!replicated || vob_ob_srfm_enabled(r.vob, &enabled) != 0 || !enabled) {
        nsrfm = 0;
        nsrfm_cleared = true;
      }
    }
    int st = vob_utl_uncheckout_srfm(r.vob, r.pname, r.elem, r.branch, nsrfm, keep ? 1 : 0,
                                     r.view.tag, &event);
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_CANT_UNCO, r.shown.c_str());
      if (integrated) cmi_postop(session, r.view.tag, r.vob, 0, nullptr, r.ckout, r.pname);
      failed = true;
      continue;
    }
    uint32_t latest = 0;
    int32_t num = -1;
    char bpath[1024];
    if (vob_branch_get_latest_ver(r.vob, r.branch, &latest) == 0 &&
        vob_ver_get_ver_num(r.vob, latest, &num) == 0 && num == 0 &&
        vob_branch_get_pname(r.vob, r.branch, sizeof bpath, bpath) == 0)
      imsg_print(IMSG_WARNING, cmd__cat(), CMD_CK_ONLY_ZERO, bpath);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CK_CANCELLED, r.shown.c_str());
  }
  if (session && cmi_commit(session, 0) != 0) failed = true;
  return failed ? kFailed : 0;
}

}  // namespace

namespace {
cmd__ck_cq_answer g_cq_answer;
}  // namespace

const cmd__ck_cq_answer& cmd__ck_cq() {
  return g_cq_answer;
}

void cmd__ck_cq_keep(const char* text) {
  g_cq_answer.given = true;
  g_cq_answer.has = text != nullptr;
  g_cq_answer.text = text ? text : "";
}

extern "C" {

int cmd_checkin(cmd_checkin_args_t* args) {
  cmd__ck_frame frame("cmd_checkin");
  // A checkin names its elements and their copies' entries alone: the
  // view's state is kept as the look-up table (a checkout resolves its
  // path through the folder index, which needs the reading form whole).
  cmd__naming_hold naming;
  return checkin_impl(args);
}

int cmd_uncheckout(cmd_uncheckout_args_t* args) {
  cmd__ck_frame frame("cmd_uncheckout");
  return uncheckout_impl(args);
}

}  // extern "C"
