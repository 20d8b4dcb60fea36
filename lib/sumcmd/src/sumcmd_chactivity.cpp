// placeholder
#include "cmd/sumcmd_args.h"
#include "cmd/cmd_stub.h"
extern "C" int sumcmd_chactivity(sumcmd_chactivity_args_t*) {
  return cmd__unavailable("chactivity");
}
extern "C" int sumcmd_setactivity(sumcmd_setactivity_args_t*) {
  return cmd__unavailable("setactivity");
}
