/*
 * tfd/tdm_run.h - the text type manager's command line as a call.
 */
#ifndef TFD_TDM_RUN_H
#define TFD_TDM_RUN_H

/* Reads, checks and carries out one command line of the text type manager
 * (argv[0] names the operation: its leaf without extension); the exit
 * status the program would give (see txtdeltamgr_run.cpp).  argv is not
 * changed; messages go where the process prints them. */
int tdm_run(int argc, char** argv);

#endif /* TFD_TDM_RUN_H */
