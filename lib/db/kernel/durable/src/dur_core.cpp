// dur_core.cpp -- set-up of the durability state, path resolution, the error
// and log lines, and the low-level file and lock helpers of the modules.
//
// Error line (standard error):  "PXDBK%04d%c *** tvdbk database error %d - %s"
//   followed by ": <detail>" when a detail is given; letter 'I' for -918.
// Log line (standard output):   "PXDBK%04d%c <text>", letter W, I or E.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "dur_internal.h"
#include "os/clock.h"

namespace dur {
int lock_inner_tries = 10;
int lock_inner_pause_ms = 1000;
}  // namespace dur

namespace {

dbk_dur_report_fn g_report = nullptr;
dbk_dur_log_fn g_log = nullptr;
dbk_dur_line_fn g_line = nullptr;

struct err_text {
  int code;
  const char* text;
};

// The kernel's texts of the codes the durability code reports.
const err_text k_err_texts[] = {
    {-1, "database not opened"},
    {-25, "transaction id not supplied"},
    {-26, "transaction already active"},
    {-27, "transaction not active"},
    {-35, "database, path or file name too long"},
    {-49, "invalid pointer"},
    {-900, "no more space on file"},
    {-901, "system error"},
    {-902, "page fault"},
    {-903, "no working file in dio"},
    {-904, "unable to allocate sufficient memory"},
    {-905, "error opening file"},
    {-906, "unable to get access to database taf file"},
    {-907, "database taf/log file error"},
    {-908, "inconsistent database locks"},
    {-909, "file record limit exceeded"},
    {-910, "key file inconsistency"},
    {-911, "maximum concurrent user limit exceeded"},
    {-912, "error seeking in database file"},
    {-913, "invalid file specified"},
    {-914, "error reading from a database/overflow file"},
    {-915, "lock manager synchronization error"},
    {-916, "debug check interrupt"},
    {-917, "network communications error"},
    {-918, "auto-recovery in process"},
    {-919, "error writing to a database/overflow file"},
    {-920, "no lock manager is installed"},
    {-921, "DBUSERID is already being used"},
    {-922, "the lock manager is busy"},
    {-923, "attempt to lock discarded memory"},
    {-924, "tvdbk Semaphore error"},
    {-925, "error in Transaction Journaling File"},
    {-926, "problem in shared memory lock manager"},
};

}  // namespace

const char* dbk_dur_error_text(int code) {
  for (const err_text& e : k_err_texts)
    if (e.code == code) return e.text;
  return "unknown error";
}

void dbk_dur_set_reporters(dbk_dur_report_fn report, dbk_dur_log_fn log) {
  g_report = report;
  g_log = log;
}

int dbk_dur_report(int code, int msgno, const char* fmt, ...) {
  int saved = errno;
  char detail[2048] = "";
  if (fmt && *fmt) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(detail, sizeof detail, fmt, ap);
    va_end(ap);
  }
  int status = code;
  if (g_report) {
    status = g_report(code, msgno, detail);
  } else if (code < 0) {
    fprintf(stderr, "%s%04d%c *** tvdbk database error %d - %s", "PXDBK", msgno,
            code == -918 ? 'I' : 'E', code, dbk_dur_error_text(code));
    if (detail[0]) fprintf(stderr, ": %s", detail);
    fputc('\n', stderr);
    if (code == -916) status = 0;
  }
  errno = saved;
  return status;
}

void dbk_dur_set_line_sink(dbk_dur_line_fn sink) {
  g_line = sink;
}

void dbk_dur_line(const char* fmt, ...) {
  int saved = errno;
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  size_t n = strlen(text);
  while (n && text[n - 1] == '\n') text[--n] = '\0';
  if (g_line) {
    g_line(text);
  } else {
    fprintf(stderr, "%s\n", text);
    fflush(stderr);
  }
  errno = saved;
}

