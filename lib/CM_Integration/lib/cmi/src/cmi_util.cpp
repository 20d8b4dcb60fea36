// cmi_util.cpp -- helpers of the integration layer and the JSON text parser
// front.

#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "cmi/cmi_log.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_util.h"
#include "ks/fileutl.h"
#include "ks/strutl.h"

namespace {

constexpr size_t CMI_FORMAT_MAX = 153600;  // format's buffer, NUL included
constexpr int CMI_PROMPT_MAX = 128;        // selections read from the prompt's output

bool cmi__blank(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

int cmi__hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

sysutl_redirect_listener_t CMI_Util::g_listener = {nullptr, nullptr, 0};

void CMI_Util::set_listener(const sysutl_redirect_listener_t& listener) {
  g_listener = listener;
}

int CMI_Util::compare_no_case(const std::string& a, const std::string& b) {
  return CMI_JSON_Base::compare_no_case(a, b);
}

bool CMI_Util::string_to_bool(const std::string& s) {
  return strcasecmp(s.c_str(), "true") == 0;
}

bool CMI_Util::is_number(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

void* CMI_Util::hex_string_to_void_ptr(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  uintptr_t v = 0;
  for (int d; i < s.size() && (d = cmi__hex_digit(s[i])) >= 0; ++i)
    v = (v << 4) | static_cast<uintptr_t>(d);
  return reinterpret_cast<void*>(v);
}

std::string CMI_Util::void_ptr_to_hex_string(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08" PRIXPTR, reinterpret_cast<uintptr_t>(p));
  return buf;
}

void CMI_Util::trim_in_place(std::string& s) {
  CMI_Trace trace("CMI", "CMI_Util", "trim_in_place");
  size_t a = 0;
  while (a < s.size() && cmi__blank(s[a])) ++a;
  if (a == s.size()) {
    trace.writeTrace(5, "Non space found at %d in [%s]", -1, s.c_str());
    return;
  }
  trace.writeTrace(5, "Non space found at %d in [%s]", static_cast<int>(a), s.c_str());
  if (a > 0) {
    trace.writeTrace(5, "Erasing upto %d in [%s]", static_cast<int>(a) - 1, s.c_str());
    s.erase(0, a);
    trace.writeTrace(5, "After first erase [%s]", s.c_str());
  }
  size_t c = s.size();
  while (c > 0 && cmi__blank(s[c - 1])) --c;
  if (c > 0) {
    trace.writeTrace(5, "Erasing from %d for %d in [%s]", static_cast<int>(c - 1),
                     static_cast<int>(s.size() - (c - 1)), s.c_str());
    s.erase(c);
    trace.writeTrace(5, "After second erase [%s]", s.c_str());
  }
}

std::string CMI_Util::trim(const std::string& s) {
  std::string copy = s;
  trim_in_place(copy);
  return copy;
}

std::string CMI_Util::format(const imsg_catalog_t* cat, int index, ...) {
  va_list ap;
  va_start(ap, index);
  std::string out = vformat(cat, index, ap);
  va_end(ap);
  return out;
}

std::string CMI_Util::vformat(const imsg_catalog_t* cat, int index, va_list ap) {
  // Most messages fit a small buffer; the full one is taken only when needed.
  char small[1024];
  va_list aq;
  va_copy(aq, ap);
  int n = imsg_vsprintf(small, sizeof small, cat, index, aq);
  va_end(aq);
  char err[128];
  if (n < 0) {
    std::snprintf(err, sizeof err, "Internal error: could not load message %d", index);
    return err;
  }
  if (static_cast<size_t>(n) >= CMI_FORMAT_MAX) {
    std::snprintf(err, sizeof err, "Internal error: message %d is too long", index);
    return err;
  }
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::vector<char> big(static_cast<size_t>(n) + 1);
  va_copy(aq, ap);
  int m = imsg_vsprintf(big.data(), big.size(), cat, index, aq);
  va_end(aq);
  if (m < 0) {
    std::snprintf(err, sizeof err, "Internal error: could not load message %d", index);
    return err;
  }
  return std::string(big.data(), std::min(static_cast<size_t>(m), big.size() - 1));
}

std::string CMI_Util::extract_prov_name(const std::string& name) {
  CMI_Trace trace("CMI", "CMI_Util", "extract_prov_name");
  size_t at = name.find('@');
  trace.writeTrace(4, "name = %s, len = %d, loc = %d", name.c_str(), static_cast<int>(name.size()),
                   at == std::string::npos ? -1 : static_cast<int>(at));
  return at == std::string::npos ? name : name.substr(at + 1);
}

std::string CMI_Util::extract_task_name(const std::string& name) {
  CMI_Trace trace("CMI", "CMI_Util", "extract_task_name");
  size_t at = name.find('@');
  trace.writeTrace(4, "name = %s, len = %d, loc = %d", name.c_str(), static_cast<int>(name.size()),
                   at == std::string::npos ? -1 : static_cast<int>(at));
  return at == std::string::npos ? name : name.substr(0, at);
}

bool CMI_Util::is_utv_server_env() {
  const char* v = std::getenv("CMI_UTV_SERVER_ENV");
  return v && compare_no_case(v, "TRUE") == 0;
}

int CMI_Util::tolvprompt_web(const char* prompt, const char* item_file, int multiple_choice,
                             int** selection) {
  char program[1024];
  if (ks_product_tool_dir("tolvprompt", program, sizeof program) != 0) return CMI_ST_ERROR;
  char outfile[1024];
  if (fileutl_tmpfile_ext(outfile, sizeof outfile, nullptr) != 0) return CMI_ST_ERROR;
  // The temporary file goes on every path from here.
  struct Remove {
    const char* path;
    ~Remove() { unlink(path); }
  } remove_outfile{outfile};

  // An argument vector, never a shell line: the prompt and the file names
  // reach the program as they are.
  std::vector<const char*> argv = {program,    "list",  "-prompt", prompt ? prompt : "",
                                   "-outfile", outfile, "-dfile",  item_file ? item_file : ""};
  if (multiple_choice) argv.push_back("-choices");
  argv.push_back(nullptr);
  if (!g_listener.proc) return CMI_ST_ERROR;
  if (sysutl_invoke_general_redirect_with_listener(argv.data(), &g_listener) != 0)
    return CMI_ST_ERROR;
  char* text = nullptr;
  if (imsg_read_outfile(outfile, &text) != 0 || !text) return CMI_ST_ERROR;

  int* chosen = static_cast<int*>(std::malloc((CMI_PROMPT_MAX + 1) * sizeof(int)));
  if (!chosen) {
    std::free(text);
    return CMI_ST_ERROR;
  }
  int count = 0;
  bool in_number = false, skipping = false;
  long value = 0;
  for (const char* p = text;; ++p) {
    const char c = *p;
    if (skipping) {
      if (c == '\n') skipping = false;
    } else if (c >= '0' && c <= '9') {
      value = in_number ? std::min<long>(value * 10 + (c - '0'), INT_MAX) : c - '0';
      in_number = true;
    } else if (in_number) {
      if (count < CMI_PROMPT_MAX) chosen[count++] = static_cast<int>(value);
      in_number = false;
      // "<number>:<text>" names one item: its text is not read for numbers.
      if (c == ':') skipping = true;
    }
    if (c == '\0') break;
  }
  chosen[count] = 0;
  std::free(text);
  *selection = chosen;
  return CMI_ST_OK;
}

int CMI_Util::get_key_val(const std::string& s, std::string& key, std::string& value,
                          char separator) {
  size_t at = s.find(separator);
  if (s.empty() || at == std::string::npos) return CMI_ST_FAILURE;
  key = s.substr(0, at);
  value = s.substr(at + 1);
  return CMI_ST_OK;
}

std::string CMI_Util::int_to_string(int n) {
  return std::to_string(n);
}

int CMI_Parser::parse() {
  CMI_Trace trace("CMI", "CMI_Parser", "parse");
  if (m_text.empty()) return CMI_ST_OK;
  std::string text = m_text;
  if (trace.shouldTrace(4)) {
    trace.writeTrace(4, "temp str - \"%s\" (len=%d)",
                     CMI_JSON_Base::mask_document(text.c_str()).c_str(),
                     static_cast<int>(text.size()));
  }
  // White space as strutl_strip_whitespace counts it, on the whole string
  // (a NUL inside the text does not end it).
  const char* ws = " \t\n\v\f\r";
  size_t first = text.find_first_not_of(ws);
  if (first == std::string::npos) {
    text.clear();
  } else {
    text.erase(text.find_last_not_of(ws) + 1);
    text.erase(0, first);
  }
  if (trace.shouldTrace(4)) {
    trace.writeTrace(4, "after strip str - \"%s (len = %d)\"",
                     CMI_JSON_Base::mask_document(text.c_str()).c_str(),
                     static_cast<int>(text.size()));
  }
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') {
    if (trace.shouldTrace(4)) {
      trace.writeTrace(4, "Invalid JSON string \"%s\"",
                       CMI_JSON_Base::mask_document(text.c_str()).c_str());
    }
    return CMI_ST_NOT_BRACED;
  }
  m_object = std::make_shared<CMI_JSON_Object>(std::move(text));
  if (trace.shouldTrace(2)) {
    trace.writeTrace(2, "Parsing %s", CMI_JSON_Base::mask_document(m_text.c_str()).c_str());
  }
  if (m_object->parse()) return CMI_ST_OK;
  int status = m_object->get_last_error();
  trace.writeTrace(4, "Parse error %d", status);
  return status;
}

std::string CMI_Parser::toString() const {
  return m_object ? m_object->toString() : std::string();
}

namespace {
bool cmi__line_syntax(char c) {
  return c == '"' || c == '}' || c == ']' || c == '\\';
}
}  // namespace

std::string CMI_Util::protect_line_text(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (cmi__line_syntax(c)) out += '\\';
    out += c;
  }
  return out;
}

std::string CMI_Util::unprotect_line_text(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && cmi__line_syntax(s[i + 1])) ++i;
    out += s[i];
  }
  return out;
}
