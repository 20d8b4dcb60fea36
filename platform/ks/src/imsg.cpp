// imsg.cpp - message catalogs and message printing.
//
// Keeps the process-wide printing state: the application name, the table of
// 11 output procedures with its context, the sink of the default procedures,
// the verbosity and the trace categories.  All of it is guarded by one mutex;
// procedures and the sink are called outside the mutex so that they may print.

#include "ks/imsg.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdio_ext.h>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "ks/strutl.h"

namespace {

struct imsg_state {
  std::mutex mu;
  std::string app_name;                             // prefix of warning/note/error lines
  imsg_redirect_proc_t procs[IMSG_NUM_KINDS] = {};  // null entries: default procedure
  void* procs_ctx = nullptr;                        // context given to the procedures
  imsg_sink_fn sink = nullptr;                      // null: stdout / stderr
  void* sink_ctx = nullptr;
  bool trace_loaded = false;  // environment read once
  int verbosity = 1;
  std::map<std::string, int> trace;  // category -> level ("*" for all)
  // Read without the lock once the environment is loaded: trace checks sit
  // on hot paths (every byte of a makefile's scan asks for the verbosity).
  std::atomic<bool> ready{false};      // trace_loaded, published
  std::atomic<int> verbosity_now{1};   // verbosity
  std::atomic<bool> any_trace{false};  // !trace.empty()
  std::atomic<int> output_holds{0};    // imsg_hold_output nesting
  // imsg_hold_errors: its nesting, and the error lines kept meanwhile
  // (guarded by err_mu, not mu: they are put out without mu held).
  std::atomic<int> error_holds{0};
  std::atomic<bool> errors_kept{false};  // !held_errors.empty()
  std::mutex err_mu;
  std::string held_errors;
  bool flush_at_exit = false;
  // A diversion sends every kind to one procedure (context null) while the
  // table stays as it was; a table installed during it ends it, and the
  // table from before the diversion is kept to come back at its end.
  imsg_redirect_proc_t divert = nullptr;
  bool divert_kept = false;
  imsg_redirect_proc_t kept_procs[IMSG_NUM_KINDS] = {};
  void* kept_ctx = nullptr;
};

imsg_state& imsg__state() {
  static imsg_state* s = new imsg_state;  // never destroyed: printing may run at exit
  return *s;
}

// The verbosity once the environment is read, kept outside the state so
// that the query costs one load (every trace gate of a build asks it):
// kVerbosityUnread until then.  Written with the state's verbosity_now,
// read and written atomically; imsg_desired_verbosity_cell hands it out.
constexpr int kVerbosityUnread = INT_MIN;
alignas(std::atomic_ref<int>::required_alignment) int imsg__verbosity_cell = kVerbosityUnread;

void imsg__cache_verbosity(int level) {
  std::atomic_ref<int>(imsg__verbosity_cell).store(level, std::memory_order_release);
}

void imsg__read_trace_env(imsg_state& s);

// Called holding the lock.
void imsg__load_trace(imsg_state& s) {
  if (s.trace_loaded) return;
  s.trace_loaded = true;
  imsg__read_trace_env(s);
  s.verbosity_now.store(s.verbosity, std::memory_order_relaxed);
  s.any_trace.store(!s.trace.empty(), std::memory_order_relaxed);
  s.ready.store(true, std::memory_order_release);
  imsg__cache_verbosity(s.verbosity);
}

void imsg__read_trace_env(imsg_state& s) {
  if (const char* v = std::getenv("TOLVANE_VERBOSITY"); v && *v) s.verbosity = std::atoi(v);
  const char* t = std::getenv("TOLVANE_TRACE");
  if (!t) return;
  std::string list(t);
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(pos, end - pos);
    if (!item.empty()) {
      int level = 1;
      size_t colon = item.find(':');
      if (colon != std::string::npos) {
        level = std::atoi(item.c_str() + colon + 1);
        item.resize(colon);
      }
      if (!item.empty()) s.trace[item] = level;
    }
    pos = end + 1;
  }
}

// A message's text: in the line's buffer when it fits, else on the heap.
struct imsg_text {
  char line[512];
  std::string big;
  const char* p = line;
  size_t n = 0;
  // s, then a line end when nl.
  void assign(const char* s, size_t len, bool nl = false) {
    const size_t all = len + (nl ? 1 : 0);
    char* to = line;
    if (all >= sizeof line) {
      big.resize(all);
      to = big.data();
    }
    std::memcpy(to, s, len);
    if (nl) to[len] = '\n';
    to[all] = '\0';
    p = to;
    n = all;
  }
};

