// cmd_rgy.cpp - register and unregister (object entries of views and
// repositories, and the older storage-location form), the region commands
// and the registry server's role.
#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_tag.h"
#include "cmd_rgy_int.h"

#include "adm/adm.h"
#include "ks/credutl.h"
#include "ks/fileutl.h"
#include "ks/fileutl_host.h"
#include "ks/strutl.h"
#include "ks/wild.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_replica.h"

#include <errno.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using namespace cmd_rgy;

constexpr int kRetry = 1026;
constexpr int kAttempts = 10;
constexpr size_t kRegionMax = 32;

enum {
  MSG_REPLACE_FAILED = 458,
  MSG_ADD_FAILED = 459,
  MSG_EXISTS = 461,
  MSG_BAD_VIEW_TAG = 527,
  MSG_LOCATE_FAILED = 528,
  MSG_INCONSISTENT = 535,
  MSG_BAD_UUID = 611,
  MSG_NO_VIEW = 627,
  MSG_NO_VIEW_UUID = 628,
  MSG_NO_VOB = 629,
  MSG_NO_VOB_UUID = 630,
  MSG_NO_REGION_MATCH = 756,
  MSG_NO_REGION_ENTRY = 758,
  MSG_REGION_KEY = 760,
  MSG_REGION_HAS_TAGS = 772,
  MSG_NO_STGLOC_ENTRY = 1037,
  MSG_EMPTY_REGION = 1366,
  MSG_ILLEGAL_TAG = 1558,
  MSG_ILLEGAL_COMMENT = 1559,
  MSG_NOT_ROOT = 1641
};

void msg(int index, const char* a = nullptr, const char* b = nullptr) {
  imsg_print(IMSG_ERROR, cmd__cat(), index, a ? a : "", b ? b : "");
}

std::string owner_name(const std::string& path) {
  struct stat sb;
  if (fileutl_stat(path.c_str(), &sb) != 0) return "";
  struct passwd pw, *found = nullptr;
  char buf[1024];
  if (getpwuid_r(sb.st_uid, &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
  return std::to_string(sb.st_uid);
}

// The older storage-location form of register.
int register_storage(cmd_register_args_t* a) {
  const char* def = nullptr;
  int32_t st = rgy_get_default_region(&def);
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), kMsgRegionFailed, rgy_status_text(st));
    return st;
  }
  if (a->region && !cmd_utl_validate_region(a->region, nullptr)) {
    invalid_region(a->region);
    return kFailed;
  }
  char host[64] = "", hpath[1024] = "", gpath[1024] = "";
  if (fileutl_path_locate(a->pname, host, sizeof host, hpath, sizeof hpath, gpath, sizeof gpath) !=
      0) {
    msg(MSG_LOCATE_FAILED, a->pname, imsg_strerror(errno));
    return kFailed;
  }
  int32_t kind = 0;
  st = stgloc_rgy_kind_val(a->viewstorage, a->vobstorage, &kind);
  if (st != 0) return st;
  return stgloc_register_obsolete(nullptr, a->region ? a->region : def, kind, host, a->pname);
}

int register_view(cmd_register_args_t* a, const std::string& host, const std::string& hpath) {
  view_handle_t* h = nullptr;
  int st = view_get_handle(hpath.c_str(), 0, &h);
  tbs_uuid_t uuid{};
  int snapshot = 0;
  if (st == 0) st = view_get_uuid(h, &uuid);
  if (st == 0) st = view_ws_is_ws_view(h, &snapshot);
  if (h) view_free_handle(h);
  if (st != 0) {
    imsg_print(IMSG_WARNING, cmd__cat(), MSG_LOCATE_FAILED, a->pname, tbs_strerror(st));
    return kFailed;
  }
  if (a->replace) {
    int32_t r = rgy_remove_by_uuid(RGY_CLASS_VIEW_OBJECT, nullptr, nullptr, RGY_F_VIEW_UUID, &uuid);
    if (r != 0 && r != kMissing) {
      msg(MSG_REPLACE_FAILED, a->pname, rgy_why(r).c_str());
      msg(MSG_ADD_FAILED, a->pname, rgy_why(r).c_str());
      return kFailed;
    }
  }
  std::string attrs = snapshot ? "snapshot" : "";
  int32_t r = rgy_add_view_object(nullptr, owner_name(hpath).c_str(), &uuid, host.c_str(),
                                  hpath.c_str(), attrs.c_str());
  if (r == RGY_ST_DUPLICATE) {
    msg(MSG_EXISTS, a->pname);
    return kFailed;
  }
  if (r != 0) {
    msg(MSG_ADD_FAILED, a->pname, rgy_why(r).c_str());
    return kFailed;
  }
  return 0;
}

