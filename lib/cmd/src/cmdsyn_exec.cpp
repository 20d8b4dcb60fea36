// cmdsyn_exec.cpp - dispatch of one command line or argument vector to its
// option parser.
//
// Module state (one command at a time per process, no locks):
//   cmdsyn__env     32000 bytes "TOLVANE_CMDLINE=<value>", handed to the
//                   environment once and rewritten by every dispatch, so
//                   child processes and triggers see the running command
//   cmdsyn__setview the value stored by cmdsyn_set_setview_info (unread)
//   cmdsyn__meters  parser -> {command name, client-meter region}, made by
//                   the first metered command
//   cmdsyn__meter_api  the metering calls, bound at the first command
//
// A password value on the command line (the item after "-password",
// "-ppassword" or an abbreviation of either) is masked in the exported value.
#include "cmd/cmdsyn.h"
#include "cmdsyn_int.h"

#include "client_meters/client_meters.h"
#include "ks/hash.h"
#include "ks/imsg.h"
#include "ks/wild.h"
#include "tbs/edition.h"
#include "tbs/log.h"
#include "os/dl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

char cmdsyn__env[CMDSYN_CMDLINE_SIZE];
bool cmdsyn__env_set = false;
void* cmdsyn__setview = nullptr;

const char kPasswordOption[] = "-pas[sword]";
// The proxy password of the tracking-product connection tool.
const char kProxyPasswordOption[] = "-ppas[sword]";
const char kMask[] = "********";

const cmdsyn_flag_entry_t cmdsyn__help_table[] = {
    {"-h[elp]", 0, 0},
    {nullptr, -1, 0},
};

const imsg_catalog_t* cmdsyn__cat() {
  return _cmdsyn_cmd_msg_table_adr();
}

bool cmdsyn__is_password_option(const char* item) {
  return (std::strlen(item) >= 4 && clp_match(item, kPasswordOption)) ||
         (std::strlen(item) >= 5 && clp_match(item, kProxyPasswordOption));
}

// Writes "TOLVANE_CMDLINE=" followed by `value` (already within bounds)
// and hands the buffer to the environment on first use.
void cmdsyn__export(const std::string& value) {
  size_t head = std::strlen(CMDSYN_CMDLINE_ENV) + 1;
  size_t room = CMDSYN_CMDLINE_SIZE - 1 - head;
  size_t n = value.size() < room ? value.size() : room;
  std::memcpy(cmdsyn__env, CMDSYN_CMDLINE_ENV "=", head);
  std::memcpy(cmdsyn__env + head, value.data(), n);
  cmdsyn__env[head + n] = '\0';
  if (!cmdsyn__env_set) {
    putenv(cmdsyn__env);
    cmdsyn__env_set = true;
  }
}

// Spans of the items of a line, split as the parsing service splits it.
std::vector<std::pair<size_t, size_t>> cmdsyn__spans(const char* line) {
  std::vector<std::pair<size_t, size_t>> spans;
  const char* p = line;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  for (;;) {
    while (blank(*p)) ++p;
    if (!*p) return spans;
    size_t begin = static_cast<size_t>(p - line);
    while (*p && !blank(*p)) {
      if (*p == '"' || *p == '\'') {
        char q = *p++;
        while (*p && *p != q) {
          if (q == '"' && *p == '\\' && p[1]) ++p;
          ++p;
        }
        if (*p) ++p;
      } else if (*p == '\\' && p[1]) {
        p += 2;
      } else {
        ++p;
      }
    }
    spans.emplace_back(begin, static_cast<size_t>(p - line));
  }
}

// Line form: the line as typed, the value of a password option masked.
void cmdsyn__export_cmdline(const char* line) {
  std::string value;
  size_t at = 0;
  bool mask_next = false;
  for (auto [b, e] : cmdsyn__spans(line)) {
    std::string item(line + b, e - b);
    if (mask_next) {
      value.append(line + at, b - at);
      value += kMask;
      at = e;
    }
    mask_next = cmdsyn__is_password_option(item.c_str());
  }
  value.append(line + at);
  cmdsyn__export(value);
}

// Vector form: the items joined by blanks, an item holding a blank between
// single quotes; an item that no longer fits ends the value.
void cmdsyn__export_cmdline_argv(int count, char* const* items) {
  size_t room = 31990 - (std::strlen(CMDSYN_CMDLINE_ENV) + 1);
  std::string value;
  bool mask_next = false;
  for (int i = 0; i < count; ++i) {
    const char* item = mask_next ? kMask : items[i];
    mask_next = cmdsyn__is_password_option(items[i]);
    bool quote = std::strchr(item, ' ') != nullptr;
    size_t need = std::strlen(item) + (i ? 1 : 0) + (quote ? 2 : 0);
    if (need > room) break;
    if (i) value += ' ';
    if (quote) value += '\'';
    value += item;
    if (quote) value += '\'';
    room -= need;
    if (room == 0) break;
  }
  cmdsyn__export(value);
}

