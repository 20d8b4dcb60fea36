// The change method's storage: folder, project and stream trees with their
// listings, activities, timelines, baselines, components, the view
// associations and work entries, tasks, and the schema-54 refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "db/db_cursor.h"
#include "db/db_obj.h"
#include "db/db_schema.h"
#include "db/db_view.h"
#include "db/db_wkf.h"
#include "db_testutil.h"
#include "ks/stg.h"

namespace {

using ids = std::vector<db_dbid_t>;

class DbWkf : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Create();
    Open();
  }
  db_dbid_t New(vob_mtype_t mtype) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t d = 0;
    EXPECT_EQ(0,
              Call([&] { d = db__obj_create_obj_80(h, &oid, mtype, nullptr, 0, 0, nullptr, 0); }))
        << Messages();
    return d;
  }
  db_dbid_t Folder(db_dbid_t parent = 0) {
    db_dbid_t f = New(VOB_MTYPE_WKF_FOLDER);
    if (parent) {
      EXPECT_EQ(0, Call([&] { db__wkf_folder_set_info_80(h, f, &parent); })) << Messages();
    }
    return f;
  }
  db_dbid_t Project(db_dbid_t folder) {
    db_dbid_t p = New(VOB_MTYPE_WKF_PROJECT);
    wkf_project_info_t info{folder, 0, 0};
    EXPECT_EQ(0, Call([&] { db__wkf_project_set_info_80(h, p, &info); })) << Messages();
    return p;
  }
  db_dbid_t Stream(db_dbid_t parent) {
    db_dbid_t s = New(VOB_MTYPE_WKF_STREAM);
    wkf_stream_info_t info{nullptr, parent, 0, 0};
    EXPECT_EQ(0, Call([&] { db__wkf_stream_set_info_80(h, s, &info); })) << Messages();
    return s;
  }
  db_dbid_t Activity(db_dbid_t stream) {
    db_dbid_t a = New(VOB_MTYPE_WKF_ACTIVITY);
    wkf_activity_info_t info{nullptr, stream, 0, 0};
    EXPECT_EQ(0, Call([&] { db__wkf_activity_set_info_80(h, a, &info); })) << Messages();
    return a;
  }
  // Runs a listing to its end, batch by batch; the status of the last call.
  template <class F>
  std::vector<ids> Batches(int max, F list, int* status = nullptr) {
    std::vector<ids> out;
    db_cursor_t* c = nullptr;
    for (int guard = 0; guard < 100; guard++) {
      ids buf((size_t)max + 1);
      int n = -1, r = 0;
      EXPECT_EQ(0, Call([&] { r = list(&c, max, buf.data(), &n); })) << Messages();
      if (status) *status = r;
      buf.resize((size_t)(n < 0 ? 0 : n));
      out.push_back(buf);
      if (!c || r) break;
    }
    if (c) db__cursor_close(h, &c);
    return out;
  }
  template <class F>
  ids All(F list) {
    ids all;
    for (auto& b : Batches(2, list)) all.insert(all.end(), b.begin(), b.end());
    return all;
  }
};

}  // namespace

TEST_F(DbWkf, FolderTreeListings) {
  db_dbid_t r = Folder(), a = Folder(r), a1 = Folder(a), a2 = Folder(a), b = Folder(r);
  auto batches = Batches(2, [&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
    return db__wkf_folder_get_child_folders_rec_80(h, r, c, m, o, n);
  });
  EXPECT_EQ((std::vector<ids>{{a1, a2}, {a, b}}), batches);
  // Projects of a subtree: folder by folder in post-order, the root's last.
  db_dbid_t p1 = Project(a1), p2 = Project(a), p3 = Project(r);
  EXPECT_EQ((ids{p1, p2, p3}), All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              return db__wkf_folder_get_child_projects_rec_80(h, r, c, m, o, n);
            }));
  // Two phases: the child folders, then the projects.
  EXPECT_EQ((std::vector<ids>{{a, b}, {p3}}),
            Batches(2, [&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              return db__wkf_folder_get_child_folders_and_projects_80(h, r, c, m, o, n);
            }));
  uint32_t flag = 9;
  int anc = -1, not_anc = -1;
  ASSERT_EQ(0, Call([&] {
              db__wkf_folder_has_child_objs_80(h, a2, &flag);
              anc = db__wkf_folder_is_ancestor_80(h, r, a2);
              not_anc = db__wkf_folder_is_ancestor_80(h, b, a2);
            }));
  EXPECT_EQ(0u, flag);
  EXPECT_EQ(1, anc);
  EXPECT_EQ(0, not_anc);
  EXPECT_EQ((ids{r, a, a1, a2, b}), All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              db__wkf_folder_get_all_folders_80(h, c, m, o, n);
              return 0;
            }));
}

