// cmd_session.cpp - the commands that act on the tool's session or on
// single names: cd, pwd, shell, apropos, rename, man and the graphical help
// start, file and abspath.
#include "cmd/cmd_session_args.h"
#include "cmd/cmd_utl_session.h"
#include "cmd_utl_int.h"

#include "ks/clp.h"
#include "ks/fileutl.h"
#include "ks/sysutl.h"
#include "ks/wild.h"
#include "os/proc.h"
#include "tbs/file_type.h"
#include "tbs/log.h"
#include "tbs/product.h"
#include "vob/vob.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

extern "C" int cmd__unavailable(const char* command);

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

// Runs body under the command's name (clp_push_cmd), popped on every exit.
template <typename Body>
int named_command(const char* name, Body body) {
  clp_push_cmd(name);
  int rc = body();
  clp_pop_cmd();
  return rc;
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
  return named_command("cmd_rename", [&] {
    if (!args || !args->old_name || (!args->generate && !args->new_name)) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
      return kFailed;
    }
    // Renaming needs the event and naming calls of the repository client,
    // which this build does not carry yet.
    return cmd__unavailable("rename");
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
