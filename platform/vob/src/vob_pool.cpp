// vob_pool.cpp - storage pools: the pool objects and their folders, and
// moving an element's containers from one source pool to another.
//
// A move never leaves a version without its data: each container is
// copied beside its new place, synced and renamed into it; the change that
// names the new paths commits; only then are the old files removed.  A
// kill before the commit leaves unnamed copies in the new pool (the next
// move of the element writes over them), a kill after it leaves old files
// that nothing names.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "os/file.h"
#include "vob/vob_ver.h"
#include "vob_data.h"

namespace {

constexpr vob_mtype_t kPool = 12;

const char* kind_folder(int32_t kind) {
  switch (kind) {
    case 1:
      return "s";
    case 2:
      return "d";
    case 3:
      return "c";
    default:
      return nullptr;
  }
}

bool valid_pool_name(const char* name) {
  size_t n = name ? std::strlen(name) : 0;
  if (n == 0 || n > 255 || name[0] == '.' || name[0] == '-') return false;
  for (const char* p = name; *p; p++) {
    char c = *p;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-' || c == '.'))
      return false;
  }
  return true;
}

bool is_default_pool(const char* name) {
  for (const char* d : {VOB_DEFAULT_POOLS})
    if (std::strcmp(d, name) == 0) return true;
  return false;
}

// Walks an engine scan to its end, handing each batch to fn.
template <typename Next, typename Fn>
int32_t scan(db_handle_t* d, Next next, Fn fn) {
  int32_t cursor = 0;
  do {
    db_dbid_t buf[64];
    int32_t n = 0;
    int32_t r = next(&cursor, 64, buf, &n);
    if (r != 0) {
      if (cursor) db_cursor_close(d, &cursor);
      return r;
    }
    for (int32_t i = 0; i < n; i++) fn(buf[i]);
  } while (cursor);
  return 0;
}

int pool_settings(db_handle_t* d, uint32_t pool, pool_info_t* info, std::string* alert) {
  int32_t m = 0;
  int s = vob__st(db_obj_get_mtype(d, pool, &m));
  if (s == 0 && m != kPool) s = VOB_ST_INVALID;
  if (s != 0) return s;
  pool_info_t got{};
  if ((s = vob__st(db_pool_get_info(d, pool, &got))) != 0) return s;
  *info = got;
  info->text = nullptr;
  if (alert) *alert = got.text ? got.text : "";
  db_pool_free_info(d, &got);
  return 0;
}

// Copies from into a new file beside target, syncs it and renames it into
// place; the folder is synced after the rename.
int copy_synced(const std::string& from, const std::string& target) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) {
    vob__say("Unable to open \"%s\": %s.\n", from.c_str(), strerror(errno));
    return VOB_ST_FAIL;
  }
  struct stat sb;
  if (fstat(in, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    vob__say("Container \"%s\" is not a regular file.\n", from.c_str());
    close(in);
    return VOB_ST_FAIL;
  }
  std::string tmp = target + ".mv" + std::to_string(getpid());
  unlink(tmp.c_str());
  int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    vob__say("Unable to create \"%s\": %s.\n", tmp.c_str(), strerror(errno));
    close(in);
    return VOB_ST_FAIL;
  }
  int write_failed = 0;
  bool ok = os_copy_fd(in, out, &write_failed) == 0;
  close(in);
  if (ok && fchmod(out, sb.st_mode & 07777) != 0) ok = false;
  if (ok && os_fsync(out) != 0) ok = false;
  if (close(out) != 0) ok = false;
  if (ok && rename(tmp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    vob__say("Unable to write \"%s\": %s.\n", target.c_str(), strerror(errno));
    unlink(tmp.c_str());
    return VOB_ST_FAIL;
  }
  std::string dir = target.substr(0, target.find_last_of('/'));
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return 0;
}

struct container_move {
  uint32_t cont = 0;
  std::string from, to;  // relative to the storage
};

}  // namespace

