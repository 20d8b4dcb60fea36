// bexec's command line: -host -port -id -timeout [-trace] [-test] [-group]
// [-d].  Each option is compared with the whole argument, case-sensitively,
// and takes its values from the arguments after it; one standing last
// without them is refused like a bad value.
#pragma once

#include <string>

struct bexec_opts {
  std::string host;          // the builder's host; never empty, long or "-..." when ok
  int port = -1;             // the builder's port, 1..65535 when ok
  int builder_pid = 0;       // first value of -id
  int id = 0;                // second value of -id: this executor
  int trace_level = 0;       // -trace, 4 with -d
  bool trace_given = false;  // -trace was given (it sets the engine's verbosity)
  bool debug = false;        // -d
  unsigned test = 0;         // -test bits
  int init_timeout = 0;      // minutes
  int idle_timeout = 0;      // minutes
};

// Reports one refusal: the message index of the executor's catalog and the
// argument it names (117 port or id, 118 unknown, 129 host, 160 test, 186
// time-out, 204 trace).
typedef void (*bexec_opts_report_t)(int index, const char* arg);

// True when start-up can go on: no value was refused and both -host and
// -port were given.
bool bexec_opts_parse(int argc, char** argv, bexec_opts* o, bexec_opts_report_t report);
