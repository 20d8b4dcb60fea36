// cmd_late.cpp - the loader behind cmd_late.h: libcmdsum (and with it libsum;
// libcmi through the bridge's own loader), libcm, libmsadm, libadm, libnt,
// libkfs and libcmdtag loaded from libcmd's own folder when libcmd first calls one of
// them, each entry point bound once.
//
// Module state: each library's os_dl_late (its handle, or the loader's text
// when it failed, made once); the slots of cmd_late.h, each written once
// with the same value by whichever thread binds it first.
#define CMD_LATE_DEFINE
#include "cmd_late.h"

#include <dlfcn.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <algorithm>
#include <mutex>
#include <vector>

#include "cmi/cmi_config.h"
#include "cmi/cmi_in_force.h"
#include "cmi/cmi_status.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "os/dl.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_wkf.h"

namespace cmd_late {

#define CMD_LATE__DEFINE_SLOT(name) std::atomic<void*> name{nullptr};
CMD_LATE_ENTRIES(CMD_LATE__DEFINE_SLOT)
CMD_LATE_OWN_ENTRIES(CMD_LATE__DEFINE_SLOT)
#undef CMD_LATE__DEFINE_SLOT

namespace {

os_dl_late bridge_lib{"libcmdsum.so", "libcmd"};
os_dl_late adm_lib{"libadm.so", "libcmd"};
os_dl_late cm_lib{"libcm.so", "libcmd"};
os_dl_late msadm_lib{"libmsadm.so", "libcmd"};
os_dl_late nt_lib{"libnt.so", "libcmd"};
os_dl_late kfs_lib{"libkfs.so", "libcmd"};
os_dl_late cmdtag_lib{"libcmdtag.so", "libcmd"};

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
  if (std::strncmp(name, "adm_", 4) == 0 || std::strncmp(name, "stgloc_", 7) == 0) return &adm_lib;
  if (std::strncmp(name, "ntregy_", 7) == 0) return &nt_lib;
  if (std::strncmp(name, "kfs_", 4) == 0 || std::strncmp(name, "poolmap_", 8) == 0) return &kfs_lib;
  if (std::strncmp(name, "cmd_", 4) == 0 || std::strncmp(name, "mntrpc_", 7) == 0 ||
      std::strncmp(name, "_mntrpc_", 8) == 0)
    return &cmdtag_lib;
  return nullptr;
}

}  // namespace

