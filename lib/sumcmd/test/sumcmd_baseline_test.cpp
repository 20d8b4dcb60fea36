// The baseline commands chbl, rmbl and lsbl through tolvtool, on the world
// `tvsum demo` makes, in both storage schemes: listings by stream, by
// component and by operand with the level filters, promotion-level changes
// and removals with their per-operand errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace {

class BlCmd : public sumcmd_test::DemoWorld<::testing::TestWithParam<bool>> {
 public:
  void SetUp() override { make_world("bc", GetParam()); }

  tv_testing::RunResult lscomp_short(const std::string& name) {
    return tool({"lscomp", "-short", name.find('@') == std::string::npos ? at(name) : name});
  }
  // The component's root directory as -fmt shows it ("<none>" without).
  std::string root_of(const std::string& name) {
    auto r = tool({"lscomp", "-fmt", "%[root_dir]p\\n", at(name)});
    return r.out == "\n" ? "<none>\n" : r.out;
  }
};

// The listing lines of the default form after the event line.
std::string body_of(const std::string& out) {
  std::string kept;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    std::string line = out.substr(pos, end - pos + 1);
    if (line.rfind("  ", 0) == 0) kept += line;
    pos = end + 1;
  }
  return kept;
}

TEST_P(BlCmd, Listings) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      // A stream: its timelines' baselines in order.
      {{"lsbl", "-short", "-stream", at("proj_dev")}, 0, "DEV_1\n", ""},
      {{"lsbl", "-short", "-stream", at("proj_int")}, 0, "INT_1\nINT_2\nINT_CB\n", ""},
      // A component: its main timeline, each baseline followed by those of
      // the streams based on it, depth first.
      {{"lsbl", "-short", "-component", at("ca")}, 0, "ca_INITIAL\nINT_1\nINT_2\nDEV_1\n", ""},
      // Both: the component's timeline in the stream; none there is no error.
      {{"lsbl", "-short", "-stream", at("proj_dev"), "-component", at("ca")}, 0, "DEV_1\n", ""},
      {{"lsbl", "-short", "-stream", at("proj_dev"), "-component", at("cc")}, 0, "", ""},
      // Operands: one missing, the others listed.
      {{"lsbl", "-short", at("INT_1"), at("nope"), at("DEV_1")},
       2,
       "INT_1\nDEV_1\n",
       "tolvtool: Error: Unable to find baseline \"" + at("nope") +
           "\".\ntolvtool: Error: Unable to list baseline.\n"},
      {{"lsbl", "-short", "-stream", at("nope")},
       2,
       "",
       "tolvtool: Error: Unable to find stream \"" + at("nope") +
           "\".\ntolvtool: Error: Unable to list baseline.\n"},
      {{"lsbl", "-short", "-component", at("nope")},
       2,
       "",
       "tolvtool: Error: Unable to find component \"" + at("nope") +
           "\".\ntolvtool: Error: Unable to list baseline.\n"},
      // A level no baseline has, and one the repository does not define:
      // nothing listed; as a bound an unknown level fails.
      {{"lsbl", "-short", "-component", at("ca"), "-level", "BUILT"}, 0, "", ""},
      {{"lsbl", "-short", "-component", at("ca"), "-level", "NOPE"}, 0, "", ""},
      {{"lsbl", "-short", "-component", at("ca"), "-ltlevel", "NOPE"}, 2, "", ""},
      // Nothing names the baselines and the current view has no stream.
      {{"lsbl"}, 2, "", "tolvtool: Error: Cannot get view info for current view.\n"},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    EXPECT_EQ(c.status, r.status) << c.args.back() << ": " << r.out << r.err;
    EXPECT_EQ(c.out, r.out) << c.args.back();
    EXPECT_EQ(c.err, r.err) << c.args.back();
  }
  // Event separators asked for come between the short lines.
  auto sep = tool({"lsbl", "-short", "-stream", at("proj_int")}, "", {"TOLVANE_EVNT_SEP=--"});
  EXPECT_EQ("INT_1\n--\nINT_2\n--\nINT_CB\n", sep.out) << sep.err;

  // The default form: the event line, then the stream and the component.
  auto r = tool({"lsbl", "-stream", at("proj_int")});
  EXPECT_EQ(0, r.status) << r.err;
  const std::string in_int = "  stream: " + at("proj_int") + "\n";
  // The older scheme's objects are selected by their identifiers.
  if (!GetParam()) {
    EXPECT_EQ(in_int + "  component: " + at("ca") + "\n" + in_int + "  component: " + at("ca") +
                  "\n" + in_int + "  component: " + at("cb") + "\n",
              body_of(r.out));
  }
  EXPECT_TRUE(tv_testing::contains(r.out, "  INT_1  ")) << r.out;
  // An initial baseline has no stream line.
  r = tool({"lsbl", at("cb_INITIAL")});
  if (!GetParam()) {
    EXPECT_EQ("  component: " + at("cb") + "\n", body_of(r.out));
  }
  // The event line ends with the title the baseline's own description
  // gives, in either scheme.
  for (const char* bl : {"INT_1", "cb_INITIAL"}) {
    auto d = tool({"describe", "-fmt", "%[title]p", "baseline:" + at(bl)});
    ASSERT_EQ(0, d.status) << d.err;
    r = tool({"lsbl", at(bl)});
    const std::string line = r.out.substr(0, r.out.find('\n') + 1);
    const std::string tail = "  \"" + d.out + "\"\n";
    EXPECT_TRUE(line.size() > tail.size() &&
                line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
        << bl << ": " << line << " / " << d.out;
  }
  // The long form: the kind's heading and the description block.
  r = tool({"lsbl", "-long", at("INT_CB")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("baseline \"INT_CB\"\n")) << r.out;
  // -tree of a component: each stream's line, its baselines one deeper,
  // the kind at the column stop.
  r = tool({"lsbl", "-tree", "-component", at("ca")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "ca_INITIAL                      baseline  (initial)\n"
      "  proj_int                      stream     \n"
      "    INT_1                       baseline   \n"
      "    INT_2                       baseline   \n"
      "      proj_rel                  stream     \n"
      "  proj_dev                      stream     \n"
      "    DEV_1                       baseline   \n",
      r.out);
  r = tool({"lsbl", "-fmt", "%n;", at("INT_1"), at("INT_2")});
  EXPECT_EQ("INT_1;INT_2;", r.out);
}

TEST_P(BlCmd, LevelChangesAndFilters) {
  auto r = tool({"chbl", "-nc", "-level", "BUILT", at("INT_1"), at("DEV_1")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "Changed baseline \"" + at("INT_1") + "\".\nChanged baseline \"" + at("DEV_1") + "\".\n",
      r.out);
  r = tool({"lsbl", "-short", "-component", at("ca"), "-level", "BUILT"});
  EXPECT_EQ("INT_1\nDEV_1\n", r.out);
  r = tool({"chbl", "-nc", "-level", "TESTED", at("DEV_1")});
  EXPECT_EQ(0, r.status) << r.err;
  r = tool({"lsbl", "-short", "-component", at("ca"), "-gtlevel", "BUILT"});
  EXPECT_EQ("DEV_1\n", r.out);
  r = tool({"lsbl", "-short", "-component", at("ca"), "-ltlevel", "TESTED"});
  EXPECT_EQ("INT_1\n", r.out);

  // The first operand that cannot be found stops chbl before any change.
  r = tool({"chbl", "-nc", "-level", "RELEASED", at("INT_2"), at("nope")});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("tolvtool: Error: Unable to find baseline \"" + at("nope") +
                "\".\ntolvtool: Error: Unable to change baseline \"" + at("nope") + "\".\n",
            r.err);
  EXPECT_EQ("", tool({"lsbl", "-short", "-component", at("ca"), "-level", "RELEASED"}).out);
  // An unknown level: the model's message, nothing changed.
  r = tool({"chbl", "-nc", "-level", "NOPE", at("INT_2")});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(tv_testing::contains(r.err, "NOPE")) << r.err;
  expect_clean_db();
}

// The comparisons, golden in the first-class scheme (the older scheme's
// selectors are identifiers): default activities, both directions, member
// baselines alone and with their activities, streams on either side.
TEST_P(BlCmd, Comparisons) {
  const std::string pv = "@" + pvob;
  const std::string head = "Comparing the following:\n";
  auto act = [&](const char* m, const char* name, const char* title) {
    return std::string(m) + " activity:" + name + pv + " \"" + title + "\"\n";
  };
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"diffbl", at("ca_INITIAL"), at("INT_2")},
       head + "  ca_INITIAL" + pv + "\n  INT_2" + pv + "\nDifferences:\n" +
           act(">>", "act_one", "Title of act_one") + act(">>", "act_two", "Title of act_two") +
           act(">>", "dev_fix", "dev_fix")},
      {{"diffbl", "-activities", at("INT_1"), at("DEV_1")},
       head + "  INT_1" + pv + "\n  DEV_1" + pv + "\nDifferences:\n" +
           act("<<", "act_one", "Title of act_one") + act(">>", "dev_fix", "dev_fix")},
      {{"diffbl", at("DEV_1"), at("INT_1")},
       head + "  DEV_1" + pv + "\n  INT_1" + pv + "\nDifferences:\n" +
           act(">>", "act_one", "Title of act_one") + act("<<", "dev_fix", "dev_fix")},
      // A bare stream name; the stream on the first side keeps the order.
      {{"diffbl", "-activities", at("INT_1"), at("proj_dev")},
       head + "  INT_1" + pv + "\n  proj_dev" + pv + "\nDifferences:\n" +
           act("<<", "act_one", "Title of act_one") + act(">>", "dev_fix", "dev_fix")},
      {{"diffbl", at("proj_dev"), at("INT_1")},
       head + "  proj_dev" + pv + "\n  INT_1" + pv + "\nDifferences:\n" +
           act(">>", "act_one", "Title of act_one") + act("<<", "dev_fix", "dev_fix")},
      {{"diffbl", "-predecessor", at("INT_2")},
       head + "  INT_1" + pv + "\n  INT_2" + pv + "\nDifferences:\n" +
           act(">>", "act_two", "Title of act_two") + act(">>", "dev_fix", "dev_fix")},
      {{"diffbl", at("INT_1"), at("INT_1")},
       head + "  INT_1" + pv + "\n  INT_1" + pv + "\nDifferences:\nnone\n"},
      // Member baselines with their activities, indented.
      {{"diffbl", "-baselines", "-activities", at("INT_CB"), at("INT_1")},
       head + "  INT_CB" + pv + "\n  INT_1" + pv + "\nDifferences:\n<< baseline:INT_CB" + pv +
           " (component:cb" + pv + ")\n  " + act("<<", "act_one", "Title of act_one")},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    EXPECT_EQ(0, r.status) << c.args[1] << ": " << r.err;
    if (!GetParam()) {
      EXPECT_EQ(c.out, r.out) << c.args[1] << " " << c.args[2];
    } else {
      EXPECT_EQ(0u, r.out.find(head)) << r.out;
    }
  }
}

