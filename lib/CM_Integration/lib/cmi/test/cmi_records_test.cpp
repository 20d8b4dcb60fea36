// Custom options, provider configuration entries and initialisation
// documents, provider responses, and passwords kept out of trace lines.

#include <gtest/gtest.h>

#include <string>

#include "cmi/cmi_custom_options.h"
#include "cmi/cmi_provider_configuration.h"
#include "cmi/cmi_provider_response.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_util.h"
#include "cmi_test_util.h"

using cmitest::TraceCapture;
using Opts = CMI_CustomActivityOptions;

namespace {

std::string flags(const CMI_CustomOptions* o) {
  bool v, vb, cp, cu, rp, ra;
  Opts::is_validate(o, v);
  Opts::is_validate_base(o, vb);
  Opts::is_ci_verify_prov(o, cp);
  Opts::is_ci_verify_user(o, cu);
  Opts::requires_prov_task(o, rp);
  Opts::global_requires_prov_task(o, ra);
  std::string s;
  for (bool b : {v, vb, cp, cu, rp, ra}) s += b ? '1' : '0';
  return s;
}

TEST(CmiCustomOptions, QueriesAndDefaults) {
  // validate, validate_base, ciVerifyProv, ciVerifyUser, reqProvTask, reqAnyTask
  EXPECT_EQ(flags(nullptr), "100010");
  std::string fmt = "kept";
  EXPECT_EQ(Opts::get_activity_format(nullptr, fmt), CMI_ST_ERROR);
  EXPECT_EQ(fmt, "kept");
  EXPECT_EQ(Opts::get_validate_task_match_string(nullptr, fmt), 0);
  EXPECT_EQ(fmt, "kept");
  struct {
    const char* json;
    const char* flags;
  } cases[] = {
      {"{}", "100010"},
      {"{\"validate\":\"True\"}", "110010"},
      {"{\"validate\":\"1\"}", "000010"},
      {"{\"validate\":\"yes\"}", "000010"},
      {"{\"validate\":\"\"}", "100010"},
      {"{\"ciVerifyProv\":\"TRUE\",\"ciVerifyUser\":\"true\",\"reqProvTask\":\"false\","
       "\"reqAnyTask\":\"tRUE\"}",
       "101101"},
      {"{\"validate\":\"false\",\"validate\":\"true\"}",
       "000010"},  // the first value of a key stays
      {"{\"other\":\"true\",\"VALIDATE\":\"false\"}", "100010"},
  };
  for (const auto& c : cases) {
    auto o = CMI_CustomOptions::create_instance(c.json);
    ASSERT_TRUE(o) << c.json;
    EXPECT_EQ(flags(o.get()), c.flags) << c.json;
    EXPECT_EQ(o->get_value("other"), "");
  }
  for (const char* bad : {"", "[\"validate\"]", "validate=true", "  \n", "{\"validate\":-x}"}) {
    EXPECT_FALSE(CMI_CustomOptions::create_instance(bad)) << bad;
  }
  // The dialect completes a document cut short with the pairs read so far.
  auto cut = CMI_CustomOptions::create_instance("{\"reqAnyTask\":\"true\",\"validate\":");
  ASSERT_TRUE(cut);
  EXPECT_EQ(flags(cut.get()), "100011");
  EXPECT_FALSE(CMI_CustomOptionsParser::parse({}, "{\"validate\":\"true\"}"));
}

TEST(CmiCustomOptions, TextOptionsAndMerge) {
  auto o = CMI_CustomOptions::create_instance(
      "{\"activityFormat\":\"%t-%s\",\"validateTaskMatch\":\"JR\"}");
  ASSERT_TRUE(o);
  std::string s;
  EXPECT_EQ(Opts::get_activity_format(o.get(), s), 0);
  EXPECT_EQ(s, "%t-%s");
  Opts::get_validate_task_match_string(o.get(), s);
  EXPECT_EQ(s, "JR");
  auto empty = CMI_CustomOptions::create_instance("{}");
  s = "x";
  EXPECT_EQ(Opts::get_activity_format(empty.get(), s), CMI_ST_ERROR);
  EXPECT_EQ(s, "");

  CMI_CustomOptions mine;
  mine.set_value("validate", "false");
  mine.set_value("validate", "true");  // present: kept
  mine.set_value("reqAnyTask", "");
  CMI_CustomOptions provider;
  provider.set_value("validate", "true");
  provider.set_value("reqAnyTask", "true");
  provider.set_value("activityFormat", "F");
  provider.set_value("ciVerifyUser", "");
  mine.merge_defaults(provider);
  EXPECT_EQ(mine.get_value("validate"), "false");
  EXPECT_EQ(mine.get_value("activityFormat"), "F");
  // An empty text already present cannot be filled: set_value keeps it.
  EXPECT_EQ(mine.get_value("reqAnyTask"), "");
  EXPECT_EQ(mine.get_value("ciVerifyUser"), "");
}

TEST(CmiCustomOptions, BothWrittenForms) {
  struct {
    const char* json;
    const char* base;
    const char* wkf;
  } cases[] = {
      {"{\"reqAnyTask\":\"TRUE\"}",
       "{\"ciVerifyProv\":\"false\",\"ciVerifyUser\":\"false\",\"reqAnyTask\":\"true\","
       "\"reqProvTask\":\"true\","
       "\"validate\":\"false\"}",
       "{\"reqAnyTask\":\"true\",\"reqProvTask\":\"true\",\"validate\":\"true\","
       "\"validateTaskMatch\":\"\"}"},
      {"{\"activityFormat\":\"A-%s\",\"validateTaskMatch\":\"J\",\"validate\":\"no\","
       "\"ciVerifyUser\":\"True\"}",
       "{\"ciVerifyProv\":\"false\",\"ciVerifyUser\":\"true\",\"reqAnyTask\":\"false\","
       "\"reqProvTask\":\"true\","
       "\"validate\":\"false\"}",
       "{\"activityFormat\":\"A-%s\",\"reqAnyTask\":\"false\",\"reqProvTask\":\"true\","
       "\"validate\":\"false\","
       "\"validateTaskMatch\":\"J\"}"},
  };
  for (const auto& c : cases) {
    auto o = CMI_CustomOptions::create_instance(c.json);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->get_JSON_string_base(), c.base) << c.json;
    EXPECT_EQ(o->get_JSON_string_WKF(), c.wkf) << c.json;
  }
}

