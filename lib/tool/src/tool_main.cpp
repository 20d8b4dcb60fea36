// tool_main.cpp - the command loop of the integration tools.
//
// Loop state, one per process (only the loop's thread touches it; the
// interrupt handler touches only the signal window and the pending flag):
//   tool__area       scratch area of each command's temporaries and
//                    argument record, emptied before every prompt
//   tool__counter    the command counter of -status, from 1
//   tool__window     start (seconds) and count of the current signal
//                    window: more than 8 interrupts or non-local exits
//                    within 10 seconds end the program
//   tool__pending    an interrupt came while a command ran or a read waited
#include "tool/tool_main.h"

#include "client_meters/client_meters.h"
#include "ks/pfm.h"
#include "ks/stg.h"
#include "tbs/log.h"
#include "tool/tool_reader.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

// The command library is told that commands run inside a tool, when the
// program has it: a tool that runs none of its commands starts without
// loading it and its dependencies.
extern "C" int cmd_utl_set_tool_main(int value) __attribute__((weak));
// The same for the repository library: a tool that opens no repository
// (cmireg) does without it, and then has no connections to close.
extern "C" int vob_ob_all_cache_action(int unused, int action, int flag) __attribute__((weak));
extern "C" void vob_ob_close_idle(void) __attribute__((weak));

namespace {

// A read at a terminal waits this long before idle connections are closed.
constexpr int kReadTimeoutSeconds = 300;
// More than kSignalLimit exits within kSignalWindow seconds end the program.
constexpr int kSignalLimit = 8;
constexpr long long kSignalWindow = 10;
// The status of a non-local exit that an interrupt raised.
constexpr int kInterruptStatus = 4;

volatile sig_atomic_t tool__pending = 0;
volatile long long tool__window_start = 0;
volatile int tool__window_count = 0;
// "<program>: Error: Too many signals received; exiting.\n", made before
// the handler is installed so the handler only writes it.
char tool__too_many[512];
size_t tool__too_many_len = 0;
// The interrupt message, printed by the handler itself where an interrupt
// ends the tool (no user at a terminal to return to).
char tool__interrupted[64];
size_t tool__interrupted_len = 0;
volatile sig_atomic_t tool__interactive = 0;

const imsg_catalog_t* tool__cat() {
  return _tool_main_tool_msg_table_adr();
}

long long tool__now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec);
}

// Counts one exit in the signal window; true when the limit is passed.
// Async-signal-safe: the interrupt handler calls it.
bool tool__count_signal() {
  long long now = tool__now();
  if (now - tool__window_start > kSignalWindow) {
    tool__window_start = now;
    tool__window_count = 1;
    return false;
  }
  tool__window_count = tool__window_count + 1;
  return tool__window_count > kSignalLimit;
}

void tool__on_interrupt(int) {
  if (tool__count_signal()) {
    ssize_t ignored = write(STDERR_FILENO, tool__too_many, tool__too_many_len);
    (void)ignored;
    _exit(1);
  }
  if (!tool__interactive) {
    ssize_t ignored = write(STDERR_FILENO, tool__interrupted, tool__interrupted_len);
    (void)ignored;
    _exit(1);
  }
  tool__pending = 1;
}

// Counts an exit outside the handler, with the handler held off.
bool tool__count_signal_blocked() {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigprocmask(SIG_BLOCK, &block, &old);
  bool over = tool__count_signal();
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return over;
}

void tool__prepare_too_many() {
  char text[256];
  if (imsg_sprintf(text, sizeof text, tool__cat(), TOOL_MSG_TOO_MANY_SIGNALS) < 0) text[0] = '\0';
  imsg_strip_style_chars(text);
  const char* app = imsg_get_app_name();
  int n = std::snprintf(tool__too_many, sizeof tool__too_many, "%s%sError: %s", app ? app : "",
                        app && *app ? ": " : "", text);
  tool__too_many_len = n < 0 ? 0 : std::strlen(tool__too_many);
  if (imsg_sprintf(tool__interrupted, sizeof tool__interrupted, tool__cat(), TOOL_MSG_INTERRUPT) <
      0)
    tool__interrupted[0] = '\0';
  imsg_strip_style_chars(tool__interrupted);
  tool__interrupted_len = std::strlen(tool__interrupted);
}

// An interrupt at a terminal comes back to the loop (a read returns early,
// no restart) instead of ending the program; elsewhere it ends the tool
// after its message, with status 1.
void tool__catch_interrupts(bool interactive) {
  tool__interactive = interactive ? 1 : 0;
  tool__prepare_too_many();
  struct sigaction sa {};
  sa.sa_handler = tool__on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
}

void tool__interrupt_message() {
  pfm_inhibit();
  imsg_print(IMSG_FOLLOWUP, tool__cat(), TOOL_MSG_INTERRUPT);
  pfm_enable();
}

void tool__trace(const char* format) {
  if (imsg_get_desired_verbosity() >= 4 && imsg_should_trace("tool_subsys", 4))
    imsg_print(IMSG_TRACE, nullptr, -1, format,
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(sbrk(0))));
}

client_meters_region_t* tool__think_region() {
  static client_meters_region_t* region = client_meters_create_region("think_time");
  return region;
}

struct tool__loop {
  const cmdsyn_flag_entry_t* names;
  const cmdsyn_proc_entry_t* procs;
  stg_area_t* area;
  bool exit_on_failure;
  bool status;
  bool terminal;
  const char* program;
  tool_reader* reader;
};

