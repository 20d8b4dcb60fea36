// vob_admin.cpp - extended names, object dumps, copies of types between
// repositories, change sets, derived-object references, access lists and the
// repository's administration (removal, remote-superuser setting, the scrub
// of unreferenced containers).
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "db/db_sec_api.h"
#include "db/db_wkf_api.h"
#include "tbs/acl.h"
#include "vob_data.h"

namespace {

// The path of an element from the repository's tag: up through the newest
// directory version that catalogs each step.  1002 when a step is catalogued
// nowhere.
int elem_path(db_handle_t* d, vob_vob_h_t_struct* v, uint32_t elem, std::string* out) {
  db_dbid_t root = 0;
  int s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_ROOT_DIR, &root));
  if (s != 0) return s;
  std::string path;
  uint32_t obj = elem;
  for (int depth = 0; obj != root; depth++) {
    if (depth > 256) return VOB_ST_NOT_FOUND;
    std::vector<db_dbid_t> parents;
    int32_t cursor = 0, n = 0;
    do {
      db_dbid_t batch[32];
      int32_t r = db_obj_next_parent_nsdirs(d, obj, 0, &cursor, 32, batch, &n);
      if (r != 0) {
        if (cursor) db_cursor_close(d, &cursor);
        return vob__st(r);
      }
      parents.insert(parents.end(), batch, batch + n);
    } while (cursor != 0);
    if (parents.empty()) return VOB_ST_NOT_FOUND;
    db_dbid_t dirver = *std::max_element(parents.begin(), parents.end());
    db_nsent_t ent;
    std::memset(&ent, 0, sizeof ent);
    std::vector<char> text(4096);
    int32_t used = 0, got = 0, done = 0;
    s = vob__st(db_nsdir_ver_next_entries(d, dirver, obj, 0, text.data(),
                                          static_cast<int32_t>(text.size()), &used, &ent, 1, &got,
                                          &done));
    if (s != 0) return s;
    if (got != 1 || !ent.name) return VOB_ST_NOT_FOUND;
    path = "/" + std::string(ent.name) + path;
    db_dbid_t direlem = 0;
    if ((s = vob__st(db_ver_get_elem(d, dirver, &direlem))) != 0) return s;
    obj = direlem;
  }
  *out = (v->tag.empty() ? v->storage : v->tag) + path;
  return 0;
}

int name_ext(vob_vob_h_t_struct* h, uint32_t dbid, std::string* out) {
  vob_mtype_t m = 0;
  int st = vob_obj_get_mtype(h, dbid, &m);
  if (st != 0) return st;
  uint32_t elem = 0;
  std::string suffix;
  char buf[1024] = "";
  if (vob_utl_mtype_is_version(m)) {
    st = vob_ver_get_elem(h, dbid, &elem);
    if (st == 0) st = vob_ver_get_idstr(h, dbid, sizeof buf, buf);
    suffix = std::string("@@") + buf;
  } else if (m == VOB_MTYPE_BRANCH) {
    st = vob_branch_get_elem(h, dbid, &elem);
    if (st == 0) st = vob_branch_get_pname(h, dbid, sizeof buf, buf);
    suffix = std::string("@@") + buf;
  } else if (vob_utl_mtype_is_elem(m)) {
    elem = dbid;
    suffix = "@@";
  } else {
    st = vob_obj_get_selector(h, dbid, sizeof buf, buf);
    if (st == 0) *out = buf;
    return st;
  }
  if (st != 0) return st;
  std::string path;
  st = vob__call(h, 1, [&](db_handle_t* d) { return elem_path(d, h, elem, &path); });
  if (st == 0) *out = path + suffix;
  return st;
}

// Owner of the repository: the storage directory's owner, or the superuser.
int check_owner(vob_vob_h_t_struct* h, const char* what) {
  struct stat sb;
  if (stat(h->storage.c_str(), &sb) != 0) {
    vob__say("Unable to read the storage of \"%s\".\n", h->storage.c_str());
    return VOB_ST_FAIL;
  }
  if (geteuid() == 0 || geteuid() == sb.st_uid) return 0;
  vob__say("Only the owner of the repository or the superuser may %s.\n", what);
  return VOB_ST_FAIL;
}

std::string deny_remote_path(vob_vob_h_t_struct* h) {
  return h->storage + "/admin/deny_remote_privileged";
}

std::string mod_master_path(vob_vob_h_t_struct* h) {
  return h->storage + "/admin/mod_master_enabled";
}

// A principal text: user:LOGIN, group:NAME, role:NAME, everyone.
int parse_principal(const char* text, db_principal_desc_t* p, std::string* name) {
  std::memset(p, 0, sizeof *p);
  std::string t = text ? text : "";
  for (char c : t)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return VOB_ST_INVALID;
  auto after = [&](const char* prefix) -> const char* {
    size_t n = std::strlen(prefix);
    return t.compare(0, n, prefix) == 0 && t.size() > n ? t.c_str() + n : nullptr;
  };
  credutl_sid_t sid{};
  if (t.size() > TBS_ACL_NAME_MAX + 6) return VOB_ST_INVALID;
  if (t == "everyone") {
    p->kind = TBS_PRINCIPAL_EVERYONE;
  } else if (const char* u = after("user:")) {
    struct passwd* pw = getpwnam(u);
    if (!pw) return VOB_ST_NOT_FOUND;
    credutl_uid_to_sid(pw->pw_uid, &sid);
    p->kind = TBS_PRINCIPAL_USER;
  } else if (const char* g = after("group:")) {
    struct group* gr = getgrnam(g);
    if (!gr) return VOB_ST_NOT_FOUND;
    credutl_gid_to_sid(gr->gr_gid, &sid);
    p->kind = TBS_PRINCIPAL_GROUP;
  } else if (const char* r = after("role:")) {
    if (std::strlen(r) > TBS_ACL_NAME_MAX) return VOB_ST_INVALID;
    *name = r;
    p->kind = TBS_PRINCIPAL_ROLE;
  } else {
    return VOB_ST_INVALID;
  }
  std::memcpy(p->sid, sid.bytes, sizeof p->sid);
  p->name = name->empty() ? nullptr : name->c_str();
  return 0;
}

