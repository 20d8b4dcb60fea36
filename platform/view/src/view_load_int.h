// view_load_int.h - what the load calls and the load engine share.
#ifndef VIEW_VIEW_LOAD_INT_H
#define VIEW_VIEW_LOAD_INT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "view/cspec.h"
#include "view/view_load.h"
#include "view_int.h"

namespace view {

// Sets the thread's last error and returns st.
int load_fail(int st, const std::string& why);

// The compiled config spec of the view (an empty spec when none was set).
int load_spec(ws_handle_t* ws, ConfigSpec* cs, std::string* text, std::string* err);

// Whether name is a single pathname component the load may write.
bool load_name_ok(const std::string& name);

struct LoadRun {
  uint32_t prefs = 0;
  bool ptime = false;
  std::string logfile;
  const ws_load_observer_t* observer = nullptr;
  std::vector<std::string> scopes;  // normalised; empty: the whole view
};

// Whether the selection came from a CHECKEDOUT rule.
bool cspec_select_is_checkout(const ConfigSpec& cs, const CsSelection& sel);

// The load itself (view_load_walk.cpp), run holding the view's load lock.
int load_run(ws_handle_t* ws, const LoadRun& run, const std::string& user, int64_t start);

// Journal and state files (view_load.cpp).
int journal_append(int fd, const LoadEntry& e);
std::string load_entry_encode(const LoadEntry& e);
// Applies the journal's records that the copy area confirms to ls; *applied
// counts them.
int journal_apply(ws_handle_t* ws, LoadState* ls, int* applied, std::string* err);

// Whether the storage holds a stop request for the running load.
bool stop_requested(const std::string& stg);

}  // namespace view

#endif  // VIEW_VIEW_LOAD_INT_H
