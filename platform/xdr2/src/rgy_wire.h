// rgy_wire.h - the records of the registry service, tvrgyd (private).
//
// A connection carries requests and their answers in turn.  Every record
// is a 16-byte head and a body, all fields little-endian:
//
//   offset  size  field
//   0       4     version, kWireVersion
//   4       4     body length in bytes (at most kRequestCap or kAnswerCap)
//   8       4     call number (request) or status (answer)
//   12      4     number of items in the body
//   16      ...   the items
//
// An item is a 4-byte length and that many bytes; the length 0xffffffff is
// a null text and has no bytes.  A number is a 4-byte item (int32), a
// cursor an 8-byte item.  An entry is one item holding its class (4), its
// field mask (4: bit n for field n) and, for each field of the mask in
// increasing order, a 4-byte length and the field's bytes.
//
// Requests (items in order) and what their answers carry after the first
// answer item, which is always the detail text of a failure ("" on success):
//   1  add entry          class, entry
//   2  remove entry       class, entry
//   3  remove by string   class, region (text or null), field, text
//   4  check tag priv     kind, password (text or null)
//   5  set tag password   password
//   6  change server type type
//   7  get entry          class, region, cursor, max     -> cursor, ended, entries
//   8  find by string     class, region, field, text, cursor, max
//                                                        -> cursor, ended, entries
//   9  close cursor       cursor
//   10 status             -                              -> pid, uid, connections, socket
// "ended" is 1 when the search has no more entries: the service has closed
// its cursor already, and the client answers the next call on it itself.
// A record that breaks these rules is answered with RGY_ST_BAD_ARG (its
// detail says why) and the connection is closed.
#ifndef XDR2_RGY_WIRE_H
#define XDR2_RGY_WIRE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "rgy_store.h"

namespace rgy {
namespace wire {

constexpr uint32_t kWireVersion = 1;
constexpr size_t kHeadSize = 16;
constexpr uint32_t kRequestCap = 64 * 1024;       // the largest entry fits with room to spare
constexpr uint32_t kAnswerCap = 8 * 1024 * 1024;  // a batch of kBatchMax full entries
constexpr int32_t kBatchMax = 256;                // entries per answer at most
constexpr uint32_t kNull = 0xffffffffu;

enum Call : uint32_t {
  kAdd = 1,
  kRemoveEntry = 2,
  kRemoveByString = 3,
  kChkTagPriv = 4,
  kSetTagPassword = 5,
  kChangeServerType = 6,
  kGetEntry = 7,
  kFindByString = 8,
  kCloseCursor = 9,
  kStatus = 10,
};

struct Item {
  bool null = false;
  std::string bytes;
};

struct Record {
  uint32_t word = 0;  // call or status
  std::vector<Item> items;
};

// Builds a record's bytes.
class Writer {
 public:
  explicit Writer(uint32_t word) : word_(word) {}
  Writer& i32(int32_t v);
  Writer& u64(uint64_t v);
  Writer& text(const char* t);  // null: the null text
  Writer& text(const std::string& t) { return text(t.c_str()); }
  Writer& entry(const rgy_entry_s& e);
  // The whole record: head and body.
  std::string finish() const;
  size_t body_size() const { return body_.size(); }

 private:
  uint32_t word_;
  uint32_t count_ = 0;
  std::string body_;
};

// Checks a head (kHeadSize bytes): 0 with the body length, or
// RGY_ST_BAD_ARG with the reason (wrong version, body over cap).
int32_t read_head(const uint8_t* head, uint32_t cap, uint32_t* body_len, std::string* why);
// Parses a whole record (head and body, n bytes): 0 or RGY_ST_BAD_ARG.
int32_t read_record(const uint8_t* data, size_t n, uint32_t cap, Record* r, std::string* why);

// Item readers: 0, or RGY_ST_BAD_ARG naming the item.
int32_t get_i32(const Record& r, size_t i, int32_t* v, std::string* why);
int32_t get_u64(const Record& r, size_t i, uint64_t* v, std::string* why);
// A text item; *null tells the null text apart when the caller allows one.
int32_t get_text(const Record& r, size_t i, std::string* v, bool* null, std::string* why);
// An entry item, every field checked as rgy_setstring_in_entry would.
int32_t get_entry(const Record& r, size_t i, rgy_entry_s* e, std::string* why);

// Checks that a request names a known call with the items it takes, each
// of its kind: 0 or RGY_ST_BAD_ARG.
int32_t check_request(const Record& r, std::string* why);

}  // namespace wire
}  // namespace rgy

#endif  // XDR2_RGY_WIRE_H
