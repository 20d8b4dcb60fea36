/*
 * diff_dir.h - the directory mode of tolvdiff: compares (and with an
 * output path merges) coded directory listings, and prints each directory
 * difference through diff_report_ddiff.
 */
#ifndef TOLVDIFF_DIFF_DIR_H
#define TOLVDIFF_DIFF_DIR_H

#include <afd/afd.h>

#include <string>
#include <vector>

struct DiffDirRequest {
  std::vector<std::string> files; /* coded listings, base first */
  std::string out;                /* merge output, empty for a comparison */
  int query_mode = 0;             /* directory query mode */
  bool quiet = false;
  bool status_only = false;
};

/* Returns the exit status of the run. */
int diff_run_directory(const DiffDirRequest& req, diff_report_opts_t* opts);

/* Prints the version banner of the directory library. */
void diff_dir_print_banner();

/* Prints one directory difference (header, then entries unless
 * headers-only); 1 after a message for an entry of unknown type. */
struct ddiff_session;
struct ddiff_diff;
extern "C" int diff_report_ddiff(struct ddiff_session* session, struct ddiff_diff* diff,
                                 diff_report_opts_t* opts);

#endif
