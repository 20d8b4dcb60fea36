// The versions at the to ends of a batch of hyperlinks and their branches,
// read in one read: what this repository holds is answered, every other end
// is left to the single calls, and an end that is no version answers none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/method_fixture.h"
#include "testing/support.h"
#include "testing/wkf_break.h"
#include "vob/vob_check.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

class VobHlinkVers : public tv_testing::WithLockManager<::testing::Test> {
 protected:
  tv_testing::TempHome home;
  MethodFixture f;
  vob_event_info_t ev{};

  void SetUp() override {
    ASSERT_TRUE(lockmgr && lockmgr->started());
    home.install_templates();
    std::string why;
    ASSERT_EQ(
        0, MethodFixture::make((home / "var").string(), "m", MethodScheme::first_class, &f, &why))
        << why;
  }
  void TearDown() override { vob_ob_close_all(); }
  uint32_t link(uint32_t from, vob_vob_h_t_struct* to_vob, uint32_t to) {
    uint32_t hl = 0;
    EXPECT_EQ(0, vob_hlink_create_wk(f.pvob, from, to_vob, to, VOB_WKOBJ_HLTYPE_CHANGE_SET, "", "",
                                     &ev, &hl));
    return hl;
  }
};

TEST_F(VobHlinkVers, EndsHereAreAnsweredAndTheRestLeftToTheSingleCalls) {
  const uint32_t act = f.activity("act_empty").dbid;
  uint32_t root = 0, e1 = 0, e2 = 0, here = 0, gone = 0, branch = 0;
  ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(f.pvob, &root));
  std::string why;
  ASSERT_EQ(0, f.add_element(f.pvob, root, "here1", 0, &e1, &why)) << why;
  ASSERT_EQ(0, f.add_element(f.pvob, root, "here2", 0, &e2, &why)) << why;
  ASSERT_EQ(0, f.add_version(act, f.pvob, e1, &here, &why)) << why;
  ASSERT_EQ(0, f.add_version(act, f.pvob, e2, &gone, &why)) << why;
  ASSERT_EQ(0, vob_ver_get_branch(f.pvob, here, &branch));
  const auto& elsewhere = f.activity("act_one").versions[0];  // d1 /main/1 in cvob1
  const uint32_t to_here = link(act, f.pvob, here), to_gone = link(act, f.pvob, gone),
                 to_elsewhere = link(act, elsewhere.vob, elsewhere.ver),
                 to_elem = link(act, f.pvob, e1);
  ASSERT_EQ(0, tv_testing::delete_object_keep_hyperlinks(f.pvob, gone));

  // A version here, one elsewhere, one gone, and an id that is no hyperlink.
  const std::vector<uint32_t> links = {to_here, to_elsewhere, to_gone, act};
  std::vector<uint32_t> vers(links.size(), 7), branches(links.size(), 7);
  ASSERT_EQ(0, vob_hlinks_get_to_vers(f.pvob, links.data(), static_cast<int>(links.size()),
                                      vers.data(), branches.data()));
  EXPECT_EQ((std::vector<uint32_t>{here, 0, 0, 0}), vers);
  EXPECT_EQ((std::vector<uint32_t>{branch, 0, 0, 0}), branches);

  // More than one engine batch of ends: each answered in its place.
  std::vector<uint32_t> many;
  for (int i = 0; i < 120; i++) many.push_back(i % 3 ? to_here : to_elsewhere);
  vers.assign(many.size(), 7), branches.assign(many.size(), 7);
  ASSERT_EQ(0, vob_hlinks_get_to_vers(f.pvob, many.data(), static_cast<int>(many.size()),
                                      vers.data(), branches.data()));
  for (size_t i = 0; i < many.size(); i++) {
    EXPECT_EQ(i % 3 ? here : 0u, vers[i]) << i;
    EXPECT_EQ(i % 3 ? branch : 0u, branches[i]) << i;
  }

  // An end that is an element, not a version: the call fails and answers
  // none, so each link goes to the single calls.
  const std::vector<uint32_t> with_elem = {to_here, to_elem};
  vers.assign(2, 7), branches.assign(2, 7);
  EXPECT_NE(0, vob_hlinks_get_to_vers(f.pvob, with_elem.data(), 2, vers.data(), branches.data()));
  EXPECT_EQ((std::vector<uint32_t>{0, 0}), vers);
  EXPECT_EQ((std::vector<uint32_t>{0, 0}), branches);
  // The read it ended leaves the repository readable.
  uint32_t again = 0;
  EXPECT_EQ(0, vob_ver_get_branch(f.pvob, here, &again));
  EXPECT_EQ(branch, again);

  EXPECT_EQ(0, vob_hlinks_get_to_vers(f.pvob, nullptr, 0, nullptr, nullptr));
  EXPECT_NE(0, vob_hlinks_get_to_vers(f.pvob, links.data(), -1, vers.data(), branches.data()));
  EXPECT_NE(0, vob_hlinks_get_to_vers(f.pvob, links.data(), 1, nullptr, branches.data()));
}

}  // namespace
