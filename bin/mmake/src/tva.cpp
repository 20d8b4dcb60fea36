// tva.cpp - the audit API for outside build tools: a state machine around
// the view's build session and file-access audit, with a stack of audit
// entries so that audits nest (starting one suspends the running one).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bldr_audit.h"
#include "bldr_cm_int.h"
#include "ks/sys.h"
#include "ks/wild.h"
#include "mf_int.h"
#include "mmake/bld.h"
#include "mmake/tva.h"
#include "view/audit_file.h"
#include "view/view.h"
#include "view/view_audit.h"
#include "view/view_bld.h"

namespace {

const char kProg[] = "tva";

const char* const kTva[] = {
    "Tolvane Auditing API: A private method was called with fatally incorrect arguments.\n",
    "Tolvane Auditing API: A private method returned an unknown status (%d).\n",
    "Tolvane Auditing API: tva_initialize() must be invoked before other API functions.\n",
    "Tolvane Auditing API: tva_initialize() was attempted on a previously initialized API.\n",
    "Tolvane Auditing API: Cannot start build session for view \"%s\" - %s\n",
    "Tolvane Auditing API: Cannot get reference time from view server\n",
    "Tolvane Auditing API: Cannot set view build handle with the KFS\n",
    "Tolvane Auditing API: Cannot access predefined dependency \"%s\" - %s\n",
    "Tolvane Auditing API: Attempt to transition to unknown state (%d)\n",
    "Tolvane Auditing API: tva_start_audit() was attempted on a previously started audit.\n",
    "Tolvane Auditing API: Unable to determine current working directory path - %s.\n",
    "Tolvane Auditing API: Unable to determine canonical path for current working directory - "
    "%s\n",
    "Tolvane Auditing API: Unable to determine path of build view.\n",
    "Tolvane Auditing API: Unable to determine UUID of build view.\n",
    "Tolvane Auditing API: Unable to determine hostname of build view.\n",
    "Tolvane Auditing API: Unable to determine audit state of build view - %s.\n",
    "Tolvane Auditing API: Controls previously initialized??\n",
    "Tolvane Auditing API: Controls previous shutdown??\n",
    "Tolvane Auditing API: Duplicate controls name \"%s\"??\n",
    "Tolvane Auditing API: Controls have not yet been initialized.\n",
    "Tolvane Auditing API: Empty control name, cannot lookup.\n",
    "Tolvane Auditing API: No control named \"%s\".\n",
    "Tolvane Auditing API: Control \"%s\" is type %s, cannot be accessed as %s.\n",
    "Tolvane Auditing API: Cannot set/append empty value to control \"%s\".\n",
    "Tolvane Auditing API: Iterator of control \"%s\" was passed a NULL return value pointer.\n",
    "Tolvane Auditing API: tva_is_build_avoidable() was attempted while an audit is in "
    "progress.\n",
    "Previous audit file pathname: %s\n",
    "Tolvane Auditing API: Unable to synchronize existing KFS audit prior to suspending it - "
    "%s\n",
    "Tolvane Auditing API: Unable to suspend existing KFS audit - %s\n",
};
const uint16_t kTvaNumbers[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
static_assert(sizeof kTva / sizeof kTva[0] == 29);

const imsg_catalog_t* cat() {
  return _tva_mmake_msg_table_adr();
}

bool tracing() {
  return mf_trace_gate(kProg, 3) != 0;
}

void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* fmt, ...) {
  if (!tracing()) return;
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, "%s", buf);
}

