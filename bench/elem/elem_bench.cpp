// elem_bench - the repository and view side of bench/elem.sh.  Each step is
// its own process.
//
//   elem_bench history PARENT VERSIONS
//       the repository /bench_elem (storage PARENT/bench.vbs) holding
//       hist.txt with VERSIONS versions (version v: hist_text(v))
//   elem_bench bigfile PARENT BYTES CHANGES
//       big.txt in /bench_elem: version 1 of about BYTES bytes, version 2
//       with CHANGES lines changed (big_text)
//   elem_bench text OUT BYTES CHANGES VERSION
//       writes version VERSION (1 or 2) of big.txt to OUT (git's side)
//   elem_bench mkview PARENT TAG AREA
//       a snapshot view TAG (storage PARENT/TAG.vws) over the new copy area
//       AREA, loading /bench_elem
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/snapshot_view.h"
#include "testing/support.h"
#include "testing/vob_writer.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "/bench_elem";

std::string hist_text(int v) {
  return "history version " + std::to_string(v) + "\n";
}

// Lines of 64 bytes; version 2 changes CHANGES of them, spread evenly.
std::string big_text(long bytes, int changes, int version) {
  const long lines = bytes / 64;
  const long step = changes > 0 ? lines / changes : lines + 1;
  std::string t;
  t.reserve(static_cast<size_t>(lines * 64));
  for (long i = 0; i < lines; i++) {
    char line[80];
    bool changed = version == 2 && step > 0 && i % step == step / 2;
    snprintf(line, sizeof line, "line %09ld %-40s %s\n", i, "lorem ipsum dolor sit amet",
             changed ? "changed" : "origin!");
    t += line;
  }
  return t;
}

int die(const char* what, int st) {
  fprintf(stderr, "elem_bench: %s failed (status %d)\n", what, st);
  return 2;
}

// The repository of the benchmark, made or opened, and a text element at
// its root.
int open_repo(const fs::path& parent, bool create, vob_vob_h_t_struct** vob) {
  return create ? vob_ob_create_fl_schema((parent / "bench.vbs").c_str(), kTag, "", 0, 0, vob)
                : vob_resolve_vob(kTag, 0, vob);
}

int mkelem(tv_testing::VobWriter& w, const char* name, uint32_t* elem) {
  uint32_t root = 0;
  std::vector<uint32_t> made;
  int st = w.status();
  if (st == 0) st = vob_ob_get_root_nsdir_elem(w.vob(), &root);
  if (st == 0) st = w.mkelems(root, {name}, "text_file", &made);
  if (st == 0) *elem = made[0];
  return st;
}

int history(const fs::path& parent, int versions) {
  vob_vob_h_t_struct* vob = nullptr;
  int st = open_repo(parent, true, &vob);
  if (st != 0) return die("create", st);
  tv_testing::VobWriter w(vob);
  uint32_t elem = 0;
  if ((st = mkelem(w, "hist.txt", &elem)) != 0) return die("mkelem", st);
  for (int v = 1; v <= versions; v++)
    if ((st = w.newver(elem, parent / "scratch", hist_text(v))) != 0) return die("checkin", st);
  vob_ob_close_all();
  return 0;
}

int bigfile(const fs::path& parent, long bytes, int changes) {
  vob_vob_h_t_struct* vob = nullptr;
  int st = open_repo(parent, false, &vob);
  if (st != 0) return die("open", st);
  tv_testing::VobWriter w(vob);
  uint32_t elem = 0;
  if ((st = mkelem(w, "big.txt", &elem)) != 0) return die("mkelem", st);
  for (int v = 1; v <= 2; v++)
    if ((st = w.newver(elem, parent / "scratch", big_text(bytes, changes, v))) != 0)
      return die("checkin", st);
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
  if (a.size() == 3 && a[0] == "history") return history(a[1], std::atoi(a[2].c_str()));
  if (a.size() == 4 && a[0] == "bigfile")
    return bigfile(a[1], std::atol(a[2].c_str()), std::atoi(a[3].c_str()));
  if (a.size() == 5 && a[0] == "text") {
    tv_testing::write_file(
        a[1], big_text(std::atol(a[2].c_str()), std::atoi(a[3].c_str()), std::atoi(a[4].c_str())));
    return 0;
  }
  if (a.size() == 4 && a[0] == "mkview") return mkview(a[1], a[2], a[3]);
  fprintf(stderr,
          "usage: elem_bench history PARENT VERSIONS | bigfile PARENT BYTES CHANGES |\n"
          "       text OUT BYTES CHANGES VERSION | mkview PARENT TAG AREA\n");
  return 2;
}
