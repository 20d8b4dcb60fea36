// sum_names_stubs.cpp - temporary stubs of the method model's renaming and
// stream-view checks, until the method objects' library lands (activities
// are renamed by sum_act_set_name in sum_activity_life.cpp).  Renames
// answer "not available" and print nothing; no view is a stream view.
#include "sum/sum_names.h"

extern "C" {

int sum_folder_set_name(uint32_t, vob_vob_h_t_struct*, const char*, const char*) {
  return SUM_ST_NOT_AVAILABLE;
}
int sum_project_set_name(uint32_t, vob_vob_h_t_struct*, const char*, const char*) {
  return SUM_ST_NOT_AVAILABLE;
}
int sum_stream_set_name(uint32_t, vob_vob_h_t_struct*, const char*, const char*) {
  return SUM_ST_NOT_AVAILABLE;
}
int sum_view_checkouts_allowed(view_handle*, vob_vob_h_t_struct*, uint32_t, void*, int* is_stream,
                               int*) {
  if (is_stream) *is_stream = 0;
  return 0;
}

}  // extern "C"
