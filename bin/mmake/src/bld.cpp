// bld.cpp - the make library's entry for the make driver: a make on parsed
// makefiles, and a make on makefiles first elaborated by an outside
// elaborator program into one temporary makefile; the version stamp and
// the entry's catalogs.
//
// The elaborator runs from an argument vector, never through a shell, and
// its output file is made exclusively (0600, no link followed).

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bldr_int.h"
#include "mmake/bldr_macro.h"
#include "tbs/product.h"

extern char** environ;

namespace {

const char kProg[] = "bld_pp";

const char* const kBld[] = {""};
const char* const kBldPp[] = {
    "Makefile preprocessor command: %s\n",
    "Unable to compute unique pathname \"%s%s%s.nn\" for elaborated makefile\n",
    "Unable to execute command \"%s\" - %s\n",
    "Makefile preprocessor failed\n",
    "Command was \"%s\"\n",
    "Unable to determine temporary directory for audit files - error %d\n",
};
const char* const kBldGraph[] = {
    "%s\t:",
    "\n# --- Inference dependency is \"%s\" ---",
    "\n# --- build script --- \n",
    "\n# --- null build script --- \n",
    "\n# *** ROOT TARGET ***\n",
    "\n# --- target ---\n",
    "\n# --- Special Targets --- \n",
    ".SUFFIXES:",
    ".PRECIOUS:",
    "%s = %s\n",
    "\n# --- Macro Definitions --- \n",
    "\n# --- End Macro Definitions --- \n",
    "\n# --- Makefile Target-scoped Macro Definitions --- \n",
    "\n# --- End Target-scoped Macro Definitions --- \n",
    "%s := %s %s %s\n",
    "\n# --- Options File Target-scoped Macro Definitions --- \n",
    ".DEFAULT:",
    ".IGNORE:",
    ".SILENT:",
    ".DEPENDENCY_IGNORED_FOR_REUSE:",
    ".NO_CMP_NON_MF_DEPS:",
    ".NO_CMP_SCRIPT:",
    ".NO_CONFIG_REC:",
    ".NO_DO_FOR_SIBLING:",
    ".NO_WINK_IN:",
    ".NOTPARALLEL:",
    ".SIBLING_IGNORED_FOR_REUSE:",
    ".SIBLINGS_AFFECT_REUSE:",
    ".INCREMENTAL_REPOSITORY_SIBLING:",
    ".INCREMENTAL_TARGET:",
    "\n# --- Dependency List --- \n",
    "\n# --- Parallel Building Disabled --- \n",
    "\n# --- Parallel Interference Set --- \n",
    "\n# --- Sibling DO's used for target up to date evaluation ---\n",
    ".JAVA_TGTS:",
    ".DIRECTORY_IGNORED_FOR_REUSE:",
    ".DO_OID_IGNORED_FOR_REUSE:",
};

#define PP_CAT (_bld_pp_mmake_msg_table_adr())

bool g_view_root_open = false;

size_t count(char** a) {
  size_t n = 0;
  while (a && a[n]) ++n;
  return n;
}

// Every shell-special character gets a backslash in front.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::strchr("^;'\"*?[](){}$<>|&~`\\ \t\r\n\f\v", c)) out += '\\';
    out += c;
  }
  return out;
}

std::string joined(char** argv) {
  std::string s;
  for (size_t i = 0; argv && argv[i]; ++i) {
    if (i) s += ' ';
    s += argv[i];
  }
  return s;
}

std::vector<std::string> env_copy() {
  std::vector<std::string> v;
  for (char** e = environ; e && *e; ++e) v.push_back(*e);
  return v;
}

void env_set(std::vector<std::string>* env, const std::string& name, const std::string* value) {
  for (size_t i = 0; i < env->size(); ++i) {
    if ((*env)[i].compare(0, name.size() + 1, name + "=") == 0) {
      if (value)
        (*env)[i] = name + "=" + *value;
      else
        env->erase(env->begin() + static_cast<long>(i));
      return;
    }
  }
  if (value) env->push_back(name + "=" + *value);
}

}  // namespace

