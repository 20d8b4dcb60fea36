// sumcmd_mkbl.cpp - mkbl: baselines of a stream's components made from its
// current configuration (or from chosen activities, for chosen components,
// with dependencies added or dropped first), label types imported as
// baselines, a baseline cloned under a new name; the new baselines labeled
// unless -nlabel.  The model makes and labels; this unit orders the steps
// and prints what its notifications report.
#include <cstring>
#include <string>

#include "cmd/sumcmd_args.h"
#include "cmd_comment_int.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_progress_cb.h"
#include "sum/sum_stream.h"
#include "sum/sum_trigger.h"
#include "sum/sum_vermap.h"
#include "sum/sum_virtual_baseline.h"
#include "sumcmd/sumcmd_baseline.h"
#include "sumcmd/sumcmd_utl.h"
#include "tbs/log.h"
#include "vob/vob.h"

namespace {

// Indexes of the "sumcmd/baseline" catalog.
enum {
  MSG_CANNOT_CREATE = 0,
  MSG_NOT_WKF_VIEW = 1,
  MSG_CREATED = 3,
  MSG_NO_BASELINE_FOUND = 17,
  MSG_NO_CHANGES = 23,
  MSG_CANT_CREATE = 24,
  MSG_FULLY = 29,
  MSG_INCREMENTALLY = 30,
  MSG_LABEL_BEGIN = 31,
  MSG_LABEL_DONE = 32,
  MSG_LABEL_ERROR = 33,
  MSG_ALREADY_LABELED = 34,
  MSG_NO_VIEW_TAG = 35,
  MSG_NOT_CREATED = 39,
  MSG_NOT_LABELED = 40,
  MSG_FROM_LBTYPE = 46,
  MSG_CHECKOUTS = 47,
  MSG_NO_VIEW_CONTEXT = 56,
  MSG_INCOMPLETE = 63,
  MSG_CYCLE = 64,
  MSG_NOT_IN_CONFIG = 71,
  MSG_UNLABELED_ENTRY = 72,
  MSG_UNLABELED_LATEST = 73,
  MSG_READ_ONLY = 74,
  MSG_NO_BASENAME_ACCEPTED = 77,
  MSG_BASENAME_REQUIRED = 78,
  MSG_NOT_COMPONENT_VOB = 80,
  MSG_REUSED_FOUNDATION = 86,
  MSG_CLONE_NEEDS_NAME = 88,
  MSG_CLONE_OTHER_STREAM = 89,
  MSG_CLONE_NO_STREAM = 90,
};
constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;
constexpr int kCommentQuery = CMD_COMMENT_QUERY;
constexpr int kCommentEach = CMD_COMMENT_QEACH;

const imsg_catalog_t* catalog() {
  return _sumcmd_baseline_sumcmd_msg_table_adr();
}
void error(int index, const char* a = nullptr, const char* b = nullptr) {
  imsg_print(IMSG_ERROR, catalog(), index, a, b);
}
void output(int index, const char* a = nullptr, const char* b = nullptr, const char* c = nullptr) {
  imsg_print(IMSG_OUTPUT, catalog(), index, a, b, c);
}

bool given(const char* s) {
  return s && *s;
}

// The comment of the run (-cq asks once) or of one object (-cqe asks
// with its name); 1001 when the prompt was aborted.
int comment_of(cmd__comment& c, const char* name, const char** comment) {
  if (c.mode != kCommentEach) return cmd__comment_for(&c, nullptr, comment) ? kFailed : 0;
  char prompt[1100];
  imsg_sprintf(prompt, sizeof prompt, _tbs_tbs_msg_table_adr(), TBS_MSG_COMMENT_EACH,
               name ? name : "");
  return cmd__comment_for(&c, prompt, comment) ? kFailed : 0;
}

template <class T>
int construct(const char* selector, T& out) {
  return T::construct_from_selector(SUM_String(selector), SUM_Vob(), out);
}

// The virtual baseline of the component, with the step's error when the
// configuration has none of it.
int vbl_of(const SUM_VirtualConfig& cfg, const SUM_Component& comp, const SUM_Stream& stream,
           SUM_VirtualBaseline& out) {
  int st = cfg.virtual_baseline(comp, out);
  if (st == kNotFound) error(MSG_NOT_IN_CONFIG, comp.any_name(), stream.any_name());
  return st;
}

// The dependency edits of -adepends_on and -ddepends_on on the first
// component's virtual baseline.
int edit_dependencies(const SUM_VirtualConfig& cfg, const SUM_Stream& stream,
                      const cmd_str_vec_t& others, const char* first, bool add) {
  SUM_Component head;
  int st = construct(first, head);
  if (st) return st;
  SUM_VirtualBaseline target;
  if ((st = vbl_of(cfg, head, stream, target)) != 0) return st;
  for (int i = 0; i < others.count; i++) {
    SUM_Component comp;
    if ((st = construct(others.vec[i], comp)) != 0) return st;
    SUM_VirtualBaseline other;
    if ((st = vbl_of(cfg, comp, stream, other)) != 0) return st;
    st = add ? target.add_dependency(other) : target.remove_dependency(other);
    if (st) return st;
  }
  return 0;
}

int check_cycle(SUM_VirtualConfig& cfg) {
  int has_cycle = 0;
  SUM_VirtualBaselineList cycle;
  if (int st = cfg.has_dependency_cycle(has_cycle, cycle)) return st;
  if (!has_cycle) return 0;
  std::string names;
  for (unsigned i = 0; i < cycle.length(); i++) {
    if (i) names += ", ";
    names += cycle[i].any_name();
  }
  error(MSG_CYCLE, names.c_str());
  return kFailed;
}

// The import of each label type as a baseline of the given components, or
// of the component its repository is.
int mkbl_import(sumcmd_mkbl_args_t* a, SUM_BaselineList& made) {
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_mkbl), &c))
    return kFailed;
  made.clear();
  bool failed = false;
  const char* view_tag = a->view ? a->view : "";
  for (int i = 0; i < a->label_types.count; i++) {
    const char* sel = a->label_types.vec[i];
    vob_vob_h_t_struct* h = nullptr;
    uint32_t d = 0;
    char name[1024] = "";
    if (sumcmd_resolve_obj(sel, VOB_OBJSEL_LBTYPE, nullptr, &h, &d, sizeof name, name) != 0) {
      imsg_print(IMSG_ERROR, catalog(), 6, sel);
      failed = true;
      continue;
    }
    SUM_VobObject lbtype(SUM_Vob(h), d);
    const char* comment = nullptr;
    if (comment_of(c, name, &comment)) return kFailed;
    SUM_ComponentList comps;
    if (a->components.count > 0) {
      for (int j = 0; j < a->components.count; j++) {
        SUM_Component comp;
        if (construct(a->components.vec[j], comp)) {
          imsg_print(IMSG_ERROR, catalog(), 5, a->components.vec[j]);
          failed = true;
          continue;
        }
        comps.append(comp);
      }
    } else {
      SUM_Component comp;
      if (SUM_Component::construct_from_vob(SUM_Vob(h), comp) != 0 || comp.is_null()) {
        error(MSG_NOT_COMPONENT_VOB, name);
        failed = true;
        continue;
      }
      comps.append(comp);
    }
    for (unsigned j = 0; j < comps.length(); j++) {
      SUM_Baseline bl;
      if (SUM_Baseline::create_import(lbtype, view_tag, comps[j], comment, bl) != 0) {
        failed = true;
        continue;
      }
      output(MSG_FROM_LBTYPE, bl.any_name(), comps[j].any_name(), name);
      made.append(bl);
    }
  }
  return failed ? kFailed : 0;
}

