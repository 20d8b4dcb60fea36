// cmd_host_int.h - what the host administration commands share (schedule,
// getlog, lsclients, hostinfo, serveradmin, getcache, setcache).
#pragma once

#include <stdint.h>

#include "tbs/log.h"

namespace cmd_host {

// The text of a status of the host services; the basic-services texts
// for the rest.
inline const char* status_text(int32_t st) {
  switch (st) {
    case 1002:
      return "Not found";
    case 1033:
      return "Nothing to change";
    case 1039:
      return "Not an always server";
    case 1044:
      return "Only this host's services can be reached";
    case 1052:
      return "Not set";
    case 1088:
      return "In use";
    default:
      return tbs_strerror(st);
  }
}

}  // namespace cmd_host
