// libcmovv1_0 against oslcfaked --flavour ov, loaded as the integration
// layer loads it and judged from what the fake logged: the exact requests,
// headers, bodies and response documents of each operation, the context
// errors, paging, transitions, and the links a commit must never lose.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "../../test/cm_test_util.h"
#include "cm_ov.h"
#include "cmoslc/cm_plugin.h"
#include "cmoslc/cm_status.h"
#include "testing/oslcfake.h"

namespace {

using namespace cmtest;
using tv_testing::FakeRequest;
using tv_testing::OslcFake;

struct Answer {
  int result;
  std::string doc;
};

// The plug-in, loaded once per process as the integration layer loads it.
class Plugin {
 public:
  static Plugin& get() {
    static Plugin p;
    return p;
  }
  Answer call(const char* op, void* instance, const std::string& in) {
    cm_function_t fn = getfunction_(op);
    char* out = nullptr;
    int rc = fn(instance, in.c_str(), &out);
    Answer a{rc, out ? out : "(null)"};
    delete[] out;
    return a;
  }
  Answer init(const std::string& context, void*& instance) {
    instance = nullptr;
    cm_function_t fn = getfunction_("INITIALIZE");
    char* out = nullptr;
    int rc = fn(&instance, context.c_str(), &out);
    Answer a{rc, out ? out : "(null)"};
    delete[] out;
    return a;
  }
  bool has(const char* name) { return getfunction_(name) != nullptr; }

 private:
  Plugin() {
    handle_ = dlopen(CMOV_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) ADD_FAILURE() << dlerror();
    getfunction_ =
        reinterpret_cast<cm_function_t (*)(const char*)>(dlsym(handle_, "cm_getfunction"));
  }
  void* handle_ = nullptr;
  cm_function_t (*getfunction_)(const char*) = nullptr;
};

// "dXNlcg==" and "cHc=": user and pw.
std::string context(const OslcFake& fake, const std::string& provider,
                    const std::string& extra = "") {
  return "{\"providername\":\"" + provider + "\",\"baseurl\":\"" + fake.base_url() +
         "/ov\",\"dbset\":\"My Set\",\"userdb\":\"SAMPL\",\"username\":\"dXNlcg==\","
         "\"password\":\"cHc=\",\"queryuri\":\"x?qcm.name=Mine\"" +
         extra + "}";
}

std::string assoc(const std::string& selector, const std::string& name,
                  const std::string& task = "SAMPL00000042") {
  return "{\"tvversion\":{\"universal_selector\":\"" + selector + "\",\"display_name\":\"" + name +
         "\",\"viewtype\":\"base\"},\"cmtask\":{\"taskid\":\"" + task + "\"}}";
}

class CmOv : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake_.started());
    ASSERT_TRUE(
        fake_.seed("user\tuser\tpw\n"
                   "record\tSAMPL00000042\tDefect\tSubmitted\tFix it\n"
                   "record\tSAMPL00000050\tDefect\tSubmitted\tLinked\n"
                   "link\tSAMPL00000050\turn:v1\tv1 title\n"
                   "action\tDefect\tSubmitted\tAssign\tAssigned\tdefault\n"
                   "action\tDefect\tSubmitted\tClose\tClosed\tother\n"
                   "action\tDefect\tAssigned\tOpen\tOpened\tdefault\n"));
  }
  // A provider name of the test's own: instances live as long as the plug-in.
  std::string provider() const {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void* connect(const std::string& extra = "") {
    void* instance = nullptr;
    Answer a = Plugin::get().init(context(fake_, provider(), extra), instance);
    EXPECT_EQ(a.result, 0) << a.doc;
    EXPECT_EQ(a.doc, "{\"status_code\":\"0\"}");
    fake_.reset();
    return instance;
  }

  Homes homes_;
  OslcFake fake_{"", "", "ov"};
};

