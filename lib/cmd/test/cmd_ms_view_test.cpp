// Mastership through tolvtool in the copy area of a snapshot view over a
// repository with a sibling: the newcomer's session, a plain pathname
// refused by chmaster, and chmaster -all -obsolete_replica declined.
#include "elem_view_fixture.h"
#include "vob/vob_replica.h"

namespace {

using elem_view::Session;
namespace fs = std::filesystem;

class MsView : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    fs::create_directories(home / "bin");
    fs::create_symlink(fs::path(tv_testing::bin_dir()) / "tvdb", home / "bin" / "tvdb");
    mkelems(root, {"f.c"});
    vob_vob_h_t_struct* sib = nullptr;
    std::string stg = (home / "var/sib.vbs").string();
    ASSERT_EQ(0, vob_ob_mkreplica(vob, stg.c_str(), "/vobs/a_sib", "sib", &sib));
    load();
  }
};

TEST_F(MsView, NewcomerSessionAndPathnames) {
  auto ls = tool({"lsreplica", "-long"});
  EXPECT_EQ(ls.status, 0) << ls.err << ls.out;
  EXPECT_NE(ls.out.find("For VOB replica \"/vobs/a\":"), std::string::npos) << ls.out;
  EXPECT_NE(ls.out.find("replica \"sib\""), std::string::npos) << ls.out;
  auto ch = tool({"chmaster", "replica:sib@/vobs/a", "brtype:main@/vobs/a"});
  EXPECT_EQ(ch.status, 0) << ch.err;
  EXPECT_EQ(ch.out, "Changed mastership of branch type \"main\" to \"replica:sib@/vobs/a\".\n");
  auto lm = tool({"lsmaster", "brtype:main@/vobs/a"});
  EXPECT_EQ(lm.status, 0) << lm.err;
  EXPECT_EQ(lm.out, "master replica: sib@/vobs/a  \"branch type\" main\n");
  // A file's pathname names the version the view selects: refused.
  auto file = tool({"chmaster", "replica:sib@/vobs/a", "f.c"});
  EXPECT_EQ(file.status, 2);
  EXPECT_NE(file.err.find("You must use the extended naming suffix (by default, @@)\n"),
            std::string::npos)
      << file.err;
  EXPECT_NE(file.err.find("           to change mastership on an element.\n"), std::string::npos)
      << file.err;
  EXPECT_EQ(file.err.find("Not all objects"), std::string::npos) << file.err;
}

TEST_F(MsView, ObsoleteReplicaDeclinedChangesNothing) {
  auto r = tool({"chmaster", "-all", "-obsolete_replica", "sib", "replica:original@/vobs/a"}, "a",
                {}, "no\n");
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("Chmaster -obsolete_replica will transfer mastership"),
            std::string::npos)
      << r.out << r.err;
  uint32_t sib = 0;
  int deleted = 1;
  ASSERT_EQ(0, vob_resolve_replica(vob, "sib", &sib));
  ASSERT_EQ(0, vob_replica_is_deleted(vob, sib, &deleted));
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(r.out.find("Changed mastership"), std::string::npos) << r.out;
}

TEST_F(MsView, AllObjectsGoToTheNewMaster) {
  setenv("TVANE_ACL_RECOVERY_MODE", "LOUD", 1);
  auto r = tool({"chmaster", "-all", "-long", "replica:sib@/vobs/a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Changed mastership of branch type main\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Changed mastership of all objects\n"), std::string::npos) << r.out;
  unsetenv("TVANE_ACL_RECOVERY_MODE");
  uint32_t main_type = 0, master = 0, sib = 0;
  ASSERT_EQ(0, vob_resolve_type(vob, 14, "main", 0, 0, &main_type));
  ASSERT_EQ(0, vob_resolve_replica(vob, "sib", &sib));
  ASSERT_EQ(0, vob_obj_get_master(vob, main_type, 0, &master));
  EXPECT_EQ(master, sib);
  // Nothing is left for the local replica to hand over.
  auto again = tool({"lsmaster", "-kind", "brtype", "replica:original@/vobs/a"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "");
}

}  // namespace
