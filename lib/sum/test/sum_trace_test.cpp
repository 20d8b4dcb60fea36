// Scoped trace lines and indentation, and the "sum" catalog.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sum/sum_msg.h"
#include "sum/sum_trace.h"
#include "sum_capture.h"

namespace {

struct TraceOn {
  TraceOn(int verbosity, int level) {
    imsg_set_desired_verbosity(verbosity);
    imsg_set_trace("sum", level);
  }
  ~TraceOn() {
    imsg_set_desired_verbosity(1);
    imsg_set_trace("sum", 0);
  }
};

// Lines of kind 8 with the timing digits of exit lines replaced by 'T'.
std::string trace_text(const PrintCapture& cap) {
  std::string s = cap.all(IMSG_TRACE), out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 5, "exit ") == 0) {
      out += "exit T";
      i += 5;
      while (i < s.size() && s[i] != '\n') ++i;
    }
    out += s[i];
  }
  return out;
}

TEST(SumTrace, NestedScopesIndentByFour) {
  TraceOn on(4, 4);
  PrintCapture cap;
  {
    SUM_Trace a("A");
    {
      SUM_Trace b("B");
      {
        SUM_Trace c("C");
        c.info(2, "n=%d", 5);
      }
    }
  }
  EXPECT_EQ(trace_text(cap),
            "A: enter\n"
            "    B: enter\n"
            "        C: enter\n"
            "        C: n=5\n"
            "        C: exit T\n"
            "    B: exit T\n"
            "A: exit T\n");
}

TEST(SumTrace, IndentationIsClampedWhenNestedDeep) {
  TraceOn on(4, 4);
  std::vector<std::unique_ptr<SUM_Trace>> scopes;
  for (int i = 0; i < 300; ++i) scopes.push_back(std::make_unique<SUM_Trace>("deep"));
  EXPECT_EQ(std::strlen(SUM_Trace::indentation()), 1024u);
  while (scopes.size() > 3) scopes.pop_back();
  EXPECT_EQ(std::strlen(SUM_Trace::indentation()), 8u);
  while (!scopes.empty()) scopes.pop_back();
  SUM_Trace top("top");
  EXPECT_EQ(std::strlen(SUM_Trace::indentation()), 0u);
}

TEST(SumTrace, OffLevelsPrintNothingButStillIndent) {
  TraceOn on(3, 4);
  PrintCapture cap;
  {
    SUM_Trace outer("outer");  // level 4, verbosity 3: silent
    SUM_Trace inner("inner", 3);
    EXPECT_EQ(inner.is_on(3), 1);
    EXPECT_EQ(inner.is_on(4), 0);
  }
  EXPECT_EQ(trace_text(cap), "    inner: enter\n    inner: exit T\n");
}

// Each line asks the verbosity as it is then: a scope opened silent prints
// its exit once the verbosity is raised, and one opened loud stays quiet at
// its exit after the verbosity is lowered.
TEST(SumTrace, EachLineAsksTheVerbosityThen) {
  TraceOn on(3, 4);
  PrintCapture cap;
  {
    SUM_Trace quiet("quiet");
    imsg_set_desired_verbosity(4);
    {
      SUM_Trace loud("loud");
      imsg_set_desired_verbosity(3);
    }
    imsg_set_desired_verbosity(4);
  }
  EXPECT_EQ(trace_text(cap), "    loud: enter\nquiet: exit T\n");
}

TEST(SumTrace, CategoryOffMeansOff) {
  imsg_set_desired_verbosity(9);
  imsg_set_trace("sum", 0);
  SUM_Trace t("x");
  EXPECT_EQ(t.is_on(1), 0);
  imsg_set_desired_verbosity(1);
}

TEST(SumTrace, ElapsedBorrowsMicroseconds) {
  SUM_Trace::Time d = SUM_Trace::elapsed({10, 999990}, {11, 5});
  EXPECT_EQ(d.sec, 0);
  EXPECT_EQ(d.usec, 15);
  d = SUM_Trace::elapsed({3, 100}, {5, 200});
  EXPECT_EQ(d.sec, 2);
  EXPECT_EQ(d.usec, 100);
}

TEST(SumTrace, TimerAndFailureLines) {
  TraceOn on(4, 4);
  PrintCapture cap;
  {
    SUM_Trace t("T");
    t.start_timer(1);
    t.print_timer(1);
    t.print_timer(1);
    sum_trace_failure(t, 42, 1001);
  }
  std::string s = cap.all(IMSG_TRACE);
  EXPECT_NE(s.find("T line 42; status = 1001\n"), std::string::npos);
  size_t first = s.find(" \n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(s.find(" \n", first + 2), std::string::npos);
}

TEST(SumCatalog, NumbersAreNotIndexes) {
  const imsg_catalog_t* cat = _sum_sum_msg_table_adr();
  ASSERT_EQ(cat->count, 76);
  EXPECT_STREQ(cat->catalog, "sum");
  EXPECT_STREQ(cat->library, "sum_lib");
  EXPECT_EQ(cat->numbers[66], 77);
  EXPECT_EQ(cat->numbers[47], 50);
  EXPECT_EQ(cat->numbers[75], 89);
  EXPECT_STREQ(cat->texts[66], "%s%s: exit %d.%06d\n");
  EXPECT_STREQ(cat->texts[0], "%s%s: enter\n");
}

TEST(SumCatalog, VersionLine) {
  char buf[200];
  libsum__sprint_verid(buf, sizeof buf);
  std::string s(buf);
  ASSERT_GT(s.size(), 35u);
  EXPECT_EQ(s.substr(0, 34), std::string("libsum") + std::string(27, ' ') + " ");
  EXPECT_EQ(s.back(), '\n');
  EXPECT_NE(s.find(" ("), std::string::npos);
  PrintCapture cap;
  libsum_print_verid();
  EXPECT_EQ(cap.all(IMSG_OUTPUT), s);
}

}  // namespace
