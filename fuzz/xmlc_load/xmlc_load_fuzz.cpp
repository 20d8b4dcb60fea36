// Harness for the contributor loader: the input is the file.  The first
// byte picks the identification and whitespace options.  Every input either
// loads into a tree whose node count matches the walk, or ends in the parse
// error report (CErrorFatal); nothing else may escape.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "xmlc/loader.h"
#include "xmlc/message.h"

namespace {
struct Quiet : CMessageSink {
  int show_box(const std::string&, const std::string&, unsigned) override { return 0; }
  void debug_output(const std::string&) override {}
} quiet;

// The loader reads a path: one scratch file per process, removed at exit.
struct Scratch {
  Scratch() {
    const int fd = mkstemp(path.data());
    if (fd < 0) std::abort();
    close(fd);
  }
  ~Scratch() { unlink(path.c_str()); }
  std::string path = "/tmp/xmlc_load_fuzz.XXXXXX";
};

const std::string& scratch() {
  static const Scratch s;
  return s.path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMessage::state().sink = &quiet;
  XmlLoadOptions opt;
  if (size > 0) {
    opt.id_matching = data[0] & 1;
    opt.id_propagation = data[0] & 2;
    opt.drop_blank_text = data[0] & 4;
    ++data;
    --size;
  }
  std::FILE* f = std::fopen(scratch().c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  XmlContributorFile file;
  file.path = scratch();
  CNewXmlContributor b(file, opt);
  try {
    if (b.parse() != 1 || !b.root) std::abort();
    std::vector<XmlTreeNode*> again;
    if (b.root->collect_subtree(again) != b.node_count) std::abort();
  } catch (const CErrorFatal&) {
    CMessage::state().error = false;
  }
  return 0;
}
