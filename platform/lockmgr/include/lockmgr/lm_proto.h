// lm_proto.h: the lock-manager wire protocol, encoded and decoded byte by byte.
//
// Every message travels over TCP on the local host as one frame. All integers
// are little-endian whatever the host; nothing here writes a struct.
//
// Request frame (client to lock manager):
//   OFFSET  SIZE  DESCRIPTION
//   0       4     u32 length: bytes that follow this field (frame size - 4)
//   4       4     u32 reserved (written 0, ignored when read)
//   8       4     u32 message type (LM_OPEN ... LM_CHECKPOINT)
//   12      4     u32 slot of the sending task; LM_HELLO puts the process id here
//   16      ...   body of the type
//
// Bodies (offsets from the start of the frame):
//   LM_HELLO      108   +16 user id, 80 bytes NUL-terminated; +96 u32 activity-file
//                       id word 0; +100 u32 word 1; +104 u32 activity-file creation time
//   LM_OPEN    20+8t    +16 i16 n announced files; +18 i16 open mode letter ('s'/'x');
//                       +20 n file identifiers of 8 bytes (two u32 words), then
//                       unfilled room up to t = all files of the task
//   LM_CLOSE   18+2n    +16 i16 n; +18 n i16 lock-manager file ids
//   LM_LOCK    20+4n    +16 i16 n; +18 n pairs {i16 file id, i16 lock letter}; 2 spare
//   LM_FREE    18+2n    +16 i16 n; +18 n i16 lock-manager file ids
//   LM_TRCOMMIT  1044   +16 transaction log path, 1025 bytes NUL-padded; 3 spare
//   LM_SETTIME     20   +16 i16 lock timeout in seconds; 2 spare
//   LM_TREND, LM_RECDONE, LM_RECFAIL, LM_CHECKPOINT: 16, no body
//
// Reply frame (lock manager to client): u32 length, then that many bytes.
//   HELLO reply  (12):        +4 u32 type 9; +8 i16 status; +10 i16 slot
//   OPEN reply   (1040+2n):   +4 u32 type 1; +8 i16 status; +10 recovery log path,
//                             1026 bytes NUL-terminated (status -5); +1036 i16
//                             recovery duty; +1038 i16 spare; +1040 n i16 file ids
//   LOCK reply   (20+8m):     +4 u32 type 3; +8 i16 status; +10 2 spare; +12 u32
//                             change clock; +16 i16 m; +18 2 spare; +20 m entries
//                             {i16 file id, 2 spare, u32 last change time};
//                (20+p):      for status -5 the log path (p bytes incl. its NUL,
//                             padded to 4) stands at +20 instead of the entries
//
// A client's round (with lm_net.h): lm_shm_lookup finds the address, lm_connect
// opens the socket, lm_encode_hello + lm_send_all greet, lm_recv_frame (body at
// most 8, 10 seconds) + lm_decode_hello_reply give the slot; OPEN and LOCK are
// sent the same way and their replies read without a time limit (body at most
// 1038 + 2t and 1036 + 8t for t files of the task); CLOSE, FREE, TRCOMMIT,
// TREND, SETTIME, RECDONE, RECFAIL and CHECKPOINT have no reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/bytes.h"

// Message types: the wire values.
enum : uint32_t {
  LM_OPEN = 1,
  LM_CLOSE = 2,
  LM_LOCK = 3,
  LM_FREE = 4,
  LM_TRCOMMIT = 5,
  LM_TREND = 6,
  LM_SETTIME = 7,
  LM_RECDONE = 8,
  LM_HELLO = 9,
  LM_RECFAIL = 11,
  LM_CHECKPOINT = 13,
};

// Reply statuses.
enum : int16_t {
  LM_ST_OK = 0,
  LM_ST_ERROR = -1,        // request names a file the task has not opened, or a bad letter
  LM_ST_REFUSED = -2,      // lock not granted within the time-out; hello: manager busy;
                           // open: files held by an exclusive open, or opened by others
                           // for an exclusive one
  LM_ST_NO_ROOM = -3,      // open: the file table (-f) is full
  LM_ST_WAIT = -4,         // wait and ask again (this manager queues instead)
  LM_ST_RECOVER = -5,      // a log file needs recovery first; its path is in the reply
  LM_ST_CHECKPOINT = -7,   // perform a checkpoint first
  LM_ST_USER_IN_USE = -8,  // hello: the user id is already connected
};

