// dur_ovf.cpp -- the task's transaction log file.
//
// Pages a transaction changed never overwrite their committed images while
// the transaction runs: when the cache must give them up, and at the start of
// every commit, they are written into the task's log with an index; at commit
// O_update copies them into the database files while the log is named in the
// activity file, so an interrupted copy can be finished from the log.
//
// File layout (n = number of database files of the task):
// OFFSET       SIZE      DESCRIPTION
// 0            2         n
// 2            4         journal id of the transaction (0 without journaling)
// 6            n x 1027  per file: u16 page size; path, 1025 bytes NUL-padded
// 6 + 1027n    n x 24    per file: descriptor
// 6 + 1051n    ...       data area: index areas and page images, allocated upward
//
// Descriptor (24 bytes):
// 0            8         P: last page of the file when the transaction first touched it,
//                        or the last page logged where that is higher (same B)
// 8            8         log position of the file's index area, 0 = none
// 16           4         1 when the file's page-zero record is in the log
// 20           4         reserved, written as 0
//
// Index area (B = ceil(P / 128) blocks, W = ceil(B / 32) bitmap words):
// 0            4W        bitmap: bit (31 - k%32) of word k/32 set when block k exists
// 4W           1024 x B  block k: 128 u64 log positions of pages 128k+1 .. 128k+128
// 4W + 1024B   28        the file's page-zero record (valid when the flag is 1)
//
// The paths are those of the file table relative to the database directory.
// Index blocks live in a small pool of their own (dbk_ovf_block_t); only the
// bitmaps stay wholly in memory.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

#include "dur_internal.h"

using namespace dur;

