/*
 * cmd/cmd_annotate.h - the reader of annotated data that annotate copies
 * into its listing.  The data comes from the repository library as lines
 *   TAG ID[,ID2] TEXT
 * with TAG "I" (a line of the version), "D" (a line deleted on the way,
 * ID2 the deleting version) or "U" (a line of an unrelated branch).
 */
#ifndef CMD_CMD_ANNOTATE_H
#define CMD_CMD_ANNOTATE_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The columns of one version, rendered beforehand. */
typedef struct cmd_annotate_texts {
  const char* line;      /* the first line of a run of the version */
  const char* cont;      /* the lines after it */
  const char* del;       /* the deleted-line column ("-rm", "-all") */
  const char* del_blank; /* that column blanked */
  const char* unrelated; /* the column of unrelated lines */
} cmd_annotate_texts_t;

/* The texts of a version identifier; null for an unknown one. */
typedef const cmd_annotate_texts_t* (*cmd_annotate_lookup_fn)(void* ctx, const char* id);

enum { CMD_ANN_RM = 1, CMD_ANN_ALL = 2, CMD_ANN_DUMP = 4 };

/* Copies the data of in into out, line by line, each line preceded by its
 * version's columns.  A line that cannot be parsed, or names an unknown
 * version, is reported and copied as "??? | " and the raw line.  0, or
 * 1001 after the basic-services read or write message. */
int cmd_annotate_copy_data(FILE* in, const char* in_name, FILE* out, const char* out_name,
                           int flags, cmd_annotate_lookup_fn lookup, void* ctx);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_ANNOTATE_H */
