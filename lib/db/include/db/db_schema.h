// db/db_schema.h - kernel numbers of the record types, fields, keys and
// sets that the core services use, in schema 80 (the schema templates
// vob_db_80.ddl and vob_db_54.ddl hold the whole tables).
//
// Record types 10000 to 10007, their fields and set 20000 are the same in
// both schemas.  A schema-80 record type from 10026 on is the schema-54 type
// numbered 18 lower, its fields and keys 18000 lower: DB_REC and DB_FLD map
// a schema-80 number to the handle's schema.
#pragma once

#include "db/db_handle.h"
#include "os/bytes.h"

// Records (schema 80).
enum {
  DB_REC_AREA1 = 10000,
  DB_REC_AREA2 = 10001,
  DB_REC_DBINFO = 10002,
  DB_REC_SYSTEM = 10003,
  DB_REC_STRFREE = 10004,
  DB_REC_STR = 10005,
  DB_REC_OBJ = 10006,
  DB_REC_WKOBJ = 10007,
  DB_REC_PVOB = 10023,
  DB_REC_VOB = 10024,
  DB_REC_LOCK = 10026,
  DB_REC_ATTR = 10043,
  DB_REC_DO = 10044,
  DB_REC_DO_LC = 10046,
  DB_REC_STREAM = 10020,
  DB_REC_SLINK = 10036,
  DB_REC_TYPEOID = 10025,
  DB_REC_ELEM = 10027,
  DB_REC_BRA = 10028,
  DB_REC_VER = 10029,
  DB_REC_CKOUT = 10030,
  DB_REC_CONTAINER = 10031,
  DB_REC_NSPARENT = 10033,
  DB_REC_NSDIR = 10034,
  DB_REC_NSENT = 10035,
  DB_REC_TYPE = 10037,
  DB_REC_VIEW = 10054,
  DB_REC_SUPERTYPE = 10038,
  DB_REC_TYPE_ATYPE = 10042,
  DB_REC_LABEL = 10050,
  DB_REC_OPLOG = 10063,
  DB_REC_ATYPE = 10039,
  DB_REC_ENUM = 10040,
  DB_REC_BOUNDS = 10041,
  DB_REC_EVENT = 10032,
  DB_REC_TRTYPE = 10057,
  DB_REC_TRATTACH = 10058,
  DB_REC_HLTYPE = 10051,
  DB_REC_HLINK = 10052,
  DB_REC_ARROW = 10053,
  DB_REC_RPTYPE = 10059,
  DB_REC_REPLICA = 10060,
  DB_REC_EPOCH = 10061,
  DB_REC_EXPORT = 10062,
};

