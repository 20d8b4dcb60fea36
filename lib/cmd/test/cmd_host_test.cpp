// Host administration through tolvtool: the job scheduler, server logs,
// host and client information, server restarts and caches; another Unix
// user's refusals; the scheduler's store and the tunables under a kill.
#include "adm/adm.h"
#include "testing/support.h"
#include "xdr2/sched.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

tv_testing::RunResult tool(const std::vector<std::string>& args, const std::string& input = "",
                           std::vector<std::string> env = {}) {
  std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
  argv.insert(argv.end(), args.begin(), args.end());
  env.push_back("TOLVANE_EDITION=full");
  return tv_testing::run(argv, input, env);
}

using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

std::string hostname() {
  char buf[256] = "";
  gethostname(buf, sizeof buf - 1);
  return buf;
}

std::string utc(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm;
  gmtime_r(&tt, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// One product home for the whole program, with a registry.
class Host : public ::testing::Test {
 protected:
  static std::unique_ptr<tv_testing::TempHome> home_;
  static fs::path sched_;

  static void SetUpTestSuite() {
    home_ = std::make_unique<tv_testing::TempHome>();
    chmod(home_->path().c_str(), 0755);
    sched_ = home_->path() / "var" / "sched";
    auto r = tool({"mkregion", "-tag", "eng"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() { home_.reset(); }
  static fs::path home() { return home_->path(); }
};
std::unique_ptr<tv_testing::TempHome> Host::home_;
fs::path Host::sched_;

// ---- the job scheduler ----

class Schedule : public Host {
 protected:
  // A fresh store: the two predefined jobs, and the job definitions given.
  void Reset(const std::string& defs) {
    fs::remove_all(sched_);
    fs::path file = home() / "defs";
    write_file(file, defs);
    auto r = tool({"schedule", "-set", "-force", file.string()});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static constexpr const char* kPredefined =
      "job \"Daily repository space report\"\n  id 1\n  predefined yes\n  task 1\nend\n"
      "job \"Daily view space report\"\n  id 2\n  predefined yes\n  task 2\nend\n";
};

TEST_F(Schedule, SetGetAndDeleteFollowTheDefinitionFile) {
  Reset(std::string(kPredefined) +
        "job first\n  run true\nend\njob \"second one\"\n  follows first\n  run false\nend\n");
  auto got = tool({"schedule", "-get"});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_TRUE(contains(got.out, "job \"second one\"\n  id 4\n  predefined no\n  follows first\n"))
      << got.out;
  // What -get prints reads back as the same schedule.
  fs::path again = home() / "again";
  write_file(again, got.out);
  ASSERT_EQ(tool({"schedule", "-set", "-force", again.string()}).status, 0);
  EXPECT_EQ(tool({"schedule", "-get"}).out, got.out);

  // A file without a predefined job asks before deleting it; no keeps it.
  fs::path smaller = home() / "smaller";
  write_file(smaller, "job first\n  run true\nend\n");
  auto kept = tool({"schedule", "-set", smaller.string()}, "yes\nno\nno\n");
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_TRUE(contains(kept.err,
                       "Deleting predefined job \"Daily repository space report\" can "
                       "impact Tolvane.  Continue?"))
      << kept.err;
  auto now = tool({"schedule", "-get"}).out;
  EXPECT_TRUE(contains(now, "Daily view space report"));
  EXPECT_FALSE(contains(now, "second one"));
  // -force deletes it with a warning.
  auto forced = tool({"schedule", "-set", "-force", smaller.string()});
  EXPECT_TRUE(
      contains(forced.err, "Warning: Deleting predefined job \"Daily view space report\".\n"))
      << forced.err;
  EXPECT_EQ(tool({"schedule", "-get"}).out,
            "job first\n  id 3\n  predefined no\n  run true\nend\n");
  // Answering no to the replacement changes nothing.
  auto no = tool({"schedule", "-set", again.string()}, "no\n");
  EXPECT_EQ(no.status, 0);
  EXPECT_EQ(tool({"schedule", "-get"}).out,
            "job first\n  id 3\n  predefined no\n  run true\nend\n");
}

TEST_F(Schedule, OperationsAndTheirRefusals) {
  Reset(std::string(kPredefined) + "job slow\n  run sleep 30\nend\njob quick\n  run true\nend\n");
  fs::path bad = home() / "bad";
  write_file(bad, "job x\n  task 9\nend\n");
  fs::path bad_acl = home() / "bad_acl";
  write_file(bad_acl, "Someone Read\n");
  struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"schedule", "-get", "-tasks"},
       0,
       "task 1\n  name \"Repository space report\"\n  run tolvtool space -vob -all -update -host " +
           hostname() +
           "\nend\n\n"
           "task 2\n  name \"View space report\"\n  run tolvtool space -view -all -update -host " +
           hostname() +
           "\nend\n\n"
           "task 3\n  name \"VOB Space\"\n  run tolvtool space -vob -generate\nend\n\n"
           "task 4\n  name \"View Space\"\n  run tolvtool space -view -generate\nend\n\n"
           "task 5\n  name \"VOB DO Space\"\n  run tolvtool dospace -generate\nend\n",
       ""},
      {{"schedule", "-get", "-acl"}, 0, "# Scheduler ACL:\nEveryone Read\n", ""},
      {{"schedule", "-get", "-job", "\"quick\""},
       0,
       "job quick\n  id 4\n  predefined no\n  run true\nend\n",
       ""},
      {{"schedule", "-get", "-job", "\"quick"},
       2,
       "",
       "Quoted job name string missing terminating quote character.\n"},
      {{"schedule", "-get", "-job", "nosuch"}, 2, "", "Unable to lookup job \"nosuch\": Not found"},
      {{"schedule", "-get", "-job", "99"}, 2, "", "Unable to lookup job \"99\": Not found"},
      {{"schedule", "-host", "faraway", "-get"},
       2,
       "",
       "Unable to access schedule on host \"faraway\": Only this host's services can be reached"},
      {{"schedule", "-set", "-force", bad.string()},
       2,
       "",
       "Problem in job \"x\" definition.\nIgnoring job definition.\n"},
      {{"schedule", "-set", "-force", "-acl", bad_acl.string()},
       2,
       "",
       "Unable to set scheduler ACL: Invalid argument (line 1: an unknown principal"},
      {{"schedule", "-status", "quick"},
       0,
       "Job is not currently running.\n\nNo completion information.\n",
       ""},
      {{"schedule", "-force", "-kill", "quick"}, 0, "Job is not currently running.\n", ""},
      {{"schedule", "-delete", "quick"}, 0, "", "Delete the job?"},
  };
  for (auto& c : cases) {
    auto r = tool(c.args, "no\n");
    EXPECT_EQ(r.status, c.status) << c.args[1] << " " << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.out, c.out) << c.args.back();
    }
    EXPECT_TRUE(contains(r.err, c.err)) << c.args.back() << ": " << r.err;
  }
  // The refused -set changed nothing; "quick" was kept after the no.
  EXPECT_TRUE(contains(tool({"schedule", "-get"}).out, "job quick"));

  // Run, status while running, kill, wait: the completion says how it ended.
  auto run = tool({"schedule", "-run", "slow"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "Job \"slow\" (id 3) started on ")) << run.out;
  auto again = tool({"schedule", "-run", "slow"});
  EXPECT_EQ(again.status, 2);
  EXPECT_TRUE(contains(again.err, "Unable to run job: In use")) << again.err;
  auto status = tool({"schedule", "-status", "3"});
  EXPECT_TRUE(contains(status.out, "Still running (job \"slow\" (id 3) started on ")) << status.out;
  auto busy = tool({"schedule", "-force", "-delete", "slow"});
  EXPECT_TRUE(contains(busy.out, "Attempting to terminate running job.\nJob deleted.\n"))
      << busy.out << busy.err;
  Reset(std::string(kPredefined) + "job slow\n  run sleep 30\nend\n");
  ASSERT_EQ(tool({"schedule", "-run", "slow"}).status, 0);
  auto kill = tool({"schedule", "-force", "-kill", "slow"});
  EXPECT_EQ(kill.out, "Job termination signal sent.\n") << kill.err;
  auto wait = tool({"schedule", "-wait", "slow"});
  EXPECT_EQ(wait.status, 0) << wait.err;
  EXPECT_TRUE(contains(wait.out, "  Ended by signal 15\n")) << wait.out;
  // Waiting on a job that does not run prints its last completion at once.
  auto idle = tool({"schedule", "-wait", "slow"});
  EXPECT_TRUE(contains(idle.out,
                       "Job is not currently running.\n\nLast completion of job "
                       "\"slow\" (id 3):\n"))
      << idle.out;
}

TEST_F(Schedule, ASequentialJobRunsAfterTheOneItFollowsWithItsOutputKept) {
  Reset(
      "job a\n  run sh -c \"echo from a\"\nend\njob b\n  follows a\n  run sh -c \"exit 3\"\nend\n");
  ASSERT_EQ(tool({"schedule", "-run", "a"}).status, 0);
  ASSERT_TRUE(tv_testing::wait_until([&] {
    return contains(tool({"schedule", "-status", "b"}).out, "  Exit status: 3\n");
  }));
  EXPECT_EQ(read_file(sched_ / "job3.out"), "from a\n");
  EXPECT_TRUE(contains(tool({"schedule", "-wait", "a"}).out, "  Exit status: 0\n"));
}

// A run that ends between the read of the store and the look at its
// processes is still found: its completion was recorded by then.
TEST_F(Schedule, ARunEndingWhileItsStartIsReportedIsFound) {
  Reset("job brief\n  run sleep 0.2\nend\n");
  auto run = tool({"schedule", "-run", "brief"}, "", {"TVANE_SCHED_READ_DELAY_MS=1500"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "Job \"brief\" (id 3) started on ")) << run.out << run.err;
  EXPECT_TRUE(contains(tool({"schedule", "-wait", "brief"}).out, "  Exit status: 0\n"));
}

// The predefined space reports run the product's own tool and succeed on a
// host whose registry has no tags: they report this host's storage.
TEST_F(Schedule, ThePredefinedSpaceReportsRunToTheirEnd) {
  Reset(kPredefined);
  fs::create_directories(home() / "bin");
  fs::path link = home() / "bin" / "tolvtool";
  fs::remove(link);
  fs::create_symlink(tv_testing::bin_dir() + "/tolvtool", link);
  for (const char* job : {"Daily repository space report", "Daily view space report"}) {
    auto run = tool({"schedule", "-run", job});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(tv_testing::wait_until([&] {
      return contains(tool({"schedule", "-status", job}).out, "  Exit status: ");
    }));
    auto st = tool({"schedule", "-status", job});
    EXPECT_TRUE(contains(st.out, "  Exit status: 0\n")) << job << "\n" << st.out;
  }
  EXPECT_FALSE(contains(read_file(sched_ / "job1.out"), "must be specified"));
  fs::remove(link);
}

TEST_F(Schedule, KillSignalsOnlyTheProcessItStarted) {
  Reset("job j\n  run true\nend\n");
  // A live process whose pid the store names, with another start time: a
  // pid used again must not be signalled.
  tv_testing::Background other({"/bin/sleep", "30"});
  ASSERT_TRUE(other.started());
  std::string store = read_file(sched_ / "store");
  size_t at = store.find("end\n");
  ASSERT_NE(at, std::string::npos);
  store.insert(at, "  running " + std::to_string(other.pid()) + " 1 1 0 0\n");
  write_file(sched_ / "store", store);
  auto kill = tool({"schedule", "-force", "-kill", "j"});
  EXPECT_EQ(kill.out, "Job is not currently running.\n") << kill.err;
  EXPECT_FALSE(other.ended());
}

TEST_F(Schedule, EditGoesThroughTheEditorAndAsksFirst) {
  Reset("job a\n  run true\nend\n");
  // The editor is a script given the file as its own argument.
  fs::path editor = home() / "editor.sh";
  write_file(editor, "#!/bin/sh\nprintf 'job added\\n  run true\\nend\\n' >> \"$1\"\n");
  fs::permissions(editor, fs::perms::owner_all);
  fs::path quitter = home() / "quit.sh";
  write_file(quitter, "#!/bin/sh\nexit 4\n");
  fs::permissions(quitter, fs::perms::owner_all);
  const std::string before = tool({"schedule", "-get"}).out;
  // Quit without saving still asks; no leaves the schedule as it was.
  auto quit = tool({"schedule", "-edit"}, "no\n", {"VISUAL=" + quitter.string(), "EDITOR="});
  EXPECT_EQ(quit.status, 0) << quit.err;
  EXPECT_TRUE(contains(quit.err, "resulted in exit status: 4")) << quit.err;
  EXPECT_TRUE(contains(quit.err, "Replace the entire schedule?")) << quit.err;
  EXPECT_EQ(tool({"schedule", "-get"}).out, before);
  auto edit = tool({"schedule", "-edit"}, "yes\n", {"VISUAL=" + editor.string(), "EDITOR="});
  EXPECT_EQ(edit.status, 0) << edit.err;
  EXPECT_TRUE(contains(tool({"schedule", "-get"}).out, "job added\n  id 4\n"));
  // No temporary file is left behind.
  for (auto& e : fs::directory_iterator(fs::temp_directory_path()))
    EXPECT_FALSE(contains(e.path().filename().string(), "tvsched.") &&
                 fs::last_write_time(e.path()) >
                     fs::file_time_type::clock::now() - std::chrono::minutes(1))
        << e.path();
}

TEST_F(Schedule, AChildKilledWhileWritingTheStoreLeavesTheOldOneWhole) {
  Reset("job a\n  run true\nend\n");
  const std::string previous = read_file(sched_ / "store");
  sched_handle_t h = nullptr;
  ASSERT_EQ(sched_get_handle(nullptr, &h), 0);
  sched_job_def_t def{};
  char name[] = "b", prog[] = "true";
  char* argv[] = {prog, nullptr};
  def.name = name;
  def.argc = 1;
  def.argv = argv;
  for (const char* stage : {"sched.write.mid", "sched.write.before_rename"}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("TVANE_FAULT_POINT", stage, 1);
      _exit(sched_job_create(h, &def, nullptr, nullptr));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << stage << " not reached";
    EXPECT_EQ(read_file(sched_ / "store"), previous) << stage;
  }
  int32_t id = 0;
  EXPECT_EQ(sched_job_create(h, &def, &id, nullptr), 0);
  EXPECT_EQ(id, 4);
  sched_free_handle(&h);
}

// ---- server logs ----

class Getlog : public Host {
 protected:
  void SetUp() override {
    fs::create_directories(home() / "log");
    const int64_t now = time(nullptr);
    std::string text;
    // Twelve records a minute apart, the newest a minute ago; one line is
    // not a record and goes with the one before it.
    for (int i = 12; i >= 1; --i)
      text += utc(now - 60 * i) + " vm tool[" + std::to_string(100 + i) + "] " +
              (i == 3 ? "Warning: " : "") + "record " + std::to_string(i) + "\n";
    text += "  trailing detail\n";
    write_file(home() / "log" / "internal_error_log", text);
    write_file(home() / "log" / "cmi_log", "one\ntwo\nthree\n");
  }
  // The entry lines of the output (those after the dashed rule).
  static std::vector<std::string> Lines(const std::string& out) {
    std::vector<std::string> lines;
    size_t at = out.find(std::string(77, '-') + "\n");
    if (at == std::string::npos) return lines;
    at += 78;
    while (at < out.size()) {
      size_t nl = out.find('\n', at);
      std::string line = out.substr(at, nl - at);
      if (line == std::string(77, '=')) break;
      lines.push_back(line);
      at = nl + 1;
    }
    return lines;
  }
};

TEST_F(Getlog, WindowsSelectTheEntries) {
  const std::string five_ago = std::to_string(time(nullptr) - 5 * 60 - 30);
  struct {
    std::vector<std::string> args;
    size_t count;
    std::string first, selection;
  } cases[] = {
      {{"getlog", "error"}, 10, "trailing detail", "Last 10 lines of log displayed"},
      {{"getlog", "-last", "2", "error"}, 2, "trailing detail", "Last 2 lines of log displayed"},
      {{"getlog", "-full", "error"}, 13, "trailing detail", "Entire log displayed"},
      {{"getlog", "-since", "@" + five_ago, "error"}, 6, "trailing detail", "Lines since "},
      {{"getlog", "-around", "@" + five_ago, "1", "error"},
       2,
       "tool(105): Error: record 5",
       "Lines between "},
      {{"getlog", "-full", "cmi"}, 3, "one", "Entire log displayed"},
      {{"getlog", "-last", "2", "cmi"}, 2, "two", "Last 2 lines of log displayed"},
  };
  for (auto& c : cases) {
    auto r = tool(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), c.count) << c.args[1] << "\n" << r.out;
    EXPECT_TRUE(contains(lines[0], c.first)) << lines[0];
    EXPECT_TRUE(contains(r.out, "\nSelection: " + c.selection)) << r.out;
    EXPECT_TRUE(contains(r.out, "Log Name: " + c.args.back())) << r.out;
  }
  auto warn = tool({"getlog", "-last", "10", "error"});
  EXPECT_TRUE(contains(warn.out, " tool(103): Warning: record 3\n")) << warn.out;
  EXPECT_TRUE(contains(warn.out, " tool(104): Error: record 4\n")) << warn.out;
}

