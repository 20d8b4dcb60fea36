// The change method's objects in real repositories, on both storage
// schemes: what the method fixture makes reads back under each scheme's
// kinds, change sets keep their order, counts and hashes, and the calls of
// one scheme refuse the objects of the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../src/vob_int.h"
#include "db/db_api.h"
#include "db/db_wkf_api.h"
#include "ks/imsg.h"
#include "testing/method_fixture.h"
#include "testing/support.h"
#include "vob/vob_diffchkpnt.h"
#include "vob/vob_info.h"
#include "vob/vob_view.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob/vob_obj_ahead.h"
#include "vob/vob_wkf_project_ahead.h"
#include "vob/vob_wkf_title_ahead.h"
#include "vob/vob_wkf_ahead.h"
#include "vob/vob_wkf_cspec.h"
#include "xdr2/rgy.h"

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

// An imsg sink that keeps each line said.
void keep_line(int, const char* text, void* lines) {
  static_cast<std::vector<std::string>*>(lines)->push_back(text);
}

class VobWkfAct : public ::testing::TestWithParam<MethodScheme> {
 protected:
  static void SetUpTestSuite() { lockmgr = new tv_testing::PrivateLockManager; }
  static void TearDownTestSuite() {
    delete lockmgr;
    lockmgr = nullptr;
  }
  static tv_testing::PrivateLockManager* lockmgr;

  tv_testing::TempHome home;
  MethodFixture f;
  vob_event_info_t ev{};

  void SetUp() override {
    ASSERT_TRUE(lockmgr && lockmgr->started());
    home.install_templates();
    std::string why;
    ASSERT_EQ(0, MethodFixture::make((home / "var").string(), "m", GetParam(), &f, &why)) << why;
    vob_event_info_get_curr(f.pvob, nullptr, &ev);
  }
  void TearDown() override { vob_ob_close_all(); }

  bool older() const { return GetParam() == MethodScheme::older; }

  // More activities than one engine call asks (prefix<i>, titled by
  // title(i)), the one at `gone` deleted, with two ids the repository never
  // held, the no-object id and the stream among them.
  template <class Title>
  void activities_and_strangers(const std::string& prefix, int gone, Title title,
                                std::vector<uint32_t>* ids) {
    for (int i = 0; i < 70; i++) {
      uint32_t act = 0;
      ASSERT_EQ(0, vob_wkf_activity_create(f.pvob, (prefix + std::to_string(i)).c_str(),
                                           std::string(title(i)).c_str(), f.stream, &ev, &act));
      ids->push_back(act);
    }
    // The older scheme's activities are removed as plain activities.
    ASSERT_EQ(0, older() ? vob_act_delete(f.pvob, (*ids)[gone], 0, 0, 0, nullptr, &ev)
                         : vob_wkf_activity_delete(f.pvob, (*ids)[gone], &ev));
    ids->insert(ids->begin() + 3, 0x7ffffff0u);
    ids->insert(ids->begin() + 10, 0);
    ids->push_back(f.stream);
    ids->push_back(0x7ffffff1u);
  }

  struct Cset {
    std::vector<vob_vob_h_t_struct*> vobs;
    std::vector<uint32_t> vers;
    int unreadable = -1;
  };
  Cset cset(uint32_t act, int co_only = 0) {
    Cset out;
    vob_vob_h_t_struct** v = nullptr;
    uint32_t* d = nullptr;
    int n = -1;
    auto get = older() ? vob_act_cset_get_vers : vob_wkf_activity_cset_get_vers;
    EXPECT_EQ(0, get(f.pvob, act, co_only, 0, 0, &v, &d, &n, &out.unreadable));
    for (int i = 0; i < n; i++) {
      out.vobs.push_back(v[i]);
      out.vers.push_back(d[i]);
    }
    stg_free(v);
    stg_free(d);
    return out;
  }
  std::vector<uint32_t> vers_of(const std::string& act) {
    std::vector<uint32_t> out;
    for (const auto& v : f.activity(act).versions) out.push_back(v.ver);
    return out;
  }
};

tv_testing::PrivateLockManager* VobWkfAct::lockmgr = nullptr;

TEST_P(VobWkfAct, ObjectsShowTheKindsOfTheirScheme) {
  struct Case {
    uint32_t dbid;
    vob_mtype_t first_class, older;
    int wk_type;  // the well-known type object it carries, 0: none checked
  };
  const Case cases[] = {
      {f.activity("act_one").dbid, 38, 28, VOB_WKOBJ_ACTYPE_ACTIVITY},
      {f.component("ca").dbid, 35, 28, VOB_WKOBJ_ACTYPE_COMPONENT},
      {f.component("ca").initial, 41, 33, 0},
  };
  for (const auto& c : cases) {
    vob_mtype_t m = 0;
    ASSERT_EQ(0, vob_obj_get_mtype(f.pvob, c.dbid, &m));
    EXPECT_EQ(older() ? c.older : c.first_class, m) << c.dbid;
    if (!c.wk_type) continue;
    uint32_t type = 0, wk = 0;
    ASSERT_EQ(0, vob_obj_get_type(f.pvob, c.dbid, &type));
    ASSERT_EQ(0, vob_ob_get_wk_obj(f.pvob, c.wk_type, &wk));
    EXPECT_EQ(wk, type);
  }
  vob_vob_type_t kind = 0;
  ASSERT_EQ(0, vob_ob_get_vob_type(f.pvob, &kind));
  EXPECT_EQ(VOB_TYPE_PROJECT, kind);
  ASSERT_EQ(0, vob_ob_get_vob_type(f.cvob1, &kind));
  EXPECT_EQ(VOB_TYPE_ORDINARY, kind);
  // The other scheme's calls refuse the activity.
  int has = -1;
  uint32_t act = f.activity("act_one").dbid;
  EXPECT_EQ(VOB_ST_INVALID,
            (older() ? vob_wkf_activity_has_changeset : vob_act_has_changeset)(f.pvob, act, &has));
  EXPECT_EQ(0,
            (older() ? vob_act_has_changeset : vob_wkf_activity_has_changeset)(f.pvob, act, &has));
  EXPECT_EQ(1, has);
}

