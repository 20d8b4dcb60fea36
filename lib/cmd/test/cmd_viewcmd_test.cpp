// The view commands through tolvtool: mkview, catcs, setcs, edcs, update and
// get over a real repository, made once for the program: mkvob, a snapshot
// view made by mkview, its config spec set by setcs, and elements made and
// checked in through the view.  Prompts are answered on standard input.
#include <gtest/gtest.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cmd/cmd_view.h"
#include "os/file.h"
#include "testing/catalogue_view.h"
#include "testing/support.h"
#include "view/view.h"
#include "view/view_load.h"
#include "vob/vob.h"
#include "vob/vob_do.h"
#include "vob/vob_info.h"
#include "xdr2/rgy.h"

namespace {

namespace fs = std::filesystem;

using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

std::string user() {
  struct passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : std::to_string(geteuid());
}

// Names in dir starting with prefix.
std::vector<std::string> names_with(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    if (n.rfind(prefix, 0) == 0) out.push_back(n);
  }
  return out;
}

// Every registered view tag with its storage pathname.
std::vector<std::pair<std::string, std::string>> view_tags() {
  std::vector<std::pair<std::string, std::string>> tags;
  rgy_cursor_t cursor = 0;
  for (;;) {
    rgy_entry_t e[8] = {};
    int32_t n = 0;
    if (rgy_get_entry(RGY_CLASS_VIEW_TAG, nullptr, nullptr, &cursor, 8, e, &n) != 0 || n == 0)
      break;
    for (int32_t i = 0; i < n; i++) {
      const char *name = nullptr, *path = nullptr;
      rgy_getstring_from_entry_const(e[i], RGY_F_NAME, &name);
      rgy_getstring_from_entry_const(e[i], RGY_F_GPATH, &path);
      tags.emplace_back(name ? name : "", path ? path : "");
      rgy_delete_entry(&e[i]);
    }
  }
  return tags;
}

// The view's UUID as text ("" when the tag names no view).
std::string uuid_of(const std::string& tag) {
  view_handle_t* h = nullptr;
  if (view_get_handle_by_tag(tag.c_str(), 0, &h) != 0) return "";
  tbs_uuid_t u{};
  char text[64] = "";
  if (view_get_uuid(h, &u) == 0) tbs_uuid_to_str(&u, text, sizeof text);
  view_free_handle(h);
  return text;
}

// The program's product home, lock manager, repository "/t" and the view
// "<user>_ws" loading it, with t/f.c and t/d/g.c checked in.
struct World {
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  fs::path work = home / "work";
  fs::path ws = work / "ws";
  std::string tag = user() + "_ws";
  tv_testing::RunResult made, loaded;
};
World* w = nullptr;

tv_testing::RunResult tool(const std::vector<std::string>& args, const fs::path& cwd,
                           const std::string& input = "", std::vector<std::string> env = {}) {
  std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
  argv.insert(argv.end(), args.begin(), args.end());
  env.push_back("TOLVANE_EDITION=full");
  return tv_testing::run(argv, input, env, std::chrono::seconds(120), cwd.string());
}

class CmdViewCmd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    w = new World;
    ASSERT_TRUE(w->lockmgr.started());
    auto& home = w->home;
    home.install_templates();
    home.install_type_managers();
    fs::create_directories(home / "bin");
    fs::create_symlink(fs::path(tv_testing::bin_dir()) / "tvdb", home / "bin" / "tvdb");
    fs::create_directories(home.etc() / "magic");
    write_file(
        home.etc() / "magic" / "default.magic",
        "text_file : -name *.c\ndirectory : -dir\ntext_file : -text\ncompressed_file : -any\n");
    fs::create_directories(w->work);
    auto r = tool({"mkvob", "-tag", "/t", "-nc", (w->work / "t.vbs").string()}, w->work);
    ASSERT_EQ(0, r.status) << r.err;
    w->made = tool({"mkview", "-snapshot", "ws"}, w->work);
    ASSERT_EQ(0, w->made.status) << w->made.err;
    write_file(w->work / "cs", "element * CHECKEDOUT\nelement * /main/LATEST\nload /t\n");
    w->loaded = tool({"setcs", (w->work / "cs").string()}, w->ws);
    ASSERT_EQ(0, w->loaded.status) << w->loaded.err;
    const fs::path t = w->ws / "t";
    auto step = [&](const std::vector<std::string>& args) {
      auto res = tool(args, t);
      EXPECT_EQ(0, res.status) << args[0] << " " << args.back() << ": " << res.err;
      return res.status == 0;
    };
    ASSERT_TRUE(step({"co", "-nc", "."}));
    ASSERT_TRUE(step({"mkdir", "-nc", "d"}));
    write_file(t / "f.c", "f one\n");
    write_file(t / "d" / "g.c", "g one\n");
    ASSERT_TRUE(step({"mkelem", "-nc", "-ci", "f.c"}));
    ASSERT_TRUE(step({"mkelem", "-nc", "-ci", "d/g.c"}));
    ASSERT_TRUE(step({"ci", "-nc", "d"}));
    ASSERT_TRUE(step({"ci", "-nc", "."}));
  }
  static void TearDownTestSuite() {
    delete w;
    w = nullptr;
  }
  void SetUp() override { ASSERT_NE(nullptr, w); }

  // The cases, run in groups by the tests at the end: each test program
  // process makes the repository and view once.
  void DefaultTagAndColocatedStorage();
  void MkviewRefusalsMakeNothing();
  void StorageLocationNamesAndOwnership();
  void CatcsPrintsLongLinesWhole();
  void SetcsLogsAndRefusesBadSpecs();
  void EdcsEditsThroughTheEditor();
  void UpdateOfScopesAndTheWholeView();
  void GraphicalUpdateStartsTheProgram();
  void SecondUpdateWhileOneRuns();
  void GetCopiesToANewFileOnly();
  void KilledMkviewNeverLeavesATagWithoutStorage();
  void KilledLoadsLeaveAViewThatUpdates();
  void PwvNamesTheViews();
  void RmviewAsksThenRemoves();
  void RmviewUuidRemovesReferences();
  void ChviewChangesOnlyWhatItMay();
  void ReformatviewDumpsAndLoads();
  void StartAndEndView();
  void SetviewRunsTheProgramInTheView();
  void PrivateObjectsAreListedAndRecovered();
  void SynchronizeBringsTheViewAndRepositoryInStep();

  fs::path t() const { return w->ws / "t"; }
  // New versions checked in through another view, "kv", made on first use.
  void checkin_elsewhere(const std::vector<std::pair<std::string, std::string>>& texts) {
    const fs::path kv = w->work / "kv";
    if (!fs::exists(kv)) {
      ASSERT_EQ(0, tool({"mkview", "-snapshot", "kv"}, w->work).status);
      ASSERT_EQ(0, tool({"setcs", (w->work / "cs").string()}, kv, "", {"TVANE_NO_LOG=1"}).status);
    } else {
      ASSERT_EQ(0, tool({"update"}, kv, "", {"TVANE_NO_LOG=1"}).status);
    }
    for (const auto& [name, text] : texts) {
      ASSERT_EQ(0, tool({"co", "-nc", name}, kv / "t").status);
      write_file(kv / "t" / name, text);
      ASSERT_EQ(0, tool({"ci", "-nc", name}, kv / "t").status);
    }
  }
  std::string stg() const { return (w->ws / "view.stg").string(); }
};

