// clone.cpp - private copies of files (os/clone.h).
#include "os/clone.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "os/file.h"

extern "C" int os_clone_file(const char* src, const char* dst, mode_t mode, int* cloned) {
  if (cloned) *cloned = 0;
  if (!src || !dst || !*dst) {
    errno = EINVAL;
    return -1;
  }
  int in = open(src, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  struct stat sst;
  if (fstat(in, &sst) != 0 || !S_ISREG(sst.st_mode)) {
    int e = S_ISREG(sst.st_mode) ? errno : EINVAL;
    close(in);
    errno = e;
    return -1;
  }
  std::random_device rd;
  std::string tmp =
      std::string(dst) + ".tmp." + std::to_string(getpid()) + "." + std::to_string(rd() & 0xffffff);
  int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    int e = errno;
    close(in);
    errno = e;
    return -1;
  }
  int ok = 0;
  if (ioctl(out, FICLONE, in) == 0) {
    ok = 1;
    if (cloned) *cloned = 1;
  } else {
    // The kernel copies without the data passing through us; a file system
    // or kernel that cannot falls back to reads and writes from the start.
    ok = 1;
    for (;;) {
      ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) break;
      if (errno == EINTR) continue;
      ok = lseek(in, 0, SEEK_SET) == 0 && ftruncate(out, 0) == 0 && lseek(out, 0, SEEK_SET) == 0 &&
           os_copy_fd(in, out, nullptr) == 0;
      break;
    }
  }
  struct timespec times[2] = {sst.st_atim, sst.st_mtim};
  ok = ok && fchmod(out, mode) == 0 && futimens(out, times) == 0 && os_fsync(out) == 0;
  int e = errno;
  close(in);
  if (close(out) != 0 && ok) ok = 0, e = errno;
#ifdef TOLVANE_FAULT_POINTS
  // The crash tests' kill with the copy written and not yet in place.
  const char* fp = getenv("TVANE_FAULT_POINT");
  if (ok && fp && strcmp(fp, "os.clone.before_rename") == 0) kill(getpid(), SIGKILL);
#endif
  if (ok && rename(tmp.c_str(), dst) == 0) return 0;
  if (ok) e = errno;
  unlink(tmp.c_str());
  errno = e;
  return -1;
}