TEST_P(VobWkfAct, OidLookupsGiveTheObjectAndItsKind) {
  const uint32_t objs[] = {f.activity("act_one").dbid, f.component("ca").dbid,
                           f.component("ca").initial};
  std::vector<tbs_oid_t> oids;
  tbs_oid_t unknown;
  ASSERT_EQ(0, tbs_oid_create(&unknown));
  for (uint32_t o : objs) {
    tbs_oid_t oid;
    ASSERT_EQ(0, vob_obj_get_oid(f.pvob, o, &oid));
    oids.push_back(oid);
    if (oids.size() == 2) oids.push_back(unknown);  // between found ones
  }
  for (size_t i = 0, k = 0; i < oids.size(); i++) {
    uint32_t d = 7;
    vob_mtype_t m = 7;
    if (i == 2) {
      EXPECT_EQ(VOB_ST_NOT_FOUND, vob_obj_oid_get_mtype(f.pvob, &oids[i], &d, &m));
      EXPECT_EQ(7u, d);
      continue;
    }
    vob_mtype_t want = 0;
    ASSERT_EQ(0, vob_obj_get_mtype(f.pvob, objs[k], &want));
    ASSERT_EQ(0, vob_obj_oid_get_mtype(f.pvob, &oids[i], &d, &m));
    EXPECT_EQ(objs[k], d);
    EXPECT_EQ(want, m);
    k++;
  }
  std::vector<uint32_t> ds(oids.size(), 7);
  std::vector<vob_mtype_t> ms(oids.size(), 7);
  ASSERT_EQ(0, vob_obj_oids_get_mtypes(f.pvob, static_cast<int>(oids.size()), oids.data(),
                                       ds.data(), ms.data()));
  for (size_t i = 0, k = 0; i < oids.size(); i++) {
    uint32_t want_d = 0;
    vob_mtype_t want_m = 0;
    if (i != 2) {
      ASSERT_EQ(0, vob_obj_oid_get_mtype(f.pvob, &oids[i], &want_d, &want_m));
    }
    EXPECT_EQ(i == 2 ? 0u : objs[k++], ds[i]) << i;
    EXPECT_EQ(want_m, ms[i]) << i;
  }
  EXPECT_EQ(0, vob_obj_oids_get_mtypes(f.pvob, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(VOB_ST_INVALID, vob_obj_oids_get_mtypes(f.pvob, -1, nullptr, nullptr, nullptr));
  EXPECT_EQ(VOB_ST_INVALID, vob_obj_oids_get_mtypes(f.pvob, 1, oids.data(), nullptr, ms.data()));
  EXPECT_EQ(VOB_ST_INVALID, vob_obj_oid_get_mtype(f.pvob, nullptr, &ds[0], &ms[0]));
}

TEST_P(VobWkfAct, ChangeSetsKeepTheirOrderCountsAndHashes) {
  Cset one = cset(f.activity("act_one").dbid);
  EXPECT_EQ(vers_of("act_one"), one.vers);
  EXPECT_EQ(0, one.unreadable);
  EXPECT_EQ(f.cvob2, one.vobs[2]);
  // Only the checkout with co_only; an empty change set gives nothing.
  Cset cos = cset(f.activity("act_two").dbid, 1);
  ASSERT_EQ(1u, cos.vers.size());
  EXPECT_EQ(f.activity("act_two").versions[2].ver, cos.vers[0]);
  EXPECT_TRUE(cset(f.activity("act_empty").dbid).vers.empty());
  auto has_cos = older() ? vob_act_cset_has_cos : vob_wkf_activity_cset_has_cos;
  auto has_cis = older() ? vob_act_cset_has_cis : vob_wkf_activity_cset_has_cis;
  int co = -1, ci = -1;
  EXPECT_EQ(0, has_cos(f.pvob, f.activity("act_one").dbid, &co));
  EXPECT_EQ(0, has_cis(f.pvob, f.activity("act_one").dbid, &ci));
  EXPECT_EQ(0, co);
  EXPECT_EQ(1, ci);
  // Counts 1..3 recorded in order; a range takes both ends.
  auto in_range = older() ? vob_act_cset_in_range : vob_wkf_activity_cset_in_range;
  uint32_t *links = nullptr, *hashes = nullptr;
  int n = -1, unused = -1;
  ASSERT_EQ(
      0, in_range(f.pvob, f.activity("act_one").dbid, 2, 3, nullptr, &links, &hashes, &n, &unused));
  ASSERT_EQ(2, n);
  tbs_oid_t d1, e1;
  ASSERT_EQ(0, vob_obj_get_oid(f.cvob1, f.activity("act_one").versions[1].elem, &d1));
  ASSERT_EQ(0, vob_obj_get_oid(f.cvob2, f.activity("act_one").versions[2].elem, &e1));
  EXPECT_EQ(tbs_oid_to_hash32(&d1), hashes[0]);
  EXPECT_EQ(tbs_oid_to_hash32(&e1), hashes[1]);
  vob_vob_h_t_struct* vobs[2] = {};
  uint32_t dbids[2] = {};
  int missing = -1;
  ASSERT_EQ(0, vob_hlink_hlinkhs_get_objs(f.pvob, links, n, 1, 1, vobs, dbids, &missing));
  EXPECT_EQ(0, missing);
  EXPECT_EQ(f.activity("act_one").versions[1].ver, dbids[0]);
  EXPECT_EQ(f.cvob2, vobs[1]);
  stg_free(links);
  stg_free(hashes);
  ASSERT_EQ(
      0, in_range(f.pvob, f.activity("act_one").dbid, 4, 9, nullptr, &links, &hashes, &n, &unused));
  EXPECT_EQ(0, n);
}

TEST_P(VobWkfAct, ComponentCountsSkipVersionsOutsideComponents) {
  auto modcnts = older() ? vob_act_get_vob_modcnts : vob_wkf_activity_get_vob_modcnts;
  struct Case {
    const char* act;
    std::vector<std::pair<std::string, uint32_t>> expect;  // component, count
  };
  const Case cases[] = {
      {"act_one", {{"ca", 2}, {"cb", 3}}},
      {"act_two", {{"ca", 3}}},  // loose is in no component
      {"act_empty", {}},
  };
  for (const auto& c : cases) {
    tbs_oid_t *crdes = nullptr, *vob_oids = nullptr;
    uint32_t* counts = nullptr;
    int n = -1;
    ASSERT_EQ(0, modcnts(f.pvob, f.activity(c.act).dbid, nullptr, &crdes, &vob_oids, &counts, &n));
    ASSERT_EQ(c.expect.size(), static_cast<size_t>(n)) << c.act;
    for (int i = 0; i < n; i++) {
      const auto& comp = f.component(c.expect[i].first);
      tbs_oid_t root, family;
      ASSERT_EQ(0, vob_obj_get_oid(comp.root_vob, comp.root, &root));
      ASSERT_EQ(0, vob_ob_get_vob_oid(comp.root_vob, &family));
      EXPECT_TRUE(tbs_oid_eq(&root, &crdes[i])) << c.act << " " << i;
      EXPECT_TRUE(tbs_oid_eq(&family, &vob_oids[i])) << c.act << " " << i;
      EXPECT_EQ(c.expect[i].second, counts[i]) << c.act << " " << i;
    }
    stg_free(crdes);
    stg_free(vob_oids);
    stg_free(counts);
  }
}

TEST_P(VobWkfAct, RecordingAgainKeepsThePlaceAndRaisesTheCount) {
  auto add = older() ? vob_act_cset_add_ver : vob_wkf_activity_cset_add_ver;
  auto rm = older() ? vob_act_cset_rm_ver : vob_wkf_activity_cset_rm_ver;
  const auto& one = f.activity("act_one");
  ASSERT_EQ(0, add(f.pvob, one.dbid, f.cvob1, one.versions[0].ver, 0, nullptr, &ev));
  EXPECT_EQ(vers_of("act_one"), cset(one.dbid).vers);
  uint32_t *links = nullptr, *hashes = nullptr;
  int n = -1;
  auto in_range = older() ? vob_act_cset_in_range : vob_wkf_activity_cset_in_range;
  ASSERT_EQ(0, in_range(f.pvob, one.dbid, 4, 4, nullptr, &links, &hashes, &n, nullptr));
  EXPECT_EQ(1, n);
  stg_free(links);
  stg_free(hashes);
  ASSERT_EQ(0, rm(f.pvob, one.dbid, f.cvob1, one.versions[0].ver, 0, nullptr, &ev));
  std::vector<uint32_t> rest = vers_of("act_one");
  rest.erase(rest.begin());
  EXPECT_EQ(rest, cset(one.dbid).vers);
  EXPECT_EQ(VOB_ST_NOT_FOUND, rm(f.pvob, one.dbid, f.cvob1, one.versions[0].ver, 0, nullptr, &ev));
}

// Recording and removing find a version's entry among many of other
// elements, and also where its element's hash is unknown (0, as a loaded
// record may hold): the count is raised in its place, the entry removed.
TEST_P(VobWkfAct, AVersionsEntryIsFoundAmongOthersAndWithAnUnknownHash) {
  auto add = older() ? vob_act_cset_add_ver : vob_wkf_activity_cset_add_ver;
  auto rm = older() ? vob_act_cset_rm_ver : vob_wkf_activity_cset_rm_ver;
  const auto& one = f.activity("act_one");
  const auto& two = f.activity("act_two");
  // act_one also records act_two's versions, after its own.
  for (const auto& v : two.versions)
    ASSERT_EQ(0, add(f.pvob, one.dbid, v.vob, v.ver, 0, nullptr, &ev));
  std::vector<uint32_t> all = vers_of("act_one");
  for (const auto& v : two.versions) all.push_back(v.ver);
  ASSERT_EQ(all, cset(one.dbid).vers);
  vob_ob_end_reads();
  db_handle_t* d = f.pvob->db;
  ASSERT_EQ(0, db_start_trans(d, 2, 1));
  int32_t n = 0;
  wkf_cset_entry_t* e = nullptr;
  ASSERT_EQ(0, db_wkf_activity_get_changeset(d, one.dbid, &n, &e));
  std::vector<wkf_cset_entry_t> es(e, e + n);
  db_wkf_activity_free_changeset(d, n, e);
  es[1].number &= 0xFFFFFFFFu;
  ASSERT_EQ(0, db_wkf_activity_set_changeset(d, one.dbid, n, es.data()));
  ASSERT_EQ(0, db_end_trans(d));
  const auto& second = one.versions[1];
  ASSERT_EQ(0, add(f.pvob, one.dbid, second.vob, second.ver, 0, nullptr, &ev));
  EXPECT_EQ(all, cset(one.dbid).vers);
  const auto& last = two.versions.back();
  ASSERT_EQ(0, add(f.pvob, one.dbid, last.vob, last.ver, 0, nullptr, &ev));
  EXPECT_EQ(all, cset(one.dbid).vers);
  ASSERT_EQ(0, rm(f.pvob, one.dbid, second.vob, second.ver, 0, nullptr, &ev));
  ASSERT_EQ(0, rm(f.pvob, one.dbid, last.vob, last.ver, 0, nullptr, &ev));
  all.erase(all.begin() + 1);
  all.pop_back();
  EXPECT_EQ(all, cset(one.dbid).vers);
  EXPECT_EQ(VOB_ST_NOT_FOUND, rm(f.pvob, one.dbid, second.vob, second.ver, 0, nullptr, &ev));
}

// A version recorded again, whether it lives in the activity's repository
// or in another, is found by its hyperlink's far end in the write that
// records it: the entry keeps its place and hyperlink, takes the new kind
// and the next count, and the change set does not grow.
TEST_P(VobWkfAct, RecordingAgainFindsTheEntryHereAndElsewhere) {
  auto add = older() ? vob_act_cset_add_ver : vob_wkf_activity_cset_add_ver;
  auto has_cos = older() ? vob_act_cset_has_cos : vob_wkf_activity_cset_has_cos;
  auto in_range = older() ? vob_act_cset_in_range : vob_wkf_activity_cset_in_range;
  const uint32_t act = f.activity("act_one").dbid;
  uint32_t root = 0, here = 0, v_here = 0;
  std::string why;
  ASSERT_EQ(0, vob_ob_get_wk_obj(f.pvob, VOB_WKOBJ_ROOT_DIR, &root));
  ASSERT_EQ(0, f.add_element(f.pvob, root, "again", 0, &here, &why)) << why;
  ASSERT_EQ(0, f.add_version(act, f.pvob, here, &v_here, &why)) << why;
  const std::vector<uint32_t> want = vers_of("act_one");
  const auto& far = f.activity("act_one").versions[2];
  ASSERT_EQ(f.cvob2, far.vob);
  struct Case {
    vob_vob_h_t_struct* vob;
    uint32_t ver;
    uint32_t count;  // the count the new record takes
  };
  const Case cases[] = {{f.pvob, v_here, 5}, {far.vob, far.ver, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    uint32_t* before = nullptr;
    uint32_t* hashes = nullptr;
    int n = -1;
    ASSERT_EQ(0, in_range(f.pvob, act, 0, 0xFFFFFFFFu, nullptr, &before, &hashes, &n, nullptr));
    std::vector<uint32_t> links(before, before + n);
    stg_free(before);
    stg_free(hashes);
    ASSERT_EQ(0, add(f.pvob, act, c.vob, c.ver, 1, nullptr, &ev));
    EXPECT_EQ(want, cset(act).vers);
    int co = -1;
    ASSERT_EQ(0, has_cos(f.pvob, act, &co));
    EXPECT_EQ(1, co);
    uint32_t* got = nullptr;
    ASSERT_EQ(0, in_range(f.pvob, act, c.count, c.count, nullptr, &got, &hashes, &n, nullptr));
    ASSERT_EQ(1, n);
    EXPECT_NE(links.end(), std::find(links.begin(), links.end(), got[0]));
    vob_vob_h_t_struct* v = nullptr;
    uint32_t d = 0;
    int un = -1;
    ASSERT_EQ(0, vob_hlink_hlinkh_get_one_obj(f.pvob, got[0], 1, 1, &v, &d, &un));
    EXPECT_EQ(c.vob, v);
    EXPECT_EQ(c.ver, d);
    stg_free(got);
    stg_free(hashes);
  }
}

// Recorded inside a change of the activity's repository, a version of
// another repository gets its end of the hyperlink only once the change is
// written: a dropped change leaves neither the entry nor that end.
TEST_P(VobWkfAct, InsideAChangeTheVersionsEndFollowsTheWrite) {
  auto add = older() ? vob_act_cset_add_ver : vob_wkf_activity_cset_add_ver;
  const auto& one = f.activity("act_one");
  const auto& two = f.activity("act_two");
  // The ChangeSet hyperlinks at the version's end, in its repository.
  auto links_at = [](vob_vob_h_t_struct* h, uint32_t ver) {
    uint32_t type = 0, link[8];
    int n = -1;
    vob_cursor_h_t_struct* cursor = nullptr;
    EXPECT_EQ(0, vob_ob_get_wk_obj(h, VOB_WKOBJ_HLTYPE_CHANGE_SET, &type));
    EXPECT_EQ(0, vob_obj_next_hlinks(h, ver, type, 0, &cursor, 8, link, &n));
    if (cursor) vob_ob_cursor_close(h, &cursor);
    return n;
  };
  std::vector<uint32_t> want = vers_of("act_one");
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    const auto& v = two.versions[keep ? 1 : 0];
    ASSERT_NE(f.pvob, v.vob);
    const int before = links_at(v.vob, v.ver);
    ASSERT_EQ(0, vob_change_begin(f.pvob));
    ASSERT_EQ(0, add(f.pvob, one.dbid, v.vob, v.ver, 1, nullptr, &ev));
    EXPECT_EQ(before, links_at(v.vob, v.ver));
    ASSERT_EQ(0, vob_change_end(f.pvob, keep ? 1 : 0));
    if (keep) want.push_back(v.ver);
    EXPECT_EQ(want, cset(one.dbid).vers);
    EXPECT_EQ(before + (keep ? 1 : 0), links_at(v.vob, v.ver));
  }
}

// A change that gathers its change sets writes each once, at its end: its
// adds and drops see each other's work meanwhile (a version recorded again
// keeps its place), the stored set stays as it was until the write, a kept
// change stores what its calls saw and a dropped one leaves the set alone.
TEST_P(VobWkfAct, AGatheringChangeWritesItsChangeSetsOnceAtItsEnd) {
  auto add = older() ? vob_act_cset_add_ver : vob_wkf_activity_cset_add_ver;
  auto rm = older() ? vob_act_cset_rm_ver : vob_wkf_activity_cset_rm_ver;
  const auto& one = f.activity("act_one");
  const auto& two = f.activity("act_two");
  const uint32_t empty = f.activity("act_empty").dbid;
  // The entries as stored, read in the change's transaction when one is open.
  auto stored = [&](uint32_t act) {
    std::vector<wkf_cset_entry_t> es;
    EXPECT_EQ(0, vob__call(f.pvob, 1, [&](db_handle_t* d) {
                int32_t n = 0;
                wkf_cset_entry_t* e = nullptr;
                int s = db_wkf_activity_get_changeset(d, act, &n, &e);
                if (s == 0) es.assign(e, e + n);
                if (e) db_wkf_activity_free_changeset(d, n, e);
                return s;
              }));
    return es;
  };
  auto same = [](const std::vector<wkf_cset_entry_t>& a, const std::vector<wkf_cset_entry_t>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
             return x.number == y.number && x.kind == y.kind && x.obj == y.obj;
           });
  };
  const auto one_before = stored(one.dbid), empty_before = stored(empty);
  std::vector<uint32_t> want = vers_of("act_one");
  want.erase(want.begin() + 1);
  for (const auto& v : two.versions) want.push_back(v.ver);
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    ASSERT_EQ(0, vob_change_begin(f.pvob));
    ASSERT_EQ(0, vob_change_gather_csets(f.pvob));
    for (const auto& v : two.versions)
      ASSERT_EQ(0, add(f.pvob, one.dbid, v.vob, v.ver, 1, nullptr, &ev));
    const auto& first = two.versions[0];
    ASSERT_EQ(0, add(f.pvob, one.dbid, first.vob, first.ver, 0, nullptr, &ev));
    ASSERT_EQ(0, add(f.pvob, empty, first.vob, first.ver, 1, nullptr, &ev));
    const auto& gone = one.versions[1];
    ASSERT_EQ(0, rm(f.pvob, one.dbid, gone.vob, gone.ver, 0, nullptr, &ev));
    EXPECT_EQ(want, cset(one.dbid).vers);
    EXPECT_EQ(std::vector<uint32_t>{first.ver}, cset(empty).vers);
    EXPECT_TRUE(same(one_before, stored(one.dbid)));
    EXPECT_TRUE(same(empty_before, stored(empty)));
    ASSERT_EQ(0, vob_change_end(f.pvob, keep ? 1 : 0));
    if (!keep) {
      EXPECT_TRUE(same(one_before, stored(one.dbid)));
      EXPECT_TRUE(same(empty_before, stored(empty)));
      EXPECT_EQ(vers_of("act_one"), cset(one.dbid).vers);
      continue;
    }
    EXPECT_EQ(want, cset(one.dbid).vers);
    EXPECT_EQ(std::vector<uint32_t>{first.ver}, cset(empty).vers);
    // The version recorded again holds the newest count, and its last kind.
    const auto es = stored(one.dbid);
    ASSERT_EQ(want.size(), es.size());
    auto count = [](const wkf_cset_entry_t& e) { return uint32_t(e.number & 0xFFFFFFFFu); };
    const auto& again = es[want.size() - two.versions.size()];
    for (const auto& e : es)
      if (&e != &again) {
        EXPECT_LT(count(e), count(again));
      }
    EXPECT_EQ(1u, again.kind);
    EXPECT_EQ(2u, es.back().kind);
  }
  // Outside a change there is nothing to gather, and a nested change
  // leaves the sets to the change around it.
  EXPECT_EQ(VOB_ST_INVALID, vob_change_gather_csets(f.pvob));
  ASSERT_EQ(0, vob_change_begin(f.pvob));
  ASSERT_EQ(0, vob_change_begin(f.pvob));
  EXPECT_EQ(VOB_ST_FAIL, vob_change_gather_csets(f.pvob));
  const auto& v = two.versions[1];
  ASSERT_EQ(0, add(f.pvob, empty, v.vob, v.ver, 1, nullptr, &ev));
  EXPECT_EQ(2u, stored(empty).size());
  ASSERT_EQ(0, vob_change_end(f.pvob, 1));
  ASSERT_EQ(0, vob_change_end(f.pvob, 0));
}