// A text whose only directives are "%s" with non-null arguments and "%%"
// is put together here: the general formatter costs several times the
// copy.  False, with nothing taken from ap, for any other text or a line
// longer than the buffer.
bool imsg__plain(imsg_text& out, const char* fmt, va_list ap) {
  va_list aq;
  va_copy(aq, ap);
  size_t n = 0;
  bool ok = true;
  // The literal pieces between directives are a few bytes each: copied a
  // byte at a time, without a call a piece.
  for (const char* f = fmt; *f && ok;) {
    if (*f != '%') {
      ok = n + 1 < sizeof out.line;
      if (ok) out.line[n++] = *f++;
    } else if (f[1] == '%') {
      ok = n + 1 < sizeof out.line;
      if (ok) out.line[n++] = '%';
      f += 2;
    } else if (f[1] == 's') {
      const char* arg = va_arg(aq, const char*);
      const size_t len = arg ? std::strlen(arg) : 0;
      ok = arg && len < sizeof out.line - n;
      if (ok) {
        std::memcpy(out.line + n, arg, len);
        n += len;
      }
      f += 2;
    } else {
      ok = false;
    }
  }
  va_end(aq);
  if (!ok) return false;
  out.line[n] = '\0';
  out.p = out.line;
  out.n = n;
  return true;
}

// Formats the message.  Returns false when it cannot be loaded (null
// catalog, index out of range).
bool imsg__format(imsg_text& out, const imsg_catalog_t* cat, int index, va_list ap) {
  va_list aq;
  va_copy(aq, ap);
  const char* fmt = nullptr;
  if (index == -1) {
    fmt = va_arg(aq, const char*);
  } else {
    fmt = imsg_get_text(cat, index);
  }
  if (!fmt) {
    va_end(aq);
    return false;
  }
  // A text handed through as it is needs no formatting: listings print
  // their lines in pieces of many kilobytes this way.
  if (fmt[0] == '%' && fmt[1] == 's' && (fmt[2] == '\0' || (fmt[2] == '\n' && fmt[3] == '\0'))) {
    va_list peek;
    va_copy(peek, aq);
    const char* text = va_arg(peek, const char*);
    va_end(peek);
    if (text) {
      out.assign(text, std::strlen(text), fmt[2] == '\n');
      va_end(aq);
      return true;
    }
  }
  if (imsg__plain(out, fmt, aq)) {
    va_end(aq);
    return true;
  }
  // Most messages fit a line's buffer: formatted once, measured only when
  // longer.
  va_list again;
  va_copy(again, aq);
  int n = std::vsnprintf(out.line, sizeof out.line, fmt, aq);
  if (n < 0) {
    va_end(again);
    va_end(aq);
    return false;
  }
  if (static_cast<size_t>(n) < sizeof out.line) {
    out.p = out.line;
  } else {
    out.big.assign(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.big.data(), out.big.size(), fmt, again);
    out.big.resize(static_cast<size_t>(n));
    out.p = out.big.c_str();
  }
  out.n = static_cast<size_t>(n);
  va_end(again);
  va_end(aq);
  return true;
}

// Writes the error lines kept by imsg_hold_errors; called holding err_mu.
void imsg__write_held_locked(imsg_state& s) {
  if (s.held_errors.empty()) return;
  std::fwrite(s.held_errors.data(), 1, s.held_errors.size(), stderr);
  std::fflush(stderr);
  s.held_errors.clear();
  s.errors_kept.store(false);
}

// Kept error lines stay below this size: past it they are written.
constexpr size_t kHeldErrorsMax = 64 * 1024;

// Puts a line out through the sink read under the lock, or to the stream
// of its kind.
void imsg__put(int kind, const char* line, imsg_sink_fn sink, void* ctx) {
  if (sink) {
    sink(kind, line, ctx);
    return;
  }
  FILE* f = (kind >= IMSG_OUTPUT && kind <= IMSG_KIND3) ? stdout : stderr;
  imsg_state& s = imsg__state();
  if (s.error_holds.load() > 0 || s.errors_kept.load()) {
    std::lock_guard<std::mutex> lk(s.err_mu);
    if (f == stderr && s.error_holds.load() > 0) {
      // Output written since the kept lines goes out after them.
      if (__fpending(stdout) > 0) {
        imsg__write_held_locked(s);
        std::fflush(stdout);
      }
      s.held_errors += line;
      s.errors_kept.store(true);
      if (s.held_errors.size() >= kHeldErrorsMax) imsg__write_held_locked(s);
      return;
    }
    // A line for standard output, or one let through as the hold ends.
    imsg__write_held_locked(s);
  }
  if (f == stderr) std::fflush(stdout);  // keep the order of interleaved output
  std::fputs(line, f);
  if (f == stderr || imsg__state().output_holds.load(std::memory_order_relaxed) == 0)
    std::fflush(f);
}

