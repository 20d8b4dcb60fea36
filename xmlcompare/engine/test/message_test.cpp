// Messages with and without window, fatal and internal errors, and the
// small helpers: path titles, control rectangles, registry keys.

#include "xmlc/message.h"
#include "xmlc/util.h"
#include "xmlc/strings.h"
#include "testing/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Recorder : CMessageSink {
  struct Box {
    std::string text, caption;
    unsigned style;
  };
  std::vector<Box> boxes;
  std::string debug;
  int answer = xmlc::IDOK;
  int show_box(const std::string& t, const std::string& c, unsigned s) override {
    boxes.push_back({t, c, s});
    return answer;
  }
  void debug_output(const std::string& t) override { debug += t; }
};

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMessage::state() = CMessageState{};
    CMessage::state().sink = &rec;
  }
  void TearDown() override { CMessage::state() = CMessageState{}; }
  Recorder rec;
};

TEST_F(MessageTest, WithoutWindowTextGoesToDebugOutputAndFatalStillThrows) {
  EXPECT_EQ(CMessage::info("hello"), 0);
  EXPECT_EQ(rec.debug, "hello\n");
  EXPECT_THROW(CMessage::fatal("broken"), CErrorFatal);
  EXPECT_TRUE(CMessage::state().error);
  EXPECT_EQ(rec.debug, "hello\nbroken\n");
  EXPECT_TRUE(rec.boxes.empty());
  try {
    CMessage::internal_error("CUniString::assign");
  } catch (const CErrorFatal& e) {
    EXPECT_EQ(e.text(), xmlc_format(61208, "CUniString::assign"));
  }
}

TEST_F(MessageTest, SuppressSkipsOneMessageAndUsageIsAppended) {
  CMessageState& s = CMessage::state();
  s.interactive = true;
  s.suppress = true;
  EXPECT_EQ(CMessage::warning("first"), 1);
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_EQ(CMessage::warning("second"), xmlc::IDOK);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].text, "second");
  EXPECT_EQ(rec.boxes[0].caption, "XML Compare");
  EXPECT_EQ(rec.boxes[0].style, static_cast<unsigned>(xmlc::MB_ICONWARNING));

  CMessage::info_long();
  EXPECT_EQ(rec.boxes.back().text, xmlc_text(61658) + xmlc_text(61657));
  EXPECT_FALSE(s.append_usage);
}

TEST_F(MessageTest, IdenticalContributorsAndMergeCounts) {
  CMessageState& s = CMessage::state();
  s.interactive = true;
  s.contributor_labels = [] { return std::vector<std::string>{"a.xml", "b.xml"}; };
  EXPECT_EQ(CMessage::contributor_list_text(), "\ta.xml\r\n\tb.xml\r\n");
  rec.answer = xmlc::IDYES;
  EXPECT_TRUE(CMessage::confirm_identical());
  rec.answer = xmlc::IDNO;
  try {
    CMessage::confirm_identical();
    FAIL();
  } catch (const CErrorFatal& e) {
    EXPECT_EQ(e.text(), xmlc_text(61213));
  }
  EXPECT_FALSE(s.error);
  CMessage::report_merge_counts(10, 4);
  EXPECT_EQ(rec.boxes.back().text.substr(0, 2), "6 ");
  EXPECT_THROW(CMessage::fatal_conflicts(), CErrorFatal);
  EXPECT_NE(rec.boxes.back().text.find("\ta.xml\r\n"), std::string::npos);
}

TEST_F(MessageTest, HeadlessSinkPrintsCrLfAsLf) {
  CMessage::state().sink = nullptr;
  ::testing::internal::CaptureStderr();
  CMessage::warning_id(61206);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find('\r'), std::string::npos);
  EXPECT_NE(err.find("manually.\n(Use"), std::string::npos);
}

TEST(UtilTest, PathTitleAndRectangles) {
  CPathString p("/home/u/data/report.v2.final.xml");
  EXPECT_EQ(p.title(), "report");
  CPathString q("C:\\dir\\name.x");
  EXPECT_EQ(q.title(), "name");
  CPathString r("plain");
  EXPECT_EQ(r.title(), "plain");

  CRectMap m;
  m.set_rect(1054, {1, 2, 3, 4});
  EXPECT_EQ(m.right(1054), 3);
  EXPECT_EQ(m.left(999), 0);
  EXPECT_EQ(m.rect(999).bottom, 0);
}

TEST(UtilTest, RegistryPushesKeysAndFallsBackToDefaults) {
  tv_testing::TempDir config("xmlc_reg");
  tv_testing::ScopedEnv named("XDG_CONFIG_HOME", config.str());
  {
    CRegistry reg(HKEY_CURRENT_USER);
    EXPECT_TRUE(reg.push_key("Software\\Olmar"));
    EXPECT_TRUE(reg.push_key("Command"));
    EXPECT_EQ(reg.path(), "Software\\Olmar\\Command\\");
    EXPECT_TRUE(reg.write_string("ID Matching", "0"));
    EXPECT_TRUE(reg.write_string("Long", std::string(400, 'x')));
    EXPECT_TRUE(reg.create_key("View Source"));
    EXPECT_EQ(reg.full_path(), "Software\\Olmar\\Command\\View Source");
    reg.write_string("Path", "/usr/bin/viewer");
  }
  CRegistry reg(HKEY_CURRENT_USER);
  reg.push_key("Software\\Olmar");
  reg.push_key("Command");
  std::string out;
  EXPECT_TRUE(reg.read_string("ID Matching", out, "1"));
  EXPECT_EQ(out, "0");
  EXPECT_FALSE(reg.read_string("Absent", out, "dflt"));
  EXPECT_EQ(out, "dflt");
  // Longer than the 260-byte buffer: refused, the default is used.
  EXPECT_FALSE(reg.read_string("Long", out, std::string(300, 'd')));
  EXPECT_EQ(out.size(), 259u);
  reg.create_key("View Source");
  EXPECT_TRUE(reg.read_string("Path", out, ""));
  EXPECT_EQ(out, "/usr/bin/viewer");
}

}  // namespace