// Precondition violations are the caller's fault and stop it, as the
// kernel library's assertion failure does.
#define TVA_REQUIRE(cond)                                                                   \
  do {                                                                                      \
    if (!(cond)) {                                                                          \
      std::fprintf(stderr, "Assertion failed: %s (bin/mmake/tva/%s:%d)\n", #cond, __FILE__, \
                   __LINE__);                                                               \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

tva_api_state_t g_state = TVA_STATE_UNINITIALIZED;
uint32_t g_entry_counter = 0;

const char* state_name(int s) {
  static const char* const names[] = {"UNINITIALIZED", "NOOP", "INITIALIZED", "READY_TO_AUDIT",
                                      "AUDIT_STARTED"};
  return s >= 0 && s <= 4 ? names[s] : "??invalid state??";
}

struct AuditState {
  uint32_t id = 0;
  tva_api_state_t saved_api_state = TVA_STATE_UNINITIALIZED;
  view_bhandle_t bhandle{};
  uint32_t audit_flags = 0;
  std::string audit_file_pname;
  unsigned seq = 0;
  std::string tmpdir, hostname, pidbuf;
  // The per-target cache: what a CR of this level's build would hold.
  int64_t build_time = 0;
  std::string initial_dir, target_name, qualifier;
  std::vector<std::string> fs_deps, mfs_deps;
  const char** additional = nullptr;
  int additional_count = 0;
  // The running audit's record maker, from its start (it notes the DO the
  // build may write over) to its stop with records.
  bldr_audit_t* audit = nullptr;

  void reset() {
    build_time = 0;
    initial_dir.clear();
    target_name.clear();
    qualifier.clear();
    fs_deps.clear();
    mfs_deps.clear();
    additional = nullptr;  // the caller's, never released here
    additional_count = 0;
  }
};

}  // namespace

struct audit_record {
  char view_tag[256] = "";
  std::string view_name, view_pname, view_hostname;
  tbs_uuid_t view_uuid{};
  view_handle_t* view_server_handle = nullptr;
  uint32_t bld_session = 0;
  std::vector<AuditState*> stack;  // back() is the current entry
  int64_t ref_time = 0;
  std::string curr_wd;
  uint32_t cm_flags = 0;
  bldr_cm_sess_t* cm_handle = nullptr;
  // The new DOs of the most recent record made, for a salute.
  std::vector<std::string> last_dos;
};

namespace {

bool transition_allowed(tva_api_state_t to) {
  trace("tva_state_transition_allowed?  From %s, to %s\n", state_name(g_state), state_name(to));
  if (to == g_state) {
    trace("Transition to same state is a no-op.\n");
    return true;
  }
  bool ok = false;
  int error = 2;
  switch (g_state) {
    case TVA_STATE_UNINITIALIZED:
      ok = to == TVA_STATE_NOOP || to == TVA_STATE_INITIALIZED;
      break;
    case TVA_STATE_NOOP:
      ok = to == TVA_STATE_UNINITIALIZED;
      break;
    case TVA_STATE_INITIALIZED:
      ok = to == TVA_STATE_UNINITIALIZED || to == TVA_STATE_READY_TO_AUDIT ||
           to == TVA_STATE_AUDIT_STARTED;
      error = 3;
      break;
    case TVA_STATE_READY_TO_AUDIT:
      ok = to == TVA_STATE_UNINITIALIZED || to == TVA_STATE_AUDIT_STARTED;
      error = 3;
      break;
    case TVA_STATE_AUDIT_STARTED:
      ok = to == TVA_STATE_UNINITIALIZED || to == TVA_STATE_READY_TO_AUDIT;
      error = 9;
      break;
    default:
      MF_MSG(IMSG_ERROR, kProg, cat(), 8, static_cast<int>(g_state));
      trace("Transition is %s.\n", "disallowed");
      return false;
  }
  if (!ok) MF_MSG(IMSG_ERROR, kProg, cat(), error);
  trace("Transition is %s.\n", ok ? "allowed" : "disallowed");
  return ok;
}

bool set_state(tva_api_state_t to) {
  trace("Attempting transition from state %s to %s\n", state_name(g_state), state_name(to));
  if (to == g_state) {
    trace("Transition to same state is a no-op, ignoring.\n");
    return true;
  }
  bool ok = false;
  switch (g_state) {
    case TVA_STATE_UNINITIALIZED:
      ok = to == TVA_STATE_NOOP || to == TVA_STATE_INITIALIZED;
      break;
    case TVA_STATE_NOOP:
      ok = to == TVA_STATE_UNINITIALIZED;
      break;
    case TVA_STATE_INITIALIZED:
      ok = to != TVA_STATE_NOOP;
      break;
    case TVA_STATE_READY_TO_AUDIT:
      ok = to == TVA_STATE_UNINITIALIZED || to == TVA_STATE_AUDIT_STARTED;
      break;
    case TVA_STATE_AUDIT_STARTED:
      ok = to == TVA_STATE_UNINITIALIZED || to == TVA_STATE_READY_TO_AUDIT;
      break;
    default:
      MF_MSG(IMSG_ERROR, kProg, cat(), 8, static_cast<int>(g_state));
      return false;
  }
  if (!ok) return false;
  trace("Setting current API state to %s\n", state_name(to));
  g_state = to;
  return true;
}

void restore_state(tva_api_state_t s) {
  trace("Setting current API state to %s\n", state_name(s));
  g_state = s;
}

void print_stack(const audit_record_t* r) {
  if (!tracing()) return;
  trace("Audit state stack:\n");
  if (r->stack.empty()) trace("\t[empty]\n");
  for (auto it = r->stack.rbegin(); it != r->stack.rend(); ++it) {
    const AuditState* e = *it;
    if (!e->bhandle.session)
      trace("\t%u: @ %s, no build session\n", e->id, state_name(e->saved_api_state));
    else if (!(e->audit_flags & VIEW_AUDIT_ACTIVE))
      trace("\t%u: @ %s, not currently auditing\n", e->id, state_name(e->saved_api_state));
    else
      trace("\t%u: @ %s, audit recorded into \"%s\"\n", e->id, state_name(e->saved_api_state),
            e->audit_file_pname.c_str());
  }
}

void free_entry(AuditState* e) {
  bldr_audit_free(e->audit);
  delete e;
}

AuditState* new_entry() {
  AuditState* e = new AuditState;
  e->id = ++g_entry_counter;
  return e;
}

void push(audit_record_t* r, AuditState* e) {
  e->saved_api_state = g_state;
  r->stack.push_back(e);
  trace("tva_push_audit_state (now %d deep)...\n", static_cast<int>(r->stack.size()));
  print_stack(r);
}

AuditState* pop(audit_record_t* r) {
  AuditState* e = r->stack.back();
  r->stack.pop_back();
  restore_state(e->saved_api_state);
  trace("tva_pop_audit_state (now %d deep)...\n", static_cast<int>(r->stack.size()));
  print_stack(r);
  return e;
}

const char* status_text(int st) {
  const char* e = view_last_error();
  return e && *e ? e : mf_strerror(st);
}

void delete_record(audit_record_t* r) {
  trace("tva_delete_audit_record_t...\n");
  for (AuditState* e : r->stack) free_entry(e);
  if (r->cm_handle) bldr_cm_term(r->cm_handle);
  // The record owns the view handle: a failed initialize or a shutdown
  // never leaves it open.
  if (r->view_server_handle) view_free_handle(r->view_server_handle);
  delete r;
}

bool set_directory_info(AuditState* e) {
  char buf[1024];
  if (!getcwd(buf, sizeof buf)) {
    MF_MSG(IMSG_ERROR, kProg, cat(), 10, std::strerror(errno));
    return false;
  }
  e->initial_dir = buf;
  return true;
}

// A dependency the view loaded from a repository is touched inside the
// audit; any other file is only noted.
bool set_primary_dep(AuditState* e, const char* name) {
  e->fs_deps.clear();
  e->mfs_deps.clear();
  if (!*name) return true;
  tbs_oid_t oid{}, elem{};
  uint32_t mtype = 0;
  if (view_get_oids(name, 0, &oid, &elem, &mtype) == 0 && !tbs_oid_is_null(&elem))
    e->mfs_deps.push_back(name);
  else
    e->fs_deps.push_back(name);
  return true;
}

// Makes the record's build session and hands the root entry's build
// handle and the reference time to the view.
bool set_build_ref_time(audit_record_t* r, AuditState* e) {
  if (!e->bhandle.session) {
    trace("We're the audit root, creating a build session...\n");
    int st = view_bld_session_flags(r->view_server_handle, "", 0, &r->bld_session);
    if (st != 0) {
      MF_MSG(IMSG_ERROR, kProg, cat(), 4, r->view_name.c_str(), status_text(st));
      return false;
    }
    trace("Created build session #%d.\n", static_cast<int>(r->bld_session));
    e->bhandle.session = r->bld_session;
    e->bhandle.builder = VIEW_BLDR_AUDIT_API;
  }
  trace("Setting build handle in the view...\n");
  if (view_set_bhandle(r->view_server_handle, &e->bhandle) != 0 ||
      view_bld_get_ref_time(r->view_server_handle, &r->ref_time) != 0) {
    MF_MSG(IMSG_ERROR, kProg, cat(), 5);
    return false;
  }
  trace("Setting build reference time with the KFS...\n");
  if (view_audit_set_bhandle(&e->bhandle, &r->ref_time) != 0) {
    MF_MSG(IMSG_ERROR, kProg, cat(), 6);
    return false;
  }
  return true;
}

bool pause_parent(audit_record_t* r) {
  trace("tva_require_pause_parent_audit...\n");
  tva_api_state_t at_entry = g_state;
  AuditState* parent = r->stack.back();
  push(r, new_entry());
  char buf[1024] = "";
  int st = view_audit_get_state(&parent->bhandle, buf, sizeof buf, &parent->audit_flags);
  if (st != 0) {
    MF_MSG(IMSG_ERROR, kProg, cat(), 15, status_text(st));
    return false;
  }
  parent->audit_file_pname = buf;
  if (at_entry == TVA_STATE_AUDIT_STARTED && !set_state(TVA_STATE_READY_TO_AUDIT)) return false;
  parent->saved_api_state = g_state;
  if (!parent->bhandle.session) {
    trace("No active parent audit to pause.\n");
    return true;
  }
  if (parent->audit_flags & VIEW_AUDIT_ACTIVE) {
    trace("Suspending existing KFS audit.\n");
    if (tracing()) MF_MSG(IMSG_TRACE, kProg, cat(), 26, parent->audit_file_pname.c_str());
    if ((st = view_audit_sync()) != 0) {
      MF_MSG(IMSG_ERROR, kProg, cat(), 27, status_text(st));
      MF_MSG(IMSG_FOLLOWUP, kProg, cat(), 26, parent->audit_file_pname.c_str());
      return false;
    }
    if ((st = view_audit_stop()) != 0) {
      MF_MSG(IMSG_ERROR, kProg, cat(), 28, status_text(st));
      MF_MSG(IMSG_FOLLOWUP, kProg, cat(), 26, parent->audit_file_pname.c_str());
      return false;
    }
  }
  return true;
}

bool resume_parent(audit_record_t* r) {
  trace("tva_require_resume_parent_audit...\n");
  AuditState* done = pop(r);
  done->reset();
  free_entry(done);
  AuditState* parent = r->stack.back();
  restore_state(parent->saved_api_state);
  view_set_bhandle(r->view_server_handle, &parent->bhandle);
  if (parent->bhandle.session) {
    if (view_audit_set_bhandle(&parent->bhandle, &r->ref_time) != 0) {
      MF_MSG(IMSG_ERROR, kProg, cat(), 6);
      return false;
    }
    if (parent->audit_flags & VIEW_AUDIT_ACTIVE)
      (void)view_audit_start(parent->audit_file_pname.c_str(),
                             parent->audit_flags & ~static_cast<uint32_t>(VIEW_AUDIT_ACTIVE));
    return true;
  }
  trace("There was no active parent audit to resume.\n");
  if (view_audit_set_bhandle(&parent->bhandle, nullptr) != 0) {
    MF_MSG(IMSG_ERROR, kProg, cat(), 6);
    return false;
  }
  return true;
}

// The DOs and the record of the stopped audit of e, as a make target's:
// the qualifier is the recorded script, the primary dependency a declared
// one.  Made from the directory the build started in.
void make_record(audit_record_t* r, AuditState* e, bool incremental) {
  r->last_dos.clear();
  if (!e->audit) return;
  bldr_audit_rec_t in;
  in.script = e->qualifier;
  in.declared = e->mfs_deps;
  in.declared.insert(in.declared.end(), e->fs_deps.begin(), e->fs_deps.end());
  for (int i = 0; i < e->additional_count; ++i)
    if (e->additional[i]) in.vars.emplace_back(e->additional[i]);
  in.made = &r->last_dos;
  // The caller's word decides: the API has no make's list of incremental
  // targets.
  in.incremental = incremental ? 1 : 0;
  char here[4096];
  bool moved =
      getcwd(here, sizeof here) && e->initial_dir != here && chdir(e->initial_dir.c_str()) == 0;
  if (moved) bldr_cm_cwd_moved();
  int st = bldr_audit_record(e->audit, 0, 0, e->target_name.c_str(), in);
  e->audit = nullptr;
  if (moved && chdir(here) != 0) MF_MSG(IMSG_ERROR, kProg, cat(), 10, std::strerror(errno));
  if (moved) bldr_cm_cwd_moved();
  trace("DO and CR creation %s.\n", st == 0 ? "done" : "failed");
}

// Whether "CONFIG_RECORDS_SUPPRESSED" names the build (its wildcard names
// every build; entries are patterns with "%" standing for any text).
bool records_suppressed(const std::string& build_name) {
  const char* control = "CONFIG_RECORDS_SUPPRESSED";
  if (tva_is_pathlist_control_wildcard(control) == 1) return true;
  const char* v = nullptr;
  for (intptr_t at = tva_next_pathlist_control_value(control, 0, &v); at != 0;
       at = tva_next_pathlist_control_value(control, at, &v))
    if (v && fileutl_patt_match(v, build_name.c_str())) return true;
  return false;
}

void remove_audit_files(const AuditState* e) {
  if (e->audit_file_pname.empty()) return;
  unlink(e->audit_file_pname.c_str());
  unlink((e->audit_file_pname + ".raw").c_str());
}

}  // namespace

extern "C" {

const imsg_catalog_t* _tva_mmake_msg_table_adr(void) {
  static const imsg_catalog_t c = {"mmake_bin", "tva", 116, 29, kTva, kTvaNumbers};
  return &c;
}

tva_api_state_t tva_get_api_state(void) {
  return g_state;
}

int tva_initialize(audit_record_t** handle) {
  TVA_REQUIRE(handle != nullptr);
  ks_system_init();
  imsg_set_app_name("TVA");
  *handle = TVA_AUDIT_HANDLE_NULL;
  if (!transition_allowed(TVA_STATE_INITIALIZED)) return 2;
  trace("tva_initialize...\n");
  if (tva_controls_init() != 0) return 2;
  trace("tva_new_audit_record_t...\n");
  audit_record_t* r = new audit_record;
  AuditState* root = new_entry();
  root->saved_api_state = g_state;
  r->stack.push_back(root);
  *handle = r;
  auto fail = [&]() {
    delete_record(r);
    *handle = TVA_AUDIT_HANDLE_NULL;
    return 2;
  };
  if (bldr_utl_check_view() != 0) return fail();
  // The build view is the snapshot view whose copy area holds the working
  // directory.
  bool in_view = view_cdview_view_info(r->view_tag, sizeof r->view_tag, nullptr, 0, nullptr, 0,
                                       nullptr, 0, nullptr) == 0 &&
                 view_get_handle_by_tag(r->view_tag, 0, &r->view_server_handle) == 0 &&
                 r->view_server_handle;
  if (!in_view) {
    trace("No dynamic view context; audits are unavailable.\n");
    delete_record(r);
    *handle = TVA_AUDIT_HANDLE_NULL;
    set_state(TVA_STATE_NOOP);
    return 3;
  }
  // The view's state.
  char path[1024] = "", host[256] = "", hpath[1024] = "";
  if (view_cdview_view_info(nullptr, 0, path, sizeof path, nullptr, 0, nullptr, 0, nullptr) != 0 ||
      view_get_host_path(r->view_server_handle, sizeof hpath, hpath) != 0) {
    MF_MSG(IMSG_ERROR, kProg, cat(), 12);
    return fail();
  }
  r->view_name = *path ? path : hpath;
  if (view_get_uuid(r->view_server_handle, &r->view_uuid) != 0 || tbs_uuid_is_null(&r->view_uuid)) {
    MF_MSG(IMSG_ERROR, kProg, cat(), 13);
    return fail();
  }
  if (view_get_host(r->view_server_handle, sizeof host, host) != 0 || !*host) {
    MF_MSG(IMSG_ERROR, kProg, cat(), 14);
    return fail();
  }
  r->view_hostname = host;
  r->view_pname = std::string(host) + ":" + hpath;
  if (!set_build_ref_time(r, root)) return fail();
  // The lookup session of the API.
  if (tva_get_boolean_control_value("WINKINS_ALLOWED") != 1) r->cm_flags |= 0x4;
  if (tva_get_boolean_control_value("SIBLINGS_AFFECT_REUSE") == 1) r->cm_flags |= 0x1000;
  r->cm_handle = bldr_cm_init(r->cm_flags);
  if (!r->cm_handle) return fail();
  set_state(TVA_STATE_INITIALIZED);
  return 1;
}

int tva_start_audit(audit_record_t* handle, const char* build_name, const char* build_qualifier,
                    const char* primary_dependency_name) {
  TVA_REQUIRE(handle != TVA_AUDIT_HANDLE_NULL || g_state <= TVA_STATE_NOOP);
  TVA_REQUIRE(build_name != nullptr);
  TVA_REQUIRE(build_qualifier != nullptr);
  TVA_REQUIRE(primary_dependency_name != nullptr);
  trace("tva_start_audit (build \"%s\", qualifier \"%s\", dep \"%s\"...\n", build_name,
        build_qualifier, primary_dependency_name);
  if (g_state == TVA_STATE_NOOP) {
    trace("No dynamic view; pretending to start audit...\n");
    return 1;
  }
  if (g_state == TVA_STATE_UNINITIALIZED || !handle) {
    MF_MSG(IMSG_ERROR, kProg, cat(), 2);
    return 2;
  }
  if (!pause_parent(handle)) return 2;
  if (!transition_allowed(TVA_STATE_AUDIT_STARTED)) return 2;
  AuditState* e = handle->stack.back();
  e->reset();
  e->target_name = build_name;
  e->qualifier = build_qualifier;
  if (!set_primary_dep(e, primary_dependency_name)) return 2;
  if (bldr_utl_cwd_init_builder() != 0) return 2;
  if (!set_directory_info(e)) return 2;
  e->build_time = static_cast<int64_t>(time(nullptr));
  trace("Starting the KFS audit...\n");
  const char* tmp = bldr_utl_get_audit_tmpdir(1, 0, 0);
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  std::string path, err;
  unsigned seq = 0;
  if (!tmp || bld_bridge_audit_create_file(tmp, host, getpid(), &seq, &path, nullptr, &err) != 0) {
    if (tmp) imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1, "%s\n", err.c_str());
    trace("Failed, aborting tva_start_audit...\n");
    return 2;
  }
  e->audit_file_pname = path;
  bldr_audit_free(e->audit);
  e->audit = bldr_audit_adopt(path.c_str(), build_name);
  e->seq = seq;
  e->tmpdir = tmp;
  e->hostname = host;
  e->pidbuf = std::to_string(getpid());
  int st = view_audit_start(path.c_str(), 0);
  if (st != 0) {
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1, "Unable to start audit - %s\n",
                      status_text(st));
    remove_audit_files(e);
    e->audit_file_pname.clear();
    trace("Failed, aborting tva_start_audit...\n");
    return 2;
  }
  trace("Recording explicit dependencies...\n");
  if (view_audit_marker(view::audit::kPredefDeps) != 0) return 2;
  for (const std::string& d : e->mfs_deps) {
    int fd = open(d.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      MF_MSG(IMSG_ERROR, kProg, cat(), 7, d.c_str(), std::strerror(errno));
      return 2;
    }
    close(fd);
  }
  trace("Wait-checking for unlocked working directory VOB...\n");
  bldr_utl_wait4_unlocked_vobs(e->initial_dir.c_str());
  if (view_audit_marker(view::audit::kBuildScript) != 0) return 2;
  set_state(TVA_STATE_AUDIT_STARTED);
  return 1;
}

