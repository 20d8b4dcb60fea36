// cmi_custom_options.h -- a provider's custom activity options.
//
// The options live as the JSON object "cmiCustomOptions" of a provider
// definition. Seven keys, each with a text value:
//
//   key                 form      query                          default
//   ciVerifyProv        boolean   is_ci_verify_prov              false
//   ciVerifyUser        boolean   is_ci_verify_user              false
//   validate            boolean   is_validate / is_validate_base true / false
//   reqProvTask         boolean   requires_prov_task             true
//   reqAnyTask          boolean   global_requires_prov_task      false
//   activityFormat      text      get_activity_format            none (1001)
//   validateTaskMatch   text      get_validate_task_match_string ""
//
// A boolean is true exactly when its text is "true" in any letter case; an
// empty text counts as absent and takes the default, as does a null options
// pointer.
//
// Written forms (members in key order, every value a text):
//   base (branch types): ciVerifyProv, ciVerifyUser, validate (base
//     default), reqProvTask, reqAnyTask
//   WKF (streams, replicas): validate, activityFormat (only when not
//     empty), validateTaskMatch (always), reqProvTask, reqAnyTask
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class CMI_CustomOptions {
 public:
  // A copy of the key's text, or "" when absent.
  std::string get_value(const std::string& key) const;
  // Adds the key; a key already present keeps its text.
  void set_value(const std::string& key, const std::string& text);
  // Fills each of the seven keys whose text here is empty from other's text
  // when that is not empty.
  void merge_defaults(const CMI_CustomOptions& other);

  // Options read from a JSON object text, or null (empty or unparsable).
  static std::unique_ptr<CMI_CustomOptions> create_instance(const std::string& json);
  std::string get_JSON_string_base() const;
  std::string get_JSON_string_WKF() const;

  // The seven keys in the order the readers ask for them.
  static const std::vector<std::string>& all_keys();

 private:
  std::map<std::string, std::string> m_values;  // option key -> text
};

class CMI_CustomOptionsParser {
 public:
  // New options holding the listed keys that the object text has, or null
  // when the text or the list is empty or the text does not parse.
  static std::unique_ptr<CMI_CustomOptions> parse(const std::vector<std::string>& keys,
                                                  const std::string& json);
};

class CMI_CustomActivityOptions {
 public:
  static const std::string KEY_CI_VERIFY_PROVIDER;   // "ciVerifyProv"
  static const std::string KEY_CI_VERIFY_USER;       // "ciVerifyUser"
  static const std::string KEY_VALIDATE;             // "validate"
  static const std::string KEY_REQ_PROV_TASK;        // "reqProvTask"
  static const std::string KEY_REQ_ANY_TASK;         // "reqAnyTask"
  static const std::string KEY_WKF_ACTIVITY_FORMAT;  // "activityFormat"
  static const std::string KEY_VALIDATE_TASK_MATCH;  // "validateTaskMatch"

  // Each answers 0; the flag receives the option or its default.
  static int is_validate(const CMI_CustomOptions* opts, bool& out);
  static int is_validate_base(const CMI_CustomOptions* opts, bool& out);
  static int is_ci_verify_prov(const CMI_CustomOptions* opts, bool& out);
  static int is_ci_verify_user(const CMI_CustomOptions* opts, bool& out);
  static int requires_prov_task(const CMI_CustomOptions* opts, bool& out);
  static int global_requires_prov_task(const CMI_CustomOptions* opts, bool& out);
  // 0 with the format; 1001 when it is empty (out := "") or opts is null
  // (out unchanged).
  static int get_activity_format(const CMI_CustomOptions* opts, std::string& out);
  // 0; out unchanged when opts is null.
  static int get_validate_task_match_string(const CMI_CustomOptions* opts, std::string& out);
};
