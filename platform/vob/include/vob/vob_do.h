/*
 * vob/vob_do.h - shareable derived objects and their configuration records.
 *
 * A derived object (metatype 9) is a repository object named in a
 * directory element, with its data in a container of the default
 * derived-object pool and a configuration record (tbs/cr.h) saying how it
 * was made:
 *
 *   <storage>/d/ddft/<object OID>   the container, a private copy of the
 *                                   built file, never rewritten
 *
 * Its reference count is the sum of its link counts, one per view that
 * holds it; a derived object is shared (the repository's shared mark) once
 * more than one view holds it.  The counts live in the engine's second lock
 * area, so each change of counts is a transaction of its own, made after
 * the change of objects it follows: a kill between them leaves an object
 * without counts (read as 0 references), never a negative count.
 */
#ifndef VOB_VOB_DO_H
#define VOB_VOB_DO_H

#include <stddef.h>
#include <stdint.h>

#include "ks/stg.h"
#include "tbs/cr.h"
#include "vob/vob.h"
#include "vob/vob_view.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VOB_DO_POOL "ddft"
enum { VOB_MT_DO = 9, VOB_MT_DO_VERSION = 6, VOB_MT_NSHAREABLE_DO = 26 };

/* One derived object of a build step. */
typedef struct vob_do_new {
  tbs_oid_t oid;         /* made by the caller, so that the record can name it */
  uint32_t dir;          /* the directory element it is named in */
  const char* name;      /* its leaf name there; made in a view-private
                            directory below it, the path from it ("sub/x.o") */
  const char* data_path; /* the built file; null: no file-system data */
} vob_do_new_t;

/* Records a build step in one change: the derived objects with their
 * create events, the configuration record (encoded; subs: the records of
 * the sub-targets, by their dbids) naming them, and the containers (copied
 * before the change, removed again when it fails); then one reference from
 * the view to each.  dbids[n] and *cr_dbid get the new dbids. */
int vob_do_create_with_cr(vob_vob_h_t_struct* h, const vob_view_ident_t* view, int n,
                          const vob_do_new_t* dos, const tbs_cr_t* cr, int n_subs,
                          const uint32_t* subs, vob_event_info_t* event, uint32_t* dbids,
                          uint32_t* cr_dbid);

/* The names of a derived object (directory element and leaf name each),
 * in the area; and its data container's pathname (1002 without data). */
int vob_do_get_names(vob_vob_h_t_struct* h, uint32_t dbid, stg_area_t area, uint32_t** dirs,
                     char*** names, int* count);
int vob_do_container_pname(vob_vob_h_t_struct* h, uint32_t dbid, size_t size, char* buf);
/* Names the derived object leaf in the directory element dir as well (a
 * winkin under another name), in one change; 0 too when it already has
 * that name. */
int vob_do_add_name(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t dir, const char* leaf);

/* The derived objects named name in dir (every one in dir for a null
 * name), in batches (the cursor rules of vob/vob.h). */
int vob_do_next_named_dos(vob_vob_h_t_struct* h, uint32_t dir, const char* name,
                          vob_cursor_h_t_struct** cursor, int max, uint32_t* dbids, int* count);
int vob_do_next_dos_in_junk_dir(vob_vob_h_t_struct* h, uint32_t dir, vob_cursor_h_t_struct** cursor,
                                int max, uint32_t* dbids, int* count);

/* Reference counts: the total by OID (1002 when it has no counts), and
 * whether more than one view holds it. */
int vob_do_oid_get_ref(vob_vob_h_t_struct* h, const tbs_oid_t* oid, int32_t* refs);
int vob_do_oid_get_shared(vob_vob_h_t_struct* h, const tbs_oid_t* oid, int32_t* shared);
/* The view's own count of the derived object (0 when it holds none). */
int vob_do_oid_get_view_ref(vob_vob_h_t_struct* h, const tbs_oid_t* oid, const tbs_uuid_t* view,
                            int32_t* refs);
/* Every derived object of the repository that has counts, with its total
 * reference count, max at a time (the whole list is read at the first
 * batch, in one read of the counts' area; the cursor rules of vob/vob.h). */
int vob_ob_next_do_oid_refs(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max,
                            tbs_oid_t* oids, int32_t* refs, int* count);
/* The container pathnames of count derived objects, copied into buf
 * (size bytes): names[i] points there, or is null for an object without
 * a container (or an OID that names none).  *done gets how many of the
 * objects were answered (fewer when buf is full: ask again for the rest). */
