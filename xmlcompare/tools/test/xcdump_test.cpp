// The xcdump program on deeply nested documents: it lists every node and
// writes the document back without following the nesting on its stack.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/support.h"

namespace {

std::string nested(int depth, const std::string& text) {
  std::string s;
  s.reserve(static_cast<size_t>(depth) * 7 + text.size());
  for (int i = 0; i < depth; ++i) s += "<a>";
  s += text;
  for (int i = 0; i < depth; ++i) s += "</a>";
  return s;
}

class XcdumpProgram : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  tv_testing::RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/xcdump");
    return tv_testing::run(args, "", {}, std::chrono::minutes(5), dir.str());
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  tv_testing::TempDir dir{"xcdump"};
};

TEST_F(XcdumpProgram, DeeplyNestedDocumentIsListedAndWrittenBack) {
  for (int depth : {30000, 200000}) {
    SCOPED_TRACE(depth);
    const std::string doc = nested(depth, "x");
    const std::string in = write("deep.xml", doc);
    const auto r = run({"-out", "back.xml", in});
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(read("back.xml"), doc);
    const auto l = lines(r.out);
    // The header, the root, every element and the text.
    ASSERT_EQ(l.size(), static_cast<size_t>(depth) + 3);
    EXPECT_EQ(l[0].find("(" + std::to_string(depth + 2) + " nodes"), l[0].find('(')) << l[0];
    EXPECT_EQ(l[2], "    element {1} a");
    // Past the deepest indentation a line names its level instead.
    const std::string deep_indent(80, ' ');
    EXPECT_EQ(l[40], deep_indent + "element {1} a");
    EXPECT_EQ(l[41], deep_indent + "[41] element {1} a");
    EXPECT_EQ(l.back(), deep_indent + "[" + std::to_string(depth + 2) +
                            "] text {1} @CharData @CharDataValue=\"x\"");
  }
}

TEST_F(XcdumpProgram, DeeplyNestedMergeIsListedAndWritten) {
  const int depth = 30000;
  const std::string base = write("base.xml", nested(depth, "x"));
  const std::string other = write("other.xml", nested(depth, "y"));
  const auto r = run({"-merge", "-out", "merged.xml", base, other});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(read("merged.xml"), nested(depth, "y"));
  const auto l = lines(r.out);
  // The root, every element, the text and the counters.
  ASSERT_EQ(l.size(), static_cast<size_t>(depth) + 3);
  EXPECT_EQ(l[1], "  element {1,2,8} a [unchanged; no change]");
  EXPECT_EQ(l[depth + 1], std::string(80, ' ') + "[" + std::to_string(depth + 1) +
                              "] text {1,2,8} @CharData @CharDataValue=\"x\" [changed; changed,   "
                              "resolved automatically]");
  EXPECT_EQ(l.back().rfind("counters: 1 0 ", 0), 0u) << l.back();
}

TEST_F(XcdumpProgram, CommandLine) {
  const std::string a = write("a.xml", "<r><x/></r>"), b = write("b.xml", "<r><y/></r>");
  // Options go anywhere; of -compare and -merge the last one counts.
  const auto compare = run({"-compare", "-quiet", a, b}), merge = run({"-merge", "-quiet", a, b});
  ASSERT_EQ(compare.status, 0) << compare.err;
  ASSERT_EQ(merge.status, 0) << merge.err;
  EXPECT_NE(compare.out, merge.out);
  EXPECT_EQ(run({a, "-merge", "-quiet", b, "-compare"}).out, compare.out);
  EXPECT_EQ(run({"-compare", a, "-quiet", "-merge", b}).out, merge.out);
  // The last -enc names the encoding of the written file.
  auto r = run({"-quiet", "-enc", "utf16", "-enc", "iso", "-out", "w.xml", a});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(read("w.xml").find("encoding=\"ISO-8859-1\""), std::string::npos) << read("w.xml");
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"-quiet"},
      {a, "-zzz"},
      {a, "-"},
      {"--", a},
      {a, "-out"},
      {"-enc", "koi8", a},
      {"-enc", "koi8", "-enc", "utf8", a},
      {a, a, a, a, a, a, a, a},
  };
  for (const auto& args : refused) {
    r = run(args);
    EXPECT_EQ(r.status, 2) << args.size();
    EXPECT_EQ(r.err.rfind("usage: xcdump [-compare|-merge]", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
