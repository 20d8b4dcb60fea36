// cm_rest.cpp -- the REST client: request composition, the transfer, the
// status mapping, cookies and server error bodies.

#include "cmoslc/cm_rest.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "cmijson/cmi_json.h"
#include "cmoslc/cm_status.h"
#include "cmoslc/cm_trace.h"
#include "cmoslc/cm_xml.h"
#include "tbs/product.h"

namespace {

const char kSub[] = "CMOSLC";
const char kClass[] = "CM_RestUri";

constexpr long kConnectTimeout = 30;             // seconds
constexpr long kRequestTimeout = 300;            // seconds, the whole exchange
constexpr size_t kMaxBody = 64u * 1024 * 1024;   // bytes of a response body
constexpr size_t kMaxHeaderBytes = 1024 * 1024;  // bytes of a response's header lines
constexpr int kMaxAuthFailures = 5;              // failed logons in a row

CURL* cm__h(void* h) {
  return static_cast<CURL*>(h);
}

// Scheme, host and port of a URL, lower-cased; "" when it does not parse.
std::string cm__origin(const std::string& url, std::string* host_out = nullptr) {
  CURLU* u = curl_url();
  if (!u) return std::string();
  std::string origin;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      std::string h(host);
      for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string s(scheme);
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      origin = s + "://" + h + ":" + port;
      if (host_out) *host_out = h;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return origin;
}

bool cm__loopback_host(const std::string& host) {
  return host == "localhost" || host.rfind("127.", 0) == 0 || host == "[::1]" || host == "::1";
}

// The address for a trace line: the value of a "j_password" parameter left out.
std::string cm__trace_address(const std::string& address) {
  std::string out = address;
  for (const char* sep : {"?j_password=", "&j_password="}) {
    size_t at = out.find(sep);
    while (at != std::string::npos) {
      size_t start = at + std::strlen(sep);
      size_t end = out.find('&', start);
      out.erase(start, (end == std::string::npos ? out.size() : end) - start);
      at = out.find(sep, start);
    }
  }
  return out;
}

// Failed logons in a row, per origin, user and password digest; process-wide.
std::map<std::string, int>& cm__auth_failures() {
  static auto* m = new std::map<std::string, int>;
  return *m;
}
std::mutex& cm__auth_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::string cm__auth_key(const std::string& origin, const std::string& user,
                         const std::string& password) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(password.data(), password.size(), md, &len, EVP_sha256(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string key = origin + "\n" + user + "\n";
  for (unsigned i = 0; i < len; ++i) {
    key += hex[md[i] >> 4];
    key += hex[md[i] & 15];
  }
  return key;
}

bool cm__is_set_cookie(const std::string& line, size_t& value_at) {
  static const char kName[] = "set-cookie:";
  const size_t n = sizeof kName - 1;
  if (line.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) return false;
  value_at = n;
  while (value_at < line.size() && (line[value_at] == ' ' || line[value_at] == '\t')) ++value_at;
  return true;
}

// A header line for the trace: cookie values masked.
std::string cm__trace_header(const std::string& line) {
  size_t at;
  if (!cm__is_set_cookie(line, at)) return line;
  size_t eq = line.find('=', at);
  if (eq == std::string::npos) return line.substr(0, at);
  size_t semi = line.find(';', eq);
  return line.substr(0, eq + 1) + "****" + (semi == std::string::npos ? "" : line.substr(semi));
}

bool cm__has_control(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// A cookie text split into its pairs: pieces at ";", each with "=" a pair
// (trimmed), a later name replacing an earlier one.
std::map<std::string, std::string> cm__split_cookie(const std::string& text) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t semi = text.find(';', start);
    if (semi == std::string::npos) semi = text.size();
    std::string piece = text.substr(start, semi - start);
    size_t eq = piece.find('=');
    if (eq != std::string::npos) out[cm_trim(piece.substr(0, eq))] = cm_trim(piece.substr(eq + 1));
    start = semi + 1;
  }
  return out;
}

// The pairs with their values masked, for trace lines.
std::string cm__masked(const std::map<std::string, std::string>& pairs) {
  std::string out;
  for (const auto& p : pairs) {
    if (!out.empty()) out += "; ";
    out += p.first + "=****";
  }
  return out;
}

void cm__warn_once(std::once_flag& flag, const char* text) {
  std::call_once(flag, [text] { imsg_print(IMSG_WARNING, nullptr, -1, "%s", text); });
}

}  // namespace

