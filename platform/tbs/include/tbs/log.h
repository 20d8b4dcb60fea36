/*
 * tbs/log.h - internal-error and access-failure logs, status texts and the
 * basic-services message catalog.
 *
 * Logs are text files under the product's log directory, created with mode
 * 0600 (the directory 0700 when it has to be made), one record per line,
 * appended with one write:
 *
 *   "<UTC time> <host> <program>[<pid>] <library>: <text> (<unit> line <n>)\n"
 *
 * (the unit part only in internal-error records).  Control characters in
 * the text are written as '?', so that a record always stays one line.
 *
 *   file                             written by
 *   <home>/log/internal_error_log    tbs_log_int_error
 *   <home>/log/access_failure_log    tbs_log_access_failure
 *   <home>/log/vob_log               tbs_log_engine_line (the repository
 *                                    library's and the engine's own lines)
 */
#ifndef TBS_LOG_H
#define TBS_LOG_H

#include "ks/imsg.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TBS_INT_ERROR_LOG "internal_error_log"
#define TBS_ACCESS_FAILURE_LOG "access_failure_log"
#define TBS_ENGINE_LOG "vob_log"

/* 0, or nonzero when the record could not be written. */
int tbs_log_int_error(const char* library, const char* text, const char* unit, int line);
int tbs_log_access_failure(const char* library, const char* text);
/* One line of the repository engine that must not reach the user's terminal
 * (recovery notices, lock-manager trouble), appended to the engine log. */
int tbs_log_engine_line(const char* library, const char* text);

/* Status codes of the basic-services library.  Values from 1 to 999 are
 * system error numbers. */
enum {
  TBS_ST_OK = 0,
  TBS_ST_ERROR = 1001,   /* failure, message already printed */
  TBS_ST_NOT_ALL = 1033, /* partial success */
  TBS_ST_NO_MEMORY = 1062,
  TBS_ST_ACCESS_DENIED = 1063,
  TBS_ST_INVALID_ARG = 1072,
};

/* Text of a status or system error number (thread-safe, valid in the
 * calling thread until its next call). */
const char* tbs_strerror(int status);
/* The status for a system error number. */
int tbs_errno2status(int errnum);

/* The basic-services message catalog (library "tbs", catalog "tbs"),
 * printed through imsg_print_shared.  Indexes: */
enum {
  TBS_MSG_TEXT = 0,      /* text, no line end */
  TBS_MSG_NEWLINE = 1,   /* no arguments: a newline */
  TBS_MSG_TEXT_LINE = 2, /* text and a line end */
  TBS_MSG_LIST_NAME = 3, /* one name of a list */
  TBS_MSG_LIST_OPEN = 4, /* no arguments: before the first name of a list */
  TBS_MSG_LIST_SEP2 = 5, /* no arguments: between two names of a user list */
  TBS_MSG_LIST_SEP = 6,  /* no arguments: between two names of a list */
  TBS_MSG_BRACKET_OPEN = 8,
  TBS_MSG_BRACKET_CLOSE = 9,
  TBS_MSG_ELLIPSIS = 77,  /* no arguments: a list cut short */
  TBS_MSG_LABEL_SEP = 78, /* no arguments: between a name and its headline */
  TBS_MSG_OPT_ERROR = 2,  /* option-parser error text */
  TBS_MSG_OPT_VALUE = 15, /* no arguments; follows an option without its value */
  TBS_MSG_OPEN = 18,      /* path, system text */
  TBS_MSG_CLOSE = 19,     /* path, system text */
  TBS_MSG_READ = 20,      /* path, system text */
  TBS_MSG_WRITE = 21,     /* path, system text */
  TBS_MSG_REMOVE = 23,    /* path, system text */
  TBS_MSG_STAT = 25,      /* path, system text */
  TBS_MSG_MKDIR = 26,     /* path, system text */
  TBS_MSG_INTERNAL = 34,  /* source unit, line */
  TBS_MSG_INT_ERROR = 35, /* no arguments; the text of internal-error log records */
  TBS_MSG_INT_STATE = TBS_MSG_INT_ERROR,
  TBS_MSG_NO_MEMORY = 39,       /* no arguments */
  TBS_MSG_NO_LIST = 41,         /* no arguments */
  TBS_MSG_NO_HASH = 42,         /* no arguments */
  TBS_MSG_HASH_LEFT = 43,       /* no arguments */
  TBS_MSG_AREA_LEFT = 44,       /* no arguments */
  TBS_MSG_PATH_LONG = 45,       /* no arguments */
  TBS_MSG_CALL_FAILED = 46,     /* operation, status text */
  TBS_MSG_PATTERN = 72,         /* pattern */
  TBS_MSG_OPENDIR = 73,         /* path, system text */
  TBS_MSG_MISSING_OPERAND = 68, /* no arguments; a required operand is missing */
  TBS_MSG_BAD_COMBINATION = 69, /* no arguments; options that do not go together */
  TBS_MSG_EDITION_OPTION = 82,  /* option; not available in the running edition */
  TBS_MSG_CONFLICT = 86,        /* the two options that may not be combined */
  TBS_MSG_BAD_NUMBER = 98,      /* the text that is no number */
  TBS_MSG_EXTRA_ARG = 99,       /* the unexpected argument */
  TBS_MSG_INT_ERROR_HEAD = 100, /* no arguments; introduces an internal error */
  TBS_MSG_NO_VALUE = 101,       /* no arguments; an option's value is missing */
  TBS_MSG_MISSING_ARG = 112,    /* operation */
  TBS_MSG_UNKNOWN_OP = 113,     /* operation */
  TBS_MSG_USAGE = 114,          /* no arguments; follows 112 or 113 */
  TBS_MSG_BAD_ARG = 115,        /* argument, operation */
  TBS_MSG_RENAME = 116,         /* target path, temporary path, system text */
  TBS_MSG_TMPFILE = 127,        /* system text */
  TBS_MSG_WRONG_HOST = 134,     /* kind, path, host, client, kind */
  TBS_MSG_SOFT_MOUNT = 135,     /* path; storage on a soft-mounted file system */
  TBS_MSG_NO_CONTACT = 137,     /* replica, status text */
  TBS_MSG_INCONSISTENT = 142,   /* no arguments */
  /* The event commands' texts. */
  TBS_MSG_BAD_DATE = 71,     /* the text that is no date */
  TBS_MSG_COMMENT_EACH = 96, /* name; the comment prompt of one object */
  TBS_MSG_COMMENT_ONCE = 97, /* no arguments; the comment prompt of all objects */
  /* The session commands and mounting. */
  TBS_MSG_NO_AREA = 38,        /* function; needs a memory area */
  TBS_MSG_CALL_FAILED_ON = 47, /* operation, object, status text */
  TBS_MSG_EXTRA_FIELDS = 70,   /* no arguments; more fields than the form has */
  TBS_MSG_GETCWD = 83,         /* system text */
  TBS_MSG_CHDIR = 92,          /* path, system text */
  TBS_MSG_COUNT = 143
};
const imsg_catalog_t* _tbs_tbs_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif /* TBS_LOG_H */
