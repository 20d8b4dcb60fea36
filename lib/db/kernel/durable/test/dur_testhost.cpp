// dur_testhost.cpp -- the plain-file stand-in for the kernel's page cache used
// by the durability tests and the crash harness.
#include "dur_testhost.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace durtest {

namespace {

void os_put_le64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = uint8_t(v >> (8 * i));
}
uint64_t os_le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
  return v;
}

}  // namespace

temp_dir::temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "dbk_durable_XXXXXX").string();
  char* d = mkdtemp(tmpl.data());
  if (!d) abort();
  path = std::string(d) + "/";
  std::filesystem::create_directory(path + "logs");
}

temp_dir::~temp_dir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> v;
  int fd = open(path.c_str(), O_RDONLY);
  uint8_t buf[8192];
  ssize_t n;
  while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) v.insert(v.end(), buf, buf + n);
  if (fd >= 0) close(fd);
  return v;
}

fake_kernel::fake_kernel(const std::string& db_dir, const host_options& opt,
                         const std::string& user_id)
    : opt_(opt) {
  dbk_dur_init(&dur_);
  dur_.db_dir = db_dir;
  dur_.log_setting = "logs/";
  dur_.user_id = user_id;
  dur_.use_lockmgr = opt.mode == 's';
  dur_.options = 0x3;
  if (opt.mode == 'o') dur_.options |= DBK_DUR_OPT_SYNC;
  if (opt.mode == 's' || opt.mode == 'c') dur_.options |= DBK_DUR_OPT_JOURNAL;
  dur_.taf_pause_ms = 1;
  dur_.host.ctx = this;
  dur_.host.db_write = cb_db_write;
  dur_.host.cache_claim = cb_cache_claim;
  dur_.host.flush = cb_flush;
  dur_.host.sync_written = cb_sync_written;
  dur_.host.lm_send = cb_lm_send;
  std::vector<dbk_dur_file_t> files;
  for (int f = 0; f < opt.nfiles; f++) {
    dbk_dur_file_t df;
    df.name = db_dir + "f" + std::to_string(f) + ".db";
    df.page_size = opt.page_size;
    df.type = 'k';
    df.slots_per_page = 8;
    df.slot_size = 32;
    files.push_back(df);
  }
  dbk_dur_set_files(&dur_, files);
  dbk_ovf_setup(&dur_, 2);
  pz_.assign(size_t(opt.nfiles), pz_entry{});
  written_.assign(size_t(opt.nfiles), false);
}

fake_kernel::~fake_kernel() {
  dbk_dur_close(&dur_);
}

std::string fake_kernel::path(int file) const {
  return dur_.files[size_t(file)].name;
}

void fake_kernel::create_files() {
  for (int f = 0; f < opt_.nfiles; f++) {
    std::vector<uint8_t> buf(6 * opt_.page_size, 0);
    os_put_le64(buf.data() + 8, 6);
    int fd = open(path(f).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, buf.data(), buf.size()) != ssize_t(buf.size())) abort();
    close(fd);
  }
}

int fake_kernel::recover(int duty) {
  return duty == 0 ? dbk_recovery_first_open(&dur_) : dbk_recovery_check_taf(&dur_);
}

uint64_t fake_kernel::read_value(int file, uint64_t page) const {
  int fd = open(path(file).c_str(), O_RDONLY);
  uint8_t b[8] = {};
  if (fd >= 0) {
    if (pread(fd, b, 8, off_t(page * opt_.page_size + 4)) != 8) memset(b, 0, 8);
    close(fd);
  }
  return os_le64(b);
}

uint64_t fake_kernel::next_page(int file) const {
  int fd = open(path(file).c_str(), O_RDONLY);
  uint8_t b[8] = {};
  if (fd >= 0) {
    if (pread(fd, b, 8, 8) != 8) memset(b, 0, 8);
    close(fd);
  }
  return os_le64(b);
}

int fake_kernel::touch(int file) {
  pz_entry& z = pz_[size_t(file)];
  if (z.next_page == 0) z.next_page = next_page(file);
  if (!z.touched && dur_.trans_id[0]) {
    int st = dbk_ovf_file_init(&dur_, file, z.next_page);
    if (st != 0) return st;
    z.touched = true;
  }
  return 0;
}

int fake_kernel::evict_one() {
  // Least recently used page goes; a changed one is handed to the log.
  auto victim = cache_.end();
  for (auto it = cache_.begin(); it != cache_.end(); ++it)
    if (victim == cache_.end() || it->second.used < victim->second.used) victim = it;
  if (victim == cache_.end()) return 0;
  if (victim->second.changed) {
    uint64_t pos = victim->second.log_pos;
    int st = dbk_ovf_write(&dur_, victim->first.first, victim->first.second,
                           victim->second.image.data(), &pos);
    if (st != 0) return st;
  }
  cache_.erase(victim);
  return 0;
}