void imsg__write(int kind, const char* line) {
  imsg_sink_fn sink;
  void* ctx;
  {
    imsg_state& s = imsg__state();
    std::lock_guard<std::mutex> lk(s.mu);
    sink = s.sink;
    ctx = s.sink_ctx;
  }
  imsg__put(kind, line, sink, ctx);
}

void imsg__dispatch(int kind, const char* text) {
  imsg_redirect_proc_t proc = nullptr;
  void* ctx = nullptr;
  imsg_sink_fn sink = nullptr;
  void* sink_ctx = nullptr;
  const bool in_range = kind >= 0 && kind < IMSG_NUM_KINDS;
  if (in_range) {
    imsg_state& s = imsg__state();
    std::lock_guard<std::mutex> lk(s.mu);
    proc = s.divert ? s.divert : s.procs[kind];
    ctx = s.divert ? nullptr : s.procs_ctx;
    sink = s.sink;
    sink_ctx = s.sink_ctx;
  }
  if (proc) {
    proc(ctx, text);
    return;
  }
  // A line the default procedure would put out as it is (no prefix, no
  // markup) goes to the sink read with the procedure, under one lock.
  if (in_range && kind != IMSG_WARNING && kind != IMSG_NOTE && kind != IMSG_ERROR && text &&
      !std::strchr(text, '\001')) {
    imsg__put(kind, text, sink, sink_ctx);
    return;
  }
  imsg_default_output(kind, text);
}

void imsg__unknown(const imsg_catalog_t* cat, int index) {
  char line[256];
  std::snprintf(line, sizeof line, "Unknown message %d in catalog \"%s\"\n", index,
                (cat && cat->catalog) ? cat->catalog : "(null)");
  imsg__dispatch(IMSG_ERROR, line);
}

}  // namespace

