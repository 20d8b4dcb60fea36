// cmdsyn_lssumobject.cpp - the listing parsers of the method objects:
// lsactivity, lsfolder, lsproject and lsstream share one option table and
// one record, read by cmdsyn_lssumobject_options.
#include "cmdsyn_method_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/sumcmd_args.h"
#include "ks/fileutl.h"
#include "tbs/log.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace {

enum {
  OPT_ANCESTOR = 29,
  OPT_CONTRIB = 79,
  OPT_FROM_PXM_QUERY = 81,
  OPT_CVIEW = 92,
  OPT_DEPTH = 106,
  OPT_FIND = 145,
  OPT_IN = 188,
  OPT_INVOB = 195,
  OPT_ME = 219,
  OPT_OBSOLETE = 284,
  OPT_PROVIDER = 307,
  OPT_RECURSE = 348,
  OPT_TREE = 430,
  OPT_USER = 445,
  OPT_TEMPLATE = 478,
  OPT_CUSTOM = 479,
};

enum {
  USAGE_LSACTIVITY = 286,
  USAGE_LSFOLDER = 287,
  USAGE_LSPROJECT = 288,
  USAGE_LSSTREAM = 289,
  MSG_INTEGER_MISSING = 19,
  MSG_USER_REQUIRED = 29,
  MSG_NO_LOGIN = 35,
  MSG_VOB_TAG_REQUIRED = 51,
  MSG_UNRECOGNIZED_OPTION = 61,
  MSG_OBJECT_REQUIRED = 84,
  MSG_PROVIDER_REQUIRED = 430,
};

const cmdsyn_flag_entry_t listing_options[] = {
    CMDSYN_EXCL_START,
    {"-in", OPT_IN, 0},
    {"-inv[ob]", OPT_INVOB, 0},
    {"-cac[t]", CMDSYN_OPT_CACT, 0},
    {"-contrib", OPT_CONTRIB, 0},
    {"-from_pxm_query", OPT_FROM_PXM_QUERY, 0},
    {"-me", OPT_ME, 0},
    {"-use[r]", OPT_USER, 0},
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    {"-s[hort]", CMDSYN_OPT_SHORT, 0},
    {"-l[ong]", CMDSYN_OPT_LONG, 0},
    {"-fmt", CMDSYN_OPT_FMT, 0},
    CMDSYN_EXCL_END,
    {"-fin[d]", OPT_FIND, 0},
    {"-pro[vider]", OPT_PROVIDER, 0},
    CMDSYN_EXCL_START,
    {"-tre[e]", OPT_TREE, 0},
    {"-anc[estor]", OPT_ANCESTOR, 0},
    CMDSYN_EXCL_END,
    {"-dep[th]", OPT_DEPTH, 0},
    CMDSYN_EXCL_START,
    {"-vie[w]", CMDSYN_OPT_VIEW, 0},
    {"-cvi[ew]", OPT_CVIEW, 0},
    CMDSYN_EXCL_END,
    {"-obs[olete]", OPT_OBSOLETE, 0},
    {"-r[ecurse]", OPT_RECURSE, 0},
    {"-tem[plate]", OPT_TEMPLATE, 0},
    {"-cus[tom]", OPT_CUSTOM, 0},
    CMDSYN_END_ROW,
};

