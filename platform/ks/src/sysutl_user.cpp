// sysutl_user.cpp - users by login name and by SID, from the user database.

#include "ks/sysutl_user.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ks/strutl.h"

namespace {

// Login names longer than this are refused before the user database sees them.
constexpr size_t kMaxLogin = 255;

// Runs getpwnam_r / getpwuid_r with a buffer that grows until it fits.
template <typename Fn>
int sysutl__getpw(Fn fn, struct passwd* pw, std::vector<char>& buf) {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  buf.resize(hint > 0 ? static_cast<size_t>(hint) : 4096);
  for (;;) {
    struct passwd* res = nullptr;
    int rc = fn(pw, buf.data(), buf.size(), &res);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0) return SYSUTL_USER_FAILED;
    return res ? SYSUTL_USER_OK : SYSUTL_USER_UNKNOWN;
  }
}

}  // namespace

extern "C" {

int sysutl_user_to_usid(const char* login, int flags, credutl_sid_t* sid) {
  (void)flags;
  if (!login || !sid || !*login || std::strlen(login) > kMaxLogin) return SYSUTL_USER_FAILED;
  struct passwd pw;
  std::vector<char> buf;
  int rc = sysutl__getpw([login](struct passwd* p, char* b, size_t n,
                                 struct passwd** r) { return getpwnam_r(login, p, b, n, r); },
                         &pw, buf);
  if (rc != SYSUTL_USER_OK) return rc;
  credutl_uid_to_sid(pw.pw_uid, sid);
  return SYSUTL_USER_OK;
}

int sysutl_usid_to_user(const uint8_t* sid, int db_only, int flags2, char* out, size_t size) {
  (void)flags2;
  if (out && size) out[0] = '\0';
  uid_t uid;
  if (!sid || !out || credutl_sid_to_uid(sid, &uid) != 0) return 1;
  struct passwd pw;
  std::vector<char> buf;
  int rc = sysutl__getpw([uid](struct passwd* p, char* b, size_t n,
                               struct passwd** r) { return getpwuid_r(uid, p, b, n, r); },
                         &pw, buf);
  if (rc == SYSUTL_USER_OK) return strutl_cpy_buf(out, size, pw.pw_name) ? (out[0] = '\0', 1) : 0;
  if (db_only) return 1;
  strutl_snprintf(out, size, "uid%lu", static_cast<unsigned long>(uid));
  return 0;
}

int sysutl_user_to_fullname(const char* login, char* out, size_t size) {
  if (out && size) out[0] = '\0';
  if (!login || !out || !*login || std::strlen(login) > kMaxLogin) return 1;
  struct passwd pw;
  std::vector<char> buf;
  int rc = sysutl__getpw([login](struct passwd* p, char* b, size_t n,
                                 struct passwd** r) { return getpwnam_r(login, p, b, n, r); },
                         &pw, buf);
  if (rc != SYSUTL_USER_OK || !pw.pw_gecos) return 1;
  const char* g = pw.pw_gecos;
  size_t n = std::strcspn(g, ",");
  if (n == 0) return 1;
  if (n >= size) return (out[0] = '\0', 1);
  std::memcpy(out, g, n);
  out[n] = '\0';
  return 0;
}

}  // extern "C"
