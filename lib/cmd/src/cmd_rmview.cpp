// cmd_rmview.cpp - view removal by tag or pathname: the caller's right to
// remove it, the view not in use, its checkouts asked about, its references
// removed from every repository it knows, then its tag, its storage and its
// snapshot view directory removed.  With -uuid only the references of a view
// known by its UUID are removed, from one repository or from all.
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
#include "sum/sum_view.h"
#include "tbs/oid.h"
#include "view/view_stg.h"
#include "vob/vob.h"
#include "vob/vob_info.h"
#include "vob/vob_replica.h"

namespace {

enum {
  MSG_IN_USE = 921,
  MSG_Q_BY_STORAGE = 920,
  MSG_HAS_CKOUTS = 922,
  MSG_Q_ANYWAY = 923,
  MSG_TROUBLE_STORAGE = 924,
  MSG_UNABLE = 925,
  MSG_BAD_UUID = 926,
  MSG_CURRENT_VIEW = 271,
  MSG_INTEGRATING = 1861,
  MSG_REMOVING_REFS = 1862,
  MSG_REFS_REMOVED = 1863,
  MSG_REFS_TROUBLE = 1864,
  MSG_Q_NOT_ALL_VOBS = 1866,
  MSG_Q_STILL_EXISTS = 1867
};

constexpr int kNotOwner = 1051;
constexpr int kVwExists = 1067;

bool ask(const std::string& question) {
  return imsg_prompt_yes_no(0, question.c_str(), IMSG_ANSWER_YES | IMSG_ANSWER_NO,
                            IMSG_ANSWER_NO) == IMSG_ANSWER_YES;
}

std::string text_of(int index, const char* arg, const char* arg2 = nullptr) {
  char buf[2048];
  imsg_snprintf(buf, sizeof buf, cmd__cat(), index, arg, arg2);
  return buf;
}

// A repository the view knows: its handle when it could be opened.
struct known_vob {
  tbs_uuid_t replica{};
  vob_vob_h_t_struct* vob = nullptr;
  std::string name;
};

// The repository's name for messages: its tag, else its replica UUID and
// where the view says it lives, else the UUID alone.
std::string vob_display_name(vob_vob_h_t_struct* vob, const tbs_uuid_t& replica, const char* host,
                             const char* path) {
  char name[kVwPath] = "";
  if (vob && vob_ob_get_tag(vob, 0, sizeof name, name) == 0 && name[0]) return name;
  char u[64] = "";
  tbs_uuid_to_str(&replica, u, sizeof u);
  if (host && *host && path && *path) return std::string(u) + " (" + host + ":" + path + ")";
  return u;
}

// Removes the view's references from one repository: 0, or the failing
// status.
int delete_refs(vob_vob_h_t_struct* vob, const tbs_uuid_t& view_uuid, const char* storage) {
  uint32_t view = 0;
  int st = vob_ob_view_uuid_to_view(vob, &view_uuid, &view);
  // No record: at most counts of objects the view winked in.
  if (st == VOB_ST_NOT_FOUND) return vob_ob_drop_view_do_counts(vob, &view_uuid, storage);
  vob_event_info_t event{};
  if (st == 0) st = vob_event_info_get_curr(vob, nullptr, &event);
  if (st == 0) st = vob_ob_delete_view_refs(vob, view, &event, nullptr);
  return st;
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
  int may = 0;
  if (view_has_remove_perms(f->view.h, &may) != 0 || !may) {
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

// The repositories the view knows, opened where they can be; the ones
// holding checkouts of the view as lines of a question (without -force).
// *trouble set when one could not be opened or asked.
int inventory(const found_view& f, bool force, std::vector<known_vob>* vobs, std::string* lines,
              bool* trouble) {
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
      known_vob k;
      k.replica = recs[i].replica;
      if (vob_ob_register_replica(&recs[i].replica, tbs_oid_t{}, host, path, 0, &k.vob) != 0) {
        k.vob = nullptr;
        *trouble = true;
      }
      k.name = vob_display_name(k.vob, k.replica, host, path);
      if (k.vob && !force) {
        st = cmd_utl_find_ckouts(k.vob, &f.uuid);
        if (st == CMD_ST_HAS_CKOUTS)
          *lines += text_of(MSG_HAS_CKOUTS, k.name.c_str());
        else if (st != 0)
          *trouble = true;
      }
      vobs->push_back(k);
    }
    if (count == 0) break;
  }
  return 0;
}

// The view's references removed from each repository that could be opened;
// true when one of them failed.
bool remove_references(const found_view& f, const std::vector<known_vob>& vobs) {
  bool trouble = false;
  for (const auto& k : vobs) {
    if (!k.vob) continue;
    imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_REMOVING_REFS, k.name.c_str());
    if (delete_refs(k.vob, f.uuid, f.stg.c_str()) == 0) {
      imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_REFS_REMOVED, f.name.c_str(), k.name.c_str());
    } else {
      imsg_print(IMSG_WARNING, cmd__cat(), MSG_REFS_TROUBLE, f.name.c_str(), k.name.c_str());
      trouble = true;
    }
  }
  return trouble;
}

