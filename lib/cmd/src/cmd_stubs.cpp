// cmd_stubs.cpp - temporary stubs of the command entry points whose
// implementation is not in this build yet.  Each answers "not available in
// this build" and fails; a stub is deleted when its command lands here.
// (The method commands' stubs live in libsumcmd.)
#include "cmd/cmd_args.h"
#include "cmd/cmd_elem_args.h"
#include "cmd/cmd_meta_args.h"
#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_stub.h"

#include "ks/imsg.h"

extern "C" {

int cmd__unavailable(const char* command) {
  imsg_print(IMSG_ERROR, nullptr, -1, "The %s command is not available in this build.\n", command);
  return 1001;
}

int cmd_mkpolicy(cmd_mkpolicy_args_t*) {
  return cmd__unavailable("mkpolicy");
}
int cmd_rmpolicy(cmd_rmpolicy_args_t*) {
  return cmd__unavailable("rmpolicy");
}
int cmd_chpolicy(cmd_chpolicy_args_t*) {
  return cmd__unavailable("chpolicy");
}
int cmd_cppolicy(cmd_cppolicy_args_t*) {
  return cmd__unavailable("cppolicy");
}
int cmd_mkrolemap(cmd_mkrolemap_args_t*) {
  return cmd__unavailable("mkrolemap");
}
int cmd_rmrolemap(cmd_rmrolemap_args_t*) {
  return cmd__unavailable("rmrolemap");
}
int cmd_chrolemap(cmd_chrolemap_args_t*) {
  return cmd__unavailable("chrolemap");
}
int cmd_cprolemap(cmd_cprolemap_args_t*) {
  return cmd__unavailable("cprolemap");
}
int cmd_lsdo(cmd_lsdo_args_t*) {
  return cmd__unavailable("lsdo");
}
int cmd_winkin(cmd_winkin_args_t*) {
  return cmd__unavailable("winkin");
}
int cmd_rmdo(cmd_rmdo_args_t*) {
  return cmd__unavailable("rmdo");
}
int cmd_catcr(cmd_catcr_args_t*) {
  return cmd__unavailable("catcr");
}
int cmd_diffcr(cmd_diffcr_args_t*) {
  return cmd__unavailable("diffcr");
}
int cmd_relocate(cmd_relocate_args_t*) {
  return cmd__unavailable("relocate");
}
int cmd_space(cmd_space_args_t*) {
  return cmd__unavailable("space");
}
int cmd_dospace(cmd_dospace_args_t*) {
  return cmd__unavailable("dospace");
}
int cmd_chflevel(cmd_chflevel_args_t*) {
  return cmd__unavailable("chflevel");
}
int cmd_checkvob(cmd_checkvob_args_t*) {
  return cmd__unavailable("checkvob");
}

}  // extern "C"
