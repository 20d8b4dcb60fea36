// cmd_late.h - libcmd's calls into libsum and libcmi, bound when first made.
//
// Most commands never reach the method or the tracker integration, yet
// loading libsum and libcmi (and what they bring) with libcmd cost every
// command about 1.7 MB of mapped pages and their relocations. libcmd does
// not link them: each source of libcmd is compiled with this header first,
// which renames every call listed in CMD_LATE_ENTRIES to a function pointer
// taken from libcmdsum (the bridge that links libsum, loads libcmi on its
// first call, and installs libcmd's engine calls into libsum) loaded from
// libcmd's own folder on first use. The declarations are included here,
// before the renames, so that the sources' own includes of them are
// already done.
//
// A call missing here fails libcmd's link (-z defs), not a command: a new
// call into libsum or libcmi gets its X line below and its rename.
#ifndef CMD_LATE_H
#define CMD_LATE_H

#ifdef __cplusplus
#include "cmi/cmi_query.h"
#include "cmi/cmi_session.h"
#include "cmi/cmi_task.h"
#include "sum/sum_components.h"
#include "sum/sum_names.h"
#include "sum/sum_view.h"

#include <atomic>

#define CMD_LATE_ENTRIES(X)           \
  X(sum_act_set_name)                 \
  X(sum_baseline_set_name)            \
  X(sum_folder_set_name)              \
  X(sum_project_set_name)             \
  X(sum_stream_set_name)              \
  X(sum_version_has_baseline)         \
  X(sum_view_check_stream_cspec)      \
  X(sum_view_checkouts_allowed)       \
  X(sum_view_get_stream)              \
  X(sum_view_integration_in_progress) \
  X(sum_view_snapshot_update_allowed) \
  X(sum_vob_has_components)           \
  X(sumcmd_chview_stream)             \
  X(sumcmd_write_cspec)               \
  X(cmi_change_task)                  \
  X(cmi_commit)                       \
  X(cmi_init)                         \
  X(cmi_lsprovider)                   \
  X(cmi_mkcmprovider)                 \
  X(cmi_postop)                       \
  X(cmi_preop)                        \
  X(cmi_preop_list)                   \
  X(cmi_print_tasks)                  \
  X(cmi_query)                        \
  X(cmi_repository_in_force)          \
  X(cmi_rmprovider)                   \
  X(cmi_set_default_tasks)            \
  X(cmi_transition_list)

namespace cmd_late {

// The entry point `name`, bound once into `slot`: the process's own
// definition when it exports one (a test's recording stand-in), else
// libcmdsum's (libcmi's for the cmi_ calls, which the bridge loads). A
// process that cannot load either ends with its message, as it would have
// when starting without the library.
__attribute__((visibility("hidden"))) void* bind(std::atomic<void*>& slot, const char* name);

template <typename F>
inline F entry(std::atomic<void*>& slot, const char* name) {
  void* fn = slot.load(std::memory_order_acquire);
  return reinterpret_cast<F>(fn ? fn : bind(slot, name));
}

#define CMD_LATE__SLOT(name) extern __attribute__((visibility("hidden"))) std::atomic<void*> name;
CMD_LATE_ENTRIES(CMD_LATE__SLOT)
#undef CMD_LATE__SLOT

}  // namespace cmd_late

#define CMD_LATE(name) (::cmd_late::entry<decltype(&::name)>(::cmd_late::name, #name))

#ifndef CMD_LATE_DEFINE
#define sum_act_set_name CMD_LATE(sum_act_set_name)
#define sum_baseline_set_name CMD_LATE(sum_baseline_set_name)
#define sum_folder_set_name CMD_LATE(sum_folder_set_name)
#define sum_project_set_name CMD_LATE(sum_project_set_name)
#define sum_stream_set_name CMD_LATE(sum_stream_set_name)
#define sum_version_has_baseline CMD_LATE(sum_version_has_baseline)
#define sum_view_check_stream_cspec CMD_LATE(sum_view_check_stream_cspec)
#define sum_view_checkouts_allowed CMD_LATE(sum_view_checkouts_allowed)
#define sum_view_get_stream CMD_LATE(sum_view_get_stream)
#define sum_view_integration_in_progress CMD_LATE(sum_view_integration_in_progress)
#define sum_view_snapshot_update_allowed CMD_LATE(sum_view_snapshot_update_allowed)
#define sum_vob_has_components CMD_LATE(sum_vob_has_components)
#define sumcmd_chview_stream CMD_LATE(sumcmd_chview_stream)
#define sumcmd_write_cspec CMD_LATE(sumcmd_write_cspec)
#define cmi_change_task CMD_LATE(cmi_change_task)
#define cmi_commit CMD_LATE(cmi_commit)
#define cmi_init CMD_LATE(cmi_init)
#define cmi_lsprovider CMD_LATE(cmi_lsprovider)
#define cmi_mkcmprovider CMD_LATE(cmi_mkcmprovider)
#define cmi_postop CMD_LATE(cmi_postop)
#define cmi_preop CMD_LATE(cmi_preop)
#define cmi_preop_list CMD_LATE(cmi_preop_list)
#define cmi_print_tasks CMD_LATE(cmi_print_tasks)
#define cmi_query CMD_LATE(cmi_query)
#define cmi_repository_in_force CMD_LATE(cmi_repository_in_force)
#define cmi_rmprovider CMD_LATE(cmi_rmprovider)
#define cmi_set_default_tasks CMD_LATE(cmi_set_default_tasks)
#define cmi_transition_list CMD_LATE(cmi_transition_list)
#endif

#endif  // __cplusplus
#endif  // CMD_LATE_H
