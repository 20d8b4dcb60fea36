// view_audit.cpp - starting, marking, syncing and stopping the audit of a
// build script (view/view_audit.h).
#include "view/view_audit.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "../audit/tvaudit_raw.h"
#include "os/bytes.h"
#include "os/file.h"
#include "tbs/product.h"
#include "view/audit_file.h"
#include "view_int.h"

namespace {

using namespace view;

struct Audit {
  std::string file, raw, stg, root;
  uint32_t flags = 0;
  uint64_t raw_used = 0;  // the bytes of the raw log converted
  // The raw log (read and appended to) and the audit file (appended to),
  // open for the audit's life: the builder's own records and every
  // conversion would otherwise open them by name again.
  int log_fd = -1, file_fd = -1;
  // The raw log and the audit file as opened.
  struct stat log_st = {};
  struct stat file_st = {};
  // The builder's own records while they are held (one write for them
  // all), and its process id for them, asked once.
  bool holding = false;
  uint32_t held_pid = 0;
  std::string held;
  // What the conversions wrote to the audit file, while all of it went
  // through file_fd.
  std::string written;
  bool written_whole = true;
  Audit() = default;
  Audit(const Audit&) = delete;
  Audit& operator=(const Audit&) = delete;
  ~Audit() {
    if (log_fd >= 0) close(log_fd);
    if (file_fd >= 0) close(file_fd);
  }
  std::unique_ptr<audit::Converter> conv;
  // LD_PRELOAD as it was before the start (restored at the stop).
  bool had_preload = false;
  std::string old_preload;
};
std::unique_ptr<Audit> g_audit;
view_bhandle_t g_bhandle{0, 0};
int64_t g_ref_time = 0;

constexpr const char* kEnvBhandle = "TOLVANE_AUDIT_BHANDLE";

// The settings of an audit this process was started inside, taken out of
// its environment by a stop (a make that audits its own scripts) and put
// back by a start of the same audit file: the parent's raw log goes on.
struct Inherited {
  std::string log, roots, file, lib, bhandle, preload;
  bool had_preload = false;
};
std::unique_ptr<Inherited> g_suspended;

// The interposer loaded into this process (a make started by an audited
// script) follows the suspension: while it lasts, nothing this process
// does, nor what it starts with its own settings, goes to the parent.
void interposer(int on) {
  using control_fn = void (*)(int);
  if (auto f = reinterpret_cast<control_fn>(dlsym(RTLD_DEFAULT, "tvaudit_control"))) f(on);
}

std::string env_text(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

void set_or_unset(const char* name, const std::string& v) {
  if (v.empty())
    unsetenv(name);
  else
    setenv(name, v.c_str(), 1);
}

const char* env_or_null(const char* name) {
  const char* v = getenv(name);
  return v && *v ? v : nullptr;
}

// The process id a record of this process carries.
uint32_t record_pid() {
  return g_audit && g_audit->holding ? g_audit->held_pid : static_cast<uint32_t>(getpid());
}

// Writes the held records to the raw log.
int write_held(Audit* a) {
  if (a->held.empty()) return 0;
  int rc = os_write_full(a->log_fd, a->held.data(), a->held.size());
  a->held.clear();
  if (rc != 0) return fail(1001, a->raw + ": " + strerror(errno));
  return 0;
}

// Appends one whole record to the raw log: through fd when the log is
// this process's own audit's (held while the audit holds them), else
// opened by name.
int append_raw(const char* log, int fd, const void* rec, size_t n) {
  const bool own = fd >= 0;
  if (own && g_audit && g_audit->holding && fd == g_audit->log_fd) {
    g_audit->held.append(static_cast<const char*>(rec), n);
    return 0;
  }
  if (!own) fd = open(log, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(1001, std::string(log) + ": " + strerror(errno));
  int rc = os_write_full(fd, rec, n);
  int e = errno;
  if (!own) close(fd);
  if (rc != 0) return fail(1001, std::string(log) + ": " + strerror(e));
  return 0;
}

// One raw record of the builder's own (a marker).
int append_marker(const char* log, int fd, uint32_t marker) {
  unsigned char rec[TVA_RAW_FIXED] = {};
  os_put_le32(rec, TVA_RAW_FIXED);
  os_put_le16(rec + 4, TVA_OP_MARKER);
  os_put_le32(rec + 8, record_pid());
  os_put_le32(rec + 52, marker);
  return append_raw(log, fd, rec, sizeof rec);
}

// One raw record of a read the builder tells of (a reused object).
int append_read(const char* log, int fd, const std::string& path, const struct stat& sb) {
  if (path.size() > TVA_RAW_PATH_MAX) return fail(VIEW_ST_BAD_ARG, "pathname too long");
  std::string rec(TVA_RAW_FIXED, '\0');
  char* p = rec.data();
  os_put_le32(p, static_cast<uint32_t>(TVA_RAW_FIXED + path.size()));
  os_put_le16(p + 4, TVA_OP_READ);
  os_put_le32(p + 8, record_pid());
  os_put_le32(p + 12, static_cast<uint32_t>(sb.st_mode));
  os_put_le64(p + 16, static_cast<uint64_t>(sb.st_dev));
  os_put_le64(p + 24, static_cast<uint64_t>(sb.st_ino));
  os_put_le64(p + 32, static_cast<uint64_t>(sb.st_mtim.tv_sec) * 1000000000u +
                          static_cast<uint64_t>(sb.st_mtim.tv_nsec));
  os_put_le64(p + 40, static_cast<uint64_t>(sb.st_size));
  os_put_le16(p + 48, static_cast<uint16_t>(path.size()));
  rec += path;
  return append_raw(log, fd, rec.data(), rec.size());
}

// Converts what the raw log gained since the last time, appending to the
// audit file; the object table is updated in the same turn.
int convert_more(Audit* a) {
  // The builder's held records are the log's before anything after them.
  if (int st = write_held(a)) return st;
  // What the log gained, read by position (the scripts append through
  // their own descriptors); read by its name, as the scripts find it, when
  // that no longer names the log as made.
  struct stat now {};
  if (lstat(a->raw.c_str(), &now) != 0) return fail(1001, a->raw + ": " + strerror(errno));
  int fd = a->log_fd;
  if (now.st_dev != a->log_st.st_dev || now.st_ino != a->log_st.st_ino) {
    fd = open(a->raw.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(1001, a->raw + ": " + strerror(errno));
  }
  // Read in chunks into a buffer of its own: a string grown by the chunk
  // would clear 64 KiB for the one or two that a step's log holds.  What
  // the log held at its status is read; records appended since are the
  // next conversion's.
  std::string data;
  int rc = 0, e = 0;
  constexpr size_t kChunk = 65536;
  const uint64_t size = now.st_size > 0 ? static_cast<uint64_t>(now.st_size) : 0;
  std::unique_ptr<char[]> chunk(size > a->raw_used ? new char[kChunk] : nullptr);
  while (a->raw_used + data.size() < size) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(kChunk, size - a->raw_used - data.size()));
    ssize_t n =
        os_pread_full(fd, chunk.get(), want, static_cast<int64_t>(a->raw_used + data.size()));
    if (n < 0) {
      rc = -1;
      e = errno;
      break;
    }
    data.append(chunk.get(), static_cast<size_t>(n));
    if (static_cast<size_t>(n) < want) break;
  }
  if (fd != a->log_fd) close(fd);
  if (rc != 0) return fail(1001, a->raw + ": " + strerror(e));
  if (data.empty()) return 0;
  struct Ctx {
    Audit* a;
    const std::string* data;
    std::string out, err;
    size_t used = 0;
  } ctx{a, &data, {}, {}, 0};
  int st = obj_table_update(
      a->stg,
      [](void* vp, ObjTable* t, bool* changed) {
        Ctx* c = static_cast<Ctx*>(vp);
        int r =
            c->a->conv->convert(c->data->data(), c->data->size(), t, &c->out, &c->used, &c->err);
        *changed = true;
        return r;
      },
      // Synced by the entry of the derived objects that follows, or at exit:
      // a record lost to a crash costs a rebuild.
      &ctx, false);
  if (st != 0) return ctx.err.empty() ? st : fail(st, a->raw + ": " + ctx.err);
  // The audit file by its name, as its reader finds it, when that no
  // longer names the file as opened.
  int afd = a->file_fd;
  if (lstat(a->file.c_str(), &now) != 0 || now.st_dev != a->file_st.st_dev ||
      now.st_ino != a->file_st.st_ino) {
    afd = open(a->file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (afd < 0) return fail(1001, a->file + ": " + strerror(errno));
  }
  rc = os_write_full(afd, ctx.out.data(), ctx.out.size());
  e = errno;
  if (afd != a->file_fd && close(afd) != 0 && rc == 0) rc = -1, e = errno;
  if (rc != 0) return fail(1001, a->file + ": " + strerror(e));
  if (afd == a->file_fd && a->written_whole)
    a->written += ctx.out;
  else
    a->written_whole = false;
  a->raw_used += ctx.used;
  return 0;
}

void put_env_back(Audit* a) {
  unsetenv(kEnvBhandle);
  unsetenv(TVA_ENV_LOG);
  unsetenv(TVA_ENV_ROOTS);
  unsetenv(TVA_ENV_FILE);
  unsetenv(TVA_ENV_LIB);
  if (a && a->had_preload)
    setenv("LD_PRELOAD", a->old_preload.c_str(), 1);
  else
    unsetenv("LD_PRELOAD");
}

// Starts the audit on audit_file; made_fd, when not -1, is that file as
// its maker opened it, taken over here.
int start(const char* audit_file, int made_fd, uint32_t flags) {
  struct Owned {
    int fd;
    ~Owned() {
      if (fd >= 0) close(fd);
    }
  } made{made_fd};
  if (!audit_file || audit_file[0] != '/') return fail(VIEW_ST_BAD_ARG, "no audit file pathname");
  if (g_audit) return fail(VIEW_ST_BAD_ARG, "an audit is running already");
  if (g_suspended && g_suspended->file == audit_file) {
    // The audit this process was started inside, resumed on its own log.
    const Inherited& in = *g_suspended;
    setenv(TVA_ENV_LOG, in.log.c_str(), 1);
    set_or_unset(TVA_ENV_ROOTS, in.roots);
    setenv(TVA_ENV_FILE, in.file.c_str(), 1);
    set_or_unset(TVA_ENV_LIB, in.lib);
    set_or_unset(kEnvBhandle, in.bhandle);
    if (in.had_preload)
      setenv("LD_PRELOAD", in.preload.c_str(), 1);
    else
      unsetenv("LD_PRELOAD");
    g_suspended.reset();
    interposer(1);
    return 0;
  }
  // Inside another process's audit, that audit is suspended first.
  if (env_or_null(TVA_ENV_LOG)) return fail(VIEW_ST_BAD_ARG, "an audit is running already");
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return fail(1001, std::string("getcwd: ") + strerror(errno));
  CopyArea ca;
  std::string rel;
  const std::string from = abs_pname(cwd);
  int st = find_copy_area(from, &ca, &rel);
  if (st != 0) return st == 1003 ? fail(1003, "not in a snapshot view") : st;
  char lib[PATH_MAX];
  if (tbs_product_lib_dir("libtvaudit.so", lib, sizeof lib) != 0 || access(lib, R_OK) != 0)
    return fail(1001, std::string("the audit library is not installed: ") + lib);

  auto a = std::make_unique<Audit>();
  a->file = audit_file;
  a->raw = a->file + ".raw";
  a->stg = ca.stg;
  a->flags = flags;
  // The search began at the working folder's name, which has no links, so
  // a root above it is its own real name; any other is resolved.
  char real[PATH_MAX];
  a->root = from == cwd ? ca.root : realpath(ca.root.c_str(), real) ? real : ca.root;
  // The audit file is the builder's, made exclusively (the builder has
  // made it already); a missing one is made the same way.  What stands at
  // the name must be a regular file of ours (a folder named by a setting
  // may be shared): a pipe put there is refused, not waited on.  One
  // handed in as made is both.
  if (made.fd >= 0) {
    a->file_fd = made.fd;
    made.fd = -1;
  } else {
    a->file_fd = open(audit_file, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  if (a->file_fd < 0 && errno == ENOENT)
    a->file_fd =
        open(audit_file, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (a->file_fd < 0 || fstat(a->file_fd, &a->file_st) != 0)
    return fail(1001, a->file + ": " + strerror(errno));
  if (made_fd < 0 && (!S_ISREG(a->file_st.st_mode) || a->file_st.st_uid != geteuid()))
    return fail(1001, a->file + ": " + strerror(EPERM));
  // A raw log left by a killed builder of this name is its own (the
  // directory is this user's): it goes, and the new one is made afresh.
  constexpr int kLogFlags = O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  a->log_fd = open(a->raw.c_str(), kLogFlags, 0600);
  if (a->log_fd < 0 && errno == EEXIST) {
    unlink(a->raw.c_str());
    a->log_fd = open(a->raw.c_str(), kLogFlags, 0600);
  }
  if (a->log_fd < 0 || fstat(a->log_fd, &a->log_st) != 0)
    return fail(1001, a->raw + ": " + strerror(errno));

  // The roots: the copy area and the storage of the repositories it loads.
  std::string roots = a->root;
  view_handle_t* h = nullptr;
  if (open_stg(ca.stg, &h) == 0) {
    uint32_t cursor = 0;
    for (int done = 0; !done;) {
      view_vob_inv_t recs[10];
      int count = 0;
      if (view_inventory_vobs(h, &cursor, 0, 10, recs, &count, &done) != 0 || count == 0) break;
      for (int i = 0; i < count; i++) {
        char host[64], path[1024];
        if (view_vob_get_path(h, &recs[i].replica, sizeof host, host, sizeof path, path) == 0 &&
            path[0] == '/' && !strchr(path, ':'))
          roots += std::string(":") + path;
      }
    }
    view_free_handle(h);
  }
  LoadState ls;
  read_loads(ca.stg, &ls);
  a->conv = std::make_unique<audit::Converter>(a->root, ca.ident.uuid, ls);

  const char* pre = getenv("LD_PRELOAD");
  a->had_preload = pre != nullptr;
  if (pre) a->old_preload = pre;
  std::string preload = pre && *pre ? std::string(lib) + ":" + pre : std::string(lib);
  setenv(TVA_ENV_LOG, a->raw.c_str(), 1);
  setenv(TVA_ENV_ROOTS, roots.c_str(), 1);
  setenv(TVA_ENV_FILE, a->file.c_str(), 1);
  setenv(TVA_ENV_LIB, lib, 1);
  setenv("LD_PRELOAD", preload.c_str(), 1);
  // A make started inside the audit takes its build handle from here.
  setenv(kEnvBhandle,
         (std::to_string(g_bhandle.session) + "." + std::to_string(g_bhandle.builder)).c_str(), 1);
  g_audit = std::move(a);
  return 0;
}

}  // namespace

extern "C" {

int view_audit_start(const char* audit_file, uint32_t flags) {
  return start(audit_file, -1, flags);
}

int view_audit_start_made(const char* audit_file, int fd, uint32_t flags) {
  return start(audit_file, fd, flags);
}

int view_audit_marker(uint32_t marker) {
  if (marker > audit::kChildSalute) return fail(VIEW_ST_BAD_ARG, "no such marker");
  if (g_audit) return append_marker(g_audit->raw.c_str(), g_audit->log_fd, marker);
  // Inside an audit another process runs (a child make): its log.
  const char* log = env_or_null(TVA_ENV_LOG);
  if (!log) return fail(VIEW_ST_NOT_IN_VIEW, "no audit is running");
  return append_marker(log, -1, marker);
}

int view_audit_hold_records(int on) {
  if (!g_audit) return 0;
  if (on) {
    if (!g_audit->holding) g_audit->held_pid = static_cast<uint32_t>(getpid());
    g_audit->holding = true;
    return 0;
  }
  g_audit->holding = false;
  return write_held(g_audit.get());
}

int view_mfs_set_audited_obj_vobextpn(const char* pn, int flags) {
  (void)flags;
  if (!pn || !*pn) return fail(VIEW_ST_BAD_ARG, "no pathname");
  const char* log = g_audit ? g_audit->raw.c_str() : env_or_null(TVA_ENV_LOG);
  if (!log) return fail(VIEW_ST_NOT_IN_VIEW, "no audit is running");
  // The audit names objects by their place in the copy area as resolved:
  // the folder is resolved (once per folder), and a link leaf followed.
  std::string path = abs_pname(pn);
  struct stat sb;
  if (lstat(path.c_str(), &sb) != 0) return fail(VIEW_ST_NO_FILE, path + ": " + strerror(errno));
  char real[PATH_MAX];
  if (S_ISLNK(sb.st_mode) && realpath(path.c_str(), real)) {
    path = real;
    if (lstat(path.c_str(), &sb) != 0) return fail(VIEW_ST_NO_FILE, path + ": " + strerror(errno));
  }
  return append_read(log, g_audit ? g_audit->log_fd : -1, path, sb);
}

int view_audit_sync(void) {
  return g_audit ? convert_more(g_audit.get()) : 0;
}

int view_audit_stop(void) {
  if (!g_audit) {
    // An audit this process was started inside: out of its environment,
    // kept for a start of the same audit file.
    if (env_or_null(TVA_ENV_LOG) && env_or_null(TVA_ENV_FILE)) {
      auto in = std::make_unique<Inherited>();
      in->log = env_text(TVA_ENV_LOG);
      in->roots = env_text(TVA_ENV_ROOTS);
      in->file = env_text(TVA_ENV_FILE);
      in->lib = env_text(TVA_ENV_LIB);
      in->bhandle = env_text(kEnvBhandle);
      in->had_preload = getenv("LD_PRELOAD") != nullptr;
      in->preload = env_text("LD_PRELOAD");
      g_suspended = std::move(in);
    }
    if (env_or_null(TVA_ENV_LOG)) {
      const char* lib = env_or_null(TVA_ENV_LIB);
      const char* pre = getenv("LD_PRELOAD");
      std::string rest;
      if (pre && lib) {
        std::string p = pre;
        size_t at = p.find(lib);
        if (at != std::string::npos) p.erase(at, strlen(lib));
        while (!p.empty() && p[0] == ':') p.erase(0, 1);
        rest = p;
      }
      unsetenv(TVA_ENV_LOG);
      unsetenv(TVA_ENV_ROOTS);
      unsetenv(TVA_ENV_FILE);
      unsetenv(TVA_ENV_LIB);
      unsetenv(kEnvBhandle);
      if (rest.empty())
        unsetenv("LD_PRELOAD");
      else
        setenv("LD_PRELOAD", rest.c_str(), 1);
      interposer(0);
    }
    return 0;
  }
  put_env_back(g_audit.get());
  int st = convert_more(g_audit.get());
  unlink(g_audit->raw.c_str());
  g_audit.reset();
  return st;
}

int view_audit_stop_records(std::string* records, int* whole) {
  records->clear();
  *whole = 0;
  if (!g_audit) return view_audit_stop();
  Audit* a = g_audit.get();
  put_env_back(a);
  int st = convert_more(a);
  unlink(a->raw.c_str());
  struct stat now {};
  if (st == 0 && a->written_whole && a->file_st.st_size == 0 && lstat(a->file.c_str(), &now) == 0 &&
      now.st_dev == a->file_st.st_dev && now.st_ino == a->file_st.st_ino &&
      static_cast<uint64_t>(now.st_size) == a->written.size()) {
    *records = std::move(a->written);
    *whole = 1;
  }
  g_audit.reset();
  return st;
}

int view_audit_get_state(view_bhandle_t* bhandle, char* buf, size_t size, uint32_t* flags) {
  if (flags) *flags = 0;
  if (bhandle) *bhandle = g_bhandle;
  if (buf && size) buf[0] = '\0';
  std::string file;
  uint32_t f = 0;
  if (g_audit) {
    file = g_audit->file;
    f = VIEW_AUDIT_ACTIVE | g_audit->flags;
  } else if (const char* inherited = env_or_null(TVA_ENV_FILE)) {
    if (env_or_null(TVA_ENV_LOG)) {
      file = inherited;
      f = VIEW_AUDIT_ACTIVE;
      unsigned s = 0, b = 0;
      const char* bh = env_or_null(kEnvBhandle);
      if (bhandle && bh && sscanf(bh, "%u.%u", &s, &b) == 2) *bhandle = {s, b};
    }
  }
  if (buf && size) {
    if (file.size() >= size) return fail(VIEW_ST_TOO_SMALL, "buffer too small");
    memcpy(buf, file.c_str(), file.size() + 1);
  }
  if (flags) *flags = f;
  return 0;
}

int view_audit_set_bhandle(const view_bhandle_t* bhandle, const int64_t* ref_time) {
  if (!bhandle) return fail(VIEW_ST_BAD_ARG, "no build handle");
  g_bhandle = *bhandle;
  if (ref_time) g_ref_time = *ref_time;
  return 0;
}

}  // extern "C"