TEST(CmiProviderConfiguration, EntryDocuments) {
  CMI_ProviderConfiguration plain("cmov", "v1_0", "p1", "{\"url\":\"u\"}", true, nullptr);
  std::string out;
  plain.get_string_value(out, 0);
  EXPECT_EQ(out,
            "{\"provContext\":{\"url\":\"u\"},\"provDescription\":\"\",\"provIsEnabled\":\"true\","
            "\"provName\":\"p1\","
            "\"provType\":\"cmov\",\"provVersion\":\"v1_0\"}");

  CMI_ProviderConfiguration full("cmfrw", "v1_0", "p2", "the tracker",
                                 " {\"url\":\"u\",\"b\":\"2\"}", "{\"proj\":\"X\"}", false,
                                 CMI_CustomOptions::create_instance("{\"reqAnyTask\":\"TRUE\"}"));
  full.get_string_value(out, 1);
  EXPECT_EQ(
      out,
      "{\"cmiCustomOptions\":{\"ciVerifyProv\":\"false\",\"ciVerifyUser\":\"false\",\"reqAnyTask\":"
      "\"true\","
      "\"reqProvTask\":\"true\",\"validate\":\"false\"},\"provContext\":{\"b\":\"2\",\"url\":\"u\"}"
      ","
      "\"provDescription\":\"the tracker\",\"provIsEnabled\":\"false\",\"provName\":\"p2\","
      "\"provProjectContext\":{\"proj\":\"X\"},\"provType\":\"cmfrw\",\"provVersion\":\"v1_0\"}");
  full.get_string_value(out, 0);
  // Read back into the entry, the empty "validateTaskMatch" is dropped as
  // every empty text is when a document is parsed.
  EXPECT_NE(out.find("\"cmiCustomOptions\":{\"reqAnyTask\":\"true\",\"reqProvTask\":\"true\","
                     "\"validate\":\"true\"},"),
            std::string::npos)
      << out;

  // Unparsable context and project context are left out.
  CMI_ProviderConfiguration bad("t", "v", "n", "", "not json", "[1]", true, nullptr);
  bad.get_string_value(out, 0);
  EXPECT_EQ(
      out,
      "{\"provDescription\":\"\",\"provIsEnabled\":\"true\",\"provName\":\"n\",\"provType\":\"t\","
      "\"provVersion\":\"v\"}");
  EXPECT_EQ(bad.get_init_data(), "");
  EXPECT_EQ(bad.get_prov_and_proj_ctx(), nullptr);
}

