// view_int.h - what the view library's own files share: the handles behind
// view_handle_t and ws_handle_t, and the copy area's root marker.
//
// A copy area is a plain directory whose root holds the marker file
// ".tolvane_view": one line, the view storage directory's absolute host
// pathname, then "\n".  The storage's identity (".view") names the root back;
// a marker whose storage does not name this root is not a view.
#ifndef VIEW_VIEW_INT_H
#define VIEW_VIEW_INT_H

#include <stdint.h>

#include <string>

#include "view/view.h"
#include "view/view_stg.h"

namespace view {
constexpr const char* kRootMarker = ".tolvane_view";
}  // namespace view

struct view_handle {
  std::string stg;        // storage directory, absolute host pathname
  view::ViewIdent ident;  // as read when the handle was made
};

struct ws_handle {
  std::string root;       // copy area root, absolute
  std::string stg;        // storage directory of its view
  view::ViewIdent ident;  // as read when the handle was made
  uint32_t load_prefs = 0;      // ws_set_load_preferences, for the next load
  bool ptime = false;           // ws_set_ptime_prop
  std::string logfile;          // ws_set_load_logfile ("" none)
};

#endif  // VIEW_VIEW_INT_H
