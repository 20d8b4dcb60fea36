// cm_secret.cpp -- AES-256-GCM sealing under the user's key file.
//
// The cipher comes from nettle: the tools that read a stored password at
// every start (cmireg, nimbotool) would otherwise load the larger crypto
// library, whose own start-up was a third of theirs. The sealed form is the
// standard one (nonce, ciphertext, tag), so either library opens the other's.

#include "cm_secret.h"

#include <fcntl.h>
#include <nettle/gcm.h>
#include <nettle/memops.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cm_store.h"
#include "cmoslc/cm_status.h"
#include "os/file.h"
#include "os/proc.h"

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
const char kKeyFile[] = ".cmi_secret";
const unsigned char kAad[] = "tolvane-cmi";

const char kB64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string cm__b64url(const unsigned char* p, size_t n) {
  std::string out;
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kB64Url[(v >> s) & 63];
  }
  if (n - i == 1) {
    unsigned v = p[i] << 16;
    out += kB64Url[(v >> 18) & 63];
    out += kB64Url[(v >> 12) & 63];
  } else if (n - i == 2) {
    unsigned v = (p[i] << 16) | (p[i + 1] << 8);
    out += kB64Url[(v >> 18) & 63];
    out += kB64Url[(v >> 12) & 63];
    out += kB64Url[(v >> 6) & 63];
  }
  return out;
}

bool cm__unb64url(const std::string& s, std::string& out) {
  out.clear();
  if (s.size() % 4 == 1) return false;
  unsigned acc = 0;
  int bits = 0;
  for (char c : s) {
    const char* at = std::strchr(kB64Url, c);
    if (!c || !at) return false;
    acc = (acc << 6) | static_cast<unsigned>(at - kB64Url);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return true;
}

// The key in memory, with the identity of the file it came from, so that a
// key removed or replaced on disk is noticed at the next use.
struct KeyCache {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {};
  std::string key;
};

KeyCache& cm__key_cache() {
  static auto* c = new KeyCache;
  return *c;
}

// The key file must be the user's alone: a regular file, 0600 or tighter.
int cm__read_key(const std::string& path, std::string& key) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0)
    return CM_STATUS_FAILURE;
  KeyCache& c = cm__key_cache();
  if (c.path == path && c.dev == st.st_dev && c.ino == st.st_ino &&
      c.mtime.tv_sec == st.st_mtim.tv_sec && c.mtime.tv_nsec == st.st_mtim.tv_nsec) {
    key = c.key;
    return 0;
  }
  std::string bytes;
  if (cm_store_read(path, bytes) != 0 || bytes.size() != kKeySize) return CM_STATUS_FAILURE;
  c.path = path;
  c.dev = st.st_dev;
  c.ino = st.st_ino;
  c.mtime = st.st_mtim;
  c.key = bytes;
  key = bytes;
  return 0;
}

// The user's key, made when create is set and none exists yet. Two
// processes making it at once agree on one: the file appears by link(),
// which never replaces an existing key.
int cm__key(bool create, std::string& key) {
  std::string root;
  if (cm_store_root(root) != 0) return CM_STATUS_FAILURE;
  const std::string path = root + "/" + kKeyFile;
  if (cm__read_key(path, key) == 0) return 0;
  if (!create || cm_store_exists(path)) return CM_STATUS_FAILURE;
  if (cm_store_dirs({}, true) != 0) return CM_STATUS_FAILURE;
  unsigned char fresh[kKeySize];
  if (os_random_bytes(fresh, sizeof fresh) != 0) return CM_STATUS_FAILURE;
  char tmp_name[64];
  std::snprintf(tmp_name, sizeof tmp_name, "%s.new.%ld", kKeyFile, static_cast<long>(getpid()));
  const std::string tmp = root + "/" + tmp_name;
  unlink(tmp.c_str());
  int fd = os_open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return CM_STATUS_FAILURE;
  bool ok =
      fchmod(fd, 0600) == 0 && os_write_full(fd, fresh, sizeof fresh) == 0 && os_fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  unlink(tmp.c_str());
  if (!ok) return CM_STATUS_FAILURE;
  return cm__read_key(path, key);
}

}  // namespace

int cm_secret_seal(const std::string& clear, std::string& sealed) {
  sealed.clear();
  if (clear.empty()) return 0;
  std::string key;
  if (cm__key(true, key) != 0) return CM_STATUS_FAILURE;
  std::string buf(kNonceSize + clear.size() + kTagSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(buf.data());
  const bool ok = os_random_bytes(p, kNonceSize) == 0;
  if (ok) {
    struct gcm_aes256_ctx ctx;
    gcm_aes256_set_key(&ctx, reinterpret_cast<const uint8_t*>(key.data()));
    gcm_aes256_set_iv(&ctx, kNonceSize, p);
    gcm_aes256_update(&ctx, sizeof kAad - 1, kAad);
    gcm_aes256_encrypt(&ctx, clear.size(), p + kNonceSize,
                       reinterpret_cast<const uint8_t*>(clear.data()));
    gcm_aes256_digest(&ctx, kTagSize, p + kNonceSize + clear.size());
    explicit_bzero(&ctx, sizeof ctx);
  }
  explicit_bzero(key.data(), key.size());
  if (!ok) return CM_STATUS_FAILURE;
  sealed = cm__b64url(p, buf.size());
  return 0;
}

int cm_secret_open(const std::string& sealed, std::string& clear) {
  clear.clear();
  if (sealed.empty()) return 0;
  std::string raw;
  if (!cm__unb64url(sealed, raw) || raw.size() < kNonceSize + kTagSize) return CM_STATUS_FAILURE;
  std::string key;
  if (cm__key(false, key) != 0) return CM_STATUS_FAILURE;
  const size_t n = raw.size() - kNonceSize - kTagSize;
  const auto* p = reinterpret_cast<const uint8_t*>(raw.data());
  std::string out(n, '\0');
  uint8_t tag[kTagSize];
  struct gcm_aes256_ctx ctx;
  gcm_aes256_set_key(&ctx, reinterpret_cast<const uint8_t*>(key.data()));
  gcm_aes256_set_iv(&ctx, kNonceSize, p);
  gcm_aes256_update(&ctx, sizeof kAad - 1, kAad);
  gcm_aes256_decrypt(&ctx, n, reinterpret_cast<uint8_t*>(out.data()), p + kNonceSize);
  gcm_aes256_digest(&ctx, kTagSize, tag);
  // The tag is compared in constant time; nothing is handed out before.
  const bool ok = memeql_sec(tag, p + kNonceSize + n, kTagSize) != 0;
  explicit_bzero(&ctx, sizeof ctx);
  explicit_bzero(key.data(), key.size());
  if (!ok) {
    explicit_bzero(out.data(), out.size());
    return CM_STATUS_FAILURE;
  }
  clear.swap(out);
  return 0;
}
