// sumcmd_chstream.cpp - chstream: a stream's deliver target, recommended
// baselines, stream-only modifiable components, policies and config spec
// changed, each stream in turn; a stream that fails is reported and the
// next one taken.  Steps done for a stream stay done when a later one fails.
#include <cstring>
#include <string>

#include "cmd/sumcmd_args.h"
#include "cmd_comment_int.h"
#include "ks/imsg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sumcmd/sumcmd_utl.h"
#include "sumcmd_cmd_int.h"
#include "tbs/log.h"
#include "vob/vob.h"

extern "C" const imsg_catalog_t* _sumcmd_stream_sumcmd_msg_table_adr(void);
extern "C" const imsg_catalog_t* _sumcmd_utl_sumcmd_msg_table_adr(void);

namespace {

enum {
  MSG_NO_STREAM = 7,
  MSG_CHANGED = 9,
  MSG_NO_POLICIES = 16,
  MSG_CANNOT_SET_POLICY = 18,
  MSG_NO_BASELINE = 28,
  MSG_NOT_ALL = 29,
  MSG_RECBLS_OLD_PVOB = 30,
  MSG_NO_TARGET = 32,
  MSG_NO_DEFAULT_RECBLS = 33,
  MSG_TARGET_NOT_INTEGRATION = 35,
  MSG_CANNOT_SET_TARGET = 36,
  MSG_CANNOT_SET_RECBLS = 38,
  MSG_UPDATED_POLICIES = 39,
  MSG_NO_VIEW_STREAM = 44,
  MSG_NO_TEMPLATE = 62,
  MSG_CANNOT_CHANGE_TEMPLATE = 63,
  MSG_CHANGED_TEMPLATE = 64,
  MSG_UPDATED_TEMPLATE_POLICIES = 72,
  MSG_CANNOT_SET_MODCOMPS = 73,
  MSG_NO_COMPONENT = 74,
  MSG_CANNOT_DROP_MODCOMPS = 75,
  MSG_NO_POLICY_CHANGE = 79,
};
constexpr int kFailed = 1001;
constexpr int kStreamKind = 36;
constexpr int kUtlNoViewInfo = 9;

const imsg_catalog_t* cat() {
  return _sumcmd_stream_sumcmd_msg_table_adr();
}
void error(int index, const char* a = nullptr) {
  imsg_print(IMSG_ERROR, cat(), index, a);
}
void output(int index, const char* a = nullptr) {
  imsg_print(IMSG_OUTPUT, cat(), index, a);
}

// Enables, then disables; writes the list only when one of them changed it.
int change_policies(SUM_Stream& s, const sumcmd_chstream_args_t* a, const char* comment,
                    bool templ = false) {
  int level = 0;
  int st = s.vob().feature_level(level);
  if (st) return st;
  SUM_PolicyList list;
  if ((st = s.policy(list)) != 0) {
    error(MSG_NO_POLICIES, s.any_name());
    return st;
  }
  int changed = 0;
  if (a->policies.count > 0) {
    st = SUM_Policy::enable_policies(list, a->policies.count, a->policies.vec, level);
    if (st == 0)
      changed = 1;
    else if (st != SUM_POLICY_UNCHANGED)
      return st;
  }
  st = a->npolicies.count > 0
           ? SUM_Policy::disable_policies(list, a->npolicies.count, a->npolicies.vec, level)
           : SUM_POLICY_UNCHANGED;
  if (st == SUM_POLICY_UNCHANGED && !changed) {
    output(MSG_NO_POLICY_CHANGE);
    return 0;
  }
  if (st != 0 && st != SUM_POLICY_UNCHANGED) return st;
  if ((st = s.set_policy(list, comment, 1)) != 0) {
    error(MSG_CANNOT_SET_POLICY, s.any_name());
    return st;
  }
  if (templ)
    output(MSG_UPDATED_TEMPLATE_POLICIES);
  else
    output(MSG_UPDATED_POLICIES, s.any_name());
  return 0;
}

// The components named by selectors, resolved in the stream's repository;
// the selector that fails is reported.
int resolve_components(const cmd_str_vec_t& sels, const SUM_Vob& vob, SUM_ComponentList& out) {
  out.clear();
  for (int i = 0; i < sels.count; i++) {
    SUM_Component c;
    if (SUM_Component::construct_from_selector(SUM_String(sels.vec[i]), vob, c)) {
      error(MSG_NO_COMPONENT, sels.vec[i]);
      return kFailed;
    }
    out.append(c);
  }
  return 0;
}

// What the current view's stream is called; the failure is reported.
int current_view_stream(std::string& selector) {
  SUM_View view;
  if (SUM_View::current_view(view)) {
    imsg_print(IMSG_ERROR, _sumcmd_utl_sumcmd_msg_table_adr(), kUtlNoViewInfo);
    return kFailed;
  }
  SUM_Stream s;
  SUM_String sel;
  if (view.stream(s) || s.selector(sel)) {
    error(MSG_NO_VIEW_STREAM);
    return kFailed;
  }
  selector = static_cast<const char*>(sel);
  return 0;
}

enum Outcome { DONE, FAILED, END };

Outcome change_one(sumcmd_chstream_args_t* a, const char* sel, cmd__comment& c) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t id = 0;
  char buf[1024] = "";
  if (sumcmd_resolve_obj(sel, kStreamKind, nullptr, &h, &id, sizeof buf, buf)) {
    error(MSG_NO_STREAM, sel);
    return FAILED;
  }
  SUM_Stream s = SUM_Stream::convert(SUM_VobObject(SUM_Vob(h), id));
  if (s.is_null()) {
    error(MSG_NO_STREAM, sel);
    return FAILED;
  }
  const char* comment = nullptr;
  if (sumcmd__comment_each(c, buf, &comment)) return END;
  const SUM_Vob vob = s.vob();
  SUM_BaselineList bls;
  for (int i = 0; i < a->recommended.count; i++) {
    SUM_Baseline b;
    if (SUM_Baseline::construct_from_selector(SUM_String(a->recommended.vec[i]), vob, b)) {
      error(MSG_NO_BASELINE, a->recommended.vec[i]);
      return END;
    }
    bls.append(b);
  }
  int old_level = 0, ro = 0;
  if (vob.is_feature_level_lt(3, old_level) || s.is_read_only(ro)) return FAILED;
  int integ = 0;
  (void)s.is_integration_stream(integ);
  if ((a->target || a->ntarget) && !integ) {
    error(MSG_TARGET_NOT_INTEGRATION);
    return FAILED;
  }
  if (a->target || a->ntarget) {
    SUM_Stream target;
    if (a->target && SUM_Stream::construct_from_selector(SUM_String(a->target), vob, target)) {
      error(MSG_NO_TARGET, a->target);
      return FAILED;
    }
    if (s.set_deliver_stream(target, nullptr, 1)) {
      error(MSG_CANNOT_SET_TARGET, s.any_name());
      return FAILED;
    }
  }
  if (a->rec_default) {
    if (old_level) {
      error(MSG_RECBLS_OLD_PVOB);
      return FAILED;
    }
    if (s.default_recbls(bls)) {
      error(MSG_NO_DEFAULT_RECBLS, s.any_name());
      return FAILED;
    }
  }
  if (bls.length() > 0 || a->nrecommended) {
    if (old_level) {
      error(MSG_RECBLS_OLD_PVOB);
      return FAILED;
    }
    if (s.set_recbls(bls, comment, 1)) {
      error(MSG_CANNOT_SET_RECBLS, s.any_name());
      return FAILED;
    }
  }
  SUM_ComponentList comps;
  if (a->amodcomps.count > 0) {
    if (resolve_components(a->amodcomps, vob, comps)) return END;
    if (s.add_mod_comps(comps, comment))
      imsg_print(IMSG_WARNING, cat(), MSG_CANNOT_SET_MODCOMPS,
                 static_cast<const char*>(s.any_name()));
  }
  if (a->dmodcomps.count > 0) {
    if (resolve_components(a->dmodcomps, vob, comps)) return END;
    if (s.delete_mod_comps(comps, comment)) error(MSG_CANNOT_DROP_MODCOMPS, s.any_name());
  }
  if (a->generate && s.regen_cspec(0)) return FAILED;
  int level = 0;
  if (vob.feature_level(level)) return END;
  if ((a->policies.count > 0 || a->npolicies.count > 0) && !ro && change_policies(s, a, comment))
    return FAILED;
  output(MSG_CHANGED, sel);
  return DONE;
}

