// Which syncs a build's records in a view cost.  This program defines fsync
// and fdatasync itself (they count, then call the C library's), so every
// sync the view library makes is seen.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tbs/cr.h"
#include "testing/support.h"
#include "view_bld_fixture.h"
#include "view/view.h"
#include "view/view_bld.h"
#include "view/view_stg.h"

namespace {

bool counting = false;
int syncs[2];  // fsync, fdatasync
int during = -1;
std::string report_to;

void count(int kind) {
  if (counting) syncs[kind]++;
}

// Runs after the view library's exit-time sync (registered before it).
void report() {
  FILE* f = fopen(report_to.c_str(), "w");
  if (!f) return;
  fprintf(f, "%d %d %d\n", during, syncs[0], syncs[1]);
  fclose(f);
}

}  // namespace

extern "C" int fsync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  count(0);
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  count(1);
  return real(fd);
}

namespace {

class ViewSyncs : public ViewBldFixture {
 protected:
  // In a child that ends normally: n objects registered and their records
  // kept, as a build's targets are.  The syncs made while storing them and
  // in all, and each object's identity.
  struct Counts {
    int during, fsyncs, fdatasyncs;
  };
  Counts build(int n, std::vector<tbs_oid_t>* oids) {
    const std::string out = (dir.path() / "report").string();
    std::vector<std::string> files;
    for (int i = 0; i < n; i++) {
      files.push_back(area + "/t" + std::to_string(i) + ".o");
      tv_testing::write_file(files.back(), "built " + std::to_string(i) + "\n");
      tbs_oid_t o;
      EXPECT_EQ(0, tbs_oid_create(&o));
      oids->push_back(o);
    }
    pid_t pid = fork();
    if (pid == 0) {
      report_to = out;
      atexit(report);
      counting = true;
      std::string target = "t.o", user = "builder", group = "staff";
      for (int i = 0; i < n; i++) {
        tbs_cr_t cr{};
        cr.format = TBS_CR_FORMAT;
        cr.target = target.data();
        cr.user = user.data();
        cr.group = group.data();
        if (view_obj_register(h, files[i].c_str(), 9, &(*oids)[i], nullptr) != 0 ||
            view_do_put_cr(h, &(*oids)[i], &cr) != 0)
          _exit(2);
      }
      during = syncs[0] + syncs[1];
      exit(0);
    }
    int status = 0;
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    Counts c{-1, -1, -1};
    std::string text = tv_testing::read_file(out);
    EXPECT_EQ(3, sscanf(text.c_str(), "%d %d %d", &c.during, &c.fsyncs, &c.fdatasyncs)) << text;
    return c;
  }