namespace {

uint64_t blocks_of(uint64_t p) {
  return (p + 127) / 128;
}
uint64_t words_of(uint64_t b) {
  return (b + 31) / 32;
}

uint64_t block_pos(const dbk_ovf_desc_t& d, uint64_t k) {
  return d.index_pos + 4 * words_of(blocks_of(d.last_page)) + 1024 * k;
}

// The last page that goes through the log.  When files are synced at
// commit, a new page that the file's index blocks can hold (up to 128 B) is
// logged too: recovery then restores it with the rest, and the file need not
// be synced once for its new pages before the commit point and again after
// the copy.  Without those syncs the new pages beyond P go to their files.
uint64_t logged_extent(const dbk_dur_t* dur, const dbk_ovf_desc_t& d) {
  return (dur->options & DBK_DUR_OPT_SYNC) ? 128 * blocks_of(d.last_page) : d.last_page;
}

// True when the eight 8-byte slots at p are all zero.
bool group_empty(const uint8_t* p) {
  uint64_t w[8];
  memcpy(w, p, sizeof w);
  return ((w[0] | w[1]) | (w[2] | w[3]) | (w[4] | w[5]) | (w[6] | w[7])) == 0;
}

bool bit_set(const dbk_ovf_desc_t& d, uint64_t k) {
  return (d.bitmap[size_t(k / 32)] >> (31 - k % 32)) & 1u;
}

// A log inside "logs" is opened the way recovery will open it: through a
// real directory of the database, never a symbolic link, so that no commit
// depends on a log recovery would refuse.
int open_log_file(dbk_dur_t* dur, int flags) {
  std::string path = dbk_dur_resolve(dur, dur->log_name);
  std::string leaf = log_leaf_of(dur, dur->log_name);
  if (leaf.empty())
    dur->log_fd = open_nofollow(path, flags);
  else
    dur->log_fd = open_in_logs(dur, leaf, flags);
  if (dur->log_fd >= 0) return 0;
  if (!leaf.empty() && (errno == ELOOP || errno == ENOTDIR)) {
    std::string dir = dur->db_dir + "logs";
    return dbk_dur_report(
        -907, 354, "\"%s\" is not a real directory of the database; no log is written through it",
        dir.c_str());
  }
  return dbk_dur_report(-907, 354, "open of \"%s\": errno = %d", path.c_str(), errno);
}

// The activity file may still name this log on disk: a commit's slot delete
// is written without a sync.  It is synced before the log changes, or a power
// loss could bring the slot back over a log half rewritten by the next
// transaction, and recovery would copy that into the database files.
int settle_slot(dbk_dur_t* dur) {
  return dur->taf_unsynced ? dbk_taf_settle(dur) : 0;
}

// Every use of the log comes through here (reads, too, may write back an
// index block).
int open_log(dbk_dur_t* dur) {
  int st = settle_slot(dur);
  if (st != 0 || dur->log_fd >= 0) return st;
  return open_log_file(dur, O_RDWR);
}

// Writes the page images that wait for a batch to end.
int drain(dbk_dur_t* dur) {
  if (dur->ovf_pending.empty()) return 0;
  int r = os_pwrite_full(dur->log_fd, dur->ovf_pending.data(), dur->ovf_pending.size(),
                         dur->ovf_pending_pos);
  dur->ovf_pending.clear();
  if (r != 0) return dbk_dur_report(-900, 356, "errno = %d", errno);
  return 0;
}

// Page images wait in runs of at most this many bytes: a run saves the calls
// of its pages, and a longer one would only hold more memory at each flush
// (64 KiB took 5% fewer writes of a bulk change and 32 KiB more of its peak).
constexpr size_t kMaxPending = 32 * 1024;

int write_block(dbk_dur_t* dur, dbk_ovf_block_t& b) {
  if (!b.changed) return 0;
  if (os_pwrite_full(dur->log_fd, b.data, 1024, b.pos) != 0)
    return dbk_dur_report(-900, 373, "errno = %d", errno);
  b.changed = false;
  return 0;
}

// Finds the index block at log position pos in the pool, loading it (or
// zeroing it when fresh) into the least recently used slot.
int get_block(dbk_dur_t* dur, uint64_t pos, bool fresh, dbk_ovf_block_t** out) {
  dbk_ovf_block_t* victim = nullptr;
  for (dbk_ovf_block_t& b : dur->ovf_pool) {
    if (b.pos == pos) {
      b.used = ++dur->ovf_clock;
      if (fresh) memset(b.data, 0, sizeof b.data);
      *out = &b;
      return 0;
    }
    if (!victim || b.used < victim->used) victim = &b;
  }
  if (!victim) return dbk_dur_report(-49, 363, nullptr);
  int st = write_block(dur, *victim);
  if (st != 0) return st;
  victim->pos = 0;
  if (fresh) {
    memset(victim->data, 0, sizeof victim->data);
  } else {
    if ((st = drain(dur)) != 0) return st;
    long n = os_pread_full(dur->log_fd, victim->data, 1024, pos);
    if (n != 1024) return dbk_dur_report(-914, 377, "index block at %llu", (unsigned long long)pos);
  }
  victim->pos = pos;
  victim->changed = false;
  victim->used = ++dur->ovf_clock;
  *out = victim;
  return 0;
}

// Adds free slots up to want. A new block of the pool is calloc's zeros, a
// free slot already, and stays untouched; slots regained within the old
// capacity still hold an earlier pool's bytes and are reset.
void grow_pool(dbk_dur_t* dur, size_t want) {
  const size_t kept = dur->ovf_pool.size(), room = dur->ovf_pool.capacity();
  dur->ovf_pool.resize(want);
  if (want <= room)
    for (size_t i = kept; i < want; i++) dur->ovf_pool[i] = dbk_ovf_block_t{};
}

}  // namespace

int dbk_ovf_setup(dbk_dur_t* dur, int index_blocks) {
  const std::string& lp = dur->log_setting;
  if (lp.empty() || lp.back() == '/')
    dur->log_name = lp + dur->user_id + ".log";
  else
    dur->log_name = lp;
  size_t n = dur->files.size();
  dur->ovf_desc.assign(n, dbk_ovf_desc_t{});
  dur->ovf_header_end = 6 + 1027ull * n;
  dur->ovf_data_start = 6 + 1051ull * n;
  dur->ovf_cur_end = dur->ovf_data_start;
  dur->ovf_initialised = 0;
  dur->ovf_header.clear();
  dur->ovf_pending.clear();
  dur->ovf_batching = 0;
  dur->ovf_used = 0;
  dur->ovf_pool.clear();
  grow_pool(dur, size_t(std::max(index_blocks, 2)));
  return 0;
}

