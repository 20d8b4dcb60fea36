// The REST client against oslcfaked, judged from what the server logged:
// headers per method, addresses, status mapping and server messages,
// cookies, TLS trust, where credentials may go, the logon cap, the body
// bound, and a trace that never holds a secret.

#include "cmoslc/cm_rest.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "cm_test_util.h"
#include "cmoslc/cm_config.h"
#include "cmoslc/cm_cookie_jar.h"
#include "cmoslc/cm_credential.h"
#include "cmoslc/cm_status.h"
#include "ks/imsg.h"
#include "testing/oslcfake.h"

namespace {

using namespace cmtest;
using tv_testing::FakeRequest;
using tv_testing::OslcFake;

std::vector<std::string> names(const FakeRequest& r) {
  std::vector<std::string> out;
  for (const auto& h : r.headers) out.push_back(h.first);
  return out;
}

std::string b64(const std::string& text) {
  char* b = cm_base64_encode(text.c_str());
  std::string out = b;
  delete[] b;
  return out;
}

std::string basic(const std::string& user, const std::string& password) {
  return "Basic " + b64(user + ":" + password);
}

class CmRest : public ::testing::Test {
 protected:
  Homes homes_;
  OslcFake fake_;
};

TEST_F(CmRest, FixedHeadersOfEachMethod) {
  ASSERT_TRUE(fake_.started());
  fake_.set_default(200, {}, "ok");
  CM_RestUriGet get;
  CM_RestUriPut put;
  CM_RestUriPost post;
  CM_RestUriDelete del;
  CM_RestUri* requests[] = {&get, &put, &post, &del};
  for (CM_RestUri* r : requests) {
    ASSERT_EQ(r->init(), 0);
    ASSERT_EQ(r->SetUri(fake_.base_url() + "/rec"), 0);
    r->SetUser("u");
    r->SetPassword("p");
    r->SetCookie("S=1");
    if (r == &put || r == &post) r->SetUploadData("<rdf:RDF/>");
    std::string body;
    EXPECT_EQ(r->Run(body), 0);
    EXPECT_EQ(body, "ok");
  }
  auto log = fake_.log();
  ASSERT_EQ(log.size(), 4u);
  const std::vector<std::string> without_body = {"Host",       "Authorization",     "User-Agent",
                                                 "Cookie",     "OSLC-Core-Version", "Accept",
                                                 "Keep-Alive", "Connection"};
  const std::vector<std::string> with_body = {
      "Host",         "Authorization", "User-Agent", "Cookie",     "OSLC-Core-Version",
      "Content-Type", "Accept",        "Keep-Alive", "Connection", "Content-Length"};
  const char* methods[] = {"GET", "PUT", "POST", "DELETE"};
  for (size_t i = 0; i < 4; ++i) {
    const FakeRequest& r = log[i];
    EXPECT_EQ(r.method, methods[i]);
    EXPECT_EQ(r.target, "/rec");
    EXPECT_EQ(names(r), (i == 1 || i == 2) ? with_body : without_body) << methods[i];
    EXPECT_EQ(r.header("User-Agent"), "Tolvane-agent/8");
    EXPECT_EQ(r.header("OSLC-Core-Version"), "2.0");
    EXPECT_EQ(r.header("Accept"), i == 0 ? "application/xml" : "application/rdf+xml");
    EXPECT_EQ(r.header("Keep-Alive"), "300");
    EXPECT_EQ(r.header("Connection"), "keep-alive");
    EXPECT_EQ(r.header("Cookie"), "S=1");
    EXPECT_EQ(r.header("Authorization"), OslcFake::digest(basic("u", "p")));
    EXPECT_FALSE(r.has_header("Expect"));
  }
  EXPECT_EQ(log[1].header("Content-Type"), "application/rdf+xml");
  EXPECT_EQ(log[1].body, "<rdf:RDF/>");
  EXPECT_EQ(log[2].body, "<rdf:RDF/>");
  // One connection per handle.
  long connections = 0, requests_seen = 0;
  ASSERT_TRUE(fake_.stats(connections, requests_seen));
  EXPECT_EQ(connections, 4);  // one handle each
  // The next use of a handle carries neither credentials nor the cookie
  // unless they are set again.
  get.SetOslcCoreVersion("1.0");
  ASSERT_EQ(get.init("text/plain"), 0);
  get.SetCookie("");
  ASSERT_EQ(get.SetUri(fake_.base_url() + "/again"), 0);
  std::string body;
  ASSERT_EQ(get.Run(body), 0);
  FakeRequest again = fake_.log().back();
  EXPECT_FALSE(again.has_header("Authorization"));
  EXPECT_FALSE(again.has_header("Cookie"));
  EXPECT_EQ(again.header("Accept"), "text/plain");
  EXPECT_EQ(again.header("OSLC-Core-Version"), "1.0");
}

TEST_F(CmRest, PathsAndParameters) {
  ASSERT_TRUE(fake_.started());
  fake_.set_default(200);
  CM_RestUriGet r;
  std::string body;
  auto target = [&] {
    EXPECT_EQ(r.Run(body), 0);
    return fake_.log().back().target;
  };
  ASSERT_EQ(r.init(), 0);
  r.SetUri(fake_.base_url() + "/p");
  r.AppendPath("a b/c", true);
  r.AppendPath("raw%2F", false);
  r.AddParam("a", "1");
  r.AddParam("b", "2");
  r.SetParam("a", "3");
  r.SetParam("c", "4");
  EXPECT_EQ(target(), "/p/a%20b%2Fc/raw%2F?a=3&b=2&c=4");

  ASSERT_EQ(r.init(), 0);
  r.SetUri(fake_.base_url() + "/q");
  r.SetParamList("oslc.properties", {"x", "y", "z"});
  EXPECT_EQ(r.GetAddress(), fake_.base_url() + "/q?oslc.properties=x,y,z");
  r.AddParam("later", "1");
  r.SetParamList("oslc.properties", {"u"});
  r.AddParamList("empty", {});
  EXPECT_EQ(target(), "/q?oslc.properties=u&later=1&empty=");

  // A base address that holds "?" already: the first parameter joins with "&".
  ASSERT_EQ(r.init(), 0);
  r.SetUri(fake_.base_url() + "/s?fixed=1");
  r.AddParam("ba", "1");
  r.SetParam("a", "2");  // "a" is not the tail of "ba"
  EXPECT_EQ(target(), "/s?fixed=1&ba=1&a=2");
}

TEST_F(CmRest, StatusesAndServerMessages) {
  ASSERT_TRUE(fake_.started());
  const std::string rdf_error =
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
      "xmlns:oslc=\"http://open-services.net/ns/core#\"><oslc:Error><oslc:statusCode>400"
      "</oslc:statusCode><oslc:message>Field X is required</oslc:message></oslc:Error></rdf:RDF>";
  struct Case {
    int http;
    std::string body;
    int rc;
    std::string error;     // the error text afterwards
    const char* got_body;  // what the caller's body holds afterwards
  } cases[] = {
      {200, "fine", 0, "", "fine"},
      {204, "", 0, "", "before"},
      {302, "moved", CM_OSLC_REDIRECT, "", "moved"},
      {401, "denied", CM_OSLC_AUTH,
       "Authorization failed.  Please check your credentials and connection information.\n",
       "before"},
      {403, "no", CM_OSLC_AUTH,
       "Authorization failed.  Please check your credentials and connection information.\n", "no"},
      {404, "", CM_OSLC_NOT_FOUND, "The requested resource was not found.\n", "before"},
      {500, "boom", CM_OSLC_SERVER_ERROR, "Server error: \"boom\"\n", "boom"},
      {400, "{\"errorMessages\":[\"x\",\"y\"]}", CM_OSLC_FAILURE, "x\ny\n",
       "{\"errorMessages\":[\"x\",\"y\"]}"},
      {409, rdf_error, CM_OSLC_FAILURE, "Field X is required\n", nullptr},
      // A body that starts with a blank is not taken as JSON (nor parses as XML).
      {400, " {\"errorMessages\":[\"z\"]}", CM_OSLC_FAILURE, "", nullptr},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fake_.queue(c.http, {}, c.body));
    CM_RestUriGet r;  // a fresh request: the error text of the last one stays
    ASSERT_EQ(r.init(), 0);
    r.SetUri(fake_.base_url() + "/s");
    std::string body = "before";
    EXPECT_EQ(r.Run(body), c.rc) << c.http;
    EXPECT_EQ(r.GetErrorMessage(), c.error) << c.http;
    EXPECT_EQ(r.GetHttpStatus(), c.http);
    if (c.got_body) {
      EXPECT_EQ(body, c.got_body) << c.http;
    }
  }
  // An unlisted status appends to what the request already holds.
  CM_RestUriGet r;
  ASSERT_EQ(r.init(), 0);
  r.SetUri(fake_.base_url() + "/s");
  std::string body;
  ASSERT_TRUE(fake_.queue(404));
  ASSERT_TRUE(fake_.queue(400, {}, "{\"errorMessages\":[\"x\"]}"));
  r.Run(body);
  ASSERT_EQ(r.init(), 0);
  r.SetUri(fake_.base_url() + "/s");
  EXPECT_EQ(r.Run(body), CM_OSLC_FAILURE);
  EXPECT_EQ(r.GetErrorMessage(), "The requested resource was not found.\nx\n");

