// Provider administration on real repositories, made once for the program:
//   /vobs/c   an ordinary repository with the three attribute types (made
//             by tolvtool mkattype, as an administrator does)
//   /vobs/p   a project repository: project "proj", its integration stream
//             "int" and the streams "dev" and "dev2" made from it
//   /vobs/h   a repository with TV_CMI_CONTEXT but no TV_CMI_TASK, and
//             TV_CMI_PROVIDERS of the integer kind
// The commands run through tolvtool; the resources and readers in-process.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cmi/cmi_provider_manager.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_task.h"
#include "cmi/cmi_tv_resource.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "sum/sum_trigger.h"
#include "testing/support.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Messages printed in-process: output and errors apart.
class Messages {
 public:
  Messages() { imsg_set_sink(&Messages::sink, this); }
  ~Messages() { imsg_set_sink(nullptr, nullptr); }
  std::string out, err;

 private:
  static void sink(int kind, const char* text, void* ctx) {
    auto* m = static_cast<Messages*>(ctx);
    if (kind == IMSG_OUTPUT)
      m->out += text;
    else if (kind != IMSG_TRACE)
      m->err += text;
  }
};

struct World {
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  vob_vob_h_t_struct* c = nullptr;
  vob_vob_h_t_struct* p = nullptr;
  vob_vob_h_t_struct* h = nullptr;
  uint32_t project = 0, int_stream = 0, dev = 0, dev2 = 0;
};

class CmiAdmin : public ::testing::Test {
 protected:
  static std::unique_ptr<World> w;

