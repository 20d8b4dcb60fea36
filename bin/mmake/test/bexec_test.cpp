// The executor program against a scripted builder on loopback: options and
// their refusals, the dialogue from INIT_REQ to BEXEC_EXIT, output in
// chunks and in place, time-outs, a protocol mismatch, an unhandled record.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mmake/bldsvc.h"
#include "testing/support.h"

namespace {

using tv_testing::contains;

std::string bexec_path() {
  return tv_testing::bin_dir() + "/bexec";
}

char* cs(const char* s) {
  return const_cast<char*>(s);
}

// A builder that listens on 127.0.0.1 and plays its side of the records.
class FakeBuilder {
 public:
  FakeBuilder() {
    lsock_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lsock_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(lsock_, 4);
    socklen_t len = sizeof a;
    getsockname(lsock_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~FakeBuilder() {
    bldsvc_utl_xdr_destroy_stream(&ch_);
    if (ch_.socket >= 0) close(ch_.socket);
    close(lsock_);
  }
  int port() const { return port_; }
  bool accept_one(int ms = 20000) {
    pollfd p = {lsock_, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    ch_.socket = accept(lsock_, nullptr, nullptr);
    timeval tv = {20, 0};  // a silent executor fails the test, not hangs it
    setsockopt(ch_.socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return ch_.socket >= 0 && bldsvc_utl_xdr_create_stream(&ch_);
  }
  bexec_channel_t* ch() { return &ch_; }
  int next() { return bldsvc_utl_get_next_rtype(&ch_); }
  void hangup() {
    close(ch_.socket);
    ch_.socket = -1;
  }

  void send_init_reply(const std::string& wd, uint32_t flags, uint32_t version = 33) {
    stg_area_t area = stg_create_area(1024);
    bldsvc_init_reply_rec_t r{};
    r.hdr = {1, 2, BLDSVC_INIT_REPLY};
    r.protocol_version = version;
    r.flags = flags;
    r.keys = bldsvc_utl_alloc_bldsvc_keys(2, area);
    r.keys->kv[0] = bldsvc_utl_make_key_value("1", "/bin/sh", area);
    r.keys->kv[1] = bldsvc_utl_make_key_value("2", wd.c_str(), area);
    ASSERT_EQ(bldsvc_utl_snd_init_reply(&ch_, &r), 0);
    stg_free_area(area);
  }
  void send_rbld(const std::string& tgt, const std::string& script, uint32_t flags) {
    bldsvc_rbld_reply_rec_t r{};
    r.hdr = {3, 2, 0};
    r.tgt_pname = cs(tgt.c_str());
    r.flags = flags;
    char* s = cs(script.c_str());
    r.bld_scripts_count = 1;
    r.bld_scripts = &s;
    ASSERT_EQ(bldsvc_utl_snd_rbld_reply_record(&ch_, &r), 0);
  }
  void send_status_reply() {
    bldsvc_rbld_status_reply_rec_t r = {{5, 2, BLDSVC_RBLD_STATUS_REPLY}};
    ASSERT_EQ(bldsvc_utl_snd_rbld_status_reply(&ch_, &r), 0);
  }
  // Reads the status records of one target: the output and the final one.
  std::string take_status(bldsvc_rbld_status_rec_t* final_rec, int* partials) {
    std::string out;
    *partials = 0;
    for (;;) {
      EXPECT_EQ(next(), BLDSVC_RBLD_STATUS);
      bldsvc_rbld_status_rec_t r;
      if (bldsvc_utl_get_rbld_status_record(&ch_, &r, BLDSVC_RBLD_STATUS) != 0) return out;
      out += r.output ? r.output : "";
      EXPECT_EQ(size_t(r.output_size), std::string(r.output ? r.output : "").size());
      if (r.reply_flags & BLDSVC_STATUS_PARTIAL) {
        EXPECT_EQ(r.bld_status, -9999);
        ++*partials;
        bldsvc_utl_free_rbld_status_record(&ch_, &r, BLDSVC_RBLD_STATUS);
        continue;
      }
      *final_rec = r;
      final_rec->tgt_pname = final_rec->output = nullptr;
      bldsvc_utl_free_rbld_status_record(&ch_, &r, BLDSVC_RBLD_STATUS);
      return out;
    }
  }
  void expect_rbld_req() {
    ASSERT_EQ(next(), BLDSVC_RBLD_REQ);
    bldsvc_rbld_req_rec_t r;
    ASSERT_EQ(bldsvc_utl_get_rbld_req(&ch_, &r), 0);
    EXPECT_EQ(r.hdr.client_id, 2);
  }

 private:
  int lsock_ = -1;
  int port_ = 0;
  bexec_channel_t ch_{-1, nullptr, 0, 0, nullptr};
};

struct BexecTest : ::testing::Test {
  tv_testing::TempHome home;
  tv_testing::TempDir audit{"bexec-audit"};
  tv_testing::TempDir wd{"bexec-wd"};
  tv_testing::ScopedEnv audit_env{"TVANE_AUDIT_TMPDIR", audit.str()};
  std::string log() { return tv_testing::read_file(home.path() / "log" / "bexec_log"); }
  std::vector<std::string> args(int port, std::vector<std::string> more = {}) {
    std::vector<std::string> a = {bexec_path(),         "-host", "127.0.0.1", "-port",
                                  std::to_string(port), "-id",   "4242",      "2"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  int closed_port() {
    FakeBuilder b;
    return b.port();  // closed again when b goes
  }
  bool output_logs_left() {
    for (auto& e : std::filesystem::directory_iterator(audit.path()))
      if (e.path().filename().string().rfind("bexec.", 0) == 0) return true;
    return false;
  }
};

TEST_F(BexecTest, VersionLines) {
  auto r = tv_testing::run({bexec_path(), "-ver"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("bexec ", 0), 0u) << r.out;
  r = tv_testing::run({bexec_path(), "-VerAll"});
  EXPECT_TRUE(contains(r.out, "libbuild")) << r.out;
}

TEST_F(BexecTest, BadCommandLinesStopStartUp) {
  int port = closed_port();
  std::string p = std::to_string(port);
  struct bad {
    std::vector<std::string> argv;
    const char* says;  // in bexec_log, or null
  };
  const std::vector<bad> cases = {
      {{"-host", "127.0.0.1"}, nullptr},
      {{"-host", "127.0.0.1", "-port", "x1"}, "Unable to convert port specification \"x1\""},
      {{"-host", "127.0.0.1", "-port", p, "-timeout", "5", "x"},
       "Unable to convert timeout specification \"x\""},
      {{"-host", "127.0.0.1", "-port", p, "-trace"}, "Unable to convert trace level specification"},
      {{"-host", "127.0.0.1", "-port", p, "-test", "-1"}, "Unable to convert testing flags \"-1\""},
      {{"-host", "-oProxyCommand=x", "-port", p}, "get the host address for \"-oProxyCommand=x\""},
      {{"-bogus", "-host", "127.0.0.1", "-port", p, "-id", "1", "2"},
       "Unprocessed cmdline argument/option:-bogus"},
      {{"-host", "127.0.0.1", "-port", p, "-id", "1", "2"},
       "Bexec failed to connect to tolvmake at addr = 127.0.0.1, port = "},
  };
  for (const bad& c : cases) {
    std::filesystem::remove(home.path() / "log" / "bexec_log");
    std::vector<std::string> a = {bexec_path()};
    a.insert(a.end(), c.argv.begin(), c.argv.end());
    auto r = tv_testing::run(a, "", {}, std::chrono::seconds(30));
    std::string l = log();
    EXPECT_EQ(r.status, 1) << c.argv[0] << l;
    EXPECT_TRUE(contains(l, "stopping because of fatal error.  Aborting!")) << l;
    if (c.says) {
      EXPECT_TRUE(contains(l, c.says)) << l;
    }
  }
  EXPECT_FALSE(output_logs_left());
}

TEST_F(BexecTest, BuildsInChunksAnswersUnknownRecordsAndExits) {
  FakeBuilder b;
  tv_testing::Background ex(args(b.port(), {"-timeout", "1", "1", "-test", "17"}));
  ASSERT_TRUE(b.accept_one());
  ASSERT_EQ(b.next(), BLDSVC_INIT_REQ);
  bldsvc_init_req_rec_t ir;
  ASSERT_EQ(bldsvc_utl_get_init_req(b.ch(), &ir), 0);
  EXPECT_EQ(ir.protocol_version, 33u);
  EXPECT_EQ(ir.hdr.client_id, 2);
  EXPECT_EQ(ir.hdr.trans_id, 0u);
  b.send_init_reply(wd.str(), 0);
  b.expect_rbld_req();

  // 40 bytes in chunks of 16: two partial records, then the last.
  b.send_rbld("forty", "printf 0123456789012345678901234567890123456789 ; pwd > where\n",
              BLDSVC_RBLD_SILENT);
  bldsvc_rbld_status_rec_t fin{};
  int partials = 0;
  EXPECT_EQ(b.take_status(&fin, &partials), "0123456789012345678901234567890123456789");
  EXPECT_EQ(partials, 2);
  EXPECT_EQ(fin.reply_flags, 0u);
  EXPECT_EQ(fin.bld_status, 0);
  EXPECT_EQ(fin.bexec_status, 0);
  EXPECT_TRUE(contains(tv_testing::read_file(wd / "where"), wd.path().filename().string()));
  b.send_status_reply();
  b.send_status_reply();
  b.expect_rbld_req();

  bldsvc_utl_snd_test_unhandled_rpc(b.ch(), 2);
  ASSERT_EQ(b.next(), BLDSVC_BEXEC_CANT_HANDLE);
  bldsvc_bexec_cant_handle_rec_t ch;
  ASSERT_EQ(bldsvc_utl_get_bexec_cant_handle(b.ch(), &ch), 0);
  EXPECT_EQ(ch.unhandled_rpc, BLDSVC_TEST_UNHANDLED_RPC);

  // A failing script: its status comes back, the executor goes on.
  b.send_rbld("fails", "echo oops; exit 3\n", BLDSVC_RBLD_SILENT);
  EXPECT_TRUE(contains(b.take_status(&fin, &partials), "oops"));
  EXPECT_EQ(fin.bld_status, 3);
  for (int i = 0; i < partials; ++i) b.send_status_reply();
  b.expect_rbld_req();
  // An empty target name asks for the next one at once.
  b.send_rbld("", "", 0);
  b.expect_rbld_req();

  ASSERT_EQ(bldsvc_utl_snd_bexec_exit(b.ch(), 2), 0);
  EXPECT_EQ(ex.wait(std::chrono::seconds(30)), 0);
  EXPECT_FALSE(output_logs_left());
}

TEST_F(BexecTest, DirectStatusPointsIntoTheOutputLog) {
  FakeBuilder b;
  tv_testing::Background ex(args(b.port(), {"-timeout", "1", "1"}));
  ASSERT_TRUE(b.accept_one());
  ASSERT_EQ(b.next(), BLDSVC_INIT_REQ);
  bldsvc_init_req_rec_t ir;
  ASSERT_EQ(bldsvc_utl_get_init_req(b.ch(), &ir), 0);
  b.send_init_reply(wd.str(), BLDSVC_INIT_DIRECT_STATUS);
  b.expect_rbld_req();
  for (const char* t : {"one", "two"}) {
    b.send_rbld(t, std::string("echo built ") + t + "\n", 0);
    ASSERT_EQ(b.next(), BLDSVC_RBLD_DIRECT_STATUS);
    bldsvc_rbld_direct_status_rec_t d;
    ASSERT_EQ(bldsvc_utl_get_rbld_status_record(b.ch(), &d, BLDSVC_RBLD_DIRECT_STATUS), 0);
    EXPECT_STREQ(d.tgt_pname, t);
    EXPECT_EQ(d.output_path_size, int32_t(std::strlen(d.output_path) + 1));
    std::string logtext = tv_testing::read_file(d.output_path);
    ASSERT_LE(size_t(d.bo_end), logtext.size());
    std::string region = logtext.substr(size_t(d.bo_start), size_t(d.bo_end - d.bo_start));
    EXPECT_EQ(region, std::string("\techo built ") + t + "\nbuilt " + t + "\n") << logtext;
    bldsvc_utl_free_rbld_status_record(b.ch(), &d, BLDSVC_RBLD_DIRECT_STATUS);
    b.expect_rbld_req();
  }
  // A failing script still sends its output in status records.
  b.send_rbld("bad", "false\n", BLDSVC_RBLD_SILENT);
  bldsvc_rbld_status_rec_t fin{};
  int partials = 0;
  b.take_status(&fin, &partials);
  EXPECT_EQ(fin.bld_status, 1);
  b.expect_rbld_req();
  // The builder goes away: the executor ends by itself.
  b.hangup();
  EXPECT_EQ(ex.wait(std::chrono::seconds(30)), 0);
  EXPECT_FALSE(output_logs_left());
}

TEST_F(BexecTest, NoInitReplyInTimeEndsWithTerm) {
  FakeBuilder b;
  tv_testing::Background ex(args(b.port(), {"-timeout", "0", "1"}));
  ASSERT_TRUE(b.accept_one());
  ASSERT_EQ(b.next(), BLDSVC_INIT_REQ);
  bldsvc_init_req_rec_t ir;
  ASSERT_EQ(bldsvc_utl_get_init_req(b.ch(), &ir), 0);
  ASSERT_EQ(b.next(), BLDSVC_BEXEC_TERM);
  bldsvc_bexec_term_rec_t t;
  ASSERT_EQ(bldsvc_utl_get_bexec_term(b.ch(), &t), 0);
  EXPECT_EQ(t.term_status, 1004);
  EXPECT_EQ(t.term_code, -9999);
  EXPECT_TRUE(contains(t.term_text, "timed out waiting 0 minutes for reply to init request"))
      << t.term_text;
  bldsvc_utl_free_bexec_term(b.ch(), &t);
  EXPECT_EQ(ex.wait(std::chrono::seconds(30)), 2);  // -9999 exits as 2
}

TEST_F(BexecTest, OlderProtocolIsRefused) {
  for (uint32_t version : {32u, 34u}) {
    FakeBuilder b;
    tv_testing::Background ex(args(b.port(), {"-timeout", "1", "1"}));
    ASSERT_TRUE(b.accept_one());
    ASSERT_EQ(b.next(), BLDSVC_INIT_REQ);
    bldsvc_init_req_rec_t ir;
    ASSERT_EQ(bldsvc_utl_get_init_req(b.ch(), &ir), 0);
    b.send_init_reply(wd.str(), 0, version);
    int type = b.next();
    if (version == 32) {
      ASSERT_EQ(type, BLDSVC_BEXEC_TERM);
      bldsvc_bexec_term_rec_t t;
      ASSERT_EQ(bldsvc_utl_get_bexec_term(b.ch(), &t), 0);
      EXPECT_EQ(t.term_status, 1007);
      EXPECT_TRUE(contains(t.term_text,
                           "Fatal protocol version mismatch error.  The bexec's "
                           "protocol (33) does not match tolvmake's (32)"))
          << t.term_text;
      bldsvc_utl_free_bexec_term(b.ch(), &t);
      EXPECT_EQ(ex.wait(std::chrono::seconds(30)), 0);
    } else {
      EXPECT_EQ(type, BLDSVC_RBLD_REQ);  // a newer builder is accepted
      bldsvc_rbld_req_rec_t r;
      bldsvc_utl_get_rbld_req(b.ch(), &r);
      bldsvc_utl_snd_bexec_exit(b.ch(), 2);
      EXPECT_EQ(ex.wait(std::chrono::seconds(30)), 0) << log();
    }
  }
}

}  // namespace
