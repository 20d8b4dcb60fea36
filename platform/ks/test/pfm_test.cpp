// Cleanup frames: a raise comes back to its frame with the code, handlers
// run on the raise path only, nested frames, and the inhibit discipline.

#include "ks/pfm.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void append(void* arg) {
  static_cast<std::string*>(arg)->push_back('h');
}

int raise_below(int code) {
  pfm_raise(code);
}

TEST(KsPfm, RaiseComesBackToFrameWithCode) {
  std::string log;
  int code = pfm_cleanup_run([&] {
    log += "a";
    raise_below(666);
    log += "never";
  });
  EXPECT_EQ(code, 666);
  EXPECT_EQ(log, "a");
  // Caught with interruption inhibited once; the handler re-enables it.
  EXPECT_EQ(pfm_inhibit_count(), 1);
  pfm_enable();
  EXPECT_EQ(pfm_cleanup_run([] {}), 0);
  EXPECT_EQ(pfm_inhibit_count(), 0);
}

TEST(KsPfm, HandlersRunOnRaiseNotOnRelease) {
  std::string log;
  {
    pfm_cleanup_t frame;
    pfm_cleanup_start(&frame);
    pfm_cleanup_push(&frame, append, &log);
    EXPECT_EQ(pfm_cleanup_rls(&frame), 0);
  }
  EXPECT_EQ(log, "");
  pfm_cleanup_t frame;
  pfm_cleanup_start(&frame);
  pfm_cleanup_push(&frame, append, &log);
  pfm_cleanup_push(
      &frame, [](void* a) { static_cast<std::string*>(a)->push_back('2'); }, &log);
  try {
    pfm_raise(5);
  } catch (const pfm_raise_error& e) {
    EXPECT_EQ(pfm_cleanup_caught(&frame, e), 5);
  }
  EXPECT_EQ(log, "2h");  // newest first
  pfm_enable();
  EXPECT_NE(pfm_cleanup_rls(&frame), 0);  // already popped by the raise
}

TEST(KsPfm, NestedFramesRaiseAgainToOuter) {
  std::string log;
  int outer = pfm_cleanup_run([&] {
    pfm_inhibit();
    int inner = pfm_cleanup_run([&] {
      pfm_inhibit();
      pfm_inhibit();
      pfm_raise(7);
    });
    // The inner frame restores its count + 1: one of ours plus its own.
    EXPECT_EQ(pfm_inhibit_count(), 2);
    pfm_enable();
    log += std::to_string(inner);
    pfm_raise(inner + 1);  // not ours: pass it on
  });
  EXPECT_EQ(outer, 8);
  EXPECT_EQ(log, "7");
  EXPECT_EQ(pfm_inhibit_count(), 1);
  pfm_enable();
}

TEST(KsPfm, InnerFrameLeftByUnwindRunsItsHandlers) {
  std::string log;
  int code = pfm_cleanup_run([&] {
    pfm_cleanup_t inner;
    pfm_cleanup_start(&inner);
    pfm_cleanup_push(&inner, append, &log);
    pfm_raise(3);  // passes through inner, caught by the outer frame
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(log, "h");
  pfm_enable();
  EXPECT_EQ(pfm_inhibit_count(), 0);
}

TEST(KsPfm, ReleaseOutOfOrderIsReported) {
  pfm_cleanup_t a, b;
  pfm_cleanup_start(&a);
  pfm_cleanup_start(&b);
  EXPECT_NE(pfm_cleanup_rls(&a), 0);  // b is innermost
  EXPECT_EQ(pfm_cleanup_rls(&b), 0);
  EXPECT_EQ(pfm_cleanup_rls(&a), 0);
}

TEST(KsPfmDeath, ProcessEnds) {
  EXPECT_DEATH(pfm_panic("lib/db/db1", 42), "Panic in \"lib/db/db1\" line 42");
  EXPECT_DEATH(pfm_assert_fail("x > 0", "f.c", 9), "Assertion failed: x > 0");
  EXPECT_DEATH(pfm_raise(1), "no cleanup frame");
  EXPECT_DEATH(pfm_enable(), "without a matching");
  EXPECT_EXIT(pfm_exit(3), testing::ExitedWithCode(3), "");
}

}  // namespace