extern "C" {

const imsg_catalog_t* _bld_mmake_msg_table_adr(void) {
  static const imsg_catalog_t c = {"mmake_bin", "bld", 85, 0, kBld, nullptr};
  return &c;
}
const imsg_catalog_t* _bld_pp_mmake_msg_table_adr(void) {
  static const imsg_catalog_t c = {
      "mmake_bin", "bld_pp", 106, static_cast<uint16_t>(sizeof kBldPp / sizeof kBldPp[0]),
      kBldPp,      nullptr};
  return &c;
}
const imsg_catalog_t* _bld_graph_mmake_msg_table_adr(void) {
  static const imsg_catalog_t c = {
      "mmake_bin", "bld_graph", 86, static_cast<uint16_t>(sizeof kBldGraph / sizeof kBldGraph[0]),
      kBldGraph,   nullptr};
  return &c;
}

int bld_make(mf_st_handle_t* h, char** goals, int max_conc, const char* bldhost_file,
             const char* make_flags) {
  if (!h) {
    imsg_print_shared(IMSG_ERROR, "mf", _mf_mmake_msg_table_adr(), 0);
    return MF_ST_ERROR;
  }
  g_view_root_open = true;  // the view root needs no handle on this system
  list_handle_t list = nullptr;
  if (count(goals) > 0) {
    list = list_create(nullptr, 0);
    for (size_t i = 0; goals[i]; ++i) list_append(list, goals[i]);
  }
  int st = bldr_process_make(h, list, make_flags, max_conc, bldhost_file);
  list_destroy(&list);
  return st;
}

char** bld_pp_command(const char* parse_flags, const char* make_flags, char** makefiles,
                      char** goals, char** macro_defs, char** inc_dirs) {
  std::vector<std::string> av;
  const char* prog = mf_getenv("TVANE_GMAKE_PROG");
  if (!prog) prog = mf_getenv("TOLVANE_GMAKE_PROG");
  std::string program;
  if (prog) {
    program = prog;
  } else {
    char buf[1024];
    if (tbs_product_tool_dir("Gmake", buf, sizeof buf) == 0 && buf[0]) {
      std::string pn = std::string(buf) + "/Gmake";
      if (access(pn.c_str(), X_OK) == 0) program = pn;
    }
  }
  if (program.empty()) return nullptr;
  av.push_back(program);
  std::string sw = "-E";
  for (const char* f : {parse_flags, make_flags})
    for (const char* p = f; p && *p; ++p)
      if (std::strchr("iksrne", *p)) sw += *p;
  av.push_back(sw);
  for (size_t i = 0; makefiles && makefiles[i]; ++i) {
    av.push_back("-f");
    av.push_back(makefiles[i]);
  }
  if (count(inc_dirs) > 0) {
    for (size_t i = 0; inc_dirs[i]; ++i) {
      av.push_back("-I");
      av.push_back(inc_dirs[i]);
    }
  } else if (const char* d = mf_getenv("TVANE_MF_INC_DIRS")) {
    std::string s = d;
    size_t i = 0;
    while (i < s.size()) {
      size_t b = s.find_first_not_of(" \t", i);
      if (b == std::string::npos) break;
      size_t e = s.find_first_of(" \t", b);
      if (e == std::string::npos) e = s.size();
      av.push_back("-I");
      av.push_back(s.substr(b, e - b));
      i = e;
    }
  }
  for (size_t i = 0; macro_defs && macro_defs[i]; ++i) av.push_back(macro_defs[i]);
  for (size_t i = 0; goals && goals[i]; ++i) av.push_back(goals[i]);
  auto** out = static_cast<char**>(std::calloc(av.size() + 1, sizeof(char*)));
  for (size_t i = 0; i < av.size(); ++i) out[i] = strdup(av[i].c_str());
  return out;
}

void bld_pp_free_argv(char** argv) {
  for (size_t i = 0; argv && argv[i]; ++i) std::free(argv[i]);
  std::free(argv);
}

int bld_pp_preproc(const char* make_name, int make_level, const char* out_pn, char** makefiles,
                   char** goals, char** macro_defs, char** inc_dirs, mf_compat_variant_t variant,
                   const char* parse_flags, const char* make_flags, mf_st_handle_t* h) {
  (void)variant;
  std::string bos_env;
  if (h) {
    list_handle_t tables = nullptr;
    int st = mf_macro_table(h, &tables);
    if (st != 0) return st;
    if (list_count(tables) < 2) return MF_ST_ERROR;
    auto* bos = static_cast<bldr_macro_table_t*>(list_nth(tables, 1));
    uint64_t cur = 0;
    char name[256];
    while (const char* value = mf_get_next_macro(bos, &cur, sizeof name, name)) {
      if (!bos_env.empty()) bos_env += ' ';
      bos_env += std::string(name) + "=" + escape(value);
    }
  }
  char** argv = bld_pp_command(parse_flags, make_flags, makefiles, goals, macro_defs, inc_dirs);
  if (!argv) {
    MF_MSG(IMSG_ERROR, kProg, PP_CAT, 2, "Gmake", "no makefile elaborator is installed");
    return MF_ST_ERROR;
  }
  std::string cmd = joined(argv);
  if (mf_trace_gate(kProg, 2)) MF_MSG(IMSG_TRACE, kProg, PP_CAT, 0, cmd.c_str());
  std::vector<std::string> env = env_copy();
  env_set(&env, "TVANE_BOS_ENV", bos_env.empty() ? nullptr : &bos_env);
  std::string mk = make_name ? make_name : "tolvmake", lvl = std::to_string(make_level);
  env_set(&env, "MAKE", &mk);
  env_set(&env, "MAKELEVEL", &lvl);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int fd = -1;
  if (out_pn) {
    fd = open(out_pn, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      int err = errno;
      MF_MSG(IMSG_ERROR, kProg, PP_CAT, 2, cmd.c_str(), std::strerror(err));
      posix_spawn_file_actions_destroy(&fa);
      bld_pp_free_argv(argv);
      return MF_ST_ERROR;
    }
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
  }
  std::fflush(stdout);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (fd >= 0) close(fd);
  int result = 0;
  if (rc != 0) {
    MF_MSG(IMSG_ERROR, kProg, PP_CAT, 2, cmd.c_str(), std::strerror(rc));
    result = MF_ST_ERROR;
  } else {
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) {
      MF_MSG(IMSG_ERROR, kProg, PP_CAT, 3);
      MF_MSG(IMSG_FOLLOWUP, kProg, PP_CAT, 4, cmd.c_str());
      result = MF_ST_ERROR;
    }
  }
  bld_pp_free_argv(argv);
  return result;
}

