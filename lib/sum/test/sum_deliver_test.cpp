// SUM_Deliver on the method fixture's world (first-class objects), one
// world for the whole program.  Every case makes its own streams (each
// with a ca timeline founded on ca_INITIAL) and its own activities, so
// the cases stay apart.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_context_merge.h"
#include "sum/sum_deliver.h"
#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sum/sum_trigger.h"
#include "sum/sumui_deliver.h"
#include "sum/sum_version.h"
#include "sum_capture.h"
#include "sum_read_only.h"
#include "sum_stream_view.h"
#include "sumui_script.h"
#include "testing/catalogue_view.h"
#include "testing/method_bl_fixture.h"
#include "testing/method_fixture.h"
#include "testing/support.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "vob/vob_view.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_cspec.h"
#include "sum_policy_set.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

// Views "tv..." answered by hooks: each sees every element as /tv/<dbid>.
struct HookedView {
  vob_view_hooks_t hooks{};
  vob_view_hooks_t before{};
  bool had = false;
  HookedView() {
    hooks.version = VOB_VIEW_HOOKS_VERSION;
    hooks.size = sizeof hooks;
    // The stream a real view keeps is still the view library's answer.
    if (const vob_view_hooks_t* prev = vob_view_get_hooks()) {
      before = *prev;
      had = true;
      hooks.get_stream = prev->get_stream;
    }
    hooks.view_by_tag = [](void*, const char* tag, vob_view_ident_t* v) {
      if (std::strncmp(tag, "tv", 2) != 0) return 1002;
      *v = vob_view_ident_t{};
      std::memset(&v->uuid, 7, sizeof v->uuid);
      // Each tag its own identity.
      for (size_t i = 0; tag[i] && i < sizeof v->uuid.bytes; i++)
        v->uuid.bytes[i] = static_cast<uint8_t>(tag[i]);
      std::snprintf(v->tag, sizeof v->tag, "%s", tag);
      std::snprintf(v->host, sizeof v->host, "localhost");
      std::snprintf(v->storage, sizeof v->storage, "/tmp/tv.vws");
      return 0;
    };
    hooks.obj_to_pname = [](void*, const char* tag, vob_vob_h_t_struct*, uint32_t elem, size_t size,
                            char* out) {
      if (std::strncmp(tag, "tv", 2) != 0) return 1002;
      std::snprintf(out, size, "/tv/%u", elem);
      return 0;
    };
    vob_view_set_hooks(&hooks);
  }
  ~HookedView() { vob_view_set_hooks(had ? &before : nullptr); }
  HookedView(const HookedView&) = delete;
  HookedView& operator=(const HookedView&) = delete;
};

class Deliver : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lockmgr = new tv_testing::PrivateLockManager;
    home = new tv_testing::TempHome;
    home->install_templates();
  }
  static void TearDownTestSuite() {
    delete world;
    world = nullptr;
    vob_ob_close_all();
    delete home;
    delete lockmgr;
  }
  static inline tv_testing::PrivateLockManager* lockmgr = nullptr;
  static inline tv_testing::TempHome* home = nullptr;
  static inline MethodFixture* world = nullptr;

  MethodFixture* f = nullptr;
  SUM_Vob pvob;
  std::unique_ptr<tv_testing::BlFixture> bl;

  void SetUp() override {
    ASSERT_TRUE(lockmgr->started());
    if (!world) {
      std::string why;
      auto* made = new MethodFixture;
      ASSERT_EQ(0, MethodFixture::make((home->path() / "var").string(), "dlv",
                                       MethodScheme::first_class, made, &why))
          << why;
      world = made;
    }
    f = world;
    pvob = SUM_Vob(f->pvob);
    bl = std::make_unique<tv_testing::BlFixture>(f->pvob, f->project);
    SUM_CacheControl flush;
  }

  SUM_Stream stream(const std::string& name) {
    const auto& ca = f->component("ca");
    uint32_t s = bl->make_stream(name.c_str());
    bl->make_timeline(s, ca.dbid, nullptr, ca.initial);
    EXPECT_TRUE(bl->ok()) << bl->error();
    return SUM_Stream(pvob, s);
  }
  // The view carries the stream's identity, as a deliver's target must.
  void attach(const char* tag, const SUM_Stream& s) {
    attach_stream_view(home->path(), tag, s);
    set_version(tag, s, 0);
  }
  // The view's spec with the stream's identity version moved by delta.
  void set_version(const char* tag, const SUM_Stream& s, int delta) {
    SUM_ConfigSpecId id;
    SUM_String u;
    ASSERT_EQ(0, s.config_spec_id(id));
    ASSERT_EQ(0, s.univ_selector(u));
    const std::string cs = (home->path() / (std::string(tag) + ".id.cs")).string();
    tv_testing::write_file(cs, "wkf\nidentity WKF.Stream stream:" + std::string(u) + " " +
                                   std::to_string(id.id_ver() + delta) +
                                   "\nend wkf\nelement * CHECKEDOUT\nelement * /main/LATEST\n");
    view_handle_t* h = nullptr;
    ASSERT_EQ(0, view_get_handle_by_tag(tag, 0, &h));
    EXPECT_EQ(0, view_set_spec(h, cs.c_str())) << view_last_error();
    view_free_handle(h);
  }
  SUM_Activity activity(const SUM_Stream& s, const std::string& name) {
    uint32_t a = bl->make_activity(s.dbid(), name.c_str());
    EXPECT_TRUE(bl->ok()) << bl->error();
    return SUM_Activity(pvob, a);
  }
  // A new element of ca with one version checked in for the activity.
  uint32_t change(const SUM_Activity& a, const std::string& elem_name) {
    const auto& ca = f->component("ca");
    uint32_t e = 0, v = 0;
    std::string why;
    EXPECT_EQ(0, f->add_element(ca.root_vob, ca.root, elem_name.c_str(), ca.root, &e, &why)) << why;
    EXPECT_EQ(0, f->add_version(a.dbid(), ca.root_vob, e, &v, &why)) << why;
    return v;
  }
  static std::string record(const SUM_Stream& s) {
    SUM_String text;
    EXPECT_EQ(0, s.pvar("WKF_DELIVER", text));
    return std::string(static_cast<const char*>(text));
  }
};

// Each refusal of start records its status and prints its text; nothing
// is written to the source stream.
TEST_F(Deliver, StartRefusesByTable) {
  struct Case {
    const char* what;
    int status;
    const char* text;
  } cases[] = {
      {"target itself", 73, "Invalid deliver operation from stream \"%S\" to itself.\n"},
      {"read-only source", 69, "The source stream \"%S\" is read only.\n"},
      {"rebase in progress", 55,
       "Unable to start a deliver operation while a rebase operation is in progress on\nstream "
       "\"%S\".\n"},
      {"deliver in progress", 6, "Deliver operation already in progress on stream \"%S\".\n"},
      {"read-only target", 70, "The target stream \"%T\" is read only.\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SUM_Stream src = stream("ssrc" + std::to_string(n));
    SUM_Stream tgt = stream("stgt" + std::to_string(n));
    n++;
    SUM_Stream to = tgt;
    const std::string what = c.what;
    if (what == "target itself") to = src;
    if (what == "read-only source") {
      ASSERT_EQ(0, sum_test_make_read_only(src));
    }
    if (what == "read-only target") {
      ASSERT_EQ(0, sum_test_make_read_only(tgt));
    }
    if (what == "rebase in progress") {
      ASSERT_EQ(0, src.set_pvar("WKF_REBASE", "ver=3\nstate=merging\n", 0, nullptr));
    }
    if (what == "deliver in progress") {
      ASSERT_EQ(0, src.set_pvar("WKF_DELIVER", "not a record at all", 0, nullptr));
    }
    SUM_CacheControl flush;
    const std::string before = record(src);
    SUM_Deliver d;
    PrintCapture cap;
    EXPECT_EQ(1001, d.start(src, to)) << c.what;
    EXPECT_EQ(c.status, d.status()) << c.what;
    std::string want = c.text;
    for (size_t at; (at = want.find("%S")) != std::string::npos;)
      want.replace(at, 2, src.any_name());
    for (size_t at; (at = want.find("%T")) != std::string::npos;)
      want.replace(at, 2, tgt.any_name());
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find(want)) << c.what << "\n"
                                                                 << cap.all(IMSG_ERROR);
    EXPECT_EQ(before, record(src)) << c.what;
  }
}

