// sum_policy.cpp - the policy table, SUM_Policy and the operations that
// change a policy list from the names a command line gives, with the
// "sum/policy" catalog (facility 11).
#include "sum/sum_policy.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sum/sum_context_merge.h"
#include "sum/sum_trace.h"
#include "sum/xml_element.h"
#include "sum_int_error.h"
#include "tbs/log.h"

namespace {

// Index is the text's position; the number beside it is its stable
// identification (17 to 20 are unused).
const char* const kTexts[SUM_POLICY_MSG_COUNT] = {
    /*  0 */ "UnixIntVSnap",
    /*  1 */ "Use snapshot views for integration on Unix?",
    /*  2 */ "UnixDevVSnap",
    /*  3 */ "Use snapshot views for development on Unix?",
    /*  4 */ "WinIntVSnap",
    /*  5 */ "Use snapshot views for integration on Windows?",
    /*  6 */ "WinDevVSnap",
    /*  7 */ "Use snapshot views for development on Windows?",
    /*  8 */ "DeliverReqRebase",
    /*  9 */
    "Require development stream to be based on the project's recommended baseline(s) prior to "
    "deliver?",
    /* 10 */ " ",
    /* 11 */ " ",
    /* 12 */ "Invalid policy ID \"%d\" used.\n",
    /* 13 */ "DeliverAllowNCoDevStr",
    /* 14 */ "Do not allow deliver to proceed with checkouts in the development stream?",
    /* 15 */ "Unknown policy name \"%s\" specified.\n",
    /* 16 */ "InterprojectDeliver",
    /* 17 */ "Allow interproject deliver to project or stream",
    /* 18 */ "InterprojectDeliverFromFoundation",
    /* 19 */ "Deliver changes from the foundation in addition to changes from the stream",
    /* 20 */ "IntraprojectDeliverFromFoundation",
    /* 21 */ "Deliver changes from the foundation in addition to changes from the stream",
    /* 22 */ "IntraprojectDeliverAllowMissingTgtcomps",
    /* 23 */
    "Allow the deliver even though target stream is missing components that are in the source "
    "stream",
    /* 24 */ "InterprojectDeliverRequireTgtVisibility",
    /* 25 */ "Require that all source components are visible in the target stream",
    /* 26 */ "InterprojectDeliverAllowNonmodTgtcomps",
    /* 27 */
    "Allow the deliver even though modifiable components in the source stream are non-modifiable "
    "in the target stream",
    /* 28 */ "An unknown policy ID, \"%s\", has been used.\n",
    /* 29 */ "ProjectModel",
    /* 30 */ "Project Model",
    /* 31 */
    "Policy value \"%s\" is not a valid value for the project model.  This policy may only be set "
    "via the \"mkproject -model\" option.\n",
    /* 32 */ "ChprojectUnrestricted",
    /* 33 */ "Allow all users to modify the project",
    /* 34 */ "ChstreamUnrestricted",
    /* 35 */ "Allow all users to modify the stream and its baselines",
    /* 36 */
    "Policy value \"%s\" is not a valid value for the baseline naming template.  This policy may "
    "only be set via the \"chproject -blname_template\" command.\n",
    /* 37 */ "BaselineNamingTemplate",
    /* 38 */ "Baseline Naming Template",
    /* 39 */ "Unknown model value \"%s\" specified.\n",
    /* 40 */ "DeliverAllowNCoSelAct",
    /* 41 */ "Do not allow deliver to proceed with checkouts in the selected activities?",
    /* 42 */ "RebaseAllowCo",
    /* 43 */ "Allow rebase to proceed with checkouts in the view",
};

const uint16_t kNumbers[SUM_POLICY_MSG_COUNT] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26,
    27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48};

const imsg_catalog_t kCatalog = {"sum_lib", "sum/policy", 11, SUM_POLICY_MSG_COUNT,
                                 kTexts,    kNumbers};

struct Row {
  int name_index;
  int description_index;
  const char* pvar;
  SUM_PolicyObjType obj_type;
  int visible;
};

