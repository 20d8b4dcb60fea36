// cmi_json_base.cpp -- the abstract node, scalar values, the parser front
// and the version stamp of libcmijson.
//
// Keeps what every node shares: its node text (a NUL-terminated buffer shared
// with the nodes parsed out of it, so that a nested node costs no copy), its
// last error and its kind, and the trace facility that writes
// "<type string>::<operation>::<text>" lines under the subsystem "CMI_JSON".
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cmijson/cmi_json.h"
#include "cmi_json_arena.h"
#include "cmi_json_int.h"
#include "cmi_json_trace.h"

#ifndef TOLVANE_VERSION
#define TOLVANE_VERSION "0.0.0"
#endif

char CMI_JSON_Base::JSON_SYNTAX_CHARS[9] = {'{', '}', '[', ']', ':', ',', ' ', '"', '\0'};
int CMI_JSON_Base::json_trace_level = 0;

// ---- CMI_JSON_Base ------------------------------------------------------

CMI_JSON_Base::CMI_JSON_Base() = default;

// A copy lives wherever it is made: where the original lives is not copied.
CMI_JSON_Base::CMI_JSON_Base(const CMI_JSON_Base& other)
    : m_last_error(other.m_last_error), m_type(other.m_type), m_secret(other.m_secret) {}
CMI_JSON_Base& CMI_JSON_Base::operator=(const CMI_JSON_Base& other) {
  m_last_error = other.m_last_error;
  m_type = other.m_type;
  m_secret = other.m_secret;
  return *this;
}
CMI_JSON_Base::~CMI_JSON_Base() = default;

const char* CMI_JSON_Base::get_type_string() const {
  switch (get_type()) {
    case JSON_OBJECT:
      return "JSON Object";
    case JSON_ARRAY:
      return "JSON Array";
    case JSON_VALUE:
      return "JSON Value";
    default:
      return "Unknown type";
  }
}

int CMI_JSON_Base::compare_no_case(const std::string& a, const std::string& b) {
  if (b.size() < a.size()) return -1;
  if (b.size() > a.size()) return 1;
  // Only A-Z fold; bytes are compared as signed characters.
  auto fold = [](char c) -> signed char {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return static_cast<signed char>(c);
  };
  for (size_t i = 0; i < a.size(); ++i) {
    signed char ca = fold(a[i]), cb = fold(b[i]);
    if (ca < cb) return -1;
    if (ca > cb) return 1;
  }
  return 0;
}

void CMI_JSON_Base::setup_trace(int level) {
  json_trace_level = level;
  cmijson_trace_set_verbosity(level);
  if (level > 0) cmijson_trace_set_subsys("CMI_JSON");
}

bool CMI_JSON_Base::shouldTrace(int level) const {
  return cmijson__tracing(level);
}

void CMI_JSON_Base::sendTrace(const char* name, const char* text) const {
  std::string line = get_type_string();
  line += "::";
  line += name ? name : "";
  line += "::";
  line += text ? text : "";
  cmijson_trace_print(line.c_str());
}

void CMI_JSON_Base::writeTrace(int level, const char* name, const char* format, ...) const {
  if (!shouldTrace(level)) return;
  char buf[CMIJSON_TRACE_BUF];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  sendTrace(name, buf);
}

void CMI_JSON_Base::writeTrace(const char* name, const char* format, ...) const {
  char buf[CMIJSON_TRACE_BUF];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  sendTrace(name, buf);
}

const char* CMI_JSON_Base::node_text() const {
  return "";
}

void CMI_JSON_Base::append_json(std::string& out, std::string* mout, bool secret) const {
  std::string s = get_JSON_string();
  out += s;
  if (mout) *mout += (secret || m_secret) ? std::string(CMIJSON_MASK) : s;
}

void CMI_JSON_Base::append_readable(std::string& out, std::string* mout, bool secret) const {
  std::string s = toString();
  out += s;
  if (mout) *mout += (secret || m_secret) ? std::string(CMIJSON_MASK) : s;
}

void CMI_JSON_Base::mark_secret() {
  m_secret = true;
}

std::string CMI_JSON_Base::masked_readable() const {
  if (m_secret) return CMIJSON_MASK;
  std::string out;
  std::string mout;
  append_readable(out, &mout, false);
  return mout;
}

// ---- CMI_JSON_Value -----------------------------------------------------

