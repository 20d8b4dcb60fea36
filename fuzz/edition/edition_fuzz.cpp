// Harness for the edition file's reader: any bytes give one word of at most
// 63 bytes, without white space or NUL, that reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "edition_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string word = tbs::edition_word(reinterpret_cast<const char*>(data), size);
  if (word.size() > 63) abort();
  for (char c : word)
    if (c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
      abort();
  if (tbs::edition_word(word.data(), word.size()) != word) abort();
  return 0;
}
