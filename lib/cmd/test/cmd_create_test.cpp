// Element and repository creation through tolvtool: mkvob, rmvob and
// reformatvob on real repositories, mkelem and mkdir in a real snapshot view
// (tvview), each case with its own product home, prompts answered on
// standard input.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/cmd_create.h"
#include "ks/imsg.h"
#include "testing/support.h"
#include "vob/vob.h"
#include "xdr2/rgy.h"

namespace {

namespace fs = std::filesystem;

using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

// Every registered repository tag of the product home.
std::vector<std::string> vob_tags() {
  std::vector<std::string> tags;
  rgy_cursor_t cursor = 0;
  for (;;) {
    rgy_entry_t e[8] = {};
    int32_t n = 0;
    if (rgy_get_entry(RGY_CLASS_VOB_TAG, nullptr, nullptr, &cursor, 8, e, &n) != 0 || n == 0) break;
    for (int32_t i = 0; i < n; i++) {
      const char* name = nullptr;
      if (rgy_getstring_from_entry_const(e[i], RGY_F_NAME, &name) == 0) tags.push_back(name);
      rgy_delete_entry(&e[i]);
    }
  }
  return tags;
}

// A product home with the schema templates, the type managers and file-type
// rules, a private lock manager, and tolvtool run from a folder of the case.
class CmdCreate : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  fs::path work = home / "work";

  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    home.install_type_managers();
    fs::create_directories(home / "bin");
    fs::create_symlink(fs::path(tv_testing::bin_dir()) / "tvdb", home / "bin" / "tvdb");
    fs::create_directories(home.etc() / "magic");
    write_file(
        home.etc() / "magic" / "default.magic",
        "text_file : -name *.c\ndirectory : -dir\ntext_file : -text\ncompressed_file : -any\n");
    fs::create_directories(work);
  }

  tv_testing::RunResult tool(const std::vector<std::string>& args, const std::string& input = "",
                             const fs::path& cwd = {}, std::vector<std::string> env = {}) {
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    bool edition = false;
    for (const auto& e : env) edition = edition || e.rfind("TOLVANE_EDITION=", 0) == 0;
    if (!edition) env.push_back("TOLVANE_EDITION=full");
    return tv_testing::run(argv, input, env, std::chrono::seconds(120),
                           (cwd.empty() ? work : cwd).string());
  }

  // A repository /t and a snapshot view loading it; the repository's root in
  // the copy area.
  fs::path make_view() {
    auto r = tool({"mkvob", "-tag", "/t", "-nc", (work / "t.vbs").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    fs::path ws = work / "ws";
    auto v = tv_testing::run({tv_testing::bin_dir() + "/tvview", "mkview", "-tag", "cv", ws});
    EXPECT_EQ(v.status, 0) << v.err;
    write_file(work / "cs", "element * CHECKEDOUT\nelement * /main/LATEST\nload /t\n");
    v = tv_testing::run({tv_testing::bin_dir() + "/tvview", "setcs", ws, (work / "cs").string()});
    EXPECT_EQ(v.status, 0) << v.err;
    return ws / "t";
  }
};

// The creation report, then rmvob: "no" keeps the first, "yes" removes the
// second, abort ends the command before the next operand.
TEST_F(CmdCreate, MkvobReportsAndRmvobAsksPerOperand) {
  const std::string a = (work / "a.vbs").string(), b = (work / "b.vbs").string();
  auto r = tool({"mkvob", "-tag", "/a", "-nc", "-tcomment", "first", a});
  ASSERT_EQ(r.status, 0) << r.err;
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  const std::string head = "Created versioned object base.\nHost-local path: " + std::string(host) +
                           ":" + a + "\nGlobal path:     //" + host + a +
                           "\nVOB schema:        80\nVOB feature level: 7\nVOB ownership:\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
  EXPECT_TRUE(contains(r.out,
                       "\n\nVOBs have special data backup considerations.  For more information "
                       "on how to\nback up your VOB properly, see the documentation for "
                       "administering Tolvane.\nIf the backups aren't done properly, you are "
                       "putting your data at risk!\n"))
      << r.out;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(tool({"mkvob", "-tag", "/b", "-nc", b}).status, 0);
  EXPECT_EQ(vob_tags(), (std::vector<std::string>{"/a", "/b"}));

  r = tool({"rmvob", a, b}, "n\ny\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Removed versioned object base \"" + b + "\".\n");
  EXPECT_TRUE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(vob_tags(), (std::vector<std::string>{"/a"}));

  ASSERT_EQ(tool({"mkvob", "-tag", "/b", "-nc", b}).status, 0);
  r = tool({"rmvob", a, b}, "abort\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Command aborted.\n");
  EXPECT_TRUE(fs::exists(a) && fs::exists(b));

  r = tool({"rmvob", "-force", a, (work / "none.vbs").string(), b});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Removed versioned object base \"" + a +
                       "\".\nRemoved versioned object base \"" + b + "\".\n");
  EXPECT_FALSE(fs::exists(a) || fs::exists(b));
  EXPECT_TRUE(vob_tags().empty());
}

