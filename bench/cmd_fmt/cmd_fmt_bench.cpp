// cmd_fmt_bench - renders N events of one element (the repository's root
// directory) with a -fmt format through cmd_utl_print_event, one line each
// on standard output, and a count line on standard error:
//   cmd_fmt_bench TAG N FORMAT
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "cmd/cmd_args.h"
#include "cmd/cmd_utl.h"
#include "ks/stg.h"
#include "vob/vob.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: cmd_fmt_bench TAG N FORMAT\n");
    return 2;
  }
  long n = atol(argv[2]);
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t root = 0;
  if (vob_resolve_vob(argv[1], 0, &vob) != 0 || vob_ob_get_wk_obj(vob, VOB_WKOBJ_ROOT_DIR, &root)) {
    fprintf(stderr, "cmd_fmt_bench: no repository %s\n", argv[1]);
    return 1;
  }
  std::string name = argv[1];
  cmd_event_rec_t ev{};
  ev.user = const_cast<char*>("bench");
  ev.group = const_cast<char*>("bench");
  ev.host = const_cast<char*>("host");
  long printed = 0;
  for (long i = 0; i < n; i++) {
    ev.kind = i % 2 ? VOB_EVKIND_CHECKIN : VOB_EVKIND_CREATE;
    ev.time = static_cast<int32_t>(1600000000 + i);
    if (cmd_utl_print_event(vob, root, CMD_MT_NSDIR_ELEM, 0, name.c_str(), 1, nullptr, 0, &ev,
                            CMD_FORMAT_FMT, argv[3], 0, nullptr) != 0)
      return 1;
    printed++;
  }
  fflush(stdout);
  fprintf(stderr, "rendered %ld events\n", printed);
  vob_ob_close_all();
  return 0;
}