// With only its pathname a view gets "<user>_<leaf>" and colocated storage
// when no storage location is registered.
void CmdViewCmd::DefaultTagAndColocatedStorage() {
  EXPECT_EQ("Created snapshot view directory \"" + w->ws.string() + "\".\n", w->made.out);
  EXPECT_TRUE(fs::is_regular_file(w->ws / "view.stg" / ".view"));
  char path[1024];
  ASSERT_EQ(0, view_tag_get_path(w->tag.c_str(), sizeof path, path));
  EXPECT_TRUE(fs::is_regular_file(t() / "f.c"));
  EXPECT_TRUE(contains(w->loaded.err, "Log has been written to \"" + w->ws.string() + "/update."))
      << w->loaded.err;
}

// Refusals that must leave nothing behind.
void CmdViewCmd::MkviewRefusalsMakeNothing() {
  const fs::path here = w->work;
  struct Case {
    std::vector<std::string> args;
    std::string err;
    fs::path absent;
  } cases[] = {
      {{"mkview", "-snapshot", "-stgloc", "-auto", "nl"},
       "No available Server Storage Location entries.\n",
       here / "nl"},
      {{"mkview", "-snapshot", (w->ws / "t" / "inner").string()},
       "A view cannot be created under another view's storage directory",
       w->ws / "t" / "inner"},
      {{"mkview", "-snapshot", "-vws", (w->ws / "view.stg" / "x.vws").string(), "v3"},
       "A view cannot be created under another view's storage directory",
       here / "v3"},
      {{"mkview", "-snapshot", "-tag", w->tag, "v4"},
       "A registry entry already exists for \"" + w->tag + "\".\n",
       here / "v4"},
      {{"mkview", "-snapshot", "-tag", "a/b", "v5"}, "Invalid view tag: \"a/b\".\n", here / "v5"},
      {{"mkview", "-snapshot", "-stream", "st", "v7"},
       "Unable to find stream \"st\".\n",
       here / "v7"},
      {{"mkview", "-snapshot", "-tmode", "sideways", "v6"},
       "Invalid text mode specifier: \"sideways\".\n",
       here / "v6"},
  };
  const auto before = view_tags();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto r = tool(c.args, here);
    EXPECT_NE(0, r.status);
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    EXPECT_FALSE(fs::exists(c.absent));
  }
  EXPECT_EQ(before, view_tags());
  EXPECT_TRUE(names_with(w->ws / "view.stg", "x.vws").empty());
}

// A registered location: the storage goes to "<base>/<user>/<leaf>.vws",
// then the numbered names; a "<base>/<user>" that is a link is refused.
void CmdViewCmd::StorageLocationNamesAndOwnership() {
  const fs::path loc = w->work / "loc", other = w->work / "other";
  fs::create_directories(other);
  auto r = tool({"mkstgloc", "-view", "vloc", loc.string()}, w->work);
  ASSERT_EQ(0, r.status) << r.err;
  struct Case {
    fs::path snap;
    std::string storage;
  } cases[] = {{w->work / "sv", "sv.vws"}, {other / "sv", "sv.1.vws"}};
  for (const auto& c : cases) {
    r = tool({"mkview", "-snapshot", "-tag", "sl_" + c.storage, c.snap.string()}, w->work);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(contains(r.out, "Selected Server Storage Location \"vloc\".\n")) << r.out;
    EXPECT_TRUE(fs::is_regular_file(loc / user() / c.storage / ".view")) << c.storage;
    EXPECT_FALSE(fs::exists(c.snap / "view.stg"));
    char path[1024];
    ASSERT_EQ(0, view_tag_get_path(("sl_" + c.storage).c_str(), sizeof path, path));
  }
  // Someone else's directory put in the user's place.
  const fs::path loc2 = w->work / "loc2", elsewhere = w->work / "elsewhere";
  fs::create_directories(loc2);
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, loc2 / user());
  r = tool({"mkstgloc", "-view", "-force", "vloc2", loc2.string()}, w->work);
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"mkview", "-snapshot", "-stgloc", "vloc2", "lk"}, w->work);
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "is not a directory owned by you")) << r.err;
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(fs::exists(w->work / "lk"));
  ASSERT_EQ(0, tool({"rmstgloc", "vloc"}, w->work).status);
  ASSERT_EQ(0, tool({"rmstgloc", "vloc2"}, w->work).status);
}

// catcs prints the config spec as stored, a line over 1023 bytes included.
void CmdViewCmd::CatcsPrintsLongLinesWhole() {
  const std::string long_comment = "# " + std::string(3000, 'c') + "\n";
  const std::string spec = long_comment + "element * CHECKEDOUT\nelement * /main/LATEST\nload /t\n";
  write_file(w->work / "cs_long", spec);
  auto r = tool({"setcs", (w->work / "cs_long").string()}, w->ws, "", {"TVANE_NO_LOG=1"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"catcs"}, t());
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(spec, r.out);
  r = tool({"catcs", "-tag", "nosuch"}, w->work);
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "nosuch")) << r.err;
}

