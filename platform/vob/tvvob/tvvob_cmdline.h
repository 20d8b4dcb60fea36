// tvvob_cmdline.h - tvvob's command line: an operation word, then its
// options (create only, before its operands) and operands.
#ifndef TVVOB_CMDLINE_H
#define TVVOB_CMDLINE_H

#include <string>

enum tvvob_op { TVVOB_CREATE, TVVOB_DESCRIBE, TVVOB_DUMP, TVVOB_REMOVE, TVVOB_STOP_LOCKMGR };

struct tvvob_command {
  tvvob_op op = TVVOB_CREATE;
  std::string comment;    // create -c
  int feature_level = 0;  // create -fl; 0: the default level
  std::string name;       // create: the tag; describe, dump, remove: a tag or storage
  std::string storage;    // create
};

// The usage text.
std::string tvvob_usage();

// Reads argv[1..argc-1]: true, or false for a usage error.
bool tvvob_parse_command(int argc, char** argv, tvvob_command* cmd);

#endif
