// dur_tjf.cpp -- the transaction journal "tvdbk.tjf" and the checkpoint file
// "tvdbk.tcf".
//
// The journal records every byte range committed transactions changed; a
// transaction is durable once its commit entry is written and the journal
// synced. The checkpoint file lists the database files the journal entries
// refer to, by slot. Both grow in whole 4096-byte blocks written ahead of the
// data; the header's length marks the end of the valid entries.
//
// Journal header (28 bytes):
// OFFSET  SIZE  DESCRIPTION
// 0       4     magic 0xC0C01EAF
// 4       4     version 3 (a version-1 journal has a 9-byte header)
// 8       4     file length: end of the valid entries (28 when empty)
// 12      4     end offset of the last committed transaction's entries
// 16      4     last transaction id given out
// 20      4     value of the id counter at the last truncation
// 24      4     id of the last committed transaction
//
// Journal entry (12-byte header, body, one zero byte when L is odd):
// 0       4     transaction id (never 0)
// 4       2     L: entry length, header included, padding excluded
// 6       2     type: 1 START, 2 CHANGE, 3 FILES, 4 COMMIT, 5 ABORT
// 8       2     data checksum: 0x1EAF + bytes 12..L-1
// 10      2     header checksum: low 16 bits of id + L + type + data checksum + 0x1EAF
// START  (L 16):     12 u32 time of writing
// CHANGE (L 32+n):   12 u32 0; 16 u64 byte offset in the file; 24 u16 file number;
//                    26 u16 writer code; 28 u32 0; 32 the n new bytes
// FILES  (L 14+4k):  12 u16 k (at most 20); 14 k pairs {u16 file number, u16 TCF slot}
// COMMIT, ABORT (L 12): no body
//
// Checkpoint file: header u32 magic 0xC0C01EAC, u32 version 2, u32 length
// (end of the valid entries; a version-1 file has a 13-byte header). Entry:
// u16 N (1..1024, the NUL included), u16 checksum (0xBEEF + bytes of the name
// up to its NUL), N bytes of the name, one zero byte when 4 + N is odd. The
// slot of an entry is its position counted from 0.
//
// Header lock: exclusive on the journal's first 28 bytes (61 tries); every
// append, start, commit and file-list step holds it while it reads and
// rewrites the header, and the checkpoint file only changes under it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "dur_internal.h"
#include "os/file.h"

using namespace dur;

namespace {

constexpr uint32_t kTjfMagic = 0xC0C01EAF;
constexpr uint32_t kTcfMagic = 0xC0C01EAC;
constexpr uint64_t kBlock = 4096;
constexpr int kMaxFilePairs = 20;
constexpr uint64_t kGrowMin = 64 * 1024;  // journal growth step bounds
constexpr uint64_t kGrowMax = 1024 * 1024;
constexpr size_t kJournalBuffer = 32 * 1024;  // entries held back until commit or full
constexpr size_t kJournalFirst = 8 * 1024;    // the buffer's first size

// An entry's checksums: the data one over its body, the header one over the
// other header fields and the data one.
uint16_t tjf_data_sum(const uint8_t* body, size_t n) {
  // The sum is taken modulo 2^16, so bytes may be added in any grouping:
  // sixteen at a time into wide lanes.
  uint32_t sum = 0x1EAF;
  size_t i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
  for (; i + 16 <= n; i += 16)
    acc = _mm_add_epi64(
        acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(body + i)), zero));
  if (i + 8 <= n) {
    acc = _mm_add_epi64(
        acc, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(body + i)), zero));
    i += 8;
  }
  sum += uint32_t(_mm_cvtsi128_si32(acc)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
#endif
  for (; i < n; i++) sum += body[i];
  return uint16_t(sum);
}
uint16_t tjf_hdr_sum(uint32_t id, uint32_t len, uint16_t type, uint16_t dsum) {
  return uint16_t(id + len + type + dsum + 0x1EAF);
}

bool journaling(const dbk_dur_t* dur) {
  return (dur->options & DBK_DUR_OPT_JOURNAL) && dur->trans_id[0];
}

// Grows a journal or checkpoint file in whole blocks up to `needed` bytes;
// *out_size (when given) receives the file's size afterwards.
int check_extend(dbk_dur_t* dur, int fd, uint64_t needed, bool check, bool journal,
                 uint64_t* out_size = nullptr) {
  struct stat st;
  if (fstat(fd, &st) != 0) return dbk_dur_report(-912, 211, nullptr);
  uint64_t size = uint64_t(st.st_size);
  if (check && size % kBlock != 0) {
    // Bytes past the recorded end are never read: a length that is not a
    // whole number of blocks is rounded up rather than failing every commit.
    dbk_dur_log(
        210, 1,
        "The transaction journal file has a suspicious length (%d); rounded up to whole blocks",
        int(size));
    uint64_t whole = (size / kBlock + 1) * kBlock;
    if (ftruncate(fd, off_t(whole)) != 0) return dbk_dur_report(-919, 208, "errno = %d", errno);
    size = whole;
  }
  bool grew = false;
  if (size < needed) {
    // The journal grows ahead of its entries in written zeros, not holes:
    // commits then overwrite blocks the file already owns, so their sync
    // writes data only and the file's metadata stays as it was.  The step
    // doubles with the file, up to kGrowMax; the checkpoint file, which
    // changes rarely, grows by whole blocks as needed.
    uint64_t target = (needed + kBlock - 1) / kBlock * kBlock;
    if (journal) {
      // Never ahead past the checkpoint limit: the limit still bounds the file.
      uint64_t ahead = size + std::clamp<uint64_t>(size, kGrowMin, kGrowMax);
      uint64_t limit = (uint64_t(dur->tjf_limit) + kBlock - 1) / kBlock * kBlock;
      if (target < limit) ahead = std::min(ahead, limit);
      target = std::max(target, ahead);
    }
    if (target <= size) target = size + kBlock;
    // Written a step at a time from one small block: a whole step of zeros
    // held in memory cost every growing commit a megabyte.
    static const uint8_t zeros[kGrowMin] = {};
    for (uint64_t at = size; at < target;) {
      size_t n = size_t(std::min<uint64_t>(target - at, sizeof zeros));
      if (os_pwrite_full(fd, zeros, n, int64_t(at)) != 0) {
        if (errno == ENOSPC) return dbk_dur_report(-900, 207, nullptr);
        return dbk_dur_report(-919, 208, "errno = %d", errno);
      }
      at += n;
    }
    size = target;
    grew = true;
  }
  if (journal && grew && size >= dur->tjf_limit) dur->checkpoint_wanted = 1;
  if (out_size) *out_size = size;
  return 0;
}

