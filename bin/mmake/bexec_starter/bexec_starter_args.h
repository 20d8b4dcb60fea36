// bexec_starter_args.h: the starter's command line made into the command
// it runs.
#pragma once

#include <string>
#include <vector>

// argv: bexec_starter <host> [-n] <bexec> <args...>.  is_local tells
// whether a host is this machine.  0 with *cmd set (the executor itself,
// or ssh with a reverse forward of the "-port" value for another host and
// the executor's words single-quoted in one remote command line), or
// 2 with *err set for a line that cannot be used.
int bexec_starter_command(int argc, char** argv, bool (*is_local)(const char* host),
                          std::vector<std::string>* cmd, std::string* err);