// A deliver into another project: refused by the target's policy with
// status 45 (its text followed by the policy hint), let through without it.
TEST_F(Deliver, InterprojectTargetRefusedByItsPolicy) {
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_event_info_get_curr(f->pvob, nullptr, &ev));
  uint32_t other = 0;
  ASSERT_EQ(0, vob_wkf_project_create(f->pvob, "other_proj", &ev, &other));
  tv_testing::BlFixture ob(f->pvob, other);
  const auto& ca = f->component("ca");
  uint32_t oint = ob.make_stream("other_int");
  ob.make_timeline(oint, ca.dbid, nullptr, ca.initial);
  uint32_t otgt = ob.make_stream("other_tgt");
  ob.make_timeline(otgt, ca.dbid, nullptr, ca.initial);
  ASSERT_TRUE(ob.ok()) << ob.error();
  SUM_Stream src = stream("ipsrc"), tgt(pvob, otgt);
  SUM_Project op(pvob, other);
  set_project_policy(op, SUM_POLICY_INTERPROJECT_DELIVER, "ENABLED");
  {
    SUM_Deliver d;
    ASSERT_EQ(0, d.start(src, tgt));
    int inter = 0;
    ASSERT_EQ(0, d.is_interproject(inter));
    EXPECT_EQ(1, inter);
  }
  set_project_policy(op, SUM_POLICY_INTERPROJECT_DELIVER, "DISABLED");
  SUM_CacheControl flush;
  SUM_Deliver d;
  PrintCapture cap;
  EXPECT_EQ(1001, d.start(src, tgt));
  EXPECT_EQ(45, d.status());
  EXPECT_NE(std::string::npos,
            cap.all(IMSG_ERROR)
                .find("The target stream \"other_tgt\" or its project\n\"other_proj\" does not "
                      "allow deliver operations from streams in other\nprojects.\nCheck the "
                      "policy setting on the target project and the target stream.\n"))
      << cap.all(IMSG_ERROR);
  EXPECT_EQ("", record(src));
}

// A source whose components its project does not let it modify has
// nothing it may deliver (60); nothing is recorded.
TEST_F(Deliver, SourceWithoutModifiableComponents) {
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_event_info_get_curr(f->pvob, nullptr, &ev));
  uint32_t proj = 0;
  ASSERT_EQ(0, vob_wkf_project_create(f->pvob, "nomod_proj", &ev, &proj));
  tv_testing::BlFixture nb(f->pvob, proj);
  const auto& ca = f->component("ca");
  // The project's first stream is its integration stream, the source's
  // default target; the deliver goes to another (a default one is not
  // classified).
  nb.make_stream("nomod_int");
  const uint32_t t = nb.make_stream("nomod_tgt"), s = nb.make_stream("nomod_src");
  nb.make_timeline(s, ca.dbid, nullptr, ca.initial);
  nb.make_timeline(t, ca.dbid, nullptr, ca.initial);
  ASSERT_TRUE(nb.ok()) << nb.error();
  // The project lists cb alone as modifiable.
  SUM_ComponentList only_cb;
  only_cb.append(SUM_Component(pvob, f->component("cb").dbid));
  {
    PrintCapture quiet;  // its change and propagation lines
    ASSERT_EQ(0, SUM_Project(pvob, proj).add_mod_comps(only_cb, nullptr, 0));
  }
  SUM_Stream src(pvob, s), tgt(pvob, t);
  change(activity(src, "nomod_fix"), "nomod_file");
  SUM_CacheControl flush;
  SUM_Deliver d;
  ASSERT_EQ(0, d.start(src, tgt));
  PrintCapture cap;
  EXPECT_EQ(1001, d.prepare());
  EXPECT_EQ(60, d.status());
  EXPECT_NE(std::string::npos,
            cap.all(IMSG_ERROR)
                .find("Source stream \"nomod_src\" does not have any\nmodifiable components in "
                      "its configuration.\n"))
      << cap.all(IMSG_ERROR);
  EXPECT_EQ("", record(src));
}

// The status texts of the deliver, filled with the streams and projects.
TEST_F(Deliver, StatusTextsByTable) {
  SUM_Stream src = stream("txsrc"), tgt = stream("txtgt");
  SUM_Deliver d;
  ASSERT_EQ(0, d.start(src, tgt));
  const std::string s = src.any_name(), t = tgt.any_name();
  SUM_Project p;
  ASSERT_EQ(0, src.project(p));
  const std::string proj = p.any_name();
  struct Case {
    int status;
    std::string text;
  } cases[] = {
      {42, "No activities to deliver from stream \"" + s + "\" to target stream \"" + t + "\".\n"},
      {69, "The source stream \"" + s + "\" is read only.\n"},
      {73, "Invalid deliver operation from stream \"" + s + "\" to itself.\n"},
      {55,
       "Unable to start a deliver operation while a rebase operation is in progress on\n"
       "stream \"" +
           s + "\".\n"},
      {59, "Selected activity deliver from stream \"" + s + "\"\nto stream \"" + t +
               "\" is not supported.\n"},
      {44, "Checked-out versions in activities in source stream \"" + s +
               "\" prevent this delivery\nPlease check in the versions or cancel the "
               "checkouts\nExamine the setting of the policy that prevents a delivery if "
               "versions are checked out in the source stream\nFind the policy on project \"" +
               proj + "\" and/or stream \"" + s + "\"\n"},
      {45, "The target stream \"" + t + "\" or its project\n\"" + proj +
               "\" does not allow deliver operations from streams in other\nprojects.\nCheck "
               "the policy setting on the target project and the target stream.\n"},
      {74, "Target stream \"" + t +
               "\" has a posted deliver\noperation in progress.  Unable to "
               "start a deliver operation from\nstream \"" +
               s + "\" until this operation is completed.\n"},
      {5, "No deliver operation in progress for stream \"" + s + "\".\n"},
  };
  for (const Case& c : cases) {
    PrintCapture cap;
    d.report_status(c.status);
    if (c.status == 5) {
      EXPECT_EQ("", cap.all(IMSG_ERROR));
      EXPECT_EQ(c.text, std::string(d.status_msg())) << c.status;
    } else {
      EXPECT_EQ(c.text, std::string(d.status_msg())) << c.status;
      EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find(c.text)) << c.status;
    }
  }
}

// The record: its lines in the map's order, nothing for empty values, and
// read back whole by another object.
TEST_F(Deliver, RecordLinesAndReadBack) {
  SUM_Stream src = stream("rsrc"), tgt = stream("rtgt");
  SUM_Deliver d;
  ASSERT_EQ(0, d.start(src, tgt));
  EXPECT_EQ(0, d.op_posted());
  EXPECT_EQ(3, d.op_format());
  d.set_optype(static_cast<SUM_Integration::DeliverOpType>(SUM_Deliver::optype_stream));
  // Saving a deliver that has not started its steps is refused.
  EXPECT_EQ(1001, d.save_to_pvar());
  EXPECT_EQ("", record(src));
  struct Probe : SUM_Deliver {
    using SUM_Deliver::set_state_and_save_to_pvar;
  };
  Probe& p = static_cast<Probe&>(d);
  ASSERT_EQ(0, p.set_state_and_save_to_pvar(SUM_Integration::op_committed));
  const std::string rec = record(src);
  std::vector<std::string> tags;
  for (size_t at = 0; at < rec.size();) {
    size_t eq = rec.find('=', at), nl = rec.find('\n', at);
    ASSERT_NE(std::string::npos, eq);
    ASSERT_NE(std::string::npos, nl);
    tags.push_back(rec.substr(at, eq - at));
    at = nl + 1;
  }
  EXPECT_EQ((std::vector<std::string>{"ver", "owner", "start", "state", "target_stream", "optype",
                                      "orig_replica"}),
            tags)
      << rec;
  EXPECT_NE(std::string::npos, rec.find("state=op_committed\n"));
  int busy = 0;
  SUM_Integration::OpnState state{};
  int posted = 1;
  ASSERT_EQ(0, SUM_Deliver::has_deliver_in_progress(src, busy, state, posted));
  EXPECT_EQ(1, busy);
  EXPECT_EQ(SUM_Integration::op_committed, state);
  EXPECT_EQ(0, posted);
  SUM_Deliver back;
  ASSERT_EQ(0, back.restart(src, 1));
  EXPECT_EQ(tgt, back.op_target_stream());
  EXPECT_EQ(SUM_Deliver::optype_stream, back.op_optype());
  EXPECT_FALSE(back.op_orig_replica().is_null());
}

