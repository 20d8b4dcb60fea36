// Reuse of derived objects over two snapshot views A and B of one
// repository: A's builds store their derived objects there, a second build
// in A reuses them, B winks them in without running a script, and a deny
// list or a changed macro rebuilds with the reason.  A counting compiler
// wrapper logs every run outside the view roots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bldr_obj_match.h"
#include "ks/stg.h"
#include "mmake/bld.h"
#include "mmake/bldcm.h"
#include "mmake/tva.h"
#include "testing/snapshot_view.h"
#include "testing/support.h"
#include "view/view.h"
#include "view/view_bld.h"
#include "vob/vob.h"
#include "vob/vob_do.h"
#include "vob/vob_ver.h"

namespace fs = std::filesystem;

namespace {

using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

// The lookup statistics block a verbose build prints at its end.
std::string lookup_stats(const std::vector<unsigned long>& n) {
  static const char* const names[] = {"Targets looked up:\t\t",
                                      "Previous DOs evaluated:\t\t",
                                      "Same-as-prev wins:\t\t",
                                      "Previous DOs that matched:\t",
                                      "Shared candidates evaluated:\t",
                                      "Unshared candidates evaluated:\t",
                                      "Candidates with no data:\t",
                                      "Previous DO candidates:\t\t",
                                      "Shared candidates that matched:\t",
                                      "Unshared candidates that matched:\t"};
  std::string t = "\n*** Config Lookup Statistics ***\n\n";
  for (size_t i = 0; i < n.size(); ++i) t += names[i] + std::to_string(n[i]) + "\n";
  return t;
}

class BldReuse : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"bldreuse"};
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};
  std::string storage, log, cc;

  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    fs::create_directories(home.lib() / "mgrs");
    fs::create_directory_symlink(
        fs::path(tv_testing::bin_dir()) / ".." / "lib" / "mgrs" / "text_file_delta",
        home.lib() / "mgrs" / "text_file_delta");
    fs::copy_file(TVAUDIT_LIB, home.lib() / "libtvaudit.so");
    log = (work / "runs.log").string();
    cc = (work / "tvcc").string();
    // The compiler: logs its run outside every view, then concatenates.
    write_file(
        cc, "#!/bin/sh\necho \"$*\" >> " + log +
                "\nout=\nwhile [ $# -gt 0 ]; do case \"$1\" in -o) out=$2; shift 2;; -*) shift;; "
                "*) break;; esac; done\ncat \"$@\" > \"$out\"\n");
    fs::permissions(cc, fs::perms::owner_all);
    storage = (home / "var/a.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &vob));
    vob_event_info_get_curr(vob, nullptr, &ev);
    uint32_t root = 0, type = 0, dco = 0, dv = 0;
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
    ASSERT_EQ(0, vob_resolve_type(vob, 13, "text_file", 0, 0, &type));
    ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, root, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &dco));
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Makefile", "CC = " + cc +
                         "\nCFLAGS = -O0\n"
                         "prog: hello.o util.o\n\t$(CC) $(CFLAGS) -o prog hello.o util.o\n"
                         "hello.o: hello.c hello.h\n\t$(CC) $(CFLAGS) -o hello.o hello.c hello.h\n"
                         "util.o: util.c hello.h\n\t$(CC) $(CFLAGS) -o util.o util.c hello.h\n"},
        {"hello.c", "int main(void) { return util(); }\n"},
        {"util.c", "int util(void) { return 0; }\n"},
        {"hello.h", "int util(void);\n"}};
    std::vector<uint32_t> elems;
    for (const auto& [name, text] : files) {
      uint32_t e = 0;
      ASSERT_EQ(0,
                vob_elem_create_cat_pname_update(vob, dco, name.c_str(), type, &ev, &e, nullptr));
      elems.push_back(e);
    }
    ASSERT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, root, branch_of(root), nullptr, 1, 0, 0, 0,
                                 1, 0, &ev, &dv));
    for (size_t i = 0; i < files.size(); i++) {
      fs::path f = work / "data";
      uint32_t c = 0, v = 0, b = branch_of(elems[i]);
      ASSERT_EQ(0, vob_utl_checkout_pvt(vob, f.c_str(), f.c_str(), elems[i], b, 0, nullptr, 0,
                                        nullptr, 0, &ev, nullptr, nullptr, 0, &c));
      fs::remove(f);
      write_file(f.string(), files[i].second);
      ASSERT_EQ(0, vob_utl_checkin(vob, f.c_str(), nullptr, elems[i], b, nullptr, 1, 0, 0, 0, 1, 0,
                                   &ev, &v));
    }
    vob_ob_close_all();
    for (const char* tag : {"A", "B"}) {
      std::string area = (work / tag).string();
      ASSERT_EQ(0, tv_testing::make_snapshot_view((work / (std::string(tag) + ".vws")).string(),
                                                  tag, area, work / (std::string(tag) + ".cs"),
                                                  "element * /main/LATEST\nload /a\n"))
          << view_last_error();
    }
    // The builds change the repository: this process holds it no more.
    vob_ob_close_all();
  }
  void TearDown() override { vob_ob_close_all(); }
  uint32_t branch_of(uint32_t elem) {
    uint32_t b = 0;
    EXPECT_EQ(0, vob_elem_get_main_branch(vob, elem, &b));
    return b;
  }

 public:
  std::string dir_of(const char* view) { return (work / view / "a").string(); }
  tv_testing::RunResult make(const char* view, const std::vector<std::string>& args,
                             const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {TOLVANE_BIN "/tolvmake"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> e = {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                  "TMPDIR=" + work.str(),
                                  "TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc"};
    e.insert(e.end(), env.begin(), env.end());
    return tv_testing::run(argv, "", e, std::chrono::seconds(40), dir_of(view));
  }
  int runs() {
    std::string t = fs::exists(log) ? read_file(log) : "";
    int n = 0;
    for (char ch : t) n += ch == '\n';
    return n;
  }
  // tolvtool with args, run in view A's directory unless cwd names another.
  tv_testing::RunResult tool(const std::vector<std::string>& args, const std::string& cwd = "") {
    std::vector<std::string> argv = {tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, "", {}, std::chrono::seconds(40), cwd.empty() ? dir_of("A") : cwd);
  }
  void expect_db_clean() {
    vob_ob_close_all();
    auto r = tv_testing::run(
        {tv_testing::bin_dir() + "/tvdb", "check", storage + "/db/vob_db.dbd", storage + "/db"});
    EXPECT_EQ(0, r.status) << r.out << r.err;
  }
  // A new element of view A's directory, checked in, and the product's
  // tolvtool where automatic checkout looks for it.
  void new_element(const std::string& name, const std::string& text) {
    if (!fs::exists(home / "bin" / "tolvtool")) {
      fs::create_directories(home / "bin");
      fs::create_symlink(tv_testing::bin_dir() + "/tolvtool", home / "bin" / "tolvtool");
    }
    auto tool = [&](const std::vector<std::string>& args) {
      auto r = this->tool(args);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    };
    ASSERT_NO_FATAL_FAILURE(tool({"checkout", "-nc", "."}));
    write_file(dir_of("A") + "/" + name, text);
    ASSERT_NO_FATAL_FAILURE(tool({"mkelem", "-nc", "-eltype", "text_file", "-ci", name}));
    ASSERT_NO_FATAL_FAILURE(tool({"checkin", "-nc", "."}));
    vob_ob_close_all();
  }
  // The OID the view gives the file.
  std::string oid_of(const std::string& pn) {
    tbs_oid_t o{}, e{};
    uint32_t m = 0;
    if (view_get_oids(pn.c_str(), 0, &o, &e, &m) != 0) return "";
    char b[TBS_OID_STR_SIZE];
    tbs_oid_to_str(&o, b, sizeof b);
    return std::string(b) + "/" + std::to_string(m);
  }
  // One build-session run in a view over hello.o and util.o, after alter
  // (when given) set the session up: each is looked up and, where the
  // lookup says so, built (hello.o by the session's script runner, util.o
  // by the caller under a script audit).  The lookup statuses.
  std::vector<int> session_run(const char* view,
                               const std::function<void(bldcm_sess_t*)>& alter = {}) {
    const std::string lines_h = cc + " -o hello.o hello.c hello.h",
                      lines_u = cc + " -o util.o util.c hello.h";
    const char* h_line[] = {lines_h.c_str()};
    const char* u_line[] = {lines_u.c_str()};
    const char* h_deps[] = {"hello.c", "hello.h"};
    const char* u_deps[] = {"util.c", "hello.h"};
    bldcm_tgt_inst_t h_inst{2, h_deps, "hello.c", 0, 1, h_line, nullptr};
    bldcm_tgt_inst_t u_inst{2, u_deps, "util.c", 0, 1, u_line, nullptr};
    bldcm_tgt_inst_t* h_insts[] = {&h_inst};
    bldcm_tgt_inst_t* u_insts[] = {&u_inst};
    bldcm_tgt_desc_t h_desc{1, h_insts, 0, nullptr}, u_desc{1, u_insts, 0, nullptr};
    fs::current_path(dir_of(view));
    std::vector<int> got;
    int error = -1;
    bldcm_sess_t* s = bldcm_init_sess(0, &error);
    EXPECT_NE(nullptr, s) << error;
    if (!s) return got;
    if (alter) alter(s);
    int possible = 0;
    for (const char* t : {"hello.o", "util.o"}) {
      EXPECT_EQ(0, bldcm_register_tgt(s, t, t, &possible));
      EXPECT_EQ(1, possible);
    }
    EXPECT_EQ(0, bldcm_define_tgt(s, "hello.o", &h_desc));
    EXPECT_EQ(0, bldcm_define_tgt(s, "util.o", &u_desc));
    int st = bldcm_lookup_tgt(s, "hello.o", nullptr);
    got.push_back(st);
    if (st != 0 && st != 4) {
      EXPECT_EQ(2, bldcm_rebuild_tgt(s, "hello.o", nullptr, 0, 0, 0, nullptr, 0, nullptr, nullptr,
                                     nullptr));
    }
    st = bldcm_lookup_tgt(s, "util.o", nullptr);
    got.push_back(st);
    if (st != 0 && st != 4) {
      bldcm_audit_t* au = nullptr;
      EXPECT_EQ(0, bldcm_start_script_audit(s, "util.o", nullptr, &au));
      EXPECT_EQ(0, std::system(lines_u.c_str()));
      EXPECT_EQ(0, bldcm_stop_audit(s, au));
      EXPECT_EQ(2, bldcm_create_cr_dos_ip(s, "util.o", nullptr, au));
      bldcm_cleanup_audit(s, au);
    }
    bldcm_term_sess(s);
    vob_ob_close_all();
    fs::current_path(work.path());
    return got;
  }
};

