// tvrgyd - the registry service of a host with several users.
//
//   tvrgyd [--read-timeout-ms N] [--idle-timeout-ms N]
//
// Run as the registry's owner (or root).  Listens on the Unix stream socket
// $TOLVANE_HOME/var/rgy.sock (folder 0755, socket 0666) and serves the
// registry's changes and tag-password checks for users who may not write
// its files, deciding each one for the peer's uid as the socket reports it
// (SO_PEERCRED).  One thread polls every connection; a record must arrive
// whole within the read time-out, and a connection quiet for the idle
// time-out is closed.  A malformed record is answered with an error and its
// connection closed.  Cursors belong to their connection and close with it.
// SIGTERM or SIGINT stop it and remove the socket.  Exit status 0 after a
// stop, 2 when it cannot start (another instance, not the owner, ...).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "os/replace.h"
#include "rgy_file.h"
#include "rgy_service.h"
#include "rgy_wire.h"

namespace {

using rgy::wire::Record;
using rgy::wire::Writer;

constexpr size_t kMaxConnections = 4000;
constexpr int kFreeChecks = 3;  // failed password checks before the rate limit

volatile sig_atomic_t g_stop = 0;
void on_stop(int) {
  g_stop = 1;
}

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct Conn {
  int fd = -1;
  rgy::Caller peer;
  std::string in;   // bytes of the record being read
  std::string out;  // answer bytes not yet sent
  size_t out_off = 0;
  bool closing = false;      // close once out is sent
  int64_t record_start = 0;  // when the first byte of the pending record came (0: none)
  int64_t last_active = 0;
  std::set<rgy_cursor_t> cursors;
};

struct Failures {
  int count = 0;
  int64_t last_ms = 0;
};

class Server {
 public:
  Server(int listen_fd, std::string socket_path, int read_timeout_ms, int idle_timeout_ms)
      : listen_fd_(listen_fd),
        socket_path_(std::move(socket_path)),
        read_timeout_ms_(read_timeout_ms),
        idle_timeout_ms_(idle_timeout_ms) {}
  void run();

 private:
  void accept_all();
  void on_readable(Conn& c);
  void process(Conn& c);
  void on_writable(Conn& c);
  void handle(Conn& c, const std::string& bytes);
  std::string dispatch(Conn& c, const Record& r);
  std::string search(Conn& c, const Record& r);
  std::string check_password(Conn& c, const Record& r);
  void drop(Conn& c);
  static std::string answer(int32_t status, const std::string& detail) {
    return Writer(static_cast<uint32_t>(status)).text(detail).finish();
  }
  void fail(Conn& c, const std::string& why) {
    c.out += answer(RGY_ST_BAD_ARG, why);
    c.closing = true;
    c.in.clear();
  }

  int listen_fd_;
  std::string socket_path_;
  int read_timeout_ms_, idle_timeout_ms_;
  std::map<int, std::unique_ptr<Conn>> conns_;
  std::map<uid_t, Failures> failures_;
  int64_t accept_paused_until_ = 0;
};

void Server::drop(Conn& c) {
  const int fd = c.fd;
  for (rgy_cursor_t cur : c.cursors) rgy_close_cursor(&cur);
  close(fd);
  conns_.erase(fd);  // c is gone after this
}

void Server::accept_all() {
  while (true) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: the rest wait in the backlog a moment rather
      // than spin the loop.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        accept_paused_until_ = now_ms() + 100;
      return;
    }
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (conns_.size() >= kMaxConnections ||
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
      close(fd);
      continue;
    }
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->peer.uid = cred.uid;
    c->peer.gid = cred.gid;
    c->last_active = now_ms();
    conns_[fd] = std::move(c);
  }
}

void Server::on_readable(Conn& c) {
  char buf[65536];
  while (!c.closing) {
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      // The peer closed: a record cut short is answered, if it still listens.
      if (!c.in.empty())
        fail(c, "truncated record");
      else
        c.closing = true;
      return;
    }
    c.last_active = now_ms();
    if (c.in.empty()) c.record_start = c.last_active;
    c.in.append(buf, static_cast<size_t>(n));
    process(c);
    // A short read took all there was: poll says when more comes.
    if (!c.out.empty() || static_cast<size_t>(n) < sizeof buf) return;
  }
}

