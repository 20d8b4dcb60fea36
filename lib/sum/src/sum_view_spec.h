// sum_view_spec.h - a view's current config spec as text, inside libsum.
#ifndef SUM_VIEW_SPEC_H
#define SUM_VIEW_SPEC_H

#include <string>

#include "view/view.h"

// The view's current spec, read from its storage as view_get_config_spec
// reads it (an absent spec is empty), without a copy through a file.
int sum_view_current_spec(view_handle_t* v, std::string& out);

#endif