TEST_F(DbWkf, FolderMovesKeepTheTreeSound) {
  db_dbid_t r = Folder(), a = Folder(r), a1 = Folder(a), b = Folder(r);
  // Under itself or under its own descendant: refused, nothing changed.
  for (db_dbid_t bad : {a, a1}) {
    EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__wkf_folder_set_info_80(h, a, &bad); })) << bad;
    EXPECT_TRUE(Printed("Internal error"));
  }
  db_dbid_t parent = 0, none = 0, project = Project(b);
  ASSERT_EQ(0, Call([&] {
              db__wkf_folder_get_info_80(h, a, &parent);
              db__wkf_folder_set_info_80(h, a, &none);     // 0: unchanged
              db__wkf_folder_set_info_80(h, a, &project);  // not a folder: unchanged
            }));
  EXPECT_EQ(r, parent);
  ASSERT_EQ(0, Call([&] {
              db__wkf_folder_set_info_80(h, a, &b);
              db__wkf_folder_get_info_80(h, a, &parent);
            }))
      << Messages();
  EXPECT_EQ(b, parent);
  EXPECT_EQ((ids{b}), All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              return db__wkf_folder_get_child_folders_80(h, r, c, m, o, n);
            }));
}

// The last (or only) child of a folder moves too: leaving a set as its
// last member is no failure.
TEST_F(DbWkf, TheLastChildMovesOut) {
  db_dbid_t r = Folder(), a = Folder(r), b = Folder(r), c = Folder(a);
  db_dbid_t parent = 0;
  ASSERT_EQ(0, Call([&] {
              db__wkf_folder_set_info_80(h, b, &a);  // b is r's last child
              db__wkf_folder_set_info_80(h, c, &b);  // c was a's only child
              db__wkf_folder_get_info_80(h, c, &parent);
            }))
      << Messages();
  EXPECT_EQ(b, parent);
  EXPECT_EQ((ids{a}), All([&](db_cursor_t** cur, int m, db_dbid_t* o, int* n) {
              return db__wkf_folder_get_child_folders_80(h, r, cur, m, o, n);
            }));
  EXPECT_EQ((ids{b}), All([&](db_cursor_t** cur, int m, db_dbid_t* o, int* n) {
              return db__wkf_folder_get_child_folders_80(h, a, cur, m, o, n);
            }));
}

TEST_F(DbWkf, ResumedListingWhosePositionWasDeleted) {
  db_dbid_t f = Folder();
  db_dbid_t p1 = Project(f), p2 = Project(f);
  Project(f);
  db_cursor_t* c = nullptr;
  db_dbid_t out[2];
  int n = 0, r = -1;
  ASSERT_EQ(0, Call([&] { r = db__wkf_folder_get_child_projects_80(h, f, &c, 1, out, &n); }));
  ASSERT_EQ(p1, out[0]);
  ASSERT_NE(nullptr, c);
  ASSERT_EQ(0, db__obj_delete_obj_80(h, p1));
  ASSERT_EQ(0, Call([&] { r = db__wkf_folder_get_child_projects_80(h, f, &c, 1, out, &n); }));
  EXPECT_EQ(8, r);
  db__cursor_close(h, &c);
  // A position that moved to another folder is gone from this listing too.
  ASSERT_EQ(0, Call([&] { r = db__wkf_folder_get_child_projects_80(h, f, &c, 1, out, &n); }));
  ASSERT_EQ(p2, out[0]);
  db_dbid_t g = Folder();
  wkf_project_info_t moved{g, 0, 0};
  ASSERT_EQ(0, Call([&] { db__wkf_project_set_info_80(h, p2, &moved); }));
  ASSERT_EQ(0, Call([&] { r = db__wkf_folder_get_child_projects_80(h, f, &c, 1, out, &n); }));
  EXPECT_EQ(8, r);
  db__cursor_close(h, &c);
}

TEST_F(DbWkf, ProjectsTemplatesAndTheirStreams) {
  db_dbid_t f = Folder(), g = Folder();
  db_dbid_t p = Project(f), t = Project(f);
  wkf_project_info_t info{g, 0, 0};
  ASSERT_EQ(0, Call([&] { db__wkf_project_template_set_info_80(h, t, &info); })) << Messages();
  ASSERT_EQ(0, Call([&] { db__wkf_project_get_info_80(h, t, &info); }));
  EXPECT_EQ(g, info.folder);
  EXPECT_EQ(1, info.is_template);
  EXPECT_EQ((ids{p}), All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              db__wkf_project_get_all_projects_80(h, c, m, o, n);
              return 0;
            }));
  wkf_project_info_t zero{0, 0, 0};
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__wkf_project_template_set_info_80(h, p, &zero); }));

  // Root stream R with S1 (holding S11) and S2: R first, then post-order.
  db_dbid_t r = Stream(p), s1 = Stream(r), s11 = Stream(s1), s2 = Stream(r);
  EXPECT_EQ((std::vector<ids>{{r, s11}, {s1, s2}}),
            Batches(2, [&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              return db__wkf_project_get_child_streams_rec_80(h, p, c, m, o, n);
            }));
  ASSERT_EQ(0, Call([&] { db__wkf_project_get_info_80(h, p, &info); }));
  EXPECT_EQ(f, info.folder);
  EXPECT_EQ(0, info.is_template);
  EXPECT_EQ(1, info.has_streams);
  db_dbid_t project = 0;
  ASSERT_EQ(0, Call([&] { db__wkf_stream_get_project_80(h, s11, &project); }));
  EXPECT_EQ(p, project);
  // A stream template is never listed with the streams.
  db_dbid_t st = New(VOB_MTYPE_WKF_STREAM);
  wkf_stream_info_t si{nullptr, p, 0, 0};
  ASSERT_EQ(0, Call([&] { db__wkf_stream_template_set_info_80(h, st, &si); })) << Messages();
  ASSERT_EQ(0, Call([&] { db__wkf_stream_get_info_80(h, st, &si); }));
  EXPECT_EQ(p, si.parent);
  EXPECT_EQ(VOB_MTYPE_WKF_PROJECT, si.parent_kind);
  EXPECT_EQ(1, si.is_template);
  db__wkf_stream_free_info_80(&si);
  EXPECT_EQ((ids{r, s1, s11, s2}), All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              db__wkf_stream_get_all_streams_80(h, c, m, o, n);
              return 0;
            }));
}

