/*
 * txtdeltamgr.cpp - the type manager of text files.
 *
 * The repository server starts this program once per operation, under the
 * operation's name (the leaf of argv[0] without its extension), with
 * positional arguments; tdm_run (txtdeltamgr_run.cpp) reads and carries
 * out the command, its result the exit status.  The repository library
 * runs the same code in-process when this program is the installed
 * manager (tbs/mgr.h).
 */
#include <locale.h>

#include <ks/imsg.h>

#include "tfd/tdm_run.h"

int main(int argc, char** argv) {
  setlocale(LC_ALL, "");
  imsg_set_app_name("text_file_delta");
  return tdm_run(argc, argv);
}
