// credutl.cpp - SIDs and credentials from the process's identity.

#include "ks/credutl.h"

#include "ks/stg.h"
#include "os/bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

struct credutl_sid_credentials {
  uint8_t bytes[8];  // header (size, group count) followed by the SIDs
};

namespace {

constexpr uint64_t kUnixAuthority = 22;  // S-1-22-...
constexpr int kMaxSubAuth = (CREDUTL_SID_MAX - 9) / 4;

void credutl__make(uint64_t authority, const uint32_t* sub, int n, uint8_t* out) {
  std::memset(out, 0, CREDUTL_SID_MAX);
  out[0] = static_cast<uint8_t>(9 + 4 * n);
  out[1] = 1;
  out[2] = static_cast<uint8_t>(n);
  for (int i = 0; i < 6; ++i) out[3 + i] = static_cast<uint8_t>(authority >> (8 * (5 - i)));
  for (int i = 0; i < n; ++i) os_put_le32(out + 9 + 4 * i, sub[i]);
}

uint64_t credutl__authority(const uint8_t* sid) {
  uint64_t a = 0;
  for (int i = 0; i < 6; ++i) a = (a << 8) | sid[3 + i];
  return a;
}

uint32_t credutl__sub(const uint8_t* sid, int i) {
  return os_le32(sid + 9 + 4 * i);
}

int credutl__unix_id(const uint8_t* sid, uint32_t kind, uint32_t* id) {
  if (!credutl_sid_valid(sid, CREDUTL_SID_MAX) || sid[2] != 2 ||
      credutl__authority(sid) != kUnixAuthority || credutl__sub(sid, 0) != kind)
    return -1;
  *id = credutl__sub(sid, 1);
  return 0;
}

credutl_sid_credentials_t* credutl__pack(const credutl_whole_credentials_t& w) {
  std::vector<uint8_t> out(8);
  auto add = [&](const credutl_sid_t& s) { out.insert(out.end(), s.bytes, s.bytes + s.bytes[0]); };
  add(w.user);
  add(w.group);
  for (uint32_t i = 0; i < w.ngroups; ++i) add(w.groups[i]);
  os_put_le32(out.data(), static_cast<uint32_t>(out.size()));
  os_put_le32(out.data() + 4, w.ngroups);
  auto* c = static_cast<credutl_sid_credentials_t*>(stg_malloc(out.size()));
  if (c) std::memcpy(c, out.data(), out.size());
  return c;
}

}  // namespace

