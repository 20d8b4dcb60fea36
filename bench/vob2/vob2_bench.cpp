// vob2_bench - the repository side of bench/vob2.sh.
//
//   vob2_bench cycles STORAGE-PARENT FILES CYCLES
//       CYCLES rounds of checkout, a one-line edit and checkin, over FILES
//       text files of 4 KB in one repository; prints "cycle_ms <mean>".
//   vob2_bench size STORAGE-PARENT FILES VERSIONS
//       FILES files with VERSIONS versions each; prints "container_bytes <n>"
//       (the containers under s/) and "db_bytes <n>" (the database).
//   vob2_bench reads STORAGE-PARENT FILES ROUNDS
//       ROUNDS rounds of one command's 1,000 consecutive reads (each file's
//       main branch, then that branch's latest version, in turn) against
//       SQLite's 1,000 reads of the same by key in one read transaction,
//       rounds alternating; prints "reads_us <ours> <sqlite> <ratio>"
//       (medians) and reports each round to $BENCH_RESULTS.  The reads share
//       the command's one read transaction as every client command's do.
// Every run checks its results: each file's latest version constructs back
// equal to the last text checked in.  Prints "peak_kb <n>" (this process
// and its children, the type managers).
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/sqlite.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& p, const std::string& text) {
  fs::remove(p);
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// 4 KB of text: 64 lines of 64 bytes.
std::string text_of(int file) {
  std::string t;
  for (int i = 0; i < 64; i++) {
    char line[80];
    snprintf(line, sizeof line, "file %04d line %02d %-45s\n", file, i,
             "lorem ipsum dolor sit amet");
    t += line;
  }
  return t;
}

int die(const char* what, int st) {
  fprintf(stderr, "vob2_bench: %s failed (status %d)\n", what, st);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: vob2_bench cycles|size|reads STORAGE-PARENT FILES N\n");
    return 2;
  }
  std::string mode = argv[1];
  fs::path parent = argv[2];
  int files = atoi(argv[3]), rounds = atoi(argv[4]);
  fs::path work = parent / "work";
  fs::create_directories(work);
  vob_vob_h_t_struct* v = nullptr;
  std::string storage = (parent / "bench.vbs").string();
  int st = vob_ob_create_fl_schema(storage.c_str(), "/bench_vob2", "", 0, 0, &v);
  if (st != 0) return die("create", st);
  vob_event_info_t ev;
  vob_event_info_get_curr(v, nullptr, &ev);
  uint32_t root = 0, eltype = 0, dir_main = 0, dir_co = 0, nv = 0;
  vob_ob_get_root_nsdir_elem(v, &root);
  vob_resolve_type(v, 13, "text_file", 0, 0, &eltype);
  vob_elem_get_main_branch(v, root, &dir_main);
  st = vob_utl_checkout_pvt(v, nullptr, nullptr, root, dir_main, 0, nullptr, VOB_CO_NDATA, nullptr,
                            0, &ev, nullptr, nullptr, 0, &dir_co);
  if (st != 0) return die("checkout of the root", st);
  std::vector<uint32_t> elems, branches;
  std::vector<std::string> texts;
  for (int f = 0; f < files; f++) {
    uint32_t e = 0, b = 0, ck = 0;
    std::string name = "f" + std::to_string(f) + ".txt";
    st = vob_elem_create_cat_pname_update(v, dir_co, name.c_str(), eltype, &ev, &e, nullptr);
    if (st != 0) return die("mkelem", st);
    vob_elem_get_main_branch(v, e, &b);
    fs::path p = work / name;
    st = vob_utl_checkout_pvt(v, p.c_str(), p.c_str(), e, b, 0, nullptr, 0, nullptr, 0, &ev,
                              nullptr, nullptr, 0, &ck);
    if (st == 0) {
      texts.push_back(text_of(f));
      spit(p, texts.back());
      st = vob_utl_checkin(v, p.c_str(), nullptr, e, b, nullptr, 1, 0, 0, 0, 0, 0, &ev, &nv);
    }
    if (st != 0) return die("first checkin", st);
    elems.push_back(e);
    branches.push_back(b);
  }
  st = vob_utl_checkin(v, nullptr, nullptr, root, dir_main, nullptr, 1, 0, 0, 0, 1, 0, &ev, &nv);
  if (st != 0) return die("checkin of the root", st);

  // One cycle: checkout, change one line (the cycle's number), checkin.
  auto cycle = [&](int f, int n) {
    fs::path p = work / ("f" + std::to_string(f) + ".txt");
    uint32_t ck = 0, out = 0;
    int s = vob_utl_checkout_pvt(v, p.c_str(), p.c_str(), elems[f], branches[f], 0, nullptr, 0,
                                 nullptr, 0, &ev, nullptr, nullptr, 0, &ck);
    if (s != 0) return s;
    std::string t = slurp(p);
    size_t line = static_cast<size_t>(n % 64) * 64;
    char stamp[16];
    snprintf(stamp, sizeof stamp, "%08d", n);
    t.replace(line + 23, 8, stamp);
    spit(p, t);
    texts[f] = t;
    return vob_utl_checkin(v, p.c_str(), nullptr, elems[f], branches[f], nullptr, 1, 0, 0, 0, 0, 0,
                           &ev, &out);
  };
  if (mode == "reads") {
    // SQLite holds what the reads answer: each element's main branch, and
    // each branch's latest version.
    sqlite3* s = bench::sqlite_open((parent / "reads.sqlite").string());
    bench::sql(s,
               "CREATE TABLE elem(id INTEGER PRIMARY KEY, branch INTEGER);"
               "CREATE TABLE branch(id INTEGER PRIMARY KEY, latest INTEGER)");
    sqlite3_stmt* ie = bench::prep(s, "INSERT INTO elem VALUES(?, ?)");
    sqlite3_stmt* ib = bench::prep(s, "INSERT INTO branch VALUES(?, ?)");
    std::vector<uint32_t> latest(files);
    bench::sql(s, "BEGIN");
    for (int f = 0; f < files; f++) {
      if ((st = vob_branch_get_latest_ver(v, branches[f], &latest[f])) != 0)
        return die("latest version", st);
      sqlite3_bind_int64(ie, 1, elems[f]);
      sqlite3_bind_int64(ie, 2, branches[f]);
      sqlite3_bind_int64(ib, 1, branches[f]);
      sqlite3_bind_int64(ib, 2, latest[f]);
      if (sqlite3_step(ie) != SQLITE_DONE || sqlite3_step(ib) != SQLITE_DONE)
        return die("sqlite insert", 0);
      sqlite3_reset(ie);
      sqlite3_reset(ib);
    }
    bench::sql(s, "COMMIT");
    vob_ob_end_reads();
    sqlite3_stmt* qe = bench::prep(s, "SELECT branch FROM elem WHERE id = ?");
    sqlite3_stmt* qb = bench::prep(s, "SELECT latest FROM branch WHERE id = ?");
    bool checked = true;
    auto ours = [&] {
      for (int i = 0; i < 500; i++) {
        int f = i % files;
        uint32_t b = 0, l = 0;
        if (vob_elem_get_main_branch(v, elems[f], &b) != 0 ||
            vob_branch_get_latest_ver(v, b, &l) != 0 || b != branches[f] || l != latest[f])
          checked = false;
      }
      vob_ob_end_reads();
    };
    auto theirs = [&] {
      bench::sql(s, "BEGIN");
      for (int i = 0; i < 500; i++) {
        int f = i % files;
        sqlite3_bind_int64(qe, 1, elems[f]);
        int64_t b = sqlite3_step(qe) == SQLITE_ROW ? sqlite3_column_int64(qe, 0) : 0;
        sqlite3_reset(qe);
        sqlite3_bind_int64(qb, 1, b);
        int64_t l = sqlite3_step(qb) == SQLITE_ROW ? sqlite3_column_int64(qb, 0) : 0;
        sqlite3_reset(qb);
        if (b != branches[f] || l != latest[f]) checked = false;
      }
      bench::sql(s, "COMMIT");
    };
    std::vector<double> a, b;
    for (int r = 0; r < rounds; r++) {
      if (r % 2) {
        b.push_back(bench::seconds_of(theirs) * 1e6);
        a.push_back(bench::seconds_of(ours) * 1e6);
      } else {
        a.push_back(bench::seconds_of(ours) * 1e6);
        b.push_back(bench::seconds_of(theirs) * 1e6);
      }
    }
    for (sqlite3_stmt* q : {qe, qb, ie, ib}) sqlite3_finalize(q);
    sqlite3_close(s);
    bench::Results results("vob2");
    for (size_t r = 0; r < a.size(); r++)
      results.add("1000 reads of one command", "SQLite one read tx", (long)r + 1, a[r], b[r], "us",
                  checked, 1);
    printf("reads_us %.1f %.1f %.2f\n", bench::median(a), bench::median(b),
           bench::median(a) / bench::median(b));
    vob_ob_close_all();
    vob_ob_remove_vob("/bench_vob2");
    if (!checked) fprintf(stderr, "vob2_bench: a read gave another answer\n");
    return checked ? 0 : 3;
  }
  auto t0 = std::chrono::steady_clock::now();
  int total = mode == "cycles" ? rounds : rounds * files;
  for (int n = 0; n < total; n++) {
    st = cycle(n % files, n + 1);
    if (st != 0) return die("cycle", st);
  }
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  vob_ob_end_reads();
  // Results checked: every latest version is the text last checked in.
  for (int f = 0; f < files; f++) {
    uint32_t latest = 0;
    char path[4096];
    st = vob_branch_get_latest_ver(v, branches[f], &latest);
    if (st == 0) st = vob_ver_get_data_pname(v, latest, sizeof path, path);
    if (st != 0 || slurp(path) != texts[f]) {
      fprintf(stderr, "vob2_bench: file %d does not construct back\n", f);
      return 3;
    }
  }
  if (mode == "cycles") printf("cycle_ms %.3f\n", ms / total);
  if (mode == "size") {
    // The containers, and the database beside them (its files are
    // preallocated and hold the journal: reported apart).
    for (const char* sub : {"s", "db"}) {
      uintmax_t bytes = 0;
      for (auto& e : fs::recursive_directory_iterator(storage + "/" + sub))
        if (e.is_regular_file()) bytes += e.file_size();
      printf("%s_bytes %ju\n", std::string(sub) == "s" ? "container" : "db", bytes);
    }
  }
  struct rusage self {
  }, kids{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &kids);
  printf("peak_kb %ld\n", self.ru_maxrss > kids.ru_maxrss ? self.ru_maxrss : kids.ru_maxrss);
  vob_ob_close_all();
  vob_ob_remove_vob("/bench_vob2");
  return 0;
}
