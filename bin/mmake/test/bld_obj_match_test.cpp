// Derived-object matching over synthetic configuration records (a small
// record builder) against a fake object-status source: versions, missing
// and checked-out dependencies, siblings, the incremental flag, directories,
// view-private files by time, non-versioned files by size, time and CRC.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bldr_cm_known.h"
#include "bldr_obj_match.h"

namespace {

tbs_oid_t oid(int n) {
  tbs_oid_t o{};
  o.bytes[0] = static_cast<uint8_t>(n);
  o.bytes[15] = 0x5a;
  return o;
}

// Builds a record object by object; names stay owned here.
struct CrBuilder {
  std::vector<std::string> names;
  std::vector<tbs_cr_mfs_obj_t> objs;
  std::vector<tbs_cr_fs_obj_t> fs;
  std::vector<std::string> fs_names;
  tbs_cr_t cr{};
  CrBuilder& obj(const std::string& name, int id, uint32_t flags, uint32_t ftype = 1, int elem = 0,
                 int64_t mtime = 0) {
    tbs_cr_mfs_obj_t o{};
    o.oid = id ? oid(id) : tbs_oid_null;
    o.elem_oid = elem ? oid(elem) : tbs_oid_null;
    o.flags = flags;
    o.ftype = ftype;
    o.mtime = mtime;
    objs.push_back(o);
    names.push_back(name);
    return *this;
  }
  CrBuilder& file(const std::string& name, uint64_t size, int64_t mtime, uint32_t crc) {
    tbs_cr_fs_obj_t f{};
    f.size = size;
    f.mtime = mtime;
    f.checksum = crc;
    f.ftype = 1;
    fs.push_back(f);
    fs_names.push_back(name);
    return *this;
  }
  const tbs_cr_t* build() {
    for (size_t i = 0; i < objs.size(); i++) objs[i].name = names[i].data();
    for (size_t i = 0; i < fs.size(); i++) fs[i].name = fs_names[i].data();
    cr.format = TBS_CR_FORMAT;
    cr.n_mfs = static_cast<uint32_t>(objs.size());
    cr.mfs_objs = objs.data();
    cr.n_fs = static_cast<uint32_t>(fs.size());
    cr.fs_objs = fs.data();
    return &cr;
  }
};

// The fake view: pathname to status; absent names are "nothing there".
struct FakeView {
  std::map<std::string, bldr_obj_status_t> at;
  bldr_obj_status_fn fn() {
    return [this](const std::string& pn, bldr_obj_status_t* out) {
      auto it = at.find(pn);
      bldr_obj_status_t none;
      none.st = 1002;
      *out = it == at.end() ? none : it->second;
      return 0;
    };
  }
  void put(const std::string& pn, int id, uint32_t mtype = BLDR_MT_VERSION, int elem = 9,
           int64_t mtime = 0) {
    bldr_obj_status_t s;
    s.oid = id ? oid(id) : tbs_oid_null;
    s.elem = elem ? oid(elem) : tbs_oid_null;
    s.mtype = mtype;
    s.mtime = mtime;
    at["/w/" + pn] = s;
  }
};

constexpr uint32_t kDep = TBS_CR_OBJ_DETECTED_DEP, kMf = TBS_CR_OBJ_MAKEFILE_DEP,
                   kDo = TBS_CR_OBJ_BUILT_DO;

struct Case {
  const char* what;
  int prev_in_view, incremental;
  int expect;
};

TEST(BldObjMatch, VersionedObjectsSiblingsAndFlags) {
  struct Row {
    Case c;
    std::function<void(CrBuilder&, FakeView&)> set;
    bool lists = true;  // a sibling-ignored list is given
  };
  const std::vector<Row> rows = {
      {{"same versions match", 0, 0, 0},
       [](CrBuilder& b, FakeView& v) {
         b.obj("t.o", 1, kDo).obj("t.c", 2, kDep | kMf, 1, 9);
         v.put("t.c", 2);
       }},
      {{"another version mismatches", 0, 0, 2},
       [](CrBuilder& b, FakeView& v) {
         b.obj("t.o", 1, kDo).obj("t.c", 2, kDep, 1, 9);
         v.put("t.c", 3);
       }},
      {{"a dependency now checked out", 0, 0, 3},
       [](CrBuilder& b, FakeView& v) {
         b.obj("t.o", 1, kDo).obj("t.h", 2, kDep, 1, 9);
         v.put("t.h", 4, BLDR_MT_VIEW_PVT);
       }},
      {{"a dependency gone", 0, 0, 1},
       [](CrBuilder& b, FakeView&) { b.obj("t.o", 1, kDo).obj("t.c", 2, kDep, 1, 9); }},
      {{"incremental flag disagrees for the candidate", 0, 1, 1},
       [](CrBuilder& b, FakeView&) { b.obj("t.o", 1, kDo); }},
      {{"incremental flag agrees", 0, 1, 0},
       [](CrBuilder& b, FakeView&) { b.obj("t.o", 1, kDo | BLDR_CR_OBJ_INCR_TGT); }},
      {{"shopping refuses an incremental-repository sibling", 0, 0, 1},
       [](CrBuilder& b, FakeView&) {
         b.obj("t.o", 1, kDo).obj("lib.a", 5, kDo | BLDR_CR_OBJ_INCR_REPO);
       }},
      {{"previous DO: a stale makefile sibling", 1, 0, 1},
       [](CrBuilder& b, FakeView& v) {
         b.obj("t.o", 1, kDo).obj("t.h", 6, kDo | kMf);
         v.put("t.h", 7, BLDR_MT_VIEW_DO, 0);
       }},
      {{"previous DO: a sibling not in the makefile is not compared", 1, 0, 0},
       [](CrBuilder& b, FakeView& v) {
         b.obj("t.o", 1, kDo).obj("t.h", 6, kDo);
         v.put("t.h", 7, BLDR_MT_VIEW_DO, 0);
       }},
      {{"previous DO: an ignored sibling is not compared", 1, 0, 0},
       [](CrBuilder& b, FakeView& v) {
         b.obj("t.o", 1, kDo).obj("t.map", 6, kDo | kMf);
         v.put("t.map", 7, BLDR_MT_VIEW_DO, 0);
       }},
      // The previous derived object itself, with no list to ask about it.
      {{"previous DO, no lists: incremental flag disagrees", 1, 1, 1},
       [](CrBuilder& b, FakeView&) { b.obj("t.o", 1, kDo); },
       false},
      {{"previous DO, no lists: incremental flag agrees", 1, 1, 0},
       [](CrBuilder& b, FakeView&) { b.obj("t.o", 1, kDo | BLDR_CR_OBJ_INCR_TGT); },
       false},
      {{"previous DO, no lists: a stale makefile sibling", 1, 0, 1},
       [](CrBuilder& b, FakeView& v) {
         b.obj("t.o", 1, kDo).obj("t.map", 6, kDo | kMf);
         v.put("t.map", 7, BLDR_MT_VIEW_DO, 0);
       },
       false},
      {{"directories are not compared unless eligible", 0, 0, 0},
       [](CrBuilder& b, FakeView&) { b.obj("t.o", 1, kDo).obj("sub", 8, kDep, 2, 9); }},
      {{"a view-private file by its time: same", 0, 0, 0},
       [](CrBuilder& b, FakeView& v) {
         b.obj("t.o", 1, kDo).obj("notes", 0, kDep, 1, 0, 100);
         v.put("notes", 0, BLDR_MT_VIEW_PVT, 0, 100);
       }},
      {{"a view-private file by its time: changed", 0, 0, 2},
       [](CrBuilder& b, FakeView& v) {
         b.obj("t.o", 1, kDo).obj("notes", 0, kDep, 1, 0, 100);
         v.put("notes", 0, BLDR_MT_VIEW_PVT, 0, 101);
       }},
  };
  for (const Row& row : rows) {
    CrBuilder b;
    FakeView v;
    row.set(b, v);
    bldr_obj_match_args_t a;
    a.tgt_pn = "t.o";
    a.cr = b.build();
    a.build_dir = "/w";
    a.prev_in_view = row.c.prev_in_view;
    a.incremental_tgt = row.c.incremental;
    a.cand_oid = oid(1);
    a.status = v.fn();
    if (row.lists)
      a.sib_ignored = [](const std::string& pn) {
        return pn.size() > 4 && pn.substr(pn.size() - 4) == ".map";
      };
    std::vector<std::string> mism;
    a.mismatches = &mism;
    EXPECT_EQ(row.c.expect, bldr_obj_match(a)) << row.c.what;
  }
}

// A shopping candidate whose sibling has lost its data in the repository
// cannot be winked in; the previous derived object is not asked about it.
TEST(BldObjMatch, ShoppingSiblingWithoutData) {
  CrBuilder b;
  b.obj("t.o", 1, kDo).obj("t.map", 6, kDo);
  FakeView v;
  bldr_obj_match_args_t a;
  a.tgt_pn = "t.o";
  a.cr = b.build();
  a.build_dir = "/w";
  a.cand_oid = oid(1);
  a.status = v.fn();
  a.sib_has_data = [](const tbs_oid_t& o) { return o.bytes[0] != 6; };
  EXPECT_EQ(1, bldr_obj_match(a));
  a.sib_has_data = [](const tbs_oid_t&) { return true; };
  EXPECT_EQ(0, bldr_obj_match(a));
}

// How a forward check finds the record's objects: by walking the record,
// through an index made up front, or through one made when a check needs it.
const char* const kIndexModes[] = {"walked", "indexed", "indexed when needed"};
void use_index(bldr_obj_match_args_t& a, int mode, bldr_obj_cr_index_t* index) {
  if (mode == 1) bldr_obj_index_cr(a, index);
  if (mode) a.cr_index = index;
}

// The forward check: the makefile dependency as the view shows it now must
// be an object the record used (by OID, or by place for one without), the
// same whether the record is walked or indexed.
TEST(BldObjMatch, ForwardCheckOfAMakefileDependency) {
  for (int indexed : {0, 1, 2}) {
    SCOPED_TRACE(kIndexModes[indexed]);
    CrBuilder b;
    b.obj("t.o", 1, kDo).obj("t.c", 2, kDep | kMf, 1, 9).obj("a.c", 7, kDep | kMf, 1, 9);
    b.obj("p.h", 0, kDep | kMf).obj("z.c", 5, kDep | kMf, 1, 9);
    bldr_obj_match_args_t a;
    a.tgt_pn = "t.o";
    a.cr = b.build();
    a.build_dir = "/w";
    bldr_obj_cr_index_t index;
    use_index(a, indexed, &index);
    FakeView v;
    a.status = v.fn();
    v.put("t.c", 2);
    EXPECT_EQ(0, bldr_obj_fwd_match_mfs_dep(a, "/w/t.c"));
    v.put("z.c", 5);
    EXPECT_EQ(0, bldr_obj_fwd_match_mfs_dep(a, "/w/z.c"));
    v.put("t.c", 3);
    EXPECT_EQ(1, bldr_obj_fwd_match_mfs_dep(a, "/w/t.c"));
    v.put("t.h", 4);
    EXPECT_EQ(1, bldr_obj_fwd_match_mfs_dep(a, "/w/t.h"));
    EXPECT_EQ(0, bldr_obj_fwd_match_mfs_dep(a, "/w/none"));  // nothing there to use
    v.put("p.h", 0, BLDR_MT_VIEW_PVT, 0);
    EXPECT_EQ(0, bldr_obj_fwd_match_mfs_dep(a, "/w/p.h"));
    v.put("q.h", 0, BLDR_MT_VIEW_PVT, 0);
    EXPECT_EQ(1, bldr_obj_fwd_match_mfs_dep(a, "/w/q.h"));
  }
}

// Over a long record the indexed check looks at the few objects past the
// last one found before its index: dependencies asked in another order
// than the record's, or not used at all, are told as the walk tells them,
// and an object without a name (which the index leaves out) counts for
// neither.
TEST(BldObjMatch, ForwardChecksOutOfTheRecordsOrder) {
  for (int indexed : {0, 1, 2}) {
    SCOPED_TRACE(kIndexModes[indexed]);
    CrBuilder b;
    b.obj("t.o", 1, kDo);
    for (int i = 0; i < 11; ++i) b.obj("d" + std::to_string(i) + ".c", 10 + i, kDep | kMf, 1, 9);
    b.obj("gone.c", 99, kDep | kMf, 1, 9);
    bldr_obj_match_args_t a;
    a.tgt_pn = "t.o";
    a.cr = b.build();
    b.objs.back().name = nullptr;  // after d10.c, past the last found below
    a.build_dir = "/w";
    bldr_obj_cr_index_t index;
    use_index(a, indexed, &index);
    FakeView v;
    a.status = v.fn();
    for (int i = 0; i < 11; ++i) v.put("d" + std::to_string(i) + ".c", 10 + i);
    v.put("new.c", 50);
    v.put("x.c", 99);
    for (int i : {10, 0, 9, 1, 5, 6, 7, 2}) {
      SCOPED_TRACE(i);
      EXPECT_EQ(0, bldr_obj_fwd_match_mfs_dep(a, "/w/d" + std::to_string(i) + ".c"));
    }
    EXPECT_EQ(1, bldr_obj_fwd_match_mfs_dep(a, "/w/new.c"));
    EXPECT_EQ(0, bldr_obj_fwd_match_mfs_dep(a, "/w/d10.c"));
    EXPECT_EQ(indexed ? 1 : 0, bldr_obj_fwd_match_mfs_dep(a, "/w/x.c"));
  }
}

// The matching takes the status a forward check took of the very same
// name, asked no more; any other name, one spelled otherwise or of the
// same length included, is asked of the source.  Each row's statuses
// taken disagree with the source's where they must not answer.
TEST(BldObjMatch, StatusesTakenAnswerOnlyTheirOwnNames) {
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, int>> taken;  // name and the OID its status had
    int expect;
    std::vector<std::string> asked;  // of the source, in order
    const char* root = "";           // where the record's relative names start, if not /w
  };
  const std::vector<Row> rows = {
      {"every dependency taken", {{"t.c", 2}, {"a.c", 7}, {"/abs/z.c", 5}}, 0, {}},
      {"a name of the same length is asked", {{"t.c", 2}, {"x.c", 99}}, 0, {"/w/a.c", "/abs/z.c"}},
      {"a name spelled otherwise is asked", {{"./t.c", 3}, {"a.c", 7}}, 0, {"/w/t.c", "/abs/z.c"}},
      {"a name that begins another is asked", {{"t.", 3}, {"a.c", 7}}, 0, {"/w/t.c", "/abs/z.c"}},
      {"an absolute name answers its own pathname",
       {{"/w/t.c", 2}, {"/abs/z.c", 5}},
       0,
       {"/w/a.c"}},
      {"a status taken is the one matched", {{"t.c", 3}}, 2, {}},
      {"out of order, past the few looked at",
       {{"/abs/z.c", 5}, {"q1", 0}, {"q2", 0}, {"q3", 0}, {"q4", 0}, {"t.c", 2}},
       0,
       {"/w/t.c", "/w/a.c"}},
      {"a record rooted elsewhere is not answered by the same relative names",
       {{"t.c", 99}, {"a.c", 99}},
       0,
       {"/r/t.c", "/r/a.c", "/abs/z.c"},
       "/r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CrBuilder b;
    b.obj("t.o", 1, kDo).obj("t.c", 2, kDep | kMf, 1, 9).obj("a.c", 7, kDep | kMf, 1, 9);
    b.obj("/abs/z.c", 5, kDep | kMf, 1, 9);
    FakeView v;
    v.put("t.c", 2);
    v.put("a.c", 7);
    v.at["/abs/z.c"] = v.at["/w/a.c"];
    v.at["/abs/z.c"].oid = oid(5);
    v.at["/r/t.c"] = v.at["/w/t.c"];
    v.at["/r/a.c"] = v.at["/w/a.c"];
    std::vector<std::string> asked;
    bldr_obj_match_args_t a;
    a.tgt_pn = "t.o";
    a.cr = b.build();
    a.build_dir = "/w";
    a.root = row.root;
    a.prev_in_view = 1;
    a.cand_oid = oid(1);
    a.status = [&](const std::string& pn, bldr_obj_status_t* out) {
      asked.push_back(pn);
      return v.fn()(pn, out);
    };
    bldr_obj_asked_t taken;
    taken.dir = "/w";
    taken.reserve(row.taken.size());
    for (const auto& [name, id] : row.taken) {
      bldr_obj_status_t* st = taken.keep(name);
      *st = v.at["/w/t.c"];
      st->oid = oid(id);
    }
    a.asked = &taken;
    EXPECT_EQ(row.expect, bldr_obj_match(a));
    if (row.expect == 0) {
      EXPECT_EQ(row.asked, asked);
    }
  }
}

// A target over more dependencies than the inline room (an archive, a
// link) keeps every status taken: the matching asks none again, and the
// status kept past the room is the one matched.
TEST(BldObjMatch, StatusesTakenPastTheInlineRoomAnswerToo) {
  const int n = static_cast<int>(bldr_obj_asked_t::kInline) + 5;
  for (int changed : {-1, n - 2}) {
    SCOPED_TRACE(changed);
    CrBuilder b;
    b.obj("all.a", 1, kDo);
    FakeView v;
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
      names.push_back("m" + std::to_string(i) + ".o");
      b.obj(names.back(), 10 + i, kDep | kMf, 1, 9);
      v.put(names.back(), 10 + i);
    }
    std::vector<std::string> asked;
    bldr_obj_match_args_t a;
    a.tgt_pn = "all.a";
    a.cr = b.build();
    a.build_dir = "/w";
    a.prev_in_view = 1;
    a.cand_oid = oid(1);
    a.status = [&](const std::string& pn, bldr_obj_status_t* out) {
      asked.push_back(pn);
      return v.fn()(pn, out);
    };
    bldr_obj_asked_t taken;
    taken.dir = "/w";
    taken.reserve(names.size());
    for (int i = 0; i < n; ++i) {
      bldr_obj_status_t* st = taken.keep(names[static_cast<size_t>(i)]);
      *st = v.at["/w/" + names[static_cast<size_t>(i)]];
      if (i == changed) st->oid = oid(99);
    }
    a.asked = &taken;
    EXPECT_EQ(changed < 0 ? 0 : 2, bldr_obj_match(a));
    EXPECT_TRUE(asked.empty());
  }
}

