// cmd_cmi_load.cpp - libcmi loaded by the bridge on first use
// (cmd/cmdsum_cmi.h), and libsum told how to load it: libcmi sets libsum's
// activity hook when it loads, so an activity that goes in a process that
// has not yet loaded it loads it first.
//
// Module state: libcmi's os_dl_late (its handle, or the loader's text when
// it failed, made once); the handle is kept for the life of the process,
// so the entry points handed out stay valid.
#include "cmd/cmdsum_cmi.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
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

os_dl_late cmi_lib{"libcmi.so", "libcmdsum"};

void* cmi_library() {
  void* handle = os_dl_late_open(cmi_lib, reinterpret_cast<const void*>(&cmdsum_cmi_entry));
  if (!handle) fail(cmi_lib.error);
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
  if (void* fn = os_dl_late_sym(nullptr, name)) return fn;
  void* fn = dlsym(cmi_library(), name);
  if (!fn) fail(std::string(cmi_lib.file) + ": no entry point \"" + name + "\"");
  return fn;
}
