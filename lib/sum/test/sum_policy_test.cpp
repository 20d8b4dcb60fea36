// The policy table and the operations that change a policy list from the
// names of a command line: names, identifiers, model values, enabling and
// disabling by feature level, and what each prints.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sum_capture.h"
#include "sum_policy_set.h"
#include "sum_method_fixture.h"

namespace {

const char* const kPvars[SUM_POLICY_COUNT] = {
    "POLICY_UNIX_INT_SNAP",
    "POLICY_UNIX_DEV_SNAP",
    "POLICY_WIN_INT_SNAP",
    "POLICY_WIN_DEV_SNAP",
    "POLICY_DELIVER_REQUIRE_REBASE",
    "POLICY_DELIVER_NCO_DEVSTR",
    "POLICY_INTRAPROJECT_DELIVER_FOUNDATION_CHANGES",
    "POLICY_INTRAPROJECT_DELIVER_ALLOW_MISSING_TGTCOMPS",
    "POLICY_INTERPROJECT_DELIVER",
    "POLICY_INTERPROJECT_DELIVER_FOUNDATION_CHANGES",
    "POLICY_INTERPROJECT_DELIVER_REQUIRE_TGTCOMP_VISIBILITY",
    "POLICY_INTERPROJECT_DELIVER_ALLOW_NONMOD_TGTCOMPS",
    "POLICY_CHPROJECT_UNRESTRICTED",
    "POLICY_CHSTREAM_UNRESTRICTED",
    "POLICY_PROJECT_MODEL",
    "BASELINE_NAMING_TEMPLATE",
    "POLICY_DELIVER_NCO_SELACT",
    "POLICY_REBASE_CO",
};
const char* const kShort[SUM_POLICY_COUNT] = {
    "UnixIntVSnap",
    "UnixDevVSnap",
    "WinIntVSnap",
    "WinDevVSnap",
    "DeliverReqRebase",
    "DeliverAllowNCoDevStr",
    "IntraprojectDeliverFromFoundation",
    "IntraprojectDeliverAllowMissingTgtcomps",
    "InterprojectDeliver",
    "InterprojectDeliverFromFoundation",
    "InterprojectDeliverRequireTgtVisibility",
    "InterprojectDeliverAllowNonmodTgtcomps",
    "ChprojectUnrestricted",
    "ChstreamUnrestricted",
    "ProjectModel",
    "BaselineNamingTemplate",
    "DeliverAllowNCoSelAct",
    "RebaseAllowCo",
};
const int kObjType[SUM_POLICY_COUNT] = {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 2, 2};

std::string str(const SUM_String& s) {
  return static_cast<const char*>(s);
}

// A list holding one policy, as a caller first fills it from the object.
SUM_PolicyList seeded(SUM_PolicyId id, const char* value) {
  SUM_PolicyList l;
  SUM_Policy p(id);
  p.set_value(value);
  l.append(p);
  return l;
}

std::string value_of(const SUM_PolicyList& l, SUM_PolicyId id) {
  int at = l.find(SUM_Policy(id));
  return at < 0 ? "<none>" : str(l[static_cast<unsigned>(at)].value());
}

int changed_of(const SUM_PolicyList& l, SUM_PolicyId id) {
  int at = l.find(SUM_Policy(id)), c = -1;
  if (at >= 0) l[static_cast<unsigned>(at)].get_changed(c);
  return c;
}

TEST(Policy, TableRowsAndNames) {
  for (int id = 0; id < SUM_POLICY_COUNT; id++) {
    SUM_Policy p(id);
    EXPECT_EQ(kPvars[id], str(p.pvar_name())) << id;
    EXPECT_EQ(kShort[id], str(p.name())) << id;
    EXPECT_FALSE(p.description().IsEmpty()) << id;
    EXPECT_EQ(kObjType[id], p.obj_type()) << id;
    EXPECT_EQ(id == 14 || id == 15 ? 0 : 1, p.visible()) << id;
    SUM_PolicyId back = -5;
    EXPECT_EQ(0, SUM_Policy::name_to_id(kPvars[id], back));
    EXPECT_EQ(id, back);
    EXPECT_EQ(0, SUM_Policy::is_valid(id));
  }
  EXPECT_EQ("Require that all source components are visible in the target stream",
            str(SUM_Policy(10).description()));
  // A copy carries the texts it already formatted.
  SUM_Policy p(17);
  p.name();
  SUM_Policy q = p;
  EXPECT_EQ("RebaseAllowCo", str(q.name()));

  SUM_Policy none;
  EXPECT_EQ(18, none.policy_id());
  EXPECT_EQ(3, none.obj_type());
  EXPECT_EQ(0, none.visible());
  EXPECT_TRUE(none.pvar_name().IsEmpty());
  EXPECT_TRUE(none.name().IsEmpty());
  EXPECT_TRUE(none.description().IsEmpty());
  int c = 7;
  none.get_changed(c);
  EXPECT_EQ(0, c);
  EXPECT_EQ(0, none.default_value());
}

TEST(Policy, UnknownNamesAndIds) {
  for (const char* name : {"RebaseAllowCo", "policy_rebase_co", "", "POLICY_REBASE_CO "}) {
    PrintCapture cap;
    SUM_PolicyId id = 99;
    EXPECT_EQ(1002, SUM_Policy::name_to_id(name, id)) << name;
    EXPECT_EQ(99, id);
    EXPECT_EQ(std::string("Unknown policy name \"") + name + "\" specified.\n",
              cap.all(IMSG_ERROR));
  }
  for (int id : {-1, 18, 1000}) {
    PrintCapture cap;
    EXPECT_EQ(1001, SUM_Policy::is_valid(id));
    EXPECT_EQ("Invalid policy ID \"" + std::to_string(id) + "\" used.\n", cap.all(IMSG_ERROR));
  }
}

TEST(Policy, ModelValues) {
  struct Case {
    const char* value;
    int status;
  } cases[] = {{"SIMPLE", 0}, {"DEFAULT", 0}, {"simple", 1002}, {"", 1002}, {"SIMPLE ", 1002}};
  for (const auto& c : cases) {
    PrintCapture cap;
    EXPECT_EQ(c.status, SUM_Policy::validate_model_value(c.value)) << c.value;
    EXPECT_EQ(c.status ? std::string("Unknown model value \"") + c.value + "\" specified.\n" : "",
              cap.all(IMSG_ERROR));
  }
  SUM_PolicyList l = seeded(0, "True");
  {
    PrintCapture cap;
    EXPECT_EQ(1002, SUM_Policy::update_list(l, SUM_PolicyId(14), "simple"));
    EXPECT_EQ("<none>", value_of(l, 14));
  }
  EXPECT_EQ(0, SUM_Policy::update_list(l, SUM_PolicyId(14), "SIMPLE"));
  EXPECT_EQ("SIMPLE", value_of(l, 14));
  EXPECT_EQ(2u, l.length());  // appended at the end
  EXPECT_EQ(14, l[1].policy_id());
  EXPECT_EQ(1, changed_of(l, 14));
}

TEST(Policy, UpdateList) {
  SUM_PolicyList l = seeded(4, "DISABLED");
  EXPECT_EQ(0, changed_of(l, 4));
  EXPECT_EQ(1067, SUM_Policy::update_list(l, SUM_PolicyId(4), "DISABLED"));
  EXPECT_EQ(0, changed_of(l, 4));
  EXPECT_EQ(0, SUM_Policy::update_list(l, SUM_String("POLICY_DELIVER_REQUIRE_REBASE"), "ENABLED"));
  EXPECT_EQ("ENABLED", value_of(l, 4));
  EXPECT_EQ(1, changed_of(l, 4));
  {
    PrintCapture cap;
    EXPECT_EQ(1072, SUM_Policy::update_list(l, SUM_String("NO_SUCH"), "ENABLED"));
    EXPECT_NE(std::string::npos, cap.all(IMSG_ERROR).find("Unknown policy name \"NO_SUCH\""));
    EXPECT_EQ(1072, SUM_Policy::update_list(l, SUM_String(""), "ENABLED"));
    EXPECT_EQ(1072, SUM_Policy::update_list(l, SUM_String("POLICY_REBASE_CO"), ""));
  }
  // An empty list is an internal error; a policy's empty value is refused.
  tv_testing::TempHome home;
  SUM_PolicyList empty;
  EXPECT_EQ(1072, SUM_Policy::update_list(empty, SUM_PolicyId(4), "ENABLED"));
  EXPECT_EQ(1072, SUM_Policy::update_list(empty, SUM_String("POLICY_REBASE_CO"), "ENABLED"));
  // A negative identifier is logged as an internal error; the object is
  // still built.
  SUM_Policy neg(-1);
  EXPECT_EQ(-1, neg.policy_id());
  EXPECT_EQ(3, neg.obj_type());
  std::ifstream log((home / "log/internal_error_log").string());
  std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, logged.find("Invalid policy ID \"-1\" used.")) << logged;
  EXPECT_NE(std::string::npos, logged.find("sum_policy")) << logged;
  SUM_Policy p(3);
  EXPECT_EQ(0, p.set_value("True"));
  EXPECT_EQ(1072, p.set_value(""));
  EXPECT_EQ("True", str(p.value()));
  // Lists compare identifiers only.
  SUM_PolicyList a = seeded(4, "ENABLED"), b = seeded(4, "DISABLED"), c = seeded(5, "ENABLED");
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a != c);
}

