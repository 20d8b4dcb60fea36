// sum_project_settings.cpp - what a project keeps in its named variables:
// policies 0 to 3 each in a variable of its own ("True"/"False"), the others
// in "POLICY_PROJECT_PVAR" (one element per policy named by its number),
// the rebase promotion level ("SUM_REBASE_PLEVEL") and the modifiable
// components ("SUM_PROJ_MOD_COMPS", ",sel,sel").
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "sum/sum_component.h"
#include "sum/sum_plevel.h"
#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum/sum_utl_name.h"
#include "sum/sum_version.h"
#include "sum/xml_element.h"
#include "sum_int_error.h"
#include "sum_stream_policy.h"

namespace {

const char kPolicyPvar[] = "POLICY_PROJECT_PVAR";
const char kModCompsPvar[] = "SUM_PROJ_MOD_COMPS";
const char kRebasePvar[] = "SUM_REBASE_PLEVEL";
constexpr unsigned kMaxEntries = 4096;
enum {
  MSG_ALREADY_MODIFIABLE = 2,
  MSG_CANNOT_GET_POLICY = 21,
  MSG_CANNOT_SET_POLICY_PVAR = 24,
  MSG_CANNOT_DROP_OLD_POLICY = 30,
  MSG_CANNOT_TELL_MODIFIED = 16,
  MSG_MODIFIED_IN_STREAM = 17,
  MSG_REPLICATED_COMP = 18,
  MSG_NOT_MODIFIABLE = 19,
  MSG_UNCHECKED_STREAMS = 20,
  MSG_CHANGED_MODCOMPS = 32,
  MSG_CHANGED_TEMPLATE_MODCOMPS = 65,
  MSG_PROPAGATING = 33,
  MSG_BAD_TOKEN = 39,
  MSG_ONLY_BASELINES = 40,
  MSG_PROPAGATING_INTEGRATION = 42,
};

void say(int kind, int index, const char* a = nullptr, const char* b = nullptr) {
  imsg_print(kind, _sum_project_sum_msg_table_adr(), index, a, b);
}
const char* const kTemplateTokens[] = {"basename", "project", "component", "stream",
                                       "date",     "time",    "user",      "host"};

bool own_pvar(int id) {
  return id >= SUM_POLICY_UNIX_INT_SNAP && id <= SUM_POLICY_WIN_DEV_SNAP;
}

int has_entry(const SUM_PolicyList& list, int id) {
  return list.find(SUM_Policy(id)) >= 0 ? 1 : 0;
}

void append(SUM_PolicyList& list, int id, const char* value) {
  SUM_Policy p(id);
  p.set_value(value);
  list.append(p);
}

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

int regen_streams(const SUM_Project& p) {
  std::unique_ptr<SUM_StreamIter> it(p.streams());
  int bad = 0;
  for (it->first(); !it->is_done(); it->next()) {
    SUM_Stream s = it->current_item();
    if (s.regen_cspec(0)) bad = 1;
  }
  return bad;
}

}  // namespace

int SUM_Project::policy(SUM_PolicyList& list) const {
  SUM_Trace t("SUM_Project::policy");
  if (is_null()) return SUM_LOG_INT_ERROR();
  for (int id = SUM_POLICY_UNIX_INT_SNAP; id <= SUM_POLICY_WIN_DEV_SNAP; id++) {
    SUM_String v;
    int st = pvar(SUM_Policy(id).pvar_name(), v);
    if (st) return st;
    append(list, id, v == "True" ? "True" : "False");
  }
  int exists = 0;
  int st = pvar_exists(kPolicyPvar, exists);
  if (st) return st;
  if (exists) {
    SUM_String text;
    if ((st = pvar(kPolicyPvar, text)) != 0) return st;
    if (!text.IsEmpty() && (st = SUM_Policy::parse_document(text, kPolicyPvar, list)) != 0)
      return st;
    if (!has_entry(list, SUM_POLICY_PROJECT_MODEL))
      append(list, SUM_POLICY_PROJECT_MODEL, "DEFAULT");
    if (!has_entry(list, SUM_POLICY_BASELINE_NAMING_TEMPLATE))
      append(list, SUM_POLICY_BASELINE_NAMING_TEMPLATE, "basename");
  } else {
    for (int id = 0; id < SUM_POLICY_COUNT; id++) {
      SUM_PolicyObjType type = SUM_Policy(id).obj_type();
      if ((type != SUM_POLICY_PROJECT_ONLY && type != SUM_POLICY_PROJECT_STREAM) ||
          has_entry(list, id))
        continue;
      append(list, id,
             id == SUM_POLICY_PROJECT_MODEL              ? "DEFAULT"
             : id == SUM_POLICY_BASELINE_NAMING_TEMPLATE ? "basename"
                                                         : "DISABLED");
    }
  }
  // Policies 4 and 5 of older project repositories live in variables of
  // their own.
  return sum_utl_check_project_policy_pvars(*this, list);
}

