// cmi_task_stub.cpp - named stubs of the task and provider calls: the
// integration is not in force, and no provider configuration exists.
#include "cmi/cmi_msg.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_task.h"

namespace {

// Catalog indexes of the two answers.
constexpr int kNotEnabled = 42;        // "Change Management Integration is not enabled."
constexpr int kProviderNotFound = 50;  // "Change management provider "%s" not found."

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

int cmi_lsprovider(const char* const* names, int name_count, const char* const*, int,
                   const char* const*, int, const char* const*, int, const char* const*, int,
                   const char* const*, int, int) {
  // Nothing is configured: a provider asked for by name is not found.
  for (int i = 0; i < name_count; i++)
    imsg_print(IMSG_ERROR, _cmi_cmi_msg_table_adr(), kProviderNotFound, names[i]);
  return name_count > 0 ? CMI_ST_NO_PROVIDER : 0;
}

int cmi_mkcmprovider(const char*, int, const char*, const char*, const char*, const char*,
                     const char*, int, const char* const*, int, const char*, const char* const*,
                     int) {
  return not_enabled();
}

int cmi_rmprovider(const char*, int, const char* name) {
  imsg_print(IMSG_ERROR, _cmi_cmi_msg_table_adr(), kProviderNotFound, name ? name : "");
  return CMI_ST_NO_PROVIDER;
}

}  // extern "C"
