// cm_rest.h -- the REST client of the provider framework: one HTTP(S)
// exchange at a time over one reused libcurl handle.
//
// A handler calls init(), SetUri, AppendPath/AddParam/SetParam..., sets
// user, password, certificate label, cookie and the credential origin,
// SetUploadData for PUT and POST, then Run; afterwards it reads the body,
// GetErrorMessage, the HTTP status and the merged cookie.
//
// Every request carries, in order:
//   User-Agent: Tolvane-agent/8
//   OSLC-Core-Version: <version, "2.0" unless set>
//   Content-Type: <type>          PUT and POST only (no "Expect" is sent)
//   Accept: <type>
//   Keep-Alive: 300
//   Connection: keep-alive
// plus Authorization (Basic) and Cookie when allowed: both go only to the
// credential origin (scheme, host and port of the session's base URL; the
// request's own when none is set), and Basic credentials never travel over
// plain HTTP except to a loopback host. Set-Cookie answers of other origins
// are not merged. Both are cleared on every reuse of the handle.
//
// Transfers: HTTP/1.1, http and https only, no redirects followed, connect
// within 30 s, the whole exchange within 300 s, a body of at most 64 MiB.
// TLS: peer and host checked (TVANE_NOVERIFY_PEER / TVANE_NOVERIFY_HOST turn
// one check off, with one warning per process), TLS 1.2 at least, never
// SSL 3.0; cipher list "DEFAULT:!LOW:!RC4" unless TVANE_ENABLE_SSLV3 is set
// (then the library's own); trust from etc/cmi/ca.pem of the product home
// when present, else the system's store. After 5 authorization failures in
// a row for one origin, user and password, further requests with them are
// refused without being sent (20004, cm_oslc message 38).
//
// Statuses: 0 (HTTP 200, 201, 204); 20001 conversion failure or another
// HTTP status (server messages appended to the error text); 20003 (404);
// 20004 (401, 403); 20005 transport failure; 20006 an option refused;
// 20007 (302); 20008 (500).
#pragma once

#include <map>
#include <string>
#include <vector>

class CM_RestUri {
 public:
  enum MethodKind { GET = 0, PUT = 1, POST = 2, DELETE = 3 };

  CM_RestUri();
  virtual ~CM_RestUri();
  CM_RestUri(const CM_RestUri&) = delete;
  CM_RestUri& operator=(const CM_RestUri&) = delete;

  virtual int init() = 0;

  // Resets the request (address, user, password, upload) and configures
  // the handle; 0 or 20006. Cookie, label, origin, version and the error
  // text survive.
  int Init(int kind, const std::string& content_type);
  int SetHttpMethodType(int kind);
  int SetUri(const std::string& uri);
  int AppendPath(const std::string& value, bool escape);
  int AddParam(const std::string& name, const std::string& value);
  int SetParam(const std::string& name, const std::string& value);
  int AddParamList(const std::string& name, const std::vector<std::string>& values);
  int SetParamList(const std::string& name, const std::vector<std::string>& values);
  std::string GetPreSep();
  std::string GetAddress() const { return m_base_uri + m_suffix; }
  // A secret body (a login form) is never traced.
  void SetUploadData(const std::string& body, bool secret = false);
  int Run(std::string& body);

  std::string GetErrorMessage() const { return m_error; }
  int GetResponseHeaders(std::vector<std::string>& out) const;
  long GetHttpStatus() const { return m_http_status; }

  void SetUser(const std::string& user) { m_user = user; }
  void SetPassword(const std::string& password) { m_password = password; }
  void SetCertLabel(const std::string& label) { m_cert_label = label; }
  void SetCookie(const std::string& cookie) { m_cookie = cookie; }
  std::string GetCookie() const { return m_cookie; }
  void SetOslcCoreVersion(const std::string& v) { m_oslc_version = v; }
  // The session's base URL: credentials and the cookie go only to its origin.
  void SetCredentialOrigin(const std::string& base_url) { m_origin = base_url; }

  // Whether the cookie may go to address (same origin as `origin`, or any
  // when origin is empty), and whether Basic credentials may (also: not
  // over plain HTTP unless to a loopback host).
  static bool may_send_cookie(const std::string& address, const std::string& origin);
  static bool may_send_credentials(const std::string& address, const std::string& origin);

  // Merges the last response's Set-Cookie headers into the cookie.
  int ParseSessionCookie();
  static std::map<std::string, std::string> parseCookie(const std::string& text);
  static std::string unparseCookie(const std::map<std::string, std::string>& cookies);
  // The cookie with its values masked, for trace lines.
  static std::string maskCookie(const std::string& text);
  // Appends the server's messages in a JSON or RDF/XML error body.
  static int get_server_error(const std::string& body, std::string& error,
                              const std::string& oslc_core_version);
  int convert_to_utf8(const std::string& native, std::string& out);

 protected:
  struct UploadCursor {
    const char* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
  };
  struct BodySink {
    std::string data;
    bool too_large = false;
  };

  static size_t WriteMemoryCallback(char* ptr, size_t size, size_t n, void* sink);
  static size_t WriteHeaderCallback(char* ptr, size_t size, size_t n, void* self);
  static size_t ReadMemoryCallback(char* ptr, size_t size, size_t n, void* cursor);
  int escape(const std::string& native, std::string& out);
  // The parameter "name=" at a parameter's start in the suffix, or npos.
  size_t find_param(const std::string& encoded_name) const;

  bool m_first_param = true;           // the next parameter starts with "?"
  std::string m_base_uri;              // UTF-8
  std::string m_suffix;                // path segments and parameters, encoded
  std::string m_user;                  // Basic user; empty: no credentials
  std::string m_password;              // Basic password; cleared by Init
  std::string m_cert_label;            // client certificate by label; empty: none
  std::string m_cookie;                // "n=v; n2=v2", rewritten by every Run
  void* m_handle = nullptr;            // the libcurl easy handle
  std::string m_upload;                // PUT/POST body
  UploadCursor m_cursor;               // read position in m_upload
  std::vector<std::string> m_headers;  // last response's header lines
  std::string m_oslc_version = "2.0";
  std::string m_error;  // text of the last failure
  long m_http_status = 0;
  std::string m_origin;           // credential origin; empty: the request's own
  void* m_header_list = nullptr;  // the curl_slist of the last Init
  size_t m_header_bytes = 0;      // header bytes of the response so far
  int m_kind = GET;
};

class CM_RestUriGet : public CM_RestUri {
 public:
  int init() override { return Init(GET, "application/xml"); }
  int init(const std::string& content_type) { return Init(GET, content_type); }
};
class CM_RestUriPut : public CM_RestUri {
 public:
  int init() override { return Init(PUT, "application/rdf+xml"); }
  int init(const std::string& content_type) { return Init(PUT, content_type); }
};
class CM_RestUriPost : public CM_RestUri {
 public:
  int init() override { return Init(POST, "application/rdf+xml"); }
  int init(const std::string& content_type) { return Init(POST, content_type); }
};
class CM_RestUriDelete : public CM_RestUri {
 public:
  int init() override { return Init(DELETE, "application/rdf+xml"); }
  int init(const std::string& content_type) { return Init(DELETE, content_type); }
};

// curl_global_init once per process.
void cm_curl_global_init_once();
// URL percent-escapes decoded: a "%" without two hex digits after it is
// kept, and the text ends at the first decoded NUL.
std::string cm_url_unescape(const std::string& text);
// The TLS settings of every handle; the library status of the first
// refused setting, else 0.
int cm_curl_set_tls_options(void* handle, bool web_gui);