CMI_JSON_Value::CMI_JSON_Value() {
  m_type = JSON_VALUE;
}
CMI_JSON_Value::CMI_JSON_Value(const std::string& value) {
  m_type = JSON_VALUE;
  own(value);
}
CMI_JSON_Value::CMI_JSON_Value(std::string&& value) {
  m_type = JSON_VALUE;
  own(value);
}
CMI_JSON_Value::CMI_JSON_Value(const char* value) {
  m_type = JSON_VALUE;
  if (value) own(value);
}
CMI_JSON_Value::CMI_JSON_Value(cmijson_detail::ViewTag, const char* p, size_t n)
    : m_len(static_cast<uint32_t>(n)), m_ptr(p) {
  m_type = JSON_VALUE;
  // Only the parser views texts, in its arena; a longer text is copied.
  m_flags |= cmijson_detail::NODE_IN_ARENA;
  if (n > UINT32_MAX) own(std::string_view(p, n));
}

// The parser places one value per scalar: it stays at three words.
static_assert(sizeof(void*) != 8 || sizeof(CMI_JSON_Value) == 24);

std::string_view CMI_JSON_Value::text() const {
  if (m_flags & cmijson_detail::NODE_INLINE_TEXT) {
    return std::string_view(reinterpret_cast<const char*>(&m_ptr), m_len);
  }
  if (!(m_flags & cmijson_detail::NODE_OWNED_TEXT)) return std::string_view(m_ptr, m_len);
  uint64_t n;
  std::memcpy(&n, m_ptr - sizeof n, sizeof n);
  return std::string_view(m_ptr, static_cast<size_t>(n));
}

// A copy owns its text: the arena that keeps a viewed text alive does not
// know about the copy.
CMI_JSON_Value::CMI_JSON_Value(const CMI_JSON_Value& other) : CMI_JSON_Base(other) {
  own(other.text());
}

CMI_JSON_Value& CMI_JSON_Value::operator=(const CMI_JSON_Value& other) {
  if (this != &other) {
    CMI_JSON_Base::operator=(other);
    own(other.text());
  }
  return *this;
}

CMI_JSON_Value::~CMI_JSON_Value() {
  if (m_flags & cmijson_detail::NODE_OWNED_TEXT) delete[](m_ptr - sizeof(uint64_t));
}

void CMI_JSON_Value::own(std::string_view v) {
  using namespace cmijson_detail;
  if (!v.empty() && v.size() <= sizeof m_ptr) {
    // A short text (a word, a number, a flag) needs no block of its own.
    char bytes[sizeof m_ptr] = {};
    std::memcpy(bytes, v.data(), v.size());
    if (m_flags & NODE_OWNED_TEXT) delete[](m_ptr - sizeof(uint64_t));
    std::memcpy(&m_ptr, bytes, sizeof m_ptr);
    m_len = static_cast<uint32_t>(v.size());
    m_flags = static_cast<uint8_t>((m_flags & ~NODE_OWNED_TEXT) | NODE_INLINE_TEXT);
    return;
  }
  // A parsed value's destructor runs only once its document knows it owns
  // memory.
  if (!v.empty() && (m_flags & (NODE_IN_ARENA | NODE_DIRTY)) == NODE_IN_ARENA) {
    note_owning_value(this);
    m_flags |= NODE_DIRTY;
  }
  char* copy = nullptr;
  if (!v.empty()) {
    const uint64_t n = v.size();
    copy = new char[sizeof n + v.size() + 1] + sizeof n;
    std::memcpy(copy - sizeof n, &n, sizeof n);
    std::memcpy(copy, v.data(), v.size());
    copy[v.size()] = '\0';
  }
  if (m_flags & NODE_OWNED_TEXT) delete[](m_ptr - sizeof(uint64_t));
  m_flags = static_cast<uint8_t>(copy ? m_flags | NODE_OWNED_TEXT : m_flags & ~NODE_OWNED_TEXT);
  m_flags &= static_cast<uint8_t>(~NODE_INLINE_TEXT);
  m_ptr = copy ? copy : "";
  m_len = 0;
}

const char* CMI_JSON_Value::parse() {
  // A value constructed from its text has no node text, so this fails.
  if (shouldTrace(2)) writeTrace(2, "parse", "Parsing %s", m_secret ? CMIJSON_MASK : node_text());
  if (node_text_empty()) {
    writeTrace(4, "parse", "Format error");
    m_last_error = CMI_JSON_FORMAT_ERROR;
    return nullptr;
  }
  return node_text();
}

