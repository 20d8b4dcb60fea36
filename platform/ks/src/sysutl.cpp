// sysutl.cpp - the running user's name, the tool folder, client kinds, the
// web client's program listener and the prompt output reader.

#include "ks/sysutl.h"

#include "ks/credutl.h"
#include "ks/strutl.h"
#include "ks/sys.h"
#include "os/file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<int> g_gex_dynamic{0};
std::atomic<int> g_web_gui{0};

constexpr size_t KS_OUTFILE_MAX = 16u << 20;

// The same home as the basic-services library's product folders.
std::string ks__home() {
  const char* h = std::getenv("TOLVANE_HOME");
  std::string home = (h && h[0] == '/') ? h : "/var/lib/tolvane";
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

bool ks__name_ok(const char* name) {
  if (name[0] == '/') return false;
  for (const char* p = name; *p;) {
    const char* slash = std::strchr(p, '/');
    size_t n = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
    if (n == 2 && p[0] == '.' && p[1] == '.') return false;
    if (!slash) break;
    p = slash + 1;
  }
  return true;
}

int ks__tool_path(const char* name, bool quoted, char* buf, size_t size) {
  if (!buf || size == 0) return 1;
  buf[0] = '\0';
  std::string path = ks__home();
  if (path != "/") path += '/';
  path += "bin";
  if (name && *name) {
    if (!ks__name_ok(name)) return 1;
    path += '/';
    path += name;
  }
  if (quoted) path = '"' + path + '"';
  if (path.size() + 1 > size) return 1;
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return 0;
}

}  // namespace

extern "C" {

int ks_product_tool_dir(const char* name, char* buf, size_t size) {
  return ks__tool_path(name, false, buf, size);
}

int ks_product_tool_dir_quoted(const char* name, char* buf, size_t size) {
  return ks__tool_path(name, true, buf, size);
}

int ks_force_gui(void) {
  return ks_get_force_gui();
}
int ks_gex_dynamic(void) {
  return g_gex_dynamic.load();
}
int ks_web_gui(void) {
  return g_web_gui.load();
}
void ks_set_gex_dynamic(int on) {
  g_gex_dynamic.store(on ? 1 : 0);
}
void ks_set_web_gui(int on) {
  g_web_gui.store(on ? 1 : 0);
}

int sysutl_invoke_general_redirect_with_listener(const char* const* argv,
                                                 const sysutl_redirect_listener_t* listener) {
  if (!argv || !argv[0] || !listener || !listener->proc) return EINVAL;
  return listener->proc(listener->ctx, argv);
}

int imsg_read_outfile(const char* path, char** text) {
  if (!path || !text) {
    errno = EINVAL;
    return -1;
  }
  *text = nullptr;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0)
    err = errno;
  else if (!S_ISREG(st.st_mode))
    err = EISDIR;
  else if (static_cast<size_t>(st.st_size) > KS_OUTFILE_MAX)
    err = EFBIG;
  if (err) {
    close(fd);
    errno = err;
    return -1;
  }
  std::string data;
  // The file may grow after the size check: the limit holds while reading.
  if (os_read_all(fd, data, KS_OUTFILE_MAX) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  close(fd);
  char* out = static_cast<char*>(std::malloc(data.size() + 1));
  if (!out) {
    errno = ENOMEM;
    return -1;
  }
  std::memcpy(out, data.data(), data.size());
  out[data.size()] = '\0';
  *text = out;
  return 0;
}

}  // extern "C"