TEST_P(BlCmd, ComparisonRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    bool usage;
  };
  const Case cases[] = {
      {{"diffbl", "-graphical", "-nmerge", at("INT_1"), at("INT_2")},
       "diffbl -nmerge is not supported with -graphical.\n",
       true},
      {{"diffbl", "-elements", "-versions", at("INT_1"), at("INT_2")},
       "The diffbl command requires a view context to print versions.\n",
       false},
      {{"diffbl", "-predecessor", at("proj_dev")},
       "The -predecessor option cannot be used with a stream.\n",
       true},
      {{"diffbl", "-graphical", at("INT_1"), at("proj_dev")},
       "diffbl -graphical option only supports baseline diffs.\n",
       true},
      {{"diffbl", "-baselines", at("INT_1"), at("proj_dev")},
       "The -baseline option cannot be used with a stream.\n",
       false},
      {{"diffbl", "-nmerge", at("INT_1"), at("DEV_1")},
       "The -nmerge option requires that both baselines be from the same stream.\n",
       false},
      {{"diffbl", at("INT_1"), at("nope")},
       "Unable to find baseline \"" + at("nope") + "\".\n",
       false},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    EXPECT_EQ(2, r.status) << c.args[1];
    EXPECT_EQ("", r.out) << c.args[1];
    EXPECT_EQ(0u, r.err.find("tolvtool: Error: " + c.err)) << r.err;
    EXPECT_EQ(c.usage, tv_testing::contains(r.err, "Usage: diffbl")) << r.err;
  }
}

