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

#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "/bench_elem";

void spit(const fs::path& p, const std::string& text) {
  fs::remove(p);
  std::ofstream out(p, std::ios::binary);
  out << text;
}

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

struct Repo {
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};
  uint32_t main_of(uint32_t elem) {
    uint32_t b = 0;
    vob_elem_get_main_branch(vob, elem, &b);
    return b;
  }
  int open(const fs::path& parent, bool create) {
    int st = create ? vob_ob_create_fl_schema((parent / "bench.vbs").c_str(), kTag, "", 0, 0, &vob)
                    : vob_resolve_vob(kTag, 0, &vob);
    if (st == 0) st = vob_event_info_get_curr(vob, nullptr, &ev);
    return st;
  }
  // A text element at the repository's root.
  int mkelem(const char* name, uint32_t* elem) {
    uint32_t root = 0, type = 0, co = 0, nv = 0;
    int st = vob_ob_get_root_nsdir_elem(vob, &root);
    if (st == 0) st = vob_resolve_type(vob, 13, "text_file", 0, 0, &type);
    if (st == 0)
      st = vob_utl_checkout_pvt(vob, nullptr, nullptr, root, 0, 0, nullptr, VOB_CO_NDATA, nullptr,
                                0, &ev, nullptr, nullptr, 0, &co);
    if (st == 0) st = vob_elem_create_cat_pname_update(vob, co, name, type, &ev, elem, nullptr);
    if (st == 0)
      st = vob_utl_checkin(vob, nullptr, nullptr, root, main_of(root), nullptr, 1, 0, 0, 0, 1, 0,
                           &ev, &nv);
    return st;
  }
  int version(uint32_t elem, const fs::path& scratch, const std::string& text) {
    uint32_t c = 0, v = 0;
    int st = vob_utl_checkout_pvt(vob, scratch.c_str(), scratch.c_str(), elem, main_of(elem), 0,
                                  nullptr, VOB_CO_NDATA, nullptr, 0, &ev, nullptr, nullptr, 0, &c);
    if (st != 0) return st;
    spit(scratch, text);
    return vob_utl_checkin(vob, scratch.c_str(), nullptr, elem, main_of(elem), nullptr, 1, 0, 0, 0,
                           1, 0, &ev, &v);
  }
};

int history(const fs::path& parent, int versions) {
  Repo r;
  int st = r.open(parent, true);
  if (st != 0) return die("create", st);
  uint32_t elem = 0;
  if ((st = r.mkelem("hist.txt", &elem)) != 0) return die("mkelem", st);
  for (int v = 1; v <= versions; v++)
    if ((st = r.version(elem, parent / "scratch", hist_text(v))) != 0) return die("checkin", st);
  vob_ob_close_all();
  return 0;
}

int bigfile(const fs::path& parent, long bytes, int changes) {
  Repo r;
  int st = r.open(parent, false);
  if (st != 0) return die("open", st);
  uint32_t elem = 0;
  if ((st = r.mkelem("big.txt", &elem)) != 0) return die("mkelem", st);
  for (int v = 1; v <= 2; v++)
    if ((st = r.version(elem, parent / "scratch", big_text(bytes, changes, v))) != 0)
      return die("checkin", st);
  vob_ob_close_all();
  return 0;
}

int mkview(const fs::path& parent, const std::string& tag, const std::string& area) {
  std::string stg = (parent / (tag + ".vws")).string();
  int st = ws_create(area.c_str(), nullptr, 0, nullptr);
  if (st != 0) return die("ws_create", st);
  view_handle_t* h = nullptr;
  tbs_uuid_t uuid{};
  st = view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                  VIEW_CREATE_SNAPSHOT, 0, &uuid, &h);
  if (st != 0) return die("view_create_from_hostpaths", st);
  st = view_create_view_tag_uuid(tag.c_str(), stg.c_str(), "", nullptr, VIEW_NO_GPATH, nullptr,
                                 nullptr, 0, 1, 0, nullptr);
  ws_handle_t* ws = nullptr;
  if (st == 0) st = ws_create(area.c_str(), h, 0, &ws);
  view_free_handle(h);
  if (st != 0) return die("binding the copy area", st);
  fs::path spec = parent / (tag + ".cs");
  spit(spec, "element * /main/LATEST\nload " + std::string(kTag) + "\n");
  st = ws_set_spec(ws, spec.c_str());
  ws_free_handle(ws);
  vob_ob_close_all();
  return st ? die("load", st) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "history") return history(a[1], std::atoi(a[2].c_str()));
  if (a.size() == 4 && a[0] == "bigfile")
    return bigfile(a[1], std::atol(a[2].c_str()), std::atoi(a[3].c_str()));
  if (a.size() == 5 && a[0] == "text") {
    spit(a[1], big_text(std::atol(a[2].c_str()), std::atoi(a[3].c_str()), std::atoi(a[4].c_str())));
    return 0;
  }
  if (a.size() == 4 && a[0] == "mkview") return mkview(a[1], a[2], a[3]);
  fprintf(stderr,
          "usage: elem_bench history PARENT VERSIONS | bigfile PARENT BYTES CHANGES |\n"
          "       text OUT BYTES CHANGES VERSION | mkview PARENT TAG AREA\n");
  return 2;
}
