// cmd_create_vob.cpp - the repository-wide commands: mkvob (storage, tag and
// creation report), rmvob (removal of repositories by storage or tag) and
// reformatvob (the database rebuilt by a dump and a load).
//
// The tag password is handed to the registry checks only: it is never
// printed, logged or kept past the command (its copy is cleared at the end).
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd_comment_int.h"
#include "cmd_create_int.h"
#include "ks/fileutl.h"
#include "ks/fileutl_host.h"
#include "ks/imsg.h"
#include "sum/sum_components.h"
#include "tbs/edition.h"
#include "tbs/log.h"
#include "view/view.h"
#include "vob/vob_replica.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "xdr2/brkd_knob.h"
#include "xdr2/rgy.h"

namespace {

// The location broker's setting: whether privileged users of other hosts
// are blocked from a new repository by default.
constexpr int32_t kKnobBlockRemoteAdmin = 8;
constexpr size_t kHostSize = 64;
constexpr size_t kPathSize = 1024;

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

void shared(int kind, int index) {
  imsg_print_shared(kind, "cmd", tbs_cat(), index);
}

// A writable copy of the password that is wiped when the command ends, so
// no copy outlives the check and the registration.
struct secret {
  std::string text;
  ~secret() {
    if (!text.empty()) explicit_bzero(&text[0], text.size());
  }
};

// Where the new storage lives: host, host-local and global path.
struct location {
  char host[kHostSize] = "";
  char hpath[kPathSize] = "";
  char gpath[kPathSize] = "";
  std::string storage;  // the pathname the storage is made at
};

int locate_storage(const cmd_mkvob_args_t* a, const char* region, location* loc) {
  const char* storage = a->pname && *a->pname ? a->pname : nullptr;
  const char* stgloc = a->stgloc && *a->stgloc ? a->stgloc : nullptr;
  if (a->host && *a->host) {
    if (!cmd_utl_check_hostpaths(region, storage, a->host, a->hpath, a->gpath, nullptr))
      return kCmdCrFailed;
    if (!storage) {
      shared(IMSG_ERROR, TBS_MSG_MISSING_OPERAND);
      return kCmdCrFailed;
    }
    if (!cmd__create_slot(a->host, sizeof loc->host, loc->host) ||
        !cmd__create_slot(a->hpath, sizeof loc->hpath, loc->hpath) ||
        !cmd__create_slot(a->gpath, sizeof loc->gpath, loc->gpath))
      return kCmdCrFailed;
    loc->storage = storage;
    return 0;
  }
  if ((a->hpath && *a->hpath) || (a->gpath && *a->gpath) || (storage && stgloc)) {
    shared(IMSG_ERROR, TBS_MSG_BAD_COMBINATION);
    return kCmdCrFailed;
  }
  if (stgloc) {
    if (cmd_utl_get_vob_loc_by_stgloc(nullptr, region, stgloc, a->tag, loc->host, sizeof loc->host,
                                      loc->hpath, sizeof loc->hpath, loc->gpath,
                                      sizeof loc->gpath) != 0)
      return kCmdCrFailed;
    if (fileutl_is_localhost(loc->host)) {
      loc->storage = loc->hpath;
    } else if (strcmp(loc->gpath, VIEW_NO_GPATH) == 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_NIL_GPATH);
      return kCmdCrFailed;
    } else {
      loc->storage = loc->gpath;
    }
    return 0;
  }
  if (!storage) {
    shared(IMSG_ERROR, TBS_MSG_MISSING_OPERAND);
    return kCmdCrFailed;
  }
  if (strcmp(a->tag, storage) == 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_TAG_IS_STG);
    return kCmdCrFailed;
  }
  // A pathname in host form ("//host/share/...") is located through that
  // host; any other names this host's file system, where its global form is
  // the host-qualified pathname.
  const bool unc = fileutl_is_unc_pn(storage);
  if (cmd_utl_path_locate(storage, 1, unc ? 0 : 1, loc->host, loc->hpath, loc->gpath) != 0)
    return kCmdCrFailed;
  if (!unc) {
    std::string g = std::string("//") + loc->host + loc->hpath;
    if (!cmd__create_slot(g.c_str(), sizeof loc->gpath, loc->gpath)) return kCmdCrFailed;
  }
  loc->storage = unc ? storage : loc->hpath;
  return 0;
}

