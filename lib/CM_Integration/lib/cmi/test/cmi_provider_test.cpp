// Providers at run time and the registry: copies and initialisation, the
// operation rules, document readers, rewriters and the listing.

#include "cmi/cmi_provider.h"

#include <gtest/gtest.h>

#include "cmi/cmi_provider_manager.h"
#include "cmi/cmi_status.h"
#include "cmi_plugin_fixture.h"

namespace {

using namespace cmitest;

std::string entry(const std::string& name, const std::string& extra = "") {
  return "{\"provName\":\"" + name +
         "\",\"provType\":\"cmtest\",\"provVersion\":\"v1_0\",\"provContext\":{\"url\":\"u\"}" +
         extra + "}";
}

cmd_format_t form(int f) {
  return cmd_format_t{f, nullptr};
}

TEST(CmiProvider, CopiesStartUninitialisedAndShareTheInstance) {
  std::string got = in_child([] {
    PluginHome home;
    std::string r =
        std::to_string(CMI_Provider::register_providers("{\"cmprovider\":" + entry("p") + "}", 1)) +
        "|";
    std::unique_ptr<CMI_Provider> a = CMI_Provider::get_provider_instance("p");
    if (!a || !a->is_valid()) return r + "no provider";
    std::string out = "kept";
    r += std::to_string(a->associate("{}", out)) + "|";  // not initialised
    r += std::to_string(a->connect("{\"c\":\"1\"}", out)) + "|";
    r += std::to_string(a->initialize("{\"i\":\"1\"}", out)) + "|" + out + "|";
    r += std::to_string(a->associate("{\"a\":\"1\"}", out)) + "|";
    CMI_Provider b(*a);
    r += std::to_string(b.is_initialized()) +
         std::to_string(b.get_instance() == a->get_instance()) + "|";
    r += std::to_string(b.associate("{}", out)) + "|";
    r += std::to_string(b.initialize("{\"i\":\"2\"}", out)) + "|";
    r += std::to_string(b.initialize("{\"i\":\"3\"}", out)) + "|";  // already initialised: no call
    CMI_Provider c;
    c = b;
    r += std::to_string(c.is_initialized()) + "|";
    return r + home.record();
  });
  EXPECT_EQ(got,
            "0|200005|0|0|kept|0|01|200005|0|0|1|load\n"
            "ask ASSOCIATE\nask COMMIT\nask DISASSOCIATE\nask INITIALIZE\nask VALIDATE\nask "
            "QUERY\nask GET_TASK\n"
            "ask TRANSITION\nask CONNECT\n"
            "call CONNECT null {\"c\":\"1\"}\n"
            "call INITIALIZE null {\"i\":\"1\"}\n"
            "call ASSOCIATE instance {\"a\":\"1\"}\n"
            "call INITIALIZE instance {\"i\":\"2\"}\n");
}

TEST(CmiProvider, OperationRulesAndOutputSlot) {
  std::string got = in_child([] {
    PluginHome home;
    std::string r;
    CMI_Provider none("cmnone", "v1_0", "n", "{}", true, nullptr);
    std::string out = "kept";
    for (auto op : {&CMI_Provider::initialize, &CMI_Provider::associate, &CMI_Provider::connect,
                    &CMI_Provider::query})
      r += std::to_string((none.*op)("{}", out)) + " ";
    CMI_Provider unbound("cmtest", "v1_0", "n", "", "{}", "", true, nullptr, 0);
    r += std::to_string(unbound.is_valid()) + std::to_string(unbound.initialize("{}", out)) + "|";

    CMI_Provider p("cmtest", "v1_0", "p", "{}", true, nullptr);
    for (auto op : {&CMI_Provider::associate, &CMI_Provider::disassociate,
                    &CMI_Provider::transition, &CMI_Provider::commit, &CMI_Provider::validate,
                    &CMI_Provider::query, &CMI_Provider::get_task})
      r += std::to_string((p.*op)("{}", out)) + " ";
    setenv("CMTEST_NO_INSTANCE", "1", 1);
    setenv("CMTEST_RESULT", "1", 1);
    r += std::to_string(p.initialize("{}", out));
    r += std::to_string(p.is_initialized()) + " ";
    unsetenv("CMTEST_RESULT");
    r += std::to_string(p.initialize("{}", out));
    r += std::to_string(p.is_initialized()) + " " + out + "|";
    r += std::to_string(p.query("{}", out)) + " " + out + "|";
    setenv("CMTEST_OUTPUT", "", 1);
    setenv("CMTEST_RESULT_GET_TASK", "2", 1);
    r += std::to_string(p.get_task("{}", out)) + " [" + out + "]|";
    setenv("CMTEST_OUTPUT", "{\"status_code\":\"0\"}", 1);
    r += std::to_string(p.commit("{}", out)) + " " + out + "|";
    std::string rec = home.record();
    return r + rec.substr(rec.find("call"));
  });
  EXPECT_EQ(got,
            "200004 200004 200004 200004 0200004|"
            "200005 200005 200005 200005 200005 200005 200005 2000150 01 kept|0 kept|200018 []|0 "
            "{\"status_code\":\"0\"}|"
            "call INITIALIZE null {}\ncall INITIALIZE null {}\ncall QUERY null {}\ncall GET_TASK "
            "null {}\n"
            "call COMMIT null {}\n");
}

TEST(CmiProvider, DocumentReaders) {
  struct Case {
    std::string doc;
    int status;
    std::string names;  // registered, in order
  } cases[] = {
      {"{\"cmprovider\":" + entry("p") + "}", 0, "p"},
      {"{\"cmprovider\":[" + entry("b") + "," + entry("a") + "]}", 0, "a b"},
      {"{\"cmprovider\":[{\"provName\":\"x\",\"provType\":\"cmtest\",\"provVersion\":\"v1_0\"}," +
           entry("b") + "]}",
       200006, "b"},
      {"{\"cmprovider\":[\"s\"," + entry("b") + ",[]]}", 200006, "b"},
      {"{\"cmprovider\":[" + entry("b") + "," + entry("b", ",\"provDescription\":\"second\"") +
           "]}",
       0, "b"},
      {"{\"cmprovider\":[" + entry("") + "]}", 200006, ""},
      {"{\"cmprovider\":[]}", 0, ""},
      {"{\"cmprovider\":\"p\"}", 200006, ""},
      {"\"cmprovider\":[]", 200003, ""},
      {"{\"other\":[]}", 200004, ""},
      {"{}", 200004, ""},
      {"", 200004, ""},
      {"   ", 200003, ""},
      {"{\"cmprovider\":[" + entry("b"), 300003, ""},
  };
  for (const Case& c : cases) {
    CMI_ProviderMap map;
    EXPECT_EQ(CMI_Provider::get_providers(c.doc, map, 0), c.status) << c.doc;
    std::string names;
    for (const auto& [k, p] : map) names += (names.empty() ? "" : " ") + k;
    if (c.status != 300003) {
      EXPECT_EQ(names, c.names) << c.doc;
    }
    for (const auto& [k, p] : map) EXPECT_FALSE(p->is_valid());  // load 0: no plug-in bound
  }
  // One entry object: enabled, empty description, first of a twice-named kept.
  CMI_ProviderMap map;
  CMI_Provider::get_providers(
      "{\"cmprovider\":[" + entry("b", ",\"provDescription\":\"first\"") + "," +
          entry("b", ",\"provDescription\":\"second\",\"provIsEnabled\":\"no\"") + "]}",
      map, 0);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map["b"]->get_description(), "first");
  EXPECT_TRUE(map["b"]->is_enabled());
  EXPECT_EQ(map["b"]->get_context(), "{\"url\":\"u\"}");
}

