// The integration operation's record on a stream of each storage scheme:
// the state names, the status texts, save and restore of each tag, damaged
// and newer records, the line-feed refusal, and two objects advancing one
// record where the later writer loses and changes nothing.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "nimbocore/nimbo_fake.h"
#include "sum/sum_integration.h"
#include "sum_method_fixture.h"
#include "sum_stream_view.h"
#include "view/view.h"
#include "vob/vob_ver.h"
#include "vob/vob_view.h"
#include "vob/vob_wkf.h"

namespace {

// The smallest concrete operation: a rebase-shaped record in "WKF_REBASE".
class TestOp : public SUM_Integration {
 public:
  using SUM_Integration::check_integration_activity;
  using SUM_Integration::check_integration_info;
  using SUM_Integration::clear_integration_info;
  using SUM_Integration::create_integration_activity;
  using SUM_Integration::print_details_common;
  using SUM_Integration::record_status;
  using SUM_Integration::remove_integration_activity;
  using SUM_Integration::restart_common;
  using SUM_Integration::save_integration_config;
  using SUM_Integration::set_format;
  using SUM_Integration::set_integration_activity;
  using SUM_Integration::set_owner;
  using SUM_Integration::set_restart_time;
  using SUM_Integration::set_start_time;
  using SUM_Integration::set_state;
  using SUM_Integration::set_state_and_save_to_pvar;
  using SUM_Integration::set_status;
  using SUM_Integration::set_stream;
  using SUM_Integration::set_target_view;
  using SUM_Integration::setact_integration_activity;
  using SUM_Integration::start_common;
  using SUM_Integration::undo_setact_integration_activity;
  using SUM_Integration::unpack_operation;
  using SUM_Integration::validate_common;
  int operation_name_lc(SUM_String& o) const override {
    o = "rebase";
    return 0;
  }
  int operation_name_cap(SUM_String& o) const override {
    o = "Rebase";
    return 0;
  }
  SUM_String status_msg() const override { return status_msg_common(); }
  int initialize_format() override {
    set_format(3);
    return 0;
  }
  SUM_Stream target_stream() override { return SUM_Stream(); }
  int start(const SUM_Stream&) override { return 0; }
  int restart(const SUM_Stream&) override { return 0; }
  int prepare_view(const SUM_View&) override { return 0; }
  int activities(SUM_ActivityList& out) const override {
    out = acts;
    return 0;
  }
  int check_merge() override { return 0; }
  int cancel() override { return 0; }
  int do_integration(OpnState from) override {
    completed_from = from;
    return finish;
  }
  int versions_to_merge(SUM_VersionList&, int&) const override { return 0; }
  int augment_context_merge(SUM_ContextMerge&) override { return 0; }
  int restore_from_pvar(const int& lenient) override {
    SUM_AVList l(SUM_Integration_RebaseMap());
    return restore_operation("WKF_REBASE", l, lenient);
  }
  int save_to_pvar() override {
    if (int st = validate_common()) return st;
    SUM_AVList l(SUM_Integration_RebaseMap());
    return save_operation("WKF_REBASE", l);
  }
  SUM_ActivityList acts;
  int finish = 0;
  int completed_from = -1;
};

// A deliver-shaped operation keeping every deliver attribute.
class DeliverOp : public TestOp {
 public:
  SUM_Stream target;
  SUM_BaselineList bls;
  int is_posted = 0;
  DeliverOpType type{};
  SUM_String who;
  SUM_ActivityList ov;
  int target_stream(SUM_Stream& o) override {
    o = target;
    return 0;
  }
  int set_target_stream(const SUM_Stream& t) override {
    target = t;
    return 0;
  }
  int baselines(SUM_BaselineList& o) override {
    o = bls;
    return 0;
  }
  int set_baselines(const SUM_BaselineList& b) override {
    bls = b;
    return 0;
  }
  int bls_created(SUM_BaselineList&) override { return 0; }
  int fdn_bls_in_stream_bls(SUM_BaselineList&) override { return 0; }
  int posted(int& p) override {
    p = is_posted;
    return 0;
  }
  int set_posted(const int& p) override {
    is_posted = p;
    return 0;
  }
  int optype(DeliverOpType& t) override {
    t = type;
    return 0;
  }
  int set_optype(const DeliverOpType& t) override {
    type = t;
    return 0;
  }
  int orig_replica(SUM_Replica&) override { return 0; }
  int integrator(SUM_String& o) override {
    o = who;
    return 0;
  }
  int set_integrator(const SUM_String& w) override {
    who = w;
    return 0;
  }
  int ov_remastered_acts(SUM_ActivityList& o) override {
    o = ov;
    return 0;
  }
  int set_ov_remastered_acts(const SUM_ActivityList& a) override {
    ov = a;
    return 0;
  }
  int restore_from_pvar(const int& lenient) override {
    SUM_AVList l(SUM_Integration_DeliverMap());
    return restore_operation("WKF_DELIVER", l, lenient);
  }
  int save_to_pvar() override {
    SUM_AVList l(SUM_Integration_DeliverMap());
    return save_operation("WKF_DELIVER", l);
  }
};

TEST(SumIntegration, NewObjectAndNames) {
  TestOp op;
  EXPECT_EQ(SUM_Integration::no_state, op.op_state());
  EXPECT_EQ(0, op.op_status());
  EXPECT_EQ(1, op.version_control());
  EXPECT_EQ(1, op.is_null());
  EXPECT_TRUE(op.op_record_text().IsEmpty());
  int ok = 9, gmerge = 0;
  vob_option_t q = 9, s = 9;
  op.merge_options(ok, gmerge, q, s);
  EXPECT_EQ(0, ok);
  EXPECT_EQ(1, gmerge);
  const char* names[] = {
      "no_state",         "no_work_todo",     "prepared",       "nimbo_preop_done",
      "op_committed",     "stream_posted",    "cspec_updated",  "view_reloaded",
      "integact_created", "integact_set",     "merging",        "reprocess_merging",
      "merged",           "context_merged",   "checkedin",      "nimbo_postop_done",
      "integarc_drawn",   "integact_cleared", "config_updated", "environment_updated",
      "completed",        "cancelled"};
  for (int i = 0; i < 22; i++) {
    op.set_state(i);
    EXPECT_EQ(names[i], std::string(op.op_state_string()));
  }
  EXPECT_EQ(22, SUM_Integration::increment_state(SUM_Integration::cancelled));
  EXPECT_EQ(0, op.set_skip(5));
  EXPECT_EQ(5, op.proceed_on_verctl_error());
  EXPECT_EQ(1, SUM_Integration::IsDeliverMap(SUM_Integration::SUM_Integration_DeliverMap()));
  EXPECT_EQ(0, SUM_Integration::IsDeliverMap(SUM_Integration::SUM_Integration_RebaseMap()));
  EXPECT_EQ(17u, SUM_Integration::SUM_Integration_RebaseMap().length());
}

TEST(SumIntegration, StatusTextsAndResults) {
  TestOp op;
  struct Case {
    SUM_Integration::IntegrationStatus st;
    int result;
    const char* text;
  } cases[] = {
      {SUM_Integration::st_ok, 0, "Rebase OK.\n"},
      {SUM_Integration::st_ok_97, 0, nullptr},
      {SUM_Integration::st_no_operation, 1002, nullptr},
      {SUM_Integration::st_reported, 1001, nullptr},
      {SUM_Integration::st_save_failed, 1001, "Unable to save rebase operation.\n"},
      {SUM_Integration::st_record_changed, 1001,
       "This rebase operation is corrupted and cannot proceed.\nCorruption can happen if another "
       "process completes or cancels an in-progress rebase operation.\n"},
      {static_cast<SUM_Integration::IntegrationStatus>(25), 1001,
       "Internal Err: Unknown rebase error.\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, op.record_status(c.st)) << c.st;
    if (c.text) {
      EXPECT_EQ(c.text, std::string(op.status_msg_common())) << c.st;
    }
  }
}

class SumIntegrationRecord : public MethodTest {
 protected:
  SUM_Stream make(const char* name) { return SUM_Stream(pvob, fx->make_stream(name)); }
  std::string stored(const SUM_Stream& s) {
    SUM_String v;
    EXPECT_EQ(0, s.pvar("WKF_REBASE", v));
    return static_cast<const char*>(v);
  }
  void store(const SUM_Stream& s, const std::string& text) {
    ASSERT_EQ(0, s.set_pvar("WKF_REBASE", text.c_str(), 0, nullptr));
  }
};

TEST_P(SumIntegrationRecord, SaveRestoreAndStartIn64Bits) {
  SUM_Stream s = make("dev");
  TestOp op;
  op.set_stream(s);
  op.set_format(3);
  op.set_owner("alice");
  op.set_start_time(5000000000LL);
  op.set_state(SUM_Integration::merging);
  ASSERT_EQ(0, op.save_to_pvar());
  EXPECT_EQ("ver=3\nowner=alice\nstart=5000000000\nstate=merging\n", stored(s));
  TestOp back;
  back.set_stream(s);
  ASSERT_EQ(0, back.restore_from_pvar(0));
  EXPECT_EQ(0, back.op_status());
  EXPECT_EQ(5000000000LL, back.op_start_time());
  EXPECT_EQ(SUM_Integration::merging, back.op_state());
  EXPECT_EQ(3, back.op_format());
  EXPECT_EQ("alice", std::string(back.op_owner()));
}

TEST_P(SumIntegrationRecord, DeliverRecordInEachFormat) {
  SUM_Stream s = make("dsrc"), t = make("dtgt");
  SUM_Activity a;
  ASSERT_EQ(0, first_class() ? SUM_Activity::wkf_create("remastered", "", s, 1, "", "", a)
                             : SUM_Activity::create("remastered", "", s, 1, "", "", a));
  // A format-1 record names no target: the default target stands for it.
  ASSERT_EQ(0, s.set_deliver_stream(t, "", 0));
  for (int format : {3, 1}) {
    ASSERT_EQ(0, s.set_pvar("WKF_DELIVER", "", 0, nullptr));
    DeliverOp op;
    op.set_stream(s);
    op.set_format(format);
    op.set_owner("dora");
    op.set_start_time(9);
    op.set_state(SUM_Integration::merged);
    op.target = t;
    op.is_posted = 1;
    op.type = static_cast<SUM_Integration::DeliverOpType>(2);
    op.who = "ivan";
    op.ov.append(a);
    ASSERT_EQ(0, op.save_to_pvar()) << format;
    SUM_String text;
    ASSERT_EQ(0, s.pvar("WKF_DELIVER", text));
    const std::string rec(text);
    EXPECT_EQ(format == 1, rec.find("target_stream=") == std::string::npos) << rec;
    EXPECT_EQ(format == 1, rec.find("optype=") == std::string::npos) << rec;
    EXPECT_NE(std::string::npos, rec.find("posted=T\n")) << rec;
    EXPECT_EQ(std::string::npos, rec.find("csid=")) << rec;
    DeliverOp back;
    back.set_stream(s);
    ASSERT_EQ(0, back.restore_from_pvar(0)) << rec;
    EXPECT_EQ(format, back.op_format());
    EXPECT_EQ(1, back.is_posted);
    EXPECT_EQ("ivan", std::string(back.who));
    ASSERT_EQ(1u, back.ov.length());
    EXPECT_EQ(a.dbid(), back.ov[0].dbid());
    EXPECT_EQ(t.dbid(), back.target.dbid()) << rec;
  }
}

TEST_P(SumIntegrationRecord, OldestDeliverRecordTakesTheDefaultTarget) {
  SUM_Stream s = make("osrc"), t = make("otgt");
  ASSERT_EQ(0, s.set_pvar("WKF_DELIVER", "owner=o\nstart=5\nstate=merging\n", 0, nullptr));
  {
    DeliverOp op;
    op.set_stream(s);
    PrintCapture cap;
    EXPECT_EQ(1001, op.restore_from_pvar(0));
    EXPECT_EQ(SUM_Integration::st_restore_failed, op.op_status());
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR)
                                     .find("Restoring an operation using format "
                                           "version 0 - unable to determine"));
  }
  ASSERT_EQ(0, s.set_deliver_stream(t, "", 0));
  DeliverOp op;
  op.set_stream(s);
  EXPECT_EQ(0, op.restore_from_pvar(0));
  EXPECT_EQ(t.dbid(), op.target.dbid());
}

