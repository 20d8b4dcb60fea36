// cmd_stubs.cpp - temporary stubs of the command entry points whose
// implementation is not in this build yet.  Each answers "not available in
// this build" and fails; a stub is deleted when its command lands here.
// (The method commands' stubs live in libsumcmd.)
#include "cmd/cmd_args.h"
#include "cmd/cmd_elem_args.h"
#include "cmd/cmd_meta_args.h"
#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_stub.h"

#include "ks/imsg.h"

extern "C" {

int cmd__unavailable(const char* command) {
  imsg_print(IMSG_ERROR, nullptr, -1, "The %s command is not available in this build.\n", command);
  return 1001;
}

}  // extern "C"
