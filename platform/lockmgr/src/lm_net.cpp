// lm_net.cpp: the lock manager's address object in shared memory and the
// socket helpers its clients and the daemon share (layout in lm_net.h).
#include "lockmgr/lm_net.h"

#include "lockmgr/lm_proto.h"
#include "os/file.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ctime>
#include <unistd.h>

int lm_shm_name(const std::string& lm_name, std::string& out) {
  if (lm_name.empty() || lm_name.size() > LM_NAME_MAX) return LM_E_NAME;
  for (unsigned char c : lm_name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return LM_E_NAME;
  }
  out = "/lockmgr_" + lm_name;
  return LM_OK;
}

int lm_shm_publish(const std::string& lm_name, const uint8_t addr[LM_ADDR_SIZE]) {
  std::string name;
  int rc = lm_shm_name(lm_name, name);
  if (rc != LM_OK) return rc;
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? LM_E_EXISTS : LM_E_IO;
  // The umask may have narrowed the mode; readers of other users need 0644.
  (void)fchmod(fd, 0644);
  if (os_write_full(fd, addr, LM_ADDR_SIZE) != 0) {
    int e = errno;
    close(fd);
    shm_unlink(name.c_str());
    errno = e;
    return LM_E_IO;
  }
  close(fd);
  return LM_OK;
}

int lm_shm_remove(const std::string& lm_name) {
  std::string name;
  int rc = lm_shm_name(lm_name, name);
  if (rc != LM_OK) return rc;
  if (shm_unlink(name.c_str()) != 0) return errno == ENOENT ? LM_E_NOENT : LM_E_IO;
  return LM_OK;
}

int lm_shm_lookup(const std::string& lm_name, uint8_t addr[LM_ADDR_SIZE]) {
  std::string name;
  int rc = lm_shm_name(lm_name, name);
  if (rc != LM_OK) return rc;
  int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT ? LM_E_NOENT : LM_E_IO;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return LM_E_IO;
  }
  if (st.st_uid != 0 && st.st_uid != geteuid()) {
    close(fd);
    return LM_E_UNTRUSTED;
  }
  if (st.st_size < off_t(LM_ADDR_SIZE)) {
    close(fd);
    return LM_E_TRUNCATED;
  }
  // A read, not a mapping: every database open looks the address up, and
  // unmapping costs a TLB shootdown on each CPU the process ran on.
  ssize_t got = os_pread_full(fd, addr, LM_ADDR_SIZE, 0);
  close(fd);
  if (got < 0) return LM_E_IO;
  if (got < ssize_t(LM_ADDR_SIZE)) return LM_E_TRUNCATED;
  return LM_OK;
}

int lm_addr_encode(const struct sockaddr* sa, socklen_t len, uint8_t addr[LM_ADDR_SIZE]) {
  memset(addr, 0, LM_ADDR_SIZE);
  if (sa->sa_family == AF_INET && len >= socklen_t(sizeof(sockaddr_in))) {
    sockaddr_in in;
    memcpy(&in, sa, sizeof in);
    lm_put_u16(addr, LM_FAMILY_IPV4);
    memcpy(addr + 2, &in.sin_port, 2);
    memcpy(addr + 4, &in.sin_addr, 4);
    return LM_OK;
  }
  if (sa->sa_family == AF_INET6 && len >= socklen_t(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6;
    memcpy(&in6, sa, sizeof in6);
    lm_put_u16(addr, LM_FAMILY_IPV6);
    memcpy(addr + 2, &in6.sin6_port, 2);
    memcpy(addr + 4, &in6.sin6_flowinfo, 4);
    memcpy(addr + 8, &in6.sin6_addr, 16);
    lm_put_u32(addr + 24, in6.sin6_scope_id);
    return LM_OK;
  }
  return LM_E_FAMILY;
}

int lm_addr_decode(const uint8_t addr[LM_ADDR_SIZE], struct sockaddr_storage* ss, socklen_t* len) {
  memset(ss, 0, sizeof *ss);
  uint16_t fam = lm_get_u16(addr);
  if (fam == LM_FAMILY_IPV4) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    memcpy(&in.sin_port, addr + 2, 2);
    memcpy(&in.sin_addr, addr + 4, 4);
    memcpy(ss, &in, sizeof in);
    *len = sizeof in;
    return LM_OK;
  }
  if (fam == LM_FAMILY_IPV6) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    memcpy(&in6.sin6_port, addr + 2, 2);
    memcpy(&in6.sin6_flowinfo, addr + 4, 4);
    memcpy(&in6.sin6_addr, addr + 8, 16);
    in6.sin6_scope_id = lm_get_u32(addr + 24);
    memcpy(ss, &in6, sizeof in6);
    *len = sizeof in6;
    return LM_OK;
  }
  return LM_E_FAMILY;
}

int lm_ip_families(const char* ip_version, int fams[2]) {
  if (ip_version && strcmp(ip_version, "4") == 0) {
    fams[0] = AF_INET;
    return 1;
  }
  if (ip_version && strcmp(ip_version, "6") == 0) {
    fams[0] = AF_INET6;
    return 1;
  }
  fams[0] = AF_INET6;
  fams[1] = AF_INET;
  return 2;
}

int lm_send_all(int fd, const void* buf, size_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  while (len > 0) {
    ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LM_E_IO;
    }
    p += n;
    len -= size_t(n);
  }
  return LM_OK;
}

