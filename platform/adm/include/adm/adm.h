/*
 * adm/adm.h - the administration library: server storage locations and
 * host information.
 *
 * A storage location is a registry entry of class RGY_CLASS_STGLOC in a
 * region: a directory on some host where view or repository storage may be
 * created.  Fields read (constants of xdr2/rgy.h):
 *   RGY_F_NAME      the location's name (absent in the older form, which
 *                   reads as the name "<missing>")
 *   RGY_F_REGION    its region
 *   RGY_F_STG_KIND  "view" or "vob" (stgloc_rgy_kind_val gives the value)
 *   RGY_F_HOST      host name
 *   RGY_F_HPATH     the directory as seen on that host
 *   RGY_F_GPATH     the directory as other hosts reach it ("<no-gpath>"
 *                   when absent)
 *   RGY_F_ACCESS    "private" for a location that automatic choice skips
 * Entries are copies owned by the caller.
 */
#ifndef ADM_ADM_H
#define ADM_ADM_H

#include <stddef.h>
#include <stdint.h>

#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ADM_NO_GPATH "<no-gpath>"
#define ADM_MISSING_NAME "<missing>"

enum { STGLOC_KIND_VIEW = 1, STGLOC_KIND_VOB = 2 };

/* One storage location; every text is owned by the entry (never null). */
typedef struct stgloc_entry {
  char* name;
  char* region;
  char* host;
  char* hpath;
  char* gpath;
  int32_t kind;       /* STGLOC_KIND_VIEW or STGLOC_KIND_VOB */
  int32_t is_private; /* 1 when automatic choice must skip it */
} stgloc_entry_t;

/* The registry kind of view locations (view 1, vob 0) or repository
 * locations (view 0, vob 1) into *kind; 1072 for any other pair. */
int32_t stgloc_rgy_kind_val(int32_t view, int32_t vob, int32_t* kind);
/* Every location of the kind in the region (null or empty: all regions),
 * in registry order: a heap array of *count entries (null when none).
 * The registry argument is passed on and ignored.  0 or a registry
 * status; 1062 when memory runs out. */
int32_t stgloc_get_entries(const void* registry, const char* region, int32_t kind,
                           stgloc_entry_t** entries, int32_t* count);
/* The location of that name and kind; 1002 when there is none. */
int32_t stgloc_get_entry(const void* registry, const char* region, const char* name, int32_t kind,
                         stgloc_entry_t** entry);
/* Releases the texts of one entry (the entry's own block is the caller's). */
void stgloc_entry_dtor(stgloc_entry_t* entry);
/* Releases an array from stgloc_get_entries (count entries) and clears
 * *entries; also releases an entry from stgloc_get_entry (count 1). */
void stgloc_free_entries(stgloc_entry_t** entries, int32_t count);

/* ---- making, finding and removing storage locations ----
 * Further fields of an entry: RGY_F_COMMENT its comment, RGY_F_VIEW_UUID
 * the location's UUID.  An entry without a name is of the older form,
 * keyed by its storage pathname (RGY_F_GPATH) only.  Every change goes
 * through the registry, which decides from the caller's identity. */

/* Advertises a storage location: makes the directory (0755) unless
 * existing is set, then adds the entry of that name in the region (kind,
 * private flag, host, host path, global path, a new UUID).  An old-style
 * entry of the same storage is replaced.  0; 1067 when the name is taken;
 * 1001 when the directory cannot be made (errno says why); or a registry
 * status (1063 refused). */
int32_t stgloc_create(const void* registry, const char* region, const char* name,
                      const char* comment, int32_t kind, int32_t is_private, const char* pname,
                      const char* host, const char* hpath, const char* gpath, int32_t existing,
                      int32_t old);
/* Classifies a pathname: 0 when it is an advertised storage location
 * (*kind and *uuid, each may be null, receive its kind and UUID), 1002
 * when it is an existing directory that is not one, 1052 when nothing
 * exists there, 1072 for a null or empty pathname. */
int32_t stgloc_is_stgloc(const char* pname, int32_t* kind, tbs_uuid_t* uuid);
/* *is_old 1 when an old-style entry of the region (null: any) names the
 * path as its storage; 0 or a registry status. */
int32_t stgloc_is_old_stgloc(const void* registry, const char* region, const char* path,
                             int32_t* is_old);
/* Registers an old-style entry (no name) of the storage in the region. */
int32_t stgloc_register_obsolete(const void* registry, const char* region, int32_t kind,
                                 const char* host, const char* pname);
/* Removes the named location of the region (null: every region); 1002
 * when there is none. */
int32_t stgloc_remove_by_tag(const void* registry, const char* region, const char* name);
/* Removes the locations whose host path or global path is the storage
 * pathname (made absolute); 1002 when there is none. */
