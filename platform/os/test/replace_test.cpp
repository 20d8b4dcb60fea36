// Whole-file replacement under a lock: the lock is held or reported failed
// (never half-held), killed writers' temporaries are removed, and a failed
// replacement leaves the target and its folder as they were.

#include "os/file.h"
#include "os/replace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/support.h"

namespace fs = std::filesystem;

namespace {

using tv_testing::read_file;

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& de : fs::directory_iterator(dir)) out.insert(de.path().filename().string());
  return out;
}

// The lowest free descriptor: the same before and after a call that must
// leave nothing open.
int next_fd() {
  const int fd = open("/dev/null", O_RDONLY);
  close(fd);
  return fd;
}

TEST(OsReplace, ReplacesWholeWithModeAndLeavesNoTemporary) {
  tv_testing::TempDir d("os_replace");
  const std::string dir = d.str();
  std::vector<std::string> stages;
  static std::vector<std::string>* seen;
  seen = &stages;
  struct stat st {};
  const std::string text = "first line\nsecond line\n";
  ASSERT_EQ(os_replace_file(dir.c_str(), "f", text.data(), text.size(), 0640, &st,
                            [](const char* s) { seen->push_back(s); }),
            0);
  EXPECT_EQ(read_file(d / "f"), text);
  EXPECT_EQ(stages, (std::vector<std::string>{"mid", "before_rename"}));
  EXPECT_EQ(st.st_size, static_cast<off_t>(text.size()));
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the umask does not change the mode";

  // A second, shorter text replaces the first entirely: no tail remains.
  ASSERT_EQ(os_replace_file(dir.c_str(), "f", "x", 1, 0600, nullptr, nullptr), 0);
  EXPECT_EQ(read_file(d / "f"), "x");
  EXPECT_EQ(names(d.path()), std::set<std::string>{"f"});
}

