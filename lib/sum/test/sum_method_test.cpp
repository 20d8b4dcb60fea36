// Activities, change-set elements, components and promotion levels read
// from real repositories of the method fixture, each case on both storage
// schemes: first-class objects and the older activity objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sum/sum_activity.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_change_set_elem.h"
#include "sum/sum_component.h"
#include "sum/sum_event_info.h"
#include "sum/sum_plevel.h"
#include "sum/sum_stream.h"
#include "sum_capture.h"
#include "testing/method_fixture.h"
#include "testing/support.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

class SumMethod : public ::testing::TestWithParam<MethodScheme> {
 protected:
  static void SetUpTestSuite() { lockmgr = new tv_testing::PrivateLockManager; }
  static void TearDownTestSuite() {
    delete lockmgr;
    lockmgr = nullptr;
  }
  static tv_testing::PrivateLockManager* lockmgr;

  tv_testing::TempHome home;
  MethodFixture f;
  SUM_Vob pvob, cvob1, cvob2;

  void SetUp() override {
    ASSERT_TRUE(lockmgr && lockmgr->started());
    // Handles of an earlier case's repositories may come back: the
    // process-wide lookups start afresh.
    { SUM_CacheControl flush; }
    home.install_templates();
    std::string why;
    ASSERT_EQ(0, MethodFixture::make((home / "var").string(), "m", GetParam(), &f, &why)) << why;
    pvob = SUM_Vob(f.pvob);
    cvob1 = SUM_Vob(f.cvob1);
    cvob2 = SUM_Vob(f.cvob2);
  }
  void TearDown() override { vob_ob_close_all(); }

  SUM_Activity act(const char* name) { return SUM_Activity(pvob, f.activity(name).dbid); }
  SUM_Component comp(const char* name) { return SUM_Component(pvob, f.component(name).dbid); }
  SUM_Version ver(const char* activity, int i) {
    const auto& v = f.activity(activity).versions[static_cast<size_t>(i)];
    return SUM_Version(SUM_Vob(v.vob), v.ver);
  }
  SUM_Oid oid_of(const SUM_VobObject& o) {
    SUM_Oid oid;
    tbs_oid_s& raw = oid;
    EXPECT_EQ(0, o.oid(raw));
    return oid;
  }
  SUM_Oid family(const SUM_Vob& v) {
    SUM_Oid oid;
    tbs_oid_s& raw = oid;
    EXPECT_EQ(0, v.family_oid(raw));
    return oid;
  }
  int internal_errors() {
    auto r = tv_testing::run(
        {"/bin/sh", "-c",
         "cat '" + (home / "log/internal_error_log").string() + "' 2>/dev/null | wc -l"});
    return std::stoi(r.out);
  }
  std::vector<unsigned> dbids(const SUM_VersionList& l) {
    std::vector<unsigned> out;
    for (unsigned i = 0; i < l.length(); i++) out.push_back(l[i].dbid());
    return out;
  }
  std::vector<unsigned> vers_of(const char* activity, std::vector<int> at) {
    std::vector<unsigned> out;
    for (int i : at) out.push_back(f.activity(activity).versions[static_cast<size_t>(i)].ver);
    return out;
  }
};

tv_testing::PrivateLockManager* SumMethod::lockmgr = nullptr;

// ---- activities ----