TEST_P(VobWkfAct, AVersionOfARepositoryWithoutTheLinkTypeIsRefusedWithoutAChange) {
  vob_vob_h_t_struct* plain = nullptr;
  ASSERT_EQ(0, vob_ob_create_fl_schema((home / "var/plain.vbs").c_str(), "/vobs/plain", "", 0, 0,
                                       &plain));
  uint32_t root = 0, ver = 0;
  ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(plain, &root));
  ASSERT_EQ(0, vob_elem_idstr_to_version(plain, root, "/main/0", &ver));
  auto add = older() ? vob_act_cset_add_ver : vob_wkf_activity_cset_add_ver;
  const auto& one = f.activity("act_one");
  EXPECT_EQ(VOB_ST_NOT_FOUND, add(f.pvob, one.dbid, plain, ver, 0, nullptr, &ev));
  EXPECT_EQ(vers_of("act_one"), cset(one.dbid).vers);
  // The count did not move either.
  auto in_range = older() ? vob_act_cset_in_range : vob_wkf_activity_cset_in_range;
  uint32_t *links = nullptr, *hashes = nullptr;
  int n = -1;
  ASSERT_EQ(0, in_range(f.pvob, one.dbid, 4, 100, nullptr, &links, &hashes, &n, nullptr));
  EXPECT_EQ(0, n);
}

TEST_P(VobWkfAct, VersionsOfARemovedRepositoryAreUnreadable) {
  ASSERT_EQ(0, vob_ob_remove_vob("/vobs/m_cvob2"));
  Cset one = cset(f.activity("act_one").dbid);
  EXPECT_EQ(1, one.unreadable);
  EXPECT_EQ(2u, one.vers.size());
}