int fake_kernel::load(int file, uint64_t page, page_entry** out) {
  auto key = std::make_pair(file, page);
  auto it = cache_.find(key);
  if (it == cache_.end()) {
    while (cache_.size() >= opt_.cache_pages) {
      int st = evict_one();
      if (st != 0) return st;
    }
    page_entry e;
    e.image.assign(opt_.page_size, 0);
    uint64_t pos = 0;
    if (dur_.ovf_used) dbk_ovf_search(&dur_, file, page, &pos);
    if (pos) {
      int st = dbk_ovf_read_image(&dur_, file, pos, e.image.data());
      if (st != 0) return st;
      e.log_pos = pos;
    } else {
      int fd = open(path(file).c_str(), O_RDONLY);
      if (fd >= 0) {
        ssize_t n = pread(fd, e.image.data(), e.image.size(), off_t(page * opt_.page_size));
        (void)n;
        close(fd);
      }
    }
    it = cache_.emplace(key, std::move(e)).first;
  }
  it->second.used = ++clock_;
  *out = &it->second;
  return 0;
}

int fake_kernel::begin(const char* tid) {
  for (pz_entry& z : pz_) z.touched = false;
  int st = dbk_dur_trans_begin(&dur_, tid);
  if (st == 0 && (dur_.options & DBK_DUR_OPT_JOURNAL))
    st = dbk_tjf_start(&dur_);  // the area lock's grant
  return st;
}

int fake_kernel::write_value(int file, uint64_t page, uint64_t v) {
  if (page == 0) return -6;
  int st = touch(file);
  if (st != 0) return st;
  page_entry* e;
  if ((st = load(file, page, &e)) != 0) return st;
  os_put_le64(e->image.data() + 4, v);
  e->changed = true;
  return dbk_tjf_log_page_change(&dur_, file, page, 4, e->image.data() + 4, 8, 7);
}

uint64_t fake_kernel::alloc_page(int file) {
  touch(file);
  pz_entry& z = pz_[size_t(file)];
  uint64_t p = z.next_page++;
  z.changed = true;
  return p;
}

int fake_kernel::flush(int final) {
  for (auto& [key, e] : cache_) {
    if (!e.changed) continue;
    if (!final) {
      uint64_t pos = e.log_pos;
      int st = dbk_ovf_write(&dur_, key.first, key.second, e.image.data(), &pos);
      if (st != 0) return st;
      if (pos)
        e.log_pos = pos;
      else
        e.changed = false;  // a new page went to its file
    } else {
      int st =
          cb_db_write(this, key.first, key.second * opt_.page_size, e.image.data(), e.image.size());
      if (st != 0) return st;
      e.changed = false;
      e.log_pos = 0;
      DBK_FAULT_POINT("host.final_flush.mid");
    }
  }
  for (size_t f = 0; f < pz_.size(); f++) {
    pz_entry& z = pz_[f];
    if (!z.changed) continue;
    uint8_t rec[28] = {};
    int fd = open(path(int(f)).c_str(), O_RDONLY);
    if (fd >= 0) {
      if (pread(fd, rec, 28, 0) != 28) memset(rec, 0, 28);
      close(fd);
    }
    os_put_le64(rec + 8, z.next_page);
    int st;
    if (!final) {
      st = dbk_ovf_write_page_zero(&dur_, int(f), rec);
      if (st == 0) st = dbk_tjf_log_page_change(&dur_, int(f), 0, 0, rec, 28, 1);
    } else {
      st = cb_db_write(this, int(f), 0, rec, 28);
      if (st == 0) z.changed = false;
    }
    if (st != 0) return st;
  }
  if (final && (dur_.options & DBK_DUR_OPT_SYNC)) return cb_sync_written(this);
  return 0;
}

int fake_kernel::commit() {
  int st = dbk_dur_commit(&dur_);
  if (st != 0 && dur_.commit_in_progress) dbk_dur_commit_fatal(&dur_, st);
  if (st == 0) {
    for (pz_entry& z : pz_) z.touched = false;
    for (auto& [key, e] : cache_) e.log_pos = 0;
  }
  return st;
}

void fake_kernel::drop_all() {
  cache_.clear();
  for (pz_entry& z : pz_) z = pz_entry{};
}

int fake_kernel::abort() {
  int st = dbk_dur_abort(&dur_);
  drop_all();
  return st;
}

