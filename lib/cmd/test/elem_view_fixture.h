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

#include "testing/support.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace elem_view {

namespace fs = std::filesystem;

inline void spit(const fs::path& p, const std::string& text) {
  fs::remove(p);
  std::ofstream out(p, std::ios::binary);
  out << text;
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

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
    fs::create_directories(home.lib() / "mgrs");
    for (const char* m : {"text_file_delta", "binary_delta"})
      fs::create_directory_symlink(fs::path(tv_testing::bin_dir()) / ".." / "lib" / "mgrs" / m,
                                   home.lib() / "mgrs" / m);
    std::string storage = (home / "var/a.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &vob));
    vob_event_info_get_curr(vob, nullptr, &ev);
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
  }
  void TearDown() override { vob_ob_close_all(); }

  void load() {
    area = (work / "ws").string();
    stg = (work / "cv.vws").string();
    ASSERT_EQ(0, ws_create(area.c_str(), nullptr, 0, nullptr)) << view_last_error();
    view_handle_t* h = nullptr;
    tbs_uuid_t uuid{};
    ASSERT_EQ(0, view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                            VIEW_CREATE_SNAPSHOT, 0, &uuid, &h))
        << view_last_error();
    ASSERT_EQ(0, view_create_view_tag_uuid("cv", stg.c_str(), "", nullptr, VIEW_NO_GPATH, nullptr,
                                           nullptr, 0, 1, 0, nullptr))
        << view_last_error();
    ws_handle_t* ws = nullptr;
    ASSERT_EQ(0, ws_create(area.c_str(), h, 0, &ws)) << view_last_error();
    view_free_handle(h);
    spit(work / "cs", "element * /main/LATEST\nload /a\n");
    ASSERT_EQ(0, ws_set_spec(ws, (work / "cs").c_str()));
    ws_free_handle(ws);
  }

  uint32_t main_of(uint32_t elem) {
    uint32_t b = 0;
    EXPECT_EQ(0, vob_elem_get_main_branch(vob, elem, &b));
    return b;
  }
  std::vector<uint32_t> mkelems(uint32_t dir, const std::vector<std::string>& names,
                                const char* eltype = "text_file") {
    uint32_t type = 0, co = 0, nv = 0;
    EXPECT_EQ(0, vob_resolve_type(vob, 13, eltype, 0, 0, &type));
    EXPECT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, dir, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &co));
    std::vector<uint32_t> out;
    for (const auto& n : names) {
      uint32_t elem = 0;
      EXPECT_EQ(0, vob_elem_create_cat_pname_update(vob, co, n.c_str(), type, &ev, &elem, nullptr));
      out.push_back(elem);
    }
    EXPECT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, dir, main_of(dir), nullptr, 1, 0, 0, 0, 1,
                                 0, &ev, &nv));
    return out;
  }
  void newver(uint32_t elem, const std::string& text) {
    fs::path f = work / ("e" + std::to_string(elem));
    uint32_t c = 0, v = 0;
    ASSERT_EQ(0, vob_utl_checkout_pvt(vob, f.c_str(), f.c_str(), elem, main_of(elem), 0, nullptr, 0,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &c));
    spit(f, text);
    ASSERT_EQ(0, vob_utl_checkin(vob, f.c_str(), nullptr, elem, main_of(elem), nullptr, 1, 0, 0, 0,
                                 1, 0, &ev, &v));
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
    spit(home / "bin" / name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                  args + "'\nexit " + std::to_string(status) + "\n");
    fs::permissions(home / "bin" / name, fs::perms::owner_all);
    return args;
  }
};

}  // namespace elem_view
