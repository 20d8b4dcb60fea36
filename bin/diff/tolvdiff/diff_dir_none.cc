/*
 * diff_dir_none.cc - the directory mode of a tolvdiff built without the
 * directory comparison library: it answers with a clear error.
 */
#include "diff_dir.h"

int diff_run_directory(const DiffDirRequest &, diff_report_opts_t *) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Directory comparison is not available in this build of tolvdiff.\n");
    return 1;
}

void diff_dir_print_banner() {}