using LS = sumcmd_lssumobject_args_t;
const cmdsyn_effect lssumobject_effects[] = {
    CMDSYN_VALUE(OPT_IN, LS, container, MSG_OBJECT_REQUIRED),
    CMDSYN_VALUE(OPT_INVOB, LS, invob, MSG_VOB_TAG_REQUIRED),
    CMDSYN_FLAG(CMDSYN_OPT_CACT, LS, cact),
    CMDSYN_FLAG(OPT_CONTRIB, LS, contrib),
    CMDSYN_FLAG(OPT_FROM_PXM_QUERY, LS, from_pxm_query),
    CMDSYN_VALUE(OPT_USER, LS, user, MSG_USER_REQUIRED),
    CMDSYN_FLAG(OPT_FIND, LS, find),
    CMDSYN_VALUE(OPT_PROVIDER, LS, provider, MSG_PROVIDER_REQUIRED),
    CMDSYN_FLAG(OPT_TREE, LS, tree),
    CMDSYN_FLAG(OPT_ANCESTOR, LS, ancestor),
    CMDSYN_FLAG(OPT_CVIEW, LS, view_given),
    CMDSYN_FLAG(OPT_OBSOLETE, LS, obsolete),
    CMDSYN_FLAG(OPT_RECURSE, LS, recurse),
    CMDSYN_FLAG(OPT_TEMPLATE, LS, template_),
    CMDSYN_FLAG(OPT_CUSTOM, LS, custom),
};

// A whole decimal number that fits 32 bits unsigned; signs, blanks and
// trailing characters are refused.
bool to_depth(const char* text, uint32_t* out) {
  if (!text || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno || *end || v > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

int fail_tbs(int index, const char* arg = nullptr) {
  return cmdsyn__tbs_alone(index, arg);
}

bool short_or_long(const LS& a) {
  return a.format.form == CMD_FORMAT_SHORT || a.format.form == CMD_FORMAT_LONG;
}

// The option loop; never prints the usage text.  0, or 1001 after its
// message.
int read_options(cmdsyn_parse& p, LS& args) {
  for (int code = 0; cmdsyn__next_option(p, &code);) {
    if (cmdsyn__format_option(p, code, &args.format)) continue;
    if (cmdsyn__apply(p, lssumobject_effects, std::size(lssumobject_effects), code, &args))
      continue;
    switch (code) {
      case OPT_DEPTH: {
        char* text = cmdsyn__next_arg(p);
        if (!text) {
          imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_INTEGER_MISSING);
          return CMDSYN_ST_FAILED;
        }
        if (!to_depth(text, &args.depth)) {
          imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), TBS_MSG_BAD_NUMBER,
                            text);
          p.error = true;
        }
        continue;
      }
      case OPT_ME: {
        const char* login = sysutl_myloginname();
        if (!login || !*login) {
          imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_NO_LOGIN);
          return CMDSYN_ST_FAILED;
        }
        args.user = stg_area_strdup(p.area, login);
        if (!args.user) return fail_tbs(TBS_MSG_NO_MEMORY);
        continue;
      }
      case CMDSYN_OPT_VIEW:
        args.view_given = 1;
        cmdsyn__value(p, &args.view, METHOD_MSG_VIEW_TAG);
        continue;
      default:
        // The internal-error exit, without the usage text.
        p.error = false;
        return cmdsyn__bad_code(p);
    }
  }
  return p.refused || p.error ? CMDSYN_ST_FAILED : 0;
}

int lssumobject_options(cmdsyn_parse& p, LS* record, stg_area_t area) {
  LS& args = *record;
  cmdsyn__args_init(p, record, sizeof *record, SUMCMD_LSSUMOBJECT_ARGS_REVISION, area);
  if (!cmdsyn__install(p, listing_options)) return CMDSYN_ST_FAILED;
  if (int rc = read_options(p, args)) return rc;

  if (args.cact || args.invob || args.user || args.view_given || args.container) {
    if (char* extra = cmdsyn__next_arg(p)) return fail_tbs(TBS_MSG_EXTRA_ARG, extra);
  } else {
    if (!cmdsyn__operands(p, &args.objects, &p.vec_cap[0])) return CMDSYN_ST_FAILED;
    if (args.contrib && !args.objects.count) {
      imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), METHOD_MSG_ACTIVITY_REQUIRED);
      return CMDSYN_ST_FAILED;
    }
  }
  if (args.depth && !args.tree && !args.ancestor) return fail_tbs(TBS_MSG_EXTRA_ARG, "-dep[th]");
  if ((args.tree || args.ancestor) && short_or_long(args)) return fail_tbs(TBS_MSG_BAD_COMBINATION);
  if (args.contrib && (args.view_given || short_or_long(args)))
    return fail_tbs(TBS_MSG_BAD_COMBINATION);
  if (args.find) {
    if (args.invob || args.ancestor || args.tree || args.depth || short_or_long(args) ||
        args.format.fmt || args.obsolete || args.contrib || args.from_pxm_query || args.user ||
        args.recurse || args.template_ || args.custom)
      return fail_tbs(TBS_MSG_BAD_COMBINATION);
    // More than one activity: the caller's usage text says why.
    if (args.objects.count > 1) return CMDSYN_ST_FAILED;
  }
  return 0;
}