TEST_P(SumIntegrationRecord, DamagedAndNewerRecords) {
  SUM_Stream s = make("dmg");
  struct Case {
    const char* text;
    int result;
    int status;
    int state;
  } cases[] = {
      {"ver=4\nowner=a\nstart=7\nstate=merged\n", 1001, 3, 0},
      {"ver=-1\nowner=a\nstart=7\nstate=merged\n", 1001, 3, 0},
      {"ver=0\nowner=a\nstart=7\nstate=merged\n", 0, 0, 12},
      {"owner=a\nstart=7\nstate=merged\n", 0, 0, 12},
      {"ver=x\nowner=a\nstart=7\nstate=merged\n", 0, 0, 12},
      {"state=merged\n", 0, 30, 12},
      {"ver=3\nowner=a\nstart=0\nstate=merged\n", 0, 30, 12},
      {"ver=3\nstart=7\nstate=merged\n", 0, 30, 12},
      {"ver=3\nowner=a\nstart=7\nstate=merge\n", 1001, 28, 0},
      {"ver=3\nbogus=1\n", 1001, 4, 0},
      {"ver=3\nowner=a", 1001, 4, 0},
      {"ver=3\nowner=a\nstart=7\nact=activity:gone@/pv\n", 1001, 28, 0},
  };
  for (const Case& c : cases) {
    store(s, c.text);
    TestOp op;
    op.set_stream(s);
    EXPECT_EQ(c.result, op.restore_from_pvar(0)) << c.text;
    EXPECT_EQ(c.status, op.op_status()) << c.text;
    EXPECT_EQ(c.state, op.op_state()) << c.text;
    EXPECT_EQ(c.text, std::string(op.op_record_text()));
    EXPECT_EQ(c.text, stored(s)) << "a restore changes nothing";
  }
  // Lenient: the activity that is gone is warned about and left null.
  store(s, "ver=3\nowner=a\nstart=7\nact=activity:gone@/pv\nstate=merged\n");
  TestOp op;
  op.set_stream(s);
  EXPECT_EQ(0, op.restore_from_pvar(1));
  EXPECT_TRUE(op.op_integration_activity().is_null());
  EXPECT_EQ(SUM_Integration::merged, op.op_state());
}

