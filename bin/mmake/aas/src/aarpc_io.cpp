// aarpc_io.cpp - the framing of the Ant audit pipes: a length line, then
// the text line.  The reader keeps what follows a newline for the next
// line, and waits with poll against a deadline.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "aas/aarpc.h"

struct aarpc_reader {
  int fd = -1;
  std::string pending;  // bytes read after the last newline given out
  bool eof = false;
};

namespace {

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

extern "C" {

int64_t aarpc_now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

aarpc_reader_t* aarpc_reader_new(int fd) {
  auto* r = new aarpc_reader;
  r->fd = fd;
  return r;
}

void aarpc_reader_free(aarpc_reader_t* r) {
  delete r;
}

void aarpc_reader_feed(aarpc_reader_t* r, const void* data, size_t n) {
  r->pending.append(static_cast<const char*>(data), n);
}

int aarpc_read_line(aarpc_reader_t* r, char** line, size_t* size, size_t max, int64_t deadline_ms) {
  for (;;) {
    size_t nl = r->pending.find('\n');
    if (nl != std::string::npos) {
      if (nl > max) return 0;
      if (!*line || *size < nl + 1) {
        char* grown = static_cast<char*>(std::realloc(*line, nl + 1));
        if (!grown) return 0;
        *line = grown;
        *size = nl + 1;
      }
      std::memcpy(*line, r->pending.data(), nl);
      (*line)[nl] = '\0';
      r->pending.erase(0, nl + 1);
      return 1;
    }
    if (r->pending.size() > max || r->eof || r->fd < 0) return 0;
    if (deadline_ms > 0) {
      int64_t left = deadline_ms - aarpc_now_ms();
      if (left <= 0) return -1;
      struct pollfd p = {r->fd, POLLIN, 0};
      int n = poll(&p, 1, static_cast<int>(left > 0x7fffffff ? 0x7fffffff : left));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return 0;
      if (n == 0) return -1;
    }
    char buf[4096];
    ssize_t got = read(r->fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      r->eof = true;
      continue;
    }
    r->pending.append(buf, static_cast<size_t>(got));
  }
}

int aarpc_write_message(int fd, const char* text) {
  char len[10];
  int n =
      std::snprintf(len, sizeof len, "%08lu", static_cast<unsigned long>(std::strlen(text) + 1));
  if (n != 8) {
    aarpc_error("Error attempting to form RPC length as string.\n");
    return 0;
  }
  aarpc_trace(4, "Sending RPC text length to pipe: %s\n", len);
  aarpc_trace(3, "Sending RPC text to pipe: %s\n", text);
  // Both lines in one write: the peer wakes once, and a message that fits
  // the pipe's atomic size is never interleaved.
  std::string msg;
  msg.reserve(std::strlen(text) + 10);
  msg.append(len, 8).append(1, '\n').append(text).append(1, '\n');
  if (!write_all(fd, msg.data(), msg.size())) {
    aarpc_error("Error attempting to send RPC length to the %s.\n", aarpc_peer_long_name());
    return 0;
  }
  return 1;
}

int aarpc_read_message(aarpc_reader_t* r, char** text, size_t* size, int64_t deadline_ms,
                       const char* what) {
  char* len = nullptr;
  size_t len_size = 0;
  int st = aarpc_read_line(r, &len, &len_size, 9, deadline_ms);
  if (st != 1) {
    std::free(len);
    if (st == 0)
      aarpc_error("Error attempting to fetch %s length from the %s.\n", what,
                  aarpc_peer_long_name());
    return st;
  }
  unsigned long n = 0;
  char* end = nullptr;
  n = std::strtoul(len, &end, 10);
  bool ok = std::strlen(len) == 8 && end && !*end;
  if (!ok) {
    aarpc_error("The %s sent a %s length string that cannot be converted to integer: %s\n",
                aarpc_peer_long_name(), what, len);
    std::free(len);
    return 0;
  }
  std::free(len);
  // The length only sizes the buffer; the text line ends at its newline.
  st = aarpc_read_line(r, text, size, n + (1u << 20), deadline_ms);
  if (st == 0)
    aarpc_error("Error attempting to fetch %s text from the %s.\n", what, aarpc_peer_long_name());
  return st;
}

}  // extern "C"
