/*
 * tvaudit.c - libtvaudit.so, preloaded into every process of an audited
 * build script: the file accesses under the audited roots go to the raw log
 * (tvaudit_raw.h), and every program the script starts gets the library
 * and its settings back in its environment, whatever environment it was
 * given.  Statically linked and setuid programs do not load it and are not
 * audited.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "tvaudit_raw.h"

extern char** environ;

#define SETTING_MAX 8192
/* The settings, then the same as "NAME=value" (put back into children's
 * environments), packed one after another in one buffer: a process touches
 * the page or two they fill, not a page of its own for each. */
static char g_settings[4 * SETTING_MAX + 4 * (SETTING_MAX + 32)];
static const char *g_log = "", *g_roots = "", *g_file = "", *g_lib = "";
static char *g_env_log, *g_env_roots, *g_env_file, *g_env_lib;
static int g_on;
static int g_fd = -1;
static __thread int t_busy;

/* The wrapped calls.  The next definition of each is looked up once, in
 * one place for all its callers (a race only looks it up twice). */
#define NEXT(name) static __typeof__(&name) next_##name
NEXT(open);
NEXT(open64);
NEXT(openat);
NEXT(openat64);
NEXT(fopen);
NEXT(fopen64);
NEXT(stat);
NEXT(lstat);
NEXT(stat64);
NEXT(lstat64);
NEXT(fstatat);
NEXT(fstatat64);
NEXT(statx);
NEXT(access);
NEXT(faccessat);
NEXT(opendir);
NEXT(readlink);
NEXT(readlinkat);
NEXT(rename);
NEXT(renameat);
NEXT(renameat2);
NEXT(link);
NEXT(linkat);
NEXT(unlink);
NEXT(unlinkat);
NEXT(rmdir);
NEXT(mkdir);
NEXT(mkdirat);
NEXT(symlink);
NEXT(symlinkat);
NEXT(truncate);
NEXT(truncate64);
NEXT(close);
NEXT(dup2);
NEXT(dup3);
NEXT(write);
NEXT(execve);
NEXT(execvpe);
NEXT(posix_spawn);
NEXT(posix_spawnp);
#define REAL(name) \
  (next_##name ? next_##name : (next_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)))

/* The setting name at `at` ("" when unset or too long); past it. */
static char* copy_setting(char* at, const char* name, const char** out) {
  const char* v = getenv(name);
  size_t n = v ? strlen(v) : 0;
  if (n >= SETTING_MAX) n = 0;
  memcpy(at, v ? v : "", n);
  at[n] = '\0';
  *out = at;
  return at + n + 1;
}

/* "name=value" at `at`; past it. */
static char* put_env(char* at, const char* name, const char* value, char** out) {
  size_t a = strlen(name), b = strlen(value);
  memcpy(at, name, a);
  at[a] = '=';
  memcpy(at + a + 1, value, b + 1);
  *out = at;
  return at + a + b + 2;
}

static void tva_load(void) {
  char* at = g_settings;
  at = copy_setting(at, TVA_ENV_LOG, &g_log);
  at = copy_setting(at, TVA_ENV_ROOTS, &g_roots);
  at = copy_setting(at, TVA_ENV_FILE, &g_file);
  at = copy_setting(at, TVA_ENV_LIB, &g_lib);
  at = put_env(at, TVA_ENV_LOG, g_log, &g_env_log);
  at = put_env(at, TVA_ENV_ROOTS, g_roots, &g_env_roots);
  at = put_env(at, TVA_ENV_FILE, g_file, &g_env_file);
  put_env(at, TVA_ENV_LIB, g_lib, &g_env_lib);
  g_on = g_log[0] == '/' && g_roots[0] == '/';
}

/* Before a fork, the calls a child makes on its way to a program are
 * looked up in the parent, once: looked up in each child, they were a
 * dozen pages of the loader's copied there for nothing. */
static void tva_before_fork(void) {
  (void)REAL(execve);
  (void)REAL(execvpe);
  (void)REAL(close);
  (void)REAL(dup2);
  (void)REAL(dup3);
  (void)REAL(open);
  (void)REAL(open64);
  (void)REAL(openat);
  (void)REAL(openat64);
  (void)REAL(fstatat);
  (void)REAL(write);
}

__attribute__((constructor)) static void tva_init(void) {
  tva_load();
  pthread_atfork(tva_before_fork, NULL, NULL);
}

static int real_close(int fd);

/* The builder's switch (found with dlsym): a make started inside an audit
 * suspends it while it audits its own scripts (off: nothing of this
 * process is recorded and programs it starts keep the environment they
 * are given) and resumes it after (on: the settings are read again from
 * the environment). */
__attribute__((visibility("default"))) void tvaudit_control(int on) {
  t_busy = 1;
  if (g_fd >= 0) real_close(g_fd);
  g_fd = -1;
  if (on)
    tva_load();
  else
    g_on = 0;
  t_busy = 0;
}

/* ---- pathnames ---- */

/* Removes ".", ".." and repeated slashes from an absolute pathname. */
static void normalise(char* p) {
  char* out = p;
  const char* in = p;
  while (*in) {
    while (*in == '/') in++;
    if (!*in) break;
    const char* end = strchr(in, '/');
    size_t n = end ? (size_t)(end - in) : strlen(in);
    if (n == 1 && in[0] == '.') {
    } else if (n == 2 && in[0] == '.' && in[1] == '.') {
      while (out > p && *--out != '/') {
      }
    } else {
      *out++ = '/';
      memmove(out, in, n);
      out += n;
    }
    in += n;
  }
  if (out == p) *out++ = '/';
  *out = '\0';
}

/* The absolute form of path relative to dirfd; 0 when it cannot be had. */
static int absolute(int dirfd, const char* path, char* out, size_t size) {
  if (!path || !*path) return 0;
  if (path[0] == '/') {
    if (strlen(path) >= size) return 0;
    strcpy(out, path);
  } else {
    /* The folder straight into out: a second buffer of PATH_MAX was a
     * page more of stack in every process. */
    if (dirfd == AT_FDCWD) {
      if (!getcwd(out, size)) return 0;
    } else {
      char link[64];
      snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
      ssize_t (*rl)(const char*, char*, size_t) = REAL(readlink);
      ssize_t n = rl(link, out, size - 1);
      if (n <= 0) return 0;
      out[n] = '\0';
    }
    size_t nb = strlen(out), np = strlen(path);
    if (nb + 1 + np >= size) return 0;
    out[nb] = '/';
    memcpy(out + nb + 1, path, np + 1);
  }
  normalise(out);
  return 1;
}

static int under_roots(const char* p) {
  const char* r = g_roots;
  size_t plen = strlen(p);
  while (*r) {
    const char* end = strchr(r, ':');
    size_t n = end ? (size_t)(end - r) : strlen(r);
    if (n > 0 && plen >= n && memcmp(p, r, n) == 0 && (p[n] == '/' || p[n] == '\0')) return 1;
    r += n;
    if (*r == ':') r++;
  }
  return 0;
}

/* ---- the log ---- */

static int log_fd(void) {
  if (g_fd >= 0) return g_fd;
  int (*op)(const char*, int, ...) = REAL(open);
  int fd = op(g_log, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  /* Far above the descriptors programs number themselves. */
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 900);
  if (high >= 0) {
    int (*cl)(int) = REAL(close);
    cl(fd);
    fd = high;
  }
  g_fd = fd;
  return fd;
}

static void put16(unsigned char* p, uint16_t v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
}
static void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}
static void put64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = (unsigned char)(v >> (8 * i));
}