int vob_do_oids_get_containers(vob_vob_h_t_struct* h, const tbs_oid_t* oids, int count, size_t size,
                               char* buf, const char** names, int* done);

/* What the listings show of a derived object, read for many at once. */
typedef struct vob_do_facts {
  tbs_oid_t oid;
  vob_mtype_t mtype; /* 0 when the dbid could not be read */
  int32_t has_info;  /* its derived-object data was read */
  uint64_t mtime;    /* the modification time of its status (v64) */
  int32_t n_names;   /* its names: directory element and leaf name each */
  /* With VOB_DO_FACTS_EXPECTED: its container lies where it was put when
   * the object was made (vob_do_container_expected), and container is null. */
  int32_t container_expected;
  uint32_t* dirs;
  char** names;
  const char* container; /* its data container's pathname; null without */
  uint32_t cr_dbid;      /* its configuration record; 0 without one */
  int32_t refs;          /* total reference count; -1 when it has no counts */
  int32_t shared;        /* more than one view holds it */
  int32_t n_views;       /* the views holding it, with their counts */
  tbs_uuid_t* views;
  int32_t* view_counts;
} vob_do_facts_t;

/* The facts of count derived objects (by dbid), everything in the area:
 * one read of the objects and one read of their counts, whatever count is.
 * The container and the record are read only when flags ask for them;
 * with VOB_DO_FACTS_HELD_ONLY only for objects a view holds or that are
 * shared (a listing passes the others over); with VOB_DO_FACTS_EXPECTED
 * a container where it was put is told by container_expected, its pathname
 * not made.  A fact that cannot be read is left at its "none" value. */
enum {
  VOB_DO_FACTS_CONTAINER = 1,
  VOB_DO_FACTS_RECORD = 2,
  VOB_DO_FACTS_HELD_ONLY = 4,
  VOB_DO_FACTS_EXPECTED = 8
};
int vob_do_get_facts(vob_vob_h_t_struct* h, const uint32_t* dbids, int count, int flags,
                     stg_area_t area, vob_do_facts_t* facts);
/* The derived objects the directory element dir names, with their facts as
 * vob_do_get_facts gives them (the same flags), read in one walk of the
 * directory's names: one entry a name, so that an object named twice here
 * comes twice, each time with one of its names here (n_names 1, dirs[0]
 * dir; an object of another kind with none).  *count of them in
 * (*facts)[i] for (*dbids)[i], in the order the directory's names are
 * kept; everything in the area. */
int vob_do_dir_get_facts(vob_vob_h_t_struct* h, uint32_t dir, int flags, stg_area_t area,
                         vob_do_facts_t** facts, uint32_t** dbids, int* count);

/* Adds delta to the view's count of the derived object; a change that
 * would leave it below 0 is refused (1072) and nothing changes. */
int vob_do_add_ref(vob_vob_h_t_struct* h, const tbs_oid_t* oid, const tbs_uuid_t* view,
                   int32_t delta);

/* Deletes a derived object (its names, its container and its share of its
 * record) in one change with the event on the repository object, then its
 * counts. */
int vob_do_delete(vob_vob_h_t_struct* h, uint32_t dbid, vob_event_info_t* event);

/* Deletes count derived objects as vob_do_delete does, all in one change
 * and then all their counts in one more: a failure of the first changes
 * nothing; a kill between the two leaves counts without objects (which
 * read as none), never a negative count.  *gone (when given) tells whether
 * the objects' change was made, also when the counts' one then failed. */
int vob_do_delete_many(vob_vob_h_t_struct* h, const uint32_t* dbids, int count,
                       vob_event_info_t* event, int* gone);

/* Deletions in batches whose containers go on a thread of their own while
 * the caller goes on: vob_do_deletion_remove deletes a batch as the first
 * change of vob_do_delete_many does and queues its containers behind those
 * of the batches before it; vob_do_deletion_settle waits for the
 * containers of the oldest batch not yet settled and then drops its counts
 * in one change (its status: the objects are gone either way), 1002 when
 * none is left.  Until a batch is settled a kill leaves what one between
 * vob_do_delete_many's two changes leaves.  vob_do_deletion_close settles
 * what is left and frees the deletion; the repository stays open until
 * then. */
typedef struct vob_do_deletion vob_do_deletion_t;
int vob_do_deletion_open(vob_vob_h_t_struct* h, vob_do_deletion_t** out);
int vob_do_deletion_remove(vob_do_deletion_t* d, const uint32_t* dbids, int count,
                           vob_event_info_t* event);
