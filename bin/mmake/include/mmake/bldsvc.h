/*
 * mmake/bldsvc.h - the builder-executor record protocol.
 *
 * One message is two XDR records on a record-marked stream (ks/xdrrec.h):
 * a record holding the record type (one XDR enum), then a record holding
 * the body.  Every body that exists opens with the header:
 *
 *   OFFSET  SIZE  DESCRIPTION
 *   0       4     trans_id   (unsigned; a reply carries the asked one + 1)
 *   4       4     client_id  (signed; the executor id)
 *   8       4     rec_type   (enum; equals the type record)
 *
 * then the fields of the type in the order of the structures below, all
 * big-endian: 32-bit units in 4 bytes, 64-bit in 8, timeval as seconds
 * then microseconds, uuid and oid as 16 raw bytes, strings as length,
 * bytes and zero padding to 4, optional values as a boolean then the
 * value, counted arrays as their count field then the elements.
 * BEXEC_EXIT, NONE and TEST_UNHANDLED_RPC have an empty body record.
 *
 * Decoding never reads past the record and refuses a count or length that
 * the bytes left cannot hold, and a record above BLDSVC_MAX_RECORD bytes,
 * before allocating anything for it.
 *
 * Statuses: 0 for success, 1001 after a printed message.
 */
#ifndef MMAKE_BLDSVC_H
#define MMAKE_BLDSVC_H

#include <stddef.h>
#include <stdint.h>

#include "ks/list.h"
#include "ks/stg.h"
#include "ks/xdrrec.h"
#include "ks/xdrstg.h"
#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BLDSVC_PROTOCOL_VERSION 33u
#define BLDSVC_MAX_RECORD (16u << 20)
#define BLDSVC_ST_OK 0
#define BLDSVC_ST_ERROR 1001

typedef enum bldsvc_rtype {
  BLDSVC_NONE = 0,
  BLDSVC_INIT_REQ = 1,
  BLDSVC_INIT_REPLY = 2,
  BLDSVC_RBLD_REQ = 3,
  BLDSVC_RBLD_REPLY = 4,
  BLDSVC_RBLD_STATUS = 5,
  BLDSVC_RBLD_STATUS_REPLY = 6,
  BLDSVC_BEXEC_TERM = 7,
  BLDSVC_BEXEC_EXIT = 8,
  BLDSVC_BEXEC_CANT_HANDLE = 9,
  BLDSVC_TEST_UNHANDLED_RPC = 10,
  BLDSVC_RBLD_DIRECT_STATUS = 11,
  BLDSVC_RBLD_REPLY_LFS = 12,
  BLDSVC_NUM_RTYPES = 13
} bldsvc_rtype_t;

#define IS_VALID_RTYPE(t) ((t) >= 1 && (t) <= 12)

/* INIT_REPLY flags. */
enum {
  BLDSVC_INIT_IN_VIEW = 0x1,
  BLDSVC_INIT_IN_VOB = 0x2,
  BLDSVC_INIT_NO_EXEC = 0x4,
  BLDSVC_INIT_ONE_SHELL = 0x8,
  BLDSVC_INIT_EXEC_ON_PLUS = 0x10,
  BLDSVC_INIT_DO_CONFIG_RECS = 0x20,
  BLDSVC_INIT_LOCAL_SHELL = 0x40,
  BLDSVC_INIT_MF_AFFECT_REUSE = 0x80,
  BLDSVC_INIT_JAVA_AUDITS = 0x100,
  BLDSVC_INIT_AUTO_CO = 0x200,
  BLDSVC_INIT_AUTO_CI = 0x400,
  BLDSVC_INIT_AS_DAEMON = 0x800,
  BLDSVC_INIT_DIRECT_STATUS = 0x1000
};
/* RBLD_REPLY flags. */
enum {
  BLDSVC_RBLD_SILENT = 0x1,
  BLDSVC_RBLD_IGNORE_ERRORS = 0x2,
  BLDSVC_RBLD_INCR1 = 0x4,
  BLDSVC_RBLD_INCR2 = 0x8,
  BLDSVC_RBLD_NO_AUDIT = 0x10,
  BLDSVC_RBLD_STAT_MAKEFILES = 0x20
};
/* RBLD_STATUS reply_flags. */
enum { BLDSVC_STATUS_PARTIAL = 0x1, BLDSVC_STATUS_REUSABLE = 0x4 };

typedef int32_t bldsvc_status_t; /* coded as a signed 32-bit unit */

typedef struct bldsvc_hdr {
  uint32_t trans_id; /* the sender's counter; a reply: the asked one + 1 */
  int32_t client_id; /* the executor id */
  int32_t rec_type;  /* bldsvc_rtype_t */
} bldsvc_hdr_t;

typedef struct bldsvc_key_value {
  char* key;
  char* value;
} bldsvc_key_value_t;

