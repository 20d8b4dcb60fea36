// cmd_utl_prompt.cpp - the default comment mode of a command, asking for a
// text, and permission strings of a file status.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cmd/cmd_args.h"
#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_elem_args.h"
#include "cmd/cmd_meta_args.h"
#include "cmd_utl_int.h"
#include "ks/strutl.h"
#include "ks/sysutl_user.h"
#include "tbs/vpath.h"

namespace {

struct cmd__cmt_row {
  const void* entry;
  const char* name;
  int mode;
};

const cmd__cmt_row* cmd__cmt_table(size_t* n) {
  static const cmd__cmt_row rows[] = {
      {reinterpret_cast<const void*>(&cmd_mkelem), "mkelem", 4},
      {reinterpret_cast<const void*>(&cmd_checkin), "checkin", 4},
      {reinterpret_cast<const void*>(&cmd_checkout), "checkout", 4},
      {reinterpret_cast<const void*>(&cmd_mkpool), "mkpool", 4},
      {reinterpret_cast<const void*>(&cmd_mkdir), "mkdir", 4},
      {reinterpret_cast<const void*>(&cmd_mkvob), "mkvob", 4},
      {reinterpret_cast<const void*>(&cmd_mkeltype), "mkeltype", 4},
      {reinterpret_cast<const void*>(&cmd_mkbrtype), "mkbrtype", 4},
      {reinterpret_cast<const void*>(&cmd_mklbtype), "mklbtype", 4},
      {reinterpret_cast<const void*>(&cmd_mkattype), "mkattype", 4},
      {reinterpret_cast<const void*>(&cmd_mkhltype), "mkhltype", 4},
      {reinterpret_cast<const void*>(&cmd_mktrtype), "mktrtype", 4},
      {reinterpret_cast<const void*>(&cmd_mkbranch), "mkbranch", 4},
      {reinterpret_cast<const void*>(&cmd_chevent), "chevent", 4},
      {reinterpret_cast<const void*>(&cmd_findmerge), "findmerge", 3},
      {reinterpret_cast<const void*>(&cmd_mkpolicy), "mkpolicy", 4},
      {reinterpret_cast<const void*>(&cmd_mkrolemap), "mkrolemap", 4},
      {reinterpret_cast<const void*>(&cmd_chpolicy), "chpolicy", 4},
      {reinterpret_cast<const void*>(&cmd_chrolemap), "chrolemap", 4},
  };
  *n = sizeof rows / sizeof rows[0];
  return rows;
}

void cmd__perm(char out[4], uint32_t mode, uint32_t r, uint32_t w, uint32_t x, uint32_t s) {
  out[0] = (mode & r) ? 'r' : '-';
  out[1] = (mode & w) ? 'w' : '-';
  out[2] = (s && (mode & s)) ? 's' : ((mode & x) ? 'x' : '-');
  out[3] = '\0';
}

}  // namespace

extern "C" {

int cmd_utl_comment_default(const void* entry) {
  size_t n = 0;
  const cmd__cmt_row* rows = cmd__cmt_table(&n);
  for (size_t i = 0; i < n; i++) {
    if (rows[i].entry != entry) continue;
    static const char* const words[] = {"-nc", "-cq", "-cqe"};
    int value = -1;
    if (tbs_multi_check_profile(rows[i].name, words, 3, &value) != 0) value = -1;
    return value >= 0 && value <= 2 ? CMD_CMT_NC + value : rows[i].mode;
  }
  return CMD_CMT_NC;
}

int cmd_utl_prompt_text(const char* prompt, const char* dflt, int mode, stg_area_t area,
                        char** text) {
  if (!text) return CMD_INT_ERROR("cmd_utl_prompt_text", "lib/cmd/cmd_utl");
  *text = nullptr;
  char* answer = nullptr;
  if (imsg_prompt_text(prompt, dflt, mode, &answer) == 1) {
    imsg_print(IMSG_OUTPUT, cmd__cat(), 224);
    return CMD_ST_FAIL;
  }
  if (!answer) return 0;
  size_t len = strlen(answer);
  if (len > 0 && answer[len - 1] == '\n') answer[len - 1] = '\0';
  *text = stg_area_strdup(cmd__area(area), answer);
  free(answer);
  return *text ? 0 : CMD_ST_NO_MEMORY;
}

void cmd_utl_format_fstat(uint32_t mode, const uint8_t* owner, const uint8_t* group, char* user,
                          size_t user_size, char* grp, size_t grp_size, char uperm[4],
                          char gperm[4], char operm[4]) {
  if (operm) cmd__perm(operm, mode, 04, 02, 01, 0);
  if (gperm) cmd__perm(gperm, mode, 040, 020, 010, 02000);
  if (uperm) cmd__perm(uperm, mode, 0400, 0200, 0100, 04000);
  if (user && user_size) {
    user[0] = '\0';
    if (owner) sysutl_usid_to_user(owner, 0, 0, user, user_size);
  }
  if (grp && grp_size) {
    grp[0] = '\0';
    if (group) sysutl_gsid_to_group(group, 0, 0, grp, grp_size);
  }
}

}  // extern "C"
