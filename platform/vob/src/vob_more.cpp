// vob_more.cpp - symbolic links, parents of an object, stored status,
// annotation, and what is asked of a repository as a whole.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ks/credutl.h"
#include "vob_data.h"

extern "C" {

int vob_slink_create_cat_update(vob_vob_h_t_struct* h, uint32_t dirver, const char* name,
                                const char* text, vob_event_info_t* event, uint32_t* slink) {
  if (!h || !dirver || !name || !*name || std::strchr(name, '/') || !text || !slink)
    return VOB_BAD_ARG();
  if (std::strlen(text) > 4095) return VOB_BAD_ARG();
  db_dbid_t made = 0;
  int st = vob__call(h, 2, [&](db_handle_t* d) {
    db_dbid_t ck = 0, other = 0;
    if (db_ver_get_ckout(d, dirver, &ck) != 0) return static_cast<int>(VOB_ST_FAIL);
    int r = vob__check_right(d, dirver, 33, "Modify", "link into the directory");
    if (r != 0) return r;
    if (db_nsdir_ver_lookup_entry(d, dirver, name, &other) == 0 && other)
      return static_cast<int>(VOB_ST_EXISTS);
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    int s = vob__st(db_obj_create(d, &oid, VOB_MTYPE_SLINK, nullptr, 0, 0, nullptr, &made));
    if (s == 0) s = vob__st(db_slink_set_text(d, made, text));
    if (s == 0) s = vob__st(db_nsdir_ver_catalog_obj(d, dirver, name, made));
    return s ? s : vob__write_event(d, made, VOB_EVKIND_CREATE, VOB_OP_NONE, event);
  });
  if (st == 0) *slink = made;
  return st;
}

int vob_slink_get_text(vob_vob_h_t_struct* h, uint32_t slink, size_t size, char* buf) {
  if (!h || !slink || !buf || !size) return VOB_BAD_ARG();
  char text[4096] = "";
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    return vob__st(db_slink_get_text(d, slink, sizeof text, text));
  });
  return st ? st : vob__copy(text, size, buf);
}

int vob_obj_next_parent_nsdirs(vob_vob_h_t_struct* h, uint32_t obj, vob_cursor_h_t_struct** cursor,
                               int max, uint32_t* dirvers, int* count) {
  if (!h || !obj || !dirvers || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_obj_next_parent_nsdirs(d, obj, 0, id, max, dirvers, n);
  });
}

int vob_obj_get_stored_fstat_db(vob_vob_h_t_struct* h, uint32_t dbid, vob_fstat_db_t* st) {
  return vob_obj_get_fstat_db(h, dbid, 0, st);
}

int vob_obj_get_obsolete(vob_vob_h_t_struct* h, uint32_t dbid, int* obsolete) {
  if (!obsolete) return VOB_BAD_ARG();
  vob_lock_info_t info{};
  int st = vob_obj_get_lock(h, dbid, 0, 0, &info);
  if (st == VOB_ST_NOT_FOUND) {
    *obsolete = 0;
    return 0;
  }
  if (st != 0) return st;
  *obsolete = info.obsolete;
  vob_ob_free_lock_info(h, &info);
  return 0;
}

int vob_ob_is_privileged(vob_vob_h_t_struct* h, int* privileged) {
  if (!h || !privileged) return VOB_BAD_ARG();
  *privileged = 0;
  if (geteuid() == 0) {
    *privileged = 1;
    return 0;
  }
  // The owner recorded at creation is the other privileged user; an owner
  // that cannot be read makes nobody else privileged.
  uint8_t owner[CREDUTL_SID_MAX] = {};
  if (vob_ob_get_vob_owner_sid(h, owner) != 0) return 0;
  credutl_sid_t me;
  credutl_uid_to_sid(geteuid(), &me);
  *privileged = credutl_sid_eq(owner, me.bytes) ? 1 : 0;
  return 0;
}

