// Harness for the record-cache reader: any file is read, listed and used,
// or reset; it never crashes or hangs, and after a reset or a successful
// open a record added is found again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ks/fileutl.h"
#include "mmake/bldr_cr_cache.h"

namespace {

std::string cache_path() {
  static std::string p = [] {
    const char* d = fileutl_private_tmpdir();
    return std::string(d ? d : "/tmp") + "/" + BLDR_CR_CACHE_NAME;
  }();
  return p;
}

void walk(void* ctx, const bldr_cr_cache_ent_t* e, int) {
  tbs_cr_t cr{};
  if (bldr_cr_cache_decode_entry(static_cast<bldr_cr_cache_t*>(ctx), e, &cr) == 0) tbs_cr_free(&cr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = cache_path();
  unlink(path.c_str());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  bldr_cr_cache_t* c = nullptr;
  if (bldr_cr_cache_inspect(path.c_str(), &c) == 0) {
    bldr_cr_cache_foreach(c, walk, c);
    bldr_cr_cache_close(c);
  }
  if (bldr_cr_cache_read(path.c_str(), &c) != 0) return 0;
  static char empty[] = "", target[] = "/fuzz/out.o", name[] = "out.o";
  tbs_cr_mfs_obj_t obj{};
  for (int i = 0; i < 16; ++i) obj.oid.bytes[i] = static_cast<uint8_t>(0xA0 + i);
  obj.vob_index = TBS_CR_VOB_NONE;
  obj.flags = TBS_CR_OBJ_BUILT_DO;
  obj.ftype = TBS_CR_FTYPE_FILE;
  obj.name = name;
  tbs_cr_t cr{};
  cr.format = TBS_CR_FORMAT;
  cr.user = cr.group = cr.host = cr.platform = cr.where_dir = cr.view_tag = cr.view_loc = empty;
  cr.target = target;
  cr.n_mfs = 1;
  cr.mfs_objs = &obj;
  if (bldr_cr_cache_add(c, &cr) == 0) {
    // Only a damaged record already filed under this object may hide it,
    // and finding that resets the cache.
    tbs_cr_t got{};
    bldr_cr_cache_stats_t before, after;
    bldr_cr_cache_get_stats(c, &before);
    int found = bldr_cr_cache_fetch(c, &obj.oid, &got);
    bldr_cr_cache_get_stats(c, &after);
    if (found != 1 && after.resets == before.resets) {
      std::fprintf(stderr, "a record added is not found again\n");
      std::abort();
    }
  }
  bldr_cr_cache_close(c);
  return 0;
}
