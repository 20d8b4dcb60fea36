// The change method's entry points over the real storage side: argument
// order of the legacy words, the count increment, task associations, scans
// whose position went away, bad input, and the schema-54 refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db_api_fixture.h"
#include "db/db_api.h"
#include "tvdb/call.h"
#include "db/db_wkf_api.h"
#include "ks/imsg.h"

namespace fs = std::filesystem;

namespace {

class DbWkfApi : public ::testing::Test, protected DbApiHome {
 protected:
  void Open(int schema) { OpenDb("wkftest", schema); }
  void TearDown() override { CloseDb(); }
  // Runs an updating call in a write transaction of its own, which commits
  // when the call succeeds.
  int32_t Upd(const std::function<int32_t()>& call) {
    if (h->trans_kind) db_end_trans(h);  // a read left open by an earlier call
    EXPECT_EQ(0, db_start_trans(h, 2, 1)) << all();
    int32_t st = call();
    if (st == 0)
      EXPECT_EQ(0, db_end_trans(h)) << all();
    else if (h->trans_kind)
      db_abort_trans(h);
    return st;
  }
  db_dbid_t Obj(int32_t mtype) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t d = 0;
    if (h->trans_kind) db_end_trans(h);
    EXPECT_EQ(0, db_start_trans(h, 2, 1)) << all();
    EXPECT_EQ(0, db_obj_create(h, &oid, mtype, nullptr, 0, 0, nullptr, &d)) << all();
    EXPECT_EQ(0, db_end_trans(h)) << all();
    return d;
  }
};

}  // namespace

TEST_F(DbWkfApi, StreamsActivitiesAndCounts) {
  Open(80);
  db_dbid_t f = Obj(VOB_MTYPE_WKF_FOLDER), p = Obj(VOB_MTYPE_WKF_PROJECT);
  db_dbid_t s = Obj(VOB_MTYPE_WKF_STREAM), a = Obj(VOB_MTYPE_WKF_ACTIVITY);
  wkf_project_info_t pi{f, 0, 0};
  ASSERT_EQ(0, Upd([&] { return db_wkf_project_set_info(h, p, &pi); })) << all();
  wkf_stream_info_t si{nullptr, p, 0, 0};
  ASSERT_EQ(0, Upd([&] { return db_wkf_stream_set_info(h, s, &si); })) << all();
  wkf_activity_info_t ai{nullptr, s, 0, 0};
  ASSERT_EQ(0, Upd([&] { return db_wkf_activity_set_info(h, a, &ai); })) << all();

  // Legacy words: B, C, A in; A, B, C out.
  db_dbid_t wa = 0, wb = 0, wc = 0;
  ASSERT_EQ(0, Upd([&] { return db_wkf_stream_set_legacy_info(h, s, 2, 3, 1); })) << all();
  ASSERT_EQ(0, db_wkf_stream_get_legacy_info(h, s, &wa, &wb, &wc)) << all();
  EXPECT_EQ((std::vector<db_dbid_t>{1, 2, 3}), (std::vector<db_dbid_t>{wa, wb, wc}));

  ASSERT_EQ(0, Upd([&] { return db_wkf_activity_cset_set_count(h, a, 5); })) << all();
  uint32_t count = 0;
  if (h->trans_kind) db_end_trans(h);
  ASSERT_EQ(0, db_start_trans(h, 2, 1));
  for (uint32_t want : {6u, 7u}) {
    ASSERT_EQ(0, db_wkf_activity_increment_cset_count(h, a, &count)) << all();
    EXPECT_EQ(want, count);
  }
  ASSERT_EQ(0, db_end_trans(h));
  EXPECT_EQ(DB_ST_FAIL,
            Upd([&] { return db_wkf_activity_cset_set_count(h, a, 3); }));  // never lowered
  EXPECT_NE(std::string::npos, all().find("Internal error"));
  std::vector<wkf_activity_pair_t> pairs(2);
  int32_t cid = 0, n = 0;
  ASSERT_EQ(0, db_wkf_stream_get_child_activities_with_modcount(h, s, &cid, 2, pairs.data(), &n))
      << all();
  ASSERT_EQ(1, n);
  EXPECT_EQ(a, pairs[0].activity);
  EXPECT_EQ(7u, pairs[0].cset_count);
  EXPECT_EQ(0, cid);

  int32_t kind = -1;
  ASSERT_EQ(0, db_obj_get_wkobj_type(h, 0, &kind));
  EXPECT_EQ(0, kind);
}

