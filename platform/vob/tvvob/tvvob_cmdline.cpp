// tvvob_cmdline.cpp - tvvob's operations as clp operation rows.
#include "tvvob_cmdline.h"

#include <vector>

#include "ks/clp.h"

namespace {

// The operation rows, create's option rows storing into its own fields.
struct Table {
  const char* comment = nullptr;
  int level = 0;
  const clp_option_t create_rows[3] = {
      {"-c", CLP_KIND_STRING, &comment, 0, "COMMENT", nullptr, 0, 0},
      {"-fl", CLP_KIND_INT, &level, 0, "LEVEL", nullptr, 0, 0},
      {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
  };
  // In tvvob_op order.
  const clp_operation_t operations[6] = {
      {"create", create_rows, "TAG STORAGE", 2, 2}, {"describe", nullptr, "TAG|STORAGE", 1, 1},
      {"dump", nullptr, "TAG|STORAGE", 1, 1},       {"remove", nullptr, "TAG|STORAGE", 1, 1},
      {"stop-lockmgr", nullptr, nullptr, 0, 0},     {nullptr, nullptr, nullptr, 0, 0},
  };
  Table() = default;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
};

}  // namespace

std::string tvvob_usage() {
  const Table t;
  size_t n = clp_usage_operations("tvvob", t.operations, nullptr, 0);
  std::string text(n + 1, '\0');
  clp_usage_operations("tvvob", t.operations, text.data(), text.size());
  text.resize(n);
  return text;
}

bool tvvob_parse_command(int argc, char** argv, tvvob_command* cmd) {
  *cmd = tvvob_command{};
  Table t;
  // Create's options come before its operands; any other item beginning
  // with "-" there is refused rather than taken for a name.
  clp_parse_t how{CLP_PARSE_STOP_AT_OPERAND | CLP_PARSE_NO_DASHDASH | CLP_PARSE_LONE_DASH_OPTION,
                  -1, CLP_PARSED, 0, -1};
  clp_list_t operands{};
  int op = clp_parse_operation(argc > 1 ? argc - 1 : 0, argv + 1, t.operations, &operands, &how,
                               nullptr, 0);
  const std::vector<std::string> given(operands.items, operands.items + operands.count);
  clp_list_free(&operands);
  if (op < 0) return false;
  cmd->op = static_cast<tvvob_op>(op);
  if (!given.empty()) cmd->name = given[0];
  if (cmd->op != TVVOB_CREATE) return true;
  cmd->storage = given[1];
  if (t.comment) cmd->comment = t.comment;
  cmd->feature_level = t.level;
  return true;
}
