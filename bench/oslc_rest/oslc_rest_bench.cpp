// oslc_rest_bench: N sequential GETs of a 4 KB body from oslcfaked through
// CM_RestUriGet, the session cookie read from and stored through the cookie
// jar around each request, against curl -K fetching the same N addresses
// in one process; rounds alternate. Checked per round: every body whole,
// and each side served over one connection (the server counts them).
//
// Usage: oslc_rest_bench [REQUESTS] [ROUNDS]   (default 2000 3)
// Prints one line per round and appends rounds to $BENCH_RESULTS; exits 1
// only when a check fails.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cmoslc/cm_cookie_jar.h"
#include "cmoslc/cm_rest.h"
#include "testing/oslcfake.h"
#include "testing/support.h"

extern char** environ;

namespace {

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "oslc_rest_bench: %s\n", what.c_str());
  std::exit(1);
}

long connections(tv_testing::OslcFake& fake) {
  long c = 0, r = 0;
  if (!fake.stats(c, r)) fail("no stats from the server");
  return c;
}

double ours(tv_testing::OslcFake& fake, int n) {
  std::string folder, file;
  if (!CM_CookieJar::compose("bench\\set\\db", folder, file)) fail("no cookie jar folder");
  CM_CookieJar jar(folder, file);
  jar.set_element_name("Cookie");
  CM_RestUriGet r;
  std::string body, cookie;
  const std::string base = fake.base_url() + "/rec/";
  double t0 = now();
  for (int i = 0; i < n; ++i) {
    if (r.init() != 0) fail("init");
    r.SetUri(base + std::to_string(i));
    jar.get_cookie(cookie);
    r.SetCookie(cookie);
    body.clear();
    if (r.Run(body) != 0) fail("request " + std::to_string(i) + ": " + r.GetErrorMessage());
    if (body.size() != 4096) fail("short body");
    if (jar.set_cookie(r.GetCookie()) != 0) fail("cookie jar");
  }
  return now() - t0;
}

double peer(tv_testing::OslcFake& fake, int n, const std::string& dir) {
  const std::string cfg = dir + "/curl.cfg", sizes = dir + "/sizes";
  {
    std::ofstream out(cfg);
    out << "silent\nwrite-out = \"%{size_download}\\n\"\n";
    for (int i = 0; i < n; ++i)
      out << "url = \"" << fake.base_url() << "/rec/" << i << "\"\noutput = \"/dev/null\"\n";
  }
  std::vector<std::string> args = {"curl", "-K", cfg, "-b", "BENCH=1"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, sizes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  double t0 = now();
  if (posix_spawnp(&pid, "curl", &fa, nullptr, argv.data(), environ) != 0) fail("cannot run curl");
  int st;
  waitpid(pid, &st, 0);
  double t = now() - t0;
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) fail("curl failed");
  std::ifstream in(sizes);
  long size, count = 0;
  while (in >> size) {
    if (size != 4096) fail("curl: short body");
    ++count;
  }
  if (count != n) fail("curl: missing bodies");
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 2000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  tv_testing::TempDir home("oslcbench");
  setenv("HOME", home.str().c_str(), 1);
  tv_testing::OslcFake fake;
  if (!fake.started()) fail("oslcfaked did not start");
  const std::string body(4096, 'r');
  fake.set_default(
      200, {{"Content-Type", "application/rdf+xml"}, {"Set-Cookie", "S=session; Path=/"}}, body);
  const char* results = std::getenv("BENCH_RESULTS");
  std::vector<double> mine, theirs;
  bool all_checked = true;
  for (int round = 1; round <= rounds; ++round) {
    fake.reset();
    fake.set_default(200, {{"Set-Cookie", "S=session; Path=/"}}, body);
    double a = ours(fake, n);
    bool one_a = connections(fake) == 1;
    fake.reset();
    fake.set_default(200, {{"Set-Cookie", "S=session; Path=/"}}, body);
    double b = peer(fake, n, home.str());
    bool one_b = connections(fake) == 1;
    bool checked = one_a && one_b;
    all_checked = all_checked && checked;
    std::printf("round %d: %d GETs  CM_RestUriGet %.3f s  curl -K %.3f s  ratio %.2f%s\n", round, n,
                a, b, a / b, checked ? "" : "  (NOT one connection each)");
    if (results) {
      std::ofstream out(results, std::ios::app);
      out << "oslc_rest," << n << "x4KB GET,curl -K," << round << "," << a << "," << b << ",s,"
          << (checked ? "yes" : "no") << "\n";
    }
    mine.push_back(a);
    theirs.push_back(b);
  }
  std::sort(mine.begin(), mine.end());
  std::sort(theirs.begin(), theirs.end());
  double ratio = mine[mine.size() / 2] / theirs[theirs.size() / 2];
  std::printf("median ratio %.2f (goal: at most 1.5): %s\n", ratio,
              ratio <= 1.5 ? "met" : "missed");
  // Figures are reported, not asserted; only a failed check fails the run.
  return all_checked ? 0 : 1;
}
