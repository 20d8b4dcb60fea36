// Harness for folding contributors together: the input holds up to three
// documents separated by NUL bytes; the first byte picks the options (ID
// matching, matching by position, which contributors accept automatic
// changes).  Each document that loads is added, then the merge runs and is
// written, every difference gets a choice and its undo, the whole merge is
// undone and run again, and must write the same bytes.  Parse errors end in
// CErrorFatal; nothing else may escape, and the counters must stay
// consistent.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "xmlc/combined.h"
#include "xmlc/diffiter.h"
#include "xmlc/loader.h"
#include "xmlc/message.h"
#include "xmlc/xmlfile.h"

namespace {
struct Quiet : CMessageSink {
  int show_box(const std::string&, const std::string&, unsigned) override { return 0; }
  void debug_output(const std::string&) override {}
} quiet;

struct Scratch {
  Scratch() {
    const int fd = mkstemp(path.data());
    if (fd < 0) std::abort();
    close(fd);
  }
  ~Scratch() {
    unlink(path.c_str());
    unlink((path + ".out").c_str());
  }
  std::string path = "/tmp/xmlc_merge_fuzz.XXXXXX";
};

const std::string& scratch() {
  static const Scratch s;
  return s.path;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}
std::string read_file(const std::string& path) {
  std::string out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

// The merge as written, "" when nothing could be written.
std::string written(XmlSession& s) {
  if (!s.root()) return "";
  const std::string path = scratch() + ".out";
  CXmlFile f;
  if (!f.open(path)) return "";
  s.root()->write(f);
  if (!f.close()) return "";
  return read_file(path);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMessage::state().sink = &quiet;
  XmlSession::destroy();
  unsigned flags = 0;
  if (size > 0) {
    flags = data[0];
    ++data;
    --size;
  }
  std::vector<std::string> docs(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && docs.size() < 3)
      docs.emplace_back();
    else
      docs.back() += static_cast<char>(data[i]);
  }
  XmlSession& s = XmlSession::instance();
  s.options.contributor_count = static_cast<int>(docs.size());
  s.options.id_matching = flags & 1;
  s.options.match_by_position = !(flags & 2);
  for (int c = 1; c <= 7; ++c) s.options.accept[c] = (flags >> 2 >> (c % 4)) & 1;
  XmlLoadOptions opt;
  opt.id_matching = s.options.id_matching;
  opt.drop_blank_text = flags & 0x80;
  try {
    for (size_t i = 0; i < docs.size(); ++i) {
      write_file(scratch(), docs[i]);
      XmlContributorFile file;
      file.id = static_cast<int>(i) + 1;
      file.path = scratch();
      CNewXmlContributor b(file, opt);
      if (b.parse() != 1) std::abort();
      if (!b.root) continue;
      XmlContributorTree tree(*b.root, file.id);
      s.add_contributor(tree);
    }
    s.merge(0x1FFFF80, 0);
    if (s.count(COUNT_UNRESOLVED_NODES) < 0 ||
        s.count(COUNT_ALL_DIFFERENCES) != static_cast<int>(s.differences.size()))
      std::abort();
    CDiffIterator walk(s, true);
    walk.reset(s.root());
    if (s.count(COUNT_MERGE_POINTS) > s.count(COUNT_DIFFERING_NODES) ||
        s.count(COUNT_MERGE_POINTS) > s.count(COUNT_UNRESOLVED_NODES))
      std::abort();
    const std::string merged = written(s);
    const std::vector<XmlElemNode*> diffs = s.differences;
    for (size_t i = 0; i < diffs.size(); ++i) {
      s.choose(diffs[i], 1 + static_cast<int>(i % docs.size()), static_cast<int>(0x80000000u));
      if (i % 3 == 0) s.choose(diffs[i], 8, static_cast<int>(0x80000000u));
      diffs[i]->find_next(0xFFFFFF84u);
    }
    if (s.count(COUNT_UNRESOLVED_NODES) < 0) std::abort();
    written(s);
    // Undone, every node is open again; merged again, the choices are gone.
    s.unmerge();
    if (s.count(COUNT_UNRESOLVED_NODES) != s.count(COUNT_NODES) ||
        s.count(COUNT_UNRESOLVED_DIFFERENCES) != s.count(COUNT_DIFFERENCES) ||
        s.count(COUNT_UNRESOLVED_CONFLICTS) != s.count(COUNT_CONFLICTS))
      std::abort();
    s.merge(0x1FFFF80, 0);
    if (written(s) != merged) std::abort();
  } catch (const CErrorFatal&) {
  }
  XmlSession::destroy();
  return 0;
}
