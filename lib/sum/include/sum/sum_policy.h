// sum_policy.h - the 18 policies of the method: one fixed table of their
// names, stored (pvar) names, object types and visibility; SUM_Policy, one
// policy with a value; and the operations that turn the policy names of a
// command line into changes of a project's or stream's policy list.
#pragma once

#include "ks/imsg.h"
#include "sum/sum_lists.h"
#include "sum/sum_string.h"

// 0 to 17 name the table's rows; 18 is a policy that names none.
typedef int SUM_PolicyId;

enum SUM_PolicyObjType {
  SUM_POLICY_PROJECT_ONLY = 1,    // streams never carry it
  SUM_POLICY_PROJECT_STREAM = 2,  // a stream may keep its own value
  SUM_POLICY_NOT_A_POLICY = 3     // an identifier outside the table
};

enum {
  SUM_POLICY_UNIX_INT_SNAP = 0,
  SUM_POLICY_UNIX_DEV_SNAP = 1,
  SUM_POLICY_WIN_INT_SNAP = 2,
  SUM_POLICY_WIN_DEV_SNAP = 3,
  SUM_POLICY_DELIVER_REQUIRE_REBASE = 4,
  SUM_POLICY_DELIVER_NCO_DEVSTR = 5,
  SUM_POLICY_INTRAPROJECT_DELIVER_FOUNDATION_CHANGES = 6,
  SUM_POLICY_INTRAPROJECT_DELIVER_ALLOW_MISSING_TGTCOMPS = 7,
  SUM_POLICY_INTERPROJECT_DELIVER = 8,
  SUM_POLICY_INTERPROJECT_DELIVER_FOUNDATION_CHANGES = 9,
  SUM_POLICY_INTERPROJECT_DELIVER_REQUIRE_TGTCOMP_VISIBILITY = 10,
  SUM_POLICY_INTERPROJECT_DELIVER_ALLOW_NONMOD_TGTCOMPS = 11,
  SUM_POLICY_CHPROJECT_UNRESTRICTED = 12,
  SUM_POLICY_CHSTREAM_UNRESTRICTED = 13,
  SUM_POLICY_PROJECT_MODEL = 14,
  SUM_POLICY_BASELINE_NAMING_TEMPLATE = 15,
  SUM_POLICY_DELIVER_NCO_SELACT = 16,
  SUM_POLICY_REBASE_CO = 17,
  SUM_POLICY_COUNT = 18
};

// Statuses of the list operations: 1067 means nothing changed.
enum { SUM_POLICY_UNCHANGED = 1067 };

class SUM_Policy {
 public:
  SUM_Policy() = default;
  explicit SUM_Policy(const SUM_PolicyId id);
  SUM_Policy(const SUM_Policy&) = default;
  SUM_Policy& operator=(const SUM_Policy&) = default;
  ~SUM_Policy() = default;

  SUM_PolicyId policy_id() const { return m_id; }
  int operator==(const SUM_Policy& other) const { return m_id == other.m_id ? 1 : 0; }

  // The row's texts, formatted once and kept; empty outside the table.
  SUM_String name();
  SUM_String description();
  SUM_String pvar_name() const;
  SUM_PolicyObjType obj_type() const;
  int visible() const;
  int default_value() const { return 0; }

  SUM_String value() const { return m_value; }
  // An empty value is refused (1072); the value's form is not checked.
  int set_value(const SUM_String& v);
  int set_changed(int changed) {
    m_changed = changed;
    return 0;
  }
  int get_changed(int& out) const {
    out = m_changed;
    return 0;
  }

  static int is_valid(SUM_PolicyId id);
  static int validate_model_value(const SUM_String& v);
  // Only the stored names are accepted, exactly (1002 otherwise).
  static int name_to_id(const char* name, SUM_PolicyId& id);
  static int update_list(SUM_PolicyList& list, const SUM_PolicyId& id, const SUM_String& value);
  static int update_list(SUM_PolicyList& list, const SUM_String& name, const SUM_String& value);
  static int enable_policies(SUM_PolicyList& list, int count, char** names, int feature_level);
  static int disable_policies(SUM_PolicyList& list, int count, char** names, int feature_level);
  static int enable_bystr_policies(SUM_PolicyList& list, int count, char** names);
  // A stored policy document: a root element of the given name whose
  // children are named by policy number and hold the value.  Appends one
  // policy per child; 1001 for a text that is no such document, 1072 for a
  // child outside the table or without a value (out then holds those read
  // before it).  At most 4096 children are taken.
  static int parse_document(const SUM_String& text, const char* root, SUM_PolicyList& out);
  // The document of the list's entries, in list order (1072 when a value
  // cannot be written back).
  static int write_document(const SUM_PolicyList& list, const char* root, SUM_String& out);

 private:
  SUM_PolicyId m_id = SUM_POLICY_COUNT;
  SUM_String m_name;
  SUM_String m_description;
  SUM_String m_value;
  int m_changed = 0;
};

// The text of an attribute document's element: "&amp;", "&lt;", "&gt;"
// and "&quot;" back to their characters (sum_xml_escape writes them); any
// other text is returned as it is.
SUM_String sum_xml_unescape(const SUM_String& text);

// The "sum/policy" catalog (facility 11).
extern "C" const imsg_catalog_t* _sum_policy_msg_table_adr(void);
enum {
  SUM_POLICY_MSG_INVALID_ID = 12,
  SUM_POLICY_MSG_UNKNOWN_NAME = 15,
  SUM_POLICY_MSG_UNKNOWN_ID = 28,
  SUM_POLICY_MSG_BAD_MODEL_POLICY = 31,
  SUM_POLICY_MSG_BAD_TEMPLATE_POLICY = 36,
  SUM_POLICY_MSG_UNKNOWN_MODEL = 39,
  SUM_POLICY_MSG_COUNT = 44
};
