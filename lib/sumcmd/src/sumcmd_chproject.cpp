// placeholder
#include "cmd/sumcmd_args.h"
#include "cmd/cmd_stub.h"
extern "C" int sumcmd_chproject(sumcmd_chproject_args_t*) {
  return cmd__unavailable("chproject");
}