int dbk_ovf_resize(dbk_dur_t* dur, int index_blocks) {
  size_t want = size_t(std::max(index_blocks, 2));
  if (want >= dur->ovf_pool.size()) {
    try {
      grow_pool(dur, want);
    } catch (const std::bad_alloc&) {
      return dbk_dur_report(-904, 361, nullptr);
    }
    return 0;
  }
  // Blocks that leave go to the log first, as an eviction would write them.
  if (int st = settle_slot(dur)) return st;
  for (size_t i = want; i < dur->ovf_pool.size(); i++) {
    int st = write_block(dur, dur->ovf_pool[i]);
    if (st != 0) return st;
  }
  dur->ovf_pool.resize(want);
  dur->ovf_pool.shrink_to_fit();
  // A bulk job gives back the write buffers of its changes with its pool,
  // once nothing waits in them: what runs after it (a view's notices of
  // the change) would find them idle at their largest.
  if (dur->ovf_pending.empty()) std::vector<uint8_t>().swap(dur->ovf_pending);
  if (dur->jfill == 0) {
    dur->jbuf.clear();
    dur->jbuf.shrink_to_fit();
  }
  return 0;
}

int dbk_ovf_init(dbk_dur_t* dur) {
  if (dur->ovf_pool.empty()) dbk_ovf_setup(dur, 4);
  if (!dur->ovf_initialised) {
    size_t n = dur->files.size();
    if (dur->log_fd >= 0) close(dur->log_fd);
    dur->log_fd = -1;
    int st = settle_slot(dur);
    if (st == 0) st = open_log_file(dur, O_RDWR | O_CREAT | O_TRUNC);
    if (st != 0) return st;
    std::vector<uint8_t> hdr(6 + 1027 * n, 0);
    os_put_le16(hdr.data(), uint16_t(n));
    os_put_le32(hdr.data() + 2, 0);
    for (size_t f = 0; f < n; f++) {
      uint8_t* e = hdr.data() + 6 + 1027 * f;
      std::string rel = dbk_dur_relative(dur, dur->files[f].name);
      os_put_le16(e, dur->files[f].page_size);
      memcpy(e + 2, rel.data(), std::min<size_t>(rel.size(), 1024));
    }
    if (os_pwrite_full(dur->log_fd, hdr.data(), hdr.size(), 0) != 0)
      return dbk_dur_report(-900, 356, "errno = %d", errno);
    dur->ovf_header = std::move(hdr);
    dur->ovf_initialised = 1;
  }
  dur->ovf_cur_end = dur->ovf_data_start;
  dur->ovf_used = 0;
  dur->ovf_pending.clear();  // images of a transaction that is over
  dur->ovf_batching = 0;
  for (dbk_ovf_desc_t& d : dur->ovf_desc) d = dbk_ovf_desc_t{};
  // The block images stay: a slot is read or zeroed before it is used again.
  // Only slots in use are written: the rest of a large pool stays untouched.
  for (dbk_ovf_block_t& b : dur->ovf_pool)
    if (b.pos != 0 || b.changed || b.used != 0) b.pos = 0, b.changed = false, b.used = 0;
  return 0;
}

int dbk_ovf_file_init(dbk_dur_t* dur, int file, uint64_t next_free) {
  if (file < 0 || size_t(file) >= dur->ovf_desc.size())
    return dbk_dur_report(-901, 360, "file %d", file);
  dbk_ovf_desc_t& d = dur->ovf_desc[size_t(file)];
  if (!d.bitmap.empty()) return 0;
  const dbk_dur_file_t& f = dur->files[size_t(file)];
  uint64_t p;
  if (f.type == 'k')
    p = next_free >= 2 ? next_free - 1 : 1;
  else
    p = next_free <= 1 || f.slots_per_page == 0 ? 1 : (next_free - 2) / f.slots_per_page + 1;
  uint64_t b = blocks_of(p), w = words_of(b);
  if (w * 4 > 0xFFFFFFFFull)
    return dbk_dur_report(-901, 360, "bitmap of %llu words", (unsigned long long)w);
  try {
    d.bitmap.assign(size_t(w), 0);
  } catch (const std::bad_alloc&) {
    return dbk_dur_report(-904, 361, nullptr);
  }
  d.last_page = p;
  d.index_pos = dur->ovf_cur_end;
  d.page_zero = 0;
  dur->ovf_cur_end += 4 * w + 1024 * b + 28;
  return 0;
}