  // Nobody listening: a transport failure.
  OslcFake gone;
  std::string url = gone.base_url();
  gone.stop();
  ASSERT_EQ(r.init(), 0);
  r.SetUri(url + "/x");
  EXPECT_EQ(r.Run(body), CM_OSLC_TRANSPORT);
  EXPECT_EQ(r.GetErrorMessage().rfind("CURL returned status code, \"7\"", 0), 0u)
      << r.GetErrorMessage();
}

TEST(CmRestErrors, ServerErrorBodies) {
  Homes homes;
  struct Case {
    std::string body, version;
    int rc;
    std::string text;
  } cases[] = {
      {"{\"errorMessages\":[\"a\",{\"b\":\"c\"},\"d\"]}", "2.0", 0, "a\nd\n"},
      {"{\"errorMessages\":\"x\"}", "2.0", 0, ""},
      {"{\"other\":[\"x\"]}", "2.0", 0, ""},
      {"[\"x\"]", "2.0", 0, ""},
      {"{not json", "2.0", 0, ""},
      // Top-level messages first, then one per following element.
      {"<e xmlns:cm=\"http://open-services.net/ns/cm#\" xmlns:o=\"http://open-services.net/ns/"
       "core#\"><cm:message>top</cm:message><i><o:message>alt</o:message></i><i><cm:message>cm"
       "</cm:message><o:message>skipped</o:message></i></e>",
       "2.0", 0, "top\nalt\ncm\n"},
      // Version 1.0 reads the 1.0 namespace.
      {"<e xmlns:cm=\"http://open-services.net/xmlns/cm/1.0/\"><cm:message>v1</cm:message></e>",
       "1.0", 0, "v1\n"},
      {"<e xmlns:cm=\"http://open-services.net/xmlns/cm/1.0/\"><cm:message>v1</cm:message></e>",
       "2.0", 0, ""},
      {"<e/>", "2.0", CM_OSLC_FAILURE, ""},
      {"<e><unclosed></e>", "2.0", CM_OSLC_FAILURE, ""},
  };
  for (const Case& c : cases) {
    std::string text = "old:";
    EXPECT_EQ(CM_RestUri::get_server_error(c.body, text, c.version), c.rc) << c.body;
    EXPECT_EQ(text, "old:" + c.text) << c.body;
  }
}

