/*
 * cmd/sumcmd_hooks.h - the method commands' entry points that libcmd calls.
 *
 * libsumcmd links libcmd, so libcmd never links libsumcmd back: it reaches
 * these entry points through one table, which libsumcmd fills when it is
 * loaded and empties when it is unloaded. Without libsumcmd an entry is
 * empty and libcmd answers as the method commands answer when there is
 * nothing of the method to work on, or when they are not available (said
 * at each entry).
 */
#ifndef CMD_SUMCMD_HOOKS_H
#define CMD_SUMCMD_HOOKS_H

#include <stddef.h>
#include <stdint.h>

#include "cmd/cmd_admin_args.h"

#ifdef __cplusplus
extern "C" {
#endif

struct vob_vob_h_t_struct; /* a repository handle of libvob */

typedef struct cmd_sumcmd_hooks {
  /* checkvob -wkf (mode 4): checks, and with fix repairs, the method's
   * metadata of the repositories named; 0 or 1001. Empty: the method
   * commands are not available (message, 1001). */
  int (*checkvob_wkf)(cmd_checkvob_args_t* args);
  /* chmaster -stream: hands the mastership of each stream and its related
   * objects to the replica; 0 or 1001. Empty: not available (message,
   * 1001). */
  int (*chmaster_stream)(cmd_chmaster_args_t* args);
  /* Sets *is_sum to 1 when the branch's type is under the method's
   * control, to 0 otherwise; 0 or the failing status. Empty: not a method
   * branch (*is_sum 0, status 0). */
  int (*is_sum_branch)(struct vob_vob_h_t_struct* vob, uint32_t branch, int32_t* is_sum);
  /* Prints the method lines of a project repository (promotion levels and
   * the default one); 0 or the failing status. Empty: no method lines
   * (nothing printed, status 0). */
  int (*ls_print_vob_info)(struct vob_vob_h_t_struct* vob);
  /* The method's checkout helper of a stream-view checkout: made in the
   * caller's 64-byte block before the checkout, released after. Empty:
   * the block is zeroed and nothing is released (no method branch). */
  void (*co_helper_ctor)(void* helper);
  void (*co_helper_dtor)(void* helper);
} cmd_sumcmd_hooks_t;

/* Whether libsumcmd fills the checkout helper's two entries: 0 until the
 * method's checkouts land. While it is 0, libcmd answers a checkout from
 * the table as it stands, without loading libsumcmd for it: loaded, the
 * library would leave the two entries empty. */
#define CMD_SUMCMD_CO_HELPER 0

/* Fills libcmd's table with a copy of *hooks; null empties it. Called by
 * libsumcmd when it is loaded and unloaded. */
void cmd_sumcmd_hooks_set(const cmd_sumcmd_hooks_t* hooks);
/* The procedure that loads libsumcmd, called once the first time libcmd
 * reads either table, before the read; null (the default) reads the tables
 * as they are. Set by the command dispatcher, which loads libcmd alone. */
void cmd_sumcmd_set_loader(void (*load)(void));

/* The method commands' printers of description blocks and "-fmt"
 * properties: a second table, filled and emptied like the first. */
typedef struct cmd_sumcmd_print_hooks {
  /* The kind-specific lines of a method object under the common lines of
   * its description block (output form 0 default, 1 short, 2 long); 0 or
   * the failing status. Empty: no method lines (nothing printed, 0). */
  int (*ls_print_activity_info)(const char* name, struct vob_vob_h_t_struct* vob, uint32_t dbid,
                                int form, void* area);
  int (*ls_print_folder_info)(struct vob_vob_h_t_struct* vob, uint32_t dbid, int form, void* area);
  int (*ls_print_project_info)(struct vob_vob_h_t_struct* vob, uint32_t dbid, int form, void* area);
  int (*ls_print_stream_info)(struct vob_vob_h_t_struct* vob, uint32_t dbid, int form, void* area);
  int (*bl_print_obj_info)(struct vob_vob_h_t_struct* vob, uint32_t dbid, int form, void* area);
  /* The text of a "-fmt" property of a method object, a baseline or a
   * component, and the promotion levels; 0 or an ignored status. Empty:
   * nothing written (0). */
  int (*ls_sprint_prop)(struct vob_vob_h_t_struct* vob, uint32_t dbid, int prop,
                        const char* modifiers, size_t size, char** buf);
  int (*bl_sprint_prop)(struct vob_vob_h_t_struct* vob, uint32_t dbid, int prop,
                        const char* modifiers, size_t size, char* out);
  int (*comp_sprint_prop)(struct vob_vob_h_t_struct* vob, uint32_t dbid, int prop,
                          const char* modifiers, size_t size, char* out);
  int (*ls_sprint_plevels)(struct vob_vob_h_t_struct* vob, const char* modifiers, size_t size,
                           char* out);
} cmd_sumcmd_print_hooks_t;
void cmd_sumcmd_print_hooks_set(const cmd_sumcmd_print_hooks_t* hooks);

#ifdef __cplusplus
}
#endif

#endif /* CMD_SUMCMD_HOOKS_H */