// Compute-mismatch mode (the previous DO of an incremental target) goes on
// past the first difference and collects every current OID.
TEST(BldObjMatch, ComputeMismatchCollectsEveryChangedVersion) {
  CrBuilder b;
  b.obj("t.a", 1, kDo | BLDR_CR_OBJ_INCR_TGT).obj("x.o", 2, kDep, 1, 9).obj("y.o", 3, kDep, 1, 9);
  FakeView v;
  v.put("x.o", 4);
  v.put("y.o", 5);
  bldr_obj_match_args_t a;
  a.tgt_pn = "t.a";
  a.cr = b.build();
  a.build_dir = "/w";
  a.prev_in_view = 1;
  a.incremental_tgt = 1;
  a.cand_oid = oid(1);
  a.status = v.fn();
  std::vector<std::string> mism;
  a.mismatches = &mism;
  EXPECT_EQ(2, bldr_obj_match(a));
  EXPECT_EQ(2u, mism.size());
}

TEST(BldObjMatch, NonVersionedFilesBySizeTimeAndCrc) {
  struct Row {
    const char* what;
    uint64_t size;
    int64_t mtime;
    uint32_t crc;
    int expect;
  };
  const std::vector<Row> rows = {
      {"all equal", 10, 100, 7, 0},
      {"other time, same CRC", 10, 200, 7, 0},
      {"other time, other CRC", 10, 200, 8, 2},
      {"other size", 11, 100, 7, 2},
  };
  for (const Row& row : rows) {
    CrBuilder b;
    b.file("/tools/cc", 10, 100, 7);
    FakeView v;
    bldr_obj_status_t s;
    s.size = row.size;
    s.mtime = row.mtime;
    s.crc = row.crc;
    v.at["/tools/cc"] = s;
    bldr_obj_match_args_t a;
    a.tgt_pn = "t.o";
    a.cr = b.build();
    a.status = v.fn();
    EXPECT_EQ(row.expect, bldr_obj_non_mfs_match(a)) << row.what;
  }
  CrBuilder gone;
  gone.file("/tools/cc", 10, 100, 7);
  FakeView empty;
  bldr_obj_match_args_t a;
  a.cr = gone.build();
  a.status = empty.fn();
  EXPECT_EQ(1, bldr_obj_non_mfs_match(a));
}

