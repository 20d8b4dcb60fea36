// The Ant audit protocol: texts to parsed messages and to each error text,
// round trips of every kind, the framing over a real pipe, and the line
// reader keeping what follows a newline.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "aas/aarpc.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

struct Case {
  bool response;
  const char* text;
  int ok;
  const char* err;  // part of the error text, or null for none
};

TEST(Aarpc, TextsToParsedMessagesAndErrors) {
  const Case cases[] = {
      {false, "<query_context/>", 1, nullptr},
      {false, "<  query_context   />", 1, nullptr},
      {false, "query_context/>", 0, nullptr},
      {false, "<set_view_bhandle vsh=0x1/>", 0,
       "RPC set_view_bhandle requires a bh clause, not seen here: <set_view_bhandle vsh=0x1/>"},
      {false, "<exit vsh=0x1 pn=\"a\"/>", 0, "RPC exit does not support the pn clause:"},
      {false, "<frobnicate/>", 0, "Not a recognized RPC kind: <frobnicate/>"},
      {false, "<query_vob_lock vsh=0x1 pn=\"a b/>", 0,
       "Malformed quoted clause (no matching end quote):"},
      {false, "<query_context", 0, "Syntax error in text (unexpected end-of-string):"},
      {false, "<process_audit_file vsh=0x1 pn=\"a\" bn=\"b\" bq=\"q\" inc=yes/>", 0,
       "Type boolean requires value of 'T' or 'F' for clause inc: yes"},
      {false, "<set_view_bhandle vsh=0x1 bh=17/>", 0, "Malformed bhandle argument: 17"},
      {false, "<set_view_bhandle vsh=0x1 bh 17,1/>", 0, "(missing '=')"},
      {false, "<query_context zz=1/>", 0, "Not a recognized RPC clause kind:"},
      {false, "<query_vob_lock vsh=zz pn=\"a\"/>", 0, "Malformed pointer argument: zz"},
      {false, "<add_variable_definition vardefs=\"A=\"q\"\"/>", 0, nullptr},
      {true, "<heartbeat/>", 1, nullptr},
      {true, "<reply_set_view_build_session res=T bh=17,666/>", 1, nullptr},
      {true, "<reply_get_audit_file_pathname res=F pn=\"error\"/>", 1, nullptr},
      {true, "<reply_get_first_salute_path res=T count=1 pn=\"a\" scur=1 res=T/>", 0,
       "Too many response clauses for response reply_get_first_salute_path:"},
      {true, "<reply_set_view_bhandle/>", 0,
       "Response reply_set_view_bhandle requires a res clause"},
  };
  for (const Case& c : cases) {
    aarpc_parsed_t p;
    CaptureStderr();
    int ok = c.response ? aarpc_parse_response(c.text, &p) : aarpc_parse_rpc(c.text, &p);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(c.ok, ok) << c.text;
    if (c.err) {
      EXPECT_NE(std::string::npos, err.find(c.err)) << c.text << "\n" << err;
    } else if (c.ok) {
      EXPECT_EQ("", err) << c.text;
    }
  }
  aarpc_parsed_t p;
  ASSERT_EQ(1, aarpc_parse_response("<reply_set_view_build_session res=T bh=17,666/>", &p));
  EXPECT_EQ(2, p.kind);
  EXPECT_EQ(1, p.res);
  ASSERT_EQ(2, p.count);
  EXPECT_EQ(AARPC_T_BHANDLE, p.args[1].type);
  EXPECT_EQ(17u, p.args[1].u[0]);
  EXPECT_EQ(666u, p.args[1].u[1]);
  ASSERT_EQ(1, aarpc_parse_rpc("<query_vob_lock vsh=0x2a pn=\"C:\\a dir\\x\"/>", &p));
  EXPECT_STREQ("C:\\a dir\\x", p.args[1].text) << "a quoted value keeps spaces and backslashes";
  EXPECT_EQ(42u, p.args[0].token);
}

