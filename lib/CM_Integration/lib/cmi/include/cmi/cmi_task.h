/*
 * cmi/cmi_task.h - a view's current tasks, the tasks of checked-out
 * versions, and the provider configurations bound to repository objects.
 *
 * The provider commands work on the repository's provider lists.
 */
#ifndef CMI_CMI_TASK_H
#define CMI_CMI_TASK_H

#include <stdint.h>

#include "cmi/cmi_session.h"

#ifdef __cplusplus
extern "C" {
#endif

/* replace 1: the add list becomes the whole set (empty: no current task). */
int cmi_set_default_tasks(const char* view_tag, const char* const* add, int add_count,
                          const char* const* remove, int remove_count, int replace);
int cmi_change_task(const char* view_tag, const char* const* remove, int remove_count,
                    const char* const* add, int add_count, const char* const* pnames,
                    int pname_count);
int cmi_print_tasks(const char* view_tag, int unused1, int unused2, int unused3);
/* The tasks of an activity: kind 1 set (new activity), 2 add, 3 remove the
 * given, 4 remove all, 5 the activity is being removed. */
int cmi_update_activity_task(struct vob_vob_h_t_struct* vob, uint32_t activity, int kind,
                             const char* const* tasks, int count);
/* A task's description as a new activity's headline (buffer of 1024). */
int cmi_generate_headline(struct vob_vob_h_t_struct* vob, uint32_t stream, const char* task,
                          char* headline);
int cmi_generate_activity_id(struct vob_vob_h_t_struct* vob, uint32_t stream, const char* task,
                             char* out);
/* The state transition of a version's tasks (10) or an activity's (90, 95). */
int cmi_transition(struct vob_vob_h_t_struct* vob, uint32_t object, int op_kind, const char* pname,
                   const char* view_tag);
/* The interactive selection: exactly one of brtype (a version being checked
 * in, by path) and stream (with the activity) is nonzero. Always 0 but for
 * invalid arguments (1072); a cancel changes nothing. */
int cmi_gui_select_task(struct vob_vob_h_t_struct* vob, uint32_t brtype, const char* pname,
                        const char* provider, uint32_t stream, uint32_t activity,
                        const char* view_tag);
int cmi_gui_select_task_list(struct vob_vob_h_t_struct* vob, uint32_t brtype,
                             cmi_task_check_t* entries, int count, const char* provider,
                             const char* view_tag);
/* The chosen task names (malloc'd, each and the array; free releases them). */
int cmi_gui_get_user_tasks(struct vob_vob_h_t_struct* vob, uint32_t brtype, const char* label,
                           const char* const* providers, int provider_count, char*** tasks,
                           int* task_count, const char* unused);
/* Lists in the order names, repositories, replicas, pathnames, branch
 * types, streams; form 1 short, 2 long. */
int cmi_lsprovider(const char* const* names, int name_count, const char* const* vobs, int vob_count,
                   const char* const* replicas, int replica_count, const char* const* pnames,
                   int pname_count, const char* const* brtypes, int brtype_count,
                   const char* const* streams, int stream_count, int form);
int cmi_mkcmprovider(const char* object, int object_kind, const char* data_file, const char* name,
                     const char* type, const char* version, const char* description, int replace,
                     const char* const* context, int context_count, const char* enable,
                     const char* const* options, int option_count);
int cmi_rmprovider(const char* object, int object_kind, const char* name);
/* Replays the repair log (file null or empty: the default one); preview
 * lists it without repairing. */
int cmi_repair(int report, int preview, int migrate, const char* file);

#ifdef __cplusplus
}
#endif

#endif /* CMI_CMI_TASK_H */
