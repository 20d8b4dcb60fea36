// clp_tool.cpp - operation-word command lines of the tools.
#include "ks/clp_tool.h"

std::string clp_usage_text(const char* program, const clp_operation_t* ops) {
  size_t n = clp_usage_operations(program, ops, nullptr, 0);
  std::string text(n + 1, '\0');
  clp_usage_operations(program, ops, text.data(), text.size());
  text.resize(n);
  return text;
}

int clp_parse_tool_command(int argc, char** argv, const clp_operation_t* ops, bool strict,
                           std::vector<std::string>* operands) {
  clp_parse_t how{CLP_PARSE_STOP_AT_OPERAND | CLP_PARSE_NO_DASHDASH | CLP_PARSE_LONE_DASH_OPTION,
                  -1, CLP_PARSED, 0, -1};
  clp_list_t given{};
  int op = clp_parse_operation(argc > 1 ? argc - 1 : 0, argv + 1, ops, &given,
                               strict ? &how : nullptr, nullptr, 0);
  operands->assign(given.items, given.items + given.count);
  clp_list_free(&given);
  return op;
}
