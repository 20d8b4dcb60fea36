// vob_data.cpp - version data: each file element's versions live in one
// container under <storage>/s/<pool>, written only by the element type's
// manager (a child process per operation, or the text manager's own code
// in-process when it is the installed one); a version's cleartext lives
// under <storage>/c/<pool>, constructed on demand.  A container is never
// rewritten in place: the manager writes a new one under a fresh name, the
// change that names it commits, and only then is the old one removed.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ks/imsg.h"
#include "os/clock.h"
#include "os/file.h"
#include "os/hex.h"
#include "os/replace.h"
#include "os/proc.h"
#include "tbs/mgr.h"
#include "tfd/tdm_run.h"
#include "vob_data.h"

std::string vob__oid_text(const tbs_oid_t& oid) {
  char text[TBS_OID_STR_SIZE];
  tbs_oid_to_str(&oid, text, sizeof text);
  return text;
}

namespace {

// The managers of the element types every repository has.
struct WkMgr {
  const char* type;
  const char* mgr;
};
const WkMgr wk_mgrs[] = {
    {"text_file", "text_file_delta"},
    {"binary_delta_file", "binary_delta"},
    // A plain file keeps any bytes: the binary manager stores it.
    {"file", "binary_delta"},
    {"compressed_file", "z_whole_copy"},
};

// The text manager is this library's own code: run in-process, it spares
// a process start per version stored or constructed (same program, same
// containers).
const int g_text_builtin = tbs_mgr_register_builtin("text_file_delta", "txtdeltamgr", tdm_run);

// "%08x" of x, written by hand as the stamp below: a short command runs no
// other printf code.
std::string hex8(uint32_t x) {
  char b[8];
  for (int i = 3; i >= 0; i--, x >>= 8) os_put_hex2(b + 2 * i, static_cast<uint8_t>(x));
  return std::string(b, sizeof b);
}

int mkdirs(const std::string& dir) {
  // Nearly always the folder is there: one look instead of a mkdir per
  // component of its path.
  struct stat sb;
  if (stat(dir.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) return 0;
  std::string at;
  size_t p = 0;
  while (p != std::string::npos) {
    p = dir.find('/', p + 1);
    at = dir.substr(0, p);
    if (at.empty()) continue;
    if (mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  }
  return 0;
}

}  // namespace

int vob__eltype_mgr(db_handle_t* d, uint32_t eltype, std::string* mgr) {
  mgr->clear();
  char name[256] = "";
  int32_t s = db_obj_get_name(d, eltype, sizeof name, name);
  if (s != 0 && s != 1) return vob__st(s);
  if (std::strcmp(name, "directory") == 0) return 0;
  int32_t a = 0, b = 0;
  char text[256] = "";
  s = db_type_get_info(d, eltype, &a, &b, sizeof text, text);
  if (s == 0 && text[0]) {
    // "-directory" marks a directory type made by vob_eltype_create.
    if (std::strcmp(text, "-directory") != 0) *mgr = text;
    return 0;
  }
  for (const auto& w : wk_mgrs)
    if (std::strcmp(name, w.type) == 0) {
      *mgr = w.mgr;
      return 0;
    }
  *mgr = "text_file_delta";
  return 0;
}

int vob__run_mgr(const std::string& mgr, const char* op, const std::vector<std::string>& args,
                 std::initializer_list<int> ok, int* exit_status) {
  // A manager may run for long: the command's shared reads end first.
  vob__end_reads();
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  int status = -1;
  int st = tbs_mgr_invoke_op(mgr.c_str(), op, static_cast<int>(argv.size()), argv.data(), &status);
  if (st == VOB_ST_NOT_FOUND || st == VOB_ST_INVALID) {
    vob__say("Type manager \"%s\" has no operation \"%s\".\n", mgr.c_str(), op);
    return VOB_ST_NOT_FOUND;
  }
  if (st != 0) {
    vob__say("Unable to run type manager \"%s\" (%s).\n", mgr.c_str(), op);
    return VOB_ST_FAIL;
  }
  if (exit_status) *exit_status = status;
  for (int o : ok)
    if (status == o) return 0;
  vob__say("Type manager \"%s\" failed in %s (exit status %d).\n", mgr.c_str(), op, status);
  return VOB_ST_FAIL;
}

std::string vob__fresh_container(const tbs_oid_t& elem, const std::string& pool_dir) {
  uint32_t r = 0;
  os_random_bytes(&r, sizeof r);
  std::string dir = pool_dir.empty() ? std::string("s/" VOB_SOURCE_POOL) : pool_dir;
  return dir + "/" + vob__oid_text(elem) + "." + hex8(r);
}

namespace {

// The element's pool of a kind (1 source, 3 cleartext) as a folder under
// "s" or "c"; the default pool when chpool gave it none.
int elem_pool_folder(db_handle_t* d, uint32_t elem, int kind, std::string* dir) {
  const std::string top = kind == 3 ? "c/" : "s/";
  *dir = top + (kind == 3 ? VOB_CLEARTEXT_POOL : VOB_SOURCE_POOL);
  db_dbid_t info[4] = {0, 0, 0, 0};
  int n = 0;
  int32_t s = db_elem_get_info(d, elem, 4, info, &n);
  if (s == DB_ST_NOTHING || n < kind + 1 || info[kind] == 0) return 0;
  if (s != 0) return vob__st(s);
  char name[256] = "";
  if ((s = db_obj_get_name(d, info[kind], sizeof name, name)) != 0) return vob__st(s);
  // A pool name is one folder below its kind's; anything else keeps the default.
  if (*name && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
    *dir = top + name;
  return 0;
}

}  // namespace

int vob__elem_pool_dir(db_handle_t* d, uint32_t elem, std::string* dir) {
  return elem_pool_folder(d, elem, 1, dir);
}

int vob__elem_clear_pool_dir(db_handle_t* d, uint32_t elem, std::string* dir) {
  return elem_pool_folder(d, elem, 3, dir);
}

int vob__ver_cleartext_rel(db_handle_t* d, uint32_t ver, std::string* rel) {
  tbs_oid_t oid;
  db_dbid_t elem = 0;
  std::string dir;
  int s = vob__get_oid(d, ver, &oid);
  if (s == 0) s = vob__st(db_ver_get_elem(d, ver, &elem));
  if (s == 0) s = vob__elem_clear_pool_dir(d, elem, &dir);
  if (s == 0) *rel = vob__cleartext_rel(oid, dir);
  return s;
}

std::string vob__container_dir(const std::string& rel) {
  size_t slash = rel.find_last_of('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

int vob__ver_container(db_handle_t* d, uint32_t ver, uint32_t* cont, std::string* rel) {
  *cont = 0;
  rel->clear();
  db_dbid_t c = 0;
  int32_t s = db_ver_get_container(d, ver, &c);
  if (s == DB_ST_NOTHING || c == 0) return 0;
  if (s != 0) return vob__st(s);
  char buf[1024] = "";
  if ((s = db_container_get_pname(d, c, sizeof buf, buf)) != 0) return vob__st(s);
  *cont = c;
  *rel = buf;
  return 0;
}

std::string vob__stamp() {
  char b[16];
  return std::string(b, os_put_hex(b, static_cast<uint32_t>(os_clock_seconds())));
}

void vob__remove_stg_file(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT)
    vob__log(("unable to remove \"" + path + "\": " + strerror(errno)).c_str());
}

void vob__path_list::add(std::string_view path) {
  starts_.push_back(static_cast<uint32_t>(bytes_.size()));
  bytes_.push_back('t');
  bytes_.append(path);
  bytes_.push_back('\0');
}

uint16_t vob__path_list::pool(const std::string& dir) {
  for (size_t i = pools_.size(); i-- > 0;)
    if (pools_[i] == dir) return static_cast<uint16_t>(i);
  pools_.push_back(dir);
  return static_cast<uint16_t>(pools_.size() - 1);
}

void vob__path_list::add_cleartext(const std::string& pool_dir, const tbs_oid_t& ver) {
  // Past the pools a 16-bit number can name, the text itself.
  if (pools_.size() >= 0xffff && std::find(pools_.begin(), pools_.end(), pool_dir) == pools_.end())
    return add(vob__cleartext_rel(ver, pool_dir));
  const uint16_t n = pool(pool_dir);
  starts_.push_back(static_cast<uint32_t>(bytes_.size()));
  bytes_.push_back('c');
  bytes_.append(reinterpret_cast<const char*>(&n), sizeof n);
  bytes_.append(reinterpret_cast<const char*>(ver.bytes), sizeof ver.bytes);
}

void vob__path_list::add_all(const vob__path_list& o) {
  std::string buf;
  for (size_t i = 0; i < o.size(); i++) {
    const char* e = o.bytes_.data() + o.starts_[i];
    if (*e == 't') {
      add(e + 1);
      continue;
    }
    uint16_t n;
    tbs_oid_t ver;
    memcpy(&n, e + 1, sizeof n);
    memcpy(ver.bytes, e + 1 + sizeof n, sizeof ver.bytes);
    add_cleartext(o.pools_[n], ver);
  }
}

const char* vob__path_list::at(size_t i, std::string* buf) const {
  const char* e = bytes_.data() + starts_[i];
  if (*e == 't') return e + 1;
  uint16_t n;
  tbs_oid_t ver;
  memcpy(&n, e + 1, sizeof n);
  memcpy(ver.bytes, e + 1 + sizeof n, sizeof ver.bytes);
  *buf = vob__cleartext_rel(ver, pools_[n]);
  return buf->c_str();
}

void vob__path_list::clear() {
  std::string().swap(bytes_);
  std::vector<uint32_t>().swap(starts_);
  std::vector<std::string>().swap(pools_);
}

namespace {

// path(i, &buf) names the i-th file; a few threads take turns over them.
template <class PathOf>
std::vector<std::pair<std::string, int>> unlink_each(size_t count, PathOf path) {
  constexpr size_t kThreads = 16, kPerThread = 64;
  std::vector<int> errs(count, 0);
  std::atomic<size_t> next{0};
  auto worker = [&] {
    std::string buf;
    for (size_t i; (i = next.fetch_add(1)) < count;)
      if (unlink(path(i, &buf)) != 0 && errno != ENOENT) errs[i] = errno;
  };
  std::vector<std::thread> pool;
  const size_t n = std::min(kThreads, count / kPerThread + 1);
  try {
    for (size_t t = 1; t < n; ++t) pool.emplace_back(worker);
  } catch (const std::system_error&) {
    // Fewer helpers: this thread removes the rest.
  }
  worker();
  for (std::thread& t : pool) t.join();
  std::vector<std::pair<std::string, int>> failed;
  std::string buf;
  for (size_t i = 0; i < count; i++)
    if (errs[i]) failed.emplace_back(path(i, &buf), errs[i]);
  return failed;
}

void log_failed(const std::vector<std::pair<std::string, int>>& failed) {
  for (const auto& [path, err] : failed)
    vob__log(("unable to remove \"" + path + "\": " + strerror(err)).c_str());
}

}  // namespace

std::vector<std::pair<std::string, int>> vob__unlink_stg_files(
    const std::vector<std::string>& paths) {
  return unlink_each(paths.size(), [&](size_t i, std::string*) { return paths[i].c_str(); });
}

std::vector<std::pair<std::string, int>> vob__unlink_stg_files(const std::string& storage,
                                                               const vob__path_list& paths) {
  return unlink_each(paths.size(), [&](size_t i, std::string* buf) {
    std::string rel;
    const char* p = paths.at(i, &rel);
    if (*p == '/')
      buf->assign(p);
    else
      buf->assign(storage).append(1, '/').append(p);
    return buf->c_str();
  });
}

void vob__remove_stg_files(const std::vector<std::string>& paths) {
  log_failed(vob__unlink_stg_files(paths));
}

void vob__remove_stg_files(const std::string& storage, const vob__path_list& paths) {
  log_failed(vob__unlink_stg_files(storage, paths));
}

std::string vob__cleartext_rel(const tbs_oid_t& ver, const std::string& pool_dir) {
  return (pool_dir.empty() ? std::string("c/" VOB_CLEARTEXT_POOL) : pool_dir) + "/" +
         vob__oid_text(ver);
}

namespace {

// What a keep (vob_ver_keep_begin) found of checked-in versions: their data
// never changes and a cleartext is named by its version's oid.
struct kept_ver {
  std::string storage;
  uint32_t ver;
  std::string path, id;  // empty when not found yet
};
thread_local int t_keep_depth = 0;
// By version (a keep over a long pass holds thousands); nodes stay put.
thread_local std::unordered_multimap<uint32_t, kept_ver> t_kept;

kept_ver* kept_entry(const vob_vob_h_t_struct* v, uint32_t ver, bool make) {
  if (t_keep_depth == 0) return nullptr;
  auto [at, end] = t_kept.equal_range(ver);
  for (; at != end; ++at)
    if (at->second.storage == v->storage) return &at->second;
  if (!make) return nullptr;
  return &t_kept.emplace(ver, kept_ver{v->storage, ver, {}, {}})->second;
}

// The regular file at path: opened when fd is given (its status in *sb),
// else stat'ed.  Not blocking on whatever else may stand there.
bool regular_at(const std::string& path, int* fd, struct stat* sb) {
  struct stat own;
  if (!sb) sb = &own;
  if (!fd) return stat(path.c_str(), sb) == 0 && S_ISREG(sb->st_mode);
  const int f = os_open(path.c_str(), O_RDONLY | O_NONBLOCK, 0);
  if (f < 0) return false;
  if (fstat(f, sb) != 0 || !S_ISREG(sb->st_mode)) {
    close(f);
    return false;
  }
  *fd = f;
  return true;
}

bool kept_path(const vob_vob_h_t_struct* v, uint32_t ver, std::string* path, int* fd,
               struct stat* sb) {
  const kept_ver* k = kept_entry(v, ver, false);
  if (!k || k->path.empty()) return false;
  if (!regular_at(k->path, fd, sb)) return false;
  *path = k->path;
  return true;
}

void keep_path(const vob_vob_h_t_struct* v, uint32_t ver, const std::string& path) {
  if (kept_ver* k = kept_entry(v, ver, true)) k->path = path;
}

}  // namespace

bool vob__kept_idstr(const vob_vob_h_t_struct* v, uint32_t ver, std::string* id) {
  const kept_ver* k = kept_entry(v, ver, false);
  if (!k || k->id.empty()) return false;
  *id = k->id;
  return true;
}

void vob__keep_forget(void) {
  t_kept.clear();
}

void vob__keep_idstr(const vob_vob_h_t_struct* v, uint32_t ver, const std::string& id) {
  // A checkout's id changes when it is checked in.
  static const std::string co = "/CHECKEDOUT";
  if (id.size() >= co.size() && id.compare(id.size() - co.size(), co.size(), co) == 0) return;
  if (kept_ver* k = kept_entry(v, ver, true)) k->id = id;
}

int vob__construct(vob_vob_h_t_struct* v, uint32_t ver, std::string* path) {
  return vob__construct_open(v, ver, path, nullptr, nullptr);
}

int vob__construct_open(vob_vob_h_t_struct* v, uint32_t ver, std::string* path, int* fd,
                        struct stat* sb) {
  if (kept_path(v, ver, path, fd, sb)) return 0;
  tbs_oid_t oid;
  std::string mgr, rel, clear_dir;
  int32_t mtype = 0;
  bool ck = false;
  int st = vob__call(v, 1, [&](db_handle_t* d) {
    db_dbid_t elem = 0, type = 0, dummy = 0;
    int s = vob__st(db_obj_get_mtype(d, ver, &mtype));
    if (s == 0 && !vob_utl_mtype_is_version(mtype)) s = VOB_ST_INVALID;
    if (s == 0) s = vob__get_oid(d, ver, &oid);
    if (s == 0) s = vob__st(db_ver_get_elem(d, ver, &elem));
    if (s == 0) s = vob__st(db_obj_get_type(d, elem, &type));
    if (s == 0) s = vob__eltype_mgr(d, type, &mgr);
    if (s == 0) ck = db_ver_get_ckout(d, ver, &dummy) == 0;
    uint32_t cont = 0;
    if (s == 0) s = vob__ver_container(d, ver, &cont, &rel);
    if (s == 0) s = vob__elem_clear_pool_dir(d, elem, &clear_dir);
    return s;
  });
  if (st != 0) return st;
  if (mtype == VOB_MTYPE_NSDIR_VERSION || mgr.empty() || (rel.empty() && ck)) return VOB_ST_INVALID;
  if (ck) return VOB_ST_NOT_FOUND;  // a checkout's data is in its view, not here
  if (rel.empty()) {
    // The version's data was removed (rmver -data); the version stays.
    vob__say("The data of this version has been removed.\n");
    return VOB_ST_NOT_FOUND;
  }
  std::string out = v->storage + "/" + vob__cleartext_rel(oid, clear_dir);
  if (regular_at(out, fd, sb)) {
    keep_path(v, ver, out);
    *path = out;
    return 0;
  }
  if (mkdirs(v->storage + "/" + clear_dir) != 0) return VOB_ST_FAIL;
  // Constructed beside its place and renamed, so a cleartext is whole or absent.
  char tmpl[4096];
  snprintf(tmpl, sizeof tmpl, "%s.XXXXXX", out.c_str());
  const int made = mkstemp(tmpl);
  if (made < 0) return VOB_ST_FAIL;
  close(made);
  st = vob__run_mgr(mgr, "construct_version",
                    {vob__container_file(v, v->storage + "/" + rel), tmpl, vob__oid_text(oid)},
                    {102});
  if (st == 0) chmod(tmpl, 0444);
  if (st == 0 && rename(tmpl, out.c_str()) != 0) st = VOB_ST_FAIL;
  if (st != 0) {
    unlink(tmpl);
    return st;
  }
  if (fd && !regular_at(out, fd, sb)) return VOB_ST_FAIL;
  keep_path(v, ver, out);
  *path = out;
  return 0;
}

namespace {

// The folder holding target ("." for a bare name).
std::string folder_of(const std::string& target) {
  const size_t slash = target.rfind('/');
  return slash == std::string::npos ? "." : target.substr(0, slash ? slash : 1);
}

}  // namespace

int vob__copy_file(const std::string& from, const std::string& target, int mode,
                   std::string* temp_out) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    vob__say("Unable to open \"%s\": %s.\n", from.c_str(), strerror(errno));
    return VOB_ST_FAIL;
  }
  std::string tmp = target + ".tvtmp" + hex8(static_cast<uint32_t>(getpid()));
  int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    vob__say("Unable to create \"%s\": %s.\n", tmp.c_str(), strerror(errno));
    close(in);
    return VOB_ST_FAIL;
  }
  bool ok = os_copy_fd(in, out, nullptr) == 0;
  close(in);
  if (ok && fchmod(out, static_cast<mode_t>(mode)) != 0) ok = false;
  if (close(out) != 0) ok = false;
  if (!ok) {
    vob__say("Unable to write \"%s\": %s.\n", tmp.c_str(), strerror(errno));
    unlink(tmp.c_str());
    return VOB_ST_FAIL;
  }
  if (temp_out) {
    *temp_out = tmp;
    return 0;
  }
  return vob__install(tmp, target);
}

int vob__copy_file_new(const std::string& from, const std::string& target, int mode) {
  const std::string dir = folder_of(target);
  int out = os_open_unnamed(dir.c_str(), O_WRONLY, 0600);
  if (out < 0) return vob__copy_file(from, target, mode);
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    vob__say("Unable to open \"%s\": %s.\n", from.c_str(), strerror(errno));
    close(out);
    return VOB_ST_FAIL;
  }
  int err = os_copy_fd(in, out, nullptr) == 0 ? 0 : errno;
  close(in);
  if (!err && fchmod(out, static_cast<mode_t>(mode)) != 0) err = errno;
  if (err) {
    vob__say("Unable to write \"%s\": %s.\n", target.c_str(), strerror(err));
    close(out);
    return VOB_ST_FAIL;
  }
  const bool linked = os_link_unnamed(out, target.c_str()) == 0;
  if (close(out) != 0 && linked) {
    vob__say("Unable to write \"%s\": %s.\n", target.c_str(), strerror(errno));
    unlink(target.c_str());
    return VOB_ST_FAIL;
  }
  // A name already there is replaced, as a rename would; without /proc the
  // unnamed file cannot be named: both go the way of a temporary name.
  return linked ? 0 : vob__copy_file(from, target, mode);
}