TEST_F(CmOv, InitializeChecksTheUserDatabaseAndStoresNoCredential) {
  void* instance = connect();
  ASSERT_NE(instance, nullptr);
  // connect() reset the log: run it again to look at the request.
  void* again = nullptr;
  Answer a = Plugin::get().init(context(fake_, provider()), again);
  EXPECT_EQ(again, instance);  // one instance per provider key
  EXPECT_EQ(a.doc, "{\"status_code\":\"0\"}");
  auto log = fake_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target, "/ov/repo/My%20Set/db/SAMPL");
  EXPECT_EQ(log[0].header("Authorization"), OslcFake::digest("Basic dXNlcjpwdw=="));
  EXPECT_EQ(log[0].header("User-Agent"), "Tolvane-agent/8");
  EXPECT_EQ(log[0].header("OSLC-Core-Version"), "2.0");
  EXPECT_EQ(log[0].header("Accept"), "application/xml");
  EXPECT_FALSE(std::filesystem::exists(homes_.cmi() / "OVUser"));
  // Another user database is another instance.
  void* other = nullptr;
  std::string ctx = context(fake_, provider());
  ctx.replace(ctx.find("SAMPL"), 5, "OTHER");
  Plugin::get().init(ctx, other);
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, instance);
}

TEST_F(CmOv, WrongPasswordFailsInitialize) {
  void* instance = reinterpret_cast<void*>(1);
  std::string ctx = context(fake_, provider());
  ctx.replace(ctx.find("cHc="), 4, "eHg=");
  Answer a = Plugin::get().init(ctx, instance);
  EXPECT_EQ(a.result, -1);
  EXPECT_EQ(instance, nullptr);
  EXPECT_NE(a.doc.find("\"status_code\":\"10006\""), std::string::npos) << a.doc;
}

TEST_F(CmOv, GetTaskAnswersFieldsAndAssociations) {
  void* p = connect();
  Answer a = Plugin::get().call("GET_TASK", p, "{\"cmtask\":{\"taskid\":\"SAMPL00000042\"}}");
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.doc,
            "{\"cmtask\":{\"task_desc\":\"Fix\\ it\",\"taskid\":\"SAMPL00000042\","
            "\"tv_associations\":[]},\"status_code\":\"0\"}");
  auto log = fake_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target,
            "/ov/repo/My%20Set/db/SAMPL/record?qcm.name=SAMPL00000042&oslc.properties="
            "oslc_cm%3AtracksChangeSet%2Coslc%3AshortTitle%2Cdcterms%3Atitle");
  a = Plugin::get().call("GET_TASK", p, "{\"cmtask\":{\"taskid\":\"SAMPL00000050\"}}");
  EXPECT_EQ(a.doc,
            "{\"cmtask\":{\"task_desc\":\"Linked\",\"taskid\":\"SAMPL00000050\","
            "\"tv_associations\":[{\"display_name\":\"v1\\ title\",\"universal_selector\":"
            "\"urn:v1\"}]},\"status_code\":\"0\"}");
  a = Plugin::get().call("GET_TASK", p, "{\"cmtask\":{\"taskid\":\"SAMPL99999999\"}}");
  EXPECT_EQ(a.result, -1);
  EXPECT_NE(a.doc.find("\"status_code\":\"10005\""), std::string::npos) << a.doc;
  a = Plugin::get().call("GET_TASK", p, "{\"cmtask\":{}}");
  EXPECT_EQ(a.doc,
            "{\"error_message\":\"Format\\ error\\ or\\ missing\\ data\\ in\\ provider\\ "
            "context.\n\",\"status_code\":\"10005\"}");
}