bool pool_file_name(const char* n) {
  // <element OID>.<8 hex digits>, as vob__fresh_container names them.
  size_t len = std::strlen(n);
  if (len < 10 || n[len - 9] != '.') return false;
  for (size_t i = len - 8; i < len; i++)
    if (!std::isxdigit(static_cast<unsigned char>(n[i]))) return false;
  for (size_t i = 0; i + 9 < len; i++)
    if (!std::isxdigit(static_cast<unsigned char>(n[i])) && n[i] != '-' && n[i] != '.' &&
        n[i] != ':')
      return false;
  return true;
}

// A type's definition as text, to tell whether two types are the same.
// merge: an element type's own merge kind (0 when its manager decides).
int type_definition(vob_vob_h_t_struct* h, uint32_t type, vob_mtype_t m, std::string* out,
                    std::string* mgr, std::string* super, int32_t* merge, vob_attype_info_t* ainfo,
                    vob_trtype_info_t* tinfo) {
  out->clear();
  *merge = 0;
  int st = 0;
  char buf[1024] = "";
  if (m == VOB_MTYPE_ELEM_TYPE) {
    st = vob__call(h, 1, [&](db_handle_t* d) {
      int32_t b = 0;
      int s = vob__st(db_type_get_info(d, type, merge, &b, sizeof buf, buf));
      if (s != 0) return s;
      *mgr = buf;
      db_dbid_t sup = 0;
      int32_t cursor = 0, n = 0;
      s = vob__st(db_type_next_supertypes(d, type, &cursor, 1, &sup, &n));
      if (cursor) db_cursor_close(d, &cursor);
      if (s == 0 && n == 1) {
        char nb[256] = "";
        s = vob__st(db_obj_get_name(d, sup, sizeof nb, nb));
        *super = nb;
      }
      return s;
    });
    *out = "manager " + *mgr + " super " + *super;
    if (*merge) *out += " merge " + std::to_string(*merge);
  } else if (m == VOB_MTYPE_ATTR_TYPE) {
    st = vob_attype_get_info(h, type, nullptr, ainfo);
    if (st != 0) return st;
    *out = "vtype " + std::to_string(ainfo->vtype);
    auto add = [&](const char* tag, const vob_attr_value_t* v) {
      if (!v) return;
      char vb[4096] = "";
      vob_val_value_to_str(v, sizeof vb, vb);
      *out += std::string(" ") + tag + " " + vb;
    };
    add("default", ainfo->deflt);
    add(ainfo->lower_exclusive ? "above" : "from", ainfo->lower);
    add(ainfo->upper_exclusive ? "below" : "to", ainfo->upper);
    for (int i = 0; i < ainfo->enum_count; i++) add("enum", &ainfo->enums[i]);
  } else if (m == VOB_MTYPE_TRIGGER_TYPE) {
    st = vob_trtype_get_info(h, type, 1, tinfo);
    if (st != 0) return st;
    *out = "all " + std::to_string(tinfo->all) + " print " + std::to_string(tinfo->print) +
           " kind " + std::to_string(tinfo->kind);
    for (uint32_t w : tinfo->ops) *out += " " + std::to_string(w);
    for (int i = 0; i < tinfo->action_count; i++)
      *out += " action " + std::to_string(tinfo->actions[i].kind) + " " +
              (tinfo->actions[i].text ? tinfo->actions[i].text : "");
    for (int i = 0; i < tinfo->user_count; i++)
      *out += std::string(" user ") + (tinfo->users[i] ? tinfo->users[i] : "");
  }
  return st;
}

