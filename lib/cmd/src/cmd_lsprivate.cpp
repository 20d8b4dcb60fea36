// cmd_lsprivate.cpp - lsprivate: the objects a view holds privately, read
// from its catalogue, grouped by repository and directory and printed as
// pathnames with their checkout annotations.  Snapshot views hold none.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_stub.h"
#include "cmd/cmd_view.h"
#include "cmd_viewcmd_int.h"
#include "view/view_catalogue.h"
#include "view/view_stg.h"
#include "vob/vob.h"
#include "vob/vob_replica.h"

namespace {

enum {
  MSG_NO_HANDLE = 1848,
  MSG_SNAPSHOT = 1849,
  MSG_NOT_MOUNTED = 1850,
  MSG_UNAVAILABLE = 1851,
  MSG_IF_DELETED = 1852,
  MSG_NO_TAG = 1853,
  MSG_VOB_ID = 1854,
  MSG_LAST_LOCATION = 1855,
  MSG_NEW_VOB = 1859,
  MSG_NEW_DIR = 1603,
  MSG_DISPUTED = 1604,
  MSG_CO_REMOVED = 1605,
  MSG_CO = 1919
};

constexpr size_t kInvBuffer = 7900;

std::string oid_text(const tbs_oid_t& o) {
  char buf[64] = "";
  tbs_oid_to_str(&o, buf, sizeof buf);
  return buf;
}

bool oid_eq(const tbs_oid_t& a, const tbs_oid_t& b) {
  return memcmp(&a, &b, sizeof a) == 0;
}

// The repositories of the view's catalogue, each with its directories.
struct grouping {
  stg_area_t area = nullptr;
  view_handle_t* view = nullptr;
  bool dump = false;
  int unavailable = 0;  // counter of "<Unavailable-VOB-%d>"
  std::vector<cmd_lsprivate_vob_t> vobs;
  std::vector<std::vector<tbs_oid_t>> dirs;

  size_t group_of(const tbs_uuid_t& replica) {
    tbs_oid_t r;
    tbs_uuid_to_oid(&replica, &r);
    for (size_t i = 0; i < vobs.size(); i++)
      if (oid_eq(vobs[i].replica, r)) return i;
    cmd_lsprivate_vob_t g{};
    g.replica = r;
    char host[64] = "", path[kVwPath] = "";
    bool located =
        view_vob_get_path(view, &replica, sizeof host, host, sizeof path, path) == 0 && path[0];
    if (vob_ob_register_replica(&replica, tbs_oid_t{}, host, path, 0, &g.vob) != 0) g.vob = nullptr;
    char tag[kVwPath] = "";
    if (g.vob && vob_ob_get_tag(g.vob, 0, sizeof tag, tag) == 0 && tag[0])
      g.tag = stg_area_strdup(area, tag);
    std::string id = oid_text(r);
    if (!g.vob) {
      std::string name = "<Unavailable-VOB-" + std::to_string(++unavailable) + ">";
      g.pname = stg_area_strdup(area, name.c_str());
      imsg_print(IMSG_WARNING, cmd__cat(), MSG_UNAVAILABLE, g.pname);
      imsg_print(IMSG_NOTE, cmd__cat(), MSG_IF_DELETED);
    } else if (!g.tag) {
      g.pname = stg_area_strdup(area, "???");
      imsg_print(IMSG_WARNING, cmd__cat(), MSG_NO_TAG, id.c_str());
    } else {
      g.pname = g.tag;
    }
    if (!g.vob || !g.tag) {
      imsg_print(IMSG_NOTE, cmd__cat(), MSG_VOB_ID, id.c_str());
      if (located) imsg_print(IMSG_NOTE, cmd__cat(), MSG_LAST_LOCATION, host, path);
    }
    if (dump) imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_NEW_VOB, id.c_str(), g.pname);
    vobs.push_back(g);
    dirs.emplace_back();
    return vobs.size() - 1;
  }

  void add_dir(size_t g, const tbs_oid_t& dir) {
    auto& d = dirs[g];
    if (std::any_of(d.begin(), d.end(), [&](const tbs_oid_t& o) { return oid_eq(o, dir); })) return;
    d.push_back(dir);
    if (dump)
      imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_NEW_DIR, oid_text(vobs[g].replica).c_str(),
                 oid_text(dir).c_str());
  }
};

// A checked-out entry's element still checked out by this view.
bool checkout_recorded(vob_vob_h_t_struct* vob, const tbs_oid_t& obj, const char* view_tag) {
  uint32_t dbid = 0, elem = 0, ver = 0;
  vob_mtype_t m = 0;
  if (vob_obj_oid_to_dbid(vob, &obj, &dbid) != 0 || vob_obj_get_mtype(vob, dbid, &m) != 0)
    return false;
  elem = dbid;
  if (vob_utl_mtype_is_version(m) && vob_ver_get_elem(vob, dbid, &elem) != 0) return false;
  return vob_elem_get_ckout(vob, elem, view_tag, &ver) == 0;
}

