// The framework's common layer: trace filtering, lines and file, catalogs,
// message formatting, the response document, helpers and base64.

#include "cmoslc/cm_trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "cm_test_util.h"
#include "cmoslc/cm_response.h"
#include "cmoslc/cm_status.h"

namespace {

using namespace cmtest;

// Writes a fixed set of lines from two subsystems and returns the file.
std::string traced(const char* subsystems, int level, const char* user = "alice") {
  CM_Trace::setup_trace_file(user, 4242);
  CM_Trace::set_trace(subsystems, level);
  {
    CM_Trace a("CMOSLC", "CM_A", "run");
    a.writeTrace(1, "one %d", 1);
    a.writeTrace(2, "two");
    a.writeTrace(4, "four");
    CM_Trace b("CMOV", "CM_B", "go");
    b.writeTrace(2, "ov two");
  }
  std::string text = read_file(CM_Trace::trace_file_path());
  Homes::trace_off();
  return text;
}

// The text fields of each line (what follows the class and method).
std::string texts(const std::string& file) {
  std::string out;
  std::istringstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find("::TRACE::");
    if (at == std::string::npos) continue;
    std::string rest = line.substr(at + 9);
    out += rest + "\n";
  }
  return out;
}

TEST(CmTrace, SubsystemsAndLevelsFilterTheLines) {
  struct Case {
    const char* subsystems;
    int level;
    const char* lines;
  } cases[] = {
      {"CMOSLC:CMOV", 2,
       "CMOSLC::CM_A::run::one 1\nCMOSLC::CM_A::run::two\nCMOV::CM_B::go::ov two\n"},
      {"cmoslc", 5, ""},  // compared exactly
      {"CMOV::CMX", 2, "CMOV::CM_B::go::ov two\n"},
      {"CMOSLC", 3,
       "CMOSLC::CM_A::run::Entering\nCMOSLC::CM_A::run::one 1\nCMOSLC::CM_A::run::two\n"
       "CMOSLC::CM_A::run::Exiting\n"},
      {"CMOSLC", 0, ""},
  };
  for (const Case& c : cases) {
    Homes homes;
    EXPECT_EQ(texts(traced(c.subsystems, c.level)), c.lines) << c.subsystems << " " << c.level;
  }
}

TEST(CmTrace, FileNameFolderModesAndLineForm) {
  Homes homes;
  std::string text = traced("CMOSLC", 1);
  const std::string path = CM_Trace::trace_file_path();
  const fs::path log = homes.product().path() / "log";
  EXPECT_EQ(fs::path(path).parent_path(), log / "cm_trace/alice");
  std::smatch m;
  const std::string name = fs::path(path).filename().string();
  EXPECT_TRUE(std::regex_match(name, m, std::regex(R"(cmov_alice_d\d{6}_t\d{6}_p4242\.log)")))
      << name;
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(log / "cm_trace/alice"), 0700u);
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex(
          R"([A-Z][a-z]{2} \d{2},\d{4} \d{2}:\d{2}:\d{2}\.\d{3}::TRACE::CMOSLC::CM_A::run::one 1\n)")))
      << text;

  // No user: the file lies in cm_trace itself, its name without a user part.
  traced("CMOSLC", 1, "");
  EXPECT_EQ(fs::path(CM_Trace::trace_file_path()).parent_path(), log / "cm_trace");
  EXPECT_EQ(fs::path(CM_Trace::trace_file_path()).filename().string().rfind("cmov_d", 0), 0u);
  // A user name that would leave the folder counts as none.
  traced("CMOSLC", 1, "..");
  EXPECT_EQ(fs::path(CM_Trace::trace_file_path()).parent_path(), log / "cm_trace");
}

TEST(CmTrace, LongLinesNewlinesAndAuthorizationNeverWritten) {
  Homes homes;
  CM_Trace::setup_trace_file("bob", 7);
  CM_Trace::set_trace("CMOSLC", 5);
  std::string big(5000, 'x');
  {
    CM_Trace t("CMOSLC", "CM_T");  // no method: no Entering/Exiting
    t.writeTrace(1, "%s", big.c_str());
    t.writeTrace(1, "ends in a newline\n");
    t.writeTrace(1, "header Authorization: Basic dTpw and more");
  }
  std::string text = read_file(CM_Trace::trace_file_path());
  EXPECT_NE(text.find("::CM_T::::" + big + "\n"), std::string::npos);
  EXPECT_NE(text.find("ends in a newline\n\n"), std::string::npos);
  EXPECT_EQ(text.find("dTpw"), std::string::npos) << text;
  EXPECT_EQ(text.find("Entering"), std::string::npos);
}

TEST(CmTrace, LinkInPlaceOfTheFileIsNotFollowed) {
  Homes homes;
  CM_Trace::setup_trace_file("carol", 9);
  CM_Trace::set_trace("CMOSLC", 1);
  const fs::path victim = homes.home() / "victim";
  write_file(victim, "keep");
  fs::create_symlink(victim, CM_Trace::trace_file_path());
  {
    CM_Trace t("CMOSLC", "CM_T", "m");
    t.writeTrace(1, "line");
  }
  EXPECT_EQ(read_file(victim), "keep");
}