int register_vob(cmd_register_args_t* a, const std::string& host, const std::string& hpath) {
  vob_vob_h_t_struct* v = nullptr;
  tbs_oid_t replica_oid{}, family_oid{};
  int st = vob_resolve_vob(hpath.c_str(), 0, &v);
  if (st == 0) st = vob_ob_get_replica_oid(v, &replica_oid);
  if (st == 0) st = vob_ob_get_vob_oid(v, &family_oid);
  if (st != 0) {
    imsg_print(IMSG_WARNING, cmd__cat(), MSG_LOCATE_FAILED, a->pname, tbs_strerror(st));
    return kFailed;
  }
  tbs_uuid_t replica{}, family{};
  tbs_oid_to_uuid(&replica_oid, &replica);
  tbs_oid_to_uuid(&family_oid, &family);
  int32_t removed = 0;
  if (a->replace) {
    removed =
        rgy_remove_by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_REPLICA_UUID, &replica);
    if (removed == kMissing) removed = 0;
    if (removed != 0) msg(MSG_REPLACE_FAILED, a->pname, rgy_why(removed).c_str());
  }
  vob_vob_type_t type = 0;
  // The repository's own kind decides; this library numbers an ordinary
  // repository 1, so only the project kind is taken from it.
  if (vob_ob_get_vob_type(v, &type) == 0) a->wkfproject = type == VOB_TYPE_PROJECT;
  int replicated = 0;
  vob_ob_is_replicated(v, &replicated);
  if (removed != 0) return kFailed;
  std::string attrs;
  if (a->wkfproject)
    attrs = "sumvob";
  else if (a->process)
    attrs = "pvob";
  if (replicated) attrs += std::string(attrs.empty() ? "" : ",") + "replicated";
  int32_t r =
      rgy_add_vob_object(nullptr, &replica, host.c_str(), hpath.c_str(), &family, attrs.c_str());
  if (r == RGY_ST_DUPLICATE) {
    msg(MSG_EXISTS, a->pname);
    return kFailed;
  }
  if (r != 0) {
    msg(MSG_ADD_FAILED, a->pname, rgy_why(r).c_str());
    return kFailed;
  }
  return 0;
}

int do_register(cmd_register_args_t* a) {
  if (!a || !a->pname) return shared(TBS_MSG_MISSING_OPERAND), kFailed;
  if (a->viewstorage || a->vobstorage) return register_storage(a);
  std::string host, hpath;
  if (a->host && *a->host) {
    if (!cmd_utl_check_hostpaths(a->region, nullptr, a->host, str(a->hpath).c_str(), ADM_NO_GPATH,
                                 nullptr)) {
      msg(MSG_INCONSISTENT);
      return kFailed;
    }
    host = a->host;
    hpath = str(a->hpath);
  } else {
    std::string gpath;
    if (locate(a->pname, &host, &hpath, &gpath) != 0) return kFailed;
  }
  return a->view ? register_view(a, host, hpath) : register_vob(a, host, hpath);
}

