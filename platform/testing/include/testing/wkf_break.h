// Test-only damage to a repository, so the metadata checks have broken
// method data to find: what a crash, a removal in another tool or a
// replica could leave behind.  Never linked into a shipped program.
#pragma once

#include <stdint.h>

#include "vob/vob.h"

namespace tv_testing {

// Deletes the object's record in one transaction and leaves every
// hyperlink and arrow that names it in place (their far end goes missing).
// 0, or the engine's status.
int delete_object_keep_hyperlinks(vob_vob_h_t_struct* vob, uint32_t dbid);

}  // namespace tv_testing

namespace tv_testing {

// Makes a baseline object whose record is in no timeline's or component's
// set, as an interrupted creation in another tool could leave it: its text
// cannot be read.  0 with *dbid, or the engine's status.
int make_ownerless_baseline(vob_vob_h_t_struct* vob, const char* name, uint32_t* dbid);

}  // namespace tv_testing
