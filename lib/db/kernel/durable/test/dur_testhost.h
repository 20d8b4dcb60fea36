// dur_testhost.h -- a tiny page store over plain files that plays the
// kernel's part for the durability library: a page cache that spills changed
// pages into the transaction log, page-zero records, journaled changes and
// the two flushes of a commit. Tests and the crash harness drive commits
// through it exactly as the kernel's commit does.
#ifndef DUR_TESTHOST_H
#define DUR_TESTHOST_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbk_durable.h"

namespace durtest {

// A fresh temporary database directory with a "logs" folder, removed by the
// destructor.
struct temp_dir {
  std::string path;  // with a final '/'
  temp_dir();
  ~temp_dir();
  std::string file(const std::string& name) const { return path + name; }
};

// The bytes of a file as they are on disk (none when it cannot be opened),
// for tests that check a file's layout.
std::vector<uint8_t> read_file(const std::string& path);

// How the host opens: mode 'o' (one-user, files synced at commit, no
// journal), 's' (journal, lock manager present: lm_send always succeeds) or
// 'c' (journal, no lock manager).
struct host_options {
  char mode = 's';
  size_t cache_pages = 2;  // changed pages beyond this spill into the log
  uint16_t page_size = 512;
  int nfiles = 2;
};

class fake_kernel {
 public:
  fake_kernel(const std::string& db_dir, const host_options& opt, const std::string& user_id);
  ~fake_kernel();

  // Creates the database files: page zero with next page 6 and empty pages 1..5.
  void create_files();
  dbk_dur_t* dur() { return &dur_; }

  // Recovery as an opener runs it: duty 0 first-open (roll-forward),
  // duty 1 activity-file check.
  int recover(int duty);

  int begin(const char* tid = "tid");
  // Writes value v into bytes 4..11 of `page` of `file` (page 0 is refused).
  int write_value(int file, uint64_t page, uint64_t v);
  // Allocates a new page at the end of `file` and returns its number.
  uint64_t alloc_page(int file);
  // Trend through dbk_dur_commit; a failure past the point of no return ends
  // the process as the kernel does.
  int commit();
  int abort();

  // Committed state read straight from the files (not through the cache).
  uint64_t read_value(int file, uint64_t page) const;
  uint64_t next_page(int file) const;
  std::string path(int file) const;

  std::vector<std::string> lm_messages;  // messages "sent" to the lock manager

 private:
  struct page_entry {
    std::vector<uint8_t> image;
    bool changed = false;
    uint64_t log_pos = 0;
    uint64_t used = 0;
  };
  struct pz_entry {
    uint64_t next_page = 0;  // 0 = not loaded
    bool changed = false;
    bool touched = false;  // given its log descriptor in this transaction
  };

  int load(int file, uint64_t page, page_entry** out);
  int evict_one();
  int touch(int file);
  int flush(int final);
  void drop_all();

  static int cb_db_write(void* ctx, int file, uint64_t off, const void* buf, size_t len);
  static int cb_cache_claim(void* ctx, int file, uint64_t page);
  static int cb_flush(void* ctx, int final);
  static int cb_sync_written(void* ctx);
  static int cb_lm_send(void* ctx, int msg, const char* path);

  host_options opt_;
  dbk_dur_t dur_;
  std::map<std::pair<int, uint64_t>, page_entry> cache_;
  std::vector<pz_entry> pz_;
  std::vector<bool> written_;
  uint64_t clock_ = 0;
};

// Runs fn in a forked child and returns how it ended: the signal number when
// killed, else 1000 + exit status. The child never returns into the caller.
int run_child(const std::function<void()>& fn);

// The crash harness, independent of what stores the pages: a child process
// commits transactions 1..n through `txn` with the fault point armed for the
// last one and must die by SIGKILL there; optionally a first recovery in
// another child dies at `recovery_point`; then `recover` runs in this process
// and `check` must find exactly the transactions that passed their
// durability point. Returns "" or what went wrong.
struct crash_driver {
  std::function<void()> setup;                   // make a fresh database
  std::function<int(uint64_t i)> txn;            // child: commit transaction i
  std::function<int()> recover;                  // open as the next opener would
  std::function<std::string(uint64_t n)> check;  // "" when 1..n exactly are present
};
std::string crash_run(const crash_driver& d, uint64_t n, const char* point, bool durable,
                      const char* recovery_point = nullptr);

// The numbered-transaction workload of the crash harness: transaction i
// writes i into page 1 of file 0 and pages 2..5 of file 1, and every third
// transaction also appends a page to file 1 holding i. With `interim`, it
// first writes that many passing values over those pages, for transactions
// whose journal entries run as long as a test needs.
int workload_txn(fake_kernel& k, uint64_t i, uint64_t interim = 0);
// Checks that the files hold exactly the state after transactions 1..n;
// returns "" or a description of the first difference.
std::string workload_check(const fake_kernel& k, uint64_t n);

}  // namespace durtest

#endif
