// The base libraries' version lines: libks and libtbs are built in the
// common module shape, so each answers with its own name padded to the
// banner's column.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

extern "C" int libks_sprint_verid(char* buf, size_t size);
extern "C" int libtbs_sprint_verid(char* buf, size_t size);

namespace {

TEST(BaseVersionLine, EachLibraryNamesItself) {
  struct Case {
    const char* name;
    int (*sprint)(char*, size_t);
  };
  const Case cases[] = {{"libks", libks_sprint_verid}, {"libtbs", libtbs_sprint_verid}};
  for (const Case& c : cases) {
    char buf[128];
    int n = c.sprint(buf, sizeof buf);
    std::string line(buf);
    EXPECT_EQ(n, static_cast<int>(line.size())) << c.name;
    std::string head = std::string(c.name) + std::string(34 - std::string(c.name).size(), ' ');
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    EXPECT_EQ(line.back(), '\n') << c.name;
  }
}

}  // namespace
