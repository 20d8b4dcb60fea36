// cmd_late.cpp - the loader behind cmd_late.h: libcmdsum (and with it libsum;
// libcmi through the bridge's own loader), libcm and libmsadm loaded from
// libcmd's own folder when libcmd first calls one of them, each entry point
// bound once.
//
// Module state: each library's os_dl_late (its handle, or the loader's text
// when it failed, made once); the slots of cmd_late.h, each written once
// with the same value by whichever thread binds it first.
#define CMD_LATE_DEFINE
#include "cmd_late.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ks/imsg.h"
#include "os/dl.h"

namespace cmd_late {

#define CMD_LATE__DEFINE_SLOT(name) std::atomic<void*> name{nullptr};
CMD_LATE_ENTRIES(CMD_LATE__DEFINE_SLOT)
CMD_LATE_OWN_ENTRIES(CMD_LATE__DEFINE_SLOT)
#undef CMD_LATE__DEFINE_SLOT

namespace {

os_dl_late bridge_lib{"libcmdsum.so", "libcmd"};
os_dl_late cm_lib{"libcm.so", "libcmd"};
os_dl_late msadm_lib{"libmsadm.so", "libcmd"};

[[noreturn]] void fail(const std::string& why) {
  imsg_print(IMSG_ERROR, nullptr, -1, "Unable to load the command library %s\n", why.c_str());
  std::fflush(stdout);
  std::exit(1);
}

// lib's handle, loaded from libcmd's folder; the process ends when it
// cannot be loaded.
void* need(os_dl_late& lib) {
  void* handle = os_dl_late_open(lib, reinterpret_cast<const void*>(&bind));
  if (!handle) fail(lib.error);
  return handle;
}

// `name` of lib's handle; the process ends when it has none.
void* need_sym(void* handle, const os_dl_late& lib, const char* name) {
  void* fn = dlsym(handle, name);
  if (!fn) fail(std::string(lib.file) + ": no entry point \"" + name + "\"");
  return fn;
}

// The library of a call of CMD_LATE_OWN_ENTRIES, by its prefix; null for
// the bridge's calls.
os_dl_late* own_library(const char* name) {
  if (std::strncmp(name, "cm_", 3) == 0 || std::strncmp(name, "cr_utl_", 7) == 0) return &cm_lib;
  if (std::strncmp(name, "msadm_", 6) == 0) return &msadm_lib;
  return nullptr;
}

}  // namespace

void* bind(std::atomic<void*>& slot, const char* name) {
  void* fn = nullptr;
  if (os_dl_late* own = own_library(name)) {
    // libcm's and libmsadm's calls: the process's own definition (a test's
    // stand-in, or the library a program links), else the library's.
    fn = os_dl_late_sym(nullptr, name);
    if (!fn) fn = need_sym(need(*own), *own, name);
  } else {
    // The bridge first, whatever answers the call: it installs libcmd's
    // engine calls into libsum, which libsum must have before any of its
    // work.
    void* bridge = need(bridge_lib);
    fn = os_dl_late_sym(nullptr, name);
    // The bridge loads libcmi itself, on the first call into it.
    if (!fn && std::strncmp(name, "cmi_", 4) == 0) {
      using entry_fn = void* (*)(const char*);
      if (auto cmi = reinterpret_cast<entry_fn>(dlsym(bridge, "cmdsum_cmi_entry"))) fn = cmi(name);
    }
    if (!fn) fn = need_sym(bridge, bridge_lib, name);
  }
  slot.store(fn, std::memory_order_release);
  return fn;
}

}  // namespace cmd_late
