// Harness for the audit-file reader: any bytes are read to the end or
// refused with 1001, never hang; every record handed on encodes to bytes
// that decode to the same record.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "view/audit_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("audit", 0);
  if (fd < 0) return 0;
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  lseek(fd, 0, SEEK_SET);
  std::string err;
  int st = view::audit::read_file(
      fd,
      [](const view::audit::Rec& r) {
        std::string once = view::audit::encode(r), e;
        view::audit::Rec back;
        if (view::audit::decode(once.data(), once.size(), &back, &e) != 0 ||
            view::audit::encode(back) != once) {
          std::fprintf(stderr, "record of type %u does not survive encoding\n", r.type);
          std::abort();
        }
        return 0;
      },
      &err);
  close(fd);
  if (st != 0 && st != 1001) std::abort();
  return 0;
}
