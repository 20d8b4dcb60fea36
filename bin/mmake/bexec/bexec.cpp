// bexec: the executor that runs build scripts for a builder.  It connects
// back to the builder's port, introduces itself with INIT_REQ, takes its
// context from INIT_REPLY, asks for work with RBLD_REQ, runs each target's
// scripts with their output collected in a per-run output log, reports the
// output in RBLD_STATUS chunks (or, when the builder allows it, only where
// it lies, RBLD_DIRECT_STATUS), and ends on BEXEC_EXIT, on a time-out or on
// a fatal error, which it tells the builder with BEXEC_TERM.
//
// One thread, one event loop: the socket handler and the time-out never
// run at the same time.  The whole state is the record `ag` below.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ks/imsg.h"
#include "bexec_opts.h"
#include "bldr_audit.h"
#include "mmake/bldr_cr_cache.h"
#include "mmake/bldr_script.h"
#include "ks/fileutl.h"
#include "ks/rt.h"
#include "ks/verid.h"
#include "mmake/bld.h"
#include "mmake/bldsvc.h"
#include "mmake/mf.h"
#include "tbs/oid.h"
#include "tbs/product.h"

extern "C" int libbuild_print_verid(void);
extern "C" int libks_print_verid(void);
extern "C" int libtbs_print_verid(void);
extern "C" int libview_print_verid(void);

namespace {

constexpr int kTimedOut = -9999;
constexpr int kStIdle = 1004;
constexpr int kStNoMem = 1062;
constexpr int kStVersion = 1007;
constexpr size_t kChunk = 8192;
constexpr size_t kSmallChunk = 16;

// The executor's messages (build-service catalog), by index.
const std::map<int, const char*>& bexec__texts() {
  static const std::map<int, const char*> t = {
      {2, "Unable to register handler for fd on socket(%d).\n"},
      {4, "Attempt to create an XDR stream handler failed.\n"},
      {5,
       "Fatal protocol version mismatch error.  The bexec's protocol (%d) does not match "
       "tolvmake's (%d)\n"},
      {107, "%s startup initiated.\n"},
      {108, "%s shutdown initiated.(status=%d)\n"},
      {109, "%s stopping because of fatal error.  Aborting!\n"},
      {110,
       "Unable to determine location for bexec temporary output files.  Unable to run the "
       "bexec.  Aborting.\n"},
      {114, "Failed to open file with process output %s for target \"%s\". Aborting: %s\n"},
      {116, "Error positioning in process output file %s for target \"%s\". Aborting: %s\n"},
      {117, "Unable to convert port specification \"%s\" into internal format.\n"},
      {118, "Unprocessed cmdline argument/option:%s\n"},
      {119, "Unable to find VOB(replica uuid = %s) for working directory(%s)\n"},
      {125, "Unable to change current directory to \"%s\"\n"},
      {126, "Unable to set view \"%s\".\n"},
      {128, "Error reading reply record type.  Unknown or unexpected record type: %d\n"},
      {129, "Error attempting to get the host address for \"%s\" failed.\n"},
      {130, "The bexec can't locate the requested shell \"%s\" on host \"%s\"\n"},
      {131, "Terminating %s, %s\n"},
      {136, "Error encountered processing request.  See bexec_log for more information.\n"},
      {137, "Error processing rebuild request.  See bexec_log for more information.\n"},
      {139,
       "The bexec received a rebuild request prior to finishing the prior target.  Expected "
       "count = %d\n"},
      {140, "Start logging to %s for tgt %s\n"},
      {142, "Cmdline process: bexec(%d, \"%s\"), pid=%d, port=%d, tracing=%d, test=%d\n"},
      {150, "reply handler start on socket %d\n"},
      {151, "reply handler end on socket %d\n"},
      {152, "Serving tolvmake from %s(port=%d, pid=%d) on socket %d\n"},
      {153, "Bexec:(%d, %s) stopping. Keeping files:%s, %s\n"},
      {160, "Unable to convert testing flags \"%s\" into internal format.\n"},
      {161, "Channel had error; skipping request to tolvmake.\n"},
      {162, "Channel had error.\n"},
      {163, "Sending init request to tolvmake...\n"},
      {164, "Sending rbld request to tolvmake...\n"},
      {165, "Sending rbld status to tolvmake...\n"},
      {166, "Sending term to tolvmake...\n"},
      {167, "Processing init reply from tolvmake...\n"},
      {169, "Unable to allocate storage.\n"},
      {171, "Current directory VOB \"%s\" not mounted on host \"%s\", attempting to mount...\n"},
      {172, "Could not mount VOB \"%s\" on host \"%s\".\n"},
      {174, "Unable to set view \"%s\" and/or working directory \"%s\".\n"},
      {170,
       "The bexec received a rebuild status reply when none were expected.  Expected count = "
       "%d\n"},
      {181, "%s could not set a timeout on init request.\n"},
      {182, "%s timed out waiting %d minutes for reply to init request.\n"},
      {184, "%s timed out waiting %d minutes for tolvmake activity.\n"},
      {186, "Unable to convert timeout specification \"%s\" into internal format.\n"},
      {190, "Removing log file %s...\n"},
      {204, "Unable to convert trace level specification \"%s\" into internal format.\n"},
      {211, "Socket %d has another request on it. (status=%d)\n"},
      {221, "Stop logging to %s for tgt %s\n"},
      {222,
       "Cannot compute unique temporary output filename which the bexec has permissions to "
       "write.\n"},
      {231, "Error reading process output file %s for target \"%s\". Aborting: %s\n"},
      {235, "Bexec failed to connect to tolvmake at addr = %s, port = %s (%d)\n"},
  };
  return t;
}

std::string bexec__fmt(int index, va_list ap) {
  auto it = bexec__texts().find(index);
  const char* f = it == bexec__texts().end() ? "" : it->second;
  char buf[4096];
  std::vsnprintf(buf, sizeof buf, f, ap);
  return buf;
}

std::string bexec__sfmt(int index, ...) {
  va_list ap;
  va_start(ap, index);
  std::string s = bexec__fmt(index, ap);
  va_end(ap);
  return s;
}

void bexec__msg(int kind, int index, ...) {
  va_list ap;
  va_start(ap, index);
  std::string s = bexec__fmt(index, ap);
  va_end(ap);
  imsg_print(kind, nullptr, -1, "%s", s.c_str());
}

struct bexec_testing {
  bool this_bexec, slow_init_req, slow_init, init_no_mem, small_rbld_status_buf, view_unsettable,
      vob_inaccessible, vob_unmountable, core_in_rbld;
};

// The process's whole state, zeroed at start.
struct bexec_ag {
  std::string bexec_host;     // this host's name
  int bexec_id = 0;           // the id the builder assigned; every header's client id
  uint32_t transid = 0;       // next transaction id sent
  std::string tolvmake_host;  // the builder's host (-host)
  int tolvmake_port = -1;     // the builder's port (-port)
  int tolvmake_pid = 0;       // the builder's process id
  bool ac_had_error = false;  // the channel failed or BEXEC_TERM went: send nothing more
  bool is_local = false;      // the builder runs on this host
  int status_of_exit = 0;     // the process's exit status
  std::string cwd;            // where scripts run
  int trace_level = 0;        // -trace, -d, raised by INIT_REPLY
  bool debug = false;         // -d
  int rbld_status_replies_expected = 0;
  rt_handle_t timer = nullptr;  // the pending time-out
  bool init_pending = false;    // the time-out is the wait for INIT_REPLY
  int init_timeout = 0;         // minutes
  int idle_timeout = 0;         // minutes
  unsigned test_value = 0;
  bexec_testing testing{};
  // INIT_REPLY flags.
  bool in_view, in_vob, no_exec, one_shell_per_script, exec_on_plus, do_config_recs,
      makefiles_affect_reuse, java_audits, auto_do_checkout, auto_do_checkin, bexec_as_daemon,
      direct_rbld_status_allowed;
  std::string shell_pname;
  std::string where_wd_pname;
  std::string view_tag_name;
  tbs_uuid_t wd_replica_uuid{};  // the repository of the working directory
  std::string wd_vob_rel_pname;  // the working directory inside it
  std::string cr_cache_pname;
};

bexec_ag ag;
std::string bexec_leaf = "bexec";
std::string bexec_app_name;
std::string bexec_display = "bexec";
bexec_channel_t* bexec_conn = nullptr;
bool bexec_running = false;  // the event loop goes on
bool bexec_sock_registered = false;
int bexec_log_fd = -1;        // bexec_log
bool bexec_in_build = false;  // messages go to the output log

// The output log: every target's output lies in [start, end) of one file.
struct bexec_bo {
  std::string pname;
  std::string tgt;
  int fd = -1;
  bool opened = false;
  int64_t start = -1;
  int64_t end = -1;
} bo;

bool bexec__traced(int level) {
  return ag.trace_level >= level || ag.testing.this_bexec ||
         (imsg_get_desired_verbosity() >= level && imsg_should_trace("bldsvc", level));
}

void bexec__trace(int level, int index, ...) {
  if (!bexec__traced(level)) return;
  va_list ap;
  va_start(ap, index);
  std::string s = bexec__fmt(index, ap);
  va_end(ap);
  imsg_print(IMSG_TRACE, nullptr, -1, "%s", s.c_str());
}

// Messages go to bexec_log, or into the output log while a target builds.
void bexec__sink(int kind, const char* text, void*) {
  size_t n = std::strlen(text);
  int fd = bexec_in_build ? (kind <= IMSG_KIND3 ? 1 : 2) : bexec_log_fd;
  if (fd < 0) fd = 2;
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= size_t(w);
  }
}

