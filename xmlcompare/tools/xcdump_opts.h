// xcdump_opts.h - xcdump's command line: options anywhere among one to
// seven file names.
#ifndef XCDUMP_OPTS_H
#define XCDUMP_OPTS_H

#include <string>
#include <vector>

struct xcdump_options {
  int operation = 0;             // 0 dump, 4 compare, 8 merge: the last of -compare, -merge
  int accept = 1;                // 1 any contributor, 2 the last only (-query), 3 none (-qall)
  bool by_position = true;       // -nopos clears
  bool id_matching = true;       // -noids clears
  bool id_propagation = true;    // -noprop clears
  bool drop_blank_text = false;  // -hidews
  bool crlf = false;             // -crlf
  bool quiet = false;            // -quiet
  std::string out;               // -out FILE
  int encoding = -1;             // -enc: an XMLC_ENC_* value, -1 when not given
  std::vector<std::string> files;
};

// Reads argv[1..argc-1]: true, or false for a usage error.
bool xcdump_parse_options(int argc, char** argv, xcdump_options* o);

#endif
