// The audit table from synthetic audit records: the flags each phase and
// access gives, renames onto a name, changes of OID, and what the
// processing keeps of real files in a temporary directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bldr_audit.h"
#include "bldr_cr_table.h"
#include "ks/list.h"
#include "mmake/bldr_javac.h"
#include "mmake/mf_tgt.h"
#include "testing/support.h"

namespace au = view::audit;

namespace {

tbs_oid_t oid_n(uint8_t n) {
  tbs_oid_t o{};
  o.bytes[0] = n;
  o.bytes[15] = 0x5a;
  return o;
}

// A small audit writer: the repository root is the test directory.
struct Audit {
  std::string root;
  tbs_oid_t vob = oid_n(200), rootdir = oid_n(201);
  std::vector<au::Rec> recs;
  uint32_t next_serial = 10;

  explicit Audit(std::string r) : root(std::move(r)) {
    au::Rec v;
    v.type = au::kVobRoot;
    v.ftype = 2;
    v.vob = vob;
    v.obj = rootdir;
    v.mtype = 19;
    v.serial[0] = 1;
    v.name = root;
    recs.push_back(v);
  }
  void marker(uint32_t m) {
    au::Rec r;
    r.type = au::kMarker;
    r.marker = m;
    recs.push_back(r);
  }
  au::Rec base(uint16_t type, uint8_t obj, uint32_t serial) {
    au::Rec r;
    r.type = type;
    r.ftype = 1;
    r.vob = vob;
    r.obj = oid_n(obj);
    r.mtype = 19;
    r.serial[0] = serial;
    r.parent = rootdir;
    return r;
  }
  void named(uint16_t type, uint8_t obj, uint32_t serial, const std::string& leaf,
             uint16_t ftype = 1) {
    au::Rec r = base(type, obj, serial);
    r.name = leaf;
    r.ftype = ftype;
    recs.push_back(r);
  }
  void access(uint16_t type, uint8_t obj, uint32_t serial) {
    recs.push_back(base(type, obj, serial));
  }
  void rename(const std::string& from, const std::string& to) {
    au::Rec r;
    r.type = au::kRename;
    r.parent = r.new_parent = rootdir;
    r.name = from;
    r.new_name = to;
    recs.push_back(r);
  }
  void choid(uint8_t from, uint8_t to, uint32_t serial) {
    au::Rec r;
    r.type = au::kChoid;
    r.obj = oid_n(from);
    r.new_oid = oid_n(to);
    r.mtype = 22;
    r.ftype = 1;
    r.serial[0] = serial;
    recs.push_back(r);
  }
  bldr_cr_audit_table_t* read() {
    bldr_cr_audit_table_t* t = bldr_cr_create_audit_table(true);
    for (const au::Rec& r : recs) EXPECT_EQ(0, bldr_cr_audit_entry(t, r)) << r.type;
    return t;
  }
};

const bldr_cr_obj_rec_t* live(const bldr_cr_audit_table_t* t, const std::string& name) {
  for (const bldr_cr_obj_rec_t* r : t->objs)
    if (r->name == name && !(r->aud & AUD_UNLINKED)) return r;
  return nullptr;
}

class AuditTable : public ::testing::Test {
 protected:
  tv_testing::TempDir dir{"audtab"};
};

TEST_F(AuditTable, FlagsOfEachPhaseAndAccess) {
  Audit a(dir.str());
  a.marker(au::kInitialDir);
  a.marker(au::kPredefDeps);
  a.named(au::kLookup, 1, 11, "dep.c");
  a.marker(au::kMakefiles);
  a.named(au::kLookup, 2, 12, "Makefile");
  a.marker(au::kBuildScript);
  a.access(au::kRead, 1, 11);
  a.named(au::kCreate, 3, 13, "out.o");
  a.access(au::kWrite, 3, 13);
  a.named(au::kLookup, 4, 14, "only.h");
  a.named(au::kLookup, 5, 15, "trunc");
  a.access(au::kTruncate, 5, 15);
  // A read of a directory changes nothing; its lookup gives the dependency flag alone.
  au::Rec d = a.base(au::kLookup, 6, 16);
  d.ftype = 2;
  d.name = "sub";
  a.recs.push_back(d);
  d.type = au::kRead;
  a.recs.push_back(d);
  bldr_cr_audit_table_t* t = a.read();
  struct {
    const char* name;
    uint32_t flags, aud;
  } cases[] = {
      {"dep.c", OBJDESC_PREDEF | OBJDESC_DEP | OBJDESC_READ, 0},
      {"Makefile", OBJDESC_DEP, AUD_MAKEFILE},
      {"out.o", OBJDESC_DEP | OBJDESC_CREATED | OBJDESC_WRITTEN, 0},
      {"only.h", OBJDESC_DEP, 0},
      {"trunc", OBJDESC_DEP, AUD_TRUNCATED},
      {"sub", OBJDESC_DEP, 0},
  };
  for (const auto& c : cases) {
    const bldr_cr_obj_rec_t* r = live(t, c.name);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->flags, c.flags) << c.name;
    EXPECT_EQ(r->aud, c.aud) << c.name;
  }
  EXPECT_EQ(t->objs[0]->flags, OBJDESC_INIT_DIR) << "the root, met in phase 0";
  bldr_cr_destroy_audit_table(t);
}

