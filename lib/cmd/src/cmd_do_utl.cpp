// cmd_do_utl.cpp - finding derived objects by pathname (cmd_do_int.h).
#include <unistd.h>

#include <cstring>

#include "cmd_do_int.h"
#include "vob/vob_do.h"

std::string cmd__do_abs(const std::string& pname) {
  if (!pname.empty() && pname[0] == '/') return pname;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return pname;
  if (pname.empty() || pname == ".") return cwd;
  std::string p = pname;
  if (p.rfind("./", 0) == 0) p = p.substr(2);
  return std::string(cwd) + "/" + p;
}

int cmd__do_dir(const std::string& pname, vob_vob_h_t_struct** vob, uint32_t* dir) {
  return vob_resolve_nsdir(cmd__do_abs(pname).c_str(), 0, vob, dir);
}

int cmd__do_in_dir(vob_vob_h_t_struct* vob, uint32_t dir, const std::string& leaf,
                   std::vector<cmd__do_found>* out) {
  vob_cursor_h_t_struct* c = nullptr;
  uint32_t batch[50];
  int n = 0;
  do {
    int st =
        vob_do_next_named_dos(vob, dir, leaf.empty() ? nullptr : leaf.c_str(), &c, 50, batch, &n);
    if (st != 0) {
      if (c) vob_ob_cursor_close(vob, &c);
      return st;
    }
    vob_mtype_t m[50];
    if (n > 0 && (st = vob_obj_get_mtypes(vob, batch, n, m)) != 0) {
      if (c) vob_ob_cursor_close(vob, &c);
      return st;
    }
    for (int i = 0; i < n; i++) {
      cmd__do_found f;
      f.vob = vob;
      f.dbid = batch[i];
      f.mtype = m[i];
      if (vob_obj_get_oid(vob, batch[i], &f.oid) != 0) continue;
      out->push_back(f);
    }
  } while (n > 0);
  return 0;
}

vob_view_ident_t cmd__do_view_of(const std::string& pname) {
  vob_view_ident_t v{};
  const vob_view_hooks_t* h = vob_view_get_hooks();
  if (h && h->path_to_view && h->path_to_view(h->ctx, cmd__do_abs(pname).c_str(), &v) != 0)
    v = vob_view_ident_t{};
  return v;
}

int cmd__do_resolve(const std::string& pname, cmd__do_found* out) {
  std::string abs = cmd__do_abs(pname);
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  size_t slash = abs.rfind('/');
  std::string dir = slash == 0 ? "/" : abs.substr(0, slash), leaf = abs.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") return VOB_ST_NOT_FOUND;
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t d = 0;
  int st = vob_resolve_nsdir(dir.c_str(), 0, &vob, &d);
  if (st != 0) return st;
  std::vector<cmd__do_found> all;
  if ((st = cmd__do_in_dir(vob, d, leaf, &all)) != 0) return st;
  if (all.empty()) return VOB_ST_NOT_FOUND;
  vob_view_ident_t view = cmd__do_view_of(dir);
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    int32_t refs = 0;
    if (!tbs_uuid_is_null(&view.uuid) &&
        vob_do_oid_get_view_ref(vob, &it->oid, &view.uuid, &refs) == 0 && refs > 0) {
      *out = *it;
      return 0;
    }
  }
  *out = all.back();
  return 0;
}