int fake_kernel::cb_db_write(void* ctx, int file, uint64_t off, const void* buf, size_t len) {
  auto* k = static_cast<fake_kernel*>(ctx);
  int fd = open(k->path(file).c_str(), O_RDWR);
  if (fd < 0) return -905;
  ssize_t n = pwrite(fd, buf, len, off_t(off));
  close(fd);
  if (n != ssize_t(len)) return -900;
  k->written_[size_t(file)] = true;
  return 0;
}

int fake_kernel::cb_cache_claim(void* ctx, int file, uint64_t page) {
  auto* k = static_cast<fake_kernel*>(ctx);
  auto it = k->cache_.find(std::make_pair(file, page));
  if (it == k->cache_.end()) return 0;
  it->second.changed = true;
  return 1;
}

int fake_kernel::cb_flush(void* ctx, int final) {
  return static_cast<fake_kernel*>(ctx)->flush(final);
}

int fake_kernel::cb_sync_written(void* ctx) {
  auto* k = static_cast<fake_kernel*>(ctx);
  for (size_t f = 0; f < k->written_.size(); f++) {
    if (!k->written_[f]) continue;
    if (k->dur_.options & DBK_DUR_OPT_SYNC) {
      int fd = open(k->path(int(f)).c_str(), O_RDWR);
      if (fd < 0 || fsync(fd) != 0) return -919;
      close(fd);
    }
    k->written_[f] = false;
  }
  return 0;
}

int fake_kernel::cb_lm_send(void* ctx, int msg, const char* path) {
  auto* k = static_cast<fake_kernel*>(ctx);
  k->lm_messages.push_back(std::to_string(msg) + (path ? std::string(" ") + path : ""));
  return 0;
}

int run_child(const std::function<void()>& fn) {
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    fn();
    fflush(stdout);
    fflush(stderr);
    _exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return 1000 + WEXITSTATUS(status);
}

std::string crash_run(const crash_driver& d, uint64_t n, const char* point, bool durable,
                      const char* recovery_point) {
  d.setup();
  int how = run_child([&] {
    for (uint64_t i = 1; i <= n; i++) {
      if (i == n) setenv("TVANE_FAULT_POINT", point, 1);
      if (d.txn(i) != 0) _exit(3);
    }
  });
  if (how != SIGKILL)
    return std::string("transaction child ended with ") + std::to_string(how) + ", not at " + point;
  if (recovery_point) {
    how = run_child([&] {
      setenv("TVANE_FAULT_POINT", recovery_point, 1);
      d.recover();
    });
    if (how != SIGKILL)
      return std::string("recovery child ended with ") + std::to_string(how) + ", not at " +
             recovery_point;
  }
  int st = d.recover();
  if (st != 0) return "recovery failed with " + std::to_string(st);
  uint64_t expect = durable ? n : n - 1;
  std::string diff = d.check(expect);
  if (!diff.empty()) return diff;
  // The database goes on working after recovery.
  if (d.txn(expect + 1) != 0) return "transaction after recovery failed";
  return d.check(expect + 1);
}

int workload_txn(fake_kernel& k, uint64_t i, uint64_t interim) {
  int st = k.begin();
  for (uint64_t j = 0; st == 0 && j < interim; j++) st = k.write_value(1, 2 + j % 4, ~j);
  if (st == 0) st = k.write_value(0, 1, i);
  for (uint64_t p = 2; st == 0 && p <= 5; p++) st = k.write_value(1, p, i);
  if (st == 0 && i % 3 == 0) st = k.write_value(1, k.alloc_page(1), i);
  if (st == 0) st = k.commit();
  return st;
}

std::string workload_check(const fake_kernel& k, uint64_t n) {
  char buf[160];
  uint64_t v = k.read_value(0, 1);
  if (v != n) {
    snprintf(buf, sizeof buf, "file 0 page 1 holds %llu, want %llu", (unsigned long long)v,
             (unsigned long long)n);
    return buf;
  }
  for (uint64_t p = 2; p <= 5; p++) {
    v = k.read_value(1, p);
    if (v != n) {
      snprintf(buf, sizeof buf, "file 1 page %llu holds %llu, want %llu", (unsigned long long)p,
               (unsigned long long)v, (unsigned long long)n);
      return buf;
    }
  }
  uint64_t np = k.next_page(1), want = 6 + n / 3;
  if (np != want) {
    snprintf(buf, sizeof buf, "file 1 next page %llu, want %llu", (unsigned long long)np,
             (unsigned long long)want);
    return buf;
  }
  for (uint64_t j = 1; j <= n / 3; j++) {
    v = k.read_value(1, 5 + j);
    if (v != 3 * j) {
      snprintf(buf, sizeof buf, "appended page %llu holds %llu, want %llu",
               (unsigned long long)(5 + j), (unsigned long long)v, (unsigned long long)(3 * j));
      return buf;
    }
  }
  return "";
}

}  // namespace durtest