TEST_P(SumIntegrationRecord, LineFeedInAValueIsRefused) {
  SUM_Stream s = make("lf");
  TestOp op;
  op.set_stream(s);
  op.set_format(3);
  op.set_owner("mallory\nstate=completed");
  op.set_start_time(7);
  op.set_state(SUM_Integration::prepared);
  EXPECT_EQ(1001, op.save_to_pvar());
  EXPECT_EQ(SUM_Integration::st_save_failed, op.op_status());
  EXPECT_EQ("", stored(s));
}

TEST_P(SumIntegrationRecord, LaterWriterLosesAndChangesNothing) {
  SUM_Stream s = make("race");
  TestOp first;
  first.set_stream(s);
  first.set_format(3);
  first.set_owner("a");
  first.set_start_time(7);
  first.set_state(SUM_Integration::prepared);
  ASSERT_EQ(0, first.save_to_pvar());
  TestOp one, two;
  one.set_stream(s);
  two.set_stream(s);
  ASSERT_EQ(0, one.restore_from_pvar(0));
  ASSERT_EQ(0, two.restore_from_pvar(0));
  ASSERT_EQ(0, one.set_state_and_save_to_pvar(SUM_Integration::op_committed));
  const std::string after = stored(s);
  EXPECT_NE(std::string::npos, after.find("state=op_committed"));
  EXPECT_EQ(1001, two.set_state_and_save_to_pvar(SUM_Integration::cancelled));
  EXPECT_EQ(SUM_Integration::st_record_changed, two.op_status());
  EXPECT_EQ(after, stored(s));
  // The winner keeps writing from what it wrote; a new operation on a stream
  // that holds a record loses too.
  EXPECT_EQ(0, one.set_state_and_save_to_pvar(SUM_Integration::cspec_updated));
  TestOp fresh;
  fresh.set_stream(s);
  fresh.set_format(3);
  fresh.set_state(SUM_Integration::prepared);
  EXPECT_EQ(1001, fresh.save_to_pvar());
  EXPECT_EQ(SUM_Integration::st_record_changed, fresh.op_status());
}

