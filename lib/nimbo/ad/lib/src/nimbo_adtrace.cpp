// nimbo_adtrace.cpp - the library's catalog, trace, failure reports and
// checks, internal errors, the call helpers and the load/unload trace.
//
// A trace line is built in one buffer of 10,001 bytes:
//   <prefix> <context>  <indent+extra+1 blanks><text>
// prefix: "<pid>: " only when a trace file is configured; context "H" in
// the hook context, "-" otherwise.  Lines go to the installed output
// function, else standard error, and to the trace file when one is set.
// The trace file is opened for appending without following a link, made
// 0600 (and its folder 0700 when it has to be made), and written only when
// it is a regular file of the user's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "ks/imsg.h"
#include "nimbo_ad_int.h"
#include "tbs/log.h"
#include "tbs/product.h"

extern "C" {
int nimbo_trace_func_flag = 0;
int nimbo_trace_dll_flag = 0;
int nimbo_trace_debug_flag = 0;
int nimbo_trace_ov_error_flag = 0;
int nimbo_trace_ref_ct_flag = 0;
}

namespace {

const char* const kTexts[] = {
    /*  1 */ "ASSERT_MSG test error.\n",
    /*  2 */
    "Internal error: Specified database does not match database of already logged in session.\n",
    /*  3 */ "Error: Bad data returned from Ostrova.",
    /* 10 */ "Unable to logon to Ostrova user database \"%s\".\n",
    /* 11 */ "Internal error: Unable to create or find Ostrova COM object.\n",
    /* 12 */ "Unable to find user database \"%s\", please check the name.\n",
    /* 14 */
    "An attempt was made to incorrectly log on to Ostrova user\ndatabase \"%s\". Is your machine "
    "configured with the correct\nmaster database?\n",
    /* 15 */
    "Unable to initialize Ostrova object model interface.\nIs Ostrova installed correctly in the "
    "directory referenced\nby $%s?.\n",
    /* 16 */ "Unable to load Ostrova shared library: %s.\n",
    /* 17 */ "Unable to find symbol %s in Ostrova shared library.\n",
    /* 18 */ "Ostrova shared library is wrong major version: expected %d, saw %d.\n",
    /* 19 */ "Ostrova shared library is wrong minor version: expected %d, saw %d.\n",
    /* 20 */ "NIMBO_AD function is not implemented on this platform.\n",
    /* 21 */ "Unable to display Ostrova error.\n",
    /* 22 */ "Ostrova is not installed.\n",
    /* 23 */ "Can not access Ostrova installation, $%s is not defined.\n",
    /* 24 */
    "The installed Ostrova version (%s) is not supported\nby the WKF Integration, you must be "
    "running at least version %s.\n",
    /* 25 */
    "The installed Ostrova version is not installed correctly\nor is an incorrect version. See "
    "previous error message for details.\n",
    /* 26 */ "Environment variable $%s is not defined.\n",
    /* 28 */ "Updating Ostrova login information for user %s, Ostrova database %s.\n",
    /* 29 */ "Unable to construct Ostrova credential string to be stored.\n",
    /* 30 */ "Unable to write Ostrova credentials to %s.\n",
    /* 31 */ "Unable to locate Ostrova credentials file %s.\n",
    /* 32 */ "Unable to parse the contents of the Ostrova credentials file %s.\n",
    /* 33 */ "There seems to be no Ostrova databases registered for the local host.\n",
    /* 34 */ "Unable to read encrypted password from file %s.\n",
    /* 37 */
    "Unable to create a Ostrova credentials registry.  Check permissions for directories in the "
    "path %s, found in your HOME directory.\n",
    /* 38 */ "Unable to locate database %s in any registered Ostrova connections.\n",
    /* 39 */
    "The database %s was found in more than one Ostrova connection.\nDatabase names must be unique "
    "across all registered connections.\n",
    /* 40 */
    "There are no credentials registered for database %s.  Use 'pxmreg add -database "
    "<ov-database-name> -connection <ov-connection-name> -user <ov-username> [-password "
    "<ov-password>]' to set these via the Tolvane command line interface.\n",
    /* 41 */ "Unable to lookup Ostrova connections.\n",
    /* 42 */
    "The specified Ostrova connection, %s, could not be found, please verify the connection "
    "name.\n",
    /* 43 */
    "The stored Ostrova connection %s for database %s does not match the specified connection "
    "name.\n",
    /* 44 */
    "The Ostrova connection %s for database %s is not valid, please verify the connection name.\n",
    /* 45 */ "Unable to save the Ostrova connection information to the registry.\n",
    /* 46 */
    "Invalid Ostrova connection type, please specify one of NIMBO_OVCONN_ALL, NIMBO_OVCONN_CMSRV, "
    "or NIMBO_OVCONN_OVINTSRV.\n",
    /* 47 */
    "The current user does not have a connection registered for the Ostrova database %s.\n",
    /* 48 */ "You must specify a connection to be removed.\n",
    /* 49 */ "Warning: More than one set of credentials was found for database: \"%s\".\n",
    /* 50 */
    "Cannot store credentials for user database, \"%s\".   You may not register both a Web URL and "
    "non-Web URL connection to the same user database.  Please remove the existing set before "
    "proceeding.\n",
    /* 51 */ "Personal Queries",
    /* 52 */ "Public Queries",
    /* 53 */ "The provided Ostrova credentials are not valid.\n",
    /* 54 */
    "Unable to obtain user credentials and connection information for OV database \"%s\".\n",
    /* 55 */
    "Please contact your administrator.\nOstrova DB Map file not found on UTV Server at \"%s\".\n",
    /* 56 */
    "Please contact your administrator.\nVersion \"%s\" of the Ostrova DB Map file located on UTV "
    "Server at \"%s\" is not supported by this UTV Server. Version \"%s\" is supported.\n",
    /* 57 */
    "The Ostrova DB Map file is required on the Unified Tolvane Client Server by the Tolvane "
    "WKF-Ostrova Integration.\nIt specifies the OV Web Server to be used to service integration "
    "operations.\n",
    /* 58 */
    "Please contact your administrator.\nOstrova DB Map file located on UTV Server at \"%s\" "
    "contains an invalid line: \"%s\".\n",
    /* 59 */
    "Please contact your administrator.\nOstrova DB Map file located on UTV Server at \"%s\" "
    "contains multiple entries for OV User DB \"%s\".\nThere may be only one entry per OV User "
    "DB.\n",
    /* 60 */
    "Please contact your administrator.\nOstrova DB Map file located on UTV Server at \"%s\" does "
    "not contain an entry for OV User DB \"%s\".\n",
    /* 61 */
    "Unable to obtain OV OSLC connection information for OV User DB, \"%s\".\nThe WKF-OV "
    "Integration requires that a OV OSLC connection be registered when using the UTV "
    "Client.\nPlease run the \"pxmreg add -url\" command to register an OSLC connection to a OV "
    "Web Server.\n",
    /* 62 */
    "Please contact your administrator.\nOstrova DB Map file location is not specified for your "
    "UTV Server, and the file was not found at the default location: \"%s\".\nThis file location "
    "must be specified using the ov-db-mapfile UTV Server management object, or the file must be "
    "placed in the default location.\n",
};
const uint16_t kNumbers[] = {1,  2,  3,  10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                             26, 28, 29, 30, 31, 32, 33, 34, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46,
                             47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62};
static_assert(sizeof kTexts / sizeof kTexts[0] == 52, "the catalog holds 52 messages");
static_assert(sizeof kNumbers / sizeof kNumbers[0] == 52, "one number per message");
const imsg_catalog_t kCatalog = {"lib_ad", "nimbo_ad", 1, 52, kTexts, kNumbers};

constexpr size_t kLineSize = 10001;
constexpr size_t kPathSize = 1032;
constexpr size_t kPrefixSize = 32;

// Process-wide trace state; nad__lock keeps two threads' lines apart.
struct TraceState {
  bool options_read = false;
  int indent = 0;
  void (*output)(const char*) = nullptr;
  char path[kPathSize] = {};
  char prefix[kPrefixSize] = {};
  char line[kLineSize] = {};
  char debug[kLineSize] = {};
};

TraceState& nad__state() {
  static auto* s = new TraceState;
  return *s;
}

std::recursive_mutex& nad__lock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

void nad__write_file(const char* path, const char* line) {
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == ENOENT) {
    std::string dir(path);
    const size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      dir.resize(slash);
      if (mkdir(dir.c_str(), 0700) == 0)
        fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
  }
  if (fd < 0) return;  // the line still went to the output
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
    const size_t n = std::strlen(line);
    ssize_t w = write(fd, line, n);
    (void)w;
  }
  close(fd);
}

}  // namespace

