// relocate through tolvtool in a stream view that also loads a plain
// repository: a component's root directory and the elements that carry a
// branch of the stream stay where they are, inside the component or not;
// a plain element of the component moves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace fs = std::filesystem;

namespace {

class RelocateCmd : public sumcmd_test::DemoWorld<::testing::Test> {
 protected:
  fs::path var, work;

  void SetUp() override {
    ASSERT_TRUE(lockmgr->started());
    var = *home / "var";
    work = *home / "reloc";
    fs::create_directories(work);
    if (!fs::exists(home->lib() / "mgrs")) home->install_type_managers();
    fs::create_directories(*home / "etc/magic");
    fs::copy_file(fs::path(tv_testing::bin_dir()) / "../etc/magic/default.magic",
                  *home / "etc/magic/default.magic", fs::copy_options::overwrite_existing);
  }

  tv_testing::RunResult tt(std::vector<std::string> args, const fs::path& cwd) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    return tv_testing::run(args, "", {"TOLVANE_EDITION=full"}, std::chrono::seconds(120),
                           cwd.string());
  }
  // A step that must succeed; its output.
  std::string ok(std::vector<std::string> args, const fs::path& cwd) {
    auto r = tt(args, cwd);
    EXPECT_EQ(0, r.status) << args.at(0) << " " << args.back() << "\n" << r.out << r.err;
    return r.out;
  }
  void expect_clean(const char* vob) {
    const std::string st = (var / vob).string();
    auto r = tv_testing::run(
        {tv_testing::bin_dir() + "/tvdb", "check", st + "/db/vob_db.dbd", st + "/db"});
    EXPECT_EQ(0, r.status) << vob << r.out << r.err;
  }
};

