// tvrgy_cmdline.cpp - tvrgy's operations as clp operation rows.
#include "tvrgy_cmdline.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ks/clp_tool.h"
#include "rgy_store.h"
#include "xdr2/rgy.h"

namespace {

// Rows in tvrgy_op order.  The operations take no options: an operand
// may begin with "-" (a text to remove, "-" for standard input).
const clp_operation_t kOperations[] = {
    {"dump", nullptr, "CLASS", 1, 1},
    {"add", nullptr, "CLASS FILE|-", 2, 2},
    {"remove", nullptr, "CLASS FIELD TEXT [REGION]", 3, 4},
    {"passwd", nullptr, nullptr, 0, 0},
    {"serve", nullptr, nullptr, 0, 0},
    {"status", nullptr, nullptr, 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

bool parse_class_arg(const char* text, int32_t* cls) {
  for (int32_t c : {0, 1, 2, 3, 4, 7, 8}) {
    const rgy::ClassInfo* ci = rgy::class_info(c);
    if (strcmp(text, ci->file) == 0 || std::to_string(c) == text) {
      *cls = c;
      return true;
    }
  }
  fprintf(stderr, "tvrgy: unknown class \"%s\"\n", text);
  return false;
}

int usage() {
  fputs(tvrgy_usage().c_str(), stderr);
  return 2;
}

}  // namespace

std::string tvrgy_usage() {
  return clp_usage_text("tvrgy", kOperations) +
         "CLASS: 0 view_object, 1 view_tag, 2 vob_object, 3 vob_tag, 4 region, 7 site, 8 stgloc\n";
}

int tvrgy_parse_command(int argc, char** argv, tvrgy_command* cmd) {
  *cmd = tvrgy_command{};
  std::vector<std::string> given;
  int op = clp_parse_tool_command(argc, argv, kOperations, false, &given);
  if (op < 0) return usage();
  cmd->op = static_cast<tvrgy_op>(op);
  if (cmd->op == TVRGY_PASSWD || cmd->op == TVRGY_SERVE || cmd->op == TVRGY_STATUS) return 0;
  if (!parse_class_arg(given[0].c_str(), &cmd->cls)) return 2;
  if (cmd->op == TVRGY_ADD) cmd->file = given[1];
  if (cmd->op != TVRGY_REMOVE) return 0;
  const char* field = given[1].c_str();
  char* end = nullptr;
  long f = strtol(field, &end, 10);
  if (!*field || *end || f < 1 || f > RGY_F_MAX) {
    fprintf(stderr, "tvrgy: field must be a number 1..%d\n", RGY_F_MAX);
    return 2;
  }
  cmd->field = static_cast<int32_t>(f);
  cmd->text = given[2];
  cmd->has_region = given.size() > 3;
  if (cmd->has_region) cmd->region = given[3];
  return 0;
}
