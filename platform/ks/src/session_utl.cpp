// session_utl.cpp - the helpers of the session commands: the user's shell
// and home, programs run by argument vector, the privileged identity and
// pathname forms (true, expanded, folded, absolute object).
#include "ks/credutl.h"
#include "ks/fileutl.h"
#include "ks/sysutl.h"
#include "ks/wild.h"
#include "os/proc.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

bool ks__copy(char* buf, size_t size, const std::string& text) {
  if (!buf || size == 0 || text.size() >= size) {
    if (buf && size > 0) buf[0] = '\0';
    return false;
  }
  memcpy(buf, text.c_str(), text.size() + 1);
  return true;
}

bool ks__executable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A program run is the system library's (its spawn passes the environment
// on), bound on the first run: libks does not link libtvos, so a process
// that runs no program through libks and loads nothing else of it maps
// none. The copy already mapped is taken, else the one in libks's own
// folder (by its whole path: a loader in between, such as a sanitizer's,
// would not search libks's run path); -1 with ENOSYS when there is none,
// asked again at the next run.
int ks__run(const char* path, char* const argv[], int* status) {
  using run_fn = decltype(&::os_run);
  static std::atomic<run_fn> bound{nullptr};
  run_fn run = bound.load(std::memory_order_acquire);
  if (!run) {
    void* lib = dlopen("libtvos.so", RTLD_NOW | RTLD_NOLOAD);
    Dl_info self{};
    if (!lib && dladdr(reinterpret_cast<const void*>(&ks__run), &self) && self.dli_fname) {
      std::string dir = self.dli_fname;
      const size_t slash = dir.rfind('/');
      if (slash != std::string::npos) {
        dir.resize(slash + 1);
        lib = dlopen((dir + "libtvos.so").c_str(), RTLD_NOW | RTLD_LOCAL);
      }
    }
    run = reinterpret_cast<run_fn>(lib ? dlsym(lib, "os_run") : nullptr);
    if (!run) {
      errno = ENOSYS;
      return -1;
    }
    bound.store(run, std::memory_order_release);
  }
  return run(path, argv, status);
}

}  // namespace

extern "C" {

int sysutl_get_shell_info(char* path, size_t path_size, char* name, size_t name_size, char* option,
                          size_t option_size) {
  const char* shell = getenv("SHELL");
  std::string p = (shell && shell[0] == '/') ? shell : "/bin/sh";
  size_t slash = p.rfind('/');
  std::string leaf = p.substr(slash + 1);
  if (leaf.empty()) return 1;
  bool ok = ks__copy(path, path_size, p);
  ok = ks__copy(name, name_size, leaf) && ok;
  ok = ks__copy(option, option_size, "-c") && ok;
  return ok ? 0 : 1;
}

int sysutl_get_homedir(const char* login, char* buf, size_t size) {
  std::vector<char> scratch(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  int rc = login ? getpwnam_r(login, &pw, scratch.data(), scratch.size(), &found)
                 : getpwuid_r(geteuid(), &pw, scratch.data(), scratch.size(), &found);
  if (rc != 0 || !found || !found->pw_dir || !found->pw_dir[0]) {
    if (buf && size > 0) buf[0] = '\0';
    return 1;
  }
  return ks__copy(buf, size, found->pw_dir) ? 0 : 1;
}

int sysutl_find_program(const char* name, char* buf, size_t size) {
  if (!name || !*name) return 1;
  if (strchr(name, '/')) return ks__executable(name) && ks__copy(buf, size, name) ? 0 : 1;
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    // An empty entry means the current directory; it is not searched, so
    // a program planted in the working tree is never picked up.
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = dir + "/" + name;
      if (ks__executable(candidate)) return ks__copy(buf, size, candidate) ? 0 : 1;
    }
    start = end + 1;
  }
  return 1;
}

int sysutl_invokev_redirect(const char* const* argv, int* status) {
  if (!argv || !argv[0] || !status) {
    errno = EINVAL;
    return -1;
  }
  char program[PATH_MAX];
  if (sysutl_find_program(argv[0], program, sizeof program) != 0) {
    errno = ENOENT;
    return -1;
  }
  return ks__run(program, const_cast<char* const*>(argv), status);
}

int credutl_is_privileged(void) {
  return geteuid() == 0;
}

int fileutl_getcwd(char* buf, size_t size) {
  if (!buf || size == 0) {
    errno = EINVAL;
    return -1;
  }
  return getcwd(buf, size) ? 0 : -1;
}

int fileutl_get_true_pname(const char* path, char* buf, size_t size) {
  if (!path || !*path || !buf) {
    errno = ENOENT;
    return -1;
  }
  char* real = realpath(path, nullptr);
  if (!real) return -1;
  bool ok = ks__copy(buf, size, real);
  free(real);
  if (!ok) {
    errno = ERANGE;
    return -1;
  }
  return 0;
}

int fileutl_expand_mapped_pn(const char* path, char* buf, size_t size) {
  if (!path || !ks__copy(buf, size, path)) {
    errno = ERANGE;
    return -1;
  }
  return 0;
}

void fileutl_remove_embedded_dots(char* path) {
  if (!path || !*path) return;
  const bool absolute = path[0] == '/';
  std::vector<std::string> parts;
  std::string text = path;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;  // "/.." is "/"
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  if (out.empty()) out = ".";
  // The folded text is never longer than the original.
  memcpy(path, out.c_str(), out.size() + 1);
}

int fileutl_absobjpn(const char* path, char* buf, size_t size) {
  return fileutl_abspn(path, buf, size);
}

int sysutl_help_open(const char* page) {
  if (!page || !*page) return 1;
  const char* chosen = getenv("TOLVANE_HELP_VIEWER");
  char viewer[PATH_MAX];
  bool found = chosen && *chosen ? sysutl_find_program(chosen, viewer, sizeof viewer) == 0
                                 : sysutl_find_program("xdg-open", viewer, sizeof viewer) == 0;
  if (!found) {
    if (chosen && *chosen) return 1;
    printf("%s\n", page);
    fflush(stdout);
    return 0;
  }
  const char* argv[] = {viewer, page, nullptr};
  int status = 0;
  if (ks__run(viewer, const_cast<char* const*>(argv), &status) != 0) return 1;
  return status == 0 ? 0 : 1;
}

}  // extern "C"