// Damaged records: a reader refuses each with its status and keeps the
// object's fields to what it could read.
TEST_F(Deliver, RecordReaderRefusesDamage) {
  SUM_Stream src = stream("dsrc");
  struct Case {
    const char* text;
    int lenient, rc, status;
  } cases[] = {
      {"ver=4\nowner=a\nstart=7\nstate=merged\n", 0, 1001, 3},
      {"ver=3\nowner=a\nstart=7\nstate=nowhere\n", 0, 1001, 28},
      {"ver=3\nowner=a\nstart=7\nstate=merged\noptype=9\n", 0, 1001, 4},
      {"ver=3\nowner=a\nstart=7\nstate=merged\noptype=-1\n", 0, 1001, 4},
      {"ver=3\nowner=a\nstart=7\nstate=merged\n", 0, 1001, 29},
      {"ver=3\nowner=a\nstart=7\nstate=merged\n", 1, 0, 0},
      {"ver=3\nowner=a\nstart=7\nstate=merged\ntarget_stream=stream:gone@/x\n", 0, 1001, 28},
  };
  for (const Case& c : cases) {
    SUM_Deliver d;
    struct Probe : SUM_Deliver {
      using SUM_Deliver::set_stream;
    };
    static_cast<Probe&>(d).set_stream(src);
    PrintCapture cap;
    EXPECT_EQ(c.rc, d.restore_record_text(c.text, c.lenient)) << c.text;
    EXPECT_EQ(c.status, d.status()) << c.text;
  }
}

// reset_deliver_state repairs only "reprocess_merging".
TEST_F(Deliver, ResetStateOnlyFromReprocessMerging) {
  SUM_Stream src = stream("resrc");
  ASSERT_EQ(0, src.set_pvar("WKF_DELIVER", "ver=3\nowner=a\nstart=7\nstate=reprocess_merging\n", 0,
                            nullptr));
  EXPECT_EQ(0, SUM_Deliver::reset_deliver_state(src));
  EXPECT_EQ("ver=3\nowner=a\nstart=7\nstate=merging\n", record(src));
  PrintCapture cap;
  EXPECT_EQ(1001, SUM_Deliver::reset_deliver_state(src));
  EXPECT_NE(std::string::npos,
            cap.all(IMSG_ERROR).find("Cannot reset state of deliver operation\n"));
  EXPECT_EQ("ver=3\nowner=a\nstart=7\nstate=merging\n", record(src));
  SUM_Stream none = stream("renone");
  EXPECT_EQ(1001, SUM_Deliver::reset_deliver_state(none));
}

// Restart: no deliver is 1002 without a message; cancel refuses while a
// completion is in progress.
TEST_F(Deliver, RestartAndCancelByState) {
  SUM_Stream src = stream("csrc"), tgt = stream("ctgt");
  {
    SUM_Deliver d;
    PrintCapture cap;
    EXPECT_EQ(1002, d.restart(src, 0));
    EXPECT_EQ(5, d.status());
    EXPECT_EQ("", cap.all(IMSG_ERROR));
  }
  SUM_Deliver d;
  ASSERT_EQ(0, d.start(src, tgt));
  struct Probe : SUM_Deliver {
    using SUM_Deliver::set_state_and_save_to_pvar;
  };
  ASSERT_EQ(0, static_cast<Probe&>(d).set_state_and_save_to_pvar(SUM_Integration::checkedin));
  {
    SUM_Deliver c;
    ASSERT_EQ(0, c.restart(src, 1));
    PrintCapture cap;
    EXPECT_EQ(1001, c.cancel());
    EXPECT_NE(std::string::npos,
              cap.all(IMSG_ERROR)
                  .find("Unable to cancel delivery because another operation is trying to "
                        "complete.\n"));
    EXPECT_NE("", record(src));
  }
  ASSERT_EQ(0, static_cast<Probe&>(d).set_state_and_save_to_pvar(SUM_Integration::op_committed));
  {
    SUM_Deliver c;
    ASSERT_EQ(0, c.restart(src, 1));
    EXPECT_EQ(0, c.cancel());
    EXPECT_EQ("", record(src));
  }
}

// Nothing to deliver: prepare ends in "no_work_todo" with status 42 and
// leaves the object needing a prepare.
TEST_F(Deliver, NothingToDeliver) {
  SUM_Stream src = stream("nsrc"), tgt = stream("ntgt");
  SUM_Deliver d;
  ASSERT_EQ(0, d.start(src, tgt));
  ASSERT_EQ(0, d.prepare());
  EXPECT_EQ(SUM_Integration::no_work_todo, d.op_state());
  EXPECT_EQ(42, d.status());
  EXPECT_EQ(1, d.needs_prepare());
}

// A new element of ca left checked out in the activity's change set.
static void checkout_in(const MethodFixture& f, const SUM_Activity& a, uint32_t elem) {
  vob_vob_h_t_struct* h = f.component("ca").root_vob;
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_event_info_get_curr(h, nullptr, &ev));
  uint32_t co = 0;
  ASSERT_EQ(0, vob_utl_checkout_pvt(h, nullptr, nullptr, elem, 0, 0, nullptr, VOB_CO_NDATA, nullptr,
                                    0, &ev, nullptr, nullptr, 0, &co));
  vob_event_info_t pev{};
  ASSERT_EQ(0, vob_event_info_get_curr(f.pvob, nullptr, &pev));
  ASSERT_EQ(0, vob_wkf_activity_cset_add_ver(f.pvob, a.dbid(), h, co, 1, nullptr, &pev));
}

// The analysis refuses by table: each case's status, its message, and
// the state it leaves.
TEST_F(Deliver, AnalysisRefusesByTable) {
  struct Case {
    const char* what;
    int rc, status;
    const char* text;  // %S source, %T target, %B the selected baseline
  } cases[] = {
      {"source without baselines", 0, 46, ""},
      {"target without baselines", 1001, 56,
       "Target stream \"%T\" does not have any baselines in its configuration.\nUnable to "
       "deliver any changes to this stream.\n"},
      {"baseline of another stream", 1001, 62,
       "Baseline \"%B\" may not be delivered from stream \"%S\".\n"},
      {"integration stream without baselines", 1001, 61,
       "A deliver operation from the integration stream must specify baselines to deliver.\n"},
      // Two of one component: the foundation refuses them as it is built.
      {"conflicting selections", 1001, 4, "\" is in conflict with \""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = std::to_string(n++);
    const std::string what = c.what;
    SUM_Stream src, tgt;
    if (what == "source without baselines")
      src = SUM_Stream(pvob, bl->make_stream(("asrc" + id).c_str()));
    else if (what == "integration stream without baselines")
      src = SUM_Stream(pvob, f->stream);
    else
      src = stream("asrc" + id);
    if (what == "target without baselines")
      tgt = SUM_Stream(pvob, bl->make_stream(("atgt" + id).c_str()));
    else
      tgt = stream("atgt" + id);
    SUM_BaselineList selected;
    SUM_Baseline other;
    if (what == "baseline of another stream") {
      SUM_Stream elsewhere = stream("aother" + id);
      SUM_Timeline tl;
      ASSERT_EQ(0, elsewhere.component_timeline(SUM_Component(pvob, f->component("ca").dbid), tl));
      other = SUM_Baseline(pvob, bl->add_baseline(tl.dbid(), ("AOTHER_" + id).c_str()));
      ASSERT_TRUE(bl->ok()) << bl->error();
      selected.append(other);
    }
    if (what == "conflicting selections") {
      // Two baselines of one component, both of the source's own timeline.
      SUM_Timeline tl;
      ASSERT_EQ(0, src.component_timeline(SUM_Component(pvob, f->component("ca").dbid), tl));
      for (const char* b : {"ACONF1_", "ACONF2_"}) {
        selected.append(SUM_Baseline(pvob, bl->add_baseline(tl.dbid(), (b + id).c_str())));
        ASSERT_TRUE(bl->ok()) << bl->error();
      }
    }
    SUM_CacheControl flush;
    SUM_Deliver d;
    ASSERT_EQ(0, d.start(src, tgt)) << c.what;
    PrintCapture cap;
    EXPECT_EQ(c.rc, d.prepare(selected)) << c.what << cap.all(IMSG_ERROR);
    EXPECT_EQ(c.status, d.status()) << c.what;
    std::string want = c.text;
    auto fill = [&](const char* mark, const std::string& by) {
      for (size_t at; (at = want.find(mark)) != std::string::npos;) want.replace(at, 2, by);
    };
    fill("%S", src.any_name());
    fill("%T", tgt.any_name());
    if (!other.is_null()) fill("%B", other.any_name());
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find(want)) << c.what << "\n"
                                                                 << cap.all(IMSG_ERROR);
    if (c.status == 46) {
      EXPECT_EQ(SUM_Integration::no_work_todo, d.op_state());
    }
    EXPECT_EQ("", record(src)) << c.what;
  }
}

