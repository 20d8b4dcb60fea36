// tool_reader.cpp - command lines out of a byte source, with "^"
// continuation (rules in tool/tool_reader.h).

#include "tool/tool_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Bytes asked of the source at a time.
constexpr size_t kChunk = 4096;

}  // namespace

long tool_fd_source(void* ctx, char* buf, size_t size, int timeout_ms) {
  int fd = *static_cast<int*>(ctx);
  if (timeout_ms >= 0) {
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, timeout_ms);
    if (n < 0) return errno == EINTR ? TOOL_SRC_INTERRUPTED : TOOL_SRC_ERROR;
    if (n == 0) return TOOL_SRC_TIMEOUT;
  }
  ssize_t n = read(fd, buf, size);
  if (n < 0) return errno == EINTR ? TOOL_SRC_INTERRUPTED : TOOL_SRC_ERROR;
  return static_cast<long>(n);
}

size_t tool_trailing_carets(const char* text, size_t len) {
  if (MB_CUR_MAX <= 1) {
    size_t n = 0;
    while (n < len && text[len - 1 - n] == '^') ++n;
    return n;
  }
  // Character by character from the start: a trail byte of a wider
  // character that happens to be '^' must not count.
  size_t count = 0;
  std::mblen(nullptr, 0);
  for (size_t i = 0; i < len;) {
    int w = std::mblen(text + i, len - i);
    if (w <= 0) w = 1;  // an invalid or NUL byte counts as one other character
    if (w == 1 && text[i] == '^')
      ++count;
    else
      count = 0;
    i += static_cast<size_t>(w);
  }
  return count;
}

tool_read_result tool_reader::next(std::string& line, int timeout_ms, int* err) {
  line.clear();
  bool continued = false;  // a piece of this line ended in an odd "^"
  char buf[kChunk];
  for (;;) {
    size_t nl = pending_.find('\n');
    if (nl == std::string::npos && !eof_) {
      long n = source_(ctx_, buf, sizeof buf, timeout_ms);
      if (n > 0) {
        pending_.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) {
        eof_ = true;
        continue;
      }
      if (n == TOOL_SRC_TIMEOUT) {
        if (!continued && pending_.empty()) return TOOL_READ_TIMEOUT;
        continue;  // part of the line is in: wait on for the rest
      }
      if (n == TOOL_SRC_INTERRUPTED) {
        pending_.clear();
        line.clear();
        return TOOL_READ_INTERRUPTED;
      }
      if (err) *err = errno;
      return TOOL_READ_ERROR;
    }
    std::string piece;
    if (nl != std::string::npos) {
      piece.assign(pending_, 0, nl);
      pending_.erase(0, nl + 1);
    } else if (!pending_.empty()) {
      // The last line of the input, without its newline, is still run.
      piece.swap(pending_);
    } else if (continued) {
      return TOOL_READ_LINE;  // the input ended after a "^"
    } else {
      return TOOL_READ_END;
    }
    if (tool_trailing_carets(piece.data(), piece.size()) % 2 == 1) {
      piece.back() = ' ';
      line += piece;
      continued = true;
      continue;
    }
    line += piece;
    return TOOL_READ_LINE;
  }
}
