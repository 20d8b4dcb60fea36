// Method triggers over real trigger types of a project repository, on both
// storage schemes: a refusing pre-operation trigger on a baseline rename or
// a promotion changes nothing; the environment the action sees; nested
// trigger objects and the parent operation; the depth limit of the
// instance stack; no applicable type never runs an action.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

INSTANTIATE_TEST_SUITE_P(BothSchemes, Trigger, ::testing::Values(7, 6),
                         [](const auto& info) { return info.param >= 7 ? "FirstClass" : "Older"; });

}  // namespace
