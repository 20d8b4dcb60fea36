// Message capture, presentation and formatted catalog messages.

#include <gtest/gtest.h>

#include <string>

#include "sum/sum_imsg.h"
#include "sum/sum_iter.h"
#include "sum/sum_msg.h"
#include "sum_capture.h"

namespace {

const char* const kTexts[] = {"plain %s\n", "%s"};
const imsg_catalog_t kCat = {"test", "t", 1, 2, kTexts, nullptr};

TEST(SumImsgRedirector, CapturesByTypeAndFlagsFollowTheLastMessage) {
  PrintCapture out;
  SUM_ImsgRedirector r;
  EXPECT_EQ(r.count(), 0);
  EXPECT_TRUE(r.messages().IsEmpty());
  imsg_print(IMSG_WARNING, nullptr, -1, "w\n");
  EXPECT_EQ(r.has_warnings(), 1);
  imsg_print(IMSG_OUTPUT, &kCat, 0, "x");
  EXPECT_EQ(r.has_warnings(), 0);
  EXPECT_EQ(r.has_errors(), 0);
  imsg_print(IMSG_FOLLOWUP, nullptr, -1, "f\n");
  EXPECT_EQ(r.has_errors(), 1);
  imsg_print(IMSG_NOTE, nullptr, -1, "n\n");
  imsg_print(IMSG_FRAGMENT, nullptr, -1, "frag");
  imsg_print(IMSG_HEADING, nullptr, -1, "heading\n");  // not captured
  imsg_print(IMSG_TRACE, nullptr, -1, "trace\n");      // not captured
  ASSERT_EQ(r.count(), 5);
  EXPECT_STREQ(static_cast<const char*>(r.messages()), "w\nplain x\nf\nn\nfrag");
  const int types[] = {4, 0, 6, 4, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.type(i), types[i]) << i;
  EXPECT_STREQ(r.message(1), "plain x\n");
  EXPECT_EQ(out.all(IMSG_HEADING), "heading\n");
  EXPECT_EQ(out.all(IMSG_TRACE), "trace\n");
  EXPECT_TRUE(out.all(IMSG_WARNING).empty());
  r.clear();
  EXPECT_EQ(r.count(), 0);
  EXPECT_EQ(r.has_errors(), 0);
}

TEST(SumImsgRedirector, NestsAndSkipReplaysToThePreviousOutput) {
  PrintCapture out;
  {
    SUM_ImsgRedirector outer;
    {
      SUM_ImsgRedirector inner;
      imsg_print(IMSG_WARNING, nullptr, -1, "in\n");
      EXPECT_EQ(inner.count(), 1);
      EXPECT_EQ(outer.count(), 0);
      inner.skip(inner.message(0), IMSG_ERROR);  // reaches the outer capture as an error
      EXPECT_EQ(outer.count(), 1);
      EXPECT_EQ(outer.type(0), 6);
    }
    imsg_print(IMSG_WARNING, nullptr, -1, "after\n");
    ASSERT_EQ(outer.count(), 2);
    EXPECT_STREQ(outer.message(1), "after\n");
    outer.skip("shown\n", IMSG_ERROR);
  }
  EXPECT_EQ(out.all(IMSG_ERROR), "shown\n");
  imsg_print(IMSG_ERROR, nullptr, -1, "restored\n");
  EXPECT_EQ(out.all(IMSG_ERROR), "shown\nrestored\n");
}

TEST(SumImsgPresenter, PrintsTextsAsTheyAre) {
  PrintCapture out;
  SUM_ImsgPresenter p;
  EXPECT_EQ(p.ok("100% %s done\n"), 0);
  p.warn("w\n");
  p.error("e\n");
  EXPECT_EQ(out.all(IMSG_OUTPUT), "100% %s done\n");
  EXPECT_EQ(out.all(IMSG_WARNING), "w\n");
  EXPECT_EQ(out.all(IMSG_ERROR), "e\n");
}

TEST(SumImsg, FormatsCatalogMessages) {
  SUM_Imsg m;
  m.Format(&kCat, 0, "abc");
  EXPECT_STREQ(m.str(), "plain abc\n");
  std::string big(100000, 'q');
  m.Format(&kCat, 1, big.c_str());
  EXPECT_EQ(m.string().GetLength(), 100000);
  SUM_Imsg c(m), d;
  d = c;
  d = d;
  EXPECT_EQ(std::string(d.str()), big);
  m.Format(_sum_sum_msg_table_adr(), 12, "v");
  EXPECT_STREQ(m.str(), "VOB \"v\" already has an Admin VOB\n");
}

TEST(SumLists, NumbersDefaultToZero) {
  SUM_ModCntList l(3);
  EXPECT_EQ(l[2], 0u);
  l.append(7);
  EXPECT_EQ(l.find(7), 3);
  VerNumList v;
  v.prepend(5ul);
  EXPECT_EQ(v[0], 5ul);
}

}  // namespace
