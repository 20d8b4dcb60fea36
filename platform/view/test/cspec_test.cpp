// Config specs: what compiles, what each rule selects, and what is refused
// with its line.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>

#include "view/cspec.h"

namespace {

const char* kUuid = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0";

// A small repository of versions: element path -> what each selector
// yields; versions are numbered so a test can tell which rule answered.
struct FakeVersions : view::CsVersions {
  std::map<std::string, int64_t> co, latest_main, latest_dev, labels, numbers;
  int64_t checked_out(const view::CsElement& e) override { return get(co, e.path); }
  int64_t on_branch(const view::CsElement& e, const std::vector<std::string>& b, bool anywhere,
                    int64_t n, int64_t) override {
    if (n >= 0) return get(numbers, e.path + "@" + join(b) + "/" + std::to_string(n));
    if (b.back() == "dev" && (anywhere || join(b) == "/main/dev")) return get(latest_dev, e.path);
    if (join(b) == "/main" && !anywhere) return get(latest_main, e.path);
    return 0;
  }
  int64_t labelled(const view::CsElement& e, const std::string& l, int64_t) override {
    return get(labels, e.path + "@" + l);
  }
  static int64_t get(const std::map<std::string, int64_t>& m, const std::string& k) {
    auto it = m.find(k);
    return it == m.end() ? 0 : it->second;
  }
  static std::string join(const std::vector<std::string>& b) {
    std::string s;
    for (const auto& x : b) s += "/" + x;
    return s;
  }
};

}  // namespace

TEST(ViewCspec, SelectionTable) {
  FakeVersions v;
  v.co = {{"src/a.c", 100}};
  v.latest_main = {{"src/a.c", 5}, {"src/b.c", 6}, {"doc/x.txt", 7}, {"src", 8}};
  v.latest_dev = {{"src/b.c", 60}};
  v.labels = {{"doc/x.txt@REL1", 70}};
  v.numbers = {{"src/a.c@/main/0", 50}, {"lib/l.c@/main/0", 51}};
  std::string text = std::string(
                         "# comment\n"
                         "element * CHECKEDOUT\n"
                         "element -directory src /main/LATEST -nocheckout\n"
                         "mkbranch dev\n"
                         "element src/... .../dev/LATEST\n"
                         "element /v/doc/... REL1 -mkbranch fix\n"
                         "end mkbranch dev\n"
                         "element \"[") +
                     kUuid +
                     "]lib/...\" -error\n"
                     "element -file *.c /main/LATEST\n"
                     "element * /main/0\n"
                     "load /v/src\n";
  view::ConfigSpec cs;
  std::string err;
  ASSERT_EQ(view::cspec_compile(text, nullptr, &cs, &err), 0) << err;
  ASSERT_EQ(cs.rules.size(), 7u);
  struct Case {
    const char* path;
    bool dir;
    const char* tag;
    int status;
    uint32_t ver;
    int rule;
    const char* mkbranch;
    bool nocheckout;
  } cases[] = {
      {"src/a.c", false, "v", 0, 100, 0, "", false},      // CHECKEDOUT first
      {"src", true, "v", 0, 8, 1, "", true},              // -directory, -nocheckout
      {"src/b.c", false, "v", 0, 60, 2, "dev", false},    // block mkbranch
      {"doc/x.txt", false, "v", 0, 70, 3, "fix", false},  // label, own -mkbranch wins
      {"doc/x.txt", false, "w", 0, 0, 6, "", false},      // /v/... is another repository's
      {"lib/l.c", false, "v", 1001, 0, -1, "", false},    // [uuid] -error
      {"lib/l.c", false, "w", 0, 0, 6, "", false},        // other uuid: falls through
      {"new/n.h", false, "v", 1002, 0, -1, "", false},    // nothing selects it
  };
  tbs_uuid_t u;
  ASSERT_EQ(tbs_str_to_uuid(kUuid, &u), 0);
  v.numbers["doc/x.txt@/main/0"] = 0;
  v.numbers["lib/l.c@/main/0"] = 51;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.tag);
    view::CsElement e;
    e.vob_tag = c.tag;
    e.path = c.path;
    e.is_dir = c.dir;
    if (std::string(c.tag) == "v") e.vob_uuid = u;
    if (std::string(c.tag) == "w" && std::string(c.path) == "doc/x.txt") {
      v.numbers["doc/x.txt@/main/0"] = 9;
    }
    view::CsSelection sel;
    std::string why;
    int st = view::cspec_select(cs, e, v, &sel, &why);
    ASSERT_EQ(st, c.status) << why;
    if (st != 0) continue;
    if (c.ver) {
      EXPECT_EQ(sel.ver, c.ver);
    }
    EXPECT_EQ(sel.rule, c.rule);
    EXPECT_EQ(sel.mkbranch, c.mkbranch);
    EXPECT_EQ(sel.nocheckout, c.nocheckout);
  }
  EXPECT_EQ(cs.rules[2].text, "element src/... .../dev/LATEST");
  EXPECT_EQ(cs.rules[4].text, std::string("element [") + kUuid + "]lib/... -error");
  EXPECT_TRUE(view::cspec_is_loaded(cs, "v/src"));
  EXPECT_TRUE(view::cspec_is_loaded(cs, "v/src/a.c"));
  EXPECT_FALSE(view::cspec_is_loaded(cs, "v/srcx"));
  EXPECT_FALSE(view::cspec_is_loaded(cs, "v"));
}

