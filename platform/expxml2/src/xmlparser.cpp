// xmlparser.cpp - the raw-markup XML parser over expat.
#include "expxml2/xmlparser.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void skip_ws(const std::string& s, size_t& i) {
  while (i < s.size() && is_ws(s[i])) ++i;
}

bool starts_with(const char* text, size_t length, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return length >= n && std::memcmp(text, prefix, n) == 0;
}

void skip_ws(const char* s, size_t n, size_t& i) {
  while (i < n && is_ws(s[i])) ++i;
}

// The attribute grammar of a tag from `i` to its end: `add(name, name_len,
// value, value_len)` gets each pair as written.  True when the tag is
// complete, `i` then past its '>'.
template <class Add>
bool scan_attributes(const char* s, size_t n, size_t& i, bool& empty_element, Add&& add) {
  empty_element = false;
  for (;;) {
    skip_ws(s, n, i);
    if (i >= n) return false;
    if (i + 1 < n && (s[i] == '/' || s[i] == '?') && s[i + 1] == '>') {
      empty_element = s[i] == '/';
      i += 2;
      return true;
    }
    if (s[i] == '>') {
      ++i;
      return true;
    }
    const size_t name_start = i;
    while (i < n && !is_ws(s[i]) && s[i] != '=' && s[i] != '/' && s[i] != '>') ++i;
    if (i == name_start) return false;
    const size_t name_end = i;
    skip_ws(s, n, i);
    if (i >= n || s[i] != '=') return false;
    ++i;
    skip_ws(s, n, i);
    if (i >= n || (s[i] != '"' && s[i] != '\'')) return false;
    const char quote = s[i++];
    const void* end = std::memchr(s + i, quote, n - i);
    if (!end) return false;
    const size_t value_end = static_cast<size_t>(static_cast<const char*>(end) - s);
    add(s + name_start, name_end - name_start, s + i, value_end - i);
    i = value_end + 1;
  }
}

// The name of a start tag: its length past '<', 0 when there is none.
size_t start_tag_name(const char* s, size_t n) {
  if (n == 0 || s[0] != '<') return 0;
  size_t i = 1;
  while (i < n && !is_ws(s[i]) && s[i] != '/' && s[i] != '>') ++i;
  return i - 1;
}

// The name of an end tag "</name ws* >": its length past "</"; `well_formed`
// tells whether '>' follows.
size_t end_tag_name(const char* s, size_t n, bool& well_formed) {
  size_t i = 2;
  while (i < n && !is_ws(s[i]) && s[i] != '>') ++i;
  const size_t len = i - 2;
  skip_ws(s, n, i);
  well_formed = len > 0 && i < n && s[i] == '>';
  return len;
}

// Whether the text at `i` spells the NUL-terminated `name`; `i` then past
// it. Names are short: one walk instead of a length and a compare call.
bool match_name(const char* s, size_t n, size_t& i, const char* name) {
  size_t j = i;
  for (; *name; ++name, ++j)
    if (j >= n || s[j] != *name) return false;
  i = j;
  return true;
}

void XMLCALL cdata_start(void* p) {
  XMLParser::handle_cdata_section_start_s(p);
}
void XMLCALL cdata_end(void* p) {
  XMLParser::handle_cdata_section_end_s(p);
}

// A start tag holding none of these bytes spells its attribute values as
// expat hands them over: no reference to expand, no whitespace to
// normalize.  In UTF-16 a byte may match half of another character, which
// only costs the slower way.
bool spelled_as_parsed(const char* s, size_t n) {
  // Eight bytes a step: a lane equal to '&', or below 14 (tab, LF, CR),
  // sets its high bit.
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, s + i, 8);
    const uint64_t amp = v ^ (ones * '&');
    if ((((amp - ones) & ~amp) | ((v - ones * 14) & ~v)) & highs) return false;
  }
  for (; i < n; ++i) {
    const char c = s[i];
    if (c == '&' || c == '\t' || c == '\n' || c == '\r') return false;
  }
  return true;
}

}  // namespace

