// cmd_recoverview.cpp - recoverview: the view's own recovery, or the private
// objects catalogued under a repository or directory moved out into the
// view's storage (depth first: a directory's contents before the
// directory), or with -synchronize the stranded directories of each
// repository recovered and derived objects brought in step.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_stub.h"
#include "cmd_viewcmd_int.h"
#include "view/view_catalogue.h"
#include "view/view_stg.h"
#include "vob/vob.h"
#include "vob/vob_do.h"
#include "vob/vob_replica.h"

namespace {

enum {
  MSG_NOT_NEEDED = 1878,
  MSG_UNABLE = 1879,
  MSG_STILL_EXISTS = 1880,
  MSG_Q_ANYWAY = 1881,
  MSG_UNABLE_OBJECT = 1882,
  MSG_MOVED = 1847,
  MSG_BAD_UUID = 926,
  MSG_NO_ROOT = 1856,
  MSG_NO_DIR = 1857,
  MSG_STRANDED = 1612,
  MSG_NO_FSNAME = 1613,
  MSG_DOS_VIEW = 1614,
  MSG_DOS_COUNTS = 1615,
  MSG_DOS_UPDATE = 1616,
  MSG_DOS_UNSHARE = 1617,
  MSG_DOS_FOUND = 1618,
  MSG_DOS_VOB_COUNTS = 1619,
  MSG_OLD_VIEW_HOST = 1620,
  MSG_OLD_VOB_HOST = 1621
};

constexpr int kBatch = 32;
constexpr size_t kGroupBuffer = 7900;

constexpr size_t kRecoverBuffer = 948;

std::string oid_text(const tbs_oid_t& o) {
  char buf[64] = "";
  tbs_oid_to_str(&o, buf, sizeof buf);
  return buf;
}

struct recovery {
  view_handle_t* view = nullptr;
  std::string stg;
  int depth = 0;

  // Recovers every object catalogued under dir (of the repository, or of
  // any when null).  Each pass rereads the catalogue from its start: what
  // was recovered has left it, so the pass sees only what remains.
  int dir(const tbs_uuid_t* replica, const tbs_oid_t& d) {
    // A catalogue whose directories loop would descend for ever.
    if (++depth > 256) {
      --depth;
      return kVwFailed;
    }
    int st = pass_all(replica, d);
    --depth;
    return st;
  }

  int pass_all(const tbs_uuid_t* replica, const tbs_oid_t& d) {
    std::vector<char> buf(kRecoverBuffer);
    for (;;) {
      uint32_t offset = 0;
      size_t used = 0;
      int done = 0;
      std::vector<view::CatEntry> entries;
      if (int st =
              cmd__vw_catalogue_read(view, replica, &d, 0, &offset, buf, &entries, &used, &done))
        return st;
      if (used == 0) return 0;
      for (const auto& e : entries)
        if (int s = object(e)) return s;
    }
  }

  int object(const view::CatEntry& e) {
    char moved[kVwPath] = "";
    int st = view_vob_recover_object(view, &e.replica, &e.dir, e.name.c_str(), sizeof moved, moved);
    if (st == VIEW_ST_RECOVER_FIRST) {
      st = dir(&e.replica, e.obj);
      if (st == 0)
        st = view_vob_recover_object(view, &e.replica, &e.dir, e.name.c_str(), sizeof moved, moved);
    }
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_UNABLE_OBJECT, oid_text(e.dir).c_str(), e.name.c_str(),
                 tbs_strerror(st));
      return kVwFailed;
    }
    imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_MOVED, (stg + "/" + moved).c_str());
    return 0;
  }
};

// ---- -synchronize: stranded directories and derived-object counts ----

// The repositories of the view (those it loads and those its catalogue
// names), each with the directories its catalogue holds objects under.
struct sync_group {
  tbs_uuid_t replica{};
  std::vector<tbs_oid_t> dirs;
};

