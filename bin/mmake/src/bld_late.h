// bld_late.h - libbuild's calls into the view, repository, record and
// build-host libraries, bound when first made.
//
// A build outside every view never opens a view or a repository, yet
// loading libview, libvob (with the database engine), libcm and libxdr2
// with libbuild cost every make about 2.7 MB of mapped pages and
// most of its start-up relocations. libbuild does not link them: each of
// its sources is compiled with this header first, which renames every call
// listed in BLD_LATE_ENTRIES to a function pointer taken from libbuild_repo
// (the bridge that links them, bld_bridge.cpp) loaded from libbuild's own
// folder on first use. The calls that find a path's view ask
// view_probe_may_be_in_copy_area first and answer "not in a view" without
// loading anything when no copy area's marker is above the path, and the
// calls that end a repository's reads do nothing while libvob is not in the
// process; so does the question whether an audit is running, when none is
// inherited. The
// declarations are included here, before the renames, so that the sources'
// own includes of them are already done.
//
// A call missing here fails libbuild's link (-z defs), not a build: a new
// call into those libraries gets its X line below and its rename.
#ifndef BLD_LATE_H
#define BLD_LATE_H

#ifdef __cplusplus
// First: a status call answers 1052 for a missing file, and the name
// VIEW_ST_NOT_FOUND means 1052 only where view/xstat.h comes first.
#include "view/xstat.h"

#include "bld_bridge.h"
#include "cm/cr_deps.h"
#include "nt/ntregy.h"
#include "os/proc.h"
#include "os/watch.h"
#include "tbs/cr.h"
#include "tbs/log.h"
#include "tbs/vpath.h"
#include "view/view.h"
#include "view/view_audit.h"
#include "view/view_bld.h"
#include "vob/resolve.h"
#include "vob/vob.h"
#include "vob/vob_check.h"
#include "vob/vob_do.h"
#include "vob/vob_ver.h"
#include "vob/vob_view.h"
#include "xdr2/brkd.h"

#include <atomic>

#define BLD_LATE_ENTRIES(X)            \
  X(brkd_free_handle)                  \
  X(brkd_get_handle)                   \
  X(brkd_remote_build_request_hi)      \
  X(cm_do_create_junk_dirs_with_hook)  \
  X(cr_utl_abspname_to_viewrel)        \
  X(view_audit_get_state)              \
  X(view_audit_hold_records)           \
  X(view_audit_marker)                 \
  X(view_audit_set_bhandle)            \
  X(view_audit_start)                  \
  X(view_audit_start_made)             \
  X(view_audit_stop)                   \
  X(view_audit_stop_records)           \
  X(view_audit_sync)                   \
  X(view_bld_get_ref_time)             \
  X(view_bld_session_check)            \
  X(view_bld_session_flags)            \
  X(view_bld_session_free)             \
  X(view_cdview_view_info)             \
  X(view_do_put_cr)                    \
  X(view_free_handle)                  \
  X(view_get_fhandle)                  \
  X(view_get_handle_by_tag)            \
  X(view_get_handle_by_uuid)           \
  X(view_get_host)                     \
  X(view_get_host_path)                \
  X(view_get_oids)                     \
  X(view_get_oids_known)               \
  X(view_get_oids_held)                \
  X(view_get_uuid)                     \
  X(view_inventory_vobs)               \
  X(view_last_error)                   \
  X(view_mfs_set_audited_obj_vobextpn) \
  X(view_obj_register)                 \
  X(view_set_bhandle)                  \
  X(view_vob_get_path)                 \
  X(view_wink_in)                      \
  X(view_ws_lookup_pn)                 \
  X(vob_branch_get_pname)              \
  X(vob_branch_get_pred_ver)           \
  X(vob_do_add_ref)                    \
  X(vob_do_container_pname)            \
  X(vob_do_create_with_cr)             \
  X(vob_do_delete)                     \
  X(vob_do_get_cr)                     \
  X(vob_do_next_named_dos)             \
  X(vob_do_oid_get_shared)             \
  X(vob_do_oid_to_vobh)                \
  X(vob_event_info_get_curr)           \
  X(vob_ob_close_all)                  \
  X(vob_ob_cursor_close)               \
  X(vob_ob_end_reads)                  \
  X(vob_ob_get_tag)                    \
  X(vob_ob_get_vob_oid)                \
  X(vob_ob_mount_pname_to_vobh)        \
  X(vob_ob_stg_pname_to_vobh)          \
  X(vob_obj_get_oid)                   \
  X(vob_obj_oid_to_dbid)               \
  X(vob_obj_to_pname)                  \
  X(vob_resolve_abspn_cond)            \
  X(vob_resolve_nsdir)                 \
  X(vob_utl_compare)                   \
  X(vob_utl_wait4_unlock_voblist)      \
  X(vob_ver_get_branch)                \
  X(vob_ver_get_elem)                  \
  X(vob_ver_get_ver_num)               \
  X(vob_view_get_hooks)                \
  X(ws_find_ws_root_external)          \
  X(ws_get_view)                       \
  X(bld_bridge_audit_create_file)      \
  X(bld_bridge_audit_file_name)        \
  X(bld_bridge_audit_marker_name)      \
  X(bld_bridge_audit_read_bytes)       \
  X(bld_bridge_audit_read_file)        \
  X(bld_bridge_stg_crc32)

