// ks_run_probe: runs "sh -c 'exit 7'" through libks in a process that links
// libks alone, then says whether libtvos came to be mapped.
#include "ks/sysutl.h"

#include <link.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main() {
  const char* argv[] = {"sh", "-c", "exit 7", nullptr};
  int status = -1;
  errno = 0;
  const int rc = sysutl_invokev_redirect(argv, &status);
  std::printf("rc=%d status=%d errno=%s\n", rc, status, rc ? std::strerror(errno) : "-");
  int tvos = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* seen) {
        if (std::strstr(info->dlpi_name, "/libtvos.so")) *static_cast<int*>(seen) = 1;
        return 0;
      },
      &tvos);
  std::printf("tvos=%d\n", tvos);
  return 0;
}
