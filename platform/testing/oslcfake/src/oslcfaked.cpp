// oslcfaked -- a tracker server for the tests, on loopback only.
//
//   oslcfaked --listen 127.0.0.1:0 --state DIR --ready-fd N [--tls CERT KEY]
//             [--lifetime SECONDS] [--flavour ov|frw] [--seed demo|FILE]
//
// Listens on a loopback address (port 0: any free port), writes the port
// and a line feed to descriptor N and closes it, then answers until
// SIGTERM, the death of its parent or the lifetime (default 900 s) ends it.
// With --tls it speaks HTTPS with the PEM certificate and key given.
//
// Every request outside /_fake/ is logged and answered with the next queued
// answer; with a flavour, else by the flavour's tracker model (ov: the
// tracking product, ov_model.cpp); else with the default answer (404
// "nothing queued" until set). frw: the work-item server, frw_model.cpp. The log,
// DIR/requests.log, has one JSON object a line:
//
//   {"method":"GET","target":"/a?b=1","headers":[["Host","127.0.0.1:5"],...],"body":"..."}
//
// with the target as received, the headers in their order and spelling, an
// Authorization value replaced by "sha256:" and the hex SHA-256 of it, and
// strings escaped as JSON (bytes above 0x7e as \u00XX).
//
// Control, answered at once and not logged:
//   POST /_fake/queue?status=N[&repeat=K][&fill=B]
//                                           queue an answer (K times; B bytes
//                                           of "x" added to its body)
//   POST /_fake/default?status=N            the answer when the queue is empty
//        body: header lines "Name: value", an empty line, then the body
//   POST /_fake/reset                       empty queue, log and counts
//   GET  /_fake/log                         the log
//   GET  /_fake/stats                       "connections=N requests=M\n"
//        (connections that carried a request outside /_fake/)
//   POST /_fake/seed                        seed lines for the flavour's model
//   GET  /_fake/record?id=ID                one record of the model, as text
#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frw_model.h"
#include "ov_model.h"

namespace {

constexpr size_t kMaxBody = 64u * 1024 * 1024;

struct Answer {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body = "nothing queued";
  long repeat = 1;
};

// All of it is used by the server's one polling thread only.
struct Server {
  std::string log_path;
  std::deque<Answer> queue;
  Answer fallback;
  long connections = 0;
  long requests = 0;
  std::string flavour;  // "", "ov" or "frw"
  bool tls = false;
} g;

// What one request carries while it arrives.
struct Request {
  std::string target;  // as received
  std::string body;
  bool too_large = false;
  bool headers_seen = false;  // the first call (headers only) has passed
};

void usage() {
  std::fprintf(stderr,
               "usage: oslcfaked --listen ADDR:PORT --state DIR --ready-fd N [--tls CERT KEY] "
               "[--lifetime SECONDS] [--flavour ov|frw] [--seed demo|FILE]\n");
  std::exit(2);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c > 0x7e) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string sha256_hex(const std::string& s) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), md, &n, EVP_sha256(), nullptr);
  std::string out;
  char buf[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    out += buf;
  }
  return out;
}

bool iequals(const char* a, const char* b) {
  return strcasecmp(a, b) == 0;
}

enum MHD_Result collect_header(void* cls, enum MHD_ValueKind, const char* key, const char* value) {
  auto* list = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
  std::string v = value ? value : "";
  if (iequals(key, "Authorization")) v = "sha256:" + sha256_hex(v);
  list->emplace_back(key, v);
  return MHD_YES;
}

enum MHD_Result collect_arg(void* cls, enum MHD_ValueKind, const char* key, const char* value) {
  (*static_cast<std::map<std::string, std::string>*>(cls))[key ? key : ""] = value ? value : "";
  return MHD_YES;
}

const char* arg(MHD_Connection* c, const char* name) {
  return MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, name);
}

// "Name: value" lines, an empty line, the body.
Answer parse_answer(MHD_Connection* c, const std::string& text) {
  Answer a;
  const char* st = arg(c, "status");
  a.status = st ? std::atoi(st) : 200;
  const char* rep = arg(c, "repeat");
  a.repeat = rep ? std::atol(rep) : 1;
  if (a.repeat < 1) a.repeat = 1;
  size_t pos = 0;
  a.body.clear();
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = eol + 1;
    if (line.empty()) {
      a.body = pos < text.size() ? text.substr(pos) : std::string();
      break;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    a.headers.emplace_back(line.substr(0, colon), line.substr(v));
  }
  if (const char* fill = arg(c, "fill")) a.body.append(std::strtoul(fill, nullptr, 10), 'x');
  return a;
}

enum MHD_Result send(MHD_Connection* c, int status, const std::string& body,
                     const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                    MHD_RESPMEM_MUST_COPY);
  for (const auto& [name, value] : headers) MHD_add_response_header(r, name.c_str(), value.c_str());
  enum MHD_Result rc = MHD_queue_response(c, static_cast<unsigned>(status), r);
  MHD_destroy_response(r);
  return rc;
}