TEST(Policy, EnableDisableByFeatureLevel) {
  struct Case {
    const char* name;
    int level;
    const char* on;
    const char* off;
  } cases[] = {
      {"POLICY_DELIVER_REQUIRE_REBASE", 2, "True", "False"},
      {"POLICY_DELIVER_REQUIRE_REBASE", 3, "ENABLED", "DISABLED"},
      {"POLICY_DELIVER_NCO_DEVSTR", 1, "True", "False"},
      {"POLICY_DELIVER_NCO_DEVSTR", 7, "ENABLED", "DISABLED"},
      {"POLICY_WIN_DEV_SNAP", 2, "True", "False"},
      {"POLICY_WIN_DEV_SNAP", 9, "True", "False"},
      {"POLICY_UNIX_INT_SNAP", 7, "True", "False"},
      {"POLICY_REBASE_CO", 2, "ENABLED", "DISABLED"},
      {"POLICY_CHPROJECT_UNRESTRICTED", 7, "ENABLED", "DISABLED"},
  };
  for (const auto& c : cases) {
    SUM_PolicyId id = 0;
    ASSERT_EQ(0, SUM_Policy::name_to_id(c.name, id));
    SUM_PolicyList l = seeded(id == 0 ? 1 : 0, "True");
    char* names[] = {const_cast<char*>(c.name)};
    EXPECT_EQ(0, SUM_Policy::enable_policies(l, 1, names, c.level)) << c.name << c.level;
    EXPECT_EQ(c.on, value_of(l, id));
    // The wanted value already there: nothing changed.
    EXPECT_EQ(1067, SUM_Policy::enable_policies(l, 1, names, c.level));
    EXPECT_EQ(0, SUM_Policy::disable_policies(l, 1, names, c.level));
    EXPECT_EQ(c.off, value_of(l, id));
    EXPECT_EQ(1067, SUM_Policy::disable_policies(l, 1, names, c.level));
    EXPECT_EQ(0, SUM_Policy::enable_bystr_policies(l, 1, names));
    EXPECT_EQ("ENABLED_BY_STREAM", value_of(l, id));
    EXPECT_EQ(1067, SUM_Policy::enable_bystr_policies(l, 1, names));
  }
}