// Names the kind of the repository stored under replica in its registry
// entry ("sumvob" a project repository, "pvob" a process one), where the
// listings and the one-project check of the edition read it.  The entry is
// put back as it was when the changed one cannot be stored.
int32_t mark_registry_kind(const tbs_uuid_t& replica, const char* words) {
  auto find = [&](rgy_entry_t* e) {
    rgy_cursor_t cursor = 0;
    int32_t n = 0;
    int32_t rs = rgy_findbyuuid_entry(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_REPLICA_UUID,
                                      &replica, &cursor, 1, e, &n);
    rgy_close_cursor(&cursor);
    return rs != 0 ? rs : n == 1 ? 0 : RGY_ST_NOT_FOUND;
  };
  rgy_entry_t old = nullptr, changed = nullptr;
  int32_t rs = find(&old);
  if (rs == 0) rs = find(&changed);
  if (rs == 0) rs = rgy_setstring_in_entry(changed, RGY_F_KEYWORDS, words);
  if (rs == 0)
    rs = rgy_remove_by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_REPLICA_UUID, &replica);
  if (rs == 0 && (rs = rgy_add_entry(RGY_CLASS_VOB_OBJECT, changed)) != 0)
    rgy_add_entry(RGY_CLASS_VOB_OBJECT, old);
  if (old) rgy_delete_entry(&old);
  if (changed) rgy_delete_entry(&changed);
  return rs;
}

// A process or project repository is made ready for the method's objects
// (a project one also holds them) and named so in the registry.
int make_kind(const cmd_mkvob_args_t* a, vob_vob_h_t_struct* vob, const char* hpath) {
  if (!a->process && !a->wkfproject) return 0;
  vob_event_info_t ev;
  int st = vob_event_info_get_curr(vob, nullptr, &ev);
  if (st == 0) st = vob_wkf_ob_init(vob, a->process ? 0 : 1, &ev);
  tbs_uuid_t replica{};
  if (st == 0) st = vob_ob_stg_pname_to_replica_uuid(hpath, &replica);
  if (st == 0) st = mark_registry_kind(replica, a->process ? "pvob" : "sumvob");
  return st;
}

