// Harness for tvgzip's readers: any bytes given as a gzip or compress
// stream either decode or are refused with a status, within bounded memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <tvgz/tvgz.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = fopen("/dev/null", "wb");
  if (size == 0 || !sink) return 0;
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!in) return 0;
  std::string err;
  uint8_t magic[2];
  size_t n = fread(magic, 1, 2, in);
  if (n == 2 && magic[0] == 0x1F && magic[1] == 0x9D)
    (void)tvgz_unlzw(in, sink, &err);
  else
    (void)tvgz_decompress(in, sink, magic, n, (data[0] & 1) != 0, &err);
  fclose(in);
  return 0;
}
