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

uint32_t main_of(vob_vob_h_t_struct* vob, uint32_t elem) {
  uint32_t b = 0;
  vob_elem_get_main_branch(vob, elem, &b);
  return b;
}

// Elements made under one checkout of the directory.
int mkelems(vob_vob_h_t_struct* vob, vob_event_info_t* ev, uint32_t dir, uint32_t type,
            const std::vector<std::string>& names, std::vector<uint32_t>* made) {
  uint32_t co = 0, nv = 0;
  int st = vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA, nullptr, 0,
                                ev, nullptr, nullptr, 0, &co);
  for (size_t i = 0; st == 0 && i < names.size(); i++) {
    uint32_t elem = 0;
    st = vob_elem_create_cat_pname_update(vob, co, names[i].c_str(), type, ev, &elem, nullptr);
    if (made) made->push_back(elem);
  }
  if (st == 0)
    st = vob_utl_checkin(vob, nullptr, nullptr, dir, main_of(vob, dir), nullptr, 1, 0, 0, 0, 1, 0,
                         ev, &nv);
  return st;
}

int tree(const fs::path& parent, int files, int dirs) {
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};
  int st = vob_ob_create_fl_schema((parent / "bench.vbs").c_str(), kTag, "", 0, 0, &vob);
  if (st == 0) st = vob_event_info_get_curr(vob, nullptr, &ev);
  if (st != 0) return die("create", st);
  uint32_t root = 0, dirtype = 0, filetype = 0, t = 0;
  st = vob_ob_get_root_nsdir_elem(vob, &root);
  if (st == 0) st = vob_resolve_type(vob, 13, "directory", 0, 0, &dirtype);
  if (st == 0) st = vob_resolve_type(vob, 13, "text_file", 0, 0, &filetype);
  if (st != 0) return die("types", st);
  std::vector<std::string> dnames;
  for (int k = 1; k <= dirs; k++) dnames.push_back("d" + std::to_string(k));
  std::vector<uint32_t> direlems;
  if ((st = mkelems(vob, &ev, root, dirtype, dnames, &direlems)) != 0) return die("mkdir", st);
  std::vector<std::vector<std::string>> per(static_cast<size_t>(dirs));
  for (int i = 1; i <= files; i++)
    per[static_cast<size_t>(i % dirs)].push_back("f" + std::to_string(i) + ".txt");
  for (int k = 0; k < dirs; k++)
    if ((st = mkelems(vob, &ev, direlems[static_cast<size_t>(k)], filetype,
                      per[static_cast<size_t>(k)], nullptr)) != 0)
      return die("mkelem", st);
  if ((st = vob_lbtype_create(vob, "REL1", 0, &ev, &t)) != 0) return die("REL1", st);
  if ((st = vob_attype_create(vob, "Status", 4, &ev, &t)) != 0) return die("Status", st);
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
  std::ofstream(spec) << "element * /main/LATEST\nload " << kTag << "\n";
  st = ws_set_spec(ws, spec.c_str());
  ws_free_handle(ws);
  vob_ob_close_all();
  return st ? die("load", st) : 0;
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
