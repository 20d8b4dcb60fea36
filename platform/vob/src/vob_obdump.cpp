// vob_obdump.cpp - moving a repository's database from one schema to
// another: a text dump by the engine tool of the database's schema, then a
// load by the tool of the target schema into a new folder beside the old
// one, swapped in only once complete.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/db_api.h"
#include "db/db_ctrl.h"
#include "os/file.h"
#include "os/proc.h"
#include "os/replace.h"
#include "tbs/product.h"
#include "vob_int.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNewDb = "db.new";               // a load's result before the swap
constexpr const char* kRemoving = ".db.old.removing";  // an old database being removed
constexpr const char* kDumpRecord = "db.dumpdir";      // where the last dump went
constexpr const char* kDefaultDump = "db.dump";
constexpr const char* kLock = "db.reformat.lock";

// Handles of repositories whose schema this process's engine cannot open:
// they carry the storage only, for the reformat calls.
std::vector<std::unique_ptr<vob_vob_h_t_struct>>& reformat_handles() {
  static std::vector<std::unique_ptr<vob_vob_h_t_struct>> t;
  return t;
}

bool in_process_schema(int32_t schema) {
  return schema == 54 || schema == VOB_SCHEMA;
}

int read_schema(const std::string& storage, int32_t* schema) {
  int32_t v = 0, current = 0;
  vob_log_scope log;
  if (db_get_schema_version(0, (storage + "/db").c_str(), &v, &current) != 0) return VOB_ST_FAIL;
  *schema = v;
  return 0;
}

// Runs the engine tool that reads or writes `schema` with args, no shell.
int run_tool(int32_t schema, const std::vector<std::string>& args) {
  const char* tool = schema == 53 ? "tvdb53" : "tvdb";
  char path[4096];
  if (tbs_product_tool_dir(tool, path, sizeof path) != 0 || access(path, X_OK) != 0) {
    vob__say("The database tool \"%s\" is not installed.\n", tool);
    return VOB_ST_NOT_FOUND;
  }
  std::vector<char*> argv{path};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int status = -1;
  if (os_run(path, argv.data(), &status) != 0 || status != 0) {
    vob__say("The database tool \"%s\" failed in %s (exit status %d).\n", tool, args[0].c_str(),
             status);
    return VOB_ST_FAIL;
  }
  return 0;
}

// Syncs every file below dir, then dir itself.
bool sync_tree(const fs::path& dir) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    int fd = open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = os_fsync(fd) == 0;
    close(fd);
    if (!ok) return false;
  }
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = !ec && os_fsync(fd) == 0;
  close(fd);
  return ok;
}

void sync_dir(const fs::path& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)os_fsync(fd);
    close(fd);
  }
}

// A free "db.<date>" name for a database kept after a reformat.
fs::path kept_name(const fs::path& storage) {
  char stamp[32];
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  strftime(stamp, sizeof stamp, "db.%Y%m%d.%H%M%S", &tm);
  std::error_code ec;
  fs::path p = storage / stamp;
  for (int i = 1; fs::exists(fs::symlink_status(p, ec)); i++)
    p = storage / (std::string(stamp) + "." + std::to_string(i));
  return p;
}

// What a killed load left: a database beside the live one is kept under a
// "db.<date>" name (it may be the old one already swapped out, so it is
// never deleted); an old database half removed goes.
int finish_interrupted(const fs::path& storage) {
  std::error_code ec;
  fs::path left = storage / kNewDb;
  if (fs::exists(fs::symlink_status(left, ec)) &&
      rename(left.c_str(), kept_name(storage).c_str()) != 0)
    return VOB_ST_FAIL;
  fs::remove_all(storage / kRemoving, ec);
  if (ec) return VOB_ST_FAIL;
  sync_dir(storage);
  return 0;
}

// Takes the storage's reformat lock: one dump or load at a time.
struct reformat_lock {
  int fd;
  explicit reformat_lock(const std::string& storage)
      : fd(os_lock_file((storage + "/" + kLock).c_str(), 0644, 1)) {}
  ~reformat_lock() {
    if (fd >= 0) close(fd);
  }
  reformat_lock(const reformat_lock&) = delete;
  reformat_lock& operator=(const reformat_lock&) = delete;
};