static void emit(int op, int flags, const struct stat* sb, uint64_t size, const char* p1,
                 const char* p2, size_t n2, uint32_t marker) {
  size_t n1 = p1 ? strlen(p1) : 0;
  if (n1 > TVA_RAW_PATH_MAX || n2 > TVA_RAW_PATH_MAX) return;
  size_t len = TVA_RAW_FIXED + n1 + n2;
  unsigned char rec[len]; /* at most two names of TVA_RAW_PATH_MAX */
  memset(rec, 0, TVA_RAW_FIXED);
  put32(rec, (uint32_t)len);
  put16(rec + 4, (uint16_t)op);
  put16(rec + 6, (uint16_t)flags);
  put32(rec + 8, (uint32_t)getpid());
  if (sb) {
    put32(rec + 12, (uint32_t)sb->st_mode);
    put64(rec + 16, (uint64_t)sb->st_dev);
    put64(rec + 24, (uint64_t)sb->st_ino);
    put64(rec + 32, (uint64_t)sb->st_mtim.tv_sec * 1000000000u + (uint64_t)sb->st_mtim.tv_nsec);
    put64(rec + 40, op == TVA_OP_TRUNCATE ? size : (uint64_t)sb->st_size);
  }
  put16(rec + 48, (uint16_t)n1);
  put16(rec + 50, (uint16_t)n2);
  put32(rec + 52, marker);
  if (n1) memcpy(rec + TVA_RAW_FIXED, p1, n1);
  if (n2) memcpy(rec + TVA_RAW_FIXED + n1, p2, n2);
  int fd = log_fd();
  if (fd < 0) return;
  int e = errno;
  ssize_t (*wr)(int, const void*, size_t) = REAL(write);
  while (wr(fd, rec, len) < 0 && errno == EINTR) {
  }
  errno = e;
}

