// cmd_rmview.cpp - view removal by tag or pathname: the caller's right to
// remove it, the view not in use, its checkouts asked about, then its tag,
// its storage and its snapshot view directory removed.
//
// The tag goes first: a kill part way leaves untagged storage (which mktag
// can tag again), never a tag naming storage that is gone.
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_stub.h"
#include "cmd/cmd_utl_session.h"
#include "cmd_viewcmd_int.h"
#include "tbs/oid.h"
#include "view/view_stg.h"
#include "vob/vob.h"

namespace {

enum {
  MSG_IN_USE = 921,
  MSG_Q_BY_STORAGE = 920,
  MSG_HAS_CKOUTS = 922,
  MSG_Q_ANYWAY = 923,
  MSG_TROUBLE_STORAGE = 924,
  MSG_UNABLE = 925,
  MSG_BAD_UUID = 926,
  MSG_CURRENT_VIEW = 271
};

constexpr int kNotOwner = 1051;

bool ask(const std::string& question) {
  return imsg_prompt_yes_no(0, question.c_str(), IMSG_ANSWER_YES | IMSG_ANSWER_NO,
                            IMSG_ANSWER_NO) == IMSG_ANSWER_YES;
}

std::string text_of(int index, const char* arg) {
  char buf[2048];
  imsg_snprintf(buf, sizeof buf, cmd__cat(), index, arg);
  return buf;
}

// The view to remove, found from a tag or from a pathname in its snapshot
// view directory or its storage.
struct found_view {
  cmd__vw_view view;
  std::string stg, root, name, tag;
  tbs_uuid_t uuid{};
  bool by_storage = false;  // named by its storage, not its directory
};

int find_view(const cmd_rmview_args_t* a, found_view* f) {
  int st = 0;
  if (a->tag && *a->tag) {
    f->name = a->tag;
    st = view_get_handle_by_tag(a->tag, 0, &f->view.h);
    if (st == VIEW_ST_NO_ENTRY) {
      imsg_print(IMSG_ERROR, cmd__cat(), 229, a->tag);
      return st;
    }
  } else if (a->pname && *a->pname) {
    f->name = a->pname;
    ws_handle_t* ws = nullptr;
    st = ws_get_view_ext(a->pname, 0, &ws, &f->view.h);
    if (st == 0) {
      char root[kVwPath] = "";
      ws_get_pname(ws, sizeof root, root);
      ws_free_handle(ws);
      f->root = root;
    } else if (st == VIEW_ST_NOT_IN_VIEW) {
      f->by_storage = true;
      st = view_get_handle(a->pname, 0, &f->view.h);
    }
  } else {
    cmd__vw_shared(IMSG_ERROR, TBS_MSG_MISSING_OPERAND);
    return kVwFailed;
  }
  if (st != 0) {
    cmd__vw_call_failed("view_get_handle", st);
    return st;
  }
  char stg[kVwPath] = "";
  if ((st = view_get_host_path(f->view.h, sizeof stg, stg)) != 0 ||
      (st = view_get_uuid(f->view.h, &f->uuid)) != 0)
    return st;
  f->stg = stg;
  view::ViewIdent id;
  std::string err;
  if ((st = view::ident_read(f->stg, &id, &err)) != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "%s\n", err.c_str());
    return st;
  }
  f->tag = id.tag;
  // A directory named is the view's own (its marker named the view); by
  // tag or by storage the view's record says where its directory is.
  if (f->root.empty()) f->root = id.ws_root;
  f->by_storage = f->by_storage && (id.flags & VIEW_CREATE_SNAPSHOT) != 0;
  // Only the view's owner or root removes it.
  if (geteuid() != 0 && id.uid != geteuid()) {
    cmd__vw_shared(IMSG_ERROR, TBS_MSG_REMOVE, f->stg.c_str(), tbs_strerror(kNotOwner));
    return kNotOwner;
  }
  return 0;
}

// The working-directory view must be another one.
int check_not_in_use(const found_view& f) {
  tbs_uuid_t here{};
  int st = ws_get_view(".", &here);
  if (st == 0 && tbs_uuid_eq(&here, &f.uuid)) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_IN_USE, f.name.c_str());
    return kVwFailed;
  }
  if (st != 0 && st != VIEW_ST_NOT_IN_VIEW && st != VIEW_ST_NO_FILE && st != VIEW_ST_NO_ENTRY) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_CURRENT_VIEW, tbs_strerror(st));
    return st;
  }
  return 0;
}

