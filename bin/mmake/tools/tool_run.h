// tool_run.h - runs a build step for the audit tools: the program found
// along PATH as a shell would, its arguments never parsed by a shell.
#ifndef MMAKE_TOOL_RUN_H
#define MMAKE_TOOL_RUN_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "os/proc.h"

// The step's exit status (128 + signal when killed), or 127 when it
// cannot be started.  Started after an audit began, it runs under it.
inline int tool_run_step(const std::vector<std::string>& args) {
  if (args.empty()) return 127;
  std::string path = args[0];
  if (path.find('/') == std::string::npos) {
    const char* env = std::getenv("PATH");
    std::string dirs = env && *env ? env : "/usr/bin:/bin";
    path.clear();
    for (size_t at = 0; at <= dirs.size();) {
      size_t end = dirs.find(':', at);
      if (end == std::string::npos) end = dirs.size();
      std::string cand = (end > at ? dirs.substr(at, end - at) : ".") + "/" + args[0];
      struct stat sb;
      if (stat(cand.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && access(cand.c_str(), X_OK) == 0) {
        path = cand;
        break;
      }
      at = end + 1;
    }
    if (path.empty()) return 127;
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int status = 127;
  if (os_run(path.c_str(), argv.data(), &status) != 0) return 127;
  return status;
}

// The step as one line: the qualifier a build is known by.
inline std::string tool_step_text(const std::vector<std::string>& args) {
  std::string t;
  for (const std::string& a : args) t += (t.empty() ? "" : " ") + a;
  return t;
}

#endif  // MMAKE_TOOL_RUN_H
