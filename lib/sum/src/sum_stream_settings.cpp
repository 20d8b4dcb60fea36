// sum_stream_settings.cpp - what a stream keeps in its named variables:
// its own policies ("POLICY_STREAM_PVAR", one element per policy named by
// its number), its recommended baselines ("WKF_STREAM_RECBLS", an element
// "recbls" of "bl" leaves holding universal selectors) and its stream-only
// modifiable components ("SUM_STREAM_MOD_COMPS", ",sel,sel").
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_config_change.h"
#include "sum/sum_context_merge.h"
#include "sum/sum_event_info.h"
#include "sum/sum_foundation.h"
#include "sum/sum_plevel.h"
#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sum/sum_timeline.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum/xml_element.h"
#include "sum_int_error.h"
#include "sum_stream_policy.h"
#include "vob/vob_ver.h"

extern "C" const imsg_catalog_t* _sum_stream_sum_msg_table_adr(void);

namespace {

enum {
  MSG_NO_POLICY_PVARS = 36,
  MSG_BAD_POLICY_ID = 37,
  MSG_CANNOT_SET_POLICY = 38,
  MSG_RECBLS_OLD_PVOB = 44,
  MSG_INCOMPLETE_POLICIES = 50,
  MSG_RO_POLICY = 52,
  MSG_BAD_TEMPLATE_POLICY = 84,
};
const char kPolicyPvar[] = "POLICY_STREAM_PVAR";
const char kRecblsPvar[] = "WKF_STREAM_RECBLS";
const char kModCompsPvar[] = "SUM_STREAM_MOD_COMPS";
// Bounds what a damaged or hostile attribute can make us allocate.
constexpr unsigned kMaxEntries = 4096;

void say(int kind, int index, const char* a = nullptr, const char* b = nullptr) {
  imsg_print(kind, _sum_stream_sum_msg_table_adr(), index, a, b);
}

// The selectors of a ",sel,sel" text, empty pieces skipped.
std::vector<std::string> split_commas(const char* text) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = text ? text : ""; *p; p++) {
    if (*p == ',') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

int below_level_3(const SUM_Vob& vob, int& below) {
  return vob.is_feature_level_lt(3, below);
}

}  // namespace

int SUM_Stream::policy(SUM_PolicyList& list) const {
  SUM_Trace t("SUM_Stream::policy");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_Project project;
  int st = this->project(project);
  if (st) return st;
  int exists = 0;
  int result = 0;
  st = pvar_exists(kPolicyPvar, exists);
  if (st == 0 && !exists) {
    for (int id = SUM_POLICY_DELIVER_REQUIRE_REBASE; id < SUM_POLICY_COUNT; id++) {
      SUM_Policy p(id);
      if (p.obj_type() == SUM_POLICY_PROJECT_ONLY) continue;
      p.set_value("DISABLED");
      list.append(p);
    }
  } else if (st == 0) {
    SUM_String text;
    st = pvar(kPolicyPvar, text);
    if (st == 0 && !text.IsEmpty()) {
      st = SUM_Policy::parse_document(text, kPolicyPvar, list);
      if (st == SUM_INT_ERROR) {
        say(IMSG_WARNING, MSG_INCOMPLETE_POLICIES, any_name());
        result = SUM_INT_ERROR;
        st = 0;
      }
    }
  }
  int integration = 0;
  if (st == 0) st = is_integration_stream(integration);
  // The integration stream answers for policies 4 and 5 that older project
  // repositories keep on the project.
  if (st == 0 && integration) st = sum_utl_check_project_policy_pvars(project, list);
  if (st) {
    say(IMSG_ERROR, MSG_NO_POLICY_PVARS, any_name());
    return st;
  }
  return result;
}