extern "C" {

void imsg_set_app_name(const char* name) {
  imsg_state& s = imsg__state();
  std::lock_guard<std::mutex> lk(s.mu);
  s.app_name = name ? name : "";
}

const char* imsg_get_app_name(void) {
  // A per-thread copy: another thread may rename the application meanwhile.
  static thread_local std::string copy;
  imsg_state& s = imsg__state();
  std::lock_guard<std::mutex> lk(s.mu);
  copy = s.app_name;
  return copy.c_str();
}

const char* imsg_get_text(const imsg_catalog_t* cat, int index) {
  if (!cat || !cat->texts || index < 0 || index >= cat->count) return nullptr;
  return cat->texts[index];
}

char* imsg_strip_style_chars(char* text) {
  if (!text) return text;
  // Most texts hold no style mark: up to the first one nothing moves.
  char* w = std::strchr(text, '\001');
  if (!w) return text;
  for (const char* r = w; *r;) {
    if (r[0] == '\001' && r[1] == '\001' && (r[2] == '0' || r[2] == '1') && r[3] == 'B') {
      r += 4;
      continue;
    }
    *w++ = *r++;
  }
  *w = '\0';
  return text;
}

void imsg_default_output(int kind, const char* text) {
  const char* label = nullptr;
  switch (kind) {
    case IMSG_WARNING:
      label = "Warning: ";
      break;
    case IMSG_NOTE:
      label = "Note: ";
      break;
    case IMSG_ERROR:
      label = "Error: ";
      break;
    default:
      break;
  }
  if (!label && !(text && std::strchr(text, '\001'))) {
    // Nothing to strip or prefix: the text goes out as it is.
    imsg__write(kind, text ? text : "");
    return;
  }
  // The prefix and the sink are read under one lock; the line is put
  // together in a buffer of its own when it fits.
  imsg_sink_fn sink;
  void* ctx;
  char buf[768];
  std::string big;
  char* line = buf;
  size_t from = 0;
  const size_t len = text ? std::strlen(text) : 0;
  {
    imsg_state& s = imsg__state();
    std::lock_guard<std::mutex> lk(s.mu);
    sink = s.sink;
    ctx = s.sink_ctx;
    const bool prefixed = label && !s.app_name.empty();
    const size_t label_len = label ? std::strlen(label) : 0;
    from = prefixed ? s.app_name.size() + 2 + label_len : 0;
    if (from + len >= sizeof buf) {
      big.resize(from + len);
      line = big.data();
    }
    if (prefixed) {
      std::memcpy(line, s.app_name.data(), s.app_name.size());
      std::memcpy(line + s.app_name.size(), ": ", 2);
      std::memcpy(line + s.app_name.size() + 2, label, label_len);
    }
  }
  // The text is copied once, and stripped in place where it holds a mark.
  if (len) std::memcpy(line + from, text, len);
  line[from + len] = '\0';
  if (std::memchr(line + from, '\001', len)) imsg_strip_style_chars(line + from);
  imsg__put(kind, line, sink, ctx);
}

void imsg_vprint(int kind, const imsg_catalog_t* cat, int index, va_list ap) {
  imsg_text text;
  if (!imsg__format(text, cat, index, ap)) {
    imsg__unknown(cat, index);
    return;
  }
  imsg__dispatch(kind, text.p);
}

void imsg_print(int kind, const imsg_catalog_t* cat, int index, ...) {
  va_list ap;
  va_start(ap, index);
  imsg_vprint(kind, cat, index, ap);
  va_end(ap);
}

int imsg_vprint_shared(int kind, const char* library, const imsg_catalog_t* cat, int index,
                       va_list ap) {
  (void)library;  // the shared message log is the same output on this platform
  imsg_text text;
  if (!imsg__format(text, cat, index, ap)) {
    imsg__unknown(cat, index);
    return -1;
  }
  imsg__dispatch(kind, text.p);
  return 0;
}

int imsg_print_shared(int kind, const char* library, const imsg_catalog_t* cat, int index, ...) {
  va_list ap;
  va_start(ap, index);
  int rc = imsg_vprint_shared(kind, library, cat, index, ap);
  va_end(ap);
  return rc;
}

int imsg_vsprintf(char* buf, size_t size, const imsg_catalog_t* cat, int index, va_list ap) {
  if (buf && size > 0) buf[0] = '\0';
  va_list aq;
  va_copy(aq, ap);
  const char* fmt = (index == -1) ? va_arg(aq, const char*) : imsg_get_text(cat, index);
  if (!fmt) {
    va_end(aq);
    return -1;
  }
  // A text of "%s" directives is put together as a printed one is: a short
  // command then runs none of the general formatter's code.
  imsg_text text;
  int n = 0;
  if (imsg__plain(text, fmt, aq)) {
    n = static_cast<int>(text.n);
    if (buf && size > 0) {
      const size_t k = text.n < size ? text.n : size - 1;
      std::memcpy(buf, text.p, k);
      buf[k] = '\0';
    }
  } else {
    n = std::vsnprintf(buf ? buf : nullptr, buf ? size : 0, fmt, aq);
  }
  va_end(aq);
  return n;
}

int imsg_sprintf(char* buf, size_t size, const imsg_catalog_t* cat, int index, ...) {
  va_list ap;
  va_start(ap, index);
  int n = imsg_vsprintf(buf, size, cat, index, ap);
  va_end(ap);
  return n;
}

int imsg_snprintf(char* buf, size_t size, const imsg_catalog_t* cat, int index, ...) {
  va_list ap;
  va_start(ap, index);
  int n = imsg_vsprintf(buf, size, cat, index, ap);
  va_end(ap);
  return n;
}

size_t imsg_detabify(const char* in, char* out, size_t size, int tabstop) {
  if (!out || size == 0) return 0;
  if (tabstop <= 0) tabstop = 8;
  size_t col = 0;
  for (const char* p = in ? in : ""; *p; ++p) {
    if (*p == '\t') {
      size_t next = (col / static_cast<size_t>(tabstop) + 1) * static_cast<size_t>(tabstop);
      while (col < next && col + 1 < size) out[col++] = ' ';
      if (col < next) break;
    } else {
      if (col + 1 >= size) break;
      out[col++] = *p;
    }
  }
  out[col] = '\0';
  return col;
}

const char* imsg_strerror(int errnum) {
  static thread_local char buf[256];
  // The GNU strerror_r may return a static string instead of filling buf.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  const char* r = strerror_r(errnum, buf, sizeof buf);
  if (r != buf) strutl_cpy_buf(buf, sizeof buf, r);
#else
  if (strerror_r(errnum, buf, sizeof buf) != 0)
    std::snprintf(buf, sizeof buf, "Unknown error %d", errnum);
#endif
  return buf;
}

int imsg_get_desired_verbosity(void) {
  int v = std::atomic_ref<int>(imsg__verbosity_cell).load(std::memory_order_acquire);
  if (v != kVerbosityUnread) return v;
  imsg_state& s = imsg__state();
  if (s.ready.load(std::memory_order_acquire))
    return s.verbosity_now.load(std::memory_order_relaxed);
  std::lock_guard<std::mutex> lk(s.mu);
  imsg__load_trace(s);
  return s.verbosity;
}

const int* imsg_desired_verbosity_cell(void) {
  return &imsg__verbosity_cell;
}

void imsg_set_desired_verbosity(int level) {
  imsg_state& s = imsg__state();
  std::lock_guard<std::mutex> lk(s.mu);
  imsg__load_trace(s);
  s.verbosity = level;
  s.verbosity_now.store(level, std::memory_order_relaxed);
  imsg__cache_verbosity(level);
}

int imsg_should_trace(const char* category, int level) {
  imsg_state& s = imsg__state();
  if (s.ready.load(std::memory_order_acquire) && !s.any_trace.load(std::memory_order_relaxed))
    return 0;
  std::lock_guard<std::mutex> lk(s.mu);
  imsg__load_trace(s);
  auto it = s.trace.find(category ? category : "");
  if (it == s.trace.end()) it = s.trace.find("*");
  return it != s.trace.end() && it->second >= level;
}

void imsg_set_trace(const char* category, int level) {
  imsg_state& s = imsg__state();
  std::lock_guard<std::mutex> lk(s.mu);
  imsg__load_trace(s);
  std::string key(category ? category : "*");
  if (level <= 0)
    s.trace.erase(key);
  else
    s.trace[key] = level;
  s.any_trace.store(!s.trace.empty(), std::memory_order_relaxed);
}

int imsg_get_redirect_procs(int count, imsg_redirect_proc_t* table, void** ctx) {
  imsg_state& s = imsg__state();
  std::lock_guard<std::mutex> lk(s.mu);
  int n = count < IMSG_NUM_KINDS ? count : IMSG_NUM_KINDS;
  if (n < 0) n = 0;
  for (int i = 0; i < n && table; ++i) table[i] = s.divert ? s.divert : s.procs[i];
  if (ctx) *ctx = s.divert ? nullptr : s.procs_ctx;
  return n;
}

void imsg_set_redirect_procs(const imsg_redirect_proc_t* table, int count, void* ctx) {
  imsg_state& s = imsg__state();
  std::lock_guard<std::mutex> lk(s.mu);
  if (s.divert) {
    std::memcpy(s.kept_procs, s.procs, sizeof s.procs);
    s.kept_ctx = s.procs_ctx;
    s.divert_kept = true;
    s.divert = nullptr;
  }
  for (int i = 0; i < IMSG_NUM_KINDS; ++i) s.procs[i] = (table && i < count) ? table[i] : nullptr;
  s.procs_ctx = ctx;
}

int imsg_divert_output(imsg_redirect_proc_t proc) {
  imsg_state& s = imsg__state();
  std::lock_guard<std::mutex> lk(s.mu);
  if (!proc || s.divert || s.divert_kept) return 0;
  s.divert = proc;
  return 1;
}

void imsg_end_divert(void) {
  imsg_state& s = imsg__state();
  std::lock_guard<std::mutex> lk(s.mu);
  s.divert = nullptr;
  if (s.divert_kept) {
    std::memcpy(s.procs, s.kept_procs, sizeof s.procs);
    s.procs_ctx = s.kept_ctx;
    s.divert_kept = false;
  }
}

void imsg_set_sink(imsg_sink_fn fn, void* ctx) {
  imsg_state& s = imsg__state();
  std::lock_guard<std::mutex> lk(s.mu);
  s.sink = fn;
  s.sink_ctx = fn ? ctx : nullptr;
}

}  // extern "C"

