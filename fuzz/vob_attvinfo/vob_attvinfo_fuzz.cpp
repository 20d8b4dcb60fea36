// Attribute-type descriptions as a type definition's texts give them: the
// value type's name, default, bounds and enumeration, one per line, the first
// byte holding the bounds' exclusion flags.  Every text gets 0 or 1072, and
// an accepted description has a default the description itself allows.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vob/vob_ver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 8192) return 0;
  std::vector<std::string> lines(1);
  for (size_t i = 1; i < size; i++) {
    char c = static_cast<char>(data[i]);
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  for (auto& l : lines) l = l.c_str();  // the texts end at a NUL
  while (lines.size() < 4) lines.emplace_back();
  std::vector<const char*> enums;
  for (size_t i = 4; i < lines.size() && enums.size() < 64; i++) enums.push_back(lines[i].c_str());
  auto opt = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
  vob_attype_vinfo_t vi{};
  int st = vob_attype_strs_to_vinfo(opt(lines[0]), opt(lines[1]), opt(lines[2]), data[0] & 1,
                                    opt(lines[3]), (data[0] >> 1) & 1, enums.data(),
                                    static_cast<int>(enums.size()), nullptr, &vi);
  if (st != 0 && st != VOB_ST_INVALID) abort();
  if (st == 0) {
    if (vi.vtype < 1 || vi.vtype > 5 || vi.enum_count != static_cast<int32_t>(enums.size()))
      abort();
    if ((vi.lower || vi.upper) && (vi.vtype > 3 || vi.enum_count > 0)) abort();
  } else if (vi.deflt || vi.lower || vi.upper || vi.enums) {
    abort();  // a refusal hands nothing back
  }
  vob_attype_free_vinfo(&vi);
  return 0;
}
