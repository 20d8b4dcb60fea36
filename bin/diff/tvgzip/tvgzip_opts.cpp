/*
 * tvgzip_opts.cpp - tvgzip's option rows and their walk.
 */
#include "tvgzip_opts.h"

#include <ks/clp.h>

void tvg_parse_options(int argc, char** argv, tvg_options* o) {
  *o = tvg_options{};
  int help = 0, version = 0;
  // Each option is an item of its own; the levels share one target.
  const clp_option_t rows[] = {
      {"-c", CLP_KIND_FLAG, &o->to_stdout, 0, nullptr, nullptr, 0, 0},
      {"-d", CLP_KIND_FLAG, &o->decompress, 0, nullptr, nullptr, 0, 0},
      {"-f", CLP_KIND_FLAG, &o->force, 0, nullptr, nullptr, 0, 0},
      {"-h", CLP_KIND_STOP, &help, 0, nullptr, nullptr, 0, 0},
      {"-V", CLP_KIND_STOP, &version, 0, nullptr, nullptr, 0, 0},
      {"-1", CLP_KIND_SET, &o->level, 0, nullptr, nullptr, 1, 0},
      {"-2", CLP_KIND_SET, &o->level, 0, nullptr, nullptr, 2, 0},
      {"-3", CLP_KIND_SET, &o->level, 0, nullptr, nullptr, 3, 0},
      {"-4", CLP_KIND_SET, &o->level, 0, nullptr, nullptr, 4, 0},
      {"-5", CLP_KIND_SET, &o->level, 0, nullptr, nullptr, 5, 0},
      {"-6", CLP_KIND_SET, &o->level, 0, nullptr, nullptr, 6, 0},
      {"-7", CLP_KIND_SET, &o->level, 0, nullptr, nullptr, 7, 0},
      {"-8", CLP_KIND_SET, &o->level, 0, nullptr, nullptr, 8, 0},
      {"-9", CLP_KIND_SET, &o->level, 0, nullptr, nullptr, 9, 0},
      {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
  };
  const int count = argc > 1 ? argc - 1 : 0;
  clp_list_t files{};
  clp_parse_t how{CLP_PARSE_NO_DASHDASH | CLP_PARSE_STOP_AT_OPERAND | CLP_PARSE_UNKNOWN_OPERAND, -1,
                  CLP_PARSED, 0, -1};
  clp_parse_options_ex(count, argv + 1, rows, &files, &how, nullptr, 0);
  // Once one item is a file name, so is every item after it.
  o->first_file = 1 + count - files.count;
  clp_list_free(&files);
  if (how.status == CLP_PARSE_NO_MEMORY)
    o->action = TVG_NO_MEMORY;
  else if (help)
    o->action = TVG_HELP;
  else if (version)
    o->action = TVG_VERSION;
}
