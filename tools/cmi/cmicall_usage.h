// cmicall_usage.h -- cmicall's usage text, printed by the program and by
// its session program alike.
#pragma once

#include <cstdio>

// Prints the usage and answers the exit status of a usage error.
inline int cmicall_usage() {
  std::fprintf(stderr,
               "usage: cmicall repair [-verbose] [-preview|-migrate] [FILE]\n"
               "       cmicall associate|disassociate [-view TAG] VOB PATH TASK...\n"
               "       cmicall session 10 [-view TAG] VOB PATH TASK...\n"
               "       cmicall session 0 VOB BRTYPE [PROVIDER]\n"
               "       cmicall settask [-replace] VIEW TASK...\n"
               "       cmicall query VOB BRTYPE [PROVIDER]\n"
               "       cmicall chtask [-view TAG] [-add TASK]... [-remove TASK]... PATH...\n"
               "       cmicall init CODE\n");
  return 2;
}
