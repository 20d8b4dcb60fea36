// The audit of build scripts in a snapshot view, driven through real
// children under libtvaudit.so: a C program that creates, rewrites, renames
// and removes; a shell pipeline, one stage with an emptied environment; a
// child make (this test program again) that sees the audit, suspends it for
// an audit of its own, resumes it and marks it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../audit/tvaudit_raw.h"
#include "os/bytes.h"
#include "testing/support.h"
#include "view/audit_file.h"
#include "view/view.h"
#include "view/view_audit.h"
#include "view/view_bld.h"

namespace fs = std::filesystem;
namespace au = view::audit;

namespace {

using tv_testing::read_file;
using tv_testing::write_file;

class ViewAudit : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::TempDir dir{"viewaudit"};
  std::string area, stg, audit_dir, afile;
  view_handle_t* h = nullptr;
  std::string old_cwd;

  void SetUp() override {
    fs::copy_file(TVAUDIT_LIB, home.lib() / "libtvaudit.so");
    area = fs::weakly_canonical(dir.path() / "area").string();
    stg = (dir.path() / "view.stg").string();
    ASSERT_EQ(0, ws_create(area.c_str(), nullptr, 0, nullptr)) << view_last_error();
    ASSERT_EQ(0, view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                            VIEW_CREATE_SNAPSHOT, 0, nullptr, &h));
    ASSERT_EQ(0, view_create_view_tag_uuid("auditview", stg.c_str(), "", nullptr, VIEW_NO_GPATH,
                                           nullptr, nullptr, 0, 1, 0, nullptr));
    ASSERT_EQ(0, ws_create(area.c_str(), h, 0, nullptr)) << view_last_error();
    audit_dir = (dir.path() / "audits").string();
    fs::create_directories(audit_dir);
    unsigned seq = 0;
    std::string err;
    ASSERT_EQ(0, au::create_file(audit_dir, "host", getpid(), &seq, &afile, nullptr, &err)) << err;
    old_cwd = fs::current_path().string();
    fs::current_path(area);
  }
  void TearDown() override {
    view_audit_stop();
    fs::current_path(old_cwd);
    view_free_handle(h);
  }

  std::vector<au::Rec> records(const std::string& file = "") {
    std::vector<au::Rec> out;
    std::string err;
    EXPECT_EQ(0, au::read_all(file.empty() ? afile : file, &out, &err)) << err;
    return out;
  }
  static const au::Rec* find(const std::vector<au::Rec>& rs, uint16_t type,
                             const std::string& name) {
    for (const au::Rec& r : rs)
      if (r.type == type && r.name == name) return &r;
    return nullptr;
  }
  static int run(const std::string& cmd) {
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

// One raw-log record as libtvaudit.so writes it.
// The load state's entry of a loaded repository root, "repo".
view::LoadEntry repo_root() {
  view::LoadEntry repo;
  memset(repo.replica.bytes, 0xAB, 16);
  repo.ver.bytes[0] = 1;
  repo.kind = 2;
  repo.name = "repo";
  return repo;
}

std::string raw(uint16_t op, const std::string& p1, uint64_t ino, uint16_t flags = 0,
                const std::string& p2 = "", uint64_t size = 3, uint32_t mode = 0100644) {
  std::string r(TVA_RAW_FIXED, '\0');
  os_put_le32(r.data(), static_cast<uint32_t>(TVA_RAW_FIXED + p1.size() + p2.size()));
  os_put_le16(r.data() + 4, op);
  os_put_le16(r.data() + 6, flags);
  os_put_le32(r.data() + 12, mode);
  os_put_le64(r.data() + 16, 7);
  os_put_le64(r.data() + 24, ino);
  os_put_le64(r.data() + 32, 5000000000ull);
  os_put_le64(r.data() + 40, size);
  os_put_le16(r.data() + 48, static_cast<uint16_t>(p1.size()));
  os_put_le16(r.data() + 50, static_cast<uint16_t>(p2.size()));
  return r + p1 + p2;
}

std::vector<au::Rec> decode_all(const std::string& bytes) {
  std::vector<au::Rec> out;
  for (size_t at = 0; at + 8 <= bytes.size();) {
    size_t len = os_le16(bytes.data() + at + 4);
    au::Rec r;
    std::string err;
    EXPECT_EQ(0, au::decode(bytes.data() + at, len, &r, &err)) << err;
    out.push_back(r);
    at += len;
  }
  return out;
}

TEST(AuditConverter, LoadedVersionsDeletesAndRecreates) {
  const std::string root = "/nonexistent-area";
  tbs_uuid_t view{};
  view.bytes[0] = 9;
  view::LoadState ls;
  view::LoadEntry repo = repo_root(), file;
  file = repo;
  file.kind = 1;
  file.elem.bytes[0] = 2;
  file.ver.bytes[0] = 3;
  file.size = 3;
  file.mtime_ns = 5000000000ull;
  file.name = "repo/hello.c";
  ls.entries = {repo, file};
  au::Converter conv(root, view, ls);
  view::ObjTable t;
  std::string log = raw(TVA_OP_READ, root + "/repo/hello.c", 20) +
                    raw(TVA_OP_WRITE, root + "/repo/hello.c", 20) +  // in place
                    raw(TVA_OP_WRITE, root + "/repo/a.o", 21, TVA_F_CREATED) +
                    raw(TVA_OP_REMOVE, root + "/repo/a.o", 21) +
                    raw(TVA_OP_WRITE, root + "/repo/a.o", 21, TVA_F_CREATED) +  // inode reused
                    raw(TVA_OP_READ, "/outside/x", 22);
  std::string torn = raw(TVA_OP_READ, root + "/repo/b", 23).substr(0, 40);
  std::string out, err;
  size_t used = 0;
  ASSERT_EQ(0, conv.convert((log + torn).data(), log.size() + torn.size(), &t, &out, &used, &err))
      << err;
  EXPECT_EQ(log.size(), used) << "a torn record waits for the rest";
  std::vector<au::Rec> rs = decode_all(out);
  ASSERT_GE(rs.size(), 3u);
  EXPECT_EQ(au::kVobRoot, rs[0].type);
  EXPECT_EQ(root + "/repo", rs[0].name);
  tbs_oid_t vob;
  tbs_uuid_to_oid(&repo.replica, &vob);
  EXPECT_TRUE(tbs_oid_eq(&vob, &rs[0].vob)) << "the repository's replica";
  EXPECT_TRUE(tbs_oid_eq(&repo.ver, &rs[0].obj));
  const au::Rec* look = nullptr;
  for (const au::Rec& r : rs)
    if (r.type == au::kLookup && r.name == "hello.c") look = &r;
  ASSERT_NE(nullptr, look);
  EXPECT_TRUE(tbs_oid_eq(&file.ver, &look->obj));
  EXPECT_TRUE(tbs_oid_eq(&file.elem, &look->elem));
  EXPECT_EQ(8u, look->mtype);
  EXPECT_TRUE(tbs_oid_eq(&repo.ver, &look->parent));
  std::vector<const au::Rec*> choids, creates;
  for (const au::Rec& r : rs) {
    if (r.type == au::kChoid) choids.push_back(&r);
    if (r.type == au::kCreate) creates.push_back(&r);
  }
  ASSERT_EQ(1u, choids.size()) << "a write over a loaded version changes its OID once";
  EXPECT_TRUE(tbs_oid_eq(&file.ver, &choids[0]->obj));
  ASSERT_EQ(2u, creates.size());
  EXPECT_FALSE(tbs_oid_eq(&creates[0]->obj, &creates[1]->obj)) << "a re-created file is new";
  EXPECT_NE(creates[0]->serial[0], creates[1]->serial[0]) << "and has a fresh serial";
  for (const au::Rec& r : rs) EXPECT_NE("x", r.name) << "names outside the copy area";

  std::string bad = raw(TVA_OP_READ, root + "/repo/x", 30);
  os_put_le16(bad.data() + 48, 200);  // a name past the record's end
  EXPECT_EQ(1001, conv.convert(bad.data(), bad.size(), &t, &out, &used, &err));
  std::string tiny(60, '\0');
  os_put_le32(tiny.data(), 8);
  EXPECT_EQ(1001, conv.convert(tiny.data(), tiny.size(), &t, &out, &used, &err));
}

// Every repository root, and the copy area standing as one for the names
// outside them, is named by one record before anything in it, once across
// conversions; a name only starting like a loaded one is not in it.
TEST(AuditConverter, EachRootIsNamedOnceBeforeItsNames) {
  const std::string root = "/nonexistent-area";
  tbs_uuid_t view{};
  view.bytes[0] = 9;
  view::LoadState ls;
  const view::LoadEntry repo = repo_root();
  ls.entries = {repo};
  au::Converter conv(root, view, ls);
  view::ObjTable t;
  std::string first = raw(TVA_OP_READ, root + "/repo/a/b.c", 20) +
                      raw(TVA_OP_READ, root + "/repox/c", 21) +
                      raw(TVA_OP_WRITE, root + "/repo/a/o", 22, TVA_F_CREATED) +
                      raw(TVA_OP_READ, root + "/top", 23);
  std::string second =
      raw(TVA_OP_READ, root + "/repo", 24, 0, "", 3, 040755) + raw(TVA_OP_READ, root + "/d/e", 25);
  std::string out, err;
  size_t used = 0;
  ASSERT_EQ(0, conv.convert(first.data(), first.size(), &t, &out, &used, &err)) << err;
  std::vector<au::Rec> rs = decode_all(out);
  tbs_oid_t repo_vob, area_vob;
  tbs_uuid_to_oid(&repo.replica, &repo_vob);
  tbs_uuid_to_oid(&view, &area_vob);
  std::vector<const au::Rec*> roots;
  for (const au::Rec& r : rs)
    if (r.type == au::kVobRoot) roots.push_back(&r);
  ASSERT_EQ(2u, roots.size());
  ASSERT_EQ(au::kVobRoot, rs[0].type) << "the repository's root before b.c";
  EXPECT_EQ(root + "/repo", roots[0]->name);
  EXPECT_TRUE(tbs_oid_eq(&repo_vob, &roots[0]->vob));
  EXPECT_TRUE(tbs_oid_eq(&repo.ver, &roots[0]->obj));
  EXPECT_EQ(3u, roots[0]->mtype) << "a directory version";
  EXPECT_EQ(root, roots[1]->name) << "repox is no part of repo";
  EXPECT_TRUE(tbs_oid_eq(&area_vob, &roots[1]->vob));
  EXPECT_TRUE(tbs_oid_eq(&area_vob, &roots[1]->obj));
  EXPECT_EQ(19u, roots[1]->mtype);
  for (const au::Rec& r : rs)
    if (r.type == au::kLookup && r.name == "c") {
      EXPECT_TRUE(tbs_oid_eq(&area_vob, &r.vob));
    } else if (r.type == au::kLookup && r.name == "a") {
      EXPECT_TRUE(tbs_oid_eq(&repo_vob, &r.vob));
      EXPECT_TRUE(tbs_oid_eq(&repo.ver, &r.parent)) << "a's parent is the root named";
    }
  out.clear();
  ASSERT_EQ(0, conv.convert(second.data(), second.size(), &t, &out, &used, &err)) << err;
  rs = decode_all(out);
  ASSERT_FALSE(rs.empty());
  for (const au::Rec& r : rs) EXPECT_NE(au::kVobRoot, r.type) << "named by the first call";
}

// A folder made where a removed derived object's inode number was (the
// copy area removed and copied again outside any build) is not that object:
// its record in the table is replaced, and the folder is view-private.
TEST(AuditConverter, FolderAtAReusedInodeIsNotTheOldObject) {
  tv_testing::TempDir area{"reused"};
  const std::string root = fs::weakly_canonical(area.path()).string();
  fs::create_directories(root + "/repo/sub");
  struct stat sb;
  ASSERT_EQ(0, lstat((root + "/repo/sub").c_str(), &sb));
  tbs_uuid_t view{};
  view::LoadState ls;
  const view::LoadEntry repo = repo_root();
  ls.entries = {repo};
  view::ObjTable t;
  view_obj_rec_t* old = t.add(static_cast<uint64_t>(sb.st_dev), static_cast<uint64_t>(sb.st_ino));
  memset(old->oid.bytes, 0x5A, sizeof old->oid.bytes);
  const tbs_oid_t old_oid = old->oid;
  old->mtype = 22;  // a derived object of this view
  old->serial = 4;
  old->size = 11;
  old->mtime_ns = 1;
  t.last_serial = 4;
  au::Converter conv(root, view, ls);
  std::string log = raw(TVA_OP_READ, root + "/repo/sub/f.c", 40);
  std::string out, err;
  size_t used = 0;
  ASSERT_EQ(0, conv.convert(log.data(), log.size(), &t, &out, &used, &err)) << err;
  const au::Rec* sub = nullptr;
  std::vector<au::Rec> rs = decode_all(out);
  for (const au::Rec& r : rs)
    if (r.type == au::kLookup && r.name == "sub") sub = &r;
  ASSERT_NE(nullptr, sub);
  EXPECT_EQ(19u, sub->mtype);
  EXPECT_FALSE(tbs_oid_eq(&old_oid, &sub->obj)) << "a fresh identity";
  const view_obj_rec_t* now =
      t.peek(static_cast<uint64_t>(sb.st_dev), static_cast<uint64_t>(sb.st_ino));
  ASSERT_NE(nullptr, now);
  EXPECT_TRUE(tbs_oid_eq(&now->oid, &sub->obj));
  EXPECT_EQ(19u, now->mtype);
  EXPECT_GT(now->serial, 4u) << "a fresh serial";
}

// An object whose size or time has changed since the view's table recorded
// it, by nothing this audit saw, is a new object: records that read it before
// must not match it.  A derived object written in place changes its OID as
// before; a folder, a loaded version's record (a hijacked file), an object as
// recorded and what the script itself changes keep theirs.
TEST(AuditConverter, ObjectsChangedOutsideTheAuditAreNewOnes) {
  const std::string root = "/nonexistent-area";
  tbs_uuid_t view{};
  view::LoadState ls;
  view::LoadEntry repo = repo_root(), file;
  file = repo;
  file.kind = 1;
  file.ver.bytes[0] = 3;
  file.size = 3;
  file.mtime_ns = 5000000000ull;
  file.name = "repo/hello.c";
  ls.entries = {repo, file};
  view::ObjTable t;
  struct Known {
    uint64_t ino;
    uint8_t oid;
    uint32_t mtype;
    uint64_t size;
  };
  // Every one recorded at 2 bytes but cur (3, as read) and hello.c (as loaded).
  for (const Known& k : {Known{50, 0x50, 19, 2}, Known{51, 0x51, 22, 2}, Known{52, 0x52, 22, 2},
                         Known{53, 0x53, 19, 2}, Known{54, 3, 8, 3}, Known{56, 0x56, 19, 3}}) {
    view_obj_rec_t* r = t.add(7, k.ino);
    r->oid.bytes[0] = k.oid;
    r->mtype = k.mtype;
    r->serial = ++t.last_serial;
    r->size = k.size;
    r->mtime_ns = 5000000000ll;
  }
  au::Converter conv(root, view, ls);
  const std::string d = root + "/repo/";
  std::string log = raw(TVA_OP_READ, d + "pvt", 50) + raw(TVA_OP_READ, d + "do", 51) +
                    raw(TVA_OP_WRITE, d + "do2", 52, TVA_F_TRUNCATED, "", 0) +
                    raw(TVA_OP_LOOKUP, d + "dir", 53, 0, "", 3, 040755) +
                    raw(TVA_OP_READ, d + "hello.c", 54, 0, "", 4) +
                    raw(TVA_OP_WRITE, d + "new", 55, TVA_F_CREATED, "", 0) +
                    raw(TVA_OP_READ, d + "new", 55) + raw(TVA_OP_READ, d + "cur", 56);
  std::string out, err;
  size_t used = 0;
  ASSERT_EQ(0, conv.convert(log.data(), log.size(), &t, &out, &used, &err)) << err;
  // Read again later in the audit, grown by the script: the same object.
  std::string again = raw(TVA_OP_READ, d + "pvt", 50, 0, "", 9);
  ASSERT_EQ(0, conv.convert(again.data(), again.size(), &t, &out, &used, &err)) << err;
  std::vector<au::Rec> rs = decode_all(out);
  auto looked = [&](const std::string& name) {
    std::vector<const au::Rec*> v;
    for (const au::Rec& r : rs)
      if (r.type == au::kLookup && r.name == name) v.push_back(&r);
    return v;
  };
  struct Case {
    const char* name;
    uint8_t oid;  // 0: a new one
    uint32_t mtype;
  };
  for (const Case& c : {Case{"pvt", 0, 19}, Case{"do", 0, 19}, Case{"do2", 0x52, 22},
                        Case{"dir", 0x53, 19}, Case{"hello.c", 3, 8}, Case{"cur", 0x56, 19}}) {
    std::vector<const au::Rec*> v = looked(c.name);
    ASSERT_FALSE(v.empty()) << c.name;
    EXPECT_EQ(c.mtype, v[0]->mtype) << c.name;
    if (c.oid) {
      EXPECT_EQ(c.oid, v[0]->obj.bytes[0]) << c.name;
    } else {
      for (uint8_t was : {0x50, 0x51}) {
        tbs_oid_t old{};
        old.bytes[0] = was;
        EXPECT_FALSE(tbs_oid_eq(&old, &v[0]->obj)) << c.name;
      }
      EXPECT_GT(v[0]->serial[0], 6u) << c.name << ": a fresh serial";
      const view_obj_rec_t* now = t.peek(7, c.name[0] == 'p' ? 50 : 51);
      ASSERT_NE(nullptr, now);
      EXPECT_TRUE(tbs_oid_eq(&now->oid, &v[0]->obj)) << c.name << ": the table's object";
    }
  }
  std::vector<const au::Rec*> pvt = looked("pvt");
  ASSERT_EQ(2u, pvt.size());
  EXPECT_TRUE(tbs_oid_eq(&pvt[0]->obj, &pvt[1]->obj)) << "the script's own change";
  int choids = 0;
  for (const au::Rec& r : rs)
    if (r.type == au::kChoid) {
      ++choids;
      EXPECT_EQ(0x52, r.obj.bytes[0]);
    }
  EXPECT_EQ(1, choids) << "the derived object written in place";
  const au::Rec* made = nullptr;
  for (const au::Rec& r : rs)
    if (r.type == au::kCreate && r.name == "new") made = &r;
  ASSERT_NE(nullptr, made);
  ASSERT_EQ(1u, looked("new").size());
  EXPECT_TRUE(tbs_oid_eq(&made->obj, &looked("new")[0]->obj)) << "a file the script made";
}

TEST_F(ViewAudit, ProgramThatCreatesRewritesRenamesAndRemoves) {
  write_file(area + "/tmp", "t");
  write_file(area + "/gone", "g");
  write_file(area + "/dobj", "old");
  // dobj is a derived object of an earlier build.
  tbs_oid_t dobj;
  ASSERT_EQ(0, tbs_oid_create(&dobj));
  ASSERT_EQ(0, view_obj_register(h, (area + "/dobj").c_str(), 9, &dobj, nullptr));

  ASSERT_EQ(0, view_audit_start(afile.c_str(), 1)) << view_last_error();
  EXPECT_TRUE(fs::exists(afile + ".raw"));
  EXPECT_EQ(fs::perms(0600), fs::status(afile + ".raw").permissions() & fs::perms::all)
      << "a private log";
  uint32_t flags = 0;
  char buf[1024];
  ASSERT_EQ(0, view_audit_get_state(nullptr, buf, sizeof buf, &flags));
  EXPECT_EQ(static_cast<uint32_t>(VIEW_AUDIT_ACTIVE | 1), flags);
  EXPECT_EQ(afile, buf);
  EXPECT_EQ(1072, view_audit_start(afile.c_str(), 1)) << "one audit at a time";
  ASSERT_EQ(0, view_audit_marker(au::kBuildScript));
  ASSERT_EQ(0, run(std::string("sh -c '") + AUDIT_HELPER + "'"));
  // A reused object the script never opened, told of by the builder.
  write_file(area + "/reused.o", "r");
  ASSERT_EQ(0, view_audit_marker(au::kBuildScript));
  ASSERT_EQ(0, view_mfs_set_audited_obj_vobextpn("reused.o", 0)) << view_last_error();
  EXPECT_EQ(1052, view_mfs_set_audited_obj_vobextpn("missing.o", 0));
  // Told of through a link, the object is named where the link leads.
  write_file(area + "/linked.o", "l");
  fs::create_symlink("linked.o", area + "/link.o");
  ASSERT_EQ(0, view_mfs_set_audited_obj_vobextpn("link.o", 0)) << view_last_error();
  ASSERT_EQ(0, view_audit_stop()) << view_last_error();
  EXPECT_FALSE(fs::exists(afile + ".raw"));
  EXPECT_EQ(nullptr, getenv("LD_PRELOAD")) << "the environment is as before";
  EXPECT_EQ(0, view_audit_stop()) << "harmless without an audit";

  std::vector<au::Rec> rs = records();
  ASSERT_FALSE(rs.empty());
  EXPECT_EQ(au::kMarker, rs[0].type) << "the marker comes before the script's accesses";
  const au::Rec* root = find(rs, au::kVobRoot, area);
  ASSERT_NE(nullptr, root) << "the copy area stands as the repository root";

  const au::Rec* created = find(rs, au::kCreate, "new.o");
  ASSERT_NE(nullptr, created);
  EXPECT_TRUE(tbs_oid_eq(&created->parent, &root->obj));
  EXPECT_EQ(19u, created->mtype);
  struct stat sb;
  ASSERT_EQ(0, stat((area + "/new.o").c_str(), &sb));
  EXPECT_NE(static_cast<uint64_t>(sb.st_ino), created->serial[0]) << "a serial, not an inode";
  view_obj_rec_t rec{};
  ASSERT_EQ(0, view_obj_lookup(h, sb.st_dev, sb.st_ino, &rec));
  EXPECT_TRUE(tbs_oid_eq(&rec.oid, &created->obj));
  EXPECT_EQ(rec.serial, created->serial[0]);

  // The rewrite of a derived object: a change of OID, then the write.
  const au::Rec* choid = nullptr;
  for (const au::Rec& r : rs)
    if (r.type == au::kChoid) choid = &r;
  ASSERT_NE(nullptr, choid);
  EXPECT_TRUE(tbs_oid_eq(&choid->obj, &dobj));
  EXPECT_FALSE(tbs_oid_eq(&choid->new_oid, &dobj));
  ASSERT_EQ(0, stat((area + "/dobj").c_str(), &sb));
  ASSERT_EQ(0, view_obj_lookup(h, sb.st_dev, sb.st_ino, &rec));
  EXPECT_TRUE(tbs_oid_eq(&rec.oid, &choid->new_oid)) << "the table follows the new object";

  const au::Rec* mv = nullptr;
  for (const au::Rec& r : rs)
    if (r.type == au::kRename) mv = &r;
  ASSERT_NE(nullptr, mv);
  EXPECT_EQ("tmp", mv->name);
  EXPECT_EQ("final", mv->new_name);
  EXPECT_NE(nullptr, find(rs, au::kLookup, "tmp")) << "the old name is known before the rename";
  ASSERT_NE(nullptr, find(rs, au::kRemove, "gone"));
  const au::Rec* reused = find(rs, au::kLookup, "reused.o");
  ASSERT_NE(nullptr, reused);
  EXPECT_EQ(au::kRead, (reused + 1)->type) << "named, then read";
  const au::Rec* linked = find(rs, au::kLookup, "linked.o");
  ASSERT_NE(nullptr, linked);
  EXPECT_EQ(au::kRead, (linked + 1)->type) << "read where the link leads";
  // Every named access follows the root it lies in.
  size_t root_at = static_cast<size_t>(root - rs.data());
  for (size_t i = 0; i < root_at; i++) EXPECT_EQ(au::kMarker, rs[i].type);
}

TEST_F(ViewAudit, ShellPipelineAndAnEmptiedEnvironment) {
  fs::create_directories(area + "/src");
  write_file(area + "/src/in.txt", "abc\n");
  ASSERT_EQ(0, view_audit_start(afile.c_str(), 1));
  ASSERT_EQ(0, view_audit_marker(au::kBuildScript));
  write_file(area + "/src/seen.txt", "s\n");
  // find names what it looks at relative to a folder it holds open.
  ASSERT_EQ(0,
            run("cd src && cat in.txt | tr a b > mid.txt && env -i /bin/sh -c 'cat mid.txt > "
                "out.txt' && rm mid.txt && cd .. && find src -name seen.txt -links 1 >/dev/null"));
  ASSERT_EQ(0, view_audit_sync()) << view_last_error();
  size_t synced = records().size();
  ASSERT_EQ(0, run("cat src/out.txt > /dev/null"));
  ASSERT_EQ(0, view_audit_stop());
  std::vector<au::Rec> rs = records();
  EXPECT_GT(rs.size(), synced) << "the stop converts what came after the sync";

  const au::Rec* src = find(rs, au::kLookup, "src");
  ASSERT_NE(nullptr, src) << "the directory is named before what lies in it";
  const au::Rec* in = find(rs, au::kLookup, "in.txt");
  ASSERT_NE(nullptr, in);
  EXPECT_TRUE(tbs_oid_eq(&in->parent, &src->obj));
  bool read_in = false;
  for (const au::Rec& r : rs)
    if (r.type == au::kRead && tbs_oid_eq(&r.obj, &in->obj)) read_in = true;
  EXPECT_TRUE(read_in);
  EXPECT_NE(nullptr, find(rs, au::kCreate, "mid.txt"));
  EXPECT_NE(nullptr, find(rs, au::kCreate, "out.txt")) << "env -i kept the audit";
  EXPECT_NE(nullptr, find(rs, au::kRemove, "mid.txt"));
  const au::Rec* seen = find(rs, au::kLookup, "seen.txt");
  ASSERT_NE(nullptr, seen) << "a name relative to an open folder";
  EXPECT_TRUE(tbs_oid_eq(&seen->parent, &src->obj));
  // Nothing outside the copy area is recorded.
  for (const au::Rec& r : rs) EXPECT_NE("null", r.name);
}

// A child make (this program, under the parent's interposer) sees the
// audit, suspends it while it audits a script of its own, then resumes it
// on the parent's log: what it did meanwhile is not the parent's, what it
// did before and after is, and its marker lands in the parent's file.
TEST_F(ViewAudit, ChildMakeSuspendsTheAuditAndResumesIt) {
  ASSERT_EQ(0, view_audit_start(afile.c_str(), 1));
  std::string state = (dir.path() / "state").string();
  // The child is this program, its runtime first in the preload list.
  std::string cmd = "VIEW_AUDIT_CHILD_STATE=" + state + " VIEW_AUDIT_CHILD_DIR=" + audit_dir +
                    " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 " +
                    fs::canonical("/proc/self/exe").string() +
                    " --gtest_filter=ViewAuditChild.* > " + dir.str() + "/child.out 2>&1";
  ASSERT_EQ(0, run(cmd)) << read_file(dir.str() + "/child.out");
  ASSERT_EQ(0, run("echo z > last.txt"));
  ASSERT_EQ(0, view_audit_stop());
  EXPECT_EQ(afile + " 65536", read_file(state));
  std::vector<au::Rec> rs = records();
  bool seen = false;
  for (const au::Rec& r : rs)
    if (r.type == au::kMarker && r.marker == au::kChildAvoidance) seen = true;
  EXPECT_TRUE(seen) << "the child's marker lands in the parent's file";
  EXPECT_NE(nullptr, find(rs, au::kCreate, "before.txt"));
  EXPECT_NE(nullptr, find(rs, au::kCreate, "after.txt")) << "the parent's log goes on";
  EXPECT_NE(nullptr, find(rs, au::kCreate, "last.txt"));
  EXPECT_EQ(nullptr, find(rs, au::kCreate, "during.txt")) << "suspended";
  EXPECT_EQ(nullptr, find(rs, au::kCreate, "own.txt")) << "the child's own audit";
  std::vector<au::Rec> own = records(audit_dir + "/own");
  EXPECT_NE(nullptr, find(own, au::kCreate, "own.txt"));
  EXPECT_EQ(nullptr, find(own, au::kCreate, "during.txt")) << "the make itself is not audited";
}

// Run only as the child of the test above.
TEST(ViewAuditChild, ReportsSuspendsAndResumesTheRunningAudit) {
  const char* out = getenv("VIEW_AUDIT_CHILD_STATE");
  const char* audits = getenv("VIEW_AUDIT_CHILD_DIR");
  if (!out || !audits) GTEST_SKIP() << "the child of ChildMakeSuspendsTheAuditAndResumesIt";
  char buf[1024];
  uint32_t flags = 0;
  ASSERT_EQ(0, view_audit_get_state(nullptr, buf, sizeof buf, &flags));
  std::ofstream(out) << buf << " " << flags;
  const std::string parent = buf;
  write_file("before.txt", "b");
  std::string own = std::string(audits) + "/own";
  EXPECT_EQ(1072, view_audit_start(own.c_str(), 0)) << "the running audit is suspended first";
  ASSERT_EQ(0, view_audit_sync());
  ASSERT_EQ(0, view_audit_stop());
  EXPECT_EQ(nullptr, getenv("TOLVANE_AUDIT_LOG"));
  ASSERT_EQ(0, view_audit_get_state(nullptr, buf, sizeof buf, &flags));
  EXPECT_EQ(0u, flags);
  write_file("during.txt", "d");
  ASSERT_EQ(0, view_audit_start(own.c_str(), 0)) << view_last_error();
  ASSERT_EQ(0, view_audit_marker(au::kBuildScript));
  ASSERT_EQ(0, std::system("echo o > own.txt"));
  ASSERT_EQ(0, view_audit_stop());
  ASSERT_EQ(0, view_audit_start(parent.c_str(), 0)) << view_last_error();
  ASSERT_EQ(0, view_audit_get_state(nullptr, buf, sizeof buf, &flags));
  EXPECT_EQ(parent, buf);
  write_file("after.txt", "a");
  ASSERT_EQ(0, view_audit_marker(au::kChildAvoidance));
}

// The audit file the builder made is written on as it is; a missing one is
// made private; a link at its name is never followed.
TEST_F(ViewAudit, AuditFileIsOpenedAsMadeAndNeverThroughALink) {
  write_file(afile, "kept");
  ASSERT_EQ(0, view_audit_start(afile.c_str(), 1)) << view_last_error();
  ASSERT_EQ(0, view_audit_marker(au::kBuildScript));
  ASSERT_EQ(0, view_audit_stop()) << view_last_error();
  EXPECT_EQ("kept", read_file(afile).substr(0, 4)) << "appended to, not emptied";

  const std::string missing = audit_dir + "/missing";
  ASSERT_EQ(0, view_audit_start(missing.c_str(), 1)) << view_last_error();
  ASSERT_EQ(0, view_audit_stop()) << view_last_error();
  EXPECT_EQ(fs::perms(0600), fs::status(missing).permissions() & fs::perms::all);

  const std::string target = audit_dir + "/target", link = audit_dir + "/link";
  write_file(target, "t");
  fs::create_symlink(target, link);
  EXPECT_EQ(1001, view_audit_start(link.c_str(), 1));
  EXPECT_EQ("t", read_file(target));
  fs::remove(target);
  EXPECT_EQ(1001, view_audit_start(link.c_str(), 1)) << "nor made where a dangling link leads";
  EXPECT_FALSE(fs::exists(target));
  // Put in the file's place in a shared folder: refused, never waited on.
  const std::string pipe = audit_dir + "/pipe";
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  EXPECT_EQ(1001, view_audit_start(pipe.c_str(), 1));
  uint32_t flags = 0;
  ASSERT_EQ(0, view_audit_get_state(nullptr, nullptr, 0, &flags));
  EXPECT_EQ(0u, flags) << "no audit left running";
}

// A file its maker holds open is written through that descriptor, which
// the audit takes over (closed when the start fails too); the builder's
// held records reach the log only when released, or before a conversion,
// in their order and before what a script appends after them.
TEST_F(ViewAudit, MadeFileIsTakenOverAndHeldRecordsKeepTheirOrder) {
  write_file(area + "/dep", "d");
  unsigned seq = 0;
  std::string made, err;
  int fd = -1;
  ASSERT_EQ(0, au::create_file(audit_dir, "host", getpid(), &seq, &made, &fd, &err)) << err;
  ASSERT_EQ(0, view_audit_start_made(made.c_str(), fd, 1)) << view_last_error();
  const std::string log = getenv(TVA_ENV_LOG);
  ASSERT_EQ(0, view_audit_hold_records(1));
  ASSERT_EQ(0, view_audit_marker(au::kPredefDeps));
  ASSERT_EQ(0, view_mfs_set_audited_obj_vobextpn((area + "/dep").c_str(), 0));
  EXPECT_EQ(0u, fs::file_size(log)) << "held";
  ASSERT_EQ(0, view_audit_hold_records(0));
  const uintmax_t released = fs::file_size(log);
  EXPECT_GT(released, 0u);
  ASSERT_EQ(0, view_audit_hold_records(1));
  ASSERT_EQ(0, view_audit_marker(au::kBuildScript));
  ASSERT_EQ(0, view_audit_sync()) << view_last_error();
  EXPECT_GT(fs::file_size(log), released) << "written before the conversion";
  ASSERT_EQ(0, view_audit_hold_records(0));
  std::ofstream(log, std::ios::app | std::ios::binary) << raw(TVA_OP_READ, area + "/late", 4242);
  ASSERT_EQ(0, view_audit_stop()) << view_last_error();
  std::vector<std::string> order;
  for (const au::Rec& r : records(made))
    if (r.type == au::kMarker)
      order.push_back("marker " + std::to_string(r.marker));
    else if (r.name == "dep" || r.name == "late")
      order.push_back(r.name);
  EXPECT_EQ((std::vector<std::string>{"marker 1", "dep", "marker 2", "late"}), order);

  // A start that fails closes the descriptor it was handed.
  ASSERT_EQ(0, au::create_file(audit_dir, "host", getpid(), &seq, &made, &fd, &err)) << err;
  ASSERT_EQ(0, view_audit_start(afile.c_str(), 1)) << view_last_error();
  EXPECT_EQ(1072, view_audit_start_made(made.c_str(), fd, 1));
  EXPECT_EQ(-1, fcntl(fd, F_GETFD));
  ASSERT_EQ(0, view_audit_stop()) << view_last_error();
  EXPECT_EQ(0, view_audit_hold_records(0)) << "nothing to do without an audit";
}

// The stop hands back the audit file's records when they are all it holds
// (the bytes the file has); not when the file held something before, was
// added to by another writer, or its name now leads elsewhere.
TEST_F(ViewAudit, StopHandsBackTheRecordsOnlyWhenTheyAreTheWholeFile) {
  write_file(area + "/dep", "d");
  auto audit = [&](const std::string& file, const std::function<void()>& meddle) {
    EXPECT_EQ(0, view_audit_start(file.c_str(), 1)) << view_last_error();
    EXPECT_EQ(0, view_audit_marker(au::kBuildScript));
    EXPECT_EQ(0, view_mfs_set_audited_obj_vobextpn((area + "/dep").c_str(), 0));
    EXPECT_EQ(0, view_audit_sync()) << view_last_error();
    meddle();
    std::ofstream(getenv(TVA_ENV_LOG), std::ios::app | std::ios::binary)
        << raw(TVA_OP_READ, area + "/late", 4242);
    std::string recs = "stale";
    int whole = -1;
    EXPECT_EQ(0, view_audit_stop_records(&recs, &whole)) << view_last_error();
    return std::make_pair(whole, recs);
  };
  auto [whole, recs] = audit(afile, [] {});
  EXPECT_EQ(1, whole);
  EXPECT_EQ(read_file(afile), recs);
  std::vector<std::string> names;
  std::string err;
  ASSERT_EQ(0, au::read_bytes(
                   recs, [&](const au::Rec& r) { return names.push_back(r.name), 0; }, &err))
      << err;
  EXPECT_EQ(records().size(), names.size());
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "late"));

  EXPECT_EQ(0, audit(afile, [] {}).first) << "the file held the first audit's records";
  const std::string other = audit_dir + "/other", moved = audit_dir + "/moved";
  write_file(moved, "");
  EXPECT_EQ(0, audit(other, [&] { std::ofstream(other, std::ios::app) << "x"; }).first)
      << "written to by another";
  fs::remove(other);
  EXPECT_EQ(0, audit(other, [&] { fs::rename(moved, other); }).first) << "another file now";
  EXPECT_EQ(0, view_audit_stop_records(&recs, &whole));
  EXPECT_EQ(0, whole) << "no audit";
}

