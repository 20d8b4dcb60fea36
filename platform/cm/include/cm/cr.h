/*
 * cm/cr.h - configuration records of derived objects as the commands read
 * them: one record, the walk over a record tree, the flattened object
 * table of a walk, and the pairing of two trees for comparison.
 *
 * Records of shareable derived objects are read from the repository that
 * holds them (vob/vob_do.h); that repository must be open in the process
 * (a command has resolved the object first).  The record of a derived
 * object a view alone holds is the one that view keeps (view/view_bld.h),
 * asked for with the view's uuid: a record of its own, without
 * sub-records; 1002 when the view keeps none, as for a record whose data
 * is gone.
 */
#ifndef CM_CR_H
#define CM_CR_H

#include <stddef.h>
#include <stdint.h>

#include "ks/stg.h"
#include "tbs/cr.h"
#include "tbs/oid.h"
#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One record read back; owned by the caller until cm_cr_free. */
typedef struct cm_cr {
  tbs_cr_t body;           /* the decoded record */
  vob_vob_h_t_struct* vob; /* the repository holding it */
  uint32_t dbid;           /* its dbid there */
  tbs_oid_t do_oid;        /* the derived object it was asked for (null from a walk) */
  int n_dos;               /* the derived objects it made */
  tbs_oid_t* dos;
  int n_subs; /* the records of its sub-targets */
  uint32_t* subs;
} cm_cr_t;

/* The version extension of a repository object named `name` ("" for an
 * element, whose extended name is the name and the mark alone) into buf.
 * 0, 1002 when the object has no extension this library can name, 1084
 * when buf is too small, 1072 for a null argument. */
int cr_utl_get_name_ext(vob_vob_h_t_struct* h, vob_mtype_t mtype, uint32_t dbid, const char* name,
                        const void* view, size_t size, char* buf);

/* The record of a derived object: view null or the null uuid for a
 * shareable one, else the view that alone holds it.  1002 when it has
 * none. */
int cm_cr_get_cr(const tbs_oid_t* oid, const tbs_uuid_t* view, cm_cr_t** cr);
int cm_cr_get_cr_by_dbid(vob_vob_h_t_struct* vob, uint32_t dbid, cm_cr_t** cr);
/* Who built a record and where: texts owned by the record (null when
 * unknown).  1072 for a null record. */
int cm_cr_get_builder(const cm_cr_t* cr, const char** host, const char** user, const char** group);
void cm_cr_free(cm_cr_t* cr);
/* The builder's name of cm_cr_free. */
void cm_cr_free_cr(cm_cr_t* cr);

/* Whether the file name is a derived object its view alone holds: its
 * view's object table gives it a derived object's kind (as the build left
 * it: 26, or 22 while the view keeps its record) and its directory's
 * repository does not hold it; with a non-null oid
 * it must be that object.  data (a vob_fstat_db_t, may be null) gets its
 * mode and modification time.  view and handle are not used.  1002 when
 * it is not one. */
int cr_utl_view_has_oid(void* view, const tbs_oid_t* oid, void* handle, const char* name,
                        void* data);

/* ---- shared tables: the repositories records name, by family ---- */
typedef struct cr_utl_shared cr_utl_shared_t;
int cr_utl_create_shared_tables(stg_area_t area, int a, int b, int c, int d, cr_utl_shared_t** out);
void cr_utl_destroy_shared_tables(cr_utl_shared_t* st);
/* Prints every field of a record, one a line, to standard output: the raw
 * form of "catcr -dump". */
void cr_utl_dump_cr(const cm_cr_t* cr, cr_utl_shared_t* shared);

/* The repository a record's vobs[index] names, open (null when it is not
 * registered here), and its tag ("" when unknown). */
vob_vob_h_t_struct* cr_utl_shared_vob(cr_utl_shared_t* st, const tbs_cr_t* cr, uint32_t index,
                                      const char** tag);

/* ---- walks ----
 * Walk flags: CR_WALK_ONE the operand's own record only; CR_WALK_CI
 * checked-in versions only (for the version walk); CR_WALK_DIFF a
 * comparison walk.  The records below are visited depth first, each once,
 * the operand's first.  With a select pattern (wild.h form, uncompiled)
 * only records whose target's leaf matches are handed to fn, though the
 * walk goes on below the others.  fn returns 0 to go on; any other value
 * ends the walk and is its result.  1002 when the operand has no record.
 * With a view (not the null uuid) the operand is a derived object that view
 * alone holds: its one record is walked. */
