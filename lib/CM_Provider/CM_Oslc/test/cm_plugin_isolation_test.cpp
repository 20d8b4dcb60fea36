// Two loaded OSLC plug-ins, and a program that carries the framework itself
// and exports its symbols: each keeps its own framework state, and a
// plug-in exports only its own entry points and the catalogs.

#include <gtest/gtest.h>

#include "cm_test_util.h"
#include "os/dl.h"

namespace {

using namespace cmtest;

TEST(CmPluginIsolation, EachPluginKeepsItsOwnFrameworkState) {
  tv_testing::TempDir dir("cmprobe");
  void* libs[2];
  for (int i = 0; i < 2; ++i) {
    const fs::path copy = dir / ("libcmprobe" + std::to_string(i) + ".so");
    fs::copy_file(CMOSLC_PROBE, copy);
    char err[512];
    libs[i] = os_dl_open(copy.c_str(), err, sizeof err);
    ASSERT_NE(libs[i], nullptr) << err;
  }
  using set_fn = void (*)(int);
  using get_fn = int (*)();
  auto set0 = reinterpret_cast<set_fn>(os_dl_sym(libs[0], "probe_set_level"));
  auto get0 = reinterpret_cast<get_fn>(os_dl_sym(libs[0], "probe_level"));
  auto get1 = reinterpret_cast<get_fn>(os_dl_sym(libs[1], "probe_level"));
  ASSERT_TRUE(set0 && get0 && get1);
  CM_Trace::set_trace("CMOSLC", 2);  // the program's own copy
  set0(5);
  EXPECT_EQ(get0(), 5);
  EXPECT_EQ(get1(), 0);
  EXPECT_EQ(CM_Trace::trace_level(), 2);
  CM_Trace::set_trace("", 0);

  EXPECT_NE(os_dl_sym(libs[0], "_cm_ov_CM_Oslc_msg_table_adr"), nullptr);
  EXPECT_NE(os_dl_sym(libs[0], "_cm_oslc_CM_Oslc_msg_table_adr"), nullptr);
  EXPECT_EQ(os_dl_sym(libs[0], "_Z13cm_format_msgPK13imsg_catalogiz"), nullptr);
  EXPECT_EQ(os_dl_sym(libs[0], "_ZN8CM_Trace9set_traceEPKci"), nullptr);
}

}  // namespace