TEST(Aarpc, RoundTripsOfEveryKind) {
  for (int response = 0; response < 2; ++response) {
    for (int k = 0; k <= 12; ++k) {
      // The required clauses of the kind, found by parsing its bare text.
      std::string bare = std::string("<") +
                         (response ? aarpc_lookup_response_name_from_kind(k)
                                   : aarpc_lookup_rpc_name_from_kind(k)) +
                         "/>";
      aarpc_arg_t args[8] = {};
      int n = 0;
      const char* full[2][13] = {
          {"", "vsh=0x1", "vsh=0x1 bh=3,4", "vsh=0x1 bh=3,4", "vsh=0x1", "vsh=0x1",
           "vsh=0x1 pn=\"p q\"", "", "vardefs=\"A=1\"",
           "vsh=0x1 pn=\"a\" keepaf=T bn=\"b\" bq=\"q\" bpd=\"d\" inc=F inccwd=\"w\"",
           "vsh=0x1 pn=\"f\"", "vsh=0x1 pn=\"f\" scur=7", "vsh=0x1"},
          {"", "res=T vsh=0x5 sw=\"tag\"", "res=T bh=17,666", "res=F", "res=T", "res=T tv=9,10",
           "res=T pn=\"/a/b\"", "res=F", "res=T", "res=T", "res=T",
           "res=T count=3 pn=\"x.o\" scur=1", "res=T pn=\"\" scur=0"}};
      std::string text = bare.substr(0, bare.size() - 2) +
                         (*full[response][k] ? std::string(" ") + full[response][k] : "") + "/>";
      aarpc_parsed_t p;
      ASSERT_EQ(
          1, response ? aarpc_parse_response(text.c_str(), &p) : aarpc_parse_rpc(text.c_str(), &p))
          << text;
      EXPECT_EQ(k, p.kind);
      for (n = 0; n < p.count; ++n) args[n] = p.args[n];
      char buf[2048];
      size_t len = aarpc_compose(response, k, args, n, buf, sizeof buf);
      ASSERT_NE(0u, len) << text;
      EXPECT_EQ(text, std::string(buf, len));
    }
  }
  EXPECT_EQ(13, aarpc_response_of_rpc(12)) << "exit has no response";
  EXPECT_EQ(1, aarpc_response_of_rpc(0));
  EXPECT_EQ(nullptr, aarpc_lookup_arg_name_from_kind(16));
  EXPECT_STREQ("count", aarpc_lookup_arg_name_from_kind(15));
}

TEST(Aarpc, ValueConversions) {
  uint32_t a = 0, b = 0;
  EXPECT_EQ(1, aarpc_convert_string_to_bhandle("17,666", &a, &b));
  EXPECT_EQ(17u, a);
  EXPECT_EQ(666u, b);
  CaptureStderr();
  EXPECT_EQ(0, aarpc_convert_string_to_bhandle("17", &a, &b));
  EXPECT_EQ(0, aarpc_convert_string_to_timeval(std::string(120, '1').c_str(), &a, &b));
  char small[3];
  EXPECT_EQ(0, aarpc_convert_uint_to_string(12345, small, sizeof small));
  unsigned long u = 5;
  EXPECT_EQ(0, aarpc_convert_string_to_uint("", "count", &u));
  std::string err = GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("Malformed bhandle argument: 17")) << err;
  EXPECT_NE(std::string::npos,
            err.find("Internal buffer too small for printable representation of timeval"))
      << err;
  EXPECT_NE(std::string::npos,
            err.find("Supplied buffer too small for printable representation of unsigned int: "
                     "12345."))
      << err;
  EXPECT_EQ(1, aarpc_convert_string_to_uint("abc", "count", &u)) << "as the %lu scan";
  EXPECT_EQ(5u, u) << "no number leaves the value";
  char buf[32];
  ASSERT_EQ(1, aarpc_convert_pointer_to_string(0xbeef, buf, sizeof buf));
  uintptr_t t = 0;
  ASSERT_EQ(1, aarpc_convert_string_to_pointer(buf, &t));
  EXPECT_EQ(0xbeefu, t);
}

