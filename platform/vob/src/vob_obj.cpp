// vob_obj.cpp - objects: their kinds, names, identifiers, masters, locks,
// file status, selectors and events; versions, branches and types; the
// resolution of selectors and type names.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "os/clock.h"
#include "vob_int.h"

static_assert(sizeof(vob_fstat_db_t) == sizeof(fstat_db_t), "file status block is the engine's");

namespace {

// A name an object may be given: printable, no selector punctuation.
bool valid_name(const char* name) {
  if (!name || !*name || std::strlen(name) > 255) return false;
  for (const char* p = name; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Config specs quote names: blanks and double quotes would end them.
    if (c < 0x20 || c == 0x7f || c == '@' || c == '/' || c == ' ' || c == '"') return false;
  }
  return std::strchr(name, ':') == nullptr;
}

std::string repo_part(vob_vob_h_t_struct* v, bool universal) {
  if (!universal && !v->tag.empty()) return v->tag;
  char text[TBS_UUID_STR_SIZE];
  tbs_uuid_to_str(&v->family, text, sizeof text);
  return std::string("vobuuid:") + text;
}

// Kind, name and identifier of an object inside a read, from one read of
// its record.
int describe(db_handle_t* h, uint32_t dbid, vob_mtype_t* mtype, std::string* name, tbs_oid_t* oid) {
  char buf[1024] = "";
  int32_t s = db_obj_get_ident(h, dbid, mtype, oid, sizeof buf, buf);
  if (s != 0 && s != 1) return vob__st(s);
  *name = buf;
  return 0;
}

// How many described objects a handle keeps for its shared read.
constexpr size_t kKeptDescribed = 4;

// An object described in the shared read still open: one of the last few,
// or one a listing had described ahead of its lines.
const vob_vob_h_t_struct::described* kept_described(vob_vob_h_t_struct* v, uint32_t dbid) {
  // Both lists are good only in the read still open: its age is read once.
  const bool last = v->described_since == v->read_since;
  const bool ahead = !v->primed.kept.empty() && v->primed.since == v->read_since;
  if (!(last || ahead) || !vob__read_holds(v, v->read_since)) return nullptr;
  if (last)
    for (const auto& k : v->read_described)
      if (k.dbid == dbid) return &k;
  if (!ahead) return nullptr;
  // A listing asks them in the order they were described, each a few times.
  return v->primed.find(dbid, [](const auto& k) { return k.dbid; });
}

// describe in the shared read, remembered for the rest of that read.
int described(vob_vob_h_t_struct* v, uint32_t dbid, vob_mtype_t* mtype, std::string* name,
              tbs_oid_t* oid) {
  if (const auto* k = kept_described(v, dbid)) {
    *mtype = k->mtype;
    *name = k->name;
    *oid = k->oid;
    return 0;
  }
  int st = vob__call(v, 1, [&](db_handle_t* h) { return describe(h, dbid, mtype, name, oid); });
  if (st != 0 || !vob__read_holds(v, v->read_since)) return st;
  if (v->described_since != v->read_since) {
    v->read_described.clear();
    v->described_since = v->read_since;
  }
  if (v->read_described.size() == kKeptDescribed)
    v->read_described.erase(v->read_described.begin());
  v->read_described.push_back({dbid, *mtype, *name, *oid});
  return 0;
}

// The kind of an object described in the shared read still open.
bool kept_described_mtype(vob_vob_h_t_struct* v, uint32_t dbid, vob_mtype_t* mtype) {
  const auto* k = kept_described(v, dbid);
  if (k) *mtype = k->mtype;
  return k != nullptr;
}

// The name of an object described in the shared read still open: the same
// read of its record the engine's name call makes, cut alike.
bool kept_described_name(vob_vob_h_t_struct* v, uint32_t dbid, std::string* name) {
  const auto* k = kept_described(v, dbid);
  if (k) *name = k->name;
  return k != nullptr;
}

int copy_parts(size_t size, char* buf, std::initializer_list<const char*> parts);

// The selector of an object described as mtype, name and oid.
void selector_of(vob_vob_h_t_struct* v, bool universal, vob_mtype_t mtype, const std::string& name,
                 const tbs_oid_t& oid, std::string* out) {
  vob_objsel_kind_t kind = vob_utl_mtype_to_objsel_kind(mtype);
  if (mtype == VOB_MTYPE_VOB) {
    *out = "vob:" + repo_part(v, universal);
    return;
  }
  // A universal selector names the object by its identity, so that a
  // record holding it survives a rename (an object's name may change, its
  // OID never does).
  if (universal || kind == VOB_OBJSEL_NONE || name.empty()) {
    char text[TBS_OID_STR_SIZE];
    tbs_oid_to_str(&oid, text, sizeof text);
    *out = std::string("oid:") + text + "@" + repo_part(v, universal);
    return;
  }
  *out = std::string(vob_utl_objsel_kind_to_str(kind)) + ":" + name + "@" + repo_part(v, universal);
}

int selector(vob_vob_h_t_struct* v, uint32_t dbid, bool universal, std::string* out) {
  vob_mtype_t mtype = 0;
  std::string name;
  tbs_oid_t oid;
  int st = described(v, dbid, &mtype, &name, &oid);
  if (st != 0) return st;
  selector_of(v, universal, mtype, name, oid, out);
  return 0;
}

// The newest event of a kind on an object (kind 1: its creation).
int find_event(db_handle_t* h, uint32_t dbid, vob_evkind_t kind, db_dbid_t* found,
               db_event_info_t* info) {
  int32_t cursor = 0, n = 0;
  db_dbid_t batch[32];
  do {
    int32_t s = db_obj_next_events(h, dbid, 1, &cursor, 32, batch, &n);
    if (s != 0) {
      if (cursor) db_cursor_close(h, &cursor);
      return vob__st(s);
    }
    for (int i = 0; i < n; i++) {
      db_event_info_t ei;
      std::memset(&ei, 0, sizeof ei);
      int32_t s2 = db_event_get_info(h, batch[i], &ei);
      if (s2 != 0) {
        if (cursor) db_cursor_close(h, &cursor);
        return vob__st(s2);
      }
      if (static_cast<vob_evkind_t>(ei.ei_kind) == kind) {
        if (cursor) db_cursor_close(h, &cursor);
        *found = batch[i];
        if (info)
          *info = ei;
        else
          db_event_free(h, &ei);
        return 0;
      }
      db_event_free(h, &ei);
    }
  } while (cursor);
  return VOB_ST_NOT_FOUND;
}

char* area_dup(stg_area_t area, const char* text) {
  return stg_area_strdup(area, text ? text : "");
}

}  // namespace