// The shared steps of the four parsers: usage on request, the options,
// then the parser's own checks and the command.
template <typename Checks>
int lssumobject(clp_hdl_t* hdl, stg_area_t area, unsigned help, int usage, int kind,
                Checks checks) {
  cmdsyn_parse p(hdl, area, usage);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  LS args;
  if (lssumobject_options(p, &args, area)) return cmdsyn__fail(p);
  args.kind = kind;
  if (int rc = checks(p, args)) return rc;
  return sumcmd_lssumobject(&args);
}

int no_cact(cmdsyn_parse& p, const LS& args) {
  return args.cact ? cmdsyn__fail_msg(p, MSG_UNRECOGNIZED_OPTION, "-cac[t]") : 0;
}

}  // namespace

extern "C" {

int cmdsyn_lssumobject_options(clp_hdl_t* hdl, stg_area_t area, sumcmd_lssumobject_args_t* args) {
  cmdsyn_parse p(hdl, area, USAGE_LSACTIVITY);
  int rc = lssumobject_options(p, args, area);
  // The record's lists live in the private area made for a heap
  // pseudo-area caller: it stays with them.
  p.own = nullptr;
  return rc;
}

int cmdsyn_lsactivity(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return lssumobject(
      hdl, area, help, USAGE_LSACTIVITY, SUMCMD_KIND_ACTIVITY, [](cmdsyn_parse& p, LS& a) {
        return a.recurse && !a.container ? cmdsyn__fail_msg(p, METHOD_MSG_STREAM_REQUIRED) : 0;
      });
}

int cmdsyn_lsfolder(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return lssumobject(
      hdl, area, help, USAGE_LSFOLDER, SUMCMD_KIND_FOLDER, [](cmdsyn_parse& p, LS& a) {
        if (int rc = no_cact(p, a)) return rc;
        return a.recurse && !a.container ? cmdsyn__fail_msg(p, METHOD_MSG_FOLDER_REQUIRED) : 0;
      });
}

int cmdsyn_lsproject(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return lssumobject(
      hdl, area, help, USAGE_LSPROJECT, SUMCMD_KIND_PROJECT, [](cmdsyn_parse& p, LS& a) {
        if (a.template_ && (a.container || a.view_given || a.recurse))
          return cmdsyn__fail_msg(p, METHOD_MSG_INCORRECT_USAGE);
        if (int rc = no_cact(p, a)) return rc;
        return a.recurse && !a.container ? cmdsyn__fail_msg(p, METHOD_MSG_FOLDER_REQUIRED) : 0;
      });
}

int cmdsyn_lsstream(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return lssumobject(
      hdl, area, help, USAGE_LSSTREAM, SUMCMD_KIND_STREAM, [](cmdsyn_parse& p, LS& a) {
        if (int rc = no_cact(p, a)) return rc;
        if (a.recurse && !a.container) return cmdsyn__fail_msg(p, METHOD_MSG_STREAM_REQUIRED);
        if (a.template_ && (a.view_given || a.ancestor || a.tree || a.container || a.recurse))
          return cmdsyn__fail_msg(p, METHOD_MSG_INCORRECT_USAGE);
        return 0;
      });
}

}  // extern "C"