// Each refusal before the creation leaves no storage and no tag behind.
TEST_F(CmdCreate, MkvobRefusalsCreateNothing) {
  const std::string stg = (work / "r.vbs").string();
  write_file(work / "binary", std::string("a\0b", 3));
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-nc", "-hpath", "/x", stg}, "cannot be used in this combination"},
      {{"-nc", "-stgloc", "-auto", stg}, "Unexpected argument"},
      {{"-nc", "-tcomment", "a\tb", stg}, "Illegal characters in tag comment \"a\tb\"."},
      {{"-nc", "-region", "nowhere", stg}, "Network region \"nowhere\" not found."},
      {{"-nc", "-public", stg}, "The tag registry password was not accepted"},
      {{"-nc", "-options", "suid", stg}, "The tag registry password was not accepted"},
      {{"-cfile", (work / "missing").string(), stg}, "Unable to open"},
      {{"-cfile", (work / "binary").string(), stg}, "binary data"},
      {{"-nc", "-host", "elsewhere", "-hpath", "/x/r.vbs", "-gpath", "//elsewhere/x/r.vbs",
        "-nremote_admin", stg},
       "Remote privileged users may only be blocked when creating local VOBs."},
      {{"-nc", "-host", "elsewhere", "-hpath", "/x/r.vbs", "-gpath", "//elsewhere/x/r.vbs", stg},
       "Unable to create versioned object base"},
      {{"-nc", "-schema", "53", stg}, "Unable to create versioned object base"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"mkvob", "-tag", "/r"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args[3] + " " + args[4]);
    auto r = tool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(stg));
    EXPECT_TRUE(vob_tags().empty());
  }
  // "nosuid" asks for no privilege: no password is needed.
  auto r = tool({"mkvob", "-tag", "/r", "-nc", "-options", "nosuid", stg});
  EXPECT_EQ(r.status, 0) << r.err;
}

// The keywords of the registry's repository entry stored at hpath.
std::string vob_keywords(const std::string& hpath) {
  std::string out = "<none>";
  rgy_cursor_t cursor = 0;
  for (bool more = true; more;) {
    rgy_entry_t e[8] = {};
    int32_t n = 0;
    if (rgy_get_entry(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, &cursor, 8, e, &n) != 0 || n == 0)
      break;
    for (int32_t i = 0; i < n; i++) {
      const char* path = nullptr;
      const char* words = nullptr;
      if (rgy_getstring_from_entry_const(e[i], RGY_F_HPATH, &path) == 0 && path && path == hpath)
        out =
            rgy_getstring_from_entry_const(e[i], RGY_F_KEYWORDS, &words) == 0 && words ? words : "";
      rgy_delete_entry(&e[i]);
    }
  }
  return out;
}

