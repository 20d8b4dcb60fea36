// The checkout family as a user meets it: tolvtool sessions in the copy area
// of a real snapshot view over a real repository (made with tvvob create
// and loaded with tvview), answers to prompts on standard input.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/cmd_check.h"
#include "testing/support.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace fs = std::filesystem;

namespace {

using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

// The repository /vobs/a with x.c (two versions), y.c and z.c (one each),
// w.c (version 0 only) and the directory d, loaded into the copy area ws/
// of the view "cv" (storage ws/view.stg).
class CmdCheck : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"cmdcheck"};
  std::string storage, area, dir;

  void SetUp() override {
    // The view library answers the repository library's copy-area names.
    (void)view_last_error();
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    home.install_type_managers();
    storage = (home / "var/a.vbs").string();
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvvob", "create", "/vobs/a", storage});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    make_elements();
    area = (work / "ws").string();
    r = tv_testing::run({tv_testing::bin_dir() + "/tvview", "mkview", "-tag", "cv", area});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    write_file(work / "cs", "element * CHECKEDOUT\nelement * /main/LATEST\nload /a\n");
    r = tv_testing::run({tv_testing::bin_dir() + "/tvview", "setcs", area, (work / "cs").string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    dir = area + "/a";
    ASSERT_EQ("x version 2\n", read_file(dir + "/x.c"));
  }

  // Elements through the repository library, as mkelem would make them.
  void make_elements() {
    vob_vob_h_t_struct* vob = nullptr;
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
    vob_event_info_t ev{};
    vob_event_info_get_curr(vob, nullptr, &ev);
    uint32_t root = 0, type = 0, dtype = 0, co = 0, nv = 0;
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
    ASSERT_EQ(0, vob_resolve_type(vob, 13, "text_file", 0, 0, &type));
    ASSERT_EQ(0, vob_resolve_type(vob, 13, "directory", 0, 0, &dtype));
    ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, root, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &co));
    std::vector<uint32_t> elems;
    for (const char* n : {"x.c", "y.c", "z.c", "w.c"}) {
      uint32_t e = 0;
      ASSERT_EQ(0, vob_elem_create_cat_pname_update(vob, co, n, type, &ev, &e, nullptr));
      elems.push_back(e);
    }
    uint32_t d = 0;
    ASSERT_EQ(0, vob_elem_create_cat_pname_update(vob, co, "d", dtype, &ev, &d, nullptr));
    uint32_t rb = 0;
    ASSERT_EQ(0, vob_elem_get_main_branch(vob, root, &rb));
    ASSERT_EQ(
        0, vob_utl_checkin(vob, nullptr, nullptr, root, rb, nullptr, 1, 0, 0, 0, 1, 0, &ev, &nv));
    auto newver = [&](uint32_t elem, const std::string& text) {
      fs::path f = work / ("e" + std::to_string(elem));
      uint32_t b = 0, c = 0, v = 0;
      ASSERT_EQ(0, vob_elem_get_main_branch(vob, elem, &b));
      ASSERT_EQ(0, vob_utl_checkout_pvt(vob, f.c_str(), f.c_str(), elem, b, 0, nullptr, 0, nullptr,
                                        0, &ev, nullptr, nullptr, 0, &c));
      write_file(f, text);
      ASSERT_EQ(
          0, vob_utl_checkin(vob, f.c_str(), nullptr, elem, b, nullptr, 1, 0, 0, 0, 1, 0, &ev, &v));
    };
    newver(elems[0], "x version 1\n");
    newver(elems[0], "x version 2\n");
    newver(elems[1], "y version 1\n");
    newver(elems[2], "z version 1\n");
    vob_ob_close_all();
  }

  // The version num of the element at the copy-area name (0: the latest)
  // and its creation comment; the handles are closed again.
  std::string comment_of(const std::string& leaf, int num = 0) {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t elem = 0, branch = 0, ver = 0;
    std::string comment = "<none>";
    if (vob_resolve_elem((dir + "/" + leaf).c_str(), 0, &vob, &elem) == 0 &&
        vob_elem_get_main_branch(vob, elem, &branch) == 0 &&
        (num ? vob_branch_get_ver(vob, branch, num, &ver)
             : vob_branch_get_latest_ver(vob, branch, &ver)) == 0) {
      stg_area_t area = stg_create_area(0);
      vob_event_t ev{};
      if (vob_obj_find_event(vob, ver, VOB_EVKIND_CHECKIN, area, &ev) == 0)
        comment = ev.comment ? ev.comment : "";
      stg_free_area(area);
    }
    vob_ob_close_all();
    return comment;
  }
  int latest_num(const std::string& leaf) {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t elem = 0, branch = 0, ver = 0;
    int32_t num = -1;
    if (vob_resolve_elem((dir + "/" + leaf).c_str(), 0, &vob, &elem) == 0 &&
        vob_elem_get_main_branch(vob, elem, &branch) == 0 &&
        vob_branch_get_latest_ver(vob, branch, &ver) == 0)
      vob_ver_get_ver_num(vob, ver, &num);
    vob_ob_close_all();
    return num;
  }

  // Whether the view has the element at the copy-area name checked out.
  bool checked_out(const std::string& leaf) {
    auto r = tool({"lsco", "-s", leaf});
    return r.status == 0 && r.out == leaf + "\n";
  }

  // tolvtool in the loaded repository's folder.
  tv_testing::RunResult tool(const std::vector<std::string>& args, const std::string& input = "",
                             std::vector<std::string> env = {}) {
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, input, env, std::chrono::seconds(60), dir);
  }
};