TEST_F(DbWkf, StreamTreeActivitiesAndWords) {
  db_dbid_t p = Project(Folder());
  db_dbid_t r = Stream(p), s1 = Stream(r), s11 = Stream(s1), s2 = Stream(r);
  db_dbid_t a = Activity(r), b = Activity(s1), c = Activity(s11), d = Activity(s2);
  auto rec = [&](db_dbid_t s) {
    return [&, s](db_cursor_t** cc, int m, db_dbid_t* o, int* n) {
      return db__wkf_stream_get_child_activities_rec_80(h, s, cc, m, o, n);
    };
  };
  EXPECT_EQ((ids{c, b, d, a}), All(rec(r)));
  // An exactly full last batch leaves the scan open for one more, empty, call.
  EXPECT_EQ((std::vector<ids>{{c, b}, {d, a}, {}}), Batches(2, rec(r)));
  // A stream without children: a plain member listing over several calls.
  db_dbid_t a2 = Activity(s2), a3 = Activity(s2);
  EXPECT_EQ((std::vector<ids>{{d, a2}, {a3}}), Batches(2, rec(s2)));
  // A stream under itself or its descendant is refused.
  wkf_stream_info_t loop{nullptr, s11, 0, 0};
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__wkf_stream_set_info_80(h, r, &loop); }));
  // Legacy words: set (1, 2, 3) reads back (3, 1, 2).
  db_dbid_t x = 0, y = 0, z = 0;
  ASSERT_EQ(0, Call([&] {
              db__wkf_stream_set_legacy_info_80(h, s1, 1, 2, 3);
              db__wkf_stream_get_legacy_info_80(h, s1, &x, &y, &z);
            }));
  EXPECT_EQ((ids{3, 1, 2}), (ids{x, y, z}));
  // Text: a null text keeps the stored one.
  char text[] = "stream text";
  wkf_stream_info_t si{text, 0, 0, 0};
  ASSERT_EQ(0, Call([&] { db__wkf_stream_set_info_80(h, s1, &si); }));
  si.text = nullptr;
  ASSERT_EQ(0, Call([&] {
              db__wkf_stream_set_info_80(h, s1, &si);
              db__wkf_stream_get_info_80(h, s1, &si);
            }));
  EXPECT_STREQ("stream text", si.text);
  EXPECT_EQ(r, si.parent);
  EXPECT_EQ(VOB_MTYPE_WKF_STREAM, si.parent_kind);
  db__wkf_stream_free_info_80(&si);
}

TEST_F(DbWkf, ActivityCountersChangeSetsAndTexts) {
  db_dbid_t s = Stream(Project(Folder()));
  db_dbid_t a = Activity(s);
  uint32_t count = 5;
  ASSERT_EQ(0, Call([&] { db__wkf_activity_access_cset_count_80(h, a, 1, &count); }));
  for (uint32_t want : {6u, 7u}) {
    ASSERT_EQ(0, Call([&] {
                db__wkf_activity_access_cset_count_80(h, a, 0, &count);
                count++;
                db__wkf_activity_access_cset_count_80(h, a, 1, &count);
                db__wkf_activity_access_cset_count_80(h, a, 0, &count);
              }));
    EXPECT_EQ(want, count);
  }
  count = 4;
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__wkf_activity_access_cset_count_80(h, a, 1, &count); }));
  ASSERT_EQ(0, Call([&] { db__wkf_activity_access_cset_count_80(h, a, 0, &count); }));
  EXPECT_EQ(7u, count);

  wkf_cset_entry_t in[3] = {{1ull << 40, 1, 11}, {2, 3, 12}, {3, 2, 0xffffffffu}};
  int n = 0;
  wkf_cset_entry_t* got = nullptr;
  int32_t has = 0;
  ASSERT_EQ(0, Call([&] {
              db__wkf_activity_set_changeset_80(h, a, in, 3);
              db__wkf_activity_get_changeset_80(h, a, &n, &got);
              db__wkf_activity_has_changeset_80(h, a, &has);
            }));
  ASSERT_EQ(3, n);
  EXPECT_EQ(0, memcmp(in, got, sizeof in));
  EXPECT_EQ(1, has);
  db__wkf_activity_free_changeset_80(got);
  ASSERT_EQ(0, Call([&] {
              db__wkf_activity_set_changeset_80(h, a, nullptr, 0);
              db__wkf_activity_get_changeset_80(h, a, &n, &got);
              db__wkf_activity_has_changeset_80(h, a, &has);
            }));
  EXPECT_EQ(0, n);
  EXPECT_EQ(0, has);

  char text[] = "fix it";
  wkf_activity_info_t info{text, 0, 0, 0};
  ASSERT_EQ(0, Call([&] { db__wkf_activity_set_info_80(h, a, &info); }));
  info = {nullptr, 0, 0, 0};  // a null text keeps the stored one
  ASSERT_EQ(0, Call([&] {
              db__wkf_activity_set_info_80(h, a, &info);
              db__wkf_activity_get_info_80(h, a, &info);
            }));
  EXPECT_STREQ("fix it", info.text);
  EXPECT_EQ(s, info.stream);
  EXPECT_EQ(7u, info.cset_count);
  db__wkf_activity_free_info_80(&info);
  db_dbid_t view = 9;
  ASSERT_EQ(0, Call([&] { db__wkf_activity_get_view_80(h, a, &view); }));
  EXPECT_EQ(0u, view);
}

