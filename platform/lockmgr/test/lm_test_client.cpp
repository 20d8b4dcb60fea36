// lm_test_client.cpp: the daemon harness and protocol client of the tests.
#include "lm_test_client.h"

#include "lockmgr/lm_net.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string lm__bin() {
  return tv_testing::bin_dir() + "/tvlockmgr";
}

// The state and unread byte count of the manager's end of a connection: the
// entry of the socket tables (/proc/net/tcp6, /proc/net/tcp)
//   sl  local_address rem_address st tx_queue:rx_queue ...
// whose local address is the manager's and whose remote address is this
// end's. Both must match: a closed connection of another program can leave
// a TIME_WAIT entry naming the same port as its remote end for a minute.
// Empty state when there is none.
struct PeerEnd {
  std::string state;
  unsigned long unread = 0;
};

PeerEnd lm__peer_end(const sockaddr_storage& local, const sockaddr_storage& peer) {
  PeerEnd end;
  std::string want = lm_proc_net_addr(local), want_local = lm_proc_net_addr(peer);
  std::ifstream in(local.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string sl, loc, rem, st, queues;
    if (!(fields >> sl >> loc >> rem >> st >> queues)) continue;
    if (strcasecmp(rem.c_str(), want.c_str()) != 0 ||
        strcasecmp(loc.c_str(), want_local.c_str()) != 0)
      continue;
    end.state = st;
    end.unread = strtoul(queues.c_str() + queues.find(':') + 1, nullptr, 16);
    break;
  }
  return end;
}

}  // namespace

std::string LmDaemon::unique_name(const char* tag) {
  static std::atomic<int> n{0};
  return std::string("t") + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(n++);
}

LmDaemon::LmDaemon(std::vector<std::string> extra, std::string name)
    : name_(name.empty() ? unique_name("lm") : name) {
  std::vector<std::string> argv = {lm__bin(), "-name", name_};
  argv.insert(argv.end(), extra.begin(), extra.end());
  proc_.emplace(argv);
  if (!proc_->started()) {
    proc_.reset();
    return;
  }
  // Ready once its published address answers (an object may be stale).
  ready_ = tv_testing::wait_until([&] {
    if (proc_->ended()) return true;
    uint8_t addr[LM_ADDR_SIZE];
    if (lm_shm_lookup(name_, addr) != LM_OK) return false;
    int fd = lm_connect(addr, nullptr);
    if (fd < 0) return false;
    close(fd);
    return true;
  });
  if (proc_->ended()) {
    ready_ = false;
    proc_.reset();
  }
}

LmDaemon::~LmDaemon() {
  stop();
}

int LmDaemon::stop(int sig) {
  if (!proc_) return -1;
  proc_->kill(sig);
  int rc = proc_->wait(std::chrono::seconds(10));
  proc_.reset();
  return rc;
}

int LmDaemon::run_to_end(const std::vector<std::string>& args, int timeout_ms) {
  std::vector<std::string> argv = {lm__bin()};
  argv.insert(argv.end(), args.begin(), args.end());
  return tv_testing::run(argv, "", {}, std::chrono::milliseconds(timeout_ms)).status;
}

LmClient::~LmClient() {
  drop();
}

void LmClient::drop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// This end's address and the manager's, as the socket tables name them.
bool LmClient::ends(sockaddr_storage& local, sockaddr_storage& peer) const {
  socklen_t len = sizeof local, plen = sizeof peer;
  return fd_ >= 0 && getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
         getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &plen) == 0;
}

bool LmClient::wait_read_by_peer(int timeout_ms) {
  sockaddr_storage local{}, peer{};
  if (!ends(local, peer)) return false;
  return tv_testing::wait_until(
      [&] {
        PeerEnd end = lm__peer_end(local, peer);
        return !end.state.empty() && end.unread == 0;
      },
      std::chrono::milliseconds(timeout_ms));
}

bool LmClient::drop_and_wait(int timeout_ms) {
  sockaddr_storage local{}, peer{};
  if (!ends(local, peer)) return false;
  // Its end must be found while the connection stands, or its absence
  // below would prove nothing.  One read of the kernel's table can miss a
  // line while other sockets come and go, so it is read until seen.
  if (!tv_testing::wait_until([&] { return lm__peer_end(local, peer).state == "01"; },
                              std::chrono::milliseconds(2000)))
    return false;
  drop();
  // After this end's close the manager's end waits in CLOSE_WAIT (08) until
  // the manager closes it; it then passes LAST_ACK (09) and goes.  Absence
  // counts only when three reads in a row agree, for the same reason.
  int absent = 0;
  return tv_testing::wait_until(
      [&] {
        std::string st = lm__peer_end(local, peer).state;
        if (st == "09") return true;
        absent = st.empty() ? absent + 1 : 0;
        return absent >= 3;
      },
      std::chrono::milliseconds(timeout_ms));
}

