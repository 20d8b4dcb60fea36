// fileutl_host.cpp - host-qualified and network pathnames, host
// comparison and file-system statistics (ks/fileutl_host.h).
#include "ks/fileutl_host.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>

#include "ks/fileutl.h"
#include "ks/strutl.h"
#include "ks/wild.h"

namespace {

int fileutl__put(const std::string& text, char* buf, size_t size) {
  if (!buf || text.size() >= size) {
    errno = ERANGE;
    return -1;
  }
  memcpy(buf, text.c_str(), text.size() + 1);
  return 0;
}

std::string fileutl__myhost() {
  char me[HOST_NAME_MAX + 1] = {};
  if (gethostname(me, sizeof me - 1) != 0) return "localhost";
  return me;
}

std::string fileutl__first_label(const std::string& h) {
  return h.substr(0, h.find('.'));
}

}  // namespace

extern "C" {

int fileutl_is_unc_pn(const char* path) {
  if (!path || path[0] != '/' || path[1] != '/') return 0;
  const char* host = path + 2;
  const char* sep = strchr(host, '/');
  return host[0] != '\0' && host[0] != '/' && sep != nullptr;
}

int fileutl_is_abspn(const char* path) {
  return path && path[0] == '/';
}

const char* fileutl_find_pname_sep_left(const char* path) {
  return path ? strchr(path, '/') : nullptr;
}

int fileutl_where(const char* path, char* buf, size_t size) {
  if (!path || !*path) {
    errno = ENOENT;
    return -1;
  }
  if (fileutl_is_unc_pn(path)) return fileutl__put(path, buf, size);
  char abs[PATH_MAX];
  if (fileutl_abspn(path, abs, sizeof abs) != 0) return -1;
  return fileutl__put("//" + fileutl__myhost() + abs, buf, size);
}

int fileutl_strip_hostname(const char* path, char* host, size_t host_size, char* hpath,
                           size_t hpath_size) {
  if (!fileutl_is_unc_pn(path)) {
    errno = EINVAL;
    return -1;
  }
  const char* sep = strchr(path + 2, '/');
  if (fileutl__put(std::string(path + 2, sep), host, host_size) != 0) return -1;
  return fileutl__put(sep, hpath, hpath_size);
}

int fileutl_path_locate(const char* path, char* host, size_t host_size, char* hpath,
                        size_t hpath_size, char* gpath, size_t gpath_size) {
  char where[PATH_MAX + 256];
  if (fileutl_where(path, where, sizeof where) != 0) return -1;
  if (fileutl_strip_hostname(where, host, host_size, hpath, hpath_size) != 0) return -1;
  return fileutl__put(where, gpath, gpath_size);
}

int fileutl_hosts_equal(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return 0;
  if (strutl_stricoll(a, b) == 0) return 1;
  std::string x(a), y(b);
  bool xq = x.find('.') != std::string::npos, yq = y.find('.') != std::string::npos;
  if (xq != yq &&
      strutl_stricoll(fileutl__first_label(x).c_str(), fileutl__first_label(y).c_str()) == 0)
    return 1;
  return fileutl_is_localhost(a) && fileutl_is_localhost(b);
}

int fileutl_statfs(const char* path, fileutl_statfs_rec_t* rec) {
  if (!path || !rec) {
    errno = EINVAL;
    return -1;
  }
  struct statvfs s;
  if (statvfs(path, &s) != 0) return -1;
  rec->type = static_cast<uint32_t>(s.f_fsid);
  rec->bsize = static_cast<uint32_t>(s.f_frsize ? s.f_frsize : s.f_bsize);
  rec->blocks = s.f_blocks;
  rec->bfree = s.f_bfree;
  rec->bavail = s.f_bavail;
  rec->files = s.f_files;
  rec->ffree = s.f_ffree;
  return 0;
}

}  // extern "C"

namespace {

// Sums the tree below the open folder fd (device dev), counting each inode
// once; false with errno on the first folder that cannot be read.
bool fileutl__du_dir(int fd, dev_t dev, std::set<std::pair<dev_t, ino_t>>& seen, double* sum) {
  DIR* d = fdopendir(fd);
  if (!d) {
    int saved = errno;
    close(fd);
    errno = saved;
    return false;
  }
  bool ok = true;
  errno = 0;
  while (struct dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    struct stat sb;
    if (fstatat(dirfd(d), e->d_name, &sb, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // went away meanwhile
      ok = false;
      break;
    }
    if (sb.st_dev != dev) continue;
    // Only a file with several links can be met twice.
    if (!S_ISDIR(sb.st_mode) && sb.st_nlink > 1 && !seen.insert({sb.st_dev, sb.st_ino}).second)
      continue;
    *sum += double(sb.st_blocks) * 512.0;
    if (S_ISDIR(sb.st_mode)) {
      int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || !fileutl__du_dir(sub, dev, seen, sum)) {
        if (sub < 0 && errno == ENOENT) continue;
        ok = false;
        break;
      }
    }
  }
  int saved = errno;
  closedir(d);
  errno = saved;
  return ok;
}

}  // namespace

extern "C" {

int fileutl_du(const char* path, double* bytes) {
  if (!path || !*path || !bytes) {
    errno = EINVAL;
    return -1;
  }
  *bytes = 0;
  // The root itself is followed: a pool may be a link to its folder.
  struct stat sb;
  if (stat(path, &sb) != 0) return -1;
  double sum = double(sb.st_blocks) * 512.0;
  if (S_ISDIR(sb.st_mode)) {
    std::set<std::pair<dev_t, ino_t>> seen{{sb.st_dev, sb.st_ino}};
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || !fileutl__du_dir(fd, sb.st_dev, seen, &sum)) return -1;
  }
  *bytes = sum;
  return 0;
}

int fileutl_get_location(const char* path, char* host, size_t host_size, char* location,
                         size_t location_size) {
  if (!path || !*path) {
    errno = EINVAL;
    return -1;
  }
  char real[PATH_MAX];
  if (!realpath(path, real)) return -1;
  struct stat sb;
  if (stat(real, &sb) != 0) return -1;
  // Climb while the parent is on the same device: the last folder so
  // reached is where the file system is mounted.
  std::string at = real;
  if (!S_ISDIR(sb.st_mode)) at = at.substr(0, at.rfind('/') == 0 ? 1 : at.rfind('/'));
  while (at != "/") {
    size_t slash = at.rfind('/');
    std::string up = slash == 0 ? "/" : at.substr(0, slash);
    struct stat ub;
    if (stat(up.c_str(), &ub) != 0 || ub.st_dev != sb.st_dev) break;
    at = up;
  }
  if (fileutl__put(fileutl__myhost(), host, host_size) != 0) return -1;
  return fileutl__put(at, location, location_size);
}

}  // extern "C"