/* Records one access of a name: its status taken after the call (not
 * following a final link when nofollow). */
static void note(int op, int flags, int dirfd, const char* path, int nofollow) {
  if (!g_on || t_busy) return;
  t_busy = 1;
  int e = errno;
  char abs[PATH_MAX];
  if (absolute(dirfd, path, abs, sizeof abs) && under_roots(abs)) {
    struct stat sb;
    int (*fst)(int, const char*, struct stat*, int) = REAL(fstatat);
    if (fst(AT_FDCWD, abs, &sb, nofollow ? AT_SYMLINK_NOFOLLOW : 0) == 0)
      emit(op, flags, &sb, 0, abs, NULL, 0, 0);
  }
  errno = e;
  t_busy = 0;
}

/* The status of a name before a call that removes or moves it. */
typedef struct {
  int ok;
  char abs[PATH_MAX];
  struct stat sb;
} before_t;

static void before(before_t* b, int dirfd, const char* path) {
  b->ok = 0;
  if (!g_on || t_busy) return;
  int e = errno;
  if (absolute(dirfd, path, b->abs, sizeof b->abs) && under_roots(b->abs)) {
    int (*fst)(int, const char*, struct stat*, int) = REAL(fstatat);
    b->ok = fst(AT_FDCWD, b->abs, &b->sb, AT_SYMLINK_NOFOLLOW) == 0;
  }
  errno = e;
}

static int exists(int dirfd, const char* path) {
  struct stat sb;
  int e = errno;
  int (*fst)(int, const char*, struct stat*, int) = REAL(fstatat);
  int r = fst(dirfd, path, &sb, AT_SYMLINK_NOFOLLOW) == 0;
  errno = e;
  return r;
}

/* ---- opens ---- */

static void note_open(int fd, int dirfd, const char* path, int flags, int existed) {
  if (fd < 0 || !g_on || t_busy) return;
  if ((flags & O_TMPFILE) == O_TMPFILE) return; /* a file without a name yet */
  t_busy = 1;
  int e = errno;
  char abs[PATH_MAX];
  struct stat sb;
  if (absolute(dirfd, path, abs, sizeof abs) && under_roots(abs) && fstat(fd, &sb) == 0) {
    int acc = flags & O_ACCMODE;
    if (acc == O_RDONLY && !(flags & O_TRUNC)) {
      emit(S_ISDIR(sb.st_mode) ? TVA_OP_LOOKUP : TVA_OP_READ, 0, &sb, 0, abs, NULL, 0, 0);
    } else {
      int f = (!existed ? TVA_F_CREATED : 0) | ((flags & O_TRUNC) ? TVA_F_TRUNCATED : 0);
      emit(TVA_OP_WRITE, f, &sb, 0, abs, NULL, 0, 0);
      if (acc == O_RDWR) emit(TVA_OP_READ, 0, &sb, 0, abs, NULL, 0, 0);
    }
  }
  errno = e;
  t_busy = 0;
}

static int do_openat(int dirfd, const char* path, int flags, mode_t mode, const char* real) {
  int existed = (flags & O_CREAT) && g_on && !t_busy ? exists(dirfd, path) : 1;
  int fd;
  if (!strcmp(real, "openat")) {
    int (*f)(int, const char*, int, ...) = REAL(openat);
    fd = f(dirfd, path, flags, mode);
  } else {
    int (*f)(int, const char*, int, ...) = REAL(openat64);
    fd = f(dirfd, path, flags, mode);
  }
  note_open(fd, dirfd, path, flags, existed);
  return fd;
}