// ---- library start and TLS ----

void cm_curl_global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

int cm_curl_set_tls_options(void* handle, bool web_gui) {
  cm_curl_global_init_once();
  CURL* h = cm__h(handle);
  CURLcode rc;
  static std::once_flag peer_warned, host_warned;
  long peer = 1, host = 2;
  if (std::getenv("TVANE_NOVERIFY_PEER")) {
    peer = 0;
    cm__warn_once(peer_warned,
                  "TVANE_NOVERIFY_PEER is set: tracker servers' certificates are not checked.\n");
  }
  if (std::getenv("TVANE_NOVERIFY_HOST")) {
    host = 0;
    cm__warn_once(host_warned,
                  "TVANE_NOVERIFY_HOST is set: tracker servers' host names are not checked.\n");
  }
  if ((rc = curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, peer)) != CURLE_OK) return rc;
  if ((rc = curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, host)) != CURLE_OK) return rc;
  if ((rc = curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))) !=
      CURLE_OK)
    return rc;
  // Trust: the product's own CA file when it has one (the web back end's
  // first), else the system's store.
  std::string ca;
  char path[1024];
  if (web_gui && tbs_product_config_dir("tvrc/tvrc_wkfov_key.pem", path, sizeof path) == 0 &&
      access(path, R_OK) == 0)
    ca = path;
  if (ca.empty() && tbs_product_config_dir("cmi/ca.pem", path, sizeof path) == 0 &&
      access(path, R_OK) == 0)
    ca = path;
  if (!ca.empty() && (rc = curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str())) != CURLE_OK) return rc;
  if (!std::getenv("TVANE_ENABLE_SSLV3") &&
      (rc = curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, "DEFAULT:!LOW:!RC4")) != CURLE_OK)
    return rc;
  if ((rc = curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https")) != CURLE_OK) return rc;
  if ((rc = curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https")) != CURLE_OK) return rc;
  return 0;
}

// ---- request ----

CM_RestUri::CM_RestUri() {
  cm_curl_global_init_once();
  m_handle = curl_easy_init();
}

CM_RestUri::~CM_RestUri() {
  if (m_handle) curl_easy_cleanup(cm__h(m_handle));
  if (m_header_list) curl_slist_free_all(static_cast<curl_slist*>(m_header_list));
  m_headers.clear();
}

int CM_RestUri::SetHttpMethodType(int kind) {
  CURL* h = cm__h(m_handle);
  m_kind = kind;
  switch (kind) {
    case PUT:
      curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
      break;
    case POST:
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      break;
    case DELETE:
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    default:
      m_kind = GET;
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
  }
  return 0;
}

int CM_RestUri::Init(int kind, const std::string& content_type) {
  CM_Trace trace(kSub, kClass, "Init");
  m_first_param = true;
  m_base_uri.clear();
  m_suffix.clear();
  m_user.clear();
  m_password.clear();
  m_upload.clear();
  m_cursor = UploadCursor();
  if (!m_handle) return CM_OSLC_OPTION;
  CURL* h = cm__h(m_handle);
  // Nothing of the last exchange stays on the handle (credentials, cookie,
  // method, body); its open connection does.
  curl_easy_reset(h);
  SetHttpMethodType(kind);
  if (curl_easy_setopt(h, CURLOPT_USERAGENT, "Tolvane-agent/8") != CURLE_OK) return CM_OSLC_OPTION;

  if (m_header_list) curl_slist_free_all(static_cast<curl_slist*>(m_header_list));
  curl_slist* list = nullptr;
  list = curl_slist_append(list, ("OSLC-Core-Version: " + m_oslc_version).c_str());
  if (m_kind == PUT || m_kind == POST) {
    list = curl_slist_append(list, ("Content-Type: " + content_type).c_str());
    list = curl_slist_append(list, "Expect:");
  }
  list = curl_slist_append(list, ("Accept: " + content_type).c_str());
  list = curl_slist_append(list, "Keep-Alive: 300");
  list = curl_slist_append(list, "Connection: keep-alive");
  m_header_list = list;

  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(h, opt, value);
  };
  set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  set(CURLOPT_WRITEFUNCTION, &CM_RestUri::WriteMemoryCallback);
  set(CURLOPT_HEADERFUNCTION, &CM_RestUri::WriteHeaderCallback);
  set(CURLOPT_READFUNCTION, &CM_RestUri::ReadMemoryCallback);
  if (rc == CURLE_OK) rc = static_cast<CURLcode>(cm_curl_set_tls_options(h, cm_is_web_gui()));
  set(CURLOPT_HTTPHEADER, list);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_CONNECTTIMEOUT, kConnectTimeout);
  set(CURLOPT_TIMEOUT, kRequestTimeout);
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
  if (rc == CURLE_OK && !m_cert_label.empty()) {
    trace.writeTrace(4, "Setting certificate label to %s", m_cert_label.c_str());
    // A label names a certificate file of the product: never a path.
    bool ok = m_cert_label[0] != '.';
    for (unsigned char c : m_cert_label)
      if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') ok = false;
    char path[1024];
    if (!ok || tbs_product_config_dir(("cmi/certs/" + m_cert_label + ".pem").c_str(), path,
                                      sizeof path) != 0)
      return CM_OSLC_OPTION;
    set(CURLOPT_SSLCERT, path);
    set(CURLOPT_SSLKEY, path);
  }
  return rc == CURLE_OK ? 0 : CM_OSLC_OPTION;
}

int CM_RestUri::convert_to_utf8(const std::string& native, std::string& out) {
  CM_Trace trace(kSub, kClass, "convert_to_utf8");
  std::u16string wide;
  int rc = cm_to_xmlch(native, wide);
  out.clear();
  if (rc == 0 && !wide.empty()) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t need = 0;
    u_strToUTF8(nullptr, 0, &need, reinterpret_cast<const UChar*>(wide.data()),
                static_cast<int32_t>(wide.size()), &err);
    err = U_ZERO_ERROR;
    out.resize(static_cast<size_t>(need));
    u_strToUTF8(out.data(), need, nullptr, reinterpret_cast<const UChar*>(wide.data()),
                static_cast<int32_t>(wide.size()), &err);
    if (U_FAILURE(err)) rc = CM_OSLC_FAILURE;
  }
  if (rc != 0) {
    m_error = cm_format_msg(cm_oslc_catalog(), CM_OSLC_MSG_UTF8, native.c_str());
    trace.writeTrace(1, "%s", cm__trace_address(m_error).c_str());
    return CM_OSLC_FAILURE;
  }
  // A form login carries its password in the address.
  trace.writeTrace(5, "UTF-8 encoded value = %s", cm__trace_address(out).c_str());
  return 0;
}

