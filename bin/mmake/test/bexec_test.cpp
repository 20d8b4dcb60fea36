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
#include "testing/fake_builder.h"
#include "testing/support.h"

namespace {

using tv_testing::contains;

std::string bexec_path() {
  return tv_testing::bin_dir() + "/bexec";
}

using tv_testing::FakeBuilder;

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

namespace {

// Records that arrive together are all handled before the executor waits
// again; a record only an executor sends ends the run; the idle time-out
// tells the builder why.
TEST_F(BexecTest, RecordsInOneWritePeerRecordsAndIdleTimeOut) {
  {
    FakeBuilder b;
    tv_testing::Background ex(args(b.port(), {"-timeout", "1", "0"}));
    ASSERT_TRUE(b.accept_one());
    ASSERT_EQ(b.next(), BLDSVC_INIT_REQ);
    bldsvc_init_req_rec_t ir;
    ASSERT_EQ(bldsvc_utl_get_init_req(b.ch(), &ir), 0);
    b.send_init_reply(wd.str(), 0);
    b.expect_rbld_req();
    // Idle 0 minutes: the executor leaves at once, untraced, with 1004.
    ASSERT_EQ(b.next(), BLDSVC_BEXEC_TERM);
    bldsvc_bexec_term_rec_t t;
    ASSERT_EQ(bldsvc_utl_get_bexec_term(b.ch(), &t), 0);
    EXPECT_EQ(t.term_status, 1004);
    EXPECT_EQ(t.term_code, -9999);
    bldsvc_utl_free_bexec_term(b.ch(), &t);
    EXPECT_EQ(ex.wait(std::chrono::seconds(30)), 2);
  }
  {
    FakeBuilder b;
    tv_testing::Background ex(args(b.port(), {"-timeout", "1", "1"}));
    ASSERT_TRUE(b.accept_one());
    ASSERT_EQ(b.next(), BLDSVC_INIT_REQ);
    bldsvc_init_req_rec_t ir;
    ASSERT_EQ(bldsvc_utl_get_init_req(b.ch(), &ir), 0);
    b.send_init_reply(wd.str(), 0);
    b.expect_rbld_req();
    // Three records in one write: two unhandled ones, then RBLD_STATUS,
    // which no builder sends.
    bexec_channel_t* ch = b.ch();
    ks_xdrrec_t* x = ch->xdrs;
    for (int i = 0; i < 2; ++i) {
      int32_t type = BLDSVC_TEST_UNHANDLED_RPC;
      ks_xdrrec_setop(x, KS_XDRREC_ENCODE);
      ASSERT_TRUE(ks_xdrrec_int32(x, &type) && ks_xdrrec_endofrecord(x, 0));
      ASSERT_TRUE(ks_xdrrec_endofrecord(x, 0));
    }
    bldsvc_rbld_status_rec_t st = {{9, 2, BLDSVC_RBLD_STATUS}, nullptr, 0, 0, 0, 0, nullptr};
    ASSERT_EQ(bldsvc_utl_snd_rbld_status(ch, &st), 0);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(b.next(), BLDSVC_BEXEC_CANT_HANDLE);
      bldsvc_bexec_cant_handle_rec_t c;
      ASSERT_EQ(bldsvc_utl_get_bexec_cant_handle(ch, &c), 0);
      EXPECT_EQ(c.unhandled_rpc, BLDSVC_TEST_UNHANDLED_RPC);
    }
    ASSERT_EQ(b.next(), BLDSVC_BEXEC_TERM);
    bldsvc_bexec_term_rec_t t;
    ASSERT_EQ(bldsvc_utl_get_bexec_term(ch, &t), 0);
    EXPECT_TRUE(tv_testing::contains(t.term_text, "Unknown or unexpected record type: 5"))
        << t.term_text;
    bldsvc_utl_free_bexec_term(ch, &t);
    EXPECT_EQ(ex.wait(std::chrono::seconds(30)), 0);
  }
  {
    // Testing: INIT_REPLY processing fails as if storage ran out.
    FakeBuilder b;
    tv_testing::Background ex(args(b.port(), {"-timeout", "1", "1", "-test", "9"}));
    ASSERT_TRUE(b.accept_one());
    ASSERT_EQ(b.next(), BLDSVC_INIT_REQ);
    bldsvc_init_req_rec_t ir;
    ASSERT_EQ(bldsvc_utl_get_init_req(b.ch(), &ir), 0);
    b.send_init_reply(wd.str(), 0);
    ASSERT_EQ(b.next(), BLDSVC_BEXEC_TERM);
    bldsvc_bexec_term_rec_t t;
    ASSERT_EQ(bldsvc_utl_get_bexec_term(b.ch(), &t), 0);
    EXPECT_EQ(t.term_status, 1062);
    EXPECT_EQ(t.term_code, 1062);
    bldsvc_utl_free_bexec_term(b.ch(), &t);
    EXPECT_EQ(ex.wait(std::chrono::seconds(30)), 2);  // 1062 exits as 2
    std::string l = log();
    EXPECT_TRUE(contains(l, "Dumping AG--start\n")) << l;
    EXPECT_TRUE(contains(l, "tbs_boolean_t ag.testing.init_no_mem: T\n")) << l;
    EXPECT_TRUE(contains(l, "int ag.tolvmake_port: " + std::to_string(b.port()))) << l;
  }
}

}  // namespace

