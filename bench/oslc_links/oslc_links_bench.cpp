// oslc_links_bench: tracking-product records with 10 to 20,000 links. In
// memory: the answer parsed and its links read (CM_OVOslcGet::ParseBody and
// GetLinksValues), best of the rounds in a fresh child each, against
// xmllint --noout and rapper -i rdfxml -o ntriples on the same body; then a
// COMMIT of one new association against oslcfaked --flavour ov (one GET,
// one PUT with every link). Checked: every link read, and the fake's record
// holds n + 1 links after the commit.
//
// Usage: oslc_links_bench [ROUNDS]   (default 3). Goals: time per link flat
// from 1,000 to 20,000 links (linear), at most 3x xmllint at 20,000.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <vector>
#include <string>

#include "cm_ov.h"
#include "cmoslc/cm_status.h"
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

bool run_peer(const char* prog, const std::vector<std::string>& args, double& secs) {
  return measure(
      [&] {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(prog)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(prog, argv.data());
        return false;
      },
      secs);
}

// The answer oslcfaked gives for a record with n links.
std::string record(int n) {
  const std::string ns =
      " xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
      "xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\" "
      "xmlns:oslc=\"http://open-services.net/ns/core#\" "
      "xmlns:oslc_cm=\"http://open-services.net/ns/cm#\" "
      "xmlns:dcterms=\"http://purl.org/dc/terms/\"";
  std::string links, statements;
  for (int i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    links += "<oslc_cm:tracksChangeSet rdf:resource=\"https://vob.example/versions/V" + id +
             "\" rdf:ID=\"L" + id + "\"/>";
    statements += "<rdf:Description rdf:about=\"#L" + id + "\"><dcterms:title>src/file" + id +
                  ".c@@/main/" + id + "</dcterms:title></rdf:Description>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rdf:RDF" + ns +
         "><rdf:Description rdf:about=\"https://t/q\"><rdfs:member><oslc_cm:ChangeRequest "
         "rdf:about=\"https://t/record/R1\"><oslc:shortTitle>R1</oslc:shortTitle>"
         "<dcterms:title>Record</dcterms:title>" +
         links + "</oslc_cm:ChangeRequest></rdfs:member></rdf:Description>" + statements +
         "</rdf:RDF>";
}

bool read_links(const std::string& path, int n) {
  std::ifstream in(path, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CM_OVOslcGet get;
  CM_LinkMap links;
  std::string text;
  return get.ParseBody(body) == 0 && get.GetLinksValues(links, text) == 0 &&
         links.size() == static_cast<size_t>(n);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const bool have_rapper = std::system("which rapper >/dev/null 2>&1") == 0;
  tv_testing::TempDir dir("oslclinks");
  tv_testing::TempDir home("oslclinkshome");
  setenv("HOME", home.str().c_str(), 1);
  const char* results = std::getenv("BENCH_RESULTS");
  bool checked = true, linear = true, near = true;
  double per_link_1000 = 0;
  for (int n : {10, 100, 1000, 5000, 20000}) {
    const std::string path = (dir / ("record" + std::to_string(n) + ".xml")).string();
    std::ofstream(path, std::ios::binary) << record(n);
    double ours = 1e9, lint = 1e9, rap = 1e9;
    for (int r = 0; r < rounds; ++r) {
      double a, b, c = 0;
      checked = measure([&] { return read_links(path, n); }, a) && checked;
      checked = run_peer("xmllint", {"--noout", path}, b) && checked;
      if (have_rapper) run_peer("rapper", {"-q", "-i", "rdfxml", "-o", "ntriples", path}, c);
      ours = std::min(ours, a);
      lint = std::min(lint, b);
      rap = std::min(rap, c);
    }
    // A COMMIT of one new association against the fake.
    tv_testing::OslcFake fake("", "", "ov");
    std::string seed = "user\tu\tp\nrecord\tR1\tDefect\tNew\tRecord\n";
    for (int i = 0; i < n; ++i)
      seed += "link\tR1\thttps://vob.example/versions/V" + std::to_string(i) + "\tsrc/file" +
              std::to_string(i) + ".c\n";
    fake.seed(seed);
    CM_OV_CMIParser parser;
    std::string ctx = "{\"providername\":\"b\",\"baseurl\":\"" + fake.base_url() +
                      "/ov\",\"dbset\":\"D\",\"userdb\":\"U\",\"username\":\"dQ==\","
                      "\"password\":\"cA==\"}";
    std::unique_ptr<CM_ProvConfig> config(parser.parse_provider_context(ctx));
    CM_Session session;
    session.Init_server_config(config.get());
    session.init_web_creds(config->user_name, config->password);
    std::map<std::string, std::vector<std::unique_ptr<CM_Action>>> actions;
    auto data = std::make_unique<CM_RequestData>();
    data->SetUniversalSelector("https://vob.example/versions/NEW");
    data->SetDisplayName("new");
    data->SetViewType("base");
    data->SetTaskId("R1");
    actions["R1"].push_back(std::make_unique<CM_Action>(CM_Action::Associate, std::move(data)));
    CM_OslcBase base;
    double t0 = now();
    bool ok = base.init(session) == 0 && base.do_modify_associations(actions) == 0;
    double commit = now() - t0;
    size_t stored = 0;
    const std::string rec = fake.record("R1");
    for (size_t at = 0; (at = rec.find("\nlink ", at)) != std::string::npos; ++at) ++stored;
    ok = ok && stored == static_cast<size_t>(n) + 1 && fake.log().size() == 2;
    checked = checked && ok;
    const double per_link = ours / n;
    if (n == 1000) per_link_1000 = per_link;
    if (n >= 5000 && per_link > 1.5 * per_link_1000) linear = false;
    if (n == 20000 && ours > 3 * lint) near = false;
    std::printf(
        "%6d links: parse+links %.4f s (%.2f us/link)  xmllint %.4f s  rapper %s  ratio %.2f  "
        "commit %.3f s%s\n",
        n, ours, per_link * 1e6, lint,
        have_rapper ? (std::to_string(rap).substr(0, 6) + " s").c_str() : "(not installed)",
        ours / lint, commit, ok ? "" : "  CHECK FAILED");
    if (results) {
      std::ofstream o(results, std::ios::app);
      o << "oslc_links," << n << " links parse+read,xmllint --noout,1," << ours << "," << lint
        << ",s," << (ok ? "yes" : "no") << "\n";
    }
  }
  std::printf("goal: linear in links: %s; within 3x xmllint at 20,000: %s\n",
              linear ? "met" : "missed", near ? "met" : "missed");
  return checked ? 0 : 1;
}
