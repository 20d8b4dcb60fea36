// bldr_audit.cpp - a rebuild in a snapshot view runs under the file-access
// audit; a script that succeeded leaves a configuration record of what it
// read and made in the directory's record cache.
//
// Audit files go to a private per-user directory (0700, ours, never a
// link) and are created exclusively; a failed script stores nothing.

#include "bldr_audit.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bldr_cr_table.h"
#include "bldr_int.h"
#include "ks/imsg.h"
#include "ks/list.h"
#include "ks/wild.h"
#include "mf_int.h"
#include "mmake/bldr_opts.h"
#include "mmake/bldr_cr_cache.h"
#include "mmake/bldr_javac.h"
#include "mmake/bldr_script.h"
#include "mmake/bldr_utl.h"
#include "mmake/mf_tgt.h"
#include "os/host.h"
#include "os/watch.h"
#include "view/audit_file.h"
#include "view/view.h"
#include "view/view_audit.h"
#include "view/view_bld.h"
#include "vob/vob_do.h"

namespace au = view::audit;

bool bldr_audit_rbld_can_be_reused = false;

// The repository library's meta-type of a derived object kept in a view.
constexpr uint32_t kViewDoMtype = 22;

struct bldr_audit {
  std::string file;
  char* pn = nullptr;  // the script audit's pathname buffer, when it started one
  tbs_oid_t prev{};    // the derived object at the target's pathname before the script
  // The declared dependencies the audit saw before the script.
  std::vector<std::string> declared;
};

namespace {

// The audit directory: the one the user names (TVANE_AUDIT_TMPDIR), else
// the per-user one, made on first use; "" when it cannot be used or, for
// the per-user one, trusted (not ours, not private, or not a directory).
std::string audit_dir() {
  const char* named = mf_getenv("TVANE_AUDIT_TMPDIR");
  if (!named || !*named) named = mf_getenv("TOLVANE_BLD_AUDIT_TMPDIR");
  if (named && *named) {
    const char* d = bldr_utl_get_audit_tmpdir(1, 1, 0);
    return d ? d : "";
  }
  const char* tmp = std::getenv("TMPDIR");
  const uid_t me = geteuid();
  std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvane-audit-" +
                  std::to_string(static_cast<unsigned long>(me));
  struct stat st;
  int have = lstat(d.c_str(), &st);
  if (have != 0 && errno == ENOENT) {
    mkdir(d.c_str(), 0700);
    have = lstat(d.c_str(), &st);
  }
  if (have != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me || (st.st_mode & 077) != 0) {
    imsg_print_shared(IMSG_ERROR, "bld/bldr_cr", nullptr, -1,
                      "Audit directory \"%s\" is not a private directory of this user\n",
                      d.c_str());
    return "";
  }
  return d;
}

// Every audit file's name and every record carry it: the kernel is asked at
// most once a second.
std::string host_name() {
  return os_host_name();
}

// Removes, once per directory and process, the audit files ("ba<host>.<pid>.
// <seq>" and its ".raw" log) of this host's processes that no longer run:
// a killed make cleans up nothing, and no later run of its own would.
void sweep_dead_audits(const std::string& dir, const std::string& host) {
  static std::set<std::string> swept;
  if (!swept.insert(dir).second) return;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const std::string prefix = "ba" + host + ".";
  const long self = static_cast<long>(getpid());
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (std::strncmp(n, prefix.c_str(), prefix.size()) != 0) continue;
    const char* p = n + prefix.size();
    if (*p < '0' || *p > '9') continue;
    char* end = nullptr;
    errno = 0;
    long pid = std::strtol(p, &end, 10);
    if (errno != 0 || *end != '.' || pid <= 0 || pid == self) continue;
    const char* q = end + 1;
    bool digits = true;
    for (int i = 0; i < 3; ++i) digits = digits && q[i] >= '0' && q[i] <= '9';
    if (!digits || (q[3] != '\0' && std::strcmp(q + 3, ".raw") != 0)) continue;
    // Alive, or not ours to ask about: kept.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat sb;
    if (fstatat(dirfd(d), n, &sb, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(sb.st_mode) ||
        sb.st_uid != geteuid())
      continue;
    unlinkat(dirfd(d), n, 0);
  }
  closedir(d);
}

}  // namespace

std::string bldr_cr_root(const tbs_cr_t& cr) {
  return std::string(bldr_cr_root_in(cr));
}

std::string_view bldr_cr_root_in(const tbs_cr_t& cr) {
  // Relative names start at the repository's root in the copy area: the
  // target's absolute pathname ends with its own object's name.
  const std::string_view target = cr.target ? cr.target : "";
  for (uint32_t i = 0; i < cr.n_mfs; ++i) {
    const tbs_cr_mfs_obj_t& o = cr.mfs_objs[i];
    if (!(o.flags & TBS_CR_OBJ_BUILT_DO) || !o.name || !o.name[0] || o.name[0] == '/') continue;
    // The target ends with "/" and the name.
    const std::string_view name = o.name;
    const size_t root = target.size() - name.size() - 1;
    if (target.size() > name.size() + 1 && target[root] == '/' &&
        target.compare(root + 1, name.size(), name) == 0)
      return target.substr(0, root);
  }
  const char* w = cr.where_dir ? std::strchr(cr.where_dir, ':') : nullptr;
  return w ? w + 1 : "";
}

std::string bldr_audit_script_text(list_handle_t script) {
  std::string text;
  bldr_audit_script_text_into(script, &text);
  return text;
}

void bldr_audit_script_text_into(list_handle_t script, std::string* out) {
  std::string& text = *out;
  text.clear();
  // A class cycle's script ends each member's lines with a marker that
  // runs nothing: left out, so the group's record compares equal to the
  // record of the build that found the cycle.
  const char* marker = mf_tgt_java_cycle_member_build_script_end_string();
  // The script is one list of lines per rule instance.
  for (size_t i = 0; script && i < list_count(script); ++i) {
    auto inst = static_cast<list_handle_t>(list_nth(script, i));
    for (size_t k = 0; inst && k < list_count(inst); ++k) {
      const char* line = static_cast<bldr_script_line_t*>(list_nth(inst, k))->text;
      if (line && marker && std::strcmp(line, marker) == 0) continue;
      if (!text.empty()) text += "\n";
      text += line ? line : "";
    }
  }
}