// Fields and keys (schema 80).
enum {
  DB_FLD_AREA_NEXT_TID = 0,
  DB_FLD_AREA_LOCK = 1,  // field positions: record 10000 or 10001
  DB_FLD_DBINFO_GEN_NUM = 2000,
  DB_FLD_DBINFO_THIS_REPLICA = 2001,
  DB_FLD_DBINFO_REPLICATED = 2002,
  DB_FLD_DBINFO_SEQ0 = 2003,
  DB_FLD_STRFREE_SIZE = 4000,
  DB_FLD_STRFREE_OFFSET = 4001,
  DB_FLD_STR_LEN = 5000,
  DB_FLD_STR_HASH = 5001,
  DB_FLD_STR_REFCOUNT = 5002,
  DB_FLD_STR_OVF_OFFSET = 5003,
  DB_FLD_STR_ID = 5004,
  DB_FLD_STR_HEAD = 5005,
  DB_FLD_OBJ_OID = 6000,
  DB_FLD_OBJ_OID_HASH = 6001,
  DB_FLD_OBJ_MTYPE = 6002,
  DB_FLD_OBJ_NAME = 6003,
  DB_FLD_OBJ_TYPE = 6004,
  DB_FLD_OBJ_DBID = 6005,
  DB_FLD_WKOBJ_ID = 7000,
  DB_FLD_WKOBJ_DBID = 7001,
  DB_FLD_PVOB_ROOT_ACTIVITY = 23000,
  DB_FLD_PVOB_COMPONENT_FOLDER = 23001,
  DB_FLD_PVOB_UUID0 = 23002,
  DB_FLD_VOB_DBID = 24000,
  DB_FLD_VOB_ACL_ENFORCEMENT = 24001,
  DB_FLD_VOB_MIN_CLIENT_FL = 24002,
  DB_FLD_VOB_OWNER = 24003,
  DB_FLD_VOB_GROUP = 24004,
  DB_FLD_VOB_GROUPS = 24005,
  DB_FLD_VOB_EVIL_TWIN_MODE = 24006,
  DB_FLD_VOB_EVIL_TWIN_FLAG = 24007,
  DB_FLD_LOCK_DBID = 26000,
  DB_FLD_LOCK_USERS_STRID = 26001,
  DB_FLD_LOCK_FLAGS = 26002,
  DB_FLD_ATTR_DBID = 43000,
  DB_FLD_ATTR_ATYPE = 43001,
  DB_FLD_ATTR_OBJ = 43002,
  DB_FLD_ATTR_ELEM = 43003,
  DB_FLD_ATTR_BRA = 43004,
  DB_FLD_ATTR_ORDER = 43005,
  DB_FLD_ATTR_HASH = 43006,
  DB_FLD_ATTR_LEN = 43007,
  DB_FLD_ATTR_OVF = 43008,
  DB_FLD_ATTR_INLINE = 43009,
  DB_FLD_ATTR_OBJ_KEY = 43010,
  DB_FLD_ATTR_VER_VALUE_KEY = 43011,
  DB_FLD_ATTR_OBJ_VALUE_KEY = 43012,
  DB_FLD_ATTR_VER_KEY = 43013,
  DB_FLD_EVENT_DBID = 32000,
  DB_FLD_EVENT_OBJ = 32001,
  DB_FLD_EVENT_SEC_OBJ = 32002,
  DB_FLD_EVENT_REF_OBJ = 32003,
  DB_FLD_EVENT_TIME_LO = 32004,
  DB_FLD_EVENT_TIME_HI = 32005,
  DB_FLD_EVENT_KIND = 32006,
  DB_FLD_EVENT_OP = 32007,
  DB_FLD_EVENT_NAMES = 32008,
  DB_FLD_EVENT_HOST = 32009,
  DB_FLD_EVENT_COMMENT = 32010,
  DB_FLD_EVENT_TIME_KEY = 32011,
  DB_FLD_EVENT_SEC_OBJ_KEY = 32012,
  DB_FLD_EVENT_OBJ_KEY = 32013,
  DB_FLD_TRTYPE_DBID = 57000,
  DB_FLD_TRTYPE_OPS = 57001,
  DB_FLD_TRTYPE_ALL = 57002,
  DB_FLD_TRTYPE_FLAGS = 57003,
  DB_FLD_TRTYPE_SCOPE = 57004,
  DB_FLD_TRTYPE_NAMES = 57005,
  DB_FLD_TRTYPE_RESTRICTIONS = 57006,
  DB_FLD_TRTYPE_ACTIONS = 57007,
  DB_FLD_TRTYPE_ALL_KEY = 57008,
  DB_FLD_TRATTACH_OBJ = 58000,
  DB_FLD_TRATTACH_TRTYPE = 58001,
  DB_FLD_TRATTACH_LIST = 58002,
  DB_FLD_TRATTACH_OBJ_KEY = 58003,
  DB_FLD_TRATTACH_TRTYPE_KEY = 58004,
  DB_FLD_HLTYPE_DBID = 51000,
  DB_FLD_HLTYPE_INFO1 = 51001,
  DB_FLD_HLTYPE_TEXT1 = 51002,
  DB_FLD_HLTYPE_TEXT2 = 51003,
  DB_FLD_HLTYPE_INFO2 = 51004,
  DB_FLD_HLTYPE_INFO3 = 51005,
  DB_FLD_HLINK_DBID = 52000,
  DB_FLD_HLINK_HOBJ = 52001,
  DB_FLD_HLINK_OOBJ = 52002,
  DB_FLD_HLINK_OOBJ_VOB_OID = 52003,
  DB_FLD_HLINK_OOBJ_OID = 52004,
  DB_FLD_HLINK_HOBJ_IS_FROM = 52005,
  DB_FLD_HLINK_HOBJ_KEY = 52006,
  DB_FLD_HLINK_OOBJ_KEY = 52007,
  DB_FLD_ARROW_DBID = 53000,
  DB_FLD_ARROW_HLTYPE = 53001,
  DB_FLD_ARROW_HLINK_OID = 53002,
  DB_FLD_ARROW_HASH = 53003,
  DB_FLD_ARROW_OOBJ = 53004,
  DB_FLD_ARROW_HOBJ_VOB_OID = 53005,
  DB_FLD_ARROW_HOBJ_OID = 53006,
  DB_FLD_ARROW_HOBJ_IS_FROM = 53007,
  DB_FLD_ARROW_OOBJ_KEY = 53008,
  DB_FLD_RPTYPE_DBID = 59000,
  DB_FLD_RPTYPE_VALUE = 59001,
  DB_FLD_RPTYPE_ENTRIES = 59002,
  DB_FLD_REPLICA_DBID = 60000,
  DB_FLD_REPLICA_HOST = 60001,
  DB_FLD_REPLICA_VALUE = 60002,
  DB_FLD_REPLICA_VALUE_COPY = 60003,
  DB_FLD_EPOCH_ROW = 61000,
  DB_FLD_EPOCH_COL = 61001,
  DB_FLD_EPOCH_VALUE = 61002,
  DB_FLD_EPOCH_KEY = 61003,
  // Schema 54 keeps the export time in one word: its column, value and key
  // are one number lower (db__replica.cpp maps them).
  DB_FLD_EXPORT_REPLICA = 62000,
  DB_FLD_EXPORT_TIME_LO = 62001,
  DB_FLD_EXPORT_TIME_HI = 62002,
  DB_FLD_EXPORT_COL = 62003,
  DB_FLD_EXPORT_VALUE = 62004,
  DB_FLD_EXPORT_KEY = 62005,
  DB_FLD_ATYPE_DBID = 39000,
  DB_FLD_ATYPE_DEFAULT = 39001,
  DB_FLD_ATYPE_VALUE_TYPE = 39002,
  DB_FLD_ATYPE_CONSTRAINT = 39003,
  DB_FLD_ATYPE_INFO = 39004,
  DB_FLD_ENUM_ATYPE = 40000,
  DB_FLD_ENUM_VALUE = 40001,
  DB_FLD_ENUM_INDEX = 40002,
  DB_FLD_ENUM_KEY = 40003,
  DB_FLD_BOUNDS_ATYPE = 41000,
  DB_FLD_BOUNDS_LOWER = 41001,
  DB_FLD_BOUNDS_UPPER = 41002,
  DB_FLD_BOUNDS_LOWER_KIND = 41003,
  DB_FLD_BOUNDS_UPPER_KIND = 41004,
  DB_FLD_OBJ_ROLEMAP = 6006,
  DB_FLD_OBJ_OWNER_SID = 6014,
  DB_FLD_OBJ_GROUP_SID = 6015,
  DB_FLD_TYPEOID_OID = 25000,
  DB_FLD_TYPEOID_HASH = 25001,
  DB_FLD_TYPEOID_TYPE = 25002,
  DB_FLD_ELEM_DBID = 27000,
  DB_FLD_ELEM_INFO = 27001,
  DB_FLD_ELEM_INFO_COUNT = 27002,
  DB_FLD_BRA_DBID = 28000,
  DB_FLD_BRA_TYPE = 28001,
  DB_FLD_BRA_ELEM = 28002,
  DB_FLD_BRA_PARENT = 28003,
  DB_FLD_BRA_SPROUT_VER = 28004,
  DB_FLD_BRA_NEXT_GEN = 28005,
  DB_FLD_BRA_SUB_KEY = 28006,
  DB_FLD_BRA_NAMED_KEY = 28007,
  DB_FLD_VER_DBID = 29000,
  DB_FLD_VER_ELEM = 29001,
  DB_FLD_VER_BRA = 29002,
  DB_FLD_VER_GEN = 29003,
  DB_FLD_VER_CONTAINER = 29004,
  DB_FLD_VER_CTIME_SEC = 29006,
  DB_FLD_VER_CTIME_USEC = 29007,
  DB_FLD_VER_CKOUT = 29008,
  DB_FLD_VER_BRA_GEN_KEY = 29009,
  DB_FLD_CKOUT_VER = 30000,
  DB_FLD_CKOUT_ELEM = 30001,
  DB_FLD_CKOUT_BRA = 30002,
  DB_FLD_CKOUT_PRED_GEN = 30003,
  DB_FLD_CKOUT_VIEW = 30004,
  DB_FLD_CKOUT_RESERVED = 30005,
  DB_FLD_CKOUT_INFO = 30006,
  DB_FLD_CKOUT_BRA_VIEW_KEY = 30007,
  DB_FLD_CKOUT_ELEM_VIEW_KEY = 30008,
  DB_FLD_CONTAINER_DBID = 31000,
  DB_FLD_CONTAINER_PNAME = 31001,
  DB_FLD_CONTAINER_REFCOUNT = 31002,
  DB_FLD_NSPARENT_OBJ = 33000,
  DB_FLD_NSPARENT_DIRELEM = 33001,
  DB_FLD_NSPARENT_DIRVER = 33002,
  DB_FLD_NSPARENT_COUNT = 33003,
  DB_FLD_NSPARENT_KEY = 33004,
  DB_FLD_NSDIR_DBID = 34000,
  DB_FLD_NSDIR_NEXT = 34001,
  DB_FLD_NSENT_DIRVER = 35000,
  DB_FLD_NSENT_NUMBER = 35001,
  DB_FLD_NSENT_NAME_HASH = 35002,
  DB_FLD_NSENT_OBJ = 35003,
  DB_FLD_NSENT_FOLD_HASH = 35004,
  DB_FLD_NSENT_DIRELEM = 35005,
  DB_FLD_NSENT_NAME_LEN = 35006,
  DB_FLD_NSENT_NAME_OVF = 35007,
  DB_FLD_NSENT_NAME_HEAD = 35008,
  DB_FLD_NSENT_NAME_KEY = 35009,
  DB_FLD_NSENT_NUMBER_KEY = 35010,
  DB_FLD_NSENT_TWIN_KEY = 35011,
  DB_FLD_NSENT_FOLD_KEY = 35012,
  DB_FLD_SLINK_DBID = 36000,
  DB_FLD_SLINK_TEXT = 36001,
  DB_FLD_TYPE_DBID = 37000,
  DB_FLD_TYPE_INFO_A = 37001,
  DB_FLD_TYPE_MTYPE = 37002,
  DB_FLD_TYPE_INFO_B = 37003,
  DB_FLD_TYPE_TEXT = 37004,
  DB_FLD_TYPE_KIND_KEY = 37005,
  DB_FLD_SUPERTYPE_TYPE = 38000,
  DB_FLD_SUPERTYPE_SUPER = 38001,
  DB_FLD_SUPERTYPE_INDEX = 38002,
  DB_FLD_SUPERTYPE_KEY = 38003,
  DB_FLD_TYPE_ATYPE_TYPE = 42000,
  DB_FLD_TYPE_ATYPE_ATYPE = 42001,
  DB_FLD_TYPE_ATYPE_KEY = 42002,
  DB_FLD_LABEL_TYPE = 50000,
  DB_FLD_LABEL_ELEM = 50001,
  DB_FLD_LABEL_BRA = 50002,
  DB_FLD_LABEL_VER = 50003,
  DB_FLD_LABEL_ORDER = 50004,
  DB_FLD_LABEL_TYPE_KEY = 50005,
  DB_FLD_LABEL_VER_KEY = 50006,
  DB_FLD_OPLOG_NUMBER = 63000,
  DB_FLD_OPLOG_TIME_LO = 63001,
  DB_FLD_OPLOG_TIME_HI = 63002,
  DB_FLD_OPLOG_OP_TIME_LO = 63003,
  DB_FLD_OPLOG_OP_TIME_HI = 63004,
  DB_FLD_OPLOG_REPLICA = 63005,
  DB_FLD_OPLOG_ID = 63006,
  DB_FLD_OPLOG_CR = 63007,
  DB_FLD_OPLOG_EVENT0 = 63008,
  DB_FLD_OPLOG_DATA_LEN = 63009,
  DB_FLD_OPLOG_EVENT_COUNT = 63010,
  DB_FLD_OPLOG_EVENTS = 63011,
  DB_FLD_OPLOG_DATA = 63012,
  DB_FLD_OPLOG_ID_KEY = 63013,
};