// Strips leading and trailing white space of line in place.
char* cmdsyn__strip(char* line) {
  char* p = line;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  size_t n = std::strlen(p);
  while (n && (p[n - 1] == ' ' || p[n - 1] == '\t' || p[n - 1] == '\n' || p[n - 1] == '\r')) --n;
  std::memmove(line, p, n);
  line[n] = '\0';
  return line;
}

// Metering lives in libclient_meters, taken from the process when it has
// the library already, else loaded from libcmdsyn's folder when a report is
// named as libcmdsyn loads (the library's own rule for turning metering
// on): a command run without a report maps one library fewer. A process
// that cannot load it ends with its message, as it would have when starting
// without the library.
struct cmdsyn__meter_calls {
  int* enabled;
  decltype(&client_meters_create_region) create;
  decltype(&client_meters_enter_region) enter;
  decltype(&client_meters_exit_region) exit;
  decltype(&client_meters_finish_program) finish;
};
const bool cmdsyn__report_named = [] {
  const char* path = std::getenv("TOLVANE_CLIENT_METERS");
  return path && *path;
}();
os_dl_late cmdsyn__meters_lib{"libclient_meters.so", "libcmdsyn"};

// The metering calls, or null when the process meters nothing.
const cmdsyn__meter_calls* cmdsyn__meter_api() {
  static const cmdsyn__meter_calls* api = []() -> const cmdsyn__meter_calls* {
    static cmdsyn__meter_calls calls{};
    void* handle = nullptr;
    if (!os_dl_late_sym(nullptr, "client_meters_enabled")) {
      if (!cmdsyn__report_named) return nullptr;
      handle = os_dl_late_open(cmdsyn__meters_lib, &cmdsyn__meters_lib);
    }
    const char* missing = nullptr;
    auto bind = [&](const char* name) {
      void* fn = os_dl_late_sym(handle, name);
      if (!fn && !missing) missing = name;
      return fn;
    };
    calls.enabled = static_cast<int*>(bind("client_meters_enabled"));
    calls.create = reinterpret_cast<decltype(calls.create)>(bind("client_meters_create_region"));
    calls.enter = reinterpret_cast<decltype(calls.enter)>(bind("client_meters_enter_region"));
    calls.exit = reinterpret_cast<decltype(calls.exit)>(bind("client_meters_exit_region"));
    calls.finish = reinterpret_cast<decltype(calls.finish)>(bind("client_meters_finish_program"));
    if (missing) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Unable to load the library %s\n",
                 cmdsyn__meters_lib.error.empty() ? (std::string(cmdsyn__meters_lib.file) +
                                                     ": no entry point \"" + missing + "\"")
                                                        .c_str()
                                                  : cmdsyn__meters_lib.error.c_str());
      std::fflush(stdout);
      std::exit(1);
    }
    return &calls;
  }();
  return api;
}

}  // namespace

