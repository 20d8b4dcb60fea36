// Mount option strings from the registry or the command line: option
// lookups and pool maps never read or write past their buffers, and a
// numeric option's value fits its 32-bit word.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmd/mntrpc.h"
#include "kfs/kfs.h"
#include "ks/imsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    imsg_set_desired_verbosity(0);
    return true;
  }();
  (void)quiet;
  std::string options(reinterpret_cast<const char*>(data), size);
  options = options.c_str();
  kfs_mount_args_t req{"/s", "/vobs/t", "-t kfs", options.c_str()};
  for (const char* name : {"soft", "timeo", "uuid", "poolmap", "nosuid", "suid", "actimeo", "ro"}) {
    char* token = hasmntopt(&req, name);
    if (token && strncmp(token, name, strlen(name)) != 0) abort();
    if (mntrpc_mount_num_opt(name, &req) < 0) abort();
    if (char* value = mntrpc_mount_str_opt(name, &req)) {
      if (!*value || strpbrk(value, " ,\t")) abort();
      free(value);
    }
  }
  char area[256];
  memset(area, 0x5a, sizeof area);
  kfs_poolmap_t pools[8];
  int n = -1;
  if (poolmap_crack_mntopts(options.c_str(), area, 128, pools, 8, &n) == 0 && (n < 0 || n > 8))
    abort();
  for (size_t i = 128; i < sizeof area; ++i)
    if (area[i] != 0x5a) abort();
  return 0;
}
