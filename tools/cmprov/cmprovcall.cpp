// cmprovcall -- calls one operation of a provider plug-in from the shell.
//
//   cmprovcall [-init CONTEXT] PLUGIN OP JSON
//
// Loads PLUGIN, runs INITIALIZE with CONTEXT (default "{}"), then OP with
// the document JSON, and prints for each call a line "<OP>: <result>" and
// the document the plug-in answered. A PLUGIN holding "/" is loaded from
// that path; a bare file name from the product's lib/ or else the lib/
// beside this program, each only when nobody but its owner (root or the
// folder's owner) can have put code there.
//
// Exit status: 0 when OP answered 0 (success) or 1 (queued), 1 when it
// answered 2 (nothing to change), 2 for a failure or a usage error.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmoslc/cm_plugin.h"
#include "os/dl.h"
#include "tbs/product.h"

namespace {

typedef cm_function_t (*getfunction_t)(const char*);

int usage() {
  std::fprintf(stderr, "usage: cmprovcall [-init CONTEXT] PLUGIN OP JSON\n");
  return 2;
}

bool bare_name(const std::string& s) {
  return !s.empty() && s.find('/') == std::string::npos && s != "." && s != "..";
}

// The folder of this program.
std::string program_dir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = '\0';
  std::string p(buf);
  return p.substr(0, p.rfind('/'));
}

void* load(const std::string& plugin, std::string& error) {
  char err[1024] = "";
  if (!bare_name(plugin)) {
    char real[PATH_MAX];
    if (!realpath(plugin.c_str(), real)) {
      error = plugin + ": " + std::strerror(errno);
      return nullptr;
    }
    void* h = os_dl_open(real, err, sizeof err);
    if (!h) error = err;
    return h;
  }
  char lib[PATH_MAX];
  if (tbs_product_lib_dir(nullptr, lib, sizeof lib) == 0) {
    const std::string path = std::string(lib) + "/" + plugin;
    if (access(path.c_str(), F_OK) == 0) {
      void* h = os_dl_open_trusted(lib, path.c_str(), err, sizeof err);
      if (!h) error = err;
      return h;
    }
  }
  const std::string dir = program_dir() + "/../lib";
  char real[PATH_MAX];
  if (!realpath(dir.c_str(), real)) {
    error = plugin + ": not found in the product's lib/ nor beside the program";
    return nullptr;
  }
  const std::string path = std::string(real) + "/" + plugin;
  if (access(path.c_str(), F_OK) != 0) {
    error = plugin + ": not found in the product's lib/ nor in " + real;
    return nullptr;
  }
  void* h = os_dl_open_trusted(real, path.c_str(), err, sizeof err);
  if (!h) error = err;
  return h;
}

int call(getfunction_t get, const char* op, void* instance, const std::string& json, bool& known) {
  cm_function_t fn = get(op);
  known = fn != nullptr;
  if (!fn) return -1;
  char* out = nullptr;
  int result = fn(instance, json.c_str(), &out);
  std::fflush(stdout);
  std::printf("%s: %d\n%s\n", op, result, out ? out : "");
  std::fflush(stdout);
  delete[] out;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::string context = "{}";
  int i = 1;
  if (i < argc && std::strcmp(argv[i], "-init") == 0) {
    if (i + 1 >= argc) return usage();
    context = argv[i + 1];
    i += 2;
  }
  if (argc - i != 3) return usage();
  const std::string plugin = argv[i], op = argv[i + 1], json = argv[i + 2];

  std::string error;
  void* lib = load(plugin, error);
  if (!lib) {
    std::fprintf(stderr, "cmprovcall: cannot load %s: %s\n", plugin.c_str(), error.c_str());
    return 2;
  }
  auto get = reinterpret_cast<getfunction_t>(os_dl_sym(lib, "cm_getfunction"));
  if (!get) {
    std::fprintf(stderr, "cmprovcall: %s exports no cm_getfunction\n", plugin.c_str());
    return 2;
  }
  void* instance = nullptr;
  bool known = false;
  int rc = call(get, "INITIALIZE", &instance, context, known);
  if (!known || rc != 0) {
    std::fprintf(stderr, "cmprovcall: INITIALIZE failed\n");
    return 2;
  }
  rc = call(get, op.c_str(), op == "INITIALIZE" ? static_cast<void*>(&instance) : instance, json,
            known);
  if (!known) {
    std::fprintf(stderr, "cmprovcall: %s has no operation %s\n", plugin.c_str(), op.c_str());
    return 2;
  }
  return rc == 0 || rc == 1 ? 0 : rc == 2 ? 1 : 2;
}
