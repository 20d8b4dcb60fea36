/*
 * vob/vob_replica.h - where a repository's replica lives, replica objects,
 * the mounted repositories and the syntax of repository tags.
 */
#ifndef VOB_VOB_REPLICA_H
#define VOB_VOB_REPLICA_H

#include <stddef.h>
#include <stdint.h>

#include "ks/stg.h"
#include "tbs/oid.h"
#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Host of this replica (as its registry entry names it) and its storage
 * directory on that host.  0, 1001 when a buffer is too small, 1072. */
int vob_ob_get_fsname(vob_vob_h_t_struct* h, size_t host_size, char* host, size_t hpath_size,
                      char* hpath);
/* The storage directory of the repository. */
int vob_ob_get_stg_pname(vob_vob_h_t_struct* h, size_t size, char* buf);
/* Opens the replica named by its uuid (or, without one, by its storage
 * path) and checks that it belongs to the family, when one is given.  The
 * host, the unused pointer and the flags are accepted and not needed:
 * the registry of this host says where the storage lives.  1002 when
 * there is no such replica, 1001 when it belongs to another family. */
int vob_ob_register_replica_long(const tbs_uuid_t* family, const tbs_uuid_t* replica,
                                 const char* host, const char* storage, const void* unused,
                                 int flags, vob_vob_h_t_struct** out);

/* What the library reports of a replica object. */
typedef struct vob_replica_info {
  char host[64];    /* the host of the replica; "" when not known here */
  char hpath[1024]; /* its storage on that host; "" when not known here */
  tbs_oid_t oid;    /* the replica object's identifier */
  int32_t is_this;  /* 1 for the replica that this repository is */
} vob_replica_info_t;
int vob_replica_get_info(vob_vob_h_t_struct* h, uint32_t replica, vob_replica_info_t* info);
/* Releases what vob_replica_get_info filled (the record holds no heap
 * memory here, so it is only cleared); a null record is ignored. */
void vob_replica_free_info(vob_replica_info_t* info);
/* *answer 1 when the replica object is marked deleted
 * (vob_replica_mark_for_delete); 1002 for no such object. */
int vob_replica_is_deleted(vob_vob_h_t_struct* h, uint32_t replica, int* answer);

/* ---- siblings and mastership ---- */
/* Makes a sibling of src: a copy of its storage at storage, with its own
 * replica UUID and replica object (named name), registered under tag, and
 * the replica object in src too.  Both are marked replicated.  Nothing is
 * synchronised afterwards.  1067 when the tag, the storage or the name is
 * taken.  src's handle stays valid. */
int vob_ob_mkreplica(vob_vob_h_t_struct* src, const char* storage, const char* tag,
                     const char* name, vob_vob_h_t_struct** out);
/* The replica object of that name (or "replica:name") in the repository;
 * 1002 when none. */
int vob_resolve_replica(vob_vob_h_t_struct* h, const char* name, uint32_t* replica);
/* Marks a replica object reachable (1) or not (0), as an administrator
 * records a site that has no connection. */
int vob_replica_set_connected(vob_vob_h_t_struct* h, uint32_t replica, int connected);
/* Marks a replica object deleted; 1033 when it already is. */
int vob_replica_mark_for_delete(vob_vob_h_t_struct* h, uint32_t replica, vob_event_info_t* event);
/* Hands the mastership of an object to a replica of the same repository,
 * with its event (none when it already masters it): 1072 for a replica
 * that is no replica object.  use_default and the view tag are
 * recorded only; obsolete allows a replica marked deleted as the old
 * master.  The chmaster triggers (element triggers of a branch's element,
 * type triggers of a type) fire before and after the change; a refusing
 * pre-operation action leaves the master as it was (1001).  The _no_proc
 * form skips the event's procedure text and the triggers (the
 * whole-replica walk). */
int vob_obj_set_master(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t replica, int obsolete,
                       int use_default, const char* view_tag, vob_event_info_t* event);
int vob_obj_set_master_no_proc(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t replica, int obsolete,
                               int use_default, const char* view_tag, vob_event_info_t* event);
/* Enables (1) or disables (0) requests for mastership at the replica:
 * 1067 when already so. */
int vob_obj_enable_reqmaster_replica(vob_vob_h_t_struct* h, uint32_t replica, int enable,
                                     vob_event_info_t* event);
/* Denies (1) or allows (0) requests for the mastership of a branch or
 * branch type (instances: of every branch of the type): 1041 when this
 * replica does not master it, 1067 when already so. */
int vob_obj_deny_reqmaster(vob_vob_h_t_struct* h, uint32_t dbid, int deny, int instances,
                           vob_event_info_t* event);
/* The number of metatypes the repository knows (44). */
int vob_ob_get_num_mtypes(vob_vob_h_t_struct* h, int* count);
/* A handle on the copy of the repository that replica (a replica object of
 * local) holds, found through the registry of this host; 1044 when that
 * copy is not registered here. */
int vob_resolve_remote_replica(vob_vob_h_t_struct* local, uint32_t replica,
                               vob_vob_h_t_struct** out);

/* The tags of the repositories registered in the host's default region,
 * each joined to the prefix (null: none), as an array of texts in the area
 * (null area: the heap; the texts then go with stg_free).  0 or a status. */
int vob_utl_get_mounted_vob_pnames(stg_area_t area, const char* prefix, char*** names, int* count);
/* Non-zero when pname is the tag of a repository registered in the host's
 * default region, the same answer vob_utl_get_mounted_vob_pnames gives:
 * a snapshot-view host has no mount state apart from the registry. */
int vob_utl_is_mounted_vob_pname(const char* pname);

#ifdef __cplusplus
}
#endif

#endif /* VOB_VOB_REPLICA_H */