int SUM_Stream::policy(int id, SUM_String& value) const {
  SUM_Trace t("SUM_Stream::policy(id)");
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (SUM_Policy::is_valid(id) != 0) {
    imsg_print(IMSG_ERROR, _sum_stream_sum_msg_table_adr(), MSG_BAD_POLICY_ID, id,
               static_cast<const char*>(any_name()));
    return SUM_INT_ERROR;
  }
  SUM_PolicyList list;
  int st = policy(list);
  if (st) return st;
  const int at = list.find(SUM_Policy(id));
  if (at < 0) return SUM_NOT_FOUND;
  value = list[static_cast<unsigned>(at)].value();
  return 0;
}

int SUM_Stream::policy_in_context(int id, SUM_String& value) const {
  SUM_Trace t("SUM_Stream::policy_in_context");
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (SUM_Policy::is_valid(id) != 0) {
    imsg_print(IMSG_ERROR, _sum_stream_sum_msg_table_adr(), MSG_BAD_POLICY_ID, id,
               static_cast<const char*>(any_name()));
    return SUM_INT_ERROR;
  }
  SUM_Project project;
  int st = this->project(project);
  if (st) return st;
  SUM_String shared;
  st = project.policy(id, shared);
  if (st == SUM_NOT_FOUND) {
    shared = "DISABLED";
    st = 0;
  }
  if (st) return st;
  if (shared == "ENABLED_BY_STREAM") return policy(id, value);
  value = shared;
  return 0;
}

int SUM_Stream::policies_in_context(SUM_PolicyList& list) const {
  SUM_Trace t("SUM_Stream::policies_in_context");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_PolicyList own;
  policy(own);
  list = SUM_PolicyList();
  for (unsigned i = 0; i < own.length(); i++) {
    SUM_String v;
    if (policy_in_context(own[i].policy_id(), v) != 0) continue;
    SUM_Policy p = own[i];
    p.set_value(v);
    list.append(p);
  }
  return 0;
}

int SUM_Stream::is_in_single_stream_project(int& out) const {
  SUM_Trace t("SUM_Stream::is_in_single_stream_project");
  if (is_null()) return SUM_LOG_INT_ERROR();
  out = 0;
  SUM_Project project;
  int st = this->project(project);
  if (st) return st;
  int single = 0;
  if ((st = project.is_single_stream_project(single)) != 0) return st;
  out = single ? 1 : 0;
  return 0;
}

int SUM_Stream::set_policy(const SUM_PolicyList& list, const char* comment, int fire_triggers) {
  SUM_Trace t("SUM_Stream::set_policy");
  if (is_null() || list.length() == 0) return SUM_LOG_INT_ERROR();
  SUM_TrigChStream trig(*this, SUM_String(comment ? comment : ""));
  int ro = 0;
  int st = is_read_only(ro);
  if (st) return st;
  if (ro) {
    say(IMSG_ERROR, MSG_RO_POLICY, any_name());
    return SUM_FAILED;
  }
  SUM_Project project;
  if ((st = this->project(project)) != 0) return st;
  int level = 0;
  if ((st = project.vob().feature_level(level)) != 0) return st;
  SUM_PolicyList doc;
  int changed = 0;
  for (unsigned i = 0; i < list.length(); i++) {
    const SUM_Policy& p = list[i];
    int c = 0;
    p.get_changed(c);
    const int id = p.policy_id();
    if (i >= SUM_POLICY_COUNT) {
      doc.append(p);
      continue;
    }
    if (p.obj_type() == SUM_POLICY_PROJECT_ONLY) {
      int templ = 0;
      if (project.is_template_project(templ) == 0 && templ)
        imsg_print(IMSG_ERROR, _sum_stream_sum_msg_table_adr(), MSG_BAD_TEMPLATE_POLICY, id);
      else
        imsg_print(IMSG_ERROR, _sum_stream_sum_msg_table_adr(), MSG_BAD_POLICY_ID, id,
                   static_cast<const char*>(any_name()));
      return SUM_FAILED;
    }
    int integration = 0;
    if ((st = is_integration_stream(integration)) != 0) {
      say(IMSG_ERROR, MSG_CANNOT_SET_POLICY, any_name());
      return st;
    }
    if (integration && level <= 2 &&
        (id == SUM_POLICY_DELIVER_REQUIRE_REBASE || id == SUM_POLICY_DELIVER_NCO_DEVSTR)) {
      // Older project repositories keep these two on the project.
      const int on = p.value() == "True" || p.value() == "ENABLED";
      if (c && (st = project.set_policy(id, on, 1)) != 0) return st;
      continue;
    }
    doc.append(p);
    if (c) changed = 1;
  }
  if (!changed) return 0;
  SUM_String text;
  if ((st = SUM_Policy::write_document(doc, kPolicyPvar, text)) != 0) return st;
  if (fire_triggers && (st = trig.fire_preop()) != 0) return st;
  if ((st = check_permission()) != 0) return st;
  if ((st = set_pvar(kPolicyPvar, text, 0, comment)) != 0) {
    say(IMSG_ERROR, MSG_CANNOT_SET_POLICY, any_name());
    return st;
  }
  if (fire_triggers) trig.fire_postop(SUM_VobObject());
  return 0;
}