// Activities chosen by hand are refused while the source's foundation
// holds a baseline the target lacks (59): nothing is recorded.
TEST_F(Deliver, ChosenActivitiesRefusedOverFoundationChanges) {
  const auto& ca = f->component("ca");
  SUM_Stream up = stream("fup");
  SUM_Timeline utl;
  ASSERT_EQ(0, up.component_timeline(SUM_Component(pvob, ca.dbid), utl));
  SUM_Activity upstream = activity(up, "fupfix");
  change(upstream, "fupfile");
  const uint32_t newer = bl->add_baseline_cset(utl.dbid(), "FUP_1", {{upstream.dbid(), 1}});
  const uint32_t s = bl->make_stream("fsrc");
  bl->make_timeline(s, ca.dbid, nullptr, newer);
  ASSERT_TRUE(bl->ok()) << bl->error();
  SUM_Stream src(pvob, s), tgt = stream("ftgt");
  SUM_Activity a = activity(src, "ffix");
  change(a, "ffile");
  // The project lets foundation changes be delivered: only the chosen
  // activities are refused.
  SUM_Project proj(pvob, f->project);
  set_project_policy(proj, SUM_POLICY_INTRAPROJECT_DELIVER_FOUNDATION_CHANGES, "ENABLED");
  struct Restore {
    SUM_Project& p;
    ~Restore() {
      set_project_policy(p, SUM_POLICY_INTRAPROJECT_DELIVER_FOUNDATION_CHANGES, "DISABLED");
    }
  } restore{proj};
  SUM_CacheControl flush;
  SUM_Deliver d;
  ASSERT_EQ(0, d.start(src, tgt));
  ASSERT_EQ(0, d.prepare()) << d.status();
  ASSERT_EQ(SUM_Integration::prepared, d.op_state()) << d.status();
  SUM_ActivityList chosen, lacking;
  chosen.append(a);
  PrintCapture cap;
  EXPECT_EQ(1001, d.prepare_acts(chosen, lacking));
  EXPECT_EQ(59, d.status());
  EXPECT_NE(std::string::npos,
            cap.all(IMSG_ERROR)
                .find("This deliver operation contains changes from the stream's foundation "
                      "baselines.\nSelected activity deliver from stream \"fsrc\"\nto stream "
                      "\"ftgt\" is not supported.\n"))
      << cap.all(IMSG_ERROR);
  EXPECT_EQ("", record(src));
}

// Checked-out versions in the delivered activity: reported and let
// through without the policy, refused through the 1038 report with it.
TEST_F(Deliver, CheckoutsUnderThePolicy) {
  for (int policy = 0; policy < 2; policy++) {
    const std::string id = std::to_string(policy);
    SUM_Stream src = stream("wsrc" + id), tgt = stream("wtgt" + id);
    SUM_Activity a = activity(src, "wfix" + id);
    change(a, "wdone" + id);
    const auto& ca = f->component("ca");
    uint32_t e = 0;
    std::string why;
    ASSERT_EQ(0, f->add_element(ca.root_vob, ca.root, ("wopen" + id).c_str(), ca.root, &e, &why))
        << why;
    checkout_in(*f, a, e);
    if (policy) {
      SUM_Project project;
      ASSERT_EQ(0, src.project(project));
      set_project_policy(project, SUM_POLICY_DELIVER_NCO_DEVSTR, "ENABLED");
    }
    SUM_CacheControl flush;
    SUM_Deliver d;
    ASSERT_EQ(0, d.start(src, tgt));
    ASSERT_EQ(0, d.prepare());
    ASSERT_EQ(SUM_Integration::prepared, d.op_state());
    ASSERT_EQ(1u, d.op_acts_wcos().length());
    SUM_ActivityList acts, excluded;
    PrintCapture cap;
    const int rc = d.check_acts_wcos_policy(0, acts, excluded);
    EXPECT_NE(std::string::npos,
              cap.all(policy ? IMSG_ERROR : IMSG_WARNING)
                  .find("The following activities contain checked-out versions: \n"))
        << cap.all(IMSG_ERROR) << cap.all(IMSG_WARNING);
    if (policy) {
      EXPECT_EQ(1038, rc);
      EXPECT_EQ(44, d.status());
      EXPECT_NE(std::string::npos,
                cap.all(IMSG_ERROR)
                    .find("Checked-out versions in activities in source stream \"" +
                          std::string(src.any_name()) + "\" prevent this delivery"));
    } else {
      EXPECT_EQ(0, rc);
      EXPECT_NE(
          std::string::npos,
          cap.all(IMSG_WARNING).find("These changes will NOT be included in this operation."));
    }
    EXPECT_EQ(1u, excluded.length());
    EXPECT_EQ(0u, acts.length());
  }
}

// A whole deliver of one activity: the deliver baseline is made in the
// source, the target records it, the integration activity keeps the
// contributing baselines, and the record is gone.
TEST_F(Deliver, DeliverOfAnActivityToCompletion) {
  SUM_Stream src = stream("lsrc"), tgt = stream("ltgt");
  attach("tv", tgt);
  SUM_Activity a = activity(src, "lfix");
  change(a, "lfile");
  SUM_CacheControl flush;
  SUM_Deliver d;
  ASSERT_EQ(0, d.start(src, tgt));
  ASSERT_EQ(0, d.prepare());
  ASSERT_EQ(SUM_Integration::prepared, d.op_state()) << d.status();
  SUM_ActivityList acts;
  ASSERT_EQ(0, d.activities(acts));
  ASSERT_EQ(1u, acts.length());
  EXPECT_EQ(a, acts[0]);
  HookedView hv;
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("tv", view));
  ASSERT_EQ(0, d.prepare_view(view));
  ASSERT_EQ(0, d.do_deliver());
  EXPECT_EQ(SUM_Integration::context_merged, d.op_state());
  const std::string mid = record(src);
  EXPECT_NE(std::string::npos, mid.find("state=merging\n")) << mid;
  EXPECT_NE(std::string::npos, mid.find("act=")) << mid;
  ASSERT_EQ(1u, d.op_baselines().length());
  const std::string blname = d.op_baselines()[0].any_name();
  EXPECT_EQ(0u, blname.find("deliverbl." + std::string(src.any_name()) + ".")) << blname;
  SUM_Activity integ = d.op_integration_activity();
  ASSERT_FALSE(integ.is_null());
  uint32_t set = 0;
  ASSERT_EQ(0, vob_wkf_view_get_activity(f->pvob, "tv", &set));
  EXPECT_EQ(integ.dbid(), set);
  ASSERT_EQ(0, d.complete());
  EXPECT_EQ("", record(src));
  set = 0;
  EXPECT_EQ(1002, vob_wkf_view_get_activity(f->pvob, "tv", &set));
  SUM_String doc;
  ASSERT_EQ(0, integ.pvar("WKF_DELIVER", doc));
  EXPECT_NE(std::string::npos, std::string(doc).find("<CONTRIB_BLS>")) << doc;
  int flowed = 0;
  ASSERT_EQ(0, d.op_baselines()[0].has_flowed_to(tgt, flowed));
  EXPECT_EQ(1, flowed);
}

