// sumcmd_load.cpp - libsumcmd's side of the command layer's table of
// method-command entry points (cmd/sumcmd_hooks.h): filled when the library
// is loaded, emptied when it is unloaded, so that libcmd never calls into
// a library that is gone.
#include "cmd/sumcmd_hooks.h"
#include "sumcmd/sumcmd.h"
#include "sumcmd/sumcmd_baseline.h"
#include "sumcmd/sumcmd_component.h"

namespace {

// The checkout helper: empty until the method's checkouts land (no method
// branch); libcmd reads its entries without loading this library
// (CMD_SUMCMD_CO_HELPER in cmd/sumcmd_hooks.h).
constexpr void (*co_helper_ctor)(void*) = nullptr;
constexpr void (*co_helper_dtor)(void*) = nullptr;

// The describe block of a baseline is the same in every output form.
int bl_print_obj_info(struct vob_vob_h_t_struct* vob, uint32_t dbid, int, void*) {
  return sumcmd_bl_print_obj_info(vob, dbid);
}

struct sumcmd_registration {
  sumcmd_registration() {
    const cmd_sumcmd_hooks_t hooks = {
        sumcmd_checkvob_wkf,
        sumcmd_chmaster_stream,
        sumcmd_is_sum_branch,
        sumcmd_ls_print_vob_info,
        // The checkout helper (CMD_SUMCMD_CO_HELPER).
        co_helper_ctor,
        co_helper_dtor,
    };
    cmd_sumcmd_hooks_set(&hooks);
    cmd_sumcmd_print_hooks_t print{};
    print.comp_sprint_prop = sumcmd_comp_sprint_prop;
    print.ls_sprint_prop = sumcmd_ls_sprint_prop;
    print.bl_sprint_prop = sumcmd_bl_sprint_prop;
    print.bl_print_obj_info = bl_print_obj_info;
    print.ls_print_activity_info = sumcmd_ls_print_activity_info;
    print.ls_print_folder_info = sumcmd_ls_print_folder_info;
    print.ls_print_project_info = sumcmd_ls_print_project_info;
    print.ls_print_stream_info = sumcmd_ls_print_stream_info;
    print.ls_sprint_plevels = sumcmd_ls_sprint_plevels;
    cmd_sumcmd_print_hooks_set(&print);
  }
  ~sumcmd_registration() {
    cmd_sumcmd_print_hooks_set(nullptr);
    cmd_sumcmd_hooks_set(nullptr);
  }
} registration;

}  // namespace