int tva_stop_audit(audit_record_t* handle, int32_t create_crs, int32_t incremental,
                   const char* unused, const char** additional_strings, int32_t count) {
  (void)unused;
  TVA_REQUIRE(count == 0 || additional_strings != nullptr);
  trace("tva_stop_audit (CRs? \"%s\")...\n", create_crs ? "Yes" : "No");
  if (g_state == TVA_STATE_NOOP) {
    trace("Stopping without audits is a no-op.\n");
    return 1;
  }
  if (g_state == TVA_STATE_UNINITIALIZED || !handle) {
    MF_MSG(IMSG_ERROR, kProg, cat(), 2);
    return 2;
  }
  // Only the root entry: nothing was started, and popping it would leave
  // the record without one.
  if (handle->stack.size() < 2) {
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                      "Tolvane Auditing API: tva_stop_audit() was attempted without a "
                      "started audit.\n");
    return 2;
  }
  if (!transition_allowed(TVA_STATE_READY_TO_AUDIT)) return 2;
  trace("Stopping the KFS audit...\n");
  int st = view_audit_stop();
  if (st != 0) {
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1, "Unable to stop audit - %s\n",
                      status_text(st));
    return 2;
  }
  AuditState* e = handle->stack.back();
  e->audit_flags &= ~static_cast<uint32_t>(VIEW_AUDIT_ACTIVE);
  if (!create_crs) {
    trace("Stopping without CR creation is a no-op.\n");
    return 1;
  }
  trace("Computing build qualifier hash...\n");
  trace("Creating CR shared tables...\n");
  trace("Update additional Strings...\n");
  e->additional = additional_strings;
  e->additional_count = count;
  // The control's promise: no record, so nothing of this build is reused;
  // the audit ends as any other.
  if (records_suppressed(e->target_name)) {
    trace("Config records are suppressed for build \"%s\".\n", e->target_name.c_str());
    handle->last_dos.clear();
    bldr_audit_free(e->audit);
    e->audit = nullptr;
  } else {
    trace("Creating DOs and CR...\n");
    make_record(handle, e, incremental != 0);
  }
  trace("Discarding audit files...\n");
  remove_audit_files(e);
  e->reset();
  (void)resume_parent(handle);
  return 1;
}

