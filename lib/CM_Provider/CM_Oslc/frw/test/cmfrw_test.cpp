// libcmfrwv1_0 against oslcfaked --flavour frw, loaded as the integration
// layer loads it: the form login and its redirects, links written as
// reified statements, transitions through the default-action table, the
// query, the context parser.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "../../test/cm_test_util.h"
#include "cm_frw.h"
#include "cmoslc/cm_plugin.h"
#include "testing/oslcfake.h"

namespace {

using namespace cmtest;
using tv_testing::FakeRequest;
using tv_testing::OslcFake;

struct Answer {
  int result;
  std::string doc;
};

class Plugin {
 public:
  static Plugin& get() {
    static Plugin p;
    return p;
  }
  Answer call(const char* op, void* instance, const std::string& in) {
    char* out = nullptr;
    int rc = getfunction_(op)(instance, in.c_str(), &out);
    Answer a{rc, out ? out : "(null)"};
    delete[] out;
    return a;
  }
  Answer init(const std::string& context, void*& instance) {
    instance = nullptr;
    return call("INITIALIZE", &instance, context);
  }

 private:
  Plugin() {
    handle_ = dlopen(CMFRW_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) ADD_FAILURE() << dlerror();
    getfunction_ =
        reinterpret_cast<cm_function_t (*)(const char*)>(dlsym(handle_, "cm_getfunction"));
  }
  void* handle_ = nullptr;
  cm_function_t (*getfunction_)(const char*) = nullptr;
};

const char kItems[] = "/frw/resource/itemName/com.ombrex.team.workitem.WorkItem/";
const char kStart[] = "com.ombrex.team.workitem.defectWorkflow.action.startWorking";

std::string b64(const std::string& text) {
  char* b = cm_base64_encode(text.c_str());
  std::string out = b;
  delete[] b;
  return out;
}

class CmFrw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake_.started());
    ASSERT_TRUE(
        fake_.seed("user\tuser\ts3cr3t&PW\n"
                   "item\t42\tDefect\tNew\tFix it\n"
                   "item\t43\tTask\tNew\tA task\n"
                   "action\tDefect\tNew\t" +
                   std::string(kStart) +
                   "\tIn Progress\n"
                   "action\tDefect\tNew\tcustom.start\tIn Progress\n"
                   "action\tDefect\tIn Progress\t"
                   "com.ombrex.team.workitem.defectWorkflow.action.resolve\tResolved\n"));
  }
  std::string context(const std::string& extra = "") const {
    return "{\"providername\":\"" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
           "\",\"baseUrl\":\"" + fake_.base_url() +
           "/frw/\",\"queryUri\":\"https://elsewhere/x#q?id=_abcdefghijklmnopqrstuv\","
           "\"username\":\"" +
           b64("user") + "\",\"password\":\"" + b64("s3cr3t&PW") + "\"" + extra + "}";
  }
  void* connect(const std::string& extra = "") {
    void* p = nullptr;
    Answer a = Plugin::get().init(context(extra), p);
    EXPECT_EQ(a.result, 0) << a.doc;
    fake_.reset();
    return p;
  }

  Homes homes_;
  OslcFake fake_{"", "", "frw"};
};

TEST_F(CmFrw, FormLoginKeepsThePasswordOutOfAddressesAndTrace) {
  void* p = nullptr;
  Answer a =
      Plugin::get().init(context(",\"tracelevel\":\"5\",\"tracesubsystem\":\"CMOSLC:CMFRW\""), p);
  ASSERT_EQ(a.result, 0) << a.doc;
  EXPECT_EQ(a.doc, "{\"status_code\":\"0\"}");
  auto log = fake_.log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].method + " " + log[0].target, "GET /frw/authenticated/identity");
  EXPECT_EQ(log[1].method + " " + log[1].target, "POST /frw/j_security_check");
  EXPECT_EQ(log[1].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(log[1].body, "j_username=user&j_password=s3cr3t%26PW");
  EXPECT_EQ(log[2].method + " " + log[2].target, "GET /frw/authenticated/identity");
  EXPECT_EQ(log[2].header("Cookie"), "JSESSIONID=S1");
  for (const FakeRequest& r : log) EXPECT_FALSE(r.has_header("Authorization")) << r.target;
  // The session cookie is kept: the next sign-in asks the identity only.
  fake_.reset();
  Plugin::get().init(context(), p);
  ASSERT_EQ(fake_.log().size(), 1u);
  EXPECT_EQ(fake_.log()[0].header("Cookie"), "JSESSIONID=S1");
  size_t traced = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(homes_.product().path())) {
    if (!e.is_regular_file() || e.path().string().find("cm_trace") == std::string::npos) continue;
    const std::string text = read_file(e.path());
    traced += text.size();
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << e.path();
  }
  EXPECT_GT(traced, 0u);
  Plugin::get().init(context(",\"tracelevel\":\"0\""), p);  // trace off again
}

