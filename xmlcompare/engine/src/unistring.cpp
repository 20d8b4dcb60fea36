// unistring.cpp - input decoding with references, output encoding with
// escaping and line endings, style segments.
//
// Decoding writes into the unused tail of the string's buffer (or a fresh
// buffer for assign) and commits the length only when the whole text has
// converted, so a text that fails leaves the string as it was.  No input
// byte yields more than one UTF-16 unit, so n input units need room for n.

#include "xmlc/unistring.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <new>
#include <utility>

#include "xmlc/message.h"
#include "xmlc/strings.h"

namespace {

struct SharedOutput {
  CWordBuffer words;                 // kinds 0 and 4
  CByteBuffer bytes;                 // the others
  const CUniString* last = nullptr;  // the string converted last
  int last_kind = -1;
  int last_settings[5] = {-1, -1, -1, -1, -1};  // named, numeric, radix, line ending, length
};

SharedOutput& shared() {
  static SharedOutput s;
  return s;
}

[[noreturn]] void invalid_utf8(size_t at) {
  throw CErrorConversion(
      61263, xmlc_format(61263, xmlc_sprintf("invalid UTF-8 sequence at byte %zu", at).c_str()));
}

inline size_t put_code_point(char16_t* out, uint32_t cp) {
  if (cp < 0x10000) {
    out[0] = static_cast<char16_t>(cp);
    return 1;
  }
  cp -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

inline bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// UTF-8 with references; strict: overlong forms, encoded surrogates and
// values above 0x10FFFF are invalid.
size_t decode_utf8(const unsigned char* s, size_t n, char16_t* out) {
  size_t i = 0, o = 0;
  while (i < n) {
    // Eight plain ASCII bytes without an ampersand at a time.
    if (i + 8 <= n) {
      uint64_t v;
      std::memcpy(&v, s + i, 8);
      const uint64_t amp = v ^ 0x2626262626262626ull;
      const bool has_amp = ((amp - 0x0101010101010101ull) & ~amp & 0x8080808080808080ull) != 0;
      if (!(v & 0x8080808080808080ull) && !has_amp) {
        for (int k = 0; k < 8; ++k) out[o + k] = s[i + k];
        i += 8;
        o += 8;
        continue;
      }
    }
    const unsigned c = s[i];
    if (c < 0x80) {
      if (c == '&') {
        uint32_t cp = 0;
        const size_t used =
            CUniString::decode_reference(reinterpret_cast<const char*>(s + i), n - i, cp);
        if (used) {
          o += put_code_point(out + o, cp);
          i += used;
          continue;
        }
      }
      out[o++] = static_cast<char16_t>(c);
      ++i;
    } else if ((c & 0xE0) == 0xC0) {
      if (c < 0xC2 || i + 1 >= n || (s[i + 1] & 0xC0) != 0x80) invalid_utf8(i);
      out[o++] = static_cast<char16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
      i += 2;
    } else if ((c & 0xF0) == 0xE0) {
      if (i + 2 >= n || (s[i + 1] & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80) invalid_utf8(i);
      const uint32_t cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) invalid_utf8(i);
      out[o++] = static_cast<char16_t>(cp);
      i += 3;
    } else if ((c & 0xF8) == 0xF0) {
      if (i + 3 >= n || (s[i + 1] & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80 ||
          (s[i + 3] & 0xC0) != 0x80)
        invalid_utf8(i);
      const uint32_t cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) |
                          ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
      if (cp < 0x10000 || cp > 0x10FFFF) invalid_utf8(i);
      o += put_code_point(out + o, cp);
      i += 4;
    } else {
      invalid_utf8(i);
    }
  }
  return o;
}

// One byte per character (byte value = code point) with references.
size_t decode_latin(const unsigned char* s, size_t n, char16_t* out) {
  size_t i = 0, o = 0;
  while (i < n) {
    if (s[i] == '&') {
      uint32_t cp = 0;
      const size_t used =
          CUniString::decode_reference(reinterpret_cast<const char*>(s + i), n - i, cp);
      if (used) {
        o += put_code_point(out + o, cp);
        i += used;
        continue;
      }
    }
    out[o++] = s[i++];
  }
  return o;
}

std::string ansi_codeset() {
  const std::string& cp = CUniString::settings().ansi_codepage;
  if (!cp.empty()) return cp;
  const char* cs = nl_langinfo(CODESET);
  return cs && *cs ? cs : "ANSI_X3.4-1968";
}

class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts in whole; bytes written, or -1 with errno.
  ssize_t run(const char* in, size_t n, char* out, size_t room) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(in);
    char* op = out;
    size_t il = n, ol = room;
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return -1;
    if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return -1;
    return op - out;
  }