// -graphical starts the product's tolvdiffbl with the two selectors as
// separate arguments, never through a shell; its failure is the command's.
TEST_P(BlCmd, GraphicalStartsTheProgramByArgumentVector) {
  namespace fs = std::filesystem;
  fs::create_directories(*home / "bin");
  const fs::path prog = *home / "bin" / "tolvdiffbl";
  const std::string log = (*home / ("diffbl." + tag + ".args")).string();
  auto r = tool({"diffbl", "-graphical", at("INT_1"), at("INT_2")});
  EXPECT_EQ(2, r.status) << "no program: " << r.err;
  fs::remove(prog);
  fs::copy_file(tv_testing::test_bin_dir() + "/tolvdescribe", prog);
  r = tool({"diffbl", "-graphical", at("INT_1"), at("INT_2")}, "", {"TOLVANE_STUB_LOG=" + log});
  EXPECT_EQ(0, r.status) << r.err;
  r = tool({"diffbl", "-graphical", "-predecessor", at("INT_2")}, "",
           {"TOLVANE_STUB_LOG=" + log, "TOLVANE_STUB_STATUS=3"});
  EXPECT_EQ(2, r.status) << r.err;
  fs::remove(prog);
  std::string got = tv_testing::read_file(log);
  for (char& ch : got)
    if (ch == '\0') ch = '|';
  const std::string s1 = GetParam() ? "" : at("INT_1"), s2 = GetParam() ? "" : at("INT_2");
  if (!GetParam()) {
    EXPECT_EQ(prog.string() + "|" + s1 + "|" + s2 + "|\n" + prog.string() + "|-ispred|" + s1 + "|" +
                  s2 + "|\n",
              got);
  } else {
    EXPECT_TRUE(tv_testing::contains(got, "|-ispred|")) << got;
  }
}

