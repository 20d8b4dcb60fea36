// view_journal.cpp - journals beside whole-file storage files
// (view_journal.h).
#include "view_journal.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "os/file.h"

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

int append(const std::string& stg, const char* name, uint64_t used, const std::string& data,
           bool sync, struct stat* sb, bool* created, std::string* err) {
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
  bool made = rc == 0 && now.st_size == 0 && used == 0;
  if (rc == 0 && static_cast<uint64_t>(now.st_size) != used)
    rc = ftruncate(fd, static_cast<off_t>(used));
  if (rc == 0) rc = os_pwrite_full(fd, data.data(), data.size(), static_cast<int64_t>(used));
  if (rc == 0 && sync) rc = os_fdatasync(fd);
  if (rc == 0 && sb) rc = fstat(fd, sb);
  int e = errno;
  close(fd);
  if (rc != 0) return bad(e);
  if (made && sync) {
    int dfd = open(stg.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      os_fsync(dfd);
      close(dfd);
    }
  }
  if (created) *created = made;
  return 0;
}

}  // namespace view::journal