int vob_ob_get_schema_version(vob_vob_h_t_struct* h, int32_t* version) {
  if (!h || !version) return VOB_BAD_ARG();
  // Read from the folder: a reformat handle has no open database.
  if (h->storage.empty()) return VOB_ST_FAIL;
  int32_t v = 0, flag = 0;
  vob_log_scope log;
  int st = vob__st(db_get_schema_version(0, (h->storage + "/db").c_str(), &v, &flag));
  if (st == 0) *version = v;
  return st;
}

int vob_ob_get_db_size(vob_vob_h_t_struct* h, int64_t* bytes) {
  if (!h || !bytes) return VOB_BAD_ARG();
  std::error_code ec;
  int64_t total = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(h->storage + "/db", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) total += static_cast<int64_t>(it->file_size(ec));
  if (ec) return VOB_ST_FAIL;
  *bytes = total;
  return 0;
}

int vob_ob_stg_pname_to_vobh(const char* storage, vob_vob_h_t_struct** out) {
  if (!storage || !out) return VOB_BAD_ARG();
  return vob__open_storage(storage, out);
}

int vob_ob_stg_pname_to_replica_uuid(const char* storage, tbs_uuid_t* replica) {
  if (!storage || !replica) return VOB_BAD_ARG();
  vob_vob_h_t_struct* v = nullptr;
  int st = vob__open_storage(storage, &v);
  if (st == 0) *replica = v->replica;
  return st;
}

int vob_replica_is_awaiting_recovery(vob_vob_h_t_struct* h, int* awaiting) {
  if (!h || !awaiting) return VOB_BAD_ARG();
  *awaiting = 0;
  if (!vob__valid(h)) return VOB_BAD_ARG();
  struct stat sb;
  std::string marker = h->storage + "/" VOB_RECOVERY_MARKER;
  if (lstat(marker.c_str(), &sb) == 0) *awaiting = 1;
  return 0;
}

int vob_ver_get_annotated_data(vob_vob_h_t_struct* h, uint32_t ver, size_t size, char* buf) {
  if (!h || !ver || !buf || !size) return VOB_BAD_ARG();
  std::string mgr, rel, clear_dir;
  tbs_oid_t oid;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t elem = 0, type = 0;
    uint32_t cont = 0;
    int s = vob__st(db_ver_get_elem(d, ver, &elem));
    if (s == 0) s = vob__st(db_obj_get_type(d, elem, &type));
    if (s == 0) s = vob__eltype_mgr(d, type, &mgr);
    if (s == 0) s = vob__get_oid(d, ver, &oid);
    if (s == 0) s = vob__ver_container(d, ver, &cont, &rel);
    if (s == 0) s = vob__elem_clear_pool_dir(d, elem, &clear_dir);
    return s;
  });
  if (st != 0) return st;
  if (mgr != "text_file_delta" || rel.empty()) return VOB_ST_INVALID;
  std::string out = h->storage + "/" + vob__cleartext_rel(oid, clear_dir) + ".ann";
  struct stat sb;
  if (stat(out.c_str(), &sb) != 0) {
    mkdir((h->storage + "/c").c_str(), 0755);
    mkdir((h->storage + "/" + clear_dir).c_str(), 0755);
    std::string tmp = out + ".tmp" + std::to_string(getpid());
    st = vob__run_mgr(mgr, "annotate", {h->storage + "/" + rel, tmp, vob__oid_text(oid)}, {0});
    if (st == 0 && rename(tmp.c_str(), out.c_str()) != 0) st = VOB_ST_FAIL;
    if (st != 0) {
      unlink(tmp.c_str());
      return st;
    }
  }
  return vob__copy(out, size, buf);
}

int vob_ver_write_annotated_data(vob_vob_h_t_struct* h, uint32_t ver, int mode, const char* out) {
  if (!h || !ver || !out || !*out || mode < VOB_ANN_PLAIN || mode > VOB_ANN_ALL)
    return VOB_BAD_ARG();
  std::string mgr, rel;
  tbs_oid_t oid;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t elem = 0, type = 0;
    uint32_t cont = 0;
    int s = vob__st(db_ver_get_elem(d, ver, &elem));
    if (s == 0) s = vob__st(db_obj_get_type(d, elem, &type));
    if (s == 0) s = vob__eltype_mgr(d, type, &mgr);
    if (s == 0) s = vob__get_oid(d, ver, &oid);
    if (s == 0) s = vob__ver_container(d, ver, &cont, &rel);
    return s;
  });
  if (st != 0) return st;
  if (mgr != "text_file_delta" || rel.empty()) return VOB_ST_INVALID;
  std::vector<std::string> args;
  if (mode == VOB_ANN_DELETED) args.push_back("-ancestors");
  if (mode == VOB_ANN_ALL) args.push_back("-all");
  args.insert(args.end(), {h->storage + "/" + rel, out, vob__oid_text(oid)});
  return vob__run_mgr(mgr, "annotate", args, {0});
}