// The update log: written under "update." unless TVANE_NO_LOG says no
// (a value beginning with "0" does not); a spec that does not compile is
// refused and the old one stays.
void CmdViewCmd::SetcsLogsAndRefusesBadSpecs() {
  const std::string cs = (w->work / "cs").string();
  struct Case {
    const char* no_log;
    bool logged;
  } cases[] = {{"1", false}, {"0", true}, {"", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.no_log);
    for (const auto& n : names_with(w->ws, "update.")) fs::remove(w->ws / n);
    auto r = tool({"setcs", cs}, t(), "", {std::string("TVANE_NO_LOG=") + c.no_log});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(c.logged, contains(r.err, "Log has been written to")) << r.err;
    EXPECT_EQ(c.logged ? 1u : 0u, names_with(w->ws, "update.").size());
  }
  write_file(w->work / "bad", "element * /main/LATEST\nfrobnicate everything\n");
  auto r = tool({"setcs", (w->work / "bad").string()}, t(), "", {"TVANE_NO_LOG=1"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Unable to change configuration specification")) << r.err;
  EXPECT_TRUE(contains(tool({"catcs"}, t()).out, "load /t\n"));
  // A view's spec is set from inside it only.
  r = tool({"setcs", "-tag", w->tag, cs}, w->work);
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Current working directory must be in the snapshot view")) << r.err;
  // The product's default spec, then the current one set again.
  write_file(w->home / "default_config_spec",
             "element * CHECKEDOUT\nelement * /main/LATEST\n# product default\nload /t\n");
  for (const char* source : {"-default", "-current"}) {
    SCOPED_TRACE(source);
    r = tool({"setcs", source}, t(), "", {"TVANE_NO_LOG=1"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(contains(tool({"catcs"}, t()).out, "# product default\n"));
  }
  ASSERT_EQ(0, tool({"setcs", cs}, t(), "", {"TVANE_NO_LOG=1"}).status);
  // Not a stream view: the stream's spec cannot be had.
  r = tool({"setcs", "-stream"}, t());
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Cannot set config spec from stream for non-WKF view \"" + w->tag))
      << r.err;
}

// edcs runs the editor with the file as its one argument; the answers
// decide whether the config spec is set, and one that fails offers a re-edit.
void CmdViewCmd::EdcsEditsThroughTheEditor() {
  const fs::path editor = w->work / "ed it";  // a blank: never a shell line
  const fs::path args = w->work / "editor.args";
  const fs::path next = w->work / "editor.next";
  write_file(editor, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + args.string() + "'\ncat '" +
                         next.string() + "' > \"$1\"\n");
  fs::permissions(editor, fs::perms::owner_all);
  const std::string good = "element * CHECKEDOUT\nelement * /main/LATEST\n# edited\nload /t\n";
  const std::string env = "EDITOR=" + editor.string();
  struct Case {
    std::string text, input;
    int status;
    bool set;
  } cases[] = {
      {good, "no\n", 0, false},
      {"bogus rule\n", "yes\nno\n", 2, false},
      {good, "yes\n", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    ASSERT_EQ(0, tool({"setcs", (w->work / "cs").string()}, t(), "", {"TVANE_NO_LOG=1"}).status);
    write_file(next, c.text);
    auto r = tool({"edcs"}, t(), c.input, {env, "WINEDITOR=", "VISUAL=", "TVANE_NO_LOG=1"});
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_TRUE(contains(r.err, "Set config spec and load snapshot view \"" + w->tag + "\"?"))
        << r.err;
    EXPECT_EQ(c.status != 0, contains(r.err, "Errors during compilation - edit config spec?"));
    EXPECT_EQ(c.set, contains(tool({"catcs"}, t()).out, "# edited\n"));
    const std::string a = read_file(args);
    EXPECT_EQ(0u, a.find("1\n/")) << a;
    // The temporary spec file is gone.
    const std::string edited = a.substr(2, a.size() - 3);
    EXPECT_FALSE(fs::exists(edited)) << edited;
  }
  ASSERT_EQ(0, tool({"setcs", (w->work / "cs").string()}, t(), "", {"TVANE_NO_LOG=1"}).status);
}

}  // namespace

namespace {

// A second view checks in new versions; the first view's update brings them
// in: a preview changes nothing, a scope only its part, then the whole
// view; "NUL" and "/dev/null" mean no log.
void CmdViewCmd::UpdateOfScopesAndTheWholeView() {
  checkin_elsewhere({{"f.c", "f.c two\n"}, {"d/g.c", "d/g.c two\n"}});
  ASSERT_EQ(0, tool({"update", "-log", "NUL"}, t()).status);
  checkin_elsewhere({{"f.c", "f.c three\n"}, {"d/g.c", "d/g.c three\n"}});
  const std::string f_before = read_file(t() / "f.c");
  for (const auto& n : names_with(w->ws, "preview.")) fs::remove(w->ws / n);
  auto r = tool({"update", "-print"}, t());
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.err, "Log has been written to \"" + w->ws.string() + "/preview."))
      << r.err;
  EXPECT_EQ(1u, names_with(w->ws, "preview.").size());
  EXPECT_EQ(f_before, read_file(t() / "f.c"));

  r = tool({"update", "-log", "NuL", "d"}, t());
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_FALSE(contains(r.err, "Log has been written")) << r.err;
  EXPECT_EQ("d/g.c three\n", read_file(t() / "d" / "g.c"));
  EXPECT_EQ(f_before, read_file(t() / "f.c"));

  r = tool({"update", "-log", "/dev/null", w->ws.string()}, w->work);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("f.c three\n", read_file(t() / "f.c"));

  // A part outside the load rules is added to them and loaded.
  write_file(w->work / "cs_d", "element * CHECKEDOUT\nelement * /main/LATEST\nload /t/d\n");
  ASSERT_EQ(0, tool({"setcs", (w->work / "cs_d").string()}, w->ws, "", {"TVANE_NO_LOG=1"}).status);
  EXPECT_FALSE(fs::exists(t() / "f.c"));
  r = tool({"update", "-add_loadrules", "-log", "NUL", "t/f.c"}, w->ws);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("f.c three\n", read_file(t() / "f.c"));
  EXPECT_TRUE(contains(tool({"catcs"}, w->ws).out, "f.c")) << tool({"catcs"}, w->ws).out;
  ASSERT_EQ(0, tool({"setcs", (w->work / "cs").string()}, w->ws, "", {"TVANE_NO_LOG=1"}).status);

  r = tool({"update"}, w->work);
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "'" + w->work.string() + "' is not a valid snapshot view path."))
      << r.err;
}

// The graphical form starts the tool folder's program with an argument
// vector: "-ws" and the start for the whole view, "-pname" per scope.
void CmdViewCmd::GraphicalUpdateStartsTheProgram() {
  const fs::path args = w->home / "update.args";
  const fs::path prog = w->home / "bin" / "tolvviewupdate";
  write_file(prog, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                       args.string() + "'\n");
  fs::permissions(prog, fs::perms::owner_all);
  struct Case {
    std::vector<std::string> args;
    fs::path cwd;
    std::string recorded;
  } cases[] = {
      {{"update", "-graphical"}, w->ws, "-ws\n" + w->ws.string() + "\n"},
      {{"update", "-graphical", w->ws.string()}, w->work, "-ws\n" + w->ws.string() + "\n"},
      {{"update", "-graphical", "f.c", "d;$(touch x)"}, t(), "-pname\nf.c\n-pname\nd;$(touch x)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recorded);
    fs::remove(args);
    auto r = tool(c.args, c.cwd);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(c.recorded, read_file(args));
  }
  EXPECT_FALSE(fs::exists(t() / "x"));
  fs::remove(prog);
}

// A load in progress (its lock held, its record naming who started it):
// the second update warns, names the first and does nothing on "no".
void CmdViewCmd::SecondUpdateWhileOneRuns() {
  const std::string lock = stg() + "/load.lock";
  int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, os_lock_range(fd, OS_LOCK_WRITE, 0, 0, 0));
  view::LoadInfo li;
  li.state = view::kLoadRunning;
  li.start = 1700000000;
  li.pid = 4242;
  li.user = "someone@elsewhere";
  const std::string info = view::load_info_encode(li);
  const std::string old_info = read_file(stg() + "/load_info");
  write_file(stg() + "/load_info", info);
  auto r = tool({"update"}, t(), "no\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(
      contains(r.err, "An update is already in progress for view \"" + w->ws.string() + "\".\n"))
      << r.err;
  EXPECT_TRUE(contains(r.err, "Started by 'someone@elsewhere' (process 4242) on ")) << r.err;
  EXPECT_TRUE(contains(r.err, "Continue, terminating the previous update session?")) << r.err;
  EXPECT_FALSE(contains(r.err, "Log has been written")) << r.err;
  EXPECT_EQ(info, read_file(stg() + "/load_info"));
  close(fd);
  write_file(stg() + "/load_info", old_info);
}