// Drops what the task remembers of the journal's size and the checkpoint
// file's names: the files are being emptied, replaced or closed.
void forget_files(dbk_dur_t* dur) {
  dur->tcf_cache_valid = 0;
  dur->tcf_cache.clear();
  dur->tjf_size_valid = 0;
}

void tcf_empty_header(uint8_t out[12]) {
  os_put_le32(out, kTcfMagic);
  os_put_le32(out + 4, 2);
  os_put_le32(out + 8, 12);
}

int read_tjf_header(dbk_dur_t* dur, uint8_t hdr[28]) {
  long n = os_pread_full(dur->tjf_fd, hdr, 28, 0);
  if (n < 0) return dbk_dur_report(-914, 217, "Unable to read the tjf header");
  if (n < 28) return dbk_dur_report(-925, 218, "Unable to read the tjf header");
  if (os_le32(hdr) != kTjfMagic || os_le32(hdr + 4) != 3 || os_le32(hdr + 8) < 28)
    return dbk_dur_report(-925, 219, "Invalid TJF file hdr");
  return 0;
}

// Writes the buffered entries after the journal's valid end. A committed
// append also records the new end and the id as the last committed ones.
int write_buffer(dbk_dur_t* dur, uint32_t committed_id) {
  if (dur->jfill == 0 && committed_id == 0) return 0;
  int st = dbk_tjf__lock(dur);
  if (st != 0) return st;
  uint8_t hdr[28];
  st = read_tjf_header(dur, hdr);
  if (st == 0) {
    uint64_t len = os_le32(hdr + 8);
    uint64_t end = len + dur->jfill;
    if (end > 0xFFFFFFFFull) st = dbk_dur_report(-925, 209, "journal length beyond 4 GiB");
    // The journal only grows until a truncation, which moves the counter:
    // a size learned under the same counter that covers the append spares
    // the file's status.
    const uint32_t trunc = os_le32(hdr + 20);
    if (st == 0 && !(dur->tjf_size_valid && dur->tjf_size_trunc == trunc && end <= dur->tjf_size)) {
      dur->tjf_size_valid = 0;
      uint64_t size = 0;
      st = check_extend(dur, dur->tjf_fd, end, true, true, &size);
      if (st == 0) {
        dur->tjf_size_valid = 1;
        dur->tjf_size_trunc = trunc;
        dur->tjf_size = size;
      }
    }
    if (st == 0 && os_pwrite_full(dur->tjf_fd, dur->jbuf.data(), dur->jfill, len) != 0)
      st = errno == ENOSPC ? dbk_dur_report(-900, 207, nullptr)
                           : dbk_dur_report(-919, 208, "errno = %d", errno);
    if (st == 0) {
      os_put_le32(hdr + 8, uint32_t(end));
      if (committed_id) {
        os_put_le32(hdr + 12, uint32_t(end));
        os_put_le32(hdr + 24, committed_id);
      }
      if (os_pwrite_full(dur->tjf_fd, hdr, 28, 0) != 0)
        st = dbk_dur_report(-919, 208, "errno = %d", errno);
    }
  }
  dbk_tjf__unlock(dur);
  if (st == 0) dur->jfill = 0;
  return st;
}

// Hands out n bytes of the write buffer. The buffer is made for the first
// entry (a task that only watches the journal never holds one) and grows
// with the transaction up to its most: a small transaction's entries wait
// there for the commit's one append, and a large one's go out a full
// buffer at a time before it, so its memory stays that of one buffer
// however much it changes.
int reserve(dbk_dur_t* dur, size_t n, uint8_t** out) {
  if (dur->jfill + n > dur->jbuf.size()) {
    size_t page = 0;
    for (const dbk_dur_file_t& f : dur->files) page = std::max<size_t>(page, f.page_size);
    if (page == 0) page = 4096;
    const size_t most = std::max<size_t>({4 * page, page + 34, kJournalBuffer});
    if (n > most) return dbk_dur_report(-925, 684, "journal entry of %zu bytes too large", n);
    if (dur->jfill + n > most) {
      int st = write_buffer(dur, 0);
      if (st != 0) return st;
    }
    if (dur->jfill + n > dur->jbuf.size()) {
      const size_t want =
          std::min(most, std::max({2 * dur->jbuf.size(), dur->jfill + n, kJournalFirst}));
      try {
        dur->jbuf.reserve(want);
        dur->jbuf.resize(want);
      } catch (const std::bad_alloc&) {
        return dbk_dur_report(-904, 213, nullptr);
      }
    }
  }
  *out = dur->jbuf.data() + dur->jfill;
  dur->jfill += n;
  return 0;
}

// Writes the header (and the pad byte of an odd length) of an entry of len
// bytes whose body already stands at e + 12.
void seal_entry(uint8_t* e, uint32_t id, uint16_t type, size_t len) {
  uint16_t dsum = tjf_data_sum(e + 12, len - 12);
  os_put_le32(e, id);
  os_put_le16(e + 4, uint16_t(len));
  os_put_le16(e + 6, type);
  os_put_le16(e + 8, dsum);
  os_put_le16(e + 10, tjf_hdr_sum(id, uint32_t(len), type, dsum));
  if (len & 1) e[len] = 0;
}

// Appends one entry whose body (len - 12 bytes) the caller fills through body.
int append_entry(dbk_dur_t* dur, uint32_t id, uint16_t type, const uint8_t* body, size_t body_len) {
  size_t len = 12 + body_len;
  if (len > 0xFFFF) return dbk_dur_report(-925, 684, "journal entry of %zu bytes too large", len);
  uint8_t* e = nullptr;
  int st = reserve(dur, (len + 1) & ~size_t(1), &e);
  if (st != 0) return st;
  if (body_len) memcpy(e + 12, body, body_len);
  seal_entry(e, id, type, len);
  return 0;
}

int open_one(dbk_dur_t* dur, const std::string& path, int* fd, const uint8_t* hdr, size_t hdr_len,
             int msg, const char* what, bool* created) {
  (void)dur;
  *created = false;
  if (*fd >= 0) return 0;
  int f = open_nofollow(path, O_RDWR);
  if (f < 0 && errno == ENOENT) {
    int r = create_file_atomic(path, hdr, hdr_len, kBlock, &f);
    if (r < 0) return dbk_dur_report(-925, msg, "%s init hdr failed (errno = %d)", what, errno);
    *created = r == 0;
  }
  if (f < 0) return dbk_dur_report(-925, 214, "open of \"%s\": errno = %d", path.c_str(), errno);
  *fd = f;
  return 0;
}