TEST_F(DbWkfApi, ScanWhosePositionWasDeletedEndsEmpty) {
  Open(80);
  db_dbid_t f = Obj(VOB_MTYPE_WKF_FOLDER);
  std::vector<db_dbid_t> projects;
  for (int i = 0; i < 3; i++) {
    projects.push_back(Obj(VOB_MTYPE_WKF_PROJECT));
    wkf_project_info_t pi{f, 0, 0};
    ASSERT_EQ(0, Upd([&] { return db_wkf_project_set_info(h, projects.back(), &pi); })) << all();
  }
  int32_t cid = 0, n = 0;
  db_dbid_t out[2];
  ASSERT_EQ(0, db_wkf_folder_get_child_projects(h, f, &cid, 1, out, &n)) << all();
  ASSERT_NE(0, cid);
  if (h->trans_kind) db_end_trans(h);
  ASSERT_EQ(0, db_start_trans(h, 2, 1));
  ASSERT_EQ(0, db_obj_delete(h, projects[0])) << all();
  ASSERT_EQ(0, db_end_trans(h));
  n = -1;
  EXPECT_EQ(0, db_wkf_folder_get_child_projects(h, f, &cid, 1, out, &n)) << all();
  EXPECT_EQ(0, n);
  EXPECT_EQ(0, cid);
}

TEST_F(DbWkfApi, BadInput) {
  Open(80);
  db_dbid_t f = Obj(VOB_MTYPE_WKF_FOLDER);
  int32_t cid = 0, n = 0, missing_cid = 4242;
  db_dbid_t out[2], parent = 0;
  uint32_t flag = 0;
  wkf_cset_entry_t e{};
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t status;
  };
  const Case cases[] = {
      {"negative maximum", [&] { return db_wkf_folder_get_child_folders(h, f, &cid, -1, out, &n); },
       DB_ST_FAIL},
      {"unknown cursor id",
       [&] { return db_wkf_folder_get_all_folders(h, &missing_cid, 2, out, &n); }, DB_ST_FAIL},
      {"negative entry count",
       [&] { return Upd([&] { return db_wkf_activity_set_changeset(h, f, -1, &e); }); },
       DB_ST_FAIL},
      {"parent of the wrong kind",
       [&] {
         db_dbid_t p = Obj(VOB_MTYPE_WKF_PROJECT);
         wkf_project_info_t pi{p, 0, 0};  // a project is no folder
         return Upd([&] { return db_wkf_project_set_info(h, p, &pi); });
       },
       DB_ST_FAIL},
      {"baseline as work task (a scan failing after its cursor was made)",
       [&] {
         db_dbid_t b = Obj(VOB_MTYPE_WKF_BASELINE);
         int32_t fresh = 0;
         return db_work_next_entries(h, b, 0, 0, &fresh, 2, out, &n);
       },
       DB_ST_FAIL},
      {"absent recorded object", [&] { return db_wkf_folder_has_child_objs(h, 999999, &flag); },
       DB_ST_NOT_FOUND},
      {"absent unrecorded object", [&] { return db_wkf_folder_get_info(h, 999999, &parent); },
       DB_ST_FAIL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status, c.call()) << c.what;
    all();
  }
}

TEST_F(DbWkfApi, TasksAssociateAndGoWithTheirLastLink) {
  Open(80);
  db_dbid_t obj = Obj(VOB_MTYPE_WKF_FOLDER);
  char n1[] = "CR-1", n2[] = "CR-2";
  task_info_t tasks[2] = {{0, 1, n1}, {0, 1, n2}};
  ASSERT_EQ(0, Upd([&] { return db_obj_tasks_associate(h, obj, 0, 2, tasks); })) << all();
  EXPECT_NE(0u, tasks[0].dbid);
  EXPECT_NE(0u, tasks[1].dbid);
  EXPECT_NE(tasks[0].dbid, tasks[1].dbid);
  task_info_t got[4] = {};
  int32_t cid = 0, n = 0;
  ASSERT_EQ(0, db_obj_get_tasks(h, obj, 0, &cid, 4, got, &n)) << all();
  ASSERT_EQ(2, n);
  EXPECT_STREQ("CR-1", got[0].name);
  EXPECT_EQ(0, db_obj_free_tasks(h, n, got));
  task_info_t probe{0, 1, n1};
  ASSERT_EQ(0, Upd([&] { return db_obj_task_remove(h, obj, 0, &probe); })) << all();
  db_dbid_t objs[2];
  probe.dbid = 0;
  ASSERT_EQ(0, db_task_get_objs(h, &probe, &cid, 2, objs, &n)) << all();
  EXPECT_EQ(0u, probe.dbid);  // the task went with its last link
  EXPECT_EQ(0, n);
  ASSERT_EQ(0, Upd([&] { return db_obj_tasks_associate(h, obj, 1, 0, nullptr); })) << all();
  ASSERT_EQ(0, db_obj_get_tasks(h, obj, 0, &cid, 4, got, &n)) << all();
  EXPECT_EQ(0, n);
}

