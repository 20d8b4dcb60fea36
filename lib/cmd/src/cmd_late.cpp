// cmd_late.cpp - the loader behind cmd_late.h: libcmdsum (and with it libsum;
// libcmi through the bridge's own loader), libcm and libmsadm loaded from
// libcmd's own folder when libcmd first calls one of them, each entry point
// bound once.
//
// Module state: each library's handle (or the loader's text when it failed),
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
CMD_LATE_OWN_ENTRIES(CMD_LATE__DEFINE_SLOT)
#undef CMD_LATE__DEFINE_SLOT

namespace {

struct loaded {
  void* handle = nullptr;
  std::string error;
};

// The library `name` from libcmd's folder, opened once.
template <const char* Name>
const loaded& library() {
  static loaded lib;
  static std::once_flag once;
  std::call_once(once, [] {
    char why[1024];
    lib.handle =
        os_dl_open_beside(reinterpret_cast<const void*>(&library<Name>), Name, why, sizeof why);
    if (!lib.handle) {
      lib.error = *why ? why : "the folder of libcmd is not known";
    }
  });
  return lib;
}

constexpr char bridge_name[] = "libcmdsum.so";
constexpr char cm_name[] = "libcm.so";
constexpr char msadm_name[] = "libmsadm.so";

const loaded& bridge() {
  return library<bridge_name>();
}

[[noreturn]] void fail(const std::string& why) {
  imsg_print(IMSG_ERROR, nullptr, -1, "Unable to load the command library %s\n", why.c_str());
  std::fflush(stdout);
  std::exit(1);
}

// The library of a call of CMD_LATE_OWN_ENTRIES, by its prefix; null for
// the bridge's calls.
const char* own_library(const char* name) {
  if (std::strncmp(name, "cm_", 3) == 0 || std::strncmp(name, "cr_utl_", 7) == 0) return cm_name;
  if (std::strncmp(name, "msadm_", 6) == 0) return msadm_name;
  return nullptr;
}

}  // namespace

void* bind(std::atomic<void*>& slot, const char* name) {
  // libcm's and libmsadm's calls: the process's own definition (a test's
  // stand-in, or the library a program links), else the library's.
  if (const char* lib_name = own_library(name)) {
    void* fn = dlsym(RTLD_DEFAULT, name);
    if (!fn) {
      const loaded& own =
          std::strcmp(lib_name, cm_name) == 0 ? library<cm_name>() : library<msadm_name>();
      if (!own.error.empty()) fail(own.error);
      fn = dlsym(own.handle, name);
      if (!fn) fail(std::string(lib_name) + ": no entry point \"" + name + "\"");
    }
    slot.store(fn, std::memory_order_release);
    return fn;
  }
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
