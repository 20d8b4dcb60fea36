// lmd_peer.cpp: the owner of a loopback peer's socket through the kernel's
// socket-diagnostics interface.
//
// One request names the connection's four-tuple and the kernel answers from
// its socket hash, so the cost does not grow with the number of sockets on
// the host (the loopback socket table, by contrast, is printed whole, and a
// busy client leaves thousands of TIME_WAIT entries in it).
#include "lmd_peer.h"

#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Fills the id's port and address from a socket address of the family.
void lmd__diag_end(const sockaddr_storage& ss, __be16* port, __be32 addr[4]) {
  memset(addr, 0, 16);
  if (ss.ss_family == AF_INET) {
    sockaddr_in in;
    memcpy(&in, &ss, sizeof in);
    *port = in.sin_port;
    memcpy(addr, &in.sin_addr, 4);
  } else {
    sockaddr_in6 in6;
    memcpy(&in6, &ss, sizeof in6);
    *port = in6.sin6_port;
    memcpy(addr, &in6.sin6_addr, 16);
  }
}

// The daemon's one query socket, opened on first use and kept: each
// connection then costs one send and one receive.
int lmd__diag_fd = -1;
uint32_t lmd__diag_seq = 0;

}  // namespace

int lmd_peer_uid_diag(const sockaddr_storage& peer, const sockaddr_storage& local, uid_t* uid) {
  if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) return -1;
  if (lmd__diag_fd < 0)
    lmd__diag_fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  int fd = lmd__diag_fd;
  if (fd < 0) return -1;
  struct {
    nlmsghdr nlh;
    inet_diag_req_v2 req;
  } msg;
  memset(&msg, 0, sizeof msg);
  msg.nlh.nlmsg_len = sizeof msg;
  msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.nlh.nlmsg_flags = NLM_F_REQUEST;
  msg.nlh.nlmsg_seq = ++lmd__diag_seq;
  msg.req.sdiag_family = uint8_t(peer.ss_family);
  msg.req.sdiag_protocol = IPPROTO_TCP;
  msg.req.idiag_states = 1u << TCP_ESTABLISHED;
  // The client's own socket: its local end is the peer address we see.
  lmd__diag_end(peer, &msg.req.id.idiag_sport, msg.req.id.idiag_src);
  lmd__diag_end(local, &msg.req.id.idiag_dport, msg.req.id.idiag_dst);
  msg.req.id.idiag_cookie[0] = msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  auto drop = [&] {
    close(fd);
    lmd__diag_fd = -1;
    return -1;
  };
  ssize_t sent;
  do sent = sendto(fd, &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  while (sent < 0 && errno == EINTR);
  if (sent != ssize_t(sizeof msg)) return drop();
  // The kernel answers while the request is sent, so the reply is normally
  // there already; an answer to an older request that timed out is skipped.
  alignas(nlmsghdr) char buf[8192];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 1000) != 1) return drop();
      continue;
    }
    if (n <= 0) return drop();
    auto* h = reinterpret_cast<nlmsghdr*>(buf);
    if (!NLMSG_OK(h, size_t(n))) return drop();
    if (h->nlmsg_seq != msg.nlh.nlmsg_seq) continue;
    if (h->nlmsg_type == NLMSG_ERROR) {
      // No such established socket is an answer; anything else (the
      // interface missing or refused) leaves the question open.
      auto* e = static_cast<nlmsgerr*>(NLMSG_DATA(h));
      if (h->nlmsg_len >= NLMSG_LENGTH(sizeof *e) && e->error == -ENOENT) return 0;
      return drop();
    }
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
      return drop();
    auto* d = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
    if (d->idiag_state != TCP_ESTABLISHED || d->id.idiag_sport != msg.req.id.idiag_sport ||
        d->id.idiag_dport != msg.req.id.idiag_dport)
      return 0;
    *uid = uid_t(d->idiag_uid);
    return 1;
  }
}
