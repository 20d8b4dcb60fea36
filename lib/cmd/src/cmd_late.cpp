// cmd_late.cpp - the loader behind cmd_late.h: libcmdsum (and with it libsum;
// libcmi through the bridge's own loader) loaded from libcmd's own folder when
// libcmd first calls one of them, each entry point bound once.
//
// Module state: the bridge's handle (or the loader's text when it failed),
// made once under std::call_once; the slots of cmd_late.h, each written once
// with the same value by whichever thread binds it first.
#define CMD_LATE_DEFINE
#include "cmd_late.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "ks/imsg.h"
#include "os/dl.h"

namespace cmd_late {

#define CMD_LATE__DEFINE_SLOT(name) std::atomic<void*> name{nullptr};
CMD_LATE_ENTRIES(CMD_LATE__DEFINE_SLOT)
#undef CMD_LATE__DEFINE_SLOT

namespace {

struct loaded {
  void* handle = nullptr;
  std::string error;
};

const loaded& bridge() {
  static loaded lib;
  static std::once_flag once;
  std::call_once(once, [] {
    char why[1024];
    lib.handle =
        os_dl_open_beside(reinterpret_cast<const void*>(&bridge), "libcmdsum.so", why, sizeof why);
    if (!lib.handle) {
      lib.error = *why ? why : "the folder of libcmd is not known";
    }
  });
  return lib;
}

[[noreturn]] void fail(const std::string& why) {
  imsg_print(IMSG_ERROR, nullptr, -1, "Unable to load the command library %s\n", why.c_str());
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace

void* bind(std::atomic<void*>& slot, const char* name) {
  // The bridge first, whatever answers the call: it installs libcmd's engine
  // calls into libsum, which libsum must have before any of its work.
  const loaded& lib = bridge();
  if (!lib.error.empty()) fail(lib.error);
  void* fn = dlsym(RTLD_DEFAULT, name);
  // The bridge loads libcmi itself, on the first call into it.
  if (!fn && std::strncmp(name, "cmi_", 4) == 0) {
    using entry_fn = void* (*)(const char*);
    if (auto cmi = reinterpret_cast<entry_fn>(dlsym(lib.handle, "cmdsum_cmi_entry")))
      fn = cmi(name);
  }
  if (!fn) fn = dlsym(lib.handle, name);
  if (!fn) fail(std::string("libcmdsum.so: no entry point \"") + name + "\"");
  slot.store(fn, std::memory_order_release);
  return fn;
}

}  // namespace cmd_late
