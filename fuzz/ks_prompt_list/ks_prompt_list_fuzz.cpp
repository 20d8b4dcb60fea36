// Harness for the list prompt: the first line is the user's answer, the
// rest the choice file. Any answer and any file end in a choice within the
// list (numbers 1 to the entry count, ending with 0), a cancel, or a refusal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzz_dir.h"

#include "ks/imsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzdir::private_dir dir("ks_prompt_list.");
  static const std::string file = dir.file("choices");
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  std::string answer = nl == std::string::npos ? in : in.substr(0, nl);
  std::string items = nl == std::string::npos ? std::string() : in.substr(nl + 1);
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(items.data(), 1, items.size(), f);
  std::fclose(f);
  // The entries are separated by commas (an empty file has none).
  size_t entries = 0;
  std::string line = items;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) {
    entries = 1;
    for (char c : line) entries += c == ',';
  }
  const char* script[] = {answer.c_str()};
  imsg_set_scripted_answers(script, 1);
  int* sel = nullptr;
  int st = imsg_prompt_txt_list("Pick:", file.c_str(), 1, &sel);
  imsg_set_scripted_answers(nullptr, 0);
  if (st == IMSG_PROMPT_LIST_CHOSEN) {
    if (!sel || sel[0] == 0) std::abort();
    for (int i = 0; sel[i]; ++i)
      if (sel[i] < 1 || static_cast<size_t>(sel[i]) > entries) std::abort();
  } else if (sel || (st != 0 && st != 1)) {
    std::abort();
  }
  std::free(sel);
  return 0;
}