int dbk_ovf_file_forget(dbk_dur_t* dur, int file) {
  if (file < 0 || size_t(file) >= dur->ovf_desc.size()) return 0;
  dbk_ovf_desc_t& d = dur->ovf_desc[size_t(file)];
  if (d.bitmap.empty() || d.page_zero || d.top != 0) return 0;
  for (uint32_t w : d.bitmap)
    if (w != 0) return 0;
  const uint64_t end = d.index_pos + 4 * d.bitmap.size() + 1024 * blocks_of(d.last_page) + 28;
  // The area of the last file touched is given back; another stays unused.
  if (end == dur->ovf_cur_end) dur->ovf_cur_end = d.index_pos;
  d = dbk_ovf_desc_t{};
  return 1;
}

int dbk_ovf_write(dbk_dur_t* dur, int file, uint64_t page, const uint8_t* image,
                  uint64_t* log_pos) {
  if (file < 0 || size_t(file) >= dur->ovf_desc.size() || page == 0)
    return dbk_dur_report(-901, 363, nullptr);
  dbk_ovf_desc_t& d = dur->ovf_desc[size_t(file)];
  if (d.bitmap.empty()) return dbk_dur_report(-901, 363, "file %d has no index area", file);
  const dbk_dur_file_t& f = dur->files[size_t(file)];
  int st = open_log(dur);
  if (st != 0) return st;
  if (*log_pos == 0 && page <= logged_extent(dur, d)) {
    uint64_t pos = dur->ovf_cur_end;
    if (dur->ovf_batching) {
      if (!dur->ovf_pending.empty() &&
          (dur->ovf_pending_pos + dur->ovf_pending.size() != pos ||
           dur->ovf_pending.size() + f.page_size > kMaxPending) &&
          (st = drain(dur)) != 0)
        return st;
      if (dur->ovf_pending.empty()) dur->ovf_pending_pos = pos;
      dur->ovf_pending.insert(dur->ovf_pending.end(), image, image + f.page_size);
    } else if (os_pwrite_full(dur->log_fd, image, f.page_size, pos) != 0) {
      return dbk_dur_report(-900, 356, "errno = %d", errno);
    }
    dur->ovf_cur_end += f.page_size;
    *log_pos = pos;
    d.top = std::max(d.top, page);
    uint64_t k = (page - 1) / 128;
    bool fresh = !bit_set(d, k);
    dbk_ovf_block_t* b;
    st = get_block(dur, block_pos(d, k), fresh, &b);
    if (st != 0) return st;
    if (fresh) d.bitmap[size_t(k / 32)] |= 1u << (31 - k % 32);
    os_put_le64(b->data + 8 * ((page - 1) - 128 * k), pos);
    b->changed = true;
    dur->ovf_used = 1;
    return 0;
  }
  if (*log_pos != 0) {
    if ((st = drain(dur)) != 0) return st;
    if (os_pwrite_full(dur->log_fd, image, f.page_size, *log_pos) != 0)
      return dbk_dur_report(-900, 356, "errno = %d", errno);
    return 0;
  }
  // A page the transaction created beyond the logged extent overwrites
  // nothing committed.
  if (!dur->host.db_write) return dbk_dur_report(-903, 363, "no page output");
  return dur->host.db_write(dur->host.ctx, file, page * f.page_size, image, f.page_size);
}

int dbk_ovf_search(dbk_dur_t* dur, int file, uint64_t page, uint64_t* log_pos) {
  *log_pos = 0;
  if (file < 0 || size_t(file) >= dur->ovf_desc.size() || page == 0) return 0;
  dbk_ovf_desc_t& d = dur->ovf_desc[size_t(file)];
  if (d.bitmap.empty() || page > logged_extent(dur, d)) return 0;
  uint64_t k = (page - 1) / 128;
  if (!bit_set(d, k)) return 0;
  int st = open_log(dur);
  if (st != 0) return st;
  dbk_ovf_block_t* b;
  st = get_block(dur, block_pos(d, k), false, &b);
  if (st != 0) return st == -49 ? dbk_dur_report(-49, 362, nullptr) : st;
  *log_pos = os_le64(b->data + 8 * ((page - 1) % 128));
  return 0;
}

