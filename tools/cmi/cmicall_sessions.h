// cmicall_sessions.h -- the entry point of cmicall's session library,
// libcmicall_sessions.so, which the program loads by name.
#pragma once

// Runs the command of argv[1] (argv as main has it); print_usage prints the
// program's usage and answers its exit status.
extern "C" int cmicall_sessions_main(int argc, char** argv, int (*print_usage)());