// A log read in more than one piece, and in two conversions, loses and
// repeats nothing; a view entered through a link audits under its real root.
TEST_F(ViewAudit, LongLogIsConvertedWholeUnderTheRealRoot) {
  const fs::path via = dir.path() / "via";
  fs::create_directory_symlink(dir.path(), via);
  fs::current_path(via / "area");
  ASSERT_EQ(0, view_audit_start(afile.c_str(), 1)) << view_last_error();
  const std::string roots = getenv(TVA_ENV_ROOTS);
  EXPECT_EQ(area, roots.substr(0, roots.find(':')));
  const std::string log = getenv(TVA_ENV_LOG);
  ASSERT_EQ(0, view_audit_marker(au::kBuildScript));
  auto append = [&](int from, int to) {
    std::string recs;
    for (int i = from; i < to; i++)
      recs += raw(TVA_OP_READ, area + "/f" + std::to_string(i), 1000 + static_cast<uint64_t>(i));
    std::ofstream(log, std::ios::app | std::ios::binary) << recs;
  };
  append(0, 300);
  ASSERT_EQ(0, view_audit_sync()) << view_last_error();
  append(300, 1300);  // about 100 KB: more than one read
  ASSERT_GT(fs::file_size(log), 65536u);
  ASSERT_EQ(0, view_audit_stop()) << view_last_error();
  std::vector<int> seen(1300);
  for (const au::Rec& r : records())
    if (r.type == au::kLookup && r.name.size() > 1 && r.name[0] == 'f')
      seen.at(static_cast<size_t>(std::stoi(r.name.substr(1))))++;
  for (int i = 0; i < 1300; i++) ASSERT_EQ(1, seen[static_cast<size_t>(i)]) << "f" << i;
}

