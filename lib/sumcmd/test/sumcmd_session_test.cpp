// The change method's whole session through tolvtool alone, from nothing: a
// project repository and a plain one, a component on the plain one's root,
// a folder, a project, an integration and a development stream with a view
// each, an activity, a new element checked in under it, the deliver merged
// and checked in in the integration view, a baseline, the recommendation,
// the deliver's contributors and the baselines' difference.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace fs = std::filesystem;

namespace {

class SessionCmd : public sumcmd_test::DemoWorld<::testing::Test> {
 protected:
  fs::path var, work;
  std::string pvob, src;  // repository tags

  void SetUp() override {
    ASSERT_TRUE(lockmgr->started());
    var = *home / "var";
    work = *home / "session";
    fs::create_directories(work);
    // The build's type managers and file-type rules, for mkelem.
    if (!fs::exists(home->lib() / "mgrs")) home->install_type_managers();
    fs::create_directories(*home / "etc/magic");
    fs::copy_file(fs::path(tv_testing::bin_dir()) / "../etc/magic/default.magic",
                  *home / "etc/magic/default.magic", fs::copy_options::overwrite_existing);
    pvob = "/ss_pvob";
    src = "/ss_src";
  }

  // tolvtool in a folder (the work folder by default), full edition.
  tv_testing::RunResult tt(std::vector<std::string> args, const fs::path& cwd = {}) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    return tv_testing::run(args, "", {"TOLVANE_EDITION=full"}, std::chrono::seconds(120),
                           (cwd.empty() ? work : cwd).string());
  }
  // A step that must succeed; its output.
  std::string ok(std::vector<std::string> args, const fs::path& cwd = {}) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    auto r = tt(args, cwd);
    EXPECT_EQ(0, r.status) << line << "\n" << r.out << r.err;
    return r.out;
  }
  std::string at(const std::string& name) const { return name + "@" + pvob; }
  void expect_clean(const fs::path& storage) {
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "check",
                              (storage / "db/vob_db.dbd").string(), (storage / "db").string()});
    EXPECT_EQ(0, r.status) << storage << r.out << r.err;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Views of a development stream: a project (tag prefix t: repositories
  // /t_pvob and /t_src, views t_adm and t_iv; object names begin with o)
  // of one modifiable component, whose integration view checks in the
  // files given and makes the first baseline ob1; the development stream
  // odev on it, with two snapshot views t_va and t_vb that load the
  // component.
  struct StreamViews {
    fs::path iv, va, vb, isrc;
  };
  StreamViews stream_views(const std::string& t, const std::string& o,
                           const std::vector<std::pair<std::string, std::string>>& files) {
    pvob = "/" + t + "_pvob";
    src = "/" + t + "_src";
    ok({"mkvob", "-tag", pvob, "-wkfproject", "-nc", (var / (t + "_pvob")).string()});
    ok({"mkvob", "-tag", src, "-nc", (var / (t + "_src")).string()});
    StreamViews v{work / (t + "_iv"), work / (t + "_va"), work / (t + "_vb"), {}};
    const fs::path adm = work / (t + "_adm");
    ok({"mkview", "-snapshot", "-tag", t + "_adm", adm.string()});
    std::ofstream(work / (t + "_cs"))
        << "element * CHECKEDOUT\nelement * /main/LATEST\nload " << src << "\n";
    ok({"setcs", (work / (t + "_cs")).string()}, adm);
    ok({"mkcomp", "-nc", "-root", (adm / (t + "_src")).string(), at(o + "c")});
    ok({"mkproject", "-nc", "-in", at("RootFolder"), "-modcomp", at(o + "c"), at(o + "p")});
    ok({"mkstream", "-nc", "-integration", "-in", at(o + "p"), "-baseline", at(o + "c_INITIAL"),
        at(o + "int")});
    ok({"mkview", "-stream", at(o + "int"), "-snapshot", "-tag", t + "_iv", v.iv.string()});
    ok({"update", "-add_loadrules", t + "_src"}, v.iv);
    v.isrc = v.iv / (t + "_src");
    ok({"mkactivity", "-nc", "i1"}, v.iv);
    ok({"co", "-nc", "."}, v.isrc);
    for (const auto& [name, text] : files) {
      std::ofstream(v.isrc / name) << text;
      ok({"mkelem", "-nc", "-ci", name}, v.isrc);
    }
    ok({"ci", "-nc", "."}, v.isrc);
    ok({"mkbl", "-nc", "-view", t + "_iv", o + "b1"}, v.iv);
    ok({"mkstream", "-nc", "-in", at(o + "int"), "-baseline", at(o + "b1"), at(o + "dev")});
    for (const auto& [tag, dir] : {std::pair{t + "_va", v.va}, std::pair{t + "_vb", v.vb}}) {
      ok({"mkview", "-stream", at(o + "dev"), "-snapshot", "-tag", tag, dir.string()});
      ok({"update", "-add_loadrules", t + "_src"}, dir);
    }
    return v;
  }
};