// The storage-location removal of unregister.
int unregister_storage(cmd_unregister_args_t* a) {
  int32_t kind = 0;
  int32_t st = stgloc_rgy_kind_val(a->viewstorage, a->vobstorage, &kind);
  if (st != 0) return st;
  if (a->region && !cmd_utl_validate_region(a->region, nullptr)) {
    invalid_region(a->region);
    return kFailed;
  }
  std::string region;
  if (region_or_default(a->region, &region) != 0) return kFailed;
  const char* word = kind == STGLOC_KIND_VIEW ? "view" : "vob";
  int removed = 0;
  rgy_cursor_t cursor = 0;
  for (;;) {
    rgy_entry_t e = nullptr;
    int32_t n = 0;
    st = rgy_findbystring_entry(RGY_CLASS_STGLOC, nullptr, region.c_str(), RGY_F_GPATH, a->pname,
                                &cursor, 1, &e, &n);
    if (st == kMissing) st = 0;
    if (st != 0) {
      call_failed("rgy_findbystring_entry", st);
      break;
    }
    if (n == 0) break;
    const char* name = nullptr;
    if (strutl_stricoll(field(e, RGY_F_STG_KIND).c_str(), word) == 0 &&
        rgy_getstring_from_entry_const(e, RGY_F_NAME, &name) != 0) {
      int32_t r = rgy_remove_entry(RGY_CLASS_STGLOC, nullptr, e);
      if (r != 0)
        call_failed("rgy_remove_entry", r);
      else
        ++removed;
    }
    int32_t d = rgy_delete_entry(&e);
    if (d != 0) call_failed("rgy_delete_entry", d);
    if (cursor == 0) break;
  }
  if (cursor) rgy_close_cursor(&cursor);
  if (!removed) {
    msg(MSG_NO_STGLOC_ENTRY, a->pname);
    return kFailed;
  }
  return st;
}

int do_unregister(cmd_unregister_args_t* a) {
  if (!a) return kFailed;
  int flags = !!a->view + !!a->vob + !!a->viewstorage + !!a->vobstorage;
  bool by_path = a->pname && *a->pname, by_uuid = a->uuid && *a->uuid;
  if (flags == 0 || (!by_path && !by_uuid)) return shared(TBS_MSG_MISSING_OPERAND), kFailed;
  if (flags > 1 || (by_path && by_uuid)) return shared(TBS_MSG_BAD_COMBINATION), kFailed;
  if (a->viewstorage || a->vobstorage) return unregister_storage(a);
  tbs_uuid_t uuid{};
  if (by_uuid) {
    int st = tbs_str_to_uuid(a->uuid, &uuid);
    if (st != 0) {
      msg(MSG_BAD_UUID, a->uuid);
      return st;
    }
  } else {
    int st = 0;
    if (a->view) {
      view_handle_t* h = nullptr;
      st = view_get_handle(a->pname, 0, &h);
      if (st == 0) st = view_get_uuid(h, &uuid);
      if (h) view_free_handle(h);
    } else {
      st = vob_ob_stg_pname_to_replica_uuid(a->pname, &uuid);
    }
    if (st != 0) {
      msg(MSG_LOCATE_FAILED, a->pname, tbs_strerror(st));
      return kFailed;
    }
  }
  int32_t st = a->view ? rgy_remove_by_uuid(RGY_CLASS_VIEW_OBJECT, a->registry, nullptr,
                                            RGY_F_VIEW_UUID, &uuid)
                       : rgy_remove_by_uuid(RGY_CLASS_VOB_OBJECT, a->registry, nullptr,
                                            RGY_F_REPLICA_UUID, &uuid);
  if (st == 0) return 0;
  char text[TBS_UUID_STR_SIZE] = "";
  tbs_uuid_to_str(&uuid, text, sizeof text);
  int index = a->view ? (by_uuid ? MSG_NO_VIEW_UUID : MSG_NO_VIEW)
                      : (by_uuid ? MSG_NO_VOB_UUID : MSG_NO_VOB);
  msg(index, by_uuid ? text : a->pname, rgy_why(st).c_str());
  return kFailed;
}