TEST_F(CmOv, CommitMergesQueuedAssociationsIntoTheLinks) {
  void* p = connect();
  Answer a = Plugin::get().call("ASSOCIATE", p, assoc("urn:v2", "v2 title", "SAMPL00000050"));
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(a.doc, "{\"status_code\":\"0\"}");
  EXPECT_TRUE(fake_.log().empty());
  a = Plugin::get().call("COMMIT", p, "{}");
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.doc, "{\"status_code\":\"0\"}");
  auto log = fake_.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[1].method, "PUT");
  const std::string stable = "/ov/repo/My%20Set/db/SAMPL/record/SAMPL00000050";
  EXPECT_EQ(log[1].target, stable + "?oslc.properties=oslc_cm%3AtracksChangeSet");
  EXPECT_EQ(log[1].header("Content-Type"), "application/rdf+xml");
  EXPECT_EQ(log[1].header("Authorization"), OslcFake::digest("Basic dXNlcjpwdw=="));
  EXPECT_EQ(log[1].body,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>"
            "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
            "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
            "xmlns:oslc=\"http://open-services.net/ns/core#\" "
            "xmlns:oslc_cm=\"http://open-services.net/ns/cm#\" "
            "xmlns:ov=\"http://ns.ostrova.quintor/ov/1.0/\">"
            "<oslc_cm:ChangeRequest rdf:about=\"" +
                fake_.base_url() + stable +
                "\">"
                "<oslc_cm:tracksChangeSet dcterms:title=\"v1 title\" rdf:resource=\"urn:v1\"/>"
                "<oslc_cm:tracksChangeSet dcterms:title=\"v2 title\" rdf:resource=\"urn:v2\"/>"
                "</oslc_cm:ChangeRequest></rdf:RDF>");
  EXPECT_EQ(fake_.record("SAMPL00000050"),
            "state Submitted\nowner \nlink urn:v1\tv1 title\nlink urn:v2\tv2 title\n");
  // The queue is empty: nothing is sent.
  fake_.reset();
  a = Plugin::get().call("COMMIT", p, "{}");
  EXPECT_EQ(a.result, 0);
  EXPECT_TRUE(fake_.log().empty());
  // An association that exists already changes nothing: read, not written.
  Plugin::get().call("ASSOCIATE", p, assoc("urn:v1", "v1 title", "SAMPL00000050"));
  a = Plugin::get().call("COMMIT", p, "{}");
  EXPECT_EQ(a.result, 0);
  log = fake_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  // Disassociate without a display name is queued, and removes the link.
  fake_.reset();
  a = Plugin::get().call("DISASSOCIATE", p,
                         "{\"tvversion\":{\"universal_selector\":\"urn:v1\",\"viewtype\":\"base\"},"
                         "\"cmtask\":{\"taskid\":\"SAMPL00000050\"}}");
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(Plugin::get().call("COMMIT", p, "{}").result, 0);
  EXPECT_EQ(fake_.record("SAMPL00000050"), "state Submitted\nowner \nlink urn:v2\tv2 title\n");
}

TEST_F(CmOv, CommitGoesOnAfterAFailedRecordAndEmptiesTheQueue) {
  void* p = connect();
  Plugin::get().call("ASSOCIATE", p, assoc("urn:a", "a", "SAMPL00000001"));  // no such record
  Plugin::get().call("ASSOCIATE", p, assoc("urn:b", "b", "SAMPL00000042"));
  Answer a = Plugin::get().call("COMMIT", p, "{}");
  EXPECT_EQ(a.result, -1);
  EXPECT_NE(a.doc.find("\"error_message\":\"SAMPL00000001\\:\\ "), std::string::npos) << a.doc;
  EXPECT_NE(a.doc.find("\"status_code\":\"10007\""), std::string::npos);
  EXPECT_EQ(fake_.record("SAMPL00000042"), "state Submitted\nowner \nlink urn:b\tb\n");
  fake_.reset();
  EXPECT_EQ(Plugin::get().call("COMMIT", p, "{}").result, 0);
  EXPECT_TRUE(fake_.log().empty());
  // Unusable requests are refused and not queued.
  a = Plugin::get().call("ASSOCIATE", p,
                         "{\"tvversion\":{\"universal_selector\":\"urn:c\",\"viewtype\":\"base\"},"
                         "\"cmtask\":{\"taskid\":\"SAMPL00000042\"}}");
  EXPECT_EQ(a.result, -1);
  EXPECT_EQ(a.doc,
            "{\"error_message\":\"Format\\ error\\ or\\ missing\\ data\\ in\\ provider\\ "
            "context.\n\",\"status_code\":\"10002\"}");
  EXPECT_EQ(Plugin::get().call("DISASSOCIATE", p, "not json").result, -1);
}

