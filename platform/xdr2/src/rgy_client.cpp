// rgy_client.cpp - the library's path to the registry service: one
// connection per process, kept between calls, and the calls as records.
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "os/bytes.h"
#include "rgy_service.h"
#include "tbs/product.h"

namespace rgy {

namespace {

std::mutex g_svc_mu;
int g_fd = -1;
pid_t g_fd_pid = 0;          // a child after fork opens its own connection
std::set<uint64_t> g_ended;  // service cursors that have nothing left
bool g_route_all = false;
bool g_serving = false;
// The service may wait on a class's lock while a direct writer holds it.
constexpr int kAnswerWaitMs = 120 * 1000;

void drop_connection() {
  if (g_fd >= 0 && g_fd_pid == getpid()) close(g_fd);
  g_fd = -1;
  g_ended.clear();
}

int32_t not_running(const std::string& path, const char* why) {
  set_error("the registry service is not running (tvrgyd, " + path + ": " + why + ")");
  return RGY_ST_DENIED;
}

// Opens the connection when there is none, or when the service closed the
// idle one; g_svc_mu held.
int32_t ensure_connection() {
  if (g_fd >= 0 && g_fd_pid != getpid()) {
    g_fd = -1;  // the parent's: left to it
    g_ended.clear();
  }
  if (g_fd >= 0) {
    struct pollfd p = {g_fd, POLLIN, 0};
    // Between calls nothing is due: readable means closed.
    if (poll(&p, 1, 0) == 0) return 0;
    drop_connection();
  }
  std::string path;
  if (int32_t st = service_socket(&path)) return st;
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return not_running(path, "socket path too long");
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return not_running(path, strerror(errno));
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
    const int e = errno;
    close(fd);
    return not_running(path, strerror(e));
  }
  struct timeval tv = {kAnswerWaitMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  g_fd = fd;
  g_fd_pid = getpid();
  return 0;
}

bool send_all(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// Reads into buf from have until it holds want bytes; false on end, error
// or time-out (the socket's receive time-out).
bool recv_until(int fd, std::string* buf, size_t* have, size_t want) {
  if (buf->size() < want) buf->resize(want);
  while (*have < want) {
    ssize_t got = recv(fd, buf->data() + *have, buf->size() - *have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    *have += static_cast<size_t>(got);
  }
  return true;
}

int32_t call_locked(const std::string& request, wire::Record* answer) {
  if (int32_t st = ensure_connection()) return st;
  if (!send_all(g_fd, request)) {
    // Refused before the service read anything: it is gone.
    drop_connection();
    std::string path;
    service_socket(&path);
    return not_running(path, "the connection was closed");
  }
  // Most answers come in one read.
  std::string buf(4096, '\0');
  size_t have = 0;
  std::string why;
  uint32_t len = 0;
  if (!recv_until(g_fd, &buf, &have, wire::kHeadSize)) {
    drop_connection();
    set_error("the registry service (tvrgyd) ended or stopped answering during the call");
    return RGY_ST_IO;
  }
  if (wire::read_head(reinterpret_cast<const uint8_t*>(buf.data()), wire::kAnswerCap, &len, &why)) {
    drop_connection();
    set_error("bad answer from the registry service (tvrgyd): " + why);
    return RGY_ST_IO;
  }
  const size_t whole = wire::kHeadSize + len;
  if (!recv_until(g_fd, &buf, &have, whole) || have != whole ||
      wire::read_record(reinterpret_cast<const uint8_t*>(buf.data()), whole, wire::kAnswerCap,
                        answer, &why) != 0) {
    drop_connection();
    set_error("bad or cut answer from the registry service (tvrgyd)" +
              (why.empty() ? std::string() : ": " + why));
    return RGY_ST_IO;
  }
  std::string detail;
  if (answer->items.empty() || wire::get_text(*answer, 0, &detail, nullptr, &why) != 0) {
    drop_connection();
    set_error("bad answer from the registry service (tvrgyd): no detail");
    return RGY_ST_IO;
  }
  const int32_t status = static_cast<int32_t>(answer->word);
  if (status) set_error(detail);
  return status;
}

}  // namespace

void set_serving() {
  g_serving = true;
}

void service_route_all(bool on) {
  std::lock_guard<std::mutex> g(g_svc_mu);
  g_route_all = on;
}

bool service_routes_all() {
  std::lock_guard<std::mutex> g(g_svc_mu);
  return g_route_all;
}

bool use_service() {
  if (g_serving) return false;
  return service_routes_all() || !process_privileged();
}

int32_t service_socket(std::string* path) {
  char buf[4096];
  if (tbs_product_var_dir("rgy.sock", buf, sizeof buf) != 0) {
    set_error("the product home does not give the registry service's socket");
    return RGY_ST_IO;
  }
  *path = buf;
  return 0;
}

int32_t service_call(const std::string& request, wire::Record* answer) {
  std::lock_guard<std::mutex> g(g_svc_mu);
  return call_locked(request, answer);
}

void service_disconnect() {
  std::lock_guard<std::mutex> g(g_svc_mu);
  drop_connection();
}

int32_t service_status(ServiceStatus* s) {
  wire::Record a;
  int32_t st = service_call(wire::Writer(wire::kStatus).finish(), &a);
  if (st) return st;
  std::string why;
  if (wire::get_i32(a, 1, &s->pid, &why) || wire::get_i32(a, 2, &s->uid, &why) ||
      wire::get_i32(a, 3, &s->connections, &why) ||
      wire::get_text(a, 4, &s->socket, nullptr, &why)) {
    set_error("bad status answer from tvrgyd: " + why);
    return RGY_ST_IO;
  }
  return 0;
}

int32_t svc_add(int32_t cls, const rgy_entry_s& e) {
  wire::Record a;
  return service_call(wire::Writer(wire::kAdd).i32(cls).entry(e).finish(), &a);
}

int32_t svc_remove_entry(int32_t cls, const rgy_entry_s& e) {
  wire::Record a;
  return service_call(wire::Writer(wire::kRemoveEntry).i32(cls).entry(e).finish(), &a);
}

int32_t svc_remove_by_string(int32_t cls, const char* region, int32_t field, const char* text) {
  wire::Record a;
  return service_call(
      wire::Writer(wire::kRemoveByString).i32(cls).text(region).i32(field).text(text).finish(), &a);
}

int32_t svc_chk_tag_priv(int32_t kind, const char* password) {
  wire::Record a;
  wire::Writer w(wire::kChkTagPriv);
  w.i32(kind).text(password);
  std::string request = w.finish();
  int32_t st = service_call(request, &a);
  explicit_bzero(request.data(), request.size());
  return st;
}

int32_t svc_set_tag_password(const char* password) {
  wire::Record a;
  std::string request = wire::Writer(wire::kSetTagPassword).text(password).finish();
  int32_t st = service_call(request, &a);
  explicit_bzero(request.data(), request.size());
  return st;
}

int32_t svc_change_server_type(int32_t type) {
  wire::Record a;
  return service_call(wire::Writer(wire::kChangeServerType).i32(type).finish(), &a);
}

int32_t svc_search(int32_t cls, const char* region, int32_t field, const char* text,
                   rgy_cursor_t* cursor, int32_t max, rgy_entry_t* entries, int32_t* count) {
  if (count) *count = 0;
  if (!cursor || max <= 0 || !entries || !count) {
    set_error("a cursor, a positive maximum, entry slots and a count are needed");
    return RGY_ST_BAD_ARG;
  }
  std::lock_guard<std::mutex> g(g_svc_mu);
  if (*cursor && g_ended.erase(*cursor)) {
    *cursor = 0;  // the walk's closing call
    return 0;
  }
  if (max > wire::kBatchMax) max = wire::kBatchMax;
  wire::Writer w(text ? wire::kFindByString : wire::kGetEntry);
  w.i32(cls).text(region);
  if (text) w.i32(field).text(text);
  w.u64(*cursor).i32(max);
  wire::Record a;
  int32_t st = call_locked(w.finish(), &a);
  if (st) return st;
  uint64_t next = 0;
  int32_t ended = 0;
  std::string why;
  if (wire::get_u64(a, 1, &next, &why) || wire::get_i32(a, 2, &ended, &why) ||
      a.items.size() - 3 > static_cast<size_t>(max)) {
    drop_connection();
    set_error("bad search answer from tvrgyd" + (why.empty() ? std::string() : ": " + why));
    return RGY_ST_IO;
  }
  std::vector<rgy_entry_t> got;
  for (size_t i = 3; i < a.items.size(); i++) {
    rgy_entry_s e;
    if (wire::get_entry(a, i, &e, &why)) {
      for (rgy_entry_t p : got) delete p;
      drop_connection();
      set_error("bad entry from tvrgyd: " + why);
      return RGY_ST_IO;
    }
    got.push_back(new rgy_entry_s(std::move(e)));
  }
  for (size_t i = 0; i < got.size(); i++) entries[i] = got[i];
  *count = static_cast<int32_t>(got.size());
  *cursor = next;
  if (next && ended) g_ended.insert(next);
  return 0;
}

int32_t svc_close_cursor(rgy_cursor_t* cursor) {
  {
    std::lock_guard<std::mutex> g(g_svc_mu);
    if (g_ended.erase(*cursor)) {
      *cursor = 0;
      return 0;
    }
  }
  wire::Record a;
  int32_t st = service_call(wire::Writer(wire::kCloseCursor).u64(*cursor).finish(), &a);
  if (st == 0) *cursor = 0;
  return st;
}

}  // namespace rgy
