// The Linux adaptation: full reads and writes, open-file-description locks
// (between descriptions and across processes), shared memory, random bytes
// and programs run without a shell.

#include "os/bytes.h"
#include "os/clock.h"
#include "os/cpu.h"
#include "os/dec.h"
#include "os/file.h"
#include "os/hex.h"
#include "os/host.h"
#include "os/proc.h"
#include "os/shm.h"
#include "os/thread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/support.h"

namespace {

std::string fs_real(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? std::string(buf) : p;
}

class OsFile : public ::testing::Test {
 protected:
  tv_testing::TempDir tmp{"os_test"};
  std::string dir = tmp.str(), path = dir + "/f";

  // True while a lock request on the file waits in the kernel: a "->" line
  // of /proc/locks ends "major:minor:inode start end".
  bool lock_request_waits() const {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    std::ifstream in("/proc/locks");
    std::string want = ":" + std::to_string(st.st_ino) + " ";
    for (std::string line; std::getline(in, line);)
      if (line.find("->") != std::string::npos && line.find(want) != std::string::npos) return true;
    return false;
  }
};

TEST_F(OsFile, FullReadsWritesBeyondFourGigabytes) {
  int fd = os_open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  const int64_t far = (int64_t(1) << 32) + 5;  // sparse: needs 64-bit offsets
  ASSERT_EQ(os_pwrite_full(fd, "tail", 4, far), 0);
  int64_t size = 0;
  ASSERT_EQ(os_file_size(fd, &size), 0);
  EXPECT_EQ(size, far + 4);
  char buf[8] = {};
  EXPECT_EQ(os_pread_full(fd, buf, sizeof buf, far), 4);  // short only at the end
  EXPECT_STREQ(buf, "tail");
  EXPECT_EQ(os_fsync(fd), 0);
  EXPECT_EQ(os_fdatasync(fd), 0);
  close(fd);
}

TEST_F(OsFile, SyncAllReportsEachFailureInItsOwnSlot) {
  // Few enough for the caller's thread alone, and enough for helpers; a
  // pipe cannot be synced (EINVAL) and -1 is skipped.
  for (size_t files : {size_t(0), size_t(2), size_t(12)}) {
    for (int data_only : {0, 1}) {
      SCOPED_TRACE(std::to_string(files) + " files, data_only " + std::to_string(data_only));
      std::vector<int> fds;
      for (size_t k = 0; k < files; k++) {
        int fd = os_open((path + std::to_string(k)).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(os_write_full(fd, "data", 4), 0);
        fds.push_back(fd);
      }
      EXPECT_EQ(os_sync_all(fds.data(), fds.size(), data_only, nullptr), 0);
      int p[2];
      ASSERT_EQ(pipe(p), 0);
      const size_t bad = fds.size() / 2;
      fds.insert(fds.begin() + static_cast<std::ptrdiff_t>(bad), p[0]);
      fds.push_back(-1);
      std::vector<int> errs(fds.size(), -7);
      errno = 0;
      EXPECT_EQ(os_sync_all(fds.data(), fds.size(), data_only, errs.data()), -1);
      EXPECT_EQ(errno, EINVAL);
      for (size_t k = 0; k < fds.size(); k++) EXPECT_EQ(errs[k], k == bad ? EINVAL : 0) << k;
      for (int fd : fds)
        if (fd >= 0) close(fd);
      close(p[1]);
    }
  }
}

// A helper thread takes no signal, and the caller's mask is as it was.
TEST(OsThread, QuietThreadsBlockEverySignalAndLeaveTheCallersMask) {
  sigset_t before, after;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
  int usr1_blocked = -1, term_blocked = -1;
  std::vector<std::thread> threads;
  ASSERT_TRUE(os_start_quiet_thread(&threads, [&] {
    sigset_t own;
    pthread_sigmask(SIG_SETMASK, nullptr, &own);
    usr1_blocked = sigismember(&own, SIGUSR1);
    term_blocked = sigismember(&own, SIGTERM);
  }));
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(usr1_blocked, 1);
  EXPECT_EQ(term_blocked, 1);
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
  for (int sig : {SIGUSR1, SIGTERM, SIGINT})
    EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig));
}

