// Starting outside programs: arguments reach them as given (no shell), the
// exit code of a waited program is returned, and a program that cannot be
// started is a failure, never exit code 0.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/support.h"
#include "xmlc/message.h"
#include "xmlc/xmlapp.h"

namespace {

struct Capture : CMessageSink {
  int show_box(const std::string& t, const std::string&, unsigned) override { return text += t, 0; }
  void debug_output(const std::string& t) override { text += t; }
  std::string text;
};

TEST(XmlLaunch, StartProcessReturnsExitCodeOrFailure) {
  Capture capture;
  CMessage::state().sink = &capture;
  EXPECT_EQ(CXmlApp::start_process("/bin/sh", {"sh", "-c", "exit 3"}, "", true), 3);
  EXPECT_EQ(CXmlApp::start_process("/bin/sh", {"sh", "-c", "exit 0"}, "/", true), 0);
  EXPECT_EQ(CXmlApp::start_process("/nonexistent/tool", {"tool", "x"}, "", true), -1);
  EXPECT_NE(capture.text.find("Executable:\t/nonexistent/tool"), std::string::npos) << capture.text;
  CMessage::state().sink = nullptr;
}

TEST(XmlLaunch, RunAsTextPassesPathsUntouched) {
  tv_testing::TempDir dir("xmllaunch");
  const std::string log = (dir / "args").string();
  const std::string tool = (dir / "tolvdiffmrg").string();
  std::ofstream(tool) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log
                      << "'\nexit 0\n";
  chmod(tool.c_str(), 0755);

  CXmlApp app;
  const std::string odd = "it's \"odd\" $(touch pwned); b.xml";
  app.parse_command_line({(dir / "xmlcompare").string(), "-mer", "-out", "o u t.xml", "-fname",
                          "Base `x`", "base.xml", odd, "c.xml"});
  EXPECT_EQ(app.run_as_text(true), 0);
  std::ifstream in(log);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "-out\no u t.xml\n-base\nbase.xml\n-fname\nBase `x`\n" + odd + "\n-fname\n" +
                           odd + "\nc.xml\n-fname\nc.xml\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_EQ(app.exit_status, 0);
  EXPECT_EQ(app.settings.command.keep_exit_status, 1);
}

}  // namespace
