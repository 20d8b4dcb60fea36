// testing/oslcfake.h -- the tests' side of oslcfaked, the loopback tracker
// server: start and stop it, queue its answers, read what it was sent.
//
// Each OslcFake runs its own oslcfaked (plain HTTP, or HTTPS with one of
// the PKI's certificates) with a private state folder; the server ends with
// the object, with the test process, or after its lifetime.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tv_testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server logged it.
struct FakeRequest {
  std::string method;
  std::string target;  // as received: path and query
  HeaderList headers;  // in order; Authorization as "sha256:<hex>"
  std::string body;
  // The first header of that name (any case), or "" .
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

// The test PKI made by make-pki.sh (the CTest fixture "oslc_pki"; made here
// when missing): ca.pem; server.pem/.key for IP:127.0.0.1 signed by the CA;
// wronghost.pem/.key signed by the CA for another host; untrusted.pem/.key
// self-signed for IP:127.0.0.1.
std::string oslc_pki_dir();

class OslcFake {
 public:
  // cert and key empty: plain HTTP. Otherwise paths of PEM files. A
  // flavour ("ov") makes the server play that tracker, seeded with `seed`
  // ("demo", a file, or nothing).
  explicit OslcFake(const std::string& cert = "", const std::string& key = "",
                    const std::string& flavour = "", const std::string& seed = "");
  ~OslcFake();
  OslcFake(const OslcFake&) = delete;
  OslcFake& operator=(const OslcFake&) = delete;

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // "http://127.0.0.1:<port>" or "https://..."
  std::string base_url() const;
  std::string state_dir() const;

  // Queues an answer, served `repeat` times; true when the server took it.
  // `fill` bytes of "x" are added to the body by the server itself.
  bool queue(int status, const HeaderList& headers = {}, const std::string& body = "",
             int repeat = 1, size_t fill = 0);
  // The answer when nothing is queued.
  bool set_default(int status, const HeaderList& headers = {}, const std::string& body = "");
  bool reset();
  // Seed lines for the flavour's tracker model (see ov_model.h).
  bool seed(const std::string& lines);
  // One record of the model as text ("state S\nowner O\nlink R\tT\n..."),
  // "" when there is none.
  std::string record(const std::string& id) const;
  // Every logged request, in order.
  std::vector<FakeRequest> log() const;
  // Connections accepted and requests answered (control excluded).
  bool stats(long& connections, long& requests) const;
  // SIGTERM; the exit status (-1 when it never started).
  int stop();

  // What the server logs for an Authorization value.
  static std::string digest(const std::string& value);

 private:
  bool control(const std::string& path_and_query, const std::string& body,
               std::string* answer) const;

  std::unique_ptr<class TempDir> state_;
  bool tls_ = false;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace tv_testing
