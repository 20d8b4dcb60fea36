// cmdtag_late.h - libcmdtag's calls into libcmd and what libcmd maps (the
// views' and the repositories' libraries), and into libadm, bound when
// first made.
//
// mktag and rmtag of a repository tag need the registry alone: loading
// libcmd's tree for them cost each run most of its start. libcmdtag links
// the registry and the kernel libraries only; each of its sources is
// compiled with this header first, which renames every call listed in
// CMDTAG_LATE_ENTRIES to the entry point taken from libcmd (or the library
// named by its prefix) loaded from libcmdtag's own folder on first use: the
// view tags, a storage's replica, and the catalogs' texts of the messages
// the tag commands print on failure. The declarations are included here,
// before the renames, so that the sources' own includes of them are done.
//
// A call missing here fails libcmdtag's link (-z defs), not a command.
#ifndef CMDTAG_LATE_H
#define CMDTAG_LATE_H

#ifdef __cplusplus
#include "adm/adm.h"
#include "cmd/cmd_utl.h"
#include "cmd_rgy_check_int.h"
#include "cmd/mntrpc.h"
#include "ks/imsg.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_replica.h"
#include "vob/vob_tag_mounted.h"
#include "vob/vob_ver.h"

#include <atomic>

#define CMDTAG_LATE_ENTRIES(X)        \
  X(_cmd_cmd_msg_table_adr)           \
  X(cmd_utl_path_locate)              \
  X(view_cdview_view_info)            \
  X(view_create_view_tag_uuid)        \
  X(view_current_view_info)           \
  X(view_free_handle)                 \
  X(view_get_handle)                  \
  X(view_register_view_tag_ws)        \
  X(view_rm_view_tag)                 \
  X(view_ws_is_ws_view)               \
  X(vob_ob_stg_pname_to_replica_uuid) \
  X(stgloc_free_entries)              \
  X(stgloc_get_entries)

namespace cmdtag_late {

// The entry point `name`, bound once into `slot`: the process's own
// definition when it exports one (a program linking libcmd, or a test's
// recording stand-in), else that of the library loaded for it. A process
// that cannot load the library ends with its message, as it would have
// when starting without it.
__attribute__((visibility("hidden"))) void* bind(std::atomic<void*>& slot, const char* name);

template <typename F>
inline F entry(std::atomic<void*>& slot, const char* name) {
  void* fn = slot.load(std::memory_order_acquire);
  return reinterpret_cast<F>(fn ? fn : bind(slot, name));
}

#define CMDTAG_LATE__SLOT(name) \
  extern __attribute__((visibility("hidden"))) std::atomic<void*> name;
CMDTAG_LATE_ENTRIES(CMDTAG_LATE__SLOT)
#undef CMDTAG_LATE__SLOT

// vob_ob_close_all and vob_ob_end_command_reads at a command's end, where
// the process holds the repositories' library (linked, or loaded by a
// command before): with none loaded, no repository is open.
__attribute__((visibility("hidden"))) void close_repositories();
__attribute__((visibility("hidden"))) void end_repository_reads();

}  // namespace cmdtag_late

#define CMDTAG_LATE(name) (::cmdtag_late::entry<decltype(&::name)>(::cmdtag_late::name, #name))

#ifndef CMDTAG_LATE_DEFINE
#define _cmd_cmd_msg_table_adr CMDTAG_LATE(_cmd_cmd_msg_table_adr)
#define cmd_utl_path_locate CMDTAG_LATE(cmd_utl_path_locate)
#define view_cdview_view_info CMDTAG_LATE(view_cdview_view_info)
#define view_create_view_tag_uuid CMDTAG_LATE(view_create_view_tag_uuid)
#define view_current_view_info CMDTAG_LATE(view_current_view_info)
#define view_free_handle CMDTAG_LATE(view_free_handle)
#define view_get_handle CMDTAG_LATE(view_get_handle)
#define view_register_view_tag_ws CMDTAG_LATE(view_register_view_tag_ws)
#define view_rm_view_tag CMDTAG_LATE(view_rm_view_tag)
#define view_ws_is_ws_view CMDTAG_LATE(view_ws_is_ws_view)
#define vob_ob_stg_pname_to_replica_uuid CMDTAG_LATE(vob_ob_stg_pname_to_replica_uuid)
#define stgloc_free_entries CMDTAG_LATE(stgloc_free_entries)
#define stgloc_get_entries CMDTAG_LATE(stgloc_get_entries)
// libcmdtag's own copies of the registry checks libcmd and libvob export.
#define cmd_utl_validate_region cmd__region_registered
#define cmd_utl_validate_rgy_string cmd__rgy_string_ok
#define vob_utl_is_mounted_vob_pname vob_utl__tag_is_mounted
#define vob_ob_close_all ::cmdtag_late::close_repositories
#define vob_ob_end_command_reads ::cmdtag_late::end_repository_reads
#endif

#endif  // __cplusplus
#endif  // CMDTAG_LATE_H
