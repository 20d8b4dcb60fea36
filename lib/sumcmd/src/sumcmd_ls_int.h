// sumcmd_ls_int.h - what the listings of sumcmd_ls.cpp share with the
// activity listing of sumcmd_lsactivity.cpp.
#pragma once

#include "cmd/sumcmd_args.h"
#include "ks/imsg.h"

extern "C" const imsg_catalog_t* _sumcmd_ls_sumcmd_msg_table_adr(void);

// lsactivity in every form; 0, 1001, or the repository type query's status.
int sumcmd__lsactivity(sumcmd_lssumobject_args_t* args);