int32_t stgloc_remove_by_storage(const void* registry, const char* region, const char* pname);
/* Prints every entry of a region matching the wildcard pattern (null or
 * "*": all) and of the kind (0: any) to standard output, field by field:
 * "<field name>: <value>" lines, an empty line after each entry. */
int32_t stgloc_dump_entries(const void* registry, const char* region_pattern, int32_t kind);
/* The kind of a registry kind word ("view", "vob", either case), else 0. */
int32_t stgloc_kind_of_word(const char* word);

/* Host information of a host as its administration server reports it. */
typedef struct adm_hostinfo_rec {
  char host[256];
  char os[64];
  int32_t hetero;
  int32_t version;
} adm_hostinfo_rec_t;
/* 0 with the record filled; 1002 when the host cannot be found or does
 * not answer; 1072 for a null argument. */
int32_t adm_hostinfo(const char* host, adm_hostinfo_rec_t* record);

/* The file-system tunables of a viewroot mount: 24 little-endian words
 * (96 bytes) into buf, each the driver parameter of its number
 * (ntregy_get_kfs_param), 0 when the parameter is unset.  0, or 1072 for a
 * null buffer or a size under 96. */
int32_t adm_kfs_get_tunables(void* buf, size_t size);

/* ---- persistent driver tunables ----
 * The values the file-system driver takes when it starts, kept in
 * "<product home>/etc/kfs_tunables": "value <n> <v>" lines for the set
 * values (n the value's number, 0 to 17 in the size request's order) and
 * "switch <n> <1 on|2 off>" lines for the six cache switches (0 to 5),
 * "zone <name>" at most once; "#" and empty lines skipped, at most 64 KiB.
 * Written beside and renamed under its lock; only root or the registry's
 * owner may change it (1063 otherwise, nothing written). */
enum { ADM_KFS_VALUES = 18, ADM_KFS_SWITCHES = 6, ADM_KFS_REQUEST_VERSION = 7 };
/* The mask bit of each value, in request order. */
extern const uint32_t adm_kfs_value_bits[ADM_KFS_VALUES];
/* The same table, by a call: for a caller that binds libadm's entry points
 * when first used, and so cannot name its data. */
const uint32_t* adm_kfs_value_bits_table(void);
typedef struct adm_kfs_sizes {
  uint32_t version;               /* ADM_KFS_REQUEST_VERSION */
  uint32_t mask;                  /* the values given */
  int32_t values[ADM_KFS_VALUES]; /* -1 with its bit: back to the default */
} adm_kfs_sizes_t;
typedef struct adm_kfs_states {
  int32_t states[ADM_KFS_SWITCHES]; /* 1 on, 2 off, 3 unchanged, 0 default */
} adm_kfs_states_t;
/* Applies the requests to the persistent values. */
int32_t adm_kfs_set_tunables(const adm_kfs_sizes_t* sizes, const adm_kfs_states_t* states,
                             const char* zone);
/* The persistent values: mask bits of the values set, values, switches
 * (0 when not set). */
int32_t adm_kfs_get_persistent(adm_kfs_sizes_t* sizes, adm_kfs_states_t* states);
/* Checks a tunables file's text: 0, or ADM_ST_BAD with the line in why. */
int32_t adm_kfs_parse_text(const char* text, size_t size, adm_kfs_sizes_t* sizes,
                           adm_kfs_states_t* states, char* why, size_t why_size);

/* ---- the administration service of a host ----
 * Only this host's service is reached: another host answers
 * ADM_ST_REMOTE at once, so no command waits on a host that is away. */
enum { ADM_ST_NOT_FOUND = 1002, ADM_ST_REMOTE = 1044, ADM_ST_BAD = 1072, ADM_ST_IO = 1001 };
typedef struct adm_handle* adm_handle_t;
/* host: null, empty, "localhost" or this host's name. */
int32_t adm_get_handle(const char* host, adm_handle_t* handle);
void adm_free_handle(adm_handle_t* handle);
/* This host's name (gethostname) into buf; 0 or 1001. */
int32_t adm_local_host_name(char* buf, size_t size);

/* ---- server logs ----
 * The logs are the files of the product's log folder ("<home>/log").  A
 * formatted log holds one record a line,
 *   "<YYYY-MM-DDTHH:MM:SSZ> <host> <program>[<pid>] <text>"
 * where a text starting "Warning: " or "Error: " gives the entry that
 * severity (else the log's own: errors for the error log, warnings for
 * the access log); a line that is no record continues the entry before it (its
 * time, no process).  An unformatted log is read line by line, each line
 * an entry of time 0.  At most the last 32 MiB of a log are read. */
typedef struct adm_log_info {
  char name[64];
  char description[128];
  int32_t unformatted;
} adm_log_info_t;
int32_t adm_log_list(adm_handle_t handle, adm_log_info_t** logs, int32_t* count);
void adm_log_free_list(adm_log_info_t** logs);