TEST(Aarpc, FramingOverAPipeAndTheLineReader) {
  int fds[2];
  ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
  ASSERT_EQ(1, aarpc_write_message(fds[1], "<heartbeat/>"));
  ASSERT_EQ(1, aarpc_write_message(fds[1], "<query_context/>"));
  char raw[64] = "";
  aarpc_reader_t* r = aarpc_reader_new(fds[0]);
  char* text = nullptr;
  size_t size = 0;
  // Both messages arrive in one read; the second waits in the reader.
  ASSERT_EQ(1, aarpc_read_message(r, &text, &size, 0, "response"));
  EXPECT_STREQ("<heartbeat/>", text);
  ASSERT_EQ(1, aarpc_read_message(r, &text, &size, 0, "RPC"));
  EXPECT_STREQ("<query_context/>", text);
  int64_t before = aarpc_now_ms();
  EXPECT_EQ(-1, aarpc_read_message(r, &text, &size, aarpc_now_ms() + 100, "RPC"))
      << "a silent peer meets the deadline";
  EXPECT_GE(aarpc_now_ms() - before, 90);
  close(fds[1]);
  CaptureStderr();
  EXPECT_EQ(0, aarpc_read_message(r, &text, &size, 0, "RPC"));
  EXPECT_NE(std::string::npos, GetCapturedStderr().find("Error attempting to fetch RPC length"));
  aarpc_reader_free(r);
  close(fds[0]);

  // The bytes of the heartbeat on the wire.
  ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
  ASSERT_EQ(1, aarpc_write_message(fds[1], "<heartbeat/>"));
  close(fds[1]);
  ssize_t n = read(fds[0], raw, sizeof raw - 1);
  close(fds[0]);
  EXPECT_EQ("00000013\n<heartbeat/>\n", std::string(raw, static_cast<size_t>(n)));

  r = aarpc_reader_new(-1);
  aarpc_reader_feed(r, "00000012\n<abcdefghij\n0000", 25);
  ASSERT_EQ(1, aarpc_read_line(r, &text, &size, 9, 0));
  EXPECT_STREQ("00000012", text);
  ASSERT_EQ(1, aarpc_read_line(r, &text, &size, 100, 0));
  EXPECT_STREQ("<abcdefghij", text);
  EXPECT_EQ(0, aarpc_read_line(r, &text, &size, 100, 0)) << "a torn line waits; the end is 0";
  aarpc_reader_free(r);
  std::free(text);
}

TEST(Aarpc, OutputPrefixesAndTraceSelection) {
  aarpc_set_program_name("tolvaas");
  ASSERT_EQ(1, aarpc_set_identity(AARPC_ID_SERVER));
  CaptureStderr();
  aarpc_error("boom %d\n", 1);
  EXPECT_EQ("Ombrex Quintor tolvaas - Error:  Ant Audit Server: boom 1\n", GetCapturedStderr());
  setenv("TRACE_SUBSYS", "aac", 1);
  setenv("TRACE_VERBOSITY", "2", 1);
  EXPECT_EQ(0, aarpc_i_should_trace(1)) << "the server is not named";
  ASSERT_EQ(1, aarpc_set_identity(AARPC_ID_CLIENT));
  EXPECT_EQ(1, aarpc_i_should_trace(2));
  EXPECT_EQ(0, aarpc_i_should_trace(3));
  setenv("TRACE_SUBSYS", "aac:aas", 1);
  ASSERT_EQ(1, aarpc_set_identity(AARPC_ID_SERVER));
  EXPECT_EQ(1, aarpc_i_should_trace(1));
  unsetenv("TRACE_SUBSYS");
  EXPECT_EQ(1, aarpc_i_should_trace(0)) << "level 0 always";
  CaptureStderr();
  EXPECT_EQ(0, aarpc_set_identity(3));
  EXPECT_NE(std::string::npos, GetCapturedStderr().find("Invalid caller identity, cannot set: 3"));
}

}  // namespace

// ---- the server, as a child with its pipes ----

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

namespace {

struct Child {
  pid_t pid = -1;
  int to = -1, from = -1;  // our ends: requests out, responses in
  aarpc_reader_t* r = nullptr;
  char* text = nullptr;
  size_t size = 0;

