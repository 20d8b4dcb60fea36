// cm_trace.cpp -- the per-plug-in trace state, its file and its lines.

#include "cmoslc/cm_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "os/file.h"
#include "os/replace.h"
#include "tbs/product.h"

namespace {

// The process-wide trace state of this copy of the framework. Set during
// INITIALIZE, read afterwards; operations run one at a time.
struct TraceState {
  int level = 0;                  // lines at levels <= this are written; <= 0: none
  std::string subsystems;         // the ":"-separated text as given (at most 1023)
  bool on = false;                // level > 0 and subsystems not empty
  std::vector<std::string> list;  // the non-empty names of `subsystems`, in order
  std::string user;               // user part of the file name ("" for none)
  int pid = 0;                    // process part of the file name
  std::string path;               // the trace file, "" until setup_trace_file
  int fd = -1;                    // open trace file, or -1
};

TraceState& cm__trace() {
  static auto* state = new TraceState;
  return *state;
}

constexpr size_t kMaxTraceText = 1023;

// vsnprintf into a string that starts at 2048 characters and grows.
std::string cm__vformat(const char* format, va_list ap) {
  std::string out(2048, '\0');
  for (;;) {
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(out.data(), out.size(), format, copy);
    va_end(copy);
    if (n < 0) {
      if (out.size() > (1u << 30)) return std::string();
      out.resize(out.size() * 2);
      continue;
    }
    if (static_cast<size_t>(n) >= out.size()) {
      out.resize(static_cast<size_t>(n) + 1);
      continue;
    }
    out.resize(static_cast<size_t>(n));
    return out;
  }
}

// Masks everything after an "Authorization:" up to the line's end: no
// request credential may reach the file, whoever formed the line.
void cm__mask_authorization(std::string& text) {
  static const char kName[] = "authorization:";
  const size_t n = sizeof kName - 1;
  for (size_t i = 0; i + n <= text.size(); ++i) {
    size_t k = 0;
    while (k < n && std::tolower(static_cast<unsigned char>(text[i + k])) == kName[k]) ++k;
    if (k < n) continue;
    size_t start = i + n;
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    text.replace(start, end - start, " ****");
    i = start;
  }
}

// A folder below the product's log folder that only this user may change:
// a real folder (never a link) of ours, writable by no one else.
bool cm__private_dir(const std::string& dir) {
  struct stat st;
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 022) == 0;
}

// The shared trace folder: a real folder of this user or of root, sticky
// when others may write it, so nobody can take another's file away.
bool cm__shared_dir(const std::string& dir) {
  struct stat st;
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         (st.st_uid == geteuid() || st.st_uid == 0) &&
         ((st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX) != 0);
}

}  // namespace

CM_Trace::CM_Trace(const char* subsystem, const char* class_name, const char* method)
    : m_subsystem(subsystem), m_class(class_name), m_method(method) {
  if (shouldTrace(3)) traceEntry();
}

CM_Trace::CM_Trace(const char* subsystem, const char* class_name)
    : m_subsystem(subsystem), m_class(class_name), m_method(nullptr) {}

CM_Trace::~CM_Trace() {
  if (m_method && shouldTrace(3)) traceExit();
}

bool CM_Trace::shouldTrace(int level) const {
  const TraceState& t = cm__trace();
  if (level > t.level || !m_subsystem) return false;
  for (const std::string& name : t.list)
    if (name == m_subsystem) return true;
  return false;
}

void CM_Trace::writeTrace(int level, const char* format, ...) const {
  if (!shouldTrace(level)) return;
  va_list ap;
  va_start(ap, format);
  std::string text = cm__vformat(format, ap);
  va_end(ap);
  sendTrace(m_method, text.c_str());
}

void CM_Trace::writeTrace(const char* format, ...) const {
  if (cm__trace().path.empty() && cm__trace().fd < 0) return;
  va_list ap;
  va_start(ap, format);
  std::string text = cm__vformat(format, ap);
  va_end(ap);
  sendTrace(m_method, text.c_str());
}

void CM_Trace::writeTrace_m(const char* method, const char* format, ...) const {
  if (cm__trace().path.empty() && cm__trace().fd < 0) return;
  va_list ap;
  va_start(ap, format);
  std::string text = cm__vformat(format, ap);
  va_end(ap);
  sendTrace(method, text.c_str());
}

void CM_Trace::traceEntry() const {
  sendTrace(m_method, "Entering");
}
void CM_Trace::traceExit() const {
  sendTrace(m_method, "Exiting");
}

