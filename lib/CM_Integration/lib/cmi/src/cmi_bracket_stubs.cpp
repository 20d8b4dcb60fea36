// cmi_bracket_stubs.cpp - temporary stubs of the integration bracket of the
// commands that change versioned objects, until the integration session
// lands: integration is not configured, so no session is ever opened and a
// command given none makes no further call.
#include <stdint.h>

struct vob_vob_h_t_struct;

extern "C" {

int cmi_init(int, void** session) {
  if (session) *session = nullptr;
  return 0;
}

int cmi_preop(void* session, const char*, vob_vob_h_t_struct*, uint32_t, uint32_t, const char*) {
  return session ? 1072 : 0;
}

int cmi_postop(void* session, const char*, vob_vob_h_t_struct*, uint32_t, const char*, uint32_t,
               const char*) {
  return session ? 1072 : 0;
}

int cmi_commit(void* session, int) {
  return session ? 0 : 1072;
}

}  // extern "C"