TEST_F(CmOv, CommitKeepsLinksThatStandApartFromEachOther) {
  ASSERT_TRUE(
      fake_.seed("option\tscatter_links\t1\n"
                 "record\tSAMPL00000060\tDefect\tSubmitted\tMany\n"
                 "link\tSAMPL00000060\turn:a\tA\n"
                 "link\tSAMPL00000060\turn:b\tB\n"
                 "link\tSAMPL00000060\turn:c\tC\n"
                 "link\tSAMPL00000060\turn:d\tD\n"));
  void* p = connect();
  Plugin::get().call("ASSOCIATE", p, assoc("urn:e", "E", "SAMPL00000060"));
  EXPECT_EQ(Plugin::get().call("COMMIT", p, "{}").result, 0);
  EXPECT_EQ(fake_.record("SAMPL00000060"),
            "state Submitted\nowner \nlink urn:a\tA\nlink urn:b\tB\nlink urn:c\tC\n"
            "link urn:d\tD\nlink urn:e\tE\n");
}

TEST_F(CmOv, QueryPagesFromOneRequest) {
  ASSERT_TRUE(fake_.seed("bulk\tQRY\t248\tDefect\tSubmitted\n"));  // 250 with the two above
  void* p = connect();
  Answer a = Plugin::get().call("QUERY", p, "{\"maxcount\":\"100\"}");
  ASSERT_EQ(a.result, 0) << a.doc;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(a.doc, m, std::regex("\"cursor\":\"([0-9A-F]{8})\"")));
  const std::string cursor = m[1];
  EXPECT_NE(a.doc.find("\"continue\":\"true\""), std::string::npos);
  auto count = [](const std::string& doc) {
    size_t n = 0;
    for (size_t at = 0; (at = doc.find("\"taskid\"", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(count(a.doc), 100u);
  EXPECT_NE(a.doc.find("{\"task_desc\":\"Record\\ 1\",\"taskid\":\"QRY00000001\"}"),
            std::string::npos);
  auto log = fake_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target,
            "/ov/repo/My%20Set/db/SAMPL/query/?qcm.name=Mine&oslc_cm.pageSize=99999999");
  EXPECT_EQ(log[0].header("OSLC-Core-Version"), "1.0");
  const std::string next = "{\"cursor\":\"" + cursor + "\",\"maxcount\":\"100\"}";
  a = Plugin::get().call("QUERY", p, next);
  EXPECT_EQ(count(a.doc), 100u);
  EXPECT_NE(a.doc.find("\"cursor\":\"" + cursor + "\""), std::string::npos);
  a = Plugin::get().call("QUERY", p, next);
  EXPECT_EQ(count(a.doc), 50u);
  EXPECT_EQ(a.doc.find("\"cursor\""), std::string::npos);
  EXPECT_NE(a.doc.find("\"continue\":\"false\""), std::string::npos);
  EXPECT_EQ(fake_.log().size(), 1u);  // later pages never ask the server
  a = Plugin::get().call("QUERY", p, next);
  EXPECT_EQ(a.result, -1);
  EXPECT_NE(a.doc.find("\"status_code\":\"10007\""), std::string::npos);
  // Without "maxcount": refused; 0 is a page size.
  EXPECT_EQ(Plugin::get().call("QUERY", p, "{}").result, -1);
  EXPECT_EQ(Plugin::get().call("QUERY", p, "{\"maxcount\":\"0\"}").result, 0);
}

TEST_F(CmOv, QueryResultSetsAreBoundedAndAFailedPageKeepsNone) {
  void* p = connect();
  std::vector<std::string> cursors;
  for (int i = 0; i < 17; ++i) {
    Answer a = Plugin::get().call("QUERY", p, "{\"maxcount\":\"1\"}");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(a.doc, m, std::regex("\"cursor\":\"([0-9A-F]{8})\"")));
    cursors.push_back(m[1]);
  }
  // The oldest of 17 is gone; the newest still serves its next page.
  EXPECT_EQ(Plugin::get()
                .call("QUERY", p, "{\"cursor\":\"" + cursors[0] + "\",\"maxcount\":\"1\"}")
                .result,
            -1);
  EXPECT_EQ(Plugin::get()
                .call("QUERY", p, "{\"cursor\":\"" + cursors[16] + "\",\"maxcount\":\"1\"}")
                .result,
            0);
  fake_.queue(500, {}, "broken");
  Answer a = Plugin::get().call("QUERY", p, "{\"maxcount\":\"1\"}");
  EXPECT_EQ(a.result, -1);
  EXPECT_EQ(a.doc.find("\"cursor\""), std::string::npos);
}

TEST_F(CmOv, TransitionWalksDefaultActionsToTheEndState) {
  const std::string rules =
      ",\"cmtrans\":[{\"vobOp\":\"checkin\",\"recordType\":\"Def\",\"startState\":\"Submit\","
      "\"endState\":\"Opened\"}]";
  void* p = connect(rules);
  Answer a = Plugin::get().call(
      "TRANSITION", p,
      "{\"cmtrans\":{\"vobOp\":\"checkin\"},\"cmtask\":{\"taskid\":\"SAMPL00000050\"}}");
  EXPECT_EQ(a.result, 0) << a.doc;
  EXPECT_EQ(a.doc, "{\"status_code\":\"0\"}");
  EXPECT_EQ(fake_.record("SAMPL00000050"), "state Opened\nowner \nlink urn:v1\tv1 title\n");
  std::vector<std::string> lines;
  for (const FakeRequest& r : fake_.log()) lines.push_back(r.method + " " + r.target);
  const std::string rec = "/ov/repo/My%20Set/db/SAMPL/record";
  const std::string get = "GET " + rec +
                          "?qcm.name=SAMPL00000050&oslc.properties=record_type,State,"
                          "oslc%3AshortTitle,dcterms%3Atitle,oslc_cm%3AtracksChangeSet";
  const std::string put = "PUT " + rec + "/SAMPL00000050?oslc.properties=oslc_cm%3AtracksChangeSet";
  EXPECT_EQ(lines, (std::vector<std::string>{
                       get, "GET " + rec + "/SAMPL00000050/action", put + "&qcm.action=Assign", get,
                       "GET " + rec + "/SAMPL00000050/action", put + "&qcm.action=Open", get}));
  // Every step's PUT carries the record's links in a document of its own.
  for (const FakeRequest& r : fake_.log())
    if (r.method == "PUT") {
      EXPECT_NE(r.body.find("<oslc_cm:tracksChangeSet dcterms:title=\"v1 title\" "
                            "rdf:resource=\"urn:v1\"/></oslc_cm:ChangeRequest></rdf:RDF>"),
                std::string::npos)
          << r.body;
    }
  // Now in the end state of no rule: nothing to change.
  a = Plugin::get().call(
      "TRANSITION", p,
      "{\"cmtrans\":{\"vobOp\":\"checkin\"},\"cmtask\":{\"taskid\":\"SAMPL00000050\"}}");
  EXPECT_EQ(a.result, 2);
  EXPECT_EQ(a.doc, "{\"status_code\":\"10005\"}");
  a = Plugin::get().call("TRANSITION", p, "{\"cmtrans\":{},\"cmtask\":{\"taskid\":\"X\"}}");
  EXPECT_EQ(a.result, -1);
  EXPECT_NE(a.doc.find("\"status_code\":\"10002\""), std::string::npos);
}

TEST_F(CmOv, TransitionStopsOnACycleAndOnAmbiguousRules) {
  ASSERT_TRUE(
      fake_.seed("record\tSAMPL00000070\tLoop\tNew\tCycling\n"
                 "action\tLoop\tNew\tGo\tA\tdefault\n"
                 "action\tLoop\tA\tGo\tB\tdefault\n"
                 "action\tLoop\tB\tGo\tC\tdefault\n"
                 "action\tLoop\tC\tGo\tA\tdefault\n"));
  void* p = connect(
      ",\"cmtrans\":[{\"vobOp\":\"co\",\"recordType\":\"Loop\",\"startState\":\"New\","
      "\"endState\":\"Done\"},{\"vobOp\":\"two\",\"recordType\":\"Loop\",\"startState\":\"New\","
      "\"endState\":\"A\"},{\"vobOp\":\"two\",\"recordType\":\"Lo\",\"startState\":\"Ne\","
      "\"endState\":\"B\"}]");
  Answer a = Plugin::get().call(
      "TRANSITION", p,
      "{\"cmtrans\":{\"vobOp\":\"co\"},\"cmtask\":{\"taskid\":\"SAMPL00000070\"}}");
  EXPECT_EQ(a.result, -1);
  EXPECT_EQ(a.doc,
            "{\"error_message\":\"\\\"SAMPL00000070\\\"\\ could\\ not\\ transition\\ to\\ the\\ "
            "state\\ \\\"Done\\\".\n\",\"status_code\":\"10007\"}");
  size_t puts = 0;
  for (const FakeRequest& r : fake_.log()) puts += r.method == "PUT";
  EXPECT_EQ(puts, 4u);  // New->A->B->C->A: A seen again
  fake_.reset();
  ASSERT_TRUE(fake_.seed("record\tSAMPL00000071\tLoop\tNew\tTwo rules\n"));
  a = Plugin::get().call(
      "TRANSITION", p,
      "{\"cmtrans\":{\"vobOp\":\"two\"},\"cmtask\":{\"taskid\":\"SAMPL00000071\"}}");
  EXPECT_EQ(a.result, -1);
  EXPECT_NE(a.doc.find("Multiple\\ transitions"), std::string::npos) << a.doc;
  for (const FakeRequest& r : fake_.log()) EXPECT_NE(r.method, "PUT");
}

TEST_F(CmOv, TransitionReportsARefusedStep) {
  ASSERT_TRUE(
      fake_.seed("record\tSAMPL00000080\tTask\tNew\tNeeds owner\n"
                 "action\tTask\tNew\tStart\tActive\tdefault\towner\n"
                 "record\tSAMPL00000081\tTask\tStuck\tNo action\n"));
  void* p = connect(
      ",\"cmtrans\":[{\"vobOp\":\"co\",\"recordType\":\"Task\",\"startState\":\"New\","
      "\"endState\":\"Active\"},{\"vobOp\":\"co\",\"recordType\":\"Task\",\"startState\":"
      "\"Stuck\",\"endState\":\"Active\"}]");
  Answer a = Plugin::get().call(
      "TRANSITION", p,
      "{\"cmtrans\":{\"vobOp\":\"co\"},\"cmtask\":{\"taskid\":\"SAMPL00000080\"}}");
  EXPECT_EQ(a.result, -1);
  EXPECT_NE(a.doc.find("Required\\ fields\\ in\\ \\\"SAMPL00000080\\\""), std::string::npos)
      << a.doc;
  a = Plugin::get().call(
      "TRANSITION", p,
      "{\"cmtrans\":{\"vobOp\":\"co\"},\"cmtask\":{\"taskid\":\"SAMPL00000081\"}}");
  EXPECT_EQ(a.result, -1);
  EXPECT_NE(a.doc.find("Cannot\\ automatically\\ transition\\ Task\\ \\\"SAMPL00000081\\\""),
            std::string::npos)
      << a.doc;
}

TEST_F(CmOv, ContextErrors) {
  struct Case {
    std::string context;
    std::string doc;
  } cases[] = {
      {"",
       "{\"error_message\":\"Provider\\ information\\ not\\ found.\n\",\"status_code\":\"10002\"}"},
      {"{",
       "{\"error_message\":\"Format\\ error\\ or\\ missing\\ data\\ in\\ provider\\ context.\n\","
       "\"status_code\":\"10002\"}"},
      {"{\"baseurl\":\"http://x\"}",
       "{\"error_message\":\"Format\\ error\\ or\\ missing\\ data\\ in\\ provider\\ context.\n\","
       "\"status_code\":\"10002\"}"},
      {"{\"providername\":\"p\",\"baseurl\":\"http://x\"}",
       "{\"error_message\":\"Change\\ Management\\ Integration\\ configuration\\ error\\ "
       "detected\\:"
       "\\ \\\"dbset\\\"\\ missing\\ from\\ \\\"p\\\"\\ provider\\ "
       "context.\",\"status_code\":\"10002\"}"},
      {"{\"providername\":\"p\",\"dbset\":\"d\",\"userdb\":\"u\"}",
       "{\"error_message\":\"Change\\ Management\\ Integration\\ configuration\\ error\\ "
       "detected\\:"
       "\\ \\\"baseurl\\\"\\ missing\\ from\\ \\\"p\\\"\\ provider\\ "
       "context.\",\"status_code\":\"10002\"}"},
      // A provider-key component that could name another folder.
      {"{\"providername\":\"p\",\"baseurl\":\"http://x\",\"dbset\":\"..\",\"userdb\":\"u\"}",
       "{\"error_message\":\"Format\\ error\\ or\\ missing\\ data\\ in\\ provider\\ context.\n\","
       "\"status_code\":\"10002\"}"},
      {"{\"providername\":\".\",\"baseurl\":\"http://x\",\"dbset\":\"d\",\"userdb\":\"u\"}",
       "{\"error_message\":\"Format\\ error\\ or\\ missing\\ data\\ in\\ provider\\ context.\n\","
       "\"status_code\":\"10002\"}"},
  };
  for (const Case& c : cases) {
    void* instance = reinterpret_cast<void*>(1);
    Answer a = Plugin::get().init(c.context, instance);
    EXPECT_EQ(a.result, -1) << c.context;
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(a.doc, c.doc) << c.context;
  }
  EXPECT_TRUE(fake_.log().empty());
}

TEST(CmOvParser, AddressesKeyAndRules) {
  Homes homes;
  struct Case {
    const char* queryuri;
    const char* want;
  } cases[] = {
      {"https://q/x?a", "https://q/x?a"},
      {"x?qcm.name=Mine", "B/repo/My%20Set/db/U/query/?qcm.name=Mine"},
      {"noquery", ""},
  };
  for (const Case& c : cases) {
    std::string ctx =
        std::string(
            "{\"providername\":\"P q\",\"baseurl\":\"B\",\"dbset\":\"My Set\","
            "\"userdb\":\"U\",\"tracelevel\":\"abc\",\"queryuri\":\"") +
        c.queryuri +
        "\",\"cmtrans\":[{\"vobOp\":\"a\",\"recordType\":\"r\",\"startState\":\"s\","
        "\"endState\":\"e\"},{\"vobOp\":\"b\",\"recordType\":\"r\"},"
        "{\"vobOp\":\"c\",\"recordType\":\"r\",\"startState\":\"s\",\"endState\":\"e\"}]}";
    CM_OV_CMIParser parser;
    std::unique_ptr<CM_ProvConfig> config(parser.parse_provider_context(ctx));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->query_url, c.want);
    EXPECT_EQ(config->task_url_prefix, "B/repo/My%20Set/db/U/record");
    EXPECT_EQ(config->provider_key, "P%20q\\My%20Set\\U");
    EXPECT_EQ(config->trace_level, 0);
    ASSERT_EQ(config->transition_rules.size(), 2u);
    EXPECT_EQ(config->transition_rules[1].at("vobOp"), "c");
  }
}

