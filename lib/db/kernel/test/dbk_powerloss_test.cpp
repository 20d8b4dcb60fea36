// One-user commits under a power loss.  This program defines the write and
// sync calls itself (they record, then call the C library's), so it knows,
// for every file of the database, what a sync has made durable and which
// writes are still only in the operating system's cache.  After every write
// of the commits under test it notes the disks a power loss could leave:
// each file as last synced, or with all, the first half or a torn mix of its
// later writes, chosen file by file.  Each such disk is then opened (running
// recovery) and must hold exactly the transactions before the one in
// progress, or that one as well.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dbk_testutil.h"

namespace {

struct write_op {
  uint64_t off = 0;
  std::string bytes;
  bool truncate = false;  // to off
};

struct file_model {
  std::string durable;
  std::vector<write_op> pending;
};

void apply_op(std::string& s, const write_op& w) {
  if (w.truncate) {
    s.resize(w.off);
    return;
  }
  if (s.size() < w.off + w.bytes.size()) s.resize(w.off + w.bytes.size(), '\0');
  s.replace(w.off, w.bytes.size(), w.bytes);
}

// What a power loss may leave of a file at one moment: as last synced, with
// every write since, with only the first half of the writes since, or with
// every other 512-byte piece of them (a torn mix).
enum { AS_SYNCED, ALL_WRITES, FIRST_HALF, TORN, kChoices };
const char* const kChoiceName[] = {"as synced", "all writes", "first half", "torn"};

struct moment {
  int txn = 0;                                            // the transaction in progress
  std::map<std::string, std::vector<std::string>> files;  // kChoices versions
};

bool recording = false;
bool scratch = false;  // the disks under check are scratch copies: no real syncs
std::string root;      // the database directory, with a final '/'
int in_progress = 0;
std::map<std::string, file_model> model;
std::vector<moment> moments;

std::string slurp(const std::string& path) {
  std::vector<uint8_t> b = dbk_test_read(path);
  return std::string(b.begin(), b.end());
}

// The path below root of the file fd is open on, or "".  Files are known by
// their inode: one made under a temporary name and linked into place keeps
// that name in /proc.
std::map<ino_t, std::string> names_by_inode;

std::string tracked(int fd) {
  if (!recording) return "";
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "";
  auto it = names_by_inode.find(st.st_ino);
  if (it == names_by_inode.end()) {
    std::string name;  // "" for a file elsewhere
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      struct stat es;
      if (e.is_regular_file() && stat(e.path().c_str(), &es) == 0 && es.st_ino == st.st_ino &&
          es.st_dev == st.st_dev)
        name = e.path().string().substr(root.size());
    }
    it = names_by_inode.emplace(st.st_ino, name).first;
  }
  return it->second;
}

file_model& model_of(const std::string& rel) {
  auto it = model.find(rel);
  if (it == model.end()) {
    // A file first met now: what it holds is taken as durable, as is every
    // file at the start.
    struct stat st;
    std::string now = stat((root + rel).c_str(), &st) == 0 ? slurp(root + rel) : "";
    it = model.emplace(rel, file_model{now, {}}).first;
  }
  return it->second;
}

void note_moment() {
  moment m;
  m.txn = in_progress;
  for (auto& [rel, f] : model) {
    // The writes since the sync in 512-byte pieces.
    std::vector<write_op> pieces;
    for (const write_op& w : f.pending) {
      if (w.truncate) pieces.push_back(w);
      for (size_t at = 0; at < w.bytes.size(); at += 512) {
        write_op piece;
        piece.off = w.off + at;
        piece.bytes = w.bytes.substr(at, 512);
        pieces.push_back(std::move(piece));
      }
    }
    std::vector<std::string> v(kChoices, f.durable);
    for (size_t i = 0; i < pieces.size(); i++) {
      apply_op(v[ALL_WRITES], pieces[i]);
      if (i < pieces.size() / 2) apply_op(v[FIRST_HALF], pieces[i]);
      if (i % 2 == 0 || pieces[i].truncate) apply_op(v[TORN], pieces[i]);
    }
    m.files[rel] = std::move(v);
  }
  moments.push_back(std::move(m));
}

void record_write(int fd, uint64_t off, std::string bytes, bool truncate = false) {
  std::string rel = tracked(fd);
  if (rel.empty()) return;
  model_of(rel).pending.push_back({off, std::move(bytes), truncate});
  note_moment();
}

void record_sync(int fd) {
  std::string rel = tracked(fd);
  if (rel.empty()) return;
  file_model& f = model_of(rel);
  for (const write_op& w : f.pending) apply_op(f.durable, w);
  f.pending.clear();
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
  static auto fn = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  ssize_t r = fn(fd, buf, n, off);
  if (r > 0) record_write(fd, uint64_t(off), std::string(static_cast<const char*>(buf), size_t(r)));
  return r;
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
  return pwrite(fd, buf, n, off);
}

