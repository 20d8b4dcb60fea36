// cmd_create_int.h - what the creation commands (mkelem, mkdir, mkvob, rmvob,
// reformatvob) share: their "cmd" catalog indexes, the command frame and the
// neighbours they call whose own modules are not in this library yet.
#pragma once

#include <stdint.h>

#include <new>
#include <string>

#include "cmd_frame_int.h"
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
  return cmd__frame(name, cmd__frame_end::close_all, body);
}

// Copies text into a fixed name slot of `size` bytes.  A name that does not
// fit is refused with the basic-services "name too long" message, never cut.
bool cmd__create_slot(const char* text, size_t size, char* slot);

// The space data generators (cmd_space.cpp, cmd_dospace.cpp).
#include "cmd_space_int.h"

// ---- links, moves and removals (cmd_create_ln.cpp, cmd_remove.cpp) ----
// "cmd" catalog indexes.
enum {
  CMD_LN_MSG_MODIFY_NCO = 1701,
  CMD_LN_MSG_OTHER_VOB = 1702,
  CMD_LN_MSG_IN_LOST_FOUND = 1703,
  CMD_LN_MSG_DIR = 1704,
  CMD_LN_MSG_FILE_EXISTS = 1705,
  CMD_LN_MSG_CANT_LINK = 1706,
  CMD_LN_MSG_LINKED = 1707,
  CMD_MV_MSG_CANT_MOVE = 1708,
  CMD_MV_MSG_MOVED = 1709,
  CMD_RM_MSG_CWD = 1710,
  CMD_RM_MSG_HAS_CKOUTS = 1711,
  CMD_RM_MSG_REMOVED = 1712,
  CMD_RM_MSG_CANT_REMOVE = 1713,
  CMD_RM_MSG_CATALOGED_IN = 1714,
  CMD_RM_MSG_LOST_FOUND_ELSEWHERE = 1715,
  CMD_RM_MSG_SLINK_CAUTION = 1716,
  CMD_RM_MSG_SLINK_ENTERED = 1717,
  CMD_RM_MSG_SLINK_Q = 1718,
  CMD_RM_MSG_ELEM_CAUTION = 1719,
  CMD_RM_MSG_ELEM_COUNTS = 1720,
  CMD_RM_MSG_ELEM_COUNTS_LARGE = 1721,
  CMD_RM_MSG_ELEM_Q = 1722,
  CMD_RM_MSG_SLINK_REMOVED = 1723,
  CMD_RM_MSG_SLINK_CANT = 1724,
  CMD_RM_MSG_ELEM_REMOVED = 1725,
  CMD_RM_MSG_ELEM_CANT = 1726,
  CMD_RM_MSG_NOT_CREATOR = 1727,
  CMD_RM_MSG_PRIVILEGE = 1728,
  CMD_RM_MSG_HAS_LABELED = 1729,
  CMD_RM_MSG_HAS_ATTRS = 1730,
  CMD_RM_MSG_HAS_HLINKS = 1731,
  CMD_RM_MSG_HAS_TASKS = 1732,
  CMD_RM_MSG_NOT_BRANCH = 1893,
  CMD_RM_MSG_MAIN_BRANCH = 1894,
  CMD_RM_MSG_BRANCH_COUNTS = 1895,
  CMD_RM_MSG_BRANCH_Q = 1896,
  CMD_RM_MSG_BRANCH_REMOVED = 1897,
  CMD_RM_MSG_BRANCH_CANT = 1898,
  CMD_RM_MSG_DIR_DATA = 1899,
  CMD_RM_MSG_CKOUT = 1900,
  CMD_RM_MSG_RANGE_BRANCHES = 1901,
  CMD_RM_MSG_RANGE_BAD = 1902,
  CMD_RM_MSG_VERSION_ZERO = 1903,
  CMD_RM_MSG_CMI_WARNING = 1904,
  CMD_RM_MSG_CMI_TRACE = 1905,
  CMD_RM_MSG_VERS_REMOVED = 1906,
  CMD_RM_MSG_DATA_REMOVED = 1907,
  CMD_RM_MSG_VERS_CANT = 1908,
  CMD_RM_MSG_DATA_CANT = 1909,
  CMD_RM_MSG_BASELINE = 1910,
  CMD_RM_MSG_INTERESTING = 1911,
  CMD_RM_MSG_NOT_REMOVING = 1912,
  CMD_RM_MSG_REMOVING = 1913,
  CMD_RM_MSG_REMOVING_DATA = 1914,
  CMD_RM_MSG_VERS_Q = 1915,
  CMD_RM_MSG_DATA_Q = 1916,
  CMD_RM_MSG_NONE_LEFT = 1917,
  CMD_RM_MSG_HAS = 1918
};
// Catalog indexes of texts other modules print too.
enum {
  CMD_MSG_ABORTED = 224,
  CMD_MSG_VERSION_NOT_FOUND = 227,
  CMD_MSG_NOT_ELEMENT = 232,
  CMD_MSG_CANT_OPERATE = 260
};

// An event for a change of the repository, carrying the comment (none: no
// comment).
vob_event_info_t cmd__ln_event(vob_vob_h_t_struct* vob, const char* comment);
// A yes/no question with flags allowed (IMSG_ANSWER_*) and default dflt;
// the command's shared reads end first, so the wait holds nothing.
int cmd__ln_ask(const char* question, unsigned long allowed, unsigned long dflt);
// Splits pname into its parent ("." when empty; 1024 bytes) and leaf (256
// bytes); false after an internal-error record when it cannot.
bool cmd__ln_split(const char* pname, char* parent, char* leaf);
// The name an operand removes or moves: the operand itself (absolute, no
// trailing separators) when it is a plain pathname whose directory holds
// obj under its leaf, since an element with several names resolves to only
// one of them; else the resolved pathname.
void cmd__ln_named(const char* operand, const char* resolved, uint32_t obj, size_t size, char* out);
// The directory element a pathname names, and the version of it that a
// change goes into: the checkout in the view, else the version the view
// selects (changed in place by a privileged -nco).
struct cmd__ln_dir {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t elem = 0, ver = 0;
  bool checked_out = false;
};
int cmd__ln_dir_version(const char* dir, const char* tag, cmd__ln_dir* t);
// A name given through a directory version ("d@@/main/3/f.c") that holds
// obj under its last name: that version in *t, the last name in leaf
// (256 bytes) and the part before it in *dir_part, each when not null.
// false for any other name.
bool cmd__ln_xpn_parent(const char* name, vob_vob_h_t_struct* vob, uint32_t obj, cmd__ln_dir* t,
                        char* leaf, std::string* dir_part);