int SUM_Project::policy(int id, SUM_String& value) const {
  SUM_Trace t("SUM_Project::policy(id)");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int level = 0;
  int st = vob().feature_level(level);
  if (st) return st;
  if (own_pvar(id)) {
    const SUM_String name = SUM_Policy(id).pvar_name();
    SUM_String v;
    if ((st = pvar(name, v)) != 0) {
      say(IMSG_ERROR, MSG_CANNOT_GET_POLICY, name, any_name());
      return st;
    }
    value = v == "True" ? "True" : "False";
    return 0;
  }
  SUM_PolicyList list;
  if ((st = policy(list)) != 0) return st;
  const int at = list.find(SUM_Policy(id));
  if (at < 0) return SUM_NOT_FOUND;
  value = list[static_cast<unsigned>(at)].value();
  return 0;
}

int SUM_Project::set_policy(int id, int enabled, int fire) {
  SUM_Trace t("SUM_Project::set_policy(id)");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_TrigChProj trig(*this, SUM_VobObject(), "");
  int st = 0;
  if (fire && (st = trig.fire_preop()) != 0) return st;
  if ((st = check_permission()) != 0) return st;
  const SUM_String name = SUM_Policy(id).pvar_name();
  st = set_pvar(name, enabled ? "True" : "False", 0, nullptr);
  if (st) say(IMSG_ERROR, MSG_CANNOT_SET_POLICY_PVAR, name, any_name());
  if (fire) trig.fire_postop(SUM_VobObject());
  return st;
}

int sum_utl_check_project_policy_pvars(const SUM_Project& project, SUM_PolicyList& list) {
  for (int id : {SUM_POLICY_DELIVER_REQUIRE_REBASE, SUM_POLICY_DELIVER_NCO_DEVSTR}) {
    SUM_String v;
    int st = project.pvar(SUM_Policy(id).pvar_name(), v);
    if (st) return st;
    const char* legacy = v == "True" ? "ENABLED" : "DISABLED";
    const int at = list.find(SUM_Policy(id));
    if (at < 0) {
      append(list, id, legacy);
    } else if (list[static_cast<unsigned>(at)].value() == "DISABLED") {
      list[static_cast<unsigned>(at)].set_value(legacy);
    }
  }
  return 0;
}

int SUM_Project::set_policy(const SUM_PolicyList& list, const char* comment, int fire) {
  SUM_Trace t("SUM_Project::set_policy");
  if (is_null() || list.length() == 0) return SUM_LOG_INT_ERROR();
  int level = 0;
  int st = vob().feature_level(level);
  if (st) return st;
  // Policies 4 and 5 of older project repositories live in variables of
  // their own too.
  auto own = [level](int id) {
    return own_pvar(id) || (level <= 2 && (id == SUM_POLICY_DELIVER_REQUIRE_REBASE ||
                                           id == SUM_POLICY_DELIVER_NCO_DEVSTR));
  };
  SUM_TrigChProj trig(*this, SUM_VobObject(), comment);
  SUM_PolicyList doc;  // the entries the document holds
  int changed = 0, own_changed = 0;
  for (unsigned i = 0; i < list.length(); i++) {
    const SUM_Policy& p = list[i];
    int c = 0;
    p.get_changed(c);
    if (own(p.policy_id())) {
      if (p.value() == "ENABLED_BY_STREAM") return SUM_LOG_INT_ERROR();
      if (c) own_changed = 1;
      continue;
    }
    doc.append(p);
    if (c) changed = 1;
  }
  if (!changed && !own_changed) return 0;
  if (fire && (st = trig.fire_preop()) != 0) return st;
  if ((st = check_permission()) != 0) return st;
  for (unsigned i = 0; i < list.length(); i++) {
    const SUM_Policy& p = list[i];
    int c = 0;
    p.get_changed(c);
    if (!own(p.policy_id()) || !c) continue;
    const bool on = p.value() == "True" || p.value() == "ENABLED";
    if ((st = set_pvar(p.pvar_name(), on ? "True" : "False", 0, nullptr)) != 0) return st;
  }
  if (changed) {
    SUM_String text;
    if ((st = SUM_Policy::write_document(doc, kPolicyPvar, text)) != 0) return st;
    if ((st = set_pvar(kPolicyPvar, text, 0, comment)) != 0) return st;
    // The document now holds 4 and 5: their old variables would override
    // it when read back.
    for (int id : {SUM_POLICY_DELIVER_REQUIRE_REBASE, SUM_POLICY_DELIVER_NCO_DEVSTR}) {
      if (level <= 2) break;
      const SUM_String name = SUM_Policy(id).pvar_name();
      int exists = 0;
      if ((st = pvar_exists(name, exists)) != 0) return st;
      if (exists && delete_pvar(name, 0) != 0)
        say(IMSG_WARNING, MSG_CANNOT_DROP_OLD_POLICY, name, any_name());
    }
  }
  if (fire) trig.fire_postop(SUM_VobObject());
  return 0;
}

