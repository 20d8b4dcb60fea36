// cmd_frame_int.h - the frame every command's export runs its body in.
#pragma once

#include <new>

#include "ks/clp.h"
#include "ks/imsg.h"
#include "tbs/log.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

// What a command leaves of the repositories it used when it returns.
enum class cmd__frame_end {
  keep,       // open, for the caller's next command
  end_reads,  // open, their shared reads ended (unless the caller holds them)
  close_all   // closed
};

// Runs body under the command's name (popped on every exit); an allocation
// failure is reported (basic-services message 39) and answered 1062, so no
// exception leaves the export.
template <typename Body>
int cmd__frame(const char* name, cmd__frame_end end, Body body) {
  clp_push_cmd(name);
  int rc;
  try {
    rc = body();
  } catch (const std::bad_alloc&) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
    rc = 1062;
  }
  if (end == cmd__frame_end::end_reads) vob_ob_end_command_reads();
  if (end == cmd__frame_end::close_all) vob_ob_close_all();
  clp_pop_cmd();
  return rc;
}