int vob__obj_fstat(db_handle_t* d, uint32_t dbid, fstat_db_t* s) {
  int32_t r = db_obj_get_fstat_db(d, dbid, s);
  if (r != DB_ST_NOTHING) return vob__st(r);
  // Versions and branches are protected by their element.
  int32_t mtype = 0, ckout = 0;
  db_dbid_t elem = 0;
  tbs_oid_t oid;
  if (db_obj_get_view_info(d, dbid, 0, 0, &oid, &mtype, &elem, nullptr, nullptr, &ckout) != 0 ||
      !elem || elem == dbid)
    return vob__st(r);
  return vob__st(db_obj_get_fstat_db(d, elem, s));
}

extern "C" {

int vob_obj_exists(vob_vob_h_t_struct* h, uint32_t dbid, int* found) {
  if (!h || !found) return VOB_BAD_ARG();
  if (dbid == 0) {  // no object: nothing to ask
    *found = 0;
    return 0;
  }
  int32_t mtype = 0;
  int st =
      vob__call(h, 1, [&](db_handle_t* d) { return vob__st(db_obj_get_mtype(d, dbid, &mtype)); });
  if (st == VOB_ST_NOT_FOUND || (st == 0 && mtype == 0)) {
    *found = 0;
    return 0;
  }
  if (st == 0) *found = 1;
  return st;
}

int vob_obj_get_mtype(vob_vob_h_t_struct* h, uint32_t dbid, vob_mtype_t* mtype) {
  if (!h || !mtype || !dbid) return VOB_BAD_ARG();
  int32_t m = 0;
  if (vob__kept_kind(h, dbid, &m) || kept_described_mtype(h, dbid, &m)) {
    *mtype = m;
    return 0;
  }
  int st = vob__call(h, 1, [&](db_handle_t* d) { return vob__st(db_obj_get_mtype(d, dbid, &m)); });
  if (st == 0) *mtype = m;
  return st;
}

namespace {

// The objects' kinds, and their OIDs when oids is given, in one read.
int read_mtypes(vob_vob_h_t_struct* h, const uint32_t* dbids, size_t n, vob_mtype_t* mtypes,
                tbs_oid_t* oids) {
  std::vector<vob_mtype_t> got(n);
  std::vector<tbs_oid_t> got_oids(oids ? n : 0);
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    for (size_t i = 0; i < n; i++) {
      int s = oids ? vob__st(db_obj_get_info(d, dbids[i], nullptr, &got[i], nullptr, &got_oids[i]))
                   : vob__st(db_obj_get_mtype(d, dbids[i], &got[i]));
      if (s) return s;
    }
    return 0;
  });
  if (st) return st;
  std::copy(got.begin(), got.end(), mtypes);
  std::copy(got_oids.begin(), got_oids.end(), oids);
  return 0;
}

}  // namespace

int vob_obj_get_mtypes(vob_vob_h_t_struct* h, const uint32_t* dbids, int count,
                       vob_mtype_t* mtypes) {
  if (!h || !dbids || !mtypes || count < 0) return VOB_BAD_ARG();
  return read_mtypes(h, dbids, static_cast<size_t>(count), mtypes, nullptr);
}

int vob_obj_get_mtypes_oids(vob_vob_h_t_struct* h, const uint32_t* dbids, int count,
                            vob_mtype_t* mtypes, tbs_oid_t* oids) {
  if (!h || !dbids || !mtypes || !oids || count < 0) return VOB_BAD_ARG();
  const size_t n = static_cast<size_t>(count);
  // All kept by the read still open (a folder walked again): from memory.
  size_t i = 0;
  for (; i < n; i++) {
    int32_t m = 0;
    const tbs_oid_t* o = vob__kept_oid(h, dbids[i]);
    if (!o || !vob__kept_kind(h, dbids[i], &m)) break;
    mtypes[i] = m;
    oids[i] = *o;
  }
  if (i == n) return 0;
  int st = read_mtypes(h, dbids, n, mtypes, oids);
  if (st) return st;
  // A folder walk asks each entry's kind again (a label looked up on an
  // element spares the engine its read when the kind is known).
  vob__keep_kinds(h, n, dbids, mtypes, nullptr);
  vob__keep_oids(h, n, dbids, oids);
  return 0;
}

int vob_obj_is_dir(vob_vob_h_t_struct* h, uint32_t dbid, int* answer) {
  if (!answer) return VOB_BAD_ARG();
  vob_mtype_t m = 0;
  int st = vob_obj_get_mtype(h, dbid, &m);
  if (st == 0) *answer = m == VOB_MTYPE_NSDIR_ELEM || m == VOB_MTYPE_NSDIR_VERSION;
  return st;
}

int vob_obj_get_type(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t* type) {
  if (!h || !type || !dbid) return VOB_BAD_ARG();
  db_dbid_t t = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) { return vob__st(db_obj_get_type(d, dbid, &t)); });
  if (st == 0) *type = t;
  return st;
}

