// The xmlcompare program run on small files: exit statuses, conflicts, the
// choices made when the merge is saved, bad input and bad options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/support.h"

namespace {

namespace fs = std::filesystem;

std::string utf16(const std::string& ascii) {
  std::string out = "\xff\xfe";
  for (char c : ascii) out += {c, '\0'};
  return out;
}

class XmlCompareProgram : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& name) { return fs::exists(dir / name); }
  tv_testing::RunResult run(const std::vector<std::string>& args, const std::string& program = "") {
    std::vector<std::string> argv{program.empty() ? tv_testing::bin_dir() + "/xmlcompare"
                                                  : program};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, "",
                           {"XDG_CONFIG_HOME=" + (dir / "cfg").string(), "MRGMAN_SILENT="},
                           std::chrono::seconds(60), dir.str());
  }
  void SetUp() override {
    write("base.xml", "<a x=\"1\">\n<b>t</b>\n<c>u</c>\n</a>\n");
    write("same.xml", "<a x=\"1\">\n<b>t</b>\n<c>u</c>\n</a>\n");
    write("attr.xml", "<a x=\"2\">\n<b>t</b>\n<c>u</c>\n</a>\n");
    write("text.xml", "<a x=\"1\">\n<b>t</b>\n<c>v</c>\n</a>\n");
    write("clash.xml", "<a x=\"3\">\n<b>t</b>\n<c>u</c>\n</a>\n");
  }
  tv_testing::TempDir dir{"xmlcompare"};
};

TEST_F(XmlCompareProgram, CheckTable) {
  const std::string merged = "<a x=\"2\">\n<b>t</b>\n<c>v</c>\n</a>";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;     // part of standard error
    std::string output;  // the output file's bytes, "" when none is written
  } cases[] = {
      {{"-com", "base.xml", "same.xml"}, 0, "All contributors are identical", ""},
      {{"-com", "base.xml", "attr.xml", "text.xml"}, 1, "", ""},
      {{"-mer", "-out", "out.xml", "-base", "base.xml", "attr.xml", "text.xml"}, 0, "", merged},
      {{"-merge", "-out", "out.xml", "base.xml", "same.xml", "same.xml"},
       0,
       "",
       "<a x=\"1\">\n<b>t</b>\n<c>u</c>\n</a>"},
      {{"-mer", "-abort", "-out", "out.xml", "base.xml", "attr.xml", "clash.xml"},
       1,
       "cannot be merged automatically:\n\n\tbase.xml\n\tattr.xml\n\tclash.xml\n",
       ""},
      {{"-mer", "-out", "out.xml", "base.xml", "attr.xml", "clash.xml"}, 1, "needs the window", ""},
      {{"-mer", "-out", "out.xml", "base.xml", "attr.xml"},
       1,
       "When only two files are merged",
       ""},
      {{"-mer", "-query", "-out", "out.xml", "base.xml", "attr.xml"},
       0,
       "",
       "<a x=\"2\">\n<b>t</b>\n<c>u</c>\n</a>"},
      {{"-mer", "base.xml", "attr.xml", "text.xml"}, 1, "no output file named", ""},
      {{"-xco", "base.xml", "attr.xml"}, 1, "needs the window", ""},
      {{}, 1, "needs the window", ""},
  };
  for (const auto& c : cases) {
    const std::string label =
        c.args.empty() ? "(none)" : c.args[0] + " " + std::to_string(c.args.size());
    fs::remove(dir / "out.xml");
    const auto r = run(c.args);
    EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << label << "\n" << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << label;
    if (c.output.empty())
      EXPECT_FALSE(exists("out.xml")) << label;
    else
      EXPECT_EQ(read("out.xml"), c.output) << label;
  }
}

