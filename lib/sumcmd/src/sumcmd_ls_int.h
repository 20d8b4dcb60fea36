// sumcmd_ls_int.h - what the listings of folders, projects, streams
// (sumcmd_ls.cpp) and activities (sumcmd_lsactivity.cpp) share: the
// printers of one object (sumcmd_ls_print.cpp) and the "sumcmd/ls"
// catalog.
#pragma once

#include "cmd/sumcmd_args.h"
#include "ks/imsg.h"

class SUM_VobObject;

extern "C" const imsg_catalog_t* _sumcmd_ls_sumcmd_msg_table_adr(void);

// lsactivity in every form; 0, 1001, or the repository type query's status.
int sumcmd__lsactivity(sumcmd_lssumobject_args_t* args);

// The tracking product's records available for work in the view's stream
// (-from_pxm_query), and the view's current activity (-cact), for every
// listing; 0 or a failure status.
int sumcmd__ls_pxm_query(const sumcmd_lssumobject_args_t* args);
int sumcmd__ls_print_cact(const sumcmd_lssumobject_args_t* args);

// Whether an obsolete object is left out (the record has no -obsolete).
bool sumcmd__ls_skipped(const SUM_VobObject& object, const sumcmd_lssumobject_args_t* args);
// The object's line at the indentation level in the record's form (the
// tree form with tree), and its description with -long; 0 or 1001.
int sumcmd__ls_print_line(const SUM_VobObject& object, const sumcmd_lssumobject_args_t* args,
                          int level, bool tree);
// The chain from the root folder down to the object, each one level
// deeper; -depth N shows the object and at most N-1 ancestors.
int sumcmd__ls_print_ancestors(const SUM_VobObject& object, const sumcmd_lssumobject_args_t* args);
// The object and its subtree from the level on, to the record's -depth;
// named: the operand itself, printed even when obsolete.
int sumcmd__ls_print_tree(const SUM_VobObject& object, const sumcmd_lssumobject_args_t* args,
                          int level, bool named);
