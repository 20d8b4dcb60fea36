/*
 * view/view_stg_info.h - the storage items of a view storage directory,
 * for the space reports: each a kind and a name relative to the storage.
 *
 *   kind  item               where
 *     4   identity           ".view"
 *     5   lock file          "*.lock"
 *     6   dump               "view.dump"
 *    12   config spec        "config_spec"
 *    13   load state         "load_state"
 *    16   load changes       "load_changes"
 *    17   space data         ".tolvane_rinfo"
 *    19   other storage      anything else at the top
 * The reports show kinds 4, 12, 13, 16 and those outside 3..18 always,
 * the rest of 3..18 only when asked for all.
 */
#ifndef VIEW_VIEW_STG_INFO_H
#define VIEW_VIEW_STG_INFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VIEW_STG_IDENTITY = 4,
  VIEW_STG_LOCK = 5,
  VIEW_STG_DUMP = 6,
  VIEW_STG_CSPEC = 12,
  VIEW_STG_LOAD_STATE = 13,
  VIEW_STG_LOAD_CHANGES = 16,
  VIEW_STG_SPACE_DATA = 17,
  VIEW_STG_OTHER = 19
};

typedef struct view_stg_item {
  int32_t kind;
  char* name; /* relative to the storage directory (heap) */
} view_stg_item_t;

/* The items present in the storage directory, in the table's order (other
 * names sorted): a heap array (view_free_stg_info).  0; 1002 when it is
 * not a view storage directory (no ".view"); 1001 when it cannot be read. */
int view_get_stg_info(const char* storage, view_stg_item_t** items, int32_t* count);
void view_free_stg_info(view_stg_item_t** items, int32_t count);
/* The display text of a kind; "" for a kind without one. */
const char* view_stg_item_to_str(int32_t kind);

#ifdef __cplusplus
}
#endif

#endif /* VIEW_VIEW_STG_INFO_H */