extern "C" ssize_t pwritev(int fd, const struct iovec* iov, int cnt, off_t off) {
  static auto fn = real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
  ssize_t r = fn(fd, iov, cnt, off);
  if (r > 0) {
    std::string all;
    for (int i = 0; i < cnt && all.size() < size_t(r); i++)
      all.append(static_cast<const char*>(iov[i].iov_base),
                 std::min(iov[i].iov_len, size_t(r) - all.size()));
    record_write(fd, uint64_t(off), std::move(all));
  }
  return r;
}

extern "C" ssize_t pwritev64(int fd, const struct iovec* iov, int cnt, off_t off) {
  return pwritev(fd, iov, cnt, off);
}

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  static auto fn = real<ssize_t (*)(int, const void*, size_t)>("write");
  off_t at = recording ? lseek(fd, 0, SEEK_CUR) : -1;
  ssize_t r = fn(fd, buf, n);
  if (r > 0 && at >= 0)
    record_write(fd, uint64_t(at), std::string(static_cast<const char*>(buf), size_t(r)));
  return r;
}

extern "C" int ftruncate(int fd, off_t len) {
  static auto fn = real<int (*)(int, off_t)>("ftruncate");
  int r = fn(fd, len);
  if (r == 0) record_write(fd, uint64_t(len), "", true);
  return r;
}

extern "C" int ftruncate64(int fd, off_t len) {
  return ftruncate(fd, len);
}

extern "C" int fsync(int fd) {
  static auto fn = real<int (*)(int)>("fsync");
  int r = scratch ? 0 : fn(fd);
  if (r == 0) record_sync(fd);
  return r;
}

extern "C" int fdatasync(int fd) {
  static auto fn = real<int (*)(int)>("fdatasync");
  int r = scratch ? 0 : fn(fd);
  if (r == 0) record_sync(fd);
  return r;
}

namespace {

const char* kSchema =
    "database pl page 1024\n"
    "file 0 pl.d01 data\n"
    "file 1 pl.k01 key\n"
    "record 0 sys_rec file 0 system\n"
    "record 1 item_rec file 0\n"
    "  field 0 item_n    long key unique\n"
    "  field 1 item_pad  char[60]\n"
    "record 2 cnt_rec file 0\n"
    "  field 0 cnt_last  long\n";

constexpr int kPerTxn = 30;  // a few new pages per transaction
// Records made before the commits under test, so that the data file ends
// just short of 128 pages: the commits' new pages cross the reach of its one
// log index block (logged below it, written to the file past it).
constexpr int kFiller = 1600;
constexpr int kFillerKeys = 100000000;

std::vector<uint8_t> image(int32_t n) {
  std::vector<uint8_t> b(64, 0);
  memcpy(b.data(), &n, 4);
  snprintf(reinterpret_cast<char*>(&b[4]), 60, "record %d", n);
  return b;
}

// Transaction i adds records i*1000 .. i*1000+kPerTxn-1, deletes those of
// transaction i-1 with an odd number, and sets the counter to i.
class PowerLoss : public DbkFixture {
 protected:
  void TearDown() override {
    recording = false;
    names_by_inode.clear();
    model.clear();
    moments.clear();
    DbkFixture::TearDown();
  }
  int OpenOneUser(const std::string& at) {
    int rc = dbk_task_open(&task);
    if (!rc) rc = dbk_set_db_dir(at.c_str(), task);
    if (!rc) rc = dbk_options_on(DBK_OPT_FORCE_WRITE, task);
    if (!rc) rc = dbk_open(schema.dbname.c_str(), "o", task);
    if (rc && task) dbk_task_close(&task);
    return rc;
  }
  void CloseTask() {
    dbk_close(task);
    dbk_task_close(&task);
  }
  int Txn(int i) {
    int rc = dbk_trans_begin("pl", task);
    for (int j = 0; !rc && j < kPerTxn; j++) {
      std::vector<uint8_t> img = image(i * 1000 + j);
      rc = dbk_rec_create(Rec("item_rec"), img.data(), task, 0);
    }
    for (int j = 1; !rc && i > 1 && j < kPerTxn; j += 2) {
      int32_t key = (i - 1) * 1000 + j;
      rc = dbk_key_find(Fld("item_n"), &key, task, 0);
      if (!rc) rc = dbk_rec_disconnect_delete(task, 0);
    }
    if (!rc) rc = dbk_rec_scan_first(Rec("cnt_rec"), task, 0);
    if (!rc) rc = dbk_field_write(Fld("cnt_last"), &i, task, 0);
    if (!rc) rc = dbk_trans_end(task);
    return rc;
  }
  // "" when the open task's database holds exactly transactions 1..n for an
  // n in [lo, hi], every record whole and reachable through its key.
  std::string Holds(int lo, int hi) {
    int32_t n = -1;
    if (dbk_rec_scan_first(Rec("cnt_rec"), task, 0) || dbk_field_read(Fld("cnt_last"), &n, task, 0))
      return "no counter";
    if (n < lo || n > hi) return "counter " + std::to_string(n);
    int want = kFiller, seen = 0;
    for (int t = 1; t <= n + 1; t++)
      for (int j = 0; j < kPerTxn; j++) {
        int32_t key = t * 1000 + j;
        bool live = t <= n && !(t < n && j % 2 == 1);
        want += live;
        bool found = dbk_key_find(Fld("item_n"), &key, task, 0) == DBK_OKAY;
        if (found != live) return "record " + std::to_string(key) + (live ? " lost" : " present");
        std::vector<uint8_t> got(64);
        if (live && (dbk_rec_read(got.data(), task, 0) || got != image(key)))
          return "record " + std::to_string(key) + " damaged";
      }
    for (int rc = dbk_rec_scan_first(Rec("item_rec"), task, 0); rc == DBK_OKAY;
         rc = dbk_rec_scan_next(task, 0))
      seen++;
    if (seen != want) return std::to_string(seen) + " records, want " + std::to_string(want);
    return "";
  }
};

TEST_F(PowerLoss, EveryDiskACommitCanLeaveRecoversToWholeTransactions) {
  // Few buffers: transactions spill pages into the log before they commit.
  dbk_set_page_buffers(8, 2);
  Open(kSchema);
  uint8_t cnt[4] = {};
  ASSERT_EQ(0, dbk_rec_create(Rec("cnt_rec"), cnt, task, 0));
  for (int k = 0; k < kFiller; k++) {
    std::vector<uint8_t> img = image(kFillerKeys + k);
    ASSERT_EQ(0, dbk_rec_create(Rec("item_rec"), img.data(), task, 0));
  }
  Close();
  ASSERT_EQ(0, OpenOneUser(dir));
  ASSERT_EQ(0, Txn(1));  // the log exists
  root = dir;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) model_of(e.path().string().substr(dir.size()));
  recording = true;
  for (int i = 2; i <= 4; i++) {
    in_progress = i;
    ASSERT_EQ(0, Txn(i));
  }
  recording = false;
  CloseTask();
  ASSERT_FALSE(moments.empty());