TEST_F(OsFile, OfdLocksConflictBetweenDescriptionsAndSurviveOtherCloses) {
  int a = os_open(path.c_str(), O_RDWR | O_CREAT, 0600);
  int b = os_open(path.c_str(), O_RDWR, 0);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_EQ(os_lock_range(a, OS_LOCK_WRITE, 100, 10, 0), 0);
  EXPECT_EQ(os_lock_range(b, OS_LOCK_READ, 105, 1, 0), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(os_lock_conflicts(b, OS_LOCK_READ, 0, 0), 1);
  EXPECT_EQ(os_lock_range(b, OS_LOCK_WRITE, 110, 5, 0), 0);  // adjacent range is free
  // A plain process lock would vanish here; the description's lock stays.
  int c = os_open(path.c_str(), O_RDONLY, 0);
  close(c);
  EXPECT_EQ(os_lock_conflicts(b, OS_LOCK_READ, 100, 10), 1);

  pid_t pid = fork();
  if (pid == 0) {
    int d = open(path.c_str(), O_RDWR);
    // Busy while the parent holds it; granted once the parent lets go.
    if (os_lock_range(d, OS_LOCK_WRITE, 100, 10, 0) == 0 || errno != EAGAIN) _exit(1);
    _exit(os_lock_range(d, OS_LOCK_WRITE, 100, 10, 1) == 0 ? 0 : 2);
  }
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(tv_testing::wait_until([&] { return lock_request_waits(); }));
  ASSERT_EQ(os_lock_range(a, OS_LOCK_UNLOCK, 100, 10, 0), 0);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(os_lock_range(a, 9, 0, 1, 0), -1);  // bad mode
  EXPECT_EQ(os_lock_range(a, OS_LOCK_READ, -1, 1, 0), -1);
  close(a);
  close(b);
}

// A kept real name follows a link moved to another folder and a folder
// made under a kept parent; a name that leads nowhere is no answer.
TEST_F(OsFile, RealPathsKeptWhileTheirFilesStay) {
  const std::string real = fs_real(dir);
  ASSERT_EQ(0, mkdir((dir + "/a").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir + "/b").c_str(), 0755));
  ASSERT_EQ(0, symlink("a", (dir + "/l").c_str()));
  std::string got;
  ASSERT_TRUE(os_real_path_kept(dir + "/l", &got));
  EXPECT_EQ(real + "/a", got);
  ASSERT_EQ(0, unlink((dir + "/l").c_str()));
  ASSERT_EQ(0, symlink("b", (dir + "/l").c_str()));
  ASSERT_TRUE(os_real_path_kept(dir + "/l", &got));
  EXPECT_EQ(real + "/b", got) << "the link leads elsewhere now";
  ASSERT_EQ(0, mkdir((dir + "/l/c").c_str(), 0755));
  ASSERT_TRUE(os_real_path_kept(dir + "/l/c", &got));
  EXPECT_EQ(real + "/b/c", got) << "a folder under a kept parent";
  got = "unchanged";
  EXPECT_FALSE(os_real_path_kept(dir + "/missing", &got));
  EXPECT_EQ("unchanged", got);
}

// The kernel's name of the host, the same copy again within the second.
TEST(OsHost, NameIsTheKernelsAndStaysWithinTheSecond) {
  char want[256] = "";
  ASSERT_EQ(0, gethostname(want, sizeof want - 1));
  const char* got = os_host_name();
  EXPECT_STREQ(want[0] ? want : "localhost", got);
  EXPECT_EQ(got, os_host_name());
}

TEST(OsShm, CreateOpenShareAndUnlink) {
  std::string name = "/tolvane_os_test_" + std::to_string(getpid());
  os_shm_t w{}, r{};
  ASSERT_EQ(os_shm_create(name.c_str(), 4096, 1, &w), 0);
  EXPECT_EQ(os_shm_create(name.c_str(), 4096, 1, &r), -1);  // exclusive
  EXPECT_EQ(errno, EEXIST);
  std::memcpy(w.addr, "shared", 7);
  ASSERT_EQ(os_shm_open(name.c_str(), &r), 0);
  EXPECT_EQ(r.size, 4096u);
  EXPECT_STREQ(static_cast<char*>(r.addr), "shared");
  EXPECT_EQ(static_cast<char*>(r.addr)[4095], 0);
  os_shm_close(&r);
  os_shm_close(&w);
  EXPECT_EQ(w.addr, nullptr);
  EXPECT_EQ(os_shm_unlink(name.c_str()), 0);
  EXPECT_EQ(os_shm_open(name.c_str(), &r), -1);
  for (const char* bad : {"noslash", "/a/b", "/", ""})
    EXPECT_EQ(os_shm_create(bad, 16, 0, &r), -1) << bad;
}

