// A rebase and a deliver killed inside the integration merge loop, with
// one element merged and the others still to do, on a world made through
// tolvtool alone: a component whose files both the development stream and
// the integration stream changed.  After the kill the record names the
// saved state, a resume ends where an uninterrupted run ends (same files,
// no checkouts, the stream on its new baselines), and the repositories
// check clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace fs = std::filesystem;

namespace {

const char* const kFiles[] = {"a.c", "b.c", "c.c"};

// Five lines; the development side changes the first, the integration side
// the last, so that every merge is automatic.
std::string text(const std::string& first, const std::string& last) {
  return first + "\n2\n3\n4\n" + last + "\n";
}

class MergeKill : public sumcmd_test::DemoWorld<::testing::Test> {
 protected:
  static inline fs::path var, work;
  static inline int made = 0;
  static constexpr const char* kPvob = "/mk_pvob";
  static constexpr const char* kSrc = "/mk_src";

  static std::string at(const std::string& name) { return name + "@" + kPvob; }

  // tolvtool in a folder (the work folder by default), full edition.
  static tv_testing::RunResult tt(std::vector<std::string> args, const fs::path& cwd = {},
                                  std::vector<std::string> env = {}) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    env.push_back("TOLVANE_EDITION=full");
    return tv_testing::run(args, "", env, std::chrono::seconds(120),
                           (cwd.empty() ? work : cwd).string());
  }
  static std::string ok(std::vector<std::string> args, const fs::path& cwd = {}) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    auto r = tt(args, cwd);
    EXPECT_EQ(0, r.status) << line << "\n" << r.out << r.err;
    return r.out;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write(const fs::path& p, const std::string& content) {
    fs::remove(p);  // a loaded copy is read-only
    std::ofstream(p) << content;
  }
  void expect_clean() {
    for (const char* r : {"mk_pvob", "mk_src"}) {
      auto c = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "check",
                                (var / r / "db/vob_db.dbd").string(), (var / r / "db").string()});
      EXPECT_EQ(0, c.status) << r << c.out << c.err;
    }
  }
  // A view of the stream, its component loaded.
  static fs::path view_of(const std::string& stream, const std::string& tag) {
    const fs::path dir = work / tag;
    ok({"mkview", "-stream", at(stream), "-snapshot", "-tag", tag, dir.string()});
    ok({"update", "-add_loadrules", &kSrc[1]}, dir);
    return dir;
  }
  // The work of one activity in the view: each file checked out, given the
  // content, checked in.
  static void change(const fs::path& view, const std::string& activity, const std::string& first,
                     const std::string& last) {
    ok({"mkactivity", "-nc", activity}, view);
    const fs::path src = view / &kSrc[1];
    for (const char* f : kFiles) {
      ok({"co", "-nc", f}, src);
      write(src / f, text(first, last));
      ok({"ci", "-nc", f}, src);
    }
  }

  // Once for the program: the repositories, the component, the project,
  // its integration stream holding three files in a recommended baseline.
  void SetUp() override {
    ASSERT_TRUE(lockmgr->started());
    if (made++) return;
    var = *home / "var";
    work = *home / "mk";
    fs::create_directories(work);
    if (!fs::exists(home->lib() / "mgrs")) home->install_type_managers();
    fs::create_directories(*home / "etc/magic");
    fs::copy_file(fs::path(tv_testing::bin_dir()) / "../etc/magic/default.magic",
                  *home / "etc/magic/default.magic", fs::copy_options::overwrite_existing);
    ok({"mkvob", "-tag", kPvob, "-wkfproject", "-nc", (var / "mk_pvob").string()});
    ok({"mkvob", "-tag", kSrc, "-nc", (var / "mk_src").string()});
    const fs::path adm = work / "adm";
    ok({"mkview", "-snapshot", "-tag", "mk_adm", adm.string()});
    std::ofstream(work / "cs") << "element * CHECKEDOUT\nelement * /main/LATEST\nload " << kSrc
                               << "\n";
    ok({"setcs", (work / "cs").string()}, adm);
    ok({"mkcomp", "-nc", "-root", (adm / &kSrc[1]).string(), at("comp1")});
    ok({"mkfolder", "-nc", "-in", at("RootFolder"), at("f1")});
    ok({"mkproject", "-nc", "-in", at("f1"), "-modcomp", at("comp1"), at("proj")});
    ok({"mkstream", "-nc", "-integration", "-in", at("proj"), "-baseline", at("comp1_INITIAL"),
        at("int")});
    const fs::path iv = view_of("int", "mk_iv");
    ok({"mkactivity", "-nc", "files"}, iv);
    const fs::path src = iv / &kSrc[1];
    ok({"co", "-nc", "."}, src);
    for (const char* f : kFiles) {
      write(src / f, text("1", "5"));
      ok({"mkelem", "-nc", "-ci", f}, src);
    }
    ok({"ci", "-nc", "."}, src);
    ok({"mkbl", "-nc", "-full", "-view", "mk_iv", "base"}, iv);
    ok({"chstream", "-nc", "-recommended", at("base"), at("int")});
  }

  // A development stream on the recommended baseline whose activity
  // changed every file; the integration stream then changes them too and
  // recommends a new baseline.  Returns the development view.
  fs::path diverged(const std::string& name) {
    ok({"mkstream", "-nc", "-in", at("int"), "-baseline", at("base"), at(name)});
    const fs::path dv = view_of(name, "mk_" + name);
    change(dv, name + "_fix", "dev " + name, "5");
    return dv;
  }
  void integration_moves_on(const std::string& name) {
    const fs::path iv = work / "mk_iv";
    change(iv, "int_" + name, "1", "int " + name);
    // A full baseline: a development view selects every element by its
    // label.
    ok({"mkbl", "-nc", "-full", "-view", "mk_iv", "bl_" + name}, iv);
    ok({"chstream", "-nc", "-recommended", at("bl_" + name), at("int")});
  }
  static void expect_merged(const fs::path& view, const std::string& first,
                            const std::string& last) {
    for (const char* f : kFiles)
      EXPECT_EQ(text(first, last), read(view / &kSrc[1] / f)) << view << " " << f;
    EXPECT_EQ("", ok({"lsco", "-r", "-cview", &kSrc[1]}, view)) << view;
  }
  static bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

