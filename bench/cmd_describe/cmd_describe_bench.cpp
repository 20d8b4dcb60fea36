// cmd_describe_bench: the command support layer's side of
// bench/cmd_describe.sh, in one process.
//
//   cmd_describe_bench NAMES   prints the description block of every object
//                              selector of the file NAMES (one a line;
//                              "replica" names the repository's own replica
//                              and "version" the root directory's version 0
//                              of the repository of the line before)
//
// Prints the blocks, then "described N objects" on standard error, and
// exits 0, or names the first failure and exits 1.
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "cmd/cmd_args.h"
#include "cmd/cmd_utl.h"
#include "ks/stg.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: cmd_describe_bench NAMES\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.push_back(line);
  stg_area_t area = stg_create_area(0);
  vob_vob_h_t_struct* vob = nullptr;
  int done = 0;
  for (const auto& n : names) {
    uint32_t dbid = 0, elem = 0;
    vob_mtype_t kind = 0;
    int st = 0;
    if (n == "replica" && vob) {
      st = vob_ob_get_wk_obj(vob, VOB_WKOBJ_THIS_REPLICA, &dbid);
    } else if (n == "version" && vob) {
      uint32_t branch = 0;
      st = vob_ob_get_root_nsdir_elem(vob, &elem);
      if (st == 0) st = vob_elem_get_main_branch(vob, elem, &branch);
      if (st == 0) st = vob_branch_get_ver(vob, branch, 0, &dbid);
    } else {
      st = cmd_resolve_general(n.c_str(), 0, 0, 0, &vob, &dbid, &elem, &kind, 0, nullptr, 0,
                               nullptr);
    }
    if (st == 0 && !kind) st = vob_obj_get_mtype(vob, dbid, &kind);
    if (st == 0)
      st = cmd_print_obj_info(n.c_str(), nullptr, vob, dbid, elem, kind, CMD_FORMAT_DEFAULT, area);
    if (st != 0) {
      fflush(stdout);
      fprintf(stderr, "cmd_describe_bench: %s: status %d\n", n.c_str(), st);
      return 1;
    }
    done++;
  }
  fflush(stdout);
  fprintf(stderr, "described %d objects\n", done);
  stg_free_area(area);
  vob_ob_close_all();
  return 0;
}
