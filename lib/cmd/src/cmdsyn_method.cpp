// cmdsyn_method.cpp - helpers the parsers of the change-method commands
// share.
#include "cmdsyn_method_int.h"

#include "tbs/log.h"

int cmdsyn__method_list(cmdsyn_parse& p, cmd_str_vec_t* vec, int cap, int missing) {
  const int before = vec->count;
  char* elem = nullptr;
  if (clp_get_next_subarg(p.hdl, &elem) == CLP_OK) {
    while (elem) {
      // An empty element names nothing: "a,,b" and "a," keep a and b.
      if (*elem && !cmdsyn__vec_add(p, vec, &p.vec_cap[cap], elem)) {
        imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
        return -cmdsyn__fail(p);
      }
      if (clp_get_next_subarg(p.hdl, &elem) != CLP_OK) break;
    }
  }
  if (vec->count > before) return 1;
  return -cmdsyn__fail_msg(p, missing);
}

int cmdsyn__tbs_alone(int index, const char* arg) {
  imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), index, arg);
  return CMDSYN_ST_FAILED;
}