// Every baseline of the demo world is in use, so each removal is refused
// with the model's reason; the refusals do not stop the next operand.
TEST_P(BlCmd, RemoveAsksAndRefuses) {
  // No: kept, nothing said of it, and that is no failure.
  auto r = tool({"rmbl", "-nc", at("DEV_1")}, "no\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.out + r.err, "Remove baseline \"" + at("DEV_1") + "\"? "))
      << r.out << r.err;
  EXPECT_FALSE(tv_testing::contains(r.out + r.err, "Removed")) << r.out;
  // A missing one and three refused ones: each reported, all kept.
  r = tool({"rmbl", "-nc", "-force", at("nope"), at("ca_INITIAL"), at("INT_CB"), at("DEV_1")});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("", r.out);
  const std::string expected[] = {
      "Unable to find baseline \"" + at("nope") + "\".\n",
      "Unable to remove baseline \"" + at("nope") + "\".\n",
      "Cannot remove baseline that is the initial baseline of a component.\n",
      "Unable to remove baseline \"" + at("ca_INITIAL") + "\".\n",
      "Cannot remove baseline that is the foundation for a timeline.\n",
      "Unable to remove baseline \"" + at("INT_CB") + "\".\n",
      "Cannot remove baseline that has been delivered.\n",
      "Unable to remove baseline \"" + at("DEV_1") + "\".\n"};
  size_t pos = 0;
  for (const std::string& part : expected) {
    size_t at_part = r.err.find(part, pos);
    EXPECT_NE(std::string::npos, at_part) << part << " in order in " << r.err;
    if (at_part != std::string::npos) pos = at_part + part.size();
  }
  for (const char* bl : {"ca_INITIAL", "INT_CB", "DEV_1"})
    EXPECT_EQ(0, tool({"lsbl", "-short", at(bl)}).status) << bl;
  expect_clean_db();
}