enum MHD_Result control(MHD_Connection* c, const char* method, const std::string& path,
                        const std::string& body) {
  if (path == "/_fake/queue" || path == "/_fake/default") {
    if (std::strcmp(method, "POST") != 0) return send(c, 405, "POST only\n");
    Answer a = parse_answer(c, body);
    if (path == "/_fake/queue")
      g.queue.push_back(a);
    else
      g.fallback = a;
    return send(c, 200, "ok\n");
  }
  if (path == "/_fake/reset") {
    g.queue.clear();
    g.fallback = Answer();
    g.connections = 0;
    g.requests = 0;
    if (FILE* f = std::fopen(g.log_path.c_str(), "w")) std::fclose(f);
    return send(c, 200, "ok\n");
  }
  if (path == "/_fake/log") return send(c, 200, read_file(g.log_path));
  if (path == "/_fake/seed") {
    std::string error;
    if (g.flavour.empty()) return send(c, 400, "no model\n");
    bool ok = g.flavour == "ov" ? ovfake::seed(body, error) : frwfake::seed(body, error);
    return ok ? send(c, 200, "ok\n") : send(c, 400, error + "\n");
  }
  if (path == "/_fake/record") {
    const char* id = arg(c, "id");
    std::string text = !id                 ? std::string()
                       : g.flavour == "ov" ? ovfake::dump(id)
                                           : frwfake::dump(id);
    return text.empty() ? send(c, 404, "no such record\n") : send(c, 200, text);
  }
  if (path == "/_fake/stats")
    return send(c, 200,
                "connections=" + std::to_string(g.connections) +
                    " requests=" + std::to_string(g.requests) + "\n");
  return send(c, 404, "no such control\n");
}

// A connection counts once it carries a request outside /_fake/.
struct ConnState {
  bool counted = false;
};

void on_connection(void*, MHD_Connection*, void** socket_context,
                   enum MHD_ConnectionNotificationCode code) {
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    *socket_context = new ConnState;
  } else {
    delete static_cast<ConnState*>(*socket_context);
    *socket_context = nullptr;
  }
}

void count_connection(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  auto* state = info ? static_cast<ConnState*>(info->socket_context) : nullptr;
  if (state && !state->counted) {
    state->counted = true;
    ++g.connections;
  }
}

enum MHD_Result on_request(void*, MHD_Connection* c, const char* url, const char* method,
                           const char*, const char* upload, size_t* upload_size, void** con_cls) {
  auto* req = static_cast<Request*>(*con_cls);
  if (!req) return MHD_NO;
  if (!req->headers_seen) {
    req->headers_seen = true;
    return MHD_YES;
  }
  if (*upload_size) {
    if (req->body.size() + *upload_size > kMaxBody)
      req->too_large = true;
    else
      req->body.append(upload, *upload_size);
    *upload_size = 0;
    return MHD_YES;
  }
  const std::string path = url ? url : "";
  if (path.rfind("/_fake/", 0) == 0) return control(c, method, path, req->body);
  if (req->too_large) return send(c, 413, "too large\n");

  ++g.requests;
  count_connection(c);
  std::vector<std::pair<std::string, std::string>> headers;
  MHD_get_connection_values(c, MHD_HEADER_KIND, collect_header, &headers);
  std::string line = "{\"method\":" + json_string(method) +
                     ",\"target\":" + json_string(req->target) + ",\"headers\":[";
  for (size_t i = 0; i < headers.size(); ++i)
    line += (i ? "," : "") + std::string("[") + json_string(headers[i].first) + "," +
            json_string(headers[i].second) + "]";
  line += "],\"body\":" + json_string(req->body) + "}\n";
  int fd = open(g.log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    (void)!write(fd, line.data(), line.size());
    close(fd);
  }

  Answer a = g.fallback;
  if (!g.queue.empty()) {
    a = g.queue.front();
    if (--g.queue.front().repeat <= 0) g.queue.pop_front();
  } else if (!g.flavour.empty()) {
    ovfake::Call call;
    call.method = method;
    call.path = path;
    call.target = req->target;
    call.body = req->body;
    call.tls = g.tls;
    MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, collect_arg, &call.args);
    for (const auto& [name, value] : headers) {
      if (iequals(name.c_str(), "Host")) call.host = value;
      if (iequals(name.c_str(), "Cookie")) call.cookie = value;
    }
    const char* auth = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Authorization");
    call.authorization = auth ? auth : "";
    ovfake::Reply reply;
    bool served = g.flavour == "ov" ? ovfake::serve(call, reply) : frwfake::serve(call, reply);
    if (served) return send(c, reply.status, reply.body, reply.headers);
  }
  return send(c, a.status, a.body, a.headers);
}

// The raw target, before the server takes the address apart.
void* on_uri(void*, const char* uri, MHD_Connection*) {
  auto* req = new Request;
  req->target = uri ? uri : "";
  return req;
}

void on_completed(void*, MHD_Connection*, void** con_cls, enum MHD_RequestTerminationCode) {
  delete static_cast<Request*>(*con_cls);
  *con_cls = nullptr;
}