void dbk_dur_log(int msgno, int kind, const char* fmt, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (g_log) {
    g_log(msgno, kind, text);
    return;
  }
  char letter = kind == 1 ? 'W' : kind == 2 ? 'I' : 'E';
  size_t n = strlen(text);
  fprintf(stdout, "%s%04d%c %s%s", "PXDBK", msgno, letter, text,
          (n && text[n - 1] == '\n') ? "" : "\n");
}

#ifdef TOLVANE_FAULT_POINTS
void dbk__fault_point(const char* name) {
  const char* want = getenv("TVANE_FAULT_POINT");
  if (want && strcmp(want, name) == 0) {
    fflush(stdout);
    fflush(stderr);
    kill(getpid(), SIGKILL);
  }
}
#endif

void dbk_dur_init(dbk_dur_t* dur) {
  dbk_dur_close(dur);
  *dur = dbk_dur_t{};
}

void dbk_dur_close(dbk_dur_t* dur) {
  dbk_ovf_close(dur);
  dbk_taf_close(dur);
  dbk_tjf_close(dur);
  dur->files.clear();
  dur->listed.clear();
  dur->ovf_desc.clear();
  dur->ovf_initialised = 0;
  dur->trans_id[0] = 0;
  dur->commit_in_progress = 0;
}

int dbk_dur_set_files(dbk_dur_t* dur, const std::vector<dbk_dur_file_t>& files) {
  if (files.size() > 0xFFFF)
    return dbk_dur_report(-913, 680, "too many database files (%zu)", files.size());
  for (const dbk_dur_file_t& f : files) {
    std::string rel = dbk_dur_relative(dur, f.name);
    if (rel.empty() || rel.size() > 1024)
      return dbk_dur_report(-35, 681, "file name \"%s\"", f.name.c_str());
    if (f.page_size < 28)
      return dbk_dur_report(-913, 682, "page size %u of \"%s\"", f.page_size, f.name.c_str());
  }
  dur->files = files;
  dur->listed.assign(files.size(), 0);
  if (dur->jfill == 0) dur->jbuf.clear();  // resized for the new page sizes on next use
  return 0;
}

std::string dbk_dur_resolve(const dbk_dur_t* dur, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return dur->db_dir + name;
}

std::string_view dbk_dur_relative_in_place(const dbk_dur_t* dur, std::string_view name) {
  if (!dur->db_dir.empty() && name.substr(0, dur->db_dir.size()) == dur->db_dir)
    name.remove_prefix(dur->db_dir.size());
  return name;
}

std::string dbk_dur_relative(const dbk_dur_t* dur, const std::string& name) {
  return std::string(dbk_dur_relative_in_place(dur, name));
}

namespace dur {

int pwritev_all(int fd, const struct iovec* iov, int iovcnt, uint64_t off) {
  // A private copy of the vector, advanced past what each call wrote.
  std::vector<struct iovec> v(iov, iov + iovcnt);
  size_t first = 0;
  while (first < v.size() && v[first].iov_len == 0) first++;
  while (first < v.size()) {
    int cnt = int(std::min<size_t>(v.size() - first, IOV_MAX));
    ssize_t n = pwritev(fd, v.data() + first, cnt, off_t(off));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) {
      errno = ENOSPC;
      return -1;
    }
    off += uint64_t(n);
    size_t left = size_t(n);
    while (first < v.size() && left >= v[first].iov_len) left -= v[first++].iov_len;
    if (left) {
      v[first].iov_base = static_cast<uint8_t*>(v[first].iov_base) + left;
      v[first].iov_len -= left;
    }
    while (first < v.size() && v[first].iov_len == 0) first++;
  }
  return 0;
}