// rmview -uuid: the references of a view known by its UUID, from the
// repository holding -vob (or "."), or from every repository.
int rmview_uuid(cmd_rmview_args_t* a) {
  tbs_uuid_t u{};
  if (tbs_str_to_uuid(a->uuid, &u) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_BAD_UUID, a->uuid);
    return kVwFailed;
  }
  // A view that still exists is asked about, and only its owner or root
  // goes on; the repository checks again who may remove its references.
  {
    cmd__vw_view v;
    if (view_get_handle_by_uuid(&u, nullptr, nullptr, 0, &v.h) == 0) {
      char stg[kVwPath] = "";
      view_get_host_path(v.h, sizeof stg, stg);
      if (!a->force && !ask(text_of(MSG_Q_STILL_EXISTS, stg, stg))) return kVwExists;
      int may = 0;
      if (view_has_remove_perms(v.h, &may) == 0 && !may) {
        cmd__vw_shared(IMSG_ERROR, TBS_MSG_REMOVE, a->uuid, tbs_strerror(kNotOwner));
        return kNotOwner;
      }
    }
  }
  std::vector<std::string> names;
  bool every = a->avobs || a->all;
  if (a->avobs) {
    char** list = nullptr;
    int n = 0;
    int st = cmd_utl_get_avobs(nullptr, 0, &list, &n);
    if (st != 0) return st;
    for (int i = 0; i < n; i++) names.push_back(list[i]);
    cmd_utl_get_avobs_free(&list, n);
  } else if (a->all) {
    names = vob_registered_tags();
  } else {
    names.push_back(a->vob && *a->vob ? a->vob : ".");
  }
  int result = 0;
  for (const auto& n : names) {
    vob_vob_h_t_struct* vob = nullptr;
    int st = vob_resolve_vob(n.c_str(), 0, &vob);
    if (st != 0 && !every) {
      // A pathname in a view: the repository whose element it names.
      char root[kVwPath];
      st = cmd_utl_get_vobroot_dir(n.c_str(), root, &vob);
    }
    if (st != 0) {
      if (!every) return st;
      result = kVwFailed;
      continue;
    }
    // The view as the repository knows it: host and storage, else its UUID.
    std::string view_name = a->uuid;
    uint32_t view = 0;
    int look = vob_ob_view_uuid_to_view(vob, &u, &view);
    if (look == 0) {
      char host[kVwPath] = "", path[kVwPath] = "";
      if (vob_ob_view_get_info(vob, view, sizeof host, host, sizeof path, path, nullptr) == 0)
        view_name = std::string(host) + ":" + path;
    }
    char host[64] = "", path[kVwPath] = "";
    vob_ob_get_fsname(vob, sizeof host, host, sizeof path, path);
    tbs_oid_t roid{};
    vob_ob_get_replica_oid(vob, &roid);
    tbs_uuid_t replica{};
    tbs_oid_to_uuid(&roid, &replica);
    std::string vob_name = vob_display_name(vob, replica, host, path);
    if (look == 0) st = delete_refs(vob, u, nullptr);
    if (look == VOB_ST_NOT_FOUND) st = vob_ob_drop_view_do_counts(vob, &u, nullptr);
    if (look != 0 && look != VOB_ST_NOT_FOUND) st = look;
    if (st == 0)
      imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_REFS_REMOVED, view_name.c_str(), vob_name.c_str());
    else
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_REFS_TROUBLE, view_name.c_str(), vob_name.c_str());
    if (every) {
      vob_ob_end_reads();
      if (st != 0) result = kVwFailed;
    } else {
      result = st;
    }
  }
  return result;
}

int rmview(cmd_rmview_args_t* a) {
  if (a->uuid && *a->uuid) return rmview_uuid(a);
  found_view f;
  int st = find_view(a, &f);
  auto declined = [&] {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_UNABLE, f.name.c_str());
    return 0;
  };
  if (st == 0 && f.by_storage && !f.root.empty() && !a->force &&
      !ask(text_of(MSG_Q_BY_STORAGE, f.name.c_str())))
    return declined();
  if (st == 0) st = check_not_in_use(f);
  std::vector<known_vob> vobs;
  if (st == 0) {
    std::string lines;
    bool trouble = false;
    st = inventory(f, a->force, &vobs, &lines, &trouble);
    if (st != 0 && a->force) st = 0;
    int integrating = 0;
    if (st == 0 && sum_view_integration_in_progress(f.tag.c_str(), &integrating) == 0 &&
        integrating)
      imsg_print(IMSG_WARNING, cmd__cat(), MSG_INTEGRATING, f.name.c_str());
    if (st == 0 && !a->force && (trouble || integrating || !lines.empty()) &&
        !ask(lines + text_of(MSG_Q_ANYWAY, f.name.c_str())))
      return declined();
  }
  if (st == 0) {
    int has_stream = 0;
    sum_view_get_stream(f.tag.c_str(), &has_stream);
    if (remove_references(f, vobs) && !a->force &&
        !ask(text_of(MSG_Q_NOT_ALL_VOBS, f.name.c_str(), f.name.c_str())))
      return declined();
    if (has_stream) sum_view_check_stream_cspec(f.tag.c_str());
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
