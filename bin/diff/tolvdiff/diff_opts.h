/*
 * diff_opts.h - the command line of tolvdiff: one table of options (name
 * with its minimal prefix, value, exclusive group, help line) from which
 * the walk, its error messages and the usage text are made.
 */
#ifndef TOLVDIFF_DIFF_OPTS_H
#define TOLVDIFF_DIFF_OPTS_H

#include <afd/afd.h>

#include <ks/clp.h>

#include <string>
#include <vector>

struct DiffOptions {
  std::string base;      /* -base */
  std::string base_name; /* its display name */
  bool has_base = false;
  std::vector<std::string> pos_files; /* file arguments as given */
  std::vector<std::string> pos_names; /* their display names */
  std::string out;                    /* -out */
  bool has_out = false;
  int columns = 80;
  int favor = 0;          /* favoured contributor (1 is the base); 0: none */
  bool has_favor = false; /* -favor_contrib given (any value, 0 included) */
  int text_mode = AFD_MQ_AUTO_ASK;
  int dir_mode = 0;
  bool directory = false, blank = false, quiet = false, status_only = false, headers_only = false;
  int layout = DIFF_LAYOUT_SIDE;
  bool has_recursive = false;
  std::string rec1, rec2;
  std::string result, compare_out;
};

/* Parses the items of the command line (argv[1..]), reading -argfile
 * files as they come.  Returns -1 to go on, else the exit status, its
 * messages (and the usage where one is due) printed. */
int diff_parse_options(DiffOptions* o, const std::vector<std::string>& items);

/* The usage text, its option spellings taken from the table's rows. */
std::string diff_usage_text();
void diff_usage();

/* The option rows with their targets unset, ended by a null name. */
std::vector<clp_option_t> diff_option_rows();

#endif
