// sum_names_stubs.cpp - temporary stub of the stream-view check, until the
// views of the method land: no view is a stream view.  (Folders, projects
// and streams are renamed by sum_folder.cpp, sum_project.cpp and
// sum_stream.cpp, activities by sum_activity_life.cpp.)
#include "sum/sum_names.h"

extern "C" {

int sum_view_checkouts_allowed(view_handle*, vob_vob_h_t_struct*, uint32_t, void*, int* is_stream,
                               int*) {
  if (is_stream) *is_stream = 0;
  return 0;
}

}  // extern "C"
