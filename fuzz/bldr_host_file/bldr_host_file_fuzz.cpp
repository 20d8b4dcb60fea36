// Harness for the build-host file reader.  The input is the file's text.
// Host names resolve without the network (every name but those beginning
// "bad"), and include paths fail to expand, so the reader's own parsing is
// what runs; every read ends with a status, and every host handed out has
// a share from 0 to 100.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ks/imsg.h"
#include "mmake/bldr_host.h"

namespace {

void quiet_sink(int, const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[] = "/tmp/bldr_host_fuzz-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 0;
  if (write(fd, data, size) != ssize_t(size)) {
    close(fd);
    unlink(path);
    return 0;
  }
  close(fd);
  imsg_set_sink(quiet_sink, nullptr);
  bldr_host_file_ops_t ops{};
  ops.expand = [](void*, const char*, char**) { return 1; };
  ops.canonical = [](void*, const char* n, char* out, size_t sz) {
    if (std::strncmp(n, "bad", 3) == 0) return 1;
    std::snprintf(out, sz, "%s", n);
    return 0;
  };
  ops.add = [](void*, const char* host, int idle) {
    if (!host || !*host || idle < 0 || idle > 100) std::abort();
  };
  int idle = 50;
  int st = bldr_host_file_read(path, &idle, &ops);
  if ((st != 0 && st != 1001) || idle < 0 || idle > 100) std::abort();
  imsg_set_sink(nullptr, nullptr);
  unlink(path);
  return 0;
}
