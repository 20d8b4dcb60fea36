// cmd_fmt_bench - the -fmt renderer's workloads, one line of output each
// on standard output and a count line on standard error:
//   cmd_fmt_bench TAG N FORMAT
//       N events of one element (the repository's root directory) through
//       cmd_utl_print_event
//   cmd_fmt_bench -vtree TAG ELEM
//       the whole version tree of element ELEM (a dbid), read and printed
//   cmd_fmt_bench -view TAG AREA STORAGE
//       (set-up, not timed) a snapshot view "bench" with its storage in
//       STORAGE loading the repository into the copy area AREA
//   cmd_fmt_bench -cset TAG ACTIVITY FORMAT
//       FORMAT rendered once over the method activity ACTIVITY (a dbid),
//       from within the copy area, so the change set is named in the view
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>

#include "cmd/cmd_args.h"
#include "cmd/cmd_utl.h"
#include "ks/stg.h"
#include "ks/strfmt.h"
#include "view/view.h"
#include "vob/vob.h"

namespace {

vob_vob_h_t_struct* open_vob(const char* tag) {
  vob_vob_h_t_struct* vob = nullptr;
  if (vob_resolve_vob(tag, 0, &vob) != 0) {
    fprintf(stderr, "cmd_fmt_bench: no repository %s\n", tag);
    return nullptr;
  }
  return vob;
}

int events(const char* tag, long n, const char* format) {
  vob_vob_h_t_struct* vob = open_vob(tag);
  uint32_t root = 0;
  if (!vob || vob_ob_get_wk_obj(vob, VOB_WKOBJ_ROOT_DIR, &root) != 0) return 1;
  cmd_event_rec_t ev{};
  ev.user = const_cast<char*>("bench");
  ev.group = const_cast<char*>("bench");
  ev.host = const_cast<char*>("host");
  long printed = 0;
  for (long i = 0; i < n; i++) {
    ev.kind = i % 2 ? VOB_EVKIND_CHECKIN : VOB_EVKIND_CREATE;
    ev.time = static_cast<int32_t>(1600000000 + i);
    if (cmd_utl_print_event(vob, root, CMD_MT_NSDIR_ELEM, 0, tag, 1, nullptr, 0, &ev,
                            CMD_FORMAT_FMT, format, 0, nullptr) != 0)
      return 1;
    printed++;
  }
  fflush(stdout);
  fprintf(stderr, "rendered %ld events\n", printed);
  return 0;
}

int vtree(const char* tag, uint32_t elem) {
  vob_vob_h_t_struct* vob = open_vob(tag);
  if (!vob) return 1;
  stg_area_t area = stg_create_area(0);
  cmd_vtree_branch_t* tree = nullptr;
  std::string name = std::string(tag) + "/f";
  int st = cmd_utl_get_vtree(vob, elem, 0, 1, 0, 0, -1, 0, 0, area, &tree);
  if (st == 0) st = cmd_utl_print_vtree(name.c_str(), vob, tree, 0, 0, -1, 0, 0, 0, 1);
  stg_free_area(area);
  fflush(stdout);
  fprintf(stderr, "printed the tree: %d\n", st);
  return st == 0 ? 0 : 1;
}

int view(const char* tag, const char* area, const char* storage) {
  if (ws_create(area, nullptr, 0, nullptr) != 0) {
    fprintf(stderr, "cmd_fmt_bench: %s\n", view_last_error());
    return 1;
  }
  tbs_uuid_t uuid{};
  view_handle_t* h = nullptr;
  ws_handle_t* ws = nullptr;
  if (view_create_from_hostpaths(storage, nullptr, nullptr, nullptr, 0, 0, 0, VIEW_CREATE_SNAPSHOT,
                                 0, &uuid, &h) != 0 ||
      view_create_view_tag_uuid("bench", storage, "", nullptr, VIEW_NO_GPATH, nullptr, nullptr, 0,
                                1, 0, nullptr) != 0 ||
      ws_create(area, h, 0, &ws) != 0) {
    fprintf(stderr, "cmd_fmt_bench: %s\n", view_last_error());
    return 1;
  }
  view_free_handle(h);
  const char* leaf = strrchr(tag, '/');
  std::string spec = std::string(area) + "/../bench.cs";
  std::ofstream(spec) << "element * /main/LATEST\nload " << (leaf ? leaf : tag) << "\n";
  int st = ws_set_spec(ws, spec.c_str());
  ws_free_handle(ws);
  if (st != 0) fprintf(stderr, "cmd_fmt_bench: load failed: %s\n", view_last_error());
  return st == 0 ? 0 : 1;
}

int cset(const char* tag, uint32_t act, const char* format) {
  vob_vob_h_t_struct* vob = open_vob(tag);
  if (!vob) return 1;
  char* buf = strfmt_gbuf_alloc(1024);
  int st = cmd_utl_format_event(vob, act, CMD_MT_ACTIVITY, "act", "act", ".", 0, 0, nullptr, format,
                                1024, &buf);
  if (st == 0) {
    fputs(buf, stdout);
    fputc('\n', stdout);
  }
  fprintf(stderr, "rendered %zu bytes: %d\n", buf ? strlen(buf) : 0, st);
  strfmt_gbuf_free(buf);
  return st == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int st = 2;
  if (argc == 4 && strcmp(argv[1], "-vtree") == 0)
    st = vtree(argv[2], static_cast<uint32_t>(strtoul(argv[3], nullptr, 10)));
  else if (argc == 5 && strcmp(argv[1], "-view") == 0)
    st = view(argv[2], argv[3], argv[4]);
  else if (argc == 5 && strcmp(argv[1], "-cset") == 0)
    st = cset(argv[2], static_cast<uint32_t>(strtoul(argv[3], nullptr, 10)), argv[4]);
  else if (argc == 4 && argv[1][0] != '-')
    st = events(argv[1], atol(argv[2]), argv[3]);
  else
    fprintf(stderr,
            "usage: cmd_fmt_bench TAG N FORMAT | -vtree TAG ELEM | -view TAG AREA STORAGE |\n"
            "       -cset TAG ACTIVITY FORMAT\n");
  vob_ob_close_all();
  return st;
}
