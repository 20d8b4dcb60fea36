// cmd_late.h - libcmd's calls into libsum and libcmi, and into libcm and
// libmsadm, bound when first made.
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
// The configuration records (libcm), replica administration (libmsadm),
// host administration and storage locations (libadm) and the file
// system's parameters (libnt, with libwinreg) and the file-system driver's
// channel (libkfs: mounts, the driver's caches) serve a few commands only,
// and the tag registration, tag-name checks and the "mntrpc" catalog
// (libcmdtag, which tolvtool loads alone for mktag and rmtag) those that
// make, name or mount tags;
// the calls of CMD_LATE_OWN_ENTRIES are taken from those libraries
// themselves, loaded from libcmd's folder on first use, so that the other
// commands do not map them. libadm's table of value bits is reached by a
// call for the same reason.
//
// A few questions are answered here without the libraries where their
// answer is sure and no trace of theirs can print (cmd_late.cpp): a
// repository the integration does not cover, a view with no stream, and
// the session of element creation, checkout and checkin while it meets
// only such repositories.
//
// A call missing here fails libcmd's link (-z defs), not a command: a new
// call into one of these libraries gets its X line below and its rename.
#ifndef CMD_LATE_H
#define CMD_LATE_H

#ifdef __cplusplus
#include "adm/adm.h"
#include "adm/adm_rinfo.h"
#include "cmd/cmd_tag.h"
#include "cmd/cmd_utl.h"
#include "cmd/mntrpc.h"
#include "cmi/cmi_query.h"
#include "cmi/cmi_session.h"
#include "cmi/cmi_task.h"
#include "cm/cr.h"
#include "cm/do.h"
#include "kfs/kfs.h"
#include "msadm/msadm.h"
#include "nt/ntregy.h"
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