extern "C" {

int vob_pool_create(vob_vob_h_t_struct* h, const char* name, int32_t kind, const char* ln,
                    const char* mount, int32_t max_size, int32_t reclaim_size, int32_t age,
                    const char* alert, const char* view_tag, vob_event_info_t* event,
                    uint32_t* pool) {
  (void)mount;  // pools live under the storage or behind a link: nothing to mount
  (void)view_tag;
  const char* sub = kind_folder(kind);
  if (!vob__valid(h) || !pool || !name || !sub) return VOB_BAD_ARG();
  if (!valid_pool_name(name)) {
    vob__say("Invalid pool name: \"%s\".\n", name);
    return VOB_ST_INVALID;
  }
  if (is_default_pool(name)) {
    vob__say("Pool \"%s\" already exists.\n", name);
    return VOB_ST_EXISTS;
  }
  if (ln && *ln) {
    struct stat sb;
    if (ln[0] != '/' || stat(ln, &sb) != 0 || !S_ISDIR(sb.st_mode)) {
      vob__say("Pool link target \"%s\" is not an existing directory.\n", ln);
      return VOB_ST_INVALID;
    }
  }
  if (max_size < 0 || reclaim_size < 0 || age < 0) return VOB_BAD_ARG();
  // The folder comes first: a kill leaves at most an unused folder, which
  // the next create of that name takes over.
  std::string parent = h->storage + "/" + sub, dir = parent + "/" + name;
  if (mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) {
    vob__say("Unable to create \"%s\": %s.\n", parent.c_str(), strerror(errno));
    return VOB_ST_FAIL;
  }
  struct stat sb;
  bool made_dir = false;
  if (lstat(dir.c_str(), &sb) != 0) {
    int r = ln && *ln ? symlink(ln, dir.c_str()) : mkdir(dir.c_str(), 0755);
    if (r != 0) {
      vob__say("Unable to create \"%s\": %s.\n", dir.c_str(), strerror(errno));
      return VOB_ST_FAIL;
    }
    made_dir = true;
  }
  db_dbid_t made = 0;
  int st = vob__call(h, 2, [&](db_handle_t* d) {
    db_dbid_t other = 0;
    if (db_obj_resolve_name(d, kPool, name, &other) == 0 && other) {
      vob__say("Pool \"%s\" already exists.\n", name);
      return static_cast<int>(VOB_ST_EXISTS);
    }
    db_dbid_t vob = 0;
    int s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_VOB, &vob));
    if (s == 0) s = vob__check_locks(d, {vob}, "repository");
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    // A pool is owned by its creator, as the repository's types are.
    const fstat_db_t owner = vob__creator_fstat(vob__type_mode);
    if (s == 0) s = vob__st(db_obj_create(d, &oid, kPool, name, 0, 0, &owner, &made));
    // Scrubbed pools keep what is younger than four days unless told.
    int32_t a = age == 0 && kind != 1 ? 96 : age;
    pool_info_t info{{kind, max_size, reclaim_size, a},
                     const_cast<char*>(alert && *alert ? alert : nullptr)};
    if (s == 0) s = vob__st(db_pool_set_info(d, made, &info));
    if (s == 0) s = vob__write_event(d, made, VOB_EVKIND_CREATE, VOB_OP_NONE, event);
    return s;
  });
  if (st != 0) {
    if (made_dir && (unlink(dir.c_str()) != 0 && rmdir(dir.c_str()) != 0))
      vob__log(("unable to remove the folder of a pool not made: " + dir).c_str());
    return st;
  }
  *pool = made;
  return 0;
}

int vob_pool_update(vob_vob_h_t_struct* h, uint32_t pool, int32_t max_size, int32_t reclaim_size,
                    int32_t age, const char* alert, const char* view_tag, vob_event_info_t* event) {
  (void)view_tag;
  if (!vob__valid(h) || !pool || max_size < 0 || reclaim_size < 0 || age < 0) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    pool_info_t info{};
    int s = pool_settings(d, pool, &info, nullptr);
    if (s == 0) s = vob__check_locks(d, {pool}, "pool");
    if (s != 0) return s;
    info.words[1] = max_size;
    info.words[2] = reclaim_size;
    info.words[3] = age;
    info.text = const_cast<char*>(alert && *alert ? alert : nullptr);
    s = vob__st(db_pool_set_info(d, pool, &info));
    return s ? s : vob__write_event(d, pool, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_pool_check_used(vob_vob_h_t_struct* h, uint32_t pool) {
  if (!vob__valid(h) || !pool) return VOB_BAD_ARG();
  int used = 0;
  char name[256] = "";
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    pool_info_t info{};
    int s = pool_settings(d, pool, &info, nullptr);
    if (s != 0) return s;
    db_obj_get_name(d, pool, sizeof name, name);
    return vob__st(scan(
        d,
        [&](int32_t* c, int32_t max, db_dbid_t* out, int32_t* n) {
          return db_pool_next_elems(d, pool, c, max, out, n);
        },
        [&](db_dbid_t) { used++; }));
  });
  if (st != 0) return st;
  if (used) {
    vob__say("Pool \"%s\" is in use by %d element(s).\n", name, used);
    return VOB_ST_FAIL;
  }
  return 0;
}

