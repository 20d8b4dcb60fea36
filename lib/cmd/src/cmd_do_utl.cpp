// cmd_do_utl.cpp - finding derived objects by pathname (cmd_do_int.h).
#include <unistd.h>

#include <cstring>

#include "cm/cr.h"
#include "cmd_do_int.h"
#include "cmd_utl_int.h"
#include "ks/imsg.h"
#include "view/view.h"
#include "view/view_bld.h"
#include "ks/fileutl.h"
#include "vob/vob_do.h"

std::string cmd__do_abs(const std::string& pname) {
  std::string p = pname;
  if (p.empty() || p[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return pname;
    p = p.empty() ? std::string(cwd) : std::string(cwd) + "/" + p;
  }
  // "sub/../x" names x whether or not sub is a repository directory.
  std::vector<char> buf(p.begin(), p.end());
  buf.push_back(0);
  fileutl_remove_embedded_dots(buf.data());
  std::string out = buf.data();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? p : out;
}

int cmd__do_dir(const std::string& pname, vob_vob_h_t_struct** vob, uint32_t* dir) {
  return vob_resolve_nsdir(cmd__do_abs(pname).c_str(), 0, vob, dir);
}

int cmd__do_junk_dir(const std::string& pname, vob_vob_h_t_struct** vob, uint32_t* dir,
                     std::string* below) {
  std::string at = cmd__do_abs(pname);
  below->clear();
  // Climbs through names the repository does not know (view-private
  // directories, or ones not made in this view yet) to one it does.
  while (vob_resolve_nsdir(at.c_str(), 0, vob, dir) != 0 || !*vob) {
    const size_t slash = at.rfind('/');
    if (slash == std::string::npos || slash == 0) return VOB_ST_NOT_FOUND;
    const std::string leaf = at.substr(slash + 1);
    *below = below->empty() ? leaf : leaf + "/" + *below;
    at.resize(slash);
  }
  return below->empty() ? VOB_ST_NOT_FOUND : 0;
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
  if (st != 0) {
    // Made in a view-private directory: named by its path from the
    // repository directory above.
    std::string below;
    if (cmd__do_junk_dir(dir, &vob, &d, &below) != 0) return st;
    leaf = below + "/" + leaf;
  }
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

std::string cmd__do_tag_form(const std::string& pname) {
  std::string abs = cmd__do_abs(pname);
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dir = 0, root = 0;
  // A view-private directory keeps its name below the nearest repository
  // directory above it.
  std::string at = abs;
  while (vob_resolve_nsdir(at.c_str(), 0, &vob, &dir) != 0 || !vob) {
    size_t slash = at.rfind('/');
    if (slash == std::string::npos || slash == 0) return "";
    at.resize(slash);
  }
  if (vob_ob_get_root_nsdir_elem(vob, &root) != 0) return "";
  // Up from the directory to the repository's root as this view has it.
  while (dir != root) {
    size_t slash = at.rfind('/');
    if (slash == std::string::npos || slash == 0) return "";
    at.resize(slash);
    vob_vob_h_t_struct* up = nullptr;
    if (vob_resolve_nsdir(at.c_str(), 0, &up, &dir) != 0 || up != vob) return "";
  }
  char tag[1024];
  if (vob_ob_get_tag(vob, 0, sizeof tag, tag) != 0 || !tag[0]) return "";
  return std::string(tag) + abs.substr(at.size());
}

std::string cmd__do_relative(const std::string& base, const std::string& pn) {
  if (base.empty() || pn.empty() || pn[0] != '/' || base[0] != '/') return pn;
  if (pn == base) return ".";
  if (base == "/") return pn.substr(1);
  if (pn.rfind(base + "/", 0) == 0) return pn.substr(base.size() + 1);
  // The directories both lie in, whole components only.
  size_t common = 0;
  for (size_t i = 1; i <= base.size() && i < pn.size(); i++) {
    if ((i == base.size() || base[i] == '/') && pn[i] == '/' && pn.compare(0, i, base, 0, i) == 0)
      common = i;
    if (i < base.size() && base[i] != pn[i]) break;
  }
  if (common == 0) return pn;
  std::string up;
  for (size_t i = common; i < base.size(); i++)
    if (base[i] == '/') up += "../";
  return up + pn.substr(common + 1);
}

bool cmd__do_view_only(const std::string& pname, tbs_oid_t* oid, tbs_uuid_t* view) {
  const std::string abs = cmd__do_abs(pname);
  if (cr_utl_view_has_oid(nullptr, nullptr, nullptr, abs.c_str(), nullptr) != 0) return false;
  if (oid && view_get_oids(abs.c_str(), 0, oid, nullptr, nullptr) != 0) return false;
  if (view && ws_get_view(abs.c_str(), view) != 0) return false;
  return true;
}

void cmd__do_say_not_found(const std::string& pname) {
  if (cmd__do_view_only(pname))
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_CR_GONE, pname.c_str());
  else
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_NOT_DO, pname.c_str());
}
