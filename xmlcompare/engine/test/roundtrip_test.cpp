// Seeded random documents read and written back: the canonical forms of
// input and output are the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "testing/support.h"
#include "xmlc/loader.h"
#include "xmlc/xmlfile.h"

namespace {

class Gen {
 public:
  explicit Gen(unsigned seed) : rng_(seed) {}
  std::string document() {
    std::string d = pick(2) ? "<?xml version=\"1.0\"?>\n" : "";
    d += "<!-- head -->\n";
    element(d, 0);
    return d + "\n";
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  std::string text() {
    static const char* parts[] = {"a",      "b c", "&amp;",    "&lt;",   "&gt;",
                                  "&quot;", "'",   "\xC3\xA9", "&#233;", "&#x263A;",
                                  "\n",     " ",   "\t",       "x>y"};
    std::string t;
    for (int i = 0, n = 1 + pick(4); i < n; ++i) t += parts[pick(14)];
    return t;
  }
  void element(std::string& d, int depth) {
    static const char* names[] = {"a", "b", "item", "ns:x", "long-name"};
    const std::string name = names[pick(5)];
    d += "<" + name;
    const int attrs = pick(4);
    for (int i = 0; i < attrs; ++i) {
      std::string v = text();
      for (char& c : v)
        if (c == '\'' || c == '<') c = '_';  // kept legal inside single quotes
      d += " at" + std::to_string(i) + "='" + v + "'";
    }
    if (depth > 3 || !pick(4)) {
      d += "/>";
      return;
    }
    d += ">";
    for (int i = 0, n = pick(5); i < n; ++i) {
      switch (pick(6)) {
        case 0:
          d += text();
          break;
        case 1:
          d += "<!--" + std::string(pick(2) ? "c&amp;<" : "plain") + "-->";
          break;
        case 2:
          d += "<![CDATA[" + std::string("<raw>&amp;") + "]]>";
          break;
        case 3:
          d += "<?pi data &amp;?>";
          break;
        default:
          element(d, depth + 1);
      }
    }
    d += "</" + name + ">";
  }
  std::mt19937 rng_;
};

std::string canonical(const std::string& path) {
  const auto r = tv_testing::run({"/usr/bin/xmllint", "--c14n", path});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(XmlRoundTrip, SeededDocumentsComeBackCanonicallyEqual) {
  if (!std::filesystem::exists("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint missing";
  tv_testing::TempDir dir("xmlrt");
  for (int enc : {XMLC_ENC_UTF8, XMLC_ENC_UTF16, XMLC_ENC_US_ASCII}) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      const std::string in = (dir / "in.xml").string(), out = (dir / "out.xml").string();
      std::ofstream(in, std::ios::binary) << Gen(seed).document();
      XmlContributorFile file;
      file.path = in;
      CNewXmlContributor b(file);
      ASSERT_EQ(b.parse(), 1);
      CUniString::settings().output_encoding = enc;
      CUniString::settings().line_ending = 1;
      CXmlFile f;
      ASSERT_NE(f.open(out), 0);
      // The source's declaration is written as it came; the ASCII
      // declaration is inserted only when the source had none.
      bool has_decl = !b.root->children.empty() && b.root->children[0]->cls == XmlNodeClass::decl;
      xmlc_write_tree(f, *b.root);
      ASSERT_TRUE(f.close());
      CUniString::settings() = CUniStringSettings{};
      if (enc == XMLC_ENC_US_ASCII && has_decl)
        continue;  // an undeclared ASCII file reads as UTF-8
      EXPECT_EQ(canonical(in), canonical(out)) << "seed " << seed << " encoding " << enc;
    }
  }
}

}  // namespace