// The console starts from the tool folder with its words as arguments; a
// named host must answer first.
TEST_F(Getlog, TheConsoleGetsAnArgumentVectorFromTheToolFolder) {
  fs::create_directories(home() / "bin");
  const fs::path words = home() / "console.words";
  const fs::path console = home() / "bin" / "mmc.exe";
  write_file(console, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                          words.string() + "'\nexit ${CONSOLE_EXIT:-0}\n");
  chmod(console.c_str(), 0755);
  const std::string msc = (home() / "bin" / "tvhostadmin.msc").string();
  struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string words;
  } cases[] = {
      {{"getlog", "-graphical"}, {}, 0, "/s\n" + msc + "\n/logs\n"},
      {{"getlog", "-graphical", "-host", hostname()},
       {},
       0,
       "/s\n" + msc + "\n/logs\n/host:" + hostname() + "\n"},
      {{"getlog", "-graphical", "-host", "far.invalid;touch x"}, {}, 2, ""},
      {{"getlog", "-graphical"}, {"CONSOLE_EXIT=3"}, 2, "/s\n" + msc + "\n/logs\n"},
  };
  for (auto& c : cases) {
    fs::remove(words);
    auto r = tool(c.args, "", c.env);
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
    EXPECT_EQ(fs::exists(words) ? read_file(words) : "", c.words) << c.args.back();
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
  fs::remove(console);
}