TEST_F(DbWkfApi, SchemaFiftyFourRefusesEveryMethodEntryPoint) {
  Open(54);
  int32_t cid = 0, n = 0, i32 = 0;
  uint32_t u32 = 0;
  db_dbid_t d = 0, out[2];
  wkf_stream_info_t si{};
  wkf_activity_info_t ai{};
  wkf_baseline_info_t bi{};
  wkf_project_info_t pi{};
  wkf_cset_entry_t* ce = nullptr;
  wkf_view_assoc_t assoc[1];
  task_info_t ti{0, 1, nullptr};
  char name[] = "x";
  ti.name = name;
  struct Case {
    const char* what;
    std::function<int32_t()> call;
  };
  const Case cases[] = {
      {"folder info", [&] { return db_wkf_folder_get_info(h, 1, &d); }},
      {"folder scan", [&] { return db_wkf_folder_get_all_folders(h, &cid, 2, out, &n); }},
      {"project info", [&] { return Upd([&] { return db_wkf_project_set_info(h, 1, &pi); }); }},
      {"project streams",
       [&] { return db_wkf_project_get_child_streams_rec(h, 1, &cid, 2, out, &n); }},
      {"stream info", [&] { return db_wkf_stream_get_info(h, 1, &si); }},
      {"stream words",
       [&] { return Upd([&] { return db_wkf_stream_set_legacy_info(h, 1, 2, 3, 4); }); }},
      {"stream activities",
       [&] { return db_wkf_stream_get_child_activities_rec(h, 1, &cid, 2, out, &n); }},
      {"activity info", [&] { return Upd([&] { return db_wkf_activity_set_info(h, 1, &ai); }); }},
      {"activity count",
       [&] { return Upd([&] { return db_wkf_activity_increment_cset_count(h, 1, &u32); }); }},
      {"activity view", [&] { return db_wkf_activity_get_view(h, 1, &d); }},
      {"activity change set and count",
       [&] { return db_wkf_activity_get_cset_count(h, 1, 0, &i32, &n, &ce, &u32); }},
      {"activities' change sets and counts",
       [&] {
         db_dbid_t one = 1;
         wkf_cset_entry_t room[1];
         return db_wkf_activities_get_cset_counts(h, &one, 1, 0, &i32, &u32, &n, room, 1, &cid);
       }},
      {"baseline info", [&] { return db_wkf_baseline_get_info(h, 1, &bi); }},
      {"baseline text", [&] { return db_wkf_baseline_get_text(h, 1, &bi); }},
      {"baseline texts", [&] { return db_wkf_baseline_next_texts(h, &cid, 2, out, &bi, &n); }},
      {"baseline texts and OIDs",
       [&] {
         tbs_oid_t oids[2];
         return db_wkf_baseline_next_text_oids(h, &cid, 2, out, oids, &bi, &n);
       }},
      {"timeline list", [&] { return db_wkf_timeline_get_baseline(h, 1, &i32, &ce); }},
      {"component list",
       [&] { return Upd([&] { return db_wkf_component_set_baseline(h, 1, 0, nullptr); }); }},
      {"view stream", [&] { return Upd([&] { return db_wkf_view_set_stream(h, 1, 2); }); }},
      {"view associations",
       [&] { return db_wkf_view_get_all_stream_assocs(h, &cid, 1, assoc, &n); }},
      {"task associate",
       [&] { return Upd([&] { return db_obj_tasks_associate(h, 1, 0, 1, &ti); }); }},
      {"task scan", [&] { return db_task_next_tasks(h, 0, nullptr, &cid, 1, &ti, &n); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DB_ST_FAIL, c.call()) << c.what;
    EXPECT_NE(std::string::npos, all().find("Invalid RPC sent for current schema")) << c.what;
  }
  // What reaches no storage operation, and the releases, still work.
  EXPECT_EQ(0, Upd([&] { return db_obj_tasks_associate(h, 1, 0, 0, nullptr); }));
  EXPECT_EQ(0, db_wkf_stream_free_info(h, &si));
  EXPECT_EQ(0, db_task_free_tasks(h, 0, nullptr));
}

// The call driver's rows reach the entry points: a small tree, its
// listings, the legacy words and a task, as tvdb call prints them.
TEST_F(DbWkfApi, CallDriverRows) {
  Open(80);
  db_shut_all_dbs();
  h = nullptr;
  const char* calls =
      "open_no_trans 2 0\nstart 2 1\n"
      "f = obj_create 36 -\np = obj_create 37 -\ns = obj_create 39 -\ns1 = obj_create 39 -\n"
      "a = obj_create 38 -\nb = obj_create 38 -\n"
      "wkf_project_set $p $f\nwkf_stream_set $s $p top\nwkf_stream_set $s1 $s\n"
      "wkf_activity_set $a $s1 fix\nwkf_activity_set $b $s\nwkf_stream_set_words $s 2 3 1\n"
      "wkf_activity_set_cset $a 7 3 99\ntask_associate $a 0 1 CR-7\n"
      "t = obj_create 40 -\nbl = obj_create 41 -\nwkf_baseline_set $bl $t deps\nend\n"
      "start 1 1\nwkf_project_streams_rec 0 $p 10\nwkf_stream_activities_rec 1 $s 1\n"
      "wkf_stream_activities_rec 1 $s 1\nwkf_stream_words $s\nwkf_activity_cset $a\n"
      "wkf_activity_cset_count $a 28\n"
      "wkf_activities_cset_counts 28 8 $a $b $a\nwkf_activities_cset_counts 28 0 $b $a\n"
      "wkf_activities_cset_counts 28 8 $a $s\n"
      "obj_tasks 2 $a 0 4\nwkobj_type $s\nwkf_baseline_texts 3 10\n"
      "wkf_baseline_text_oids 3 10\nend\nclose\n";
  FILE* in = fmemopen((void*)calls, strlen(calls), "r");
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  int rc = db_call_driver(dir.c_str(), in, out);
  fclose(in);
  fclose(out);
  std::string text(buf, len);
  free(buf);
  EXPECT_EQ(0, rc) << text << all();
  for (const char* want :
       {"wkf_project_streams_rec 0 cursor=0 count=2 id=3 id=4\n",
        " count=1 id=5\nwkf_stream_activities_rec 0 cursor=", " count=1 id=6\n",
        "wkf_stream_words 0 a=1 b=2 c=3\n", "wkf_activity_cset 0 count=1 number=7 kind=3 obj=99\n",
        "wkf_activity_cset_count 0 mtype=28 csets=0 count=1 number=7 kind=3 obj=99\n",
        "wkf_activities_cset_counts 0 done=3 mtype=28 csets=0 count=1 number=7 kind=3 obj=99 "
        "mtype=28 csets=0 count=0 mtype=28 csets=0 count=1 number=7 kind=3 obj=99\n",
        "wkf_activities_cset_counts 0 done=1 mtype=28 csets=0 count=0\n",
        // A stream is no kind this older client knows: it fails as its own read does.
        "wkf_activities_cset_counts 8\n",
        "obj_tasks 0 cursor=0 count=1 task=", "wkf_baseline_texts 0 cursor=0 count=1 id=8 a=deps\n",
        "wkf_baseline_text_oids 0 cursor=0 count=1 id=8 oid="})
    EXPECT_NE(std::string::npos, text.find(want)) << want << "\n" << text;
}

// The walk of baselines with their texts answers as the listing of kind
// baseline and a text read of each do, at every batch size: baselines of a
// timeline and of a component, with and without texts, one in neither set
// (its text read refuses it: owner kind -1, and nothing printed), a
// checkpoint, a deleted one, and other objects between them.
TEST_F(DbWkfApi, BaselineTextWalkAnswersAsTheListingAndTheTextReads) {
  Open(80);
  db_dbid_t tl = Obj(VOB_MTYPE_WKF_TIMELINE), cmp = Obj(VOB_MTYPE_WKF_COMPONENT);
  struct Made {
    db_dbid_t owner;
    const char* text;  // null: never given an info
    int32_t mtype = VOB_MTYPE_WKF_BASELINE;
  };
  const Made made[] = {{tl, "<deps_v1/>"}, {tl, nullptr}, {cmp, ""},
                       {tl, "second"},     {0, nullptr},  {cmp, "c"},
                       {tl, "to delete"},  {tl, "last"},  {0, nullptr, VOB_MTYPE_CHECKPOINT}};
  std::vector<db_dbid_t> bls;
  for (const Made& m : made) {
    Obj(VOB_MTYPE_WKF_ACTIVITY);  // an object between baselines
    // ... and before the last, more than a walk steps over.
    for (int i = 0; m.text && !strcmp(m.text, "last") && i < 5; i++) Obj(VOB_MTYPE_WKF_ACTIVITY);
    bls.push_back(Obj(m.mtype));
    if (!m.owner) continue;
    wkf_baseline_info_t bi{m.owner, 0, const_cast<char*>(m.text), nullptr};
    ASSERT_EQ(0, Upd([&] { return db_wkf_baseline_set_info(h, bls.back(), &bi); })) << all();
  }
  ASSERT_EQ(0, Upd([&] { return db_obj_delete(h, bls[6]); })) << all();

  // What the per-object calls give: the listing, then each text (null where
  // the read refuses).
  std::vector<db_dbid_t> listed;
  int32_t cid = 0, n = 0;
  db_dbid_t buf[64];
  do {
    ASSERT_EQ(0, db_next_objs(h, VOB_MTYPE_WKF_BASELINE, &cid, 3, buf, &n)) << all();
    listed.insert(listed.end(), buf, buf + n);
  } while (cid);
  ASSERT_EQ(8u, listed.size());
  std::vector<std::string> want;
  std::vector<bool> refused;
  for (db_dbid_t b : listed) {
    wkf_baseline_info_t bi{};
    const int32_t st = db_wkf_baseline_get_text(h, b, &bi);
    refused.push_back(st != 0);
    want.push_back(st == 0 && bi.text_a ? bi.text_a : "");
    if (st == 0) db_wkf_baseline_free_info(h, &bi);
  }
  all();
  ASSERT_EQ((std::vector<bool>{false, false, false, false, true, false, false, true}), refused);

  for (int max : {1, 2, 3, 8, 64}) {
    std::vector<db_dbid_t> got;
    std::vector<std::string> texts;
    std::vector<bool> nulls;
    cid = 0;
    int calls = 0;
    do {
      wkf_baseline_info_t infos[64];
      memset(infos, 0x5a, sizeof infos);
      n = -1;
      ASSERT_EQ(0, db_wkf_baseline_next_texts(h, &cid, max, buf, infos, &n)) << all();
      ASSERT_EQ(std::min<int>(max, 8 - (int)got.size()), n) << max;
      for (int i = 0; i < n; i++) {
        got.push_back(buf[i]);
        EXPECT_EQ(0u, infos[i].owner);
        EXPECT_EQ(nullptr, infos[i].text_b);
        const bool no = infos[i].owner_kind == -1;
        EXPECT_TRUE(no || infos[i].owner_kind == 0) << infos[i].owner_kind;
        nulls.push_back(no);
        // No text comes as null, not as an empty one to free.
        if (infos[i].text_a) {
          EXPECT_NE('\0', infos[i].text_a[0]);
        }
        if (no) {
          EXPECT_EQ(nullptr, infos[i].text_a);
        }
        texts.push_back(infos[i].text_a ? infos[i].text_a : "");
        EXPECT_EQ(0, db_wkf_baseline_free_info(h, &infos[i]));
      }
      ASSERT_LT(++calls, 20);
    } while (cid);
    EXPECT_EQ(listed, got) << max;
    EXPECT_EQ(want, texts) << max;
    EXPECT_EQ(refused, nulls) << max;
    EXPECT_EQ("", all()) << max;
  }

  // A walk resumed after its position was deleted goes on with the next.
  cid = 0;
  wkf_baseline_info_t one[1];
  ASSERT_EQ(0, db_wkf_baseline_next_texts(h, &cid, 1, buf, one, &n)) << all();
  ASSERT_EQ(1, n);
  db_wkf_baseline_free_info(h, &one[0]);
  ASSERT_EQ(0, Upd([&] { return db_obj_delete(h, listed[0]); })) << all();
  ASSERT_EQ(0, db_wkf_baseline_next_texts(h, &cid, 1, buf, one, &n)) << all();
  ASSERT_EQ(1, n);
  EXPECT_EQ(listed[1], buf[0]);
  db_wkf_baseline_free_info(h, &one[0]);
  EXPECT_EQ(0, db_cursor_close(h, &cid));
  EXPECT_EQ(0, cid);

  EXPECT_EQ(DB_ST_FAIL, db_wkf_baseline_next_texts(h, &cid, -1, buf, one, &n));
  EXPECT_EQ(DB_ST_FAIL, db_wkf_baseline_next_texts(h, nullptr, 1, buf, one, &n));
  all();

  // With the OIDs: the same walk, each OID as the object's own read gives
  // it, over the baselines left after the deletion.
  listed.erase(listed.begin());
  want.erase(want.begin());
  refused.erase(refused.begin());
  std::vector<std::string> oid_want;
  for (db_dbid_t b : listed) {
    tbs_oid_t o;
    ASSERT_EQ(0, db_obj_get_oid(h, b, &o)) << all();
    oid_want.emplace_back(reinterpret_cast<const char*>(o.bytes), 16);
  }
  for (int max : {1, 3, 64}) {
    std::vector<db_dbid_t> got;
    std::vector<std::string> texts, oid_got;
    std::vector<bool> nulls;
    cid = 0;
    do {
      wkf_baseline_info_t infos[64];
      tbs_oid_t oids[64];
      memset(oids, 0x5a, sizeof oids);
      ASSERT_EQ(0, db_wkf_baseline_next_text_oids(h, &cid, max, buf, oids, infos, &n)) << all();
      for (int i = 0; i < n; i++) {
        got.push_back(buf[i]);
        oid_got.emplace_back(reinterpret_cast<const char*>(oids[i].bytes), 16);
        nulls.push_back(infos[i].owner_kind == -1);
        texts.push_back(infos[i].text_a ? infos[i].text_a : "");
        EXPECT_EQ(0, db_wkf_baseline_free_info(h, &infos[i]));
      }
      ASSERT_LT(got.size(), 20u);
    } while (cid);
    EXPECT_EQ(listed, got) << max;
    EXPECT_EQ(oid_want, oid_got) << max;
    EXPECT_EQ(want, texts) << max;
    EXPECT_EQ(refused, nulls) << max;
    EXPECT_EQ("", all()) << max;
  }
  tbs_oid_t oid1[1];
  EXPECT_EQ(DB_ST_FAIL, db_wkf_baseline_next_text_oids(h, &cid, 1, buf, nullptr, one, &n));
  EXPECT_EQ(DB_ST_FAIL, db_wkf_baseline_next_text_oids(h, nullptr, 1, buf, oid1, one, &n));
  all();
}

TEST_F(DbWkfApi, ChangeSetAndCounterInOneRead) {
  Open(80);
  db_dbid_t f = Obj(VOB_MTYPE_WKF_FOLDER), p = Obj(VOB_MTYPE_WKF_PROJECT);
  db_dbid_t s = Obj(VOB_MTYPE_WKF_STREAM), a = Obj(VOB_MTYPE_WKF_ACTIVITY);
  db_dbid_t loose = Obj(VOB_MTYPE_WKF_ACTIVITY);  // in no stream
  wkf_project_info_t pi{f, 0, 0};
  ASSERT_EQ(0, Upd([&] { return db_wkf_project_set_info(h, p, &pi); })) << all();
  wkf_stream_info_t si{nullptr, p, 0, 0};
  ASSERT_EQ(0, Upd([&] { return db_wkf_stream_set_info(h, s, &si); })) << all();
  char text[] = "long text that the one read leaves unread";
  wkf_activity_info_t ai{text, s, 0, 0};
  ASSERT_EQ(0, Upd([&] { return db_wkf_activity_set_info(h, a, &ai); })) << all();
  wkf_cset_entry_t in[2] = {{1ull << 40, 1, 11}, {2, 3, 12}};
  ASSERT_EQ(0, Upd([&] { return db_wkf_activity_set_changeset(h, a, 2, in); })) << all();
  ASSERT_EQ(0, Upd([&] { return db_wkf_activity_cset_set_count(h, a, 9); })) << all();
  // A change reads the levels from the repository's record, which this
  // bare database has not got: the kinds are asked of as a current client.
  h->client_fl = h->family_fl = 9;

  int32_t m = 0, n = -1;
  wkf_cset_entry_t* e = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, db_wkf_activity_get_cset_count(h, a, VOB_MTYPE_WKF_ACTIVITY, &m, &n, &e, &count))
      << all();
  EXPECT_EQ(VOB_MTYPE_WKF_ACTIVITY, m);
  ASSERT_EQ(2, n);
  EXPECT_EQ(0, memcmp(in, e, sizeof in));
  EXPECT_EQ(9u, count);
  db_wkf_activity_free_changeset(h, n, e);

  // Another kind than the one wanted: its kind, and nothing read.
  ASSERT_EQ(0, db_wkf_activity_get_cset_count(h, s, VOB_MTYPE_WKF_ACTIVITY, &m, &n, &e, &count))
      << all();
  EXPECT_EQ(VOB_MTYPE_WKF_STREAM, m);
  EXPECT_EQ(0, n);
  EXPECT_EQ(nullptr, e);
  EXPECT_EQ(0u, count);

  // An activity in no stream fails as its info does.
  wkf_activity_info_t info{};
  const int32_t info_st = db_wkf_activity_get_info(h, loose, &info);
  EXPECT_NE(0, info_st);
  EXPECT_EQ(info_st,
            db_wkf_activity_get_cset_count(h, loose, VOB_MTYPE_WKF_ACTIVITY, &m, &n, &e, &count));

  // An object that is not there fails as asking its kind fails.
  int32_t kind = 0;
  const int32_t missing_st = db_obj_get_mtype(h, a + 1000, &kind);
  EXPECT_NE(0, missing_st);
  EXPECT_EQ(missing_st, db_wkf_activity_get_cset_count(h, a + 1000, VOB_MTYPE_WKF_ACTIVITY, &m, &n,
                                                       &e, &count));

  // An older client sees the activity as its older kind: not the kind
  // wanted, so nothing is read though the activity has a change set.
  h->client_fl = 6;
  ASSERT_EQ(0, db_wkf_activity_get_cset_count(h, a, VOB_MTYPE_WKF_ACTIVITY, &m, &n, &e, &count))
      << all();
  EXPECT_EQ(VOB_MTYPE_CG_ACTIVITY, m);
  EXPECT_EQ(0, n);
  EXPECT_EQ(nullptr, e);
  EXPECT_EQ(0u, count);
}

