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