int mkregion(cmd_mkregion_args_t* a) {
  if (!a || !a->tag || !*a->tag) {
    msg(MSG_EMPTY_REGION);
    return kFailed;
  }
  if (strlen(a->tag) > kRegionMax) {
    imsg_print(IMSG_ERROR, nullptr, -1, "The region tag \"%s\" is longer than %d characters.\n",
               a->tag, static_cast<int>(kRegionMax));
    return kFailed;
  }
  if (!cmd_utl_validate_rgy_string(a->tag)) {
    msg(MSG_ILLEGAL_TAG, a->tag);
    return kFailed;
  }
  if (a->tcomment && !cmd_utl_validate_rgy_string(a->tcomment)) {
    msg(MSG_ILLEGAL_COMMENT, a->tcomment);
    return kFailed;
  }
  int32_t last = 0;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    entry_holder e;
    int32_t st = rgy_create_entry(RGY_CLASS_REGION, a->registry, &e.e);
    if (st != 0) return call_failed("rgy_create_entry", st), st;
    char existing[64] = "";
    st = rgy_getstring_by_string(RGY_CLASS_REGION, a->registry, nullptr, RGY_F_NAME, a->tag,
                                 RGY_F_NAME, sizeof existing, existing, nullptr);
    if (st == 0) {
      if (!a->replace) {
        msg(MSG_EXISTS, a->tag);
        return RGY_ST_DUPLICATE;
      }
      if (attempt == 1) {
        st = rgy_remove_by_string(RGY_CLASS_REGION, a->registry, nullptr, RGY_F_NAME, a->tag);
        if (st != 0 && st != kMissing) return call_failed("rgy_remove_by_string", st), st;
      }
    } else if (st != kMissing) {
      return call_failed("rgy_getstring_by_string", st), st;
    }
    st = rgy_setstring_in_entry(e.e, RGY_F_NAME, a->tag);
    if (st == 0 && a->tcomment && *a->tcomment)
      st = rgy_setstring_in_entry(e.e, RGY_F_COMMENT, a->tcomment);
    if (st != 0) return call_failed("rgy_setstring_in_entry", st), st;
    st = rgy_add_entry(RGY_CLASS_REGION, e.e);
    if (st == 0) return 0;
    if (st != kRetry) return call_failed("rgy_add_entry", st), st;
    last = rgy_delete_entry(&e.e);
    e.e = nullptr;
    if (last != 0) return call_failed("rgy_delete_entry", last), last;
  }
  return last;
}

// Whether the region holds tags of the class: 0 and *any, or the status.
int32_t region_has_tags(int32_t cls, const char* region, bool* any) {
  entries found;
  rgy_entry_t batch[10];
  int32_t n = 0;
  int32_t st = rgy_findbystring_entry(cls, nullptr, nullptr, RGY_F_REGION, region, &found.cursor,
                                      10, batch, &n);
  for (int32_t i = 0; i < n; ++i) found.list.push_back(batch[i]);
  if (st == kMissing) return 0;
  if (st != 0) return st;
  *any = *any || n > 0;
  return 0;
}

int rmregion(cmd_rmregion_args_t* a) {
  if (!a || !a->tag) return shared(TBS_MSG_MISSING_OPERAND), kFailed;
  bool any = false;
  for (int32_t cls : {RGY_CLASS_VOB_TAG, RGY_CLASS_VIEW_TAG}) {
    int32_t st = region_has_tags(cls, a->tag, &any);
    if (st != 0) return call_failed("rgy_findbystring_entry", st), st;
  }
  if (any && !a->rmall) {
    msg(MSG_REGION_HAS_TAGS);
    return kFailed;
  }
  if (any) {
    char empty[MNTRPC_PASSWORD_SIZE] = "";
    int32_t st = rgy_chk_tag_priv(RGY_CLASS_VOB_TAG, a->password ? a->password : empty);
    if (st != 0) {
      imsg_print(IMSG_ERROR, nullptr, -1, "The tag-registry password was refused: %s.\n",
                 rgy_status_text(st));
      return st;
    }
    for (int32_t cls : {RGY_CLASS_VOB_TAG, RGY_CLASS_VIEW_TAG}) {
      st = rgy_remove_by_string(cls, a->registry, a->tag, RGY_F_REGION, a->tag);
      if (st != 0 && st != kMissing) return call_failed("rgy_remove_by_string", st), st;
    }
  }
  int32_t st = rgy_remove_by_string(RGY_CLASS_REGION, a->registry, nullptr, RGY_F_NAME, a->tag);
  if (st != 0) call_failed("rgy_remove_by_string", st);
  return st;
}