  const std::string disk = dbk_test_tmpdir();
  const std::string out = disk.substr(0, disk.size() - 1) + ".out";
  struct cleanup {
    const std::string& d;
    const std::string& o;
    ~cleanup() {
      dbk_test_rmtree(d);
      unlink(o.c_str());
    }
  } gone{disk, out};
  // Recovery that gives up ends its process: one child opens every disk in
  // turn and says which one it opens, so that its end names the disk.
  pid_t pid = fork();
  if (pid == 0) {
    scratch = true;
    FILE* o = freopen(out.c_str(), "w", stdout);
    if (!o || dup2(fileno(stdout), 2) < 0) _exit(2);
    std::set<std::string> done;
    int opened = 0;
    for (const moment& m : moments) {
      std::vector<std::string> names;  // the files with writes since their sync
      std::map<std::string, const std::string*> pick;
      for (const auto& [rel, v] : m.files) {
        if (v[AS_SYNCED] != v[ALL_WRITES]) names.push_back(rel);
        pick[rel] = &v[AS_SYNCED];
      }
      size_t combos = 1;
      for (size_t f = 0; f < names.size(); f++) combos *= kChoices;
      for (size_t c = 0; c < combos; c++) {
        std::string key = std::to_string(m.txn), files;
        for (size_t f = 0, rest = c; f < names.size(); f++, rest /= kChoices) {
          pick[names[f]] = &m.files.at(names[f])[rest % kChoices];
          files += names[f] + " (" + kChoiceName[rest % kChoices] + ") ";
        }
        for (const auto& [rel, bytes] : pick)
          key += rel + '\0' + std::to_string(std::hash<std::string>{}(*bytes));
        if (!done.insert(key).second) continue;
        // The disk: every file of the database, each written one as chosen.
        dbk_test_rmtree(disk);
        std::filesystem::create_directories(disk + "logs");
        for (const auto& [rel, bytes] : pick)
          dbk_test_write(disk + rel, std::vector<uint8_t>(bytes->begin(), bytes->end()));
        printf("\ndisk during transaction %d: %s\n", m.txn, files.c_str());
        fflush(stdout);
        int rc = OpenOneUser(disk);
        std::string r = rc ? "open failed: " + std::to_string(rc) : Holds(m.txn - 1, m.txn);
        if (!r.empty()) {
          printf("result: %s\n", r.c_str());
          fflush(stdout);
          _exit(1);
        }
        CloseTask();
        opened++;
      }
    }
    printf("\n%zu moments, %d disks opened\n", moments.size(), opened);
    fflush(stdout);
    _exit(opened > 0 ? 0 : 1);
  }
  int how = 0;
  ASSERT_EQ(pid, waitpid(pid, &how, 0));
  std::string said = slurp(out);
  size_t last = said.rfind("\ndisk during");
  EXPECT_TRUE(WIFEXITED(how) && WEXITSTATUS(how) == 0)
      << (last == std::string::npos ? said : said.substr(last));
  printf("%s\n", said.substr(said.rfind('\n', said.size() - 2) + 1).c_str());
}

}  // namespace