namespace {

int lm__recv_exact(int fd, uint8_t* p, size_t len) {
  while (len > 0) {
    ssize_t n = recv(fd, p, len, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LM_E_IO;
    if (n == 0) return LM_E_CLOSED;
    p += n;
    len -= size_t(n);
  }
  return LM_OK;
}

}  // namespace

int lm_recv_frame(int fd, std::vector<uint8_t>& frame, size_t max_body, int timeout_ms) {
  if (timeout_ms >= 0) {
    struct pollfd pfd = {fd, POLLIN, 0};
    int n;
    do n = poll(&pfd, 1, timeout_ms);
    while (n < 0 && errno == EINTR);
    if (n < 0) return LM_E_IO;
    if (n == 0) return LM_E_TIMEOUT;
  }
  uint8_t len[4];
  int rc = lm__recv_exact(fd, len, 4);
  if (rc != LM_OK) return rc;
  uint32_t body = lm_get_u32(len);
  if (body > max_body) return LM_E_TOO_LONG;
  frame.resize(4 + size_t(body));
  memcpy(frame.data(), len, 4);
  return lm__recv_exact(fd, frame.data() + 4, body);
}

int lm_connect(const uint8_t addr[LM_ADDR_SIZE], const char* ip_version) {
  sockaddr_storage ss;
  socklen_t len;
  int rc = lm_addr_decode(addr, &ss, &len);
  if (rc != LM_OK) return rc;
  int fams[2];
  int nfam = lm_ip_families(ip_version, fams);
  bool allowed = false;
  for (int i = 0; i < nfam; i++) allowed |= fams[i] == ss.ss_family;
  if (!allowed) return LM_E_FAMILY;
  int fd = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return LM_E_IO;
  int r = connect(fd, reinterpret_cast<sockaddr*>(&ss), len);
  if (r < 0 && errno == EINTR) {
    // The connection goes on in the background: wait for its outcome.
    struct pollfd pfd = {fd, POLLOUT, 0};
    int n;
    do n = poll(&pfd, 1, -1);
    while (n < 0 && errno == EINTR);
    int err = 0;
    socklen_t el = sizeof err;
    if (n < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) != 0) err = errno;
    r = err ? -1 : 0;
    if (err) errno = err;
  }
  if (r < 0) {
    int e = errno;
    close(fd);
    errno = e;
    return LM_E_IO;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int lm_listen_loopback(int family, int sock_flags, int backlog, uint8_t addr[LM_ADDR_SIZE]) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | sock_flags, 0);
  if (fd < 0) return -1;
  sockaddr_storage ss{};
  socklen_t len;
  if (family == AF_INET6) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_loopback;
    memcpy(&ss, &in6, sizeof in6);
    len = sizeof in6;
  } else {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    memcpy(&ss, &in, sizeof in);
    len = sizeof in;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0 && listen(fd, backlog) == 0) {
    len = sizeof ss;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0 &&
        lm_addr_encode(reinterpret_cast<sockaddr*>(&ss), len, addr) == LM_OK)
      return fd;
  }
  close(fd);
  return -1;
}

int64_t lm_now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool lm_may_spin() {
  static const bool many = [] {
    // The raw call: the library's wrapper sits alone in a page of its code
    // that a short command would map for it alone.  The kernel fills only
    // its own mask's bytes.
    cpu_set_t set;
    CPU_ZERO(&set);
    return syscall(SYS_sched_getaffinity, 0, sizeof set, &set) > 0 && CPU_COUNT(&set) > 1;
  }();
  return many;
}

std::string lm_proc_net_addr(const struct sockaddr_storage& ss) {
  char buf[64];
  if (ss.ss_family == AF_INET) {
    sockaddr_in in;
    memcpy(&in, &ss, sizeof in);
    uint32_t a;
    memcpy(&a, &in.sin_addr, 4);
    snprintf(buf, sizeof buf, "%08X:%04X", a, ntohs(in.sin_port));
  } else {
    sockaddr_in6 in6;
    memcpy(&in6, &ss, sizeof in6);
    uint32_t w[4];
    memcpy(w, &in6.sin6_addr, 16);
    snprintf(buf, sizeof buf, "%08X%08X%08X%08X:%04X", w[0], w[1], w[2], w[3],
             ntohs(in6.sin6_port));
  }
  return buf;
}

int lm_pid_serves(const std::string& lm_name, pid_t pid) {
  uint8_t addr[LM_ADDR_SIZE];
  int rc = lm_shm_lookup(lm_name, addr);
  if (rc != LM_OK) return rc;
  sockaddr_storage ss{};
  socklen_t len = 0;
  rc = lm_addr_decode(addr, &ss, &len);
  if (rc != LM_OK) return rc;
  if (pid <= 0) return 0;
  // The listening socket's inode: its table line has the published address
  // as local address and state 0A (listening).
  std::string want = lm_proc_net_addr(ss), text;
  int fd = os_open(ss.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6", O_RDONLY, 0);
  if (fd < 0) return 0;
  rc = os_read_all(fd, text);
  close(fd);
  if (rc != 0) return 0;
  std::istringstream table(text);
  std::string line, inode;
  std::getline(table, line);  // column titles
  while (inode.empty() && std::getline(table, line)) {
    std::istringstream fields(line);
    std::string sl, loc, rem, st, queues, timer, retr, uid, timeout, ino;
    if (!(fields >> sl >> loc >> rem >> st >> queues >> timer >> retr >> uid >> timeout >> ino))
      continue;
    if (st == "0A" && strcasecmp(loc.c_str(), want.c_str()) == 0 && ino != "0") inode = ino;
  }
  if (inode.empty()) return 0;
  std::string socket = "socket:[" + inode + "]", fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (!dir) return 0;
  int found = 0;
  while (!found) {
    dirent* e = readdir(dir);
    if (!e) break;
    char target[128];
    ssize_t n = readlinkat(dirfd(dir), e->d_name, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    found = socket == target;
  }
  closedir(dir);
  return found;
}