TEST_F(CmFrw, RedirectsStayAtTheServerAndEnd) {
  struct Case {
    const char* option;
    size_t requests;
  } cases[] = {{"foreign_redirect", 2}, {"redirect_loop", 12}};
  for (const Case& c : cases) {
    fake_.reset();
    ASSERT_TRUE(fake_.seed(std::string("option\t") + c.option + "\t1\n"));
    void* p = reinterpret_cast<void*>(1);
    Answer a = Plugin::get().init(context(), p);
    EXPECT_EQ(a.result, -1) << c.option;
    EXPECT_EQ(p, nullptr);
    EXPECT_NE(a.doc.find("\"status_code\":\"10001\""), std::string::npos) << a.doc;
    EXPECT_EQ(fake_.log().size(), c.requests) << c.option;
    ASSERT_TRUE(fake_.seed(std::string("option\t") + c.option + "\t0\n"));
  }
  // A wrong password ends at the login-failed page: authorization failed.
  std::string ctx = context();
  ctx.replace(ctx.find(b64("s3cr3t&PW")), b64("s3cr3t&PW").size(), b64("wrong"));
  void* p = nullptr;
  Answer a = Plugin::get().init(ctx, p);
  EXPECT_EQ(a.result, -1);
  EXPECT_NE(a.doc.find("\"status_code\":\"10006\""), std::string::npos) << a.doc;
}

