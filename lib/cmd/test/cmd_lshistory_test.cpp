// lshistory as tolvtool sessions in the copy area of a snapshot view over
// a real repository, and the history scan it is built on.
#include <algorithm>
#include <regex>

#include "cmd/cmd_lshistory.h"
#include "elem_view_fixture.h"
#include "vob/vob_check.h"

using namespace elem_view;

namespace {

const char* const kFmt = "%n|%e\\n";

// x.c (two versions), y.c (one), directory d holding z.c, loaded.
class CmdLshistory : public Session {
 protected:
  uint32_t x = 0, y = 0, d = 0, z = 0;
  void SetUp() override {
    Session::SetUp();
    auto e = mkelems(root, {"x.c", "y.c"});
    x = e[0];
    y = e[1];
    d = mkelems(root, {"d"}, "directory")[0];
    z = mkelems(d, {"z.c"})[0];
    newver(x, "x1\n");
    newver(x, "x2\n");
    newver(y, "y1\n");
  }
  std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
};

// The owner and group that describe and lshistory print for a checked-out
// version are its file's in the view; the checked-in versions keep the
// repository's.
TEST_F(CmdLshistory, CheckedOutOwnerAndGroupAreTheFileInTheView) {
  load();
  uint32_t co = checkout(x, "a/x.c");
  ASSERT_NE(0u, co);
  ASSERT_EQ(0, tv_testing::set_recorded_owner(vob, co, 4242, 4343, &ev));
  std::string file = area + "/a/x.c", want;
  if (geteuid() == 0) {
    ASSERT_EQ(0, lchown(file.c_str(), 4545, 4646));
    want = "uid4545 gid4646";
  } else {
    want = tv_testing::run({"/usr/bin/stat", "-c", "%U %G", file}).out;
    want.pop_back();
  }
  auto r = tool({"describe", "-fmt", "%[owner]p %[group]p\\n", "x.c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(want + "\n", r.out);
  // Every event of the checked-out version, under whichever name it shows.
  r = tool({"lshistory", "-fmt", "%e %n %[owner]p %[group]p\\n", "x.c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("modify version x.c@@/main/CHECKEDOUT " + want +
                           "\ncheckout version x.c " + want + "\ncheckin version x.c@@/main/2 "))
      << r.out;
}

// -last N keeps at most N events of each operand; the streams are merged
// newest first.
TEST_F(CmdLshistory, LastKeepsThatManyOfEachOperand) {
  load();
  auto r = tool({"lshistory", "-last", "3", "-fmt", kFmt, "x.c", "y.c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "y.c@@/main/1|checkin version\n"
      "y.c|checkout version\n"
      "x.c@@/main/2|checkin version\n"
      "x.c|checkout version\n"
      "x.c@@/main/1|checkin version\n"
      "y.c@@/main/0|create version\n",
      r.out);
  // Without the limit every event of the element, its branch and versions.
  r = tool({"lshistory", "-fmt", kFmt, "x.c"});
  EXPECT_EQ(
      "x.c@@/main/2|checkin version\n"
      "x.c|checkout version\n"
      "x.c@@/main/1|checkin version\n"
      "x.c|checkout version\n"
      "x.c@@/main/0|create version\n"
      "x.c@@/main|create branch\n"
      "x.c@@|create file element\n",
      r.out);
}

// -nco hides checkouts; minor events (locks) only with -minor.
TEST_F(CmdLshistory, NcoAndMinorEvents) {
  ASSERT_EQ(0, vob_obj_set_lock(vob, y, 0, nullptr, 0, &ev));
  load();
  auto r = tool({"lshistory", "-nco", "-fmt", kFmt, "y.c"});
  EXPECT_EQ(
      "y.c@@/main/1|checkin version\n"
      "y.c@@/main/0|create version\n"
      "y.c@@/main|create branch\n"
      "y.c@@|create file element\n",
      r.out);
  r = tool({"lshistory", "-minor", "-last", "1", "-fmt", kFmt, "y.c"});
  EXPECT_EQ("y.c@@|lock file element\n", r.out);
}

// -since: a time after every event lists nothing; a bad one is refused
// with the accepted forms.
TEST_F(CmdLshistory, SinceLateAndBad) {
  load();
  auto r = tool({"lshistory", "-since", "2999-01-01", "x.c"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", r.err);
  r = tool({"lshistory", "-since", "1970-01-02", "-fmt", kFmt, "y.c"});
  EXPECT_EQ(5u, lines(r.out).size());
  r = tool({"lshistory", "-since", "next tuesday", "x.c"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("tolvtool: Error: Invalid date-time: \"next tuesday\"\n", r.err);
  EXPECT_NE(std::string::npos, r.out.find("YYYY-MM-DD")) << r.out;
}

// A directory operand stands for its entries; -directory for itself.
TEST_F(CmdLshistory, DirectoryEntriesOrItself) {
  load();
  auto r = tool({"lshistory", "-fmt", kFmt, "d"});
  EXPECT_EQ(
      "d/z.c@@/main/0|create version\n"
      "d/z.c@@/main|create branch\n"
      "d/z.c@@|create file element\n",
      r.out);
  r = tool({"lshistory", "-directory", "-fmt", kFmt, "d"});
  auto got = lines(r.out);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ("d@@|create directory element", got.back());
  for (const auto& l : got) EXPECT_TRUE(l.find("d@@") == 0 || l.find("d|") == 0) << l;
  // An operand that is no object: message 260, the others still listed.
  write_file(area + "/a/notes.txt", "mine\n");
  r = tool({"lshistory", "-last", "1", "-fmt", kFmt, "notes.txt", "y.c"});
  EXPECT_EQ("y.c@@/main/1|checkin version\n", r.out);
  EXPECT_EQ("tolvtool: Error: Cannot perform operation for view private object: \"notes.txt\".\n",
            r.err);
}

// Objects that are no files: one object's events, shown under the operand;
// -branch and the directory options only with file system objects.
TEST_F(CmdLshistory, ObjectsAndTheirRefusals) {
  load();
  auto r = tool({"lshistory", "-fmt", kFmt, "brtype:main@/vobs/a"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("brtype:main@/vobs/a|make branch type\n", r.out);
  r = tool({"lshistory", "-branch", "main", "lbtype:LATEST@/vobs/a"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("tolvtool: Error: Branch type name may only be specified with file system objects.\n",
            r.err);
  r = tool({"lshistory", "-recurse", "brtype:main@/vobs/a"});
  EXPECT_EQ(2, r.status);
}

// The graphical form runs tolvhistory from the tool folder with an argument
// vector.
TEST_F(CmdLshistory, GraphicalToolGetsAnArgumentVector) {
  load();
  std::string args = recording_tool("tolvhistory");
  auto r = tool({"lshistory", "-g", "-nco", "-since", "2020-01-01", "x.c", "a b;touch pwned"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("-nco\n-since\n2020-01-01\nx.c\na b;touch pwned\n", read_file(args));
  EXPECT_FALSE(fs::exists(area + "/a/pwned"));
  recording_tool("tolvhistory", 3);
  EXPECT_EQ(2, tool({"lshistory", "-g", "x.c"}).status);
}

// A recursive listing of 50 objects is one walk of the repository's
// events; of 49 it reads each element's own history.  Both list the same.
TEST_F(CmdLshistory, RecursiveListingWalksTheRepositoryFromFiftyObjects) {
  uint32_t small = mkelems(root, {"small"}, "directory")[0];
  uint32_t big = mkelems(root, {"big"}, "directory")[0];
  std::vector<std::string> names;
  for (int i = 0; i < 49; ++i) names.push_back("f" + std::to_string(i) + ".c");
  mkelems(small, names);
  names.push_back("f49.c");
  mkelems(big, names);
  load();
  const std::vector<std::string> trace{"TOLVANE_VERBOSITY=3", "TOLVANE_TRACE=cmd_lsh:2"};
  std::regex fill("Fill event queue \"([^\"]*)\" \\[[0-9]+ms\\]");
  auto queues = [&](const std::string& err) {
    std::vector<std::string> out;
    for (std::sregex_iterator i(err.begin(), err.end(), fill), e; i != e; ++i)
      out.push_back((*i)[1]);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  };
  auto r = tool({"lshistory", "-r", "-fmt", kFmt, "big"}, "a", trace);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(std::vector<std::string>{area + "/a"}, queues(r.err));
  EXPECT_EQ(150u, lines(r.out).size());
  EXPECT_NE(std::string::npos, r.out.find("big/f49.c@@|create file element\n")) << r.out;

  r = tool({"lshistory", "-r", "-fmt", kFmt, "small"}, "a", trace);
  EXPECT_EQ(0, r.status) << r.err;
  auto q = queues(r.err);
  EXPECT_EQ(49u, q.size());
  EXPECT_EQ("small/f0.c", q.front());
  EXPECT_EQ(147u, lines(r.out).size());
}

// The scan interface: events one at a time with their information, the
// time bounds, and an early end.
TEST_F(CmdLshistory, ScanInterfaceHandsOutEventsOneAtATime) {
  load();
  struct InDir {
    fs::path old = fs::current_path();
    ~InDir() { fs::current_path(old); }
  } back;
  fs::current_path(area + "/a");
  char op[] = "x.c";
  char* ops[] = {op};
  cmd_lshistory_args_t args{};
  args.revision = CMD_LSHISTORY_ARGS_REVISION;
  args.area = stg_create_area(0);
  args.pnames = {ops, 1};
  cmd_scan_t* scan = nullptr;
  std::vector<uint32_t> kinds;
  int64_t prev = INT64_MAX;
  for (int i = 0; i < 3; ++i) {
    const char* name = nullptr;
    vob_vob_h_t_struct* h = nullptr;
    const cmd_lshistory_slot_t* slot = nullptr;
    cmd_event_rec_t info{};
    ASSERT_EQ(0, cmd_lshistory_next_event(&args, &scan, &name, &h, &slot, &info));
    ASSERT_NE(nullptr, scan);
    ASSERT_NE(nullptr, slot);
    EXPECT_STREQ("x.c", name);
    EXPECT_EQ(vob, h);
    EXPECT_EQ(x, slot->event.elem);
    EXPECT_LE(slot->event.time, prev);
    prev = slot->event.time;
    EXPECT_NE(nullptr, info.user);
    kinds.push_back(static_cast<uint32_t>(slot->event.kind));
  }
  EXPECT_EQ((std::vector<uint32_t>{VOB_EVKIND_CHECKIN, VOB_EVKIND_CHECKOUT, VOB_EVKIND_CHECKIN}),
            kinds);
  EXPECT_GT(cmd_lshistory_earliest_time(scan), 0);
  EXPECT_EQ(prev, cmd_lshistory_latest_time(scan));
  EXPECT_EQ(0, cmd_lshistory_end_scan(&scan));
  EXPECT_EQ(nullptr, scan);
  EXPECT_EQ(0, cmd_lshistory_end_scan(&scan));
  stg_free_area(args.area);
}

}  // namespace