TEST(CmCatalogs, CountsNumbersAndFormatting) {
  const imsg_catalog_t* ov = cm_ov_catalog();
  const imsg_catalog_t* oslc = cm_oslc_catalog();
  EXPECT_STREQ(ov->library, "CM_Oslc_CM_Provider");
  EXPECT_STREQ(ov->catalog, "cm_ov");
  EXPECT_EQ(ov->facility, 1);
  EXPECT_EQ(ov->count, 44);
  EXPECT_EQ(ov->numbers[34], 103);
  EXPECT_EQ(ov->numbers[43], 185);
  EXPECT_STREQ(oslc->catalog, "cm_oslc");
  EXPECT_EQ(oslc->facility, 2);
  EXPECT_EQ(oslc->count, 39);
  EXPECT_EQ(oslc->numbers[38], 42);
  EXPECT_EQ(cm_format_msg(oslc, CM_OSLC_MSG_CURL_STATUS, 7, "refused"),
            "CURL returned status code, \"7\", and the following message: \"refused\".\n");
  EXPECT_EQ(cm_format_msg(ov, 36, "a", "b", "c", "d", "e"),
            "Cannot automatically transition a \"b\" to\n state c because the schema for \"d\" "
            "has\nno default transition action defined for state \"e\".\n");
  EXPECT_EQ(cm_format_msg(ov, 44), "Internal error: could not load message 44");
  std::string huge(200000, 'y');
  EXPECT_EQ(cm_format_msg(oslc, CM_OSLC_MSG_SERVER_ERROR, huge.c_str()),
            "Internal error: message 12 is too long");
}

TEST(CmResponse, DocumentForms) {
  CM_Response plain;
  EXPECT_EQ(plain.get_JSON_string(), "{\"status_code\":\"0\"}");
  CM_Response r;
  r.status = 10007;
  r.set_error_message("bad thing: {x}\n");
  EXPECT_EQ(r.get_JSON_string(),
            "{\"error_message\":\"bad\\ thing\\:\\ \\{x\\}\n\",\"status_code\":\"10007\"}");
  CM_Response full;
  full.set_info_message("i");
  full.set_warning_message("w");
  full.set_continue("true");
  full.cursor = 0xAB12u;
  full.task = std::make_shared<CMI_JSON_Object>();
  full.task_list = std::make_shared<CMI_JSON_Array>();
  EXPECT_EQ(full.get_JSON_string(),
            "{\"cmtask\":{},\"cmtasks\":[],\"continue\":\"true\",\"cursor\":\"0000AB12\","
            "\"info_message\":\"i\",\"status_code\":\"0\",\"warning_message\":\"w\"}");
  char* out = nullptr;
  EXPECT_EQ(cm_validate(&plain, "not json", &out), 0);
  EXPECT_STREQ(out, "{\"status_code\":\"0\"}");
  delete[] out;
  EXPECT_EQ(cm_validate(nullptr, "", &out), -1);
  EXPECT_STREQ(out, "No memory.");
  delete[] out;
}

TEST(CmHelpers, StringsAndHome) {
  EXPECT_EQ(cm_compare_nocase("AbC", "aBc"), 0);
  EXPECT_NE(cm_compare_nocase("abc", "abcd"), 0);
  EXPECT_EQ(cm_trim(" \t\r\n"), "");
  EXPECT_EQ(cm_trim("\t a b \n"), "a b");
  std::string s = "aXbXc";
  cm_replace_all(s, "X", "XX");
  EXPECT_EQ(s, "aXXbXXc");
  cm_replace_all(s, "", "y");  // an empty search text changes nothing
  EXPECT_EQ(s, "aXXbXXc");
  std::string b = "abc";
  char* p = cm_string_buffer(b, 5);
  EXPECT_EQ(b.size(), 6u);
  EXPECT_EQ(p[3], '\0');
  EXPECT_EQ(cm_safe_string(nullptr), "");

  const char* old = std::getenv("HOME");
  std::string saved = old ? old : "";
  for (const char* bad : {"", "relative/dir"}) {
    setenv("HOME", bad, 1);
    EXPECT_EQ(cm_home_dir(), "") << bad;
  }
  unsetenv("HOME");
  EXPECT_EQ(cm_home_dir(), "");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(cm_home_dir(), "/home/u");
  if (old)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
}

TEST(CmBase64, EncodeDecodeAndPadding) {
  struct Case {
    const char* text;
    const char* code;
  } cases[] = {
      {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"u:Zq9-S", "dTpacTktUw=="}};
  for (const Case& c : cases) {
    char* e = cm_base64_encode(c.text);
    EXPECT_STREQ(e, c.code);
    delete[] e;
    char* d = cm_base64_decode(c.code);
    ASSERT_NE(d, nullptr) << c.code;
    EXPECT_STREQ(d, c.text);
    delete[] d;
  }
  struct Decode {
    const char* code;
    const char* text;  // null: refused
  } decodes[] = {
      {"YWJjZA", "abcd"},     // no padding: the complete bytes
      {"YW", "a"},            // a partial group
      {"=", nullptr},         // padding first in a group
      {"YWJj=Q", nullptr},    // padding second in a group
      {"P D8", "?\xe0\xfc"},  // a blank reads as "+"
      {"Y*W!Jj", "abc"},      // characters outside the alphabet are skipped
  };
  for (const Decode& c : decodes) {
    char* d = cm_base64_decode(c.code);
    if (!c.text) {
      EXPECT_EQ(d, nullptr) << c.code;
    } else {
      ASSERT_NE(d, nullptr) << c.code;
      EXPECT_STREQ(d, c.text) << c.code;
    }
    delete[] d;
  }
}

}  // namespace
