/*
 * cmd/cmd_create.h - element creation for callers that bring their own
 * version-choice handler (the web back end, the method commands).
 */
#ifndef CMD_CMD_CREATE_H
#define CMD_CMD_CREATE_H

#include "cmd/cmd_elem_args.h"
#include "vob/vob_ver.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Indexes of the record's option_words: set by direct callers only. */
enum {
  CMD_MKELEM_CI_PARENT = 0, /* check the parent directory back in after the element is made */
  CMD_MKELEM_DIRECTORY = 1, /* make a directory element */
  CMD_MKELEM_RECHECKOUT = 2 /* check the element out again after the first checkin */
};

/* Progress codes handed to the record's file_fn. */
enum {
  CMD_MKELEM_CREATED = 0,
  CMD_MKELEM_CHECKED_OUT = 1,
  CMD_MKELEM_CHECKED_IN = 2,
  CMD_MKELEM_ERROR = 3,
  CMD_MKELEM_WARNING = 4,
  CMD_MKELEM_INFO = 5
};

/* mkelem with the caller's version-choice handler (or none) and its data,
 * handed to every checkout the command makes.  0, 1001, or 1041 when a
 * checkin failed because this replica does not master the branch. */
int cmd_utl_mkelem(cmd_mkelem_args_t* args, vob_co_choice_fn choice, void* choice_data);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_CREATE_H */
