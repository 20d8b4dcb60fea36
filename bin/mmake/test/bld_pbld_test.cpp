// tolvmake -J: rebuilds on real executors of this machine, started through
// the build service (directly, or through bexec_starter for hosts named
// 127.0.0.x), their results against a serial build's, failures with and
// without -k, a build-host file with its shares and the host status, and
// an executor killed while it builds.  Every executor has a one-minute
// idle time-out and ends by itself.

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mmake_test_util.h"

namespace fs = std::filesystem;

namespace {

struct pbld_project {
  pbld_project() {
    mmake_clean_env();
    // The broker component is installed: -J and -B are taken.
    fs::create_directories(path + "/home/bin");
    std::ofstream(path + "/home/bin/tvbrkd").close();
    chmod((path + "/home/bin/tvbrkd").c_str(), 0700);
  }
  tv_testing::TempDir dir{"pbld"};
  std::string path = dir.str();
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories(fs::path(path + "/" + name).parent_path());
    std::ofstream(path + "/" + name) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const { return fs::exists(path + "/" + name); }
  tv_testing::RunResult make(const std::vector<std::string>& args,
                             const std::vector<std::string>& more_env = {},
                             std::chrono::milliseconds limit = std::chrono::seconds(120)) const {
    std::vector<std::string> argv = {TOLVANE_BIN "/tolvmake"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> e = {"TOLVANE_HOME=" + path + "/home",
                                  "TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc",
                                  "TVANE_BEXEC_PN=" TOLVANE_BIN "/bexec",
                                  "TVANE_BEXEC_STARTER_PN=" TOLVANE_BIN "/bexec_starter",
                                  "TVANE_BEXEC_INIT_TIMEOUT=1",
                                  "TVANE_BEXEC_TIMEOUT=1",
                                  "TVANE_BUILD_SUPPRESS_TIMES=1"};
    e.insert(e.end(), more_env.begin(), more_env.end());
    return tv_testing::run(argv, "", e, limit, path);
  }
  // The products of a build, by name.
  std::vector<std::pair<std::string, std::string>> outputs() const {
    std::vector<std::pair<std::string, std::string>> v;
    for (const auto& e : fs::directory_iterator(path))
      if (e.path().extension() == ".out" &&
          e.path().filename().string().find('.') == e.path().filename().string().rfind('.'))
        v.push_back({e.path().filename(), read(e.path().filename())});
    std::sort(v.begin(), v.end());
    return v;
  }
  void clean() const {
    for (const auto& e : fs::directory_iterator(path))
      if (e.is_regular_file() && e.path().filename() != "Makefile" &&
          e.path().filename() != "hosts")
        fs::remove(e.path());
  }
};

// Four independent targets, each waiting (up to 10 s) until all four have
// started, then recording how many it saw; a fifth joins their outputs.
const char kFour[] =
    "all: sum.out\n"
    "sum.out: a.out b.out c.out d.out\n"
    "\tcat a.out b.out c.out d.out > sum.out\n"
    "a.out b.out c.out d.out:\n"
    "\t@touch started.$@; i=0; while [ $$(ls started.* | wc -l) -lt $(N) ] && [ $$i -lt 100 ]; "
    "do sleep 0.1; i=$$((i+1)); done; ls started.* | wc -l > seen.$@\n"
    "\techo made $@ with $(FLAG) > $@\n";

}  // namespace

TEST(bld_pbld, FourAtOnceGiveWhatASerialBuildGives) {
  pbld_project p;
  p.write("Makefile", kFour);
  auto serial = p.make({"N=1", "FLAG=x"});
  ASSERT_EQ(serial.status, 0) << serial.err;
  auto want = p.outputs();
  ASSERT_EQ(want.size(), 5u);
  p.clean();
  auto par = p.make({"-J", "4", "N=4", "FLAG=x"});
  ASSERT_EQ(par.status, 0) << par.err;
  EXPECT_EQ(p.outputs(), want);
  // All four ran at once, each on an executor of this host.
  for (const char* t : {"a", "b", "c", "d"}) {
    EXPECT_EQ(p.read(std::string("seen.") + t + ".out"), "4\n") << t;
    EXPECT_NE(par.out.find(std::string("Rebuilding \"") + t + ".out\" on host"), std::string::npos)
        << par.out;
    EXPECT_NE(par.out.find(std::string("Finished \"") + t + ".out\" on host"), std::string::npos);
  }
  // One executor at a time gives the same again.
  p.clean();
  auto one = p.make({"-J", "1", "N=1", "FLAG=x"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(p.outputs(), want);
  // Everything is up to date afterwards: no executor is needed.
  auto again = p.make({"-J", "4", "N=1", "FLAG=x"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out.find("Rebuilding"), std::string::npos) << again.out;
}

TEST(bld_pbld, AFailureStopsTheBuildUnlessKeepGoing) {
  pbld_project p;
  p.write("Makefile",
          "all: bad.out g1.out g2.out\n"
          "bad.out:\n\t@echo failing; exit 3\n"
          "g1.out g2.out:\n\techo ok > $@\n");
  struct kase {
    std::vector<std::string> args;
    bool goods_built;
  };
  for (const kase& k : {kase{{"-J", "1"}, false}, kase{{"-J", "1", "-k"}, true}}) {
    p.clean();
    auto r = p.make(k.args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("Build script failed for \"bad.out\""), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("failing"), std::string::npos) << r.out;
    EXPECT_EQ(p.exists("g1.out") && p.exists("g2.out"), k.goods_built) << r.out;
    EXPECT_EQ(r.out.find("Aborting...") != std::string::npos, !k.goods_built) << r.out;
  }
}

TEST(bld_pbld, HostFileSharesAndTheHostStatus) {
  pbld_project p;
  // Two hosts of this machine; the broker table pins their idle shares.
  p.write("home/etc/brkd_hosts", "127.0.0.2 idle=90\n127.0.0.3 idle=50\n");
  p.write("hosts", "-idle 70%\n127.0.0.2\n127.0.0.3\n");
  p.write("Makefile", "all: x.out y.out z.out\nx.out y.out z.out:\n\techo $@ > $@\n");
  auto r = p.make({"-J", "4", "-B", "hosts", "-d"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* t : {"x.out", "y.out", "z.out"}) {
    EXPECT_TRUE(p.exists(t)) << t;
    // Only the host idle enough builds.
    EXPECT_NE(r.out.find(std::string("Finished \"") + t + "\" on host \"127.0.0.2\""),
              std::string::npos)
        << r.out;
  }
  EXPECT_EQ(r.out.find("on host \"127.0.0.3\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Build host status:\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    Host 127.0.0.3 unacceptable: only 50% idle, build hosts file "
                       "requests 70% idle.\n"),
            std::string::npos)
      << r.out;
  // A host file without a usable host ends the make at set-up.
  p.write("hosts", "# nothing\n");
  r = p.make({"-J", "2", "-B", "hosts"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("No available build hosts listed in \"hosts\""), std::string::npos) << r.err;
  p.write("hosts", "-idle 101\n127.0.0.2\n");
  r = p.make({"-J", "2", "-B", "hosts"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Errors in build hosts file - cannot determine where to build."),
            std::string::npos)
      << r.err;
}

// A host that is not this machine (a documentation address) gets its
// executors through ssh: a stand-in ssh on PATH records its arguments and
// runs the remote command line here, as the build host's shell would.
TEST(bld_pbld, AnotherHostsExecutorsStartThroughSsh) {
  pbld_project p;
  p.write("home/etc/brkd_hosts", "192.0.2.7 idle=90\n");
  p.write("hosts", "192.0.2.7\n");
  p.write("Makefile", "all: x.out y.out\nx.out y.out:\n\techo $@ > $@\n");
  p.write("fakebin/ssh",
          "#!/bin/sh\n"
          "printf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/ssh.args\"\n"
          "while [ \"$1\" != -- ]; do shift; done\n"
          "shift 2\n"
          "exec /bin/sh -c \"$*\"\n");
  fs::permissions(p.path + "/fakebin/ssh", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  auto r = p.make({"-J", "2", "-B", "hosts"},
                  {"PATH=" + p.path + "/fakebin:" + (path ? path : "/usr/bin:/bin")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* t : {"x.out", "y.out"}) {
    EXPECT_EQ(p.read(t), std::string(t) + "\n");
    EXPECT_NE(r.out.find(std::string("Finished \"") + t + "\" on host \"192.0.2.7\""),
              std::string::npos)
        << r.out;
  }
  const std::string args = p.read("fakebin/ssh.args");
  EXPECT_NE(args.find("-o\nBatchMode=yes\n-R\n"), std::string::npos) << args;
  EXPECT_NE(args.find(":127.0.0.1:"), std::string::npos) << args;
  EXPECT_NE(args.find("--\n192.0.2.7\n'"), std::string::npos) << args;
}

TEST(bld_pbld, AKilledExecutorsTargetIsRebuiltElsewhere) {
  pbld_project p;
  // The first run of the script kills the executor running it.
  p.write("Makefile",
          "all: victim.out other.out\n"
          "victim.out:\n"
          "\t@if [ ! -f killed ]; then touch killed; kill -9 $$PPID; exit 1; fi; echo survived > "
          "$@\n"
          "other.out:\n\techo other > $@\n");
  auto r = p.make({"-J", "2"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(p.exists("killed"));
  EXPECT_EQ(p.read("victim.out"), "survived\n");
  EXPECT_EQ(p.read("other.out"), "other\n");
  EXPECT_NE(r.err.find("will be shut down."), std::string::npos) << r.err;
}

TEST(bld_pbld, AKilledExecutorsTargetStaysOnItsOwnHosts) {
  // The victim may only be built on the hosts it names; its first
  // executor dies.  A second named host gets a new executor for it; with
  // one host only, nobody may take it and the build cannot continue.
  struct kase {
    const char* hosts;
    bool survives;
  } const cases[] = {{"127.0.0.2 127.0.0.3", true}, {"127.0.0.2", false}};
  for (const kase& k : cases) {
    pbld_project p;
    p.write("Makefile", std::string("all: victim.out other.out\n"
                                    "victim.out: TVANE_BLD_HOSTS = ") +
                            k.hosts +
                            "\nvictim.out:\n"
                            "\t@if [ ! -f killed ]; then touch killed; kill -9 $$PPID; exit 1; "
                            "fi; echo survived > $@\n"
                            "other.out:\n\t@echo other > $@\n");
    auto r = p.make({"-C", "gnu", "-J", "2", "-v"});
    EXPECT_TRUE(p.exists("killed")) << k.hosts;
    EXPECT_EQ(p.read("other.out"), "other\n") << k.hosts;
    if (k.survives) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(p.read("victim.out"), "survived\n");
      // Rebuilt on a host it names (which one took it first depends on
      // which executor was ready first).
      EXPECT_TRUE(r.out.find("Finished \"victim.out\" on host \"127.0.0.3\"") !=
                      std::string::npos ||
                  r.out.find("Finished \"victim.out\" on host \"127.0.0.2\"") != std::string::npos)
          << r.out;
    } else {
      EXPECT_EQ(r.status, 2) << r.out << r.err;
      EXPECT_FALSE(p.exists("victim.out"));
      EXPECT_NE(r.err.find("This build can't continue.\n  The target \"victim.out\" was "
                           "scheduled to be built on host \"127.0.0.2\""),
                std::string::npos)
          << r.err;
    }
  }
}

TEST(bld_pbld, AHostTypeIsNotSupportedAndTheLocalHostBuilds) {
  // A host type that expands to nothing asks for none.
  struct kase {
    const char* def;
    bool warned;
  } const cases[] = {{"TVANE_HOST_TYPE = linux-x86\n", true},
                     {"TOLVANE_BLD_HOST_TYPE = $(KIND)\nKIND = arm\n", true},
                     {"TVANE_HOST_TYPE = $(NOTHING)\n", false}};
  for (const kase& k : cases) {
    pbld_project p;
    p.write("Makefile", std::string(k.def) + "all: x.out\nx.out:\n\techo x > $@\n");
    auto r = p.make({"-J", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.read("x.out"), "x\n");
    EXPECT_EQ(r.err.find("\"TVANE_HOST_TYPE\" variable is set but unsupported on this "
                         "platform.\n") != std::string::npos,
              k.warned)
        << k.def << r.err;
    EXPECT_EQ(r.err.find("Will use local host for rebuilds.") != std::string::npos, k.warned)
        << r.err;
  }
}

TEST(bld_pbld, NotParallelMembersNeverOverlap) {
  pbld_project p;
  // a and b interfere; c may run beside either.  Each of a and b counts
  // the members running while it runs.
  p.write("Makefile",
          ".NOTPARALLEL: a.out b.out\n"
          "all: a.out b.out c.out\n"
          "a.out b.out:\n"
          "\t@touch run.$@; sleep 0.5; ls run.a.out run.b.out 2>/dev/null | wc -l > seen.$@; "
          "rm run.$@; echo $@ > $@\n"
          "c.out:\n\t@sleep 0.2; echo c > $@\n");
  auto r = p.make({"-J", "3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(p.read("seen.a.out"), "1\n");
  EXPECT_EQ(p.read("seen.b.out"), "1\n");
  EXPECT_EQ(p.read("c.out"), "c\n");
}

TEST(bld_pbld, NoMoreRunAtOnceThanTheConcurrency) {
  pbld_project p;
  p.write("Makefile",
          "all: a.out b.out c.out d.out\n"
          "a.out b.out c.out d.out:\n"
          "\t@touch run.$@; sleep 0.3; ls run.* | wc -l > seen.$@; rm run.$@; echo $@ > $@\n");
  auto r = p.make({"-J", "2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* t : {"a", "b", "c", "d"}) {
    std::string seen = p.read(std::string("seen.") + t + ".out");
    EXPECT_TRUE(seen == "1\n" || seen == "2\n") << t << ": " << seen;
    EXPECT_TRUE(p.exists(std::string(t) + ".out")) << t;
  }
}

TEST(bld_pbld, RefusingHostsMakeTheBuildWaitAndSayWhy) {
  pbld_project p;
  p.write("home/etc/brkd_hosts", "127.0.0.2 idle=80 state=2\n");
  p.write("hosts", "127.0.0.2\n");
  p.write("Makefile", "all: x.out\nx.out:\n\techo x > $@\n");
  // The build waits for the host to accept; the test stops it meanwhile.
  auto r = p.make({"-J", "2", "-B", "hosts"}, {}, std::chrono::seconds(3));
  EXPECT_TRUE(r.timed_out);
  EXPECT_NE(r.out.find("Build host status:\n    Host 127.0.0.2 refused: too busy (80% idle).\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("No builds could be started because no build hosts are acceptable, "
                       "waiting 15 seconds..."),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(p.exists("x.out"));
  // This machine's control file refuses outside its hours, and to those
  // neither listed nor of a listed group; the status says which.
  time_t now = time(nullptr);
  tm lt{};
  localtime_r(&now, &lt);
  char window[16];
  int from = (lt.tm_hour + 2) % 24, to = (lt.tm_hour + 3) % 24;
  std::snprintf(window, sizeof window, "%02d:00-%02d:00", from, to);
  struct kase {
    std::string control, says;
  } const cases[] = {
      {std::string("-time ") + window + "\n", "refused: permission denied at this time."},
      {"-users nobody-here\n-groups no-such-group\n",
       "refused: permission denied this user and/or group."},
  };
  for (const kase& k : cases) {
    p.write("home/etc/brkd_hosts", "127.0.0.2 idle=80\n");
    p.write("home/etc/bldserver.control", k.control);
    r = p.make({"-J", "2", "-B", "hosts"}, {}, std::chrono::seconds(3));
    EXPECT_TRUE(r.timed_out) << k.control;
    EXPECT_NE(r.out.find("    Host 127.0.0.2 " + k.says + "\nSee host's bldserver.control file"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(p.exists("x.out"));
  }
}