// OIDs apart only in their last byte, and serials only in their high word,
// are different objects of the table.
TEST_F(AuditTable, KeysTellApartEveryByteOfOidsAndSerials) {
  Audit a(dir.str());
  a.marker(au::kBuildScript);
  a.named(au::kLookup, 1, 11, "x");
  au::Rec y = a.base(au::kLookup, 1, 11);
  y.obj.bytes[15] ^= 1;
  y.serial[1] = 1;
  y.name = "y";
  a.recs.push_back(y);
  bldr_cr_audit_table_t* t = a.read();
  const bldr_cr_obj_rec_t* x = live(t, "x");
  ASSERT_TRUE(x && live(t, "y"));
  EXPECT_EQ(1u, t->by_oid.at(bldr_cr_oid_key(x->oid)).size());
  EXPECT_EQ(1u, t->by_oid.at(bldr_cr_oid_key(y.obj)).size());
  const uint32_t sx[2] = {11, 0}, sy[2] = {11, 1};
  EXPECT_FALSE(t->inodes.at(bldr_cr_inode_key(a.vob, sx)).several);
  EXPECT_FALSE(t->inodes.at(bldr_cr_inode_key(a.vob, sy)).several);
  bldr_cr_destroy_audit_table(t);
}

// A name's text, "<parent oid>\<leaf>", takes up to 1024 bytes; a longer
// one ends the reading.
TEST_F(AuditTable, NamesUpToTheirLimit) {
  Audit a(dir.str());
  a.marker(au::kBuildScript);
  bldr_cr_audit_table_t* t = a.read();
  au::Rec r = a.base(au::kLookup, 1, 11);
  r.name = std::string(1024 - 37, 'n');
  EXPECT_EQ(0, bldr_cr_audit_entry(t, r));
  EXPECT_TRUE(live(t, r.name));
  r = a.base(au::kLookup, 2, 12);
  r.name = std::string(1024 - 36, 'n');
  EXPECT_EQ(1084, bldr_cr_audit_entry(t, r));
  bldr_cr_destroy_audit_table(t);
}