TEST_P(SumIntegrationRecord, StartCommonAndStatusReport) {
  SUM_Stream s = make("rep");
  TestOp op;
  ASSERT_EQ(0, op.start_common(s));
  EXPECT_GT(op.op_start_time(), 1700000000LL);
  EXPECT_EQ(op.op_start_time(), op.op_restart_time());
  EXPECT_FALSE(op.op_owner().IsEmpty());
  // Nothing recorded yet: the save refuses silently.
  {
    PrintCapture cap;
    EXPECT_EQ(1001, op.save_to_pvar());
    EXPECT_TRUE(cap.lines.empty());
  }
  // A long stream name is never cut from a status text.
  {
    const std::string long_name(250, 'n');
    TestOp named;
    named.set_stream(make(long_name.c_str()));
    named.set_status(SUM_Integration::st_being_cancelled);
    EXPECT_EQ("Rebase from stream \"" + long_name +
                  "\" is currently being\ncanceled.  You must use 'rebase -cancel'.\n",
              std::string(named.status_msg_common()));
  }
  SUM_String sel;
  ASSERT_EQ(0, s.selector(sel));
  // Into a room of the caller's it is the same text; a null object has none.
  char room[1024];
  ASSERT_EQ(0, s.selector(room));
  EXPECT_STREQ(static_cast<const char*>(sel), room);
  EXPECT_EQ(1072, SUM_Stream().selector(room));
  {
    TestOp bare;
    bare.set_stream(s);
    bare.set_owner("carol");
    bare.set_state(SUM_Integration::cancelled);
    PrintCapture cap;
    EXPECT_EQ(0, bare.print_details_common());
    EXPECT_EQ("Rebase operation in progress on stream \"" + std::string(sel) +
                  "\"\nOperation is currently being canceled - some data may already have been "
                  "removed.\n    Started by \"carol\" at unknown time\n    The integration "
                  "activity has not been created.\n    The target view has not been specified.\n",
              cap.all(IMSG_OUTPUT));
  }
  {
    PrintCapture cap;
    EXPECT_EQ(1002, op.print_preview(1));
    EXPECT_EQ("No activities in this rebase operation.\n", cap.all(IMSG_OUTPUT));
  }
  // Completion runs the last step from "completed" and reports a failure.
  op.finish = 1001;
  {
    PrintCapture cap;
    EXPECT_EQ(1001, op.complete());
    EXPECT_EQ(SUM_Integration::completed, op.completed_from);
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("Unable to complete integration.\n"));
  }
  TestOp again;
  ASSERT_EQ(0, again.restart_common(s));
  EXPECT_EQ(0, again.op_start_time());
  EXPECT_GT(again.op_restart_time(), 0);
}