// get copies a loaded version out to a new file and never replaces one.
void CmdViewCmd::GetCopiesToANewFileOnly() {
  const fs::path out = w->work / "f.copy", taken = w->work / "taken";
  write_file(taken, "mine\n");
  write_file(t() / "private.txt", "private\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"get", "-to", taken.string(), "f.c"}, 2, "The destination pathname already exists.\n"},
      {{"get", "-to", out.string(), "d"}, 2, "Only files are allowed; \"d\" is a directory.\n"},
      {{"get", "-to", out.string(), "private.txt"},
       2,
       "\"private.txt\" does not exist, or is not a Tolvane version"},
      {{"get", "-to", out.string(), "f.c"}, 0, ""},
      // Any version by its extended name, to a destination relative to the
      // working directory.
      {{"get", "-to", "../f.rel", "f.c@@/main/1"}, 0, ""},
      {{"get", "-to", out.string() + "2", "f.c@@/main/99"},
       2,
       "\"f.c@@/main/99\" does not exist, or is not a Tolvane version"},
      {{"get", "-to", out.string() + "2", "d@@/main/1"},
       2,
       "Only files are allowed; \"d@@/main/1\" is a directory.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto r = tool(c.args, t());
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
  }
  EXPECT_EQ("mine\n", read_file(taken));
  EXPECT_EQ(read_file(t() / "f.c"), read_file(out));
  EXPECT_EQ("f one\n", read_file(w->ws / "f.rel"));
  EXPECT_FALSE(fs::exists(out.string() + "2"));
  EXPECT_TRUE(names_with(w->work, ".tolvane_get").empty());
  EXPECT_TRUE(names_with(w->ws, ".tolvane_get").empty());
  fs::remove(w->ws / "f.rel");
  fs::remove(t() / "private.txt");
}

// A mkview killed after making the storage leaves no tag (mktag can tag
// that storage); killed after the tag, the tag names storage that opens.
// Either way no tag names nothing.
void CmdViewCmd::KilledMkviewNeverLeavesATagWithoutStorage() {
  for (const char* point : {"cmd.mkview.stored", "cmd.mkview.tagged"}) {
    SCOPED_TRACE(point);
    const std::string leaf = std::string("k_") + (point + 11);
    auto r = tool({"mkview", "-snapshot", leaf}, w->work, "",
                  {std::string("TVANE_FAULT_POINT=") + point});
    ASSERT_EQ(128 + 9, r.status) << r.err;
    EXPECT_TRUE(fs::is_regular_file(w->work / leaf / "view.stg" / ".view"));
    char path[1024];
    const std::string tag = user() + "_" + leaf;
    EXPECT_EQ(std::string(point) == "cmd.mkview.tagged",
              view_tag_get_path(tag.c_str(), sizeof path, path) == 0);
    if (std::string(point) == "cmd.mkview.stored") {
      // The untagged storage is whole: mktag gives it its tag (opened below).
      const std::string stg = (w->work / leaf / "view.stg").string();
      r = tool({"mktag", "-view", "-tag", tag, stg}, w->work);
      ASSERT_EQ(0, r.status) << r.err;
      ASSERT_EQ(0, view_tag_get_path(tag.c_str(), sizeof path, path));
      EXPECT_EQ(fs::canonical(stg), fs::canonical(path));
    }
  }
  for (const auto& [tag, path] : view_tags()) {
    view_handle_t* h = nullptr;
    EXPECT_EQ(0, view_get_handle_by_tag(tag.c_str(), 0, &h)) << tag;
    if (h) view_free_handle(h);
  }
}

// setcs or update killed part way through their load: the view still
// updates cleanly afterwards.
void CmdViewCmd::KilledLoadsLeaveAViewThatUpdates() {
  const std::string cs = (w->work / "cs").string();
  const std::vector<std::string> kill{"TVANE_FAULT_POINT=cmd.load.object", "TVANE_NO_LOG=1"};
  const std::vector<std::string> quiet{"TVANE_NO_LOG=1"};
  write_file(w->work / "cs0", "element * /main/0\nload /t\n");
  auto r = tool({"setcs", (w->work / "cs0").string()}, w->ws, "", kill);
  ASSERT_EQ(128 + 9, r.status) << r.err;
  r = tool({"update"}, w->ws, "", quiet);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_FALSE(fs::exists(t() / "f.c"));
  ASSERT_EQ(0, tool({"setcs", cs}, w->ws, "", quiet).status);
  EXPECT_TRUE(fs::exists(t() / "f.c"));

  checkin_elsewhere({{"f.c", "f three\n"}, {"d/g.c", "g three\n"}});
  r = tool({"update"}, t(), "", kill);
  ASSERT_EQ(128 + 9, r.status) << r.err;
  r = tool({"update"}, t(), "", quiet);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("f three\n", read_file(t() / "f.c"));
  EXPECT_EQ("g three\n", read_file(t() / "d" / "g.c"));
}

}  // namespace

namespace {

// pwv: the working-directory view, no set view ever, and the view root.
void CmdViewCmd::PwvNamesTheViews() {
  struct Case {
    std::vector<std::string> args;
    fs::path cwd;
    std::string out;
  } cases[] = {
      {{"pwv"}, t(), "Working directory view: " + w->tag + "\nSet view: ** NONE **\n"},
      {{"pwv"}, w->work, "Working directory view: ** NONE **\nSet view: ** NONE **\n"},
      {{"pwv", "-short"}, t(), w->tag + "\n"},
      {{"pwv", "-short"}, w->work, "** NONE **\n"},
      {{"pwv", "-wdview", "-short"}, t() / "d", w->tag + "\n"},
      {{"pwv", "-setview"}, t(), "Set view: ** NONE **\n"},
      {{"pwv", "-root"}, t() / "d", w->ws.string() + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    auto r = tool(c.args, c.cwd);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(c.out, r.out);
  }
}

// rmview: refused from inside the view, asks about checkouts and about
// removal through the storage (a "no" keeps everything and answers 0),
// then -force removes tag, storage and directory.
void CmdViewCmd::RmviewAsksThenRemoves() {
  const fs::path rv = w->work / "rv";
  const std::string tag = user() + "_rv";
  const fs::path rv_stg = w->work / "rv.vws";
  ASSERT_EQ(0, tool({"mkview", "-snapshot", "-vws", rv_stg.string(), "rv"}, w->work).status);
  ASSERT_EQ(0, tool({"setcs", (w->work / "cs").string()}, rv, "", {"TVANE_NO_LOG=1"}).status);
  ASSERT_EQ(0, tool({"co", "-nc", "f.c"}, rv / "t").status);
  const std::string unable = "Unable to remove view \"";
  struct Case {
    std::vector<std::string> args;
    fs::path cwd;
    std::string input;
    int status;
    std::string err;
  } cases[] = {
      {{"rmview", "-tag", tag}, rv / "t", "", 2, "\": view is in use.\n"},
      {{"rmview", "-tag", tag}, w->work, "no\n", 0, "VOB \"/t\" still has check-outs.\n"},
      {{"rmview", rv_stg.string()},
       w->work,
       "no\n",
       0,
       "A snapshot view should be removed by specifying its directory."},
      {{"rmview", "-uuid", "not-a-uuid"}, w->work, "", 2, "Invalid unique identifier"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    auto r = tool(c.args, c.cwd, c.input);
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    if (c.status == 0) {
      EXPECT_TRUE(contains(r.err, unable)) << r.err;
    }
    char path[1024];
    EXPECT_EQ(0, view_tag_get_path(tag.c_str(), sizeof path, path));
    EXPECT_TRUE(fs::exists(rv_stg / ".view"));
  }
  // Another user may not remove it, nor its references.
  const std::string rv_uuid = uuid_of(tag);
  if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0) {
    chmod(w->home.path().c_str(), 0755);  // the other user reads the registry
    auto other = [&](const std::vector<std::string>& args) {
      std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                    "--clear-groups", tv_testing::bin_dir() + "/tolvtool"};
      argv.insert(argv.end(), args.begin(), args.end());
      return tv_testing::run(argv, "", {"TOLVANE_EDITION=full"}, std::chrono::seconds(120),
                             w->work.string());
    };
    auto r = other({"rmview", "-force", "-tag", tag});
    EXPECT_EQ(2, r.status);
    EXPECT_TRUE(contains(r.err, rv_stg.string())) << r.err;
    r = other({"rmview", "-force", "-uuid", rv_uuid, "-vob", "/t"});
    EXPECT_EQ(2, r.status);
    EXPECT_TRUE(contains(r.err, rv_uuid)) << r.err;
    EXPECT_FALSE(contains(r.out, "Removed references")) << r.out;
    char path[1024];
    EXPECT_EQ(0, view_tag_get_path(tag.c_str(), sizeof path, path));
    EXPECT_TRUE(fs::exists(rv_stg / ".view"));
    EXPECT_TRUE(fs::exists(rv / "t" / "f.c"));
    chmod(w->home.path().c_str(), 0700);
  }
  // -uuid while the view exists asks first; "no" changes nothing.
  auto r = tool({"rmview", "-uuid", rv_uuid}, rv / "t", "no\n");
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(contains(r.err, "Can't remove view \"" + rv_stg.string() + "\" from VOB")) << r.err;
  EXPECT_FALSE(contains(r.out, "Removed references")) << r.out;
  // The view's checkout still holds f.c against other views.
  r = tool({"co", "-nc", "f.c"}, t());
  EXPECT_NE(0, r.status) << r.out;
  // Killed once the tag is gone: the storage stays, untagged.
  r = tool({"rmview", "-force", "rv"}, w->work, "", {"TVANE_FAULT_POINT=cmd.rmview.untagged"});
  ASSERT_EQ(128 + 9, r.status) << r.err;
  char path[1024];
  EXPECT_NE(0, view_tag_get_path(tag.c_str(), sizeof path, path));
  EXPECT_TRUE(fs::exists(rv_stg / ".view"));
  r = tool({"rmview", "-force", "rv"}, w->work);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_FALSE(fs::exists(rv));
  EXPECT_FALSE(fs::exists(rv_stg));
  // Its checkout went with it: another view checks f.c out reserved.
  r = tool({"co", "-nc", "f.c"}, t());
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0, tool({"unco", "-rm", "f.c"}, t()).status);
}

