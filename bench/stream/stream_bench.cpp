// stream_bench - the repository side of the method benchmarks: component
// repositories made through the repository library, far faster than one
// mkelem a file, and the same trees as plain files for git.  Each step is
// its own process.
//
//   stream_bench tree STORAGE TAG FILES DIRS
//       the repository TAG (storage STORAGE): FILES text elements in DIRS
//       directories d1 .. dDIRS (file i in d(i % DIRS + 1)/f<i>.txt), each
//       with version 1 holding text(i)
//   stream_bench files OUT FILES DIRS
//       the same tree as plain files under OUT
//   stream_bench path I DIRS
//       the path of file I in the tree, d<k>/f<I>.txt
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/vob_writer.h"
#include "vob/vob.h"

namespace fs = std::filesystem;

namespace {

int die(const char* what, int st) {
  fprintf(stderr, "stream_bench: %s failed (status %d)\n", what, st);
  return 2;
}

// Eight lines a file: the benchmarks change the first line on one side and
// the last on the other, so every merge of the two is clean.
std::string text(int i) {
  std::string t;
  char line[64];
  for (int n = 1; n <= 8; n++) {
    snprintf(line, sizeof line, "file %d line %d\n", i, n);
    t += line;
  }
  return t;
}

std::string leaf(int i) {
  return "f" + std::to_string(i) + ".txt";
}
std::string dir_of(int i, int dirs) {
  return "d" + std::to_string(i % dirs + 1);
}

int tree(const fs::path& storage, const std::string& tag, int files, int dirs) {
  vob_vob_h_t_struct* vob = nullptr;
  int st = vob_ob_create_fl_schema(storage.c_str(), tag.c_str(), "", 0, 0, &vob);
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
    names[static_cast<size_t>(i % dirs)].push_back(leaf(i));
    index[static_cast<size_t>(i % dirs)].push_back(i);
  }
  const fs::path scratch = storage.parent_path() / (storage.filename().string() + ".scratch");
  for (int k = 0; k < dirs; k++) {
    std::vector<uint32_t> made;
    if ((st = w.mkelems(direlems[static_cast<size_t>(k)], names[static_cast<size_t>(k)],
                        "text_file", &made)) != 0)
      return die("mkelem", st);
    for (size_t j = 0; j < made.size(); j++)
      if ((st = w.newver(made[j], scratch, text(index[static_cast<size_t>(k)][j]))) != 0)
        return die("checkin", st);
  }
  fs::remove(scratch);
  vob_ob_close_all();
  return 0;
}

int files(const fs::path& out, int n, int dirs) {
  for (int k = 1; k <= dirs; k++) fs::create_directories(out / ("d" + std::to_string(k)));
  for (int i = 1; i <= n; i++)
    std::ofstream(out / dir_of(i, dirs) / leaf(i), std::ios::binary) << text(i);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  auto num = [&](size_t k) { return std::atoi(a[k].c_str()); };
  if (a.size() == 5 && a[0] == "tree") return tree(a[1], a[2], num(3), num(4));
  if (a.size() == 4 && a[0] == "files") return files(a[1], num(2), num(3));
  if (a.size() == 3 && a[0] == "path") {
    printf("%s/%s\n", dir_of(num(1), num(2)).c_str(), leaf(num(1)).c_str());
    return 0;
  }
  fprintf(stderr,
          "usage: stream_bench tree STORAGE TAG FILES DIRS | files OUT FILES DIRS | path I DIRS\n");
  return 2;
}
