// cm_store.cpp -- the per-user CMI folder: safe folders, reads, atomic writes.

#include "cm_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cmoslc/cm_status.h"
#include "cmoslc/cm_trace.h"
#include "os/file.h"
#include "os/replace.h"

namespace {

const char* const kRootComps[] = {".Quintor", ".Registry", "Tolvane", "CMI"};

// Kill points of the crash tests, in builds that have them: with
// TVANE_FAULT_POINT naming the stage the writer kills itself there.
void cm__store_stage(const char* stage) {
#ifdef TOLVANE_FAULT_POINTS
  const char* want = std::getenv("TVANE_FAULT_POINT");
  if (want && std::strncmp(want, "cm.store.", 9) == 0 && std::strcmp(want + 9, stage) == 0)
    kill(getpid(), SIGKILL);
#else
  (void)stage;
#endif
}

// Removes "<name>.tmp.<pid>.*" of writers that no longer run.
void cm__clear_stale(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const std::string prefix = name + ".tmp.";
  while (struct dirent* de = readdir(d)) {
    if (std::strncmp(de->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    if (!cm_store_is_temporary(de->d_name)) continue;
    long pid = std::strtol(de->d_name + prefix.size(), nullptr, 10);
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      unlinkat(dirfd(d), de->d_name, 0);
  }
  closedir(d);
}

}  // namespace

int cm_store_root(std::string& out) {
  std::string home = cm_home_dir();
  if (home.empty()) return CM_STATUS_NOT_FOUND;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  out = home == "/" ? std::string() : home;
  for (const char* c : kRootComps) out += std::string("/") + c;
  return 0;
}

bool cm_store_split(const std::string& rel, std::vector<std::string>& out) {
  out.clear();
  size_t start = 0;
  for (;;) {
    size_t sep = rel.find_first_of("\\/", start);
    std::string comp =
        rel.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    if (comp.empty() || comp == "." || comp == "..") return false;
    out.push_back(comp);
    if (sep == std::string::npos) return true;
    start = sep + 1;
  }
}

std::string cm_store_join(const std::vector<std::string>& comps) {
  std::string out;
  for (const std::string& c : comps) out += (out.empty() ? "" : "/") + c;
  return out;
}

bool cm_store_safe_dir(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 022) == 0;
}

int cm_store_dirs(const std::vector<std::string>& comps, bool create) {
  std::string path = cm_home_dir();
  if (path.empty()) return create ? CM_STATUS_FAILURE : CM_STATUS_NOT_FOUND;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") path.clear();
  std::vector<std::string> all(std::begin(kRootComps), std::end(kRootComps));
  all.insert(all.end(), comps.begin(), comps.end());
  for (const std::string& c : all) {
    path += "/" + c;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return CM_STATUS_FAILURE;
      if (!create) return CM_STATUS_NOT_FOUND;
      if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return CM_STATUS_FAILURE;
    }
    if (!cm_store_safe_dir(path)) return CM_STATUS_FAILURE;
  }
  return 0;
}

int cm_store_read(const std::string& path, std::string& out) {
  out.clear();
  int fd = os_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd < 0) return CM_STATUS_NOT_FOUND;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            (st.st_mode & 022) == 0 && static_cast<size_t>(st.st_size) <= CM_STORE_MAX_FILE &&
            os_read_all(fd, out, CM_STORE_MAX_FILE) == 0;
  close(fd);
  if (!ok) {
    out.clear();
    return CM_STATUS_NOT_FOUND;
  }
  return 0;
}

bool cm_store_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

int cm_store_write(const std::string& dir, const std::string& name, const std::string& data) {
  cm__clear_stale(dir, name);
  return os_replace_file(dir.c_str(), name.c_str(), data.data(), data.size(), 0600, nullptr,
                         cm__store_stage);
}

bool cm_store_is_temporary(const std::string& name) {
  // "<name>.tmp.<pid>.<16 hex digits>", as the writer names them.
  size_t at = name.rfind(".tmp.");
  if (at == std::string::npos) return false;
  size_t dot = name.find('.', at + 5);
  if (dot == std::string::npos || dot == at + 5 || name.size() - dot - 1 != 16) return false;
  for (size_t i = at + 5; i < dot; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  for (size_t i = dot + 1; i < name.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

int cm_store_remove(const std::string& dir, const std::vector<std::string>& comps) {
  std::vector<std::string> rel = comps;
  bool first = true;
  while (!rel.empty()) {
    const std::string target = dir + "/" + cm_store_join(rel);
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) break;
    int rc = S_ISDIR(st.st_mode) ? rmdir(target.c_str()) : unlink(target.c_str());
    if (rc != 0) {
      // A folder that still holds something ends the walk.
      return first ? CM_STATUS_FAILURE : 0;
    }
    first = false;
    rel.pop_back();
  }
  return 0;
}
