/*
 * vob/vob_wkf_cspec.h - the config spec a stream keeps for its views, and
 * the atomic exchange of a named process variable that guards its
 * identity.  The text is kept on the stream in the reserved process
 * variable VOB_WKF_CSPEC_PVAR; an empty text means none is kept.
 */
#ifndef VOB_VOB_WKF_CSPEC_H
#define VOB_VOB_WKF_CSPEC_H

#include <stddef.h>
#include <stdint.h>

#include "ks/stg.h"
#include "tbs/oid.h"
#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VOB_WKF_CSPEC_PVAR "WKF_STREAM_CSPEC"
#define VOB_WKF_VIEWS_PVAR "WKF_STREAM_VIEWS"

/* The stream's kept text (empty when none) on the heap; the caller frees
 * it with stg_free. */
int vob_wkf_stream_get_cspec(vob_vob_h_t_struct* h, uint32_t stream, char** text);
/* Keeps the text (empty drops it).  flag 1 after a version raise, 0
 * otherwise; both store alike. */
int vob_wkf_stream_set_cspec(vob_vob_h_t_struct* h, uint32_t stream, const char* text,
                             vob_event_info_t* event, int flag);
/* In one write transaction: when the variable reads expected (null: absent
 * or empty), sets it to value; otherwise 1087 and nothing changes. */
int vob_obj_tas_process_var(vob_vob_h_t_struct* h, uint32_t obj, const char* name,
                            const char* expected, const char* value, vob_event_info_t* event);

/* Views attached to a stream, by tag, kept on the stream until views are
 * first-class objects.  Attaching a view already attached changes
 * nothing; unsetting one that is not attached gives 1002. */
int vob_utl_view_set_stream(vob_vob_h_t_struct* h, const char* view_tag, uint32_t stream,
                            vob_event_info_t* event);
int vob_utl_view_unset_stream(vob_vob_h_t_struct* h, const char* view_tag, uint32_t stream,
                              vob_event_info_t* event);
int vob_wkf_stream_num_views(vob_vob_h_t_struct* h, uint32_t stream, int* count);
/* The tag of the index-th attached view (from 0, in attach order); 1002
 * past the last, 1084 when the buffer is too small. */
int vob_wkf_stream_view_tag(vob_vob_h_t_struct* h, uint32_t stream, int index, size_t size,
                            char* tag);

/* The identities of the views attached to the stream, in attach order,
 * in batches of at most max; the list is read at the first batch.  A tag
 * no registered view holds gives the null UUID.  The cursor is null again
 * after the last batch (an empty one). */
int vob_wkf_stream_next_views(vob_vob_h_t_struct* h, uint32_t stream,
                              vob_cursor_h_t_struct** cursor, int max, tbs_uuid_t* views,
                              int* count);
/* The stream the view keeps (asked of the view library's hook table):
 * its repository and dbid, or a null repository and dbid 0 when the view
 * is attached to none (or no view library answers).  A stream the view
 * names that cannot be found is a failure.  The area is taken and unused. */
int vob_utl_view_get_stream(const char* view_tag, stg_area_t area, vob_vob_h_t_struct** vob,
                            uint32_t* stream);
/* The repository's tag (the registry's tag of its replica when it was
 * opened without one), NUL-terminated; 1084 when buf is too small, 1002
 * when it has no tag. */
int vob_ob_get_uvob_pname(vob_vob_h_t_struct* h, size_t size, char* buf);

#ifdef __cplusplus
}
#endif

#endif /* VOB_VOB_WKF_CSPEC_H */
