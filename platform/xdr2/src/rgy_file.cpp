// rgy_file.cpp - reading and replacing the registry's files.
//
// A writer holds an OFD write lock on "<file>.lock" for the whole
// read-modify-write, writes "<file>.tmp.<pid>.<random>" beside the target,
// syncs it, renames it over the target and syncs the directory.  Only
// writers holding the lock create temporary files, so one found while the
// lock is held was left by a killed writer and is removed.
#include "rgy_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/file.h"
#include "os/proc.h"

namespace rgy {

#ifdef TOLVANE_FAULT_POINTS
static void fault_point(const char* name) {
  const char* want = getenv("TVANE_FAULT_POINT");
  if (want && strcmp(want, name) == 0) kill(getpid(), SIGKILL);
}
#else
static void fault_point(const char*) {}
#endif

int32_t make_dirs(const std::string& dir) {
  std::string sofar;
  size_t pos = 0;
  while (pos != std::string::npos) {
    size_t next = dir.find('/', pos + 1);
    sofar = dir.substr(0, next);
    pos = next;
    if (sofar.empty()) continue;
    if (mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) {
      set_error("cannot create " + sofar + ": " + strerror(errno));
      return RGY_ST_IO;
    }
  }
  return 0;
}

int32_t read_file(const std::string& path, std::string* text, struct stat* st, bool* exists) {
  *exists = false;
  int fd = os_open(path.c_str(), O_RDONLY, 0);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    set_error("cannot open " + path + ": " + strerror(errno));
    return errno == EACCES ? RGY_ST_DENIED : RGY_ST_IO;
  }
  int32_t status = 0;
  if (fstat(fd, st) != 0) {
    status = RGY_ST_IO;
  } else {
    text->resize(static_cast<size_t>(st->st_size));
    ssize_t n = os_pread_full(fd, text->data(), text->size(), 0);
    if (n < 0) status = RGY_ST_IO;
    else text->resize(static_cast<size_t>(n));
  }
  if (status) set_error("cannot read " + path + ": " + strerror(errno));
  else *exists = true;
  close(fd);
  return status;
}

Lock::~Lock() {
  if (fd >= 0) close(fd);   // drops the OFD lock with the description
}

int32_t Lock::take(const std::string& dir, const std::string& name) {
  int32_t st = make_dirs(dir);
  if (st) return st;
  std::string path = dir + "/" + name + ".lock";
  fd = os_open(path.c_str(), O_RDWR | O_CREAT, 0644);
  if (fd < 0) {
    set_error("cannot open " + path + ": " + strerror(errno));
    return errno == EACCES ? RGY_ST_DENIED : RGY_ST_IO;
  }
  if (os_lock_range(fd, OS_LOCK_WRITE, 0, 0, 1) != 0) {
    const int e = errno;
    set_error("cannot lock " + path + ": " + strerror(e));
    close(fd);
    fd = -1;
    return e == EINTR ? RGY_ST_RETRY : RGY_ST_IO;
  }
  // Temporary files of writers that were killed while holding the lock.
  if (DIR* d = opendir(dir.c_str())) {
    const std::string prefix = name + ".tmp.";
    while (struct dirent* de = readdir(d))
      if (strncmp(de->d_name, prefix.c_str(), prefix.size()) == 0)
        unlinkat(dirfd(d), de->d_name, 0);
    closedir(d);
  }
  return 0;
}

int32_t replace_file(const std::string& dir, const std::string& name, const std::string& text,
                     mode_t mode, struct stat* st) {
  uint64_t rnd = 0;
  os_random_bytes(&rnd, sizeof rnd);
  char suffix[64];
  snprintf(suffix, sizeof suffix, ".tmp.%ld.%016llx", static_cast<long>(getpid()),
           static_cast<unsigned long long>(rnd));
  const std::string target = dir + "/" + name;
  const std::string tmp = target + suffix;
  int fd = os_open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
  if (fd < 0) {
    set_error("cannot create " + tmp + ": " + strerror(errno));
    return errno == EACCES ? RGY_ST_DENIED : RGY_ST_IO;
  }
  int32_t status = 0;
  const size_t half = text.size() / 2;
  if (fchmod(fd, mode) != 0 || os_write_full(fd, text.data(), half) != 0) {
    status = RGY_ST_IO;
  } else {
    fault_point("rgy.write.mid");
    if (os_write_full(fd, text.data() + half, text.size() - half) != 0 || os_fsync(fd) != 0 ||
        (st && fstat(fd, st) != 0))
      status = RGY_ST_IO;
  }
  if (status) set_error("cannot write " + tmp + ": " + strerror(errno));
  close(fd);
  if (status == 0) {
    fault_point("rgy.write.before_rename");
    if (rename(tmp.c_str(), target.c_str()) != 0) {
      set_error("cannot rename " + tmp + ": " + strerror(errno));
      status = RGY_ST_IO;
    }
  }
  if (status) {
    unlink(tmp.c_str());
    return status;
  }
  // The rename itself must survive a crash.
  int dfd = os_open(dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (dfd >= 0) {
    os_fsync(dfd);
    close(dfd);
  }
  return 0;
}

}  // namespace rgy
