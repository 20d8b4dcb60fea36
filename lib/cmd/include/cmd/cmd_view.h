/*
 * cmd/cmd_view.h - the view commands' exports beside their entry points
 * (cmd_mkview, cmd_catcs, cmd_setcs, cmd_edcs, cmd_update and cmd_get are
 * declared with their records in cmd/cmd_admin_args.h).
 */
#ifndef CMD_CMD_VIEW_H
#define CMD_CMD_VIEW_H

#include <stddef.h>
#include <stdint.h>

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

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_VIEW_H */