TEST_F(AuditTable, RenamesChangesOfOidAndInterference) {
  Audit a(dir.str());
  a.marker(au::kBuildScript);
  a.named(au::kLookup, 1, 11, "b");
  a.named(au::kCreate, 2, 12, "a");
  a.rename("a", "b");
  // A rename to the same name changes nothing.
  a.rename("b", "b");
  // A change of OID for an OID never seen is only traced; for a known one
  // the named records get twins.
  a.choid(99, 98, 50);
  a.named(au::kLookup, 3, 13, "dobj");
  a.choid(3, 4, 13);
  a.access(au::kWrite, 4, 13);
  bldr_cr_audit_table_t* t = a.read();
  tbs_oid_t oids[8];
  for (uint8_t i = 0; i < 8; ++i) oids[i] = oid_n(i);
  const bldr_cr_obj_rec_t* b = live(t, "b");
  ASSERT_TRUE(b);
  EXPECT_TRUE(tbs_oid_eq(&b->oid, &oids[2]));
  ASSERT_TRUE(b->prev_occupant);
  EXPECT_TRUE(tbs_oid_eq(&b->prev_occupant->oid, &oids[1]));
  EXPECT_TRUE(b->prev_occupant->aud & AUD_UNLINKED);
  const bldr_cr_obj_rec_t* dobj = live(t, "dobj");
  ASSERT_TRUE(dobj);
  EXPECT_TRUE(tbs_oid_eq(&dobj->oid, &oids[4]));
  EXPECT_EQ(dobj->flags & (OBJDESC_CREATED | OBJDESC_WRITTEN), OBJDESC_CREATED | OBJDESC_WRITTEN);
  ASSERT_TRUE(dobj->prev_oid);
  EXPECT_TRUE(dobj->prev_oid->aud & AUD_UNLINKED);
  // The same object under another OID without a change of OID: several
  // versions were seen.
  a.named(au::kLookup, 7, 13, "dobj2");
  bldr_cr_audit_table_t* t2 = a.read();
  uint32_t sn[2] = {13, 0};
  const bldr_cr_inode_key_t k = bldr_cr_inode_key(a.vob, sn);
  EXPECT_TRUE(t2->inodes[k].several);
  EXPECT_FALSE(t->inodes[k].several);
  bldr_cr_destroy_audit_table(t);
  bldr_cr_destroy_audit_table(t2);
}

// The processing over real files: what stays, what becomes a derived
// object, and the reports.
TEST_F(AuditTable, ProcessingKeepsWhatCounts) {
  const std::string root = dir.str();
  tv_testing::write_file(root + "/in.c", "in\n");
  tv_testing::write_file(root + "/out.o", "out\n");
  tv_testing::write_file(root + "/old.o", "rewritten\n");
  tv_testing::write_file(root + "/t", "again\n");
  Audit a(root);
  a.marker(au::kBuildScript);
  a.named(au::kLookup, 1, 11, "in.c");
  a.access(au::kRead, 1, 11);
  a.named(au::kLookup, 2, 12, "stat.h");  // only looked up
  a.named(au::kCreate, 3, 13, "out.o");
  a.named(au::kLookup, 4, 14, "old.o");  // rewritten in place: no new derived object
  a.access(au::kWrite, 4, 14);
  // Deleted and made again under one script: a fresh object, no interference.
  a.named(au::kCreate, 5, 15, "t");
  a.named(au::kRemove, 5, 15, "t");
  a.named(au::kCreate, 6, 16, "t");
  // A scratch directory made and removed again.
  a.named(au::kCreate, 7, 17, "tmpd", 2);
  a.named(au::kRemove, 7, 17, "tmpd", 2);
  bldr_cr_audit_table_t* t = a.read();
  bldr_cr_proc_args_t pa;
  pa.target = root + "/out.o";
  // The make's directory cache is told what the build made and removed.
  static std::vector<std::pair<int, std::string>> told;
  told.clear();
  pa.access_cb = [](int kind, const char* pn) {
    told.emplace_back(kind, pn);
    return 0;
  };
  bldr_cr_proc_out_t out;
  testing::internal::CaptureStderr();
  ASSERT_EQ(0, bldr_cr_process_audit_table(t, pa, &out));
  std::string err = testing::internal::GetCapturedStderr();
  std::vector<std::string> kept, made;
  for (const bldr_cr_obj_rec_t* r : out.objs) kept.push_back(bldr_cr_rec_rel_pn(t, r));
  for (const bldr_cr_obj_rec_t* r : out.new_dos) made.push_back(r->name);
  EXPECT_EQ(kept, (std::vector<std::string>{"", "in.c", "out.o", "old.o", "t"}));
  EXPECT_EQ(made, (std::vector<std::string>{"out.o", "t"}));
  EXPECT_NE(err.find("Existing object \"" + root + "/old.o\" rewritten during rebuild;"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("not truncated to zero;"), std::string::npos) << err;
  EXPECT_NE(err.find("should be deleted and rebuilt"), std::string::npos) << err;
  EXPECT_EQ(out.objs[0]->aud & AUD_NEEDED, AUD_NEEDED) << "the root holds what is kept";
  EXPECT_EQ(told,
            (std::vector<std::pair<int, std::string>>{
                {1, root + "/out.o"}, {2, root + "/t"}, {1, root + "/t"}, {3, root + "/tmpd"}}));
  bldr_cr_destroy_audit_table(t);
  pa.access_cb = nullptr;

  // Two versions of one object in one build: refused as interference.
  Audit b(root);
  b.marker(au::kBuildScript);
  b.named(au::kLookup, 1, 11, "in.c");
  b.access(au::kRead, 1, 11);
  b.named(au::kLookup, 9, 11, "in.c");
  b.access(au::kRead, 9, 11);
  b.named(au::kCreate, 3, 13, "out.o");
  t = b.read();
  testing::internal::CaptureStderr();
  EXPECT_EQ(1001, bldr_cr_process_audit_table(t, pa, &out));
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("were accessed during build script."), std::string::npos) << err;
  EXPECT_NE(err.find("Interference from another process?"), std::string::npos) << err;
  bldr_cr_destroy_audit_table(t);

  // Nothing written: no record.
  Audit c(root);
  c.marker(au::kBuildScript);
  c.named(au::kLookup, 1, 11, "in.c");
  c.access(au::kRead, 1, 11);
  t = c.read();
  EXPECT_EQ(0, bldr_cr_process_audit_table(t, pa, &out));
  EXPECT_TRUE(out.objs.empty());
  bldr_cr_destroy_audit_table(t);
}

}  // namespace

