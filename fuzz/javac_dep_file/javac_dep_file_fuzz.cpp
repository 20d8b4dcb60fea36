// Harness for the reader of .JAVAC discovered dependency files.  The input
// is the file's text; its source line names a file that exists, so that a
// well-formed input is cached and read back through the cache.  Every read
// ends with a status, and every record handed out has a name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ks/imsg.h"
#include "mmake/bldr_javac.h"

namespace {

void quiet_sink(int, const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char dir[] = "/tmp/javac_dep_fuzz-XXXXXX";
  if (!mkdtemp(dir)) return 0;
  std::string pn = std::string(dir) + "/A.class.dep", java = std::string(dir) + "/A.java";
  if (FILE* f = std::fopen(java.c_str(), "w")) std::fclose(f);
  if (FILE* f = std::fopen(pn.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  imsg_set_sink(quiet_sink, nullptr);
  bldr_utl_init_javac_dep_files();
  list_handle_t deps = nullptr;
  const char* src = nullptr;
  int st = bldr_utl_read_javac_dep_file(pn.c_str(), &deps, &src);
  for (size_t i = 0; i < list_count(deps); ++i) {
    auto* d = static_cast<javac_dep_t*>(list_nth(deps, i));
    if (!d->name || !*d->name) std::abort();
  }
  if (st == 0 && !src) std::abort();
  list_handle_t again = nullptr;
  bldr_utl_javac_dep_cache_has_dep_file(pn.c_str(), &again);
  bldr_utl_require_destroy_javac_dep_list(&again);
  bldr_utl_require_destroy_javac_dep_list(&deps);
  bldr_utl_finalize_javac_dep_files();
  imsg_set_sink(nullptr, nullptr);
  unlink(pn.c_str());
  unlink(java.c_str());
  rmdir(dir);
  return 0;
}
