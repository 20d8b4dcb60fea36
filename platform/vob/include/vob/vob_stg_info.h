/*
 * vob/vob_stg_info.h - the storage items of a repository storage
 * directory, for the space reports: each a kind and a name relative to
 * the storage directory.
 *
 *   kind  item                          where
 *     3   storage directory             "."
 *     4   lock file                     "*.lock" at the top
 *     5   temporary file                "*.tmp.*" and ".*.creating" at the top
 *    12   identity                      "replica_uuid"
 *    14   database                      "db"
 *    22   source pool                   "s/<pool>"
 *    23   derived object pool           "d/<pool>"
 *    24   cleartext pool                "c/<pool>"
 *    25   space data                    ".tolvane_rinfo"
 *    28   other storage                 anything else at the top
 * The space data generator leaves kinds 3 to 5 out; the reports show
 * kinds 14, 22, 23, 24, 26 and those outside 12..27 always, the rest of
 * 12..27 only when asked for all.
 */
#ifndef VOB_VOB_STG_INFO_H
#define VOB_VOB_STG_INFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VOB_STG_ROOT = 3,
  VOB_STG_LOCK = 4,
  VOB_STG_TEMP = 5,
  VOB_STG_IDENTITY = 12,
  VOB_STG_DB = 14,
  VOB_STG_SOURCE_POOL = 22,
  VOB_STG_DO_POOL = 23,
  VOB_STG_CLEARTEXT_POOL = 24,
  VOB_STG_SPACE_DATA = 25,
  VOB_STG_OTHER = 28
};

typedef struct vob_stg_item {
  int32_t kind;
  char* name; /* relative to the storage directory (heap) */
} vob_stg_item_t;

/* The items of the storage directory, in the table's order (pools by
 * name): a heap array (vob_ob_free_stg_info).  0; 1002 when it is not a
 * repository storage directory (no "replica_uuid" and "db"); 1001 when it
 * cannot be read. */
int vob_ob_get_stg_info(const char* storage, vob_stg_item_t** items, int32_t* count);
void vob_ob_free_stg_info(vob_stg_item_t** items, int32_t count);
/* The display text of a kind; "" for a kind without one. */
const char* vob_utl_stg_item_to_str(int32_t kind);

#ifdef __cplusplus
}
#endif

#endif /* VOB_VOB_STG_INFO_H */