int CM_RestUri::escape(const std::string& native, std::string& out) {
  std::string utf8;
  int rc = convert_to_utf8(native, utf8);
  if (rc != 0) return rc;
  char* e = curl_easy_escape(cm__h(m_handle), utf8.c_str(), static_cast<int>(utf8.size()));
  if (!e) return CM_OSLC_FAILURE;
  out = e;
  curl_free(e);
  return 0;
}

int CM_RestUri::SetUri(const std::string& uri) {
  std::string utf8;
  int rc = convert_to_utf8(uri, utf8);
  if (rc != 0) return rc;
  m_base_uri = utf8;
  if (m_base_uri.find('?') != std::string::npos) m_first_param = false;
  return 0;
}

int CM_RestUri::AppendPath(const std::string& value, bool escape_it) {
  std::string part;
  int rc = escape_it ? escape(value, part) : convert_to_utf8(value, part);
  if (rc != 0) return rc;
  m_suffix += "/" + part;
  return 0;
}

std::string CM_RestUri::GetPreSep() {
  if (m_first_param) {
    m_first_param = false;
    return "?";
  }
  return "&";
}

int CM_RestUri::AddParam(const std::string& name, const std::string& value) {
  std::string n, v;
  int rc;
  if ((rc = escape(name, n)) != 0) return rc;
  if ((rc = escape(value, v)) != 0) return rc;
  m_suffix += GetPreSep() + n + "=" + v;
  return 0;
}