int vob__install(const std::string& temp, const std::string& target) {
  if (rename(temp.c_str(), target.c_str()) != 0) {
    vob__say("Unable to write \"%s\": %s.\n", target.c_str(), strerror(errno));
    unlink(temp.c_str());
    return VOB_ST_FAIL;
  }
  return 0;
}

namespace {

// The change time too: a write with its times put back, a new owner or
// mode all move it, and no caller can set it back.
void note_seen(const struct stat& sb, vob__same_file* seen) {
  seen->dev = static_cast<uint64_t>(sb.st_dev);
  seen->ino = static_cast<uint64_t>(sb.st_ino);
  seen->size = static_cast<int64_t>(sb.st_size);
  seen->mtime_s = static_cast<int64_t>(sb.st_mtim.tv_sec);
  seen->mtime_ns = static_cast<int64_t>(sb.st_mtim.tv_nsec);
  seen->ctime_s = static_cast<int64_t>(sb.st_ctim.tv_sec);
  seen->ctime_ns = static_cast<int64_t>(sb.st_ctim.tv_nsec);
}

bool same_seen(const struct stat& sb, const vob__same_file& seen) {
  vob__same_file now;
  note_seen(sb, &now);
  return now.dev == seen.dev && now.ino == seen.ino && now.size == seen.size &&
         now.mtime_s == seen.mtime_s && now.mtime_ns == seen.mtime_ns &&
         now.ctime_s == seen.ctime_s && now.ctime_ns == seen.ctime_ns;
}

// Whether the files open as a and b, of size bytes by their status, hold the
// same bytes, both read to their ends (a read one byte longer tells the end).
bool same_data(int a, int b, int64_t size) {
  const size_t len = static_cast<size_t>(std::min<int64_t>(size, 32767)) + 1;
  auto buf = std::make_unique_for_overwrite<char[]>(2 * len);
  char *x = buf.get(), *y = buf.get() + len;
  for (int64_t at = 0;; at += static_cast<int64_t>(len)) {
    ssize_t n = os_pread_full(a, x, len, at), m = os_pread_full(b, y, len, at);
    if (n < 0 || n != m || std::memcmp(x, y, static_cast<size_t>(n)) != 0) return false;
    if (n < static_cast<ssize_t>(len)) return true;
  }
}

}  // namespace

