// access_bench - the repository side of bench/access.sh.  Each step is its
// own process.
//
//   access_bench tree PARENT FILES DIRS [TAG]
//       the repository TAG (default /bench_access; storage PARENT/bench.vbs):
//       FILES text elements with one version each in DIRS directories
//       d1 .. dDIRS (file i in d(i % DIRS + 1)/f<i>.txt), their ids kept in
//       PARENT/elems.ids
//   access_bench lock PARENT FIRST COUNT
//       locks the elements FIRST .. FIRST + COUNT - 1 through the library
//   access_bench mkview PARENT TAG AREA
//       a snapshot view TAG (storage PARENT/TAG.vws) over the new copy area
//       AREA, loading /bench_access
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/snapshot_view.h"
#include "testing/vob_writer.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "/bench_access";

int die(const char* what, int st) {
  fprintf(stderr, "access_bench: %s failed (status %d)\n", what, st);
  return 2;
}

int tree(const fs::path& parent, int files, int dirs, const std::string& tag) {
  vob_vob_h_t_struct* vob = nullptr;
  int st = vob_ob_create_fl_schema((parent / "bench.vbs").c_str(), tag.c_str(), "", 0, 0, &vob);
  if (st != 0) return die("create", st);
  tv_testing::VobWriter w(vob);
  uint32_t root = 0;
  st = w.status();
  if (st == 0) st = vob_ob_get_root_nsdir_elem(vob, &root);
  if (st != 0) return die("root", st);
  std::vector<std::string> dnames;
  for (int k = 1; k <= dirs; k++) dnames.push_back("d" + std::to_string(k));
  std::vector<uint32_t> direlems;
  if ((st = w.mkelems(root, dnames, "directory", &direlems)) != 0) return die("mkdir", st);
  std::vector<std::vector<std::string>> names(static_cast<size_t>(dirs));
  std::vector<std::vector<int>> index(static_cast<size_t>(dirs));
  for (int i = 1; i <= files; i++) {
    names[static_cast<size_t>(i % dirs)].push_back("f" + std::to_string(i) + ".txt");
    index[static_cast<size_t>(i % dirs)].push_back(i);
  }
  std::vector<uint32_t> elem(static_cast<size_t>(files) + 1);
  for (int k = 0; k < dirs; k++) {
    std::vector<uint32_t> made;
    if ((st = w.mkelems(direlems[static_cast<size_t>(k)], names[static_cast<size_t>(k)],
                        "text_file", &made)) != 0)
      return die("mkelem", st);
    for (size_t j = 0; j < made.size(); j++) {
      const int i = index[static_cast<size_t>(k)][j];
      elem[static_cast<size_t>(i)] = made[j];
      if ((st = w.newver(made[j], parent / "scratch", "file " + std::to_string(i) + "\n")) != 0)
        return die("checkin", st);
    }
  }
  std::ofstream ids(parent / "elems.ids");
  for (int i = 1; i <= files; i++) ids << elem[static_cast<size_t>(i)] << '\n';
  vob_ob_close_all();
  return 0;
}

int lock(const fs::path& parent, int first, int count) {
  vob_vob_h_t_struct* vob = nullptr;
  int st = vob_resolve_vob(kTag, 0, &vob);
  if (st != 0) return die("open", st);
  tv_testing::VobWriter w(vob);
  if ((st = w.status()) != 0) return die("event", st);
  std::ifstream ids(parent / "elems.ids");
  uint32_t e = 0;
  for (int i = 1; ids >> e && i < first + count; i++)
    if (i >= first && (st = vob_obj_lock(vob, e, 0, nullptr, 0, w.event())) != 0)
      return die("lock", st);
  vob_ob_close_all();
  return 0;
}

int mkview(const fs::path& parent, const std::string& tag, const std::string& area) {
  int st = tv_testing::make_snapshot_view(
      (parent / (tag + ".vws")).string(), tag, area, parent / (tag + ".cs"),
      "element * /main/LATEST\nload " + std::string(kTag) + "\n");
  vob_ob_close_all();
  return st ? die("the snapshot view", st) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if ((a.size() == 4 || a.size() == 5) && a[0] == "tree")
    return tree(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()),
                a.size() == 5 ? a[4] : std::string(kTag));
  if (a.size() == 4 && a[0] == "lock")
    return lock(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()));
  if (a.size() == 4 && a[0] == "mkview") return mkview(a[1], a[2], a[3]);
  fprintf(stderr,
          "usage: access_bench tree PARENT FILES DIRS [TAG] | lock PARENT FIRST COUNT |\n"
          "       mkview PARENT TAG AREA\n");
  return 2;
}