// Entries whose versions live in the activity's own repository are read
// with the change set; those of other repositories, and a version deleted
// behind the library's back (its hyperlink left), read as before.
TEST_P(VobWkfAct, VersionsHereElsewhereAndGoneInOneChangeSet) {
  uint32_t act = f.activity("act_one").dbid, root = 0, e1 = 0, e2 = 0, v1 = 0, v2 = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(f.pvob, VOB_WKOBJ_ROOT_DIR, &root));
  std::string why;
  ASSERT_EQ(0, f.add_element(f.pvob, root, "here1", 0, &e1, &why)) << why;
  ASSERT_EQ(0, f.add_element(f.pvob, root, "here2", 0, &e2, &why)) << why;
  ASSERT_EQ(0, f.add_version(act, f.pvob, e1, &v1, &why)) << why;
  ASSERT_EQ(0, f.add_version(act, f.pvob, e2, &v2, &why)) << why;
  std::vector<uint32_t> want = vers_of("act_one");
  Cset all = cset(act);
  EXPECT_EQ(want, all.vers);
  EXPECT_EQ(0, all.unreadable);
  EXPECT_EQ(f.pvob, all.vobs.back());
  EXPECT_EQ(f.cvob2, all.vobs[2]);

  ASSERT_EQ(0, vob__call(f.pvob, 2, [&](db_handle_t* d) { return vob__st(db_obj_delete(d, v1)); }));
  Cset left = cset(act);
  want.erase(want.end() - 2);
  EXPECT_EQ(want, left.vers);
  EXPECT_EQ(1, left.unreadable);
  // The same through the hyperlinks of the entries, one end missing.
  auto in_range = older() ? vob_act_cset_in_range : vob_wkf_activity_cset_in_range;
  uint32_t *links = nullptr, *hashes = nullptr;
  int n = -1;
  ASSERT_EQ(0, in_range(f.pvob, act, 0, 0xFFFFFFFFu, nullptr, &links, &hashes, &n, nullptr));
  ASSERT_EQ(static_cast<int>(want.size()) + 1, n);
  std::vector<vob_vob_h_t_struct*> vobs(static_cast<size_t>(n));
  std::vector<uint32_t> dbids(static_cast<size_t>(n));
  int missing = -1;
  ASSERT_EQ(
      0, vob_hlink_hlinkhs_get_objs(f.pvob, links, n, 1, 1, vobs.data(), dbids.data(), &missing));
  EXPECT_EQ(1, missing);
  EXPECT_EQ(nullptr, vobs[static_cast<size_t>(n) - 2]);
  EXPECT_EQ(v2, dbids.back());
  EXPECT_EQ(f.cvob1, vobs[1]);
  stg_free(links);
  stg_free(hashes);
}

// One read of a change set answers as the single calls: each entry's
// count, kind and version in order, the places of the versions here and
// in other repositories, the activity's count; an entry whose version is
// gone reads as none and the others keep their places.
TEST_P(VobWkfAct, ChangeSetPlacesAnswerAsTheSingleCalls) {
  const int older_kind = older() ? 1 : 0;
  auto in_range = older() ? vob_act_cset_in_range : vob_wkf_activity_cset_in_range;
  uint32_t act = f.activity("act_one").dbid, root = 0, e1 = 0, v1 = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(f.pvob, VOB_WKOBJ_ROOT_DIR, &root));
  std::string why;
  ASSERT_EQ(0, f.add_element(f.pvob, root, "placed_here", 0, &e1, &why)) << why;
  ASSERT_EQ(0, f.add_version(act, f.pvob, e1, &v1, &why)) << why;
  auto read = [&](uint32_t a, std::vector<vob_wkf_cset_place_t>* out, uint32_t* mods) {
    vob_wkf_cset_place_t* rows = nullptr;
    int n = -1;
    int st = vob_wkf_activity_get_cset_places(f.pvob, a, older_kind, nullptr, &rows, &n, mods);
    if (st == 0) out->assign(rows, rows + n);
    stg_free(rows);
    return st;
  };
  for (const char* name : {"act_one", "act_two", "act_empty"}) {
    SCOPED_TRACE(name);
    const uint32_t a = f.activity(name).dbid;
    std::vector<vob_wkf_cset_place_t> rows;
    uint32_t mods = 0;
    ASSERT_EQ(0, read(a, &rows, &mods));
    if (!older()) {
      uint32_t want = 0;
      ASSERT_EQ(0, vob_wkf_activity_get_mod_count(f.pvob, a, &want));
      EXPECT_EQ(want, mods);
    }
    Cset all = cset(a), cos = cset(a, 1);
    ASSERT_EQ(all.vers.size(), rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
      const vob_wkf_cset_place_t& r = rows[i];
      EXPECT_EQ(all.vobs[i], r.vob);
      EXPECT_EQ(all.vers[i], r.ver);
      const bool co = std::find(cos.vers.begin(), cos.vers.end(), r.ver) != cos.vers.end();
      EXPECT_EQ(co ? 2u : 1u, r.kind);
      // The entry recorded at that count is this one.
      uint32_t *links = nullptr, *hashes = nullptr;
      int n = -1;
      ASSERT_EQ(0, in_range(f.pvob, a, r.count, r.count, nullptr, &links, &hashes, &n, nullptr));
      ASSERT_EQ(1, n);
      vob_vob_h_t_struct* v = nullptr;
      uint32_t d = 0;
      int missing = -1;
      ASSERT_EQ(0, vob_hlink_hlinkhs_get_objs(f.pvob, links, 1, 1, 1, &v, &d, &missing));
      EXPECT_EQ(r.ver, d);
      stg_free(links);
      stg_free(hashes);
      ASSERT_EQ(1, r.placed);
      uint32_t elem = 0, br = 0;
      int ck = -1;
      int32_t num = -1;
      ASSERT_EQ(0, vob_ver_get_places(r.vob, 1, &r.ver, &elem, &ck, &br, &num, nullptr));
      EXPECT_EQ(elem, r.elem);
      EXPECT_EQ(ck, r.checked_out);
      EXPECT_EQ(br, r.branch);
      EXPECT_EQ(num, r.number);
    }
  }
  // The version here deleted behind the library's back: its entry stays
  // and reaches nothing; the versions elsewhere are placed still.
  std::vector<vob_wkf_cset_place_t> before, after;
  ASSERT_EQ(0, read(act, &before, nullptr));
  ASSERT_EQ(0, vob__call(f.pvob, 2, [&](db_handle_t* d) { return vob__st(db_obj_delete(d, v1)); }));
  ASSERT_EQ(0, read(act, &after, nullptr));
  ASSERT_EQ(before.size(), after.size());
  EXPECT_EQ(nullptr, after.back().vob);
  EXPECT_EQ(0, after.back().placed);
  EXPECT_EQ(before.back().count, after.back().count);
  for (size_t i = 0; i + 1 < after.size(); i++) {
    EXPECT_EQ(before[i].ver, after[i].ver);
    EXPECT_EQ(1, after[i].placed);
  }
  // Many activities in one read answer as one by one, in order; the read
  // stops at an object that is no activity and says how many it read.
  auto same = [](const vob_wkf_cset_place_t& x, const vob_wkf_cset_place_t& y) {
    return x.count == y.count && x.kind == y.kind && x.vob == y.vob && x.ver == y.ver &&
           x.placed == y.placed && x.checked_out == y.checked_out && x.elem == y.elem &&
           x.branch == y.branch && x.number == y.number;
  };
  const std::vector<uint32_t> few = {
      f.activity("act_two").dbid, act, f.activity("act_empty").dbid, act, root,
      f.activity("act_two").dbid};
  // Runs long enough that the ends are asked across activities, in more
  // than one batch, and past the kept rows.
  std::vector<uint32_t> long_run;
  for (int i = 0; i < 150; i++) long_run.push_back(few[static_cast<size_t>(i % 4)]);
  long_run.push_back(root);
  // An id that names nothing fails its read: the run ends there too.
  const std::vector<uint32_t> gone = {few[0], few[1], 999999u, few[0]};
  struct Run {
    const std::vector<uint32_t>& acts;
    int n, got;
  };
  for (const Run& run : {Run{few, 0, 0}, Run{few, 3, 3}, Run{few, 4, 4}, Run{few, 6, 4},
                         Run{long_run, 120, 120}, Run{long_run, 151, 150}, Run{gone, 4, 2}}) {
    const std::vector<uint32_t>& acts = run.acts;
    const int n = run.n;
    SCOPED_TRACE(n);
    vob_wkf_cset_place_t* many = nullptr;
    std::vector<int> counts(acts.size(), -1);
    std::vector<uint32_t> mods(acts.size(), 0);
    int got = -1;
    ASSERT_EQ(0, vob_wkf_activities_get_cset_places(f.pvob, n, acts.data(), older_kind, nullptr,
                                                    &many, counts.data(), mods.data(), &got));
    EXPECT_EQ(run.got, got);
    size_t at = 0;
    for (int i = 0; i < got; i++) {
      std::vector<vob_wkf_cset_place_t> one;
      uint32_t one_mods = 0;
      ASSERT_EQ(0, read(acts[static_cast<size_t>(i)], &one, &one_mods));
      ASSERT_EQ(static_cast<int>(one.size()), counts[static_cast<size_t>(i)]);
      if (!older()) {
        EXPECT_EQ(one_mods, mods[static_cast<size_t>(i)]);
      }
      for (size_t k = 0; k < one.size(); k++) EXPECT_TRUE(same(one[k], many[at + k]));
      at += one.size();
    }
    stg_free(many);
  }
  // The other scheme's call, and an object that is no activity, are refused.
  std::vector<vob_wkf_cset_place_t> none;
  vob_wkf_cset_place_t* rows = nullptr;
  int n = -1;
  EXPECT_NE(0, vob_wkf_activity_get_cset_places(f.pvob, act, 1 - older_kind, nullptr, &rows, &n,
                                                nullptr));
  EXPECT_NE(0, read(root, &none, nullptr));
  EXPECT_NE(
      0, vob_wkf_activity_get_cset_places(f.pvob, act, older_kind, nullptr, nullptr, &n, nullptr));
}