bool vob__file_is_copy(const std::string& from, const std::string& target, vob__same_file* seen) {
  // Not opened through a link, nor waiting on a pipe's writer.
  int t = open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (t < 0) return false;
  struct stat tb, fb, db;
  bool ok = fstat(t, &tb) == 0 && S_ISREG(tb.st_mode) && tb.st_nlink == 1 && tb.st_uid == geteuid();
  // A file made now takes the folder's group where the folder says so, else ours.
  if (ok)
    ok = stat(folder_of(target).c_str(), &db) == 0 &&
         tb.st_gid == ((db.st_mode & S_ISGID) ? db.st_gid : getegid());
  int f = ok ? open(from.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  ok = f >= 0 && fstat(f, &fb) == 0 && S_ISREG(fb.st_mode) && fb.st_size == tb.st_size &&
       same_data(t, f, tb.st_size);
  if (f >= 0) close(f);
  close(t);
  if (ok) {
    note_seen(tb, seen);
    seen->from = from;
  }
  return ok;
}

int vob__take_as_copy(const vob__same_file& seen, const std::string& target, int mode) {
  int t = open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat sb;
  bool ok = t >= 0 && fstat(t, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_nlink == 1 &&
            same_seen(sb, seen);
  // Times first: killed between the two, the file reads as a changed copy
  // (hijacked) to every check, as a rename killed before it did.
  if (ok) ok = futimens(t, nullptr) == 0 && fchmod(t, static_cast<mode_t>(mode)) == 0;
  if (t >= 0) close(t);
  return ok ? 0 : vob__copy_file(seen.from, target, mode);
}

namespace {

// The process a temporary of ours names, or 0 when name is none: a copy
// ("<file>.tvtmp" and eight hex digits) or a merge ("<file>.tvmerge" and
// decimal digits) of the file in the same folder.
long temp_writer(const std::string& name) {
  static constexpr std::string_view copy = ".tvtmp", merge = ".tvmerge";
  if (name.size() > copy.size() + 8 &&
      name.compare(name.size() - 8 - copy.size(), copy.size(), copy) == 0) {
    const std::string hex = name.substr(name.size() - 8);
    if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) return 0;
    return strtol(hex.c_str(), nullptr, 16);
  }
  const size_t at = name.rfind(merge);
  if (at == std::string::npos || at == 0) return 0;
  const std::string dec = name.substr(at + merge.size());
  if (dec.empty() || dec.size() > 10 || dec.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return strtol(dec.c_str(), nullptr, 10);
}

}  // namespace

void vob__drop_dead_temps(const std::string& target) {
  const std::string dir = folder_of(target);
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> dead;
  while (dirent* e = readdir(d)) {
    const long pid = temp_writer(e->d_name);
    // A writer still running, or one this process cannot tell (EPERM), keeps its file.
    if (pid > 0 && pid <= INT32_MAX && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      dead.push_back(dir + "/" + e->d_name);
  }
  closedir(d);
  for (const auto& path : dead) unlink(path.c_str());
}

void vob__drop_dead_temps_once(vob_vob_h_t_struct* h, const std::string& target) {
  if (h->temps_swept.insert(folder_of(target)).second) vob__drop_dead_temps(target);
}

int vob__same_bytes(const std::string& a, const std::string& b, bool say) {
  std::unique_ptr<FILE, int (*)(FILE*)> fa(fopen(a.c_str(), "rb"), fclose);
  std::unique_ptr<FILE, int (*)(FILE*)> fb(fopen(b.c_str(), "rb"), fclose);
  if (!fa || !fb) {
    if (say) vob__say("Unable to read \"%s\": %s.\n", (fa ? b : a).c_str(), strerror(errno));
    return -1;
  }
  // Two regular files of different sizes differ; those of one size are
  // compared through buffers no longer than they are (on the heap, not this
  // frame).
  size_t len = 65536;
  struct stat sa, sb;
  if (fstat(fileno(fa.get()), &sa) == 0 && fstat(fileno(fb.get()), &sb) == 0 &&
      S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode)) {
    if (sa.st_size != sb.st_size) return 0;
    len = std::min(len, static_cast<size_t>(sa.st_size) + 1);
  }
  auto buf = std::make_unique_for_overwrite<char[]>(2 * len);
  char *x = buf.get(), *y = buf.get() + len;
  for (;;) {
    size_t n = fread(x, 1, len, fa.get()), m = fread(y, 1, len, fb.get());
    if (n != m || std::memcmp(x, y, n) != 0) return 0;
    if (n == 0) return ferror(fa.get()) || ferror(fb.get()) ? -1 : 1;
  }
}

int vob__move_aside(const std::string& pname, const char* suffix, std::string* kept) {
  struct stat sb;
  if (lstat(pname.c_str(), &sb) != 0) return VOB_ST_NOT_FOUND;
  std::string name = pname + suffix;
  for (int i = 1; lstat(name.c_str(), &sb) == 0; i++)
    name = pname + suffix + "." + std::to_string(i);
  if (rename(pname.c_str(), name.c_str()) != 0) {
    vob__say("Unable to keep a copy of \"%s\": %s.\n", pname.c_str(), strerror(errno));
    return VOB_ST_FAIL;
  }
  if (kept) *kept = name;
  return 0;
}

int vob__keep_copy(const std::string& pname, std::string* kept) {
  return vob__move_aside(pname, ".keep", kept);
}

extern "C" {

int vob_type_find_mgr_name(vob_vob_h_t_struct* h, uint32_t eltype, size_t size, char* buf) {
  if (!h || !eltype || !buf || !size) return VOB_BAD_ARG();
  std::string mgr;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, eltype, &m));
    if (s == 0 && m != VOB_MTYPE_ELEM_TYPE) s = VOB_ST_INVALID;
    return s ? s : vob__eltype_mgr(d, eltype, &mgr);
  });
  if (st != 0) return st;
  if (mgr.empty()) return VOB_ST_NOT_FOUND;
  return vob__copy(mgr, size, buf);
}