int vob_pool_delete(vob_vob_h_t_struct* h, uint32_t pool, const char* view_tag,
                    vob_event_info_t* event) {
  (void)view_tag;
  if (!vob__valid(h) || !pool) return VOB_BAD_ARG();
  int st = vob_pool_check_used(h, pool);
  if (st != 0) return st;
  std::string dir;
  st = vob__call(h, 2, [&](db_handle_t* d) {
    pool_info_t info{};
    int s = pool_settings(d, pool, &info, nullptr);
    if (s == 0) s = vob__check_locks(d, {pool}, "pool");
    char name[256] = "";
    if (s == 0) s = vob__st(db_obj_get_name(d, pool, sizeof name, name));
    if (s != 0) return s;
    dir = h->storage + "/" + kind_folder(info.words[0]) + "/" + name;
    int32_t r = db_obj_delete(d, pool);
    if (r == 15) {
      vob__say("Pool \"%s\" is in use.\n", name);
      return static_cast<int>(VOB_ST_FAIL);
    }
    db_dbid_t vob = 0;
    if ((s = vob__st(r)) == 0) s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_VOB, &vob));
    return s ? s : vob__write_event(d, vob, VOB_EVKIND_DESTROY, VOB_OP_NONE, event);
  });
  if (st != 0) return st;
  // The folder of a link is the link; the directory it names is the user's.
  struct stat sb;
  if (lstat(dir.c_str(), &sb) == 0) {
    if (S_ISLNK(sb.st_mode) ? unlink(dir.c_str()) != 0 : rmdir(dir.c_str()) != 0)
      vob__log(("the folder of a removed pool stays: " + dir + ": " + strerror(errno)).c_str());
  }
  return 0;
}

int vob_pool_check_fs_acls(vob_vob_h_t_struct* h, const char* name) {
  if (!vob__valid(h) || !name) return VOB_BAD_ARG();
  uint32_t pool = 0;
  int32_t kind = 0;
  int st = vob_resolve_type(h, kPool, name, 0, 0, &pool);
  if (st == 0) st = vob_pool_get_poolkind(h, pool, &kind);
  if (st != 0) return st;
  const char* sub = kind_folder(kind);
  std::string dir = h->storage + "/" + (sub ? sub : "s") + "/" + name;
  struct stat sb;
  if (stat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) {
    vob__say("The folder of pool \"%s\" is missing: \"%s\".\n", name, dir.c_str());
    return VOB_ST_FAIL;
  }
  return 0;
}

