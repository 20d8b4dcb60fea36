// cmi_task_stub.cpp - named stubs of the task calls: the integration is not
// in force.
#include "cmi/cmi_msg.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_task.h"

namespace {

// The catalog index of the answer.
constexpr int kNotEnabled = 42;  // "Change Management Integration is not enabled."

int not_enabled() {
  imsg_print(IMSG_ERROR, _cmi_cmi_msg_table_adr(), kNotEnabled);
  return CMI_ST_FAILURE;
}

}  // namespace

extern "C" {

int cmi_set_default_tasks(const char*, const char* const*, int, const char* const*, int, int) {
  return not_enabled();
}

int cmi_change_task(const char*, const char* const*, int, const char* const*, int,
                    const char* const*, int) {
  return not_enabled();
}

int cmi_print_tasks(const char*, int, int, int) {
  return not_enabled();
}

}  // extern "C"
