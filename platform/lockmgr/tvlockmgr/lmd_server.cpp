// lmd_server.cpp: the lock manager's sockets and its one poll loop.
//
// The daemon listens on an ephemeral loopback port (IPv6 first, then IPv4,
// as TVANE_IP_VERSION allows), publishes the address in the shared-memory
// object of its name and serves every connection from one thread. Frames are
// bounded by the largest OPEN the file table allows; a connection that sends
// a malformed frame, breaks the protocol, or belongs to another user is
// closed, and only that one.
//
// A connection is accepted only from the daemon's own user or root. TCP has
// no peer credentials, so the owner of the peer's socket is read from the
// loopback socket table (/proc/net/tcp6, /proc/net/tcp):
//   sl  local_address rem_address st ... uid ...
// where the client's own entry (state 01, established) has local = the peer's
// address and port and remote = the address and port the daemon accepted on.
#include "lmd_server.h"

#include "lmd.h"
#include "lmd_peer.h"
#include "lockmgr/lm_net.h"
#include "lockmgr/lm_proto.h"
#include "os/file.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int64_t LMD_HELLO_WAIT_MS = 30000;  // a connection must greet within this
constexpr size_t LMD_MAX_OUTPUT = 4u << 20;   // unread replies before a connection is dropped
constexpr size_t LMD_MAX_CONNECTIONS = LMD_MAX_TASKS + 64;

bool lmd__peer_uid(const sockaddr_storage& peer, const sockaddr_storage& local, uid_t* uid) {
  // One lookup by the four-tuple where the kernel offers it; the table
  // scan below costs a line per socket on the host.
  int diag = lmd_peer_uid_diag(peer, local, uid);
  if (diag >= 0) return diag == 1;
  std::string want_local = lm_proc_net_addr(peer), want_rem = lm_proc_net_addr(local);
  const char* table = peer.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6";
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string sl, loc, rem, st, queues, timer, retr, uidtext;
    if (!(fields >> sl >> loc >> rem >> st >> queues >> timer >> retr >> uidtext)) continue;
    // Only the live client socket counts: a TIME_WAIT entry of the same
    // addresses belongs to no one (its uid reads 0).
    if (st != "01" || strcasecmp(loc.c_str(), want_local.c_str()) != 0 ||
        strcasecmp(rem.c_str(), want_rem.c_str()) != 0)
      continue;
    char* end = nullptr;
    unsigned long v = strtoul(uidtext.c_str(), &end, 10);
    if (end == uidtext.c_str() || *end) return false;
    *uid = uid_t(v);
    return true;
  }
  return false;
}

bool lmd__peer_allowed(int fd) {
  sockaddr_storage peer{}, local{};
  socklen_t pl = sizeof peer, ll = sizeof local;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) return false;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) return false;
  if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) return false;
  uid_t uid;
  if (!lmd__peer_uid(peer, local, &uid)) return false;
  return uid == geteuid() || uid == 0;
}

int lmd__listen(const char* ip_version, uint8_t addr[LM_ADDR_SIZE]) {
  int fams[2];
  int n = lm_ip_families(ip_version, fams);
  for (int i = 0; i < n; i++) {
    int fd = lm_listen_loopback(fams[i], SOCK_NONBLOCK, 128, addr);
    if (fd >= 0) return fd;
  }
  return -1;
}

// Publishes the address; an object left by a daemon that no longer answers
// is replaced, a live one is not.
int lmd__publish(const std::string& name, const uint8_t addr[LM_ADDR_SIZE]) {
  int rc = lm_shm_publish(name, addr);
  if (rc != LM_E_EXISTS) return rc;
  uint8_t old[LM_ADDR_SIZE];
  rc = lm_shm_lookup(name, old);
  if (rc == LM_E_TRUNCATED) {
    // Perhaps another daemon is writing it this moment.
    usleep(200000);
    rc = lm_shm_lookup(name, old);
  }
  if (rc == LM_OK) {
    int fd = lm_connect(old, nullptr);
    if (fd >= 0) {
      close(fd);
      return LM_E_EXISTS;
    }
    if (errno != ECONNREFUSED) return LM_E_EXISTS;
  } else if (rc != LM_E_TRUNCATED) {
    return rc == LM_E_NOENT ? lm_shm_publish(name, addr) : rc;
  }
  fprintf(stderr, "tvlockmgr: replacing the stale address of lock manager \"%s\"\n", name.c_str());
  lm_shm_remove(name);
  return lm_shm_publish(name, addr);
}

