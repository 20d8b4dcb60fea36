// The life of activities and components on the method fixture's world, made
// once per storage scheme for the whole program: making activities (names
// from titles, read-only streams), renames that clash, titles, removal and
// its refusals, moves between change sets and their guards, tasks, the
// tracking-product link checks, and making and removing components.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The merge engine's header beside libsum's seam header (sum/sum_verctl.h):
// one unit holds both, so neither may define the other's types.
#include "cmd/cmd_findmerge.h"
#include "nimbocore/nimbo_fake.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_component.h"
#include "sum/sum_event_info.h"
#include "sum/sum_names.h"
#include "sum/sum_stream.h"
#include "sum/sum_trigger.h"
#include "sum/sum_verctl.h"
#include "sum_capture.h"
#include "sum_read_only.h"
#include "testing/method_bl_fixture.h"
#include "testing/method_fixture.h"
#include "testing/support.h"
#include "vob/vob_ver.h"
#include "vob/vob_view.h"
#include "vob/vob_wkf.h"

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

struct World {
  MethodFixture f;
  std::string dir;
};

// Records every trigger firing; refuses the operations listed in refuse.
struct TriggerLog {
  std::vector<std::pair<int, int>> fired;  // (operation, post)
  std::vector<int> refuse;
  int refuse_nth = -1;  // refuses the pre-operation of that number (from 0)
  static int watch(const SUM_TriggerBase& t, int post, void* data) {
    auto* self = static_cast<TriggerLog*>(data);
    self->fired.push_back({t.op(), post});
    if (post) return 0;
    if (self->refuse_nth >= 0 && self->refuse_nth-- == 0) return 1001;
    for (int op : self->refuse)
      if (op == t.op()) return 1001;
    return 0;
  }
  TriggerLog() { SUM_TriggerBase::set_watcher(watch, this); }
  ~TriggerLog() { SUM_TriggerBase::set_watcher(nullptr, nullptr); }
  TriggerLog(const TriggerLog&) = delete;
  TriggerLog& operator=(const TriggerLog&) = delete;
};

class SumActLife : public ::testing::TestWithParam<MethodScheme> {
 protected:
  static void SetUpTestSuite() {
    lockmgr = new tv_testing::PrivateLockManager;
    home = new tv_testing::TempHome;
    home->install_templates();
  }
  static void TearDownTestSuite() {
    worlds.clear();
    vob_ob_close_all();
    delete home;
    delete lockmgr;
    home = nullptr;
    lockmgr = nullptr;
  }
  static inline tv_testing::PrivateLockManager* lockmgr = nullptr;
  static inline tv_testing::TempHome* home = nullptr;
  static inline std::map<MethodScheme, std::unique_ptr<World>> worlds;

  World* w = nullptr;
  SUM_Vob pvob;

  void SetUp() override {
    ASSERT_TRUE(lockmgr && lockmgr->started());
    nimbo_fake_reset();
    auto& slot = worlds[GetParam()];
    if (!slot) {
      { SUM_CacheControl flush; }
      auto made = std::make_unique<World>();
      const char* tag = fc() ? "a" : "o";
      made->dir = (*home / (std::string("var_") + tag)).string();
      std::filesystem::create_directories(made->dir);
      std::string why;
      ASSERT_EQ(0, MethodFixture::make(made->dir, tag, GetParam(), &made->f, &why)) << why;
      ASSERT_EQ(0, made->f.add_history(&why)) << why;
      slot = std::move(made);
    }
    w = slot.get();
    pvob = SUM_Vob(w->f.pvob);
  }
  void TearDown() override { nimbo_fake_reset(); }

  bool fc() const { return GetParam() == MethodScheme::first_class; }
  SUM_Stream stream() { return SUM_Stream(pvob, w->f.stream); }
  SUM_Activity act(const char* name) { return SUM_Activity(pvob, w->f.activity(name).dbid); }
  SUM_Version ver(const char* activity, int i) {
    const auto& v = w->f.activity(activity).versions[static_cast<size_t>(i)];
    return SUM_Version(SUM_Vob(v.vob), v.ver);
  }
  SUM_Project project() {
    SUM_Project p;
    EXPECT_EQ(0, stream().project(p));
    return p;
  }
  // A new activity of the integration stream, made through the method.
  SUM_Activity make(const char* name, const char* title = "") {
    SUM_Activity a;
    int st = fc() ? SUM_Activity::wkf_create(name, title, stream(), 0, "", "", a)
                  : SUM_Activity::create(name, title, stream(), 0, "", "", a);
    EXPECT_EQ(0, st) << name;
    return a;
  }
  int add(const SUM_Activity& a, const SUM_Version& v, int checked_out) {
    SUM_EventInfo ev("", pvob, 0);
    return (fc() ? vob_wkf_activity_cset_add_ver : vob_act_cset_add_ver)(
        pvob.handle(), a.dbid(), v.vob().handle(), v.dbid(), checked_out, "", ev);
  }
  int in_cset(const SUM_Activity& a, const SUM_Version& v) {
    int m = -1;
    EXPECT_EQ(0, (fc() ? vob_wkf_activity_ver_in_cset : vob_act_ver_in_cset)(
                     pvob.handle(), a.dbid(), v.vob().handle(), v.dbid(), &m));
    return m;
  }
  // Binds the project to the tracking product (status 0 enabled, 1
  // suspended, 2 not enabled).
  void bind_project(int status) {
    SUM_Project p = project();
    ASSERT_EQ(0, p.set_pvar("NIMBO_PROJ_ENTITYDEF_NAME", status == 2 ? "" : "Defect", 0, ""));
    ASSERT_EQ(0, p.set_pvar("NIMBO_VOB_USER_DATABASE_NAME", "SAMPL", 0, ""));
    int has = 0;
    ASSERT_EQ(0, p.pvar_exists("NIMBO_PROJ_ENABLED_SUSPENDED", has));
    if (status == 1 && !has) {
      ASSERT_EQ(0, p.set_pvar("NIMBO_PROJ_ENABLED_SUSPENDED", "1", 0, ""));
    }
    if (status != 1 && has) {
      ASSERT_EQ(0, p.delete_pvar("NIMBO_PROJ_ENABLED_SUSPENDED", 0));
    }
  }
  bool exists(const SUM_VobObject& o) {
    int found = 0;
    EXPECT_EQ(0, o.exists(found));
    return found != 0;
  }
};

// ---- making, naming and titles ----