// The batched read gives each activity's change set as the read of one
// gives it, short ones and one too long for a read's own room alike, and
// stops before a change set that does not fit what room is left.
TEST_F(DbWkf, BatchedChangeSetsReadAsEachAlone) {
  db_dbid_t s = Stream(Project(Folder()));
  const int sizes[] = {3, 0, 100, 1};
  std::vector<db_dbid_t> acts;
  std::vector<std::vector<wkf_cset_entry_t>> sets;
  for (int size : sizes) {
    db_dbid_t a = Activity(s);
    std::vector<wkf_cset_entry_t> e;
    for (int i = 0; i < size; i++)
      e.push_back({(uint64_t)(1000 * a + i) << 20, (uint32_t)(i % 3), (uint32_t)(a + i)});
    ASSERT_EQ(0, Call([&] { db__wkf_activity_set_changeset_80(h, a, e.data(), size); }));
    acts.push_back(a);
    sets.push_back(e);
  }
  const int n = (int)acts.size();
  // The kind as this database's readers see it.
  const int32_t want = db__obj_compat_mtype_on_get(h, VOB_MTYPE_WKF_ACTIVITY);
  std::vector<int32_t> mtypes(n), ns(n);
  std::vector<uint32_t> counts(n);
  std::vector<wkf_cset_entry_t> rows(200);
  int32_t done = 0;
  ASSERT_EQ(0, Call([&] {
              db__wkf_activities_get_cset_counts_80(h, acts.data(), n, want, mtypes.data(),
                                                    counts.data(), ns.data(), rows.data(),
                                                    (int)rows.size(), &done);
            }));
  ASSERT_EQ(n, done);
  size_t at = 0;
  for (int i = 0; i < n; i++) {
    int one = 0;
    wkf_cset_entry_t* got = nullptr;
    ASSERT_EQ(0, Call([&] { db__wkf_activity_get_changeset_80(h, acts[i], &one, &got); }));
    ASSERT_EQ(sizes[i], one);
    ASSERT_EQ(one, ns[i]);
    EXPECT_EQ(want, mtypes[i]);
    if (one) {
      EXPECT_EQ(0, memcmp(sets[i].data(), got, sizeof(wkf_cset_entry_t) * one)) << i;
      EXPECT_EQ(0, memcmp(got, rows.data() + at, sizeof(wkf_cset_entry_t) * one)) << i;
    }
    db__wkf_activity_free_changeset_80(got);
    at += (size_t)one;
  }
  // Room for 50 rows: the first two fit, the third is left for a later call.
  ASSERT_EQ(0, Call([&] {
              db__wkf_activities_get_cset_counts_80(h, acts.data(), n, want, mtypes.data(),
                                                    counts.data(), ns.data(), rows.data(), 50,
                                                    &done);
            }));
  EXPECT_EQ(2, done);
}