TEST(Policy, ModelAndTemplateAreNotSwitches) {
  char model[] = "POLICY_PROJECT_MODEL", tmpl[] = "BASELINE_NAMING_TEMPLATE",
       rebase[] = "POLICY_REBASE_CO", bogus[] = "POLICY_BOGUS";
  SUM_PolicyList l = seeded(14, "DEFAULT");
  {
    PrintCapture cap;
    char* names[] = {model, tmpl};
    EXPECT_EQ(1067, SUM_Policy::enable_policies(l, 2, names, 7));
    EXPECT_EQ(
        "Policy value \"ENABLED\" is not a valid value for the project model.  This policy may "
        "only be set via the \"mkproject -model\" option.\n"
        "Policy value \"ENABLED\" is not a valid value for the baseline naming template.  This "
        "policy may only be set via the \"chproject -blname_template\" command.\n",
        cap.all(IMSG_WARNING));
    EXPECT_EQ("DEFAULT", value_of(l, 14));
  }
  for (int which = 0; which < 2; which++) {
    PrintCapture cap;
    char* names[] = {model};
    if (which == 0)
      EXPECT_EQ(1067, SUM_Policy::disable_policies(l, 1, names, 7));
    else
      EXPECT_EQ(1067, SUM_Policy::enable_bystr_policies(l, 1, names));
    EXPECT_NE(std::string::npos,
              cap.all(IMSG_WARNING)
                  .find(which == 0 ? "\"DISABLED\" is not" : "\"ENABLED_BY_STREAM\" is not"));
  }
  // An unknown name stops the call; names before it have changed the list.
  {
    PrintCapture cap;
    char* names[] = {rebase, bogus, tmpl};
    EXPECT_EQ(1001, SUM_Policy::enable_policies(l, 3, names, 7));
    EXPECT_EQ("ENABLED", value_of(l, 17));
    EXPECT_EQ("Unknown policy name \"POLICY_BOGUS\" specified.\n", cap.all(IMSG_ERROR));
    EXPECT_EQ("", cap.all(IMSG_WARNING));
    EXPECT_EQ(1001, SUM_Policy::disable_policies(l, 3, names, 7));
    EXPECT_EQ(1001, SUM_Policy::enable_bystr_policies(l, 3, names));
  }
  EXPECT_EQ(1067, SUM_Policy::enable_policies(l, 0, nullptr, 7));
  EXPECT_EQ(1067, SUM_Policy::enable_bystr_policies(l, -1, nullptr));
  // An empty list: enabling is an internal error, disabling fails through
  // the update it asks for.
  tv_testing::TempHome home;
  SUM_PolicyList empty;
  char* names[] = {rebase};
  EXPECT_EQ(1072, SUM_Policy::enable_policies(empty, 1, names, 7));
  EXPECT_EQ(1001, SUM_Policy::disable_policies(empty, 1, names, 7));
  EXPECT_EQ(0u, empty.length());
}

}  // namespace