// A change set whose entries lie mostly in other repositories, in runs
// longer than one lookup read and broken by entries of another repository
// and of this one, with versions deleted behind the library's back inside
// the runs: every read of it answers as each hyperlink followed alone.
TEST_P(VobWkfAct, LongChangeSetsElsewhereAnswerAsEachHyperlinkAlone) {
  const uint32_t act = f.activity("act_empty").dbid;
  uint32_t roots[3] = {0, 0, 0};
  vob_vob_h_t_struct* repos[3] = {f.cvob1, f.cvob2, f.pvob};
  for (int r = 0; r < 3; r++)
    ASSERT_EQ(0, vob_ob_get_wk_obj(repos[r], VOB_WKOBJ_ROOT_DIR, &roots[r]));
  // (repository, how many) in change set order.
  const std::vector<std::pair<int, int>> layout = {{0, 70}, {1, 3}, {2, 2}, {0, 5}, {1, 66}};
  std::vector<std::pair<vob_vob_h_t_struct*, uint32_t>> made;
  std::string why;
  for (const auto& [r, count] : layout)
    for (int i = 0; i < count; i++) {
      const std::string name = "far" + std::to_string(made.size());
      uint32_t e = 0, v = 0;
      ASSERT_EQ(0, f.add_element(repos[r], roots[r], name.c_str(), 0, &e, &why)) << why;
      ASSERT_EQ(0, f.add_version(act, repos[r], e, &v, &why)) << why;
      made.emplace_back(repos[r], v);
    }
  for (size_t k : {size_t{0}, size_t{10}, size_t{63}, size_t{64}, size_t{77}, size_t{140}}) {
    vob_vob_h_t_struct* v = made[k].first;
    const uint32_t ver = made[k].second;
    ASSERT_EQ(0, vob__call(v, 2, [&](db_handle_t* d) { return vob__st(db_obj_delete(d, ver)); }));
  }
  auto in_range = older() ? vob_act_cset_in_range : vob_wkf_activity_cset_in_range;
  uint32_t *links = nullptr, *hashes = nullptr;
  int n = -1;
  ASSERT_EQ(0, in_range(f.pvob, act, 0, 0xFFFFFFFFu, nullptr, &links, &hashes, &n, nullptr));
  ASSERT_EQ(static_cast<int>(made.size()), n);
  std::vector<vob_vob_h_t_struct*> want_vobs;
  std::vector<uint32_t> want_vers;
  int missing = 0;
  for (int i = 0; i < n; i++) {
    vob_vob_h_t_struct* v = nullptr;
    uint32_t d = 0;
    int un = 0;
    ASSERT_EQ(0, vob_hlink_hlinkh_get_one_obj(f.pvob, links[i], 1, 1, &v, &d, &un));
    if (un || !v || !d) {
      missing++;
      continue;
    }
    EXPECT_EQ(made[static_cast<size_t>(i)].first, v);
    want_vobs.push_back(v);
    want_vers.push_back(d);
  }
  stg_free(links);
  stg_free(hashes);
  EXPECT_EQ(6, missing);
  Cset all = cset(act);
  EXPECT_EQ(want_vobs, all.vobs);
  EXPECT_EQ(want_vers, all.vers);
  EXPECT_EQ(1, all.unreadable);
  vob_wkf_cset_place_t* rows = nullptr;
  int count = -1;
  ASSERT_EQ(0, vob_wkf_activity_get_cset_places(f.pvob, act, older() ? 1 : 0, nullptr, &rows,
                                                &count, nullptr));
  ASSERT_EQ(n, count);
  std::vector<vob_vob_h_t_struct*> got_vobs;
  std::vector<uint32_t> got_vers;
  for (int i = 0; i < count; i++)
    if (rows[i].vob) got_vobs.push_back(rows[i].vob), got_vers.push_back(rows[i].ver);
  stg_free(rows);
  EXPECT_EQ(want_vobs, got_vobs);
  EXPECT_EQ(want_vers, got_vers);
}

TEST_P(VobWkfAct, NamesAreRequiredAndUnique) {
  uint32_t made = 0;
  EXPECT_EQ(VOB_ST_INVALID, vob_wkf_activity_create(f.pvob, "", "t", f.stream, &ev, &made));
  EXPECT_EQ(VOB_ST_EXISTS, vob_wkf_activity_create(f.pvob, "act_one", "t", f.stream, &ev, &made));
  EXPECT_EQ(VOB_ST_INVALID, vob_wkf_component_create(f.pvob, "", "x_INITIAL", &ev, &made, nullptr));
  EXPECT_EQ(VOB_ST_INVALID, vob_wkf_component_create(f.pvob, "cx", "", &ev, &made, nullptr));
  EXPECT_EQ(0u, made);
}

TEST_P(VobWkfAct, ComponentsAreListedUnderEitherScheme) {
  std::vector<uint32_t> got;
  vob_cursor_h_t_struct* cursor = nullptr;
  uint32_t ids[2];
  int n = 0, batches = 0;
  uint32_t parent = 0;
  if (older()) {
    ASSERT_EQ(0, vob_ob_get_wk_obj(f.pvob, VOB_WKOBJ_COMPONENT_FOLDER, &parent));
  }
  do {
    int st = older() ? vob_act_next_child_activities(f.pvob, parent, &cursor, 2, ids, &n)
                     : vob_ob_next_objs(f.pvob, 35, &cursor, 2, ids, &n);
    ASSERT_EQ(0, st);
    got.insert(got.end(), ids, ids + n);
    // A batch with entries leaves the cursor open, the last one too.
    if (n) {
      EXPECT_NE(nullptr, cursor);
    }
    ASSERT_LT(++batches, 10);
  } while (n);
  EXPECT_EQ(nullptr, cursor);
  std::vector<uint32_t> expect;
  for (const auto& c : f.components) expect.push_back(c.dbid);
  EXPECT_EQ(expect, got);
  vob_wkf_component_baseline_t* recs = nullptr;
  int count = 0;
  ASSERT_EQ(0,
            vob_wkf_component_get_baseline(f.pvob, f.component("cb").dbid, nullptr, &recs, &count));
  ASSERT_EQ(1, count);
  EXPECT_EQ(f.component("cb").initial, recs[0].baseline);
  stg_free(recs);
}

TEST_P(VobWkfAct, ProjectRepositoryKnowsItsPromotionLevelsAndVariables) {
  uint32_t attype = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(f.pvob, VOB_WKOBJ_ATTYPE_PLEVEL, &attype));
  vob_attype_info_t info{};
  ASSERT_EQ(0, vob_attype_get_info(f.pvob, attype, nullptr, &info));
  std::vector<std::string> levels;
  for (int i = 0; i < info.enum_count; i++)
    levels.emplace_back(info.enums[i].s, static_cast<size_t>(info.enums[i].len));
  EXPECT_EQ((std::vector<std::string>{"REJECTED", "INITIAL", "BUILT", "TESTED", "RELEASED"}),
            levels);
  ASSERT_NE(nullptr, info.deflt);
  EXPECT_EQ("INITIAL", std::string(info.deflt->s, static_cast<size_t>(info.deflt->len)));
  vob_attype_free_info(&info);
  // A component repository has none.
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_ob_get_wk_obj(f.cvob1, VOB_WKOBJ_ATTYPE_PLEVEL, &attype));
  char* value = nullptr;
  ASSERT_EQ(
      0, vob_obj_get_process_var(f.pvob, f.component("cb").dbid, "COMP_ROOT_DIR", nullptr, &value));
  EXPECT_STREQ("cb_root", value);
  stg_free(value);
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_obj_get_process_var(f.pvob, f.component("ca").dbid,
                                                      "COMP_ROOT_DIR", nullptr, &value));
  // A second init changes nothing.
  ASSERT_EQ(0, vob_wkf_ob_init(f.pvob, 1, &ev));
  uint32_t again = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(f.pvob, VOB_WKOBJ_ATTYPE_PLEVEL, &again));
  EXPECT_EQ(attype, again);
}

// The variable of many objects in one read answers as the single reads:
// the text where there is one, null where there is none; an object the
// single read refuses ends the read with its status.
TEST_P(VobWkfAct, ManyObjectsVariableInOneReadAnswersAsSingleReads) {
  const uint32_t cb = f.component("cb").dbid, ca = f.component("ca").dbid;
  const uint32_t objs[] = {ca, cb, ca, cb};
  char* values[4] = {};
  stg_area_t area = stg_create_area(0);
  ASSERT_EQ(0, vob_wkf_objs_get_process_var(f.pvob, 4, objs, "COMP_ROOT_DIR", area, values));
  EXPECT_EQ(nullptr, values[0]);
  EXPECT_STREQ("cb_root", values[1]);
  EXPECT_EQ(nullptr, values[2]);
  EXPECT_STREQ("cb_root", values[3]);
  EXPECT_EQ(0, vob_wkf_objs_get_process_var(f.pvob, 0, nullptr, "COMP_ROOT_DIR", area, values));
  const uint32_t zero[] = {cb, 0};
  EXPECT_NE(0, vob_wkf_objs_get_process_var(f.pvob, 2, zero, "COMP_ROOT_DIR", area, values));
  EXPECT_NE(0, vob_wkf_objs_get_process_var(f.pvob, 1, objs, "", area, values));
  // An object the repository does not hold.
  const uint32_t gone = 0x7ffffff0u;
  char* single = nullptr;
  const int one = vob_obj_get_process_var(f.pvob, gone, "COMP_ROOT_DIR", nullptr, &single);
  stg_free(single);
  const uint32_t with_gone[] = {cb, gone};
  const int many =
      vob_wkf_objs_get_process_var(f.pvob, 2, with_gone, "COMP_ROOT_DIR", area, values);
  if (one == VOB_ST_NOT_FOUND) {
    EXPECT_EQ(0, many);
    EXPECT_EQ(nullptr, values[1]);
  } else {
    EXPECT_EQ(one, many);
  }
  stg_free_area(area);
}