TEST_F(XmlCompareProgram, SaveChoosesEncodingAndLineEndings) {
  // The declaration's encoding wins over contributors that disagree.
  write("nodecl.xml", "<a x=\"1\"><b>\xc3\xa9</b></a>");
  write("decl.xml", "<?xml version=\"1.0\" encoding=\"Utf-8\"?><a x=\"1\"><b>\xc3\xa9</b></a>");
  write("wide.xml", utf16("<a x=\"2\"><b>&#233;</b></a>"));
  // A declared single-byte encoding is kept, not the contributors' UTF-8.
  write("iso1.xml", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<a x=\"1\">\xe9</a>\n");
  write("iso2.xml", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<a x=\"2\">\xe9</a>\n");
  std::string le16 = "\xff\xfe";
  for (char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>\n<a x=\"1\"/>\n"))
    le16 += {c, '\0'};
  write("le1.xml", le16);
  le16.replace(le16.find(std::string("1\0\"\0/", 5)), 1, "2");
  write("le2.xml", le16);
  write("crlf.xml", "<a x=\"1\">\r\n<b>t</b>\r\n<c>v</c>\r\n</a>\r\n");

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string output;  // a part of the output; "" when none is written
  } cases[] = {
      {{"-mer", "-out", "out.xml", "nodecl.xml", "decl.xml", "wide.xml"}, 0, "", "<b>\xc3\xa9</b>"},
      {{"-mer", "-out", "out.xml", "iso1.xml", "iso2.xml", "iso1.xml"},
       0,
       "",
       "<a x=\"2\">\xe9</a>"},
      {{"-mer", "-out", "out.xml", "le1.xml", "le2.xml", "le1.xml"},
       1,
       "'UTF-16LE'  is not supported",
       ""},
      {{"-mer", "-out", "out.xml", "nodecl.xml", "nodecl.xml", "wide.xml"},
       1,
       "Cannot select the character encoding",
       ""},
      {{"-mer", "-out", "out.xml", "base.xml", "attr.xml", "crlf.xml"},
       1,
       "Cannot select the line ending format",
       ""},
      {{"-mer", "-enc", "UTF-16", "-out", "out.xml", "nodecl.xml", "nodecl.xml", "wide.xml"},
       0,
       "",
       "\xff\xfe<\0a\0"},
  };
  for (const auto& c : cases) {
    const std::string label = c.args[3] + " " + c.args[4] + " " + c.args.back();
    fs::remove(dir / "out.xml");
    const auto r = run(c.args);
    EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << label << "\n" << r.err;
    if (c.output.empty())
      EXPECT_FALSE(exists("out.xml")) << label;
    else
      EXPECT_NE(read("out.xml").find(c.output), std::string::npos) << label << "\n"
                                                                   << read("out.xml");
  }
  // With the contributors' CR LF the result keeps it.
  write("crlf2.xml", "<a x=\"2\">\r\n<b>t</b>\r\n<c>u</c>\r\n</a>\r\n");
  fs::remove(dir / "out.xml");
  ASSERT_EQ(run({"-mer", "-out", "out.xml", "crlf.xml", "crlf2.xml", "crlf.xml"}).status, 0);
  EXPECT_NE(read("out.xml").find("<b>t</b>\r\n"), std::string::npos) << read("out.xml");
}

