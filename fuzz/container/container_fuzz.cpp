// Harness for the delta container reader: the input is a whole container.
// Its listing, every version it lists (plain and with every annotation), its
// checked dump and what deleting its second newest version leaves are read;
// damage is reported, never a crash or a hang, and no output is left half
// written.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <ks/imsg.h>
#include <tfd/afd_container.h>

#include "fuzz_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = false;
  if (!quiet) imsg_set_sink([](int, const char*, void*) {}, nullptr);
  quiet = true;
  fuzzdir::private_dir dir;
  std::string c = dir.file("c");
  fuzzdir::put_file(c, data, size);
  std::vector<std::string> versions;
  if (afd_get_cont_info(c.c_str(), dir.file("info").c_str()) == 0) {
    std::ifstream in(dir.file("info"));
    std::string line;
    while (std::getline(in, line) && versions.size() < 8) {
      std::istringstream words(line);
      std::string kind, oid;
      if (words >> kind >> oid && kind == "V") versions.push_back(oid);
    }
  }
  versions.push_back("v0");  // a name that may be missing
  for (const std::string& v : versions)
    for (int mode : {AFD_ANNOTATE_NONE, AFD_ANNOTATE_PLAIN, AFD_ANNOTATE_ALL})
      afd_construct_ver(c.c_str(), dir.file("out").c_str(), v.c_str(), mode);
  // Deleting a listed version rewrites the body; what is left is read again.
  if (versions.size() > 2) {
    char* gone[] = {versions[1].data()};
    std::string d = dir.file("d");
    if (afd_delete_versions_and_branches(c.c_str(), d.c_str(), 0, nullptr, 1, gone) == 0)
      for (const std::string& v : versions)
        afd_construct_ver(d.c_str(), dir.file("out").c_str(), v.c_str(), AFD_ANNOTATE_ALL);
  }
  FILE* saved = stdout;
  stdout = fopen("/dev/null", "w");
  if (stdout) {
    afd_dump_container(c.c_str(), 1);
    fclose(stdout);
  }
  stdout = saved;
  return 0;
}