// Writes this process's id to path through a synced temporary beside it, so
// that a reader finds the old text or the whole new one.
bool lmd__write_pid(const std::string& path) {
  std::string tmp = path + ".tmp." + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string text = std::to_string(getpid()) + "\n";
  bool ok = os_write_full(fd, text.data(), text.size()) == 0 && os_fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    errno = e;
    return false;
  }
  return true;
}

// Removes the pid file while it names this process.
void lmd__remove_pid(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  if (in >> pid && pid == long(getpid())) unlink(path.c_str());
}

void lmd__flush(lmd_task* t) {
  while (!t->out.empty()) {
    ssize_t n = send(t->fd, t->out.data(), t->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      t->closing = true;
      t->out.clear();
      break;
    }
    t->out.erase(t->out.begin(), t->out.begin() + n);
  }
}

bool lmd__process(lmd_state& st, lmd_task* t, size_t max_frame, bool* progress = nullptr);

// Reads what the connection has and handles every complete frame. Returns
// false when the connection must go.
bool lmd__read(lmd_state& st, lmd_task* t, size_t max_frame) {
  uint8_t buf[65536];
  bool eof = false;
  for (;;) {
    ssize_t n = recv(t->fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      eof = true;
      break;
    }
    t->in.insert(t->in.end(), buf, buf + n);
    // A short read drained the socket for now; the level-triggered poll
    // reports whatever arrives next, so no call is spent on EAGAIN.
    if (t->in.size() >= max_frame || size_t(n) < sizeof buf) break;
  }
  return lmd__process(st, t, max_frame) && !eof;
}

// Handles the complete frames buffered for a task, up to one that must wait
// for its answer. Returns false when the connection must go.
bool lmd__process(lmd_state& st, lmd_task* t, size_t max_frame, bool* progress) {
  while (!t->pending && !t->closing) {
    size_t size = 0;
    int rc = lm_frame_size(t->in.data(), t->in.size(), max_frame, &size);
    if (rc == LM_E_TRUNCATED) break;
    if (rc != LM_OK) return false;
    if (t->in.size() < size) break;
    lm_request req;
    if (lm_decode_request(t->in.data(), size, max_frame, req) != LM_OK) return false;
    t->in.erase(t->in.begin(), t->in.begin() + ptrdiff_t(size));
    if (!lmd_handle(st, t, req)) return false;
    if (progress) *progress = true;
  }
  return true;
}

void lmd__drop(lmd_state& st, lmd_task* t) {
  close(t->fd);
  lmd_task_gone(st, t);
}

// Waits for the sockets as poll does.  While events follow each other within
// the spin time (a write lock handed on from holder to holder), the next one
// is first waited for awake; a longer wait sleeps as before.
int lmd__wait(std::vector<pollfd>& pfds, int timeout, bool* spin) {
  int64_t start = lm_now_ns();
  int n = 0;
  if (*spin && timeout != 0) {
    do n = poll(pfds.data(), pfds.size(), 0);
    while (n == 0 && lm_now_ns() - start < LM_SPIN_NS);
  }
  if (n == 0) n = poll(pfds.data(), pfds.size(), timeout);
  *spin = n > 0 && lm_may_spin() && lm_now_ns() - start <= LM_SPIN_NS;
  return n;
}

}  // namespace

