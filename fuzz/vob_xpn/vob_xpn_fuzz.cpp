// What users type after "@@" in an extended pathname: cleaning "." and
// ".." out answers 0, 1072 or 1084 only and gives a text no longer than
// the input, free of them and unchanged by a second cleaning; the parse
// of the cleaned text never reads past it, answers 0, 1072 or 1084 only,
// and the steps it gives lie in the text in order, version steps being
// version ids (a CHECKEDOUT one a branch path before it) and names plain
// components, a branch path alone only at the end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vob/vob_ver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // a pathname ends at its first NUL
  std::string clean(text.size() + 2, '\0');
  int cst = vob_utl_clean_xpn(text.c_str(), clean.size(), clean.data());
  if (cst != 0 && cst != VOB_ST_INVALID && cst != 1084) abort();
  if (cst != 0) return 0;
  clean.resize(std::strlen(clean.c_str()));
  if (clean.size() > text.size() || (!clean.empty() && clean[0] != '/') ||
      clean.find("//") != std::string::npos)
    abort();
  for (const char* bad : {"/./", "/../"})
    if ((clean + "/").find(bad) != std::string::npos) abort();
  std::string again(clean.size() + 2, '\0');
  if (vob_utl_clean_xpn(clean.c_str(), again.size(), again.data()) != 0 || again.c_str() != clean)
    abort();
  text = clean;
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
      case VOB_XPN_VERSION: {
        const size_t last = t.rfind('/');
        const std::string id =
            t.compare(last, t.npos, "/CHECKEDOUT") == 0 ? t.substr(0, last) + "/0" : t;
        if (vob_utl_parse_ver_idstr(id.c_str()) != 0) abort();
        break;
      }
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
