// cmd_srvadm.cpp - serveradmin: the automatic restart of a server the
// broker keeps running.
#include "cmd/cmd_admin_args.h"
#include "cmd_host_int.h"
#include "cmd_rgy_int.h"

#include "xdr2/brkd.h"

namespace {

using namespace cmd_rgy;
using cmd_host::status_text;

int serveradmin(cmd_serveradmin_args_t* a) {
  const bool enable = a->action == 1;
  const char* name = a->server ? a->server : "";
  int32_t st = brkd_toggle_server_restart(enable ? "enable" : "disable", name);
  switch (st) {
    case 0:
      imsg_print(IMSG_OUTPUT, nullptr, -1, "Successfully %s auto-restart of server \"%s\".\n",
                 enable ? "enabled" : "disabled", name);
      return 0;
    case BRKD_ST_UNCHANGED:
      imsg_print(IMSG_OUTPUT, nullptr, -1,
                 "Auto-restart of server \"%s\" is already %s.  No action taken.\n", name,
                 enable ? "enabled" : "disabled");
      return 0;
    case BRKD_ST_NO_HOST:
      imsg_print(IMSG_ERROR, nullptr, -1, "Could not find server \"%s\".\n", name);
      return st;
    case BRKD_ST_NOT_ALWAYS:
      imsg_print(IMSG_ERROR, nullptr, -1, "Server \"%s\" is not an always server.\n", name);
      return st;
    default: {
      std::string text = status_text(st);
      if (const char* d = rgy_last_error(); d && *d) text += std::string(" (") + d + ")";
      imsg_print(IMSG_ERROR, nullptr, -1,
                 "Unknown error administrating server - %s. Check brkd log for details.\n",
                 text.c_str());
      return st;
    }
  }
}

}  // namespace

extern "C" int cmd_serveradmin(cmd_serveradmin_args_t* a) {
  if (!a) return kBadArg;
  return named_command("serveradmin", [&] { return serveradmin(a); });
}