// Empties a journal or checkpoint file in place: the empty header and a
// zeroed first block are written and synced before the file is cut, so the
// file reads as valid and empty at every moment.
int empty_in_place(int fd, const uint8_t* hdr, size_t len) {
  std::vector<uint8_t> block(kBlock, 0);
  memcpy(block.data(), hdr, len);
  if (os_pwrite_full(fd, block.data(), block.size(), 0) != 0 || fsync(fd) != 0) return -1;
  if (ftruncate(fd, off_t(kBlock)) != 0 || fsync(fd) != 0) return -1;
  return 0;
}

// The checkpoint file's valid bytes [0, end) in memory, as tcf_read_header
// would bound them, read with as few calls as the file's size allows (the
// length of a short read is the file's size).
int tcf_load(dbk_dur_t* dur, std::vector<uint8_t>* buf, uint64_t* end, uint64_t* start) {
  buf->resize(kBlock);
  long n = os_pread_full(dur->tcf_fd, buf->data(), buf->size(), 0);
  if (n < 0) return dbk_dur_report(-914, 222, "Unable to read the tcf header");
  if (n < 12 || os_le32(buf->data()) != kTcfMagic)
    return dbk_dur_report(-925, 224, "Invalid TCF file hdr");
  uint32_t version = os_le32(buf->data() + 4);
  if (version != 1 && (version != 2 || os_le32(buf->data() + 8) < 12))
    return dbk_dur_report(-925, 224, "Invalid TCF file hdr");
  // Version 1 runs to the end of the file; version 2 to its recorded length.
  uint64_t want = version == 1 ? UINT64_MAX : os_le32(buf->data() + 8);
  uint64_t got = uint64_t(n);
  while (got == buf->size() && got < want) {
    size_t more = size_t(std::min<uint64_t>(want - got, std::max<uint64_t>(got, kBlock)));
    buf->resize(size_t(got) + more);
    long m = os_pread_full(dur->tcf_fd, buf->data() + got, more, got);
    if (m < 0)
      return dbk_dur_report(-914, 226, "TCF entry (0x%08lX) hdr: errno = %d", (unsigned long)got,
                            errno);
    got += uint64_t(m);
    if (size_t(m) < more) {
      // A short read is the end of the file: stop here.
      buf->resize(size_t(got));
      break;
    }
  }
  if (version == 1) {
    *start = 13;
    *end = got;
    return 0;
  }
  *start = 12;
  *end = want;
  if (got < want) {
    // Every byte up to the recorded length was asked for: a short read is
    // the end of the file.
    dbk_dur_log(521, 1,
                "TCF file hdr read error, file_length (0x%08X) less than actual size (0x%08X)",
                unsigned(want), unsigned(got));
    *end = got;
  }
  return 0;
}

// tcf_read_entry over the bytes tcf_load read (end within them).
int tcf_parse_entry(const std::vector<uint8_t>& buf, uint64_t pos, uint64_t end, std::string* name,
                    uint64_t* next) {
  if (pos >= end) return READ_END;
  if (end - pos < 4)
    return dbk_dur_report(-925, 225, "TCF entry (0x%08lX), premature EOF", (unsigned long)pos);
  const uint8_t* h = buf.data() + pos;
  uint16_t n = os_le16(h), sum = os_le16(h + 2);
  if (n < 1 || n > 1024)
    return dbk_dur_report(-925, 229, "TCF entry (0x%08lX) checksum", (unsigned long)pos);
  if (pos + 4 + n > end)
    return dbk_dur_report(-925, 227, "TCF entry (0x%08lX), premature EOF", (unsigned long)pos);
  const char* text = reinterpret_cast<const char*>(h + 4);
  if (text[n - 1] != 0)
    return dbk_dur_report(-925, 229, "TCF entry (0x%08lX) checksum", (unsigned long)pos);
  uint16_t s = 0xBEEF;
  for (size_t i = 0; text[i]; i++) s = uint16_t(s + uint8_t(text[i]));
  if (s != sum)
    return dbk_dur_report(-925, 229, "TCF entry (0x%08lX) checksum", (unsigned long)pos);
  *name = text;
  *next = pos + 4 + n + ((4 + n) & 1);
  return READ_ENTRY;
}

}  // namespace

