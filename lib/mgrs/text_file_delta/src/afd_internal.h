/*
 * afd_internal.h - what the modules of the text delta library share:
 * message printing (the engine's "afd" catalog and the basic-services
 * messages the container code prints) and the one difference step used by
 * storing.
 */
#ifndef TFD_AFD_INTERNAL_H
#define TFD_AFD_INTERNAL_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tfd/afd_container.h"

/* Message kinds of the message printer. */
enum { AFD_MSG_WARNING = 4, AFD_MSG_ERROR = 6, AFD_MSG_FOLLOWUP = 7 };

/* Indexes of the "afd" catalog used by the container code. */
enum {
  AFD_M_OPEN = 0,           /* Unable to open file "%s": %s */
  AFD_M_ACCESS = 1,         /* Trouble accessing file "%s": %s */
  AFD_M_READ = 2,           /* Trouble reading file "%s": %s */
  AFD_M_REMOVE = 3,         /* Trouble removing file "%s": %s */
  AFD_M_WRITE = 4,          /* Trouble writing to file "%s": %s */
  AFD_M_EOF = 5,            /* Unexpected end-of-file reading "%s". */
  AFD_M_LONG_LINE = 6,      /* "%s" ... a line exceeding %d bytes. */
  AFD_M_NUL = 7,            /* "%s" ... contains a '\000'. */
  AFD_M_OTHER_MGR = 8,      /* Use a different type manager ... */
  AFD_M_NO_VERSION = 12,    /* Specified version does not exist */
  AFD_M_BAD_RECORD = 13,    /* Bad delta control record in '%s' :'%s' */
  AFD_M_NOT_CONTAINER = 14, /* File "%s" is not a valid delta file container. */
  AFD_M_NO_ANCESTORS = 15,  /* Can't find ancestors of specified version */
  AFD_M_BAD_OID = 17,       /* Can't parse malformed object-id %s */
  AFD_M_NO_BRANCH = 18,     /* Specified branch does not exist */
  AFD_M_DIFF_KIND = 19,     /* Unknown/Unexpected type of difference detected in %s */
  AFD_M_FORMAT = 20,        /* Unknown delta file format number: 0x%x */
  AFD_M_NO_CHECKIN_BIN = 34,
  AFD_M_NO_BIN_DIFF = 35,
  AFD_M_NO_BIN_OP = 36,
  AFD_M_NO_BIN_NAMED = 37,
  AFD_M_NO_BIN_PROGRAM = 38,
  AFD_M_NOT_HIGHEST = 39,   /* Version 0x%x is not the highest on its branch <0x%x,0x%x> in "%s" */
  AFD_M_STILL_ACTIVE = 40,  /* Version 0x%x is still active on branch 0x%x in "%s" */
  AFD_M_BRANCH_EXISTS = 41, /* Branch oid %s is already present in "%s" */
  AFD_M_UNPRINTABLE = 42,   /* %s line %ld: Unprintable character found in text: '\%03o' */
  AFD_M_STATUS_FIRST = 43,  /* CONTAINER_STATUS must be first record in file. */
  AFD_M_BAD_CONTROL = 44,   /* %s line %ld: Bad control record: %s */
  AFD_M_TMPFILE = 45,       /* Can't create temporary file:  %s */
  AFD_M_EXCESS = 46,        /* The container appears to be corrupted; it contains excess lines. */
  AFD_M_NOMEM = 47          /* Memory allocation failed: %s */
};

/* Indexes of the basic-services catalog that the text delta code prints. */
enum {
  AFD_TBS_INTERNAL = 34, /* internal error: source name, line */
  AFD_TBS_MISSING_ARG = 112,
  AFD_TBS_UNKNOWN_OP = 113,
  AFD_TBS_USAGE = 114,
  AFD_TBS_BAD_ARG = 115,
  AFD_TBS_CORRUPT = 142
};

void afd_cnt__msg(int kind, int index, ...);
void afd_cnt__tbs_msg(int kind, int index, ...);
/* Text of a system error number. */
const char* afd_cnt__strerror(int err);
/* Prints the follow-up messages of a file that is not text, chosen by the
 * reader's operation context. */
void afd_cnt__not_text_followup(const afd_cntfile_t* f);

/* Source name used in internal-error messages of the container code. */
#define AFD_CNT_SOURCE "lib/mgrs/text_file_delta/afd_container"

/* One difference between the predecessor (file 0, "base") and the new
 * text (file 1).  Line numbers are whole-file numbers from 1. */
struct afd_cnt__hunk {
  int kind; /* 0 unchanged, 1 changed, 2 inserted, 3 deleted, 4 inserted/moved, 5 deleted/moved */
  uint32_t
      base_first; /* kinds 2/4: the base line after which lines are inserted (0: before line 1) */
  uint32_t base_last;
  uint32_t file_first; /* kinds 3/5: the file line after which the lines were */
  uint32_t file_last;
};

/* The difference step of storing: the base (the predecessor) against the
 * new text, line by line through the text comparison engine, within the
 * operation context (1, op_name).  The session lives as long as this, so
 * that the new text is at hand as it was compared. */
struct afd_session;
struct afd_cnt__diff {
  afd_session* s = nullptr;
  afd_cnt__diff() = default;
  afd_cnt__diff(const afd_cnt__diff&) = delete;
  afd_cnt__diff& operator=(const afd_cnt__diff&) = delete;
  ~afd_cnt__diff();
  /* Compares the file base_name (or, when base_text is given, that text,
   * named base_name in messages) with the file new_path.  On success fills
   * hunks in stream order, sets *identical, and returns 0; returns 1 after
   * its message (a file that is not text, an unreadable file). */
  int run(const char* base_name, const std::string* base_text, const char* new_path,
          const char* op_name, std::vector<afd_cnt__hunk>* hunks, int* identical);
  /* The new text as compared (after a run that returned 0); 1 when none. */
  int new_text(const char** text, int64_t* size) const;
};

#endif /* TFD_AFD_INTERNAL_H */