const Row kTable[SUM_POLICY_COUNT] = {
    {0, 1, "POLICY_UNIX_INT_SNAP", SUM_POLICY_PROJECT_ONLY, 1},
    {2, 3, "POLICY_UNIX_DEV_SNAP", SUM_POLICY_PROJECT_ONLY, 1},
    {4, 5, "POLICY_WIN_INT_SNAP", SUM_POLICY_PROJECT_ONLY, 1},
    {6, 7, "POLICY_WIN_DEV_SNAP", SUM_POLICY_PROJECT_ONLY, 1},
    {8, 9, "POLICY_DELIVER_REQUIRE_REBASE", SUM_POLICY_PROJECT_STREAM, 1},
    {13, 14, "POLICY_DELIVER_NCO_DEVSTR", SUM_POLICY_PROJECT_STREAM, 1},
    {20, 21, "POLICY_INTRAPROJECT_DELIVER_FOUNDATION_CHANGES", SUM_POLICY_PROJECT_STREAM, 1},
    {22, 23, "POLICY_INTRAPROJECT_DELIVER_ALLOW_MISSING_TGTCOMPS", SUM_POLICY_PROJECT_STREAM, 1},
    {16, 17, "POLICY_INTERPROJECT_DELIVER", SUM_POLICY_PROJECT_STREAM, 1},
    {18, 19, "POLICY_INTERPROJECT_DELIVER_FOUNDATION_CHANGES", SUM_POLICY_PROJECT_STREAM, 1},
    {24, 25, "POLICY_INTERPROJECT_DELIVER_REQUIRE_TGTCOMP_VISIBILITY", SUM_POLICY_PROJECT_STREAM,
     1},
    {26, 27, "POLICY_INTERPROJECT_DELIVER_ALLOW_NONMOD_TGTCOMPS", SUM_POLICY_PROJECT_STREAM, 1},
    {32, 33, "POLICY_CHPROJECT_UNRESTRICTED", SUM_POLICY_PROJECT_ONLY, 1},
    {34, 35, "POLICY_CHSTREAM_UNRESTRICTED", SUM_POLICY_PROJECT_STREAM, 1},
    {29, 30, "POLICY_PROJECT_MODEL", SUM_POLICY_PROJECT_ONLY, 0},
    {37, 38, "BASELINE_NAMING_TEMPLATE", SUM_POLICY_PROJECT_ONLY, 0},
    {40, 41, "POLICY_DELIVER_NCO_SELACT", SUM_POLICY_PROJECT_STREAM, 1},
    {42, 43, "POLICY_REBASE_CO", SUM_POLICY_PROJECT_STREAM, 1},
};

const char* const kUnit = "lib/sum/sum_policy";

bool in_table(SUM_PolicyId id) {
  return static_cast<unsigned>(id) < static_cast<unsigned>(SUM_POLICY_COUNT);
}

int int_error(int line) {
  const char* text = imsg_get_text(_tbs_tbs_msg_table_adr(), TBS_MSG_INT_ERROR);
  tbs_log_int_error("sum", text ? text : "Internal error", kUnit, line);
  return SUM_INT_ERROR;
}

SUM_String format_row_text(int index) {
  char buf[1024];
  if (imsg_sprintf(buf, sizeof buf, &kCatalog, index) < 0) return SUM_String();
  return SUM_String(buf);
}

// Which values enabling or disabling a policy writes: the snapshot-view
// policies are yes/no answers, the two oldest deliver policies are too in
// repositories of feature level 2 or lower.
enum Switch { kOn, kOff, kByStream };

const char* switch_value(SUM_PolicyId id, Switch s, int feature_level) {
  if (s == kByStream) return "ENABLED_BY_STREAM";
  bool yes_no = id <= SUM_POLICY_WIN_DEV_SNAP ||
                ((id == SUM_POLICY_DELIVER_REQUIRE_REBASE || id == SUM_POLICY_DELIVER_NCO_DEVSTR) &&
                 feature_level <= 2);
  if (yes_no) return s == kOn ? "True" : "False";
  return s == kOn ? "ENABLED" : "DISABLED";
}

const char* switch_word(Switch s) {
  return s == kOn ? "ENABLED" : s == kOff ? "DISABLED" : "ENABLED_BY_STREAM";
}

