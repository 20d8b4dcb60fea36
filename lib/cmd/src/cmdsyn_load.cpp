// cmdsyn_load.cpp - the command implementations loaded when the first one
// runs.
//
// The parsers call the entry points of libcmd and libsumcmd, and those two
// libraries bring two dozen more: loading them with the dispatcher cost
// every start of the command-line tool (and of help, usage and unknown
// words, which run nothing of theirs) most of its time. The build redirects
// each call listed in cmdsyn_entries.h to a hidden stand-in here (the other
// sources are compiled with NAME defined as cmdsyn__delayed_NAME), which
// loads its library from libcmdsyn's own folder on first use, binds the
// real entry point once and calls it. libcmd's commands reach the method
// commands through the table libsumcmd fills when it loads: libcmd is given
// a loader of libsumcmd, called the first time it reads that table, so that
// a command that never does (most) does not map the method's libraries. A
// process that has the libraries already (a program linked with libcmd)
// gets its own copies back from the loader. The tag commands come from
// libcmdtag, which maps the registry alone and loads libcmd itself only
// for what needs it (a view tag, a storage's replica, a failure's text).
//
// Module state (one command at a time per process; each load itself is
// guarded, so a caller on another thread sees it whole):
//   cmd_lib, cmdtag_lib, sumcmd_lib  the three handles, or the loader's
//                        text when one failed
//   slot           in each stand-in: the bound entry point, null until its
//                  first call
#include "cmdsyn_entries.h"

#include "ks/imsg.h"
#include "os/dl.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The failure status of a command whose library could not be loaded: its
// message has been printed.
constexpr int kFailed = 1001;

void cmdsyn__set_sumcmd_loader(void* cmd);

// Loaded from libcmdsyn's folder: libcmd (given, as it loads, its loader of
// libsumcmd), and libsumcmd, loaded only once libcmd is.
os_dl_late cmd_lib{"libcmd.so", "libcmdsyn", &cmdsyn__set_sumcmd_loader};
os_dl_late sumcmd_lib{"libsumcmd.so", "libcmdsyn"};
os_dl_late cmdtag_lib{"libcmdtag.so", "libcmdsyn"};

// Which library an entry point comes from.
enum class from { cmd, cmdtag, sumcmd };

const void* cmdsyn__anchor() {
  return reinterpret_cast<const void*>(&cmdsyn__anchor);
}

// libsumcmd's handle, or null when it (or libcmd before it) failed to load.
void* cmdsyn__sumcmd() {
  return os_dl_late_open(cmd_lib, cmdsyn__anchor()) ? os_dl_late_open(sumcmd_lib, cmdsyn__anchor())
                                                    : nullptr;
}

// libcmd's loader of the method commands' table: a failure is said once,
// and the table stays empty (libcmd answers as without the method).
void cmdsyn__load_sumcmd() {
  if (!cmdsyn__sumcmd())
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to load the command library %s\n",
               sumcmd_lib.error.c_str());
}

void cmdsyn__set_sumcmd_loader(void* cmd) {
  using set_loader_fn = void (*)(void (*)(void));
  if (auto set = reinterpret_cast<set_loader_fn>(dlsym(cmd, "cmd_sumcmd_set_loader")))
    set(&cmdsyn__load_sumcmd);
}

// The entry point `name` of the library `lib`, bound once into `slot`;
// null after printing why when it cannot be had.
void* cmdsyn__bind(std::atomic<void*>& slot, const char* name, from lib) {
  if (void* fn = slot.load(std::memory_order_acquire)) return fn;
  void* handle = lib == from::sumcmd   ? cmdsyn__sumcmd()
                 : lib == from::cmdtag ? os_dl_late_open(cmdtag_lib, cmdsyn__anchor())
                                       : os_dl_late_open(cmd_lib, cmdsyn__anchor());
  // Once libcmd or libsumcmd has failed to load, each later call says so.
  const std::string& error = lib == from::cmdtag     ? cmdtag_lib.error
                             : cmd_lib.error.empty() ? sumcmd_lib.error
                                                     : cmd_lib.error;
  if (!handle || !error.empty()) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to load the command library %s\n", error.c_str());
    return nullptr;
  }
  // The process's own definition first, as the loader binds a call: a
  // program that exports an entry point of its own (a recording stand-in
  // of a test) takes the library's place.
  void* fn = os_dl_late_sym(handle, name);
  if (!fn) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to find the command entry point \"%s\".\n", name);
    return nullptr;
  }
  slot.store(fn, std::memory_order_release);
  return fn;
}

}  // namespace

