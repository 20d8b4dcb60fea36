// Harness for altmake's makefile reader.  The first byte picks the mode
// ('O' native, 'P' PM/CB, 'N' NMAKE; anything else native), the rest is the
// makefile.  No command runs and no file outside the scratch folder is read.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "am_int.h"
#include "fuzz_dir.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Messages of the reader are expected; the standard output is not needed.
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader may look for files (includes, wildcards): only in here.
  fuzzdir::private_dir scratch;
  std::string back = std::filesystem::current_path().string();
  if (chdir(scratch.path.c_str()) != 0) return 0;
  char mode = size > 0 ? static_cast<char>(data[0]) : 'O';
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!text.empty()) text.erase(0, 1);
  am_reset();
  am_g->no_exec = true;
  am_set_emulation(mode == 'P' || mode == 'N' ? mode : 'O');
  try {
    mac_builtins();
    smac_register();
    rule_builtins();
    parse_read_text(text, "fuzz.mk");
    am_search_lists_from_macros();
    am_g->reading = false;
    rule_order();
    am_print_all();
  } catch (am_exit_t&) {
  }
  // Whatever stopped the read, the block stack and read depth are whole.
  if (am_g->read_depth != 0) abort();
  am_reset();
  if (chdir(back.c_str()) != 0) abort();
  return 0;
}
