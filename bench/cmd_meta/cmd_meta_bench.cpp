// cmd_meta_bench - the repository and view side of bench/cmd_meta.sh.
//
//   cmd_meta_bench tree PARENT FILES DIRS
//       the repository /bench_meta (storage PARENT/bench.vbs) holding FILES
//       text elements in DIRS directories d1 .. dDIRS (file i in
//       d(i % DIRS + 1)/f<i>.txt), the label type REL1 and the string
//       attribute type Status
//   cmd_meta_bench mkview PARENT TAG AREA
//       a snapshot view TAG (storage PARENT/TAG.vws) over the new copy area
//       AREA, loading /bench_meta
//   cmd_meta_bench files OUT FILES DIRS
//       the same tree as plain files under OUT (the peers' side)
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

constexpr const char* kTag = "/bench_meta";

int die(const char* what, int st) {
  fprintf(stderr, "cmd_meta_bench: %s failed (status %d)\n", what, st);
  return 2;
}

std::string file_text(int i) {
  return "file " + std::to_string(i) + "\nline two\nline three\n";
}

int tree(const fs::path& parent, int files, int dirs) {
  vob_vob_h_t_struct* vob = nullptr;
  int st = vob_ob_create_fl_schema((parent / "bench.vbs").c_str(), kTag, "", 0, 0, &vob);
  if (st != 0) return die("create", st);
  tv_testing::VobWriter w(vob);
  uint32_t root = 0, t = 0;
  st = w.status();
  if (st == 0) st = vob_ob_get_root_nsdir_elem(vob, &root);
  if (st != 0) return die("root", st);
  std::vector<std::string> dnames;
  for (int k = 1; k <= dirs; k++) dnames.push_back("d" + std::to_string(k));
  std::vector<uint32_t> direlems;
  if ((st = w.mkelems(root, dnames, "directory", &direlems)) != 0) return die("mkdir", st);
  std::vector<std::vector<std::string>> per(static_cast<size_t>(dirs));
  for (int i = 1; i <= files; i++)
    per[static_cast<size_t>(i % dirs)].push_back("f" + std::to_string(i) + ".txt");
  for (int k = 0; k < dirs; k++)
    if ((st = w.mkelems(direlems[static_cast<size_t>(k)], per[static_cast<size_t>(k)],
                        "text_file")) != 0)
      return die("mkelem", st);
  if ((st = vob_lbtype_create(vob, "REL1", 0, w.event(), &t)) != 0) return die("REL1", st);
  if ((st = vob_attype_create(vob, "Status", 4, w.event(), &t)) != 0) return die("Status", st);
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

int files(const fs::path& out, int n, int dirs) {
  for (int k = 1; k <= dirs; k++) fs::create_directories(out / ("d" + std::to_string(k)));
  for (int i = 1; i <= n; i++)
    std::ofstream(out / ("d" + std::to_string(i % dirs + 1)) / ("f" + std::to_string(i) + ".txt"))
        << file_text(i);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "tree")
    return tree(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()));
  if (a.size() == 4 && a[0] == "mkview") return mkview(a[1], a[2], a[3]);
  if (a.size() == 4 && a[0] == "files")
    return files(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()));
  fprintf(stderr,
          "usage: cmd_meta_bench tree PARENT FILES DIRS | mkview PARENT TAG AREA |\n"
          "       files OUT FILES DIRS\n");
  return 2;
}
