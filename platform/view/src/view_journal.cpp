// view_journal.cpp - journals beside whole-file storage files
// (view_journal.h).
#include "view_journal.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "os/file.h"
#include "view_int.h"

namespace view::journal {

void put(std::string* out, uint64_t generation, uint32_t change, uint32_t follow,
         const void* payload, size_t n) {
  size_t at = out->size();
  size_t len = (kHeader + n + 3) & ~size_t(3);
  out->resize(at + len, '\0');
  uint8_t* h = reinterpret_cast<uint8_t*>(&(*out)[at]);
  os_put_le32(h, static_cast<uint32_t>(len));
  os_put_le64(h + 8, generation);
  os_put_le32(h + 16, change);
  os_put_le32(h + 20, follow);
  if (n) memcpy(h + kHeader, payload, n);
  os_put_le32(h + 4, stg_crc32(h + 8, len - 8));
}

namespace {

struct Unsynced {
  std::mutex mu;
  std::set<std::string> files;  // appended to since their last sync
  std::set<std::string> dirs;   // folders where one was made
};

Unsynced& unsynced() {
  static Unsynced* u = [] {
    auto* p = new Unsynced;
    atexit(sync_noted);
    return p;
  }();
  return *u;
}

void sync_dir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  os_fsync(fd);
  close(fd);
}

}  // namespace

void sync_noted() {
  Unsynced& u = unsynced();
  std::lock_guard<std::mutex> g(u.mu);
  for (const auto& path : u.files) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;  // folded in since
    os_fdatasync(fd);
    close(fd);
  }
  for (const auto& dir : u.dirs) sync_dir(dir);
  u.files.clear();
  u.dirs.clear();
}

int sync_appended(const std::string& stg, const char* name, std::string* err) {
  std::string path = stg + "/" + name;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) {
    if (err) *err = "view storage file \"" + path + "\": " + strerror(errno);
    return 1001;
  }
  if (fd >= 0) {
    int rc = os_fdatasync(fd);
    int e = errno;
    close(fd);
    if (rc != 0) {
      if (err) *err = "view storage file \"" + path + "\": " + strerror(e);
      return 1001;
    }
  }
  Unsynced& u = unsynced();
  std::lock_guard<std::mutex> g(u.mu);
  u.files.erase(path);
  if (u.dirs.erase(stg)) sync_dir(stg);
  return 0;
}

int append(const std::string& stg, const char* name, uint64_t used, const std::string& data,
           bool sync, struct stat* sb, std::string* err, const struct stat* expect) {
  std::string path = stg + "/" + name;
  auto bad = [&](int e) {
    if (err) *err = "view storage file \"" + path + "\": " + strerror(e);
    return 1001;
  };
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return bad(errno);
  struct stat now;
  int rc = fstat(fd, &now);
  if (rc == 0 && !S_ISREG(now.st_mode)) rc = -1, errno = EINVAL;
  // Cut at used only the file the caller read: in another, the bytes past
  // used are records the caller has not seen.
  if (rc == 0 && expect && (expect->st_ino != 0 ? !same_stat(now, *expect) : now.st_size != 0)) {
    close(fd);
    return kBehind;
  }
  bool made = rc == 0 && now.st_size == 0 && used == 0;
  if (rc == 0 && static_cast<uint64_t>(now.st_size) != used)
    rc = ftruncate(fd, static_cast<off_t>(used));
  if (rc == 0) rc = os_pwrite_full(fd, data.data(), data.size(), static_cast<int64_t>(used));
  if (rc == 0 && sync) rc = os_fdatasync(fd);
  if (rc == 0 && sb) rc = fstat(fd, sb);
  int e = errno;
  close(fd);
  if (rc != 0) return bad(e);
  Unsynced& u = unsynced();
  std::lock_guard<std::mutex> g(u.mu);
  if (sync) {
    // The sync covered what earlier appends left unsynced.
    u.files.erase(path);
    if (made || u.dirs.erase(stg)) sync_dir(stg);
  } else {
    u.files.insert(path);
    if (made) u.dirs.insert(stg);
  }
  return 0;
}

}  // namespace view::journal
