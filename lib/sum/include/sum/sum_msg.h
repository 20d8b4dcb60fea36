// sum_msg.h - the "sum" message catalog of the method model library and its
// identification line.
#pragma once

#include "ks/imsg.h"

// Indexes of the "sum" catalog that the foundation prints.
enum {
  SUM_MSG_TRACE_ENTER = 0,  // "%s%s: enter\n"
  SUM_MSG_TRACE_INFO = 2,   // "%s%s: %s\n"
  SUM_MSG_TRACE_EXIT = 66,  // "%s%s: exit %d.%06d\n"
  SUM_MSG_COUNT = 76
};

extern "C" {
const imsg_catalog_t* _sum_sum_msg_table_adr(void);
// Prints "libsum" padded to 33 columns, the version and the build time.
int libsum_print_verid(void);
}

// The same line formatted into buf (size bytes, always NUL-terminated).
// Returns the length of the whole line.
int libsum__sprint_verid(char* buf, unsigned size);
