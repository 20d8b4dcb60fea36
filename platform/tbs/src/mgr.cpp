// mgr.cpp - a type manager's operation as a child process: found by name
// under the product's lib/mgrs/, started from its path with an argument
// vector.
#include "tbs/mgr.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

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

}  // namespace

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
  if (os_run(path, args.data(), &status) != 0) return 1001;
  *exit_status = status;
  return 0;
}
