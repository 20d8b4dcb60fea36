// file_read.cpp - whole-file reads and descriptor-to-descriptor copies.

#include "os/file.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {
// One transfer's worth: large enough that a copy costs few system calls.
constexpr size_t kChunk = 65536;
}  // namespace

int os_read_all(int fd, std::string& out, size_t max) {
  char buf[kChunk];
  size_t total = 0;
  for (;;) {
    size_t want = sizeof buf;
    // Read one byte past the limit, no more, to learn it was passed.
    if (max != 0) want = std::min(want, max + 1 - total);
    ssize_t n = read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return 0;
    out.append(buf, static_cast<size_t>(n));
    total += static_cast<size_t>(n);
    if (max != 0 && total > max) {
      errno = EFBIG;
      return -1;
    }
  }
}

extern "C" int os_copy_fd(int in, int out, int* write_failed) {
  char buf[kChunk];
  if (write_failed) *write_failed = 0;
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return 0;
    if (os_write_full(out, buf, static_cast<size_t>(n)) != 0) {
      if (write_failed) *write_failed = 1;
      return -1;
    }
  }
}

std::vector<std::string_view> os_text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}
