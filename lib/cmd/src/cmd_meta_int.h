// cmd_meta_int.h - what the label, attribute, hyperlink and trigger
// commands share: their "cmd" catalog indexes and the directory walk.
#pragma once

#include <functional>
#include <string>

#include "cmd/cmd_utl.h"
#include "vob/vob.h"

enum {
  // labels
  CMD_LB_MSG_WK_VERIFY = 1182,
  CMD_LB_MSG_RESERVED = 1183,
  CMD_LB_MSG_CANT_CREATE = 1184,
  CMD_LB_MSG_CANT_REMOVE = 1185,
  CMD_LB_MSG_CREATED = 1186,
  CMD_LB_MSG_ALREADY = 1187,
  CMD_LB_MSG_MOVED = 1188,
  CMD_LB_MSG_REMOVED = 1189,
  CMD_LB_MSG_NO_CR = 1190,
  CMD_LB_MSG_SUM_APPLY = 1191,
  CMD_LB_MSG_SUM_NEW = 1192,
  CMD_LB_MSG_SUM_MOVED = 1193,
  CMD_LB_MSG_SUM_ALREADY = 1194,
  CMD_LB_MSG_SUM_FAILED = 1195,
  CMD_LB_MSG_SUM_REMOVE = 1196,
  CMD_LB_MSG_SUM_REMOVED = 1197,
  CMD_LB_MSG_NOT_ON_ELEM = 1198,
  CMD_LB_MSG_VISITED = 1199,
  CMD_LB_MSG_FOLLOWING = 1200,
  // attributes
  CMD_AT_MSG_TOO_BIG = 1201,
  CMD_AT_MSG_NO_BUFFER = 1202,
  CMD_AT_MSG_CANT_CREATE = 1203,
  CMD_AT_MSG_NO_ATTYPE = 1204,
  CMD_AT_MSG_FILE_OPAQUE = 1205,
  CMD_AT_MSG_VALUE_REQUIRED = 1206,
  CMD_AT_MSG_CREATED = 1207,
  CMD_AT_MSG_REMOVED = 1208,
  CMD_AT_MSG_CANT_REMOVE = 1209,
  CMD_AT_MSG_PNAME_NOT_FOUND = 1219,
  // hyperlinks
  CMD_HL_MSG_NOT_MASTER = 1211,
  CMD_HL_MSG_ADMIN_REPLICATED = 1212,
  CMD_HL_MSG_CANT_CREATE = 1213,
  CMD_HL_MSG_CREATED = 1214,
  CMD_HL_MSG_REMOVED = 1215,
  CMD_HL_MSG_CANT_REMOVE = 1216,
  // triggers
  CMD_TR_MSG_ALL = 1655,
  CMD_TR_MSG_WKF_OPTIONS = 1656,
  CMD_TR_MSG_WKF_OBJECTS = 1657,
  CMD_TR_MSG_DIR_ONLY = 1658,
  CMD_TR_MSG_ADDED_INH = 1659,
  CMD_TR_MSG_CANT_ADD_INH = 1660,
  CMD_TR_MSG_ADDED_ATT = 1661,
  CMD_TR_MSG_CANT_ADD_ATT = 1662,
  CMD_TR_MSG_REMOVED_ATT = 1663,
  CMD_TR_MSG_CANT_REMOVE_ATT = 1664,
  CMD_TR_MSG_REMOVED_INH = 1665,
  CMD_TR_MSG_CANT_REMOVE_INH = 1666,
  // tasks and providers
  CMD_CMI_MSG_TASK = 1667,
  CMD_CMI_MSG_NO_PROVIDER = 1668,
  CMD_CMI_MSG_VERSION_NOT_FOUND = 226,
  // shared
  CMD_META_MSG_CANT_OPERATE = 260,
  CMD_META_MSG_ELEM_VERSION = 227,
  CMD_META_MSG_NOT_DO = 321
};

// Longest type name the commands keep (its terminating byte included); a
// longer one is refused with a message, never cut.
constexpr size_t cmd__meta_name_max = 256;
bool cmd__meta_name_ok(const char* what, const char* name);

// The basic-services missing-operand message; 1001.
int cmd__meta_missing();
// "Cannot perform operation for <kind>: "<operand>"."; 1001.
int cmd__meta_cant_operate(vob_mtype_t kind, const char* operand);
// "<pname>@@<id>" for output, or pname when the version id is unreadable;
// the id read is left in *id when asked (empty when unreadable).
std::string cmd__meta_ext_pname(vob_vob_h_t_struct* vob, uint32_t ver, const char* pname,
                                std::string* id = nullptr);
// A version's id ("/main/3"), "?" when it cannot be read.
std::string cmd__meta_ver_id(vob_vob_h_t_struct* vob, uint32_t ver);

// One entry of a recursive walk: the element (kind 2 or 5), its pathname
// and the version the view (or the version selector) picks.
struct cmd__meta_entry {
  vob_vob_h_t_struct* vob;
  uint32_t elem;
  vob_mtype_t kind;
  uint32_t ver;  // 0 when none could be picked
  std::string pname;
};
// Walks the directory version dirver (at pname) depth first: every file and
// directory element below it, in the directory's order, each directory's
// entries before its subdirectories are walked.  `version` (null: the
// view's) picks the versions; a version that cannot be picked is reported
// to visit with ver 0.  visit returns false to mark the walk failed; slink,
// when set, is asked about each symbolic link and answers a directory
// version to walk (0: none).  false when anything failed.
bool cmd__meta_walk(
    vob_vob_h_t_struct* vob, uint32_t dirver, const std::string& pname, const char* tag,
    const char* version, const std::function<bool(const cmd__meta_entry&)>& visit,
    const std::function<uint32_t(const std::string&, vob_vob_h_t_struct**, std::string*)>& slink =
        nullptr);
