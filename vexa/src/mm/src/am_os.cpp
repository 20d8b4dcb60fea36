// am_os.cpp - altmake's layer over the system: file times and tests,
// touching files, finding programs and locating targets along the search
// paths.  On Linux a program is found by its execute bit; there are no
// drive letters, so drive forms never match.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "am_int.h"

int64_t am_now() {
  return static_cast<int64_t>(time(nullptr));
}

// A directory's time is its creation time where the file system keeps
// one, so that adding a file to it does not make it newer.
int64_t am_file_time(const std::string& name) {
  struct stat st;
  if (name.empty() || stat(name.c_str(), &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) {
    struct statx sx;
    if (statx(AT_FDCWD, name.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
      return static_cast<int64_t>(sx.stx_btime.tv_sec);
    return static_cast<int64_t>(st.st_ctime);
  }
  return static_cast<int64_t>(st.st_mtime);
}

int am_file_test(const std::string& name0, char test) {
  std::string name = name0;
  if ((am_g->options & AM_OPT_TARGET_QUOTED) && name.size() >= 2 && name.front() == '"' &&
      name.back() == '"')
    name = name.substr(1, name.size() - 2);
  struct stat st;
  if (name.empty() || stat(name.c_str(), &st) != 0) return 0;
  switch (test) {
    case 'd':
      return S_ISDIR(st.st_mode) ? 1 : 0;
    case 'e':
    case 'r':
      return 1;
    case 'f':
      return S_ISDIR(st.st_mode) ? 0 : 1;
    case 'w':
      return access(name.c_str(), W_OK) == 0 ? 1 : 0;
    case 'z':
      return st.st_size == 0 ? 1 : 0;
    default:
      return 0;
  }
}

void am_touch(const std::string* name0, target_t* t, bool silent, bool execute, bool create) {
  std::string name = name0 ? *name0 : t ? t->path : std::string();
  if (t && !name0 && (t->state & AM_TS_LIB_MEMBER) && t->archive)
    name = t->archive->path + "(" + t->name + ")";
  if (!silent) printf("touch(%s)\n", name.c_str());
  fflush(stdout);
  if (!execute) return;
  if (t && (t->state & AM_TS_LIB_MEMBER) && (t->state & AM_TS_MEMBER_FOUND)) {
    if (!am_touch_member(t, am_now())) am_warn(AM_M_CANT_TOUCH, name.c_str());
    return;
  }
  struct stat st;
  if (stat(name.c_str(), &st) != 0) {
    if (!create) return;
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      am_warn(AM_M_CANT_TOUCH, name.c_str());
      return;
    }
    close(fd);
    return;
  }
  if (utimensat(AT_FDCWD, name.c_str(), nullptr, 0) != 0) am_warn(AM_M_CANT_TOUCH, name.c_str());
}

static bool am__executable_file(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

std::string am_find_program(const std::string& command) {
  if (command.empty()) return "";
  if (command.find('/') != std::string::npos) return am__executable_file(command) ? command : "";
  // The current directory first, then PATH, as the program layer searches.
  if (am__executable_file("./" + command)) return "./" + command;
  const char* path = getenv("PATH");
  if (!path) return "";
  for (const auto& d : am_words(path, AM_TOK_SEP, ':')) {
    std::string p = (d.empty() ? std::string(".") : d) + "/" + command;
    if (am__executable_file(p)) return p;
  }
  return "";
}

void am_locate_target(target_t* t) {
  if (t->state & AM_TS_SEARCHED) return;
  t->state |= AM_TS_SEARCHED;
  target_t* f = path_find(t->name);
  if (f == t && (t->state & AM_TS_TIME_KNOWN)) return;
  // Not on a search list: the file as named.
  int64_t tm = am_file_time(t->path);
  t->time = tm;
  if (tm)
    t->state |= AM_TS_TIME_KNOWN;
  else
    t->state &= ~AM_TS_TIME_KNOWN;
}