extern "C" const imsg_catalog_t* _nimbo_ad_lib_msg_table_adr(void) {
  return &kCatalog;
}

CNimbo_AdTrace::CNimbo_AdTrace() {
  Pvt_InitTraceOptions();
}

CNimbo_AdTrace::~CNimbo_AdTrace() {
  if (nimbo_trace_func_flag && !m_name.IsEmpty()) {
    std::lock_guard<std::recursive_mutex> hold(nad__lock());
    Pvt_OutputString(0, "<< %s\n", static_cast<const char*>(m_name));
    nad__state().indent -= 4;
  }
}

void CNimbo_AdTrace::TraceEntry(const char* name) {
  m_name = name;
  if (!nimbo_trace_func_flag) return;
  std::lock_guard<std::recursive_mutex> hold(nad__lock());
  nad__state().indent += 4;
  Pvt_OutputString(0, ">> %s\n", name ? name : "");
}

void CNimbo_AdTrace::TraceDLL(const char* text) const {
  if (nimbo_trace_dll_flag) Pvt_OutputString(0, "%s", text ? text : "");
}

void CNimbo_AdTrace::TraceDebug(const char* format, ...) const {
  if (!nimbo_trace_debug_flag || !format) return;
  std::lock_guard<std::recursive_mutex> hold(nad__lock());
  TraceState& s = nad__state();
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(s.debug, sizeof s.debug, format, ap);
  va_end(ap);
  Pvt_OutputString(4, "%s", s.debug);
}