void CM_Trace::sendTrace(const char* method, const char* text) const {
  if (cm__trace().path.empty() && cm__trace().fd < 0) return;
  char* line = formatTraceLine(method, text);
  write_to_trace_file(line);
  delete[] line;
}

char* CM_Trace::formatTraceLine(const char* method, const char* text) const {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t now = tv.tv_sec;
  struct tm tm;
  localtime_r(&now, &tm);
  char date[50];
  if (std::strftime(date, sizeof date, "%b %d,%Y %H:%M:%S", &tm) == 0) date[0] = '\0';
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%s.%.3d", date, static_cast<int>(tv.tv_usec / 1000));
  const char* sub = m_subsystem ? m_subsystem : "";
  const char* cls = m_class ? m_class : "";
  const char* meth = method ? method : "";
  const char* txt = text ? text : "";
  // The six fields, plus "TRACE", five "::", the line feed and the NUL.
  size_t size = std::strlen(stamp) + std::strlen(sub) + std::strlen(cls) + std::strlen(meth) +
                std::strlen(txt) + 17;
  char* line = new char[size];
  std::snprintf(line, size, "%s::%s::%s::%s::%s::%s\n", stamp, "TRACE", sub, cls, meth, txt);
  return line;
}

void CM_Trace::set_trace(const char* subsystems, int level) {
  TraceState& t = cm__trace();
  t.level = level;
  t.subsystems = subsystems ? std::string(subsystems).substr(0, kMaxTraceText) : std::string();
  t.on = level > 0 && !t.subsystems.empty();
  t.list.clear();
  size_t start = 0;
  while (start <= t.subsystems.size()) {
    size_t colon = t.subsystems.find(':', start);
    if (colon == std::string::npos) colon = t.subsystems.size();
    if (colon > start) t.list.push_back(t.subsystems.substr(start, colon - start));
    start = colon + 1;
  }
}

bool CM_Trace::tracingOn() {
  return cm__trace().on;
}
int CM_Trace::trace_level() {
  return cm__trace().level;
}

void CM_Trace::setup_trace_file(const char* user, int pid) {
  TraceState& t = cm__trace();
  std::string name = user ? std::string(user).substr(0, kMaxTraceText) : std::string();
  // The user name becomes a folder and part of a file name: it must stay one.
  if (name == "." || name == ".." || name.find('/') != std::string::npos) name.clear();
  t.user = name;
  t.pid = pid;
  t.path.clear();
  char log[1024];
  if (tbs_product_log_dir(nullptr, log, sizeof log) != 0) return;
  std::string folder = std::string(log) + "/cm_trace";
  if (!t.user.empty()) {
    // Shared by the users of the product: each may add a folder of its own,
    // none may remove another's (the sticky bit).
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) {
      if (os_make_dirs(folder.c_str(), 0700, nullptr, 0) != 0) return;
      (void)chmod(folder.c_str(), 01777);
    }
    folder += "/" + t.user;
  }
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 && os_make_dirs(folder.c_str(), 0700, nullptr, 0) != 0)
    return;
  // Without a user part the file lies in the shared folder itself; its
  // owner is checked when it is opened.
  if (!cm__private_dir(folder) && !(t.user.empty() && cm__shared_dir(folder))) return;
  char stamp[64];
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  if (std::strftime(stamp, sizeof stamp, "d%y%m%d_t%H%M%S", &tm) == 0) return;
  t.path = folder + "/cmov_" + (t.user.empty() ? "" : t.user + "_") + stamp + "_p" +
           std::to_string(pid) + ".log";
}

void CM_Trace::open_trace_file() {
  TraceState& t = cm__trace();
  if (t.fd >= 0 || t.path.empty()) return;
  int fd = os_open(t.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return;
  // Only a regular file of our own takes trace lines.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return;
  }
  t.fd = fd;
}

void CM_Trace::close_trace_file() {
  TraceState& t = cm__trace();
  if (t.fd >= 0) close(t.fd);
  t.fd = -1;
}

void CM_Trace::write_to_trace_file(const char* text) {
  TraceState& t = cm__trace();
  if (t.fd < 0) open_trace_file();
  if (t.fd < 0 || !text) return;
  std::string line(text);
  cm__mask_authorization(line);
  (void)os_write_full(t.fd, line.data(), line.size());
}

std::string CM_Trace::trace_file_path() {
  return cm__trace().path;
}
