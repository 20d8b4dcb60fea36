// lm_fake.cpp: the scripted lock-manager listener (see lm_fake.h). One
// background thread polls the listener, the connections and a wake pipe.
#include "testing/lm_fake.h"

#include "lockmgr/lm_net.h"
#include "lockmgr/lm_proto.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace {
constexpr size_t LM_FAKE_MAX_FRAME = 1u << 20;
}

LmFake::LmFake(std::string name, int family) : name_(std::move(name)), family_(family) {}

LmFake::~LmFake() {
  stop();
}

int LmFake::start() {
  int fams[2];
  int n = 1;
  if (family_ == 0) {
    n = lm_ip_families(getenv("TVANE_IP_VERSION"), fams);
  } else {
    fams[0] = family_;
  }
  uint8_t addr[LM_ADDR_SIZE];
  for (int i = 0; i < n && listen_fd_ < 0; i++)
    listen_fd_ = lm_listen_loopback(fams[i], 0, 16, addr);
  if (listen_fd_ < 0) return LM_E_IO;
  int rc = lm_shm_publish(name_, addr);
  if (rc != LM_OK) {
    close(listen_fd_);
    listen_fd_ = -1;
    return rc;
  }
  published_ = true;
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    stop();
    return LM_E_IO;
  }
  thread_ = std::thread([this] { run(); });
  return LM_OK;
}

void LmFake::stop() {
  if (thread_.joinable()) {
    char b = 1;
    (void)!write(wake_[1], &b, 1);
    thread_.join();
  }
  for (int& fd : wake_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
  if (published_) lm_shm_remove(name_);
  published_ = false;
}

void LmFake::reply(std::vector<uint8_t> frame) {
  std::lock_guard<std::mutex> g(mu_);
  script_.push_back({Step::Reply, std::move(frame)});
}

void LmFake::reply_split(std::vector<uint8_t> frame, size_t first, int pause_ms) {
  std::lock_guard<std::mutex> g(mu_);
  first = std::min(first, frame.size());
  script_.push_back({Step::Reply, std::move(frame), first, pause_ms});
}

void LmFake::silence() {
  std::lock_guard<std::mutex> g(mu_);
  script_.push_back({Step::Silence, {}});
}

void LmFake::close_connection() {
  std::lock_guard<std::mutex> g(mu_);
  script_.push_back({Step::Close, {}});
}

std::vector<LmFake::Received> LmFake::received() const {
  std::lock_guard<std::mutex> g(mu_);
  return received_;
}

bool LmFake::wait_for(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> g(mu_);
  return cv_.wait_for(g, std::chrono::milliseconds(timeout_ms),
                      [&] { return received_.size() >= count; });
}

int LmFake::connections() const {
  std::lock_guard<std::mutex> g(mu_);
  return conn_count_;
}

// Records the frame and plays the script for it. False: close the connection.
bool LmFake::on_frame(Conn& c, std::vector<uint8_t> frame) {
  uint32_t type = frame.size() >= 12 ? lm_get_u32(frame.data() + 8) : 0;
  Step step{Step::Silence, {}};
  {
    std::lock_guard<std::mutex> g(mu_);
    received_.push_back({c.index, std::move(frame)});
    cv_.notify_all();
    if (type != LM_HELLO && type != LM_OPEN && type != LM_LOCK) return true;
    if (script_.empty()) return false;
    step = std::move(script_.front());
    script_.pop_front();
  }
  if (step.kind == Step::Close) return false;
  if (step.kind == Step::Reply) {
    if (step.pause_ms > 0) {
      if (step.first && lm_send_all(c.fd, step.bytes.data(), step.first) != LM_OK) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(step.pause_ms));
    } else {
      step.first = 0;
    }
    return lm_send_all(c.fd, step.bytes.data() + step.first, step.bytes.size() - step.first) ==
           LM_OK;
  }
  return true;
}

void LmFake::run() {
  std::vector<Conn> conns;
  for (;;) {
    std::vector<pollfd> pfds = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (auto& c : conns) pfds.push_back({c.fd, POLLIN, 0});
    if (poll(pfds.data(), pfds.size(), -1) < 0 && errno != EINTR) break;
    if (pfds[0].revents) break;
    if (pfds[1].revents & POLLIN) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::lock_guard<std::mutex> g(mu_);
        conns.push_back({fd, conn_count_++, {}});
      }
    }
    std::vector<int> dead;
    for (size_t i = 2; i < pfds.size(); i++) {
      if (!pfds[i].revents) continue;
      Conn& c = conns[i - 2];
      uint8_t buf[4096];
      ssize_t n = recv(c.fd, buf, sizeof buf, 0);
      if (n <= 0) {
        dead.push_back(c.fd);
        continue;
      }
      c.in.insert(c.in.end(), buf, buf + n);
      for (;;) {
        size_t size = 0;
        int rc = lm_frame_size(c.in.data(), c.in.size(), LM_FAKE_MAX_FRAME, &size);
        if (rc == LM_E_TRUNCATED || (rc == LM_OK && c.in.size() < size)) break;
        if (rc != LM_OK) {
          dead.push_back(c.fd);
          break;
        }
        std::vector<uint8_t> frame(c.in.begin(), c.in.begin() + ptrdiff_t(size));
        c.in.erase(c.in.begin(), c.in.begin() + ptrdiff_t(size));
        if (!on_frame(c, std::move(frame))) {
          dead.push_back(c.fd);
          break;
        }
      }
    }
    for (int fd : dead) {
      for (auto it = conns.begin(); it != conns.end(); ++it) {
        if (it->fd == fd) {
          close(fd);
          conns.erase(it);
          break;
        }
      }
    }
  }
  for (auto& c : conns) close(c.fd);
}
