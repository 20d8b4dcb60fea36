// The build-host file: flags, includes and their idle shares, refused
// values, unresolvable hosts, long lines, random order and self-includes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ks/imsg.h"
#include "mmake/bldr_host.h"
#include "testing/support.h"

namespace {

using hosts = std::vector<std::pair<std::string, int>>;

struct reader {
  hosts got;
  std::string msgs;
  bldr_host_file_ops_t ops{};
  reader() {
    ops.ctx = this;
    ops.add = [](void* c, const char* h, int idle) {
      static_cast<reader*>(c)->got.push_back({h, idle});
    };
    // Names beginning "bad" do not resolve; others canonicalise to "<name>.example".
    ops.canonical = [](void*, const char* n, char* out, size_t size) {
      if (std::string(n).rfind("bad", 0) == 0) return 1;
      std::snprintf(out, size, "%s.example", n);
      return 0;
    };
    imsg_set_sink([](int, const char* t, void* c) { static_cast<reader*>(c)->msgs += t; }, this);
  }
  ~reader() { imsg_set_sink(nullptr, nullptr); }
  int read(const std::string& p, int* idle) { return bldr_host_file_read(p.c_str(), idle, &ops); }
};

TEST(BldrHostFile, EntriesFlagsAndIncludes) {
  tv_testing::TempDir d;
  tv_testing::write_file(d / "inner", "-idle 10\nin1\n");
  tv_testing::write_file(d / "hosts", "# a comment\n#includex not an include\n\n#include " +
                                          (d / "inner").string() +
                                          " extra\n-idle 70%\nh1 ignored words\n"
                                          "h1\nbadname\n-idle 20\n");
  bldr_host_file_reset_max_idle();
  reader r;
  int idle = 50;
  ASSERT_EQ(r.read((d / "hosts").string(), &idle), 0) << r.msgs;
  // The include comes first, from the including file's last share (20);
  // its own -idle 10 stays its own.
  const hosts want = {{"in1.example", 10}, {"h1.example", 70}, {"h1.example", 70}};
  EXPECT_EQ(r.got, want);
  EXPECT_EQ(idle, 20);
  EXPECT_EQ(bldr_host_file_max_idle(), 70);
  EXPECT_NE(r.msgs.find("Invalid host name badname, skipping it"), std::string::npos) << r.msgs;
  EXPECT_NE(r.msgs.find("Ignoring extraneous text extra"), std::string::npos) << r.msgs;
}

TEST(BldrHostFile, RefusedLinesFailTheRead) {
  struct bad {
    std::string text;
    const char* says;
  };
  const std::vector<bad> cases = {
      {"-idle 101\nh\n", "The idle specification must be an integer between 0 and 100"},
      {"-idle x\n", "The idle specification must be an integer between 0 and 100"},
      {"-idle\n", "{ -random | -idle integer[%] }"},
      {"-bogus\n", "{ -random | -idle integer[%] }"},
      {"-random h\n", "{ -random | -idle integer[%] }"},
      {"h\n" + std::string(1100, 'x') + "\n", "overflowed internal buffer"},
      {"'unclosed\n", "{ -random | -idle integer[%] }"},
  };
  for (const bad& c : cases) {
    tv_testing::TempDir d;
    tv_testing::write_file(d / "hosts", c.text);
    reader r;
    int idle = 50;
    EXPECT_EQ(r.read((d / "hosts").string(), &idle), 1001) << c.text;
    EXPECT_NE(r.msgs.find(c.says), std::string::npos) << c.text << ": " << r.msgs;
  }
  for (const char* p : {"/dev/zero", "/tmp"}) {  // not regular files: refused, never read
    reader r;
    int idle = 50;
    EXPECT_EQ(r.read(p, &idle), 1001) << p;
  }
  reader r;
  int idle = 50;
  EXPECT_EQ(r.read("/nonexistent/hosts", &idle), 1001);
  EXPECT_NE(r.msgs.find("Unable to open build hosts file \"/nonexistent/hosts\""),
            std::string::npos);
}

TEST(BldrHostFile, SelfIncludeEnds) {
  tv_testing::TempDir d;
  tv_testing::write_file(d / "hosts", "h\n#include " + (d / "hosts").string() + "\n");
  reader r;
  int idle = 50;
  EXPECT_EQ(r.read((d / "hosts").string(), &idle), 1001);
  EXPECT_NE(r.msgs.find("more than 16 deep"), std::string::npos) << r.msgs.substr(0, 300);
}

TEST(BldrHostFile, RandomKeepsEveryEntryOnce) {
  tv_testing::TempDir d;
  std::string text = "-random\n";
  hosts sorted;
  for (int i = 0; i < 12; ++i) {
    text += "h" + std::to_string(i) + "\n";
    sorted.push_back({"h" + std::to_string(i) + ".example", 50});
  }
  tv_testing::write_file(d / "hosts", text);
  reader r;
  int idle = 50;
  ASSERT_EQ(r.read((d / "hosts").string(), &idle), 0);
  hosts got = r.got;
  std::sort(got.begin(), got.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(got, sorted);
}

}  // namespace
