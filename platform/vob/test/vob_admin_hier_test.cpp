// The administrative hierarchy over real repositories in a private product
// home: AdminVOB hyperlinks followed one step or the whole chain (a cycle
// ends it), global types and their local copies found both ways, and the
// refusals of copies and scope changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/support.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace {

class VobAdminHier : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  vob_vob_h_t_struct *a = nullptr, *b = nullptr, *c = nullptr;
  vob_event_info_t ev{};
  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    a = Make("a");
    b = Make("b");
    c = Make("c");
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(0, vob_event_info_get_curr(c, nullptr, &ev));
  }
  void TearDown() override { vob_ob_close_all(); }
  vob_vob_h_t_struct* Make(const std::string& name) {
    vob_vob_h_t_struct* v = nullptr;
    std::string storage = (home / ("var/" + name + ".vbs")).string();
    EXPECT_EQ(
        0, vob_ob_create_fl_schema(storage.c_str(), ("/vobs/" + name).c_str(), "test", 0, 0, &v));
    return v;
  }
  uint32_t VobObj(vob_vob_h_t_struct* v) {
    uint32_t o = 0;
    EXPECT_EQ(0, vob_ob_get_wk_obj(v, VOB_WKOBJ_VOB, &o));
    return o;
  }
  // from names to as its administrative repository.
  void Admin(vob_vob_h_t_struct* from, vob_vob_h_t_struct* to) {
    uint32_t link = 0;
    ASSERT_EQ(0, vob_hlink_create_wk(from, VobObj(from), to, VobObj(to), VOB_WKOBJ_HLTYPE_ADMIN_VOB,
                                     nullptr, nullptr, &ev, &link));
  }
  std::vector<vob_vob_h_t_struct*> Admins(vob_vob_h_t_struct* v, int recursive) {
    int n = -1;
    vob_vob_h_t_struct** list = nullptr;
    EXPECT_EQ(0, vob_ob_get_admin_vobs(v, recursive, 1, &n, &list));
    std::vector<vob_vob_h_t_struct*> out(list, list + (n > 0 ? n : 0));
    std::free(list);
    return out;
  }
  int Scope(vob_vob_h_t_struct* v, uint32_t type) {
    int g = -1;
    EXPECT_EQ(0, vob_type_get_globalness(v, type, &g));
    return g;
  }
  uint32_t Brtype(vob_vob_h_t_struct* v, const char* name) {
    uint32_t t = 0;
    EXPECT_EQ(0, vob_brtype_create(v, name, 0, &ev, &t));
    return t;
  }
};

using Vobs = std::vector<vob_vob_h_t_struct*>;

TEST_F(VobAdminHier, AdminHyperlinksFollowedOnceEach) {
  EXPECT_EQ(Vobs{}, Admins(c, 1));
  ASSERT_NO_FATAL_FAILURE(Admin(c, b));
  ASSERT_NO_FATAL_FAILURE(Admin(b, a));
  EXPECT_EQ(Vobs{b}, Admins(c, 0));
  EXPECT_EQ((Vobs{b, a}), Admins(c, 1));
  EXPECT_EQ(Vobs{a}, Admins(b, 1));
  // A cycle back to the client ends the walk; the repository itself is never listed.
  ASSERT_NO_FATAL_FAILURE(Admin(a, c));
  EXPECT_EQ((Vobs{b, a}), Admins(c, 1));
  EXPECT_EQ((Vobs{c, b}), Admins(a, 1));
}

TEST_F(VobAdminHier, GlobalTypesAndTheirLocalCopies) {
  ASSERT_NO_FATAL_FAILURE(Admin(c, b));
  ASSERT_NO_FATAL_FAILURE(Admin(b, a));
  const uint32_t gbr = Brtype(a, "gbr"), plain = Brtype(a, "plain");
  EXPECT_EQ(0, Scope(a, gbr));
  ASSERT_EQ(0, vob_type_set_global(a, gbr, 1, &ev));
  EXPECT_EQ(1, Scope(a, gbr));
  EXPECT_EQ(0, Scope(a, plain));

  // A copy two levels down, made once.
  uint32_t copy = 0, again = 0;
  ASSERT_EQ(0, vob_type_make_local_copy(c, a, gbr, &ev, &copy));
  ASSERT_EQ(0, vob_type_make_local_copy(c, a, gbr, &ev, &again));
  EXPECT_EQ(copy, again);
  uint32_t looked = 0;
  ASSERT_EQ(0, vob_type_lookup(c, 14, "gbr", &looked));
  EXPECT_EQ(copy, looked);
  EXPECT_EQ(2, Scope(c, copy));
  vob_vob_h_t_struct* gv = nullptr;
  uint32_t gt = 0;
  ASSERT_EQ(0, vob_type_find_gtype(c, copy, &gv, &gt));
  EXPECT_EQ(a, gv);
  EXPECT_EQ(gbr, gt);
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_type_find_gtype(a, gbr, &gv, &gt));
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_type_find_gtype(a, plain, &gv, &gt));

  // The hierarchy from either end: the global type and its one copy.
  for (auto [v, t] : {std::pair{a, gbr}, std::pair{c, copy}}) {
    int n = -1;
    vob_vob_h_t_struct** where = nullptr;
    uint32_t* copies = nullptr;
    ASSERT_EQ(0, vob_ob_get_global_hierarchy(v, t, &gv, &gt, &n, &where, &copies));
    EXPECT_EQ(a, gv);
    EXPECT_EQ(gbr, gt);
    ASSERT_EQ(1, n);
    EXPECT_EQ(c, where[0]);
    EXPECT_EQ(copy, copies[0]);
    std::free(where);
    std::free(copies);
  }
  int n = -1;
  vob_vob_h_t_struct** where = nullptr;
  uint32_t* copies = nullptr;
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_ob_get_global_hierarchy(a, plain, &gv, &gt, &n, &where, &copies));

  // Refusals: an ordinary type, a repository that is no administrator of
  // the client, a name taken by an unrelated type, a copy changing scope,
  // a kind without scope.
  vob_vob_h_t_struct* d = Make("d");
  ASSERT_NE(nullptr, d);
  const uint32_t dglob = Brtype(d, "dglob");
  ASSERT_EQ(0, vob_type_set_global(d, dglob, 1, &ev));
  uint32_t taken = Brtype(c, "taken"), gtaken = Brtype(a, "taken");
  ASSERT_EQ(0, vob_type_set_global(a, gtaken, 1, &ev));
  uint32_t replica = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(a, VOB_WKOBJ_THIS_REPLICA, &replica));
  uint32_t out = 0;
  EXPECT_EQ(VOB_ST_INVALID, vob_type_make_local_copy(c, a, plain, &ev, &out));
  EXPECT_EQ(VOB_ST_INVALID, vob_type_make_local_copy(c, d, dglob, &ev, &out));
  EXPECT_EQ(VOB_ST_EXISTS, vob_type_make_local_copy(c, a, gtaken, &ev, &out));
  EXPECT_EQ(0, Scope(c, taken));
  EXPECT_EQ(VOB_ST_INVALID, vob_type_set_global(c, copy, 1, &ev));
  EXPECT_EQ(VOB_ST_INVALID, vob_type_set_global(a, replica, 1, &ev));
  EXPECT_EQ(2, Scope(c, copy));
  // Back to ordinary.
  ASSERT_EQ(0, vob_type_set_global(a, gtaken, 0, &ev));
  EXPECT_EQ(0, Scope(a, gtaken));
}

}  // namespace