// rmview -uuid of a view whose storage is gone: its checkout stays in the
// repository until its references are removed, and its merge arrows go
// with it (the same merge is made again into another view's checkout).
void CmdViewCmd::RmviewUuidRemovesReferences() {
  const fs::path uv = w->work / "uv";
  const std::string tag = user() + "_uv";
  ASSERT_EQ(0, tool({"mkview", "-snapshot", "uv"}, w->work).status);
  ASSERT_EQ(0, tool({"setcs", (w->work / "cs").string()}, uv, "", {"TVANE_NO_LOG=1"}).status);
  ASSERT_EQ(0, tool({"co", "-nc", "g.c"}, uv / "t" / "d").status);
  // A merge arrow into that checkout, which goes with it.
  auto m = tool({"merge", "-ndata", "-to", "g.c", "g.c@@/main/0"}, uv / "t" / "d");
  ASSERT_EQ(0, m.status) << m.err;
  const std::string uuid = uuid_of(tag);
  ASSERT_FALSE(uuid.empty());
  // The storage and the tag go by hand: only the repository remembers it.
  EXPECT_EQ(0, tool({"rmtag", "-view", tag}, w->work).status);
  fs::remove_all(uv);
  EXPECT_NE(0, tool({"co", "-nc", "g.c"}, t() / "d").status);
  const struct {
    std::vector<std::string> args;
    fs::path cwd;
    int status;
    std::string out;
  } cases[] = {
      {{"rmview", "-uuid", uuid}, t() / "d", 0, "Removed references to view \""},
      // Nothing left: the repository no longer holds the view's checkout.
      {{"rmview", "-uuid", uuid, "-all"}, w->work, 0, "from VOB \"/t\".\n"},
      {{"rmview", "-uuid", uuid, "-vob", "/nowhere"}, w->work, 2, ""},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args, c.cwd);
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_TRUE(contains(r.out, c.out)) << r.out;
  }
  auto r = tool({"co", "-nc", "g.c"}, t() / "d");
  EXPECT_EQ(0, r.status) << r.err;
  r = tool({"merge", "-ndata", "-to", "g.c", "g.c@@/main/0"}, t() / "d");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0, tool({"unco", "-rm", "g.c"}, t() / "d").status);
}

// chview: a snapshot view refuses shareable derived objects and has no
// server cache; read-only is stored and shown; only the owner changes it.
void CmdViewCmd::ChviewChangesOnlyWhatItMay() {
  const std::string& tag = w->tag;
  auto readonly = [&] {
    view_handle_t* h = nullptr;
    int value = -1;
    if (view_get_handle_by_tag(tag.c_str(), 0, &h) == 0) view_getprop(h, 1, &value);
    if (h) view_free_handle(h);
    return value;
  };
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
    int readonly;
  } cases[] = {
      {{"-shareable_dos", tag},
       2,
       "",
       "Builds in snapshot views cannot create derived objects.",
       0},
      {{"-nshareable_dos", tag},
       2,
       "",
       "Builds in snapshot views cannot create derived objects.",
       0},
      {{"-cachesize", "2m", tag}, 2, "", "chview", 0},
      {{"-readonly", "no_such_view"}, 2, "", "View tag not found: \"no_such_view\".", 0},
      {{"-stream", "s1", tag}, 2, "", "Unable to find target stream \"s1\".", 0},
      {{"-readonly", tag}, 0, "readonly", "", 1},
      {{"-readwrite", tag}, 0, "readwrite", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args{"chview"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = tool(args, w->work);
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_TRUE(contains(r.out, c.out)) << r.out;
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    EXPECT_EQ(c.readonly, readonly());
  }
  // From inside the view, without a tag: the working-directory view.
  EXPECT_EQ(0, tool({"chview", "-readonly", "-cview"}, t()).status);
  EXPECT_EQ(1, readonly());
  EXPECT_EQ(0, tool({"chview", "-readwrite", "-cview"}, t()).status);
  if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0) {
    chmod(w->home.path().c_str(), 0755);
    auto r =
        tv_testing::run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                         tv_testing::bin_dir() + "/tolvtool", "chview", "-readonly", tag},
                        "", {"TOLVANE_EDITION=full"}, std::chrono::seconds(120), w->work.string());
    chmod(w->home.path().c_str(), 0700);
    EXPECT_NE(0, r.status);
    EXPECT_EQ(0, readonly());
  }
}