TEST_F(SessionCmd, FromNothingToADeliveredBaseline) {
  ok({"mkvob", "-tag", pvob, "-wkfproject", "-nc", (var / "ss_pvob").string()});
  ok({"mkvob", "-tag", src, "-nc", (var / "ss_src").string()});
  const fs::path adm = work / "adm", iv = work / "iv", dv = work / "dv";
  ok({"mkview", "-snapshot", "-tag", "ss_adm", adm.string()});
  {
    std::ofstream cs(work / "cs");
    cs << "element * CHECKEDOUT\nelement * /main/LATEST\nload " << src << "\n";
  }
  ok({"setcs", (work / "cs").string()}, adm);

  // The component's root is the plain repository's root, named by its path
  // in the snapshot view.
  EXPECT_EQ("Created component \"comp1\".\n",
            ok({"mkcomp", "-nc", "-root", (adm / "ss_src").string(), at("comp1")}));
  EXPECT_EQ("Created folder \"f1\".\n", ok({"mkfolder", "-nc", "-in", at("RootFolder"), at("f1")}));
  EXPECT_NE(std::string::npos,
            ok({"mkproject", "-nc", "-in", at("f1"), "-modcomp", at("comp1"), at("proj")})
                .find("Created project \"proj\".\n"));
  EXPECT_EQ("Created stream \"int\".\n", ok({"mkstream", "-nc", "-integration", "-in", at("proj"),
                                             "-baseline", at("comp1_INITIAL"), at("int")}));
  EXPECT_EQ("Created stream \"dev\".\n",
            ok({"mkstream", "-nc", "-in", at("int"), "-baseline", at("comp1_INITIAL"), at("dev")}));
  for (const auto& [stream, tag, dir] :
       {std::tuple{"int", "ss_iv", iv}, std::tuple{"dev", "ss_dv", dv}}) {
    EXPECT_NE(std::string::npos,
              ok({"mkview", "-stream", at(stream), "-snapshot", "-tag", tag, dir.string()})
                  .find(std::string("Attached view to stream \"") + stream + "\".\n"));
    ok({"update", "-add_loadrules", "ss_src"}, dir);
    EXPECT_TRUE(fs::is_directory(dir / "ss_src")) << dir;
  }

  // Work in the development view: the new element is made on the stream's
  // branch (the spec's -mkbranch) and recorded in the activity.
  EXPECT_EQ("Created activity \"fix1\".\nSet activity \"fix1\" in view \"ss_dv\".\n",
            ok({"mkactivity", "-nc", "fix1"}, dv));
  const fs::path dsrc = dv / "ss_src";
  ok({"co", "-nc", "."}, dsrc);
  { std::ofstream(dsrc / "hello.c") << "hello\n"; }
  EXPECT_EQ(
      "Created element \"hello.c\" (type \"text_file\").\n"
      "Checked in \"hello.c\" version \"/main/dev/1\".\n",
      ok({"mkelem", "-nc", "-ci", "hello.c"}, dsrc));
  EXPECT_EQ("Checked in \".\" version \"/main/dev/1\".\n", ok({"ci", "-nc", "."}, dsrc));
  EXPECT_NE(std::string::npos, ok({"lsactivity", "-short", "-cact"}, dv).find("fix1\n"));

  // The deliver merges into the integration view and checks the merges in.
  auto d = ok({"deliver", "-stream", at("dev"), "-to", "ss_iv", "-complete", "-force"}, dv);
  EXPECT_NE(std::string::npos, d.find("    activity:fix1@" + pvob)) << d;
  EXPECT_NE(std::string::npos, d.find("Deliver has completed\n")) << d;
  EXPECT_EQ("hello\n", read(iv / "ss_src" / "hello.c"));
  EXPECT_EQ("", ok({"lsco", "-r", "-cview", "ss_src"}, iv));
  EXPECT_EQ("No deliver operation in progress on stream \"dev\".\n",
            ok({"deliver", "-status", "-stream", at("dev")}));

  auto bl = ok({"mkbl", "-nc", "-view", "ss_iv", "bl1"}, iv);
  EXPECT_NE(std::string::npos, bl.find("Created baseline \"bl1\" in component \"comp1\".\n")) << bl;
  EXPECT_EQ("Changed stream \"" + at("int") + "\".\n",
            ok({"chstream", "-nc", "-recommended", at("bl1"), at("int")}));

  std::string integration;
  {
    std::istringstream acts(ok({"lsactivity", "-short", "-in", at("int")}));
    for (std::string line; std::getline(acts, line);)
      if (line.rfind("deliver.dev.", 0) == 0) integration = line;
  }
  ASSERT_FALSE(integration.empty());
  EXPECT_EQ("fix1\n", ok({"lsactivity", "-contrib", at(integration)}));
  // Inside a stream's view a bare name is looked up in its project repository.
  EXPECT_EQ("fix1\n", ok({"lsactivity", "-contrib", integration}, iv));
  auto diff = ok({"diffbl", "-activities", at("comp1_INITIAL"), at("bl1")});
  EXPECT_NE(std::string::npos, diff.find(">> activity:fix1@" + pvob + " \"fix1\"\n")) << diff;
  EXPECT_NE(std::string::npos, diff.find(">> activity:" + at(integration))) << diff;

  // The versions and elements of the differences, as paths of the view.
  const std::string isrc = (iv / "ss_src").string();
  auto vers = ok({"diffbl", "-versions", at("comp1_INITIAL"), at("bl1")}, iv);
  EXPECT_NE(std::string::npos, vers.find("Differences:\n>> " + isrc + "@@/main/dev/1\n>> " + isrc +
                                         "/hello.c@@/main/dev/1\n"))
      << vers;
  auto elems = ok({"diffbl", "-elements", at("comp1_INITIAL"), at("bl1")}, iv);
  EXPECT_NE(std::string::npos,
            elems.find("Differences:\n>> " + isrc + "\n>> " + isrc + "/hello.c\n"))
      << elems;
  EXPECT_EQ(std::string::npos, elems.find("none")) << elems;
  auto both = ok({"diffbl", "-activities", "-versions", at("comp1_INITIAL"), at("bl1")}, iv);
  EXPECT_NE(std::string::npos, both.find("\"fix1\"\n  " + isrc + "@@/main/dev/1\n")) << both;

  // The version the baseline records is kept by rmver, even with -xlabel.
  auto rm = tt({"rmver", "-nc", "-force", "-xlabel", "-xhlink", "-xattr", "-version", "/main/int/1",
                "hello.c"},
               iv / "ss_src");
  EXPECT_NE(0, rm.status);
  EXPECT_NE(std::string::npos,
            rm.err.find("Cannot remove versions which are recorded in WKF baseline.\n"))
      << rm.err;
  EXPECT_EQ(0, tt({"describe", "hello.c@@/main/int/1"}, iv / "ss_src").status);

  // The newcomer's listings: a baseline of the development stream (the
  // deliver left one of its own there, so -identical), what it holds
  // against the stream, the streams as trees, the view's activities
  // described, the stream described, baselines by level.
  bl = ok({"mkbl", "-nc", "-identical", "-view", "ss_dv", "BL1"}, dv);
  EXPECT_NE(std::string::npos, bl.find("Created baseline \"BL1\" in component \"comp1\".\n")) << bl;
  auto listed = ok({"lsbl", "-short", "-stream", at("dev")});
  EXPECT_NE(std::string::npos, listed.find("BL1\n")) << listed;
  EXPECT_EQ(std::string::npos, listed.find("bl1\n")) << listed;
  // BL1 holds what the stream holds: no difference.
  EXPECT_EQ(
      "Comparing the following:\n  " + at("BL1") + "\n  " + at("dev") + "\nDifferences:\nnone\n",
      ok({"diffbl", "-activities", at("BL1"), at("dev")}));
  auto trees = ok({"lsstream", "-tree", "-invob", pvob});
  EXPECT_EQ(0u, trees.find("*int                            stream    \n"
                           "  dev                           stream    \n"
                           "    fix1                        activity   \"fix1\"\n"))
      << trees;
  EXPECT_NE(std::string::npos, trees.find("\ndev                             stream    \n"
                                          "  fix1                          activity   \"fix1\"\n"))
      << trees;
  auto described = ok({"lsactivity", "-cview", "-long"}, dv);
  EXPECT_EQ(0u, described.find("activity \"fix1\"\n")) << described;
  EXPECT_NE(std::string::npos,
            described.find("  stream: dev@" + pvob + "\n  current view: ss_dv\n"))
      << described;
  EXPECT_NE(std::string::npos, described.find("    " + (dsrc / "hello.c").string() + "\n"))
      << described;
  described = ok({"describe", "stream:" + at("dev")});
  for (const std::string& line : std::vector<std::string>{
           "  project: proj@" + pvob + " (development stream)\n",
           "  default deliver stream: int@" + pvob + "\n",
           "  contains activities:\n    fix1@" + pvob, "  views:\n    ss_dv\n"})
    EXPECT_NE(std::string::npos, described.find(line)) << line << " in " << described;
  ok({"chbl", "-nc", "-level", "BUILT", at("BL1")});
  EXPECT_EQ("BL1\n", ok({"lsbl", "-short", "-level", "BUILT", "-stream", at("dev")}));

  expect_clean(var / "ss_pvob");
  expect_clean(var / "ss_src");
}

}  // namespace

