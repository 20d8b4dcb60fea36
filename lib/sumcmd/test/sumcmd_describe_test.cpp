// describe (and the listings' -long) of activities, folders, projects and
// streams through tolvtool on the world of `tvsum demo`, with a snapshot
// view of the integration stream; the method objects' -fmt properties as a
// table per kind with the C, N and X modifiers; the promotion levels as a
// property.  Golden texts in the first-class scheme; the older scheme names
// its objects by identity, so there only the shape and statuses are
// checked.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace fs = std::filesystem;

namespace {

class DescribeCmd : public sumcmd_test::DemoWorld<::testing::TestWithParam<bool>> {
 protected:
  fs::path work;
  std::string view;
  bool older = false;

  void SetUp() override {
    older = GetParam();
    make_world("ds", older);
    if (HasFatalFailure()) return;
    work = *home / ("work_" + tag);
    fs::create_directories(work);
    view = tag + "_int";
    auto r = run({"mkview", "-stream", "stream:proj_int@" + pvob, "-snapshot", "-tag", view,
                  (work / "int").string()},
                 work);
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }

  // In the view unless told otherwise.
  tv_testing::RunResult run(std::vector<std::string> args, const fs::path& cwd = {},
                            std::vector<std::string> env = {}) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    env.push_back("TOLVANE_EDITION=full");
    return tv_testing::run(args, "", env, std::chrono::seconds(120),
                           (cwd.empty() ? work / "int" : cwd).string());
  }

  // The method lines: what follows the common lines ("owner", "group").
  static std::string body(const std::string& out) {
    size_t g = out.find("  group: ");
    if (g == std::string::npos) return "<no group line in>\n" + out;
    return out.substr(out.find('\n', g) + 1);
  }
  std::string sel(const std::string& name) const { return name + "@" + pvob; }
};

std::string lines(const std::string& indent, const std::vector<std::string>& items,
                  const std::string& suffix = "") {
  std::string out;
  for (const auto& i : items) out += indent + i + suffix + "\n";
  return out;
}

// The policies a stream keeps of its own, and all of them in force.
const std::vector<std::string> kStreamPolicies = {
    "POLICY_DELIVER_REQUIRE_REBASE",
    "POLICY_DELIVER_NCO_DEVSTR",
    "POLICY_INTRAPROJECT_DELIVER_FOUNDATION_CHANGES",
    "POLICY_INTRAPROJECT_DELIVER_ALLOW_MISSING_TGTCOMPS",
    "POLICY_INTERPROJECT_DELIVER",
    "POLICY_INTERPROJECT_DELIVER_FOUNDATION_CHANGES",
    "POLICY_INTERPROJECT_DELIVER_REQUIRE_TGTCOMP_VISIBILITY",
    "POLICY_INTERPROJECT_DELIVER_ALLOW_NONMOD_TGTCOMPS",
    "POLICY_CHSTREAM_UNRESTRICTED",
    "POLICY_DELIVER_NCO_SELACT",
    "POLICY_REBASE_CO",
};
const std::vector<std::string> kAllPolicies = {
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
    "POLICY_DELIVER_NCO_SELACT",
    "POLICY_REBASE_CO",
};

std::string stream_policies() {
  return "  policies:\n" + lines("    ", kStreamPolicies, " disabled") +
         "  policies (effective):\n" + lines("    ", kAllPolicies, " disabled");
}