int sync_groups(view_handle_t* view, const tbs_uuid_t* only, std::vector<sync_group>* out) {
  auto group = [out](const tbs_uuid_t& r) -> sync_group& {
    for (auto& g : *out)
      if (tbs_uuid_eq(&g.replica, &r)) return g;
    out->push_back(sync_group{r, {}});
    return out->back();
  };
  uint32_t cursor = 0;
  for (int done = 0; !done;) {
    view_vob_inv_t recs[10];
    int count = 0;
    int st = view_inventory_vobs(view, &cursor, 0, 10, recs, &count, &done);
    if (st != 0) {
      cmd__vw_shared(IMSG_WARNING, TBS_MSG_CALL_FAILED, "view_inventory_vobs", tbs_strerror(st));
      break;
    }
    for (int i = 0; i < count; i++)
      if (!only || tbs_uuid_eq(only, &recs[i].replica)) group(recs[i].replica);
    if (count == 0) break;
  }
  return cmd__vw_catalogue_each(view, only, nullptr, 0, kGroupBuffer, [&](const view::CatEntry& e) {
    auto& d = group(e.replica).dirs;
    if (std::none_of(d.begin(), d.end(),
                     [&](const tbs_oid_t& o) { return memcmp(&o, &e.dir, sizeof o) == 0; }))
      d.push_back(e.dir);
    return 0;
  });
}

struct synchronizer {
  view_handle_t* view = nullptr;
  tbs_uuid_t uuid{};
  std::string name, host;
  recovery* rec = nullptr;
  bool old_server = false;  // the view's server cannot count: later repositories are skipped

  // Directories the repository no longer has and the view does not hold
  // as its own are recovered out of the catalogue.
  bool stranded(vob_vob_h_t_struct* vob, const sync_group& g) {
    bool ok = true;
    for (const auto& d : g.dirs) {
      uint32_t dbid = 0;
      if (vob_obj_oid_to_dbid(vob, &d, &dbid) != VOB_ST_NOT_FOUND) continue;
      uint32_t kind = 0;
      int st = view_find_oid(view, &g.replica, &d, &kind);
      if (st == 0 && kind == VIEW_KIND_PRIVATE_DIR) continue;
      if (st != 0 && st != VIEW_ST_NO_ENTRY) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_DIR, oid_text(d).c_str(), tbs_strerror(st));
        ok = false;
        continue;
      }
      imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_STRANDED, oid_text(d).c_str());
      if (rec->dir(&g.replica, d) != 0) ok = false;
    }
    return ok;
  }

  // Applies count changes to the view's counts, 32 a change.
  bool update(vob_vob_h_t_struct* vob, const std::vector<tbs_oid_t>& oids,
              const std::vector<int32_t>& deltas) {
    for (size_t i = 0; i < oids.size(); i += kBatch) {
      int n = static_cast<int>(std::min<size_t>(kBatch, oids.size() - i));
      int st = vob_do_oid_update_ref_batch(vob, &uuid, &oids[i], &deltas[i], n);
      if (st != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_DOS_UPDATE, tbs_strerror(st));
        return false;
      }
    }
    return true;
  }

  // The view's derived objects against the repository's counts of them,
  // then the repository's counts against what the view still holds.
  bool dos(vob_vob_h_t_struct* vob, const sync_group& g, const char* vob_name,
           const char* vob_host) {
    std::vector<tbs_oid_t> changed, unknown;
    std::vector<int32_t> deltas;
    uint32_t cursor = 0;
    for (int done = 0; !done;) {
      tbs_oid_t oids[kBatch];
      int32_t counts[kBatch];
      int n = 0;
      int st =
          view_get_dos(view, &g.replica, VIEW_KIND_DO, &cursor, kBatch, oids, counts, &n, &done);
      if (st == VIEW_ST_NO_SERVER) {
        old_server = true;
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_OLD_VIEW_HOST, name.c_str(), host.c_str());
        return false;
      }
      if (st != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_DOS_VIEW, tbs_strerror(st));
        return false;
      }
      uint32_t dbids[kBatch] = {};
      if (n > 0 && (st = vob_obj_oids_to_dbids(vob, oids, n, dbids)) != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_DOS_COUNTS, tbs_strerror(st));
        return false;
      }
      tbs_oid_t known[kBatch];
      int32_t mine[kBatch], theirs[kBatch];
      int k = 0;
      for (int i = 0; i < n; i++) {
        if (!dbids[i]) {
          unknown.push_back(oids[i]);
          continue;
        }
        known[k] = oids[i];
        mine[k++] = counts[i];
      }
      if (k > 0 && (st = vob_do_get_view_link_counts(vob, &uuid, known, k, theirs)) != 0) {
        if (st == VIEW_ST_NO_SERVER)
          imsg_print(IMSG_ERROR, cmd__cat(), MSG_OLD_VOB_HOST, vob_name, vob_host);
        else
          imsg_print(IMSG_ERROR, cmd__cat(), MSG_DOS_COUNTS, tbs_strerror(st));
        return false;
      }
      for (int i = 0; i < k; i++)
        if (mine[i] != theirs[i]) {
          changed.push_back(known[i]);
          deltas.push_back(mine[i] - theirs[i]);
        }
      if (n == 0) break;
    }
    if (!update(vob, changed, deltas)) return false;
    for (size_t i = 0; i < unknown.size(); i += kBatch) {
      int n = static_cast<int>(std::min<size_t>(kBatch, unknown.size() - i));
      if (int st = view_dos_to_unshareable(view, &g.replica, &unknown[i], n)) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_DOS_UNSHARE, tbs_strerror(st));
        return false;
      }
    }
    // Counts the repository keeps for objects the view no longer holds.
    changed.clear();
    deltas.clear();
    vob_cursor_h_t_struct* c = nullptr;
    for (;;) {
      tbs_oid_t oids[kBatch];
      int32_t counts[kBatch], found[kBatch];
      int n = 0;
      int st = vob_do_lc_next_view_link_counts(vob, &uuid, &c, kBatch, oids, counts, &n);
      if (st != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_DOS_VOB_COUNTS, tbs_strerror(st));
        return false;
      }
      if (n == 0) break;
      if ((st = view_dos_found(view, &g.replica, oids, n, found)) != 0) {
        while (c && vob_do_lc_next_view_link_counts(vob, &uuid, &c, kBatch, oids, counts, &n) == 0)
          if (n == 0) break;
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_DOS_FOUND, tbs_strerror(st));
        return false;
      }
      for (int i = 0; i < n; i++)
        if (!found[i]) {
          changed.push_back(oids[i]);
          deltas.push_back(-counts[i]);
        }
    }
    return update(vob, changed, deltas);
  }

  bool repository(const sync_group& g, int is_ws) {
    char host_buf[64] = "", path[kVwPath] = "";
    view_vob_get_path(view, &g.replica, sizeof host_buf, host_buf, sizeof path, path);
    vob_vob_h_t_struct* vob = nullptr;
    if (vob_ob_register_replica(&g.replica, tbs_oid_t{}, host_buf, path, 0, &vob) != 0) return true;
    char vhost[64] = "", vpath[kVwPath] = "";
    int st = vob_ob_get_fsname(vob, sizeof vhost, vhost, sizeof vpath, vpath);
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_FSNAME, path, tbs_strerror(st));
      return false;
    }
    // Only a view with a copy area presents the repository's root.
    if (is_ws) {
      tbs_oid_t replica_oid{};
      tbs_uuid_to_oid(&g.replica, &replica_oid);
      view_fhandle_t root{};
      st = view_replica_root(view, &replica_oid, &g.replica, vhost, vpath, nullptr, &root);
      if (st != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_ROOT, vhost, vpath, tbs_strerror(st));
        return false;
      }
    }
    bool ok = stranded(vob, g);
    char tag[kVwPath] = "";
    if (vob_ob_get_tag(vob, 0, sizeof tag, tag) != 0 || !tag[0])
      snprintf(tag, sizeof tag, "%s", vpath);
    if (!old_server && !dos(vob, g, tag, vhost)) ok = false;
    return ok;
  }
};