void* bind(std::atomic<void*>& slot, const char* name) {
  void* fn = nullptr;
  if (os_dl_late* own = own_library(name)) {
    // The calls of CMD_LATE_OWN_ENTRIES: the process's own definition (a
    // test's stand-in, or the library a program links), else the library's.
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

// ---- answers that need no library ----
//
// A deferred session stands in for the session cmi_init would open, for as
// long as each of its steps meets a repository the integration does not
// cover: such a session answers "not in force" to each step and commits
// nothing. The first other step opens the real session and hands it every
// step from then on.
//
// Module state: the deferred sessions alive (opened by cmi_init_deferred,
// ended by commit), and their count, so that a real session's step is not
// held up by the lock.

namespace {

struct deferred {
  int op_kind;
  bool opened = false;            // the real session has been asked for
  cmi_session_t* real = nullptr;  // it, once opened (null when cmi_init gave none)
};

std::mutex deferred_lock;
std::vector<deferred*> deferred_alive;
std::atomic<int> deferred_count{0};

// No trace of the integration or the method can print: their lowest level
// is 2. Each answer here is given only then, the library printing nothing
// for it either.
bool untraced() {
  return imsg_get_desired_verbosity() < 2;
}

deferred* find_deferred(cmi_session_t* session) {
  if (!session || deferred_count.load(std::memory_order_acquire) == 0) return nullptr;
  std::lock_guard<std::mutex> hold(deferred_lock);
  auto it =
      std::find(deferred_alive.begin(), deferred_alive.end(), reinterpret_cast<deferred*>(session));
  return it == deferred_alive.end() ? nullptr : *it;
}

// The session a step goes to: the real one, opened by the first step that
// needs it; d is session's deferred one, found already (null when none).
cmi_session_t* real_session(cmi_session_t* session, deferred* d) {
  if (!d) return session;
  if (!d->opened) {
    CMD_LATE(cmi_init)(d->op_kind, &d->real);
    d->opened = true;
  }
  return d->real;
}

// Whether the integration surely does not cover the repository, asked as
// the library asks it; false when it does or cannot be asked (the library
// then answers).
bool not_covered(vob_vob_h_t_struct* vob) {
  int enabled = 1;
  return vob && cmi_repository_has_types(vob, &enabled) == 0 && !enabled;
}

// Whether a process-wide configuration may differ from the defaults: a
// cmi.conf, or the integration's configuration already read in this
// process (its library then answers as it read it).
bool configured() {
  if (!os_dl_loaded("libcmi_core.so").empty()) return true;
  char path[4096];
  return cmi_config_path(path, sizeof path) == 0 && fileutl_exists(path, 1);
}

}  // namespace

void cmi_init_deferred(int op_kind, cmi_session_t** session) {
  // With the defaults cmi_init opens such a session and says nothing. Each
  // of these sessions' Preop and Postop asks first whether the integration
  // covers the repository; any other step opens the real session.
  const bool deferrable =
      op_kind == CMI_OP_MKELEM || op_kind == CMI_OP_CHECKOUT || op_kind == CMI_OP_CHECKIN;
  if (!deferrable || !session || !untraced() || configured()) {
    CMD_LATE(cmi_init)(op_kind, session);
    return;
  }
  auto* d = new deferred{op_kind};
  {
    std::lock_guard<std::mutex> hold(deferred_lock);
    deferred_alive.push_back(d);
  }
  deferred_count.fetch_add(1, std::memory_order_release);
  *session = reinterpret_cast<cmi_session_t*>(d);
}

int preop(cmi_session_t* session, const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype,
          uint32_t ver, const char* pname) {
  // The library's own check of the arguments comes first.
  const bool well_formed = brtype == 0 || brtype == CMI_RESERVED_BRTYPE || ver == 0;
  deferred* d = find_deferred(session);
  if (d && !d->opened && well_formed && untraced() && not_covered(vob)) return CMI_ST_NOT_IN_FORCE;
  return CMD_LATE(cmi_preop)(real_session(session, d), view_tag, vob, brtype, ver, pname);
}

int preop_list(cmi_session_t* session, const char* view_tag, void* none, int count,
               cmi_task_check_t* entries) {
  return CMD_LATE(cmi_preop_list)(real_session(session, find_deferred(session)), view_tag, none,
                                  count, entries);
}

int postop(cmi_session_t* session, const char* view_tag, vob_vob_h_t_struct* vob, uint32_t type,
           const char* selector, uint32_t ver, const char* pname) {
  const bool well_formed = type == 0 || ver == 0;
  deferred* d = find_deferred(session);
  if (d && !d->opened && well_formed && untraced() && not_covered(vob)) return CMI_ST_NOT_IN_FORCE;
  return CMD_LATE(cmi_postop)(real_session(session, d), view_tag, vob, type, selector, ver, pname);
}

int commit(cmi_session_t* session, int abort_flag) {
  deferred* d = find_deferred(session);
  if (!d) return CMD_LATE(cmi_commit)(session, abort_flag);
  {
    std::lock_guard<std::mutex> hold(deferred_lock);
    std::erase(deferred_alive, d);
  }
  deferred_count.fetch_sub(1, std::memory_order_release);
  cmi_session_t* real = d->real;
  const bool opened = d->opened;
  delete d;
  // A session with nothing queued commits nothing; one that opened late
  // commits as its own. None from a late cmi_init leaves nothing to end.
  if (!opened || !real) return CMI_ST_OK;
  return CMD_LATE(cmi_commit)(real, abort_flag);
}

int repository_in_force(vob_vob_h_t_struct* vob, int* in_force) {
  if (in_force && untraced() && not_covered(vob)) {
    *in_force = 0;
    return CMI_ST_OK;
  }
  return CMD_LATE(cmi_repository_in_force)(vob, in_force);
}

namespace {

// A process variable of a stream, as the method layer reads it: "" when the
// stream has none.
int stream_var(vob_vob_h_t_struct* pvob, uint32_t stream, bool first_class, const char* name,
               std::string& value) {
  char* v = nullptr;
  int st = first_class ? vob_obj_get_process_var(pvob, stream, name, nullptr, &v)
                       : vob_act_get_process_var(pvob, stream, name, nullptr, &v);
  value = st == 0 && v ? v : "";
  stg_free(v);
  return st == VOB_ST_NOT_FOUND ? 0 : st;
}

// The method layer's answer for a stream view in the plain case, read with
// the same calls and without a word: the stream found, no rebase running on
// it, and the view's spec the stream's current one. Any other case, a failed
// read among them, is the method layer's (1 here when it was answered).
int plain_stream_answer(view_handle* view, int* is_stream, int* allowed) {
  const char* expanded = std::getenv("TVANE_EXPANDED_MSGS");
  if (expanded && *expanded) return 0;
  char sel[1024];
  int st = view_wkf_get_stream(view, sizeof sel, sel);
  if (st == VOB_ST_NOT_FOUND) {
    *is_stream = 0;
    return 1;
  }
  char name[1024], repo[1024];
  vob_objsel_kind_t kind = 0;
  if (st || vob_utl_parse_objsel(sel, 0, &kind, name, sizeof name, repo, sizeof repo) != 0)
    return 0;
  // Quiet: a stream that does not resolve is told by the method layer.
  vob_vob_h_t_struct* pvob = nullptr;
  uint32_t stream = 0;
  if (vob_resolve_general_parsed(kind, name, repo, VOB_OBJSEL_STREAM, nullptr, 1, &pvob, &stream) !=
      0)
    return 0;
  // A stream object of either scheme: the first-class metatype, else an
  // activity of the repository's stream type.
  vob_mtype_t mtype = 0;
  int level = 0;
  if (vob_obj_get_mtype(pvob, stream, &mtype) != 0 || vob_ob_get_feature_level(pvob, &level) != 0)
    return 0;
  const bool first_class = level >= 7;
  if (first_class && mtype != 39) return 0;
  if (!first_class) {
    uint32_t type = 0, stream_type = 0;
    if (mtype != 28 || vob_ob_get_wk_obj(pvob, VOB_WKOBJ_ACTYPE_STREAM, &stream_type) != 0 ||
        vob_obj_get_type(pvob, stream, &type) != 0 || type != stream_type)
      return 0;
  }
  int view_ver = -1;
  if (view_getprop(view, VIEW_PROP_CFS_VERSION, &view_ver) != 0) return 0;
  std::string rebase, spec_id;
  if (stream_var(pvob, stream, first_class, "WKF_REBASE", rebase) != 0 || !rebase.empty()) return 0;
  if (stream_var(pvob, stream, first_class, "SUM_CSPEC_ID", spec_id) != 0) return 0;
  char univ[1024];
  if (vob_obj_get_uselector(pvob, stream, sizeof univ, univ) != 0) return 0;
  // "0:<version>"; none yet is version 0.
  long spec_ver = 0;
  if (!spec_id.empty()) {
    const char* p = spec_id.c_str();
    char* end = nullptr;
    errno = 0;
    const long format = std::strtol(p, &end, 10);
    if (end == p || *end != ':' || errno || format != 0) return 0;
    const char* v = end + 1;
    errno = 0;
    spec_ver = std::strtol(v, &end, 10);
    if (end == v || errno || spec_ver < 0 || spec_ver > INT_MAX) return 0;
  }
  if (spec_ver != view_ver) return 0;
  *is_stream = 1;
  *allowed = 1;
  return 1;
}

}  // namespace

int checkouts_allowed(view_handle* view, vob_vob_h_t_struct* vob, uint32_t elem, void* context,
                      int* is_stream, int* allowed) {
  // A view with no stream, and a stream view in the plain case: the method
  // layer's answers without loading it.
  if (view && is_stream && allowed && untraced()) {
    int wkf = 0;
    int st = view_getprop(view, VIEW_PROP_WKF, &wkf);
    if (st || !wkf) {
      *is_stream = 0;
      return st;
    }
    if (plain_stream_answer(view, is_stream, allowed)) return 0;
  }
  return CMD_LATE(sum_view_checkouts_allowed)(view, vob, elem, context, is_stream, allowed);
}

}  // namespace cmd_late
