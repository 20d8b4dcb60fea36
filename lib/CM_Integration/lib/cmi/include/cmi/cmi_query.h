/*
 * cmi/cmi_query.h - task queries through the integration layer.
 */
#ifndef CMI_CMI_QUERY_H
#define CMI_CMI_QUERY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct vob_vob_h_t_struct;

/* One result record: a 256-byte name, then two arrays and their count. */
typedef struct cmi_query_result {
  char name[256];
  char** fields;
  char** values;
  int32_t count;
} cmi_query_result_t;

/* One page of the query about the object (kind 8: a branch type, 36: a
 * stream).  The caller passes back session and cursor until a page comes
 * back with a count of 0; that page ends the session (the handle is null
 * again), as does a failure.  The results live until the walk ends (flags
 * 0: in the query's own area).  0 or an integration-layer status: 200016
 * the integration is disabled (message printed) or the repository lacks
 * the task attribute types, 200004 the object has no provider. */
int cmi_query(struct vob_vob_h_t_struct* vob, uint32_t obj, int32_t kind, const char* query,
              cmi_query_result_t** results, void** session, void** cursor, int32_t* count,
              int32_t flags);

#ifdef __cplusplus
}
#endif

#endif /* CMI_CMI_QUERY_H */