size_t CM_RestUri::find_param(const std::string& encoded_name) const {
  size_t q = m_suffix.find('?');
  if (q == std::string::npos) return std::string::npos;
  // A name counts only as a whole parameter name: "a" is not found in "ba=".
  const std::string key = encoded_name + "=";
  for (size_t at = m_suffix.find(key, q); at != std::string::npos;
       at = m_suffix.find(key, at + 1)) {
    char before = m_suffix[at - 1];
    if (at > q && (before == '?' || before == '&')) return at;
  }
  return std::string::npos;
}

int CM_RestUri::SetParam(const std::string& name, const std::string& value) {
  if (m_suffix.find('?') == std::string::npos) return AddParam(name, value);
  std::string n, v;
  int rc;
  if ((rc = escape(name, n)) != 0) return rc;
  if ((rc = escape(value, v)) != 0) return rc;
  size_t at = find_param(n);
  if (at == std::string::npos) {
    m_suffix += GetPreSep() + n + "=" + v;
    return 0;
  }
  size_t start = at + n.size() + 1;
  size_t end = m_suffix.find('&', start);
  if (end == std::string::npos) end = m_suffix.size();
  m_suffix.replace(start, end - start, v);
  return 0;
}

int CM_RestUri::AddParamList(const std::string& name, const std::vector<std::string>& values) {
  std::string n;
  int rc;
  if ((rc = escape(name, n)) != 0) return rc;
  std::string joined;
  for (size_t i = 0; i < values.size(); ++i) {
    std::string v;
    if ((rc = escape(values[i], v)) != 0) return rc;
    if (i) joined += ",";
    joined += v;
  }
  m_suffix += GetPreSep() + n + "=" + joined;
  return 0;
}

int CM_RestUri::SetParamList(const std::string& name, const std::vector<std::string>& values) {
  if (m_suffix.find('?') == std::string::npos) return AddParamList(name, values);
  std::string n;
  int rc;
  if ((rc = escape(name, n)) != 0) return rc;
  size_t at = find_param(n);
  if (at == std::string::npos) return AddParamList(name, values);
  std::string joined;
  for (size_t i = 0; i < values.size(); ++i) {
    std::string v;
    if ((rc = escape(values[i], v)) != 0) return rc;
    if (i) joined += ",";
    joined += v;
  }
  size_t start = at + n.size() + 1;
  size_t end = m_suffix.find('&', start);
  if (end == std::string::npos) end = m_suffix.size();
  m_suffix.replace(start, end - start, joined);
  return 0;
}

void CM_RestUri::SetUploadData(const std::string& body, bool secret) {
  CM_Trace trace(kSub, kClass, "SetUploadData");
  m_upload = body;
  m_cursor.data = m_upload.data();
  m_cursor.size = m_upload.size();
  m_cursor.pos = 0;
  CURL* h = cm__h(m_handle);
  curl_easy_setopt(h, CURLOPT_READDATA, &m_cursor);
  // A login form's body holds the password: only its size is traced.
  trace.writeTrace(5, "Setting readdata : %s", secret ? "(withheld)" : m_upload.c_str());
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(m_upload.size()));
  trace.writeTrace(5, "Setting chunk size : %d", static_cast<int>(m_upload.size()));
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_upload.size()));
  trace.writeTrace(5, "Setting field size : %d", static_cast<int>(m_upload.size()));
}

size_t CM_RestUri::WriteMemoryCallback(char* ptr, size_t size, size_t n, void* sink) {
  auto* s = static_cast<BodySink*>(sink);
  const size_t bytes = size * n;
  if (s->data.size() + bytes > kMaxBody) {
    s->too_large = true;
    return 0;  // ends the transfer
  }
  s->data.append(ptr, bytes);
  return bytes;
}

