// cmd_stubs.cpp - temporary stubs of the command entry points whose
// implementation is not in this build yet.  Each answers "not available in
// this build" and fails; a stub is deleted when its command lands here.
#include "cmd/cmd_args.h"
#include "cmd/cmd_elem_args.h"

#include "ks/imsg.h"

namespace {

int cmd__unavailable(const char *command) {
    imsg_print(IMSG_ERROR, nullptr, -1, "The %s command is not available in this build.\n", command);
    return 1001;
}

}  // namespace

extern "C" {

int cmd_checkout(cmd_checkout_args_t *) { return cmd__unavailable("checkout"); }
int cmd_checkin(cmd_checkin_args_t *) { return cmd__unavailable("checkin"); }
int cmd_uncheckout(cmd_uncheckout_args_t *) { return cmd__unavailable("uncheckout"); }
int cmd_reserve(cmd_reserve_args_t *) { return cmd__unavailable("reserve"); }
int cmd_unreserve(cmd_unreserve_args_t *) { return cmd__unavailable("unreserve"); }
int cmd_mkelem(cmd_mkelem_args_t *) { return cmd__unavailable("mkelem"); }
int cmd_mkbranch(cmd_mkbranch_args_t *) { return cmd__unavailable("mkbranch"); }
int cmd_ls(cmd_ls_args_t *) { return cmd__unavailable("ls"); }
int cmd_lscheckout(cmd_lscheckout_args_t *) { return cmd__unavailable("lscheckout"); }
int cmd_find(cmd_find_args_t *) { return cmd__unavailable("find"); }
int cmd_mkeltype(cmd_mkeltype_args_t *) { return cmd__unavailable("mkeltype"); }
int cmd_mkbrtype(cmd_mkbrtype_args_t *) { return cmd__unavailable("mkbrtype"); }
int cmd_mklbtype(cmd_mklbtype_args_t *) { return cmd__unavailable("mklbtype"); }
int cmd_mkattype(cmd_mkattype_args_t *) { return cmd__unavailable("mkattype"); }
int cmd_mkhltype(cmd_mkhltype_args_t *) { return cmd__unavailable("mkhltype"); }
int cmd_merge(cmd_merge_args_t *) { return cmd__unavailable("merge"); }
int cmd_xmerge(cmd_xmerge_args_t *) { return cmd__unavailable("xmerge"); }
int cmd_rmmerge(cmd_rmmerge_args_t *) { return cmd__unavailable("rmmerge"); }
int cmd_diff(cmd_diff_args_t *) { return cmd__unavailable("diff"); }
int cmd_annotate(cmd_annotate_args_t *) { return cmd__unavailable("annotate"); }
int cmd_lshistory(cmd_lshistory_args_t *) { return cmd__unavailable("lshistory"); }
int cmd_lsvtree(cmd_lsvtree_args_t *) { return cmd__unavailable("lsvtree"); }
int cmd_xlsvtree(cmd_xlsvtree_args_t *) { return cmd__unavailable("xlsvtree"); }
int cmd_findfixes(cmd_findfixes_args_t *) { return cmd__unavailable("findfixes"); }

}  // extern "C"
