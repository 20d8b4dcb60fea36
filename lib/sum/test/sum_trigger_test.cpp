// Method triggers over real trigger types of a project repository, on both
// storage schemes: a refusing pre-operation trigger on a baseline rename or
// a promotion changes nothing; the environment the action sees; nested
// trigger objects and the parent operation; the depth limit of the
// instance stack; no applicable type never runs an action.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sum/sum_activity.h"
#include "sum/sum_component.h"
#include "sum/sum_plevel.h"
#include "sum/sum_stream.h"
#include "sum/sum_trigger.h"
#include "sum_method_fixture.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf_trig.h"

namespace {

class Trigger : public MethodTest {
 protected:
  unsigned comp = 0, stream = 0, tline = 0, initial = 0, base = 0;
  std::string log;
  void SetUp() override {
    MethodTest::SetUp();
    comp = fx->make_component("c1", &initial);
    stream = fx->make_stream("s1");
    tline = fx->make_timeline(stream, comp, nullptr, initial);
    base = fx->add_baseline(tline, "b1");
    ASSERT_TRUE(fx->ok()) << fx->error();
    log = (home / "trigger.log").string();
  }
  // A method trigger type watching the operation code, for every object.
  void make_type(const char* name, int op, int pre, const std::string& action) {
    vob_trtype_info_t info{};
    info.all = 1;
    info.kind = 3;
    info.firing = pre ? 1 : 2;
    info.ops[(op - 1) / 32] |= 1u << ((op - 1) % 32);
    vob_trtype_action_t act{1, const_cast<char*>(action.c_str())};
    info.action_count = 1;
    info.actions = &act;
    vob_event_info_t ev{};
    uint32_t type = 0;
    ASSERT_EQ(0, vob_trtype_create_def(fx->vob(), name, &info, &ev, &type));
  }
  // A post-operation method trigger type with the actions given, in order.
  void make_type_acts(const char* name, int op, std::vector<vob_trtype_action_t> acts) {
    vob_trtype_info_t info{};
    info.all = 1;
    info.kind = 3;
    info.firing = 2;
    info.ops[(op - 1) / 32] |= 1u << ((op - 1) % 32);
    info.action_count = static_cast<int32_t>(acts.size());
    info.actions = acts.data();
    vob_event_info_t ev{};
    uint32_t type = 0;
    ASSERT_EQ(0, vob_trtype_create_def(fx->vob(), name, &info, &ev, &type));
  }
  // The action's line records the variables named, one line per firing.
  std::string recorder(const std::vector<const char*>& vars, int rc = 0) {
    std::string line = "printf '%s\\n' \"";
    for (size_t i = 0; i < vars.size(); i++) line += std::string(i ? "|" : "") + "$" + vars[i];
    return line + "\" >> '" + log + "'; exit " + std::to_string(rc);
  }
  std::string logged() {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string sel(const SUM_VobObject& o) {
    SUM_String s;
    EXPECT_EQ(0, o.selector(1, s));
    return static_cast<const char*>(s);
  }
  // The selector with its kind, as the environment names objects.
  std::string full(const SUM_VobObject& o) {
    SUM_String s;
    EXPECT_EQ(0, o.selector(s));
    return static_cast<const char*>(s);
  }
  std::string plevel() {
    SUM_PLevel l;
    if (bl(base).plevel(l) != 0) return "<none>";
    return static_cast<const char*>(l.string());
  }
};

TEST_P(Trigger, RefusingPreOperationChangesNothing) {
  make_type("no_chbl", 100, 1,
            recorder({"TOLVANE_OP_KIND", "TOLVANE_BASELINE_LIST", "TOLVANE_COMMENT"}, 3));
  std::string before_level = plevel();
  SUM_String before_name;
  ASSERT_EQ(0, bl(base).name(before_name));
  PrintCapture cap;
  SUM_PLevel built;
  ASSERT_EQ(0, SUM_PLevel::construct_from_string("BUILT", pvob, 0, built));
  EXPECT_NE(0, SUM_Baseline(pvob, base).set_plevel(built, "promote $(rm -rf /)", 1));
  EXPECT_EQ(before_level, plevel());
  EXPECT_NE(0, SUM_Baseline(pvob, base).set_name("renamed", "rename it"));
  SUM_String after_name;
  ASSERT_EQ(0, bl(base).name(after_name));
  EXPECT_EQ(std::string(before_name), std::string(after_name));
  // The comment reaches the action as text in its environment only.
  EXPECT_EQ(
      "chbl|" + full(bl(base)) + "|promote $(rm -rf /)\nchbl|" + full(bl(base)) + "|rename it\n",
      logged());
  EXPECT_EQ(0, SUM_TriggerBase::instance_depth());
}

TEST_P(Trigger, NestedTriggersSeeTheOuterCode) {
  make_type("watch_chbl", 100, 0,
            recorder({"TOLVANE_OP_KIND", "TOLVANE_POP_KIND", "TOLVANE_PLEVEL"}));
  {
    SUM_TrigChStream outer(SUM_Stream(pvob, stream), SUM_String("mkcmprovider"), SUM_String("c"));
    EXPECT_EQ(0, outer.parent_op());
    EXPECT_EQ(1, SUM_TriggerBase::instance_depth());
    {
      SUM_TrigChBl inner(SUM_Baseline(pvob, base), "TESTED", "c");
      EXPECT_EQ(97, inner.parent_op());
      EXPECT_EQ(0, inner.fire_preop());
      EXPECT_EQ(0, inner.fire_postop(SUM_VobObject()));
      EXPECT_EQ(2, SUM_TriggerBase::instance_depth());
      EXPECT_EQ(pvob.handle(), inner.record().baseline_vobs[0]);
    }
    EXPECT_EQ(0, outer.fire_preop());
    EXPECT_EQ(std::string("mkcmprovider"), outer.record().stream_change);
  }
  EXPECT_EQ(0, SUM_TriggerBase::instance_depth());
  EXPECT_EQ("chbl|chstream|TESTED\n", logged());
}

TEST_P(Trigger, NoApplicableTypeNeverRunsAnAction) {
  make_type("only_mkfolder", 107, 1, "exit 1");
  long before = vob_wkf_trig_action_count();
  SUM_PLevel built;
  ASSERT_EQ(0, SUM_PLevel::construct_from_string("BUILT", pvob, 0, built));
  EXPECT_EQ(0, SUM_Baseline(pvob, base).set_plevel(built, "", 1));
  EXPECT_EQ("BUILT", plevel());
  SUM_TrigChStream ch(SUM_Stream(pvob, stream), SUM_String(""));
  EXPECT_EQ(0, ch.fire_preop());
  EXPECT_EQ(0, ch.fire_postop(SUM_VobObject()));
  EXPECT_EQ(before, vob_wkf_trig_action_count());
  // The folder type does fire for its own operation.
  SUM_TrigMkFolder mk(SUM_VobObject(pvob, stream), "");
  EXPECT_NE(0, mk.fire_preop());
  EXPECT_EQ(before + 1, vob_wkf_trig_action_count());
}

TEST_P(Trigger, MadeObjectAndDepthLimit) {
  make_type("after_mkbl", 99, 0,
            recorder({"TOLVANE_BASELINE", "TOLVANE_COMPONENT", "TOLVANE_STREAM"}));
  {
    SUM_TrigMkBl mk(SUM_Component(pvob, comp), "", SUM_Stream(pvob, stream));
    EXPECT_EQ(0, mk.fire_preop());
    EXPECT_EQ(0, mk.fire_postop(bl(base)));
  }
  EXPECT_EQ(sel(bl(base)) + "|" + full(SUM_VobObject(pvob, comp)) + "|" +
                full(SUM_VobObject(pvob, stream)) + "\n",
            logged());
  // A push refused at depth 32 takes no place, so its end pops nothing.
  int errors = internal_errors();
  std::vector<std::unique_ptr<SUM_TrigRmFolder>> alive;
  for (int i = 0; i < 33; i++)
    alive.push_back(std::make_unique<SUM_TrigRmFolder>(SUM_VobObject(pvob, stream), ""));
  EXPECT_EQ(32, SUM_TriggerBase::instance_depth());
  EXPECT_EQ(109, alive.back()->parent_op());
  alive.pop_back();
  EXPECT_EQ(32, SUM_TriggerBase::instance_depth());
  EXPECT_EQ(errors + 1, internal_errors());
  alive.clear();
  EXPECT_EQ(0, SUM_TriggerBase::instance_depth());
}

// Attribute actions go on what the operation made, else on its object, as
// the element triggers' do; a label action on a baseline is told as failed
// and changes nothing; an -execwin line is another host's and never runs
// here, an -execunix one does.
TEST_P(Trigger, ChangeActionsAndHostSpecificExecs) {
  vob_event_info_t ev{};
  uint32_t made_at = 0, bl_at = 0, lbtype = 0;
  ASSERT_EQ(0, vob_attype_create(fx->vob(), "MadeBy", 4, &ev, &made_at));
  ASSERT_EQ(0, vob_attype_create(fx->vob(), "Level", 4, &ev, &bl_at));
  ASSERT_EQ(0, vob_lbtype_create(fx->vob(), "NOLABEL", 1, &ev, &lbtype));
  const std::string win = (home / "win.ran").string();
  std::string unix_line = "echo unix >> '" + log + "'", win_line = "touch '" + win + "'";
  make_type_acts("after_mkbl", 99,
                 {{3, const_cast<char*>("MadeBy=\"trigger\"")},
                  {2, const_cast<char*>("NOLABEL")},
                  {6, const_cast<char*>(win_line.c_str())},
                  {5, const_cast<char*>(unix_line.c_str())}});
  make_type_acts("after_chbl", 100, {{3, const_cast<char*>("Level=\"changed\"")}});
  unsigned made = fx->add_baseline(tline, "b2");
  ASSERT_TRUE(fx->ok()) << fx->error();
  long before = vob_wkf_trig_action_count();
  std::string told;
  {
    PrintCapture cap;
    SUM_TrigMkBl mk(SUM_Component(pvob, comp), "", SUM_Stream(pvob, stream));
    EXPECT_EQ(0, mk.fire_preop());
    EXPECT_EQ(0, mk.fire_postop(bl(made)));
    SUM_TrigChBl ch(SUM_Baseline(pvob, base), "TESTED", "");
    EXPECT_EQ(0, ch.fire_preop());
    EXPECT_EQ(0, ch.fire_postop(SUM_VobObject()));
    told = cap.all(IMSG_ERROR);
  }
  vob_ob_end_reads();
  auto value = [&](uint32_t obj, uint32_t at) {
    vob_attr_value_t v{};
    std::string s = vob_obj_get_attr(fx->vob(), obj, at, &v) == 0 && v.s ? v.s : "<none>";
    vob_attr_value_free(&v);
    return s;
  };
  EXPECT_EQ("trigger", value(made, made_at));
  EXPECT_EQ("<none>", value(base, made_at));
  EXPECT_EQ("changed", value(base, bl_at));
  EXPECT_NE(std::string::npos, told.find("action \"-mklabel NOLABEL\" failed after the mkbl"))
      << told;
  EXPECT_EQ("unix\n", logged());
  EXPECT_FALSE(std::filesystem::exists(win));
  EXPECT_EQ(before + 1, vob_wkf_trig_action_count());
  vob_ob_end_reads();
}

// The types the mktrtype command stores for method objects: one for every
// object, and one restricted to a stream.
TEST_P(Trigger, TypesMadeByTheCommand) {
  auto tool = [&](std::vector<std::string> args) {
    vob_ob_end_reads();
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    return tv_testing::run(args);
  };
  auto r = tool(
      {"mktrtype", "-nc", "-wkfobject", "-all", "-preop", "chbl", "-exec", "exit 4", "guard@/pv"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  SUM_PLevel built;
  ASSERT_EQ(0, SUM_PLevel::construct_from_string("BUILT", pvob, 0, built));
  std::string before = plevel();
  {
    PrintCapture cap;
    EXPECT_NE(0, SUM_Baseline(pvob, base).set_plevel(built, "", 1));
  }
  EXPECT_EQ(before, plevel());
  unsigned s2 = fx->make_stream("s2");
  ASSERT_TRUE(fx->ok()) << fx->error();
  r = tool({"mktrtype", "-nc", "-wkfobject", "-postop", "mkbl", "-stream", "s1@/pv", "-exec",
            recorder({"TOLVANE_OP_KIND", "TOLVANE_STREAM"}), "watch_s1@/pv"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  for (unsigned st : {stream, s2}) {
    SUM_TrigMkBl mk(SUM_Component(pvob, comp), "", SUM_Stream(pvob, st));
    EXPECT_EQ(0, mk.fire_preop());
    EXPECT_EQ(0, mk.fire_postop(SUM_VobObject()));
  }
  EXPECT_EQ("mkbl|" + full(SUM_VobObject(pvob, stream)) + "\n", logged());
}

// What each class puts in the record, and which object's triggers apply.
TEST_P(Trigger, EachClassFillsItsSlots) {
  SUM_Stream s(pvob, stream), s2(pvob, fx->make_stream("s2"));
  SUM_Activity a(pvob, fx->make_activity(stream, "a1")), a2(pvob, fx->make_activity(stream, "a2"));
  SUM_Component c(pvob, comp);
  SUM_Baseline b = bl(base);
  ASSERT_TRUE(fx->ok()) << fx->error();
  SUM_Project p;
  ASSERT_EQ(0, s.project(p));
  unsigned root_id = 0, wk1 = 0;
  ASSERT_EQ(0, pvob.wk_obj(33, root_id));
  ASSERT_EQ(0, pvob.wk_obj(1, wk1));
  SUM_VobObject root(pvob, root_id);
  SUM_View view;
  ASSERT_EQ(0, SUM_View::construct_from_tag("vt1", view));
  SUM_BaselineList bls;
  bls.append(b);
  SUM_ActivityList acts;
  acts.append(a);
  acts.append(a2);
  SUM_TrigIntegration parts;
  parts.stream = s;
  parts.source_stream = s2;
  parts.baselines = bls;
  parts.activities = acts;
  parts.view_tag = "vt2";

  auto id = [](uint32_t x) { return static_cast<unsigned>(x); };
  struct Case {
    const char* name;
    std::function<SUM_TriggerBase*()> make;
    int op;
    SUM_VobObject object;
    std::function<void(const TriggerEnvRecord&)> check;
  };
  std::vector<Case> cases = {
      {"MkAct", [&] { return new SUM_TrigMkAct(s, ""); }, 58, s,
       [&](const TriggerEnvRecord& r) {
         EXPECT_EQ(s.dbid(), id(r.stream));
         EXPECT_EQ(p.dbid(), id(r.project));
       }},
      {"ChAct move, target side",
       [&] { return new SUM_TrigChAct(a2, "", a, a2, SUM_Version(), "vt"); }, 63, a2,
       [&](const TriggerEnvRecord& r) {
         EXPECT_EQ(a.dbid(), id(r.activity));
         EXPECT_EQ(a2.dbid(), id(r.activity2));
         EXPECT_EQ(s.dbid(), id(r.stream));
       }},
      {"RmAct", [&] { return new SUM_TrigRmAct(a, ""); }, 75, a,
       [&](const TriggerEnvRecord& r) {
         EXPECT_EQ(a.dbid(), id(r.activity));
         EXPECT_EQ(p.dbid(), id(r.project));
       }},
      {"DeliverStart", [&] { return new SUM_TrigDeliverStart(parts); }, 89, s,
       [&](const TriggerEnvRecord& r) {
         EXPECT_EQ(1, r.baseline_count);
         EXPECT_EQ(2, r.activity_count);
         EXPECT_EQ(s2.dbid(), id(r.src_stream));
         EXPECT_EQ(p.dbid(), id(r.project));
       }},
      {"DeliverResume", [&] { return new SUM_TrigDeliverResume(parts); }, 113, s, nullptr},
      {"DeliverComplete", [&] { return new SUM_TrigDeliverComplete(parts); }, 90, s, nullptr},
      {"DeliverCancel", [&] { return new SUM_TrigDeliverCancel(parts); }, 91, s,
       [&](const TriggerEnvRecord& r) {
         EXPECT_EQ(0, r.baseline_count);
         EXPECT_EQ(0, r.activity_count);
         EXPECT_EQ(s2.dbid(), id(r.src_stream));
       }},
      {"RebaseStart", [&] { return new SUM_TrigRebaseStart(parts); }, 92, s, nullptr},
      {"RebaseComplete", [&] { return new SUM_TrigRebaseComplete(parts); }, 93, s, nullptr},
      {"RebaseCancel", [&] { return new SUM_TrigRebaseCancel(parts); }, 94, s, nullptr},
      {"SetAct", [&] { return new SUM_TrigSetAct(a, view, "", s); }, 95, a,
       [&](const TriggerEnvRecord& r) {
         EXPECT_EQ(a.dbid(), id(r.activity));
         EXPECT_EQ(p.dbid(), id(r.project));
       }},
      {"SetActNone stream", [&] { return new SUM_TrigSetActNone(view, 1, "", s, a); }, 112, s,
       [&](const TriggerEnvRecord& r) { EXPECT_EQ(a.dbid(), id(r.activity)); }},
      {"SetActNone project", [&] { return new SUM_TrigSetActNone(view, 0, "", s, SUM_Activity()); },
       112, p, [&](const TriggerEnvRecord& r) { EXPECT_EQ(0u, id(r.activity)); }},
      {"MkStream child", [&] { return new SUM_TrigMkStream(p, s, 1, ""); }, 96, s,
       [&](const TriggerEnvRecord& r) {
         EXPECT_EQ(s.dbid(), id(r.parent_stream));
         EXPECT_EQ(p.dbid(), id(r.project));
       }},
      {"MkStream integration", [&] { return new SUM_TrigMkStream(p, SUM_Stream(), 0, ""); }, 96, p,
       [&](const TriggerEnvRecord& r) { EXPECT_EQ(0u, id(r.parent_stream)); }},
      {"ChStream", [&] { return new SUM_TrigChStream(s, "rmprovider", ""); }, 97, s,
       [&](const TriggerEnvRecord& r) { EXPECT_EQ(std::string("rmprovider"), r.stream_change); }},
      {"RmStream", [&] { return new SUM_TrigRmStream(s, ""); }, 98, s, nullptr},
      {"MkBl", [&] { return new SUM_TrigMkBl(c, "", s); }, 99, c,
       [&](const TriggerEnvRecord& r) {
         EXPECT_EQ(c.dbid(), id(r.component));
         EXPECT_EQ(s.dbid(), id(r.stream));
       }},
      {"ChBl level", [&] { return new SUM_TrigChBl(b, "TESTED", ""); }, 100, b,
       [&](const TriggerEnvRecord& r) {
         ASSERT_EQ(1, r.baseline_count);
         EXPECT_EQ(b.dbid(), id(r.baselines[0]));
         EXPECT_EQ(c.dbid(), id(r.component));
         EXPECT_EQ(s.dbid(), id(r.stream));
         EXPECT_EQ(std::string("TESTED"), r.plevel);
       }},
      {"RmBl", [&] { return new SUM_TrigRmBl(b, ""); }, 101, b,
       [&](const TriggerEnvRecord& r) { EXPECT_EQ(nullptr, r.plevel); }},
      {"MkBlComplete", [&] { return new SUM_TrigMkBlComplete(s, bls); }, 110, s,
       [&](const TriggerEnvRecord& r) {
         ASSERT_EQ(1, r.component_count);
         EXPECT_EQ(c.dbid(), id(r.components[0]));
       }},
      {"MkProj", [&] { return new SUM_TrigMkProj(root, ""); }, 102, root,
       [&](const TriggerEnvRecord& r) { EXPECT_EQ(root.dbid(), id(r.folder)); }},
      {"ChProj", [&] { return new SUM_TrigChProj(p, root, ""); }, 103, p,
       [&](const TriggerEnvRecord& r) {
         EXPECT_EQ(root.dbid(), id(r.folder2));
         EXPECT_EQ(p.dbid(), id(r.project));
       }},
      {"RmProj", [&] { return new SUM_TrigRmProj(p, ""); }, 104, p, nullptr},
      {"MkComp", [&] { return new SUM_TrigMkComp(pvob, ""); }, 105, SUM_VobObject(pvob, wk1),
       nullptr},
      {"RmComp", [&] { return new SUM_TrigRmComp(c, ""); }, 106, c,
       [&](const TriggerEnvRecord& r) { EXPECT_EQ(c.dbid(), id(r.component)); }},
      {"MkFolder", [&] { return new SUM_TrigMkFolder(root, ""); }, 107, root, nullptr},
      {"ChFolder in place", [&] { return new SUM_TrigChFolder(root, SUM_VobObject(), ""); }, 108,
       root, [&](const TriggerEnvRecord& r) { EXPECT_EQ(root.dbid(), id(r.folder2)); }},
      {"RmFolder", [&] { return new SUM_TrigRmFolder(root, ""); }, 109, root,
       [&](const TriggerEnvRecord& r) { EXPECT_EQ(root.dbid(), id(r.folder)); }},
  };
  EXPECT_EQ(29u, cases.size());  // the 27 classes, two of them twice
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<SUM_TriggerBase> t(k.make());
    EXPECT_EQ(k.op, t->op());
    EXPECT_EQ(0, t->fire_preop());
    EXPECT_EQ(k.object, t->object());
    if (k.check) k.check(t->record());
  }
  // A view's tag goes beside the record; the deliver's target view's too.
  SUM_TrigSetAct set(a, view, "", s);
  EXPECT_EQ(0, set.fire_preop());
  EXPECT_EQ("vt1", std::string(set.view_tag()));
  // The integration activity made during the operation reaches the
  // post-operation triggers.
  make_type("after_deliver", 90, 0, recorder({"TOLVANE_ACTIVITY", "TOLVANE_VIEW_TAG"}));
  SUM_TrigDeliverComplete done(parts);
  EXPECT_EQ(0, done.fire_preop());
  EXPECT_EQ("vt2", std::string(done.view_tag()));
  EXPECT_EQ(0u, id(done.record().activity));
  parts.integration_activity = a2;
  EXPECT_EQ(0, done.fire_postop(SUM_VobObject()));
  EXPECT_EQ(a2.dbid(), id(done.record().activity));
  EXPECT_EQ(full(a2) + "|vt2\n", logged());
  EXPECT_EQ(2, SUM_TriggerBase::instance_depth());
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, Trigger, ::testing::Values(7, 6),
                         [](const auto& info) { return info.param >= 7 ? "FirstClass" : "Older"; });

}  // namespace