// Stores the definition read from the source into the target's type
// inside the running update.
int store_definition(db_handle_t* d, uint32_t type, vob_mtype_t m, const std::string& mgr,
                     const std::string& super, int32_t merge, const vob_attype_info_t& ainfo,
                     const vob_trtype_info_t& tinfo) {
  int s = 0;
  if (m == VOB_MTYPE_ELEM_TYPE) {
    s = vob__st(db_type_set_info(d, type, merge, 0, mgr.c_str()));
    db_dbid_t sup = 0;
    // The supertype is carried only when the target has one of that name.
    if (s == 0 && !super.empty() &&
        db_obj_resolve_name(d, VOB_MTYPE_ELEM_TYPE, super.c_str(), &sup) == 0 && sup)
      s = vob__st(db_type_set_supertypes(d, type, &sup, 1));
  } else if (m == VOB_MTYPE_ATTR_TYPE) {
    int32_t vt = 0, constraint = 0, has_default = 0, word = 0;
    s = vob__st(db_attr_type_get_info(d, type, &vt, &constraint, &has_default, &word));
    if (s == 0 && vt != ainfo.vtype) {
      s = vob__st(db_attr_type_set_info(d, type, ainfo.vtype, DB_ATTR_NONE));
      if (s == 0)
        s = vob__st(db_attr_type_get_info(d, type, &vt, &constraint, &has_default, &word));
    }
    if (s == 0) s = vob__attype_store(d, type, vt, constraint, has_default, &ainfo);
  } else if (m == VOB_MTYPE_TRIGGER_TYPE) {
    db_trtype_info_t out;
    std::memset(&out, 0, sizeof out);
    out.ti_all = tinfo.all;
    out.ti_flags = (tinfo.print ? 1 : 0) | (tinfo.firing == 1 ? 2 : 0);
    out.ti_scope = tinfo.kind;
    std::memcpy(out.ti_ops, tinfo.ops, sizeof tinfo.ops);
    std::vector<db_trtype_action_t> acts;
    for (int i = 0; i < tinfo.action_count; i++)
      acts.push_back({tinfo.actions[i].kind, tinfo.actions[i].text});
    std::vector<db_trtype_restriction_t> rs;
    for (int i = 0; i < tinfo.restriction_count; i++)
      if (tinfo.restrictions[i].dbid == 0) rs.push_back({tinfo.restrictions[i].mtype, 0});
    out.ti_action_count = static_cast<int32_t>(acts.size());
    out.ti_actions = acts.data();
    out.ti_name_count = tinfo.user_count;
    out.ti_names = tinfo.users;
    out.ti_restriction_count = static_cast<int32_t>(rs.size());
    out.ti_restrictions = rs.data();
    s = vob__st(db_trtype_set_info(d, type, &out));
  }
  return s;
}

}  // namespace

int vob__name_container(db_handle_t* d, vob_vob_h_t_struct* v, const std::string& rel,
                        uint32_t* cont, bool create) {
  struct stat sb;
  if (lstat(vob__container_file(v, v->storage + "/" + rel).c_str(), &sb) != 0 ||
      !S_ISREG(sb.st_mode)) {
    vob__say("The new container \"%s\" is gone; try again.\n", rel.c_str());
    return VOB_ST_FAIL;
  }
  if (create) return vob__st(db_container_create(d, rel.c_str(), cont));
  return vob__st(db_container_set_pname(d, *cont, rel.c_str()));
}

extern "C" {

int vob_obj_get_name_ext(vob_vob_h_t_struct* h, uint32_t dbid, size_t size, char* buf) {
  if (!h || !dbid || !buf || !size) return VOB_BAD_ARG();
  std::string s;
  int st = name_ext(h, dbid, &s);
  return st ? st : vob__copy(s, size, buf);
}

int vob_obj_get_name_exts(vob_vob_h_t_struct* h, const uint32_t* dbids, int count, stg_area_t area,
                          char** names) {
  if (!h || count < 0 || (count > 0 && (!dbids || !names)) || !area) return VOB_BAD_ARG();
  for (int i = 0; i < count; i++) {
    std::string s;
    names[i] =
        dbids[i] && name_ext(h, dbids[i], &s) == 0 ? stg_area_strdup(area, s.c_str()) : nullptr;
  }
  return 0;
}

int vob_obj_dump(vob_vob_h_t_struct* h, uint32_t dbid, int format) {
  if (!h || !dbid) return VOB_BAD_ARG();
  vob_mtype_t m = 0;
  int st = vob_obj_get_mtype(h, dbid, &m);
  if (st != 0) return st;
  tbs_oid_t oid;
  char buf[4096] = "";
  if ((st = vob_obj_get_oid(h, dbid, &oid)) != 0) return st;
  std::printf("object dbid:%u\n", dbid);
  std::printf("  oid: %s\n", vob__oid_text(oid).c_str());
  std::printf("  kind: %s (%d)\n", vob_utl_mtype_to_str(m), m);
  if (vob_obj_get_name(h, dbid, sizeof buf, buf) == 0 && *buf) std::printf("  name: \"%s\"\n", buf);
  std::string ext;
  if (name_ext(h, dbid, &ext) == 0) std::printf("  extended name: %s\n", ext.c_str());
  uint32_t type = 0;
  if (vob_obj_get_type(h, dbid, &type) == 0 && type) {
    buf[0] = '\0';
    vob_type_get_name(h, type, sizeof buf, buf);
    std::printf("  type: \"%s\" (dbid:%u)\n", buf, type);
  }
  uint32_t master = 0;
  if (vob_obj_get_master(h, dbid, 0, &master) == 0 && master) {
    buf[0] = '\0';
    vob_obj_get_name(h, master, sizeof buf, buf);
    std::printf("  master replica: \"%s\"\n", buf);
  }
  stg_area_t area = stg_create_area(4096);
  vob_event_t ev{};
  // A version made by a checkin has that as its creation.
  if (area && (vob_obj_find_event(h, dbid, VOB_EVKIND_CREATE, area, &ev) == 0 ||
               vob_obj_find_event(h, dbid, VOB_EVKIND_CHECKIN, area, &ev) == 0)) {
    time_t t = static_cast<time_t>(ev.time);
    struct tm tmv;
    char when[64] = "";
    if (localtime_r(&t, &tmv)) strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tmv);
    std::printf("  created: %s by %s.%s@%s\n", when, ev.login ? ev.login : "",
                ev.group ? ev.group : "", ev.host ? ev.host : "");
    if (ev.comment && *ev.comment) std::printf("  comment: \"%s\"\n", ev.comment);
  }
  if (format == 2) {
    vob_lock_info_t lk{};
    if (vob_obj_get_lock(h, dbid, 0, 0, &lk) == 0 && lk.locked) {
      std::printf("  locked%s", lk.obsolete ? " (obsolete)" : "");
      for (int i = 0; i < lk.nusers; i++) std::printf("%s%s", i ? "," : " except ", lk.users[i]);
      std::printf("\n");
      vob_ob_free_lock_info(h, &lk);
    }
    vob_cursor_h_t_struct* c = nullptr;
    uint32_t batch[32];
    int n = 0;
    while (vob_obj_next_attrs(h, dbid, &c, 32, batch, &n) == 0 && n > 0)
      for (int i = 0; i < n; i++) {
        char name[256] = "", val[4096] = "";
        vob_type_get_name(h, batch[i], sizeof name, name);
        vob_attr_value_t v{};
        if (vob_obj_get_attr(h, dbid, batch[i], &v) == 0) {
          vob_val_value_to_str(&v, sizeof val, val);
          vob_attr_value_free(&v);
        }
        std::printf("  attribute: %s = %s\n", name, val);
      }
    if (c) vob_ob_cursor_close(h, &c);
    if (vob_utl_mtype_is_version(m)) {
      while (vob_ver_next_labels(h, dbid, &c, 32, batch, &n) == 0 && n > 0)
        for (int i = 0; i < n; i++) {
          char name[256] = "";
          vob_type_get_name(h, batch[i], sizeof name, name);
          std::printf("  label: %s\n", name);
        }
      if (c) vob_ob_cursor_close(h, &c);
      uint32_t pred = 0;
      if (vob_ver_get_pred_ver(h, dbid, &pred) == 0 && pred) {
        buf[0] = '\0';
        vob_ver_get_idstr(h, pred, sizeof buf, buf);
        std::printf("  predecessor: %s (dbid:%u)\n", buf, pred);
      }
      int out = 0;
      if (vob_ver_is_checked_out(h, dbid, &out) == 0 && out) std::printf("  checked out\n");
    }
    for (int dir = 1; dir >= 0; dir--) {
      while (vob_obj_next_hlinks(h, dbid, 0, dir, &c, 32, batch, &n) == 0 && n > 0)
        for (int i = 0; i < n; i++)
          std::printf("  hyperlink %s: dbid:%u\n", dir ? "from" : "to", batch[i]);
      if (c) vob_ob_cursor_close(h, &c);
    }
  }
  stg_delete_area(&area);
  std::fflush(stdout);
  return 0;
}