int vob_do_deletion_settle(vob_do_deletion_t* d);
void vob_do_deletion_close(vob_do_deletion_t* d);

/* Drops the counts (and any container left) of derived objects that are
 * gone: what a kill between vob_do_delete_many's two changes leaves.  One
 * read of the counts, one of the objects, one change of counts; *dropped
 * (when given) gets how many went. */
int vob_do_drop_stray_counts(vob_vob_h_t_struct* h, int* dropped);

/* The open repository holding the derived object (its dbid there): 1002
 * when no repository open in this process has it. */
int vob_do_oid_to_vobh(const tbs_oid_t* oid, vob_vob_h_t_struct** out, uint32_t* dbid);

/* The configuration record of a derived object (by OID): decoded into
 * *cr (tbs_cr_free it), with the record's dbid.  1002 when it has none. */
int vob_do_get_cr(vob_vob_h_t_struct* h, const tbs_oid_t* oid, tbs_cr_t* cr, uint32_t* cr_dbid);
/* A record by dbid: decoded body, the OIDs of the derived objects it made
 * and the dbids of its sub-records (both stg_malloc'd arrays, stg_free
 * them; null when empty). */
int vob_cr_get(vob_vob_h_t_struct* h, uint32_t cr_dbid, tbs_cr_t* cr, tbs_oid_t** dos, int* n_dos,
               uint32_t** subs, int* n_subs);

/* ---- bringing a view's counts in step (recoverview -synchronize) ---- */
/* The database ids of count OIDs in one read: dbids[i] 0 for an OID the
 * repository does not know. */
int vob_obj_oids_to_dbids(vob_vob_h_t_struct* h, const tbs_oid_t* oids, int count, uint32_t* dbids);
/* The view's counts of count derived objects in one read (0 where it holds
 * none). */
int vob_do_get_view_link_counts(vob_vob_h_t_struct* h, const tbs_uuid_t* view,
                                const tbs_oid_t* oids, int count, int32_t* counts);
/* Adds deltas[i] to the view's count of oids[i], the whole batch one
 * change: a delta that would leave a count below 0 refuses the batch
 * (1072) and nothing changes. */
int vob_do_oid_update_ref_batch(vob_vob_h_t_struct* h, const tbs_uuid_t* view,
                                const tbs_oid_t* oids, const int32_t* deltas, int count);
/* The derived objects the view holds counts of (above 0), with the counts,
 * max at a time (the cursor rules of vob_ob_next_do_oid_refs). */
int vob_do_lc_next_view_link_counts(vob_vob_h_t_struct* h, const tbs_uuid_t* view,
                                    vob_cursor_h_t_struct** cursor, int max, tbs_oid_t* oids,
                                    int32_t* counts, int* count);

/* ---- a directory's facts, told once counted ---- */
/* vob_do_dir_get_facts, with counted(ctx, facts, n) called once the
 * objects' counts are read, before the containers and records of
 * VOB_DO_FACTS_HELD_ONLY are: the facts there have their kinds, names and
 * counts (containers and records only without VOB_DO_FACTS_HELD_ONLY).  A
 * caller can start on the objects it will show meanwhile. */
int vob_do_dir_get_facts_counted(vob_vob_h_t_struct* h, uint32_t dir, int flags, stg_area_t area,
                                 vob_do_facts_t** facts, uint32_t** dbids, int* count,
                                 void (*counted)(void* ctx, const vob_do_facts_t* facts, int n),
                                 void* ctx);
/* The pathname a derived object's container is given when the object is
 * made, in buf (size bytes); a container moved since lies elsewhere (the
 * facts' container says where). */
int vob_do_container_expected(vob_vob_h_t_struct* h, const tbs_oid_t* oid, size_t size, char* buf);

/* ---- listings ----
 * From vob_do_listing_begin to its vob_do_listing_end (they nest), the
 * process's shared reads lock the link counts' area with the usual one, in
 * one request: a listing reads names, counts and records in one read.  Such
 * a read still ends once it is 50 ms old, as every shared read does. */
void vob_do_listing_begin(void);
void vob_do_listing_end(void);

/* ---- who built a record ---- */
/* The head of record cr_dbid's body (tbs_cr_decode_builder: its user,
 * group and host, the rest zeroed) into *cr; tbs_cr_free it.  The record's
 * lists are not read. */
int vob_cr_get_builder(vob_vob_h_t_struct* h, uint32_t cr_dbid, tbs_cr_t* cr);

#ifdef __cplusplus
}
#endif

#endif /* VOB_VOB_DO_H */
