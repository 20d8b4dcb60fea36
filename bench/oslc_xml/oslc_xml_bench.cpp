// oslc_xml_bench: RDF/XML documents of about 1 MB and 20 MB (records with
// attributes, titles and links), each parsed by CM_XmlParser, walked, built
// again element by element with CM_XmlDoc and serialised, in a child
// process, against xmllint --noout of the same file; wall time (best of the
// rounds; CPU time beside it) and peak memory of both, each run in a fresh
// child that reads the file. Checked: the serialised copy parses again and
// holds as many elements.
//
// Usage: oslc_xml_bench [ROUNDS]   (default 3). Goal: at most 2x the time.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cmoslc/cm_xml.h"
#include "testing/support.h"

namespace {

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::string make_doc(size_t bytes) {
  std::string d =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
      "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:oslc_cm=\"http://open-services.net/ns/cm#\">\n";
  for (int i = 0; d.size() < bytes; ++i) {
    std::string id = std::to_string(i);
    d += "  <rdf:Description rdf:about=\"https://tracker.example/records/REC" + id +
         "\">\n    <dcterms:identifier>REC" + id + "</dcterms:identifier>\n" +
         "    <dcterms:title>Record " + id + " &amp; its title</dcterms:title>\n" +
         "    <oslc_cm:status>Opened</oslc_cm:status>\n" +
         "    <oslc_cm:relatedChangeManagement rdf:resource=\"https://tracker.example/records/REC" +
         std::to_string(i + 1) + "\"/>\n  </rdf:Description>\n";
  }
  return d + "</rdf:RDF>\n";
}

// Copies e's subtree into doc under its current element.
int copy(CM_XmlElem& e, CM_XmlDoc& doc, long& elements) {
  CM_XmlTag tag;
  if (e.Tag(tag) != 0) return 1;
  ++elements;
  if (doc.PushElem(tag) != 0) return 1;
  CM_XmlAttr a;
  while (e.OptNextAttr(a) == 0) {
    CM_XmlTag at;
    std::string v;
    if (a.Tag(at) != 0 || a.Value(v) != 0 || doc.AddAttr(at, v) != 0) return 1;
  }
  CM_XmlElem child;
  int rc = e.OptFirstChild(child);
  if (rc != 0) {
    std::string text;
    if (e.Data(text) != 0) return 1;
    if (!text.empty() && doc.SetBody(text) != 0) return 1;
  }
  while (rc == 0) {
    if (copy(child, doc, elements) != 0) return 1;
    CM_XmlElem next;
    rc = child.OptNextSibling(next);
    child = next;
  }
  return doc.PopElem();
}

// Parse, walk and rebuild, serialise; the element count, or -1.
long round_trip(const std::string& text, std::string& out) {
  CM_XmlParser parser(text);
  CM_XmlElem root;
  if (parser.GetRoot(root) != 0) return -1;
  CM_XmlTag tag;
  root.Tag(tag);
  CM_XmlDoc doc;
  if (doc.CreateRootElem(tag) != 0) return -1;
  for (const CM_XmlNamespace* ns : {&cm_ns_rdf(), &cm_ns_dcterms(), &cm_ns_oslc_cm()})
    doc.SetNamespace(*ns);
  long elements = 1;
  CM_XmlElem child;
  for (int rc = root.OptFirstChild(child); rc == 0;) {
    if (copy(child, doc, elements) != 0) return -1;
    CM_XmlElem next;
    rc = child.OptNextSibling(next);
    child = next;
  }
  if (doc.Str(out) != 0) return -1;
  return elements;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  out.resize(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(out.size())));
}

// Runs fn in a child; wall seconds, CPU seconds (user and system) and the
// child's peak memory in kB.
template <class F>
bool measure(F fn, double& secs, double& cpu, long& kb) {
  double t0 = now();
  pid_t pid = fork();
  if (pid == 0) _exit(fn() ? 0 : 1);
  int st;
  rusage ru;
  wait4(pid, &st, 0, &ru);
  secs = now() - t0;
  cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  kb = ru.ru_maxrss;
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  tv_testing::TempDir dir("oslcxml");
  const char* results = std::getenv("BENCH_RESULTS");
  bool all_met = true, all_checked = true;
  for (size_t mb : {1, 20}) {
    const std::string path = (dir / ("doc" + std::to_string(mb) + ".xml")).string();
    {
      std::string text = make_doc(mb * 1024 * 1024);
      std::ofstream(path, std::ios::binary) << text;
    }
    // Large buffers go back to the system, so that each forked child
    // starts as small as the parent before the document was made.
    malloc_trim(0);
    // The check, in a child: the serialised copy parses again and holds as
    // many elements.
    int fds[2];
    if (pipe(fds) != 0) return 1;
    double secs, cpu;
    long kb;
    bool checked = measure(
        [&] {
          std::string text, out, again;
          long n = read_file(path, text) ? round_trip(text, out) : -1;
          long m = n > 0 ? round_trip(out, again) : -2;
          return write(fds[1], &n, sizeof n) == sizeof n && n == m;
        },
        secs, cpu, kb);
    long n = -1;
    if (read(fds[0], &n, sizeof n) != sizeof n) checked = false;
    close(fds[0]);
    close(fds[1]);
    double best_ours = 1e9, best_peer = 1e9, cpu_ours = 1e9, cpu_peer = 1e9;
    long kb_ours = 0, kb_peer = 0;
    for (int r = 1; r <= rounds; ++r) {
      double a, b, ca, cb;
      long ka, kp;
      bool ok = measure(
          [&] {
            std::string text, o;
            return read_file(path, text) && round_trip(text, o) == n;
          },
          a, ca, ka);
      ok = measure(
               [&] {
                 execlp("xmllint", "xmllint", "--noout", path.c_str(), static_cast<char*>(nullptr));
                 return false;
               },
               b, cb, kp) &&
           ok;
      checked = checked && ok;
      best_ours = std::min(best_ours, a);
      best_peer = std::min(best_peer, b);
      cpu_ours = std::min(cpu_ours, ca);
      cpu_peer = std::min(cpu_peer, cb);
      kb_ours = std::max(kb_ours, ka);
      kb_peer = std::max(kb_peer, kp);
      if (results) {
        std::ofstream o(results, std::ios::app);
        o << "oslc_xml," << mb << "MB parse+serialise,xmllint --noout," << r << "," << a << "," << b
          << ",s," << (checked ? "yes" : "no") << "\n";
      }
    }
    double ratio = best_ours / best_peer;
    std::printf(
        "%2zu MB (%ld elements): ours %.3f s (CPU %.3f s) %ld kB  xmllint --noout %.3f s "
        "(CPU %.3f s) %ld kB  ratio %.2f (CPU %.2f)%s\n",
        mb, n, best_ours, cpu_ours, kb_ours, best_peer, cpu_peer, kb_peer, ratio,
        cpu_ours / cpu_peer, checked ? "" : "  CHECK FAILED");
    if (ratio > 2.0) all_met = false;
    all_checked = all_checked && checked;
  }
  std::printf("goal: at most 2x xmllint's time: %s\n", all_met ? "met" : "missed");
  // Figures are reported, not asserted; only a failed check fails the run.
  return all_checked ? 0 : 1;
}
