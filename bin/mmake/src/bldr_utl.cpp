// bldr_utl.cpp - the builder's name helpers that the makefile model uses.
// Without a view the path reachable from the working directory is the
// plain absolute path.

#include "mmake/bldr_utl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ks/wild.h"
#include "mf_int.h"
#include "mf_strtab.h"
#include "mmake/bld.h"
#include "mmake/bldr_macro.h"
#include "mmake/bldr_opts.h"

extern char** environ;

namespace {
const char kTrace[] = "bld/bldr_utl";
}

extern "C" {

int bldr_utl_cwd_accessible_abs_pn(const char* pn, size_t sizeof_caa_pn, char* caa_pn) {
  PFM_ASSERT(pn != nullptr && "pn != NULL");
  PFM_ASSERT(sizeof_caa_pn > 1 && "sizeof_caa_pn > 1");
  PFM_ASSERT(caa_pn != nullptr && "caa_pn != NULL");
  if (fileutl_abspn(pn, caa_pn, sizeof_caa_pn) == 0) return 0;
  caa_pn[0] = '\0';
  return errno == ERANGE ? MF_ST_TOO_BIG : MF_ST_ERROR;
}

int bldr_utl_is_dot_class_pn(const char* pn) {
  return pn && fileutl_patt_match("%.class", pn) ? 1 : 0;
}

int bldr_utl_tgt_is_gnu_order_only_specifier(const char* tgt_pn) {
  PFM_ASSERT(tgt_pn != nullptr && "tgt_pn != NULL");
  bool trace = mf_trace_gate_fast(kTrace, 4);
  if (trace)
    imsg_print_shared(IMSG_TRACE, kTrace, nullptr, -1,
                      "Entering bldr_utl_tgt_is_gnu_order_only_specifier for target : %s\n",
                      tgt_pn);
  int is = tgt_pn[0] == '|' && tgt_pn[1] == '\0';
  if (trace)
    imsg_print_shared(IMSG_TRACE, kTrace, nullptr, -1,
                      "Leaving bldr_utl_tgt_is_gnu_order_only_specifier for target : %s\n", tgt_pn);
  return is;
}

}  // extern "C"

// ---- Script lines, the build shell, targets and the audit directory ----

namespace {

const char* const kBldrUtl[] = {
    "",
    "Unable to get file handle for \"%s\" - %s\n",
    "",
    "",
    "Unable to read count string from input file\n",
    "Unable to connect to view server for \"%s\"\n",
    "Working directory view \"%s\" does not match set view \"%s\"\n",
    "",
    "Set environment variable \"%s\"\n",
    "Malformed environment variable definition \"%s\"\n",
    "Not setting \"%s\" - already set\n",
    "Read error on fd %d\n",
    ">>> bldr_utl_read_text <<<\n%s\n>>> - - - - - - - - <<<\n",
    "Unable to compute CRC for \"%s\" -  %s\n",
    "",
    "",
    "",
    "Unable to determine current working directory - %s\n",
    "",
    "Unable to determine if current working directory is in KFS - %s\n",
    "",
    "***  \"%s\" removed.\n",
    "",
    "",
    "*** \"%s\" preserved.\n",
    "Unable to determine temporary directory for audit files - error %d\n",
    "Invalid audit file directory \"%s\", specified by environment variable \"%s\"\n",
    "Audit files cannot be placed under KFS mount point\n",
    "The specified temporary directory \"%s\" does not exist\n",
    "Target pathname \"%s\" exceeds implementation limit\n",
    "Target pathname exceeded length of supplied buffer (%d bytes)\n\t\"%s\"\n",
    "",
    "Tag name exceeded length of supplied buffer (%d bytes)\n\t\"%s\"\n",
    // 33 to 84: the messages of derived-object checkout and the javac
    // dependency files, printed from their own modules.
    "Audited object \"%s\" corresponds to a checked out element\n",
    "Element OID is \"%s\"\n",
    "Unable to find path of the automatic checkout tool \"%s\"\n",
    "",
    "Automatic checkout of \"%s\" failed\n",
    "",
    "",
    "",
    "Unable to find path of the automatic checkin tool \"%s\"\n",
    "",
    "Automatic checkin of \"%s\" failed\n",
    "",
    "",
    "",
    "Malformed statement in %s, line %d: \"%s\"\n",
    "Skipping remainder of this line...\n",
    "%s statement missing %s clause in %s, line %d\n",
    "%s statement malformed %s clause in %s, line %d\n",
    "%s clause only allowed in %s statement, in %s, line %d\n",
    "Internal inconsistency in .JAVAC tables.\n",
    "%s statement has unknown clause in %s, line %d\n",
    ".JAVAC discovered dependency file of unexpected name: %s\n",
    "Error generating .JAVAC discovered dependency file %s\n",
    "Read .JAVAC discovered dependency file %s\n",
    "Wrote .JAVAC discovered dependency file %s\n",
    ".JAVAC discovered dependency file missing, cannot cache: %s\n",
    ".JAVAC .java file missing, cannot cache: %s\n",
    ".JAVAC discovered dependency file %s has no declared .java file.\n",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Incompatible version (%d) of .JAVAC discovered dependency file %s, skipping.\n",
    "",
    "",
    "",
    "",
    ".JAVAC discovered dependency file %s missing in cache.\n",
    "Skipping remainder of this file...\n",
    ".JAVAC discovered dependency file %s is not compatible, skipping.\n",
    ".JAVAC .java file not known for %s, may cause incorrect rebuilds in future.\n",
    "Environment variable \"%s...\":  name too long.  Ignoring.\n",
};

std::string g_shell;
int g_shell_default = 0;
bool g_shell_known = false;
std::string g_audit_tmpdir;

// The 21 characters a shell gives meaning to, and the two more this
// runner sends to the shell: a backslash escapes, a newline ends a command.
bool needs_shell_char(char c) {
  return std::strchr("#|=^();&<>{}*?[]$'`\"~\\\n", c) != nullptr;
}

}  // namespace