int mkvob(cmd_mkvob_args_t* a) {
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_mkvob), &cmt) != 0)
    return kCmdCrFailed;
  int lt_client = 0, eltv = 0;
  int st = tbs_product_is_eltv_client(&lt_client);
  if (st != 0) return st;
  if (lt_client) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_LT_CLIENT);
    return kCmdCrFailed;
  }
  if ((st = tbs_product_is_eltv(&eltv)) != 0) return st;
  int is_public = eltv ? 0 : a->is_public;
  if (!a->tag || !*a->tag) {
    shared(IMSG_ERROR, TBS_MSG_MISSING_OPERAND);
    return kCmdCrFailed;
  }
  if (!cmd_utl_valid_vob_tag_syntax(a->region, a->tag)) return kCmdCrFailed;
  if (a->tcomment && !cmd_utl_validate_rgy_string(a->tcomment)) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_TCOMMENT, a->tcomment);
    return kCmdCrFailed;
  }
  std::string region;
  if (a->region && *a->region) {
    if (!cmd_utl_validate_region(a->region, nullptr)) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_NO_REGION, a->region);
      return kCmdCrFailed;
    }
    region = a->region;
  } else {
    const char* def = nullptr;
    int32_t rs = rgy_get_default_region(&def);
    if (rs != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), 529, tbs_strerror(rs));
      return kCmdCrFailed;
    }
    region = def ? def : "";
  }
  if (eltv && a->wkfproject) {
    rgy_cursor_t cursor = 0;
    rgy_entry_t entries[2] = {nullptr, nullptr};
    int32_t count = 0;
    int32_t rs = rgy_findbyattr_entry(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_KEYWORDS,
                                      "sumvob", nullptr, &cursor, 2, entries, &count);
    rgy_close_cursor(&cursor);
    for (int32_t i = 0; i < count && i < 2; i++) rgy_delete_entry(&entries[i]);
    if (rs != 0 && rs != RGY_ST_NOT_FOUND) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_NO_WKF_PVOB);
      return kCmdCrFailed;
    }
    const char* many = getenv("TOLVANE_ELTV_MKVOB_ALLOW_N_PVOBS");
    if (count > 0 && !(many && *many)) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_WKF_PVOB_EXISTS);
      return kCmdCrFailed;
    }
  }
  location loc;
  if ((st = locate_storage(a, region.c_str(), &loc)) != 0) return st;
  const bool local = fileutl_is_localhost(loc.host) != 0;
  bool block_remote = a->nremote_admin != 0;
  if (!block_remote) {
    int32_t on = 0;
    if (brkd_knob_get_boolean(kKnobBlockRemoteAdmin, 0, &on) != 0) return kCmdCrFailed;
    block_remote = on != 0;
  }
  if (block_remote && !local) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_REMOTE_BLOCK);
    return kCmdCrFailed;
  }
  secret password;
  const bool privileged =
      is_public || mntrpc_mount_options_need_priv(a->options.vec, a->options.count);
  if (a->password) password.text = a->password;
  if (privileged) {
    // Why it was refused (none set, or another one), never the text itself.
    int32_t rs = rgy_chk_tag_priv(0, password.text.c_str());
    if (rs != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_BAD_PASSWORD, rgy_status_text(rs));
      return kCmdCrFailed;
    }
  }
  const char* comment = nullptr;
  if (cmt.mode == CMD_COMMENT_QEACH) {
    char prompt[kPathSize + 128];
    if (imsg_sprintf(prompt, sizeof prompt, tbs_cat(), TBS_MSG_COMMENT_EACH, loc.storage.c_str()) <
        0)
      prompt[0] = '\0';
    if (cmd__comment_for(&cmt, prompt, &comment) != 0) return kCmdCrFailed;
  } else if (cmd__comment_for(&cmt, nullptr, &comment) != 0) {
    return kCmdCrFailed;
  }
  // The repositories made here live on this host's file system.
  if (!local) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_CANT_CREATE_VOB, loc.storage.c_str());
    return 1044;
  }
  const int32_t flevel = a->flevel == CMD_MKVOB_DEFAULT_FLEVEL ? 0 : a->flevel;
  vob_vob_h_t_struct* vob = nullptr;
  st = vob_ob_create_fl_schema(loc.hpath, a->tag, comment ? comment : "", flevel, a->schema, &vob);
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_CANT_CREATE_VOB, loc.storage.c_str());
    return st;
  }
  if (comment) cmd__comment_remember(comment);
  char host[kHostSize] = "", hpath[kPathSize] = "";
  if ((st = vob_ob_get_fsname(vob, sizeof host, host, sizeof hpath, hpath)) != 0) return st;
  if ((st = make_kind(a, vob, hpath)) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_CANT_CREATE_VOB, loc.storage.c_str());
    return st;
  }
  // The repository library registers a plain tag with the storage; the tag
  // as asked for (region, comment, options, access) takes its place.
  // Should the registration fail, the plain tag comes back, so the new
  // repository stays reachable.
  tbs_uuid_t replica{};
  rgy_entry_t plain = nullptr;
  if (vob_ob_stg_pname_to_replica_uuid(hpath, &replica) == 0) {
    rgy_cursor_t cursor = 0;
    int32_t n = 0;
    if (rgy_findbyuuid_entry(RGY_CLASS_VOB_TAG, nullptr, nullptr, RGY_F_REPLICA_UUID, &replica,
                             &cursor, 1, &plain, &n) != 0 ||
        n != 1)
      plain = nullptr;
    rgy_close_cursor(&cursor);
    rgy_remove_by_uuid(RGY_CLASS_VOB_TAG, nullptr, nullptr, RGY_F_REPLICA_UUID, &replica);
  }
  st = cmd_mktag_register_vobtag(a->tag, loc.storage.c_str(), a->tcomment, host, loc.gpath,
                                 region.c_str(), nullptr, a->options.count, a->options.vec, 0,
                                 is_public, privileged ? password.text.c_str() : nullptr, a->spare,
                                 nullptr);
  if (st != 0 && plain) rgy_add_entry(RGY_CLASS_VOB_TAG, plain);
  if (plain) rgy_delete_entry(&plain);
  if (st != 0) return st;
  if (local) {
    const char* stg = hpath;
    cmd_space_gen_space_list(1, &stg, 1);
    cmd_dospace_generation(a->area, &replica, hpath);
  }
  if (block_remote && (st = vob_ob_set_remote_privileged(vob, 0)) != 0) return st;
  imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_CREATED_VOB);
  imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_HOST_PATH, host, hpath);
  if (!eltv) {
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_GLOBAL_PATH, loc.gpath);
    if (strcmp(loc.gpath, VIEW_NO_GPATH) == 0)
      imsg_print(IMSG_WARNING, cmd__cat(), CMD_CR_MSG_NO_GPATH_REGION, region.c_str());
  }
  int32_t schema = 0;
  if ((st = vob_ob_get_schema_version(vob, &schema)) != 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED,
                      "vob_ob_get_schema_version", tbs_strerror(st));
    return st;
  }
  imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_SCHEMA, static_cast<long>(schema));
  int level = 0;
  if ((st = vob_ob_get_feature_level(vob, &level)) != 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED, "vob_ob_get_feature_level",
                      tbs_strerror(st));
    return st;
  }
  imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_FLEVEL, level);
  cmd_utl_show_vob_ownership(vob, nullptr, 0);
  imsg_print_shared(IMSG_OUTPUT, "cmd", tbs_cat(), TBS_MSG_NEWLINE);
  imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_BACKUP);
  return 0;
}