int vob_obj_get_oid(vob_vob_h_t_struct* h, uint32_t dbid, tbs_oid_t* oid) {
  if (!h || !oid || !dbid) return VOB_BAD_ARG();
  if (const tbs_oid_t* kept = vob__kept_oid(h, dbid)) {
    *oid = *kept;
    return 0;
  }
  tbs_oid_t o;
  int st = vob__call(h, 1, [&](db_handle_t* d) { return vob__get_oid(d, dbid, &o); });
  if (st == 0) {
    *oid = o;
    vob__keep_oids(h, 1, &dbid, &o);
  }
  return st;
}

int vob_obj_oid_to_dbid(vob_vob_h_t_struct* h, const tbs_oid_t* oid, uint32_t* dbid) {
  if (!h || !oid || !dbid) return VOB_BAD_ARG();
  db_dbid_t d = 0;
  int st =
      vob__call(h, 1, [&](db_handle_t* dh) { return vob__st(db_obj_oid_to_dbid(dh, oid, &d)); });
  if (st == 0) *dbid = d;
  return st;
}

int vob_obj_oids_get_mtypes(vob_vob_h_t_struct* h, int count, const tbs_oid_t* oids,
                            uint32_t* dbids, vob_mtype_t* mtypes) {
  if (!h || count < 0 || (count > 0 && (!oids || !dbids || !mtypes))) return VOB_BAD_ARG();
  std::vector<db_dbid_t> ds(static_cast<size_t>(count), 0);
  std::vector<int32_t> ms(static_cast<size_t>(count), 0);
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    for (size_t i = 0; i < ds.size(); i++) {
      int s = vob__st(db_obj_oid_get_info(d, &oids[i], &ds[i], nullptr, &ms[i], nullptr));
      if (s == VOB_ST_NOT_FOUND) {
        ds[i] = 0;
        ms[i] = 0;
      } else if (s) {
        return s;
      }
    }
    return 0;
  });
  if (st) return st;
  std::copy(ds.begin(), ds.end(), dbids);
  std::copy(ms.begin(), ms.end(), mtypes);
  return 0;
}

int vob_obj_oid_get_mtype(vob_vob_h_t_struct* h, const tbs_oid_t* oid, uint32_t* dbid,
                          vob_mtype_t* mtype) {
  if (!h || !oid || !dbid || !mtype) return VOB_BAD_ARG();
  db_dbid_t d = 0;
  int32_t m = 0;
  int st = vob__call(h, 1, [&](db_handle_t* dh) {
    return vob__st(db_obj_oid_get_info(dh, oid, &d, nullptr, &m, nullptr));
  });
  if (st == 0) {
    *dbid = d;
    *mtype = m;
  }
  return st;
}

int vob_obj_get_name(vob_vob_h_t_struct* h, uint32_t dbid, size_t size, char* buf) {
  if (!h || !buf || !size || !dbid) return VOB_BAD_ARG();
  // A listing names the object it has just described: no second read.
  std::string kept;
  if (kept_described_name(h, dbid, &kept)) return vob__copy(kept, size, buf);
  char name[1024] = "";
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t s = db_obj_get_name(d, dbid, sizeof name, name);
    return s == 1 ? 0 : vob__st(s);
  });
  return st ? st : vob__copy(name, size, buf);
}

int vob_type_get_name(vob_vob_h_t_struct* h, uint32_t type, size_t size, char* buf) {
  return vob_obj_get_name(h, type, size, buf);
}

int vob_obj_get_master(vob_vob_h_t_struct* h, uint32_t dbid, int, uint32_t* replica) {
  if (!h || !replica || !dbid) return VOB_BAD_ARG();
  db_dbid_t r = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) { return vob__st(db_obj_get_master(d, dbid, &r)); });
  if (st == 0 && r == 0) st = vob_ob_get_wk_obj(h, VOB_WKOBJ_THIS_REPLICA, &r);
  if (st == 0) *replica = r;
  return st;
}

int vob_obj_get_lock(vob_vob_h_t_struct* h, uint32_t dbid, int, int, vob_lock_info_t* info) {
  if (!h || !info || !dbid) return VOB_BAD_ARG();
  vob_lock_info_t out{};
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    db_lock_info_t li{0, nullptr};
    uint32_t word = 0;
    int s = vob__st(db_obj_get_lock_info(d, dbid, &li, &word));
    if (s != 0) return s;
    out.locked = 1;
    out.obsolete = (word & VOB_LOCK_OBSOLETE) != 0;
    out.nusers = li.count;
    if (li.count > 0) {
      out.users = static_cast<char**>(calloc(static_cast<size_t>(li.count), sizeof(char*)));
      for (int i = 0; out.users && i < li.count; i++)
        out.users[i] = strdup(li.users[i] ? li.users[i] : "");
      if (!out.users) out.nusers = 0;
    }
    db_free_lock_info(d, &li);
    return 0;
  });
  if (st == 0) *info = out;
  return st;
}

int vob_ob_free_lock_info(vob_vob_h_t_struct*, vob_lock_info_t* info) {
  if (!info) return VOB_BAD_ARG();
  for (int i = 0; info->users && i < info->nusers; i++) free(info->users[i]);
  free(info->users);
  std::memset(info, 0, sizeof *info);
  return 0;
}

int vob_obj_set_lock(vob_vob_h_t_struct* h, uint32_t dbid, int nusers, const char* const* users,
                     int obsolete, vob_event_info_t* event) {
  if (!h || !dbid || nusers < 0 || (nusers > 0 && !users)) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    db_lock_info_t li{nusers, const_cast<char**>(users)};
    int s = vob__st(db_obj_set_lock(d, dbid, &li, obsolete ? VOB_LOCK_OBSOLETE : 0));
    if (s == 0) s = vob__write_event(d, dbid, VOB_EVKIND_LOCK, VOB_OP_NONE, event);
    if (s == 0) VOB_FAULT_POINT("vob.obj.lock");
    return s;
  });
}