int switch_policies(SUM_PolicyList& list, int count, char** names, int feature_level, Switch s) {
  int changed = 0;
  for (int i = 0; i < count; i++) {
    SUM_PolicyId id = SUM_POLICY_COUNT;
    const char* name = names && names[i] ? names[i] : "";
    if (SUM_Policy::name_to_id(name, id) != 0) return SUM_FAILED;
    if (id == SUM_POLICY_PROJECT_MODEL) {
      imsg_print(IMSG_WARNING, &kCatalog, SUM_POLICY_MSG_BAD_MODEL_POLICY, switch_word(s));
      continue;
    }
    if (id == SUM_POLICY_BASELINE_NAMING_TEMPLATE) {
      imsg_print(IMSG_WARNING, &kCatalog, SUM_POLICY_MSG_BAD_TEMPLATE_POLICY, switch_word(s));
      continue;
    }
    int st = SUM_Policy::update_list(list, SUM_String(name),
                                     SUM_String(switch_value(id, s, feature_level)));
    if (st == 0)
      changed = 1;
    else if (st != SUM_POLICY_UNCHANGED)
      return SUM_FAILED;
  }
  return changed ? 0 : SUM_POLICY_UNCHANGED;
}

}  // namespace

extern "C" const imsg_catalog_t* _sum_policy_msg_table_adr(void) {
  return &kCatalog;
}

SUM_Policy::SUM_Policy(const SUM_PolicyId id) : m_id(id) {
  SUM_Trace t("SUM_Policy::SUM_Policy(const SUM_PolicyId)");
  if (id < 0) {
    char buf[256];
    imsg_sprintf(buf, sizeof buf, &kCatalog, SUM_POLICY_MSG_INVALID_ID, id);
    tbs_log_int_error("sum", buf, kUnit, 232);
  }
}

SUM_String SUM_Policy::name() {
  SUM_Trace t("SUM_Policy::name");
  if (m_name.IsEmpty() && in_table(m_id)) m_name = format_row_text(kTable[m_id].name_index);
  return m_name;
}

SUM_String SUM_Policy::description() {
  SUM_Trace t("SUM_Policy::description");
  if (m_description.IsEmpty() && in_table(m_id))
    m_description = format_row_text(kTable[m_id].description_index);
  return m_description;
}

SUM_String SUM_Policy::pvar_name() const {
  SUM_Trace t("SUM_Policy::pvar_name");
  return in_table(m_id) ? SUM_String(kTable[m_id].pvar) : SUM_String();
}

SUM_PolicyObjType SUM_Policy::obj_type() const {
  SUM_Trace t("SUM_Policy::obj_type");
  return in_table(m_id) ? kTable[m_id].obj_type : SUM_POLICY_NOT_A_POLICY;
}

int SUM_Policy::visible() const {
  SUM_Trace t("SUM_Policy::visible");
  return in_table(m_id) ? kTable[m_id].visible : 0;
}

int SUM_Policy::set_value(const SUM_String& v) {
  SUM_Trace t("SUM_Policy::set_value");
  if (v.IsEmpty()) return int_error(346);
  m_value = v;
  return 0;
}

int SUM_Policy::is_valid(SUM_PolicyId id) {
  if (in_table(id)) return 0;
  imsg_print(IMSG_ERROR, &kCatalog, SUM_POLICY_MSG_INVALID_ID, id);
  return SUM_FAILED;
}

int SUM_Policy::validate_model_value(const SUM_String& v) {
  const char* s = v;
  if (std::strcmp(s, "SIMPLE") == 0 || std::strcmp(s, "DEFAULT") == 0) return 0;
  imsg_print(IMSG_ERROR, &kCatalog, SUM_POLICY_MSG_UNKNOWN_MODEL, s);
  return SUM_NOT_FOUND;
}

int SUM_Policy::name_to_id(const char* name, SUM_PolicyId& id) {
  SUM_Trace t("SUM_Policy::name_to_id");
  const char* n = name ? name : "";
  for (int i = 0; i < SUM_POLICY_COUNT; i++)
    if (std::strcmp(n, kTable[i].pvar) == 0) {
      id = i;
      return 0;
    }
  imsg_print(IMSG_ERROR, &kCatalog, SUM_POLICY_MSG_UNKNOWN_NAME, n);
  return SUM_NOT_FOUND;
}