XMLParser::XMLParser(int namespaces, int keep_text) {
  (void)namespaces, (void)keep_text;
  parser_ = XML_ParserCreate(nullptr);
  if (!parser_) throw std::bad_alloc();
  XML_SetUserData(parser_, this);
  // Nothing outside the document is ever read.
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetProcessingInstructionHandler(parser_, handle_processing_instruction_s);
  XML_SetCdataSectionHandler(parser_, cdata_start, cdata_end);
  XML_SetDefaultHandler(parser_, handle_default_s);
  XML_SetElementHandler(parser_, handle_expat_start_s, handle_expat_end_s);
  XML_SetUnknownEncodingHandler(parser_, unknown_encoding_handler_s, encoding_data);
}

XMLParser::~XMLParser() {
  XML_ParserFree(parser_);
}

void XMLParser::start_root() {
  text_state = 0;
  handle_start_root(user_data_);
}

void XMLParser::end_root() {
  flush_text();
  handle_end_root(user_data_);
}

int XMLParser::parse(const char* data, int length, int is_final) {
  if (line_ending_ < 0 && data) {
    for (int i = 0; i < length; ++i) {
      if (data[i] == '\n') {
        // A CR right before, or before the zero byte of UTF-16.
        const bool cr = (i > 0 && data[i - 1] == '\r') ||
                        (i > 1 && data[i - 1] == 0 && data[i - 2] == '\r') || (i == 0 && last_cr_);
        line_ending_ = cr ? 0 : 1;
        break;
      }
    }
    if (length > 0) last_cr_ = data[length - 1] == '\r' || (length > 1 && data[length - 2] == '\r');
  }
  const bool ok = XML_Parse(parser_, data, length, is_final) != XML_STATUS_ERROR;
  if (pending_) {
    // A handler failed: expat was stopped, and the failure goes on here.
    std::exception_ptr e = pending_;
    pending_ = nullptr;
    std::rethrow_exception(e);
  }
  return ok ? 1 : 0;
}

int XMLParser::get_error_code() const {
  return static_cast<int>(XML_GetErrorCode(parser_));
}
int XMLParser::get_current_line_number() const {
  return static_cast<int>(XML_GetCurrentLineNumber(parser_));
}
int XMLParser::get_current_column_number() const {
  return static_cast<int>(XML_GetCurrentColumnNumber(parser_));
}

bool XMLParser::is_comment_begin(const char* text, size_t length) {
  return starts_with(text, length, "<!--");
}
bool XMLParser::is_doctype_begin(const char* text, size_t length) {
  return starts_with(text, length, "<!DOCTYPE");
}
bool XMLParser::is_xmldecl_begin(const char* text, size_t length) {
  return starts_with(text, length, "<?xml") && (length == 5 || is_ws(text[5]) || text[5] == '?');
}
bool XMLParser::is_element_end(const char* text) {
  return text[0] == '<' && text[1] == '/';
}
bool XMLParser::is_element_begin(const char* text) {
  return text[0] == '<' && text[1] && text[1] != '/' && text[1] != '!' && text[1] != '?' &&
         !is_ws(text[1]);
}

void XMLParser::buf_init(const char* text, size_t length) {
  text_.assign(text, length);
}

bool XMLParser::buf_trim_leading() {
  // Outside the root element only whitespace may stand, and it is not kept.
  if (text_state == 0) {
    size_t i = 0;
    skip_ws(text_, i);
    text_.erase(0, i);
  }
  return !text_.empty();
}

void XMLParser::buf_append(const char* text, size_t length) {
  text_.append(text, length);
}

void XMLParser::flush_text() {
  if (text_state != 2) return;
  text_state = between_state();
  // The buffer keeps its capacity for the next run of text.
  handle_character_data(user_data_, text_.c_str(), static_cast<int>(text_.size()));
  text_.clear();
}