TEST_P(SumMethod, ModificationCountsAreCachedOrAskedFor) {
  SUM_Activity a = act("act_one");
  unsigned n = 0;
  EXPECT_EQ(1002, a.mod_count(n));
  ASSERT_EQ(0, a.set_mod_count(7));
  SUM_Activity copy(a), assigned;
  assigned = a;
  for (const SUM_Activity* x : {&a, &copy, &assigned}) {
    n = 0;
    EXPECT_EQ(0, x->mod_count(n));
    EXPECT_EQ(7u, n);
  }
  // The repository's own count is not the cached one and does not change it.
  ASSERT_EQ(0, a.current_mod_count(n));
  EXPECT_EQ(3u, n);
  ASSERT_EQ(0, act("act_empty").current_mod_count(n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(0, a.mod_count(n));
  EXPECT_EQ(7u, n);
}

TEST_P(SumMethod, ChangeSetsAndCheckouts) {
  SUM_VersionList l;
  int unreadable = -1;
  ASSERT_EQ(0, act("act_one").change_set(l, unreadable));
  EXPECT_EQ(vers_of("act_one", {0, 1, 2}), dbids(l));
  EXPECT_EQ(0, unreadable);
  EXPECT_TRUE(l[2].vob() == cvob2);
  ASSERT_EQ(0, act("act_empty").change_set(l, unreadable));
  EXPECT_TRUE(l.is_empty());
  EXPECT_EQ(0, unreadable);
  // checkouts appends; an activity without any appends nothing.
  SUM_VersionList co;
  co.append(SUM_Version(cvob1, 1));
  ASSERT_EQ(0, act("act_empty").checkouts(co));
  ASSERT_EQ(0, act("act_two").checkouts(co));
  EXPECT_EQ((std::vector<unsigned>{1, f.activity("act_two").versions[2].ver}), dbids(co));
  struct Case {
    const char* act;
    int has_cset, has_cos, has_cis;
  };
  for (const Case& c :
       {Case{"act_one", 1, 0, 1}, Case{"act_two", 1, 1, 1}, Case{"act_empty", 0, 0, 0}}) {
    int cs = -1, cos = -1, cis = -1;
    ASSERT_EQ(0, act(c.act).has_change_set(cs));
    ASSERT_EQ(0, act(c.act).has_checkouts(cos));
    ASSERT_EQ(0, act(c.act).has_checkins(cis));
    EXPECT_EQ(c.has_cset, cs) << c.act;
    EXPECT_EQ(c.has_cos, cos) << c.act;
    EXPECT_EQ(c.has_cis, cis) << c.act;
  }
}

TEST_P(SumMethod, ChangeSetRangeQueries) {
  const auto& one = f.activity("act_one");
  SUM_Oid none, c1 = family(cvob1), c2 = family(cvob2);
  SUM_Oid d1 = oid_of(SUM_VobObject(cvob1, one.versions[0].elem));
  SUM_Oid e1 = oid_of(SUM_VobObject(cvob2, one.versions[2].elem));
  struct Case {
    const char* what;
    unsigned low, high;
    SUM_Oid vob, elem;
    std::vector<int> expect;  // positions in act_one's change set
  };
  const Case cases[] = {
      {"everything without ids", 0, 100, none, none, {0, 1, 2}},
      {"both ends included", 2, 3, none, none, {1, 2}},
      {"one count", 1, 1, none, none, {0}},
      {"nothing in range", 4, 9, none, none, {}},
      {"one element", 0, 100, c1, d1, {0, 1}},
      {"element and range", 2, 2, c1, d1, {1}},
      {"element of another repository", 0, 100, c2, e1, {2}},
      {"element under the wrong repository", 0, 100, c2, d1, {}},
  };
  for (const auto& c : cases) {
    SUM_VersionList out;
    out.append(SUM_Version(cvob1, 99));  // cleared first
    ASSERT_EQ(0, act("act_one").change_set_in_range(c.low, c.high, c.vob, c.elem, out)) << c.what;
    EXPECT_EQ(vers_of("act_one", c.expect), dbids(out)) << c.what;
  }
}

TEST_P(SumMethod, ConvertTakesOnlyItsOwnKind) {
  SUM_VobObject activity(pvob, f.activity("act_one").dbid);
  SUM_VobObject component(pvob, f.component("ca").dbid);
  SUM_VobObject baseline(pvob, f.component("ca").initial);
  SUM_VobObject stream(pvob, f.stream);
  SUM_VobObject element(cvob1, f.component("ca").root);
  EXPECT_FALSE(SUM_Activity::convert(activity).is_null());
  EXPECT_FALSE(SUM_Component::convert(component).is_null());
  EXPECT_FALSE(SUM_Stream::convert(stream).is_null());
  for (const auto& o : {component, baseline, stream, element, SUM_VobObject()})
    EXPECT_TRUE(SUM_Activity::convert(o).is_null()) << o.dbid();
  for (const auto& o : {activity, baseline, stream, element, SUM_VobObject()})
    EXPECT_TRUE(SUM_Component::convert(o).is_null()) << o.dbid();
  for (const auto& o : {activity, component, baseline})
    EXPECT_TRUE(SUM_Stream::convert(o).is_null()) << o.dbid();
}

TEST_P(SumMethod, SelectorsStreamsAndComponentsTouched) {
  SUM_Activity a;
  ASSERT_EQ(0, SUM_Activity::construct_from_selector("activity:act_two@/vobs/m_pvob", pvob, a));
  EXPECT_EQ(f.activity("act_two").dbid, a.dbid());
  SUM_Component c;
  ASSERT_EQ(0, SUM_Component::construct_from_selector("component:cb@/vobs/m_pvob", pvob, c));
  EXPECT_EQ(f.component("cb").dbid, c.dbid());
  SUM_Stream s;
  ASSERT_EQ(0, a.stream(s));
  EXPECT_EQ(f.stream, s.dbid());
  SUM_Project p;
  ASSERT_EQ(0, s.project(p));
  EXPECT_EQ(f.project, p.dbid());
  struct Case {
    const char* act;
    std::vector<const char*> comps;
    std::vector<unsigned> counts;
  };
  for (const Case& k : {Case{"act_one", {"ca", "cb"}, {2, 3}}, Case{"act_two", {"ca"}, {3}},
                        Case{"act_empty", {}, {}}}) {
    SUM_ComponentList comps;
    SUM_ModCntList counts;
    counts.append(42);  // appended to, not cleared
    ASSERT_EQ(0, act(k.act).components_modcnts(comps, counts)) << k.act;
    ASSERT_EQ(k.comps.size(), comps.length()) << k.act;
    ASSERT_EQ(k.counts.size() + 1, counts.length()) << k.act;
    for (size_t i = 0; i < k.comps.size(); i++) {
      EXPECT_EQ(f.component(k.comps[i]).dbid, comps[static_cast<unsigned>(i)].dbid()) << k.act;
      EXPECT_EQ(k.counts[i], counts[static_cast<unsigned>(i + 1)]) << k.act;
    }
  }
  // A root that is no component's any more is skipped, the lists stay aligned.
  SUM_VobObject root(cvob2, f.component("cb").root);
  ASSERT_EQ(0, comp("cb").remove_hyperlink_to(root, VOB_WKOBJ_HLTYPE_COMP_ROOT, nullptr, "gone"));
  { SUM_CacheControl flush; }
  SUM_ComponentList comps;
  SUM_ModCntList counts;
  PrintCapture cap;
  ASSERT_EQ(0, act("act_one").components_modcnts(comps, counts));
  EXPECT_EQ(
      "Missing root directory hlink for component \"" + std::string(root.any_name()) + "\".\n",
      cap.all(IMSG_ERROR));
  ASSERT_EQ(1u, comps.length());
  EXPECT_EQ(f.component("ca").dbid, comps[0].dbid());
  EXPECT_EQ((std::vector<unsigned>{2}), std::vector<unsigned>(&counts[0], &counts[0] + 1));
  EXPECT_EQ(1u, counts.length());
}

TEST_P(SumMethod, UnreadableEntriesOfARemovedRepository) {
  ASSERT_EQ(0, vob_ob_remove_vob("/vobs/m_cvob2"));
  SUM_VersionList l;
  int unreadable = 0;
  ASSERT_EQ(0, act("act_one").change_set(l, unreadable));
  EXPECT_EQ(1, unreadable);
  EXPECT_EQ(2u, l.length());
  PrintCapture cap;
  SUM_Oid none;
  EXPECT_EQ(1001, act("act_one").change_set_in_range(0, 100, none, none, l));
  EXPECT_EQ("Unable to read change set entry for activity \"act_one\".\n", cap.all(IMSG_ERROR));
}

TEST_P(SumMethod, NullObjectsAreInternalErrors) {
  SUM_Activity a;
  SUM_VersionList l;
  SUM_ComponentList comps;
  SUM_ModCntList counts;
  SUM_Stream s;
  SUM_Oid none;
  unsigned n = 0;
  int flag = 0;
  int before = internal_errors();
  const int statuses[] = {
      a.mod_count(n),
      a.set_mod_count(1),
      a.current_mod_count(n),
      a.has_change_set(flag),
      a.change_set(l, flag),
      a.change_set_in_range(0, 1, none, none, l),
      a.checkouts(l),
      a.has_checkouts(flag),
      a.has_checkins(flag),
      a.fix_checkin(SUM_Version()),
      a.fix_checkout(SUM_Version()),
      a.components_modcnts(comps, counts),
      a.stream(s),
  };
  for (int st : statuses) EXPECT_EQ(1072, st);
  EXPECT_EQ(before + 13, internal_errors());
  SUM_Component c;
  SUM_Element e;
  EXPECT_EQ(1072, c.has_crde(flag));
  EXPECT_EQ(1072, SUM_Component::construct_from_crde(SUM_Element(), c, 0));
  EXPECT_EQ(1072, SUM_Component::construct_from_vob(SUM_Vob(), c));
}

TEST_P(SumMethod, FixingRecordsAVersionAgain) {
  SUM_Activity a = act("act_empty");
  ASSERT_EQ(0, a.fix_checkin(ver("act_one", 0)));
  SUM_VersionList l;
  int unreadable = 0;
  ASSERT_EQ(0, a.change_set(l, unreadable));
  EXPECT_EQ(vers_of("act_one", {0}), dbids(l));
  unsigned n = 0;
  ASSERT_EQ(0, a.current_mod_count(n));
  EXPECT_EQ(1u, n);
}

// ---- change-set elements ----

TEST_P(SumMethod, ChangeSetElementOrdersItsVersions) {
  // act_x: d2 checked in as /main/2 and /main/3, then checked out from /main/3.
  SUM_EventInfo ev(nullptr, pvob, 0);
  uint32_t x = 0, d2 = f.activity("act_two").versions[0].elem, bra = 0;
  ASSERT_EQ(0, vob_wkf_activity_create(f.pvob, "act_x", "", f.stream, ev, &x));
  ASSERT_EQ(0, vob_elem_get_main_branch(f.cvob1, d2, &bra));
  auto add =
      GetParam() == MethodScheme::older ? vob_act_cset_add_ver : vob_wkf_activity_cset_add_ver;
  SUM_EventInfo cev(nullptr, cvob1, 0);
  std::vector<uint32_t> made;
  for (int i = 0; i < 3; i++) {
    uint32_t co = 0, nv = 0;
    ASSERT_EQ(0, vob_utl_checkout_pvt(f.cvob1, nullptr, nullptr, d2, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, cev, nullptr, nullptr, 0, &co));
    if (i == 2) {
      made.push_back(co);
      break;
    }
    ASSERT_EQ(0, vob_utl_checkin(f.cvob1, nullptr, nullptr, d2, bra, nullptr, 1, 0, 0, 0, 1, 0, cev,
                                 &nv));
    made.push_back(nv);
  }
  for (uint32_t v : made) ASSERT_EQ(0, add(f.pvob, x, f.cvob1, v, 0, nullptr, ev));
  SUM_Version v2(cvob1, made[0]), v3(cvob1, made[1]), co(cvob1, made[2]);

  SUM_ChangeSetElement none(cvob1, d2);
  SUM_Version got(cvob1, 5);
  EXPECT_EQ(1002, none.earliest_version(got));
  EXPECT_TRUE(got.is_null());
  EXPECT_EQ(1002, none.latest_version(got));
  int out = -1;
  EXPECT_EQ(0, none.has_checkouts(out));
  EXPECT_EQ(0, out);
  EXPECT_EQ(0, none.number_of_versions_in_change_set());

  struct Case {
    const char* what;
    std::vector<SUM_Version> order;
    SUM_Version earliest, latest;
  };
  const Case cases[] = {
      {"checkout last", {v2, v3, co}, v2, co},
      {"checkout first, its predecessor after", {co, v3}, v3, co},
      {"checked-in only", {v3, v2}, v2, v3},
  };
  for (const auto& c : cases) {
    SUM_ChangeSetElement e(cvob1, d2);
    for (const auto& v : c.order) ASSERT_EQ(0, e.add_version(v)) << c.what;
    SUM_Version early, late;
    ASSERT_EQ(0, e.earliest_version(early)) << c.what;
    ASSERT_EQ(0, e.latest_version(late)) << c.what;
    EXPECT_EQ(c.earliest.dbid(), early.dbid()) << c.what;
    EXPECT_EQ(c.latest.dbid(), late.dbid()) << c.what;
  }

  SUM_ChangeSetElement e(cvob1, d2);
  ASSERT_EQ(0, e.add_version(v2));
  ASSERT_EQ(0, e.add_version(co));
  EXPECT_EQ(0, e.has_checkouts(out));
  EXPECT_EQ(1, out);
  // Another element's version, another activity's version: refused, list unchanged.
  EXPECT_EQ(1072, e.add_version(ver("act_one", 0)));
  EXPECT_EQ(1072, e.add_version(ver("act_two", 0)));
  EXPECT_EQ(2, e.number_of_versions_in_change_set());
  SUM_Version at;
  EXPECT_EQ(1072, e.change_set_version_at(-1, at));
  EXPECT_EQ(1072, e.change_set_version_at(2, at));
  ASSERT_EQ(0, e.change_set_version_at(1, at));
  EXPECT_EQ(co.dbid(), at.dbid());
  EXPECT_EQ(0, e.remove_version(v3));
  EXPECT_EQ(2, e.number_of_versions_in_change_set());
  // A copy has the element only; an assignment and a list copy keep the versions.
  SUM_ChangeSetElement copy(e), assigned;
  assigned = e;
  EXPECT_EQ(0, copy.number_of_versions_in_change_set());
  EXPECT_EQ(2, assigned.number_of_versions_in_change_set());
  SUM_ChangeSetElementList list;
  list.append(e);
  SUM_ChangeSetElementList list2(list);
  EXPECT_EQ(2, list2[0].number_of_versions_in_change_set());
  EXPECT_EQ(1072, SUM_ChangeSetElement().number_of_versions_in_change_set());
}

// ---- components ----

TEST_P(SumMethod, ComponentKinds) {
  struct Case {
    const char* name;
    int has, sub;
    const char* relpath;
    const char* path;  // null: crde_path gives 1001
  };
  const Case cases[] = {
      {"ca", 1, 0, "", "/vobs/m_cvob1"},
      {"cb", 1, 1, "cb_root", "/vobs/m_cvob2/cb_root"},
      {"cc", 0, 0, "", nullptr},
  };
  for (const auto& c : cases) {
    PrintCapture cap;
    SUM_Component k = comp(c.name);
    int has = -1, sub = -1;
    ASSERT_EQ(0, k.has_crde(has)) << c.name;
    EXPECT_EQ(c.has, has) << c.name;
    ASSERT_EQ(0, k.is_subvob(sub)) << c.name;
    EXPECT_EQ(c.sub, sub) << c.name;
    SUM_String rel, path;
    ASSERT_EQ(0, k.crde_relpath(rel)) << c.name;
    EXPECT_STREQ(c.relpath, rel) << c.name;
    SUM_Element root;
    if (c.path) {
      ASSERT_EQ(0, k.crde_path(path)) << c.name;
      EXPECT_STREQ(c.path, path) << c.name;
      ASSERT_EQ(0, k.crde(root)) << c.name;
      EXPECT_EQ(f.component(c.name).root, root.dbid());
      SUM_Oid fam;
      ASSERT_EQ(0, k.crde_vob_family_oid(fam));
      EXPECT_TRUE(fam == family(root.vob()));
      SUM_Component back;
      ASSERT_EQ(0, SUM_Component::construct_from_crde(root, back, 0));
      EXPECT_TRUE(back == k);
    } else {
      // A rootless component: no message for any of these.
      EXPECT_EQ(1001, k.crde_path(path));
      EXPECT_EQ(1002, k.crde(root));
      SUM_Oid fam;
      EXPECT_EQ(1072, k.crde_vob_family_oid(fam));
    }
    EXPECT_EQ("", cap.all(IMSG_ERROR) + cap.all(IMSG_WARNING)) << c.name;
  }
  SUM_Component vob_level;
  ASSERT_EQ(0, SUM_Component::construct_from_vob(cvob1, vob_level));
  EXPECT_TRUE(vob_level == comp("ca"));
  PrintCapture cap;
  EXPECT_NE(0, SUM_Component::construct_from_vob(cvob2, vob_level));
  EXPECT_EQ("Missing component root directory hlink for VOB \"/vobs/m_cvob2\".\n",
            cap.all(IMSG_ERROR));
}

TEST_P(SumMethod, MissingHyperlinkIsWarnedOnEveryCall) {
  SUM_EventInfo ev(nullptr, pvob, 0);
  uint32_t d = 0, b = 0;
  ASSERT_EQ(0, vob_wkf_component_create(f.pvob, "cd", "cd_INITIAL", ev, &d, &b));
  SUM_Component broken(pvob, d);
  PrintCapture cap;
  const std::string warning =
      "Component \"cd\" is invalid due to missing ComponentRootDir hyperlink; its component VOB "
      "may have been removed.\n";
  int has = -1;
  ASSERT_EQ(0, broken.has_crde(has));
  EXPECT_EQ(0, has);
  EXPECT_EQ(warning, cap.all(IMSG_WARNING));
  ASSERT_EQ(0, broken.has_crde(has));
  EXPECT_EQ(warning + warning, cap.all(IMSG_WARNING));
}

TEST_P(SumMethod, TwoRootHyperlinksAtOneRoot) {
  SUM_EventInfo ev(nullptr, pvob, 0);
  uint32_t d = 0, b = 0, link = 0;
  ASSERT_EQ(0, vob_wkf_component_create(f.pvob, "ce", "ce_INITIAL", ev, &d, &b));
  ASSERT_EQ(0, vob_hlink_create_wk(f.pvob, d, f.cvob1, f.component("ca").root,
                                   VOB_WKOBJ_HLTYPE_COMP_ROOT, nullptr, nullptr, ev, &link));
  SUM_Element root(cvob1, f.component("ca").root);
  SUM_Component c;
  PrintCapture cap;
  EXPECT_EQ(1002, SUM_Component::construct_from_crde(root, c, 1));
  EXPECT_EQ("", cap.all(IMSG_ERROR));
  EXPECT_EQ(1072, SUM_Component::construct_from_crde(root, c, 0));
  EXPECT_EQ(
      "Too many root directory hlinks for component at \"" + std::string(root.any_name()) + "\".\n",
      cap.all(IMSG_ERROR));
}

TEST_P(SumMethod, RootInARemovedRepository) {
  ASSERT_EQ(0, vob_ob_remove_vob("/vobs/m_cvob2"));
  SUM_Component cb = comp("cb");
  PrintCapture cap;
  SUM_Element root;
  int unavailable = 0, sub = -1;
  ASSERT_EQ(0, cb.crde(root, unavailable));
  EXPECT_EQ(1, unavailable);
  EXPECT_EQ(0, cb.is_subvob(sub, unavailable));
  EXPECT_EQ(1, unavailable);
  EXPECT_EQ(0, sub);
  EXPECT_EQ(
      "Component \"cb\" has an invalid ComponentRootDir hyperlink; its component VOB may have been "
      "removed.\n",
      cap.all(IMSG_WARNING));
  EXPECT_EQ(1001, cb.crde(root));
  EXPECT_EQ("Root directory element for component \"cb\" is unavailable.\n", cap.all(IMSG_ERROR));
  EXPECT_EQ(1001, cb.is_subvob(sub));
  // The family comes from the arrow: the repository need not open.
  SUM_Oid fam;
  EXPECT_EQ(0, cb.crde_vob_family_oid(fam));
  EXPECT_FALSE(fam.is_null());
}

TEST_P(SumMethod, ComponentsOfAProjectRepository) {
  std::unique_ptr<SUM_ComponentIter> it(SUM_Component::list_components(pvob));
  std::vector<unsigned> got;
  for (it->first(); !it->is_done(); it->next()) got.push_back(it->current_item().dbid());
  EXPECT_EQ(0, it->status());
  EXPECT_EQ((std::vector<unsigned>{f.component("ca").dbid, f.component("cb").dbid,
                                   f.component("cc").dbid}),
            got);
  // A repository without components: none, and under the older form a
  // missing component folder ends the walk at once with 1001.
  std::unique_ptr<SUM_ComponentIter> none(SUM_Component::list_components(cvob1));
  none->first();
  EXPECT_TRUE(none->is_done());
  EXPECT_EQ(GetParam() == MethodScheme::older ? 1001 : 0, none->status());
}

// ---- promotion levels ----

TEST_P(SumMethod, PromotionLevelsReadSetAndCompared) {
  SUM_PLevelList levels;
  ASSERT_EQ(0, SUM_PLevel::get_plevels(pvob, levels));
  ASSERT_EQ(5u, levels.length());
  EXPECT_STREQ("REJECTED", levels[0].string());
  SUM_PLevel def;
  ASSERT_EQ(0, SUM_PLevel::get_def_plevel(pvob, def));
  EXPECT_STREQ("INITIAL", def.string());
  EXPECT_EQ(1, def.is_valid());

  SUM_StringList names;
  for (const char* n : {"low", "middle", "high"}) names.append(n);
  ASSERT_EQ(0, SUM_PLevel::set_plevels(pvob, names, "middle", "three levels"));
  ASSERT_EQ(0, SUM_PLevel::get_plevels(pvob, levels));
  SUM_PLevel low, middle, high, unknown;
  ASSERT_EQ(0, SUM_PLevel::construct_from_string("low", pvob, 0, low));
  ASSERT_EQ(0, SUM_PLevel::construct_from_string("middle", pvob, 0, middle));
  ASSERT_EQ(0, SUM_PLevel::construct_from_string("high", pvob, 0, high));
  PrintCapture cap;
  EXPECT_EQ(1002, SUM_PLevel::construct_from_string("Low", pvob, 0, unknown));
  EXPECT_EQ("", cap.all(IMSG_ERROR));
  EXPECT_EQ(1002, SUM_PLevel::construct_from_string("top", pvob, 1, unknown));
  EXPECT_EQ("Promotion level top not found.\n", cap.all(IMSG_ERROR));
  EXPECT_EQ(0, unknown.is_valid());
  struct Case {
    const SUM_PLevel *a, *b;
    int expect;
  };
  const Case cases[] = {{&middle, &low, 1}, {&middle, &high, -1}, {&middle, &middle, 0},
                        {&low, &high, -1},  {&unknown, &low, -1}, {&high, &unknown, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(c.expect, SUM_PLevel::compare(*c.a, *c.b, levels))
        << c.a->string() << " " << c.b->string();
  // An empty list orders nothing.
  EXPECT_EQ(0, SUM_PLevel::compare(low, high, SUM_PLevelList()));
  // An empty set of levels passes; a level no longer listed still equals
  // the listed one of its name (the valid flag takes no part).
  ASSERT_EQ(0, SUM_PLevel::set_plevels(pvob, SUM_StringList(), "", "none"));
  ASSERT_EQ(0, SUM_PLevel::get_plevels(pvob, levels));
  EXPECT_EQ(0u, levels.length());
  SUM_PLevel low_again;
  EXPECT_EQ(1002, SUM_PLevel::construct_from_string("low", pvob, 0, low_again));
  EXPECT_EQ(0, low_again.is_valid());
  EXPECT_TRUE(low_again == low);
}

TEST_P(SumMethod, PromotionLevelsOutsideAProjectRepository) {
  SUM_PLevelList levels;
  PrintCapture cap;
  EXPECT_EQ(1001, SUM_PLevel::get_plevels(cvob1, levels));
  EXPECT_EQ(1001, SUM_PLevel::set_plevels(cvob1, SUM_StringList(), "x", nullptr));
  EXPECT_EQ(
      "Operation not valid in non-WKF project VOB.\nOperation not valid in non-WKF project VOB.\n",
      cap.all(IMSG_ERROR));
  SUM_PLevel def, level;
  EXPECT_EQ(1002, SUM_PLevel::get_def_plevel(cvob1, def));  // the repository library's answer
  EXPECT_EQ(1001, SUM_PLevel::construct_from_string("INITIAL", cvob1, 1, level));
  // Levels of two families do not compare.
  vob_vob_h_t_struct* h = nullptr;
  ASSERT_EQ(0,
            vob_ob_create_fl_schema((home / "var/other.vbs").c_str(), "/vobs/other", "", 0, 0, &h));
  vob_event_info_t ev{};
  vob_event_info_get_curr(h, nullptr, &ev);
  ASSERT_EQ(0, vob_wkf_ob_init(h, 1, &ev));
  SUM_PLevel mine, theirs;
  ASSERT_EQ(0, SUM_PLevel::construct_from_string("INITIAL", pvob, 0, mine));
  ASSERT_EQ(0, SUM_PLevel::construct_from_string("INITIAL", SUM_Vob(h), 0, theirs));
  ASSERT_EQ(0, SUM_PLevel::get_plevels(pvob, levels));
  int before = internal_errors();
  EXPECT_EQ(1072, SUM_PLevel::compare(mine, theirs, levels));
  SUM_PLevelList foreign;
  foreign.append(theirs);
  EXPECT_EQ(1072, SUM_PLevel::compare(mine, levels[0], foreign));
  EXPECT_EQ(before + 2, internal_errors());
}

INSTANTIATE_TEST_SUITE_P(Schemes, SumMethod,
                         ::testing::Values(MethodScheme::first_class, MethodScheme::older),
                         [](const auto& info) {
                           return info.param == MethodScheme::older ? "Older" : "FirstClass";
                         });

}  // namespace
