/*
 * kfs/kfs.h - the versioning file-system driver's channel: the mount
 * record, the driver requests, the view root and the pool maps.
 *
 * This platform has no versioning file-system driver: every request
 * answers KFS_ST_NOT_AVAILABLE and no tag is mounted.  Tests link a
 * recording driver (platform/testing kfs_record) in its place.
 *
 * Mount record, byte form: 248 bytes of little-endian 32-bit words, then
 * a trailing area holding the texts (each NUL-ended) and the pool-map
 * entries.  A counted text is three words: the offset of its bytes from
 * the record's start (0 for none), its length, its length + 1.
 *
 *   0 format word 0x00F8000C      4 flags (KFS_MNT_*)
 *   8 mount point                20 host
 *  32 location broker port       36 storage path, absolute
 *  48 storage path, absolute object pathname
 *  60 the replica's registry text                72 repository uuid (16)
 *  88 timeo  92 retrans  96 acregmax  100 acregmin  104 acdirmax  108 acdirmin
 * 112 extended-naming suffix    124 replica uuid (16)
 * 140 pool-map entries  144 offset of the entries (36 bytes each: name,
 *     absolute path, absolute object pathname)
 * 148 exportid                  152 file-system tunables (96)
 */
#ifndef KFS_KFS_H
#define KFS_KFS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KFS_MOUNT_REC_SIZE 248
#define KFS_MOUNT_REC_FORMAT 0x00F8000Cu
#define KFS_TUNABLES_SIZE 96
#define KFS_POOL_ENTRY_SIZE 36

enum {
  KFS_MNT_VOB = 1,
  KFS_MNT_VIEWROOT = 2,
  KFS_MNT_SOFT = 4,
  KFS_MNT_HARD = 8,
  KFS_MNT_NOAC = 16,
  KFS_MNT_NODNLC = 32,
  KFS_MNT_RO = 64,
  KFS_MNT_RVIEWROOT = 128
};

/* Driver operations. */
enum { KFS_OP_MOUNT = 36, KFS_OP_UNMOUNT = 37, KFS_OP_UNMOUNT_ALL = 39 };

enum {
  KFS_ST_NOT_AVAILABLE = 1003, /* no driver on this platform */
  KFS_ST_NOT_MOUNTED = 1002,
  KFS_ST_BAD = 1072
};

typedef struct kfs_text {
  const char* text; /* null: none */
  uint32_t len;
} kfs_text_t;

typedef struct kfs_pool_entry {
  kfs_text_t name;
  kfs_text_t path;
  kfs_text_t objpath;
} kfs_pool_entry_t;

typedef struct kfs_mount_rec {
  uint32_t flags;
  kfs_text_t mount_point;
  kfs_text_t host;
  uint32_t port;
  kfs_text_t stg_abs;
  kfs_text_t stg_absobj;
  kfs_text_t replica_text;
  uint8_t vob_uuid[16];
  uint32_t timeo, retrans, acregmax, acregmin, acdirmax, acdirmin;
  kfs_text_t suffix;
  uint8_t replica_uuid[16];
  uint32_t npools;
  const kfs_pool_entry_t* pools;
  uint32_t exportid;
  uint8_t tunables[KFS_TUNABLES_SIZE];
} kfs_mount_rec_t;

/* A counted text over a NUL-ended string (null: none). */
kfs_text_t kfs_text(const char* text);

/* The byte form of the record into out (size bytes); *used gets the whole
 * length.  0, or KFS_ST_BAD when it does not fit. */
int kfs_mount_rec_encode(const kfs_mount_rec_t* rec, uint8_t* out, size_t size, size_t* used);
/* The needed size of the byte form. */
size_t kfs_mount_rec_size(const kfs_mount_rec_t* rec);
/* Reads a byte form: every offset and length is checked against size;
 * texts point into `in`, the pool entries go to pools (room for max_pools).
 * 0, or KFS_ST_BAD. */
int kfs_mount_rec_decode(const uint8_t* in, size_t size, kfs_mount_rec_t* rec,
                         kfs_pool_entry_t* pools, uint32_t max_pools);

/* Request block: operation, seven zero words, data size, data. */
typedef struct kfs_request {
  int32_t op;
  int32_t zero[7];
  int32_t size;
  const void* data;
} kfs_request_t;

/* The driver channel.  0 when the call reached the driver, whose own
 * answer is then in *result; otherwise the failure status. */
int kfs_ioctl(const kfs_request_t* request, int32_t* result);
/* The tags mounted now, as a malloc'ed vector of malloc'ed texts (free
 * with kfs_free_tags).  0, or a failure status. */
int kfs_mounted_tags(char*** tags, int* count);
void kfs_free_tags(char** tags, int count);
/* 1 when the tag is mounted now. */
int kfs_tag_is_mounted(const char* tag);
/* The driver's view root: 0 with a handle, else a status (a message
 * unless silent). */
int kfs_view_root_open_sil(int silent, int* handle);
void kfs_view_root_close(int handle);

