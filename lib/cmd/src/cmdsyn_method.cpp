// cmdsyn_method.cpp - helpers the parsers of the change-method commands
// share.
#include "cmdsyn_method_int.h"

#include "tbs/log.h"

int cmdsyn__tbs_alone(int index, const char* arg) {
  imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), index, arg);
  return CMDSYN_ST_FAILED;
}