// The calls into libtbs that libbuild does not carry itself (it compiles in
// the product directories, the edition and the OIDs, which every make asks
// at its start): records, status and error texts, the view root. They bind
// to libtbs alone, loaded beside libbuild on first use, so a make that
// prints no message of the library maps no libtbs.
#define BLD_LATE_TBS_ENTRIES(X) \
  X(_tbs_tbs_msg_table_adr)     \
  X(tbs_cr_decode)              \
  X(tbs_cr_decode_block_size)   \
  X(tbs_cr_decode_in)           \
  X(tbs_cr_encode)              \
  X(tbs_cr_free)                \
  X(tbs_cr_slink_text)          \
  X(tbs_errno2status)           \
  X(tbs_log_int_error)          \
  X(tbs_strerror)               \
  X(tbs_view_root)

// The system library's calls whose state it keeps for the whole process
// (the watch holds the view library shares, the random pool): bound to
// libtvos on first use, so a make that reaches none of them maps no
// libtvos. Its loader and the host name (a cache) are compiled in.
#define BLD_LATE_TVOS_ENTRIES(X) \
  X(os_random_bytes)             \
  X(os_watch_held)               \
  X(os_watch_hold)               \
  X(os_watch_release)

namespace bld_late {

// The entry point `name`, bound once into `slot`: the process's own
// definition when it exports one, else the bridge's. A process that cannot
// load the bridge ends with its message, as it would have when starting
// without the libraries.
__attribute__((visibility("hidden"))) void* bind(std::atomic<void*>& slot, const char* name);

// The same for libtbs's entry points, from libtbs.
__attribute__((visibility("hidden"))) void* bind_tbs(std::atomic<void*>& slot, const char* name);

// The same for libtvos's entry points, from libtvos.
__attribute__((visibility("hidden"))) void* bind_tvos(std::atomic<void*>& slot, const char* name);

template <typename F>
inline F entry(std::atomic<void*>& slot, const char* name) {
  void* fn = slot.load(std::memory_order_acquire);
  return reinterpret_cast<F>(fn ? fn : bind(slot, name));
}

template <typename F>
inline F tbs_entry(std::atomic<void*>& slot, const char* name) {
  void* fn = slot.load(std::memory_order_acquire);
  return reinterpret_cast<F>(fn ? fn : bind_tbs(slot, name));
}

template <typename F>
inline F tvos_entry(std::atomic<void*>& slot, const char* name) {
  void* fn = slot.load(std::memory_order_acquire);
  return reinterpret_cast<F>(fn ? fn : bind_tvos(slot, name));
}

#define BLD_LATE__SLOT(name) extern __attribute__((visibility("hidden"))) std::atomic<void*> name;
BLD_LATE_ENTRIES(BLD_LATE__SLOT)
BLD_LATE_TBS_ENTRIES(BLD_LATE__SLOT)
BLD_LATE_TVOS_ENTRIES(BLD_LATE__SLOT)
#undef BLD_LATE__SLOT

// The view-finding calls, answered here when no marker is above the path.
__attribute__((visibility("hidden"))) int probed_view_cdview_view_info(
    char* tag, size_t tag_size, char* gpath, size_t gpath_size, char* host, size_t host_size,
    char* hpath, size_t hpath_size, tbs_uuid_t* uuid);
__attribute__((visibility("hidden"))) int probed_ws_get_view(const char* pname,
                                                             tbs_uuid_t* view_uuid);
__attribute__((visibility("hidden"))) int probed_ws_find_ws_root_external(const char* pname,
                                                                          size_t size, char* root);
// The audit's state: none while the view library is not in the process and
// no audit was inherited through the environment.
__attribute__((visibility("hidden"))) int probed_view_audit_get_state(view_bhandle_t* bhandle,
                                                                      char* buf, size_t size,
                                                                      uint32_t* flags);
// The repository library's calls that end or close what it opened: nothing
// to do, and nothing loaded, while the library is not in the process.
__attribute__((visibility("hidden"))) void probed_vob_ob_end_reads(void);
__attribute__((visibility("hidden"))) void probed_vob_ob_close_all(void);

}  // namespace bld_late