// Target views by kind: a snapshot view behind the target stream is
// refused (status 10, the view unset); a view without a copy area is
// given the stream's spec and taken.
TEST_F(Deliver, TargetViewOutOfStepByKind) {
  HookedView hv;
  SUM_Stream src = stream("ksrc"), tgt = stream("ktgt");
  attach("tvstale", tgt);
  set_version("tvstale", tgt, 3);
  std::string why;
  ASSERT_EQ(0,
            tv_testing::make_catalogue_view((home->path() / "tvdyn.vws").string(), "tvdyn", &why))
      << why;
  attach_stream_view(home->path(), "tvdyn", tgt);
  change(activity(src, "kfix"), "kfile");
  SUM_CacheControl flush;
  SUM_View stale, dyn;
  ASSERT_EQ(0, SUM_View::construct_from_tag("tvstale", stale));
  ASSERT_EQ(0, SUM_View::construct_from_tag("tvdyn", dyn));
  int in_sync = 1;
  ASSERT_EQ(0, tgt.config_spec_in_sync(dyn, in_sync));
  EXPECT_EQ(0, in_sync);
  SUM_Deliver d;
  ASSERT_EQ(0, d.start(src, tgt));
  ASSERT_EQ(0, d.prepare());
  {
    PrintCapture cap;
    EXPECT_EQ(1001, d.prepare_view(stale));
    EXPECT_EQ(10, d.status());
    EXPECT_TRUE(d.op_target_view().is_null());
    EXPECT_NE(std::string::npos,
              cap.all(IMSG_ERROR).find("The target view's config spec needs to be updated.\n"))
        << cap.all(IMSG_ERROR);
  }
  ASSERT_EQ(0, d.prepare_view(dyn));
  EXPECT_TRUE(d.op_target_view() == dyn);
  ASSERT_EQ(0, tgt.config_spec_in_sync(dyn, in_sync));
  EXPECT_EQ(1, in_sync);
}

// A type manager of the test's product home that keeps the document it
// was given, the document's mode, and exits with the status the test asks.
struct TestManager {
  std::filesystem::path dir;
  explicit TestManager(const std::filesystem::path& lib, const std::filesystem::path& work)
      : dir(work) {
    std::filesystem::create_directories(lib / "mgrs" / "tvtest_mgr");
    std::filesystem::create_directories(work);
    const std::filesystem::path op = lib / "mgrs" / "tvtest_mgr" / "context_merge";
    tv_testing::write_file(op, "#!/bin/sh\ncp \"$1\" '" + work.string() +
                                   "/doc.xml'\nstat -c %a \"$1\" > '" + work.string() +
                                   "/mode'\necho \"$1\" > '" + work.string() +
                                   "/path'\nexit $(cat '" + work.string() + "/exit')\n");
    chmod(op.c_str(), 0755);
    exit_with(0);
  }
  void exit_with(int code) const { tv_testing::write_file(dir / "exit", std::to_string(code)); }
  std::string doc() const { return tv_testing::read_file(dir / "doc.xml"); }
  std::string mode() const { return tv_testing::read_file(dir / "mode"); }
  std::string given_path() const {
    std::string p = tv_testing::read_file(dir / "path");
    while (!p.empty() && p.back() == '\n') p.pop_back();
    return p;
  }
};

// A view that holds another deliver's integration activity is refused
// (status 9) until that deliver is done.
TEST_F(Deliver, ViewOfAnotherOperationIsRefused) {
  HookedView hv;
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("tvbusy", view));
  SUM_Stream s1 = stream("vsrc1"), s2 = stream("vsrc2"), tgt = stream("vtgt");
  attach("tvbusy", tgt);
  change(activity(s1, "vfix1"), "vfile1");
  change(activity(s2, "vfix2"), "vfile2");
  SUM_CacheControl flush;
  SUM_Deliver first;
  ASSERT_EQ(0, first.start(s1, tgt));
  ASSERT_EQ(0, first.prepare());
  ASSERT_EQ(0, first.prepare_view(view));
  ASSERT_EQ(0, first.do_deliver());
  SUM_Deliver second;
  ASSERT_EQ(0, second.start(s2, tgt));
  ASSERT_EQ(0, second.prepare());
  {
    PrintCapture cap;
    EXPECT_EQ(1001, second.prepare_view(view));
    EXPECT_EQ(9, second.status());
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR)
                                     .find("View \"tvbusy\" cannot be used in the "
                                           "current deliver operation.\n"))
        << cap.all(IMSG_ERROR);
    EXPECT_TRUE(second.op_target_view().is_null());
  }
  ASSERT_EQ(0, first.complete());
  EXPECT_EQ(0, second.prepare_view(view));
}

// A deliver of a selected baseline of the source: no baseline is made,
// the selected one is delivered and the integration activity says so.
TEST_F(Deliver, DeliverOfASelectedBaseline) {
  HookedView hv;
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("tvbl", view));
  SUM_Stream src = stream("bsrc"), tgt = stream("btgt");
  attach("tvbl", tgt);
  SUM_Activity a = activity(src, "bfix");
  change(a, "bfile");
  SUM_Timeline tl;
  ASSERT_EQ(0, src.component_timeline(SUM_Component(pvob, f->component("ca").dbid), tl));
  SUM_Baseline b(pvob, bl->add_baseline_cset(tl.dbid(), "BSRC_1", {{a.dbid(), 1}}));
  ASSERT_TRUE(bl->ok()) << bl->error();
  SUM_CacheControl flush;
  SUM_BaselineList selected;
  selected.append(b);
  SUM_Deliver d;
  ASSERT_EQ(0, d.start(src, tgt));
  ASSERT_EQ(0, d.prepare(selected));
  EXPECT_EQ(SUM_Deliver::optype_bls, d.op_optype());
  ASSERT_EQ(SUM_Integration::prepared, d.op_state()) << d.status();
  ASSERT_EQ(0, d.prepare_view(view));
  ASSERT_EQ(0, d.do_deliver());
  EXPECT_EQ(0u, d.op_bls_created().length());
  ASSERT_EQ(1u, d.op_baselines().length());
  EXPECT_EQ(b, d.op_baselines()[0]);
  EXPECT_NE(std::string::npos, record(src).find("optype=3\n")) << record(src);
  SUM_Activity integ = d.op_integration_activity();
  ASSERT_EQ(0, d.complete());
  EXPECT_EQ("", record(src));
  SUM_String doc;
  ASSERT_EQ(0, integ.pvar("WKF_DELIVER", doc));
  EXPECT_NE(std::string::npos, std::string(doc).find("<DELBYBL>TRUE</DELBYBL>")) << doc;
  int flowed = 0;
  ASSERT_EQ(0, b.has_flowed_to(tgt, flowed));
  EXPECT_EQ(1, flowed);
}

// The context merge: the document handed to a manager that supports the
// operation, its texts escaped, the file private and gone afterwards, and
// a failing manager giving 1001.
TEST_F(Deliver, ContextMergeRunsTheManagersThatSupportIt) {
  TestManager mgr(home->lib(), home->path() / "cmerge");
  SUM_Stream src = stream("cmsrc");
  SUM_Activity a = activity(src, "cmfix");
  SUM_Version v(SUM_Vob(f->component("ca").root_vob), change(a, "cm&<file>"));
  SUM_ContextMerge cm;
  int supported = 0;
  EXPECT_EQ(0, cm.mgr_has_context_merge("tvtest_mgr", supported));
  EXPECT_EQ(1, supported);
  EXPECT_EQ(0, cm.mgr_has_context_merge("text_file_delta", supported));
  EXPECT_EQ(0, supported);
  EXPECT_EQ(0, cm.mgr_has_context_merge("../tvtest_mgr", supported));
  EXPECT_EQ(0, supported);
  // Directory versions have no manager: nothing is entered for them.
  EXPECT_EQ(0, cm.enter_version(v));
  EXPECT_EQ(0, cm.mgr_get_ver_list("tvtest_mgr").length());
  SUM_BaselineList bls;
  bls.append(SUM_Baseline(pvob, f->component("ca").initial));
  SUM_VersionList vers;
  vers.append(v);
  HookedView hv;
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("tv", view));
  // Nothing entered: the report has no tag, which the writer refuses.
  EXPECT_EQ(1072, cm.invoke("tvtest_mgr", vers, view));
  ASSERT_EQ(0, cm.enter_deliver_baselines(bls));
  // ca_INITIAL has no earlier foundation arc on its timeline: refused.
  EXPECT_EQ(1072, cm.invoke("tvtest_mgr", vers, view));
  SUM_ContextMerge rebase;
  ASSERT_EQ(0, rebase.enter_rebase_baselines(SUM_Component(pvob, f->component("ca").dbid),
                                             SUM_Baseline(), bls[0]));
  ASSERT_EQ(0, rebase.invoke("tvtest_mgr", vers, view));
  const std::string doc = mgr.doc();
  EXPECT_EQ(0u,
            doc.find("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<context_merge><op>rebase</op>"
                     "<file>"))
      << doc;
  EXPECT_NE(std::string::npos, doc.find("<rebase-info><component><comp>")) << doc;
  EXPECT_NE(std::string::npos, doc.find("<old_found_bl></old_found_bl><new_found_bl>")) << doc;
  EXPECT_EQ('\n', doc.back());
  EXPECT_EQ(std::string::npos, doc.find("&<")) << doc;
  EXPECT_EQ("600\n", mgr.mode());
  EXPECT_FALSE(std::filesystem::exists(mgr.given_path()));
  mgr.exit_with(1);
  EXPECT_EQ(1001, rebase.invoke("tvtest_mgr", vers, view));
  EXPECT_FALSE(std::filesystem::exists(mgr.given_path()));
  // An empty list runs nothing; a name leaving the managers' folder is refused.
  std::filesystem::remove(mgr.dir / "doc.xml");
  EXPECT_EQ(0, rebase.invoke("tvtest_mgr", SUM_VersionList(), view));
  EXPECT_FALSE(std::filesystem::exists(mgr.dir / "doc.xml"));
  EXPECT_EQ(1072, rebase.invoke("../mgrs/tvtest_mgr", vers, view));
}

