/*
 * adm/adm_rinfo.h - generated data sets of a storage directory (space
 * data): lists of records, each a four-letter key and a text value, kept
 * with the repository or view storage they describe and handed back by
 * storage pathname, object UUID, kind and generation time.
 *
 * Where they live: "<storage>/.tolvane_rinfo/<kind word>.<time>", one file
 * per data set, the time its generation's start (seconds since 1970, in
 * decimal).  The kind words are "vob_space", "do_space" and "view_space".
 * Each file is written whole beside its name (".tmp.<pid>.<random>"),
 * synced and renamed, so a generation killed midway leaves the data sets
 * that were there before as they were; a second data set of the same
 * second replaces the first.
 *
 * File layout, all numbers little-endian:
 *   OFFSET  SIZE  DESCRIPTION
 *   0       4     magic "TVRI"
 *   4       2     format, 1
 *   6       2     kind (ADM_RINFO_*)
 *   8       16    object UUID (repository replica or view)
 *   24      8     generation time, signed seconds since 1970
 *   32      4     record count N
 *   36      4     reserved, 0
 *   40      ...   N records, each:
 *                   0  4  key (four bytes, no NUL)
 *                   4  4  value length L (at most ADM_RINFO_VALUE_MAX)
 *                   8  L  value (no NUL)
 * A file whose records do not end exactly at its end is damaged and is
 * refused whole (ADM_ST_IO).
 */
#ifndef ADM_ADM_RINFO_H
#define ADM_ADM_RINFO_H

#include <stddef.h>
#include <stdint.h>

#include "adm/adm.h"
#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { ADM_RINFO_VOB_SPACE = 0, ADM_RINFO_DO_SPACE = 1, ADM_RINFO_VIEW_SPACE = 2 };
enum {
  ADM_RINFO_HEADER = 40,
  ADM_RINFO_RECORD_HEAD = 8,
  ADM_RINFO_VALUE_MAX = 65536,
  ADM_RINFO_RECORDS_MAX = 1 << 22,
  ADM_RINFO_FORMAT = 1
};
/* Statuses beyond adm.h's: the data set belongs to another object. */
enum { ADM_ST_OTHER_UUID = 1017 };
#define ADM_RINFO_DIR ".tolvane_rinfo"

/* One record as read; key NUL-terminated, value NUL-terminated (a value
 * holding a NUL reads up to it). */
typedef struct adm_rinfo_record {
  char key[5];
  char* value;
} adm_rinfo_record_t;

typedef struct adm_rinfo_enc* adm_rinfo_enc_t;
typedef struct adm_rinfo_src* adm_rinfo_src_t;

/* Starts a data set of the kind for the storage and object, stamped with
 * time; nothing reaches the disk before adm_rinfo_encode_close. */
int32_t adm_rinfo_encode_init(adm_handle_t handle, const char* storage, const tbs_uuid_t* uuid,
                              int32_t kind, int64_t time, adm_rinfo_enc_t* enc);
/* Adds a record: key of exactly four characters, value at most
 * ADM_RINFO_VALUE_MAX bytes (ADM_ST_BAD otherwise, the data set unchanged). */
int32_t adm_rinfo_encode_write_record(adm_rinfo_enc_t enc, const char* key, const char* value);
/* With commit, writes the data set in place (ADM_ST_IO, errno set, when it
 * cannot be written: the old data sets stay); without, drops it.  Frees
 * the encoder and clears *enc either way. */
int32_t adm_rinfo_encode_close(adm_rinfo_enc_t* enc, int32_t commit);

/* Opens the data set of that time (0: the newest).  ADM_ST_NOT_FOUND when
 * there is none, ADM_ST_OTHER_UUID when it names another object,
 * ADM_ST_IO when it cannot be read or is damaged, ADM_ST_BAD for unusable
 * arguments. */
int32_t adm_rinfo_open(adm_handle_t handle, const char* storage, const tbs_uuid_t* uuid,
                       int32_t kind, int64_t time, adm_rinfo_src_t* src);
/* The data set's generation time. */
int64_t adm_rinfo_time(adm_rinfo_src_t src);
/* Up to max next records (heap; adm_rinfo_get_free); *count 0 at the end. */
int32_t adm_rinfo_get(adm_rinfo_src_t src, int32_t max, adm_rinfo_record_t** records,
                      int32_t* count);
void adm_rinfo_get_free(adm_rinfo_record_t** records, int32_t count);
int32_t adm_rinfo_close(adm_rinfo_src_t* src);

/* The generation times of the data sets of that kind, newest first (heap;
 * adm_rinfo_free_list).  A storage without data sets lists none. */
int32_t adm_rinfo_list(adm_handle_t handle, const char* storage, const tbs_uuid_t* uuid,
                       int32_t kind, int64_t** times, int32_t* count);
void adm_rinfo_free_list(int64_t** times);
/* Removes the data sets of that kind generated before the time; *removed
 * (may be null) gets their count. */
int32_t adm_rinfo_scrub(adm_handle_t handle, const char* storage, int32_t kind, int64_t before,
                        int32_t* removed);

/* Decodes a data set's bytes (what adm_rinfo_open reads): 0 with the
 * header's kind, UUID, time and the records (heap; adm_rinfo_get_free), or
 * ADM_ST_IO for anything damaged, never reading past size. */
int32_t adm_rinfo_decode(const void* data, size_t size, int32_t* kind, tbs_uuid_t* uuid,
                         int64_t* time, adm_rinfo_record_t** records, int32_t* count);

#ifdef __cplusplus
}
#endif

#endif /* ADM_ADM_RINFO_H */