TEST_F(CmRest, SetCookieMergesIntoTheSessionCookie) {
  ASSERT_TRUE(fake_.started());
  CM_RestUriGet r;
  std::string body;
  struct Step {
    std::string set_cookie;  // header line value(s), "" for none
    std::string cookie;      // the request's cookie afterwards
  } steps[] = {
      {"A=1; Path=/", "A=1; B=2"},
      {"A=; Path=/", "B=2"},
      {"C=3", "B=2"},  // no ";": changes nothing
      {"D = 4 ; HttpOnly", "B=2; D=4"},
  };
  r.SetCookie("B=2");
  for (const Step& s : steps) {
    ASSERT_TRUE(fake_.queue(200, {{"Set-Cookie", s.set_cookie}, {"X-Set-Cookie", "E=5; x"}}));
    ASSERT_EQ(r.init(), 0);
    r.SetUri(fake_.base_url() + "/c");
    ASSERT_EQ(r.Run(body), 0);
    EXPECT_EQ(r.GetCookie(), s.cookie) << s.set_cookie;
  }
  // Header names in any case, at the line's start only.
  ASSERT_TRUE(fake_.queue(200, {{"set-COOKIE", "F=6; x"}}));
  ASSERT_EQ(r.init(), 0);
  r.SetUri(fake_.base_url() + "/c");
  ASSERT_EQ(r.Run(body), 0);
  EXPECT_EQ(r.GetCookie(), "B=2; D=4; F=6");
  EXPECT_EQ(fake_.log().back().header("Cookie"), "B=2; D=4");

  EXPECT_EQ(CM_RestUri::unparseCookie(CM_RestUri::parseCookie(" b = 2 ;a=1;junk;a=3")), "a=3; b=2");
  EXPECT_EQ(CM_RestUri::maskCookie("a=1; b=2"), "a=****; b=****");
}