bool loopback(const sockaddr_storage& ss) {
  if (ss.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&ss);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (ss.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&ss);
    return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with the test that started it.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() == 1) return 1;

  std::string listen, state, cert, key, seed;
  int ready_fd = -1;
  long lifetime = 900;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--listen" && i + 1 < argc)
      listen = argv[++i];
    else if (a == "--state" && i + 1 < argc)
      state = argv[++i];
    else if (a == "--ready-fd" && i + 1 < argc)
      ready_fd = std::atoi(argv[++i]);
    else if (a == "--tls" && i + 2 < argc) {
      cert = argv[++i];
      key = argv[++i];
    } else if (a == "--lifetime" && i + 1 < argc)
      lifetime = std::atol(argv[++i]);
    else if (a == "--flavour" && i + 1 < argc)
      g.flavour = argv[++i];
    else if (a == "--seed" && i + 1 < argc)
      seed = argv[++i];
    else
      usage();
  }
  if (!g.flavour.empty() && g.flavour != "ov" && g.flavour != "frw") usage();
  if (!seed.empty()) {
    std::string error;
    const bool ov = g.flavour == "ov";
    const std::string text = seed != "demo" ? read_file(seed)
                             : ov           ? ovfake::demo_seed()
                                            : frwfake::demo_seed();
    if (g.flavour.empty() || !(ov ? ovfake::seed(text, error) : frwfake::seed(text, error))) {
      std::fprintf(stderr, "oslcfaked: cannot seed: %s\n",
                   g.flavour.empty() ? "no flavour" : error.c_str());
      return 2;
    }
  }
  if (listen.empty() || state.empty() || ready_fd < 0 || lifetime <= 0) usage();

  // ADDR:PORT, or [ADDR6]:PORT.
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos) usage();
  std::string host = listen.substr(0, colon);
  int port = std::atoi(listen.c_str() + colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  sockaddr_storage ss{};
  socklen_t len;
  auto* in = reinterpret_cast<sockaddr_in*>(&ss);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (inet_pton(AF_INET, host.c_str(), &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof *in;
  } else if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof *in6;
  } else {
    std::fprintf(stderr, "oslcfaked: %s is not an address\n", host.c_str());
    return 2;
  }
  if (!loopback(ss)) {
    std::fprintf(stderr, "oslcfaked: %s is not a loopback address\n", host.c_str());
    return 2;
  }
  int sock = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
      ::listen(sock, 64) != 0) {
    std::fprintf(stderr, "oslcfaked: cannot listen on %s: %s\n", listen.c_str(),
                 std::strerror(errno));
    return 1;
  }
  getsockname(sock, reinterpret_cast<sockaddr*>(&ss), &len);
  const int bound = ntohs(ss.ss_family == AF_INET ? in->sin_port : in6->sin6_port);

  g.log_path = state + "/requests.log";
  if (FILE* f = std::fopen(g.log_path.c_str(), "w"))
    std::fclose(f);
  else {
    std::fprintf(stderr, "oslcfaked: cannot write %s\n", g.log_path.c_str());
    return 1;
  }

  // Signals are taken by the main thread alone.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGALRM);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  std::string cert_pem, key_pem;
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
  if (!cert.empty()) {
    cert_pem = read_file(cert);
    key_pem = read_file(key);
    if (cert_pem.empty() || key_pem.empty()) {
      std::fprintf(stderr, "oslcfaked: cannot read the certificate or key\n");
      return 1;
    }
    flags |= MHD_USE_TLS;
    g.tls = true;
  }
  MHD_Daemon* d;
  if (cert.empty())
    d = MHD_start_daemon(flags, 0, nullptr, nullptr, on_request, nullptr, MHD_OPTION_LISTEN_SOCKET,
                         sock, MHD_OPTION_URI_LOG_CALLBACK, on_uri, nullptr,
                         MHD_OPTION_NOTIFY_COMPLETED, on_completed, nullptr,
                         MHD_OPTION_NOTIFY_CONNECTION, on_connection, nullptr, MHD_OPTION_END);
  else
    d = MHD_start_daemon(
        flags, 0, nullptr, nullptr, on_request, nullptr, MHD_OPTION_LISTEN_SOCKET, sock,
        MHD_OPTION_URI_LOG_CALLBACK, on_uri, nullptr, MHD_OPTION_NOTIFY_COMPLETED, on_completed,
        nullptr, MHD_OPTION_NOTIFY_CONNECTION, on_connection, nullptr, MHD_OPTION_HTTPS_MEM_CERT,
        cert_pem.c_str(), MHD_OPTION_HTTPS_MEM_KEY, key_pem.c_str(), MHD_OPTION_END);
  if (!d) {
    std::fprintf(stderr, "oslcfaked: the server did not start\n");
    return 1;
  }
  std::string ready = std::to_string(bound) + "\n";
  (void)!write(ready_fd, ready.data(), ready.size());
  close(ready_fd);

  alarm(static_cast<unsigned>(lifetime));
  int sig = 0;
  while (sigwait(&set, &sig) == 0 && sig == SIGPIPE) {
  }
  MHD_stop_daemon(d);
  return 0;
}
