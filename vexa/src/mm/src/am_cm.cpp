// am_cm.cpp - loading the build-session library on first need.  It lies in
// the folder of the suite's own linked libraries and is loaded from there
// by its absolute path, every symbol bound at once; its dependencies (view,
// repository, registry) come with it and are reached through its handle.
#include "am_cm.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "am_int.h"
#include "ks/sys.h"
#include "os/dl.h"
#include "view/view_stg.h"

#ifndef AM_CM_LIBRARY
#define AM_CM_LIBRARY "libbuild.so"
#endif

namespace {

am_cm_t am__cm;
bool am__cm_done = false;
std::string am__cm_why;

std::string am__dir_of(const std::string& file) {
  size_t slash = file.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : file.substr(0, slash);
}

std::string am__real(const char* p) {
  char buf[PATH_MAX];
  return p && realpath(p, buf) ? std::string(buf) : std::string();
}

// The folder of the linked libraries: where the one holding ks_system_init
// was found, or <program>/../lib when that code is part of the program.
std::string am__lib_dir() {
  Dl_info info{};
  std::string exe = am__real("/proc/self/exe");
  if (dladdr(reinterpret_cast<void*>(&ks_system_init), &info) && info.dli_fname) {
    std::string lib = am__real(info.dli_fname);
    if (!lib.empty() && lib != exe) return am__dir_of(lib);
  }
  return exe.empty() ? std::string() : am__dir_of(am__dir_of(exe)) + "/lib";
}

bool am__load(std::string* why) {
  std::string dir = am__lib_dir();
  if (dir.empty()) {
    *why = "the program's folder is unknown";
    return false;
  }
  std::string path = dir + "/" + AM_CM_LIBRARY;
  char err[512] = "";
  void* h = os_dl_open(path.c_str(), err, sizeof err);
  if (!h) {
    *why = err;
    return false;
  }
  bool ok = true;
#define AM_CM_BIND(f)                                                     \
  if (!(am__cm.f = reinterpret_cast<decltype(&::f)>(os_dl_sym(h, #f)))) { \
    if (ok) *why = path + ": no symbol " #f;                              \
    ok = false;                                                           \
  }
  AM_CM_FUNCS(AM_CM_BIND)
#undef AM_CM_BIND
  return ok;
}

}  // namespace

const am_cm_t* am_cm_try(std::string* why) {
  if (!am__cm_done) {
    am__cm_done = true;
    if (!am__load(&am__cm_why)) am__cm = am_cm_t{};
  }
  if (!am__cm.bldcm_init_sess) {
    if (why) *why = am__cm_why;
    return nullptr;
  }
  return &am__cm;
}

const am_cm_t& am_cm() {
  std::string why;
  const am_cm_t* cm = am_cm_try(&why);
  if (!cm) {
    // The catalog's text, with the loader's reason after it.
    std::string text = am_msg_text(AM_M_NO_SESSION);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    am_fatal_text(text + " - " + why + "\n");
  }
  return *cm;
}

bool am_cm_loaded() {
  return am__cm_done && am__cm.bldcm_init_sess;
}

bool am_cm_view_here() {
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return true;
  std::string dir = cwd;
  for (;;) {
    std::string marker = (dir == "/" ? std::string() : dir) + "/" + view::kRootMarker;
    struct stat st;
    if (lstat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    if (dir == "/") return false;
    dir = am__dir_of(dir);
  }
}

void am_cm_init_umasks() {
  for (const char* v :
       {"TVANE_TEMPFILE_UMASK", "TOLVANE_TEMPFILE_UMASK", "TVANE_BLD_UMASK", "TOLVANE_BLD_UMASK"})
    if (getenv(v)) {
      am_cm().bldr_utl_initialize_tolvaudit_umask();
      return;
    }
}
