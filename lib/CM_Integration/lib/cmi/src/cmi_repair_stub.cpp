// cmi_repair_stub.cpp - named stub of the repair-log replay until the
// sessions record failed actions: every repair log reads as empty, so there
// is nothing to repair.
#include "cmi/cmi_repair_log.h"

int CMI_Repair_Log::do_repairs(int, int, int, const char*) {
  return 0;
}
