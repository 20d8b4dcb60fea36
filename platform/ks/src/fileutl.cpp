// fileutl.cpp - files, private temporary files, login name and time.
//
// The private temporary directory is made once per process (mode 0700,
// mkdtemp) and removed with the files in it at normal exit by the process
// that made it (never by a forked child).

#include "ks/fileutl.h"

#include "ks/imsg.h"
#include "ks/ks_msg.h"
#include "ks/strutl.h"
#include "os/clock.h"
#include "os/cpu.h"
#include "os/file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <fcntl.h>
#include <mutex>
#include <new>
#include <netdb.h>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

std::mutex g_tmp_mu;
std::string g_tmpdir;    // private directory, empty until made
pid_t g_tmpdir_pid = 0;  // process that made it

void fileutl__remove_tmpdir() {
  std::lock_guard<std::mutex> lk(g_tmp_mu);
  if (g_tmpdir.empty() || g_tmpdir_pid != getpid()) return;
  if (DIR* d = opendir(g_tmpdir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      std::string p = g_tmpdir + "/" + e->d_name;
      unlink(p.c_str());
    }
    closedir(d);
  }
  rmdir(g_tmpdir.c_str());
  g_tmpdir.clear();
}

}  // namespace

extern "C" {

int fileutl_stat(const char* path, struct stat* st) {
  if (!path || !st) {
    errno = EINVAL;
    return -1;
  }
  return stat(path, st);
}

int fileutl_cp(const char* from, const char* to, unsigned options) {
  (void)options;
  const imsg_catalog_t* cat = _ks_ks_msg_table_adr();
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    imsg_print(IMSG_ERROR, cat, KS_MSG_OPEN, from, imsg_strerror(errno));
    return -4;
  }
  struct stat st;
  if (fstat(in, &st) != 0) {
    imsg_print(IMSG_ERROR, cat, KS_MSG_READ, from, imsg_strerror(errno));
    close(in);
    return -4;
  }
  // Truncate only after making sure the target is not the source itself.
  int out = open(to, O_WRONLY | O_CREAT | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    imsg_print(IMSG_ERROR, cat, KS_MSG_CREATE, to, imsg_strerror(errno));
    close(in);
    return -4;
  }
  struct stat ost;
  int err = 0;
  if (fstat(out, &ost) != 0)
    err = errno;
  else if (ost.st_dev == st.st_dev && ost.st_ino == st.st_ino)
    err = EINVAL;
  else if (ftruncate(out, 0) != 0)
    err = errno;
  if (err) {
    imsg_print(IMSG_ERROR, cat, KS_MSG_CREATE, to, imsg_strerror(err));
    close(in);
    close(out);
    return -4;
  }
  int rc = 0;
  int write_failed = 0;
  if (os_copy_fd(in, out, &write_failed) != 0) {
    if (write_failed)
      imsg_print(IMSG_ERROR, cat, KS_MSG_WRITE, to, imsg_strerror(errno));
    else
      imsg_print(IMSG_ERROR, cat, KS_MSG_READ, from, imsg_strerror(errno));
    rc = -4;
  }
  close(in);
  if (close(out) != 0 && rc == 0) {
    imsg_print(IMSG_ERROR, cat, KS_MSG_WRITE, to, imsg_strerror(errno));
    rc = -4;
  }
  return rc;
}

int fileutl_rename(const char* from, const char* to) {
  return rename(from, to);
}
int fileutl_rm(const char* path) {
  return unlink(path);
}

