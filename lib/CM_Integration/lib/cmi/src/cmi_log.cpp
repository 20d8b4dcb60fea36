// cmi_log.cpp -- the integration log "cmi_log".

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "cmi/cmi_config.h"
#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_util.h"
#include "ks/credutl.h"
#include "ks/strutl.h"
#include "ks/sysutl.h"
#include "os/file.h"
#include "tbs/log.h"
#include "tbs/product.h"

namespace {

constexpr size_t CMI_LOG_MSG_MAX = 16384;  // a message's bytes, line end included

// The entry's month is English whatever the process's locale.
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string cmi__timestamp() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %02d,%04d %02d:%02d:%02d.%.3d", kMonths[tm.tm_mon % 12],
                tm.tm_mday, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(tv.tv_usec / 1000));
  return buf;
}

// The name is asked of the user database once per effective identity, not
// once per entry: a process that changes identity gets the new name.
std::string cmi__user() {
  static uid_t cached_uid = static_cast<uid_t>(-1);
  static std::string cached_name;
  uid_t uid = geteuid();
  if (uid == cached_uid && !cached_name.empty()) return cached_name;
  credutl_sid_t sid;
  credutl_getusid(&sid);
  char name[256];
  if (sysutl_usid_to_user(sid.bytes, 0, 0, name, sizeof name) != 0) return "unknown";
  cached_uid = uid;
  cached_name = name;
  return cached_name;
}

}  // namespace

std::string CMI_Log::timestamp() {
  return cmi__timestamp();
}

std::string CMI_Log::user_name() {
  return cmi__user();
}

const char* const CMI_Log::CMI_LOG_FILE = "cmi_log";
std::string CMI_Log::cmi_log_filepath;

const char* CMI_Log::log_type_string(CMI_LOG_TYPE kind) {
  switch (kind) {
    case CMI_LOG_INFO:
      return "INFO";
    case CMI_LOG_WARN:
      return "WARN";
    case CMI_LOG_ERROR:
      return "ERROR";
  }
  return "UNKNOWN";
}

bool CMI_Log::should_log(CMI_LOG_TYPE kind) {
  CMI_Trace trace("CMI", "CMI_Log", "should_log");
  std::string levels = CMI_Config::getInstance().get_logging_level();
  trace.writeTrace(4, "cmiLogLevel = %s", levels.c_str());
  bool info_on = false;
  size_t start = 0;
  while (start <= levels.size()) {
    size_t end = levels.find_first_of(",\n", start);
    if (end == std::string::npos) end = levels.size();
    std::string piece = levels.substr(start, end - start);
    trace.writeTrace(4, "Checking level = %s", piece.c_str());
    CMI_Util::trim_in_place(piece);
    if (strutl_stricoll(piece.c_str(), "INFO") == 0) info_on = true;
    if (strutl_stricoll(piece.c_str(), "NONE") == 0) info_on = false;
    start = end + 1;
  }
  switch (kind) {
    case CMI_LOG_INFO:
      return info_on;
    case CMI_LOG_WARN:
    case CMI_LOG_ERROR:
      return true;
  }
  return false;
}

int CMI_Log::open_log_file() {
  CMI_Trace trace("CMI", "CMI_Log", "open_log_file");
  if (cmi_log_filepath.empty()) {
    char path[1024];
    if (tbs_product_log_dir(CMI_LOG_FILE, path, sizeof path) == 0) cmi_log_filepath = path;
    char dir[1024];
    // A fresh product home has no log folder yet: make it private, as the
    // basic-services logs do.
    if (tbs_product_log_dir(nullptr, dir, sizeof dir) == 0) (void)mkdir(dir, 0700);
  }
  int fd = -1;
  if (!cmi_log_filepath.empty())
    fd = open(cmi_log_filepath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
              0600);
  if (fd < 0) {
    std::string text =
        CMI_Util::format(_cmi_cmi_msg_table_adr(), CMI_MSG_LOG_OPEN, cmi_log_filepath.c_str());
    tbs_log_int_error("cmi", text.c_str(), __FILE__, __LINE__);
  }
  return fd;
}

void CMI_Log::close_log_file(int fd) {
  CMI_Trace trace("CMI", "CMI_Log", "close_log_file");
  if (fd >= 0) close(fd);
}

void CMI_Log::write_log(CMI_LOG_TYPE kind, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vwrite_log(kind, format, ap);
  va_end(ap);
}

void CMI_Log::write_log(CMI_LOG_TYPE kind, const imsg_catalog_t* cat, int index, ...) {
  CMI_Trace trace("CMI", "CMI_Log", "write_log");
  trace.writeTrace(4, "log_type = %d", static_cast<int>(kind));
  char text[CMI_LOG_MSG_MAX];
  va_list ap;
  va_start(ap, index);
  int n = imsg_vsprintf(text, sizeof text, cat, index, ap);
  va_end(ap);
  if (n < 0) std::snprintf(text, sizeof text, "Internal error: could not load message %d\n", index);
  write_log(kind, "%s", text);
}

void CMI_Log::vwrite_log(CMI_LOG_TYPE kind, const char* format, va_list ap) {
  CMI_Trace trace("CMI", "CMI_Log", "write_log");
  if (!should_log(kind)) {
    trace.writeTrace(4, "Not logging %s,", log_type_string(kind));
    return;
  }
  int fd = open_log_file();
  if (fd >= 0) {
    char message[CMI_LOG_MSG_MAX];
    if (std::vsnprintf(message, sizeof message, format ? format : "", ap) < 0) message[0] = '\0';
    std::string entry = cmi__timestamp();
    entry += "::";
    entry += log_type_string(kind);
    entry += "::";
    entry += cmi__user();
    entry += "::";
    entry += message;
    trace.writeTrace(4, "Writing %s to log", entry.c_str());
    // One write per entry: O_APPEND places it whole after any other process's.
    (void)os_write_full(fd, entry.data(), entry.size());
  }
  close_log_file(fd);
}
