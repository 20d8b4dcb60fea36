// tool_args.h - the command line the audit tools share:
//
//   TOOL [-d DEPENDENCY] [-k] [--] BUILD-NAME COMMAND [ARGUMENT...]
//
// -k (keep the audit file) only where the tool offers it.  The command and
// its arguments are taken as they are, never parsed further.
#ifndef MMAKE_TOOL_ARGS_H
#define MMAKE_TOOL_ARGS_H

#include <cstring>
#include <string>
#include <vector>

struct tool_args {
  std::string dep;                // -d: the dependency named to the audit
  bool keep = false;              // -k
  std::string name;               // the DO's pathname
  std::vector<std::string> step;  // the command and its arguments
};

// True when the line is usable; false for a usage error (an unknown
// option, -d without its value, an empty build name, no command).
inline bool tool_args_parse(int argc, char** argv, bool offers_keep, tool_args* out) {
  *out = tool_args{};
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    }
    if (offers_keep && std::strcmp(argv[i], "-k") == 0)
      out->keep = true;
    else if (std::strcmp(argv[i], "-d") == 0 && i + 1 < argc)
      out->dep = argv[++i];
    else
      return false;
  }
  if (argc - i < 2 || !*argv[i] || !*argv[i + 1]) return false;
  out->name = argv[i++];
  out->step.assign(argv + i, argv + argc);
  return true;
}

#endif  // MMAKE_TOOL_ARGS_H
