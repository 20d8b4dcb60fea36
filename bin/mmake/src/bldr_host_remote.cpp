// bldr_host_remote.cpp - asks a build host's location broker whether this
// user may build there, how idle it is, when to ask again and where the
// product's server programs lie on it.
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bldr_int.h"
#include "mmake/bldr_host.h"
#include "tbs/product.h"
#include "xdr2/brkd.h"

namespace {

const char kProg[] = "bld/bldr_remote_host";

// The local broker's interface version, -1 until learnt.
int g_local_version = -1;

bool canonical_host(const char* name, std::string* out) {
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return false;
  *out = res->ai_canonname ? res->ai_canonname : name;
  freeaddrinfo(res);
  return true;
}

bool copy_text(char* buf, size_t size, const char* text) {
  if (std::strlen(text) >= size) {
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                      "The text \"%s\" is too long for its buffer.\n", text);
    return false;
  }
  std::snprintf(buf, size, "%s", text);
  return true;
}

}  // namespace

extern "C" int bldr_remote_host_request(const char* host, int* request_status_p,
                                        int* current_idle_p, int64_t* recheck_secs_p,
                                        size_t exec_path_size, char* exec_path, size_t sep_size,
                                        char* sep) {
  PFM_ASSERT(exec_path_size > 0 && "sizeof_srv_exec_path > 0");
  PFM_ASSERT(sep_size > 0 && "sizeof_srv_path_sep > 0");
  // Only load balancing is switched off: the broker is still asked and a
  // host that does not answer stays out.
  bool no_check = std::getenv("TVMAKE_NO_PBLD_PERMS_CHECK") != nullptr;
  exec_path[0] = sep[0] = 0;
  *current_idle_p = -1;
  auto override_checks = [&] {
    if (!no_check) return;
    // A host that refuses this user, this group or this time of day, or
    // whose control file is in error, keeps refusing: only the answers of
    // load balancing (too busy, no idle statistics) are overridden.
    if (*request_status_p == 2 || *request_status_p == 3) *request_status_p = 1;
    *current_idle_p = 100;
    if (mf_verbosity >= 1 || mf_trace_gate("bldr_host", 1)) {
      imsg_print_shared(IMSG_WARNING, kProg, nullptr, -1,
                        "Normal host idleness check overridden by %s EV.\n",
                        "TVMAKE_NO_PBLD_PERMS_CHECK");
      imsg_print_shared(IMSG_NOTE, kProg, nullptr, -1,
                        "This disables tolvmake's load-balancing mechanism; take care not to "
                        "overload the build servers.\n");
    }
  };
  char me[256] = "";
  gethostname(me, sizeof me - 1);
  std::string canon;
  if (!canonical_host(me, &canon)) {
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1, "Unknown host %s\n", me);
    override_checks();
    return MF_ST_ERROR;
  }
  int32_t uid = int32_t(geteuid()), gid = int32_t(getegid());
  int32_t rs = 0, idle = -1, ver = -1;
  int64_t recheck = 0;
  char path[BRKD_TEXT_MAX], psep[BRKD_TEXT_MAX], extra[BRKD_TEXT_MAX];
  if (g_local_version < 0) {
    brkd_handle_t* lh = nullptr;
    if (brkd_get_handle(me, &lh) == 0) {
      if (brkd_remote_build_request_hi(lh, canon.c_str(), uid, gid, &rs, &idle, &recheck, &ver,
                                       path, psep, extra) == 0 ||
          ver >= 0)
        g_local_version = ver;
      brkd_free_handle(lh);
    }
  }
  brkd_handle_t* h = nullptr;
  if (brkd_get_handle(host, &h) != 0) {
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1, "Cannot contact build server on host %s\n",
                      host);
    return MF_ST_ERROR;
  }
  int32_t st = brkd_remote_build_request_hi(h, canon.c_str(), uid, gid, &rs, &idle, &recheck, &ver,
                                            path, psep, extra);
  brkd_free_handle(h);
  *request_status_p = rs;
  *current_idle_p = idle;
  *recheck_secs_p = recheck;
  if (mf_trace_gate("bldr_host", 3))
    imsg_print_shared(IMSG_OUTPUT, kProg, nullptr, -1,
                      "bldr_remote_host_request:\n\tpath=%s\n\tsep_path=%s\n\tcurrent_idle=%d\n\t"
                      "status=%d\n\textra_info=%s\n\tinterface_ver=%d\n\trequest status=%d\n",
                      path, psep, int(idle), int(st), extra, int(ver), int(rs));
  int result = 0;
  if (ver != g_local_version) {
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1, "Build server on host %s is incompatible.\n",
                      host);
    imsg_print_shared(IMSG_FOLLOWUP, kProg, nullptr, -1,
                      "(The Tolvane installed on %s may be incompatible with %s's.)\n", me, host);
    result = MF_ST_ERROR;
  } else if (st == 0 || st == MF_ST_ERROR || (st == BRKD_ST_NO_IDLE_STATS && no_check)) {
    if (no_check && !path[0]) tbs_product_script_dir(nullptr, path, sizeof path);
    if (no_check && !psep[0]) std::snprintf(psep, sizeof psep, "%s", "/");  // this system's own
    result = copy_text(exec_path, exec_path_size, path) && copy_text(sep, sep_size, psep)
                 ? 0
                 : MF_ST_ERROR;
  } else if (st == BRKD_ST_NO_IDLE_STATS) {
    result = BRKD_ST_NO_IDLE_STATS;
  } else {
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1, "Error contacting build server on host %s\n",
                      host);
    result = MF_ST_ERROR;
  }
  override_checks();
  return result;
}
