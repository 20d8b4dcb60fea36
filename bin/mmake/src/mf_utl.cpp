// mf_utl.cpp - make utilities: areas, verbosity and the trace gate, the
// environment, existence tests, shell output, list conversions, printing
// of long texts.

#include <stdio.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "ks/wild.h"
#include "mf_int.h"
#include "mmake/mf_stat.h"
#include "view/xstat.h"

int mf_verbosity = 0;
int mf_initialized = 0;
// The verbosity query's own cell, read by the gates without a call: gates
// run at every step of a build.  Null until the first gate that asks.
std::atomic<const int*> mf_trace_verbosity_cell{nullptr};

namespace {

mf_utl_shcmd_seam_t mf__shcmd_seam = nullptr;
constexpr const char* kUtl = "mf/mf_utl";

}  // namespace

void mf_int_error(const char* module, const imsg_catalog_t* cat, int idx, const char* file,
                  int line, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, line);
  if (imsg_vsprintf(text, sizeof text, cat, idx, ap) < 0)
    std::snprintf(text, sizeof text, "message %d", idx);
  va_end(ap);
  size_t n = std::strlen(text);
  if (n && text[n - 1] == '\n') text[n - 1] = '\0';
  tbs_log_int_error(module, text, file, line);
  imsg_print(IMSG_ERROR, nullptr, -1, "Internal error in %s: %s\n", module, text);
}

const char* mf_strerror(int status) {
  if (status == MF_ST_NOT_FOUND || status == MF_ST_STALE) return "No such file or directory";
  if (status == MF_ST_TOO_BIG) return "Result too large for its buffer";
  return tbs_strerror(status);
}