 private:
  iconv_t cd_;
};

void system_warning(int err) {
  CMessage::system_error(err, "", xmlc::MB_ICONWARNING, 61350);
}

// The ANSI code page, character by character, with references.
size_t decode_ansi(const unsigned char* s, size_t n, char16_t* out) {
  Iconv cv("UTF-16LE", ansi_codeset());
  if (!cv.ok()) {
    system_warning(errno);
    return 0;
  }
  size_t i = 0, o = 0;
  while (i < n) {
    if (s[i] == '&') {
      uint32_t cp = 0;
      const size_t used =
          CUniString::decode_reference(reinterpret_cast<const char*>(s + i), n - i, cp);
      if (used) {
        o += put_code_point(out + o, cp);
        i += used;
        continue;
      }
    }
    // The shortest prefix that converts is one character.
    bool done = false;
    int err = EILSEQ;
    for (size_t k = 1; k <= 4 && i + k <= n && !done; ++k) {
      char buf[16];
      const ssize_t got = cv.run(reinterpret_cast<const char*>(s + i), k, buf, sizeof buf);
      if (got < 0) {
        err = errno;
        if (err == EINVAL) continue;  // incomplete: take one byte more
        break;
      }
      // A character never yields more units than it has bytes.
      const size_t units = static_cast<size_t>(got) / 2;
      for (size_t u = 0; u < units && u < k; ++u)
        out[o++] = static_cast<char16_t>(static_cast<unsigned char>(buf[2 * u]) |
                                         (static_cast<unsigned char>(buf[2 * u + 1]) << 8));
      i += k;
      done = true;
    }
    if (!done) {
      system_warning(err);
      ++i;
    }
  }
  return o;
}