int vob_resolve_branch(vob_vob_h_t_struct* h, uint32_t elem, const char* path, uint32_t* branch) {
  return vob_elem_get_branch(h, elem, path, branch);
}

}  // extern "C"

extern "C" {

int vob_actype_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event) {
  return vob_type_delete(h, type, event);
}
int vob_rptype_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event) {
  return vob_type_delete(h, type, event);
}
int vob_attype_next_objs(vob_vob_h_t_struct* h, uint32_t type, vob_cursor_h_t_struct** cursor,
                         int max, uint32_t* objs, int* count) {
  return vob_type_next_objs(h, type, cursor, max, objs, count);
}
int vob_brtype_next_objs(vob_vob_h_t_struct* h, uint32_t type, vob_cursor_h_t_struct** cursor,
                         int max, uint32_t* objs, int* count) {
  return vob_type_next_objs(h, type, cursor, max, objs, count);
}
int vob_brtype_next_branches(vob_vob_h_t_struct* h, uint32_t type, vob_cursor_h_t_struct** cursor,
                             int max, uint32_t* branches, int* count) {
  if (!h || !type || !branches || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_branch_next_named_branches(d, type, 0, id, max, branches, n);
  });
}
int vob_brtype_get_elems(vob_vob_h_t_struct* h, uint32_t type, int max, uint32_t* elems,
                         uint32_t* branches, int* count) {
  if (!h || !type || max < 0 || (max > 0 && (!elems || !branches)) || !count) return VOB_BAD_ARG();
  int32_t n = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    return vob__st(db_branch_type_elems(d, type, max, elems, branches, &n));
  });
  if (st == 0) *count = n;
  return st;
}
int vob_trtype_next_objs(vob_vob_h_t_struct* h, uint32_t type, vob_cursor_h_t_struct** cursor,
                         int max, uint32_t* objs, int* count) {
  if (!h || !type || !objs || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_trtype_next_objs(d, type, 1, id, max, objs, n);  // the attached list
  });
}

int vob_hltype_next_hlinks(vob_vob_h_t_struct* h, uint32_t type, vob_cursor_h_t_struct** cursor,
                           int max, uint32_t* hlinks, int* count) {
  if (!h || !type || !hlinks || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_hlink_type_next_arrows(d, type, id, max, hlinks, n);
  });
}

int vob_elem_next_label_vers(vob_vob_h_t_struct* h, uint32_t elem, vob_cursor_h_t_struct** cursor,
                             int max, uint32_t* vers, uint32_t* lbtypes, int* count) {
  if (!h || !elem || !vers || !lbtypes || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_elem_next_labelled_vers(d, elem, id, max, vers, lbtypes, n);
  });
}