int tva_salute_most_recent_stopped_audit(audit_record_t* handle, const char* saluted_do_name) {
  TVA_REQUIRE(handle != TVA_AUDIT_HANDLE_NULL);
  TVA_REQUIRE(saluted_do_name != nullptr);
  trace("tva_salute_most_recent_stopped_audit (DO \"%s\"...\n",
        *saluted_do_name ? saluted_do_name : "<all DOs>");
  TVA_REQUIRE(!handle->stack.empty());
  tva_api_state_t s = handle->stack.back()->saved_api_state;
  if (s == TVA_STATE_AUDIT_STARTED) {
    trace("An audit is currently active, cannot salute.\n");
    return 0;
  }
  if (s != TVA_STATE_READY_TO_AUDIT) {
    trace("No audit has been stopped, cannot salute.\n");
    return 0;
  }
  if (handle->last_dos.empty()) {
    trace("Most-recently-stopped audit produced no CR, this is a no-op.\n");
    return 1;
  }
  // Reading the inner build's new DOs makes the resumed audit record
  // them as its inputs.
  for (const std::string& pn : handle->last_dos) {
    std::string leaf = pn.substr(pn.rfind('/') + 1);
    if (*saluted_do_name && leaf != saluted_do_name) continue;
    FILE* f = std::fopen(pn.c_str(), "r");
    if (!f) {
      trace("Failed opening path \"%s\" for read, cannot salute: %s\n", leaf.c_str(),
            std::strerror(errno));
      return 0;
    }
    char buf[10];
    (void)std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
  }
  return 1;
}