#define CMD_LATE_OWN_ENTRIES(X)              \
  X(adm_clnt_list_free)                      \
  X(adm_clnt_list_get)                       \
  X(adm_free_handle)                         \
  X(adm_get_handle)                          \
  X(adm_host_record_free)                    \
  X(adm_host_record_get)                     \
  X(adm_hostinfo)                            \
  X(adm_kfs_get_persistent)                  \
  X(adm_kfs_get_tunables)                    \
  X(adm_kfs_set_tunables)                    \
  X(adm_kfs_value_bits_table)                \
  X(adm_local_host_name)                     \
  X(adm_log_close)                           \
  X(adm_log_dealloc_entries)                 \
  X(adm_log_free_list)                       \
  X(adm_log_get)                             \
  X(adm_log_list)                            \
  X(adm_log_open)                            \
  X(adm_log_position)                        \
  X(adm_prop_free_properties)                \
  X(adm_prop_free_split)                     \
  X(adm_prop_get_properties)                 \
  X(adm_prop_split)                          \
  X(adm_rinfo_close)                         \
  X(adm_rinfo_encode_close)                  \
  X(adm_rinfo_encode_init)                   \
  X(adm_rinfo_encode_write_record)           \
  X(adm_rinfo_free_list)                     \
  X(adm_rinfo_get)                           \
  X(adm_rinfo_get_free)                      \
  X(adm_rinfo_list)                          \
  X(adm_rinfo_open)                          \
  X(adm_rinfo_scrub)                         \
  X(ntregy_add_persistent_vob)               \
  X(ntregy_get_kfs_param)                    \
  X(ntregy_remove_persistent_vob)            \
  X(stgloc_create)                           \
  X(stgloc_dump_entries)                     \
  X(stgloc_entry_dtor)                       \
  X(stgloc_free_entries)                     \
  X(stgloc_get_entries)                      \
  X(stgloc_get_entry)                        \
  X(stgloc_is_old_stgloc)                    \
  X(stgloc_is_stgloc)                        \
  X(stgloc_kind_of_word)                     \
  X(stgloc_register_obsolete)                \
  X(stgloc_remove_by_storage)                \
  X(stgloc_remove_by_tag)                    \
  X(stgloc_rgy_kind_val)                     \
  X(cm_cr_free)                              \
  X(cm_cr_get_builder)                       \
  X(cm_cr_get_cr)                            \
  X(cm_do_create_junk_dirs_without_hook)     \
  X(cm_do_winkin)                            \
  X(cr_utl_compare_fs_objs)                  \
  X(cr_utl_create_ft)                        \
  X(cr_utl_create_shared_tables)             \
  X(cr_utl_destroy_ft)                       \
  X(cr_utl_destroy_shared_tables)            \
  X(cr_utl_dump_cr)                          \
  X(cr_utl_enter_cr_in_ft)                   \
  X(cr_utl_get_mfs_groups)                   \
  X(cr_utl_get_name_ext)                     \
  X(cr_utl_get_non_mfs_groups)               \
  X(cr_utl_parallel_walk_crs_in_views)       \
  X(cr_utl_shared_vob)                       \
  X(cr_utl_view_has_oid)                     \
  X(cr_utl_walk_cr_versions)                 \
  X(cr_utl_walk_crs)                         \
  X(msadm_free_handle)                       \
  X(msadm_get_server_version)                \
  X(msadm_rfm_get_app_perms)                 \
  X(msadm_rmtadm_free_handle)                \
  X(msadm_vob_rfm_check_acc)                 \
  X(msadm_vob_rfm_get_acl)                   \
  X(msadm_vob_rfm_get_handle)                \
  X(msadm_vob_rfm_request_genl)              \
  X(msadm_vob_rfm_set_acl)                   \
  X(msadm_vob_rmtadm_get_handle)             \
  X(msadm_vob_rmtadm_get_local_path)         \
  X(msadm_vob_rmtadm_get_replica_properties) \
  X(kfs_free_tags)                           \
  X(kfs_ioctl)                               \
  X(kfs_mount_rec_encode)                    \
  X(kfs_mount_rec_size)                      \
  X(kfs_mounted_tags)                        \
  X(kfs_tag_is_mounted)                      \
  X(kfs_text)                                \
  X(kfs_view_root_close)                     \
  X(kfs_view_root_open_sil)                  \
  X(poolmap_crack_mapstring)                 \
  X(poolmap_crack_mntopts)                   \
  X(cmd_mktag_register_viewtag)              \
  X(cmd_mktag_register_vobtag)               \
  X(cmd_utl_check_hostpaths)                 \
  X(cmd_utl_is_ok_view_tag)                  \
  X(cmd_utl_valid_vob_tag_syntax)            \
  X(mntrpc_mount_options_need_priv)          \
  X(_mntrpc_mntrpc_msg_table_adr)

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
CMD_LATE_OWN_ENTRIES(CMD_LATE__SLOT)
#undef CMD_LATE__SLOT

}  // namespace cmd_late

#define CMD_LATE(name) (::cmd_late::entry<decltype(&::name)>(::cmd_late::name, #name))

namespace cmd_late {

// cmi_init for a command that ignores its status, the session deferred
// while it has only "not in force" to say: the integration library is
// loaded, and the real session opened, by the first step on an element of
// a repository the integration covers. Element creation, checkout and
// checkin only (their sessions' steps begin with that question).
__attribute__((visibility("hidden"))) void cmi_init_deferred(int op_kind, cmi_session_t** session);

// The steps of a session, deferred or not, and the two questions the
// command layer answers itself where it can: a repository the
// integration does not cover, and a view with no stream.
__attribute__((visibility("hidden"))) int preop(cmi_session_t* session, const char* view_tag,
                                                vob_vob_h_t_struct* vob, uint32_t brtype,
                                                uint32_t ver, const char* pname);
__attribute__((visibility("hidden"))) int preop_list(cmi_session_t* session, const char* view_tag,
                                                     void* none, int count,
                                                     cmi_task_check_t* entries);
__attribute__((visibility("hidden"))) int postop(cmi_session_t* session, const char* view_tag,
                                                 vob_vob_h_t_struct* vob, uint32_t type,
                                                 const char* selector, uint32_t ver,
                                                 const char* pname);
__attribute__((visibility("hidden"))) int commit(cmi_session_t* session, int abort_flag);
__attribute__((visibility("hidden"))) int repository_in_force(vob_vob_h_t_struct* vob,
                                                              int* in_force);
__attribute__((visibility("hidden"))) int checkouts_allowed(view_handle* view,
                                                            vob_vob_h_t_struct* vob, uint32_t elem,
                                                            void* context, int* is_stream,
                                                            int* allowed);

}  // namespace cmd_late