constexpr const char* kKill = "TVANE_FAULT_POINT=sum.integration.merge_loop";

// The uninterrupted rebase (its in-context merge asked for), then one
// killed after its first merge: the long status names "merging", a resume
// completes it to the same files.
TEST_F(MergeKill, RebaseKilledInsideTheMergeLoopResumes) {
  const fs::path plain = diverged("r1");
  const fs::path killed = diverged("r2");
  integration_moves_on("r");

  // With the in-context merge asked for: the text files' manager does not
  // merge in context, so nothing more runs and nothing fails.
  auto r =
      tt({"rebase", "-recommended", "-complete", "-force"}, plain, {"TVANE_WILL_CONTEXT_MERGE=1"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  expect_merged(plain, "dev r1", "int r");

  r = tt({"rebase", "-recommended", "-complete", "-force"}, killed, {kKill, "TVANE_NO_LOG=1"});
  ASSERT_EQ(128 + 9, r.status) << r.out << r.err;
  expect_clean();
  const std::string status = ok({"rebase", "-status", "-long"}, killed);
  EXPECT_TRUE(has(status, "Rebase operation is currently in state \"merging\"\n")) << status;
  EXPECT_TRUE(has(status, "    Integration Stream Baselines:\n")) << status;
  EXPECT_FALSE(has(ok({"rebase", "-status"}, killed), "currently in state"));

  r = tt({"rebase", "-resume", "-complete", "-force"}, killed);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Rebase completed.")) << r.out;
  expect_merged(killed, "dev r2", "int r");
  EXPECT_EQ("No rebase in progress for stream \"r2\".\n", ok({"rebase", "-status"}, killed));
  EXPECT_EQ("No rebase needed: stream \"r2\" is already based on the specified baselines.\n",
            ok({"rebase", "-recommended"}, killed));
  expect_clean();
}

// Killed inside the batch checkout of the merge: copies beside the files
// and no checkout written yet ("copied"), a file in place that the view
// has not heard of ("installed"), a checkout made but not yet in
// the view nor the integration activity ("made"), or in the view but not
// the activity ("loaded"), at the first, second or last element of the
// batch.  A resume takes the checkouts as the integration's own and
// ends as an uninterrupted rebase ends.
TEST_F(MergeKill, RebaseKilledInsideTheCheckoutBatchResumes) {
  const struct {
    const char* name;
    const char* point;
  } cases[] = {{"c2", "vob.checkout.copied#2"},   {"i2", "vob.checkout.installed#2"},
               {"m1", "vob.checkout.made#1"},     {"m2", "vob.checkout.made#2"},
               {"m3", "vob.checkout.made#3"},     {"l1", "vob.checkout.loaded#1"},
               {"l3", "vob.checkout.loaded#3"},   {"e1", "vob.cset.entry_written#1"},
               {"e2", "vob.cset.entry_written#2"}};
  for (const auto& c : cases) {
    const std::string name = c.name;
    SCOPED_TRACE(c.point);
    const fs::path dv = diverged(name);
    integration_moves_on(name);
    auto r = tt({"rebase", "-recommended", "-complete", "-force"}, dv,
                {std::string("TVANE_FAULT_POINT=") + c.point, "TVANE_NO_LOG=1"});
    ASSERT_EQ(128 + 9, r.status) << r.out << r.err;
    expect_clean();
    EXPECT_TRUE(has(ok({"rebase", "-status", "-long"}, dv),
                    "Rebase operation is currently in state \"merging\"\n"));
    r = tt({"rebase", "-resume", "-complete", "-force"}, dv);
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Rebase completed.")) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "Error")) << r.err;
    expect_merged(dv, "dev " + name, "int " + name);
    // Nothing of the killed checkout's stays beside the files.
    for (const auto& entry : fs::directory_iterator(dv / &kSrc[1])) {
      EXPECT_FALSE(has(entry.path().filename().string(), ".tvtmp")) << entry.path();
      EXPECT_FALSE(has(entry.path().filename().string(), ".hijacked")) << entry.path();
    }
    EXPECT_EQ("No rebase in progress for stream \"" + name + "\".\n",
              ok({"rebase", "-status"}, dv));
    expect_clean();
  }
}

// Killed in the merge loop, then cancelled: the view has no checkouts and
// its files are the stream's own again, the stream stays on its old
// baseline with no rebase recorded; the same rebase then completes.
TEST_F(MergeKill, RebaseKilledInsideTheMergeLoopCancels) {
  const fs::path dv = diverged("c1");
  integration_moves_on("c");
  auto r = tt({"rebase", "-recommended", "-complete", "-force"}, dv, {kKill, "TVANE_NO_LOG=1"});
  ASSERT_EQ(128 + 9, r.status) << r.out << r.err;
  r = tt({"rebase", "-cancel", "-force"}, dv);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Rebase canceled.\n")) << r.out;
  expect_merged(dv, "dev c1", "5");
  EXPECT_EQ("No rebase in progress for stream \"c1\".\n", ok({"rebase", "-status"}, dv));
  // Still on its old baseline: the same rebase has work again.
  r = tt({"rebase", "-preview", "-recommended"}, dv);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "activity:int_c@" + std::string(kPvob))) << r.out;
  expect_clean();
  // The merges the cancel undid are made again.
  r = tt({"rebase", "-recommended", "-complete", "-force"}, dv);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Rebase completed.")) << r.out;
  expect_merged(dv, "dev c1", "int c");
  expect_clean();
}

