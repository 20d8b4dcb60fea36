/*
 * xdr2/rgy.h - the registry of view and repository objects, their tags,
 * regions, site settings and storage locations.
 *
 * The store is a directory under the product home, $TOLVANE_HOME/etc/rgy/,
 * with one text file per class (see rgy_store.h for the file layout).  Every
 * process reads the files directly; writers serialise on an
 * open-file-description lock and replace a class file by rename, so a
 * reader sees either the old or the new file, never a torn one.
 *
 * Conventions of every call:
 *   - The second argument ("registry") is always null and is ignored.
 *   - The region is used by the tag classes (1, 3) and storage locations
 *     (8); a null or empty region there covers all regions.  Other classes
 *     ignore it.
 *   - Entries handed out are copies owned by the caller and freed with
 *     rgy_delete_entry.  Texts handed out by the *_const getters live as long
 *     as the entry; those of rgy_get_default_region and
 *     rgy_get_server_host live until the next call of the same function.
 *   - Cursor: a word, 0 before a search.  A call that returns entries
 *     returns a non-zero cursor; the call that returns it as 0 returns no
 *     entries.  A caller that stops early closes the cursor.  Cursors are
 *     local to the process.
 *   - A search on a UUID field (14, 15, 16) compares identifiers by value,
 *     whatever text form (either case, with or without braces) is given.
 */
#ifndef XDR2_RGY_H
#define XDR2_RGY_H

#include <stddef.h>
#include <stdint.h>

#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Classes. */
enum {
  RGY_CLASS_VIEW_OBJECT = 0,
  RGY_CLASS_VIEW_TAG = 1,
  RGY_CLASS_VOB_OBJECT = 2,
  RGY_CLASS_VOB_TAG = 3,
  RGY_CLASS_REGION = 4,
  RGY_CLASS_SITE = 7,  /* site-wide settings */
  RGY_CLASS_STGLOC = 8 /* storage locations */
};

/* Fields.  UUID fields hold 16 bytes, stored as their text form. */
enum {
  RGY_F_GPATH = 2,      /* global path */
  RGY_F_HOST = 3,       /* host name */
  RGY_F_HPATH = 5,      /* local (host) path */
  RGY_F_ACCESS = 6,     /* mount access ("public", "private") */
  RGY_F_MOUNT_OPTS = 7, /* mount options */
  RGY_F_SETTING = 8,    /* site setting name; storage location name */
  RGY_F_REGION = 9,     /* region of a tag or storage location */
  RGY_F_NAME = 10,      /* tag or region name */
  RGY_F_COMMENT = 11,
  RGY_F_VALUE = 12, /* site setting value */
  RGY_F_VIEW_UUID = 14,
  RGY_F_FAMILY_UUID = 15,
  RGY_F_REPLICA_UUID = 16,
  RGY_F_KEYWORDS = 18, /* keywords (attributes) joined by "," */
  RGY_F_EXPORT_ID = 19,
  RGY_F_OLD_VALUE = 20, /* older site entry form: value of knob 1 */
  RGY_F_STG_KIND = 21,  /* storage location kind */
  RGY_F_OWNER = 23,
  RGY_F_MAX = 23
};

/* Statuses. */
enum {
  RGY_OK = 0,
  RGY_ST_FAIL = 1001,        /* the only failure of the setters */
  RGY_ST_NOT_FOUND = 1002,   /* no such entry, or the field is absent */
  RGY_ST_BAD_FIELD = 1003,   /* field number out of range or not of this class */
  RGY_ST_TOO_LONG = 1004,    /* value longer than the field allows */
  RGY_ST_BAD_UUID = 1005,    /* not a UUID text */
  RGY_ST_BAD_FILE = 1006,    /* a class file does not parse */
  RGY_ST_NO_PATTERN = 1007,  /* pattern search not available (never answered here) */
  RGY_ST_BAD_CURSOR = 1008,  /* unknown cursor word */
  RGY_ST_BAD_ARG = 1072,     /* null argument, unknown class, bad text */
  RGY_ST_IO = 1010,          /* the store could not be read or written */
  RGY_ST_RETRY = 1026,       /* rebuild the entry and try the add again */
  RGY_ST_NO_PASSWORD = 1064, /* no registry password has been set */
  RGY_ST_DENIED = 1063,      /* access refused */
  RGY_ST_DUPLICATE = 1067    /* an entry with the same key exists */
};