namespace {

// A rebase over a new baseline that changed a file the development stream
// changed too: the rebase view checks out and merges under the new
// configuration, and the baseline's incremental labels select the rest of
// the component through its predecessor's.
TEST_F(SessionCmd, RebaseMergesWhatBothStreamsChanged) {
  pvob = "/rs_pvob";
  src = "/rs_src";
  ok({"mkvob", "-tag", pvob, "-wkfproject", "-nc", (var / "rs_pvob").string()});
  ok({"mkvob", "-tag", src, "-nc", (var / "rs_src").string()});
  const fs::path adm = work / "rs_adm", iv = work / "rs_iv", dv = work / "rs_dv";
  ok({"mkview", "-snapshot", "-tag", "rs_adm", adm.string()});
  {
    std::ofstream cs(work / "rs_cs");
    cs << "element * CHECKEDOUT\nelement * /main/LATEST\nload " << src << "\n";
  }
  ok({"setcs", (work / "rs_cs").string()}, adm);
  ok({"mkcomp", "-nc", "-root", (adm / "rs_src").string(), at("rc")});
  ok({"mkproject", "-nc", "-in", at("RootFolder"), "-modcomp", at("rc"), at("rp")});
  ok({"mkstream", "-nc", "-integration", "-in", at("rp"), "-baseline", at("rc_INITIAL"),
      at("rint")});
  ok({"mkstream", "-nc", "-in", at("rint"), "-baseline", at("rc_INITIAL"), at("rdev")});
  for (const auto& [stream, tag, dir] :
       {std::tuple{"rint", "rs_iv", iv}, std::tuple{"rdev", "rs_dv", dv}}) {
    ok({"mkview", "-stream", at(stream), "-snapshot", "-tag", tag, dir.string()});
    ok({"update", "-add_loadrules", "rs_src"}, dir);
  }
  const fs::path isrc = iv / "rs_src", dsrc = dv / "rs_src";
  auto change = [&](const fs::path& dir, const char* act, const std::string& text) {
    ok({"mkactivity", "-nc", act}, dir);
    ok({"co", "-nc", "a.txt"}, dir);
    { std::ofstream(dir / "a.txt") << text; }
    ok({"ci", "-nc", "a.txt"}, dir);
  };

  // The integration stream makes a.txt and a first baseline; the
  // development stream is rebased onto it, then changes the first line.
  ok({"mkactivity", "-nc", "i1"}, iv);
  ok({"co", "-nc", "."}, isrc);
  { std::ofstream(isrc / "a.txt") << "one\ntwo\nthree\n"; }
  ok({"mkelem", "-nc", "-ci", "a.txt"}, isrc);
  ok({"ci", "-nc", "."}, isrc);
  ok({"mkbl", "-nc", "-view", "rs_iv", "rb1"}, iv);
  ok({"chstream", "-nc", "-recommended", at("rb1"), at("rint")});
  EXPECT_NE(std::string::npos,
            ok({"rebase", "-recommended", "-complete", "-force"}, dv).find("Rebase completed."));
  // The rebase stored the new spec and loaded the view by it once: the
  // baseline's new file is there.
  EXPECT_EQ("one\ntwo\nthree\n", read(dsrc / "a.txt"));
  change(dsrc, "d1", "ONE\ntwo\nthree\n");

  // The integration stream changes the last line: its next baseline labels
  // a.txt alone.
  change(isrc, "i2", "one\ntwo\nTHREE\n");
  ok({"mkbl", "-nc", "-view", "rs_iv", "rb2"}, iv);
  ok({"chstream", "-nc", "-recommended", at("rb2"), at("rint")});
  auto r = tt({"rebase", "-recommended", "-complete", "-force"}, dv);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Rebase completed.")) << r.out << r.err;
  EXPECT_EQ("ONE\ntwo\nTHREE\n", read(dsrc / "a.txt"));
  EXPECT_EQ("No rebase in progress for stream \"rdev\".\n", ok({"rebase", "-status"}, dv));
  // The view is in step with its stream: a checkout needs no update first.
  ok({"co", "-nc", "a.txt"}, dsrc);
  ok({"unco", "-rm", "a.txt"}, dsrc);
  expect_clean(var / "rs_pvob");
  expect_clean(var / "rs_src");
}

}  // namespace