// reformatview: a dump waits for the load; a second dump is refused, the
// full form goes on to the load; a view with nothing pending needs none;
// a dump the view moved on from is never put back.
void CmdViewCmd::ReformatviewDumpsAndLoads() {
  const std::string& tag = w->tag;
  const fs::path dump = w->ws / "view.stg" / "view.dump";
  ASSERT_EQ(0, tool({"co", "-nc", "f.c"}, t()).status);
  ASSERT_EQ(0, tool({"unco", "-rm", "f.c"}, t()).status);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
    bool dumped;
  } cases[] = {
      {{"-load", "-tag", tag}, 2, "Unable to load view \"" + tag + "\": view not dumped.", false},
      {{"-dump", "-tag", tag}, 0, "", true},
      {{"-dump", "-tag", tag}, 2, "View \"" + tag + "\" is already dumped", true},
      {{"-tag", tag}, 0, "", false},
      {{"-tag", tag},
       2,
       "Format is up to date.\n reformat not needed for view \"" + tag + "\"",
       false},
      {{"-dump", (w->ws / "view.stg").string()}, 0, "", true},
      {{"-load", (w->ws / "view.stg").string()}, 0, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    std::vector<std::string> args{"reformatview"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = tool(args, w->work);
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    EXPECT_EQ(c.dumped, fs::exists(dump));
  }
  // A checkout after the dump: the load refuses to lose it.
  ASSERT_EQ(0, tool({"reformatview", "-dump", "-tag", tag}, w->work).status);
  ASSERT_EQ(0, tool({"co", "-nc", "f.c"}, t()).status);
  auto r = tool({"reformatview", "-load", "-tag", tag}, w->work);
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "changed after it was dumped")) << r.err;
  // Dumped again, as the view now is, and loaded: the checkout stays.
  EXPECT_EQ(0, tool({"reformatview", "-tag", tag}, w->work).status);
  EXPECT_FALSE(fs::exists(dump));
  EXPECT_EQ(0, tool({"unco", "-rm", "f.c"}, t()).status) << "the checkout was lost";
  EXPECT_EQ(0, tool({"update"}, w->ws, "", {"TVANE_NO_LOG=1"}).status);
}

// startview registers a snapshot view's tag; endview has no driver to
// leave, and no view server to stop.
void CmdViewCmd::StartAndEndView() {
  const std::string& tag = w->tag;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"startview", tag}, 0, ""},
      {{"startview", tag, "no_such_view"}, 2, "View tag not found: \"no_such_view\"."},
      {{"endview", tag}, 0, ""},
      {{"endview", "no_such_view"}, 2, "View tag not found: \"no_such_view\"."},
      {{"endview", "-server", tag},
       2,
       "Cannot stop view server for view \"" + tag + "\": Operation not supported."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    auto r = tool(c.args, w->work);
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
  }
  char path[1024];
  EXPECT_EQ(0, view_tag_get_path(tag.c_str(), sizeof path, path));
}

// setview replaces the process with the program, run in the view's root.
void CmdViewCmd::SetviewRunsTheProgramInTheView() {
  EXPECT_EQ(1003, cmd_setview_execv(nullptr, "/bin/pwd", 0, nullptr));
  EXPECT_NE(0, cmd_setview_execv("no_such_view", "/bin/pwd", 0, nullptr));
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    char arg[] = "-P";
    char* args[] = {arg};
    cmd_setview_execv(w->tag.c_str(), "/bin/pwd", 1, args);
    _exit(99);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(fs::canonical(w->ws).string() + "\n", out);
}

// lsprivate and recoverview over a catalogue-only view: objects of "/t"
// (a private directory among them) and of a repository no longer known.
void CmdViewCmd::PrivateObjectsAreListedAndRecovered() {
  const std::string tag = user() + "_cat";
  const fs::path stg = w->work / "cat.vws";
  std::string err;
  ASSERT_EQ(0, tv_testing::make_catalogue_view(stg.string(), tag, &err)) << err;
  // The replica of "/t", as the snapshot view knows it.
  tbs_uuid_t t_replica{};
  {
    view_handle_t* h = nullptr;
    ASSERT_EQ(0, view_get_handle_by_tag(w->tag.c_str(), 0, &h));
    uint32_t cursor = 0;
    int count = 0, done = 0;
    view_vob_inv_t recs[10];
    EXPECT_EQ(0, view_inventory_vobs(h, &cursor, 0, 10, recs, &count, &done));
    view_free_handle(h);
    ASSERT_EQ(1, count);
    t_replica = recs[0].replica;
  }
  auto oid = [](uint8_t b) {
    tbs_oid_t o{};
    memset(&o, b, sizeof o);
    return o;
  };
  tbs_uuid_t gone{};
  memset(&gone, 0x5a, sizeof gone);
  const tbs_oid_t root = oid(1), pdir = oid(2);
  auto entry = [](const tbs_uuid_t& r, const tbs_oid_t& d, uint32_t state, const tbs_oid_t& o,
                  const char* name) {
    view::CatEntry e;
    e.replica = r;
    e.dir = d;
    e.state = state;
    e.obj = o;
    e.name = name;
    return e;
  };
  const std::vector<view::CatEntry> entries{
      entry(t_replica, root, 0, oid(3), "notes.txt"),
      entry(t_replica, root, 0, pdir, "pdir"),
      entry(t_replica, pdir, view::kCatDerived, oid(4), "a.o"),
      entry(t_replica, root, view::kCatCheckedOut, oid(5), "f.c"),
      entry(t_replica, root, view::kCatCheckedOut, tbs_oid_t{}, "gone.c"),
      entry(gone, oid(6), 0, oid(7), "lost.c"),
  };
  ASSERT_EQ(0, tv_testing::set_catalogue(stg.string(), entries, &err)) << err;
  char text[64];
  tbs_oid_to_str(&pdir, text, sizeof text);
  const std::string pdir_text = text;
  tbs_oid_t replica_oid;
  tbs_uuid_to_oid(&t_replica, &replica_oid);
  tbs_oid_to_str(&replica_oid, text, sizeof text);
  const std::string t_text = text;
  tbs_oid_to_str(&root, text, sizeof text);
  const std::string root_text = text;
  tbs_oid_t six = oid(6);
  tbs_oid_to_str(&six, text, sizeof text);
  const std::string lost = "<Unavailable-VOB-1>/<DIR-" + std::string(text) + ">/lost.c\n";
  const std::string co = "/t/f.c [disputed checkout]\n/t/gone.c [checkedout but removed]\n";
  const std::string all = co + "/t/notes.txt\n/t/pdir\n/t/pdir/a.o\n" + lost;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{}, 0, all, "VOB is unavailable -- using name: \"<Unavailable-VOB-1>\"."},
      {{"-co", "-do", "-other"}, 0, all, ""},
      {{"-short"}, 0, "/t/f.c\n/t/gone.c\n/t/notes.txt\n/t/pdir\n/t/pdir/a.o\n" + lost, ""},
      {{"-co"}, 0, co, ""},
      {{"-do"}, 0, "/t/pdir/a.o\n", ""},
      {{"-invob", "/t"}, 0, co + "/t/notes.txt\n/t/pdir\n/t/pdir/a.o\n", ""},
      {{"/t/pdir"}, 0, "/t/pdir/a.o\n", ""},
      // Neither a repository nor an identifier: the reason is named.
      {{"-invob", "zz"}, 2, "", "Attempt to get location information on \"zz\" failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "all" : c.args[0]);
    std::vector<std::string> args{"lsprivate", "-tag", tag};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = tool(args, w->work);
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_EQ(c.out, r.out);
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
  }
  auto r = tool({"lsprivate", "-tag", w->tag}, w->work);
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "This command is not supported in a snapshot view.")) << r.err;

  // A damaged catalogue stops the listing; recovery keeps its whole entries.
  std::string bytes = view::cat_encode(entries[0]);
  std::string bad = view::cat_encode(entries[1]);
  bad[56] = '\x7f';  // a name length past the end
  ASSERT_EQ(0, tv_testing::set_catalogue_bytes(stg.string(), bytes + bad, &err)) << err;
  r = tool({"lsprivate", "-tag", tag}, w->work);
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "past the end")) << r.err;
  r = tool({"recoverview", "-tag", tag}, w->work);
  EXPECT_EQ(0, r.status) << r.err;
  r = tool({"lsprivate", "-tag", tag}, w->work);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("/t/notes.txt\n", r.out);

  ASSERT_EQ(0, tv_testing::set_catalogue(stg.string(), entries, &err)) << err;
  const std::string moved = "Moved file " + stg.string() + "/lost+found/";
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out, err;
  } recover[] = {
      {{}, "", 0, "", "Recovery not needed for view \"" + tag + "\"."},
      {{"-vob", "zz"}, "", 2, "", "Invalid unique identifier: \"zz\"."},
      {{"-vob", t_text}, "no\n", 2, "", "still exists"},
      // The private directory's object first, then the directory itself.
      {{"-directory", root_text}, "", 0, moved + "f.c.", ""},
  };
  for (const auto& c : recover) {
    SCOPED_TRACE(c.args.empty() ? "recover" : c.args[0]);
    std::vector<std::string> args{"recoverview", "-tag", tag};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = tool(args, w->work, c.input);
    EXPECT_EQ(c.status, res.status) << res.err;
    EXPECT_TRUE(contains(res.out, c.out)) << res.out;
    EXPECT_TRUE(contains(res.err, c.err)) << res.err;
  }
  // Depth first: a.o left before its directory pdir did.
  r = tool({"lsprivate", "-tag", tag}, w->work);
  EXPECT_EQ(lost, r.out);
  ASSERT_EQ(0, tv_testing::set_catalogue(stg.string(), entries, &err)) << err;
  r = tool({"recoverview", "-tag", tag, "-force", "-vob", t_text}, w->work);
  EXPECT_EQ(0, r.status) << r.err;
  size_t a_o = r.out.find(moved + "a.o."), dir = r.out.find(moved + "pdir.");
  EXPECT_TRUE(a_o != std::string::npos && dir != std::string::npos && a_o < dir) << r.out;
  r = tool({"lsprivate", "-tag", tag}, w->work);
  EXPECT_EQ(lost, r.out);
  EXPECT_EQ(0, tool({"rmview", "-force", "-tag", tag}, w->work).status);
}

