// view_bench - the repository and view side of bench/view.sh.  Each step is
// its own process, so that the script measures each one's peak memory.
//
//   view_bench make PARENT DIRS FILES VERSIONS
//       the repository /bench_view (storage PARENT/bench.vbs): DIRS
//       directories d000.. of FILES text files f000.txt.. each, VERSIONS
//       versions of every file (version v of a file: text_of(dir, file, v))
//   view_bench change PARENT DIRS VERSION
//       one more version (VERSION) of the first file of every directory
//   view_bench mkview PARENT TAG AREA
//       a snapshot view TAG (storage PARENT/TAG.vws) bound to the new, empty
//       copy area AREA, its config spec not yet set
//   view_bench load AREA
//       sets the config spec "element * /main/LATEST, load /bench_view":
//       the whole view loaded
//   view_bench update AREA
//       updates the whole view
//   view_bench check AREA DIRS FILES VERSIONS [CHANGED]
//       every file of the copy area holds the text of the version the
//       history gives it (VERSIONS, or CHANGED for the first file of each
//       directory when given)
//   view_bench text OUT DIRS FILES VERSIONS [CHANGED]
//       writes the tree as the view loads it (for git's side)
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "/bench_view";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& p, const std::string& text) {
  fs::remove(p);
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// About 1 KB of text: 16 lines of 64 bytes, the version in the fourth.
std::string text_of(int dir, int file, int version) {
  std::string t;
  for (int i = 0; i < 16; i++) {
    char line[128];
    snprintf(line, sizeof line, "dir %03d file %03d line %02d v%03d %-35s\n", dir, file, i,
             i == 3 ? version : 1, "lorem ipsum dolor sit amet");
    t += line;
  }
  return t;
}

std::string dir_name(int d) {
  char b[16];
  snprintf(b, sizeof b, "d%03d", d);
  return b;
}
std::string file_name(int f) {
  char b[16];
  snprintf(b, sizeof b, "f%03d.txt", f);
  return b;
}

int die(const char* what, int st) {
  fprintf(stderr, "view_bench: %s failed (status %d)\n", what, st);
  return 2;
}

// The element type, the event, the repository: what make and change share.
struct Repo {
  vob_vob_h_t_struct* v = nullptr;
  vob_event_info_t ev{};
  uint32_t eltype = 0, dirtype = 0;
  int open() {
    int st = vob_resolve_vob(kTag, 0, &v);
    if (st != 0) return st;
    vob_event_info_get_curr(v, nullptr, &ev);
    st = vob_resolve_type(v, 13, "text_file", 0, 0, &eltype);
    if (st == 0) st = vob_resolve_type(v, 13, "directory", 0, 0, &dirtype);
    return st;
  }
  uint32_t main_of(uint32_t elem) {
    uint32_t b = 0;
    vob_elem_get_main_branch(v, elem, &b);
    return b;
  }
  // Checks out a directory's main branch (no data), for new names.
  int co_dir(uint32_t dir, uint32_t* co) {
    return vob_utl_checkout_pvt(v, nullptr, nullptr, dir, main_of(dir), 0, nullptr, VOB_CO_NDATA,
                                nullptr, 0, &ev, nullptr, nullptr, 0, co);
  }
  int ci_dir(uint32_t dir) {
    uint32_t nv = 0;
    return vob_utl_checkin(v, nullptr, nullptr, dir, main_of(dir), nullptr, 1, 0, 0, 0, 1, 0, &ev,
                           &nv);
  }
  // One version of a file element: checkout, the text written, checkin.
  int version(uint32_t elem, const fs::path& scratch, const std::string& text) {
    uint32_t b = main_of(elem), ck = 0, nv = 0;
    int st = vob_utl_checkout_pvt(v, scratch.c_str(), scratch.c_str(), elem, b, 0, nullptr,
                                  VOB_CO_NDATA, nullptr, 0, &ev, nullptr, nullptr, 0, &ck);
    if (st != 0) return st;
    spit(scratch, text);
    return vob_utl_checkin(v, scratch.c_str(), nullptr, elem, b, nullptr, 1, 0, 0, 0, 1, 0, &ev,
                           &nv);
  }
};

int make(const fs::path& parent, int dirs, int files, int versions) {
  fs::create_directories(parent / "scratch");
  std::string storage = (parent / "bench.vbs").string();
  vob_vob_h_t_struct* v = nullptr;
  int st = vob_ob_create_fl_schema(storage.c_str(), kTag, "", 0, 0, &v);
  if (st != 0) return die("create", st);
  Repo r;
  if ((st = r.open()) != 0) return die("open", st);
  uint32_t root = 0, co = 0;
  vob_ob_get_root_nsdir_elem(r.v, &root);
  if ((st = r.co_dir(root, &co)) != 0) return die("checkout of the root", st);
  std::vector<uint32_t> dir_elems;
  for (int d = 0; d < dirs; d++) {
    uint32_t e = 0;
    st = vob_elem_create_cat_pname_update(r.v, co, dir_name(d).c_str(), r.dirtype, &r.ev, &e,
                                          nullptr);
    if (st != 0) return die("mkdir", st);
    dir_elems.push_back(e);
  }
  if ((st = r.ci_dir(root)) != 0) return die("checkin of the root", st);
  const fs::path scratch = parent / "scratch" / "f";
  for (int d = 0; d < dirs; d++) {
    if ((st = r.co_dir(dir_elems[d], &co)) != 0) return die("checkout of a directory", st);
    std::vector<uint32_t> elems;
    for (int f = 0; f < files; f++) {
      uint32_t e = 0;
      st = vob_elem_create_cat_pname_update(r.v, co, file_name(f).c_str(), r.eltype, &r.ev, &e,
                                            nullptr);
      if (st != 0) return die("mkelem", st);
      elems.push_back(e);
    }
    if ((st = r.ci_dir(dir_elems[d])) != 0) return die("checkin of a directory", st);
    for (int ver = 1; ver <= versions; ver++)
      for (int f = 0; f < files; f++)
        if ((st = r.version(elems[f], scratch, text_of(d, f, ver))) != 0) return die("checkin", st);
  }
  vob_ob_close_all();
  return 0;
}

int change(const fs::path& parent, int dirs, int version) {
  Repo r;
  int st = r.open();
  if (st != 0) return die("open", st);
  for (int d = 0; d < dirs; d++) {
    std::string name = std::string(kTag) + "/" + dir_name(d) + "/" + file_name(0);
    uint32_t e = 0, dir = 0, root = 0;
    // The element by name through the directory versions (no view).
    vob_ob_get_root_nsdir_elem(r.v, &root);
    uint32_t rv = 0, dv = 0;
    st = vob_branch_get_latest_ver(r.v, r.main_of(root), &rv);
    if (st == 0) st = vob_nsdir_lookup_obj(r.v, rv, dir_name(d).c_str(), &dir);
    if (st == 0) st = vob_branch_get_latest_ver(r.v, r.main_of(dir), &dv);
    if (st == 0) st = vob_nsdir_lookup_obj(r.v, dv, file_name(0).c_str(), &e);
    if (st != 0) return die(("lookup of " + name).c_str(), st);
    if ((st = r.version(e, parent / "scratch" / "f", text_of(d, 0, version))) != 0)
      return die("checkin", st);
  }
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
  if (st == 0) st = ws_create(area.c_str(), h, 0, nullptr);
  view_free_handle(h);
  return st ? die("binding the copy area", st) : 0;
}

// Every file of the copy area holds its version's text.
int check(const fs::path& top, int dirs, int files, int versions, int changed) {
  for (int d = 0; d < dirs; d++)
    for (int f = 0; f < files; f++) {
      int ver = f == 0 && changed ? changed : versions;
      if (slurp(top / dir_name(d) / file_name(f)) != text_of(d, f, ver)) {
        fprintf(stderr, "view_bench: %s/%s is not version %d\n", dir_name(d).c_str(),
                file_name(f).c_str(), ver);
        return 3;
      }
    }
  return 0;
}

int load(const std::string& area, bool update) {
  ws_handle_t* ws = nullptr;
  int st = ws_get_handle(area.c_str(), 0, &ws);
  if (st != 0) return die("ws_get_handle", st);
  fs::path spec = fs::path(area).parent_path() / (fs::path(area).filename().string() + ".cs");
  spit(spec, "element * /main/LATEST\nload " + std::string(kTag) + "\n");
  st = update ? ws_load_scopes(ws, nullptr, 0) : ws_set_spec(ws, spec.c_str());
  ws_free_handle(ws);
  return st ? die(update ? "update" : "load", st) : 0;
}

int text(const fs::path& out, int dirs, int files, int versions, int changed) {
  for (int d = 0; d < dirs; d++) {
    fs::create_directories(out / dir_name(d));
    for (int f = 0; f < files; f++)
      spit(out / dir_name(d) / file_name(f), text_of(d, f, f == 0 && changed ? changed : versions));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  auto num = [&](size_t i) { return i < a.size() ? atoi(a[i].c_str()) : 0; };
  if (a.size() == 5 && a[0] == "make") return make(a[1], num(2), num(3), num(4));
  if (a.size() == 4 && a[0] == "change") return change(a[1], num(2), num(3));
  if (a.size() == 4 && a[0] == "mkview") return mkview(a[1], a[2], a[3]);
  if (a.size() == 2 && (a[0] == "load" || a[0] == "update")) return load(a[1], a[0] == "update");
  if ((a.size() == 5 || a.size() == 6) && a[0] == "check")
    return check(fs::path(a[1]) / fs::path(kTag).filename(), num(2), num(3), num(4), num(5));
  if ((a.size() == 5 || a.size() == 6) && a[0] == "text")
    return text(a[1], num(2), num(3), num(4), num(5));
  fprintf(stderr,
          "usage: view_bench make PARENT DIRS FILES VERSIONS | change PARENT DIRS VERSION |\n"
          "       mkview PARENT TAG AREA | load|update AREA |\n"
          "       check AREA DIRS FILES VERSIONS [CHANGED] |\n"
          "       text OUT DIRS FILES VERSIONS [CHANGED]\n");
  return 2;
}