int SUM_Stream::recbls(SUM_BaselineList& out) const {
  SUM_Trace t("SUM_Stream::recbls");
  out.clear();
  if (is_null()) return SUM_LOG_INT_ERROR();
  int below = 0;
  int st = below_level_3(vob(), below);
  if (st) return st;
  if (below) {
    // Older project repositories recommend per project: its integration
    // stream's latest baselines of its explicit foundation.
    SUM_Project project;
    if ((st = this->project(project)) != 0) return st;
    SUM_Stream integ;
    st = project.default_integration_stream(integ);
    if (st == SUM_NOT_FOUND) return 0;
    if (st) return st;
    int some_unavailable = 0;
    return integ.latest_or_foundation_baselines(out, some_unavailable);
  }
  SUM_String text;
  if ((st = pvar(kRecblsPvar, text)) != 0) return st;
  if (text.IsEmpty()) return 0;
  XML_Element doc;
  if (XML_Element::parse(text, doc) || doc.is_leaf() || !(doc.name == "recbls"))
    return SUM_LOG_INT_ERROR();
  const XML_ElementList& subs = doc.sub_elements();
  if (subs.length() > kMaxEntries) return SUM_LOG_INT_ERROR();
  for (unsigned i = 0; i < subs.length(); i++) {
    const XML_Element& e = subs[i];
    if (!(e.name == "bl")) continue;
    if (!e.is_leaf() || e.sub_elements().length()) {
      out.clear();
      return SUM_LOG_INT_ERROR();
    }
    SUM_Baseline b;
    if ((st = SUM_Baseline::construct_from_selector(sum_xml_unescape(e.text), SUM_Vob(), b)) != 0) {
      out.clear();
      return st;
    }
    out.append(b);
  }
  return 0;
}