TEST(CmiProviderConfiguration, MergeAndInitialisationDocument) {
  struct {
    const char* ctx;
    const char* proj;
    const char* merged;
    const char* init;
  } cases[] = {
      {"{\"a\":\"1\",\"b\":\"2\"}", "{\"b\":\"3\",\"c\":\"4\"}",
       "{\"a\":\"1\",\"b\":\"2\",\"c\":\"4\"}",
       "{\"a\":\"1\",\"b\":\"2\",\"c\":\"4\",\"providername\":\"p1\"}"},
      {"{\"providername\":\"own\"}", "", "{\"providername\":\"own\"}",
       "{\"providername\":\"own\"}"},
      {"{\"a\":\"1\"}", "garbage", "{\"a\":\"1\"}", "{\"a\":\"1\",\"providername\":\"p1\"}"},
      {"{}", "{\"z\":[{\"k\":\"v\"}]}", "{\"z\":[{\"k\":\"v\"}]}",
       "{\"providername\":\"p1\",\"z\":[{\"k\":\"v\"}]}"},
      {"", "{\"a\":\"1\"}", nullptr, ""},
  };
  for (const auto& c : cases) {
    CMI_ProviderConfiguration rec("t", "v", "p1", "", c.ctx, c.proj);
    auto merged = rec.get_prov_and_proj_ctx();
    if (c.merged) {
      ASSERT_TRUE(merged) << c.ctx;
      EXPECT_EQ(merged->get_JSON_string(), c.merged);
    } else {
      EXPECT_FALSE(merged) << c.ctx;
    }
    EXPECT_EQ(rec.get_init_data(), c.init) << c.ctx;
  }
}

TEST(CmiProviderConfiguration, CopiesOwnTheirOptions) {
  CMI_ProviderConfiguration rec("t", "v", "p", "d", "{\"a\":\"1\"}", "", true,
                                CMI_CustomOptions::create_instance("{\"validate\":\"true\"}"));
  {
    CMI_ProviderConfiguration copy(rec);
    EXPECT_NE(copy.get_cmi_custom_options(), rec.get_cmi_custom_options());
    CMI_ProviderConfiguration assigned;
    assigned = rec;
    EXPECT_EQ(assigned.get_cmi_custom_options()->get_value("validate"), "true");
    EXPECT_EQ(assigned.get_description(), "d");
  }
  ASSERT_NE(rec.get_cmi_custom_options(), nullptr);
  EXPECT_EQ(rec.get_cmi_custom_options()->get_value("validate"), "true");
  CMI_ProviderConfiguration none;
  EXPECT_EQ(none.get_cmi_custom_options(), nullptr);
  EXPECT_EQ(none.get_init_data(), "");

  // Documents do not change from call to call, and an assigned record writes
  // its new contexts, not the ones it had read before.
  CMI_ProviderConfiguration a("t", "v", "pa", "", "{\"a\":\"1\"}",
                              "{\"password\":\"x\",\"b\":\"2\"}");
  const std::string init = "{\"a\":\"1\",\"b\":\"2\",\"password\":\"x\",\"providername\":\"pa\"}";
  EXPECT_EQ(a.get_init_data(), init);
  auto merged = a.get_prov_and_proj_ctx();
  merged->add_pair("extra", std::make_shared<CMI_JSON_Value>("e"));
  EXPECT_EQ(a.get_init_data(), init) << "the caller's merged object is its own";
  std::string first, second;
  a.get_string_value(first, 0);
  a.get_string_value(second, 0);
  EXPECT_EQ(first, second);
  a = CMI_ProviderConfiguration("t", "v", "pb", "", "{\"c\":\"3\"}", "");
  EXPECT_EQ(a.get_init_data(), "{\"c\":\"3\",\"providername\":\"pb\"}");
}

