// cm_trace.h -- the provider framework's trace, message catalogs and small
// helpers (strings, the user's home folder, base64).
//
// Trace: one file per process (per loaded plug-in: each plug-in carries its
// own copy of this state), written only after setup_trace_file and
// set_trace with a level above 0:
//
//   <product log>/cm_trace[/<user>]/cmov_[<user>_]d%y%m%d_t%H%M%S_p<pid>.log
//
// folders 0700, the file opened O_APPEND|O_NOFOLLOW, mode 0600. One line:
//
//   <Mon DD,YYYY HH:MM:SS.mmm>::TRACE::<subsystem>::<class>::<method>::<text>\n
//
// A line at level n is written when n <= the level and the tracer's
// subsystem is one of the ":"-separated names given (compared exactly).
// Levels: 1 most important, 2 progress, 3 "Entering"/"Exiting", 4 and 5
// details. No line carries a password, a cookie value or an Authorization
// header: callers mask them, and the writer masks what follows any
// "Authorization:" as a last guard.
#pragma once

#include <string>

#include "ks/imsg.h"

class CM_Trace {
 public:
  // Writes "Entering" when level 3 is traced for the subsystem.
  CM_Trace(const char* subsystem, const char* class_name, const char* method);
  // No method: writes nothing on construction or destruction.
  CM_Trace(const char* subsystem, const char* class_name);
  // Writes "Exiting" when a method is named and level 3 is traced.
  ~CM_Trace();
  CM_Trace(const CM_Trace&) = delete;
  CM_Trace& operator=(const CM_Trace&) = delete;

  bool shouldTrace(int level) const;
  bool shouldTraceEntryExit() const { return shouldTrace(3); }

  // One line under the tracer's method, when shouldTrace(level).
  void writeTrace(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
  // One line under the tracer's method, written whenever a trace file is set.
  void writeTrace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // One line under the given method, written whenever a trace file is set.
  void writeTrace_m(const char* method, const char* format, ...) const
      __attribute__((format(printf, 3, 4)));
  void traceEntry() const;
  void traceExit() const;
  void sendTrace(const char* method, const char* text) const;
  void traceMsg(const char* method, const char* text) const { sendTrace(method, text); }
  // One whole line in a new[] buffer; the caller frees it.
  char* formatTraceLine(const char* method, const char* text) const;

  // Level and the ":"-separated subsystem names.
  static void set_trace(const char* subsystems, int level);
  static bool tracingOn();
  static int trace_level();
  // Composes the trace file's path for the user and process, creating its
  // folder. A user name that could leave the folder ("/", ".", "..") counts
  // as none.
  static void setup_trace_file(const char* user, int pid);
  static void open_trace_file();
  static void close_trace_file();
  static void write_to_trace_file(const char* text);
  // The path composed by setup_trace_file ("" before).
  static std::string trace_file_path();

 private:
  const char* m_subsystem;  // borrowed literal, e.g. "CMOSLC"
  const char* m_class;      // borrowed literal, e.g. "CM_CookieJar"
  const char* m_method;     // borrowed literal, or null
};

// ---- message catalogs ----

// "cm_ov" (facility 1, 44 messages) and "cm_oslc" (facility 2, 39
// messages) of library "CM_Oslc_CM_Provider". The plug-ins export them as
// _cm_ov_CM_Oslc_msg_table_adr and _cm_oslc_CM_Oslc_msg_table_adr.
const imsg_catalog_t* cm_ov_catalog();
const imsg_catalog_t* cm_oslc_catalog();

// Indexes of the messages the framework reports.
enum : int {
  CM_OV_MSG_COOKIE_DIR = 3,         // "Unable to create a integration cookie jar. ..."
  CM_OV_MSG_COOKIE_SAVE = 4,        // "Unable to save cookie in %s.\n"
  CM_OV_MSG_COOKIE_PARSE = 5,       // "Unable to parse the contents of ... cookie jar file %s.\n"
  CM_OV_MSG_DOM_EXCEPTION = 13,     // "Xerces DOMException: code: %d, msg: %s.\n"
  CM_OV_MSG_NO_CHILD = 14,          // "... expected child element \"%s\".\n"
  CM_OV_MSG_NO_FIRST_CHILD = 15,    // "... expected first child element.\n"
  CM_OV_MSG_NO_SIBLING = 16,        // "... expected sibling element.\n"
  CM_OV_MSG_NO_ATTRIBUTE = 17,      // "... expected attribute.\n"
  CM_OV_MSG_NO_ROOT = 18,           // "The \"query\" request returned an empty response.\n"
  CM_OV_MSG_XML_EXCEPTION = 19,     // "Xerces XMLException: code: %d, line: %d, msg: %s.\n"
  CM_OV_MSG_SAX_EXCEPTION = 20,     // "Xerces SAXParseException: line: %ld, column: %ld, ..."
  CM_OV_MSG_XML_UNKNOWN = 21,       // "Unrecognized exception from Xerces while parsing XML.\n"
  CM_OV_MSG_COOKIE_EMPTY = 41,      // "No contents stored in the integration cookie jar file %s.\n"
  CM_OSLC_MSG_CURL_STATUS = 0,      // "CURL returned status code, \"%i\", ..."
  CM_OSLC_MSG_AUTH = 5,             // "Authorization failed.  Please check ..."
  CM_OSLC_MSG_NOT_FOUND = 6,        // "The requested resource was not found.\n"
  CM_OSLC_MSG_SERVER_ERROR = 12,    // "Server error: \"%s\"\n"
  CM_OSLC_MSG_CRED_PARSE = 31,      // "Unable to parse the contents of the credential file %s.\n"
  CM_OSLC_MSG_CRED_UPDATE = 32,     // "Unable to update credential file %s.\n"
  CM_OSLC_MSG_UTF8 = 33,            // "Conversion to UTF-8 failed for %s.\n"
  CM_OSLC_MSG_TOO_MANY_LOGINS = 38  // "Authorization failed.  Too many repeated failed login ..."
};

// A catalog message formatted with printf-style arguments; "Internal error:
// could not load message %d" or "Internal error: message %d is too long"
// (over 153,599 characters) instead when it cannot be given.
std::string cm_format_msg(const imsg_catalog_t* catalog, int index, ...);

// ---- helpers ----

// True inside the web back end (ks_web_gui).
bool cm_is_web_gui();
// 0 when equal in length and equal after lower-casing each character.
int cm_compare_nocase(const std::string& a, const std::string& b);
// Without leading and trailing blanks, tabs, CRs and LFs.
std::string cm_trim(const std::string& s);
// The text, or "" for null.
std::string cm_safe_string(const char* s);
// Resizes s to n + 1 characters (NUL-padded or cut) and returns its buffer.
char* cm_string_buffer(std::string& s, size_t n);
// Replaces every occurrence of `from`, scanning on after each replacement.
void cm_replace_all(std::string& s, const std::string& from, const std::string& to);
// The user's home folder: $HOME when it is an absolute path, else "" (no
// home: nothing is read or written below it, and "/" never stands in).
std::string cm_home_dir();
// RFC 4648 base64 of the text up to its NUL, padded, one line; new[].
char* cm_base64_encode(const char* text);
// The decoded text (new[], NUL-terminated), or null when padding stands
// first or second in a group. A blank reads as "+"; other characters
// outside the alphabet are skipped.
char* cm_base64_decode(const char* code);
