// testing/msadm_fake.h - the scripted replica-administration service
// (src/msadm_fake.cpp): what it answers, and the last request it got.
#pragma once

#include <string>

#include "msadm/msadm.h"

namespace tv_testing {

struct MsadmScript {
  int handle_status = 0;
  int request_status = 0;
  msadm_rfm_reply_t reply{};
  // What the last calls brought.
  std::string host;
  msadm_rfm_request_t request{};
  int requests = 0;
};
MsadmScript& msadm_script();

}  // namespace tv_testing