int vob_do_oid_next_ref_views(vob_vob_h_t_struct* h, const tbs_oid_t* oid,
                              vob_cursor_h_t_struct** cursor, int max, tbs_uuid_t* views,
                              int32_t* counts, int* count) {
  if (!h || !oid || !cursor || max <= 0 || !views || !counts || !count) return VOB_BAD_ARG();
  *count = 0;
  vob_cursor_h_t_struct* c = *cursor;
  if (!c) {
    // Link counts live in their own lock area: one read of that area takes
    // the whole list.
    if (!vob__valid(h)) return VOB_ST_FAIL;
    vob__end_read(h);
    vob_log_scope log;
    db_handle_t* d = h->db;
    int32_t s = db_start_trans(d, 1, 2);
    if (s != 0) {
      if (d->trans_kind != 0) db_abort_trans(d);
      return vob__st(s);
    }
    c = new vob_cursor_h_t_struct;
    c->vob = h;
    int32_t id = 0, n = 0;
    do {
      tbs_uuid_t u[32];
      int32_t k[32];
      s = db_do_lc_next_views(d, oid, &id, 32, u, k, &n);
      for (int32_t i = 0; s == 0 && i < n; i++) {
        c->uuids.push_back(u[i]);
        c->counts.push_back(k[i]);
      }
    } while (s == 0 && id != 0);
    if (id) db_cursor_close(d, &id);
    db_end_trans(d);
    if (s != 0 && s != DB_ST_NOTHING && s != DB_ST_NOT_FOUND) {
      delete c;
      return vob__st(s);
    }
  }
  size_t left = c->uuids.size() - static_cast<size_t>(c->pos);
  if (left == 0) {
    delete c;
    *cursor = nullptr;
    return 0;
  }
  int n = static_cast<int>(std::min(left, static_cast<size_t>(max)));
  for (int i = 0; i < n; i++) {
    views[i] = c->uuids[static_cast<size_t>(c->pos + i)];
    counts[i] = c->counts[static_cast<size_t>(c->pos + i)];
  }
  c->pos += n;
  *cursor = c;
  *count = n;
  return 0;
}