int LmClient::connect_only(const std::string& lm_name) {
  uint8_t addr[LM_ADDR_SIZE];
  int rc = lm_shm_lookup(lm_name, addr);
  if (rc != LM_OK) return rc;
  int fd = lm_connect(addr, getenv("TVANE_IP_VERSION"));
  if (fd < 0) return fd;
  drop();
  fd_ = fd;
  return LM_OK;
}

int LmClient::hello(const std::string& lm_name, const std::string& user, uint32_t pid) {
  int rc = connect_only(lm_name);
  if (rc != LM_OK) return rc;
  std::vector<uint8_t> msg;
  if ((rc = lm_encode_hello(pid, user, 1, 2, 3, msg)) != LM_OK) return rc;
  if ((rc = send_raw(msg)) != LM_OK) return rc;
  std::vector<uint8_t> frame;
  if ((rc = recv_frame(frame, 5000)) != LM_OK) return rc;
  lm_hello_reply r;
  if ((rc = lm_decode_hello_reply(frame.data(), frame.size(), r)) != LM_OK) return rc;
  slot_ = r.slot;
  return r.status;
}

int LmClient::send_raw(const std::vector<uint8_t>& bytes) {
  return lm_send_all(fd_, bytes.data(), bytes.size());
}

int LmClient::recv_frame(std::vector<uint8_t>& frame, int timeout_ms) {
  return lm_recv_frame(fd_, frame, 1 << 20, timeout_ms);
}

int LmClient::open(char mode, const std::vector<uint64_t>& idents, lm_open_reply& reply,
                   int timeout_ms) {
  std::vector<uint8_t> msg;
  int rc = lm_encode_open(uint32_t(slot_), mode, idents.data(), int(idents.size()),
                          int(idents.size()), msg);
  if (rc == LM_OK) rc = send_raw(msg);
  return rc == LM_OK ? open_wait(reply, timeout_ms) : rc;
}

int LmClient::open_wait(lm_open_reply& reply, int timeout_ms) {
  std::vector<uint8_t> frame;
  int rc = recv_frame(frame, timeout_ms);
  return rc == LM_OK ? lm_decode_open_reply(frame.data(), frame.size(), reply) : rc;
}

int LmClient::lock_send(const std::vector<lm_lock_pair>& pairs) {
  std::vector<uint8_t> msg;
  int rc = lm_encode_lock(uint32_t(slot_), pairs.data(), int(pairs.size()), msg);
  return rc == LM_OK ? send_raw(msg) : rc;
}

int LmClient::lock_wait(lm_lock_reply& reply, int timeout_ms) {
  std::vector<uint8_t> frame;
  int rc = recv_frame(frame, timeout_ms);
  return rc == LM_OK ? lm_decode_lock_reply(frame.data(), frame.size(), reply) : rc;
}

int LmClient::lock(const std::vector<lm_lock_pair>& pairs, lm_lock_reply& reply, int timeout_ms) {
  int rc = lock_send(pairs);
  return rc == LM_OK ? lock_wait(reply, timeout_ms) : rc;
}

int LmClient::free_files(const std::vector<int16_t>& ids) {
  std::vector<uint8_t> msg;
  lm_encode_free(uint32_t(slot_), ids.data(), int(ids.size()), msg);
  return send_raw(msg);
}

int LmClient::close_files(const std::vector<int16_t>& ids) {
  std::vector<uint8_t> msg;
  lm_encode_close(uint32_t(slot_), ids.data(), int(ids.size()), msg);
  return send_raw(msg);
}

int LmClient::trcommit(const std::string& log) {
  std::vector<uint8_t> msg;
  int rc = lm_encode_trcommit(uint32_t(slot_), log, msg);
  return rc == LM_OK ? send_raw(msg) : rc;
}

int LmClient::settime(long long seconds) {
  std::vector<uint8_t> msg;
  lm_encode_settime(uint32_t(slot_), seconds, msg);
  return send_raw(msg);
}

int LmClient::simple(uint32_t type) {
  std::vector<uint8_t> msg;
  int rc = lm_encode_simple(type, uint32_t(slot_), msg);
  return rc == LM_OK ? send_raw(msg) : rc;
}

bool LmClient::closed_by_peer(int timeout_ms) {
  struct pollfd pfd = {fd_, POLLIN, 0};
  for (;;) {
    int n = poll(&pfd, 1, timeout_ms);
    if (n <= 0) return false;
    char buf[256];
    ssize_t r = recv(fd_, buf, sizeof buf, 0);
    if (r == 0 || (r < 0 && errno == ECONNRESET)) return true;
    if (r < 0) return false;
  }
}
