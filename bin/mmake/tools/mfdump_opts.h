// mfdump_opts.h - mfdump's own options: they come first and end at "--" or
// at the first item that is none of them; what follows are the make
// program's arguments.
#ifndef MFDUMP_OPTS_H
#define MFDUMP_OPTS_H

#include <string>
#include <vector>

struct mfdump_options {
  std::vector<std::string> expands;    // --expand TEXT, in order
  std::string defs_file;               // --defs FILE, the last one given
  bool tables_out = true;              // cleared by --no-tables and --lines
  bool model_out = true;               // cleared by --no-model and --lines
  bool quiet = false;                  // --no-dump
  bool tokens = false;                 // --tokens
  bool lines = false;                  // --lines
  bool validate = false;               // --validate (goals: the make goals)
  std::vector<std::string> make_args;  // the rest
  // --scripts GOAL...: anywhere among the make arguments, the goals up to
  // the next "--" item.
  std::vector<std::string> script_goals;
  bool scripts = false;
};

// Reads argv[1..argc-1]: 0, or 2 for a usage error or --help (the caller
// prints the usage).
int mfdump_parse_options(int argc, char** argv, mfdump_options* o);
// Takes "--scripts GOAL..." out of the make arguments into script_goals.
void mfdump_take_scripts_option(mfdump_options* o);

#endif