extern "C" {

// S-1-0-0 and S-1-0-1: the null authority, which no Unix identity maps to.
const uint8_t credutl_sid_nobody[CREDUTL_SID_MAX] = {13, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t credutl_sid_dontcare[CREDUTL_SID_MAX] = {13, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};

int credutl_sid_valid(const uint8_t* sid, size_t max) {
  if (!sid) return 0;
  size_t len = sid[0];
  if (len < 9 || len > max || len > CREDUTL_SID_MAX) return 0;
  return sid[1] == 1 && sid[2] <= kMaxSubAuth && len == 9u + 4u * sid[2];
}

int credutl_sid_eq(const uint8_t* a, const uint8_t* b) {
  if (!a || !b) return 0;
  size_t len = a[0];
  if (len == 0 || len > CREDUTL_SID_MAX) return 0;
  return std::memcmp(a, b, len) == 0;
}

void credutl_uid_to_sid(uid_t uid, credutl_sid_t* out) {
  uint32_t sub[2] = {1, static_cast<uint32_t>(uid)};
  credutl__make(kUnixAuthority, sub, 2, out->bytes);
}

void credutl_gid_to_sid(gid_t gid, credutl_sid_t* out) {
  uint32_t sub[2] = {2, static_cast<uint32_t>(gid)};
  credutl__make(kUnixAuthority, sub, 2, out->bytes);
}

int credutl_sid_to_uid(const uint8_t* sid, uid_t* uid) {
  uint32_t id;
  if (credutl__unix_id(sid, 1, &id) != 0) return -1;
  if (uid) *uid = static_cast<uid_t>(id);
  return 0;
}

int credutl_sid_to_gid(const uint8_t* sid, gid_t* gid) {
  uint32_t id;
  if (credutl__unix_id(sid, 2, &id) != 0) return -1;
  if (gid) *gid = static_cast<gid_t>(id);
  return 0;
}

int credutl_sid_to_str(const uint8_t* sid, char* buf, size_t size) {
  if (!buf || size == 0) return 1;
  buf[0] = '\0';
  if (!credutl_sid_valid(sid, CREDUTL_SID_MAX)) return 1;
  std::string s = "S-1-" + std::to_string(credutl__authority(sid));
  for (int i = 0; i < sid[2]; ++i) {
    s += '-';
    s += std::to_string(credutl__sub(sid, i));
  }
  if (s.size() + 1 > size) return 1;
  std::memcpy(buf, s.c_str(), s.size() + 1);
  return 0;
}

int credutl_str_to_sid(const char* text, credutl_sid_t* out) {
  if (!text || !out || std::strncmp(text, "S-1-", 4) != 0) return 1;
  const char* p = text + 4;
  uint64_t values[1 + kMaxSubAuth];
  int n = 0;
  for (;;) {
    if (*p < '0' || *p > '9') return 1;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(p, &end, 10);
    if (errno != 0) return 1;
    if (n == 0 ? v > 0xffffffffffffull : v > 0xffffffffull) return 1;
    if (n > kMaxSubAuth) return 1;
    values[n++] = v;
    p = end;
    if (*p == '\0') break;
    if (*p != '-') return 1;
    ++p;
  }
  uint32_t sub[kMaxSubAuth];
  for (int i = 1; i < n; ++i) sub[i - 1] = static_cast<uint32_t>(values[i]);
  credutl__make(values[0], sub, n - 1, out->bytes);
  return 0;
}

int credutl_get_my_whole_credentials(credutl_whole_credentials_t** out) {
  if (!out) return 1;
  *out = nullptr;
  gid_t egid = getegid();
  int n = getgroups(0, nullptr);
  if (n < 0) return 1;
  std::vector<gid_t> gids(static_cast<size_t>(n) + 1);
  n = getgroups(n, gids.data());
  if (n < 0) return 1;
  gids.resize(static_cast<size_t>(n));
  std::vector<gid_t> further;
  for (gid_t g : gids) {
    bool seen = g == egid;
    for (gid_t f : further) seen = seen || f == g;
    if (!seen) further.push_back(g);
  }
  auto* c =
      static_cast<credutl_whole_credentials_t*>(stg_calloc(1, sizeof(credutl_whole_credentials_t)));
  if (!c) return 1;
  credutl_uid_to_sid(geteuid(), &c->user);
  credutl_gid_to_sid(egid, &c->group);
  c->ngroups = static_cast<uint32_t>(further.size());
  if (!further.empty()) {
    c->groups = static_cast<credutl_sid_t*>(stg_calloc(further.size(), sizeof(credutl_sid_t)));
    if (!c->groups) {
      stg_free(c);
      return 1;
    }
    for (size_t i = 0; i < further.size(); ++i) credutl_gid_to_sid(further[i], &c->groups[i]);
  }
  *out = c;
  return 0;
}

int credutl_get_my_sid_credentials(credutl_sid_credentials_t** out) {
  if (!out) return 1;
  *out = nullptr;
  credutl_whole_credentials_t* w = nullptr;
  if (credutl_get_my_whole_credentials(&w) != 0) return 1;
  *out = credutl__pack(*w);
  credutl_free_whole_credentials(w);
  return *out ? 0 : 1;
}

void credutl_getusid(credutl_sid_t* out) {
  if (out) credutl_uid_to_sid(geteuid(), out);
}

size_t credutl_sid_credentials_size(const credutl_sid_credentials_t* c) {
  return c ? os_le32(c->bytes) : 0;
}

int credutl_sid_credentials_from_bytes(const void* bytes, size_t len,
                                       credutl_sid_credentials_t** out) {
  if (!out) return 1;
  *out = nullptr;
  if (!bytes || len < 8) return 1;
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  uint32_t size = os_le32(b);
  if (size != len) return 1;
  auto* c = static_cast<credutl_sid_credentials_t*>(stg_malloc(len));
  if (!c) return 1;
  std::memcpy(c, bytes, len);
  credutl_whole_credentials_t* check = nullptr;
  if (credutl_sid_credentials_to_whole(c, &check) != 0) {
    stg_free(c);
    return 1;
  }
  credutl_free_whole_credentials(check);
  *out = c;
  return 0;
}

int credutl_sid_credentials_to_whole(const credutl_sid_credentials_t* in,
                                     credutl_whole_credentials_t** out) {
  if (!out) return 1;
  *out = nullptr;
  if (!in) return 1;
  const uint8_t* b = in->bytes;
  size_t size = os_le32(b);
  uint32_t ngroups = os_le32(b + 4);
  if (size < 8 || ngroups > (size - 8) / 9) return 1;  // each SID takes at least 9 bytes
  auto* w =
      static_cast<credutl_whole_credentials_t*>(stg_calloc(1, sizeof(credutl_whole_credentials_t)));
  if (!w) return 1;
  if (ngroups) {
    w->groups = static_cast<credutl_sid_t*>(stg_calloc(ngroups, sizeof(credutl_sid_t)));
    if (!w->groups) {
      stg_free(w);
      return 1;
    }
  }
  w->ngroups = ngroups;
  size_t pos = 8;
  for (uint32_t i = 0; i < ngroups + 2; ++i) {
    credutl_sid_t* dst = i == 0 ? &w->user : i == 1 ? &w->group : &w->groups[i - 2];
    if (pos >= size || !credutl_sid_valid(b + pos, size - pos)) {
      credutl_free_whole_credentials(w);
      return 1;
    }
    std::memcpy(dst->bytes, b + pos, b[pos]);
    pos += b[pos];
  }
  if (pos != size) {
    credutl_free_whole_credentials(w);
    return 1;
  }
  *out = w;
  return 0;
}

void credutl_free_whole_credentials(credutl_whole_credentials_t* c) {
  if (!c) return;
  stg_free(c->groups);
  stg_free(c);
}

void credutl_free_sid_credentials(credutl_sid_credentials_t* c) {
  stg_free(c);
}

int credutl_has_user(const credutl_whole_credentials_t* c, const uint8_t* sid) {
  return c && sid && credutl_sid_eq(sid, c->user.bytes);
}

int credutl_has_group_whole(const credutl_whole_credentials_t* c, const uint8_t* sid) {
  if (!c || !sid) return 0;
  if (credutl_sid_eq(sid, c->group.bytes)) return 1;
  for (uint32_t i = 0; i < c->ngroups; ++i)
    if (credutl_sid_eq(sid, c->groups[i].bytes)) return 1;
  return 0;
}

}  // extern "C"