namespace {

// INIT_REPLY in a view: the executor keeps its records in the cache file
// the builder named and removes it when it ends; told that the working
// directory lies in a repository where it does not, it refuses to build.
TEST_F(BexecTest, ViewRepositoryAndCacheFileFromInitReply) {
  // Traced to keep them, the files stay for a look after the run.
  // A cache name that is no plain file name is not used.
  struct kase {
    bool in_vob, keep;
    std::string cache;
  } const cases[] = {{false, false, ".bexec.state004242vm.000007"},
                     {true, false, ".bexec.state004242vm.000007"},
                     {false, true, ".bexec.state004242vm.000007"},
                     {false, false, "../escaped.state"}};
  for (const kase& k : cases) {
    std::filesystem::remove(home.path() / "log" / "bexec_log");
    FakeBuilder b;
    tv_testing::ScopedEnv v("TOLVANE_VERBOSITY",
                            k.keep ? std::optional<std::string>("4") : std::nullopt);
    tv_testing::ScopedEnv t(
        "TOLVANE_TRACE", k.keep ? std::optional<std::string>("bexec_keep_files:4") : std::nullopt);
    tv_testing::Background ex(args(b.port(), {"-timeout", "1", "1"}));
    ASSERT_TRUE(b.accept_one());
    ASSERT_EQ(b.next(), BLDSVC_INIT_REQ);
    bldsvc_init_req_rec_t ir;
    ASSERT_EQ(bldsvc_utl_get_init_req(b.ch(), &ir), 0);
    stg_area_t area = stg_create_area(1024);
    bldsvc_init_reply_rec_t r{};
    r.hdr = {1, 2, BLDSVC_INIT_REPLY};
    r.protocol_version = 33;
    r.flags = BLDSVC_INIT_IN_VIEW | (k.in_vob ? BLDSVC_INIT_IN_VOB : 0);
    for (int i = 0; i < 16; ++i) r.view_uuid.bytes[i] = uint8_t(i + 1);
    if (k.in_vob)
      for (int i = 0; i < 16; ++i) r.wd_replica_uuid.bytes[i] = uint8_t(i + 40);
    const std::string& cache = k.cache;
    const std::pair<const char*, std::string> keys[] = {
        {"1", "/bin/sh"}, {"2", wd.str()}, {"3", "aview"}, {"4", "."}, {"5", cache}};
    r.keys = bldsvc_utl_alloc_bldsvc_keys(5, area);
    for (int i = 0; i < 5; ++i)
      r.keys->kv[i] = bldsvc_utl_make_key_value(keys[i].first, keys[i].second.c_str(), area);
    ASSERT_EQ(bldsvc_utl_snd_init_reply(b.ch(), &r), 0);
    stg_free_area(area);
    int type = b.next();
    if (k.in_vob) {
      ASSERT_EQ(type, BLDSVC_BEXEC_TERM);
      bldsvc_bexec_term_rec_t t;
      ASSERT_EQ(bldsvc_utl_get_bexec_term(b.ch(), &t), 0);
      EXPECT_TRUE(contains(t.term_text, "Unable to set view \"aview\" and/or working directory"))
          << t.term_text;
      bldsvc_utl_free_bexec_term(b.ch(), &t);
      EXPECT_EQ(ex.wait(std::chrono::seconds(30)), 0);
      EXPECT_TRUE(contains(log(), "Unable to find VOB(replica uuid = ")) << log();
    } else {
      ASSERT_EQ(type, BLDSVC_RBLD_REQ);
      bldsvc_rbld_req_rec_t rr;
      bldsvc_utl_get_rbld_req(b.ch(), &rr);
      EXPECT_EQ(std::filesystem::exists(wd.path() / cache), cache[0] != '.' || cache[1] != '.');
      bldsvc_utl_snd_bexec_exit(b.ch(), 2);
      EXPECT_EQ(ex.wait(std::chrono::seconds(30)), 0) << log();
    }
    EXPECT_EQ(std::filesystem::exists(wd.path() / cache), k.keep) << k.in_vob;
    if (k.keep) {
      EXPECT_TRUE(contains(log(), "stopping. Keeping files:")) << log();
      std::filesystem::remove(wd.path() / cache);
    }
  }
}

}  // namespace
