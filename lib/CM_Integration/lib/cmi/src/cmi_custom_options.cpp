// cmi_custom_options.cpp -- custom activity options: map, parser, writers
// and the static queries with their defaults.

#include "cmi/cmi_custom_options.h"

#include "cmi/cmi_log.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_util.h"
#include "cmijson/cmi_json.h"
#include "cmi_object_text.h"

const std::string CMI_CustomActivityOptions::KEY_CI_VERIFY_PROVIDER = "ciVerifyProv";
const std::string CMI_CustomActivityOptions::KEY_CI_VERIFY_USER = "ciVerifyUser";
const std::string CMI_CustomActivityOptions::KEY_VALIDATE = "validate";
const std::string CMI_CustomActivityOptions::KEY_REQ_PROV_TASK = "reqProvTask";
const std::string CMI_CustomActivityOptions::KEY_REQ_ANY_TASK = "reqAnyTask";
const std::string CMI_CustomActivityOptions::KEY_WKF_ACTIVITY_FORMAT = "activityFormat";
const std::string CMI_CustomActivityOptions::KEY_VALIDATE_TASK_MATCH = "validateTaskMatch";

namespace {

using Opts = CMI_CustomActivityOptions;

// The query rule: no options or an empty text give the default.
bool cmi__flag(const CMI_CustomOptions* opts, const std::string& key, bool dflt) {
  if (!opts) return dflt;
  std::string text = opts->get_value(key);
  return text.empty() ? dflt : CMI_Util::string_to_bool(text);
}

void cmi__add(CMI_JSON_Object& obj, const std::string& key, const std::string& text) {
  obj.add_pair(key, std::make_shared<CMI_JSON_Value>(text));
}

const char* cmi__bool_text(bool b) {
  return b ? "true" : "false";
}

}  // namespace

const std::vector<std::string>& CMI_CustomOptions::all_keys() {
  static const std::vector<std::string> keys = {
      Opts::KEY_WKF_ACTIVITY_FORMAT, Opts::KEY_VALIDATE,       Opts::KEY_VALIDATE_TASK_MATCH,
      Opts::KEY_CI_VERIFY_PROVIDER,  Opts::KEY_CI_VERIFY_USER, Opts::KEY_REQ_PROV_TASK,
      Opts::KEY_REQ_ANY_TASK};
  return keys;
}

std::string CMI_CustomOptions::get_value(const std::string& key) const {
  auto it = m_values.find(key);
  return it == m_values.end() ? std::string() : it->second;
}

void CMI_CustomOptions::set_value(const std::string& key, const std::string& text) {
  m_values.emplace(key, text);
}

void CMI_CustomOptions::merge_defaults(const CMI_CustomOptions& other) {
  for (const std::string& key : all_keys()) {
    if (!get_value(key).empty()) continue;
    std::string theirs = other.get_value(key);
    if (!theirs.empty()) set_value(key, theirs);
  }
}

std::unique_ptr<CMI_CustomOptions> CMI_CustomOptions::create_instance(const std::string& json) {
  CMI_Trace trace("CMI", "CMI_CustomOptions", "create_instance");
  std::unique_ptr<CMI_CustomOptions> opts = CMI_CustomOptionsParser::parse(all_keys(), json);
  if (!opts) trace.writeTrace(4, "custom_options is null !!");
  return opts;
}

std::unique_ptr<CMI_CustomOptions> CMI_CustomOptionsParser::parse(
    const std::vector<std::string>& keys, const std::string& json) {
  CMI_Trace trace("CMI", "CMI_CustomOptionsParser", "parse");
  if (json.empty() || keys.empty()) return nullptr;
  if (trace.shouldTrace(4))
    trace.writeTrace(4, "Parsing %s", CMI_JSON_Base::mask_document(json.c_str()).c_str());
  std::shared_ptr<CMI_JSON_Object> parsed = cmi__object_from_text(json);
  if (!parsed) {
    trace.writeTrace(4, "Parse returned null\n");
    return nullptr;
  }
  const CMI_JSON_Object& obj = *parsed;
  auto opts = std::make_unique<CMI_CustomOptions>();
  for (const std::string& key : keys) {
    CMI_JSON_Ptr v = obj.get_value(key);
    if (v) opts->set_value(key, v->toString());
  }
  return opts;
}

