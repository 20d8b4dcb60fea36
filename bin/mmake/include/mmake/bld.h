/*
 * mmake/bld.h - the build engine on one host: the library entry of the make
 * driver, the builder's top level and options record, the build control,
 * the target records, script execution and the script runner, the build
 * session and the builder utilities the engine adds.
 *
 * Statuses: 0 success, 1001 failure after a message, 1002 nothing there.
 */
#ifndef MMAKE_BLD_H
#define MMAKE_BLD_H

#include <stdint.h>
#include <stdio.h>

#include "ks/list.h"
#include "mmake/mf.h"
#include "mmake/mf_stat.h"
#include "mmake/mf_tgt.h"
#include "tbs/oid.h"
#include "view/xstat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Target statuses. */
typedef enum bldr_cm_tgt_st {
  BLDR_CM_TGT_ST_UNDEFINED = -4,
  BLDR_CM_TGT_ST_LOOKUP_PENDING = -3,
  BLDR_CM_TGT_ST_REBUILD_FAILED = -2,
  BLDR_CM_TGT_ST_ERROR = -1,
  BLDR_CM_TGT_ST_REUSED = 0,
  BLDR_CM_TGT_ST_CANT_REUSE = 1,
  BLDR_CM_TGT_ST_REBUILT = 2,
  BLDR_CM_TGT_ST_NOT_DEFINED = 3,
  BLDR_CM_TGT_ST_WINKED_IN = 4,
  BLDR_CM_TGT_ST_BUILD_PENDING = 5,
  BLDR_CM_TGT_ST_DEP_MISMATCH = 6,
  BLDR_CM_TGT_ST_UPTODATE = 7,
  BLDR_CM_TGT_ST_OUTDATED = 8,
  BLDR_CM_TGT_ST_DEP_CHECKEDOUT = 9
} bldr_cm_tgt_st_t;

/* The build options record of one make. */
typedef struct bldr_command_handle {
  list_handle_t goals;
  int32_t verbosity;
  int32_t compat_variant;
  int32_t keep_going;
  int32_t no_execute;
  int32_t gnu_like;
  int32_t ignore_errors;
  int32_t silent;
  int32_t question;
  int32_t posix;
  int32_t unconditional;
  int32_t no_parallel;
  int32_t sgipmake;
  int32_t single_pass;
  int32_t unconditional_goals;
  int32_t m_switch;
  int32_t view_only_lookup;
  list_handle_t no_sib_do_patts;
  list_handle_t no_sib_do_contained_patts;
  list_handle_t makefiles_read;
  int32_t makefiles_affect_reuse;
  int32_t javac;
  list_handle_t incr_repository_sibs;
  uint32_t max_rbld_conc;
  const char* bldhost_file;
  const char* host_type;
  int32_t auto_do_checkout;
  int32_t auto_do_checkin;
  int32_t not_all_avoided;
} bldr_command_handle_t;

extern bldr_command_handle_t* bldr_command_handle;
extern int bldr_doing_config_recs;
extern int bldr_doing_config_lookup;
extern int bldr_lookup_objects_only;
extern int bldr_sibs_affect_reuse;
extern void* bldr_view_server_handle;
extern uint32_t bldr_view_bld_session;
extern uint32_t bldr_view_bhandle[2];
extern int64_t bldr_version_ref_time;
extern const char* bldr_view_name;
extern const char* bldr_view_pname;
extern const char* bldr_view_hostname;
extern char* bldr_view_tag_name;
extern unsigned char* bldr_view_uid_p;
extern const char* bldr_curr_wd;
extern const char* bldr_where_wd;
extern const char* bldr_viewrel_wd;
extern const char* bldr_wd_vob_rel_pname;
/* The replica of the working directory's repository; null outside one. */
extern const tbs_uuid_t* bldr_wd_replica_uuid_p;

/* Library entry (the make driver's calls). */
int bld_make(mf_st_handle_t* h, char** goals, int max_conc, const char* bldhost_file,
             const char* make_flags);
int bld_preproc_parse_and_make(const char* make_name, int make_level, char** makefiles,
                               char** goals, char** macro_defs, char** inc_dirs,
                               mf_compat_variant_t variant, int max_conc, const char* bldhost_file,
                               int preprocess_only, const char* parse_flags, const char* make_flags,
                               mf_st_handle_t** h);