namespace {

// An incremental target's previous record merged into the new one: a file
// in a directory that changed version follows the new version, a file in a
// directory the new build never touched comes with that directory, a link
// with its text; what the earlier build wrote and a directory alone stay
// out, and nothing the new record names is doubled.
TEST(AuditTableMerge, PreviousRecordMergedIntoTheNew) {
  const tbs_oid_t root = oid_n(1), lib_v1 = oid_n(2), lib_v2 = oid_n(3), lib_elem = oid_n(4),
                  a = oid_n(5), ln = oid_n(6), w = oid_n(7), x = oid_n(8), s = oid_n(9),
                  b = oid_n(10), c = oid_n(11);
  auto obj = [](const tbs_oid_t& o, const tbs_oid_t& dir, uint32_t ftype, uint32_t flags,
                const char* name, tbs_oid_t elem = tbs_oid_null) {
    tbs_cr_mfs_obj_t m{};
    m.oid = o;
    m.dir_oid = dir;
    m.ftype = ftype;
    m.flags = flags;
    m.mtype = 19;
    m.elem_oid = elem;
    m.vob_index = 0;
    m.name = const_cast<char*>(name);
    return m;
  };
  std::vector<tbs_cr_mfs_obj_t> prev_objs = {
      obj(root, tbs_oid_null, 2, OBJDESC_INIT_DIR, ""),
      obj(lib_v1, root, 2, OBJDESC_DEP, "lib", lib_elem),
      obj(a, lib_v1, 1, OBJDESC_DEP | OBJDESC_READ | OBJDESC_PREDEF, "lib/a.o"),
      obj(ln, lib_v1, 5, OBJDESC_DEP, "lib/ln"),
      obj(w, root, 1, OBJDESC_DEP | OBJDESC_WRITTEN | OBJDESC_CREATED | OBJDESC_NEW_DO, "w.o"),
      obj(x, root, 2, OBJDESC_DEP | OBJDESC_READ, "x"),
      obj(s, root, 2, OBJDESC_DEP, "s"),
      obj(b, s, 1, OBJDESC_DEP | OBJDESC_READ | OBJDESC_IN_NEW, "s/b.c"),
  };
  char text[] = "a.o";
  tbs_cr_slink_t link{text, 3};
  tbs_cr_t prev{};
  prev.n_mfs = static_cast<uint32_t>(prev_objs.size());
  prev.mfs_objs = prev_objs.data();
  prev.n_slinks = 1;
  prev.slinks = &link;

  bldr_cr_draft_t d;
  d.names = {"", "lib", "lib/c.o"};
  d.mfs = {
      obj(root, tbs_oid_null, 2, OBJDESC_INIT_DIR, nullptr),
      obj(lib_v2, root, 2, OBJDESC_DEP, nullptr, lib_elem),
      obj(c, lib_v2, 1, OBJDESC_DEP | OBJDESC_WRITTEN | OBJDESC_CREATED | OBJDESC_NEW_DO, nullptr)};
  ASSERT_EQ(0, bldr_cr_merge_prev_cr(prev, &d));
  EXPECT_EQ((std::vector<std::string>{"", "lib", "lib/c.o", "lib/a.o", "lib/ln", "s", "s/b.c"}),
            d.names);
  ASSERT_EQ(7u, d.mfs.size());
  EXPECT_TRUE(tbs_oid_eq(&lib_v2, &d.mfs[3].dir_oid)) << "follows the directory's new version";
  EXPECT_EQ(OBJDESC_DEP | OBJDESC_READ | OBJDESC_PREDEF | OBJDESC_FROM_PREV, d.mfs[3].flags);
  EXPECT_EQ(TBS_CR_VOB_NONE, d.mfs[3].vob_index);
  EXPECT_TRUE(tbs_oid_eq(&s, &d.mfs[6].dir_oid));
  EXPECT_EQ(OBJDESC_DEP | OBJDESC_FROM_PREV, d.mfs[5].flags) << "the directory it lies in";
  EXPECT_EQ(OBJDESC_DEP | OBJDESC_READ | OBJDESC_FROM_PREV, d.mfs[6].flags);
  EXPECT_EQ(std::vector<std::string>{"a.o"}, d.link_texts);
  EXPECT_EQ(std::vector<uint32_t>{4}, d.link_objs);

  // A previous record whose directory does not come before its contents.
  std::vector<tbs_cr_mfs_obj_t> bad = {obj(b, s, 1, OBJDESC_DEP, "s/b.c"),
                                       obj(s, root, 2, OBJDESC_DEP, "s")};
  prev.n_mfs = 2;
  prev.mfs_objs = bad.data();
  prev.n_slinks = 0;
  bldr_cr_keep_audit_files = false;
  bldr_cr_draft_t e;
  EXPECT_EQ(1001, bldr_cr_merge_prev_cr(prev, &e));
  EXPECT_TRUE(bldr_cr_keep_audit_files);
  EXPECT_TRUE(e.mfs.empty());
}

}  // namespace