TEST(CmiProviderResponse, FieldsAndSummaries) {
  struct {
    const char* text;
    int status;
    const char* code;
    const char* info;
    const char* warning;
    const char* error;
  } cases[] = {
      {"{\"status_code\":\"0\",\"info_message\":\"done\",\"warning_message\":\"w\",\"error_"
       "message\":\"e\"}",
       0, "0", "done", "w", "e"},
      {"{\"status_code\":\"-1\",\"error_message\":\"bad\\: value\\}\"}", 0, "-1", "", "",
       "bad: value}"},
      {"{}", 0, "", "", "", ""},
      {"[\"status_code\"]", CMI_ST_BAD_RESPONSE, "", "", "", ""},
      {"status_code=0", CMI_ST_BAD_RESPONSE, "", "", "", ""},
      {"", CMI_ST_BAD_RESPONSE, "", "", "", ""},
      {"{\"status_code\":-x}", CMI_ST_BAD_RESPONSE, "", "", "", ""},
      {" \n{\"status_code\":\"2\"", 0, "2", "", "", ""},
  };
  for (const auto& c : cases) {
    CMI_Provider_Response r;
    EXPECT_EQ(r.parse(c.text), c.status) << c.text;
    EXPECT_EQ(r.get_status_code(), c.code) << c.text;
    EXPECT_EQ(r.get_info_message(), c.info) << c.text;
    EXPECT_EQ(r.get_warning_message(), c.warning) << c.text;
    EXPECT_EQ(r.get_error_message(), c.error) << c.text;
  }
  CMI_Provider_Response r;
  ASSERT_EQ(r.parse("{\"status_code\":\"1\",\"info_message\":\"i\",\"error_message\":\"e\"}"), 0);
  EXPECT_EQ(r.get_summary(), "Status : \"1\", Error : \"e\", Warning : \"\", Information : \"i\".");
  // A later response that is not an object leaves the fields as they were.
  EXPECT_EQ(r.parse("nope"), CMI_ST_BAD_RESPONSE);
  EXPECT_EQ(r.get_status_code(), "1");
  EXPECT_EQ(CMI_Provider_Response().get_summary(),
            "Status : \"\", Error : \"\", Warning : \"\", Information : \"\".");
}

TEST(CmiPasswords, NeverInATraceLine) {
  const char* secret = "S3cr3t-pw";
  TraceCapture cap(5);
  std::string ctx = std::string("{\"url\":\"u\",\"Password\":\"") + secret +
                    "\",\"nested\":{\"dbPASSWORD\":\"" + secret + "\"}}";
  std::string proj = std::string("{\"password\":[{\"k\":\"") + secret + "\"}]}";
  CMI_ProviderConfiguration rec("t", "v", "p1", "", ctx, proj, true,
                                CMI_CustomOptions::create_instance("{\"validate\":\"true\"}"));
  std::string init = rec.get_init_data();
  EXPECT_NE(init.find(secret), std::string::npos) << "the document itself keeps it";
  std::string entry;
  rec.get_string_value(entry, 0);
  EXPECT_NE(entry.find(secret), std::string::npos);
  CMI_Parser p(ctx);
  EXPECT_EQ(p.parse(), 0);
  CMI_Parser broken(std::string("{\"password\":\"") + secret + "\",");
  broken.parse();
  CMI_Parser unbraced(std::string(" \"password\":\"") + secret + "\"");
  unbraced.parse();
  CMI_CustomOptions::create_instance(std::string("{\"password\":\"") + secret + "\"}");
  ASSERT_FALSE(cap.lines().empty());
  bool saw_mask = false;
  for (const std::string& line : cap.lines()) {
    EXPECT_EQ(line.find(secret), std::string::npos) << line;
    saw_mask = saw_mask || line.find("****") != std::string::npos;
  }
  EXPECT_TRUE(saw_mask);
}

}  // namespace