// A deliver killed after its first merge, or inside its batch checkout
// with a checkout the integration view does not know yet, or with the copy
// of a checkout that makes its branch beside the file and neither the
// branch nor the checkout written, or once the batch's one change is
// written with no copy in place and nothing in the integration activity
// ("made#1"), or with every copy in place and the last not yet in the
// activity ("loaded#3"), or with the batch's entries in the activity
// written together and none of their ends in the component yet
// ("entry_written#1"), or inside the batch of its checkins with the
// second's container stored and nothing of the batch written
// ("ci.stored#2"), or once the batch is written with none of its checkins
// ("ci.committed#1") or the last ("ci.committed#3") finished in the view
// and recorded in the activity, or once the batch of its merges has its
// arrows written ("merge_batch"), where the first merge's (kKill) has
// neither its arrow nor its lines: its status shows the operation, a resume
// completes it, and the integration view holds what an uninterrupted
// deliver would have merged.
TEST_F(MergeKill, DeliverKilledInsideTheMergeLoopResumes) {
  const struct {
    const char* name;
    const char* point;
  } cases[] = {{"d1", kKill},
               {"d10", "TVANE_FAULT_POINT=sum.integration.merge_batch"},
               {"d2", "TVANE_FAULT_POINT=vob.checkout.made#2"},
               {"d3", "TVANE_FAULT_POINT=vob.checkout.copied#2"},
               {"d4", "TVANE_FAULT_POINT=vob.checkout.made#1"},
               {"d5", "TVANE_FAULT_POINT=vob.checkout.loaded#3"},
               {"d6", "TVANE_FAULT_POINT=vob.cset.entry_written#1"},
               {"d7", "TVANE_FAULT_POINT=vob.ci.stored#2"},
               {"d8", "TVANE_FAULT_POINT=vob.ci.committed#1"},
               {"d9", "TVANE_FAULT_POINT=vob.ci.committed#3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    const std::string name = c.name;
    const fs::path dv = diverged(name);
    integration_moves_on(name);
    auto r = tt({"deliver", "-stream", at(name), "-to", "mk_iv", "-complete", "-force"}, dv,
                {c.point, "TVANE_NO_LOG=1"});
    ASSERT_EQ(128 + 9, r.status) << r.out << r.err;
    // A batch's lines are said once its arrows are written.
    if (c.point == kKill) {
      EXPECT_FALSE(has(r.out, "Recorded merge of")) << r.out;
    }
    if (name == "d10") {
      EXPECT_TRUE(has(r.out, "Recorded merge of")) << r.out;
    }
    expect_clean();
    const std::string status = ok({"deliver", "-status", "-stream", at(name)});
    EXPECT_TRUE(has(status, name)) << status;
    EXPECT_FALSE(has(status, "No deliver operation in progress")) << status;
    r = tt({"deliver", "-stream", at(name), "-resume", "-complete", "-force"}, dv);
    EXPECT_EQ(0, r.status) << r.out << r.err;
    expect_merged(work / "mk_iv", "dev " + name, "int " + name);
    EXPECT_EQ("No deliver operation in progress on stream \"" + name + "\".\n",
              ok({"deliver", "-status", "-stream", at(name)}));
    expect_clean();
  }
}

// An uninterrupted deliver records every checkout and checkin of its
// batches in the integration activity from both ends (the activity's
// change set and the version's own link to it): its completion finds
// nothing to correct.
TEST_F(MergeKill, DeliverRecordsEveryCheckoutOfItsBatch) {
  const fs::path dv = diverged("w1");
  integration_moves_on("w1");
  auto r = tt({"deliver", "-stream", at("w1"), "-to", "mk_iv", "-complete", "-force"}, dv);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_FALSE(has(r.err, "not properly recorded")) << r.err;
  EXPECT_FALSE(has(r.out, "have been corrected")) << r.out;
  expect_merged(work / "mk_iv", "dev w1", "int w1");
  expect_clean();
}

// A locked element's checkin fails among the deliver's checkins: its
// message is said, the other files are checked in and recorded all the
// same and the operation stays; once the lock is gone a resume checks the
// element in and finds nothing to correct.
TEST_F(MergeKill, DeliverCheckinOfALockedElementFailsAloneAndResumes) {
  const fs::path dv = diverged("lk");
  integration_moves_on("lk");
  const fs::path isrc = work / "mk_iv" / &kSrc[1];
  auto r = tt({"deliver", "-stream", at("lk"), "-to", "mk_iv", "-force"}, dv);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  ok({"lock", "b.c"}, isrc);
  r = tt({"deliver", "-stream", at("lk"), "-resume", "-complete", "-force"}, dv);
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_EQ(0u, r.err.find("tolvtool: Error: Lock on file element \"(unnamed)\" prevents the "
                           "operation.\ntolvtool: Error: Unable to checkin \"" +
                           (isrc / "b.c").string() + "\".\n"))
      << r.err;
  EXPECT_TRUE(has(r.out, "Unable to complete deliver.\n")) << r.out;
  EXPECT_EQ("b.c\n", ok({"lsco", "-r", "-cview", "-short", "."}, isrc));
  ok({"unlock", "b.c"}, isrc);
  r = tt({"deliver", "-stream", at("lk"), "-resume", "-complete", "-force"}, dv);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Deliver has completed")) << r.out;
  EXPECT_FALSE(has(r.out, "have been corrected")) << r.out;
  EXPECT_EQ("", r.err);
  expect_merged(work / "mk_iv", "dev lk", "int lk");
  expect_clean();
}

}  // namespace

