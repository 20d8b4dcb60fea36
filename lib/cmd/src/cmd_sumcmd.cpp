// cmd_sumcmd.cpp - the table of the method commands' entry points that
// libcmd calls (cmd/sumcmd_hooks.h) and libcmd's calls through it.
//
// The table is a copy made when libsumcmd loads; it is written only then
// and when libsumcmd unloads, never while a command runs.
#include "cmd_sumcmd.h"

#include "cmd/cmd_stub.h"

namespace {

cmd_sumcmd_hooks_t hooks;  // all entries empty until libsumcmd loads

}  // namespace

extern "C" void cmd_sumcmd_hooks_set(const cmd_sumcmd_hooks_t* h) {
  hooks = h ? *h : cmd_sumcmd_hooks_t{};
}

int cmd__sumcmd_checkvob_wkf(cmd_checkvob_args_t* args) {
  if (hooks.checkvob_wkf) return hooks.checkvob_wkf(args);
  return cmd__unavailable("checkvob -wkf");
}

int cmd__sumcmd_chmaster_stream(cmd_chmaster_args_t* args) {
  if (hooks.chmaster_stream) return hooks.chmaster_stream(args);
  return cmd__unavailable("chmaster -stream");
}

int cmd__sumcmd_is_sum_branch(struct vob_vob_h_t_struct* vob, uint32_t branch, int32_t* is_sum) {
  if (hooks.is_sum_branch) return hooks.is_sum_branch(vob, branch, is_sum);
  *is_sum = 0;
  return 0;
}

int cmd__sumcmd_ls_print_vob_info(struct vob_vob_h_t_struct* vob) {
  if (hooks.ls_print_vob_info) return hooks.ls_print_vob_info(vob);
  return 0;
}

const cmd_sumcmd_hooks_t* cmd__sumcmd_hooks(void) {
  return &hooks;
}
