// file_read.cpp - whole-file reads and descriptor-to-descriptor copies.

#include "os/file.h"

#include <algorithm>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {
// One transfer's worth: large enough that a copy costs few system calls.
constexpr size_t kChunk = 65536;
// The first read of a whole-file read: most such files are small, and a
// stack buffer of a page costs a page, where one of a transfer would deepen
// every frame below it.
constexpr size_t kFirst = 4096;
}  // namespace

int os_read_all(int fd, std::string& out, size_t max) {
  char buf[kFirst];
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
    if (static_cast<size_t>(n) == sizeof buf) break;
  }
  // A large file: the rest is read straight into out, sized by what the
  // file holds (one byte more, for the read that finds its end) instead of
  // copied from the buffer and grown by doubling.
  struct stat st;
  size_t room = kChunk;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    room =
        (static_cast<uint64_t>(st.st_size) > total ? static_cast<size_t>(st.st_size) - total : 0) +
        1;
  size_t have = out.size();
  for (;;) {
    if (max != 0) room = std::min(room, max + 1 - total);
    out.resize(have + room);
    ssize_t n = read(fd, &out[have], room);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out.resize(have);
      return n < 0 ? -1 : 0;
    }
    have += static_cast<size_t>(n);
    total += static_cast<size_t>(n);
    if (max != 0 && total > max) {
      out.resize(have);
      errno = EFBIG;
      return -1;
    }
    // What is left of the room, or more once the file outgrew it.
    room =
        static_cast<size_t>(n) < room ? room - static_cast<size_t>(n) : std::max(kChunk, have / 2);
  }
}

extern "C" int os_copy_fd(int in, int out, int* write_failed) {
  // The first read goes to a page on the stack: most copies are of small
  // files, and a stack buffer of a transfer would deepen every caller's
  // deepest frame. A copy that fills it goes on in a buffer from the heap,
  // no larger than the file (any size when it is no regular file).
  char first[kFirst];
  char* buf = first;
  size_t size = sizeof first;
  char* heap = nullptr;
  int rc = 0;
  if (write_failed) *write_failed = 0;
  for (;;) {
    ssize_t n = read(in, buf, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      rc = -1;
      break;
    }
    if (n == 0) break;
    if (os_write_full(out, buf, static_cast<size_t>(n)) != 0) {
      if (write_failed) *write_failed = 1;
      rc = -1;
      break;
    }
    if (!heap && static_cast<size_t>(n) == sizeof first) {
      struct stat st;
      size_t want = kChunk;
      if (fstat(in, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) < want)
        want = std::max(kFirst, static_cast<size_t>(st.st_size));
      // Without room on the heap the copy goes on through the page.
      if (want > kFirst && (heap = static_cast<char*>(std::malloc(want))) != nullptr) {
        buf = heap;
        size = want;
      }
    }
  }
  const int saved = errno;
  std::free(heap);
  errno = saved;
  return rc;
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