TEST(ContextMergeText, EscapesTheFourCharacters) {
  EXPECT_EQ("a&amp;b&lt;c&gt;d&quot;e'", std::string(sum_xml_escape("a&b<c>d\"e'")));
}

// A start trigger that refuses: status 67, and nothing of the deliver is
// committed (no record, no baseline).
TEST_F(Deliver, StartTriggerRefusalCommitsNothing) {
  HookedView hv;
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("tvtrig", view));
  SUM_Stream src = stream("gsrc"), tgt = stream("gtgt");
  attach("tvtrig", tgt);
  SUM_Activity a = activity(src, "gfix");
  change(a, "gfile");
  SUM_CacheControl flush;
  SUM_TriggerBase::set_watcher(
      [](const SUM_TriggerBase& t, int post, void*) { return t.op() == 89 && !post ? 1 : 0; },
      nullptr);
  SUM_Deliver d;
  ASSERT_EQ(0, d.start(src, tgt));
  ASSERT_EQ(0, d.prepare());
  ASSERT_EQ(0, d.prepare_view(view));
  PrintCapture cap;
  EXPECT_EQ(1001, d.do_deliver());
  SUM_TriggerBase::set_watcher(nullptr, nullptr);
  EXPECT_EQ(67, d.status());
  EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR)
                                   .find("A deliver_start preop trigger does not "
                                         "allow this operation.\n"));
  EXPECT_EQ("", record(src));
  EXPECT_EQ(0u, d.op_bls_created().length());
}

// New merges found when the completion checks the merge again: the two
// error lines, and the record back in a merge state for a restart.
TEST_F(Deliver, NewMergesAtCompletionGoBackToMerging) {
  HookedView hv;
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("tvmerge", view));
  SUM_Stream src = stream("msrc"), tgt = stream("mtgt");
  attach("tvmerge", tgt);
  SUM_Activity a = activity(src, "mfix");
  change(a, "mfile");
  SUM_CacheControl flush;
  static int merges;
  merges = 0;
  const SUM_IntegrationMergeSteps kept = sum_integration_merge_steps();
  SUM_IntegrationMergeSteps steps = kept;
  // The first merge merges one file; the check at completion finds one more.
  steps.do_merge = [](SUM_Integration&, int, int& files, int& dirs) {
    files = merges++ < 2 ? 1 : 0;
    dirs = 0;
    return 0;
  };
  sum_set_integration_merge_steps(steps);
  SUM_Deliver d;
  ASSERT_EQ(0, d.start(src, tgt));
  ASSERT_EQ(0, d.prepare());
  ASSERT_EQ(0, d.prepare_view(view));
  ASSERT_EQ(0, d.do_deliver());
  {
    PrintCapture cap;
    EXPECT_EQ(1001, d.complete());
    EXPECT_NE(std::string::npos,
              cap.all(IMSG_ERROR)
                  .find("Unable to complete the Deliver operation because new merges were "
                        "detected.\nYou must restart the operation to check-in all new merges "
                        "and complete the Deliver.\n"))
        << cap.all(IMSG_ERROR);
  }
  EXPECT_NE(std::string::npos, record(src).find("state=reprocess_merging\n")) << record(src);
  // A restart checks the new merges in; the next check finds none.
  SUM_Deliver r;
  ASSERT_EQ(0, r.restart(src, 0));
  ASSERT_EQ(0, r.prepare_view(view));
  ASSERT_EQ(0, r.do_deliver());
  ASSERT_EQ(0, r.complete());
  sum_set_integration_merge_steps(kept);
  EXPECT_EQ("", record(src));
}

// A posted deliver across the two simulated replicas: the source moves to
// the target's replica, is integrated there and comes back at the end.
TEST_F(Deliver, PostedDeliverMovesMastershipAndBack) {
  HookedView hv;
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("tvpost", view));
  SUM_Stream src = stream("psrc"), tgt = stream("ptgt");
  attach("tvpost", tgt);
  SUM_Activity a = activity(src, "pfix");
  change(a, "pfile");
  uint32_t far = bl->make_replica("far_site");
  ASSERT_TRUE(bl->ok()) << bl->error();
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_event_info_get_curr(f->pvob, nullptr, &ev));
  ASSERT_EQ(0, vob_obj_set_master_int(f->pvob, tgt.dbid(), far, 0, 0, 0, &ev, 0));
  SUM_CacheControl flush;
  SUM_Replica here;
  ASSERT_EQ(0, src.master(here));
  {
    SUM_Deliver d;
    ASSERT_EQ(0, d.start(src, tgt));
    EXPECT_EQ(1, d.op_posted());
    EXPECT_TRUE(d.posting_state());
    ASSERT_EQ(0, d.prepare());
    ASSERT_EQ(0, d.do_deliver());
    EXPECT_TRUE(d.ready_to_integrate_state());
  }
  SUM_CacheControl flush2;
  const std::string rec = record(src);
  EXPECT_NE(std::string::npos, rec.find("state=stream_posted\n")) << rec;
  EXPECT_NE(std::string::npos, rec.find("posted=T\n")) << rec;
  SUM_Replica m;
  ASSERT_EQ(0, src.master(m));
  EXPECT_EQ(far, m.dbid());
  {
    // At the original replica the deliver can no longer go on.
    SUM_Deliver d;
    PrintCapture cap;
    EXPECT_EQ(1001, d.restart(src, 0));
  }
  setenv("TOLVANE_REPLICA", "far_site", 1);
  {
    SUM_Deliver d;
    ASSERT_EQ(0, d.restart(src, 0));
    EXPECT_TRUE(d.integrating_state());
    EXPECT_FALSE(d.op_integrator().IsEmpty());
    ASSERT_EQ(0, d.prepare_view(view));
    ASSERT_EQ(0, d.do_deliver());
    ASSERT_EQ(0, d.complete());
    ASSERT_EQ(1u, d.op_baselines().length());
    int flowed = 0;
    ASSERT_EQ(0, d.op_baselines()[0].has_flowed_to(tgt, flowed));
    EXPECT_EQ(1, flowed);
  }
  unsetenv("TOLVANE_REPLICA");
  SUM_CacheControl flush3;
  EXPECT_EQ("", record(src));
  ASSERT_EQ(0, src.master(m));
  EXPECT_EQ(here.dbid(), m.dbid());
}

// A scripted client of the interactive deliver: every hook it is given
// goes to the log, and its interaction answers the preview and completes.
using sumui_test::Script;
using sumui_test::ScriptMonitor;