namespace {

// While a rebase runs in one view of a stream, another view of the stream
// checks out nothing of its components: the rebase is changing them.  The
// rebase's own view goes on checking out; once the rebase is done, the
// other view, updated, checks out again.
TEST_F(SessionCmd, CheckoutsWaitForARebaseInAnotherView) {
  const auto [iv, va, vb, isrc] =
      stream_views("rx", "x", {{"a.txt", "a.txt\n"}, {"b.txt", "b.txt\n"}});
  ok({"mkactivity", "-nc", "work_b"}, vb);

  // The integration stream moves on; the rebase of the development stream
  // stops in view A before it completes.
  ok({"mkactivity", "-nc", "i2"}, iv);
  ok({"co", "-nc", "a.txt"}, isrc);
  std::ofstream(isrc / "a.txt") << "a.txt, second\n";
  ok({"ci", "-nc", "a.txt"}, isrc);
  ok({"mkbl", "-nc", "-view", "rx_iv", "xb2"}, iv);
  ok({"chstream", "-nc", "-recommended", at("xb2"), at("xint")});
  ok({"rebase", "-recommended"}, va);
  EXPECT_NE(std::string::npos, ok({"rebase", "-status"}, va).find("Using view \"rx_va\"."));

  // View B is refused, with the rebase's view named, and nothing is
  // checked out.
  auto r = tt({"co", "-nc", "b.txt"}, vb / "rx_src");
  EXPECT_NE(0, r.status);
  EXPECT_EQ(
      "tolvtool: Error: Checkouts disallowed in view \"rx_vb\": a rebase is active using view "
      "\"rx_va\" on this stream.\n"
      "tolvtool: Error: Unable to check out \"b.txt\".\n",
      r.err);
  EXPECT_EQ("", ok({"lsco", "-r", "-cview", "rx_src"}, vb));
  // View A, the rebase's, checks out under the new configuration.
  ok({"co", "-nc", "b.txt"}, va / "rx_src");
  ok({"unco", "-rm", "b.txt"}, va / "rx_src");

  // Once the rebase is done, view B, updated to the stream's new
  // configuration, checks out again.
  EXPECT_NE(std::string::npos, ok({"rebase", "-complete"}, va).find("Rebase completed."));
  ok({"setcs", "-stream"}, vb);
  ok({"co", "-nc", "b.txt"}, vb / "rx_src");
  ok({"unco", "-rm", "b.txt"}, vb / "rx_src");
  expect_clean(var / "rx_pvob");
  expect_clean(var / "rx_src");
}

// A stream view's checkout in step with its stream, no rebase running, is
// answered without the method's library; an out-of-step view, the expanded
// checks and a missing project repository are the method's, with its
// messages. The answers and the messages are the same either way.
TEST_F(SessionCmd, AStreamViewAsksTheMethodOnlyWhenItsStreamHasMoreToSay) {
  const auto [iv, va, vb, isrc] = stream_views("cq", "q", {{"a.txt", "a\n"}});
  const fs::path asrc = va / "cq_src";
  ok({"mkactivity", "-nc", "work_a"}, va);

  struct Try {
    int status;
    std::string out, err;
    bool method;  // the method's library was mapped
  };
  auto checkout = [&](std::vector<std::string> env) {
    env.push_back("TOLVANE_EDITION=full");
    env.push_back("LD_DEBUG=files");
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tolvtool", "co", "-nc", "a.txt"}, "", env,
                             std::chrono::seconds(120), asrc.string());
    Try t{r.status, r.out, "", r.err.find("/libcmdsum.so") != std::string::npos};
    // The loader's lines ("<pid>: ...") apart.
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      const size_t digits = line.find_first_not_of(" \t0123456789");
      if (digits == std::string::npos || line[digits] != ':' ||
          line.find_first_of("0123456789") > digits)
        t.err += line + "\n";
    }
    if (r.status == 0) ok({"unco", "-rm", "a.txt"}, asrc);
    return t;
  };
  const std::string done = "Checked out \"a.txt\" from version \"/main/qint/qdev/0\".\n";
  const std::string refused = "tolvtool: Error: Unable to check out \"a.txt\".\n";

  Try t = checkout({});
  EXPECT_EQ(0, t.status) << t.err;
  EXPECT_EQ(done, t.out);
  EXPECT_EQ("", t.err);
  EXPECT_FALSE(t.method);
  t = checkout({"TVANE_EXPANDED_MSGS=1"});
  EXPECT_EQ(0, t.status) << t.err;
  EXPECT_EQ(done, t.out);
  EXPECT_TRUE(t.method);

  // The stream moves on through a rebase in view B: view A, a snapshot view
  // still on the stream's former configuration, is refused until updated.
  ok({"mkactivity", "-nc", "i2"}, iv);
  ok({"co", "-nc", "a.txt"}, isrc);
  std::ofstream(isrc / "a.txt") << "a, second\n";
  ok({"ci", "-nc", "a.txt"}, isrc);
  ok({"mkbl", "-nc", "-view", "cq_iv", "qb2"}, iv);
  ok({"chstream", "-nc", "-recommended", at("qb2"), at("qint")});
  EXPECT_NE(std::string::npos,
            ok({"rebase", "-recommended", "-complete", "-force"}, vb).find("Rebase completed."));
  t = checkout({});
  EXPECT_NE(0, t.status);
  EXPECT_EQ("", t.out);
  EXPECT_EQ(
      "tolvtool: Error: Checkouts are currently disallowed in this\n"
      "snapshot view because the stream's configuration changed.\n"
      "Before checking out files from this view you must \"update\" the entire view.\n"
      "(The update operation makes the view show the stream's new configuration.)\n" +
          refused,
      t.err);
  EXPECT_TRUE(t.method);
  ok({"setcs", "-stream"}, va);
  t = checkout({});
  EXPECT_EQ(0, t.status) << t.err;
  EXPECT_EQ(done, t.out);
  EXPECT_FALSE(t.method);

  // Without its project repository the checkout fails as the method says.
  fs::rename(var / "cq_pvob", var / "cq_pvob.away");
  t = checkout({});
  fs::rename(var / "cq_pvob.away", var / "cq_pvob");
  EXPECT_NE(0, t.status);
  EXPECT_EQ("", t.out);
  EXPECT_EQ(refused, t.err);
  EXPECT_TRUE(t.method);
  expect_clean(var / "cq_pvob");
}