static mode_t mode_arg(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t m = mode_arg(flags, ap);
  va_end(ap);
  return do_openat(AT_FDCWD, path, flags, m, "openat");
}
int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t m = mode_arg(flags, ap);
  va_end(ap);
  return do_openat(AT_FDCWD, path, flags, m, "openat64");
}
int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t m = mode_arg(flags, ap);
  va_end(ap);
  return do_openat(dirfd, path, flags, m, "openat");
}
int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t m = mode_arg(flags, ap);
  va_end(ap);
  return do_openat(dirfd, path, flags, m, "openat64");
}
int creat(const char* path, mode_t mode) {
  return do_openat(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode, "openat");
}
int creat64(const char* path, mode_t mode) {
  return do_openat(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode, "openat64");
}

static int fopen_flags(const char* m) {
  int plus = m && strchr(m, '+') != NULL;
  switch (m ? m[0] : 'r') {
    case 'w':
      return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a':
      return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default:
      return plus ? O_RDWR : O_RDONLY;
  }
}

static FILE* do_fopen(const char* path, const char* mode, int large) {
  int flags = fopen_flags(mode);
  int existed = (flags & O_CREAT) && g_on && !t_busy ? exists(AT_FDCWD, path) : 1;
  t_busy++;
  FILE* f;
  if (large) {
    FILE* (*r)(const char*, const char*) = REAL(fopen64);
    f = r(path, mode);
  } else {
    FILE* (*r)(const char*, const char*) = REAL(fopen);
    f = r(path, mode);
  }
  t_busy--;
  if (f) note_open(fileno(f), AT_FDCWD, path, flags, existed);
  return f;
}
FILE* fopen(const char* path, const char* mode) {
  return do_fopen(path, mode, 0);
}
FILE* fopen64(const char* path, const char* mode) {
  return do_fopen(path, mode, 1);
}

/* ---- status and names ---- */

#define WRAP_STAT(name, type, nofollow)                            \
  int name(const char* path, struct type* sb) {                    \
    int (*r)(const char*, struct type*) = REAL(name);              \
    int rc = r(path, sb);                                          \
    if (rc == 0) note(TVA_OP_LOOKUP, 0, AT_FDCWD, path, nofollow); \
    return rc;                                                     \
  }
WRAP_STAT(stat, stat, 0)
WRAP_STAT(lstat, stat, 1)
WRAP_STAT(stat64, stat64, 0)
WRAP_STAT(lstat64, stat64, 1)

int fstatat(int dirfd, const char* path, struct stat* sb, int flags) {
  int (*r)(int, const char*, struct stat*, int) = REAL(fstatat);
  int rc = r(dirfd, path, sb, flags);
  if (rc == 0) /* an empty path (AT_EMPTY_PATH) names no file */
    note(TVA_OP_LOOKUP, 0, dirfd, path, flags & AT_SYMLINK_NOFOLLOW);
  return rc;
}
int fstatat64(int dirfd, const char* path, struct stat64* sb, int flags) {
  int (*r)(int, const char*, struct stat64*, int) = REAL(fstatat64);
  int rc = r(dirfd, path, sb, flags);
  if (rc == 0) /* an empty path (AT_EMPTY_PATH) names no file */
    note(TVA_OP_LOOKUP, 0, dirfd, path, flags & AT_SYMLINK_NOFOLLOW);
  return rc;
}
int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* sb) {
  int (*r)(int, const char*, int, unsigned int, struct statx*) = REAL(statx);
  int rc = r(dirfd, path, flags, mask, sb);
  if (rc == 0) /* an empty path (AT_EMPTY_PATH) names no file */
    note(TVA_OP_LOOKUP, 0, dirfd, path, flags & AT_SYMLINK_NOFOLLOW);
  return rc;
}
int access(const char* path, int mode) {
  int (*r)(const char*, int) = REAL(access);
  int rc = r(path, mode);
  if (rc == 0) note(TVA_OP_LOOKUP, 0, AT_FDCWD, path, 0);
  return rc;
}
int faccessat(int dirfd, const char* path, int mode, int flags) {
  int (*r)(int, const char*, int, int) = REAL(faccessat);
  int rc = r(dirfd, path, mode, flags);
  if (rc == 0) note(TVA_OP_LOOKUP, 0, dirfd, path, flags & AT_SYMLINK_NOFOLLOW);
  return rc;
}
DIR* opendir(const char* path) {
  t_busy++;
  DIR* (*r)(const char*) = REAL(opendir);
  DIR* d = r(path);
  t_busy--;
  if (d) note(TVA_OP_LOOKUP, 0, AT_FDCWD, path, 0);
  return d;
}

