// tvvob_cmdline.cpp - tvvob's operations as clp operation rows.
#include "tvvob_cmdline.h"

#include <vector>

#include "ks/clp_tool.h"

namespace {

#define END_ROW \
  { nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0 }

// The operation rows, each operation's option rows storing into the
// table's own fields.
struct Table {
  const char* comment = nullptr;
  int level = 0;
  int age = 3600;
  const char* eltype = nullptr;
  const char* branch = nullptr;
  const char* version = nullptr;
  const char* from = nullptr;
  const char* users = nullptr;
  clp_list_t merges{};
  int unreserved = 0, ndata = 0, keep = 0, identical = 0, replace = 0, obsolete = 0, atomic = 0;
  int disconnected = 0;
  const clp_option_t create_rows[3] = {
      {"-c", CLP_KIND_STRING, &comment, 0, "COMMENT", nullptr, 0, 0},
      {"-fl", CLP_KIND_INT, &level, 0, "LEVEL", nullptr, 0, 0},
      END_ROW,
  };
  const clp_option_t mkelem_rows[3] = {
      {"-eltype", CLP_KIND_STRING, &eltype, 0, "TYPE", nullptr, 0, 0},
      {"-c", CLP_KIND_STRING, &comment, 0, "COMMENT", nullptr, 0, 0},
      END_ROW,
  };
  const clp_option_t co_rows[8] = {
      {"-unreserved", CLP_KIND_FLAG, &unreserved, 0, nullptr, nullptr, 0, 0},
      {"-ndata", CLP_KIND_FLAG, &ndata, 0, nullptr, nullptr, 0, 0},
      {"-branch", CLP_KIND_STRING, &branch, 1, "BRANCH", nullptr, 0, 0},
      {"-version", CLP_KIND_STRING, &version, 1, "VERSION-ID", nullptr, 0, 0},
      {"-merge", CLP_KIND_APPEND, &merges, 0, "VERSION-ID", nullptr, 0, 0},
      {"-c", CLP_KIND_STRING, &comment, 0, "COMMENT", nullptr, 0, 0},
      END_ROW,
      END_ROW,
  };
  const clp_option_t ci_rows[7] = {
      {"-from", CLP_KIND_STRING, &from, 0, "FILE", nullptr, 0, 0},
      {"-keep", CLP_KIND_FLAG, &keep, 0, nullptr, nullptr, 0, 0},
      {"-identical", CLP_KIND_FLAG, &identical, 0, nullptr, nullptr, 0, 0},
      {"-branch", CLP_KIND_STRING, &branch, 0, "BRANCH", nullptr, 0, 0},
      {"-atomic", CLP_KIND_FLAG, &atomic, 0, nullptr, nullptr, 0, 0},
      {"-c", CLP_KIND_STRING, &comment, 0, "COMMENT", nullptr, 0, 0},
      END_ROW,
  };
  const clp_option_t unco_rows[3] = {
      {"-keep", CLP_KIND_FLAG, &keep, 0, nullptr, nullptr, 0, 0},
      {"-branch", CLP_KIND_STRING, &branch, 0, "BRANCH", nullptr, 0, 0},
      END_ROW,
  };
  const clp_option_t mkbranch_rows[3] = {
      {"-version", CLP_KIND_STRING, &version, 0, "VERSION-ID", nullptr, 0, 0},
      {"-c", CLP_KIND_STRING, &comment, 0, "COMMENT", nullptr, 0, 0},
      END_ROW,
  };
  const clp_option_t mklabel_rows[2] = {
      {"-replace", CLP_KIND_FLAG, &replace, 0, nullptr, nullptr, 0, 0},
      END_ROW,
  };
  const clp_option_t lock_rows[3] = {
      {"-nusers", CLP_KIND_STRING, &users, 0, "LOGIN,...", nullptr, 0, 0},
      {"-obsolete", CLP_KIND_FLAG, &obsolete, 0, nullptr, nullptr, 0, 0},
      END_ROW,
  };
  const clp_option_t scrub_rows[2] = {
      {"-age", CLP_KIND_INT, &age, 0, "SECONDS", nullptr, 0, 0},
      END_ROW,
  };
  const clp_option_t mkreplica_rows[2] = {
      {"-disconnected", CLP_KIND_FLAG, &disconnected, 0, nullptr, nullptr, 0, 0},
      END_ROW,
  };
  // In tvvob_op order.
  const clp_operation_t operations[17] = {
      {"create", create_rows, "TAG STORAGE", 2, 2},
      {"describe", nullptr, "TAG|STORAGE", 1, 1},
      {"dump", nullptr, "TAG|STORAGE", 1, 1},
      {"remove", nullptr, "TAG|STORAGE", 1, 1},
      {"stop-lockmgr", nullptr, nullptr, 0, 0},
      {"mkelem", mkelem_rows, "TAG ELEMENT", 2, 2},
      {"co", co_rows, "TAG ELEMENT FILE", 3, 3},
      {"ci", ci_rows, "TAG ELEMENT FILE [ELEMENT FILE ...]", 3, -1},
      {"unco", unco_rows, "TAG ELEMENT FILE", 3, 3},
      {"mkbranch", mkbranch_rows, "TAG ELEMENT BRANCH-TYPE", 3, 3},
      {"mklabel", mklabel_rows, "TAG ELEMENT VERSION-ID LABEL", 4, 4},
      {"lock", lock_rows, "TAG [SELECTOR|ELEMENT]", 1, 2},
      {"unlock", nullptr, "TAG [SELECTOR|ELEMENT]", 1, 2},
      {"get", nullptr, "TAG ELEMENT VERSION-ID FILE", 4, 4},
      {"scrub", scrub_rows, "TAG|STORAGE", 1, 1},
      {"mkreplica", mkreplica_rows, "TAG NEW-TAG STORAGE REPLICA", 4, 4},
      {nullptr, nullptr, nullptr, 0, 0},
  };
  Table() = default;
  ~Table() { clp_list_free(&merges); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
};

}  // namespace

std::string tvvob_usage() {
  const Table t;
  return clp_usage_text("tvvob", t.operations);
}

bool tvvob_parse_command(int argc, char** argv, tvvob_command* cmd) {
  *cmd = tvvob_command{};
  Table t;
  std::vector<std::string> given;
  int op = clp_parse_tool_command(argc, argv, t.operations, true, &given);
  if (op < 0) return false;
  cmd->op = static_cast<tvvob_op>(op);
  if (!given.empty()) cmd->name = given[0];
  if (given.size() > 1) cmd->operands.assign(given.begin() + 1, given.end());
  if (t.comment) cmd->comment = t.comment;
  if (t.eltype) cmd->eltype = t.eltype;
  if (t.branch) cmd->branch = t.branch;
  if (t.version) cmd->version = t.version;
  if (t.from) cmd->from = t.from;
  if (t.users) cmd->users = t.users;
  cmd->merges.assign(t.merges.items, t.merges.items + t.merges.count);
  cmd->unreserved = t.unreserved;
  cmd->ndata = t.ndata;
  cmd->keep = t.keep;
  cmd->identical = t.identical;
  cmd->replace = t.replace;
  cmd->obsolete = t.obsolete;
  cmd->atomic = t.atomic;
  cmd->disconnected = t.disconnected;
  cmd->feature_level = t.level;
  cmd->age = t.age;
  if (cmd->op == TVVOB_CREATE) cmd->storage = given[1];
  // ci: ELEMENT FILE pairs only with -atomic.
  if (cmd->op == TVVOB_CI &&
      (cmd->operands.size() % 2 != 0 || (!cmd->atomic && cmd->operands.size() != 2)))
    return false;
  return true;
}