int synchronize(cmd_recoverview_args_t* a, view_handle_t* view, const char* name, recovery* r) {
  tbs_uuid_t only{};
  const tbs_uuid_t* filter = nullptr;
  if (a->vob && *a->vob) {
    vob_vob_h_t_struct* vob = nullptr;
    tbs_oid_t o{};
    int st = vob_resolve_vob(a->vob, 0, &vob);
    if (st != 0) {
      // A pathname in a view: the repository whose element it names.
      char root[kVwPath];
      st = cmd_utl_get_vobroot_dir(a->vob, root, &vob);
    }
    if (st == 0) st = vob_ob_get_replica_oid(vob, &o);
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_LOCATE_FAILED, a->vob, tbs_strerror(st));
      return kVwFailed;
    }
    tbs_oid_to_uuid(&o, &only);
    filter = &only;
  }
  synchronizer s;
  s.view = view;
  s.name = name;
  s.rec = r;
  if (int st = view_get_uuid(view, &s.uuid)) {
    cmd__vw_call_failed("view_get_uuid", st);
    return st;
  }
  view::ViewIdent id;
  if (view::ident_read(r->stg, &id, nullptr) == 0) s.host = id.host;
  int is_ws = 0;
  view_ws_is_ws_view(view, &is_ws);
  std::vector<sync_group> groups;
  if (int st = sync_groups(view, filter, &groups)) return st;
  bool ok = true;
  for (const auto& g : groups)
    if (!s.repository(g, is_ws)) ok = false;
  return ok ? 0 : kVwFailed;
}