namespace dur {

void tjf_empty_header(uint8_t out[28], uint32_t id_counter) {
  memset(out, 0, 28);
  os_put_le32(out, kTjfMagic);
  os_put_le32(out + 4, 3);
  os_put_le32(out + 8, 28);
  os_put_le32(out + 16, id_counter);
  os_put_le32(out + 20, id_counter);
}

bool tjf_entry_len_ok(uint16_t type, uint16_t len) {
  switch (type) {
    case 1:
      return len == 16;
    case 2:
      return len >= 32;
    case 3:
      return len >= 14;  // the pair count is checked against L by the reader of the list
    case 4:
    case 5:
      return len == 12;
    default:
      return true;  // unknown types are the caller's to report
  }
}

int tjf_read_entry(int fd, uint64_t pos, uint64_t end, uint8_t* buf, bool strict, tjf_entry* e,
                   uint64_t* next) {
  auto damaged = [&](int code, int msg, const char* fmt) -> int {
    if (strict) return dbk_dur_report(code, msg, fmt, (unsigned long)pos);
    // Only the last entry can be torn by a crash; one that fails with valid
    // entries after it is damage, and the transactions behind it could not
    // be finished: the journal is refused and kept as it is.
    if (tjf_valid_entry_after(fd, pos, end))
      return dbk_dur_report(
          -925, 244,
          "TJF entry (0x%08lX) is damaged and valid entries follow it; the journal is kept",
          (unsigned long)pos);
    dbk_dur_line("Ignoring remaining bytes (0x%08lX) of TJF\n", (unsigned long)(end - pos));
    return READ_DAMAGED;
  };
  if (pos >= end) return READ_END;
  if (end - pos < 12) return damaged(-925, 248, "Unable to read tjf entry (0x%08lX), junk on end");
  long n = os_pread_full(fd, buf, 12, pos);
  if (n != 12)
    return dbk_dur_report(-914, 249, "TJF entry (0x%08lX) hdr: errno = %d\n", (unsigned long)pos,
                          errno);
  uint32_t id = os_le32(buf);
  uint16_t len = os_le16(buf + 4), type = os_le16(buf + 6), dsum = os_le16(buf + 8),
           hsum = os_le16(buf + 10);
  if (tjf_hdr_sum(id, len, type, dsum) != hsum)
    return damaged(-925, 250, "tjf hdr checksum error (0x%08lX)\n");
  // An entry shorter than its own header could not be walked past safely.
  if (id == 0 || len < 12)
    return dbk_dur_report(-925, 251, "Suspicious tjf entry looking for changes (0x%08lX)",
                          (unsigned long)pos);
  uint64_t padded = (uint64_t(len) + 1) & ~uint64_t(1);
  if (pos + len > end) return damaged(-925, 252, "Unable to read tjf entry (0x%08lX), junk on end");
  n = os_pread_full(fd, buf + 12, len - 12, pos + 12);
  if (n != long(len - 12))
    return dbk_dur_report(-914, 253, "Unable to read tjf entry (0x%08lX): error = %d",
                          (unsigned long)pos, errno);
  if (tjf_data_sum(buf + 12, len - 12u) != dsum)
    return damaged(-925, 254, "tjf entry checksum error (0x%08lX)\n");
  e->pos = pos;
  e->id = id;
  e->len = len;
  e->type = type;
  e->data = buf;
  *next = pos + padded;
  return READ_ENTRY;
}

bool tjf_valid_entry_after(int fd, uint64_t pos, uint64_t end) {
  // Entries start at even offsets; the tail is scanned in overlapping
  // windows so an entry across a window's edge is still seen whole.
  constexpr size_t kWindow = 1 << 20, kOverlap = 65536 + 12;
  std::vector<uint8_t> buf;
  for (uint64_t from = (pos + 2) & ~uint64_t(1); from + 12 <= end;) {
    size_t want = size_t(std::min<uint64_t>(end - from, kWindow + kOverlap));
    buf.resize(want);
    long n = os_pread_full(fd, buf.data(), want, from);
    if (n < 12) return false;
    size_t got = size_t(n);
    for (size_t i = 0; i + 12 <= got && i < kWindow; i += 2) {
      const uint8_t* h = buf.data() + i;
      uint32_t id = os_le32(h);
      uint16_t len = os_le16(h + 4), type = os_le16(h + 6), dsum = os_le16(h + 8),
               hsum = os_le16(h + 10);
      if (id == 0 || len < 12 || type < 1 || type > 5 || !tjf_entry_len_ok(type, len)) continue;
      if (tjf_hdr_sum(id, len, type, dsum) != hsum || i + len > got) continue;
      if (tjf_data_sum(h + 12, len - 12u) == dsum) return true;
    }
    if (got < want || from + kWindow >= end) break;
    from += kWindow;
  }
  return false;
}

int tcf_read_header(dbk_dur_t* dur, uint64_t* end, uint64_t* start) {
  uint8_t hdr[13];
  long n = os_pread_full(dur->tcf_fd, hdr, 12, 0);
  if (n < 0) return dbk_dur_report(-914, 222, "Unable to read the tcf header");
  if (n < 12 || os_le32(hdr) != kTcfMagic) return dbk_dur_report(-925, 224, "Invalid TCF file hdr");
  struct stat st;
  if (fstat(dur->tcf_fd, &st) != 0) return dbk_dur_report(-907, 220, nullptr);
  uint64_t size = uint64_t(st.st_size);
  uint32_t version = os_le32(hdr + 4);
  if (version == 1) {
    *start = 13;
    *end = size;
    return 0;
  }
  if (version != 2 || os_le32(hdr + 8) < 12)
    return dbk_dur_report(-925, 224, "Invalid TCF file hdr");
  *start = 12;
  *end = os_le32(hdr + 8);
  if (size < *end) {
    dbk_dur_log(521, 1,
                "TCF file hdr read error, file_length (0x%08X) less than actual size (0x%08X)",
                unsigned(*end), unsigned(size));
    *end = size;
  }
  return 0;
}

int tcf_read_entry(int fd, uint64_t pos, uint64_t end, bool strict, std::string* name,
                   uint64_t* next) {
  auto damaged = [&](int msg, const char* fmt) -> int {
    if (strict) return dbk_dur_report(-925, msg, fmt, (unsigned long)pos);
    return READ_DAMAGED;
  };
  if (pos >= end) return READ_END;
  if (end - pos < 4) return damaged(225, "TCF entry (0x%08lX), premature EOF");
  uint8_t h[4];
  if (os_pread_full(fd, h, 4, pos) != 4)
    return dbk_dur_report(-914, 226, "TCF entry (0x%08lX) hdr: errno = %d", (unsigned long)pos,
                          errno);
  uint16_t n = os_le16(h), sum = os_le16(h + 2);
  if (n < 1 || n > 1024) return damaged(229, "TCF entry (0x%08lX) checksum");
  if (pos + 4 + n > end) return damaged(227, "TCF entry (0x%08lX), premature EOF");
  char buf[1025];
  if (os_pread_full(fd, buf, n, pos + 4) != long(n))
    return dbk_dur_report(-914, 228, "TCF entry (0x%08lX) name read failed: error = %d",
                          (unsigned long)pos, errno);
  if (buf[n - 1] != 0) return damaged(229, "TCF entry (0x%08lX) checksum");
  uint16_t s = 0xBEEF;
  for (size_t i = 0; buf[i]; i++) s = uint16_t(s + uint8_t(buf[i]));
  if (s != sum) return damaged(229, "TCF entry (0x%08lX) checksum");
  *name = buf;
  *next = pos + 4 + n + ((4 + n) & 1);
  return READ_ENTRY;
}

}  // namespace dur

int dbk_dur_set_tjf_limit(dbk_dur_t* dur, long bytes) {
  if (bytes < 0) return dbk_dur_report(-925, 206, "Invalid TJF checkpoint limit %ld", bytes);
  if (bytes == 0)
    dur->tjf_limit = 0x10000000;
  else if (bytes < 0x100000)
    dur->tjf_limit = 0x100000;
  else if (bytes > 0x40000000)
    dur->tjf_limit = 0x40000000;
  else
    dur->tjf_limit = uint32_t(bytes);
  return 0;
}

std::string dbk_tjf_path(const dbk_dur_t* dur) {
  return dbk_dur_resolve(dur, dur->journal_dir + "tvdbk.tjf");
}
std::string dbk_tcf_path(const dbk_dur_t* dur) {
  return dbk_dur_resolve(dur, dur->journal_dir + "tvdbk.tcf");
}