namespace {

// The deliver's target view: refused while it has a checkout of its own
// (as chview -stream refuses it) or while its spec is behind the target
// stream's, nothing recorded either time; once it is free and takes the
// stream's spec the deliver runs.
TEST_F(MergeKill, DeliverRefusesABusyOrStaleTargetView) {
  // The development stream on the integration stream's latest baseline,
  // so that its merge is automatic whatever ran before.
  integration_moves_on("t1");
  ok({"mkstream", "-nc", "-in", at("int"), "-baseline", at("bl_t1"), at("t1")});
  const fs::path dv = view_of("t1", "mk_t1");
  change(dv, "t1_fix", "dev t1", "int t1");
  const fs::path iv = work / "mk_iv";
  const fs::path isrc = iv / &kSrc[1];
  const std::vector<std::string> deliver = {"deliver", "-stream",   at("t1"), "-to",
                                            "mk_iv",   "-complete", "-force"};
  const std::string none = "No deliver operation in progress on stream \"t1\".\n";
  ok({"mkactivity", "-nc", "int_wip"}, iv);
  ok({"co", "-nc", "b.c"}, isrc);
  auto r = tt(deliver, dv);
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.err,
                  "There are checkouts in view \"mk_iv\".\nThis view cannot be used in "
                  "this deliver operation.\n"))
      << r.err;
  EXPECT_EQ(none, ok({"deliver", "-status", "-stream", at("t1")}));
  // Nor does such a view move to another stream.
  r = tt({"chview", "-stream", "stream:" + at("t1"), "-force", "mk_iv"});
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_EQ(
      "tolvtool: Error: View \"mk_iv\" has checkouts.  Cannot change streams.\n"
      "tolvtool: Error: Could not change view \"mk_iv\" to stream \"t1\".\n",
      r.err);

  // The same spec under a later identity version: out of step.  A forced
  // update gives it the stream's spec again, warning of the checkout.
  const std::string synced = ok({"catcs", "-tag", "mk_iv"});
  std::string spec = synced;
  const size_t id_end = spec.find('\n', 4);
  const size_t ver = spec.rfind(' ', id_end) + 1;
  spec.replace(ver, id_end - ver, std::to_string(std::stoi(spec.substr(ver, id_end - ver)) + 7));
  std::ofstream(work / "stale_cs") << spec;
  ok({"setcs", (work / "stale_cs").string()}, iv);
  r = tt({"update", "-force"}, iv);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.err,
                  "tolvtool: Warning: The view has existing checkouts.  These checkouts may "
                  "require a merge in order to incorporate changes associated with the "
                  "rebase.  These merges can be detected and performed following the "
                  "update using \"tolvtool findmerge -flatest\""))
      << r.err;
  EXPECT_EQ(synced.substr(0, id_end), ok({"catcs", "-tag", "mk_iv"}).substr(0, id_end));
  ok({"unco", "-rm", "b.c"}, isrc);
  ok({"setcs", (work / "stale_cs").string()}, iv);
  r = tt(deliver, dv);
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.err,
                  "The target view's config spec needs to be updated.\nUpdate the view, "
                  "synchronize the config spec or use a different view.\n"))
      << r.err;
  EXPECT_EQ(none, ok({"deliver", "-status", "-stream", at("t1")}));

  ok({"setcs", "-stream"}, iv);
  r = tt(deliver, dv);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.err,
                  "Please ensure that the target snapshot view \"mk_iv\" is up to date and "
                  "free of hijacked files.\n"))
      << r.err;
  expect_merged(iv, "dev t1", "int t1");
  EXPECT_EQ(none, ok({"deliver", "-status", "-stream", at("t1")}));
  expect_clean();
}

}  // namespace

