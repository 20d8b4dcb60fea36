// tvview - makes, lists, describes and removes snapshot views of this host
// (demonstration views until the command layer's own commands land).
//
//   tvview mkview [-tag TAG] [-vws STORAGE] [-tcomment C] [-ptime] PATH
//                              a copy area at PATH, its storage (PATH/view.stg
//                              unless -vws) and its tag (default USER_LEAF)
//   tvview rmview [-force] PATH | -tag TAG
//                              removes the tag, the storage and the copy area
//   tvview lsview [TAG]        registered view tags and their storage
//   tvview describe TAG|PATH   what the view's identity records
//   tvview setcs [-overwrite] [-rename] [-ptime] PATH FILE
//   tvview update [-overwrite] [-rename] [-ptime] [-print] [PATH]
//                              set the config spec and load (not in every build)
//
// Exit status 0 on success, 2 on any failure or a usage error.
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "tvview_cmdline.h"
#include "view/view.h"
#include "vob/vob.h"
#include "view/view_load.h"
#include "view/view_stg.h"
#include "xdr2/rgy.h"

namespace {

int usage() {
  fputs(tvview_usage().c_str(), stderr);
  return 2;
}

int fail(const char* what, const std::string& name, int st) {
  const char* why = view_last_error();
  fprintf(stderr, "tvview: %s \"%s\" failed (status %d)%s%s\n", what, name.c_str(), st,
          *why ? ": " : "", why);
  return 2;
}

std::string uuid_text(const tbs_uuid_t& u) {
  char text[TBS_UUID_STR_SIZE];
  tbs_uuid_to_str(&u, text, sizeof text);
  return text;
}

std::string user_name() {
  struct passwd* pw = getpwuid(geteuid());
  if (pw && pw->pw_name) return pw->pw_name;
  return std::to_string(static_cast<unsigned>(geteuid()));
}

std::string leaf_of(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string parent_of(const std::string& p) {
  std::string s = p;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  size_t slash = s.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : s.substr(0, slash);
}

// A view named by tag, copy-area pathname or storage pathname.
int open_view(const std::string& name, view_handle_t** h, std::string* root) {
  ws_handle_t* ws = nullptr;
  int st = ws_get_view_ext(name.c_str(), 0, &ws, h);
  if (st == 0) {
    char buf[PATH_MAX];
    if (root && ws_get_pname(ws, sizeof buf, buf) == 0) *root = buf;
    ws_free_handle(ws);
    return 0;
  }
  if (st != VIEW_ST_NOT_IN_VIEW) return st;
  if (name.find('/') == std::string::npos) {
    st = view_get_handle_by_tag(name.c_str(), 1, h);
    if (st != VIEW_ST_NO_ENTRY) return st;
  }
  return view_get_handle(name.c_str(), 1, h);
}

// setcs and update: the copy area holding PATH (or the working directory),
// its load preferences, then the spec set and loaded or the view updated.
int load_side(const tvview_command& c) {
  bool setcs = c.op == TVVIEW_SETCS;
  std::string where = c.operands.empty() ? "." : c.operands[0];
  ws_handle_t* ws = nullptr;
  int st = ws_get_handle(where.c_str(), 0, &ws);
  if (st != 0) {
    fprintf(stderr, "tvview: \"%s\" is not in a snapshot view: %s\n", where.c_str(),
            view_last_error());
    return 1;
  }
  uint32_t prefs = 0;
  if (c.overwrite)
    prefs |= WS_PREF_HIJACK_OVERWRITE;
  else if (c.rename)
    prefs |= WS_PREF_HIJACK_RENAME;
  if (c.preview) prefs |= WS_PREF_PREVIEW;
  st = ws_set_load_preferences(ws, prefs, 1);
  if (st == 0 && c.ptime) st = ws_set_ptime_prop(ws, 1);
  if (st == 0) st = setcs ? ws_set_spec(ws, c.operands[1].c_str()) : ws_load_scopes(ws, nullptr, 0);
  if (st != 0)
    fprintf(stderr, "tvview: %s failed (%d): %s\n", setcs ? "setcs" : "update", st,
            view::load_last_error().c_str());
  ws_free_handle(ws);
  return st == 0 ? 0 : 1;
}

int mkview(const tvview_command& c) {
  char real[PATH_MAX];
  std::string path = c.operands[0];
  std::string parent = parent_of(path);
  if (realpath(parent.c_str(), real)) path = std::string(real) + "/" + leaf_of(path);
  std::string tag = c.tag.empty() ? user_name() + "_" + leaf_of(path) : c.tag;
  char buf[PATH_MAX];
  if (view_tag_get_path(tag.c_str(), sizeof buf, buf) == 0) {
    fprintf(stderr, "tvview: A registry entry already exists for \"%s\".\n", tag.c_str());
    return 2;
  }
  // Neither the copy area nor the storage may lie in another view.
  for (const std::string& p : {path, c.vws}) {
    if (p.empty()) continue;
    std::string dir = parent_of(p);
    if (ws_find_ws_root_external(dir.c_str(), sizeof buf, buf) == 0 ||
        view_find_stg_dir_root(dir.c_str(), sizeof buf, buf) == 0) {
      fprintf(stderr,
              "tvview: A view cannot be created under another view's storage directory or "
              "snapshot view storage directory.\n");
      return 2;
    }
  }
  int st = ws_create(path.c_str(), nullptr, 0, nullptr);
  if (st != 0) return fail("mkview", path, st);
  std::string stg = c.vws.empty() ? path + "/view.stg" : c.vws;
  tbs_uuid_t uuid{};
  view_handle_t* vh = nullptr;
  st = view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                  VIEW_CREATE_SNAPSHOT | VIEW_CREATE_NSHAREABLE, 0, &uuid, &vh);
  if (st != 0) {
    int rc = fail("create view storage", stg, st);
    ws_destroy(path.c_str(), 0);
    return rc;
  }
  char host[256] = "";
  view_get_host(vh, sizeof host, host);
  st = view_create_view_tag_uuid(tag.c_str(), stg.c_str(), c.tcomment.c_str(), host, VIEW_NO_GPATH,
                                 nullptr, nullptr, 0, 1, 0, &uuid);
  if (st == 0) st = ws_create(path.c_str(), vh, 0, nullptr);
  if (st == 0 && c.ptime) {
    view::ViewIdent id;
    std::string err;
    char hpath[PATH_MAX];
    view_get_host_path(vh, sizeof hpath, hpath);
    st = view::ident_read(hpath, &id, &err);
    id.props |= 1;
    if (st == 0) st = view::ident_write(hpath, id, &err);
    if (st != 0) fprintf(stderr, "tvview: Unable to set the snapshot view timestamp mode.\n");
    st = 0;
  }
  if (st != 0) {
    int rc = fail("mkview", tag, st);
    printf("Removing the view ...\n");
    view_rm_view_tag(tag.c_str(), nullptr, nullptr, 1);
    view_delete(vh);
    view_free_handle(vh);
    ws_destroy(path.c_str(), 0);
    return rc;
  }
  view_free_handle(vh);
  printf("Created view \"%s\" (storage \"%s\").\n", tag.c_str(), stg.c_str());
  printf("Created snapshot view directory \"%s\".\n", path.c_str());
  return 0;
}

int rmview(const tvview_command& c) {
  const std::string name = c.tag.empty() ? c.operands[0] : c.tag;
  view_handle_t* h = nullptr;
  std::string root;
  int st = c.tag.empty() ? open_view(name, &h, &root) : view_get_handle_by_tag(name.c_str(), 1, &h);
  if (st != 0) return fail("rmview", name, st);
  char tag[256] = "", stg[PATH_MAX] = "";
  view_get_host_path(h, sizeof stg, stg);
  view::ViewIdent id;
  std::string err;
  if (view::ident_read(stg, &id, &err) == 0) {
    snprintf(tag, sizeof tag, "%s", id.tag.c_str());
    if (root.empty()) root = id.ws_root;
  }
  tbs_uuid_t mine{}, here{};
  view_get_uuid(h, &mine);
  char cwd_tag[256];
  if (view_get_view_info(".", 0, cwd_tag, sizeof cwd_tag) == 0 && ws_get_view(".", &here) == 0 &&
      tbs_uuid_eq(&mine, &here)) {
    view_free_handle(h);
    fprintf(stderr, "tvview: Unable to remove view \"%s\": view is in use.\n", name.c_str());
    return 2;
  }
  // The tag first: its removal is refused to anyone who may not remove the
  // view, before anything is gone.
  if (tag[0]) {
    st = view_rm_view_tag(tag, nullptr, nullptr, 1);
    if (st != 0 && st != VIEW_ST_NO_ENTRY) {
      view_free_handle(h);
      return fail("remove tag", tag, st);
    }
  }
  st = view_delete(h);
  view_free_handle(h);
  if (st != 0) return fail("remove view storage", stg, st);
  if (!root.empty()) {
    st = ws_destroy(root.c_str(), 0);
    if (st != 0 && st != VIEW_ST_NO_FILE) return fail("remove snapshot view directory", root, st);
  }
  printf("Removed view \"%s\".\n", tag[0] ? tag : name.c_str());
  return 0;
}

int lsview(const tvview_command& c) {
  rgy_cursor_t cursor = 0;
  int found = 0, rc = 0;
  for (;;) {
    rgy_entry_t e[16];
    int32_t n = 0;
    int32_t st = rgy_get_entry(RGY_CLASS_VIEW_TAG, nullptr, nullptr, &cursor, 16, e, &n);
    if (st != 0) {
      fprintf(stderr, "tvview: cannot read the registry (status %d): %s\n", st, rgy_last_error());
      rc = 2;
      break;
    }
    for (int32_t i = 0; i < n; i++) {
      const char* tag = nullptr;
      const char* hpath = nullptr;
      rgy_getstring_from_entry_const(e[i], RGY_F_NAME, &tag);
      rgy_getstring_from_entry_const(e[i], RGY_F_HPATH, &hpath);
      if (tag && (c.operands.empty() || c.operands[0] == tag)) {
        printf("%-24s %s\n", tag, hpath ? hpath : "");
        found++;
      }
      rgy_delete_entry(&e[i]);
    }
    if (n == 0 || cursor == 0) break;
  }
  if (cursor) rgy_close_cursor(&cursor);
  if (rc == 0 && !c.operands.empty() && found == 0) {
    fprintf(stderr, "tvview: No such view tag: \"%s\".\n", c.operands[0].c_str());
    rc = 2;
  }
  return rc;
}

int describe(const tvview_command& c) {
  view_handle_t* h = nullptr;
  std::string root;
  int st = open_view(c.operands[0], &h, &root);
  if (st != 0) return fail("describe", c.operands[0], st);
  char stg[PATH_MAX] = "";
  view_get_host_path(h, sizeof stg, stg);
  view_free_handle(h);
  view::ViewIdent id;
  view::LoadState ls;
  std::string err;
  st = view::ident_read(stg, &id, &err);
  if (st == 0) st = view::load_state_read(stg, &ls, &err);
  if (st == 1002) st = 0;  // nothing loaded yet
  if (st != 0) {
    fprintf(stderr, "tvview: describe \"%s\" failed (status %d): %s\n", c.operands[0].c_str(), st,
            err.c_str());
    return 2;
  }
  char when[64] = "";
  time_t t = static_cast<time_t>(id.created);
  struct tm tm_c;
  if (localtime_r(&t, &tm_c)) strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm_c);
  printf("tag: %s\nuuid: %s\nkind: %s\nhost: %s\nstorage: %s\nglobal path: %s\n", id.tag.c_str(),
         uuid_text(id.uuid).c_str(), (id.flags & VIEW_CREATE_SNAPSHOT) ? "snapshot" : "dynamic",
         id.host.c_str(), stg, id.gpath.c_str());
  printf("copy area: %s\nowner: %u\ncreated: %s\nkeeps version times: %s\nloaded names: %zu\n",
         id.ws_root.empty() ? "(none)" : id.ws_root.c_str(), id.uid, when,
         (id.props & 1) ? "yes" : "no", ls.entries.size());
  return 0;
}

}  // namespace

int run(const tvview_command& c) {
  switch (c.op) {
    case TVVIEW_MKVIEW:
      return mkview(c);
    case TVVIEW_RMVIEW:
      return rmview(c);
    case TVVIEW_LSVIEW:
      return lsview(c);
    case TVVIEW_DESCRIBE:
      return describe(c);
    case TVVIEW_SETCS:
      return load_side(c);
    case TVVIEW_UPDATE:
      return load_side(c);
  }
  return usage();
}

int main(int argc, char** argv) {
  tvview_command c;
  if (!tvview_parse_command(argc, argv, &c)) return usage();
  int rc = run(c);
  // A load opens the repositories it reads; they are closed before the exit.
  vob_ob_close_all();
  return rc;
}
