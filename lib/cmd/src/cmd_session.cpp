// cmd_session.cpp - the commands that act on the tool's session or on
// single names: cd, pwd, shell, apropos, rename, man and the graphical help
// start, file and abspath.
#include "cmd/cmd_session_args.h"
#include "cmd/cmd_utl_session.h"
#include "cmd_frame_int.h"
#include "cmd_trig_int.h"
#include "cmd_utl_int.h"

#include "ks/clp.h"
#include "ks/fileutl.h"
#include "ks/sysutl.h"
#include "ks/wild.h"
#include "os/proc.h"
#include "tbs/file_type.h"
#include "tbs/log.h"
#include "tbs/product.h"
#include "sum/sum_names.h"
#include "vob/vob.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kFailed = 1001;

enum {
  MSG_FILE_NAME = 1352,
  MSG_FILE_ALL_TYPE = 1353,
  MSG_FILE_TYPE = 1354,
  MSG_FILE_END = 1355,
  MSG_NO_VOB_PNAME = 694,
  MSG_NO_HELP_FILE = 1522,
  MSG_HELP_FAILED = 1678
};

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

// The product variables a shell command must not inherit: they describe
// the command line of this tool, not the one the shell runs.
const char* const kSessionVariables[] = {"CMDLINE", "ID_STR", "PN", "ROOT", "XN_SFX", "XPN"};

// The command reference folders of the help pages.
const char* help_folder(int reference) {
  return reference == CMD_MAN_REPLICATION ? "ms_ref" : "cmd_ref";
}

// A topic names one page file: letters, digits, "_", "-" and "." only, so
// no topic can reach outside the help folder.
bool topic_ok(const char* topic) {
  if (!topic || !*topic) return false;
  for (const char* c = topic; *c; ++c) {
    bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
              *c == '_' || *c == '-' || *c == '.';
    if (!ok) return false;
  }
  return true;
}

// The product directory expanded, and its doc folder; false when either
// cannot be had.
bool doc_dir(std::string* out) {
  char product[1024], common[1024], expanded[1024];
  if (tbs_product_dir(product, sizeof product) != 0) return false;
  if (tbs_product_common_dir(common, sizeof common) != 0) return false;
  if (fileutl_expand_mapped_pn(product, expanded, sizeof expanded) != 0) return false;
  if (fileutl_expand_mapped_pn(common, common, sizeof common) != 0) return false;
  *out = std::string(expanded) + "/doc";
  if (out->size() >= 1024) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_PATH_LONG);
    return false;
  }
  return true;
}

// The page's file: 0, 1 when the page cannot be named (the caller prints
// 1522), or kFailed after the viewer failed (1678 printed).
int man_page(const char* page, int reference) {
  if (!topic_ok(page)) return 1;
  std::string doc;
  if (!doc_dir(&doc)) return 1;
  std::string path;
  if (strcmp(page, "contents") == 0) {
    path = doc + "/help/index.htm";
  } else if (strcmp(page, "tutorial") == 0) {
    path = doc + "/tutorial/topics/default_topic.htm";
  } else {
    path = doc + "/" + help_folder(reference) + "/topics/" + page + ".htm";
  }
  if (path.size() >= 1024) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_PATH_LONG);
    return 1;
  }
  if (sysutl_help_open(path.c_str()) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_HELP_FAILED);
    return kFailed;
  }
  return 0;
}

// Runs body under the command's name (clp_push_cmd), popped on every exit;
// the repositories the command opened are closed when it ends.
template <typename Body>
int named_command(const char* name, Body body) {
  return cmd__frame(name, cmd__frame_end::close_all, body);
}

}  // namespace

extern "C" {

int cmd_cd(cmd_cd_args_t* args) {
  char target[1024];
  const char* dir = args ? args->dir : nullptr;
  if (!dir) {
    if (sysutl_get_homedir(sysutl_myloginname(), target, sizeof target) != 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CHDIR, "~",
                        imsg_strerror(errno ? errno : ENOENT));
      return kFailed;
    }
    dir = target;
  }
  char real[1024];
  if (fileutl_get_true_pname(dir, real, sizeof real) != 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CHDIR, dir, imsg_strerror(errno));
    return kFailed;
  }
  if (chdir(real) != 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CHDIR, real, imsg_strerror(errno));
    return kFailed;
  }
  return 0;
}

int cmd_pwd(void) {
  char dir[1024];
  if (fileutl_getcwd(dir, sizeof dir) != 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_GETCWD, imsg_strerror(errno));
    return kFailed;
  }
  imsg_print(IMSG_OUTPUT, tbs_cat(), TBS_MSG_TEXT_LINE, dir);
  return 0;
}