extern "C" {

stg_area_t mf_area(stg_area_t area) {
  return area == MF_AREA_HEAP ? nullptr : area;
}
void* mf_area_alloc(stg_area_t area, size_t size) {
  return stg_alloc(mf_area(area), size);
}
char* mf_area_strdup(stg_area_t area, const char* text) {
  return stg_area_strdup(mf_area(area), text);
}
char* mf_area_strndup(stg_area_t area, const char* text, size_t n) {
  char* p = static_cast<char*>(stg_alloc(mf_area(area), n + 1));
  if (p) {
    std::memcpy(p, text, n);
    p[n] = '\0';
  }
  return p;
}

namespace {

[[gnu::noinline]] int trace_gate_asked(const char* category, int level) {
  if (!mf_trace_verbosity_cell.load(std::memory_order_relaxed))
    mf_trace_verbosity_cell.store(imsg_desired_verbosity_cell(), std::memory_order_relaxed);
  return imsg_get_desired_verbosity() >= level && imsg_should_trace(category, level);
}

}  // namespace

int mf_trace_gate(const char* category, int level) {
  if (mf_verbosity > level - 1) return 1;
  // Closed by the cached level alone, unless the environment is unread.
  if (const int* cell = mf_trace_verbosity_cell.load(std::memory_order_relaxed)) {
    int v = __atomic_load_n(cell, __ATOMIC_ACQUIRE);
    if (v < level && v != INT_MIN) return 0;
  }
  return trace_gate_asked(category, level);
}

int mf_utl_init_verbosity(void) {
  if (mf_initialized == 0) {
    const char* v = mf_getenv("TVANE_VERBOSITY");
    if (!v) v = mf_getenv("TOLVANE_BLD_VERBOSITY");
    if (v) mf_verbosity = static_cast<int>(std::strtol(v, nullptr, 10));
    mf_initialized = 1;
  }
  return 1;
}

int mf_set_verbosity(unsigned verbosity) {
  (void)mf_getenv("TVANE_VERBOSITY");
  mf_initialized = 1;
  mf_verbosity = static_cast<int>(verbosity);
  char text[32];
  std::snprintf(text, sizeof text, "%u", verbosity);
  mf_utl_setenv("TOLVANE_BLD_VERBOSITY", text);
  return mf_utl_setenv("TVANE_VERBOSITY", text);
}

char* mf_utl_area_putenv_def(const char* name, const char* value, stg_area_t area) {
  size_t n = std::strlen(name), v = value ? std::strlen(value) : 0;
  char* p = static_cast<char*>(mf_area_alloc(area, n + v + 2));
  if (!p) return nullptr;
  std::memcpy(p, name, n);
  p[n] = '=';
  if (v) std::memcpy(p + n + 1, value, v);
  p[n + 1 + v] = '\0';
  return p;
}

char* mf_utl_make_putenv_def(const char* name, const char* value) {
  return mf_utl_area_putenv_def(name, value, MF_AREA_HEAP);
}

// setenv copies the text, so a variable put again never leaves the old
// string referenced by nobody.
int mf_utl_setenv(const char* name, const char* value) {
  char* def = mf_utl_make_putenv_def(name, value);
  if (!def) return -1;
  if (setenv(name, value ? value : "", 1) != 0) {
    MF_INT_ERROR(kUtl, _mf_utl_mmake_msg_table_adr(), 2, def);
    stg_free(def);
    return -1;
  }
  stg_free(def);
  return 0;
}

int mf_utl_putenv_var(const char* name, const char* value, int force) {
  if (!name || !*name) {
    MF_MSG(IMSG_ERROR, kUtl, _mf_utl_mmake_msg_table_adr(), 3);
    return MF_ST_ERROR;
  }
  if (!value || !*value) {
    if (!force) return MF_ST_OK;
    // "name=" removes the variable.
    unsetenv(name);
    return MF_ST_OK;
  }
  if (mf_utl_setenv(name, value) != 0) {
    MF_TBS_MSG(IMSG_ERROR, kUtl, TBS_MSG_NO_MEMORY);
    return MF_ST_ERROR;
  }
  return MF_ST_OK;
}

int mf_utl_obj_exists(const char* pn) {
  view_vstat_t v;
  int st = mf_stat_view_lget_xstat(pn, &v, nullptr, nullptr, nullptr, nullptr);
  if (st == 0) return MF_ST_OK;
  if (st == MF_ST_NOT_FOUND || st == MF_ST_STALE) return MF_ST_NOT_FOUND;
  MF_MSG(IMSG_ERROR, kUtl, _mf_utl_mmake_msg_table_adr(), 4, pn, mf_strerror(st));
  return MF_ST_ERROR;
}

int mf_utl_get_dtm(const char* pn, int follow, int64_t* dtm) {
  view_vstat_t v;
  int st = follow ? mf_stat_view_get_xstat(pn, &v, nullptr, nullptr, nullptr, nullptr)
                  : mf_stat_view_lget_xstat(pn, &v, nullptr, nullptr, nullptr, nullptr);
  if (st == 0) {
    *dtm = static_cast<int32_t>(v.fstat.mtime.sec);
    return MF_ST_OK;
  }
  if (st == MF_ST_NOT_FOUND || st == MF_ST_STALE) return MF_ST_NOT_FOUND;
  MF_MSG(IMSG_ERROR, kUtl, _mf_utl_mmake_msg_table_adr(), 4, pn, mf_strerror(st));
  return MF_ST_ERROR;
}

void mf_utl_set_shcmd_seam(mf_utl_shcmd_seam_t seam) {
  mf__shcmd_seam = seam;
}

namespace {

// Reads a command's output the way a pipe gives it to the macro expansion:
// lines joined by one blank, trailing newlines removed.
void mf__read_cmd_output(FILE* p, std::string& text) {
  char line[8192];
  bool grown = false, prev_nl = false;
  size_t cap = 8192;
  while (fgets(line, sizeof line, p)) {
    size_t n = std::strlen(line);
    if (text.size() + n + 2 > cap) {
      while (text.size() + n + 2 > cap) cap *= 2;
      grown = true;
    }
    if (!text.empty() && (!grown || prev_nl)) text += ' ';
    text.append(line, n);
    prev_nl = n && line[n - 1] == '\n';
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  }
}

int mf__wait_status(int rc) {
  return rc == -1 ? -1 : WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
}

// Runs the words of shell (a program and its flags, as SHELL is written),
// "-c" and cmd as an argument vector with its output on a pipe; false when
// it cannot be started.
bool mf__run_argv(const char* shell, const char* cmd, std::string& text, int* status) {
  std::vector<std::string> words;
  for (const char* p = shell; *p;) {
    while (*p == ' ' || *p == '\t') ++p;
    const char* e = p;
    while (*e && *e != ' ' && *e != '\t') ++e;
    if (e > p) words.emplace_back(p, e);
    p = e;
  }
  if (words.empty()) return false;
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(const_cast<char*>("-c"));
  argv.push_back(const_cast<char*>(cmd));
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  fflush(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  FILE* p = fdopen(fds[0], "r");
  if (p) {
    mf__read_cmd_output(p, text);
    fclose(p);
  } else {
    close(fds[0]);
  }
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  *status = mf__wait_status(ws);
  return true;
}

int mf__fetch(const char* shell, const char* cmd, stg_area_t area, int* exit_status,
              char** output) {
  MF_TRACE("mf_utl", 3, _mf_utl_mmake_msg_table_adr(), 0, cmd);
  std::string text;
  int status = 0;
  if (mf__shcmd_seam) {
    char* out = nullptr;
    if (mf__shcmd_seam(cmd, &out, &status) != 0) return MF_ST_OK;  // could not start
    text = out ? out : "";
    stg_free(out);
    for (char& c : text)
      if (c == '\n') c = ' ';
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  } else if (shell) {
    if (!mf__run_argv(shell, cmd, text, &status)) return MF_ST_OK;
  } else {
    fflush(nullptr);
    FILE* p = popen(cmd, "r");
    if (!p) return MF_ST_OK;
    mf__read_cmd_output(p, text);
    status = mf__wait_status(pclose(p));
  }
  char* out = mf_area_strndup(area, text.data(), text.size());
  if (!out) {
    MF_TBS_MSG(IMSG_ERROR, kUtl, TBS_MSG_NO_MEMORY);
    *exit_status = status;
    return MF_ST_ERROR;
  }
  *output = out;
  *exit_status = status;
  MF_TRACE("mf_utl", 3, _mf_utl_mmake_msg_table_adr(), 1, status, errno);
  return MF_ST_OK;
}

}  // namespace

int mf_utl_fetch_shcmd_output(const char* cmd, stg_area_t area, int* exit_status, char** output) {
  return mf__fetch(nullptr, cmd, area, exit_status, output);
}

int mf_utl_fetch_argv_output(const char* shell, const char* cmd, stg_area_t area, int* exit_status,
                             char** output) {
  return mf__fetch(shell, cmd, area, exit_status, output);
}

char** mf_utl_list_to_parray(list_handle_t list, stg_area_t area) {
  size_t n = list_count(list);
  if (n == 0) return nullptr;
  auto** a = static_cast<char**>(mf_area_alloc(area, (n + 1) * sizeof(char*)));
  if (!a) return nullptr;
  for (size_t i = 0; i < n; ++i) a[i] = static_cast<char*>(list_nth(list, i));
  a[n] = nullptr;
  return a;
}

list_handle_t mf_utl_cntd_parray_to_list(char** array, size_t count, stg_area_t area,
                                         unsigned flags) {
  if (!array || count == 0) return nullptr;
  list_handle_t l = list_create(mf_area(area), flags);
  if (!l) {
    MF_TBS_MSG(IMSG_ERROR, kUtl, TBS_MSG_NO_MEMORY);
    return nullptr;
  }
  for (size_t i = 0; i < count; ++i) list_append(l, array[i]);
  return l;
}

list_handle_t mf_parse_start_str_list(char* s) {
  list_handle_t l = list_create(mf_parse_stg_area, 0);
  if (!l) {
    MF_INT_ERROR("mf/mf_parse_utl", _tbs_tbs_msg_table_adr(), TBS_MSG_NO_LIST);
    pfm_panic(__FILE__, __LINE__);
  }
  list_append(l, s);
  return l;
}

list_handle_t mf_parse_add_to_str_list(list_handle_t list, char* s) {
  list_append(list, s);
  return list;
}

int mf_utl_replace_or_append_macro_value(list_handle_t defs, const char* def) {
  const char* eq = std::strchr(def, '=');
  PFM_ASSERT(eq != NULL);
  const char *b = def, *e = eq;
  while (b < e && (*b == ' ' || *b == '\t')) ++b;
  while (e > b && (e[-1] == ' ' || e[-1] == '\t')) --e;
  size_t n = static_cast<size_t>(e - b);
  char* copy = stg_strdup(def);
  int replaced = 0;
  for (size_t i = 0; i < list_count(defs); ++i) {
    const char* el = static_cast<const char*>(list_nth(defs, i));
    if (std::strncmp(el, b, n) == 0 && el[n] == '=' && def[n] == '=') {
      list_remove_at(defs, i);
      replaced = 1;
      break;
    }
  }
  list_append(defs, copy);
  return replaced;
}

void mf_utl_glob_expand_list(list_handle_t list, stg_area_t area) {
  for (size_t i = 0; i < list_count(list);) {
    const char* el = static_cast<const char*>(list_nth(list, i));
    // A name without a wildcard character is no pattern: nothing to ask.
    if (!std::strpbrk(el, "*?[")) {
      ++i;
      continue;
    }
    char* res = nullptr;
    if (wild_glob(el, ".", &res) == 0 && res && std::strcmp(res, el) != 0) {
      size_t at = i + 1;
      for (char* w = std::strtok(res, " "); w; w = std::strtok(nullptr, " "))
        list_insert_at(list, at++, mf_area_strdup(area, w));
      list_remove_at(list, i);
      i = at - 1;
    } else {
      ++i;
    }
    stg_free(res);
  }
}

namespace {

void mf__bigstr(int kind, const char* program, const char* text, bool nl) {
  size_t n = std::strlen(text);
  for (size_t at = 0; at < n || (n == 0 && at == 0);) {
    int piece = static_cast<int>(n - at > 16383 ? 16383 : n - at);
    if (program)
      imsg_print_shared(kind, program, nullptr, -1, "%.*s", piece, text + at);
    else
      imsg_print(kind, nullptr, -1, "%.*s", piece, text + at);
    at += static_cast<size_t>(piece);
    if (n == 0) break;
  }
  if (nl) {
    if (program)
      imsg_print_shared(kind, program, _tbs_tbs_msg_table_adr(), TBS_MSG_NEWLINE);
    else
      imsg_print(kind, _tbs_tbs_msg_table_adr(), TBS_MSG_NEWLINE);
  }
}

}  // namespace

void mf_utl_imsg_print_bigstr(int kind, const char* text) {
  mf__bigstr(kind, nullptr, text, false);
}
void mf_utl_imsg_print_bigstr_nl(int kind, const char* text) {
  mf__bigstr(kind, nullptr, text, true);
}
void mf_utl_imsg_print_shared_bigstr(int kind, const char* p, const char* text) {
  mf__bigstr(kind, p, text, false);
}
void mf_utl_imsg_print_shared_bigstr_nl(int kind, const char* p, const char* text) {
  mf__bigstr(kind, p, text, true);
}

}  // extern "C"