int SUM_Project::rebase_plevel(SUM_PLevel& out) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_String v;
  int st = pvar(kRebasePvar, v);
  if (st) return st;
  if (v.IsEmpty()) return SUM_NOT_FOUND;
  return SUM_PLevel::construct_from_string(v, vob(), 1, out);
}

int SUM_Project::set_rebase_plevel(const SUM_PLevel& level, const char* comment, int fire) {
  SUM_Trace t("SUM_Project::set_rebase_plevel");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_PLevel current;
  if (rebase_plevel(current) == 0 && current == level) return 0;
  SUM_TrigChProj trig(*this, SUM_VobObject(), comment);
  int st = 0;
  if (fire && (st = trig.fire_preop()) != 0) return st;
  if ((st = check_permission()) != 0) return st;
  if ((st = set_pvar(kRebasePvar, level.string(), 0, comment)) != 0) return st;
  if (fire) trig.fire_postop(SUM_VobObject());
  return 0;
}

int SUM_Project::set_blname_template(char** tokens, int count, const char* comment, int fire) {
  SUM_Trace t("SUM_Project::set_blname_template");
  if (is_null()) return SUM_LOG_INT_ERROR();
  if (count <= 0) return 0;
  int st = check_permission();
  if (st) return st;
  std::string templ;
  for (int i = 0; i < count; i++) {
    const char* tok = tokens[i] ? tokens[i] : "";
    bool known = false;
    for (const char* k : kTemplateTokens) known = known || std::strcmp(k, tok) == 0;
    if (!known) {
      say(IMSG_ERROR, MSG_BAD_TOKEN, tok);
      return SUM_FAILED;
    }
    if (i) templ += "_";
    templ += tok;
  }
  SUM_PolicyList list;
  if ((st = policy(list)) != 0) return st;
  st = SUM_Policy::update_list(list, SUM_PolicyId(SUM_POLICY_BASELINE_NAMING_TEMPLATE),
                               SUM_String(templ.c_str()));
  if (st && st != SUM_POLICY_UNCHANGED) return st;
  return set_policy(list, comment, fire);
}

namespace {

int read_mod_comps(const SUM_Project& p, SUM_ComponentList& out, int& stored) {
  out.clear();
  int st = p.pvar_exists(kModCompsPvar, stored);
  if (st || !stored) return st;
  SUM_String text;
  if ((st = p.pvar(kModCompsPvar, text)) != 0) return st;
  std::vector<std::string> sels = split_commas(text);
  if (sels.size() > kMaxEntries) return SUM_INT_ERROR;
  for (const std::string& s : sels) {
    SUM_Component c;
    if ((st = SUM_Component::construct_from_selector(SUM_String(s.c_str()), SUM_Vob(), c)) != 0) {
      out.clear();
      return st;
    }
    out.append(c);
  }
  return 0;
}

int store_mod_comps(const SUM_Project& p, const SUM_ComponentList& comps, const char* comment) {
  std::string text;
  for (unsigned i = 0; i < comps.length(); i++) {
    SUM_String sel;
    int st = comps[i].univ_selector(sel);
    if (st) return st;
    text += ",";
    text += static_cast<const char*>(sel);
  }
  // An empty value would read as no list at all (every component), so the
  // emptied list is kept as a lone comma, which readers split to nothing.
  if (text.empty()) text = ",";
  return p.set_pvar(kModCompsPvar, text.c_str(), 0, comment);
}

}  // namespace