int dbk_ovf_read_image(dbk_dur_t* dur, int file, uint64_t log_pos, uint8_t* image) {
  if (file < 0 || size_t(file) >= dur->files.size()) return dbk_dur_report(-901, 377, nullptr);
  int st = open_log(dur);
  if (st != 0) return st;
  if ((st = drain(dur)) != 0) return st;
  size_t ps = dur->files[size_t(file)].page_size;
  if (os_pread_full(dur->log_fd, image, ps, log_pos) != long(ps))
    return dbk_dur_report(-914, 377, "errno = %d", errno);
  return 0;
}

int dbk_ovf_write_page_zero(dbk_dur_t* dur, int file, const uint8_t rec[28]) {
  if (file < 0 || size_t(file) >= dur->ovf_desc.size()) return dbk_dur_report(-901, 364, nullptr);
  dbk_ovf_desc_t& d = dur->ovf_desc[size_t(file)];
  if (d.bitmap.empty()) return dbk_dur_report(-901, 364, "file %d has no index area", file);
  int st = open_log(dur);
  if (st != 0) return st;
  uint64_t b = blocks_of(d.last_page);
  d.page_zero = 1;
  memcpy(d.page_zero_rec, rec, sizeof d.page_zero_rec);
  if (os_pwrite_full(dur->log_fd, rec, 28, d.index_pos + 4 * words_of(b) + 1024 * b) != 0)
    return dbk_dur_report(-900, 365, "errno = %d", errno);
  return 0;
}

namespace {

// The bytes o_flush puts into the log, in log order: pieces it must write
// (the journal id, the descriptors, the bitmaps, changed index blocks) and
// pieces whose bytes it may write to join its pieces into fewer calls:
// header bytes as last written, index blocks the pool holds unchanged, and
// zeros over index blocks and page-zero records this transaction never
// wrote, which nothing reads. A gap of unknown bytes (an index block written
// back earlier, page images) ends a run.
struct log_piece {
  uint64_t off;
  const void* data;  // null: zeros
  size_t len;
  bool needed;
};

constexpr size_t kMaxFiller = 16384;  // most optional bytes written to save one call
// Writable zero storage, never written: a write from it reads the kernel's
// shared zero page, where a read-only copy maps a window of the library's
// read-only data that nothing else a commit reads is in.
uint8_t kZeros[1024];

// o_flush's scratch, kept between commits: its pieces, their write vector,
// and the bytes of the descriptors and bitmaps it makes.
struct flush_scratch {
  std::vector<log_piece> pieces;
  std::vector<struct iovec> iov;
  std::vector<uint8_t> bytes;
};
thread_local flush_scratch scratch;

int write_runs(int fd, std::vector<log_piece>& pieces) {
  std::sort(pieces.begin(), pieces.end(),
            [](const log_piece& a, const log_piece& b) { return a.off < b.off; });
  std::vector<struct iovec>& iov = scratch.iov;
  size_t i = 0;
  while (i < pieces.size()) {
    if (!pieces[i].needed) {
      i++;
      continue;
    }
    // A run from needed piece i through the last needed piece reachable over
    // contiguous pieces with little optional filler between them.
    size_t last = i, j = i + 1;
    size_t filler = 0;
    uint64_t end = pieces[i].off + pieces[i].len;
    while (j < pieces.size() && pieces[j].off == end) {
      end += pieces[j].len;
      if (pieces[j].needed) {
        last = j;
        filler = 0;
      } else if ((filler += pieces[j].len) > kMaxFiller) {
        break;
      }
      j++;
    }
    iov.clear();
    for (size_t k = i; k <= last; k++) {
      const log_piece& p = pieces[k];
      if (p.data) {
        iov.push_back({const_cast<void*>(p.data), p.len});
        continue;
      }
      for (size_t z = 0; z < p.len; z += sizeof kZeros)
        iov.push_back({kZeros, std::min(sizeof kZeros, p.len - z)});
    }
    if (pwritev_all(fd, iov.data(), int(iov.size()), pieces[i].off) != 0) return -1;
    i = last + 1;
  }
  return 0;
}

}  // namespace

int dbk_ovf_batch(dbk_dur_t* dur, int on) {
  // What still waits when a batch ends goes out with the next write or read
  // of the log: at commit that is o_flush, whose writes it joins.
  dur->ovf_batching = on;
  return 0;
}

