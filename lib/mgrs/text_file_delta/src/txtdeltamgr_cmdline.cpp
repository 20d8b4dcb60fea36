/*
 * txtdeltamgr_cmdline.cpp - reads the text type manager's command line
 * into a tdm_command: the operation from the program's name, its
 * positional arguments checked against the operation's table, its options
 * and lists.  Nothing here touches a container.
 */
#include "txtdeltamgr_cmdline.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include <ks/clp.h>
#include <tmgr/tmgr_protocol.h>

#include "afd_internal.h"

namespace {

/* Argument lookup and the usage error are the protocol module's, shared
 * with the binary type manager. */
using tdm_args = tmgr_args;
using tdm_usage_error = tmgr_usage_error;

void tdm__missing(const char* op) {
  afd_cnt__tbs_msg(AFD_MSG_ERROR, AFD_TBS_MISSING_ARG, op);
  afd_cnt__tbs_msg(AFD_MSG_ERROR, AFD_TBS_USAGE);
}

/* Argument i (from 1), or a usage error when it is missing. */
const char* tdm__arg(const tdm_args& a, int i) {
  return tmgr_arg(a, i);
}

[[noreturn]] void tdm__bad(const tdm_args& a, const char* arg) {
  afd_cnt__tbs_msg(AFD_MSG_ERROR, AFD_TBS_BAD_ARG, arg, a.op);
  throw tdm_usage_error();
}

const char* tdm__oid(const tdm_args& a, int i) {
  const char* oid = tdm__arg(a, i);
  if (!afd_cntutl_valid_oid(oid)) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_BAD_OID, oid);
    throw tdm_usage_error();
  }
  return oid;
}

// The numbers are read by hand: the library's span and conversion routines
// are code that nothing else of a short command runs.
int tdm__hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* The creation stamp: hexadecimal, a signed 32-bit value widened to 64 bits. */
uint64_t tdm__stamp(const tdm_args& a, int i) {
  const char* s = tdm__arg(a, i);
  const char* p = s;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  size_t n = 0;
  while (tdm__hex_digit(p[n]) >= 0) n++;
  if (n == 0 || p[n] != '\0') tdm__bad(a, s);
  while (n > 8 && *p == '0') p++, n--;
  if (n > 8) tdm__bad(a, s);
  uint32_t v = 0;
  for (; *p; p++) v = (v << 4) | static_cast<uint32_t>(tdm__hex_digit(*p));
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
}

uint32_t tdm__number(const tdm_args& a, int i) {
  const char* s = tdm__arg(a, i);
  size_t n = 0;
  uint64_t v = 0;
  for (; s[n] >= '0' && s[n] <= '9' && n <= 10; n++) v = v * 10 + static_cast<uint64_t>(s[n] - '0');
  if (n == 0 || s[n] != '\0' || n > 10) tdm__bad(a, s);
  if (v > UINT32_MAX) tdm__bad(a, s);
  return static_cast<uint32_t>(v);
}

/* ---- The operations as tables ----
 *
 * Each operation lists its positional arguments (name and kind, checked
 * in order) and the options it takes, as clp rows.  Only the first
 * argument may be one of those options, except for the lists of
 * delete_branches_versions, which follow its two paths. */

enum tdm_kind {
  TDM_PATH,  /* a file, taken as given */
  TDM_OID,   /* an object identifier */
  TDM_STAMP, /* the creation stamp, hexadecimal */
  TDM_NUMBER /* a branch or version number, decimal */
};

struct tdm_positional {
  const char* name;
  tdm_kind kind;
};

struct tdm_operation {
  tdm_op op;
  const char* name;
  std::vector<tdm_positional> positionals;
  std::vector<clp_option_t> options; /* null-ended; row r sets tdm_command::flags[r] */
  bool usage_when_bare;              /* no arguments: print the usage, exit 1 */
  bool lists;                        /* "-branches"/"-versions" lists follow the positionals */
};

clp_option_t tdm__row(const char* name, int group, const char* help) {
  return {name, CLP_KIND_FLAG, nullptr, group, nullptr, help, 0, 0};
}

const clp_option_t tdm_end_row = {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0};