enum {
  CR_WALK_ONE = 1,
  CR_WALK_CI = 2,
  CR_WALK_PROMOTE_VIEW = 4,
  CR_WALK_DIFF = 8,
  CR_WALK_PROMOTE = 16
};
typedef int (*cr_utl_cr_fn)(void* ctx, const cm_cr_t* cr);
int cr_utl_walk_crs(const tbs_oid_t* oid, const tbs_uuid_t* view, const char* leaf, int flags,
                    cr_utl_shared_t* shared, const char* select, cr_utl_cr_fn fn, void* ctx);

/* The recorded versions of a record tree: enter gets each version, its
 * repository and its pathname ("<tag>/<name>"); CR_WALK_CI takes only
 * checked-in versions. */
typedef int (*cr_utl_enter_fn)(void* ctx, vob_vob_h_t_struct* vob, uint32_t ver, const char* pname);
int cr_utl_walk_cr_versions(const tbs_oid_t* oid, const tbs_uuid_t* view, int flags,
                            cr_utl_enter_fn enter, void* ctx);

/* Pairs the records of two trees: the two roots, then below each pair the
 * sub-records of equal target name, in the first tree's order and then the
 * second's leftovers (paired with null).  fn gets each pair. */
typedef int (*cr_utl_pair_fn)(void* ctx, const cm_cr_t* a, const cm_cr_t* b);
int cr_utl_parallel_walk_crs(const tbs_oid_t* oid_a, const tbs_oid_t* oid_b, int flags,
                             cr_utl_shared_t* shared, const char* select, cr_utl_pair_fn fn,
                             void* ctx);
/* The same with either root a derived object the view given for it alone
 * holds (null or the null uuid: a repository's). */
int cr_utl_parallel_walk_crs_in_views(const tbs_oid_t* oid_a, const tbs_uuid_t* view_a,
                                      const tbs_oid_t* oid_b, const tbs_uuid_t* view_b, int flags,
                                      cr_utl_shared_t* shared, const char* select,
                                      cr_utl_pair_fn fn, void* ctx);

/* 0 when two other objects are alike (kind, size, checksum and time). */
int cr_utl_compare_fs_objs(const tbs_cr_fs_obj_t* a, const tbs_cr_fs_obj_t* b);

/* ---- flat tables: the objects of many records grouped by pathname ----
 * Selection word bits (objects left out when entered): CR_SEL_ELEMENTS
 * (the whole value 0x42) versions of elements only, CR_SEL_VIEW_ONLY,
 * CR_SEL_CRITICAL, CR_SEL_NO_SLINKS, CR_SEL_NO_DIRS, CR_SEL_NO_FILES. */
enum {
  CR_SEL_VIEW_ONLY = 0x10,
  CR_SEL_ELEMENTS = 0x42,
  CR_SEL_NO_SLINKS = 0x40,
  CR_SEL_NO_DIRS = 0x80,
  CR_SEL_CRITICAL = 0x200,
  CR_SEL_NO_FILES = 0x100
};
typedef struct cr_utl_ft cr_utl_ft_t;
/* One object of a group: its record's entry, the target that first used
 * it, and how many records used it (per side for a two-sided table). */
typedef struct cr_utl_ft_obj {
  int side;
  const tbs_cr_mfs_obj_t* mfs; /* null for another object */
  const tbs_cr_fs_obj_t* fs;
  const char* first_target;
  int count;
  const tbs_cr_t* cr; /* the record it was first entered from */
} cr_utl_ft_obj_t;
typedef struct cr_utl_ft_group {
  const char* name; /* "<tag>/<name>" for repository objects, else the pathname */
  int n;
  const cr_utl_ft_obj_t* objs; /* distinct objects in order of first use */
} cr_utl_ft_group_t;
int cr_utl_create_ft(stg_area_t area, cr_utl_shared_t* shared, int two_sided, const char* name,
                     int select, cr_utl_ft_t** out);
void cr_utl_destroy_ft(cr_utl_ft_t* ft);
int cr_utl_enter_cr_in_ft(cr_utl_ft_t* ft, int side, const cm_cr_t* cr, cr_utl_shared_t* shared);
/* The groups in pathname order; valid until the table is destroyed. */
int cr_utl_get_mfs_groups(cr_utl_ft_t* ft, const cr_utl_ft_group_t** groups, int* count);
int cr_utl_get_non_mfs_groups(cr_utl_ft_t* ft, const cr_utl_ft_group_t** groups, int* count);

#ifdef __cplusplus
}
#endif

#endif /* CM_CR_H */