int vob_obj_get_fstat_db(vob_vob_h_t_struct* h, uint32_t dbid, int, vob_fstat_db_t* st_out) {
  if (!h || !st_out || !dbid) return VOB_BAD_ARG();
  fstat_db_t s{};
  int st = vob__call(h, 1, [&](db_handle_t* d) { return vob__obj_fstat(d, dbid, &s); });
  if (st == 0) std::memcpy(st_out, &s, sizeof s);
  return st;
}

int vob_obj_get_selector(vob_vob_h_t_struct* h, uint32_t dbid, size_t size, char* buf) {
  if (!h || !buf || !dbid) return VOB_BAD_ARG();
  vob_mtype_t mtype = 0;
  std::string name;
  tbs_oid_t oid;
  int st = described(h, dbid, &mtype, &name, &oid);
  if (st != 0) return st;
  // A named object of a tagged repository, as listings name each line's
  // object: its parts go straight into buf, cut as a copy of the whole.
  const vob_objsel_kind_t kind = vob_utl_mtype_to_objsel_kind(mtype);
  if (size && mtype != VOB_MTYPE_VOB && kind != VOB_OBJSEL_NONE && !name.empty() && !h->tag.empty())
    return copy_parts(size, buf,
                      {vob_utl_objsel_kind_to_str(kind), ":", name.c_str(), "@", h->tag.c_str()});
  std::string s;
  selector_of(h, false, mtype, name, oid, &s);
  return vob__copy(s, size, buf);
}

int vob_obj_get_uselector(vob_vob_h_t_struct* h, uint32_t dbid, size_t size, char* buf) {
  if (!h || !buf || !dbid) return VOB_BAD_ARG();
  std::string s;
  int st = selector(h, dbid, true, &s);
  return st ? st : vob__copy(s, size, buf);
}

int vob_obj_get_selector_kind(vob_vob_h_t_struct* h, uint32_t dbid, vob_objsel_kind_t* kind) {
  if (!kind) return VOB_BAD_ARG();
  vob_mtype_t m = 0;
  int st = vob_obj_get_mtype(h, dbid, &m);
  if (st) return st;
  *kind = vob_utl_mtype_to_objsel_kind(m);
  if (m != VOB_MTYPE_CG_ACTIVITY) return 0;
  // An older method object is selected by the kind its activity type is.
  static const struct {
    vob_wkobj_t type;
    vob_objsel_kind_t kind;
  } older[] = {{34, VOB_OBJSEL_ACTIVITY},
               {55, VOB_OBJSEL_FOLDER},
               {56, VOB_OBJSEL_PROJECT},
               {57, VOB_OBJSEL_STREAM},
               {61, VOB_OBJSEL_COMPONENT}};
  uint32_t type = 0;
  if (vob_obj_get_type(h, dbid, &type) != 0 || !type) return 0;
  for (const auto& o : older) {
    uint32_t wk = 0;
    if (vob_ob_get_wk_obj(h, o.type, &wk) == 0 && wk == type) *kind = o.kind;
  }
  return 0;
}

// Outside a view, an object is known by its name, else by its selector.
int vob_obj_get_any_name(vob_vob_h_t_struct* h, uint32_t dbid, const char*, int, size_t size,
                         char* buf) {
  if (!h || !buf || !size || !dbid) return VOB_BAD_ARG();
  vob_mtype_t mtype = 0;
  std::string name;
  tbs_oid_t oid;
  int st = described(h, dbid, &mtype, &name, &oid);
  if (st != 0) return st;
  if (mtype == VOB_MTYPE_VOB) return vob__copy(repo_part(h, false), size, buf);
  if (!name.empty()) return vob__copy(name, size, buf);
  std::string sel;
  st = selector(h, dbid, false, &sel);
  return st ? st : vob__copy(sel, size, buf);
}

int vob_obj_set_name(vob_vob_h_t_struct* h, uint32_t dbid, int, const char* name, int,
                     vob_event_info_t* event, int, int) {
  if (!h || !dbid || !name) return VOB_BAD_ARG();
  if (!valid_name(name)) return VOB_ST_INVALID;
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t mtype = 0;
    int s = vob__st(db_obj_get_mtype(d, dbid, &mtype));
    if (s) return s;
    db_dbid_t other = 0;
    int32_t r = db_obj_resolve_name(d, mtype, name, &other);
    if (r == 0 && other != 0 && other != dbid) return static_cast<int>(VOB_ST_EXISTS);
    s = vob__st(db_obj_set_name(d, dbid, name));
    // A kill here ends the transaction unfinished: the old name stays.
    VOB_FAULT_POINT("vob.obj.set_name");
    return s ? s : vob__write_event(d, dbid, VOB_EVKIND_MODIFY, VOB_OP_RENAME, event);
  });
}

int vob_obj_set_master_int(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t replica, int, int, int,
                           vob_event_info_t* event, int) {
  if (!h || !dbid || !replica) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t mtype = 0;
    int s = vob__st(db_obj_get_mtype(d, replica, &mtype));
    if (s) return s;
    if (mtype != VOB_MTYPE_REPLICA) return static_cast<int>(VOB_ST_INVALID);
    s = vob__st(db_obj_set_master(d, dbid, replica));
    return s ? s : vob__write_event(d, dbid, VOB_EVKIND_MODIFY, VOB_OP_CHMASTER, event, replica);
  });
}