int SUM_Stream::set_recbls(const SUM_BaselineList& list, const char* comment, int fire_triggers) {
  SUM_Trace t("SUM_Stream::set_recbls");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_TrigChStream trig(*this, SUM_String(comment ? comment : ""));
  int below = 0;
  int st = below_level_3(vob(), below);
  if (st) return st;
  if (below) {
    say(IMSG_ERROR, MSG_RECBLS_OLD_PVOB, any_name(), vob().any_name());
    return SUM_FAILED;
  }
  if (fire_triggers && (st = trig.fire_preop()) != 0) return st;
  if ((st = check_permission()) != 0) return st;
  SUM_String text;
  if (list.length() > 0) {
    // One baseline per component, without conflicts among them.
    SUM_Foundation fdn;
    if ((st = SUM_Foundation::construct_from_baselines(list, fdn)) != 0) return st;
    if ((st = fdn.diagnose_conflicts()) != 0) return st;
    // The recommendation is a configuration of its own, only validated:
    // each refused baseline says why.
    int cancelled = 0, valid = 0;
    std::unique_ptr<SUM_NewConfig> config(
        SUM_NewConfig::validate_new_recommend(fdn, *this, SUM_NewConfigCBs(), cancelled));
    if (!config) return SUM_FAILED;
    if ((st = config->is_valid(valid)) != 0) return st;
    if (!valid) {
      for (unsigned i = 0; i < config->changes().length(); i++)
        if (!config->changes()[i]->is_valid())
          imsg_print(IMSG_ERROR, nullptr, -1, "%s",
                     static_cast<const char*>(config->changes()[i]->status_msg()));
      return SUM_FAILED;
    }
    XML_Element doc{SUM_String("recbls")};
    for (unsigned i = 0; i < list.length(); i++) {
      SUM_String sel;
      if ((st = list[i].univ_selector(sel)) != 0) return st;
      doc.sub_elements().append(XML_Element(SUM_String("bl"), sum_xml_escape(sel)));
    }
    if ((st = doc.string(text, 0)) != 0) return st;
  }
  if ((st = set_pvar(kRecblsPvar, text, 0, comment)) != 0) return st;
  if (fire_triggers) trig.fire_postop(SUM_VobObject());
  return 0;
}

int SUM_Stream::default_recbls(SUM_BaselineList& out) const {
  SUM_Trace t("SUM_Stream::default_recbls");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_Project project;
  int st = this->project(project);
  if (st) return st;
  SUM_Stream integ;
  st = project.default_integration_stream(integ);
  if (st == SUM_NOT_FOUND) return 0;
  if (st) return st;
  // Per foundation component: the stream's latest labelled baseline at or
  // above the project's rebase level, else the foundation's.
  SUM_PLevel level;
  st = project.rebase_plevel(level);
  if (st && st != SUM_NOT_FOUND) return st;
  SUM_BaselineList fdn;
  int incomplete = 0;
  if ((st = foundation_baselines(fdn, incomplete)) != 0) return st;
  if (incomplete) return SUM_FAILED;
  out.clear();
  for (unsigned i = 0; i < fdn.length(); i++) {
    SUM_Component c;
    SUM_Timeline tl;
    SUM_Baseline b = fdn[i];
    if ((st = fdn[i].component(c)) != 0) return st;
    st = component_timeline(c, tl);
    if (st && st != SUM_NOT_FOUND) return st;
    if (st == 0) {
      SUM_Baseline latest;
      st = tl.latest_baseline(level, 1, latest);
      if (st && st != SUM_NOT_FOUND) return st;
      if (st == 0) b = latest;
    }
    out.append(b);
  }
  return 0;
}

namespace {

enum {
  MSG_ALREADY_MODCOMP = 69,
  MSG_ONLY_BASELINES = 70,
  MSG_CANNOT_UPDATE_MODCOMPS = 71,
  MSG_NONMOD_BRANCH = 72,
  MSG_INTEGRATION_MODCOMPS = 73,
  MSG_INCOMPLETE_MODCOMPS = 74,
  MSG_CANNOT_READ_MODCOMPS = 75,
  MSG_RO_MODCOMPS = 76,
  MSG_NOT_IN_FOUNDATION = 77,
  MSG_NOT_STREAM_MODCOMP = 78,
  MSG_ECLIPSED_MODCOMP = 80,
  MSG_HAS_CHILD_STREAMS = 82,
};
constexpr vob_mtype_t kBrtypeKind = 14;

// The refusals adding and dropping share: the integration stream, a
// read-only stream and one with child streams keep their list.
int check_mod_comps_change(const SUM_Stream& s, const SUM_String& name) {
  int integration = 0, read_only = 0, children = 0;
  int st = s.is_integration_stream(integration);
  if (st == 0 && !integration) st = s.is_read_only(read_only);
  if (st == 0 && !integration && !read_only) st = s.has_streams(children);
  if (st) {
    say(IMSG_ERROR, MSG_CANNOT_UPDATE_MODCOMPS, name);
    return st;
  }
  if (integration) say(IMSG_ERROR, MSG_INTEGRATION_MODCOMPS);
  if (read_only) say(IMSG_ERROR, MSG_RO_MODCOMPS, name);
  if (children) say(IMSG_ERROR, MSG_HAS_CHILD_STREAMS);
  return integration || read_only || children ? SUM_FAILED : 0;
}

}  // namespace

