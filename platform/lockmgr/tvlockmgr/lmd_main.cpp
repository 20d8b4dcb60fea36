// lmd_main.cpp: tvlockmgr -name NAME [-f MAXFILES] [-pidfile PATH]
// The per-host lock manager of repository databases; see lmd_server.cpp.
// With -pidfile the daemon writes its process id to PATH once it owns NAME.
#include "lmd.h"
#include "lmd_server.h"

#include <ks/clp.h>

#include <cstdio>
#include <string>

namespace {

int lmd__usage(const clp_option_t* table) {
  char text[256];
  clp_usage("tvlockmgr", table, nullptr, text, sizeof text);
  fputs(text, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = nullptr;
  int max_files = LMD_DEFAULT_MAX_FILES;
  const char* pid_file = nullptr;
  const clp_option_t table[] = {
      {"-name", CLP_KIND_STRING, &name, CLP_REQUIRED, "NAME", nullptr, 0, 0},
      {"-f", CLP_KIND_INT, &max_files, 0, "MAXFILES", nullptr, 1, LM_MAX_COUNT},
      {"-pidfile", CLP_KIND_STRING, &pid_file, 0, "PATH", nullptr, 0, 0},
      {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
  };
  // Every item is an option: "--", "-" and operands are refused like unknown ones.
  clp_parse_t how{CLP_PARSE_NO_DASHDASH | CLP_PARSE_LONE_DASH_OPTION, 0, CLP_PARSED, 0, -1};
  if (clp_parse_options_ex(argc - 1, argv + 1, table, nullptr, &how, nullptr, 0)) {
    if (how.status == CLP_PARSE_BAD_NUMBER) {
      fprintf(stderr, "tvlockmgr: -f wants a number of files from 1 to %d\n", LM_MAX_COUNT);
      return 2;
    }
    return lmd__usage(table);
  }
  if (!name || !*name) return lmd__usage(table);
  // A name that looks like an option is almost surely a missing name.
  if (name[0] == '-') {
    fprintf(stderr, "tvlockmgr: -name wants a name, not \"%s\"\n", name);
    return lmd__usage(table);
  }
  if (pid_file && (!*pid_file || pid_file[0] == '-')) {
    fprintf(stderr, "tvlockmgr: -pidfile wants a path\n");
    return lmd__usage(table);
  }
  return lmd_serve(name, max_files, pid_file ? pid_file : "");
}