// ---- senders -------------------------------------------------------------

bldsvc_hdr_t bexec__hdr(int type) {
  return {ag.transid++, ag.bexec_id, type};
}

template <class F>
int bexec__send(int trace_index, F&& send) {
  if (ag.ac_had_error) {
    bexec__trace(3, 161);
    return 0;
  }
  bexec__trace(3, trace_index);
  int st = send();
  if (st != 0) {
    ag.ac_had_error = true;
    bexec__trace(3, 162);
  }
  return st;
}

int bexec_send_init_req() {
  bldsvc_init_req_rec_t r = {bexec__hdr(BLDSVC_INIT_REQ), BLDSVC_PROTOCOL_VERSION};
  return bexec__send(163, [&] { return bldsvc_utl_snd_init_req(bexec_conn, &r); });
}

int bexec_send_rbld_req() {
  bldsvc_rbld_req_rec_t r = {bexec__hdr(BLDSVC_RBLD_REQ)};
  return bexec__send(164, [&] { return bldsvc_utl_snd_rbld_req(bexec_conn, &r); });
}

int bexec_send_term(const std::string& text, int status, int code) {
  bldsvc_bexec_term_rec_t r = {bexec__hdr(BLDSVC_BEXEC_TERM), const_cast<char*>(text.c_str()),
                               status, code};
  return bexec__send(166, [&] { return bldsvc_utl_snd_bexec_term(bexec_conn, &r); });
}

int bexec_send_rbld_status(const std::string& tgt, const char* chunk, size_t size, bool more,
                           bool reusable, int script_status, int run_status) {
  bldsvc_rbld_status_rec_t r{};
  r.hdr = bexec__hdr(BLDSVC_RBLD_STATUS);
  r.tgt_pname = const_cast<char*>(tgt.c_str());
  r.reply_flags = more ? BLDSVC_STATUS_PARTIAL : (reusable ? BLDSVC_STATUS_REUSABLE : 0);
  r.bld_status = more ? kTimedOut : std::abs(script_status);
  r.bexec_status = more ? 0 : run_status;
  r.output_size = int32_t(size);
  r.output = const_cast<char*>(chunk);
  return bexec__send(165, [&] { return bldsvc_utl_snd_rbld_status(bexec_conn, &r); });
}

