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

int cmd_mkbranch(cmd_mkbranch_args_t*) {
  return cmd__unavailable("mkbranch");
}
int cmd_find(cmd_find_args_t*) {
  return cmd__unavailable("find");
}
int cmd_mkeltype(cmd_mkeltype_args_t*) {
  return cmd__unavailable("mkeltype");
}
int cmd_mkbrtype(cmd_mkbrtype_args_t*) {
  return cmd__unavailable("mkbrtype");
}
int cmd_mklbtype(cmd_mklbtype_args_t*) {
  return cmd__unavailable("mklbtype");
}
int cmd_mkattype(cmd_mkattype_args_t*) {
  return cmd__unavailable("mkattype");
}
int cmd_mkhltype(cmd_mkhltype_args_t*) {
  return cmd__unavailable("mkhltype");
}
int cmd_findfixes(cmd_findfixes_args_t*) {
  return cmd__unavailable("findfixes");
}
int cmd_lstype(cmd_lstype_args_t*) {
  return cmd__unavailable("lstype");
}
int cmd_rmtype(cmd_rmtype_args_t*) {
  return cmd__unavailable("rmtype");
}
int cmd_chtype(cmd_chtype_args_t*) {
  return cmd__unavailable("chtype");
}
int cmd_cptype(cmd_cptype_args_t*) {
  return cmd__unavailable("cptype");
}
int cmd_mklabel(cmd_mklabel_args_t*) {
  return cmd__unavailable("mklabel");
}
int cmd_rmlabel(cmd_rmlabel_args_t*) {
  return cmd__unavailable("rmlabel");
}
int cmd_mkattr(cmd_mkattr_args_t*) {
  return cmd__unavailable("mkattr");
}
int cmd_rmattr(cmd_rmattr_args_t*) {
  return cmd__unavailable("rmattr");
}
int cmd_mkhlink(cmd_mkhlink_args_t*) {
  return cmd__unavailable("mkhlink");
}
int cmd_rmhlink(cmd_rmhlink_args_t*) {
  return cmd__unavailable("rmhlink");
}
int cmd_mktrigger(cmd_mktrigger_args_t*) {
  return cmd__unavailable("mktrigger");
}
int cmd_rmtrigger(cmd_rmtrigger_args_t*) {
  return cmd__unavailable("rmtrigger");
}
int cmd_settask(cmd_settask_args_t*) {
  return cmd__unavailable("settask");
}
int cmd_chtask(cmd_chtask_args_t*) {
  return cmd__unavailable("chtask");
}
int cmd_lstask(cmd_lstask_args_t*) {
  return cmd__unavailable("lstask");
}
int cmd_lsprovider(cmd_lsprovider_args_t*) {
  return cmd__unavailable("lsprovider");
}
int cmd_mkcmprovider(cmd_mkcmprovider_args_t*) {
  return cmd__unavailable("mkcmprovider");
}
int cmd_rmprovider(cmd_rmprovider_args_t*) {
  return cmd__unavailable("rmprovider");
}
int cmd_findmerge(cmd_findmerge_args_t*) {
  return cmd__unavailable("findmerge");
}
int cmd_mktrtype(cmd_mktrtype_args_t*) {
  return cmd__unavailable("mktrtype");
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
int cmd_reqmaster(cmd_reqmaster_args_t*) {
  return cmd__unavailable("reqmaster");
}
int cmd_lsmaster(cmd_lsmaster_args_t*) {
  return cmd__unavailable("lsmaster");
}
int cmd_chmaster(cmd_chmaster_args_t*) {
  return cmd__unavailable("chmaster");
}
int cmd_chview(cmd_chview_args_t*) {
  return cmd__unavailable("chview");
}
int cmd_startview(cmd_startview_args_t*) {
  return cmd__unavailable("startview");
}
int cmd_endview(cmd_endview_args_t*) {
  return cmd__unavailable("endview");
}
int cmd_lsprivate(cmd_lsprivate_args_t*) {
  return cmd__unavailable("lsprivate");
}
int cmd_recoverview(cmd_recoverview_args_t*) {
  return cmd__unavailable("recoverview");
}
int cmd_reformatview(cmd_reformatview_args_t*) {
  return cmd__unavailable("reformatview");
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
int cmd_lsreplica(cmd_lsreplica_args_t*) {
  return cmd__unavailable("lsreplica");
}

}  // extern "C"