// Recovery duties of an OPEN reply.
enum : int16_t {
  LM_DUTY_FIRST_OPEN = 0,  // roll forward and empty the activity file, then RECDONE/RECFAIL
  LM_DUTY_CHECK_TAF = 1,   // recover the logs the activity file names, then RECDONE
  LM_DUTY_NONE = 2,
};

// Errors of this library (distinct from the wire statuses above).
enum : int {
  LM_OK = 0,
  LM_E_TRUNCATED = -1001,  // fewer bytes than the frame or its counts need
  LM_E_FORMAT = -1002,     // a field out of range, a wrong length or type
  LM_E_TOO_LONG = -1003,   // a frame longer than the allowed maximum, or an over-long text
  LM_E_NAME = -1004,       // an unusable lock-manager name
  LM_E_EXISTS = -1005,     // the address object is already published
  LM_E_NOENT = -1006,      // no address object under that name
  LM_E_UNTRUSTED = -1007,  // the address object belongs to another user
  LM_E_IO = -1008,         // a system call failed (errno kept)
  LM_E_CLOSED = -1009,     // the peer closed the connection
  LM_E_TIMEOUT = -1010,    // no data within the time limit
  LM_E_FAMILY = -1011,     // an address family other than IPv4 or IPv6
};

// Fixed sizes of the protocol.
constexpr size_t LM_HEADER_SIZE = 16;
constexpr size_t LM_HELLO_SIZE = 108;
constexpr size_t LM_USER_ID_SIZE = 80;  // with its NUL: at most 79 characters
constexpr size_t LM_TRCOMMIT_SIZE = 1044;
constexpr size_t LM_LOG_NAME_SIZE = 1025;  // with its NUL: at most 1024 characters
constexpr size_t LM_SETTIME_SIZE = 20;
constexpr size_t LM_SIMPLE_SIZE = 16;
constexpr size_t LM_HELLO_REPLY_SIZE = 12;
constexpr size_t LM_OPEN_REPLY_FIXED = 1040;  // before the file ids
constexpr size_t LM_REPLY_PATH_SIZE = 1026;
constexpr size_t LM_LOCK_REPLY_FIXED = 20;
constexpr int LM_MAX_COUNT = 32767;            // an i16 count
constexpr int16_t LM_TIMEOUT_FOREVER = 32767;  // SETTIME value meaning "wait without limit"

// The largest request frame a manager with room for max_files files accepts:
// an OPEN announcing every file.
size_t lm_max_request_frame(int max_files);

struct lm_lock_pair {
  int16_t file_id;  // lock-manager file id from the OPEN reply
  int16_t letter;   // 'r', 'i', 'w' or 'x'
};

struct lm_file_time {
  int16_t file_id;
  uint32_t change_time;  // last change on the manager's clock
};

// A decoded request. Only the fields of its type are filled.
struct lm_request {
  uint32_t type = 0;
  uint32_t slot = 0;                  // the process id for LM_HELLO
  std::string user_id;                // LM_HELLO
  uint32_t taf_id[2] = {0, 0};        // LM_HELLO
  uint32_t taf_time = 0;              // LM_HELLO
  char mode = 0;                      // LM_OPEN
  std::vector<uint64_t> file_idents;  // LM_OPEN: word 0 in the low half
  std::vector<int16_t> file_ids;      // LM_CLOSE, LM_FREE
  std::vector<lm_lock_pair> pairs;    // LM_LOCK
  std::string log_name;               // LM_TRCOMMIT
  int16_t timeout = 0;                // LM_SETTIME
};