// Sets.
enum { DB_SET_SYSTEM_DBINFO = 20000 };

// Record images are exchanged with the kernel in buffers of DB_IMAGE_MAX
// bytes; an open refuses a dictionary whose records the core uses are
// larger (db__layout_check).
#define DB_IMAGE_MAX 256

// The schema-54 number of a schema-80 record type or field.
inline int DB_REC(const db_handle_t* h, int rec80) {
  return DB_IS_54(h) && rec80 >= 10026 ? rec80 - 18 : rec80;
}
inline int DB_FLD(const db_handle_t* h, int fld80) {
  return DB_IS_54(h) && fld80 >= 26000 ? fld80 - 18000 : fld80;
}

// Where the open database's dictionary places a field (a schema-80
// number, mapped to the handle's schema) in its record's image, and how
// long it is; a record type's image size.  Record images are built and
// taken apart only through these, never at offsets of their own.  A field
// the dictionary lacks ends the call as a kernel failure.
int db__fld_len(db_handle_t* h, int fld80);
// A kernel field's place as the table before the layout's map holds it.
struct db_fld_place {
  int fld, off, len;
};
enum { DB_FLD_PLACES = 512 };
// Fields of one record are consecutive and records 1000 apart.
inline unsigned db__fld_place_slot(int fld) {
  return (unsigned)(fld + fld / 1000 * 37) % DB_FLD_PLACES;
}
int db__fld_off_slow(db_handle_t* h, int fld80);
inline int db__fld_off(db_handle_t* h, int fld80) {
  const int fld = DB_FLD(h, fld80);
  if (h->fld_places) {
    const db_fld_place& e = h->fld_places[db__fld_place_slot(fld)];
    if (e.fld == fld) return e.off;
  }
  return db__fld_off_slow(h, fld80);
}
int db__rec_len(db_handle_t* h, int rec80);
// At open: 0 when every record type the core services use fits an image
// buffer; else 1 with the reason printed.  Forgets the cached layout of a
// closed handle.
int db__layout_check(db_handle_t* h);
void db__layout_forget(db_handle_t* h);
// Frees the places of objects' records a handle kept (db__obj_memo.cpp).
void db__obj_memo_forget(db_handle_t* h);

