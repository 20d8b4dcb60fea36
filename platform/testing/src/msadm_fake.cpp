// msadm_fake.cpp - a scripted replica-administration service for tests.
// A program built with this file (exporting its symbols) takes these calls
// in place of libmsadm's: the handle and request answer the chosen
// statuses, the reply is the chosen 4172-byte record, and the last request
// is kept for the test to read.
#include "testing/msadm_fake.h"

#include <string.h>

namespace tv_testing {

MsadmScript& msadm_script() {
  static MsadmScript script;
  return script;
}

}  // namespace tv_testing

extern "C" {

int msadm_vob_rfm_get_handle(const char* host, void** handle1, void** handle2) {
  auto& s = tv_testing::msadm_script();
  s.host = host ? host : "";
  static int h1, h2;
  *handle1 = &h1;
  *handle2 = &h2;
  return s.handle_status;
}

int msadm_vob_rfm_request_genl(void*, void*, msadm_rfm_request_t request,
                               msadm_rfm_reply_t* reply) {
  auto& s = tv_testing::msadm_script();
  s.request = request;
  ++s.requests;
  memcpy(reply, &s.reply, sizeof *reply);
  return s.request_status;
}

}  // extern "C"