void CNimbo_AdTrace::TraceOVError(const char* label, const char* module, int line,
                                  const char* text) const {
  if (!nimbo_trace_ov_error_flag) return;
  Pvt_OutputString(0, "\n%s: [%s/line %d]:\n%s\n", label ? label : "", module ? module : "", line,
                   text ? text : "");
}

void CNimbo_AdTrace::TraceRefCount(const char* label, IDispatch* object) const {
  if (!nimbo_trace_ref_ct_flag) return;
  Pvt_OutputString(4, "%s: ref_ct=%d\n", label ? label : "",
                   static_cast<int>(tvcom_ref_count(object)));
}

void CNimbo_AdTrace::TraceLastRefCount(const char* label, IDispatch* object) const {
  if (!nimbo_trace_ref_ct_flag) return;
  const int count = static_cast<int>(tvcom_ref_count(object));
  std::lock_guard<std::recursive_mutex> hold(nad__lock());
  if (count != 1)
    Pvt_OutputString(4, "%s",
                     "+++ REF_COUNT NOT 1++++++++++++++++++++++++++++++++++++++++++++++++\n");
  Pvt_OutputString(4, "%s: **LAST** ref_ct=%d\n", label ? label : "", count);
  if (count != 1) Pvt_OutputString(4, "%s\n", std::string(73, '+').c_str());
}

void CNimbo_AdTrace::SetTraceOutputFunc(void (*fn)(const char* line)) {
  std::lock_guard<std::recursive_mutex> hold(nad__lock());
  nad__state().output = fn;
}