TEST_F(DbWkf, BaselinesTimelinesAndComponents) {
  db_dbid_t s = Stream(Project(Folder()));
  db_dbid_t tl = New(VOB_MTYPE_WKF_TIMELINE), tl2 = New(VOB_MTYPE_WKF_TIMELINE),
            cmp = New(VOB_MTYPE_WKF_COMPONENT);
  db_dbid_t b = New(VOB_MTYPE_WKF_BASELINE);
  db_dbid_t got = 0;
  ASSERT_EQ(0, Call([&] {
              db__wkf_timeline_set_info_80(h, tl, &s);
              db__wkf_timeline_get_info_80(h, tl, &got);
            }))
      << Messages();
  EXPECT_EQ(s, got);

  char x[] = "x", y[] = "y";
  wkf_baseline_info_t bi{cmp, 0, x, nullptr};
  ASSERT_EQ(0, Call([&] {
              db__wkf_baseline_set_info_80(h, b, &bi);
              db__wkf_baseline_get_info_80(h, b, &bi);
            }))
      << Messages();
  EXPECT_EQ(cmp, bi.owner);
  EXPECT_EQ(VOB_MTYPE_WKF_COMPONENT, bi.owner_kind);
  EXPECT_STREQ("x", bi.text_a);
  EXPECT_STREQ("", bi.text_b);
  db__wkf_baseline_free_info_80(&bi);
  // The text alone: no owner read, no second text.
  wkf_baseline_info_t only{9, 9, nullptr, nullptr};
  ASSERT_EQ(0, Call([&] { db__wkf_baseline_get_text_80(h, b, &only); })) << Messages();
  EXPECT_EQ(0u, only.owner);
  EXPECT_EQ(0, only.owner_kind);
  EXPECT_STREQ("x", only.text_a);
  EXPECT_EQ(nullptr, only.text_b);
  db__wkf_baseline_free_info_80(&only);
  // A timeline joins; a second timeline is ignored; null texts clear.
  for (db_dbid_t owner : {tl, tl2}) {
    bi = {owner, 0, nullptr, y};
    ASSERT_EQ(0, Call([&] {
                db__wkf_baseline_set_info_80(h, b, &bi);
                db__wkf_baseline_get_info_80(h, b, &bi);
              }));
    EXPECT_EQ(tl, bi.owner);
    EXPECT_EQ(VOB_MTYPE_WKF_TIMELINE, bi.owner_kind);
    EXPECT_STREQ("", bi.text_a);
    EXPECT_STREQ("y", bi.text_b);
    db__wkf_baseline_free_info_80(&bi);
  }
  bi = {s, 0, nullptr, nullptr};  // neither timeline nor component
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__wkf_baseline_set_info_80(h, b, &bi); }));

  wkf_baseline_cset_entry_t cs[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  wkf_baseline_cset_entry_t* csg = nullptr;
  int n = 0;
  ASSERT_EQ(0, Call([&] {
              db__wkf_baseline_set_changeset_80(h, b, 4, cs);
              db__wkf_baseline_get_changeset_80(h, b, &n, &csg);
            }));
  ASSERT_EQ(4, n);
  EXPECT_EQ(0, memcmp(cs, csg, sizeof cs));
  db__wkf_baseline_free_changeset_80(csg);

  // Timeline lists keep all 16 bytes; component lists drop the last word.
  wkf_cset_entry_t tle[2] = {{10, 3, 77}, {11, 1, 78}};
  wkf_component_baseline_entry_t ce[2] = {{100, b, 5}, {200, b, 6}};
  wkf_cset_entry_t* tlg = nullptr;
  wkf_component_baseline_entry_t* cg = nullptr;
  int tn = 0, cn = 0;
  uint32_t has = 0;
  ASSERT_EQ(0, Call([&] {
              db__wkf_timeline_set_baseline_80(h, tl, 2, tle);
              db__wkf_timeline_get_baseline_80(h, tl, &tn, &tlg);
              db__wkf_component_set_baseline_80(h, cmp, 2, ce);
              db__wkf_component_get_baseline_80(h, cmp, &cn, &cg);
              db__wkf_stream_has_child_baselines_80(h, s, &has);
            }));
  ASSERT_EQ(2, tn);
  EXPECT_EQ(0, memcmp(tle, tlg, sizeof tle));
  ASSERT_EQ(2, cn);
  EXPECT_EQ(100u, cg[0].time);
  EXPECT_EQ(b, cg[1].baseline);
  EXPECT_EQ(0u, cg[0].unused + cg[1].unused);
  EXPECT_EQ(1u, has);
  db__wkf_timeline_free_baseline_80(tlg);
  db__wkf_component_free_baseline_80(cg);
}

TEST_F(DbWkf, ViewAssociationsAsWorkEntries) {
  db_dbid_t u59 = New(VOB_MTYPE_WKF_FOLDER), u60 = New(VOB_MTYPE_WKF_FOLDER);
  ASSERT_EQ(0, Call([&] {
              db__obj_add_wk_obj_80(h, 59, u59);
              db__obj_add_wk_obj_80(h, 60, u60);
            }));
  db_dbid_t s = Stream(Project(Folder()));
  db_dbid_t a = Activity(s), a2 = Activity(s);
  tbs_uuid_t u{};
  u.bytes[0] = 1;
  db_dbid_t view = 0, e1 = 0, e2 = 0, e3 = 0;
  ASSERT_EQ(0, Call([&] {
              view = db__view_create_view_80(h, &u, "host", "/v");
              db__work_create_entry_80(h, a, 0, view, &e1);
              db__work_create_entry_80(h, a2, 0, view, &e2);  // the view keeps its first activity
              db__work_create_entry_80(h, s, 0, view, &e3);
            }))
      << Messages();
  EXPECT_NE(0u, e1);
  EXPECT_EQ(e1, e2);
  EXPECT_NE(e1, e3);
  db_dbid_t task = 0, user = 0, v = 0;
  ASSERT_EQ(0, Call([&] { db__work_get_entry_80(h, e3, &task, &user, &v); }));
  EXPECT_EQ((ids{s, u60, view}), (ids{task, user, v}));
  auto list = [&](db_dbid_t t, db_dbid_t us, db_dbid_t vw) {
    return [&, t, us, vw](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
      db__work_next_entries_80(h, t, us, vw, c, m, o, n);
      return 0;
    };
  };
  EXPECT_EQ((std::vector<ids>{{e1}, {e3}}), Batches(1, list(0, 0, 0)));
  EXPECT_EQ((ids{e3, e1}), All(list(0, 0, view)));
  EXPECT_EQ((ids{e1}), All(list(a, 0, 0)));
  EXPECT_EQ((ids{e3}), All(list(0, u60, 0)));
  ASSERT_EQ(0, Call([&] { db__work_delete_entry_80(h, e1); }));
  EXPECT_EQ((ids{e3}), All(list(0, 0, view)));
  EXPECT_EQ((ids{view}), All([&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              db__wkf_stream_get_views_80(h, s, c, m, o, n);
              return 0;
            }));
  db_cursor_t* c = nullptr;
  db_dbid_t out[2];
  int n = 0;
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__work_next_entries_80(h, a, u60, 0, &c, 2, out, &n); }));
  if (c) db__cursor_close(h, &c);
}