// Descriptions and context values pass through a stored document whole,
// whatever syntax characters they hold; texts that need no protection keep
// their stored bytes.
TEST(CmiProvider, AdministratorTextsRoundTripThroughTheDocument) {
  struct Case {
    std::string text;
    std::string stored;  // as the value appears in the document
    std::string back;    // as read back
  } cases[] = {
      {"say hi, at host:8080", "say hi, at host:8080", "say hi, at host:8080"},
      {"a{b [c", "a{b [c", "a{b [c"},
      {"{a} [b]", R"(\{a\}\ \[b\])", "{a} [b]"},
      {R"(say "hi")", R"(say\ \"hi\")", R"(say "hi")"},
      {"\"", R"(\")", "\""},
      {"x}y", R"(x\}y)", "x}y"},
      {"x]y,z", R"(x\]y\,z)", "x]y,z"},
      {R"(C:\dir\f "q")", R"(C\:\dir\f\ \"q\")", R"(C:\dir\f "q")"},
      {R"(a\b)", R"(a\b)", R"(a\b)"},
      // A backslash before a syntax character or at the end is paired so the
      // document stays whole, a run of them doubled; it reads back as given.
      {R"(a\"b)", R"(a\\\"b)", R"(a\"b)"},
      {R"(end\)", R"(end\\)", R"(end\)"},
      {R"(two\\)", R"(two\\\\)", R"(two\\)"},
      {R"(\\"x)", R"(\\\\\"x)", R"(\\"x)"},
      {R"(a\:b\ c\\d}\)", R"(a\\\:b\\\ c\\d\}\\)", R"(a\:b\ c\\d}\)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string context;
    ASSERT_EQ(CMI_Provider_Manager::get_context_string({"k:" + c.text, "url:u"}, context), 0);
    EXPECT_EQ(context, "{\"k\":\"" + c.stored + "\",\"url\":\"u\"}");
    CMI_ProviderConfiguration rec("cmtest", "v1_0", "p", c.text, context, "");
    std::string doc;
    rec.get_string_value(doc, 0);
    EXPECT_NE(doc.find("\"provDescription\":\"" + c.stored + "\""), std::string::npos) << doc;
    CMI_ProviderMap map;
    ASSERT_EQ(CMI_Provider::get_providers("{\"cmprovider\":[" + doc + "]}", map, 0), 0) << doc;
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map["p"]->get_description(), c.back);
    EXPECT_EQ(map["p"]->get_context(), context);
    MessageCapture msgs;
    map["p"]->print_one_provider_details(form(2), false, 0);
    EXPECT_NE(msgs.output().find("    description : " + c.back + "\n"), std::string::npos)
        << msgs.output();
    EXPECT_NE(msgs.output().find("    k : " + c.back + "\n    url : u\n"), std::string::npos)
        << msgs.output();
  }
}

