// The command line of the XML compare program: switch keys, pending
// arguments, exclusive groups, encodings and the program-name check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "xmlc/message.h"
#include "xmlc/unistring.h"
#include "xmlc/xmlapp.h"

namespace {

struct Quiet : CMessageSink {
  int show_box(const std::string&, const std::string&, unsigned) override { return 0; }
  void debug_output(const std::string&) override {}
};

// The error text, or "" when the line was read.
std::string parse(CXmlApp& app, std::vector<std::string> args) {
  static Quiet quiet;
  CMessage::state().sink = &quiet;
  args.insert(args.begin(), "/usr/bin/xmlcompare");
  try {
    app.parse_command_line(args);
  } catch (const CErrorFatal& e) {
    return e.text();
  }
  return "";
}

TEST(XmlCmdLine, SwitchKeysAndOperations) {
  struct Case {
    std::vector<std::string> args;
    int operation;
  } cases[] = {
      {{"-xme"}, 9},
      {{"-XME"}, 9},
      {{"-xmerge"}, 9},
      {{"-com", "a", "b"}, 4},
      {{"-vie", "a"}, 2},
      {{"-vi", "a"}, 3},   // visible blanks, no operation
      {{}, 3},             // nothing: interactive view
      {{"-out", "o"}, 2},  // only an output file: view
      {{"-dif", "o"}, 2},
  };
  for (const auto& c : cases) {
    CXmlApp app;
    EXPECT_EQ(parse(app, c.args), "") << c.args.size();
    EXPECT_EQ(app.settings.command.operation, c.operation) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST(XmlCmdLine, ShortKeysAreTheirOwnSwitches) {
  CXmlApp vi;
  ASSERT_EQ(parse(vi, {"-vi", "a"}), "");
  EXPECT_EQ(vi.settings.display.visible_whitespace, 1);
  EXPECT_EQ(vi.contributors.count(), 1);

  CXmlApp b;
  b.settings.display.whitespace_nodes = 0;
  ASSERT_EQ(parse(b, {"-b", "-com", "x", "y"}), "");
  EXPECT_EQ(b.settings.display.whitespace_nodes, 2);
  CXmlApp nb;
  ASSERT_EQ(parse(nb, {"-nbl", "-com", "x", "y"}), "");
  EXPECT_EQ(nb.settings.display.whitespace_nodes, 1);

  CXmlApp bas;
  ASSERT_EQ(parse(bas, {"-mer", "x", "-bas", "base.xml", "y"}), "");
  bas.contributors.normalize();
  EXPECT_EQ(bas.contributors.at(0).path, "base.xml");
  EXPECT_EQ(bas.contributors.count(), 3);
}

TEST(XmlCmdLine, ErrorsNameTheSwitch) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-x"}, "Unrecognized switch '-x'"},
      {{"-zzz", "a"}, "Unrecognized switch '-zzz'"},
      {{"-mer", "a", "-out"}, "Missing parameter on switch '-out'"},
      {{"-out", "-base", "x"}, "Missing parameter on switch '-out'"},
      {{"-query", "-qall"}, "The -query, -abort, and -qall switches are mutually exclusive."},
      {{"-abort", "-q"}, "The -query, -abort, and -qall switches are mutually exclusive."},
      {{"-hstack", "-hstack"}, "The -hstack and -vstack switches are mutually exclusive."},
      {{"-enc", "koi8-r"}, "Unrecognized output encoding 'koi8-r'"},
      {{"-bas", "a", "-bas", "b"}, "'Base' contributor already defined:\r\n\r\n\ta"},
  };
  for (const auto& c : cases) {
    CXmlApp app;
    EXPECT_EQ(parse(app, c.args).substr(0, c.message.size()), c.message) << c.args[0];
  }
}

TEST(XmlCmdLine, OutputEncodings) {
  struct Case {
    const char* name;
    int encoding;
  } cases[] = {{"UTF-16", XMLC_ENC_UTF16},
               {"utf16", XMLC_ENC_UTF16},
               {"Utf8", XMLC_ENC_UTF8},
               {"8859", XMLC_ENC_ISO_8859_1},
               {"us-ascii", XMLC_ENC_US_ASCII}};
  for (const auto& c : cases) {
    CXmlApp app;
    app.settings.output.automatic_encoding = 1;
    ASSERT_EQ(parse(app, {"-mer", "-enc", c.name, "a", "b", "c"}), "") << c.name;
    EXPECT_EQ(app.settings.output.encoding, c.encoding) << c.name;
    EXPECT_EQ(app.settings.output.automatic_encoding, 0);
    EXPECT_EQ(CUniString::settings().output_encoding, c.encoding);
  }
  EXPECT_EQ(CXmlCmdLineInfo::encoding("ISO-8859-1"), XMLC_ENC_ISO_8859_1);
  EXPECT_EQ(CXmlCmdLineInfo::encoding("utf-32"), -1);
}

TEST(XmlCmdLine, ArgumentsFillContributorsInOrder) {
  CXmlApp app;
  ASSERT_EQ(parse(app, {"-fname", "First", "-fname", "Second", "-com", "a.xml", "b.xml", "-col",
                        "red", "-to", "t.xml"}),
            "");
  ASSERT_EQ(app.contributors.count(), 3);
  EXPECT_EQ(app.contributors.at(0).display_name(), "First");
  EXPECT_EQ(app.contributors.at(1).display_name(), "Second");
  EXPECT_EQ(app.contributors.at(0).path, "a.xml");
  EXPECT_EQ(app.settings.command.output_given, 1);
  EXPECT_EQ(app.settings.command.output.path, "t.xml");
}

TEST(XmlCmdLine, MergeModesAndSilentAbort) {
  CXmlApp q;
  ASSERT_EQ(parse(q, {"-que"}), "");
  EXPECT_EQ(q.settings.command.auto_merge_mode, 2);
  CXmlApp qall;
  ASSERT_EQ(parse(qall, {"-qal"}), "");
  EXPECT_EQ(qall.settings.command.auto_merge_mode, 3);

  setenv("MRGMAN_SILENT", "1", 1);
  CXmlApp abort;
  ASSERT_EQ(parse(abort, {"-abort"}), "");
  EXPECT_EQ(abort.settings.command.abort, 1);
  EXPECT_EQ(abort.settings.command.silent, 1);
  setenv("MRGMAN_SILENT", "yes", 1);
  CXmlApp loud;
  ASSERT_EQ(parse(loud, {"-abo"}), "");
  EXPECT_EQ(loud.settings.command.silent, 0);
  unsetenv("MRGMAN_SILENT");
}

TEST(XmlCmdLine, ProgramNameSelectsTheOperation) {
  CXmlApp app;
  CXmlCmdLineInfo info(app);
  info.parse_program_name("/opt/bin/xmerge.sh", true);
  EXPECT_EQ(app.settings.command.operation, 9);
  EXPECT_EQ(app.settings.command.invoked_by_name, 1);

  CXmlApp other;
  CXmlCmdLineInfo plain(other);
  plain.parse_program_name("/opt/bin/xmlcompare", false);  // end check runs at once
  EXPECT_EQ(other.settings.command.invoked_by_name, 0);
  EXPECT_EQ(other.settings.command.operation, 3);
}

// Only the first three letters of a switch count, in any case; shorter
// keys are their own; the exclusive switches refuse a repeat too, the
// program name's switch included.
TEST(XmlCmdLine, KeysAndGroups) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // "" when read
    int operation;
  } cases[] = {
      {{"-comfoo", "a", "b"}, "", 4},
      {{"-Xvi"}, "", 3},
      {{"-MERGE", "-vie"}, "", 2},
      {{"-Q", "-b", "-BLA", "-nb", "-vis"}, "", 3},
      {{"-ser", "-quiet", "-HEA", "-status", "-tin", "-pau", "-for", "-p", "-pt", "-dde", "-aut",
        "-emb"},
       "",
       3},
      {{"-xmzzz"}, "Unrecognized switch '-xmzzz'", 0},
      {{"-blx"}, "Unrecognized switch '-blx'", 0},
      {{"-qa"}, "Unrecognized switch '-qa'", 0},
      {{"-tox", "t"}, "Unrecognized switch '-tox'", 0},
      {{"--"}, "Unrecognized switch '--'", 0},
      {{"-out", "-zzz"}, "Missing parameter on switch '-out'", 0},
      {{"-Enc"}, "Missing parameter on switch '-Enc'", 0},
      {{"-abort", "-abort"}, "The -query, -abort, and -qall switches are mutually exclusive.", 0},
      {{"-vstack", "-hst"}, "The -hstack and -vstack switches are mutually exclusive.", 0},
  };
  for (const auto& c : cases) {
    CXmlApp app;
    const std::string got = parse(app, c.args);
    EXPECT_EQ(got.substr(0, c.message.size()), c.message) << c.args[0];
    if (c.message.empty()) {
      EXPECT_EQ(got, "") << c.args[0];
      EXPECT_EQ(app.settings.command.operation, c.operation) << c.args[0];
    }
  }
  CXmlApp dash;
  ASSERT_EQ(parse(dash, {"-", "-vst"}), "");
  ASSERT_EQ(dash.contributors.count(), 1);
  EXPECT_EQ(dash.contributors.at(0).path, "-");
  EXPECT_EQ(dash.settings.pane.input, 1);

  // A program named like a switch: its argument follows on the line, its
  // group counts with the line's switches (the quiet sink is parse()'s).
  CXmlApp base;
  base.parse_command_line({"/opt/bin/base", "b.xml", "a.xml"});
  base.contributors.normalize();
  EXPECT_EQ(base.contributors.at(0).path, "b.xml");
  EXPECT_EQ(base.settings.command.invoked_by_name, 1);
  CXmlApp abort;
  try {
    abort.parse_command_line({"/opt/bin/abort.exe", "-query"});
    ADD_FAILURE() << "-query after abort was read";
  } catch (const CErrorFatal& e) {
    EXPECT_EQ(e.text().rfind("The -query, -abort, and -qall switches", 0), 0u) << e.text();
  }
}

TEST(XmlCmdLine, StatusTexts) {
  CCmdOptions cmd;
  cmd.operation = 8;
  EXPECT_EQ(xmlc_differences_text(cmd, 5, 3), "Differences: 3");
  EXPECT_EQ(xmlc_unresolved_text(cmd, 2), "Unresolved: 2");
  cmd.operation = 4;
  EXPECT_EQ(xmlc_differences_text(cmd, 5, 3), "Differences: 5");
  EXPECT_EQ(xmlc_unresolved_text(cmd, 2), "");
  cmd.operation = 2;
  EXPECT_EQ(xmlc_differences_text(cmd, 5, 3), "");
}

}  // namespace