int cmd_shell(cmd_shell_args_t* args) {
  char path[1024], name[256], option[16];
  if (sysutl_get_shell_info(path, sizeof path, name, sizeof name, option, sizeof option) != 0)
    return kFailed;
  std::string text;
  const int count = args ? args->count : 0;
  for (int i = 0; i < count; ++i) {
    if (i) text += ' ';
    text += args->argv[i] ? args->argv[i] : "";
  }
  for (const char* variable : kSessionVariables)
    unsetenv((std::string("TOLVANE_") + variable).c_str());
  std::vector<char*> argv{name};
  if (count > 0) {
    argv.push_back(option);
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  int status = 0;
  if (os_run(path, argv.data(), &status) != 0) return kFailed;
  return status == 0 ? 0 : kFailed;
}

int cmd_apropos(cmd_apropos_args_t* args) {
  if (!args || !args->argv || !args->argv[0] || !args->argv[0][0]) return kFailed;
  int status = 0;
  if (sysutl_invokev_redirect(args->argv, &status) != 0) return kFailed;
  return status == 0 ? 0 : kFailed;
}

int cmd_rename(cmd_rename_args_t* args) {
  return named_command("cmd_rename", [&]() -> int {
    if (!args || !args->old_name || (!args->generate && !args->new_name)) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
      return kFailed;
    }
    const char* old_name = args->old_name;
    int mode = args->comment.mode;
    if (mode == CMD_COMMENT_DEFAULT)
      mode = cmd_utl_comment_default(reinterpret_cast<const void*>(&cmd_rename));
    std::string comment = args->comment.text ? args->comment.text : "";
    if (mode == CMD_COMMENT_FILE) {
      std::ifstream in(args->comment.file ? args->comment.file : "");
      if (!in) {
        imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_OPEN,
                          args->comment.file ? args->comment.file : "", imsg_strerror(errno));
        return kFailed;
      }
      comment.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    char alt_name[256] = "", repo[1024] = "";
    vob_mtype_t alt_kind = 0;
    vob_vob_h_t_struct* alt_vob = nullptr;
    uint32_t alt_type = 0;
    int found = 0;
    // A name whose alternate cannot be looked up has none: its own
    // resolution below says what is wrong with it.
    int st = cmd_utl_find_global_alternate(old_name, sizeof alt_name, alt_name, &alt_kind,
                                           sizeof repo, repo, &alt_vob, &alt_type, &found);
    if (st) found = 0;
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t dbid = 0;
    vob_mtype_t mtype = 0;
    char shown[1024] = "", tag[256] = "";
    st = cmd_resolve_general(old_name, 0, 0, 0, &vob, &dbid, nullptr, &mtype, sizeof shown, shown,
                             sizeof tag, tag);
    if (st) {
      if (!found) {
        // A name that names nothing is reported here: the resolution
        // answers "not found" without a word.
        if (st == 1002) imsg_print(IMSG_ERROR, cmd__cat(), 234, old_name);
        return st;
      }
      vob = alt_vob;
      dbid = alt_type;
      mtype = alt_kind;
      snprintf(shown, sizeof shown, "%s", alt_name);
      if (cmd_utl_get_view_tag(".", 1, sizeof tag, tag) != 0) tag[0] = '\0';
    }
    // Named objects show their own name; file-system objects their path.
    if (!shown[0] && vob_obj_get_name(vob, dbid, sizeof shown, shown) != 0)
      snprintf(shown, sizeof shown, "%s", old_name);
    if (args->acquire && !found) {
      imsg_print(IMSG_ERROR, cmd__cat(), 1425);
      return kFailed;
    }
    vob_objsel_kind_t selkind = vob_utl_mtype_to_objsel_kind(mtype);
    const char* kind_word = vob_utl_mtype_to_str(mtype);
    const bool method = mtype == 28 || mtype == 33 || (mtype >= 35 && mtype <= 42);
    if (method && vob_obj_get_selector_kind(vob, dbid, &selkind) == 0)
      kind_word = vob_utl_objsel_kind_to_str(selkind);
    if (!kind_word) kind_word = "object";
    std::string new_name;
    if (!args->generate) {
      char name[1024], vob_part[1024];
      vob_objsel_kind_t k = 0;
      if ((st = vob_utl_parse_objsel(args->new_name, 0, &k, name, sizeof name, vob_part,
                                     sizeof vob_part)))
        return st;
      new_name = name;
    }
    const bool renamable =
        (mtype >= 12 && mtype <= 18) || mtype == 20 || mtype == 24 || (mtype >= 27 && mtype <= 44);
    if (!renamable) {
      imsg_print(IMSG_ERROR, cmd__cat(), 260, kind_word, old_name);
      return kFailed;
    }
    if (mode == CMD_COMMENT_QUERY || mode == CMD_COMMENT_QEACH) {
      char* answer = nullptr;
      std::string prompt = "Comments for \"" + std::string(shown) + "\":";
      if (cmd_utl_prompt_text(prompt.c_str(), "", 0, nullptr, &answer) != 0) return kFailed;
      comment = answer ? answer : "";
      stg_free(answer);
    }
    // The method model renames its own objects.
    int method_kind = 0;
    if (mtype == 28) method_kind = selkind;
    const int by_mtype[][2] = {{36, 34}, {37, 35}, {38, 18}, {39, 36}, {41, 39}};
    for (auto& m : by_mtype)
      if (mtype == m[0]) method_kind = m[1];
    int (*setter)(uint32_t, vob_vob_h_t_struct*, const char*, const char*) = nullptr;
    switch (method_kind) {
      case 18:
        setter = sum_act_set_name;
        break;
      case 34:
        setter = sum_folder_set_name;
        break;
      case 35:
        setter = sum_project_set_name;
        break;
      case 36:
        setter = sum_stream_set_name;
        break;
      case 39:
        setter = sum_baseline_set_name;
        break;
      default:
        break;
    }
    if (setter) {
      st = setter(dbid, vob, new_name.c_str(), comment.c_str());
      imsg_print(st ? IMSG_ERROR : IMSG_OUTPUT, cmd__cat(), st ? 689 : 688, kind_word, shown,
                 new_name.c_str());
      return st ? kFailed : 0;
    }
    if (args->generate) {
      // Generated names need the repository library's naming service,
      // which this build does not carry.
      imsg_print(IMSG_ERROR, cmd__cat(), 823, kind_word, shown);
      return kFailed;
    }
    vob_event_info_t event;
    if ((st = vob_event_info_get_curr(vob, nullptr, &event))) return st;
    event.comment = comment.empty() ? nullptr : comment.data();
    // A type's rntype triggers: a refusing one leaves the old name.
    cmd__op_triggers trig(vob, dbid, VOB_TRIG_OP_RNTYPE, shown);
    st = trig.allowed()
             ? vob_obj_set_name(vob, dbid, args->acquire, new_name.c_str(), 0, &event, 0, 0)
             : kFailed;
    if (st) {
      imsg_print(IMSG_ERROR, cmd__cat(), 689, kind_word, shown, new_name.c_str());
      return st;
    }
    imsg_print(IMSG_OUTPUT, cmd__cat(), 688, kind_word, shown, new_name.c_str());
    trig.after();
    return 0;
  });
}