int vob_dup_copy_type(vob_vob_h_t_struct* target, vob_vob_h_t_struct* source, uint32_t type,
                      const char* name, int flags, const char*, vob_event_info_t* event,
                      uint32_t rolemap, int* made, uint32_t* copy) {
  if (!target || !source || !type || !made || !copy) return VOB_BAD_ARG();
  *made = 0;
  vob_mtype_t m = 0;
  int st = vob_obj_get_mtype(source, type, &m);
  if (st != 0) return st;
  if (m != VOB_MTYPE_ELEM_TYPE && m != VOB_MTYPE_BRANCH_TYPE && m != VOB_MTYPE_LABEL_TYPE &&
      m != VOB_MTYPE_ATTR_TYPE && m != VOB_MTYPE_HLINK_TYPE && m != VOB_MTYPE_TRIGGER_TYPE &&
      m != VOB_MTYPE_POLICY && m != VOB_MTYPE_ROLEMAP)
    return VOB_ST_INVALID;
  char own[256] = "";
  if ((st = vob_obj_get_name(source, type, sizeof own, own)) != 0) return st;
  std::string want = name && *name ? name : own;
  if (m == VOB_MTYPE_POLICY || m == VOB_MTYPE_ROLEMAP)
    return vob__dup_copy_security(target, source, type, m, want.c_str(),
                                  (flags & VOB_DUP_REPLACE) != 0, event, rolemap, made, copy);
  tbs_oid_t oid;
  if ((st = vob_obj_get_oid(source, type, &oid)) != 0) return st;
  std::string def, mgr, super;
  int32_t merge = 0;
  vob_attype_info_t ainfo{};
  vob_trtype_info_t tinfo{};
  st = type_definition(source, type, m, &def, &mgr, &super, &merge, &ainfo, &tinfo);
  // The target's type of that name, and its definition.
  uint32_t found = 0;
  std::string tdef;
  if (st == 0) {
    int r = vob_type_lookup(target, m, want.c_str(), &found);
    if (r != 0 && r != VOB_ST_NOT_FOUND) st = r;
  }
  uint32_t by_oid = 0;
  if (st == 0 && (flags & VOB_DUP_SAME_OID) && vob_obj_oid_to_dbid(target, &oid, &by_oid) == 0 &&
      by_oid) {
    vob_mtype_t bm = 0;
    if (vob_obj_get_mtype(target, by_oid, &bm) == 0 && bm == m) {
      *copy = by_oid;  // copied before
    } else {
      st = VOB_ST_EXISTS;
    }
    vob_attype_free_info(&ainfo);
    vob_trtype_free_info(&tinfo);
    return st;
  }
  if (st == 0 && found && (flags & VOB_DUP_FIND_SAME)) {
    // A type of that name and the same definition is the copy already.
    std::string m2, s2;
    int32_t merge2 = 0;
    vob_attype_info_t a2{};
    vob_trtype_info_t t2{};
    st = type_definition(target, found, m, &tdef, &m2, &s2, &merge2, &a2, &t2);
    vob_attype_free_info(&a2);
    vob_trtype_free_info(&t2);
    if (st == 0 && tdef == def) {
      *copy = found;
      vob_attype_free_info(&ainfo);
      vob_trtype_free_info(&tinfo);
      return 0;
    }
  }
  if (st == 0 && found) {
    if (!(flags & VOB_DUP_REPLACE) || (flags & VOB_DUP_SAME_OID)) {
      st = VOB_ST_EXISTS;
    } else {
      std::string m2, s2;
      int32_t merge2 = 0;
      vob_attype_info_t a2{};
      vob_trtype_info_t t2{};
      st = type_definition(target, found, m, &tdef, &m2, &s2, &merge2, &a2, &t2);
      vob_attype_free_info(&a2);
      vob_trtype_free_info(&t2);
      if (st == 0 && tdef == def) st = VOB_ST_EXISTS;
    }
  }
  if (st == 0) {
    uint32_t result = found;
    st = vob__call(target, 2, [&](db_handle_t* d) {
      int s = 0;
      if (!result) {
        db_dbid_t vob = 0;
        s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_VOB, &vob));
        if (s == 0) s = vob__check_locks(d, {vob}, "repository");
        tbs_oid_t noid = oid;
        if (!(flags & VOB_DUP_SAME_OID)) tbs_oid_create(&noid);
        const fstat_db_t owner = vob__creator_fstat(vob__type_mode);
        if (s == 0) s = vob__st(db_obj_create(d, &noid, m, want.c_str(), 0, 0, &owner, &result));
        if (s == 0 && m == VOB_MTYPE_ATTR_TYPE)
          s = vob__st(db_attr_type_set_info(d, result, ainfo.vtype, DB_ATTR_NONE));
      } else {
        s = vob__check_locks(d, {result}, "type");
      }
      if (s == 0) s = store_definition(d, result, m, mgr, super, merge, ainfo, tinfo);
      if (s == 0)
        s = vob__write_event(d, result, found ? VOB_EVKIND_MODIFY : VOB_EVKIND_CREATE,
                             VOB_OP_MKTYPE, event);
      return s;
    });
    if (st == 0) {
      *copy = result;
      *made = found ? 0 : 1;
    }
  }
  vob_attype_free_info(&ainfo);
  vob_trtype_free_info(&tinfo);
  return st;
}

namespace {

// The kinds of the objects ids (0: not an object here) and the elements of
// the versions among them (0: not read), in the read d belongs to.
void read_kinds(db_handle_t* d, const std::vector<uint32_t>& ids, std::vector<int32_t>* kinds,
                std::vector<uint32_t>* elems) {
  kinds->assign(ids.size(), 0);
  elems->assign(ids.size(), 0);
  std::vector<db_dbid_t> vers;
  std::vector<size_t> at;
  for (size_t i = 0; i < ids.size(); i++) {
    int32_t k = 0;
    if (db_obj_get_mtype(d, ids[i], &k) != 0) continue;
    (*kinds)[i] = k;
    if (vob_utl_mtype_is_version(k)) vers.push_back(ids[i]), at.push_back(i);
  }
  // The engine answers versions' elements a hundred at a time.
  for (size_t i = 0; i < vers.size(); i += 100) {
    int32_t want = static_cast<int32_t>(std::min<size_t>(100, vers.size() - i)), got = 0;
    db_dbid_t el[100] = {};
    if (db_ver_get_elems(d, vers.data() + i, want, el, &got) != 0) got = 0;
    for (int32_t j = 0; j < got && j < want; j++) (*elems)[at[i + static_cast<size_t>(j)]] = el[j];
  }
}

}  // namespace