// A copy of a baseline of the view's stream under the given name.
int mkbl_clone(sumcmd_mkbl_args_t* a, SUM_BaselineList& made) {
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_mkbl), &c))
    return kFailed;
  made.clear();
  if (!given(a->basename)) {
    error(MSG_CLONE_NEEDS_NAME);
    return kFailed;
  }
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  int st = sumcmd_resolve_obj(a->clone_source, VOB_OBJSEL_BASELINE, nullptr, &h, &d, 0, nullptr);
  SUM_Baseline source;
  if (st == 0) source = SUM_Baseline::convert(SUM_VobObject(SUM_Vob(h), d));
  if (st || source.is_null()) {
    if (st == kNotFound || st == 0) error(MSG_NO_BASELINE_FOUND, a->clone_source);
    error(MSG_CANNOT_CREATE);
    return kFailed;
  }
  SUM_View view;
  if ((st = SUM_View::construct_from_tag(a->view, view)) != 0) {
    error(MSG_NO_VIEW_TAG, a->view ? a->view : "");
    return st;
  }
  SUM_Stream mine, theirs;
  if ((st = view.stream(mine)) != 0) {
    error(MSG_NOT_WKF_VIEW, a->view);
    return st;
  }
  if ((st = source.stream(theirs)) != 0) {
    error(MSG_CLONE_NO_STREAM, source.any_name());
    return st;
  }
  if (mine != theirs) {
    error(MSG_CLONE_OTHER_STREAM, source.any_name());
    return kFailed;
  }
  const char* comment = nullptr;
  if (comment_of(c, a->basename, &comment)) return kFailed;
  SUM_Baseline copy;
  st = SUM_Baseline::clone(a->view, source, a->basename, 0, comment, copy);
  if (!copy.is_null()) made.append(copy);
  if (st) return kFailed;
  SUM_Component comp;
  copy.component(comp);
  output(MSG_CREATED, copy.any_name(), comp.any_name());
  return 0;
}

}  // namespace

