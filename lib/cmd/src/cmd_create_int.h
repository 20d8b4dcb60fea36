// cmd_create_int.h - what the creation commands (mkelem, mkdir, mkvob, rmvob,
// reformatvob) share: their "cmd" catalog indexes, the command frame and the
// neighbours they call whose own modules are not in this library yet.
#pragma once

#include <stdint.h>

#include <new>

#include "cmd_utl_int.h"
#include "cmd/cmd_tag.h"
#include "ks/clp.h"
#include "tbs/log.h"
#include "vob/vob.h"

// "cmd" catalog indexes of the creation commands.
enum {
  CMD_CR_MSG_LT_CLIENT = 1100,
  CMD_CR_MSG_TCOMMENT = 1559,
  CMD_CR_MSG_NO_WKF_PVOB = 1102,
  CMD_CR_MSG_WKF_PVOB_EXISTS = 1103,
  CMD_CR_MSG_NIL_GPATH = 1104,
  CMD_CR_MSG_TAG_IS_STG = 1105,
  CMD_CR_MSG_REMOTE_BLOCK = 1106,
  CMD_CR_MSG_CANT_CREATE_VOB = 1107,
  CMD_CR_MSG_CREATED_VOB = 1108,
  CMD_CR_MSG_HOST_PATH = 1109,
  CMD_CR_MSG_GLOBAL_PATH = 1110,
  CMD_CR_MSG_NO_GPATH_REGION = 1111,
  CMD_CR_MSG_SCHEMA = 1112,
  CMD_CR_MSG_FLEVEL = 1113,
  CMD_CR_MSG_BACKUP = 1114,
  CMD_CR_MSG_TAG_NOT_FOUND = 1115,
  CMD_CR_MSG_WKF_UNKNOWN = 1116,
  CMD_CR_MSG_WKF_HOLDS = 1117,
  CMD_CR_MSG_RMVOB_Q = 1118,
  CMD_CR_MSG_STILL_MASTERS = 1119,
  CMD_CR_MSG_REMOVED_VOB = 1120,
  CMD_CR_MSG_RMVOB_TROUBLE = 1121,
  CMD_CR_MSG_IN_VIEW = 1122,
  CMD_CR_MSG_DUMP_DIR_LOAD = 1123,
  CMD_CR_MSG_SCHEMA_DUMP = 1124,
  CMD_CR_MSG_REFORMAT_BACKUP = 1125,
  CMD_CR_MSG_REFORMAT_TIME = 1126,
  CMD_CR_MSG_SPACE_LEFT = 1127,
  CMD_CR_MSG_SPACE_NEEDED = 1128,
  CMD_CR_MSG_SPACE_DUMP = 1129,
  CMD_CR_MSG_SPACE_OLD_DB = 1130,
  CMD_CR_MSG_REFORMAT_Q = 1131,
  CMD_CR_MSG_DUMP_TROUBLE = 1132,
  CMD_CR_MSG_DUMPED = 1133,
  CMD_CR_MSG_LOAD_TROUBLE = 1134,
  CMD_CR_MSG_LOADED = 1135,
  CMD_CR_MSG_UNLOCKED = 1136,
  CMD_CR_MSG_CHECK_TAG = 1137,
  CMD_CR_MSG_TAG_FOUND = 1138,
  CMD_CR_MSG_TAG_MISSING = 1139,
  CMD_CR_MSG_USE_MKTAG = 1140,
  CMD_CR_MSG_TAG_INFO = 1141,
  CMD_CR_MSG_NO_VERSION = 1142,
  CMD_CR_MSG_MK_PARENT = 1143,
  CMD_CR_MSG_FOLLOW_LINK = 1144,
  CMD_CR_MSG_ENTRY_EXISTS = 1145,
  CMD_CR_MSG_CANT_CREATE = 1146,
  CMD_CR_MSG_DIR_NOT_CO = 1147,
  CMD_CR_MSG_CO_PARENT = 1148,
  CMD_CR_MSG_NO_SRFM = 1149,
  CMD_CR_MSG_CANT_CO = 1150,
  CMD_CR_MSG_NO_AUTO_CI = 1151,
  CMD_CR_MSG_DIR_CI = 1152,
  CMD_CR_MSG_DIR_EXISTS = 1153,
  CMD_CR_MSG_PROMPT = 1154,
  CMD_CR_MSG_CANT_RM_PRIVATE = 1155,
  CMD_CR_MSG_CANT_MV_PRIVATE = 1156,
  CMD_CR_MSG_MOVED_PRIVATE = 1157,
  CMD_CR_MSG_CANT_CREATE_DIR = 1158,
  CMD_CR_MSG_NOT_BACK = 1159,
  CMD_CR_MSG_CREATED_DIR = 1160,
  CMD_CR_MSG_CREATED = 1161,
  CMD_CR_MSG_MADE_WRITABLE = 1162,
  CMD_CR_MSG_CANT_WRITABLE = 1163,
  CMD_CR_MSG_CHECKED_OUT = 1164,
  CMD_CR_MSG_ACTIVITY = 1165,
  CMD_CR_MSG_CANT_CI = 1166,
  CMD_CR_MSG_CHECKED_IN = 1167,
  CMD_CR_MSG_CANT_MV_DIR = 1168,
  CMD_CR_MSG_DIR_NOT_BACK = 1169,
  CMD_CR_MSG_CANT_MV_ENTRY = 1170,
  CMD_CR_MSG_CANT_RM_DIR = 1171,
  CMD_CR_MSG_NO_REGION = 1172,
  CMD_CR_MSG_BAD_PASSWORD = 1173,
  CMD_CR_MSG_REFORMAT_NEEDED = 1373
};

constexpr int kCmdCrFailed = 1001;

// Runs body under the command's name; the repositories it opened are
// closed when it ends, and no exception leaves the export.
template <typename Body>
int cmd__create_frame(const char* name, Body body) {
  clp_push_cmd(name);
  int rc;
  try {
    rc = body();
  } catch (const std::bad_alloc&) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
    rc = 1062;
  }
  vob_ob_close_all();
  clp_pop_cmd();
  return rc;
}

// Copies text into a fixed name slot of `size` bytes.  A name that does not
// fit is refused with the basic-services "name too long" message, never cut.
bool cmd__create_slot(const char* text, size_t size, char* slot);

// ---- neighbours whose own modules are not in this library yet ----
extern "C" {
// The integration bracket (operation kinds 11 mkelem); a null session means
// no integration, and the commands then make no further integration call.
int cmi_init(int op, void** session);
int cmi_preop(void* session, const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype,
              uint32_t ver, const char* pname);
int cmi_postop(void* session, const char* view_tag, vob_vob_h_t_struct* vob, uint32_t type,
               const char* selector, uint32_t ver, const char* pname);
int cmi_commit(void* session, int abort);

// The space data of a storage directory (the space reports' module).
int cmd_space_gen_space_list(const char* hpath, int is_vob);
int cmd_dospace_generation(stg_area_t area, const char* hpath);
}

// Statuses of the integration layer that are no failure.
enum { CMD_CMI_NOT_INTEGRATED = 200016 };