// ---- a stream's policy in context, on both storage schemes ----

// The library's own declaration lives beside its sources.
int sum_stream_policy_in_context(const SUM_Stream& stream, int policy, SUM_String& value);

namespace {

// Values holding markup characters are written escaped and read back as
// they were; other texts are stored unchanged.
TEST(Policy, DocumentsEscapeMarkup) {
  const struct {
    const char* value;
    const char* stored;
  } cases[] = {
      {"ENABLED", "<R><4>ENABLED</4></R>"},
      {"a&b<c>\"d\"", "<R><4>a&amp;b&lt;c&gt;&quot;d&quot;</4></R>"},
      {"&amp;", "<R><4>&amp;amp;</4></R>"},
  };
  for (const auto& c : cases) {
    SUM_PolicyList l = seeded(SUM_POLICY_DELIVER_REQUIRE_REBASE, c.value);
    SUM_String text;
    ASSERT_EQ(0, SUM_Policy::write_document(l, "R", text)) << c.value;
    EXPECT_EQ(c.stored, str(text));
    SUM_PolicyList back;
    ASSERT_EQ(0, SUM_Policy::parse_document(text, "R", back)) << c.value;
    EXPECT_EQ(c.value, value_of(back, SUM_POLICY_DELIVER_REQUIRE_REBASE));
  }
  // An entity the writer never makes is kept as it stands.
  EXPECT_EQ("x&nbsp;&amp", str(sum_xml_unescape("x&nbsp;&amp")));
}

class PolicyInContext : public MethodTest {};

// A stream's policies as chstream and chproject store them: its own list,
// the value in force that its project decides, damaged documents, what
// set_policy writes or refuses, and the integration stream's answer for
// the two policies older project repositories keep on the project.
TEST_P(PolicyInContext, OwnListsValuesInForceAndRefusals) {
  SUM_Stream integration(pvob, fx->make_stream("int"));
  SUM_Stream stream(pvob, fx->make_stream("s1"));
  ASSERT_TRUE(fx->ok()) << fx->error();
  SUM_Project project;
  ASSERT_EQ(0, stream.project(project));
  int is_int = 0;
  ASSERT_EQ(0, integration.is_integration_stream(is_int));
  ASSERT_EQ(1, is_int);

  SUM_PolicyList own;
  ASSERT_EQ(0, stream.policy(own));
  std::string ids;
  for (unsigned i = 0; i < own.length(); i++)
    ids += std::to_string(own[i].policy_id()) + "=" + str(own[i].value()) + " ";
  EXPECT_EQ(
      "4=DISABLED 5=DISABLED 6=DISABLED 7=DISABLED 8=DISABLED 9=DISABLED 10=DISABLED "
      "11=DISABLED 13=DISABLED 16=DISABLED 17=DISABLED ",
      ids);
  SUM_String v;
  EXPECT_EQ(1002, stream.policy(SUM_POLICY_CHPROJECT_UNRESTRICTED, v));
  {
    PrintCapture cap;
    EXPECT_EQ(1072, stream.policy(18, v));
    EXPECT_EQ(1072, stream.policy_in_context(18, v));
    EXPECT_NE(std::string::npos,
              cap.all(IMSG_ERROR).find("The policy id \"18\" is not valid for stream \"s1\".\n"))
        << cap.all(IMSG_ERROR);
  }

  // The project decides; a project without a value reads "DISABLED".
  ASSERT_EQ(0, stream.policy_in_context(SUM_POLICY_REBASE_CO, v));
  EXPECT_EQ("DISABLED", str(v));
  ASSERT_EQ(0, SUM_Policy::update_list(own, SUM_POLICY_REBASE_CO, SUM_String("ENABLED")));
  ASSERT_EQ(0, stream.set_policy(own, "", 0));
  ASSERT_EQ(0, stream.policy_in_context(SUM_POLICY_REBASE_CO, v));
  EXPECT_EQ("DISABLED", str(v));
  set_project_policy(project, SUM_POLICY_REBASE_CO, "ENABLED_BY_STREAM");
  ASSERT_EQ(0, stream.policy_in_context(SUM_POLICY_REBASE_CO, v));
  EXPECT_EQ("ENABLED", str(v));
  SUM_String through;
  ASSERT_EQ(0, sum_stream_policy_in_context(stream, SUM_POLICY_REBASE_CO, through));
  EXPECT_EQ("ENABLED", str(through));
  set_project_policy(project, SUM_POLICY_REBASE_CO, "DISABLED");
  ASSERT_EQ(0, stream.policy_in_context(SUM_POLICY_REBASE_CO, v));
  EXPECT_EQ("DISABLED", str(v));
  // The document keeps the list's order.
  SUM_String doc;
  ASSERT_EQ(0, stream.pvar("POLICY_STREAM_PVAR", doc));
  EXPECT_EQ(0u, str(doc).find("<POLICY_STREAM_PVAR><4>DISABLED</4><5>DISABLED</5>")) << str(doc);
  EXPECT_NE(std::string::npos, str(doc).find("<16>DISABLED</16><17>ENABLED</17>")) << str(doc);

  // Left to a stream whose document lacks the entry: not found.
  ASSERT_EQ(0, stream.set_pvar("POLICY_STREAM_PVAR",
                               "<POLICY_STREAM_PVAR><4>ENABLED</4></POLICY_STREAM_PVAR>", 0, ""));
  set_project_policy(project, SUM_POLICY_CHSTREAM_UNRESTRICTED, "ENABLED_BY_STREAM");
  EXPECT_EQ(1002, stream.policy_in_context(SUM_POLICY_CHSTREAM_UNRESTRICTED, v));
  SUM_PolicyList in_force;
  ASSERT_EQ(0, stream.policies_in_context(in_force));
  EXPECT_EQ("DISABLED", value_of(in_force, SUM_POLICY_DELIVER_REQUIRE_REBASE));
  EXPECT_EQ(1u, in_force.length());

  // Unchanged entries write nothing, whatever their values.
  SUM_PolicyList quiet;
  SUM_Policy p(SUM_POLICY_DELIVER_NCO_DEVSTR);
  p.set_value("ENABLED");
  quiet.append(p);
  ASSERT_EQ(0, stream.set_policy(quiet, "", 0));
  SUM_String after;
  ASSERT_EQ(0, stream.pvar("POLICY_STREAM_PVAR", after));
  EXPECT_EQ("<POLICY_STREAM_PVAR><4>ENABLED</4></POLICY_STREAM_PVAR>", str(after));
  // A project-only policy is refused and nothing is written.
  SUM_PolicyList bad = seeded(SUM_POLICY_CHPROJECT_UNRESTRICTED, "ENABLED");
  bad[0].set_changed(1);
  {
    PrintCapture cap;
    EXPECT_EQ(1001, stream.set_policy(bad, "", 0));
    EXPECT_NE(std::string::npos,
              cap.all(IMSG_ERROR).find("The policy id \"12\" is not valid for stream \"s1\".\n"));
  }
  ASSERT_EQ(0, stream.pvar("POLICY_STREAM_PVAR", after));
  EXPECT_EQ("<POLICY_STREAM_PVAR><4>ENABLED</4></POLICY_STREAM_PVAR>", str(after));

  // Damaged documents fail without a crash (message 36) or warn (50).
  const struct {
    const char* text;
    int status;
  } damaged[] = {
      {"<POLICY_STREAM_PVAR><4>DIS", 1001},
      {"junk", 1001},
      {"<POLICY_STREAM_PVAR><99>x</99></POLICY_STREAM_PVAR>", 1072},
  };
  for (const auto& d : damaged) {
    ASSERT_EQ(0, stream.set_pvar("POLICY_STREAM_PVAR", d.text, 0, ""));
    PrintCapture cap;
    SUM_PolicyList l;
    EXPECT_EQ(d.status, stream.policy(l)) << d.text;
    EXPECT_NE(std::string::npos, (cap.all(IMSG_ERROR) + cap.all(IMSG_WARNING)).find("policy"))
        << d.text;
  }

  // Policies 4 and 5 of the older kind, kept on the project: the
  // integration stream answers with them, a development stream does not.
  ASSERT_EQ(0, project.set_pvar("POLICY_DELIVER_NCO_DEVSTR", "True", 0, ""));
  SUM_PolicyList int_list;
  ASSERT_EQ(0, integration.policy(int_list));
  EXPECT_EQ("ENABLED", value_of(int_list, SUM_POLICY_DELIVER_NCO_DEVSTR));
  EXPECT_EQ("DISABLED", value_of(int_list, SUM_POLICY_DELIVER_REQUIRE_REBASE));
  ASSERT_EQ(0, stream.set_pvar("POLICY_STREAM_PVAR",
                               "<POLICY_STREAM_PVAR><4>ENABLED</4></POLICY_STREAM_PVAR>", 0, ""));
  SUM_PolicyList dev_list;
  ASSERT_EQ(0, stream.policy(dev_list));
  EXPECT_EQ("<none>", value_of(dev_list, SUM_POLICY_DELIVER_NCO_DEVSTR));
  // Once the project's document holds the policy, the old variable goes:
  // a policy disabled stays disabled.
  set_project_policy(project, SUM_POLICY_DELIVER_NCO_DEVSTR, "DISABLED");
  int old_var = -1;
  ASSERT_EQ(0, project.pvar_exists("POLICY_DELIVER_NCO_DEVSTR", old_var));
  EXPECT_EQ(0, old_var);
  ASSERT_EQ(0, stream.policy_in_context(SUM_POLICY_DELIVER_NCO_DEVSTR, v));
  EXPECT_EQ("DISABLED", str(v));
}

// The tracker provider list a stream carries: stored, not copied when the
// stream already has it, replaced and removed; the older scheme has none.
TEST_P(PolicyInContext, TaskProviderList) {
  SUM_Stream integration(pvob, fx->make_stream("int"));
  ASSERT_TRUE(fx->ok()) << fx->error();
  SUM_String conf;
  int has = -1;
  if (!first_class()) {
    EXPECT_EQ(1002, integration.get_task_provider_conf(conf));
    EXPECT_EQ(1001, integration.set_task_provider_conf("x", "", 0));
    EXPECT_EQ(1001, integration.replace_task_provider_conf("x"));
    EXPECT_EQ(0, integration.has_task_provider(has));
    EXPECT_EQ(0, has);
    return;
  }
  EXPECT_EQ(1002, integration.get_task_provider_conf(conf));
  ASSERT_EQ(0, integration.set_task_provider_conf("{\"providers\":[1]}", "c", 0));
  ASSERT_EQ(0, integration.get_task_provider_conf(conf));
  EXPECT_EQ("{\"providers\":[1]}", str(conf));
  ASSERT_EQ(0, integration.set_task_provider_conf("{\"providers\":[1]}", "c", 0));
  ASSERT_EQ(0, integration.replace_task_provider_conf("{\"providers\":[2]}"));
  EXPECT_EQ(0, integration.has_task_provider(has));
  EXPECT_EQ(1, has);
  ASSERT_EQ(0, integration.get_task_provider_conf(conf));
  EXPECT_EQ("{\"providers\":[2]}", str(conf));
  ASSERT_EQ(0, integration.remove_task_provider_conf());
  EXPECT_EQ(0, integration.has_task_provider(has));
  EXPECT_EQ(0, has);
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, PolicyInContext, ::testing::Values(7, 6),
                         [](const auto& info) { return info.param >= 7 ? "FirstClass" : "Older"; });

}  // namespace