TEST_F(CmdCheck, CheckoutEditCheckinKeepsTheCheckoutsComment) {
  auto r = tool({"co", "-c", "say more", "x.c"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("Checked out \"x.c\" from version \"/main/2\".\n", r.out);
  EXPECT_EQ("", r.err);
  write_file(dir + "/x.c", "x version 3\n");
  r = tool({"ci", "-nc", "x.c"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("Checked in \"x.c\" version \"/main/3\".\n", r.out);
  EXPECT_EQ("say more", comment_of("x.c"));
  // -cqe offers the checkout's comment as the default answer.
  ASSERT_EQ(0, tool({"co", "-c", "second words", "x.c"}).status);
  write_file(dir + "/x.c", "x version 4\n");
  r = tool({"ci", "-cqe", "x.c"}, ".\n");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("Checkin comments for \"x.c\":\n(default: \"second words\")"))
      << r.err;
  EXPECT_EQ("second words", comment_of("x.c"));
  r = tool({"lsco", "-r", "."});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ("x version 4\n", read_file(dir + "/x.c"));
}

// A comment question holds no read of the repository: a checkout in
// another process commits while the first one waits on its answer.
TEST_F(CmdCheck, CommentQuestionLetsAnotherCheckoutCommit) {
  const fs::path answers = work / "answers", asked = work / "asked.err";
  ASSERT_EQ(0, mkfifo(answers.c_str(), 0600));
  tv_testing::Background asking(
      {"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" co -cqe x.c <\"$3\" 2>\"$4\"", "sh", dir,
       tv_testing::bin_dir() + "/tolvtool", answers.string(), asked.string()});
  int w = -1;
  ASSERT_TRUE(tv_testing::wait_until(
      [&] { return (w = open(answers.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
  EXPECT_TRUE(tv_testing::wait_until(
      [&] { return tv_testing::contains(read_file(asked), "Checkout comments for \"x.c\":"); },
      std::chrono::seconds(30)));
  auto r = tv_testing::run({tv_testing::bin_dir() + "/tolvtool", "co", "-nc", "y.c"}, "", {},
                           std::chrono::seconds(20), dir);
  const std::string answer = "while asked\n.\n";
  EXPECT_EQ(static_cast<ssize_t>(answer.size()), write(w, answer.data(), answer.size()));
  close(w);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(0, asking.wait());
  auto fmt = tool({"lsco", "-fmt", "%n %c", "x.c", "y.c"});
  EXPECT_EQ("x.c while asked\ny.c ", fmt.out) << fmt.err;
}

// Refusals before any operand, and per-operand failures that leave the
// other operands to run.
TEST_F(CmdCheck, CheckoutRefusesBadCombinationsAndFailsPerOperand) {
  auto r = tool({"co", "-nc", "-out", "../o", "-ndata", "x.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("Error: ")) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_FALSE(checked_out("x.c"));

  write_file(dir + "/priv.txt", "mine\n");
  const std::string long_name(1500, 'n');
  r = tool({"co", "-nc", "nosuch.c", "priv.txt", long_name, "y.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("Checked out \"y.c\" from version \"/main/1\".\n", r.out);
  EXPECT_NE(std::string::npos, r.err.find("nosuch.c")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Not an element: \"priv.txt\".")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Pathname longer than 1023 bytes refused.")) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find(long_name.substr(0, 1023))) << "a cut name was used";
  EXPECT_TRUE(checked_out("y.c"));

  // A second checkout in the same view names the view holding it.
  r = tool({"co", "-nc", "y.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("tolvtool: Error: Element \"y.c\" is already checked out to view \"cv\".\n", r.err);

  // A directory cannot go to another pathname; the file operand still does.
  r = tool({"co", "-nc", "-out", work.str() + "/z.out", "d", "z.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("tolvtool: Error: Can't checkout a namespace directory to another pathname: \"d\".\n",
            r.err);
  EXPECT_EQ("Checked out \"z.c\" from version \"/main/1\".\n", r.out);
  EXPECT_EQ("z version 1\n", read_file(work / "z.out"));
  EXPECT_FALSE(checked_out("d"));
}

// One unknown merge id is reported; the checkout goes ahead with the
// others and the command fails.
TEST_F(CmdCheck, CheckoutWithAnUnknownMergeIdStillChecksOut) {
  auto r = tool({"co", "-nc", "-merge", "/main/1", "-merge", "/main/9", "x.c"});
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_EQ("tolvtool: Error: Version \"/main/9\" not found.\n", r.err);
  EXPECT_EQ("Checked out \"x.c\" from version \"/main/2\".\nRecorded merge of \"/main/1\".\n",
            r.out);
  EXPECT_TRUE(checked_out("x.c"));
}

// -cq asks once for all operands, -cqe once per operand with its name, and
// an answer that never comes aborts before anything is checked out.
TEST_F(CmdCheck, CommentPromptsOnceEachOrAbort) {
  auto r = tool({"co", "-cq", "x.c", "y.c", "z.c"}, "shared words\n.\n");
  ASSERT_EQ(0, r.status) << r.err;
  size_t prompts = 0;
  for (size_t at = r.err.find("omment"); at != std::string::npos; at = r.err.find("omment", at + 1))
    ++prompts;
  EXPECT_EQ(1u, prompts) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("Checkout comments for")) << r.err;
  ASSERT_EQ(0, tool({"unco", "-rm", "x.c", "y.c", "z.c"}).status);

  r = tool({"co", "-cqe", "x.c", "y.c", "z.c"}, "one\n.\ntwo\n.\nthree\n.\n");
  ASSERT_EQ(0, r.status) << r.err;
  for (const char* n : {"x.c", "y.c", "z.c"})
    EXPECT_NE(std::string::npos, r.err.find("Checkout comments for \"" + std::string(n) + "\":"))
        << r.err;
  auto fmt = tool({"lsco", "-fmt", "%n %c", "x.c", "y.c", "z.c"});  // %c ends its line
  EXPECT_EQ("x.c one\ny.c two\nz.c three\n", fmt.out) << fmt.err;
  ASSERT_EQ(0, tool({"unco", "-rm", "x.c", "y.c", "z.c"}).status);

  r = tool({"co", "-cqe", "x.c", "y.c"}, "");
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Command aborted.\n")) << r.out << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("Checked out")) << r.out;
  EXPECT_FALSE(checked_out("x.c"));
  EXPECT_FALSE(checked_out("y.c"));

  // A checkin's -cq answer is kept: the activity operand asks once, and
  // its checkins and the operand after it all take that answer.
  ASSERT_EQ(0, tool({"co", "-nc", "x.c", "y.c"}).status);
  {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t elem = 0, branch = 0, co = 0, project = 0, stream = 0, act = 0;
    ASSERT_EQ(0, vob_resolve_elem((dir + "/y.c").c_str(), 0, &vob, &elem));
    vob_event_info_t ev{};
    vob_event_info_get_curr(vob, nullptr, &ev);
    ASSERT_EQ(0, vob_wkf_ob_init(vob, 1, &ev));
    ASSERT_EQ(0, vob_wkf_project_create(vob, "p", &ev, &project));
    ASSERT_EQ(0, vob_wkf_stream_create(vob, "s", project, &ev, &stream));
    ASSERT_EQ(0, vob_wkf_activity_create(vob, "fix", "fix", stream, &ev, &act));
    ASSERT_EQ(0, vob_elem_get_main_branch(vob, elem, &branch));
    ASSERT_EQ(0, vob_branch_get_ckout_ver(vob, branch, "cv", &co));
    ASSERT_EQ(0, vob_wkf_activity_cset_add_ver(vob, act, vob, co, 1, "cv", &ev));
    vob_ob_close_all();
  }
  write_file(dir + "/x.c", "x edited\n");
  write_file(dir + "/y.c", "y edited\n");
  r = tool({"ci", "-cq", "activity:fix@/vobs/a", "x.c"}, "kept answer\n.\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  prompts = 0;
  for (size_t at = r.err.find("omment"); at != std::string::npos; at = r.err.find("omment", at + 1))
    ++prompts;
  EXPECT_EQ(1u, prompts) << r.err;
  EXPECT_EQ("kept answer", comment_of("y.c"));
  EXPECT_EQ("kept answer", comment_of("x.c"));
}

// A comment file that cannot be read, or holds binary data, fails the
// command before any element changes.
TEST_F(CmdCheck, BadCommentFilesChangeNothing) {
  write_file(work / "bin.txt", std::string("ab\0cd", 5));
  for (const std::string& file : {work.str() + "/missing.txt", work.str() + "/bin.txt"}) {
    SCOPED_TRACE(file);
    auto r = tool({"co", "-cfile", file, "x.c"});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_FALSE(checked_out("x.c"));
  }
  ASSERT_EQ(0, tool({"co", "-nc", "x.c"}).status);
  write_file(dir + "/x.c", "x version 3\n");
  auto r = tool({"ci", "-cfile", work.str() + "/bin.txt", "x.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(checked_out("x.c"));
  EXPECT_EQ(2, latest_num("x.c"));
}

// Setting 3 of the location broker makes checkouts unreserved by default.
TEST_F(CmdCheck, DefaultCheckoutKindFromTheSetting) {
  write_file(home.etc() / "brkd_settings", "3 -unreserved\n");
  ASSERT_EQ(0, tool({"co", "-nc", "x.c"}).status);
  auto r = tool({"lsco", "-fmt", "%Rf\n", "x.c"});
  EXPECT_EQ("unreserved\n", r.out) << r.err;
  r = tool({"co", "-nc", "-reserved", "y.c"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"lsco", "-fmt", "%Rf\n", "y.c"});
  EXPECT_EQ("reserved\n", r.out) << r.err;
}

// -from asks whether to keep the private copy; the new version holds the
// -from file's data.
TEST_F(CmdCheck, CheckinFromAsksToSaveThePrivateCopy) {
  ASSERT_EQ(0, tool({"co", "-nc", "x.c"}).status);
  write_file(dir + "/x.c", "edited\n");
  write_file(work / "other", "x from elsewhere\n");
  auto r = tool({"ci", "-nc", "-from", work.str() + "/other", "x.c"}, "yes\n");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Save private copy of \"x.c\"?")) << r.err;
  EXPECT_EQ("Checked in \"x.c\" version \"/main/3\".\n", r.out);
  EXPECT_EQ("x from elsewhere\n", read_file(dir + "/x.c"));
  EXPECT_EQ("edited\n", read_file(dir + "/x.c.keep"));
  // -rm never asks.
  ASSERT_EQ(0, tool({"co", "-nc", "y.c"}).status);
  r = tool({"ci", "-nc", "-rm", "-from", work.str() + "/other", "y.c"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("Save private copy")) << r.err;
}

// An atomic checkin whose second element cannot be checked in adds no
// version to the first, which stays checked out.
TEST_F(CmdCheck, AtomicCheckinIsAllOrNothing) {
  ASSERT_EQ(0, tool({"co", "-nc", "x.c", "y.c"}).status);
  write_file(dir + "/x.c", "x version 3\n");
  auto r = tool({"ci", "-nc", "-atomic", "x.c", "y.c"});  // y.c is unchanged
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("Unable to complete atomic checkin.\n")) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ(2, latest_num("x.c"));
  EXPECT_TRUE(checked_out("x.c"));
  EXPECT_TRUE(checked_out("y.c"));
  EXPECT_EQ("x version 3\n", read_file(dir + "/x.c"));
  // -atomic with -from is refused before anything.
  r = tool({"ci", "-nc", "-atomic", "-from", dir + "/x.c", "x.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(2, latest_num("x.c"));
  write_file(dir + "/y.c", "y version 2\n");
  r = tool({"ci", "-nc", "-atomic", "x.c", "y.c"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Checked in \"x.c\" version \"/main/3\".\nChecked in \"y.c\" version \"/main/2\".\n",
            r.out);
}

// A checkin killed before or after its commit leaves the checkout or the
// new version, never a mixture; the next command works.
TEST_F(CmdCheck, KilledCheckinLeavesCheckoutOrVersion) {
  struct Case {
    const char* point;
    bool committed;
  } cases[] = {{"vob.ci.stored", false}, {"vob.ci.committed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    const int before = latest_num("x.c");
    ASSERT_EQ(0, tool({"co", "-nc", "x.c"}).status);
    write_file(dir + "/x.c", std::string("text for ") + c.point + "\n");
    auto r = tool({"ci", "-nc", "x.c"}, "", {std::string("TVANE_FAULT_POINT=") + c.point});
    EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
    EXPECT_EQ(c.committed ? before + 1 : before, latest_num("x.c"));
    EXPECT_EQ(!c.committed, checked_out("x.c"));
    if (!c.committed) {
      EXPECT_EQ(std::string("text for ") + c.point + "\n", read_file(dir + "/x.c"));
      r = tool({"ci", "-nc", "x.c"});
      EXPECT_EQ(0, r.status) << r.err;
      EXPECT_EQ(before + 1, latest_num("x.c"));
    }
  }
}

// The files of the repository's source pool: one container an element.
size_t pool_files(const std::string& storage) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(storage + "/s"))
    if (e.is_regular_file()) n++;
  return n;
}

// Many operands are checked in together, one change of the repository, yet
// every line and outcome is that of one operand at a time: an unknown name,
// an unchanged file (refused before the change is touched: the batch goes
// on), a name given twice.  No container is left behind.
TEST_F(CmdCheck, ManyCheckinsGoInOneChange) {
  ASSERT_EQ(0, tool({"co", "-nc", "x.c", "y.c", "z.c", "w.c"}).status);
  for (const char* n : {"x.c", "y.c", "w.c"}) write_file(dir + "/" + n, std::string("new ") + n);
  const size_t before = pool_files(storage);
  auto r = tool({"ci", "-nc", "x.c", "nosuch.c", "y.c", "z.c", "w.c", "x.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "Checked in \"x.c\" version \"/main/3\".\n"
      "Checked in \"y.c\" version \"/main/2\".\n"
      "Checked in \"w.c\" version \"/main/1\".\n",
      r.out);
  // The failed operands' lines, in operand order, each said once.
  size_t at = 0;
  for (const std::string& line :
       {std::string("nosuch.c"), std::string("\"" + dir + "/z.c\" is identical"),
        std::string("Unable to check in \"z.c\".\n"),
        std::string("Unable to find checked out version for \"" + dir + "/x.c\"")}) {
    size_t found = r.err.find(line, at);
    EXPECT_NE(std::string::npos, found) << line << "\n" << r.err;
    if (found != std::string::npos) at = found + line.size();
  }
  EXPECT_EQ(4, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
  EXPECT_EQ(3, latest_num("x.c"));
  EXPECT_EQ(2, latest_num("y.c"));
  EXPECT_EQ(1, latest_num("z.c"));
  EXPECT_EQ(1, latest_num("w.c"));
  EXPECT_TRUE(checked_out("z.c"));
  for (const char* n : {"x.c", "y.c", "w.c"}) {
    EXPECT_FALSE(checked_out(n)) << n;
    EXPECT_EQ(std::string("new ") + n, read_file(dir + "/" + n));
    // The copy is the version now: read-only, as after a checkin of its own.
    EXPECT_EQ(fs::perms::none, fs::status(dir + "/" + n).permissions() & fs::perms::owner_write)
        << n;
  }
  EXPECT_EQ(before, pool_files(storage));
  r = tool({"diff", "-pred", "y.c"});
  EXPECT_EQ(1, r.status) << r.err;
  auto check = tv_testing::run(
      {tv_testing::bin_dir() + "/tvdb", "check", storage + "/db/vob_db.dbd", storage + "/db"});
  EXPECT_EQ(0, check.status) << check.out << check.err;
}

// Checkouts of many operands go in one change too, with the lines of one
// at a time: an unknown name, and a name given twice (the second names the
// view that holds it).  Each copy is writable and the repository's latest.
TEST_F(CmdCheck, ManyCheckoutsGoInOneChange) {
  auto r = tool({"co", "-nc", "x.c", "nosuch.c", "y.c", "x.c", "z.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "Checked out \"x.c\" from version \"/main/2\".\n"
      "Checked out \"y.c\" from version \"/main/1\".\n"
      "Checked out \"z.c\" from version \"/main/1\".\n",
      r.out);
  const size_t unknown = r.err.find("nosuch.c"), again = r.err.find("\"x.c\"");
  EXPECT_NE(std::string::npos, unknown) << r.err;
  EXPECT_LT(unknown, again) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("cv", again)) << r.err;
  EXPECT_EQ(2, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
  for (const char* n : {"x.c", "y.c", "z.c"}) {
    EXPECT_TRUE(checked_out(n)) << n;
    EXPECT_NE(fs::perms::none, fs::status(dir + "/" + n).permissions() & fs::perms::owner_write)
        << n;
  }
  EXPECT_EQ("x version 2\n", read_file(dir + "/x.c"));
  EXPECT_EQ("z version 1\n", read_file(dir + "/z.c"));
  EXPECT_FALSE(checked_out("w.c"));
}

// A batch of checkins killed before its write leaves every element checked
// out, and killed after it (while the copies are finished) every one checked
// in: never a mixture inside the repository, which checks clean, and the
// next commands work.
TEST_F(CmdCheck, KilledBatchOfCheckinsLeavesEachWholeOrUndone) {
  struct Case {
    const char* point;
    bool committed;
  } cases[] = {{"vob.ci.stored#3", false}, {"vob.ci.committed#2", true}};
  const std::vector<std::string> names{"x.c", "y.c", "z.c"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    std::vector<int> before;
    for (const auto& n : names) before.push_back(latest_num(n));
    ASSERT_EQ(0, tool({"co", "-nc", "x.c", "y.c", "z.c"}).status);
    for (const auto& n : names) write_file(dir + "/" + n, std::string("text for ") + c.point + n);
    auto r = tool({"ci", "-nc", "x.c", "y.c", "z.c"}, "",
                  {std::string("TVANE_FAULT_POINT=") + c.point, "TVANE_NO_LOG=1"});
    if (r.status == 0) GTEST_SKIP() << "this build has no fault points";
    EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
    EXPECT_EQ("", r.out);
    for (size_t i = 0; i < names.size(); i++) {
      EXPECT_EQ(before[i] + (c.committed ? 1 : 0), latest_num(names[i])) << names[i];
      EXPECT_EQ(!c.committed, checked_out(names[i])) << names[i];
      EXPECT_EQ(std::string("text for ") + c.point + names[i], read_file(dir + "/" + names[i]));
    }
    auto check = tv_testing::run(
        {tv_testing::bin_dir() + "/tvdb", "check", storage + "/db/vob_db.dbd", storage + "/db"});
    EXPECT_EQ(0, check.status) << check.out << check.err;
    if (!c.committed) {
      r = tool({"ci", "-nc", "x.c", "y.c", "z.c"});
      EXPECT_EQ(0, r.status) << r.err;
    }
    for (size_t i = 0; i < names.size(); i++)
      EXPECT_EQ(before[i] + 1, latest_num(names[i])) << names[i];
    r = tool({"diff", "-pred", "z.c"});
    EXPECT_EQ(1, r.status) << r.out << r.err;
  }
}

// Uncheckout: the private copy question, the warning when only version
// zero is left, and the file back at its predecessor.
TEST_F(CmdCheck, UncheckoutAsksAndWarnsAtVersionZero) {
  ASSERT_EQ(0, tool({"co", "-nc", "w.c"}).status);
  write_file(dir + "/w.c", "new text\n");
  auto r = tool({"unco", "w.c"}, "no\n");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Save private copy of \"w.c\"?")) << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("Warning: This uncheckout left only version zero on branch \"/main\".\n"))
      << r.err;
  EXPECT_EQ("Checkout cancelled for \"w.c\".\n", r.out);
  EXPECT_FALSE(fs::exists(dir + "/w.c.keep"));
  EXPECT_FALSE(checked_out("w.c"));

  ASSERT_EQ(0, tool({"co", "-nc", "x.c"}).status);
  write_file(dir + "/x.c", "scratch\n");
  r = tool({"unco", "-keep", "x.c"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ("scratch\n", read_file(dir + "/x.c.keep"));
  EXPECT_EQ("x version 2\n", read_file(dir + "/x.c"));
  r = tool({"unco", "-rm", "x.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("Unable to find checked out version for")) << r.err;
}

// Listings: without operands the directory's entries, an unknown branch
// type warns and succeeds, -cview keeps this view's checkouts.
TEST_F(CmdCheck, ListingFiltersAndWarnings) {
  ASSERT_EQ(0, tool({"co", "-nc", "x.c", "z.c"}).status);
  auto r = tool({"lsco", "-s"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("x.c\nz.c\n", r.out);
  r = tool({"lsco", "-s", "-brtype", "nosuch"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("tolvtool: Warning: Type not found: \"nosuch\".\n", r.err);
  r = tool({"lsco", "-s", "-brtype", "main", "-cview", "-me"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("x.c\nz.c\n", r.out);
  r = tool({"lsco", "-s", "-all", "."});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("x.c\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("z.c\n")) << r.out;
}

// A recursive listing in a view that loads only part of the repository
// (a/d/e, so a/d is there only as the way to it) walks what the view has
// and passes over the rest (the repository's lost+found), still listing
// the checkouts of every entry it reads.
TEST_F(CmdCheck, RecursiveListingInAPartlyLoadedView) {
  ASSERT_EQ(0, tool({"co", "-nc", "d"}).status);
  auto made = tool({"mkelem", "-eltype", "directory", "-nc", "d/e"});
  ASSERT_EQ(0, made.status) << made.out << made.err;
  made = tool({"ci", "-nc", "d/e"});
  ASSERT_EQ(0, made.status) << made.out << made.err;
  ASSERT_EQ(0, tool({"ci", "-nc", "d"}).status);
  ASSERT_EQ(0, tool({"co", "-nc", "x.c", "d", "d/e"}).status);
  std::string part = (work / "part").string();
  auto r = tv_testing::run({tv_testing::bin_dir() + "/tvview", "mkview", "-tag", "pv", part});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  write_file(work / "pcs", "element * CHECKEDOUT\nelement * /main/LATEST\nload /a/d/e\n");
  r = tv_testing::run({tv_testing::bin_dir() + "/tvview", "setcs", part, (work / "pcs").string()});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  ASSERT_TRUE(fs::is_directory(part + "/a/d/e"));
  ASSERT_FALSE(fs::exists(part + "/a/lost+found"));
  auto in_part = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, "", {}, std::chrono::seconds(60), part);
  };
  r = in_part({"lsco", "-r", "-s", "a"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ((std::vector<std::string>{"a/d", "a/d/e", "a/x.c"}), lines) << r.out;
  r = in_part({"lsco", "-r", "-cview", "-s", "a"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ("", r.out);
  // An operand the view does not load is still an error of its own.
  r = in_part({"lsco", "-s", "a/lost+found"});
  EXPECT_EQ(2, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.err.find("Not an element: \"a/lost+found\".")) << r.err;
}

// Unreserve -view matches the view's storage exactly, with or without its
// host; reserve makes the checkout reserved again.
TEST_F(CmdCheck, UnreserveByViewStorageAndReserve) {
  ASSERT_EQ(0, tool({"co", "-nc", "-reserved", "x.c"}).status);
  const std::string stg = area + "/view.stg";
  auto r = tool({"unreserve", "-nc", "-view", stg + "x", "x.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "tolvtool: Error: Unable to find checked out version for \"x.c\", view storage "
      "pathname \"" +
          stg + "x\".\n",
      r.err);
  r = tool({"unreserve", "-nc", "-view", stg, "x.c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Changed checkout to unreserved for \"x.c\" branch \"/main\".\n", r.out);
  EXPECT_EQ("unreserved\n", tool({"lsco", "-fmt", "%Rf\n", "x.c"}).out);
  r = tool({"reserve", "-nc", "x.c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Changed checkout to reserved for \"x.c\" branch \"/main\".\n", r.out);
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  r = tool({"unreserve", "-nc", "-view", std::string(host) + ":" + stg, "x.c"});
  EXPECT_EQ(0, r.status) << r.err;
  // -cact in a view without a current activity warns and succeeds.
  r = tool({"reserve", "-nc", "-cact"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("tolvtool: Warning: No current activity in view \"cv\".\n", r.err);
  r = tool({"ci", "-nc", "-cact", "-atomic"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "tolvtool: Error: Atomic checkin of WKF activity change set versions is not "
      "supported.\n",
      r.err);
}

// The graphical listing starts the tool of the product's tool folder with
// the operand as one argument, whatever characters it holds.
TEST_F(CmdCheck, GraphicalListingRunsTheToolWithoutAShell) {
  fs::create_directories(home / "bin");
  const fs::path tool_path = home / "bin" / "tolvfindco";
  const fs::path log = work / "args";
  write_file(tool_path, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" +
                            log.string() + "'\n");
  fs::permissions(tool_path, fs::perms::owner_all);
  auto r = tool({"lsco", "-g", "a b;touch hacked"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("[a b;touch hacked]\n", read_file(log));
  EXPECT_FALSE(fs::exists(dir + "/hacked"));
  fs::remove(tool_path);
  r = tool({"lsco", "-g", "."});
  EXPECT_EQ(2, r.status);
}

// A hijacked copy: -usehijack keeps it as the checkout without a question,
// an answer of no moves it aside and checks out the version's data, and
// -nquery lets the checkout decide alone without asking.
TEST_F(CmdCheck, HijackedCopiesAndTheVersionChoice) {
  auto hijack = [&](const std::string& leaf, const std::string& text) {
    fs::permissions(dir + "/" + leaf, fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(dir + "/" + leaf, std::ios::binary | std::ios::trunc) << text;
  };
  hijack("y.c", "y edited in place\n");
  auto r = tool({"co", "-nc", "-usehijack", "y.c"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("hijacked")) << r.err;
  EXPECT_EQ("y edited in place\n", read_file(dir + "/y.c"));
  EXPECT_TRUE(checked_out("y.c"));

  hijack("z.c", "z edited in place\n");
  r = tool({"co", "-nc", "z.c"}, "no\n");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("\"z.c\" has been hijacked.\nDo you want to use it as "
                                          "the checked out file?\n(If not, it will be renamed.)"))
      << r.err;
  EXPECT_EQ("z version 1\n", read_file(dir + "/z.c"));
  EXPECT_EQ("z edited in place\n", read_file(dir + "/z.c.hijacked"));

  hijack("x.c", "x edited in place\n");
  r = tool({"co", "-nc", "-nquery", "x.c"}, "");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("Do you want")) << r.err;
  EXPECT_TRUE(checked_out("x.c"));

  // -query in a view that selects an older version: both candidates are
  // described and the only one that can be checked out is offered.
  ASSERT_EQ(0, tool({"unco", "-rm", "x.c"}).status);
  write_file(work / "cs1",
             "element * CHECKEDOUT\nelement x.c /main/1\nelement * /main/LATEST\nload /a\n");
  auto v =
      tv_testing::run({tv_testing::bin_dir() + "/tvview", "setcs", area, (work / "cs1").string()});
  ASSERT_EQ(0, v.status) << v.out << v.err;
  ASSERT_EQ("x version 1\n", read_file(dir + "/x.c"));
  const std::string candidates =
      "\nVersions other than the selected version may be considered for checkout:\n"
      "1) /main/1\n     Version ID: /main/1\n";
  const std::string first_notes =
      "   This version cannot be checked out.\n"
      "   The config spec selects this version, but it is not the LATEST version\n"
      "   on its branch. If checked out, a merge will be required in order to checkin.\n"
      "2) /main/2\n     Version ID: /main/2\n";
  const std::string question =
      "   contain inconsistent versions. You may want to update the entire view first.\n"
      "The only version that can be checked out is\n   2) /main/2\nCheckout this version?";
  for (const char* answer : {"no\n", "yes\n"}) {
    SCOPED_TRACE(answer);
    const bool yes = answer[0] == 'y';
    r = tool({"co", "-nc", "-query", "x.c"}, answer);
    EXPECT_EQ(yes ? 0 : 2, r.status) << r.err;
    for (const std::string& part : {candidates, first_notes, question})
      EXPECT_NE(std::string::npos, r.err.find(part)) << r.err;
    EXPECT_LT(r.err.find(candidates), r.err.find(question));
    EXPECT_EQ(yes ? "Checked out \"x.c\" from version \"/main/2\".\n" : "", r.out);
    EXPECT_EQ(yes, checked_out("x.c"));
  }
}

// The list interface the web back end reads: one pathname's checkouts as
// records, without printing; with -recurse the subdirectories come back
// for the caller to walk.
TEST_F(CmdCheck, ListInterfaceGivesRecordsAndSubdirectories) {
  auto r = tool({"co", "-c", "first", "x.c", "d"});
  ASSERT_EQ(0, r.status) << r.err;
  stg_area_t area = stg_create_area(0);
  cmd_lscheckout_args_t args{};
  args.revision = CMD_LSCHECKOUT_ARGS_REVISION;
  args.area = area;
  args.recurse = 1;
  cmd_lsco_rec_t* recs = nullptr;
  char** subdirs = nullptr;
  int count = -1, nsub = -1;
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, cmd_lscheckout_get_list(&args, dir.c_str(), 1, &recs, &count, &subdirs, &nsub));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  ASSERT_EQ(2, count);
  std::vector<std::string> names{recs[0].pname, recs[1].pname};
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{dir + "/d", dir + "/x.c"}), names);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(VOB_EVKIND_CHECKOUT, recs[i].event.kind);
    EXPECT_STREQ("first", recs[i].event.comment);
    EXPECT_NE(0u, recs[i].ckout.ver);
  }
  std::vector<std::string> subs(subdirs, subdirs + std::max(nsub, 0));
  EXPECT_NE(subs.end(), std::find(subs.begin(), subs.end(), "d"));
  EXPECT_EQ(subs.end(), std::find(subs.begin(), subs.end(), "x.c"));
  // A name that is no element: no message when quiet, a status.
  EXPECT_NE(0, cmd_lscheckout_get_list(&args, (work / "nothing").c_str(), 1, &recs, &count, nullptr,
                                       nullptr));
  stg_free_area(area);
  vob_ob_close_all();
}

// The batch checkout findmerge drives: only the records marked to do are
// checked out, each status says how it went, and an element that cannot be
// resolved fails its record without ending the batch.
TEST_F(CmdCheck, BatchCheckoutDoesTheMarkedRecords) {
  struct Rec {
    std::string pname;
    int status;
  } in[] = {
      {dir + "/x.c", 1000}, {dir + "/y.c", 0}, {dir + "/nosuch.c", 1000}, {dir + "/z.c", 1000}};
  const int n = 4;
  std::vector<cmd_checkout_args_t> args(n);
  std::vector<cmd_checkout_args_t*> recs;
  std::vector<const char*> pnames;
  std::vector<char*> vecs;
  int statuses[n];
  for (int i = 0; i < n; ++i) {
    vecs.push_back(in[i].pname.data());
    args[i].revision = CMD_CHECKOUT_ARGS_REVISION;
    args[i].comment.mode = CMD_COMMENT_NONE;
    recs.push_back(&args[i]);
    pnames.push_back(in[i].pname.c_str());
    statuses[i] = in[i].status;
  }
  for (int i = 0; i < n; ++i) args[i].pnames = {&vecs[i], 1};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int st = cmd_checkouts_with_pop(recs.data(), pnames.data(), 0, n, 1, 1, statuses);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  vob_ob_close_all();
  EXPECT_EQ(1001, st);
  EXPECT_EQ("Checked out \"" + dir + "/x.c\" from version \"/main/2\".\nChecked out \"" + dir +
                "/z.c\" from version \"/main/1\".\n",
            out);
  EXPECT_NE(std::string::npos, err.find("nosuch.c")) << err;
  EXPECT_EQ(0, statuses[0]);
  EXPECT_EQ(0, statuses[1]);
  EXPECT_EQ(1001, statuses[2]);
  EXPECT_EQ(1001, statuses[3]);  // done, after a failure earlier in the batch
  EXPECT_TRUE(checked_out("x.c"));
  EXPECT_FALSE(checked_out("y.c"));
  EXPECT_TRUE(checked_out("z.c"));
}

// The batch checkout writes its records' checkouts in one change of their
// repository.  A checkout that fails inside it (a locked element) drops
// that change: the records before it are checked out again, it fails on
// its own and ends the run, and the lines are those of one at a time.
TEST_F(CmdCheck, BatchCheckoutRedoesTheRecordsBeforeAFailure) {
  ASSERT_EQ(0, tool({"lock", "-nc", "y.c"}).status);
  const std::vector<std::string> leaves{"x.c", "w.c", "y.c", "z.c"};
  const int n = static_cast<int>(leaves.size());
  std::vector<std::string> names;
  for (const auto& l : leaves) names.push_back(dir + "/" + l);
  std::vector<cmd_checkout_args_t> args(n);
  std::vector<cmd_checkout_args_t*> recs;
  std::vector<const char*> pnames;
  std::vector<char*> vecs;
  std::vector<int> statuses(n, 1000);
  for (int i = 0; i < n; ++i) vecs.push_back(names[i].data());
  for (int i = 0; i < n; ++i) {
    args[i].revision = CMD_CHECKOUT_ARGS_REVISION;
    args[i].comment.mode = CMD_COMMENT_NONE;
    args[i].pnames = {&vecs[i], 1};
    recs.push_back(&args[i]);
    pnames.push_back(names[i].c_str());
  }
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int st = cmd_checkouts_with_pop(recs.data(), pnames.data(), 0, n, 1, 1, statuses.data());
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  vob_ob_close_all();
  EXPECT_EQ(1001, st);
  EXPECT_EQ("Checked out \"" + names[0] + "\" from version \"/main/2\".\nChecked out \"" +
                names[1] + "\" from version \"/main/0\".\n",
            out);
  EXPECT_NE(std::string::npos, err.find("Unable to check out \"" + names[2] + "\"")) << err;
  EXPECT_EQ((std::vector<int>{0, 0, 1001, 1000}), statuses);
  EXPECT_TRUE(checked_out("x.c"));
  EXPECT_TRUE(checked_out("w.c"));
  EXPECT_FALSE(checked_out("y.c"));
  EXPECT_FALSE(checked_out("z.c"));
  EXPECT_EQ("x version 2\n", read_file(dir + "/x.c"));
  auto check = tv_testing::run(
      {tv_testing::bin_dir() + "/tvdb", "check", storage + "/db/vob_db.dbd", storage + "/db"});
  EXPECT_EQ(0, check.status) << check.out << check.err;
}

// One-file checkouts and checkins of a repository the integration does
// not cover map neither the integration's library nor the method's, unless
// a trace of theirs may print, a cmi.conf may change the defaults or the
// repository is covered; the commands' output is the same each way.
TEST_F(CmdCheck, CheckoutAndCheckinOutsideTheIntegrationLoadNoneOfItsLibraries) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    const char* conf;   // cmi.conf's text, or none
    bool covered;       // the repository has the integration's types
    bool loads;         // the integration's and the method's libraries are mapped
    const char* trace;  // a line the trace shows
  };
  const Case cases[] = {
      {"defaults", {}, nullptr, false, false, nullptr},
      {"traced",
       {"TOLVANE_VERBOSITY=3", "TOLVANE_TRACE=CMI:3"},
       nullptr,
       false,
       true,
       "TRACE::CMI::CMI_TVVob::cmi_enabled::Entering\n"},
      {"configured", {}, "cmiEnabled=true\n", false, true, nullptr},
      {"disabled", {}, "cmiEnabled=false\n", false, true, nullptr},
      // Last: the types stay.
      {"covered", {}, nullptr, true, true, nullptr},
  };
  int version = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home.set_cmi_conf(c.conf);
    if (c.covered) {
      for (const char* type : {"TV_CMI_CONTEXT", "TV_CMI_TASK"})
        ASSERT_EQ(
            0,
            tool({"mkattype", "-vtype", "string", "-nc", std::string(type) + "@/vobs/a"}).status);
    }
    std::vector<std::string> env = c.env;
    env.push_back("LD_DEBUG=files");
    // The trace's own line on standard output.
    auto shown = [](const std::string& text) {
      std::string out, line;
      for (std::istringstream lines(text); std::getline(lines, line);)
        if (line != "Session has started") out += line + "\n";
      return out;
    };
    auto r = tool({"co", "-nc", "x.c"}, "", env);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(shown(r.out),
              "Checked out \"x.c\" from version \"/main/" + std::to_string(version) + "\".\n");
    EXPECT_EQ(contains(r.err, "/libcmi.so"), c.loads) << r.err;
    EXPECT_EQ(contains(r.err, "/libcmdsum.so"), c.loads) << r.err;
    if (c.trace) {
      EXPECT_TRUE(contains(r.err, c.trace)) << r.err;
    }
    write_file(dir + "/x.c", std::string("x version ") + std::to_string(++version) + "\n");
    r = tool({"ci", "-nc", "x.c"}, "", env);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(shown(r.out),
              "Checked in \"x.c\" version \"/main/" + std::to_string(version) + "\".\n");
    EXPECT_EQ(contains(r.err, "/libcmi.so"), c.loads) << r.err;
    EXPECT_EQ(contains(r.err, "/libcmdsum.so"), c.loads) << r.err;
    if (c.trace) {
      EXPECT_TRUE(contains(r.err, c.trace)) << r.err;
    }
    EXPECT_EQ(latest_num("x.c"), version);
    EXPECT_FALSE(checked_out("x.c"));
  }
}

// Missing repository storage or a broken load state gives a clear error
// and a failure status; the copy area's file and the repository are left
// as they were.
TEST_F(CmdCheck, MissingStorageFailsCleanly) {
  fs::rename(storage, storage + ".away");
  for (std::vector<std::string> cmd : {std::vector<std::string>{"co", "-nc", "x.c"},
                                       {"ci", "-nc", "x.c"},
                                       {"unco", "-rm", "x.c"},
                                       {"lsco", "x.c"}}) {
    SCOPED_TRACE(cmd[0]);
    auto r = tool(cmd);
    EXPECT_EQ(2, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Error: ")) << r.err;
    EXPECT_EQ("", r.out);
  }
  EXPECT_EQ("x version 2\n", read_file(dir + "/x.c"));
  fs::rename(storage + ".away", storage);
  EXPECT_FALSE(checked_out("x.c"));

  // A view whose load records are garbage: an error, no checkout made.
  std::vector<std::pair<fs::path, std::string>> saved;
  for (const auto& e : fs::directory_iterator(area + "/view.stg"))
    if (e.is_regular_file() && e.path().filename().string().rfind("load", 0) == 0) {
      saved.emplace_back(e.path(), read_file(e.path()));
      write_file(e.path(), std::string(37, '\x7f'));
    }
  ASSERT_FALSE(saved.empty());
  auto r = tool({"co", "-nc", "x.c"});
  EXPECT_EQ(2, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.err.find("Error: ")) << r.err;
  for (const auto& [path, text] : saved) write_file(path, text);
  EXPECT_FALSE(checked_out("x.c"));
  EXPECT_EQ(0, tool({"co", "-nc", "x.c"}).status);
}

}  // namespace
