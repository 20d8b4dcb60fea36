/*
 * mmake/mf_stat.h - the file-status cache and the directory-entry cache.
 *
 * File-status cache: one entry per path key (separators made "/", folded
 * to one case only on volumes that ignore case), holding the status of the
 * object itself and of the object a final link reaches; each is asked of
 * the view once and kept until invalidated.  Paths of 1024 bytes or more
 * are not cached and fail with 1001.  TOLVMAKE_NO_STAT_CACHE bypasses it.
 *
 * Directory-entry cache: per directory the names it holds, confirmed once
 * per generation.
 */
#ifndef MMAKE_MF_STAT_H
#define MMAKE_MF_STAT_H

#include <stdint.h>
#include <sys/stat.h>

#include "mmake/mf.h"
#include "view/xstat.h"

#ifdef __cplusplus
extern "C" {
#endif

mf_stat_cache_t* mf_stat_init(void);
void mf_stat_term(mf_stat_cache_t* cache);
int mf_stat_obj_exists(mf_stat_cache_t* cache, const char* pn);
int mf_stat_get_dtm(mf_stat_cache_t* cache, const char* pn, int follow, int64_t* dtm);
int mf_stat_view_info(mf_stat_cache_t* cache, const char* pn, int follow, view_vstat_t* vstat,
                      view_oid_t* vob_oid, view_oid_t* replica_uuid, view_oid_t* view_uuid);
/* Forgets every answer of the cache (and the fresh statuses below). */
void mf_stat_invalidate(mf_stat_cache_t* cache);
/* Fresh statuses: the raw lstat of each name the cache took from the file
 * system since the last mf_stat_fresh_forget (kept once enabled, for the
 * process's thread).  1 and *sb for a name asked so, else 0.  A caller
 * forgets them whenever files may have changed or the working directory
 * moved since. */
void mf_stat_fresh_enable(void);
int mf_stat_fresh_lstat(const char* pn, struct stat* sb);
/* The same for the n bytes at pn. */
int mf_stat_fresh_lstat_n(const char* pn, size_t n, struct stat* sb);
void mf_stat_fresh_forget(void);
void mf_stat_inval_obj(mf_stat_cache_t* cache, const char* pn);
int mf_stat_view_get_xstat(const char* pn, view_vstat_t* vstat, view_oid_t* vob_oid,
                           view_oid_t* view_uuid, uint32_t* further, view_oid_t* replica_uuid);
int mf_stat_view_lget_xstat(const char* pn, view_vstat_t* vstat, view_oid_t* vob_oid,
                            view_oid_t* view_uuid, uint32_t* further, view_oid_t* replica_uuid);
/* File status through the view (following links); 0 or a status. */
int mf_stat_fileutl_stat(const char* pn, struct stat* st);
int mf_stat_kfs_is_case_sens(void);
int mf_stat_kfs_is_case_preserving(void);
/* 0 and *case_sens set; 1 on failure; 2 when the path's volume is unknown. */
int mf_stat_path_is_in_case_sens_kfs(const char* pn, int* case_sens);
int mf_stat_init_cached_resolve_abspn(stg_area_t area);
int mf_stat_cached_resolve_abspn(const char* pn, char* buf, size_t size, unsigned flags);
int mf_stat_finalize_cached_resolve_abspn(void);
const imsg_catalog_t* _mf_stat_mmake_msg_table_adr(void);

enum { KS_ST_OK = 0, KS_ST_ERR = 1, KS_ST_NOT_FOUND = 2 };
enum {
  MF_DIRENT_BUMP_GENERATION = 0,
  MF_DIRENT_CLAIM_FILE_CREATE = 1,
  MF_DIRENT_CLAIM_FILE_DELETE = 2,
  MF_DIRENT_CLAIM_DIR_DELETE = 3
};
void mf_dirent_init(stg_area_t area);
void mf_dirent_term(void);
int mf_dirent_exists(const char* pn);
int mf_dirent_update(int request, const char* pn);
const imsg_catalog_t* _mf_dirent_mmake_msg_table_adr(void);
/* Test seam: directory reads made by the directory-entry cache. */
extern unsigned long mf_dirent_reads;

#ifdef __cplusplus
}
#endif

#endif /* MMAKE_MF_STAT_H */