int vob_obj_find_event(vob_vob_h_t_struct* h, uint32_t dbid, vob_evkind_t kind, stg_area_t area,
                       vob_event_t* event) {
  if (!h || !dbid || !area || !event) return VOB_BAD_ARG();
  vob_event_t out{};
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    db_event_info_t ei;
    db_dbid_t id = 0;
    int s = find_event(d, dbid, kind, &id, &ei);
    if (s) return s;
    out.event = id;
    out.kind = static_cast<vob_evkind_t>(ei.ei_kind);
    out.time = vob__event_time(ei);
    out.op = static_cast<vob_op_t>(ei.ei_op);
    out.ref_obj = ei.ei_ref_obj;
    out.login = area_dup(area, ei.ei_login);
    out.group = area_dup(area, ei.ei_group);
    out.host = area_dup(area, ei.ei_host);
    out.comment = area_dup(area, ei.ei_comment);
    out.fullname = area_dup(area, ei.ei_full_name);
    db_event_free(d, &ei);
    return 0;
  });
  if (st == 0) *event = out;
  return st;
}

int vob_obj_find_eventh(vob_vob_h_t_struct* h, uint32_t dbid, vob_evkind_t kind, uint32_t* event) {
  if (!h || !dbid || !event) return VOB_BAD_ARG();
  db_dbid_t id = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) { return find_event(d, dbid, kind, &id, nullptr); });
  if (st == 0) *event = id;
  return st;
}

int vob_event_change_comment(vob_vob_h_t_struct* h, uint32_t event, const char* comment,
                             const char*, int mode) {
  if (!h || !event || !comment || (mode != 1 && mode != 3)) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    std::string text = comment;
    if (mode == 1) {
      db_event_info_t ei;
      std::memset(&ei, 0, sizeof ei);
      int s = vob__st(db_event_get_info(d, event, &ei));
      if (s) return s;
      text = std::string(ei.ei_comment ? ei.ei_comment : "") + comment;
      db_event_free(d, &ei);
    }
    int s = vob__st(db_event_set_comment(d, event, text.c_str()));
    db_dbid_t obj = 0, elem = 0;
    if (s == 0) s = vob__st(db_event_get_obj(d, event, &obj, &elem));
    vob_event_info_t ev{};
    return s ? s : vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_CHEVENT, &ev, event);
  });
}

int vob_event_info_get_curr(vob_vob_h_t_struct*, stg_area_t, vob_event_info_t* event) {
  if (!event) return VOB_BAD_ARG();
  std::memset(event, 0, sizeof *event);
  event->filled = 1;
  event->uid = static_cast<int32_t>(geteuid());
  event->gid = static_cast<int32_t>(getegid());
  event->time = static_cast<int32_t>(os_clock_seconds());
  return 0;
}

int vob_event_info_free(vob_event_info_t* event) {
  if (!event) return VOB_BAD_ARG();
  std::memset(event, 0, sizeof *event);
  return 0;
}

int vob_ver_is_checked_out(vob_vob_h_t_struct* h, uint32_t dbid, int* answer) {
  if (!h || !dbid || !answer) return VOB_BAD_ARG();
  int32_t raw = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t ck = 0;
    raw = db_ver_get_ckout(d, dbid, &ck);
    return raw == DB_ST_NOTHING ? 0 : vob__st(raw);
  });
  if (st == 0) *answer = raw == 0;
  return st;
}

int vob_ver_get_elem(vob_vob_h_t_struct* h, uint32_t ver, uint32_t* elem) {
  if (!h || !ver || !elem) return VOB_BAD_ARG();
  db_dbid_t e = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) { return vob__st(db_ver_get_elem(d, ver, &e)); });
  if (st == 0) *elem = e;
  return st;
}

int vob_branch_get_elem(vob_vob_h_t_struct* h, uint32_t bra, uint32_t* elem) {
  if (!h || !bra || !elem) return VOB_BAD_ARG();
  db_dbid_t e = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) { return vob__st(db_branch_get_elem(d, bra, &e)); });
  if (st == 0) *elem = e;
  return st;
}

int vob_ver_next_labels(vob_vob_h_t_struct* h, uint32_t ver, vob_cursor_h_t_struct** cursor,
                        int max, uint32_t* lbtypes, int* count) {
  if (!h || !ver || !lbtypes || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_ver_next_labels(d, ver, id, max, lbtypes, n);
  });
}

int vob_obj_next_attrs(vob_vob_h_t_struct* h, uint32_t dbid, vob_cursor_h_t_struct** cursor,
                       int max, uint32_t* attr_types, int* count) {
  if (!h || !dbid || !attr_types || max <= 0) return VOB_BAD_ARG();
  std::vector<db_attr_value_t> values(static_cast<size_t>(max));
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_obj_next_attrs(d, dbid, id, max, attr_types, values.data(), n);
  });
}

int vob_obj_next_triggers(vob_vob_h_t_struct* h, uint32_t dbid, vob_cursor_h_t_struct** cursor,
                          int max, uint32_t* trtypes, int* count) {
  if (!h || !dbid || !trtypes || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_obj_next_trtypes(d, dbid, 1, id, max, trtypes, n);  // the attached list
  });
}

int vob_resolve_type(vob_vob_h_t_struct* h, vob_mtype_t mtype, const char* name, int, int,
                     uint32_t* dbid) {
  if (!h || !name || !dbid) return VOB_BAD_ARG();
  db_dbid_t d = 0;
  int st = vob__call(
      h, 1, [&](db_handle_t* dh) { return vob__st(db_obj_resolve_name(dh, mtype, name, &d)); });
  if (st == 0 && d == 0) st = VOB_ST_NOT_FOUND;
  if (st == 0) *dbid = d;
  return st;
}

