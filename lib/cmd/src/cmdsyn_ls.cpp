// cmdsyn_ls.cpp - parsers of the directory and checkout listings: ls and
// lscheckout (lsco).  Both list the current directory without operands.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_elem_args.h"
#include "ks/fileutl.h"
#include "ks/sysutl_user.h"
#include "tbs/log.h"

namespace {

enum {
  OPT_AREPLICAS = 31,
  OPT_AVOBS = 39,
  OPT_BRTYPE = 48,
  OPT_CVIEW = 92,
  OPT_DIRECTORY = 110,
  OPT_DUMP = 118,
  OPT_GRAPHICAL = 173,
  OPT_ME = 219,
  OPT_RECURSE = 348,
  OPT_USER = 445,
  OPT_VIEW_ONLY = 456,
  OPT_VISIBLE = 458,
  OPT_VOB_ONLY = 461,
  OPT_NXNAME = 282,
};

enum {
  USAGE_LSCHECKOUT = 139,
  USAGE_LS = 140,
  MSG_BRANCH_NAME_REQUIRED = 28,
  MSG_USER_REQUIRED = 29,
  MSG_NO_LOGIN = 35,
  MSG_NOT_GRAPHICAL = 98,
};

const cmdsyn_flag_entry_t ls_options[] = {
    CMDSYN_EXCL_START,
    {"-r[ecurse]", OPT_RECURSE, 0},
    {"-d[irectory]", OPT_DIRECTORY, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    CMDSYN_EXCL_END,
    {"-dum[p]", OPT_DUMP, 0},
    {"-vis[ible]", OPT_VISIBLE, 0},
    CMDSYN_EXCL_START,
    {"-vob[_only]", OPT_VOB_ONLY, 0},
    {"-vie[w_only]", OPT_VIEW_ONLY, 0},
    CMDSYN_EXCL_END,
    {"-nxn[ame]", OPT_NXNAME, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_flag_entry_t lscheckout_options[] = {
    CMDSYN_EXCL_START,
    {"-r[ecurse]", OPT_RECURSE, 0},
    {"-d[irectory]", OPT_DIRECTORY, 0},
    {"-a[ll]", CMDSYN_OPT_ALL, 0},
    {"-avo[bs]", OPT_AVOBS, 0},
    CMDSYN_EXCL_END,
    {"-are[plicas]", OPT_AREPLICAS, 0},
    CMDSYN_EXCL_START,
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-fmt", CMDSYN_OPT_FMT, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-me", OPT_ME, 0},
    {"-use[r]", OPT_USER, 0},
    CMDSYN_EXCL_END,
    {"-cvi[ew]", OPT_CVIEW, 0},
    {"-brt[ype]", OPT_BRTYPE, 0},
    {"-g[raphical]", OPT_GRAPHICAL, 0},
    CMDSYN_END_ROW,
};

const cmdsyn_effect ls_effects[] = {
    CMDSYN_FLAG(OPT_RECURSE, cmd_ls_args_t, recurse),
    CMDSYN_FLAG(OPT_DIRECTORY, cmd_ls_args_t, directory),
    CMDSYN_FLAG(OPT_DUMP, cmd_ls_args_t, dump),
    CMDSYN_FLAG(OPT_VISIBLE, cmd_ls_args_t, visible),
    CMDSYN_FLAG(OPT_VOB_ONLY, cmd_ls_args_t, vob_only),
    CMDSYN_FLAG(OPT_VIEW_ONLY, cmd_ls_args_t, view_only),
    CMDSYN_FLAG(OPT_NXNAME, cmd_ls_args_t, nxname),
};

const cmdsyn_effect lscheckout_effects[] = {
    CMDSYN_FLAG(OPT_RECURSE, cmd_lscheckout_args_t, recurse),
    CMDSYN_FLAG(OPT_DIRECTORY, cmd_lscheckout_args_t, directory),
    CMDSYN_FLAG(CMDSYN_OPT_ALL, cmd_lscheckout_args_t, all),
    CMDSYN_FLAG(OPT_AVOBS, cmd_lscheckout_args_t, avobs),
    CMDSYN_FLAG(OPT_AREPLICAS, cmd_lscheckout_args_t, areplicas),
    CMDSYN_VALUE(OPT_USER, cmd_lscheckout_args_t, user, MSG_USER_REQUIRED),
    CMDSYN_FLAG(OPT_CVIEW, cmd_lscheckout_args_t, cview),
    CMDSYN_VALUE(OPT_BRTYPE, cmd_lscheckout_args_t, brtype, MSG_BRANCH_NAME_REQUIRED),
    CMDSYN_FLAG(OPT_GRAPHICAL, cmd_lscheckout_args_t, graphical),
};

}  // namespace

extern "C" {

int cmdsyn_ls(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LS);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);

  cmd_ls_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LS_ARGS_REVISION, area);
  if (!cmdsyn__install(p, ls_options)) return CMDSYN_ST_FAILED;

  if (int rc = cmdsyn__options(p, &args, ls_effects, nullptr, &args.format)) return rc;
  if (!cmdsyn__operands(p, &args.pnames, &p.vec_cap[0])) return cmdsyn__fail(p);
  return cmd_ls(&args);
}

int cmdsyn_lscheckout(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_LSCHECKOUT);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);

  cmd_lscheckout_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_LSCHECKOUT_ARGS_REVISION, area);
  if (!cmdsyn__install(p, lscheckout_options)) return CMDSYN_ST_FAILED;

  int rc = cmdsyn__options(p, &args, lscheckout_effects, nullptr, &args.format, [&](int code) {
    if (code != OPT_ME) return 0;
    const char* me = sysutl_myloginname();
    if (!me || !*me) {
      imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_NO_LOGIN);
      return -(p.error ? cmdsyn__fail(p) : CMDSYN_ST_FAILED);
    }
    args.user = const_cast<char*>(me);
    return 1;
  });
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
