// Harness for the builder's audit reading: any bytes are read into the
// audit table and processed, or refused with 1001, never a crash or hang.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bldr_cr_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("audit", 0);
  if (fd < 0) return 0;
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  lseek(fd, 0, SEEK_SET);
  bldr_cr_audit_table_t* t = bldr_cr_create_audit_table(true);
  int st = bldr_cr_read_audit_file(t, fd);
  close(fd);
  if (st != 0 && st != 1001) std::abort();
  if (st == 0) {
    bldr_cr_proc_args_t a;
    a.target = "/nonexistent/target.o";
    bldr_cr_proc_out_t out;
    st = bldr_cr_process_audit_table(t, a, &out);
    if (st != 0 && st != 1001 && st != 1003 && st != 1084) std::abort();
  }
  bldr_cr_destroy_audit_table(t);
  return 0;
}