int o_flush(dbk_dur_t* dur) {
  int st = open_log(dur);
  if (st != 0) return st;
  uint8_t id[4];
  os_put_le32(id, dur->tjf_id);
  // The descriptors, then each bitmap, in one buffer sized before any
  // piece points into it.
  const size_t desc_len = 24 * dur->ovf_desc.size();
  size_t total = desc_len;
  for (const dbk_ovf_desc_t& d : dur->ovf_desc) total += 4 * d.bitmap.size();
  std::vector<uint8_t>& bytes = scratch.bytes;
  std::vector<log_piece>& pieces = scratch.pieces;
  try {
    bytes.resize(total);
  } catch (const std::bad_alloc&) {
    return dbk_dur_report(-904, 361, nullptr);
  }
  uint8_t* desc = bytes.data();
  for (size_t f = 0; f < dur->ovf_desc.size(); f++) {
    const dbk_ovf_desc_t& d = dur->ovf_desc[f];
    // P covers every logged page (the same B index blocks), as recovery
    // checks each entry against it.
    os_put_le64(desc + 24 * f, d.bitmap.empty() ? 0 : std::max(d.last_page, d.top));
    os_put_le64(desc + 24 * f + 8, d.bitmap.empty() ? 0 : d.index_pos);
    os_put_le32(desc + 24 * f + 16, d.page_zero);
    os_put_le32(desc + 24 * f + 20, 0);
  }
  pieces.clear();
  pieces.push_back({2, id, 4, true});
  if (dur->ovf_header.size() == dur->ovf_header_end && dur->ovf_header_end > 6)
    pieces.push_back({6, dur->ovf_header.data() + 6, dur->ovf_header.size() - 6, false});
  pieces.push_back({dur->ovf_header_end, desc, desc_len, true});
  uint8_t* next_words = desc + desc_len;
  // Where the last area in use ends: areas given back may lie behind it,
  // unwritten, so the log's end is no guide.
  uint64_t live_end = 0;
  for (const dbk_ovf_desc_t& d : dur->ovf_desc)
    if (!d.bitmap.empty()) live_end = std::max(live_end, block_pos(d, blocks_of(d.last_page)) + 28);
  for (const dbk_ovf_desc_t& d : dur->ovf_desc) {
    if (d.bitmap.empty()) continue;
    uint8_t* words = next_words;
    next_words += 4 * d.bitmap.size();
    for (size_t i = 0; i < d.bitmap.size(); i++) os_put_le32(words + 4 * i, d.bitmap[i]);
    pieces.push_back({d.index_pos, words, 4 * d.bitmap.size(), true});
    uint64_t blocks = blocks_of(d.last_page);
    uint64_t pz_pos = block_pos(d, blocks);
    // Blocks never made in this transaction read as unused: zeros may go
    // over them, in stretches; blocks that exist and are not in the pool
    // are left alone.
    uint64_t k = 0;
    while (k < blocks) {
      if (bit_set(d, k)) {
        k++;
        continue;
      }
      uint64_t from = k;
      while (k < blocks && !bit_set(d, k) && (k - from) * 1024 < kMaxFiller + 1024) k++;
      pieces.push_back({block_pos(d, from), nullptr, size_t(1024 * (k - from)), false});
    }
    // The last area in use ends the log: its last bytes are written, or the
    // log would end before the area recovery reads.
    const bool ends_log = pz_pos + 28 == live_end;
    if (d.page_zero)
      pieces.push_back({pz_pos, d.page_zero_rec, 28, ends_log});
    else
      pieces.push_back({pz_pos, nullptr, 28, ends_log});
  }
  for (const dbk_ovf_block_t& b : dur->ovf_pool)
    if (b.pos != 0) pieces.push_back({b.pos, b.data, 1024, b.changed});
  if (!dur->ovf_pending.empty())
    pieces.push_back(
        {dur->ovf_pending_pos, dur->ovf_pending.data(), dur->ovf_pending.size(), true});
  int r = write_runs(dur->log_fd, pieces);
  dur->ovf_pending.clear();
  if (r != 0) return dbk_dur_report(-900, 370, "errno = %d", errno);
  for (dbk_ovf_block_t& b : dur->ovf_pool) b.changed = false;
  // A data sync carries the size too (what reading the log back needs), and
  // skips the journal commit a changed modification time alone would cost.
  if ((dur->options & DBK_DUR_OPT_SYNC) && os_fdatasync(dur->log_fd) != 0)
    return dbk_dur_report(-919, 374, "log sync: errno = %d", errno);
  return 0;
}

