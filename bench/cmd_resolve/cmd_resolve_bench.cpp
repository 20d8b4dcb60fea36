// cmd_resolve_bench: the command support layer's side of
// bench/cmd_resolve.sh, in one process each.
//
//   cmd_resolve_bench resolve NAMES   resolves every selector of the file
//                                      NAMES (one a line) with
//                                      cmd_resolve_general and checks its kind
//                                      (lbtype: 20, brtype: 14)
//   cmd_resolve_bench readdir TAG N   reads the root directory of repository
//                                      TAG with cmd_utl_read_nsdir and checks
//                                      that it holds N entries
//
// Prints what it did and exits 0, or names the first wrong answer and
// exits 1.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "cmd/cmd_utl.h"
#include "ks/stg.h"
#include "vob/vob.h"

namespace {

int resolve(const char* file) {
  std::ifstream in(file);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.push_back(line);
  if (names.empty()) {
    fprintf(stderr, "cmd_resolve_bench: no names in %s\n", file);
    return 1;
  }
  for (const auto& n : names) {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t dbid = 0;
    vob_mtype_t kind = 0;
    int st = cmd_resolve_general(n.c_str(), 0, 0, 0, &vob, &dbid, nullptr, &kind, 0, nullptr, 0,
                                 nullptr);
    vob_mtype_t want = n.compare(0, 7, "lbtype:") == 0 ? 20 : 14;
    if (st != 0 || kind != want || dbid == 0) {
      fprintf(stderr, "cmd_resolve_bench: %s: status %d kind %d\n", n.c_str(), st, kind);
      return 1;
    }
  }
  printf("resolved %zu selectors\n", names.size());
  return 0;
}

int readdir(const char* tag, int want) {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t root = 0, v0 = 0;
  if (vob_resolve_vob(tag, 0, &vob) != 0 ||
      vob_ob_get_wk_obj(vob, VOB_WKOBJ_ROOT_DIR, &root) != 0 ||
      vob_elem_idstr_to_version(vob, root, "/main/0", &v0) != 0) {
    fprintf(stderr, "cmd_resolve_bench: cannot open the root directory of %s\n", tag);
    return 1;
  }
  stg_area_t area = stg_create_area(0);
  cmd_nsdir_entry_t* entries = nullptr;
  int count = 0;
  int st = cmd_utl_read_nsdir(vob, v0, nullptr, 0, area, &entries, nullptr, &count);
  stg_free_area(area);
  if (st != 0 || count != want) {
    fprintf(stderr, "cmd_resolve_bench: read of %s: status %d, %d entries (want %d)\n", tag, st,
            count, want);
    return 1;
  }
  printf("read %d entries\n", count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rc = 2;
  if (argc == 3 && strcmp(argv[1], "resolve") == 0)
    rc = resolve(argv[2]);
  else if (argc == 4 && strcmp(argv[1], "readdir") == 0)
    rc = readdir(argv[2], atoi(argv[3]));
  else
    fprintf(stderr, "usage: cmd_resolve_bench resolve NAMES | readdir TAG N\n");
  vob_ob_close_all();
  return rc;
}
