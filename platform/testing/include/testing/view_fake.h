// view_fake.h: a scripted stand-in for the view library, for tests of its
// callers. The test says which view the current directory is in and which
// view the process was set to; the view questions answer from that script,
// and a process given neither is outside every view (1003).
//
// A test program links the view_fake library and exports its symbols
// (ENABLE_EXPORTS), so these definitions take the place of libview's.
#pragma once

#include <string>

#include "tbs/oid.h"

namespace tv_testing {

struct FakeView {
  std::string tag;
  std::string gpath;  // global storage path
  std::string host;
  std::string hpath;  // storage path on the host
  tbs_uuid_t uuid{};
  bool copy_area = false;  // view_ws_is_ws_view answers 1
};

// Null: not in that view.  The script lives until the next call or reset.
void view_fake_set(const FakeView* cdview, const FakeView* current);
void view_fake_reset();
// How many view questions have been asked since the last set or reset.
int view_fake_calls();

}  // namespace tv_testing