// Views "iaview" and "iaview2" answered by hooks, so that activities can be
// set in them.
struct HookedViews {
  vob_view_hooks_t hooks{};
  vob_view_hooks_t before{};
  bool had = false;
  HookedViews() {
    hooks.version = VOB_VIEW_HOOKS_VERSION;
    hooks.size = sizeof hooks;
    // The stream a real view keeps is still the view library's answer.
    if (const vob_view_hooks_t* prev = vob_view_get_hooks()) {
      before = *prev;
      had = true;
      hooks.get_stream = prev->get_stream;
    }
    hooks.view_by_tag = [](void*, const char* tag, vob_view_ident_t* v) {
      if (std::strcmp(tag, "iaview") != 0 && std::strcmp(tag, "iaview2") != 0) return 1002;
      *v = vob_view_ident_t{};
      std::memset(&v->uuid, tag[6] ? 8 : 9, sizeof v->uuid);
      std::snprintf(v->tag, sizeof v->tag, "%s", tag);
      std::snprintf(v->host, sizeof v->host, "localhost");
      std::snprintf(v->storage, sizeof v->storage, "/tmp/%s.vws", tag);
      return 0;
    };
    vob_view_set_hooks(&hooks);
  }
  ~HookedViews() { vob_view_set_hooks(had ? &before : nullptr); }
  HookedViews(const HookedViews&) = delete;
  HookedViews& operator=(const HookedViews&) = delete;
};