void sumcmd_mkbl_created_cb(MakeBaselinesCb& cb, int& answer) {
  answer = 0;
  const char* comp = cb.component() ? cb.component()->any_name() : "";
  const char* bl = cb.baseline() ? cb.baseline()->any_name() : "";
  switch (cb.status()) {
    case MakeBaselinesCb::SumOpCreated:
      output(MSG_CREATED, bl, comp);
      break;
    case MakeBaselinesCb::SumOpFailed:
      error(MSG_CANT_CREATE, comp);
      break;
    case MakeBaselinesCb::SumOpNoChanges:
      output(MSG_NO_CHANGES, comp);
      break;
    case MakeBaselinesCb::SumOpReusedFoundation:
      output(MSG_REUSED_FOUNDATION, bl, comp);
      break;
    default:
      break;
  }
}

void sumcmd_bl_label_cb(LabelBaselinesCb& cb, int& answer) {
  answer = 0;
  char word[64] = "";
  imsg_sprintf(word, sizeof word, catalog(), cb.pass() ? MSG_FULLY : MSG_INCREMENTALLY);
  const char* bl = cb.baseline() ? cb.baseline()->any_name() : "";
  switch (static_cast<int>(cb.status())) {
    case LabelBaselinesCb::SumOpStarting:
      output(MSG_LABEL_BEGIN, word, bl);
      break;
    case LabelBaselinesCb::SumOpDone:
      output(MSG_LABEL_DONE, word, bl);
      break;
    case LabelBaselinesCb::SumOpFailed:
      error(MSG_LABEL_ERROR, word, bl);
      break;
    case 3:  // already labeled to that degree
      output(MSG_ALREADY_LABELED, bl, word);
      break;
    default:
      break;
  }
}