static void note_readlink(int dirfd, const char* path, const char* text, ssize_t n) {
  if (n < 0 || !g_on || t_busy) return;
  t_busy = 1;
  int e = errno;
  char abs[PATH_MAX];
  struct stat sb;
  int (*fst)(int, const char*, struct stat*, int) = REAL(fstatat);
  if (absolute(dirfd, path, abs, sizeof abs) && under_roots(abs) &&
      fst(AT_FDCWD, abs, &sb, AT_SYMLINK_NOFOLLOW) == 0)
    emit(TVA_OP_READLINK, 0, &sb, 0, abs, text, (size_t)n, 0);
  errno = e;
  t_busy = 0;
}
ssize_t readlink(const char* path, char* buf, size_t size) {
  ssize_t (*r)(const char*, char*, size_t) = REAL(readlink);
  ssize_t n = r(path, buf, size);
  note_readlink(AT_FDCWD, path, buf, n);
  return n;
}
ssize_t readlinkat(int dirfd, const char* path, char* buf, size_t size) {
  ssize_t (*r)(int, const char*, char*, size_t) = REAL(readlinkat);
  ssize_t n = r(dirfd, path, buf, size);
  note_readlink(dirfd, path, buf, n);
  return n;
}

/* A move or a second name: the object's status, both names. */
static void note_two(int op, const before_t* b, int dirfd2, const char* path2) {
  if (!b->ok || t_busy) return;
  t_busy = 1;
  int e = errno;
  char abs2[PATH_MAX];
  if (absolute(dirfd2, path2, abs2, sizeof abs2))
    emit(op, 0, &b->sb, 0, b->abs, abs2, strlen(abs2), 0);
  errno = e;
  t_busy = 0;
}

int renameat2(int d1, const char* p1, int d2, const char* p2, unsigned int flags) {
  before_t b;
  before(&b, d1, p1);
  int (*r)(int, const char*, int, const char*, unsigned int) = REAL(renameat2);
  int rc = r(d1, p1, d2, p2, flags);
  if (rc == 0) note_two(TVA_OP_RENAME, &b, d2, p2);
  return rc;
}
int renameat(int d1, const char* p1, int d2, const char* p2) {
  before_t b;
  before(&b, d1, p1);
  int (*r)(int, const char*, int, const char*) = REAL(renameat);
  int rc = r(d1, p1, d2, p2);
  if (rc == 0) note_two(TVA_OP_RENAME, &b, d2, p2);
  return rc;
}
int rename(const char* p1, const char* p2) {
  before_t b;
  before(&b, AT_FDCWD, p1);
  int (*r)(const char*, const char*) = REAL(rename);
  int rc = r(p1, p2);
  if (rc == 0) note_two(TVA_OP_RENAME, &b, AT_FDCWD, p2);
  return rc;
}
int link(const char* p1, const char* p2) {
  int (*r)(const char*, const char*) = REAL(link);
  int rc = r(p1, p2);
  if (rc == 0) {
    before_t b;
    before(&b, AT_FDCWD, p2);
    note_two(TVA_OP_LINK, &b, AT_FDCWD, p2);
  }
  return rc;
}
int linkat(int d1, const char* p1, int d2, const char* p2, int flags) {
  int (*r)(int, const char*, int, const char*, int) = REAL(linkat);
  int rc = r(d1, p1, d2, p2, flags);
  if (rc == 0) {
    before_t b;
    before(&b, d2, p2);
    note_two(TVA_OP_LINK, &b, d2, p2);
  }
  return rc;
}

