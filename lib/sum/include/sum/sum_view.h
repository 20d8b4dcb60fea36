/*
 * sum/sum_view.h - what the view commands ask the method about a view: its
 * stream, whether a snapshot update may run now, and the config spec its
 * stream generates.
 */
#ifndef SUM_SUM_VIEW_H
#define SUM_SUM_VIEW_H

#ifdef __cplusplus
extern "C" {
#endif

/* *has_stream 1 when the view (tag) is attached to a stream; 0, or a
 * status. */
int sum_view_get_stream(const char* view_tag, int* has_stream);
/* *allowed 1 when a snapshot update of the view may run now (whole: the
 * whole view).  A view out of sync with its stream is asked first unless
 * no_prompt (the caller's -force); a whole update then gives the view its
 * stream's spec, which the update loads.  0, or a status. */
int sum_view_snapshot_update_allowed(const char* view_tag, int whole, int no_prompt, int* allowed);
/* *wkf 1 when the view (tag) is attached to a stream, and then *in_sync 1
 * when its spec has the stream's identity version.  0, or a status. */
int sum_view_config_spec_in_sync(const char* view_tag, int* wkf, int* in_sync);
/* Writes the config spec the view's stream generates into the file.  A
 * view without a stream is refused with a message and 1001. */
int sumcmd_write_cspec(const char* view_tag, const char* pname);

/* *in_progress 1 when a deliver or rebase is under way in the view (tag).
 * 0, or a status. */
int sum_view_integration_in_progress(const char* view_tag, int* in_progress);
/* After the view (tag) is removed: its stream drops the config spec it
 * keeps for views when no view needs it any more.  0, or a status. */
int sum_view_check_stream_cspec(const char* view_tag);
/* chview -stream: moves the view (tag) to the stream (selector), with the
 * caller's -force.  Prints why it cannot; 0, or a status. */
int sumcmd_chview_stream(const char* view_tag, const char* stream, int force);

/* Attaches the view (tag) to the stream (selector): the view keeps the
 * stream, the stream counts the view, and a second view makes the stream
 * keep its text.  0, or a status. */
int sum_view_attach_stream(const char* view_tag, const char* stream);
/* Detaches the view from its stream; the stream drops its kept text once
 * at most one view is left.  0 (also for a view without a stream), or a
 * status. */
int sum_view_detach_stream(const char* view_tag);

#ifdef __cplusplus
}
#endif

#endif /* SUM_SUM_VIEW_H */
