// cmd_recoverview.cpp - recoverview: the view's own recovery, or the private
// objects catalogued under a repository or directory moved out into the
// view's storage (depth first: a directory's contents before the
// directory), or with -synchronize the stranded directories of each
// repository recovered and derived objects brought in step.
#include <string.h>

#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_stub.h"
#include "cmd_viewcmd_int.h"
#include "view/view_catalogue.h"
#include "vob/vob.h"

namespace {

enum {
  MSG_NOT_NEEDED = 1878,
  MSG_UNABLE = 1879,
  MSG_STILL_EXISTS = 1880,
  MSG_Q_ANYWAY = 1881,
  MSG_UNABLE_OBJECT = 1882,
  MSG_MOVED = 1847,
  MSG_BAD_UUID = 926
};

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
      int st = view_inventory(view, replica, &d, 0, &offset, buf.size(), buf.data(), &used, &done);
      if (st != 0) {
        cmd__vw_call_failed("view_inventory", st);
        return st;
      }
      if (used == 0) return 0;
      std::vector<view::CatEntry> entries;
      std::string err;
      if (view::cat_parse(buf.data(), used, &entries, &err) != 0) {
        cmd__vw_call_failed("view_inventory", kVwFailed);
        imsg_print(IMSG_ERROR, nullptr, -1, "%s\n", err.c_str());
        return kVwFailed;
      }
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
  if (a->synchronize) {
    // Derived objects need a view server to count them; none runs here.
    imsg_print(IMSG_ERROR, nullptr, -1,
               "View %s is located on a host %s, that has an older release of tolvane that does "
               "not support the DO synchronization feature. The derived objects will not be "
               "synchronized for this view, which might result in slower build(s) after the view "
               "is recovered.\n",
               name, "localhost");
    return kVwFailed;
  }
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
    std::vector<char> buf(kRecoverBuffer);
    uint32_t offset = 0;
    for (int done = 0; !done && st == 0;) {
      size_t used = 0;
      st = view_inventory(v.h, &replica, nullptr, 0, &offset, buf.size(), buf.data(), &used, &done);
      std::vector<view::CatEntry> entries;
      std::string err;
      if (st == 0 && view::cat_parse(buf.data(), used, &entries, &err) != 0) {
        imsg_print(IMSG_ERROR, nullptr, -1, "%s\n", err.c_str());
        st = kVwFailed;
      }
      for (const auto& e : entries) dirs.push_back(e.dir);
      if (st == 0 && used == 0 && !done) break;
    }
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