void Server::process(Conn& c) {
  // One record at a time: the next waits until its predecessor's answer is
  // sent, so a client that does not read is not served more.
  while (!c.closing && c.out.empty() && c.in.size() >= rgy::wire::kHeadSize) {
    uint32_t len = 0;
    std::string why;
    if (rgy::wire::read_head(reinterpret_cast<const uint8_t*>(c.in.data()), rgy::wire::kRequestCap,
                             &len, &why)) {
      fail(c, why);
      break;
    }
    const size_t whole = rgy::wire::kHeadSize + len;
    if (c.in.size() < whole) break;
    std::string record = c.in.substr(0, whole);
    explicit_bzero(c.in.data(), whole);
    c.in.erase(0, whole);
    c.record_start = c.in.empty() ? 0 : now_ms();
    handle(c, record);
    explicit_bzero(record.data(), record.size());
    // Most answers go out at once, without another turn of the loop.
    on_writable(c);
  }
}

void Server::on_writable(Conn& c) {
  while (c.out_off < c.out.size()) {
    ssize_t n = send(c.fd, c.out.data() + c.out_off, c.out.size() - c.out_off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      c.out.clear();
      c.out_off = 0;
      c.closing = true;
      c.in.clear();
      return;
    }
    c.out_off += static_cast<size_t>(n);
    c.last_active = now_ms();
  }
  c.out.clear();
  c.out_off = 0;
}

void Server::handle(Conn& c, const std::string& bytes) {
  Record r;
  std::string why;
  if (rgy::wire::read_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                             rgy::wire::kRequestCap, &r, &why) ||
      rgy::wire::check_request(r, &why)) {
    fail(c, why);
    return;
  }
  rgy::set_caller(&c.peer);
  c.out += dispatch(c, r);
  rgy::set_caller(nullptr);
  for (rgy::wire::Item& item : r.items) explicit_bzero(item.bytes.data(), item.bytes.size());
}

std::string Server::check_password(Conn& c, const Record& r) {
  int32_t kind = 0;
  std::string password, why;
  bool null = false;
  rgy::wire::get_i32(r, 0, &kind, &why);
  rgy::wire::get_text(r, 1, &password, &null, &why);
  Failures& f = failures_[c.peer.uid];
  const int64_t now = now_ms();
  // After a few failures, one check a second per user: guessing stays slow.
  if (f.count >= kFreeChecks && now - f.last_ms < 1000)
    return answer(RGY_ST_DENIED, "too many failed registry password checks; try again in a second");
  int32_t st = rgy_chk_tag_priv(kind, null ? nullptr : password.c_str());
  explicit_bzero(password.data(), password.size());
  if (st == RGY_ST_DENIED) {
    f.count++;
    f.last_ms = now;
  } else if (st == 0) {
    f.count = 0;
    c.peer.tag_priv = true;
  }
  return answer(st, st ? rgy_last_error() : "");
}

std::string Server::search(Conn& c, const Record& r) {
  int32_t cls = 0, field = 0, max = 0;
  std::string region, text, why;
  bool region_null = false;
  uint64_t cursor = 0;
  const bool by_string = r.word == rgy::wire::kFindByString;
  rgy::wire::get_i32(r, 0, &cls, &why);
  rgy::wire::get_text(r, 1, &region, &region_null, &why);
  size_t i = 2;
  if (by_string) {
    rgy::wire::get_i32(r, i++, &field, &why);
    rgy::wire::get_text(r, i++, &text, nullptr, &why);
  }
  rgy::wire::get_u64(r, i++, &cursor, &why);
  rgy::wire::get_i32(r, i, &max, &why);
  // Only this connection's own cursors go on.
  if (cursor && !c.cursors.count(cursor))
    return answer(RGY_ST_BAD_CURSOR, "unknown registry cursor");
  if (max > rgy::wire::kBatchMax) max = rgy::wire::kBatchMax;
  std::vector<rgy_entry_t> slots(max > 0 ? static_cast<size_t>(max) : 1);
  int32_t count = 0;
  rgy_cursor_t cur = cursor;
  const char* reg = region_null ? nullptr : region.c_str();
  int32_t st = by_string ? rgy_findbystring_entry(cls, nullptr, reg, field, text.c_str(), &cur, max,
                                                  slots.data(), &count)
                         : rgy_get_entry(cls, nullptr, reg, &cur, max, slots.data(), &count);
  if (cursor && cur == 0) c.cursors.erase(cursor);
  if (st) {
    if (cur) {
      rgy_close_cursor(&cur);
      c.cursors.erase(cursor);
    }
    return answer(st, rgy_last_error());
  }
  bool ended = false;
  if (cur) {
    ended = rgy::cursor_ended(cur);
    if (ended) {
      rgy_cursor_t done = cur;
      rgy_close_cursor(&done);
      c.cursors.erase(cur);
    } else {
      c.cursors.insert(cur);
    }
  }
  Writer w(0);
  w.text("").u64(cur).i32(ended ? 1 : 0);
  for (int32_t k = 0; k < count; k++) {
    w.entry(*slots[k]);
    rgy_delete_entry(&slots[k]);
  }
  return w.finish();
}

