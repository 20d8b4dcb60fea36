// Settings in the registry file: defaults on a first start (and written
// back), words read without case, refused glyph codes, the operation check,
// a damaged store.

#include "xmlc/settings.h"
#include "xmlc/message.h"
#include "xmlc/strings.h"
#include "xmlc/unistring.h"
#include "xmlc/util.h"
#include "testing/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  // The registry file lives under the configuration folder.
  tv_testing::TempDir config_{"xmlc_settings"};
  std::string dir_ = config_.str();
  tv_testing::ScopedEnv named_{"XDG_CONFIG_HOME", dir_};

  void SetUp() override {
    CMessage::state() = CMessageState{};
    CMessage::state().sink = &sink_;
    CUniString::settings() = CUniStringSettings{};
  }
  void TearDown() override {
    CMessage::state() = CMessageState{};
    CUniString::settings() = CUniStringSettings{};
  }
  void put(const std::string& subkey, const std::string& name, const std::string& value) {
    CRegistry reg(HKEY_CURRENT_USER);
    reg.push_key(key_);
    reg.push_key(subkey);
    reg.write_string(name, value);
  }
  std::string get(const std::string& subkey, const std::string& name) {
    CRegistry reg(HKEY_CURRENT_USER);
    reg.push_key(key_);
    if (!subkey.empty()) reg.push_key(subkey);
    std::string v;
    return reg.read_string(name, v, "<absent>") ? v : "<absent>";
  }
  struct Sink : CMessageSink {
    std::string debug;
    int show_box(const std::string&, const std::string&, unsigned) override { return 0; }
    void debug_output(const std::string& t) override { debug += t; }
  } sink_;
  const std::string key_ = xmlc_program_key();
};

TEST_F(SettingsTest, FirstStartGivesDefaultsAndSavesThem) {
  EXPECT_EQ(key_, "Software\\Olmar\\Tolvane\\CurrentVersion\\XML Compare");
  CSettings s;
  s.load_all(key_);
  EXPECT_EQ(s.display.x + s.display.y + s.display.width + s.display.height, 0);
  EXPECT_EQ(s.display.whitespace_nodes, 2);
  EXPECT_EQ(s.output.automatic_encoding, 1);
  EXPECT_EQ(s.output.automatic_line_ending, 1);
  EXPECT_EQ(s.command.id_matching, 1);
  EXPECT_EQ(s.command.operation, 1);
  EXPECT_EQ(s.command.output.id, 8);
  EXPECT_EQ(s.command.view_source, "/usr/bin/NOTEPAD.EXE");
  EXPECT_EQ(s.display.glyphs[CDisplayOptions::kTab].code, 187);
  EXPECT_EQ(s.display.styles[1].colour, 128u | (128u << 16));
  EXPECT_EQ(s.display.styles[1].label, "Unchanged");
  EXPECT_EQ(s.display.styles[10].colour, 255u | (255u << 8) | (179u << 16));
  EXPECT_TRUE(s.display.styles[4].valid);
  EXPECT_NE(s.display.styles[4].font_object, nullptr);
  EXPECT_EQ(s.pane.input + s.pane.merge + s.pane.browser, 0);
  EXPECT_EQ(CUniString::settings().glyph_eol, 172);
  EXPECT_TRUE(sink_.debug.empty());

  s.save_all(key_);
  EXPECT_EQ(get("", "Geometry"), "0 0 0 0");
  EXPECT_EQ(get("Output", "EOL Format"), "same");
  EXPECT_EQ(get("Pane", "Input"), "left-to-right");
  EXPECT_EQ(get("Display", "SubSpaceChar"), "183");
  EXPECT_EQ(get("Display\\Changed", "Color"), "0 0 255");
  EXPECT_EQ(get("Display\\Typeface", "Style"), "400 0");
  EXPECT_EQ(get("Command\\View Source", "Path"), "/usr/bin/NOTEPAD.EXE");
}

