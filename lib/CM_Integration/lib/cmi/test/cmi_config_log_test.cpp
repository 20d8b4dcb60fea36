// cmi.conf, the integration log and the scope trace.

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "cmi/cmi_config.h"
#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi_test_util.h"
#include "ks/credutl.h"
#include "ks/sysutl.h"

using cmitest::in_child;
using cmitest::TempHome;
using cmitest::TraceCapture;

namespace {

std::string settings_now() {
  CMI_Config& c = CMI_Config::getInstance();
  return std::to_string(c.cmi_enabled()) + " " + std::to_string(c.cmi_repair_log_enabled()) + " " +
         c.get_logging_level();
}

TEST(CmiConfig, FileLinesAndDefaults) {
  struct Case {
    const char* name;
    const char* conf;  // null: no file
    const char* expect;
  } cases[] = {
      {"no file", nullptr, "1 1 INFO,WARN"},
      {"empty file", "", "1 1 INFO,WARN"},
      {"FALSE", "cmiEnabled=FALSE\n", "0 1 INFO,WARN"},
      {"no", "cmiEnabled=no\n", "0 1 INFO,WARN"},
      {"zero", "cmiEnabled=0\n", "0 1 INFO,WARN"},
      {"True", "cmiEnabled=True\n", "1 1 INFO,WARN"},
      {"blanks both sides", "  cmiRepairLogEnabled \t=  false \r\n", "1 0 INFO,WARN"},
      {"keys are case-sensitive", "cmienabled=false\n", "1 1 INFO,WARN"},
      {"empty value", "cmiLogLevel=\n", "1 1 INFO,WARN"},
      {"blank value", "cmiLogLevel=   \n", "1 1 INFO,WARN"},
      {"empty key", "=false\n  =x\n", "1 1 INFO,WARN"},
      {"later line wins", "cmiLogLevel=INFO\ncmiLogLevel=NONE\n", "1 1 NONE"},
      {"comment", "#cmiEnabled=false\n   # cmiLogLevel=NONE\n", "1 1 INFO,WARN"},
      {"second = belongs to the value", "cmiLogLevel=a=b\n", "1 1 a=b"},
      {"no =", "cmiEnabled\ncmiEnabled false\n", "1 1 INFO,WARN"},
      {"example", "# site\ncmiEnabled = false\ncmiLogLevel=NONE\n", "0 1 NONE"},
      {"no final line end", "cmiLogLevel=WARN", "1 1 WARN"},
      {"odd bytes", "\x01\xff\xfe=\x80\ncmiLogLevel=\x7f\x01 x\n", "1 1 \x7f\x01 x"},
  };
  for (const Case& c : cases) {
    std::string got = in_child([&] {
      TempHome home;
      if (c.conf) home.write_conf(c.conf);
      return settings_now();
    });
    EXPECT_EQ(got, c.expect) << c.name;
  }
}

TEST(CmiConfig, LongLinesAndFolderGiveDefaultsOrSkip) {
  std::string got = in_child([] {
    TempHome home;
    std::string conf(1 << 20, 'k');
    conf += "\ncmiLogLevel=" + std::string(100000, 'v') + "\ncmiEnabled=false\n";
    home.write_conf(conf);
    CMI_Config& c = CMI_Config::getInstance();
    return std::to_string(c.cmi_enabled()) + " " + std::to_string(c.get_logging_level().size());
  });
  EXPECT_EQ(got, "0 100000");
  got = in_child([] {
    TempHome home;
    cmitest::fs::create_directories(home.path() / "etc/cmi/cmi.conf");
    return settings_now();
  });
  EXPECT_EQ(got, "1 1 INFO,WARN");
}

std::string user_name() {
  credutl_sid_t sid;
  credutl_getusid(&sid);
  char name[256];
  sysutl_usid_to_user(sid.bytes, 0, 0, name, sizeof name);
  return name;
}

TEST(CmiLog, EntryFormatAndMode) {
  std::string got = in_child([] {
    TempHome home;
    time_t before = time(nullptr);
    CMI_Log::write_log(CMI_LOG_WARN, "x\n");
    CMI_Log::write_log(CMI_LOG_ERROR, _cmi_cmi_msg_table_adr(), 49, "f.txt");
    struct stat st;
    stat((home.path() / "log/cmi_log").c_str(), &st);
    struct tm tm;
    localtime_r(&before, &tm);
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char day[64];
    std::snprintf(day, sizeof day, "%s %02d,%04d ", months[tm.tm_mon], tm.tm_mday,
                  tm.tm_year + 1900);
    return std::to_string(st.st_mode & 0777) + "|" + day + "|" + home.log_text();
  });
  size_t a = got.find('|'), b = got.find('|', a + 1);
  EXPECT_EQ(got.substr(0, a), std::to_string(0600));
  std::string day = got.substr(a + 1, b - a - 1);
  std::string log = got.substr(b + 1);
  std::regex stamp(R"(\d\d:\d\d:\d\d\.\d\d\d)");
  std::string user = user_name();
  std::regex entry("^" + day + R"(\d\d:\d\d:\d\d\.\d\d\d::WARN::)" + user + "::x\n" + day +
                   R"(\d\d:\d\d:\d\d\.\d\d\d::ERROR::)" + user +
                   "::File \"f\\.txt\" not found\\.\n$");
  EXPECT_TRUE(std::regex_match(log, entry)) << log;
}

TEST(CmiLog, LevelListSwitchesInfoOnly) {
  struct Case {
    const char* level;  // null: the default
    const char* kinds;  // kinds written of INFO, WARN, ERROR, 3
  } cases[] = {
      {nullptr, "INFO WARN ERROR "},  {"NONE", "WARN ERROR "},
      {"INFO,NONE", "WARN ERROR "},   {"NONE,INFO", "INFO WARN ERROR "},
      {" info ", "INFO WARN ERROR "}, {"WARN", "WARN ERROR "},
  };
  for (const Case& c : cases) {
    std::string got = in_child([&] {
      TempHome home;
      if (c.level) home.write_conf(std::string("cmiLogLevel=") + c.level + "\n");
      for (int k : {0, 1, 2, 3}) CMI_Log::write_log(static_cast<CMI_LOG_TYPE>(k), "k%d\n", k);
      std::string log = home.log_text(), kinds;
      for (const char* kind : {"::INFO::", "::WARN::", "::ERROR::", "::UNKNOWN::"}) {
        if (log.find(kind) != std::string::npos)
          kinds += std::string(kind).substr(2, std::strlen(kind) - 4) + " ";
      }
      return kinds;
    });
    EXPECT_EQ(got, c.kinds) << (c.level ? c.level : "default");
  }
}

TEST(CmiLog, LongMessageIsCutInsideItsBuffer) {
  std::string got = in_child([] {
    TempHome home;
    std::string big(20000, 'a');
    CMI_Log::write_log(CMI_LOG_WARN, "%s\n", big.c_str());
    CMI_Log::write_log(CMI_LOG_WARN, _cmi_cmi_msg_table_adr(), 144, big.c_str());
    return home.log_text();
  });
  size_t first = got.find("::WARN::");
  ASSERT_NE(first, std::string::npos);
  size_t msg = got.find("::", first + 8) + 2;
  size_t next = got.find("::WARN::", msg);
  ASSERT_NE(next, std::string::npos);
  // The first message ran to 16383 bytes without its line end: the next entry follows directly.
  EXPECT_EQ(got.substr(msg, 16383), std::string(16383, 'a'));
  const size_t stamp = std::string("Dec 17,2026 02:17:23.123").size();
  EXPECT_EQ(next - msg, 16383 + stamp);
  size_t msg2 = got.find("::", next + 8) + 2;
  EXPECT_EQ(got.size() - msg2, 16383u);
}

TEST(CmiLog, UnopenableLogGivesOneInternalErrorPerEntry) {
  for (bool symlinked : {false, true}) {
    std::string got = in_child([&] {
      TempHome home;
      auto log = home.path() / "log/cmi_log";
      auto target = home.path() / "elsewhere";
      if (symlinked) {
        std::ofstream(target) << "";
        cmitest::fs::create_symlink(target, log);
      } else {
        cmitest::fs::create_directory(log);
      }
      CMI_Log::write_log(CMI_LOG_WARN, "one\n");
      CMI_Log::write_log(CMI_LOG_ERROR, "two\n");
      return TempHome::read(target) + "|" + home.int_error_text() + "|" + log.string();
    });
    size_t a = got.find('|'), b = got.rfind('|');
    EXPECT_EQ(got.substr(0, a), "") << "a symbolic link is never followed";
    std::string errors = got.substr(a + 1, b - a - 1);
    std::string path = got.substr(b + 1);
    std::string want = "cmi: Unable to open log file \"" + path + "\".";
    size_t n = 0;
    for (size_t at = errors.find(want); at != std::string::npos; at = errors.find(want, at + 1))
      ++n;
    EXPECT_EQ(n, 2u) << errors;
  }
}

TEST(CmiLog, ConcurrentProcessesNeverInterleave) {
  std::string got = in_child([] {
    TempHome home;
    CMI_Log::write_log(CMI_LOG_WARN, "start\n");  // log folder made, path known
    std::vector<pid_t> kids;
    for (int k = 0; k < 4; ++k) {
      pid_t pid = fork();
      if (pid == 0) {
        std::string body(3000, static_cast<char>('a' + k));
        for (int i = 0; i < 50; ++i) CMI_Log::write_log(CMI_LOG_WARN, "%s\n", body.c_str());
        _exit(0);
      }
      kids.push_back(pid);
    }
    for (pid_t p : kids) waitpid(p, nullptr, 0);
    return home.log_text();
  });
  std::istringstream in(got);
  std::string line;
  int lines = 0;
  std::regex whole(
      R"(^[A-Z][a-z][a-z] \d\d,\d{4} \d\d:\d\d:\d\d\.\d{3}::WARN::[^:]+::(start|a{3000}|b{3000}|c{3000}|d{3000})$)");
  while (std::getline(in, line)) {
    ++lines;
    EXPECT_TRUE(std::regex_match(line, whole)) << line.substr(0, 80);
  }
  EXPECT_EQ(lines, 201);
}

TEST(CmiTrace, EntryDecisionAndExitLines) {
  std::string got = in_child([] {
    TempHome home;
    CMI_Config::getInstance();
    TraceCapture cap(5);
    CMI_Config::getInstance().cmi_enabled();
    return cap.all();
  });
  EXPECT_EQ(got,
            "TRACE::CMI::CMI_Config::find::Entering\n"
            "TRACE::CMI::CMI_Config::find::Looking for cmiEnabled\n"
            "TRACE::CMI::CMI_Config::find::Found value true\n"
            "TRACE::CMI::CMI_Config::find::Exiting\n");
}

TEST(CmiTrace, LevelsNamelessScopesAndLongTexts) {
  {
    TraceCapture cap(3);
    {
      CMI_Trace t("CMI", "X", nullptr);
      t.writeTrace(4, "hidden");
      t.writeTrace(3, "shown %d", 3);
    }
    EXPECT_EQ(cap.all(), "TRACE::CMI::X::::Entering\nTRACE::CMI::X::::shown 3\n");
  }
  {
    TraceCapture cap(2);
    { CMI_Trace t("CMI", "X", "f"); }
    EXPECT_TRUE(cap.lines().empty());
    CMI_Trace t("CMI", "X", "f");
    std::string big(5000, 'z');
    t.writeTrace("%s!", big.c_str());
    ASSERT_EQ(cap.lines().size(), 1u);
    EXPECT_EQ(cap.lines()[0], "TRACE::CMI::X::f::" + big + "!\n");
  }
  {
    imsg_set_desired_verbosity(5);  // verbosity alone, subsystem not traced
    TraceCapture* none = nullptr;
    (void)none;
    std::vector<std::string> lines;
    imsg_set_sink([](int, const char* text,
                     void* ctx) { static_cast<std::vector<std::string>*>(ctx)->push_back(text); },
                  &lines);
    { CMI_Trace t("CMI", "X", "f"); }
    imsg_set_sink(nullptr, nullptr);
    imsg_set_desired_verbosity(1);
    EXPECT_TRUE(lines.empty());
  }
}

}  // namespace