// The stored hashes are FNV-1a: fixed values every process agrees on.
TEST(BldObjMatch, HashesAreFnv1a) {
  EXPECT_EQ(0xcbf29ce484222325ull, bldr_fnv1a("", 0));
  EXPECT_EQ(0xaf63dc4c8601ec8cull, bldr_fnv1a("a", 1));
}

}  // namespace

// A view-private symbolic link dependency made again (another identity)
// matches while it holds the recorded text; a link the script made is
// left to winkin and never compared.
TEST(BldObjMatch, LinkTextsStandForTheirLinks) {
  struct Row {
    const char* what;
    const char* text_now;
    uint32_t flags;
    int expect;
  };
  const std::vector<Row> rows = {
      {"same text matches", "t.c", kDep, 0},
      {"another text mismatches", "u.c", kDep, 2},
      {"a link the script made is not compared", "u.c", kDep | 0x080, 0},
  };
  for (const Row& row : rows) {
    CrBuilder b;
    b.obj("t.o", 1, kDo).obj("lnk", 2, row.flags, TBS_CR_FTYPE_SLINK);
    b.objs[1].mtype = BLDR_MT_VIEW_PVT;
    static char text[] = "t.c";
    tbs_cr_slink_t link{text, 1};
    FakeView v;
    v.put("lnk", 3, BLDR_MT_VIEW_PVT, 0);
    v.at["/w/lnk"].ftype = TBS_CR_FTYPE_SLINK;
    v.at["/w/lnk"].link_text = row.text_now;
    bldr_obj_match_args_t a;
    a.tgt_pn = "t.o";
    tbs_cr_t* cr = const_cast<tbs_cr_t*>(b.build());
    cr->n_slinks = 1;
    cr->slinks = &link;
    a.cr = cr;
    a.build_dir = "/w";
    a.cand_oid = oid(1);
    a.status = v.fn();
    EXPECT_EQ(row.expect, bldr_obj_match(a)) << row.what;
  }
}