  static tv_testing::RunResult tool(const std::vector<std::string>& args) {
    // The repositories' read locks of this process would hold the tool up.
    vob_ob_end_reads();
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv);
  }
  static void ok(const std::vector<std::string>& args) {
    auto r = tool(args);
    ASSERT_EQ(0, r.status) << args[0] << ": " << r.out << r.err;
  }
  static void make_vob(const std::string& tag, const std::string& dir) {
    auto r = tv_testing::run(
        {tv_testing::bin_dir() + "/tvvob", "create", tag, (w->home / dir).string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }

  static void SetUpTestSuite() {
    w = std::make_unique<World>();
    ASSERT_TRUE(w->lockmgr.started());
    w->home.install_templates();
    make_vob("/vobs/c", "var/c.vbs");
    make_vob("/vobs/p", "var/p.vbs");
    make_vob("/vobs/h", "var/h.vbs");
    for (const char* t : {"TV_CMI_PROVIDERS", "TV_CMI_CONTEXT", "TV_CMI_TASK"}) {
      ok({"mkattype", "-vtype", "string", "-nc", std::string(t) + "@/vobs/c"});
      ok({"mkattype", "-vtype", "string", "-nc", std::string(t) + "@/vobs/p"});
    }
    ok({"mkattype", "-vtype", "string", "-nc", "TV_CMI_CONTEXT@/vobs/h"});
    ok({"mkattype", "-vtype", "integer", "-nc", "TV_CMI_PROVIDERS@/vobs/h"});
    for (const char* b : {"A", "B", "C", "E", "L", "X"})
      ok({"mkbrtype", "-nc", std::string(b) + "@/vobs/c"});
    ASSERT_EQ(0, vob_resolve_vob("/vobs/c", 0, &w->c));
    ASSERT_EQ(0, vob_resolve_vob("/vobs/p", 0, &w->p));
    ASSERT_EQ(0, vob_resolve_vob("/vobs/h", 0, &w->h));
    vob_event_info_t ev{};
    vob_event_info_get_curr(w->p, nullptr, &ev);
    ASSERT_EQ(0, vob_wkf_ob_init(w->p, 1, &ev));
    ASSERT_EQ(0, vob_wkf_project_create(w->p, "proj", &ev, &w->project));
    ASSERT_EQ(0, vob_wkf_stream_create(w->p, "int", w->project, &ev, &w->int_stream));
    ASSERT_EQ(0, vob_wkf_stream_create(w->p, "dev", w->project, &ev, &w->dev));
    ASSERT_EQ(0, vob_wkf_stream_create(w->p, "dev2", w->project, &ev, &w->dev2));
    ok({"mkcmprovider", "-vob", "/vobs/c", "-type", "cmstub", "-version", "v1_0", "-des", "d1",
        "-con", "url:x,password:s3cret", "p1"});
    ok({"mkcmprovider", "-vob", "/vobs/p", "-type", "cmstub", "-version", "v1_0", "-des", "dp",
        "-con", "url:y", "p1"});
  }
  static void TearDownTestSuite() {
    vob_ob_close_all();
    w.reset();
  }

  static uint32_t brtype(const char* name) {
    uint32_t d = 0;
    EXPECT_EQ(0, vob_resolve_type(w->c, 14, name, 0, 0, &d));
    return d;
  }
  // The branch type's list as stored, "" for none.
  static std::string brtype_list(const char* name) {
    CMI_TVBrtype bt(w->c, brtype(name));
    Messages quiet;
    return bt.get_providers();
  }
  static std::string stream_pvar(uint32_t stream, int* exists = nullptr) {
    SUM_Stream s(SUM_Vob(w->p), stream);
    int has = 0;
    EXPECT_EQ(0, s.pvar_exists("TV_CMI_CONTEXT", has));
    if (exists) *exists = has;
    SUM_String v;
    EXPECT_EQ(0, s.pvar("TV_CMI_CONTEXT", v));
    return static_cast<const char*>(v);
  }
};

std::unique_ptr<World> CmiAdmin::w;

// The newcomer's steps, then every listing form over them.
// Quotes and other syntax characters in a description and context values
// survive the stored document, a replacement that rewrites it, and the
// branch type's copy of the entry.
TEST_F(CmiAdmin, SyntaxCharactersInTextsSurviveTheStoredDocument) {
  ok({"mkbrtype", "-nc", "Q@/vobs/c"});
  ok({"mkcmprovider", "-vob", "/vobs/c", "-type", "cmstub", "-version", "v1_0", "-description",
      R"(say "hi")", "-con", R"(url:http://h:8/a"b}c,note:x]y\z)", "pq"});
  ok({"mkcmprovider", "-brtype", "Q@/vobs/c", "-context", R"(proj:{"p"})", "pq"});
  const std::string head =
      "  change management provider  \"pq\"\n    type  \"cmstub\"\n    version  \"v1_0\"\n";
  auto r = tool({"lsprovider", "-long", "-vob", "/vobs/c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, head + "    description : say \"hi\"\n    note : x]y\\z\n"
                                     "    url : http://h:8/a\"b}c\n"))
      << r.out;
  // Replacing the description reads the stored entry back and writes it
  // again: nothing is doubled and the branch type's copy follows.
  ok({"mkcmprovider", "-vob", "/vobs/c", "-replace", "-des", R"(now "there", {x})", "pq"});
  r = tool({"lsprovider", "-long", "-brtype", "Q@/vobs/c"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, head + "    description : now \"there\", {x}\n    note : x]y\\z\n"
                                     "    url : http://h:8/a\"b}c\n    proj : {\"p\"}\n"))
      << r.out;
  // A backslash at the end of a text, or before a quote, reads back as it
  // was given, however often the entry is replaced (each replacement reads
  // the stored text and writes it again).
  ok({"mkcmprovider", "-vob", "/vobs/c", "-replace", "-des", R"(C:\tmp\)", "-con", R"(note:q\"x)",
      "pq"});
  ok({"mkcmprovider", "-vob", "/vobs/c", "-replace", "-con", "url:u2", "pq"});
  ok({"mkcmprovider", "-vob", "/vobs/c", "-replace", "-con", "url:u3", "pq"});
  r = tool({"lsprovider", "-long", "-vob", "/vobs/c", "pq"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, head + "    description : C:\\tmp\\\n    url : u3\n")) << r.out;
  ok({"mkcmprovider", "-brtype", "Q@/vobs/c", "-replace", "pq"});
  r = tool({"lsprovider", "-long", "-brtype", "Q@/vobs/c"});
  EXPECT_TRUE(contains(r.out, "    description : C:\\tmp\\\n")) << r.out;
  // A context key with a quote and a brace is kept whole too: the other
  // providers of the list stay readable.
  ok({"mkcmprovider", "-vob", "/vobs/c", "-type", "cmstub", "-version", "v1_0", "-des", "k", "-con",
      R"(a"b}:c)", "pk"});
  r = tool({"lsprovider", "-long", "-vob", "/vobs/c", "p1", "pk"});
  EXPECT_EQ("", r.err);
  EXPECT_TRUE(contains(r.out, "\"p1\"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "    a\"b} : c\n")) << r.out;
  ok({"rmprovider", "-vob", "/vobs/c", "pk"});
  ok({"rmprovider", "-vob", "/vobs/c", "pq"});
  EXPECT_EQ("", brtype_list("Q"));
}