bool XMLParser::deliver_start_tag(const char* s, size_t n) {
  const size_t name_len = start_tag_name(s, n);
  if (name_len == 0) return false;
  // Name and pairs NUL-terminated in one buffer kept from tag to tag. They
  // never take more bytes than the tag ('<' pays for the name's NUL, '=' and
  // the quotes for a pair's two), so the buffer is sized once and each pair
  // is pointed at as it is written.
  if (tag_text_.size() < n + 1) tag_text_.resize(n + 1);
  char* const text = tag_text_.data();
  char* o = text;
  auto put = [&o](const char* from, size_t k) {
    std::memcpy(o, from, k);
    o += k;
    *o++ = '\0';
  };
  put(s + 1, name_len);
  tag_pairs_.clear();
  size_t i = name_len + 1;
  bool empty = false;
  const bool complete =
      scan_attributes(s, n, i, empty, [&](const char* a, size_t al, const char* v, size_t vl) {
        tag_pairs_.push_back(o);
        put(a, al);
        tag_pairs_.push_back(o);
        put(v, vl);
      });
  if (!complete) return false;
  tag_pairs_.push_back(nullptr);
  handle_start_element_s(this, text, tag_pairs_.data());
  if (empty) {
    handle_end_element_s(this, text);
    ended_by_tag_ = true;
  }
  text_state = between_state();
  return true;
}

void XMLCALL XMLParser::handle_default_s(void* parser, const XML_Char* text, int length) {
  auto* p = static_cast<XMLParser*>(parser);
  if (p->probe_) {
    p->direct_input_ = text == p->probe_ ? 1 : 0;
    p->probe_ = nullptr;
  }
  p->guarded([&] { default_text(p, text, length); });
}

void XMLParser::default_text(XMLParser* p, const XML_Char* text, int length) {
  const size_t len = static_cast<size_t>(length);
  // The document type declaration gathers everything up to its end,
  // comments of its internal subset included.
  if (p->text_state == 5 || p->text_state == 6) {
    handle_doctype_s(p, text, length);
    return;
  }
  if (p->text_state == 7) {
    handle_comment_s(p, text, length);
    return;
  }
  if (p->text_state != 3 && len > 0 && text[0] == '<') {
    const char second = len > 1 ? text[1] : '\0';
    if (is_comment_begin(text, len)) {
      p->flush_text();
      handle_comment_s(p, text, length);
    } else if (is_doctype_begin(text, len)) {
      p->flush_text();
      handle_doctype_s(p, text, length);
    } else if (is_xmldecl_begin(text, len)) {
      p->flush_text();
      handle_xmldecl_s(p, text, length);
    } else if (second == '/') {
      p->flush_text();
      bool well_formed = false;
      const size_t name_len = end_tag_name(text, len, well_formed);
      p->tag_text_.assign(text + 2, name_len);
      handle_end_element_s(p, p->tag_text_.c_str());
      p->text_state = p->between_state();
    } else if (second && second != '!' && second != '?' && !is_ws(second)) {
      p->flush_text();
      p->saved_text_state = p->text_state;
      p->text_state = 4;
      // A tag in one piece is read where it stands; one cut by the
      // conversion of its encoding is gathered first.
      if (!std::memchr(text, '>', len) || !p->deliver_start_tag(text, len))
        p->pending_tag.assign(text, len);
    } else {
      goto by_state;
    }
    return;
  }
by_state:
  switch (p->text_state) {
    case 0:
    case 1:
      p->buf_init(text, len);
      if (p->buf_trim_leading()) p->text_state = 2;
      break;
    case 2:
      p->buf_append(text, len);
      break;
    case 3:
      handle_cdata_section_s(p, text, length);
      break;
    case 4:
      p->pending_tag.append(text, len);
      if (std::memchr(text, '>', len))
        p->deliver_start_tag(p->pending_tag.data(), p->pending_tag.size());
      break;
    default:
      break;
  }
}

