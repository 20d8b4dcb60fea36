// cmd_ms_utl.cpp - handles on another replica: a connection to the
// replica-administration server of its host, and a repository handle on
// its own copy of the repository, both found from what the local replica
// knows of its sibling (its replica object, host and connectivity mark).
#include <string.h>

#include <string>

#include "cmd/cmd_utl.h"
#include "cmd/cmd_ms.h"
#include "cmd_utl_int.h"
#include "ks/imsg.h"
#include "msadm/msadm.h"
#include "tbs/log.h"
#include "vob/vob_info.h"
#include "vob/vob_replica.h"

namespace {

enum {
  MSG_NO_HANDLE = 0,
  MSG_OLD_RELEASE = 1,
  MSG_TRACE_HANDLE = 2,
  MSG_TRACE_RESOLVE = 3,
  MSG_TRACE_LPATH = 4
};

const imsg_catalog_t* cat() {
  return _cmd_ms_utl_cmd_msg_table_adr();
}

bool tracing() {
  return imsg_get_desired_verbosity() >= 2 && imsg_should_trace("cmd_ms_utl", 2);
}

void no_handle(const char* replica, int st) {
  imsg_print(IMSG_ERROR, cat(), MSG_NO_HANDLE, replica ? replica : "", tbs_strerror(st));
}

// The host: the given one, or the replica's server host; copied into the
// area.  0, or a status after the message.
int host_of(vob_vob_h_t_struct* vob, stg_area_t area, uint32_t replica, const char* name,
            const char* given, const char** host) {
  std::string h;
  if (given) {
    h = given;
  } else {
    vob_replica_info_t info{};
    int st = vob_replica_get_info(vob, replica, &info);
    if (st != 0) {
      no_handle(name, st);
      return st;
    }
    h = info.host;
    vob_replica_free_info(&info);
  }
  char* copy = area ? stg_area_strdup(area, h.c_str()) : nullptr;
  if (!copy) {
    no_handle(name, 1062);
    return 1062;
  }
  *host = copy;
  return 0;
}

}  // namespace

extern "C" {

int cmd_ms_utl_get_remote_msadm_handle(vob_vob_h_t_struct* vob, stg_area_t area, uint32_t replica,
                                       const char* name, const char* given_host, void** handle,
                                       void** identity) {
  if (handle) *handle = nullptr;
  if (identity) *identity = nullptr;
  if (!vob || !replica || !handle || !identity)
    return CMD_INT_ERROR("cmd_ms_utl_get_remote_msadm_handle", "lib/cmd/cmd_ms_utl");
  int connected = 0;
  int st = vob_replica_is_connected(vob, replica, &connected);
  if (st != 0) return st;
  if (!connected) {
    imsg_print_shared(IMSG_ERROR, "cmd_ms_utl", _tbs_tbs_msg_table_adr(), TBS_MSG_NO_CONTACT,
                      name ? name : "", tbs_strerror(1044));
    return 1044;
  }
  const char* host = nullptr;
  if ((st = host_of(vob, area, replica, name, given_host, &host))) return st;
  if ((st = msadm_vob_rmtadm_get_handle(host, handle, identity)) != 0) {
    imsg_print(IMSG_ERROR, cat(), MSG_OLD_RELEASE, host);
    no_handle(name, st);
    return st;
  }
  if (tracing()) imsg_print(IMSG_OUTPUT, cat(), MSG_TRACE_HANDLE, host, *identity != nullptr);
  return 0;
}

int cmd_ms_utl_get_remote_vobh_from_local_replica(vob_vob_h_t_struct* vob, stg_area_t area,
                                                  uint32_t replica, const char* name,
                                                  const char* given_host,
                                                  vob_vob_h_t_struct** out) {
  if (out) *out = nullptr;
  if (!vob || !replica || !out)
    return CMD_INT_ERROR("cmd_ms_utl_get_remote_vobh_from_local_replica", "lib/cmd/cmd_ms_utl");
  void *handle = nullptr, *identity = nullptr;
  const char* host = nullptr;
  // Whatever was obtained is released on every way out.
  struct release {
    void** handle;
    void** identity;
    ~release() {
      if (*identity) msadm_rmtadm_free_handle(*handle, *identity);
      msadm_free_handle(handle);
    }
  } guard{&handle, &identity};
  int st = host_of(vob, area, replica, name, given_host, &host);
  if (st != 0) return st;
  st = cmd_ms_utl_get_remote_msadm_handle(vob, area, replica, name, host, &handle, &identity);
  if (st == 0 && !identity) {
    // A server without the remote-administration service: this host's
    // registry says where the sibling's copy is.
    if (tracing()) imsg_print(IMSG_OUTPUT, cat(), MSG_TRACE_RESOLVE);
    st = vob_resolve_remote_replica(vob, replica, out);
  } else if (st == 0) {
    tbs_oid_t vob_oid, rep_oid;
    char lpath[1024] = "";
    st = vob_ob_get_vob_oid(vob, &vob_oid);
    if (st == 0) st = vob_obj_get_oid(vob, replica, &rep_oid);
    if (st == 0)
      st = msadm_vob_rmtadm_get_local_path(handle, vob_oid, rep_oid, sizeof lpath, lpath);
    if (st == 0 && tracing()) imsg_print(IMSG_OUTPUT, cat(), MSG_TRACE_LPATH, lpath);
    if (st == 0) {
      tbs_uuid_t vob_uuid, rep_uuid;
      tbs_oid_to_uuid(&vob_oid, &vob_uuid);
      tbs_oid_to_uuid(&rep_oid, &rep_uuid);
      st = vob_ob_register_replica_long(&vob_uuid, &rep_uuid, host, lpath, nullptr, 0, out);
    }
  }
  if (st != 0) no_handle(name, st);
  return st;
}

}  // extern "C"