namespace {

// Accesses through other views are reported, not recorded: by their path
// below the repository root they were reached through, a directory that
// holds another access or was only looked up not on its own, one below a
// directory never seen by OID and leaf, and a view whose only access was a
// repository root by that repository.
TEST(AuditTableOtherViews, ReportedByPathBelowTheirRepository) {
  const std::string root = "/area";
  Audit a(root);
  tbs_uuid_t own{}, other{}, anon{};
  own.bytes[0] = 1;
  other.bytes[0] = 2;
  anon.bytes[0] = 3;
  for (au::Rec& r : a.recs) r.view = own;
  a.marker(au::kBuildScript);
  auto via = [&](uint16_t type, tbs_uuid_t view, uint8_t obj, uint8_t parent, uint16_t ftype,
                 const std::string& name) {
    au::Rec r = a.base(type, obj, obj);
    r.view = view;
    r.vob = oid_n(150);
    r.parent = oid_n(parent);
    r.ftype = ftype;
    r.name = name;
    a.recs.push_back(r);
  };
  via(au::kView, other, 0, 0, 0, "other_v");
  via(au::kVobRoot, other, 100, 0, 2, "/vobs/src");
  via(au::kLookup, other, 101, 100, 2, "lib");
  via(au::kLookup, other, 102, 101, 1, "x.c");
  via(au::kRead, other, 102, 0, 1, "");
  via(au::kLookup, other, 103, 99, 1, "lost.c");
  via(au::kRead, other, 103, 0, 1, "");
  via(au::kVobRoot, anon, 110, 0, 2, "/vobs/other");
  bldr_cr_audit_table_t* t = bldr_cr_create_audit_table(false);
  t->view = own;
  for (const au::Rec& r : a.recs) ASSERT_EQ(0, bldr_cr_audit_entry(t, r)) << r.type;
  ASSERT_EQ(2u, t->other_views.size());
  EXPECT_EQ("other_v", t->other_views[0].name);
  ASSERT_EQ(1u, t->other_views[0].vobs.size());
  EXPECT_EQ(3u, t->other_views[0].accesses.size()) << "the root names, it is no access";
  EXPECT_TRUE(t->objs.size() == 1) << "only the build's own repository root is recorded";
  bldr_cr_proc_args_t pa;
  pa.target = root + "/out.o";
  bldr_cr_proc_out_t out;
  testing::internal::CaptureStderr();
  ASSERT_EQ(0, bldr_cr_process_audit_table(t, pa, &out));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("objects accessed using view \"other_v\""), std::string::npos) << err;
  EXPECT_NE(err.find("Access of /vobs/src/lib/x.c\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("Access of /vobs/src/lib\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Access of OID " + bldr_cr_oid_text(oid_n(103)) + " (lost.c)"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Access of VOB /vobs/other"), std::string::npos) << err;
  bldr_cr_destroy_audit_table(t);
}

}  // namespace

