// Harness for the encoded-string decoders: the first byte picks the input
// kind and the reference switches, the rest is the text.  Any text either
// converts or is refused with a conversion error that leaves the string
// as it was; whatever converted must encode in every output kind, and a
// text read as UTF-8 must read back unchanged from its UTF-8 output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "xmlc/message.h"
#include "xmlc/unistring.h"

namespace {
struct Quiet : CMessageSink {
  int show_box(const std::string&, const std::string&, unsigned) override { return 0; }
  void debug_output(const std::string&) override {}
} quiet;

bool has_lone_surrogate(const CUniString& s) {
  for (size_t i = 0; i < s.length(); ++i) {
    const char16_t u = s.data()[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.length() && s.data()[i + 1] >= 0xDC00 &&
        s.data()[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    if (u >= 0xD800 && u <= 0xDFFF) return true;
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CMessage::state().sink = &quiet;
  CUniStringSettings& st = CUniString::settings();
  st = CUniStringSettings{};
  st.ansi_codepage = "ISO-8859-15";
  const int kinds[] = {1, 2, 3, 6, 0};
  const int kind = kinds[data[0] % 5];
  st.named_references = (data[0] >> 3) & 1;
  st.numeric_references = (data[0] >> 4) & 1;
  st.numeric_radix = (data[0] >> 5) & 1 ? 10 : 16;
  st.line_ending = (data[0] >> 6) & 3;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t len = size - 1;

  CUniString s;
  s.assign("before", 1);
  try {
    if (kind == 0)
      s.assign(text, len / 2, 0);
    else
      s.assign(text, len, kind);
  } catch (const CErrorConversion&) {
    if (s.str() != u"before") std::abort();
    return 0;
  } catch (const CErrorFatal&) {
    return 0;
  }
  for (int out = 0; out <= 6; ++out) {
    st.output_encoding = out;
    (void)s.textout();
    (void)s.textout_length();
  }
  if (kind == 1 && !has_lone_surrogate(s)) {
    CUniStringSettings saved = st;
    st.named_references = st.numeric_references = 1;
    st.line_ending = 2;
    st.output_encoding = 1;
    const std::string utf8(static_cast<const char*>(s.textout()), s.textout_length());
    CUniString back;
    back.assign(utf8.data(), utf8.size(), 1);
    if (back.str() != s.str()) std::abort();
    st = saved;
  }
  std::string dest;
  try {
    CUniString::decode_references_to_utf8(dest, text, len);
  } catch (const CErrorConversion&) {
  }
  return 0;
}