TEST_P(SumIntegrationRecord, IntegrationActivityLife) {
  HookedViews hv;
  SUM_Stream s = make("ia");
  attach_stream_view(home.path(), "iaview", s);
  attach_stream_view(home.path(), "iaview2", s);
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("iaview", view));
  TestOp op;
  ASSERT_EQ(0, op.start_common(s));
  op.set_target_view(view);
  {
    PrintCapture cap;
    ASSERT_EQ(0, op.create_integration_activity(s));
    EXPECT_EQ("", cap.all(IMSG_ERROR)) << "a free name is no error";
  }
  SUM_Activity a = op.op_integration_activity();
  ASSERT_FALSE(a.is_null());
  SUM_String name;
  ASSERT_EQ(0, a.name(name));
  EXPECT_EQ(0, std::string(name).rfind("rebase.ia.", 0)) << name;
  int is = 0, running = 0;
  ASSERT_EQ(0, a.is_integration_activity(is, running));
  EXPECT_EQ(1, is);
  EXPECT_EQ(1, running);
  // One activity per operation: a second creation is refused.
  EXPECT_EQ(1072, op.create_integration_activity(s));
  // The same name a second time gets a numbered suffix.
  TestOp other;
  ASSERT_EQ(0, other.start_common(s));
  SUM_View view2;
  ASSERT_EQ(0, SUM_View::construct_from_tag("iaview2", view2));
  other.set_target_view(view2);
  other.set_restart_time(op.op_restart_time());
  ASSERT_EQ(0, other.create_integration_activity(s));
  SUM_String name2;
  ASSERT_EQ(0, other.op_integration_activity().name(name2));
  EXPECT_EQ(std::string(name) + ".", std::string(name2).substr(0, name.GetLength() + 1));
  // Set, checked while in the activity states, unset and completed.
  ASSERT_EQ(0, op.setact_integration_activity());
  op.set_state(SUM_Integration::merging);
  EXPECT_EQ(0, op.check_integration_activity());
  op.set_integration_activity(other.op_integration_activity());
  {
    PrintCapture cap;
    EXPECT_EQ(1001, op.check_integration_activity());
    EXPECT_EQ(SUM_Integration::st_view_other_activity, op.op_status());
  }
  op.set_integration_activity(a);
  op.set_state(SUM_Integration::integact_cleared);
  EXPECT_EQ(0, op.check_integration_activity());
  ASSERT_EQ(0, op.undo_setact_integration_activity());
  ASSERT_EQ(0, a.is_integration_activity(is, running));
  EXPECT_EQ(0, running);
  op.set_state(SUM_Integration::merging);
  {
    PrintCapture cap;
    EXPECT_EQ(1001, op.check_integration_activity());
    EXPECT_EQ(SUM_Integration::st_view_no_activity, op.op_status());
  }
  // An unset view again: still success.
  EXPECT_EQ(0, op.undo_setact_integration_activity());
  // The configuration document: rebase keeps the old foundation, deliver
  // without the by-baseline flag only the contributors.
  SUM_BaselineList none;
  ASSERT_EQ(0, op.save_integration_config("WKF_REBASE", none, none, 0));
  ASSERT_EQ(0, op.save_integration_config("WKF_DELIVER", none, none, 0));
  SUM_String doc;
  ASSERT_EQ(0, a.pvar("WKF_REBASE", doc));
  EXPECT_NE(std::string::npos, std::string(doc).find("OLD_FOUND")) << doc;
  ASSERT_EQ(0, a.pvar("WKF_DELIVER", doc));
  EXPECT_NE(std::string::npos, std::string(doc).find("CONTRIB_BLS")) << doc;
  EXPECT_EQ(std::string::npos, std::string(doc).find("DELBYBL")) << doc;
  EXPECT_EQ(std::string::npos, std::string(doc).find("OLD_FOUND")) << doc;
  // Empty: removed.
  ASSERT_EQ(0, op.remove_integration_activity());
  EXPECT_TRUE(op.op_integration_activity().is_null());
  SUM_Activity gone;
  EXPECT_NE(0,
            SUM_Activity::construct_from_selector(
                SUM_String(("activity:" + std::string(name) + "@/pv").c_str()), SUM_Vob(), gone));
}