TEST_F(BldReuse, ViewAReusesViewBWinksIn) {
  auto r = make("A", {"prog"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 3) << r.out;
  expect_db_clean();
  // The derived objects are in the repository: one record each.
  ASSERT_EQ(0, vob_ob_stg_pname_to_vobh(storage.c_str(), &vob));
  uint32_t root = 0;
  ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
  vob_cursor_h_t_struct* cur = nullptr;
  uint32_t dbids[8];
  int count = 0;
  ASSERT_EQ(0, vob_do_next_named_dos(vob, root, "prog", &cur, 8, dbids, &count));
  EXPECT_EQ(count, 1);
  if (cur) vob_ob_cursor_close(vob, &cur);
  vob_ob_close_all();

  // A's second build reuses everything.
  r = make("A", {"prog"}, {"TVANE_VERBOSITY=2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "`prog' is up to date.")) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Evaluating previous derived object in view for \"prog\"")) << r.out;
  EXPECT_EQ(runs(), 3);
  EXPECT_TRUE(contains(r.out, lookup_stats({3, 3, 0, 3, 0, 0, 0, 0, 0, 0}))) << r.out;

  // B winks every object in: no script runs, the files equal A's, and B's
  // object has the OID of A's derived object.
  r = make("B", {"-d", "prog"}, {"TVANE_VERBOSITY=2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 3) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "No candidate in current view for \"hello.o\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "Shopping for DO named \"hello.o\" in VOB directory")) << r.out;
  // Held by two views now: shared.
  EXPECT_TRUE(contains(r.out, "Using promoted derived object in VOB for \"prog\"")) << r.out;
  // Each target found among the repository's objects, none in B itself.
  EXPECT_TRUE(contains(r.out, lookup_stats({3, 0, 0, 0, 3, 0, 0, 0, 3, 0}))) << r.out;
  for (const char* f : {"hello.o", "util.o", "prog"}) {
    EXPECT_TRUE(contains(r.out, std::string("Wink in derived object \"") + f + "\"")) << r.out;
    EXPECT_EQ(read_file(dir_of("A") + "/" + f), read_file(dir_of("B") + "/" + f)) << f;
    std::string a = oid_of(dir_of("A") + "/" + f), b = oid_of(dir_of("B") + "/" + f);
    EXPECT_EQ(a.substr(0, a.find('/')), b.substr(0, b.find('/'))) << f;
  }
  // B's second build reuses what it winked in.
  r = make("B", {"prog"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "`prog' is up to date.")) << r.out << r.err;
  EXPECT_EQ(runs(), 3);
  expect_db_clean();
}

TEST_F(BldReuse, AllowAndDenyListsAndACommandLineMacro) {
  auto r = make("A", {"prog"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(runs(), 3);
  // An allow list without A: B builds for itself; with A: B winks in.
  r = make("B", {"hello.o"}, {"TVANE_WINKIN_VIEWS=B"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 4) << r.out << r.err;
  fs::remove(dir_of("B") + "/hello.o");
  r = make("B", {"hello.o"}, {"TVANE_WINKIN_VIEWS=B A"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 4) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Wink in derived object \"hello.o\"")) << r.out;
  // Naming A in the deny list: B builds for itself.
  r = make("B", {"-d", "util.o"}, {"TVANE_NO_WINKIN_VIEWS=A"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 5) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, "Wink in derived object")) << r.out;
  // A macro on the command line changes the script: the previous derived
  // object's record explains the mismatch with both scripts.
  r = make("A", {"hello.o", "CFLAGS=-O2"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 6) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Cannot reuse \"hello.o\" - build script mismatch")) << r.out;
  EXPECT_TRUE(contains(r.out, "< " + cc + " -O2 -o hello.o hello.c hello.h")) << r.out;
  EXPECT_TRUE(contains(r.out, "> " + cc + " -O0 -o hello.o hello.c hello.h")) << r.out;
  expect_db_clean();
}

// The builder killed while storing (data copied, record not yet made; or
// the record made, counts not yet): the repository checks clean, no record
// names derived objects that are not there, and the next build completes.
TEST_F(BldReuse, KilledWhileStoringLeavesACleanRepository) {
  for (const char* point : {"do_create_containers_copied", "do_create_before_counts"}) {
    SCOPED_TRACE(point);
    fs::remove(dir_of("A") + "/hello.o");
    fs::remove(dir_of("A") + "/.tvmake.state");
    // -V: no winkin of what the last round stored, so the script runs.
    auto r = make("A", {"-V", "hello.o"}, {std::string("TVANE_FAULT_POINT=") + point});
    EXPECT_EQ(r.status, 128 + 9) << r.out << r.err;
    expect_db_clean();
    ASSERT_EQ(0, vob_ob_stg_pname_to_vobh(storage.c_str(), &vob));
    uint32_t root = 0, dbids[8];
    int count = 0;
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
    vob_cursor_h_t_struct* cur = nullptr;
    vob_do_next_named_dos(vob, root, "hello.o", &cur, 8, dbids, &count);
    if (cur) vob_ob_cursor_close(vob, &cur);
    for (int i = 0; i < count; i++) {
      char cont[1024];
      // Every stored object has its data.
      EXPECT_EQ(0, vob_do_container_pname(vob, dbids[i], sizeof cont, cont));
      EXPECT_TRUE(fs::exists(cont)) << cont;
    }
    vob_ob_close_all();
    r = make("A", {"hello.o"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir_of("A") + "/hello.o"));
    expect_db_clean();
  }
}

// Winkin killed with the copy written beside its destination: no torn file
// in the view, and the next build winks in whole files without a script.
TEST_F(BldReuse, WinkinKilledMidCopyThenCompletes) {
  auto r = make("A", {"prog"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = make("B", {"prog"}, {"TVANE_FAULT_POINT=os.clone.before_rename"});
  EXPECT_EQ(r.status, 128 + 9) << r.out << r.err;
  EXPECT_FALSE(fs::exists(dir_of("B") + "/hello.o"));
  r = make("B", {"prog"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 3) << r.out;
  for (const char* f : {"hello.o", "util.o", "prog"})
    EXPECT_EQ(read_file(dir_of("A") + "/" + f), read_file(dir_of("B") + "/" + f)) << f;
  expect_db_clean();
}

// A header checked out and edited in A: A rebuilds what used it (the
// dependency is now private to the view), B still winks in A's first
// objects.  An unknown tag in the allow list is warned about and ignored;
// -n only says what it would wink in; -V never shops.
TEST_F(BldReuse, CheckedOutHeaderAllowListNoExecuteAndViewOnly) {
  auto r = make("A", {"hello.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string first = read_file(dir_of("A") + "/hello.o");

  r = make("B", {"-n", "hello.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Would wink in derived object \"hello.o\"")) << r.out;
  EXPECT_FALSE(fs::exists(dir_of("B") + "/hello.o"));

  r = make("B", {"-V", "hello.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  fs::remove(dir_of("B") + "/hello.o");

  std::vector<std::string> argv = {tv_testing::bin_dir() + "/tolvtool", "checkout", "-nc",
                                   "hello.h"};
  auto co = tv_testing::run(argv, "", {}, std::chrono::seconds(40), dir_of("A"));
  ASSERT_EQ(co.status, 0) << co.out << co.err;
  write_file(dir_of("A") + "/hello.h", "int util(void); /* edited */\n");
  r = make("A", {"hello.o"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 3) << r.out;
  EXPECT_TRUE(contains(r.out, "Cannot reuse \"hello.o\" - version mismatch for \"hello.h\""))
      << r.out;

  r = make("B", {"hello.o"}, {"TVANE_WINKIN_VIEWS=nosuchview"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 3) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Unable to lookup view \"nosuchview\" for winkin views list"))
      << r.err;
  EXPECT_EQ(read_file(dir_of("B") + "/hello.o"), first);
  expect_db_clean();
}

// A locked repository: with TVANE_BLD_NOWAIT the winkin fails and B
// builds for itself; without it B waits for the unlock, tries once more and
// says so.
TEST_F(BldReuse, LockedRepositoryFailsWithNowaitOrIsWaitedFor) {
  auto r = make("A", {"hello.o", "util.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto l = tool({"lock", "vob:/vobs/a"});
  ASSERT_EQ(l.status, 0) << l.out << l.err;
  r = make("B", {"hello.o"}, {"TVANE_BLD_NOWAIT=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "View wink in operation failed - VOB is locked")) << r.err;
  EXPECT_TRUE(contains(r.out, "Unable to wink in derived object \"hello.o\"")) << r.out;
  EXPECT_EQ(runs(), 3) << r.out;
  std::thread unlocker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    tool({"unlock", "vob:/vobs/a"});
  });
  r = make("B", {"util.o"});
  unlocker.join();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Wink in succeeded.")) << r.out << r.err;
  EXPECT_EQ(runs(), 3) << r.out;
  EXPECT_EQ(read_file(dir_of("A") + "/util.o"), read_file(dir_of("B") + "/util.o"));
}

// An incremental target's record carries the flag, so the next build
// reuses it instead of refusing the mismatch with the directive.
// The record of a build in the view names the repository versions the
// script read (with their elements, in the repository), the makefile when
// the makefile asks for it (not critical), the repository's root
// directory, and the derived object; crdump and catcr show them.
TEST_F(BldReuse, RecordNamesVersionsReadAndTheMakefile) {
  write_file(dir_of("A") + "/cr.mk", ".MAKEFILES_IN_CONFIG_REC: %.o\nhello.o: hello.c hello.h\n\t" +
                                         cc + " -o hello.o hello.c hello.h\n");
  auto r = make("A", {"-f", "cr.mk", "hello.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto dump = tv_testing::run({TOLVANE_BIN "/crdump", "hello.o"}, "", {}, std::chrono::seconds(40),
                              dir_of("A"));
  ASSERT_EQ(dump.status, 0) << dump.err;
  // The object lines, OIDs and times left out.
  std::string objs;
  std::istringstream in(dump.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("object ", 0) != 0) continue;
    size_t t = line.find(" mtime ");
    objs += line.substr(0, t) + "\n";
  }
  EXPECT_EQ(objs,
            "object 0:  vob 0 mtype 3 ftype 2 flags 0x10\n"
            "object 1: hello.c vob 0 mtype 8 ftype 1 flags 0x7\n"
            "object 2: hello.h vob 0 mtype 8 ftype 1 flags 0x7\n"
            "object 3: cr.mk vob 65535 mtype 19 ftype 1 flags 0x102\n"
            "object 4: hello.o vob 0 mtype 9 ftype 1 flags 0xaa\n"
            "object 5: " TOLVANE_SOURCE
            "/bin/mmake/etc/builtin.mk vob 65535 mtype 0 ftype 1 flags 0x102\n")
      << dump.out;
  auto cat = tv_testing::run({tv_testing::bin_dir() + "/tolvtool", "catcr", "hello.o"}, "", {},
                             std::chrono::seconds(40), dir_of("A"));
  ASSERT_EQ(cat.status, 0) << cat.out << cat.err;
  EXPECT_TRUE(contains(cat.out, "hello.c@@/main/1")) << cat.out;
  EXPECT_TRUE(contains(cat.out, "hello.h@@/main/1")) << cat.out;
  EXPECT_TRUE(contains(cat.out, "hello.o@@")) << cat.out;
  expect_db_clean();
}

// A build with automatic checkout (-c) that replaces a loaded version
// checks it out first with the product's tolvtool; with TVANE_AUTO_DO_CI
// the derived object built over it is checked in afterwards.
TEST_F(BldReuse, AutomaticCheckoutAndCheckin) {
  ASSERT_NO_FATAL_FAILURE(new_element("gen.txt", "old\n"));
  write_file(dir_of("A") + "/gen.mk", "gen.txt: hello.c\n\tcat hello.c > gen.txt\n");
  fs::last_write_time(dir_of("A") + "/hello.c",
                      fs::last_write_time(dir_of("A") + "/gen.txt") + std::chrono::hours(1));
  auto r =
      make("A", {"-c", "-f", "gen.mk", "gen.txt", "TVANE_AUTO_DO_CI=1"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out,
                       "/tolvtool checkout -ptime -c make-auto-derived-object-checkout "
                       "gen.txt"))
      << r.out << r.err;
  EXPECT_TRUE(contains(r.out,
                       "/tolvtool checkin -ptime -ident -c "
                       "make-auto-derived-object-checkin gen.txt"))
      << r.out << r.err;
  EXPECT_EQ(read_file(dir_of("A") + "/gen.txt"), read_file(dir_of("A") + "/hello.c"));
  auto ls = tool({"ls", "gen.txt"});
  EXPECT_TRUE(contains(ls.out, "gen.txt@@/main/2")) << ls.out << ls.err;
  // A target that is no version is never checked out.
  r = make("A", {"-c", "hello.o", "TVANE_AUTO_DO_CI=1"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, "tolvtool check")) << r.out;
  expect_db_clean();
}

// A winkin under automatic checkout over a loaded version checks the
// version out before replacing it, and with TVANE_AUTO_DO_CI checks the
// winked-in derived object in; no script runs.
TEST_F(BldReuse, WinkinOverALoadedVersionChecksItOut) {
  ASSERT_NO_FATAL_FAILURE(new_element("gen.txt", "old\n"));
  write_file(dir_of("A") + "/gen.mk", "gen.txt: hello.c\n\t" + cc + " -o gen.txt hello.c\n");
  auto r = make("A", {"-c", "-f", "gen.mk", "gen.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(runs(), 1);
  auto u = tool({"unco", "-rm", "gen.txt"});
  ASSERT_EQ(u.status, 0) << u.out << u.err;
  ASSERT_EQ(read_file(dir_of("A") + "/gen.txt"), "old\n");
  r = make("A", {"-c", "-f", "gen.mk", "gen.txt", "TVANE_AUTO_DO_CI=1"}, {"TVANE_VERBOSITY=2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Wink in derived object \"gen.txt\"")) << r.out;
  size_t co = r.out.find("checkout -ptime -c make-auto-derived-object-checkout gen.txt");
  size_t wi = r.out.find("Wink in derived object \"gen.txt\"");
  EXPECT_NE(co, std::string::npos) << r.out << r.err;
  EXPECT_LT(co, wi) << r.out;
  EXPECT_TRUE(contains(r.out, "checkin -ptime -ident -c make-auto-derived-object-checkin gen.txt"))
      << r.out << r.err;
  EXPECT_EQ(read_file(dir_of("A") + "/gen.txt"), read_file(dir_of("A") + "/hello.c"));
  auto ls = tool({"ls", "gen.txt"});
  EXPECT_TRUE(contains(ls.out, "gen.txt@@/main/2")) << ls.out << ls.err;
  expect_db_clean();
}

TEST_F(BldReuse, IncrementalTargetRecordsItsFlag) {
  write_file(dir_of("A") + "/inc.mk",
             ".INCREMENTAL_TARGET: lib.a\nlib.a: hello.c\n\t" + cc + " -o lib.a hello.c\n");
  auto r = make("A", {"-f", "inc.mk", "lib.a"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 1);
  r = make("A", {"-f", "inc.mk", "lib.a"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 1) << r.out;
  EXPECT_FALSE(contains(r.out, "mismatch between config record flag")) << r.out;
}

// Five stored objects of util.o, each built over another version of
// hello.h; B, with hello.h checked out and edited, matches none: the fourth
// mismatch is remarked on once, and B builds for itself.
TEST_F(BldReuse, FourthMismatchIsRemarkedOnOnce) {
  auto tool = [&](const std::vector<std::string>& args) {
    auto r = this->tool(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  };
  auto r = make("A", {"util.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (int i = 2; i <= 5; i++) {
    tool({"checkout", "-nc", "hello.h"});
    write_file(dir_of("A") + "/hello.h", "int util(void); /* " + std::to_string(i) + " */\n");
    tool({"checkin", "-nc", "hello.h"});
    r = make("A", {"util.o"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  ASSERT_EQ(runs(), 5);
  std::vector<std::string> argv = {tv_testing::bin_dir() + "/tolvtool", "checkout", "-nc",
                                   "hello.h"};
  auto co = tv_testing::run(argv, "", {}, std::chrono::seconds(40), dir_of("B"));
  ASSERT_EQ(co.status, 0) << co.out << co.err;
  write_file(dir_of("B") + "/hello.h", "int util(void); /* B */\n");
  r = make("B", {"util.o"}, {"TVANE_VERBOSITY=3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 6);
  const std::string remark =
      "4 config-mismatches for target \"util.o\" is a surprisingly large amount.";
  size_t at = r.err.find(remark);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(remark, at + 1), std::string::npos) << r.err;
  EXPECT_TRUE(contains(r.err, "This may represent a defect in derived object shopping.")) << r.err;
  EXPECT_TRUE(contains(r.out, "Cannot reuse \"util.o\" - version mismatch for \"hello.h\""))
      << r.out;
}

// A header checked out and edited in B: the first target's candidate
// mismatches on it, which makes it a trouble maker of the session, and the
// next target's candidate that used the old header is passed over without
// a match.  Both are built in B.
TEST_F(BldReuse, TroubleMakersPassOverCandidates) {
  auto r = make("A", {"hello.o", "util.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(runs(), 2);
  auto co = tv_testing::run({tv_testing::bin_dir() + "/tolvtool", "checkout", "-nc", "hello.h"}, "",
                            {}, std::chrono::seconds(40), dir_of("B"));
  ASSERT_EQ(co.status, 0) << co.out << co.err;
  write_file(dir_of("B") + "/hello.h", "int util(void); /* B */\n");
  r = make("B", {"hello.o", "util.o"}, {"TVANE_VERBOSITY=3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 4) << r.out;
  EXPECT_TRUE(contains(r.out, "Cannot reuse \"hello.o\" - version mismatch for \"hello.h\""))
      << r.out;
  EXPECT_FALSE(contains(r.out, "Cannot reuse \"util.o\" - version mismatch")) << r.out;
}

// A stored object whose data is gone is deleted while shopping, unless
// TVMAKE_PURE_SHOPPING keeps the repository as it is.
TEST_F(BldReuse, CandidateWithoutDataIsDeletedUnlessPureShopping) {
  auto r = make("A", {"hello.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto stored = [&] {
    vob_ob_close_all();
    EXPECT_EQ(0, vob_ob_stg_pname_to_vobh(storage.c_str(), &vob));
    uint32_t root = 0, dbids[8];
    int count = 0;
    vob_ob_get_root_nsdir_elem(vob, &root);
    vob_cursor_h_t_struct* cur = nullptr;
    vob_do_next_named_dos(vob, root, "hello.o", &cur, 8, dbids, &count);
    if (cur) vob_ob_cursor_close(vob, &cur);
    std::vector<uint32_t> out(dbids, dbids + count);
    return out;
  };
  auto dos = stored();
  ASSERT_EQ(dos.size(), 1u);
  char cont[1024];
  ASSERT_EQ(0, vob_do_container_pname(vob, dos[0], sizeof cont, cont));
  vob_ob_close_all();
  fs::permissions(fs::path(cont).parent_path(), fs::perms::owner_all);
  fs::remove(cont);
  r = make("B", {"hello.o"}, {"TVMAKE_PURE_SHOPPING=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2);
  EXPECT_EQ(stored().size(), 2u);  // A's, kept, and B's new one
  // Without it the next shopping (another script: nothing matches, every
  // candidate is seen) deletes A's object.
  vob_ob_close_all();
  fs::remove(dir_of("B") + "/hello.o");
  r = make("B", {"hello.o", "CFLAGS=-O2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 3) << r.out;
  auto left = stored();
  EXPECT_EQ(std::count(left.begin(), left.end(), dos[0]), 0);
  vob_ob_close_all();
  expect_db_clean();
}

// .NO_WINK_IN names a target B then builds for itself; the same makefile
// without it winks in.  A derived object copied with cp over the target in
// B is told as a copy, another file in the way as no derived object; both
// are replaced by a winkin.
TEST_F(BldReuse, NoWinkInListAndACopiedFile) {
  auto r = make("A", {"hello.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string rule = "CC = " + cc + "\nCFLAGS = -O0\nhello.o: hello.c hello.h\n" +
                           "\t$(CC) $(CFLAGS) -o hello.o hello.c hello.h\n";
  write_file(dir_of("B") + "/nw.mk", ".NO_WINK_IN: hello.o\n" + rule);
  write_file(dir_of("B") + "/w.mk", rule);
  r = make("B", {"-f", "nw.mk", "hello.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  EXPECT_FALSE(contains(r.out, "Wink in derived object")) << r.out;
  fs::remove(dir_of("B") + "/hello.o");
  fs::copy_file(dir_of("A") + "/hello.o", dir_of("B") + "/hello.o");
  r = make("B", {"-f", "w.mk", "hello.o"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  EXPECT_TRUE(contains(r.out, "Cannot reuse \"hello.o\" - copy of derived object")) << r.out;
  EXPECT_FALSE(contains(r.out, "not a VOB derived object")) << r.out;
  EXPECT_TRUE(contains(r.out, "Wink in derived object \"hello.o\"")) << r.out;
  fs::remove(dir_of("B") + "/hello.o");
  write_file(dir_of("B") + "/hello.o", "not an object\n");
  r = make("B", {"-f", "w.mk", "hello.o"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  EXPECT_TRUE(contains(r.out, "Cannot reuse \"hello.o\" - not a VOB derived object")) << r.out;
  EXPECT_EQ(read_file(dir_of("A") + "/hello.o"), read_file(dir_of("B") + "/hello.o"));
}

// A sibling list that names the target itself says so (its warning flag)
// and changes nothing: A reuses, B winks in; a pattern with a stem is
// quiet.
TEST_F(BldReuse, SiblingListsNamingTheTargetItselfWarn) {
  auto r = make("A", {"hello.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string rule = "CC = " + cc + "\nCFLAGS = -O0\nhello.o: hello.c hello.h\n" +
                           "\t$(CC) $(CFLAGS) -o hello.o hello.c hello.h\n";
  write_file(dir_of("A") + "/si.mk", ".SIBLING_IGNORED_FOR_REUSE: hello.o\n" + rule);
  r = make("A", {"-f", "si.mk", "hello.o"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 1) << r.out;
  EXPECT_TRUE(contains(r.err, "Target \"hello.o\" matches \"sibling ignored\" list")) << r.err;
  EXPECT_TRUE(contains(r.err, "Will not ignore non-sibling \"hello.o\"")) << r.err;
  write_file(dir_of("B") + "/ir.mk", ".INCREMENTAL_REPOSITORY_SIBLING: hello.o\n" + rule);
  write_file(dir_of("B") + "/irp.mk", ".INCREMENTAL_REPOSITORY_SIBLING: %.o\n" + rule);
  r = make("B", {"-f", "irp.mk", "hello.o"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 1) << r.out;
  EXPECT_FALSE(contains(r.err, "incremental repository sibling")) << r.err;
  fs::remove(dir_of("B") + "/hello.o");
  r = make("B", {"-f", "ir.mk", "hello.o"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 1) << r.out;
  EXPECT_TRUE(contains(r.out, "Wink in derived object \"hello.o\"")) << r.out;
  EXPECT_TRUE(contains(r.err, "Target \"hello.o\" matches \"incremental repository sibling\" list"))
      << r.err;
  EXPECT_TRUE(contains(r.err, "Non-sibling \"hello.o\" will not disable winkins")) << r.err;
}

// The version-0 rule over a real repository: version 0 of a branch grown
// from the recorded version stands for it (also over two such branches);
// a later version on the branch does not, nor anything with
// TVANE_BRANCH0_REUSE set.
TEST_F(BldReuse, VersionZeroOfABranchStandsForItsOrigin) {
  ASSERT_EQ(0, vob_ob_stg_pname_to_vobh(storage.c_str(), &vob));
  vob_event_info_get_curr(vob, nullptr, &ev);
  tbs_oid_t eo{}, vo{};
  uint32_t mt = 0, elem = 0, main = 0, v1 = 0, brtype = 0, brtype2 = 0, dev = 0, dev2 = 0;
  ASSERT_EQ(0, view_get_oids((dir_of("A") + "/hello.c").c_str(), 0, &vo, &eo, &mt));
  ASSERT_EQ(0, vob_obj_oid_to_dbid(vob, &eo, &elem));
  main = branch_of(elem);
  ASSERT_EQ(0, vob_branch_get_ver(vob, main, 1, &v1));
  tbs_oid_t v1_oid{};
  vob_obj_get_oid(vob, v1, &v1_oid);
  ASSERT_EQ(0, vob_brtype_create(vob, "dev", 0, &ev, &brtype));
  ASSERT_EQ(0, vob_brtype_create(vob, "dev2", 0, &ev, &brtype2));
  ASSERT_EQ(0, vob_elem_create_branch(vob, v1, brtype, &ev, &dev));
  uint32_t d0 = 0, d20 = 0;
  ASSERT_EQ(0, vob_branch_get_ver(vob, dev, 0, &d0));
  ASSERT_EQ(0, vob_elem_create_branch(vob, d0, brtype2, &ev, &dev2));
  ASSERT_EQ(0, vob_branch_get_ver(vob, dev2, 0, &d20));
  tbs_oid_t d0_oid{}, d20_oid{}, v0_oid{};
  vob_obj_get_oid(vob, d0, &d0_oid);
  vob_obj_get_oid(vob, d20, &d20_oid);
  uint32_t v0 = 0;
  ASSERT_EQ(0, vob_branch_get_ver(vob, main, 0, &v0));
  vob_obj_get_oid(vob, v0, &v0_oid);
  EXPECT_EQ(1, bldr_obj_version0_accepts(vob, "hello.c", d0_oid, v1_oid));
  EXPECT_EQ(1, bldr_obj_version0_accepts(vob, "hello.c", d20_oid, v1_oid));
  EXPECT_EQ(0, bldr_obj_version0_accepts(vob, "hello.c", d0_oid, v0_oid));
  EXPECT_EQ(0, bldr_obj_version0_accepts(vob, "hello.c", v1_oid, v1_oid));
  {
    tv_testing::ScopedEnv off("TVANE_BRANCH0_REUSE", "1");
    EXPECT_EQ(0, bldr_obj_version0_accepts(vob, "hello.c", d0_oid, v1_oid));
  }
  vob_ob_close_all();
}

// A directory target and a source named as a goal keep the time rule in a
// view: the directory is made once, the source is up to date.
TEST_F(BldReuse, DirectoryTargetsAndSourcesKeepTheTimeRule) {
  write_file(dir_of("A") + "/d.mk", "out: hello.c\n\tmkdir out\n");
  auto r = make("A", {"-f", "d.mk", "out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = make("A", {"-f", "d.mk", "out"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  r = make("A", {"hello.c"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// A build in a directory below the repository's root names its objects
// so that the next build finds them again.
TEST_F(BldReuse, BuildInASubdirectoryIsReused) {
  fs::create_directories(dir_of("A") + "/sub");
  write_file(dir_of("A") + "/sub/x.mk", "x.o: ../hello.c\n\t" + cc + " -o x.o ../hello.c\n");
  std::vector<std::string> argv = {TOLVANE_BIN "/tolvmake", "-f", "x.mk", "x.o"};
  std::vector<std::string> env = {
      "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0", "TMPDIR=" + work.str(),
      "TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc", "TVANE_VERBOSITY=1"};
  auto r = tv_testing::run(argv, "", env, std::chrono::seconds(40), dir_of("A") + "/sub");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = tv_testing::run(argv, "", env, std::chrono::seconds(40), dir_of("A") + "/sub");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 1) << r.out << r.err;
}

// Built in a view-private directory, the object stays the view's own:
// its record is kept in the view, so it is listed and its record shown;
// removed, it is an ordinary view file and its record goes.
// Objects made in a view-private directory are named in the nearest
// repository directory above it by their path from there: the listings and
// record commands find them through the view-private directory, the
// repository directory's own listing leaves them out, and another view
// winks them in, making the directories it lacks.
TEST_F(BldReuse, ObjectsOfViewPrivateDirectoriesAreNamedInTheRepositoryDirectoryAbove) {
  const std::string mk = "x.o: ../hello.c\n\t" + cc + " -o x.o ../hello.c\ny.o: ../util.c\n\t" +
                         cc + " -o y.o ../util.c\n";
  for (const char* v : {"A", "B"}) {
    fs::create_directories(dir_of(v) + "/sub");
    write_file(dir_of(v) + "/sub/x.mk", mk);
  }
  std::vector<std::string> env = {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                  "TMPDIR=" + work.str(),
                                  "TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc"};
  auto sub_make = [&](const char* v, const std::vector<std::string>& more) {
    std::vector<std::string> e = env;
    e.insert(e.end(), more.begin(), more.end());
    return tv_testing::run({TOLVANE_BIN "/tolvmake", "-f", "x.mk", "x.o", "y.o"}, "", e,
                           std::chrono::seconds(40), dir_of(v) + "/sub");
  };
  auto r = sub_make("A", {"TVANE_VERBOSITY=3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2);
  EXPECT_TRUE(contains(r.out + r.err, "Converting DO \"" + dir_of("A") + "/sub/x.o\" to DO "))
      << r.out << r.err;
  EXPECT_TRUE(contains(r.out + r.err, " in junk dir sub/x.o\n")) << r.out << r.err;
  ASSERT_EQ(0, vob_ob_stg_pname_to_vobh(storage.c_str(), &vob));
  uint32_t root = 0, dbids[4];
  ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
  for (const char* name : {"sub/x.o", "sub/y.o"}) {
    vob_cursor_h_t_struct* cur = nullptr;
    int count = 0;
    ASSERT_EQ(0, vob_do_next_named_dos(vob, root, name, &cur, 4, dbids, &count));
    EXPECT_EQ(count, 1) << name;
    if (cur) vob_ob_cursor_close(vob, &cur);
  }
  vob_ob_close_all();
  auto tool = [&](const std::vector<std::string>& args) {
    return this->tool(args, dir_of("A") + "/sub");
  };
  r = tool({"lsdo", "-short"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "x.o\ny.o\n");
  EXPECT_EQ(tool({"lsdo", "-short", "-nshareable_dos"}).out, "");
  EXPECT_EQ(tool({"lsdo", "-short", "-me"}).out, "x.o\ny.o\n");
  // The repository directory lists its own objects only; a recursive
  // listing reaches them in their directory.
  EXPECT_EQ(this->tool({"lsdo", "-short"}).out, "") << this->tool({"lsdo", "-short"}).err;
  EXPECT_EQ(this->tool({"lsdo", "-short", "-recurse"}).out, "sub/x.o\nsub/y.o\n");
  r = tool({"diffcr", "x.o", "y.o"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "< /vobs/a/hello.c@@/main/1")) << r.out;
  EXPECT_TRUE(contains(r.out, "> /vobs/a/util.c@@/main/1")) << r.out;
  r = tool({"catcr", "x.o"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "/vobs/a/hello.c@@/main/1")) << r.out;
  EXPECT_TRUE(contains(r.out, " -o x.o ../hello.c\n")) << r.out;
  // A's second build reuses them.
  r = sub_make("A", {});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  // B winks both in: no script runs, the files and identities are A's.
  r = sub_make("B", {"TVANE_VERBOSITY=2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out << r.err;
  EXPECT_TRUE(contains(
      r.out, "Shopping for DO named \"sub/x.o\" in VOB directory \"" + dir_of("B") + "\"\n"))
      << r.out;
  for (const char* f : {"x.o", "y.o"}) {
    const std::string a = dir_of("A") + "/sub/" + f, b = dir_of("B") + "/sub/" + f;
    EXPECT_EQ(read_file(a), read_file(b)) << f;
    std::string oa = oid_of(a), ob = oid_of(b);
    EXPECT_EQ(oa.substr(0, oa.find('/')), ob.substr(0, ob.find('/'))) << f;
  }
  EXPECT_EQ(tool({"lsdo", "-short"}).out, "x.o\ny.o\n");
  // Removed, the object is no derived object there any more; the file stays.
  r = tool({"rmdo", "x.o"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Removed derived object \"x.o\".\n");
  EXPECT_TRUE(fs::exists(dir_of("A") + "/sub/x.o"));
  expect_db_clean();
}

// A script that makes its own directories below the repository's: the
// other view has none of them and gets them from the winkin.
TEST_F(BldReuse, WinkinMakesTheViewPrivateDirectoriesItLacks) {
  const std::string mk =
      "gen/deep/z.o: hello.c\n\tmkdir -p gen/deep\n\t" + cc + " -o gen/deep/z.o hello.c\n";
  for (const char* v : {"A", "B"}) write_file(dir_of(v) + "/g.mk", mk);
  auto r = make("A", {"-f", "g.mk", "gen/deep/z.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(runs(), 1);
  ASSERT_FALSE(fs::exists(dir_of("B") + "/gen"));
  r = make("B", {"-f", "g.mk", "gen/deep/z.o"}, {"TVANE_VERBOSITY=3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Wink in derived object \"gen/deep/z.o\"")) << r.out;
  EXPECT_TRUE(
      contains(r.out + r.err, "junkdir create hook invalidating tolvmake's stat cache for \"" +
                                  dir_of("B") + "/gen/deep\""))
      << r.out << r.err;
  EXPECT_EQ(read_file(dir_of("A") + "/gen/deep/z.o"), read_file(dir_of("B") + "/gen/deep/z.o"));
  // B's next build finds it where it is.
  r = make("B", {"-f", "g.mk", "gen/deep/z.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "`gen/deep/z.o' is up to date.")) << r.out;
  EXPECT_EQ(runs(), 1);
  expect_db_clean();
}

// A repository that cannot take a build's objects (its derived-object
// pool is in the way) leaves them to the view with their record; a winkin
// once it can promotes them to the repository, where another view finds
// them to reuse.
TEST_F(BldReuse, ObjectsTheRepositoryDidNotTakeArePromotedByWinkin) {
  // One step making two objects.
  const std::string mk =
      "both: hello.c\n\t" + cc + " -o both hello.c\n\t" + cc + " -o side hello.c\n";
  write_file(dir_of("A") + "/sib.mk", mk);
  write_file(dir_of("B") + "/sib.mk", mk);
  const std::string pool = storage + "/d/ddft", aside = storage + "/d/ddft.aside";
  if (fs::exists(pool)) fs::rename(pool, aside);
  write_file(pool, "not a directory\n");
  auto r = make("A", {"-f", "sib.mk", "both"});
  fs::remove(pool);
  if (fs::exists(aside)) fs::rename(aside, pool);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Unable to store derived objects of")) << r.err;
  r = tool({"lsdo", "-short", "-nshareable_dos"});
  EXPECT_EQ(r.out, "both\nside\n") << r.err;
  r = tool({"winkin", "-print", "both"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Would wink in derived object \"both\"\n");
  EXPECT_EQ(tool({"lsdo", "-short", "-nshareable_dos"}).out, "both\nside\n");
  // A refused destination promotes nothing.
  r = tool({"winkin", "-out", "Makefile", "both"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "There is already an object at the destination pathname")) << r.err;
  EXPECT_EQ(tool({"lsdo", "-short", "-nshareable_dos"}).out, "both\nside\n");
  // The object and its sibling go to the repository together.
  r = tool({"winkin", "both"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Promoting unshared derived object \"both\".\n");
  EXPECT_EQ(tool({"lsdo", "-short", "-nshareable_dos"}).out, "");
  EXPECT_EQ(tool({"lsdo", "-short"}).out, "both\nside\n");
  r = tool({"lsdo", "-long", "side"});
  EXPECT_TRUE(contains(r.out, "  references: 1\n")) << r.out << r.err;
  r = tool({"catcr", "side"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "/vobs/a/hello.c@@/main/1")) << r.out;
  EXPECT_TRUE(contains(r.out, "/vobs/a/both@@")) << r.out;
  EXPECT_TRUE(contains(r.out, "/vobs/a/side@@")) << r.out;
  // View B reuses what A promoted, the sibling with it.
  const int before = runs();
  r = make("B", {"-f", "sib.mk", "both"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), before) << r.out;
  EXPECT_EQ(read_file(dir_of("A") + "/side"), read_file(dir_of("B") + "/side"));
  expect_db_clean();
}

// A makefile dependency the script never reads (a stamp rule's input) is
// in the record: changing it rebuilds, leaving it alone reuses.
TEST_F(BldReuse, UnreadMakefileDependencyStillDecides) {
  write_file(dir_of("A") + "/notes.txt", "one\n");
  write_file(dir_of("A") + "/s.mk", "stamp: notes.txt hello.c\n\t" + cc + " -o stamp\n");
  auto r = make("A", {"-f", "s.mk", "stamp"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = make("A", {"-f", "s.mk", "stamp"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 1) << r.out;
  write_file(dir_of("A") + "/notes.txt", "two\n");
  fs::last_write_time(dir_of("A") + "/notes.txt",
                      fs::last_write_time(dir_of("A") + "/notes.txt") + std::chrono::hours(1));
  r = make("A", {"-f", "s.mk", "stamp"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  EXPECT_TRUE(contains(r.out, "Cannot reuse \"stamp\" - version mismatch for \"notes.txt\""))
      << r.out;
}

// A dependency found along the search path (VPATH) is the one the lookup
// and the record name: changing it rebuilds, leaving it alone reuses.
TEST_F(BldReuse, SearchPathDependencyDecides) {
  fs::create_directories(dir_of("A") + "/src");
  write_file(dir_of("A") + "/src/notes.txt", "one\n");
  write_file(dir_of("A") + "/v.mk",
             "VPATH = src\nstamp: notes.txt hello.c\n\t" + cc + " -o stamp\n");
  auto r = make("A", {"-f", "v.mk", "stamp"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = make("A", {"-f", "v.mk", "stamp"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 1) << r.out;
  write_file(dir_of("A") + "/src/notes.txt", "two\n");
  fs::last_write_time(dir_of("A") + "/src/notes.txt",
                      fs::last_write_time(dir_of("A") + "/src/notes.txt") + std::chrono::hours(1));
  r = make("A", {"-f", "v.mk", "stamp"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  EXPECT_TRUE(contains(r.out, "src/notes.txt")) << r.out;
}

// A dependency added to the rule that the old record never used: the
// previous derived object cannot stand, and says which dependency.
TEST_F(BldReuse, NewMakefileDependencyRebuilds) {
  write_file(dir_of("A") + "/s.mk", "stamp: hello.c\n\t" + cc + " -o stamp\n");
  auto r = make("A", {"-f", "s.mk", "stamp"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  write_file(dir_of("A") + "/s.mk", "stamp: hello.c util.c\n\t" + cc + " -o stamp\n");
  r = make("A", {"-f", "s.mk", "stamp"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  EXPECT_TRUE(
      contains(r.out, "Candidate did not use current version of Makefile dependency \"util.c\""))
      << r.out;
  r = make("A", {"-f", "s.mk", "stamp"});
  EXPECT_EQ(runs(), 2) << r.out;
  // An order-only dependency added (GNU make's form) takes no part.
  write_file(dir_of("A") + "/s.mk", "stamp: hello.c util.c | hello.h\n\t" + cc + " -o stamp\n");
  r = make("A", {"-C", "gnu", "-f", "s.mk", "stamp"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
}

// A script that makes a second file besides its target: winkin brings the
// sibling along, and B's next build reuses both.
TEST_F(BldReuse, SiblingsAreWinkedInWithTheTarget) {
  const std::string mk =
      "both: hello.c\n\t" + cc + " -o both hello.c\n\t" + cc + " -o side hello.c\n";
  write_file(dir_of("A") + "/sib.mk", mk);
  write_file(dir_of("B") + "/sib.mk", mk);
  auto r = make("A", {"-f", "sib.mk", "both"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(runs(), 2);
  r = make("B", {"-f", "sib.mk", "both"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  EXPECT_TRUE(contains(r.out, "Wink in derived object \"side\"")) << r.out;
  EXPECT_EQ(read_file(dir_of("A") + "/side"), read_file(dir_of("B") + "/side"));
  r = make("B", {"-f", "sib.mk", "both"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
}

// A script that makes a symbolic link and a directory besides its target:
// the record keeps the link's text, and winkin makes the same link and
// directory in B (a link already there with the same text is kept).
TEST_F(BldReuse, ScriptMadeLinksAndDirectoriesAreWinkedIn) {
  const std::string mk =
      "both: hello.c\n\t" + cc + " -o both hello.c\n\tln -s both lnk\n\tmkdir gen.d\n";
  write_file(dir_of("A") + "/ln.mk", mk);
  write_file(dir_of("B") + "/ln.mk", mk);
  auto r = make("A", {"-f", "ln.mk", "both"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(runs(), 1);
  auto d = tv_testing::run({TOLVANE_BIN "/crdump", "both"}, "", {}, std::chrono::seconds(40),
                           dir_of("A"));
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_TRUE(contains(d.out, "link 0: object 3 -> both")) << d.out;
  r = make("A", {"-f", "ln.mk", "both"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 1) << r.out;
  r = make("B", {"-n", "-f", "ln.mk", "both"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Would create symbolic link \"lnk\"")) << r.out;
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_of("B") + "/lnk")));
  EXPECT_FALSE(fs::exists(dir_of("B") + "/gen.d"));
  // Another link in the way is replaced.
  fs::create_symlink("elsewhere", dir_of("B") + "/lnk");
  r = make("B", {"-f", "ln.mk", "both"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 1) << r.out;
  EXPECT_TRUE(contains(r.out, "Create symbolic link \"lnk\"")) << r.out;
  EXPECT_EQ(fs::read_symlink(dir_of("B") + "/lnk"), "both");
  EXPECT_TRUE(fs::is_directory(dir_of("B") + "/gen.d"));
  EXPECT_EQ(read_file(dir_of("A") + "/both"), read_file(dir_of("B") + "/both"));
  r = make("B", {"-f", "ln.mk", "both"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 1) << r.out;
  EXPECT_TRUE(contains(r.out, "`both' is up to date.")) << r.out;
}

// A stored record naming a derived object outside the build area (another
// view's builder, or a damaged record): B refuses to wink it in, touches
// nothing outside, and builds for itself.
TEST_F(BldReuse, RecordNamingAPlaceOutsideIsNotWinkedIn) {
  auto r = make("A", {"hello.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string victim = (work / "B" / "victim").string();
  write_file(victim, "keep me\n");
  ASSERT_EQ(0, vob_ob_stg_pname_to_vobh(storage.c_str(), &vob));
  vob_event_info_get_curr(vob, nullptr, &ev);
  uint32_t root = 0, dbids[4];
  int count = 0;
  ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
  vob_cursor_h_t_struct* cur = nullptr;
  ASSERT_EQ(0, vob_do_next_named_dos(vob, root, "hello.o", &cur, 4, dbids, &count));
  if (cur) vob_ob_cursor_close(vob, &cur);
  ASSERT_EQ(count, 1);
  tbs_oid_t old_oid{};
  vob_obj_get_oid(vob, dbids[0], &old_oid);
  tbs_cr_t cr{};
  uint32_t cr_dbid = 0;
  ASSERT_EQ(0, vob_do_get_cr(vob, &old_oid, &cr, &cr_dbid));
  // The same record, under a new object, with one more "made" file above
  // the build area.
  std::vector<tbs_cr_mfs_obj_t> objs(cr.mfs_objs, cr.mfs_objs + cr.n_mfs);
  vob_do_new_t d{};
  tbs_oid_create(&d.oid);
  for (auto& o : objs)
    if (o.flags & TBS_CR_OBJ_BUILT_DO) o.oid = d.oid;
  tbs_cr_mfs_obj_t extra = objs[0];
  for (const auto& o : objs)
    if (o.flags & TBS_CR_OBJ_BUILT_DO) extra = o;
  static char outside[] = "../victim";
  extra.name = outside;
  objs.push_back(extra);
  tbs_cr_t forged = cr;
  forged.mfs_objs = objs.data();
  forged.n_mfs = static_cast<uint32_t>(objs.size());
  const std::string data = dir_of("A") + "/hello.o";
  d.dir = root;
  d.name = "hello.o";
  d.data_path = data.c_str();
  vob_view_ident_t view{};
  view.uuid = cr.view_uuid;
  std::snprintf(view.tag, sizeof view.tag, "%s", cr.view_tag);
  uint32_t new_dbid = 0, new_cr = 0;
  ASSERT_EQ(0,
            vob_do_create_with_cr(vob, &view, 1, &d, &forged, 0, nullptr, &ev, &new_dbid, &new_cr));
  ASSERT_EQ(0, vob_do_delete(vob, dbids[0], &ev));
  tbs_cr_free(&cr);
  vob_ob_close_all();
  r = make("B", {"hello.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "lies outside this view's build area")) << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  EXPECT_EQ(read_file(victim), "keep me\n");
}

// An incremental target rebuilt from another member keeps the earlier
// member among its dependencies: a change of it rebuilds the target.
TEST_F(BldReuse, IncrementalTargetKeepsEarlierDependencies) {
  write_file(dir_of("A") + "/a.txt", "a\n");
  write_file(dir_of("A") + "/b.txt", "b\n");
  write_file(dir_of("A") + "/i1.mk",
             ".INCREMENTAL_TARGET: lib.a\nlib.a: a.txt\n\tcat a.txt >> lib.a\n");
  write_file(dir_of("A") + "/i2.mk",
             ".INCREMENTAL_TARGET: lib.a\nlib.a: b.txt\n\tcat b.txt >> lib.a\n");
  auto r = make("A", {"-f", "i1.mk", "lib.a"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = make("A", {"-f", "i2.mk", "lib.a"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir_of("A") + "/lib.a"), "a\nb\n");
  auto d = tv_testing::run({TOLVANE_BIN "/crdump", "lib.a"}, "", {}, std::chrono::seconds(40),
                           dir_of("A"));
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_TRUE(contains(d.out, "a.txt vob") && contains(d.out, "b.txt vob")) << d.out;
  // The earlier build's dependency is carried over and says so.
  EXPECT_TRUE(contains(d.out, "a.txt vob 65535 mtype 19 ftype 1 flags 0x2007 ")) << d.out;
  r = make("A", {"-f", "i2.mk", "lib.a"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir_of("A") + "/lib.a"), "a\nb\n");  // reused
  write_file(dir_of("A") + "/a.txt", "A\n");
  fs::last_write_time(dir_of("A") + "/a.txt",
                      fs::last_write_time(dir_of("A") + "/a.txt") + std::chrono::hours(1));
  r = make("A", {"-f", "i2.mk", "lib.a"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir_of("A") + "/lib.a"), "a\nb\nb\n");  // rebuilt
}

// An incremental target whose dependency changed rebuilds with an
// out-of-date macro of that dependency alone, and its record keeps the
// whole script: the next build reuses it.
TEST_F(BldReuse, IncrementalTargetRebuildsOverChangedDependencies) {
  // The variant that defers script lines after "..." to the end of the make.
  const std::string kSgi = "TVANE_MAKE_COMPAT=sgismake";
  write_file(dir_of("A") + "/a.txt", "a\n");
  write_file(dir_of("A") + "/b.txt", "b\n");
  write_file(dir_of("A") + "/inc.mk",
             ".INCREMENTAL_TARGET: lib.a\nlib.a: a.txt b.txt\n\techo $? >> lib.a\n\t...\n"
             "\techo end >> end.txt\n");
  auto r = make("A", {"-r", "-f", "inc.mk", "lib.a"}, {kSgi});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir_of("A") + "/lib.a"), "a.txt b.txt\n");
  write_file(dir_of("A") + "/b.txt", "B\n");
  fs::last_write_time(dir_of("A") + "/b.txt",
                      fs::last_write_time(dir_of("A") + "/b.txt") + std::chrono::hours(1));
  r = make("A", {"-r", "-f", "inc.mk", "lib.a"}, {"TVANE_VERBOSITY=1", kSgi});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Cannot reuse \"lib.a\" - version mismatch for \"b.txt\"")) << r.out;
  EXPECT_EQ(read_file(dir_of("A") + "/lib.a"), "a.txt b.txt\nb.txt\n");
  EXPECT_EQ(read_file(dir_of("A") + "/end.txt"), "end\nend\n") << "deferred lines run once";
  r = make("A", {"-r", "-f", "inc.mk", "lib.a"}, {"TVANE_VERBOSITY=1", kSgi});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, "build script mismatch")) << r.out;
  EXPECT_EQ(read_file(dir_of("A") + "/lib.a"), "a.txt b.txt\nb.txt\n");
  // Both changed: both are out of date.
  for (const char* f : {"a.txt", "b.txt"}) {
    write_file(dir_of("A") + "/" + f, "again\n");
    fs::last_write_time(dir_of("A") + "/" + f,
                        fs::last_write_time(dir_of("A") + "/" + f) + std::chrono::hours(2));
  }
  r = make("A", {"-r", "-f", "inc.mk", "lib.a"}, {kSgi});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir_of("A") + "/lib.a"), "a.txt b.txt\nb.txt\na.txt b.txt\n");
}

// A target in a subdirectory, built from the top: its dependency names
// start at the make's directory, and the next build reuses it.
TEST_F(BldReuse, TargetInASubdirectoryBuiltFromTheTopIsReused) {
  fs::create_directories(dir_of("A") + "/sub2");
  write_file(dir_of("A") + "/sub2/in.txt", "in\n");
  write_file(dir_of("A") + "/t.mk",
             "sub2/t.out: sub2/in.txt hello.c\n\t" + cc + " -o sub2/t.out sub2/in.txt hello.c\n");
  auto r = make("A", {"-f", "t.mk", "sub2/t.out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = make("A", {"-f", "t.mk", "sub2/t.out"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 1) << r.out << r.err;
  write_file(dir_of("A") + "/sub2/in.txt", "changed\n");
  fs::last_write_time(dir_of("A") + "/sub2/in.txt",
                      fs::last_write_time(dir_of("A") + "/sub2/in.txt") + std::chrono::hours(1));
  r = make("A", {"-f", "t.mk", "sub2/t.out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
}

// An outside tool's step audited with the audit API: the next question in
// the same view reuses its DO, the other view winks it in, and a changed
// qualifier or source makes the step run again.  The API state is the
// process's, so the test drives it in this process.
TEST_F(BldReuse, AuditApiStepIsReusedThenWinkedIn) {
  tv_testing::ScopedEnv tmp("TVANE_AUDIT_TMPDIR", work.str());
  const std::string step = cc + " -o hello.o hello.c";
  fs::current_path(dir_of("A"));
  audit_record_t* a = nullptr;
  ASSERT_EQ(1, tva_initialize(&a));
  EXPECT_EQ(2, tva_is_build_avoidable(a, "hello.o", step.c_str(), "hello.c"));
  ASSERT_EQ(1, tva_start_audit(a, "hello.o", step.c_str(), "hello.c"));
  ASSERT_EQ(0, std::system(step.c_str()));
  const char* vars[] = {"CFLAGS=-O0"};
  ASSERT_EQ(1, tva_stop_audit(a, 1, 0, "", vars, 1));
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(1, tva_is_build_avoidable(a, "hello.o", step.c_str(), "hello.c")) << "reused";
  EXPECT_EQ(2, tva_is_build_avoidable(a, "hello.o", (step + " -g").c_str(), "hello.c"))
      << "another qualifier is another build";
  auto d = tv_testing::run({TOLVANE_BIN "/crdump", "hello.o"}, "", {}, std::chrono::seconds(40),
                           dir_of("A"));
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_TRUE(contains(d.out, step)) << d.out;
  EXPECT_TRUE(contains(d.out, "hello.c")) << d.out;
  ASSERT_EQ(1, tva_shutdown(&a));
  vob_ob_close_all();

  fs::current_path(dir_of("B"));
  ASSERT_EQ(1, tva_initialize(&a));
  EXPECT_EQ(1, tva_is_build_avoidable(a, "hello.o", step.c_str(), "hello.c")) << "winked in";
  EXPECT_EQ(read_file(dir_of("A") + "/hello.o"), read_file(dir_of("B") + "/hello.o"));
  EXPECT_EQ(runs(), 1);
  ASSERT_EQ(1, tva_set_boolean_control_value("WINKINS_ALLOWED", 0));
  ASSERT_EQ(1, tva_shutdown(&a));
  fs::remove(dir_of("B") + "/hello.o");
  ASSERT_EQ(1, tva_initialize(&a));
  EXPECT_EQ(2, tva_is_build_avoidable(a, "hello.o", step.c_str(), "hello.c"))
      << "winkins switched off";
  ASSERT_EQ(1, tva_shutdown(&a));
  vob_ob_close_all();
  fs::current_path(work.path());
}

// The build-session API of another make program: a target built by the
// library's script execution and one whose script the caller runs under
// bldcm_start_script_audit are reused on the next session, winked in by
// the other view, and rebuilt when a dependency changes.
// Makefiles of .MAKEFILES_IN_CONFIG_REC read from outside every view (an
// included rules file, the built-in rules) are named by the record; a
// record that lacks one is not reused, and with .MAKEFILES_AFFECT_REUSE a
// change of one rebuilds.
TEST_F(BldReuse, MakefilesFromOutsideTheViewAreInTheRecord) {
  const std::string rules = (work / "rules.mk").string();
  write_file(rules, "OPT = -O0\n");
  const std::string body = "include " + rules + "\nhello.o: hello.c hello.h\n\t" + cc +
                           " $(OPT) -o hello.o hello.c hello.h\nutil.o: util.c hello.h\n\t" + cc +
                           " $(OPT) -o util.o util.c hello.h\n";
  write_file(dir_of("A") + "/plain.mk", body);
  write_file(dir_of("A") + "/incr.mk", ".MAKEFILES_IN_CONFIG_REC: %.o\n" + body);
  write_file(dir_of("A") + "/crit.mk",
             ".MAKEFILES_IN_CONFIG_REC: %.o\n.MAKEFILES_AFFECT_REUSE:\n" + body);
  auto objects = [&](const char* tgt) {
    auto d = tv_testing::run({TOLVANE_BIN "/crdump", tgt}, "", {}, std::chrono::seconds(40),
                             dir_of("A"));
    EXPECT_EQ(d.status, 0) << d.err;
    std::string objs;
    std::istringstream in(d.out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("object ", 0) == 0 && line.find(".mk ") != std::string::npos)
        objs += line.substr(line.find(": ") + 2, line.find(" mtime ") - line.find(": ") - 2) + "\n";
    return objs;
  };
  auto r = make("A", {"-f", "plain.mk", "hello.o", "util.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2);
  EXPECT_EQ(objects("hello.o"), "") << "no makefile named without the directive";

  // The directive asks for records naming the makefiles: these lack them.
  r = make("A", {"-f", "incr.mk", "hello.o"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 3);
  // The first makefile read, the built-in rules, is the one found missing.
  const std::string builtin = TOLVANE_SOURCE "/bin/mmake/etc/builtin.mk";
  EXPECT_TRUE(contains(r.out, "Cannot reuse \"hello.o\"\nMakefile dependency \"" + builtin +
                                  "\" was not a makefile dependency for target candidate "
                                  "\"hello.o\""))
      << r.out;
  EXPECT_EQ(objects("hello.o"), "incr.mk vob 65535 mtype 19 ftype 1 flags 0x102\n" + builtin +
                                    " vob 65535 mtype 0 ftype 1 flags 0x102\n" + rules +
                                    " vob 65535 mtype 0 ftype 1 flags 0x102\n");
  r = make("A", {"-f", "incr.mk", "hello.o"});
  EXPECT_TRUE(contains(r.out, "`hello.o' is up to date.")) << r.out << r.err;

  r = make("A", {"-f", "crit.mk", "util.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 4);
  EXPECT_EQ(objects("util.o"), "crit.mk vob 65535 mtype 19 ftype 1 flags 0x2\n" + builtin +
                                   " vob 65535 mtype 0 ftype 1 flags 0x2\n" + rules +
                                   " vob 65535 mtype 0 ftype 1 flags 0x2\n");
  // A changed rules file: only the record that counts it rebuilds.
  write_file(rules, "OPT = -O0\n# reviewed\n");
  fs::last_write_time(rules, fs::last_write_time(rules) + std::chrono::hours(1));
  r = make("A", {"-f", "incr.mk", "hello.o"});
  EXPECT_TRUE(contains(r.out, "`hello.o' is up to date.")) << r.out << r.err;
  r = make("A", {"-f", "crit.mk", "util.o"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Cannot reuse \"util.o\" - version mismatch for \"" + rules))
      << r.out;
  EXPECT_EQ(runs(), 5);
  expect_db_clean();
}

TEST_F(BldReuse, BuildSessionApiReusesAndWinksIn) {
  auto session = [&](const char* view) { return session_run(view); };
  EXPECT_EQ((std::vector<int>{1, 1}), session("A"));
  EXPECT_EQ(runs(), 2);
  EXPECT_EQ((std::vector<int>{0, 0}), session("A")) << "reused";
  EXPECT_EQ(runs(), 2);
  EXPECT_EQ((std::vector<int>{4, 4}), session("B")) << "winked in";
  EXPECT_EQ(runs(), 2);
  EXPECT_EQ(read_file(dir_of("A") + "/util.o"), read_file(dir_of("B") + "/util.o"));
  write_file(dir_of("B") + "/util.c", "int util(void) { return 1; }\n");
  fs::last_write_time(dir_of("B") + "/util.c",
                      fs::last_write_time(dir_of("B") + "/util.c") + std::chrono::hours(1));
  std::vector<int> again = session("B");
  ASSERT_EQ(2u, again.size());
  EXPECT_EQ(0, again[0]);
  EXPECT_NE(0, again[1]) << "a changed dependency rebuilds";
  EXPECT_EQ(runs(), 3);
  expect_db_clean();
}

// The build-session API with automatic checkout and checkin: the rebuild
// of a loaded version checks it out, and its new derived object is
// checked in.
TEST_F(BldReuse, BuildSessionApiChecksOutAndIn) {
  ASSERT_NO_FATAL_FAILURE(new_element("gen.txt", "old\n"));
  fs::last_write_time(dir_of("A") + "/hello.c",
                      fs::last_write_time(dir_of("A") + "/gen.txt") + std::chrono::hours(1));
  const std::string line = "cat hello.c > gen.txt";
  const char* lines[] = {line.c_str()};
  const char* deps[] = {"hello.c"};
  bldcm_tgt_inst_t inst{1, deps, "hello.c", 0, 1, lines, nullptr};
  bldcm_tgt_inst_t* insts[] = {&inst};
  bldcm_tgt_desc_t desc{1, insts, 0, nullptr};
  fs::current_path(dir_of("A"));
  int error = -1;
  bldcm_sess_t* s = bldcm_init_sess(0x4000 | 0x8000, &error);
  ASSERT_NE(nullptr, s) << error;
  int possible = 0;
  EXPECT_EQ(0, bldcm_register_tgt(s, "gen.txt", "gen.txt", &possible));
  EXPECT_EQ(0, bldcm_define_tgt(s, "gen.txt", &desc));
  EXPECT_NE(0, bldcm_lookup_tgt(s, "gen.txt", nullptr));
  EXPECT_EQ(
      2, bldcm_rebuild_tgt(s, "gen.txt", nullptr, 0, 0, 0, nullptr, 0, nullptr, nullptr, nullptr));
  bldcm_term_sess(s);
  vob_ob_close_all();
  fs::current_path(work.path());
  EXPECT_EQ(read_file(dir_of("A") + "/gen.txt"), read_file(dir_of("A") + "/hello.c"));
  auto ls = tv_testing::run({tv_testing::bin_dir() + "/tolvtool", "ls", "gen.txt"}, "", {},
                            std::chrono::seconds(40), dir_of("A"));
  EXPECT_TRUE(contains(ls.out, "gen.txt@@/main/2")) << ls.out << ls.err;
  expect_db_clean();
}

}  // namespace

namespace {

// Executors of a build in a repository's directory are told that
// repository and the directory's place in it; the records they make in
// their own cache files join the directory's cache, and what they made is
// in the repository for the other view.
TEST_F(BldReuse, ParallelBuildInARepositoryDirectory) {
  fs::create_directories(home / "bin");
  write_file((home / "bin" / "tvbrkd").string(), "");
  fs::permissions(home / "bin" / "tvbrkd", fs::perms::owner_all);
  const std::vector<std::string> env = {"TVANE_BEXEC_PN=" TOLVANE_BIN "/bexec",
                                        "TVANE_BEXEC_TIMEOUT=1", "TVANE_BUILD_SUPPRESS_TIMES=1",
                                        "TVANE_VERBOSITY=4"};
  auto r = make("A", {"-J", "2"}, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 3);
  EXPECT_TRUE(contains(r.out, "Finished \"prog\" on host")) << r.out;
  std::string log = read_file((home / "log" / "bexec_log").string());
  EXPECT_TRUE(contains(log, "tbs_boolean_t ag.in_vob: T\n")) << log;
  EXPECT_TRUE(contains(log, "KS_CHAR * ag.wd_vob_rel_pname: .\n")) << log;
  EXPECT_FALSE(contains(log, "ag.wd_replica_uuid: --null--")) << log;
  for (const auto& e : fs::directory_iterator(dir_of("A")))
    EXPECT_NE(e.path().filename().string().rfind(".bexec.state", 0), 0u) << e.path();
  // The directory's cache has the executors' records: nothing is rebuilt.
  r = make("A", {}, {});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 3) << r.out;
  // The other view winks them in.
  r = make("B", {}, {});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 3) << r.out;
  EXPECT_EQ(read_file(dir_of("B") + "/prog"), read_file(dir_of("A") + "/prog"));

  // In a view-private directory below the repository's the executors get
  // the path through it, and their own check of the directory agrees.
  fs::create_directories(dir_of("A") + "/obj");
  write_file(dir_of("A") + "/obj/Makefile", "out.txt: ../hello.c\n\tcat ../hello.c > out.txt\n");
  std::vector<std::string> e = {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                "TMPDIR=" + work.str(),
                                "TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc"};
  e.insert(e.end(), env.begin(), env.end());
  fs::remove(home / "log" / "bexec_log");
  r = tv_testing::run({TOLVANE_BIN "/tolvmake", "-J", "2"}, "", e, std::chrono::seconds(40),
                      dir_of("A") + "/obj");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir_of("A") + "/obj/out.txt"), read_file(dir_of("A") + "/hello.c"));
  log = read_file((home / "log" / "bexec_log").string());
  EXPECT_TRUE(contains(log, "KS_CHAR * ag.wd_vob_rel_pname: obj\n")) << log;
}

// The working-directory facts and the split of target names against the
// working directory: in the repository's root directory, in view-private
// directories below it, and outside every view.
TEST_F(BldReuse, WorkingDirectoryFactsAndTargetNamesSplitAgainstIt) {
  auto tool = [&](const std::vector<std::string>& args) {
    auto r = this->tool(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  };
  ASSERT_NO_FATAL_FAILURE(tool({"checkout", "-nc", "."}));
  ASSERT_NO_FATAL_FAILURE(tool({"mkdir", "-nc", "sub"}));
  ASSERT_NO_FATAL_FAILURE(tool({"checkin", "-nc", "sub", "."}));
  vob_ob_close_all();
  fs::create_directories(dir_of("A") + "/obj/deep");
  const std::string top = fs::canonical(dir_of("A")).string();
  const fs::path old = fs::current_path();
  struct back_to {
    fs::path p;
    ~back_to() { fs::current_path(p); }
  } restore{old};

  struct facts {
    int status = -1;
    std::string cwd, where, viewrel, vob_rel, rpn;
    bool replica = false, cached_vob = false;
    tbs_uuid_t uuid{};
    uint32_t elem = 0;
  };
  stg_area_t area = stg_create_area(0);
  auto facts_in = [&](const std::string& dir) {
    fs::current_path(dir);
    bldr_utl_inval_cwd_cache();
    facts f;
    char *c = nullptr, *w = nullptr, *v = nullptr, *r = nullptr;
    tbs_uuid_t* rep = nullptr;
    f.status = bldr_utl_cwd_init(area, &c, &w, &v, &rep, &r);
    if (f.status != 0) return f;
    f.cwd = c;
    f.where = w;
    f.viewrel = v;
    f.vob_rel = r ? r : "(left)";
    f.replica = rep != nullptr;
    if (rep) f.uuid = *rep;
    const char *pn = nullptr, *rpn = nullptr;
    vob_vob_h_t_struct* h = nullptr;
    EXPECT_EQ(0, bldr_utl_get_cwd_cache(&pn, &rpn, &h, &f.elem));
    EXPECT_EQ(std::string(pn), f.cwd);
    f.rpn = rpn ? rpn : "(null)";
    f.cached_vob = h != nullptr;
    return f;
  };

  facts root = facts_in(top);
  ASSERT_EQ(root.status, 0);
  EXPECT_EQ(root.cwd, top);
  EXPECT_EQ(root.where, top);
  EXPECT_EQ(root.viewrel, "/a");
  EXPECT_EQ(root.vob_rel, ".");
  EXPECT_TRUE(root.replica);
  EXPECT_FALSE(tbs_uuid_is_null(&root.uuid));
  EXPECT_EQ(root.rpn, "(null)");
  EXPECT_TRUE(root.cached_vob);
  vob_vob_h_t_struct* h = nullptr;
  uint32_t root_elem = 0;
  ASSERT_EQ(0, vob_resolve_nsdir(top.c_str(), 0, &h, &root_elem));
  EXPECT_EQ(root.elem, root_elem);
  // Split from the root: a bare leaf, a view-private directory's file, and
  // a directory element's file (left to the repository).
  struct split_case {
    const char* name;
    int answer;
    const char* rpn;
  };
  auto split = [&](const split_case& k) {
    vob_vob_h_t_struct* vh = nullptr;
    uint32_t dbid = 0;
    char *rpn = nullptr, *abs = nullptr;
    int a = bldr_utl_do_tgt_name_is_cwd_relative(area, k.name, nullptr, 1, &vh, &dbid, &rpn, &abs);
    EXPECT_EQ(a, k.answer) << k.name;
    if (a == 1) {
      EXPECT_EQ(std::string(rpn), k.rpn) << k.name;
      EXPECT_EQ(dbid, root_elem) << k.name;
      EXPECT_EQ(std::string(abs), fs::weakly_canonical(fs::current_path() / k.name).string())
          << k.name;
    }
  };
  for (const split_case& k : {split_case{"x.o", 1, "x.o"}, split_case{"obj/y.o", 1, "obj/y.o"},
                              split_case{"obj/deep/z.o", 1, "obj/deep/z.o"},
                              split_case{"sub/x.o", 0, ""}, split_case{"../elsewhere.o", 0, ""}})
    split(k);

  facts deep = facts_in(top + "/obj/deep");
  ASSERT_EQ(deep.status, 0);
  EXPECT_EQ(deep.viewrel, "/a/obj/deep");
  EXPECT_EQ(deep.vob_rel, "obj/deep");
  EXPECT_TRUE(tbs_uuid_eq(&deep.uuid, &root.uuid));
  EXPECT_EQ(deep.rpn, "obj/deep");
  EXPECT_EQ(deep.elem, root_elem);
  for (const split_case& k : {split_case{"x.o", 1, "obj/deep/x.o"}, split_case{"../up.o", 0, ""}})
    split(k);

  facts sub = facts_in(top + "/sub");
  ASSERT_EQ(sub.status, 0);
  EXPECT_EQ(sub.vob_rel, "sub");
  EXPECT_EQ(sub.rpn, "(null)");
  EXPECT_NE(sub.elem, root_elem);

  // Outside every view: no repository, the path inside one left alone.
  facts out = facts_in(work.str());
  ASSERT_EQ(out.status, 0);
  EXPECT_FALSE(out.replica);
  EXPECT_EQ(out.vob_rel, "(left)");
  EXPECT_EQ(out.viewrel, out.cwd);
  EXPECT_EQ(out.rpn, "(null)");
  EXPECT_FALSE(out.cached_vob);

  // A change of directory empties the cache unless it stays where it is.
  fs::current_path(top);
  ASSERT_EQ(0, bldr_utl_load_cwd_cache());
  const char* pn = nullptr;
  ASSERT_EQ(0, bldr_utl_get_cwd_cache(&pn, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, bldr_utl_chdir(top.c_str()));
  EXPECT_EQ(0, bldr_utl_get_cwd_cache(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, bldr_utl_chdir((top + "/obj").c_str()));
  EXPECT_EQ(1002, bldr_utl_get_cwd_cache(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(1001, bldr_utl_chdir((top + "/nowhere").c_str()));
  stg_delete_area(&area);
  vob_ob_close_all();
}

}  // namespace

namespace {

// The lists and makefiles another make program gives its session steer the
// lookup and the records: a .NO_WINK_IN list keeps util.o from being winked
// in, an .INCREMENTAL_TARGET list makes util.o's record incremental (and
// its lookup expect that), and the makefiles named for
// .MAKEFILES_IN_CONFIG_REC are recorded and, affecting reuse, rebuild both
// targets when one changes.
TEST_F(BldReuse, BuildSessionApiTakesItsListsAndMakefiles) {
  const std::string rules = (work / "rules.mk").string();
  write_file(rules, "# rules\n");
  list_handle_t in_cr = list_create(nullptr, 0), makefiles = list_create(nullptr, 0),
                no_wink = list_create(nullptr, 0), incr = list_create(nullptr, 0);
  list_append(incr, const_cast<char*>("util.o"));
  list_append(in_cr, const_cast<char*>("%.o"));
  list_append(makefiles, const_cast<char*>(rules.c_str()));
  list_append(no_wink, const_cast<char*>("util.o"));
  auto session = [&](const char* view) {
    return session_run(view, [&](bldcm_sess_t* s) {
      EXPECT_EQ(0, bldcm_alter_session(s, nullptr, nullptr, nullptr, nullptr, no_wink, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, in_cr,
                                       makefiles, 1, nullptr, incr, 0, 0));
    });
  };
  EXPECT_EQ((std::vector<int>{1, 1}), session("A"));
  for (const char* tgt : {"hello.o", "util.o"}) {
    auto d = tv_testing::run({TOLVANE_BIN "/crdump", tgt}, "", {}, std::chrono::seconds(40),
                             dir_of("A"));
    EXPECT_TRUE(contains(d.out, ": " + rules + " vob 65535 mtype 0 ftype 1 flags 0x2 ")) << d.out;
    EXPECT_TRUE(contains(d.out, std::string(": ") + tgt + " vob 0 mtype 9 ftype 1 flags " +
                                    (tgt[0] == 'u' ? "0x8aa " : "0xaa ")))
        << d.out;
  }
  EXPECT_EQ((std::vector<int>{0, 0}), session("A")) << "reused";
  EXPECT_EQ((std::vector<int>{4, 1}), session("B")) << "util.o is not winked in";
  EXPECT_EQ(runs(), 3);
  write_file(rules, "# rules, reviewed\n");
  fs::last_write_time(rules, fs::last_write_time(rules) + std::chrono::hours(1));
  std::vector<int> again = session("A");
  ASSERT_EQ(2u, again.size());
  EXPECT_NE(0, again[0]) << "a changed makefile rebuilds";
  EXPECT_NE(0, again[1]);
  EXPECT_EQ(runs(), 5);
  list_destroy(&in_cr);
  list_destroy(&makefiles);
  list_destroy(&no_wink);
  list_destroy(&incr);
  expect_db_clean();
}

}  // namespace
namespace {

// An archive named by .INCREMENTAL_TARGET over objects the same make
// rebuilds: the archive's script runs over the object that changed only,
// the other view winks all three in, and the next build reuses them.
TEST_F(BldReuse, IncrementalArchiveTakesOnlyTheRebuiltObject) {
  for (const char* v : {"A", "B"})
    write_file(dir_of(v) + "/ar.mk",
               ".INCREMENTAL_TARGET: lib.a\nlib.a: hello.o util.o\n\tar rc lib.a $?\n"
               "hello.o: hello.c hello.h\n\t" +
                   cc + " -o hello.o hello.c hello.h\nutil.o: util.c hello.h\n\t" + cc +
                   " -o util.o util.c hello.h\n");
  auto r = make("A", {"-f", "ar.mk", "lib.a"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "ar rc lib.a hello.o util.o\n")) << r.out;
  r = make("B", {"-f", "ar.mk", "lib.a"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Wink in derived object \"lib.a\"")) << r.out;
  EXPECT_EQ(runs(), 2);

  auto co = tv_testing::run({tv_testing::bin_dir() + "/tolvtool", "checkout", "-nc", "hello.c"}, "",
                            {}, std::chrono::seconds(40), dir_of("A"));
  ASSERT_EQ(co.status, 0) << co.out << co.err;
  write_file(dir_of("A") + "/hello.c", "int main(void) { return util() + 1; }\n");
  r = make("A", {"-f", "ar.mk", "lib.a"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 3) << r.out;
  EXPECT_TRUE(contains(r.out, "Cannot reuse \"lib.a\" - version mismatch for \"hello.o\""))
      << r.out;
  EXPECT_TRUE(contains(r.out, "ar rc lib.a hello.o\n")) << r.out;
  auto t =
      tv_testing::run({"/usr/bin/ar", "t", "lib.a"}, "", {}, std::chrono::seconds(10), dir_of("A"));
  EXPECT_EQ(t.out, "hello.o\nutil.o\n");
  r = make("A", {"-f", "ar.mk", "lib.a"});
  EXPECT_TRUE(contains(r.out, "`lib.a' is up to date.")) << r.out << r.err;
  expect_db_clean();
}

// A loaded source changed in place (hijacked): the build over it is reused
// in its own view, but never stands for the version in another view.
TEST_F(BldReuse, HijackedSourceIsReusedInItsViewOnly) {
  auto r = make("A", {"hello.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string from_version = read_file(dir_of("A") + "/hello.o");
  const std::string src = dir_of("A") + "/hello.c";
  fs::permissions(src, fs::perms::owner_all);
  write_file(src, "int main(void) { return 2; } /* hijacked */\n");
  fs::last_write_time(src, fs::last_write_time(src) + std::chrono::hours(1));
  r = make("A", {"hello.o"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  EXPECT_TRUE(contains(read_file(dir_of("A") + "/hello.o"), "hijacked"));
  r = make("A", {"hello.o"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "`hello.o' is up to date.")) << r.out;
  EXPECT_EQ(runs(), 2);
  r = make("B", {"hello.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir_of("B") + "/hello.o"), from_version) << r.out;
  expect_db_clean();
}

// A dependency named by absolute pathname among relative ones: the relative
// names after it are compared where they are.
TEST_F(BldReuse, RelativeDependencyAfterAnAbsoluteOneIsCompared) {
  const std::string ext = (work / "ext.h").string();
  write_file(ext, "/* outside */\n");
  write_file(dir_of("A") + "/abs.mk", "both.o: hello.c " + ext + " hello.h\n\t" + cc +
                                          " -o both.o hello.c " + ext + " hello.h\n");
  auto r = make("A", {"-f", "abs.mk", "both.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(runs(), 1);
  r = make("A", {"-f", "abs.mk", "both.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "`both.o' is up to date.")) << r.out;
  EXPECT_EQ(runs(), 1);
  const std::string h = dir_of("A") + "/hello.h";
  fs::permissions(h, fs::perms::owner_all);
  write_file(h, "int util(void); /* changed */\n");
  r = make("A", {"-f", "abs.mk", "both.o"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 2) << r.out;
  EXPECT_TRUE(contains(read_file(dir_of("A") + "/both.o"), "changed"));
}

// A source changed between two makes: the target over it is rebuilt, and
// so is the target over that one within the same make (its lookup follows
// the rebuild), while the untouched one is reused.
TEST_F(BldReuse, ChangedSourceRebuildsEveryTargetAboveIt) {
  auto r = make("A", {"prog"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(runs(), 3);
  r = make("A", {"prog"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(contains(r.out, "`prog' is up to date.")) << r.out;
  const std::string src = dir_of("A") + "/util.c";
  fs::permissions(src, fs::perms::owner_all);
  write_file(src, "int util(void) { return 1; } /* changed */\n");
  r = make("A", {"prog"}, {"TVANE_VERBOSITY=1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(runs(), 5) << r.out;
  EXPECT_TRUE(contains(read_file(dir_of("A") + "/util.o"), "changed"));
  EXPECT_TRUE(contains(read_file(dir_of("A") + "/prog"), "changed")) << r.out;
  r = make("A", {"prog"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "`prog' is up to date.")) << r.out;
  EXPECT_EQ(runs(), 5);
  expect_db_clean();
}

}  // namespace