// Removes the temporary dumps of killed processes beside target
// (".<leaf>.dump.<pid>" whose process is gone), and any of this pid.
void clear_dead_temps(const fs::path& target) {
  const std::string prefix = "." + target.filename().string() + ".dump.";
  std::error_code ec;
  std::vector<fs::path> dead;
  for (auto it = fs::directory_iterator(target.parent_path(), ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string n = it->path().filename().string();
    if (n.rfind(prefix, 0) != 0) continue;
    char* end = nullptr;
    long pid = strtol(n.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || *end) continue;
    if (pid == getpid() || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
      dead.push_back(it->path());
  }
  for (const auto& p : dead) fs::remove_all(p, ec);
}

bool is_dump_dir(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "pass1_dump_file", ec);
}

fs::path dump_dir_of(const std::string& storage) {
  int fd = open((storage + "/" + kDumpRecord).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  std::string text;
  if (fd >= 0) {
    (void)os_read_all(fd, text, 4096);
    close(fd);
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text[0] == '/') return text;
  return fs::path(storage) / kDefaultDump;
}

}  // namespace

void vob__close_db(vob_vob_h_t_struct* h) {
  if (!h->db) return;
  vob__end_reads();
  vob_log_scope log;
  if (h->db->trans_kind) db_abort_trans(h->db);
  db_close_db(h->db);
  h->db = nullptr;
}

int vob__copy_db(vob_vob_h_t_struct* h, const std::string& to) {
  int32_t schema = 0;
  int st = read_schema(h->storage, &schema);
  if (st != 0) return st;
  const fs::path dump = fs::path(to).parent_path() / (".copy.dump." + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(dump, ec);
  const bool was_open = h->db != nullptr;
  vob__close_db(h);
  st = run_tool(schema, {"dump", h->storage + "/db", dump.string()});
  if (was_open) {
    int r = vob__reopen_db(h);
    if (st == 0) st = r;
  }
  if (st == 0) st = run_tool(schema, {"load", dump.string(), to, std::to_string(schema)});
  fs::remove_all(dump, ec);
  return st;
}

int vob__reopen_db(vob_vob_h_t_struct* h) {
  vob_log_scope log;
  int32_t s = db_open_db("libvob", (h->storage + "/db").c_str(), 2, VOB_CLIENT_FL, &h->db);
  if (s != 0) h->db = nullptr;
  return vob__st(s);
}

extern "C" {

int vob_ob_reformat(const char* storage, const char* host, const char* hpath,
                    vob_vob_h_t_struct** out) {
  if (!storage || !*storage || !out) return VOB_BAD_ARG();
  if (host && *host) {
    char me[256] = "";
    gethostname(me, sizeof me - 1);
    if (std::strcmp(host, me) != 0) {
      vob__say("Cannot reformat a repository stored on another host (%s).\n", host);
      return VOB_ST_FAIL;
    }
  }
  std::error_code ec;
  fs::path dir = fs::weakly_canonical(hpath && *hpath ? hpath : storage, ec);
  if (ec) return VOB_ST_NOT_FOUND;
  if (!fs::is_regular_file(dir / DB_REPLICA_UUID_FILE, ec)) return VOB_ST_NOT_FOUND;
  {
    reformat_lock lock(dir.string());
    if (lock.fd < 0) return VOB_ST_FAIL;
    int st = finish_interrupted(dir);
    if (st != 0) return st;
  }
  int32_t schema = 0;
  if (!fs::is_regular_file(dir / "db" / DB_SCHEMA_VERSION_FILE, ec)) return VOB_ST_NOT_FOUND;
  int st = read_schema(dir.string(), &schema);
  if (st != 0) return st;
  if (in_process_schema(schema)) return vob__open_storage(dir.string(), out);
  for (auto& v : reformat_handles())
    if (v->storage == dir.string()) {
      *out = v.get();
      return 0;
    }
  auto v = std::make_unique<vob_vob_h_t_struct>();
  v->storage = dir.string();
  if (db__ctrl_read_replica_uuid(v->storage.c_str(), &v->replica) != 0) return VOB_ST_FAIL;
  *out = v.get();
  reformat_handles().push_back(std::move(v));
  return 0;
}

int vob_ob_dump(vob_vob_h_t_struct* h, const char* to) {
  if (!h || h->storage.empty()) return VOB_BAD_ARG();
  int32_t schema = 0;
  int st = read_schema(h->storage, &schema);
  if (st != 0) return st;
  std::error_code ec;
  fs::path target =
      to && *to ? fs::absolute(to, ec).lexically_normal() : fs::path(h->storage) / kDefaultDump;
  if (!ec && !target.has_filename()) target = target.parent_path();
  if (ec || !target.has_filename() || target.filename() == "..") return VOB_ST_INVALID;
  reformat_lock lock(h->storage);
  if (lock.fd < 0) return VOB_ST_FAIL;
  const bool replace = fs::exists(fs::symlink_status(target, ec));
  if (replace && (fs::is_symlink(fs::symlink_status(target, ec)) || !is_dump_dir(target))) {
    vob__say("%s exists and holds no dump: not replaced.\n", target.c_str());
    return VOB_ST_EXISTS;
  }
  const fs::path temp = target.parent_path() /
                        ("." + target.filename().string() + ".dump." + std::to_string(getpid()));
  clear_dead_temps(target);
  const bool was_open = h->db != nullptr;
  vob__close_db(h);
  st = run_tool(schema, {"dump", h->storage + "/db", temp.string()});
  if (st == 0 && !sync_tree(temp)) st = VOB_ST_FAIL;
  if (st == 0) {
    // An earlier dump there is swapped out whole, then removed.
    int r = replace ? renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE)
                    : rename(temp.c_str(), target.c_str());
    if (r != 0) st = VOB_ST_FAIL;
    sync_dir(target.parent_path());
  }
  fs::remove_all(temp, ec);
  if (st == 0) {
    std::string rec = target.string() + "\n";
    (void)os_remove_stale_tmp(h->storage.c_str(), kDumpRecord);
    if (os_replace_file(h->storage.c_str(), kDumpRecord, rec.data(), rec.size(), 0644, nullptr,
                        nullptr) != 0)
      st = VOB_ST_FAIL;
  }
  if (was_open) {
    int r = vob__reopen_db(h);
    if (st == 0) st = r;
  }
  return st;
}

int vob_ob_load_schema(vob_vob_h_t_struct* h, int rm, vob_event_info_t* event, int32_t schema) {
  (void)event;  // the load carries the dumped events; it writes none of its own
  if (!h || h->storage.empty()) return VOB_BAD_ARG();
  if (schema == 0) schema = VOB_SCHEMA;
  if (schema != 53 && !in_process_schema(schema)) {
    vob__say("Schema version %d is not supported.\n", static_cast<int>(schema));
    return VOB_ST_INVALID;
  }
  const fs::path storage = h->storage;
  reformat_lock lock(h->storage);
  if (lock.fd < 0) return VOB_ST_FAIL;
  int st = finish_interrupted(storage);
  if (st != 0) return st;
  const fs::path dump = dump_dir_of(h->storage);
  if (!is_dump_dir(dump)) {
    vob__say("No dump of the repository in %s.\n", dump.c_str());
    return VOB_ST_NOT_FOUND;
  }
  const fs::path fresh = storage / kNewDb, live = storage / "db";
  st = run_tool(schema, {"load", dump.string(), fresh.string(), std::to_string(schema)});
  std::error_code ec;
  if (st != 0) {
    fs::remove_all(fresh, ec);
    return st;
  }
  if (!sync_tree(fresh)) {
    fs::remove_all(fresh, ec);
    return VOB_ST_FAIL;
  }
  const bool was_open = h->db != nullptr;
  vob__close_db(h);
  // One exchange: "db" is always a whole database, the old or the new.
  if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, live.c_str(), RENAME_EXCHANGE) != 0) {
    fs::remove_all(fresh, ec);
    if (was_open) vob__reopen_db(h);
    return VOB_ST_FAIL;
  }
  sync_dir(storage);
  if (rm) {
    if (rename(fresh.c_str(), (storage / kRemoving).c_str()) == 0)
      fs::remove_all(storage / kRemoving, ec);
  } else if (rename(fresh.c_str(), kept_name(storage).c_str()) != 0) {
    st = VOB_ST_FAIL;
  }
  sync_dir(storage);
  // A handle open in this process opens the new database; one of a schema
  // this engine cannot open stays closed, as a reformat handle.
  if (was_open && in_process_schema(schema)) {
    int r = vob__reopen_db(h);
    if (st == 0) st = r;
  }
  return st;
}

}  // extern "C"