typedef struct rgy_entry_s* rgy_entry_t;
typedef uintptr_t rgy_cursor_t;

/* Text of a status, and the detail of this thread's last failure (the file
 * and line of a bad class file, the field refused, ...). */
const char* rgy_status_text(int32_t status);
const char* rgy_last_error(void);

/* Host settings. */
int32_t rgy_get_default_region(const char** region);
int32_t rgy_set_process_default_region(const char* region);
int32_t rgy_get_server_host(int32_t kind, const void* registry, const char** host);
/* Tells whether a region is one of the server-managed edition (never, here). */
int32_t rgy_is_eltv_region(const char* region, int32_t* is_eltv);

/* Searches. */
int32_t rgy_get_entry(int32_t cls, const void* registry, const char* region, rgy_cursor_t* cursor,
                      int32_t max, rgy_entry_t* entries, int32_t* count);
/* rgy_get_entry for a reader that takes only some fields (bit n: field n):
 * every entry is checked as there and holds at least those of its fields. */
int32_t rgy_get_entry_fields(int32_t cls, const void* registry, const char* region, uint32_t fields,
                             rgy_cursor_t* cursor, int32_t max, rgy_entry_t* entries,
                             int32_t* count);
/* rgy_get_entry_fields handing out only the entries want takes (returns
 * nonzero for); the others are read and checked as every entry is.  A
 * batch is max entries read, handed out or not, so one may hand out none
 * while the search goes on: it has ended when *cursor is 0.  want is
 * called under the registry's lock and may only read the entry it is given
 * (rgy_getstring_from_entry_const and the like), which it must not keep;
 * every call of one search passes the same want and arg. */
int32_t rgy_get_entry_fields_if(int32_t cls, const void* registry, const char* region,
                                uint32_t fields, int32_t (*want)(rgy_entry_t entry, void* arg),
                                void* arg, rgy_cursor_t* cursor, int32_t max, rgy_entry_t* entries,
                                int32_t* count);
/* rgy_get_entry_fields_if with a first look at the text of each entry line
 * of a walk of the class file (a process holding no copy of the class, no
 * region given): before a line is parsed, first(text, n, arg) is given its
 * field `field` as written, when it holds that field without an escape (the
 * text is then the value, not NUL-ended), and a line it answers 0 for is
 * passed over as one want does not take.  first must answer nonzero for
 * every value want may take; it is called as want is.  A line passed over
 * is checked only as the file's sum checks it. */
int32_t rgy_get_entry_fields_if_text(int32_t cls, const void* registry, const char* region,
                                     uint32_t fields, int32_t field,
                                     int32_t (*first)(const char* text, size_t n, void* arg),
                                     int32_t (*want)(rgy_entry_t entry, void* arg), void* arg,
                                     rgy_cursor_t* cursor, int32_t max, rgy_entry_t* entries,
                                     int32_t* count);
int32_t rgy_findbystring_entry(int32_t cls, const void* registry, const char* region, int32_t field,
                               const char* text, rgy_cursor_t* cursor, int32_t max,
                               rgy_entry_t* entries, int32_t* count);
int32_t rgy_findbyuuid_entry(int32_t cls, const void* registry, const char* region, int32_t field,
                             const tbs_uuid_t* uuid, rgy_cursor_t* cursor, int32_t max,
                             rgy_entry_t* entries, int32_t* count);
/* Entries whose list field carries the attribute name, or "name=value" when
 * value is not null. */
int32_t rgy_findbyattr_entry(int32_t cls, const void* registry, const char* region, int32_t field,
                             const char* name, const char* value, rgy_cursor_t* cursor, int32_t max,
                             rgy_entry_t* entries, int32_t* count);
