// bldr_cr_cache.cpp - the configuration-record cache ".tvmake.state": open,
// fetch, add, merge, compaction, statistics and close.
//
// The file is an accelerator: any failure resets or disables it and the
// callers go on as on a miss.  Every count, offset and length read from the
// file is checked against the file's size before it is trusted.

#include "mmake/bldr_cr_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ks/fileutl.h"

namespace {

const int kNoEntries = 20;  // a new directory, and the spare entries of a grown one

struct cache_hdr {
  int32_t version = -1;
  int64_t dir_offset = -1;
  uint32_t dir_len = 0, dir_crc = 0;
};

// A derived object's OID as an index key: two words, no allocation.
struct oid_key_t {
  uint64_t hi, lo;
  bool operator==(const oid_key_t& o) const { return hi == o.hi && lo == o.lo; }
};
static_assert(sizeof(oid_key_t) == sizeof(tbs_oid_t), "an OID is two words");
// The first directory entry of each derived object, by its OID: slots
// holding the key and the entry's number + 1 (0 empty), at most half full,
// probed in turn.  No allocation an entry; entries are only added, or the
// whole index made again.
class oid_index_t {
 public:
  // Emptied in place: the index made again takes the same room.
  void clear() {
    std::fill(slots_.begin(), slots_.end(), slot{});
    used_ = 0;
  }
  void reserve(size_t n) {
    if (2 * n > slots_.size()) grow(n);
  }
  // Keeps i as k's entry unless k has one.
  void emplace(const oid_key_t& k, uint32_t i) {
    if (2 * (used_ + 1) > slots_.size()) grow(used_ + 1);
    slot& s = probe(k);
    if (s.at) return;
    s.key = k;
    s.at = i + 1;
    ++used_;
  }
  // k's entry, or `none`.
  uint32_t find(const oid_key_t& k, uint32_t none) const {
    if (slots_.empty()) return none;
    const slot& s = const_cast<oid_index_t*>(this)->probe(k);
    return s.at ? s.at - 1 : none;
  }

