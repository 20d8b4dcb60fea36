// sumcmd_stubs.cpp - temporary stubs of the services the command layer asks
// of the method and that are not in this build yet: what asks about the
// method answers that there is nothing of it.  A stub is deleted when its
// entry point lands.
#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_stub.h"
#include "ks/imsg.h"
#include "cmd/sumcmd_args.h"
#include "sumcmd/sumcmd.h"

extern "C" {

// ---- the command layer's services (cmd/sumcmd_hooks.h) ----

// No view is a stream view yet: there is no stream to hand over.
int sumcmd_chmaster_stream(cmd_chmaster_args_t* args) {
  imsg_print(IMSG_ERROR, nullptr, -1, "The view \"%s\" is not a stream view.\n",
             args && args->view && *args->view ? args->view : ".");
  return 1001;
}

}  // extern "C"