#define BLD_LATE(name) (::bld_late::entry<decltype(&::name)>(::bld_late::name, #name))
#define BLD_LATE_TBS(name) (::bld_late::tbs_entry<decltype(&::name)>(::bld_late::name, #name))
#define BLD_LATE_TVOS(name) (::bld_late::tvos_entry<decltype(&::name)>(::bld_late::name, #name))

#ifndef BLD_LATE_DEFINE
#define brkd_free_handle BLD_LATE(brkd_free_handle)
#define brkd_get_handle BLD_LATE(brkd_get_handle)
#define brkd_remote_build_request_hi BLD_LATE(brkd_remote_build_request_hi)
#define cm_do_create_junk_dirs_with_hook BLD_LATE(cm_do_create_junk_dirs_with_hook)
#define cr_utl_abspname_to_viewrel BLD_LATE(cr_utl_abspname_to_viewrel)
#define view_audit_hold_records BLD_LATE(view_audit_hold_records)
#define view_audit_marker BLD_LATE(view_audit_marker)
#define view_audit_set_bhandle BLD_LATE(view_audit_set_bhandle)
#define view_audit_start BLD_LATE(view_audit_start)
#define view_audit_start_made BLD_LATE(view_audit_start_made)
#define view_audit_stop BLD_LATE(view_audit_stop)
#define view_audit_stop_records BLD_LATE(view_audit_stop_records)
#define view_audit_sync BLD_LATE(view_audit_sync)
#define view_bld_get_ref_time BLD_LATE(view_bld_get_ref_time)
#define view_bld_session_check BLD_LATE(view_bld_session_check)
#define view_bld_session_flags BLD_LATE(view_bld_session_flags)
#define view_bld_session_free BLD_LATE(view_bld_session_free)
#define view_do_put_cr BLD_LATE(view_do_put_cr)
#define view_free_handle BLD_LATE(view_free_handle)
#define view_get_fhandle BLD_LATE(view_get_fhandle)
#define view_get_handle_by_tag BLD_LATE(view_get_handle_by_tag)
#define view_get_handle_by_uuid BLD_LATE(view_get_handle_by_uuid)
#define view_get_host BLD_LATE(view_get_host)
#define view_get_host_path BLD_LATE(view_get_host_path)
#define view_get_oids BLD_LATE(view_get_oids)
#define view_get_oids_known BLD_LATE(view_get_oids_known)
#define view_get_oids_held BLD_LATE(view_get_oids_held)
#define view_get_uuid BLD_LATE(view_get_uuid)
#define view_inventory_vobs BLD_LATE(view_inventory_vobs)
#define view_last_error BLD_LATE(view_last_error)
#define view_mfs_set_audited_obj_vobextpn BLD_LATE(view_mfs_set_audited_obj_vobextpn)
#define view_obj_register BLD_LATE(view_obj_register)
#define view_set_bhandle BLD_LATE(view_set_bhandle)
#define view_vob_get_path BLD_LATE(view_vob_get_path)
#define view_wink_in BLD_LATE(view_wink_in)
#define view_ws_lookup_pn BLD_LATE(view_ws_lookup_pn)
#define vob_branch_get_pname BLD_LATE(vob_branch_get_pname)
#define vob_branch_get_pred_ver BLD_LATE(vob_branch_get_pred_ver)
#define vob_do_add_ref BLD_LATE(vob_do_add_ref)
#define vob_do_container_pname BLD_LATE(vob_do_container_pname)
#define vob_do_create_with_cr BLD_LATE(vob_do_create_with_cr)
#define vob_do_delete BLD_LATE(vob_do_delete)
#define vob_do_get_cr BLD_LATE(vob_do_get_cr)
#define vob_do_next_named_dos BLD_LATE(vob_do_next_named_dos)
#define vob_do_oid_get_shared BLD_LATE(vob_do_oid_get_shared)
#define vob_do_oid_to_vobh BLD_LATE(vob_do_oid_to_vobh)
#define vob_event_info_get_curr BLD_LATE(vob_event_info_get_curr)
#define vob_ob_cursor_close BLD_LATE(vob_ob_cursor_close)
#define vob_ob_get_tag BLD_LATE(vob_ob_get_tag)
#define vob_ob_get_vob_oid BLD_LATE(vob_ob_get_vob_oid)
#define vob_ob_mount_pname_to_vobh BLD_LATE(vob_ob_mount_pname_to_vobh)
#define vob_ob_stg_pname_to_vobh BLD_LATE(vob_ob_stg_pname_to_vobh)
#define vob_obj_get_oid BLD_LATE(vob_obj_get_oid)
#define vob_obj_oid_to_dbid BLD_LATE(vob_obj_oid_to_dbid)
#define vob_obj_to_pname BLD_LATE(vob_obj_to_pname)
#define vob_resolve_abspn_cond BLD_LATE(vob_resolve_abspn_cond)
#define vob_resolve_nsdir BLD_LATE(vob_resolve_nsdir)
#define vob_utl_compare BLD_LATE(vob_utl_compare)
#define vob_utl_wait4_unlock_voblist BLD_LATE(vob_utl_wait4_unlock_voblist)
#define vob_ver_get_branch BLD_LATE(vob_ver_get_branch)
#define vob_ver_get_elem BLD_LATE(vob_ver_get_elem)
#define vob_ver_get_ver_num BLD_LATE(vob_ver_get_ver_num)
#define vob_view_get_hooks BLD_LATE(vob_view_get_hooks)
#define bld_bridge_audit_create_file BLD_LATE(bld_bridge_audit_create_file)
#define bld_bridge_audit_file_name BLD_LATE(bld_bridge_audit_file_name)
#define bld_bridge_audit_marker_name BLD_LATE(bld_bridge_audit_marker_name)
#define bld_bridge_audit_read_bytes BLD_LATE(bld_bridge_audit_read_bytes)
#define bld_bridge_audit_read_file BLD_LATE(bld_bridge_audit_read_file)
#define bld_bridge_stg_crc32 BLD_LATE(bld_bridge_stg_crc32)
#define _tbs_tbs_msg_table_adr BLD_LATE_TBS(_tbs_tbs_msg_table_adr)
#define tbs_cr_decode BLD_LATE_TBS(tbs_cr_decode)
#define tbs_cr_decode_block_size BLD_LATE_TBS(tbs_cr_decode_block_size)
#define tbs_cr_decode_in BLD_LATE_TBS(tbs_cr_decode_in)
#define tbs_cr_encode BLD_LATE_TBS(tbs_cr_encode)
#define tbs_cr_free BLD_LATE_TBS(tbs_cr_free)
#define tbs_cr_slink_text BLD_LATE_TBS(tbs_cr_slink_text)
#define tbs_errno2status BLD_LATE_TBS(tbs_errno2status)
#define tbs_log_int_error BLD_LATE_TBS(tbs_log_int_error)
#define tbs_strerror BLD_LATE_TBS(tbs_strerror)
#define tbs_view_root BLD_LATE_TBS(tbs_view_root)
#define os_random_bytes BLD_LATE_TVOS(os_random_bytes)
#define os_watch_held BLD_LATE_TVOS(os_watch_held)
#define os_watch_hold BLD_LATE_TVOS(os_watch_hold)
#define os_watch_release BLD_LATE_TVOS(os_watch_release)
#define view_cdview_view_info ::bld_late::probed_view_cdview_view_info
#define ws_find_ws_root_external ::bld_late::probed_ws_find_ws_root_external
#define ws_get_view ::bld_late::probed_ws_get_view
#define view_audit_get_state ::bld_late::probed_view_audit_get_state
#define vob_ob_close_all ::bld_late::probed_vob_ob_close_all
#define vob_ob_end_reads ::bld_late::probed_vob_ob_end_reads
#endif

#endif  // __cplusplus
#endif  // BLD_LATE_H
