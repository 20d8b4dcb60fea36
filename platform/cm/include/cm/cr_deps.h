// cm/cr_deps.h - what the builder asks of a configuration record when it
// looks for a reusable derived object and when it stores a new one: the
// hash set of a record's dependencies, the hash of its build script, the
// script's texts from their line lists, the record's object descriptors,
// and the directories a build needs.
//
// Statuses: 0; 1002 not found (no such descriptor, no further new derived
// object); 1001 a failure (out of memory, a directory that cannot be made);
// 1072 a bad argument.
#ifndef CM_CR_DEPS_H
#define CM_CR_DEPS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "ks/stg.h"
#include "tbs/cr.h"
#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A set of 64-bit dependency hashes: each dependency once, whatever the
 * order it was added in.  A dependency's hash covers its repository, its
 * leaf name and its identity (element and version, or the derived
 * object). */
typedef struct cr_utl_dep_hash_array cr_utl_dep_hash_array_t;

/* A new empty set with room for extent hashes (it grows past it); flags
 * unused (1).  Null when memory is short. */
cr_utl_dep_hash_array_t* cr_utl_new_dep_hash_array(uint32_t extent, int flags);
cr_utl_dep_hash_array_t* cr_utl_clone_dep_hash_array(const cr_utl_dep_hash_array_t* set);
int cr_utl_add_dep_hash(cr_utl_dep_hash_array_t* set, const tbs_oid_t* vob, const char* leaf,
                        const tbs_oid_t* elem, const tbs_oid_t* ver);
int cr_utl_add_do_dep_hash(cr_utl_dep_hash_array_t* set, const tbs_oid_t* vob, const char* leaf,
                           const tbs_oid_t* do_oid);
/* The hashes in ascending order, valid until the set changes. */
int cr_utl_get_dep_hash_array(const cr_utl_dep_hash_array_t* set, uint32_t* count,
                              const uint64_t** hashes);
/* One line per hash, "%016llx", to out (stderr when null). */
void cr_utl_dump_dep_hash_array(const cr_utl_dep_hash_array_t* set, FILE* out);
void cr_utl_destroy_dep_hash_array(cr_utl_dep_hash_array_t* set);

/* The hashes of the record's dependencies (its objects read by the script
 * or declared in the makefile, not those it made): *count and *hashes (in
 * the area, ascending); set (may be null) receives them too. */
int cm_cr_get_dep_hashes(const tbs_cr_t* cr, stg_area_t area, uint32_t* count, uint64_t** hashes,
                         cr_utl_dep_hash_array_t* set);

/* The hash of a build script: its texts, each line canonical
 * (cr_utl_canonicalize_line) so two spellings of one continued line hash
 * the same. */
int cr_utl_build_scripts_hash(const char* const* texts, uint32_t count, uint32_t* hash);

/* A build script as its lines: count lists, each n lines without their
 * newlines (malloc'd, freed by cr_utl_destroy_bs_list). */
typedef struct cr_utl_bs_list {
  uint32_t n;
  char** lines;
} cr_utl_bs_list_t;
/* *texts: count texts (malloc'd), each the lines of one list ended by
 * newlines; freed by cr_utl_destroy_bs_array. */
int cr_utl_get_bs_array_from_bs_list(const cr_utl_bs_list_t* lists, uint32_t count, char*** texts);
void cr_utl_destroy_bs_array(char** texts, uint32_t count);
void cr_utl_destroy_bs_list(cr_utl_bs_list_t* lists, uint32_t count);

/* The record's descriptor of an object: 0 when listed (*desc it), 1002. */
int cr_utl_find_objdesc(const tbs_cr_t* cr, const tbs_oid_t* oid, const tbs_cr_mfs_obj_t** desc);
/* The derived objects the record made, in order: *cursor 0 to begin;
 * 1002 after the last. */
int cr_utl_first_new_do_in_cr(const tbs_cr_t* cr, uint32_t* cursor, const tbs_cr_mfs_obj_t** desc);
int cr_utl_next_new_do_in_cr(const tbs_cr_t* cr, uint32_t* cursor, const tbs_cr_mfs_obj_t** desc);

/* Makes dir and its missing parents (mode 0777 under the umask), calling
 * hook (may be null) with each directory made, outermost first; a hook's
 * non-zero status stops with it. */
typedef int (*cm_do_junk_dir_hook_t)(void* ctx, const char* dir);
int cm_do_create_junk_dirs_with_hook(const char* dir, cm_do_junk_dir_hook_t hook, void* ctx);

/* The pathname of abs relative to its view: "/" and the name below the
 * copy area's root (snapshot views have no view root of their own); 1002
 * outside every copy area, 1084 when buf is too small. */
int cr_utl_abspname_to_viewrel(const char* abs, size_t size, char* buf);
/* Non-zero when the working directory is in a view that needs a set view
 * first: never here, as snapshot views need none. */
int cr_utl_require_set_view_if_cdview(void);

#ifdef __cplusplus
}
#endif

#endif  // CM_CR_DEPS_H