int dbk_tjf__lock(dbk_dur_t* dur) {
  if (dur->tjf_locked) return 0;
  // Without a lock manager the task is the database's only user: nobody
  // else appends to the journal, so the header needs no lock.
  if (!dur->use_lockmgr) return 0;
  if (lock_range(dur->tjf_fd, 0, 28, 61, 0) != 0)
    return dbk_dur_report(-906, 216, "tjf lock failed");
  dur->tjf_locked = 1;
  return 0;
}

int dbk_tjf__unlock(dbk_dur_t* dur) {
  if (!dur->tjf_locked) return 0;
  dur->tjf_locked = 0;
  if (dur->tjf_fd >= 0 && unlock_range(dur->tjf_fd, 0, 28) != 0)
    return dbk_dur_report(-912, 215, nullptr);
  return 0;
}

int dbk_tjf_open(dbk_dur_t* dur) {
  uint8_t th[28], ch[12];
  tjf_empty_header(th, 0);
  tcf_empty_header(ch);
  bool tcf_created = false, tjf_created = false;
  int st = open_one(dur, dbk_tcf_path(dur), &dur->tcf_fd, ch, 12, 519, "TCF", &tcf_created);
  if (st == 0)
    st = open_one(dur, dbk_tjf_path(dur), &dur->tjf_fd, th, 28, 520, "TJF", &tjf_created);
  if (st != 0) {
    if (dur->tcf_fd >= 0) close(dur->tcf_fd);
    if (dur->tjf_fd >= 0) close(dur->tjf_fd);
    dur->tcf_fd = dur->tjf_fd = -1;
    dur->tjf_locked = 0;
    if (tcf_created) unlink(dbk_tcf_path(dur).c_str());
    if (tjf_created) unlink(dbk_tjf_path(dur).c_str());
    return dbk_dur_report(-925, 214, nullptr);
  }
  return 0;
}

int dbk_tjf_start(dbk_dur_t* dur) {
  if (!journaling(dur) || dur->tjf_id != 0) return 0;
  int st = dbk_tjf_open(dur);
  if (st != 0) return st;
  st = dbk_tjf__lock(dur);
  if (st != 0) return st;
  uint8_t hdr[28];
  st = read_tjf_header(dur, hdr);
  uint32_t id = 0;
  if (st == 0) {
    id = os_le32(hdr + 16) + 1;
    if (id == 0) id = 1;
    dur->tjf_start_trunc = os_le32(hdr + 20);
    os_put_le32(hdr + 16, id);
    if (os_pwrite_full(dur->tjf_fd, hdr, 28, 0) != 0)
      st = dbk_dur_report(-919, 208, "errno = %d", errno);
    if (st == 0 && dur->tjf_hdr_keep) {
      memcpy(dur->tjf_hdr, hdr, 28);
      dur->tjf_hdr_kept = 1;
    }
  }
  dbk_tjf__unlock(dur);
  if (st != 0) return st;
  uint8_t body[4];
  os_put_le32(body, now32());
  st = append_entry(dur, id, 1, body, 4);
  if (st != 0) return st;
  dur->tjf_id = id;
  std::fill(dur->listed.begin(), dur->listed.end(), 0);
  return 0;
}

static int log_change(dbk_dur_t* dur, int file, uint64_t off, const void* bytes, uint32_t len,
                      uint16_t writer) {
  if (len > 0xFFFF - 32)
    return dbk_dur_report(-925, 684, "change of %u bytes too large for a journal entry", len);
  // The entry is made in place in the write buffer: a commit logs a few
  // hundred of these.
  const size_t body_len = 20 + size_t(len), elen = 12 + body_len;
  uint8_t* e = nullptr;
  int st = reserve(dur, (elen + 1) & ~size_t(1), &e);
  if (st != 0) return st;
  uint8_t* body = e + 12;
  os_put_le32(body, 0);
  os_put_le64(body + 4, off);
  os_put_le16(body + 12, uint16_t(file));
  os_put_le16(body + 14, writer);
  os_put_le32(body + 16, 0);
  if (len) memcpy(body + 20, bytes, len);
  seal_entry(e, dur->tjf_id, 2, elen);
  dur->listed[size_t(file)] = 1;
  return 0;
}

int dbk_tjf_log_record_change(dbk_dur_t* dur, int file, uint64_t slot, uint32_t pos_in_slot,
                              const void* bytes, uint32_t len, uint16_t writer) {
  if (file < 0 || size_t(file) >= dur->files.size()) return dbk_dur_report(-901, 231, nullptr);
  if (!journaling(dur) || dur->tjf_id == 0) return 0;
  const dbk_dur_file_t& f = dur->files[size_t(file)];
  if (slot < 1 || f.slots_per_page == 0 || pos_in_slot + uint64_t(len) > f.slot_size)
    return dbk_dur_report(-901, 231, nullptr);
  uint64_t s = slot - 1, p = s / f.slots_per_page;
  uint64_t off =
      uint64_t(f.page_size) * (p + 1) + 4 + (s - p * f.slots_per_page) * f.slot_size + pos_in_slot;
  return log_change(dur, file, off, bytes, len, writer);
}

int dbk_tjf_log_page_change(dbk_dur_t* dur, int file, uint64_t page, uint32_t pos_in_page,
                            const void* bytes, uint32_t len, uint16_t writer) {
  if (file < 0 || size_t(file) >= dur->files.size()) return dbk_dur_report(-901, 232, nullptr);
  if (!journaling(dur) || dur->tjf_id == 0) return 0;
  const dbk_dur_file_t& f = dur->files[size_t(file)];
  if (pos_in_page + uint64_t(len) > f.page_size) return dbk_dur_report(-901, 232, nullptr);
  return log_change(dur, file, uint64_t(f.page_size) * page + pos_in_page, bytes, len, writer);
}

// The {file, slot} pairs of the files in `want` that `names` (checkpoint-file
// names by slot) holds, in slot order; each file found is cleared in want.
static void tcf_match(const dbk_dur_t* dur, const std::vector<std::string>& names,
                      std::vector<uint8_t>* want, std::vector<uint16_t>* pairs) {
  // Each file's relative name viewed in place: a commit makes no copies.
  std::vector<std::pair<size_t, std::string_view>> rel;
  rel.reserve(dur->files.size());
  for (size_t f = 0; f < dur->files.size(); f++)
    if ((*want)[f]) rel.emplace_back(f, dbk_dur_relative_in_place(dur, dur->files[f].name));
  for (size_t slot = 0; slot < names.size() && !rel.empty(); slot++) {
    for (size_t i = 0; i < rel.size();) {
      if (rel[i].second != names[slot]) {
        i++;
        continue;
      }
      (*want)[rel[i].first] = 0;
      pairs->push_back(uint16_t(rel[i].first));
      pairs->push_back(uint16_t(slot));
      rel.erase(rel.begin() + long(i));
    }
  }
}