int vob_resolve_general(const char* sel, vob_objsel_kind_t kind, vob_vob_h_t_struct* h, int options,
                        vob_vob_h_t_struct** out_vob, uint32_t* out_dbid, int, int) {
  if (!sel || !out_vob || !out_dbid) return VOB_BAD_ARG();
  char name[1024], repo[1024];
  vob_objsel_kind_t k = 0;
  if (vob_utl_parse_objsel(sel, 0, &k, name, sizeof name, repo, sizeof repo) != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Invalid object selector: \"%s\".\n", sel);
    return VOB_ST_INVALID;
  }
  return vob_resolve_general_parsed(k, name, repo, kind, h, options, out_vob, out_dbid);
}

int vob_resolve_general_parsed(vob_objsel_kind_t k, const char* name, const char* repo,
                               vob_objsel_kind_t kind, vob_vob_h_t_struct* h, int options,
                               vob_vob_h_t_struct** out_vob, uint32_t* out_dbid) {
  if (!name || !out_vob || !out_dbid) return VOB_BAD_ARG();
  if (!repo) repo = "";
  // Option bit 1: quiet, the caller reports a name that does not resolve.
  const bool loud = (options & 1) == 0;
  // The selector as the user would have typed it, for messages.
  std::string sel = k ? std::string(vob_utl_objsel_kind_to_str(k)) + ":" : std::string();
  sel += name;
  if (*repo) sel += std::string("@") + repo;
  // An OID names one object whatever its kind: the caller tells a wrong one.
  if (k != VOB_OBJSEL_NONE && kind != VOB_OBJSEL_NONE && k != kind && k != VOB_OBJSEL_OID) {
    if (loud)
      imsg_print(IMSG_ERROR, nullptr, -1, "Object selector \"%s\" does not name a %s.\n",
                 sel.c_str(), vob_utl_objsel_kind_to_str(kind));
    return VOB_ST_INVALID;
  }
  if (k == VOB_OBJSEL_NONE) k = kind;
  vob_vob_h_t_struct* v = h;
  if (k == VOB_OBJSEL_VOB) {
    int st = vob_resolve_vob(name, 0, &v);
    if (st == VOB_ST_NOT_FOUND)
      if (loud) imsg_print(IMSG_ERROR, nullptr, -1, "Unable to find repository \"%s\".\n", name);
    if (st != 0) return st;
    uint32_t d = 0;
    st = vob_ob_get_wk_obj(v, VOB_WKOBJ_VOB, &d);
    if (st == 0) {
      *out_vob = v;
      *out_dbid = d;
    }
    return st;
  }
  if (*repo) {
    int st = vob_resolve_vob(repo, 0, &v);
    if (st == VOB_ST_NOT_FOUND)
      if (loud) imsg_print(IMSG_ERROR, nullptr, -1, "Unable to find repository \"%s\".\n", repo);
    if (st != 0) return st;
  }
  if (!v && !*repo && k != VOB_OBJSEL_NONE) {
    // A selector without its repository names one of the current
    // directory's repository (a mount point or a view's copy of it).
    uint32_t here = 0;
    int st = vob_resolve_vob(".", 0, &v);
    if (st != 0) st = vob_resolve_l_vob_obj(".", 1, &v, &here);
    if (st != 0) {
      if (loud)
        imsg_print(IMSG_ERROR, nullptr, -1, "Unable to determine the repository of \"%s\".\n",
                   sel.c_str());
      return st;
    }
  }
  char view_tag[256];
  if (k == VOB_OBJSEL_NONE && name[0] == '/' && !*repo &&
      vob_utl_get_view_from_path(name, sizeof view_tag, view_tag) == 0) {
    // A pathname in a view names the version loaded there; any other name
    // is taken as before.
    int st = vob_resolve_l_vob_obj(name, 0, out_vob, out_dbid);
    if (st != VOB_ST_NOT_FOUND) return st;
  }
  if (!v || !*name) return VOB_BAD_ARG();
  // "<kind>:oid:<OID>" names the object by identity too (no name holds ":").
  if (k != VOB_OBJSEL_OID && std::strncmp(name, "oid:", 4) == 0) {
    k = VOB_OBJSEL_OID;
    name += 4;
  }
  db_dbid_t d = 0;
  int st;
  // A hyperlink has no name: "hlink:<OID>", as vob_hlink_get_idstr prints
  // it, names it by identity, and only a hyperlink answers.
  tbs_oid_t hl_oid;
  if (k == VOB_OBJSEL_HLINK && tbs_str_to_oid(name, &hl_oid) == 0) {
    int32_t m = 0;
    st = vob__call(v, 1, [&](db_handle_t* dh) {
      int s = vob__st(db_obj_oid_to_dbid(dh, &hl_oid, &d));
      if (s == 0) s = vob__st(db_obj_get_mtype(dh, d, &m));
      if (s == 0 && m != VOB_MTYPE_HLINK) s = VOB_ST_NOT_FOUND;
      return s;
    });
  } else if (k == VOB_OBJSEL_OID) {
    tbs_oid_t oid;
    if (tbs_str_to_oid(name, &oid) != 0) {
      if (loud)
        imsg_print(IMSG_ERROR, nullptr, -1, "Invalid object selector: \"%s\".\n", sel.c_str());
      return VOB_ST_INVALID;
    }
    st =
        vob__call(v, 1, [&](db_handle_t* dh) { return vob__st(db_obj_oid_to_dbid(dh, &oid, &d)); });
  } else {
    vob_mtype_t m = vob_utl_objsel_kind_to_mtype(k);
    if (m == 0) {
      if (loud)
        imsg_print(IMSG_ERROR, nullptr, -1, "Invalid object selector: \"%s\".\n", sel.c_str());
      return VOB_ST_INVALID;
    }
    st = vob__call(v, 1,
                   [&](db_handle_t* dh) { return vob__st(db_obj_resolve_name(dh, m, name, &d)); });
    if (st == 0 && d == 0) st = VOB_ST_NOT_FOUND;
  }
  if (st == VOB_ST_NOT_FOUND)
    if (loud) imsg_print(IMSG_ERROR, nullptr, -1, "Object not found: \"%s\".\n", sel.c_str());
  if (st != 0) return st;
  *out_vob = v;
  *out_dbid = d;
  return 0;
}

}  // extern "C"