void CNimbo_AdTrace::Pvt_InitTraceOptions() {
  std::lock_guard<std::recursive_mutex> hold(nad__lock());
  TraceState& s = nad__state();
  if (s.options_read) return;
  s.options_read = true;  // first, so the option reader's own trace objects stop here
  SUM_String trace, file;
  CNimbo_AdOption(CNimbo_AdOption::LOCAL_MACHINE, "Trace").GetValue("", trace);
  if (trace.Find('*') >= 0) {
    nimbo_trace_func_flag = nimbo_trace_dll_flag = nimbo_trace_debug_flag = 1;
    nimbo_trace_ov_error_flag = nimbo_trace_ref_ct_flag = 1;
  } else {
    nimbo_trace_func_flag = trace.Find('f') >= 0;
    nimbo_trace_dll_flag = trace.Find('d') >= 0;
    nimbo_trace_debug_flag = trace.Find('g') >= 0;
    nimbo_trace_ov_error_flag = trace.Find('c') >= 0;
    nimbo_trace_ref_ct_flag = trace.Find('r') >= 0;
  }
  s.path[0] = '\0';
  CNimbo_AdOption(CNimbo_AdOption::LOCAL_MACHINE, "TraceFile").GetValue("", file);
  if (!file.IsEmpty()) {
    const char* v = file;
    // A bare name goes to the product's log folder; a path is used as given.
    const bool as_given = file.Find('\\') >= 0 || v[0] == '/' || (v[0] && v[1] == ':');
    if (as_given) {
      std::snprintf(s.path, sizeof s.path, "%s", v);
    } else if (tbs_product_log_dir(v, s.path, sizeof s.path) != 0) {
      s.path[0] = '\0';
    }
    if (s.path[0]) std::snprintf(s.prefix, sizeof s.prefix, "%d: ", static_cast<int>(getpid()));
  }
}

void CNimbo_AdTrace::Pvt_OutputString(int extra_indent, const char* format, ...) const {
  std::lock_guard<std::recursive_mutex> hold(nad__lock());
  TraceState& s = nad__state();
  int n = std::snprintf(s.line, sizeof s.line, "%s %s  ", s.prefix,
                        NimboAd_GetContext() == NIMBOAD_CONTEXT_HOOK ? "H" : "-");
  int blanks = s.indent + extra_indent + 1;
  if (blanks < 0) blanks = 0;
  for (int i = 0; i < blanks && n + 1 < static_cast<int>(sizeof s.line); ++i) s.line[n++] = ' ';
  s.line[n] = '\0';
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(s.line + n, sizeof s.line - static_cast<size_t>(n), format, ap);
  va_end(ap);
  if (s.output)
    s.output(s.line);
  else
    std::fputs(s.line, stderr);
  if (s.path[0]) nad__write_file(s.path, s.line);
}

// ---- reports and checks ----

std::string NimboAd_ComErrorText(const NimboAd_ComError& failure) {
  std::string text = tvcom_hresult_text(failure.hr);
  const uint32_t code = static_cast<uint32_t>(failure.hr);
  char buf[64];
  if (text.empty()) {
    if (code >= 0x80040201u && code <= 0x8004FFFFu)
      std::snprintf(buf, sizeof buf, "IDispatch error #%d", static_cast<int>(code - 0x80040200u));
    else
      std::snprintf(buf, sizeof buf, "Unknown error 0x%0lX", static_cast<unsigned long>(code));
    text = buf;
  }
  text += "\n";
  if (!failure.description.empty()) text += failure.description + "\n";
  return text;
}

void NimboAd_ReportComException(const NimboAd_ComError& failure, const char* module, int line) {
  const std::string text = NimboAd_ComErrorText(failure);
  imsg_print(IMSG_ERROR, nullptr, -1, "%s", text.c_str());
  CNimbo_AdTrace t;
  t.TraceOVError("NIMBO_AD COM exception", module, line, text.c_str());
}

