// cmd_utl_ftype.cpp - the element type of a new element, chosen from the
// file-typing rules, and the auto-create rules ("--mkeltype.") among them.
#include "cmd/cmd_utl_session.h"
#include "cmd_utl_int.h"

#include "ks/strutl.h"
#include "tbs/file_type.h"
#include "tbs/log.h"
#include "vob/vob_ver.h"

#include <string.h>

#include <string>

namespace {

constexpr int kNotFound = 1002;
constexpr int kFailed = 1001;
constexpr int kNoMemory = 1062;
constexpr int kBadArea = 1072;
constexpr char kRulePrefix[] = "--mkeltype.";
constexpr size_t kRulePrefixLen = sizeof kRulePrefix - 1;
constexpr int kEltypeKind = 13;

enum {
  MSG_PICK_FROM = 107,
  MSG_SUGGESTED = 108,
  MSG_CREATED = 111,
  MSG_CREATE_FAILED = 112,
  MSG_NO_MAGIC_PATH = 995,
  MSG_AUTO_FAILED = 1024,
  MSG_AUTO_COMMENT = 1576
};

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

// Messages 107 or 995, the name cleared: 1002.
int cannot_pick(const char** name) {
  char path[4096];
  if (tbs_file_type_path(path, sizeof path) == 0 && path[0])
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_PICK_FROM, path);
  else
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_MAGIC_PATH);
  if (name) *name = nullptr;
  return kNotFound;
}

}  // namespace

extern "C" {

int cmd_utl_parse_mkeltype_spec(const char* text, stg_area_t area, char** name, char** supertype,
                                char** manager, int* merge, int* ptime) {
  if (!text || strncmp(text, kRulePrefix, kRulePrefixLen) != 0) return kNotFound;
  if (!cmd__area_ok(area)) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_NO_AREA, "cmd_utl_auto_mkeltype");
    return kBadArea;
  }
  const size_t len = strlen(text + kRulePrefixLen);
  auto* rest = static_cast<char*>(stg_alloc(area, len + 1));
  if (rest) memcpy(rest, text + kRulePrefixLen, len + 1);
  if (!rest) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_NO_MEMORY);
    return kNoMemory;
  }
  // Room for every field the text can hold: one more than its dots.
  size_t fields = 1;
  for (const char* c = rest; *c; ++c) fields += *c == '.';
  auto** tokens = static_cast<char**>(stg_alloc(area, fields * sizeof(char*)));
  if (!tokens) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_NO_MEMORY);
    return kNoMemory;
  }
  int count = strutl_tokenize(rest, ".", tokens, static_cast<int>(fields));
  if (count <= 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  char* plain[4] = {};
  int nplain = 0;
  int merge_kind = CMD_MERGE_DEFAULT;
  int keep_time = 0;
  for (int i = 0; i < count && nplain < 4; ++i) {
    const char* f = tokens[i];
    if (strcmp(f, "-ptime") == 0)
      keep_time = 1;
    else if (strcmp(f, "-merge_user") == 0)
      merge_kind = CMD_MERGE_USER;
    else if (strcmp(f, "-merge_never") == 0)
      merge_kind = CMD_MERGE_NEVER;
    else if (strcmp(f, "-merge_copy") == 0)
      merge_kind = CMD_MERGE_COPY;
    else
      plain[nplain++] = tokens[i];
  }
  if (nplain < 2) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  if (nplain == 4) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_EXTRA_FIELDS);
    return kFailed;
  }
  if (name) *name = plain[0];
  if (supertype) *supertype = plain[1];
  if (manager) *manager = plain[2];
  if (merge) *merge = merge_kind;
  if (ptime) *ptime = keep_time;
  return 0;
}