TEST_F(DbWkf, TasksLiveWhileLinked) {
  db_dbid_t o1 = New(VOB_MTYPE_WKF_FOLDER), o2 = New(VOB_MTYPE_WKF_FOLDER);
  char n1[] = "bug-abc-1", n2[] = "ab-c";
  task_info_t t1{0, 1, n1}, t1b{0, 2, n1}, t2{0, 1, n2};
  ASSERT_EQ(0, Call([&] {
              for (task_info_t* t : {&t1, &t1b, &t2})
                db__task_link_object_80(h, o1, db__task_find_task_80(h, 1, t));
              db__task_link_object_80(h, o2, t1.dbid);
              db__task_link_object_80(h, o2, t1.dbid);  // again: no change
            }))
      << Messages();
  EXPECT_NE(t1.dbid, t1b.dbid);  // same name, another kind
  auto by_obj = [&](db_dbid_t o, uint32_t kind) {
    return All([&, o, kind](db_cursor_t** c, int m, db_dbid_t* out, int* n) {
      db__task_find_tasks_by_obj_80(h, o, kind, c, m, out, n);
      return 0;
    });
  };
  EXPECT_EQ((ids{t1.dbid, t1b.dbid, t2.dbid}), by_obj(o1, 0));
  EXPECT_EQ((ids{t1.dbid, t2.dbid}), by_obj(o1, 1));
  EXPECT_EQ((ids{t1.dbid, t1b.dbid}), All([&](db_cursor_t** c, int m, db_dbid_t* out, int* n) {
              db__task_next_tasks_80(h, 0, "abc", c, m, out, n);
              return 0;
            }));
  ASSERT_EQ(0, Call([&] { db__task_remove_all_from_obj_80(h, o1); }));
  task_info_t probe{0, 2, n1};
  db_dbid_t found = 1;
  ASSERT_EQ(0, Call([&] { found = db__task_find_task_80(h, 0, &probe); }));
  EXPECT_EQ(0u, found);  // its last link went: the task went too
  task_info_t got{};
  ASSERT_EQ(0, Call([&] { db__task_get_task_80(h, t1.dbid, &got); }));  // o2 still holds it
  EXPECT_STREQ("bug-abc-1", got.name);
  db__task_free_task_80(&got);
  EXPECT_EQ((ids{o2}), All([&](db_cursor_t** c, int m, db_dbid_t* out, int* n) {
              db__task_find_objs_by_task_80(h, t1.dbid, c, m, out, n);
              return 0;
            }));
}

TEST_F(DbWkf, GenericDeletionDisconnectsMembers) {
  db_dbid_t f = Folder();
  db_dbid_t p = Project(f);
  db_dbid_t s = Stream(p);
  db_dbid_t a = Activity(s);
  ASSERT_EQ(0, Call([&] { EXPECT_EQ(0, db__obj_delete_obj_80(h, a)); })) << Messages();
  uint32_t flag = 1;
  ASSERT_EQ(0, Call([&] { db__wkf_stream_has_child_activities_80(h, s, &flag); }));
  EXPECT_EQ(0u, flag);
  ASSERT_EQ(0, Call([&] { EXPECT_EQ(0, db__obj_delete_obj_80(h, p)); })) << Messages();
  ASSERT_EQ(0, Call([&] { db__wkf_folder_has_child_objs_80(h, f, &flag); }));
  EXPECT_EQ(0u, flag);
}