TEST_F(SettingsTest, WordsAreReadWithoutCaseAndUnknownWordsChangeNothing) {
  put("Output", "EOL Format", "UNIX");
  put("Pane", "Input", "Top-To-Bottom");
  put("Pane", "Merge", "sideways");
  COutputOptions out;
  out.load(key_);
  EXPECT_EQ(out.line_ending, 1);
  EXPECT_EQ(out.automatic_line_ending, 0);
  EXPECT_EQ(CUniString::settings().line_ending, 1);
  CPaneOptions pane;
  pane.load(key_);
  EXPECT_EQ(pane.input, 1);
  EXPECT_EQ(pane.merge, 0);

  put("Output", "EOL Format", "mac");
  COutputOptions other;
  other.automatic_line_ending = 0;
  other.line_ending = 0;
  other.load(key_);
  EXPECT_EQ(other.automatic_line_ending, 0);
  EXPECT_EQ(other.line_ending, 0);
  out.save(key_);
  EXPECT_EQ(get("Output", "EOL Format"), "unix");
}

TEST_F(SettingsTest, GlyphCodeOutOfRangeIsRefusedWithMessage) {
  put("Display", "SubTabChar", "300");
  put("Display", "SubSpaceChar", "-4");
  put("Display", "SubEOLChar", "36");
  CDisplayOptions d;
  d.load(key_);
  EXPECT_EQ(d.glyphs[CDisplayOptions::kTab].code, 187);
  EXPECT_EQ(d.glyphs[CDisplayOptions::kSpace].code, 183);
  EXPECT_EQ(d.glyphs[CDisplayOptions::kEol].code, 36);
  EXPECT_EQ(d.glyphs[CDisplayOptions::kEol].glyph, "$");
  EXPECT_NE(sink_.debug.find(xmlc_text(61256)), std::string::npos);
}

TEST_F(SettingsTest, TypefaceHeightReachesEveryStyleAndDamagedValuesAreBounded) {
  put("Display\\Typeface", "Height", "-20");
  put("Display\\Typeface", "Name", std::string(40, 'F'));
  put("Display\\Deleted", "Style", "700 1 0 0");
  put("Display\\Deleted", "Color", "300 -1 2");
  put("", "Geometry", "10 20 junk");
  CDisplayOptions d;
  d.load(key_);
  for (int i = 0; i <= CDisplayOptions::kTypeface; ++i)
    EXPECT_EQ(d.styles[i].font.height, -20) << i;
  EXPECT_EQ(std::string(d.styles[9].font.face_name), std::string(31, 'F'));
  EXPECT_EQ(d.first_bold_style(), 4);
  EXPECT_EQ(d.styles[4].colour, (300u & 0xFF) | (0xFFu << 8) | (2u << 16));
  EXPECT_EQ(d.x, 10);
  EXPECT_EQ(d.y, 20);
  EXPECT_EQ(d.width, 0);
}

TEST_F(SettingsTest, DamagedStoreGivesDefaults) {
  std::filesystem::create_directories(dir_ + "/tolvane");
  std::ofstream(winreg_user_file()) << "TOLVANE-REGISTRY 1\nK \x01\x02%zz\nV\n";
  CSettings s;
  s.load_all(key_);
  EXPECT_EQ(s.display.glyphs[0].code, 183);
  EXPECT_EQ(s.output.automatic_line_ending, 1);
  EXPECT_EQ(s.command.id_propagation, 1);
}

TEST_F(SettingsTest, OperationCheck) {
  CCmdOptions c;
  CDisplayOptions d;
  const struct { int op, want; } cases[] = {{0, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}};
  for (const auto& k : cases) {
    c.operation = k.op;
    EXPECT_EQ(c.check(d), k.want) << k.op;
  }
  EXPECT_EQ(d.whitespace_nodes, 2);
  c.operation = 9;
  EXPECT_EQ(c.check(d), 1);
  EXPECT_EQ(d.whitespace_nodes, 1);
  for (int bad : {1, 6, 7, 10}) {
    c.operation = bad;
    EXPECT_THROW(c.check(d), CErrorFatal) << bad;
  }
  EXPECT_NE(sink_.debug.find("Internal Error in 'CCmdOptions::check'."), std::string::npos);

  std::string out = "merged.xml";
  c.output.name = "label";
  c.set_output_file(&out);
  EXPECT_EQ(c.output_given, 1);
  EXPECT_EQ(c.output.path, "merged.xml");
  EXPECT_TRUE(c.output.name.empty());
  c.set_output_file(nullptr);
  EXPECT_EQ(c.output_given, 0);
  EXPECT_TRUE(c.output.path.empty());
}

}  // namespace