int vob_utl_keep_kinds(vob_vob_h_t_struct* h, const uint32_t* dbids, int count) {
  if (!h || (!dbids && count > 0) || count < 0) return VOB_BAD_ARG();
  std::vector<uint32_t> ids(dbids, dbids + count);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // What the open read already keeps is not read again.
  ids.erase(std::remove_if(ids.begin(), ids.end(),
                           [&](uint32_t id) {
                             int32_t k = 0;
                             uint32_t e = 0;
                             return !id || (vob__kept_kind(h, id, &k, &e) &&
                                            (e || !vob_utl_mtype_is_version(k)));
                           }),
            ids.end());
  if (ids.empty()) return 0;
  std::vector<int32_t> kinds;
  std::vector<uint32_t> elems;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    read_kinds(d, ids, &kinds, &elems);
    return 0;
  });
  if (st == 0) vob__keep_kinds(h, ids.size(), ids.data(), kinds.data(), elems.data());
  return st;
}

int vob_utl_get_change_set(vob_vob_h_t_struct* h, uint32_t activity, const char* view_tag, int, int,
                           vob_vob_h_t_struct*** vobs, uint32_t** vers, int* count, int* spare) {
  if (!h || !activity || !vobs || !vers || !count) return VOB_BAD_ARG();
  *vobs = nullptr;
  *vers = nullptr;
  *count = 0;
  if (spare) *spare = 0;
  std::vector<wkf_cset_entry_t> entries;
  // The kinds of the entries held in this repository are read in the same
  // read as the set itself (0: not an object here), each object's once, and
  // a version's element with it, so that naming the entries reads neither
  // again; hyperlinked entries of other repositories are asked of theirs
  // below.
  std::vector<uint32_t> ids, id_elems;
  std::vector<int32_t> id_kinds;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    entries.clear();
    ids.clear();
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, activity, &m));
    if (s == 0 && m != VOB_MTYPE_WKF_ACTIVITY) s = VOB_ST_INVALID;
    int32_t n = 0;
    wkf_cset_entry_t* e = nullptr;
    if (s == 0) s = vob__st(db_wkf_activity_get_changeset(d, activity, &n, &e));
    if (s == 0 && e) entries.assign(e, e + n);
    if (e) db_wkf_activity_free_changeset(d, n, e);
    if (s != 0) return s;
    // A set is mostly recorded in its numbers' order, and new versions
    // mostly have growing dbids: neither sort is then needed.
    auto by_number = [](const wkf_cset_entry_t& a, const wkf_cset_entry_t& b) {
      return a.number < b.number;
    };
    if (!std::is_sorted(entries.begin(), entries.end(), by_number))
      std::stable_sort(entries.begin(), entries.end(), by_number);
    for (const auto& x : entries)
      if (x.kind != 1 && x.kind != 2 && (ids.empty() || ids.back() != x.obj)) ids.push_back(x.obj);
    if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    read_kinds(d, ids, &id_kinds, &id_elems);
    return 0;
  });
  if (st != 0) return st;
  vob__keep_kinds(h, ids.size(), ids.data(), id_kinds.data(), id_elems.data());
  vob_view_ident_t want{};
  bool one_view = view_tag && *view_tag;
  if (one_view && (st = vob__view_ident(view_tag, &want)) != 0) return st;
  std::vector<vob_vob_h_t_struct*> out_vobs;
  std::vector<uint32_t> out_vers;
  out_vobs.reserve(entries.size());
  out_vers.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    const auto& e = entries[i];
    vob_vob_h_t_struct* v = h;
    uint32_t obj = e.obj;
    vob_mtype_t m = 0;
    if (e.kind != 1 && e.kind != 2)
      m = id_kinds[static_cast<size_t>(std::lower_bound(ids.begin(), ids.end(), e.obj) -
                                       ids.begin())];
    if (e.kind == 1 || e.kind == 2) {
      int unavailable = 0;
      if (vob_hlink_hlinkh_get_one_obj(h, e.obj, 1, 0, &v, &obj, &unavailable) != 0 || !v) continue;
      if (vob_obj_get_mtype(v, obj, &m) != 0) continue;
    }
    if (!vob_utl_mtype_is_version(m)) continue;
    if (one_view) {
      vob_ckout_info_t ci{};
      if (vob_ver_get_ckout_info(v, obj, &ci) != 0) continue;
      if (std::memcmp(&ci.view_uuid, &want.uuid, sizeof want.uuid) != 0) continue;
    }
    out_vobs.push_back(v);
    out_vers.push_back(obj);
  }
  if (out_vers.empty()) return 0;
  *vobs = static_cast<vob_vob_h_t_struct**>(malloc(out_vobs.size() * sizeof(void*)));
  *vers = static_cast<uint32_t*>(malloc(out_vers.size() * sizeof(uint32_t)));
  if (!*vobs || !*vers) {
    free(*vobs);
    free(*vers);
    *vobs = nullptr;
    *vers = nullptr;
    return VOB_ST_FAIL;
  }
  std::copy(out_vobs.begin(), out_vobs.end(), *vobs);
  std::copy(out_vers.begin(), out_vers.end(), *vers);
  *count = static_cast<int>(out_vers.size());
  return 0;
}