TEST_F(CmRest, CredentialsAndCookieOnlyToTheirOrigin) {
  OslcFake other;
  ASSERT_TRUE(fake_.started() && other.started());
  fake_.set_default(200, {{"Set-Cookie", "S=home; x"}});
  other.set_default(200, {{"Set-Cookie", "S=evil; x"}});
  CM_RestUriGet r;
  std::string body;
  for (OslcFake* target : {&fake_, &other}) {
    ASSERT_EQ(r.init(), 0);
    r.SetCredentialOrigin(fake_.base_url() + "/oslc/");
    r.SetUri(target->base_url() + "/rec");
    r.SetUser("u");
    r.SetPassword("p");
    ASSERT_EQ(r.Run(body), 0);
  }
  EXPECT_TRUE(fake_.log().back().has_header("Authorization"));
  EXPECT_FALSE(other.log().back().has_header("Authorization"));
  EXPECT_FALSE(other.log().back().has_header("Cookie"));
  EXPECT_EQ(r.GetCookie(), "S=home");  // the other origin's cookie was not taken

  struct Case {
    const char* address;
    const char* origin;
    bool cookie, creds;
  } cases[] = {
      {"https://h.example/a", "https://h.example:443/b", true, true},
      {"https://h.example:8443/a", "https://h.example/b", false, false},
      {"https://H.Example/a", "https://h.example/", true, true},
      {"http://h.example/a", "https://h.example/", false, false},
      {"http://tracker.example/a", "", true, false},  // Basic never over plain HTTP
      {"http://127.0.0.1:8080/a", "", true, true},
      {"http://localhost/a", "http://localhost:80/", true, true},
      {"http://[::1]:9/a", "", true, true},
      {"ftp://h.example/a", "", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CM_RestUri::may_send_cookie(c.address, c.origin), c.cookie) << c.address;
    EXPECT_EQ(CM_RestUri::may_send_credentials(c.address, c.origin), c.creds) << c.address;
  }
}

TEST_F(CmRest, RepeatedLogonFailuresStopAfterFive) {
  ASSERT_TRUE(fake_.started());
  fake_.set_default(401, {}, "denied");
  CM_RestUriGet r;
  std::string body;
  for (int i = 0; i < 7; ++i) {
    ASSERT_EQ(r.init(), 0);
    r.SetUri(fake_.base_url() + "/login");
    r.SetUser("u");
    r.SetPassword("wrong");
    EXPECT_EQ(r.Run(body), CM_OSLC_AUTH) << i;
  }
  EXPECT_EQ(fake_.log().size(), 5u);
  EXPECT_EQ(r.GetErrorMessage(),
            "Authorization failed.  Too many repeated failed login attempts.\n");
  // Other credentials are tried, and a success clears their count.
  fake_.set_default(200);
  ASSERT_EQ(r.init(), 0);
  r.SetUri(fake_.base_url() + "/login");
  r.SetUser("u");
  r.SetPassword("right");
  EXPECT_EQ(r.Run(body), 0);
  EXPECT_EQ(fake_.log().size(), 6u);
}

