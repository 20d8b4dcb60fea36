// sumcmd_checkvob.cpp - `checkvob -wkf`: the method's metadata check of the
// repository check command.  Builds the repair control from the options,
// opens the session log, resolves each operand to an object of a kind the
// scanners know and runs its scan; with a tracking-product database name
// it scans one tracker project or activity instead.
//
// The session log receives the warnings and notes (kinds 4 and 5) while
// the command runs: a forwarder writes each to the log, then hands it on
// to the procedure that was installed before.  It is module state: one
// command at a time.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <string>

#include "cmd/cmd_admin_args.h"
#include "ks/imsg.h"
#include "nimbocore/nimbo_ca.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_repair.h"
#include "sumcmd/sumcmd.h"
#include "sumcmd/sumcmd_utl.h"
#include "tbs/log.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

const char* const kTexts[] = {
    /* 0 */ "Log file %s already exists.\n",
    /* 1 */
    "\nThis process may take a while depending on the number of WKF objects.\nScanning WKF related "
    "objects...\n",
    /* 2 */ "The session's log file is \"%s\".\n",
    /* 3 */ "Cannot create log file \"%s\" with error: \"%s\".\n",
    /* 4 */ "Object type in \"%s\" is not supported by this command.\n",
    /* 5 */ "Cannot resolve object selector: %s\n",
    /* 6 */ "\n\nScanning object: %s ... \n\n",
    /* 7 */ "Must be VOB owner or privileged user to apply fix operation.\n",
    /* 8 */ "Cannot resolve component selector: %s. Will continue as no target component.\n",
    /* 9 */ "Needs to have a view to scan VOB.\n",
};
const uint16_t kNumbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
const imsg_catalog_t kCatalog = {"sumcmd_lib", "sumcmd/checkvob", 12, 10, kTexts, kNumbers};

enum {
  MSG_LOG_EXISTS = 0,
  MSG_SCANNING = 1,
  MSG_LOG_IS = 2,
  MSG_LOG_CANNOT = 3,
  MSG_UNSUPPORTED = 4,
  MSG_UNRESOLVED = 5,
  MSG_OBJECT = 6,
  MSG_NOT_PRIVILEGED = 7,
  MSG_NO_COMPONENT = 8,
  MSG_NO_VIEW = 9,
};
constexpr int kFailed = 1001;
constexpr const char* kUnit = "lib/sumcmd/sumcmd_checkvob";

// ---- the session log ----

struct SessionLog {
  int fd = -1;
  imsg_redirect_proc_t saved[IMSG_NUM_KINDS] = {};
  void* saved_ctx = nullptr;
};
SessionLog g_log;

void pass_on(int kind, const char* text) {
  if (g_log.saved[kind])
    g_log.saved[kind](g_log.saved_ctx, text);
  else
    imsg_default_output(kind, text);
}

void write_all(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

template <int Kind>
void forward(void*, const char* text) {
  if ((Kind == IMSG_WARNING || Kind == IMSG_NOTE) && g_log.fd >= 0 && text)
    write_all(g_log.fd, text);
  pass_on(Kind, text ? text : "");
}

// Opens the log; 0, or kFailed after the message.  An existing file (or a
// symbolic link in its place) is never written through.
int open_log(const char* name) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    int e = errno;
    if (e == EEXIST || e == ELOOP)
      imsg_print(IMSG_ERROR, &kCatalog, MSG_LOG_EXISTS, name);
    else
      imsg_print(IMSG_ERROR, &kCatalog, MSG_LOG_CANNOT, name, imsg_strerror(e));
    return kFailed;
  }
  imsg_print(IMSG_OUTPUT, &kCatalog, MSG_LOG_IS, name);
  g_log.fd = fd;
  imsg_get_redirect_procs(IMSG_NUM_KINDS, g_log.saved, &g_log.saved_ctx);
  const imsg_redirect_proc_t procs[IMSG_NUM_KINDS] = {
      forward<0>, forward<1>, forward<2>, forward<3>, forward<4>, forward<5>,
      forward<6>, forward<7>, forward<8>, forward<9>, forward<10>};
  imsg_set_redirect_procs(procs, IMSG_NUM_KINDS, nullptr);
  return 0;
}

void close_log() {
  if (g_log.fd < 0) return;
  imsg_set_redirect_procs(g_log.saved, IMSG_NUM_KINDS, g_log.saved_ctx);
  ::close(g_log.fd);
  g_log = SessionLog();
}