namespace {
// The CRC's tables for eight bytes a step (slicing by eight): t[0] the
// byte table, t[k] a byte followed by k zero bytes.
struct CrcTables {
  uint32_t t[8][256];
  CrcTables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};

uint32_t le32(const unsigned char* q) {
  return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
}

#if defined(__x86_64__)
__attribute__((target("pclmul,sse4.1"))) inline __m128i load16(const unsigned char* q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// x's two halves carried past 128 more bits (by the constants k) and added
// to the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold16(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// The same CRC over a multiple of 16 bytes (64 at least) by carry-less
// multiplication: four lanes folded 64 bytes a step, then into one, then
// reduced to 32 bits (Barrett).  c is the running register, not inverted;
// the register after the bytes is returned.  A record of a few kilobytes
// is summed on every read.
__attribute__((target("pclmul,sse4.1"))) uint32_t crc_clmul(uint32_t c, const unsigned char* p,
                                                            size_t len) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124LL);
  const __m128i poly_mu = _mm_set_epi64x(0x1F7011641LL, 0x1DB710641LL);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  __m128i x1 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x2 = load16(p + 16), x3 = load16(p + 32), x4 = load16(p + 48);
  p += 64;
  len -= 64;
  for (; len >= 64; p += 64, len -= 64) {
    x1 = fold16(x1, k1k2, load16(p));
    x2 = fold16(x2, k1k2, load16(p + 16));
    x3 = fold16(x3, k1k2, load16(p + 32));
    x4 = fold16(x4, k1k2, load16(p + 48));
  }
  x1 = fold16(x1, k3k4, x2);
  x1 = fold16(x1, k3k4, x3);
  x1 = fold16(x1, k3k4, x4);
  for (; len >= 16; p += 16, len -= 16) x1 = fold16(x1, k3k4, load16(p));
  // 128 to 64 bits, then 64 to 32, then the reduction.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k3k4, x1, 0x01));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00), x2);
  x2 = x1;
  x1 = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly_mu, 0x10), mask32);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, poly_mu, 0x00), x2);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool have_clmul() {
  return os_cpu_has_clmul() != 0;
}
#endif
}  // namespace

uint32_t fileutl_crc_more(uint32_t crc, const void* buf, size_t len) {
  static const CrcTables tables;
  const auto& t = tables.t;
  const unsigned char* p = static_cast<const unsigned char*>(buf);
  uint32_t c = crc ^ 0xFFFFFFFFu;
#if defined(__x86_64__)
  if (len >= 80 && have_clmul()) {
    const size_t whole = len & ~size_t(15);
    c = crc_clmul(c, p, whole);
    p += whole;
    len -= whole;
  }
#endif
  for (; len >= 8; len -= 8, p += 8) {
    const uint32_t lo = c ^ le32(p), hi = le32(p + 4);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; len; --len, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t fileutl_crc_buffer(const void* buf, size_t len) {
  return fileutl_crc_more(0, buf, len);
}

int fileutl_crc(const char* path, uint32_t* crc) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  uint32_t c = 0;
  unsigned char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    if (n == 0) break;
    c = fileutl_crc_more(c, buf, static_cast<size_t>(n));
  }
  close(fd);
  *crc = c;
  return 0;
}

int fileutl_strip_leaf(const char* path, char* dir, size_t dir_size, char* leaf, size_t leaf_size) {
  std::string p(path ? path : "");
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::string d, l;
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    d = ".";
    l = p;
  } else {
    d = slash == 0 ? "/" : p.substr(0, slash);
    l = p.substr(slash + 1);
  }
  int cut = 0;
  if (dir) cut |= strutl_cpy_buf(dir, dir_size, d.c_str());
  if (leaf) cut |= strutl_cpy_buf(leaf, leaf_size, l.c_str());
  return cut;
}

int fileutl_is_localhost(const char* host) {
  if (!host || !*host) return 0;
  if (strutl_stricoll(host, "localhost") == 0) return 1;
  char me[HOST_NAME_MAX + 1] = {};
  if (gethostname(me, sizeof me - 1) != 0) return 0;
  if (strutl_stricoll(host, me) == 0) return 1;
  std::string shortme(me), shorthost(host);
  shortme = shortme.substr(0, shortme.find('.'));
  shorthost = shorthost.substr(0, shorthost.find('.'));
  return strutl_stricoll(shortme.c_str(), shorthost.c_str()) == 0;
}

const char* fileutl_private_tmpdir(void) {
  std::lock_guard<std::mutex> lk(g_tmp_mu);
  if (!g_tmpdir.empty() && g_tmpdir_pid == getpid()) {
    // Reuse it only while it is still our private directory.
    struct stat st;
    if (lstat(g_tmpdir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 0777) == 0700)
      return g_tmpdir.c_str();
  }
  const char* base = std::getenv("TMPDIR");
  if (!base || base[0] != '/') base = "/tmp";
  std::string tmpl = std::string(base) + "/tolvane-" + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) return nullptr;  // mkdtemp makes the directory 0700
  static bool registered = false;
  g_tmpdir = tmpl;
  g_tmpdir_pid = getpid();
  if (!registered) {
    registered = true;
    std::atexit(fileutl__remove_tmpdir);
  }
  return g_tmpdir.c_str();
}