int vob_utl_replica_masters_objects(vob_vob_h_t_struct* h, int* answer) {
  if (!h || !answer) return VOB_BAD_ARG();
  *answer = 0;
  int replicated = 0;
  int st = vob_ob_is_replicated(h, &replicated);
  if (st != 0 || !replicated) return st;
  return vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t me = 0;
    int s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_THIS_REPLICA, &me));
    for (int32_t m = 1; s == 0 && m <= VOB_MT_MAX && !*answer; m++) {
      // The repository object and the replica objects belong to every
      // replica's own record; they never need handing over.
      if (m == VOB_MTYPE_VOB || m == VOB_MTYPE_REPLICA) continue;
      int32_t cursor = 0, n = 0;
      do {
        db_dbid_t batch[64];
        int32_t r = db_next_objs(d, m, &cursor, 64, batch, &n);
        if (r != 0) break;  // a kind the engine does not list
        for (int32_t i = 0; i < n && !*answer; i++) {
          db_dbid_t master = 0;
          if (db_obj_get_master(d, batch[i], &master) == 0 && master == me) *answer = 1;
        }
      } while (cursor != 0 && !*answer);
      if (cursor) db_cursor_close(d, &cursor);
    }
    return s;
  });
}

int vob_ob_delete_user(vob_vob_h_t_struct* h, int) {
  if (!h) return VOB_BAD_ARG();
  if (!vob__valid(h)) return VOB_ST_FAIL;
  int st = check_owner(h, "remove it");
  if (st != 0) return st;
  vob__end_read(h);
  std::string storage = h->storage;
  return vob_ob_remove_vob(storage.c_str());
}

int vob_ob_set_remote_privileged(vob_vob_h_t_struct* h, int allow) {
  if (!h) return VOB_BAD_ARG();
  if (!vob__valid(h)) return VOB_ST_FAIL;
  int st = check_owner(h, "change who changes it");
  if (st != 0) return st;
  std::string path = deny_remote_path(h);
  if (allow) {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return VOB_ST_FAIL;
    return 0;
  }
  if (mkdir((h->storage + "/admin").c_str(), 0755) != 0 && errno != EEXIST) return VOB_ST_FAIL;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return VOB_ST_FAIL;
  int ok = fsync(fd);
  close(fd);
  return ok == 0 ? 0 : VOB_ST_FAIL;
}

int vob_ob_get_remote_privileged(vob_vob_h_t_struct* h, int* allow) {
  if (!h || !allow) return VOB_BAD_ARG();
  if (!vob__valid(h)) return VOB_ST_FAIL;
  struct stat sb;
  *allow = lstat(deny_remote_path(h).c_str(), &sb) != 0;
  return 0;
}

int vob_ob_set_mod_master(vob_vob_h_t_struct* h) {
  if (!h) return VOB_BAD_ARG();
  if (!vob__valid(h)) return VOB_ST_FAIL;
  int st = check_owner(h, "let its types carry the mod-master property");
  if (st != 0) return st;
  if (mkdir((h->storage + "/admin").c_str(), 0755) != 0 && errno != EEXIST) return VOB_ST_FAIL;
  int fd = open(mod_master_path(h).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return VOB_ST_FAIL;
  int ok = fsync(fd);
  close(fd);
  return ok == 0 ? 0 : VOB_ST_FAIL;
}

int vob_ob_is_mod_master_enabled(vob_vob_h_t_struct* h, int* enabled) {
  if (!vob__valid(h) || !enabled) return VOB_BAD_ARG();
  struct stat sb;
  *enabled = lstat(mod_master_path(h).c_str(), &sb) == 0;
  return 0;
}

int vob_ob_set_min_client_flevel(vob_vob_h_t_struct* h, int32_t level) {
  if (!h) return VOB_BAD_ARG();
  if (!vob__valid(h)) return VOB_ST_FAIL;
  int st = check_owner(h, "change its minimum client feature level");
  if (st != 0) return st;
  return vob__call(h, 2,
                   [&](db_handle_t* d) { return vob__st(db_vob_set_min_client_fl(d, level)); });
}

int vob_ob_set_atomic_checkin(vob_vob_h_t_struct* h, int enable) {
  if (!h) return VOB_BAD_ARG();
  if (!vob__valid(h)) return VOB_ST_FAIL;
  int st = check_owner(h, "change how it checks in");
  if (st != 0) return st;
  if (enable) return 0;
  vob__say("Checkins of several versions are always atomic in this repository.\n");
  return VOB_ST_FAIL;
}

int vob_ob_set_srfm(vob_vob_h_t_struct* h, int enable) {
  if (!h) return VOB_BAD_ARG();
  if (!vob__valid(h)) return VOB_ST_FAIL;
  int st = check_owner(h, "change its mastership requests");
  if (st != 0) return st;
  if (!enable) return 0;
  vob__say("A repository of one replica sends no requests for mastership.\n");
  return VOB_ST_FAIL;
}

int vob_utl_parse_principal(const char* text, uint32_t* kind, uint8_t sid[34], size_t size,
                            char* name) {
  if (!text || !kind || !sid || !name || !size) return VOB_BAD_ARG();
  db_principal_desc_t p;
  std::string n;
  int st = parse_principal(text, &p, &n);
  if (st != 0) return st;
  if (n.size() >= size) return VOB_ST_INVALID;
  *kind = p.kind;
  std::memcpy(sid, p.sid, sizeof p.sid);
  std::memcpy(name, n.c_str(), n.size() + 1);
  return 0;
}

int vob_ob_next_acl_objs_prin(vob_vob_h_t_struct* h, vob_mtype_t kind, const char* principal,
                              stg_area_t, uint32_t** objs, int* count) {
  if (!h || !principal || !objs || !count || kind < 1 || kind > VOB_MT_MAX) return VOB_BAD_ARG();
  *objs = nullptr;
  *count = 0;
  db_principal_desc_t p;
  std::string name;
  int st = parse_principal(principal, &p, &name);
  if (st == VOB_ST_INVALID) vob__say("Invalid principal \"%s\".\n", principal);
  if (st != 0) return st;
  if (kind != VOB_MTYPE_POLICY && kind != VOB_MTYPE_ROLEMAP) return 0;
  std::vector<uint32_t> found;
  st = vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t* list = nullptr;
    int32_t n = 0;
    int32_t r = kind == VOB_MTYPE_POLICY
                    ? db_security_principal_get_policies(d, p, nullptr, 0, 0, &list, &n)
                    : db_security_principal_get_rolemaps(d, p, nullptr, 0, 0, &list, &n);
    if (r == 0 && list) found.assign(list, list + n);
    if (list) db_security_principal_free_list(d, list, n);
    return r == DB_ST_NOTHING ? 0 : vob__st(r);
  });
  if (st != 0 || found.empty()) return st;
  *objs = static_cast<uint32_t*>(malloc(found.size() * sizeof(uint32_t)));
  if (!*objs) return VOB_ST_FAIL;
  std::copy(found.begin(), found.end(), *objs);
  *count = static_cast<int>(found.size());
  return 0;
}