namespace {

// A class target whose cached dependency file supposes a class: that class,
// declared but not read by the script, leaves the record and the declared
// dependencies; a class the dependency file holds as seen stays.  The
// test runs outside a view, where a declared dependency left in the list
// could not be tied to its object and the processing would fail.
TEST(AuditTableJava, SupposedClassDependencyLeavesTheRecord) {
  tv_testing::TempDir dir{"auditjava"};
  const std::string root = dir.str();
  for (const char* f : {"T.class", "C.class", "D.class"}) tv_testing::write_file(root + "/" + f, f);
  mf_tgt_set_java_audits();
  ASSERT_EQ(0, bldr_utl_init_javac_dep_files());
  list_handle_t deps = list_create(nullptr, 0);
  list_append(deps, bldr_utl_new_javac_dep("C.class", (root + "/C.class").c_str(), 1, 0));
  list_append(deps, bldr_utl_new_javac_dep("D.class", (root + "/D.class").c_str(), 0, 0));
  ASSERT_EQ(0, bldr_utl_write_javac_dep_file((root + "/T.class.dep").c_str(), 0, "T.class", deps,
                                             nullptr));
  Audit a(root);
  a.marker(au::kPredefDeps);
  a.named(au::kLookup, 1, 11, "C.class");
  a.named(au::kLookup, 2, 12, "D.class");
  a.marker(au::kBuildScript);
  a.named(au::kCreate, 3, 13, "T.class");
  bldr_cr_audit_table_t* t = a.read();
  bldr_cr_proc_args_t pa;
  pa.target = root + "/T.class";
  pa.tgt_name = "T.class";
  pa.declared = {root + "/C.class"};
  bldr_cr_proc_out_t out;
  testing::internal::CaptureStderr();
  int st = bldr_cr_process_audit_table(t, pa, &out);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(0, st) << err;
  std::vector<std::string> kept;
  for (const bldr_cr_obj_rec_t* r : out.objs) kept.push_back(r->name);
  EXPECT_EQ(kept, (std::vector<std::string>{"", "D.class", "T.class"}));
  EXPECT_TRUE(out.predef_index.empty()) << "the supposed class is no declared dependency";
  bldr_cr_destroy_audit_table(t);
  bldr_utl_require_destroy_javac_dep_list(&deps);
  bldr_utl_finalize_javac_dep_files();
}

}  // namespace

