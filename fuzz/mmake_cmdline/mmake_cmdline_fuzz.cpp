// Harness for the make command line: the input is split at NUL bytes; the
// last piece is the imported MAKEFLAGS value and the others are the
// arguments.  Any input is parsed or refused with a status, and the
// environment is restored after each run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "mmake/mf_cmd_line.h"

namespace {

const char* const kVars[] = {"MAKEFLAGS", "TVANE_MAKEFLAGS", "TVANE_CONC", "TVANE_MAKE_COMPAT"};

void discard(int, const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  imsg_set_sink(discard, nullptr);
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      pieces.emplace_back();
    else
      pieces.back() += static_cast<char>(data[i]);
  }
  std::string makeflags = pieces.back();
  pieces.pop_back();
  std::vector<std::pair<const char*, std::string>> saved;
  for (const char* v : kVars)
    if (const char* val = std::getenv(v)) saved.emplace_back(v, val);
  for (const char* v : kVars) unsetenv(v);
  if (!makeflags.empty()) setenv("MAKEFLAGS", makeflags.c_str(), 1);
  std::vector<char*> argv{const_cast<char*>("tolvmake")};
  for (auto& p : pieces) argv.push_back(p.data());
  argv.push_back(nullptr);
  stg_area_t area = stg_create_area(0);
  mf_cmd_line_opts_t o;
  (void)mf_parse_cmd_line_and_evs(static_cast<int>(argv.size() - 1), argv.data(), area, &o);
  stg_free_area(area);
  for (const char* v : kVars) unsetenv(v);
  for (auto& s : saved) setenv(s.first, s.second.c_str(), 1);
  imsg_set_sink(nullptr, nullptr);
  return 0;
}