// The eltv edition reads the logs of its server host, never this host's.
TEST_F(Getlog, TheEltvEditionAsksItsServerHost) {
  fs::path conf = home() / "etc" / "rgy_host.conf";
  const bool had = fs::exists(conf);
  const std::string saved = had ? read_file(conf) : "";
  auto eltv = [](const std::vector<std::string>& args) {
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, "", {"TOLVANE_EDITION=eltv"});
  };
  write_file(conf, saved + "registry host=eltvsrv\n");
  auto r = eltv({"getlog", "-inquire"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "Unable to contact host \"eltvsrv\"")) << r.err;
  EXPECT_EQ(r.out, "");
  // The server host is this host: its logs, as in the full product.
  write_file(conf, saved + "registry host=" + hostname() + "\n");
  auto here = eltv({"getlog", "-inquire"});
  EXPECT_EQ(here.status, 0) << here.err;
  EXPECT_TRUE(contains(here.out, " error Internal errors")) << here.out;
  if (had)
    write_file(conf, saved);
  else
    fs::remove(conf);
}

TEST_F(Getlog, OneBadLogDoesNotStopTheOthers) {
  auto r = tool({"getlog", "-since", "yesterday", "nosuch", "cmi", "error"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.err,
                       "Unable to open log nosuch.  Use the -inquire switch to list valid "
                       "log names.\n"));
  EXPECT_TRUE(contains(r.err,
                       "Log \"cmi\" not formatted.  Unable to select entries based on time "
                       "stamp.\n"));
  EXPECT_EQ(Lines(r.out).size(), 13u);
  auto inquire = tool({"getlog", "-inquire"});
  EXPECT_TRUE(contains(inquire.out,
                       "               error Internal errors of the product's "
                       "libraries\n"));
  EXPECT_TRUE(contains(inquire.out,
                       "                 cmi The change-management integration "
                       "(unformatted)\n"));
  struct {
    std::vector<std::string> args;
    std::string err;
  } refusals[] = {
      {{"getlog", "-since", "notadate", "error"}, "Invalid date-time: \"notadate\""},
      {{"getlog", "-host", "faraway", "error"}, "Unable to contact host \"faraway\""},
      {{"getlog", "-tag", "noview", "error"}, "Unable to find location of view noview."},
      {{"getlog", "-vob", "/vobs/none/x", "error"}, "Unable to resolve VOB pname /vobs/none/x."},
  };
  for (auto& c : refusals) {
    auto bad = tool(c.args);
    EXPECT_EQ(bad.status, 2) << c.args[1];
    EXPECT_TRUE(contains(bad.err, c.err)) << bad.err;
    EXPECT_EQ(bad.out, "");
  }
}

