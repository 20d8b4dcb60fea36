// cm_helpers.cpp -- string helpers, the home folder, base64 and URL escapes.
//
// The escapes are the REST client's percent-encoding done here, without the
// HTTP library: the credential tools name stored entries by them and should
// not load the HTTP, TLS and XML libraries only to make a file name.

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmoslc/cm_config.h"
#include "cmoslc/cm_rest.h"
#include "cmoslc/cm_trace.h"
#include "ks/sysutl.h"

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Position of each byte value in the alphabet, or -1; built once, before
// the first decode.
const short* cm__base64_table() {
  static const struct Table {
    short v[256];
    Table() {
      for (short& x : v) x = -1;
      for (int i = 0; i < 64; ++i)
        v[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<short>(i);
    }
  } table;
  return table.v;
}

int cm__hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool cm__is_trim_char(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string cm_url_escape(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A "%" not followed by two hex digits stays as it is; the text ends at
// the first decoded NUL, as a C string made of it would.
std::string cm_url_unescape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && cm__hex_value(text[i + 1]) >= 0 &&
        cm__hex_value(text[i + 2]) >= 0) {
      c = static_cast<char>(cm__hex_value(text[i + 1]) * 16 + cm__hex_value(text[i + 2]));
      i += 2;
    }
    if (c == '\0') break;
    out += c;
  }
  return out;
}

bool cm_is_web_gui() {
  return ks_web_gui() != 0;
}

int cm_compare_nocase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return 1;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return 1;
  return 0;
}

std::string cm_trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && cm__is_trim_char(s[b])) ++b;
  while (e > b && cm__is_trim_char(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string cm_safe_string(const char* s) {
  return s ? std::string(s) : std::string();
}

char* cm_string_buffer(std::string& s, size_t n) {
  s.resize(n + 1, '\0');
  return s.data();
}

void cm_replace_all(std::string& s, const std::string& from, const std::string& to) {
  if (from.empty()) return;  // an empty search text would match forever
  size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
}

std::string cm_home_dir() {
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return std::string();
  return home;
}

char* cm_base64_encode(const char* text) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text ? text : "");
  const size_t len = std::strlen(reinterpret_cast<const char*>(in));
  char* out = new char[4 * (len / 3) + 5];
  size_t o = 0, i = 0;
  for (; i + 3 <= len; i += 3) {
    unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out[o++] = kBase64Alphabet[(v >> 18) & 63];
    out[o++] = kBase64Alphabet[(v >> 12) & 63];
    out[o++] = kBase64Alphabet[(v >> 6) & 63];
    out[o++] = kBase64Alphabet[v & 63];
  }
  if (len - i == 1) {
    unsigned v = in[i] << 16;
    out[o++] = kBase64Alphabet[(v >> 18) & 63];
    out[o++] = kBase64Alphabet[(v >> 12) & 63];
    out[o++] = '=';
    out[o++] = '=';
  } else if (len - i == 2) {
    unsigned v = (in[i] << 16) | (in[i + 1] << 8);
    out[o++] = kBase64Alphabet[(v >> 18) & 63];
    out[o++] = kBase64Alphabet[(v >> 12) & 63];
    out[o++] = kBase64Alphabet[(v >> 6) & 63];
    out[o++] = '=';
  }
  out[o] = '\0';
  return out;
}

char* cm_base64_decode(const char* code) {
  const short* table = cm__base64_table();
  const char* in = code ? code : "";
  const size_t len = std::strlen(in);
  unsigned char* out = new unsigned char[len + 1];
  size_t n = 0;
  int pos = 0;  // place of the next counted character in its group of four
  for (const char* p = in; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '=') {
      if (pos == 0 || pos == 1) {
        delete[] out;
        return nullptr;
      }
      break;
    }
    if (c == ' ') c = '+';  // a "+" that URL decoding turned into a blank
    short v = table[c];
    if (v < 0) continue;
    switch (pos) {
      case 0:
        out[n] = static_cast<unsigned char>(v << 2);
        break;
      case 1:
        out[n++] |= static_cast<unsigned char>(v >> 4);
        out[n] = static_cast<unsigned char>((v & 0x0f) << 4);
        break;
      case 2:
        out[n++] |= static_cast<unsigned char>(v >> 2);
        out[n] = static_cast<unsigned char>((v & 0x03) << 6);
        break;
      default:
        out[n++] |= static_cast<unsigned char>(v);
        break;
    }
    pos = (pos + 1) % 4;
  }
  out[n] = '\0';
  return reinterpret_cast<char*>(out);
}
