// tvvob_cmdline.h - tvvob's command line: an operation word, then its
// options (before its operands) and operands.
#ifndef TVVOB_CMDLINE_H
#define TVVOB_CMDLINE_H

#include <string>
#include <vector>

enum tvvob_op {
  TVVOB_CREATE,
  TVVOB_DESCRIBE,
  TVVOB_DUMP,
  TVVOB_REMOVE,
  TVVOB_STOP_LOCKMGR,
  TVVOB_MKELEM,
  TVVOB_CO,
  TVVOB_CI,
  TVVOB_UNCO,
  TVVOB_MKBRANCH,
  TVVOB_MKLABEL,
  TVVOB_LOCK,
  TVVOB_UNLOCK,
  TVVOB_GET,
  TVVOB_SCRUB,
  TVVOB_MKREPLICA
};

struct tvvob_command {
  tvvob_op op = TVVOB_CREATE;
  std::string comment;                // -c
  int feature_level = 0;              // create -fl; 0: the default level
  std::string name;                   // create: the tag; the others: a tag or storage
  std::string storage;                // create
  std::vector<std::string> operands;  // every operand after the first
  std::string eltype;                 // mkelem -eltype
  std::string branch;                 // co, ci, unco -branch
  std::string version;                // co -version, mkbranch -version
  std::string from;                   // ci -from
  std::string users;                  // lock -nusers: comma-separated
  std::vector<std::string> merges;    // co -merge (repeatable)
  int unreserved = 0, ndata = 0, keep = 0, identical = 0, replace = 0, obsolete = 0;
  int atomic = 0;        // ci -atomic: the operands are ELEMENT FILE pairs
  int age = 3600;        // scrub -age: seconds a file must be old to go
  int disconnected = 0;  // mkreplica -disconnected: the source marks the sibling unreachable
};

// The usage text.
std::string tvvob_usage();

// Reads argv[1..argc-1]: true, or false for a usage error.
bool tvvob_parse_command(int argc, char** argv, tvvob_command* cmd);

#endif