// A context key that holds a quote, a closing brace or bracket, or a
// trailing backslash keeps the document whole: the provider after it in the
// list still reads, and the listing shows the key as given. Plain keys, the
// ones plug-ins look up, keep their bytes.
TEST(CmiProvider, ContextKeysWithSyntaxCharactersKeepTheListWhole) {
  const char* const keys[] = {"a\"b}", "x]y", "k\\", "{[", "p w:d", "plain_key"};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    std::string context;
    ASSERT_EQ(CMI_Provider_Manager::get_context_string(
                  {std::string(key) + ":v", "url:u", "[a:b;c\"]:x]", "n:[q}:1][r:2]"}, context),
              0);
    if (std::string(key) == "plain_key") {
      EXPECT_EQ(context, R"({"[a":"b;c\"\]\:x\]","n":[{"q\}":"1"},{"r":"2"}],"plain_key":"v",)"
                         R"("url":"u"})");
    }
    CMI_ProviderConfiguration first("cmtest", "v1_0", "p", "d", context, "");
    CMI_ProviderConfiguration second("cmtest", "v1_0", "q", "e", "{\"url\":\"w\"}", "");
    std::string a, b;
    first.get_string_value(a, 0);
    second.get_string_value(b, 0);
    CMI_ProviderMap map;
    ASSERT_EQ(CMI_Provider::get_providers("{\"cmprovider\":[" + a + "," + b + "]}", map, 0), 0)
        << a;
    ASSERT_EQ(map.size(), 2u) << a;
    EXPECT_EQ(map["q"]->get_context(), "{\"url\":\"w\"}");
    EXPECT_EQ(map["p"]->get_context(), context);
    MessageCapture msgs;
    map["p"]->print_one_provider_details(form(2), false, 0);
    std::string k = key;
    if (k == "p w:d") k = "p w";  // the item splits at its first colon
    EXPECT_NE(msgs.output().find("    " + k + " : "), std::string::npos) << msgs.output();
    EXPECT_NE(msgs.output().find("    url : u\n"), std::string::npos) << msgs.output();
  }
}

