// dbk_inspect.h - what the kernel shows of an open database to the tools
// that print and check it byte by byte (tvdb): the merged dictionary, page
// zero, copies of record slots and key pages, key values and their order,
// and the layouts needed to read those bytes.  Nothing here changes the
// database; the storage layers above the kernel never need it.
//
// Numbers here are positions in the tables of the database of the call,
// counted from 0: file n, record type n, field n of the field table, set n.
// The numbers of dbk.h follow from them: record type DBK_RECORD_BASE + n,
// set DBK_SET_BASE + n, field r * DBK_FIELD_MULT + (n - first field of r).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbk/dbk.h"

// ---- Record slot header (every slot of a data file; little-endian) ----
//   OFFSET  SIZE  DESCRIPTION
//   0       i16   type word: record type in bits 0-13 (DBK_TYPE_MASK), bit
//                 14 a lock flag that is never set; a deleted slot holds
//                 the complement (negative)
//   2       8     the record's own address; in a deleted slot the next slot
//                 of the file's delete chain, 0 at its end
//   10      4     creation timestamp   (timestamped record types only)
//   14      4     update timestamp     (timestamped record types only)
// Set pointers, optional-key bits and the data fields follow at the offsets
// the dictionary gives (dbk_rec_info, dbk_set_info, dbk_member_info).
#define DBK_SLOT_TYPE 0
#define DBK_SLOT_ADDR 2
#define DBK_SLOT_CTIME 10
#define DBK_SLOT_UTIME 14
#define DBK_TYPE_MASK 0x3FFF
#define DBK_TYPE_LOCKBIT 0x4000

// ---- Set pointers (in the record slots, at the dictionary's offsets) ----
// Owner pointer, in each owner record at dbk_set_info::owner_off:
//   OFFSET  SIZE  DESCRIPTION
//   0       8     member count (unsigned)
//   8       8     address of the first member, 0 when empty
//   16      8     address of the last member, 0 when empty
//   24      4     set timestamp (timestamped sets only)
// Member pointer, in each member record at dbk_member_info::off:
//   0       8     owner address, 0 when not connected
//   8       8     previous member, 0 for the first
//   16      8     next member, 0 for the last
#define DBK_OWNER_COUNT 0
#define DBK_OWNER_FIRST 8
#define DBK_OWNER_LAST 16
#define DBK_OWNER_STAMP 24
#define DBK_MEMBER_OWNER 0
#define DBK_MEMBER_PREV 8
#define DBK_MEMBER_NEXT 16
#define DBK_MEMBER_PTR_SIZE 24

// ---- Key node (one page of a key file; little-endian) ----
//   OFFSET         SIZE   DESCRIPTION
//   0              4      time of the last write in place
//   4              i16    k, number of keys in the node
//   6              k x S  key slots (S = the key file's slot size)
//   6 + k x S      8      child page right of the last key
// Key slot:
//   0              8      child page left of this key; DBK_NODE_LEAF in a leaf
//   8              i16    key number of the key field (dbk_field_info::key_number)
//   10             len    key value in stored form (the field's length)
//   10 + len       8      address of the record
// Page 1 is the root.  A freed node is chained through its first child word
// (page zero's delete chain; DBK_NODE_LEAF ends it).
#define DBK_NODE_COUNT 4
#define DBK_NODE_SLOTS 6
#define DBK_NODE_LEAF 0xFFFFFFFFFFFFFFFFull
#define DBK_KEY_SLOT_CHILD 0
#define DBK_KEY_SLOT_NUMBER 8
#define DBK_KEY_SLOT_VALUE 10
// The deepest tree the kernel walks.
#define DBK_KEY_PATH_MAX 64

// Field flags (dbk_field_info::flags): a sort field of some set, a member of
// a group field, an unsigned number, a component of a compound key, and in
// bits 10-15 an optional key's number + 1 (0: the key is not optional).
#define DBK_FLD_SORT 0x1
#define DBK_FLD_GROUPMEM 0x2
#define DBK_FLD_UNSIGNED 0x4
#define DBK_FLD_COMPONENT 0x10
#define DBK_FLD_OPTNUM(flags) ((((uint16_t)(flags)) >> 10) & 0x3F)