// Objects outside their owner's set, as made or as an owner's deletion
// leaves them: the getters fail there, the dump's readers give owner 0 and
// the rest of the info, and the getters' answers elsewhere are the same.
TEST_F(DbWkf, ReadersGiveOwnerlessObjectsOwnerZero) {
  db_dbid_t p = Project(Folder()), top = Stream(p), child = Stream(top);
  db_dbid_t a = New(VOB_MTYPE_WKF_ACTIVITY), kept = Activity(child);
  db_dbid_t lone = New(VOB_MTYPE_WKF_STREAM), tl = New(VOB_MTYPE_WKF_TIMELINE),
            b = New(VOB_MTYPE_WKF_BASELINE);
  db_dbid_t cp = New(VOB_MTYPE_CHECKPOINT);
  char text[] = "fix", st_text[] = "lone";
  wkf_activity_info_t ai{text, 0, 3, 0};
  wkf_stream_info_t si{st_text, 0, 0, 0};
  ASSERT_EQ(0, Call([&] {
              db__wkf_activity_set_info_80(h, a, &ai);
              db__wkf_stream_set_info_80(h, lone, &si);
              EXPECT_EQ(0, db__obj_delete_obj_80(
                               h, top));  // child and its activities stay, child without a parent
            }))
      << Messages();
  const std::vector<std::function<void()>> getters = {
      [&] { db__wkf_activity_get_info_80(h, a, &ai); },
      [&] { db__wkf_stream_get_info_80(h, lone, &si); },
      [&] { db__wkf_stream_get_info_80(h, child, &si); },
      [&] {
        db_dbid_t s = 0;
        db__wkf_timeline_get_info_80(h, tl, &s);
      },
      [&] {
        wkf_baseline_info_t bi{};
        db__wkf_baseline_get_info_80(h, b, &bi);
      },
      [&] {  // the text alone fails on an ownerless baseline as the info does
        wkf_baseline_info_t bi{};
        db__wkf_baseline_get_text_80(h, b, &bi);
      },
  };
  for (size_t i = 0; i < getters.size(); i++) EXPECT_EQ(DB_ABORT_CODE, Call(getters[i])) << i;
  Messages();

  wkf_activity_info_t got{};
  ASSERT_EQ(0, Call([&] { db__wkf_activity_read_info_80(h, a, &got); })) << Messages();
  EXPECT_EQ(0u, got.stream);
  EXPECT_STREQ("fix", got.text);
  EXPECT_EQ(3u, got.cset_count);
  db__wkf_activity_free_info_80(&got);
  ASSERT_EQ(0, Call([&] { db__wkf_activity_read_info_80(h, kept, &got); })) << Messages();
  EXPECT_EQ(child, got.stream);
  db__wkf_activity_free_info_80(&got);
  for (db_dbid_t s : {lone, child}) {
    wkf_stream_info_t sg{nullptr, 9, 9, 9};
    ASSERT_EQ(0, Call([&] { db__wkf_stream_read_info_80(h, s, &sg); })) << Messages();
    EXPECT_EQ(0u, sg.parent) << s;
    EXPECT_EQ(0, sg.parent_kind) << s;
    EXPECT_EQ(0, sg.is_template) << s;
    EXPECT_STREQ(s == lone ? "lone" : "", sg.text);
    db__wkf_stream_free_info_80(&sg);
  }
  db_dbid_t ts = 9;
  ASSERT_EQ(0, Call([&] { db__wkf_timeline_read_info_80(h, tl, &ts); })) << Messages();
  EXPECT_EQ(0u, ts);
  ASSERT_EQ(0, Call([&] {
              db__wkf_timeline_set_info_80(h, tl, &child);
              db__wkf_timeline_read_info_80(h, tl, &ts);
            }))
      << Messages();
  EXPECT_EQ(child, ts);
  wkf_baseline_info_t bi{9, 9, nullptr, nullptr};
  ASSERT_EQ(0, Call([&] { db__wkf_baseline_read_info_80(h, b, &bi); })) << Messages();
  EXPECT_EQ(0u, bi.owner);
  EXPECT_EQ(0, bi.owner_kind);
  EXPECT_STREQ("", bi.text_a);
  db__wkf_baseline_free_info_80(&bi);
  checkpoint_info_t ci{};
  ASSERT_EQ(0, Call([&] { db__checkpoint_read_info_80(h, cp, &ci); })) << Messages();
  EXPECT_EQ(0u, ci.owner);
  db__checkpoint_free_info_80(&ci);
}

// Through the older interface a parent of 0 names no folder: it moves an
// activity or a timeline nowhere, and never into a stream whose folder
// fields are unset.
TEST_F(DbWkf, OlderInterfaceParentZeroNamesNoStream) {
  db_dbid_t s = Stream(Project(Folder()));
  db_dbid_t a = New(VOB_MTYPE_WKF_ACTIVITY), tl = New(VOB_MTYPE_WKF_TIMELINE);
  activity_info_t info{};
  ASSERT_EQ(0, Call([&] {
              db__activity_set_info_80(h, a, DB_ACT_PARENT, &info);
              db__activity_set_info_80(h, tl, DB_ACT_PARENT, &info);
            }))
      << Messages();
  wkf_activity_info_t got{};
  db_dbid_t ts = 9;
  ASSERT_EQ(0, Call([&] {
              db__wkf_activity_read_info_80(h, a, &got);
              db__wkf_timeline_read_info_80(h, tl, &ts);
            }))
      << Messages();
  EXPECT_EQ(0u, got.stream);
  EXPECT_EQ(0u, ts);
  db__wkf_activity_free_info_80(&got);
  uint32_t has = 1;
  ASSERT_EQ(0, Call([&] { db__wkf_stream_has_child_activities_80(h, s, &has); }));
  EXPECT_EQ(0u, has);
}

