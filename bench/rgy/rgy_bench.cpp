// rgy_bench - the registry store against SQLite on the same work:
//   setup    10,000 repository tags and 10,000 view tags in 5 regions
//   lookup   100,000 by tag (class 3, field 10, in the tag's region)
//   lookup   100,000 by UUID (class 1, field 14, all regions)
//   add      1,000 view tags, each one durable before the next
// (RGY_BENCH_LOOKUPS and RGY_BENCH_ADDS change the two counts.)
// SQLite keeps one table per class, indexed on the searched columns, with
// synchronous=FULL.  Both sides copy every field of the row they find.
//
// Then the registry service against the direct files, each on a store of
// the same 20,000 tags in a product home of its own, tvrgyd (beside this
// program, or in $TOLVANE_BIN) serving the second:
//   lookup   10,000 by tag through the service and directly (goal <= 2.0)
//   add      10,000 view tags through the service and directly (goal <= 1.2)
// (RGY_BENCH_SVC_LOOKUPS and RGY_BENCH_SVC_ADDS change the two counts.)
// Every lookup checks the entry it got; after the adds both stores hold
// every tag added, read back directly and through the service.
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bench/sqlite.h"
#include "os/proc.h"
#include "rgy_service.h"
#include "rgy_store.h"
#include "xdr2/rgy.h"

namespace fs = std::filesystem;

