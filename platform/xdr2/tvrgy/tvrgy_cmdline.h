// tvrgy_cmdline.h - tvrgy's command line: an operation word, then its
// operands, checked (class, field number) before anything is touched.
#ifndef TVRGY_CMDLINE_H
#define TVRGY_CMDLINE_H

#include <stdint.h>

#include <string>

enum tvrgy_op { TVRGY_DUMP, TVRGY_ADD, TVRGY_REMOVE, TVRGY_PASSWD };

struct tvrgy_command {
  tvrgy_op op = TVRGY_DUMP;
  int32_t cls = 0;     // dump, add, remove: the class
  std::string file;    // add: the fixture, "-" for standard input
  int32_t field = 0;   // remove: 1..RGY_F_MAX
  std::string text;    // remove: the value to match
  std::string region;  // remove: the region, "" for none
  bool has_region = false;
};

// The usage text.
std::string tvrgy_usage();

// Reads argv[1..argc-1]: 0, or 2 for a usage error after its message on
// standard error (the usage, or what was wrong with an operand).
int tvrgy_parse_command(int argc, char** argv, tvrgy_command* cmd);

#endif