static void sleep_ms(int ms) {
  if (ms <= 0) return;
  struct timespec ts = {ms / 1000, long(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Waits ms milliseconds for a held byte-range lock, trying it again after
// waits that start at 50 us and double: holders keep these locks for a
// header's read and rewrite, and a whole pause lost to a brief overlap
// stalls every writer queued behind the waiter.  0 once the lock is taken;
// -1 with errno EAGAIN when the time ran out (the caller tries once more),
// or another errno when a try failed otherwise.
static int lock_while_waiting(int fd, uint64_t start, uint64_t len, int ms) {
  int64_t left_us = int64_t(ms) * 1000, step_us = 50;
  for (; left_us > step_us; left_us -= step_us, step_us *= 2) {
    struct timespec ts = {time_t(step_us / 1000000), long(step_us % 1000000) * 1000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    if (os_lock_range(fd, OS_LOCK_WRITE, int64_t(start), int64_t(len), 0) == 0) return 0;
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) return -1;
  }
  struct timespec ts = {time_t(left_us / 1000000), long(left_us % 1000000) * 1000L};
  while (left_us > 0 && nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
  errno = EAGAIN;
  return -1;
}

int lock_range(int fd, uint64_t start, uint64_t len, int tries, int pause_ms) {
  if (tries < 1) tries = 1;
  for (int t = 0; t < tries; t++) {
    // One blocking attempt: a few tries a second apart, as the run-time's
    // blocking byte-range lock does, the lock tried again within each pause.
    for (int i = 0; i < lock_inner_tries; i++) {
      if (os_lock_range(fd, OS_LOCK_WRITE, int64_t(start), int64_t(len), 0) == 0) return 0;
      if (errno != EACCES && errno != EAGAIN && errno != EINTR) return -1;
      if (i + 1 < lock_inner_tries) {
        if (lock_while_waiting(fd, start, len, lock_inner_pause_ms) == 0) return 0;
        if (errno != EAGAIN) return -1;
      }
    }
    if (t + 1 < tries) sleep_ms(pause_ms);
  }
  errno = EACCES;
  return -1;
}

int unlock_range(int fd, uint64_t start, uint64_t len) {
  return os_lock_range(fd, OS_LOCK_UNLOCK, int64_t(start), int64_t(len), 0);
}

uint32_t now32() {
  return uint32_t(os_clock_seconds());
}

void new_ident(uint32_t out[2]) {
  uint8_t u[16] = {};
  size_t got = 0;
  while (got < sizeof u) {
    ssize_t n = getrandom(u + got, sizeof u - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += size_t(n);
  }
  if (got < sizeof u) {  // no entropy source: fall back on time and pid
    uint64_t t = uint64_t(time(nullptr)) ^ (uint64_t(getpid()) << 32);
    memcpy(u, &t, sizeof t);
  }
  uint32_t g1 = uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | u[3];
  uint32_t g2 = uint32_t(u[4]) << 8 | u[5];
  uint32_t g3 = uint32_t(u[6]) << 8 | u[7];
  out[0] = (g2 << 16) | g3;
  out[1] = g1;
  if (out[0] == 0 && out[1] == 0) out[1] = 1;
}

int open_nofollow(const std::string& path, int flags) {
  return open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int create_file_atomic(const std::string& path, const void* data, size_t len, size_t pad_to,
                       int* fd) {
  *fd = -1;
  std::string tmp = path + ".new." + std::to_string(getpid());
  std::vector<uint8_t> buf(std::max(len, pad_to), 0);
  memcpy(buf.data(), data, len);
  unlink(tmp.c_str());  // a leftover of an earlier process with this pid
  int t = open_nofollow(tmp, O_RDWR | O_CREAT | O_EXCL);
  if (t < 0) return -1;
  if (os_pwrite_full(t, buf.data(), buf.size(), 0) != 0 || fsync(t) != 0) {
    int e = errno;
    close(t);
    unlink(tmp.c_str());
    errno = e;
    return -1;
  }
  int r = link(tmp.c_str(), path.c_str());
  int e = errno;
  unlink(tmp.c_str());
  if (r != 0) {
    close(t);
    if (e != EEXIST) {
      errno = e;
      return -1;
    }
    *fd = open_nofollow(path, O_RDWR);
    return *fd < 0 ? -1 : 1;
  }
  *fd = t;
  return 0;
}

}  // namespace dur
