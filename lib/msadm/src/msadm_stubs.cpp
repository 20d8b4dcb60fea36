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

}  // extern "C"