// ---- a name from one read of the object ----

namespace {

// As vob__copy of the parts joined: cut to size - 1 with VOB_ST_FAIL.
int copy_parts(size_t size, char* buf, std::initializer_list<const char*> parts) {
  size_t at = 0;
  for (const char* p : parts) {
    const size_t n = strlen(p);
    if (at + n >= size) {
      memcpy(buf + at, p, size - 1 - at);
      buf[size - 1] = '\0';
      return VOB_ST_FAIL;
    }
    memcpy(buf + at, p, n);
    at += n;
  }
  buf[at] = '\0';
  return 0;
}

}  // namespace

// The name vob_obj_get_any_name prints, from the object's kind, OID and
// name alone: a repository by its tag, a named object by its name, any
// other by its OID selector.
namespace {

// The plain name of an object read as mtype, oid and name, into buf.
int plain_text(vob_vob_h_t_struct* h, int32_t mtype, const tbs_oid_t& oid, const char* name,
               size_t size, char* buf) {
  if (mtype != VOB_MTYPE_VOB && name[0]) return copy_parts(size, buf, {name});
  // Named by the thousand: the text is put together in buf itself.
  const std::string by_uuid = h->tag.empty() ? repo_part(h, false) : std::string();
  const char* repo = h->tag.empty() ? by_uuid.c_str() : h->tag.c_str();
  if (mtype == VOB_MTYPE_VOB) return copy_parts(size, buf, {repo});
  char text[TBS_OID_STR_SIZE];
  tbs_oid_to_str(&oid, text, sizeof text);
  return copy_parts(size, buf, {"oid:", text, "@", repo});
}

constexpr size_t kNameRoom = 1024;  // the room a name is read into

}  // namespace

extern "C" int vob_obj_get_plain_name(vob_vob_h_t_struct* h, uint32_t dbid, size_t size,
                                      char* buf) {
  if (!h || !buf || !size || !dbid) return VOB_BAD_ARG();
  int32_t mtype = 0;
  tbs_oid_t oid;
  char name[kNameRoom];  // filled by the read
  name[0] = '\0';
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t s = db_obj_get_ident(d, dbid, &mtype, &oid, sizeof name, name);
    return s == 0 || s == 1 ? 0 : vob__st(s);
  });
  if (st != 0) return st;
  return plain_text(h, mtype, oid, name, size, buf);
}

namespace {

// Names of many objects, 64 to an engine read of at most `room` bytes a
// name: each answered as `one` answers it alone; `each` makes one name's
// text from the read's fields (and whether the read cut the name).  A read
// that fails part way gives the failed object the status `failed` says for
// it.
template <class One, class Each, class Failed>
int objs_names(vob_vob_h_t_struct* h, int n, const uint32_t* ids, size_t size, char* bufs, int* sts,
               size_t room, One one, Each each, Failed failed) {
  if (!h || n < 0 || (n > 0 && (!ids || !bufs || !sts)) || !size) return VOB_BAD_ARG();
  constexpr int kAsk = 64;
  thread_local std::vector<int32_t> mtypes(kAsk), cut(kAsk);
  thread_local std::vector<tbs_oid_t> oids(kAsk);
  // Left uninitialised: the read fills each name's room it uses, and a
  // process keeps only the pages of the names it read.
  thread_local std::unique_ptr<char[]> names(new char[kAsk * kNameRoom]);
  for (int at = 0; at < n;) {
    if (!ids[at]) {  // answered as its own call answers it
      sts[at] = one(h, ids[at], size, bufs + static_cast<size_t>(at) * size);
      at++;
      continue;
    }
    int m = 0;
    while (m < kAsk && at + m < n && ids[at + m]) m++;
    int32_t got = 0;
    const int st = vob__call(h, 1, [&](db_handle_t* d) {
      return vob__st(db_objs_get_idents(d, m, ids + at, mtypes.data(), oids.data(),
                                        static_cast<int32_t>(room), names.get(), cut.data(), &got));
    });
    if (st != 0 && (got < 0 || got >= m)) return st;  // not a failure of one read
    for (int k = 0; k < got; k++) {
      const size_t i = static_cast<size_t>(at + k), j = static_cast<size_t>(k);
      sts[i] = each(mtypes[j], oids[j], names.get() + j * room, cut[j] != 0, bufs + i * size);
    }
    at += got;
    if (st != 0) {
      sts[at] = failed(st, ids[at], bufs + static_cast<size_t>(at) * size);
      at++;
    }
  }
  return 0;
}

}  // namespace

extern "C" int vob_objs_get_names(vob_vob_h_t_struct* h, int n, const uint32_t* ids, size_t size,
                                  char* bufs, int* sts) {
  // Read no longer than a caller that keeps less than the room keeps: a
  // name the read cut at the caller's room fails as the copy of a longer
  // one would.  (A name cut at the room itself is read as one read alone
  // reads it.)
  const bool shorter = size < kNameRoom;
  const size_t room = shorter ? size : kNameRoom;
  return objs_names(
      h, n, ids, size, bufs, sts, room, vob_obj_get_name,
      // The engine's name call cuts alike and counts a cut name as read.
      [&](int32_t, const tbs_oid_t&, const char* name, bool cut, char* buf) {
        const int st = vob__copy(name, size, buf);
        return cut && shorter ? VOB_ST_FAIL : st;
      },
      // The read that failed is asked alone, for the status its own call gives.
      [&](int, uint32_t id, char* buf) { return vob_obj_get_name(h, id, size, buf); });
}

