// Harness for altmake's test-expression language: the input is one
// expression, evaluated as a %if line would after expansion.  No command
// runs; file tests look only at the scratch folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "am_int.h"
#include "fuzz_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzdir::private_dir scratch;
  std::string back = std::filesystem::current_path().string();
  if (chdir(scratch.path.c_str()) != 0) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  am_reset();
  am_g->no_exec = true;
  fflush(stderr);
  try {
    mac_builtins();
    int v = expr_eval(text);
    if (v != 0 && v != 1) abort();
  } catch (am_exit_t&) {
  }
  am_reset();
  if (chdir(back.c_str()) != 0) abort();
  return 0;
}
