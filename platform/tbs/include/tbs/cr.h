/*
 * tbs/cr.h - the configuration record of a build step (tbs_cr_t) and its
 * XDR encoding.
 *
 * A configuration record says how one audited build script made its
 * derived objects: who ran it where and when, the repository objects and
 * other files it read or wrote, the variables and options, and the script.
 * The repository stores the encoding as a record body (db_cr_create, kind
 * TBS_CR_BODY_KIND); the make engine's record cache keeps the same bytes.
 *
 * Encoding (XDR: big-endian 32-bit words, strings and arrays counted, each
 * padded to 4 bytes), in this order:
 *
 *   FIELD            XDR TYPE          DESCRIPTION
 *   format           int32             TBS_CR_FORMAT; others are refused
 *   build_time       int64             audit start, seconds since 1970
 *   ref_time         int64             reference time, 0 for none
 *   uid, gid         int32, int32      numeric ids of the builder
 *   user, group      string<255>       login and group names
 *   host             string<255>       build host
 *   platform         string<1023>      the host's system description
 *   where_dir        string<1023>      initial working directory "host:path"
 *   init_dir_oid     opaque[16]        the directory's version, null if none
 *   view_uuid        opaque[16]        the building view
 *   view_tag         string<255>       its tag
 *   view_loc         string<1023>      "host:path" of its storage
 *   target           string<1023>      the target name
 *   reserved         int32             0
 *   vobs             array of { oid opaque[16], tag string<1023> }
 *   mfs_objs         array of repository objects (below)
 *   slinks           array of { text string<1023>, obj_index uint32 }
 *   fs_objs          array of other objects (below)
 *   vars             array of string<65535>   "NAME=value" texts
 *   scripts          array of string<1048576> lines separated by "\n"
 *
 * Repository object: oid opaque[16], mtime int64, dir_oid opaque[16],
 * vob_index uint32 (< 0x10000), flags uint32, ftype uint32 (< 0x100),
 * mtype uint32 (< 0x100), elem_oid opaque[16], name string<1023> (the
 * pathname inside the repository, "/" separators).
 * Other object: name string<1023>, display string<1023>, flags uint32,
 * ftype uint32 (< 0x100), size uint64, checksum uint32, mtime int64.
 *
 * Arrays hold at most TBS_CR_MAX_ENTRIES entries, and a decoder refuses a
 * count that the remaining bytes cannot hold, so a damaged record never
 * makes it allocate more than its input justifies.
 */
#ifndef TBS_CR_H
#define TBS_CR_H

#include <stddef.h>
#include <stdint.h>

#include "ks/xdrstg.h"
#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TBS_CR_FORMAT 6
/* The kind word of a record body holding this encoding. */
#define TBS_CR_BODY_KIND 6
#define TBS_CR_MAX_ENTRIES 1000000u
#define TBS_CR_VOB_NONE 0xFFFFu /* vob_index of an object outside every repository */

/* File kinds of recorded objects. */
enum { TBS_CR_FTYPE_FILE = 1, TBS_CR_FTYPE_DIR = 2, TBS_CR_FTYPE_SLINK = 5 };

/* Object flags. */
enum {
  TBS_CR_OBJ_MAKEFILE_DEP = 0x001, /* declared in the makefile */
  TBS_CR_OBJ_DETECTED_DEP = 0x002, /* read by the script */
  TBS_CR_OBJ_BUILT_DO = 0x020,     /* a derived object the script made */
  TBS_CR_OBJ_DO_DEP = 0x040,       /* the dependency is itself a derived object */
  TBS_CR_OBJ_SCRIPT_MADE = 0x080,  /* a link or directory the script made */
  TBS_CR_OBJ_NONCRITICAL = 0x100,  /* left out of "critical only" listings */
  TBS_CR_OBJ_PLAIN_NAME = 0x400    /* listed by its plain pathname */
};

typedef struct tbs_cr_vob {
  tbs_oid_t oid; /* the repository's family identifier */
  char* tag;     /* its tag when recorded */
} tbs_cr_vob_t;

