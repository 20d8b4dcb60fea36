/*
 * cmd/cmd_tag.h - registering view and repository tags, the mntrpc tag
 * helpers behind them, and the registry server's role.
 *
 * Outcome codes of the mntrpc_*_with_status calls (0 on success):
 *   1 a required argument is missing        6 storage not a directory (remove)
 *   2 the tag is not a valid tag            7 registry failure
 *   3 storage or tag not found              8 the tag exists, or the registry
 *   4 privilege refused, or still mounted     failed on remove
 *   5 storage not a directory (create)      9 the repository already has a tag
 *                                             in the region
 */
#ifndef CMD_CMD_TAG_H
#define CMD_CMD_TAG_H

#include <stdint.h>

#include "cmd/cmd_args.h"
#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  MNTRPC_TAG_OK = 0,
  MNTRPC_TAG_MISSING_ARG = 1,
  MNTRPC_TAG_INVALID = 2,
  MNTRPC_TAG_NOT_FOUND = 3,
  MNTRPC_TAG_PRIVILEGE = 4,
  MNTRPC_TAG_NOT_DIR_CREATE = 5,
  MNTRPC_TAG_NOT_DIR_REMOVE = 6,
  MNTRPC_TAG_REGISTRY = 7,
  MNTRPC_TAG_EXISTS = 8,
  MNTRPC_TAG_HAS_TAG = 9
};

/* How often a VOB tag add is tried when the registry answers 1026. */
#define MNTRPC_TAG_ATTEMPTS 10
/* The password buffer used when none is given. */
#define MNTRPC_PASSWORD_SIZE 255

/* Validates and creates a view tag (mkview, mktag -view).  no_register keeps
 * the tag from being registered on this host; view_flag goes on to the view
 * library unchanged.  0, or a status after a message. */
int cmd_mktag_register_viewtag(const char* tag, const char* stg_pname, const char* comment,
                               const char* host, const char* gpath, const char* region,
                               const void* registry, int replace, int no_register, int view_flag,
                               int export_id, const char* uuid_text);
/* Validates and registers a VOB tag (mkvob, mktag -vob).  The options are
 * joined with "," (at most 1024 bytes); an export ID is asked for when
 * export_id is set and no option begins with "exportid=".  0, or a status
 * after a message. */
int cmd_mktag_register_vobtag(const char* tag, const char* stg_pname, const char* comment,
                              const char* host, const char* gpath, const char* region,
                              const void* registry, int option_count, char** options, int replace,
                              int is_public, const char* password, int export_id,
                              const char* uuid_text);

/* Registers a VOB tag entry: 0 or 1001 (or a privilege status); *outcome
 * (may be null) receives the outcome code.  A null replica reads the
 * replica UUID from the storage. */
int mntrpc_register_vob_tag(const char* stg_pname, const char* comment, const char* tag,
                            const char* host, const char* gpath, const char* region,
                            const void* registry, const char* options, int is_public, int replace,
                            const char* password, int export_id, const tbs_uuid_t* replica,
                            int* outcome);
int mntrpc_mkmount_tag(const char* stg_pname, const char* comment, const char* tag,
                       const char* host, const char* gpath, const char* region,
                       const void* registry, const char* options, int is_public, int replace,
                       const char* password, int export_id);
int mntrpc_mkmount_tag_with_status(const char* stg_pname, const char* comment, const char* tag,
                                   const char* host, const char* gpath, const char* region,
                                   const void* registry, const char* options, int is_public,
                                   int replace, const char* password, int export_id, int* outcome);
int mntrpc_mkmount_tag_replica(const char* stg_pname, const char* comment, const char* tag,
                               const char* host, const char* gpath, const char* region,
                               const void* registry, const char* options, int is_public,
                               int replace, const char* password, int export_id,
                               const tbs_uuid_t* replica);
/* Removes a VOB tag of the region (null: the default region). */
int mntrpc_rmmount_tag(const char* tag, const char* region, const void* registry);
int mntrpc_rmmount_tag_with_status(const char* tag, const char* region, const void* registry,
                                   int* outcome);
/* With flag set, asks the registry whether the password allows changing
 * public tags (its status); else 0. */
int mntrpc_chk_tag_priv(const char* password, int flag);
/* 1 when some option holds "suid" but not "nosuid". */
int mntrpc_mount_options_need_priv(char** options, int count);
/* The export ID of a tag's mount options: the first item that begins with
 * "exportid" and has "=" and digits; -1 when none. */
int mntrpc_tag_export_id(const char* options);

/* setrgysvrtype: the first flag set selects the registry server type 1..4.
 * No parser fills this record; callers do. */
#define CMD_SETRGYSVRTYPE_ARGS_REVISION 0
typedef struct cmd_setrgysvrtype_args {
  int32_t revision;
  stg_area_t area;
  int32_t master;  /* type 1 */
  int32_t standby; /* type 2 */
  int32_t backup;  /* type 3 */
  int32_t slave;   /* type 4 */
} cmd_setrgysvrtype_args_t;
int cmd_setrgysvrtype(cmd_setrgysvrtype_args_t* args);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_TAG_H */