// The answer to a yes/no/abort question whose default is no.
int ask(int index, const char* name) {
  char q[kPathSize + 128];
  if (imsg_sprintf(q, sizeof q, cmd__cat(), index, name) < 0) q[0] = '\0';
  return imsg_prompt_yes_no(0, q, IMSG_ANSWER_YES | IMSG_ANSWER_NO | IMSG_ANSWER_ABORT,
                            IMSG_ANSWER_NO);
}

int rmvob(cmd_rmvob_args_t* a) {
  bool failed = false;
  for (int i = 0; i < a->vobs.count; i++) {
    const char* name = a->vobs.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    int st;
    if (a->by_tag) {
      st = vob_resolve_vob(name, 0, &vob);
      if (st == VOB_ST_NOT_FOUND)
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_TAG_NOT_FOUND, name);
    } else {
      st = vob_ob_stg_pname_to_vobh(name, &vob);
      if (st != 0) imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_RMVOB_TROUBLE, name);
    }
    if (st != 0) {
      failed = true;
      continue;
    }
    int has = 0;
    if (sum_vob_has_components(vob, &has) != 0)
      imsg_print(IMSG_WARNING, cmd__cat(), CMD_CR_MSG_WKF_UNKNOWN);
    else if (has)
      imsg_print(IMSG_WARNING, cmd__cat(), CMD_CR_MSG_WKF_HOLDS);
    if (!a->force) {
      int answer = ask(CMD_CR_MSG_RMVOB_Q, name);
      if (answer == IMSG_ANSWER_ABORT) {
        imsg_print(IMSG_OUTPUT, cmd__cat(), 224);
        return kCmdCrFailed;
      }
      if (answer != IMSG_ANSWER_YES) continue;
      int masters = 0;
      if (vob_utl_replica_masters_objects(vob, &masters) != 0 || masters) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_STILL_MASTERS, name);
        failed = true;
        continue;
      }
    }
    if (vob_ob_delete_user(vob, 0) == 0) {
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_REMOVED_VOB, name);
    } else {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_RMVOB_TROUBLE, name);
      failed = true;
    }
  }
  return failed ? kCmdCrFailed : 0;
}

void blank() {
  imsg_print_shared(IMSG_OUTPUT, "cmd", tbs_cat(), TBS_MSG_NEWLINE);
}