// A repository at a storage location (named or chosen), and of each kind:
// a project repository is made ready for the method and marked so in the
// registry, where listings and the one-project edition read it.
TEST_F(CmdCreate, MkvobAtAStorageLocationAndOfEachKind) {
  const std::string loc = (work / "loc").string();
  ASSERT_EQ(tool({"mkstgloc", "-vob", "vobs", loc}).status, 0);
  auto r = tool({"mkvob", "-tag", "/s", "-nc", "-stgloc", "vobs"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Created versioned object base.\n")) << r.out;
  EXPECT_TRUE(fs::exists(fs::path(loc) / "s.vbs" / "db")) << r.out;
  r = tool({"mkvob", "-tag", "/s2", "-nc", "-stgloc", "-auto"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Selected Server Storage Location \"vobs\".\nCreated versioned object "
                        "base.\nHost-local path: ",
                        0),
            0u)
      << r.out;
  EXPECT_TRUE(fs::exists(fs::path(loc) / "s2.vbs" / "db")) << r.out;
  r = tool({"mkvob", "-tag", "/s3", "-nc", "-stgloc", "nowhere"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tolvtool: Error: No Server Storage Location entry named \"nowhere\".\n");
  EXPECT_EQ(vob_tags(), (std::vector<std::string>{"/s", "/s2"}));

  const std::string p = (work / "p.vbs").string(), q = (work / "q.vbs").string();
  r = tool({"mkvob", "-tag", "/p", "-nc", "-wkfproject", p});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(vob_keywords(p), "sumvob");
  vob_vob_h_t_struct* vob = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/p", 0, &vob));
  vob_vob_type_t type = 0;
  EXPECT_EQ(0, vob_ob_get_vob_type(vob, &type));
  EXPECT_EQ(VOB_TYPE_PROJECT, type);
  vob_ob_close_all();
  // A process repository is named so; process wins over project.
  r = tool({"mkvob", "-tag", "/q", "-nc", "-process", q});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(vob_keywords(q), "pvob");
}

// The tag password goes to the registry check only: never printed, logged,
// traced or stored, whether it is refused or accepted.
TEST_F(CmdCreate, MkvobPasswordIsNeverShownOrStored) {
  ASSERT_EQ(rgy_set_tag_password("right-one"), 0);
  const std::string secret = "Wr0ngPassw0rd";
  std::vector<std::string> trace{"TOLVANE_TRACE=*:9"};
  auto r = tool(
      {"mkvob", "-tag", "/p", "-nc", "-public", "-password", secret, (work / "p.vbs").string()}, "",
      {}, trace);
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(contains(r.out + r.err, secret)) << r.err;
  EXPECT_FALSE(fs::exists(work / "p.vbs"));
  r = tool({"mkvob", "-tag", "/p", "-nc", "-public", "-password", "right-one",
            (work / "p.vbs").string()},
           "", {}, trace);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(vob_tags(), (std::vector<std::string>{"/p"}));
  for (const auto& e : fs::recursive_directory_iterator(home.path())) {
    if (!e.is_regular_file()) continue;
    std::string text = read_file(e.path());
    EXPECT_FALSE(contains(text, secret) || contains(text, "right-one")) << e.path();
  }
}

TEST_F(CmdCreate, ReformatvobRefusalsAndARebuild) {
  const std::string stg = (work / "f.vbs").string();
  ASSERT_EQ(tool({"mkvob", "-tag", "/f", "-nc", stg}).status, 0);
  auto r = tool({"reformatvob", "-dump", "-schema", "80", stg});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "tolvtool: Error: The -schema option can not be specified with the -dump "
            "option.\n");
  // A declined prompt is no failure and changes nothing.
  r = tool({"reformatvob", stg}, "no\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "resume the\nprocessing by re-running the reformatvob command.\n"));
  EXPECT_FALSE(fs::exists(stg + "/db.dump"));
  r = tool({"reformatvob", "-force", "-rm", stg});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& line :
       {"Dumped versioned object base \"" + stg + "\".\n",
        "Loaded versioned object base \"" + stg + "\".\nThe VOB is now unlocked.\n\n",
        "Checking for VOB tag registry entry...\nVOB tag registry entry found for versioned "
        "object base \"" +
            stg + "\".\n"})
    EXPECT_TRUE(contains(r.out, line)) << r.out;
  // In a view the command is refused before the storage is opened.
  fs::path root = make_view();
  r = tool({"reformatvob", "-force", stg}, "", root);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tolvtool: Error: Cannot reformat while in a view.\n");
}

// The first session: parents checked out with -mkpath and, with -ci, checked
// back in at the end, last checked out first; the new elements are loaded
// in the view (a later mkelem finds d1/d2 as an element, not checked out).
TEST_F(CmdCreate, MkelemWithMkpathChecksParentsInAtTheEnd) {
  fs::path root = make_view();
  write_file(root / "hello.c", "int main() { return 0; }\n");
  auto r = tool({"mkelem", "-nc", "-ci", "hello.c"}, "", root);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "tolvtool: Error: Can't modify directory \".\" because it is not checked out or not "
            "readable.\n");
  r = tool({"mkelem", "-nc", "-mkpath", "-ci", "hello.c"}, "", root);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Checking out parent directory \".\".\n"
            "Created element \"hello.c\" (type \"text_file\").\n"
            "Checked in \"hello.c\" version \"/main/1\".\n"
            "Checked in \".\" version \"/main/1\".\n");
  EXPECT_EQ(read_file(root / "hello.c"), "int main() { return 0; }\n");

  fs::create_directories(root / "d1" / "d2");
  write_file(root / "d1" / "d2" / "f", "f\n");
  write_file(root / "d1" / "notes", "kept\n");
  r = tool({"mkelem", "-nc", "-mkpath", "-ci", "d1/d2/f"}, "", root);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Creating parent directory element \"d1/d2\".\n"
            "Creating parent directory element \"d1\".\n"
            "Checking out parent directory \".\".\n"
            "Created directory element \"d1\".\n"
            "Checking out parent directory \"d1\".\n"
            "Created directory element \"d1/d2\".\n"
            "Checking out parent directory \"d1/d2\".\n"
            "Created element \"d1/d2/f\" (type \"text_file\").\n"
            "Checked in \"d1/d2/f\" version \"/main/1\".\n"
            "Checked in \"d1/d2\" version \"/main/1\".\n"
            "Checked in \"d1\" version \"/main/1\".\n"
            "Checked in \".\" version \"/main/2\".\n");
  // The private directory became the element's, its other entries kept.
  EXPECT_EQ(read_file(root / "d1" / "notes"), "kept\n");
  write_file(root / "d1" / "d2" / "g", "g\n");
  r = tool({"mkelem", "-nc", "-ci", "d1/d2/g"}, "", root);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "Can't modify directory \"d1/d2\"")) << r.err;
  r = tool({"mkelem", "-nc", "-mkpath", "-ci", "d1/d2/g"}, "", root);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Checked in \"d1/d2\" version \"/main/2\".\n")) << r.out;
  r = tool({"mkelem", "-nc", "-mkpath", "-ci", "d1/d2/g"}, "", root);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "tolvtool: Error: Entry named \"g\" already exists.\n"
            "tolvtool: Error: Unable to create element \"d1/d2/g\".\n");
}