std::string Server::dispatch(Conn& c, const Record& r) {
  using namespace rgy::wire;
  int32_t cls = 0, n = 0;
  std::string why, text, region;
  bool null = false;
  rgy_entry_s e;
  int32_t st = 0;
  switch (r.word) {
    case kAdd:
    case kRemoveEntry:
      get_i32(r, 0, &cls, &why);
      get_entry(r, 1, &e, &why);
      st = r.word == kAdd ? rgy_add_entry(cls, &e) : rgy_remove_entry(cls, nullptr, &e);
      break;
    case kRemoveByString:
      get_i32(r, 0, &cls, &why);
      get_text(r, 1, &region, &null, &why);
      get_i32(r, 2, &n, &why);
      get_text(r, 3, &text, nullptr, &why);
      st = rgy_remove_by_string(cls, nullptr, null ? nullptr : region.c_str(), n, text.c_str());
      break;
    case kChkTagPriv:
      return check_password(c, r);
    case kSetTagPassword:
      get_text(r, 0, &text, nullptr, &why);
      st = rgy_set_tag_password(text.c_str());
      explicit_bzero(text.data(), text.size());
      break;
    case kChangeServerType:
      get_i32(r, 0, &n, &why);
      st = rgy_change_server_type(n);
      break;
    case kGetEntry:
    case kFindByString:
      return search(c, r);
    case kCloseCursor: {
      uint64_t cur = 0;
      get_u64(r, 0, &cur, &why);
      if (!c.cursors.count(cur)) return answer(RGY_ST_BAD_CURSOR, "unknown registry cursor");
      c.cursors.erase(cur);
      rgy_cursor_t word = cur;
      st = rgy_close_cursor(&word);
      break;
    }
    case kStatus:
      return Writer(0)
          .text("")
          .i32(static_cast<int32_t>(getpid()))
          .i32(static_cast<int32_t>(geteuid()))
          .i32(static_cast<int32_t>(conns_.size()))
          .text(socket_path_)
          .finish();
  }
  return answer(st, st ? rgy_last_error() : "");
}

void Server::run() {
  std::vector<struct pollfd> fds;
  while (!g_stop) {
    const int64_t now = now_ms();
    // Time-outs: a record left half-sent, or a connection left idle.
    std::vector<int> expired;
    int64_t next_deadline = now + idle_timeout_ms_;
    for (auto& [fd, c] : conns_) {
      // A peer that does not read its answer is as slow as one that stops
      // half-way through its record.
      const int64_t deadline = !c->out.empty()   ? c->last_active + read_timeout_ms_
                               : c->record_start ? c->record_start + read_timeout_ms_
                                                 : c->last_active + idle_timeout_ms_;
      if (deadline <= now)
        expired.push_back(fd);
      else if (deadline < next_deadline)
        next_deadline = deadline;
    }
    for (int fd : expired) drop(*conns_[fd]);
    fds.clear();
    fds.push_back({listen_fd_, static_cast<short>(now < accept_paused_until_ ? 0 : POLLIN), 0});
    if (now < accept_paused_until_ && accept_paused_until_ < next_deadline)
      next_deadline = accept_paused_until_;
    for (auto& [fd, c] : conns_)
      fds.push_back({fd, static_cast<short>(c->out.empty() ? POLLIN : POLLOUT), 0});
    int64_t wait = next_deadline - now;
    if (wait < 0) wait = 0;
    if (wait > 60000) wait = 60000;
    const struct timespec ts = {static_cast<time_t>(wait / 1000),
                                static_cast<long>(wait % 1000) * 1000000};
    // The stop signals are let in only while waiting, so none is missed
    // between the check of g_stop and the wait.
    sigset_t open_mask;
    sigemptyset(&open_mask);
    int r = ppoll(fds.data(), fds.size(), &ts, &open_mask);
    if (r < 0) {
      if (errno == EINTR) continue;
      perror("tvrgyd: ppoll");
      return;
    }
    for (size_t i = 1; i < fds.size(); i++) {
      if (!fds[i].revents) continue;
      auto it = conns_.find(fds[i].fd);
      if (it == conns_.end()) continue;
      Conn& c = *it->second;
      if (fds[i].revents & POLLOUT)
        on_writable(c);
      else if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
        on_readable(c);
      if (c.out.empty()) {
        if (c.closing)
          drop(c);
        else
          process(c);  // records that waited behind an answer
      }
    }
    if (fds[0].revents & POLLIN) accept_all();
  }
}