void NimboAd_TraceComException(const NimboAd_ComError& failure, const char* module, int line) {
  const std::string text = NimboAd_ComErrorText(failure);
  CNimbo_AdTrace t;
  t.TraceOVError("NIMBO_AD COM exception", module, line, text.c_str());
}

int NimboAd_CheckComPointer(int is_null, const char* module, int line) {
  if (!is_null) return 1;
  nad_msg(IMSG_ERROR, NIMBO_MSG_NO_COM_OBJECT);
  CNimbo_AdTrace t;
  t.TraceOVError("NIMBO_AD Bad COM Pointer:", module, line,
                 "Unable to create or find Ostrova COM object");
  return 0;
}

int NimboAd_CheckComErrorText(const char* text, const char* module, int line) {
  if (!text || !*text) return 1;
  imsg_print(IMSG_ERROR, nullptr, -1, "%s\n", text);
  CNimbo_AdTrace t;
  t.TraceOVError("NIMBO_AD COM error", module, line, text);
  return 0;
}

int NimboAd_IntError(const char* module, int line) {
  const char* text = imsg_get_text(_tbs_tbs_msg_table_adr(), TBS_MSG_INT_ERROR);
  tbs_log_int_error("nimbo", text ? text : "Internal error", module, line);
  return NAD_INT_ERROR;
}

void nad_msg(int kind, int index, ...) {
  va_list ap;
  va_start(ap, index);
  imsg_vprint(kind, &kCatalog, index, ap);
  va_end(ap);
}

// ---- call helpers ----

SUM_String NadVar::text() const {
  if (v.vt != VT_BSTR) return SUM_String();
  return SUM_String(tvcom_ansi_from_bstr(v.bstrVal).c_str());
}

long NadVar::i4() const {
  if (v.vt == VT_I4) return v.lVal;
  if (v.vt == VT_BOOL) return v.boolVal ? -1 : 0;
  return 0;
}

bool NadVar::truth() const {
  return (v.vt == VT_BOOL && v.boolVal) || (v.vt == VT_I4 && v.lVal);
}

NadVar nad_invoke(IDispatch* object, const char* member, WORD flags, const VARIANT* args,
                  UINT count) {
  if (!object) throw NimboAd_ComError{E_POINTER, ""};
  NadVar result;
  std::string why;
  HRESULT hr = tvcom_invoke(object, member, flags, args, count, &result.v, &why);
  if (FAILED(hr)) throw NimboAd_ComError{hr, why};
  return result;
}

NadPtr nad_object(const NadVar& result) {
  IDispatch* d = result.disp();
  if (d) d->AddRef();
  return NadPtr(d);
}

NadPtr nad_query(IDispatch* object, REFIID iid) {
  void* out = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, &out))) return NadPtr();
  return NadPtr(static_cast<IDispatch*>(out));
}

NadVar nad_element(const NadVar& array, LONG index) {
  NadVar e;
  if (!array.is_array()) throw NimboAd_ComError{DISP_E_TYPEMISMATCH, ""};
  HRESULT hr = SafeArrayGetElement(array.v.parray, &index, &e.v);
  if (FAILED(hr)) throw NimboAd_ComError{hr, ""};
  return e;
}

void nad_bounds(const NadVar& array, LONG& lower, LONG& upper) {
  if (!array.is_array() || SafeArrayGetDim(array.v.parray) != 1)
    throw NimboAd_ComError{DISP_E_TYPEMISMATCH, ""};
  SafeArrayGetLBound(array.v.parray, 1, &lower);
  SafeArrayGetUBound(array.v.parray, 1, &upper);
}

// ---- load and unload ----

__attribute__((constructor)) static void nad__dll_attach() {
  CNimbo_AdTrace t;
  t.TraceDLL("NIMBO_AD.DLL Initializing\n");
}

__attribute__((destructor)) static void nad__dll_detach() {
  CNimbo_AdTrace t;
  t.TraceDLL("NIMBO_AD.DLL Terminating\n");
}
