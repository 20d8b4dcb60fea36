/*
 * cmi/cmi_task.h - a view's current tasks, the tasks of checked-out
 * versions, and the provider configurations bound to repository objects.
 *
 * Until the providers' sessions land the task calls answer as an
 * integration layer that cmi.conf disables; the provider commands work on
 * the repository's provider lists.
 */
#ifndef CMI_CMI_TASK_H
#define CMI_CMI_TASK_H

#include <stdint.h>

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