size_t CM_RestUri::WriteHeaderCallback(char* ptr, size_t size, size_t n, void* self) {
  auto* me = static_cast<CM_RestUri*>(self);
  const size_t bytes = size * n;
  me->m_header_bytes += bytes;
  if (me->m_header_bytes > kMaxHeaderBytes) return 0;
  std::string line = bytes >= 3 ? std::string(ptr, bytes - 2) : std::string();
  CM_Trace trace(kSub, kClass);
  trace.writeTrace(5, "Got header: \"%s\"", cm__trace_header(line).c_str());
  me->m_headers.push_back(std::move(line));
  return bytes;
}

size_t CM_RestUri::ReadMemoryCallback(char* ptr, size_t size, size_t n, void* cursor) {
  auto* c = static_cast<UploadCursor*>(cursor);
  if (!c || !c->data) return 0;
  size_t want = size * n;
  size_t left = c->size - c->pos;
  size_t give = want < left ? want : left;
  std::memcpy(ptr, c->data + c->pos, give);
  c->pos += give;
  return give;
}

int CM_RestUri::GetResponseHeaders(std::vector<std::string>& out) const {
  out = m_headers;
  return 0;
}

int CM_RestUri::Run(std::string& body) {
  CM_Trace trace(kSub, kClass, "Run");
  m_headers.clear();
  m_header_bytes = 0;
  if (!m_handle) return CM_OSLC_OPTION;
  CURL* h = cm__h(m_handle);
  const std::string address = GetAddress();
  curl_easy_setopt(h, CURLOPT_URL, address.c_str());

  // Credentials and the cookie go to the credential origin only.
  const std::string origin = cm__origin(address);
  const bool same_origin = may_send_cookie(address, m_origin);
  const bool send_auth = !m_user.empty() && may_send_credentials(address, m_origin);
  if (!m_user.empty() && !send_auth)
    trace.writeTrace(1, "Credentials withheld from %s", origin.c_str());
  std::string auth_key;
  if (send_auth) {
    auth_key = cm__auth_key(origin, m_user, m_password);
    std::lock_guard<std::mutex> lock(cm__auth_mutex());
    auto it = cm__auth_failures().find(auth_key);
    if (it != cm__auth_failures().end() && it->second >= kMaxAuthFailures) {
      m_error = cm_format_msg(cm_oslc_catalog(), CM_OSLC_MSG_TOO_MANY_LOGINS);
      trace.writeTrace(1, "Too many failed logons for %s at %s", m_user.c_str(), origin.c_str());
      return CM_OSLC_AUTH;
    }
  }
  if (send_auth) {
    trace.writeTrace(4, "Setting auth info to %s", m_user.c_str());
    curl_easy_setopt(h, CURLOPT_USERPWD, (m_user + ":" + m_password).c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_USERPWD, static_cast<char*>(nullptr));
  }
  // Pairs that could break the header line are never sent.
  std::string cookie;
  if (same_origin) {
    std::map<std::string, std::string> pairs = parseCookie(m_cookie);
    for (auto it = pairs.begin(); it != pairs.end();)
      it = cm__has_control(it->first) || cm__has_control(it->second) ? pairs.erase(it) : ++it;
    cookie = unparseCookie(pairs);
  }
  trace.writeTrace(4, "Setting cookie in request %s", maskCookie(cookie).c_str());
  curl_easy_setopt(h, CURLOPT_COOKIE,
                   cookie.empty() ? static_cast<char*>(nullptr) : cookie.c_str());

  BodySink sink;
  char errbuf[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  trace.writeTrace(1, "Sending with curl to address: \"%s\"", cm__trace_address(address).c_str());
  CURLcode cc = curl_easy_perform(h);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));

  if (cc != CURLE_OK && cc != CURLE_PARTIAL_FILE) {
    std::string text = errbuf[0] ? errbuf : curl_easy_strerror(cc);
    if (sink.too_large || cc == CURLE_FILESIZE_EXCEEDED)
      text = "the response body is larger than " + std::to_string(kMaxBody) + " bytes";
    trace.writeTrace(1, "Curl status = %d, error msg %s", static_cast<int>(cc), text.c_str());
    m_error = cm_format_msg(cm_oslc_catalog(), CM_OSLC_MSG_CURL_STATUS, static_cast<int>(cc),
                            text.c_str());
    trace.writeTrace(1, "Curl msg = %s", m_error.c_str());
    trace.writeTrace(2, "Return code is %d", CM_OSLC_TRANSPORT);
    return CM_OSLC_TRANSPORT;
  }
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  m_http_status = code;
  trace.writeTrace(1, "HTTP Code = \"%d\"", static_cast<int>(code));
  if (!sink.data.empty() && code != 401) body = sink.data;
  if (same_origin) ParseSessionCookie();
  trace.writeTrace(2, "Return code is http_code = %d", static_cast<int>(code));

  if (!auth_key.empty()) {
    std::lock_guard<std::mutex> lock(cm__auth_mutex());
    if (code == 401 || code == 403)
      ++cm__auth_failures()[auth_key];
    else
      cm__auth_failures().erase(auth_key);
  }

  int rc;
  bool listed = true;
  switch (code) {
    case 200:
    case 201:
    case 204:
      rc = 0;
      break;
    case 302:
      rc = CM_OSLC_REDIRECT;
      break;
    case 401:
    case 403:
      rc = CM_OSLC_AUTH;
      m_error = cm_format_msg(cm_oslc_catalog(), CM_OSLC_MSG_AUTH);
      break;
    case 404:
      rc = CM_OSLC_NOT_FOUND;
      m_error = cm_format_msg(cm_oslc_catalog(), CM_OSLC_MSG_NOT_FOUND);
      break;
    case 500:
      rc = CM_OSLC_SERVER_ERROR;
      m_error = cm_format_msg(cm_oslc_catalog(), CM_OSLC_MSG_SERVER_ERROR, sink.data.c_str());
      break;
    default:
      listed = false;
      rc = CM_OSLC_FAILURE;
      get_server_error(sink.data, m_error, m_oslc_version);
      break;
  }
  if (listed) trace.writeTrace(5, "Server response is: \"%s\"", sink.data.c_str());
  trace.writeTrace(2, "Return code is %d", rc);
  return rc;
}

