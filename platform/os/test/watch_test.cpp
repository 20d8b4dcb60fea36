// Directory change stamps: every kind of change by this process or another
// moves the stamp, nothing else does, a hold keeps it, a forked child takes
// no events from its parent, what cannot be watched says so, and a process
// that asks only a few times takes no watch.

#include "os/watch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string.h>

#include "testing/support.h"

namespace fs = std::filesystem;

namespace {

uint64_t stamp_of(const fs::path& dir) {
  os_watch_start();
  uint64_t s = 0;
  EXPECT_EQ(os_watch_stamp(dir.c_str(), &s), 0) << dir;
  return s;
}

// Runs change in a child process and waits for it.
void in_child(const std::function<void()>& change) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    change();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(OsWatch, EveryKindOfChangeByAnotherProcessMovesTheStamp) {
  tv_testing::TempDir tmp;
  const fs::path dir = tmp.path();
  const fs::path f = dir / "class";
  tv_testing::write_file(f, "one\n");
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"rewritten in place", [&] { tv_testing::write_file(f, "two\n"); }},
      {"replaced by a rename",
       [&] {
         tv_testing::write_file(dir / "class.new", "three\n");
         fs::rename(dir / "class.new", f);
       }},
      {"time set back",
       [&] {
         struct timeval tv[2] = {{1000000000, 0}, {1000000000, 0}};
         utimes(f.c_str(), tv);
       }},
      {"mode changed", [&] { chmod(f.c_str(), 0600); }},
      {"removed", [&] { unlink(f.c_str()); }},
      {"created", [&] { tv_testing::write_file(f, "four\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t before = stamp_of(dir);
    EXPECT_EQ(stamp_of(dir), before) << "moved with no change";
    in_child(c.change);
    uint64_t after = stamp_of(dir);
    EXPECT_NE(after, before);
    EXPECT_EQ(stamp_of(dir), after);
  }
  // This process's own change counts too.
  uint64_t before = stamp_of(dir);
  tv_testing::write_file(f, "five\n");
  EXPECT_NE(stamp_of(dir), before);
}

TEST(OsWatch, ReadingAFileOrAnotherDirectoryLeavesTheStamp) {
  tv_testing::TempDir tmp;
  fs::create_directories(tmp.path() / "a");
  fs::create_directories(tmp.path() / "b");
  tv_testing::write_file(tmp.path() / "a" / "f", "x");
  uint64_t a = stamp_of(tmp.path() / "a");
  EXPECT_EQ(tv_testing::read_file(tmp.path() / "a" / "f"), "x");
  in_child([&] { tv_testing::write_file(tmp.path() / "b" / "g", "y"); });
  EXPECT_EQ(stamp_of(tmp.path() / "a"), a);
}

TEST(OsWatch, HoldKeepsStampsUntilReleasedAndNumbersEachHold) {
  tv_testing::TempDir tmp;
  const fs::path dir = tmp.path();
  EXPECT_EQ(os_watch_held(), 0u);
  uint64_t before = stamp_of(dir);
  os_watch_hold();
  uint64_t first = os_watch_held();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(stamp_of(dir), before);
  in_child([&] { tv_testing::write_file(dir / "f", "x"); });
  EXPECT_EQ(stamp_of(dir), before) << "a hold answers as of its start";
  os_watch_hold();  // nested: the same hold
  EXPECT_EQ(os_watch_held(), first);
  os_watch_release();
  EXPECT_EQ(os_watch_held(), first);
  os_watch_release();
  EXPECT_EQ(os_watch_held(), 0u);
  EXPECT_NE(stamp_of(dir), before);
  os_watch_hold();
  EXPECT_NE(os_watch_held(), first) << "hold numbers are not reused";
  os_watch_release();
}

// A further directory of one question stands on the events its first ask
// read; another process's change before the next question is seen there,
// and after a hold the first further ask reads again.
TEST(OsWatch, FurtherDirectoryOfAQuestionStandsOnItsFirstRead) {
  tv_testing::TempDir tmp;
  const fs::path a = tmp.path() / "a";
  const fs::path b = tmp.path() / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  auto also = [](const fs::path& dir) {
    uint64_t s = 0;
    EXPECT_EQ(os_watch_stamp_also(dir.c_str(), &s), 0) << dir;
    return s;
  };
  stamp_of(a);
  uint64_t b0 = also(b);
  in_child([&] { tv_testing::write_file(b / "f", "1"); });
  EXPECT_EQ(also(b), b0) << "a further ask reads no events";
  stamp_of(a);
  uint64_t b1 = also(b);
  EXPECT_NE(b1, b0) << "the next question's read saw the change";
  EXPECT_EQ(stamp_of(b), b1);

  os_watch_hold();
  stamp_of(a);
  os_watch_release();
  in_child([&] { tv_testing::write_file(b / "f", "2"); });
  EXPECT_NE(also(b), b1) << "an ask in a hold leaves nothing to stand on";

  uint64_t b2 = stamp_of(b);
  in_child([&] { tv_testing::write_file(b / "f", "3"); });
  uint64_t none = 0;
  EXPECT_EQ(os_watch_stamp("relative", &none), -1);
  EXPECT_NE(also(b), b2) << "an ask that read nothing leaves nothing to stand on";
}

// A scope ended early releases once: its destructor leaves an outer hold.
TEST(OsWatch, ScopeEndedEarlyReleasesOnce) {
  os_watch_hold();
  const uint64_t outer = os_watch_held();
  {
    os_watch_scope inner;
    inner.end();
    inner.end();
    EXPECT_EQ(os_watch_held(), outer);
  }
  EXPECT_EQ(os_watch_held(), outer);
  os_watch_release();
  EXPECT_EQ(os_watch_held(), 0u);
  {
    os_watch_scope alone;
    EXPECT_NE(os_watch_held(), 0u);
  }
  EXPECT_EQ(os_watch_held(), 0u);
}

// A scope begun again after end() is a new hold: it reads the change made
// while the first one held, keeps the stamps from there, and is released
// once however often it is begun or ended.
TEST(OsWatch, ScopeBegunAgainHoldsAnewFromTheChangesSince) {
  tv_testing::TempDir tmp;
  const fs::path dir = tmp.path();
  const uint64_t before = stamp_of(dir);
  {
    os_watch_scope hold;
    const uint64_t first = os_watch_held();
    EXPECT_EQ(stamp_of(dir), before);
    in_child([&] { tv_testing::write_file(dir / "f", "1"); });
    EXPECT_EQ(stamp_of(dir), before);
    hold.end();
    EXPECT_EQ(os_watch_held(), 0u);
    hold.begin();
    const uint64_t second = os_watch_held();
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    const uint64_t after = stamp_of(dir);
    EXPECT_NE(after, before) << "the new hold reads what changed during the first";
    in_child([&] { tv_testing::write_file(dir / "f", "2"); });
    hold.begin();
    EXPECT_EQ(os_watch_held(), second);
    EXPECT_EQ(stamp_of(dir), after);
  }
  EXPECT_EQ(os_watch_held(), 0u);
  EXPECT_NE(stamp_of(dir), before);
}

TEST(OsWatch, ForkedChildLeavesTheParentsEventsQueued) {
  tv_testing::TempDir tmp;
  const fs::path dir = tmp.path();
  uint64_t before = stamp_of(dir);
  in_child([&] {
    tv_testing::write_file(dir / "f", "x");
    uint64_t s = 0;
    // The child's own stamps work, and asking reads nothing of the parent's.
    if (os_watch_stamp(dir.c_str(), &s) != 0) _exit(1);
    tv_testing::write_file(dir / "g", "y");
    uint64_t t = 0;
    if (os_watch_stamp(dir.c_str(), &t) != 0 || t == s) _exit(2);
  });
  EXPECT_NE(stamp_of(dir), before);
}

TEST(OsWatch, DirectoryReplacedAtItsPathGetsANewStamp) {
  tv_testing::TempDir tmp;
  const fs::path dir = tmp.path() / "stg";
  fs::create_directories(dir);
  uint64_t before = stamp_of(dir);
  in_child([&] {
    fs::rename(dir, tmp.path() / "old");
    fs::create_directories(dir);
  });
  uint64_t after = stamp_of(dir);
  EXPECT_NE(after, before);
  // The new directory is the one watched now.
  in_child([&] { tv_testing::write_file(dir / "f", "x"); });
  EXPECT_NE(stamp_of(dir), after);
}

uint64_t name_stamp_of(const fs::path& dir, const char* name) {
  os_watch_start();
  uint64_t s = 0;
  EXPECT_EQ(os_watch_stamp_name(dir.c_str(), name, &s), 0) << dir << " " << name;
  return s;
}

// A name's stamp moves with every change of that name, by this process or
// another, and with the directory's own; the directory's other files leave
// it, while the directory's stamp moves with them.
TEST(OsWatch, ANamesStampMovesWithThatNameOnly) {
  tv_testing::TempDir tmp;
  const fs::path dir = tmp.path() / "area";
  fs::create_directories(dir);
  const fs::path f = dir / "marker";
  tv_testing::write_file(f, "one\n");
  struct Case {
    const char* what;
    bool moves;
    std::function<void()> change;
  } cases[] = {
      {"another file written", false, [&] { tv_testing::write_file(dir / "out", "x"); }},
      {"another file removed", false, [&] { unlink((dir / "out").c_str()); }},
      {"a folder made beside it", false, [&] { fs::create_directories(dir / "sub"); }},
      {"a file in a folder below", false,
       [&] { tv_testing::write_file(dir / "sub" / "marker", "x"); }},
      {"rewritten in place", true, [&] { tv_testing::write_file(f, "two\n"); }},
      {"replaced by a rename", true,
       [&] {
         tv_testing::write_file(dir / "marker.new", "three\n");
         fs::rename(dir / "marker.new", f);
       }},
      {"renamed away", true, [&] { fs::rename(f, dir / "marker.away"); }},
      {"renamed back", true, [&] { fs::rename(dir / "marker.away", f); }},
      {"mode changed", true, [&] { chmod(f.c_str(), 0600); }},
      {"removed", true, [&] { unlink(f.c_str()); }},
      {"made a folder", true, [&] { fs::create_directories(f); }},
      {"folder removed", true, [&] { fs::remove(f); }},
      {"the directory's own mode changed", true, [&] { chmod(dir.c_str(), 0700); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t before = name_stamp_of(dir, "marker");
    const uint64_t dir_before = stamp_of(dir);
    EXPECT_EQ(name_stamp_of(dir, "marker"), before) << "moved with no change";
    in_child(c.change);
    const uint64_t after = name_stamp_of(dir, "marker");
    EXPECT_EQ(after != before, c.moves);
    EXPECT_EQ(name_stamp_of(dir, "marker"), after);
    if (strcmp(c.what, "a file in a folder below") != 0) {
      EXPECT_NE(stamp_of(dir), dir_before);
    }
  }
  // This process's own change counts too.
  const uint64_t before = name_stamp_of(dir, "marker");
  tv_testing::write_file(f, "five\n");
  EXPECT_NE(name_stamp_of(dir, "marker"), before);
  // A hold keeps it as the hold's first ask found it.
  os_watch_hold();
  const uint64_t held = name_stamp_of(dir, "marker");
  in_child([&] { tv_testing::write_file(f, "six\n"); });
  EXPECT_EQ(name_stamp_of(dir, "marker"), held);
  os_watch_release();
  EXPECT_NE(name_stamp_of(dir, "marker"), held);
}

TEST(OsWatch, ANameOfADirectoryReplacedAtItsPathStartsAfresh) {
  tv_testing::TempDir tmp;
  const fs::path dir = tmp.path() / "stg";
  fs::create_directories(dir);
  tv_testing::write_file(dir / "ident", "a");
  const uint64_t before = name_stamp_of(dir, "ident");
  in_child([&] {
    fs::rename(dir, tmp.path() / "old");
    fs::create_directories(dir);
    tv_testing::write_file(dir / "ident", "b");
  });
  const uint64_t after = name_stamp_of(dir, "ident");
  EXPECT_NE(after, before);
  // The new directory's file is the one watched now; the old one is not.
  in_child([&] { tv_testing::write_file(tmp.path() / "old" / "ident", "c"); });
  EXPECT_EQ(name_stamp_of(dir, "ident"), after);
  in_child([&] { tv_testing::write_file(dir / "ident", "d"); });
  EXPECT_NE(name_stamp_of(dir, "ident"), after);
}

TEST(OsWatch, NamesPastWhatIsKeptOrNoNameHaveNoStamp) {
  tv_testing::TempDir tmp;
  os_watch_start();
  uint64_t s = 0;
  EXPECT_EQ(os_watch_stamp_name(tmp.path().c_str(), "", &s), -1);
  EXPECT_EQ(os_watch_stamp_name(tmp.path().c_str(), "a/b", &s), -1);
  EXPECT_EQ(os_watch_stamp_name(tmp.path().c_str(), ".", &s), -1);
  EXPECT_EQ(os_watch_stamp_name(tmp.path().c_str(), "..", &s), -1);
  EXPECT_EQ(os_watch_stamp_name("relative", "a", &s), -1);
  EXPECT_EQ(os_watch_stamp_name((tmp.path() / "missing").c_str(), "a", &s), -1);
  int kept = 0;
  while (kept < 1000 &&
         os_watch_stamp_name(tmp.path().c_str(), ("n" + std::to_string(kept)).c_str(), &s) == 0)
    kept++;
  EXPECT_GE(kept, 16);
  EXPECT_LT(kept, 1000) << "a directory keeps a bounded number of names";
  // The names kept still answer, and the directory's own stamp too.
  EXPECT_EQ(os_watch_stamp_name(tmp.path().c_str(), "n0", &s), 0);
  EXPECT_EQ(os_watch_stamp(tmp.path().c_str(), &s), 0);
}

// The notification instances this process holds.
int instances() {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec).string() == "anon_inode:inotify") n++;
  }
  return n;
}

TEST(OsWatch, AProcessThatAsksAFewTimesTakesNoWatch) {
  tv_testing::TempDir tmp;
  const fs::path dir = tmp.path();
  uint64_t s = 0;
  ASSERT_EQ(os_watch_stamp(dir.c_str(), &s), -1);
  int asks = 1;
  while (asks < 100000 && os_watch_stamp(dir.c_str(), &s) != 0) {
    EXPECT_EQ(instances(), 0) << "after " << asks << " asks";
    asks++;
  }
  ASSERT_LT(asks, 100000) << "a process that asks on and on watches";
  EXPECT_GT(asks, 50) << "a short command's asks take no watch";
  EXPECT_EQ(instances(), 1);
  // From then on the stamps work as ever.
  tv_testing::write_file(dir / "f", "x");
  EXPECT_NE(stamp_of(dir), s);
}

TEST(OsWatch, WhatCannotBeWatchedHasNoStamp) {
  tv_testing::TempDir tmp;
  os_watch_start();
  uint64_t s = 0;
  EXPECT_EQ(os_watch_stamp("relative/dir", &s), -1);
  EXPECT_EQ(os_watch_stamp((tmp.path() / "missing").c_str(), &s), -1);
  EXPECT_EQ(os_watch_stamp("/proc", &s), -1) << "no notification of its changes";
  EXPECT_EQ(os_watch_stamp(nullptr, &s), -1);
  // A missing directory made later is watched from then on.
  fs::create_directories(tmp.path() / "missing");
  EXPECT_EQ(os_watch_stamp((tmp.path() / "missing").c_str(), &s), 0);
}

}  // namespace
