// cmd_check_utl.cpp - pieces the checkout family shares: refusing names that
// do not fit a slot, the location broker's numbered settings and the keep
// question.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cmd/cmd_check.h"
#include "cmd_check_int.h"
#include "os/file.h"
#include "xdr2/brkd_knob.h"
#include "ks/clp.h"
#include "ks/imsg.h"
#include "ks/wild.h"
#include "tbs/log.h"
#include "tbs/product.h"
#include "vob/vob_ver.h"

namespace {
thread_local bool t_reads_go_on = false;
}

cmd__ck_reads_go_on::cmd__ck_reads_go_on() : outer_(t_reads_go_on) {
  t_reads_go_on = true;
}

cmd__ck_reads_go_on::~cmd__ck_reads_go_on() {
  t_reads_go_on = outer_;
}

cmd__ck_frame::cmd__ck_frame(const char* name) {
  clp_push_cmd(name);
}

cmd__ck_frame::~cmd__ck_frame() {
  if (!t_reads_go_on) vob_ob_end_reads();
  // Registered after the command used the repository library, so after
  // that library's own state exists: it runs before that goes.
  static bool close_at_exit = atexit(&vob_ob_close_all) == 0;
  (void)close_at_exit;
  clp_pop_cmd();
}

void cmd__ck_before_prompt() {
  vob_ob_end_reads();
}

bool cmd__ck_name_too_long(const char* name) {
  if (name && strlen(name) < kCkNameSlot) return false;
  imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_NAME_LONG, static_cast<int>(kCkNameSlot - 1));
  return true;
}

// The location broker's numbered settings (xdr2/brkd_knob.h).
int cmd__ck_setting(int number, std::string* text) {
  text->clear();
  char value[1024];
  int32_t st = brkd_knob_get_string(number, 0, value, sizeof value);
  if (st != 0) return CMD_ST_FAIL;
  *text = value;
  return 0;
}

bool cmd__ck_abs_name(const char* name, char out[1024]) {
  if (cmd__ck_name_too_long(name)) return false;
  vob_objsel_kind_t kind = 0;
  char n[1024], v[1024];
  bool selector = name[0] != '/' &&
                  vob_utl_parse_objsel(name, 0, &kind, n, sizeof n, v, sizeof v) == 0 && kind != 0;
  if (name[0] == '/' || selector) {
    memcpy(out, name, strlen(name) + 1);
    return true;
  }
  if (fileutl_abspn(name, out, kCkNameSlot) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_NAME_LONG, static_cast<int>(kCkNameSlot - 1));
    return false;
  }
  return true;
}

int cmd__ck_yes_no(const std::string& question, bool abort_ok) {
  cmd__ck_before_prompt();
  unsigned long allowed = IMSG_ANSWER_YES | IMSG_ANSWER_NO | (abort_ok ? IMSG_ANSWER_ABORT : 0);
  return imsg_prompt_yes_no(0, question.c_str(), allowed, IMSG_ANSWER_YES);
}

bool cmd__ck_keep(vob_vob_h_t_struct* vob, uint32_t elem, const char* pname, const char* shown,
                  bool keep, bool rm, bool ask) {
  struct stat st;
  if (!pname || lstat(pname, &st) != 0) return false;
  vob_mtype_t kind = 0;
  if (vob_obj_get_mtype(vob, elem, &kind) != 0) {
    cmd__int_error("cmd__ck_keep", "lib/cmd/cmd_check", __LINE__);
    return false;
  }
  if (kind == CMD_MT_NSDIR_ELEM) return false;
  if (keep) return true;
  if (rm || !ask) return false;
  char q[1200];
  if (imsg_sprintf(q, sizeof q, cmd__cat(), CMD_CK_SAVE_Q, shown) < 0) return false;
  return cmd__ck_yes_no(q, false) == IMSG_ANSWER_YES;
}