int cmd_utl_make_magic_eltype(char** name, stg_area_t area, vob_vob_h_t_struct* vob,
                              const char* text, uint32_t* eltype) {
  if (name) *name = nullptr;
  if (eltype) *eltype = 0;
  char *type_name = nullptr, *super = nullptr, *manager = nullptr;
  int merge = 0, ptime = 0;
  int rc = cmd_utl_parse_mkeltype_spec(text, area, &type_name, &super, &manager, &merge, &ptime);
  if (rc != 0) return rc;
  if (imsg_get_desired_verbosity() > 1 && imsg_should_trace("cmd", 2))
    imsg_print(IMSG_OUTPUT, nullptr, -1, "Auto-create element type \"%s\".\n", type_name);
  char comment[1024];
  const char* fmt = imsg_get_text(cmd__cat(), MSG_AUTO_COMMENT);
  if (!fmt || strlen(fmt) >= sizeof comment) {
    imsg_print_shared(IMSG_WARNING, "cmd", tbs_cat(), TBS_MSG_PATH_LONG);
    comment[0] = '\0';
  } else {
    memcpy(comment, fmt, strlen(fmt) + 1);
  }
  vob_event_info_t event;
  if ((rc = vob_event_info_get_curr(vob, area, &event)) != 0) return rc;
  event.comment = comment;
  vob_vob_h_t_struct* super_vob = nullptr;
  uint32_t super_type = 0;
  if ((rc = vob_resolve_general(super, 9, vob, 1, &super_vob, &super_type, 0, 0)) != 0) return rc;
  // The repository library keeps the merge kind and time preservation of
  // a type from its supertype; the rule's own words are traced above.
  uint32_t created = 0;
  if ((rc = vob_eltype_create(vob, type_name, super_type, manager, &event, &created)) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_CREATE_FAILED, type_name);
    return rc;
  }
  imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_CREATED, type_name);
  if (name) *name = type_name;
  if (eltype) *eltype = created;
  return 0;
}

int cmd_utl_file_type(vob_vob_h_t_struct* vob, const char* pname, int auto_ok, void* /*auto_arg*/,
                      int from_rules, stg_area_t area, uint32_t* eltype, const char** name) {
  if (eltype) *eltype = 0;
  if (name) *name = nullptr;
  char** types = nullptr;
  int count = 0;
  if (!pname || tbs_file_type(pname, -2, &types, &count) != 0 || count == 0) {
    tbs_file_type_free(types, count);
    return cannot_pick(name);
  }
  // The chosen name must outlive the candidate list.
  static thread_local std::string chosen;
  std::string suggested;
  int rc = kNotFound;
  bool failed = false;
  for (int i = 0; i < count && rc != 0 && !failed; ++i) {
    const char* candidate = types[i];
    uint32_t type = 0;
    if (vob_resolve_type(vob, kEltypeKind, candidate, 1, 1, &type) == 0) {
      chosen = candidate;
      if (eltype) *eltype = type;
      rc = 0;
      break;
    }
    if (auto_ok) {
      vob_event_info_t event;
      int st = vob_event_info_get_curr(vob, area, &event);
      if (st == 0) st = vob_type_auto_mktype(vob, kEltypeKind, candidate, &event, &type);
      if (st == 0) {
        chosen = candidate;
        if (eltype) *eltype = type;
        rc = 0;
        break;
      }
      if (st != kNotFound) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_AUTO_FAILED);
        failed = true;
        break;
      }
    }
    const char* shown = candidate;
    char* rule_name = nullptr;
    if (from_rules) {
      char* made = nullptr;
      int st = cmd_utl_make_magic_eltype(&made, area, vob, candidate, &type);
      if (st == 0) {
        chosen = made ? made : "";
        if (eltype) *eltype = type;
        rc = 0;
        break;
      }
      if (st != kNotFound) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_AUTO_FAILED);
        failed = true;
        break;
      }
    } else if (cmd__area_ok(area) &&
               cmd_utl_parse_mkeltype_spec(candidate, area, &rule_name, nullptr, nullptr, nullptr,
                                           nullptr) == 0) {
      shown = rule_name;
    }
    if (suggested.size() + strlen(shown) + 10 < 1024) {
      if (!suggested.empty()) suggested += ' ';
      suggested += shown;
    }
    if (i + 1 == count) imsg_print(IMSG_ERROR, cmd__cat(), MSG_SUGGESTED, suggested.c_str());
  }
  tbs_file_type_free(types, count);
  if (rc == 0) {
    if (name) *name = chosen.c_str();
    return 0;
  }
  return cannot_pick(name);
}

}  // extern "C"