typedef struct tbs_cr_mfs_obj {
  tbs_oid_t oid;      /* the version, derived object or view-private object */
  int64_t mtime;      /* modification time as audited */
  tbs_oid_t dir_oid;  /* the directory it was named through; null if unknown */
  uint32_t vob_index; /* index in vobs, TBS_CR_VOB_NONE for none */
  uint32_t flags;     /* TBS_CR_OBJ_* */
  uint32_t ftype;     /* TBS_CR_FTYPE_* */
  uint32_t mtype;     /* the repository library's metatype */
  tbs_oid_t elem_oid; /* its element; null if none */
  char* name;         /* pathname inside the repository */
} tbs_cr_mfs_obj_t;

typedef struct tbs_cr_slink {
  char* text;         /* the link text */
  uint32_t obj_index; /* the symbolic link's index in mfs_objs */
} tbs_cr_slink_t;

typedef struct tbs_cr_fs_obj {
  char* name;    /* pathname */
  char* display; /* the name listings show; empty for the pathname */
  uint32_t flags;
  uint32_t ftype;
  uint64_t size;
  uint32_t checksum;
  int64_t mtime;
} tbs_cr_fs_obj_t;

/* A record.  Zero it before decoding into it; tbs_cr_free releases what a
 * decode allocated and zeroes it again.  Records built by a caller keep
 * the caller's own memory and are never passed to tbs_cr_free. */
typedef struct tbs_cr {
  int32_t format;
  int64_t build_time;
  int64_t ref_time;
  int32_t uid, gid;
  char* user;
  char* group;
  char* host;
  char* platform;
  char* where_dir;
  tbs_oid_t init_dir_oid;
  tbs_uuid_t view_uuid;
  char* view_tag;
  char* view_loc;
  char* target;
  int32_t reserved;
  uint32_t n_vobs;
  tbs_cr_vob_t* vobs;
  uint32_t n_mfs;
  tbs_cr_mfs_obj_t* mfs_objs;
  uint32_t n_slinks;
  tbs_cr_slink_t* slinks;
  uint32_t n_fs;
  tbs_cr_fs_obj_t* fs_objs;
  uint32_t n_vars;
  char** vars;
  uint32_t n_scripts;
  char** scripts;
} tbs_cr_t;

/* The XDR routine (encode, decode or free, by the stream's operation).
 * 1 on success, 0 on failure; a failed decode leaves nothing allocated. */
int tbs_xdr_cr(xdrstg_t* x, tbs_cr_t* cr);

/* The encoding into a new stg_malloc block (*len bytes): 0, or 1001. */
int tbs_cr_encode(const tbs_cr_t* cr, void** buf, size_t* len);
/* Decodes exactly len bytes into *cr: 0, or 1001 for a damaged record
 * (nothing allocated, *cr zeroed). */
int tbs_cr_decode(const void* buf, size_t len, tbs_cr_t* cr);
void tbs_cr_free(tbs_cr_t* cr);
/* Decodes as tbs_cr_decode, with every string and array of the record
 * carved from the caller's block of `size` bytes: the record lives as long
 * as the block's bytes and is never passed to tbs_cr_free.  0, 1001 for a
 * damaged record, or -1 when the block is too small (never with
 * tbs_cr_decode_block_size(len) bytes); *cr is zeroed on failure. */
int tbs_cr_decode_in(const void* buf, size_t len, tbs_cr_t* cr, void* block, size_t size);
size_t tbs_cr_decode_block_size(size_t len);

/* The link text recorded for mfs_objs[index], or null. */
const char* tbs_cr_slink_text(const tbs_cr_t* cr, uint32_t index);

/* The head of an encoded record only (format, times, ids, user, group and
 * host; the rest zeroed), for readers that show who built it: 0, or 1001
 * when the head is damaged (nothing allocated).  Free it with tbs_cr_free. */
int tbs_cr_decode_builder(const void* buf, size_t len, tbs_cr_t* cr);

#ifdef __cplusplus
}
#endif

#endif /* TBS_CR_H */
