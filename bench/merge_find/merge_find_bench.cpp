// merge_find_bench - the repository and view side of bench/merge_find.sh.
// Each step is its own process.
//
//   merge_find_bench tree PARENT FILES DIRS
//       the repository /bench_find (storage PARENT/bench.vbs): FILES text
//       elements f<i>.txt spread over DIRS folders d<k>, each with one
//       version "file <i>" that carries the label REL1
//   merge_find_bench mkview PARENT TAG AREA
//       a snapshot view TAG over the new copy area AREA, loading /bench_find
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

constexpr const char* kTag = "/bench_find";

int die(const char* what, int st) {
  fprintf(stderr, "merge_find_bench: %s failed (status %d)\n", what, st);
  return 2;
}

int tree(const fs::path& parent, int files, int dirs) {
  vob_vob_h_t_struct* vob = nullptr;
  int st = vob_ob_create_fl_schema((parent / "bench.vbs").c_str(), kTag, "", 0, 0, &vob);
  if (st != 0) return die("create", st);
  tv_testing::VobWriter r(vob);
  uint32_t root = 0, rel = 0;
  st = r.status();
  if (st == 0) st = vob_ob_get_root_nsdir_elem(vob, &root);
  if (st == 0) st = vob_lbtype_create(vob, "REL1", 0, r.event(), &rel);
  if (st != 0) return die("create", st);
  std::vector<std::string> names;
  for (int k = 1; k <= dirs; k++) names.push_back("d" + std::to_string(k));
  std::vector<uint32_t> folders;
  if ((st = r.mkelems(root, names, "directory", &folders)) != 0) return die("mkdir", st);
  for (int k = 0; k < dirs; k++) {
    names.clear();
    for (int i = k; i < files; i += dirs) names.push_back("f" + std::to_string(i) + ".txt");
    std::vector<uint32_t> elems;
    if ((st = r.mkelems(folders[static_cast<size_t>(k)], names, "text_file", &elems)) != 0)
      return die("mkelem", st);
    for (size_t j = 0; j < elems.size(); j++) {
      uint32_t v = 0;
      if ((st = r.newver(elems[j], parent / "scratch", "file " + names[j] + "\n", 0, &v)) != 0)
        return die("checkin", st);
      if ((st = vob_ver_add_labels(vob, v, &rel, 1, 0, r.event())) != 0) return die("label", st);
    }
  }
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
  if (a.size() == 4 && a[0] == "tree")
    return tree(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()));
  if (a.size() == 4 && a[0] == "mkview") return mkview(a[1], a[2], a[3]);
  fprintf(stderr, "usage: merge_find_bench tree PARENT FILES DIRS | mkview PARENT TAG AREA\n");
  return 2;
}
