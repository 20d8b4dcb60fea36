// cmi_repair_log.h -- the replay of the repair log: provider actions that
// failed at commit, retried (or, with preview, listed).
#pragma once

class CMI_Repair_Log {
 public:
  // 0 when every action was repaired (or, with preview, listed); a file
  // name null or empty means the default repair log.
  static int do_repairs(int report, int preview, int migrate, const char* file);
};
