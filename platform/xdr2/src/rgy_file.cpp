// rgy_file.cpp - reading and replacing the registry's files.
//
// A writer holds the write lock of "<file>.lock" for the whole
// read-modify-write and either appends its record to the file's end and
// syncs it, or replaces the file through os/replace.h: a synced temporary
// beside it, a rename, a synced folder.  What a killed writer left is
// removed (a temporary) or passed over and then written over (a torn
// record) by the next one to take the lock.  Kill points for the tests:
// "rgy.write.mid" half way through either kind of write, then
// "rgy.write.before_rename" or "rgy.append.mid" and "rgy.append.before_sync"
// for one kind.
#include "rgy_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "os/file.h"
#include "os/replace.h"

namespace rgy {

#ifdef TOLVANE_FAULT_POINTS
void fault_point(const char* name) {
  const char* want = getenv("TVANE_FAULT_POINT");
  if (want && strcmp(want, name) == 0) kill(getpid(), SIGKILL);
}
#else
void fault_point(const char*) {}
#endif

int32_t make_dirs(const std::string& dir) {
  char failed[4096];
  if (os_make_dirs(dir.c_str(), 0755, failed, sizeof failed) != 0) {
    set_error(std::string("cannot create ") + failed + ": " + strerror(errno));
    return RGY_ST_IO;
  }
  return 0;
}

std::string not_regular(const std::string& path, mode_t mode) {
  const char* kind = S_ISFIFO(mode)                   ? "a FIFO"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISDIR(mode)                  ? "a folder"
                     : S_ISSOCK(mode)                 ? "a socket"
                                                      : "another kind";
  return path + " is not a regular file (" + kind + ")";
}

int32_t read_file(const std::string& path, std::string* text, struct stat* st, bool* exists) {
  *exists = false;
  // Without waiting: a FIFO put in place of a file must not hang the reader.
  int fd = os_open(path.c_str(), O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    set_error("cannot open " + path + ": " + strerror(errno));
    return errno == EACCES ? RGY_ST_DENIED : RGY_ST_IO;
  }
  int32_t status = 0;
  if (fstat(fd, st) != 0) {
    status = RGY_ST_IO;
  } else if (!S_ISREG(st->st_mode)) {
    close(fd);
    set_error(not_regular(path, st->st_mode));
    return RGY_ST_BAD_FILE;
  } else {
    text->resize(static_cast<size_t>(st->st_size));
    ssize_t n = os_pread_full(fd, text->data(), text->size(), 0);
    if (n < 0)
      status = RGY_ST_IO;
    else
      text->resize(static_cast<size_t>(n));
  }
  if (status)
    set_error("cannot read " + path + ": " + strerror(errno));
  else
    *exists = true;
  close(fd);
  return status;
}

LineReader::~LineReader() {
  if (fd >= 0) close(fd);
}

void LineReader::rewind() {
  lineno = 0;
  pos_ = 0;
  at_ = fill_ = 0;
  eof_ = false;
}

int LineReader::next(const char** p, const char** end) {
  for (;;) {
    const char* base = buf_.get();
    const char* nl =
        at_ < fill_ ? static_cast<const char*>(memchr(base + at_, '\n', fill_ - at_)) : nullptr;
    if (nl || (eof_ && at_ < fill_)) {
      const char* s = base + at_;
      const char* e = nl ? nl : base + fill_;
      at_ = nl ? static_cast<size_t>(nl - base) + 1 : fill_;
      lineno++;
      if (e > s && e[-1] == '\r') e--;
      *p = s;
      *end = e;
      return 1;
    }
    if (eof_) return 0;
    if (more() < 0) return -1;
  }
}

int LineReader::next_removal(const char** p, const char** end) {
  for (;;) {
    const char* base = buf_.get();
    // Only a line's first byte is looked at: the lines are counted as they
    // are passed over, without handing each one out.
    while (at_ < fill_) {
      const char* s = base + at_;
      const char* nl = static_cast<const char*>(memchr(s, '\n', fill_ - at_));
      if (!nl && !eof_) break;  // the rest of the line is not read yet
      const char* e = nl ? nl : base + fill_;
      at_ = nl ? static_cast<size_t>(nl - base) + 1 : fill_;
      lineno++;
      if (*s != '-') continue;
      if (e > s && e[-1] == '\r') e--;
      *p = s;
      *end = e;
      return 1;
    }
    if (eof_) return 0;
    if (more() < 0) return -1;
  }
}

int LineReader::more() {
  for (;;) {
    // The part of a line already read moves to the front; a line longer
    // than the window widens it.
    if (at_ > 0) {
      memmove(buf_.get(), buf_.get() + at_, fill_ - at_);
      pos_ += static_cast<int64_t>(at_);
      fill_ -= at_;
      at_ = 0;
    }
    if (!buf_ || fill_ == cap_) {
      const size_t cap = cap_ ? cap_ * 2 : 65536;
      std::unique_ptr<char[]> wider(new char[cap]);
      if (fill_) memcpy(wider.get(), buf_.get(), fill_);
      buf_ = std::move(wider);
      cap_ = cap;
    }
    size_t want = cap_ - fill_;
    const int64_t from = pos_ + static_cast<int64_t>(fill_);
    if (limit >= 0) want = from >= limit ? 0 : std::min(want, static_cast<size_t>(limit - from));
    ssize_t n = want == 0 ? 0 : pread(fd, buf_.get() + fill_, want, from);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0)
      eof_ = true;
    else
      fill_ += static_cast<size_t>(n);
    return 0;
  }
}

