// cmdsyn_misc.cpp - the help and reference-page dispatchers, which other
// programs call with command tables of their own, and the parsers of the
// commands that act on the session: help, man, apropos, quit (and exit),
// cd, pwd, shell (and !), rename, file, abspath, mount and umount.
#include "cmdsyn_int.h"
#include "cmdsyn_parsers.h"

#include "cmd/cmd_session_args.h"
#include "ks/strutl.h"
#include "tbs/log.h"
#include "tbs/product.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

enum { OPT_GRAPHICAL = 173, OPT_OPTIONS = 292 };

enum {
  USAGE_HELP = 161,
  USAGE_MAN = 214,
  USAGE_APROPOS = 163,
  USAGE_CD = 160,
  USAGE_PWD = 164,
  USAGE_SHELL = 165,
  USAGE_RENAME = 166,
  USAGE_FILE = 301,
  USAGE_ABSPATH = 408,
  USAGE_MOUNT = 183,
  USAGE_UMOUNT = 185
};

enum { MSG_NO_HELP_TOPIC = 81, MSG_OBJSEL_REQUIRED = 84, MSG_TAG_REQUIRED = 51 };

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

const cmdsyn_flag_entry_t graphical_table[] = {
    {"-g[raphical]", OPT_GRAPHICAL, CLP_FLAG_REPEAT},
    {nullptr, CLP_END_VALUE, 0},
};

// The internal-error lines of an option code without a case.
int unknown_code(cmdsyn_parse& p) {
  return cmdsyn__bad_code(p);
}

// The heap pseudo-area's warning line, for the dispatchers without a record.
void heap_area_warning(stg_area_t area) {
  if (area != CMDSYN_HEAP_AREA) return;
  std::fputs("*** Only a non-heap AREA may be passed to CMD_INIT_ARGS_PREFIX.\n", stdout);
  std::fflush(stdout);
}

using R = cmd_rename_args_t;
constexpr auto rename_options = cmdsyn__table({
    CMDSYN_FLAG("-acq[uire]", R, acquire),
    CMDSYN_FLAG("-gen[erate]", R, generate),
    CMDSYN_COMMENT_ROWS(R, comment),
});

using F = cmd_file_args_t;
constexpr auto file_options = cmdsyn__table({
    CMDSYN_VALUE("-inv[ob]", F, invob, CMDSYN_MSG_PNAME_REQUIRED),
    CMDSYN_FLAG("-a[ll]", F, all),
});

using MO = cmd_mount_args_t;
constexpr auto mount_options = cmdsyn__table({
    CMDSYN_FLAG("-per[sistent]", MO, persistent),
    CMDSYN_EXCL_START,
    CMDSYN_CALL("-opt[ions]", OPT_OPTIONS),
    CMDSYN_FLAG("-a[ll]", MO, all),
    CMDSYN_EXCL_END,
});

using U = cmd_umount_args_t;
constexpr auto umount_options = cmdsyn__table({
    CMDSYN_FLAG("-a[ll]", U, all),
});

// The tag operand of mount and umount, unless -all: message 51 marks the
// error; a left-over argument fails at once.
int tag_operand(cmdsyn_parse& p, int all, char** tag) {
  if (!all) cmdsyn__operand(p, tag, MSG_TAG_REQUIRED);
  if (int rc = cmdsyn__no_more(p)) return rc;
  if (p.error) return cmdsyn__fail(p);
  return 0;
}

}  // namespace