// The baseline properties of -fmt and the baseline lines of describe.
TEST_P(BlCmd, PropertiesAndDescribe) {
  const std::string pv = "@" + pvob;
  struct Case {
    const char* bl;
    std::string fmt, out;
    bool names_only;  // golden in both schemes (no selectors)
  };
  const Case cases[] = {
      {"INT_2", "%[stream]p|%[component]p|%[label_status]p|%[predecessor_bl]p|%[version_map]p",
       "proj_int|ca|Not Labeled|INT_1|", true},
      // An initial baseline: no stream, no predecessor, no message.
      {"ca_INITIAL", "%[stream]p|%[label_status]p|%[predecessor_bl]p", "|Initially Labeled|", true},
      {"REL_ALL", "%[label_status]p", "No Versions to Label", true},
      // An unknown keyword renders nothing.
      {"INT_2", "[%[nonsense]p]", "[]", true},
      {"INT_2", "%[stream]Xp|%[predecessor_bl]Xp", "stream:proj_int" + pv + "|INT_1" + pv, false},
      // Members direct and transitive (never the baseline itself), and the
      // composites a baseline is a member of.
      {"REL_ALL", "%[depends_on]p|%[depends_on]Cp|%[depends_on_closure]Cp",
       "INT_2" + pv + " INT_CB" + pv + "|INT_2" + pv + ", INT_CB" + pv + "|INT_2" + pv +
           ", INT_CB" + pv,
       false},
      {"INT_CB", "%[member_of]p|%[member_of_closure]Cp", "REL_ALL" + pv + "|REL_ALL" + pv, false},
  };
  for (const Case& c : cases) {
    if (GetParam() && !c.names_only) continue;
    auto r = tool({"lsbl", "-fmt", c.fmt + "\\n", at(c.bl)});
    EXPECT_EQ(0, r.status) << c.fmt << r.err;
    EXPECT_EQ(c.out + "\n", r.out) << c.bl << " " << c.fmt;
    if (c.names_only) {
      EXPECT_EQ("", r.err) << c.fmt;
    }
  }
  auto r = tool({"chbl", "-nc", "-level", "BUILT", at("INT_2")});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("BUILT\n", tool({"lsbl", "-fmt", "%[plevel]p\\n", at("INT_2")}).out);

  // describe: stream, component, label status, change sets, promotion
  // level and members; an initial baseline has no stream line.
  r = tool({"describe", "baseline:" + at("INT_2")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("  label status: Not Labeled\n  change sets:\n    "))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("  promotion level: BUILT\n  depends on: \n")) << r.out;
  r = tool({"describe", "baseline:" + at("ca_INITIAL")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("  stream: ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("  label status: Initially Labeled\n")) << r.out;
  if (!GetParam()) {
    r = tool({"describe", "baseline:" + at("REL_ALL")});
    EXPECT_NE(std::string::npos,
              r.out.find("  stream: proj_rel" + pv + "\n  component: cc" + pv + "\n"))
        << r.out;
    EXPECT_NE(std::string::npos, r.out.find("  depends on: \n    INT_2" + pv + " (ca" + pv +
                                            ")\n    INT_CB" + pv + " (cb" + pv + ")\n"))
        << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, BlCmd, ::testing::Bool());

}  // namespace

namespace {

using VobInfoCmd = BlCmd;

// A project repository's long description ends its method lines with the
// promotion levels, lowest first, and the default level.
TEST_P(VobInfoCmd, ProjectRepositoryListsItsPromotionLevels) {
  auto r = tool({"describe", "vob:" + pvob});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("  promotion levels:\n    REJECTED\n    INITIAL\n"
                                          "    BUILT\n    TESTED\n    RELEASED\n"
                                          "  default promotion level: INITIAL\n"))
      << r.out;
}

INSTANTIATE_TEST_SUITE_P(Schemes, VobInfoCmd, ::testing::Bool());

}  // namespace

namespace {

using ChmasterStreamCmd = BlCmd;

// chmaster -stream hands each stream and what it owns to a replica of the
// stream's repository; an unknown stream or replica fails that operand.
TEST_P(ChmasterStreamCmd, StreamsGoToTheReplica) {
  auto r = tool({"lsreplica", "-short", "-invob", pvob});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string replica = r.out.substr(0, r.out.find('\n')) + "@" + pvob;
  const std::string dev = "stream:" + at("proj_dev");
  // To its own replica of an unreplicated repository: nothing to move.
  r = tool({"chmaster", "-nc", "-stream", replica, dev});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(tv_testing::contains(r.err, "VOB is not replicated.")) << r.err;
  r = tool({"chmaster", "-nc", "-stream", "nosuch@" + pvob, dev});
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_TRUE(tv_testing::contains(r.err, "Object not found: \"nosuch@" + pvob + "\".")) << r.err;
  // One unknown stream among good ones fails the command, the others move.
  r = tool({"chmaster", "-nc", "-stream", replica, "stream:" + at("nosuch"), dev});
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_TRUE(tv_testing::contains(r.err, "Unable to find stream \"stream:" + at("nosuch") + "\"."))
      << r.err;
  EXPECT_TRUE(tv_testing::contains(r.err, "VOB is not replicated.")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Schemes, ChmasterStreamCmd, ::testing::Values(false));

}  // namespace