int vob_slink_delete(vob_vob_h_t_struct* h, uint32_t dirver, const char* name,
                     vob_event_info_t* event) {
  if (!h || !dirver || !name) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    db_dbid_t ck = 0, obj = 0;
    int32_t m = 0;
    if (db_ver_get_ckout(d, dirver, &ck) != 0) return static_cast<int>(VOB_ST_FAIL);
    int s = vob__st(db_nsdir_ver_lookup_entry(d, dirver, name, &obj));
    if (s == 0) s = vob__st(db_obj_get_mtype(d, obj, &m));
    if (s == 0 && m != VOB_MTYPE_SLINK) s = VOB_ST_INVALID;
    if (s == 0) s = vob__st(db_nsdir_ver_uncatalog_obj(d, dirver, name));
    int32_t cursor = 0, n = 0;
    db_dbid_t other = 0;
    if (s == 0) s = vob__st(db_obj_next_parent_nsdirs(d, obj, 0, &cursor, 1, &other, &n));
    if (cursor) db_cursor_close(d, &cursor);
    if (s == 0 && n == 0) s = vob__st(db_obj_delete(d, obj));
    return s ? s : vob__write_event(d, dirver, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_utl_move(vob_vob_h_t_struct* h, uint32_t from_dirver, const char* from_name,
                 uint32_t to_dirver, const char* to_name, vob_event_info_t* event) {
  if (!h || !from_dirver || !from_name || !to_dirver || !to_name || !*to_name ||
      std::strchr(to_name, '/'))
    return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    db_dbid_t ck = 0, obj = 0, other = 0;
    if (db_ver_get_ckout(d, from_dirver, &ck) != 0 || db_ver_get_ckout(d, to_dirver, &ck) != 0)
      return static_cast<int>(VOB_ST_FAIL);
    int s = vob__st(db_nsdir_ver_lookup_entry(d, from_dirver, from_name, &obj));
    if (s == 0 && db_nsdir_ver_lookup_entry(d, to_dirver, to_name, &other) == 0 && other)
      s = VOB_ST_EXISTS;
    if (s == 0) s = vob__st(db_nsdir_ver_uncatalog_obj(d, from_dirver, from_name));
    if (s == 0) s = vob__st(db_nsdir_ver_catalog_obj(d, to_dirver, to_name, obj));
    if (s == 0) s = vob__write_event(d, from_dirver, VOB_EVKIND_MODIFY, VOB_OP_RENAME, event);
    if (s == 0 && to_dirver != from_dirver)
      s = vob__write_event(d, to_dirver, VOB_EVKIND_MODIFY, VOB_OP_RENAME, event);
    return s;
  });
}

int vob_hlink_get_idstr(vob_vob_h_t_struct* h, uint32_t hlink, size_t size, char* buf) {
  if (!h || !hlink || !buf || !size) return VOB_BAD_ARG();
  char sel[1024] = "";
  int st = vob_obj_get_selector(h, hlink, sizeof sel, sel);
  if (st != 0) return st;
  std::string s = sel;
  if (s.compare(0, 4, "oid:") == 0) s = "hlink:" + s.substr(4);
  return vob__copy(s, size, buf);
}

int vob_resolve_ver(vob_vob_h_t_struct* h, uint32_t elem, const char* idstr, uint32_t* ver) {
  return vob_resolve_ver_idstr(h, elem, idstr, ver);
}

int vob_ver_is_interesting(vob_vob_h_t_struct* h, uint32_t ver, int* answer) {
  if (!h || !ver || !answer) return VOB_BAD_ARG();
  int yes = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t bra = 0, newest = 0, one = 0, mtype = 0;
    int32_t num = 0, cursor = 0, n = 0, l = 0;
    db_ctime_t none{0, 0};
    int s = vob__st(db_ver_get_branch(d, ver, &bra));
    if (s == 0) s = vob__st(db_ver_get_ver_num(d, ver, &num));
    if (s == 0) s = vob__st(db_branch_get_latest_ver(d, bra, &none, &newest, &l));
    if (s != 0) return s;
    if (num == 0 || newest == ver) yes = 1;
    if (!yes && db_ver_next_labels(d, ver, &cursor, 1, &one, &n) == 0 && n > 0) yes = 1;
    if (cursor) db_cursor_close(d, &cursor);
    cursor = n = 0;
    if (!yes && db_ver_next_sub_branches(d, ver, &cursor, 1, &one, &n) == 0 && n > 0) yes = 1;
    if (cursor) db_cursor_close(d, &cursor);
    db_get_wk_obj(d, VOB_WKOBJ_HLTYPE_MERGE, &mtype);
    for (int end = 0; !yes && end < 2; end++) {
      cursor = n = 0;
      if (db_obj_next_arrows(d, ver, end, mtype, &cursor, 1, &one, &n) == 0 && n > 0) yes = 1;
      if (cursor) db_cursor_close(d, &cursor);
    }
    return 0;
  });
  if (st == 0) *answer = yes;
  return st;
}

