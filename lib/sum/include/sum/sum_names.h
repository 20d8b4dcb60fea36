/*
 * sum/sum_names.h - renaming the method model's objects, and whether a
 * view is a stream view that permits checkouts.
 */
#ifndef SUM_SUM_NAMES_H
#define SUM_SUM_NAMES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct vob_vob_h_t_struct;
struct view_handle;

/* Status of a method call that this build cannot serve. */
enum { SUM_ST_NOT_AVAILABLE = 1003 };

/* Each renames its kind of object (object, repository, new name, comment):
 * 0, or a status. */
int sum_act_set_name(uint32_t object, struct vob_vob_h_t_struct* vob, const char* name,
                     const char* comment);
int sum_baseline_set_name(uint32_t object, struct vob_vob_h_t_struct* vob, const char* name,
                          const char* comment);
int sum_folder_set_name(uint32_t object, struct vob_vob_h_t_struct* vob, const char* name,
                        const char* comment);
int sum_project_set_name(uint32_t object, struct vob_vob_h_t_struct* vob, const char* name,
                         const char* comment);
int sum_stream_set_name(uint32_t object, struct vob_vob_h_t_struct* vob, const char* name,
                        const char* comment);
/* Whether the view is a stream view (*is_stream) and, for one, whether its
 * stream permits checkouts of the element (*allowed, untouched for any other
 * view; the method layer prints why not).  context: none from the command
 * layer.  0, or the status of a view or stream that cannot be read. */
int sum_view_checkouts_allowed(struct view_handle* view, struct vob_vob_h_t_struct* vob,
                               uint32_t elem, void* context, int* is_stream, int* allowed);

#ifdef __cplusplus
}
#endif

#endif /* SUM_SUM_NAMES_H */