namespace {

// A deliver stopped once its integration activity is set moves with
// -reset to another view of the integration stream: a view of another
// stream is refused and the operation stays; the move takes the
// integration activity along, the merges land in the new view and the
// old one keeps what it had.
TEST_F(MergeKill, DeliverResetToAnotherViewOfTheTarget) {
  const fs::path dv = diverged("mv1");
  integration_moves_on("mv1");
  const fs::path iv2 = view_of("int", "mk_iv2");
  const fs::path iv = work / "mk_iv";
  auto r = tt({"deliver", "-stream", at("mv1"), "-to", "mk_iv", "-complete", "-force"}, dv,
              {"TVANE_FAULT_POINT=sum.deliver.integact_set", "TVANE_NO_LOG=1"});
  ASSERT_EQ(128 + 9, r.status) << r.out << r.err;
  expect_clean();
  r = tt({"deliver", "-stream", at("mv1"), "-resume", "-reset", "-to", "mk_mv1", "-complete",
          "-force"},
         dv);
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.err,
                  "The view cannot be retargeted because view \"mk_mv1\" is not attached to "
                  "target stream \"int\".\n"))
      << r.err;
  EXPECT_TRUE(has(ok({"deliver", "-status", "-long", "-stream", at("mv1")}), "\"mk_iv\""));
  r = tt({"deliver", "-stream", at("mv1"), "-resume", "-reset", "-to", "mk_iv2", "-complete",
          "-force"},
         dv);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  expect_merged(iv2, "dev mv1", "int mv1");
  for (const char* f : kFiles) EXPECT_EQ(text("1", "int mv1"), read(iv / &kSrc[1] / f)) << f;
  EXPECT_EQ("No deliver operation in progress on stream \"mv1\".\n",
            ok({"deliver", "-status", "-stream", at("mv1")}));
  expect_clean();
}

// -rmviewref: the view left behind loses its references in every
// repository and its tag; moving to the same view that way is refused and
// changes nothing.
TEST_F(MergeKill, DeliverResetRemovesTheOldViewsReferences) {
  const fs::path dv = diverged("mv2");
  integration_moves_on("mv2");
  view_of("int", "mk_iv4");
  const fs::path new_iv = view_of("int", "mk_iv5");
  auto r = tt({"deliver", "-stream", at("mv2"), "-to", "mk_iv4", "-complete", "-force"}, dv,
              {"TVANE_FAULT_POINT=sum.deliver.integact_set", "TVANE_NO_LOG=1"});
  ASSERT_EQ(128 + 9, r.status) << r.out << r.err;
  const std::string held = ok({"describe", "-long", "vob:/mk_pvob"});
  ASSERT_TRUE(has(held, "mk_iv4")) << held;

  r = tt({"deliver", "-stream", at("mv2"), "-resume", "-reset", "-rmviewref", "-to", "mk_iv4"}, dv);
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.err,
                  "Unable to remove view references because new target view:\"mk_iv4\" is "
                  "the same as original target view.\n"))
      << r.err;
  EXPECT_EQ(0, tt({"lsview", "mk_iv4"}).status);
  EXPECT_TRUE(has(ok({"deliver", "-status", "-long", "-stream", at("mv2")}), "\"mk_iv4\""));

  r = tt({"deliver", "-stream", at("mv2"), "-resume", "-reset", "-rmviewref", "-to", "mk_iv5",
          "-complete", "-force"},
         dv);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.err,
                  "Warning: Removing references for view \"mk_iv4\" from all VOBs "
                  "registered on registry server.\n This may take a very long time...\n"))
      << r.err;
  EXPECT_TRUE(has(r.out,
                  "Finished removing references for view \"mk_iv4\" from all VOBs "
                  "registered on registry server.\n"))
      << r.out;
  expect_merged(new_iv, "dev mv2", "int mv2");
  EXPECT_NE(0, tt({"lsview", "mk_iv4"}).status);
  const std::string after = ok({"describe", "-long", "vob:/mk_pvob"});
  EXPECT_FALSE(has(after, "mk_iv4")) << after;
  EXPECT_EQ("No deliver operation in progress on stream \"mv2\".\n",
            ok({"deliver", "-status", "-stream", at("mv2")}));
  expect_clean();
}

// What a cancelled rebase must leave as it found it: the stream's
// foundation and activities, the view's current activity, config spec,
// files and checkouts.
std::string as_found(const fs::path& view, const std::string& stream, const std::string& pvob) {
  auto tt = [&](std::vector<std::string> args) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    auto r = tv_testing::run(args, "", {"TOLVANE_EDITION=full"}, std::chrono::seconds(120),
                             view.string());
    return std::to_string(r.status) + ":" + r.out + r.err;
  };
  const std::string sel = "stream:" + stream + "@" + pvob;
  std::string out = tt({"lsstream", "-fmt", "%[found_bls]Cp\\n", sel});
  out += tt({"lsactivity", "-short", "-in", sel});
  out += tt({"lsactivity", "-cact", "-short"});
  // The spec without the line that dates its making.
  std::string spec = tt({"catcs"});
  const size_t at = spec.find("\" at ");
  if (at != std::string::npos) spec.erase(at, spec.find('\n', at) - at);
  out += spec;
  out += tt({"lsco", "-r", "-cview", "mk_src"});
  for (const char* f : kFiles) {
    std::ifstream in(view / "mk_src" / f);
    std::stringstream s;
    s << in.rdbuf();
    out += std::string(f) + ":" + s.str();
  }
  return out;
}

