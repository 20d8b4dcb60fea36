/*
 * tvaudit_raw.h - the raw log that libtvaudit.so appends to while a build
 * script runs, one write() per record on a descriptor opened O_APPEND, so
 * records of concurrent processes never interleave.  The builder converts
 * it into the audit file (view/audit_file.h).  Little-endian, each record:
 *     0  4  record length L (this header included)
 *     4  2  operation (TVA_OP_*)
 *     6  2  flags (TVA_F_*)
 *     8  4  process id
 *    12  4  file mode (st_mode; 0 when not known)
 *    16  8  device           24  8  inode
 *    32  8  modification time, ns (i64)
 *    40  8  size (the new length for TVA_OP_TRUNCATE)
 *    48  2  first pathname's length N1
 *    50  2  second text's length N2
 *    52  4  marker number (TVA_OP_MARKER), else 0
 *    56 N1  first pathname (absolute, normalised; no NUL)
 * 56+N1 N2  second text: the new name (rename, link), the link's text
 *           (readlink, symlink)
 * The status fields describe the object after the call, or before it for
 * a removal (the object is gone after).
 * Settings in the environment of audited processes: TOLVANE_AUDIT_LOG (the
 * log), TOLVANE_AUDIT_ROOTS (colon-separated absolute directories whose
 * contents are recorded), TOLVANE_AUDIT_FILE (the audit file it feeds),
 * TOLVANE_AUDIT_LIB (this library, kept in LD_PRELOAD across execs).
 */
#ifndef TVAUDIT_RAW_H
#define TVAUDIT_RAW_H

enum {
  TVA_OP_READ = 1,     /* opened for reading, or executed */
  TVA_OP_WRITE = 2,    /* opened for writing (TVA_F_CREATED, TVA_F_TRUNCATED) */
  TVA_OP_LOOKUP = 3,   /* stat family, access, opendir */
  TVA_OP_READLINK = 4, /* a link's text read */
  TVA_OP_RENAME = 5,
  TVA_OP_REMOVE = 6, /* unlink, rmdir */
  TVA_OP_MKDIR = 7,
  TVA_OP_SYMLINK = 8, /* first the new link, second its text */
  TVA_OP_LINK = 9,    /* first the existing name, second the new one */
  TVA_OP_TRUNCATE = 10,
  TVA_OP_MARKER = 11
};
enum { TVA_F_CREATED = 1, TVA_F_TRUNCATED = 2 };
enum { TVA_RAW_FIXED = 56, TVA_RAW_PATH_MAX = 4096 };

#define TVA_ENV_LOG "TOLVANE_AUDIT_LOG"
#define TVA_ENV_ROOTS "TOLVANE_AUDIT_ROOTS"
#define TVA_ENV_FILE "TOLVANE_AUDIT_FILE"
#define TVA_ENV_LIB "TOLVANE_AUDIT_LIB"

#endif /* TVAUDIT_RAW_H */
