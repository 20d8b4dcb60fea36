// tvview_cmdline.h - tvview's command line: an operation word, then its
// options (before its operands) and operands.
#ifndef TVVIEW_CMDLINE_H
#define TVVIEW_CMDLINE_H

#include <string>
#include <vector>

enum tvview_op {
  TVVIEW_MKVIEW,
  TVVIEW_RMVIEW,
  TVVIEW_LSVIEW,
  TVVIEW_DESCRIBE,
  TVVIEW_SETCS,
  TVVIEW_UPDATE
};

struct tvview_command {
  tvview_op op = TVVIEW_MKVIEW;
  std::string tag;                    // mkview -tag; rmview -tag
  std::string vws;                    // mkview -vws: the storage directory
  std::string tcomment;               // mkview -tcomment
  int ptime = 0;                      // mkview, setcs, update -ptime
  int force = 0;                      // rmview -force
  int overwrite = 0, rename = 0;      // setcs, update
  int preview = 0;                    // update -print
  std::vector<std::string> operands;  // every operand
};

// The usage text.
std::string tvview_usage();

// Reads argv[1..argc-1]: true, or false for a usage error.
bool tvview_parse_command(int argc, char** argv, tvview_command* cmd);

#endif