// In a view of a tracked project each step of the integration activity
// drives its record: bound when made (a refused binding takes the new
// activity back), worked on when set, completed when unset; each refusal
// is the operation's failure with its own status.
TEST_P(SumIntegrationRecord, TrackedIntegrationActivityDrivesItsRecord) {
  HookedViews hv;
  SUM_Stream s = make("tk");
  attach_stream_view(home.path(), "iaview", s);
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("iaview", view));
  SUM_Project p;
  ASSERT_EQ(0, s.project(p));
  ASSERT_EQ(0, p.set_pvar("NIMBO_PROJ_ENTITYDEF_NAME", "Defect", 0, ""));
  ASSERT_EQ(0, p.set_pvar("NIMBO_VOB_USER_DATABASE_NAME", "SAMPL", 0, ""));
  std::filesystem::create_directories(home / "var" / "ostrova" / "SAMPL");
  nimbo_fake_reset();
  nimbo_fake_set_status("ChkForOstrovaSupport", 0);
  nimbo_fake_set_status("IsOstrovaInstalled", 1);
  auto called = [](const std::string& line) {
    for (const auto& c : nimbo_fake_calls())
      if (c.rfind(line, 0) == 0) return c;
    return std::string();
  };
  TestOp op;
  ASSERT_EQ(0, op.start_common(s));
  op.set_target_view(view);
  nimbo_fake_set_status("CreateAndBindSetView", 0);
  ASSERT_EQ(0, op.create_integration_activity(s));
  const SUM_Activity a = op.op_integration_activity();
  ASSERT_FALSE(a.is_null());
  // What the tracking product does when it binds the record.
  ASSERT_EQ(0, a.set_ov_enabled(SUM_OVEntityID("SAMPL", "Defect", "SAMPL01"), 0));
  nimbo_fake_set_status("PreambleFromUI", 1001);
  {
    PrintCapture cap;
    EXPECT_EQ(1001, op.setact_integration_activity());
    EXPECT_EQ(SUM_Integration::st_ov_workon_failed, op.op_status());
  }
  EXPECT_EQ("PreambleFromUI|SAMPL||SAMPL01|0|0", called("PreambleFromUI|SAMPL|"));
  nimbo_fake_set_status("PreambleFromUI", 0);
  ASSERT_EQ(0, op.setact_integration_activity());
  op.set_state(SUM_Integration::merging);
  EXPECT_EQ(0, op.check_integration_activity());

  nimbo_fake_set_status("TransitionToComplete", 1001);
  {
    PrintCapture cap;
    EXPECT_EQ(1001, op.undo_setact_integration_activity());
    EXPECT_EQ(SUM_Integration::st_ov_complete_failed, op.op_status());
  }
  EXPECT_EQ(0, op.check_integration_activity()) << "still the view's activity";
  nimbo_fake_set_status("TransitionToComplete", 0);
  ASSERT_EQ(0, op.undo_setact_integration_activity());
  SUM_String sel;
  ASSERT_EQ(0, a.selector(sel));
  EXPECT_EQ("TransitionToComplete|" + std::string(sel), called("TransitionToComplete|"));
  {
    PrintCapture cap;
    EXPECT_EQ(1001, op.check_integration_activity());
    EXPECT_EQ(SUM_Integration::st_view_no_activity, op.op_status());
  }

  // A refused binding: the activity made for it is taken back.
  attach_stream_view(home.path(), "iaview2", s);
  SUM_View view2;
  ASSERT_EQ(0, SUM_View::construct_from_tag("iaview2", view2));
  TestOp refused;
  ASSERT_EQ(0, refused.start_common(s));
  refused.set_target_view(view2);
  nimbo_fake_set_status("CreateAndBindSetView", 1001);
  {
    PrintCapture cap;
    EXPECT_EQ(1001, refused.create_integration_activity(s));
    EXPECT_EQ(SUM_Integration::st_ov_connect_failed, refused.op_status());
    EXPECT_EQ("Unable to connect the integration activity to Ostrova.\n", cap.all(IMSG_ERROR));
  }
  EXPECT_TRUE(refused.op_integration_activity().is_null());
  const std::string line = nimbo_fake_calls().back();
  ASSERT_NE("", line);
  const size_t bar = line.find('|'), last = line.rfind('|');
  EXPECT_EQ("iaview2", line.substr(last + 1));
  {
    PrintCapture cap;
    SUM_Activity gone;
    EXPECT_NE(0, SUM_Activity::construct_from_selector(
                     SUM_String(line.substr(bar + 1, last - bar - 1).c_str()), SUM_Vob(), gone));
  }
  nimbo_fake_reset();
}

TEST_P(SumIntegrationRecord, ClearedRecordLetsTheNextOperationStart) {
  SUM_Stream s = make("clr");
  SUM_AVList list(SUM_Integration::SUM_Integration_RebaseMap());
  EXPECT_EQ(1002, TestOp::unpack_operation(s, "WKF_REBASE", list));
  TestOp op;
  op.set_stream(s);
  op.set_format(3);
  op.set_owner("a");
  op.set_start_time(7);
  op.set_state(SUM_Integration::completed);
  ASSERT_EQ(0, op.save_to_pvar());
  EXPECT_EQ(0, op.check_integration_info("WKF_REBASE"));
  ASSERT_EQ(0, TestOp::unpack_operation(s, "WKF_REBASE", list));
  EXPECT_EQ("completed", std::string(list.values[5]));
  ASSERT_EQ(0, op.clear_integration_info("WKF_REBASE"));
  EXPECT_EQ("", stored(s));
  EXPECT_EQ(1002, TestOp::unpack_operation(s, "WKF_REBASE", list));
  // The emptied attribute is what a new operation expects.
  TestOp next;
  next.set_stream(s);
  next.set_format(3);
  next.set_state(SUM_Integration::prepared);
  EXPECT_EQ(0, next.save_to_pvar());
  // The old object's view of the record is stale now.
  {
    PrintCapture cap;
    EXPECT_EQ(1001, op.check_integration_info("WKF_REBASE"));
    EXPECT_EQ(SUM_Integration::st_record_changed, op.op_status());
  }
  store(s, "ver=3\nnot a line\n");
  PrintCapture cap;
  EXPECT_NE(0, TestOp::unpack_operation(s, "WKF_REBASE", list));
  EXPECT_EQ("Unable to unpack info.\n", cap.all(IMSG_ERROR));
}