typedef struct bldsvc_keys {
  int32_t count;
  bldsvc_key_value_t** kv; /* count pointers */
} bldsvc_keys_t;

typedef struct bldsvc_list {
  char* name;
  int32_t entry_count;
  char** entries; /* entry_count strings */
} bldsvc_list_t;

typedef struct bldsvc_lists {
  int32_t list_count;
  bldsvc_list_t** lists; /* list_count pointers */
} bldsvc_lists_t;

/* Predefined dependencies of a configuration record, passed through to the
 * record's creation.  Versioned: the version's oid and its pathname.
 * Outside the repositories: pathname, modification time and size; the old
 * wire form holds the size in 32 bits, the large-file form in 64. */
typedef struct bldsvc_mfs_predef {
  tbs_oid_t ver_oid;
  char* pname;
} bldsvc_mfs_predef_t;

typedef struct bldsvc_fs_predef {
  char* pname;
  int64_t mtime;
  uint64_t size;
} bldsvc_fs_predef_t;

typedef struct bldsvc_timeval {
  int32_t tv_sec;
  int32_t tv_usec;
} bldsvc_timeval_t;

typedef struct bldsvc_init_req_rec {
  bldsvc_hdr_t hdr;
  uint32_t protocol_version;
} bldsvc_init_req_rec_t;

typedef struct bldsvc_init_reply_rec {
  bldsvc_hdr_t hdr;
  uint32_t protocol_version;
  int32_t trace_level;
  uint32_t flags; /* BLDSVC_INIT_* */
  bldsvc_timeval_t ref_time;
  tbs_uuid_t view_uuid;
  uint32_t view_bhandle[2]; /* build session, target */
  tbs_uuid_t wd_replica_uuid;
  bldsvc_keys_t* keys;   /* optional */
  bldsvc_lists_t* lists; /* optional */
} bldsvc_init_reply_rec_t;

typedef struct bldsvc_hdr_only_rec {
  bldsvc_hdr_t hdr;
} bldsvc_rbld_req_rec_t, bldsvc_rbld_status_reply_rec_t, bldsvc_bexec_exit_rec_t;

typedef struct bldsvc_rbld_reply_rec {
  bldsvc_hdr_t hdr;
  char* tgt_pname;
  uint32_t bld_script_hash;
  tbs_oid_t predef_dep_oid;
  uint32_t flags;        /* BLDSVC_RBLD_* */
  bldsvc_lists_t* lists; /* optional: "mand_evs", "cond_evs", "crit_macros" */
  uint32_t kfs_deps_count;
  bldsvc_mfs_predef_t** kfs_deps;
  uint32_t fs_deps_count;
  bldsvc_fs_predef_t** fs_deps;
  uint32_t bld_scripts_count;
  char** bld_scripts;
} bldsvc_rbld_reply_rec_t;

typedef struct bldsvc_rbld_status_rec {
  bldsvc_hdr_t hdr;
  char* tgt_pname;
  uint32_t reply_flags; /* BLDSVC_STATUS_* */
  int32_t bld_status;
  bldsvc_status_t bexec_status;
  int32_t output_size;
  char* output;
} bldsvc_rbld_status_rec_t;

typedef struct bldsvc_bexec_term_rec {
  bldsvc_hdr_t hdr;
  char* term_text;
  bldsvc_status_t term_status;
  int32_t term_code;
} bldsvc_bexec_term_rec_t;

typedef struct bldsvc_bexec_cant_handle_rec {
  bldsvc_hdr_t hdr;
  int32_t unhandled_rpc;
} bldsvc_bexec_cant_handle_rec_t;

typedef struct bldsvc_rbld_direct_status_rec {
  bldsvc_hdr_t hdr;
  char* tgt_pname;
  int64_t bo_start;
  int64_t bo_end;
  int32_t output_path_size; /* strlen(output_path) + 1 */
  char* output_path;
} bldsvc_rbld_direct_status_rec_t;

/* The head of every channel; the build service's own record starts so. */
typedef struct bexec_channel {
  int socket;           /* connected socket; -1 once closed */
  ks_xdrrec_t* xdrs;    /* the record stream over it */
  int connected;        /* bound to an executor record */
  int aid;              /* the bound executor's id, 0 when none */
  char* last_tgt_pname; /* the target last sent */
} bexec_channel_t;

/* Builder side: describes a channel's executor for traces (null: none). */
typedef const char* (*bldsvc_channel_describer_t)(const bexec_channel_t* ch);
void bldsvc_utl_set_channel_describer(bldsvc_channel_describer_t fn);

const char* bldsvc_utl_rtype_name(int rtype);

