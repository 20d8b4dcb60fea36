// cmd_create_int.h - what the creation commands (mkelem, mkdir, mkvob, rmvob,
// reformatvob) share: their "cmd" catalog indexes, the command frame and the
// neighbours they call whose own modules are not in this library yet.
#pragma once

#include <stdint.h>

#include <new>

#include "cmd_utl_int.h"
#include "cmd/cmd_tag.h"
#include "cmi/cmi_session.h"
#include "cmi/cmi_status.h"
#include "ks/clp.h"
#include "tbs/log.h"
#include "vob/vob.h"

// "cmd" catalog indexes of the creation commands.
enum {
  CMD_CR_MSG_LT_CLIENT = 1523,
  CMD_CR_MSG_TCOMMENT = 1559,
  CMD_CR_MSG_NO_WKF_PVOB = 1524,
  CMD_CR_MSG_WKF_PVOB_EXISTS = 1525,
  CMD_CR_MSG_NIL_GPATH = 1526,
  CMD_CR_MSG_TAG_IS_STG = 1527,
  CMD_CR_MSG_REMOTE_BLOCK = 1528,
  CMD_CR_MSG_CANT_CREATE_VOB = 1529,
  CMD_CR_MSG_CREATED_VOB = 1530,
  CMD_CR_MSG_HOST_PATH = 1531,
  CMD_CR_MSG_GLOBAL_PATH = 1532,
  CMD_CR_MSG_NO_GPATH_REGION = 1533,
  CMD_CR_MSG_SCHEMA = 1534,
  CMD_CR_MSG_FLEVEL = 1535,
  CMD_CR_MSG_BACKUP = 1536,
  CMD_CR_MSG_TAG_NOT_FOUND = 1537,
  CMD_CR_MSG_WKF_UNKNOWN = 1538,
  CMD_CR_MSG_WKF_HOLDS = 1539,
  CMD_CR_MSG_RMVOB_Q = 1540,
  CMD_CR_MSG_STILL_MASTERS = 1541,
  CMD_CR_MSG_REMOVED_VOB = 1542,
  CMD_CR_MSG_RMVOB_TROUBLE = 1543,
  CMD_CR_MSG_IN_VIEW = 1544,
  CMD_CR_MSG_DUMP_DIR_LOAD = 1545,
  CMD_CR_MSG_SCHEMA_DUMP = 1546,
  CMD_CR_MSG_REFORMAT_BACKUP = 1547,
  CMD_CR_MSG_REFORMAT_TIME = 1548,
  CMD_CR_MSG_SPACE_LEFT = 1549,
  CMD_CR_MSG_SPACE_NEEDED = 1550,
  CMD_CR_MSG_SPACE_DUMP = 1551,
  CMD_CR_MSG_SPACE_OLD_DB = 1552,
  CMD_CR_MSG_REFORMAT_Q = 1553,
  CMD_CR_MSG_DUMP_TROUBLE = 1554,
  CMD_CR_MSG_DUMPED = 1555,
  CMD_CR_MSG_LOAD_TROUBLE = 1556,
  CMD_CR_MSG_LOADED = 1557,
  CMD_CR_MSG_UNLOCKED = 1560,
  CMD_CR_MSG_CHECK_TAG = 1561,
  CMD_CR_MSG_TAG_FOUND = 1562,
  CMD_CR_MSG_TAG_MISSING = 1563,
  CMD_CR_MSG_USE_MKTAG = 1564,
  CMD_CR_MSG_TAG_INFO = 1565,
  CMD_CR_MSG_NO_VERSION = 1566,
  CMD_CR_MSG_MK_PARENT = 1567,
  CMD_CR_MSG_FOLLOW_LINK = 1568,
  CMD_CR_MSG_ENTRY_EXISTS = 1570,
  CMD_CR_MSG_CANT_CREATE = 1572,
  CMD_CR_MSG_DIR_NOT_CO = 1573,
  CMD_CR_MSG_CO_PARENT = 1574,
  CMD_CR_MSG_NO_SRFM = 1575,
  CMD_CR_MSG_CANT_CO = 1577,
  CMD_CR_MSG_NO_AUTO_CI = 1578,
  CMD_CR_MSG_DIR_CI = 1579,
  CMD_CR_MSG_DIR_EXISTS = 1580,
  CMD_CR_MSG_PROMPT = 1581,
  CMD_CR_MSG_CANT_RM_PRIVATE = 1582,
  CMD_CR_MSG_CANT_MV_PRIVATE = 1583,
  CMD_CR_MSG_MOVED_PRIVATE = 1584,
  CMD_CR_MSG_CANT_CREATE_DIR = 1585,
  CMD_CR_MSG_NOT_BACK = 1586,
  CMD_CR_MSG_CREATED_DIR = 1587,
  CMD_CR_MSG_CREATED = 1588,
  CMD_CR_MSG_MADE_WRITABLE = 1589,
  CMD_CR_MSG_CANT_WRITABLE = 1590,
  CMD_CR_MSG_CHECKED_OUT = 1591,
  CMD_CR_MSG_ACTIVITY = 1592,
  CMD_CR_MSG_CANT_CI = 1593,
  CMD_CR_MSG_CHECKED_IN = 1594,
  CMD_CR_MSG_CANT_MV_DIR = 1595,
  CMD_CR_MSG_DIR_NOT_BACK = 1596,
  CMD_CR_MSG_CANT_MV_ENTRY = 1597,
  CMD_CR_MSG_CANT_RM_DIR = 1598,
  CMD_CR_MSG_NO_REGION = 1599,
  CMD_CR_MSG_BAD_PASSWORD = 1600,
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
// The space data of a storage directory (the space reports' module).
int cmd_space_gen_space_list(const char* hpath, int is_vob);
int cmd_dospace_generation(stg_area_t area, const char* hpath);
}