// recoverview -synchronize over a catalogue view and over the snapshot
// view: stranded directories recovered, the view's counts of derived
// objects brought in step with the repository's, in both directions.
void CmdViewCmd::SynchronizeBringsTheViewAndRepositoryInStep() {
  const std::string tag = user() + "_sync";
  const fs::path stg = w->work / "sync.vws";
  std::string err;
  ASSERT_EQ(0, tv_testing::make_catalogue_view(stg.string(), tag, &err)) << err;
  tbs_uuid_t cat_uuid{}, ws_uuid{};
  {
    view_handle_t* h = nullptr;
    ASSERT_EQ(0, view_get_handle_by_tag(tag.c_str(), 0, &h));
    view_get_uuid(h, &cat_uuid);
    view_free_handle(h);
    ASSERT_EQ(0, view_get_handle_by_tag(w->tag.c_str(), 0, &h));
    view_get_uuid(h, &ws_uuid);
    view_free_handle(h);
  }
  // "/t": its replica, its root directory, a real derived object there
  // counted once for the catalogue view, and counts of the catalogue view
  // and of the snapshot view for objects neither holds.
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t root_dbid = 0;
  ASSERT_EQ(0, vob_resolve_nsdir((w->ws / "t").string().c_str(), 0, &vob, &root_dbid));
  tbs_oid_t root{}, replica_oid{};
  ASSERT_EQ(0, vob_obj_get_oid(vob, root_dbid, &root));
  ASSERT_EQ(0, vob_ob_get_replica_oid(vob, &replica_oid));
  tbs_uuid_t t_replica{};
  tbs_oid_to_uuid(&replica_oid, &t_replica);
  vob_do_new_t built{};
  tbs_oid_create(&built.oid);
  built.dir = root_dbid;
  built.name = "built.o";
  const std::string data = (w->work / "built.o.data").string();
  write_file(data, "built\n");
  built.data_path = data.c_str();
  tbs_cr_t cr{};
  cr.format = TBS_CR_FORMAT;
  static char target[] = "built.o";
  cr.target = target;
  vob_view_ident_t cat_view{};
  cat_view.uuid = cat_uuid;
  snprintf(cat_view.tag, sizeof cat_view.tag, "%s", tag.c_str());
  snprintf(cat_view.host, sizeof cat_view.host, "localhost");
  snprintf(cat_view.storage, sizeof cat_view.storage, "%s", stg.c_str());
  vob_event_info_t ev{};
  vob_event_info_get_curr(vob, nullptr, &ev);
  uint32_t do_dbid = 0, cr_dbid = 0;
  ASSERT_EQ(0, vob_do_create_with_cr(vob, &cat_view, 1, &built, &cr, 0, nullptr, &ev, &do_dbid,
                                     &cr_dbid));
  tbs_oid_t stale{}, ws_stale{}, mine{};
  tbs_oid_create(&stale);
  tbs_oid_create(&ws_stale);
  tbs_oid_create(&mine);
  ASSERT_EQ(0, vob_do_add_ref(vob, &stale, &cat_uuid, 3));
  ASSERT_EQ(0, vob_do_add_ref(vob, &ws_stale, &ws_uuid, 2));
  vob_ob_close_all();
  auto counts = [&](const tbs_oid_t& o, const tbs_uuid_t& v) {
    vob_vob_h_t_struct* h = nullptr;
    uint32_t d = 0;
    int32_t n = -1;
    if (vob_resolve_nsdir((w->ws / "t").string().c_str(), 0, &h, &d) == 0)
      vob_do_oid_get_view_ref(h, &o, &v, &n);
    vob_ob_close_all();
    return n;
  };
  auto entry = [&](const tbs_oid_t& d, uint32_t state, const tbs_oid_t& o, const char* name) {
    view::CatEntry e;
    e.replica = t_replica;
    e.dir = d;
    e.state = state;
    e.obj = o;
    e.name = name;
    return e;
  };
  tbs_oid_t gone_dir{}, pdir{}, inner{}, orphan{};
  memset(&gone_dir, 0x33, sizeof gone_dir);
  memset(&pdir, 0x34, sizeof pdir);
  memset(&inner, 0x35, sizeof inner);
  memset(&orphan, 0x36, sizeof orphan);
  ASSERT_EQ(0, tv_testing::set_catalogue(
                   stg.string(),
                   {entry(root, view::kCatDerived, built.oid, "built.o"),
                    entry(root, view::kCatDerived, built.oid, "again.o"),
                    entry(root, view::kCatDerived, mine, "mine.o"), entry(root, 0, pdir, "pdir"),
                    entry(pdir, 0, inner, "inner.c"), entry(gone_dir, 0, orphan, "orphan.c")},
                   &err))
      << err;
  char text[64];
  tbs_oid_to_str(&gone_dir, text, sizeof text);
  const std::string stranded = "Recovering stranded directory <" + std::string(text) + ">\n";

  auto r = tool({"recoverview", "-synchronize", "-tag", tag}, w->work);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, stranded)) << r.out;
  EXPECT_TRUE(contains(r.out, "Moved file " + stg.string() + "/lost+found/orphan.c.")) << r.out;
  // Only the one directory: the root is the repository's, pdir the view's.
  EXPECT_EQ(std::string::npos, r.out.find("Recovering", r.out.find(stranded) + 1)) << r.out;
  EXPECT_EQ(2, counts(built.oid, cat_uuid));  // the view names it twice
  EXPECT_EQ(0, counts(stale, cat_uuid));
  EXPECT_EQ(2, counts(ws_stale, ws_uuid));  // another view's counts stay
  std::vector<view::CatEntry> now;
  ASSERT_EQ(0, view::cat_read(stg.string(), &now, &err)) << err;
  ASSERT_EQ(5u, now.size());
  for (const auto& e : now)
    EXPECT_EQ(e.name == "mine.o", (e.state & view::kCatUnshared) != 0) << e.name;
  r = tool({"lsprivate", "-short", "-tag", tag}, w->work);
  EXPECT_EQ("/t/again.o\n/t/built.o\n/t/mine.o\n/t/pdir\n/t/pdir/inner.c\n", r.out) << r.err;

  // In step now: a second run changes nothing.
  r = tool({"recoverview", "-synchronize", "-tag", tag}, w->work);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ(2, counts(built.oid, cat_uuid));

  // One name gone from the view: its count follows.
  now.erase(std::remove_if(now.begin(), now.end(),
                           [](const view::CatEntry& e) { return e.name == "again.o"; }),
            now.end());
  ASSERT_EQ(0, tv_testing::set_catalogue(stg.string(), now, &err)) << err;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
    int32_t built_count;
  } cases[] = {
      {{"-vob", (w->work / "nowhere").string()}, 2, "Attempt to get location information on", 2},
      {{"-vob", (w->ws / "t").string()}, 0, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args{"recoverview", "-synchronize", "-tag", tag};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = tool(args, w->work);
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    EXPECT_EQ(c.built_count, counts(built.oid, cat_uuid));
  }

  // The snapshot view holds no derived object: its stray counts go.
  r = tool({"recoverview", "-synchronize", "-tag", w->tag}, w->ws);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0, counts(ws_stale, ws_uuid));
  EXPECT_EQ(1, counts(built.oid, cat_uuid));
  // Removing the view takes its counts with it.
  r = tool({"rmview", "-force", "-tag", tag}, w->work);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "Removed references to view")) << r.out;
  EXPECT_EQ(0, counts(built.oid, cat_uuid));

  // A view that only winked the object in has no record in "/t": its
  // count goes with it all the same.
  const std::string wtag = user() + "_wink";
  const fs::path wstg = w->work / "wink.vws";
  ASSERT_EQ(0, tv_testing::make_catalogue_view(wstg.string(), wtag, &err)) << err;
  ASSERT_EQ(0, tv_testing::set_catalogue(
                   wstg.string(), {entry(root, view::kCatDerived, built.oid, "winked.o")}, &err))
      << err;
  tbs_uuid_t wink_uuid{};
  {
    view_handle_t* h = nullptr;
    ASSERT_EQ(0, view_get_handle_by_tag(wtag.c_str(), 0, &h));
    view_get_uuid(h, &wink_uuid);
    view_free_handle(h);
    uint32_t d = 0;
    ASSERT_EQ(0, vob_resolve_nsdir((w->ws / "t").string().c_str(), 0, &vob, &d));
    ASSERT_EQ(0, vob_do_add_ref(vob, &built.oid, &wink_uuid, 1));
    uint32_t record = 0;
    EXPECT_EQ(VOB_ST_NOT_FOUND, vob_ob_view_uuid_to_view(vob, &wink_uuid, &record));
    vob_ob_close_all();
  }
  r = tool({"rmview", "-force", "-tag", wtag}, w->work);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "Removed references to view")) << r.out;
  EXPECT_EQ(0, counts(built.oid, wink_uuid));
}

}  // namespace