TEST_P(SumActLife, NamesComeFromTitlesAndTitlesFromNames) {
  struct Case {
    const char* name;
    const char* title;
    int status;
    const char* want_name;  // null: nothing made
    const char* want_title;
  } cases[] = {
      {"plain", "", 0, "plain", "plain"},
      {"", "Fix the  parser!", 0, "Fix_the_parser", "Fix the  parser!"},
      // The same title again gets a name of its own.
      {"", "Fix the parser", 0, "Fix_the_parser.1", "Fix the parser"},
      {"", " ..__!!", 1001, nullptr, nullptr},
      {"", "", 1001, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "|" + c.title);
    PrintCapture cap;
    TriggerLog log;
    SUM_Activity a;
    int st = fc() ? SUM_Activity::wkf_create(c.name, c.title, stream(), 0, "", "", a)
                  : SUM_Activity::create(c.name, c.title, stream(), 0, "", "", a);
    ASSERT_EQ(c.status, st) << cap.all(IMSG_ERROR);
    if (!c.want_name) {
      EXPECT_TRUE(a.is_null());
      EXPECT_NE("", cap.all(IMSG_ERROR));
      // Refused before the repository was asked: no post-operation.
      for (const auto& f : log.fired) EXPECT_EQ(0, f.second);
      continue;
    }
    SUM_String n, title;
    ASSERT_EQ(0, a.name(n));
    EXPECT_STREQ(c.want_name, n);
    ASSERT_EQ(0, a.title(title));
    EXPECT_STREQ(c.want_title, title);
    std::vector<std::pair<int, int>> want = {{58, 0}, {58, 1}};
    EXPECT_EQ(want, log.fired);
  }
}

TEST_P(SumActLife, ReadOnlyStreamsRefuseNewActivitiesUnlessSkipped) {
  // A locked stream still takes activities; one without a branch type never.
  SUM_EventInfo ev("", pvob, 0);
  ASSERT_EQ(0, vob_obj_lock(pvob.handle(), w->f.stream, 0, nullptr, 1, ev));
  SUM_Activity a;
  auto mk = [&](const char* name, int skip) {
    return fc() ? SUM_Activity::wkf_create(name, "", stream(), skip, "", "", a)
                : SUM_Activity::create(name, "", stream(), skip, "", "", a);
  };
  ASSERT_EQ(0, mk("on_locked", 0));
  SUM_BranchType brtype;
  ASSERT_EQ(0, sum_test_make_read_only(stream(), &brtype));
  PrintCapture cap;
  a = SUM_Activity();
  EXPECT_EQ(1001, mk("ro_refused", 0));
  EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("Cannot make activity in read only stream"))
      << cap.all(IMSG_ERROR);
  EXPECT_TRUE(a.is_null());
  EXPECT_EQ(0, mk("ro_skipped", 1));
  EXPECT_FALSE(a.is_null());
  ASSERT_EQ(0, sum_test_give_back_brtype(stream(), brtype));
  ASSERT_EQ(0, vob_obj_unlock(pvob.handle(), w->f.stream, ev));
}

TEST_P(SumActLife, RenamesThatClashFireNoTrigger) {
  SUM_Activity a = make("rn_a"), b = make("rn_b");
  {
    PrintCapture cap;
    TriggerLog log;
    EXPECT_EQ(1001, a.set_name("rn_b", ""));
    EXPECT_EQ(1001, a.set_name("bad/name", ""));
    EXPECT_TRUE(log.fired.empty());
    EXPECT_NE("", cap.all(IMSG_ERROR));
  }
  TriggerLog log;
  // The command layer's entry renames through the same checks.
  EXPECT_EQ(0, sum_act_set_name(a.dbid(), pvob.handle(), "rn_c", "renamed"));
  SUM_String n;
  ASSERT_EQ(0, a.name(n));
  EXPECT_STREQ("rn_c", n);
  std::vector<std::pair<int, int>> want = {{63, 0}, {63, 1}};
  EXPECT_EQ(want, log.fired);
  // A refused pre-operation leaves the name.
  log.refuse = {63};
  EXPECT_EQ(1001, a.set_name("rn_d", ""));
  ASSERT_EQ(0, a.name(n));
  EXPECT_STREQ("rn_c", n);
}

TEST_P(SumActLife, TitlesMirrorToALinkedRecordFirst) {
  SUM_Activity a = make("ti_a", "first");
  ASSERT_EQ(0, a.set_title("second", "", 0));
  SUM_String title;
  ASSERT_EQ(0, a.title(title));
  EXPECT_STREQ("second", title);
  if (fc()) {
    // An empty headline reads as the name.
    ASSERT_EQ(0, a.set_title("", "", 0));
    ASSERT_EQ(0, a.title(title));
    EXPECT_STREQ("ti_a", title);
  }
  // Linked: the tracking product hears first and its refusal keeps the title.
  bind_project(0);
  ASSERT_EQ(0, a.set_ov_enabled(SUM_OVEntityID("SAMPL", "Defect", "SAMPL01"), 1));
  nimbo_fake_set_status("SUM2OV_ActHeadChange", 9);
  EXPECT_EQ(9, a.set_title("third", "", 0));
  ASSERT_EQ(0, a.title(title));
  EXPECT_STRNE("third", title);
  nimbo_fake_set_status("SUM2OV_ActHeadChange", 0);
  EXPECT_EQ(0, a.set_title("third", "", 0));
  ASSERT_EQ(0, a.title(title));
  EXPECT_STREQ("third", title);
  // Suspended: no mirroring, the activity is marked instead.
  bind_project(1);
  nimbo_fake_reset();
  EXPECT_EQ(0, a.set_title("fourth", "", 0));
  EXPECT_TRUE(nimbo_fake_calls().empty());
  int marked = 0;
  ASSERT_EQ(0, a.modified_while_OV_suspended(marked));
  EXPECT_EQ(1, marked);
  ASSERT_EQ(0, a.clear_ov_enabled(0));
  bind_project(2);
}

// ---- removal ----