std::string CMI_JSON_Value::toString() const {
  if (shouldTrace(5)) {
    writeTrace(5, "toString", "Value = %.*s",
               m_secret ? 4 : static_cast<int>(std::min(text().size(), CMIJSON_TRACE_BUF)),
               m_secret ? CMIJSON_MASK : text().data());
  }
  return std::string(text());
}

std::string CMI_JSON_Value::get_JSON_string() const {
  std::string out;
  std::string mout;
  append_json(out, cmijson__tracing(5) ? &mout : nullptr, m_secret);
  return out;
}

void CMI_JSON_Value::append_json(std::string& out, std::string* mout, bool secret) const {
  const bool tr = cmijson__tracing(5);
  secret = secret || m_secret;
  if (tr) writeTrace(5, "get_JSON_string", "Starting with %s", "");
  size_t m0 = mout ? mout->size() : 0;
  out += '"';
  out += text();
  out += '"';
  if (mout) {
    if (secret) {
      *mout += CMIJSON_MASK;
    } else {
      *mout += '"';
      *mout += text();
      *mout += '"';
    }
  }
  if (tr) {
    writeTrace(5, "get_JSON_string", "On exit String = %s",
               secret || !mout ? CMIJSON_MASK : mout->c_str() + m0);
  }
}

void CMI_JSON_Value::append_readable(std::string& out, std::string* mout, bool secret) const {
  secret = secret || m_secret;
  if (cmijson__tracing(5)) {
    writeTrace(5, "toString", "Value = %.*s",
               secret ? 4 : static_cast<int>(std::min(text().size(), CMIJSON_TRACE_BUF)),
               secret ? CMIJSON_MASK : text().data());
  }
  out += text();
  if (mout) {
    if (secret) {
      *mout += CMIJSON_MASK;
    } else {
      *mout += text();
    }
  }
}

void CMI_JSON_Value::dump(bool /*recurse*/, int depth) const {
  if (!cmijson__tracing(2)) return;
  std::string prefix(depth > 0 ? static_cast<size_t>(depth) : 0, '\t');
  std::string text = toString();
  writeTrace(2, "dump_map", "%s%s", prefix.c_str(), m_secret ? CMIJSON_MASK : text.c_str());
}

// ---- CMI_JSON_Util ------------------------------------------------------

CMI_JSON_Util::CMI_JSON_Util() = default;
// A front keeps its document without the blanks every parse skips
// (Text::Copy::COMPACT): the object or array it hands out reads it alike.
CMI_JSON_Util::CMI_JSON_Util(const std::string& text)
    : m_text(text.c_str(), text.size(), cmijson_detail::Text::Copy::COMPACT) {}
CMI_JSON_Util::CMI_JSON_Util(const char* text)
    : m_text(text ? text : "", text ? std::strlen(text) : 0, cmijson_detail::Text::Copy::COMPACT) {}
CMI_JSON_Util::CMI_JSON_Util(const CMI_JSON_Util& other) = default;
CMI_JSON_Util& CMI_JSON_Util::operator=(const CMI_JSON_Util& other) = default;
CMI_JSON_Util::~CMI_JSON_Util() = default;

CMI_JSON_Ptr CMI_JSON_Util::getParser() {
  const char* text = node_text();
  if (shouldTrace(2)) {
    writeTrace(2, "getParser", "Parsing %s", cmijson__mask_document(text).c_str());
  }
  if (text[0] == STARTING_BRACE) {
    auto obj = std::make_shared<CMI_JSON_Object>();
    obj->m_text.set(m_text.buf, m_text.off);
    writeTrace(4, "getParser", "Returning an object");
    return obj;
  }
  if (text[0] == STARTING_BRACKET) {
    auto arr = std::make_shared<CMI_JSON_Array>();
    arr->m_text.set(m_text.buf, m_text.off + 1);
    writeTrace(4, "getParser", "Returning an array");
    return arr;
  }
  // The empty text and any other first character, a space included.
  writeTrace(4, "getParser", "Format error");
  m_last_error = CMI_JSON_FORMAT_ERROR;
  return nullptr;
}

const char* CMI_JSON_Util::parse() {
  return nullptr;
}
std::string CMI_JSON_Util::toString() const {
  return std::string();
}
void CMI_JSON_Util::dump(bool, int) const {}
std::string CMI_JSON_Util::get_JSON_string() const {
  return std::string();
}

// ---- version stamp ------------------------------------------------------

extern "C" void libcmijson_print_verid(void) {
  std::printf("%-*s %s (%s)\n", 33, "libcmijson", TOLVANE_VERSION, __DATE__ " " __TIME__);
  std::fflush(stdout);
}