int imsg__scripted_answer(const char* shown, std::string* answer);

// Writes the error lines imsg_hold_errors keeps (before a prompt or a panic).
void imsg__flush_held_errors() {
  imsg_state& s = imsg__state();
  if (!s.errors_kept.load()) return;
  std::lock_guard<std::mutex> lk(s.err_mu);
  imsg__write_held_locked(s);  // output pending now came after them
}

extern "C" {

void imsg_hold_errors(void) {
  imsg_state& s = imsg__state();
  std::lock_guard<std::mutex> lk(s.err_mu);
  // A process that ends while lines are kept still writes them.
  if (!s.flush_at_exit)
    s.flush_at_exit = std::atexit([] {
                        imsg_state& st = imsg__state();
                        // Not while another thread is writing them.
                        std::unique_lock<std::mutex> l(st.err_mu, std::try_to_lock);
                        if (l.owns_lock()) imsg__write_held_locked(st);
                      }) == 0;
  s.error_holds.fetch_add(1);
}

void imsg_release_errors(void) {
  imsg_state& s = imsg__state();
  std::lock_guard<std::mutex> lk(s.err_mu);
  int now = s.error_holds.load();
  if (now > 0) s.error_holds.store(now - 1);
  // Held lines wait for the outermost release (an extra one writes too).
  if (now <= 1) imsg__write_held_locked(s);
}

void imsg_hold_output(void) {
  imsg__state().output_holds.fetch_add(1);
}

void imsg_release_output(void) {
  std::atomic<int>& holds = imsg__state().output_holds;
  int now = holds.load();
  while (now > 0 && !holds.compare_exchange_weak(now, now - 1)) {
  }
  // Held lines wait for the outermost release (an extra one flushes too).
  if (now <= 1) std::fflush(stdout);
}

int imsg_prompt_yes_no(int flags, const char* question, unsigned long allowed, unsigned long dflt) {
  (void)flags;
  if (allowed == 0) allowed = IMSG_ANSWER_YES | IMSG_ANSWER_NO;
  std::string scripted;
  switch (imsg__scripted_answer(question, &scripted)) {
    case 0:
      return static_cast<int>(dflt);
    case 1: {
      char c = scripted.empty() ? '\0' : scripted[0];
      if ((c == 'y' || c == 'Y') && (allowed & IMSG_ANSWER_YES)) return IMSG_ANSWER_YES;
      if ((c == 'n' || c == 'N') && (allowed & IMSG_ANSWER_NO)) return IMSG_ANSWER_NO;
      if ((c == 'a' || c == 'A') && (allowed & IMSG_ANSWER_ABORT)) return IMSG_ANSWER_ABORT;
      return static_cast<int>(dflt);
    }
    default:
      break;
  }
  std::string choices;
  if (allowed & IMSG_ANSWER_YES) choices += (dflt == IMSG_ANSWER_YES) ? "[yes]" : "yes";
  if (allowed & IMSG_ANSWER_NO)
    choices += std::string(choices.empty() ? "" : "/") + ((dflt == IMSG_ANSWER_NO) ? "[no]" : "no");
  if (allowed & IMSG_ANSWER_ABORT)
    choices += std::string(choices.empty() ? "" : "/") +
               ((dflt == IMSG_ANSWER_ABORT) ? "[abort]" : "abort");
  imsg__flush_held_errors();
  for (int tries = 0; tries < 5; ++tries) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s (%s) ", question ? question : "", choices.c_str());
    std::fflush(stderr);
    char line[256];
    if (!std::fgets(line, sizeof line, stdin)) return static_cast<int>(dflt);
    char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    char c = *p;
    if (c == '\n' || c == '\r' || c == '\0') return static_cast<int>(dflt);
    if ((c == 'y' || c == 'Y') && (allowed & IMSG_ANSWER_YES)) return IMSG_ANSWER_YES;
    if ((c == 'n' || c == 'N') && (allowed & IMSG_ANSWER_NO)) return IMSG_ANSWER_NO;
    if ((c == 'a' || c == 'A' || c == 'q' || c == 'Q') && (allowed & IMSG_ANSWER_ABORT))
      return IMSG_ANSWER_ABORT;
  }
  return static_cast<int>(dflt);
}

}  // extern "C"

extern "C" size_t imsg_make_width(char* text, int width, int precision, int prec_negative,
                                  int right_justify, size_t size) {
  if (!text || size == 0) return 0;
  size_t len = strnlen(text, size - 1);
  text[len] = '\0';
  if (precision >= 0 && static_cast<size_t>(precision) < len) {
    size_t keep = static_cast<size_t>(precision);
    if (prec_negative) memmove(text, text + len - keep, keep);
    text[keep] = '\0';
    len = keep;
  }
  size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  if (w > size - 1) w = size - 1;
  if (w > len) {
    size_t pad = w - len;
    if (right_justify) {
      memmove(text + pad, text, len);
      memset(text, ' ', pad);
    } else {
      memset(text + len, ' ', pad);
    }
    text[w] = '\0';
    len = w;
  }
  return len;
}