int bldsvc_utl_xdr_create_stream(bexec_channel_t* ch);
void bldsvc_utl_xdr_destroy_stream(bexec_channel_t* ch);
int bldsvc_utl_xdr_has_more(bexec_channel_t* ch);
int bldsvc_utl_get_next_rtype(bexec_channel_t* ch);

int bldsvc_tcp_read(void* channel, char* buf, int len);
int bldsvc_tcp_write(void* channel, char* buf, int len);

#define BLDSVC_DECL_OPS(sfx, type)                            \
  int bldsvc_utl_snd_##sfx(bexec_channel_t* ch, type* rec_p); \
  int bldsvc_utl_get_##sfx(bexec_channel_t* ch, type* rec_p); \
  int bldsvc_utl_free_##sfx(bexec_channel_t* ch, type* rec_p);
BLDSVC_DECL_OPS(init_req, bldsvc_init_req_rec_t)
BLDSVC_DECL_OPS(init_reply, bldsvc_init_reply_rec_t)
BLDSVC_DECL_OPS(rbld_req, bldsvc_rbld_req_rec_t)
BLDSVC_DECL_OPS(rbld_reply, bldsvc_rbld_reply_rec_t)
BLDSVC_DECL_OPS(rbld_status, bldsvc_rbld_status_rec_t)
BLDSVC_DECL_OPS(rbld_status_reply, bldsvc_rbld_status_reply_rec_t)
BLDSVC_DECL_OPS(bexec_term, bldsvc_bexec_term_rec_t)
BLDSVC_DECL_OPS(bexec_cant_handle, bldsvc_bexec_cant_handle_rec_t)
BLDSVC_DECL_OPS(rbld_direct_status, bldsvc_rbld_direct_status_rec_t)
BLDSVC_DECL_OPS(rbld_reply_lfs, bldsvc_rbld_reply_rec_t)
#undef BLDSVC_DECL_OPS

int bldsvc_utl_snd_rbld_reply_record(bexec_channel_t* ch, bldsvc_rbld_reply_rec_t* rec_p);
int bldsvc_utl_get_rbld_reply_record(bexec_channel_t* ch, bldsvc_rbld_reply_rec_t* rec_p,
                                     int rtype);
int bldsvc_utl_free_rbld_reply_record(bexec_channel_t* ch, bldsvc_rbld_reply_rec_t* rec_p,
                                      int rtype);
/* rec_p is a bldsvc_rbld_status_rec_t or a bldsvc_rbld_direct_status_rec_t
 * as rtype says. */
int bldsvc_utl_get_rbld_status_record(bexec_channel_t* ch, void* rec_p, int rtype);
int bldsvc_utl_free_rbld_status_record(bexec_channel_t* ch, void* rec_p, int rtype);
int bldsvc_utl_snd_bexec_exit(bexec_channel_t* ch, int aid);
int bldsvc_utl_snd_test_unhandled_rpc(bexec_channel_t* ch, int aid);

/* The body of one record type on its own, for tests and the fuzz harness:
 * the same routine the stream uses, over a memory stream. */
int bldsvc_utl_xdr_body(xdrstg_t* x, int rtype, void* rec_p);
size_t bldsvc_utl_rec_size(int rtype);

/* Values. */
bldsvc_key_value_t* bldsvc_utl_make_key_value(const char* key, const char* value, stg_area_t area);
bldsvc_keys_t* bldsvc_utl_alloc_bldsvc_keys(int n, stg_area_t area);
bldsvc_lists_t* bldsvc_utl_alloc_bldsvc_lists(int n, stg_area_t area);
bldsvc_list_t* bldsvc_utl_listh_to_bldsvc_list(list_handle_t list, const char* name,
                                               stg_area_t area);
list_handle_t bldsvc_utl_bldsvc_list_to_listh(const bldsvc_list_t* list, stg_area_t area);
int bldsvc_utl_get_key_value(const bldsvc_keys_t* keys, const char* key, char** value_p);
int bldsvc_utl_get_named_list(const bldsvc_lists_t* lists, const char* name,
                              bldsvc_list_t** list_p);

void bldsvc_utl_dump(int rtype, const void* rec_p);

/* Builder side of RBLD_DIRECT_STATUS: hands the bytes [bo_start, bo_end)
 * of the executor's output file to sink, in chunks of at most 8192 bytes.
 * The file must be a regular file of this user directly inside out_dir
 * (the executor's own output folder); it is opened read-only and never
 * through a symbolic link, and a read of 0 bytes ends the transfer (the
 * file was cut).  0, or 1001 after a message. */
typedef void (*bldsvc_output_sink_t)(void* ctx, const char* bytes, size_t len);
int bldsvc_utl_read_direct_status(const bldsvc_rbld_direct_status_rec_t* rec, const char* out_dir,
                                  bldsvc_output_sink_t sink, void* ctx);

#ifdef __cplusplus
}
#endif

#endif /* MMAKE_BLDSVC_H */