const tdm_operation tdm_operations[] = {
    {TDM_OP_CREATE_ELEMENT,
     "create_element",
     {{"creation_stamp", TDM_STAMP},
      {"element_oid", TDM_OID},
      {"branch_oid", TDM_OID},
      {"version_oid", TDM_OID},
      {"new_container_pathname", TDM_PATH}},
     {tdm_end_row},
     false,
     false},
    {TDM_OP_CREATE_BRANCH,
     "create_branch",
     {{"creation_stamp", TDM_STAMP},
      {"branch_oid", TDM_OID},
      {"version_oid", TDM_OID},
      {"new_container_pathname", TDM_PATH},
      {"parent_branch_oid", TDM_OID},
      {"parent_version_oid", TDM_OID},
      {"parent_version_number", TDM_NUMBER},
      {"old_container_pathname", TDM_PATH}},
     {tdm_end_row},
     false,
     false},
    {TDM_OP_CREATE_VERSION,
     "create_version",
     {{"creation_stamp", TDM_STAMP},
      {"branch_oid", TDM_OID},
      {"version_oid", TDM_OID},
      {"version_number", TDM_NUMBER},
      {"new_container_pathname", TDM_PATH},
      {"parent_branch_oid", TDM_OID},
      {"predecessor_oid", TDM_OID},
      {"predecessor_number", TDM_NUMBER},
      {"old_container_pathname", TDM_PATH},
      {"text_pathname", TDM_PATH}},
     {tdm_end_row},
     false,
     false},
    {TDM_OP_CONSTRUCT_VERSION,
     "construct_version",
     {{"container_pathname", TDM_PATH}, {"output_pathname", TDM_PATH}, {"version_oid", TDM_OID}},
     {tdm_end_row},
     false,
     false},
    {TDM_OP_ANNOTATE,
     "annotate",
     {{"container_pathname", TDM_PATH}, {"output_pathname", TDM_PATH}, {"version_oid", TDM_OID}},
     {tdm__row("-all", 1, "also the lines of versions that do not apply"),
      tdm__row("-ancestors", 1, "also the lines removed on the way"), tdm_end_row},
     false,
     false},
    {TDM_OP_DELETE_BRANCHES_VERSIONS,
     "delete_branches_versions",
     {{"old_container_pathname", TDM_PATH}, {"new_container_pathname", TDM_PATH}},
     {tdm_end_row},
     false,
     true},
    {TDM_OP_GET_CONT_INFO,
     "get_cont_info",
     {{"container_pathname", TDM_PATH}, {"output_pathname", TDM_PATH}},
     {tdm_end_row},
     false,
     false},
    {TDM_OP_DUMP_DELTA_CONTAINER,
     "dump_delta_container",
     {{"container_pathname", TDM_PATH}},
     {tdm__row("-check_data", 0, nullptr), tdm_end_row},
     true,
     false},
};

/* Positional arguments that must be present before anything is checked. */
int tdm__needed(const tdm_operation& op) {
  return op.usage_when_bare ? 0 : static_cast<int>(op.positionals.size());
}

/* The rows of `op`, row r setting flags[r] of `cmd`. */
std::vector<clp_option_t> tdm__bind(const tdm_operation& op, tdm_command* cmd) {
  std::vector<clp_option_t> rows = op.options;
  for (size_t r = 0; r + 1 < rows.size() && r < TDM_MAX_OPTIONS; r++)
    rows[r].target = &cmd->flags[r];
  return rows;
}

/* "Usage: <operation> [options] <positionals>" from the tables. */
std::string tdm__usage(const tdm_operation& op) {
  tdm_command none;
  std::vector<clp_option_t> rows = tdm__bind(op, &none);
  std::string operands;
  for (const tdm_positional& p : op.positionals)
    operands += (operands.empty() ? "" : " ") + std::string(p.name);
  size_t n = clp_usage(op.name, rows.data(), operands.c_str(), nullptr, 0);
  std::string text(n + 1, '\0');
  clp_usage(op.name, rows.data(), operands.c_str(), text.data(), text.size());
  text.resize(n);
  text[0] = 'U';  // the type managers' usage lines start with a capital
  return text;
}

/* Takes the operation's option if the first argument is one: an argument
 * that matches no row is the first positional, as the protocol has it.
 * Gives the index (from 1) of the first positional. */
int tdm__leading_option(const tdm_operation& op, const tdm_args& a, tdm_command* cmd) {
  if (op.options.size() <= 1 || a.argc < 1) return 1;
  std::vector<clp_option_t> rows = tdm__bind(op, cmd);
  clp_list_t operands{};
  clp_parse_t how{CLP_PARSE_NO_DASHDASH, -1, CLP_PARSED, 0, -1};
  int rc = clp_parse_options_ex(1, a.argv, rows.data(), &operands, &how, nullptr, 0);
  const bool option = rc == 0 && operands.count == 0;
  clp_list_free(&operands);
  return option ? 2 : 1;
}

/* Checks the positionals in order; a missing or malformed one is a usage
 * error (thrown after its message).  Gives the index after them. */
