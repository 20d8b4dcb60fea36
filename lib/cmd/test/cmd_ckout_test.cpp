// The mastership request of a checkout over a scripted repository and the
// scripted replica-administration service: the program exports the calls
// below and the fake's, which take the libraries' place.
#include "cmd/cmd_utl_session.h"
#include "testing/msadm_fake.h"
#include "vob/vob_replica.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

vob_vob_h_t_struct* const kVob = reinterpret_cast<vob_vob_h_t_struct*>(0x10);
enum : uint32_t { VOBOBJ = 1, VER = 2, BRANCH = 3, MASTER = 4, DEST = 5 };
int g_pre = 0, g_post = 0, g_sessions = 0;
bool g_event = true;

}  // namespace

extern "C" {

int vob_obj_get_name(vob_vob_h_t_struct*, uint32_t dbid, size_t size, char* buf) {
  snprintf(buf, size, "%s", dbid == MASTER ? "r2" : dbid == DEST ? "r1" : "x");
  return 0;
}
int vob_ver_get_branch(vob_vob_h_t_struct*, uint32_t, uint32_t* branch) {
  *branch = BRANCH;
  return 0;
}
int vob_obj_find_event(vob_vob_h_t_struct*, uint32_t, vob_evkind_t, stg_area_t, vob_event_t* ev) {
  memset(ev, 0, sizeof *ev);
  return g_event ? 0 : 1002;
}
int vob_ms_trig_reqmaster(vob_vob_h_t_struct*) {
  ++g_sessions;
  return 0;
}
int vob_ms_trig_fire_pre_triggers(vob_vob_h_t_struct*, uint32_t, int) {
  ++g_pre;
  return 0;
}
int vob_ms_trig_fire_post_triggers(vob_vob_h_t_struct*, uint32_t, int) {
  ++g_post;
  return 0;
}
int vob_ms_trig_end_session(void) {
  --g_sessions;
  return 0;
}
int vob_ob_get_wk_obj(vob_vob_h_t_struct*, vob_wkobj_t, uint32_t* dbid) {
  *dbid = VOBOBJ;
  return 0;
}
int vob_obj_get_oid(vob_vob_h_t_struct*, uint32_t dbid, tbs_oid_t* oid) {
  memset(oid, 0, sizeof *oid);
  reinterpret_cast<uint8_t*>(oid)[0] = static_cast<uint8_t>(0xA0 + dbid);
  return 0;
}
int vob_replica_get_info(vob_vob_h_t_struct*, uint32_t, vob_replica_info_t* info) {
  memset(info, 0, sizeof *info);
  snprintf(info->host, sizeof info->host, "h2");
  return 0;
}

}  // extern "C"

namespace {

struct Answer {
  int rc;
  std::string out, err;
};

Answer request(void (*script)(tv_testing::MsadmScript&)) {
  auto& s = tv_testing::msadm_script();
  s = tv_testing::MsadmScript{};
  if (script) script(s);
  g_pre = g_post = g_sessions = 0;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Answer a;
  a.rc = cmd_utl_co_rfm_req(kVob, nullptr, VER, MASTER, DEST);
  a.out = testing::internal::GetCapturedStdout();
  a.err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_sessions, 0) << "the trigger session is ended on every path";
  return a;
}

TEST(CmdCheckoutMastership, GrantedRequestCarriesTheIdentifiers) {
  auto a = request(nullptr);
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.out,
            "A syncreplica import will be required, to apply the change in mastership of the "
            "branch, before checkin can succeed\n");
  auto& s = tv_testing::msadm_script();
  EXPECT_EQ(s.host, "h2");
  EXPECT_EQ(s.requests, 1);
  const uint32_t* w = s.request.words;
  EXPECT_EQ(w[0], 2u);
  EXPECT_EQ(w[1], 0xA0u + VOBOBJ);
  EXPECT_EQ(w[5], 0xA0u + MASTER);
  EXPECT_EQ(w[9], 0xA0u + DEST);
  EXPECT_EQ(w[13], 0u);  // an empty comment carried as text, not an address
  EXPECT_EQ(w[14], 1u);
  EXPECT_EQ(w[15], 0xA0u + VER);
  EXPECT_EQ(g_pre, 1);
  EXPECT_EQ(g_post, 0);
}

TEST(CmdCheckoutMastership, RefusalsAndTheirMessages) {
  auto old_host = request([](tv_testing::MsadmScript& s) { s.reply.words[3] = 1072; });
  EXPECT_EQ(old_host.rc, 1072);
  EXPECT_EQ(old_host.err,
            "The remote host does not support synchronous requests for mastership.\n"
            "Check msadm_log on host h2 for more info.\n");
  EXPECT_EQ(g_post, 1);

  auto checkout = request([](tv_testing::MsadmScript& s) {
    s.request_status = 1099;
    s.reply.words[4] = 1;
    s.reply.words[12] = 2;
  });
  EXPECT_EQ(checkout.rc, 1038);
  EXPECT_EQ(checkout.err,
            "At least one checkout in the remote sibling \"r2\" on host \"h2\" prevents the "
            "request.\n"
            "An error at the sibling replica prevented the request for mastership.\n");

  auto no_reason = request([](tv_testing::MsadmScript& s) {
    s.reply.words[1] = 1099;
    s.reply.words[4] = 1;
  });
  EXPECT_EQ(no_reason.rc, 1099);
  EXPECT_EQ(no_reason.err,
            "An error at the sibling replica prevented the request for mastership.\n");

  auto locks = request([](tv_testing::MsadmScript& s) {
    s.reply.words[3] = 1099;
    s.reply.words[4] = 1;
    s.reply.words[8] = 2;
    s.reply.words[12] = 2;  // locks come first
  });
  EXPECT_EQ(locks.err,
            "Locks at the sibling replica prevented the request.\n"
            "An error at the sibling replica prevented the request for mastership.\n");

  auto no_service = request([](tv_testing::MsadmScript& s) { s.handle_status = 1003; });
  EXPECT_EQ(no_service.rc, 1003);
  EXPECT_EQ(no_service.err, "Could not get a request handle.\n");
  EXPECT_EQ(tv_testing::msadm_script().requests, 0);
}

}  // namespace
