// dl.cpp -- shared libraries loaded by absolute path.

#include "os/dl.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace {

void os__dl_error(char* err, size_t size, const char* text) {
  if (err && size > 0) std::snprintf(err, size, "%s", text ? text : "unknown loader error");
}

void os__dl_refuse(char* err, size_t size, const char* fmt, ...) {
  if (!err || size == 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(err, size, fmt, ap);
  va_end(ap);
}

// realpath(3) into out; false with errno when the path does not resolve.
bool os__real(const std::string& path, std::string& out) {
  char* r = realpath(path.c_str(), nullptr);
  if (!r) return false;
  out = r;
  std::free(r);
  return true;
}

std::string os__parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// One file or folder on the way from the trusted root to the library: of
// the expected kind, owned by root or the root's owner, and closed to
// writers other than its owner.
bool os__trusted_node(const std::string& path, bool is_file, uid_t owner, char* err, size_t size) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    os__dl_refuse(err, size, "%s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  if (is_file ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) {
    os__dl_refuse(err, size, "refused %s: not a %s", path.c_str(),
                  is_file ? "regular file" : "folder");
    return false;
  }
  if (st.st_uid != 0 && st.st_uid != owner) {
    os__dl_refuse(err, size,
                  "refused %s: it belongs to uid %ld, neither root nor the owner of the product "
                  "home (uid %ld)",
                  path.c_str(), static_cast<long>(st.st_uid), static_cast<long>(owner));
    return false;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    os__dl_refuse(err, size, "refused %s: writable by %s (mode %04o)", path.c_str(),
                  (st.st_mode & S_IWOTH) ? "others" : "its group",
                  static_cast<unsigned>(st.st_mode & 07777));
    return false;
  }
  return true;
}

}  // namespace

extern "C" void* os_dl_open(const char* path, char* err, size_t size) {
  if (!path || path[0] != '/') {
    os__dl_error(err, size, "library path is not absolute");
    return nullptr;
  }
  dlerror();
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h)
    os__dl_error(err, size, dlerror());
  else if (err && size > 0)
    err[0] = '\0';
  return h;
}

extern "C" void* os_dl_open_trusted(const char* root, const char* path, char* err, size_t size) {
  if (!root || root[0] != '/' || !path || path[0] != '/') {
    os__dl_error(err, size, "library path or product home is not absolute");
    return nullptr;
  }
  std::string real_root, real_dir, real_file;
  if (!os__real(root, real_root)) {
    os__dl_refuse(err, size, "%s: %s", root, std::strerror(errno));
    return nullptr;
  }
  const std::string dir = os__parent(path);
  if (!os__real(dir, real_dir)) {
    os__dl_refuse(err, size, "%s: %s", dir.c_str(), std::strerror(errno));
    return nullptr;
  }
  const std::string under = real_root == "/" ? real_root : real_root + "/";
  if (real_dir != real_root && real_dir.compare(0, under.size(), under) != 0) {
    os__dl_refuse(err, size, "refused %s: its folder %s lies outside the product home %s", path,
                  real_dir.c_str(), real_root.c_str());
    return nullptr;
  }
  if (!os__real(path, real_file)) {
    os__dl_refuse(err, size, "%s: %s", path, std::strerror(errno));
    return nullptr;
  }
  if (os__parent(real_file) != real_dir) {
    os__dl_refuse(err, size, "refused %s: a symbolic link leading out of %s (to %s)", path,
                  real_dir.c_str(), real_file.c_str());
    return nullptr;
  }
  struct stat st;
  if (stat(real_root.c_str(), &st) != 0) {
    os__dl_refuse(err, size, "%s: %s", real_root.c_str(), std::strerror(errno));
    return nullptr;
  }
  const uid_t owner = st.st_uid;
  // The root, each folder below it, then the file: resolved paths, so
  // lstat sees the very nodes the loader will open.
  if (!os__trusted_node(real_root, false, owner, err, size)) return nullptr;
  for (size_t at = real_root.size(); at < real_file.size();) {
    size_t next = real_file.find('/', at + 1);
    if (next == std::string::npos) next = real_file.size();
    const bool last = next == real_file.size();
    if (!os__trusted_node(real_file.substr(0, next), last, owner, err, size)) return nullptr;
    at = next;
  }
  return os_dl_open(real_file.c_str(), err, size);
}

extern "C" void* os_dl_sym(void* handle, const char* name) {
  if (!handle || !name) return nullptr;
  return dlsym(handle, name);
}

extern "C" int os_dl_close(void* handle) {
  if (!handle) return -1;
  return dlclose(handle) == 0 ? 0 : -1;
}

extern "C" int os_dl_folder_of(const void* addr, char* buf, size_t size) {
  if (buf && size > 0) buf[0] = '\0';
  Dl_info info{};
  std::string real;
  if (!buf || !dladdr(addr, &info) || !info.dli_fname || !os__real(info.dli_fname, real)) return -1;
  const std::string folder = os__parent(real);
  if (folder.size() >= size) return -1;
  std::memcpy(buf, folder.c_str(), folder.size() + 1);
  return 0;
}

extern "C" void* os_dl_open_beside(const void* addr, const char* file, char* err, size_t size) {
  if (err && size > 0) err[0] = '\0';
  if (!file) return nullptr;
  // The folder as the loader named it, when the file found there is no
  // link: it is the same folder, and the loaded library's "$ORIGIN" then
  // expands to the string the program's own libraries were found under, so
  // the loader does not probe that folder's hardware subfolders again.
  Dl_info info{};
  struct stat st;
  if (dladdr(addr, &info) && info.dli_fname && info.dli_fname[0] == '/' &&
      lstat(info.dli_fname, &st) == 0 && S_ISREG(st.st_mode)) {
    const std::string named = os__parent(info.dli_fname) + "/" + file;
    if (void* h = dlopen(named.c_str(), RTLD_LAZY | RTLD_LOCAL)) return h;
  }
  // Otherwise (and to name the file in a failure) by the real folder.
  char dir[PATH_MAX];
  if (os_dl_folder_of(addr, dir, sizeof dir) != 0) return nullptr;
  const std::string path = std::string(dir) + "/" + file;
  void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    os__dl_error(err, size, why ? why : path.c_str());
  }
  return h;
}

void* os_dl_late_open(os_dl_late& lib, const void* anchor) {
  std::call_once(lib.once, [&] {
    char why[1024];
    lib.handle = os_dl_open_beside(anchor, lib.file, why, sizeof why);
    if (!lib.handle)
      lib.error = *why ? why : std::string("the folder of ") + lib.owner + " is not known";
    else if (lib.on_load)
      lib.on_load(lib.handle);
  });
  return lib.handle;
}

void* os_dl_late_sym(void* handle, const char* name) {
  if (void* fn = dlsym(RTLD_DEFAULT, name)) return fn;
  return handle ? dlsym(handle, name) : nullptr;
}

std::vector<std::string> os_dl_loaded(const char* file) {
  struct Want {
    const char* file;
    std::vector<std::string> found;
  } want{file ? file : "", {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* w = static_cast<Want*>(data);
        const char* name = info->dlpi_name ? info->dlpi_name : "";
        const char* slash = std::strrchr(name, '/');
        if (*w->file && std::strcmp(slash ? slash + 1 : name, w->file) == 0)
          w->found.emplace_back(name);
        return 0;
      },
      &want);
  return want.found;
}
