// Harness for the binary delta container reader and the delta decoder:
// the bytes are opened as a container and every stored content rebuilt,
// and applied as a delta to a fixed source.  Damage must give a status.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include <bdm/bdc_container.h>
#include <bdm/bdelta.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = fopen("/dev/null", "wb");
  if (!sink) return 0;
  static const uint8_t source[] = "0123456789abcdefghijklmnopqrstuvwxyz0123456789";
  (void)bdelta_apply_mem(source, sizeof source - 1, data, size, sink, 1 << 16);

  char name[] = "/tmp/bdc_fuzz.XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return 0;
  FILE* f = fdopen(fd, "wb");
  fwrite(data, 1, size, f);
  fclose(f);
  bdc_container_t c;
  if (bdc_open(name, 1, &c) == BDC_OK) {
    for (const bdc_object_t& o : c.objects) (void)bdc_find_object(&c, o.version_oid);
    for (uint32_t i = 0; i < c.vertab.size(); i++)
      if (c.vertab[i].original <= (1u << 20))
        (void)bdc_construct_entry(&c, i, sink, BDC_NO_CACHE, nullptr);
    bdc_close(&c);
  }
  unlink(name);
  return 0;
}