// New elements of a repository the integration does not cover: the
// command maps neither the integration's library nor the method's, unless
// a trace of theirs may print (they then print it, as ever) or a cmi.conf
// may change the defaults; the command's output is the same each way.
TEST_F(CmdCreate, MkelemOutsideTheIntegrationLoadsNoneOfItsLibraries) {
  fs::path root = make_view();
  struct Case {
    const char* name;
    std::vector<std::string> env;
    const char* conf;   // cmi.conf's text, or none
    bool loads;         // the integration's and the method's libraries are mapped
    const char* trace;  // a line the trace shows
  };
  const Case cases[] = {
      {"defaults", {}, nullptr, false, nullptr},
      {"traced",
       {"TOLVANE_VERBOSITY=3", "TOLVANE_TRACE=CMI:3"},
       nullptr,
       true,
       "TRACE::CMI::CMI_TVVob::cmi_enabled::Entering\n"},
      {"configured", {}, "cmiEnabled=true\n", true, nullptr},
      {"disabled", {}, "cmiEnabled=false\n", true, nullptr},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home.set_cmi_conf(c.conf);
    const std::string file = "n" + std::to_string(++made) + ".c";
    write_file(root / file, "n\n");
    std::vector<std::string> env = c.env;
    env.push_back("LD_DEBUG=files");
    auto r = tool({"mkelem", "-nc", "-mkpath", "-ci", file}, "", root, env);
    EXPECT_EQ(r.status, 0) << r.err;
    // The trace's own line on standard output.
    std::string out, line;
    for (std::istringstream lines(r.out); std::getline(lines, line);)
      if (line != "Session has started") out += line + "\n";
    EXPECT_EQ(out,
              "Checking out parent directory \".\".\n"
              "Created element \"" +
                  file +
                  "\" (type \"text_file\").\n"
                  "Checked in \"" +
                  file +
                  "\" version \"/main/1\".\n"
                  "Checked in \".\" version \"/main/" +
                  std::to_string(made) + "\".\n");
    EXPECT_EQ(contains(r.err, "/libcmi.so"), c.loads) << r.err;
    EXPECT_EQ(contains(r.err, "/libcmdsum.so"), c.loads) << r.err;
    if (c.trace) {
      EXPECT_TRUE(contains(r.err, c.trace)) << r.err;
    }
  }
}

// View-private data at the new element's name is never lost: it becomes the
// checkout (made writable), or is kept as a ".keep" copy with -nco.
TEST_F(CmdCreate, MkelemKeepsPrivateData) {
  fs::path root = make_view();
  write_file(root / "p.c", "private\n");
  fs::permissions(root / "p.c", fs::perms::owner_read | fs::perms::group_read);
  auto r = tool({"mkelem", "-nc", "-mkpath", "p.c"}, "", root);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Checking out parent directory \".\".\n"
            "Created element \"p.c\" (type \"text_file\").\n"
            "View private file \"p.c\" was read-only. Added write permission. \n"
            "Checked out \"p.c\" from version \"/main/0\".\n");
  EXPECT_EQ(read_file(root / "p.c"), "private\n");
  EXPECT_TRUE((fs::status(root / "p.c").permissions() & fs::perms::owner_write) != fs::perms::none);
  EXPECT_FALSE(fs::exists(root / "p.c.mkelem"));

  write_file(root / "k.c", "keep me\n");
  r = tool({"mkelem", "-nc", "-nco", "k.c"}, "", root);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "tolvtool: Warning: Moved private data from \"k.c\" to \"k.c.keep\" so it won't "
            "eclipse element.\n");
  EXPECT_EQ(r.out, "Created element \"k.c\" (type \"text_file\").\n");
  EXPECT_EQ(read_file(root / "k.c.keep"), "keep me\n");
  // A second .keep never replaces the first.
  fs::rename(root / "k.c.keep", root / "l.c.keep");
  write_file(root / "l.c", "second\n");
  r = tool({"mkelem", "-nc", "-nco", "l.c"}, "", root);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(root / "l.c.keep"), "keep me\n");
  EXPECT_EQ(read_file(root / "l.c.keep.1"), "second\n");

  // Interrupted while the element is being made: the data is back under its
  // name before the process ends, and a second mkelem takes it in.
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    write_file(root / "i.c", "interrupted\n");
    r = tool(
        {"mkelem", "-nc", "i.c"}, "", root,
        {"TVANE_FAULT_POINT=vob.mkelem.container", "TVANE_FAULT_SIGNAL=" + std::to_string(sig)});
    EXPECT_EQ(r.status, 128 + sig) << r.out << r.err;
    EXPECT_EQ(read_file(root / "i.c"), "interrupted\n");
    EXPECT_FALSE(fs::exists(root / "i.c.mkelem"));
  }
  r = tool({"mkelem", "-nc", "i.c"}, "", root);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(root / "i.c"), "interrupted\n");
  EXPECT_FALSE(fs::exists(root / "i.c.mkelem"));
}

