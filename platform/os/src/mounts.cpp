// mounts.cpp - removable devices through sysfs, soft mounts through the
// mount table.
#include "os/mounts.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The nearest existing ancestor of path ("" when none).
std::string existing(std::string p) {
  struct stat sb;
  for (;;) {
    if (stat(p.c_str(), &sb) == 0) return p;
    size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return stat(".", &sb) == 0 ? "." : "";
    if (slash == 0) return stat("/", &sb) == 0 ? "/" : "";
    p.resize(slash);
  }
}

bool flag_set(const std::string& file) {
  std::ifstream in(file);
  char c = 0;
  return in.get(c) && c == '1';
}

// A mount-table field with its octal escapes (\040 for a blank) undone.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool has_option(const std::string& list, const char* opt) {
  std::stringstream ss(list);
  std::string o;
  while (std::getline(ss, o, ','))
    if (o == opt) return true;
  return false;
}

bool under(const std::string& path, const std::string& mnt) {
  if (mnt == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, mnt.size(), mnt) == 0 &&
         (path.size() == mnt.size() || path[mnt.size()] == '/');
}

}  // namespace

extern "C" {

int os_path_is_removable(const char* path, const char* sysfs_root) {
  if (!path || !*path) return 0;
  std::string at = existing(path);
  struct stat sb;
  if (at.empty() || stat(at.c_str(), &sb) != 0) return 0;
  const std::string root = sysfs_root && *sysfs_root ? sysfs_root : "/sys";
  const std::string dev = root + "/dev/block/" + std::to_string(major(sb.st_dev)) + ":" +
                          std::to_string(minor(sb.st_dev));
  // A partition carries no flag of its own: its disk, one level up, does.
  return flag_set(dev + "/removable") || flag_set(dev + "/../removable") ? 1 : 0;
}

int os_mountinfo_is_soft(const char* text, size_t n, const char* path) {
  if (!text || !path || path[0] != '/') return 0;
  std::istringstream in(std::string(text, n));
  std::string line, best;
  bool soft = false, found = false;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream ls(line);
    std::vector<std::string> f;
    std::string w;
    while (ls >> w) f.push_back(w);
    size_t dash = 0;
    for (size_t i = 6; i < f.size(); i++)
      if (f[i] == "-") {
        dash = i;
        break;
      }
    if (dash == 0 || dash + 1 >= f.size()) continue;
    const std::string mnt = unescape(f[4]);
    if (!under(path, mnt) || (found && mnt.size() < best.size())) continue;
    best = mnt;
    found = true;
    const std::string& type = f[dash + 1];
    const std::string super = dash + 3 < f.size() ? f[dash + 3] : "";
    soft = (type == "nfs" || type == "nfs4") &&
           (has_option(f[5], "soft") || has_option(super, "soft"));
  }
  return soft ? 1 : 0;
}

int os_path_is_softmnt(const char* path, const char* mountinfo) {
  if (!path || path[0] != '/') return 0;
  std::ifstream in(mountinfo && *mountinfo ? mountinfo : "/proc/self/mountinfo");
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  return os_mountinfo_is_soft(text.data(), text.size(), path);
}

}  // extern "C"