int SUM_Stream::stream_mod_comps(SUM_ComponentList& out) const {
  SUM_Trace t("SUM_Stream::stream_mod_comps");
  out.clear();
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_String text, name(any_name());
  int st = pvar(kModCompsPvar, text);
  if (st) {
    say(IMSG_ERROR, MSG_CANNOT_READ_MODCOMPS, name);
    return st;
  }
  std::vector<std::string> sels = split_commas(text);
  if (sels.size() > kMaxEntries) return SUM_LOG_INT_ERROR();
  int incomplete = 0;
  for (const std::string& sel : sels) {
    SUM_Component c;
    st = SUM_Component::construct_from_selector(SUM_String(sel.c_str()), SUM_Vob(), 1, c);
    if (st == SUM_NOT_FOUND) {
      incomplete = 1;  // an unavailable component
      continue;
    }
    if (st) {
      out.clear();
      say(IMSG_ERROR, MSG_CANNOT_READ_MODCOMPS, name);
      return st;
    }
    out.append(c);
  }
  if (out.length() > 0) {
    // Made modifiable in the project later: the stream's branch still
    // holds what was changed here.
    SUM_ComponentList project_mods;
    int more = 0;
    if ((st = mod_comps(project_mods, more)) != 0) return st;
    if (more) incomplete = 1;
    for (unsigned i = 0; i < out.length(); i++)
      if (project_mods.find(out[i]) >= 0) {
        SUM_String branch = name + "_nonmod";
        say(IMSG_WARNING, MSG_ECLIPSED_MODCOMP, out[i].any_name(), branch);
      }
  }
  if (incomplete) say(IMSG_WARNING, MSG_INCOMPLETE_MODCOMPS, name);
  return 0;
}

namespace {

int store_mod_comps(SUM_Stream& s, const SUM_ComponentList& comps, const char* comment) {
  if (comps.length() == 0) {
    int exists = 0;
    int st = s.pvar_exists(kModCompsPvar, exists);
    return st || !exists ? st : s.delete_pvar(kModCompsPvar, 0);
  }
  std::string text;
  for (unsigned i = 0; i < comps.length(); i++) {
    SUM_String sel;
    int st = comps[i].univ_selector(sel);
    if (st) return st;
    text += ",";
    text += static_cast<const char*>(sel);
  }
  return s.set_pvar(kModCompsPvar, text.c_str(), 0, comment);
}

}  // namespace