TEST_F(CmRest, BodiesOverTheBoundAreRefused) {
  ASSERT_TRUE(fake_.started());
  const size_t bound = 64u * 1024 * 1024;
  ASSERT_TRUE(fake_.queue(200, {}, "", 1, 4u * 1024 * 1024));
  ASSERT_TRUE(fake_.queue(200, {}, "", 1, bound + 1));
  CM_RestUriGet r;
  std::string body;
  ASSERT_EQ(r.init(), 0);
  r.SetUri(fake_.base_url() + "/big");
  EXPECT_EQ(r.Run(body), 0);
  EXPECT_EQ(body.size(), 4u * 1024 * 1024);
  body = "kept";
  ASSERT_EQ(r.init(), 0);
  r.SetUri(fake_.base_url() + "/bigger");
  EXPECT_EQ(r.Run(body), CM_OSLC_TRANSPORT);
  EXPECT_EQ(body, "kept");
  EXPECT_NE(r.GetErrorMessage().find("larger than 67108864 bytes"), std::string::npos)
      << r.GetErrorMessage();
}

// Warnings printed while it lives.
class Warnings {
 public:
  Warnings() { imsg_set_sink(&Warnings::sink, this); }
  ~Warnings() { imsg_set_sink(nullptr, nullptr); }
  std::string text;

 private:
  static void sink(int kind, const char* t, void* self) {
    if (kind == IMSG_WARNING) static_cast<Warnings*>(self)->text += t;
  }
};

TEST(CmRestTls, TrustComesFromTheProductCaOrTheVariables) {
  Homes homes;
  const std::string pki = tv_testing::oslc_pki_dir();
  fs::create_directories(homes.product().etc() / "cmi");
  fs::copy_file(pki + "/ca.pem", homes.product().etc() / "cmi/ca.pem");
  struct Case {
    const char* cert;
    const char* variable;  // set for the request, or null
    int rc;
  } cases[] = {
      {"server", nullptr, 0},
      {"untrusted", nullptr, CM_OSLC_TRANSPORT},
      {"wronghost", nullptr, CM_OSLC_TRANSPORT},
      {"wronghost", "TVANE_NOVERIFY_PEER", CM_OSLC_TRANSPORT},  // the host is still checked
      {"untrusted", "TVANE_NOVERIFY_PEER", 0},
      {"untrusted", "TVANE_NOVERIFY_PEER", 0},  // warned once only
      {"wronghost", "TVANE_NOVERIFY_HOST", 0},
      {"untrusted", "TVANE_ENABLE_SSLV3", CM_OSLC_TRANSPORT},
  };
  Warnings warnings;
  for (const Case& c : cases) {
    OslcFake fake(pki + "/" + c.cert + ".pem", pki + "/" + c.cert + ".key");
    ASSERT_TRUE(fake.started());
    fake.set_default(200, {}, "secure");
    if (c.variable) setenv(c.variable, "1", 1);
    CM_RestUriGet r;
    ASSERT_EQ(r.init(), 0);
    r.SetUri(fake.base_url() + "/x");
    std::string body;
    EXPECT_EQ(r.Run(body), c.rc) << c.cert << " " << (c.variable ? c.variable : "");
    if (c.rc == 0) {
      EXPECT_EQ(body, "secure");
    }
    if (c.variable) unsetenv(c.variable);
  }
  EXPECT_EQ(warnings.text,
            "TVANE_NOVERIFY_PEER is set: tracker servers' certificates are not checked.\n"
            "TVANE_NOVERIFY_HOST is set: tracker servers' host names are not checked.\n");
  // Without the product's CA file the system's store does not know the test CA.
  fs::remove(homes.product().etc() / "cmi/ca.pem");
  OslcFake fake(pki + "/server.pem", pki + "/server.key");
  fake.set_default(200);
  CM_RestUriGet r;
  ASSERT_EQ(r.init(), 0);
  r.SetUri(fake.base_url() + "/x");
  std::string body;
  EXPECT_EQ(r.Run(body), CM_OSLC_TRANSPORT);
  // A certificate label names a file, never a path.
  r.SetCertLabel("../../etc/key");
  EXPECT_EQ(r.init(), CM_OSLC_OPTION);
}