class ScriptDeliver : public SUMUI_Deliver {
 public:
  explicit ScriptDeliver(Script* s) : s_(s) {}
  void interact() {
    if (by_baselines) {
      // The baselines preview: what is offered is answered unchanged.
      SUM_BaselineList offered;
      const int got = get_preview_baselines(offered);
      std::string names;
      for (unsigned i = 0; i < offered.length(); i++)
        names += std::string(" ") + offered[i].any_name();
      s_->log.push_back("offered " + std::to_string(got) + names);
      const int st = preview_dialog_done(1, s_->view, offered, edited);
      s_->log.push_back("answered " + std::to_string(st));
      if (st == 0) {
        EXPECT_EQ(0, completeDeliver());
      }
      return;
    }
    SUM_ActivityList selected, problems;
    int ok = 0;
    EXPECT_EQ(0, get_preview_activities(selected, problems, ok));
    EXPECT_EQ(1, ok);
    s_->log.push_back("selected " + std::to_string(selected.length()));
    EXPECT_EQ(0, preview_dialog_done(1, s_->view, SUM_ActivityList(), 0));
    EXPECT_EQ(0, completeDeliver());
  }
  SUMUI_IntgMonitor* create_monitor() override { return new ScriptMonitor(this, s_, "Deliver"); }
  SUMUI_Helper* create_helper() override {
    return new sumui_test::ScriptHelper<ScriptDeliver>(this, s_);
  }
  void ui_init() override { s_->log.push_back("ui_init"); }
  void ui_start() override { s_->log.push_back("ui_start"); }
  int ui_ask_resume(int& cancel) override {
    cancel = 0;
    return 0;
  }
  void ui_end_ask_resume() override {}
  int ui_confirm_activity_messages(SUM_String&) override { return 0; }
  void ui_show_required_activities(SUM_ActivityList&, int&) override {
    s_->log.push_back("required");
  }
  int ui_show_foundation_baselines(const SUM_BaselineList&, const SUM_BaselineList&) override {
    return 0;
  }
  void ui_show_preview(const SUM_Stream&, const SUM_Stream& t, SUM_View& v,
                       SUM_ViewList& views) override {
    s_->log.push_back(std::string("preview to ") + t.any_name() + " view " +
                      (v.is_null() ? std::string("-") : std::string(v.any_name())) + " of " +
                      std::to_string(views.length()));
  }
  void ui_prepared() override { s_->log.push_back("prepared"); }
  void ui_preview_closed() override { s_->log.push_back("preview closed"); }
  ScriptMonitor* script_monitor() { return static_cast<ScriptMonitor*>(monitor()); }
  bool by_baselines = false;  // the interaction answers the baselines preview
  int edited = 0;             // ... saying the list was edited

 private:
  Script* s_;
};

// A scripted deliver from run_operation to completion.
TEST_F(Deliver, ScriptedInteractiveDeliverToCompletion) {
  HookedView hv;
  Script script;
  ASSERT_EQ(0, SUM_View::construct_from_tag("tvui", script.view));
  SUM_Stream src = stream("usrc"), tgt = stream("utgt");
  attach("tvui", tgt);
  SUM_Activity a = activity(src, "ufix");
  change(a, "ufile");
  // The target keeps two views: the preview offers both, the first chosen.
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_event_info_get_curr(f->pvob, nullptr, &ev));
  for (const char* tag : {"tvui", "tvui2"})
    ASSERT_EQ(0, vob_utl_view_set_stream(f->pvob, tag, tgt.dbid(), &ev));
  SUM_CacheControl flush;
  ScriptDeliver d(&script);
  d.set_stream(src);
  d.set_target_stream(tgt);
  d.set_no_current_view(1);
  EXPECT_EQ(0, d.run_operation());
  std::string all;
  for (const auto& l : script.log) all += l + "\n";
  const std::vector<std::string> order = {
      "ui_start",
      "ui_init",
      "preview to utgt view tvui of 2",
      "prepared",
      "selected 1",
      "preview closed",
      "action Creating integration activity...",
      "message 0 The deliver operation has completed successfully."};
  size_t at = 0;
  for (const auto& want : order) {
    size_t found = all.find(want + "\n", at);
    ASSERT_NE(std::string::npos, found) << want << "\n" << all;
    at = found;
  }
  EXPECT_EQ("", record(src));
  ASSERT_EQ(1u, d.deliver().op_baselines().length());
  int flowed = 0;
  ASSERT_EQ(0, d.deliver().op_baselines()[0].has_flowed_to(tgt, flowed));
  EXPECT_EQ(1, flowed);
}

// A scripted deliver of baselines: the latest baseline made in the source
// stream is offered and delivered, also when the answer says the list was
// edited (a new deliver of it); a stream that made none has nothing to
// offer (message 32), and the empty answer is refused (message 36) with no
// operation left.
TEST_F(Deliver, ScriptedInteractiveDeliverOfBaselines) {
  HookedView hv;
  struct Case {
    const char* name;
    bool make_baseline;
    int edited;
    std::vector<std::string> lines;
  } cases[] = {
      {"a baseline made",
       true,
       0,
       {"offered 0 BLD_", "answered 0",
        "message 0 The deliver operation has completed successfully."}},
      // An edited list starts a new deliver of it.
      {"the list edited",
       true,
       1,
       {"offered 0 BLD_", "answered 0",
        "message 0 The deliver operation has completed successfully."}},
      {"no baseline made",
       false,
       0,
       {"detailed 6  | Unable to retrieve the latest baselines from the stream.", "offered 1002",
        "detailed 6  | Please select at least one baseline to deliver.", "answered 1001"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string k = std::to_string(++n);
    const std::string tag = "tvbd" + k;
    Script script;
    ASSERT_EQ(0, SUM_View::construct_from_tag(tag.c_str(), script.view));
    SUM_Stream src = stream("bdsrc" + k), tgt = stream("bdtgt" + k);
    attach(tag.c_str(), tgt);
    SUM_Activity a = activity(src, "bdfix" + k);
    change(a, "bdfile" + k);
    SUM_Baseline made;
    if (c.make_baseline) {
      SUM_Timeline tl;
      ASSERT_EQ(0, src.component_timeline(SUM_Component(pvob, f->component("ca").dbid), tl));
      made = SUM_Baseline(pvob,
                          bl->add_baseline_cset(tl.dbid(), ("BLD_" + k).c_str(), {{a.dbid(), 1}}));
      ASSERT_TRUE(bl->ok()) << bl->error();
    }
    SUM_CacheControl flush;
    ScriptDeliver d(&script);
    d.by_baselines = true;
    d.edited = c.edited;
    d.set_deliver_baselines(1);
    d.set_stream(src);
    d.set_target_stream(tgt);
    d.set_no_current_view(1);
    EXPECT_EQ(0, d.run_operation()) << c.name;
    std::string all;
    for (const auto& l : script.log) all += l + "\n";
    size_t at = 0;
    for (const auto& want : c.lines) {
      const size_t found = all.find(want, at);
      ASSERT_NE(std::string::npos, found) << c.name << ": " << want << "\n" << all;
      at = found;
    }
    if (c.make_baseline) {
      int flowed = 0;
      ASSERT_EQ(0, made.has_flowed_to(tgt, flowed));
      EXPECT_EQ(1, flowed) << c.name;
    }
    // Completed or refused, no operation is left on the source.
    EXPECT_EQ("", record(src)) << c.name;
  }
}

// A merge choice remembered across a pause and its resume; a fresh start
// asks again.
TEST_F(Deliver, InteractiveMergeChoiceSurvivesAPause) {
  Script script;
  ScriptDeliver d(&script);
  ScriptMonitor m(&d, &script, "Deliver");
  m.begin_monitor();
  int kind = 3, answer = 0, stop = 0;
  m.decide_merge("e1", kind, answer, stop);
  EXPECT_EQ(11, kind);
  EXPECT_EQ(0, stop);
  m.pause_resume_button_pressed();
  EXPECT_EQ(1, m.ui_is_paused());
  kind = 3;
  m.decide_merge("e2", kind, answer, stop);
  EXPECT_EQ(1, stop);  // the pause stops the engine at its next callback
  m.end_monitor();
  EXPECT_NE(std::string::npos,
            script.log.back().find("Deliver paused. (click 'Resume' to continue)"));
  m.begin_monitor();  // the resume
  EXPECT_EQ(0, m.ui_is_paused());
  kind = 3;
  m.decide_merge("e3", kind, answer, stop);
  EXPECT_EQ(11, kind);
  EXPECT_EQ(0, stop);
  EXPECT_EQ(1, script.asks);
  m.end_monitor();
  m.begin_monitor();  // a fresh start
  kind = 3;
  script.user_choice = 9;  // abort
  m.decide_merge("e4", kind, answer, stop);
  EXPECT_EQ(2, script.asks);
  EXPECT_EQ(1, stop);
  EXPECT_EQ(1, m.is_user_aborted());
  m.end_monitor();
}

// A posted deliver cancelled at the target's replica while it is being
// integrated: the baselines made at the origin stay (and are listed), the
// stream goes back to its original replica, the record is gone.
TEST_F(Deliver, PostedDeliverCancelledWhileIntegrating) {
  HookedView hv;
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("tvpcancel", view));
  SUM_Stream src = stream("pcsrc"), tgt = stream("pctgt");
  attach("tvpcancel", tgt);
  change(activity(src, "pcfix"), "pcfile");
  uint32_t far = bl->make_replica("far_cancel");
  ASSERT_TRUE(bl->ok()) << bl->error();
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_event_info_get_curr(f->pvob, nullptr, &ev));
  ASSERT_EQ(0, vob_obj_set_master_int(f->pvob, tgt.dbid(), far, 0, 0, 0, &ev, 0));
  SUM_CacheControl flush;
  SUM_Replica here;
  ASSERT_EQ(0, src.master(here));
  SUM_BaselineList made;
  {
    SUM_Deliver d;
    ASSERT_EQ(0, d.start(src, tgt));
    ASSERT_EQ(0, d.prepare());
    ASSERT_EQ(0, d.do_deliver());
    made = d.op_bls_created();
  }
  ASSERT_EQ(1u, made.length());
  setenv("TOLVANE_REPLICA", "far_cancel", 1);
  {
    SUM_Deliver d;
    ASSERT_EQ(0, d.restart(src, 0));
    ASSERT_EQ(0, d.prepare_view(view));
    ASSERT_EQ(0, d.do_deliver());
    SUM_Deliver c;
    ASSERT_EQ(0, c.restart(src, 1));
    PrintCapture cap;
    EXPECT_EQ(0, c.cancel()) << cap.all(IMSG_ERROR);
    EXPECT_NE(std::string::npos, cap.all(IMSG_WARNING).find("Not removing the following baselines"))
        << cap.all(IMSG_WARNING);
  }
  unsetenv("TOLVANE_REPLICA");
  SUM_CacheControl flush2;
  EXPECT_EQ("", record(src));
  SUM_Replica m;
  ASSERT_EQ(0, src.master(m));
  EXPECT_EQ(here.dbid(), m.dbid());
  int found = 0;
  ASSERT_EQ(0, made[0].exists(found));
  EXPECT_EQ(1, found);
}