int tool__counter = 1;

// Empties the scratch area: the kernel's areas are released whole, so a
// fresh one takes the old one's place.  False when none can be made.
bool tool__fresh_area(stg_area_t* area) {
  stg_delete_area(area);
  *area = stg_create_area(4096);
  if (*area) return true;
  imsg_print(IMSG_ERROR, tool__cat(), TOOL_MSG_NO_AREA);
  return false;
}

void tool__prompt(const tool__loop& l) {
  if (l.status)
    imsg_print(IMSG_OUTPUT, tool__cat(), TOOL_MSG_PROMPT_NUMBERED, l.program, tool__counter);
  else
    imsg_print(IMSG_OUTPUT, tool__cat(), TOOL_MSG_PROMPT, l.program);
  std::fflush(stdout);
}

// The loop proper; its result is the loop's status (0 or 1).
int tool__run_loop(tool__loop& l) {
  tool__trace("Initial command loop sbrk=%lX\n");
  std::string line;
  for (;;) {
    if (!tool__fresh_area(l.area)) return 1;
    tool__trace("Command loop top sbrk=%lX\n");
    bool first = true;
    tool_read_result got;
    int err = 0;
    for (;;) {
      if (first && l.terminal) tool__prompt(l);
      first = false;
      client_meters_enter_region(tool__think_region());
      got = l.reader->next(line, l.terminal ? kReadTimeoutSeconds * 1000 : -1, &err);
      client_meters_exit_region(tool__think_region());
      if (got != TOOL_READ_TIMEOUT) break;
      if (vob_ob_close_idle) vob_ob_close_idle();
      if (!tool__fresh_area(l.area)) return 1;
    }
    if (got == TOOL_READ_INTERRUPTED) {
      tool__pending = 0;
      tool__interrupt_message();
      continue;
    }
    if (got == TOOL_READ_END) return 0;
    if (got == TOOL_READ_ERROR) {
      imsg_print(IMSG_ERROR, tool__cat(), TOOL_MSG_READ_TROUBLE, imsg_strerror(err));
      return 1;
    }
    int rc = cmdsyn_exec_dispatch(line.data(), *l.area, l.names, l.procs);
    bool failed = rc != 0 && rc != TOOL_ST_DIFFERENT;
    std::fflush(stdout);
    if (tool__pending) {
      tool__pending = 0;
      tool__interrupt_message();
    }
    if (l.status) {
      imsg_print(IMSG_OUTPUT, tool__cat(), TOOL_MSG_STATUS, tool__counter, failed ? 1 : 0);
      ++tool__counter;
    }
    if (failed && l.exit_on_failure) return 1;
    if (vob_ob_all_cache_action && vob_ob_all_cache_action(0, 3, 0) != 0) return 1;
    tool__trace("tool command loop bottom sbrk=%lX\n");
  }
}

}  // namespace

int tool_main(int argc, char** argv, const cmdsyn_flag_entry_t* names,
              const cmdsyn_proc_entry_t* procs, const char* program) {
  bool exit_on_failure = false, status = false;
  int i = 1;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "-e") == 0)
      exit_on_failure = true;
    else if (std::strcmp(argv[i], "-status") == 0)
      status = true;
    else
      break;
  }
  // Switches alone ask for the loop; before a command they are its word.
  if (i >= argc) argc = 1;

  stg_area_t area = stg_create_area(4096);
  if (!area) {
    imsg_print(IMSG_ERROR, tool__cat(), TOOL_MSG_NO_AREA);
    return 1;
  }
  bool terminal = isatty(STDIN_FILENO) != 0;
  if (vob_ob_all_cache_action && vob_ob_all_cache_action(0, 1, 1) != 0) {
    stg_delete_area(&area);
    return 1;
  }
  bool command_line = argc >= 2;
  tool__catch_interrupts(!command_line && terminal);

  int fd = STDIN_FILENO;
  tool_reader reader(tool_fd_source, &fd);
  tool__loop loop{names,  procs, &area, exit_on_failure, status, terminal, program ? program : "",
                  &reader};
  int rc = 0;
  for (;;) {
    pfm_cleanup_t frame;
    pfm_cleanup_start(&frame);
    try {
      if (cmd_utl_set_tool_main) cmd_utl_set_tool_main(1);
      rc = command_line ? cmdsyn_execv_dispatch(argc, argv, area, names, procs)
                        : tool__run_loop(loop);
      pfm_cleanup_rls(&frame);
      break;
    } catch (const pfm_raise_error& e) {
      int code = pfm_cleanup_caught(&frame, e);
      pfm_enable();
      std::fflush(stdout);
      if (tool__count_signal_blocked()) {
        imsg_print(IMSG_ERROR, tool__cat(), TOOL_MSG_TOO_MANY_SIGNALS);
        rc = 1;
        break;
      }
      if (code == kInterruptStatus)
        tool__interrupt_message();
      else
        tbs_log_int_error("tool_subsys", tbs_strerror(code), "lib/tool/tool_main", 429);
      // Without a user at a terminal to return to, the exit ends the tool.
      if (command_line || !terminal) {
        rc = 1;
        break;
      }
    }
  }
  if (cmd_utl_set_tool_main) cmd_utl_set_tool_main(0);
  stg_delete_area(&area);
  return rc != 0 ? 1 : 0;
}