int tdm__take(const tdm_operation& op, const tdm_args& a, int first, tdm_command* cmd) {
  for (size_t i = 0; i < op.positionals.size(); i++) {
    int at = first + static_cast<int>(i);
    switch (op.positionals[i].kind) {
      case TDM_PATH:
        cmd->text[i] = tdm__arg(a, at);
        break;
      case TDM_OID:
        cmd->text[i] = tdm__oid(a, at);
        break;
      case TDM_STAMP:
        cmd->text[i] = tdm__arg(a, at);
        cmd->value[i] = tdm__stamp(a, at);
        break;
      case TDM_NUMBER:
        cmd->text[i] = tdm__arg(a, at);
        cmd->value[i] = tdm__number(a, at);
        break;
    }
  }
  return first + static_cast<int>(op.positionals.size());
}

/* The lists after the two paths: "-branches" and "-versions" each start a
 * list that runs to the next argument starting with "-"; an argument in
 * no list is skipped. */
struct tdm_lists {
  tdm_command* cmd;
  std::vector<char*>* list = nullptr;
  enum { R_BRANCHES, R_VERSIONS };
};

int tdm__list_item(void* context, const clp_option_t*, int row, int, const char* value) {
  auto* l = static_cast<tdm_lists*>(context);
  if (row >= 0) {
    l->list = row == tdm_lists::R_BRANCHES ? &l->cmd->branches : &l->cmd->versions;
    return CLP_SEEN_GO;
  }
  if (!l->list) return CLP_SEEN_GO;
  if (!afd_cntutl_valid_oid(value)) {
    afd_cnt__msg(AFD_MSG_ERROR, AFD_M_BAD_OID, value);
    return CLP_SEEN_REJECT;
  }
  l->list->push_back(const_cast<char*>(value));
  return CLP_SEEN_GO;
}

/* Reads the lists from argument `next` (from 1); false after the message
 * of a malformed identifier in a list. */
bool tdm__take_lists(const tdm_args& a, int next, tdm_command* cmd) {
  const clp_option_t rows[] = {
      {"-branches", CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
      {"-versions", CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
      tdm_end_row,
  };
  tdm_lists l{cmd};
  /* Every argument starting with "-" is an option item; one matching no
   * row ends the current list and the walk goes on after it. */
  for (int at = next - 1; at < a.argc;) {
    clp_list_t operands{};
    clp_parse_t how{CLP_PARSE_NO_DASHDASH | CLP_PARSE_LONE_DASH_OPTION, -1, CLP_PARSED, 0, -1};
    clp_parse_options_seen(a.argc - at, a.argv + at, rows, &operands, &how, tdm__list_item, &l,
                           nullptr, 0);
    clp_list_free(&operands);
    if (how.status == CLP_PARSE_REJECTED) return false;
    if (how.status != CLP_PARSE_UNKNOWN) break;
    l.list = nullptr;
    at += how.index + 1;
  }
  return true;
}

const tdm_operation* tdm__find(const std::string& name) {
  for (const tdm_operation& op : tdm_operations)
    if (name == op.name) return &op;
  return nullptr;
}

/* The operation's arguments, argv[1..] of the program; false after the
 * messages of a usage error. */
bool tdm__parse_operation(const tdm_operation& op, int argc, char** argv, tdm_command* cmd) {
  const tdm_args a{op.name, argc, argv, tdm__missing};
  try {
    tdm__arg(a, tdm__needed(op));
    if (op.usage_when_bare && argc < 1) {
      fputs(tdm__usage(op).c_str(), stdout);
      return false;
    }
    int next = tdm__take(op, a, tdm__leading_option(op, a, cmd), cmd);
    if (op.lists && !tdm__take_lists(a, next, cmd)) return false;
  } catch (const tdm_usage_error&) {
    return false;
  }
  return true;
}

}  // namespace

void tdm_parse_command(int argc, char** argv, tdm_command* cmd) {
  *cmd = tdm_command{};
  if (argc > 1 && (strcasecmp(argv[1], "-Ver") == 0 || strcasecmp(argv[1], "-Version") == 0)) {
    cmd->action = TDM_ACT_BANNER;
    return;
  }
  if (argc > 1 && strcasecmp(argv[1], "-VerAll") == 0) {
    cmd->action = TDM_ACT_BANNER_ALL;
    return;
  }

  /* The leaf of the program's path without its extension. */
  const std::string name = tmgr_operation(argc > 0 ? argv[0] : nullptr, TMGR_EXT_ANY);
  const tdm_operation* op = tdm__find(name);
  if (!op) {
    afd_cnt__tbs_msg(AFD_MSG_ERROR, AFD_TBS_UNKNOWN_OP, name.c_str());
    afd_cnt__tbs_msg(AFD_MSG_ERROR, AFD_TBS_USAGE);
    cmd->status = 1;
    return;
  }
  if (!tdm__parse_operation(*op, argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv, cmd)) {
    cmd->status = 1;
    return;
  }
  cmd->action = TDM_ACT_RUN;
  cmd->op = op->op;
}