int SUM_Policy::update_list(SUM_PolicyList& list, const SUM_PolicyId& id, const SUM_String& value) {
  SUM_Trace t("SUM_Policy::update_list by id");
  if (list.length() == 0) return int_error(408);
  if (id == SUM_POLICY_PROJECT_MODEL) {
    int st = validate_model_value(value);
    if (st) return st;
  }
  SUM_Policy wanted(id);
  int at = list.find(wanted);
  if (at >= 0) {
    SUM_Policy& p = list[static_cast<unsigned>(at)];
    if (std::strcmp(p.m_value, value) == 0) return SUM_POLICY_UNCHANGED;
    p.set_changed(1);
    return p.set_value(value) ? SUM_FAILED : 0;
  }
  if (wanted.set_value(value)) return SUM_FAILED;
  wanted.set_changed(1);
  list.append(wanted);
  return 0;
}

int SUM_Policy::update_list(SUM_PolicyList& list, const SUM_String& name, const SUM_String& value) {
  SUM_Trace t("SUM_Policy::update_list by name");
  if (list.length() == 0) return int_error(381);
  SUM_PolicyId id = SUM_POLICY_COUNT;
  if (name.IsEmpty() || value.IsEmpty() || name_to_id(name, id) != 0) return SUM_INT_ERROR;
  return update_list(list, id, value);
}

int SUM_Policy::enable_policies(SUM_PolicyList& list, int count, char** names, int feature_level) {
  SUM_Trace t("SUM_Policy::enable_policies");
  if (list.length() == 0) return int_error(455);
  return switch_policies(list, count, names, feature_level, kOn);
}

int SUM_Policy::disable_policies(SUM_PolicyList& list, int count, char** names, int feature_level) {
  return switch_policies(list, count, names, feature_level, kOff);
}

int SUM_Policy::enable_bystr_policies(SUM_PolicyList& list, int count, char** names) {
  if (count <= 0) return SUM_POLICY_UNCHANGED;
  return switch_policies(list, count, names, 0, kByStream);
}

SUM_String sum_xml_unescape(const SUM_String& text) {
  static const struct {
    const char* entity;
    char c;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
  std::string out;
  for (const char* p = text; p && *p;) {
    bool done = false;
    for (const auto& e : kEntities) {
      const size_t n = std::strlen(e.entity);
      if (std::strncmp(p, e.entity, n) == 0) {
        out += e.c;
        p += n;
        done = true;
        break;
      }
    }
    if (!done) out += *p++;
  }
  return SUM_String(out.c_str());
}

int SUM_Policy::parse_document(const SUM_String& text, const char* root, SUM_PolicyList& out) {
  SUM_Trace t("SUM_Policy::parse_document");
  XML_Element doc;
  if (XML_Element::parse(text, doc) || !(doc.name == root)) return SUM_FAILED;
  const XML_ElementList& subs = doc.sub_elements();
  if (subs.length() > 4096) return SUM_INT_ERROR;
  for (unsigned i = 0; i < subs.length(); i++) {
    const XML_Element& e = subs[i];
    if (e.is_null()) continue;
    const char* name = e.name;
    char* end = nullptr;
    long id = std::strtol(name, &end, 10);
    if (end == name || *end || id < 0 || id >= SUM_POLICY_COUNT || e.text.IsEmpty())
      return SUM_INT_ERROR;
    SUM_Policy p(static_cast<SUM_PolicyId>(id));
    p.set_value(sum_xml_unescape(e.text));
    out.append(p);
  }
  return 0;
}

int SUM_Policy::write_document(const SUM_PolicyList& list, const char* root, SUM_String& out) {
  XML_Element doc{SUM_String(root)};
  for (unsigned i = 0; i < list.length(); i++) {
    char id[16];
    std::snprintf(id, sizeof id, "%d", list[i].policy_id());
    doc.sub_elements().append(XML_Element(SUM_String(id), sum_xml_escape(list[i].value())));
  }
  return doc.string(out, 0);
}