// Encoders append a whole frame (length field included) to out, replacing its
// contents. They return LM_OK or LM_E_FORMAT / LM_E_TOO_LONG for arguments
// that do not fit their fields.
int lm_encode_hello(uint32_t pid, const std::string& user_id, uint32_t taf_w0, uint32_t taf_w1,
                    uint32_t taf_time, std::vector<uint8_t>& out);
// total_files >= count: the frame keeps room for all files of the task.
int lm_encode_open(uint32_t slot, char mode, const uint64_t* idents, int count, int total_files,
                   std::vector<uint8_t>& out);
int lm_encode_close(uint32_t slot, const int16_t* ids, int count, std::vector<uint8_t>& out);
int lm_encode_free(uint32_t slot, const int16_t* ids, int count, std::vector<uint8_t>& out);
int lm_encode_lock(uint32_t slot, const lm_lock_pair* pairs, int count, std::vector<uint8_t>& out);
int lm_encode_trcommit(uint32_t slot, const std::string& log_name, std::vector<uint8_t>& out);
// seconds is clamped to 0..32767 (32767: wait without limit) so that a large
// value never wraps into a short time-out in the 16-bit field.
int lm_encode_settime(uint32_t slot, long long seconds, std::vector<uint8_t>& out);
int16_t lm_clamp_timeout(long long seconds);
// LM_TREND, LM_RECDONE, LM_RECFAIL, LM_CHECKPOINT.
int lm_encode_simple(uint32_t type, uint32_t slot, std::vector<uint8_t>& out);

// Decodes one whole request frame (length field included). Refuses a frame
// whose length field disagrees with len, that exceeds max_frame, or whose
// body does not have exactly the size its type and counts give.
int lm_decode_request(const uint8_t* frame, size_t len, size_t max_frame, lm_request& out);

// Framing of a byte stream: with `have` bytes buffered, sets *frame_len to
// the size of the first frame once its length field is complete. Returns
// LM_OK, LM_E_TRUNCATED (need more bytes), or LM_E_TOO_LONG.
int lm_frame_size(const uint8_t* buf, size_t have, size_t max_frame, size_t* frame_len);

// Replies.
int lm_encode_hello_reply(int16_t status, int16_t slot, std::vector<uint8_t>& out);
int lm_encode_open_reply(int16_t status, const std::string& recover_path, int16_t duty,
                         const int16_t* ids, int count, std::vector<uint8_t>& out);
int lm_encode_lock_reply(int16_t status, uint32_t clock, const lm_file_time* files, int count,
                         std::vector<uint8_t>& out);
int lm_encode_lock_reply_recover(const std::string& recover_path, uint32_t clock,
                                 std::vector<uint8_t>& out);

struct lm_hello_reply {
  int16_t status = 0;
  int16_t slot = 0;
};
struct lm_open_reply {
  int16_t status = 0;
  std::string recover_path;  // status LM_ST_RECOVER
  int16_t duty = LM_DUTY_NONE;
  std::vector<int16_t> ids;  // one per announced file
};
struct lm_lock_reply {
  int16_t status = 0;
  uint32_t clock = 0;
  std::vector<lm_file_time> files;
  std::string recover_path;  // status LM_ST_RECOVER
};

// Reply decoders take the whole frame (length field included) and refuse a
// frame of the wrong type or size with LM_E_FORMAT / LM_E_TRUNCATED.
int lm_decode_hello_reply(const uint8_t* frame, size_t len, lm_hello_reply& out);
int lm_decode_open_reply(const uint8_t* frame, size_t len, lm_open_reply& out);
int lm_decode_lock_reply(const uint8_t* frame, size_t len, lm_lock_reply& out);

// Little-endian field access shared by the codec's users (os/bytes.h).
inline void lm_put_u16(uint8_t* p, uint16_t v) {
  os_put_le16(p, v);
}
inline void lm_put_u32(uint8_t* p, uint32_t v) {
  os_put_le32(p, v);
}
inline uint16_t lm_get_u16(const uint8_t* p) {
  return os_le16(p);
}
inline uint32_t lm_get_u32(const uint8_t* p) {
  return os_le32(p);
}
inline int16_t lm_get_i16(const uint8_t* p) {
  return int16_t(lm_get_u16(p));
}