int vob_type_find_mgr_name_ex(vob_vob_h_t_struct* h, uint32_t eltype, uint32_t* naming_type,
                              size_t size, char* buf) {
  if (!naming_type) return VOB_BAD_ARG();
  int st = vob_type_find_mgr_name(h, eltype, size, buf);
  if (st == 0) *naming_type = eltype;
  return st;
}

int vob_eltype_get_elem_mtype(vob_vob_h_t_struct* h, uint32_t eltype, vob_mtype_t* mtype) {
  if (!mtype) return VOB_BAD_ARG();
  char buf[256];
  int st = vob_type_find_mgr_name(h, eltype, sizeof buf, buf);
  if (st == VOB_ST_NOT_FOUND) {
    *mtype = VOB_MTYPE_NSDIR_ELEM;
    return 0;
  }
  if (st == 0) *mtype = VOB_MTYPE_FILE_ELEM;
  return st;
}

int vob_eltype_get_mergetype(vob_vob_h_t_struct* h, uint32_t eltype, int* mergetype) {
  if (!mergetype) return VOB_BAD_ARG();
  int32_t own = 0;
  int own_st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t m = 0, b = 0;
    char text[256] = "";
    int s = vob__st(db_obj_get_mtype(d, eltype, &m));
    if (s == 0 && m != VOB_MTYPE_ELEM_TYPE) s = VOB_ST_INVALID;
    return s ? s : vob__st(db_type_get_info(d, eltype, &own, &b, sizeof text, text));
  });
  if (own_st != 0) return own_st;
  if (own > 0 && own <= 3) {
    *mergetype = own;
    return 0;
  }
  char buf[256];
  int st = vob_type_find_mgr_name(h, eltype, sizeof buf, buf);
  if (st == VOB_ST_NOT_FOUND) {
    *mergetype = 0;  // directories merge by names
    return 0;
  }
  if (st == 0) *mergetype = std::strcmp(buf, "text_file_delta") == 0 ? 0 : 1;
  return st;
}