/* ---- the driver's caches ----
 * Current cache sizes, cache switches and usage counters.  Without the
 * driver every call answers KFS_ST_NOT_AVAILABLE.  Sizes: a version word
 * (KFS_CACHE_REQUEST_VERSION), the mask of the values given and the
 * values in request order (the mask bits 0x1 ... 0x10000 of the setcache
 * table); switches 1 on, 2 off, 3 unchanged, 0 default.  Setting sizes
 * answers 1062 (no memory), 1072 (a value below the current one) or 1088
 * (caches in active use); the driver may change a value it takes (the
 * caller reads the sizes back). */
enum { KFS_CACHE_VALUES = 18, KFS_CACHE_SWITCHES = 6, KFS_CACHE_REQUEST_VERSION = 7 };
typedef struct kfs_cache_sizes {
  uint32_t version;
  uint32_t mask;
  int32_t values[KFS_CACHE_VALUES];
} kfs_cache_sizes_t;
typedef struct kfs_cache_states {
  int32_t states[KFS_CACHE_SWITCHES];
} kfs_cache_states_t;

/* Usage counters, by index.  Pairs of (in use, maximum) first, then the
 * counters the tuning advice compares: cleartext lookups and those found
 * cached, mnode lookups and those found on the free list, calls that
 * waited for an RPC handle, repository change events and the unexpected
 * ones, lookups sent to view servers and those their caches missed, the
 * name caches' lookups and hits, and the attribute cache's misses by
 * cause. */
enum {
  KFS_STAT_MNODES,
  KFS_STAT_MNODES_MAX,
  KFS_STAT_MNODE_FREE,
  KFS_STAT_MNODE_FREE_MAX,
  KFS_STAT_CLTXT_FREE,
  KFS_STAT_CLTXT_FREE_MAX,
  KFS_STAT_DNC_FILES,
  KFS_STAT_DNC_FILES_MAX,
  KFS_STAT_DNC_DIRS,
  KFS_STAT_DNC_DIRS_MAX,
  KFS_STAT_DNC_NOENT,
  KFS_STAT_DNC_NOENT_MAX,
  KFS_STAT_RPC_HANDLES,
  KFS_STAT_RPC_HANDLES_MAX,
  KFS_STAT_CLTXT_LOOKUPS,
  KFS_STAT_CLTXT_HITS,
  KFS_STAT_MNODE_LOOKUPS,
  KFS_STAT_MNODE_FREE_HITS,
  KFS_STAT_RPC_WAITS,
  KFS_STAT_VOB_EVENTS,
  KFS_STAT_VOB_EVENTS_UNEXPECTED,
  KFS_STAT_VIEW_LOOKUPS,
  KFS_STAT_VIEW_LOOKUP_MISSES,
  KFS_STAT_DNC_FILE_LOOKUPS,
  KFS_STAT_DNC_FILE_HITS,
  KFS_STAT_DNC_DIR_LOOKUPS,
  KFS_STAT_DNC_DIR_HITS,
  KFS_STAT_DNC_NOENT_LOOKUPS,
  KFS_STAT_DNC_NOENT_HITS,
  KFS_STAT_ATTR_MISS_CTO,
  KFS_STAT_ATTR_MISS_GEN,
  KFS_STAT_ATTR_MISS_TIMEOUT,
  KFS_STAT_ATTR_MISS_FILL,
  KFS_STAT_ATTR_MISS_EVENT,
  KFS_STAT_COUNT
};
typedef struct kfs_statistics {
  uint32_t reset; /* in: 1 resets the lookup counters after reading */
  uint32_t counters[KFS_STAT_COUNT];
} kfs_statistics_t;
/* One view's lookups as the driver saw them. */
typedef struct kfs_view_statistics {
  uint32_t lookups;
  uint32_t misses;
} kfs_view_statistics_t;

int kfs_cache_get_sizes(kfs_cache_sizes_t* sizes);
int kfs_cache_set_sizes(const kfs_cache_sizes_t* sizes);
int kfs_cache_get_states(kfs_cache_states_t* states);
int kfs_cache_set_states(const kfs_cache_states_t* states);
int kfs_get_statistics(kfs_statistics_t* stats);
/* The views the driver knows, one a call: *cursor 0 first; 0 with the tag,
 * 1002 after the last. */
int kfs_scan_registered_views(int* cursor, char* tag, size_t tag_size);
int kfs_get_view_statistics(const char* tag, kfs_view_statistics_t* stats);

/* Pool maps.  The stored mount options name pools as
 * "poolmap=name:path[;name:path...]" (the value ends at a comma); a map
 * string is the value alone.  Entries go to out (room for max), the
 * texts into `area` (size bytes).  0 with *count, or KFS_ST_BAD for a
 * malformed map or one that does not fit. */
typedef struct kfs_poolmap {
  const char* name;
  const char* path;
} kfs_poolmap_t;
int poolmap_crack_mapstring(const char* map, char* area, size_t size, kfs_poolmap_t* out, int max,
                            int* count);
int poolmap_crack_mntopts(const char* options, char* area, size_t size, kfs_poolmap_t* out, int max,
                          int* count);

#ifdef __cplusplus
}
#endif

#endif /* KFS_KFS_H */
