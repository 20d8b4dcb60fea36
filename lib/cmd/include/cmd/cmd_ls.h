/*
 * cmd/cmd_ls.h - the directory listing of ls as records: the entries of a
 * view's directory with what the view selected for each, for the web back
 * end and the method library.
 */
#ifndef CMD_CMD_LS_H
#define CMD_CMD_LS_H

#include <stddef.h>
#include <stdint.h>

#include "cmd/cmd_elem_args.h"
#include "tbs/oid.h"
#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of an entry. */
enum {
  CMD_LS_KIND_PRIVATE = 1, /* view-private, or outside any repository */
  CMD_LS_KIND_VERSION = 2,
  CMD_LS_KIND_SLINK = 3,
  CMD_LS_KIND_DO = 4,
  CMD_LS_KIND_ON_DISK = 5 /* a file present in a snapshot view's copy area */
};
/* States. */
enum { CMD_LS_SELECTED = 1, CMD_LS_ECLIPSED = 2, CMD_LS_NO_VERSION = 3, CMD_LS_ERROR = 4 };
/* Flag bits. */
enum {
  CMD_LS_CHECKED_OUT = 0x1,
  CMD_LS_NO_OID = 0x2,
  CMD_LS_HARD_LINK = 0x4,
  CMD_LS_IN_XNAMESPACE = 0x8,
  CMD_LS_CKOUT_FIRST_ZERO = 0x10,
  CMD_LS_LOADED = 0x20,
  CMD_LS_PRESENT = 0x40,
  CMD_LS_OVERRIDDEN = 0x80,
  CMD_LS_HIJACKED = 0x100,
  CMD_LS_DELETED_VERSION = 0x200,
  CMD_LS_NOCHECKOUT = 0x400,
  CMD_LS_UNSTATABLE = 0x800
};
/* The rule of a checkout in a snapshot view. */
enum { CMD_LS_RULE_CHECKOUT = -3 };

typedef struct cmd_ls_ent_s {
  char* name; /* the leaf, in the area */
  int32_t kind;
  int32_t state;
  int32_t flags;
  tbs_oid_t oid; /* the cataloged object (the selected version of an element) */
  int32_t mtype;
  tbs_oid_t match_oid; /* what the config spec matched (the element) */
  int32_t match_mtype;
  int32_t rule;    /* 0 none */
  char* rule_text; /* null when none */
  uint8_t status[208];
  int32_t file_type; /* after following a symbolic link; 2 directory */
} cmd_ls_ent_t;

struct view_handle;
struct ws_handle;
struct view_fhandle;

/* The entries of the directory of pathname that carry its leaf (all of
 * them for a directory, unless the record's directory field is set);
 * dir (1024 bytes) receives the directory.  0, 1002 when the name does
 * not exist, or a status after its message.  Entries live in the record's
 * area. */
int cmd_ls_get_list(cmd_ls_args_t* args, const char* pname, char* dir, vob_vob_h_t_struct** vob,
                    cmd_ls_ent_t** ents, int* count);
int cmd_ls_get_list_ext(cmd_ls_args_t* args, const char* pname, int resolve_opt, int case_sensitive,
                        char* dir, vob_vob_h_t_struct** vob, cmd_ls_ent_t** ents, int* count);
/* The entries of a directory the caller has resolved; name null or "" for
 * all.  1002 when a name was given and nothing of it exists, 1062 when the
 * read buffer cannot be had. */
int cmd_ls_get_list_from_dir(cmd_ls_args_t* args, struct view_handle* view, const char* dir_pname,
                             const struct view_fhandle* dir, int case_sensitive, const char* name,
                             cmd_ls_ent_t** ents, int* count);
int cmd_ls_get_list_from_dir_ext(cmd_ls_args_t* args, struct view_handle* view,
                                 struct ws_handle* ws, int case_sensitive, const char* dir_pname,
                                 const char* ws_dir_pname, const struct view_fhandle* dir,
                                 int ns_flag, const char* name, cmd_ls_ent_t** ents, int* count);
/* An entry as ls prints it: the display name (1024 bytes), the
 * annotations joined by ", " and the version name alone (1024 bytes each,
 * either may be null). */
int cmd_ls_get_ent_print_info(cmd_ls_args_t* args, vob_vob_h_t_struct* vob, const char* prefix,
                              const cmd_ls_ent_t* ent, tbs_oid_t* oid, int32_t* mtype,
                              char* display, char* annotations, char* version);
int cmd_ls_get_ent_print_info_ext(cmd_ls_args_t* args, int snapshot, const char* prefix,
                                  vob_vob_h_t_struct* vob, const cmd_ls_ent_t* ent, tbs_oid_t* oid,
                                  int32_t* mtype, char* display, char* annotations, char* version);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_LS_H */