TEST_F(CmiAdmin, ProviderOnBranchTypeAndListings) {
  ok({"mkcmprovider", "-brtype", "main@/vobs/c", "-context", "proj:alpha", "p1"});
  std::string list = brtype_list("main");
  EXPECT_TRUE(contains(list, "\"proj\":\"alpha\"")) << list;
  EXPECT_TRUE(contains(list, "\"url\":\"x\"")) << list;
  const std::string entry_head =
      "  change management provider  \"p1\"\n    type  \"cmstub\"\n    version  \"v1_0\"\n";
  struct {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"-s", "-brtype", "main@/vobs/c", "-vob", "/vobs/c"}, "p1\np1\n", ""},
      {{"-vob", "/vobs/c"}, "vob  \"/vobs/c\"\n" + entry_head + "    description : d1\n\n", ""},
      {{"-replica", "replica:original@/vobs/c"},
       "replica  \"replica:original@/vobs/c\"\n" + entry_head + "    description : d1\n\n",
       ""},
      {{"-long", "-brtype", "main@/vobs/c"},
       "branch type  \"main@/vobs/c\"\n" + entry_head +
           "    description : d1\n    password : ****\n    url : x\n    proj : alpha\n"
           "    ciVerifyProv : false\n    ciVerifyUser : false\n    reqAnyTask : false\n"
           "    reqProvTask : true\n    validate : false\n\n",
       ""},
      // By name: the heading only in the long form; each miss reported.
      {{"-vob", "/vobs/c", "p1", "p9", "p1"},
       entry_head + "    description : d1\n\n" + entry_head + "    description : d1\n\n",
       "Change management provider \"p9\" not found.\n"},
      {{"-long", "-vob", "/vobs/c", "p1"}, "vob  \"/vobs/c\"\n", ""},
      {{"-brtype", "nosuch@/vobs/c"}, "", ""},
      {{"-brtype", "C@/vobs/c"}, "", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"lsprovider"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = tool(args);
    SCOPED_TRACE(c.args[1]);
    EXPECT_EQ(0, r.status) << r.err;
    if (c.args[0] == "-long" && c.args.size() == 4)
      EXPECT_TRUE(contains(r.out, c.out)) << r.out;
    else
      EXPECT_EQ(c.out, r.out);
    if (c.err.empty())
      EXPECT_EQ("", r.err);
    else
      EXPECT_TRUE(contains(r.err, c.err)) << r.err;
  }
  // The listing leaves in one write, yet on one stream its lines still come
  // before the error printed after them.
  vob_ob_end_reads();
  auto merged = tv_testing::run({"/bin/sh", "-c", "\"$0\" lsprovider -vob /vobs/c p9 p1 p9 2>&1",
                                 tv_testing::bin_dir() + "/tolvtool"});
  const std::string miss = "tolvtool: Error: Change management provider \"p9\" not found.\n";
  EXPECT_EQ(entry_head + "    description : d1\n\n" + miss + miss, merged.out);
  // A version that does not resolve stops the listing.
  auto r = tool({"lsprovider", "-vob", "/vobs/c", "-pname", "/nowhere/x.c"});
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(contains(r.out, "vob  \"/vobs/c\"\n")) << r.out;
  EXPECT_TRUE(contains(r.err, "Unable to access \"/nowhere/x.c\": ")) << r.err;
}

// A replaced definition reaches the branch types that hold it; one that
// cannot be changed is reported and the command still succeeds.
TEST_F(CmiAdmin, ReplaceOnReplicaRewritesItsBranchTypes) {
  ok({"mkcmprovider", "-vob", "/vobs/c", "-type", "cmstub", "-version", "v1_0", "-des", "dr",
      "-con", "url:r", "pr"});
  ok({"mkcmprovider", "-brtype", "A@/vobs/c", "-context", "pa:1", "pr"});
  ok({"mkcmprovider", "-brtype", "B@/vobs/c", "pr"});
  vob_event_info_t ev{};
  vob_event_info_get_curr(w->c, nullptr, &ev);
  ASSERT_EQ(0, vob_obj_set_lock(w->c, brtype("B"), 0, nullptr, 0, &ev));
  std::string b_before = brtype_list("B");
  auto r = tool({"mkcmprovider", "-vob", "/vobs/c", "-replace", "-des", "new", "pr"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.err,
                       "Lock on \"brtype:B@/vobs/c\" prevents modification of CM provider "
                       "configuration.\n"))
      << r.err;
  EXPECT_TRUE(contains(r.err,
                       "Error automatically replacing provider on branch type "
                       "\"brtype:B@/vobs/c\".\nYou will have to do this manually.\n"))
      << r.err;
  std::string a = brtype_list("A");
  EXPECT_TRUE(contains(a, "\"provDescription\":\"new\"")) << a;
  EXPECT_TRUE(contains(a, "\"pa\":\"1\"")) << a;
  EXPECT_TRUE(contains(a, "\"url\":\"r\"")) << a;
  EXPECT_EQ(b_before, brtype_list("B"));
  EXPECT_EQ("", brtype_list("C"));
  ASSERT_EQ(0, vob_obj_unlock(w->c, brtype("B"), &ev));
  // Removing another provider keeps the check-in options of this one.
  ok({"mkcmprovider", "-brtype", "A@/vobs/c", "-replace", "-options", "ciVerifyProv:true", "pr"});
  ok({"mkcmprovider", "-brtype", "A@/vobs/c", "p1"});
  ok({"rmprovider", "-brtype", "A@/vobs/c", "p1"});
  EXPECT_TRUE(contains(brtype_list("A"), "\"ciVerifyProv\":\"true\"")) << brtype_list("A");
  EXPECT_TRUE(contains(brtype_list("A"), "\"pa\":\"1\"")) << brtype_list("A");
  // A new project context replaces the entry's; options not given are kept.
  ok({"mkcmprovider", "-brtype", "A@/vobs/c", "-replace", "-context", "pz:2", "pr"});
  EXPECT_TRUE(contains(brtype_list("A"), "\"pz\":\"2\"")) << brtype_list("A");
  EXPECT_FALSE(contains(brtype_list("A"), "\"pa\"")) << brtype_list("A");
  EXPECT_TRUE(contains(brtype_list("A"), "\"ciVerifyProv\":\"true\"")) << brtype_list("A");
  // Removal on the replica reaches every branch type holding it.
  ok({"rmprovider", "-vob", "/vobs/c", "pr"});
  EXPECT_EQ("", brtype_list("A"));
  EXPECT_EQ("", brtype_list("B"));
  r = tool({"lsprovider", "-vob", "/vobs/c", "pr"});
  EXPECT_TRUE(contains(r.err, "Change management provider \"pr\" not found.\n")) << r.err;
}