TEST_P(DescribeCmd, Streams) {
  auto r = run({"describe", "stream:" + sel("proj_int")});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  if (!older) {
    EXPECT_EQ("  project: " + sel("proj") + " (integration stream)\n" +
                  "  default deliver stream: \n"
                  "  development streams:\n" +
                  lines("    ", {sel("proj_dev"), sel("proj_rel")}) + "  contains activities:\n" +
                  lines("    ", {sel("act_one"), sel("act_two"), sel("act_empty"),
                                 sel("deliver_dev"), sel("deliver_running")}) +
                  "  foundation baselines:\n" + "    " + sel("ca_INITIAL") + " (" + sel("ca") +
                  ") (modifiable)\n" + "    " + sel("cb_INITIAL") + " (" + sel("cb") +
                  ") (modifiable)\n" + "  recommended baselines:\n" + "  views:\n" + "    " + view +
                  "\n" + stream_policies() + "  baseline naming template: basename\n" +
                  "  Guarding: brtype:" + sel("proj_int") + "\n",
              body(r.out));
  } else {
    EXPECT_TRUE(tv_testing::contains(r.out, " (integration stream)\n  default deliver stream: \n"))
        << r.out;
    EXPECT_TRUE(tv_testing::contains(r.out, "  views:\n    " + view + "\n")) << r.out;
  }

  // The short form has no method lines.
  r = run({"describe", "-short", "stream:" + sel("proj_int")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("stream:" + sel("proj_int") + "\n", r.out);

  // The long listing shares the printer; a development stream delivers to
  // its parent and has no views.
  r = run({"lsstream", "-long", sel("proj_dev")});
  ASSERT_EQ(0, r.status) << r.err;
  if (!older) {
    EXPECT_EQ("  project: " + sel("proj") + " (development stream)\n" +
                  "  default deliver stream: " + sel("proj_int") + "\n" +
                  "  development streams:\n"
                  "  contains activities:\n" +
                  lines("    ", {sel("dev_fix"), sel("rebase_dev")}) +
                  "  foundation baselines:\n    " + sel("ca_INITIAL") + " (" + sel("ca") +
                  ") (modifiable)\n" + "  recommended baselines:\n  views:\n" + stream_policies() +
                  "  baseline naming template: basename\n",
              body(r.out));
  } else {
    EXPECT_TRUE(tv_testing::contains(r.out, " (development stream)\n")) << r.out;
  }

  // The override details ask for the foundation's graph; none of these
  // baselines overrides another, so the text stays the same.
  auto plain = run({"describe", "stream:" + sel("proj_rel")});
  auto expanded = run({"describe", "stream:" + sel("proj_rel")}, {}, {"TVANE_EXPANDED_MSGS=1"});
  EXPECT_EQ(0, plain.status) << plain.err;
  EXPECT_EQ(0, expanded.status) << expanded.err;
  EXPECT_EQ(plain.out, expanded.out);
  // A baseline that overrides a composite's member says so, only when
  // asked.  (No streams are made in the older scheme.)
  if (older) return;
  r = run({"mkstream", "-nc", "-in", "project:" + sel("proj"), "-baseline",
           "baseline:" + sel("REL_ALL") + ",baseline:" + sel("ca_INITIAL"), sel("s2")});
  ASSERT_EQ(0, r.status) << r.err;
  const std::string found = "  foundation baselines:\n    " + sel("REL_ALL") + " (" + sel("cc") +
                            ") (modifiable)\n    " + sel("ca_INITIAL") + " (" + sel("ca") +
                            ") (modifiable)\n";
  const std::string overrides = "      ( Overrides " + sel("INT_2") + " )\n";
  r = run({"describe", "stream:" + sel("s2")}, {}, {"TVANE_EXPANDED_MSGS=1"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.out, found + overrides + "  recommended baselines:\n"))
      << r.out;
  r = run({"lsstream", "-fmt", "[%[found_bls]p]\\n", sel("s2")}, {}, {"TVANE_EXPANDED_MSGS=1"});
  // As a property with TVANE_EXPANDED_MSGS: the dependency trees as lines
  // of their own, the property itself empty.
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("component:" + sel("cc") + "  " + sel("REL_ALL") + "\n  component:" + sel("ca") + "  " +
                sel("INT_2") + "  (overridden)\n  component:" + sel("cb") + "  " + sel("INT_CB") +
                "\ncomponent:" + sel("ca") + "  " + sel("ca_INITIAL") + "  (override)\n[]\n",
            r.out);
  r = run({"describe", "stream:" + sel("s2")});
  EXPECT_TRUE(tv_testing::contains(r.out, found + "  recommended baselines:\n")) << r.out;
  if (!older) {
    EXPECT_TRUE(tv_testing::contains(plain.out, "  foundation baselines:\n    " + sel("INT_2") +
                                                    " (" + sel("ca") + ") (modifiable)\n    " +
                                                    sel("INT_CB") + " (" + sel("cb") +
                                                    ") (modifiable)\n    " + sel("cc_INITIAL") +
                                                    " (" + sel("cc") + ") (modifiable)\n"))
        << plain.out;
  }
}

// Method objects are owned by whoever made them: describe names the
// creator and the creator's group, not "unknown".
TEST_P(DescribeCmd, MethodObjectsNameTheirCreatorAsOwner) {
  const struct passwd* pw = getpwuid(geteuid());
  const struct group* gr = getgrgid(getegid());
  ASSERT_TRUE(pw && gr);
  const std::string owner = std::string("  owner: ") + pw->pw_name + "\n  group: " + gr->gr_name;
  ASSERT_EQ(0, run({"mkfolder", "-nc", "-in", sel("RootFolder"), sel("OF")}).status);
  ASSERT_EQ(0, run({"mkproject", "-nc", "-in", sel("OF"), sel("op")}).status);
  std::vector<std::string> objects{"folder:" + sel("RootFolder"), "folder:" + sel("OF"),
                                   "project:" + sel("op"), "project:" + sel("proj"),
                                   "component:" + sel("ca")};
  if (!older) objects.push_back("stream:" + sel("proj_int"));
  for (const auto& o : objects) {
    auto r = run({"describe", o});
    EXPECT_EQ(0, r.status) << o << r.err;
    EXPECT_TRUE(tv_testing::contains(r.out, owner)) << o << "\n" << r.out;
  }
}

TEST_P(DescribeCmd, ProjectsAndFolders) {
  // The default form stops after the folder; -long shows the rest.  The
  // world's project was made without a rebase level: shown empty.
  auto r = run({"describe", "project:" + sel("proj")});
  ASSERT_EQ(0, r.status) << r.err;
  if (!older) {
    EXPECT_EQ("  folder: " + sel("RootFolder") + "\n", body(r.out));
  }
  r = run({"describe", "-long", "project:" + sel("proj")});
  ASSERT_EQ(0, r.status) << r.err;
  if (!older) {
    EXPECT_EQ(
        "  folder: " + sel("RootFolder") + "\n" + "  integration stream: " + sel("proj_int") +
            "\n" + "  modifiable components:\n" + lines("    ", {sel("ca"), sel("cb"), sel("cc")}) +
            "  default rebase promotion level: \n"
            "  recommended baselines:\n"
            "  model: DEFAULT\n"
            "  policies:\n" +
            lines("    ", kAllPolicies, " disabled") + "  baseline naming template: basename\n",
        body(r.out));
  } else {
    EXPECT_TRUE(tv_testing::contains(r.out, "  model: DEFAULT\n  policies:\n")) << r.out;
  }

  // The long listing describes in the long form too.
  auto listed = run({"lsproject", "-long", sel("proj")});
  EXPECT_EQ(0, listed.status) << listed.err;
  EXPECT_EQ(body(r.out), body(listed.out));

  // A recommendation of the integration stream is the project's.
  auto ch = run({"chstream", "-nc", "-recommended",
                 "baseline:" + sel("ca_INITIAL") + ",baseline:" + sel("cb_INITIAL"),
                 "stream:" + sel("proj_int")});
  ASSERT_EQ(0, ch.status) << ch.err;
  const std::string recs = "  recommended baselines:\n    " + sel("ca_INITIAL") + " (" + sel("ca") +
                           ")\n    " + sel("cb_INITIAL") + " (" + sel("cb") + ")\n";
  r = run({"describe", "-long", "project:" + sel("proj")});
  if (!older) {
    EXPECT_TRUE(tv_testing::contains(r.out, recs + "  model: ")) << r.out;
  }
  r = run({"describe", "stream:" + sel("proj_int")});
  if (!older) {
    EXPECT_TRUE(tv_testing::contains(r.out, recs + "  views:\n")) << r.out;
  }

  // A folder: its title only when it says more than the name, its parent,
  // its contents.
  ASSERT_EQ(0, run({"mkfolder", "-nc", "-in", sel("RootFolder"), sel("F1")}).status);
  ASSERT_EQ(0, run({"mkfolder", "-nc", "-in", sel("F1"), sel("F2")}).status);
  r = run({"describe", "folder:" + sel("RootFolder")});
  ASSERT_EQ(0, r.status) << r.err;
  if (!older) {
    EXPECT_EQ("  contains folders:\n    " + sel("F1") + "\n  contains projects:\n    " +
                  sel("proj") + "\n",
              body(r.out));
  }
  r = run({"lsfolder", "-long", sel("F1")});
  ASSERT_EQ(0, r.status) << r.err;
  if (!older) {
    EXPECT_EQ("  folder: " + sel("RootFolder") + "\n  contains folders:\n    " + sel("F2") +
                  "\n  contains projects:\n",
              body(r.out));
  }
}

TEST_P(DescribeCmd, Activities) {
  // Not current anywhere; the change set's paths cannot be formed in a
  // view that loads nothing.
  auto r = run({"describe", "activity:" + sel("act_one")});
  ASSERT_EQ(0, r.status) << r.err;
  const std::string stream = older ? "" : "  stream: " + sel("proj_int") + "\n";
  const std::string cset = "  change set versions:\n" +
                           lines("    ", {"version unknown", "version unknown", "version unknown"});
  if (!older) {
    EXPECT_EQ(stream + "  title: Title of act_one\n" + cset, body(r.out));
  }
  // The title line is there even when the title is the name.
  r = run({"describe", "activity:" + sel("act_empty")});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.out, "  title: ")) << r.out;
  EXPECT_TRUE(tv_testing::contains(r.out, "  change set versions:\n")) << r.out;

  ASSERT_EQ(0, run({"setactivity", sel("act_one")}).status);
  r = run({"describe", "activity:" + sel("act_one")});
  ASSERT_EQ(0, r.status) << r.err;
  if (!older) {
    EXPECT_EQ(stream + "  current view: " + view + "\n  title: Title of act_one\n" + cset,
              body(r.out));
  } else
    EXPECT_TRUE(tv_testing::contains(r.out, "  current view: " + view + "\n")) << r.out;

  auto listed = run({"lsactivity", "-long", sel("act_one")});
  EXPECT_EQ(0, listed.status) << listed.err;
  EXPECT_EQ(body(r.out), body(listed.out));

  // Outside any view the versions cannot be named; the rest is described.
  r = run({"describe", "activity:" + sel("act_one")}, work);
  EXPECT_EQ(0, r.status);
  EXPECT_TRUE(tv_testing::contains(r.out, "  change set versions:\n")) << r.out;
  EXPECT_TRUE(tv_testing::contains(r.err, "tolvtool: Error: Cannot determine view context.\n"))
      << r.err;
  EXPECT_FALSE(tv_testing::contains(r.out, "version unknown")) << r.out;
}

