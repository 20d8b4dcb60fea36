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

#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "/bench_merge";

void spit(const fs::path& p, const std::string& text) {
  fs::remove(p);
  std::ofstream out(p, std::ios::binary);
  out << text;
}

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

struct Repo {
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};
  uint32_t branch(uint32_t elem, const char* name) {
    uint32_t b = 0;
    if (name)
      vob_elem_get_branch(vob, elem, name, &b);
    else
      vob_elem_get_main_branch(vob, elem, &b);
    return b;
  }
  int mkelems(uint32_t dir, const std::vector<std::string>& names, const char* type_name,
              std::vector<uint32_t>* out) {
    uint32_t type = 0, co = 0, nv = 0;
    int st = vob_resolve_type(vob, 13, type_name, 0, 0, &type);
    if (st == 0)
      st = vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA, nullptr, 0,
                                &ev, nullptr, nullptr, 0, &co);
    for (const auto& n : names) {
      uint32_t e = 0;
      if (st == 0)
        st = vob_elem_create_cat_pname_update(vob, co, n.c_str(), type, &ev, &e, nullptr);
      out->push_back(e);
    }
    if (st == 0)
      st = vob_utl_checkin(vob, nullptr, nullptr, dir, branch(dir, nullptr), nullptr, 1, 0, 0, 0, 1,
                           0, &ev, &nv);
    return st;
  }
  int version(uint32_t elem, const char* br, const fs::path& scratch, const std::string& text) {
    uint32_t c = 0, v = 0, b = branch(elem, br);
    int st = vob_utl_checkout_pvt(vob, scratch.c_str(), scratch.c_str(), elem, b, 0, nullptr,
                                  VOB_CO_NDATA, nullptr, 0, &ev, nullptr, nullptr, 0, &c);
    if (st != 0) return st;
    spit(scratch, text);
    return vob_utl_checkin(vob, scratch.c_str(), nullptr, elem, b, nullptr, 1, 0, 0, 0, 1, 0, &ev,
                           &v);
  }
};

int history(const fs::path& parent, int files, int small, int mid, int big) {
  Repo r;
  int st = vob_ob_create_fl_schema((parent / "bench.vbs").c_str(), kTag, "", 0, 0, &r.vob);
  if (st == 0) st = vob_event_info_get_curr(r.vob, nullptr, &r.ev);
  uint32_t root = 0;
  if (st == 0) st = vob_ob_get_root_nsdir_elem(r.vob, &root);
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
    if ((st = r.version(elems[static_cast<size_t>(i)], nullptr, scratch, file_text(i, 0))) != 0)
      return die("checkin", st);
  const struct {
    const char* name;
    int count;
  } branches[] = {{"small", small}, {"mid", mid}, {"dev", big}};
  for (const auto& b : branches) {
    uint32_t type = 0;
    if ((st = vob_brtype_create(r.vob, b.name, 0, &r.ev, &type)) != 0) return die("mkbrtype", st);
    for (int i = 0; i < b.count && i < files; i++) {
      uint32_t e = elems[static_cast<size_t>(i)], latest = 0, br = 0;
      st = vob_branch_get_latest_ver(r.vob, r.branch(e, nullptr), &latest);
      if (st == 0) st = vob_elem_create_branch(r.vob, latest, type, &r.ev, &br);
      if (st == 0) st = r.version(e, b.name, scratch, file_text(i, 1));
      if (st != 0) return die("branch", st);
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
  fs::path cspec = parent / (tag + ".cs");
  spit(cspec, "element * CHECKEDOUT\nelement * /main/LATEST\nload " + std::string(kTag) + "\n");
  st = ws_set_spec(ws, cspec.c_str());
  ws_free_handle(ws);
  vob_ob_close_all();
  return st ? die("load", st) : 0;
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
