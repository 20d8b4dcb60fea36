// Harness for baseline naming templates: any template splits into one more
// token than it has underscores and expands to a title or is refused (1001
// for a text that is no token); a title joins its values with one "_"
// between tokens and is cut to 235 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_dir.h"
#include "sum/sum_blname.h"

namespace {

void fuzz_home() {
  static fuzzdir::private_dir home;
  static const int set = setenv("TOLVANE_HOME", home.path.c_str(), 1);
  (void)set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_home();
  SUM_String templ(reinterpret_cast<const char*>(data), static_cast<int>(size));
  const char* p = templ;
  SUM_StringList tokens;
  sum_blname_split(p, tokens);
  unsigned underscores = 0;
  for (const char* c = p; *c; ++c) underscores += *c == '_';
  if (tokens.length() != underscores + 1) std::abort();
  SUM_BlnameValues values;
  values.basename = "b";
  values.project = "p";
  values.stream = "s";
  values.component = (size & 1) ? "c" : nullptr;
  SUM_String title;
  int basename_only = 0;
  int rc = sum_blname_expand(tokens, values, title, basename_only);
  if (rc == 1001) return 0;
  if (rc != 0) std::abort();
  unsigned joins = 0;
  for (const char* c = title; *c; ++c) joins += *c == '_';
  if (joins < tokens.length() - 1) std::abort();
  if (basename_only && !(title == "b")) std::abort();
  sum_blname_truncate(title);
  if (title.GetLength() > SUM_BLNAME_TITLE_MAX) std::abort();
  return 0;
}