int vob_rolemap_get_effective_acl_info(vob_vob_h_t_struct* h, uint32_t rolemap, int, int32_t* kind,
                                       int, vob_eacl_info_t* info) {
  if (!h || !rolemap || !info) return VOB_BAD_ARG();
  std::memset(info, 0, sizeof *info);
  vob_eacl_info_t out{};
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, rolemap, &m));
    if (s == 0 && m != VOB_MTYPE_ROLEMAP) s = VOB_ST_INVALID;
    if (s != 0) return s;
    int32_t k = kind ? *kind : 0;
    db_eacl_filter_t filter{nullptr, k ? &k : nullptr, nullptr};
    db_eacl_data_t data{nullptr, 0};
    int32_t cursor = 0;
    s = vob__st(db_effective_acl_get_info(d, rolemap, &cursor, &data, 0, &filter));
    if (cursor) db_cursor_close(d, &cursor);
    for (int32_t i = 0; s == 0 && i < data.count && out.count < 8; i++) {
      size_t len = 0;
      const void* bytes =
          data.entries[i].acl ? tbs_sid_acl_bytes(data.entries[i].acl, &len) : nullptr;
      vob_eacl_entry_t& e = out.entries[out.count];
      e.kind = data.entries[i].kind;
      if (bytes && tbs_sid_acl_from_bytes(bytes, len, &e.acl) != 0) s = VOB_ST_FAIL;
      out.count++;
    }
    if (kind && k) *kind = k;
    db_effective_acl_free_data(d, &data);
    return s;
  });
  if (st != 0) {
    vob_rolemap_effective_acl_free_info(&out);
    return st;
  }
  *info = out;
  return 0;
}

void vob_rolemap_effective_acl_free_info(vob_eacl_info_t* info) {
  if (!info) return;
  for (int32_t i = 0; i < info->count && i < 8; i++) tbs_sid_acl_free(info->entries[i].acl);
  std::memset(info, 0, sizeof *info);
}

int vob_ob_scrub_containers(vob_vob_h_t_struct* h, int min_age, int* removed) {
  if (!h || min_age < 0 || !removed) return VOB_BAD_ARG();
  *removed = 0;
  std::string pool = h->storage + "/s/" VOB_SOURCE_POOL;
  // Under the write lock no change can name a container meanwhile; one
  // that wrote its file before the scrub started finds it gone and fails.
  return vob__call(h, 2, [&](db_handle_t* d) {
    DIR* dir = opendir(pool.c_str());
    if (!dir) return errno == ENOENT ? 0 : static_cast<int>(VOB_ST_FAIL);
    std::vector<std::string> gone;
    time_t now = time(nullptr);
    int s = 0;
    while (struct dirent* e = readdir(dir)) {
      if (!pool_file_name(e->d_name)) continue;
      struct stat sb;
      std::string full = pool + "/" + e->d_name;
      if (lstat(full.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
      if (now - sb.st_mtime < min_age) continue;
      std::string rel = std::string("s/" VOB_SOURCE_POOL "/") + e->d_name;
      db_dbid_t cont = 0;
      int32_t r = db_container_lookup(d, rel.c_str(), &cont);
      if (r == DB_ST_NOTHING || r == DB_ST_NOT_FOUND) {
        gone.push_back(full);
      } else if (r != 0) {
        s = vob__st(r);
        break;
      }
    }
    closedir(dir);
    if (s != 0) return s;
    for (const auto& f : gone)
      if (unlink(f.c_str()) == 0) ++*removed;
    return 0;
  });
}

}  // extern "C"