TEST_P(VobWkfAct, RepositoriesCheckCleanAfterChangeSetWork) {
  auto add = older() ? vob_act_cset_add_ver : vob_wkf_activity_cset_add_ver;
  auto rm = older() ? vob_act_cset_rm_ver : vob_wkf_activity_cset_rm_ver;
  const auto& one = f.activity("act_one");
  const auto& e1 = one.versions[2];
  ASSERT_EQ(0, rm(f.pvob, one.dbid, e1.vob, e1.ver, 0, nullptr, &ev));
  ASSERT_EQ(0, add(f.pvob, f.activity("act_empty").dbid, e1.vob, e1.ver, 0, nullptr, &ev));
  vob_ob_close_all();
  for (const char* leaf : {"m_pvob", "m_cvob1", "m_cvob2"}) {
    std::string db = (home / "var" / (std::string(leaf) + ".vbs") / "db").string();
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "check", db + "/vob_db.dbd", db});
    EXPECT_EQ(0, r.status) << leaf << "\n" << r.out << r.err;
  }
}

// Two views known by tag; every other answer of the view library is "none".
tbs_uuid_t view_uuids[2];
int view_by_tag(void*, const char* tag, vob_view_ident_t* v) {
  int i = std::string(tag) == "v1" ? 0 : std::string(tag) == "v2" ? 1 : -1;
  if (i < 0) return VOB_ST_NOT_FOUND;
  v->uuid = view_uuids[i];
  snprintf(v->tag, sizeof v->tag, "%s", tag);
  snprintf(v->host, sizeof v->host, "%s", "localhost");
  snprintf(v->storage, sizeof v->storage, "/views/%s", tag);
  return 0;
}

TEST_P(VobWkfAct, WorkInAViewGoesIntoItsSetActivity) {
  vob_view_hooks_t hooks{};
  hooks.version = VOB_VIEW_HOOKS_VERSION;
  hooks.size = sizeof hooks;
  hooks.view_by_tag = view_by_tag;
  for (auto& u : view_uuids) tbs_uuid_create(&u);
  ASSERT_EQ(0, vob_view_set_hooks(&hooks));
  struct Unhook {
    ~Unhook() { vob_view_set_hooks(nullptr); }
  } unhook;

  const uint32_t act = f.activity("act_empty").dbid;
  uint32_t got = 0;
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_wkf_view_get_activity(f.pvob, "v1", &got));
  ASSERT_EQ(0, vob_wkf_view_set_activity(f.pvob, "v1", act, &ev));
  ASSERT_EQ(0, vob_wkf_view_get_activity(f.pvob, "v1", &got));
  EXPECT_EQ(act, got);
  // Only views and activities.
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_wkf_view_set_activity(f.pvob, "nowhere", act, &ev));
  EXPECT_EQ(1072, vob_wkf_view_set_activity(f.pvob, "v2", f.stream, &ev));

  auto branch = [](vob_vob_h_t_struct* h, uint32_t elem) {
    uint32_t b = 0;
    EXPECT_EQ(0, vob_elem_get_main_branch(h, elem, &b));
    return b;
  };
  auto co = [&](vob_vob_h_t_struct* h, uint32_t elem, const char* view) {
    uint32_t c = 0;
    EXPECT_EQ(0, vob_utl_checkout_pvt(h, nullptr, nullptr, elem, 0, 0, view, VOB_CO_NDATA, nullptr,
                                      0, &ev, nullptr, nullptr, 0, &c));
    return c;
  };
  auto ci = [&](vob_vob_h_t_struct* h, uint32_t elem, const char* view) {
    uint32_t v = 0;
    EXPECT_EQ(0, vob_utl_checkin(h, nullptr, nullptr, elem, branch(h, elem), view, 1, 0, 0, 0, 1, 0,
                                 &ev, &v));
    return v;
  };
  // A checkout in the view (component ca, repository cvob1) is recorded as
  // a checkout, its checkin then in its place.
  const uint32_t d2 = f.activity("act_two").versions[0].elem;
  uint32_t c = co(f.cvob1, d2, "v1");
  EXPECT_EQ(std::vector<uint32_t>{c}, cset(act, 1).vers);
  uint32_t v = ci(f.cvob1, d2, "v1");
  EXPECT_EQ(std::vector<uint32_t>{v}, cset(act).vers);
  EXPECT_TRUE(cset(act, 1).vers.empty());
  // A sub-repository component (cb in cvob2): an uncheckout drops the entry.
  const uint32_t e1 = f.activity("act_one").versions[2].elem;
  c = co(f.cvob2, e1, "v1");
  EXPECT_EQ((std::vector<uint32_t>{v, c}), cset(act).vers);
  ASSERT_EQ(0, vob_utl_uncheckout_srfm(f.cvob2, nullptr, e1, branch(f.cvob2, e1), 0, 0, "v1", &ev));
  EXPECT_EQ(std::vector<uint32_t>{v}, cset(act).vers);
  // Nothing is recorded for an element in no component, in a view without
  // an activity, outside every view, or once the activity is unset.
  ci(f.cvob2, f.loose, (co(f.cvob2, f.loose, "v1"), "v1"));
  ci(f.cvob1, d2, (co(f.cvob1, d2, "v2"), "v2"));
  ci(f.cvob1, d2, (co(f.cvob1, d2, nullptr), nullptr));
  ASSERT_EQ(0, vob_wkf_view_set_activity(f.pvob, "v1", 0, &ev));
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_wkf_view_get_activity(f.pvob, "v1", &got));
  ci(f.cvob1, d2, (co(f.cvob1, d2, "v1"), "v1"));
  EXPECT_EQ(std::vector<uint32_t>{v}, cset(act).vers);
}

// A view tag in the registry with its identity (no storage behind it).
void register_view_tag(const char* tag, const tbs_uuid_t& id) {
  const char* region = nullptr;
  ASSERT_EQ(0, rgy_get_default_region(&region));
  rgy_entry_t e = nullptr;
  ASSERT_EQ(0, rgy_create_entry(RGY_CLASS_VIEW_TAG, nullptr, &e));
  EXPECT_EQ(0, rgy_setstring_in_entry(e, RGY_F_NAME, tag));
  EXPECT_EQ(0, rgy_setstring_in_entry(e, RGY_F_REGION, region));
  EXPECT_EQ(0, rgy_setstring_in_entry(e, RGY_F_HPATH, "/nowhere"));
  EXPECT_EQ(0, rgy_setuuid_in_entry(e, RGY_F_VIEW_UUID, &id));
  EXPECT_EQ(0, rgy_add_entry(RGY_CLASS_VIEW_TAG, e));
  rgy_delete_entry(&e);
}

TEST_P(VobWkfAct, StreamViewsComeInBatchesOfRegisteredIdentities) {
  tbs_uuid_t u1{}, u2{};
  tbs_uuid_create(&u1);
  tbs_uuid_create(&u2);
  register_view_tag("rv1", u1);
  register_view_tag("rv2", u2);
  vob_cursor_h_t_struct* cursor = nullptr;
  tbs_uuid_t got[2];
  int n = -1;
  // No view attached: one empty batch ends the walk.
  ASSERT_EQ(0, vob_wkf_stream_next_views(f.pvob, f.stream, &cursor, 2, got, &n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(nullptr, cursor);
  for (const char* t : {"rv1", "ghost", "rv2"})
    ASSERT_EQ(0, vob_utl_view_set_stream(f.pvob, t, f.stream, &ev));
  std::vector<tbs_uuid_t> walked;
  ASSERT_EQ(0, vob_wkf_stream_next_views(f.pvob, f.stream, &cursor, 2, got, &n));
  ASSERT_EQ(2, n);
  walked.assign(got, got + n);
  // Attached during the walk: not in it.
  ASSERT_EQ(0, vob_utl_view_set_stream(f.pvob, "late", f.stream, &ev));
  for (;;) {
    ASSERT_EQ(0, vob_wkf_stream_next_views(f.pvob, f.stream, &cursor, 2, got, &n));
    walked.insert(walked.end(), got, got + n);
    if (!cursor) break;
  }
  ASSERT_EQ(3u, walked.size());
  EXPECT_TRUE(tbs_uuid_eq(&walked[0], &u1));
  EXPECT_TRUE(tbs_uuid_is_null(&walked[1])) << "a tag no registered view holds";
  EXPECT_TRUE(tbs_uuid_eq(&walked[2], &u2));
  // A walk given up half way is closed like any other.
  ASSERT_EQ(0, vob_wkf_stream_next_views(f.pvob, f.stream, &cursor, 1, got, &n));
  ASSERT_NE(nullptr, cursor);
  EXPECT_EQ(0, vob_ob_cursor_close(f.pvob, &cursor));
  EXPECT_EQ(1072, vob_wkf_stream_next_views(f.pvob, f.stream, &cursor, 0, got, &n));
}

// The stream each view keeps, as a view library would answer.
int kept_stream(void*, const char* tag, size_t size, char* sel) {
  static std::string attached;
  std::string t = tag;
  if (t.rfind("set:", 0) == 0) {
    attached = t.substr(4);
    return 0;
  }
  std::string out = t == "attached" ? attached : t == "gone" ? "stream:nosuch@/vobs/m_pvob" : "";
  if (t == "broken") return 1001;
  if (out.empty()) return VOB_ST_NOT_FOUND;
  snprintf(sel, size, "%s", out.c_str());
  return 0;
}

TEST_P(VobWkfAct, AViewsStreamIsTheOneItsViewLibraryKeeps) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t s = 7;
  // No view library answering: attached to none.
  vob_view_set_hooks(nullptr);
  EXPECT_EQ(0, vob_utl_view_get_stream("attached", nullptr, &h, &s));
  EXPECT_EQ(nullptr, h);
  EXPECT_EQ(0u, s);

  vob_view_hooks_t hooks{};
  hooks.version = VOB_VIEW_HOOKS_VERSION;
  hooks.size = sizeof hooks;
  hooks.get_stream = kept_stream;
  ASSERT_EQ(0, vob_view_set_hooks(&hooks));
  struct Unhook {
    ~Unhook() { vob_view_set_hooks(nullptr); }
  } unhook;
  char usel[1024] = "";
  ASSERT_EQ(0, vob_obj_get_uselector(f.pvob, f.stream, sizeof usel, usel));
  char set[1100];
  snprintf(set, sizeof set, "set:stream:%s", usel);
  ASSERT_EQ(0, kept_stream(nullptr, set, 0, nullptr));
  ASSERT_EQ(0, vob_utl_view_get_stream("attached", nullptr, &h, &s));
  EXPECT_EQ(f.pvob, h);
  EXPECT_EQ(f.stream, s);
  EXPECT_EQ(0, vob_utl_view_get_stream("free", nullptr, &h, &s));
  EXPECT_EQ(0u, s);
  EXPECT_EQ(nullptr, h);
  // A stream that is gone, or a view that cannot answer: failures, not
  // "attached to none".
  EXPECT_NE(0, vob_utl_view_get_stream("gone", nullptr, &h, &s));
  EXPECT_EQ(0u, s);
  EXPECT_EQ(1001, vob_utl_view_get_stream("broken", nullptr, &h, &s));
  EXPECT_EQ(1072, vob_utl_view_get_stream("", nullptr, &h, &s));
}

TEST_P(VobWkfAct, RepositoryPathNameIsItsTag) {
  char tag[1079] = "", pname[1079] = "";
  ASSERT_EQ(0, vob_ob_get_tag(f.cvob1, 0, sizeof tag, tag));
  ASSERT_EQ(0, vob_ob_get_uvob_pname(f.cvob1, sizeof pname, pname));
  EXPECT_STREQ(tag, pname);
  char small[4];
  EXPECT_EQ(1084, vob_ob_get_uvob_pname(f.cvob1, sizeof small, small));
  EXPECT_STREQ("", small);
}

TEST_P(VobWkfAct, BranchTypeIsMadeWithItsScopeAtOnce) {
  uint32_t g = 0, o = 0, again = 0;
  ASSERT_EQ(0, vob_brtype_create_with_pop(f.pvob, "sbr", 1, 1, 0, 96, "text", &ev, &g));
  ASSERT_EQ(0, vob_brtype_create_with_pop(f.pvob, "obr", 0, 1, 0, 0, nullptr, &ev, &o));
  int scope = -1;
  ASSERT_EQ(0, vob_type_get_globalness(f.pvob, g, &scope));
  EXPECT_EQ(1, scope);
  ASSERT_EQ(0, vob_type_get_globalness(f.pvob, o, &scope));
  EXPECT_EQ(0, scope);
  uint32_t found = 0;
  ASSERT_EQ(0, vob_type_lookup(f.pvob, 14, "sbr", &found));
  EXPECT_EQ(g, found);
  EXPECT_NE(0, vob_brtype_create_with_pop(f.pvob, "sbr", 1, 1, 0, 96, nullptr, &ev, &again));
  EXPECT_EQ(1072, vob_brtype_create_with_pop(f.pvob, "pbr", 1, 1, 1, 0, nullptr, &ev, &again));
  EXPECT_EQ(1072, vob_brtype_create_with_pop(f.pvob, "pbr", 2, 1, 0, 0, nullptr, &ev, &again));
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_type_lookup(f.pvob, 14, "pbr", &found));
}