TEST_P(SumActLife, RemovalRefusalsAndRemoval) {
  SUM_Activity busy = make("rm_busy");
  ASSERT_EQ(0, add(busy, ver("act_one", 0), 0));
  {
    PrintCapture cap;
    int ok = 1;
    ASSERT_EQ(0, busy.ok_to_destroy(ok));
    EXPECT_EQ(0, ok);
    EXPECT_NE(
        std::string::npos,
        cap.all(IMSG_ERROR).find("Cannot remove an activity with versions in its change set"));
    EXPECT_EQ(1001, busy.destroy("", "", SUM_NamedObject::OV_DEFAULT));
    EXPECT_TRUE(exists(busy));
  }
  SUM_Activity gone = make("rm_gone");
  const SUM_Activity copy = gone;
  {
    TriggerLog log;
    log.refuse = {75};
    EXPECT_EQ(1001, gone.destroy("", "", SUM_NamedObject::OV_DEFAULT));
    EXPECT_TRUE(exists(copy));
  }
  TriggerLog log;
  ASSERT_EQ(0, gone.destroy("", "", SUM_NamedObject::OV_DEFAULT));
  EXPECT_TRUE(gone.is_null());
  EXPECT_FALSE(exists(copy));
  std::vector<std::pair<int, int>> want = {{75, 0}, {75, 1}};
  EXPECT_EQ(want, log.fired);
}

TEST_P(SumActLife, LinkedRemovalAsksAndTellsTheTrackingProductUnlessUndoing) {
  bind_project(0);
  struct Case {
    int behaviour;
    int supported, ok;
    int status;
    bool removed;
    std::vector<std::string> calls;
  } cases[] = {
      {0, 0, 1, 1001, false, {"ChkForOstrovaSupport"}},
      {0, 1, 0, 1001, false, {"ChkForOstrovaSupport", "SUM2OV_OKToDestroyAct|SAMPL07"}},
      {0,
       1,
       1,
       0,
       true,
       {"ChkForOstrovaSupport", "SUM2OV_OKToDestroyAct|SAMPL07", "SUM2OV_ActDestroy|SAMPL07|0"}},
      {2, 1, 0, 0, true, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    SUM_Activity a = make(("rm_linked" + std::to_string(n++)).c_str());
    ASSERT_EQ(0, a.set_ov_enabled(SUM_OVEntityID("SAMPL", "Defect", "SAMPL07"), 1));
    const SUM_Activity copy = a;
    nimbo_fake_reset();
    nimbo_fake_set_status("ChkForOstrovaSupport", c.supported ? 0 : 1);
    nimbo_fake_set_ok_to_destroy(c.ok);
    PrintCapture cap;
    EXPECT_EQ(c.status, a.destroy("", "", static_cast<SUM_NamedObject::OVBehavior>(c.behaviour)));
    EXPECT_EQ(c.removed, !exists(copy));
    EXPECT_EQ(c.calls, nimbo_fake_calls());
  }
  bind_project(2);
}

// ---- moves between change sets ----

TEST_P(SumActLife, MovesAreGuarded) {
  SUM_Activity from = make("mv_from"), to = make("mv_to");
  SUM_Version v = ver("act_one", 1);
  ASSERT_EQ(0, add(from, v, 0));
  auto moved = [&] { return in_cset(to, v) == 1 && in_cset(from, v) == 0; };
  auto untouched = [&] { return in_cset(to, v) == 0 && in_cset(from, v) == 1; };
  {
    SCOPED_TRACE("not in the source");
    PrintCapture cap;
    EXPECT_EQ(1001, to.move_change_set_version(v, from, "", ""));
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("change set of activity \"mv_to\""))
        << cap.all(IMSG_ERROR);
    EXPECT_TRUE(untouched());
  }
  {
    SCOPED_TRACE("locked");
    SUM_EventInfo ev("", pvob, 0);
    ASSERT_EQ(0, vob_obj_lock(pvob.handle(), to.dbid(), 0, nullptr, 0, ev));
    PrintCapture cap;
    EXPECT_EQ(1001, from.move_change_set_version(v, to, "", ""));
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("Activity \"mv_to\" is locked"));
    ASSERT_EQ(0, vob_obj_unlock(pvob.handle(), to.dbid(), ev));
    EXPECT_TRUE(untouched());
  }
  for (int side : {0, 1}) {
    SCOPED_TRACE(side ? "refused by the destination's trigger" : "refused by the source's");
    TriggerLog log;
    log.refuse_nth = side;
    EXPECT_EQ(1001, from.move_change_set_version(v, to, "", ""));
    EXPECT_TRUE(untouched());
  }
  {
    SCOPED_TRACE("refused by the tracking product");
    bind_project(0);
    nimbo_fake_set_status("ValidateCanMoveVersion", 5);
    EXPECT_EQ(5, from.move_change_set_version(v, to, "", ""));
    EXPECT_TRUE(untouched());
    std::vector<std::string> want = {"ValidateCanMoveVersion|mv_from|mv_to"};
    EXPECT_EQ(want, nimbo_fake_calls());
    bind_project(2);
  }
  {
    SCOPED_TRACE("another replica's master");
    tv_testing::BlFixture bl(pvob.handle(), w->f.project);
    uint32_t replica = bl.make_replica(fc() ? "far_fc" : "far_old");
    ASSERT_TRUE(bl.ok()) << bl.error();
    SUM_Activity far = make("mv_far");
    SUM_EventInfo ev("", pvob, 0);
    ASSERT_EQ(0, vob_obj_set_master_int(pvob.handle(), far.dbid(), replica, 0, 0, 0, ev, 0));
    PrintCapture cap;
    EXPECT_EQ(1001, from.move_change_set_version(v, far, "", ""));
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("Master replica of activity \"mv_far\""));
    EXPECT_TRUE(untouched());
  }
  TriggerLog log;
  ASSERT_EQ(0, from.move_change_set_version(v, to, "", ""));
  EXPECT_TRUE(moved());
  std::vector<std::pair<int, int>> want = {{63, 0}, {63, 0}, {63, 1}, {63, 1}};
  EXPECT_EQ(want, log.fired);
}

TEST_P(SumActLife, ACheckedOutVersionStaysInARunningIntegration) {
  // act_two holds d1 checked out; deliver_running is a running deliver.
  const auto& two = w->f.activity("act_two");
  SUM_Version co;
  for (const auto& v : two.versions)
    if (v.checked_out) co = SUM_Version(SUM_Vob(v.vob), v.ver);
  ASSERT_FALSE(co.is_null());
  SUM_Activity running, other = make("mv_other");
  ASSERT_EQ(0, SUM_Activity::construct_from_selector("activity:deliver_running", pvob, running));
  ASSERT_EQ(0, add(running, co, 1));
  PrintCapture cap;
  EXPECT_EQ(1001, running.move_change_set_version(co, other, "", ""));
  EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("deliver or rebase operation in progress"));
  EXPECT_EQ(1, in_cset(running, co));
  // Once the operation is complete it may go.
  ASSERT_EQ(0, running.complete_integration_act());
  EXPECT_EQ(0, running.move_change_set_version(co, other, "", ""));
  EXPECT_EQ(1, in_cset(other, co));
  ASSERT_EQ(0, running.init_integration_act());
}