int O_update(dbk_dur_t* dur) {
  int st = open_log(dur);
  if (st != 0) return st;
  if ((st = drain(dur)) != 0) return st;
  // The logged pages the cache does not hold (those it holds it writes
  // itself), in log order: images spilled in turn lie side by side, and a
  // stretch of them is read in one call.
  struct copy {
    uint64_t pos, page;
    size_t file;
  };
  std::vector<copy> todo;
  size_t largest = 0;
  try {
    for (size_t f = 0; f < dur->ovf_desc.size(); f++) {
      const dbk_ovf_desc_t& d = dur->ovf_desc[f];
      if (d.bitmap.empty()) continue;
      largest = std::max<size_t>(largest, dur->files[f].page_size);
      uint64_t blocks = blocks_of(d.last_page);
      for (uint64_t k = 0; k < blocks; k++) {
        if (!bit_set(d, k)) continue;
        dbk_ovf_block_t* b;
        st = get_block(dur, block_pos(d, k), false, &b);
        if (st != 0) return st == -49 ? dbk_dur_report(-49, 375, nullptr) : st;
        uint8_t entries[1024];
        memcpy(entries, b->data, sizeof entries);
        for (uint64_t j = 0; j < 128; j++) {
          // Most slots are empty: a run of eight empty ones is passed at once.
          if (j % 8 == 0 && group_empty(entries + 8 * j)) {
            j += 7;
            continue;
          }
          uint64_t pos = os_le64(entries + 8 * j);
          if (pos == 0) continue;
          uint64_t page = 128 * k + j + 1;
          if (dur->host.cache_claim && dur->host.cache_claim(dur->host.ctx, int(f), page) != 0)
            continue;
          todo.push_back({pos, page, f});
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return dbk_dur_report(-904, 361, nullptr);
  }
  if (todo.empty()) return 0;
  std::sort(todo.begin(), todo.end(), [](const copy& a, const copy& b) { return a.pos < b.pos; });
  // A stretch of up to 64 KiB is read at a time (or one page, where pages
  // are larger).  The buffer goes with the copy: between commits a bulk
  // change's pages want the room.
  std::vector<uint8_t> buf;
  const size_t span = size_t(todo.back().pos - todo.front().pos) + largest;
  const size_t room = std::max(std::min<size_t>(64 * 1024, span), largest);
  try {
    buf.resize(room);
  } catch (const std::bad_alloc&) {
    return dbk_dur_report(-904, 361, nullptr);
  }
  bool first = true;
  for (size_t i = 0; i < todo.size();) {
    const uint64_t from = todo[i].pos;
    size_t end = i + 1;
    uint64_t to = from + dur->files[todo[i].file].page_size;
    while (end < todo.size() &&
           todo[end].pos + dur->files[todo[end].file].page_size - from <= room) {
      to = std::max<uint64_t>(to, todo[end].pos + dur->files[todo[end].file].page_size);
      end++;
    }
    const size_t len = size_t(to - from);
    if (os_pread_full(dur->log_fd, buf.data(), len, int64_t(from)) != long(len))
      return dbk_dur_report(-914, 377, "errno = %d", errno);
    for (; i < end; i++) {
      const copy& c = todo[i];
      const dbk_dur_file_t& file = dur->files[c.file];
      uint8_t* image = buf.data() + (c.pos - from);
      os_put_le32(image, now32());
      if (!dur->host.db_write) return dbk_dur_report(-903, 379, "no page output");
      st = dur->host.db_write(dur->host.ctx, int(c.file), c.page * file.page_size, image,
                              file.page_size);
      if (st != 0) return st;
      if (first) {
        first = false;
        DBK_FAULT_POINT("o_update.mid");
      }
    }
  }
  return 0;
}

int dbk_ovf_close(dbk_dur_t* dur) {
  dur->ovf_pending.clear();
  dur->ovf_batching = 0;
  if (dur->log_fd >= 0) close(dur->log_fd);
  dur->log_fd = -1;
  return 0;
}