// Many activities' change sets and counters in one call answer as the call
// for each does, in order, at every room: other kinds, an empty change set,
// a repeat, a read that fails (an activity in no stream, an object that is
// not there), an older client, and a change set that does not fit.
TEST_F(DbWkfApi, ManyChangeSetsAnswerAsOneByOne) {
  Open(80);
  db_dbid_t f = Obj(VOB_MTYPE_WKF_FOLDER), p = Obj(VOB_MTYPE_WKF_PROJECT);
  db_dbid_t s = Obj(VOB_MTYPE_WKF_STREAM), a = Obj(VOB_MTYPE_WKF_ACTIVITY);
  db_dbid_t b = Obj(VOB_MTYPE_WKF_ACTIVITY), c = Obj(VOB_MTYPE_WKF_ACTIVITY);
  db_dbid_t loose = Obj(VOB_MTYPE_WKF_ACTIVITY);
  wkf_project_info_t pi{f, 0, 0};
  ASSERT_EQ(0, Upd([&] { return db_wkf_project_set_info(h, p, &pi); })) << all();
  wkf_stream_info_t si{nullptr, p, 0, 0};
  ASSERT_EQ(0, Upd([&] { return db_wkf_stream_set_info(h, s, &si); })) << all();
  for (db_dbid_t x : {a, b, c}) {
    wkf_activity_info_t ai{nullptr, s, 0, 0};
    ASSERT_EQ(0, Upd([&] { return db_wkf_activity_set_info(h, x, &ai); })) << all();
  }
  wkf_cset_entry_t in_a[3] = {{1ull << 40, 1, 11}, {2, 3, 12}, {5, 2, 0}};
  wkf_cset_entry_t in_c[1] = {{7, 3, 99}};
  ASSERT_EQ(0, Upd([&] { return db_wkf_activity_set_changeset(h, a, 3, in_a); })) << all();
  ASSERT_EQ(0, Upd([&] { return db_wkf_activity_set_changeset(h, c, 1, in_c); })) << all();
  ASSERT_EQ(0, Upd([&] { return db_wkf_activity_cset_set_count(h, a, 9); })) << all();
  ASSERT_EQ(0, Upd([&] { return db_wkf_activity_cset_set_count(h, b, 3); })) << all();
  // A run of activities made one after another, read along their records'
  // steps; the sixth is in no stream.
  std::vector<db_dbid_t> run;
  for (int i = 0; i < 10; i++) run.push_back(Obj(VOB_MTYPE_WKF_ACTIVITY));
  for (int i = 0; i < 10; i++) {
    if (i == 5) continue;
    wkf_activity_info_t ai{nullptr, s, 0, 0};
    ASSERT_EQ(0, Upd([&] { return db_wkf_activity_set_info(h, run[i], &ai); })) << all();
    wkf_cset_entry_t one[1] = {{(uint64_t)i, 3, run[i]}};
    ASSERT_EQ(0, Upd([&] { return db_wkf_activity_set_changeset(h, run[i], 1, one); })) << all();
  }
  h->client_fl = h->family_fl = 9;
  const db_dbid_t missing = loose + 1000;

  struct Case {
    const char* what;
    int client_fl;
    int32_t want;
    std::vector<db_dbid_t> ids;
  };
  const Case cases[] = {
      {"activities, kinds and a repeat", 9, VOB_MTYPE_WKF_ACTIVITY, {a, s, b, c, a, f}},
      {"the older kind wanted", 9, VOB_MTYPE_CG_ACTIVITY, {a, c}},
      {"an older client", 6, VOB_MTYPE_WKF_ACTIVITY, {c, a}},
      {"an activity in no stream", 9, VOB_MTYPE_WKF_ACTIVITY, {c, b, loose, a}},
      {"an object not there", 9, VOB_MTYPE_WKF_ACTIVITY, {a, missing, c}},
      {"none", 9, VOB_MTYPE_WKF_ACTIVITY, {}},
      {"a run", 9, VOB_MTYPE_WKF_ACTIVITY, {run[0], run[1], run[2], run[3], run[4]}},
      {"a run with gaps",
       9,
       VOB_MTYPE_WKF_ACTIVITY,
       {run[0], run[1], run[2], run[4], run[6], run[7], run[9], run[8]}},
      {"a run in two steps in turn",
       9,
       VOB_MTYPE_WKF_ACTIVITY,
       {run[0], run[2], run[3], run[6], run[7], run[9]}},
      {"a run up to one in no stream",
       9,
       VOB_MTYPE_WKF_ACTIVITY,
       {run[1], run[2], run[3], run[4], run[5], run[6]}},
  };
  for (const Case& k : cases) {
    h->client_fl = k.client_fl;
    for (int32_t room : {0, 1, 2, 3, 4, 16}) {
      SCOPED_TRACE(std::string(k.what) + " room " + std::to_string(room));
      const int32_t n = static_cast<int32_t>(k.ids.size());
      std::vector<int32_t> ms(k.ids.size() + 1, -1), ns(k.ids.size() + 1, -1);
      std::vector<uint32_t> counts(k.ids.size() + 1, 77);
      std::vector<wkf_cset_entry_t> es(static_cast<size_t>(room) + 1);
      int32_t done = -1;
      const int32_t st = db_wkf_activities_get_cset_counts(
          h, k.ids.data(), n, k.want, ms.data(), counts.data(), ns.data(), es.data(), room, &done);
      ASSERT_LE(0, done);
      ASSERT_LE(done, n);
      int32_t at = 0;
      for (int32_t i = 0; i < done; i++) {
        int32_t m = 0, one_n = 0;
        wkf_cset_entry_t* e = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(0, db_wkf_activity_get_cset_count(h, k.ids[i], k.want, &m, &one_n, &e, &count));
        EXPECT_EQ(m, ms[i]) << i;
        EXPECT_EQ(count, counts[i]) << i;
        ASSERT_EQ(one_n, ns[i]) << i;
        ASSERT_LE(at + one_n, room);
        if (one_n) {
          EXPECT_EQ(0, memcmp(e, es.data() + at, sizeof *e * one_n)) << i;
        }
        at += one_n;
        if (e) db_wkf_activity_free_changeset(h, one_n, e);
      }
      if (done == n) {
        EXPECT_EQ(0, st);
        continue;
      }
      // The one it stopped before: a failure as its own call's, or a change
      // set larger than the room left.
      int32_t m = 0, one_n = 0;
      wkf_cset_entry_t* e = nullptr;
      uint32_t count = 0;
      const int32_t one_st =
          db_wkf_activity_get_cset_count(h, k.ids[done], k.want, &m, &one_n, &e, &count);
      if (st) {
        EXPECT_EQ(one_st, st);
        EXPECT_NE(0, one_st);
      } else {
        EXPECT_EQ(0, one_st);
        EXPECT_GT(at + one_n, room);
      }
      if (e) db_wkf_activity_free_changeset(h, one_n, e);
    }
  }
  h->client_fl = 9;

  // Bad arguments are the caller's error.
  int32_t m = 0, nn = 0, done = 0;
  uint32_t count = 0;
  wkf_cset_entry_t e1[1];
  EXPECT_NE(0, db_wkf_activities_get_cset_counts(h, &a, -1, 38, &m, &count, &nn, e1, 1, &done));
  EXPECT_NE(0, db_wkf_activities_get_cset_counts(h, &a, 1, 38, &m, &count, &nn, e1, 1, nullptr));
  EXPECT_NE(0, db_wkf_activities_get_cset_counts(h, &a, 1, 38, &m, &count, &nn, nullptr, 1, &done));
  EXPECT_NE(0, db_wkf_activities_get_cset_counts(h, nullptr, 1, 38, &m, &count, &nn, e1, 1, &done));
  EXPECT_NE(0, db_wkf_activities_get_cset_counts(h, &a, 1, 38, &m, &count, &nn, e1, -1, &done));
  all();
}