const char** XMLParser::respell(const char* s, size_t n, const char* name, const char** atts) {
  // The tag is read with the names expat gives, which the file spells the
  // same; a value is copied only where expat changed it.
  if (n == 0 || s[0] != '<') return nullptr;
  size_t i = 1;
  if (!match_name(s, n, i, name)) return nullptr;
  if (tag_text_.size() < n + 1) tag_text_.resize(n + 1);
  char* o = tag_text_.data();
  tag_pairs_.clear();
  for (const char** a = atts; *a; a += 2) {
    skip_ws(s, n, i);
    if (!match_name(s, n, i, a[0])) return nullptr;
    skip_ws(s, n, i);
    if (i >= n || s[i] != '=') return nullptr;
    ++i;
    skip_ws(s, n, i);
    if (i >= n || (s[i] != '"' && s[i] != '\'')) return nullptr;
    const char quote = s[i++];
    const void* end = std::memchr(s + i, quote, n - i);
    if (!end) return nullptr;
    const size_t vl = static_cast<size_t>(static_cast<const char*>(end) - (s + i));
    tag_pairs_.push_back(a[0]);
    if (spelled_as_parsed(s + i, vl)) {
      tag_pairs_.push_back(a[1]);
    } else {
      tag_pairs_.push_back(o);
      std::memcpy(o, s + i, vl);
      o += vl;
      *o++ = '\0';
    }
    i += vl + 1;
  }
  tag_pairs_.push_back(nullptr);
  return tag_pairs_.data();
}

void XMLCALL XMLParser::handle_expat_start_s(void* parser, const XML_Char* name,
                                             const XML_Char** atts) {
  auto* p = static_cast<XMLParser*>(parser);
  p->guarded([&] {
    p->ended_by_tag_ = false;
    // Without a document type no attribute is defaulted or normalized as a
    // token list: a tag free of references and line breaks is taken as
    // expat read it, and where the input needs no conversion the others
    // are read with expat's names.  Any other goes through its raw text.
    int offset = 0, size = 0;
    const char* context =
        p->doctype_seen_ ? nullptr : XML_GetInputContext(p->parser_, &offset, &size);
    const int count = XML_GetCurrentByteCount(p->parser_);
    if (context && count > 0 && offset + count <= size &&
        atts[XML_GetSpecifiedAttributeCount(p->parser_)] == nullptr) {
      const char* raw = context + offset;
      const size_t n = static_cast<size_t>(count);
      const char** pairs = spelled_as_parsed(raw, n) ? atts
                           : p->direct_input_ > 0    ? p->respell(raw, n, name, atts)
                                                     : nullptr;
      if (pairs) {
        p->flush_text();
        handle_start_element_s(p, name, pairs);
        p->text_state = p->between_state();
        return;
      }
      // The raw text handed over below tells whether expat converts the
      // input: unconverted, it is the input itself.
      if (p->direct_input_ < 0) p->probe_ = raw;
    }
    XML_DefaultCurrent(p->parser_);
    p->probe_ = nullptr;
  });
}

void XMLCALL XMLParser::handle_expat_end_s(void* parser, const XML_Char* name) {
  auto* p = static_cast<XMLParser*>(parser);
  p->guarded([&] {
    // An empty element read from its raw text was closed with it.
    if (p->ended_by_tag_) {
      p->ended_by_tag_ = false;
      return;
    }
    p->flush_text();
    handle_end_element_s(p, name);
    p->text_state = p->between_state();
  });
}

void XMLCALL XMLParser::handle_processing_instruction_s(void* parser, const XML_Char* target,
                                                        const XML_Char* data) {
  auto* p = static_cast<XMLParser*>(parser);
  p->guarded([&] { p->processing_instruction(target, data); });
}

void XMLParser::processing_instruction(const char* target, const char* data) {
  XMLParser* p = this;
  if (p->text_state == 5 || p->text_state == 6) {
    std::string pi = std::string("<?") + target + (*data ? " " : "") + data + "?>";
    handle_doctype_s(p, pi.data(), static_cast<int>(pi.size()));
    return;
  }
  p->flush_text();
  p->handle_processing_instruction(p->user_data_, target, data);
}

void XMLCALL XMLParser::handle_cdata_section_start_s(void* parser) {
  auto* p = static_cast<XMLParser*>(parser);
  p->guarded([&] { p->flush_text(); });
  p->cdata_.clear();
  p->text_state = 3;
}