// The stand-ins: hidden, so that only libcmdsyn's own calls reach them. The
// real entry points take a pointer to their own argument record; each is
// called through a pointer of the same shape.
#define CMDSYN__STANDIN(name, lib)                                                          \
  extern "C" __attribute__((visibility("hidden"))) int cmdsyn__delayed_##name(void* args) { \
    static std::atomic<void*> slot{nullptr};                                                \
    void* fn = cmdsyn__bind(slot, #name, lib);                                              \
    return fn ? reinterpret_cast<int (*)(void*)>(fn)(args) : kFailed;                       \
  }
#define CMDSYN__STANDIN_VOID(name, lib)                                               \
  extern "C" __attribute__((visibility("hidden"))) int cmdsyn__delayed_##name(void) { \
    static std::atomic<void*> slot{nullptr};                                          \
    void* fn = cmdsyn__bind(slot, #name, lib);                                        \
    return fn ? reinterpret_cast<int (*)(void)>(fn)() : kFailed;                      \
  }
#define CMDSYN__STANDIN_INT(name, lib)                                                             \
  extern "C" __attribute__((visibility("hidden"))) int cmdsyn__delayed_##name(void* args, int v) { \
    static std::atomic<void*> slot{nullptr};                                                       \
    void* fn = cmdsyn__bind(slot, #name, lib);                                                     \
    return fn ? reinterpret_cast<int (*)(void*, int)>(fn)(args, v) : kFailed;                      \
  }
#define CMDSYN__STANDIN_INTP(name, lib)                                                      \
  extern "C"                                                                                 \
      __attribute__((visibility("hidden"))) int cmdsyn__delayed_##name(void* args, int* v) { \
    static std::atomic<void*> slot{nullptr};                                                 \
    void* fn = cmdsyn__bind(slot, #name, lib);                                               \
    return fn ? reinterpret_cast<int (*)(void*, int*)>(fn)(args, v) : kFailed;               \
  }

// The registry's server host for the parsers of the client edition. The
// registry library comes with libcmd's tree, not with the dispatcher, so
// that unknown words, help and usage start without mapping it (and the
// system libraries it needs); the command that asks runs libcmd anyway.
extern "C" __attribute__((visibility("hidden"))) int32_t cmdsyn__registry_server_host(
    int32_t kind, const void* registry, const char** host) {
  static std::atomic<void*> slot{nullptr};
  void* fn = cmdsyn__bind(slot, "rgy_get_server_host", from::cmd);
  using get_fn = int32_t (*)(int32_t, const void*, const char**);
  return fn ? reinterpret_cast<get_fn>(fn)(kind, registry, host) : kFailed;
}

#define CMDSYN__CMD(name) CMDSYN__STANDIN(name, from::cmd)
#define CMDSYN__CMD_VOID(name) CMDSYN__STANDIN_VOID(name, from::cmd)
#define CMDSYN__CMD_INT(name) CMDSYN__STANDIN_INT(name, from::cmd)
#define CMDSYN__CMD_INTP(name) CMDSYN__STANDIN_INTP(name, from::cmd)
CMDSYN_LIBCMD_ENTRIES(CMDSYN__CMD, CMDSYN__CMD_VOID, CMDSYN__CMD_INT, CMDSYN__CMD_INTP)

#define CMDSYN__TAG(name) CMDSYN__STANDIN(name, from::cmdtag)
CMDSYN_LIBCMDTAG_ENTRIES(CMDSYN__TAG, CMDSYN__TAG, CMDSYN__TAG, CMDSYN__TAG)

#define CMDSYN__SUM(name) CMDSYN__STANDIN(name, from::sumcmd)
#define CMDSYN__SUM_VOID(name) CMDSYN__STANDIN_VOID(name, from::sumcmd)
#define CMDSYN__SUM_INT(name) CMDSYN__STANDIN_INT(name, from::sumcmd)
#define CMDSYN__SUM_INTP(name) CMDSYN__STANDIN_INTP(name, from::sumcmd)
CMDSYN_LIBSUMCMD_ENTRIES(CMDSYN__SUM, CMDSYN__SUM_VOID, CMDSYN__SUM_INT, CMDSYN__SUM_INTP)