bool ask(const std::string& question) {
  return imsg_prompt_yes_no(0, question.c_str(), IMSG_ANSWER_YES | IMSG_ANSWER_NO,
                            IMSG_ANSWER_NO) == IMSG_ANSWER_YES;
}

int recoverview(cmd_recoverview_args_t* a) {
  tbs_oid_t vob_oid{}, dir_oid{};
  bool by_vob = a->vob && *a->vob, by_dir = a->directory && *a->directory;
  if (!a->synchronize) {
    for (const char* text : {by_vob ? a->vob : nullptr, by_dir ? a->directory : nullptr}) {
      tbs_oid_t o{};
      if (text && tbs_str_to_oid(text, &o) != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_BAD_UUID, text);
        return kVwFailed;
      }
    }
    if (by_vob) tbs_str_to_oid(a->vob, &vob_oid);
    if (by_dir) tbs_str_to_oid(a->directory, &dir_oid);
  }
  const char* name = a->tag && *a->tag ? a->tag : a->pname;
  if (!name || !*name) {
    cmd__vw_shared(IMSG_ERROR, TBS_MSG_MISSING_OPERAND);
    return kVwFailed;
  }
  cmd__vw_view v;
  int st = a->tag && *a->tag ? view_get_handle_by_tag(a->tag, 0, &v.h)
                             : view_get_handle(a->pname, 0, &v.h);
  if (st != 0) {
    cmd__vw_call_failed("view_get_handle", st);
    return st;
  }
  recovery r;
  r.view = v.h;
  char stg[kVwPath] = "";
  view_get_host_path(v.h, sizeof stg, stg);
  r.stg = stg;
  if (a->synchronize) return synchronize(a, v.h, name, &r);
  if (!by_vob && !by_dir) {
    st = view_recover(v.h, a->force);
    if (st == VIEW_ST_UP_TO_DATE) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_NOT_NEEDED, name);
      return 0;
    }
    if (st != 0) imsg_print(IMSG_ERROR, cmd__cat(), MSG_UNABLE, name, tbs_strerror(st));
    return st;
  }
  if (!by_vob) {
    st = r.dir(nullptr, dir_oid);
    if (st != 0) imsg_print(IMSG_ERROR, cmd__cat(), MSG_UNABLE, name, tbs_strerror(st));
    return st;
  }
  tbs_uuid_t replica{};
  tbs_oid_to_uuid(&vob_oid, &replica);
  char host[64] = "", path[kVwPath] = "";
  st = view_vob_get_path(v.h, &replica, sizeof host, host, sizeof path, path);
  if (st == VIEW_ST_NO_ENTRY) return 0;
  if (st != 0) {
    cmd__vw_shared(IMSG_ERROR, TBS_MSG_CALL_FAILED_ON, "view_vob_get_path", a->vob,
                   tbs_strerror(st));
    return st;
  }
  if (!a->force) {
    vob_vob_h_t_struct* vob = nullptr;
    if (vob_ob_register_replica(&replica, tbs_oid_t{}, host, path, 0, &vob) == 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_STILL_EXISTS, host, path);
      if (!ask(cmd__msg_text(MSG_Q_ANYWAY))) return kVwFailed;
    }
  }
  if (by_dir)
    st = r.dir(&replica, dir_oid);
  else {
    // Every directory of the repository, as the catalogue names them.
    std::vector<tbs_oid_t> dirs;
    st = cmd__vw_catalogue_each(v.h, &replica, nullptr, 0, kRecoverBuffer,
                                [&](const view::CatEntry& e) {
                                  dirs.push_back(e.dir);
                                  return 0;
                                });
    for (size_t i = 0; st == 0 && i < dirs.size(); i++) st = r.dir(&replica, dirs[i]);
  }
  if (st == 0) {
    st = view_vob_rm_path(v.h, &replica);
    if (st != 0)
      cmd__vw_shared(IMSG_ERROR, TBS_MSG_CALL_FAILED_ON, "view_vob_rm_path", a->vob,
                     tbs_strerror(st));
  }
  if (st != 0) imsg_print(IMSG_ERROR, cmd__cat(), MSG_UNABLE, name, tbs_strerror(st));
  return st;
}

}  // namespace

extern "C" {

int cmd_recoverview(cmd_recoverview_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_recoverview", "lib/cmd/cmd_recoverview");
  return cmd__vw_frame("cmd_recoverview", [&] {
    int st = recoverview(args);
    vob_ob_close_all();
    return st;
  });
}

}  // extern "C"
