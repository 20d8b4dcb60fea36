// am_os.cpp - altmake's layer over the system: file times and tests,
// touching files, finding programs, locating targets along the search
// paths, the standard streams of directives, and DOS and daylight-saving
// time rules.  On Linux a program is found by its execute bit; there are no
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
  std::string name = name0 ? *name0 : t ? am_path(t) : std::string();
  if (t && !name0 && (t->state & AM_TS_LIB_MEMBER) && t->archive)
    name = am_path(t->archive) + "(" + t->name + ")";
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
  // The search sets the mark itself; marking first would make it answer
  // "already searched" without looking along the lists.
  target_t* f = path_find(t->name);
  t->state |= AM_TS_SEARCHED;
  if (f == t && (t->state & AM_TS_TIME_KNOWN)) return;
  // Not on a search list: the file as named.
  int64_t tm = am_file_time(am_path(t));
  t->time = tm;
  if (tm)
    t->state |= AM_TS_TIME_KNOWN;
  else
    t->state &= ~AM_TS_TIME_KNOWN;
}

// ---- Redirection of standard streams for directives ----------------------

namespace {

// Per stream: the descriptor as it was before the first switch, and the
// file opened for it (-1 when none).
struct am__saved_stream_t {
  int saved = -1, opened = -1;
};
am__saved_stream_t am__streams[3];

void am__switch(int fd, int to) {
  fflush(stdout);
  fflush(stderr);
  am__saved_stream_t& s = am__streams[fd];
  if (s.saved < 0 && (s.saved = fcntl(fd, F_DUPFD_CLOEXEC, 10)) < 0)
    am_fatal(AM_M_INTERNAL, 4 + fd);
  if (dup2(to, fd) < 0) am_fatal(AM_M_INTERNAL, 4 + fd);
  if (s.opened >= 0 && s.opened != to) close(s.opened);
  s.opened = to;
}

// The name after a redirection: blanks skipped, up to a blank, '<' or '>'.
std::string am__redirect_name(const std::string& t, size_t* i) {
  while (*i < t.size() && (t[*i] == ' ' || t[*i] == '\t')) ++*i;
  size_t b = *i;
  while (*i < t.size() && t[*i] != ' ' && t[*i] != '\t' && t[*i] != '<' && t[*i] != '>') ++*i;
  return t.substr(b, *i - b);
}

int am__redirect_open(const std::string& name, int flags) {
  int fd = name.empty() || !am_may_read(name) ? -1 : open(name.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    // The message must reach the streams the run started with.
    am_restore_streams();
    am_fatal(AM_M_CANT_REDIRECT, name.c_str());
  }
  return fd;
}

}  // namespace

void am_redirect(std::string* text, int input_flags) {
  const std::string& t = *text;
  std::string out;
  bool err_to_out = false, out_switched = false;
  for (size_t i = 0; i < t.size();) {
    char c = t[i];
    if (c == '\\' && i + 1 < t.size() && (t[i + 1] == '>' || t[i + 1] == '<')) {
      out += t[i + 1];
      i += 2;
      continue;
    }
    if (c == '\\' && i + 2 < t.size() && t[i + 1] == '\\' && (t[i + 2] == '>' || t[i + 2] == '<')) {
      out += '\\';
      i += 2;
      continue;
    }
    bool at_word = i == 0 || t[i - 1] == ' ' || t[i - 1] == '\t';
    if (c == '2' && at_word && t.compare(i, 4, "2>&1") == 0) {
      err_to_out = true;
      i += 4;
      continue;
    }
    int fd = c == '<'                                                       ? 0
             : c == '>'                                                     ? 1
             : (c == '2' && at_word && i + 1 < t.size() && t[i + 1] == '>') ? 2
                                                                            : -1;
    if (fd < 0) {
      out += c;
      ++i;
      continue;
    }
    i += fd == 2 ? 2 : 1;
    if (fd == 1 && i < t.size() && t[i] == '&') {
      ++i;
      size_t at = i;
      std::string name = am__redirect_name(t, &at);
      if (name.empty() || out_switched) {
        // ">&" after a redirection of standard output: standard error too.
        err_to_out = true;
        i = at;
        continue;
      }
      i = at;
      am__switch(1, am__redirect_open(name, O_WRONLY | O_CREAT | O_TRUNC));
      out_switched = true;
      err_to_out = true;
      continue;
    }
    bool append = fd != 0 && i < t.size() && t[i] == '>';
    if (append) ++i;
    std::string name = am__redirect_name(t, &i);
    int flags = fd == 0 ? input_flags : O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    am__switch(fd, am__redirect_open(name, flags));
    if (fd == 1) out_switched = true;
  }
  if (err_to_out) {
    fflush(stderr);
    am__saved_stream_t& s = am__streams[2];
    if (s.saved < 0 && (s.saved = fcntl(2, F_DUPFD_CLOEXEC, 10)) < 0) am_fatal(AM_M_INTERNAL, 6);
    if (dup2(1, 2) < 0) am_fatal(AM_M_INTERNAL, 6);
  }
  // The text loses its redirections and the blanks they leave at its end.
  if (out.size() != t.size())
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  *text = out;
}

