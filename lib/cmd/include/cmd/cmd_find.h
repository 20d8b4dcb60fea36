/*
 * cmd/cmd_find.h - the query of one object that find runs (its element,
 * branch and version queries, name, type and owner filters), and the
 * recogniser of queries that only match on branches of one branch type.
 */
#ifndef CMD_CMD_FIND_H
#define CMD_CMD_FIND_H

#include <stddef.h>
#include <stdint.h>

#include "cmd/cmd_elem_args.h"
#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One object for cmd_find_query.  pname may be empty (a pathname is then
 * made in the view view_tag into made_pname, 1024 bytes); vob and obj may be
 * unset (pname is resolved); kind 0 is read.  Out: the matches (taken from
 * the find record's area) and their number. */
typedef struct cmd_find_query_arg {
  cmd_find_args_t* find;
  const char* pname;
  const char* view_tag;
  vob_vob_h_t_struct* vob;
  uint32_t obj;
  vob_mtype_t kind;
  char* made_pname;
  int* nmatches;
  uint32_t** matches;
} cmd_find_query_arg_t;

/* 0 with zero or more matches, or a failure status after "Skipping ...". */
int cmd_find_query(cmd_find_query_arg_t q);

/* 1 and the branch type's name in buf when the query has no "|" and no "!"
 * and reads "brtype ( NAME )" from the word "brtype" on; else 0. */
int cmd_findutl_depends_on_brtype(const char* query, size_t size, char* buf);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_FIND_H */