int sumcmd_create_regular_baselines(sumcmd_mkbl_args_t* a, SUM_BaselineList& created) {
  if (!a) return kFailed;
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_mkbl), &c))
    return kFailed;
  created.clear();
  const char* tag = a->view ? a->view : "";
  SUM_View view;
  int st = SUM_View::construct_from_tag(tag, view);
  if (st) {
    error(MSG_NO_VIEW_TAG, tag);
    return st;
  }
  int has = 0;
  if (view.has_checkouts(has) == 0 && has) imsg_print(IMSG_WARNING, catalog(), MSG_CHECKOUTS, tag);
  SUM_Stream stream;
  if ((st = view.stream(stream)) != 0) {
    error(MSG_NOT_WKF_VIEW, tag);
    return st;
  }
  int read_only = 0;
  if ((st = stream.is_read_only(read_only)) != 0) return st;
  if (read_only) {
    error(MSG_READ_ONLY, stream.any_name());
    return kFailed;
  }
  SUM_Project project;
  int used = 0;
  if ((st = stream.project(project)) != 0 || (st = project.basename_used(used)) != 0) return st;
  if (given(a->basename) && !used) {
    error(MSG_NO_BASENAME_ACCEPTED, project.any_name());
    return kFailed;
  }
  if (!given(a->basename) && used) {
    error(MSG_BASENAME_REQUIRED, project.any_name());
    return kFailed;
  }
  SUM_ActivityList acts;
  for (int i = 0; i < a->activities.count; i++) {
    SUM_Activity act;
    if ((st = construct(a->activities.vec[i], act)) != 0) return st;
    acts.append(act);
  }
  SUM_VirtualConfig cfg;
  if (a->activities.count > 0 || a->nact) {
    SUM_ActivityList missing;
    if ((st = SUM_VirtualConfig::construct_from_acts(stream, acts, 0, missing, cfg)) != 0)
      return st;
    if (missing.length()) {
      error(MSG_INCOMPLETE);
      return kFailed;
    }
  } else {
    int cancelled = 0;
    if ((st = SUM_VirtualConfig::construct(stream, SUM_ProgressCB(), cfg, cancelled)) != 0)
      return st;
  }
  const bool edits = a->adepends.count > 0 || a->ddepends.count > 0;
  SUM_ComponentList subset;
  if (a->components.count > 0 && !edits) {
    if ((st = check_cycle(cfg)) != 0) return st;
    for (int i = 0; i < a->components.count; i++) {
      SUM_Component comp;
      if ((st = construct(a->components.vec[i], comp)) != 0) return st;
      SUM_VirtualBaseline vbl;
      if ((st = vbl_of(cfg, comp, stream, vbl)) != 0) return st;
      SUM_ComponentList scope;
      if ((st = vbl.full_dependency_scope(scope)) != 0) return st;
      for (unsigned j = 0; j < scope.length(); j++)
        if (subset.find(scope[j]) < 0) subset.append(scope[j]);
    }
  }
  const char* first = a->components.count > 0 ? a->components.vec[0] : nullptr;
  if (a->ddepends.count > 0 && first &&
      (st = edit_dependencies(cfg, stream, a->ddepends, first, false)) != 0)
    return st;
  if (!(a->components.count > 0 && !edits) && (st = check_cycle(cfg)) != 0) return st;
  if (a->adepends.count > 0 && first &&
      (st = edit_dependencies(cfg, stream, a->adepends, first, true)) != 0)
    return st;
  const char* comment = nullptr;
  if (comment_of(c, a->basename, &comment)) return kFailed;
  const char* base = given(a->basename) ? a->basename : "";
  MakeBaselinesCb cb(sumcmd_mkbl_created_cb, nullptr);
  int realize_failed = 0;
  if (edits && first) {
    SUM_Component head;
    SUM_VirtualBaseline vbl;
    SUM_ComponentList scope;
    if ((st = construct(first, head)) != 0 || (st = vbl_of(cfg, head, stream, vbl)) != 0 ||
        (st = vbl.full_dependency_scope(scope)) != 0)
      return st;
    st = cfg.realize_subset(scope, base, 0, a->nact, tag, comment, cb, created, realize_failed);
  } else if (subset.length()) {
    st = cfg.realize_subset(subset, base, a->identical, 0, tag, comment, cb, created,
                            realize_failed);
  } else {
    st = cfg.realize(base, a->identical, 0, tag, comment, cb, created, realize_failed);
  }
  if (st) return st;
  int label_failed = 0;
  if (a->label_mode == 1 || a->label_mode == 2) {
    st = SUM_Baseline::upgrade_baselines(created, a->label_mode == 2, 1, 1, tag, comment,
                                         LabelBaselinesCb(sumcmd_bl_label_cb, nullptr),
                                         label_failed, 0);
    if (st) return st;
    SUM_BaselineList unlabeled;
    if (sum_utl_find_unlabeled_latest_bls(cfg, unlabeled) == 0 && unlabeled.length()) {
      imsg_print(IMSG_WARNING, catalog(), MSG_UNLABELED_LATEST, stream.any_name());
      for (unsigned i = 0; i < unlabeled.length(); i++) {
        SUM_Component comp;
        if (unlabeled[i].component(comp) != 0) continue;
        imsg_print(IMSG_NOTE, catalog(), MSG_UNLABELED_ENTRY, unlabeled[i].any_name(),
                   comp.any_name());
      }
    }
  }
  if (realize_failed) error(MSG_NOT_CREATED, stream.any_name());
  if (label_failed) error(MSG_NOT_LABELED, stream.any_name());
  if (realize_failed || label_failed) return kFailed;
  if (created.length()) {
    SUM_TrigMkBlComplete trigger(stream, created);
    trigger.fire_preop();
    trigger.fire_postop(SUM_Baseline());
  }
  return cfg.is_null() ? 0 : cfg.clear_vbls();
}

extern "C" {

int sumcmd_mkbl(sumcmd_mkbl_args_t* a) {
  if (!a) return kFailed;
  int st = 0;
  if (!given(a->view)) {
    SUM_View current;
    st = SUM_View::current_view(current);
    if (st == kNotFound) {
      // An import needs no view.
      if (a->label_mode != 3 || a->clone) {
        error(MSG_NO_VIEW_CONTEXT);
        error(MSG_CANNOT_CREATE);
        return kFailed;
      }
    } else {
      SUM_String tag;
      if ((st = current.tag(tag, 0)) != 0) return st;
      a->view = stg_area_strdup(a->area, tag);
    }
  }
  SUM_BaselineList made;
  if (a->clone)
    st = mkbl_clone(a, made);
  else if (a->label_mode == 3)
    st = mkbl_import(a, made);
  else
    st = sumcmd_create_regular_baselines(a, made);
  if (st == 0) return 0;
  error(MSG_CANNOT_CREATE);
  return kFailed;
}

}  // extern "C"