  void expect_kept(const std::vector<tbs_oid_t>& oids) {
    for (size_t i = 0; i < oids.size(); i++) {
      tbs_cr_t cr{};
      ASSERT_EQ(0, view_do_get_cr(h, &oids[i], &cr)) << i << ": " << view_last_error();
      EXPECT_STREQ("t.o", cr.target);
      tbs_cr_free(&cr);
      struct stat sb;
      const std::string f = area + "/t" + std::to_string(i) + ".o";
      ASSERT_EQ(0, stat(f.c_str(), &sb));
      view_obj_rec_t rec{};
      ASSERT_EQ(0, view_obj_lookup(h, sb.st_dev, sb.st_ino, &rec)) << f;
      EXPECT_TRUE(tbs_oid_eq(&oids[i], &rec.oid));
    }
  }
};

// A lost record costs a rebuild (or a listing), so a build syncs none as it
// goes: the view's table of objects once when the process ends (with the
// folder it was made in), however many targets were built; the listing
// records never.
TEST_F(ViewSyncs, ABuildsRecordsCostOneSyncWhenItEnds) {
  for (int n : {1, 40}) {
    SCOPED_TRACE(n);
    std::vector<tbs_oid_t> oids;
    Counts c = build(n, &oids);
    EXPECT_EQ(0, c.during);
    EXPECT_EQ(1, c.fdatasyncs) << "the object journal";
    EXPECT_LE(c.fsyncs, 1) << "at most its folder";
    expect_kept(oids);
  }
}

// A command's load changes: the first append's sync runs on a thread of
// its own at once (with the folder's, where that append made the file), the
// later appends are synced as the command ends, and every record is there
// afterwards.  A fork waits for that thread; the child syncs the file and
// the folder again itself as it ends.
TEST_F(ViewSyncs, LoadChangesSyncFromTheFirstAppendAndAsTheCommandEnds) {
  for (int n : {1, 40}) {
    SCOPED_TRACE(n);
    std::string err;
    view::LoadState empty;
    empty.generation = 7;
    ASSERT_EQ(0, view::load_state_write(stg, empty, &err)) << err;
    const std::string out = (dir.path() / "report").string();
    const std::string child_out = out + ".child";
    pid_t pid = fork();
    if (pid == 0) {
      report_to = out;
      atexit(report);
      counting = true;
      view::LoadState now;
      view::LoadStateFiles files;
      if (view::load_state_read(stg, &now, &err, &files) != 0) _exit(2);
      for (int i = 0; i < n; i++) {
        view::LoadEntry e;
        e.elem.bytes[0] = static_cast<uint8_t>(i + 1);
        e.name = "vobs/f" + std::to_string(i);
        if (view::load_change_append(stg, now.generation, view::kChangeSet, e, &files, &err) != 0)
          _exit(3);
        if (i != 0) continue;
        pid_t child = fork();
        if (child == 0) {
          syncs[0] = syncs[1] = 0;  // the child's own count
          report_to = child_out;
          alarm(20);  // a child that waited for its parent's thread would hang
          exit(0);
        }
        int st = 0;
        if (waitpid(child, &st, 0) != child || !WIFEXITED(st) || WEXITSTATUS(st) != 0) _exit(4);
      }
      exit(0);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    int during = 0, fsyncs = 0, fdatasyncs = 0;
    ASSERT_EQ(
        3, sscanf(tv_testing::read_file(out).c_str(), "%d %d %d", &during, &fsyncs, &fdatasyncs));
    EXPECT_EQ(n == 1 ? 1 : 2, fdatasyncs) << "the first append's, and one for the later";
    EXPECT_EQ(1, fsyncs) << "the folder the first append made the file in";
    ASSERT_EQ(3, sscanf(tv_testing::read_file(child_out).c_str(), "%d %d %d", &during, &fsyncs,
                        &fdatasyncs));
    EXPECT_EQ(1, fdatasyncs) << "the forked child's own sync of the file";
    EXPECT_EQ(1, fsyncs) << "and of its folder";
    view::LoadState now;
    ASSERT_EQ(0, view::load_state_read(stg, &now, &err)) << err;
    ASSERT_EQ(static_cast<size_t>(n), now.entries.size());
    EXPECT_EQ("vobs/f" + std::to_string(n - 1), now.entries.back().name);
  }
}

// What a crash of the host may leave of a record never synced: an empty
// file is no record; other damage is named.
TEST_F(ViewSyncs, AnEmptyRecordIsNoRecord) {
  std::vector<tbs_oid_t> oids;
  build(2, &oids);
  char text[TBS_OID_STR_SIZE];
  tbs_oid_to_str(&oids[0], text, sizeof text);
  ASSERT_EQ(0, truncate((stg + "/d/cr/" + text).c_str(), 0));
  tbs_cr_t cr{};
  EXPECT_EQ(VIEW_ST_NO_ENTRY, view_do_get_cr(h, &oids[0], &cr));
  tbs_oid_to_str(&oids[1], text, sizeof text);
  const std::string damaged = stg + "/d/cr/" + text;
  ASSERT_EQ(0, chmod(damaged.c_str(), 0644));
  tv_testing::write_file(damaged, "not a record");
  EXPECT_EQ(1001, view_do_get_cr(h, &oids[1], &cr));
}

}  // namespace