int SUM_Stream::add_mod_comps(const SUM_ComponentList& comps, const char* comment) {
  SUM_Trace t("SUM_Stream::add_mod_comps");
  if (is_null() || comps.length() == 0) return SUM_LOG_INT_ERROR();
  SUM_String name;
  int st = this->name(name);
  if (st) return st;
  SUM_TrigChStream trigger(*this, "", comment ? comment : "");
  if ((st = check_mod_comps_change(*this, name)) != 0) return st;
  if ((st = trigger.fire_preop()) != 0) return st;
  if ((st = check_permission()) != 0) return st;
  SUM_ComponentList project_mods, scope, current;
  int incomplete = 0;
  if ((st = mod_comps(project_mods, incomplete)) != 0 ||
      (st = components(scope, incomplete)) != 0 || (st = stream_mod_comps(current)) != 0)
    return st;
  int changed = 0;
  for (unsigned i = 0; i < comps.length(); i++) {
    const SUM_Component& c = comps[i];
    if (project_mods.find(c) >= 0 || current.find(c) >= 0) {
      say(IMSG_WARNING, MSG_ALREADY_MODCOMP, c.any_name(), name);
      continue;
    }
    if (scope.find(c) < 0) {
      say(IMSG_WARNING, MSG_NOT_IN_FOUNDATION, c.any_name(), name);
      continue;
    }
    int has = 0;
    if (c.has_crde(has)) continue;
    if (!has) {
      say(IMSG_WARNING, MSG_ONLY_BASELINES, c.any_name());
      continue;
    }
    current.append(c);
    changed = 1;
  }
  if (!changed) return 0;
  // The changes go on a branch of their own, made like the stream's
  // (global, in the administrative repository) the first time, and before
  // the list names the component: a kill between the two leaves an unused
  // type that the next addition takes, never a list without its branch.
  SUM_Vob admin;
  st = vob().admin_vob(admin, 1);
  if (st == SUM_NOT_FOUND) {
    admin = vob();
    st = 0;
  }
  if (st) {
    say(IMSG_ERROR, MSG_CANNOT_UPDATE_MODCOMPS, name);
    return st;
  }
  const SUM_String branch = name + "_nonmod";
  uint32_t type = 0;
  if (vob_resolve_type(admin.handle(), kBrtypeKind, branch, 0, 0, &type) != 0 || !type) {
    SUM_EventInfo ev(comment, admin, 0);
    st = vob_brtype_create_with_pop(admin.handle(), branch, 1, 1, 0, 0, nullptr, ev, &type);
    if (st) return st;
  }
  if ((st = store_mod_comps(*this, current, comment)) != 0) {
    say(IMSG_ERROR, MSG_CANNOT_UPDATE_MODCOMPS, name);
    return st;
  }
  say(IMSG_OUTPUT, MSG_NONMOD_BRANCH, name, branch);
  trigger.fire_postop(SUM_Stream());
  if ((st = regen_cspec(0)) != 0) {
    say(IMSG_ERROR, MSG_CANNOT_UPDATE_MODCOMPS, name);
    return st;
  }
  return 0;
}

int SUM_Stream::delete_mod_comps(const SUM_ComponentList& comps, const char* comment) {
  SUM_Trace t("SUM_Stream::delete_mod_comps");
  if (is_null() || comps.length() == 0) return SUM_LOG_INT_ERROR();
  SUM_String name;
  int st = this->name(name);
  if (st) return st;
  // Dropping is a change of the stream like adding: the same rights, and a
  // read-only stream keeps its list.
  int read_only = 0;
  if ((st = is_read_only(read_only)) != 0) return st;
  if (read_only) {
    say(IMSG_ERROR, MSG_RO_MODCOMPS, name);
    return SUM_FAILED;
  }
  if ((st = check_permission()) != 0) return st;
  SUM_String text;
  if ((st = pvar(kModCompsPvar, text)) != 0) return st;
  // Whole selectors only: the stored list is split at its commas.
  std::vector<std::string> sels = split_commas(text);
  int changed = 0;
  for (unsigned i = 0; i < comps.length(); i++) {
    SUM_String sel;
    if ((st = comps[i].univ_selector(sel)) != 0) return st;
    auto it = std::find(sels.begin(), sels.end(), std::string(static_cast<const char*>(sel)));
    if (it == sels.end()) {
      say(IMSG_WARNING, MSG_NOT_STREAM_MODCOMP, comps[i].any_name(), name);
      continue;
    }
    sels.erase(it);
    changed = 1;
  }
  if (changed) {
    std::string rest;
    for (const std::string& x : sels) rest += "," + x;
    if (rest.empty())
      st = delete_pvar(kModCompsPvar, 0);
    else if ((st = set_pvar(kModCompsPvar, rest.c_str(), 0, comment)) != 0)
      say(IMSG_ERROR, MSG_CANNOT_UPDATE_MODCOMPS, name);
    if (st) return st;
  }
  return regen_cspec(0);
}