// A lock is tested first and nothing is written while it holds; a lock
// that exempts the user does not block.
TEST_F(CmiAdmin, LockBlocksUnlessItExemptsTheUser) {
  vob_event_info_t ev{};
  vob_event_info_get_curr(w->c, nullptr, &ev);
  ASSERT_EQ(0, vob_obj_set_lock(w->c, brtype("L"), 0, nullptr, 0, &ev));
  auto r = tool({"mkcmprovider", "-brtype", "L@/vobs/c", "p1"});
  EXPECT_NE(0, r.status);
  EXPECT_EQ(
      "tolvtool: Error: Lock on \"brtype:L@/vobs/c\" prevents modification of CM provider "
      "configuration.\ntolvtool: Error: Error creating change management provider.\n",
      r.err);
  EXPECT_EQ("", brtype_list("L"));
  ASSERT_EQ(0, vob_obj_unlock(w->c, brtype("L"), &ev));
  std::string me = std::to_string(geteuid());
  if (struct passwd* pw = getpwuid(geteuid())) me = pw->pw_name;
  const char* users[] = {me.c_str()};
  ASSERT_EQ(0, vob_obj_set_lock(w->c, brtype("L"), 1, users, 0, &ev));
  ok({"mkcmprovider", "-brtype", "L@/vobs/c", "p1"});
  EXPECT_TRUE(contains(brtype_list("L"), "\"provName\":\"p1\"")) << brtype_list("L");
  ASSERT_EQ(0, vob_obj_unlock(w->c, brtype("L"), &ev));
}

TEST_F(CmiAdmin, CommandRefusals) {
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // A type or version the plug-in loader would refuse is never stored.
      {{"mkcmprovider", "-vob", "/vobs/c", "-type", "../x", "-version", "v1", "-des", "d", "-con",
        "a:b", "px"},
       "Must provide value for \"provType\".\n"},
      {{"mkcmprovider", "-vob", "/vobs/c", "-type", "t", "-version", "v/1", "-des", "d", "-con",
        "a:b", "px"},
       "Must provide value for \"provVersion\".\n"},
      // So is a name that would break the stored list or a task list.
      {{"mkcmprovider", "-vob", "/vobs/c", "-type", "t", "-version", "v1", "-des", "d", "-con",
        "a:b", "px\"}"},
       "Must provide value for \"provName\".\n"},
      {{"mkcmprovider", "-vob", "/vobs/c", "-type", "t", "-version", "v1", "-des", "d", "-con",
        "a:b", "px;y"},
       "Must provide value for \"provName\".\n"},
      {{"mkcmprovider", "-vob", "/vobs/c", "-type", "cmstub", "-version", "v1_0", "-des", "d",
        "-con", "a:b", "p1"},
       "Change management provider \"p1\" exists.\n"
       "tolvtool: Error: Error creating change management provider.\n"},
      {{"mkcmprovider", "-brtype", "X@/vobs/c", "p7"},
       "Change management provider \"p7\" not found.\n"},
      {{"mkcmprovider", "-brtype", "X@/vobs/c", "-replace", "p1"},
       "Change Management Provider \"p1\" not found on branch type.\n"},
      {{"mkcmprovider", "-vob", "/vobs/c", "-data", "/nonexistent/f", "px"},
       "File \"/nonexistent/f\" not found.\n"},
      {{"rmprovider", "-brtype", "X@/vobs/c", "p1"},
       "Change management provider \"p1\" not found.\n"},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_NE(0, r.status);
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
  }
  auto rep = CMI_TVReplica::new_replica_of_vob(w->c);
  ASSERT_TRUE(rep);
  EXPECT_FALSE(contains(rep->get_providers(), "px"));
  auto r = tool({"lsprovider", "-s", "-vob", "/vobs/c", "p1"});
  EXPECT_EQ("p1\n", r.out) << r.err;
}