 private:
  struct slot {
    oid_key_t key;
    uint32_t at;
  };
  static size_t hash(const oid_key_t& k) {
    uint64_t h = (k.hi ^ (k.lo * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  slot& probe(const oid_key_t& k) {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash(k) & mask;; at = (at + 1) & mask) {
      slot& s = slots_[at];
      if (!s.at || s.key == k) return s;
    }
  }
  void grow(size_t n) {
    size_t size = 16;
    while (size < 2 * n) size *= 2;
    std::vector<slot> old(size, slot{});
    old.swap(slots_);
    for (const slot& s : old)
      if (s.at) probe(s.key) = s;
  }
  std::vector<slot> slots_;
  size_t used_ = 0;
};

}  // namespace

struct bldr_cr_cache {
  std::string pathname;
  int fd = -1;
  cache_hdr hdr;
  uint32_t dir_count = 0, dir_max = 0;
  std::vector<bldr_cr_cache_ent_t> entries;
  int64_t held_offset = -1;
  tbs_cr_t held_cr{};
  // The held record's strings and arrays: one block, reused by the next.
  std::unique_ptr<uint64_t[]> held_block;
  size_t held_block_size = 0;  // bytes
  bldr_cr_cache_stats_t st{};
  bool created = false;
  bool read_only = false;  // opened for listing: never written or reset
  // An executor's own file, handed over whole to the builder when the
  // executor closes and deleted unread when it is lost: its additions need
  // no sync of their own.
  bool handover = false;
  // Records appended since the last sync: synced once when the file is
  // closed, not per record.  A kill loses nothing written; a power loss
  // may lose the last records (the header and directory checks then reset
  // the file), which costs only lookups in the repository.
  bool unsynced = false;
  // The directory's bytes as the file holds them at hdr.dir_offset (empty
  // when unknown), and the entries changed since they were written
  // ([dirty_lo, dirty_hi)): a directory that stays in place is written
  // and summed only where it changed.
  std::string dir_img;
  uint32_t dirty_lo = UINT32_MAX, dirty_hi = 0;
  // The live entries of the directory, and the first entry of each derived
  // object: an addition and a lookup ask them once for every record.
  uint32_t live = 0;
  oid_index_t first_of;
  // Bytes of the file read ahead of a record, from ahead_off: a build
  // fetches the records of a directory's targets mostly in file order, one
  // read for many.  Only ever a hint: a record it holds is still summed,
  // and read afresh when the sum disagrees.
  // A window is read only while the fetches move forward (from the end of
  // the last record fetched on): fetched in another order, each record is
  // read alone as before.
  std::string ahead;
  int64_t ahead_off = -1, fetched_end = 0;
};

namespace {

bldr_cr_cache_t* g_cache = nullptr;
std::string g_own = BLDR_CR_CACHE_NAME;
bldr_cr_cache_t* g_dir_view = nullptr;  // an executor's read-only view of .tvmake.state

const imsg_catalog_t* cat() {
  return _bldr_cr_cache_mmake_msg_table_adr();
}

bool gate(int level) {
  return imsg_get_desired_verbosity() >= level && imsg_should_trace("bldr_cr_cache", level);
}

const char* status_text(int st) {
  switch (st) {
    case 1001:
      return "operation failed";
    case 1055:
      return "damaged encoding";
    case 1062:
      return "out of memory";
    case 1072:
      return "bad or truncated item";
    default:
      return st > 0 && st < 1000 ? imsg_strerror(st) : "unknown status";
  }
}

// ---- big-endian words ----
void put32(std::string* b, uint32_t v) {
  char w[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
               static_cast<char>(v)};
  b->append(w, 4);
}
void put64(std::string* b, uint64_t v) {
  put32(b, static_cast<uint32_t>(v >> 32));
  put32(b, static_cast<uint32_t>(v));
}
uint32_t get32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint64_t get64(const unsigned char* p) {
  return uint64_t(get32(p)) << 32 | get32(p + 4);
}

std::string encode_hdr(const cache_hdr& h) {
  std::string b;
  put32(&b, static_cast<uint32_t>(h.version));
  put64(&b, static_cast<uint64_t>(h.dir_offset));
  put32(&b, h.dir_len);
  put32(&b, h.dir_crc);
  return b;
}

void store32(char* p, uint32_t v) {
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>(v >> 16);
  p[2] = static_cast<char>(v >> 8);
  p[3] = static_cast<char>(v);
}

// The directory's first eight bytes (count, max) and one entry's.
void encode_counts(const bldr_cr_cache_t* c, char* p) {
  store32(p, c->dir_count);
  store32(p + 4, c->dir_max);
}
void encode_ent(const bldr_cr_cache_ent_t& e, char* p) {
  static_assert(sizeof e.do_oid == 16, "a directory entry starts with a 16-byte OID");
  std::memcpy(p, &e.do_oid, sizeof e.do_oid);
  store32(p + 16, static_cast<uint32_t>(static_cast<uint64_t>(e.cr_offset) >> 32));
  store32(p + 20, static_cast<uint32_t>(e.cr_offset));
  store32(p + 24, e.cr_len);
  store32(p + 28, e.cr_crc);
  store32(p + 32, e.name_hash);
}

std::string encode_dir(const bldr_cr_cache_t* c) {
  std::string b(8 + size_t(BLDR_CR_CACHE_ENT_LEN) * c->dir_max, '\0');
  encode_counts(c, b.data());
  for (uint32_t i = 0; i < c->dir_max; ++i)
    encode_ent(c->entries[i], b.data() + 8 + size_t(i) * BLDR_CR_CACHE_ENT_LEN);
  return b;
}

void mark(bldr_cr_cache_t* c, uint32_t i) {
  if (i < c->dirty_lo) c->dirty_lo = i;
  if (i + 1 > c->dirty_hi) c->dirty_hi = i + 1;
}

void clean(bldr_cr_cache_t* c) {
  c->dirty_lo = UINT32_MAX;
  c->dirty_hi = 0;
}

// ---- the directory's CRC-32 after a change of some of its bytes ----
// The sum is linear in the bytes: for two texts of one length, the xor of
// their sums is the register that their xor leaves from zero.  A change at
// p..p+k of n bytes moves the sum by the change's register carried through
// the n-p-k bytes after it, which is a product by x^(8(n-p-k)) modulo the
// polynomial (bit-reflected, as the sum is).
constexpr uint32_t kCrcPoly = 0xEDB88320u;

uint32_t mult_mod_p(uint32_t a, uint32_t b) {
  uint32_t m = 1u << 31, p = 0;
  for (; m; m >>= 1) {
    if (a & m) p ^= b;
    b = b & 1 ? (b >> 1) ^ kCrcPoly : b >> 1;
  }
  return p;
}

// x^(8n) modulo the polynomial.
uint32_t x8n_mod_p(uint64_t n) {
  static const auto powers = [] {
    // powers[k] = x^(2^k); x^1 is 1 << 30 in the reflected order.
    std::vector<uint32_t> t(64);
    uint32_t p = 1u << 30;
    for (auto& v : t) {
      v = p;
      p = mult_mod_p(p, p);
    }
    return t;
  }();
  uint32_t r = 1u << 31;  // x^0
  n <<= 3;
  for (unsigned k = 0; n; n >>= 1, ++k)
    if (n & 1) r = mult_mod_p(powers[k], r);
  return r;
}

// The sum of img after its bytes at off are replaced by now[0..k).
uint32_t crc_after_change(uint32_t crc, const std::string& img, size_t off, const char* now,
                          size_t k) {
  std::string delta(img, off, k);
  for (size_t i = 0; i < k; ++i) delta[i] = static_cast<char>(delta[i] ^ now[i]);
  const uint32_t reg = ~fileutl_crc_more(0xFFFFFFFFu, delta.data(), k);
  return crc ^ mult_mod_p(x8n_mod_p(img.size() - off - k), reg);
}

off_t file_size(int fd) {
  struct stat s;
  return fstat(fd, &s) == 0 ? s.st_size : -1;
}

// Reads exactly len bytes at off into `to`: 0, 1072 at end of file, errno
// on a read error.  A known checksum is compared (1072 on a mismatch).
int read_into(bldr_cr_cache_t* c, int64_t off, uint32_t len, const uint32_t* crc, char* to) {
  size_t got = 0;
  while (got < len) {
    ssize_t n = pread(c->fd, to + got, len - got, static_cast<off_t>(off + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno ? errno : 1001;
    if (n == 0) return 1072;
    got += static_cast<size_t>(n);
  }
  if (crc) {
    uint32_t have = fileutl_crc_buffer(to, len);
    if (have != *crc) {
      if (gate(3)) imsg_print(IMSG_WARNING, cat(), 8, have, *crc);
      return 1072;
    }
  }
  return 0;
}

int read_item(bldr_cr_cache_t* c, int64_t off, uint32_t len, const uint32_t* crc,
              std::string* out) {
  out->assign(len, '\0');
  return read_into(c, off, len, crc, out->data());
}

int write_at(int fd, int64_t off, const std::string& b) {
  size_t done = 0;
  while (done < b.size()) {
    ssize_t n = pwrite(fd, b.data() + done, b.size() - done, static_cast<off_t>(off + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 && errno ? errno : 1001;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// OFD locks follow the open file, not the process: a builder and its
// executors in one process family exclude each other too.
int lock_file(int fd, short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLKW, &l) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

struct file_lock {
  int fd;
  explicit file_lock(int f) : fd(f) { lock_file(fd, F_WRLCK); }
  ~file_lock() { lock_file(fd, F_UNLCK); }
};

void drop_held(bldr_cr_cache_t* c) {
  std::memset(&c->held_cr, 0, sizeof c->held_cr);
  c->held_offset = -1;
}

oid_key_t oid_key(const tbs_oid_t& o) {
  oid_key_t k;
  std::memcpy(&k, &o, sizeof k);
  return k;
}

bool is_live(const bldr_cr_cache_ent_t& e) {
  return e.name_hash != 0 && !tbs_oid_is_null(&e.do_oid);
}

// The live count and the index, from the entries as they are now.
void reindex(bldr_cr_cache_t* c) {
  c->live = 0;
  c->first_of.clear();
  c->first_of.reserve(c->dir_count);
  for (uint32_t i = 0; i < c->dir_count; ++i) {
    if (is_live(c->entries[i])) ++c->live;
    c->first_of.emplace(oid_key(c->entries[i].do_oid), i);
  }
}

// Entry i's name hash set to h, the live count following.
void set_hash(bldr_cr_cache_t* c, uint32_t i, uint32_t h) {
  bldr_cr_cache_ent_t& e = c->entries[i];
  const bool was = is_live(e);
  e.name_hash = h;
  const bool now = is_live(e);
  if (was != now) now ? ++c->live : --c->live;
  mark(c, i);
}

// The entry of a derived object (the first when several), or dir_count.
uint32_t find_do(const bldr_cr_cache_t* c, const tbs_oid_t& o) {
  return c->first_of.find(oid_key(o), c->dir_count);
}

void empty_dir(bldr_cr_cache_t* c) {
  c->dir_count = 0;
  c->dir_max = kNoEntries;
  c->entries.assign(kNoEntries, bldr_cr_cache_ent_t{});
  c->dir_img.clear();
  clean(c);
  reindex(c);
}

// The sync of the records appended since the last one.
void sync_appended(bldr_cr_cache_t* c) {
  if (c->fd >= 0 && c->unsynced && fdatasync(c->fd) != 0 && errno != EINVAL && gate(1))
    imsg_print(IMSG_WARNING, cat(), 25, imsg_strerror(errno));
  c->unsynced = false;
}

void forget_ahead(bldr_cr_cache_t* c) {
  c->ahead.clear();
  c->ahead.shrink_to_fit();
  c->ahead_off = -1;
}

void close_file(bldr_cr_cache_t* c) {
  forget_ahead(c);
  sync_appended(c);
  if (c->fd >= 0) close(c->fd);
  c->fd = -1;
  drop_held(c);
  c->entries.clear();
  c->dir_count = c->dir_max = 0;
  c->hdr = cache_hdr{};
  c->dir_img.clear();
  clean(c);
  reindex(c);
}

int reset(bldr_cr_cache_t* c) {
  forget_ahead(c);
  drop_held(c);
  empty_dir(c);
  c->hdr = cache_hdr{};
  c->hdr.version = BLDR_CR_CACHE_VERSION;
  int st = 0;
  if (ftruncate(c->fd, 0) != 0) st = errno ? errno : 1001;
  if (st == 0) st = write_at(c->fd, 0, encode_hdr(c->hdr));
  if (st != 0) {
    if (gate(1)) imsg_print(IMSG_WARNING, cat(), 0, "cache header", status_text(st));
    close_file(c);
    return 1001;
  }
  c->st.resets++;
  return 0;
}

void save_copy(bldr_cr_cache_t* c) {
  if (!gate(4)) return;
  std::string to = c->pathname + ".bad." + std::to_string(getpid());
  if (fileutl_cp(c->pathname.c_str(), to.c_str(), 0) == 0)
    imsg_print(IMSG_WARNING, cat(), 26, c->pathname.c_str(), to.c_str());
}

// Decodes header and directory from the file.  0, or the status of the
// first fault (the caller resets); *what names the item that failed.
int load(bldr_cr_cache_t* c, const char** what, int* version_found) {
  *what = "cache header";
  off_t size = file_size(c->fd);
  if (size < 0) return errno ? errno : 1001;
  std::string b;
  int st = read_item(c, 0, BLDR_CR_CACHE_HDR_LEN, nullptr, &b);
  if (st != 0) return st;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data());
  cache_hdr h;
  h.version = static_cast<int32_t>(get32(p));
  h.dir_offset = static_cast<int64_t>(get64(p + 4));
  h.dir_len = get32(p + 12);
  h.dir_crc = get32(p + 16);
  if (h.version != BLDR_CR_CACHE_VERSION) {
    *version_found = h.version;
    return -1;
  }
  if (h.dir_offset == -1) {
    c->hdr = h;
    empty_dir(c);
    return 0;
  }
  *what = "cache directory";
  // The directory must lie inside the file and hold its own entries.
  if (h.dir_offset < BLDR_CR_CACHE_HDR_LEN || h.dir_len < 8 ||
      h.dir_offset > static_cast<int64_t>(size) - h.dir_len ||
      (h.dir_len - 8) % BLDR_CR_CACHE_ENT_LEN != 0)
    return 1055;
  st = read_item(c, h.dir_offset, h.dir_len, &h.dir_crc, &b);
  if (st != 0) return st;
  p = reinterpret_cast<const unsigned char*>(b.data());
  uint32_t count = get32(p), max = get32(p + 4);
  if (max != (h.dir_len - 8) / BLDR_CR_CACHE_ENT_LEN || count > max) return 1055;
  std::vector<bldr_cr_cache_ent_t> ents(max);
  for (uint32_t i = 0; i < max; ++i) {
    const unsigned char* e = p + 8 + size_t(i) * BLDR_CR_CACHE_ENT_LEN;
    std::memcpy(&ents[i].do_oid, e, sizeof ents[i].do_oid);
    ents[i].cr_offset = static_cast<int64_t>(get64(e + 16));
    ents[i].cr_len = get32(e + 24);
    ents[i].cr_crc = get32(e + 28);
    ents[i].name_hash = get32(e + 32);
    if (i < count && (ents[i].cr_offset < BLDR_CR_CACHE_HDR_LEN ||
                      ents[i].cr_offset > static_cast<int64_t>(size) - ents[i].cr_len))
      return 1055;
  }
  c->hdr = h;
  c->dir_count = count;
  c->dir_max = max;
  c->entries.swap(ents);
  c->dir_img.swap(b);  // as read, its sum checked
  clean(c);
  reindex(c);
  return 0;
}

// Loads the file, resetting it when it is corrupt.  0 or 1001.
int load_or_reset(bldr_cr_cache_t* c) {
  const char* what = nullptr;
  int version = 0;
  int st = load(c, &what, &version);
  if (st == 0) return 0;
  if (!c->created) {
    if (st == -1) {
      if (gate(4)) imsg_print(IMSG_WARNING, cat(), 28, version, BLDR_CR_CACHE_VERSION);
    } else if (gate(4)) {
      imsg_print(IMSG_WARNING, cat(), 23, what, status_text(st));
    }
    save_copy(c);
  }
  return reset(c);
}

// Another process may have added records (moving the directory) or
// compacted the file (renaming a new one over it) since we read it: follow
// it before changing anything.  Called with the lock held.
int refresh(bldr_cr_cache_t* c) {
  struct stat on_disk, ours;
  if (stat(c->pathname.c_str(), &on_disk) != 0) return errno == ENOENT ? 1 : 0;
  if (fstat(c->fd, &ours) == 0 && (on_disk.st_ino != ours.st_ino || on_disk.st_dev != ours.st_dev))
    return 1;  // replaced or removed: the caller reopens
  std::string b;
  if (read_item(c, 0, BLDR_CR_CACHE_HDR_LEN, nullptr, &b) != 0) return load_or_reset(c);
  if (b == encode_hdr(c->hdr)) return 0;
  return load_or_reset(c);
}

int open_file(bldr_cr_cache_t* c, const char* pathname) {
  c->created = false;
  int fd = open(pathname, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    bool exists = access(pathname, F_OK) == 0;
    if (exists && access(pathname, R_OK | W_OK) != 0 && unlink(pathname) != 0) {
      if (gate(1)) imsg_print(IMSG_WARNING, cat(), 27, pathname);
      return 1001;
    }
    // 0666 under the caller's umask, as any other file the build makes.
    fd = open(pathname, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      imsg_print(IMSG_WARNING, cat(), 19, pathname, imsg_strerror(errno));
      return 1001;
    }
    c->created = true;
  }
  c->fd = fd;
  c->pathname = pathname;
  return 0;
}

int open_and_load(bldr_cr_cache_t* c, const char* pathname) {
  if (open_file(c, pathname) != 0) return 1001;
  file_lock lk(c->fd);
  if (load_or_reset(c) != 0) return 1001;
  c->created = false;
  return 0;
}

int reopen(bldr_cr_cache_t* c) {
  std::string path = c->pathname;
  bldr_cr_cache_stats_t st = c->st;
  close_file(c);
  c->st = st;
  return open_and_load(c, path.c_str());
}

bldr_cr_cache_t* inst(bldr_cr_cache_t* c) {
  return c ? c : g_cache;
}

bool is_open(const bldr_cr_cache_t* c) {
  return c && c->fd >= 0;
}

uint32_t live_count(const bldr_cr_cache_t* c) {
  return c->live;
}

// The record's bytes from the read-ahead, refilled from its offset when it
// does not hold them: 0 with *out pointing into it, or 1 to read the
// record alone.
int read_ahead(bldr_cr_cache_t* c, const bldr_cr_cache_ent_t& e, const char** out) {
  constexpr size_t kAhead = 65536;
  if (e.cr_len > kAhead / 4 || e.cr_offset < 0) return 1;
  const bool forward = e.cr_offset >= c->fetched_end;
  c->fetched_end = e.cr_offset + e.cr_len;
  auto holds = [&] {
    return c->ahead_off >= 0 && e.cr_offset >= c->ahead_off &&
           e.cr_offset + e.cr_len <= c->ahead_off + static_cast<int64_t>(c->ahead.size());
  };
  if (!holds()) {
    if (!forward) return 1;
    c->ahead.resize(kAhead);
    c->ahead_off = e.cr_offset;
    size_t got = 0;
    while (got < kAhead) {
      ssize_t n = pread(c->fd, c->ahead.data() + got, kAhead - got,
                        static_cast<off_t>(e.cr_offset + static_cast<int64_t>(got)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    c->ahead.resize(got);
    if (!holds()) {
      forget_ahead(c);
      return 1;
    }
  }
  const char* at = c->ahead.data() + (e.cr_offset - c->ahead_off);
  if (fileutl_crc_buffer(at, e.cr_len) == e.cr_crc) {
    *out = at;
    return 0;
  }
  forget_ahead(c);
  return 1;
}

// The record's checked bytes at *bytes: from the read-ahead, else read
// into *b (made without clearing: a record too long for the read-ahead is
// one over many dependencies).  0, or a status.
int record_bytes(bldr_cr_cache_t* c, const bldr_cr_cache_ent_t& e, std::unique_ptr<char[]>* b,
                 const char** bytes) {
  if (read_ahead(c, e, bytes) == 0) return 0;
  b->reset(new char[e.cr_len + size_t{1}]);
  *bytes = b->get();
  return read_into(c, e.cr_offset, e.cr_len, &e.cr_crc, b->get());
}

int decode_at(bldr_cr_cache_t* c, const bldr_cr_cache_ent_t& e, tbs_cr_t* cr) {
  std::unique_ptr<char[]> b;
  const char* bytes = nullptr;
  int st = record_bytes(c, e, &b, &bytes);
  if (st != 0) return st;
  std::memset(cr, 0, sizeof *cr);
  return tbs_cr_decode(bytes, e.cr_len, cr) == 0 ? 0 : 1055;
}

// Makes the record at entry i the held one, decoded into the held block
// (no allocation or free for each record).  0, or a status.
int hold(bldr_cr_cache_t* c, uint32_t i) {
  const bldr_cr_cache_ent_t e = c->entries[i];
  if (c->held_offset == e.cr_offset) return 0;
  drop_held(c);
  std::unique_ptr<char[]> b;
  const char* bytes = nullptr;
  int st = record_bytes(c, e, &b, &bytes);
  if (st != 0) return st;
  size_t need = tbs_cr_decode_block_size(e.cr_len);
  tbs_cr_t cr;
  for (;;) {
    if (c->held_block_size < need) {
      c->held_block.reset(new (std::nothrow) uint64_t[(need + 7) / 8]);
      c->held_block_size = c->held_block ? (need + 7) / 8 * 8 : 0;
      if (!c->held_block) return 1055;  // as a decode that ran out of memory
    }
    st = tbs_cr_decode_in(bytes, e.cr_len, &cr, c->held_block.get(), c->held_block_size);
    if (st != -1) break;
    need = c->held_block_size * 2;
  }
  if (st != 0) return 1055;
  c->held_cr = cr;
  c->held_offset = e.cr_offset;
  return 0;
}

void revive(bldr_cr_cache_t* c, uint32_t i, const char* target) {
  uint32_t h = bldr_cr_cache_name_hash(target ? target : "");
  int64_t off = c->entries[i].cr_offset;
  for (uint32_t j = i; j < c->dir_count && c->entries[j].cr_offset == off; ++j) set_hash(c, j, h);
  for (uint32_t j = i; j-- > 0 && c->entries[j].cr_offset == off;) set_hash(c, j, h);
  c->st.revs++;
}

// Writes the changed entries of a directory that stays where it is, with
// its counts, and works out its new sum; the header follows.
int write_dir_changes(bldr_cr_cache_t* c) {
  std::string& img = c->dir_img;
  char counts[8];
  encode_counts(c, counts);
  uint32_t crc = crc_after_change(c->hdr.dir_crc, img, 0, counts, sizeof counts);
  std::memcpy(img.data(), counts, sizeof counts);
  size_t lo = 8, hi = 8;
  if (c->dirty_lo < c->dirty_hi) {
    lo = 8 + size_t(c->dirty_lo) * BLDR_CR_CACHE_ENT_LEN;
    hi = 8 + size_t(c->dirty_hi) * BLDR_CR_CACHE_ENT_LEN;
    std::string ents(hi - lo, '\0');
    for (uint32_t i = c->dirty_lo; i < c->dirty_hi; ++i)
      encode_ent(c->entries[i], ents.data() + (i - c->dirty_lo) * size_t(BLDR_CR_CACHE_ENT_LEN));
    crc = crc_after_change(crc, img, lo, ents.data(), ents.size());
    img.replace(lo, ents.size(), ents);
  }
  // The counts and the entries in one write when they lie close together.
  int st;
  if (lo - 8 <= 4096) {
    st = write_at(c->fd, c->hdr.dir_offset, img.substr(0, hi));
  } else {
    st = write_at(c->fd, c->hdr.dir_offset, img.substr(0, 8));
    if (st == 0)
      st = write_at(c->fd, c->hdr.dir_offset + static_cast<int64_t>(lo), img.substr(lo, hi - lo));
  }
  if (st != 0) {
    img.clear();  // what the file holds is no longer known
    if (gate(1)) imsg_print(IMSG_WARNING, cat(), 21, "cache directory", status_text(st));
    return 1001;
  }
  c->hdr.dir_crc = crc;
  return 0;
}

// Writes the directory (at the end when it must move) and the header.
int write_dir(bldr_cr_cache_t* c, bool move) {
  int64_t at = c->hdr.dir_offset;
  const size_t len = 8 + size_t(BLDR_CR_CACHE_ENT_LEN) * c->dir_max;
  if (!move && at >= 0 && c->dir_img.size() == len && c->hdr.dir_len == len) {
    if (write_dir_changes(c) != 0) return 1001;
  } else {
    std::string d = encode_dir(c);
    if (move || at < 0) {
      off_t end = file_size(c->fd);
      if (end < 0) return 1001;
      at = end;
      move = true;
    }
    c->dir_img.clear();
    int st = write_at(c->fd, at, d);
    if (st != 0) {
      if (gate(1)) imsg_print(IMSG_WARNING, cat(), 21, "cache directory", status_text(st));
      return 1001;
    }
    c->hdr.dir_offset = at;
    c->hdr.dir_len = static_cast<uint32_t>(d.size());
    c->hdr.dir_crc = fileutl_crc_buffer(d.data(), d.size());
    c->dir_img.swap(d);
  }
  clean(c);
  int st = write_at(c->fd, 0, encode_hdr(c->hdr));
  if (st != 0) {
    if (gate(1)) imsg_print(IMSG_WARNING, cat(), 21, "cache header", status_text(st));
    close_file(c);
    return 1001;
  }
  if (move) c->st.movs++;
  return 0;
}

int rewrite_locked(bldr_cr_cache_t* c);

// Appends the record and its entries; the directory is written by
// finish_adds, once for a batch, and the file synced when it is closed.  *wrote tells whether
// anything was appended, *move whether the directory must move to the end.
int append_locked(bldr_cr_cache_t* c, const tbs_cr_t* cr, bool* wrote, bool* move) {
  std::vector<const tbs_oid_t*> dos;
  for (uint32_t i = 0; i < cr->n_mfs; ++i)
    if (cr->mfs_objs[i].flags & TBS_CR_OBJ_BUILT_DO) dos.push_back(&cr->mfs_objs[i].oid);
  // A record that produced no derived object has nothing to be found by.
  if (dos.empty()) return 0;
  if (uint32_t i = find_do(c, *dos[0]); i < c->dir_count) {
    c->st.dups++;
    if (c->entries[i].name_hash == 0) revive(c, i, cr->target);
    return 0;
  }
  uint32_t h = bldr_cr_cache_name_hash(cr->target ? cr->target : "");
  if (h != 0)
    for (uint32_t i = 0; i < c->dir_count; ++i)
      if (c->entries[i].name_hash == h) {
        set_hash(c, i, 0);
        c->st.kills++;
      }
  void* buf = nullptr;
  size_t len = 0;
  if (tbs_cr_encode(cr, &buf, &len) != 0 || len > UINT32_MAX) {
    std::free(buf);
    if (gate(1)) imsg_print(IMSG_WARNING, cat(), 21, "config rec", status_text(1055));
    return 1001;
  }
  std::string rec(static_cast<const char*>(buf), len);
  std::free(buf);
  off_t end = file_size(c->fd);
  int st = end < 0 ? 1001 : 0;
  // The records start after the header even when the directory was never
  // written and the file is shorter than expected.
  if (st == 0 && end < BLDR_CR_CACHE_HDR_LEN) end = BLDR_CR_CACHE_HDR_LEN;
  if (st == 0) st = write_at(c->fd, end, rec);
  if (st != 0) {
    if (gate(1)) imsg_print(IMSG_WARNING, cat(), 21, "config rec", status_text(st));
    return st;
  }
  uint32_t crc = fileutl_crc_buffer(rec.data(), rec.size());
  *move = *move || c->hdr.dir_offset < 0;
  uint32_t need = c->dir_count + static_cast<uint32_t>(dos.size());
  if (need > c->dir_max) {
    c->dir_max = need + kNoEntries;
    c->entries.resize(c->dir_max);
    *move = true;
  }
  for (const tbs_oid_t* o : dos) {
    const uint32_t i = c->dir_count++;
    mark(c, i);
    bldr_cr_cache_ent_t& e = c->entries[i];
    e.do_oid = *o;
    e.cr_offset = end;
    e.cr_len = static_cast<uint32_t>(rec.size());
    e.cr_crc = crc;
    e.name_hash = h;
    if (is_live(e)) ++c->live;
    c->first_of.emplace(oid_key(e.do_oid), i);
  }
  c->st.adds++;
  *wrote = true;
  return 0;
}

// The directory of the records appended, and a compaction when the file
// has become mostly dead records.
int finish_adds(bldr_cr_cache_t* c, bool move) {
  if (write_dir(c, move) != 0) return 1001;
  if (!c->handover) c->unsynced = true;
  if (live_count(c) * 5 / 4 < c->dir_count) return rewrite_locked(c);
  return 0;
}

int add_locked(bldr_cr_cache_t* c, const tbs_cr_t* cr) {
  bool wrote = false, move = false;
  int st = append_locked(c, cr, &wrote, &move);
  if (st != 0 || !wrote) return st;
  return finish_adds(c, move);
}

int copy_range(int from, int64_t off, uint32_t len, int to, int64_t at) {
  char buf[8192];
  while (len > 0) {
    size_t want = len < sizeof buf ? len : sizeof buf;
    ssize_t n = pread(from, buf, want, static_cast<off_t>(off));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : 1072;
    int st = write_at(to, at, std::string(buf, static_cast<size_t>(n)));
    if (st != 0) return st;
    off += n;
    at += n;
    len -= static_cast<uint32_t>(n);
  }
  return 0;
}

// The compacted file is written beside the cache and renamed over it, so a
// kill leaves either the old file or the new one.
int rewrite_locked(bldr_cr_cache_t* c) {
  drop_held(c);
  std::string dir = ".";
  size_t slash = c->pathname.rfind('/');
  if (slash != std::string::npos) dir = slash == 0 ? "/" : c->pathname.substr(0, slash);
  static unsigned seq = 0;
  std::string tmp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    tmp = c->pathname + ".tmp." + std::to_string(getpid()) + "." + std::to_string(seq++);
    fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    if (gate(1)) imsg_print(IMSG_WARNING, cat(), 15, dir.c_str());
    return 1001;
  }
  bldr_cr_cache_t n;
  n.pathname = c->pathname;
  n.fd = fd;
  n.st = c->st;
  n.hdr.version = BLDR_CR_CACHE_VERSION;
  uint32_t live = live_count(c);
  n.dir_max = live + kNoEntries;
  n.entries.assign(n.dir_max, bldr_cr_cache_ent_t{});
  int st = write_at(fd, 0, encode_hdr(n.hdr));
  int64_t end = BLDR_CR_CACHE_HDR_LEN;
  for (uint32_t i = 0; st == 0 && i < c->dir_count;) {
    const bldr_cr_cache_ent_t& e = c->entries[i];
    if (e.name_hash == 0 || tbs_oid_is_null(&e.do_oid)) {
      ++i;
      continue;
    }
    st = copy_range(c->fd, e.cr_offset, e.cr_len, fd, end);
    if (st != 0) {
      if (gate(1))
        imsg_print(IMSG_WARNING, cat(), 16, c->pathname.c_str(), tmp.c_str(), status_text(st));
      break;
    }
    uint32_t j = i;
    for (; j < c->dir_count && c->entries[j].cr_offset == e.cr_offset; ++j) {
      if (c->entries[j].name_hash == 0 || n.dir_count >= n.dir_max) continue;
      n.entries[n.dir_count] = c->entries[j];
      n.entries[n.dir_count++].cr_offset = end;
    }
    end += e.cr_len;
    i = j;
  }
  if (st == 0) st = write_dir(&n, true) != 0 ? 1001 : 0;
  if (st == 0 && fsync(fd) != 0) {
    if (gate(1)) imsg_print(IMSG_WARNING, cat(), 17, imsg_strerror(errno));
    st = 1001;
  }
  if (st == 0 && rename(tmp.c_str(), c->pathname.c_str()) != 0) {
    if (gate(4))
      imsg_print(IMSG_WARNING, cat(), 18, tmp.c_str(), c->pathname.c_str(), imsg_strerror(errno));
    st = 1001;
  }
  if (st != 0) {
    if (n.fd >= 0) close(n.fd);
    unlink(tmp.c_str());
    return 1001;
  }
  // The old file's lock goes with its descriptor; the new one is taken
  // before it is the instance's file.
  lock_file(fd, F_WRLCK);
  lock_file(c->fd, F_UNLCK);
  close(c->fd);
  forget_ahead(c);
  c->fd = fd;
  c->unsynced = false;  // the new file was synced whole
  c->hdr = n.hdr;
  c->dir_count = n.dir_count;
  c->dir_max = n.dir_max;
  c->entries.swap(n.entries);
  c->dir_img.swap(n.dir_img);
  clean(c);
  reindex(c);
  c->st = n.st;
  c->st.rwts++;
  n.fd = -1;
  return 0;
}

void print_stats(bldr_cr_cache_t* c) {
  if (gate(3)) {
    imsg_print(IMSG_OUTPUT, cat(), 9, c->pathname.c_str());
    imsg_print(IMSG_OUTPUT, cat(), 10, c->st.hits, c->st.misses);
    if (c->st.hits + c->st.misses)
      imsg_print(IMSG_OUTPUT, cat(), 11,
                 static_cast<int>(uint64_t(c->st.hits) * 100 / (c->st.hits + c->st.misses)));
    else
      imsg_print(IMSG_OUTPUT, nullptr, -1, "\n");
    imsg_print(IMSG_OUTPUT, cat(), 12, c->st.adds, c->st.dups, c->st.kills, c->st.revs);
    imsg_print(IMSG_OUTPUT, cat(), 13, c->st.movs, c->st.rwts, c->st.resets);
    imsg_print(IMSG_OUTPUT, cat(), 14, c->dir_count, c->dir_max);
  }
  c->st = bldr_cr_cache_stats_t{};
}

// Runs fn with the lock held, after following another process's changes.
template <class F>
int with_lock(bldr_cr_cache_t* c, F fn) {
  for (int tries = 0; tries < 3 && is_open(c); ++tries) {
    int fd = c->fd;
    lock_file(fd, F_WRLCK);
    forget_ahead(c);
    int r = refresh(c);
    if (r == 0 && is_open(c)) {
      int st = fn();
      // A rewrite swapped the descriptor and locked the new one.
      if (c->fd >= 0) lock_file(c->fd, F_UNLCK);
      return st;
    }
    if (c->fd == fd) lock_file(fd, F_UNLCK);
    if (r != 1 || reopen(c) != 0) return 1001;
  }
  return 1001;
}

}  // namespace

extern "C" {

const imsg_catalog_t* _bldr_cr_cache_mmake_msg_table_adr(void) {
  static const char* const texts[] = {
      "Encoding %s into CR cache: %s; CR cache disabled\n",
      "CR cache failures affect performance but not correctness.\n",
      "",
      "",
      "",
      "",
      "",
      "",
      "Corrupted CR cache; CRC is 0x%x, should be 0x%x\n",
      "Statistics for CR cache file %s:\n",
      "  Hits: %8d  Miss: %8d",
      "  (Hit ratio %d%%)\n",
      "  Adds: %8d  Dups: %8d  Kill: %8d  Revs: %8d\n",
      "  Movs: %8d  Rwts: %8d  Resets: %8d\n",
      "  Dir count: %d  Dir Max: %d\n",
      "Problems rewriting CR cache; unable to create temporary file in directory '%s'\n",
      "Problems rewriting CR cache; unable to copy %s to %s - %s\n",
      "Problems force-writing CR cache - %s\n",
      "Problems rewriting CR cache; unable to rename %s to %s - %s\n",
      "Unable to open CR cache file %s - %s\n",
      "",
      "Problems encoding %s into CR cache - %s\n",
      "Problems closing CR cache file %s - %s\n",
      "Problems decoding %s from CR cache - %s\n",
      "",
      "Problems flushing CR cache - %s\n",
      "CR cache file %s copied to %s\n",
      "Unable to remove CR cache with incorrect permissions - %s\n",
      "CR cache versions differ received %d needs %d\n",
  };
  static const imsg_catalog_t c = {"mmake_bin", "bld/bldr_cr_cache", 110, 29, texts, nullptr};
  return &c;
}

uint32_t bldr_cr_cache_name_hash(const char* s) {
  uint32_t h = 0;
  for (; *s; ++s) {
    int32_t ch = static_cast<signed char>(*s);
    h = h + ((h << 7) ^ static_cast<uint32_t>(ch));
  }
  return h;
}

int bldr_cr_cache_read(const char* pathname, bldr_cr_cache_t** out) {
  if (!pathname || !*pathname) return 1072;
  bldr_cr_cache_t* c;
  if (out) {
    c = new bldr_cr_cache_t;
  } else {
    if (!g_cache) g_cache = new bldr_cr_cache_t;
    c = g_cache;
    if (is_open(c) && c->pathname == pathname) return 0;
    if (is_open(c)) {
      print_stats(c);
      close_file(c);
    }
  }
  int st = open_and_load(c, pathname);
  if (st != 0) {
    close_file(c);
    if (out) delete c;
    return 1001;
  }
  c->handover = !out && g_own != BLDR_CR_CACHE_NAME && c->pathname == g_own;
  if (out) *out = c;
  return 0;
}

int bldr_cr_cache_inspect(const char* pathname, bldr_cr_cache_t** out) {
  if (!pathname || !*pathname || !out) return 1072;
  auto* c = new bldr_cr_cache_t;
  c->read_only = true;
  c->fd = open(pathname, O_RDONLY | O_CLOEXEC);
  c->pathname = pathname;
  const char* what = nullptr;
  int version = 0;
  int st = c->fd < 0 ? 1001 : load(c, &what, &version);
  if (st != 0) {
    close_file(c);
    delete c;
    return 1001;
  }
  *out = c;
  return 0;
}

int bldr_cr_cache_fetch(bldr_cr_cache_t* c, const tbs_oid_t* do_oid, tbs_cr_t* out) {
  c = inst(c);
  if (!is_open(c) || !do_oid || !out) return 0;
  if (uint32_t i = find_do(c, *do_oid); i < c->dir_count) {
    int st = hold(c, i);
    if (st != 0) {
      if (c->read_only) return 0;
      if (gate(4)) imsg_print(IMSG_WARNING, cat(), 23, "config record", status_text(st));
      save_copy(c);
      file_lock lk(c->fd);
      reset(c);
      return 0;
    }
    *out = c->held_cr;
    c->st.hits++;
    // The revival reaches the file with the next directory write.
    if (c->entries[i].name_hash == 0) revive(c, i, c->held_cr.target);
    return 1;
  }
  c->st.misses++;
  return 0;
}

void bldr_cr_cache_set_own_pname(const char* pathname) {
  g_own = pathname && *pathname ? pathname : BLDR_CR_CACHE_NAME;
  if (g_dir_view) bldr_cr_cache_close(g_dir_view);
  g_dir_view = nullptr;
}

const char* bldr_cr_cache_own_pname(void) {
  return g_own.c_str();
}

int bldr_cr_cache_read_own(void) {
  return bldr_cr_cache_read(g_own.c_str(), nullptr);
}

int bldr_cr_cache_fetch_own_or_dir(const tbs_oid_t* do_oid, tbs_cr_t* out) {
  if (bldr_cr_cache_read_own() == 0 && bldr_cr_cache_fetch(nullptr, do_oid, out) == 1) return 1;
  if (g_own == BLDR_CR_CACHE_NAME) return 0;
  if (!g_dir_view && bldr_cr_cache_inspect(BLDR_CR_CACHE_NAME, &g_dir_view) != 0) {
    g_dir_view = nullptr;
    return 0;
  }
  return bldr_cr_cache_fetch(g_dir_view, do_oid, out);
}

int bldr_cr_cache_add(bldr_cr_cache_t* c, const tbs_cr_t* cr) {
  c = inst(c);
  if (!is_open(c) || c->read_only) return 1001;
  if (!cr) return 1072;
  return with_lock(c, [&] { return add_locked(c, cr); });
}

int bldr_cr_cache_merge(bldr_cr_cache_t* from, bldr_cr_cache_t* to) {
  if (!from && !to) return 1072;
  from = inst(from);
  if (!is_open(from)) return 0;
  to = inst(to);
  if (!is_open(to) || to->read_only) return 1001;
  std::vector<bldr_cr_cache_ent_t> ents(from->entries.begin(),
                                        from->entries.begin() + from->dir_count);
  // One lock, one directory write and one sync for all the records: an
  // executor hands over hundreds at the end of a build.
  return with_lock(to, [&] {
    bool wrote = false, move = false;
    int st = 0;
    for (size_t i = 0; i < ents.size() && st == 0;) {
      if (tbs_oid_is_null(&ents[i].do_oid)) {
        ++i;
        continue;
      }
      tbs_cr_t cr;
      if (decode_at(from, ents[i], &cr) != 0) {
        st = 1001;
        break;
      }
      st = append_locked(to, &cr, &wrote, &move);
      tbs_cr_free(&cr);
      size_t j = i + 1;
      while (j < ents.size() && ents[j].cr_offset == ents[i].cr_offset) ++j;
      i = j;
    }
    // What was appended before a failure is still entered.
    if (wrote) {
      int fin = finish_adds(to, move);
      if (st == 0) st = fin;
    }
    return st;
  });
}

int bldr_cr_cache_rewrite(bldr_cr_cache_t* c) {
  c = inst(c);
  if (!is_open(c)) return 0;
  if (c->read_only) return 1001;
  return with_lock(c, [&] { return rewrite_locked(c); });
}

int bldr_cr_cache_foreach(bldr_cr_cache_t* c, bldr_cr_cache_fn fn, void* ctx) {
  c = inst(c);
  if (!is_open(c) || !fn) return 0;
  for (uint32_t i = 0; i < c->dir_count; ++i)
    if (!tbs_oid_is_null(&c->entries[i].do_oid))
      fn(ctx, &c->entries[i], c->entries[i].name_hash != 0);
  return 0;
}

int bldr_cr_cache_close(bldr_cr_cache_t* c) {
  bool global = !c || c == g_cache;
  c = inst(c);
  if (!c) return 0;
  if (c->fd >= 0) print_stats(c);
  sync_appended(c);
  if (c->fd >= 0 && close(c->fd) != 0) {
    if (gate(1)) imsg_print(IMSG_WARNING, cat(), 22, c->pathname.c_str(), imsg_strerror(errno));
    c->fd = -1;
    return 1001;
  }
  c->fd = -1;
  close_file(c);
  c->pathname.clear();
  if (!global) delete c;
  return 0;
}

int bldr_cr_cache_is_open(const bldr_cr_cache_t* c) {
  return is_open(c ? c : g_cache);
}

void bldr_cr_cache_get_header(const bldr_cr_cache_t* c, int32_t* version, int64_t* dir_offset,
                              uint32_t* dir_len, uint32_t* dir_crc, uint32_t* dir_count,
                              uint32_t* dir_max) {
  const bldr_cr_cache_t* k = c ? c : g_cache;
  cache_hdr h = k ? k->hdr : cache_hdr{};
  if (version) *version = h.version;
  if (dir_offset) *dir_offset = h.dir_offset;
  if (dir_len) *dir_len = h.dir_len;
  if (dir_crc) *dir_crc = h.dir_crc;
  if (dir_count) *dir_count = k ? k->dir_count : 0;
  if (dir_max) *dir_max = k ? k->dir_max : 0;
}

void bldr_cr_cache_get_stats(const bldr_cr_cache_t* c, bldr_cr_cache_stats_t* out) {
  const bldr_cr_cache_t* k = c ? c : g_cache;
  *out = k ? k->st : bldr_cr_cache_stats_t{};
}

int bldr_cr_cache_decode_entry(bldr_cr_cache_t* c, const bldr_cr_cache_ent_t* ent, tbs_cr_t* cr) {
  c = inst(c);
  if (!is_open(c) || !ent || !cr) return 1072;
  return decode_at(c, *ent, cr);
}

}  // extern "C"
