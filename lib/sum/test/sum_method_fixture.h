// sum_method_fixture.h - test base of the timeline and baseline tests: a
// private home and lock manager, and a project repository with baselines
// and timelines made by tv_testing::BlFixture.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sum/sum_baseline.h"
#include "sum/sum_timeline.h"
#include "sum_capture.h"
#include "testing/method_bl_fixture.h"
#include "testing/support.h"
#include "vob/vob.h"

// The parameter is the project repository's feature level: 7 keeps the
// method's objects first-class, 6 in the older scheme.
class MethodTest : public tv_testing::WithLockManager<::testing::TestWithParam<int>> {
 protected:
  tv_testing::TempHome home;
  std::unique_ptr<tv_testing::BlFixture> fx;
  SUM_Vob pvob;

  void SetUp() override {
    ASSERT_TRUE(lockmgr && lockmgr->started());
    home.install_templates();
    fx = open_pvob("pvob", "/pv");
    pvob = SUM_Vob(fx->vob());
  }
  void TearDown() override {
    fx.reset();
    vob_ob_close_all();
  }

  std::unique_ptr<tv_testing::BlFixture> open_pvob(const char* dir, const char* tag) {
    auto f = std::make_unique<tv_testing::BlFixture>((home / dir).string(), tag, GetParam());
    EXPECT_TRUE(f->ok()) << f->error();
    return f;
  }
  SUM_Baseline bl(unsigned id) const { return SUM_Baseline(pvob, id); }
  bool first_class() const { return GetParam() >= 7; }
  // A stream timeline's and a component's metatypes in this scheme.
  vob_mtype_t tl_mtype() const { return first_class() ? 40 : 28; }
  vob_mtype_t comp_mtype() const { return first_class() ? 35 : 28; }
  SUM_Timeline tl(unsigned id) const { return SUM_Timeline(pvob, id, tl_mtype()); }

  int internal_errors() {
    auto r = tv_testing::run(
        {"/bin/sh", "-c",
         "cat '" + (home / "log/internal_error_log").string() + "' 2>/dev/null | wc -l"});
    return std::stoi(r.out);
  }
};