// With -ci the private data becomes the checkout as it is: no copy of
// version 0 is written beside it.  Made whole, the copy is the loaded
// version (not hijacked) and nothing is left in its folder; killed after the
// checkout's commit, the data is intact under its aside name, nothing else
// is there, and a checkin of it makes version 1.
TEST_F(CmdCreate, MkelemCiTakesThePrivateDataAsTheCheckout) {
  fs::path root = make_view();
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root))
      if (e.path().filename() != "lost+found") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  ASSERT_EQ(tool({"co", "-nc", "."}, "", root).status, 0);
  write_file(root / "a.c", "a data\n");
  fs::permissions(root / "a.c", fs::perms::owner_read);
  auto r = tool({"mkelem", "-nc", "-ci", "a.c"}, "", root);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Created element \"a.c\" (type \"text_file\").\n"
            "Checked in \"a.c\" version \"/main/1\".\n");
  EXPECT_EQ(read_file(root / "a.c"), "a data\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"a.c"}));
  r = tool({"ls", "a.c"}, "", root);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "a.c@@/main/1 ")) << r.out;
  EXPECT_FALSE(contains(r.out, "hijacked")) << r.out;
  // Version 0 is made when first asked for.
  r = tool({"diff", "-pred", "a.c"}, "", root);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.out, "a data")) << r.out;

  write_file(root / "b.c", "b data\n");
  r = tool({"mkelem", "-nc", "-ci", "b.c"}, "", root,
           {"TVANE_FAULT_POINT=vob.checkout.made", "TVANE_NO_LOG=1"});
  if (r.status == 0) GTEST_SKIP() << "this build has no fault points";
  EXPECT_EQ(r.status, 128 + 9) << r.out << r.err;
  EXPECT_EQ(read_file(root / "b.c.mkelem"), "b data\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"a.c", "b.c.mkelem"}));
  r = tool({"lsco", "-s", "b.c"}, "", root);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "b.c\n");
  fs::rename(root / "b.c.mkelem", root / "b.c");
  r = tool({"ci", "-nc", "b.c"}, "", root);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Checked in \"b.c\" version \"/main/1\".\n");
  EXPECT_EQ(read_file(root / "b.c"), "b data\n");
}