// Every text of up to five characters made of a letter, backslashes, quotes,
// braces and blanks reads back from the document exactly as it was given.
TEST(CmiProvider, EveryShortTextRoundTripsThroughTheDocument) {
  const std::string alphabet = "a\\\"} ";
  std::vector<std::string> texts{""};
  for (size_t from = 0, len = 1; len <= 5; ++len) {
    size_t to = texts.size();
    for (size_t i = from; i < to; ++i)
      for (char c : alphabet) texts.push_back(texts[i] + c);
    from = to;
  }
  MessageCapture quiet;
  int failures = 0;
  for (size_t i = 1; i < texts.size() && failures < 5; ++i) {
    const std::string& t = texts[i];
    CMI_ProviderConfiguration rec("cmtest", "v1_0", "p", "d" + t, "{\"k\":\"x\"}", "");
    std::string doc;
    rec.get_string_value(doc, 0);
    CMI_ProviderMap map;
    if (CMI_Provider::get_providers("{\"cmprovider\":[" + doc + "]}", map, 0) != 0 ||
        map.size() != 1 || map["p"]->get_description() != "d" + t) {
      ADD_FAILURE() << "[" << t << "] stored " << doc;
      ++failures;
    }
  }
}

TEST(CmiProvider, RegistryKeepsTheFirstProviders) {
  std::string got = in_child([] {
    PluginHome home;
    std::string doc =
        "{\"cmprovider\":[" + entry("a", ",\"provDescription\":\"one\"") + "," + entry("b") + "]}";
    std::string r = std::to_string(CMI_Provider::register_providers(doc, 1)) + " ";
    r += std::to_string(CMI_Provider::register_providers(
             "{\"cmprovider\":[" + entry("a", ",\"provDescription\":\"two\"") + "]}", 1)) +
         " ";
    r += std::to_string(CMI_Provider::provider_list.size()) + " " +
         CMI_Provider::provider_list["a"]->get_description();
    r += CMI_Provider::get_provider_instance("zz") ? " found" : " none";
    r += CMI_Provider::get_provider_instance(doc, "b") ? " b" : " -";
    r += CMI_Provider::get_provider_instance("", "b") ? " b" : " -";
    r += CMI_Provider::get_provider_instance("{}", "b") ? " b" : " -";
    std::string rec = home.record();
    size_t asks = 0;
    for (size_t at = rec.find("ask "); at != std::string::npos; at = rec.find("ask ", at + 1))
      ++asks;
    return r + " " + std::to_string(asks);
  });
  EXPECT_EQ(got, "0 0 2 one none b - - 9");
}

TEST(CmiProvider, RewritingDocuments) {
  CMI_Provider a("cmtest", "v1_0", "a", "", "{\"url\":\"u\"}", "", true, nullptr, 0);
  CMI_Provider b("cmtest", "v1_0", "b", "", "{\"url\":\"u\"}", "", true, nullptr, 0);
  CMI_Provider b2("cmtest", "v1_0", "b", "new", "{\"url\":\"v\"}", "", false, nullptr, 0);
  const std::string ea = a.get_JSON_string(0), eb = b.get_JSON_string(0),
                    eb2 = b2.get_JSON_string(0);
  MessageCapture msgs;

  std::string doc = "{\"cmprovider\":[" + eb + "]}";
  EXPECT_EQ(CMI_Provider::add_provider(doc, a, 0, 0), 0);
  EXPECT_EQ(doc, "{\"cmprovider\":[" + eb + "," + ea + "]}");  // appended after the others

  std::string before = doc;
  EXPECT_EQ(CMI_Provider::add_provider(doc, b2, 0, 0), 200001);
  EXPECT_EQ(doc, before);
  EXPECT_EQ(msgs.all(), "6:Change management provider \"b\" exists.\n");

  EXPECT_EQ(CMI_Provider::add_provider(doc, b2, 1, 0), 0);
  EXPECT_EQ(doc, "{\"cmprovider\":[" + ea + "," + eb2 + "]}");
  CMI_Provider c("cmtest", "v1_0", "c", "", "{}", "", true, nullptr, 0);
  EXPECT_EQ(CMI_Provider::add_provider(doc, c, 1, 0), 0);  // unknown name with replace: not added
  EXPECT_EQ(doc, "{\"cmprovider\":[" + ea + "," + eb2 + "]}");

  // Unreadable entries drop out of a rewritten document.
  std::string messy = "{\"cmprovider\":[\"junk\"," + ea + ",{\"provName\":\"x\"}]}";
  EXPECT_EQ(CMI_Provider::add_provider(messy, b, 0, 0), 0);
  EXPECT_EQ(messy, "{\"cmprovider\":[" + ea + "," + eb + "]}");

  bool now_empty = true;
  EXPECT_EQ(CMI_Provider::delete_provider(doc, a, now_empty), 0);
  EXPECT_FALSE(now_empty);
  EXPECT_EQ(CMI_Provider::delete_provider(doc, c, now_empty), 0);  // absent: still 0
  EXPECT_EQ(CMI_Provider::delete_provider(doc, b, now_empty), 0);
  EXPECT_TRUE(now_empty);
  EXPECT_EQ(doc, "{\"cmprovider\":[]}");

  std::unique_ptr<CMI_Provider> again = CMI_Provider::register_one_provider(b2, 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get_JSON_string(0), eb2);
}