// Draws small enough to come from the bytes read ahead: each is fresh, and a
// forked child draws other bytes than its parent's next ones, at once and
// once the parent's read-ahead runs out.
TEST(OsProc, RandomDrawsAreNeverRepeated) {
  std::vector<std::string> seen;
  auto draw = [&](size_t n) {
    std::string b(n, '\0');
    EXPECT_EQ(os_random_bytes(b.data(), n), 0);
    return b;
  };
  for (size_t n : {16, 4, 16, 8, 64, 16, 1000, 16})
    for (int i = 0; i < 40; i++) seen.push_back(draw(n));
  for (size_t i = 0; i < seen.size(); i++)
    for (size_t j = i + 1; j < seen.size(); j++)
      if (seen[i].size() == seen[j].size()) {
        ASSERT_NE(seen[i], seen[j]) << i << " " << j;
      }

  // Threads drawing at once get bytes of their own.
  std::vector<std::vector<std::string>> by(4);
  std::vector<std::thread> threads;
  for (auto& mine : by)
    threads.emplace_back([&mine, &draw] {
      for (int i = 0; i < 2000; i++) mine.push_back(draw(16));
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& mine : by) all.insert(mine.begin(), mine.end());
  EXPECT_EQ(all.size(), 4u * 2000);

  for (int spent : {0, 5, 31}) {
    (void)draw(16);
    for (int i = 0; i < spent; i++) (void)draw(16);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string kid;
      for (int i = 0; i < 40; i++) kid += draw(16);
      _exit(write(fds[1], kid.data(), kid.size()) == static_cast<ssize_t>(kid.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string kid(40 * 16, '\0');
    size_t got = 0;
    while (got < kid.size()) {
      ssize_t r = read(fds[0], kid.data() + got, kid.size() - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    close(fds[0]);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_EQ(got, kid.size());
    for (int i = 0; i < 40; i++) {
      std::string mine = draw(16);
      for (int k = 0; k < 40; k++) {
        ASSERT_NE(mine, kid.substr(16 * k, 16)) << spent << " " << i;
      }
    }
  }
}

TEST(OsProc, RandomBytesAndArgumentVectors) {
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_EQ(os_random_bytes(a, sizeof a), 0);
  ASSERT_EQ(os_random_bytes(b, sizeof b), 0);
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);

  // Arguments reach the program as they are: no shell sees the ";".
  tv_testing::TempDir tmp("os_proc");
  std::string marker = tmp.str() + "/marker";
  std::string tricky = "x; touch " + marker;
  char* eq[] = {const_cast<char*>("test"), tricky.data(), const_cast<char*>("="), tricky.data(),
                nullptr};
  int status = -1;
  ASSERT_EQ(os_run("/usr/bin/test", eq, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  char* exit7[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("exit 7"),
                   nullptr};
  ASSERT_EQ(os_run("/bin/sh", exit7, &status), 0);
  EXPECT_EQ(status, 7);
  char* killed[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                    const_cast<char*>("kill -9 $$"), nullptr};
  ASSERT_EQ(os_run("/bin/sh", killed, &status), 0);
  EXPECT_EQ(status, 128 + 9);
  char* none[] = {const_cast<char*>("none"), nullptr};
  EXPECT_EQ(os_run("/no/such/program", none, &status), -1);
  EXPECT_EQ(errno, ENOENT);
}

// Fields are little-endian at any offset, as the stored layouts draw them.
TEST(OsBytes, LittleEndianAtOddOffsets) {
  unsigned char buf[16] = {};
  os_put_le16(buf + 1, 0x0102);
  os_put_le32(buf + 3, 0x03040506u);
  os_put_le64(buf + 7, 0x0708090a0b0c0d0eull);
  const unsigned char want[16] = {0,    0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x0e,
                                  0x0d, 0x0c, 0x0b, 0x0a, 0x09, 0x08, 0x07, 0};
  EXPECT_EQ(std::memcmp(buf, want, sizeof buf), 0);
  EXPECT_EQ(os_le16(buf + 1), 0x0102);
  EXPECT_EQ(os_le32(buf + 3), 0x03040506u);
  EXPECT_EQ(os_le64(buf + 7), 0x0708090a0b0c0d0eull);
  EXPECT_EQ(os_load_le<int32_t>(buf + 3), 0x03040506);
}

}  // namespace

// The hex writers give what "%x" and "%02x" give, at every digit count.
TEST(OsHex, TextIsThePrintfForm) {
  std::vector<uint64_t> values = {0, 1, 0xf, 0x10, 0xff, 0x100, UINT32_MAX, UINT64_MAX};
  for (int bit = 0; bit < 64; bit++) {
    values.push_back(uint64_t(1) << bit);
    values.push_back((uint64_t(1) << bit) - 1);
    values.push_back(0x9e3779b97f4a7c15ull >> bit);
  }
  for (uint64_t v : values) {
    char want[24], got[24];
    snprintf(want, sizeof want, "%llx", static_cast<unsigned long long>(v));
    *os_put_hex(got, v) = 0;
    EXPECT_STREQ(got, want) << v;
  }
  for (int b = 0; b < 256; b++) {
    char want[4], got[4];
    snprintf(want, sizeof want, "%02x", b);
    *os_put_hex2(got, static_cast<uint8_t>(b)) = 0;
    EXPECT_STREQ(got, want) << b;
  }
}

// The decimal reader stops, signs, saturates and sets errno where strtol
// does, blanks (\012 is a newline) and sign without digits included.
TEST(OsDec, ReadsWhatStrtolReads) {
  const char* cases[] = {"0",
                         "42",
                         " \t\012\v\f\r17x",
                         "+5",
                         "-5",
                         "-0",
                         "007",
                         "",
                         " ",
                         "+",
                         "-",
                         "- 1",
                         "x1",
                         "12 34",
                         "9223372036854775807",
                         "9223372036854775808",
                         "-9223372036854775808",
                         "-9223372036854775809",
                         "99999999999999999999999",
                         "1640995200\t",
                         "\2051"};
  for (const char* c : cases) {
    char* want_end = nullptr;
    char* got_end = nullptr;
    errno = 0;
    const long want = strtol(c, &want_end, 10);
    const int want_errno = errno;
    errno = 0;
    const long got = os_dec_long(c, &got_end);
    EXPECT_EQ(got, want) << '"' << c << '"';
    EXPECT_EQ(got_end - c, want_end - c) << '"' << c << '"';
    EXPECT_EQ(errno, want_errno) << '"' << c << '"';
  }
  EXPECT_EQ(os_dec_long("-12", nullptr), -12);
}

// The clock reads give what time() and gettimeofday() give: read between
// two of their calls, they fall between them.  The seconds are watched over
// a second's change, where a clock finer than time()'s runs ahead of it.
TEST(OsClock, ReadsWhatTimeAndGettimeofdayRead) {
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += 5;
  const time_t start = time(nullptr);
  for (struct timespec now = {}; time(nullptr) == start;) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    ASSERT_LT(now.tv_sec, deadline.tv_sec) << "the seconds never changed";
    const time_t before = time(nullptr);
    const int64_t got = os_clock_seconds();
    const time_t after = time(nullptr);
    ASSERT_LE(before, got);
    ASSERT_LE(got, after);
  }
  for (int i = 0; i < 1000; i++) {
    struct timeval before, got, after;
    gettimeofday(&before, nullptr);
    os_clock_timeval(&got);
    gettimeofday(&after, nullptr);
    ASSERT_GE(got.tv_usec, 0);
    ASSERT_LT(got.tv_usec, 1000000);
    ASSERT_LE(std::make_pair(before.tv_sec, before.tv_usec),
              std::make_pair(got.tv_sec, got.tv_usec));
    ASSERT_LE(std::make_pair(got.tv_sec, got.tv_usec), std::make_pair(after.tv_sec, after.tv_usec));
  }
}

#if defined(__x86_64__)
// The features read from the processor agree with the compiler's own probe,
// whose register bits and system checks they stand in for.
TEST(OsCpu, FeaturesAgreeWithTheCompilersProbe) {
  __builtin_cpu_init();
  EXPECT_EQ(__builtin_cpu_supports("avx2") != 0, os_cpu_has_avx2() != 0);
  EXPECT_EQ(__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"),
            os_cpu_has_clmul() != 0);
}
#endif
