// xml_element.cpp - tokenizer, reader and writers of the element tree.
//
// Tokens: "<name>" start tag, "</name>" end tag, anything else up to the
// next "<" is character text with its surrounding whitespace dropped.  A
// tag's name is everything between "<" (or "</") and the next ">", taken
// verbatim, so "<a x='1'>" is named "a x='1'".  Whitespace is the C locale's
// (blank, \t, \n, \v, \f, \r); bytes above 127 never are.

#include "sum/xml_element.h"

#include <cstring>
#include <string>
#include <utility>

#include "sum/sum_trace.h"
#include "sum_int_error.h"

namespace {

inline bool xml__space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool xml__writable(const XML_Element& e) {
  const char* n = e.name;
  return !e.is_null() && n[0] != '/' && !std::strchr(n, '>') &&
         !std::strchr(static_cast<const char*>(e.text), '<');
}

// Appends one element; depth < 0 writes the compact form.  level counts the
// nesting so that a tree deeper than the reader accepts is refused.
int xml__write(const XML_Element& e, std::string& out, int depth, int level) {
  if (!xml__writable(e) || level > XML_MAX_DEPTH) return SUM_LOG_INT_ERROR();
  const char* nl = depth >= 0 ? "\n" : "";
  std::string indent(depth > 0 ? static_cast<size_t>(depth) * 2 : 0, ' ');
  out += indent;
  out += '<';
  out += static_cast<const char*>(e.name);
  out += '>';
  out += static_cast<const char*>(e.text);
  out += nl;
  if (e.text.IsEmpty()) {
    const XML_ElementList& subs = e.sub_elements();
    for (unsigned i = 0; i < subs.length(); ++i) {
      int rc = xml__write(subs[i], out, depth + 1, level + 1);
      if (rc != SUM_OK) return rc;
    }
  }
  out += indent;
  out += "</";
  out += static_cast<const char*>(e.name);
  out += '>';
  out += nl;
  return SUM_OK;
}

int xml__read(XML_TokenList& tokens, XML_Element& element, int& pos, int level) {
  unsigned n = tokens.length();
  if (pos < 0 || static_cast<unsigned>(pos) >= n ||
      tokens[static_cast<unsigned>(pos)].kind != XML_Token::START)
    return SUM_LOG_INT_ERROR();
  if (level > XML_MAX_DEPTH) return SUM_LOG_INT_ERROR();
  // Reset in place: the element is usually a fresh slot, already empty.
  std::swap(element.name, tokens[static_cast<unsigned>(pos)].text);
  if (!element.text.IsEmpty()) element.text.Empty();
  XML_ElementList& subs = element.sub_elements();
  if (!subs.is_empty()) subs.clear();
  ++pos;
  while (static_cast<unsigned>(pos) < n) {
    XML_Token& tok = tokens[static_cast<unsigned>(pos)];
    if (tok.kind == XML_Token::START) {
      // Read the child in place: appending a finished subtree would copy it.
      int rc = xml__read(tokens, subs.append_slot(), pos, level + 1);
      if (rc != SUM_OK) return rc;
    } else if (tok.kind == XML_Token::END) {
      if (tok.text != element.name) return SUM_LOG_INT_ERROR();  // mismatched end tag
      ++pos;
      return SUM_OK;
    } else {
      std::swap(element.text, tok.text);  // the last text run is kept
      ++pos;
    }
  }
  return SUM_LOG_INT_ERROR();  // tokens ran out before the end tag
}

}  // namespace

XML_Element& XML_Element::operator=(const XML_Element& e) {
  if (&e == this) return *this;
  name = e.name;
  text = e.text;
  m_subs = e.m_subs;
  return *this;
}

XML_Element& XML_Element::operator=(XML_Element&& e) noexcept {
  std::swap(name, e.name);
  std::swap(text, e.text);
  std::swap(m_subs, e.m_subs);
  return *this;
}

int XML_Element::operator==(const XML_Element& e) const {
  return (name == e.name && text == e.text && m_subs == e.m_subs) ? 1 : 0;
}

int XML_Element::string(SUM_String& out, int indent) const {
  SUM_Trace t("XML_Element::string");
  if (is_null()) return SUM_LOG_INT_ERROR();
  out.Empty();
  return string_recurse(out, indent ? 0 : -99999);
}

int XML_Element::string_recurse(SUM_String& out, int depth) const {
  SUM_Trace t("XML_Element::string_recurse");
  std::string buf(static_cast<const char*>(out));
  int rc = xml__write(*this, buf, depth, 0);
  out = buf.c_str();
  return rc;
}

int XML_Element::parse(const SUM_String& in, XML_Element& target) {
  SUM_Trace t("XML_Element::parse");
  XML_TokenList tokens;
  int rc = XML_Token::tokenize(in, tokens);
  if (rc != SUM_OK) return rc;
  int pos = 0;
  rc = parse_recurse(tokens, target, pos);
  if (rc == SUM_OK && static_cast<unsigned>(pos) < tokens.length())
    rc = SUM_LOG_INT_ERROR();  // after the root
  return rc;
}

int XML_Element::parse_recurse(XML_TokenList& tokens, XML_Element& element, int& pos) {
  SUM_Trace t("XML_Element::parse_recurse");
  return xml__read(tokens, element, pos, 0);
}

int XML_Token::tokenize(const SUM_String& in, XML_TokenList& tokens) {
  SUM_Trace t("XML_Token::tokenize");
  const char* s = in;
  const int L = in.GetLength();
  tokens.clear();
  int i = 0;
  while (i < L && xml__space(s[i])) ++i;
  while (i < L) {
    int end;  // index of the token's last character
    if (s[i] == '<') {
      bool is_end = i + 1 < L && s[i + 1] == '/';
      int ns = i + (is_end ? 2 : 1);
      // The name's first character is never its closing ">".
      const void* gt =
          ns + 1 < L ? std::memchr(s + ns + 1, '>', static_cast<size_t>(L - ns - 1)) : nullptr;
      if (!gt) return SUM_LOG_INT_ERROR();  // unclosed "<"
      end = static_cast<int>(static_cast<const char*>(gt) - s);
      tokens.append(
          XML_Token(is_end ? XML_Token::END : XML_Token::START, SUM_String(s + ns, end - ns)));
    } else {
      const void* lt =
          i + 1 < L ? std::memchr(s + i + 1, '<', static_cast<size_t>(L - i - 1)) : nullptr;
      if (!lt) return SUM_LOG_INT_ERROR();  // text after the root element
      end = static_cast<int>(static_cast<const char*>(lt) - s) - 1;
      while (end > i && xml__space(s[end])) --end;
      tokens.append(XML_Token(XML_Token::TEXT, SUM_String(s + i, end - i + 1)));
    }
    i = end + 1;
    while (i < L && xml__space(s[i])) ++i;
  }
  return SUM_OK;
}
