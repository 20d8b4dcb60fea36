// relocate_fill - the repositories of bench/relocate.sh, made through the
// repository client library.
//
//   relocate_fill hlinks STORAGE TAG ELEMS HLINKS SELECTORS
//       a repository of ELEMS file elements in 100 folders and HLINKS
//       hyperlinks of the type "Ref" between them (each element the from
//       end of HLINKS / ELEMS of them); writes one object selector per
//       element ("oid:<oid>@TAG") to the file SELECTORS.
//   relocate_fill tree STORAGE TAG FILES VERSIONS
//       a repository whose folder "src" holds FILES text files of VERSIONS
//       versions each (one line more a version), and a repository TAG2
//       ("<TAG>_dst" at "<STORAGE>_dst") to relocate them into.
//   relocate_fill mkview STORAGE TAG AREA RULES
//       a snapshot view TAG over the new copy area AREA whose config spec
//       loads RULES ("load /a\nload /b" and the like).
// Prints what it made ("elements <n>", "hyperlinks <n>", "versions <n>")
// after reading it back.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tbs/oid.h"
#include "testing/snapshot_view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace fs = std::filesystem;

namespace {

int die(const char* what, int st) {
  fprintf(stderr, "relocate_fill: %s failed (status %d)\n", what, st);
  return 2;
}

struct Repo {
  vob_vob_h_t_struct* v = nullptr;
  vob_event_info_t ev{};
  uint32_t root = 0, text = 0, dir = 0;
};

int open_new(const std::string& storage, const std::string& tag, Repo* r) {
  int st = vob_ob_create_fl_schema(storage.c_str(), tag.c_str(), "", 0, 0, &r->v);
  if (st != 0) return st;
  vob_event_info_get_curr(r->v, nullptr, &r->ev);
  if ((st = vob_ob_get_root_nsdir_elem(r->v, &r->root)) != 0) return st;
  if ((st = vob_resolve_type(r->v, 13, "text_file", 0, 0, &r->text)) != 0) return st;
  return vob_resolve_type(r->v, 13, "directory", 0, 0, &r->dir);
}

// Checks out a directory element, makes the named elements of one type in
// it and checks it in again.
int mkelems(Repo& r, uint32_t dir, const std::vector<std::string>& names, uint32_t type,
            std::vector<uint32_t>* out) {
  uint32_t main = 0, co = 0, nv = 0;
  int st = vob_elem_get_main_branch(r.v, dir, &main);
  if (st == 0)
    st = vob_utl_checkout_pvt(r.v, nullptr, nullptr, dir, main, 0, nullptr, VOB_CO_NDATA, nullptr,
                              0, &r.ev, nullptr, nullptr, 0, &co);
  // One change a folder: one sync for all its new elements.
  if (st == 0) st = vob_change_begin(r.v);
  for (size_t i = 0; st == 0 && i < names.size(); i++) {
    uint32_t e = 0;
    st = vob_elem_create_cat_pname_update(r.v, co, names[i].c_str(), type, &r.ev, &e, nullptr);
    if (st == 0) out->push_back(e);
  }
  int end = vob_change_end(r.v, st == 0);
  if (st == 0) st = end;
  if (st == 0)
    st = vob_utl_checkin(r.v, nullptr, nullptr, dir, main, nullptr, 1, 0, 0, 0, 1, 0, &r.ev, &nv);
  return st;
}

int fill_hlinks(const std::string& storage, const std::string& tag, int elems, int hlinks,
                const std::string& selectors) {
  Repo r;
  int st = open_new(storage, tag, &r);
  if (st != 0) return die("create", st);
  const int folders = 100;
  std::vector<std::string> dnames;
  for (int d = 0; d < folders; d++) dnames.push_back("d" + std::to_string(d));
  std::vector<uint32_t> dirs, all;
  if ((st = mkelems(r, r.root, dnames, r.dir, &dirs)) != 0) return die("folders", st);
  for (int d = 0; d < folders; d++) {
    std::vector<std::string> names;
    for (int i = d; i < elems; i += folders) names.push_back("e" + std::to_string(i) + ".c");
    if ((st = mkelems(r, dirs[d], names, r.text, &all)) != 0) return die("elements", st);
  }
  uint32_t ref = 0;
  if ((st = vob_hltype_create(r.v, "Ref", 0, 0, 0, 0, 0, 0, 0, nullptr, &r.ev, &ref)) != 0)
    return die("hyperlink type", st);
  const int n = static_cast<int>(all.size()), per = n ? hlinks / n : 0;
  int made = 0;
  // The hyperlinks of 200 elements a change.
  for (int i = 0; i < n; i++) {
    if (i % 200 == 0 && (st = vob_change_begin(r.v)) != 0) return die("change", st);
    for (int k = 1; k <= per; k++) {
      uint32_t h = 0;
      st = vob_hlink_create(r.v, all[i], ref, 0, 0, r.v, all[(i + k * 7919) % n], ref, 0, 0, 0, 0,
                            nullptr, nullptr, &r.ev, &h);
      if (st != 0) return die("hyperlink", st);
      made++;
    }
    if ((i % 200 == 199 || i == n - 1) && (st = vob_change_end(r.v, 1)) != 0)
      return die("change", st);
  }
  std::ofstream out(selectors);
  for (uint32_t e : all) {
    tbs_oid_t o;
    char text[64];
    if ((st = vob_obj_get_oid(r.v, e, &o)) != 0) return die("oid", st);
    tbs_oid_to_str(&o, text, sizeof text);
    out << "oid:" << text << "@" << tag << "\n";
  }
  out.close();
  // Read back: every element's hyperlinks from it.
  int counted = 0;
  for (uint32_t e : all) {
    vob_cursor_h_t_struct* c = nullptr;
    uint32_t batch[64];
    int got = 0;
    do {
      if ((st = vob_obj_next_hlinks(r.v, e, 0, 0, &c, 64, batch, &got)) != 0)
        return die("hyperlink listing", st);
      counted += got;
    } while (c);
  }
  vob_ob_end_reads();
  if (counted != made) {
    fprintf(stderr, "relocate_fill: %d hyperlinks made, %d read back\n", made, counted);
    return 2;
  }
  printf("elements %d\nhyperlinks %d\n", n, made);
  return 0;
}

int fill_tree(const std::string& storage, const std::string& tag, int files, int versions) {
  Repo a, b;
  int st = open_new(storage, tag, &a);
  if (st == 0) st = open_new(storage + "_dst", tag + "_dst", &b);
  if (st != 0) return die("create", st);
  std::vector<uint32_t> src, elems;
  if ((st = mkelems(a, a.root, {"src"}, a.dir, &src)) != 0) return die("src", st);
  std::vector<std::string> names;
  for (int f = 0; f < files; f++) names.push_back("f" + std::to_string(f) + ".c");
  if ((st = mkelems(a, src[0], names, a.text, &elems)) != 0) return die("files", st);
  fs::path work = fs::path(storage).parent_path() / "fill_work";
  fs::create_directories(work);
  int made = 0;
  for (int f = 0; f < files; f++) {
    uint32_t branch = 0;
    if ((st = vob_elem_get_main_branch(a.v, elems[f], &branch)) != 0) return die("branch", st);
    fs::path p = work / names[f];
    std::string text;
    for (int n = 1; n <= versions; n++) {
      uint32_t co = 0, nv = 0;
      st = vob_utl_checkout_pvt(a.v, p.c_str(), p.c_str(), elems[f], branch, 0, nullptr, 0, nullptr,
                                0, &a.ev, nullptr, nullptr, 0, &co);
      if (st != 0) return die("checkout", st);
      text += "file " + std::to_string(f) + " version " + std::to_string(n) + "\n";
      fs::remove(p);
      std::ofstream(p, std::ios::binary) << text;
      st = vob_utl_checkin(a.v, p.c_str(), nullptr, elems[f], branch, nullptr, 1, 0, 0, 0, 0, 0,
                           &a.ev, &nv);
      if (st != 0) return die("checkin", st);
      made++;
    }
    fs::remove(p);
  }
  vob_ob_end_reads();
  printf("elements %d\nversions %d\n", files, made);
  return 0;
}

int mkview(const std::string& storage, const std::string& tag, const std::string& area,
           const std::string& rules) {
  int st = tv_testing::make_snapshot_view(storage, tag, area, storage + ".cs",
                                          "element * /main/LATEST\n" + rules + "\n");
  vob_ob_close_all();
  return st ? die("the snapshot view", st) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hlinks" && argc == 7)
    return fill_hlinks(argv[2], argv[3], atoi(argv[4]), atoi(argv[5]), argv[6]);
  if (mode == "tree" && argc == 6) return fill_tree(argv[2], argv[3], atoi(argv[4]), atoi(argv[5]));
  if (mode == "mkview" && argc == 6) return mkview(argv[2], argv[3], argv[4], argv[5]);
  fprintf(stderr,
          "usage: relocate_fill hlinks STORAGE TAG ELEMS HLINKS SELECTORS\n"
          "       relocate_fill tree STORAGE TAG FILES VERSIONS\n"
          "       relocate_fill mkview STORAGE TAG AREA RULES\n");
  return 2;
}