FILE* fileutl_tmpfile_ext_binary(char* name, size_t name_size, const char* ext) {
  const char* dir = fileutl_private_tmpdir();
  if (!dir) return nullptr;
  std::string e(ext ? ext : "");
  if (e.find('/') != std::string::npos) {  // the suffix must not leave the directory
    errno = EINVAL;
    return nullptr;
  }
  std::string tmpl = std::string(dir) + "/tmp-XXXXXX" + e;
  int fd = mkostemps(tmpl.data(), static_cast<int>(e.size()), O_CLOEXEC);  // mode 0600
  if (fd < 0) return nullptr;
  if (name) {
    if (strutl_cpy_buf(name, name_size, tmpl.c_str()) != 0) {
      unlink(tmpl.c_str());
      close(fd);
      errno = ENAMETOOLONG;
      return nullptr;
    }
  } else {
    unlink(tmpl.c_str());
  }
  FILE* f = fdopen(fd, "w+b");
  if (!f) {
    int err = errno;
    if (name) unlink(tmpl.c_str());
    close(fd);
    errno = err;
  }
  return f;
}

}  // extern "C"

struct fileutl_bw {
  int fd;       // the stream's descriptor (not owned)
  int64_t pos;  // bytes [0, pos) are not yet handed out
};

extern "C" {

fileutl_bw_t* fileutl_bw_start(FILE* f, int flags) {
  (void)flags;
  if (!f) {
    errno = EINVAL;
    return nullptr;
  }
  std::fflush(f);
  int fd = fileno(f);
  int64_t size = 0;
  if (fd < 0 || os_file_size(fd, &size) != 0) return nullptr;
  auto* bw = new (std::nothrow) fileutl_bw;
  if (!bw) {
    errno = ENOMEM;
    return nullptr;
  }
  bw->fd = fd;
  bw->pos = size;
  return bw;
}

int fileutl_bw_fgets(char* buf, size_t size, fileutl_bw_t* bw) {
  if (!buf || size < 2 || !bw) {
    errno = EINVAL;
    return -1;
  }
  if (bw->pos == 0) {
    buf[0] = '\0';
    return 0;
  }
  const int64_t end = bw->pos;
  const int64_t limit = static_cast<int64_t>(size - 1);  // longest piece
  // The piece is at most `limit` bytes ending at `end`; read that window
  // and look in it for the newline that ends the line before this one.
  int64_t from = end > limit ? end - limit : 0;
  size_t n = static_cast<size_t>(end - from);
  if (os_pread_full(bw->fd, buf, n, from) != static_cast<ssize_t>(n)) {
    if (errno == 0) errno = EIO;
    return -1;
  }
  // The byte at end - 1 may be this line's own newline: search before it.
  size_t start = 0;
  for (size_t i = n - 1; i > 0; --i) {
    if (buf[i - 1] == '\n') {
      start = i;
      break;
    }
  }
  if (start > 0) std::memmove(buf, buf + start, n - start);
  n -= start;
  buf[n] = '\0';
  bw->pos = end - static_cast<int64_t>(n);
  return 1;
}

void fileutl_bw_stop(fileutl_bw_t* bw) {
  delete bw;
}

int server_validate_hostname(const char* path, char* host, size_t host_size) {
  if (host && host_size) host[0] = '\0';
  struct stat st;
  if (!path || stat(path, &st) != 0) return 1;
  char me[HOST_NAME_MAX + 1] = {};
  if (gethostname(me, sizeof me - 1) != 0) return 1;
  if (host && host_size && strutl_cpy_buf(host, host_size, me) != 0) return 1;
  return 0;
}

int sysutl_fsync(int fd) {
  return os_fsync(fd);
}

const char* sysutl_myloginname(void) {
  static thread_local char name[256];
  uid_t uid = geteuid();
  struct passwd pw, *res = nullptr;
  char buf[4096];
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res && res->pw_name)
    strutl_cpy_buf(name, sizeof name, res->pw_name);
  else
    strutl_snprintf(name, sizeof name, "uid%lu", static_cast<unsigned long>(uid));
  return name;
}

void date_get_timeval(struct timeval* tv) {
  if (tv) os_clock_timeval(tv);
}

}  // extern "C"