extern "C" {

int cmdsyn_help_dispatch(clp_hdl_t* hdl, stg_area_t area, unsigned help,
                         const cmdsyn_flag_entry_t* names, const cmdsyn_proc_entry_t* procs) {
  cmdsyn_parse p(hdl, area, USAGE_HELP);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  heap_area_warning(area);
  if (clp_switch_flags(hdl, graphical_table, area) != 0) return CMDSYN_ST_FAILED;
  int code = 0;
  int answer = clp_get_next_flag_value(hdl, 0, &code);
  if (answer == CLP_OK) {
    if (code != OPT_GRAPHICAL) return unknown_code(p);
    // Further words after -graphical are not looked at.
    while ((answer = clp_get_next_flag_value(hdl, 0, &code)) == CLP_OK) {
      if (code != OPT_GRAPHICAL) return unknown_code(p);
    }
    if (answer == CLP_NONE) return cmd_qorh_start_help();
    return cmdsyn__fail(p);
  }
  if (answer != CLP_NONE) return cmdsyn__fail(p);

  if (clp_switch_flags(hdl, names, area) != 0) return CMDSYN_ST_FAILED;
  int index = -1;
  answer = clp_get_next_flag_value(hdl, 0, &index);
  if (answer == CLP_ERROR) return cmdsyn__fail(p);
  if (answer == CLP_NONE) {
    char* word = cmdsyn__next_arg(p);
    if (word) return cmdsyn__fail_msg(p, CMDSYN_MSG_UNRECOGNIZED_CMD, word);
    index = -1;
  } else if (answer != CLP_OK) {
    return CMDSYN_ST_FAILED;
  }
  if (index >= 0) {
    int disallowed = 0;
    if (cmdsyn_cmd_disallowed(procs[index].parser, procs[index].flags, &disallowed) != 0)
      return CMDSYN_ST_FAILED;
    if (disallowed) {
      char name[256];
      if (clp_get_last_flag_name(hdl, 1, sizeof name, name) != 0) name[0] = '\0';
      imsg_print(IMSG_ERROR, _cmdsyn_cmd_msg_table_adr(), CMDSYN_MSG_UNRECOGNIZED_CMD, name);
      return CMDSYN_ST_FAILED;
    }
  }
  if (int rc = cmdsyn__no_more(p)) return rc;
  if (index >= 0) return procs[index].parser(hdl, area, CMDSYN_HELP_COMMAND);

  for (int i = 0; names[i].name; ++i) {
    if (names[i].flags & CMDSYN_ROW_ALIAS) continue;
    const cmdsyn_proc_entry_t& row = procs[names[i].value];
    int disallowed = 0;
    if (cmdsyn_cmd_disallowed(row.parser, row.flags, &disallowed) != 0) return CMDSYN_ST_FAILED;
    if (disallowed) continue;
    if (row.parser(hdl, area, CMDSYN_HELP_FLAG) != 0)
      tbs_log_int_error("cmdsyn", imsg_get_text(tbs_cat(), TBS_MSG_INT_ERROR),
                        "lib/cmd/cmdsyn_misc", __LINE__);
  }
  return 0;
}

int cmdsyn_man_dispatch(clp_hdl_t* hdl, stg_area_t area, unsigned help,
                        const cmdsyn_flag_entry_t* names, const char* default_topic,
                        const char* prefix, const char* /*doc_dir*/, int mode) {
  cmdsyn_parse p(hdl, area, USAGE_MAN);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_man_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MAN_ARGS_REVISION, area);
  if (clp_switch_flags(hdl, graphical_table, area) != 0) return CMDSYN_ST_FAILED;
  int code = 0;
  int answer;
  while ((answer = clp_get_next_flag_value(hdl, 0, &code)) == CLP_OK) {
    if (code != OPT_GRAPHICAL) return unknown_code(p);
    args.graphical = 1;
  }
  if (answer != CLP_NONE) return cmdsyn__fail(p);
  // Every request opens the graphical help.
  args.graphical = 1;

  if (clp_switch_flags(hdl, names, area) != 0) return CMDSYN_ST_FAILED;
  // The parser's own buffer: prefix and name, at most 255 characters each.
  static char topic[2 * CMD_MAN_TOPIC_MAX + 1];
  topic[0] = '\0';
  int index = -1;
  answer = clp_get_next_flag_value(hdl, 0, &index);
  if (answer == CLP_OK) {
    char name[25];
    if (clp_get_last_flag_name(hdl, 1, sizeof name, name) != 0) name[0] = '\0';
    std::snprintf(topic, sizeof topic, "%.255s%.255s", prefix ? prefix : "", name);
    args.prefix = const_cast<char*>(prefix);
  } else if (answer == CLP_ERROR) {
    return cmdsyn__fail(p);
  } else if (answer == CLP_NONE) {
    char* word = cmdsyn__next_arg(p);
    if (mode == CMD_MAN_PRODUCT || mode == CMD_MAN_REPLICATION) {
      std::snprintf(topic, sizeof topic, "%.255s",
                    word            ? word
                    : default_topic ? default_topic
                                    : "");
    } else {
      if (word) return cmdsyn__fail_msg(p, MSG_NO_HELP_TOPIC, word);
      return cmdsyn__fail(p);
    }
  } else {
    return CMDSYN_ST_FAILED;
  }
  args.topic = topic;
  if (int rc = cmdsyn__no_more(p)) return rc;
  return cmd_man(&args, mode);
}

int cmdsyn_help(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return cmdsyn_help_dispatch(hdl, area, help, cmdsyn_get_cmdflags(), cmdsyn_proc_table);
}

int cmdsyn_man(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  return cmdsyn_man_dispatch(hdl, area, help, cmdsyn_get_cmdflags(), "intro", "tt_",
                             "doc/help/tv_ref/", CMD_MAN_PRODUCT);
}