int tva_update_build_name(audit_record_t* handle, const char* build_name) {
  TVA_REQUIRE(handle != TVA_AUDIT_HANDLE_NULL);
  TVA_REQUIRE(build_name != nullptr);
  trace("tva_update_build_name (build \"%s\"...\n", build_name);
  AuditState* e = handle->stack.back();
  if (e->saved_api_state == TVA_STATE_AUDIT_STARTED ||
      e->saved_api_state == TVA_STATE_READY_TO_AUDIT) {
    e->target_name = build_name;
    return 1;
  }
  trace("No audit is currently active, cannot update.\n");
  return 0;
}

int tva_is_build_avoidable(audit_record_t* handle, const char* build_name,
                           const char* build_qualifier, const char* dependent_file) {
  TVA_REQUIRE(build_name != nullptr);
  TVA_REQUIRE(build_qualifier != nullptr);
  TVA_REQUIRE(dependent_file != nullptr);
  trace("tva_is_build_avoidable (build \"%s\"...\n", build_name);
  if (g_state == TVA_STATE_UNINITIALIZED) {
    MF_MSG(IMSG_ERROR, kProg, cat(), 2);
    return 2;
  }
  if (g_state == TVA_STATE_AUDIT_STARTED) {
    MF_MSG(IMSG_ERROR, kProg, cat(), 25);
    return 2;
  }
  if (g_state == TVA_STATE_NOOP || tva_get_boolean_control_value("CONFIG_LOOKUP_ALLOWED") != 1)
    return 2;
  TVA_REQUIRE(handle != TVA_AUDIT_HANDLE_NULL);
  AuditState* e = handle->stack.back();
  e->reset();
  e->target_name = build_name;
  if (!set_primary_dep(e, dependent_file) || !set_directory_info(e)) return 2;
  int supported = 0;
  if (bldr_cm_define_tva_build_for_config_lookup(handle->cm_handle, build_name, build_qualifier,
                                                 dependent_file, &supported) != 0)
    return 0;
  if (!supported) return 2;
  int st = bldr_cm_lookup_tgt(handle->cm_handle, build_name, nullptr);
  trace("Lookup of \"%s\": %s\n", build_name, bldr_cm_printable_status_spelling(st));
  return st == BLDR_CM_TGT_ST_REUSED || st == BLDR_CM_TGT_ST_WINKED_IN ? 1 : 2;
}

int tva_shutdown(audit_record_t** handle) {
  TVA_REQUIRE(handle != nullptr);
  TVA_REQUIRE(*handle != TVA_AUDIT_HANDLE_NULL);
  trace("tva_shutdown...\n");
  tva_controls_term();
  delete_record(*handle);
  *handle = TVA_AUDIT_HANDLE_NULL;
  return 1;
}

}  // extern "C"