TEST_F(CmFrw, CommitWritesReifiedStatements) {
  void* p = connect();
  auto assoc = [](const char* sel, const char* name, const char* view) {
    return std::string("{\"tvversion\":{\"universal_selector\":\"") + sel +
           "\",\"display_name\":\"" + name + "\",\"viewtype\":\"" + view +
           "\"},\"cmtask\":{\"taskid\":\"42\"}}";
  };
  EXPECT_EQ(Plugin::get().call("ASSOCIATE", p, assoc("urn:v2", "v2", "base")).result, 1);
  EXPECT_EQ(Plugin::get().call("ASSOCIATE", p, assoc("urn:a1", "act", "wkf")).result, 1);
  Answer a = Plugin::get().call("COMMIT", p, "{}");
  EXPECT_EQ(a.result, 0) << a.doc;
  auto log = fake_.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].target,
            std::string(kItems) +
                "42?oslc.properties=frw_cm%3Acom.ombrex.team.connector.tvbridge.common.ver2wi.s"
                "%2Cfrw_cm%3Acom.ombrex.team.connector.tvbridge.common.act2wi.s%2Cdcterms%3Atitle"
                "%2Cdcterms%3Aidentifier&oslc.prefix=frw_cm%3D%3Chttp%3A%2F%2Fns.ferrow.ombrex%2Fcm"
                "%2F1.0%2F%3E%2Cdcterms%3D%3Chttp%3A%2F%2Fpurl.org%2Fdc%2Fterms%2F%3E");
  const std::string stable = fake_.base_url() + kItems + "42";
  EXPECT_EQ(log[1].method, "PUT");
  EXPECT_FALSE(log[1].has_header("Authorization"));
  EXPECT_EQ(log[1].target,
            std::string(kItems) +
                "42?oslc.properties=frw_cm%3Acom.ombrex.team.connector.tvbridge.common.ver2wi.s"
                "%2Cfrw_cm%3Acom.ombrex.team.connector.tvbridge.common.act2wi.s");
  const std::string ns =
      "http://ns.ferrow.ombrex/cm/1.0/com.ombrex.team.connector.tvbridge.common.";
  EXPECT_EQ(
      log[1].body,
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
      "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:frw_cm=\"http://ns.ferrow.ombrex/cm/1.0/\"><rdf:Description rdf:about=\"" +
          stable +
          "\"><dcterms:identifier>42</dcterms:identifier>"
          "<frw_cm:com.ombrex.team.connector.tvbridge.common.act2wi.s rdf:resource=\"urn:a1\"/>"
          "<frw_cm:com.ombrex.team.connector.tvbridge.common.ver2wi.s rdf:resource=\"urn:v2\"/>"
          "</rdf:Description><rdf:Description rdf:nodeID=\"A0\"><rdf:subject rdf:resource=\"" +
          stable + "\"/><rdf:predicate rdf:resource=\"" + ns +
          "act2wi.s\"/><rdf:object rdf:resource=\"urn:a1\"/><rdf:type rdf:resource=\""
          "http://www.w3.org/1999/02/22-rdf-syntax-ns#Statement\"/><dcterms:title>act"
          "</dcterms:title></rdf:Description><rdf:Description rdf:nodeID=\"A1\"><rdf:subject "
          "rdf:resource=\"" +
          stable + "\"/><rdf:predicate rdf:resource=\"" + ns +
          "ver2wi.s\"/><rdf:object rdf:resource=\"urn:v2\"/><rdf:type rdf:resource=\""
          "http://www.w3.org/1999/02/22-rdf-syntax-ns#Statement\"/><dcterms:title>v2"
          "</dcterms:title></rdf:Description></rdf:RDF>");
  EXPECT_EQ(fake_.record("42"),
            "state New\nresolution \nlink act urn:a1\tact\nlink ver urn:v2\tv2\n");
  a = Plugin::get().call("GET_TASK", p, "{\"cmtask\":{\"taskid\":\"42\"}}");
  EXPECT_EQ(a.doc,
            "{\"cmtask\":{\"task_desc\":\"Fix\\ it\",\"taskid\":\"42\",\"tv_associations\":["
            "{\"display_name\":\"act\",\"universal_selector\":\"urn:a1\",\"viewtype\":\"wkf\"},"
            "{\"display_name\":\"v2\",\"universal_selector\":\"urn:v2\",\"viewtype\":\"base\"}]},"
            "\"status_code\":\"0\"}");
}

TEST_F(CmFrw, TransitionTakesTheTableOrTheProviderRules) {
  const std::string trans =
      ",\"cmtrans\":[{\"vobOp\":\"co\",\"workItemType\":\"Defect\",\"startState\":\"New\","
      "\"endState\":\"In Progress\"}]";
  const std::string req = "{\"cmtrans\":{\"vobOp\":\"co\"},\"cmtask\":{\"taskid\":\"42\"}}";
  void* p = connect(trans);
  Answer a = Plugin::get().call("TRANSITION", p, req);
  EXPECT_EQ(a.result, 0) << a.doc;
  EXPECT_EQ(fake_.record("42"), "state In Progress\nresolution \n");
  std::vector<std::string> puts;
  for (const FakeRequest& r : fake_.log())
    if (r.method == "PUT") puts.push_back(r.target);
  EXPECT_EQ(puts,
            std::vector<std::string>{std::string(kItems) +
                                     "42?oslc.properties=frw_cm%3Aresolution&_action=" + kStart});
  // A provider rule comes before the table and sends its resolution.
  ASSERT_TRUE(fake_.seed("item\t44\tDefect\tNew\tRuled\n"));
  p = connect(trans +
              ",\"actions\":[{\"workItemType\":\"Defect\",\"startState\":\"New\","
              "\"defaultAction\":\"custom.start\",\"resolution\":\"Fixed\"},{\"workItemType\":"
              "\"Defect\",\"startState\":\"New\"}]");
  a = Plugin::get().call("TRANSITION", p,
                         "{\"cmtrans\":{\"vobOp\":\"co\"},\"cmtask\":{\"taskid\":\"44\"}}");
  EXPECT_EQ(a.result, 0) << a.doc;
  EXPECT_EQ(fake_.record("44"), "state In Progress\nresolution Fixed\n");
  // Two matching provider rules: cm_ov 42, nothing written.
  ASSERT_TRUE(fake_.seed("item\t45\tDefect\tNew\tTwo\n"));
  p = connect(trans +
              ",\"actions\":[{\"workItemType\":\"Defect\",\"startState\":\"New\","
              "\"defaultAction\":\"a\"},{\"workItemType\":\"Def\",\"startState\":\"Ne\","
              "\"defaultAction\":\"b\"}]");
  a = Plugin::get().call("TRANSITION", p,
                         "{\"cmtrans\":{\"vobOp\":\"co\"},\"cmtask\":{\"taskid\":\"45\"}}");
  EXPECT_EQ(a.result, -1);
  EXPECT_NE(a.doc.find("Multiple\\ default\\ actions"), std::string::npos) << a.doc;
  for (const FakeRequest& r : fake_.log()) EXPECT_NE(r.method, "PUT");
  EXPECT_EQ(fake_.record("45"), "state New\nresolution \n");
}

