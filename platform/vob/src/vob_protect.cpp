// vob_protect.cpp - the owner, group and permission bits of an object and
// the role map that protects it.  Only root, the repository's owner or the
// object's own owner changes them, and only the first two give an object
// away to another owner.
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "db/db_sec_api.h"
#include "ks/credutl.h"
#include "os/stgprot.h"
#include "vob/vob_ver.h"
#include "vob_data.h"

namespace {

constexpr vob_mtype_t kLabelType = 20, kRolemap = 44;
constexpr uint32_t kModeBits = 0x3FFFF;

// 0 when the process may change the protection of an object owned by
// owner (to new_owner, null when the owner stays).
int may_protect(vob_vob_h_t_struct* h, const uint8_t* owner, const uint8_t* new_owner) {
  int privileged = 0;
  if (vob_ob_is_privileged(h, &privileged) == 0 && privileged) return 0;
  credutl_sid_t me;
  credutl_uid_to_sid(geteuid(), &me);
  if (credutl_sid_eq(owner, me.bytes) && (!new_owner || credutl_sid_eq(new_owner, me.bytes)))
    return 0;
  vob__say("Only the owner of the object or of the repository may change its protection.\n");
  return VOB_ST_FAIL;
}

// Whether every entry below dir already has the owner and group (-1: any).
thread_local int64_t g_uid = -1, g_gid = -1;
thread_local bool g_correct = true;

int check_entry(const char*, const struct stat* sb, int, struct FTW*) {
  if ((g_uid >= 0 && sb->st_uid != static_cast<uid_t>(g_uid)) ||
      (g_gid >= 0 && sb->st_gid != static_cast<gid_t>(g_gid))) {
    g_correct = false;
    return 1;  // one is enough
  }
  return 0;
}

bool tree_correct(const std::string& dir, int64_t uid, int64_t gid) {
  g_uid = uid;
  g_gid = gid;
  g_correct = true;
  nftw(dir.c_str(), check_entry, 32, FTW_PHYS | FTW_MOUNT);
  return g_correct;
}

// The storage but its pools, which protectvob handles one by one: a pool
// left as it was stays so, and no container is changed twice.
int protect_rest(const std::string& stg, const std::vector<std::string>& pools,
                 const server_protect_spec_t& spec) {
  if (server_protect_fsobj(stg.c_str(), &spec) != 0) return -1;
  auto entries = [](const std::string& dir, std::vector<std::string>* out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    while (struct dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) out->push_back(e->d_name);
    closedir(d);
    return 0;
  };
  std::vector<std::string> top;
  if (entries(stg, &top) != 0) return -1;
  for (const auto& t : top) {
    std::string path = stg + "/" + t;
    struct stat sb;
    bool kinds =
        (t == "s" || t == "c" || t == "d") && lstat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
    if (!kinds) {
      if (server_protect_tree(path.c_str(), &spec, nullptr) != 0) return -1;
      continue;
    }
    if (server_protect_fsobj(path.c_str(), &spec) != 0) return -1;
    std::vector<std::string> inner;
    if (entries(path, &inner) != 0) return -1;
    for (const auto& n : inner) {
      std::string rel = t + "/" + n;
      if (std::find(pools.begin(), pools.end(), rel) != pools.end()) continue;
      if (server_protect_tree((stg + "/" + rel).c_str(), &spec, nullptr) != 0) return -1;
    }
  }
  return 0;
}

}  // namespace

struct vob_protectvob_scan {
  std::vector<std::string> pools;  // relative to the storage: "s/sdft", ...
  std::vector<bool> correct;
  size_t next = 0;
  int64_t uid = -1, gid = -1;
};

extern "C" {

int vob_obj_protect_sid_flags(vob_vob_h_t_struct* h, uint32_t obj, const uint8_t* owner,
                              const uint8_t* group, uint32_t mask, uint32_t value,
                              const char* view_tag, vob_event_info_t* event, int modmaster) {
  (void)view_tag;
  if (!vob__valid(h) || !obj || modmaster < 0 || modmaster > 2) return VOB_BAD_ARG();
  if ((owner && !credutl_sid_valid(owner, CREDUTL_SID_MAX)) ||
      (group && !credutl_sid_valid(group, CREDUTL_SID_MAX)))
    return VOB_BAD_ARG();
  // The stored status is read first: the owner check needs it.
  fstat_db_t st{};
  int r = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, obj, &m));
    if (s == 0 && modmaster && m != kLabelType) s = VOB_ST_INVALID;
    if (s == 0) {
      int32_t g = db_obj_get_fstat_db(d, obj, &st);
      if (g == DB_ST_NOTHING) {
        // No status stored yet: the repository's owner holds it.
        vob_owner_info_t o{};
        memset(&st, 0, sizeof st);
        st.w[1] = vob_utl_mtype_is_elem(m) && m != VOB_MTYPE_FILE_ELEM ? 0775 : 0444;
        if ((s = vob__st(db_vob_get_vob_owner(d, &o))) == 0) {
          memcpy(st.owner, o.owner, sizeof st.owner);
          memcpy(st.group, o.group, sizeof st.group);
        }
      } else {
        s = vob__st(g);
      }
    }
    return s;
  });
  if (r != 0) return r;
  if ((r = may_protect(h, st.owner, owner)) != 0) return r;
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = vob__check_locks(d, {obj}, "object");
    if (s == 0) s = vob__check_right(d, obj, 30, "ChangePerms", "change the protection");
    if (s != 0) return s;
    if (owner) memcpy(st.owner, owner, sizeof st.owner);
    if (group) memcpy(st.group, group, sizeof st.group);
    if (mask != 0xFFFFFFFFu) {
      uint32_t bits = static_cast<uint32_t>(st.w[1]);
      bits = (bits & ~(mask & kModeBits)) | (value & mask & kModeBits);
      st.w[1] = static_cast<int32_t>(bits);
    }
    if (st.w[0] == -1) st.w[0] = 0;
    if ((s = vob__st(db_obj_set_fstat_db(d, obj, &st))) != 0) return s;
    return vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_obj_set_rolemap(vob_vob_h_t_struct* h, uint32_t obj, uint32_t rolemap, const char* view_tag,
                        vob_event_info_t* event) {
  (void)view_tag;
  if (!vob__valid(h) || !obj || !rolemap) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, rolemap, &m));
    if (s == 0 && m != kRolemap) s = VOB_ST_INVALID;
    if (s == 0) s = vob__check_locks(d, {obj}, "object");
    if (s == 0) s = vob__check_right(d, obj, 30, "ChangePerms", "change the role map");
    if (s == 0) s = vob__st(db_obj_assoc_rolemap(d, obj, rolemap));
    return s ? s : vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_rolemap_warn_if_protecting_vob_acl(vob_vob_h_t_struct* h, uint32_t obj, uint32_t rolemap) {
  if (!vob__valid(h) || !obj || !rolemap) return VOB_BAD_ARG();
  return 0;
}

