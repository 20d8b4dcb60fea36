// Auto-create rules among the file-typing candidates: a rule parses into a
// name and a supertype (and at most a manager) or is refused with a status.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmd/cmd_utl_session.h"
#include "ks/imsg.h"
#include "ks/stg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    imsg_set_desired_verbosity(0);
    return true;
  }();
  (void)quiet;
  std::string text = "--mkeltype." + std::string(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  stg_area_t area = stg_create_area(0);
  char *name = nullptr, *super = nullptr, *manager = nullptr;
  int merge = -1, ptime = -1;
  int rc = cmd_utl_parse_mkeltype_spec(text.c_str(), area, &name, &super, &manager, &merge, &ptime);
  if (rc == 0) {
    if (!name || !*name || !super || !*super) abort();
    if (merge < 0 || merge > 3 || (ptime != 0 && ptime != 1)) abort();
    if (strchr(name, '.') || strchr(super, '.') || (manager && strchr(manager, '.'))) abort();
  } else if (rc != 1001) {
    abort();
  }
  stg_free_area(area);
  return 0;
}