int lmd_serve(const std::string& name, int max_files, const std::string& pid_file) {
  std::string shm;
  if (lm_shm_name(name, shm) != LM_OK) {
    fprintf(stderr, "tvlockmgr: invalid lock-manager name \"%s\"\n", name.c_str());
    return 2;
  }
  uint8_t addr[LM_ADDR_SIZE];
  int lfd = lmd__listen(getenv("TVANE_IP_VERSION"), addr);
  if (lfd < 0) {
    fprintf(stderr, "tvlockmgr: cannot listen on a loopback address: %s\n", strerror(errno));
    return 1;
  }

  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  int sfd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
  if (sfd < 0) {
    fprintf(stderr, "tvlockmgr: signalfd: %s\n", strerror(errno));
    close(lfd);
    return 1;
  }

  int rc = lmd__publish(name, addr);
  if (rc != LM_OK) {
    if (rc == LM_E_EXISTS)
      fprintf(stderr, "tvlockmgr: lock manager \"%s\" is already running\n", name.c_str());
    else if (rc == LM_E_UNTRUSTED)
      fprintf(stderr, "tvlockmgr: the address object of \"%s\" belongs to another user\n",
              name.c_str());
    else
      fprintf(stderr, "tvlockmgr: cannot publish the address of \"%s\": %s\n", name.c_str(),
              strerror(errno));
    close(sfd);
    close(lfd);
    return 1;
  }
  // Only the daemon that owns the name writes the pid file, so that it never
  // names one that lost the name and went away.
  if (!pid_file.empty() && !lmd__write_pid(pid_file)) {
    fprintf(stderr, "tvlockmgr: cannot write the pid file \"%s\": %s\n", pid_file.c_str(),
            strerror(errno));
    lm_shm_remove(name);
    close(sfd);
    close(lfd);
    return 1;
  }

  lmd_state st;
  st.max_files = max_files;
  size_t max_frame = lm_max_request_frame(max_files);
  bool running = true, spin = false;
  std::vector<pollfd> pfds;
  std::vector<uint32_t> keys;
  while (running) {
    pfds.clear();
    keys.clear();
    pfds.push_back({sfd, POLLIN, 0});
    pfds.push_back({lfd, POLLIN, 0});
    int64_t now = lmd_now_ms();
    int64_t wake = lmd_next_deadline(st);
    for (auto& [key, t] : st.tasks) {
      if (t->fd < 0) continue;
      short ev = POLLRDHUP;
      if (!t->pending && !t->closing) ev |= POLLIN;
      if (!t->out.empty()) ev |= POLLOUT;
      pfds.push_back({t->fd, ev, 0});
      keys.push_back(key);
      if (!t->greeted && (wake < 0 || t->hello_deadline_ms < wake)) wake = t->hello_deadline_ms;
    }
    int timeout = wake < 0 ? -1 : int(std::max<int64_t>(0, std::min<int64_t>(wake - now, 60000)));
    int n = lmd__wait(pfds, timeout, &spin);
    if (n < 0 && errno != EINTR) {
      fprintf(stderr, "tvlockmgr: poll: %s\n", strerror(errno));
      break;
    }
    if (n > 0 && (pfds[0].revents & POLLIN)) {
      signalfd_siginfo si;
      while (read(sfd, &si, sizeof si) > 0) running = false;
      if (!running) break;
    }
    if (n > 0 && (pfds[1].revents & POLLIN)) {
      for (;;) {
        int cfd = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (cfd < 0) break;
        size_t live = 0;
        for (auto& [key, t] : st.tasks) live += t->fd >= 0;
        if (live >= LMD_MAX_CONNECTIONS || !lmd__peer_allowed(cfd)) {
          close(cfd);
          continue;
        }
        int one = 1;
        setsockopt(cfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        lmd_task* t = lmd_task_new(st, cfd);
        t->hello_deadline_ms = lmd_now_ms() + LMD_HELLO_WAIT_MS;
      }
    }
    for (size_t i = 2; n > 0 && i < pfds.size(); i++) {
      auto it = st.tasks.find(keys[i - 2]);
      if (it == st.tasks.end() || pfds[i].revents == 0) continue;
      lmd_task* t = it->second.get();
      short re = pfds[i].revents;
      if (re & POLLIN) {
        if (!lmd__read(st, t, max_frame)) {
          lmd__drop(st, t);
          continue;
        }
      } else if (re & (POLLRDHUP | POLLHUP | POLLERR)) {
        lmd__drop(st, t);
        continue;
      }
    }
    // Any request may have answered other tasks' waiting requests; those
    // tasks may have further frames buffered behind the answered one.
    now = lmd_now_ms();
    lmd_expire(st, now);
    for (bool progress = true; progress;) {
      progress = false;
      std::vector<uint32_t> ready;
      for (auto& [key, t] : st.tasks)
        if (t->fd >= 0 && !t->pending && !t->closing && t->in.size() >= 4) ready.push_back(key);
      for (uint32_t key : ready) {
        auto it = st.tasks.find(key);
        if (it == st.tasks.end()) continue;
        if (!lmd__process(st, it->second.get(), max_frame, &progress)) {
          lmd__drop(st, it->second.get());
          progress = true;
        }
      }
    }
    std::vector<lmd_task*> gone;
    for (auto& [key, t] : st.tasks) {
      if (t->fd < 0) continue;
      lmd__flush(t.get());
      if ((t->closing && t->out.empty()) || t->out.size() > LMD_MAX_OUTPUT ||
          (!t->greeted && now >= t->hello_deadline_ms))
        gone.push_back(t.get());
    }
    for (lmd_task* t : gone) lmd__drop(st, t);
  }

  // The pid file goes first: a successor can write its own only once the
  // name is free again.
  if (!pid_file.empty()) lmd__remove_pid(pid_file);
  // Remove the object only while it still names this daemon.
  uint8_t cur[LM_ADDR_SIZE];
  if (lm_shm_lookup(name, cur) == LM_OK && memcmp(cur, addr, LM_ADDR_SIZE) == 0)
    lm_shm_remove(name);
  for (auto& [key, t] : st.tasks)
    if (t->fd >= 0) close(t->fd);
  close(sfd);
  close(lfd);
  return 0;
}