std::string CMI_CustomOptions::get_JSON_string_base() const {
  CMI_Trace trace("CMI", "CMI_CustomOptions", "get_JSON_string_base");
  bool b = false;
  CMI_JSON_Object obj;
  Opts::is_ci_verify_prov(this, b);
  cmi__add(obj, Opts::KEY_CI_VERIFY_PROVIDER, cmi__bool_text(b));
  Opts::is_ci_verify_user(this, b);
  cmi__add(obj, Opts::KEY_CI_VERIFY_USER, cmi__bool_text(b));
  Opts::is_validate_base(this, b);
  cmi__add(obj, Opts::KEY_VALIDATE, cmi__bool_text(b));
  Opts::requires_prov_task(this, b);
  cmi__add(obj, Opts::KEY_REQ_PROV_TASK, cmi__bool_text(b));
  Opts::global_requires_prov_task(this, b);
  cmi__add(obj, Opts::KEY_REQ_ANY_TASK, cmi__bool_text(b));
  return obj.get_JSON_string();
}

std::string CMI_CustomOptions::get_JSON_string_WKF() const {
  CMI_Trace trace("CMI", "CMI_CustomOptions", "get_JSON_string_WKF");
  bool b = false;
  CMI_JSON_Object obj;
  Opts::is_validate(this, b);
  cmi__add(obj, Opts::KEY_VALIDATE, cmi__bool_text(b));
  std::string text;
  if (Opts::get_activity_format(this, text) == CMI_ST_ERROR) {
    trace.writeTrace(4, "Warning : activityFormat not present ");
  } else {
    cmi__add(obj, Opts::KEY_WKF_ACTIVITY_FORMAT, text);
  }
  text.clear();
  Opts::get_validate_task_match_string(this, text);
  cmi__add(obj, Opts::KEY_VALIDATE_TASK_MATCH, text);
  Opts::requires_prov_task(this, b);
  cmi__add(obj, Opts::KEY_REQ_PROV_TASK, cmi__bool_text(b));
  Opts::global_requires_prov_task(this, b);
  cmi__add(obj, Opts::KEY_REQ_ANY_TASK, cmi__bool_text(b));
  return obj.get_JSON_string();
}

int CMI_CustomActivityOptions::is_validate(const CMI_CustomOptions* opts, bool& out) {
  out = cmi__flag(opts, KEY_VALIDATE, true);
  return 0;
}

int CMI_CustomActivityOptions::is_validate_base(const CMI_CustomOptions* opts, bool& out) {
  out = cmi__flag(opts, KEY_VALIDATE, false);
  return 0;
}

int CMI_CustomActivityOptions::is_ci_verify_prov(const CMI_CustomOptions* opts, bool& out) {
  out = cmi__flag(opts, KEY_CI_VERIFY_PROVIDER, false);
  return 0;
}

int CMI_CustomActivityOptions::is_ci_verify_user(const CMI_CustomOptions* opts, bool& out) {
  out = cmi__flag(opts, KEY_CI_VERIFY_USER, false);
  return 0;
}

int CMI_CustomActivityOptions::requires_prov_task(const CMI_CustomOptions* opts, bool& out) {
  out = cmi__flag(opts, KEY_REQ_PROV_TASK, true);
  return 0;
}

int CMI_CustomActivityOptions::global_requires_prov_task(const CMI_CustomOptions* opts, bool& out) {
  out = cmi__flag(opts, KEY_REQ_ANY_TASK, false);
  return 0;
}

int CMI_CustomActivityOptions::get_activity_format(const CMI_CustomOptions* opts,
                                                   std::string& out) {
  if (!opts) return CMI_ST_ERROR;
  out = opts->get_value(KEY_WKF_ACTIVITY_FORMAT);
  return out.empty() ? CMI_ST_ERROR : CMI_ST_OK;
}

int CMI_CustomActivityOptions::get_validate_task_match_string(const CMI_CustomOptions* opts,
                                                              std::string& out) {
  if (opts) out = opts->get_value(KEY_VALIDATE_TASK_MATCH);
  return CMI_ST_OK;
}