int print_region(rgy_entry_t e, const cmd_lsregion_args_t* a) {
  if (!e) {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "No registry entry exists for this region.\n");
    return kMissing;
  }
  if (a->dump) {
    rgy_entry_walk(
        e,
        [](int32_t f, const char* text, void*) -> int32_t {
          imsg_print(IMSG_OUTPUT, nullptr, -1, "%s%s: %s\n", "",
                     f == RGY_F_NAME      ? "name"
                     : f == RGY_F_COMMENT ? "comment"
                                          : std::to_string(f).c_str(),
                     text);
          return 0;
        },
        nullptr);
    imsg_print(IMSG_OUTPUT, nullptr, -1, "\n");
    return 0;
  }
  const char* name = nullptr;
  int32_t st = rgy_getstring_from_entry_const(e, RGY_F_NAME, &name);
  if (st != 0 && st != kMissing) {
    msg(MSG_REGION_KEY);
    return st;
  }
  std::string n = st == 0 && name ? name : missing_value();
  std::string comment = field(e, RGY_F_COMMENT);
  if (a->format.form == CMD_FORMAT_LONG) {
    if (comment.empty())
      imsg_print(IMSG_OUTPUT, nullptr, -1, "Tag: %s\n", n.c_str());
    else
      imsg_print(IMSG_OUTPUT, nullptr, -1, "Tag: %s \"%s\"\n", n.c_str(), comment.c_str());
  } else {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", n.c_str());
  }
  return 0;
}

int lsregion(cmd_lsregion_args_t* a) {
  if (!a) return kFailed;
  int result = 0;
  std::vector<std::string> compiled;
  std::vector<bool> matched;
  for (int i = 0; i < a->patterns.count; ++i) {
    const char* p = a->patterns.vec[i] ? a->patterns.vec[i] : "";
    char c[2050];
    if (strlen(p) >= 256 || strchr(p, '/') || strchr(p, '\\') ||
        wild_compile_pattern(p, c, sizeof c) < 0) {
      msg(MSG_BAD_VIEW_TAG, p);
      return kFailed;
    }
    compiled.emplace_back(c);
  }
  matched.assign(compiled.size(), false);
  entries all;
  for (;;) {
    rgy_entry_t batch[kBatch];
    int32_t n = 0;
    int32_t st = rgy_get_entry(RGY_CLASS_REGION, nullptr, nullptr, &all.cursor, kBatch, batch, &n);
    if (st == kMissing) break;
    if (st != 0) {
      call_failed("rgy_get_entry", st);
      return st;
    }
    for (int32_t i = 0; i < n; ++i) {
      std::string name = field(batch[i], RGY_F_NAME);
      bool show = compiled.empty();
      for (size_t k = 0; k < compiled.size(); ++k)
        if (wild_match(compiled[k].c_str(), name.c_str(), 0)) {
          show = true;
          matched[k] = true;
        }
      if (show && print_region(batch[i], a) != 0) result = kFailed;
      rgy_delete_entry(&batch[i]);
    }
    if (n == 0 || all.cursor == 0) break;
  }
  for (size_t k = 0; k < compiled.size(); ++k)
    if (!matched[k]) {
      msg(MSG_NO_REGION_MATCH, a->patterns.vec[k]);
      result = kFailed;
    }
  return result;
}

int setrgysvrtype(cmd_setrgysvrtype_args_t* a) {
  int type = !a ? 0 : a->master ? 1 : a->standby ? 2 : a->backup ? 3 : a->slave ? 4 : 0;
  if (type == 0) return shared(TBS_MSG_MISSING_OPERAND), kFailed;
  // Root or the registry's owner: the registry library decides from the
  // process's identity (rgy_chk_access), and refuses everyone else.
  if (!credutl_is_privileged() && rgy_chk_access(0, nullptr, nullptr) != 0) {
    msg(MSG_NOT_ROOT);
    return kFailed;
  }
  int32_t st = rgy_change_server_type(type);
  if (st != 0) imsg_print(IMSG_ERROR, nullptr, -1, "%s\n", rgy_why(st).c_str());
  return st;
}

}  // namespace

extern "C" {

int cmd_register(cmd_register_args_t* args) {
  return named_command("register", [&] { return do_register(args); });
}

int cmd_unregister(cmd_unregister_args_t* args) {
  return named_command("unregister", [&] { return do_unregister(args); });
}

int cmd_mkregion(cmd_mkregion_args_t* args) {
  return named_command("mkregion", [&] { return mkregion(args); });
}

int cmd_rmregion(cmd_rmregion_args_t* args) {
  return named_command("rmregion", [&] { return rmregion(args); });
}

int cmd_lsregion(cmd_lsregion_args_t* args) {
  return named_command("lsregion", [&] { return lsregion(args); });
}

int cmd_setrgysvrtype(cmd_setrgysvrtype_args_t* args) {
  return named_command("setrgysvrtype", [&] { return setrgysvrtype(args); });
}

}  // extern "C"
