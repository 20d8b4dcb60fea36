// lm_net.h: where a lock manager is found and how its frames travel.
//
// Address object: the POSIX shared-memory object "lockmgr_<name>" (opened as
// "/lockmgr_<name>", seen as /dev/shm/lockmgr_<name>) holds the manager's
// listening address in 28 bytes, the socket-address layout its clients read:
//   OFFSET  SIZE  DESCRIPTION
//   0       2     u16 little-endian family: 2 = IPv4, 23 = IPv6
//   2       2     u16 port, network byte order (big-endian)
//   IPv4 (16 bytes used, the rest zero):
//   4       4     address, network byte order
//   8       8     zero
//   IPv6 (all 28 bytes):
//   4       4     u32 flow information, network byte order
//   8       16    address
//   24      4     u32 scope id, little-endian
// The whole object name must fit in 82 bytes with its end, so a lock-manager
// name has at most 66 characters; only letters, digits, '_', '-' and '.' are
// accepted, so that a name can never reach outside /dev/shm.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t LM_ADDR_SIZE = 28;
constexpr size_t LM_NAME_MAX = 66;
constexpr uint16_t LM_FAMILY_IPV4 = 2;
constexpr uint16_t LM_FAMILY_IPV6 = 23;

// "/lockmgr_<name>" into out; LM_E_NAME for an empty, over-long or unsafe name.
int lm_shm_name(const std::string& lm_name, std::string& out);

// Creates the address object exclusively (mode 0644) and writes the 28 bytes.
// LM_E_EXISTS when it is already there.
int lm_shm_publish(const std::string& lm_name, const uint8_t addr[LM_ADDR_SIZE]);
// Removes the object; LM_E_NOENT when there is none.
int lm_shm_remove(const std::string& lm_name);
// Reads the 28 bytes. The object is trusted only when it belongs to root or
// to the calling user (LM_E_UNTRUSTED otherwise); LM_E_NOENT when missing,
// LM_E_TRUNCATED when shorter than 28 bytes.
int lm_shm_lookup(const std::string& lm_name, uint8_t addr[LM_ADDR_SIZE]);

// Conversions between the 28-byte layout and the host's socket address.
int lm_addr_encode(const struct sockaddr* sa, socklen_t len, uint8_t addr[LM_ADDR_SIZE]);
int lm_addr_decode(const uint8_t addr[LM_ADDR_SIZE], struct sockaddr_storage* ss, socklen_t* len);

// The socket families to try, in order, for a TVANE_IP_VERSION value (null
// when unset): "4" IPv4 only, "6" IPv6 only, anything else IPv6 then IPv4.
// Fills fams with AF_INET6 / AF_INET and returns their number.
int lm_ip_families(const char* ip_version, int fams[2]);

// Sends all bytes (MSG_NOSIGNAL, interrupted sends repeated): LM_OK, or
// LM_E_IO with errno set.
int lm_send_all(int fd, const void* buf, size_t len);
// Receives one frame: waits at most timeout_ms for its first byte (-1: no
// limit), reads the length field and, when the body fits max_body, the body.
// On success frame holds the whole frame (length field included) and the
// result is LM_OK. LM_E_TIMEOUT, LM_E_TOO_LONG, LM_E_CLOSED or LM_E_IO else.
int lm_recv_frame(int fd, std::vector<uint8_t>& frame, size_t max_body, int timeout_ms);

// Connects a stream socket to the published address, trying only the
// families lm_ip_families allows that match the address. Returns the socket
// (TCP_NODELAY set) or LM_E_FAMILY / LM_E_IO.
int lm_connect(const uint8_t addr[LM_ADDR_SIZE], const char* ip_version);

// Binds an ephemeral loopback port of `family` (AF_INET6 or AF_INET) and
// listens on it; `sock_flags` are added to the socket type (SOCK_NONBLOCK).
// Returns the socket with its address encoded in `addr`, or -1.
int lm_listen_loopback(int family, int sock_flags, int backlog, uint8_t addr[LM_ADDR_SIZE]);

// Waiting awake for a message that comes within LM_SPIN_NS beats sleeping
// for it: a sleeping receiver costs its sender a wake-up and itself the time
// to be scheduled again, together about as much as a loopback round trip.
constexpr int64_t LM_SPIN_NS = 50000;
// The monotonic clock in nanoseconds.
int64_t lm_now_ns();
// Whether waiting awake can pay: false when the process may run on one
// processor only, where it would keep its peer from answering (asked once).
bool lm_may_spin();

// The text of a socket address as the host's socket tables print it
// (/proc/net/tcp, /proc/net/tcp6): "%08X:%04X" for IPv4 and
// "%08X%08X%08X%08X:%04X" for IPv6, each address word as the host reads it.
std::string lm_proc_net_addr(const struct sockaddr_storage& ss);

// 1 when process pid holds the listening socket whose address is published
// under lm_name (found by its port in the host's socket table, then among
// the process's open files), 0 when it does not or its files cannot be read
// (another user's process), or the LM_E_* error of the address lookup.
int lm_pid_serves(const std::string& lm_name, pid_t pid);