TEST(CmOvLinks, LinkWithoutItsStatementFailsTheRead) {
  // A link whose title statement is missing must not read as "no links":
  // the commit would then write the record without it.
  const std::string ns =
      " xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
      "xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\" "
      "xmlns:oslc=\"http://open-services.net/ns/core#\" "
      "xmlns:oslc_cm=\"http://open-services.net/ns/cm#\" "
      "xmlns:dcterms=\"http://purl.org/dc/terms/\"";
  const std::string body =
      "<rdf:RDF" + ns +
      "><rdf:Description rdf:about=\"q\"><rdfs:member><oslc_cm:ChangeRequest rdf:about=\"s\">"
      "<oslc:shortTitle>X</oslc:shortTitle><dcterms:title>T</dcterms:title>"
      "<oslc_cm:tracksChangeSet rdf:resource=\"urn:a\" rdf:ID=\"L1\"/>"
      "<oslc_cm:tracksChangeSet rdf:resource=\"urn:b\" rdf:ID=\"L2\"/>"
      "<oslc_cm:tracksChangeSet rdf:resource=\"urn:c\"/>"
      "</oslc_cm:ChangeRequest></rdfs:member></rdf:Description>"
      "<rdf:Description rdf:about=\"#L1\"><dcterms:title>A</dcterms:title></rdf:Description>";
  Homes homes;
  OslcFake fake;
  ASSERT_TRUE(fake.started());
  fake.set_default(200, {}, body + "</rdf:RDF>");
  CM_Session session;
  CM_OVOslcGet get;
  // No session configuration: the address is the fake's own.
  ASSERT_EQ(get.Init(session, "X"), 0);
  struct Probe : CM_OVOslcGet {
    using CM_OVOslcGet::m_request;
  };
  static_cast<Probe&>(get).m_request.SetUri(fake.base_url() + "/r");
  ASSERT_EQ(get.Execute(), 0) << get.GetErrorMessage();
  CM_LinkMap links;
  std::string text;
  EXPECT_EQ(get.GetLinksValues(links, text), CM_OSLC_FAILURE);
  // With the statement: all three, the one without rdf:ID untitled.
  fake.set_default(200, {},
                   body +
                       "<rdf:Description rdf:about=\"#L2\"><dcterms:title>B</dcterms:title>"
                       "</rdf:Description></rdf:RDF>");
  ASSERT_EQ(get.Execute(), 0);
  links.clear();
  ASSERT_EQ(get.GetLinksValues(links, text), 0) << text;
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links["urn:a"].GetName(), "A");
  EXPECT_EQ(links["urn:b"].GetName(), "B");
  EXPECT_EQ(links["urn:c"].GetName(), "");
}

