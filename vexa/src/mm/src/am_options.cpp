// am_options.cpp - start-up: the three emulation modes' option table, the
// places options come from (ALTMAKEOPTS, MAKEOPTS and BUILD, the command
// line, @ response files, MFLAGS, CMDSWITCHES), the flags string, the init
// files and the makefiles, the version stamp and the usage screen.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "am_cm.h"
#include "am_int.h"
#include "ks/imsg.h"
#include "ks/sys.h"
#include "mmake/bld.h"
#include "mmake/mf.h"

namespace {

enum : uint32_t {
  O_L = 0x1,
  O_N = 0x2,
  O_X = 0x4,
  O_H = 0x8,
  O_V = 0x10,
  O_OPT = 0x20,
  O_C = 0x100,
  O_R = 0x200
};

using am__opt_fn = void (*)(const std::string& value, bool on);

struct am__opt_t {
  const char* name;  /* long name or null */
  char letter;       /* letter or 0 */
  uint32_t flags[3]; /* PM/CB, NMAKE, native */
  am__opt_fn fn;
  int given;         /* 0 off, 1 by letter, 2 by long name */
  std::string value; /* the last value of a value option */
};

void o_autodepend(const std::string&, bool on) {
  am_g->f_autodepend = on;
}
void o_all(const std::string&, bool on) {
  if (on)
    am_g->glob_set |= AM_A_ALWAYS;
  else
    am_g->glob_set &= ~AM_A_ALWAYS;
}
void o_builtins(const std::string& v, bool) {
  size_t b = v.find_first_not_of(" \t");
  am_g->init_file_opt = b == std::string::npos ? std::string() : v.substr(b);
  am_g->init_file_given = true;
}
void o_nobanner(const std::string&, bool on) {
  am_g->f_no_banner = on;
}
void o_checkout(const std::string&, bool on) {
  if (on) am_g->session_flags |= 0x4000;
  if (on && getenv("TVANE_AUTO_DO_CI")) {
    am_g->auto_checkin = 1;
    am_g->session_flags |= 0x8000;
  }
}
void o_diag(const std::string& v, bool) {
  if (am_g->mode == AM_MODE_PMCB) {
    int n = atoi(v.c_str());
    int low = n & -n;
    if (low == 1) am_g->debug |= 1;
    if (low == 4) am_g->f_no_banner = 1;
    if (low == 2) am_g->f_keeptemp = 1;
    return;
  }
  for (const auto& item : am_words(v, AM_TOK_SEP, ',')) {
    std::string t = am_trim(item);
    if (t.empty()) continue;
    int n = (t.size() == 1 && isalpha(static_cast<unsigned char>(t[0])) && tolower(t[0]) <= 'f')
                ? tolower(t[0]) - 'a' + 10
                : atoi(t.c_str());
    if (n == 0)
      am_g->debug = 0;
    else
      am_g->debug |= n;
  }
}
void am__redirect(const std::string& v, bool out, bool err) {
  int fd = v == "-" ? dup(1) : open(v.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) am_fatal(62, v.c_str());
  fflush(stdout);
  fflush(stderr);
  if (out) dup2(fd, 1);
  if (err) dup2(fd, 2);
  close(fd);
}
void o_direct_all(const std::string& v, bool) {
  am__redirect(v, true, true);
}
void o_direct_errors(const std::string& v, bool) {
  am__redirect(v, false, true);
}
void o_direct_output(const std::string& v, bool) {
  am__redirect(v, true, false);
}
void o_keepdir(const std::string&, bool on) {
  am_g->f_keepdir = on;
}
void o_debug(const std::string&, bool on) {
  am_g->f_debug_run = on;
  am_g->f_verbose = on;
  if (on) am_cm().mf_set_verbosity(2);
}
void o_emulate(const std::string& v, bool) {
  if (am_ieq(v, "builder")) am_set_emulation('P');
  if (am_ieq(v, "nmake")) am_set_emulation('N');
}
void o_nowink_mf(const std::string&, bool on) {
  if (on) am_g->session_flags |= 0x4 | 0x1;
}
void o_help(const std::string&, bool);
void o_ignore(const std::string&, bool on) {
  if (on)
    am_g->glob_set |= AM_A_IGNORE;
  else
    am_g->glob_set &= ~AM_A_IGNORE;
}
void o_include(const std::string& v, bool);
void o_init(const std::string& v, bool) {
  am_g->tools_ini_given = true;
  am_g->tools_ini_opt = v;
  am_g->tools_ini_none = v.empty();
}
void o_keepworking(const std::string&, bool on) {
  am_g->f_keepworking = on;
}
void o_cm_off(const std::string&, bool on) {
  am_g->f_cm_off = on;
}
void o_nothing(const std::string&, bool) {}
void o_make_makefile(const std::string&, bool on) {
  am_g->f_make_makefile = on;
}
void o_nmake(const std::string&, bool) {
  am_set_emulation('N');
}
void o_noenvmacros(const std::string&, bool) {
  am_g->f_envmacros = 0;
}
void o_noexecute(const std::string&, bool on) {
  am_g->f_noexecute = on;
}
void o_env_override(const std::string&, bool on) {
  am_g->f_env_override = on;
}
void o_noscript_check(const std::string&, bool on) {
  if (on) am_g->session_flags |= 0x2;
}
void o_quiet(const std::string&, bool on) {
  if (am_g->mode != AM_MODE_PMCB) {
    am_context();
    fprintf(stderr, "%s\n", am_msg_text(AM_M_QUERY).c_str());
    fflush(stderr);
    am_usage();
  }
  if (on) {
    am_g->glob_set |= AM_A_SILENT;
    am_g->f_no_banner = 1;
    am_g->f_pmcb_quiet = 1;
  }
}
void o_redirect(const std::string& v, bool) {
  am__redirect(v, false, true);
}
void o_reject(const std::string&, bool on) {
  am_g->f_reject_rules = on;
}
void o_script(const std::string& v, bool) {
  if (am_g->makefiles.size() < AM_MAX_MAKEFILES) am_g->makefiles.push_back(v);
}
void o_summary(const std::string&, bool on) {
  am_g->f_debug_print = on;
}
void o_silent(const std::string&, bool on) {
  if (on)
    am_g->glob_set |= AM_A_SILENT;
  else
    am_g->glob_set &= ~AM_A_SILENT;
}
void o_siblings(const std::string&, bool on) {
  if (on) am_g->session_flags |= 0x8;
}
void o_verbose(const std::string&, bool on) {
  am_g->f_verbose = on;
  if (on) am_cm().mf_set_verbosity(1);
}
void o_nowink(const std::string&, bool on) {
  if (on) am_g->session_flags |= 0x4;
}
void o_view(const std::string&, bool on) {
  am_g->f_pmcb_view = on;
}
void o_ignore_mflags(const std::string&, bool on) {
  am_g->f_ignore_mflags = on;
}

// The table: columns PM/CB, NMAKE, native.  Letter variants are entries of
// their own; the first entry that accepts a letter wins.  A refused form
// (O_X) keeps the bit of the form it is written in, so that it is found and
// refused rather than read as other letters.
std::vector<am__opt_t> am__make_table() {
  const uint32_t LCR = O_L | O_C | O_R, LC = O_L | O_C;
  return {
      {nullptr, 'A', {0, 0, O_L}, o_autodepend, 0, {}},
      {"All", 'a', {O_L | O_N, LCR, LCR}, o_all, 0, {}},
      {nullptr, 'b', {O_L | O_V | O_H, O_X | O_L, O_L | O_V | O_C | O_R | O_H}, o_builtins, 0, {}},
      {"Batch", 0, {O_X | O_N, 0, 0}, nullptr, 0, {}},
      {"Compile", 'c', {O_X | O_L | O_N, LCR, O_C | O_R}, o_nobanner, 0, {}},
      {nullptr, 'C', {O_L, O_L, O_L}, o_checkout, 0, {}},
      {"Diag", '#', {O_L | O_N | O_V, 0, O_L | O_V}, o_diag, 0, {}},
      {"DirectAll", 0, {O_N | O_V | O_H, 0, 0}, o_direct_all, 0, {}},
      {"DirectErrors", 0, {O_N | O_V | O_H, 0, 0}, o_direct_errors, 0, {}},
      {"DirectOutput", 0, {O_N | O_V | O_H, 0, O_N | O_V | O_H}, o_direct_output, 0, {}},
      {nullptr, 'D', {0, O_X | O_L, O_L}, o_keepdir, 0, {}},
      {"Debug", 'd', {O_L | O_N | O_C, LC, LC}, o_debug, 0, {}},
      {"Emulate", 0, {O_N | O_V, 0, 0}, o_emulate, 0, {}},
      {nullptr, 'G', {LC, LCR, O_L}, o_nowink_mf, 0, {}},
      {nullptr, 'g', {LC, LCR, O_L}, o_nowink_mf, 0, {}},
      {"Help", 'h', {O_L | O_N | O_H, O_L | O_H, O_L | O_H}, o_help, 0, {}},
      {nullptr, '?', {O_L | O_H, O_L | O_H, O_L | O_H}, o_help, 0, {}},
      {"Ignore", 'i', {O_L | O_N | O_C, LC, LC}, o_ignore, 0, {}},
      {"Include", 0, {O_N | O_V, 0, 0}, o_include, 0, {}},
      {"Init", 0, {O_N | O_OPT | O_H, 0, 0}, o_init, 0, {}},
      {"KeepWorking", 'k', {O_L | O_N, LCR | O_H, LCR}, o_keepworking, 0, {}},
      {nullptr, 'L', {LC, LCR, O_L}, o_cm_off, 0, {}},
      {nullptr, 'l', {LC, LCR, O_L}, o_cm_off, 0, {}},
      {nullptr, 'm', {0, LCR, LCR}, o_nothing, 0, {}},
      {nullptr, 'M', {0, 0, O_L}, o_make_makefile, 0, {}},
      {"Nmake", 0, {O_N, 0, 0}, o_nmake, 0, {}},
      {"NoLogo", 0, {O_N, O_N, O_N}, o_nobanner, 0, {}},
      {"NoEnvMacros", 0, {O_N, 0, 0}, o_noenvmacros, 0, {}},
      {"NoEnvInherit", 0, {O_X | O_N, 0, 0}, nullptr, 0, {}},
      {"NoExecute", 'n', {O_L | O_N | O_C, LC, LC}, o_noexecute, 0, {}},
      {"NoRedefine", 'e', {O_L | O_N, LCR, LCR}, o_env_override, 0, {}},
      {nullptr, 'O', {LC, LCR, O_L}, o_noscript_check, 0, {}},
      {nullptr, 'o', {LC, LCR, O_L}, o_noscript_check, 0, {}},
      {"Quiet", 'q', {O_L | O_N, LCR, LCR}, o_quiet, 0, {}},
      {"Rebuild", 0, {O_X | O_N, 0, 0}, nullptr, 0, {}},
      {"Redirect", 'x', {O_L | O_N | O_V | O_H, O_L | O_V | O_H, O_L | O_V}, o_redirect, 0, {}},
      {"Reject", 'r', {O_L | O_N | O_H, LCR, LCR}, o_reject, 0, {}},
      {"Script", 'f', {O_L | O_N | O_V | O_H, O_L | O_V | O_H, O_L | O_V | O_H}, o_script, 0, {}},
      {"Summary", 'p', {O_L | O_N, LCR, LCR}, o_summary, 0, {}},
      {"Silent", 's', {O_L | O_N | O_C, LC, LC}, o_silent, 0, {}},
      {nullptr, 't', {LC, LCR, O_L}, o_siblings, 0, {}},
      {nullptr, 'T', {LC, LCR, O_L}, o_siblings, 0, {}},
      {nullptr, 'V', {LC, LCR, O_L}, o_verbose, 0, {}},
      {nullptr, 'v', {LC, LCR, O_L}, o_verbose, 0, {}},
      {nullptr, 'W', {LC, LCR, O_L}, o_nowink, 0, {}},
      {nullptr, 'w', {LC, LCR, O_L}, o_nowink, 0, {}},
      {"View", 'v', {O_L | O_N, 0, 0}, o_view, 0, {}},
      {nullptr, 'z', {0, 0, O_L}, o_ignore_mflags, 0, {}},
  };
}

std::vector<am__opt_t>& am__table() {
  static std::vector<am__opt_t> t;
  return t;
}

int am__col() {
  return am_g->mode == AM_MODE_PMCB ? 0 : am_g->mode == AM_MODE_NMAKE ? 1 : 2;
}

int am__response_depth = 0;

bool am__emulation_switch(const std::string& rem) {
  if (rem.size() != 2) return false;
  char e = rem[0];
  if (!(e == 'E' || (am_g->mode != AM_MODE_NATIVE && e == 'e'))) return false;
  char m = static_cast<char>(toupper(static_cast<unsigned char>(rem[1])));
  return m == 'O' || m == 'P' || m == 'N' || m == '2';
}

[[noreturn]] void am__unknown(const std::string& sw) {
  am_context();
  fprintf(stderr, "%s\n", am_msg_text(AM_M_UNKNOWN_OPTION, sw.c_str()).c_str());
  fflush(stderr);
  am_usage();
}

// The entry for the switch text at `*pos`; advances `*pos`.  Returns null
// for the emulation form (already applied).
am__opt_t* am__scan_switch(const std::string& text, size_t* pos, const std::string& whole) {
  std::string rem = text.substr(*pos);
  if (am__emulation_switch(rem)) {
    am_set_emulation(rem[1]);
    *pos = text.size();
    return nullptr;
  }
  auto& table = am__table();
  int col = am__col();
  for (auto& e : table) {
    uint32_t f = e.flags[col];
    if (e.name && (f & O_N) && am_ieq(rem, e.name)) {
      if (f & O_X) am__unknown(whole);
      *pos = text.size();
      e.given = 2;
      return &e;
    }
  }
  char c = rem[0];
  if (am_g->mode != AM_MODE_NATIVE && c != 'C' && !(am_g->mode == AM_MODE_NMAKE && c == 'D'))
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  for (auto& e : table) {
    uint32_t f = e.flags[col];
    if (e.letter && e.letter == c && (f & O_L)) {
      if (f & O_X) am__unknown(whole);
      (*pos)++;
      e.given = 1;
      return &e;
    }
  }
  // A letter that the column names as rejected.
  am__unknown(whole);
}

void am__nonoption_arg(const std::string& arg);

void am__apply_args(const std::vector<std::string>& args, size_t from) {
  bool no_more = false;
  for (size_t k = from; k < args.size(); k++) {
    const std::string& a = args[k];
    if (a.empty()) continue;
    if (no_more) {
      am__nonoption_arg(a);
      continue;
    }
    // "--" ends the switches and is itself dropped: a goal named "--"
    // would only end the run with "Don't know how to make".
    if (a == "--") {
      no_more = true;
      continue;
    }
    if (a[0] != '-' && a[0] != '/') {
      am__nonoption_arg(a);
      continue;
    }
    size_t pos = 1;
    while (pos < a.size()) {
      am__opt_t* e = am__scan_switch(a, &pos, a.substr(1));
      if (!e) break;
      uint32_t f = e->flags[am__col()];
      std::string value;
      if (f & O_V) {
        if (e->given == 1 && pos < a.size()) {
          value = a.substr(pos);
        } else if (k + 1 < args.size()) {
          value = args[++k];
        }
        pos = a.size();
        e->value = value;
      } else if (f & O_OPT) {
        if (e->given == 1 && pos < a.size()) {
          value = a.substr(pos);
        } else if (k + 1 < args.size() && !args[k + 1].empty() && args[k + 1][0] != '-' &&
                   args[k + 1][0] != '/') {
          value = args[++k];
        }
        pos = a.size();
        e->value = value;
      }
      if (e->fn) e->fn(value, true);
    }
  }
}

void am__nonoption_arg(const std::string& arg) {
  if (arg[0] == '@') {
    if (am__response_depth >= am_response_depth_max())
      am_fatal(66, am_response_depth_max(), arg.c_str() + 1);
    std::string text = parse_read_response(arg.substr(1));
    am__response_depth++;
    try {
      am__apply_args(am_parse_option_string(text), 1);
    } catch (...) {
      am__response_depth--;
      throw;
    }
    am__response_depth--;
    return;
  }
  size_t eq = arg.find('=');
  if (eq != std::string::npos && eq > 0) {
    std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
    mac_define(name, value, 0, 5);
    if (am_g->mode == AM_MODE_NMAKE) setenv(am_trim(name).c_str(), value.c_str(), 1);
    return;
  }
  am_g->goals.push_back(arg);
}

void o_include(const std::string& v, bool) {
  am__nonoption_arg("@" + v);
}

std::string am__prog_dir() {
  return am_g->program_dir;
}

bool am__is_file(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> am__init_env_dirs() {
  std::vector<std::string> out;
  if (const char* v = getenv("INIT"))
    for (const auto& d : am_words(v, AM_TOK_SEP, ';'))
      if (!am_trim(d).empty()) out.push_back(am_trim(d));
  return out;
}

std::string am__join(const std::string& dir, const std::string& name) {
  std::string p = dir;
  am_add_separator(&p);
  return p + name;
}

std::string am__choose_init_file() {
  if (am_g->init_file_given) return am_g->init_file_opt;
  if (am_g->mode == AM_MODE_PMCB) {
    if (am__is_file("BUILTINS")) return "BUILTINS";
    if (am__is_file("BUILTINS.MAK")) return "BUILTINS.MAK";
    const char* b = getenv("BUILTINS");
    return b ? b : "";
  }
  if (const char* c = getenv("ALTMAKECFG"); c && *c) return c;
  if (am__is_file("make.ini")) return "make.ini";
  std::string last = am_g->init_dirs.empty() ? am__prog_dir() : am_g->init_dirs.back();
  if (!last.empty() && am__is_file(am__join(last, "make.ini"))) return am__join(last, "make.ini");
  for (const auto& d : am__init_env_dirs())
    if (am__is_file(am__join(d, "make.ini"))) return am__join(d, "make.ini");
  return "";
}

void am__remember_init_dir(const std::string& name) {
  if (name.empty() || name == "-" || name == "con") return;
  size_t s = name.find_last_of('/');
  am_g->init_dirs.push_back(s == std::string::npos ? std::string(".") : name.substr(0, s));
}

std::string am__find_in_init_dirs(const std::string& leaf) {
  for (const auto& d : am_g->init_dirs)
    if (am__is_file(am__join(d, leaf))) return am__join(d, leaf);
  if (!am__prog_dir().empty() && am__is_file(am__join(am__prog_dir(), leaf)))
    return am__join(am__prog_dir(), leaf);
  for (const auto& d : am__init_env_dirs())
    if (am__is_file(am__join(d, leaf))) return am__join(d, leaf);
  return "";
}

void am__read_init_files(bool rules) {
  am_g->reading_init = true;
  std::string init = am__choose_init_file();
  am__remember_init_dir(init);
  am_g->init_file = init;
  int saved_override = am_g->f_env_override;
  if (am_g->mode != AM_MODE_NATIVE) am_g->f_env_override = 1;
  int saved_reject = am_g->f_reject_rules;
  am_g->f_reject_rules = rules ? 0 : 1;
  mac_builtins();
  smac_register();
  mac_import_environment(environ);
  rule_builtins();
  am_g->f_reject_rules = saved_reject;
  if (am_g->mode != AM_MODE_NATIVE) {
    std::string b =
        am__find_in_init_dirs(am_g->mode == AM_MODE_PMCB ? "builtins.cb" : "builtins.nm");
    if (!b.empty()) parse_read_makefile(b, true);
  }
  am_g->f_env_override = saved_override;
  if (am_g->mode != AM_MODE_NATIVE && rules && !am_g->tools_ini_none) {
    std::string ini = am_g->tools_ini_given ? am_g->tools_ini_opt : std::string();
    if (ini.empty() && am__is_file("TOOLS.INI")) ini = "TOOLS.INI";
    if (ini.empty())
      for (const auto& d : am__init_env_dirs())
        if (am__is_file(am__join(d, "TOOLS.INI"))) {
          ini = am__join(d, "TOOLS.INI");
          break;
        }
    if (!ini.empty()) {
      am_g->ini_filter = true;
      am_g->ini_in_section = false;
      parse_read_makefile(ini, true);
      am_g->ini_filter = false;
    }
  }
  mac_define("BUILTINS", init, 0, 6);
  if (!init.empty())
    parse_read_makefile(init, false);
  else if (am_g->f_debug_run)
    printf("*** No builtins file ***\n");
  if (!rules) rule_reject();
  am_g->reading_init = false;
}

void am__read_makefiles() {
  if (!am_g->makefiles.empty()) {
    for (const auto& f : am_g->makefiles)
      if (!f.empty()) {
        // -M: each makefile is brought up to date by the rules known so far.
        if (am_g->f_make_makefile) am_make_makefile(f);
        parse_read_makefile(f, false);
      }
    return;
  }
  if (am_g->mode == AM_MODE_PMCB) {
    for (const char* n : {"script.bld", "script."}) {
      mac_define("MAKEFILE", n, 0, 2);
      if (parse_read_makefile(n, true)) return;
    }
  }
  mac_define("MAKEFILE", "makefile", 0, 2);
  if (am_g->f_make_makefile) am_make_makefile("makefile");
  parse_read_makefile("makefile", true);
}

std::string am__locate_program(const std::string& argv0) {
  if (argv0.find('/') != std::string::npos) {
    char buf[4096];
    if (realpath(argv0.c_str(), buf)) return buf;
    return argv0;
  }
  const char* path = getenv("PATH");
  if (!path) return argv0;
  for (const auto& d : am_words(path, AM_TOK_SEP, ':')) {
    std::string p = am__join(d.empty() ? "." : d, argv0);
    if (access(p.c_str(), X_OK) == 0 && am__is_file(p)) return p;
  }
  return argv0;
}

bool am__fn_mflags(int word, std::string* out) {
  if (word) return false;
  *out = am_flags_string();
  return true;
}

void o_help(const std::string&, bool) {
  am__remember_init_dir(am__choose_init_file());
  am_usage();
}

}  // namespace

std::vector<std::string> am_parse_option_string(const std::string& text) {
  std::vector<std::string> out{""};
  size_t i = 0, n = text.size();
  bool nmake = am_g->mode == AM_MODE_NMAKE;
  while (i < n) {
    while (i < n && (text[i] == ' ' || text[i] == '\t')) i++;
    if (i >= n) break;
    std::string w;
    bool q = false;
    int br = 0;
    while (i < n) {
      char c = text[i];
      if (c == '\\' && i + 1 < n && text[i + 1] == '"') {
        w += '"';
        i += 2;
        continue;
      }
      if (c == '"') {
        q = !q;
        i++;
        continue;
      }
      if (nmake && !q && c == '{') br++;
      if (nmake && !q && c == '}' && br > 0) br--;
      if (!q && br == 0 && (c == ' ' || c == '\t')) break;
      w += c;
      i++;
    }
    out.push_back(w);
  }
  return out;
}

void am_parse_switches(const std::vector<std::string>& args) {
  am__apply_args(args, 1);
}

void am_cmdswitches(const std::string& words, bool reading) {
  bool read_ok = reading || (am_g->mode == AM_MODE_NATIVE && am_g->reading_init);
  for (const auto& w : am_words(words, AM_TOK_PLAIN)) {
    bool on = w[0] == '+';
    std::string sw = w.substr(1);
    if (sw.empty()) continue;
    size_t pos = 0;
    while (pos < sw.size()) {
      am__opt_t* e;
      try {
        e = am__scan_switch(sw, &pos, sw);
      } catch (am_exit_t&) {
        throw;
      }
      if (!e) break;
      uint32_t f = e->flags[am__col()];
      if (!(f & O_C) || ((f & O_R) && !read_ok)) am_fatal(AM_M_ILLEGAL_CMDSWITCHES);
      e->given = on ? e->given : 0;
      if (e->fn) e->fn("", on);
    }
  }
}

std::string am_flags_string() {
  auto& table = am__table();
  int col = am__col();
  std::string letters;
  for (const auto& e : table) {
    uint32_t f = e.flags[col];
    if (!f || (f & (O_H | O_V)) || e.given != 1 || !e.letter) continue;
    letters += e.letter;
  }
  std::string r = letters.empty() ? std::string() : "-" + letters;
  for (const auto& e : table) {
    uint32_t f = e.flags[col];
    if (!f || (f & O_H)) continue;
    if (e.given == 2 && e.name) {
      r += " -" + (am_g->mode == AM_MODE_NATIVE ? std::string(e.name) : am_lower(e.name));
      if ((f & O_V) && !e.value.empty()) r += " " + e.value;
    } else if (e.given == 1 && (f & O_V) && e.letter) {
      r += " -" + std::string(1, e.letter) + e.value;
    }
  }
  if (!r.empty() && r[0] == ' ') r = r.substr(1);
  return r;
}

void am_print_version() {
  printf("%-33s %s (%s)\n", "altmake", "9.0.1.2", __DATE__);
  fflush(stdout);
}

[[noreturn]] void am_usage() {
  printf("\n");
  am_print_version();
  if (am_g->mode == AM_MODE_NATIVE) {
    am_msg(AM_M_SYNTAX);
    am_msg(AM_M_OPTIONS_SUMMARY);
  } else {
    const char* leaf = am_g->mode == AM_MODE_PMCB ? "althelp.cb" : "althelp.nm";
    std::string f = am__find_in_init_dirs(leaf);
    FILE* h = f.empty() ? nullptr : fopen(f.c_str(), "r");
    if (!h) am_fatal(AM_M_CANT_OPEN_HELP, leaf);
    char line[4096];
    while (fgets(line, sizeof line, h)) {
      if (line[0] == '\f') {
        am_msg(AM_M_MORE);
        getchar();
        fputs(line + 1, stdout);
      } else {
        fputs(line, stdout);
      }
    }
    fclose(h);
  }
  fflush(stdout);
  am_exit(2);
}

void am_options_reset() {
  am__table() = am__make_table();
  am__response_depth = 0;
}

int altmake_read_all(int argc, char** argv, char** envp);

int altmake_main(int argc, char** argv, char** envp) {
  try {
    if (altmake_read_all(argc, argv, envp) != 0) return 2;
    am_run_prolog();
    am_make_goals();
  } catch (am_exit_t& e) {
    // Every way out passes here: a running audit is stopped, the session ended.
    am_audit_close();
    fflush(stdout);
    fflush(stderr);
    return e.status;
  }
}

// Steps of start-up up to the print-out; throws am_exit_t to end.
int altmake_read_all(int argc, char** argv, char** envp) {
  (void)envp;
  setlocale(LC_ALL, "");
  setvbuf(stdout, nullptr, _IONBF, 0);
  ks_system_init();
  am_cm_init_umasks();
  imsg_set_app_name(argc > 0 ? argv[0] : "altmake");
  if (!am_g) am_reset();
  am_options_reset();
  std::vector<std::string> args(argv, argv + argc);
  if (args.empty()) args.push_back("altmake");
  if (args.size() > 1) {
    if (am_ieq(args[1], "-Ver") || am_ieq(args[1], "-Version")) {
      am_print_version();
      am_exit(0);
    }
    if (args[1] == "-VerAll") {
      // The libraries' stamps; there is no separate database RPC library here.
      am_print_version();
      if (const am_cm_t* cm = am_cm_try(nullptr)) {
        cm->libbuild_print_verid();
        cm->libcm_print_verid();
        cm->libview_print_verid();
        cm->libvob_print_verid();
      }
      am_exit(0);
    }
  }
  fflush(stdout);
  fflush(stderr);
  // Outside every view the check has nothing to look at (and no library
  // is loaded for it).
  if ((am_cm_loaded() || am_cm_view_here()) && am_cm().bldcm_init_view() != 0) am_exit(1);
  {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) am_g->start_dir = cwd;
  }
  signal(SIGINT, am_on_interrupt);
  am_g->cmdline_args = args;
  am_g->program_path = am__locate_program(args[0]);
  size_t slash = am_g->program_path.find_last_of('/');
  am_g->program_dir = slash == std::string::npos ? "." : am_g->program_path.substr(0, slash);
  am_set_emulation('O');
  if (const char* o = getenv("ALTMAKEOPTS")) {
    am_g->place = "ALTMAKEOPTS";
    am_parse_switches(am_parse_option_string(o));
  }
  // The emulation pre-scan: -E? anywhere decides the column of every switch.
  std::vector<std::string> scan(args.begin() + 1, args.end());
  for (size_t k = 0; k < scan.size(); k++) {
    const std::string& a = scan[k];
    if (a.size() == 3 && (a[0] == '-' || a[0] == '/') && a[1] == 'E' && strchr("OPN2", a[2]))
      am_set_emulation(a[2]);
    else if (a.size() > 1 && a[0] == '@' && k < 256) {
      std::string text;
      FILE* f = fopen(a.c_str() + 1, "r");
      if (f) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20))
          text.append(buf, n);
        fclose(f);
        for (const auto& w : am_parse_option_string(text))
          if (w.size() == 3 && (w[0] == '-' || w[0] == '/') && w[1] == 'E' && strchr("OPN2", w[2]))
            am_set_emulation(w[2]);
      }
    }
  }
  if (am_g->mode == AM_MODE_PMCB)
    for (const char* var : {"MAKEOPTS", "BUILD"})
      if (const char* o = getenv(var)) {
        am_g->place = var;
        am_parse_switches(am_parse_option_string(o));
      }
  am_g->place = "command line";
  am_parse_switches(args);
  am_g->place.clear();
  if (!am_g->f_cm_off && (am_g->f_noexecute || am_g->f_query)) am_g->session_flags |= 0x10;
  tzset();
  mac_define("MAKEFILE",
             !am_g->makefiles.empty()     ? am_g->makefiles[0]
             : am_g->mode == AM_MODE_PMCB ? "script.bld"
                                          : "makefile",
             0, 2);
  // The build session: none outside a view, silently.
  if (!am_g->f_cm_off) am_audit_open();
  am__read_init_files(!am_g->f_reject_rules);
  if (am_g->mode == AM_MODE_NATIVE) {
    std::string mf;
    if (!am_g->f_ignore_mflags && mac_value("MFLAGS", &mf)) {
      am_g->place = "MFLAGS";
      am_parse_switches(am_parse_option_string(mf));
      am_g->place.clear();
    }
    macro_t* m = mac_define("MFLAGS", "", AM_MF_COMPUTED, 6);
    m->fn = am__fn_mflags;
  }
  am__read_makefiles();
  if (am_g->mode == AM_MODE_NMAKE) {
    std::string v;
    mac_value("MAKEFLAGS", &v);
    setenv("MAKEFLAGS", v.c_str(), 1);
  }
  am_search_lists_from_macros();
  am_audit_pass_lists();
  am_g->reading = false;
  am_g->place.clear();
  am_g->place_line = 0;
  rule_order();
  if (am_g->f_debug_print) {
    am_msg(AM_M_BEGIN_PRINT);
    am_print_all();
    am_msg(AM_M_DONE_PRINT);
  }
  return 0;
}
