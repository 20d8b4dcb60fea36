// A repository "/vobs/a" with elements made through the repository
// library, loaded into the copy area of a snapshot view "cv", and tolvtool
// run in that copy area: the fixture of the element command sessions.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/snapshot_view.h"
#include "testing/support.h"
#include "testing/vob_writer.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace elem_view {

namespace fs = std::filesystem;

using tv_testing::read_file;
using tv_testing::write_file;

// Element versions are made outside the view; load() then loads the
// repository into the copy area area/a.
class Session : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"elemview"};
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};
  uint32_t root = 0;
  std::string area, stg;

  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    home.install_type_managers();
    std::string storage = (home / "var/a.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &vob));
    vob_event_info_get_curr(vob, nullptr, &ev);
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
  }
  void TearDown() override { vob_ob_close_all(); }

  void load() {
    area = (work / "ws").string();
    stg = (work / "cv.vws").string();
    ASSERT_EQ(0, tv_testing::make_snapshot_view(stg, "cv", area, work / "cs",
                                                "element * /main/LATEST\nload /a\n"))
        << view_last_error();
  }

  uint32_t main_of(uint32_t elem) {
    uint32_t b = 0;
    EXPECT_EQ(0, vob_elem_get_main_branch(vob, elem, &b));
    return b;
  }
  std::vector<uint32_t> mkelems(uint32_t dir, const std::vector<std::string>& names,
                                const char* eltype = "text_file") {
    std::vector<uint32_t> out;
    EXPECT_EQ(0, tv_testing::VobWriter(vob).mkelems(dir, names, eltype, &out));
    return out;
  }
  void newver(uint32_t elem, const std::string& text) {
    ASSERT_EQ(0,
              tv_testing::VobWriter(vob).newver(elem, work / ("e" + std::to_string(elem)), text));
  }
  // Checks the loaded file out in the view (its data kept as it is).
  uint32_t checkout(uint32_t elem, const std::string& rel) {
    uint32_t co = 0;
    std::string p = area + "/" + rel;
    EXPECT_EQ(0, vob_utl_checkout_pvt(vob, p.c_str(), p.c_str(), elem, main_of(elem), 0, "cv",
                                      VOB_CO_NDATA, nullptr, 0, &ev, nullptr, nullptr, 0, &co));
    return co;
  }

  // tolvtool with the arguments, in the folder rel of the copy area.
  tv_testing::RunResult tool(const std::vector<std::string>& args, const std::string& rel = "a",
                             const std::vector<std::string>& env = {},
                             const std::string& input = "") {
    // The test's own shared read would hold off the tool's writes.
    vob_ob_end_reads();
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, input, env, std::chrono::seconds(120), area + "/" + rel);
  }

  // A tool in the product's tool folder that writes its arguments, one a
  // line, to <home>/tool.args and exits with status.
  std::string recording_tool(const std::string& name, int status = 0) {
    fs::create_directories(home / "bin");
    std::string args = (home / "tool.args").string();
    write_file(home / "bin" / name,
               "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args +
                   "'\nexit " + std::to_string(status) + "\n");
    fs::permissions(home / "bin" / name, fs::perms::owner_all);
    return args;
  }
};

}  // namespace elem_view