/* Entries whose field matches any of the npatterns wildcard patterns, in
 * file order.  "*" stands for any run of characters ("/" included), "?" for
 * any one character, "[set]" for one character of the set (ranges "a-z", a
 * leading "!" or "^" negates), and a backslash makes the next character
 * stand for itself; a "[" without its "]" stands for itself.  On a UUID
 * field letters match in either case.  For the region-scoped classes (1, 3,
 * 8) the region is a pattern too, matched against the entry's region (null
 * or empty: all).  Entries without the field never match.
 * RGY_ST_NOT_FOUND when nothing matches; RGY_ST_BAD_ARG for no pattern, a
 * null one or one longer than 2048 bytes. */
int32_t rgy_get_pattern_entry(int32_t cls, const void* registry, const char* region, int32_t field,
                              const char* const* patterns, int32_t npatterns, rgy_cursor_t* cursor,
                              int32_t max, rgy_entry_t* entries, int32_t* count);
int32_t rgy_close_cursor(rgy_cursor_t* cursor);
/* A change stamp of the registry as this process reads it (os/watch.h):
 * 0 and *stamp while the process watches the registry's files and reads
 * them itself, so that any change of an entry since gives another stamp;
 * -1 when there is none (the process has not read the registry often
 * enough to watch it, or its searches go through the service), and the
 * caller searches again. */
int32_t rgy_change_stamp(uint64_t* stamp);
/* The identity of a class's file as it stands (device, inode, size and
 * the change and modification times, as the key files take it; all zero
 * while there is no file): 0 and *id, or -1 when there is none to give
 * (searches go through the service, or the file cannot be examined).  A
 * caller keeps what it read of the class while the identity stays. */
typedef struct rgy_file_id {
  uint64_t dev, ino, size;
  int64_t mtime_s, mtime_ns, ctime_s, ctime_ns;
} rgy_file_id_t;
int32_t rgy_class_file_id(int32_t cls, rgy_file_id_t* id);
/* 1 when two identities name the class file as it was, else 0. */
int32_t rgy_same_file_id(const rgy_file_id_t* a, const rgy_file_id_t* b);

/* One field of the first entry found by a key; the count of matches goes
 * to *matches when not null. */
int32_t rgy_getstring_by_string(int32_t cls, const void* registry, const char* region,
                                int32_t key_field, const char* key, int32_t field, size_t size,
                                char* buf, int32_t* matches);
int32_t rgy_getstring_by_uuid(int32_t cls, const void* registry, const char* region,
                              int32_t key_field, const tbs_uuid_t* key, int32_t field, size_t size,
                              char* buf, int32_t* matches);
int32_t rgy_getuuid_by_uuid(int32_t cls, const void* registry, const char* region,
                            int32_t key_field, const tbs_uuid_t* key, int32_t field,
                            tbs_uuid_t* out);
/* Host (3), host path (5), global path (2) and name (10) of the first entry
 * found by a UUID key; a null buffer skips its field, an absent field reads
 * as an empty text. */
int32_t rgy_getinfo_by_uuid(int32_t cls, const void* registry, const char* region,
                            int32_t key_field, const tbs_uuid_t* key, size_t host_size, char* host,
                            size_t hpath_size, char* hpath, size_t gpath_size, char* gpath,
                            size_t name_size, char* name);

/* Entries. */
int32_t rgy_create_entry(int32_t cls, const void* registry, rgy_entry_t* slot);
int32_t rgy_delete_entry(rgy_entry_t* slot);
int32_t rgy_entry_class(rgy_entry_t entry);
int32_t rgy_getstring_from_entry_const(rgy_entry_t entry, int32_t field, const char** text);
/* Copies the field into buf (RGY_ST_TOO_LONG when it does not fit). */
int32_t rgy_getstring_from_entry(rgy_entry_t entry, int32_t field, size_t size, char* buf);
int32_t rgy_getuuid_from_entry_fast(rgy_entry_t entry, int32_t field, tbs_uuid_t* uuid);
int32_t rgy_getuuid_from_entry(rgy_entry_t entry, int32_t field, tbs_uuid_t* uuid);
/* 0 or RGY_ST_FAIL (rgy_last_error says why).  A null or empty text removes
 * the field. */
