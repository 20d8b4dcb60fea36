// viewcmd_bench - the repository side of bench/viewcmd.sh.  Each step is its
// own process.
//
//   viewcmd_bench tree PARENT FILES DIRS HOT VERSIONS BYTES [TAG]
//       the repository TAG (default /bench_viewcmd; storage
//       PARENT/bench.vbs): FILES text
//       elements of about BYTES bytes in DIRS directories d1 .. dDIRS (file
//       i in d(i % DIRS + 1)/f<i>.txt), each with version 1, and the HOT
//       files 1 .. HOT with versions 2 .. VERSIONS as well
//       (their ids kept in PARENT/hot.ids)
//   viewcmd_bench bump PARENT VERSION BYTES [TAG]
//       version VERSION of each of the hot files
//   viewcmd_bench files OUT FILES DIRS HOT VERSION BYTES
//       the tree as plain files under OUT: the hot files at VERSION, the
//       others at version 1; FILES 0 writes the hot files only
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/vob_writer.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace fs = std::filesystem;

namespace {

std::string g_tag = "/bench_viewcmd";

int die(const char* what, int st) {
  fprintf(stderr, "viewcmd_bench: %s failed (status %d)\n", what, st);
  return 2;
}

// About bytes bytes of 64-byte lines, distinct per file and version.
std::string text(int i, int v, long bytes) {
  std::string t;
  t.reserve(static_cast<size_t>(bytes) + 64);
  char line[80];
  snprintf(line, sizeof line, "file %d version %d\n", i, v);
  t += line;
  for (long n = 0; static_cast<long>(t.size()) < bytes; n++) {
    snprintf(line, sizeof line, "%08d %06ld %-40s v%04d\n", i, n, "lorem ipsum dolor sit amet", v);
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

int tree(const fs::path& parent, int files, int dirs, int hot, int versions, long bytes) {
  vob_vob_h_t_struct* vob = nullptr;
  int st = vob_ob_create_fl_schema((parent / "bench.vbs").c_str(), g_tag.c_str(), "", 0, 0, &vob);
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
  std::vector<uint32_t> elem(static_cast<size_t>(files) + 1);
  const fs::path scratch = parent / "scratch";
  for (int k = 0; k < dirs; k++) {
    std::vector<uint32_t> made;
    if ((st = w.mkelems(direlems[static_cast<size_t>(k)], names[static_cast<size_t>(k)],
                        "text_file", &made)) != 0)
      return die("mkelem", st);
    for (size_t j = 0; j < made.size(); j++) {
      const int i = index[static_cast<size_t>(k)][j];
      elem[static_cast<size_t>(i)] = made[j];
      if ((st = w.newver(made[j], scratch, text(i, 1, bytes))) != 0) return die("checkin", st);
    }
  }
  {
    std::ofstream ids(parent / "hot.ids");
    for (int i = 1; i <= hot && i <= files; i++)
      ids << i << ' ' << elem[static_cast<size_t>(i)] << '\n';
  }
  for (int v = 2; v <= versions; v++)
    for (int i = 1; i <= hot && i <= files; i++)
      if ((st = w.newver(elem[static_cast<size_t>(i)], scratch, text(i, v, bytes))) != 0)
        return die("checkin", st);
  vob_ob_close_all();
  return 0;
}

int bump(const fs::path& parent, int version, long bytes) {
  vob_vob_h_t_struct* vob = nullptr;
  int st = vob_resolve_vob(g_tag.c_str(), 0, &vob);
  if (st != 0) return die("open", st);
  tv_testing::VobWriter w(vob);
  if ((st = w.status()) != 0) return die("event", st);
  std::ifstream ids(parent / "hot.ids");
  int i = 0;
  uint32_t e = 0;
  while (ids >> i >> e)
    if ((st = w.newver(e, parent / "scratch", text(i, version, bytes))) != 0)
      return die("checkin", st);
  vob_ob_close_all();
  return 0;
}

int files(const fs::path& out, int n, int dirs, int hot, int version, long bytes) {
  for (int k = 1; k <= dirs; k++) fs::create_directories(out / ("d" + std::to_string(k)));
  for (int i = 1; i <= (n > 0 ? n : hot); i++)
    std::ofstream(out / dir_of(i, dirs) / leaf(i), std::ios::binary)
        << text(i, i <= hot ? version : 1, bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  auto num = [&](size_t k) { return std::atoi(a[k].c_str()); };
  if ((a.size() == 8 && a[0] == "tree") || (a.size() == 5 && a[0] == "bump")) {
    g_tag = a.back();
    a.pop_back();
  }
  if (a.size() == 7 && a[0] == "tree")
    return tree(a[1], num(2), num(3), num(4), num(5), std::atol(a[6].c_str()));
  if (a.size() == 4 && a[0] == "bump") return bump(a[1], num(2), std::atol(a[3].c_str()));
  if (a.size() == 7 && a[0] == "files")
    return files(a[1], num(2), num(3), num(4), num(5), std::atol(a[6].c_str()));
  fprintf(stderr,
          "usage: viewcmd_bench tree PARENT FILES DIRS HOT VERSIONS BYTES [TAG] |\n"
          "       bump PARENT VERSION BYTES [TAG] | files OUT FILES DIRS HOT VERSION BYTES\n");
  return 2;
}
