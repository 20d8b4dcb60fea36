// view/view_probe.h - whether a path may lie in a snapshot view's copy area,
// answered from the file system alone.
//
// A copy area is marked by view::kRootMarker in its root folder, and the
// view library finds the area of a path by looking for that marker in the
// path's real folder and in every folder above it. A program that only needs
// to know it is outside every view (a make judging by times) asks this first
// and loads the view library, and the repository libraries under it, only
// when a marker is there; the library then gives the full answer.
#ifndef VIEW_VIEW_PROBE_H
#define VIEW_VIEW_PROBE_H

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "view/view_stg.h"

// False only when no folder the view library would search for pname's copy
// area holds a marker: then pname lies in no view. True when one does, or
// when the file system cannot say (a missing folder, no permission): the
// library is asked.
inline bool view_probe_may_be_in_copy_area(const char* pname) {
  if (!pname) return true;
  std::string abs = *pname ? pname : ".";
  if (abs[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return true;
    abs = std::string(cwd) + "/" + abs;
  }
  // As the library names it: lexically clean, the folder part resolved
  // through its links, the leaf kept (searched too when it is a folder).
  std::string clean = std::filesystem::path(abs).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  std::string dir = clean, leaf;
  if (clean != "/") {
    const size_t slash = clean.find_last_of('/');
    dir = slash == 0 ? "/" : clean.substr(0, slash);
    leaf = clean.substr(slash + 1);
  }
  char real[PATH_MAX];
  if (!realpath(dir.c_str(), real)) return true;
  dir = real;
  const auto marked = [](const std::string& folder, bool* unsure) {
    const std::string marker = (folder == "/" ? std::string() : folder) + "/" + view::kRootMarker;
    struct stat sb;
    if (lstat(marker.c_str(), &sb) == 0) return S_ISREG(sb.st_mode);
    if (errno != ENOENT && errno != ENOTDIR) *unsure = true;
    return false;
  };
  bool unsure = false;
  if (!leaf.empty() && marked(dir == "/" ? "/" + leaf : dir + "/" + leaf, &unsure)) return true;
  for (;;) {
    if (marked(dir, &unsure) || unsure) return true;
    if (dir == "/") return false;
    const size_t slash = dir.find_last_of('/');
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
}

#endif  // VIEW_VIEW_PROBE_H
