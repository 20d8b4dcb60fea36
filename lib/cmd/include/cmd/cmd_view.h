/*
 * cmd/cmd_view.h - the view commands' exports beside their entry points
 * (cmd_mkview, cmd_catcs, cmd_setcs, cmd_edcs, cmd_update and cmd_get are
 * declared with their records in cmd/cmd_admin_args.h).
 */
#ifndef CMD_CMD_VIEW_H
#define CMD_CMD_VIEW_H

#include <stddef.h>
#include <stdint.h>

#include "ks/stg.h"
#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ws_handle;

/* The snapshot view's hijack detection mode of a mkview checksum mode
 * (0 to 3, the same numbers); another mode prints an internal-error
 * message and returns 1001. */
int cmd_to_ws_hijacked_mode(int32_t* out_mode, int32_t cksum_mode);

/* The default update log pathname of the snapshot view: its root, then the
 * "update." prefix (or "preview." with preview set) and the time the view
 * library adds.  0; 1084 when the root does not fit size bytes; or the
 * status of the view library's log-name routine (after a message). */
int cmd_update_make_log_pname(struct ws_handle* ws, int preview, size_t size, char* buf);

/* Runs program in the snapshot view of the tag: changes into the view's
 * root and replaces the process with the program (argv: its argc
 * arguments after the program's own name).  Returns only on failure: the
 * failing step's status (1003 without a tag: no view is set for a process
 * here, nor for a view without a snapshot directory), 1001 when the
 * program could not be started. */
int cmd_setview_execv(const char* tag, const char* program, int argc, char* const* argv);

/* A repository of lsprivate's grouping of a view's catalogue: its replica,
 * its handle (null when unavailable), tag and pathname (in the area), and
 * the directories under which the view holds objects. */
struct vob_vob_h_t_struct;
typedef struct cmd_lsprivate_vob {
  tbs_oid_t replica;
  struct vob_vob_h_t_struct* vob;
  char* tag;   /* null when the repository has none */
  char* pname; /* its pathname as listed */
  tbs_oid_t* dirs;
  int32_t dir_count;
} cmd_lsprivate_vob_t;
/* One private object of a directory. */
enum {
  CMD_LSPRIVATE_CHECKEDOUT = 1, /* the catalogue marks it checked out */
  CMD_LSPRIVATE_NO_OBJECT = 2,  /* no repository object identifier */
  CMD_LSPRIVATE_DISPUTED = 4    /* the repository holds no checkout of it by this view */
};
typedef struct cmd_lsprivate_entry {
  char* name;
  tbs_oid_t obj;
  int32_t flags;
  tbs_oid_t replica;
  tbs_oid_t dir;
  uint8_t root[36];
  int32_t vob_available;
} cmd_lsprivate_entry_t;
/* The directory's pathname (group pathname, then its path below the
 * repository root) and its private entries of the kinds (CMD_LSPRIVATE_CO,
 * _DO, _OTHER; 0 all), sorted by name, in the area.  0; 1001 after a
 * message when the catalogue cannot be read or is damaged. */
int cmd_lsprivate_get_dir(stg_area_t area, int kinds, struct view_handle* view,
                          const cmd_lsprivate_vob_t* group, const tbs_oid_t* dir, int reserved,
                          size_t size, char* dir_pname, int* count,
                          cmd_lsprivate_entry_t** entries);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_VIEW_H */
