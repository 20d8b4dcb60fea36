// Texts read through the strings file's read window: the same bytes as the
// file holds, in any order of reading, across the handle's own writes into
// space the window held, and across another process's commit of a text
// into such space.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "db/db_api.h"
#include "db/db_str.h"
#include "db_testutil.h"

namespace {

class DbStrWindow : public DbTest {
 protected:
  std::string Get(db_handle_t* on, uint64_t id) { return StrText(on, id); }
  static std::string Text(int n, size_t length) {
    std::string t(length, (char)('a' + n % 26));
    t.replace(0, std::to_string(n).size(), std::to_string(n));
    t.back() = (char)('A' + n % 26);  // a wrong tail shows too
    return t;
  }
  void Store(db_handle_t* on, const std::vector<std::string>& texts, std::vector<uint64_t>* ids) {
    ASSERT_EQ(0, Call([&] {
                for (const std::string& t : texts)
                  ids->push_back(db__str_store_str_80(on, t.data(), t.size()));
              }))
        << Messages();
  }
};

// Small texts one after another (a walk fills windows of growing length),
// texts longer than a window, and texts across a window's end, read in
// several orders: each read gives the stored bytes.
TEST_F(DbStrWindow, EveryOrderOfReadsGivesTheStoredBytes) {
  Create();
  Open();
  std::vector<std::string> texts;
  for (int n = 0; n < 400; n++) texts.push_back(Text(n, 150 + (n * 37) % 500));
  texts.push_back(Text(400, 20000));  // longer than the first window
  texts.push_back(Text(401, 70000));  // longer than half the largest: read alone
  texts.push_back(Text(402, 300));
  for (int n = 403; n < 700; n++) texts.push_back(Text(n, 90 + (n * 53) % 3000));
  std::vector<uint64_t> ids;
  Store(h, texts, &ids);
  const size_t n = ids.size();
  struct Order {
    const char* name;
    std::vector<size_t> at;
  };
  std::vector<Order> orders(5);
  orders[0].name = "forward";
  orders[1].name = "backward";
  orders[2].name = "every third, then the rest";
  orders[3].name = "each twice, forward";
  orders[4].name = "forward with jumps back";
  for (size_t k = 0; k < n; k++) {
    orders[0].at.push_back(k);
    orders[1].at.push_back(n - 1 - k);
    orders[3].at.push_back(k);
    orders[3].at.push_back(k);
    orders[4].at.push_back(k);
    if (k % 50 == 49) orders[4].at.push_back(k - 40);
  }
  for (size_t k = 0; k < n; k += 3) orders[2].at.push_back(k);
  for (size_t k = 0; k < n; k++)
    if (k % 3) orders[2].at.push_back(k);
  for (const Order& o : orders) {
    int wrong = 0;
    for (size_t k : o.at)
      if (Get(h, ids[k]) != texts[k] && wrong++ < 3) ADD_FAILURE() << o.name << ": text " << k;
    EXPECT_EQ(0, wrong) << o.name;
  }
}

// Texts stored one after another, all read (a window holds them), then one
// deleted and its space given to a new text of the same length, and a text
// written past the end of the file as the window last saw it.
TEST_F(DbStrWindow, OwnWritesIntoTheWindowReadBack) {
  Create();
  Open();
  std::vector<uint64_t> ids;
  std::vector<std::string> texts;
  for (int n = 0; n < 40; n++) texts.push_back(Text(n, 300 + n));
  Store(h, texts, &ids);
  for (size_t k = 0; k < ids.size(); k++) EXPECT_EQ(texts[k], Get(h, ids[k])) << k;
  ASSERT_EQ(0, Call([&] {
              db__str_delete_str_80(h, ids[7]);
              db__str_file_really_free_80(h, 0);
            }));
  texts[7] = Text(1007, texts[7].size());  // best fit: the freed extent exactly
  ASSERT_EQ(0, Call([&] {
              ids[7] = db__str_store_str_80(h, texts[7].data(), texts[7].size());
              texts.push_back(Text(2000, 700));
              ids.push_back(db__str_store_str_80(h, texts.back().data(), texts.back().size()));
            }));
  for (size_t k = 0; k < ids.size(); k++) EXPECT_EQ(texts[k], Get(h, ids[k])) << k;
}

// A shared reader has read the texts around a freed one (its old bytes in
// the window with them); another process stores a text of its length,
// which takes that space, and commits; the reader's next read transaction
// reads the new text's bytes where the window would have served the old.
TEST_F(DbStrWindow, TextCommittedByAnotherProcessIntoTheWindow) {
  tv_testing::PrivateLockManager lm;
  ASSERT_TRUE(lm.started());
  Create();
  Open();
  std::vector<uint64_t> ids;
  std::vector<std::string> texts;
  for (int n = 0; n < 6; n++) texts.push_back(Text(n, 300));
  Store(h, texts, &ids);
  ASSERT_EQ(0, Call([&] {
              // Text 2's bytes stay in the file, in space now free.
              db__str_delete_str_80(h, ids[2]);
              db__str_file_really_free_80(h, 0);
            }));
  ids.erase(ids.begin() + 2);
  texts.erase(texts.begin() + 2);
  Close();

  db_handle_t* r = nullptr;
  ASSERT_EQ(0, db_open_db_skip_host_check("reader", dir.c_str(), 2, 9, &r)) << Messages();
  ASSERT_EQ(0, db_start_trans(r, 1, 1));
  for (size_t k = 0; k < ids.size(); k++) EXPECT_EQ(texts[k], Get(r, ids[k])) << k;
  ASSERT_EQ(0, db_end_trans(r));

  const std::string added = Text(99, 300);
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    db_handle_t* w = nullptr;
    uint64_t id = 0;
    bool ok = db_open_db_skip_host_check("writer", dir.c_str(), 2, 9, &w) == 0 &&
              db_start_trans(w, 2, 1) == 0 &&
              Call([&] { id = db__str_store_str_80(w, added.data(), added.size()); }) == 0 &&
              db_end_trans(w) == 0 && db_close_db(w) == 0;
    ok = ok && write(fds[1], &id, sizeof id) == (ssize_t)sizeof id;
    _exit(ok ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  close(fds[1]);
  uint64_t id = 0;
  ASSERT_EQ((ssize_t)sizeof id, read(fds[0], &id, sizeof id));
  close(fds[0]);
  int st = 0;
  ASSERT_EQ(pid, waitpid(pid, &st, 0));
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;

  // The texts before the new one first: a window that outlived the commit
  // would serve the old bytes of its space.
  ASSERT_EQ(0, db_start_trans(r, 1, 1));
  EXPECT_EQ(texts[0], Get(r, ids[0]));
  EXPECT_EQ(texts[1], Get(r, ids[1]));
  EXPECT_EQ(added, Get(r, id));
  for (size_t k = 2; k < ids.size(); k++) EXPECT_EQ(texts[k], Get(r, ids[k])) << k;
  ASSERT_EQ(0, db_end_trans(r));
  EXPECT_EQ(0, db_close_db(r));
}

}  // namespace
