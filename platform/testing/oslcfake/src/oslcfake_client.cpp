// oslcfake_client.cpp -- starting oslcfaked and talking to its control side.

#include "testing/oslcfake.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "testing/support.h"

namespace tv_testing {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

size_t collect(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

// The fixed shape of one log line: strings, arrays of string pairs.
class LineReader {
 public:
  explicit LineReader(const std::string& s) : s_(s) {}
  bool expect(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool string(std::string& out) {
    out.clear();
    if (!expect('"')) return false;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          if (i_ + 4 > s_.size()) return false;
          out += static_cast<char>(std::strtol(s_.substr(i_, 4).c_str(), nullptr, 16));
          i_ += 4;
          break;
        default:
          out += e;
      }
    }
    return expect('"');
  }

 private:
  const std::string& s_;
  size_t i_ = 0;
};

bool parse_line(const std::string& line, FakeRequest& r) {
  LineReader in(line);
  std::string key;
  if (!in.expect('{')) return false;
  for (;;) {
    if (!in.string(key) || !in.expect(':')) return false;
    if (key == "headers") {
      if (!in.expect('[')) return false;
      while (!in.expect(']')) {
        in.expect(',');
        std::string n, v;
        if (!in.expect('[') || !in.string(n) || !in.expect(',') || !in.string(v) || !in.expect(']'))
          return false;
        r.headers.emplace_back(n, v);
      }
    } else {
      std::string v;
      if (!in.string(v)) return false;
      if (key == "method") r.method = v;
      if (key == "target") r.target = v;
      if (key == "body") r.body = v;
    }
    if (in.expect('}')) return true;
    if (!in.expect(',')) return false;
  }
}

}  // namespace

std::string FakeRequest::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (lower(n) == lower(name)) return v;
  return std::string();
}

bool FakeRequest::has_header(const std::string& name) const {
  for (const auto& h : headers)
    if (lower(h.first) == lower(name)) return true;
  return false;
}

std::string oslc_pki_dir() {
  const std::string dir = OSLCFAKE_PKI_DIR;
  struct stat st;
  if (stat((dir + "/ca.pem").c_str(), &st) != 0)
    run({"/bin/bash", OSLCFAKE_PKI_SCRIPT, dir}, "", {}, std::chrono::seconds(120));
  return dir;
}

OslcFake::OslcFake(const std::string& cert, const std::string& key, const std::string& flavour,
                   const std::string& seed)
    : state_(std::make_unique<TempDir>("oslcfake")), tls_(!cert.empty()) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return;
  const std::string prog = test_bin_dir() + "/oslcfaked";
  pid_ = fork();
  if (pid_ == 0) {
    int fd = dup(p[1]);  // without close-on-exec: the server writes its port here
    std::string fdtext = std::to_string(fd);
    std::vector<std::string> args = {prog,          "--listen",   "127.0.0.1:0", "--state",
                                     state_->str(), "--ready-fd", fdtext};
    if (tls_) args.insert(args.end(), {"--tls", cert, key});
    if (!flavour.empty()) args.insert(args.end(), {"--flavour", flavour});
    if (!seed.empty()) args.insert(args.end(), {"--seed", seed});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  close(p[1]);
  std::string text;
  char buf[64];
  pollfd pfd{p[0], POLLIN, 0};
  while (text.find('\n') == std::string::npos && poll(&pfd, 1, 30000) > 0) {
    ssize_t n = read(p[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(p[0]);
  port_ = std::atoi(text.c_str());
  if (port_ <= 0) stop();
}

OslcFake::~OslcFake() {
  stop();
}

int OslcFake::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = -1;
  pid_t p = pid_;
  bool done = wait_until(
      [&] {
        int st;
        if (waitpid(p, &st, WNOHANG) != p) return false;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return true;
      },
      std::chrono::seconds(20));
  if (!done) {
    kill(p, SIGKILL);
    int st;
    waitpid(p, &st, 0);
    status = 128 + SIGKILL;
  }
  pid_ = -1;
  port_ = 0;
  return status;
}

std::string OslcFake::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string OslcFake::state_dir() const {
  return state_->str();
}

bool OslcFake::control(const std::string& path_and_query, const std::string& body,
                       std::string* answer) const {
  if (!started()) return false;
  CURL* h = curl_easy_init();
  if (!h) return false;
  std::string out;
  const std::string url = base_url() + path_and_query;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
  // The control side talks to its own child on loopback, whatever
  // certificate the test gave it to serve.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  if (path_and_query.rfind("/_fake/log", 0) != 0 && path_and_query.rfind("/_fake/stats", 0) != 0 &&
      path_and_query.rfind("/_fake/record", 0) != 0) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  CURLcode rc = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(h);
  if (answer) *answer = out;
  return rc == CURLE_OK && code == 200;
}

static std::string answer_text(const HeaderList& headers, const std::string& body) {
  std::string text;
  for (const auto& [n, v] : headers) text += n + ": " + v + "\r\n";
  return text + "\r\n" + body;
}

bool OslcFake::queue(int status, const HeaderList& headers, const std::string& body, int repeat,
                     size_t fill) {
  return control("/_fake/queue?status=" + std::to_string(status) +
                     "&repeat=" + std::to_string(repeat) + "&fill=" + std::to_string(fill),
                 answer_text(headers, body), nullptr);
}

bool OslcFake::set_default(int status, const HeaderList& headers, const std::string& body) {
  return control("/_fake/default?status=" + std::to_string(status), answer_text(headers, body),
                 nullptr);
}

bool OslcFake::reset() {
  return control("/_fake/reset", "", nullptr);
}

bool OslcFake::seed(const std::string& lines) {
  return control("/_fake/seed", lines, nullptr);
}

std::string OslcFake::record(const std::string& id) const {
  std::string text;
  char* e = curl_easy_escape(nullptr, id.c_str(), static_cast<int>(id.size()));
  const std::string escaped = e ? e : "";
  curl_free(e);
  return control("/_fake/record?id=" + escaped, "", &text) ? text : std::string();
}

std::vector<FakeRequest> OslcFake::log() const {
  std::vector<FakeRequest> out;
  std::ifstream in(state_->str() + "/requests.log", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    FakeRequest r;
    if (parse_line(line, r)) out.push_back(r);
  }
  return out;
}

bool OslcFake::stats(long& connections, long& requests) const {
  std::string text;
  if (!control("/_fake/stats", "", &text)) return false;
  return std::sscanf(text.c_str(), "connections=%ld requests=%ld", &connections, &requests) == 2;
}

std::string OslcFake::digest(const std::string& value) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(value.data(), value.size(), md, &n, EVP_sha256(), nullptr);
  std::string out = "sha256:";
  char buf[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    out += buf;
  }
  return out;
}

}  // namespace tv_testing