// Little-endian access to record images.
inline uint32_t db__get32(const uint8_t* p) {
  return os_le32(p);
}
inline uint64_t db__get64(const uint8_t* p) {
  return os_le64(p);
}
inline void db__put32(uint8_t* p, uint32_t v) {
  os_put_le32(p, v);
}
inline void db__put64(uint8_t* p, uint64_t v) {
  os_put_le64(p, v);
}

// Bytes of a string id wherever one is stored outside a record field: key
// components, the id arrays kept in strings.  Schema 53 keeps them 32 bits.
#define DB_SID_BYTES DBK_STRING_ID_BYTES
inline uint64_t db__get_sid(const uint8_t* p) {
  return DB_SID_BYTES == 4 ? os_le32(p) : os_le64(p);
}
// Stores an id at DB_SID_BYTES; one too wide for it ends the call.
void db__put_sid(db_handle_t* h, uint8_t* p, uint64_t v);

// A field read and written at the width the dictionary gives it (4 or 8
// bytes).  A value that does not fit a 4-byte field ends the call and dooms
// the transaction: an id is never truncated.
uint64_t db__get_fld(db_handle_t* h, const uint8_t* img, int fld80);
void db__put_fld(db_handle_t* h, uint8_t* img, int fld80, uint64_t v);