// chstream -template: the policies of the stream template of the working
// directory's project repository, in one pass; any failure ends it.
int change_template(const sumcmd_chstream_args_t* a, cmd__comment& c) {
  vob_vob_h_t_struct* h = nullptr;
  if (sumcmd_resolve_curr_pvob_dir(&h)) return kFailed;
  SUM_Stream s;
  int exists = 0;
  if (SUM_Stream::stream_template_exists(h, s, exists) || !exists) {
    error(MSG_NO_TEMPLATE);
    error(MSG_CANNOT_CHANGE_TEMPLATE);
    return kFailed;
  }
  if (c.mode == CMD_COMMENT_QEACH) c.mode = CMD_COMMENT_QUERY;
  const char* comment = nullptr;
  if (cmd__comment_for(&c, nullptr, &comment)) return kFailed;
  int below = 0, ro = 0, level = 0;
  if (s.vob().is_feature_level_lt(3, below) || s.is_read_only(ro)) return kFailed;
  if (int st = s.vob().feature_level(level)) return st;
  if ((a->policies.count > 0 || a->npolicies.count > 0) && !ro &&
      change_policies(s, a, comment, true)) {
    error(MSG_CANNOT_CHANGE_TEMPLATE);
    return kFailed;
  }
  output(MSG_CHANGED_TEMPLATE);
  return 0;
}

}  // namespace

extern "C" {

int sumcmd_chstream(sumcmd_chstream_args_t* a) {
  if (!a) return kFailed;
  if (!a->template_ &&
      ((a->streams.count <= 0 && !a->cview) || (a->rec_default && a->recommended.count > 0))) {
    tbs_log_int_error("wkf", "chstream: no stream, or -default with baselines", "sumcmd_chstream",
                      __LINE__);
    return kFailed;
  }
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_chstream), &c))
    return kFailed;
  if (a->template_) return change_template(a, c);
  std::string cview;
  char* cview_vec[1] = {nullptr};
  cmd_str_vec_t streams = a->streams;
  if (a->cview) {
    if (current_view_stream(cview)) return kFailed;
    cview_vec[0] = cview.data();
    streams.vec = cview_vec;
    streams.count = 1;
  }
  bool failed = false;
  const char* sel = nullptr;
  for (int i = 0; i < streams.count; i++) {
    sel = streams.vec[i];
    Outcome o = change_one(a, sel, c);
    if (o == FAILED) failed = true;
    if (o == END) {
      failed = true;
      break;
    }
  }
  if (failed) {
    if (sel && *sel) error(MSG_NOT_ALL);
    return kFailed;
  }
  return 0;
}

}  // extern "C"