// One of two processes advancing one record: restores it, says it is ready,
// waits for the start signal and saves the state it is given.  Run only by
// TwoProcessesOneWinner.
TEST(SumIntegrationChild, Advance) {
  const char* obj = getenv("SUM_IR_STREAM");
  if (!obj) GTEST_SKIP() << "run by TwoProcessesOneWinner";
  vob_vob_h_t_struct* h = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/pv", 0, &h));
  TestOp op;
  op.set_stream(SUM_Stream(SUM_Vob(h), static_cast<unsigned>(std::stoul(obj))));
  ASSERT_EQ(0, op.restore_from_pvar(0));
  vob_ob_end_reads();
  tv_testing::write_file(getenv("SUM_IR_READY"), "ready");
  while (access(getenv("SUM_IR_GO"), F_OK) != 0) usleep(1000);
  int st = op.set_state_and_save_to_pvar(
      static_cast<SUM_Integration::OpnState>(std::stoi(getenv("SUM_IR_STATE"))));
  printf("RESULT=%d STATUS=%d\n", st, static_cast<int>(op.op_status()));
  vob_ob_close_all();
}

TEST_P(SumIntegrationRecord, TwoProcessesOneWinner) {
  SUM_Stream s = make("two");
  TestOp first;
  first.set_stream(s);
  first.set_format(3);
  first.set_owner("a");
  first.set_start_time(7);
  first.set_state(SUM_Integration::prepared);
  ASSERT_EQ(0, first.save_to_pvar());
  vob_ob_end_reads();
  const std::string go = (home / "ir.go").string();
  std::vector<std::unique_ptr<tv_testing::Background>> kids;
  std::vector<std::string> outs, errs, readies;
  const char* states[] = {"4", "21"};  // op_committed, cancelled
  for (int i = 0; i < 2; i++) {
    outs.push_back((home / ("ir.out" + std::to_string(i))).string());
    errs.push_back((home / ("ir.err" + std::to_string(i))).string());
    readies.push_back((home / ("ir.ready" + std::to_string(i))).string());
    kids.push_back(std::make_unique<tv_testing::Background>(
        std::vector<std::string>{"/bin/sh", "-c",
                                 "exec /proc/" + std::to_string(getpid()) +
                                     "/exe --gtest_filter=SumIntegrationChild.Advance > " +
                                     outs[i] + " 2> " + errs[i]},
        std::vector<std::string>{"SUM_IR_STREAM=" + std::to_string(s.dbid()), "SUM_IR_GO=" + go,
                                 "SUM_IR_READY=" + readies[i],
                                 std::string("SUM_IR_STATE=") + states[i]}));
  }
  for (const std::string& r : readies)
    for (int n = 0; n < 20000 && access(r.c_str(), F_OK) != 0; n++) usleep(1000);
  tv_testing::write_file(go, "go");
  int winners = 0, winner = -1;
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(0, kids[i]->wait());
    const std::string text = tv_testing::read_file(outs[i]);
    if (text.find("RESULT=0 STATUS=0") != std::string::npos) {
      winners++;
      winner = i;
    } else {
      EXPECT_NE(std::string::npos, text.find("RESULT=1001 STATUS=41")) << text;
      EXPECT_NE(std::string::npos,
                tv_testing::read_file(errs[i]).find("This rebase operation is corrupted"));
    }
  }
  ASSERT_EQ(1, winners);
  TestOp after;
  after.set_stream(s);
  ASSERT_EQ(0, after.restore_from_pvar(0));
  EXPECT_EQ(std::stoi(states[winner]), after.op_state());
}

INSTANTIATE_TEST_SUITE_P(Schemes, SumIntegrationRecord, ::testing::Values(7, 6),
                         [](const auto& info) {
                           return info.param >= 7 ? "first_class" : "older";
                         });

}  // namespace
