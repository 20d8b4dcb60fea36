// cmd_type_int.h - what the type commands (the creators, chtype, cptype,
// rmtype, lstype) and mkbranch share: their "cmd" catalog indexes and the
// resolution of a type operand.
#pragma once

#include <stdint.h>

#include <string>

#include "cmd/cmd_args.h"
#include "cmd_comment_int.h"
#include "vob/vob.h"

enum {
  CMD_TY_ELTYPE_CREATED = 111,
  CMD_TY_ELTYPE_CANT = 112,
  CMD_TY_ELTYPE_REPLACED = 113,
  CMD_TY_ELTYPE_CANT_REPLACE = 114,
  CMD_TY_BRTYPE_CREATED = 115,  // each further kind: created, can't, replaced, can't replace
  CMD_TY_LBTYPE_CREATED = 119,
  CMD_TY_ATTYPE_CREATED = 123,
  CMD_TY_HLTYPE_CREATED = 127,
  CMD_TY_TRTYPE_CREATED = 131,
  CMD_TY_NO_SUPERTYPE = 1930,
  CMD_TY_MERGE_FLEVEL = 136,
  CMD_TY_COPY_DIR = 137,
  CMD_TY_UNKNOWN_OP = 1920,
  CMD_TY_OP_NOT_TYPE = 1921,
  CMD_TY_OP_NOT_ELEMENT = 140,
  CMD_TY_OP_NOT_WKF = 141,
  CMD_TY_WKF_MIXED = 142,
  CMD_TY_OP_UNSUPPORTED = 143,
  CMD_TY_REQMASTER_IGNORED = 144,
  CMD_TY_PREOP_EXEC_ONLY = 145,
  CMD_TY_EMPTY_ACTION = 146,
  CMD_TY_NOT_PVOB = 147,
  CMD_TY_NEED_LIST_TYPE = 148,
  CMD_TY_NEED_LIST_WKF = 149,
  CMD_TY_FLEVEL_LOW = 150,
  CMD_TY_WKF_ALL = 151,
  CMD_TY_WKF_RESTRICT = 152,
  CMD_TY_ALL_WORD = 153,
  CMD_BR_CREATED = 154,
  CMD_BR_CANT = 155,
  CMD_BR_COMMENT_EACH = 156,
  CMD_CHT_MGR_Q = 157,
  CMD_CHT_ELEM_DONE = 158,
  CMD_CHT_ELEM_CANT = 159,
  CMD_CHT_BRANCH_DONE = 160,
  CMD_CHT_BRANCH_CANT = 164,
  CMD_CPT_POLICY = 165,
  CMD_CPT_ROLEMAP = 166,
  CMD_CPT_FLEVEL = 167,
  CMD_CPT_EXISTS_SAME = 168,
  CMD_CPT_EXISTS = 169,
  CMD_CPT_COPIED = 170,
  CMD_CPT_REPLACED = 171,
  CMD_RMT_STATE = 172,
  CMD_RMT_POLICY = 173,
  CMD_RMT_ROLEMAP = 174,
  CMD_RMT_NOT_TYPE = 175,
  CMD_RMT_GLOBAL_COUNT = 176,
  CMD_RMT_GLOBAL_Q = 177,
  CMD_RMT_REMOVED = 178,  // + the kind's row (element, branch, attribute,
  CMD_RMT_CANT = 186,     //   hyperlink, trigger, replica, label, activity)
  CMD_RMT_INSTANCES = 194,
  CMD_RMT_Q_COUNT = 202,
  CMD_RMT_Q = 210,
  CMD_RMT_CMI_WARN = 218,
  CMD_RMT_CMI_LOG = 219,
  CMD_LST_UNKNOWN = 220,
  CMD_LST_PRINCIPAL = 221,
  CMD_LST_NO_DETAILS = 222,
  CMD_LST_LOCAL = 223,
  CMD_LST_GLOBAL = 1064,
  CMD_LST_FILE_HEAD = 1065,
  CMD_TY_BAD_NAME = 1066
};

// The created/can't/replaced/can't-replace row of a kind: offset 0 to 3.
inline int cmd__type_msg(int created_row, int offset) {
  return created_row + offset;
}

// A type operand of a creator: its repository, its name (at most 255
// bytes: a longer one is refused, never cut) and, when it exists, the type.
struct cmd__type_operand {
  vob_vob_h_t_struct* vob = nullptr;
  char name[256] = "";
  uint32_t existing = 0;
};

// Resolves a type selector "name[@repository]" ("kind:" prefix allowed when
// it is the kind given) to its repository (the current directory's when no
// repository is named) and looks the name up there.  0, or 1001 after a
// message.
int cmd__resolve_type_operand(const char* selector, vob_objsel_kind_t selkind, vob_mtype_t mtype,
                              cmd__type_operand* out);

// An existing object named by a selector ("kind:name[@repository]"; the
// current directory's repository when none is named), or, when the text
// is no selector, by a pathname.  0 with the repository, object and its
// kind, or a status after a message.
int cmd__resolve_existing(const char* selector, vob_objsel_kind_t want, vob_vob_h_t_struct** vob,
                          uint32_t* dbid, vob_mtype_t* kind);

// The repository's own type of the kind and name: the type itself, or,
// when the repository has none, the local copy of a global type of its
// administrative hierarchy (made now, with the event).  Never a new type:
// a name found nowhere answers 1002 after "Not a vob object" (said only
// when say_missing).
int cmd__local_type(vob_vob_h_t_struct* vob, vob_mtype_t mtype, const char* name,
                    vob_event_info_t* ev, uint32_t* type, bool say_missing = true);

// The comment group of a type command: -replace without a comment option
// where the default would ask for each operand asks for none.
int cmd__type_comment_begin(const cmd_comment_t* given, const void* entry, bool replace,
                            cmd__comment* out);
// The comment of one operand (mode 3 once, mode 4 naming it).  0, or 1001
// after "Command aborted.".
int cmd__type_comment_for(cmd__comment* c, const char* name, const char** comment);
// An event for a change carrying the comment.
vob_event_info_t cmd__type_event(vob_vob_h_t_struct* vob, const char* comment);