typedef struct adm_log* adm_log_t;
/* Opens a log by name; a log whose file does not exist yet reads empty.
 * ADM_ST_NOT_FOUND for a name the host has no log of. */
int32_t adm_log_open(adm_handle_t handle, const char* name, adm_log_t* log, int32_t* unformatted);
void adm_log_close(adm_log_t* log);

/* Position modes: from the start (value entries in), from the end (value
 * entries back; 0 the end itself), or at a time: reading backward starts
 * at the newest entry stamped at or before it, forward at the oldest
 * stamped at or after it. */
enum { ADM_LOG_POS_START = 0, ADM_LOG_POS_END = 1, ADM_LOG_POS_TIME = 2 };
int32_t adm_log_position(adm_log_t log, int32_t mode, int64_t value);

typedef struct adm_log_entry {
  char* process; /* "" when not known */
  int64_t time;
  int32_t pid;
  int32_t severity; /* 4 warning, 6 error, 1 a notice */
  char* text;
} adm_log_entry_t;
/* Up to batch entries from the position, forward (1, oldest first) or
 * backward (0, newest first); *count 0 at the end. */
int32_t adm_log_get(adm_log_t log, int32_t batch, int32_t forward, adm_log_entry_t** entries,
                    int32_t* count);
void adm_log_dealloc_entries(adm_log_entry_t** entries, int32_t count);
/* The entries of a log's text, as adm_log_get reads them (for tools and
 * tests). */
int32_t adm_log_parse_text(const char* text, size_t size, int32_t unformatted,
                           adm_log_entry_t** entries, int32_t* count);

/* ---- host records and properties ----
 * This host's record comes from uname, the product's own name and
 * version, and the registry (its host is this one; its region the host's
 * default region).  Another host is found through the location broker
 * (xdr2/brkd.h) but its service is not reached: ADM_ST_REMOTE. */
enum { ADM_ST_NOT_RUNNING = 1004, ADM_ST_OLD = 1007 };
typedef struct adm_host_record {
  char host[256];
  char product[64];
  char product_version[64];
  char os[64];
  char os_version[128];
  char hardware[64];
  char rgy_host[256];
  char rgy_region[256];
  char* properties; /* an option list ("-name value ..."), or null */
} adm_host_record_t;
/* 0; ADM_ST_NOT_FOUND for a host nobody answers for; ADM_ST_REMOTE. */
int32_t adm_host_record_get(const char* host, adm_host_record_t* record);
void adm_host_record_free(adm_host_record_t* record);

/* Host properties, from "<product home>/etc/host_props": one item a line
 * ("#" and empty lines skipped; at most 64 KiB, lines of 1024 bytes):
 *   backup_registry_host <host>
 *   interop_region <region>
 *   kfs_scale <n>
 *   kfs_cache <16 numbers>
 *   automount_prefix <path>
 *   alternate_hostname <name>        (repeatable)
 *   product <name>|<version>[|<part>[|<part>]]   (repeatable)
 *   component <name>|<time>|<release area>|<install model>   (repeatable)
 * The product itself is always listed first among the products. */
typedef struct adm_host_props {
  char* backup_rgy_host; /* null when not set */
  char* interop_region;  /* null when not set */
  int32_t kfs_scale;
  int32_t kfs_cache[16];
  char* automount_prefix;    /* null when not set */
  char* alternate_hostnames; /* names joined by "," or null */
  char* products;            /* entries joined by ";" (parts by "|"), or null */
  char* components;          /* entries joined by ";" (parts by "|"), or null */
} adm_host_props_t;
int32_t adm_prop_get_properties(const char* host, adm_host_props_t** props);
void adm_prop_free_properties(adm_host_props_t** props);
/* Parses a properties file's text: 0, or ADM_ST_BAD with the line in why. */
int32_t adm_prop_parse_text(const char* text, size_t size, adm_host_props_t** props, char* why,
                            size_t why_size);
/* The items of a joined list: a heap array of heap texts (free each and
 * the array); *count may be 0.  The products' and components' entries are
 * split once more on "|" by the caller. */
int32_t adm_prop_split(const char* joined, char sep, char*** items, int32_t* count);
void adm_prop_free_split(char** items, int32_t count);

/* ---- registry clients ----
 * The hosts that used this host's registry, as the registry notes them
 * (xdr2/rgy.h, rgy_clients_*). */
typedef struct adm_client {
  char address[64];
  char host[256];
  char product[64];
  char product_version[64];
  char os[64];
  char os_version[128];
  char hardware[64];
  char rgy_host[256];
  char rgy_region[256];
  char* properties;    /* null */
  int64_t last_access; /* 0 never */
} adm_client_t;
/* The client list of the host's registry; ADM_ST_REMOTE for another host. */
int32_t adm_clnt_list_get(const char* host, adm_client_t** clients, int32_t* count);
void adm_clnt_list_free(adm_client_t** clients, int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* ADM_ADM_H */
