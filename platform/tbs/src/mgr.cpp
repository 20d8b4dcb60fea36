// mgr.cpp - a type manager's operation as a child process: found by name
// under the product's lib/mgrs/, started from its path with an argument
// vector; or, when the installed program is one this process carries, run
// in-process on the same argument vector.
#include "tbs/mgr.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "os/file.h"
#include "os/proc.h"
#include "tbs/product.h"

namespace {

// A name that stays one path component.
bool plain(const char* s) {
  if (!s || !*s || std::strcmp(s, ".") == 0 || std::strcmp(s, "..") == 0) return false;
  for (const char* p = s; *p; p++)
    if (*p == '/' || static_cast<unsigned char>(*p) < 0x20) return false;
  return true;
}

struct Builtin {
  std::string mgr, program;
  tbs_mgr_run_fn run;
};
std::mutex g_builtin_mu;
std::vector<Builtin> g_builtins;

// The in-process runner for the program installed at path, or null.
tbs_mgr_run_fn builtin_for(const char* mgr, const char* path) {
  if (getenv("TOLVANE_MGR_SPAWN")) return nullptr;
  tbs_mgr_run_fn run = nullptr;
  std::string program;
  {
    std::lock_guard<std::mutex> g(g_builtin_mu);
    for (const auto& b : g_builtins)
      if (b.mgr == mgr) {
        run = b.run;
        program = b.program;
      }
  }
  if (!run) return nullptr;
  // Resolved once a path while it leads to the file it found: each
  // element's operations ask again.
  std::string real;
  if (!os_real_path_kept(path, &real)) return nullptr;
  const size_t slash = real.rfind('/');
  if (slash == std::string::npos) return nullptr;
  const std::string leaf = real.substr(slash + 1);
  return program == leaf ? run : nullptr;
}

}  // namespace

extern "C" int tbs_mgr_register_builtin(const char* mgr, const char* program, tbs_mgr_run_fn run) {
  if (!plain(mgr) || !plain(program) || !run) return 1072;
  std::lock_guard<std::mutex> g(g_builtin_mu);
  if (g_builtins.size() >= 16) return 1072;
  g_builtins.push_back({mgr, program, run});
  return 0;
}

extern "C" int tbs_mgr_is_supported_op(const char* mgr, const char* op, int* supported) {
  if (!plain(mgr) || !plain(op) || !supported) return 1072;
  char path[PATH_MAX];
  std::string rel = std::string("mgrs/") + mgr + "/" + op;
  if (tbs_product_lib_dir(rel.c_str(), path, sizeof path) != 0) return 1072;
  *supported = access(path, X_OK) == 0 ? 1 : 0;
  return 0;
}

extern "C" int tbs_mgr_invoke_op(const char* mgr, const char* op, int argc, const char* const* argv,
                                 int* exit_status) {
  if (!plain(mgr) || !plain(op) || argc < 0 || (argc > 0 && !argv) || !exit_status) return 1072;
  for (int i = 0; i < argc; i++)
    if (!argv[i]) return 1072;
  char path[PATH_MAX];
  std::string rel = std::string("mgrs/") + mgr + "/" + op;
  if (tbs_product_lib_dir(rel.c_str(), path, sizeof path) != 0) return 1072;
  if (access(path, X_OK) != 0) return 1002;
  std::vector<char*> args;
  args.push_back(path);
  for (int i = 0; i < argc; i++) args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);
  int status = 0;
  if (tbs_mgr_run_fn run = builtin_for(mgr, path)) {
    // The program's output comes in the order a child's would.
    fflush(nullptr);
    *exit_status = run(argc + 1, args.data());
    fflush(nullptr);
    return 0;
  }
  if (os_run(path, args.data(), &status) != 0) return 1001;
  *exit_status = status;
  return 0;
}
