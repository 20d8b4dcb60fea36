// The build service against scripted executors on loopback: the
// initialisation dialogue and its reply, a wrong protocol version, an
// executor that never connects (and one that connects too late), forged
// client ids, a connection from another user, and the state rules.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ks/imsg.h"
#include "testing/support.h"
#include "ks/rt.h"
#include "mmake/bldr_cr_cache.h"
#include "mmake/bldsvc_srv.h"

namespace {

// Messages printed by the service, joined.
std::string g_msgs;
void sink(int, const char* text, void*) {
  g_msgs += text;
}

// A scripted executor: connects to the service and plays its records.
struct FakeExec {
  bexec_channel_t ch{-1, nullptr, 0, 0, nullptr};
  bool connect_to(int port) {
    ch.socket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv = {10, 0};
    setsockopt(ch.socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return connect(ch.socket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
           bldsvc_utl_xdr_create_stream(&ch);
  }
  int init_req(int aid, uint32_t version = 33) {
    bldsvc_init_req_rec_t r{{1, aid, BLDSVC_INIT_REQ}, version};
    return bldsvc_utl_snd_init_req(&ch, &r);
  }
  int rbld_req(int aid) {
    bldsvc_rbld_req_rec_t r{{3, aid, BLDSVC_RBLD_REQ}};
    return bldsvc_utl_snd_rbld_req(&ch, &r);
  }
  ~FakeExec() {
    bldsvc_utl_xdr_destroy_stream(&ch);
    if (ch.socket >= 0) close(ch.socket);
  }
};

// The executor keeps its INIT_REPLY for life; a test gives it back.
void free_init_reply(bldsvc_init_reply_rec_t* rep) {
  xdrstg_t* f = xdrstg_create_free();
  bldsvc_utl_xdr_body(f, BLDSVC_INIT_REPLY, rep);
  xdrstg_destroy(f);
}

// Runs the service's loop until done() holds (checked every 10 ms).
struct run_ctx {
  std::function<bool()> done;
  std::chrono::steady_clock::time_point end;
};
void run_tick(void* arg) {
  auto* k = static_cast<run_ctx*>(arg);
  if (k->done() || std::chrono::steady_clock::now() > k->end) {
    rt_shutdown();
    return;
  }
  rt_handle_t h;
  rt_sched_rel(0, 10000, run_tick, arg, &h);
}
void run_until(std::function<bool()> done, int max_ms = 15000) {
  run_ctx c{std::move(done), std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms)};
  rt_handle_t h;
  rt_sched_rel(0, 0, run_tick, &c, &h);
  rt_run();
}

class BldsvcSrv : public ::testing::Test {
 protected:
  void SetUp() override {
    g_msgs.clear();
    imsg_set_sink(sink, nullptr);
    setenv("TVANE_BEXEC_START_TIMEOUT", "5", 1);
    bldsvc_init_args_t a{};
    a.shell_pname = "/bin/sh";
    a.where_wd = wd.c_str();
    a.max_bexecs = 2;
    ASSERT_EQ(bldsvc_init(&a), 0);
    ASSERT_TRUE(bldsvc_listen());
    port = bldsvc_port();
  }
  void TearDown() override {
    bldsvc_term();
    imsg_set_sink(nullptr, nullptr);
    unsetenv("TVANE_BEXEC_START_TIMEOUT");
    std::filesystem::remove_all(wd);
  }
  int port = -1;
  std::string wd = tv_testing::make_temp_dir("bldsvc-wd").string();
};

TEST_F(BldsvcSrv, InitReplyCarriesTemplateAndCacheKey) {
  int aid = bldsvc_new_pending_bexec("localhost", 0, 1);
  ASSERT_EQ(aid, 1);
  EXPECT_EQ(bldsvc_bexec_state(aid), BEXEC_STATE_PENDING_CONNECT);
  std::atomic<int> step{0};
  bldsvc_init_reply_rec_t rep{};
  int after_exit = -1;
  std::thread t([&] {
    FakeExec x;
    if (!x.connect_to(port) || x.init_req(aid) != 0) return;
    if (bldsvc_utl_get_next_rtype(&x.ch) != BLDSVC_INIT_REPLY ||
        bldsvc_utl_get_init_reply(&x.ch, &rep) != 0)
      return;
    step = 1;
    x.rbld_req(aid);
    while (step != 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    after_exit = bldsvc_utl_get_next_rtype(&x.ch);
    step = 3;
  });
  run_until([&] { return step == 1 && bldsvc_bexec_state(aid) == BEXEC_STATE_AVAILABLE; });
  EXPECT_EQ(bldsvc_bexec_state(aid), BEXEC_STATE_AVAILABLE);
  EXPECT_EQ(rep.hdr.trans_id, 2u);
  EXPECT_EQ(rep.hdr.client_id, aid);
  EXPECT_EQ(rep.protocol_version, 33u);
  EXPECT_EQ(rep.flags, uint32_t(BLDSVC_INIT_DIRECT_STATUS));  // local, no view
  char *shell = nullptr, *wd = nullptr, *cache = nullptr;
  EXPECT_EQ(bldsvc_utl_get_key_value(rep.keys, "1", &shell), 1);
  EXPECT_EQ(bldsvc_utl_get_key_value(rep.keys, "2", &wd), 1);
  EXPECT_EQ(bldsvc_utl_get_key_value(rep.keys, "5", &cache), 1);
  EXPECT_STREQ(shell, "/bin/sh");
  EXPECT_EQ(std::string(wd), this->wd);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(std::string(cache).rfind(".bexec.state", 0), 0u);
  EXPECT_STREQ(cache, bldsvc_bexec_cr_cache_pname(aid));
  EXPECT_EQ(bldsvc_active_count(), 1);
  free_init_reply(&rep);
  // Ending the service closes the executor with BEXEC_EXIT.
  bldsvc_term();
  step = 2;
  t.join();
  EXPECT_EQ(after_exit, BLDSVC_BEXEC_EXIT);
  bldsvc_init_args_t a{};
  a.max_bexecs = 1;
  ASSERT_EQ(bldsvc_init(&a), 0);  // for TearDown
}

TEST_F(BldsvcSrv, WrongProtocolVersionClosesTheExecutor) {
  int aid = bldsvc_new_pending_bexec("localhost", 0, 1);
  std::atomic<int> got{-1};
  std::thread t([&] {
    FakeExec x;
    if (!x.connect_to(port) || x.init_req(aid, 32) != 0) return;
    got = bldsvc_utl_get_next_rtype(&x.ch);
  });
  run_until([&] { return got != -1; });
  t.join();
  EXPECT_EQ(got, BLDSVC_BEXEC_EXIT);
  EXPECT_EQ(bldsvc_bexec_state(aid), BEXEC_STATE_CLOSED);
  EXPECT_NE(g_msgs.find("Fatal protocol version mismatch error.  The bexec's protocol (32) on "
                        "localhost does not match tolvmake's (33)"),
            std::string::npos)
      << g_msgs;
  EXPECT_EQ(bldsvc_active_count(), 0);
}

TEST_F(BldsvcSrv, NeverConnectingTimesOutAndALateComerIsClosed) {
  bldsvc_term();
  setenv("TVANE_BEXEC_START_TIMEOUT", "1", 1);
  bldsvc_init_args_t a{};
  a.max_bexecs = 1;
  ASSERT_EQ(bldsvc_init(&a), 0);
  ASSERT_TRUE(bldsvc_listen());
  port = bldsvc_port();
  int aid = bldsvc_new_pending_bexec("localhost", 0, 1);
  run_until([&] { return bldsvc_bexec_state(aid) != BEXEC_STATE_PENDING_CONNECT; }, 5000);
  EXPECT_EQ(bldsvc_bexec_state(aid), BEXEC_STATE_MARKED_DOA);
  EXPECT_EQ(bldsvc_bexec_exit_status(aid), 1004);
  EXPECT_NE(g_msgs.find("bexec(1, \"localhost\") failed to startup in the time allotted.\n"),
            std::string::npos)
      << g_msgs;
  EXPECT_NE(g_msgs.find("(The current timeout is 1 seconds; use the variable "
                        "TVANE_BEXEC_START_TIMEOUT to change this.)"),
            std::string::npos);
  // It connects after all: bound only to be told to exit.
  std::atomic<int> got{-1};
  std::thread t([&] {
    FakeExec x;
    if (!x.connect_to(port) || x.init_req(aid) != 0) return;
    got = bldsvc_utl_get_next_rtype(&x.ch);
  });
  run_until([&] { return got != -1; });
  t.join();
  EXPECT_EQ(got, BLDSVC_BEXEC_EXIT);
  EXPECT_EQ(bldsvc_bexec_state(aid), BEXEC_STATE_CLOSED);
}

// Ids the service did not hand out, or already bound, do not bind; a
// bound executor that names another id is shut down.
TEST_F(BldsvcSrv, ForgedClientIdsAreRefused) {
  int a1 = bldsvc_new_pending_bexec("localhost", 0, 1);
  int a2 = bldsvc_new_pending_bexec("localhost", 0, 1);
  struct {
    int id;
    int expect;
  } cases[] = {{7, 0}, {0, 0}, {-3, 0}};
  for (const auto& c : cases) {
    std::atomic<int> got{-1};
    std::thread t([&] {
      FakeExec x;
      if (!x.connect_to(port) || x.init_req(c.id) != 0) return;
      got = bldsvc_utl_get_next_rtype(&x.ch);
    });
    run_until([&] { return got != -1; });
    t.join();
    EXPECT_EQ(got, c.expect) << c.id;
    EXPECT_EQ(bldsvc_latent_count(), 0) << c.id;
  }
  // a1 binds properly; a second connection claiming a1 is turned away.
  std::atomic<int> step{0}, forged{-1}, own{-1};
  std::thread t([&] {
    FakeExec x, y;
    if (!x.connect_to(port) || x.init_req(a1) != 0) return;
    if (bldsvc_utl_get_next_rtype(&x.ch) != BLDSVC_INIT_REPLY) return;
    bldsvc_init_reply_rec_t rep{};
    bldsvc_utl_get_init_reply(&x.ch, &rep);
    free_init_reply(&rep);
    if (!y.connect_to(port) || y.init_req(a1) != 0) return;
    forged = bldsvc_utl_get_next_rtype(&y.ch);
    // a1 asks for work in a2's name.
    x.rbld_req(a2);
    own = bldsvc_utl_get_next_rtype(&x.ch);
  });
  run_until([&] { return own != -1; });
  t.join();
  EXPECT_EQ(forged, 0);
  EXPECT_EQ(own, BLDSVC_BEXEC_EXIT);
  EXPECT_EQ(bldsvc_bexec_state(a1), BEXEC_STATE_CLOSED);
  EXPECT_EQ(bldsvc_bexec_state(a2), BEXEC_STATE_PENDING_CONNECT);
  EXPECT_NE(g_msgs.find("No known bexec has id (7).\n"), std::string::npos) << g_msgs;
  EXPECT_NE(g_msgs.find("sent a RBLD_REQ record for bexec(2); refusing it.\n"), std::string::npos)
      << g_msgs;
}

// A record other than INIT_REQ cannot open a conversation.
TEST_F(BldsvcSrv, RecordBeforeInitClosesTheConnection) {
  int aid = bldsvc_new_pending_bexec("localhost", 0, 1);
  std::atomic<int> got{-1};
  std::thread t([&] {
    FakeExec x;
    if (!x.connect_to(port) || x.rbld_req(aid) != 0) return;
    got = bldsvc_utl_get_next_rtype(&x.ch);
  });
  run_until([&] { return got != -1; });
  t.join();
  EXPECT_EQ(got, 0);
  EXPECT_EQ(bldsvc_bexec_state(aid), BEXEC_STATE_PENDING_CONNECT);
  EXPECT_NE(g_msgs.find("Latent bexec @ socket"), std::string::npos) << g_msgs;
}

TEST_F(BldsvcSrv, ConnectionFromAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  int aid = bldsvc_new_pending_bexec("localhost", 0, 1);
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    FakeExec x;
    if (!x.connect_to(port) || x.init_req(aid) != 0) _exit(4);
    _exit(bldsvc_utl_get_next_rtype(&x.ch) == 0 ? 0 : 1);
  }
  int status = -1;
  run_until([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(bldsvc_bexec_state(aid), BEXEC_STATE_PENDING_CONNECT);
  EXPECT_NE(g_msgs.find("it does not belong to this user"), std::string::npos) << g_msgs;
}

TEST_F(BldsvcSrv, StatesDescriptionsAndDump) {
  int aid = bldsvc_new_pending_bexec("hosta", 0, 0);
  EXPECT_STREQ(bldsvc_aid_to_name(aid), "bexec(1, \"hosta\")");
  EXPECT_STREQ(bldsvc_state_name(42), "INVALID");
  EXPECT_STREQ(bldsvc_rkind_name(13), "RKIND_INVALID");
  EXPECT_FALSE(bldsvc_transition_bexec(aid, BEXEC_STATE_BUILDING, nullptr));
  EXPECT_NE(g_msgs.find("incorrect state transition (PENDING_CONNECT->BUILDING)"),
            std::string::npos);
  // A starting executor is first marked dead on arrival, then closed.
  bldsvc_shutdown_bexec(aid);
  EXPECT_EQ(bldsvc_bexec_state(aid), BEXEC_STATE_MARKED_DOA);
  bldsvc_shutdown_bexec(aid);
  EXPECT_EQ(bldsvc_bexec_state(aid), BEXEC_STATE_CLOSED);
  EXPECT_FALSE(bldsvc_transition_bexec(aid, BEXEC_STATE_UNDEF, nullptr));
  EXPECT_FALSE(bldsvc_transition_bexec(99, BEXEC_STATE_UNDEF, nullptr));
  EXPECT_NE(g_msgs.find("No known bexec has id (99).\n"), std::string::npos);
  bldsvc_term();
  testing::internal::CaptureStderr();
  bldsvc_dump_connected_bexecs(nullptr, "test");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("  bldsvc_db is NULL\n"),
            std::string::npos);
  bldsvc_init_args_t a{};
  a.max_bexecs = 1;
  ASSERT_EQ(bldsvc_init(&a), 0);
}

}  // namespace

namespace {

std::vector<std::string> argv_of(const char* host, const char* dir, const char* sep, int local) {
  char** v = nullptr;
  std::vector<std::string> out;
  if (bldsvc_build_bexec_argv(host, dir, sep, 3, local, &v) != 0) return out;
  for (char** p = v; *p; ++p) out.push_back(*p);
  bldsvc_free_argv(v);
  return out;
}

TEST_F(BldsvcSrv, ExecutorCommandLines) {
  tv_testing::ScopedEnv pn("TVANE_BEXEC_PN", std::nullopt);
  tv_testing::ScopedEnv st("TVANE_BEXEC_STARTER_PN", "/opt/st");
  tv_testing::ScopedEnv ng("TVANE_NO_BEXEC_GROUP", "1");
  tv_testing::ScopedEnv it("TVANE_BEXEC_INIT_TIMEOUT", std::nullopt);
  tv_testing::ScopedEnv tt("TVANE_BEXEC_TIMEOUT", std::nullopt);
  std::string pid = std::to_string(getpid()), p = std::to_string(port);
  using v = std::vector<std::string>;
  EXPECT_EQ(argv_of("localhost", "/h/lib", "/", 1),
            (v{"/h/lib/bexec", "-host", "127.0.0.1", "-id", pid, "3", "-port", p, "-timeout", "3",
               "180"}));
  // Another host goes through the starter; no second separator.
  EXPECT_EQ(argv_of("far", "/h/lib/", "/", 0),
            (v{"/opt/st", "far", "/h/lib/bexec", "-host", "127.0.0.1", "-id", pid, "3", "-port", p,
               "-timeout", "3", "180"}));
  tv_testing::ScopedEnv pn2("TVANE_BEXEC_PN", "/x/bexec");
  tv_testing::ScopedEnv it2("TVANE_BEXEC_INIT_TIMEOUT", "7");
  unsetenv("TVANE_NO_BEXEC_GROUP");
  tv_testing::ScopedEnv grp("TVANE_BEXEC_GROUP", "builders");
  v a = argv_of("localhost", "/h/lib", "/", 1);
  ASSERT_GE(a.size(), 3u);
  EXPECT_EQ(a[0], "/x/bexec");
  EXPECT_EQ(v(a.end() - 5, a.end()), (v{"-timeout", "7", "180", "-group", "builders"}));
}

// A real executor on this host: started, connected, initialised, asking
// for work; the end of the service sends it away.
TEST_F(BldsvcSrv, StartsARealExecutor) {
  tv_testing::TempHome home;
  tv_testing::ScopedEnv pn("TVANE_BEXEC_PN", tv_testing::bin_dir() + "/bexec");
  tv_testing::ScopedEnv tt("TVANE_BEXEC_TIMEOUT", "1");
  bldsvc_bexec_handle_t h = BLDSVC_BEXEC_HANDLE_NULL;
  ASSERT_EQ(bldsvc_startup_bexec("localhost", "/nowhere", "/", &h), 0) << g_msgs;
  ASSERT_NE(h, BLDSVC_BEXEC_HANDLE_NULL);
  run_until([&] { return bldsvc_bexec_state(h) == BEXEC_STATE_AVAILABLE; });
  EXPECT_EQ(bldsvc_bexec_state(h), BEXEC_STATE_AVAILABLE) << g_msgs;
  EXPECT_NE(std::string(bldsvc_aid_to_name(h)).find(", pid="), std::string::npos);
  // Sent away by the end of the service, it exits by itself.
  bldsvc_term();
  bldsvc_init_args_t a{};
  a.max_bexecs = 1;
  ASSERT_EQ(bldsvc_init(&a), 0);
}

// A program that ends without connecting is given up after the time-out;
// a program that cannot be run fails the start at once.
TEST_F(BldsvcSrv, ExecutorsThatNeverConnect) {
  bldsvc_term();
  tv_testing::ScopedEnv to("TVANE_BEXEC_START_TIMEOUT", "1");
  bldsvc_init_args_t a{};
  a.max_bexecs = 1;
  ASSERT_EQ(bldsvc_init(&a), 0);
  {
    tv_testing::ScopedEnv pn("TVANE_BEXEC_PN", "/bin/true");
    bldsvc_bexec_handle_t h = BLDSVC_BEXEC_HANDLE_NULL;
    ASSERT_EQ(bldsvc_startup_bexec("localhost", "/nowhere", "/", &h), 0);
    run_until([&] { return bldsvc_bexec_state(h) == BEXEC_STATE_MARKED_DOA; }, 5000);
    EXPECT_EQ(bldsvc_bexec_state(h), BEXEC_STATE_MARKED_DOA);
    EXPECT_NE(g_msgs.find("failed to startup in the time allotted."), std::string::npos);
  }
  {
    tv_testing::ScopedEnv pn("TVANE_BEXEC_PN", "/nonexistent/bexec");
    bldsvc_bexec_handle_t h = 5;
    EXPECT_EQ(bldsvc_startup_bexec("localhost", "/nowhere", "/", &h), 1001);
    EXPECT_EQ(h, BLDSVC_BEXEC_HANDLE_NULL);
    EXPECT_EQ(bldsvc_startup_bexec("-oProxyCommand=x", "/nowhere", "/", &h), 1001);
  }
}

TEST(BexecStarter, RunsLocalExecutorsAndRefusesOptionHosts) {
  std::string st = tv_testing::bin_dir() + "/bexec_starter";
  auto r = tv_testing::run({st, "localhost", "-n", "/bin/echo", "-port", "9", "hi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "-port 9 hi\n");
  r = tv_testing::run({st, "-oProxyCommand=x", "/bin/echo", "-port", "9"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
}

// Another host goes through ssh, whose remote shell gets one command line:
// a stand-in ssh on PATH records its own arguments and runs that line with
// a shell, as the build host would.  Blanks, quotes and shell characters
// in the executor's arguments arrive as the same words and run nothing.
TEST(BexecStarter, RemoteHostsGetTheirWordsThroughSshUnchanged) {
  tv_testing::TempHome home;
  tv_testing::TempDir d{"bexec-ssh"};
  const std::string fake = d.str() + "/ssh";
  tv_testing::write_file(fake,
                         "#!/bin/sh\n"
                         "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/ssh.args\"\n"
                         "while [ \"$1\" != -- ]; do shift; done\n"
                         "shift 2\n"
                         "exec /bin/sh -c \"$*\"\n");
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  const std::string st = tv_testing::bin_dir() + "/bexec_starter";
  const std::string planted = d.str() + "/planted";
  const std::vector<std::string> words = {
      "-port", "4711", "a  b", "it's", "x;touch " + planted, "$(touch " + planted + ")", ""};
  std::vector<std::string> argv = {st, "build-remote.invalid", "-n", "/bin/echo"};
  argv.insert(argv.end(), words.begin(), words.end());
  const char* path = std::getenv("PATH");
  auto r = tv_testing::run(argv, "", {"PATH=" + d.str() + ":" + (path ? path : "/usr/bin:/bin")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string expect;
  for (const std::string& w : words) expect += (expect.empty() ? "" : " ") + w;
  EXPECT_EQ(r.out, expect + "\n");
  EXPECT_FALSE(std::filesystem::exists(planted));
  std::string args = tv_testing::read_file(d.str() + "/ssh.args");
  EXPECT_EQ(args.substr(0, args.find("build-remote.invalid\n") + 21),
            "-o\nBatchMode=yes\n-R\n4711:127.0.0.1:4711\n--\nbuild-remote.invalid\n")
      << args;
  EXPECT_EQ(std::count(args.begin(), args.end(), '\n'), 7) << "one remote command line: " << args;
}

}  // namespace

namespace {

struct built {
  std::string tgt, host, out;
  int status = -100, reusable = 0;
  bool have = false;
};
built take_built() {
  built b;
  const char *t = nullptr, *h = nullptr, *o = nullptr;
  void* handle = nullptr;
  double secs = 0;
  if (bldsvc_get_built_tgt_info(&t, &b.status, &h, &o, &b.reusable, &handle, &secs) != 1) return b;
  b.have = true;
  b.tgt = t;
  b.host = h;
  b.out = o ? o : "";
  bldsvc_free_built_tgt_info(handle);
  return b;
}

// A real executor rebuilds a target, reporting its output in status
// records or, on this host, through its output file.
TEST_F(BldsvcSrv, RealExecutorRebuildsATarget) {
  tv_testing::TempHome home;
  tv_testing::TempDir audit{"bldsvc-audit"};
  tv_testing::ScopedEnv ae("TVANE_AUDIT_TMPDIR", audit.str());
  tv_testing::ScopedEnv pn("TVANE_BEXEC_PN", tv_testing::bin_dir() + "/bexec");
  tv_testing::ScopedEnv tt("TVANE_BEXEC_TIMEOUT", "1");
  for (bool direct : {true, false}) {
    tv_testing::ScopedEnv nd("TVANE_NO_BEXEC_DIRECT_RLBD_STATUS",
                             direct ? std::nullopt : std::optional<std::string>("1"));
    bldsvc_bexec_handle_t h = BLDSVC_BEXEC_HANDLE_NULL;
    ASSERT_EQ(bldsvc_startup_bexec("localhost", "/nowhere", "/", &h), 0) << g_msgs;
    std::string tgt = direct ? "d.out" : "s.out";
    const char* lines[] = {"echo made > d.out; cp d.out s.out; echo the output\n"};
    ASSERT_EQ(bldsvc_submit_pbld_request(h, tgt.c_str(), 0, lines, 1, BLDSVC_RBLD_NO_AUDIT, nullptr,
                                         nullptr),
              0);
    built b;
    run_until([&] {
      if (!b.have) b = take_built();
      return b.have;
    });
    ASSERT_TRUE(b.have) << g_msgs;
    EXPECT_EQ(b.tgt, tgt);
    EXPECT_EQ(b.status, 0) << g_msgs;
    EXPECT_EQ(b.host, "localhost");
    EXPECT_NE(b.out.find("the output"), std::string::npos) << direct << ": " << b.out;
    EXPECT_EQ(tv_testing::read_file(std::filesystem::path(wd) / tgt), "made\n");
    // Free again: idle, or already asking for the next target.
    int st = bldsvc_bexec_state(h);
    EXPECT_TRUE(st == BEXEC_STATE_IDLE || st == BEXEC_STATE_AVAILABLE) << st;
  }
}

// An executor that dies with a target in hand loses it to another; with
// none left the target fails.
TEST_F(BldsvcSrv, DeadExecutorsWorkMovesOrFails) {
  int a1 = bldsvc_new_pending_bexec("localhost", 0, 1);
  int a2 = bldsvc_new_pending_bexec("localhost", 0, 1);
  const char* lines[] = {"true\n"};
  ASSERT_EQ(bldsvc_submit_pbld_request(a1, "t1", 0, lines, 1, 0, nullptr, nullptr), 0);
  std::atomic<int> replies{-1};
  std::thread t([&] {
    FakeExec x;
    bldsvc_init_reply_rec_t rep{};
    if (!x.connect_to(port) || x.init_req(a1) != 0 ||
        bldsvc_utl_get_next_rtype(&x.ch) != BLDSVC_INIT_REPLY)
      return;
    bldsvc_utl_get_init_reply(&x.ch, &rep);
    free_init_reply(&rep);
    x.rbld_req(a1);
    if (bldsvc_utl_get_next_rtype(&x.ch) != BLDSVC_RBLD_REPLY) return;
    close(x.ch.socket);  // dies while building
    x.ch.socket = -1;
    FakeExec y;
    if (!y.connect_to(port) || y.init_req(a2) != 0 ||
        bldsvc_utl_get_next_rtype(&y.ch) != BLDSVC_INIT_REPLY)
      return;
    bldsvc_utl_get_init_reply(&y.ch, &rep);
    free_init_reply(&rep);
    y.rbld_req(a2);
    if (bldsvc_utl_get_next_rtype(&y.ch) != BLDSVC_RBLD_REPLY) return;
    bldsvc_rbld_reply_rec_t rr{};
    bldsvc_utl_get_rbld_reply_record(&y.ch, &rr, BLDSVC_RBLD_REPLY);
    bldsvc_utl_free_rbld_reply_record(&y.ch, &rr, BLDSVC_RBLD_REPLY);
    char part[] = "part ", fin[] = "final", name[] = "t1";
    bldsvc_rbld_status_rec_t s1{
        {5, a2, BLDSVC_RBLD_STATUS}, name, BLDSVC_STATUS_PARTIAL, -9999, 0, 5, part};
    bldsvc_rbld_status_rec_t s2{{6, a2, BLDSVC_RBLD_STATUS}, name, 0, 0, 0, 5, fin};
    bldsvc_utl_snd_rbld_status(&y.ch, &s1);
    bldsvc_utl_snd_rbld_status(&y.ch, &s2);
    int n = 0;
    while (bldsvc_utl_get_next_rtype(&y.ch) == BLDSVC_RBLD_STATUS_REPLY) {
      bldsvc_rbld_status_reply_rec_t sr;
      bldsvc_utl_get_rbld_status_reply(&y.ch, &sr);
      ++n;
      if (n == 1) break;
    }
    replies = n;
  });
  built b;
  run_until([&] {
    if (!b.have) b = take_built();
    return b.have && replies != -1;
  });
  t.join();
  EXPECT_EQ(replies, 1);
  ASSERT_TRUE(b.have) << g_msgs;
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(b.out, "part final");
  EXPECT_NE(g_msgs.find("Bexec bexec(1, \"localhost\") will be shut down.\n"), std::string::npos)
      << g_msgs;
  // Nobody left to take the next one.
  bldsvc_shutdown_bexec(a2);
  ASSERT_EQ(bldsvc_submit_pbld_request(a2, "t2", 0, lines, 1, 0, nullptr, nullptr), 0);
  b = take_built();
  ASSERT_TRUE(b.have);
  EXPECT_EQ(b.tgt, "t2");
  EXPECT_EQ(b.status, -1);
  EXPECT_NE(g_msgs.find("This build can't continue.\n  The target \"t2\""), std::string::npos);
}

}  // namespace

namespace {

// An executor that cannot take the large-file reply, or that ends itself
// with a failure, is closed; an idle end is no error.
TEST_F(BldsvcSrv, CantHandleAndTermNotices) {
  struct notice {
    int rtype;
    int value;  // unhandled kind, or term status
    int code;
    int closed;  // executor closed afterwards
    const char* says;
  } cases[] = {
      {BLDSVC_BEXEC_CANT_HANDLE, BLDSVC_RBLD_REPLY_LFS, 0, 1,
       "can not handle support for Large Files"},
      {BLDSVC_BEXEC_CANT_HANDLE, BLDSVC_TEST_UNHANDLED_RPC, 0, 0, nullptr},
      {BLDSVC_BEXEC_TERM, 1001, 3, 1, "failed.  It reports the following:\n"},
      {BLDSVC_BEXEC_TERM, 1004, -9999, 1, nullptr},
  };
  for (const notice& c : cases) {
    g_msgs.clear();
    int aid = bldsvc_new_pending_bexec("localhost", 0, 1);
    std::atomic<int> step{0};
    std::thread t([&] {
      FakeExec x;
      bldsvc_init_reply_rec_t rep{};
      if (!x.connect_to(port) || x.init_req(aid) != 0 ||
          bldsvc_utl_get_next_rtype(&x.ch) != BLDSVC_INIT_REPLY)
        return;
      bldsvc_utl_get_init_reply(&x.ch, &rep);
      free_init_reply(&rep);
      x.rbld_req(aid);
      if (c.rtype == BLDSVC_BEXEC_CANT_HANDLE) {
        bldsvc_bexec_cant_handle_rec_t r{{4, aid, BLDSVC_BEXEC_CANT_HANDLE}, c.value};
        bldsvc_utl_snd_bexec_cant_handle(&x.ch, &r);
      } else {
        char text[] = "gone";
        bldsvc_bexec_term_rec_t r{{4, aid, BLDSVC_BEXEC_TERM}, text, c.value, c.code};
        bldsvc_utl_snd_bexec_term(&x.ch, &r);
      }
      step = 1;
      while (step != 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    int want = c.closed ? BEXEC_STATE_CLOSED : BEXEC_STATE_AVAILABLE;
    run_until([&] { return step == 1 && bldsvc_bexec_state(aid) == want; }, 5000);
    step = 2;
    t.join();
    EXPECT_EQ(bldsvc_bexec_state(aid), want) << c.rtype << " " << c.value << g_msgs;
    if (c.says) {
      EXPECT_NE(g_msgs.find(c.says), std::string::npos) << g_msgs;
    } else {
      EXPECT_EQ(g_msgs.find("failed"), std::string::npos) << g_msgs;
    }
  }
}

}  // namespace

namespace {

// The dump goes to a new file of the audit folder, never through a link
// planted under its name.
TEST_F(BldsvcSrv, DumpFileIsNewAndNeverALink) {
  tv_testing::TempDir audit{"bldsvc-dump"};
  tv_testing::ScopedEnv ae("TVANE_AUDIT_TMPDIR", audit.str());
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  const char* user = std::getenv("USER");
  char base[512];
  std::snprintf(base, sizeof base, "pfx.%s.%s.%05d", host, user ? user : "USER", int(getpid()));
  std::filesystem::path file = audit.path() / base;
  bldsvc_dump_connected_bexecs("pfx", "first");
  EXPECT_NE(tv_testing::read_file(file).find("  origin: first\n"), std::string::npos);
  std::filesystem::remove(file);
  std::filesystem::path victim = audit.path() / "victim";
  { std::ofstream(victim) << "keep"; }
  std::filesystem::create_symlink(victim, file);
  testing::internal::CaptureStderr();
  bldsvc_dump_connected_bexecs("pfx", "second");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(tv_testing::read_file(victim), "keep");
  EXPECT_NE(g_msgs.find("for dumping connected bexec states"), std::string::npos) << g_msgs;
  EXPECT_NE(err.find("  origin: second\n"), std::string::npos);
}

}  // namespace

namespace {

// A record of target `t` that made the derived object with id byte n.
struct one_rec {
  std::string target, dep = "in.c", made;
  tbs_cr_mfs_obj_t objs[2]{};
  tbs_cr_t cr{};
  one_rec(const std::string& t, uint8_t n) : target(t), made(t) {
    static char empty[] = "";
    for (int i = 0; i < 16; ++i) {
      objs[0].oid.bytes[i] = uint8_t(200 + i);
      objs[1].oid.bytes[i] = uint8_t(n + i);
    }
    objs[0].flags = TBS_CR_OBJ_DETECTED_DEP;
    objs[1].flags = TBS_CR_OBJ_BUILT_DO;
    for (auto& o : objs) {
      o.vob_index = TBS_CR_VOB_NONE;
      o.ftype = TBS_CR_FTYPE_FILE;
    }
    objs[0].name = dep.data();
    objs[1].name = made.data();
    cr.format = TBS_CR_FORMAT;
    cr.build_time = 1700000000;
    cr.user = cr.group = cr.host = cr.platform = cr.where_dir = empty;
    cr.view_tag = cr.view_loc = empty;
    cr.target = target.data();
    cr.n_mfs = 2;
    cr.mfs_objs = objs;
  }
};

bool cache_has(const std::string& file, const tbs_oid_t& oid) {
  bldr_cr_cache_t* c = nullptr;
  if (bldr_cr_cache_inspect(file.c_str(), &c) != 0) return false;
  tbs_cr_t got{};
  bool found = bldr_cr_cache_fetch(c, &oid, &got) == 1;
  bldr_cr_cache_close(c);
  return found;
}

// The records an executor keeps in the file INIT_REPLY names join the
// builder's cache when the executor closes: when the builder ends it, and
// when it ends itself (the builder then removes the file).  A broken
// channel drops the file unread.
TEST_F(BldsvcSrv, ExecutorCacheFilesJoinTheBuildersCache) {
  std::string here = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(wd.c_str()), 0);
  enum how { closed_by_builder, ends_itself, breaks };
  struct kase {
    how h;
    bool merged, file_left;
  } const cases[] = {
      {closed_by_builder, true, true}, {ends_itself, true, false}, {breaks, false, false}};
  uint8_t n = 10;
  for (const kase& k : cases) {
    g_msgs.clear();
    one_rec rec("t" + std::to_string(n), n);
    int aid = bldsvc_new_pending_bexec("localhost", 0, 1);
    std::atomic<int> step{0};
    std::string cache;
    std::thread t([&] {
      FakeExec x;
      bldsvc_init_reply_rec_t rep{};
      if (!x.connect_to(port) || x.init_req(aid) != 0 ||
          bldsvc_utl_get_next_rtype(&x.ch) != BLDSVC_INIT_REPLY)
        return;
      bldsvc_utl_get_init_reply(&x.ch, &rep);
      char* v = nullptr;
      if (bldsvc_utl_get_key_value(rep.keys, "5", &v) && v) cache = v;
      free_init_reply(&rep);
      // The executor keeps its record in its own file.
      bldr_cr_cache_t* c = nullptr;
      if (cache.empty() || bldr_cr_cache_read((wd + "/" + cache).c_str(), &c) != 0) return;
      bldr_cr_cache_add(c, &rec.cr);
      bldr_cr_cache_close(c);
      x.rbld_req(aid);
      if (k.h == ends_itself) {
        char text[] = "idle";
        bldsvc_bexec_term_rec_t r{{4, aid, BLDSVC_BEXEC_TERM}, text, 1004, -9999};
        bldsvc_utl_snd_bexec_term(&x.ch, &r);
      } else if (k.h == breaks) {
        close(x.ch.socket);
        x.ch.socket = -1;
      }
      step = 1;
      while (step != 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    run_until([&] {
      return step == 1 &&
             bldsvc_bexec_state(aid) ==
                 (k.h == closed_by_builder ? BEXEC_STATE_AVAILABLE : BEXEC_STATE_CLOSED);
    });
    if (k.h == closed_by_builder) bldsvc_shutdown_bexec(aid);
    step = 2;
    t.join();
    ASSERT_FALSE(cache.empty()) << g_msgs;
    EXPECT_EQ(bldsvc_bexec_state(aid), BEXEC_STATE_CLOSED) << g_msgs;
    EXPECT_EQ(cache_has(wd + "/.tvmake.state", rec.objs[1].oid), k.merged) << k.h;
    EXPECT_EQ(std::filesystem::exists(wd + "/" + cache), k.file_left) << k.h;
    std::filesystem::remove(wd + "/" + cache);
    ++n;
  }
  bldr_cr_cache_close(nullptr);
  ASSERT_EQ(chdir(here.c_str()), 0);
}

}  // namespace
