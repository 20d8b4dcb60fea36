// The merge output writer: bytes per encoding and safe replacement.
#include "xmlc/xmlfile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/support.h"
#include "xmlc/message.h"
#include "xmlc/xmltree.h"
#include <memory>

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string write_sample(int encoding, int line_ending = 2) {
  CUniString::settings().output_encoding = encoding;
  CUniString::settings().line_ending = line_ending;
  tv_testing::TempDir dir("xmlf");
  const std::string path = (dir / "out.xml").string();
  CXmlFile f;
  EXPECT_NE(f.open(path), 0);
  f.xml_decl();
  f.write_start_open("a");
  f.write_space();
  f.write_text("v");
  f.write_equals();
  f.write_quoted("say \"hi\"");
  f.write_start_close();
  f.write_text("x\ny");
  f.write_end_tag("a");
  EXPECT_TRUE(f.close());
  CUniString::settings() = CUniStringSettings{};
  return slurp(path);
}

TEST(XmlFile, BytesPerEncoding) {
  EXPECT_EQ(write_sample(XMLC_ENC_UTF8), "<a v='say &quot;hi&quot;'>x\ny</a>");
  EXPECT_EQ(write_sample(XMLC_ENC_UTF8, 0), "<a v='say &quot;hi&quot;'>x\r\ny</a>");
  EXPECT_EQ(write_sample(XMLC_ENC_ISO_8859_1),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v='say &quot;hi&quot;'>x\ny</a>");
  const std::string wide = write_sample(XMLC_ENC_UTF16);
  ASSERT_GE(wide.size(), 4u);
  EXPECT_EQ(wide.substr(0, 4), std::string("\xFF\xFE<\0", 4));
  EXPECT_EQ(wide.size(), 2 + 2 * std::string("<a v='say &quot;hi&quot;'>x\ny</a>").size());
}

// Many short tokens, texts longer than the writer gathers at once, and
// texts that end exactly where a block would: every byte comes out in its
// order.
TEST(XmlFile, LongAndShortWritesKeepTheirOrder) {
  tv_testing::TempDir dir("xmlf");
  const std::string path = (dir / "out.xml").string();
  CXmlFile f;
  ASSERT_NE(f.open(path), 0);
  std::string expected;
  auto text = [&](const std::string& t) {
    f.write_text(t);
    expected += t;
  };
  for (int i = 0; i < 5000; ++i) {
    f.write_start_open("e");
    f.write_start_close();
    expected += "<e>";
    text(std::to_string(i));
  }
  text(std::string(200000, 'a'));
  text("b");
  text(std::string(65536 - 1, 'c'));
  text(std::string(65536, 'd'));
  for (int i = 0; i < 3000; ++i) text("f" + std::to_string(i));
  ASSERT_TRUE(f.close());
  EXPECT_EQ(slurp(path), expected);
}

TEST(XmlFile, ReplacesOnlyAfterACompleteWrite) {
  tv_testing::TempDir dir("xmlf");
  const std::string path = (dir / "out.xml").string();
  std::ofstream(path) << "old";
  {
    CXmlFile f;
    ASSERT_NE(f.open(path), 0);
    f.write_text("new");
    EXPECT_EQ(slurp(path), "old");  // nothing in place before close
  }                                 // abandoned: the old file stays
  EXPECT_EQ(slurp(path), "old");
  CXmlFile g;
  EXPECT_FALSE(g.close());  // 61259
  EXPECT_EQ(g.open((dir / "no/such/dir.xml").string()), 0);
}

TEST(XmlFile, WriteErrorKeepsTheOldFile) {
  tv_testing::TempDir dir("xmlf");
  const std::string path = (dir / "out.xml").string();
  std::ofstream(path) << "old";
  // A file size limit makes the writes fail as a full disc would.
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool closed = true;
  {
    CXmlFile f;
    if (f.open(path)) {
      for (int i = 0; i < 64; ++i) f.write_text(std::string(1024, 'x').c_str());
      closed = f.close();
    }
  }
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(closed);
  EXPECT_EQ(slurp(path), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
            1);  // no temporary left
}

}  // namespace

namespace {

// A root whose declaration stands after a comment is written declaration
// first; without one, the writer's own declaration leads.
TEST(XmlFile, RootWritesTheDeclarationFirst) {
  XmlSession& s = XmlSession::instance();
  auto make = [&](XmlNodeClass cls, XmlWellKnown kind) {
    return std::make_unique<XmlTreeNode>(cls, s.well_known(kind), 1);
  };
  XmlTreeNode root(XmlNodeClass::root, s.well_known(XmlWellKnown::root_node), 1);
  auto comment = make(XmlNodeClass::comment, XmlWellKnown::comment);
  comment->set(s.well_known(XmlWellKnown::char_data_value), s.intern("c"));
  root.append_child(std::move(comment));
  auto decl = make(XmlNodeClass::decl, XmlWellKnown::xml);
  auto name = make(XmlNodeClass::attr_name, XmlWellKnown::attr_name);
  name->set(s.well_known(XmlWellKnown::value), s.intern("version"));
  auto value = make(XmlNodeClass::attr_value, XmlWellKnown::attr_value);
  value->set(s.well_known(XmlWellKnown::value), s.intern("1.0"));
  name->append_child(std::move(value));
  decl->append_child(std::move(name));
  XmlTreeNode* d = root.append_child(std::move(decl));

  tv_testing::TempDir dir("xmlf");
  const std::string path = (dir / "o.xml").string();
  auto write = [&](int enc) {
    CUniString::settings().output_encoding = enc;
    CXmlFile f;
    EXPECT_NE(f.open(path), 0);
    xmlc_write_tree(f, root);
    EXPECT_TRUE(f.close());
    CUniString::settings() = CUniStringSettings{};
    return slurp(path);
  };
  EXPECT_EQ(write(XMLC_ENC_UTF8), "<?xml version=\"1.0\"?><!--c-->");
  root.children.pop_back();
  (void)d;
  EXPECT_EQ(write(XMLC_ENC_ISO_8859_1), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!--c-->");
  EXPECT_EQ(write(XMLC_ENC_UTF8), "<!--c-->");
}

}  // namespace