// ---- change sets through the version-control callback ----

// The merge engine's callback record, recording what each call is told.
struct Phases {
  std::vector<std::string> seen;  // "<version>:<phase>"
  std::vector<uint32_t> done;     // the versions of phase 3, in order
  std::vector<int> kinds;         // the kind word of every call
  int stop_at = -1;               // the call that asks to stop (from 0)
  cmd_findmerge_cb record{};
  Phases() {
    record.verctl.context = this;  // the record's own word comes back unchanged
    record.verctl_fn = cb;
  }
  static void cb(cmd_findmerge_cb* r, int* stop) {
    auto* self = static_cast<Phases*>(r->verctl.context);
    self->seen.push_back(std::to_string(r->verctl.cset_ver) + ":" + std::to_string(r->verctl.step));
    self->kinds.push_back(r->verctl.success);
    if (r->verctl.step == SUM_VERCTL_SUCCEEDED) self->done.push_back(r->verctl.cset_ver);
    *stop = static_cast<int>(self->seen.size()) - 1 == self->stop_at ? 1 : 0;
  }
};

// The versions in the order the walk takes them: the merge engine's sort of
// their keys, from the last key.  The fixture's elements are all
// directories, so every key is a directory version's.
std::vector<uint32_t> engine_walk(const std::vector<tv_testing::MethodVersion>& vs) {
  std::vector<fcset_key_t> keys;
  for (const auto& v : vs) keys.push_back({v.vob, v.elem, v.ver, 3});
  cmd_findmerge_sort_cset(keys.data(), static_cast<int>(keys.size()));
  std::vector<uint32_t> out;
  for (size_t i = keys.size(); i-- > 0;) out.push_back(keys[i].ver);
  return out;
}

// A view "tv" answered by hooks: it sees every element as /tv/<dbid>.
struct HookedView {
  vob_view_hooks_t hooks{};
  HookedView() {
    hooks.version = VOB_VIEW_HOOKS_VERSION;
    hooks.size = sizeof hooks;
    hooks.view_by_tag = [](void*, const char* tag, vob_view_ident_t* v) {
      if (std::strcmp(tag, "tv") != 0) return 1002;
      *v = vob_view_ident_t{};
      std::memset(&v->uuid, 7, sizeof v->uuid);
      std::snprintf(v->tag, sizeof v->tag, "tv");
      std::snprintf(v->host, sizeof v->host, "localhost");
      std::snprintf(v->storage, sizeof v->storage, "/tmp/tv.vws");
      return 0;
    };
    hooks.obj_to_pname = [](void*, const char* tag, vob_vob_h_t_struct*, uint32_t elem, size_t size,
                            char* out) {
      if (std::strcmp(tag, "tv") != 0) return 1002;
      std::snprintf(out, size, "/tv/%u", elem);
      return 0;
    };
    vob_view_set_hooks(&hooks);
  }
  ~HookedView() { vob_view_set_hooks(nullptr); }
  HookedView(const HookedView&) = delete;
  HookedView& operator=(const HookedView&) = delete;
};

// The hooked view "tv" is attached to no stream, which setting an activity
// through the view requires: the tests of leaving views record it directly.
int set_in_tv(const SUM_Activity& a) {
  SUM_EventInfo ev(nullptr, a.vob(), 0);
  return vob_wkf_view_set_activity(a.vob().handle(), "tv", a.dbid(), ev);
}

TEST_P(SumActLife, AViewsActivityIsSetAndUnsetFromAllViews) {
  HookedView hv;
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("tv", view));
  SUM_Activity a = make("vw_a");
  ASSERT_EQ(0, set_in_tv(a));
  uint32_t set = 0;
  ASSERT_EQ(0, vob_wkf_view_get_activity(pvob.handle(), "tv", &set));
  EXPECT_EQ(a.dbid(), set);
  // Linked: the tracking product hears that the activity left its view.
  bind_project(0);
  ASSERT_EQ(0, a.set_ov_enabled(SUM_OVEntityID("SAMPL", "Defect", "SAMPL09"), 1));
  nimbo_fake_reset();
  ASSERT_EQ(0, a.unset_from_all_views(""));
  EXPECT_EQ(1002, vob_wkf_view_get_activity(pvob.handle(), "tv", &set));
  std::vector<std::string> want = {"SUM2OV_ActViewChange|vw_a|"};
  EXPECT_EQ(want, nimbo_fake_calls());
  ASSERT_EQ(0, a.clear_ov_enabled(0));
  bind_project(2);
  // Checkouts in the change set keep it set unless allowed.
  SUM_Activity b = make("vw_b");
  const auto& two = w->f.activity("act_two");
  for (const auto& v : two.versions) {
    if (v.checked_out) {
      ASSERT_EQ(0, add(b, SUM_Version(SUM_Vob(v.vob), v.ver), 1));
    }
  }
  ASSERT_EQ(0, set_in_tv(b));
  PrintCapture cap;
  EXPECT_EQ(1001, b.unset_from_all_views("", 0, 0));
  EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("while checkouts exist"));
  EXPECT_EQ(0, b.unset_from_all_views("", 0, 1));
  EXPECT_EQ(1002, vob_wkf_view_get_activity(pvob.handle(), "tv", &set));
}

