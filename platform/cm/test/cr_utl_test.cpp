#include "cm/cr_utl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(CrUtl, CanonicalizeTable) {
  struct Case {
    const char* in;
    int options;
    const char* out;
    int status;
  } cases[] = {
      {"plain line\n", 0, "plain line\n", CR_UTL_CANON_NO_CHANGE},
      {"", 3, "", CR_UTL_CANON_NO_CHANGE},
      {"ifeq (a,\\\n   b)\n", 0, "ifeq (a, b)\n", CR_UTL_CANON_OK},
      {"ifeq (a,  \\\n\t b)\n", 0, "ifeq (a,   b)\n", CR_UTL_CANON_OK},
      {"ifeq (a,  \\\n\t b)\n", 1, "ifeq (a, b)\n", CR_UTL_CANON_OK},
      {"ifeq (a,  \\\n\t b)\n", 3, "ifeq (a, b)\n", CR_UTL_CANON_OK},
      {"a \\\n b \\\n c\n", 1, "a b c\n", CR_UTL_CANON_OK},
      {"a\\\\\nb\n", 1, "a\\\\\nb\n", CR_UTL_CANON_NO_CHANGE},  // escaped backslash
      {"a\\\\\\\nb\n", 1, "a\\\\ b\n", CR_UTL_CANON_OK},        // third backslash continues
      {"x\\\n", 0, "x ", CR_UTL_CANON_OK},
      {"back\\slash\n", 0, "back\\slash\n", CR_UTL_CANON_NO_CHANGE},
  };
  for (const auto& c : cases) {
    std::string buf = c.in;
    int st = cr_utl_canonicalize_line(buf.data(), c.options);
    buf.resize(std::strlen(buf.c_str()));
    EXPECT_EQ(buf, c.out) << c.in;
    EXPECT_EQ(st, c.status) << c.in;
  }
  EXPECT_EQ(cr_utl_canonicalize_line(nullptr, 0), CR_UTL_CANON_NO_CHANGE);
}