TEST_F(XmlCompareProgram, ExistingOutputIsNeverReplaced) {
  write("out.xml", "keep me");
  const auto r = run({"-mer", "-out", "out.xml", "base.xml", "attr.xml", "text.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("The output file already exists."), std::string::npos) << r.err;
  EXPECT_EQ(read("out.xml"), "keep me");
  // A directory where the output should go: the save fails, nothing is left.
  fs::create_directory(dir / "sub");
  const auto d = run({"-mer", "-out", "sub/missing/out.xml", "base.xml", "attr.xml", "text.xml"});
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(fs::directory_iterator(dir / "sub"), fs::directory_iterator());
}

TEST_F(XmlCompareProgram, BadInput) {
  write("broken.xml", "<a x=\"1\"><b></a>");
  for (int i = 0; i < 8; ++i) write("c" + std::to_string(i) + ".xml", "<a/>");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-mer", "-abort", "-out", "out.xml", "base.xml", "broken.xml", "attr.xml"},
       "File:  broken.xml"},
      {{"-com", "base.xml", "nowhere.xml"}, "Error opening file"},
      {{"-mer", "-out", "out.xml", "c0.xml", "c1.xml", "c2.xml", "c3.xml", "c4.xml", "c5.xml",
        "c6.xml", "c7.xml"},
       "The maximum number of contributors"},
      {{"-com", "base.xml"}, "needs two to seven"},
      {{"-mer", "-out"}, "Missing parameter on switch '-out'\n\n____"},
      {{"-com", "-x", "a", "b"}, "Unrecognized switch '-x'\n\n____"},
      {{"-enc", "ebcdic", "-mer", "a", "b", "c"}, "Unrecognized output encoding 'ebcdic'\n\n____"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.err << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_FALSE(exists("out.xml")) << c.err;
  }
}

TEST_F(XmlCompareProgram, LinkNamedLikeAnOperation) {
  const std::string link = (dir / "compare").string();
  fs::create_symlink(tv_testing::bin_dir() + "/xmlcompare", link);
  EXPECT_EQ(run({"base.xml", "same.xml"}, link).status, 0);
  EXPECT_EQ(run({"base.xml", "attr.xml"}, link).status, 1);
}

TEST_F(XmlCompareProgram, SettingsWrittenOnFirstStart) {
  const auto r = run({"-com", "base.xml", "same.xml"});
  ASSERT_EQ(r.status, 0);
  std::ifstream in(dir / "cfg" / "tolvane" / "user-registry");
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_NE(s.str().find("XML"), std::string::npos) << s.str().substr(0, 400);
}

// A base and six contributors, each case merged with -abort.
TEST_F(XmlCompareProgram, SevenContributorMerges) {
  struct Case {
    const char* label;
    std::string base;
    std::vector<std::string> changed;  // contributors 2..; the rest equal the base
    int status;
    std::string output;  // "" when nothing may be written
  } cases[] = {
      {"six attributes",
       "<r><e a1=\"0\" a2=\"0\" a3=\"0\" a4=\"0\" a5=\"0\" a6=\"0\"/></r>",
       {"<r><e a1=\"1\" a2=\"0\" a3=\"0\" a4=\"0\" a5=\"0\" a6=\"0\"/></r>",
        "<r><e a1=\"0\" a2=\"2\" a3=\"0\" a4=\"0\" a5=\"0\" a6=\"0\"/></r>",
        "<r><e a1=\"0\" a2=\"0\" a3=\"3\" a4=\"0\" a5=\"0\" a6=\"0\"/></r>",
        "<r><e a1=\"0\" a2=\"0\" a3=\"0\" a4=\"4\" a5=\"0\" a6=\"0\"/></r>",
        "<r><e a1=\"0\" a2=\"0\" a3=\"0\" a4=\"0\" a5=\"5\" a6=\"0\"/></r>",
        "<r><e a1=\"0\" a2=\"0\" a3=\"0\" a4=\"0\" a5=\"0\" a6=\"6\"/></r>"},
       0,
       "<r><e a1=\"1\" a2=\"2\" a3=\"3\" a4=\"4\" a5=\"5\" a6=\"6\"/></r>"},
      {"six texts",
       "<r><t1>a</t1><t2>b</t2><t3>c</t3><t4>d</t4><t5>e</t5><t6>f</t6></r>",
       {"<r><t1>1</t1><t2>b</t2><t3>c</t3><t4>d</t4><t5>e</t5><t6>f</t6></r>",
        "<r><t1>a</t1><t2>2</t2><t3>c</t3><t4>d</t4><t5>e</t5><t6>f</t6></r>",
        "<r><t1>a</t1><t2>b</t2><t3>3</t3><t4>d</t4><t5>e</t5><t6>f</t6></r>",
        "<r><t1>a</t1><t2>b</t2><t3>c</t3><t4>4</t4><t5>e</t5><t6>f</t6></r>",
        "<r><t1>a</t1><t2>b</t2><t3>c</t3><t4>d</t4><t5>5</t5><t6>f</t6></r>",
        "<r><t1>a</t1><t2>b</t2><t3>c</t3><t4>d</t4><t5>e</t5><t6>6</t6></r>"},
       0,
       "<r><t1>1</t1><t2>2</t2><t3>3</t3><t4>4</t4><t5>5</t5><t6>6</t6></r>"},
      {"whitespace and an edit",
       "<r><a>1</a><b>2</b></r>",
       {"<r>\n  <a>1</a>\n  <b>2</b>\n</r>", "<r><a>1</a><b>3</b></r>"},
       0,
       "<r>\n  <a>1</a>\n  <b>3</b>\n</r>"},
      {"attributes reordered, a value changed",
       "<r><e a=\"1\" b=\"2\" c=\"3\"/></r>",
       {"<r><e c=\"3\" b=\"2\" a=\"1\"/></r>", "<r><e a=\"7\" b=\"2\" c=\"3\"/></r>"},
       0,
       "<r><e a=\"7\" b=\"2\" c=\"3\"/></r>"},
      {"moved with an id, changed inside",
       "<r><s><e id=\"k\"><v>1</v></e></s><t/></r>",
       {"<r><s/><t><e id=\"k\"><v>1</v></e></t></r>", "<r><s><e id=\"k\"><v>2</v></e></s><t/></r>"},
       0,
       "<r><s/><t><e id=\"k\"><v>2</v></e></t></r>"},
      {"the same change by two",
       "<r><a>1</a></r>",
       {"<r><a>2</a></r>", "<r><a>2</a></r>"},
       0,
       "<r><a>2</a></r>"},
      {"one attribute, two values",
       "<r><e a=\"1\"/></r>",
       {"<r><e a=\"2\"/></r>", "<r><e a=\"3\"/></r>"},
       1,
       ""},
      {"deleted by one, changed by another",
       "<r><a>1</a><b/></r>",
       {"<r><b/></r>", "<r><a>2</a><b/></r>"},
       1,
       ""},
      {"outside the BMP",
       "<r><u>\xf0\x9d\x84\x9e</u><v>a</v></r>",
       {"<r><u>\xf0\x9d\x84\xa0</u><v>a</v></r>"},
       0,
       "<r><u>\xf0\x9d\x84\xa0</u><v>a</v></r>"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"-mer", "-abort", "-out", "out.xml", "-base", "b.xml"};
    write("b.xml", c.base);
    for (size_t i = 0; i < 6; ++i) {
      const std::string name = "m" + std::to_string(i + 2) + ".xml";
      write(name, i < c.changed.size() ? c.changed[i] : c.base);
      args.push_back(name);
    }
    fs::remove(dir / "out.xml");
    const auto r = run(args);
    EXPECT_EQ(r.status, c.status) << c.label << "\n" << r.err;
    if (c.output.empty())
      EXPECT_FALSE(exists("out.xml")) << c.label;
    else
      EXPECT_EQ(read("out.xml"), c.output) << c.label;
  }
  // Six insertions under one parent: all of them arrive, in the
  // contributors' order.
  write("b.xml", "<r><p/></r>");
  std::vector<std::string> args{"-mer", "-abort", "-out", "out.xml", "-base", "b.xml"};
  for (int i = 1; i <= 6; ++i) {
    write("m" + std::to_string(i) + ".xml", "<r><p><n" + std::to_string(i) + "/></p></r>");
    args.push_back("m" + std::to_string(i) + ".xml");
  }
  fs::remove(dir / "out.xml");
  ASSERT_EQ(run(args).status, 0);
  EXPECT_EQ(read("out.xml"), "<r><p><n1/><n2/><n3/><n4/><n5/><n6/></p></r>");
}

}  // namespace