// Many operands made in one command go in batches, yet every line and
// outcome is that of one operand at a time: a missing file (refused before
// any change), an element whose checkout a lock on its type refuses (a failed
// change call: the batch is made again, that operand alone), a name given
// twice, and a parent that -mkpath checks out on the way.  The same
// operands made one command each give the same lines.
TEST_F(CmdCreate, MkelemOfManyOperandsAsIfOneAtATime) {
  fs::path root = make_view();
  ASSERT_EQ(tool({"co", "-nc", "."}, "", root).status, 0);
  write_file(home.etc() / "magic" / "default.magic",
             "special : -name *.sp\ntext_file : -name *.c\ndirectory : -dir\n");
  ASSERT_EQ(tool({"mkeltype", "-nc", "-supertype", "text_file", "special"}, "", root).status, 0);
  ASSERT_EQ(tool({"lock", "-nc", "eltype:special"}, "", root).status, 0);
  for (const char* d : {"one", "two"}) {
    ASSERT_EQ(tool({"mkdir", "-nc", d}, "", root).status, 0);
    fs::create_directories(root / d / "sub");
    for (const char* f : {"a.c", "c.c", "sub/e.c", "sub/f.c"})
      write_file(root / d / f, std::string(d) + " " + f + "\n");
    write_file(root / d / "b.sp", std::string(d) + " b.sp\n");
    // A link and a FIFO among files: their own status, not a neighbour's,
    // decides (the FIFO is refused, never read).
    fs::create_symlink("c.c", root / d / "l.c");
    ASSERT_EQ(mkfifo((root / d / "p.c").c_str(), 0644), 0);
  }
  const std::vector<std::string> leaves{"a.c", "missing.c", "b.sp", "l.c", "p.c", "a.c", "c.c"};
  std::vector<std::string> args{"mkelem", "-nc", "-mkpath", "-ci"};
  for (const auto& l : leaves) args.push_back("one/" + l);
  args.push_back("one/sub/e.c");
  args.push_back("one/sub/f.c");
  auto all = tool(args, "", root);
  EXPECT_EQ(all.status, 2);
  EXPECT_EQ(all.out,
            "Created element \"one/a.c\" (type \"text_file\").\n"
            "Checked in \"one/a.c\" version \"/main/1\".\n"
            "Created element \"one/b.sp\" (type \"special\").\n"
            "Created element \"one/l.c\" (type \"text_file\").\n"
            "Checked in \"one/l.c\" version \"/main/1\".\n"
            "Created element \"one/c.c\" (type \"text_file\").\n"
            "Checked in \"one/c.c\" version \"/main/1\".\n"
            "Creating parent directory element \"one/sub\".\n"
            "Created directory element \"one/sub\".\n"
            "Checking out parent directory \"one/sub\".\n"
            "Created element \"one/sub/e.c\" (type \"text_file\").\n"
            "Checked in \"one/sub/e.c\" version \"/main/1\".\n"
            "Created element \"one/sub/f.c\" (type \"text_file\").\n"
            "Checked in \"one/sub/f.c\" version \"/main/1\".\n"
            "Checked in \"one/sub\" version \"/main/1\".\n");
  EXPECT_TRUE(contains(all.err, "Lock on element type \"special\" prevents the operation."))
      << all.err;
  // One at a time, in the other folder (the parent's lines aside).
  std::string out, err;
  for (const auto& l : leaves) {
    auto r = tool({"mkelem", "-nc", "-mkpath", "-ci", "two/" + l}, "", root);
    out += r.out;
    err += r.err;
  }
  ASSERT_EQ(
      tool({"mkelem", "-nc", "-mkpath", "-ci", "two/sub/e.c", "two/sub/f.c"}, "", root).status, 0);
  auto as_one = [](std::string t) {
    for (size_t at; (at = t.find("two/")) != std::string::npos;) t.replace(at, 4, "one/");
    return t;
  };
  EXPECT_EQ(all.out.substr(0, all.out.find("Creating parent")), as_one(out));
  EXPECT_EQ(all.err, as_one(err));
  for (const char* d : {"one", "two"}) {
    SCOPED_TRACE(d);
    for (const char* f : {"a.c", "c.c", "sub/e.c", "sub/f.c"}) {
      EXPECT_EQ(read_file(root / d / f), std::string(d) + " " + f + "\n");
      auto r = tool({"ls", "-short", std::string(d) + "/" + f}, "", root);
      EXPECT_EQ(r.out, std::string(d) + "/" + f + "@@/main/1\n") << r.err;
    }
    EXPECT_EQ(read_file(root / d / "b.sp"), std::string(d) + " b.sp\n");
    auto r = tool({"lsco", "-s", std::string(d) + "/b.sp"}, "", root);
    EXPECT_EQ(r.out, "");
  }
  auto check = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "check",
                                (work / "t.vbs" / "db" / "vob_db.dbd").string(),
                                (work / "t.vbs" / "db").string()});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// A batch killed before its write leaves none of its elements made, every