extern "C" {

int bldr_cr_emit_child_build_avoidance_marker_for_parent(void) {
  uint32_t flags = 0;
  char running[1024];
  if (view_audit_get_state(nullptr, running, sizeof running, &flags) != 0 ||
      !(flags & VIEW_AUDIT_ACTIVE))
    return 0;
  return view_audit_marker(au::kChildAvoidance);
}

bldr_audit_t* bldr_audit_begin(const char* tgt_name) {
  return bldr_audit_begin_with_deps(tgt_name, {});
}

}  // extern "C"

namespace {

// The audit this make was started inside, while it is suspended.
struct parent_audit {
  bool saved = false;
  std::string file;
  uint32_t flags = 0;
  view_bhandle_t bhandle{};
} g_parent;

}  // namespace

extern "C" {

int bldr_audit_suspend_parent(int verbose3) {
  g_parent = parent_audit{};
  // A make that audits nothing of its own (outside every copy area, or
  // with auditing off) leaves what it does to the outer audit.
  char cwd[4096];
  tbs_uuid_t vu{};
  if (std::getenv("TOLVMAKE_NO_AUDIT") || !getcwd(cwd, sizeof cwd) || ws_get_view(cwd, &vu) != 0)
    return 0;
  char file[1024] = "";
  uint32_t flags = 0;
  view_bhandle_t bh{};
  if (view_audit_get_state(&bh, file, sizeof file, &flags) != 0) {
    imsg_print_shared(IMSG_ERROR, "bld/bldr", nullptr, -1, "Unable to get KFS audit state - %s\n",
                      view_last_error());
    return 0;
  }
  if (!(flags & VIEW_AUDIT_ACTIVE)) return 0;
  if (verbose3) {
    imsg_print_shared(IMSG_TRACE, "bld/bldr", nullptr, -1, "Suspending existing KFS audit\n");
    imsg_print_shared(IMSG_KIND9, "bld/bldr", nullptr, -1, "Audit file pathname: \"%s\"\n", file);
  }
  if (view_audit_sync() != 0) {
    imsg_print_shared(IMSG_ERROR, "bld/bldr", nullptr, -1,
                      "Unable to synchronize existing KFS audit - %s\n", view_last_error());
    imsg_print_shared(IMSG_FOLLOWUP, "bld/bldr", nullptr, -1, "Audit file pathname: \"%s\"\n",
                      file);
    return 1001;
  }
  if (view_audit_stop() != 0) {
    imsg_print_shared(IMSG_ERROR, "bld/bldr", nullptr, -1,
                      "Unable to suspend existing KFS audit - %s\n", view_last_error());
    return 1001;
  }
  g_parent.saved = true;
  g_parent.file = file;
  g_parent.flags = flags;
  g_parent.bhandle = bh;
  return 0;
}

int bldr_audit_resume_parent(int verbose3, int* st) {
  if (!g_parent.saved) return 0;
  parent_audit p = g_parent;
  g_parent = parent_audit{};
  view_audit_set_bhandle(&p.bhandle, nullptr);
  if (verbose3) {
    imsg_print_shared(IMSG_TRACE, "bld/bldr", nullptr, -1, "Re-establishing previous KFS audit\n");
    imsg_print_shared(IMSG_KIND9, "bld/bldr", nullptr, -1, "Audit file pathname: \"%s\"\n",
                      p.file.c_str());
  }
  int rc = view_audit_start(p.file.c_str(), p.flags & ~static_cast<uint32_t>(VIEW_AUDIT_ACTIVE));
  if (st) *st = rc;
  return 1;
}

}  // extern "C"