int bld_pp_parse_and_make(const char* make_name, int make_level, char** makefiles, char** goals,
                          char** macro_defs, char** inc_dirs, mf_compat_variant_t variant,
                          int max_conc, const char* bldhost_file, const char* parse_flags,
                          const char* make_flags, mf_st_handle_t** h) {
  const char* tmp = mf_getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  char pid[16];
  std::snprintf(pid, sizeof pid, "%05d", static_cast<int>(getpid()));
  std::string pn;
  for (int n = 0; n < 100 && pn.empty(); ++n) {
    char cand[1100];
    std::snprintf(cand, sizeof cand, "%s/EMakefile.%s.%02d", dir.c_str(), pid, n);
    if (std::strlen(cand) < 1024 && mf_utl_obj_exists(cand) == MF_ST_NOT_FOUND) pn = cand;
  }
  if (pn.empty()) {
    MF_MSG(IMSG_ERROR, kProg, PP_CAT, 1, dir.c_str(), "/EMakefile.", pid);
    return MF_ST_ERROR;
  }
  int st = bld_pp_preproc(make_name, make_level, pn.c_str(), makefiles, goals, macro_defs, inc_dirs,
                          variant, parse_flags, make_flags, *h);
  if (st != 0) {
    unlink(pn.c_str());
    return st;
  }
  const char* prefer = parse_flags && std::strchr(parse_flags, 'e') ? "T" : "F";
  mf_utl_setenv("TOLVMAKE_PREPROC_PREFER_EVS", prefer);
  mf_utl_setenv("TVANE_PREFER_EVS", prefer);
  char* one[2] = {pn.data(), nullptr};
  st = mf_parse(one, macro_defs, make_name, make_level, 0, variant, h);
  if (st != 0) {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "Saving preprocessed makefile \"%s\"\n", pn.c_str());
    return st;
  }
  std::string old_level;
  const char* ol = std::getenv("MAKELEVEL");
  bool had_level = ol != nullptr;
  if (ol) old_level = ol;
  mf_utl_setenv("MAKELEVEL", std::to_string(make_level + 1).c_str());
  std::string cmdl;
  for (size_t i = 0; macro_defs && macro_defs[i]; ++i) {
    if (i) cmdl += ' ';
    cmdl += escape(macro_defs[i]);
  }
  const char* old_cmdl_c = std::getenv("TVANE_CMDL_VARS");
  std::string old_cmdl = old_cmdl_c ? old_cmdl_c : "";
  if (!cmdl.empty()) mf_utl_setenv("TVANE_CMDL_VARS", cmdl.c_str());
  mf_tgt_set_tgt_table_handle_from_st_handle(*h);
  st = bld_make(*h, goals, max_conc, bldhost_file, make_flags);
  if (had_level)
    setenv("MAKELEVEL", old_level.c_str(), 1);
  else
    unsetenv("MAKELEVEL");
  if (!cmdl.empty()) {
    if (old_cmdl_c)
      setenv("TVANE_CMDL_VARS", old_cmdl.c_str(), 1);
    else
      unsetenv("TVANE_CMDL_VARS");
  }
  if (mf_trace_gate(kProg, 2)) {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "Saving preprocessed makefile \"%s\"\n", pn.c_str());
  } else if (unlink(pn.c_str()) != 0 && errno != ENOENT) {
    imsg_print_shared(IMSG_WARNING, kProg, nullptr, -1, "Unable to delete \"%s\" - %s\n",
                      pn.c_str(), std::strerror(errno));
  }
  return st;
}

int bld_preproc_parse_and_make(const char* make_name, int make_level, char** makefiles,
                               char** goals, char** macro_defs, char** inc_dirs,
                               mf_compat_variant_t variant, int max_conc, const char* bldhost_file,
                               int preprocess_only, const char* parse_flags, const char* make_flags,
                               mf_st_handle_t** h) {
  if (preprocess_only)
    return bld_pp_preproc(make_name, make_level, nullptr, makefiles, goals, macro_defs, inc_dirs,
                          variant, parse_flags, make_flags, *h);
  return bld_pp_parse_and_make(make_name, make_level, makefiles, goals, macro_defs, inc_dirs,
                               variant, max_conc, bldhost_file, parse_flags, make_flags, h);
}

}  // extern "C"
