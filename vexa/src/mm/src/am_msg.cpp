// am_msg.cpp - the catalog "altmake", the message operations (plain, warning
// and fatal with the makefile context) and the pool of reusable buffers.
//
// Every text is formatted once with its arguments and then written as plain
// text, so a name holding "%" prints as it is.

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "am_int.h"
#include "ks/imsg.h"

namespace {

const char* const am__texts[185] = {
    /*   0 */ "",
    "Internal error %d",
    "Out of memory",
    "Can't create lock in '%s'",
    "Can't %%do '%s'",
    "Can't open help file %s",
    "Can't undefine macro '%s'",
    "Don't know how to make '%s' (keep working)\n",
    "Don't know how to make '%s'. Stop.\n",
    "Don't know how to make '%s'%s",
    /*  10 */ "Illegal argument to CMDSWITCHES",
    "%%do macro '%s' missing '='",
    "Maketmp failed",
    "Removing %s",
    "Shell line without target",
    "Too many %%do macros. Max of %d",
    "Too many shell lines for '%s'",
    "Unknown option '%s'",
    "",
    "\n*** Begin print out ***\n",
    /*  20 */ "\n*** Done print out ***\n",
    "Elapsed time - %s\n",
    "found\n",
    "absent\n",
    "    COFF lookup %s(%s) ... ",
    "    LIB lookup %s(%s) ... ",
    "found, but lacks timestamp\n",
    "     auto %s newer by %s",
    "     auto %s older by %s",
    "   autodep read... ",
    /*  30 */ "done, %d read\n",
    "   autodep done, %d read, %s must be remade\n",
    "FAILED\n",
    ">>> Make %s <<<\n",
    ">>> Done %s <<<\n",
    "",
    "",
    "--- More ---",
    "*** Tracing altmake ***\n",
    "Nothing to make",
    /*  40 */ " (.ALWAYS is set)",
    " is up to date\n",
    " are up to date\n",
    " (ignored)\n",
    " (keep working)\n",
    ". Stop.\n",
    "altmake",
    "altmake Version 6.10-Int for Windows NT\n",
    "altmake Version 6.10-Int for Windows NT (PM/CB emulation)\n",
    "altmake Version 6.10-Int for Windows NT (NMAKE emulation)\n",
    /*  50 */ "",
    "\nSyntax:\n\taltmake [ option | name=value | target ] ...\n",
    "\nSyntax:\n\taltmake [ option | name=value | target | @response ] ...\n",
    "\n"
    "  -#1    read-time debugging\t\t-a     all targets are rebuilt\n"
    "  -#2    warn about undefined macros\t-A     auto deps (ignored if using CRs)\n"
    "  -#4    warn about unrecognized lines\t-b bf  use built-ins (init) file 'bf'\n"
    "  -#8    retain temporary files\t\t-d     run-time debugging\n"
    "  -D     keep directory\t\t\t-e     env. macros have precedence\n"
    "  -EN    emulate NMAKE\t\t\t-EO    emulate altmake (default mode)\n"
    "  -EP    emulate PM/CB\t\t\t-f mf  use makefile 'mf' (repeatable)\n"
    "  -G     check deps from makefile only\t-h     display this help screen\n"
    "  -i     ignore non-zero exit status\t-k     keep working (maximizes making)\n"
    "  -L     disable config management\t-M     make makefile before reading it\n"
    "  -n     no execute mode\t\t-O     disable build script check\n"
    "  -p     display makefile summary\t-r     reject built-in rules\n"
    "  -s     silent mode\t\t\t-T     examine sibling derived objects\n"
    "  -v     verbose informational messages\t-W     disable derived object winkin\n"
    "  -x xf  redirect errors to 'xf'\t-z     ignore MFLAGS macro\n",
    "Inline failed",
    "Unterminated inline from line %d",
    "Unrecognized .RESPONSE keyword '%s'",
    "Can't open response file '%s'",
    "\n*** Automatic responses ***\n",
    "Miser: Can't write %s",
    /*  60 */ "Miser: Can't free memory",
    "Miser: All modes failed",
    "Can't redirect '%s'",
    "Can't open '%s' with mode '%s'",
    "%s (line %d): Can't find %s",
    "Can't open batch file '%s'",
    "Max %d response files for '%s'",
    "Directive failed",
    "Directive failed: %s",
    "Shell line too long",
    /*  70 */ "Can't find '%s' on PATH",
    "Invalid executable '%s'",
    "Not enough memory to exec '%s'",
    "Unknown status",
    "Shell line exit status %d",
    "User interrupt!",
    "Device error",
    "Resident program installed",
    "build complete.\n",
    "\n* Added VCS rules *\n",
    /*  80 */ "\n* Suffix rules *\n",
    "\n* Meta rules *\n",
    "\n*** Inference rules ***\n",
    "Option '%c' needs value",
    "Unmade '%s' due to source errors\n",
    "'%s' is up to date.\n",
    " (line %u)",
    " (warning).\n",
    "No targets on dependency line",
    "Missing %c in '%s'",
    /*  90 */ "Can't use 'X' modifier at read time",
    "Bad transformation macro",
    "COMSPEC not found",
    "   update ",
    " is up to date\n",
    " are up to date\n",
    "else without if",
    "elseif without if",
    "endif without if",
    "end without while/foreach",
    /* 100 */ "break/continue without while/foreach",
    "Unterminated '%s' from line %u",
    "Directive nesting too deep.  Max %d levels",
    "Bad foreach '%s'",
    "Exec '%s' failed",
    "Can't have both .PATH%s and VPATH%s",
    "PM/CB '%s' unsupported",
    "Test: bad operator \"%s\"",
    "Test: unmatched quote \"%s\"",
    "Test: bad first operand \"%s\"",
    /* 110 */ "Test: bad second operand \"%s\"",
    "Test: unknown function \"%s\"",
    "Test: no operand before \"%s\"",
    "Test: ')' expected; got \"%s\"",
    "Test: bad expression \"%s\"",
    "Test: unexpected \"%s\"",
    "<end of line>",
    "Can't @include '%s'",
    "Recursive macro '%s=%s'",
    "Predefined macro '%s' not redefined",
    /* 120 */ "Macro '%s' not found",
    "Macro '%s' has no value",
    "Can't read makefile '%s'",
    "Unrecognized line '%s'",
    "Can't read response file '%s'",
    "   :---> %s\n",
    ":-> %s\n",
    "   :---> true\n",
    ":-> true\n",
    "   :---> false\n",
    /* 130 */ ":-> false\n",
    "*** %*sRead %s ***\n",
    "*** %*sDone %s ***\n",
    "*** %*sCont %s (line %u) ***\n",
    "Dependency-line wildcard '%s' is empty",
    "Can't open inline response file '%s'",
    "Can't open %s",
    "Invalid SHELL '%s'",
    "Can't VCSTOUCH '%s'",
    "Can't touch '%s'",
    /* 140 */ "Can't have : and :: dependencies for '%s'",
    "not found\n",
    "No version '%s' in %s file %s",
    "       %s timestamp %s %s ... ",
    " remake %s\n",
    "%s :: make next\n",
    "   VCSTOUCH %s\n",
    "   REREAD timestamp of %s\n",
    "    new location is %s\n",
    "   ",
    /* 150 */ "     ",
    "   no inference check\n",
    "   make inferred source %s\n",
    "     use shell lines from %s\n",
    " LIB force %s into %s\n",
    "       already have %s : %s\n",
    "       add %s (chained) : %s (chained) \n",
    "       add %s (chained) : %s \n",
    "       add %s : %s (chained) \n",
    "       add %s : %s \n",
    /* 160 */ "         use shell lines from ",
    "   check rules\n",
    "   no inferred source found\n",
    "PVCS",
    "PVCS fast/recent",
    "Can't open SI project '%s' from sandbox '%s'",
    "RCS",
    "RCS fast/recent",
    "TLIB",
    "TLIB fast/recent",
    /* 170 */ "SS",
    "SourceSafe: %sDisabling support",
    "Regex '%s' -> %s in findfirst",
    "Regex: %s",
    "getMacroList() internal error.  No '=' in %s\n",
    "Unable to register target \"%s\"\n",
    "Unable to define target \"%s\"\n",
    "Unable to lookup target \"%s\"\n",
    "Empty pattern list\n",
    "Unable to get bldcm session handle\n",
    /* 180 */ "Query mode is not supported",
    "Unable to start build script audit - %s\n",
    "Dependents of .%s will be ignored\n",
    "Unable to stop build script audit - %s\n",
    "The length of the name of the target %s exceeds the maximum size.\n",
};

// Message numbers: 1..137 for indexes 0..136, then 139..186.
struct am__numbers_t {
  uint16_t n[185];
  am__numbers_t() {
    for (int i = 0; i < 185; i++) n[i] = static_cast<uint16_t>(i <= 136 ? i + 1 : i + 2);
  }
};
const am__numbers_t am__numbers;

const imsg_catalog_t am__catalog = {"make_src", "altmake", 2, 185, am__texts, am__numbers.n};

std::string am__vformat(int index, va_list ap) {
  char small[512];
  va_list copy;
  va_copy(copy, ap);
  int n = imsg_vsprintf(small, sizeof small, &am__catalog, index, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  imsg_vsprintf(big.data(), big.size(), &am__catalog, index, ap);
  big.resize(static_cast<size_t>(n));
  return big;
}

void am__put(FILE* f, const std::string& s) {
  fwrite(s.data(), 1, s.size(), f);
  fflush(f);
}

}  // namespace

const struct imsg_catalog* _altmake_altmake_msg_table_adr(void) {
  return &am__catalog;
}

std::string am_msg_text(int index, ...) {
  va_list ap;
  va_start(ap, index);
  std::string s = am__vformat(index, ap);
  va_end(ap);
  return s;
}

void am_msg(int index, ...) {
  va_list ap;
  va_start(ap, index);
  am__put(stdout, am__vformat(index, ap));
  va_end(ap);
}

void am_msg_to(FILE* stream, int index, ...) {
  va_list ap;
  va_start(ap, index);
  am__put(stream, am__vformat(index, ap));
  va_end(ap);
}

void am_prog_prefix() {
  fflush(stdout);
  am__put(stderr, std::string(am__texts[AM_M_PROGNAME]) + ": ");
}

void am_context() {
  am_prog_prefix();
  if (am_g->place.empty()) return;
  std::string s = am_g->place;
  if (am_g->place_line) s += am_msg_text(AM_M_LINE, am_g->place_line);
  s += ": ";
  am__put(stderr, s);
}

void am_warn(int index, ...) {
  va_list ap;
  va_start(ap, index);
  std::string text = am__vformat(index, ap);
  va_end(ap);
  am_context();
  am__put(stderr, text + am__texts[AM_M_WARNING]);
}

[[noreturn]] void am_exit(int status) {
  throw am_exit_t{status};
}

[[noreturn]] void am_fatal_text(const std::string& text) {
  if (am_g->f_query) am_exit(2);
  if (!am_g->f_pmcb_quiet) {
    am_context();
    am__put(stderr, text + am__texts[AM_M_STOP]);
  }
  int status = am_g->exit_status >= 0 ? am_g->exit_status : 1;
  // Once goals are being made, the epilog targets and the removal of
  // temporaries still run.
  if (am_g->building) am_finish(status);
  am_exit(status);
}

[[noreturn]] void am_fatal(int index, ...) {
  va_list ap;
  va_start(ap, index);
  std::string text = am__vformat(index, ap);
  va_end(ap);
  am_fatal_text(text);
}

// Depth bars of the update's trace: one column per level from level 1.
static std::string am__bars() {
  std::string r;
  for (int i = 1; i < am_g->update_depth; i++) r += am_g->f_debug_graphics ? "\xb3   " : "|   ";
  return r;
}

void am_trace_msg(int index, ...) {
  va_list ap;
  va_start(ap, index);
  std::string text = am__vformat(index, ap);
  va_end(ap);
  am__put(stdout, am__bars() + (am_g->f_debug_graphics ? "\xb3" : "|") + text);
}

void am_trace_corner(int kind, int index, ...) {
  va_list ap;
  va_start(ap, index);
  std::string text = am__vformat(index, ap);
  va_end(ap);
  const char* corner = kind == 0 || kind == 1 ? "+" : "*";
  if (am_g->f_debug_graphics) corner = kind == 0 ? "\xda" : kind == 1 ? "\xc0" : "\xaf";
  am__put(stdout, am__bars() + corner + text);
}

bool am_may_read(const std::string& path) {
  if (!am_g || !am_g->no_exec) return true;
  if (path.empty() || path == "-" || path[0] == '/' || path[0] == '\\') return false;
  return path.find("..") == std::string::npos;
}

void am_cant_open(const char* name) {
  if (am_g->f_debug_run)
    am__put(stdout, am_msg_text(AM_M_CANT_OPEN, name) + "\n");
  else
    am_warn(AM_M_CANT_OPEN, name);
}

// ---- Buffer pool --------------------------------------------------------
// Buffers are reused by exact or next larger capacity; a released buffer
// moves to the front so that it is found first.

namespace {
struct am__buf_t {
  size_t cap, len;
  bool in_use;
  char* data;
};
std::vector<am__buf_t>& am__pool() {
  static std::vector<am__buf_t> pool;
  return pool;
}
am__buf_t* am__buf_of(char* p) {
  for (auto& b : am__pool())
    if (b.data == p) return &b;
  return nullptr;
}
[[noreturn]] void am__out_of_memory() {
  am_buf_free_all();
  am_fatal(AM_M_NO_MEMORY);
}
}  // namespace

char* am_buf_get(size_t n) {
  auto& pool = am__pool();
  am__buf_t* best = nullptr;
  for (auto& b : pool) {
    if (b.in_use || b.cap < n) continue;
    if (b.cap == n) {
      best = &b;
      break;
    }
    if (!best || b.cap < best->cap) best = &b;
  }
  if (!best) {
    char* d = static_cast<char*>(malloc(n ? n : 1));
    if (!d) am__out_of_memory();
    pool.push_back({n, n, false, d});
    best = &pool.back();
  }
  best->in_use = true;
  best->len = n;
  return best->data;
}

void am_buf_release(char* p) {
  auto& pool = am__pool();
  am__buf_t* b = am__buf_of(p);
  if (!b) am_fatal(AM_M_INTERNAL, 11);
  if (!b->in_use) am_fatal(AM_M_INTERNAL, 10);
  am__buf_t moved = *b;
  moved.in_use = false;
  pool.erase(pool.begin() + (b - pool.data()));
  pool.insert(pool.begin(), moved);
}

char* am_buf_grow(char* p, size_t n) {
  auto& pool = am__pool();
  am__buf_t* b = am__buf_of(p);
  if (!b) am_fatal(AM_M_INTERNAL, 9);
  if (b->cap >= n) {
    b->len = n;
    return p;
  }
  for (auto& f : pool) {
    if (f.in_use || f.cap < n) continue;
    memcpy(f.data, b->data, b->len);
    f.in_use = true;
    f.len = n;
    b->in_use = false;
    return f.data;
  }
  char* d = static_cast<char*>(realloc(b->data, n));
  if (!d) am__out_of_memory();
  b->data = d;
  b->cap = b->len = n;
  return d;
}

void am_buf_free_all() {
  for (auto& b : am__pool()) free(b.data);
  am__pool().clear();
}