// ---- The dictionary of one open database ----
// A copy: it stays valid after the database is closed.
struct dbk_file_info {
  std::string path;   // the file's path as the kernel opened it
  char kind = 0;      // 'd' data, 'k' key
  int slots = 0;      // data: record slots per page; key: m, key slots per node
  int slot_size = 0;  // bytes of a record slot or a key slot
  int page_size = 0;  // bytes of a page
};
struct dbk_rec_info {
  int file = 0;             // the data file of the record type
  int length = 0;           // slot bytes used by the type, header included
  int data_off = 0;         // first byte of the data fields (the record image)
  int first_field = 0;      // the type's first field
  int nfields = 0;          // its fields, compound keys not counted; -1 for the system record
  bool timestamps = false;  // slots carry the creation and update timestamps
};
struct dbk_field_info {
  int rec = 0;              // the record type of the field
  char type = 0;            // c s i l f F d g k (k: a compound key, built, not stored)
  char key = 'n';           // 'n' not a key, 'd' duplicates allowed, 'u' unique
  int len = 0;              // stored length; of a key, the length of its value
  int dims[3] = {0, 0, 0};  // array dimensions, 0 when unused
  int offset = 0;           // byte offset in the record slot (not for compound keys)
  int flags = 0;            // DBK_FLD_* bits
  int key_file = -1;        // key fields: the key file holding their entries
  int key_number = 0;       // key fields: the key number in their entries
  int first_comp = 0;       // compound keys: their first component (dbk_cmpkey_info)
  int ncomp = 0;            // compound keys: the number of components
};
struct dbk_cmpkey_info {
  int field = 0;    // the component field
  int key_off = 0;  // its offset in the key value
  char order = 0;   // 'a' ascending, 'd' descending
};
struct dbk_set_info {
  char order = 0;           // 'f' first, 'l' last, 'n' next, 'a' ascending, 'd' descending
  int owner = 0;            // the owner record type
  int owner_off = 0;        // owner pointer offset in the owner's slot
  int first_member = 0;     // the set's first member entry (dbk_member_info)
  int nmembers = 0;         // its member entries
  bool timestamps = false;  // owner pointers carry the set timestamp
};
struct dbk_member_info {
  int rec = 0;         // the member record type
  int off = 0;         // member pointer offset in the member's slot
  int first_sort = 0;  // its first sort field (sort_fields), in sort order
  int nsort = 0;       // its sort fields
};
struct dbk_dict_info {
  std::string name;  // the database name
  int page_size = 0;
  std::vector<dbk_file_info> files;
  std::vector<dbk_rec_info> recs;
  std::vector<dbk_field_info> fields;
  std::vector<dbk_cmpkey_info> cmpkeys;
  std::vector<dbk_set_info> sets;
  std::vector<dbk_member_info> members;
  std::vector<int> sort_fields;  // fields of the member records, by member entry
};
int dbk_inspect_dict(dbk_dict_info* out, dbk_task_t* task, int dbn);

// ---- Page zero of a file, as the kernel holds it (read when not loaded) ----
struct dbk_page_zero_info {
  uint64_t next = 0;    // data: the next slot never used; key: the next page never used
  uint64_t dchain = 0;  // delete-chain head; data: 0 when empty, key: DBK_NODE_LEAF
  uint32_t tstamp = 0;  // the file's timestamp counter
};
int dbk_inspect_page_zero(int file, dbk_page_zero_info* out, dbk_task_t* task, int dbn);

// ---- Stored bytes, through the page cache ----
// The whole record slot at an address of a data file (the file's slot size);
// -6 for an address outside the file.
int dbk_inspect_slot(dbk_addr_t addr, std::vector<uint8_t>* bytes, dbk_task_t* task, int dbn);
// A whole page of a file (its page size); -6 for a page outside the file.
int dbk_inspect_page(int file, uint64_t page, std::vector<uint8_t>* bytes, dbk_task_t* task,
                     int dbn);

// ---- Keys ----
// The stored-form value (the field's length) that key field `field` files
// for the record whose slot bytes are given: DBK_NOT_FOUND when the slot
// holds no entry of that key (an optional key not stored, not a key field).
int dbk_inspect_key_value(int field, const uint8_t* slot, std::vector<uint8_t>* value,
                          dbk_task_t* task, int dbn);
// The order of two stored-form values of a field as the key files keep it:
// *order < 0, 0 or > 0.
int dbk_inspect_key_cmp(int field, const uint8_t* a, const uint8_t* b, int* order, dbk_task_t* task,
                        int dbn);
