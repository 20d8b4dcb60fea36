// oslc_query_bench: query feeds of 10^3, 10^4 and 10^5 entries. The first
// page: the feed read into the result cache (CM_OVOslcQuery::parse_feed),
// best of the rounds in a fresh child each, against xmllint --noout on the
// same feed; then, against oslcfaked --flavour ov, the whole query through
// the query handler: one request for the first page, every later page of
// 100 from the cache, timed per page. Checked: every entry cached, the fake
// asked once.
//
// Usage: oslc_query_bench [ROUNDS]   (default 3). Goals: the first page
// within 3x xmllint; later pages constant time, no request.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cm_ov.h"
#include "testing/oslcfake.h"
#include "testing/support.h"

namespace {

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

template <class F>
bool measure(F fn, double& secs) {
  double t0 = now();
  pid_t pid = fork();
  if (pid == 0) _exit(fn() ? 0 : 1);
  int st;
  waitpid(pid, &st, 0);
  secs = now() - t0;
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

std::string feed(int n) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><feed "
      "xmlns=\"http://www.w3.org/2005/Atom\"><title>query</title>";
  for (int i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    out += "<entry><id>urn:rec:" + id +
           "</id><content type=\"application/xml\"><record "
           "xmlns=\"\"><id>SAMPL" +
           id + "</id><Headline>Record " + id +
           "</Headline><State>New</State></record></content></entry>";
  }
  return out + "</feed>";
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  tv_testing::TempDir dir("oslcquery");
  tv_testing::TempDir home("oslcqueryhome");
  setenv("HOME", home.str().c_str(), 1);
  const char* results = std::getenv("BENCH_RESULTS");
  bool checked = true, near = true, flat = true;
  for (int n : {1000, 10000, 100000}) {
    const std::string path = (dir / ("feed" + std::to_string(n) + ".xml")).string();
    std::ofstream(path, std::ios::binary) << feed(n);
    double ours = 1e9, lint = 1e9;
    for (int r = 0; r < rounds; ++r) {
      double a, b;
      checked = measure(
                    [&] {
                      std::ifstream in(path, std::ios::binary);
                      std::string body((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
                      CM_XmlParser parser(body);
                      CM_OslcQueryCache cache;
                      std::string error;
                      return CM_OVOslcQuery::parse_feed(parser, "Headline", cache, error) == 0 &&
                             cache.size() == static_cast<size_t>(n);
                    },
                    a) &&
                checked;
      checked =
          measure(
              [&] {
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 2);
                execlp("xmllint", "xmllint", "--noout", path.c_str(), static_cast<char*>(nullptr));
                return false;
              },
              b) &&
          checked;
      ours = std::min(ours, a);
      lint = std::min(lint, b);
    }
    // Through the query handler against the fake.
    tv_testing::OslcFake fake("", "", "ov");
    fake.seed("bulk\tSAMPL\t" + std::to_string(n) + "\tDefect\tNew\n");
    CM_OV_CMIParser parser;
    std::string ctx = "{\"providername\":\"q\",\"baseurl\":\"" + fake.base_url() +
                      "/ov\",\"dbset\":\"D\",\"userdb\":\"U\",\"queryuri\":\"x?qcm.name=All\"}";
    std::unique_ptr<CM_ProvConfig> config(parser.parse_provider_context(ctx));
    CM_Session session;
    session.Init_server_config(config.get());
    double t0 = now();
    std::shared_ptr<CM_OslcQueryCache> cache;
    size_t served = 0, pages = 0;
    double first = 0;
    std::vector<double> later;
    for (;;) {
      double p0 = now();
      CM_OVOslcQuery q;
      if (q.init(session, cache, 100) != 0 || q.execute() != 0) {
        checked = false;
        break;
      }
      served += q.get_results().size();
      cache = q.next_cursor();
      double t = now() - p0;
      if (pages++ == 0)
        first = t;
      else
        later.push_back(t);
      if (!cache) break;
    }
    double total = now() - t0;
    // The median page: one slow page on a busy machine says nothing of the cost.
    std::sort(later.begin(), later.end());
    const double later_median = later.empty() ? 0 : later[later.size() / 2];
    bool ok = served == static_cast<size_t>(n) && fake.log().size() == 1;
    checked = checked && ok;
    if (ours > 3 * lint) near = false;
    if (later_median > 0.001) flat = false;
    std::printf(
        "%6d entries: feed read %.4f s  xmllint %.4f s  ratio %.2f  via the fake: first page "
        "%.3f s, %zu later pages of median %.1f us, total %.3f s%s\n",
        n, ours, lint, ours / lint, first, pages - 1, later_median * 1e6, total,
        ok ? "" : "  CHECK FAILED");
    if (results) {
      std::ofstream o(results, std::ios::app);
      o << "oslc_query," << n << " entries first page,xmllint --noout,1," << ours << "," << lint
        << ",s," << (ok ? "yes" : "no") << "\n";
    }
  }
  std::printf("goal: first page within 3x xmllint: %s; later pages constant, no request: %s\n",
              near ? "met" : "missed", flat ? "met" : "missed");
  return checked ? 0 : 1;
}