int bexec_send_rbld_direct_status(const std::string& tgt) {
  bldsvc_rbld_direct_status_rec_t r{};
  r.hdr = bexec__hdr(BLDSVC_RBLD_DIRECT_STATUS);
  r.tgt_pname = const_cast<char*>(tgt.c_str());
  r.bo_start = bo.start;
  r.bo_end = bo.end;
  r.output_path_size = int32_t(bo.pname.size() + 1);
  r.output_path = const_cast<char*>(bo.pname.c_str());
  return bexec__send(165, [&] { return bldsvc_utl_snd_rbld_direct_status(bexec_conn, &r); });
}

// ---- the output log --------------------------------------------------------

void bexec_bo_remove() {
  if (!bo.opened) return;
  bexec__trace(3, 190, bo.pname.c_str());
  bo.opened = false;
  if (bo.fd >= 0) close(bo.fd);
  bo.fd = -1;
  if (unlink(bo.pname.c_str()) != 0 && errno != ENOENT)
    imsg_print(IMSG_WARNING, nullptr, -1, "Unable to remove \"%s\": %s\n", bo.pname.c_str(),
               std::strerror(errno));
}

// The log's name, once: the audit folder, "bexec", host and process id; a
// name held by a file that cannot be removed gets the first free suffix.
bool bexec_bo_pname() {
  const char* dir = bldr_utl_get_audit_tmpdir(1, 1, 0);
  if (!dir || !*dir) {
    bexec__msg(IMSG_ERROR, 110);
    return false;
  }
  char base[1024];
  int n = std::snprintf(base, sizeof base, "%s/bexec.%s.%05d", dir, ag.bexec_host.c_str(),
                        int(getpid()));
  if (n < 0 || size_t(n) + 4 >= sizeof base) return false;
  for (int i = -1; i < 1000; ++i) {
    std::string p = base;
    if (i >= 0) {
      char suf[8];
      std::snprintf(suf, sizeof suf, ".%03d", i);
      p += suf;
    }
    if (unlink(p.c_str()) == 0 || errno == ENOENT) {
      bo.pname = p;
      return true;
    }
  }
  return false;
}

void bexec_fatal_log(int index, const std::string& tgt, int err);

int bexec_saved_out = -1, bexec_saved_err = -1;

