/*
** ddiff_internal.h: what the modules of libddiff share and nobody else sees.
*/
#pragma once

#include "ddiff/ddiff.h"

#include <ks/imsg.h>

/* The "ddiff" catalog, addressed by DDIFF_MSG_* index. */
extern const imsg_catalog_t ddiff__catalog;

/* Messages of the basic-services library that this library prints. */
enum {
  DDIFF_TBS_OPEN = 18,      /* path, system error text (libtbs's own text) */
  DDIFF_TBS_REMOVE = 23,    /* path, system error text */
  DDIFF_TBS_NO_MEMORY = 39, /* no arguments */
  DDIFF_TBS_TEMP_FILE = 127 /* system error text */
};

/* Prints a basic-services message as an error. a and b are its arguments
** (null when it takes fewer). */
void ddiff__tbs_msg(int tbs_msg, const char* a, const char* b);

/* True when trace category "ddiff" is on at level 3 or above. */
bool ddiff__tracing(void);
/* Writes one trace line (printf format) when tracing. */
void ddiff__trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/* Starts a coded listing for writing on an already open descriptor, which
** the file then owns (closed on failure too). */
int ddiff__open_coded_fd(int fd, const char* path, stg_area_t area, const char* name,
                         ddiff_coded_file_t** out);