int dbk_tjf_log_files(dbk_dur_t* dur) {
  if (!journaling(dur) || dur->tjf_id == 0) return 0;
  int marked = 0;
  for (uint8_t m : dur->listed) marked += m ? 1 : 0;
  // A file list names at most 20 files; a larger transaction could never be
  // rolled forward, so it is refused while it can still be aborted.
  if (marked > kMaxFilePairs)
    return dbk_dur_report(-925, 685,
                          "transaction changes %d database files; the journal can name at most %d",
                          marked, kMaxFilePairs);
  if (marked == 0) return 0;
  std::vector<uint16_t> pairs;
  std::vector<uint8_t> want = dur->listed;
  // Names already listed never move until a truncation, and none can happen
  // while this transaction holds its locks: when the counter read at its
  // start is the one the names were read under and every file is among
  // them, the checkpoint file needs neither the lock nor a read.
  if (dur->tcf_cache_valid && dur->tcf_cache_trunc == dur->tjf_start_trunc) {
    tcf_match(dur, dur->tcf_cache, &want, &pairs);
    if (std::find(want.begin(), want.end(), 1) != want.end()) {
      pairs.clear();
      want = dur->listed;
    }
  }
  if (pairs.empty()) {
    int st = dbk_tjf_open(dur);
    if (st != 0) return st;
    st = dbk_tjf__lock(dur);
    if (st != 0) return st;
    dur->tcf_cache_valid = 0;
    uint8_t hdr[28];
    st = read_tjf_header(dur, hdr);
    uint64_t end = 0, pos = 0;
    std::vector<uint8_t> tcf;
    if (st == 0) st = tcf_load(dur, &tcf, &end, &pos);
    // Every name up to the first entry that does not parse; damage past the
    // names this commit needs does not fail it.
    std::vector<std::string> names;
    int parse_st = 0;
    while (st == 0) {
      std::string name;
      uint64_t next = 0;
      int r = tcf_parse_entry(tcf, pos, end, &name, &next);
      if (r < 0) parse_st = r;
      if (r != READ_ENTRY) break;
      names.push_back(std::move(name));
      pos = next;
    }
    if (st == 0) tcf_match(dur, names, &want, &pairs);
    bool missing = std::find(want.begin(), want.end(), 1) != want.end();
    if (st == 0 && missing && parse_st != 0) st = parse_st;
    if (st == 0 && missing) {
      uint32_t slot = uint32_t(names.size());
      bool appended = false;
      for (size_t f = 0; st == 0 && f < dur->files.size(); f++) {
        if (!want[f]) continue;
        std::string name = dbk_dur_relative(dur, dur->files[f].name);
        size_t n = name.size() + 1;
        size_t total = 4 + n + ((4 + n) & 1);
        std::vector<uint8_t> e(total, 0);
        uint16_t sum = 0xBEEF;
        for (char c : name) sum = uint16_t(sum + uint8_t(c));
        os_put_le16(e.data(), uint16_t(n));
        os_put_le16(e.data() + 2, sum);
        memcpy(e.data() + 4, name.data(), name.size());
        st = check_extend(dur, dur->tcf_fd, pos + total, false, false);
        if (st == 0 && os_pwrite_full(dur->tcf_fd, e.data(), total, pos) != 0)
          st = errno == ENOSPC ? dbk_dur_report(-900, 207, nullptr)
                               : dbk_dur_report(-919, 233, "errno = %d", errno);
        if (st != 0) break;
        pos += total;
        want[f] = 0;
        names.push_back(std::move(name));
        pairs.push_back(uint16_t(f));
        pairs.push_back(uint16_t(slot++));
        appended = true;
      }
      if (st == 0 && appended) {
        uint8_t len[4];
        os_put_le32(len, uint32_t(pos));
        if (os_pwrite_full(dur->tcf_fd, len, 4, 8) != 0 || fsync(dur->tcf_fd) != 0)
          st = dbk_dur_report(-912, 234, "errno = %d", errno);
      }
    }
    if (st == 0 && parse_st == 0) {
      dur->tcf_cache = std::move(names);
      dur->tcf_cache_trunc = os_le32(hdr + 20);
      dur->tcf_cache_valid = 1;
    }
    int ust = dbk_tjf__unlock(dur);
    if (st == 0) st = ust;
    if (st != 0) return st;
  }
  std::fill(dur->listed.begin(), dur->listed.end(), 0);
  std::vector<uint8_t> body(2 + 2 * pairs.size());
  os_put_le16(body.data(), uint16_t(pairs.size() / 2));
  for (size_t i = 0; i < pairs.size(); i++) os_put_le16(body.data() + 2 + 2 * i, pairs[i]);
  return append_entry(dur, dur->tjf_id, 3, body.data(), body.size());
}

int tjf_commit(dbk_dur_t* dur) {
  if (dur->tjf_id == 0) return 0;
  uint32_t id = dur->tjf_id;
  dur->tjf_id = 0;
  int st = append_entry(dur, id, 4, nullptr, 0);
  if (st == 0) st = write_buffer(dur, id);
  // The data sync carries the file's length with it when that changed.
  if (st == 0 && os_fdatasync(dur->tjf_fd) != 0)
    st = dbk_dur_report(-919, 208, "tjf sync: errno = %d", errno);
  return st;
}

int dbk_tjf_abort(dbk_dur_t* dur) {
  if (!(dur->options & DBK_DUR_OPT_JOURNAL) || dur->tjf_id == 0) return 0;
  uint32_t id = dur->tjf_id;
  dur->tjf_id = 0;
  int st = append_entry(dur, id, 5, nullptr, 0);
  if (st == 0) st = write_buffer(dur, 0);
  return st;
}

