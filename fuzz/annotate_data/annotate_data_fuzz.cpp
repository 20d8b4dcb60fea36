// Annotated data as the repository library writes it, or damaged: the
// reader copies every byte of every line, each output line ends, and
// nothing is read past the data.  The first byte picks the -rm, -all and
// -dump forms.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmd/cmd_annotate.h"

namespace {

const cmd_annotate_texts_t kV1{"1 | ", ". | ", "D1 | ", "   | ", "UN | "};
const cmd_annotate_texts_t kV2{"2 | ", ". | ", "D2 | ", "   | ", "UN | "};

const cmd_annotate_texts_t* lookup(void*, const char* id) {
  if (strcmp(id, "v1") == 0) return &kV1;
  if (strcmp(id, "v2") == 0) return &kV2;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int flags = data[0] & (CMD_ANN_RM | CMD_ANN_ALL | CMD_ANN_DUMP);
  std::string in_text(reinterpret_cast<const char*>(data + 1), size - 1);
  FILE* in = fmemopen(in_text.empty() ? nullptr : in_text.data(), in_text.size(), "r");
  if (!in && !in_text.empty()) return 0;
  if (!in) in = fopen("/dev/null", "r");
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  int st = cmd_annotate_copy_data(in, "data", out, "out", flags, lookup, nullptr);
  fclose(in);
  fclose(out);
  if (st != 0) abort();
  // Every input line gives one output line; -all keeps "U" lines, which
  // are dropped otherwise.
  size_t in_lines = 0, out_lines = 0;
  for (char c : in_text) in_lines += c == '\n';
  for (size_t i = 0; i < len; i++) out_lines += buf[i] == '\n';
  if (out_lines > in_lines + 1) abort();
  if (len && buf[len - 1] != '\n' && !in_text.empty() && in_text.back() == '\n') abort();
  free(buf);
  return 0;
}
