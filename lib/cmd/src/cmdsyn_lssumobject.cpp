// cmdsyn_lssumobject.cpp - the listing parsers of the method objects:
// lsactivity, lsfolder, lsproject and lsstream share one option table and
// one record, read by cmdsyn_lssumobject_options.
#include "cmdsyn_method_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/sumcmd_args.h"
#include "tbs/log.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

enum { OPT_DEPTH = 106 };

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

using LS = sumcmd_lssumobject_args_t;
constexpr auto listing_options = cmdsyn__table({
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-in", LS, container, MSG_OBJECT_REQUIRED),
    CMDSYN_VALUE("-inv[ob]", LS, invob, MSG_VOB_TAG_REQUIRED),
    CMDSYN_FLAG("-cac[t]", LS, cact),
    CMDSYN_FLAG("-contrib", LS, contrib),
    CMDSYN_FLAG("-from_pxm_query", LS, from_pxm_query),
    CMDSYN_LOGIN("-me", LS, user, MSG_NO_LOGIN),
    CMDSYN_VALUE("-use[r]", LS, user, MSG_USER_REQUIRED),
    CMDSYN_EXCL_END,
    CMDSYN_EXCL_START,
    CMDSYN_SHORT(LS, format),
    CMDSYN_LONG(LS, format),
    CMDSYN_FMT(LS, format),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-fin[d]", LS, find),
    CMDSYN_VALUE("-pro[vider]", LS, provider, MSG_PROVIDER_REQUIRED),
    CMDSYN_EXCL_START,
    CMDSYN_FLAG("-tre[e]", LS, tree),
    CMDSYN_FLAG("-anc[estor]", LS, ancestor),
    CMDSYN_EXCL_END,
    CMDSYN_CALL("-dep[th]", OPT_DEPTH),
    CMDSYN_EXCL_START,
    CMDSYN_VALUE("-vie[w]", LS, view, METHOD_MSG_VIEW_TAG).also(offsetof(LS, view_given), 1),
    CMDSYN_FLAG("-cvi[ew]", LS, view_given),
    CMDSYN_EXCL_END,
    CMDSYN_FLAG("-obs[olete]", LS, obsolete),
    CMDSYN_FLAG("-r[ecurse]", LS, recurse),
    CMDSYN_FLAG("-tem[plate]", LS, template_),
    CMDSYN_FLAG("-cus[tom]", LS, custom),
});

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

int lssumobject_options(cmdsyn_parse& p, LS* record, stg_area_t area) {
  LS& args = *record;
  cmdsyn__args_init(p, record, sizeof *record, SUMCMD_LSSUMOBJECT_ARGS_REVISION, area);
  // The options never print the usage text: the caller does.
  const int fail_kind = p.fail_kind;
  p.fail_kind = kCmdsynNoUsage;
  int rc = cmdsyn__options(p, record, listing_options, [&](int code) {
    if (code != OPT_DEPTH) return 0;
    char* text = cmdsyn__next_arg(p);
    if (!text) {
      imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), MSG_INTEGER_MISSING);
      return -CMDSYN_ST_FAILED;
    }
    if (!to_depth(text, &args.depth)) {
      imsg_print_shared(IMSG_ERROR, "cmdsyn", _tbs_tbs_msg_table_adr(), TBS_MSG_BAD_NUMBER, text);
      p.error = true;
    }
    return 1;
  });
  p.fail_kind = fail_kind;
  if (rc) return rc;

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
