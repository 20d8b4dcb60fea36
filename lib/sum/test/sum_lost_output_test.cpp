// The lost-output notice: decided once per process from IMSG_LOST_OUTPUT,
// so this program sets the variable before any redirector is destroyed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sum/sum_imsg.h"

namespace {

struct SetEnv {
  SetEnv() { setenv("IMSG_LOST_OUTPUT", "1", 1); }
} set_env_first;

TEST(SumImsgRedirector, LostOutputNotice) {
  testing::internal::CaptureStdout();
  {
    SUM_ImsgRedirector r;
    imsg_print(IMSG_ERROR, nullptr, -1, "first");
    imsg_print(IMSG_OUTPUT, nullptr, -1, "second");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Notice: some imsg output may not have been displayed:\nfirst\nsecond\n");

  testing::internal::CaptureStdout();
  {
    SUM_ImsgRedirector r;
    imsg_print(IMSG_ERROR, nullptr, -1, "gone");
    r.clear();
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
