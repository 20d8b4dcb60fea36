// cmd_cmi_load.cpp - libcmi loaded by the bridge on first use
// (cmd/cmdsum_cmi.h), and libsum told how to load it: libcmi sets libsum's
// activity hook when it loads, so an activity that goes in a process that
// has not yet loaded it loads it first.
//
// Module state: libcmi's handle (or the loader's text when it failed), made
// once under std::call_once; the handle is kept for the life of the process,
// so the entry points handed out stay valid.
#include "cmd/cmdsum_cmi.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "ks/imsg.h"
#include "os/dl.h"
#include "sum/sum_cmi_hook.h"

namespace {

[[noreturn]] void fail(const std::string& why) {
  imsg_print(IMSG_ERROR, nullptr, -1, "Unable to load the command library %s\n", why.c_str());
  std::fflush(stdout);
  std::exit(1);
}

void* cmi_library() {
  static void* handle = nullptr;
  static std::string error;
  static std::once_flag once;
  std::call_once(once, [] {
    char why[1024];
    handle = os_dl_open_beside(reinterpret_cast<const void*>(&cmdsum_cmi_entry), "libcmi.so", why,
                               sizeof why);
    if (!handle) error = *why ? why : "the folder of libcmdsum is not known";
  });
  if (!handle) fail(error);
  return handle;
}

void load_cmi() {
  cmi_library();
}

struct cmi_loader_registration {
  cmi_loader_registration() { sum_set_cmi_loader(&load_cmi); }
  ~cmi_loader_registration() { sum_set_cmi_loader(nullptr); }
} cmi_loader_installed;

}  // namespace

extern "C" void* cmdsum_cmi_entry(const char* name) {
  if (void* fn = dlsym(RTLD_DEFAULT, name)) return fn;
  void* fn = dlsym(cmi_library(), name);
  if (!fn) fail(std::string("libcmi.so: no entry point \"") + name + "\"");
  return fn;
}
