// lm_test_client.cpp: the daemon harness and protocol client of the tests.
#include "lm_test_client.h"

#include "lockmgr/lm_net.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string lm__bin() {
  const char* env = getenv("TOLVANE_BIN");
  return std::string(env && *env ? env : TOLVANE_BIN) + "/tvlockmgr";
}

pid_t lm__spawn(const std::vector<std::string>& args) {
  std::string bin = lm__bin();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(bin.c_str()));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, bin.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int lm__wait(pid_t pid, int timeout_ms) {
  for (int waited = 0; waited <= timeout_ms; waited += 10) {
    int status;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 && errno == ECHILD) return -2;  // already reaped by the test
    usleep(10000);
  }
  return -1;
}

}  // namespace

std::string LmDaemon::unique_name(const char* tag) {
  static std::atomic<int> n{0};
  return std::string("t") + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(n++);
}

LmDaemon::LmDaemon(std::vector<std::string> extra, std::string name)
    : name_(name.empty() ? unique_name("lm") : name) {
  std::vector<std::string> args = {"-name", name_};
  args.insert(args.end(), extra.begin(), extra.end());
  pid_ = lm__spawn(args);
  if (pid_ < 0) return;
  uint8_t addr[LM_ADDR_SIZE];
  for (int i = 0; i < 500; i++) {
    // Ready once its published address answers (an object may be stale).
    if (lm_shm_lookup(name_, addr) == LM_OK) {
      int fd = lm_connect(addr, nullptr);
      if (fd >= 0) {
        close(fd);
        ready_ = true;
        return;
      }
    }
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    usleep(10000);
  }
}

LmDaemon::~LmDaemon() {
  stop();
}

int LmDaemon::stop(int sig) {
  if (pid_ < 0) return -1;
  kill(pid_, sig);
  int rc = lm__wait(pid_, 10000);
  if (rc == -1) {
    kill(pid_, SIGKILL);
    lm__wait(pid_, 10000);
  }
  pid_ = -1;
  return rc;
}

int LmDaemon::run_to_end(const std::vector<std::string>& args, int timeout_ms) {
  pid_t pid = lm__spawn(args);
  if (pid < 0) return -1;
  int rc = lm__wait(pid, timeout_ms);
  if (rc < 0) {
    kill(pid, SIGKILL);
    lm__wait(pid, 10000);
  }
  return rc;
}

LmClient::~LmClient() {
  drop();
}

void LmClient::drop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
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
