/*
 * cmd/cmd_rinfo.h - space data read back from a storage host: repository
 * and view space data sets and derived-object space data sets handed out
 * view by view.
 *
 * A data set is chosen by its generation time, passed as two 32-bit halves
 * (low, high); (-1, 0) and (0, 0) both choose the newest.  Every record
 * returned lives in a memory area of its own that its free function
 * deletes.  Statuses: 0; 1001 for unusable arguments or a host that cannot
 * be reached; 1062 when memory runs out; otherwise the administration
 * library's status (1002 no such data set, 1017 another object's) after
 * its message.
 *
 * Records are parsed with explicit bounds: every name is a counted text
 * taken from its line, every index range-checked; a record that does not
 * parse, or whose key is not expected, sets the unexpected-records flag
 * and is otherwise passed over.
 */
#ifndef CMD_CMD_RINFO_H
#define CMD_CMD_RINFO_H

#include <stdint.h>

#include "ks/stg.h"
#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of cmd_rinfo_list. */
enum { CMD_RINFO_VOB_SPACE = 0, CMD_RINFO_DO_SPACE = 1, CMD_RINFO_VIEW_SPACE = 2 };
enum { CMD_RINFO_BUCKETS = 16, CMD_RINFO_BATCH = 20 };

typedef struct cmd_rinfo_space_item {
  char* pname;  /* the item's full pathname */
  int32_t kind; /* the storage item kind (vob_stg_info.h, view_stg_info.h) */
  double size;  /* bytes */
  int32_t fsys; /* index in the data set's file systems, checked */
} cmd_rinfo_space_item_t;

typedef struct cmd_rinfo_fsys {
  char* location;   /* where the file system is mounted on its host */
  char* host;       /* its host ("" when the record named none) */
  double available; /* the second figure: bytes free to unprivileged users */
  double free;      /* the first figure: bytes free */
  double capacity;  /* bytes in all */
} cmd_rinfo_fsys_t;

typedef struct cmd_rinfo_space {
  stg_area_t area; /* holds the record and everything it points to */
  int64_t start;   /* generation start, seconds since 1970 */
  int32_t run;     /* generation run time, seconds */
  int32_t item_count;
  cmd_rinfo_space_item_t* items;
  int32_t fsys_count;
  cmd_rinfo_fsys_t* fsys;
  int32_t unexpected; /* 1 when some record could not be decoded */
} cmd_rinfo_space_t;

typedef struct cmd_rinfo_do_sizes {
  int32_t pool;  /* index in the data set's pools, checked */
  int32_t kind;  /* reference class: 0 none, 1 one view, -2 several */
  double* sizes; /* CMD_RINFO_BUCKETS byte counts, one per age bucket */
} cmd_rinfo_do_sizes_t;

typedef struct cmd_rinfo_pool {
  char* name;
  tbs_oid_t oid;
} cmd_rinfo_pool_t;

typedef struct cmd_rinfo_do_space {
  stg_area_t area;
  int64_t start;
  int32_t run;
  int32_t bucket_count;
  int64_t* bucket_ages; /* upper age bound in seconds, 0 for none */
  char** bucket_labels;
  int32_t all_count; /* the all-views sizes */
  cmd_rinfo_do_sizes_t* all;
  int32_t pool_count;
  cmd_rinfo_pool_t* pools;
  int32_t unexpected;
} cmd_rinfo_do_space_t;

/* One view of a derived-object data set; in the array a call returns,
 * every element's area is the array's area. */
typedef struct cmd_rinfo_do_space_view {
  stg_area_t area;
  tbs_uuid_t uuid;
  char* tag;   /* "??Unknown??" when the generator had none */
  char* name2; /* the view's storage location, or "??Unknown??" */
  int32_t count;
  cmd_rinfo_do_sizes_t* entries;
} cmd_rinfo_do_space_view_t;

typedef struct cmd_rinfo_do_space_iter cmd_rinfo_do_space_iter_t;

/* The generation times of the storage's data sets of the kind, newest
 * first, copied into area. */
int32_t cmd_rinfo_list(const char* host, const char* storage, const tbs_uuid_t* uuid, int32_t kind,
                       stg_area_t area, int32_t* count, int64_t** times);
void cmd_rinfo_free_list(int32_t count, int64_t** times);

int32_t cmd_rinfo_vob_space(const char* host, const char* storage, const tbs_uuid_t* uuid,
                            int32_t time_low, int32_t time_high, cmd_rinfo_space_t** out);
int32_t cmd_rinfo_view_space(const char* host, const char* storage, const tbs_uuid_t* uuid,
                             int32_t time_low, int32_t time_high, cmd_rinfo_space_t** out);
void cmd_rinfo_free_vob_space_data(cmd_rinfo_space_t** data);
void cmd_rinfo_free_view_space_data(cmd_rinfo_space_t** data);

/* Reads the head; *iter is null when the data set has no view. */
int32_t cmd_rinfo_do_space_init(const char* host, const char* storage, const tbs_uuid_t* uuid,
                                int32_t time_low, int32_t time_high,
                                cmd_rinfo_do_space_iter_t** iter, cmd_rinfo_do_space_t** head);
void cmd_rinfo_free_do_space_data(cmd_rinfo_do_space_t** head);
/* At most max next views; with none left the source is closed, *iter
 * freed and nulled and *count 0. */
int32_t cmd_rinfo_next_do_space(cmd_rinfo_do_space_iter_t** iter, int32_t max, int32_t* unexpected,
                                int32_t* count, cmd_rinfo_do_space_view_t** views);
void cmd_rinfo_free_do_space_views(int32_t count, cmd_rinfo_do_space_view_t** views);
int32_t cmd_rinfo_do_space_close(cmd_rinfo_do_space_iter_t** iter);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_RINFO_H */