TEST_P(SumActLife, ChangeSetCheckinPhasesCountsAndStops) {
  HookedView hv;
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("tv", view));
  const auto& one = w->f.activity("act_one").versions;
  // Two versions of d1: the engine takes the older first, against the
  // change set's order, so the walk cannot keep that order and pass.
  const std::vector<uint32_t> walk = engine_walk(one);
  ASSERT_NE((std::vector<uint32_t>{one[2].ver, one[1].ver, one[0].ver}), walk);
  auto each = [&](std::initializer_list<int> phases) {
    std::vector<std::string> want;
    for (uint32_t v : walk)
      for (int p : phases) want.push_back(std::to_string(v) + ":" + std::to_string(p));
    return want;
  };
  {
    SCOPED_TRACE("nothing checked out: every version passed over, in the engine's order");
    Phases p;
    int stopped = 1, count = 7;
    EXPECT_EQ(0, act("act_one").checkin(view, p.record, stopped, "", 0, &count));
    EXPECT_EQ(0, stopped);
    EXPECT_EQ(0, count);
    EXPECT_EQ(each({0, 1, 4}), p.seen);
    EXPECT_EQ(std::vector<int>(p.seen.size(), SUM_VERCTL_CHECKIN), p.kinds);
  }
  for (int at : {0, 1}) {
    SCOPED_TRACE("a stop request ends the walk at once");
    Phases p;
    p.stop_at = at;
    int stopped = 0;
    EXPECT_EQ(0, act("act_one").uncheckout(view, p.record, stopped, "", 0, nullptr));
    EXPECT_EQ(1, stopped);
    const std::string first = std::to_string(walk[0]);
    std::vector<std::string> want = {first + ":0"};
    if (at == 1) want.push_back(first + ":1");
    want.push_back(first + ":4");
    EXPECT_EQ(want, p.seen);
    EXPECT_EQ(std::vector<int>(p.seen.size(), SUM_VERCTL_UNCHECKOUT), p.kinds);
  }
  {
    SCOPED_TRACE("count only: the checkout is counted, nothing changes");
    Phases p;
    int stopped = 0, count = 0;
    EXPECT_EQ(0, act("act_two").checkin(view, p.record, stopped, "", 1, &count));
    EXPECT_EQ(1, count);
    int has = 0;
    ASSERT_EQ(0, act("act_two").has_checkouts(has));
    EXPECT_EQ(1, has);
  }
  {
    SCOPED_TRACE("a view that does not see the elements: every version fails, all are tried");
    SUM_View blind;
    ASSERT_EQ(0, SUM_View::construct_from_tag("blind", blind));
    Phases p;
    int stopped = 0;
    EXPECT_EQ(1001, act("act_one").checkin(blind, p.record, stopped, "", 0, nullptr));
    EXPECT_EQ(0, stopped);
    EXPECT_EQ(each({0, 4}), p.seen);
  }
}

// Real checkouts in the view, recorded in the change set against the
// engine's order, are checked in (or undone) one by one in the engine's
// order, each told to the callback as it succeeds.
TEST_P(SumActLife, ChangeSetCheckinGoesInTheEnginesOrder) {
  HookedView hv;
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("tv", view));
  vob_vob_h_t_struct* h = w->f.cvob2;
  const uint32_t e1 = w->f.activity("act_one").versions[2].elem;
  ASSERT_LT(e1, w->f.loose);
  struct Case {
    const char* what;
    int kind;
  } cases[] = {{"vc_undo", SUM_VERCTL_UNCHECKOUT}, {"vc_ci", SUM_VERCTL_CHECKIN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SUM_Activity a = make(c.what);
    std::vector<tv_testing::MethodVersion> outs;
    for (uint32_t elem : {w->f.loose, e1}) {  // the change set's order
      SUM_EventInfo ev("", SUM_Vob(h), 0);
      uint32_t co = 0;
      ASSERT_EQ(0, vob_utl_checkout_pvt(h, nullptr, nullptr, elem, 0, 0, "tv", VOB_CO_NDATA,
                                        nullptr, 0, ev, nullptr, nullptr, 0, &co));
      ASSERT_EQ(0, add(a, SUM_Version(SUM_Vob(h), co), 1));
      outs.push_back({h, elem, co, true});
    }
    const std::vector<uint32_t> walk = engine_walk(outs);
    ASSERT_EQ((std::vector<uint32_t>{outs[0].ver, outs[1].ver}), walk);
    Phases p;
    int stopped = 0;
    PrintCapture cap;
    auto op = c.kind == SUM_VERCTL_CHECKIN ? &SUM_Activity::checkin : &SUM_Activity::uncheckout;
    EXPECT_EQ(0, (a.*op)(view, p.record, stopped, "", 0, nullptr)) << cap.all(IMSG_ERROR);
    EXPECT_EQ(0, stopped);
    EXPECT_EQ(walk, p.done);
    EXPECT_EQ(std::vector<int>(p.seen.size(), c.kind), p.kinds);
    for (const auto& o : outs) {
      uint32_t branch = 0, ver = 0;
      ASSERT_EQ(0, vob_elem_get_main_branch(h, o.elem, &branch));
      EXPECT_EQ(1002, vob_branch_get_ckout_ver(h, branch, "tv", &ver)) << o.elem;
    }
  }
}

// ---- tasks ----

TEST_P(SumActLife, TasksInBatchesAndOnAnOlderRepository) {
  SUM_Activity a = make("tk_a");
  SUM_TaskList all;
  for (int i = 0; i < 23; i++)
    all.append(SUM_Task(SUM_String(("cq://SAMPL/" + std::to_string(i)).c_str())));
  if (!fc()) {
    EXPECT_EQ(1001, a.add_task(all[0]));
    EXPECT_EQ(1001, a.set_tasks(all));
    SUM_TaskList got;
    EXPECT_EQ(0, a.get_tasks(got));
    EXPECT_TRUE(got.is_empty());
    int has = 1;
    EXPECT_EQ(0, a.has_task(has));
    EXPECT_EQ(0, has);
    return;
  }
  int has = 1;
  ASSERT_EQ(0, a.has_task(has));
  EXPECT_EQ(0, has);
  ASSERT_EQ(0, a.set_tasks(all));
  SUM_TaskList got;
  got.append(SUM_Task(SUM_String("keep:me")));  // appended to, not cleared
  ASSERT_EQ(0, a.get_tasks(got));
  ASSERT_EQ(24u, got.length());
  for (unsigned i = 0; i < all.length(); i++) EXPECT_GE(got.find(all[i]), 1) << i;
  ASSERT_EQ(0, a.rm_task(all[3]));
  ASSERT_EQ(0, a.add_task(SUM_Task(SUM_String("cq://SAMPL/new"))));
  SUM_TaskList after;
  ASSERT_EQ(0, a.get_tasks(after));
  EXPECT_EQ(23u, after.length());
  EXPECT_LT(after.find(all[3]), 0);
  ASSERT_EQ(0, a.set_tasks(SUM_TaskList()));
  ASSERT_EQ(0, a.has_task(has));
  EXPECT_EQ(0, has);
  // Texts that cannot be URIs are refused on the way in.
  EXPECT_NE(0, a.add_task(SUM_Task(SUM_String(""))));
  // The integration layer's "id@provider" form reads back as stored.
  SUM_TaskList plain;
  plain.append(SUM_Task(SUM_String("5@p1")));
  plain.append(SUM_Task(SUM_String("cr:6@p1")));
  ASSERT_EQ(0, a.set_tasks(plain));
  SUM_TaskList back;
  ASSERT_EQ(0, a.get_tasks(back));
  EXPECT_EQ(plain, back);
}

