// cmi_session_stub.cpp - named stubs of the integration bracket: until the
// providers' sessions land there is no integration session, so every
// command runs without the bracket.
#include "cmi/cmi_session.h"
#include "cmi/cmi_status.h"

extern "C" {

int cmi_init(int, cmi_session_t** session) {
  if (session) *session = nullptr;  // no integration session
  return 0;
}

int cmi_preop(cmi_session_t* session, const char*, struct vob_vob_h_t_struct*, uint32_t brtype,
              uint32_t ver, const char*) {
  if (!session) return 0;
  if (brtype && brtype != CMI_RESERVED_BRTYPE && ver) return CMI_ST_INVALID_CALL;
  return CMI_ST_NOT_IN_FORCE;
}

int cmi_preop_list(cmi_session_t* session, const char*, void*, int, cmi_task_check_t*) {
  return session ? CMI_ST_NOT_IN_FORCE : CMI_ST_INVALID_CALL;
}

int cmi_postop(cmi_session_t* session, const char*, struct vob_vob_h_t_struct*, uint32_t type,
               const char*, uint32_t ver, const char*) {
  if (!session) return 0;
  if (type && ver) return CMI_ST_INVALID_CALL;
  return CMI_ST_NOT_IN_FORCE;
}

int cmi_commit(cmi_session_t* session, int) {
  return session ? 0 : CMI_ST_INVALID_CALL;
}

int cmi_transition_list(struct vob_vob_h_t_struct**, const uint32_t*, int, int, char (*)[1024],
                        char (*)[256]) {
  return CMI_ST_NOT_IN_FORCE;
}

}  // extern "C"