int vob_eltype_set_mergetype(vob_vob_h_t_struct* h, uint32_t eltype, int mergetype,
                             vob_event_info_t* event) {
  if (!h || !eltype || mergetype < 0 || mergetype > 3) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t m = 0, a = 0, b = 0;
    char text[256] = "";
    int s = vob__st(db_obj_get_mtype(d, eltype, &m));
    if (s == 0 && m != VOB_MTYPE_ELEM_TYPE) s = VOB_ST_INVALID;
    if (s == 0) s = vob__st(db_type_get_info(d, eltype, &a, &b, sizeof text, text));
    if (s == 0) s = vob__check_locks(d, {eltype}, "element type");
    if (s == 0) s = vob__st(db_type_set_info(d, eltype, mergetype, b, text));
    return s ? s : vob__write_event(d, eltype, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

void vob_ver_keep_begin(void) {
  ++t_keep_depth;
}

void vob_ver_keep_end(void) {
  if (t_keep_depth > 0 && --t_keep_depth == 0) t_kept.clear();
}

struct vob_ver_kept {
  std::vector<kept_ver> paths;
};

vob_ver_kept_t* vob_ver_keep_save(void) {
  if (t_keep_depth == 0) return nullptr;
  auto* out = new vob_ver_kept;
  for (const auto& [ver, k] : t_kept)
    if (!k.path.empty()) out->paths.push_back(kept_ver{k.storage, ver, k.path, {}});
  return out;
}

void vob_ver_keep_load(const vob_ver_kept_t* kept) {
  if (!kept || t_keep_depth == 0) return;
  for (const kept_ver& k : kept->paths) {
    auto [at, end] = t_kept.equal_range(k.ver);
    while (at != end && at->second.storage != k.storage) ++at;
    if (at == end)
      t_kept.emplace(k.ver, k);
    else if (at->second.path.empty())
      at->second.path = k.path;
  }
}

void vob_ver_kept_free(vob_ver_kept_t* kept) {
  delete kept;
}

int vob_ver_get_data_pname(vob_vob_h_t_struct* h, uint32_t ver, size_t size, char* buf) {
  if (!h || !ver || !buf || !size) return VOB_BAD_ARG();
  std::string path;
  int st = vob__construct(h, ver, &path);
  return st ? st : vob__copy(path, size, buf);
}

int vob_ver_open_data(vob_vob_h_t_struct* h, uint32_t ver, int* fd, struct stat* sb) {
  if (!h || !ver || !fd || !sb) return VOB_BAD_ARG();
  *fd = -1;
  std::string path;
  return vob__construct_open(h, ver, &path, fd, sb);
}

}  // extern "C"
