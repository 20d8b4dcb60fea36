// merge_bench - the repository and view side of bench/merge.sh.
//
//   merge_bench history PARENT FILES SMALL MID BIG
//       the repository /bench_merge (storage PARENT/bench.vbs): FILES text
//       elements d<k>/f<i>.txt, 100 a folder, each at /main/1 (file_text(i,
//       0)); the first SMALL of them get a change on branch "small", the
//       first MID on branch "mid", the first BIG on branch "dev" (version 1
//       of each branch: file_text(i, 1))
//   merge_bench text I V      writes file_text(I, V) (git's and svn's side)
//   merge_bench mkview PARENT TAG AREA
//       a snapshot view TAG over the new copy area AREA, loading
//       /bench_merge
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

constexpr const char* kTag = "/bench_merge";

// Ten lines; a branch version changes the first one.
std::string file_text(int i, int v) {
  std::string t = v ? "branch change of file " + std::to_string(i) + "\n" : "";
  for (int l = v ? 1 : 0; l < 10; l++)
    t += "file " + std::to_string(i) + " line " + std::to_string(l) + "\n";
  return t;
}

int die(const char* what, int st) {
  fprintf(stderr, "merge_bench: %s failed (status %d)\n", what, st);
  return 2;
}

int history(const fs::path& parent, int files, int small, int mid, int big) {
  vob_vob_h_t_struct* vob = nullptr;
  int st = vob_ob_create_fl_schema((parent / "bench.vbs").c_str(), kTag, "", 0, 0, &vob);
  if (st != 0) return die("create", st);
  tv_testing::VobWriter r(vob);
  uint32_t root = 0;
  st = r.status();
  if (st == 0) st = vob_ob_get_root_nsdir_elem(vob, &root);
  if (st != 0) return die("create", st);
  std::vector<std::string> dirnames;
  for (int d = 0; d * 100 < files; d++) dirnames.push_back("d" + std::to_string(d));
  std::vector<uint32_t> dirs, elems;
  if ((st = r.mkelems(root, dirnames, "directory", &dirs)) != 0) return die("mkdir", st);
  for (size_t d = 0; d < dirs.size(); d++) {
    std::vector<std::string> names;
    for (int i = static_cast<int>(d) * 100; i < files && i < static_cast<int>(d + 1) * 100; i++)
      names.push_back("f" + std::to_string(i) + ".txt");
    if ((st = r.mkelems(dirs[d], names, "text_file", &elems)) != 0) return die("mkelem", st);
  }
  fs::path scratch = parent / "scratch";
  for (int i = 0; i < files; i++)
    if ((st = r.newver(elems[static_cast<size_t>(i)], scratch, file_text(i, 0))) != 0)
      return die("checkin", st);
  const struct {
    const char* name;
    int count;
  } branches[] = {{"small", small}, {"mid", mid}, {"dev", big}};
  for (const auto& b : branches) {
    uint32_t type = 0;
    if ((st = vob_brtype_create(vob, b.name, 0, r.event(), &type)) != 0) return die("mkbrtype", st);
    for (int i = 0; i < b.count && i < files; i++) {
      uint32_t e = elems[static_cast<size_t>(i)], latest = 0, br = 0;
      st = vob_branch_get_latest_ver(vob, r.branch(e), &latest);
      if (st == 0) st = vob_elem_create_branch(vob, latest, type, r.event(), &br);
      if (st == 0) st = r.newver(e, scratch, file_text(i, 1), br);
      if (st != 0) return die("branch", st);
    }
  }
  vob_ob_close_all();
  return 0;
}

int mkview(const fs::path& parent, const std::string& tag, const std::string& area) {
  int st = tv_testing::make_snapshot_view(
      (parent / (tag + ".vws")).string(), tag, area, parent / (tag + ".cs"),
      "element * CHECKEDOUT\nelement * /main/LATEST\nload " + std::string(kTag) + "\n");
  vob_ob_close_all();
  return st ? die("the snapshot view", st) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 6 && a[0] == "history")
    return history(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()), std::atoi(a[4].c_str()),
                   std::atoi(a[5].c_str()));
  if (a.size() == 3 && a[0] == "text") {
    fputs(file_text(std::atoi(a[1].c_str()), std::atoi(a[2].c_str())).c_str(), stdout);
    return 0;
  }
  if (a.size() == 4 && a[0] == "mkview") return mkview(a[1], a[2], a[3]);
  fprintf(stderr,
          "usage: merge_bench history PARENT FILES SMALL MID BIG | text I V |\n"
          "       mkview PARENT TAG AREA\n");
  return 2;
}