int SUM_Project::add_mod_comps(const SUM_ComponentList& comps, const char* comment, int fire) {
  SUM_Trace t("SUM_Project::add_mod_comps");
  if (is_null() || comps.length() == 0) return SUM_LOG_INT_ERROR();
  SUM_TrigChProj trig(*this, SUM_VobObject(), comment);
  int st = 0;
  if (fire && (st = trig.fire_preop()) != 0) return st;
  if ((st = check_permission()) != 0) return st;
  SUM_ComponentList current;
  int stored = 0;
  if ((st = read_mod_comps(*this, current, stored)) != 0) return st;
  int changed = 0;
  for (unsigned i = 0; i < comps.length(); i++) {
    if (current.find(comps[i]) >= 0) {
      say(IMSG_WARNING, MSG_ALREADY_MODIFIABLE, comps[i].any_name(), any_name());
      continue;
    }
    int has = 0;
    if (comps[i].has_crde(has)) continue;
    if (!has) {
      say(IMSG_WARNING, MSG_ONLY_BASELINES, comps[i].any_name());
      continue;
    }
    current.append(comps[i]);
    changed = 1;
  }
  if (!changed) return 0;
  if ((st = store_mod_comps(*this, current, comment)) != 0) return st;
  int templ = 0;
  if ((st = is_template_project(templ)) != 0) return st;
  if (templ)
    say(IMSG_OUTPUT, MSG_CHANGED_TEMPLATE_MODCOMPS);
  else
    say(IMSG_OUTPUT, MSG_CHANGED_MODCOMPS, any_name());
  if (fire) trig.fire_postop(SUM_VobObject());
  SUM_Stream integ;
  st = default_integration_stream(integ);
  if (st == SUM_NOT_FOUND || templ) return 0;
  if (st) return st;
  say(IMSG_OUTPUT, MSG_PROPAGATING_INTEGRATION, integ.any_name());
  return integ.regen_cspec(0);
}

// A component some stream of the project has changed stays modifiable:
// message 17 names the stream, and the walk stops at the first one.
static int modified_in_a_stream(const SUM_Project& p, const SUM_Component& c, int& refused) {
  std::unique_ptr<SUM_StreamIter> it(p.streams());
  bool unsure = false;
  for (it->first(); !it->is_done(); it->next()) {
    SUM_Stream s = it->current_item();
    int modified = 0;
    if (s.has_been_modified(c, modified)) {
      say(IMSG_WARNING, MSG_CANNOT_TELL_MODIFIED, c.any_name(), s.any_name());
      unsure = true;
      continue;
    }
    if (modified) {
      say(IMSG_ERROR, MSG_MODIFIED_IN_STREAM, c.any_name(), s.any_name());
      refused = 1;
      break;
    }
  }
  if (unsure || (!refused && it->status())) say(IMSG_WARNING, MSG_UNCHECKED_STREAMS, c.any_name());
  if (refused) return 0;
  SUM_Element root;
  int st = c.crde(root);
  if (st == SUM_NOT_FOUND) return 0;
  if (st) return st;
  int replicated = 0;
  if ((st = root.vob().is_replicated(replicated)) != 0) return st;
  if (replicated) say(IMSG_WARNING, MSG_REPLICATED_COMP, c.any_name());
  return 0;
}

int SUM_Project::delete_mod_comps(const SUM_ComponentList& comps, int force) {
  SUM_Trace t("SUM_Project::delete_mod_comps");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int st = check_permission();
  if (st) return st;
  SUM_ComponentList current;
  int stored = 0;
  if ((st = read_mod_comps(*this, current, stored)) != 0) return st;
  int changed = 0, refused = 0;
  for (unsigned i = 0; i < comps.length(); i++) {
    if (!force) {
      int modified = 0;
      if ((st = modified_in_a_stream(*this, comps[i], modified)) != 0) return st;
      if (modified) {
        refused = 1;
        continue;
      }
    }
    int at = current.find(comps[i]);
    if (at < 0) {
      say(IMSG_WARNING, MSG_NOT_MODIFIABLE, comps[i].any_name(), any_name());
      continue;
    }
    current.remove(static_cast<unsigned>(at));
    changed = 1;
  }
  if (!changed) return refused ? SUM_FAILED : 0;
  if ((st = store_mod_comps(*this, current, nullptr)) != 0) return st;
  int templ = 0, has = 0;
  if ((st = is_template_project(templ)) != 0) return st;
  if (templ)
    say(IMSG_OUTPUT, MSG_CHANGED_TEMPLATE_MODCOMPS);
  else
    say(IMSG_OUTPUT, MSG_CHANGED_MODCOMPS, any_name());
  if ((st = has_streams(has)) != 0) return st;
  if (has && !templ) say(IMSG_OUTPUT, MSG_PROPAGATING, any_name());
  regen_streams(*this);
  return refused ? SUM_FAILED : 0;
}