// A project repository below an administrative repository: a stream's
// branch type is made there, global, and a checkout in the component's own
// repository makes its local copy and lands on the stream's branch.
TEST_F(SessionCmd, StreamBranchTypesLiveAboveTheProjectRepository) {
  pvob = "/ab_pvob";
  src = "/ab_src";
  const std::string top = "/ab_top";
  ok({"mkvob", "-tag", top, "-nc", (var / "ab_top").string()});
  ok({"mkvob", "-tag", pvob, "-wkfproject", "-nc", (var / "ab_pvob").string()});
  ok({"mkvob", "-tag", src, "-nc", (var / "ab_src").string()});
  ok({"mkhlink", "-nc", "AdminVOB", "vob:" + pvob, "vob:" + top});
  const fs::path adm = work / "ab_adm", dv = work / "ab_dv";
  ok({"mkview", "-snapshot", "-tag", "ab_adm", adm.string()});
  std::ofstream(work / "ab_cs") << "element * CHECKEDOUT\nelement * /main/LATEST\nload " << src
                                << "\n";
  ok({"setcs", (work / "ab_cs").string()}, adm);
  ok({"mkcomp", "-nc", "-root", (adm / "ab_src").string(), at("ac")});
  ok({"mkproject", "-nc", "-in", at("RootFolder"), "-modcomp", at("ac"), at("ap")});
  ok({"mkstream", "-nc", "-integration", "-in", at("ap"), "-baseline", at("ac_INITIAL"),
      at("aint")});
  ok({"mkstream", "-nc", "-in", at("aint"), "-baseline", at("ac_INITIAL"), at("adev")});
  EXPECT_NE(std::string::npos, ok({"describe", "brtype:adev@" + top}).find("global"));
  EXPECT_NE(0, tt({"describe", "-short", "brtype:adev@" + pvob}).status);
  ok({"mkview", "-stream", at("adev"), "-snapshot", "-tag", "ab_dv", dv.string()});
  ok({"update", "-add_loadrules", "ab_src"}, dv);
  ok({"mkactivity", "-nc", "w1"}, dv);
  const fs::path dsrc = dv / "ab_src";
  ok({"co", "-nc", "."}, dsrc);
  EXPECT_EQ("Checked in \".\" version \"/main/adev/1\".\n", ok({"ci", "-nc", "."}, dsrc));
  EXPECT_EQ(0, tt({"describe", "-short", "brtype:adev@" + src}).status);
  for (const char* v : {"ab_top", "ab_pvob", "ab_src"}) expect_clean(var / v);
}

}  // namespace