int dbk_tjf_find_outcome(dbk_dur_t* dur, uint32_t id) {
  if (id == 0) return 0;
  int st = dbk_tjf_open(dur);
  if (st != 0) return st;
  st = dbk_tjf__lock(dur);
  if (st != 0) return st;
  uint8_t hdr[28];
  st = read_tjf_header(dur, hdr);
  int result = DBK_DUR_NOT_COMMITTED;
  if (st == 0) {
    std::vector<uint8_t> buf(65536 + 2);
    uint64_t pos = 28, end = os_le32(hdr + 8);
    for (;;) {
      tjf_entry e;
      uint64_t next = 0;
      int r = tjf_read_entry(dur->tjf_fd, pos, end, buf.data(), false, &e, &next);
      if (r < 0) st = r;
      if (r != READ_ENTRY) break;
      if (e.type < 1 || e.type > 5) {
        st = dbk_dur_report(-925, 271, "Unknown tjf entry type (0x%08lX)", (unsigned long)e.pos);
        break;
      }
      if (e.id == id && e.type == 4) {
        result = 0;
        break;
      }
      if (e.id == id && e.type == 5) break;
      pos = next;
    }
  }
  dbk_tjf__unlock(dur);
  return st != 0 ? st : result;
}

namespace dur {

int tjf_last_id(dbk_dur_t* dur, uint32_t* last) {
  int st = dbk_tjf_open(dur);
  if (st != 0) return st;
  if ((st = dbk_tjf__lock(dur)) != 0) return st;
  uint8_t hdr[28];
  st = read_tjf_header(dur, hdr);
  if (st == 0) *last = os_le32(hdr + 16);
  dbk_tjf__unlock(dur);
  return st;
}

}  // namespace dur

int dbk_checkpoint_perform(dbk_dur_t* dur) {
  if (dur->tjf_id != 0)
    return dbk_dur_report(-925, 686, "checkpoint requested while transaction %u is journaled",
                          dur->tjf_id);
  int st = dbk_tjf_open(dur);
  if (st != 0) return st;
  uint64_t end = 0, pos = 0;
  st = tcf_read_header(dur, &end, &pos);
  if (st != 0) return st;
  int slot = 0;
  for (;; slot++) {
    std::string name;
    uint64_t next = 0;
    int r = tcf_read_entry(dur->tcf_fd, pos, end, false, &name, &next);
    if (r < 0) return r;
    if (r != READ_ENTRY) break;
    std::string path = dbk_dur_resolve(dur, name);
    // Read-only is enough to force a file's data to disk, and opens nothing
    // that a write could harm.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
      return dbk_dur_report(-925, 238, "TCF entry(%d) open of %s failed, errno=%d", slot,
                            path.c_str(), errno);
    if (fsync(fd) != 0) {
      int e = errno;
      close(fd);
      return dbk_dur_report(-925, 530, "TCF entry(%d) sync of %s failed, errno=%d", slot,
                            path.c_str(), e);
    }
    if (close(fd) != 0)
      return dbk_dur_report(-925, 239, "TCF entry(%d) close of %s failed", slot, path.c_str());
    pos = next;
  }
  st = dbk_tjf__lock(dur);
  if (st != 0) return st;
  uint8_t hdr[28];
  st = read_tjf_header(dur, hdr);
  dbk_tjf__unlock(dur);
  if (st != 0) return st;
  if (slot == 0 && os_le32(hdr + 8) == 28) return 0;
  return Tjf_truncate(dur, 0, os_le32(hdr + 16));
}

int dbk_tjf__rename_aside(const std::string& path, uint32_t now, std::string* out_name) {
  char name[1200];
  for (int d = -1; d < 10000; d++) {
    if (d < 0)
      snprintf(name, sizeof name, "%s.%x", path.c_str(), now);
    else
      snprintf(name, sizeof name, "%s.%x.%d", path.c_str(), now, d);
    int r = renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name, RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // No atomic no-replace rename on this file system: a hard link refuses
      // an existing name just the same.
      r = link(path.c_str(), name);
      if (r == 0 && unlink(path.c_str()) != 0) {
        int e = errno;
        unlink(name);
        errno = e;
        r = -1;
      }
    }
    if (r == 0) {
      if (out_name) *out_name = name;
      return 0;
    }
    if (errno != EEXIST) break;
  }
  return dbk_dur_report(-907, 235, "TJF rename of \"%s\" to \"%s\" failed: errno = %d",
                        path.c_str(), name, errno);
}

int Tjf_truncate(dbk_dur_t* dur, int rename_aside, uint32_t id_counter) {
  uint8_t th[28], ch[12];
  tjf_empty_header(th, id_counter);
  tcf_empty_header(ch);
  std::string tjf = dbk_tjf_path(dur), tcf = dbk_tcf_path(dur);
  forget_files(dur);
  if (!rename_aside) {
    if (dur->tjf_fd < 0) dur->tjf_fd = open_nofollow(tjf, O_RDWR);
    if (dur->tjf_fd < 0) return dbk_dur_report(-925, 236, "TJF open failed: errno = %d", errno);
    if (empty_in_place(dur->tjf_fd, th, 28) != 0)
      return dbk_dur_report(-925, 522, "TJF pre truncate write failed: errno = %d", errno);
    if (dur->tcf_fd < 0) dur->tcf_fd = open_nofollow(tcf, O_RDWR);
    if (dur->tcf_fd < 0) return dbk_dur_report(-925, 237, "TCF open failed: errno = %d", errno);
    if (empty_in_place(dur->tcf_fd, ch, 12) != 0)
      return dbk_dur_report(-925, 526, "TCF pre truncate write failed: errno = %d", errno);
    return 0;
  }
  if (dur->tjf_fd >= 0 && close(dur->tjf_fd) != 0)
    dbk_dur_report(-925, 524, "Tjf_truncate: close of tjf failed, errno=%d", errno);
  if (dur->tcf_fd >= 0 && close(dur->tcf_fd) != 0)
    dbk_dur_report(-925, 528, "Tjf_truncate close of tcf failed, errno=%d", errno);
  dur->tjf_fd = dur->tcf_fd = -1;
  dur->tjf_locked = 0;
  // Both damaged files are kept before anything new is made; if either
  // cannot be kept, neither is touched.
  uint32_t now = now32();
  std::string tjf_aside;
  int st = dbk_tjf__rename_aside(tjf, now, &tjf_aside);
  if (st != 0) return st;
  st = dbk_tjf__rename_aside(tcf, now, nullptr);
  if (st != 0) {
    rename(tjf_aside.c_str(), tjf.c_str());
    return st;
  }
  int fd;
  if (create_file_atomic(tjf, th, 28, kBlock, &fd) < 0)
    return dbk_dur_report(-925, 236, "TJF open failed: errno = %d", errno);
  dur->tjf_fd = fd;
  if (create_file_atomic(tcf, ch, 12, kBlock, &fd) < 0)
    return dbk_dur_report(-925, 237, "TCF open failed: errno = %d", errno);
  dur->tcf_fd = fd;
  return 0;
}

