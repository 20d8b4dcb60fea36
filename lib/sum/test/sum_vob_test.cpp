// The repository-object wrappers against real repositories on disk: a
// private product home, a private lock manager, repositories created by the
// client library and read back and changed through the wrappers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "sum/sum_cache_control.h"
#include "sum_capture.h"
#include "sum/sum_event_info.h"
#include "sum/sum_hyperlink.h"
#include "sum/sum_vob.h"
#include "sum/sum_vob_cursor.h"
#include "sum/sum_vob_object.h"
#include "testing/support.h"
#include "vob/vob.h"

// Counting stand-ins in front of three client calls; each forwards to the
// library's own.
namespace {
int flevel_reads = 0;
int cursor_closes = 0;
int event_fills = 0;
vob_vob_h_t_struct* event_fill_handle = reinterpret_cast<vob_vob_h_t_struct*>(1);

template <class F>
F next_fn(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int vob_ob_get_feature_level(vob_vob_h_t_struct* h, int* level) {
  ++flevel_reads;
  static auto real = next_fn<int (*)(vob_vob_h_t_struct*, int*)>("vob_ob_get_feature_level");
  return real(h, level);
}

extern "C" int vob_ob_cursor_close(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** c) {
  ++cursor_closes;
  static auto real =
      next_fn<int (*)(vob_vob_h_t_struct*, vob_cursor_h_t_struct**)>("vob_ob_cursor_close");
  return real(h, c);
}

extern "C" int vob_event_info_get_curr(vob_vob_h_t_struct* h, stg_area_t area,
                                       vob_event_info_t* ev) {
  ++event_fills;
  event_fill_handle = h;
  static auto real = next_fn<int (*)(vob_vob_h_t_struct*, stg_area_t, vob_event_info_t*)>(
      "vob_event_info_get_curr");
  return real(h, area, ev);
}

namespace {

class SumVob : public ::testing::Test {
 protected:
  // No case here looks at the lock manager or leaves it a duty: one serves
  // every case the program runs, each on its own fresh repository.
  static void SetUpTestSuite() { lockmgr = new tv_testing::PrivateLockManager; }
  static void TearDownTestSuite() {
    delete lockmgr;
    lockmgr = nullptr;
  }
  static tv_testing::PrivateLockManager* lockmgr;

  tv_testing::TempHome home;
  SUM_Vob vob;

  void SetUp() override {
    ASSERT_TRUE(lockmgr && lockmgr->started());
    home.install_templates();
    vob_vob_h_t_struct* h = nullptr;
    ASSERT_EQ(0, vob_ob_create_fl_schema((home / "var/a.vbs").c_str(), "/vobs/a",
                                         "first repository", 0, 0, &h));
    vob = SUM_Vob(h);
  }
  void TearDown() override { vob_ob_close_all(); }

  SUM_Vob make_vob(const char* name, const char* tag) {
    vob_vob_h_t_struct* h = nullptr;
    EXPECT_EQ(0, vob_ob_create_fl_schema((home / name).c_str(), tag, "", 0, 0, &h));
    return SUM_Vob(h);
  }
  SUM_VobObject wk(const SUM_Vob& v, vob_wkobj_t n) {
    unsigned d = 0;
    EXPECT_EQ(0, v.wk_obj(n, d)) << n;
    return SUM_VobObject(v, d);
  }
  int internal_errors() {
    auto r = tv_testing::run(
        {"/bin/sh", "-c",
         "cat '" + (home / "log/internal_error_log").string() + "' 2>/dev/null | wc -l"});
    return std::stoi(r.out);
  }
};

tv_testing::PrivateLockManager* SumVob::lockmgr = nullptr;

TEST_F(SumVob, RepositoryIdentity) {
  SUM_Vob null;
  EXPECT_STREQ("<null VOB>", null.any_name());
  SUM_String tag;
  EXPECT_EQ(1072, null.tag(tag));
  EXPECT_EQ(1072, SUM_Vob::construct_from_handle(nullptr, null));
  EXPECT_EQ(1072, SUM_Vob::construct_from_pname_or_tag(nullptr, 0, null));

  ASSERT_EQ(0, vob.tag(tag));
  EXPECT_STREQ("/vobs/a", tag);
  int pvob = -1, repl = -1;
  EXPECT_EQ(0, vob.is_sum_pvob(pvob));
  EXPECT_EQ(0, pvob);
  EXPECT_EQ(0, vob.is_replicated(repl));
  EXPECT_EQ(0, repl);

  // By tag, by family identifier and by replica identifier: the same handle.
  SUM_Vob by_tag, by_family, by_replica;
  ASSERT_EQ(0, SUM_Vob::construct_from_pname_or_tag("/vobs/a", 0, by_tag));
  EXPECT_TRUE(by_tag == vob);
  tbs_oid_s fam, rep;
  ASSERT_EQ(0, vob.family_oid(fam));
  ASSERT_EQ(0, vob.replica_oid(rep));
  ASSERT_EQ(0, SUM_Vob::construct_from_oid(fam, SUM_Vob::FAMILY, by_family));
  ASSERT_EQ(0, SUM_Vob::construct_from_oid(rep, SUM_Vob::REPLICA, by_replica));
  EXPECT_TRUE(by_family == vob);
  EXPECT_TRUE(by_replica == vob);
  EXPECT_EQ(1072, SUM_Vob::construct_from_oid(TBS_OID_NULL, SUM_Vob::FAMILY, by_family));
  EXPECT_EQ(1002, SUM_Vob::construct_from_pname_or_tag("/vobs/none", 0, by_tag));
  EXPECT_TRUE(by_tag == vob);  // untouched on failure

  // The name ring keeps four results.
  const char* first = null.any_name();
  for (int i = 0; i < 3; i++) vob.any_name();
  EXPECT_STREQ("<null VOB>", first);
  vob.any_name();
  EXPECT_STREQ("/vobs/a", first);

  SUM_VobList list;
  list.append(vob);
  list.append(null);
  EXPECT_EQ(1, list.find(SUM_Vob()));
  EXPECT_EQ(0, list.find(by_family));
}

TEST_F(SumVob, FeatureLevelIsReadOnceWhileCachingIsOn) {
  int level = 0, answer = -1;
  {
    SUM_CacheControl on;
    flevel_reads = 0;
    ASSERT_EQ(0, vob.feature_level(level));
    EXPECT_EQ(7, level);
    EXPECT_EQ(0, vob.is_feature_level_lt(7, answer));
    EXPECT_EQ(0, answer);
    EXPECT_EQ(0, vob.is_feature_level_ge(7, answer));
    EXPECT_EQ(1, answer);
    EXPECT_EQ(0, vob.is_feature_level_lt(8, answer));
    EXPECT_EQ(1, answer);
    EXPECT_EQ(1, vob.supports_fc_objs());
    EXPECT_EQ(1, flevel_reads);
  }
  flevel_reads = 0;
  EXPECT_EQ(0, vob.feature_level(level));
  EXPECT_EQ(1, vob.supports_fc_objs());
  EXPECT_EQ(2, flevel_reads);
  // A closed repository cannot answer: message 51 and its status.
  EXPECT_EQ(1072, SUM_Vob().feature_level(level));
  EXPECT_EQ(0, SUM_Vob().supports_fc_objs());
}

TEST_F(SumVob, EventRecords) {
  event_fills = 0;
  {
    SUM_EventInfo ev("why", SUM_Vob(), VOB_OP_RENAME);
    EXPECT_EQ(1, event_fills);
    EXPECT_EQ(nullptr, event_fill_handle);
    EXPECT_EQ(VOB_OP_RENAME, ev.info().op);
    EXPECT_STREQ("why", ev.info().comment);
  }
  SUM_EventInfo ev(nullptr, vob, 0);
  EXPECT_EQ(vob.handle(), event_fill_handle);
  EXPECT_EQ(nullptr, ev.info().comment);
  ev.update_comment("one");
  char* old = ev.info().comment;
  ev.update_comment("two");
  EXPECT_STREQ("two", ev.info().comment);
  EXPECT_STREQ("one", old);  // still in the record's area
  EXPECT_EQ(0, ev.set_event_kind(VOB_EVKIND_MODIFY));
  EXPECT_EQ(VOB_EVKIND_MODIFY, ev.info().kind);
}

TEST_F(SumVob, NullObjectsAreInternalErrors) {
  SUM_NamedObject null;
  EXPECT_TRUE(null.is_null());
  EXPECT_STREQ("<null object>", null.any_name());
  EXPECT_STREQ("<null object>", null.any_fullname());
  int before = internal_errors();
  SUM_String s;
  EXPECT_EQ(1072, null.name(s));
  EXPECT_EQ(1072, null.selector(s));
  EXPECT_EQ(1072, null.set_name("x", ""));
  EXPECT_EQ(1072, SUM_VobObject(vob, 0).description(s));
  EXPECT_EQ(1072, null.create_hyperlink_to(wk(vob, VOB_WKOBJ_ROOT_DIR), VOB_WKOBJ_HLTYPE_MERGE,
                                           nullptr, nullptr, ""));
  EXPECT_EQ(1072, wk(vob, VOB_WKOBJ_ROOT_DIR)
                      .create_hyperlink_to(null, VOB_WKOBJ_HLTYPE_MERGE, nullptr, nullptr, ""));
  EXPECT_EQ(before + 6, internal_errors());
  int found = -1;
  EXPECT_EQ(0, SUM_VobObject(vob, 0).exists(found));
  EXPECT_EQ(0, found);
}

TEST_F(SumVob, ObjectQueries) {
  SUM_NamedObject main(vob, wk(vob, VOB_WKOBJ_MAIN_BRTYPE).dbid());
  SUM_String s;
  ASSERT_EQ(0, main.name(s));
  EXPECT_STREQ("main", s);
  EXPECT_STREQ("main", main.any_name());
  EXPECT_STREQ("main@/vobs/a", main.any_fullname());
  ASSERT_EQ(0, main.selector(s));
  EXPECT_STREQ("brtype:main@/vobs/a", s);
  ASSERT_EQ(0, main.selector(1, s));
  EXPECT_STREQ("main@/vobs/a", s);
  ASSERT_EQ(0, main.univ_selector(s));
  EXPECT_NE(nullptr, std::strstr(s, "@vobuuid:")) << static_cast<const char*>(s);
  int found = 0;
  EXPECT_EQ(0, main.exists(found));
  EXPECT_EQ(1, found);
  vob_mtype_t m = -1;
  EXPECT_EQ(1002, SUM_VobObject(vob, 999999).metatype(m));
  EXPECT_EQ(-1, m);
  EXPECT_STREQ("???", SUM_VobObject(vob, 999999).any_name());

  // Description: the creation comment, replaced in place.
  ASSERT_EQ(0, main.description(s));
  EXPECT_STREQ("first repository", s);
  ASSERT_EQ(0, main.set_description("changed", nullptr));
  ASSERT_EQ(0, main.description(s));
  EXPECT_STREQ("changed", s);
  long long when = 0;
  EXPECT_EQ(0, main.creation_time(when));
  EXPECT_GT(when, 0);

  int dir = -1;
  EXPECT_EQ(0, wk(vob, VOB_WKOBJ_ROOT_DIR).is_dir(dir));
  EXPECT_EQ(1, dir);

  // Locks: none answers 0; a lock that does not exempt this user counts.
  int locked = -1, obsolete = -1;
  EXPECT_EQ(0, main.is_locked(locked));
  EXPECT_EQ(0, main.is_obsolete(obsolete));
  EXPECT_EQ(0, locked + obsolete);
  SUM_EventInfo ev("lock", vob, 0);
  const char* users[] = {"nobody-else"};
  ASSERT_EQ(0, vob_obj_set_lock(vob.handle(), main.dbid(), 1, users, 1, ev));
  EXPECT_EQ(0, main.is_locked(locked));
  EXPECT_EQ(0, main.is_obsolete(obsolete));
  EXPECT_EQ(2, locked + obsolete);

  // Renaming through the named object.
  ASSERT_EQ(
      0,
      SUM_NamedObject(vob, wk(vob, VOB_WKOBJ_LBTYPE_BACKSTOP).dbid()).set_name("BASE", "renamed"));
  char buf[256];
  ASSERT_EQ(0, SUM_NamedObject(vob, wk(vob, VOB_WKOBJ_LBTYPE_BACKSTOP).dbid()).name(buf));
  EXPECT_STREQ("BASE", buf);
}

TEST_F(SumVob, IdentityAcrossRepositoriesAndLists) {
  SUM_Vob b = make_vob("var/b.vbs", "/vobs/b");
  SUM_VobObject root_a = wk(vob, VOB_WKOBJ_ROOT_DIR), root_b = wk(b, VOB_WKOBJ_ROOT_DIR);
  ASSERT_EQ(root_a.dbid(), root_b.dbid());
  EXPECT_TRUE(root_a != root_b);
  EXPECT_TRUE(root_a == SUM_NamedObject(vob, root_a.dbid()));
  SUM_VobObjectList list;
  list.append(root_a);
  list.append(root_b);
  EXPECT_EQ(1, list.find(SUM_VobObject(b, root_b.dbid())));
  EXPECT_EQ(-1, list.find(SUM_VobObject()));
}

TEST_F(SumVob, ReplicasAndMastership) {
  SUM_VobObject here = wk(vob, VOB_WKOBJ_THIS_REPLICA);
  SUM_Replica r = SUM_Replica::convert(here);
  EXPECT_TRUE(r == here);
  EXPECT_TRUE(SUM_Replica::convert(wk(vob, VOB_WKOBJ_MAIN_BRTYPE)).is_null());
  EXPECT_TRUE(SUM_Replica::convert(SUM_VobObject()).is_null());

  SUM_VobObject main = wk(vob, VOB_WKOBJ_MAIN_BRTYPE);
  SUM_Replica master, local;
  int answer = -1;
  ASSERT_EQ(0, main.has_local_mastership(answer, master, local));
  EXPECT_EQ(1, answer);
  EXPECT_TRUE(master == r);
  EXPECT_TRUE(local == r);
  EXPECT_EQ(0, main.chmaster(r, "keep", 0));

  SUM_String name;
  ASSERT_EQ(0, r.ostrova_site_name(name));
  SUM_Replica found;
  ASSERT_EQ(0, SUM_Replica::construct_from_selector(SUM_String("replica:") + name, vob, found));
  EXPECT_TRUE(found == r);
  // A selector of another kind: the client's failure, the result untouched.
  EXPECT_NE(0, SUM_Replica::construct_from_selector("brtype:main", vob, 1, found));
  EXPECT_TRUE(found == r);
}

TEST_F(SumVob, HyperlinksCreatedTestedWalkedRemoved) {
  SUM_VobObject from = wk(vob, VOB_WKOBJ_VOB);
  SUM_VobObject a = wk(vob, VOB_WKOBJ_MAIN_BRTYPE), b = wk(vob, VOB_WKOBJ_LBTYPE_LATEST);
  SUM_Hyperlink link;
  EXPECT_EQ(1002, from.single_hyperlink(VOB_WKOBJ_HLTYPE_MERGE, link, 1));
  int has = -1;
  EXPECT_EQ(0, from.has_hyperlink_to(a, VOB_WKOBJ_HLTYPE_MERGE, has));
  EXPECT_EQ(0, has);
  std::unique_ptr<SUM_VobObjectIter> none(from.hyperlinked_objects(VOB_WKOBJ_HLTYPE_MERGE, 1));
  none->first();
  EXPECT_TRUE(none->is_done());
  EXPECT_EQ(0, none->status());

  ASSERT_EQ(0, from.create_hyperlink_to(a, VOB_WKOBJ_HLTYPE_MERGE, nullptr, nullptr, "one"));
  ASSERT_EQ(0, from.single_hyperlink(VOB_WKOBJ_HLTYPE_MERGE, link, 1));
  SUM_VobObject other;
  ASSERT_EQ(0, from.single_hyperlinked_object(VOB_WKOBJ_HLTYPE_MERGE, other, 1));
  EXPECT_TRUE(other == a);
  ASSERT_EQ(0, a.single_hyperlinked_object(VOB_WKOBJ_HLTYPE_MERGE, other, 0));
  EXPECT_TRUE(other == from);
  EXPECT_EQ(0, from.has_hyperlink(VOB_WKOBJ_HLTYPE_MERGE, 1, has));
  EXPECT_EQ(1, has);
  EXPECT_EQ(0, from.has_hyperlink_to(a, VOB_WKOBJ_HLTYPE_MERGE, has));
  EXPECT_EQ(1, has);

  // The arrow copy belongs to each value.
  vob_arrow_info_t arrow{};
  ASSERT_EQ(0, link.arrow(arrow));
  auto* copy = new SUM_Hyperlink(link);
  link = SUM_Hyperlink();
  vob_arrow_info_t again{};
  ASSERT_EQ(0, copy->arrow(again));
  EXPECT_EQ(0, std::memcmp(&arrow, &again, sizeof arrow));
  delete copy;
  EXPECT_EQ(1072, link.arrow(again));

  ASSERT_EQ(0, from.create_hyperlink_to(b, VOB_WKOBJ_HLTYPE_MERGE, nullptr, nullptr, "two"));
  EXPECT_EQ(1072, from.single_hyperlink(VOB_WKOBJ_HLTYPE_MERGE, link, 1));
  std::set<unsigned> ends;
  std::unique_ptr<SUM_VobObjectIter> it(from.hyperlinked_objects(VOB_WKOBJ_HLTYPE_MERGE, 1));
  for (it->first(); !it->is_done(); it->next()) ends.insert(it->current_item().dbid());
  EXPECT_EQ(0, it->status());
  EXPECT_EQ((std::set<unsigned>{a.dbid(), b.dbid()}), ends);

  // Removal; a second removal finds nothing in the scan: 1001.
  ASSERT_EQ(0, from.remove_hyperlink_to(a, VOB_WKOBJ_HLTYPE_MERGE, nullptr, "gone"));
  EXPECT_EQ(0, from.has_hyperlink_to(a, VOB_WKOBJ_HLTYPE_MERGE, has));
  EXPECT_EQ(0, has);
  EXPECT_EQ(1001, from.remove_hyperlink_to(a, VOB_WKOBJ_HLTYPE_MERGE, nullptr, "again"));
  ASSERT_EQ(0, from.single_hyperlinked_object(VOB_WKOBJ_HLTYPE_MERGE, other, 1));
  EXPECT_TRUE(other == b);

  // An unknown well-known type: the iterator is done with that status.
  std::unique_ptr<SUM_HyperlinkIter> bad(from.hyperlinks(9999, 1));
  bad->first();
  EXPECT_TRUE(bad->is_done());
  EXPECT_NE(0, bad->status());
}

TEST_F(SumVob, HyperlinksByTypeNameAcrossRepositories) {
  SUM_Vob other_vob = make_vob("var/b.vbs", "/vobs/b");
  SUM_VobObject from = wk(vob, VOB_WKOBJ_ROOT_DIR), to = wk(other_vob, VOB_WKOBJ_ROOT_DIR);
  uint32_t t = 0;
  EXPECT_EQ(1002, vob_resolve_type(vob.handle(), 16, "Relates", 0, 0, &t));
  ASSERT_EQ(0, from.create_hyperlink_to(to, "Relates", nullptr, nullptr, "by name"));
  EXPECT_EQ(0, vob_resolve_type(vob.handle(), 16, "Relates", 0, 0, &t));
  EXPECT_EQ(0, vob_resolve_type(other_vob.handle(), 16, "Relates", 0, 0, &t));
  ASSERT_EQ(0, from.remove_hyperlink_to(to, "Relates", nullptr, "by name"));
  EXPECT_NE(0, from.remove_hyperlink_to(to, "Relates", nullptr, "by name"));

  // The far end in a repository that is then removed: 1001, null object.
  ASSERT_EQ(0, from.create_hyperlink_to(to, VOB_WKOBJ_HLTYPE_ADMIN_VOB, nullptr, nullptr, ""));
  ASSERT_EQ(0, vob_ob_remove_vob("/vobs/b"));
  SUM_VobObject end = from;
  EXPECT_EQ(1001, from.single_hyperlinked_object(VOB_WKOBJ_HLTYPE_ADMIN_VOB, end, 1));
  EXPECT_TRUE(end.is_null());
}

// Several hyperlinks in one call; failed creations print the "sum" messages
// naming both ends.
TEST_F(SumVob, HyperlinkCreationInOneCallAndItsFailures) {
  SUM_VobObject from = wk(vob, VOB_WKOBJ_VOB);
  unsigned dbids[2] = {wk(vob, VOB_WKOBJ_MAIN_BRTYPE).dbid(),
                       wk(vob, VOB_WKOBJ_LBTYPE_LATEST).dbid()};
  vob_vob_h_t_struct* vobs[2] = {vob.handle(), vob.handle()};
  ASSERT_EQ(0, from.create_hyperlink_to_new(dbids, vobs, 2, VOB_WKOBJ_HLTYPE_USE_BASELINE, nullptr,
                                            nullptr, "bls"));
  std::set<unsigned> ends;
  std::unique_ptr<SUM_VobObjectIter> it(from.hyperlinked_objects(VOB_WKOBJ_HLTYPE_USE_BASELINE, 1));
  for (it->first(); !it->is_done(); it->next()) ends.insert(it->current_item().dbid());
  EXPECT_EQ((std::set<unsigned>{dbids[0], dbids[1]}), ends);

  PrintCapture cap;
  unsigned gone[1] = {999999};
  EXPECT_NE(0, from.create_hyperlink_to_new(gone, vobs, 1, VOB_WKOBJ_HLTYPE_USE_BASELINE, nullptr,
                                            nullptr, ""));
  EXPECT_NE(std::string::npos, cap.all(6).find("Unable to create one of the UseBL hyperlink"));
  EXPECT_NE(0, from.create_hyperlink_to(SUM_VobObject(vob, 999999), VOB_WKOBJ_HLTYPE_MERGE, nullptr,
                                        nullptr, ""));
  EXPECT_NE(
      std::string::npos,
      cap.all(6).find("Unable to create hlink of type \"Merge\" from \"/vobs/a\", to \"???\""))
      << cap.all(6);
}

// More hyperlinks than one chunk: the walk crosses chunks, a restart in the
// middle closes the open cursor and starts again, and deleting the iterator
// closes what is still open.
TEST_F(SumVob, IteratorsCrossChunksAndRestart) {
  SUM_VobObject from = wk(vob, VOB_WKOBJ_VOB), to = wk(vob, VOB_WKOBJ_ROOT_DIR);
  for (int i = 0; i < 35; i++)
    ASSERT_EQ(0, from.create_hyperlink_to(to, VOB_WKOBJ_HLTYPE_MERGE, nullptr, nullptr, ""));
  std::unique_ptr<SUM_HyperlinkIter> it(from.hyperlinks(VOB_WKOBJ_HLTYPE_MERGE, 1));
  it->first();
  it->next();
  cursor_closes = 0;
  it->first();
  EXPECT_EQ(1, cursor_closes);
  std::set<unsigned> handles;
  for (; !it->is_done(); it->next()) handles.insert(it->current_item().handle());
  EXPECT_EQ(0, it->status());
  EXPECT_EQ(35u, handles.size());
  SUM_Hyperlink link;
  EXPECT_EQ(1072, from.single_hyperlink(VOB_WKOBJ_HLTYPE_MERGE, link, 1));

  it->first();
  cursor_closes = 0;
  it.reset();
  EXPECT_EQ(1, cursor_closes);

  // A cursor never handed to the library closes nothing; reset twice, once.
  cursor_closes = 0;
  { SUM_VobCursor idle(vob); }
  EXPECT_EQ(0, cursor_closes);
  SUM_VobCursor c(vob);
  uint32_t h[2];
  int n = 0;
  ASSERT_EQ(
      0, vob_obj_next_hlinks(vob.handle(), from.dbid(), wk(vob, VOB_WKOBJ_HLTYPE_MERGE).dbid(), 1,
                             &c.handle(), 2, h, &n));
  ASSERT_FALSE(c.is_null());
  c.reset();
  c.reset();
  EXPECT_EQ(1, cursor_closes);
}

}  // namespace