// An unnamed file shows in no listing until it is linked in whole; a name
// already there is kept, and a missing folder is told apart.
TEST(OsReplace, UnnamedFileAppearsOnlyWhenLinkedAndNeverOverAName) {
  tv_testing::TempDir d("os_unnamed");
  const std::string dir = d.str();
  const int fd = os_open_unnamed(dir.c_str(), O_WRONLY, 0600);
  if (fd < 0 && errno == EOPNOTSUPP) GTEST_SKIP() << "no unnamed files here";
  ASSERT_GE(fd, 0) << strerror(errno);
  ASSERT_EQ(os_write_full(fd, "whole", 5), 0);
  EXPECT_TRUE(names(d.path()).empty());
  tv_testing::write_file(d / "taken", "kept");
  EXPECT_EQ(os_link_unnamed(fd, (d / "taken").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_file(d / "taken"), "kept");
  ASSERT_EQ(os_link_unnamed(fd, (d / "new").c_str()), 0) << strerror(errno);
  close(fd);
  EXPECT_EQ(read_file(d / "new"), "whole");
  EXPECT_EQ(names(d.path()), (std::set<std::string>{"new", "taken"}));
  EXPECT_EQ(os_open_unnamed((d / "missing").c_str(), O_WRONLY, 0600), -1);
  EXPECT_EQ(errno, ENOENT);
}

// Linking needs no privilege (a process without it may be refused the
// descriptor form and take the /proc one), and a link into a missing folder
// fails with ENOENT without spoiling the links after it.
TEST(OsReplace, UnnamedFileLinksWithoutPrivilegeAndAfterAMissingFolder) {
  tv_testing::TempDir d("os_unnamed_link");
  ASSERT_EQ(chmod(d.str().c_str(), 0777), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    for (const char* leaf : {"missing/a", "a", "b"}) {
      const int fd = os_open_unnamed(d.str().c_str(), O_WRONLY, 0644);
      if (fd < 0) _exit(errno == EOPNOTSUPP ? 0 : 11);
      if (os_write_full(fd, leaf, strlen(leaf)) != 0) _exit(12);
      const int rc = os_link_unnamed(fd, (d / leaf).c_str());
      if (leaf[0] == 'm' ? rc != -1 || errno != ENOENT : rc != 0) _exit(13);
      close(fd);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  if (names(d.path()).empty()) GTEST_SKIP() << "no unnamed files here";
  EXPECT_EQ(names(d.path()), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(read_file(d / "b"), "b");
}

// Without its syncs a replacement is still whole, with its mode, and fails
// as the synced one does.
TEST(OsReplace, UnsyncedReplacesWholeAndFailsCleanly) {
  tv_testing::TempDir d("os_replace");
  const std::string dir = d.str();
  ASSERT_EQ(os_replace_file_unsynced(dir.c_str(), "f", "first text", 10, 0444), 0);
  ASSERT_EQ(os_replace_file_unsynced(dir.c_str(), "f", "x", 1, 0444), 0);
  EXPECT_EQ(read_file(d / "f"), "x");
  struct stat st {};
  ASSERT_EQ(stat((d / "f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  fs::create_directories(d / "g" / "inner");
  const int before = next_fd();
  EXPECT_EQ(os_replace_file_unsynced(dir.c_str(), "g", "new", 3, 0600), -1);
  EXPECT_EQ(next_fd(), before);
  EXPECT_EQ(names(d.path()), (std::set<std::string>{"f", "g"})) << "no temporary left";
  EXPECT_EQ(os_replace_file_unsynced((dir + "/absent").c_str(), "f", "new", 3, 0600), -1);
  EXPECT_EQ(errno, ENOENT);
}

// Data synced, the folder left to the caller: the file is whole in place and
// the folder's own sync answers, or names a missing folder.
TEST(OsReplace, DataSyncedReplacementLeavesTheFolderSyncToTheCaller) {
  tv_testing::TempDir d("os_replace");
  const std::string dir = d.str();
  auto fill = [](int fd, void* ctx) {
    const auto* t = static_cast<const std::string*>(ctx);
    return os_write_full(fd, t->data(), t->size());
  };
  std::string text = "old text";
  ASSERT_EQ(os_replace_file_fill_unsynced_name(dir.c_str(), "f", 0640, fill, &text), 0);
  text = "new";
  ASSERT_EQ(os_replace_file_fill_unsynced_name(dir.c_str(), "f", 0640, fill, &text), 0);
  EXPECT_EQ(read_file(d / "f"), "new");
  struct stat st {};
  ASSERT_EQ(stat((d / "f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  fs::create_directories(d / "g" / "inner");
  const int before = next_fd();
  EXPECT_EQ(os_replace_file_fill_unsynced_name(dir.c_str(), "g", 0640, fill, &text), -1);
  EXPECT_EQ(next_fd(), before);
  EXPECT_EQ(names(d.path()), (std::set<std::string>{"f", "g"})) << "no temporary left";
  EXPECT_EQ(os_sync_folder(dir.c_str()), 0);
  EXPECT_EQ(os_sync_folder((dir + "/absent").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(OsReplace, FailureLeavesTargetAndFolderAsTheyWere) {
  tv_testing::TempDir d("os_replace");
  const std::string dir = d.str();
  ASSERT_EQ(os_replace_file(dir.c_str(), "f", "old", 3, 0600, nullptr, nullptr), 0);
  // The rename fails: the target's name is taken by a non-empty folder.
  fs::create_directories(d / "g" / "inner");
  const int before = next_fd();
  errno = 0;
  EXPECT_EQ(os_replace_file(dir.c_str(), "g", "new", 3, 0600, nullptr, nullptr), -1);
  EXPECT_NE(errno, 0);
  EXPECT_EQ(next_fd(), before);
  EXPECT_EQ(names(d.path()), (std::set<std::string>{"f", "g"})) << "no temporary left";
  // A missing folder is an error too, not a file elsewhere.
  EXPECT_EQ(os_replace_file((dir + "/absent").c_str(), "f", "new", 3, 0600, nullptr, nullptr), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(read_file(d / "f"), "old");
}

// Output to a descriptor: a file it names is replaced keeping what lies
// ahead of the offset, and the descriptor follows the new file; a pipe or
// a hard-linked file is left to the caller, with nothing written.
TEST(OsReplace, OutputToAFileReplacesItBesideAndLeavesOthersToTheCaller) {
  tv_testing::TempDir d("os_replace");
  const fs::path f = d / "out";
  std::ofstream(f) << "head\nold tail\n";
  int fd = open(f.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 5, SEEK_SET), 5);
  ASSERT_EQ(os_replace_output(fd, "new\n", 4, nullptr), 1);
  EXPECT_EQ(read_file(f), "head\nnew\n");
  ASSERT_EQ(write(fd, "more\n", 5), 5);
  EXPECT_EQ(read_file(f), "head\nnew\nmore\n");
  close(fd);
  // Appending keeps the whole file.
  fd = open(f.c_str(), O_WRONLY | O_APPEND);
  ASSERT_EQ(os_replace_output(fd, "end\n", 4, nullptr), 1);
  close(fd);
  EXPECT_EQ(read_file(f), "head\nnew\nmore\nend\n");
  EXPECT_EQ(names(d.path()), std::set<std::string>{"out"});
  // A second name: replacing would part the two, so the caller writes.
  ASSERT_EQ(link(f.c_str(), (d / "other").c_str()), 0);
  fd = open(f.c_str(), O_WRONLY);
  EXPECT_EQ(os_replace_output(fd, "x", 1, nullptr), 0);
  close(fd);
  EXPECT_EQ(read_file(d / "other"), "head\nnew\nmore\nend\n");
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_EQ(os_replace_output(p[1], "x", 1, nullptr), 0);
  close(p[1]);
  char c;
  EXPECT_EQ(read(p[0], &c, 1), 0) << "nothing written to the pipe";
  close(p[0]);
}

TEST(OsReplace, StaleTemporariesOfTheNameOnlyAreRemoved) {
  tv_testing::TempDir d("os_replace");
  for (const char* n :
       {"f", "f.tmp.123", "f.tmp.4.00ff", "f.lock", "ff.tmp.1", "g.tmp.1", "f.tmpx"})
    std::ofstream(d / n) << "x";
  EXPECT_EQ(os_remove_stale_tmp(d.str().c_str(), "f"), 2);
  EXPECT_EQ(names(d.path()),
            (std::set<std::string>{"f", "f.lock", "ff.tmp.1", "g.tmp.1", "f.tmpx"}));
  EXPECT_EQ(os_remove_stale_tmp((d.str() + "/absent").c_str(), "f"), -1);
}

TEST(OsReplace, MakeDirsCreatesParentsAndNamesTheOneThatFailed) {
  tv_testing::TempDir d("os_replace");
  const std::string deep = d.str() + "/a/b/c";
  ASSERT_EQ(os_make_dirs(deep.c_str(), 0700, nullptr, 0), 0);
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(os_make_dirs(deep.c_str(), 0700, nullptr, 0), 0) << "existing folders are fine";
  std::ofstream(d / "file") << "x";
  char failed[256] = "";
  EXPECT_EQ(os_make_dirs((d.str() + "/file/sub").c_str(), 0700, failed, sizeof failed), -1);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(std::string(failed), d.str() + "/file/sub");
}

extern "C" void on_alarm(int) {}

TEST(OsReplace, ALockNotGrantedIsAnErrorWithNothingLeftOpen) {
  tv_testing::TempDir d("os_replace");
  const std::string lock = d.str() + "/f.lock";
  const int held = os_lock_file(lock.c_str(), 0600, 1);
  ASSERT_GE(held, 0);
  EXPECT_EQ(fcntl(held, F_GETFL) & O_NONBLOCK, 0) << "the descriptor handed out blocks";
  const int before = next_fd();

  // Held by another description: refused at once without waiting.
  EXPECT_EQ(os_lock_file(lock.c_str(), 0600, 0), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(next_fd(), before);

  // Waiting, a signal ends the wait: EINTR, and the lock is not held.
  struct sigaction sa {
  }, old{};
  sa.sa_handler = on_alarm;  // no SA_RESTART
  sigaction(SIGALRM, &sa, &old);
  struct itimerval t {};
  t.it_value.tv_usec = 50000;
  setitimer(ITIMER_REAL, &t, nullptr);
  EXPECT_EQ(os_lock_file(lock.c_str(), 0600, 1), -1);
  EXPECT_EQ(errno, EINTR);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(next_fd(), before);

  // A lock file that cannot be opened.
  fs::create_directory(d / "dir.lock");
  EXPECT_EQ(os_lock_file((d.str() + "/dir.lock").c_str(), 0600, 1), -1);
  EXPECT_EQ(errno, EISDIR);

  // A link is never followed, so its target is neither created nor locked,
  // and a FIFO is refused at once instead of standing in for the file.
  fs::create_symlink(d / "target", d / "link.lock");
  EXPECT_EQ(os_lock_file((d.str() + "/link.lock").c_str(), 0600, 1), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(fs::exists(d / "target"));
  ASSERT_EQ(mkfifo((d.str() + "/fifo.lock").c_str(), 0600), 0);
  EXPECT_EQ(os_lock_file((d.str() + "/fifo.lock").c_str(), 0600, 1), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(next_fd(), before);

  // Once released, the next writer gets it.
  close(held);
  const int fd = os_lock_file(lock.c_str(), 0600, 0);
  EXPECT_GE(fd, 0);
  close(fd);
}

}  // namespace