TEST_F(CmFrw, QueryListsResultsWithTheirType) {
  void* p = connect();
  Answer a = Plugin::get().call("QUERY", p, "{\"maxcount\":\"10\"}");
  EXPECT_EQ(a.result, 0) << a.doc;
  EXPECT_EQ(a.doc,
            "{\"cmtasks\":[{\"task_desc\":\"Fix\\ it\",\"task_type\":\"Defect\",\"taskid\":\"42\"},"
            "{\"task_desc\":\"A\\ task\",\"task_type\":\"Task\",\"taskid\":\"43\"}],"
            "\"continue\":\"false\",\"status_code\":\"0\"}");
  auto log = fake_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target.substr(0, log[0].target.find('?')),
            "/frw/oslc/queries/_abcdefghijklmnopqrstuv");
}

TEST(CmFrwParser, ContextAndQueryIdentifiers) {
  struct Case {
    std::string id, url;
  } cases[] = {
      {"", ""},
      {"_abcdefghijklmnopqrstuv", "B/oslc/queries/_abcdefghijklmnopqrstuv"},
      {"x_abcdefghijklmnopqrstuv", "B/oslc/queries/_abcdefghijklmnopqrstuv"},
      {"https://h/x#q?id=_abcdefghijklmnopqrstuvZZ", "B/oslc/queries/_abcdefghijklmnopqrstuv"},
      {"a-long-identifier-without-any-marker",
       "B/oslc/queries/a-long-identifier-without-any-marker"},
  };
  for (Case c : cases) EXPECT_EQ(CM_FRW_CMIParser::build_query_url("B", c.id), c.url) << c.id;
  CM_FRW_CMIParser parser;
  std::string ctx =
      "{\"providername\":\"P q\",\"baseUrl\":\"http://h/f//\",\"cmtrans\":[{\"vobOp\":\"a\","
      "\"workItemType\":\"t\",\"startState\":\"s\",\"endState\":\"e\"},{\"vobOp\":\"b\"}],"
      "\"actions\":[{\"workItemType\":\"t\",\"startState\":\"s\",\"defaultAction\":\"d\"},"
      "{\"workItemType\":\"t\",\"startState\":\"s\"}]}";
  std::unique_ptr<CM_ProvConfig> config(parser.parse_provider_context(ctx));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->base_url, "http://h/f/");
  EXPECT_EQ(config->provider_key, "P%20q");
  EXPECT_EQ(config->transition_rules.size(), 1u);
  EXPECT_EQ(config->default_action_rules.size(), 1u);
  for (std::string bad : {"{\"providername\":\"p\"}", "{\"providername\":\"..\",\"baseUrl\":\"x\"}",
                          "{\"providername\":\"p\",\"baseUrl\":\"x\",\"actions\":{}}"}) {
    std::unique_ptr<CM_ProvConfig> none(parser.parse_provider_context(bad));
    EXPECT_FALSE(none) << bad;
  }
}

}  // namespace
