// bld_late.cpp - the loader behind bld_late.h: libbuild_repo (and with it
// the view, repository, record and build-host libraries) loaded from
// libbuild's own folder when libbuild first calls one of them, each entry
// point bound once.
//
// Module state: the bridge's, libtbs's and libtvos's os_dl_late (each its handle, or
// the loader's text when it failed, made once); the slots of bld_late.h, each written once
// with the same value by whichever thread binds it first.
#define BLD_LATE_DEFINE
#include "bld_late.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ks/imsg.h"
#include "os/dl.h"
#include "tvaudit_raw.h"
#include "view/view_probe.h"

namespace bld_late {

#define BLD_LATE__DEFINE_SLOT(name) std::atomic<void*> name{nullptr};
BLD_LATE_ENTRIES(BLD_LATE__DEFINE_SLOT)
BLD_LATE_TBS_ENTRIES(BLD_LATE__DEFINE_SLOT)
BLD_LATE_TVOS_ENTRIES(BLD_LATE__DEFINE_SLOT)
#undef BLD_LATE__DEFINE_SLOT

namespace {

// Set once the bridge is loaded: the view library then answers every
// question itself, with its own caches, and the probes are skipped.
std::atomic<bool> bridge_up{false};

os_dl_late bridge_lib{"libbuild_repo.so", "libbuild",
                      [](void*) { bridge_up.store(true, std::memory_order_release); }};

os_dl_late tbs_lib{"libtbs.so", "libbuild"};

os_dl_late tvos_lib{"libtvos.so", "libbuild"};

[[noreturn]] void fail(const std::string& why) {
  imsg_print(IMSG_ERROR, nullptr, -1, "Unable to load the build library %s\n", why.c_str());
  std::fflush(stdout);
  std::exit(2);
}

// name from lib (loaded from libbuild's own folder), bound once into slot.
void* bind_from(os_dl_late& lib, std::atomic<void*>& slot, const char* name) {
  void* handle = os_dl_late_open(lib, reinterpret_cast<const void*>(&bind_from));
  if (!handle) fail(lib.error);
  void* fn = os_dl_late_sym(handle, name);
  if (!fn) fail(std::string(lib.file) + ": no entry point \"" + name + "\"");
  slot.store(fn, std::memory_order_release);
  return fn;
}

}  // namespace

void* bind(std::atomic<void*>& slot, const char* name) {
  return bind_from(bridge_lib, slot, name);
}

void* bind_tbs(std::atomic<void*>& slot, const char* name) {
  return bind_from(tbs_lib, slot, name);
}

void* bind_tvos(std::atomic<void*>& slot, const char* name) {
  return bind_from(tvos_lib, slot, name);
}

namespace {

// Whether a path may lie in a view: always once the bridge is loaded (the
// library decides), else as the probe finds.
bool maybe_in_view(const char* pname) {
  return bridge_up.load(std::memory_order_acquire) || view_probe_may_be_in_copy_area(pname);
}

}  // namespace

// Each answers as the view library does for a path no copy area holds:
// its outputs emptied, VIEW_ST_NOT_IN_VIEW.
int probed_view_cdview_view_info(char* tag, size_t tag_size, char* gpath, size_t gpath_size,
                                 char* host, size_t host_size, char* hpath, size_t hpath_size,
                                 tbs_uuid_t* uuid) {
  if (!maybe_in_view(".")) {
    if (tag && tag_size) tag[0] = '\0';
    return VIEW_ST_NOT_IN_VIEW;
  }
  return BLD_LATE(view_cdview_view_info)(tag, tag_size, gpath, gpath_size, host, host_size, hpath,
                                         hpath_size, uuid);
}

int probed_ws_get_view(const char* pname, tbs_uuid_t* view_uuid) {
  if (pname && !maybe_in_view(pname)) return VIEW_ST_NOT_IN_VIEW;
  return BLD_LATE(ws_get_view)(pname, view_uuid);
}

int probed_ws_find_ws_root_external(const char* pname, size_t size, char* root) {
  if (pname && !maybe_in_view(pname)) {
    if (root && size) root[0] = '\0';
    return VIEW_ST_NOT_IN_VIEW;
  }
  return BLD_LATE(ws_find_ws_root_external)(pname, size, root);
}

namespace {

// Whether the library `soname` is in the process, loaded by anyone.
bool in_process(const char* soname) {
  void* h = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
  if (h) dlclose(h);  // only the count the look-up took
  return h != nullptr;
}

// `name` of libvob when the process holds libvob (bound once), else null.
void* vob_loaded_entry(std::atomic<void*>& slot, const char* name) {
  if (void* fn = slot.load(std::memory_order_acquire)) return fn;
  void* h = dlopen("libvob.so", RTLD_LAZY | RTLD_NOLOAD);
  if (!h) return nullptr;
  void* fn = dlsym(h, name);
  dlclose(h);
  if (fn) slot.store(fn, std::memory_order_release);
  return fn;
}

}  // namespace

int probed_view_audit_get_state(view_bhandle_t* bhandle, char* buf, size_t size, uint32_t* flags) {
  // Only the view library starts an audit or sets a build handle in this
  // process; else the state is what the environment passed down.
  const char* inherited = std::getenv(TVA_ENV_FILE);
  if ((!inherited || !*inherited) && !in_process("libview.so")) {
    if (flags) *flags = 0;
    if (bhandle) *bhandle = view_bhandle_t{0, 0};
    if (buf && size) buf[0] = '\0';
    return 0;
  }
  return BLD_LATE(view_audit_get_state)(bhandle, buf, size, flags);
}

void probed_vob_ob_end_reads(void) {
  if (void* fn = vob_loaded_entry(bld_late::vob_ob_end_reads, "vob_ob_end_reads"))
    reinterpret_cast<decltype(&::vob_ob_end_reads)>(fn)();
}

void probed_vob_ob_close_all(void) {
  if (void* fn = vob_loaded_entry(bld_late::vob_ob_close_all, "vob_ob_close_all"))
    reinterpret_cast<decltype(&::vob_ob_close_all)>(fn)();
}

}  // namespace bld_late
