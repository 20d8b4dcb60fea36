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

#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "/bench_find";

void spit(const fs::path& p, const std::string& text) {
  fs::remove(p);
  std::ofstream out(p, std::ios::binary);
  out << text;
}

int die(const char* what, int st) {
  fprintf(stderr, "merge_find_bench: %s failed (status %d)\n", what, st);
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
  // Elements of a type catalogued in dir, in one checkout of it.
  int mkelems(uint32_t dir, const std::vector<std::string>& names, const char* eltype,
              std::vector<uint32_t>* out) {
    uint32_t type = 0, co = 0, nv = 0;
    int st = vob_resolve_type(vob, 13, eltype, 0, 0, &type);
    if (st == 0)
      st = vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA, nullptr, 0,
                                &ev, nullptr, nullptr, 0, &co);
    for (size_t i = 0; st == 0 && i < names.size(); i++) {
      uint32_t elem = 0;
      st = vob_elem_create_cat_pname_update(vob, co, names[i].c_str(), type, &ev, &elem, nullptr);
      out->push_back(elem);
    }
    if (st == 0)
      st = vob_utl_checkin(vob, nullptr, nullptr, dir, main_of(dir), nullptr, 1, 0, 0, 0, 1, 0, &ev,
                           &nv);
    return st;
  }
  int version(uint32_t elem, const fs::path& scratch, const std::string& text, uint32_t* v) {
    uint32_t c = 0;
    int st = vob_utl_checkout_pvt(vob, scratch.c_str(), scratch.c_str(), elem, main_of(elem), 0,
                                  nullptr, VOB_CO_NDATA, nullptr, 0, &ev, nullptr, nullptr, 0, &c);
    if (st != 0) return st;
    spit(scratch, text);
    return vob_utl_checkin(vob, scratch.c_str(), nullptr, elem, main_of(elem), nullptr, 1, 0, 0, 0,
                           1, 0, &ev, v);
  }
};

int tree(const fs::path& parent, int files, int dirs) {
  Repo r;
  int st = vob_ob_create_fl_schema((parent / "bench.vbs").c_str(), kTag, "", 0, 0, &r.vob);
  if (st == 0) st = vob_event_info_get_curr(r.vob, nullptr, &r.ev);
  uint32_t root = 0, rel = 0;
  if (st == 0) st = vob_ob_get_root_nsdir_elem(r.vob, &root);
  if (st == 0) st = vob_lbtype_create(r.vob, "REL1", 0, &r.ev, &rel);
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
      if ((st = r.version(elems[j], parent / "scratch", "file " + names[j] + "\n", &v)) != 0)
        return die("checkin", st);
      if ((st = vob_ver_add_labels(r.vob, v, &rel, 1, 0, &r.ev)) != 0) return die("label", st);
    }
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
  if (a.size() == 4 && a[0] == "tree")
    return tree(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()));
  if (a.size() == 4 && a[0] == "mkview") return mkview(a[1], a[2], a[3]);
  fprintf(stderr, "usage: merge_find_bench tree PARENT FILES DIRS | mkview PARENT TAG AREA\n");
  return 2;
}
