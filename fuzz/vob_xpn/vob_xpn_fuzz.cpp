// What users type after "@@" in an extended pathname: the parse never
// reads past its text, answers 0, 1072 or 1084 only, and the steps it
// gives lie in the text in order, version steps being version ids and
// names plain components, a branch path alone only at the end.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vob/vob_ver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // a pathname ends at its first NUL
  vob_xpn_step_t steps[8];
  int n = -1;
  int st = vob_utl_parse_xpn(text.c_str(), 8, steps, &n);
  if (st != 0 && st != VOB_ST_INVALID && st != 1084) abort();
  if (st != 0) return 0;
  if (n < 0 || n > 8) abort();
  size_t past = 0;
  for (int i = 0; i < n; i++) {
    const vob_xpn_step_t& s = steps[i];
    if (s.off < past || s.len == 0 || s.off + s.len > text.size()) abort();
    past = s.off + s.len;
    const std::string t = text.substr(s.off, s.len);
    switch (s.kind) {
      case VOB_XPN_VERSION:
        if (vob_utl_parse_ver_idstr(t.c_str()) != 0) abort();
        break;
      case VOB_XPN_BRANCH:
        if (i + 1 != n || t[0] != '/' || t.find("//") != std::string::npos) abort();
        break;
      case VOB_XPN_NAME:
        if (t.find('/') != std::string::npos || t == "." || t == ".." || i == 0 ||
            steps[i - 1].kind != VOB_XPN_VERSION)
          abort();
        break;
      default:
        abort();
    }
  }
  return 0;
}