// One development stream rebased again and again, each time killed once a
// different state is saved: -status -long names that state, a cancel is
// refused from the start of the completion on, and a resume ends as an
// uninterrupted rebase ends (the merged files, no checkouts, the view's
// own activity set again, nothing left to rebase).
TEST_F(MergeKill, RebaseKilledAfterEachSavedStateResumes) {
  const fs::path dv = diverged("k");
  const std::string own = ok({"lsactivity", "-cact", "-short"}, dv);
  const char* const states[] = {"op_committed",      "cspec_updated", "view_reloaded",
                                "integact_created",  "integact_set",  "merging",
                                "reprocess_merging", "checkedin",     "integact_cleared"};
  int round = 0;
  for (const char* state : states) {
    SCOPED_TRACE(state);
    const std::string name = "k" + std::to_string(round++);
    integration_moves_on(name);
    auto r = tt({"rebase", "-recommended", "-complete", "-force"}, dv,
                {std::string("TVANE_FAULT_POINT=sum.rebase.") + state, "TVANE_NO_LOG=1"});
    ASSERT_EQ(128 + 9, r.status) << r.out << r.err;
    expect_clean();
    const std::string status = ok({"rebase", "-status", "-long"}, dv);
    EXPECT_TRUE(
        has(status, "Rebase operation is currently in state \"" + std::string(state) + "\"\n"))
        << status;
    if (round > 6) {
      r = tt({"rebase", "-cancel", "-force"}, dv);
      EXPECT_NE(0, r.status);
      EXPECT_TRUE(has(r.err,
                      "Unable to cancel rebase because another operation is trying to "
                      "complete.\n"))
          << r.err;
    }
    r = tt({"rebase", "-resume", "-complete", "-force"}, dv);
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Rebase completed.")) << r.out << r.err;
    expect_merged(dv, "dev k", "int " + name);
    EXPECT_EQ(own, ok({"lsactivity", "-cact", "-short"}, dv));
    EXPECT_EQ("No rebase in progress for stream \"k\".\n", ok({"rebase", "-status"}, dv));
    EXPECT_EQ("No rebase needed: stream \"k\" is already based on the specified baselines.\n",
              ok({"rebase", "-recommended"}, dv));
    expect_clean();
  }

  // Killed once the record is cleared, before the clean-up: nothing is in
  // progress, the stream is on its new baseline and the view has its own
  // activity again.
  integration_moves_on("kz");
  auto r = tt({"rebase", "-recommended", "-complete", "-force"}, dv,
              {"TVANE_FAULT_POINT=sum.rebase.config_updated", "TVANE_NO_LOG=1"});
  ASSERT_EQ(128 + 9, r.status) << r.out << r.err;
  expect_clean();
  EXPECT_EQ("No rebase in progress for stream \"k\".\n", ok({"rebase", "-status"}, dv));
  EXPECT_EQ("No rebase needed: stream \"k\" is already based on the specified baselines.\n",
            ok({"rebase", "-recommended"}, dv));
  expect_merged(dv, "dev k", "int kz");
  EXPECT_EQ(own, ok({"lsactivity", "-cact", "-short"}, dv));
}

// Killed inside a step once part of its work is done: the integration
// activity made but not yet set up, or the first component of the new
// configuration committed.  The step is written whole or not at all: the
// long status names the state before it, the stream has no new activity
// and its old foundation, and a resume ends as an uninterrupted rebase
// ends with one integration activity more.
TEST_F(MergeKill, RebaseKilledInsideAStepKeepsNoneOfIt) {
  const fs::path dv = diverged("ks");
  const std::string own = ok({"lsactivity", "-cact", "-short"}, dv);
  const std::string sel = "stream:" + at("ks");
  // Activities of the stream the killed run leaves: its integration
  // activity once that step is written.
  const struct {
    const char* point;
    const char* before;
    long made;
  } kills[] = {{"vob.obj.set_process_var#2", "view_reloaded", 0},
               {"sum.config.change_committed", "integact_cleared", 1}};
  auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  int round = 0;
  for (const auto& k : kills) {
    SCOPED_TRACE(k.point);
    const std::string name = "ks" + std::to_string(round++);
    integration_moves_on(name);
    const std::string found = ok({"lsstream", "-fmt", "%[found_bls]Cp\\n", sel});
    const std::string acts = ok({"lsactivity", "-short", "-in", sel});
    auto r = tt({"rebase", "-recommended", "-complete", "-force"}, dv,
                {std::string("TVANE_FAULT_POINT=") + k.point, "TVANE_NO_LOG=1"});
    ASSERT_EQ(128 + 9, r.status) << r.out << r.err;
    expect_clean();
    const std::string status = ok({"rebase", "-status", "-long"}, dv);
    EXPECT_TRUE(
        has(status, "Rebase operation is currently in state \"" + std::string(k.before) + "\"\n"))
        << status;
    EXPECT_EQ(found, ok({"lsstream", "-fmt", "%[found_bls]Cp\\n", sel}));
    EXPECT_EQ(lines(acts) + k.made, lines(ok({"lsactivity", "-short", "-in", sel})));
    r = tt({"rebase", "-resume", "-complete", "-force"}, dv);
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Rebase completed.")) << r.out << r.err;
    expect_merged(dv, "dev ks", "int " + name);
    EXPECT_EQ(own, ok({"lsactivity", "-cact", "-short"}, dv));
    EXPECT_EQ("No rebase in progress for stream \"ks\".\n", ok({"rebase", "-status"}, dv));
    EXPECT_EQ(lines(acts) + 1, lines(ok({"lsactivity", "-short", "-in", sel})));
    expect_clean();
  }
}