int bld_pp_preproc(const char* make_name, int make_level, const char* out_pn, char** makefiles,
                   char** goals, char** macro_defs, char** inc_dirs, mf_compat_variant_t variant,
                   const char* parse_flags, const char* make_flags, mf_st_handle_t* h);
int bld_pp_parse_and_make(const char* make_name, int make_level, char** makefiles, char** goals,
                          char** macro_defs, char** inc_dirs, mf_compat_variant_t variant,
                          int max_conc, const char* bldhost_file, const char* parse_flags,
                          const char* make_flags, mf_st_handle_t** h);
/* The elaborator's argument vector as bld_pp_preproc forms it (heap
 * strings, null-terminated; free with bld_pp_free_argv); null when there
 * is no elaborator program. */
char** bld_pp_command(const char* parse_flags, const char* make_flags, char** makefiles,
                      char** goals, char** macro_defs, char** inc_dirs);
void bld_pp_free_argv(char** argv);
/* libbuild_print_verid comes with the library (ks/verid.h). */
const imsg_catalog_t* _bld_mmake_msg_table_adr(void);
const imsg_catalog_t* _bld_pp_mmake_msg_table_adr(void);
const imsg_catalog_t* _bld_graph_mmake_msg_table_adr(void);

/* Top level. */
int bldr_process_make(mf_st_handle_t* h, list_handle_t goals, const char* make_flags, int max_conc,
                      const char* bldhost_file);
void bldr_note_dynamic_view_use(int in_view, void* view_handle, stg_area_t area);
/* Said by a program's main when its process ends as soon as the next make
   returns: that make leaves its own tables to the process's end (they stay
   reachable) and still writes, flushes and closes every file. The next
   make takes the word back. */
void bldr_exit_after_next_make(void);
const imsg_catalog_t* _bldr_mmake_msg_table_adr(void);

/* Build-host manager: mmake/bldr_host.h. */

/* Session. */
typedef struct bldr_cm_sess bldr_cm_sess_t;
const char* bldr_cm_printable_status_spelling(int status);
bldr_cm_sess_t* bldr_cm_init(uint32_t flags);
void bldr_cm_term(bldr_cm_sess_t* s);
int bldr_cm_register_tgt(bldr_cm_sess_t* s, const char* tgt_name, const char* tgt_pn,
                         int* lookup_possible);
int bldr_cm_define_tgt(bldr_cm_sess_t* s, const char* tgt_name, list_handle_t script);
int bldr_cm_is_null_rbld_tgt(bldr_cm_sess_t* s, const char* tgt_name);
int bldr_cm_add_vpath_subst(bldr_cm_sess_t* s, const char* makefile_name, const char* found_pn);
int bldr_cm_adjust_sess_flags(bldr_cm_sess_t* s, uint32_t set, uint32_t clear);
/* The session's pattern lists, in this order: interference sets,
 * .NO_CONFIG_REC, .NO_CMP_NON_MF_DEPS, .NO_CMP_SCRIPT, .NO_PRINT_CMP_SCRIPT,
 * .NO_WINK_IN, .DEPENDENCY_IGNORED_FOR_REUSE, .DIRECTORY_IGNORED_FOR_REUSE,
 * .DIRECTORY_AFFECTS_REUSE, .SIBLING_IGNORED_FOR_REUSE, .NO_DO_FOR_SIBLING,
 * .NO_SIBLING_DO_CONTAINED_IN, .MAKEFILES_IN_CONFIG_REC,
 * .INCREMENTAL_REPOSITORY_SIBLING (bldr_cm_patt_list's indices).  A null
 * argument leaves the list in place; lists are kept as given. */
enum { BLDR_CM_PATT_COUNT = 14 };
int bldr_cm_set_patt_lists(bldr_cm_sess_t* s, list_handle_t interference, list_handle_t no_cr,
                           list_handle_t no_cmp_non_mf, list_handle_t no_cmp_script,
                           list_handle_t no_print_cmp_script, list_handle_t no_wink_in,
                           list_handle_t dep_ignored, list_handle_t dir_ignored,
                           list_handle_t dir_affects, list_handle_t sib_ignored,
                           list_handle_t no_do_for_sib, list_handle_t no_sib_do_contained_in,
                           list_handle_t makefiles_in_cr, list_handle_t incr_repository_sib);
