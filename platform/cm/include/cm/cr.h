/*
 * cm/cr.h - configuration records of derived objects, and the version
 * extension by which an object is named for output.
 *
 * The configuration-record store has not landed: cm_cr_get_cr and
 * cr_utl_view_has_oid are stubs that answer 1002 ("no such record"), as
 * for a derived object whose record cannot be read.
 */
#ifndef CM_CR_H
#define CM_CR_H

#include <stddef.h>
#include <stdint.h>

#include "tbs/oid.h"
#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cm_cr cm_cr_t;

/* The version extension of a repository object named `name` ("" for an
 * element, whose extended name is the name and the mark alone) into buf.
 * 0, 1002 when the object has no extension this library can name, 1084
 * when buf is too small, 1072 for a null argument. */
int cr_utl_get_name_ext(vob_vob_h_t_struct* h, vob_mtype_t mtype, uint32_t dbid, const char* name,
                        const void* view, size_t size, char* buf);

/* Stub: 1002. */
int cm_cr_get_cr(const tbs_oid_t* oid, const tbs_uuid_t* view, cm_cr_t** cr);
/* Who built a record and where: texts owned by the record (null when
 * unknown).  1072 for a null record. */
int cm_cr_get_builder(const cm_cr_t* cr, const char** host, const char** user, const char** group);
void cm_cr_free(cm_cr_t* cr);
/* Stub: 1002. */
int cr_utl_view_has_oid(void* view, const tbs_oid_t* oid, void* handle, const char* name,
                        void* data);

/* The walk over the configuration records below a derived object (by its
 * identifier, and its view for a non-shareable one): enter is called with
 * each recorded version, its repository and its pathname; flags 2 takes
 * only checked-in versions.  Stub: 1002, the records are not available. */
typedef int (*cr_utl_enter_fn)(void* ctx, vob_vob_h_t_struct* vob, uint32_t ver, const char* pname);
int cr_utl_walk_crs(const tbs_oid_t* oid, const tbs_uuid_t* view, int flags, cr_utl_enter_fn enter,
                    void* ctx);

#ifdef __cplusplus
}
#endif

#endif /* CM_CR_H */
