// cmd_session_bench - the merge set-up of the element commands, run from
// within a copy area (bench/cmd_session.sh loads one with cmd_fmt_bench
// -view):
//   cmd_session_bench -checkout PNAME VIEW
//       (set-up, not timed) checks the element out on its main branch in
//       the view tagged VIEW, without data
//   cmd_session_bench -merge TARGET VERSION RUNS
//       RUNS set-ups merging the version selector VERSION into the
//       checked-out TARGET (no arrows), each finding the common ancestor;
//       prints the last base and contributors
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "cmd/cmd_utl.h"
#include "cmd/cmd_utl_session.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace {

int checkout(const char* pname, const char* view) {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dbid = 0, elem = 0, branch = 0, co = 0;
  vob_mtype_t kind = 0;
  char full[1024];
  vob_event_info_t ev{};
  int st = cmd_resolve_obj_long(pname, 0, 1, &vob, &dbid, &elem, &kind, sizeof full, full);
  if (st == 0) st = vob_elem_get_main_branch(vob, elem, &branch);
  if (st == 0) st = vob_event_info_get_curr(vob, nullptr, &ev);
  if (st == 0)
    st = vob_utl_checkout_pvt(vob, full, full, elem, branch, 0, view, VOB_CO_NDATA, nullptr, 0, &ev,
                              nullptr, nullptr, 0, &co);
  if (st != 0) fprintf(stderr, "cmd_session_bench: checkout of %s: %d\n", pname, st);
  vob_ob_close_all();
  return st == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "-checkout") == 0) return checkout(argv[2], argv[3]);
  if (argc != 5 || strcmp(argv[1], "-merge") != 0) {
    fprintf(stderr, "usage: cmd_session_bench -checkout PNAME VIEW | -merge TARGET VERSION RUNS\n");
    return 2;
  }
  long runs = atol(argv[4]);
  char* ops[1] = {argv[3]};
  cmd_merge_args_t args{};
  args.contributors.vec = ops;
  args.contributors.count = 1;
  args.version = 1;
  args.narrows = 1;
  args.to = argv[2];
  const int capacity = 2;
  std::vector<char> pnames(static_cast<size_t>(capacity) * CMD_MERGE_PNAME_SIZE);
  uint32_t vers[capacity];
  char base[CMD_MERGE_PNAME_SIZE] = "";
  int st = 0, count = 0;
  for (long i = 0; i < runs && st == 0; i++) {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t elem = 0, base_ver = 0;
    int nvers = 0, dir = 0, arrows = 0, target_co = 0;
    st = cmd_utl_setup_merge(&args, "bench", 1, &vob, &elem, base, &base_ver, capacity, &count,
                             pnames.data(), &nvers, vers, &dir, &arrows, &target_co);
  }
  if (st == 0) {
    printf("base %s\n", base);
    for (int i = 0; i < count; i++)
      printf("contributor %s\n", pnames.data() + static_cast<size_t>(i) * CMD_MERGE_PNAME_SIZE);
  }
  fprintf(stderr, "%ld set-ups: %d\n", runs, st);
  vob_ob_close_all();
  return st == 0 ? 0 : 1;
}
