// Harness for the reader of the layered container framing: any bytes given
// as a stored container either yield its head and tables or are refused,
// and a head that is yielded opens as a container or is refused.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include <bdm/bdc_container.h>
#include <bdm/bdm.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char gz[] = "/tmp/bdm_framing_fuzz.XXXXXX";
  char plain[] = "/tmp/bdm_framing_plain.XXXXXX";
  int fd = mkstemp(gz);
  if (fd < 0) return 0;
  int pfd = mkstemp(plain);
  if (pfd < 0) {
    close(fd);
    unlink(gz);
    return 0;
  }
  close(pfd);
  FILE* f = fdopen(fd, "wb");
  fwrite(data, 1, size, f);
  fclose(f);
  uint64_t head_end = 0;
  if (bdm_read_container_head(gz, plain, &head_end) == 0) {
    bdc_container_t c;
    if (bdc_open(plain, 1, &c) == BDC_OK) {
      for (const bdc_object_t& o : c.objects)
        (void)bdm_version_in_head(plain, head_end, o.version_oid.c_str());
      bdc_close(&c);
    }
  }
  unlink(gz);
  unlink(plain);
  return 0;
}