bool CM_RestUri::may_send_cookie(const std::string& address, const std::string& origin) {
  const std::string o = cm__origin(address);
  if (o.rfind("http://", 0) != 0 && o.rfind("https://", 0) != 0) return false;
  return origin.empty() || cm__origin(origin) == o;
}

bool CM_RestUri::may_send_credentials(const std::string& address, const std::string& origin) {
  std::string host;
  const std::string o = cm__origin(address, &host);
  if (!may_send_cookie(address, origin)) return false;
  return o.rfind("https://", 0) == 0 || cm__loopback_host(host);
}

// ---- cookies ----

std::map<std::string, std::string> CM_RestUri::parseCookie(const std::string& text) {
  CM_Trace trace(kSub, kClass, "parseCookie");
  std::map<std::string, std::string> out = cm__split_cookie(text);
  if (trace.shouldTrace(5)) {
    trace.writeTrace(5, "Parse cookie: \"%s\"", cm__masked(out).c_str());
    trace.writeTrace(5, "Found %d cookie keys", static_cast<int>(out.size()));
  }
  return out;
}

std::string CM_RestUri::unparseCookie(const std::map<std::string, std::string>& cookies) {
  std::string out;
  for (const auto& [name, value] : cookies) {
    if (!out.empty()) out += "; ";
    out += name + "=" + value;
  }
  return out;
}

std::string CM_RestUri::maskCookie(const std::string& text) {
  return cm__masked(cm__split_cookie(text));
}

int CM_RestUri::ParseSessionCookie() {
  CM_Trace trace(kSub, kClass, "ParseSessionCookie");
  std::map<std::string, std::string> cookies = parseCookie(m_cookie);
  for (const std::string& line : m_headers) {
    size_t at;
    if (!cm__is_set_cookie(line, at)) continue;
    trace.writeTrace(5, "Found set-cookie in : \"%s\"", cm__trace_header(line).c_str());
    size_t eq = line.find('=', at);
    if (eq == std::string::npos) continue;
    size_t semi = line.find(';', eq);
    if (semi == std::string::npos) continue;
    std::string name = cm_trim(line.substr(at, eq - at));
    std::string value = cm_trim(line.substr(eq + 1, semi - eq - 1));
    trace.writeTrace(5, "Found cookie : \"%s\" = \"%s\"", name.c_str(), "****");
    if (value.empty())
      cookies.erase(name);
    else
      cookies[name] = value;
  }
  m_cookie = unparseCookie(cookies);
  trace.writeTrace(5, "Updating cookie : \"%s\"", maskCookie(m_cookie).c_str());
  return 0;
}