// A project without an integration stream, a read-only stream.
TEST_P(DescribeCmd, EdgeForms) {
  auto r = run({"mkproject", "-nc", "-in", sel("RootFolder"), sel("bare")});
  ASSERT_EQ(0, r.status) << r.err;
  r = run({"describe", "-long", "project:" + sel("bare")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.out, "  integration stream: \n  modifiable components:\n"))
      << r.out;
  EXPECT_TRUE(tv_testing::contains(r.out, "  recommended baselines:\n  model: DEFAULT\n")) << r.out;

  // Read only (made without a branch type; the older scheme makes none): said
  // in the project line, no policies of its own or in force. An obsolete
  // stream is no read-only one.
  r = run({"lock", "-obsolete", "stream:" + sel("proj_rel")});
  ASSERT_EQ(0, r.status) << r.err;
  r = run({"describe", "stream:" + sel("proj_rel")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_FALSE(tv_testing::contains(r.out, "(read only stream)")) << r.out;
  if (older) return;
  r = run({"mkstream", "-nc", "-readonly", "-in", "stream:" + sel("proj_int"), sel("proj_ro")});
  ASSERT_EQ(0, r.status) << r.err;
  r = run({"describe", "stream:" + sel("proj_ro")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.out, " (read only stream)\n  default deliver stream: \n"))
      << r.out;
  EXPECT_TRUE(tv_testing::contains(r.out,
                                   "  policies:\n  policies (effective):\n  baseline naming "
                                   "template: basename\n"))
      << r.out;
  r = run({"lsstream", "-fmt", "<%[read_only]p|%[policies]p>\\n", sel("proj_ro")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("<read only|  policies (effective):\n>\n", r.out);
  // It takes no activities.
  r = run({"mkactivity", "-nc", "-in", "stream:" + sel("proj_ro"), sel("ro_act")});
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(tv_testing::contains(
      r.err, "Cannot make activity in read only stream \"" + std::string("proj_ro") + "\"."))
      << r.err;
}

// The properties of each kind, with the separators of C and N and the
// selectors of X; an unknown keyword and a code of another kind are empty.
TEST_P(DescribeCmd, PropertiesPerKind) {
  if (older) GTEST_SKIP() << "the older scheme names objects by identity";
  ASSERT_EQ(0, run({"setactivity", sel("act_one")}).status);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string pv = "@" + pvob;
  const Case cases[] = {
      {{"lsstream", "-fmt", "%[components]Cp|%[deliver_stream]p|%[dstreams]Np|%[read_only]p\\n",
        sel("proj_int"), sel("proj_dev")},
       "ca, cb||proj_dev\nproj_rel|\nca|proj_int||\n"},
      {{"lsstream", "-fmt", "%[found_bls]Cp|%[latest_bls]CXp|%[rec_bls]p|%[views]p\\n",
        sel("proj_int")},
       "ca_INITIAL, cb_INITIAL|baseline:INT_2" + pv + ", baseline:INT_CB" + pv + "||" + view +
           "\n"},
      {{"lsstream", "-fmt", "%[mod_comps]p|%[non_mod_comps]p|%[project]Xp\\n", sel("proj_rel")},
       "ca cb cc||project:proj" + pv + "\n"},
      // Codes of other kinds and unknown keywords: nothing.
      {{"lsstream", "-fmt", "<%[headline]p%[folders]p%[istream]p%[nosuch]p%[act_stream]p>\\n",
        sel("proj_int")},
       "<>\n"},
      {{"lsstream", "-fmt", "[%[policies]p]\\n", sel("proj_dev")},
       "[" + lines("    ", kStreamPolicies, " disabled") + "  policies (effective):\n" +
           lines("    ", kAllPolicies, " disabled") + "]\n"},
      {{"lsproject", "-fmt",
        "%[dstreams]Cp|%[folder]p|%[istream]Xp|%[mod_comps]Cp|%[model]p|%[rebase_plevel]p\\n",
        sel("proj")},
       "proj_dev, proj_rel|RootFolder|stream:proj_int" + pv + "|ca, cb, cc|DEFAULT|\n"},
      // Not bound to the tracking product: no record, no suspension.
      {{"lsproject", "-fmt", "<%[ostrova_record]p|%[components]p|%[views]p>\\n", sel("proj")},
       "<||>\n"},
      {{"lsfolder", "-fmt", "%[folders]p|%[projects]Xp|%[folder]p\\n", sel("RootFolder")},
       "|project:proj" + pv + "|\n"},
      {{"lsactivity", "-fmt",
        "%[act_stream]Xp|%[headline]p|%[view]p|%[resolver_view]p|%[ostrova_record]p|"
        "%[ostrova_state]p|%[found_bls]p\\n",
        sel("act_one")},
       "stream:proj_int" + pv + "|Title of act_one|" + view + "|" + view + "|||\n"},
      // Not current anywhere: names resolve in the stream's view.
      {{"lsactivity", "-fmt", "<%[view]p|%[resolver_view]p>\\n", sel("dev_fix")}, "<|>\n"},
      {{"lsactivity", "-fmt", "<%[view]p|%[resolver_view]p>\\n", sel("act_two")},
       "<|" + view + ">\n"},
      // The promotion levels, lowest first.
      {{"describe", "-fmt", "%[plevels]Cp|%[plevels]p|%[plevels]Np\\n", "vob:" + pvob},
       "REJECTED, INITIAL, BUILT, TESTED, RELEASED|REJECTED INITIAL BUILT TESTED "
       "RELEASED|REJECTED\nINITIAL\nBUILT\nTESTED\nRELEASED\n"},
  };
  // A stream's text property is its whole config spec.
  auto spec = run({"lsstream", "-fmt", "%[checkpoint_text]p", sel("proj_int")});
  EXPECT_EQ(0, spec.status) << spec.err;
  EXPECT_TRUE(tv_testing::contains(spec.out, "# Component selection rules...\n\nelement \"/vobs/" +
                                                 tag + "_cvob1/...\" .../proj_int/LATEST\n"))
      << spec.out;
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(0, r.status) << c.args[2] << ": " << r.err;
    EXPECT_EQ(c.out, r.out) << c.args[2];
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, DescribeCmd, ::testing::Bool());

}  // namespace