void bexec_bo_start(const std::string& tgt) {
  bo.tgt = tgt;
  if (bo.fd < 0) {
    // Created once, private, never through a link; later targets append.
    bo.fd = open(bo.pname.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (bo.fd < 0) bexec_fatal_log(114, tgt, errno);
  }
  bo.opened = true;
  bexec__trace(3, 140, bo.pname.c_str(), tgt.c_str());
  lseek(bo.fd, 0, SEEK_END);
  std::fflush(stdout);
  bexec_saved_out = dup(1);
  bexec_saved_err = dup(2);
  dup2(bo.fd, 1);
  dup2(bo.fd, 2);
  bexec_in_build = true;
  char when[64];
  time_t now = time(nullptr);
  std::strftime(when, sizeof when, "%a %b %d %H:%M:%S %Y", std::localtime(&now));
  const passwd* pw = getpwuid(getuid());
  std::string head = "\n" + std::string(67, '*') + "\n";
  dprintf(bo.fd, "%s%s. host \"%s\", pid %d, user \"%s\"\n", head.c_str(), when,
          ag.bexec_host.c_str(), int(getpid()), pw ? pw->pw_name : "?");
  dprintf(bo.fd, "Start output collection for \"%s\" in %s\n", tgt.c_str(), ag.cwd.c_str());
  bo.start = lseek(bo.fd, 0, SEEK_CUR);
  bo.end = -1;
}

void bexec_bo_stop(const std::string& tgt) {
  std::fflush(stdout);
  bo.end = lseek(bo.fd, 0, SEEK_END);
  dprintf(bo.fd, "Stop output collection for \"%s\" in %s\n", tgt.c_str(), ag.cwd.c_str());
  dup2(bexec_saved_out, 1);
  dup2(bexec_saved_err, 2);
  close(bexec_saved_out);
  close(bexec_saved_err);
  bexec_in_build = false;
  bexec__trace(3, 221, bo.pname.c_str(), tgt.c_str());
}

// The next chunk of the target's output; a read that comes back short of
// the region (the log was cut) ends the transfer rather than looping.
bool bexec_bo_read_chunk(size_t size, std::string* chunk, bool* more) {
  chunk->clear();
  *more = false;
  int64_t left = bo.end - bo.start;
  if (left <= 0) {
    bo.start = bo.end = -1;
    return true;
  }
  size_t want = size_t(left) > size ? size : size_t(left);
  chunk->resize(want);
  ssize_t n;
  do {
    n = pread(bo.fd, chunk->data(), want, bo.start);
  } while (n < 0 && errno == EINTR);
  if (n < 0) bexec_fatal_log(231, bo.tgt, errno);
  chunk->resize(size_t(n));
  // NUL bytes cannot travel in the record's string.
  for (char& c : *chunk)
    if (c == '\0') c = ' ';
  *more = n > 0 && int64_t(n) < left;
  if (*more)
    bo.start += n;
  else
    bo.start = bo.end = -1;
  return true;
}

// ---- termination and time-outs --------------------------------------------

void bexec_shutdown_loop() {
  if (ag.timer) rt_unsched(ag.timer);
  ag.timer = nullptr;
  bexec_running = false;
  rt_shutdown();
}

// The executor's own record cache goes with it.
void bexec_cr_cache_drop() {
  if (ag.cr_cache_pname.empty()) return;
  bldr_cr_cache_close(nullptr);
  unlink(ag.cr_cache_pname.c_str());
  ag.cr_cache_pname.clear();
}

void bexec_terminate(int exit_value, const std::string& reason, int status) {
  std::string text = bexec__sfmt(131, bexec_display.c_str(), reason.substr(0, 1024).c_str());
  imsg_print(IMSG_ERROR, nullptr, -1, "%s", text.c_str());
  bexec_bo_remove();
  if (ag.ac_had_error) {
    bexec__trace(3, 161);
  } else {
    // The records stay for the builder, which merges them when it hears
    // of our end and then removes the file; without a builder they go.
    if (!ag.cr_cache_pname.empty()) bldr_cr_cache_close(nullptr);
    if (bexec_send_term(text, status, exit_value) != 0) bexec_cr_cache_drop();
    ag.cr_cache_pname.clear();
  }
  ag.ac_had_error = true;
  if (ag.status_of_exit == 0) ag.status_of_exit = exit_value;
  bexec_shutdown_loop();
}

// Failures around the output log end the process at once.
void bexec_fatal_log(int index, const std::string& tgt, int err) {
  if (bexec_in_build) {
    dup2(bexec_saved_out, 1);
    dup2(bexec_saved_err, 2);
    bexec_in_build = false;
  }
  std::string text = bexec__sfmt(index, bo.pname.c_str(), tgt.c_str(), std::strerror(err));
  imsg_print(IMSG_ERROR, nullptr, -1, "%s", text.c_str());
  bexec_send_term(text, BLDSVC_ST_ERROR, err);
  bexec_bo_remove();
  std::exit(3);
}

void bexec_timeout_cb(void*) {
  ag.timer = nullptr;
  std::string reason;
  if (ag.init_pending)
    reason = bexec__sfmt(182, bexec_display.c_str(), ag.init_timeout);
  else if (bexec__traced(2))
    reason = bexec__sfmt(184, bexec_display.c_str(), ag.idle_timeout);
  bexec_terminate(kTimedOut, reason, kStIdle);
}

void bexec_sched_timeout(bool init) {
  if (ag.timer) rt_unsched(ag.timer);
  ag.timer = nullptr;
  ag.init_pending = init;
  long sec = long(init ? ag.init_timeout : ag.idle_timeout) * 60;
  if (rt_sched_rel(sec, 0, bexec_timeout_cb, nullptr, &ag.timer) != 0) {
    ag.timer = nullptr;
    bexec__msg(IMSG_WARNING, 181, bexec_display.c_str());
  }
}

// ---- INIT_REPLY --------------------------------------------------------------

bool bexec__readable(const std::string& p) {
  return !p.empty() && access(p.c_str(), X_OK) == 0;
}

// Every field of ag, one trace line each (traced at level 4 or testing).
void bexec_dump_ag() {
  auto line = [](const char* fmt, auto... a) { imsg_print(IMSG_TRACE, nullptr, -1, fmt, a...); };
  auto b = [](bool v) { return v ? "T" : "F"; };
  auto str = [](const std::string& v) { return v.empty() ? "--null--" : v.c_str(); };
  line("%s", "Dumping AG--start\n");
  line("KS_CHAR * %s: %s\n", "ag.bexec_host",
       ag.bexec_host.empty() ? "--no-host--" : ag.bexec_host.c_str());
  line("int %s: %d\n", "ag.bexec_id", ag.bexec_id);
  line("int %s: %d\n", "ag.transid", int(ag.transid));
  line("KS_CHAR * %s: %s\n", "ag.tolvmake_host", str(ag.tolvmake_host));
  line("int %s: %d\n", "ag.tolvmake_port", ag.tolvmake_port);
  line("int %s: %d\n", "ag.tolvmake_pid", ag.tolvmake_pid);
  line("tbs_boolean_t %s: %s\n", "ag.ac_had_error", b(ag.ac_had_error));
  line("tbs_boolean_t %s: %s\n", "ag.is_local", b(ag.is_local));
  line("tbs_status_t ag.status_of_exit: %d\n", ag.status_of_exit);
  line("tbs_pname_t %s: %s\n", "ag.cwd", str(ag.cwd));
  line("int %s: %d\n", "ag.trace_level", ag.trace_level);
  line("tbs_boolean_t %s: %s\n", "ag.debug", b(ag.debug));
  line("int %s: %d\n", "ag.rbld_status_replies_expected", ag.rbld_status_replies_expected);
  const std::pair<const char*, bool> flags[] = {
      {"ag.in_view", ag.in_view},
      {"ag.in_vob", ag.in_vob},
      {"ag.no_exec", ag.no_exec},
      {"ag.one_shell_per_script", ag.one_shell_per_script},
      {"ag.exec_on_plus", ag.exec_on_plus},
      {"ag.do_config_recs", ag.do_config_recs},
      {"ag.makefiles_affect_reuse", ag.makefiles_affect_reuse},
      {"ag.java_audits", ag.java_audits},
      {"ag.auto_do_checkout", ag.auto_do_checkout},
      {"ag.auto_do_checkin", ag.auto_do_checkin},
      {"ag.bexec_as_daemon", ag.bexec_as_daemon},
      {"ag.direct_rbld_status_allowed", ag.direct_rbld_status_allowed}};
  for (const auto& f : flags) line("tbs_boolean_t %s: %s\n", f.first, b(f.second));
  if (ag.testing.this_bexec) {
    const bexec_testing& t = ag.testing;
    const std::pair<const char*, bool> tf[] = {
        {"ag.testing.this_bexec", t.this_bexec},
        {"ag.testing.slow_init_req", t.slow_init_req},
        {"ag.testing.slow_init", t.slow_init},
        {"ag.testing.init_no_mem", t.init_no_mem},
        {"ag.testing.small_rbld_status_buf", t.small_rbld_status_buf},
        {"ag.testing.view_unsettable", t.view_unsettable},
        {"ag.testing.vob_inaccessible", t.vob_inaccessible},
        {"ag.testing.vob_unmountable", t.vob_unmountable},
        {"ag.testing.core_in_rbld", t.core_in_rbld}};
    for (const auto& f : tf) line("tbs_boolean_t %s: %s\n", f.first, b(f.second));
  }
  line("KS_CHAR * %s: %s\n", "ag.shell_pname", str(ag.shell_pname));
  line("KS_CHAR * %s: %s\n", "ag.where_wd_pname", str(ag.where_wd_pname));
  line("%s", "struct timeval ag.ref_time:--skipping--\n");
  line("KS_CHAR * %s: %s\n", "ag.view_tag_name", str(ag.view_tag_name));
  char uuid[64] = "--null--";
  if (!tbs_uuid_is_null(&ag.wd_replica_uuid))
    tbs_uuid_to_str(&ag.wd_replica_uuid, uuid, sizeof uuid);
  line("tbs_uuid_t %s: %s\n", "ag.wd_replica_uuid", uuid);
  line("KS_CHAR * %s: %s\n", "ag.wd_vob_rel_pname", str(ag.wd_vob_rel_pname));
  line("KS_CHAR * %s: %s\n", "ag.cr_cache_pname", str(ag.cr_cache_pname));
  line("%s", "Dumping AG--done.\n");
}

// On another host than the builder's, the working directory must lie in
// the repository the builder named, at the same place: else the scripts
// would run against other sources.
bool bexec_check_wd_vob() {
  if (!ag.in_vob || tbs_uuid_is_null(&ag.wd_replica_uuid)) return true;
  char uuid[64] = "";
  tbs_uuid_to_str(&ag.wd_replica_uuid, uuid, sizeof uuid);
  tbs_uuid_t here{};
  char rel[1024] = "";
  if ((ag.testing.this_bexec && ag.testing.vob_inaccessible) ||
      bldr_utl_wd_vob(ag.cwd.c_str(), &here, sizeof rel, rel) != 0 ||
      !tbs_uuid_eq(&here, &ag.wd_replica_uuid)) {
    bexec__msg(IMSG_ERROR, 119, uuid, ag.wd_vob_rel_pname.c_str());
    return false;
  }
  if (ag.testing.this_bexec && ag.testing.vob_unmountable) {
    bexec__msg(IMSG_WARNING, 171, ag.cwd.c_str(), ag.bexec_host.c_str());
    bexec__msg(IMSG_ERROR, 172, ag.cwd.c_str(), ag.bexec_host.c_str());
    return false;
  }
  if (ag.wd_vob_rel_pname != rel) {
    bexec__msg(IMSG_ERROR, 119, uuid, ag.wd_vob_rel_pname.c_str());
    return false;
  }
  return true;
}

int bexec_init_proc() {
  bldsvc_init_reply_rec_t r;
  std::string err;
  int st = bldsvc_utl_get_init_reply(bexec_conn, &r);
  auto fail = [&](int status) {
    if (err.empty()) err = bexec__sfmt(136);
    bexec_terminate(0, err, status);
    return status;
  };
  if (st != 0) return fail(st);
  // Every string is copied into ag, so the decoded reply goes on every path.
  struct release {
    bldsvc_init_reply_rec_t* r;
    ~release() {
      xdrstg_t* fr = xdrstg_create_free();
      if (fr) bldsvc_utl_xdr_body(fr, BLDSVC_INIT_REPLY, r);
      xdrstg_destroy(fr);
    }
  } release_reply{&r};
  bexec__trace(4, 167);
  ag.rbld_status_replies_expected = 0;
  if (r.trace_level > ag.trace_level) ag.trace_level = r.trace_level;
  if (r.protocol_version < BLDSVC_PROTOCOL_VERSION) {
    err = bexec__sfmt(5, int(BLDSVC_PROTOCOL_VERSION), int(r.protocol_version));
    imsg_print(IMSG_ERROR, nullptr, -1, "%s", err.c_str());
    return fail(kStVersion);
  }
  uint32_t f = r.flags;
  ag.in_view = f & BLDSVC_INIT_IN_VIEW;
  ag.in_vob = f & BLDSVC_INIT_IN_VOB;
  ag.no_exec = f & BLDSVC_INIT_NO_EXEC;
  ag.one_shell_per_script = f & BLDSVC_INIT_ONE_SHELL;
  ag.exec_on_plus = f & BLDSVC_INIT_EXEC_ON_PLUS;
  ag.do_config_recs = f & BLDSVC_INIT_DO_CONFIG_RECS;
  ag.makefiles_affect_reuse = f & BLDSVC_INIT_MF_AFFECT_REUSE;
  ag.java_audits = f & BLDSVC_INIT_JAVA_AUDITS;
  ag.auto_do_checkout = f & BLDSVC_INIT_AUTO_CO;
  ag.auto_do_checkin = f & BLDSVC_INIT_AUTO_CI;
  ag.bexec_as_daemon = f & BLDSVC_INIT_AS_DAEMON;
  ag.direct_rbld_status_allowed = f & BLDSVC_INIT_DIRECT_STATUS;

  char* v = nullptr;
  ag.shell_pname = bldsvc_utl_get_key_value(r.keys, "1", &v) && v ? v : "UNDEFINED";
  if (!bexec__readable(ag.shell_pname)) {
    if (f & BLDSVC_INIT_LOCAL_SHELL) {
      ag.shell_pname = "/bin/sh";
    } else {
      char pn[1024], flags[1024];
      if (bldr_utl_remove_shell_flags(ag.shell_pname.c_str(), pn, sizeof pn, flags, sizeof flags) !=
              0 ||
          !bexec__readable(pn)) {
        err = bexec__sfmt(130, ag.shell_pname.c_str(), ag.bexec_host.c_str());
        imsg_print(IMSG_ERROR, nullptr, -1, "%s", err.c_str());
        return fail(BLDSVC_ST_ERROR);
      }
      imsg_print(IMSG_WARNING, nullptr, -1,
                 "Shell flag(s) \"%s\" has been removed from shell \"%s\". Use "
                 "\"TVANE_SHELL_FLAGS\" to define the shell flag(s).\n",
                 flags, ag.shell_pname.c_str());
      ag.shell_pname = pn;
    }
  }
  ag.where_wd_pname = bldsvc_utl_get_key_value(r.keys, "2", &v) && v ? v : "";
  if (ag.in_view) {
    ag.view_tag_name = bldsvc_utl_get_key_value(r.keys, "3", &v) && v ? v : "";
    ag.cr_cache_pname = bldsvc_utl_get_key_value(r.keys, "5", &v) && v ? v : "";
    // The builder names a file of the working directory itself; anything
    // else is not written.
    if (ag.cr_cache_pname.find('/') != std::string::npos || ag.cr_cache_pname == "." ||
        ag.cr_cache_pname == "..") {
      imsg_print(IMSG_WARNING, nullptr, -1,
                 "The record cache \"%s\" is not a file of the working directory; not used.\n",
                 ag.cr_cache_pname.c_str());
      ag.cr_cache_pname.clear();
    }
    if (ag.in_vob) {
      ag.wd_vob_rel_pname = bldsvc_utl_get_key_value(r.keys, "4", &v) && v ? v : "";
      ag.wd_replica_uuid = r.wd_replica_uuid;
    } else {
      ag.wd_vob_rel_pname.clear();
      ag.wd_replica_uuid = tbs_uuid_t{};
    }
  } else if (ag.in_vob) {
    err = "ag.in_vob == FALSE";
    return fail(BLDSVC_ST_ERROR);
  }
  // On this system a view is reached under the same pathname on every host,
  // so the executor works in the builder's own directory.
  ag.cwd = ag.where_wd_pname;
  if (ag.cwd.empty() || chdir(ag.cwd.c_str()) != 0 ||
      (ag.testing.this_bexec && ag.testing.view_unsettable) ||
      (!ag.is_local && !bexec_check_wd_vob())) {
    bexec__msg(IMSG_ERROR, 125, ag.cwd.c_str());
    err = ag.in_vob ? bexec__sfmt(174, ag.view_tag_name.c_str(), ag.cwd.c_str())
                    : bexec__sfmt(126, ag.view_tag_name.c_str());
    imsg_print(IMSG_ERROR, nullptr, -1, "%s", err.c_str());
    return fail(BLDSVC_ST_ERROR);
  }
  // The records this executor makes go to the file the builder gave it,
  // which the builder merges into its own cache when it closes us.
  if (!ag.cr_cache_pname.empty()) {
    bldr_cr_cache_set_own_pname(ag.cr_cache_pname.c_str());
    bldr_cr_cache_read_own();
  }
  if (bexec__traced(4)) bexec_dump_ag();
  if (ag.testing.this_bexec && ag.testing.init_no_mem) {
    bexec__msg(IMSG_ERROR, 169);
    bexec_terminate(kStNoMem, bexec__sfmt(169), kStNoMem);
    return kStNoMem;  // the run ends; 1062 exits as 2
  }
  bexec_send_rbld_req();
  return 0;
}

// ---- rebuilds ---------------------------------------------------------------

void bexec_reply_handler(int fd, void*);

// While a target builds no record is read: the socket leaves the loop.
void bexec_register_socket(bool on) {
  bexec_sock_registered = on;
  if (!on) {
    rt_unhandle_fd(bexec_conn->socket);
  } else if (rt_handle_fd(bexec_conn->socket, bexec_reply_handler, nullptr) != 0) {
    bexec__msg(IMSG_ERROR, 2, bexec_conn->socket);
    bexec_sock_registered = false;
  }
}

std::vector<char*> bexec__list_strings(const bldsvc_lists_t* lists, const char* name) {
  bldsvc_list_t* l = nullptr;
  std::vector<char*> v;
  if (bldsvc_utl_get_named_list(lists, name, &l) && l->entries)
    for (int32_t i = 0; i < l->entry_count; ++i)
      if (l->entries[i]) v.push_back(l->entries[i]);
  return v;
}

int bexec_rbld(int rtype) {
  bldsvc_rbld_reply_rec_t r;
  std::string err;
  int st = bldsvc_utl_get_rbld_reply_record(bexec_conn, &r, rtype);
  auto fail = [&](int status) {
    if (err.empty()) err = bexec__sfmt(137);
    bexec_terminate(0, err, status);
    return status;
  };
  if (st != 0) return fail(st);
  bldsvc_utl_dump(rtype, &r);
  std::string tgt = r.tgt_pname ? r.tgt_pname : "";
  if (tgt.empty()) {
    if (bldsvc_utl_free_rbld_reply_record(bexec_conn, &r, rtype) != 0) return fail(BLDSVC_ST_ERROR);
    bexec_send_rbld_req();
    return 0;
  }
  bool silent = r.flags & BLDSVC_RBLD_SILENT;
  bool ignore = r.flags & BLDSVC_RBLD_IGNORE_ERRORS;
  std::vector<char*> mand = bexec__list_strings(r.lists, "mand_evs");
  std::vector<char*> cond = bexec__list_strings(r.lists, "cond_evs");
  // The audit runs as the builder's own would (in a snapshot view's copy
  // area only); it is started first so the script's environment has it.
  std::vector<std::string> declared;
  for (uint32_t i = 0; i < r.kfs_deps_count && r.kfs_deps; ++i)
    if (r.kfs_deps[i] && r.kfs_deps[i]->pname) declared.push_back(r.kfs_deps[i]->pname);
  int audit_st = 0;
  bldr_audit_t* audit = ag.no_exec || (r.flags & BLDSVC_RBLD_NO_AUDIT)
                            ? nullptr
                            : bldr_audit_begin_with_deps(tgt.c_str(), declared, &audit_st);
  char** env = nullptr;
  if (bldr_utl_construct_env(int(mand.size()), mand.data(), int(cond.size()), cond.data(), nullptr,
                             &env) != 0) {
    bldr_audit_end(audit, 1, tgt.c_str(), nullptr);
    bldsvc_utl_free_rbld_reply_record(bexec_conn, &r, rtype);
    return fail(BLDSVC_ST_ERROR);
  }
  const char* shell_flags = nullptr;
  for (char** e = env; e && *e; ++e)
    if (std::strncmp(*e, "TVANE_SHELL_FLAGS=", 18) == 0) shell_flags = *e + 18;
  if (!shell_flags) shell_flags = std::getenv("TVANE_SHELL_FLAGS");

  if (ag.timer) rt_unsched(ag.timer);
  ag.timer = nullptr;
  bexec_register_socket(false);
  bexec_bo_start(tgt);
  int script_status = 0;
  int run_status = 0;
  char* argv[] = {const_cast<char*>(ag.shell_pname.c_str()), nullptr};
  // A script that cannot run under its audit does not run unaudited.
  if (audit_st != 0) script_status = 1;
  for (uint32_t i = 0; audit_st == 0 && i < r.bld_scripts_count && r.bld_scripts; ++i) {
    run_status = bexec_exec_make_script(
        ag.shell_pname.c_str(), shell_flags, 1, argv, env, r.bld_scripts[i], silent, ignore,
        ag.no_exec, ag.one_shell_per_script, ag.exec_on_plus, nullptr, nullptr, &script_status);
    if (run_status != 0 || script_status != 0) break;
  }
  if (script_status == -1) script_status = 1;
  bldr_utl_free_env(env);
  if (audit) {
    // The record's script is the builder's: every instance's lines joined
    // by line ends, as the texts arrive with one after each line.
    std::string text;
    for (uint32_t i = 0; i < r.bld_scripts_count && r.bld_scripts; ++i)
      text += r.bld_scripts[i] ? r.bld_scripts[i] : "";
    if (!text.empty() && text.back() == '\n') text.pop_back();
    bldr_script_line_t line = {text.c_str(), 0};
    list_handle_t inst = list_create(nullptr, 0);
    list_handle_t script = list_create(nullptr, 0);
    list_append(inst, &line);
    list_append(script, inst);
    bldr_audit_end_with_deps(audit, run_status == 0 && script_status == 0 ? 0 : 1, tgt.c_str(),
                             script, declared);
    list_destroy(&inst);
    list_destroy(&script);
  }
  bexec_bo_stop(tgt);
  bexec_register_socket(true);
  bexec_sched_timeout(false);

  if (script_status == 0 && run_status == 0 && ag.direct_rbld_status_allowed) {
    bexec_send_rbld_direct_status(tgt);
  } else {
    size_t size = ag.testing.small_rbld_status_buf ? kSmallChunk : kChunk;
    for (;;) {
      std::string chunk;
      bool more = false;
      bexec_bo_read_chunk(size, &chunk, &more);
      bexec_send_rbld_status(tgt, chunk.c_str(), chunk.size(), more, false, script_status,
                             run_status);
      if (!more) break;
      ++ag.rbld_status_replies_expected;
    }
  }
  if (bldsvc_utl_free_rbld_reply_record(bexec_conn, &r, rtype) != 0) return fail(BLDSVC_ST_ERROR);
  bexec_send_rbld_req();
  return 0;
}

// ---- the record loop ---------------------------------------------------------

void bexec_reply_handler(int, void*) {
  bexec__trace(3, 150, bexec_conn->socket);
  for (;;) {
    if (ag.ac_had_error) {
      bexec__trace(3, 161);
      bexec_register_socket(false);
      break;
    }
    int type = bldsvc_utl_get_next_rtype(bexec_conn);
    if (type == 0) {
      bexec_terminate(0, bexec__sfmt(136), 0);
      break;
    }
    if (ag.timer) bexec_sched_timeout(false);
    int st = 0;
    switch (type) {
      case BLDSVC_INIT_REPLY:
        st = bexec_init_proc();
        break;
      case BLDSVC_RBLD_REPLY:
      case BLDSVC_RBLD_REPLY_LFS:
        if (ag.rbld_status_replies_expected != 0)
          bexec__msg(IMSG_WARNING, 139, ag.rbld_status_replies_expected);
        st = bexec_rbld(type);
        break;
      case BLDSVC_RBLD_STATUS_REPLY: {
        bldsvc_rbld_status_reply_rec_t r;
        st = bldsvc_utl_get_rbld_status_reply(bexec_conn, &r);
        if (st != 0) {
          bexec_terminate(0, bexec__sfmt(136), st);
          break;
        }
        if (ag.rbld_status_replies_expected <= 0)
          bexec__msg(IMSG_WARNING, 170, ag.rbld_status_replies_expected);
        --ag.rbld_status_replies_expected;
        bldsvc_utl_free_rbld_status_reply(bexec_conn, &r);
        break;
      }
      case BLDSVC_BEXEC_EXIT:
        ag.status_of_exit = 0;
        bexec_shutdown_loop();
        bexec__trace(3, 151, bexec_conn->socket);
        return;
      case BLDSVC_INIT_REQ:
      case BLDSVC_RBLD_REQ:
      case BLDSVC_RBLD_STATUS:
        // Only an executor sends these: the peer is no builder.
        bexec__msg(IMSG_ERROR, 128, type);
        bexec_terminate(0, bexec__sfmt(128, type), BLDSVC_ST_ERROR);
        st = BLDSVC_ST_ERROR;
        break;
      default: {
        bldsvc_bexec_cant_handle_rec_t c = {bexec__hdr(BLDSVC_BEXEC_CANT_HANDLE), type};
        if (bldsvc_utl_snd_bexec_cant_handle(bexec_conn, &c) != 0) ag.ac_had_error = true;
        break;
      }
    }
    if (st == 0 && bexec_running && bldsvc_utl_xdr_has_more(bexec_conn)) {
      bexec__trace(4, 211, bexec_conn->socket, st);
      continue;
    }
    break;
  }
  bexec__trace(3, 151, bexec_conn->socket);
}

void bexec_run_loop() {
  bexec_running = true;
  rt_run();
}

// ---- start-up -----------------------------------------------------------------

void bexec_report_opt(int index, const char* arg) {
  bexec__msg(index == 118 ? IMSG_WARNING : IMSG_ERROR, index, arg);
}

bool bexec_parse_args(int argc, char** argv) {
  bexec_opts o;
  bool ok = bexec_opts_parse(argc, argv, &o, bexec_report_opt);
  ag.tolvmake_host = o.host;
  ag.tolvmake_port = o.port;
  ag.tolvmake_pid = o.builder_pid;
  ag.bexec_id = o.id;
  ag.trace_level = o.trace_level;
  ag.debug = o.debug;
  if (o.trace_given) mf_verbosity = o.trace_level;
  ag.init_timeout = o.init_timeout;
  ag.idle_timeout = o.idle_timeout;
  ag.test_value = o.test;
  unsigned t = o.test;
  bexec_testing& tf = ag.testing;
  tf.this_bexec = t & 0x1;
  tf.slow_init_req = t & 0x2;
  tf.slow_init = t & 0x4;
  tf.init_no_mem = t & 0x8;
  tf.small_rbld_status_buf = t & 0x10;
  tf.view_unsettable = t & 0x20;
  tf.vob_inaccessible = t & 0x40;
  tf.vob_unmountable = t & 0x80;
  tf.core_in_rbld = t & 0x100;
  if (bexec__traced(3))
    bexec__msg(IMSG_TRACE, 142, ag.bexec_id, ag.tolvmake_host.c_str(), ag.tolvmake_pid,
               ag.tolvmake_port, ag.trace_level, int(ag.test_value));
  return ok;
}

int bexec_connect() {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(ag.tolvmake_host.c_str(), nullptr, &hints, &res) != 0 || !res) {
    bexec__msg(IMSG_ERROR, 129, ag.tolvmake_host.c_str());
    return -1;
  }
  sockaddr_storage addr{};
  std::memcpy(&addr, res->ai_addr, res->ai_addrlen);
  socklen_t len = res->ai_addrlen;
  freeaddrinfo(res);
  char host[NI_MAXHOST] = "<unresolvable hostname>";
  if (addr.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in*>(&addr)->sin_port = htons(uint16_t(ag.tolvmake_port));
  else if (addr.ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port = htons(uint16_t(ag.tolvmake_port));
  int s = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
    // A record goes out as its pieces; without this each exchange would
    // wait for the peer's delayed acknowledgement.
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
  }
  int e = errno;
  if (s >= 0) close(s);
  getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, nullptr, 0,
              NI_NUMERICHOST);
  std::string port = std::to_string(ag.tolvmake_port);
  bexec__msg(IMSG_ERROR, 235, host, port.c_str(), e);
  return -1;
}