namespace {

TEST_F(CmdViewCmd, LifecycleCommandsChangeTheView) {
  {
    SCOPED_TRACE("ChviewChangesOnlyWhatItMay");
    ChviewChangesOnlyWhatItMay();
  }
  {
    SCOPED_TRACE("ReformatviewDumpsAndLoads");
    ReformatviewDumpsAndLoads();
  }
  {
    SCOPED_TRACE("StartAndEndView");
    StartAndEndView();
  }
  {
    SCOPED_TRACE("SetviewRunsTheProgramInTheView");
    SetviewRunsTheProgramInTheView();
  }
  {
    SCOPED_TRACE("PrivateObjectsAreListedAndRecovered");
    PrivateObjectsAreListedAndRecovered();
  }
}

TEST_F(CmdViewCmd, ConfigSpecsAreShownSetAndEdited) {
  {
    SCOPED_TRACE("CatcsPrintsLongLinesWhole");
    CatcsPrintsLongLinesWhole();
  }
  {
    SCOPED_TRACE("SetcsLogsAndRefusesBadSpecs");
    SetcsLogsAndRefusesBadSpecs();
  }
  {
    SCOPED_TRACE("EdcsEditsThroughTheEditor");
    EdcsEditsThroughTheEditor();
  }
}

TEST_F(CmdViewCmd, ViewsUpdateAndVersionsCopyOut) {
  {
    SCOPED_TRACE("UpdateOfScopesAndTheWholeView");
    UpdateOfScopesAndTheWholeView();
  }
  {
    SCOPED_TRACE("GraphicalUpdateStartsTheProgram");
    GraphicalUpdateStartsTheProgram();
  }
  {
    SCOPED_TRACE("SecondUpdateWhileOneRuns");
    SecondUpdateWhileOneRuns();
  }
  {
    SCOPED_TRACE("GetCopiesToANewFileOnly");
    GetCopiesToANewFileOnly();
  }
  {
    SCOPED_TRACE("KilledLoadsLeaveAViewThatUpdates");
    KilledLoadsLeaveAViewThatUpdates();
  }
}

// Last: the views removed here take their checkouts in "/t" with them.
TEST_F(CmdViewCmd, ViewsAreMadeNamedAndRemoved) {
  {
    SCOPED_TRACE("DefaultTagAndColocatedStorage");
    DefaultTagAndColocatedStorage();
  }
  {
    SCOPED_TRACE("MkviewRefusalsMakeNothing");
    MkviewRefusalsMakeNothing();
  }
  {
    SCOPED_TRACE("StorageLocationNamesAndOwnership");
    StorageLocationNamesAndOwnership();
  }
  {
    SCOPED_TRACE("PwvNamesTheViews");
    PwvNamesTheViews();
  }
  {
    SCOPED_TRACE("KilledMkviewNeverLeavesATagWithoutStorage");
    KilledMkviewNeverLeavesATagWithoutStorage();
  }
  {
    SCOPED_TRACE("RmviewAsksThenRemoves");
    RmviewAsksThenRemoves();
  }
  {
    SCOPED_TRACE("RmviewUuidRemovesReferences");
    RmviewUuidRemovesReferences();
  }
  {
    // Last: it names a derived object in "/t".
    SCOPED_TRACE("SynchronizeBringsTheViewAndRepositoryInStep");
    SynchronizeBringsTheViewAndRepositoryInStep();
  }
}

}  // namespace