extern "C" {

const imsg_catalog_t* _bldr_utl_mmake_msg_table_adr(void) {
  static const imsg_catalog_t c = {
      "mmake_bin", "bld/bldr_utl", 88, static_cast<uint16_t>(sizeof kBldrUtl / sizeof kBldrUtl[0]),
      kBldrUtl,    nullptr};
  return &c;
}

const char* bldr_utl_line_to_exec(const char* line, int plus_allowed, int* ignore, int* silent,
                                  int* always, int* needs_shell) {
  if (!line) return nullptr;
  if (!*line) return line;
  int ig = 0, si = 0, al = 0;
  const char* p = line;
  for (;; ++p) {
    if (*p == ' ' || *p == '\t') continue;
    if (*p == '@') {
      si = 1;
      continue;
    }
    if (*p == '-') {
      ig = 1;
      continue;
    }
    if (*p == '+' && plus_allowed) {
      al = 1;
      continue;
    }
    break;
  }
  int ns = *p == ':';
  for (const char* q = p; *q && !ns; ++q) ns = needs_shell_char(*q);
  if (ignore) *ignore = ig;
  if (silent) *silent = si;
  if (always) *always = al;
  if (needs_shell) *needs_shell = ns;
  return p;
}

const char* bldr_utl_shell_pname(int* is_default) {
  if (!g_shell_known) {
    char* out = nullptr;
    list_handle_t l = bldr_ctl_get_expansion_list();
    if (l &&
        bldr_macro_expand_line_list(l, BLDR_MACRO_FLAVOR_GNU, "$(SHELL)", 1, MF_AREA_HEAP, &out,
                                    nullptr, nullptr) == 0 &&
        out) {
      std::string s = out;
      std::free(out);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
      size_t b = s.find_first_not_of(" \t");
      g_shell = b == std::string::npos ? "" : s.substr(b);
    }
    g_shell_default = g_shell.empty();
    if (g_shell.empty()) g_shell = "/bin/sh";
    g_shell_known = true;
  }
  if (is_default) *is_default = g_shell_default;
  return g_shell.c_str();
}

// Forgets the shell chosen for the last make (each make asks again).
void bldr_utl_forget_shell(void) {
  g_shell_known = false;
  g_shell.clear();
}

int bldr_utl_remove_shell_flags(const char* shell, char* shell_pn, size_t shell_max, char* flags,
                                size_t flags_max) {
  PFM_ASSERT(shell && *shell && "!STRUTL_IS_NULL (shell_pn)");
  PFM_ASSERT(shell_max > 0 && "shell_abspn_max > 0");
  PFM_ASSERT(flags_max > 0 && "shell_flags_max > 0");
  const char* s = std::strstr(shell, " /");
  if (!s) return 0;
  std::snprintf(shell_pn, shell_max, "%.*s", static_cast<int>(s - shell), shell);
  std::snprintf(flags, flags_max, "%s", s + 1);
  return 1;
}

// Both are asked for every dependency, nearly always with no patterns:
// an empty list matches nothing, and is told without the matcher's call.
int bldr_utl_lookup_should_chase_tgt_if_slink(const char* tgt_pn, list_handle_t patts) {
  PFM_ASSERT(tgt_pn != nullptr);
  if (list_count_inl(patts) == 0 || !fileutl_patt_list_match(patts, tgt_pn)) return 1;
  struct stat st;
  if (lstat(tgt_pn, &st) != 0) return 1;
  return S_ISLNK(st.st_mode) ? 0 : 1;
}

int bldr_utl_lookup_should_ignore_tgt_if_dir(const char* tgt_pn, list_handle_t patts) {
  PFM_ASSERT(tgt_pn != nullptr);
  if (list_count_inl(patts) == 0 || !fileutl_patt_list_match(patts, tgt_pn)) return 0;
  struct stat st;
  if (stat(tgt_pn, &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 1 : 0;
}

int bldr_utl_cleanup_if_nonprecious(const char* tgt_pn) {
  mf_tgt_ent_t* e = mf_tgt_fetch_tgt_handle(tgt_pn);
  bool phony = e && mf_tgt_is_phony(e);
  bool precious = e && mf_tgt_is_precious(e);
  const imsg_catalog_t* cat = _bldr_utl_mmake_msg_table_adr();
  if (precious) {
    if (!phony) MF_MSG(IMSG_OUTPUT, kTrace, cat, 24, tgt_pn);
    return 0;
  }
  if (phony) return 0;
  char pn[1024];
  if (bldr_utl_cwd_accessible_abs_pn(tgt_pn, sizeof pn, pn) != 0) {
    imsg_print_shared(IMSG_TRACE, kTrace, nullptr, -1, "Failed to form view-extended path");
    return 0;
  }
  struct stat st;
  // A directory the script made is no half-written file: leave it.
  if (lstat(pn, &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  if (unlink(pn) == 0) {
    MF_MSG(IMSG_OUTPUT, kTrace, cat, 21, pn);
    std::fflush(stdout);
    return 0;
  }
  if (errno == ENOENT) return 0;
  int err = errno;
  imsg_print_shared(IMSG_WARNING, kTrace, nullptr, -1, "Unable to remove \"%s\" - %s\n", pn,
                    std::strerror(err));
  return MF_ST_ERROR;
}

// Without a named directory the default is a directory of this user alone,
// made 0700 on first use and refused when another user owns it or others
// may write it.
const char* bldr_utl_get_audit_tmpdir(int check_exists, int check_not_in_view, int view_arg) {
  (void)check_not_in_view;
  (void)view_arg;
  if (!g_audit_tmpdir.empty()) return g_audit_tmpdir.c_str();
  const imsg_catalog_t* cat = _bldr_utl_mmake_msg_table_adr();
  const char* named = mf_getenv("TVANE_AUDIT_TMPDIR");
  if (!named || !*named) named = mf_getenv("TOLVANE_BLD_AUDIT_TMPDIR");
  std::string dir;
  if (named && *named) {
    dir = named;
  } else {
    const char* tmp = mf_getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    dir = base + "/tolvane-" + std::to_string(static_cast<unsigned long>(getuid()));
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      MF_MSG(IMSG_ERROR, kTrace, cat, 25, errno);
      return nullptr;
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0) {
      MF_MSG(IMSG_ERROR, kTrace, cat, 26, dir.c_str(), "TMPDIR");
      return nullptr;
    }
  }
  if (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  if (dir.size() >= 1024) {
    MF_MSG(IMSG_ERROR, kTrace, cat, 29, dir.c_str());
    return nullptr;
  }
  if (check_exists && mf_utl_obj_exists(dir.c_str()) != 0) {
    MF_MSG(IMSG_ERROR, kTrace, cat, 28, dir.c_str());
    return nullptr;
  }
  g_audit_tmpdir = dir;
  return g_audit_tmpdir.c_str();
}

void bldr_utl_forget_audit_tmpdir(void) {
  g_audit_tmpdir.clear();
}

int bldr_utl_construct_env(int n_over, char** over, int n_dflt, char** dflt, stg_area_t area,
                           char*** env) {
  const imsg_catalog_t* cat = _bldr_utl_mmake_msg_table_adr();
  // Runs before every script: the entries stay where they are (the
  // environment, the callers' arrays) and are found by name through an
  // open-addressed table of their places, sized once for all of them (no
  // node, rehash or library hash a name), copied once into the result.
  size_t most = static_cast<size_t>(n_over > 0 ? n_over : 0) + (n_dflt > 0 ? n_dflt : 0);
  for (char** e = environ; e && *e; ++e) ++most;
  std::vector<const char*> vars;
  std::vector<std::string_view> names;  // each entry's name, as vars holds them
  vars.reserve(most);
  names.reserve(most);
  size_t room = 16;
  while (room < 2 * most) room *= 2;
  std::vector<uint32_t> slots(room, 0);  // an entry's place + 1, 0 free
  // The slot of a name: its entry's, or the free one where it would go.
  auto slot_of = [&](std::string_view name) -> uint32_t& {
    const size_t mask = slots.size() - 1;
    for (size_t s = MfStrtab::hash(name) & mask;; s = (s + 1) & mask) {
      uint32_t& at = slots[s];
      if (at == 0 || names[at - 1] == name) return at;
    }
  };
  auto add = [&](const char* d, std::string_view name) {
    vars.push_back(d);
    names.push_back(name);
    return static_cast<uint32_t>(vars.size());
  };
  auto name_of = [](const char* d) {
    const char* eq = std::strchr(d, '=');
    return eq ? std::string_view(d, static_cast<size_t>(eq - d)) : std::string_view(d);
  };
  for (char** e = environ; e && *e; ++e) {
    // A name given twice is found at its first; both stay.
    const std::string_view name = name_of(*e);
    uint32_t& at = slot_of(name);
    const uint32_t mine = add(*e, name);
    if (at == 0) at = mine;
  }
  for (int i = 0; i < n_over; ++i) {
    const char* eq = std::strchr(over[i], '=');
    if (!eq || eq == over[i]) {
      MF_MSG(IMSG_ERROR, kTrace, cat, 9, over[i]);
      return MF_ST_ERROR;
    }
    const std::string_view name = name_of(over[i]);
    uint32_t& at = slot_of(name);
    if (at == 0)
      at = add(over[i], name);
    else
      vars[at - 1] = over[i];
    MF_TRACE(kTrace, 2, cat, 8, over[i]);
  }
  for (int i = 0; i < n_dflt; ++i) {
    const char* eq = std::strchr(dflt[i], '=');
    if (!eq || eq == dflt[i]) {
      MF_MSG(IMSG_ERROR, kTrace, cat, 9, dflt[i]);
      return MF_ST_ERROR;
    }
    if (eq - dflt[i] >= 1024) {
      if (mf_verbosity >= 1 || mf_trace_gate_fast(kTrace, 1))
        MF_MSG(IMSG_WARNING, kTrace, cat, 85, std::string(dflt[i], 1023).c_str());
      continue;
    }
    const std::string_view name = name_of(dflt[i]);
    uint32_t& at = slot_of(name);
    if (at != 0) {
      MF_TRACE(kTrace, 3, cat, 10, dflt[i]);
      continue;
    }
    at = add(dflt[i], name);
    MF_TRACE(kTrace, 2, cat, 8, dflt[i]);
  }
  // In the heap (MF_AREA_HEAP or null) the result is one block, the array
  // and the entries' texts after it, that bldr_utl_free_env frees; in an
  // area it goes with the area.
  bool heap = area == MF_AREA_HEAP || area == nullptr;
  size_t bytes = (vars.size() + 1) * sizeof(char*);
  if (heap) {
    size_t text = 0;
    for (const char* v : vars) text += std::strlen(v) + 1;
    auto** out = static_cast<char**>(std::malloc(bytes + text));
    if (!out) return MF_ST_ERROR;
    char* at = reinterpret_cast<char*>(out + vars.size() + 1);
    for (size_t i = 0; i < vars.size(); ++i) {
      const size_t n = std::strlen(vars[i]) + 1;
      std::memcpy(at, vars[i], n);
      out[i] = at;
      at += n;
    }
    out[vars.size()] = nullptr;
    *env = out;
    return 0;
  }
  auto** out = static_cast<char**>(mf_area_alloc(area, bytes));
  if (!out) return MF_ST_ERROR;
  for (size_t i = 0; i < vars.size(); ++i) {
    out[i] = mf_area_strdup(area, vars[i]);
    if (!out[i]) return MF_ST_ERROR;
  }
  out[vars.size()] = nullptr;
  *env = out;
  return 0;
}

void bldr_utl_free_env(char** env) {
  std::free(env);  // the entries' texts are in the array's block
}

}  // extern "C"
