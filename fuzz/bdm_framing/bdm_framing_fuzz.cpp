// Harness for the reader of the layered container framing: any bytes given
// as a stored container either yield its head and tables or are refused,
// and a head that is yielded opens as a container or is refused.  The
// newest version read in memory must be what the plain head gives, and a
// refusal leaves no output behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <bdm/bdc_container.h>
#include <bdm/bdm.h>

namespace {

std::string slurp(const char* path) {
  std::string s;
  FILE* f = fopen(path, "rb");
  if (!f) return s;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

}  // namespace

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
  const std::string out = std::string(plain) + ".out";
  std::vector<std::string> oids = {"v1"};
  uint64_t head_end = 0;
  const bool head = bdm_read_container_head(gz, plain, &head_end) == 0;
  if (head) {
    bdc_container_t c;
    if (bdc_open(plain, 1, &c) == BDC_OK) {
      for (const bdc_object_t& o : c.objects) {
        (void)bdm_version_in_head(plain, head_end, o.version_oid.c_str());
        oids.push_back(o.version_oid);
      }
      bdc_close(&c);
    }
  }
  for (const std::string& oid : oids) {
    unlink(out.c_str());
    if (bdm_construct_newest(gz, out.c_str(), oid.c_str()) != BDM_EXIT_CONSTRUCTED) {
      if (access(out.c_str(), F_OK) == 0) abort();
      continue;
    }
    if (!head || !bdm_version_in_head(plain, head_end, oid.c_str())) abort();
    bdc_container_t c;
    if (bdc_open(plain, 1, &c) != BDC_OK) abort();
    const bdc_object_t* o = bdc_find_object(&c, oid);
    FILE* w = tmpfile();
    if (!o || !w || bdc_construct_entry(&c, o->vertab_idx, w, BDC_NO_CACHE, nullptr) != BDC_OK)
      abort();
    bdc_close(&c);
    std::string want;
    rewind(w);
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, w)) > 0) want.append(buf, n);
    fclose(w);
    if (slurp(out.c_str()) != want) abort();
  }
  unlink(out.c_str());
  unlink(gz);
  unlink(plain);
  return 0;
}
