// bench/support.h - what the benchmark programs share: the clock and the
// statistics of rounds, a check that ends the run at the first failed call,
// the rounds they report to bench/run, a product home of the run's own, and
// the running of the programs they start (tvlockmgr, the peers' programs).
// The SQLite side's set-up is in bench/sqlite.h.
//
// Messages name the program as it was started ("dos_bench: ..."), so a run
// of several benchmarks shows which one stopped.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// ---- time -------------------------------------------------------------------

// Seconds on a monotonic clock.
inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds one call of fn takes.
inline double seconds_of(const std::function<void()>& fn) {
  const double t0 = now();
  fn();
  return now() - t0;
}

// Seconds of the fastest of reps calls of fn.
inline double best_of(int reps, const std::function<void()>& fn) {
  double best = 1e30;
  for (int r = 0; r < reps; ++r) best = std::min(best, seconds_of(fn));
  return best;
}

// ---- rounds -----------------------------------------------------------------

// The middle value; the mean of the middle two for an even count, 0 for none.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The smallest, the middle (for an even count the upper of the middle two)
// and the largest of some rounds; not empty.
struct Spread {
  double min, mid, max;
};

inline Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

// Rounds for bench/run's summary: one CSV line each appended to
// $BENCH_RESULTS when that is set (and the benchmark has rounds to compare),
//   benchmark,workload,peer,round,ours,peer_value,unit,checked
// with the values to the given number of decimals; a comma inside the
// workload or peer name becomes a semicolon, so that every line keeps its
// eight fields.
class Results {
 public:
  explicit Results(const char* benchmark, bool comparing = true) : m_benchmark(benchmark) {
    const char* path = getenv("BENCH_RESULTS");
    if (path && comparing) m_file = fopen(path, "a");
  }
  ~Results() {
    if (m_file) fclose(m_file);
  }
  Results(const Results&) = delete;
  Results& operator=(const Results&) = delete;

  explicit operator bool() const { return m_file != nullptr; }

  void add(const std::string& workload, const std::string& peer, long round, double ours,
           double theirs, const char* unit, bool checked, int decimals = 6) {
    if (!m_file) return;
    std::string w = workload, p = peer;
    std::replace(w.begin(), w.end(), ',', ';');
    std::replace(p.begin(), p.end(), ',', ';');
    fprintf(m_file, "%s,%s,%s,%ld,%.*f,%.*f,%s,%s\n", m_benchmark, w.c_str(), p.c_str(), round,
            decimals, ours, decimals, theirs, unit, checked ? "yes" : "no");
  }

 private:
  const char* m_benchmark;
  FILE* m_file = nullptr;
};

// ---- failure ----------------------------------------------------------------

[[noreturn]] inline void fail(const char* what, int line) {
  fprintf(stderr, "%s: %s failed at line %d\n", program_invocation_short_name, what, line);
  exit(1);
}

// Ends the run: what failed, with the status it gave.
[[noreturn]] inline void die(const char* what, int status) {
  fprintf(stderr, "%s: %s: status %d\n", program_invocation_short_name, what, status);
  exit(1);
}

// ---- files ------------------------------------------------------------------

// Bytes of the regular files below a folder.
inline uintmax_t disk_bytes(const std::filesystem::path& p) {
  uintmax_t n = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(p))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

// A product home of the run's own: a new folder /tmp/PREFIX-XXXXXX with
// etc/ and lib/, lib/ holding the schema templates that SCHEMA_DIR has (none
// when it is null), named by TOLVANE_HOME.  remove() takes it away with all
// the run put in it; a run that ends early leaves it behind.
class TempHome {
 public:
  TempHome(const char* prefix, const char* schema_dir) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
      fprintf(stderr, "%s: mkdtemp %s failed\n", program_invocation_short_name, tmpl.c_str());
      exit(1);
    }
    m_path = tmpl;
    std::filesystem::create_directories(m_path / "etc");
    std::filesystem::create_directories(m_path / "lib");
    for (const char* t : {"vob_db_80.dbd", "vob_db_54.dbd", "vob_db_53.dbd"}) {
      const std::filesystem::path from = std::filesystem::path(schema_dir ? schema_dir : "") / t;
      if (schema_dir && std::filesystem::exists(from))
        std::filesystem::copy_file(from, m_path / "lib" / t);
    }
    setenv("TOLVANE_HOME", m_path.c_str(), 1);
  }

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const char* name) const { return m_path / name; }
  void remove() const { std::filesystem::remove_all(m_path); }

 private:
  std::filesystem::path m_path;
};

// ---- programs ---------------------------------------------------------------

// Starts $TOLVANE_BIN/PROGRAM with ARGS and waits, up to five seconds, until
// ready() holds.  The child's pid; -1 when TOLVANE_BIN is not set, the
// program cannot be started or it never gets ready (it is then stopped).
inline pid_t start_program(const char* program, const std::vector<std::string>& args,
                           const std::function<bool()>& ready) {
  const char* bin = getenv("TOLVANE_BIN");
  if (!bin || !*bin) return -1;
  std::string path = std::string(bin) + "/" + program;
  std::vector<std::string> words = {path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  for (int i = 0; i < 500; i++) {
    if (ready()) return pid;
    usleep(10000);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return -1;
}

// Stops a program start_program started, and waits for its end.
inline void stop_program(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Runs a shell command line and waits for it; its exit status, -1 when it
// could not run or was killed.  Spawned, not forked, so that the child
// starts small however large this process is (its peak memory is its own).
inline int run_shell(const std::string& cmd) {
  const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    return -1;
  int st = 0;
  if (waitpid(pid, &st, 0) < 0) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace bench

// A call that answers 0 on success; anything else ends the run.
#define CHECK(x)                             \
  do {                                       \
    if ((x) != 0) bench::fail(#x, __LINE__); \
  } while (0)
