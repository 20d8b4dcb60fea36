/*
 * cm/do.h - making a shareable derived object appear in a view.
 *
 * A winkin copies the object's data from its container to the destination
 * (a reflink where the file system offers one, os/clone.h): never a link
 * into the repository's storage, which a later write in the view could
 * change.  The copy is written beside the destination and renamed over
 * it.
 */
#ifndef CM_DO_H
#define CM_DO_H

#include <stdint.h>

#include "tbs/oid.h"
#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the directories of a destination (0, or 1001 with a message). */
int cm_do_create_junk_dirs_without_hook(const char* dir);
/* Winks the derived object in at dest for the view: its data copied there,
 * and, with add_ref, one more reference from the view (its own change after
 * the copy).  0, 1002 when it has no data, 1001 with a message. */
int cm_do_winkin(vob_vob_h_t_struct* vob, uint32_t dbid, const char* dest, const tbs_uuid_t* view,
                 int add_ref);

#ifdef __cplusplus
}
#endif

#endif /* CM_DO_H */