#ifndef CMD_LATE_DEFINE
#define sum_act_set_name CMD_LATE(sum_act_set_name)
#define sum_baseline_set_name CMD_LATE(sum_baseline_set_name)
#define sum_folder_set_name CMD_LATE(sum_folder_set_name)
#define sum_project_set_name CMD_LATE(sum_project_set_name)
#define sum_stream_set_name CMD_LATE(sum_stream_set_name)
#define sum_version_has_baseline CMD_LATE(sum_version_has_baseline)
#define sum_view_check_stream_cspec CMD_LATE(sum_view_check_stream_cspec)
#define sum_view_checkouts_allowed ::cmd_late::checkouts_allowed
#define sum_view_get_stream CMD_LATE(sum_view_get_stream)
#define sum_view_integration_in_progress CMD_LATE(sum_view_integration_in_progress)
#define sum_view_snapshot_update_allowed CMD_LATE(sum_view_snapshot_update_allowed)
#define sum_vob_has_components CMD_LATE(sum_vob_has_components)
#define sumcmd_chview_stream CMD_LATE(sumcmd_chview_stream)
#define sumcmd_write_cspec CMD_LATE(sumcmd_write_cspec)
#define cmi_change_task CMD_LATE(cmi_change_task)
#define cmi_commit ::cmd_late::commit
#define cmi_init CMD_LATE(cmi_init)
#define cmi_lsprovider CMD_LATE(cmi_lsprovider)
#define cmi_mkcmprovider CMD_LATE(cmi_mkcmprovider)
#define cmi_postop ::cmd_late::postop
#define cmi_preop ::cmd_late::preop
#define cmi_preop_list ::cmd_late::preop_list
#define cmi_print_tasks CMD_LATE(cmi_print_tasks)
#define cmi_query CMD_LATE(cmi_query)
#define cmi_repository_in_force ::cmd_late::repository_in_force
#define cmi_rmprovider CMD_LATE(cmi_rmprovider)
#define cmi_set_default_tasks CMD_LATE(cmi_set_default_tasks)
#define cmi_transition_list CMD_LATE(cmi_transition_list)
#define adm_clnt_list_free CMD_LATE(adm_clnt_list_free)
#define adm_clnt_list_get CMD_LATE(adm_clnt_list_get)
#define adm_free_handle CMD_LATE(adm_free_handle)
#define adm_get_handle CMD_LATE(adm_get_handle)
#define adm_host_record_free CMD_LATE(adm_host_record_free)
#define adm_host_record_get CMD_LATE(adm_host_record_get)
#define adm_hostinfo CMD_LATE(adm_hostinfo)
#define adm_kfs_get_persistent CMD_LATE(adm_kfs_get_persistent)
#define adm_kfs_get_tunables CMD_LATE(adm_kfs_get_tunables)
#define adm_kfs_set_tunables CMD_LATE(adm_kfs_set_tunables)
#define adm_local_host_name CMD_LATE(adm_local_host_name)
#define adm_log_close CMD_LATE(adm_log_close)
#define adm_log_dealloc_entries CMD_LATE(adm_log_dealloc_entries)
#define adm_log_free_list CMD_LATE(adm_log_free_list)
#define adm_log_get CMD_LATE(adm_log_get)
#define adm_log_list CMD_LATE(adm_log_list)
#define adm_log_open CMD_LATE(adm_log_open)
#define adm_log_position CMD_LATE(adm_log_position)
#define adm_prop_free_properties CMD_LATE(adm_prop_free_properties)
#define adm_prop_free_split CMD_LATE(adm_prop_free_split)
#define adm_prop_get_properties CMD_LATE(adm_prop_get_properties)
#define adm_prop_split CMD_LATE(adm_prop_split)
#define adm_rinfo_close CMD_LATE(adm_rinfo_close)
#define adm_rinfo_encode_close CMD_LATE(adm_rinfo_encode_close)
#define adm_rinfo_encode_init CMD_LATE(adm_rinfo_encode_init)
#define adm_rinfo_encode_write_record CMD_LATE(adm_rinfo_encode_write_record)
#define adm_rinfo_free_list CMD_LATE(adm_rinfo_free_list)
#define adm_rinfo_get CMD_LATE(adm_rinfo_get)
#define adm_rinfo_get_free CMD_LATE(adm_rinfo_get_free)
#define adm_rinfo_list CMD_LATE(adm_rinfo_list)
#define adm_rinfo_open CMD_LATE(adm_rinfo_open)
#define adm_rinfo_scrub CMD_LATE(adm_rinfo_scrub)
#define kfs_free_tags CMD_LATE(kfs_free_tags)
#define kfs_ioctl CMD_LATE(kfs_ioctl)
#define kfs_mount_rec_encode CMD_LATE(kfs_mount_rec_encode)
#define kfs_mount_rec_size CMD_LATE(kfs_mount_rec_size)
#define kfs_mounted_tags CMD_LATE(kfs_mounted_tags)
#define kfs_tag_is_mounted CMD_LATE(kfs_tag_is_mounted)
#define kfs_text CMD_LATE(kfs_text)
#define kfs_view_root_close CMD_LATE(kfs_view_root_close)
#define kfs_view_root_open_sil CMD_LATE(kfs_view_root_open_sil)
#define poolmap_crack_mapstring CMD_LATE(poolmap_crack_mapstring)
#define poolmap_crack_mntopts CMD_LATE(poolmap_crack_mntopts)
#define ntregy_add_persistent_vob CMD_LATE(ntregy_add_persistent_vob)
#define ntregy_get_kfs_param CMD_LATE(ntregy_get_kfs_param)
#define ntregy_remove_persistent_vob CMD_LATE(ntregy_remove_persistent_vob)
#define stgloc_create CMD_LATE(stgloc_create)
#define stgloc_dump_entries CMD_LATE(stgloc_dump_entries)
#define stgloc_entry_dtor CMD_LATE(stgloc_entry_dtor)
#define stgloc_free_entries CMD_LATE(stgloc_free_entries)
#define stgloc_get_entries CMD_LATE(stgloc_get_entries)
#define stgloc_get_entry CMD_LATE(stgloc_get_entry)
#define stgloc_is_old_stgloc CMD_LATE(stgloc_is_old_stgloc)
#define stgloc_is_stgloc CMD_LATE(stgloc_is_stgloc)
#define stgloc_kind_of_word CMD_LATE(stgloc_kind_of_word)
#define stgloc_register_obsolete CMD_LATE(stgloc_register_obsolete)
#define stgloc_remove_by_storage CMD_LATE(stgloc_remove_by_storage)
#define stgloc_remove_by_tag CMD_LATE(stgloc_remove_by_tag)
#define stgloc_rgy_kind_val CMD_LATE(stgloc_rgy_kind_val)
// A table of data, reached by its call (nothing of libcmd calls that itself).
#define adm_kfs_value_bits (CMD_LATE(adm_kfs_value_bits_table)())
#define cm_cr_free CMD_LATE(cm_cr_free)
#define cm_cr_get_builder CMD_LATE(cm_cr_get_builder)
#define cm_cr_get_cr CMD_LATE(cm_cr_get_cr)
#define cm_do_create_junk_dirs_without_hook CMD_LATE(cm_do_create_junk_dirs_without_hook)
#define cm_do_winkin CMD_LATE(cm_do_winkin)
#define cr_utl_compare_fs_objs CMD_LATE(cr_utl_compare_fs_objs)
#define cr_utl_create_ft CMD_LATE(cr_utl_create_ft)
#define cr_utl_create_shared_tables CMD_LATE(cr_utl_create_shared_tables)
#define cr_utl_destroy_ft CMD_LATE(cr_utl_destroy_ft)
#define cr_utl_destroy_shared_tables CMD_LATE(cr_utl_destroy_shared_tables)
#define cr_utl_dump_cr CMD_LATE(cr_utl_dump_cr)
#define cr_utl_enter_cr_in_ft CMD_LATE(cr_utl_enter_cr_in_ft)
#define cr_utl_get_mfs_groups CMD_LATE(cr_utl_get_mfs_groups)
#define cr_utl_get_name_ext CMD_LATE(cr_utl_get_name_ext)
#define cr_utl_get_non_mfs_groups CMD_LATE(cr_utl_get_non_mfs_groups)
#define cr_utl_parallel_walk_crs_in_views CMD_LATE(cr_utl_parallel_walk_crs_in_views)
#define cr_utl_shared_vob CMD_LATE(cr_utl_shared_vob)
#define cr_utl_view_has_oid CMD_LATE(cr_utl_view_has_oid)
#define cr_utl_walk_cr_versions CMD_LATE(cr_utl_walk_cr_versions)
#define cr_utl_walk_crs CMD_LATE(cr_utl_walk_crs)
#define msadm_free_handle CMD_LATE(msadm_free_handle)
#define msadm_get_server_version CMD_LATE(msadm_get_server_version)
#define msadm_rfm_get_app_perms CMD_LATE(msadm_rfm_get_app_perms)
#define msadm_rmtadm_free_handle CMD_LATE(msadm_rmtadm_free_handle)
#define msadm_vob_rfm_check_acc CMD_LATE(msadm_vob_rfm_check_acc)
#define msadm_vob_rfm_get_acl CMD_LATE(msadm_vob_rfm_get_acl)
#define msadm_vob_rfm_get_handle CMD_LATE(msadm_vob_rfm_get_handle)
#define msadm_vob_rfm_request_genl CMD_LATE(msadm_vob_rfm_request_genl)
#define msadm_vob_rfm_set_acl CMD_LATE(msadm_vob_rfm_set_acl)
#define msadm_vob_rmtadm_get_handle CMD_LATE(msadm_vob_rmtadm_get_handle)
#define msadm_vob_rmtadm_get_local_path CMD_LATE(msadm_vob_rmtadm_get_local_path)
#define msadm_vob_rmtadm_get_replica_properties CMD_LATE(msadm_vob_rmtadm_get_replica_properties)
#define cmd_mktag_register_viewtag CMD_LATE(cmd_mktag_register_viewtag)
#define cmd_mktag_register_vobtag CMD_LATE(cmd_mktag_register_vobtag)
#define cmd_utl_check_hostpaths CMD_LATE(cmd_utl_check_hostpaths)
#define cmd_utl_is_ok_view_tag CMD_LATE(cmd_utl_is_ok_view_tag)
#define cmd_utl_valid_vob_tag_syntax CMD_LATE(cmd_utl_valid_vob_tag_syntax)
#define mntrpc_mount_options_need_priv CMD_LATE(mntrpc_mount_options_need_priv)
#define _mntrpc_mntrpc_msg_table_adr CMD_LATE(_mntrpc_mntrpc_msg_table_adr)
#endif

#endif  // __cplusplus
#endif  // CMD_LATE_H