TEST(CmiProvider, Listings) {
  std::string doc =
      "{\"cmprovider\":[" + entry("b") + "," +
      "{\"provName\":\"a\",\"provType\":\"cmtest\",\"provVersion\":\"v1_0\",\"provDescription\":"
      "\"desc\","
      "\"provProjectContext\":{\"proj\":\"x\"},"
      "\"provContext\":{\"url\":\"u\",\"Password\":\"secret\",\"list\":[{\"password\":\"s2\"}]}}" +
      "]}";
  MessageCapture msgs;
  CMI_Provider::print_provider_details(doc, form(1), true, 0);
  EXPECT_EQ(msgs.output(), "a\nb\n");
  msgs.clear();
  CMI_ProviderMap map;
  CMI_Provider::get_providers(doc, map, 0);
  map["a"]->print_one_provider_details(form(0), true, 0);
  EXPECT_EQ(msgs.output(),
            "  change management provider  \"a\"\n  enabled: true\n    type  \"cmtest\"\n    "
            "version  \"v1_0\"\n"
            "    description : desc\n\n");
  msgs.clear();
  map["a"]->print_one_provider_details(form(2), false, 1);
  std::string out = msgs.output();
  EXPECT_EQ(out.find("secret"), std::string::npos) << out;
  EXPECT_EQ(out.find("s2"), std::string::npos) << out;
  EXPECT_NE(out.find("    Password : ****\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    url : u\n    proj : x\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    list : "), std::string::npos) << out;
  EXPECT_NE(out.find("    reqProvTask : true\n"), std::string::npos)
      << out;  // defaults of no options
  EXPECT_EQ(out.find("enabled"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
  msgs.clear();
  CMI_Provider::print_provider_details("", form(0), true, 0);
  CMI_Provider::print_provider_details("not a document", form(0), true, 0);
  EXPECT_EQ(msgs.all(), "");
}

TEST(CmiProvider, PolicyQueriesWithoutOptions) {
  CMI_Provider p("cmtest", "v1_0", "p", "", "{}", "", true, nullptr, 0);
  EXPECT_TRUE(p.requires_task());
  EXPECT_TRUE(p.global_requires_task());
  std::string s = "unchanged";
  EXPECT_EQ(p.get_validate_task_match_str(s), 0);
  EXPECT_EQ(s, "unchanged");
  auto opts = std::make_unique<CMI_CustomOptions>();
  opts->set_value("reqProvTask", "false");
  opts->set_value("reqAnyTask", "TRUE");
  opts->set_value("validateTaskMatch", "^T");
  CMI_Provider q("cmtest", "v1_0", "q", "", "{}", "", true, std::move(opts), 0);
  EXPECT_FALSE(q.requires_task());
  EXPECT_TRUE(q.global_requires_task());
  EXPECT_EQ(q.get_validate_task_match_str(s), 0);
  EXPECT_EQ(s, "^T");
}

TEST(CmiProvider, TraceShowsSecretsMasked) {
  std::string got = in_child([] {
    PluginHome home;
    TraceCapture trace(5);
    setenv("CMTEST_OUTPUT", "{\"password\":\"hunter2\"}", 1);
    CMI_Provider::register_providers(
        "{\"cmprovider\":" + entry("p", ",\"provProjectContext\":{\"apiPassword\":\"hunter2\"}") +
            "}",
        1);
    std::unique_ptr<CMI_Provider> p = CMI_Provider::get_provider_instance("p");
    std::string out;
    p->initialize("{\"password\":\"hunter2\",\"username\":\"u\"}", out);
    return trace.all();
  });
  EXPECT_EQ(got.find("hunter2"), std::string::npos) << got;
  EXPECT_NE(got.find("return from initialize = 0 "), std::string::npos) << got;
}

}  // namespace
