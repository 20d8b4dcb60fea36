// cmi_log.h -- the integration log and the scope trace.
//
// The integration log "cmi_log" in the product's log folder gets one entry
// per event an administrator should see:
//
//   <Mon DD,YYYY HH:MM:SS>.<mmm>::<KIND>::<user>::<message>
//
// local time, the month in English whatever the locale, milliseconds of
// three digits, KIND one of INFO, WARN, ERROR, UNKNOWN, the user the
// process runs as, and the message with its own line end (at most 16384
// bytes; longer ones are cut). The file is created with mode 0600 (entries
// name users, tasks and versions), never opened through a symbolic link,
// opened append-only and closed around every entry, and each entry goes out
// in one write, so the entries of concurrent processes never interleave.
// "cmiLogLevel" of cmi.conf switches INFO entries on or off; WARN and ERROR
// entries are always written.
//
// The scope trace writes, through the kernel library's trace output (kind
// 8), lines
//
//   TRACE::<subsystem>::<class>::<function>::<text>
//
// when the verbosity reaches the line's level and the subsystem ("CMI") is
// traced: "Entering" and "Exiting" at level 3, decisions at 2, 4 and 5.
#pragma once

#include <cstdarg>
#include <string>

#include "ks/imsg.h"

enum CMI_LOG_TYPE : int {
  CMI_LOG_INFO = 0,
  CMI_LOG_WARN = 1,
  CMI_LOG_ERROR = 2,
};

class CMI_Log {
 public:
  static const char* const CMI_LOG_FILE;  // "cmi_log"

  // Formats and appends one entry (if its kind is logged).
  static void write_log(CMI_LOG_TYPE kind, const char* format, ...)
      __attribute__((format(printf, 2, 3)));
  // The same with a catalog message.
  static void write_log(CMI_LOG_TYPE kind, const imsg_catalog_t* cat, int index, ...);
  // The entry's time stamp ("Dec 19,2026 13:35:12.123") and user name, as
  // the repair log's records carry them too.
  static std::string timestamp();
  static std::string user_name();

 private:
  CMI_Log() = delete;
  static void vwrite_log(CMI_LOG_TYPE kind, const char* format, va_list ap);
  static bool should_log(CMI_LOG_TYPE kind);
  static int open_log_file();
  static void close_log_file(int fd);
  static const char* log_type_string(CMI_LOG_TYPE kind);

  // The log's full path: computed on the first entry, kept for the process.
  static std::string cmi_log_filepath;
};

// One per traced member function, on the stack.
class CMI_Trace {
 public:
  // Writes "Entering" when level 3 is traced. The names are not copied.
  CMI_Trace(const char* subsystem, const char* class_name, const char* function_name);
  // Writes "Exiting" when level 3 is traced and there is a function name.
  ~CMI_Trace();
  CMI_Trace(const CMI_Trace&) = delete;
  CMI_Trace& operator=(const CMI_Trace&) = delete;

  // The verbosity reaches level and the subsystem is traced at it.
  bool shouldTrace(int level) const;
  // Writes a line when the level is traced; texts are never cut.
  void writeTrace(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
  // Writes a line whatever the level.
  void writeTrace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

 private:
  void vwrite(const char* format, va_list ap) const;

  const char* m_subsystem;  // "CMI" in this library
  const char* m_class;      // the class name
  const char* m_function;   // the member function, or null
};
