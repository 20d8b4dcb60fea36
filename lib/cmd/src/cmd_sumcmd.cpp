// cmd_sumcmd.cpp - the table of the method commands' entry points that
// libcmd calls (cmd/sumcmd_hooks.h) and libcmd's calls through it.
//
// The table is a copy made when libsumcmd loads; it is written only then
// and when libsumcmd unloads, never while a command runs.
#include "cmd_sumcmd.h"

#include <string.h>

#include <atomic>
#include <mutex>

#include "cmd/cmd_stub.h"
#include "ks/imsg.h"

namespace {

cmd_sumcmd_hooks_t hooks;  // all entries empty until libsumcmd loads
std::mutex hooks_mu;       // held while hooks is written, and by co_helper()
cmd_sumcmd_print_hooks_t phooks;
// Loads libsumcmd when a command first needs the table (the dispatcher's,
// which loads libcmd alone); called once, the table read after it.
std::atomic<void (*)(void)> loader{nullptr};
std::once_flag loaded;

void ensure_loaded() {
  if (void (*load)(void) = loader.load(std::memory_order_acquire)) std::call_once(loaded, load);
}

const cmd_sumcmd_hooks_t& table() {
  ensure_loaded();
  return hooks;
}

// The checkout helper's entries: read without loading libsumcmd while it
// fills none of them (CMD_SUMCMD_CO_HELPER), so that a checkout outside the
// method does not map the method's libraries to find them empty. A table
// already filled (libsumcmd loaded, or a test's) is read as it is; the lock
// orders the read after a load on another thread, which the others' once
// does for them.
struct co_helper_entries {
  void (*ctor)(void*);
  void (*dtor)(void*);
};
co_helper_entries co_helper() {
#if CMD_SUMCMD_CO_HELPER
  const cmd_sumcmd_hooks_t& t = table();
  return {t.co_helper_ctor, t.co_helper_dtor};
#else
  std::lock_guard<std::mutex> g(hooks_mu);
  return {hooks.co_helper_ctor, hooks.co_helper_dtor};
#endif
}

const cmd_sumcmd_print_hooks_t& print_table() {
  ensure_loaded();
  return phooks;
}

}  // namespace

extern "C" void cmd_sumcmd_set_loader(void (*load)(void)) {
  loader.store(load, std::memory_order_release);
}

extern "C" void cmd_sumcmd_hooks_set(const cmd_sumcmd_hooks_t* h) {
  std::lock_guard<std::mutex> g(hooks_mu);
  hooks = h ? *h : cmd_sumcmd_hooks_t{};
}

extern "C" void cmd_sumcmd_print_hooks_set(const cmd_sumcmd_print_hooks_t* h) {
  phooks = h ? *h : cmd_sumcmd_print_hooks_t{};
}

int cmd__sumcmd_checkvob_wkf(cmd_checkvob_args_t* args) {
  if (table().checkvob_wkf) return table().checkvob_wkf(args);
  return cmd__unavailable("checkvob -wkf");
}

int cmd__sumcmd_chmaster_stream(cmd_chmaster_args_t* args) {
  if (table().chmaster_stream) return table().chmaster_stream(args);
  imsg_print(IMSG_ERROR, nullptr, -1, "The view \"%s\" is not a stream view.\n",
             args && args->view && *args->view ? args->view : ".");
  return 1001;
}

int cmd__sumcmd_is_sum_branch(struct vob_vob_h_t_struct* vob, uint32_t branch, int32_t* is_sum) {
  if (table().is_sum_branch) return table().is_sum_branch(vob, branch, is_sum);
  *is_sum = 0;
  return 0;
}

int cmd__sumcmd_ls_print_vob_info(struct vob_vob_h_t_struct* vob) {
  if (table().ls_print_vob_info) return table().ls_print_vob_info(vob);
  return 0;
}

void cmd__sumcmd_co_helper_ctor(void* helper) {
  if (void (*ctor)(void*) = co_helper().ctor) return ctor(helper);
  memset(helper, 0, CMD_SUMCMD_CO_HELPER_SIZE);
}

void cmd__sumcmd_co_helper_dtor(void* helper) {
  if (void (*dtor)(void*) = co_helper().dtor) dtor(helper);
}

int cmd__sumcmd_ls_print_activity_info(const char* name, struct vob_vob_h_t_struct* vob,
                                       uint32_t dbid, int form, void* area) {
  if (print_table().ls_print_activity_info)
    return print_table().ls_print_activity_info(name, vob, dbid, form, area);
  return 0;
}

int cmd__sumcmd_ls_print_folder_info(struct vob_vob_h_t_struct* vob, uint32_t dbid, int form,
                                     void* area) {
  if (print_table().ls_print_folder_info)
    return print_table().ls_print_folder_info(vob, dbid, form, area);
  return 0;
}

int cmd__sumcmd_ls_print_project_info(struct vob_vob_h_t_struct* vob, uint32_t dbid, int form,
                                      void* area) {
  if (print_table().ls_print_project_info)
    return print_table().ls_print_project_info(vob, dbid, form, area);
  return 0;
}

int cmd__sumcmd_ls_print_stream_info(struct vob_vob_h_t_struct* vob, uint32_t dbid, int form,
                                     void* area) {
  if (print_table().ls_print_stream_info)
    return print_table().ls_print_stream_info(vob, dbid, form, area);
  return 0;
}

int cmd__sumcmd_bl_print_obj_info(struct vob_vob_h_t_struct* vob, uint32_t dbid, int form,
                                  void* area) {
  if (print_table().bl_print_obj_info)
    return print_table().bl_print_obj_info(vob, dbid, form, area);
  return 0;
}

int cmd__sumcmd_ls_sprint_prop(struct vob_vob_h_t_struct* vob, uint32_t dbid, int prop,
                               const char* modifiers, size_t size, char** buf) {
  if (print_table().ls_sprint_prop)
    return print_table().ls_sprint_prop(vob, dbid, prop, modifiers, size, buf);
  return 0;
}

int cmd__sumcmd_bl_sprint_prop(struct vob_vob_h_t_struct* vob, uint32_t dbid, int prop,
                               const char* modifiers, size_t size, char* out) {
  if (print_table().bl_sprint_prop)
    return print_table().bl_sprint_prop(vob, dbid, prop, modifiers, size, out);
  return 0;
}

int cmd__sumcmd_comp_sprint_prop(struct vob_vob_h_t_struct* vob, uint32_t dbid, int prop,
                                 const char* modifiers, size_t size, char* out) {
  if (print_table().comp_sprint_prop)
    return print_table().comp_sprint_prop(vob, dbid, prop, modifiers, size, out);
  return 0;
}

int cmd__sumcmd_ls_sprint_plevels(struct vob_vob_h_t_struct* vob, const char* modifiers,
                                  size_t size, char* out) {
  if (print_table().ls_sprint_plevels)
    return print_table().ls_sprint_plevels(vob, modifiers, size, out);
  return 0;
}

const cmd_sumcmd_hooks_t* cmd__sumcmd_hooks(void) {
  return &hooks;
}