// ---- server error bodies ----

int CM_RestUri::get_server_error(const std::string& body, std::string& error,
                                 const std::string& oslc_core_version) {
  CM_Trace trace(kSub, kClass, "get_server_error");
  trace.writeTrace(2, "Server response is: \"%s\"", body.c_str());
  if (!body.empty() && (body[0] == '{' || body[0] == '[')) {
    CMI_JSON_Util util(body);
    CMI_JSON_Ptr parser = util.getParser();
    auto* obj = parser && parser->get_type() == JSON_OBJECT
                    ? static_cast<CMI_JSON_Object*>(parser.get())
                    : nullptr;
    if (!obj) {
      trace.writeTrace(2, "Failed to get parser");
      return 0;
    }
    if (!obj->parse()) {
      trace.writeTrace(2, "CM server response is not in JSON format");
      return 0;
    }
    CMI_JSON_Ptr messages = obj->get_value("errorMessages");
    if (!messages) {
      trace.writeTrace(2, "No Error Messages found");
      return 0;
    }
    if (messages->get_type() != JSON_ARRAY) {
      trace.writeTrace(2, " Unexpected content type in error message, expected a JSON Array");
      return 0;
    }
    std::string collected;
    for (const CMI_JSON_Ptr& m : *static_cast<CMI_JSON_Array*>(messages.get())) {
      if (!m || m->get_type() != JSON_VALUE) {
        trace.writeTrace(2, " Unexpected content type in error message, expected a JSON Value");
        continue;
      }
      collected += m->toString() + "\n";
    }
    trace.writeTrace(2, "Error message = %s", collected.c_str());
    error += collected;
    return 0;
  }

  CM_XmlParser parser(body);
  CM_XmlElem root;
  if (parser.GetRoot(root) != 0) return CM_OSLC_FAILURE;
  const CM_XmlTag cm_msg(oslc_core_version == "1.0" ? cm_ns_oslc_cm_v1() : cm_ns_oslc_cm(),
                         "message");
  const CM_XmlTag alt_msg(cm_ns_oslc(), "message");
  CM_XmlElem first;
  if (root.OptFirstChild(first) != 0) return CM_OSLC_FAILURE;

  CM_XmlElem found, text_elem;
  std::string text;
  bool top = false;
  trace.writeTrace(5, "Checking for top level message element");
  int rc = root.OptChild(cm_msg, found);
  if (rc == CM_OSLC_NOT_FOUND) {
    trace.writeTrace(5, "Checking for alternate top level message element");
    rc = root.OptChild(alt_msg, found);
  }
  if (rc == 0) {
    top = true;
    if (found.Data(text) != 0) return CM_OSLC_FAILURE;
    error += text + "\n";
  } else if (rc != CM_OSLC_NOT_FOUND) {
    return CM_OSLC_FAILURE;
  }
  CM_XmlElem cur;
  if (top) {
    if (found.OptNextSibling(cur) != 0) return 0;
  } else {
    cur = first;
  }
  for (;;) {
    trace.writeTrace(5, "Checking for message element");
    rc = cur.OptChild(cm_msg, text_elem);
    if (rc == CM_OSLC_NOT_FOUND) {
      trace.writeTrace(5, "Checking for message element with alternate name space");
      rc = cur.OptChild(alt_msg, text_elem);
    }
    if (rc == 0) {
      trace.writeTrace(5, "Found message element");
      if (text_elem.Data(text) != 0) return CM_OSLC_FAILURE;
      error += text + "\n";
    } else if (rc != CM_OSLC_NOT_FOUND) {
      return CM_OSLC_FAILURE;
    }
    CM_XmlElem next;
    if (cur.OptNextSibling(next) != 0) break;
    cur = next;
  }
  return 0;
}
