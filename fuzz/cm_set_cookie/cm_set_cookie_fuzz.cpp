// Harness for response header lines: the first line is the session cookie
// held before the answer, the rest are the answer's header lines; the
// Set-Cookie lines are merged as after a request, and the result parsed,
// masked and printed again.
#include <cstdint>
#include <string>

#include "cmoslc/cm_rest.h"

namespace {

class HeaderFeed : public CM_RestUri {
 public:
  int init() override { return 0; }
  void feed(const std::string& text) {
    size_t start = 0;
    bool first = true;
    while (start <= text.size()) {
      size_t nl = text.find('\n', start);
      if (nl == std::string::npos) nl = text.size();
      std::string line = text.substr(start, nl - start);
      if (first)
        m_cookie = line;
      else
        m_headers.push_back(line);
      first = false;
      start = nl + 1;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  HeaderFeed r;
  r.feed(text);
  r.ParseSessionCookie();
  const std::string cookie = r.GetCookie();
  (void)CM_RestUri::unparseCookie(CM_RestUri::parseCookie(cookie));
  (void)CM_RestUri::maskCookie(text);
  (void)CM_RestUri::may_send_cookie(text, "https://h.example/");
  return 0;
}