static void note_removed(const before_t* b) {
  if (!b->ok || t_busy) return;
  t_busy = 1;
  emit(TVA_OP_REMOVE, 0, &b->sb, 0, b->abs, NULL, 0, 0);
  t_busy = 0;
}
int unlink(const char* path) {
  before_t b;
  before(&b, AT_FDCWD, path);
  int (*r)(const char*) = REAL(unlink);
  int rc = r(path);
  if (rc == 0) note_removed(&b);
  return rc;
}
int unlinkat(int dirfd, const char* path, int flags) {
  before_t b;
  before(&b, dirfd, path);
  int (*r)(int, const char*, int) = REAL(unlinkat);
  int rc = r(dirfd, path, flags);
  if (rc == 0) note_removed(&b);
  return rc;
}
int rmdir(const char* path) {
  before_t b;
  before(&b, AT_FDCWD, path);
  int (*r)(const char*) = REAL(rmdir);
  int rc = r(path);
  if (rc == 0) note_removed(&b);
  return rc;
}
int mkdir(const char* path, mode_t mode) {
  int (*r)(const char*, mode_t) = REAL(mkdir);
  int rc = r(path, mode);
  if (rc == 0) note(TVA_OP_MKDIR, TVA_F_CREATED, AT_FDCWD, path, 1);
  return rc;
}
int mkdirat(int dirfd, const char* path, mode_t mode) {
  int (*r)(int, const char*, mode_t) = REAL(mkdirat);
  int rc = r(dirfd, path, mode);
  if (rc == 0) note(TVA_OP_MKDIR, TVA_F_CREATED, dirfd, path, 1);
  return rc;
}
static void note_symlink(const char* text, int dirfd, const char* path) {
  if (!g_on || t_busy) return;
  before_t b;
  before(&b, dirfd, path);
  if (!b.ok) return;
  t_busy = 1;
  emit(TVA_OP_SYMLINK, TVA_F_CREATED, &b.sb, 0, b.abs, text, strlen(text), 0);
  t_busy = 0;
}
int symlink(const char* text, const char* path) {
  int (*r)(const char*, const char*) = REAL(symlink);
  int rc = r(text, path);
  if (rc == 0) note_symlink(text, AT_FDCWD, path);
  return rc;
}
int symlinkat(const char* text, int dirfd, const char* path) {
  int (*r)(const char*, int, const char*) = REAL(symlinkat);
  int rc = r(text, dirfd, path);
  if (rc == 0) note_symlink(text, dirfd, path);
  return rc;
}
static void note_truncate(const char* path, uint64_t len) {
  if (!g_on || t_busy) return;
  before_t b;
  before(&b, AT_FDCWD, path);
  if (!b.ok) return;
  t_busy = 1;
  emit(TVA_OP_TRUNCATE, 0, &b.sb, len, b.abs, NULL, 0, 0);
  t_busy = 0;
}
int truncate(const char* path, off_t len) {
  int (*r)(const char*, off_t) = REAL(truncate);
  int rc = r(path, len);
  if (rc == 0) note_truncate(path, (uint64_t)len);
  return rc;
}
int truncate64(const char* path, off64_t len) {
  int (*r)(const char*, off64_t) = REAL(truncate64);
  int rc = r(path, len);
  if (rc == 0) note_truncate(path, (uint64_t)len);
  return rc;
}

/* The log's descriptor is the library's own: a program that closes it or
 * reuses its number makes the library open the log again. */
static int real_close(int fd) {
  int (*r)(int) = REAL(close);
  return r(fd);
}
int close(int fd) {
  if (fd >= 0 && fd == g_fd) g_fd = -1;
  return real_close(fd);
}
int dup2(int from, int to) {
  if (to >= 0 && to == g_fd) g_fd = -1;
  int (*r)(int, int) = REAL(dup2);
  return r(from, to);
}
int dup3(int from, int to, int flags) {
  if (to >= 0 && to == g_fd) g_fd = -1;
  int (*r)(int, int, int) = REAL(dup3);
  return r(from, to, flags);
}

/* ---- programs started ---- */

static int has_prefix(const char* s, const char* name) {
  size_t n = strlen(name);
  return strncmp(s, name, n) == 0 && s[n] == '=';
}

/* a, b, c and d one after another in out, cut to size as snprintf would
 * (a forked child about to start a program need not fault in printf). */
static void join(char* out, size_t size, const char* a, const char* b, const char* c,
                 const char* d) {
  const char* parts[4] = {a, b, c, d};
  size_t n = 0;
  for (int i = 0; i < 4; i++) {
    size_t len = strlen(parts[i]);
    if (len > size - 1 - n) len = size - 1 - n;
    memcpy(out + n, parts[i], len);
    n += len;
  }
  out[n] = '\0';
}

/* envp with the settings put back: out has room for the entries of envp
 * and six more; preload a buffer for a merged LD_PRELOAD. */