list_handle_t bldr_cm_patt_list(bldr_cm_sess_t* s, int index);
/* The makefiles read (pathnames; kept by reference, may be null) and
 * whether they count as critical dependencies: a target named by
 * .MAKEFILES_IN_CONFIG_REC needs a record naming each makefile outside the
 * views, and its audit reads them all.  Result 0. */
int bldr_cm_set_makefiles_list(bldr_cm_sess_t* s, list_handle_t makefiles);
int bldr_cm_set_makefiles_affect_reuse(bldr_cm_sess_t* s, int affect);
/* The view-relative absolute form of a pattern, in the area; *out stays
 * unset when the pattern is kept as written.  0 or 1001. */
int bldr_cmutl_abs_pn(const char* pn, char** out, stg_area_t area);
/* The same for every pattern of a list, replaced in place. */
int bldr_cmutl_fix_spl_tgt_patt_list(list_handle_t list, stg_area_t area);
/* Runs a rebuild through script execution: REBUILT, REBUILD_FAILED or ERROR. */
int bldr_cm_rbld_tgt(bldr_cm_sess_t* s, const char* tgt_name, list_handle_t script, int no_execute,
                     list_handle_t cond_evs, list_handle_t mand_evs, const char* shell,
                     const char* shell_flags, int gnu_like);
/* As bldr_cm_rbld_tgt through an executor: 0 started (collected later by
 * bldr_cm_chk_rbld), 1 finished at once (no-execute; *failed set when it
 * failed), -1 failure.  The completion callback runs when it finishes. */
int bldr_cm_start_rbld_tgt(bldr_cm_sess_t* s, const char* tgt_name, list_handle_t script,
                           list_handle_t mactabs, int no_execute, list_handle_t cond_evs,
                           list_handle_t mand_evs, const char* shell, const char* shell_flags,
                           void (*done_cb)(void*), void* done_cb_data, int gnu_like, int* failed);
/* One finished started rebuild: 0 none, above 0 with *tgt_name (static
 * until the next call), *failed and *reused, below 0 a failure. */
int bldr_cm_chk_rbld(bldr_cm_sess_t* s, const char** tgt_name, int* failed, int* reused);
const imsg_catalog_t* _bldr_cm_mmake_msg_table_adr(void);
/* The session's timings, printed by bldr_cm_term for bldr_show_times. */
enum {
  BLDR_CM_TIME_BUILDING = 0,
  BLDR_CM_TIME_SHOPPING,
  BLDR_CM_TIME_WINKIN,
  BLDR_CM_TIME_EVAL,
  BLDR_CM_TIME_HOST_WAIT,
  BLDR_CM_TIME_BEXEC_WAIT,
  BLDR_CM_TIME_INTERFERENCE,
  BLDR_CM_TIME_COUNT
};
double bldr_cm_now(void);
void bldr_cm_add_time(bldr_cm_sess_t* s, int which, double secs);

/* Script execution for targets: 0 success, 1 the script failed, -1 it could
 * not be run. */
int bldr_exec_script(list_handle_t script, const char* tgt_name, int no_execute, int silent,
                     int ignore_errors, int one_shell, list_handle_t cond_evs,
                     list_handle_t mand_evs, const char* shell, const char* shell_flags,
                     int gnu_like);
int bldr_exec_tgt_info(const char* tgt_name, size_t shell_size, char* shell,
                       list_handle_t* mand_evs, list_handle_t* cond_evs);
/* Script texts: one text per instance, every line ended by a newline. */
int bldr_exec_cvt_scripts(list_handle_t script, int* count, char*** texts);
void bldr_exec_free_scripts(int count, char** texts);
const imsg_catalog_t* _bldr_exec_mmake_msg_table_adr(void);

/* Script runner.  Result 0 (status set: the exit status of the failing
 * line, 0 when all ran) or 1001 after a message. */
typedef int (*bexec_line_pred_t)(const char* line);
typedef int (*bexec_jam_callback_t)(const char* line);
int bexec_exec_make_script(const char* shell, const char* shell_flags, int argc, char** argv,
                           char** envp, const char* script, int silent, int ignore_errors,
                           int no_execute, int one_shell, int gnu_like, bexec_line_pred_t pred,
                           bexec_jam_callback_t jam, int* status);