TEST_F(RelocateCmd, WhatTheMethodOwnsStaysAndAPlainElementMoves) {
  ok({"mkvob", "-tag", "/rl_pvob", "-wkfproject", "-nc", (var / "rl_pvob").string()}, work);
  ok({"mkvob", "-tag", "/rl_src", "-nc", (var / "rl_src").string()}, work);
  ok({"mkvob", "-tag", "/rl_dst", "-nc", (var / "rl_dst").string()}, work);

  // In a plain view: the component's root directory and, beside it, a
  // directory whose element belongs to no component.
  const fs::path adm = work / "adm", iv = work / "iv";
  ok({"mkview", "-snapshot", "-tag", "rl_adm", adm.string()}, work);
  tv_testing::write_file(work / "adm.cs",
                         "element * CHECKEDOUT\nelement * /main/LATEST\n"
                         "load /rl_src\n");
  ok({"setcs", (work / "adm.cs").string()}, adm);
  const fs::path asrc = adm / "rl_src";
  ok({"co", "-nc", "."}, asrc);
  ok({"mkdir", "-nc", "comp"}, asrc);
  ok({"mkdir", "-nc", "lib"}, asrc);
  tv_testing::write_file(asrc / "lib/loose.c", "loose\n");
  ok({"mkelem", "-nc", "-ci", "lib/loose.c"}, asrc);
  // deep.c carries a plain branch, below which the stream's will grow.
  tv_testing::write_file(asrc / "lib/deep.c", "deep\n");
  ok({"mkelem", "-nc", "-ci", "lib/deep.c"}, asrc);
  ok({"mkbrtype", "-nc", "fix@/rl_src"}, asrc);
  ok({"mkbranch", "-nc", "fix", "lib/deep.c"}, asrc);
  ok({"ci", "-nc", "-identical", "lib/deep.c"}, asrc);
  ok({"ci", "-nc", "comp", "lib", "."}, asrc);

  ok({"mkcomp", "-nc", "-root", (asrc / "comp").string(), "comp1@/rl_pvob"}, work);
  ok({"mkproject", "-nc", "-in", "RootFolder@/rl_pvob", "-modcomp", "comp1@/rl_pvob",
      "proj@/rl_pvob"},
     work);
  ok({"mkstream", "-nc", "-integration", "-in", "proj@/rl_pvob", "-baseline",
      "comp1_INITIAL@/rl_pvob", "int@/rl_pvob"},
     work);
  ok({"mkview", "-stream", "int@/rl_pvob", "-snapshot", "-tag", "rl_iv", iv.string()}, work);

  // The stream view also loads the plain repository and the loose element,
  // which a checkout puts on the stream's branch.
  std::string spec = ok({"catcs", "-tag", "rl_iv"}, work);
  const size_t custom = spec.find("#WKFCustomElemEnd");
  ASSERT_NE(std::string::npos, custom) << spec;
  spec.insert(custom,
              "element /rl_src /main/LATEST\n"
              "element /rl_src/lib /main/LATEST\n"
              "element /rl_src/lib/loose.c /main/0 -mkbranch int\n"
              "element /rl_src/lib/deep.c /main/fix/LATEST -mkbranch int\n"
              "element /rl_dst/... /main/LATEST\n");
  spec += "load /rl_dst\nload /rl_src/lib/loose.c\nload /rl_src/lib/deep.c\n";
  tv_testing::write_file(work / "iv.cs", spec);
  ok({"setcs", (work / "iv.cs").string()}, iv);
  ok({"update", "-add_loadrules", "rl_src/comp"}, iv);
  ok({"mkactivity", "-nc", "a1"}, iv);

  // work.c gets the stream's branch; plain.c, made without a checkout, has
  // only /main/0.
  const fs::path comp = iv / "rl_src/comp";
  ASSERT_TRUE(fs::is_directory(comp));
  ok({"co", "-nc", "."}, comp);
  tv_testing::write_file(comp / "work.c", "work\n");
  ok({"mkelem", "-nc", "-ci", "work.c"}, comp);
  ok({"mkelem", "-nc", "-nco", "-eltype", "text_file", "plain.c"}, comp);
  ok({"ci", "-nc", "."}, comp);
  ok({"co", "-nc", "rl_src/lib/loose.c"}, iv);
  EXPECT_EQ("Checked in \"rl_src/lib/loose.c\" version \"/main/int/1\".\n",
            ok({"ci", "-nc", "-identical", "rl_src/lib/loose.c"}, iv));
  ok({"co", "-nc", "rl_src/lib/deep.c"}, iv);
  EXPECT_EQ("Checked in \"rl_src/lib/deep.c\" version \"/main/fix/int/1\".\n",
            ok({"ci", "-nc", "-identical", "rl_src/lib/deep.c"}, iv));

  const std::string branch =
      "tolvtool: Error: Branch \"int\" is under WKF control.\n"
      "tolvtool: Error: Relocation of elements with WKF controlled branches is not allowed.\n";
  struct Case {
    const char* operand;
    std::string err;
  } cases[] = {
      {"rl_src/comp",
       "tolvtool: Error: Relocation of WKF component root directories is not allowed.\n"},
      {"rl_src/comp/work.c", branch},
      {"rl_src/lib/loose.c", branch},
      // The stream's branch below a plain one is found too.
      {"rl_src/lib/deep.c", branch},
      // Nor does it leave inside its directory.
      {"rl_src/lib", branch + "tolvtool: Error: Unable to determine if dbid:"},
  };
  for (const auto& c : cases) {
    auto r = tt({"relocate", "-force", c.operand, "rl_dst"}, iv);
    EXPECT_NE(0, r.status) << c.operand << r.out;
    EXPECT_EQ(0u, r.err.find(c.err)) << c.operand << "\n" << r.err;
  }
  // Refused while selecting: no log, no checkout, nothing in the target.
  EXPECT_FALSE(fs::exists(iv / "relocate.log"));
  EXPECT_EQ("", ok({"lsco", "-r", "-cview", "rl_src/comp", "rl_src/lib", "rl_dst"}, iv) +
                    ok({"lsco", "-cview", "-d", "rl_src"}, iv));
  for (const char* p : {"rl_src/comp/work.c", "rl_src/lib/loose.c"})
    EXPECT_NE(std::string::npos, ok({"lsvtree", p}, iv).find("/main/int/1")) << p;
  for (const char* p : {"comp", "work.c", "lib", "loose.c"})
    EXPECT_FALSE(fs::exists(iv / "rl_dst" / p)) << p;
  expect_clean("rl_src");
  expect_clean("rl_dst");

  auto moved = tt({"relocate", "-force", "rl_src/comp/plain.c", "rl_dst"}, iv);
  ASSERT_EQ(0, moved.status) << moved.out << moved.err;
  EXPECT_NE(std::string::npos, moved.out.find("removed \"plain.c\"")) << moved.out;
  EXPECT_NE(std::string::npos, ok({"ls", "rl_dst"}, iv).find("rl_dst/plain.c@@/main/0 "));
  EXPECT_EQ(std::string::npos, ok({"ls", "rl_src/comp"}, iv).find("plain.c@@"));
  // The view knows the moved file as the destination's element, before
  // and after an update.
  for (bool updated : {false, true}) {
    if (updated) ok({"update", "-force"}, iv);
    EXPECT_NE(std::string::npos, ok({"lsvtree", "rl_dst/plain.c"}, iv).find("plain.c@@/main/0"))
        << updated;
  }
  expect_clean("rl_pvob");
  expect_clean("rl_src");
  expect_clean("rl_dst");
}

}  // namespace
