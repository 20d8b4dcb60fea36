// The current-task file: changes of a view's tasks, the reader's tolerance,
// protected texts, the rewrite surviving a kill, and the web back end
// keeping other views.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cmi/cmi_status.h"
#include "cmi/cmi_view_info.h"
#include "cmi_plugin_fixture.h"
#include "os/replace.h"

using cmitest::MessageCapture;
namespace fs = std::filesystem;

namespace {

class CurrentTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("HOME");
    old_home_ = old ? old : "";
    setenv("HOME", dir_.path().c_str(), 1);
    unsetenv("CMI_UTV_SERVER_ENV");
  }
  void TearDown() override {
    setenv("HOME", old_home_.c_str(), 1);
    unsetenv("CMI_UTV_SERVER_ENV");
  }
  fs::path file() const { return dir_.path() / ".tvane_current_tasks"; }
  std::string text() const { return tv_testing::read_file(file()); }
  void put(const std::string& t) const { tv_testing::write_file(file(), t); }
  ino_t inode() const {
    struct stat st {};
    stat(file().c_str(), &st);
    return st.st_ino;
  }
  static int manage(const char* view, std::vector<const char*> add, std::vector<const char*> rm,
                    int replace) {
    return CMI_ViewInfo::manage_current_tasks(view, add.data(), static_cast<int>(add.size()),
                                              rm.data(), static_cast<int>(rm.size()), replace);
  }

  tv_testing::TempDir dir_;
  std::string old_home_;
};

}  // namespace

