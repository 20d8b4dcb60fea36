// listing_bench - the repository and view side of bench/listing.sh.  Each
// step is its own process.
//
//   listing_bench tree PARENT FILES DIRS DEPTH
//       the repository /bench_ls (storage PARENT/bench.vbs): FILES files
//       spread over DIRS folders d000..., and a chain of DEPTH nested
//       folders deep/c/c/... holding one file each
//   listing_bench history PARENT LINES VERSIONS
//       ann.txt in /bench_ls: VERSIONS versions of LINES lines (hist_text)
//   listing_bench fastimport LINES VERSIONS
//       the same history as a stream for git fast-import, on standard output
//   listing_bench mkview PARENT TAG AREA
//       a snapshot view TAG (storage PARENT/TAG.vws) over the new copy area
//       AREA, loading /bench_ls
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

constexpr const char* kTag = "/bench_ls";
constexpr int kTouched = 5;  // lines each version changes

// Version v of ann.txt: line i names the last version that changed it;
// version v changes kTouched lines spread by a stride prime to LINES.
class History {
 public:
  explicit History(int lines) : last_(static_cast<size_t>(lines), 0) {}
  void advance(int v) {
    const size_t n = last_.size();
    for (int j = 0; j < kTouched; j++)
      last_[(static_cast<size_t>(v) * 7919u + static_cast<size_t>(j) * (n / kTouched + 1)) % n] = v;
  }
  std::string text() const {
    std::string t;
    t.reserve(last_.size() * 40);
    char line[64];
    for (size_t i = 0; i < last_.size(); i++) {
      snprintf(line, sizeof line, "line %06zu set by version %06d\n", i, last_[i]);
      t += line;
    }
    return t;
  }

 private:
  std::vector<int> last_;
};

int die(const char* what, int st) {
  fprintf(stderr, "listing_bench: %s failed (status %d)\n", what, st);
  return 2;
}

int open_repo(const fs::path& parent, bool create, vob_vob_h_t_struct** vob) {
  return create ? vob_ob_create_fl_schema((parent / "bench.vbs").c_str(), kTag, "", 0, 0, vob)
                : vob_resolve_vob(kTag, 0, vob);
}

int tree(const fs::path& parent, int files, int dirs, int depth) {
  vob_vob_h_t_struct* vob = nullptr;
  int st = open_repo(parent, true, &vob);
  if (st != 0) return die("create", st);
  tv_testing::VobWriter w(vob);
  uint32_t root = 0;
  if ((st = w.status()) != 0 || (st = vob_ob_get_root_nsdir_elem(vob, &root)) != 0)
    return die("root", st);
  std::vector<std::string> names;
  char name[32];
  for (int d = 0; d < dirs; d++) {
    snprintf(name, sizeof name, "d%03d", d);
    names.push_back(name);
  }
  names.push_back("deep");
  std::vector<uint32_t> made;
  if ((st = w.mkelems(root, names, "directory", &made)) != 0) return die("folders", st);
  for (int d = 0; d < dirs; d++) {
    std::vector<std::string> leaves;
    for (int f = d; f < files; f += dirs) {
      snprintf(name, sizeof name, "f%05d.c", f);
      leaves.push_back(name);
    }
    if ((st = w.mkelems(made[static_cast<size_t>(d)], leaves, "text_file")) != 0)
      return die("files", st);
  }
  uint32_t dir = made.back();
  for (int level = 0; level < depth; level++) {
    std::vector<uint32_t> next;
    if ((st = w.mkelems(dir, {"c"}, "directory", &next)) != 0 ||
        (st = w.mkelems(dir, {"leaf.c"}, "text_file")) != 0)
      return die("chain", st);
    dir = next[0];
  }
  vob_ob_close_all();
  return 0;
}

int history(const fs::path& parent, int lines, int versions) {
  vob_vob_h_t_struct* vob = nullptr;
  int st = open_repo(parent, false, &vob);
  if (st != 0) return die("open", st);
  tv_testing::VobWriter w(vob);
  uint32_t root = 0;
  std::vector<uint32_t> made;
  if ((st = w.status()) != 0 || (st = vob_ob_get_root_nsdir_elem(vob, &root)) != 0 ||
      (st = w.mkelems(root, {"ann.txt"}, "text_file", &made)) != 0)
    return die("mkelem", st);
  History h(lines);
  for (int v = 1; v <= versions; v++) {
    h.advance(v);
    if ((st = w.newver(made[0], parent / "scratch", h.text())) != 0) return die("checkin", st);
  }
  vob_ob_close_all();
  return 0;
}

int fastimport(int lines, int versions) {
  History h(lines);
  for (int v = 1; v <= versions; v++) {
    h.advance(v);
    std::string t = h.text();
    printf("commit refs/heads/main\nmark :%d\ncommitter bench <b@b> %d +0000\ndata 8\nversion\n", v,
           1600000000 + v);
    if (v > 1) printf("from :%d\n", v - 1);
    printf("M 644 inline ann.txt\ndata %zu\n", t.size());
    fwrite(t.data(), 1, t.size(), stdout);
    printf("\n");
  }
  return fflush(stdout) == 0 ? 0 : 2;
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
  auto num = [&](size_t i) { return std::atoi(a[i].c_str()); };
  if (a.size() == 5 && a[0] == "tree") return tree(a[1], num(2), num(3), num(4));
  if (a.size() == 4 && a[0] == "history") return history(a[1], num(2), num(3));
  if (a.size() == 3 && a[0] == "fastimport") return fastimport(num(1), num(2));
  if (a.size() == 4 && a[0] == "mkview") return mkview(a[1], a[2], a[3]);
  fprintf(stderr,
          "usage: listing_bench tree PARENT FILES DIRS DEPTH | history PARENT LINES VERSIONS |\n"
          "       fastimport LINES VERSIONS | mkview PARENT TAG AREA\n");
  return 2;
}