  void start(const std::vector<std::string>& extra = {}, bool right_count = true) {
    signal(SIGPIPE, SIG_IGN);
    int p1[2], p2[2];
    ASSERT_EQ(0, pipe2(p1, O_CLOEXEC));
    ASSERT_EQ(0, pipe2(p2, O_CLOEXEC));
    auto hex = [](int fd) {
      char b[32];
      aarpc_convert_pointer_to_string(static_cast<uintptr_t>(fd), b, sizeof b);
      return std::string(b);
    };
    std::vector<std::string> args = {TOLVAAS_BIN};
    if (right_count) args.insert(args.end(), {hex(p1[0]), hex(p1[1]), hex(p2[0]), hex(p2[1])});
    args.insert(args.end(), extra.begin(), extra.end());
    pid = fork();
    if (pid == 0) {
      // Only the server's ends cross the exec.
      fcntl(p1[0], F_SETFD, 0);
      fcntl(p2[1], F_SETFD, 0);
      std::vector<char*> av;
      for (std::string& a : args) av.push_back(a.data());
      av.push_back(nullptr);
      execv(av[0], av.data());
      _exit(127);
    }
    close(p1[0]);
    close(p2[1]);
    to = p1[1];
    from = p2[0];
    r = aarpc_reader_new(from);
  }
  std::string ask(const std::string& rpc) {
    if (!aarpc_write_message(to, rpc.c_str())) return "<write failed>";
    return next();
  }
  std::string next() {
    int st = aarpc_read_message(r, &text, &size, aarpc_now_ms() + 10000, "response");
    return st == 1 ? std::string(text) : "<none>";
  }
  int wait() {
    if (to >= 0) close(to);
    to = -1;
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  ~Child() {
    if (to >= 0) close(to);
    if (from >= 0) close(from);
    aarpc_reader_free(r);
    std::free(text);
  }
};

TEST(Tolvaas, VersionOptionExitsOne) {
  std::string cmd = std::string(TOLVAAS_BIN) + " -version >/dev/null";
  int st = std::system(cmd.c_str());
  EXPECT_EQ(1, WEXITSTATUS(st));
}

TEST(Tolvaas, WrongArgumentCount) {
  int err[2];
  ASSERT_EQ(0, pipe2(err, O_CLOEXEC));
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    execl(TOLVAAS_BIN, TOLVAAS_BIN, "0x1", "0x2", "0x3", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  char buf[512] = "";
  ssize_t n = read(err[0], buf, sizeof buf - 1);
  close(err[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_EQ(1, WEXITSTATUS(st));
  EXPECT_NE(std::string::npos,
            std::string(buf, n > 0 ? static_cast<size_t>(n) : 0)
                .find("Fatal start error, expected 5 command line arguments, exiting."));
}

TEST(Tolvaas, ConversationOutsideAViewAndAForeignHandle) {
  std::string old = std::filesystem::current_path();
  std::filesystem::current_path("/");
  Child c;
  c.start();
  std::filesystem::current_path(old);
  EXPECT_EQ("<heartbeat/>", c.next());
  EXPECT_EQ("<reply_reset_variable_definitions res=T/>", c.ask("<reset_variable_definitions/>"));
  EXPECT_EQ("<reply_add_variable_definition res=T/>",
            c.ask("<add_variable_definition vardefs=\"CC=gcc\"/>"));
  std::string qc = c.ask("<query_context/>");
  EXPECT_EQ(0u, qc.find("<reply_query_context res=F vsh=")) << qc;
  EXPECT_EQ("<reply_set_view_build_session res=F bh=0,0/>",
            c.ask("<set_view_build_session vsh=0x7fff1234/>"))
      << "a value it never issued";
  EXPECT_EQ("<reply_get_audit_file_pathname res=F pn=\"error\"/>",
            c.ask("<get_audit_file_pathname vsh=0x1/>"));
  ASSERT_TRUE(aarpc_write_message(c.to, "<exit vsh=0x1/>"));
  EXPECT_EQ(0, c.wait());
}

TEST(Tolvaas, UnparsableRequestEndsTheServer) {
  Child c;
  c.start();
  EXPECT_EQ("<heartbeat/>", c.next());
  CaptureStderr();
  ASSERT_TRUE(aarpc_write_message(c.to, "<no_such_rpc/>"));
  EXPECT_EQ(1, c.wait());
  GetCapturedStderr();
  EXPECT_EQ("<none>", c.next()) << "the client sees the pipe end";
}

}  // namespace

#include "testing/support.h"
#include "view/view.h"
#include "view/view_bld.h"

namespace {

// In a snapshot view: the handle is the server's token, a build session
// comes with target 666, its reference time and an audit file name.
TEST(Tolvaas, ConversationInASnapshotView) {
  tv_testing::TempHome home;
  tv_testing::TempDir dir{"aasview"};
  std::string area = std::filesystem::weakly_canonical(dir.path() / "area").string();
  std::string stg = (dir.path() / "view.stg").string();
  std::string audits = (dir.path() / "audits").string();
  std::filesystem::create_directories(audits);
  tv_testing::ScopedEnv env("TVANE_AUDIT_TMPDIR", audits);
  view_handle_t* h = nullptr;
  ASSERT_EQ(0, ws_create(area.c_str(), nullptr, 0, nullptr)) << view_last_error();
  ASSERT_EQ(0, view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                          VIEW_CREATE_SNAPSHOT, 0, nullptr, &h));
  ASSERT_EQ(0, view_create_view_tag_uuid("aasview", stg.c_str(), "", nullptr, VIEW_NO_GPATH,
                                         nullptr, nullptr, 0, 1, 0, nullptr));
  ASSERT_EQ(0, ws_create(area.c_str(), h, 0, nullptr)) << view_last_error();
  std::string old = std::filesystem::current_path();
  std::filesystem::current_path(area);
  Child c;
  c.start();
  std::filesystem::current_path(old);
  EXPECT_EQ("<heartbeat/>", c.next());
  aarpc_parsed_t p;
  std::string qc = c.ask("<query_context/>");
  ASSERT_EQ(1, aarpc_parse_response(qc.c_str(), &p)) << qc;
  ASSERT_EQ(1, p.res) << qc;
  char vsh[32];
  ASSERT_EQ(1, aarpc_convert_pointer_to_string(p.args[1].token, vsh, sizeof vsh));
  std::string v = vsh;
  std::string bs = c.ask("<set_view_build_session vsh=" + v + "/>");
  ASSERT_EQ(1, aarpc_parse_response(bs.c_str(), &p)) << bs;
  EXPECT_EQ(1, p.res);
  EXPECT_EQ(666u, p.args[1].u[1]);
  uint32_t session = p.args[1].u[0];
  EXPECT_NE(0u, session);
  std::string rt = c.ask("<get_view_build_ref_time vsh=" + v + "/>");
  EXPECT_EQ(0u, rt.find("<reply_get_view_build_ref_time res=T tv=")) << rt;
  std::string af = c.ask("<get_audit_file_pathname vsh=" + v + "/>");
  ASSERT_EQ(1, aarpc_parse_response(af.c_str(), &p)) << af;
  EXPECT_EQ(1, p.res);
  EXPECT_EQ(0u, std::string(p.args[1].text).rfind(audits, 0)) << af;
  EXPECT_TRUE(std::filesystem::exists(p.args[1].text)) << "a name reserved by its file";
  EXPECT_EQ("<reply_get_first_salute_path res=T count=0 pn=\"\" scur=0/>",
            c.ask("<get_first_salute_path vsh=" + v + "/>"));
  EXPECT_EQ(
      "<reply_release_view_build_session res=T/>",
      c.ask("<release_view_build_session vsh=" + v + " bh=" + std::to_string(session) + ",666/>"));
  EXPECT_EQ("<reply_set_view_build_session res=F bh=0,0/>",
            c.ask("<set_view_build_session vsh=0x1/>"))
      << "only the issued token";
  ASSERT_TRUE(aarpc_write_message(c.to, ("<exit vsh=" + v + "/>").c_str()));
  EXPECT_EQ(0, c.wait());
  view_free_handle(h);
}

}  // namespace

namespace {

// ---- the client (its state is process-wide: one start per case) ----

TEST(AarpcClient, TalksToTheRealServer) {
  tv_testing::ScopedEnv path("TVANE_AAS_PATH", std::string(TOLVAAS_BIN));
  std::string old = std::filesystem::current_path();
  std::filesystem::current_path("/");
  ASSERT_EQ(1, aarpc_aac_initialize("anttask"));
  std::filesystem::current_path(old);
  EXPECT_EQ(1, aarpc_aac_reset_variable_definitions());
  uintptr_t vsh = 0;
  const char* defs[] = {"CC=gcc", "CFLAGS=-O", nullptr};
  CaptureStderr();
  EXPECT_EQ(0, aarpc_aac_process_audit_file(0x1, "/a", 0, "b", "q", "", 1, "/", defs))
      << "definitions sent, the audit refused: no view handle";
  char** list = nullptr;
  EXPECT_EQ(0, aarpc_aac_get_salutables_list(0x1, "x.jar", &list));
  EXPECT_EQ(nullptr, list);
  GetCapturedStderr();
  CaptureStderr();
  EXPECT_EQ(0, aarpc_aac_query_context(&vsh, nullptr)) << "no view at /";
  EXPECT_EQ(0, aarpc_aac_initialize("again"));
  EXPECT_NE(std::string::npos,
            GetCapturedStderr().find("This module has already been initialized."));
  EXPECT_EQ(1, aarpc_aac_finalize(vsh));
}

TEST(AarpcClient, ServerThatNeverSpeaksTimesOut) {
  tv_testing::TempDir dir{"aacsilent"};
  std::string prog = (dir.path() / "silent").string();
  tv_testing::write_file(prog, "#!/bin/sh\nexec sleep 5\n");
  ASSERT_EQ(0, chmod(prog.c_str(), 0755));
  tv_testing::ScopedEnv path("TVANE_AAS_PATH", prog);
  tv_testing::ScopedEnv wait("TVANE_AAS_START_TIMEOUT", std::string("1"));
  CaptureStderr();
  int64_t before = aarpc_now_ms();
  EXPECT_EQ(0, aarpc_aac_initialize("anttask"));
  EXPECT_LT(aarpc_now_ms() - before, 4000);
  EXPECT_NE(std::string::npos,
            GetCapturedStderr().find("Timed out waiting 1 seconds for the Ant Audit Server to "
                                     "start."));
}

TEST(AarpcClient, ServerGoneIsALostConnection) {
  tv_testing::ScopedEnv path("TVANE_AAS_PATH", std::string("/bin/true"));
  CaptureStderr();
  EXPECT_EQ(0, aarpc_aac_initialize("anttask"));
  EXPECT_NE(std::string::npos,
            GetCapturedStderr().find("The connection to the Ant Audit Server has been lost."));
}

}  // namespace

namespace {

// A snapshot view over a copy area in dir: the handle, *area its path.
view_handle_t* snapshot_view(const tv_testing::TempDir& dir, const std::string& tag,
                             std::string* area) {
  *area = std::filesystem::weakly_canonical(dir.path() / "area").string();
  std::string stg = (dir.path() / "view.stg").string();
  view_handle_t* h = nullptr;
  if (ws_create(area->c_str(), nullptr, 0, nullptr) != 0 ||
      view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                 VIEW_CREATE_SNAPSHOT, 0, nullptr, &h) != 0 ||
      view_create_view_tag_uuid(tag.c_str(), stg.c_str(), "", nullptr, VIEW_NO_GPATH, nullptr,
                                nullptr, 0, 1, 0, nullptr) != 0 ||
      ws_create(area->c_str(), h, 0, nullptr) != 0)
    return nullptr;
  return h;
}

// process_audit_file: inc without inccwd is error 31; with it the server
// goes there and comes back whatever becomes of the audit.
TEST(Tolvaas, ProcessAuditFileRestoresTheWorkingDirectory) {
  tv_testing::TempHome home;
  tv_testing::TempDir dir{"aasinc"};
  std::string area;
  view_handle_t* h = snapshot_view(dir, "aasinc", &area);
  ASSERT_NE(nullptr, h) << view_last_error();
  std::string inc = area + "/sub";
  std::filesystem::create_directories(inc);
  std::string old = std::filesystem::current_path();
  std::filesystem::current_path(area);
  Child c;
  CaptureStderr();  // the server's too: it inherits the captured stream
  c.start();
  std::filesystem::current_path(old);
  EXPECT_EQ("<heartbeat/>", c.next());
  aarpc_parsed_t p;
  std::string qc = c.ask("<query_context/>");
  ASSERT_EQ(1, aarpc_parse_response(qc.c_str(), &p)) << qc;
  ASSERT_EQ(1, p.res);
  char vsh[32];
  aarpc_convert_pointer_to_string(p.args[1].token, vsh, sizeof vsh);
  std::string v = vsh;
  std::string cwd = "/proc/" + std::to_string(c.pid) + "/cwd";
  std::string af = c.ask("<get_audit_file_pathname vsh=" + v + "/>");
  ASSERT_EQ(1, aarpc_parse_response(af.c_str(), &p)) << af;
  std::string file = p.args[1].text;
  EXPECT_EQ("<reply_process_audit_file res=F/>", c.ask("<process_audit_file vsh=" + v + " pn=\"" +
                                                       file + "\" bn=\"b\" bq=\"q\" inc=T/>"));
  // A damaged audit fails the processing; the directory is restored all
  // the same.
  tv_testing::write_file(file, "not an audit file");
  EXPECT_EQ("<reply_process_audit_file res=F/>",
            c.ask("<process_audit_file vsh=" + v + " pn=\"" + file +
                  "\" bn=\"b\" bq=\"q\" inc=T inccwd=\"" + inc + "\"/>"));
  EXPECT_EQ(area, std::filesystem::read_symlink(cwd).string()) << "back after the failure";
  // A file this server never named is neither read nor removed.
  std::string other = area + "/keep.txt";
  tv_testing::write_file(other, "mine\n");
  EXPECT_EQ("<reply_process_audit_file res=F/>", c.ask("<process_audit_file vsh=" + v + " pn=\"" +
                                                       other + "\" bn=\"b\" bq=\"q\" inc=F/>"));
  EXPECT_EQ("mine\n", tv_testing::read_file(other));
  ASSERT_TRUE(aarpc_write_message(c.to, ("<exit vsh=" + v + "/>").c_str()));
  EXPECT_EQ(0, c.wait());
  std::string err = GetCapturedStderr();
  EXPECT_NE(std::string::npos,
            err.find("Ant failed to send a useable incremental build working directory with the "
                     "PROCESS_AUDIT_FILE RPC."))
      << err;
  EXPECT_NE(std::string::npos, err.find("Failed to create a config record for the audit of b."))
      << err;
  EXPECT_NE(std::string::npos,
            err.find("Ant failed to send a useable pathname with the PROCESS_AUDIT_FILE RPC."))
      << err;
  view_free_handle(h);
}

}  // namespace

namespace {

TEST(AarpcClient, SessionAndSalutablesInASnapshotView) {
  tv_testing::TempHome home;
  tv_testing::TempDir dir{"aacview"};
  std::string area, audits = dir.str() + "/audits";
  std::filesystem::create_directories(audits);
  tv_testing::ScopedEnv tmp("TVANE_AUDIT_TMPDIR", audits);
  view_handle_t* h = snapshot_view(dir, "aacview", &area);
  ASSERT_NE(nullptr, h) << view_last_error();
  tv_testing::ScopedEnv path("TVANE_AAS_PATH", std::string(TOLVAAS_BIN));
  std::string old = std::filesystem::current_path();
  std::filesystem::current_path(area);
  ASSERT_EQ(1, aarpc_aac_initialize("anttask"));
  std::filesystem::current_path(old);
  uintptr_t vsh = 0;
  const char* tag = nullptr;
  ASSERT_EQ(1, aarpc_aac_query_context(&vsh, &tag));
  uint32_t session = 0, target = 0;
  ASSERT_EQ(1, aarpc_aac_set_view_build_session(vsh, &session, &target));
  EXPECT_EQ(666u, target);
  uint32_t sec = 0, usec = 0;
  EXPECT_EQ(1, aarpc_aac_get_view_build_ref_time(vsh, &sec, &usec));
  EXPECT_NE(0u, sec);
  const char* af = nullptr;
  ASSERT_EQ(1, aarpc_aac_get_audit_file_pathname(vsh, &af));
  EXPECT_EQ(0u, std::string(af).rfind(audits, 0)) << af;
  EXPECT_EQ(1, aarpc_aac_query_vob_lock(vsh, area.c_str()));
  char** list = nullptr;
  ASSERT_EQ(1, aarpc_aac_get_salutables_list(vsh, "", &list));
  ASSERT_NE(nullptr, list);
  EXPECT_STREQ("", list[0]) << "no record yet: only the closing empty entry";
  std::free(list[0]);
  std::free(list);
  EXPECT_EQ(1, aarpc_aac_release_view_build_session(vsh, session, target));
  EXPECT_EQ(1, aarpc_aac_finalize(vsh));
  view_free_handle(h);
}

}  // namespace