// A deliver killed after each saved state and in the merge loop: the
// record shows the saved state; a resume finishes with the result of an
// uninterrupted run; a cancel undoes it where the state allows and
// refuses where a completion is under way.
TEST_F(Deliver, KilledAtEachStepResumesOrCancels) {
  struct Case {
    const char* point;
    const char* saved;  // the record's state after the kill ("" for none)
    bool cancel_allowed;
  } cases[] = {
      {"sum.deliver.committed", "op_committed", true},
      {"sum.deliver.posted", "stream_posted", true},
      {"sum.deliver.integact_created", "integact_created", true},
      {"sum.deliver.integact_set", "integact_set", true},
      {"sum.deliver.merging", "merging", true},
      {"sum.deliver.merge_loop", "merging", true},
      {"sum.deliver.checkedin", "checkedin", false},
      {"sum.deliver.integarc_drawn", "integarc_drawn", false},
      {"sum.deliver.config_updated", "config_updated", false},
      {"sum.deliver.record_cleared", "", false},
  };
  HookedView hv;
  int n = 0;
  for (const Case& c : cases) {
    for (int cancelling = 0; cancelling < 2; cancelling++) {
      const std::string id = std::to_string(n++);
      SUM_View view;
      ASSERT_EQ(0, SUM_View::construct_from_tag(("tvk" + id).c_str(), view));
      SUM_Stream src = stream("ksrc" + id), tgt = stream("ktgt" + id);
      attach(("tvk" + id).c_str(), tgt);
      SUM_Activity a = activity(src, "kfix" + id);
      change(a, "kfile" + id);
      SUM_CacheControl flush;
      // A change ends this process's shared read, which would hold the
      // child's writes back.
      ASSERT_EQ(0, tgt.set_pvar("KILL_TEST_SEEN", "0", 0, nullptr));
      auto r = tv_testing::run(
          {"/proc/self/exe", "--gtest_also_run_disabled_tests",
           "--gtest_filter=DeliverChild.DISABLED_RunToTheFaultPoint"},
          "",
          {std::string("TVANE_FAULT_POINT=") + c.point,
           "DELIVER_CHILD_SRC=" + std::to_string(src.dbid()),
           "DELIVER_CHILD_TGT=" + std::to_string(tgt.dbid()), "DELIVER_CHILD_VIEW=tvk" + id});
      ASSERT_EQ(128 + SIGKILL, r.status) << c.point << r.out << r.err;
      // A change ends this process's shared read, so what the child
      // wrote is seen.
      ASSERT_EQ(0, tgt.set_pvar("KILL_TEST_SEEN", "1", 0, nullptr));
      SUM_CacheControl flush2;
      const std::string rec = record(src);
      if (*c.saved)
        EXPECT_NE(std::string::npos, rec.find(std::string("state=") + c.saved + "\n"))
            << c.point << "\n"
            << rec;
      else
        EXPECT_EQ("", rec) << c.point;
      if (!*c.saved) continue;
      if (cancelling) {
        SUM_Deliver d;
        ASSERT_EQ(0, d.restart(src, 1)) << c.point;
        PrintCapture cap;
        if (c.cancel_allowed) {
          EXPECT_EQ(0, d.cancel()) << c.point << cap.all(IMSG_ERROR);
          EXPECT_EQ("", record(src)) << c.point;
          for (unsigned i = 0; i < d.op_bls_created().length(); i++) {
            int found = 1;
            EXPECT_EQ(0, d.op_bls_created()[i].exists(found));
            EXPECT_EQ(0, found) << c.point;
          }
        } else {
          EXPECT_EQ(1001, d.cancel()) << c.point;
          EXPECT_NE(std::string::npos,
                    cap.all(IMSG_ERROR).find("another operation is trying to complete"))
              << c.point;
          EXPECT_EQ(rec, record(src)) << c.point;
        }
        continue;
      }
      SUM_Deliver d;
      ASSERT_EQ(0, d.restart(src, 0)) << c.point;
      if (d.op_target_view().is_null()) {
        ASSERT_EQ(0, d.prepare_view(view)) << c.point;
      }
      if (d.op_state() <= SUM_Integration::context_merged) {
        ASSERT_EQ(0, d.do_deliver()) << c.point;
      }
      ASSERT_EQ(0, d.complete()) << c.point;
      EXPECT_EQ("", record(src)) << c.point;
      ASSERT_EQ(1u, d.op_baselines().length()) << c.point;
      int flowed = 0;
      ASSERT_EQ(0, d.op_baselines()[0].has_flowed_to(tgt, flowed));
      EXPECT_EQ(1, flowed) << c.point;
    }
  }
  auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "check",
                            (home->path() / "var" / "dlv_pvob.vbs" / "db" / "vob_db.dbd").string(),
                            (home->path() / "var" / "dlv_pvob.vbs" / "db").string()});
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// The child of the kill test: a deliver run in a process of its own on the
// parent's repositories, up to the fault point the parent names.
TEST(DeliverChild, DISABLED_RunToTheFaultPoint) {
  const char* src_id = getenv("DELIVER_CHILD_SRC");
  const char* tgt_id = getenv("DELIVER_CHILD_TGT");
  const char* view_tag = getenv("DELIVER_CHILD_VIEW");
  ASSERT_TRUE(src_id && tgt_id && view_tag);
  SUM_Vob vob;
  ASSERT_EQ(0, SUM_Vob::construct_from_pname_or_tag("/vobs/dlv_pvob", 0, vob));
  HookedView hv;
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag(view_tag, view));
  SUM_Stream src(vob, static_cast<unsigned>(atoi(src_id)));
  SUM_Stream tgt(vob, static_cast<unsigned>(atoi(tgt_id)));
  SUM_Deliver d;
  ASSERT_EQ(0, d.start(src, tgt));
  ASSERT_EQ(0, d.prepare());
  ASSERT_EQ(0, d.prepare_view(view));
  ASSERT_EQ(0, d.do_deliver());
  ASSERT_EQ(0, d.complete());
}

}  // namespace
