// sysutl_group.cpp - group names and group SIDs, beside the user lookups
// of sysutl_user.cpp.
#include <errno.h>
#include <grp.h>
#include <string.h>

#include <vector>

#include "ks/credutl.h"
#include "ks/strutl.h"
#include "ks/sysutl_user.h"

namespace {

constexpr size_t kMaxGroupName = 255;

// Runs a reentrant group lookup with a buffer grown until it fits.
template <class F>
int sysutl__getgr(F lookup, struct group* gr, std::vector<char>& buf) {
  buf.resize(1024);
  for (;;) {
    struct group* res = nullptr;
    int rc = lookup(gr, buf.data(), buf.size(), &res);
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

int sysutl_group_to_gsid(const char* name, int, credutl_sid_t* sid) {
  if (!name || !sid || !*name || strlen(name) > kMaxGroupName) return SYSUTL_USER_FAILED;
  struct group gr;
  std::vector<char> buf;
  int rc = sysutl__getgr([name](struct group* g, char* b, size_t n,
                                struct group** r) { return getgrnam_r(name, g, b, n, r); },
                         &gr, buf);
  if (rc != SYSUTL_USER_OK) return rc;
  credutl_gid_to_sid(gr.gr_gid, sid);
  return SYSUTL_USER_OK;
}

int sysutl_gsid_to_group(const uint8_t* sid, int db_only, int, char* out, size_t size) {
  if (out && size) out[0] = '\0';
  gid_t gid;
  if (!sid || !out || credutl_sid_to_gid(sid, &gid) != 0) return 1;
  struct group gr;
  std::vector<char> buf;
  int rc = sysutl__getgr([gid](struct group* g, char* b, size_t n,
                               struct group** r) { return getgrgid_r(gid, g, b, n, r); },
                         &gr, buf);
  if (rc == SYSUTL_USER_OK) return strutl_cpy_buf(out, size, gr.gr_name) ? (out[0] = '\0', 1) : 0;
  if (db_only) return 1;
  strutl_snprintf(out, size, "gid%lu", static_cast<unsigned long>(gid));
  return 0;
}

}  // extern "C"