TEST_F(CurrentTasks, ChangesOfAViewsTasks) {
  put("{\"v\":[\"a\",\"b\"]}\n{\"u\":[\"z\"]}\n");
  // Append keeps the order and skips what is there; views in byte order.
  EXPECT_EQ(manage("v", {"b", "c"}, {}, 0), 0);
  EXPECT_EQ(text(), "{\"u\":[\"z\"]}\n{\"v\":[\"a\",\"b\",\"c\"]}\n");
  struct stat st {};
  stat(file().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing new to add, or a task to remove that is not there: no rewrite.
  ino_t before = inode();
  EXPECT_EQ(manage("v", {"a", "c"}, {}, 0), 0);
  {
    MessageCapture msgs;
    EXPECT_EQ(manage("v", {}, {"q"}, 0), 0);
    EXPECT_NE(msgs.all().find("Unable to remove task \"q\"."), std::string::npos) << msgs.all();
  }
  EXPECT_EQ(inode(), before);
  // Replace with one task; remove the last one drops the view's line.
  EXPECT_EQ(manage("v", {"c"}, {}, 1), 0);
  EXPECT_EQ(text(), "{\"u\":[\"z\"]}\n{\"v\":[\"c\"]}\n");
  EXPECT_EQ(manage("v", {}, {"c"}, 0), 0);
  EXPECT_EQ(text(), "{\"u\":[\"z\"]}\n");
  // Replace with none on a view without an entry rewrites the file as it was.
  EXPECT_EQ(manage("w", {}, {}, 1), 0);
  EXPECT_EQ(text(), "{\"u\":[\"z\"]}\n");
  {
    MessageCapture msgs;
    EXPECT_EQ(CMI_ViewInfo::list_current_tasks("u", 0, 0, 0), 0);
    EXPECT_EQ(msgs.output(), "z\n");
  }
  // No home folder, no file.
  unsetenv("HOME");
  CMI_ViewInfo none("v");
  EXPECT_EQ(none.set_current_tasks({"a"}, 1), CMI_ST_NO_TASK_FILE);
}

// The library's version line, generated with the library.
extern "C" int libcmi_print_verid(void);

TEST(CmiVersion, PrintsTheVersionLine) {
  MessageCapture msgs;
  libcmi_print_verid();
  const std::string out = msgs.output();
  ASSERT_GT(out.size(), 34u);
  EXPECT_EQ(out.substr(0, 34), "libcmi" + std::string(27, ' ') + " ");
  EXPECT_EQ(out.back(), '\n');
  EXPECT_NE(out.find(" ("), std::string::npos);
}

TEST_F(CurrentTasks, ReaderToleranceAndProtectedTexts) {
  put("not json\n\n{\"w\":\"x\"}\n{\"p\":[\"1\"],\"q\":[\"2\"]}\n{\"p\":[\"9\"]}\n");
  MessageCapture msgs;
  CMI_ViewInfo p("p"), q("q"), w("w");
  EXPECT_EQ(p.get_current_tasks(), std::vector<std::string>{"1"});
  EXPECT_EQ(q.get_current_tasks(), std::vector<std::string>{"2"});
  EXPECT_TRUE(w.get_current_tasks().empty());
  EXPECT_NE(msgs.all().find("View current task format error."), std::string::npos);

  // Texts holding the characters that would end a value read back whole.
  const char* view = "a\"b}c]d";
  const char* task = "t\\x]@p\"";
  EXPECT_EQ(manage(view, {task}, {}, 1), 0);
  EXPECT_NE(text().find("{\"a\\\"b\\}c\\]d\":[\"t\\\\x\\]@p\\\"\"]}"), std::string::npos) << text();
  CMI_ViewInfo back(view);
  EXPECT_EQ(back.get_current_tasks(), std::vector<std::string>{task});
  EXPECT_EQ(p.get_current_tasks(), std::vector<std::string>{"1"});
  // A trailing backslash is refused at input; the file is left alone.
  std::string before = text();
  msgs.clear();
  EXPECT_EQ(manage("v", {"x\\"}, {}, 1), CMI_ST_FAILURE);
  EXPECT_EQ(manage("v\\", {"x"}, {}, 1), CMI_ST_FAILURE);
  EXPECT_NE(msgs.all().find("Must provide value for \"x\\\"."), std::string::npos) << msgs.all();
  EXPECT_EQ(text(), before);
}

// A FIFO in the file's place is no file to read (opening it would wait for
// a writer): the change goes on from the table as it was and the rewrite
// puts a regular file there.
TEST_F(CurrentTasks, AFifoInPlaceOfTheFileIsNoFile) {
  put("{\"u\":[\"z\"]}\n");
  EXPECT_EQ(CMI_ViewInfo("u").get_current_tasks(), std::vector<std::string>{"z"});
  fs::remove(file());
  ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
  EXPECT_EQ(manage("v", {"a"}, {}, 0), 0);
  EXPECT_TRUE(fs::is_regular_file(file()));
  EXPECT_EQ(text(), "{\"u\":[\"z\"]}\n{\"v\":[\"a\"]}\n");
}

TEST_F(CurrentTasks, KilledRewriteLeavesOldOrNewFile) {
  put("{\"v\":[\"a\"]}\n");
  for (const char* stage : {"mid", "before_rename"}) {
    pid_t pid = fork();
    if (pid == 0) {
      setenv("CMITEST_KILL_STAGE", stage, 1);
      cmi__set_task_file_stage([](const char* s) {
        if (std::strcmp(s, std::getenv("CMITEST_KILL_STAGE")) == 0) raise(SIGKILL);
      });
      manage("v", {"b"}, {}, 0);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << stage;
    EXPECT_EQ(text(), "{\"v\":[\"a\"]}\n") << stage;
  }
  // The next writer clears what the killed ones left and completes.
  EXPECT_EQ(manage("v", {"b"}, {}, 0), 0);
  EXPECT_EQ(text(), "{\"v\":[\"a\",\"b\"]}\n");
  for (const auto& e : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename().string().find(".tvane_current_tasks.tmp"), std::string::npos);
}

// A change holds the file's lock from its read to its rename: a second
// change (another process) that starts while the first is writing reads the
// first one's file, so neither view's change is lost.
static int g_paused_pipe = -1;

TEST_F(CurrentTasks, ChangesAtOnceKeepEachOthersViews) {
  put("{\"v\":[\"a\"]}\n");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  g_paused_pipe = fds[1];
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    cmi__set_task_file_stage([](const char* s) {
      if (std::strcmp(s, "before_rename") != 0) return;
      (void)!write(g_paused_pipe, "x", 1);
      usleep(500 * 1000);  // the other change starts meanwhile
    });
    _exit(manage("v", {"b"}, {}, 0));
  }
  close(fds[1]);
  char c = 0;
  ASSERT_EQ(read(fds[0], &c, 1), 1);
  close(fds[0]);
  tv_testing::RunResult r =
      tv_testing::run({tv_testing::bin_dir() + "/cmicall", "settask", "u", "y"}, "",
                      {"HOME=" + dir_.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(text(), "{\"u\":[\"y\"]}\n{\"v\":[\"a\",\"b\"]}\n");
}

TEST_F(CurrentTasks, WebBackEndKeepsOtherViews) {
  put("{\"u\":[\"z\"]}\n{\"v\":[\"a\"]}\n");
  setenv("CMI_UTV_SERVER_ENV", "TRUE", 1);
  CMI_ViewInfo fresh("v");
  EXPECT_TRUE(fresh.get_current_tasks().empty());  // the file is not read for a view
  EXPECT_EQ(manage("v", {"b"}, {}, 1), 0);
  EXPECT_EQ(text(), "{\"u\":[\"z\"]}\n{\"v\":[\"b\"]}\n");
}

// Lines of the plain form skip the JSON objects; every line, plain or not,
// reads into the same table, writes back the same bytes and prints the same
// messages as through the JSON objects alone.
TEST_F(CurrentTasks, PlainLinesReadAndWriteAsTheJsonObjectsDo) {
  const std::vector<std::string> lines = {
      "{\"v\":[\"1@p\",\"x@p\"]}",
      "{\"e\":[]}",
      "{\"v\":[\"2@p\"]}",  // a second line of a view: the first holds
      "{\"c\":[\"cr:6@p1\",\"a,b\"]}",
      "{\"s p\":[\"t a\"]}",
      "{ \"w\" : [ \"a\" ] }",
      "{\"a\":[\"1\"],\"b\":[\"2\"]}",
      "{\"n\":\"x\"}",
      "{\"n2\":[1,\"q\"]}",
      "{\"\":[\"a\"]}",
      "{\"z\":[\"\"]}",
      "{\"t\":[\"a\"]}x",
      "{\"u\":[\"a\"]",
      "{\"k\\\"q\":[\"t\\]@p\"]}",
      "{\"\xc3\xa9\":[\"\xc3\xa9@p\"]}",
      "{\"tab\t\":[\"x\"]}",
      "{\"o\":[{\"x\":\"y\"}]}",
      "not json",
      "{\"r\":[\"a\"]}\r",
  };
  auto round = [&](const std::string& content, int plain) {
    put(content);
    cmi__set_plain_task_lines(plain);
    MessageCapture msgs;
    CMI_ViewInfo info("v");
    std::vector<std::string> tasks = info.get_current_tasks();
    EXPECT_EQ(info.write_current_tasks(), 0);
    cmi__set_plain_task_lines(1);
    std::string out = text();
    for (const auto& t : tasks) out += "|" + t;
    return out + "|" + msgs.all();
  };
  std::string all;
  for (const auto& line : lines) {
    all += line + "\n";
    EXPECT_EQ(round(line + "\n", 1), round(line + "\n", 0)) << line;
  }
  const std::string plain = round(all, 1);
  EXPECT_EQ(plain, round(all, 0));
  EXPECT_TRUE(tv_testing::contains(plain, "{\"e\":[]}\n")) << plain;
  EXPECT_TRUE(tv_testing::contains(plain, "\n{\"v\":[\"1@p\",\"x@p\"]}\n")) << plain;
  EXPECT_TRUE(tv_testing::contains(plain, "\n|1@p|x@p|")) << plain;
}

// cmicall settask changes the file with no library of the project mapped
// (libcmi_core's objects are built into the program); its other commands
// are the session program's, and a missing one is a clear failure, not a
// crash.
TEST_F(CurrentTasks, ShellDriverStartsWithoutTheRepositoryLibraries) {
  const std::string cmicall = tv_testing::bin_dir() + "/cmicall";
  const std::string home = "HOME=" + dir_.path().string();
  tv_testing::RunResult r = tv_testing::run({cmicall}, "", {"LD_TRACE_LOADED_OBJECTS=1"});
  // A statically linked program has no loader to list what it maps: it
  // just runs (and, with no command, prints its usage).
  const bool linked_statically = r.status == 2 && tv_testing::contains(r.err, "usage: cmicall");
  if (!linked_statically) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(tv_testing::contains(r.out, "libc.so")) << r.out;
    EXPECT_FALSE(tv_testing::contains(r.out, tv_testing::bin_dir() + "/../lib/")) << r.out;
    for (const char* lib : {"libcmi_core.so", "libks.so", "libtvos.so", "libcmi.so", "libsum.so"})
      EXPECT_FALSE(tv_testing::contains(r.out, lib)) << lib << " in\n" << r.out;
  }

  put("{\"v\":[\"a\",\"b\"]}\n{\"u\":[\"z\"]}\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string file, err;
  } cases[] = {
      {{"settask", "v", "b", "c"}, 0, "{\"u\":[\"z\"]}\n{\"v\":[\"a\",\"b\",\"c\"]}\n", ""},
      {{"settask", "-replace", "w", "1@p"},
       0,
       "{\"u\":[\"z\"]}\n{\"v\":[\"a\",\"b\",\"c\"]}\n{\"w\":[\"1@p\"]}\n",
       ""},
      {{"settask", "-replace", "v"}, 0, "{\"u\":[\"z\"]}\n{\"w\":[\"1@p\"]}\n", ""},
      {{"settask", "u", "x\\"},
       1,
       "{\"u\":[\"z\"]}\n{\"w\":[\"1@p\"]}\n",
       "Must provide value for \"x\\\"."},
      {{"settask"}, 2, "{\"u\":[\"z\"]}\n{\"w\":[\"1@p\"]}\n", "usage: cmicall"},
      {{"bogus"}, 2, "{\"u\":[\"z\"]}\n{\"w\":[\"1@p\"]}\n", "usage: cmicall"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{cmicall};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    r = tv_testing::run(argv, "", {home});
    EXPECT_EQ(r.status, c.status) << c.args[0] << r.err;
    EXPECT_EQ(text(), c.file) << c.args.back();
    EXPECT_TRUE(tv_testing::contains(r.err, c.err)) << r.err;
  }

  // The program alone in a folder: settask still works, a session command
  // says what is missing.
  tv_testing::TempDir alone;
  fs::create_directory(alone.path() / "bin");
  const fs::path copy = alone.path() / "bin" / "cmicall";
  fs::copy_file(cmicall, copy);
  r = tv_testing::run({copy.string(), "settask", "u", "y"}, "", {home});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(text(), "{\"u\":[\"z\",\"y\"]}\n{\"w\":[\"1@p\"]}\n");
  r = tv_testing::run({copy.string(), "init", "10"}, "", {home});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(tv_testing::contains(r.err, "cmicall: unable to start the session program")) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.err, "/lib/cmicall_sessions: No such file")) << r.err;
}
