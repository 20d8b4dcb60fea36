// sum_int_error.cpp - the internal-error report shared by the library.

#include "sum_int_error.h"

#include <cstring>

#include "ks/imsg.h"
#include "tbs/log.h"

int sum__int_error(const char* unit, int line) {
  const char* slash = unit ? std::strrchr(unit, '/') : nullptr;
  const char* text = imsg_get_text(_tbs_tbs_msg_table_adr(), TBS_MSG_INT_ERROR);
  tbs_log_int_error("sum", text ? text : "Internal error", slash ? slash + 1 : unit, line);
  return SUM_INT_ERROR;
}