TEST(SumTask, UrisAndListsOfThem) {
  struct {
    const char* text;
    int ok;
  } rows[] = {{"cq://SAMPL/1", 1}, {"x:y", 1},      {"", 0},        {"1cq://a", 0},
              {"cq//no-colon", 0}, {"cq://a b", 0}, {"cq:\x01", 0}, {":x", 0}};
  for (const auto& r : rows)
    EXPECT_EQ(r.ok, sum_task_uri_is_valid(r.text, std::strlen(r.text))) << r.text;
  EXPECT_EQ(0, sum_task_uri_is_valid(std::string(2049, 'a').c_str(), 2049));
  // The same URI twice: find gives the first; removing it leaves the second.
  SUM_TaskList l;
  SUM_Task a(SUM_String("t:a")), b(SUM_String("t:b"));
  l.append(a);
  l.append(b);
  l.append(a);
  EXPECT_EQ(0, l.find(a));
  l.remove(0u);
  EXPECT_EQ(1, l.find(a));
  EXPECT_TRUE(SUM_Task().is_null());
}

// ---- the tracking product's link ----

TEST(SumOVEntityID, IdentityIgnoresCaseAndFieldNames) {
  SUM_OVEntityID a("SAMPL", "Defect", "SAMPL01"), b("sampl", "DEFECT", "sampl01");
  EXPECT_TRUE(a == b);
  b.set_headline_field("Headline");
  b.set_connection_name("c2");
  EXPECT_TRUE(a == b);
  b.set_entity_dbid("33");
  EXPECT_TRUE(a != b);
  SUM_OVEntityID n;
  EXPECT_TRUE(n.is_null());
  n.set_headline_field("H");
  n.set_null();
  SUM_String h;
  n.headline_field(h);
  EXPECT_STREQ("H", h);
  // Record texts with control characters or without bounds are no names.
  EXPECT_EQ(1, SUM_OVEntityID::is_valid_name_text("SAMPL0001", 9));
  EXPECT_EQ(0, SUM_OVEntityID::is_valid_name_text("A\nB", 3));
  EXPECT_EQ(0, SUM_OVEntityID::is_valid_name_text("", 0));
  EXPECT_EQ(0, SUM_OVEntityID::is_valid_name_text(std::string(256, 'x').c_str(), 256));
}

TEST_P(SumActLife, LinkChecksWithAndWithoutCheck) {
  const SUM_OVEntityID rec("SAMPL", "Defect", "SAMPL02");
  SUM_Activity a = make("ov_a");
  struct Step {
    const char* what;
    int project;  // 0 enabled, 1 suspended, 2 not enabled
    std::function<int()> run;
    int status;
    const char* message;  // in the errors, null when none
  };
  std::vector<Step> steps = {
      {"link, project not enabled", 2, [&] { return a.set_ov_enabled(rec, 1); }, 1001,
       "is not Ostrova-enabled"},
      {"link unchecked", 2, [&] { return a.set_ov_enabled(rec, 0); }, 0, nullptr},
      {"linked, project not enabled", 2,
       [&] {
         int linked = 0;
         return a.is_ov_enabled(linked, 1);
       },
       1001, "is linked, but its project"},
      {"unchecked read", 2,
       [&] {
         int linked = 0;
         int st = a.is_ov_enabled(linked, 0);
         return st ? st : linked == 1 ? 0 : 99;
       },
       0, nullptr},
      {"link again", 0, [&] { return a.set_ov_enabled(rec, 1); }, 1001, "it already is"},
      {"unlink, project enabled", 0, [&] { return a.clear_ov_enabled(1); }, 1001,
       "cannot be unlinked, its project"},
      {"unlink, suspended", 1, [&] { return a.clear_ov_enabled(1); }, 1001,
       "cannot be unlinked, its project"},
      {"unlink", 2, [&] { return a.clear_ov_enabled(1); }, 0, nullptr},
      {"unlink again", 2, [&] { return a.clear_ov_enabled(1); }, 1001, "already is"},
      {"not linked, project enabled", 0,
       [&] {
         int linked = 0;
         return a.is_ov_enabled(linked, 1);
       },
       1001, "is not linked, but its project"},
      {"suspended: no comparison", 1,
       [&] {
         int linked = 0;
         return a.is_ov_enabled(linked, 1);
       },
       0, nullptr},
      {"other database", 0,
       [&] { return a.set_ov_enabled(SUM_OVEntityID("OTHER", "Defect", "X1"), 1); }, 1001,
       "references incorrect Ostrova database"},
      {"database compared ignoring case", 0,
       [&] { return a.set_ov_enabled(SUM_OVEntityID("sampl", "Defect", "X1"), 1); }, 0, nullptr},
      {"bound record", 0,
       [&] {
         SUM_OVEntityID out;
         int st = a.bound_ov_entity_id(out, 1);
         return st ? st : out == SUM_OVEntityID("SAMPL", "Defect", "X1") ? 0 : 99;
       },
       0, nullptr},
      {"half linked, even unchecked", 0,
       [&] {
         EXPECT_EQ(0, a.set_pvar("NIMBO_ACT_DISPLAY_NAME", "", 0, ""));
         int linked = 0;
         return a.is_ov_enabled(linked, 0);
       },
       1001, "has inconsistent linking"},
      {"damaged record text", 0,
       [&] {
         EXPECT_EQ(0, a.set_pvar("NIMBO_ACT_DISPLAY_NAME",
                                 "X\x01"
                                 "1",
                                 0, ""));
         int linked = 0;
         return a.is_ov_enabled(linked, 0);
       },
       1001, "has inconsistent linking"},
      {"should be linked", 0,
       [&] {
         EXPECT_EQ(0, a.clear_ov_enabled(0));
         SUM_OVEntityID out;
         return a.bound_ov_entity_id(out, 1);
       },
       1001, "should be linked, but is not"},
      {"unlinked record, unchecked", 2,
       [&] {
         SUM_OVEntityID out;
         int st = a.bound_ov_entity_id(out, 0);
         SUM_String def, disp;
         out.entitydef_name(def);
         out.display_name(disp);
         return st ? st : (def.IsEmpty() && disp.IsEmpty()) ? 0 : 99;
       },
       0, nullptr},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(s.what);
    bind_project(s.project);
    PrintCapture cap;
    EXPECT_EQ(s.status, s.run());
    const std::string err = cap.all(IMSG_ERROR);
    if (s.message) {
      EXPECT_NE(std::string::npos, err.find("data\ninconsistency may exist")) << err;
      EXPECT_NE(std::string::npos, err.find(s.message)) << err;
    }
  }
  bind_project(2);
}