void am_restore_streams() {
  fflush(stdout);
  fflush(stderr);
  for (int fd = 0; fd < 3; fd++) {
    am__saved_stream_t& s = am__streams[fd];
    if (s.saved >= 0) {
      int saved = s.saved;
      s.saved = -1;
      if (dup2(saved, fd) < 0) am_fatal(AM_M_INTERNAL, 4 + fd);
      close(saved);
    }
    if (s.opened >= 0) close(s.opened);
    s.opened = -1;
  }
}

bool am_stdout_redirected() {
  return am__streams[1].saved >= 0;
}

// ---- Daylight-saving correction and DOS times in UTC ---------------------

bool am_is_ntfs(const std::string&) {
  // Only volumes that keep local-time stamps need the correction; none of
  // this system's file systems does.
  return false;
}

int64_t am_dst_adjust(int64_t t, int direction, int64_t bias, bool t_in_dst, bool ref_in_dst) {
  if (bias == 0 || t_in_dst == ref_in_dst) return t;
  return t_in_dst ? t + direction * bias : t - direction * bias;
}

namespace {

bool am__in_dst(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm;
  return localtime_r(&tt, &tm) && tm.tm_isdst > 0;
}

// The zone's daylight-saving bias: standard offset minus daylight offset,
// from the zone's January and July offsets (0 where the zone has none).
int64_t am__dst_bias() {
  static int64_t bias = -1;
  if (bias < 0) {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    int64_t off[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
      struct tm m {};
      m.tm_year = tm.tm_year;
      m.tm_mon = k ? 6 : 0;
      m.tm_mday = 1;
      m.tm_hour = 12;
      m.tm_isdst = -1;
      time_t t = mktime(&m);
      off[k] = t == static_cast<time_t>(-1) ? 0 : m.tm_gmtoff;
    }
    bias = off[0] > off[1] ? off[0] - off[1] : off[1] - off[0];
  }
  return bias;
}

}  // namespace

void am_dst_correct(int64_t* t, int direction, int64_t ref) {
  *t = am_dst_adjust(*t, direction, am__dst_bias(), am__in_dst(*t), am__in_dst(ref));
}

int64_t am_dos_to_utc_in(unsigned time_word, unsigned date_word, int64_t zone_west,
                         bool (*in_dst)(int64_t)) {
  if (time_word == 0 && date_word == 0) return 0;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = 1980 + static_cast<int>(date_word >> 9);
  int month = static_cast<int>((date_word >> 5) & 0xF);
  int day = static_cast<int>(date_word & 0x1F);
  int64_t days = 0;
  for (int y = 1970; y < year; y++) days += (y % 4 == 0) ? 366 : 365;
  for (int m = 1; m < month && m <= 12; m++) days += kDays[m - 1] + (m == 2 && year % 4 == 0);
  days += day > 0 ? day - 1 : 0;
  int64_t t = days * 86400 + 3600 * ((time_word >> 11) & 0x1F) + 60 * ((time_word >> 5) & 0x3F) +
              2 * (time_word & 0x1F);
  t += zone_west;
  if (in_dst && in_dst(t)) t -= 3600;
  return t;
}

int64_t am_dos_to_utc(unsigned time_word, unsigned date_word) {
  tzset();
  return am_dos_to_utc_in(time_word, date_word, static_cast<int64_t>(timezone), am__in_dst);
}