TEST_P(VobWkfAct, AnOlderStreamsRecordTakesTheFieldsItsMaskNames) {
  if (!older()) GTEST_SKIP() << "first-class streams keep their text themselves";
  auto record = [&] {
    vob_act_info_t* info = nullptr;
    EXPECT_EQ(0, vob_act_get_info(f.pvob, f.stream, 0x80 | 0x1, nullptr, &info, nullptr));
    std::string t = info && info->config_spec ? info->config_spec : "<none>";
    t += "|" + std::string(info && info->title ? info->title : "<none>");
    vob_act_free_info(info);
    return t;
  };
  ASSERT_EQ(0, vob_act_update_cspec(f.pvob, f.stream, "wkf\nidentity x\n", &ev));
  const std::string title = record().substr(record().find('|'));
  EXPECT_EQ("wkf\nidentity x\n" + title, record());
  // Only what the mask names changes.
  ASSERT_EQ(0, vob_act_update(f.pvob, f.stream, 0x1, "Titled", "ignored", 0, nullptr, 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, nullptr, nullptr, 0, 0, &ev));
  EXPECT_EQ("wkf\nidentity x\n|Titled", record());
  ASSERT_EQ(0, vob_act_update(f.pvob, f.stream, 0x80, nullptr, "", 0, nullptr, 0, 0, 0, 0, 0, 0, 0,
                              0, 0, 0, nullptr, nullptr, 0, 0, &ev));
  EXPECT_EQ("|Titled", record());
  // Unknown bits and fields named without their value are refused.
  EXPECT_EQ(1072, vob_act_update(f.pvob, f.stream, 0x2, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0, &ev));
  EXPECT_EQ(1072, vob_act_update_cspec(f.pvob, f.stream, nullptr, &ev));
  EXPECT_EQ("|Titled", record());
}

// Streams read ahead for their children: a stream is kept as childless
// exactly when both of its own listings are empty, a batch with a missing
// stream keeps nothing, and a change ends what was kept.
TEST_P(VobWkfAct, StreamsReadAheadAreChildlessAsTheirListingsSay) {
  if (older()) {
    // The older scheme's streams hold activities of their own kind.
    EXPECT_EQ(0, vob_wkf_streams_read_children(f.pvob, 1, &f.stream));
    EXPECT_EQ(0, vob_wkf_stream_kept_childless(f.pvob, f.stream));
    return;
  }
  uint32_t empty1 = 0, parent = 0, leaf = 0, busy = 0, empty2 = 0, act = 0;
  ASSERT_EQ(0, vob_wkf_stream_create_in(f.pvob, "s_empty1", f.stream, 0, &ev, &empty1));
  ASSERT_EQ(0, vob_wkf_stream_create_in(f.pvob, "s_parent", f.stream, 0, &ev, &parent));
  ASSERT_EQ(0, vob_wkf_stream_create_in(f.pvob, "s_leaf", parent, 0, &ev, &leaf));
  ASSERT_EQ(0, vob_wkf_stream_create_in(f.pvob, "s_busy", f.stream, 0, &ev, &busy));
  ASSERT_EQ(0, vob_wkf_activity_create(f.pvob, "s_act", "t", busy, &ev, &act));
  ASSERT_EQ(0, vob_wkf_stream_create_in(f.pvob, "s_empty2", f.stream, 0, &ev, &empty2));
  auto alone = [&](uint32_t s) {
    uint32_t ids[4];
    int streams = -1, acts = -1;
    vob_cursor_h_t_struct* c = nullptr;
    EXPECT_EQ(0, vob_wkf_stream_next_child_streams(f.pvob, s, 0, &c, 4, ids, &streams));
    if (c) vob_ob_cursor_close(f.pvob, &c);
    EXPECT_EQ(0, vob_wkf_stream_next_child_activities(f.pvob, s, &c, 4, ids, &acts));
    if (c) vob_ob_cursor_close(f.pvob, &c);
    return streams == 0 && acts == 0 ? 1 : 0;
  };
  const std::vector<uint32_t> ids = {f.stream, empty1, parent, 0, leaf, busy, empty2};
  const std::vector<int> want = {0, 1, 0, 0, 1, 0, 1};
  ASSERT_EQ(0, vob_wkf_streams_read_children(f.pvob, static_cast<int>(ids.size()), ids.data()));
  for (size_t i = 0; i < ids.size(); i++)
    EXPECT_EQ(want[i], vob_wkf_stream_kept_childless(f.pvob, ids[i])) << i;
  // Asked out of order, and again.
  for (size_t i = ids.size(); i-- > 0;)
    EXPECT_EQ(want[i], vob_wkf_stream_kept_childless(f.pvob, ids[i])) << i;
  for (size_t i = 0; i < ids.size(); i++) {
    if (ids[i]) {
      EXPECT_EQ(want[i], alone(ids[i])) << i;
    }
  }
  // A change ends the read: the stream that gained an activity is asked
  // alone, and so is every other until read ahead again.
  ASSERT_EQ(0, vob_wkf_activity_create(f.pvob, "s_act2", "t", empty1, &ev, &act));
  for (uint32_t id : ids) EXPECT_EQ(0, vob_wkf_stream_kept_childless(f.pvob, id));
  ASSERT_EQ(0, vob_wkf_streams_read_children(f.pvob, static_cast<int>(ids.size()), ids.data()));
  EXPECT_EQ(0, vob_wkf_stream_kept_childless(f.pvob, empty1));
  EXPECT_EQ(0, alone(empty1));
  EXPECT_EQ(1, vob_wkf_stream_kept_childless(f.pvob, empty2));
  // A stream the repository does not hold stops its batch: nothing of it
  // is kept, and the streams ask their own listings.
  ASSERT_EQ(0, vob_wkf_activity_create(f.pvob, "s_act3", "t", busy, &ev, &act));
  const uint32_t with_gone[] = {empty2, 0x7ffffff0u, leaf};
  EXPECT_EQ(0, vob_wkf_streams_read_children(f.pvob, 3, with_gone));
  EXPECT_EQ(0, vob_wkf_stream_kept_childless(f.pvob, empty2));
  EXPECT_EQ(0, vob_wkf_stream_kept_childless(f.pvob, leaf));
  EXPECT_EQ(1, alone(leaf));
  // Nothing is read ahead or answered inside a change.
  ASSERT_EQ(0, vob_wkf_streams_read_children(f.pvob, 1, &leaf));
  ASSERT_EQ(1, vob_wkf_stream_kept_childless(f.pvob, leaf));
  ASSERT_EQ(0, vob_change_begin(f.pvob));
  EXPECT_EQ(0, vob_wkf_stream_kept_childless(f.pvob, leaf));
  EXPECT_EQ(0, vob_wkf_streams_read_children(f.pvob, 1, &leaf));
  EXPECT_EQ(0, vob_wkf_stream_kept_childless(f.pvob, leaf));
  ASSERT_EQ(0, vob_change_end(f.pvob, 1));
  EXPECT_EQ(0, vob_wkf_streams_read_children(f.pvob, 0, nullptr));
  EXPECT_EQ(VOB_ST_INVALID, vob_wkf_streams_read_children(f.pvob, -1, ids.data()));
  EXPECT_EQ(VOB_ST_INVALID, vob_wkf_streams_read_children(f.pvob, 1, nullptr));
  EXPECT_EQ(VOB_ST_INVALID, vob_wkf_streams_read_children(nullptr, 1, ids.data()));
  EXPECT_EQ(0, vob_wkf_stream_kept_childless(nullptr, leaf));
  EXPECT_EQ(0, vob_wkf_stream_kept_childless(f.pvob, 0));
}