int reformatvob(cmd_reformatvob_args_t* a) {
  char tag[256];
  if (cmd_utl_get_view_tag(".", 1, sizeof tag, tag) == 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_IN_VIEW);
    return kCmdCrFailed;
  }
  const bool has_to = a->dump_dir && *a->dump_dir;
  const bool has_schema = a->schema != CMD_REFORMATVOB_NO_SCHEMA;
  if (a->phase == 2 && has_to) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_DUMP_DIR_LOAD);
    return kCmdCrFailed;
  }
  if (a->phase == 1 && has_schema) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_SCHEMA_DUMP);
    return kCmdCrFailed;
  }
  if (!a->pname || !*a->pname) {
    shared(IMSG_ERROR, TBS_MSG_MISSING_OPERAND);
    return kCmdCrFailed;
  }
  char host[kHostSize] = "", hpath[kPathSize] = "", gpath[kPathSize] = "";
  if (!a->host || !*a->host) {
    if (a->hpath && *a->hpath) {
      shared(IMSG_ERROR, TBS_MSG_BAD_COMBINATION);
      return kCmdCrFailed;
    }
    if (cmd_utl_path_locate(a->pname, 0, 1, host, hpath, gpath) != 0) return kCmdCrFailed;
  } else {
    if (!cmd_utl_check_hostpaths(nullptr, a->pname, a->host, a->hpath, VIEW_NO_GPATH, nullptr))
      return kCmdCrFailed;
    if (!cmd__create_slot(a->host, sizeof host, host) ||
        !cmd__create_slot(a->hpath, sizeof hpath, hpath))
      return kCmdCrFailed;
  }
  vob_vob_h_t_struct* vob = nullptr;
  int needs = 0;
  if (vob_ob_reformat(a->pname, host, hpath, &vob) != 0 || vob_ob_needs_reformat(vob, &needs) != 0)
    return kCmdCrFailed;
  if (needs) {
    blank();
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_REFORMAT_NEEDED);
  }
  if (a->phase != 1) {
    blank();
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_REFORMAT_BACKUP);
  }
  blank();
  imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_REFORMAT_TIME);
  int64_t db_size = 0;
  if (vob_ob_get_db_size(vob, &db_size) == 0) {
    const int copies = (a->phase == 1 || a->rm ? 0 : 1) + (a->phase == 2 || has_to ? 0 : 1);
    const double needed = (copies + 0.1) * static_cast<double>(db_size);
    fileutl_statfs_rec_t fs{};
    if (fileutl_statfs(a->pname, &fs) != 0) {
      int err = errno;
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED_ON, "fileutl_statfs",
                        a->pname, imsg_strerror(err));
    } else {
      const double left = static_cast<double>(fs.bfree) * fs.bsize;
      if (needed > left) {
        imsg_print(IMSG_WARNING, cmd__cat(), CMD_CR_MSG_SPACE_LEFT, left / 1024);
        imsg_print(IMSG_WARNING, cmd__cat(), CMD_CR_MSG_SPACE_NEEDED, needed / 1024);
        imsg_print(IMSG_WARNING, cmd__cat(), CMD_CR_MSG_SPACE_DUMP);
        imsg_print(IMSG_WARNING, cmd__cat(), CMD_CR_MSG_SPACE_OLD_DB);
      }
    }
  }
  if (!a->force) {
    blank();
    int answer = ask(CMD_CR_MSG_REFORMAT_Q, a->pname);
    if (answer == IMSG_ANSWER_ABORT) {
      imsg_print(IMSG_OUTPUT, cmd__cat(), 224);
      return kCmdCrFailed;
    }
    if (answer != IMSG_ANSWER_YES) return 0;
  }
  vob_event_info_t event{};
  if (a->phase != 1 && vob_event_info_get_curr(vob, nullptr, &event) != 0) return kCmdCrFailed;
  if (a->phase != 2) {
    if (vob_ob_dump(vob, has_to ? a->dump_dir : nullptr) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_DUMP_TROUBLE, a->pname);
      return kCmdCrFailed;
    }
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_DUMPED, a->pname);
  }
  if (a->phase != 1) {
    const int32_t schema = has_schema ? a->schema : 0;
    int st = vob_ob_load_schema(vob, a->rm, &event, schema);
    vob_event_info_free(&event);
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_LOAD_TROUBLE, a->pname);
      return kCmdCrFailed;
    }
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_LOADED, a->pname);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_UNLOCKED);
    blank();
  }
  imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_CHECK_TAG);
  const char* region = nullptr;
  int32_t rs = rgy_get_default_region(&region);
  if (rs != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), 529, tbs_strerror(rs));
    return kCmdCrFailed;
  }
  tbs_uuid_t replica{};
  if (vob_ob_stg_pname_to_replica_uuid(a->pname, &replica) != 0) return kCmdCrFailed;
  char name[kPathSize] = "";
  rs = rgy_getinfo_by_uuid(RGY_CLASS_VOB_TAG, nullptr, region, RGY_F_REPLICA_UUID, &replica, 0,
                           nullptr, 0, nullptr, 0, nullptr, sizeof name, name);
  if (rs == 0) {
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_TAG_FOUND, a->pname);
    return 0;
  }
  if (rs == RGY_ST_NOT_FOUND) {
    imsg_print(IMSG_WARNING, cmd__cat(), CMD_CR_MSG_TAG_MISSING, a->pname);
    imsg_print(IMSG_WARNING, cmd__cat(), CMD_CR_MSG_USE_MKTAG);
    return 0;
  }
  imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_TAG_INFO, a->pname, rgy_status_text(rs));
  return kCmdCrFailed;
}

}  // namespace

bool cmd__create_slot(const char* text, size_t size, char* slot) {
  size_t n = text ? strlen(text) : 0;
  if (n >= size) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_PATH_LONG);
    if (size) slot[0] = '\0';
    return false;
  }
  memcpy(slot, text ? text : "", n);
  slot[n] = '\0';
  return true;
}

extern "C" {

int cmd_mkvob(cmd_mkvob_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_mkvob", "lib/cmd/cmd_create");
  return cmd__create_frame("cmd_mkvob", [&] { return mkvob(args); });
}

int cmd_rmvob(cmd_rmvob_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_rmvob", "lib/cmd/cmd_create");
  return cmd__create_frame("cmd_rmvob", [&] { return rmvob(args); });
}

int cmd_reformatvob(cmd_reformatvob_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_reformatvob", "lib/cmd/cmd_create");
  return cmd__create_frame("cmd_reformatvob", [&] { return reformatvob(args); });
}

}  // extern "C"