// file's data intact; killed after it, while the view's records and copies
// are being finished, every element is made.  The repository checks clean
// either way.  Before: a second mkelem makes them all.  After: an element
// whose record the view never got is eclipsed by its own data, which an
// update loads once that copy is moved away.
TEST_F(CmdCreate, KilledBatchOfElementsLeavesEachWholeOrAbsent) {
  fs::path root = make_view();
  ASSERT_EQ(tool({"co", "-nc", "."}, "", root).status, 0);
  struct Case {
    const char* point;
    const char* dir;
    bool made;
  } cases[] = {{"vob.mkelem.container#3", "before", false}, {"vob.ci.committed#2", "after", true}};
  const std::vector<std::string> leaves{"a.c", "b.c", "c.c"};
  // Whether the repository has the element, named in its folder's checkout,
  // with its first version.
  auto made = [&](const char* dir, const std::string& leaf) {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t d = 0, dv = 0, elem = 0, branch = 0, ver = 0;
    int32_t num = -1;
    if (vob_resolve_nsdir((root / dir).c_str(), 0, &vob, &d) == 0 &&
        vob_elem_get_ckout(vob, d, "cv", &dv) == 0 &&
        vob_nsdir_lookup_obj(vob, dv, leaf.c_str(), &elem) == 0 &&
        vob_elem_get_main_branch(vob, elem, &branch) == 0 &&
        vob_branch_get_latest_ver(vob, branch, &ver) == 0)
      vob_ver_get_ver_num(vob, ver, &num);
    vob_ob_close_all();
    return num == 1;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    ASSERT_EQ(tool({"mkdir", "-nc", c.dir}, "", root).status, 0);
    std::vector<std::string> args{"mkelem", "-nc", "-ci"};
    for (const auto& l : leaves) {
      write_file(root / c.dir / l, "data of " + l + "\n");
      args.push_back(std::string(c.dir) + "/" + l);
    }
    auto r = tool(args, "", root, {std::string("TVANE_FAULT_POINT=") + c.point, "TVANE_NO_LOG=1"});
    if (r.status == 0) GTEST_SKIP() << "this build has no fault points";
    EXPECT_EQ(r.status, 128 + 9) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    auto check = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "check",
                                  (work / "t.vbs" / "db" / "vob_db.dbd").string(),
                                  (work / "t.vbs" / "db").string()});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    for (const auto& l : leaves) {
      const fs::path at = root / c.dir / l;
      // The element being made when killed keeps its data aside.
      if (!c.made && !fs::exists(at)) fs::rename(at.string() + ".mkelem", at);
      EXPECT_EQ(read_file(at), "data of " + l + "\n") << l;
      EXPECT_EQ(made(c.dir, l), c.made) << l;
    }
    if (!c.made) {
      r = tool(args, "", root);
      EXPECT_EQ(r.status, 0) << r.err;
      for (const auto& l : leaves) EXPECT_TRUE(made(c.dir, l)) << l;
    } else {
      // The element being finished when killed, and any after it, had no
      // record yet: each is eclipsed, the last one surely.
      for (const auto& l : leaves) {
        const fs::path at = root / c.dir / l;
        r = tool({"ls", "-short", at.string()}, "", root);
        if (r.out != at.string() + "\n") continue;
        fs::rename(at, at.string() + ".x");
        EXPECT_TRUE(l != "a.c") << "a record before the killed one is missing";
      }
      EXPECT_TRUE(fs::exists(root / c.dir / "c.c.x"));
      ASSERT_EQ(tool({"update"}, "", root).status, 0);
    }
    for (const auto& l : leaves) {
      r = tool({"ls", "-short", std::string(c.dir) + "/" + l}, "", root);
      EXPECT_EQ(r.out, std::string(c.dir) + "/" + l + "@@/main/1\n") << r.err;
      EXPECT_EQ(read_file(root / c.dir / l), "data of " + l + "\n") << l;
    }
    r = tool({"diff", "-pred", std::string(c.dir) + "/c.c"}, "", root);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
  }
}

// Per-operand failures leave the other operands done; a bad comment file or
// an aborted prompt ends the command before anything changes.
TEST_F(CmdCreate, MkelemBadInput) {
  fs::path root = make_view();
  write_file(root / "a.c", "a\n");
  write_file(root / "b.c", "b\n");
  auto r = tool({"mkelem", "-nc", "-mkpath", "-ci", "a.c", "missing.c", "b.c"}, "", root);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "tolvtool: Error: No version available to checkin.\n")) << r.err;
  EXPECT_TRUE(contains(r.out, "Checked in \"a.c\" version \"/main/1\".\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Checked in \"b.c\" version \"/main/1\".\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "missing.c"));

  // A FIFO at the name is refused without being opened for a read that waits.
  ASSERT_EQ(mkfifo((root / "pipe.c").c_str(), 0644), 0);
  r = tool({"mkelem", "-nc", "-mkpath", "-ci", "pipe.c"}, "", root);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "tolvtool: Error: Unable to access \"pipe.c\": not a regular file\n"
            "tolvtool: Error: No version available to checkin.\n");
  // So is one reached through a symbolic link.
  fs::create_symlink("pipe.c", root / "link.c");
  r = tool({"mkelem", "-nc", "-mkpath", "-ci", "link.c"}, "", root);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "tolvtool: Error: Unable to access \"link.c\": not a regular file\n"
            "tolvtool: Error: No version available to checkin.\n");

  write_file(work / "binary", std::string("x\0y", 3));
  write_file(root / "c.c", "c\n");
  const std::string longname(1100, 'n');
  struct {
    std::vector<std::string> args;
    std::string input, err;
  } cases[] = {
      {{"-cfile", (work / "none").string(), "-mkpath", "c.c"}, "", "Unable to open"},
      {{"-cfile", (work / "binary").string(), "-mkpath", "c.c"}, "", "binary data"},
      {{"-cqe", "-mkpath", "c.c"}, "", "Command aborted."},
      {{"-nco", "-ci", "c.c"}, "", "cannot be used together"},
      {{"-nc", "-mkpath", longname}, "", "Pathname is too long"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"mkelem"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.err);
    r = tool(args, c.input, root);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err + r.out, c.err)) << r.err;
    EXPECT_FALSE(contains(r.out, "Created")) << r.out;
    // A name too long for its slot is shown whole or not at all, never cut.
    EXPECT_FALSE(contains(r.err + r.out, "\"" + std::string(1023, 'n') + "\""));
  }
  // Nothing above was created: c.c is still free.
  r = tool({"mkelem", "-nc", "-mkpath", "-ci", "c.c"}, "", root);
  EXPECT_EQ(r.status, 0) << r.err;
}

