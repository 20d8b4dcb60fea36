/*
 * bdm/bdc_container.h - the binary delta container.
 *
 * File layout (integers unsigned, most significant byte first):
 *
 *   "BR"  version(2)  element OID\0  creation stamp\0  data length(4)
 *   data area         entries' stored bytes, highest index first
 *   object count(4)   records sorted by versionOid (bytewise):
 *                     versionOid\0 stamp\0 verNum\0 branchOid\0
 *                     predBranch\0 predVerOid\0 predNum\0 verTabidx(4)
 *   version count(4)  entries: effective size(4), original size(4)
 *
 * An entry whose sizes are equal is stored whole; any other is a delta
 * that rebuilds its content from the entry with the next higher index.
 * The highest entry is always whole.  A container is never changed in
 * place: operations read an input handle and write an output handle.
 */
#ifndef BDM_BDC_CONTAINER_H
#define BDM_BDC_CONTAINER_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

enum {
  BDC_OK = 0,
  BDC_NOMEM = 1,
  BDC_IO = 2,            /* system I/O failure, errno set */
  BDC_BAD_VERSION = 8,   /* format version differs */
  BDC_NOT_CONTAINER = 9, /* wrong magic, damaged or truncated, inconsistent output */
  BDC_NEED_INPUT = 10,
  BDC_NEED_OUTPUT = 11,
  BDC_BAD_INDEX = 12,
  BDC_FULL = 13,
  BDC_DUPLICATE = 14,
  BDC_NOT_FOUND = 15,
  BDC_TOO_LARGE = 16, /* a length or offset would pass 0xFFFFFFFF */
  BDC_NO_WHOLE = 17,  /* a delta chain reaches no whole entry */
  BDC_TMPFILE = 18    /* a temporary file could not be made */
};

constexpr uint32_t BDC_NO_CACHE = 0xFFFFFFFF;
constexpr uint64_t BDC_MAX_LEN = 0xFFFFFFFFull;

struct bdc_object_t {
  std::string version_oid, stamp, ver_num, branch_oid, pred_branch, pred_ver_oid, pred_num;
  bool deleted = false; /* memory only */
  uint32_t vertab_idx = 0;
};

struct bdc_vertab_entry_t {
  uint32_t effective = 0, original = 0;
  bool unreferenced = false; /* memory only */
  uint32_t new_idx = 0;      /* memory only */
};

struct bdc_container_t {
  uint16_t version = 0;
  std::string elem_oid, elem_stamp;
  uint64_t data_length = 0;
  int64_t data_start = 0;
  std::vector<bdc_object_t> objects;
  size_t object_capacity = 0;
  std::vector<bdc_vertab_entry_t> vertab;
  std::string path;
  FILE* file = nullptr;
  bool input = false;
};

int bdc_open(const char* path, uint16_t expected_version, bdc_container_t* c);
/* As bdc_open on a stream already open for reading at its start; the
 * container owns `f` (closed also on failure); `path` names it. */
int bdc_open_stream(FILE* f, const char* path, uint16_t expected_version, bdc_container_t* c);
int bdc_create(const char* path, uint16_t version, const std::string& elem_oid,
               const std::string& stamp, size_t object_capacity, size_t version_capacity,
               bdc_container_t* c);
int bdc_close(bdc_container_t* c);
/* Closes without writing the tables (an output left incomplete). */
void bdc_abandon(bdc_container_t* c);

int bdc_seek_entry(bdc_container_t* c, uint32_t index);
const bdc_object_t* bdc_find_object(const bdc_container_t* c, const std::string& oid);
int bdc_add_object(bdc_container_t* c, const bdc_object_t& rec);
int bdc_copy_objects(bdc_container_t* out, const bdc_container_t* in);
int bdc_copy_vertab(bdc_container_t* out, const bdc_container_t* in);
int bdc_mark_version_deleted(bdc_container_t* c, const std::string& oid);
int bdc_mark_branch_deleted(bdc_container_t* c, const std::string& branch_oid);
int bdc_clear_objects(bdc_container_t* c);
int bdc_mark_unreferenced(bdc_container_t* c);
int bdc_compact(bdc_container_t* c);
bool bdc_exceeds_limit(const bdc_container_t* in, uint64_t projected);
/* The size limit that bdc_exceeds_limit compares against. */
uint64_t bdc_size_limit(const bdc_container_t* in);

/* Writes the content of entry `index` to `out`.  `cached` (with its
 * index, or BDC_NO_CACHE) holds the content of an entry above, from its
 * start. */
int bdc_construct_entry(bdc_container_t* in, uint32_t index, FILE* out, uint32_t cached_index,
                        FILE* cached);

/* Copies n bytes between streams through a 64 KiB buffer. */
int bdc_copy_bytes(FILE* from, FILE* to, uint64_t n);

#endif /* BDM_BDC_CONTAINER_H */