static char* const* audited_env(char* const* envp, char** out, char* preload, size_t size) {
  size_t n = 0;
  const char* old_preload = NULL;
  for (char* const* e = envp; e && *e; e++) {
    if (has_prefix(*e, TVA_ENV_LOG) || has_prefix(*e, TVA_ENV_ROOTS) ||
        has_prefix(*e, TVA_ENV_FILE) || has_prefix(*e, TVA_ENV_LIB))
      continue;
    if (has_prefix(*e, "LD_PRELOAD")) {
      old_preload = *e + strlen("LD_PRELOAD=");
      continue;
    }
    out[n++] = *e;
  }
  out[n++] = g_env_log;
  out[n++] = g_env_roots;
  out[n++] = g_env_file;
  out[n++] = g_env_lib;
  if (old_preload && strstr(old_preload, g_lib))
    join(preload, size, "LD_PRELOAD=", old_preload, "", "");
  else if (old_preload && *old_preload)
    join(preload, size, "LD_PRELOAD=", g_lib, ":", old_preload);
  else
    join(preload, size, "LD_PRELOAD=", g_lib, "", "");
  out[n++] = preload;
  out[n] = NULL;
  return out;
}

static size_t env_count(char* const* envp) {
  size_t n = 0;
  while (envp && envp[n]) n++;
  return n;
}

static void note_exec(const char* path) {
  if (path && strchr(path, '/')) note(TVA_OP_READ, 0, AT_FDCWD, path, 0);
}

/* Room for the merged LD_PRELOAD entry, as much as it takes up to the
 * bound it is cut at: a forked child about to start a program writes
 * fewer pages of stack. */
static size_t preload_room(char* const* envp) {
  size_t old = 0;
  for (char* const* e = envp; e && *e; e++)
    if (has_prefix(*e, "LD_PRELOAD")) old = strlen(*e);
  size_t n = old + strlen(g_lib) + 2 + sizeof "LD_PRELOAD=";
  return n < SETTING_MAX * 2 + 32 ? n : SETTING_MAX * 2 + 32;
}

#define WITH_ENV(envp, var)             \
  char* var##_buf[env_count(envp) + 7]; \
  char var##_pre[preload_room(envp)];   \
  char* const* var =                    \
      g_on && g_lib[0] ? audited_env(envp, var##_buf, var##_pre, sizeof var##_pre) : (envp)

int execve(const char* path, char* const argv[], char* const envp[]) {
  note_exec(path);
  WITH_ENV(envp, env);
  int (*r)(const char*, char* const*, char* const*) = REAL(execve);
  return r(path, argv, env);
}
int execvpe(const char* file, char* const argv[], char* const envp[]) {
  note_exec(file);
  WITH_ENV(envp, env);
  int (*r)(const char*, char* const*, char* const*) = REAL(execvpe);
  return r(file, argv, env);
}
int execv(const char* path, char* const argv[]) {
  return execve(path, argv, environ);
}
int execvp(const char* file, char* const argv[]) {
  return execvpe(file, argv, environ);
}

/* The variadic forms gather their arguments and go through the above. */
#define GATHER(first, argv)           \
  size_t argc_ = 1;                   \
  va_list ap_;                        \
  va_start(ap_, first);               \
  while (va_arg(ap_, char*)) argc_++; \
  va_end(ap_);                        \
  char* argv[argc_ + 1];              \
  argv[0] = (char*)(first);           \
  va_start(ap_, first);               \
  for (size_t i_ = 1; i_ <= argc_; i_++) argv[i_] = va_arg(ap_, char*);

int execl(const char* path, const char* arg, ...) {
  GATHER(arg, argv);
  va_end(ap_);
  return execve(path, argv, environ);
}
int execlp(const char* file, const char* arg, ...) {
  GATHER(arg, argv);
  va_end(ap_);
  return execvpe(file, argv, environ);
}
int execle(const char* path, const char* arg, ...) {
  GATHER(arg, argv);
  char* const* envp = va_arg(ap_, char* const*);
  va_end(ap_);
  return execve(path, argv, envp);
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* fa,
                const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
  note_exec(path);
  WITH_ENV(envp, env);
  int (*r)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
           char* const*, char* const*) = REAL(posix_spawn);
  return r(pid, path, fa, attr, argv, env);
}
int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* fa,
                 const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
  note_exec(file);
  WITH_ENV(envp, env);
  int (*r)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
           char* const*, char* const*) = REAL(posix_spawnp);
  return r(pid, file, fa, attr, argv, env);
}
