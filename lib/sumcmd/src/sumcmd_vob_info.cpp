// sumcmd_vob_info.cpp - the method lines that describe and lsvob -long
// print for a project repository: its promotion levels, lowest first, and
// its default level.
#include "ks/imsg.h"
#include "sum/sum_lists.h"
#include "sum/sum_plevel.h"
#include "sum/sum_vob.h"
#include "sumcmd/sumcmd.h"
#include "sumcmd_describe_int.h"

extern "C" {

int sumcmd_ls_print_vob_info(struct vob_vob_h_t_struct* handle) {
  // No repository has no method lines, as when libsumcmd is not loaded.
  if (!handle) return 0;
  SUM_Vob vob(handle);
  SUM_PLevelList levels;
  int st = SUM_PLevel::get_plevels(vob, levels);
  if (st) return st;
  SUM_PLevel def;
  if ((st = SUM_PLevel::get_def_plevel(vob, def)) != 0) return st;
  sumcmd__describe_line(1, SUMCMD_DESCRIBE_MSG_PLEVELS);
  for (unsigned i = 0; i < levels.length(); i++)
    sumcmd__describe_line(2, SUMCMD_DESCRIBE_MSG_TEXT,
                          static_cast<const char*>(levels[i].string()));
  sumcmd__describe_line(1, SUMCMD_DESCRIBE_MSG_DEF_PLEVEL, static_cast<const char*>(def.string()));
  return 0;
}

}  // extern "C"