int cmd_man(cmd_man_args_t* args, int reference) {
  if (!args) return kFailed;
  args->graphical = 1;
  int rc = man_page(args->topic, reference);
  if (rc == 1) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_HELP_FILE, args->topic ? args->topic : "");
    return kFailed;
  }
  return rc;
}

int cmd_qorh_start_help(void) {
  std::string doc;
  if (!doc_dir(&doc)) return kFailed;
  if (sysutl_help_open((doc + "/help/index.htm").c_str()) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_HELP_FAILED);
    return kFailed;
  }
  return 0;
}

int cmd_file(cmd_file_args_t* args) {
  return named_command("cmd_file", [&] {
    if (!args) return kFailed;
    vob_vob_h_t_struct* vob = nullptr;
    if (args->invob) {
      uint32_t dbid = 0;
      if (vob_resolve_general(args->invob, 4, nullptr, 0, &vob, &dbid, 0, 0) != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_VOB_PNAME, args->invob);
        return kFailed;
      }
    }
    int result = 0;
    for (int i = 0; i < args->pnames.count; ++i) {
      const char* pname = args->pnames.vec[i];
      imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_FILE_NAME, pname);
      if (args->all) {
        char** types = nullptr;
        int count = 0;
        if (tbs_file_type(pname, -2, &types, &count) == 0) {
          for (int t = 0; t < count; ++t)
            imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_FILE_ALL_TYPE, types[t]);
          tbs_file_type_free(types, count);
        }
        imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_FILE_END);
        continue;
      }
      if (!vob && vob_ob_mount_pname_to_vobh(pname, &vob) != 0) vob = nullptr;
      if (!vob && vob_ob_mount_pname_to_vobh(".", &vob) != 0) vob = nullptr;
      if (!vob) {
        imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_FILE_END);
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_VOB_PNAME, "\".\"");
        result = kFailed;
        continue;
      }
      uint32_t type = 0;
      const char* name = nullptr;
      if (cmd_utl_file_type(vob, pname, 0, nullptr, 0, nullptr, &type, &name) == 0 && name)
        imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_FILE_TYPE, name);
      else
        imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_FILE_END);
    }
    return result;
  });
}

int cmd_abspath(cmd_abspath_args_t* args) {
  return named_command("cmd_abspath", [&] {
    if (!args) return kFailed;
    int result = 0;
    for (int i = 0; i < args->pnames.count; ++i) {
      vob_vob_h_t_struct* vob = nullptr;
      uint32_t dbid = 0;
      char pname[1024];
      if (vob_resolve_l_vob_obj(args->pnames.vec[i], 0, &vob, &dbid) != 0 ||
          cmd_utl_get_vob_ext_pname(nullptr, vob, dbid, 1, 1, sizeof pname, pname) != 0) {
        result = kFailed;
        continue;
      }
      fileutl_remove_embedded_dots(pname);
      imsg_print(IMSG_OUTPUT, tbs_cat(), TBS_MSG_TEXT_LINE, pname);
    }
    return result;
  });
}

}  // extern "C"