// The lookup's kept statuses by name, over many more names than its room:
// a name finds its own entry again (long names and names differing in one
// byte alike), a full table keeps the targets' entries and drops the
// others, with their whole status (a link's text too), and targets alone
// filling it leave it empty.
TEST(BldObjMatch, KeptStatusesFindTheirNamesAcrossThinning) {
  bldr_cm_known_table t;
  std::map<std::string, uint64_t> live;  // name -> its mark in the size
  auto name = [](size_t i) {
    return (i % 3 ? "/a/rather/long/folder/name/below/the/view/" : "d/") + std::to_string(i);
  };
  // Every fifth a link, its text named by its mark.
  auto keep = [](bldr_cm_known_status& k, size_t i) {
    bldr_obj_status_t s;
    s.size = i;
    s.mtime = static_cast<int64_t>(i) * 7;
    s.oid.bytes[0] = static_cast<uint8_t>(i);
    s.ftype = i % 5 ? 1 : 5;
    if (i % 5 == 0) s.link_text = "to/" + std::to_string(i);
    k.keep(s);
    k.target = i % 10 == 0;
  };
  auto check = [](const bldr_cm_known_status& k, size_t i, const std::string& n) {
    bldr_obj_status_t s;
    s.link_text = "stale";
    k.give(&s);
    EXPECT_EQ(i, s.size) << n;
    EXPECT_EQ(static_cast<int64_t>(i) * 7, s.mtime) << n;
    EXPECT_EQ(static_cast<uint8_t>(i), s.oid.bytes[0]) << n;
    EXPECT_EQ(i % 5 ? 1u : 5u, s.ftype) << n;
    EXPECT_EQ(i % 5 ? "" : "to/" + std::to_string(i), s.link_text) << n;
  };
  const size_t room = bldr_cm_known_table::kRoom;
  for (size_t i = 0; i < 3 * room; ++i) {
    const std::string n = name(i);
    bool added = false;
    bldr_cm_known_status& k = t.entry(n, &added);
    ASSERT_TRUE(added) << n;
    keep(k, i);
    if (live.size() >= room) std::erase_if(live, [](const auto& e) { return e.second % 10 != 0; });
    live[n] = i;
    for (size_t back : {i, i / 2, i / 10 * 10}) {
      const std::string m = name(back);
      const bool kept = live.count(m) != 0;
      bldr_cm_known_status& again = t.entry(m, &added);
      ASSERT_EQ(!kept, added) << m << " after " << n;
      if (kept) {
        check(again, live[m], m);
      } else {
        keep(again, back);
        if (live.size() >= room)
          std::erase_if(live, [](const auto& e) { return e.second % 10 != 0; });
        live[m] = back;
      }
    }
  }
  bldr_cm_known_table targets;
  bool added = false;
  for (size_t i = 0; i < room; ++i) targets.entry(name(i), &added).target = true;
  targets.entry("one more", &added);
  ASSERT_TRUE(added);
  targets.entry(name(0), &added);
  EXPECT_TRUE(added);
}