// ---- the scans ----

void internal_failure(const char* wrapper, int line, int status) {
  imsg_print(IMSG_ERROR, nullptr, -1, "%s: \"%s\" on line %d returned %d: %s\n", kUnit, wrapper,
             line, status, tbs_strerror(status));
}

template <class Scanner, class Object>
int run_scan(SUM_RepairControl* control, const Object& object, const char* wrapper, int line,
             bool report = true) {
  Scanner scanner(control, object);
  int st = scanner.scan();
  if (st && report) internal_failure(wrapper, line, st);
  return st;
}

bool supported(vob_objsel_kind_t kind) {
  switch (kind) {
    case VOB_OBJSEL_VOB:
    case VOB_OBJSEL_BRTYPE:
    case VOB_OBJSEL_LBTYPE:
    case VOB_OBJSEL_ACTIVITY:
    case VOB_OBJSEL_FOLDER:
    case VOB_OBJSEL_PROJECT:
    case VOB_OBJSEL_STREAM:
    case VOB_OBJSEL_COMPONENT:
    case VOB_OBJSEL_BASELINE:
      return true;
    default:
      return false;
  }
}

// The scan of the operand's kind (one that supported() accepts).
int scan_object(SUM_RepairControl* control, vob_vob_h_t_struct* h, uint32_t dbid,
                vob_objsel_kind_t kind) {
  SUM_Vob vob(h);
  switch (kind) {
    case VOB_OBJSEL_VOB: {
      int pvob = 0;
      int st = vob.is_sum_pvob(pvob);
      if (st) return st;
      return pvob ? run_scan<SUM_RepairProjectVob>(control, vob, "scan_pvob()", __LINE__)
                  : run_scan<SUM_RepairComponentVob>(control, vob, "scan_cvob()", __LINE__);
    }
    case VOB_OBJSEL_BRTYPE:
      return run_scan<SUM_RepairBrtype>(control, SUM_BranchType(vob, dbid), "scan_brtype()",
                                        __LINE__);
    case VOB_OBJSEL_LBTYPE:
      return run_scan<SUM_RepairLbtype>(control, SUM_NamedObject(vob, dbid), "scan_lbtype()",
                                        __LINE__);
    case VOB_OBJSEL_ACTIVITY:
      return run_scan<SUM_RepairActivity>(control, SUM_Activity(vob, dbid), "scan_activity()",
                                          __LINE__);
    case VOB_OBJSEL_FOLDER:
      return run_scan<SUM_RepairFolder>(control, SUM_Folder(vob, dbid), "scan_folder()", __LINE__);
    case VOB_OBJSEL_PROJECT:
      return run_scan<SUM_RepairProject>(control, SUM_Project(vob, dbid), "scan_project()",
                                         __LINE__, !control->suppress_int_msg());
    case VOB_OBJSEL_STREAM:
      return run_scan<SUM_RepairStream>(control, SUM_Stream(vob, dbid), "scan_stream()", __LINE__);
    case VOB_OBJSEL_COMPONENT:
      return run_scan<SUM_RepairComponent>(control, SUM_Component(vob, dbid), "scan_component()",
                                           __LINE__);
    case VOB_OBJSEL_BASELINE:
      return run_scan<SUM_RepairBaseline>(control, SUM_Baseline(vob, dbid), "scan_baseline()",
                                          __LINE__);
    default:
      return 1072;
  }
}

// An operand of any kind (or of the one given): relative to the project
// repository at "." as the method commands resolve, else as a selector of
// its own ("vob:/vobs/x" names a repository by itself).
int resolve(const char* selector, vob_objsel_kind_t kind, vob_vob_h_t_struct*& h, uint32_t& dbid) {
  if (sumcmd_resolve_obj(selector, kind, nullptr, &h, &dbid, 0, nullptr) == 0) return 0;
  return vob_resolve_general(selector, kind, nullptr, 1 | 16, &h, &dbid, 0, 0);
}

// -fix is decided by the process's identity: the repository's owner, the
// superuser or a member of the method's administrators group.
bool may_fix(vob_vob_h_t_struct* h) {
  if (!h) return true;
  int replicated = 0;
  int st = vob_ob_is_replicated(h, &replicated);
  if (st) internal_failure("vob_ob_is_replicated", __LINE__, st);
  int admin = 0;
  return vob_ob_is_method_admin(h, &admin) == 0 && admin;
}