size_t u16len(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// What an ASCII unit needs on output: 0 itself, 1 a reference, 2 line feed,
// 3 carriage return dropped, 4 carriage return dropped before a line feed
// (which brings its own, so CR LF text is not written as CR CR LF).
struct AsciiActions {
  unsigned char act[128];
  explicit AsciiActions(const CUniStringSettings& st, bool specials) {
    std::memset(act, 0, sizeof act);
    if (specials && st.named_references)
      for (char c : {'\'', '"', '&', '<', '>'}) act[static_cast<unsigned char>(c)] = 1;
    if (st.line_ending == 0) act[static_cast<unsigned char>('\n')] = 2;
    if (st.line_ending == 0) act[static_cast<unsigned char>('\r')] = 4;
    if (st.line_ending == 1) act[static_cast<unsigned char>('\r')] = 3;
  }
};

const size_t kBlock = 4096;
const size_t kMaxPerUnit = 10;  // "&#x10ffff;", also above "&quot;" and CR LF

template <class Unit>
size_t put_reference(Unit* out, uint32_t cp) {
  char ref[16];
  const size_t n = CUniString::encode_reference(cp, ref);
  for (size_t k = 0; k < n; ++k) out[k] = static_cast<Unit>(static_cast<unsigned char>(ref[k]));
  return n;
}

inline bool high_surrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
inline bool low_surrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

void encode_utf16(const char16_t* s, size_t n, CWordBuffer& buf) {
  const AsciiActions a(CUniString::settings(), true);
  size_t o = 0;
  for (size_t start = 0; start < n; start += kBlock) {
    const size_t end = std::min(n, start + kBlock);
    buf.grow(o + (end - start) * kMaxPerUnit + 1);
    char16_t* out = buf.data();
    for (size_t i = start; i < end; ++i) {
      const char16_t u = s[i];
      if (u >= 128 || !a.act[u]) {
        out[o++] = u;
        continue;
      }
      switch (a.act[u]) {
        case 1: {
          const size_t r = put_reference(out + o, u);
          if (r)
            o += r;
          else
            out[o++] = u;
          break;
        }
        case 2:
          out[o++] = u'\r';
          out[o++] = u'\n';
          break;
        case 4:
          if (i + 1 >= n || s[i + 1] != u'\n') out[o++] = u;
          break;
        default:
          break;
      }
    }
  }
  buf.grow(o + 1);
  buf.set_length(o);
}

// Kinds 1, 2, 3 and 5.
void encode_bytes(const char16_t* s, size_t n, int kind, CByteBuffer& buf) {
  const CUniStringSettings& st = CUniString::settings();
  const AsciiActions a(st, true);
  const unsigned limit = kind == XMLC_ENC_US_ASCII ? 127 : 255;
  size_t o = 0;
  // A pair at a block's end takes its low half from the next block, so
  // the position carries over from block to block.
  for (size_t i = 0; i < n;) {
    const size_t end = std::min(n, i + kBlock);
    buf.grow(o + (end - i) * kMaxPerUnit + 1);
    char* out = buf.data();
    for (; i < end; ++i) {
      const char16_t u = s[i];
      if (u < 128) {
        switch (a.act[u]) {
          case 0:
            out[o++] = static_cast<char>(u);
            break;
          case 1: {
            const size_t r = put_reference(out + o, u);
            if (r)
              o += r;
            else
              out[o++] = static_cast<char>(u);
            break;
          }
          case 2:
            out[o++] = '\r';
            out[o++] = '\n';
            break;
          case 4:
            if (i + 1 >= n || s[i + 1] != '\n') out[o++] = static_cast<char>(u);
            break;
          default:
            break;
        }
        continue;
      }
      // A pair is one character; it may straddle the block's end.
      const bool pair = high_surrogate(u) && i + 1 < n && low_surrogate(s[i + 1]);
      if (kind == XMLC_ENC_UTF8) {
        if (u < 0x800) {
          out[o++] = static_cast<char>(0xC0 | (u >> 6));
          out[o++] = static_cast<char>(0x80 | (u & 0x3F));
        } else if (pair) {
          const uint32_t cp = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
          out[o++] = static_cast<char>(0xF0 | (cp >> 18));
          out[o++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
          out[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
          ++i;
        } else {
          out[o++] = static_cast<char>(0xE0 | (u >> 12));
          out[o++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
          out[o++] = static_cast<char>(0x80 | (u & 0x3F));
        }
        continue;
      }
      if (u <= limit) {
        out[o++] = static_cast<char>(u);
      } else if (st.numeric_references) {
        uint32_t cp = u;
        if (pair) {
          cp = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
          ++i;
        }
        o += put_reference(out + o, cp);
      } else {
        out[o++] = static_cast<char>(u & 0xFF);
      }
    }
  }
  buf.grow(o + 1);
  buf.set_length(o);
}

// Kind 6: each character alone through the code page; what it cannot hold
// becomes a numeric reference.
void encode_ansi(const char16_t* s, size_t n, CByteBuffer& buf) {
  CUniStringSettings& st = CUniString::settings();
  st.numeric_references = 1;
  Iconv cv(ansi_codeset(), "UTF-16LE");
  size_t o = 0;
  buf.grow(n * kMaxPerUnit + 1);
  if (!cv.ok()) {
    system_warning(errno);
    buf.set_length(0);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    buf.grow(o + 2 * 16 + 1);
    char* out = buf.data();
    const char16_t u = s[i];
    if (u == '\n' && st.line_ending == 0) {
      out[o++] = '\r';
      out[o++] = '\n';
      continue;
    }
    if (u == '\r' && st.line_ending == 1) continue;
    if (u == '\r' && st.line_ending == 0 && i + 1 < n && s[i + 1] == '\n') continue;
    const size_t units = high_surrogate(u) && i + 1 < n && low_surrogate(s[i + 1]) ? 2 : 1;
    char in[4] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8), 0, 0};
    if (units == 2) {
      in[2] = static_cast<char>(s[i + 1] & 0xFF);
      in[3] = static_cast<char>(s[i + 1] >> 8);
    }
    const ssize_t got = cv.run(in, 2 * units, out + o, 16);
    uint32_t cp = u;
    if (units == 2) cp = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    i += units - 1;
    if (got >= 0) {
      o += static_cast<size_t>(got);
    } else if (errno == EILSEQ) {
      o += put_reference(out + o, cp);
    } else {
      system_warning(errno);
    }
  }
  buf.grow(o + 1);
  buf.set_length(o);
}

}  // namespace

// ---- buffers ----

template <class Unit>
CUnitBuffer<Unit>::CUnitBuffer()
    : data_(static_cast<Unit*>(std::malloc(sizeof(Unit)))), capacity_(1) {
  if (!data_) throw std::bad_alloc();
  data_[0] = 0;
}

template <class Unit>
CUnitBuffer<Unit>::~CUnitBuffer() {
  std::free(data_);
}

template <class Unit>
void CUnitBuffer<Unit>::grow(size_t n) {
  if (n >= SIZE_MAX / sizeof(Unit) / 2) throw std::bad_alloc();
  if (n + 1 <= capacity_) return;
  // Doubling keeps appends of many small pieces linear.
  const size_t cap = capacity_ * 2 > n + 1 ? capacity_ * 2 : n + 1;
  auto* p = static_cast<Unit*>(std::realloc(data_, cap * sizeof(Unit)));
  if (!p) throw std::bad_alloc();
  data_ = p;
  capacity_ = cap;
}

template class CUnitBuffer<char16_t>;
template class CUnitBuffer<char>;

// ---- CUniString ----

std::string CErrorConversion::report_text() const {
  return id_ == 61263 ? text_ : xmlc_format(61263, text_.c_str());
}

CUniStringSettings& CUniString::settings() {
  static CUniStringSettings s;
  return s;
}

CUniString& CUniString::operator=(const CUniString& o) {
  if (this != &o) {
    buffer_.set_length(0);
    copy_units(o.data(), o.length());
  }
  return *this;
}

void CUniString::copy_units(const char16_t* u, size_t n) {
  buffer_.grow(n);
  if (n) std::memcpy(buffer_.data(), u, n * sizeof(char16_t));
  buffer_.set_length(n);
}

const char16_t* CUniString::assign(const void* text, int kind) {
  if (!text) return data();
  const size_t len = kind == XMLC_ENC_UTF16 || kind == XMLC_ENC_UTF16_2
                         ? u16len(static_cast<const char16_t*>(text))
                         : std::strlen(static_cast<const char*>(text));
  return assign(text, len, kind);
}

const char16_t* CUniString::assign(const void* text, size_t len, int kind) {
  if (!text) return data();
  if (kind < 0 || kind > XMLC_ENC_ANSI || kind == XMLC_ENC_WINDOWS_1252)
    CMessage::internal_error("CUniString::assign");
  CUniString fresh;
  fresh.append(text, len, kind == XMLC_ENC_ANSI ? -1 : kind);
  buffer_.swap(fresh.buffer_);
  settings().conversion_pending = 1;
  return data();
}

void CUniString::append(const void* text, int kind) {
  if (!text) return;
  const size_t len = kind == XMLC_ENC_UTF16 || kind == XMLC_ENC_UTF16_2
                         ? u16len(static_cast<const char16_t*>(text))
                         : std::strlen(static_cast<const char*>(text));
  append(text, len, kind);
}

// Kind -1 is the ANSI code page for assign; append itself does not take it.
void CUniString::append(const void* text, size_t len, int kind) {
  if (!text) return;
  const size_t at = length();
  switch (kind) {
    case XMLC_ENC_UTF16:
    case XMLC_ENC_UTF16_2:
      append_units(static_cast<const char16_t*>(text), len);
      return;
    case XMLC_ENC_UTF8:
      buffer_.grow(at + len);
      buffer_.set_length(
          at + decode_utf8(static_cast<const unsigned char*>(text), len, buffer_.data() + at));
      break;
    case XMLC_ENC_ISO_8859_1:
    case XMLC_ENC_US_ASCII:
      buffer_.grow(at + len);
      buffer_.set_length(
          at + decode_latin(static_cast<const unsigned char*>(text), len, buffer_.data() + at));
      break;
    case -1:
      buffer_.grow(at + len);
      buffer_.set_length(
          at + decode_ansi(static_cast<const unsigned char*>(text), len, buffer_.data() + at));
      break;
    case XMLC_ENC_ANSI:
      CMessage::warning(xmlc_format(61667, "CUniString::append()"));
      return;
    default:
      CMessage::internal_error("CUniString::append");
  }
  settings().conversion_pending = 1;
}

void CUniString::append_units(const char16_t* units, size_t n) {
  const size_t at = length();
  buffer_.grow(at + n);
  if (n) std::memcpy(buffer_.data() + at, units, n * sizeof(char16_t));
  buffer_.set_length(at + n);
  settings().conversion_pending = 1;
}

const void* CUniString::textout() {
  CUniStringSettings& st = settings();
  SharedOutput& sh = shared();
  const int kind = st.output_encoding;
  if (kind < 0 || kind > XMLC_ENC_ANSI) CMessage::internal_error("CUniString::textout");
  const bool words = kind == XMLC_ENC_UTF16 || kind == XMLC_ENC_UTF16_2;
  // The shared buffer holds another string's text or was made with other
  // settings: convert again even without a pending change.
  const int now[5] = {st.named_references, st.numeric_references, st.numeric_radix, st.line_ending,
                      static_cast<int>(length())};
  if (st.conversion_pending || sh.last != this || sh.last_kind != kind ||
      std::memcmp(now, sh.last_settings, sizeof now) != 0) {
    if (words)
      encode_utf16(data(), length(), sh.words);
    else if (kind == XMLC_ENC_ANSI)
      encode_ansi(data(), length(), sh.bytes);
    else
      encode_bytes(data(), length(), kind, sh.bytes);
    st.conversion_pending = 0;
    sh.last = this;
    sh.last_kind = kind;
    std::memcpy(sh.last_settings, now, sizeof now);
  }
  return words ? static_cast<const void*>(sh.words.data()) : sh.bytes.data();
}

bool CUniString::ascii_textout(const char* text, std::string& out) {
  const CUniStringSettings& st = settings();
  const int kind = st.output_encoding;
  if (kind != XMLC_ENC_UTF8 && kind != XMLC_ENC_ISO_8859_1 && kind != XMLC_ENC_US_ASCII &&
      kind != XMLC_ENC_WINDOWS_1252)
    return false;
  // What AsciiActions would say, asked only of the few characters that may
  // change: the others are copied a run at a time.
  const bool named = st.named_references != 0;
  const bool crlf = st.line_ending == 0;
  const size_t n = std::strlen(text);
  out.clear();
  size_t plain = 0;  // where the run of characters kept as they are starts
  for (size_t i = 0; i < n;) {
    unsigned c = static_cast<unsigned char>(text[i]);
    // A carriage return's fate hangs on the next character: the long way.
    if (c >= 0x80 || c == '\r') return false;
    if (c != '&' && c != '<' && c != '>' && c != '"' && c != '\'' && c != '\n') {
      ++i;
      continue;
    }
    out.append(text + plain, i - plain);
    size_t used = 0;
    if (c == '&') {
      uint32_t cp = 0;
      used = decode_reference(text + i, n - i, cp);
      if (used) {
        if (cp >= 0x80 || cp == '\r') return false;
        c = cp;
      }
    }
    i += used ? used : 1;
    plain = i;
    if (named && (c == '\'' || c == '"' || c == '&' || c == '<' || c == '>')) {
      char ref[16];
      const size_t r = encode_reference(c, ref);
      if (r)
        out.append(ref, r);
      else
        out.push_back(static_cast<char>(c));
    } else if (crlf && c == '\n') {
      out.append("\r\n", 2);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.append(text + plain, n - plain);
  return true;
}

size_t CUniString::textout_length() {
  textout();
  const int kind = settings().output_encoding;
  return kind == XMLC_ENC_UTF16 || kind == XMLC_ENC_UTF16_2 ? shared().words.length()
                                                            : shared().bytes.length();
}

void CUniString::substitute_whitespace(bool glyphs_on) {
  const CUniStringSettings& st = settings();
  char16_t* d = buffer_.data();
  for (size_t i = 0; i < length(); ++i) {
    if (glyphs_on) {
      if (d[i] == u' ')
        d[i] = static_cast<char16_t>(st.glyph_space);
      else if (d[i] == u'\t')
        d[i] = static_cast<char16_t>(st.glyph_tab);
      else if (d[i] == u'\n')
        d[i] = static_cast<char16_t>(st.glyph_eol);
    } else if (d[i] == u'\t' || d[i] == u'\n') {
      d[i] = u' ';
    }
  }
  settings().conversion_pending = 1;
}

bool CUniString::encoding_to_name(int kind, const char*& name) {
  static const char* const names[] = {"UTF-16", "UTF-8", "ISO-8859-1", "US-ASCII"};
  if (kind < 0 || kind > 3) return false;
  name = names[kind];
  return true;
}

bool CUniString::name_to_encoding(const char* name, int& kind) {
  static const struct {
    const char* name;
    int kind;
  } table[] = {
      {"UTF-16", 0}, {"UTF-8", 1}, {"ISO-8859-1", 2}, {"US-ASCII", 3}, {"WINDOWS-1252", 5}};
  if (!name) return false;
  for (const auto& e : table)
    if (strcasecmp(name, e.name) == 0) {
      kind = e.kind;
      return true;
    }
  return false;
}

size_t CUniString::decode_reference(const char* text, size_t avail, uint32_t& code_point) {
  const CUniStringSettings& st = settings();
  if (avail < 2 || text[0] != '&') return 0;
  size_t len = 0;  // the name's length, the ';' at text[1 + len]
  while (len < 10 && 1 + len < avail && text[1 + len] != ';') ++len;
  if (1 + len >= avail || text[1 + len] != ';' || len == 0) return 0;
  const char* name = text + 1;
  if (name[0] == '#') {
    if (!st.numeric_references) return 0;
    const bool hex = len >= 2 && name[1] == 'x';
    const size_t first = hex ? 2 : 1;
    if (first >= len) return 0;
    uint64_t v = 0;
    for (size_t k = first; k < len; ++k) {
      const char c = name[k];
      if (hex ? !is_hex(c) : !(c >= '0' && c <= '9')) return 0;
      const unsigned d = c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
      v = v * (hex ? 16 : 10) + d;  // at most 9 digits: no overflow
    }
    if (v > 0x10FFFF) throw CErrorConversion(61262, xmlc_text(61262));
    code_point = static_cast<uint32_t>(v);
    return len + 2;
  }
  if (!st.named_references) return 0;
  static const struct {
    const char* name;
    uint32_t cp;
  } named[] = {{"apos", 39}, {"quot", 34}, {"amp", 38}, {"lt", 60}, {"gt", 62}};
  for (const auto& e : named)
    if (std::strlen(e.name) == len && std::memcmp(name, e.name, len) == 0) {
      code_point = e.cp;
      return len + 2;
    }
  return 0;
}

size_t CUniString::encode_reference(uint32_t cp, char* out) {
  const CUniStringSettings& st = settings();
  const char* word = nullptr;
  switch (cp) {
    case '\'':
      word = "apos";
      break;
    case '"':
      word = "quot";
      break;
    case '&':
      word = "amp";
      break;
    case '<':
      word = "lt";
      break;
    case '>':
      word = "gt";
      break;
    default:
      break;
  }
  if (word) {
    if (!st.named_references) return 0;
    // "&word;" put together by hand: a merge output holds a great many.
    const size_t w = std::strlen(word);
    out[0] = '&';
    std::memcpy(out + 1, word, w);
    out[w + 1] = ';';
    out[w + 2] = '\0';
    return w + 2;
  }
  if (!st.numeric_references) return 0;
  const int n = std::snprintf(out, 16, st.numeric_radix == 16 ? "&#x%x;" : "&#%u;", cp);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t CUniString::decode_references_to_utf8(std::string& dest, const char* text, size_t len) {
  dest.clear();
  dest.reserve(len);
  for (size_t i = 0; i < len;) {
    // The text up to the next reference goes over in one piece.
    const void* amp = std::memchr(text + i, '&', len - i);
    const size_t run_end = amp ? static_cast<size_t>(static_cast<const char*>(amp) - text) : len;
    dest.append(text + i, run_end - i);
    i = run_end;
    if (i == len) break;
    uint32_t cp = 0;
    const size_t used = decode_reference(text + i, len - i, cp);
    if (!used) {
      dest += text[i++];
      continue;
    }
    i += used;
    if (cp < 0x80) {
      dest += static_cast<char>(cp);
    } else if (cp < 0x800) {
      dest += static_cast<char>(0xC0 | (cp >> 6));
      dest += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      dest += static_cast<char>(0xE0 | (cp >> 12));
      dest += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      dest += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      dest += static_cast<char>(0xF0 | (cp >> 18));
      dest += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      dest += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      dest += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return dest.size();
}

// ---- segments ----

void CStringSegmentArray::reserve(int n) {
  if (n <= capacity()) return;
  int cap = 32;
  while (cap < n) cap *= 2;
  items_.resize(static_cast<size_t>(cap));  // new slots are default segments
}

void CStringSegmentArray::append(const CStringSegment& s) {
  reserve(count_ + 1);
  items_[static_cast<size_t>(count_++)] = s;
}

void CStringSegmentArray::insert_at(const CStringSegment& s, int i) {
  if (i < 0) i = 0;
  if (i > count_) i = count_;
  reserve(count_ + 1);
  for (int k = count_; k > i; --k)
    items_[static_cast<size_t>(k)] = items_[static_cast<size_t>(k - 1)];
  items_[static_cast<size_t>(i)] = s;
  ++count_;
}

void CStringSegmentArray::remove_at(int i) {
  if (i < 0 || i >= count_) return;
  for (int k = i; k + 1 < count_; ++k)
    items_[static_cast<size_t>(k)] = items_[static_cast<size_t>(k + 1)];
  --count_;
}

int CStringSegmentArray::find(const CStringSegment& s) const {
  for (int i = 0; i < count_; ++i)
    if (items_[static_cast<size_t>(i)] == s) return i;
  return -1;
}

CUniSegString::CUniSegString() {
  segments_.append(CStringSegment{});
  segments_.append(CStringSegment{});
}

void CUniSegString::append(const CUniSegString& other) {
  const int at = static_cast<int>(length());
  append_units(other.data(), other.length());
  if (segments_.count() > 0) segments_.remove_at(segments_.count() - 1);
  for (int i = 0; i < other.segments_.count(); ++i) {
    CStringSegment s = other.segments_.at(i);
    s.start += at;
    segments_.append(s);
  }
}

void CUniSegString::assign(const CUniSegString& other) {
  if (this == &other) return;
  CUniString::operator=(other);
  settings().conversion_pending = 1;
  segments_ = other.segments_;
}

CStringSegment* CUniSegString::segment_at(int i) {
  return i >= 0 && i < segments_.count() ? &segments_.at(i) : nullptr;
}

void CUniSegString::remove_segment(int i) {
  if (i >= 0 && i < segments_.count()) segments_.remove_at(i);
}

int CUniSegString::find_eol(int& position) const {
  const int n = static_cast<int>(length());
  if (position < 0) position = 0;
  if (position >= n) {
    position = n;
    return 0;
  }
  for (int i = position; i < n; ++i)
    if (data()[i] == u'\n') {
      position = i;
      return 1;
    }
  position = n;
  return -1;
}