extern "C" {

int cmdsyn_cmd_disallowed(cmdsyn_parser_fn, unsigned flags, int* disallowed) {
  int eltv = 0;
  int rc = tbs_product_is_eltv(&eltv);
  if (rc != 0) return rc;
  *disallowed = eltv ? !(flags & CMDSYN_EDITION_ELTV) : !(flags & CMDSYN_EDITION_FULL);
  return 0;
}

namespace {

// The metering table: parser -> {command name, its region}, made by the
// first metered command and kept for the process.
struct cmdsyn__meter_slot {
  char* name;
  client_meters_region_t* region;
};
hash_table_t* cmdsyn__meters = nullptr;

// The option-parsing handle of one dispatch, destroyed however it ends.
struct cmdsyn__hdl_guard {
  clp_hdl_t* hdl;
  ~cmdsyn__hdl_guard() { clp_destroy_hdl(&hdl); }
};

client_meters_region_t* cmdsyn__meter_region(clp_hdl_t* hdl, cmdsyn_parser_fn parser) {
  if (!cmdsyn__meters) {
    cmdsyn__meters = hash_flen_create(256, sizeof parser, sizeof(cmdsyn__meter_slot));
    if (!cmdsyn__meters) return nullptr;
  }
  void* slot = nullptr;
  int known = hash_flen_enter(cmdsyn__meters, &parser, &slot);
  if (known < 0 || !slot) return nullptr;
  auto* meter = static_cast<cmdsyn__meter_slot*>(slot);
  if (known == 0 || !meter->region) {
    char* name = nullptr;
    if (clp_get_command_name(hdl, &name) != 0 || !name) name = const_cast<char*>("-");
    meter->name = stg_strdup(name);
    meter->region = cmdsyn__meter_api()->create(name);
  }
  return meter->region;
}

}  // namespace

void cmdsyn__meters_finish() {
  if (const cmdsyn__meter_calls* meters = cmdsyn__meter_api()) meters->finish();
}

int cmdsyn_run_command(const cmdsyn_proc_entry_t* procs, clp_hdl_t* hdl, stg_area_t area) {
  int index = -1;
  if (clp_get_next_flag_value(hdl, 1, &index) != CLP_OK) {
    char* word = nullptr;
    if (clp_get_next_arg(hdl, &word) != CLP_OK || !word) word = const_cast<char*>("-");
    imsg_print(IMSG_ERROR, cmdsyn__cat(), CMDSYN_MSG_UNRECOGNIZED_CMD, word);
    return CMDSYN_ST_FAILED;
  }
  const cmdsyn_proc_entry_t& row = procs[index];
  int disallowed = 0;
  int rc = cmdsyn_cmd_disallowed(row.parser, row.flags, &disallowed);
  if (rc != 0) return rc;
  if (disallowed) {
    char* name = nullptr;
    if (clp_get_command_name(hdl, &name) != 0 || !name) name = const_cast<char*>("");
    imsg_print(IMSG_ERROR, cmdsyn__cat(), CMDSYN_MSG_UNRECOGNIZED_CMD, name);
    return CMDSYN_ST_FAILED;
  }
  if (clp_switch_flags(hdl, cmdsyn__help_table, area) != 0) return CMDSYN_ST_FAILED;
  int ignored = 0;
  unsigned help = clp_get_next_flag_value(hdl, 1, &ignored) == CLP_OK ? CMDSYN_HELP_FLAG : 0;

  uint32_t start[2];
  const cmdsyn__meter_calls* meters = cmdsyn__meter_api();
  if (!meters || !*meters->enabled) {
    clp_get_starttime(start);
    rc = row.parser(hdl, area, help);
    clp_exit_log_command(hdl, start);
    return rc;
  }
  client_meters_region_t* region = cmdsyn__meter_region(hdl, row.parser);
  if (!region) return CMDSYN_ST_FAILED;
  clp_get_starttime(start);
  meters->enter(region);
  rc = row.parser(hdl, area, help);
  meters->exit(region);
  clp_exit_log_command(hdl, start);
  return rc;
}

int cmdsyn_exec_dispatch(char* line, stg_area_t area, const cmdsyn_flag_entry_t* names,
                         const cmdsyn_proc_entry_t* procs) {
  if (!line) return 0;
  cmdsyn__strip(line);
  if (line[0] == '\0' || line[0] == '#') return 0;

  std::string escaped;
  const char* text = line;
  if (std::strlen(line) > 1 && line[0] == '!' && line[1] != ' ') {
    escaped = std::string("! ") + (line + 1);
    text = escaped.c_str();
  }
  char* expanded = nullptr;
  int wrc = wild_glob(text, ".", &expanded);
  if (wrc != WILD_OK) {
    imsg_print(IMSG_ERROR, cmdsyn__cat(),
               wrc == WILD_NO_MATCH ? CMDSYN_MSG_WILD_NO_MATCH : CMDSYN_MSG_WILD_TROUBLE, text);
    return CMDSYN_ST_FAILED;
  }
  // A command may leave by a non-local exit to its loop's frame: the
  // expanded line and the handle go with the guard either way.
  std::unique_ptr<char, void (*)(void*)> expanded_guard(expanded, stg_free);
  const char* run = expanded ? expanded : text;
  cmdsyn__export_cmdline(run);
  cmdsyn__hdl_guard hdl{clp_create_hdl_using_string(run, names, area)};
  if (!hdl.hdl) return CMDSYN_ST_FAILED;
  return cmdsyn_run_command(procs, hdl.hdl, area);
}

int cmdsyn_execv_dispatch(int argc, char** argv, stg_area_t area, const cmdsyn_flag_entry_t* names,
                          const cmdsyn_proc_entry_t* procs) {
  if (argc < 1 || !argv) return CMDSYN_ST_FAILED;
  cmdsyn__hdl_guard hdl{clp_create_hdl_using_argv(argc - 1, argv + 1, names, area)};
  if (!hdl.hdl) return CMDSYN_ST_FAILED;
  cmdsyn__export_cmdline_argv(argc - 1, argv + 1);
  return cmdsyn_run_command(procs, hdl.hdl, area);
}

int cmdsyn_exec(char* line, stg_area_t area) {
  return cmdsyn_exec_dispatch(line, area, cmdsyn_get_cmdflags(), cmdsyn_proc_table);
}

int cmdsyn_execv(int argc, char** argv, stg_area_t area) {
  return cmdsyn_execv_dispatch(argc, argv, area, cmdsyn_get_cmdflags(), cmdsyn_proc_table);
}

void cmdsyn_set_setview_info(void* info) {
  cmdsyn__setview = info;
}

int cmdsyn_argv_to_objsels(int mtype, void*, char** names, int count, stg_area_t area) {
  // Object selectors need the repository library's kind map, which this
  // build does not have: only the kind-less code 0 is accepted, and the
  // names are kept as they are (copied into the area).
  if (mtype != 0) {
    tbs_log_int_error("cmdsyn", imsg_get_text(_tbs_tbs_msg_table_adr(), TBS_MSG_INT_STATE),
                      "lib/cmd/cmdsyn_exec", __LINE__);
    return CMDSYN_ST_FAILED;
  }
  for (int i = 0; i < count; ++i) {
    char* copy = stg_area_strdup(area, names[i]);
    if (!copy) return CMDSYN_ST_FAILED;
    names[i] = copy;
  }
  return 0;
}

}  // extern "C"
