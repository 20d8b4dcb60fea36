// sum_nimbo_links.cpp - how the tracking-product access layer finds the
// stream of a view, through which it reaches the project's user database
// (sum_project_binding.cpp).
#include "ks/imsg.h"
#include "sum/sum_msg.h"
#include "sum/sum_ov_entity.h"
#include "sum/sum_stream.h"
#include "sum_int_error.h"

int SUM_View::stream(SUM_Stream&) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  // No view is attached to a stream yet (see sum_view.h of the view
  // library): every view answers as one without a stream.
  return SUM_NOT_FOUND;
}
