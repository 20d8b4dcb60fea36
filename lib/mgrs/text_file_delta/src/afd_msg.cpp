/*
 * afd_msg.cpp - the messages of the text delta library.
 *
 * Container messages come from the comparison engine's "afd" catalog
 * (library "text_file_delta_mgrs", facility 63), which the text delta type
 * manager shares.  The basic-services messages the container code and the
 * type-manager program print (internal errors, usage errors, corrupted
 * data) come from libtbs's catalog.  Everything prints through the
 * kernel-services message printer.
 */
#include <errno.h>
#include <stdarg.h>
#include <string.h>

#include <afd/afd.h>
#include <ks/imsg.h>
#include <tbs/log.h>

#include "afd_internal.h"

/* Our message indexes are those of libtbs's catalog. */
static_assert(int(AFD_TBS_INTERNAL) == int(TBS_MSG_INTERNAL));
static_assert(int(AFD_TBS_MISSING_ARG) == int(TBS_MSG_MISSING_ARG));
static_assert(int(AFD_TBS_UNKNOWN_OP) == int(TBS_MSG_UNKNOWN_OP));
static_assert(int(AFD_TBS_USAGE) == int(TBS_MSG_USAGE));
static_assert(int(AFD_TBS_BAD_ARG) == int(TBS_MSG_BAD_ARG));
static_assert(int(AFD_TBS_CORRUPT) == int(TBS_MSG_INCONSISTENT));

void afd_cnt__msg(int kind, int index, ...) {
  va_list ap;
  va_start(ap, index);
  imsg_vprint(kind, _afd_text_file_delta_msg_table_adr(), index, ap);
  va_end(ap);
}

void afd_cnt__tbs_msg(int kind, int index, ...) {
  va_list ap;
  va_start(ap, index);
  imsg_vprint(kind, _tbs_tbs_msg_table_adr(), index, ap);
  va_end(ap);
}

const char* afd_cnt__strerror(int err) {
  return imsg_strerror(err);
}

void afd_cnt__not_text_followup(const afd_cntfile_t* f) {
  const char* name = f->op_name;
  if (f->op_code == 0) {
    if (name)
      afd_cnt__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_BIN_NAMED, name);
    else
      afd_cnt__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_BIN_PROGRAM);
    return;
  }
  if (!name) {
    afd_cnt__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_BIN_PROGRAM);
  } else if (strcmp(name, "create_version") == 0) {
    afd_cnt__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_CHECKIN_BIN);
    afd_cnt__msg(AFD_MSG_FOLLOWUP, AFD_M_OTHER_MGR);
  } else if (strcmp(name, "compare") == 0 || strcmp(name, "merge") == 0 ||
             strcmp(name, "xcompare") == 0 || strcmp(name, "xmerge") == 0) {
    afd_cnt__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_BIN_DIFF);
  } else {
    afd_cnt__msg(AFD_MSG_FOLLOWUP, AFD_M_NO_BIN_OP, name);
  }
}