// The view the scan works in: -view's tag, the process's current view, or
// the view the working directory lies in.
bool find_view(const char* tag, SUM_View& view) {
  if (tag && *tag) return SUM_View::construct_from_tag(tag, view) == 0;
  if (SUM_View::current_view(view) == 0) return true;
  char here[4096], found[1024];
  if (!::getcwd(here, sizeof here)) return false;
  if (vob_utl_get_view_from_path(here, sizeof found, found) != 0 || !*found) return false;
  return SUM_View::construct_from_tag(found, view) == 0;
}

// Database pages the scan of one operand keeps in the cache.
constexpr int kScanPages = 1024;

}  // namespace

extern "C" {

int sumcmd_checkvob_wkf(cmd_checkvob_args_t* args) {
  if (!args) return 1072;
  // An existing log stops the command before anything runs.
  const bool with_log = args->log && *args->log;
  SUM_Component component;
  if (args->component && *args->component) {
    vob_vob_h_t_struct* h = nullptr;
    uint32_t d = 0;
    if (resolve(args->component, VOB_OBJSEL_COMPONENT, h, d) == 0)
      component = SUM_Component(SUM_Vob(h), d);
    else
      imsg_print(IMSG_WARNING, &kCatalog, MSG_NO_COMPONENT, args->component);
  }
  const bool tracker = args->pxm_dbname && *args->pxm_dbname;
  RepairScanType first = tracker ? REPAIR_SCAN_3 : REPAIR_SCAN_1;
  RepairScanType second = args->vob_only   ? REPAIR_SCAN_VOB
                          : args->pxm_only ? REPAIR_SCAN_TRACKER
                                           : REPAIR_SCAN_ALL;
  SUM_View view;
  const bool have_view = find_view(args->view, view);
  if (args->selectors.count > 0 && !have_view) {
    imsg_print(IMSG_ERROR, &kCatalog, MSG_NO_VIEW);
    return kFailed;
  }
  if (with_log && open_log(args->log) != 0) return kFailed;
  auto* control = new SUM_RepairControl(args->fix, args->force, args->verbose, 0, first, second,
                                        component, view, SUM_Replica(), args->resume_repair);
  if (with_log) imsg_print(IMSG_WARNING, &kCatalog, MSG_SCANNING);
  imsg_print(IMSG_OUTPUT, &kCatalog, MSG_SCANNING);

  int result = 0;
  if (tracker) {
    CNimbo_OVScan scan(args->pxm_dbname, control->is_fix(), control->is_force(), 1);
    const std::string sel = args->display_name ? args->display_name : "";
    result = args->project ? scan.OVScan_Project(sel) : scan.OVScan_Activity(sel);
  } else {
    bool any_failed = false;
    for (int i = 0; i < args->selectors.count; i++) {
      const char* operand = args->selectors.vec[i];
      vob_vob_h_t_struct* h = nullptr;
      uint32_t dbid = 0;
      int st = resolve(operand, VOB_OBJSEL_NONE, h, dbid);
      vob_objsel_kind_t kind = 0;
      if (st == 0) st = vob_obj_get_selector_kind(h, dbid, &kind);
      if (st) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_UNRESOLVED, operand);
        result = st;
        any_failed = true;
        continue;
      }
      if (args->fix && !may_fix(h)) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_NOT_PRIVILEGED);
        any_failed = true;
        continue;
      }
      if (!supported(kind)) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_UNSUPPORTED, operand);
        any_failed = true;
        continue;
      }
      imsg_print(IMSG_OUTPUT, &kCatalog, MSG_OBJECT, operand);
      // The walk visits most objects once, far apart in their files: the
      // ordinary cache of a few dozen pages would read each index page anew.
      vob_ob_bulk_pages(1, kScanPages);
      {
        // A scan that repairs nothing sees the repository as it was: the
        // model's caches may keep its answers (feature levels, streams).
        std::optional<SUM_CacheControl> caching;
        if (!args->fix) caching.emplace();
        st = scan_object(control, h, dbid, kind);
      }
      vob_ob_bulk_pages(0, 0);
      result = st;
      if (st) any_failed = true;
    }
    // A later success does not hide an earlier failure.
    if (any_failed) result = kFailed;
  }
  delete control;
  close_log();
  return result;
}

}  // extern "C"