// With a trigger type in the repository each call of a step is written
// before the next, as its triggers expect: the post-operation trigger of
// setactivity, reading from its own process, finds the integration activity
// current in the view, and then the view's own one again.
TEST_F(MergeKill, RebaseTriggersSeeEachActivitySetWritten) {
  const fs::path dv = diverged("t");
  integration_moves_on("t");
  const std::string own = ok({"lsactivity", "-cact", "-short"}, dv);
  const std::string log = (work / "setact.log").string();
  ok({"mktrtype", "-nc", "-wkfobject", "-all", "-postop", "setactivity", "-exec",
      "cd '" + dv.string() + "' && '" + tv_testing::bin_dir() +
          "/tolvtool' lsactivity -cact -short >> '" + log + "'",
      at("seen")});
  auto r = tt({"rebase", "-recommended", "-complete", "-force"}, dv);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  ok({"rmtype", "-nc", "-rmall", "trtype:" + at("seen")});
  const std::string seen = read(log);
  EXPECT_EQ(0u, seen.find("rebase.t.")) << seen;
  EXPECT_EQ(seen.size() - own.size(), seen.rfind(own)) << seen;
  expect_merged(dv, "dev t", "int t");
  expect_clean();
}

// Killed after each state a cancel may undo, then cancelled: the stream,
// its activities and the view are as before the rebase.  A cancel killed
// once it has saved "cancelled" leaves a rebase that only a further cancel
// can end.  The same rebase then completes.
TEST_F(MergeKill, RebaseKilledAfterEachEarlyStateCancels) {
  const fs::path dv = diverged("e");
  integration_moves_on("e");
  const std::string before = as_found(dv, "e", kPvob);
  const char* const states[] = {"op_committed",     "cspec_updated", "view_reloaded",
                                "integact_created", "integact_set",  "merging"};
  for (const char* state : states) {
    SCOPED_TRACE(state);
    auto r = tt({"rebase", "-recommended", "-complete", "-force"}, dv,
                {std::string("TVANE_FAULT_POINT=sum.rebase.") + state, "TVANE_NO_LOG=1"});
    ASSERT_EQ(128 + 9, r.status) << r.out << r.err;
    r = tt({"rebase", "-cancel", "-force"}, dv);
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Rebase canceled.\n")) << r.out;
    EXPECT_EQ(before, as_found(dv, "e", kPvob));
    expect_clean();
  }

  auto r = tt({"rebase", "-recommended", "-complete", "-force"}, dv,
              {"TVANE_FAULT_POINT=sum.integration.merge_loop", "TVANE_NO_LOG=1"});
  ASSERT_EQ(128 + 9, r.status) << r.out << r.err;
  r = tt({"rebase", "-cancel", "-force"}, dv,
         {"TVANE_FAULT_POINT=sum.rebase.cancelled", "TVANE_NO_LOG=1"});
  ASSERT_EQ(128 + 9, r.status) << r.out << r.err;
  expect_clean();
  EXPECT_TRUE(has(ok({"rebase", "-status", "-long"}, dv),
                  "Rebase operation is currently in state \"cancelled\"\n"));
  r = tt({"rebase", "-resume", "-complete", "-force"}, dv);
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(has(r.err,
                  "Rebase from stream \"e\" is currently being\ncanceled.  You must use "
                  "'rebase -cancel'.\n"))
      << r.err;
  r = tt({"rebase", "-cancel", "-force"}, dv);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(before, as_found(dv, "e", kPvob));
  expect_clean();

  r = tt({"rebase", "-recommended", "-complete", "-force"}, dv);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  expect_merged(dv, "dev e", "int e");
  expect_clean();
}

}  // namespace