// A program started with a preload of its own gets the library before it;
// one that names the library already keeps its list as it is.
TEST_F(ViewAudit, ProgramsStartedWithTheirOwnPreloadGetTheLibraryFirst) {
  ASSERT_EQ(0, view_audit_start(afile.c_str(), 1)) << view_last_error();
  const std::string lib = getenv(TVA_ENV_LIB);
  ASSERT_EQ(0, view_audit_marker(au::kBuildScript));
  ASSERT_EQ(0, run("LD_PRELOAD=/nonexistent/x.so /bin/sh -c 'echo \"$LD_PRELOAD\" > own.txt' "
                   "2>/dev/null && LD_PRELOAD=" +
                   lib +
                   ":/nonexistent/y.so /bin/sh -c 'echo \"$LD_PRELOAD\" > named.txt' "
                   "2>/dev/null"));
  ASSERT_EQ(0, view_audit_stop()) << view_last_error();
  EXPECT_EQ(lib + ":/nonexistent/x.so\n", read_file(area + "/own.txt"));
  EXPECT_EQ(lib + ":/nonexistent/y.so\n", read_file(area + "/named.txt"));
  EXPECT_NE(nullptr, find(records(), au::kCreate, "named.txt")) << "still audited";
}

TEST_F(ViewAudit, OutsideAViewOrWithoutTheLibrary) {
  fs::current_path(dir.path());
  EXPECT_EQ(1003, view_audit_start(afile.c_str(), 1));
  fs::current_path(area);
  fs::remove(home.lib() / "libtvaudit.so");
  EXPECT_EQ(1001, view_audit_start(afile.c_str(), 1));
  EXPECT_NE(std::string::npos, std::string(view_last_error()).find("libtvaudit.so"));
  EXPECT_EQ(1072, view_audit_marker(7));
  EXPECT_EQ(1003, view_mfs_set_audited_obj_vobextpn(afile.c_str(), 0)) << "no audit runs";
}

}  // namespace