// The versioned ancestor of an object made in view-private directories:
// the nearest directory version (or the repository's root) above it and
// the path from there, and each way the climb can fail.
TEST(AuditTableJunkDirs, VersionedAncestorAndThePathFromIt) {
  struct Dir {
    uint8_t oid, parent;  // 0: none
    const char* name;
    uint8_t mtype;
    bool unlinked;
  };
  struct Case {
    const char* what;
    std::vector<Dir> dirs;
    uint8_t parent;  // the object's
    const char* pn;
    size_t size;
    int st;
    uint8_t ancestor;
    const char* rel;
  };
  const uint8_t root = 1;
  const std::vector<Dir> tree = {{root, 0, "", 19, false},
                                 {2, root, "d", BLDR_MT_NSDIR_VERSION, false},
                                 {3, 2, "p", BLDR_MT_VIEW_PVT, false},
                                 {4, 3, "q", BLDR_MT_VIEW_PVT, false},
                                 {5, root, "j", BLDR_MT_VIEW_PVT, false}};
  const std::vector<Case> cases = {
      {"two junk levels", tree, 4, "/r/d/p/q/x.o", 1024, 0, 2, "p/q/x.o"},
      {"below the root", tree, 5, "/r/j/x.o", 1024, 0, root, "j/x.o"},
      {"in a directory version", tree, 2, "/r/d/x.o", 1024, 0, 2, "x.o"},
      {"in the root", tree, root, "/r/x.o", 1024, 0, root, "x.o"},
      {"no parent", tree, 0, "/r/x.o", 1024, 1001, 0, ""},
      {"parent never audited", tree, 9, "/r/d/x.o", 1024, 1001, 0, ""},
      {"name differs", tree, 4, "/r/d/p/other/x.o", 1024, 1001, 0, ""},
      {"only an unlinked record",
       {{root, 0, "", 19, false}, {2, root, "d", 3, false}, {3, 2, "p", 19, true}},
       3,
       "/r/d/p/x.o",
       1024,
       1001,
       0,
       ""},
      {"a junk directory without a parent",
       {{root, 0, "", 19, false}, {3, 0, "p", 19, false}},
       3,
       "/r/p/x.o",
       1024,
       1001,
       0,
       ""},
      {"path longer than the buffer", tree, 4, "/r/d/p/q/x.o", 7, 1001, 0, ""},
  };
  for (const Case& c : cases) {
    bldr_cr_audit_table_t t;
    for (const Dir& d : c.dirs) {
      t.store.emplace_back();
      bldr_cr_obj_rec_t& r = t.store.back();
      r.oid = oid_n(d.oid);
      if (d.parent) r.parent = oid_n(d.parent);
      r.name = d.name;
      r.named = true;
      r.ftype = 2;
      r.mtype = d.mtype;
      if (d.unlinked) r.aud |= AUD_UNLINKED;
      t.by_oid[bldr_cr_oid_key(r.oid)].push_back(&r);
    }
    bldr_cr_vob_rec_t vob{"/r", oid_n(200), oid_n(root)};
    bldr_cr_obj_rec_t x;
    if (c.parent) x.parent = oid_n(c.parent);
    x.name = "x.o";
    tbs_oid_t anc{};
    char rel[1024] = "";
    EXPECT_EQ(c.st, bldr_cr_find_vob_dir_ancestor(&t, &x, c.pn, vob, &anc, rel, c.size)) << c.what;
    if (c.st != 0) continue;
    EXPECT_TRUE(tbs_oid_eq(&anc, &vob.root) == (c.ancestor == root)) << c.what;
    EXPECT_EQ(anc.bytes[0], c.ancestor) << c.what;
    EXPECT_STREQ(rel, c.rel) << c.what;
  }
}