// ---- host and client information ----

TEST_F(Host, HostinfoReportsEachHostAndItsProperties) {
  write_file(home() / "etc" / "host_props",
             "kfs_scale 2\nkfs_cache 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\nalternate_hostname alt1\n"
             "product Other|1.2|x\ncomponent core|1766000000|/rel|full\n"
             "component tools|1766000000|/rel|full\ncomponent odd||/rel|\n");
  auto r = tool({"hostinfo", "-long", "-properties", "-full", hostname(), "nosuch"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.out, "Client: " + hostname() + "\n  Product: Tolvane ")) << r.out;
  EXPECT_TRUE(contains(r.out, "  Registry region: default\n"));
  // All driver values 0: the scaling factor but no heading.
  EXPECT_TRUE(contains(r.out, "  Scaling factor to initialize KFS cache sizes: 2\n"));
  EXPECT_FALSE(contains(r.out, "KFS cache sizes:\n"));
  EXPECT_TRUE(contains(r.out, "  Alternate hostname: alt1\n  Installed product: Tolvane ("));
  EXPECT_TRUE(contains(r.out, "  Installed product: Other (1.2) (x)\n"));
  EXPECT_TRUE(contains(r.out, "  Installation information: odd  /rel \n"));
  // One group for the two components of one installation.
  EXPECT_TRUE(contains(r.out,
                       "    Release area: /rel\n      Install model: full\n        "
                       "Component name: core\n        Component name: tools\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "nosuch: Unable to find host, please check hostname\n"));
  auto one = tool({"hostinfo"});
  EXPECT_EQ(one.status, 0);
  EXPECT_TRUE(contains(one.out, hostname() + ": Tolvane ")) << one.out;
  fs::remove(home() / "etc" / "host_props");
}

TEST_F(Host, LsclientsShowsTheLastThirtyDays) {
  // A registry read notes this host.
  ASSERT_EQ(tool({"lsvob"}).status, 0);
  auto self = tool({"lsclients", "-host", hostname(), "-short"});
  ASSERT_EQ(self.status, 0) << self.err;
  EXPECT_EQ(self.out, hostname() + "\n");
  const int64_t now = time(nullptr);
  auto line = [](const std::string& host, int64_t t, const std::string& product) {
    return host + "\t10.0.0.9\t" + std::to_string(t) + "\t" + product + "\t" +
           (product.empty() ? "" : "2.0") + "\tLinux\t6.1\tx86_64\teng\n";
  };
  fs::path file = home() / "var" / "rgy_clients";
  const std::string saved = read_file(file);
  write_file(file, line("old", now - 31 * 86400, "Tolvane") + line("never", 0, "Tolvane") +
                       line("recent", now - 86400, "Tolvane") + line("bare", now - 10, ""));
  auto def = tool({"lsclients", "-host", hostname()});
  EXPECT_EQ(def.out, "recent: Tolvane 2.0 (Linux 6.1 x86_64)\nbare\n");
  auto lng = tool({"lsclients", "-host", hostname(), "-long", "-type", "ALL"});
  EXPECT_TRUE(contains(lng.out,
                       "Client: recent\n  Product: Tolvane 2.0\n  Operating system: "
                       "Linux 6.1\n  Hardware type: x86_64\n  Registry host: "))
      << lng.out;
  EXPECT_TRUE(contains(lng.out, "  Registry region: eng\n  Last registry access: "));
  write_file(file, "");
  EXPECT_EQ(tool({"lsclients", "-host", hostname(), "-type", "registry"}).out,
            "Host \"" + hostname() + "\" has no registry clients.\n");
  auto unknown = tool({"lsclients", "-host", hostname(), "-type", "other"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(contains(unknown.err, "Client type \"other\" unknown.\n"));
  write_file(file, saved);
}

// ---- servers and caches ----

TEST_F(Host, ServeradminTogglesTheRestartOfAlwaysServers) {
  struct {
    std::string action, server;
    int status;
    std::string text;
  } cases[] = {
      {"-enable", "tvrgyd", 0,
       "Auto-restart of server \"tvrgyd\" is already enabled.  No action taken.\n"},
      {"-disable", "tvrgyd", 0, "Successfully disabled auto-restart of server \"tvrgyd\".\n"},
      {"-disable", "tvrgyd", 0,
       "Auto-restart of server \"tvrgyd\" is already disabled.  No action taken.\n"},
      {"-enable", "tvrgyd", 0, "Successfully enabled auto-restart of server \"tvrgyd\".\n"},
      {"-enable", "view_server", 2, "Server \"view_server\" is not an always server.\n"},
      {"-disable", "nosuch", 2, "Could not find server \"nosuch\".\n"},
  };
  for (auto& c : cases) {
    auto r = tool({"serveradmin", c.action, c.server});
    EXPECT_EQ(r.status, c.status) << c.action << c.server;
    EXPECT_TRUE(contains(c.status ? r.err : r.out, c.text)) << r.out << r.err;
  }
}

// tolvtool over the recording driver; its caches are "<state>.cache".
class KfsCache : public Host {
 protected:
  void SetUp() override {
    state_ = home() / "kfs";
    fs::remove(state_);
    fs::remove(cache());
  }
  fs::path cache() const { return state_.string() + ".cache"; }
  tv_testing::RunResult kfs_tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{tv_testing::test_bin_dir() + "/tolvtool_kfs"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, "",
                           {"TOLVANE_EDITION=full", "TOLVANE_KFS_STATE=" + state_.string()});
  }
  fs::path state_;
};

TEST_F(KfsCache, GetcachePrintsUsageSwitchesAdviceAndMisses) {
  const std::string sizes =
      "size 0 400\nsize 4 100\nsize 7 16\nsize 8 10\nsize 9 5\nsize 17 2\n"
      "switch 0 1\nswitch 1 2\nswitch 3 1\nswitch 4 3\n";
  const std::string usage =
      "stat mnodes 120\nstat mnodes_max 400\nstat mnode_free 95\nstat mnode_free_max 100\n"
      "stat dnc_noent 95\nstat dnc_noent_max 100\nstat dnc_dirs 1\nstat dnc_dirs_max 4\n"
      "stat rpc_handles_max 8\n";
  write_file(cache(), sizes + usage);
  const std::string head =
      "Mnodes: (active/max)\t120/400 (30.000%)\n"
      "Mnode freelist:\t\t95/100 (95.000%)\n"
      "Cltxt freelist:\t\t0/0 (0.000%)\n\n"
      "DNC:\tFiles:\t\t0/0 (0.000%)\n"
      "\tDirectories:\t1/4 (25.000%)\n"
      "\tENOENT:\t\t95/100 (95.000%)\n\n"
      "RPC handles:\t\t0/8 (0.000%)\n\n"
      "Current KFS cache enable settings:\n"
      "Attribute cache:\t\t\tenabled\n"
      "Rddir cache:\t\t\t\tenabled\n"
      "Close-to-open revalidation:\t\tdisabled\n"
      "VOB freelist low-water mark:\t\t10\n"
      "Cleartext freelist low-water mark:\t5\n"
      "Readdir block cache size:\t\t16\n"
      "KFS scaling factor:\t\t\t2\n";
  auto quiet = kfs_tool({"getcache", "-kfs", "-short"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, head);

  // No pressure: no advice, the miss summary with its shares.
  write_file(cache(), sizes + usage +
                          "stat cltxt_lookups 10\nstat cltxt_hits 9\nstat attr_miss_cto 3\n"
                          "stat attr_miss_fill 1\n");
  auto calm = kfs_tool({"getcache", "-kfs"});
  ASSERT_EQ(calm.status, 0) << calm.err;
  EXPECT_EQ(calm.out, head +
                          "\nAttribute cache miss summary (for tuning suggestions, see the\n"
                          "documentation for administering Tolvane):\n"
                          "Attribute cache total misses:\t\t       4\t(100.00%)\n"
                          "Close-to-open (view pvt) misses:\t       3\t( 75.00%)\n"
                          "Generation (parallel build) misses:\t       0\t(  0.00%)\n"
                          "Cache timeout misses:\t\t\t       0\t(  0.00%)\n"
                          "Cache fill (new file) misses:\t\t       1\t( 25.00%)\n"
                          "Event time (vob/view mod) misses:\t       0\t(  0.00%)\n");

  // Each cache under pressure, and one just inside its ratio, in order.
  struct {
    std::string counters, advice;
  } cases[] = {
      {"stat cltxt_lookups 10\nstat cltxt_hits 4\n", "Cleartext cache may be too small"},
      {"stat cltxt_lookups 10\nstat cltxt_hits 5\n", ""},
      {"stat mnode_lookups 10\nstat mnode_free_hits 7\n", "Mnode free list may be too small"},
      {"stat mnode_lookups 10\nstat mnode_free_hits 8\n", ""},
      {"stat rpc_waits 1\n",
       "Simultaneous number of RPC handles may be too low--\n\tincrease kfs_client_cache_size"},
      {"stat vob_events 100\nstat vob_events_unexpected 6\n",
       "Unexpected VOB modified events are high.\n"},
      {"stat vob_events 100\nstat vob_events_unexpected 5\n", ""},
      {"stat view_lookups 10\nstat view_lookup_misses 6\nview busy 10 9\nview fine 10 1\n",
       "\tif necessary.\nCheck the cache statistics for view \"busy\".\n\n"},
      {"stat dnc_noent_lookups 10\nstat dnc_noent_hits 8\n",
       "DNC ENOENT cache may be too small--increase\n\tkfs_dncnoentmax with -noentdnc <cnt>\n"},
      // The directory cache misses but is far from full.
      {"stat dnc_dir_lookups 10\nstat dnc_dir_hits 0\n", ""},
  };
  for (auto& c : cases) {
    write_file(cache(), sizes + usage + c.counters);
    auto r = kfs_tool({"getcache", "-kfs"});
    ASSERT_EQ(r.status, 0) << r.err;
    const bool advised = contains(r.out, "These recommendations assume");
    EXPECT_EQ(advised, !c.advice.empty()) << c.counters << r.out;
    if (advised) {
      EXPECT_TRUE(contains(r.out, c.advice)) << c.counters << r.out;
    }
    EXPECT_FALSE(contains(r.out, "view \"fine\"")) << r.out;
  }

  // -reset reads the counters, then starts them again; usage stays.
  write_file(cache(), sizes + usage + "stat rpc_waits 1\n");
  EXPECT_TRUE(contains(kfs_tool({"getcache", "-kfs", "-reset"}).out, "RPC handles may be"));
  auto after = kfs_tool({"getcache", "-kfs"});
  EXPECT_FALSE(contains(after.out, "RPC handles may be")) << after.out;
  EXPECT_TRUE(contains(after.out, "Mnodes: (active/max)\t120/400")) << after.out;
}

TEST_F(KfsCache, SetcacheTellsWhatTheDriverChangedAndRefused) {
  write_file(cache(), "size 0 400\nsize 4 100\nsize 5 50\nsize 8 10\nsize 9 5\n");
  auto r = kfs_tool({"setcache", "-kfs", "-vobfreemax", "300", "-cvpfreemax", "250", "-vobfreemin",
                     "400", "-nacache", "-rdrcache"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err,
                       "size was changed to 200 so that it is between the built-in "
                       "system minimum\nand current maximum (sufficiently smaller than "
                       "the current mnode table\nsize of 400).\n"))
      << r.err;
  EXPECT_TRUE(contains(r.err,
                       "The requested value for the cleartext freelist\nsize was "
                       "changed to 200 so that it is between the\n"))
      << r.err;
  EXPECT_TRUE(contains(r.err,
                       "Minimum value must be less than maximum value.\nThe requested "
                       "VOB freelist low-water mark was reduced to 199,"))
      << r.err;
  EXPECT_FALSE(contains(r.err, "cleartext freelist low-water")) << r.err;
  auto shown = kfs_tool({"getcache", "-kfs", "-short"}).out;
  EXPECT_TRUE(contains(shown, "Attribute cache:\t\t\tdisabled\nRddir cache:\t\t\t\tenabled\n"))
      << shown;
  EXPECT_TRUE(contains(shown, "VOB freelist low-water mark:\t\t199\n")) << shown;

  // The driver's refusals change nothing.
  const std::string before = read_file(cache());
  struct {
    std::vector<std::string> args;
    std::string extra, text;
  } refused[] = {
      {{"-mnmax", "1"},
       "",
       "One or more requested parameters have invalid values.\n"
       "(Requested parameters must be => existing values.)\n"},
      {{"-mnmax", "1000"},
       "busy\n",
       "Unable to set some current KFS parameters to requested "
       "values\nbecause caches are in active use.\n"},
      {{"-readdir_blocks", "32"}, "", "can only be set as a persistent parameter."},
  };
  for (auto& c : refused) {
    write_file(cache(), before + c.extra);
    std::vector<std::string> args{"setcache", "-kfs"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto x = kfs_tool(args);
    EXPECT_EQ(x.status, 2) << c.args[0];
    EXPECT_TRUE(contains(x.err, c.text)) << x.err;
    EXPECT_EQ(read_file(cache()), before + c.extra) << c.args[0];
  }
}

TEST_F(Host, CacheSettingsAndRefusalsBeforeAnyChange) {
  fs::path tunables = home() / "etc" / "kfs_tunables";
  struct {
    std::vector<std::string> args;
    int status;
    std::string text;
  } cases[] = {
      {{"setcache", "-kfs", "-persistent", "-scalefactor", "6"},
       2,
       "The requested value for the KFS scaling factor (6)\nis greater than the maximum allowed "
       "value (5).\n"},
      {{"getcache", "-kfs", "-persistent"},
       0,
       "No persistent KFS tunable values are set on this host.\n"},
      {{"setcache", "-kfs", "-dirdnc", "10"},
       2,
       "Error from view_mfs_set_cache_sizes (current sizes): not available"},
      {{"getcache", "-kfs"}, 2, "Error from view_mfs_get_statistics: not available"},
      {{"setcache", "-view", "-host", "-default"}, 0, ""},
      {{"getcache", "-view", "-host"}, 0, "No host default view cache size is known.\n"},
  };
  for (auto& c : cases) {
    auto r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << c.args.back();
    EXPECT_TRUE(contains(c.status ? r.err : r.out, c.text)) << r.out << r.err;
    if (c.text.empty()) {
      EXPECT_EQ(r.out + r.err, "");
    }
  }
  EXPECT_FALSE(fs::exists(tunables));
  // Persistent only: no current value changes, the restart note is given.
  auto p = tool({"setcache", "-kfs", "-persistent_only", "-readdir_blocks", "8", "-nacache",
                 "-scalefactor", "3"});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_TRUE(contains(p.err,
                       "Persistent KFS settings will not take effect until\nyou restart "
                       "Tolvane.\n"));
  EXPECT_FALSE(contains(p.err, "view_mfs"));
  EXPECT_EQ(
      tool({"getcache", "-kfs", "-persistent"}).out,
      "Persistent KFS tunable values:\nKFS scaling factor:\t\t\t3\nReaddir block cache "
      "size:\t\t8\n\nPersistent KFS cache enable settings:\nAttribute cache:\t\t\tdisabled\n");
  ASSERT_EQ(tool({"setcache", "-kfs", "-persistent_only", "-default"}).status, 0);
  EXPECT_TRUE(contains(tool({"getcache", "-kfs", "-persistent"}).out, "No persistent"));
  ASSERT_EQ(tool({"setcache", "-view", "-host", "-cachesize", "4"}).status, 0);
  EXPECT_EQ(tool({"getcache", "-view", "-host"}).out,
            "Host default view cache size is 4096 bytes.\n");
  ASSERT_EQ(tool({"setcache", "-view", "-host", "-default"}).status, 0);

  // A child killed while writing the tunables leaves the previous file.
  adm_kfs_sizes_t sizes{ADM_KFS_REQUEST_VERSION, 0x80, {}};
  sizes.values[7] = 16;
  adm_kfs_states_t states{{3, 3, 3, 3, 3, 3}};
  ASSERT_EQ(adm_kfs_set_tunables(&sizes, &states, nullptr), 0);
  const std::string previous = read_file(tunables);
  sizes.values[7] = 32;
  for (const char* stage : {"kfs.write.mid", "kfs.write.before_rename"}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("TVANE_FAULT_POINT", stage, 1);
      _exit(adm_kfs_set_tunables(&sizes, &states, nullptr));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << stage << " not reached";
    EXPECT_EQ(read_file(tunables), previous) << stage;
  }
  fs::remove(tunables);
}

// ---- another user ----

TEST_F(Host, AnotherUserIsRefusedAndNothingIsWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as a second Unix user needs root (setpriv)";
  const std::string setpriv = "/usr/bin/setpriv";
  if (access(setpriv.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << setpriv;
  fs::remove_all(sched_);
  fs::path defs = home() / "defs_other";
  write_file(defs, "job theirs\n  run true\nend\n");
  fs::permissions(defs, fs::perms::all);
  ASSERT_EQ(tool({"schedule", "-get"}).status, 0);  // makes the store
  auto as_other = [&](std::vector<std::string> args) {
    std::vector<std::string> argv{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups",
                                  tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, "", {"TOLVANE_EDITION=full"});
  };
  auto snapshot = [&] {
    std::string all;
    for (const fs::path& dir : {sched_, home() / "etc"})
      for (auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() != ".lock")
          all += e.path().filename().string() + read_file(e.path());
    return all;
  };
  const std::string before = snapshot();
  struct {
    std::vector<std::string> args;
    std::string err_part;
  } cases[] = {
      {{"schedule", "-set", "-force", defs.string()}, "Access denied"},
      {{"schedule", "-run", "1"}, "Access denied"},
      {{"schedule", "-force", "-delete", "1"}, "Access denied"},
      {{"schedule", "-get"}, "Access denied"},
      {{"serveradmin", "-disable", "tvrgyd"}, "only the registry's owner or root"},
      {{"setcache", "-kfs", "-persistent_only", "-scalefactor", "2"}, "Access denied"},
      {{"setcache", "-view", "-host", "-cachesize", "8"},
       "Cannot set host default view cache size"},
      {{"setcache", "-view", "-site", "-cachesize", "8"},
       "Unable to set site-wide view cache size"},
  };
  for (auto& c : cases) {
    auto r = as_other(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0] << r.out;
    EXPECT_TRUE(contains(r.err, c.err_part)) << c.args[0] << ": " << r.err;
  }
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