int vob_ob_protectvob_scan(vob_vob_h_t_struct* h, const uint8_t* owner, const uint8_t* group,
                           vob_protectvob_scan_t** scan, size_t size, char* pool, int* local,
                           int* correct) {
  if (!vob__valid(h) || !scan || !pool || !size || !local || !correct) return VOB_BAD_ARG();
  pool[0] = '\0';
  if (!*scan) {
    // Only root or the repository's owner re-protects its storage.
    struct stat sb;
    if (lstat(h->storage.c_str(), &sb) != 0) return VOB_ST_FAIL;
    if (geteuid() != 0 && sb.st_uid != geteuid()) {
      vob__say("Only the owner of the repository's storage or root may protect it (%d).\n", 1051);
      return VOB_ST_FAIL;
    }
    // A governed repository also asks its own right of the change.
    int right = vob__call(h, 1, [&](db_handle_t* d) {
      db_dbid_t vob = 0;
      int r = vob__st(db_get_wk_obj(d, VOB_WKOBJ_VOB, &vob));
      return r ? r : vob__check_right(d, vob, 120, "ChangePerms", "protect the repository");
    });
    if (right != 0) return right;
    auto* s = new vob_protectvob_scan;
    uid_t uid = 0;
    gid_t gid = 0;
    if (owner && credutl_sid_to_uid(owner, &uid) == 0) s->uid = uid;
    if (group && credutl_sid_to_gid(group, &gid) == 0) s->gid = gid;
    for (const char* kind : {"s", "d", "c"}) {
      std::string dir = h->storage + "/" + kind;
      DIR* d = opendir(dir.c_str());
      if (!d) continue;
      std::vector<std::string> names;
      while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
      std::sort(names.begin(), names.end());
      for (const auto& n : names) {
        std::string rel = std::string(kind) + "/" + n;
        s->pools.push_back(rel);
        s->correct.push_back(tree_correct(h->storage + "/" + rel, s->uid, s->gid));
      }
    }
    *scan = s;
  }
  vob_protectvob_scan_t* s = *scan;
  if (s->next >= s->pools.size()) return VOB_ST_NOT_FOUND;
  const std::string& name = s->pools[s->next];
  if (name.size() >= size) return VOB_ST_FAIL;
  memcpy(pool, name.c_str(), name.size() + 1);
  *local = 1;
  *correct = s->correct[s->next] ? 1 : 0;
  s->next++;
  return 0;
}

int vob_ob_protectvob(vob_vob_h_t_struct* h, vob_protectvob_scan_t* scan, int cancel,
                      int all_pools) {
  if (!vob__valid(h) || !scan) return VOB_BAD_ARG();
  int st = 0;
  if (!cancel) {
    server_protect_spec_t spec{scan->uid, scan->gid, 0, 0, 0};
    // The pools first, then the rest of the storage (the database among
    // it); the owner recorded in the repository last.
    for (size_t i = 0; i < scan->pools.size() && st == 0; i++) {
      if (!all_pools && scan->correct[i]) continue;
      VOB_FAULT_POINT("vob.protectvob.pool");
      if (server_protect_tree((h->storage + "/" + scan->pools[i]).c_str(), &spec, nullptr) != 0) {
        vob__say("Unable to protect \"%s\": %s.\n", scan->pools[i].c_str(), strerror(errno));
        st = VOB_ST_FAIL;
      }
    }
    if (st == 0 && protect_rest(h->storage, scan->pools, spec) != 0) {
      vob__say("Unable to protect \"%s\": %s.\n", h->storage.c_str(), strerror(errno));
      st = VOB_ST_FAIL;
    }
    if (st == 0 && (scan->uid >= 0 || scan->gid >= 0))
      st = vob__call(h, 2, [&](db_handle_t* d) {
        vob_owner_info_t o{};
        int s = vob__st(db_vob_get_vob_owner(d, &o));
        credutl_sid_t sid;
        if (s == 0 && scan->uid >= 0) {
          credutl_uid_to_sid(static_cast<uid_t>(scan->uid), &sid);
          memcpy(o.owner, sid.bytes, sizeof o.owner);
        }
        if (s == 0 && scan->gid >= 0) {
          credutl_gid_to_sid(static_cast<gid_t>(scan->gid), &sid);
          memcpy(o.group, sid.bytes, sizeof o.group);
        }
        return s ? s : vob__st(db_vob_set_vob_owner(d, &o));
      });
  }
  delete scan;
  return st;
}

}  // extern "C"