TEST_F(CmRest, TraceAtLevelFiveHoldsNoSecret) {
  ASSERT_TRUE(fake_.started());
  const std::string secret = "Zq9-Secret";
  CM_Trace::setup_trace_file("tracer", 77);
  CM_Trace::set_trace("CMOSLC", 5);
  fake_.set_default(200, {{"Set-Cookie", "JSESSIONID=" + secret + "; Path=/"}}, "ok");
  CM_RestUriPut r;
  ASSERT_EQ(r.init(), 0);
  r.SetUri(fake_.base_url() + "/auth?j_username=u&j_password=" + secret);
  r.SetUser("u");
  r.SetPassword(secret);
  r.SetCookie("LtpaToken=" + secret);
  r.SetUploadData("<body/>");
  std::string body;
  ASSERT_EQ(r.Run(body), 0);
  CM_Credential_Base cred("u", secret, "OVUser", "prov\\set\\db");
  ASSERT_EQ(cred.add(), 0);
  CM_Credential_Base back;
  ASSERT_EQ(back.lookup("OVUser", "prov\\set\\db"), 0);
  EXPECT_EQ(back.GetPassword(), secret);
  std::string folder, file;
  ASSERT_TRUE(CM_CookieJar::compose("prov\\set\\db", folder, file));
  CM_CookieJar jar(folder, file);
  jar.set_element_name("Cookie");
  ASSERT_EQ(jar.set_cookie(r.GetCookie()), 0);
  std::string cookie;
  jar.get_cookie(cookie);
  EXPECT_NE(cookie.find(secret), std::string::npos);

  const std::string trace = read_file(CM_Trace::trace_file_path());
  EXPECT_NE(trace.find("Sending with curl"), std::string::npos);
  EXPECT_NE(trace.find("Got header"), std::string::npos);
  for (const std::string& forbidden : {secret, b64(secret), b64("u:" + secret)}) {
    EXPECT_EQ(trace.find(forbidden), std::string::npos) << forbidden << "\n" << trace;
  }
}

}  // namespace

// Stored credentials are named by these escapes: they must stay the HTTP
// library's own forms, or a tool would no longer find what a provider
// stored (and the reverse).
TEST(CmUrlEscapes, MatchTheHttpLibrary) {
  const std::string texts[] = {"",
                               "plain-Name_1.2~",
                               "with space",
                               "a/b\\c",
                               "100%",
                               "%41%4a%zz%4",
                               "%2",
                               "caf\xc3\xa9",
                               "+&=?#",
                               "%00after",
                               std::string("nul\0in", 6),
                               "%e9%E9%7e",
                               "\x01\x7f\xff"};
  cm_curl_global_init_once();
  CURL* h = curl_easy_init();
  ASSERT_NE(h, nullptr);
  for (const std::string& t : texts) {
    char* e = curl_easy_escape(h, t.data(), static_cast<int>(t.size()));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(cm_url_escape(t), std::string(e)) << t;
    curl_free(e);
    int len = 0;
    char* u = curl_easy_unescape(h, t.data(), static_cast<int>(t.size()), &len);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(cm_url_unescape(t), std::string(u, strnlen(u, static_cast<size_t>(len)))) << t;
    curl_free(u);
    EXPECT_EQ(cm_url_unescape(cm_url_escape(t)), t.substr(0, t.find('\0'))) << t;
  }
  curl_easy_cleanup(h);
}