void XMLCALL XMLParser::handle_cdata_section_end_s(void* parser) {
  auto* p = static_cast<XMLParser*>(parser);
  p->text_state = p->between_state();
  p->guarded([&] {
    p->handle_cdata_section(p->user_data_, p->cdata_.c_str(), static_cast<int>(p->cdata_.size()));
  });
}

int XMLCALL XMLParser::unknown_encoding_handler_s(void*, const XML_Char*, XML_Encoding*) {
  return XML_STATUS_ERROR;
}

void XMLParser::handle_start_element_s(XMLParser* p, const char* name, const char** pairs) {
  ++p->depth_;
  p->handle_start_element(p->user_data_, name, pairs);
}

void XMLParser::handle_end_element_s(XMLParser* p, const char* name) {
  if (p->depth_ > 0) --p->depth_;
  p->handle_end_element(p->user_data_, name);
}

void XMLParser::handle_comment_s(XMLParser* p, const char* text, int length) {
  if (p->text_state != 7) {
    p->saved_text_state = p->text_state;
    p->comment_.clear();
    p->text_state = 7;
  }
  p->comment_.append(text, static_cast<size_t>(length));
  const std::string& c = p->comment_;
  if (c.size() < 7 || c.compare(c.size() - 3, 3, "-->") != 0) return;
  p->text_state = p->between_state();
  const std::string inner = c.substr(4, c.size() - 7);
  p->handle_comment(p->user_data_, inner.c_str(), static_cast<int>(inner.size()));
}

void XMLParser::handle_doctype_s(XMLParser* p, const char* text, int length) {
  const std::string_view piece(text, static_cast<size_t>(length));
  if (p->text_state != 5 && p->text_state != 6) {
    p->doctype_.clear();
    p->text_state = 5;
    p->doctype_seen_ = true;
  }
  p->doctype_.append(piece);
  if (p->text_state == 5 && piece == "[") {
    p->text_state = 6;
  } else if (p->text_state == 6 && piece == "]") {
    p->text_state = 5;
  } else if (p->text_state == 5 && !piece.empty() && piece.back() == '>') {
    p->text_state = 0;
    std::string decl;
    decl.swap(p->doctype_);
    p->handle_doctype(p->user_data_, decl.c_str(), static_cast<int>(decl.size()));
  }
}

void XMLParser::handle_xmldecl_s(XMLParser* p, const char* text, int length) {
  const std::string decl(text, static_cast<size_t>(length));
  size_t pos = 5;
  skip_ws(decl, pos);
  CXmlElementAttributes attrs;
  attrs.parse(decl, pos);
  p->handle_xmldecl(p->user_data_, attrs.pairs());
}

void XMLParser::handle_cdata_section_s(XMLParser* p, const char* text, int length) {
  p->cdata_.append(text, static_cast<size_t>(length));
}

bool CXmlElementAttributes::parse(const std::string& s, size_t& i) {
  names_and_values.clear();
  complete = scan_attributes(s.data(), s.size(), i, empty_element,
                             [&](const char* a, size_t al, const char* v, size_t vl) {
                               names_and_values.emplace_back(a, al);
                               names_and_values.emplace_back(v, vl);
                             });
  return complete;
}

const char** CXmlElementAttributes::pairs() {
  pair_array_.clear();
  for (const std::string& s : names_and_values) pair_array_.push_back(s.c_str());
  pair_array_.push_back(nullptr);
  return pair_array_.data();
}

bool CXmlStartElement::parse() {
  const size_t name_len = start_tag_name(text.data(), text.size());
  if (name_len == 0) return false;
  name = text.substr(1, name_len);
  size_t i = name_len + 1;
  return attributes.parse(text, i);
}

bool CXmlEndElement::parse() {
  if (text.compare(0, 2, "</") != 0) return false;
  bool well_formed = false;
  name = text.substr(2, end_tag_name(text.data(), text.size(), well_formed));
  return well_formed;
}