Lock::~Lock() {
  if (fd >= 0) close(fd);  // drops the OFD lock with the description
}

int32_t Lock::take(const std::string& dir, const std::string& name) {
  std::string path = dir + "/" + name + ".lock";
  fd = os_lock_file(path.c_str(), 0644, 1);
  // The folders are made only when missing: a writer of a store in place
  // makes no call for each of them.
  if (fd < 0 && errno == ENOENT) {
    if (int32_t st = make_dirs(dir)) return st;
    fd = os_lock_file(path.c_str(), 0644, 1);
  }
  if (fd < 0) {
    const int e = errno;
    struct stat sb;
    if (e == ELOOP)
      set_error("cannot lock " + path + ": it is a symbolic link, not a lock file");
    else if (e == EINVAL && lstat(path.c_str(), &sb) == 0)
      set_error("cannot lock: " + not_regular(path, sb.st_mode));
    else
      set_error("cannot lock " + path + ": " + strerror(e));
    return e == EACCES ? RGY_ST_DENIED : e == EINTR ? RGY_ST_RETRY : RGY_ST_IO;
  }
  os_remove_stale_tmp(dir.c_str(), name.c_str());
  return 0;
}

namespace {
void replace_stage(const char* stage) {
  fault_point((std::string("rgy.write.") + stage).c_str());
}
}  // namespace

int32_t replace_file(const std::string& dir, const std::string& name, const std::string& text,
                     mode_t mode, struct stat* st) {
  if (os_replace_file(dir.c_str(), name.c_str(), text.data(), text.size(), mode, st,
                      replace_stage) != 0) {
    const int e = errno;
    set_error("cannot replace " + dir + "/" + name + ": " + strerror(e));
    return e == EACCES ? RGY_ST_DENIED : RGY_ST_IO;
  }
  return 0;
}

int32_t append_file(const std::string& dir, const std::string& name, dev_t dev, ino_t ino, off_t at,
                    const char* data, size_t n, struct stat* st) {
  const std::string path = dir + "/" + name;
  int fd = os_open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return RGY_ST_RETRY;
    set_error("cannot open " + path + ": " + strerror(errno));
    return errno == EACCES ? RGY_ST_DENIED : RGY_ST_IO;
  }
  struct stat now;
  if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != dev || now.st_ino != ino ||
      now.st_size != at) {
    close(fd);
    return RGY_ST_RETRY;
  }
  const size_t half = n / 2;
  bool ok = os_pwrite_full(fd, data, half, at) == 0;
  // "rgy.write.mid" is the middle of any class write, appended or whole.
  if (ok) fault_point("rgy.append.mid");
  if (ok) fault_point("rgy.write.mid");
  ok = ok && os_pwrite_full(fd, data + half, n - half, at + static_cast<off_t>(half)) == 0;
  if (ok) fault_point("rgy.append.before_sync");
  ok = ok && os_fdatasync(fd) == 0 && (!st || fstat(fd, st) == 0);
  const int e = errno;
  if (!ok) {
    // Readers would pass over the part written; the next writer need not.
    const int cut = ftruncate(fd, at);
    (void)cut;
    close(fd);
    set_error("cannot append to " + path + ": " + strerror(e));
    return e == EACCES ? RGY_ST_DENIED : RGY_ST_IO;
  }
  close(fd);
  return 0;
}

Extent file_extent(int fd, size_t n, bool want_trust) {
  return committed_extent(
      n,
      [fd](size_t off, size_t len, std::string* scratch) -> const char* {
        scratch->resize(len);
        ssize_t got = os_pread_full(fd, scratch->data(), len, static_cast<int64_t>(off));
        return got == static_cast<ssize_t>(len) ? scratch->data() : nullptr;
      },
      want_trust);
}

}  // namespace rgy