int vob_elem_change_pool(vob_vob_h_t_struct* h, uint32_t elem, uint32_t pool, int all_versions,
                         const char* view_tag, vob_event_info_t* event) {
  (void)view_tag;
  if (!vob__valid(h) || !elem || !pool) return VOB_BAD_ARG();
  int32_t kind = 0;
  std::string pool_name;
  std::vector<container_move> moves;
  std::vector<std::string> stale;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    pool_info_t info{};
    int s = pool_settings(d, pool, &info, nullptr);
    if (s != 0) return s;
    kind = info.words[0];
    if (kind != 1 && kind != 3) {
      vob__say("An element keeps no data in a pool of kind %d.\n", kind);
      return static_cast<int>(VOB_ST_INVALID);
    }
    char name[256] = "";
    if ((s = vob__st(db_obj_get_name(d, pool, sizeof name, name))) != 0) return s;
    pool_name = name;
    int32_t m = 0;
    if ((s = vob__st(db_obj_get_mtype(d, elem, &m))) != 0) return s;
    if (!vob_utl_mtype_is_elem(m)) return static_cast<int>(VOB_ST_INVALID);
    if (m == VOB_MTYPE_NSDIR_ELEM || (kind == 1 && !all_versions)) return 0;
    std::string old_clear;
    if (kind == 3 && (s = vob__elem_clear_pool_dir(d, elem, &old_clear)) != 0) return s;
    if (kind == 3 && old_clear == std::string("c/") + name) return 0;
    // Every branch, and every version on it, from the main branch down.
    std::vector<db_dbid_t> branches, vers;
    db_dbid_t main_bra = 0;
    if ((s = vob__st(db_elem_get_main_branch(d, elem, &main_bra))) != 0) return s;
    branches.push_back(main_bra);
    for (size_t i = 0; i < branches.size(); i++) {
      db_dbid_t b = branches[i];
      int32_t r = scan(
          d,
          [&](int32_t* c, int32_t max, db_dbid_t* out, int32_t* n) {
            return db_branch_next_vers(d, b, c, max, out, n);
          },
          [&](db_dbid_t v) { vers.push_back(v); });
      if (r == 0)
        r = scan(
            d,
            [&](int32_t* c, int32_t max, db_dbid_t* out, int32_t* n) {
              return db_branch_next_sub_branches(d, b, c, max, out, n);
            },
            [&](db_dbid_t sub) { branches.push_back(sub); });
      if (r != 0) return vob__st(r);
    }
    // Cleartexts are copies made again on use: the old pool's go after the change.
    if (kind == 3) {
      for (db_dbid_t v : vers) {
        tbs_oid_t oid;
        if ((s = vob__get_oid(d, v, &oid)) != 0) return s;
        stale.push_back(vob__cleartext_rel(oid, old_clear));
      }
      return 0;
    }
    std::set<uint32_t> seen;
    std::string into = std::string("s/") + name + "/";
    for (db_dbid_t v : vers) {
      uint32_t cont = 0;
      std::string rel;
      if ((s = vob__ver_container(d, v, &cont, &rel)) != 0) return s;
      if (!cont || !seen.insert(cont).second || rel.compare(0, into.size(), into) == 0) continue;
      container_move mv;
      mv.cont = cont;
      mv.from = rel;
      mv.to = into + rel.substr(rel.find_last_of('/') + 1);
      moves.push_back(std::move(mv));
    }
    return 0;
  });
  if (st != 0) return st;
  vob__end_reads();
  std::vector<std::string> written;
  for (const auto& mv : moves) {
    st = copy_synced(h->storage + "/" + mv.from, h->storage + "/" + mv.to);
    if (st != 0) break;
    written.push_back(mv.to);
  }
  VOB_FAULT_POINT("vob.chpool.copied");
  if (st == 0)
    st = vob__call(h, 2, [&](db_handle_t* d) {
      int s = vob__check_locks(d, {elem, pool}, "element");
      if (s != 0) return s;
      for (const auto& mv : moves) {
        char now[1024] = "";
        if ((s = vob__st(db_container_get_pname(d, mv.cont, sizeof now, now))) != 0) return s;
        if (mv.from != now) {
          vob__say("The element's data changed during the move; try again.\n");
          return static_cast<int>(VOB_ST_FAIL);
        }
        if ((s = vob__st(db_container_set_pname(d, mv.cont, mv.to.c_str()))) != 0) return s;
      }
      db_dbid_t info[4] = {0, 0, 0, 0};
      int n = 0;
      if ((s = vob__st(db_elem_get_info(d, elem, 4, info, &n))) != 0) return s;
      info[0] = 0;
      info[kind] = pool;
      if (n < kind + 1) n = kind + 1;
      if ((s = vob__st(db_elem_set_info(d, elem, info, n))) != 0) return s;
      return vob__write_event(d, elem, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
    });
  if (st != 0) {
    for (const auto& w : written) vob__remove_stg_file(h->storage + "/" + w);
    return st;
  }
  VOB_FAULT_POINT("vob.chpool.committed");
  for (const auto& mv : moves) vob__remove_stg_file(h->storage + "/" + mv.from);
  for (const auto& c : stale) {
    vob__remove_stg_file(h->storage + "/" + c);
    vob__remove_stg_file(h->storage + "/" + c + ".ann");
  }
  return 0;
}

int vob_ver_get_container_pname(vob_vob_h_t_struct* h, uint32_t ver, size_t size, char* buf) {
  if (!vob__valid(h) || !ver || !buf || !size) return VOB_BAD_ARG();
  std::string rel;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    uint32_t cont = 0;
    return vob__ver_container(d, ver, &cont, &rel);
  });
  return st ? st : vob__copy(rel, size, buf);
}

}  // extern "C"