extern "C" int vob_objs_get_plain_names(vob_vob_h_t_struct* h, int n, const uint32_t* ids,
                                        size_t size, char* bufs, int* sts) {
  return objs_names(
      h, n, ids, size, bufs, sts, kNameRoom, vob_obj_get_plain_name,
      [&](int32_t mtype, const tbs_oid_t& oid, const char* name, bool, char* buf) {
        return plain_text(h, mtype, oid, name, size, buf);
      },
      // The read that failed: its status, as its own call gives it.
      [](int st, uint32_t, char*) { return st; });
}

extern "C" int vob_objs_get_idents(vob_vob_h_t_struct* h, int n, const uint32_t* ids,
                                   int32_t* mtypes, tbs_oid_t* oids, char* names, int* sts) {
  static_assert(VOB_IDENT_NAME_ROOM == kNameRoom, "the room a plain name is read into");
  if (!mtypes || !oids) return VOB_BAD_ARG();
  return objs_names(
      h, n, ids, kNameRoom, names, sts, kNameRoom,
      // A null id names nothing: left unread (not reported).
      [](vob_vob_h_t_struct*, uint32_t, size_t, char*) { return VOB_ST_INVALID; },
      [&](int32_t mtype, const tbs_oid_t& oid, const char* name, bool, char* buf) {
        const size_t i = static_cast<size_t>(buf - names) / kNameRoom;
        mtypes[i] = mtype;
        oids[i] = oid;
        std::memcpy(buf, name, std::strlen(name) + 1);
        return 0;
      },
      [](int st, uint32_t, char*) { return st; });
}

extern "C" int vob_obj_ident_plain_name(vob_vob_h_t_struct* h, int32_t mtype, const tbs_oid_t* oid,
                                        const char* name, size_t size, char* buf) {
  if (!h || !oid || !name || !buf || !size) return VOB_BAD_ARG();
  return plain_text(h, mtype, *oid, name, size, buf);
}

namespace {

// The most locked objects a shared read keeps the list of.
constexpr int32_t kKeptLocks = 256;

// Lists the repository's locked objects in the shared read for the rest of
// it; false when the list cannot be had (the caller asks the object alone).
bool keep_locks(vob_vob_h_t_struct* v) {
  std::vector<uint32_t> ids(static_cast<size_t>(kKeptLocks));
  int32_t cursor = 0, n = 0;
  const int st = vob__call(v, 1, [&](db_handle_t* d) {
    int32_t s = db_next_locked_objs(d, &cursor, kKeptLocks, ids.data(), &n);
    // A cursor left open: more locked objects than are kept.
    if (cursor) db_cursor_close(d, &cursor);
    return vob__st(s);
  });
  if (st != 0 || n < 0 || !vob__read_holds(v, v->read_since)) return false;
  v->read_locked_all = n < kKeptLocks;
  ids.resize(v->read_locked_all ? static_cast<size_t>(n) : 0);
  std::sort(ids.begin(), ids.end());
  v->read_locked = std::move(ids);
  v->locks_since = v->read_since;
  return true;
}

}  // namespace

extern "C" int vob_obj_may_be_locked(vob_vob_h_t_struct* h, uint32_t dbid) {
  if (!vob__valid(h) || !dbid || h->change_depth > 0) return 1;
  if (!vob__read_holds(h, h->locks_since) && !keep_locks(h)) return 1;
  const auto& ids = h->read_locked;
  // A list cut short tells nothing of the objects it does not hold.
  return !h->read_locked_all || std::binary_search(ids.begin(), ids.end(), dbid) ? 1 : 0;
}

namespace {

// The most objects described ahead that a shared read keeps: a listing's
// batch, and a nested listing's inside it.
constexpr size_t kKeptPrimed = 256;
// The room a name described ahead is read into. A listing's names are short,
// and 64 rooms of a whole name's length would touch 64 KiB of a short
// command's heap; a longer name, cut by that read, is left to its own call.
constexpr size_t kPrimedRoom = 256;

}  // namespace

extern "C" int vob_objs_describe(vob_vob_h_t_struct* h, int n, const uint32_t* ids) {
  if (!h || n < 0 || (n > 0 && !ids)) return VOB_BAD_ARG();
  if (!vob__valid(h) || h->change_depth > 0) return 0;
  constexpr int kAsk = 64;
  thread_local std::vector<int32_t> mtypes(kAsk), cut(kAsk);
  thread_local std::vector<tbs_oid_t> oids(kAsk);
  // Uninitialised, as the names' read above keeps its own.
  thread_local std::unique_ptr<char[]> names(new char[kAsk * kPrimedRoom]);
  uint32_t ask[kAsk];
  for (int at = 0; at < n;) {
    int m = 0;
    for (; at < n && m < kAsk; at++)
      if (ids[at]) ask[m++] = ids[at];
    if (m == 0) break;
    int32_t got = 0;
    // A read that fails stops the batch: that object and the rest are left
    // to their own calls, which report them as always.
    const int st = vob__call(h, 1, [&](db_handle_t* d) {
      return vob__st(db_objs_get_idents(d, m, ask, mtypes.data(), oids.data(),
                                        static_cast<int32_t>(kPrimedRoom), names.get(), cut.data(),
                                        &got));
    });
    if (!vob__read_holds(h, h->read_since) || got <= 0) return 0;
    auto& p = h->primed.room(h->read_since, static_cast<size_t>(got), kKeptPrimed);
    for (int k = 0; k < got; k++)
      if (!cut[static_cast<size_t>(k)])
        p.push_back({ask[k], mtypes[static_cast<size_t>(k)],
                     std::string(names.get() + static_cast<size_t>(k) * kPrimedRoom),
                     oids[static_cast<size_t>(k)]});
    if (st != 0) return 0;
  }
  return 0;
}