namespace {

const char kCrCat[] = "bld/bldr_cr";

bool cr_traced(int level) {
  return mf_trace_gate(kCrCat, level) != 0;
}

void cr_error(const char* fmt, const char* a, const char* b = "") {
  imsg_print_shared(IMSG_ERROR, kCrCat, nullptr, -1, fmt, a, b);
}

// Places a marker; the view's status (printed when it fails).
int place_marker(uint32_t marker) {
  int st = view_audit_marker(marker);
  if (st != 0) cr_error("Unable to place marker in KFS audit - %s\n", view_last_error());
  return st;
}

// Shows the running audit the object at pn (the builder itself is not
// audited, so it tells the view what it touched): 0 when shown,
// VIEW_ST_NO_FILE when nothing is there (errno says why), else the view's
// status.  The view takes the object's status itself.
int show(const std::string& pn) {
  return view_mfs_set_audited_obj_vobextpn(pn.c_str(), 0);
}

// show() for an object the step needs: false when it is not shown.
bool touch(const std::string& pn) {
  return show(pn) == 0;
}

std::string absolute_in(const char* dir, const std::string& name) {
  return name[0] == '/' ? name : std::string(dir) + "/" + name;
}

// A make's script audits take turns on one audit file: a start empties
// the one the last audit of the make left instead of making a new file,
// and the make removes it when it ends.  Every file made and removed costs
// a target an inode's life (on a file system without a journal the next
// file made nearby searches past the inodes freed in the last minutes).
struct SharedAuditFile {
  std::string path;
  unsigned seq = 0;
  int fd = -1;  // our own descriptor; the view's audit takes a copy of it
  dev_t dev = 0;
  ino_t ino = 0;
  long pid = 0;       // a forked child takes none of its parent's
  bool idle = false;  // no audit is writing it
};
SharedAuditFile g_shared;
int g_sharing = 0;  // makes running in this process

bool is_shared(const char* file) {
  return g_shared.fd >= 0 && file && g_shared.path == file;
}

// Whether the shared file's name still holds it and nothing else names it:
// a script that put another file there, or kept its audit file under a
// second name, keeps what it made from the next audit's emptying.
bool shared_at_its_name() {
  struct stat sb;
  return lstat(g_shared.path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) &&
         sb.st_dev == g_shared.dev && sb.st_ino == g_shared.ino && sb.st_nlink == 1;
}

// Lets go of the shared file; with remove, an idle one of this process is
// removed too (else whoever has it in use removes it as ever).
void forget_shared(bool remove) {
  if (g_shared.fd < 0) return;
  if (remove && g_shared.idle && g_shared.pid == static_cast<long>(getpid()))
    unlink(g_shared.path.c_str());
  close(g_shared.fd);
  g_shared = SharedAuditFile{};
}

// The shared file, emptied, as the next audit's (a copy of our descriptor
// in *fd) when it is idle, this process's and still at its name.
bool take_shared(const std::string& dir, const std::string& host, long pid, unsigned* seq,
                 std::string* path, int* fd) {
  if (g_shared.fd < 0 || !g_shared.idle) return false;
  std::string name;
  bld_bridge_audit_file_name(dir, host, pid, g_shared.seq, &name);
  if (g_shared.pid != pid || name != g_shared.path) {
    forget_shared(g_shared.pid == pid);
    return false;
  }
  if (!shared_at_its_name()) {
    forget_shared(false);  // what is at the name now is not ours to remove
    return false;
  }
  int copy = -1;
  if (ftruncate(g_shared.fd, 0) != 0 || (copy = fcntl(g_shared.fd, F_DUPFD_CLOEXEC, 0)) < 0) {
    forget_shared(true);
    return false;
  }
  g_shared.idle = false;
  *seq = g_shared.seq;
  *path = name;
  *fd = copy;
  return true;
}

// A file just made for a script's audit becomes the shared one.
void share_made(const std::string& path, unsigned seq, long pid, int made) {
  if (g_sharing == 0 || g_shared.fd >= 0 || bldr_cr_keep_audit_files) return;
  struct stat sb;
  int own = fcntl(made, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return;
  if (fstat(own, &sb) != 0) {
    close(own);
    return;
  }
  g_shared.path = path;
  g_shared.seq = seq;
  g_shared.fd = own;
  g_shared.dev = sb.st_dev;
  g_shared.ino = sb.st_ino;
  g_shared.pid = pid;
  g_shared.idle = false;
}

// bldr_cr_get_unique_audit_pn; the file as made is left open in *fd when
// fd is not null.
int unique_audit_pn(const char** container_pn_pp, unsigned* seq_p, const char** hostname_pp,
                    size_t sizeof_pidbuf, char* pidbuf, size_t sizeof_audit_file_pn,
                    char* audit_file_pn, int* fd) {
  static std::string dir, host;
  dir = audit_dir();
  host = host_name();
  if (dir.empty() || host.empty() || sizeof_pidbuf < 2 || sizeof_audit_file_pn < 2) return 1001;
  const long pid = static_cast<long>(getpid());
  std::snprintf(pidbuf, sizeof_pidbuf, "%05ld", pid);
  sweep_dead_audits(dir, host);
  // The name is taken by creating the file, exclusively and private, so no
  // other process can put anything at it between now and the start.
  unsigned seq = 0;
  std::string path, err;
  const bool shared = fd && g_sharing > 0 && !bldr_cr_keep_audit_files &&
                      !mf_trace_gate("bldr_save_audit_files", 3);
  if (shared && take_shared(dir, host, pid, &seq, &path, fd)) {
  } else if (bld_bridge_audit_create_file(dir, host, pid, &seq, &path, fd, &err) != 0) {
    imsg_print_shared(IMSG_ERROR, kCrCat, nullptr, -1, "%s", err.c_str());
    return 1001;
  }
  if (path.size() >= sizeof_audit_file_pn) {
    if (fd) close(*fd);
    if (is_shared(path.c_str())) forget_shared(false);
    unlink(path.c_str());
    cr_error("Unable to generate name of audit file in directory \"%s\" using supplied buffer\n",
             dir.c_str());
    return 1001;
  }
  if (shared && !is_shared(path.c_str())) share_made(path, seq, pid, *fd);
  std::memcpy(audit_file_pn, path.c_str(), path.size() + 1);
  *container_pn_pp = dir.c_str();
  *seq_p = seq;
  *hostname_pp = host.c_str();
  return 0;
}

// bldr_cr_cleanup_audit_files; with raw_gone, the raw log was removed
// already (by the audit's own stop); with keep_shared, the make's shared
// audit file is left for its next audit instead of being removed.
int cleanup_files(const char* audit_file_base_pn, unsigned seq, const char* tmpdir,
                  const char* hostname, const char* pidbuf, bool raw_gone,
                  bool keep_shared = false) {
  const std::string file = audit_file_base_pn ? audit_file_base_pn : "";
  const std::string raw = file + ".raw";
  const bool shared = is_shared(audit_file_base_pn);
  if (bldr_cr_keep_audit_files || mf_trace_gate("bldr_save_audit_files", 3)) {
    if (shared) forget_shared(false);
    imsg_print_shared(IMSG_TRACE, kCrCat, nullptr, -1, au::kMsgLeaving,
                      file.substr(0, file.rfind('/')).c_str());
    imsg_print_shared(IMSG_KIND9, kCrCat, nullptr, -1, "Build script audit file is \"%s\"\n",
                      file.c_str());
    if (!raw_gone) unlink(raw.c_str());
    return 0;
  }
  if (shared && keep_shared && shared_at_its_name()) {
    if (!raw_gone) unlink(raw.c_str());
    g_shared.idle = true;
  } else if (!file.empty()) {
    if (shared) forget_shared(false);
    if (!raw_gone) unlink(raw.c_str());
    if (unlink(file.c_str()) != 0 && errno != ENOENT) {
      const int e = errno;
      // One that cannot be removed is at least emptied.
      const int emptied = truncate(file.c_str(), 0);
      (void)emptied;
      imsg_print_shared(IMSG_WARNING, kCrCat, nullptr, -1, "Unable to remove \"%s\" - %s\n",
                        file.c_str(), std::strerror(e));
      if (mf_getenv("TVANE_AUTO_SAVE_AUDIT_FILES")) bldr_cr_keep_audit_files = true;
    }
  }
  // Files earlier audits of this process left behind.
  if (tmpdir && *tmpdir && hostname && *hostname && pidbuf && *pidbuf)
    for (unsigned s = seq; s-- > 0;) {
      std::string old;
      bld_bridge_audit_file_name(tmpdir, hostname, std::strtol(pidbuf, nullptr, 10), s, &old);
      unlink(old.c_str());
      unlink((old + ".raw").c_str());
    }
  return 0;
}

}  // namespace

extern "C" {

void bldr_audit_share_file(int on) {
  if (on) {
    ++g_sharing;
  } else if (g_sharing > 0 && --g_sharing == 0) {
    forget_shared(true);
  }
}

int bldr_cr_get_unique_audit_pn(const char** container_pn_pp, unsigned* seq_p,
                                const char** hostname_pp, size_t sizeof_pidbuf, char* pidbuf,
                                size_t sizeof_audit_file_pn, char* audit_file_pn) {
  return unique_audit_pn(container_pn_pp, seq_p, hostname_pp, sizeof_pidbuf, pidbuf,
                         sizeof_audit_file_pn, audit_file_pn, nullptr);
}

int bldr_cr_cleanup_audit_files(const char* audit_file_base_pn, unsigned seq, const char* tmpdir,
                                const char* hostname, const char* pidbuf) {
  return cleanup_files(audit_file_base_pn, seq, tmpdir, hostname, pidbuf, false);
}

int bldr_cr_start_audit(const char* audit_file_pname) {
  const int switched = bldr_utl_set_tempfile_umask();
  // Made by the naming, exclusively; a name handed in is made the same way
  // and never followed through a link.
  int fd = open(audit_file_pname, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) fd = open(audit_file_pname, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  int err = errno;
  struct stat sb;
  if (fd >= 0 && (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_uid != geteuid())) {
    close(fd);
    fd = -1;
    err = EPERM;
  }
  if (fd >= 0 && ftruncate(fd, 0) != 0) {
    err = errno;
    close(fd);
    fd = -1;
  }
  if (switched) bldr_utl_set_do_umask();
  if (fd < 0) {
    cr_error("Unable to open \"%s\" - %s\n", audit_file_pname, std::strerror(err));
    return 1001;
  }
  if (close(fd) != 0) {
    imsg_print_shared(IMSG_WARNING, kCrCat, nullptr, -1, "Unable to close \"%s\" - %s\n",
                      audit_file_pname, std::strerror(errno));
    if (mf_getenv("TVANE_AUTO_SAVE_AUDIT_FILES")) bldr_cr_keep_audit_files = true;
    return 1001;
  }
  if (view_audit_start(audit_file_pname, 1) != 0) {
    cr_error("Unable to start KFS audit - %s\n", view_last_error());
    return 1001;
  }
  return 0;
}

int bldr_cr_stop_audit(void) {
  int st = view_audit_stop();
  if (st != 0) cr_error("Unable to stop KFS audit - %s\n", view_last_error());
  return st;
}

int bldr_cr_mark_audit(uint32_t marker) {
  return place_marker(marker);
}

}  // extern "C"

namespace {

// Writes the builder's records held since the audit's start; the view's
// status (printed when it fails: the last of them is a marker).
int release_held() {
  int st = view_audit_hold_records(0);
  if (st != 0) cr_error("Unable to place marker in KFS audit - %s\n", view_last_error());
  return st;
}

// bldr_cr_init_audit; with held, the builder's records are still held
// when it returns (written by release_held, a conversion or the stop).
int init_audit(char* audit_file_pname, size_t sizeof_audit_file_pname, const char* init_dir_pn,
               unsigned* seq_p, const char** tmpdir_p, const char** hostname_p, char* pidbuf,
               size_t sizeof_pidbuf, bool held) {
  assert(audit_file_pname && sizeof_audit_file_pname && init_dir_pn && *init_dir_pn && seq_p &&
         tmpdir_p && hostname_p && pidbuf && sizeof_pidbuf >= 2);
  int made = -1;
  int st = unique_audit_pn(tmpdir_p, seq_p, hostname_p, sizeof_pidbuf, pidbuf,
                           sizeof_audit_file_pname, audit_file_pname, &made);
  if (st != 0) return st;
  // A start that fails part-way undoes itself: no audit is left running
  // and no file behind.
  auto undo = [&](bool stop) {
    if (stop) view_audit_stop();
    if (is_shared(audit_file_pname)) forget_shared(false);
    unlink((std::string(audit_file_pname) + ".raw").c_str());
    unlink(audit_file_pname);
  };
  // The naming made the file just now, exclusively, private and empty: the
  // view's audit starts on it as made, without opening it again.
  if (view_audit_start_made(audit_file_pname, made, 1) != 0) {
    cr_error("Unable to start KFS audit - %s\n", view_last_error());
    undo(false);
    return 1001;
  }
  // The builder's records before the script go to the log as one write.
  view_audit_hold_records(1);
  if ((st = place_marker(au::kInitialDir)) != 0) {
    undo(true);
    return st;
  }
  // The initial directory, in the phase of its own.
  if (!touch(init_dir_pn)) {
    cr_error("Unable to access \"%s\" - %s\n", init_dir_pn, std::strerror(errno));
    undo(true);
    return 1001;
  }
  if (!held && (st = release_held()) != 0) {
    undo(true);
    return st;
  }
  return 0;
}

}  // namespace

extern "C" {

int bldr_cr_init_audit(char* audit_file_pname, size_t sizeof_audit_file_pname,
                       const char* init_dir_pn, unsigned* seq_p, const char** tmpdir_p,
                       const char** hostname_p, char* pidbuf, size_t sizeof_pidbuf) {
  return init_audit(audit_file_pname, sizeof_audit_file_pname, init_dir_pn, seq_p, tmpdir_p,
                    hostname_p, pidbuf, sizeof_pidbuf, false);
}

int bldr_cr_start_script_audit(const bldr_cm_audit_req_t* q, char** audit_pn) {
  *audit_pn = nullptr;
  char* buf = static_cast<char*>(std::malloc(1024));
  if (!buf) {
    cr_error("%s\n", "Out of memory");
    return 1001;
  }
  unsigned seq = 0;
  const char *tmpdir = nullptr, *host = nullptr;
  char pidbuf[16];
  int st = init_audit(buf, 1024, q->curr_wd, &seq, &tmpdir, &host, pidbuf, sizeof pidbuf, true);
  if (st != 0) {
    std::free(buf);
    return st;
  }
  auto fail = [&](int status) {
    view_audit_stop();
    bldr_cr_cleanup_audit(buf);
    return status;
  };
  if ((st = place_marker(au::kPredefDeps)) != 0) return fail(st);
  // A declared dependency without a file (a name only, or a target not
  // made yet) has nothing to show.
  for (size_t i = 0; i < q->kfs_count; ++i) {
    const char* pn = q->kfs_predefs[i];
    if (!pn || !*pn) continue;
    std::string abs = absolute_in(q->curr_wd, pn);
    const int shown = show(abs);
    if (shown == VIEW_ST_NO_FILE) continue;
    if (shown != 0) {
      cr_error("Unable to access predefined dependency \"%s\" - %s\n", pn, view_last_error());
      return fail(1001);
    }
    if (q->seen) q->seen->push_back(abs);
  }
  list_handle_t mk = q->makefiles_in_config_rec;
  if (mk && list_count(mk) && q->tgt_name && fileutl_patt_list_match(mk, q->tgt_name)) {
    if ((st = place_marker(au::kMakefiles)) != 0) return fail(st);
    for (size_t i = 0; q->makefiles_list && i < list_count(q->makefiles_list); ++i) {
      const char* m = static_cast<const char*>(list_nth(q->makefiles_list, i));
      if (m && *m && !touch(absolute_in(q->curr_wd, m)))
        cr_error("Unable to access makefile \"%s\" - %s\n", m, std::strerror(errno));
    }
  }
  if (cr_traced(4))
    imsg_print_shared(IMSG_TRACE, kCrCat, nullptr, -1, "About to process audits...\n");
  if (place_marker(au::kBuildScript) != 0 || release_held() != 0) return fail(1001);
  *audit_pn = buf;
  return 0;
}

void bldr_cr_cleanup_audit(char* audit_pn) {
  if (!audit_pn) return;
  bldr_cr_cleanup_audit_files(audit_pn, 0, "", "", "");
  std::free(audit_pn);
}

}  // extern "C"

namespace {

// bldr_audit_adopt from the working folder cwd.
bldr_audit_t* adopt_in(const char* file, const char* tgt_name, const char* cwd);

// Before the script starts and once it has ended nothing changes the
// view's files under this step but the step itself: the audit's start,
// the conversion and the record read them as of then (a watch hold), each
// file once, instead of again for every object they ask about.  The
// script itself runs outside any hold, so what it or another process
// changes is seen by the next step.
struct view_files_held {
  view_files_held() { os_watch_hold(); }
  ~view_files_held() { os_watch_release(); }
  view_files_held(const view_files_held&) = delete;
  view_files_held& operator=(const view_files_held&) = delete;
};

}  // namespace

bldr_audit_t* bldr_audit_begin_with_deps(const char* tgt_name,
                                         const std::vector<std::string>& declared, int* status) {
  if (status) *status = 0;
  if (std::getenv("TOLVMAKE_NO_AUDIT")) return nullptr;
  // Inside an audit that was not suspended for this make (a tool of its
  // own), the accesses are that audit's.
  uint32_t flags = 0;
  char running[1024];
  if (view_audit_get_state(nullptr, running, sizeof running, &flags) == 0 &&
      (flags & VIEW_AUDIT_ACTIVE))
    return nullptr;
  // Outside every view's copy area a build is judged by times alone; the
  // answer is kept per working directory, as a make asks once a rebuild.
  static std::string last_cwd;
  static bool last_in_view = false;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return nullptr;
  if (last_cwd != cwd) {
    tbs_uuid_t vu{};
    last_cwd = cwd;
    last_in_view = ws_get_view(cwd, &vu) == 0;
  }
  if (!last_in_view) return nullptr;
  view_files_held held;
  std::vector<const char*> names;
  for (const std::string& d : declared) names.push_back(d.c_str());
  std::vector<std::string> seen;
  bldr_cm_audit_req_t q{};
  q.curr_wd = cwd;
  q.tgt_name = tgt_name;
  q.kfs_count = names.size();
  q.kfs_predefs = names.data();
  bldr_audit_makefile_lists(&q.makefiles_in_config_rec, &q.makefiles_list);
  q.seen = &seen;
  char* pn = nullptr;
  int st = bldr_cr_start_script_audit(&q, &pn);
  if (st != 0) {
    if (status) *status = st;
    return nullptr;
  }
  bldr_audit_t* a = adopt_in(pn, tgt_name, cwd);
  a->pn = pn;
  a->declared = std::move(seen);
  return a;
}

extern "C" {

void bldr_audit_free(bldr_audit_t* a) {
  if (a) std::free(a->pn);
  delete a;
}

bldr_audit_t* bldr_audit_adopt(const char* file, const char* tgt_name) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  return adopt_in(file, tgt_name, cwd);
}

}  // extern "C"

namespace {

bldr_audit_t* adopt_in(const char* file, const char* tgt_name, const char* cwd) {
  auto* a = new bldr_audit;
  a->file = file;
  // An incremental target's new record keeps what its previous one used.
  tbs_oid_t el{};
  uint32_t mt = 0;
  std::string tpn = !tgt_name || !*tgt_name ? std::string()
                    : tgt_name[0] == '/'    ? std::string(tgt_name)
                                            : std::string(cwd) + "/" + tgt_name;
  if (tpn.empty() || view_get_oids(tpn.c_str(), 0, &a->prev, &el, &mt) != 0 ||
      (mt != 9 && mt != kViewDoMtype))
    a->prev = tbs_oid_null;
  return a;
}

}  // namespace

extern "C" {

int bldr_audit_end(bldr_audit_t* a, int script_rc, const char* tgt_name, list_handle_t script) {
  return bldr_audit_end_with_deps(a, script_rc, tgt_name, script, {});
}

}  // extern "C"

int bldr_audit_end_with_deps(bldr_audit_t* a, int script_rc, const char* tgt_name,
                             list_handle_t script, const std::vector<std::string>& declared) {
  if (!a) return 0;
  view_files_held held;
  // The records this process's audit wrote come back from the stop: the
  // file is not read again.
  std::string records;
  int whole = 0;
  int st = view_audit_stop_records(&records, &whole);
  bldr_audit_rec_t in;
  if (script_rc == 0) in.script = bldr_audit_script_text(script);
  in.declared = declared;
  if (whole) in.records = &records;
  return bldr_audit_record(a, st, script_rc, tgt_name, in);
}

int bldr_audit_record(bldr_audit_t* a, int stop_status, int script_rc, const char* tgt_name,
                      const bldr_audit_rec_t& in) {
  if (!a) return 0;
  view_files_held held;
  int st = stop_status;
  const std::vector<std::string>& declared = in.declared;
  char here[4096] = "";
  if (!getcwd(here, sizeof here)) here[0] = 0;
  const std::string tgt_abs = tgt_name && tgt_name[0] == '/'
                                  ? tgt_name
                                  : std::string(here) + "/" + (tgt_name ? tgt_name : "");
  bldr_cr_keep_audit_files = false;
  bldr_cr_child_full_avoidance_seen = false;
  bldr_audit_rbld_can_be_reused = false;
  bldr_cr_audit_table_t* table = bldr_cr_create_audit_table(true);
  const int here_view_st = ws_get_view(here, &table->view);
  const tbs_uuid_t here_view = table->view;
  table->cwd = here;
  if (in.records) {
    if (st == 0 && script_rc == 0) st = bldr_cr_read_audit_bytes(table, *in.records);
  } else {
    int fd = open(a->file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (st == 0 && fd >= 0 && script_rc == 0) st = bldr_cr_read_audit_file(table, fd);
    if (fd >= 0) close(fd);
  }
  const tbs_oid_t prev_do = a->prev;
  // Processing of what the audit saw, unless the script failed.
  bldr_cr_proc_out_t proc;
  std::vector<std::string> seen_declared;  // the declared dependencies the processing tied
  if (st == 0 && script_rc == 0) {
    bldr_cr_proc_args_t pa;
    pa.target = tgt_abs;
    pa.tgt_name = tgt_name ? tgt_name : "";
    char area_root[4096] = "";
    if (ws_find_ws_root_external(here, sizeof area_root, area_root) != 0) area_root[0] = 0;
    const std::string in_area = std::string(area_root) + "/";
    for (const std::string& d : declared) {
      std::string pn = d[0] == '/' ? d : std::string(here) + "/" + d;
      struct stat sb;
      // Only files of the copy area that were there when the script
      // started are the view's declared dependencies.
      if (area_root[0] && pn.compare(0, in_area.size(), in_area) == 0 &&
          lstat(pn.c_str(), &sb) == 0 &&
          std::find(a->declared.begin(), a->declared.end(), pn) != a->declared.end())
        pa.declared.push_back(pn);
    }
    seen_declared = pa.declared;
    if (bldr_opts_current) {
      pa.no_do = bldr_opts_get_patt_list(bldr_opts_current, BLDR_OPTS_PATT_NO_DO_FOR_SIB);
      pa.no_sib_do_in =
          bldr_opts_get_patt_list(bldr_opts_current, BLDR_OPTS_PATT_NO_SIB_DO_CONTAINED_IN);
      pa.incr_repo_sib =
          bldr_opts_get_patt_list(bldr_opts_current, BLDR_OPTS_PATT_INCR_REPOSITORY_SIB);
    }
    pa.makefiles_critical = bldr_audit_makefiles_critical();
    pa.access_cb = mf_dirent_update;
    st = bldr_cr_process_audit_table(table, pa, &proc);
  }
  // An inconsistent audit, or the save-audit-files trace, keeps the file
  // for inspection; a caller may keep it for itself.
  // Records handed back by the stop: it removed the raw log already.
  if (!in.keep_file) {
    cleanup_files(a->file.c_str(), 0, "", "", "", in.records != nullptr, true);
  } else {
    if (is_shared(a->file.c_str())) forget_shared(false);
    if (!in.records) unlink((a->file + ".raw").c_str());
  }
  bldr_audit_free(a);
  if (script_rc != 0) {  // a failing script stores nothing
    bldr_cr_destroy_audit_table(table);
    return 0;
  }
  bldr_audit_rbld_can_be_reused =
      st == 0 && proc.new_dos.empty() && bldr_cr_child_full_avoidance_seen;
  if (st != 0 || proc.new_dos.empty()) {
    bldr_cr_destroy_audit_table(table);
    return st;
  }

  // The record: the objects the processing kept, named inside their
  // repository.
  bldr_cr_draft_t draft;
  std::vector<std::string>& names = draft.names;
  std::vector<tbs_cr_mfs_obj_t>& mfs = draft.mfs;
  // The texts of the symbolic links among them: those the script read, and
  // those it made (read now), so that a winkin makes the same links.
  std::vector<std::string>& link_texts = draft.link_texts;
  std::vector<uint32_t>& link_objs = draft.link_objs;
  names.reserve(proc.objs.size() + declared.size());
  // The target's own object, and whether a rename put it at its name.
  tbs_oid_t target_oid{};
  bool target_found = false, target_renamed = false;
  for (const bldr_cr_obj_rec_t* r : proc.objs) {
    if (!target_found && r->ftype == TBS_CR_FTYPE_FILE && bldr_cr_rec_abs_pn(table, r) == tgt_abs) {
      target_found = true;
      target_oid = r->oid;
      target_renamed = r->prev_occupant != nullptr;
    }
    if (r->ftype == TBS_CR_FTYPE_SLINK) {
      std::string text = r->has_link ? r->link : "";
      if (!r->has_link && (r->flags & OBJDESC_CREATED)) {
        char buf[1024];
        ssize_t n = readlink(bldr_cr_rec_abs_pn(table, r).c_str(), buf, sizeof buf);
        if (n > 0 && static_cast<size_t>(n) < sizeof buf) text.assign(buf, static_cast<size_t>(n));
      }
      if (!text.empty()) {
        link_texts.push_back(text);
        link_objs.push_back(static_cast<uint32_t>(mfs.size()));
      }
    }
    tbs_cr_mfs_obj_t o{};
    o.oid = r->oid;
    o.mtime = r->mtime;
    o.dir_oid = r->parent;
    o.vob_index = TBS_CR_VOB_NONE;
    o.flags = r->flags;
    o.ftype = r->ftype ? r->ftype : static_cast<uint32_t>(TBS_CR_FTYPE_FILE);
    o.mtype = r->mtype;
    o.elem_oid = r->elem;
    // A hijacked file is known by name and time, as the lookup sees it: under
    // its version's identity another view would take this build's object.
    if (o.mtype == 8 && o.ftype == TBS_CR_FTYPE_FILE &&
        bldr_audit_hijacked(bldr_cr_rec_abs_pn(table, r).c_str())) {
      o.oid = tbs_oid_null;
      o.mtype = 19;
    }
    names.push_back(bldr_cr_rec_rel_pn(table, r));
    mfs.push_back(o);
  }
  std::vector<std::string> jnames;
  std::vector<int> jmade;
  for (const bldr_cr_java_access_t& j : table->java_accesses) {
    jnames.push_back(j.pn[0] == '/' ? j.pn : std::string(here) + "/" + j.pn);
    jmade.push_back((j.produced ? 1 : 0) | (j.group_end ? 2 : 0));
  }
  bldr_cr_destroy_audit_table(table);
  // Declared dependencies the audit did not see at the start (outside the
  // copy area, or an outside tool's build) are named as such too: a change
  // of one still calls for a rebuild.
  {
    tbs_cr_t probe{};
    probe.target = const_cast<char*>(tgt_abs.c_str());
    for (size_t i = 0; i < mfs.size(); ++i) mfs[i].name = names[i].data();
    probe.n_mfs = static_cast<uint32_t>(mfs.size());
    probe.mfs_objs = mfs.data();
    std::string w = "h:" + std::string(here);
    probe.where_dir = w.data();
    const std::string base = bldr_cr_root(probe);
    for (const std::string& d : declared) {
      std::string pn = d[0] == '/' ? d : std::string(here) + "/" + d;
      if (std::find(seen_declared.begin(), seen_declared.end(), pn) != seen_declared.end())
        continue;
      bool found = false;
      for (size_t i = 0; i < mfs.size(); ++i)
        if ((names[i][0] == '/' ? names[i] : base + "/" + names[i]) == pn) {
          mfs[i].flags |= TBS_CR_OBJ_MAKEFILE_DEP;
          found = true;
        }
      struct stat sb;
      if (found || lstat(pn.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
      tbs_cr_mfs_obj_t o{};
      uint32_t mtype = 0;
      view_get_oids(pn.c_str(), 0, &o.oid, &o.elem_oid, &mtype);
      o.mtime = static_cast<int64_t>(sb.st_mtime);
      o.vob_index = TBS_CR_VOB_NONE;
      o.flags = TBS_CR_OBJ_MAKEFILE_DEP;
      if (mtype == 9 || mtype == kViewDoMtype) o.flags |= TBS_CR_OBJ_DO_DEP;
      o.ftype = TBS_CR_FTYPE_FILE;
      o.mtype = mtype;
      bool below = pn.compare(0, base.size() + 1, base + "/") == 0;
      names.push_back(below ? pn.substr(base.size() + 1) : pn);
      mfs.push_back(o);
    }
  }
  // Makefiles read from outside the views, which the audit never sees.
  for (const bldr_audit_outside_mf_t& m : bldr_audit_outside_makefiles(tgt_name, here)) {
    if (std::find(names.begin(), names.end(), m.pn) != names.end()) continue;
    tbs_cr_mfs_obj_t o{};
    o.mtime = m.mtime;
    o.vob_index = TBS_CR_VOB_NONE;
    o.flags =
        TBS_CR_OBJ_DETECTED_DEP | (bldr_audit_makefiles_critical() ? 0 : TBS_CR_OBJ_NONCRITICAL);
    o.ftype = TBS_CR_FTYPE_FILE;
    names.push_back(m.pn);
    mfs.push_back(o);
  }
  std::string text = in.script;
  // An incremental target's record says so: a later lookup refuses a
  // candidate whose flag and the makefile's directive disagree.
  const bool incremental =
      in.incremental >= 0 ? in.incremental != 0 : bldr_audit_is_incremental(tgt_name);
  // Merge: the previous record's dependencies that this build did not
  // touch stay (an archive's earlier members were not read this time).
  if (incremental) {
    const bool t3 = mf_trace_gate("bld/bldr_cr", 3) != 0;
    // Named another way than the make names it (through a link): the new
    // object whose name ends in the target's.
    const std::string tail = std::string("/") + tgt_name;
    for (size_t i = 0; !target_found && i < mfs.size(); ++i)
      if ((mfs[i].flags & TBS_CR_OBJ_BUILT_DO) &&
          (names[i] == tgt_name ||
           (names[i].size() > tail.size() &&
            names[i].compare(names[i].size() - tail.size(), tail.size(), tail) == 0))) {
        target_found = true;
        target_oid = mfs[i].oid;
      }
    if (target_found) {
      if (t3)
        imsg_print_shared(IMSG_TRACE, "bld/bldr_cr", nullptr, -1, "Final target OID: %s (%s)\n",
                          bldr_cr_oid_text(target_oid).c_str(), tgt_name);
      for (tbs_cr_mfs_obj_t& o : mfs)
        if (tbs_oid_eq(&o.oid, &target_oid))
          o.flags |= OBJDESC_TARGET | (target_renamed ? uint32_t{OBJDESC_TARGET_RENAMED} : 0u);
    } else if (t3) {
      imsg_print_shared(IMSG_TRACE, "bld/bldr_cr", nullptr, -1,
                        "Found no actual file at the specified name, punting...\n");
    }
    // The previous record is that of the object the name held before the
    // build (the one a rename onto the name replaced).
    tbs_cr_t prev_cr{};
    bool from_cache = false, from_vob = false;
    if (target_found && !tbs_oid_is_null(&prev_do)) {
      from_cache = bldr_cr_cache_fetch_own_or_dir(&prev_do, &prev_cr) == 1;
      vob_vob_h_t_struct* pv = nullptr;
      uint32_t pdbid = 0, pcr = 0;
      if (!from_cache && vob_do_oid_to_vobh(&prev_do, &pv, &pdbid) == 0 &&
          vob_do_get_cr(pv, &prev_do, &prev_cr, &pcr) == 0)
        from_vob = true;
      if (!from_cache && !from_vob && t3)
        imsg_print_shared(IMSG_TRACE, "bld/bldr_cr", nullptr, -1,
                          "No CR for previous DO in VOB or view - %s\n", "not found");
    }
    int mst = from_cache || from_vob ? bldr_cr_merge_prev_cr(prev_cr, &draft) : 0;
    if (from_vob) tbs_cr_free(&prev_cr);
    if (mst != 0) return mst;
  }
  // The names are final: point the objects at them.
  for (size_t i = 0; i < mfs.size(); ++i) mfs[i].name = names[i].data();
  char cwd[4096] = "";
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  std::string target =
      tgt_name && tgt_name[0] == '/' ? tgt_name : std::string(cwd) + "/" + tgt_name;
  std::string host = host_name(), where = host + ":" + cwd;
  // The names of this process's user and group and its platform, read once
  // a process: each record of a build carries them.
  struct who_t {
    uid_t uid;
    gid_t gid;
    std::string user, group, platform;
  };
  static const who_t who = [] {
    who_t w{getuid(), getgid(), {}, {}, {}};
    struct passwd* pw = getpwuid(w.uid);
    struct group* gr = getgrgid(w.gid);
    w.user = pw ? pw->pw_name : std::to_string(w.uid);
    w.group = gr ? gr->gr_name : std::to_string(w.gid);
    struct utsname un {};
    uname(&un);
    w.platform = std::string(un.sysname) + " " + un.release;
    return w;
  }();
  std::string user = who.user, group = who.group, platform = who.platform;
  static char empty[] = "";
  char* scripts[1] = {text.data()};
  tbs_cr_t cr{};
  cr.format = TBS_CR_FORMAT;
  cr.build_time = static_cast<int64_t>(time(nullptr));  // the audit's time, stated outright
  cr.uid = static_cast<int32_t>(who.uid);
  cr.gid = static_cast<int32_t>(who.gid);
  cr.user = user.data();
  cr.group = group.data();
  cr.host = host.data();
  cr.platform = platform.data();
  cr.where_dir = where.data();
  cr.view_tag = empty;
  cr.view_loc = empty;
  cr.target = target.data();
  cr.n_mfs = static_cast<uint32_t>(mfs.size());
  cr.mfs_objs = mfs.data();
  std::vector<tbs_cr_slink_t> slinks;
  for (size_t i = 0; i < link_texts.size(); ++i)
    slinks.push_back(tbs_cr_slink_t{link_texts[i].data(), link_objs[i]});
  cr.n_slinks = static_cast<uint32_t>(slinks.size());
  cr.slinks = slinks.empty() ? nullptr : slinks.data();
  cr.n_scripts = 1;
  cr.scripts = scripts;
  std::vector<char*> vars;
  for (const std::string& v : in.vars) vars.push_back(const_cast<char*>(v.c_str()));
  cr.n_vars = static_cast<uint32_t>(vars.size());
  cr.vars = vars.empty() ? nullptr : vars.data();
  // What the script made is a derived object of the view from now on: a
  // later rebuild writing it in place makes a new one, with its own record.
  const std::string root = bldr_cr_root(cr);
  tbs_uuid_t vu{};
  view_handle_t* vh = nullptr;
  // The directory's view as the record began, within the same hold: asked
  // again only from another directory.
  const bool same_dir = std::strcmp(cwd, here) == 0;
  if (same_dir) vu = here_view;
  if ((same_dir ? here_view_st : ws_get_view(cwd, &vu)) == 0 &&
      view_get_handle_by_uuid(&vu, nullptr, nullptr, 0, &vh) == 0 && vh) {
    for (const tbs_cr_mfs_obj_t& o : mfs) {
      if (!(o.flags & TBS_CR_OBJ_BUILT_DO) || o.ftype != TBS_CR_FTYPE_FILE) continue;
      std::string pn = o.name[0] == '/' ? o.name : root + "/" + o.name;
      view_obj_register(vh, pn.c_str(), kViewDoMtype, &o.oid, nullptr);
    }
    view_free_handle(vh);
  }
  if (in.made)
    for (const tbs_cr_mfs_obj_t& o : mfs)
      if ((o.flags & TBS_CR_OBJ_BUILT_DO) && o.ftype == TBS_CR_FTYPE_FILE)
        in.made->push_back(o.name[0] == '/' ? o.name : root + "/" + o.name);
  // The repository keeps the derived objects for other views; a failure
  // there costs them a rebuild, never this build.
  bldr_store_keep_t keep;
  bldr_cm_store_dos(&cr, cwd, root.c_str(), &keep);
  // The cache is an accelerator: a failure to keep the record costs a
  // rebuild later, never this build.
  if (bldr_cr_cache_read_own() == 0) bldr_cr_cache_add(nullptr, &cr);
  std::vector<const char*> jptrs;
  for (const std::string& n : jnames) jptrs.push_back(n.c_str());
  bldr_cr_infer_after_audit(tgt_name, target.c_str(), jptrs.size(), jptrs.data(), jmade.data());
  return 0;
}
