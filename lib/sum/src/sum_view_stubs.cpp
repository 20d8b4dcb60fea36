// sum_view_stubs.cpp - the method's answers about views until views can be
// attached to streams: no view has a stream, so updates always may run and
// no stream config spec can be written.
#include "ks/imsg.h"
#include "sum/sum_view.h"

extern "C" {

int sum_view_get_stream(const char*, int* has_stream) {
  if (has_stream) *has_stream = 0;
  return 0;
}

int sum_view_snapshot_update_allowed(const char*, int, int, int* allowed) {
  if (allowed) *allowed = 1;
  return 0;
}

int sumcmd_write_cspec(const char* view_tag, const char*) {
  imsg_print(IMSG_ERROR, nullptr, -1,
             "Cannot set config spec from stream for non-WKF view \"%s\".\n",
             view_tag ? view_tag : "");
  return 1001;
}

int sum_view_integration_in_progress(const char*, int* in_progress) {
  if (in_progress) *in_progress = 0;
  return 0;
}

int sum_view_check_stream_cspec(const char*) {
  return 0;
}

// No stream can be found while views cannot be attached to streams.
int sumcmd_chview_stream(const char*, const char* stream, int) {
  imsg_print(IMSG_ERROR, nullptr, -1, "Unable to find target stream \"%s\".\n",
             stream ? stream : "");
  return 1001;
}

}  // extern "C"