TEST_F(DbWkf, ActivityInterfaceOverMethodObjects) {
  db_dbid_t u59 = New(VOB_MTYPE_WKF_FOLDER), u60 = New(VOB_MTYPE_WKF_FOLDER),
            root_wk = New(VOB_MTYPE_WKF_FOLDER);
  ASSERT_EQ(0, Call([&] {
              db__obj_add_wk_obj_80(h, 59, u59);
              db__obj_add_wk_obj_80(h, 60, u60);
              db__obj_add_wk_obj_80(h, 33, root_wk);
            }));
  db_dbid_t r = Folder(), f = Folder(r);
  db_dbid_t p = Project(f), s = Stream(p), a = Activity(s);
  db_dbid_t sf = New(VOB_MTYPE_WKF_LEGACY_OBJ), af = New(VOB_MTYPE_WKF_LEGACY_OBJ),
            tf = New(VOB_MTYPE_WKF_LEGACY_OBJ);
  char text[] = "the activity";
  wkf_activity_info_t ai{text, 0, 0, 0};
  ASSERT_EQ(0, Call([&] {
              db__wkf_stream_set_legacy_info_80(h, s, af, sf, tf);
              db__wkf_activity_set_info_80(h, a, &ai);
            }))
      << Messages();
  struct Case {
    db_dbid_t obj;
    uint32_t mask;
    const char* name;
    db_dbid_t parent;
    db_dbid_t user;
    uint32_t flags;
  };
  const Case cases[] = {
      {a, DB_ACT_NAME | DB_ACT_PARENT | DB_ACT_USERS, "the activity", af, u59, 0},
      {s, DB_ACT_USERS, nullptr, p, u60, 18},
      {r, DB_ACT_NAME, "Root folder", root_wk, u59, 2},
      {f, DB_ACT_NAME, nullptr, r, u59, 2},
      {tf, 0, "Timeline Folder", s, u59, 0},  // the class name even without the name bit
      {af, 0, "Activity Folder", s, u59, 2},
  };
  for (const Case& k : cases) {
    activity_info_t info{};
    uint32_t counter = 9;
    ASSERT_EQ(0, Call([&] {
                db__activity_get_info_80(h, k.obj, k.mask | DB_ACT_USERS, &info, nullptr, &counter);
              }))
        << Messages();
    EXPECT_STREQ(k.name, info.name) << k.obj;
    EXPECT_EQ(k.parent, info.parent) << k.obj;
    ASSERT_EQ(1u, info.user_count);
    EXPECT_EQ(k.user, info.users[0]) << k.obj;
    EXPECT_EQ(k.flags, info.flags) << k.obj;
    db__activity_free_info_80(&info);
  }
  // A stream's folders as its sub-activities, two at a time.
  EXPECT_EQ((std::vector<ids>{{sf, af}, {tf}}),
            Batches(2, [&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              db__activity_next_sub_activities_80(h, s, c, m, o, n);
              return 0;
            }));
  db_dbid_t empty_project = Project(f);
  EXPECT_EQ((std::vector<ids>{{}}), Batches(2, [&](db_cursor_t** c, int m, db_dbid_t* o, int* n) {
              db__activity_next_sub_activities_80(h, empty_project, c, m, o, n);
              return 0;
            }));
  int32_t anc = 9;
  int count = 7;
  wkf_cset_entry_t* e = reinterpret_cast<wkf_cset_entry_t*>(1);
  ASSERT_EQ(0, Call([&] {
              db__activity_is_anc_activity_80(h, p, s, 1, &anc);
              db__activity_get_timeline_80(h, p, &count, &e);
            }));
  EXPECT_EQ(0, anc);
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, e);
  // Refusals: a baseline has no place here; a component's timeline names
  // baselines only; a legacy object names one of the five folders.
  db_dbid_t b = New(VOB_MTYPE_WKF_BASELINE), cmp = New(VOB_MTYPE_WKF_COMPONENT);
  wkf_cset_entry_t arrow{1, 1, 5};
  activity_info_t named{};
  char other[] = "Other", comp[] = "Component folder";
  named.name = comp;
  EXPECT_EQ(0, Call([&] { db__activity_set_info_80(h, sf, DB_ACT_NAME, &named); }));
  named.name = other;
  const std::vector<std::function<void()>> refused = {
      [&] { db__activity_is_anc_activity_80(h, p, b, 1, &anc); },
      [&] { db__activity_set_timeline_80(h, cmp, 1, &arrow); },
      [&] { db__activity_set_info_80(h, sf, DB_ACT_NAME, &named); },
  };
  for (size_t i = 0; i < refused.size(); i++) {
    EXPECT_EQ(DB_ABORT_CODE, Call(refused[i])) << i;
  }
  tbs_oid_t oid;  // no legacy activity is made in this schema
  tbs_oid_create(&oid);
  EXPECT_EQ(DB_ABORT_CODE, Call([&] {
              db__obj_create_obj_80(h, &oid, VOB_MTYPE_CG_ACTIVITY, nullptr, 0, 0, nullptr, 0);
            }));
}

namespace {
class DbWkf54 : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Create(54);
    Open();
  }
};
}  // namespace

TEST_F(DbWkf54, EveryMethodOperationRefuses) {
  db_cursor_t* c = nullptr;
  db_dbid_t out[1], d = 0;
  int n = 0;
  uint32_t count = 0;
  wkf_stream_info_t si{};
  task_info_t ti{};
  const std::vector<std::function<void()>> calls = {
      [&] { db__wkf_folder_get_info_54(h, 1, &d); },
      [&] { db__wkf_folder_get_child_folders_rec_54(h, 1, &c, 1, out, &n); },
      [&] { db__wkf_project_get_all_projects_54(h, &c, 1, out, &n); },
      [&] { db__wkf_stream_get_info_54(h, 1, &si); },
      [&] { db__wkf_activity_access_cset_count_54(h, 1, 0, &count); },
      [&] { db__wkf_timeline_get_info_54(h, 1, &d); },
      [&] {
        wkf_baseline_info_t bi{};
        db__wkf_baseline_get_text_54(h, 1, &bi);
      },
      [&] { db__task_find_task_54(h, 1, &ti); },
      [&] { db__wkf_view_set_stream_54(h, 1, 2); },
  };
  for (size_t i = 0; i < calls.size(); i++) {
    EXPECT_EQ(DB_ABORT_CODE, Call(calls[i])) << i;
    EXPECT_TRUE(Printed("Invalid RPC sent for current schema")) << i;
  }
  EXPECT_EQ(0, Call([&] { db__wkf_project_detach_from_parent_folder_54(h, 1); }));
  db__wkf_stream_free_info_54(&si);  // the free operations still free
}