// mkdir makes directory elements (no -mkpath: the parent must be checked
// out); its comment prompt is asked per directory.
TEST_F(CmdCreate, MkdirMakesDirectoryElements) {
  fs::path root = make_view();
  auto r = tool({"mkdir", "-nc", "src"}, "", root);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "Can't modify directory \".\"")) << r.err;
  ASSERT_EQ(tool({"mkelem", "-nc", "-mkpath", "-nco", "x.c"}, "", root).status, 0);
  r = tool({"mkdir", "-cqe", "src", "doc"}, "first\n.\nsecond\n.\n", root);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Created directory element \"src\".\n"
            "Checked out \"src\" from version \"/main/0\".\n"
            "Created directory element \"doc\".\n"
            "Checked out \"doc\" from version \"/main/0\".\n");
  EXPECT_TRUE(contains(r.err, "Creation comments for \"src\":")) << r.err;
  EXPECT_TRUE(contains(r.err, "Creation comments for \"doc\":")) << r.err;
  EXPECT_TRUE(fs::is_directory(root / "src") && fs::is_directory(root / "doc"));
  // The new directory is checked out: an element can be made in it.
  write_file(root / "src" / "m.c", "m\n");
  r = tool({"mkelem", "-nc", "-ci", "src/m.c"}, "", root);
  EXPECT_EQ(r.status, 0) << r.err;
}

// A direct caller's progress callback replaces the engine's own messages
// at each step, a zero answer stops the whole command, and ci_parent checks
// the parent that the element's creation checked out back in.
TEST_F(CmdCreate, DirectCallersProgressAndParentCheckin) {
  fs::path root = make_view();
  write_file(root / "a.c", "a\n");
  write_file(root / "b.c", "b\n");
  struct Seen {
    std::vector<std::pair<int, std::string>> calls;
    int stop_at = -1;
    static int fn(int code, const char* pname, void* ctx) {
      auto* s = static_cast<Seen*>(ctx);
      s->calls.emplace_back(code, pname ? fs::path(pname).filename().string() : "");
      return code == s->stop_at ? 0 : 1;
    }
  } seen;
  std::string out;
  imsg_set_sink([](int, const char* t, void* ctx) { *static_cast<std::string*>(ctx) += t; }, &out);
  std::string a = (root / "a.c").string(), b = (root / "b.c").string();
  char* ops[] = {a.data(), b.data()};
  cmd_mkelem_args_t args{};
  args.revision = CMD_MKELEM_ARGS_REVISION;
  args.pnames = {ops, 1};
  args.ci = 1;
  args.mkpath = 1;
  args.option_words[CMD_MKELEM_CI_PARENT] = 1;
  args.comment.mode = CMD_COMMENT_NONE;
  args.file_fn = &Seen::fn;
  args.file_ctx = &seen;
  EXPECT_EQ(cmd_utl_mkelem(&args, nullptr, nullptr), 0);
  EXPECT_EQ(seen.calls, (std::vector<std::pair<int, std::string>>{
                            {5, "t"}, {1, "t"}, {5, "a.c"}, {0, "a.c"}, {1, "a.c"}, {2, "a.c"}}));
  EXPECT_EQ(out, "Checked in \"" + a + "\" version \"/main/1\".\nChecked in \"" + root.string() +
                     "\" version \"/main/1\".\n");
  // Stopped at the first element's creation: the second is never tried.
  seen.calls.clear();
  seen.stop_at = 0;
  write_file(root / "c.c", "c\n");
  std::string c = (root / "c.c").string();
  char* ops2[] = {c.data(), b.data()};
  args.pnames = {ops2, 2};
  EXPECT_EQ(cmd_utl_mkelem(&args, nullptr, nullptr), 1001);
  imsg_set_sink(nullptr, nullptr);
  for (const auto& call : seen.calls) EXPECT_NE(call.second, "b.c");
  vob_ob_close_all();
}

}  // namespace