int cmdsyn_apropos(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_APROPOS);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_str_vec_t words{};
  char* first = cmdsyn__next_arg(p);
  if (!first) return cmdsyn__fail_msg(p, CMDSYN_MSG_STRING_REQUIRED);
  if (!cmdsyn__vec_add(p, &words, &p.vec_cap[0], first) ||
      !cmdsyn__operands(p, &words, &p.vec_cap[0]))
    return cmdsyn__fail(p);
  static char script[1024];
  if (tbs_product_script_dir("tolvapropos", script, sizeof script) != 0) script[0] = '\0';
  std::vector<char*> vec;
  vec.reserve(words.count + 2);
  vec.push_back(script);
  for (int i = 0; i < words.count; ++i) vec.push_back(words.vec[i]);
  vec.push_back(nullptr);
  cmd_apropos_args_t args{};
  args.argv = vec.data();
  return cmd_apropos(&args);
}

int cmdsyn_quit(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, CMDSYN_USAGE_QUIT);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  if (int rc = cmdsyn__no_more(p)) return rc;
  cmdsyn__meters_finish();
  std::fflush(nullptr);
  std::exit(0);
}

int cmdsyn_cd(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_CD);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_cd_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, 0, area);
  args.dir = cmdsyn__next_arg(p);
  if (int rc = cmdsyn__no_more(p)) return rc;
  return cmd_cd(&args);
}

int cmdsyn_pwd(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_PWD);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  if (int rc = cmdsyn__no_more(p)) return rc;
  return cmd_pwd();
}

int cmdsyn_shell(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_SHELL);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  cmd_shell_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, 0, area);
  cmd_str_vec_t items{};
  if (!cmdsyn__operands(p, &items, &p.vec_cap[0])) return cmdsyn__fail(p);
  args.count = items.count;
  args.argv = items.vec;
  return cmd_shell(&args);
}

int cmdsyn_rename(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_RENAME);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  R args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_RENAME_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, rename_options)) return rc;
  cmdsyn__operand(p, &args.old_name, MSG_OBJSEL_REQUIRED);
  if (!args.generate) cmdsyn__operand(p, &args.new_name, MSG_OBJSEL_REQUIRED);
  if (int rc = cmdsyn__no_more(p)) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_rename(&args);
}

int cmdsyn_file(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_FILE);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  F args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_FILE_ARGS_REVISION, area);
  p.defer_error = true;
  if (int rc = cmdsyn__options(p, &args, file_options)) return rc;
  if (int rc = cmdsyn__required_operands(p, &args.pnames, CMDSYN_MSG_ELEM_REQUIRED)) return rc;
  if (p.error) return cmdsyn__fail(p);
  return cmd_file(&args);
}

int cmdsyn_abspath(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_ABSPATH);
  // The listing and "abspath -help" leave this command out.
  if (help & CMDSYN_HELP_COMMAND) return cmdsyn__usage(p, IMSG_OUTPUT);
  if (help & CMDSYN_HELP_FLAG) return 0;
  cmd_abspath_args_t args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_ABSPATH_ARGS_REVISION, area);
  if (int rc = cmdsyn__required_operands(p, &args.pnames, CMDSYN_MSG_ELEM_REQUIRED)) return rc;
  return cmd_abspath(&args);
}

int cmdsyn_mount(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_MOUNT);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  MO args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_MOUNT_ARGS_REVISION, area);
  cmd_str_vec_t options{};
  int rc = cmdsyn__options(p, &args, mount_options, [&](int code) {
    if (code != OPT_OPTIONS) return 0;
    // A missing value fails at once.
    return cmdsyn__list(p, &options, 1, 0, CMDSYN_MSG_STRING_REQUIRED);
  });
  if (rc) return rc;
  args.options.count = options.count;
  args.options.vec = options.vec;
  if ((rc = tag_operand(p, args.all, &args.tag))) return rc;
  return cmd_mount(&args);
}

int cmdsyn_umount(clp_hdl_t* hdl, stg_area_t area, unsigned help) {
  cmdsyn_parse p(hdl, area, USAGE_UMOUNT);
  if (cmdsyn__help_requested(help)) return cmdsyn__usage(p, IMSG_OUTPUT);
  U args;
  cmdsyn__args_init(p, &args, sizeof args, CMD_UMOUNT_ARGS_REVISION, area);
  if (int rc = cmdsyn__options(p, &args, umount_options)) return rc;
  if (int rc = tag_operand(p, args.all, &args.tag)) return rc;
  return cmd_umount(&args);
}

}  // extern "C"
