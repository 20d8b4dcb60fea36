// mmake/bldr_cr_cache.h - the configuration-record cache ".tvmake.state".
//
// The file keeps encoded records (tbs_cr_t) one after the other and a
// directory mapping each derived object to the record that made it; every
// failure disables or resets the cache and never changes a build's result.
//
// File (all big-endian XDR): a 20-byte header (version 7, dir_offset int64
// or -1, dir_len u32, dir_crc u32), records from offset 20, and the
// directory at dir_offset: dir_count u32, dir_max u32, then dir_max
// entries of 36 bytes (do_oid 16, cr_offset int64, cr_len, cr_crc,
// name_hash u32; name_hash 0 marks a dead entry, a null do_oid an unused
// one).  Checksums are fileutl_crc_buffer of the encoded bytes.
//
// Several processes may share one file: additions and rewrites hold an OFD
// lock on it, and reload the directory when another process moved it.
#ifndef MMAKE_BLDR_CR_CACHE_H
#define MMAKE_BLDR_CR_CACHE_H

#include <stdint.h>

#include "ks/imsg.h"
#include "tbs/cr.h"
#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BLDR_CR_CACHE_NAME ".tvmake.state"
#define BLDR_CR_CACHE_VERSION 7
#define BLDR_CR_CACHE_HDR_LEN 20
#define BLDR_CR_CACHE_ENT_LEN 36

typedef struct bldr_cr_cache bldr_cr_cache_t;

typedef struct bldr_cr_cache_ent {
  tbs_oid_t do_oid;
  int64_t cr_offset;
  uint32_t cr_len;
  uint32_t cr_crc;
  uint32_t name_hash;
} bldr_cr_cache_ent_t;

typedef struct bldr_cr_cache_stats {
  uint32_t hits, misses, adds, dups, kills, revs, movs, rwts, resets;
} bldr_cr_cache_stats_t;

// A null cache argument means the process-wide instance.  Statuses: 0
// success, 1001 closed/disabled or failed, 1072 bad argument.
int bldr_cr_cache_read(const char* pathname, bldr_cr_cache_t** out);
// Opens a cache file read-only for listing: nothing is ever written, and a
// damaged file gives 1001 instead of a reset.  Additions give 1001.
int bldr_cr_cache_inspect(const char* pathname, bldr_cr_cache_t** out);
// 1 when found (the record shares the held record's memory: valid until
// the next fetch or the close; never freed by the caller), else 0.
int bldr_cr_cache_fetch(bldr_cr_cache_t* c, const tbs_oid_t* do_oid, tbs_cr_t* out);
int bldr_cr_cache_add(bldr_cr_cache_t* c, const tbs_cr_t* cr);
int bldr_cr_cache_merge(bldr_cr_cache_t* from, bldr_cr_cache_t* to);
int bldr_cr_cache_rewrite(bldr_cr_cache_t* c);
typedef void (*bldr_cr_cache_fn)(void* ctx, const bldr_cr_cache_ent_t* ent, int live);
int bldr_cr_cache_foreach(bldr_cr_cache_t* c, bldr_cr_cache_fn fn, void* ctx);
int bldr_cr_cache_close(bldr_cr_cache_t* c);

// The file this process keeps the records it makes in: ".tvmake.state",
// or the file of its own a builder gave an executor (the builder merges it
// into its cache when the executor closes).  Null or "" restores the
// default.
void bldr_cr_cache_set_own_pname(const char* pathname);
const char* bldr_cr_cache_own_pname(void);
// Opens the process-wide instance on the own file: 0, or 1001.
int bldr_cr_cache_read_own(void);
// The record of do_oid from the own file, else (an executor) from the
// directory's ".tvmake.state", read-only: 1 when found (valid until the
// next fetch), else 0.
int bldr_cr_cache_fetch_own_or_dir(const tbs_oid_t* do_oid, tbs_cr_t* out);

// Inspection for tools and tests: whether the cache is open, its header
// and counters.  dir_offset is -1 before the first directory.
int bldr_cr_cache_is_open(const bldr_cr_cache_t* c);
void bldr_cr_cache_get_header(const bldr_cr_cache_t* c, int32_t* version, int64_t* dir_offset,
                              uint32_t* dir_len, uint32_t* dir_crc, uint32_t* dir_count,
                              uint32_t* dir_max);
void bldr_cr_cache_get_stats(const bldr_cr_cache_t* c, bldr_cr_cache_stats_t* out);
// Decodes the record an entry points at into *cr (the caller frees it
// with tbs_cr_free): 0, or 1001/1055/1072.
int bldr_cr_cache_decode_entry(bldr_cr_cache_t* c, const bldr_cr_cache_ent_t* ent, tbs_cr_t* cr);

// The name hash of a target pathname (never changes: it is in the files).
uint32_t bldr_cr_cache_name_hash(const char* s);

const imsg_catalog_t* _bldr_cr_cache_mmake_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif  // MMAKE_BLDR_CR_CACHE_H
