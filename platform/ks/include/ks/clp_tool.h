// clp_tool.h - the command lines of the tools that take one operation word
// ("tvvob create -tag T NAME"): the whole usage text and the parse of
// argv[1..] against the operation table.
#ifndef KS_CLP_TOOL_H
#define KS_CLP_TOOL_H

#include "ks/clp.h"

#include <string>
#include <vector>

// Every operation's usage lines, whole.
std::string clp_usage_text(const char* program, const clp_operation_t* ops);

// Parses argv[1..] (argv[0] is the program): the operation's row, or -1.
// With `strict`, options come before the operands (an item after the first
// operand is one, whatever it begins with) and an unknown item beginning
// with "-" before them is refused rather than taken for a name.
int clp_parse_tool_command(int argc, char** argv, const clp_operation_t* ops, bool strict,
                           std::vector<std::string>* operands);

#endif