int view_kinds(int kinds) {
  int k = 0;
  if (kinds & CMD_LSPRIVATE_CO) k |= VIEW_INV_CO;
  if (kinds & CMD_LSPRIVATE_DO) k |= VIEW_INV_DO;
  if (kinds & CMD_LSPRIVATE_OTHER) k |= VIEW_INV_OTHER;
  return k == (VIEW_INV_CO | VIEW_INV_DO | VIEW_INV_OTHER) ? 0 : k;
}

// The view of -tag, or the working directory's.
int open_view(const char* tag, cmd__vw_view* v, std::string* name) {
  char here[kVwTag] = "";
  if (!tag || !*tag) {
    int st = cmd_utl_get_view_info(".", 1, sizeof here, here, 0, nullptr, 0, nullptr, 0, nullptr,
                                   nullptr);
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_HANDLE, tbs_strerror(st));
      return st;
    }
    tag = here;
  }
  *name = tag;
  int st = view_get_handle_by_tag(tag, 0, &v->h);
  if (st != 0) imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_HANDLE, tbs_strerror(st));
  return st;
}

// Whether a listed pathname lies in one of the operand directories.
bool under(const std::string& path, const std::vector<std::string>& dirs) {
  if (dirs.empty()) return true;
  for (const auto& d : dirs)
    if (path.size() > d.size() && path.compare(0, d.size(), d) == 0 &&
        (d.back() == '/' || path[d.size()] == '/'))
      return true;
  return false;
}

int lsprivate(cmd_lsprivate_args_t* a) {
  cmd__vw_view v;
  std::string view_name;
  int st = open_view(a->tag, &v, &view_name);
  if (st != 0) return st;
  int is_ws = 0;
  if (view_ws_is_ws_view(v.h, &is_ws) == 0 && is_ws) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_SNAPSHOT);
    return kVwFailed;
  }
  stg_area_t area = stg_create_area(4096);
  if (!area) {
    cmd__vw_call_failed("stg_create_area", kVwFailed);
    return kVwFailed;
  }
  struct area_owner {
    stg_area_t a;
    ~area_owner() { stg_delete_area(&a); }
  } owner{area};
  grouping g;
  g.area = area;
  g.view = v.h;
  g.dump = a->dump != 0;
  // With -invob only that repository's part of the catalogue.
  tbs_uuid_t only{};
  const tbs_uuid_t* filter = nullptr;
  if (a->invob && *a->invob) {
    vob_vob_h_t_struct* vob = nullptr;
    tbs_oid_t r{};
    int rs = vob_resolve_vob(a->invob, 0, &vob);
    if (rs == 0)
      vob_ob_get_replica_oid(vob, &r);
    else if (tbs_str_to_oid(a->invob, &r) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_LOCATE_FAILED, a->invob, tbs_strerror(rs));
      return kVwFailed;
    }
    tbs_oid_to_uuid(&r, &only);
    filter = &only;
    g.group_of(only);
  }
  int kinds = view_kinds(a->kinds);
  st =
      cmd__vw_catalogue_each(v.h, filter, nullptr, kinds, kInvBuffer, [&](const view::CatEntry& e) {
        g.add_dir(g.group_of(e.replica), e.dir);
        return 0;
      });
  if (st != 0) return st;
  std::vector<std::string> dirs;
  for (int i = 0; i < a->dirs.count; i++) {
    std::string d = a->dirs.vec[i];
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    dirs.push_back(d);
  }
  bool failed = false;
  for (size_t gi = 0; gi < g.vobs.size(); gi++) {
    auto& grp = g.vobs[gi];
    grp.dirs = g.dirs[gi].data();
    grp.dir_count = static_cast<int32_t>(g.dirs[gi].size());
    bool noted = false, mounted = true;
    for (const auto& dir : g.dirs[gi]) {
      char dpath[kVwPath] = "";
      int count = 0;
      cmd_lsprivate_entry_t* entries = nullptr;
      st = cmd_lsprivate_get_dir(area, a->kinds, v.h, &grp, &dir, 0, sizeof dpath, dpath, &count,
                                 &entries);
      if (st != 0) {
        failed = true;
        continue;
      }
      if (count > 0 && grp.tag && !noted) {
        noted = true;
        mounted = vob_utl_is_mounted_vob_pname(grp.pname) != 0;
        if (!mounted) {
          imsg_print(IMSG_WARNING, cmd__cat(), MSG_NOT_MOUNTED, grp.tag);
          imsg_print(IMSG_NOTE, cmd__cat(), MSG_VOB_ID, oid_text(grp.replica).c_str());
        }
      }
      for (int i = 0; i < count; i++) {
        const auto& e = entries[i];
        std::string path = std::string(dpath) + "/" + e.name;
        if (!under(path, dirs)) continue;
        std::string line = (mounted ? "" : "#") + path;
        if (a->format.form != CMD_FORMAT_SHORT) {
          if (e.flags & CMD_LSPRIVATE_DISPUTED)
            line += cmd__msg_text(MSG_DISPUTED);
          else if ((e.flags & CMD_LSPRIVATE_CHECKEDOUT) && (e.flags & CMD_LSPRIVATE_NO_OBJECT))
            line += cmd__msg_text(MSG_CO_REMOVED);
          else if (e.flags & CMD_LSPRIVATE_CHECKEDOUT)
            line += cmd__msg_text(MSG_CO);
        }
        imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", line.c_str());
      }
    }
  }
  return failed ? kVwFailed : 0;
}

}  // namespace