TEST_P(SumActLife, ChangeActivityPoliciesRunAroundTheCommand) {
  HookedView hv;
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("tv", view));
  SUM_Activity a = make("pol_a");
  {
    PrintCapture cap;
    EXPECT_EQ(1001, a.ovaction_preop(""));
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("is not Ostrova enabled"));
  }
  bind_project(0);
  ASSERT_EQ(0, a.set_ov_enabled(SUM_OVEntityID("SAMPL", "Defect", "SAMPL11"), 1));
  ASSERT_EQ(0, set_in_tv(a));
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> statuses;
    std::vector<std::string> policies_on;
    int status;
    bool unset;                     // the activity left its view
    std::vector<std::string> runs;  // the policies run, in order
  } cases[] = {
      {"no policy", {}, {}, 0, false, {}},
      {"both after-change policies",
       {},
       {"DoOVActionAfterChact", "DoOVTransAfterChact"},
       0,
       true,
       {"DoOVActionAfterChact_RunPolicy|pol_a", "DoOVTransAfterChact_RunPolicy|pol_a"}},
      {"the action policy fails",
       {{"DoOVActionAfterChact_RunPolicy", 4}},
       {"DoOVActionAfterChact", "DoOVTransAfterChact"},
       4,
       false,
       {"DoOVActionAfterChact_RunPolicy|pol_a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, set_in_tv(a));
    nimbo_fake_reset();
    for (const auto& [call, st] : c.statuses) nimbo_fake_set_status(call, st);
    for (const auto& p : c.policies_on) nimbo_fake_set_policy(p, 1);
    PrintCapture cap;
    cmd_findmerge_cb cb{};
    EXPECT_EQ(c.status, a.ovaction(view, "", cb));
    std::vector<std::string> runs;
    for (const auto& call : nimbo_fake_calls())
      if (call.find("_RunPolicy") != std::string::npos) runs.push_back(call);
    EXPECT_EQ(c.runs, runs);
    uint32_t set = 0;
    EXPECT_EQ(c.unset ? 1002 : 0, vob_wkf_view_get_activity(pvob.handle(), "tv", &set));
  }
  // Suspended: refused before any policy.
  bind_project(1);
  nimbo_fake_reset();
  PrintCapture cap;
  EXPECT_EQ(1001, a.ovaction_postop(""));
  EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("suspended mode"));
  ASSERT_EQ(0, a.clear_ov_enabled(0));
  bind_project(2);
}

// ---- components ----

TEST_P(SumActLife, ComponentCreationRefusals) {
  const auto& cb = w->f.component("cb");
  SUM_Vob cvob1(w->f.cvob1), cvob2(w->f.cvob2);
  unsigned root1 = 0;
  ASSERT_EQ(0, cvob1.wk_obj(VOB_WKOBJ_ROOT_DIR, root1));
  // cb_root/e1: a directory catalogued below the repository root.
  uint32_t e1 = 0;
  for (const auto& v : w->f.activity("act_one").versions)
    if (v.vob == w->f.cvob2) e1 = v.elem;
  ASSERT_NE(0u, e1);
  struct Case {
    const char* what;
    SUM_Element root;
    int status;
    const char* message;
  } cases[] = {
      {"repository root that has a component", SUM_Element(cvob1, root1), 1072,
       "already contains components"},
      {"root below a subdirectory", SUM_Element(cvob2, e1), 1072,
       "must be a top-level VOB directory"},
      {"root of another component", SUM_Element(cvob2, cb.root), 1072,
       "is a member of another component"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PrintCapture cap;
    TriggerLog log;
    SUM_Component out;
    EXPECT_EQ(c.status, SUM_Component::create(pvob, "cx_refused", c.root, "", "", out));
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find(c.message)) << cap.all(IMSG_ERROR);
    EXPECT_TRUE(out.is_null());
    EXPECT_TRUE(log.fired.empty());
  }
  // The initial baseline's name taken: error 3, nothing is left behind.
  tv_testing::BlFixture bl(pvob.handle(), w->f.project);
  bl.component_baseline(w->f.component("cc").dbid, "cy_INITIAL");
  ASSERT_TRUE(bl.ok()) << bl.error();
  PrintCapture cap;
  SUM_Component out;
  EXPECT_NE(0, SUM_Component::create(pvob, "cy", SUM_Element(), "", "", out));
  EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("Cannot create initial baseline"));
  EXPECT_TRUE(out.is_null());
  SUM_Component found;
  EXPECT_NE(0, SUM_Component::construct_from_selector("component:cy", pvob, found));
}

