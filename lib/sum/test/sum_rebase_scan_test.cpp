// The rebase scans over real baselines: what the lookup strategy and the
// walk of the stream's modifications take from a component's current and
// new baselines (their version maps), element by element.
#include <gtest/gtest.h>

#include <vector>

#include "sum/sum_rebase_scan.h"
#include "sum_method_fixture.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

class RebaseScan : public MethodTest {
 protected:
  unsigned comp = 0, initial = 0, tline = 0, cur = 0, nbl = 0, cur_map = 0, new_map = 0;
  vob_event_info_t ev{};
  void SetUp() override {
    MethodTest::SetUp();
    comp = fx->make_component("c", &initial);
    fx->set_root(comp);
    tline = fx->make_timeline(fx->make_stream("s"), comp, nullptr, initial);
    cur = fx->add_baseline(tline, "CUR");
    nbl = fx->add_baseline(tline, "NEW");
    cur_map = fx->add_vermap(cur, "cur_map", false);
    new_map = fx->add_vermap(nbl, "new_map", false);
    ASSERT_TRUE(fx->ok()) << fx->error();
    ASSERT_EQ(0, vob_event_info_get_curr(fx->vob(), nullptr, &ev));
  }
  // A directory element under the repository's root with versions 0 and 1.
  std::vector<unsigned> element(const char* name) {
    vob_vob_h_t_struct* h = fx->vob();
    uint32_t root = 0, type = 0, co = 0, elem = 0, v0 = 0, br = 0, next = 0, v1 = 0;
    EXPECT_EQ(0, vob_ob_get_root_nsdir_elem(h, &root));
    EXPECT_EQ(0, vob_resolve_type(h, 13, "directory", 0, 0, &type));
    EXPECT_EQ(0, vob_utl_checkout_pvt(h, nullptr, nullptr, root, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &co));
    EXPECT_EQ(0, vob_elem_create_cat_pname_update(h, co, name, type, &ev, &elem, nullptr));
    EXPECT_EQ(0, vob_elem_get_main_branch(h, root, &br));
    EXPECT_EQ(
        0, vob_utl_checkin(h, nullptr, nullptr, root, br, nullptr, 1, 0, 0, 0, 1, 0, &ev, &next));
    EXPECT_EQ(0, vob_elem_get_main_branch(h, elem, &br));
    EXPECT_EQ(0, vob_branch_get_ver(h, br, 0, &v0));
    EXPECT_EQ(0, vob_utl_checkout_pvt(h, nullptr, nullptr, elem, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &co));
    EXPECT_EQ(0,
              vob_utl_checkin(h, nullptr, nullptr, elem, br, nullptr, 1, 0, 0, 0, 1, 0, &ev, &v1));
    return {elem, v0, v1};
  }
  void label(unsigned ver, unsigned map) {
    ASSERT_EQ(0, vob_ver_add_labels(fx->vob(), ver, &map, 1, 0, &ev));
  }
  std::vector<unsigned> dbids(const SUM_VersionList& l) {
    std::vector<unsigned> out;
    for (unsigned i = 0; i < l.length(); i++) out.push_back(l[i].dbid());
    return out;
  }
};

TEST_P(RebaseScan, LookupTakesChangedAndNewElementsAndTheWalkWarnsOfUnselectedOnes) {
  auto changed = element("changed"), added = element("added"), same = element("same"),
       dropped = element("dropped");
  label(changed[1], cur_map);
  label(changed[2], new_map);
  label(added[1], new_map);
  label(same[1], cur_map);
  label(same[1], new_map);
  label(dropped[1], cur_map);
  SUM_Component c(pvob, comp);
  SUM_StreamMods mods;
  for (const auto* e : {&changed, &added, &same, &dropped}) mods.add(c, SUM_Element(pvob, (*e)[0]));
  SUM_CompBaselines news, currents;
  news.enter(c, bl(nbl));
  currents.enter(c, bl(cur));
  SUM_VersionList out;
  PrintCapture cap;
  ASSERT_EQ(0, sum_rebase_scan_stream_mods_manual_lookup(mods, news, currents, out));
  EXPECT_EQ((std::vector<unsigned>{changed[2], added[1]}), dbids(out));
  EXPECT_EQ("", cap.all(IMSG_WARNING));  // the dropped element goes silently

  // The walk of the stream's modifications: only those the new
  // configuration changes, and an unselected one is skipped with a warning.
  SUM_ElementSet newconfig;
  newconfig.enter(SUM_Element(pvob, changed[0]), 1);
  newconfig.enter(SUM_Element(pvob, dropped[0]), 1);
  out.clear();
  ASSERT_EQ(0, sum_rebase_scan_stream_mods(mods, newconfig, news, out));
  EXPECT_EQ(std::vector<unsigned>{changed[2]}, dbids(out));
  const std::string warning = cap.all(IMSG_WARNING);
  EXPECT_EQ(0u, warning.find("Skipping element \"oid:")) << warning;
  EXPECT_NE(std::string::npos,
            warning.find("\"\nbecause it is not selected in baseline \"NEW\".\n"))
      << warning;
}

INSTANTIATE_TEST_SUITE_P(Schemes, RebaseScan, ::testing::Values(7), [](const auto& info) {
  return info.param >= 7 ? std::string("first_class") : std::string("older");
});

}  // namespace