// The repositories holding checkouts of the view, as lines of a question;
// *trouble set when one could not be asked.
int checkout_lines(const found_view& f, std::string* lines, bool* trouble) {
  uint32_t cursor = 0;
  int done = 0;
  while (!done) {
    view_vob_inv_t recs[10];
    int count = 0;
    int st = view_inventory_vobs(f.view.h, &cursor, 0, 10, recs, &count, &done);
    if (st != 0) {
      cmd__vw_call_failed("view_inventory_vobs", st, IMSG_WARNING);
      *trouble = true;
      return st;
    }
    for (int i = 0; i < count; i++) {
      char host[64] = "", path[kVwPath] = "";
      if (view_vob_get_path(f.view.h, &recs[i].replica, sizeof host, host, sizeof path, path) != 0)
        host[0] = path[0] = '\0';
      vob_vob_h_t_struct* vob = nullptr;
      if (vob_ob_register_replica(&recs[i].replica, tbs_oid_t{}, host, path, 0, &vob) != 0) {
        *trouble = true;
        continue;
      }
      st = cmd_utl_find_ckouts(vob, &f.uuid);
      if (st == CMD_ST_HAS_CKOUTS) {
        // Named by its tag when it has one, else by its replica.
        char name[kVwPath] = "";
        if (vob_ob_get_tag(vob, 0, sizeof name, name) != 0 || !name[0])
          tbs_uuid_to_str(&recs[i].replica, name, sizeof name);
        *lines += text_of(MSG_HAS_CKOUTS, name);
      } else if (st != 0)
        *trouble = true;
    }
    if (count == 0) break;
  }
  return 0;
}

int rmview(cmd_rmview_args_t* a) {
  if (a->uuid && *a->uuid) {
    tbs_uuid_t u{};
    if (tbs_str_to_uuid(a->uuid, &u) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_BAD_UUID, a->uuid);
      return kVwFailed;
    }
    // Removing a view's references from repositories is not built yet.
    return cmd__unavailable("rmview -uuid");
  }
  found_view f;
  int st = find_view(a, &f);
  if (st == 0 && f.by_storage && !f.root.empty() && !a->force &&
      !ask(text_of(MSG_Q_BY_STORAGE, f.name.c_str()))) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_UNABLE, f.name.c_str());
    return 0;
  }
  if (st == 0) st = check_not_in_use(f);
  if (st == 0) {
    std::string lines;
    bool trouble = false;
    st = checkout_lines(f, &lines, &trouble);
    if (st != 0 && a->force) st = 0;
    if (st == 0 && !a->force && (trouble || !lines.empty()) &&
        !ask(lines + text_of(MSG_Q_ANYWAY, f.name.c_str()))) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_UNABLE, f.name.c_str());
      return 0;
    }
  }
  if (st == 0 && !f.tag.empty()) {
    st = view_rm_view_tag(f.tag.c_str(), nullptr, nullptr, 1);
    if (st == VIEW_ST_NO_ENTRY) st = 0;
    if (st != 0) cmd__vw_call_failed("view_rm_view_tag", st);
  }
  cmd__vw_fault_point("cmd.rmview.untagged");
  if (st == 0) {
    st = view_delete(f.view.h);
    if (st != 0) imsg_print(IMSG_WARNING, cmd__cat(), MSG_TROUBLE_STORAGE, tbs_strerror(st));
  }
  if (st == 0 && !f.root.empty()) {
    int ds = ws_destroy(f.root.c_str(), 0);
    if (ds != 0 && ds != VIEW_ST_NO_FILE) cmd__vw_call_failed("ws_destroy", ds, IMSG_WARNING);
  }
  if (st != 0) imsg_print(IMSG_ERROR, cmd__cat(), MSG_UNABLE, f.name.c_str());
  return st;
}

}  // namespace

extern "C" {

int cmd_rmview(cmd_rmview_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_rmview", "lib/cmd/cmd_rmview");
  return cmd__vw_frame("cmd_rmview", [&] {
    int st = rmview(args);
    vob_ob_close_all();
    return st;
  });
}

}  // extern "C"