int32_t rgy_setstring_in_entry(rgy_entry_t entry, int32_t field, const char* text);
int32_t rgy_setuuid_in_entry(rgy_entry_t entry, int32_t field, const tbs_uuid_t* uuid);
/* Calls fn for each present field in field order; stops at a non-zero
 * return, which is returned. */
int32_t rgy_entry_walk(rgy_entry_t entry, int32_t (*fn)(int32_t field, const char* text, void* arg),
                       void* arg);
/* The name a field is listed under in the dump forms ("field" for an
 * unknown one). */
const char* rgy_field_name(int32_t field);
/* 1 when the comma-separated list holds name (or "name=value"), value out
 * (up to the next comma) when not null; 0 when not. */
int32_t rgy_find_attrval(const char* list, const char* name, size_t size, char* value);

/* Changes.  Each checks the caller's access (rgy_chk_access), takes the
 * class's write lock and rewrites the class file. */
int32_t rgy_add_entry(int32_t cls, rgy_entry_t entry);
int32_t rgy_remove_entry(int32_t cls, const void* registry, rgy_entry_t entry);
int32_t rgy_remove_by_string(int32_t cls, const void* registry, const char* region, int32_t field,
                             const char* text);
int32_t rgy_remove_by_uuid(int32_t cls, const void* registry, const char* region, int32_t field,
                           const tbs_uuid_t* uuid);
int32_t rgy_add_view_object(const void* registry, const char* identity, const tbs_uuid_t* view,
                            const char* host, const char* hpath, const char* attributes);
int32_t rgy_add_vob_object(const void* registry, const tbs_uuid_t* replica, const char* host,
                           const char* hpath, const tbs_uuid_t* family, const char* attributes);

/* Access.  The decision rests on the process's effective user: the
 * registry's owner or root may change anything; the text is not consulted.
 * 0 allowed, RGY_ST_DENIED refused. */
int32_t rgy_chk_access(int32_t kind, const void* registry, const char* text);
/* The tag-registry password: 0 when it matches the one set with
 * rgy_set_tag_password, RGY_ST_NO_PASSWORD when none was set, RGY_ST_DENIED
 * otherwise.  Compared against a salted slow hash in constant time. */
int32_t rgy_chk_tag_priv(int32_t kind, const char* password);
/* Sets the password (registry owner or root only); the hash is kept in a
 * 0600 file. */
int32_t rgy_set_tag_password(const char* password);
/* 0 when the text can be stored as a registry string (printable, no line
 * ends or tabs, at most 1023 bytes), else RGY_ST_BAD_ARG. */
int32_t rgy_validate_string(const char* text);
/* Records the registry server's role 1..4 (registry owner or root). */
int32_t rgy_change_server_type(int32_t type);

/* ---- the registry's clients ----
 * Each process that reads the registry notes its host, at most once an
 * hour, in "<product home>/var/rgy_clients": one line per host,
 *   "<host>\t<address>\t<seconds>\t<product>\t<version>\t<os>\t<os version>\t<hardware>\t<region>"
 * written beside and renamed under its lock, by whoever may write the
 * registry (others are not noted).  At most 1 MiB. */
#define RGY_CLIENTS_FILE "rgy_clients"
typedef struct rgy_client {
  char* fields[9]; /* in line order; the time as its decimal text */
} rgy_client_t;
/* The clients: a heap array of *count records (free with
 * rgy_clients_free); a missing file is no clients. */
int32_t rgy_clients_get(rgy_client_t** clients, int32_t* count);
void rgy_clients_free(rgy_client_t** clients, int32_t count);
/* Parses a clients file's text: 0, or RGY_ST_BAD_FILE with the line in why. */
int32_t rgy_clients_parse(const char* text, size_t size, rgy_client_t** clients, int32_t* count,
                          char* why, size_t why_size);
/* Notes this host now, unless it was noted within the hour. */
int32_t rgy_note_client(void);

#ifdef __cplusplus
}
#endif

#endif /* XDR2_RGY_H */