namespace {

using bench::now;
using bench::prep;
using bench::sql;

const int kTags = 10000, kRegions = 5;
const int kLookups = getenv("RGY_BENCH_LOOKUPS") ? atoi(getenv("RGY_BENCH_LOOKUPS")) : 100000;
const int kAdds = getenv("RGY_BENCH_ADDS") ? atoi(getenv("RGY_BENCH_ADDS")) : 1000;
const int kSvcLookups =
    getenv("RGY_BENCH_SVC_LOOKUPS") ? atoi(getenv("RGY_BENCH_SVC_LOOKUPS")) : 10000;
const int kSvcAdds = getenv("RGY_BENCH_SVC_ADDS") ? atoi(getenv("RGY_BENCH_SVC_ADDS")) : 10000;

std::string uuid_text(int kind, int i) {
  char buf[40];
  snprintf(buf, sizeof buf, "%08x-0000-4000-8000-%012x", kind, i);
  return buf;
}
std::string region(int i) {
  return "region" + std::to_string(i % kRegions);
}
std::string tag(int kind, int i) {
  return (kind == 3 ? "/vobs/t" : "view_t") + std::to_string(i);
}

void die(const char* what, const char* detail) {
  fprintf(stderr, "rgy_bench: %s: %s\n", what, detail);
  exit(1);
}

// ---- registry store ----

void rgy_setup(const fs::path& store) {
  fs::create_directories(store);
  for (int cls : {1, 3}) {
    std::vector<rgy_entry_s> entries(kTags);
    std::string why;
    for (int i = 0; i < kTags; i++) {
      rgy_entry_s& e = entries[i];
      e.cls = cls;
      rgy::entry_set(&e, 10, tag(cls, i), &why);
      rgy::entry_set(&e, 9, region(i), &why);
      rgy::entry_set(&e, cls == 3 ? 16 : 14, uuid_text(cls, i), &why);
      rgy::entry_set(&e, 2, "/net/store/" + tag(cls, i), &why);
      rgy::entry_set(&e, 3, "host" + std::to_string(i % 50), &why);
      if (cls == 3) rgy::entry_set(&e, 6, "public", &why);
    }
    FILE* f = fopen((store / rgy::class_info(cls)->file).c_str(), "w");
    std::string text = rgy::format_class(cls, 1, entries);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
}

void copy_entry(rgy_entry_t e, std::string* sink) {
  rgy_entry_walk(
      e,
      [](int32_t, const char* text, void* arg) -> int32_t {
        static_cast<std::string*>(arg)->assign(text);
        return 0;
      },
      sink);
}

double rgy_lookup_by_tag() {
  std::string sink;
  const double t0 = now();
  for (int n = 0; n < kLookups; n++) {
    int i = (n * 7919) % kTags;
    rgy_cursor_t cur = 0;
    rgy_entry_t e;
    int32_t count = 0;
    std::string name = tag(3, i), reg = region(i);
    if (rgy_findbystring_entry(3, nullptr, reg.c_str(), 10, name.c_str(), &cur, 1, &e, &count) !=
            0 ||
        count != 1)
      die("lookup by tag", rgy_last_error());
    copy_entry(e, &sink);
    rgy_delete_entry(&e);
    rgy_close_cursor(&cur);
  }
  return now() - t0;
}

double rgy_lookup_by_uuid() {
  std::string sink;
  const double t0 = now();
  for (int n = 0; n < kLookups; n++) {
    int i = (n * 7919) % kTags;
    tbs_uuid_t u;
    tbs_str_to_uuid(uuid_text(1, i).c_str(), &u);
    rgy_cursor_t cur = 0;
    rgy_entry_t e;
    int32_t count = 0;
    if (rgy_findbyuuid_entry(1, nullptr, nullptr, 14, &u, &cur, 1, &e, &count) != 0 || count != 1)
      die("lookup by uuid", rgy_last_error());
    copy_entry(e, &sink);
    rgy_delete_entry(&e);
    rgy_close_cursor(&cur);
  }
  return now() - t0;
}

double rgy_adds(int adds = kAdds) {
  const double t0 = now();
  for (int i = 0; i < adds; i++) {
    rgy_entry_t e;
    rgy_create_entry(1, nullptr, &e);
    rgy_setstring_in_entry(e, 10, ("new_view" + std::to_string(i)).c_str());
    rgy_setstring_in_entry(e, 9, region(i).c_str());
    rgy_setstring_in_entry(e, 14, uuid_text(100, i).c_str());
    rgy_setstring_in_entry(e, 2, "/net/store/new");
    rgy_setstring_in_entry(e, 3, "hostn");
    if (int32_t st = rgy_add_entry(1, e)) die("add", rgy_status_text(st));
    rgy_delete_entry(&e);
  }
  return now() - t0;
}

// ---- SQLite ----

sqlite3* sql_setup(const fs::path& file) {
  sqlite3* db = bench::sqlite_connect(file);
  sql(db, "PRAGMA synchronous=FULL");
  for (const char* t : {"vob_tag", "view_tag"}) {
    std::string create = std::string("CREATE TABLE ") + t +
                         " (name TEXT NOT NULL, region TEXT NOT NULL, uuid TEXT NOT NULL, gpath "
                         "TEXT, host TEXT, access TEXT, UNIQUE(region, name))";
    sql(db, create.c_str());
    sql(db, (std::string("CREATE INDEX ") + t + "_uuid ON " + t + "(uuid)").c_str());
  }
  sql(db, "BEGIN");
  for (int cls : {1, 3}) {
    sqlite3_stmt* ins = prep(db, cls == 3 ? "INSERT INTO vob_tag VALUES (?,?,?,?,?,'public')"
                                          : "INSERT INTO view_tag VALUES (?,?,?,?,?,NULL)");
    for (int i = 0; i < kTags; i++) {
      std::string v[] = {tag(cls, i), region(i), uuid_text(cls, i), "/net/store/" + tag(cls, i),
                         "host" + std::to_string(i % 50)};
      for (int c = 0; c < 5; c++) sqlite3_bind_text(ins, c + 1, v[c].c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(ins) != SQLITE_DONE) die("insert", sqlite3_errmsg(db));
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
  }
  sql(db, "COMMIT");
  return db;
}

void copy_row(sqlite3_stmt* s, std::string* sink) {
  for (int c = 0; c < sqlite3_column_count(s); c++) {
    const unsigned char* t = sqlite3_column_text(s, c);
    if (t) sink->assign(reinterpret_cast<const char*>(t));
  }
}

double sql_lookup(sqlite3* db, bool by_uuid) {
  sqlite3_stmt* q = prep(db, by_uuid ? "SELECT * FROM view_tag WHERE uuid=?"
                                     : "SELECT * FROM vob_tag WHERE region=? AND name=?");
  std::string sink;
  const double t0 = now();
  for (int n = 0; n < kLookups; n++) {
    int i = (n * 7919) % kTags;
    if (by_uuid) {
      // The text form is checked and made canonical first, as the store does.
      tbs_uuid_t u;
      char text[TBS_UUID_STR_SIZE];
      tbs_str_to_uuid(uuid_text(1, i).c_str(), &u);
      tbs_uuid_to_str(&u, text, sizeof text);
      sqlite3_bind_text(q, 1, text, -1, SQLITE_TRANSIENT);
    } else {
      std::string reg = region(i), name = tag(3, i);
      sqlite3_bind_text(q, 1, reg.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(q, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    }
    int rows = 0;
    while (sqlite3_step(q) == SQLITE_ROW) {
      copy_row(q, &sink);
      rows++;
    }
    if (rows != 1) die("sqlite lookup", "row count");
    sqlite3_reset(q);
  }
  sqlite3_finalize(q);
  return now() - t0;
}

double sql_adds(sqlite3* db) {
  sqlite3_stmt* ins = prep(db, "INSERT INTO view_tag VALUES (?,?,?,'/net/store/new','hostn',NULL)");
  const double t0 = now();
  for (int i = 0; i < kAdds; i++) {
    std::string name = "new_view" + std::to_string(i), reg = region(i), u = uuid_text(100, i);
    sqlite3_bind_text(ins, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, reg.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 3, u.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(ins) != SQLITE_DONE) die("sqlite add", sqlite3_errmsg(db));
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  return now() - t0;
}

void report(const char* what, double rgy, double sql, double goal) {
  printf("%-28s rgy %8.3f s   sqlite %8.3f s   ratio %5.2f (goal <= %.1f)%s\n", what, rgy, sql,
         rgy / sql, goal, rgy / sql <= goal ? "" : "  MISSED");
}

// ---- the registry service against the direct files ----

// Lookups by tag whose entries are checked: the name and the region found
// must be the ones asked for.
double checked_lookups(int count) {
  const double t0 = now();
  for (int n = 0; n < count; n++) {
    int i = (n * 7919) % kTags;
    rgy_cursor_t cur = 0;
    rgy_entry_t e;
    int32_t found = 0;
    std::string name = tag(3, i), reg = region(i);
    if (rgy_findbystring_entry(3, nullptr, reg.c_str(), 10, name.c_str(), &cur, 1, &e, &found) !=
            0 ||
        found != 1)
      die("checked lookup", rgy_last_error());
    const char *got_name = nullptr, *got_region = nullptr;
    rgy_getstring_from_entry_const(e, 10, &got_name);
    rgy_getstring_from_entry_const(e, 9, &got_region);
    if (!got_name || !got_region || name != got_name || reg != got_region)
      die("checked lookup", "wrong entry");
    rgy_delete_entry(&e);
    rgy_close_cursor(&cur);
  }
  return now() - t0;
}

// Every added view tag is there, each once.
void check_adds(int adds, const char* path) {
  for (int i = 0; i<adds; i += adds> 100 ? adds / 100 : 1) {
    char buf[64];
    int32_t matches = 0;
    std::string name = "new_view" + std::to_string(i);
    if (rgy_getstring_by_string(1, nullptr, nullptr, 10, name.c_str(), 10, sizeof buf, buf,
                                &matches) != 0 ||
        matches != 1)
      die(path, ("tag " + name + " missing after the adds").c_str());
  }
  rgy_cursor_t cur = 0;
  rgy_entry_t batch[256];
  int32_t n = 0;
  long total = 0;
  do {
    if (rgy_get_entry(1, nullptr, nullptr, &cur, 256, batch, &n) != 0) die(path, rgy_last_error());
    for (int32_t k = 0; k < n; k++) rgy_delete_entry(&batch[k]);
    total += n;
  } while (cur != 0);
  if (total != kTags + adds) die(path, "wrong number of view tags after the adds");
}

std::string daemon_path() {
  const char* bin = getenv("TOLVANE_BIN");
  if (bin && *bin) return std::string(bin) + "/tvrgyd";
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "tvrgyd";
  std::string self(buf, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/')) + "/tvrgyd";
}

void service_against_direct(const fs::path& base) {
  const fs::path direct = base / "direct", served = base / "served";
  rgy_setup(direct / "etc" / "rgy");
  rgy_setup(served / "etc" / "rgy");
  setenv("TOLVANE_HOME", served.c_str(), 1);
  std::string daemon = daemon_path();
  char* argv[] = {daemon.data(), nullptr};
  pid_t pid = -1;
  if (os_spawn(daemon.c_str(), argv, &pid) != 0) die("cannot start", daemon.c_str());
  rgy::ServiceStatus st;
  int tries = 0;
  while (rgy::service_status(&st) != 0) {
    if (++tries > 1000) die("tvrgyd does not answer", rgy_last_error());
    usleep(10000);
  }
  printf("registry service (tvrgyd pid %d) against the direct files: %d tags per store\n", st.pid,
         2 * kTags);
  // Warm both: the first lookup parses the class file.
  setenv("TOLVANE_HOME", direct.c_str(), 1);
  checked_lookups(1);
  const double direct_lookups = checked_lookups(kSvcLookups);
  setenv("TOLVANE_HOME", served.c_str(), 1);
  rgy::service_route_all(true);
  checked_lookups(1);
  const double served_lookups = checked_lookups(kSvcLookups);
  rgy::service_route_all(false);

  setenv("TOLVANE_HOME", direct.c_str(), 1);
  const double direct_adds = rgy_adds(kSvcAdds);
  check_adds(kSvcAdds, "direct");
  setenv("TOLVANE_HOME", served.c_str(), 1);
  rgy::service_route_all(true);
  const double served_adds = rgy_adds(kSvcAdds);
  check_adds(kSvcAdds, "through the service");
  rgy::service_route_all(false);
  check_adds(kSvcAdds, "served store read directly");
  rgy::service_disconnect();
  kill(pid, SIGTERM);
  int status = 0;
  os_wait(pid, &status);

  auto line = [](const std::string& what, double svc, double dir, double goal) {
    printf("%-28s service %8.3f s   direct %8.3f s   ratio %5.2f (goal <= %.1f)%s\n", what.c_str(),
           svc, dir, svc / dir, goal, svc / dir <= goal ? "" : "  MISSED");
  };
  line(std::to_string(kSvcLookups) + " lookups by tag", served_lookups, direct_lookups, 2.0);
  line(std::to_string(kSvcAdds) + " synced registrations", served_adds, direct_adds, 1.2);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base;
  if (argc > 1) {
    base = fs::path(argv[1]) / ("rgy_bench." + std::to_string(getpid()));
  } else {
    const char* tmp = getenv("TMPDIR");
    base = fs::path(tmp && *tmp ? tmp : "/tmp") / ("rgy_bench." + std::to_string(getpid()));
  }
  fs::create_directories(base / "etc");
  setenv("TOLVANE_HOME", base.c_str(), 1);
  rgy_setup(base / "etc" / "rgy");
  sqlite3* db = sql_setup(base / "rgy.sqlite");
  printf("registry store against SQLite in %s: %d repository tags, %d view tags, %d regions\n",
         base.c_str(), kTags, kTags, kRegions);
  const std::string lookups = std::to_string(kLookups), adds = std::to_string(kAdds);
  report((lookups + " lookups by tag").c_str(), rgy_lookup_by_tag(), sql_lookup(db, false), 1.0);
  report((lookups + " lookups by UUID").c_str(), rgy_lookup_by_uuid(), sql_lookup(db, true), 1.0);
  report((adds + " synced adds").c_str(), rgy_adds(), sql_adds(db), 1.2);
  sqlite3_close(db);
  service_against_direct(base);
  fs::remove_all(base);
  return 0;
}
