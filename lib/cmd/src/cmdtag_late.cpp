// cmdtag_late.cpp - the loader behind cmdtag_late.h: libcmd (and with it
// the views' and the repositories' libraries) and libadm loaded from
// libcmdtag's own folder when libcmdtag first calls one of them, each
// entry point bound once.
//
// Module state: each library's os_dl_late (its handle, or the loader's text
// when it failed, made once); the slots of cmdtag_late.h and the bound
// vob_ob_close_all, each written once with the same value by whichever
// thread binds it first.
#define CMDTAG_LATE_DEFINE
#include "cmdtag_late.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/dl.h"

namespace cmdtag_late {

#define CMDTAG_LATE__DEFINE_SLOT(name) std::atomic<void*> name{nullptr};
CMDTAG_LATE_ENTRIES(CMDTAG_LATE__DEFINE_SLOT)
#undef CMDTAG_LATE__DEFINE_SLOT

namespace {

os_dl_late cmd_lib{"libcmd.so", "libcmdtag"};
os_dl_late adm_lib{"libadm.so", "libcmdtag"};

[[noreturn]] void fail(const std::string& why) {
  imsg_print(IMSG_ERROR, nullptr, -1, "Unable to load the command library %s\n", why.c_str());
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace

void* bind(std::atomic<void*>& slot, const char* name) {
  // The process's own definition first: a program linking libcmd, or a
  // test's stand-in, keeps its own.
  void* fn = os_dl_late_sym(nullptr, name);
  if (!fn) {
    os_dl_late& lib = std::strncmp(name, "stgloc_", 7) == 0 ? adm_lib : cmd_lib;
    void* handle = os_dl_late_open(lib, reinterpret_cast<const void*>(&bind));
    if (!handle) fail(lib.error);
    // libcmd's handle reaches what libcmd maps with it.
    fn = dlsym(handle, name);
    if (!fn) fail(std::string(lib.file) + ": no entry point \"" + name + "\"");
  }
  slot.store(fn, std::memory_order_release);
  return fn;
}

namespace {

// The repositories' library's call `name`, bound once into `slot`, made
// when that library is loaded.
void call_if_loaded(std::atomic<void*>& slot, const char* name) {
  void* fn = slot.load(std::memory_order_acquire);
  if (!fn) {
    const std::vector<std::string> paths = os_dl_loaded("libvob.so");
    if (paths.empty()) return;
    void* handle = dlopen(paths.front().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    fn = os_dl_late_sym(handle, name);
    if (handle) dlclose(handle);
    if (!fn) return;
    slot.store(fn, std::memory_order_release);
  }
  reinterpret_cast<void (*)()>(fn)();
}

std::atomic<void*> close_all_slot{nullptr};
std::atomic<void*> end_reads_slot{nullptr};

}  // namespace

void close_repositories() {
  call_if_loaded(close_all_slot, "vob_ob_close_all");
}

void end_repository_reads() {
  call_if_loaded(end_reads_slot, "vob_ob_end_command_reads");
}

}  // namespace cmdtag_late