// Fatal start-up errors: message 109, exit 1.
[[noreturn]] void bexec_startup_fail() {
  bexec__msg(IMSG_ERROR, 109, bexec_display.c_str());
  std::exit(1);
}

void bexec_open_log() {
  char dir[4096];
  if (tbs_product_log_dir(nullptr, dir, sizeof dir) != 0) return;
  mkdir(dir, 0755);
  std::string p = std::string(dir) + "/bexec_log";
  bexec_log_fd = open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (strcasecmp(argv[1], "-Ver") == 0 || strcasecmp(argv[1], "-Version") == 0 ||
                   strcasecmp(argv[1], "-VerAll") == 0)) {
    ks_print_verid("bexec", TOLVANE_VERSION, __DATE__ " " __TIME__);
    if (strcasecmp(argv[1], "-VerAll") == 0) {
      libbuild_print_verid();
      libks_print_verid();
      libtbs_print_verid();
      libview_print_verid();
    }
    return 0;
  }
  if (argc > 0 && argv[0]) {
    const char* slash = std::strrchr(argv[0], '/');
    bexec_leaf = slash ? slash + 1 : argv[0];
  }
  imsg_set_app_name(bexec_leaf.c_str());
  bexec_display = bexec_leaf;
  char host[256] = "";
  if (gethostname(host, sizeof host) != 0) return 2;  // status 1062, which an exit cannot carry
  ag.bexec_host = host;
  bexec_open_log();
  imsg_set_sink(bexec__sink, nullptr);
  if (!bexec_parse_args(argc, argv)) bexec_startup_fail();

  char name[512];
  std::snprintf(name, sizeof name, "%s_%d_%d_%d_%s", bexec_leaf.c_str(), ag.tolvmake_pid,
                ag.bexec_id, int(getpid()), ag.bexec_host.c_str());
  bexec_app_name = name;
  imsg_set_app_name(bexec_app_name.c_str());
  std::snprintf(name, sizeof name, "%s(%d/%d,%d,%s)", bexec_leaf.c_str(), ag.tolvmake_pid,
                ag.bexec_id, int(getpid()), ag.bexec_host.c_str());
  bexec_display = name;
  bexec__trace(3, 107, bexec_display.c_str());
  ag.is_local = fileutl_is_localhost(ag.tolvmake_host.c_str());
  if (!bexec_bo_pname()) {
    bexec__msg(IMSG_ERROR, 222);
    bexec_startup_fail();
  }
  int s = bexec_connect();
  if (s < 0) bexec_startup_fail();
  static bexec_channel_t conn{};
  conn.socket = s;
  bexec_conn = &conn;
  if (!bldsvc_utl_xdr_create_stream(&conn)) {
    bexec__msg(IMSG_ERROR, 4);
    bexec_startup_fail();
  }
  bexec_register_socket(true);
  bexec__trace(3, 152, ag.tolvmake_host.c_str(), ag.tolvmake_port, ag.tolvmake_pid, s);
  if (ag.testing.this_bexec && ag.testing.slow_init_req) sleep(60);
  bexec_send_init_req();
  bexec_sched_timeout(true);
  // The executor's script audits take turns on one audit file, removed
  // when the loop ends.
  bldr_audit_share_file(1);
  bexec_run_loop();
  bldr_audit_share_file(0);

  bldsvc_utl_xdr_destroy_stream(&conn);
  close(conn.socket);
  conn.socket = -1;
  if (bexec__traced(3)) bexec__msg(IMSG_OUTPUT, 108, bexec_display.c_str(), ag.status_of_exit);
  if (imsg_get_desired_verbosity() > 3 && imsg_should_trace("bexec_keep_files", 4)) {
    // Kept for a look after the run.
    bexec__msg(IMSG_TRACE, 153, ag.bexec_id,
               ag.bexec_host.empty() ? "--no-host--" : ag.bexec_host.c_str(), bo.pname.c_str(),
               ag.cr_cache_pname.empty() ? "<No CR cache>" : ag.cr_cache_pname.c_str());
    if (!ag.cr_cache_pname.empty()) bldr_cr_cache_close(nullptr);
  } else {
    bexec_bo_remove();
    bexec_cr_cache_drop();
  }
  imsg_set_sink(nullptr, nullptr);
  // -9999 and the other statuses that do not fit 8 bits exit as 2; the
  // record and the log keep the number.
  return ag.status_of_exit == 0
             ? 0
             : (ag.status_of_exit > 0 && ag.status_of_exit < 256 ? ag.status_of_exit : 2);
}
