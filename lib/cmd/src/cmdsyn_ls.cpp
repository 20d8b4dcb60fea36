// cmdsyn_ls.cpp - parsers of the directory and checkout listings: ls and
// lscheckout (lsco).  Both list the current directory without operands.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_elem_args.h"
#include "ks/sysutl_user.h"
#include "tbs/log.h"

namespace {

enum {
  USAGE_LSCHECKOUT = 139,
  USAGE_LS = 140,
  MSG_BRANCH_NAME_REQUIRED = 28,
  MSG_USER_REQUIRED = 29,
  MSG_NO_LOGIN = 35,
  MSG_NOT_GRAPHICAL = 98,
};

using L = cmd_ls_args_t;
constexpr auto ls_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-r[ecurse]", L, recurse),
    CMDSYN_FLAG("-d[irectory]", L, directory),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_SHORT(L, format),
    CMDSYN_LONG(L, format),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-dum[p]", L, dump),
    CMDSYN_FLAG("-vis[ible]", L, visible),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-vob[_only]", L, vob_only),
    CMDSYN_FLAG("-vie[w_only]", L, view_only),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-nxn[ame]", L, nxname),
});

using C = cmd_lscheckout_args_t;
constexpr auto lscheckout_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-r[ecurse]", C, recurse),
    CMDSYN_FLAG("-d[irectory]", C, directory),
    CMDSYN_FLAG("-a[ll]", C, all),
    CMDSYN_FLAG("-avo[bs]", C, avobs),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-are[plicas]", C, areplicas),
    CMDSYN_EXCL_START,
    CMDSYN_LONG(C, format),
    CMDSYN_SHORT(C, format),
    CMDSYN_FMT(C, format),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_LOGIN("-me", C, user, MSG_NO_LOGIN),
    CMDSYN_VALUE("-use[r]", C, user, MSG_USER_REQUIRED),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-cvi[ew]", C, cview),
    CMDSYN_VALUE("-brt[ype]", C, brtype, MSG_BRANCH_NAME_REQUIRED),
    CMDSYN_FLAG("-g[raphical]", C, graphical),
});

}  // namespace

extern "C" {

int cmdsyn_ls(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LS);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  L args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LS_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, ls_options)) return rc;
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  return cmd_ls(&args);
}

int cmdsyn_lscheckout(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSCHECKOUT);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  C args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSCHECKOUT_ARGS_REVISION, area);
  int rc = cmdsyn__options(p, &args, lscheckout_options);
  if (rc) return rc;
  if (args.avobs && (rc = cmdsyn__no_more(p))) return rc;
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  if (args.graphical) {
    bool listing = args.format.form || args.user || args.brtype || args.cview || args.recurse ||
                   args.directory || args.all || args.avobs || args.areplicas;
    if (listing || args.pnames.count > 1) return cmdsyn__fail_msg(p, MSG_NOT_GRAPHICAL);
  } else if (args.user) {
    // Only proves the user exists; the identifier is not kept.
    auto* sid = static_cast<credutl_sid_t*>(stg_alloc(p.area, sizeof(credutl_sid_t)));
    if (!sid) return CMDSYN_ST_FAILED;
    int found = sysutl_user_to_usid(args.user, 0, sid);
    if (!p.area) stg_free(sid);
    if (found != SYSUTL_USER_OK) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Unknown user: \"%s\".\n", args.user);
      return CMDSYN_ST_FAILED;
    }
  }
  return cmd_lscheckout(&args);
}

}  // extern "C"