int dbk_tjf_close(dbk_dur_t* dur) {
  forget_files(dur);
  if (dur->tjf_fd >= 0) close(dur->tjf_fd);
  if (dur->tcf_fd >= 0) close(dur->tcf_fd);
  dur->tjf_fd = dur->tcf_fd = -1;
  dur->tjf_locked = 0;
  dur->jbuf.clear();
  dur->jbuf.shrink_to_fit();
  dur->jfill = 0;
  return 0;
}

int dbk_tjf_watch(dbk_dur_t* dur, dbk_tjf_watch_t* w, std::vector<dbk_tjf_range_t>* out,
                  bool* all) {
  constexpr uint64_t kTailMax = 4 << 20;  // beyond this, dropping everything is cheaper
  auto reset = [&](uint32_t trunc, uint64_t pos) {
    *all = true;
    w->valid = true;
    w->trunc = trunc;
    w->pos = pos;
    w->open.clear();
    w->slots.clear();
  };
  *all = false;
  if (dur->tjf_fd < 0) {
    struct stat st;
    if (stat(dbk_tjf_path(dur).c_str(), &st) != 0) {
      *all = true;
      w->valid = false;
      return 0;
    }
    int st2 = dbk_tjf_open(dur);
    if (st2 != 0) return st2;
  }
  // No header lock: entries are complete before a header names them, so a
  // header read after the writers' commits names only whole entries; a
  // truncation racing the read shows as a new counter, a shorter length or a
  // damaged tail, each of which drops everything.  A header the same grant's
  // dbk_tjf_start kept is as good: it was read under the lock just before.
  uint8_t hdr[28];
  bool kept = dur->tjf_hdr_kept != 0;
  if (kept) memcpy(hdr, dur->tjf_hdr, 28);
  dur->tjf_hdr_kept = 0;
  if ((!kept && os_pread_full(dur->tjf_fd, hdr, 28, 0) != 28) || os_le32(hdr) != kTjfMagic ||
      os_le32(hdr + 4) != 3 || os_le32(hdr + 8) < 28) {
    // Being made or emptied, or damaged (for roll-forward to report).
    *all = true;
    w->valid = false;
    return 0;
  }
  int st = 0;
  std::vector<uint8_t> tail;
  const uint32_t trunc = os_le32(hdr + 20);
  const uint64_t end = os_le32(hdr + 8);
  if (!w->valid) {
    // Transactions in progress now are caught by their outcome entry.
    reset(trunc, end);
  } else if (trunc != w->trunc || end < w->pos) {
    // Emptied since the last look: whatever it held before is gone, and
    // every entry from the header on is new.
    reset(trunc, 28);
  }
  if (end > w->pos + kTailMax) {
    reset(trunc, end);
  } else if (end > w->pos) {
    tail.resize(size_t(end - w->pos));
    long n = os_pread_full(dur->tjf_fd, tail.data(), tail.size(), int64_t(w->pos));
    if (n != long(tail.size())) st = dbk_dur_report(-914, 253, "TJF tail read: errno = %d", errno);
  }
  // A FILES entry is appended after the checkpoint-file names it lists.
  auto slot_name = [&](uint16_t slot, std::string* name) -> bool {
    if (slot >= w->slots.size()) {
      std::vector<uint8_t> tcf;
      uint64_t tend = 0, tpos = 0;
      if (dur->tcf_fd < 0 || tcf_load(dur, &tcf, &tend, &tpos) != 0) return false;
      w->slots.clear();
      for (;;) {
        std::string nm;
        uint64_t next = 0;
        if (tcf_parse_entry(tcf, tpos, tend, &nm, &next) != READ_ENTRY) break;
        w->slots.push_back(nm);
        tpos = next;
      }
      if (slot >= w->slots.size()) return false;
    }
    *name = w->slots[slot];
    return true;
  };
  size_t at = 0;
  while (st == 0 && at + 12 <= tail.size()) {
    const uint8_t* e = tail.data() + at;
    uint32_t id = os_le32(e);
    uint16_t len = os_le16(e + 4), type = os_le16(e + 6), dsum = os_le16(e + 8),
             hsum = os_le16(e + 10);
    bool ok = id != 0 && len >= 12 && at + len <= tail.size() && tjf_entry_len_ok(type, len) &&
              tjf_hdr_sum(id, len, type, dsum) == hsum && tjf_data_sum(e + 12, len - 12u) == dsum;
    if (!ok) {
      // Damage is for roll-forward to report; this reader just stops trusting the tail.
      reset(w->trunc, w->pos + tail.size());
      tail.clear();
      at = 0;
      break;
    }
    auto it = w->open.find(id);
    switch (type) {
      case 1:
        w->open[id] = {};
        break;
      case 2:
        if (it != w->open.end())
          it->second.changes.push_back({os_le16(e + 24), os_le64(e + 16), uint32_t(len - 32)});
        break;
      case 3:
        if (it != w->open.end()) {
          uint16_t k = os_le16(e + 12);
          for (uint16_t i = 0; i < k && 14u + 4u * (i + 1u) <= len; i++) {
            it->second.pairs.push_back(os_le16(e + 14 + 4 * i));
            it->second.pairs.push_back(os_le16(e + 16 + 4 * i));
          }
        }
        break;
      case 4:
        if (it == w->open.end()) {
          *all = true;  // begun before this reader looked: its changes are unknown
          break;
        }
        for (const dbk_tjf_change_t& c : it->second.changes) {
          // The writer's file number names a checkpoint-file slot, whose name
          // is the same file in this task's table.
          std::string name;
          bool found = false;
          for (size_t p = 0; p + 1 < it->second.pairs.size(); p += 2)
            if (it->second.pairs[p] == c.file) {
              found = slot_name(it->second.pairs[p + 1], &name);
              break;
            }
          if (!found) {
            *all = true;
            break;
          }
          // A file this task has not open cannot be cached: nothing to drop.
          for (size_t f = 0; f < dur->files.size(); f++)
            if (dbk_dur_relative_in_place(dur, dur->files[f].name) == name)
              out->push_back({int(f), c.off, c.len});
        }
        w->open.erase(it);
        break;
      case 5:
        if (it != w->open.end()) w->open.erase(it);
        break;
      default:
        break;
    }
    at += (size_t(len) + 1) & ~size_t(1);
  }
  if (st == 0) w->pos += at;
  if (st != 0) w->valid = false;
  return st;
}