// A stream without a list of its own uses its parent's, up to the
// integration stream; an empty list hides the parent's.
TEST_F(CmiAdmin, StreamListsInheritAndGoWithTheReplica) {
  ok({"mkcmprovider", "-stream", "stream:int@/vobs/p", "-context", "pc:1", "-enable", "true",
      "p1"});
  auto r = tool({"lsprovider", "-stream", "stream:dev@/vobs/p"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "effective task provider inherited from stream: \"int\".\nstream  \"dev\"\n"
      "  change management provider  \"p1\"\n  enabled: true\n    type  \"cmstub\"\n"
      "    version  \"v1_0\"\n    description : dp\n\n",
      r.out);
  r = tool({"lsprovider", "-s", "-stream", "stream:dev@/vobs/p", "p1"});
  EXPECT_EQ("effective task provider inherited from stream: \"int\".\np1\n", r.out);
  {
    CMI_TVStream dev(w->p, w->dev);
    Messages quiet;
    EXPECT_EQ("", dev.get_providers(0));
    EXPECT_TRUE(contains(dev.get_providers(1), "\"pc\":\"1\"")) << dev.get_providers(1);
  }
  // The integration stream ends the walk: a child's list is not its own.
  ok({"mkcmprovider", "-stream", "stream:dev@/vobs/p", "-enable", "false", "p1"});
  ok({"rmprovider", "-stream", "stream:int@/vobs/p", "p1"});
  int exists = 1;
  stream_pvar(w->int_stream, &exists);
  EXPECT_EQ(0, exists);
  r = tool({"lsprovider", "-stream", "stream:int@/vobs/p"});
  EXPECT_EQ("", r.out);
  r = tool({"lsprovider", "-stream", "stream:dev@/vobs/p"});
  EXPECT_TRUE(contains(r.out, "stream  \"dev\"\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "inherited")) << r.out;
  EXPECT_TRUE(contains(r.out, "  enabled: false\n")) << r.out;
  // A replaced definition reaches the stream; a removed one leaves it.
  ok({"mkcmprovider", "-stream", "stream:int@/vobs/p", "-enable", "true", "p1"});
  ok({"mkcmprovider", "-vob", "/vobs/p", "-replace", "-des", "dq", "p1"});
  EXPECT_TRUE(contains(stream_pvar(w->dev), "\"provDescription\":\"dq\"")) << stream_pvar(w->dev);
  EXPECT_TRUE(contains(stream_pvar(w->int_stream), "\"provDescription\":\"dq\""));
  ok({"rmprovider", "-vob", "/vobs/p", "p1"});
  for (uint32_t s : {w->int_stream, w->dev}) {
    stream_pvar(s, &exists);
    EXPECT_EQ(0, exists) << s;
  }
  ok({"mkcmprovider", "-vob", "/vobs/p", "-type", "cmstub", "-version", "v1_0", "-des", "dp",
      "-con", "url:y", "p1"});
}

// A change-stream trigger that refuses stops the change before the lock
// test and leaves the list as it was.
TEST_F(CmiAdmin, RefusingStreamTriggerChangesNothing) {
  ok({"mkcmprovider", "-stream", "stream:dev2@/vobs/p", "-enable", "true", "p1"});
  std::string before = stream_pvar(w->dev2);
  std::vector<std::string> seen;
  auto watcher = [](const SUM_TriggerBase& t, int post, void* data) {
    auto* s = static_cast<std::vector<std::string>*>(data);
    auto& ch = static_cast<const SUM_TrigChStream&>(t);
    s->push_back(std::string(ch.operation()) + (post ? " post" : " pre"));
    return post ? 0 : 1;
  };
  SUM_TriggerBase::set_watcher(watcher, &seen);
  {
    Messages m;
    EXPECT_NE(0, cmi_rmprovider("stream:dev2@/vobs/p", CMI_KIND_STREAM, "p1"));
    EXPECT_EQ("Error removing change management provider from \"stream:dev2@/vobs/p\".\n", m.err);
    EXPECT_NE(0, cmi_mkcmprovider("stream:dev2@/vobs/p", CMI_KIND_STREAM, nullptr, "p1", nullptr,
                                  nullptr, nullptr, 1, nullptr, 0, "false", nullptr, 0));
  }
  SUM_TriggerBase::set_watcher(nullptr, nullptr);
  EXPECT_EQ((std::vector<std::string>{"rmprovider pre", "mkcmprovider pre"}), seen);
  EXPECT_EQ(before, stream_pvar(w->dev2));
  seen.clear();
  SUM_TriggerBase::set_watcher(
      [](const SUM_TriggerBase& t, int post, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back(
            std::string(static_cast<const SUM_TrigChStream&>(t).operation()) +
            (post ? " post" : " pre"));
        return 0;
      },
      &seen);
  {
    Messages m;
    EXPECT_EQ(0, cmi_rmprovider("stream:dev2@/vobs/p", CMI_KIND_STREAM, "p1")) << m.err;
  }
  SUM_TriggerBase::set_watcher(nullptr, nullptr);
  EXPECT_EQ((std::vector<std::string>{"rmprovider pre", "rmprovider post"}), seen);
  int exists = 1;
  stream_pvar(w->dev2, &exists);
  EXPECT_EQ(0, exists);
}

// Values with quotes, semicolons and backslashes come back byte for byte.
TEST_F(CmiAdmin, AttributeTextsRoundTrip) {
  CMI_TVAttype at(w->c, "TV_CMI_CONTEXT", 4);
  ASSERT_TRUE(at.is_valid());
  uint32_t x = brtype("X");
  std::string kept = "untouched";
  EXPECT_EQ(CMI_ST_NO_VALUE, at.get_attribute(x, kept));
  EXPECT_EQ("untouched", kept);
  const char* const texts[] = {
      "{\"k\":\"a\\\"b;c\\d\"}", "x\\", "\\\"", "\"", ";;", "", "a\\\\\"b\\"};
  for (std::string text : texts) {
    SCOPED_TRACE(text);
    std::string q = text;
    CMI_TVResource::escape_quotes(q);
    CMI_TVResource::format_for_TV(q);
    ASSERT_EQ(0, at.set_attribute(x, q, 1));
    std::string back;
    ASSERT_EQ(0, at.get_attribute(x, back));
    EXPECT_EQ(text, back);
  }
  ASSERT_EQ(0, at.drop_attribute(x, ""));
  EXPECT_EQ(CMI_ST_NO_VALUE, at.get_attribute(x, kept));
  // A type of another value kind is refused without a repository call.
  CMI_TVAttype task(w->h, "TV_CMI_PROVIDERS", 4);
  EXPECT_FALSE(task.is_valid());
  EXPECT_EQ(CMI_ST_NO_ATTYPE, task.set_attribute(x, "\"v\"", 1));
  EXPECT_EQ(CMI_ST_NO_ATTYPE, task.get_attribute(x, kept));

  struct {
    std::string in, escaped, for_tv, from_tv;
  } forms[] = {
      {"plain", "plain", "\"plain\"", "plain"},
      {"\"", "\\\"", "\"\"\"", ""},
      {"", "", "\"\"", ""},
      {"\"left", "\\\"left", "\"\"left\"", "left"},
      {"a\"b\"", "a\\\"b\\\"", "\"a\"b\"\"", "a\"b"},
  };
  for (const auto& f : forms) {
    std::string e = f.in, t = f.in, u = f.in;
    CMI_TVResource::escape_quotes(e);
    CMI_TVResource::format_for_TV(t);
    CMI_TVResource::format_from_TV(u);
    EXPECT_EQ(f.escaped, e) << f.in;
    EXPECT_EQ(f.for_tv, t) << f.in;
    EXPECT_EQ(f.from_tv, u) << f.in;
  }
}

TEST_F(CmiAdmin, ContextItemsAndDataFiles) {
  tv_testing::TempDir dir{"cmiadm"};
  auto file = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  struct {
    std::vector<std::string> items;
    int status;
    std::string json, err;
  } items[] = {
      {{"address:host:8080", "nocolon", "k:1", "k:2"},
       0,
       "{\"address\":\"host:8080\",\"k\":\"1\"}",
       ""},
      {{"rules:[a:1;b:2][a:3]"}, 0, "{\"rules\":[{\"a\":\"1\",\"b\":\"2\"},{\"a\":\"3\"}]}", ""},
      {{"ok:v", "dbset:"},
       CMI_ST_FAILURE,
       "unchanged",
       "Cannot specify the configuration key dbset with a NULL value.\n"},
      {{}, 0, "{}", ""},
  };
  for (const auto& c : items) {
    Messages m;
    std::string out = "unchanged";
    EXPECT_EQ(c.status, CMI_Provider_Manager::get_context_string(c.items, out));
    EXPECT_EQ(c.json, out);
    EXPECT_EQ(c.err, m.err);
  }
  std::string rep =
      file("rep", "Type = cmov\n# comment\n  connection.baseurl = u \nversion=v1_0\nnoeq\n =x\n");
  struct {
    std::string path;
    int replace, status;
    std::string type, version, context, err;
  } reps[] = {
      {rep, 0, CMI_ST_FAILURE, "cmov", "v1_0", "{\"baseurl\":\"u\"}",
       "Must provide value for \"provDescription\".\n"},
      {rep, 1, 0, "cmov", "v1_0", "{\"baseurl\":\"u\"}", ""},
      {(dir / "missing").string(), 1, CMI_ST_FAILURE, "", "", "",
       "File \"" + (dir / "missing").string() + "\" not found.\n"},
      {file("notype", "version=1\ndescription=d\n"), 0, CMI_ST_FAILURE, "", "1", "{}",
       "Must provide value for \"provType\".\n"},
  };
  for (const auto& c : reps) {
    Messages m;
    std::string type, version, description, context;
    EXPECT_EQ(c.status, CMI_Provider_Manager::read_prov_details(type, version, description, context,
                                                                c.replace, c.path));
    EXPECT_EQ(c.type, type);
    EXPECT_EQ(c.version, version);
    EXPECT_EQ(c.context, context);
    EXPECT_EQ(c.err, m.err);
  }
  Messages m;
  std::string context, options;
  EXPECT_EQ(0, CMI_Provider_Manager::read_context_details(
                   context, options,
                   file("ctx",
                        "cmi_options.reqAnyTask=true\nconnection.baseurl=u\ntype=t\n"
                        "proj=alpha\nrules=[a:1][b:2]\n")));
  EXPECT_EQ("{\"proj\":\"alpha\",\"rules\":[{\"a\":\"1\"},{\"b\":\"2\"}]}", context);
  EXPECT_EQ("{\"reqAnyTask\":\"true\"}", options);
  EXPECT_EQ(CMI_ST_FAILURE, CMI_Provider_Manager::read_context_details(context, "/nonexistent/f"));
}

// A version's own task list, and the selectors a resource resolves to
// read back as the same object.
TEST_F(CmiAdmin, VersionTaskListAndUniversalSelectors) {
  uint32_t root = 0, branch = 0, ver = 0;
  ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(w->c, &root));
  ASSERT_EQ(0, vob_elem_get_main_branch(w->c, root, &branch));
  ASSERT_EQ(0, vob_branch_get_ver(w->c, branch, 0, &ver));
  vob_event_info_t ev{};
  vob_event_info_get_curr(w->c, nullptr, &ev);
  auto tasks = [&] {
    vob_cursor_h_t_struct* cursor = nullptr;
    char* got[64];
    int n = 0;
    std::string all;
    do {
      EXPECT_EQ(0, vob_ver_get_tasks(w->c, ver, &cursor, 64, nullptr, got, &n));
      for (int i = 0; i < n; i++) {
        all += (all.empty() ? "" : ";") + std::string(got[i]);
        stg_free(got[i]);
      }
    } while (n);
    return all;
  };
  EXPECT_EQ("", tasks());
  for (const char* t : {"T1@p1", "T2@p1", "T1@p1"})
    ASSERT_EQ(0, vob_ver_add_task(w->c, ver, t, &ev));
  EXPECT_EQ("T1@p1;T2@p1", tasks());
  EXPECT_EQ(0, vob_ver_rm_task(w->c, ver, "T1@p1", &ev));
  EXPECT_EQ(0, vob_ver_rm_task(w->c, ver, "T1@p1", &ev));  // not there: no change
  EXPECT_EQ("T2@p1", tasks());
  EXPECT_EQ(0, vob_ver_rm_task(w->c, ver, "T2@p1", &ev));
  EXPECT_EQ("", tasks());
  // Only versions carry the list.
  EXPECT_NE(0, vob_ver_add_task(w->c, brtype("A"), "T1@p1", &ev));

  CMI_TVBrtype bt(w->c, brtype("A"));
  ASSERT_EQ(0, bt.resolve_resource());
  const std::string sels[] = {bt.get_universal_selector(), bt.get_sparse_selector()};
  for (const auto& sel : sels) {
    SCOPED_TRACE(sel);
    const char* one[] = {sel.c_str()};
    vob_vob_h_t_struct* h = nullptr;
    uint32_t d = 0;
    ASSERT_EQ(0, vob_resolve_univ_selectors(one, 1, 1, &h, &d));
    EXPECT_EQ(w->c, h);
    EXPECT_EQ(brtype("A"), d);
  }
  EXPECT_TRUE(contains(sels[0], "@vobuuid:")) << sels[0];
  // A resource with no object resolves without the repository.
  CMI_TVBrtype none(w->c, 0);
  EXPECT_EQ(0, none.resolve_resource());
  EXPECT_EQ("", none.get_universal_selector());
}

// The repository answers and the repair entry point's messages.
TEST_F(CmiAdmin, EnabledRepositoriesAndRepair) {
  int enabled = 0;
  EXPECT_EQ(0, CMI_TVVob(w->c).cmi_enabled(enabled));
  EXPECT_EQ(1, enabled);
  EXPECT_EQ(0, CMI_TVVob(w->h).cmi_enabled(enabled));
  EXPECT_EQ(0, enabled);
  auto r = tool({"lsprovider", "-vob", "/vobs/h"});
  EXPECT_EQ(0, r.status);
  EXPECT_TRUE(contains(r.err, "The TV_CMI_PROVIDERS attribute type does not exist.\n")) << r.err;
  {
    // No repair log yet: nothing to replay is a failure, told only as
    // message 9 unless the replay reports its steps.
    Messages m;
    EXPECT_EQ(CMI_ST_FAILURE, cmi_repair(0, 1, 0, nullptr));
    EXPECT_EQ("", m.out);
    EXPECT_TRUE(contains(m.err, "Some Change Management integration actions have failed."))
        << m.err;
    EXPECT_FALSE(contains(m.err, "Unable to open log file")) << m.err;
    m.err.clear();
    EXPECT_EQ(CMI_ST_FAILURE, cmi_repair(1, 0, 0, ""));
    EXPECT_TRUE(contains(m.err, "Unable to open log file")) << m.err;
  }
  Messages m;
  EXPECT_FALSE(CMI_TVBrtype(w->c, brtype("E")).cmi_enabled());
  ASSERT_EQ(0, cmi_mkcmprovider("E@/vobs/c", CMI_KIND_BRTYPE, nullptr, "p1", nullptr, nullptr,
                                nullptr, 0, nullptr, 0, nullptr, nullptr, 0))
      << m.err;
  EXPECT_TRUE(CMI_TVBrtype(w->c, brtype("E")).cmi_enabled());
  // An existing provider without the replace flag: its message, then 58.
  m.err.clear();
  EXPECT_NE(0, cmi_mkcmprovider("E@/vobs/c", CMI_KIND_BRTYPE, nullptr, "p1", nullptr, nullptr,
                                nullptr, 0, nullptr, 0, nullptr, nullptr, 0));
  EXPECT_EQ(
      "Change management provider \"p1\" exists.\nError creating change management provider.\n",
      m.err);
  // A branch type a stream owns works through the stream's activities: its
  // own list never enables it.
  ok({"mkbrtype", "-nc", "SB@/vobs/c"});
  ok({"mkcmprovider", "-brtype", "SB@/vobs/c", "p1"});
  EXPECT_TRUE(CMI_TVBrtype(w->c, brtype("SB")).cmi_enabled());
  vob_event_info_t ev{};
  vob_event_info_get_curr(w->p, nullptr, &ev);
  uint32_t link = 0;
  ASSERT_EQ(0, vob_wkf_stream_bind_brtype(w->p, w->dev, w->c, brtype("SB"), &ev, &link));
  EXPECT_FALSE(CMI_TVBrtype(w->c, brtype("SB")).cmi_enabled());
  EXPECT_TRUE(contains(brtype_list("SB"), "\"provName\":\"p1\"")) << brtype_list("SB");
}

// An activity named after its task: the stream's provider's format with
// the task and stream filled in, the provider's name in front of a name of
// digits only, and each way of finding no format.
TEST_F(CmiAdmin, ActivityNamesFromTheStreamsFormat) {
  vob_event_info_t ev{};
  vob_event_info_get_curr(w->p, nullptr, &ev);
  uint32_t dev3 = 0;
  ASSERT_EQ(0, vob_wkf_stream_create(w->p, "dev3", w->project, &ev, &dev3));
  const std::string sel = "stream:dev3@/vobs/p";
  auto name = [&](const char* task, std::string& err) {
    vob_ob_end_reads();
    CMI_TVStream s(w->p, dev3);
    Messages m;
    std::string out = "unset";
    int st = s.generate_activity_id(task, out);
    err = m.err;
    return std::to_string(st) + ":" + out;
  };
  std::string err;
  EXPECT_EQ("200004:unset", name("42@p1", err));  // no list on the stream
  EXPECT_TRUE(contains(err, "Unable to perform one or more Change Management actions.")) << err;
  ok({"mkcmprovider", "-stream", sel, "-enable", "true", "p1"});
  EXPECT_EQ("200014:unset", name("42@p1", err));  // options without a format
  struct {
    const char* format;
    const char* task;
    const char* want;
  } cases[] = {
      {"JR-%task-id", "42@p1", "0:JR-42"},
      {"%task-id", "42@p1", "0:p142"},
      {"%task-id", "a42@p1", "0:a42"},
      {"%stream-name_%task-id_%task-id", "7@p1", "0:dev3_7_%task-id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    ok({"mkcmprovider", "-stream", sel, "-replace", "-options",
        std::string("activityFormat:") + c.format, "p1"});
    EXPECT_EQ(c.want, name(c.task, err)) << err;
  }
  EXPECT_EQ("200001:unset", name("@p1", err));
  EXPECT_TRUE(contains(err, "Unable to perform one or more Change Management actions.")) << err;
  EXPECT_EQ("200004:unset", name("42@p9", err));
  ok({"rmprovider", "-stream", sel, "p1"});
}

}  // namespace