/* Runs one command text and waits: the exit status (128 + signal for a
 * killed child), or 254 when nothing could be started. */
int bexec_exec_script(const char* shell, int argc, char** argv, char** envp, const char* text,
                      int use_cmd_file, int direct_exec, const char* path);
/* Nonzero once an interrupt reached the make while a script line ran. */
int bexec_exec_interrupted(void);

/* Builder utilities added with the engine. */
const char* bldr_utl_line_to_exec(const char* line, int plus_allowed, int* ignore, int* silent,
                                  int* always, int* needs_shell);
const char* bldr_utl_shell_pname(int* is_default);
int bldr_utl_remove_shell_flags(const char* shell, char* shell_pn, size_t shell_max, char* flags,
                                size_t flags_max);
int bldr_utl_cleanup_if_nonprecious(const char* tgt_pn);
/* Without TVANE_AUDIT_TMPDIR (or TOLVANE_BLD_AUDIT_TMPDIR) a directory of
 * this user alone, $TMPDIR/tolvane-<uid>, made 0700; the answer is kept
 * until forgotten. */
const char* bldr_utl_get_audit_tmpdir(int check_exists, int check_not_in_view, int view_arg);
void bldr_utl_forget_audit_tmpdir(void);
/* The environment of a build script: the process's, the overriding
 * definitions applied, the defaults added where unset.  In the heap
 * (MF_AREA_HEAP or null) it is one block, the array with the entries'
 * texts, freed with bldr_utl_free_env. */
int bldr_utl_construct_env(int n_over, char** over, int n_dflt, char** dflt, stg_area_t area,
                           char*** env);
void bldr_utl_free_env(char** env);
int bldr_utl_lookup_should_chase_tgt_if_slink(const char* tgt_pn, list_handle_t patts);
int bldr_utl_lookup_should_ignore_tgt_if_dir(const char* tgt_pn, list_handle_t patts);
struct vob_vob_h_t_struct;
/* Working directory and views.  The working-directory cache: the working
 * directory, the nearest loaded repository directory at or above it (its
 * repository and element) and the view-private path between the two (null
 * when the working directory is that directory).  get answers 1002 while
 * the cache is empty; chdir empties it when it goes elsewhere. */
int bldr_utl_inval_cwd_cache(void);
int bldr_utl_get_cwd_cache(const char** pname, const char** nsdir_rpn,
                           struct vob_vob_h_t_struct** vobh, uint32_t* elem_dbid);
int bldr_utl_chdir(const char* pn);
void bldr_utl_set_cwd_cache(const char* pn, struct vob_vob_h_t_struct* vobh);
int bldr_utl_load_cwd_cache(void);
/* 1 when a copy area loads the path from a repository (its handle set);
 * 0 otherwise, *err telling whether a failure gave the answer. */
int bldr_utl_path_is_in_kfs(const char* pn, struct vob_vob_h_t_struct** vobh, int* err,
                            int* status);
/* Always 0: there are no automatic views. */
int bldr_utl_path_in_automatic_view(const char* path);
/* The working-directory facts: the directory, the where-directory, the
 * view-relative directory, the repository's replica (set to null outside a
 * repository) and the directory's path inside the repository ("." at its
 * root; left alone outside one).  A null pointer gets a 1024-byte buffer
 * of the area.  0 or 1001. */
int bldr_utl_cwd_init(stg_area_t area, char** cwd, char** where_wd, char** viewrel_wd,
                      tbs_uuid_t** replica_p, char** vob_rel_pname);
/* The same facts into the builder's exported bldr_* variables. */
int bldr_utl_cwd_init_builder(void);
/* 1 when the derived object's name was split against the working
 * directory: its repository directory, the name relative to it and the
 * absolute name (both in the area); 0 leaves the split to the repository. */
int bldr_utl_do_tgt_name_is_cwd_relative(stg_area_t area, const char* do_tgt_name,
                                         mf_stat_cache_t* cache, uint32_t ftype,
                                         struct vob_vob_h_t_struct** do_nsdir_vobh_p,
                                         uint32_t* do_nsdir_elem_dbid_p, char** do_nsdir_rpn_p,
                                         char** do_abspn_p);