TEST_P(SumActLife, ComponentsAreMadeAndRemovedWhole) {
  SUM_Vob cvob2(w->f.cvob2);
  SUM_Element loose(cvob2, w->f.loose);
  SUM_Component c;
  ASSERT_EQ(0, SUM_Component::create(pvob, "cl", loose, "", "", c));
  uint32_t crde = 0, recorded = 0;
  ASSERT_EQ(0, vob_elem_get_crde(cvob2.handle(), loose.dbid(), &crde));
  EXPECT_EQ(loose.dbid(), crde);
  SUM_String entry;
  ASSERT_EQ(0, c.crde_relpath(entry));
  ASSERT_EQ(0, vob_nsdir_get_component(cvob2.handle(), entry, &recorded));
  EXPECT_EQ(loose.dbid(), recorded);
  SUM_Element root;
  ASSERT_EQ(0, c.crde(root));
  EXPECT_EQ(loose, root);

  SUM_ProjectList projects;
  {
    PrintCapture cap;
    ASSERT_EQ(0, c.destroy_check(projects));
    // Every component of its repository counts as modifiable for now.
    EXPECT_EQ(1u, projects.length());
    EXPECT_NE(std::string::npos, cap.all(IMSG_WARNING).find("lists this component"));
  }
  const SUM_Component copy = c;
  SUM_Baseline initial;
  ASSERT_EQ(0, c.initial_baseline(initial));
  {
    // A refused trigger takes nothing from the root.
    TriggerLog refusing;
    refusing.refuse = {106};
    EXPECT_EQ(1001, c.destroy("", "", projects));
    ASSERT_EQ(0, vob_elem_get_crde(cvob2.handle(), loose.dbid(), &crde));
    EXPECT_EQ(loose.dbid(), crde);
    EXPECT_EQ(0, vob_nsdir_get_component(cvob2.handle(), entry, &recorded));
    EXPECT_TRUE(exists(copy));
  }
  ASSERT_EQ(0, c.destroy("", "", projects));
  EXPECT_TRUE(c.is_null());
  EXPECT_FALSE(exists(copy));
  ASSERT_EQ(0, vob_elem_get_crde(cvob2.handle(), loose.dbid(), &crde));
  EXPECT_EQ(0u, crde);
  EXPECT_EQ(1002, vob_nsdir_get_component(cvob2.handle(), entry, &recorded));
  // The initial baseline went with it.
  vob_mtype_t gone = 0;
  EXPECT_NE(0, vob_obj_get_mtype(pvob.handle(), initial.dbid(), &gone)) << gone;
  // Both repositories are sound after the removal.
  vob_ob_end_reads();
  for (const char* leaf : {"_pvob.vbs", "_cvob2.vbs"}) {
    const std::string storage = w->dir + "/" + w->f.tag + leaf;
    auto r = tv_testing::run(
        {tv_testing::bin_dir() + "/tvdb", "check", storage + "/db/vob_db.dbd", storage + "/db"});
    EXPECT_EQ(0, r.status) << leaf << r.out << r.err;
  }
}

TEST_P(SumActLife, ComponentRemovalRefusals) {
  // Two baselines on its own timeline and its initial baseline under a
  // stream: both reasons are given.
  SUM_Component c;
  ASSERT_EQ(0, SUM_Component::create(pvob, "cz", SUM_Element(), "", "", c));
  tv_testing::BlFixture bl(pvob.handle(), w->f.project);
  bl.component_baseline(c.dbid(), "cz_2");
  SUM_Baseline initial;
  ASSERT_EQ(0, c.initial_baseline(initial));
  bl.make_timeline(w->f.stream, c.dbid(), pvob.handle(), initial.dbid());
  ASSERT_TRUE(bl.ok()) << bl.error();
  PrintCapture cap;
  SUM_ProjectList none;
  EXPECT_EQ(1001, c.destroy("", "", none));
  const std::string err = cap.all(IMSG_ERROR);
  EXPECT_NE(std::string::npos, err.find("has baselines other than the initial")) << err;
  EXPECT_NE(std::string::npos, err.find("being used")) << err;
  EXPECT_TRUE(exists(c));
}

TEST_P(SumActLife, AKilledComponentRemovalLeavesItWhole) {
  SUM_Component c;
  ASSERT_EQ(0, SUM_Component::create(pvob, fc() ? "ck_fc" : "ck_old", SUM_Element(), "", "", c));
  const std::string storage = w->dir + "/" + w->f.tag + "_pvob.vbs";
  vob_ob_end_reads();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TVANE_FAULT_POINT", "vob.wkf.object_delete", 1);
    SUM_ProjectList none;
    _exit(c.destroy("", "", none) == 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  auto r = tv_testing::run(
      {tv_testing::bin_dir() + "/tvdb", "check", storage + "/db/vob_db.dbd", storage + "/db"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(exists(c));
  SUM_Baseline initial;
  EXPECT_EQ(0, c.initial_baseline(initial));
  // The initial baseline is removed in the same transaction: it stays too.
  vob_mtype_t m = 0;
  EXPECT_EQ(0, vob_obj_get_mtype(pvob.handle(), initial.dbid(), &m));
  SUM_ProjectList none;
  EXPECT_EQ(0, c.destroy("", "", none));
  EXPECT_NE(0, vob_obj_get_mtype(pvob.handle(), initial.dbid(), &m));
}

// Acts as another user for the scope (the process keeps its open
// repositories): the superuser's effective identity is given up and back.
struct AsOtherUser {
  bool ok = geteuid() == 0 && seteuid(65534) == 0;
  ~AsOtherUser() {
    if (ok) {
      EXPECT_EQ(0, seteuid(0));
    }
  }
};

TEST_P(SumActLife, OnlyTheOwnerOrTheSuperuserMakesOrRemoves) {
  SUM_Activity a = make("own_a");
  SUM_Component c;
  ASSERT_EQ(0, SUM_Component::create(pvob, fc() ? "own_fc" : "own_old", SUM_Element(), "", "", c));
  const SUM_Component copy = c;
  {
    AsOtherUser other;
    if (!other.ok) GTEST_SKIP() << "needs the superuser to act as another user";
    PrintCapture cap;
    SUM_ProjectList none;
    EXPECT_EQ(1051, c.destroy("", "", none));
    SUM_Component made;
    EXPECT_EQ(1051, SUM_Component::create(pvob, "theirs", SUM_Element(), "", "", made));
    EXPECT_NE(std::string::npos,
              cap.all(IMSG_ERROR).find("not project VOB owner or privileged user"));
    // The repository refuses whoever asks, whatever the layer above checked.
    SUM_EventInfo ev("", pvob, 0);
    EXPECT_EQ(1051, (fc() ? vob_wkf_activity_delete(pvob.handle(), a.dbid(), ev)
                          : vob_act_delete(pvob.handle(), a.dbid(), 0, 0, 0, "", ev)));
    EXPECT_EQ(1051, a.destroy("", "", SUM_NamedObject::OV_DEFAULT));
  }
  EXPECT_TRUE(exists(copy));
  EXPECT_TRUE(exists(a));
  SUM_ProjectList none;
  EXPECT_EQ(0, c.destroy("", "", none));
  EXPECT_EQ(0, a.destroy("", "", SUM_NamedObject::OV_DEFAULT));
}

INSTANTIATE_TEST_SUITE_P(Schemes, SumActLife,
                         ::testing::Values(MethodScheme::first_class, MethodScheme::older),
                         [](const auto& i) {
                           return i.param == MethodScheme::first_class ? std::string("FirstClass")
                                                                       : std::string("Older");
                         });

}  // namespace