TEST_P(VobWkfAct, ObjectsAskedTogetherExistAsEachAskedAlone) {
  // More activities than one engine call asks, a deleted one among them,
  // with ids the repository never held and the no-object id.
  std::vector<uint32_t> ids;
  ASSERT_NO_FATAL_FAILURE(activities_and_strangers(
      "x_act", 65, [](int) { return "t"; }, &ids));
  auto alone = [&](uint32_t o) {
    int found = -1;
    EXPECT_EQ(0, vob_obj_exists(f.pvob, o, &found));
    return found;
  };
  for (int inside = 0; inside < 2; inside++) {
    if (inside) {
      ASSERT_EQ(0, vob_change_begin(f.pvob));
    }
    std::vector<int> found(ids.size(), -1);
    ASSERT_EQ(0, vob_objs_exist(f.pvob, static_cast<int>(ids.size()), ids.data(), found.data()));
    int gone = 0;
    for (size_t i = 0; i < ids.size(); i++) {
      EXPECT_EQ(alone(ids[i]), found[i]) << i;
      gone += found[i] == 0;
    }
    EXPECT_EQ(4, gone);
    if (inside) {
      ASSERT_EQ(0, vob_change_end(f.pvob, 1));
    }
  }
  int one = -1;
  EXPECT_EQ(0, vob_objs_exist(f.pvob, 0, nullptr, nullptr));
  EXPECT_EQ(VOB_ST_INVALID, vob_objs_exist(f.pvob, -1, ids.data(), &one));
  EXPECT_EQ(VOB_ST_INVALID, vob_objs_exist(f.pvob, 1, nullptr, &one));
  EXPECT_EQ(VOB_ST_INVALID, vob_objs_exist(f.pvob, 1, ids.data(), nullptr));
  EXPECT_EQ(VOB_ST_INVALID, vob_objs_exist(nullptr, 1, ids.data(), &one));
}

TEST_P(VobWkfAct, TitlesReadTogetherAreEachOnesOwnRead) {
  // More activities than one engine call reads, a deleted one among them,
  // an empty title, ids the repository never held, the no-object id and a
  // stream.
  std::vector<uint32_t> ids;
  ASSERT_NO_FATAL_FAILURE(activities_and_strangers(
      "t_act", 66, [](int i) { return i == 5 ? std::string() : "title " + std::to_string(i); },
      &ids));
  stg_area_t area = stg_create_area(0);
  ASSERT_NE(nullptr, area);
  for (int inside = 0; inside < 2; inside++) {
    if (inside) {
      ASSERT_EQ(0, vob_change_begin(f.pvob));
    }
    const int n = static_cast<int>(ids.size());
    std::vector<char*> titles(ids.size(), nullptr);
    std::vector<int> sts(ids.size(), -1);
    // What the reads say, together and one by one: the same lines, once.
    std::vector<std::string> said_together, said_alone;
    imsg_set_sink(keep_line, &said_together);
    const int together =
        vob_wkf_activities_get_titles(f.pvob, n, ids.data(), area, titles.data(), sts.data());
    imsg_set_sink(keep_line, &said_alone);
    std::vector<int> alone_sts;
    std::vector<vob_wkf_activity_info_t> infos(ids.size());
    for (size_t i = 0; i < ids.size(); i++)
      alone_sts.push_back(vob_wkf_activity_get_info(f.pvob, ids[i], area, &infos[i]));
    imsg_set_sink(nullptr, nullptr);
    ASSERT_EQ(0, together);
    EXPECT_EQ(said_alone, said_together);
    int failed = 0;
    for (size_t i = 0; i < ids.size(); i++) {
      const vob_wkf_activity_info_t& info = infos[i];
      const int st = alone_sts[i];
      EXPECT_EQ(st, sts[i]) << i;
      if (st == 0) {
        ASSERT_NE(nullptr, titles[i]) << i;
        EXPECT_STREQ(info.headline ? info.headline : "", titles[i]) << i;
      }
      failed += st != 0;
    }
    EXPECT_EQ(5, failed);
    EXPECT_STREQ("title 0", titles[0]);
    EXPECT_STREQ("", titles[6]);  // the empty title, after the inserted id
    if (inside) {
      ASSERT_EQ(0, vob_change_end(f.pvob, 1));
    }
  }
  char* one = nullptr;
  int st = -1;
  EXPECT_EQ(0, vob_wkf_activities_get_titles(f.pvob, 0, nullptr, area, nullptr, nullptr));
  EXPECT_EQ(VOB_ST_INVALID, vob_wkf_activities_get_titles(f.pvob, -1, ids.data(), area, &one, &st));
  EXPECT_EQ(VOB_ST_INVALID,
            vob_wkf_activities_get_titles(f.pvob, 1, ids.data(), nullptr, &one, &st));
  EXPECT_EQ(VOB_ST_INVALID,
            vob_wkf_activities_get_titles(f.pvob, 1, ids.data(), area, nullptr, &st));
  EXPECT_EQ(VOB_ST_INVALID, vob_wkf_activities_get_titles(nullptr, 1, ids.data(), area, &one, &st));
  stg_free_area(area);
}

TEST_P(VobWkfAct, ProjectsReadTogetherAreEachOnesOwnRead) {
  // More streams than one engine call reads (a child stream, its child,
  // the integration stream again and again), with an activity, ids the
  // repository never held and the no-object id among them.
  // (The older scheme's streams are not made by this build: its own one.)
  uint32_t child = f.stream, grandchild = f.stream;
  if (!older()) {
    ASSERT_EQ(0, vob_wkf_stream_create_in(f.pvob, "p_child", f.stream, 0, &ev, &child));
    ASSERT_EQ(0, vob_wkf_stream_create_in(f.pvob, "p_grandchild", child, 0, &ev, &grandchild));
  }
  std::vector<uint32_t> ids;
  for (int i = 0; i < 70; i++)
    ids.push_back(i % 3 == 0 ? f.stream : i % 3 == 1 ? child : grandchild);
  ids.insert(ids.begin() + 4, f.activities[0].dbid);
  ids.insert(ids.begin() + 9, 0x7ffffff0u);
  ids.insert(ids.begin() + 20, 0);
  ids.push_back(0x7ffffff1u);
  ids.push_back(f.stream);
  for (int inside = 0; inside < 2; inside++) {
    if (inside) {
      ASSERT_EQ(0, vob_change_begin(f.pvob));
    }
    std::vector<uint32_t> projects(ids.size(), 7);
    std::vector<int> sts(ids.size(), -1);
    // What the reads say, together and one by one: the same lines, once.
    std::vector<std::string> said_together, said_alone;
    imsg_set_sink(keep_line, &said_together);
    const int together = vob_wkf_streams_get_projects(f.pvob, static_cast<int>(ids.size()),
                                                      ids.data(), projects.data(), sts.data());
    imsg_set_sink(keep_line, &said_alone);
    std::vector<int> alone_sts;
    std::vector<uint32_t> alone_projects(ids.size(), 0);
    for (size_t i = 0; i < ids.size(); i++)
      alone_sts.push_back(vob_wkf_stream_get_project(f.pvob, ids[i], &alone_projects[i]));
    imsg_set_sink(nullptr, nullptr);
    ASSERT_EQ(0, together);
    EXPECT_EQ(said_alone, said_together);
    int failed = 0;
    for (size_t i = 0; i < ids.size(); i++) {
      const int st = alone_sts[i];
      EXPECT_EQ(st, sts[i]) << i;
      if (st == 0) {
        EXPECT_EQ(alone_projects[i], projects[i]) << i;
      }
      failed += st != 0;
    }
    EXPECT_EQ(4, failed);
    EXPECT_EQ(f.project, projects[0]);
    if (inside) {
      ASSERT_EQ(0, vob_change_end(f.pvob, 1));
    }
  }
  uint32_t one = 0;
  int st = -1;
  EXPECT_EQ(0, vob_wkf_streams_get_projects(f.pvob, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(VOB_ST_INVALID, vob_wkf_streams_get_projects(f.pvob, -1, ids.data(), &one, &st));
  EXPECT_EQ(VOB_ST_INVALID, vob_wkf_streams_get_projects(f.pvob, 1, nullptr, &one, &st));
  EXPECT_EQ(VOB_ST_INVALID, vob_wkf_streams_get_projects(f.pvob, 1, ids.data(), nullptr, &st));
  EXPECT_EQ(VOB_ST_INVALID, vob_wkf_streams_get_projects(nullptr, 1, ids.data(), &one, &st));
}

INSTANTIATE_TEST_SUITE_P(Schemes, VobWkfAct,
                         ::testing::Values(MethodScheme::first_class, MethodScheme::older),
                         [](const auto& info) {
                           return info.param == MethodScheme::older ? "Older" : "FirstClass";
                         });

}  // namespace
