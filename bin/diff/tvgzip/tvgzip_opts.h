/*
 * tvgzip_opts.h - the command line of tvgzip: single-letter options from
 * the left up to the first item that is none of them (an unknown option
 * or two letters run together included), then file names.
 */
#ifndef TVGZIP_OPTS_H
#define TVGZIP_OPTS_H

enum tvg_action {
  TVG_RUN,     /* process the files, or the standard streams when none */
  TVG_HELP,    /* -h: print the usage line, exit 0 */
  TVG_VERSION, /* -V: print the version line, exit 0 */
  TVG_NO_MEMORY
};

struct tvg_options {
  tvg_action action = TVG_RUN;
  int decompress = 0; /* -d */
  int to_stdout = 0;  /* -c */
  int force = 0;      /* -f */
  int level = 6;      /* -1 .. -9, the last one given */
  int first_file = 0; /* argv index of the first file name; argc when none */
};

/* Reads argv[1..argc-1]; never fails but for memory. */
void tvg_parse_options(int argc, char** argv, tvg_options* o);

#endif