// A leaf skips empty components, and a path of none has the tag for leaf.
TEST(ViewCspec, Patterns) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  } cases[] = {
      {"*", "a/b/c", true},
      {"*", "", true},
      {"*.c", "a/b/c.c", true},
      {"*.c", "a/b/c.h", false},
      {"...", "a/b", true},
      {"a/...", "a", true},
      {"a/...", "a/b/c", true},
      {"a/...", "ab/c", false},
      {"a/.../c", "a/c", true},
      {"a/.../c", "a/x/y/c", true},
      {"a/.../c", "a/x/y/d", false},
      {"/t/a/*/c", "a/b/c", true},
      {"a/*/c", "a/b/d/c", false},
      {"a/b", "a/b/c", false},
      {"c", "a/b/c/", true},
      {"b", "a//b", true},
      {"t", "", true},
      {"t", "/", true},
      {"a/b", "a//b/", true},
      {"a*", "ab/xy", false},
      {"a*/x*", "ab/xy", true},
      {"*b", "ab/b", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.path);
    view::ConfigSpec cs;
    std::string err;
    ASSERT_EQ(view::cspec_compile(std::string("element ") + c.pattern + " /main/LATEST", nullptr,
                                  &cs, &err),
              0)
        << err;
    view::CsElement e;
    e.path = c.path;
    e.vob_tag = "t";
    EXPECT_EQ(view::cspec_rule_matches(cs.rules[0], e), c.match);
  }
}

TEST(ViewCspec, BlocksWkfAndIncludes) {
  std::map<std::string, std::string> files = {
      {"common", "element * CHECKEDOUT\ninclude leaf\n"},
      {"leaf", "time 2020-01-02T00:00:00Z\nelement * /main/LATEST\nend time\n"},
      {"loop1", "include loop2\n"},
      {"loop2", "element * /main/LATEST\ninclude loop1\n"},
      {"open", "mkbranch x\n"},
  };
  for (int i = 0; i <= 17; i++)
    files["deep" + std::to_string(i)] = "include deep" + std::to_string(i + 1) + "\n";
  auto include = [&files](const std::string& p, std::string* text, std::string* err) {
    auto it = files.find(p);
    if (it == files.end()) {
      *err = "not found";
      return 1002;
    }
    *text = it->second;
    return 0;
  };
  view::ConfigSpec cs;
  std::string err;
  ASSERT_EQ(view::cspec_compile("include common\nload v\n", include, &cs, &err), 0) << err;
  ASSERT_EQ(cs.rules.size(), 2u);
  EXPECT_EQ(cs.rules[1].time, 1577923200);
  EXPECT_EQ(cs.rules[1].source, "leaf");
  EXPECT_EQ(cs.rules[1].line, 2);

  ASSERT_EQ(view::cspec_compile("wkf\nidentity WKF.Stream stream:s@/p 4\nelement * CHECKEDOUT\n"
                                "end wkf\nelement * /main/0 -nocheckout\n",
                                nullptr, &cs, &err),
            0)
      << err;
  EXPECT_TRUE(cs.wkf);
  EXPECT_EQ(cs.id_kind, "WKF.Stream");
  EXPECT_EQ(cs.id_ver, 4);
  EXPECT_TRUE(cs.rules[0].wkf);
  EXPECT_FALSE(cs.rules[1].wkf);

  struct Bad {
    const char* text;
    const char* err_start;
  } bad[] = {
      {"element * CHECKEDOUT\nelemnt * x\n", "2: unknown statement"},
      {"element *\n", "1: element rule without version selector"},
      {"element * /main/../LATEST\n", "1: bad branch name"},
      {"element * /main/x1\n", "1: bad version number"},
      {"element * /main/LATEST -mkbranch\n", "1: -mkbranch needs"},
      {"element * /main/LATEST -bogus\n", "1: unexpected"},
      {"element ../x /main/LATEST\n", "1: \".\" and \"..\""},
      {"element [nope]x /main/1\n", "1: bad repository UUID"},
      {"load ../etc\n", "1: bad load pathname"},
      {"load /\n", "1: bad load pathname"},
      {"\n\nelement * \"open\n", "3: unclosed quote"},
      {"mkbranch a\nelement * /main/LATEST\n", "2: mkbranch block not ended"},
      {"end mkbranch\n", "1: end mkbranch without"},
      {"mkbranch a\nend mkbranch b\n", "2: end mkbranch without"},
      {"time 2020-13-01\n", "1: bad time"},
      {"identity a b 1\n", "1: identity outside"},
      {"wkf\nwkf\n", "2: misplaced wkf"},
      {"element * /main/LATEST\x01\n", "1: control character"},
      {"include loop1\n", "loop2:2: include cycle"},
      {"include deep0\n", "deep15:1: includes nested too deep"},
      {"include open\n", "open:1: mkbranch block not ended"},
      {"include missing\n", "1: cannot include \"missing\": not found"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    view::ConfigSpec keep;
    keep.loads = {"old"};
    err.clear();
    EXPECT_EQ(view::cspec_compile(b.text, include, &keep, &err), 1072);
    EXPECT_EQ(err.compare(0, strlen(b.err_start), b.err_start), 0) << err;
    EXPECT_EQ(keep.loads.size(), 1u);  // a failed compile leaves the old spec
  }
  EXPECT_EQ(view::cspec_compile(std::string("element * /main/0\0", 18), nullptr, &cs, &err), 1072);
  EXPECT_EQ(view::cspec_compile("include x\n", nullptr, &cs, &err), 1072);
}