namespace {

// Both sides changed the same line: the long preview and status list the
// versions to merge by path, the merge stops the rebase at "merging" with
// the files checked out, a resume stops there again, -graphical hands the
// rebase in progress to the merge manager, and a cancel leaves the stream
// and the view as they were.
TEST_F(MergeKill, ConflictingMergeStopsTheRebaseAtMerging) {
  const fs::path dv = diverged("q");
  const fs::path iv = work / "mk_iv";
  change(iv, "int_q", "int q", "5");
  ok({"mkbl", "-nc", "-full", "-view", "mk_iv", "bl_q"}, iv);
  ok({"chstream", "-nc", "-recommended", at("bl_q"), at("int")});
  const std::string before = as_found(dv, "q", kPvob);
  const std::string preview = ok({"rebase", "-preview", "-long", "-recommended"}, dv);
  EXPECT_TRUE(has(preview, "Activities included in this operation:\n")) << preview;
  EXPECT_TRUE(has(preview, "Versions to merge in this operation:\n")) << preview;
  for (const char* f : kFiles)
    EXPECT_TRUE(has(preview, "    " + (dv / "mk_src" / f).string() + "@@/main/int/")) << preview;

  for (const char* run : {"-recommended", "-resume"}) {
    auto r = tt({"rebase", run, "-complete", "-force"}, dv);
    EXPECT_NE(0, r.status) << run;
    EXPECT_TRUE(has(r.err,
                    "Error: An error occurred while merging file elements in the target "
                    "view.\n"))
        << run << r.err;
    EXPECT_FALSE(has(r.out, "Rebase completed.")) << run << r.out;
    const std::string status = ok({"rebase", "-status", "-long"}, dv);
    EXPECT_TRUE(has(status, "Rebase operation is currently in state \"merging\"\n")) << status;
    EXPECT_TRUE(has(status, "Versions to merge in this operation:\n")) << status;
    EXPECT_NE("", ok({"lsco", "-r", "-cview", &kSrc[1]}, dv)) << run;
    expect_clean();
  }
  // Handed to the merge manager (a recording stand-in here) to resolve.
  fs::create_directories(*home / "bin");
  const fs::path prog = *home / "bin" / "tolvmrgman";
  fs::copy_file(tv_testing::test_bin_dir() + "/tolvdescribe", prog,
                fs::copy_options::overwrite_existing);
  const std::string log = (work / "q_mrgman.args").string();
  auto r = tt({"rebase", "-graphical", "-qall"}, dv, {"TOLVANE_STUB_LOG=" + log});
  fs::remove(prog);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  std::string args = tv_testing::read_file(log);
  for (char& ch : args)
    if (ch == '\0') ch = '|';
  EXPECT_EQ(prog.string() + "|-rebase|-stream|stream:q@" + kPvob + "|-toview|mk_q|-qall|\n", args);
  EXPECT_TRUE(has(ok({"rebase", "-status", "-long"}, dv),
                  "Rebase operation is currently in state \"merging\"\n"));

  r = tt({"rebase", "-cancel", "-force"}, dv);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(before, as_found(dv, "q", kPvob));
  expect_clean();
}

}  // namespace

namespace {

// A rebase whose merges wait for their checkin in one view is not moved to
// another, where they would be stranded; it completes in its own view.  A
// rebase killed before its merges moves, its integration activity with
// it, and completes in the other view.
TEST_F(MergeKill, ResetRefusesAnIntegrationActivityWithCheckouts) {
  const fs::path dv = diverged("v");
  integration_moves_on("v");
  const fs::path other = work / "mk_v2";
  ok({"mkview", "-stream", at("v"), "-snapshot", "-tag", "mk_v2", other.string()});
  ok({"update", "-add_loadrules", &kSrc[1]}, other);
  ok({"rebase", "-recommended"}, dv);
  const std::string status = ok({"rebase", "-status"}, dv);
  auto r = tt({"rebase", "-resume", "-reset", "-view", "mk_v2"}, other);
  EXPECT_NE(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.err,
                  "The view cannot be retargeted because the current integration "
                  "activity \"rebase.v."))
      << r.err;
  EXPECT_TRUE(has(
      r.err, "\" has checkouts.\ntolvtool: Error: Unable to reset rebase to new target view.\n"))
      << r.err;
  EXPECT_EQ(status, ok({"rebase", "-status"}, dv));
  expect_clean();
  r = tt({"rebase", "-complete", "-force"}, dv);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  expect_merged(dv, "dev v", "int v");
  expect_clean();

  integration_moves_on("v2");
  r = tt({"rebase", "-recommended", "-complete", "-force"}, dv,
         {"TVANE_FAULT_POINT=sum.rebase.integact_set", "TVANE_NO_LOG=1"});
  ASSERT_EQ(128 + 9, r.status) << r.out << r.err;
  r = tt({"rebase", "-resume", "-reset", "-view", "mk_v2", "-complete", "-force"}, other);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Rebase completed.")) << r.out;
  expect_merged(other, "dev v", "int v2");
  EXPECT_EQ("No rebase in progress for stream \"v\".\n", ok({"rebase", "-status"}, dv));
  expect_clean();

  // Moved back with -rmviewref: the view left behind loses its references
  // and its tag; moving to the same view that way is refused.
  integration_moves_on("v3");
  r = tt({"rebase", "-recommended", "-complete", "-force"}, other,
         {"TVANE_FAULT_POINT=sum.rebase.integact_set", "TVANE_NO_LOG=1"});
  ASSERT_EQ(128 + 9, r.status) << r.out << r.err;
  r = tt({"rebase", "-resume", "-reset", "-rmviewref", "-view", "mk_v2"}, other);
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(has(r.err,
                  "Unable to remove view references because new target view:\"mk_v2\" is "
                  "the same as original target view.\n"))
      << r.err;
  // The first view, left behind by the last rebase, takes the stream's spec.
  ok({"update", "-force"}, dv);
  r = tt({"rebase", "-resume", "-reset", "-rmviewref", "-view", "mk_v", "-complete", "-force"}, dv);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.err,
                  "Warning: Removing references for view \"mk_v2\" from all VOBs "
                  "registered on registry server.\n This may take a very long time...\n"))
      << r.err;
  EXPECT_TRUE(has(r.out,
                  "Finished removing references for view \"mk_v2\" from all VOBs "
                  "registered on registry server.\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "Rebase completed.")) << r.out;
  expect_merged(dv, "dev v", "int v3");
  EXPECT_NE(0, tt({"lsview", "mk_v2"}).status);
  expect_clean();
}

}  // namespace
