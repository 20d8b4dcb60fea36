// view/audit_file.h - the audit file of an audited build script, format 11.
//
// Records follow each other from the file's first byte; every number is
// little-endian.  Each record starts with an 8-byte header:
//     0  2  format number, 11
//     2  2  reserved, 0
//     4  2  record length in bytes, the header included
//     6  2  record type (AuditType)
// Layouts by type:
//   access (1 repository root, 2 lookup, 5 link read, 6 named access,
//   7 create, 9 remove, 13 create, second form): 112 bytes and the name
//     8  2  name length      10  2  file type (1 file, 2 directory, 5 link)
//    12  4  mtime, s (i32)   16  4  mtime, sub-second part
//    20 16  view UUID        36 16  repository OID
//    52 16  object OID       68  8  object serial (two u32 words)
//    76 16  element OID      92  4  meta-type
//    96 16  parent OID      112  N  name (type 1 the root's path, type 5
//                                   the link's text)
//   short (3 read, 4 write, 10 truncate): 96 bytes, 8 the file type, 10
//     reserved, 12..95 as in the access layout.
//   rename (8): 8 old leaf length, 10 new leaf length, 12 view UUID, 28 old
//     parent OID, 44 new parent OID, 60 the old leaf, one separator byte
//     (NUL), then the new leaf.
//   change of OID (11): 8 view UUID, 24 old OID, 40 new OID, 56 serial,
//     64 meta-type (u32), 68 file type (u16); 70 bytes.
//   view (12): 8 name length, 10 reserved, 12 view UUID, 28 the view name.
//   marker (14): 8 marker number 0..6 (u32); 12 bytes.
// Names carry no terminator and are at most 1023 bytes.
#ifndef VIEW_AUDIT_FILE_H
#define VIEW_AUDIT_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "tbs/oid.h"

namespace view::audit {

constexpr uint16_t kFormat = 11;
constexpr size_t kHeader = 8;
constexpr size_t kAccessFixed = 112, kShortSize = 96, kRenameFixed = 61, kChoidSize = 70,
                 kViewFixed = 28, kMarkerSize = 12;
constexpr size_t kNameMax = 1023;
// The reader's block: a record longer than this is not one the view wrote.
constexpr size_t kBlock = 8096;

enum AuditType : uint16_t {
  kVobRoot = 1,
  kLookup = 2,
  kRead = 3,
  kWrite = 4,
  kReadLink = 5,
  kNamed = 6,
  kCreate = 7,
  kRename = 8,
  kRemove = 9,
  kTruncate = 10,
  kChoid = 11,
  kView = 12,
  kCreate2 = 13,
  kMarker = 14
};

// Phase markers and their display names.
enum Marker : uint32_t {
  kInitialDir = 0,
  kPredefDeps = 1,
  kBuildScript = 2,
  kMakefiles = 3,
  kJavacMarker = 4,
  kChildAvoidance = 5,
  kChildSalute = 6
};
const char* marker_name(uint32_t marker);  // null outside 0..6

// The reader's messages (printf formats for the builder's catalog).
constexpr const char* kMsgCorrupt = "Audit file corrupted - truncated?\n";
constexpr const char* kMsgFormat = "Expected audit file format %u, found %u\n";
constexpr const char* kMsgBadType = "Invalid audit entry type %u\n";
// The audit-file namer's and cleanup's messages.
constexpr const char* kMsgTooMany = "Too many 'bldr' files in \"%s\"\n";
constexpr const char* kMsgLeaving = "Leaving audit files in \"%s\"\n";

// One record, decoded.  The fields a layout lacks stay zero or empty.
struct Rec {
  uint16_t type = 0;
  uint16_t ftype = 0;
  int32_t mtime = 0;
  uint32_t mtime_sub = 0;
  tbs_uuid_t view{};
  tbs_oid_t vob{}, obj{}, elem{}, parent{};
  uint32_t serial[2] = {0, 0};
  uint32_t mtype = 0;
  std::string name;  // name, link text, view name, or a rename's old leaf
  // A rename: the new parent and leaf; a change of OID: obj is the old OID,
  // new_oid the new one.
  tbs_oid_t new_parent{}, new_oid{};
  std::string new_name;
  uint32_t marker = 0;
};

// The bytes of one record (names cut to kNameMax).
std::string encode(const Rec& r);

// Decodes the record of n bytes at p (n its length field).  0; 1001 with
// *err the message: kMsgCorrupt for a record shorter than its layout or
// with names past its end or over kNameMax, kMsgBadType for a type outside
// 1..14.
int decode(const void* p, size_t n, Rec* r, std::string* err);

// Reads an audit file from fd in blocks of kBlock bytes and hands each
// whole record to fn in order (fn's non-zero status ends the reading with
// it).  0 for an empty file or one read to its end (a torn last record is
// ignored); 1001 with *err the message for a file shorter than a header,
// of another format (kMsgFormat filled in), or with a record shorter than
// 8 bytes or longer than kBlock, or one that does not decode.  Each step
// takes a whole record or ends: the reading always progresses.
int read_file(int fd, const std::function<int(const Rec&)>& fn, std::string* err);
// As read_file, over the bytes of a file already in memory.
int read_bytes(const std::string& bytes, const std::function<int(const Rec&)>& fn,
               std::string* err);

// Every record of the audit file at path, in order (read_file's statuses;
// 1001 with *err for a file that cannot be opened).
int read_all(const std::string& path, std::vector<Rec>* out, std::string* err);

// The name of audit file seq of this host and process in dir:
// "<dir>/ba<host>.<pid, 5 digits>.<seq, 3 digits>".
std::string file_name(const std::string& dir, const std::string& host, long pid, unsigned seq);

// Creates the first free audit file of this host and process in dir,
// exclusively and with mode 0600 (never following a link): *seq from the
// number tried first (0..999) on; 0 with *path and the descriptor, open
// for reading and appending, in *fd (may be null: closed); 1001 with *err kMsgTooMany filled in
// when every number up to 999 is taken, or another failure's text.
int create_file(const std::string& dir, const std::string& host, long pid, unsigned* seq,
                std::string* path, int* fd, std::string* err);

}  // namespace view::audit

#endif  // VIEW_AUDIT_FILE_H