extern "C" {

int cmd_lsprivate_get_dir(stg_area_t area, int kinds, view_handle_t* view,
                          const cmd_lsprivate_vob_t* group, const tbs_oid_t* dir, int, size_t size,
                          char* dir_pname, int* count, cmd_lsprivate_entry_t** entries) {
  if (!area || !view || !group || !dir || !dir_pname || !size || !count || !entries)
    return CMD_INT_ERROR("cmd_lsprivate_get_dir", "lib/cmd/cmd_lsprivate");
  *count = 0;
  *entries = nullptr;
  tbs_uuid_t replica;
  tbs_oid_to_uuid(&group->replica, &replica);
  std::string path = group->pname ? group->pname : "???";
  if (group->vob) {
    char rel[kVwPath] = "";
    int st = view_gpath(view, &replica, dir, sizeof rel, rel);
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), 1857, oid_text(*dir).c_str(), tbs_strerror(st));
      return kVwFailed;
    }
    if (rel[0]) path += std::string("/") + rel;
  } else {
    path += "/<DIR-" + oid_text(*dir) + ">";
  }
  if (path.size() >= size) {
    cmd__vw_shared(IMSG_ERROR, TBS_MSG_CALL_FAILED, "strutl_concat", tbs_strerror(1084));
    return kVwFailed;
  }
  snprintf(dir_pname, size, "%s", path.c_str());
  char view_tag[kVwTag] = "";
  {
    char buf[kVwPath] = "";
    view::ViewIdent id;
    if (view_get_host_path(view, sizeof buf, buf) == 0 && view::ident_read(buf, &id, nullptr) == 0)
      snprintf(view_tag, sizeof view_tag, "%s", id.tag.c_str());
  }
  std::vector<view::CatEntry> got;
  int st = cmd__vw_catalogue_each(view, &replica, dir, view_kinds(kinds), kInvBuffer,
                                  [&](const view::CatEntry& e) {
                                    got.push_back(e);
                                    return 0;
                                  });
  if (st != 0) return st;
  std::sort(got.begin(), got.end(),
            [](const view::CatEntry& x, const view::CatEntry& y) { return x.name < y.name; });
  auto* out = static_cast<cmd_lsprivate_entry_t*>(
      stg_alloc(area, std::max<size_t>(got.size(), 1) * sizeof(cmd_lsprivate_entry_t)));
  if (!out) return kVwFailed;
  bool available = group->vob && group->tag;
  for (size_t i = 0; i < got.size(); i++) {
    const auto& e = got[i];
    cmd_lsprivate_entry_t& d = out[i];
    memset(&d, 0, sizeof d);
    d.name = stg_area_strdup(area, e.name.c_str());
    d.obj = e.obj;
    tbs_uuid_to_oid(&e.replica, &d.replica);
    d.dir = e.dir;
    d.vob_available = available ? 1 : 0;
    if (e.state & view::kCatCheckedOut) d.flags |= CMD_LSPRIVATE_CHECKEDOUT;
    if (tbs_oid_is_null(&e.obj)) d.flags |= CMD_LSPRIVATE_NO_OBJECT;
    if ((d.flags & CMD_LSPRIVATE_CHECKEDOUT) && !(d.flags & CMD_LSPRIVATE_NO_OBJECT) && available &&
        !checkout_recorded(group->vob, e.obj, view_tag))
      d.flags |= CMD_LSPRIVATE_DISPUTED;
  }
  *entries = out;
  *count = static_cast<int>(got.size());
  return 0;
}

int cmd_lsprivate(cmd_lsprivate_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_lsprivate", "lib/cmd/cmd_lsprivate");
  return cmd__vw_frame("cmd_lsprivate", [&] {
    int st = lsprivate(args);
    vob_ob_close_all();
    return st;
  });
}

}  // extern "C"