namespace {

int change_type(vob_vob_h_t_struct* h, uint32_t obj, uint32_t type, vob_mtype_t obj_kind,
                vob_mtype_t type_kind, vob_event_info_t* event) {
  if (!h || !obj || !type) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t m = 0, tm = 0;
    db_dbid_t old = 0;
    int s = vob__st(db_obj_get_mtype(d, obj, &m));
    if (s == 0) s = vob__st(db_obj_get_mtype(d, type, &tm));
    if (s == 0 && (tm != type_kind || (obj_kind ? m != obj_kind : !vob_utl_mtype_is_elem(m))))
      s = VOB_ST_INVALID;
    if (s == 0) s = vob__st(db_obj_get_type(d, obj, &old));
    if (s == 0 && type_kind == VOB_MTYPE_ELEM_TYPE) {
      // The data stays where it is: only a type of the same manager fits.
      std::string a, b;
      s = vob__eltype_mgr(d, old, &a);
      if (s == 0) s = vob__eltype_mgr(d, type, &b);
      if (s == 0 && a != b) {
        vob__say("The new element type's manager (\"%s\") is not the element's (\"%s\").\n",
                 b.c_str(), a.c_str());
        s = VOB_ST_FAIL;
      }
    }
    if (s == 0) s = vob__check_locks(d, {obj, old, type}, "object");
    if (s == 0) s = vob__st(db_obj_set_type(d, obj, type));
    return s ? s : vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

}  // namespace

int vob_elem_change_type(vob_vob_h_t_struct* h, uint32_t elem, uint32_t eltype,
                         vob_event_info_t* event) {
  return change_type(h, elem, eltype, 0, VOB_MTYPE_ELEM_TYPE, event);
}

int vob_branch_change_type(vob_vob_h_t_struct* h, uint32_t branch, uint32_t brtype,
                           vob_event_info_t* event) {
  return change_type(h, branch, brtype, VOB_MTYPE_BRANCH, VOB_MTYPE_BRANCH_TYPE, event);
}

int vob_ob_get_vob_owner_sid(vob_vob_h_t_struct* h, uint8_t sid[34]) {
  if (!h || !sid) return VOB_BAD_ARG();
  vob_owner_info_t owner{};
  int st =
      vob__call(h, 1, [&](db_handle_t* d) { return vob__st(db_vob_get_vob_owner(d, &owner)); });
  if (st == 0) std::memcpy(sid, owner.owner, 34);
  return st;
}

int vob_utl_str_to_op(const char* word, vob_op_t* op) {
  if (!word || !op) return VOB_BAD_ARG();
  for (vob_op_t o = 0; o <= VOB_OP_MAX; o++)
    if (std::strcmp(vob_utl_op_to_str(o), word) == 0) {
      *op = o;
      return 0;
    }
  return VOB_ST_INVALID;
}

int vob_ob_needs_reformat(vob_vob_h_t_struct* h, int* needs) {
  if (!h || !needs) return VOB_BAD_ARG();
  int32_t v = 0;
  int st = vob_ob_get_schema_version(h, &v);
  if (st == 0) *needs = v != VOB_SCHEMA;
  return st;
}

int vob_utl_wait4_unlock_voblist(vob_vob_h_t_struct* const* vobs, int count, int timeout_ms) {
  if (!vobs || count < 0 || timeout_ms < 0) return VOB_BAD_ARG();
  for (int waited = 0;; waited += 50) {
    bool any = false;
    for (int i = 0; i < count && !any; i++) {
      uint32_t obj = 0;
      int locked = 0;
      int st = vob_ob_get_wk_obj(vobs[i], VOB_WKOBJ_VOB, &obj);
      if (st == 0) st = vob_ob_is_locked(vobs[i], obj, &locked);
      if (st != 0) return st;
      any = locked != 0;
    }
    if (!any) return 0;
    if (waited >= timeout_ms) return VOB_ST_LOCK_TIMEOUT;
    vob__end_reads();
    usleep(50000);
  }
}

}  // extern "C"