TEST(CmOvHttps, ConnectAndCommitOverTls) {
  Homes homes;
  const std::string pki = tv_testing::oslc_pki_dir();
  std::filesystem::create_directories(homes.product().etc() / "cmi");
  std::filesystem::copy_file(pki + "/ca.pem", homes.product().etc() / "cmi/ca.pem");
  OslcFake fake(pki + "/server.pem", pki + "/server.key", "ov", "demo");
  ASSERT_TRUE(fake.started());
  void* p = nullptr;
  Answer a = Plugin::get().init(context(fake, "CmOvHttps"), p);
  ASSERT_EQ(a.result, 0) << a.doc;
  EXPECT_EQ(Plugin::get().call("CONNECT", p, "{}").doc, "{\"status_code\":\"0\"}");
  Plugin::get().call("ASSOCIATE", p, assoc("urn:v9", "v9"));
  a = Plugin::get().call("COMMIT", p, "{}");
  EXPECT_EQ(a.result, 0) << a.doc;
  EXPECT_EQ(fake.record("SAMPL00000042"), "state Submitted\nowner \nlink urn:v9\tv9\n");
  for (const FakeRequest& r : fake.log())
    EXPECT_EQ(r.header("Authorization"), OslcFake::digest("Basic dXNlcjpwdw=="));
}

TEST(CmOvPlugin, NamesAndNullInstance) {
  for (const char* name : CM_OPERATION_NAMES) EXPECT_TRUE(Plugin::get().has(name)) << name;
  EXPECT_FALSE(Plugin::get().has("initialize"));
  EXPECT_EQ(Plugin::get().call("COMMIT", nullptr, "{}").doc, "No memory.");
  Answer a = Plugin::get().call("VALIDATE", reinterpret_cast<void*>(1), "junk");
  EXPECT_EQ(a.doc, "{\"status_code\":\"0\"}");
}

}  // namespace
