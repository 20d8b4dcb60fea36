// msadm_stubs.cpp - temporary stubs of the replica-administration client,
// until the service lands: every call answers "service not available".
#include "msadm/msadm.h"

extern "C" {

int msadm_vob_rfm_get_handle(const char*, void** handle1, void** handle2) {
  if (handle1) *handle1 = nullptr;
  if (handle2) *handle2 = nullptr;
  return MSADM_ST_NOT_AVAILABLE;
}

int msadm_vob_rfm_request_genl(void*, void*, msadm_rfm_request_t, msadm_rfm_reply_t*) {
  return MSADM_ST_NOT_AVAILABLE;
}

int msadm_get_server_version(void*) {
  return 0;
}

int msadm_vob_rfm_get_acl(void*, void*, tbs_oid_t, tbs_sid_acl_t** acl) {
  if (acl) *acl = nullptr;
  return MSADM_ST_NOT_AVAILABLE;
}

int msadm_vob_rfm_set_acl(void*, void*, tbs_oid_t, int, const tbs_sid_acl_t*) {
  return MSADM_ST_NOT_AVAILABLE;
}

int msadm_vob_rfm_check_acc(void*, void*, uint32_t, tbs_oid_t) {
  return MSADM_ST_NOT_AVAILABLE;
}

int msadm_rfm_get_app_perms(void*, void*, uint32_t*, uint32_t*, uint8_t*) {
  return MSADM_ST_NOT_AVAILABLE;
}

int msadm_vob_rmtadm_get_handle(const char*, void** handle, void** identity) {
  if (handle) *handle = nullptr;
  if (identity) *identity = nullptr;
  return MSADM_ST_NOT_AVAILABLE;
}

int msadm_vob_rmtadm_get_local_path(void*, tbs_oid_t, tbs_oid_t, size_t size, char* path) {
  if (path && size) *path = 0;
  return MSADM_ST_NOT_AVAILABLE;
}

int msadm_vob_rmtadm_get_replica_properties(void*, void*, uint32_t, int, const msadm_replica_sel_t*,
                                            msadm_replica_props_t** answers, int* answered) {
  if (answers) *answers = nullptr;
  if (answered) *answered = 0;
  return MSADM_ST_NOT_AVAILABLE;
}

void msadm_rmtadm_free_handle(void*, void*) {}

void msadm_free_handle(void** handle) {
  if (handle) *handle = nullptr;
}

}  // extern "C"