/* The repository that holds a directory of a copy area: 0 with its
 * replica and the directory's pathname relative to the repository's root
 * ("." for the root itself; relsize bytes), 1002 when the directory is not
 * a loaded directory of a repository. */
int bldr_utl_dir_vob(const char* dir, tbs_uuid_t* replica, size_t relsize, char* rel);
/* The same for a directory at or below a loaded directory of a repository:
 * the view-private directories in between end the relative pathname. */
int bldr_utl_wd_vob(const char* dir, tbs_uuid_t* replica, size_t relsize, char* rel);
/* 0 a view handle (never here yet), 1002 no view, 1001 failure. */
int bldr_utl_view_init(char* tag, size_t tag_size, void** view_handle);
const imsg_catalog_t* _bldr_utl_mmake_msg_table_adr(void);

struct tbs_cr_fs_obj;
struct tbs_oid_s;
struct view_fhandle;
struct vob_vob_h_t_struct;
/* Builder services for the lookup, the executor and the other make
 * programs.  Text records: strings each ended by a NUL byte, counts as
 * decimal text; area MF_AREA_HEAP is the heap. */
char* bldr_utl_read_text(FILE* fp, size_t hint, stg_area_t area);
int bldr_utl_read_str_array(FILE* fp, stg_area_t area, size_t hint, int* count, char*** array);
int bldr_utl_read_str_arr_array(FILE* fp, stg_area_t area, size_t hint, int width, int* count,
                                char**** array);
/* Object status: 0 a repository object, 1002 nothing there, 1003 another
 * object, else the view's status.  Outputs may be null. */
int bldr_utl_obj_cache_info(const char* pn, mf_stat_cache_t* cache, int follow, view_oid_t* vob_oid,
                            view_oid_t* obj_oid, view_oid_t* elem_oid, uint32_t* ftype,
                            uint32_t* mtype, struct tbs_cr_fs_obj* fs, view_oid_t* replica,
                            view_oid_t* do_view);
int bldr_utl_obj_view_info(const char* pn, int follow, view_oid_t* vob_oid, view_oid_t* obj_oid,
                           view_oid_t* elem_oid, uint32_t* ftype, uint32_t* mtype,
                           struct tbs_cr_fs_obj* fs);
int bldr_utl_is_private_to_view(const char* pn, uint32_t mtype, uint32_t ftype, void* view,
                                int* is_pvt);
int bldr_utl_get_fhandle(const char* pn, int quiet, int follow, struct view_fhandle* fh);
void bldr_utl_flush_fh_cache(void);
/* A directory's checksum is its time; a computed 0 is given as all ones. */
int bldr_utl_get_crc(struct tbs_cr_fs_obj* rec, uint32_t* crc);
void bldr_utl_wait4_unlocked_vobs(const char* pn);
int bldr_utl_init_cached_vob_obj_to_pname(stg_area_t area);
int bldr_utl_cached_vob_obj_to_pname(struct vob_vob_h_t_struct* vob, uint32_t dbid, const char* tag,
                                     int a1, int a2, size_t size, char* buf);
int bldr_utl_finalize_cached_vob_obj_to_pname(void);
int bldr_utl_init_cached_ver_oid_to_elem_dbid(int unused);
int bldr_utl_cached_ver_oid_to_elem_dbid(struct vob_vob_h_t_struct* vob,
                                         const struct tbs_oid_s* ver, uint32_t* elem);
int bldr_utl_finalize_cached_ver_oid_to_elem_dbid(void);
/* Umasks: the derived-object, temporary-file and user's masks, read from
 * the given environment block or the process environment; a setter
 * answers 1 when its mask was known and applied. */
void bldr_utl_initialize_and_set_do_umask(char** envp);
void bldr_utl_initialize_tolvaudit_umask(void);
int bldr_utl_set_do_umask(void);
int bldr_utl_set_tempfile_umask(void);
int bldr_utl_set_old_user_umask(void);
/* 0 when the process can build in the view of its working directory. */
int bldr_utl_check_view(void);
int bldcm_init_view(void);
int bldr_utl_set_build_handle(int reuse, uint32_t audit_flags, const char* audit_pn,
                              const uint32_t* in, uint32_t* out);

#ifdef __cplusplus
}
#endif

#endif /* MMAKE_BLD_H */