int usage() {
  fputs("usage: tvrgyd [--read-timeout-ms N] [--idle-timeout-ms N]\n", stderr);
  return 2;
}

bool number_arg(const char* text, int* out) {
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (!*text || *end || v < 1 || v > 24L * 3600 * 1000) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int read_timeout_ms = 5000, idle_timeout_ms = 600 * 1000;
  for (int i = 1; i < argc; i++) {
    int* target = strcmp(argv[i], "--read-timeout-ms") == 0   ? &read_timeout_ms
                  : strcmp(argv[i], "--idle-timeout-ms") == 0 ? &idle_timeout_ms
                                                              : nullptr;
    if (!target || i + 1 >= argc || !number_arg(argv[++i], target)) return usage();
  }
  rgy::set_serving();
  if (!rgy::process_privileged()) {
    fprintf(stderr, "tvrgyd: run it as the registry's owner or root\n");
    return 2;
  }
  std::string path;
  if (rgy::service_socket(&path)) {
    fprintf(stderr, "tvrgyd: %s\n", rgy_last_error());
    return 2;
  }
  std::string folder = path.substr(0, path.rfind('/'));
  if (rgy::make_dirs(folder) != 0) {
    fprintf(stderr, "tvrgyd: %s\n", rgy_last_error());
    return 2;
  }
  // One service per product home: the lock is held for the daemon's life.
  const std::string lock_path = path + ".lock";
  int lock_fd = os_lock_file(lock_path.c_str(), 0644, 0);
  if (lock_fd < 0) {
    if (errno == EAGAIN)
      fprintf(stderr, "tvrgyd: already running for %s\n", path.c_str());
    else
      fprintf(stderr, "tvrgyd: cannot lock %s: %s\n", lock_path.c_str(), strerror(errno));
    return 2;
  }
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    fprintf(stderr, "tvrgyd: socket path too long: %s\n", path.c_str());
    return 2;
  }
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // A socket left by a killed instance goes; anything else there is refused.
  struct stat sb;
  if (lstat(path.c_str(), &sb) == 0) {
    if (!S_ISSOCK(sb.st_mode)) {
      fprintf(stderr, "tvrgyd: %s exists and is not a socket\n", path.c_str());
      return 2;
    }
    unlink(path.c_str());
  }
  int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (lfd < 0 || bind(lfd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 ||
      chmod(path.c_str(), 0666) != 0 || listen(lfd, 512) != 0) {
    fprintf(stderr, "tvrgyd: cannot listen on %s: %s\n", path.c_str(), strerror(errno));
    return 2;
  }
  if (chmod(folder.c_str(), 0755) != 0) {
    fprintf(stderr, "tvrgyd: cannot open %s to every user: %s\n", folder.c_str(), strerror(errno));
    return 2;
  }
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  fprintf(stderr, "tvrgyd: serving %s (pid %ld)\n", path.c_str(), static_cast<long>(getpid()));
  Server server(lfd, path, read_timeout_ms, idle_timeout_ms);
  server.run();
  unlink(path.c_str());
  close(lfd);
  close(lock_fd);
  fprintf(stderr, "tvrgyd: stopped\n");
  return 0;
}
