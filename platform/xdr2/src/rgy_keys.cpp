// rgy_keys.cpp - the key file beside a large class file: its bytes, and
// reading and putting it in place.
#include "rgy_keys.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>

#include "os/bytes.h"
#include "os/file.h"
#include "rgy_file.h"
#include "tbs/oid.h"

namespace rgy {

namespace {

const char kMagic[8] = {'T', 'V', 'R', 'G', 'Y', 'K', 'Y', '2'};
constexpr size_t kHead = 96;

const int32_t kViewTagKeys[] = {RGY_F_NAME, RGY_F_VIEW_UUID};
const int32_t kVobTagKeys[] = {RGY_F_NAME, RGY_F_REPLICA_UUID};
const int32_t kViewObjectKeys[] = {RGY_F_VIEW_UUID};
const int32_t kVobObjectKeys[] = {RGY_F_REPLICA_UUID};

// The file is little-endian whatever the host.
void le64(char* p, uint64_t v) {
  os_put_le64(p, v);
}
void put64(std::string* out, uint64_t v) {
  char b[8];
  os_put_le64(b, v);
  out->append(b, 8);
}
void put32(std::string* out, uint32_t v) {
  char b[4];
  os_put_le32(b, v);
  out->append(b, 4);
}
uint64_t get64(const char* p) {
  return os_le64(p);
}
uint32_t get32(const char* p) {
  return os_le32(p);
}

// The stamp a writer leaves in the class's lock file once its key file is
// in place: the magic, then that key file's device, inode, size and both
// times as stat gave them after the rename, and the boot it was written in.
// Its tables were the writer's own (built or checked), so a key file of just
// that identity needs no check of its entries again; any change to it
// through the file system gives it another status change time, and a torn
// or foreign stamp matches nothing.  The key file is not synced: after a
// crash its status may be on disk without all of its bytes, so a stamp of
// another boot is never taken.
const char kStampMagic[8] = {'T', 'V', 'R', 'G', 'Y', 'K', 'S', '2'};
constexpr size_t kBootId = 16;
constexpr size_t kStamp = 8 + 7 * 8 + kBootId;

// The kernel's identity of this boot, read once a process; all zero when it
// gives none (a stamp is then never taken).
const unsigned char* boot_id() {
  static const auto id = [] {
    std::array<unsigned char, kBootId> b{};
    const int fd = os_open("/proc/sys/kernel/random/boot_id", O_RDONLY, 0);
    if (fd < 0) return b;
    char t[64] = {};
    const ssize_t n = os_pread_full(fd, t, sizeof t - 1, 0);
    close(fd);
    // A UUID's text form, then a newline.
    // Cut at the newline with memchr: strcspn is a code page of the C
    // library of its own, otherwise unused by a short command.
    if (char* nl = n > 0 ? static_cast<char*>(memchr(t, '\n', size_t(n))) : nullptr) *nl = '\0';
    tbs_uuid_t u;
    if (n <= 0 || tbs_str_to_uuid(t, &u) != 0) return b;
    static_assert(sizeof u.bytes == kBootId);
    memcpy(b.data(), u.bytes, kBootId);
    return b;
  }();
  return id.data();
}

bool boot_known() {
  const unsigned char* id = boot_id();
  for (size_t i = 0; i < kBootId; i++)
    if (id[i]) return true;
  return false;
}

void stamp_format(char* b, const struct stat& st) {
  memcpy(b, kStampMagic, sizeof kStampMagic);
  const uint64_t v[7] = {
      static_cast<uint64_t>(st.st_dev),          static_cast<uint64_t>(st.st_ino),
      static_cast<uint64_t>(st.st_size),         static_cast<uint64_t>(st.st_mtim.tv_sec),
      static_cast<uint64_t>(st.st_mtim.tv_nsec), static_cast<uint64_t>(st.st_ctim.tv_sec),
      static_cast<uint64_t>(st.st_ctim.tv_nsec)};
  for (size_t i = 0; i < 7; i++) os_put_le64(b + 8 + 8 * i, v[i]);
  memcpy(b + 8 + 7 * 8, boot_id(), kBootId);
}

std::string lock_file(const std::string& dir, const ClassInfo& ci) {
  return dir + "/" + ci.file + ".lock";
}

// Whether the class's lock file holds the stamp of the key file of status st.
bool stamp_holds(const std::string& dir, const ClassInfo& ci, const struct stat& st) {
  if (!boot_known()) return false;
  const int fd = os_open(lock_file(dir, ci).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  char got[kStamp], want[kStamp];
  const bool whole = os_pread_full(fd, got, kStamp, 0) == static_cast<ssize_t>(kStamp);
  close(fd);
  stamp_format(want, st);
  return whole && memcmp(got, want, kStamp) == 0;
}

// Stamps the key file now at path; the caller holds the class's lock.  A
// stamp not written leaves the one before, which names no key file there
// is now: the next reader checks the entries.
void stamp_put(const std::string& dir, const ClassInfo& ci, const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;
  char b[kStamp];
  stamp_format(b, st);
  const int fd = os_open(lock_file(dir, ci).c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW, 0);
  if (fd < 0) return;
  (void)os_pwrite_full(fd, b, kStamp, 0);
  close(fd);
}

}  // namespace

int32_t key_fields(int32_t cls, const int32_t** fields) {
  switch (cls) {
    case RGY_CLASS_VIEW_TAG:
      *fields = kViewTagKeys;
      return 2;
    case RGY_CLASS_VOB_TAG:
      *fields = kVobTagKeys;
      return 2;
    case RGY_CLASS_VIEW_OBJECT:
      *fields = kViewObjectKeys;
      return 1;
    case RGY_CLASS_VOB_OBJECT:
      *fields = kVobObjectKeys;
      return 1;
    default:
      *fields = nullptr;
      return 0;
  }
}

KeysFd& KeysFd::operator=(KeysFd&& o) noexcept {
  if (this != &o) {
    reset();
    fd = o.fd;
    o.fd = -1;
  }
  return *this;
}

void KeysFd::reset() {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool Keys::describes(const struct stat& st) const {
  return dev == static_cast<uint64_t>(st.st_dev) && ino == static_cast<uint64_t>(st.st_ino) &&
         size == static_cast<uint64_t>(st.st_size) && mtime_s == st.st_mtim.tv_sec &&
         mtime_ns == st.st_mtim.tv_nsec && ctime_s == st.st_ctim.tv_sec &&
         ctime_ns == st.st_ctim.tv_nsec;
}

void Keys::set_identity(const struct stat& st) {
  dev = static_cast<uint64_t>(st.st_dev);
  ino = static_cast<uint64_t>(st.st_ino);
  size = static_cast<uint64_t>(st.st_size);
  mtime_s = st.st_mtim.tv_sec;
  mtime_ns = st.st_mtim.tv_nsec;
  ctime_s = st.st_ctim.tv_sec;
  ctime_ns = st.st_ctim.tv_nsec;
}

size_t Keys::at(int32_t i, uint64_t j) const {
  size_t before = 0;
  for (int32_t f = 0; f < i; f++) before += count[f];
  return 16 * (before + static_cast<size_t>(j));
}

std::pair<uint64_t, uint64_t> Keys::entry(int32_t i, uint64_t j) const {
  char b[16];
  const char* p = b;
  if (!in_file())
    p = tables.data() + at(i, j);
  else if (os_pread_full(file.fd, b, 16, static_cast<int64_t>(file_at + at(i, j))) != 16)
    return {~uint64_t{0}, ~uint64_t{0}};
  return {get64(p), get64(p + 8)};
}

void Keys::set_entry(int32_t i, uint64_t j, std::pair<uint64_t, uint64_t> e) {
  char* p = &tables[at(i, j)];
  entry_sum -= entry_mix(i, get64(p), get64(p + 8));
  entry_sum += entry_mix(i, e.first, e.second);
  le64(p, e.first);
  le64(p + 8, e.second);
}

// The key file up to its entries: the header and the field table.
static std::string keys_head(const Keys& k) {
  const int32_t* fields;
  const int32_t nf = key_fields(k.cls, &fields);
  std::string out(kMagic, sizeof kMagic);
  put32(&out, static_cast<uint32_t>(k.cls));
  put32(&out, static_cast<uint32_t>(nf));
  put64(&out, k.dev);
  put64(&out, k.ino);
  put64(&out, k.size);
  put64(&out, static_cast<uint64_t>(k.mtime_s));
  put64(&out, static_cast<uint64_t>(k.mtime_ns));
  put64(&out, static_cast<uint64_t>(k.ctime_s));
  put64(&out, static_cast<uint64_t>(k.ctime_ns));
  put64(&out, k.live);
  put64(&out, k.lines);
  put64(&out, 0);
  for (int32_t i = 0; i < nf; i++) {
    put32(&out, static_cast<uint32_t>(fields[i]));
    put32(&out, k.count[i]);
  }
  return out;
}

// The trailing sum of a key file of this head and entries of this sum.
static std::string keys_sum(const std::string& head, uint64_t entry_sum) {
  std::string out;
  put64(&out, text_hash(head.data(), head.size()) + entry_sum);
  return out;
}

std::string format_keys(const Keys& k) {
  const std::string head = keys_head(k);
  return head + std::string(k.tables.data(), k.tables.size()) + keys_sum(head, k.entry_sum);
}

// The head and field table of a key file of n bytes, the first have bytes
// of which are at p, into *out with where its entries start (*at) and how
// many there are (*total): 0, or RGY_ST_BAD_FILE with the reason.  The sum
// is not looked at.
static int32_t parse_head(const char* p, size_t have, size_t n, Keys* out, size_t* at,
                          uint64_t* total, std::string* why) {
  auto bad = [&](const char* reason) {
    *why = reason;
    return RGY_ST_BAD_FILE;
  };
  if (n < kHead + 8 || have < kHead || memcmp(p, kMagic, sizeof kMagic) != 0)
    return bad("not a key file");
  out->cls = static_cast<int32_t>(get32(p + 8));
  const int32_t* fields;
  const int32_t nf = key_fields(out->cls, &fields);
  if (nf == 0 || get32(p + 12) != static_cast<uint32_t>(nf)) return bad("unknown class or fields");
  out->dev = get64(p + 16);
  out->ino = get64(p + 24);
  out->size = get64(p + 32);
  out->mtime_s = static_cast<int64_t>(get64(p + 40));
  out->mtime_ns = static_cast<int64_t>(get64(p + 48));
  out->ctime_s = static_cast<int64_t>(get64(p + 56));
  out->ctime_ns = static_cast<int64_t>(get64(p + 64));
  out->live = get64(p + 72);
  out->lines = get64(p + 80);
  if (out->live > out->size || out->lines > out->live)
    return bad("more in force than the file holds");
  if (get64(p + 88) != 0) return bad("reserved bytes set");
  *at = kHead + 8 * static_cast<size_t>(nf);
  if (n < *at + 8 || have < *at) return bad("short field table");
  *total = 0;
  for (int32_t i = 0; i < nf; i++) {
    if (get32(p + kHead + 8 * i) != static_cast<uint32_t>(fields[i])) return bad("unknown field");
    out->count[i] = get32(p + kHead + 8 * i + 4);
    if (out->count[i] > out->lines) return bad("more keys than lines");
    *total += out->count[i];
  }
  if (n != *at + 16 * *total + 8) return bad("its size does not match its counts");
  return 0;
}

// Whether out's entries, in place in out->tables, are each a line inside
// the class file and sorted within their field; their entry_mix summed into
// out->entry_sum on the way.  One pass without branches in it: every
// process that searches through a key file takes all of it.
static int32_t check_tables(Keys* out, std::string* why) {
  const int32_t* fields;
  const int32_t nf = key_fields(out->cls, &fields);
  const char* e = out->tables.data();
  uint64_t sum = 0;
  bool outside = false, unordered = false;
  for (int32_t i = 0; i < nf; i++) {
    // Below every entry that lies inside the file (its line is not 0).
    unsigned __int128 last = 0;
    for (uint64_t j = 0; j < out->count[i]; j++, e += 16) {
      const uint64_t hash = get64(e), line = get64(e + 8);
      // A line lies after the generation line and ends with its line end
      // inside the file; the entries are sorted for the searches.
      const uint64_t off = key_off(line), len = key_len(line);
      outside |= (off == 0) | (len == 0) | (off + len >= out->size);
      const unsigned __int128 cur = static_cast<unsigned __int128>(hash) << 64 | line;
      unordered |= cur <= last;
      last = cur;
      sum += entry_mix(i, hash, line);
    }
  }
  if (outside || unordered) {
    *why = outside ? "a line outside the class file" : "keys out of order";
    return RGY_ST_BAD_FILE;
  }
  out->entry_sum = sum;
  return 0;
}

int32_t parse_keys(const char* p, size_t n, Keys* k, std::string* why) {
  Keys out;
  size_t at = 0;
  uint64_t total = 0;
  if (int32_t st = parse_head(p, n, n, &out, &at, &total, why)) return st;
  out.tables.assign(p + at, p + at + 16 * total);
  if (int32_t st = check_tables(&out, why)) return st;
  if (get64(p + n - 8) != text_hash(p, at) + out.entry_sum) {
    *why = "its sum does not hold";
    return RGY_ST_BAD_FILE;
  }
  *k = std::move(out);
  return 0;
}

bool keys_build(Keys* k, const char* text, const std::vector<Line>& lines) {
  const int32_t* fields;
  const int32_t nf = key_fields(k->cls, &fields);
  std::string v;
  std::vector<std::pair<uint64_t, uint64_t>> tab[4];
  k->live = k->lines = 0;
  for (int32_t i = 0; i < nf; i++) tab[i].reserve(lines.size());
  for (const Line& l : lines) {
    if (l.len >> kKeyLenBits || l.off >> (64 - kKeyLenBits) || l.off == 0 || l.len == 0)
      return false;
    const char* p = text + l.off;
    for (int32_t i = 0; i < nf; i++)
      if (line_field(fields[i], p, p + l.len, &v))
        tab[i].emplace_back(text_hash(v.data(), v.size()), key_line(l.off, l.len));
    k->live += l.len + 1;
    k->lines++;
  }
  size_t total = 0;
  for (int32_t i = 0; i < nf; i++) {
    std::sort(tab[i].begin(), tab[i].end());
    k->count[i] = static_cast<uint32_t>(tab[i].size());
    total += tab[i].size();
  }
  k->tables.resize(16 * total);
  k->entry_sum = 0;
  char* e = k->tables.data();
  for (int32_t i = 0; i < nf; i++)
    for (const auto& [hash, line] : tab[i]) {
      le64(e, hash);
      le64(e + 8, line);
      e += 16;
      k->entry_sum += entry_mix(i, hash, line);
    }
  return true;
}

// The first entry of key field i not below e.
static uint64_t lower(const Keys& k, int32_t i, std::pair<uint64_t, uint64_t> e) {
  uint64_t lo = 0, hi = k.count[i];
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (k.entry(i, mid) < e)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void keys_add_line(Keys* k, const char* p, size_t len, uint64_t off) {
  const int32_t* fields;
  const int32_t nf = key_fields(k->cls, &fields);
  std::string v;
  for (int32_t i = 0; i < nf; i++) {
    if (!line_field(fields[i], p, p + len, &v)) continue;
    const std::pair<uint64_t, uint64_t> e{text_hash(v.data(), v.size()), key_line(off, len)};
    const uint64_t j = lower(*k, i, e);
    size_t before = 0;
    for (int32_t f = 0; f < i; f++) before += k->count[f];
    char b[16];
    le64(b, e.first);
    le64(b + 8, e.second);
    const auto at = k->tables.begin() + static_cast<ptrdiff_t>(16 * (before + j));
    k->tables.insert(at, b, b + 16);
    k->count[i]++;
    k->entry_sum += entry_mix(i, e.first, e.second);
  }
  k->live += len + 1;
  k->lines++;
}

bool keys_remove_line(Keys* k, const char* p, size_t len, uint64_t off) {
  const int32_t* fields;
  const int32_t nf = key_fields(k->cls, &fields);
  std::string v;
  if (k->lines == 0 || k->live < len + 1) return false;
  for (int32_t i = 0; i < nf; i++) {
    if (!line_field(fields[i], p, p + len, &v)) continue;
    const std::pair<uint64_t, uint64_t> e{text_hash(v.data(), v.size()), key_line(off, len)};
    const uint64_t j = lower(*k, i, e);
    if (j >= k->count[i] || k->entry(i, j) != e) return false;
    size_t before = 0;
    for (int32_t f = 0; f < i; f++) before += k->count[f];
    const auto at = k->tables.begin() + static_cast<ptrdiff_t>(16 * (before + j));
    k->tables.erase(at, at + 16);
    k->count[i]--;
    k->entry_sum -= entry_mix(i, e.first, e.second);
  }
  k->live -= len + 1;
  k->lines--;
  return true;
}

// Entries [from, from + n) of key field i of a key file left where it
// lies, into b (16 bytes each).
static bool file_entries(const Keys& k, int32_t i, uint64_t from, uint64_t n, char* b) {
  const size_t len = static_cast<size_t>(16 * n);
  if (n == 0) return true;
  size_t before = 0;
  for (int32_t f = 0; f < i; f++) before += k.count[f];
  return os_pread_full(k.file.fd, b, len, static_cast<int64_t>(k.file_at + 16 * (before + from))) ==
         static_cast<ssize_t>(len);
}

static std::pair<uint64_t, uint64_t> entry_at(const char* b, uint64_t j) {
  return {get64(b + 16 * j), get64(b + 16 * j + 8)};
}

// Entries a search of a key file left where it lies reads at once: 4 KiB.
constexpr uint64_t kFileBlock = 256;

// lower() for a key file left where it lies, in a read or two: the value
// hashes are spread evenly, so the block around where the hash would lie
// in proportion almost always holds the place; else a binary search down
// to one block.  The block read last is left in b (kFileBlock entries),
// from entry *from on, *n of them, the place among them.  False when the
// file cannot be read.
static bool file_lower(const Keys& k, int32_t i, std::pair<uint64_t, uint64_t> e, uint64_t* out,
                       char* b, uint64_t* from, uint64_t* n) {
  const uint64_t count = k.count[i];
  uint64_t lo = 0, hi = count;
  bool held = false;
  if (count > kFileBlock) {
    const uint64_t guess =
        static_cast<uint64_t>((static_cast<unsigned __int128>(e.first) * count) >> 64);
    const uint64_t at =
        std::min(guess > kFileBlock / 2 ? guess - kFileBlock / 2 : 0, count - kFileBlock);
    if (!file_entries(k, i, at, kFileBlock, b)) return false;
    if (at > 0 && entry_at(b, 0) >= e) {
      hi = at;
    } else if (at + kFileBlock < count && entry_at(b, kFileBlock - 1) < e) {
      lo = at + kFileBlock;
    } else {
      lo = at;
      hi = at + kFileBlock;
      held = true;
    }
    // Else the place is in [lo, hi]: halved with a read an entry down to
    // a block.
    for (int guard = 0; !held && hi - lo > kFileBlock && guard < 64; guard++) {
      const uint64_t mid = lo + (hi - lo) / 2;
      if (!file_entries(k, i, mid, 1, b)) return false;
      if (entry_at(b, 0) < e)
        lo = mid + 1;
      else
        hi = mid;
    }
  }
  if (hi - lo > kFileBlock || (!held && !file_entries(k, i, lo, hi - lo, b))) return false;
  uint64_t j = 0;
  while (j < hi - lo && entry_at(b, j) < e) j++;
  *out = lo + j;
  *from = lo;
  *n = hi - lo;
  return true;
}

bool keys_lookup(const Keys& k, int32_t field, uint64_t hash,
                 std::vector<std::pair<uint64_t, uint64_t>>* out) {
  out->clear();
  const int32_t* fields;
  const int32_t nf = key_fields(k.cls, &fields);
  for (int32_t i = 0; i < nf; i++) {
    if (fields[i] != field) continue;
    if (!k.in_file()) {
      for (uint64_t j = lower(k, i, {hash, 0}); j < k.count[i]; j++) {
        const auto e = k.entry(i, j);
        if (e.first != hash) break;
        out->emplace_back(key_off(e.second), key_len(e.second));
      }
      continue;
    }
    char b[16 * kFileBlock];
    uint64_t j = 0, from = 0, n = 0;
    if (!file_lower(k, i, {hash, 0}, &j, b, &from, &n)) return false;
    // The entries of the hash from there: in the block read, and in the
    // next ones while they go on.
    for (bool more = true; more && j < k.count[i];) {
      if (j >= from + n) {
        from = j;
        n = std::min<uint64_t>(16, k.count[i] - j);
        if (!file_entries(k, i, from, n, b)) return false;
      }
      const auto e = entry_at(b, j - from);
      more = e.first == hash;
      if (more) out->emplace_back(key_off(e.second), key_len(e.second));
      j++;
    }
  }
  return true;
}

std::string keys_file(const ClassInfo& ci) {
  return std::string(ci.file) + ".keys";
}

// The whole pages of a fresh buffer of n bytes at p mapped at once: a large
// buffer is new memory, and a fault for each page costs more than the read.
static void keys_populate(char* p, size_t n) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  // Kernels without the advice refuse it; the read then faults as before.
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

// keys_read, or keys_open when leave is set.
static bool keys_take(const std::string& dir, const ClassInfo& ci, const struct stat& st, Keys* k,
                      bool leave) {
  const std::string path = dir + "/" + keys_file(ci);
  KeysFd in;
  in.fd = os_open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0);
  if (in.fd < 0) return false;
  struct stat ks;
  if (fstat(in.fd, &ks) != 0 || !S_ISREG(ks.st_mode) || ks.st_size < 0 ||
      ks.st_size >= (int64_t{1} << 32))
    return false;
  const size_t n = static_cast<size_t>(ks.st_size);
  // The head and field table first: a key file for another state of the
  // class file is left unread (its entries and sum are not looked at).
  char head[kHead + 8 * 4];
  const size_t have = std::min(n, sizeof head);
  if (os_pread_full(in.fd, head, have, 0) != static_cast<ssize_t>(have)) return false;
  Keys out;
  size_t at = 0;
  uint64_t total = 0;
  std::string why;
  if (parse_head(head, have, n, &out, &at, &total, &why) != 0 || out.cls != ci.cls ||
      !out.describes(st))
    return false;
  if (leave && stamp_holds(dir, ci, ks)) {
    char sum[8];
    if (os_pread_full(in.fd, sum, 8, static_cast<int64_t>(n - 8)) != 8) return false;
    out.entry_sum = get64(sum) - text_hash(head, at);
    out.file = std::move(in);
    out.file_at = at;
    *k = std::move(out);
    return true;
  }
  // The entries and the sum straight into the copy kept, with room for the
  // entries a writer adds next (no copy then either).
  const size_t rest = n - at;
  out.tables.reserve(rest + 16 * 16);
  out.tables.resize(rest);
  keys_populate(out.tables.data(), rest);
  if (os_pread_full(in.fd, out.tables.data(), rest, static_cast<int64_t>(at)) !=
      static_cast<ssize_t>(rest))
    return false;
  const uint64_t sum = get64(out.tables.data() + rest - 8);
  out.tables.resize(rest - 8);
  // A key file its writer stamped is taken with the sum it holds; any
  // other has its entries checked and summed.
  if (stamp_holds(dir, ci, ks))
    out.entry_sum = sum - text_hash(head, at);
  else if (check_tables(&out, &why) != 0 || sum != text_hash(head, at) + out.entry_sum)
    return false;
  *k = std::move(out);
  return true;
}

bool keys_read(const std::string& dir, const ClassInfo& ci, const struct stat& st, Keys* k) {
  return keys_take(dir, ci, st, k, false);
}

bool keys_open(const std::string& dir, const ClassInfo& ci, const struct stat& st, Keys* k) {
  return keys_take(dir, ci, st, k, true);
}

bool keys_load(Keys* k) {
  if (!k->in_file()) return true;
  size_t total = 0;
  for (uint32_t c : k->count) total += c;
  Keys out;
  out.tables.reserve(16 * total + 16 * 16);
  out.tables.resize(16 * total);
  keys_populate(out.tables.data(), out.tables.size());
  if (os_pread_full(k->file.fd, out.tables.data(), out.tables.size(),
                    static_cast<int64_t>(k->file_at)) != static_cast<ssize_t>(out.tables.size()))
    return false;
  out.cls = k->cls;
  out.dev = k->dev;
  out.ino = k->ino;
  out.size = k->size;
  out.mtime_s = k->mtime_s;
  out.mtime_ns = k->mtime_ns;
  out.ctime_s = k->ctime_s;
  out.ctime_ns = k->ctime_ns;
  out.live = k->live;
  out.lines = k->lines;
  memcpy(out.count, k->count, sizeof out.count);
  std::string why;
  if (check_tables(&out, &why) != 0 || out.entry_sum != k->entry_sum) return false;
  *k = std::move(out);
  return true;
}

// The key file its last writer swapped out, kept to be written over by the
// next one: making and removing a file costs more than the whole add.
static std::string keys_spare(const std::string& dir, const ClassInfo& ci) {
  return dir + "/" + ci.file + ".keys.spare";
}

// Puts a key file of n bytes in place: body writes them into the spare
// open on fd (over whatever it held), which is then swapped in and
// stamped; the caller holds the class's lock.  A failure leaves no key
// file.
template <class Body>
static void put_key_file(const std::string& dir, const ClassInfo& ci, size_t n, Body&& body) {
  const std::string spare = keys_spare(dir, ci), path = dir + "/" + keys_file(ci);
  // The spare is only ever written by the class's lock holder, and becomes
  // the key file only once written whole.
  struct stat was;
  int fd = os_open(spare.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW, 0);
  const bool reused = fd >= 0;
  if (reused && (fstat(fd, &was) != 0 || !S_ISREG(was.st_mode) || was.st_nlink != 1)) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    unlink(spare.c_str());
    fd = os_open(spare.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  }
  bool ok = fd >= 0;
  if (ok) {
    ok = body(fd) && (!reused || was.st_size <= static_cast<off_t>(n) ||
                      ftruncate(fd, static_cast<off_t>(n)) == 0);
    // A reader that opened this file while it was the key file trusts it
    // when the stamp names its status then: written over, it must never
    // show that status again, so its modification time only grows.
    struct stat now;
    if (ok && reused && fstat(fd, &now) == 0 &&
        (now.st_mtim.tv_sec < was.st_mtim.tv_sec || (now.st_mtim.tv_sec == was.st_mtim.tv_sec &&
                                                     now.st_mtim.tv_nsec <= was.st_mtim.tv_nsec))) {
      struct timespec t[2] = {{0, UTIME_OMIT}, was.st_mtim};
      if (++t[1].tv_nsec == 1000000000) {
        t[1].tv_sec++;
        t[1].tv_nsec = 0;
      }
      ok = futimens(fd, t) == 0;
    }
    ok = close(fd) == 0 && ok;
  }
  if (ok) {
    // Swapped with the old key file rather than renamed over it: a rename
    // that replaces a file makes the file system write the new one's
    // blocks at once (a millisecond an add), which an unsynced file does
    // not need.  Readers always find one key file or the other.
    if (renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
      // Killed here, the old key file is the spare all the same.
      fault_point("rgy.keys.swapped");
      stamp_put(dir, ci, path);
      return;
    }
    // No old key file to swap with, or a file system without the swap.
    if (rename(spare.c_str(), path.c_str()) == 0) {
      stamp_put(dir, ci, path);
      return;
    }
  }
  if (fd >= 0) unlink(spare.c_str());
  // An old key file would still be ignored; removed so none lingers.
  unlink(path.c_str());
}

void keys_write(const std::string& dir, const ClassInfo& ci, const Keys& k) {
  // Written in its three parts: the entries are not copied into one text.
  const std::string head = keys_head(k), sum = keys_sum(head, k.entry_sum);
  const size_t n = head.size() + k.tables.size() + sum.size();
  put_key_file(dir, ci, n, [&](int fd) {
    return os_pwrite_full(fd, head.data(), head.size(), 0) == 0 &&
           os_pwrite_full(fd, k.tables.data(), k.tables.size(),
                          static_cast<int64_t>(head.size())) == 0 &&
           os_pwrite_full(fd, sum.data(), sum.size(),
                          static_cast<int64_t>(head.size() + k.tables.size())) == 0;
  });
}

// n bytes of in from in_off to out at out_off, copied by the kernel where
// it can, else read and written.
static bool copy_bytes(int in, uint64_t in_off, int out, uint64_t out_off, uint64_t n) {
  while (n > 0) {
    loff_t from = static_cast<loff_t>(in_off), to = static_cast<loff_t>(out_off);
    const ssize_t got = copy_file_range(in, &from, out, &to, static_cast<size_t>(n), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    in_off += static_cast<uint64_t>(got);
    out_off += static_cast<uint64_t>(got);
    n -= static_cast<uint64_t>(got);
  }
  char b[65536];
  while (n > 0) {
    const size_t part = static_cast<size_t>(std::min<uint64_t>(n, sizeof b));
    if (os_pread_full(in, b, part, static_cast<int64_t>(in_off)) != static_cast<ssize_t>(part) ||
        os_pwrite_full(out, b, part, static_cast<int64_t>(out_off)) != 0)
      return false;
    in_off += part;
    out_off += part;
    n -= part;
  }
  return true;
}

void keys_write_added(const std::string& dir, const ClassInfo& ci, const Keys& k, const char* p,
                      size_t len, uint64_t off, const struct stat& st) {
  const int32_t* fields;
  const int32_t nf = key_fields(k.cls, &fields);
  Keys nk;
  nk.cls = k.cls;
  nk.set_identity(st);
  nk.live = k.live + len + 1;
  nk.lines = k.lines + 1;
  nk.entry_sum = k.entry_sum;
  memcpy(nk.count, k.count, sizeof nk.count);
  // Each key field's new entry and the place it takes among the old ones.
  bool has[4] = {};
  char put[4][16];
  uint64_t place[4] = {};
  std::string v;
  bool ok = k.in_file();
  for (int32_t i = 0; ok && i < nf; i++) {
    if (!line_field(fields[i], p, p + len, &v)) continue;
    const std::pair<uint64_t, uint64_t> e{text_hash(v.data(), v.size()), key_line(off, len)};
    char b[16 * kFileBlock];
    uint64_t from = 0, n = 0;
    ok = file_lower(k, i, e, &place[i], b, &from, &n);
    has[i] = true;
    le64(put[i], e.first);
    le64(put[i] + 8, e.second);
    nk.count[i]++;
    nk.entry_sum += entry_mix(i, e.first, e.second);
  }
  if (!ok) {
    keys_remove(dir, ci);
    return;
  }
  const std::string head = keys_head(nk), sum = keys_sum(head, nk.entry_sum);
  size_t total = 0;
  for (int32_t i = 0; i < nf; i++) total += nk.count[i];
  const size_t n = head.size() + 16 * total + sum.size();
  put_key_file(dir, ci, n, [&](int fd) {
    if (os_pwrite_full(fd, head.data(), head.size(), 0) != 0) return false;
    uint64_t from = k.file_at, to = head.size();
    for (int32_t i = 0; i < nf; i++) {
      const uint64_t first = has[i] ? place[i] : k.count[i];
      if (!copy_bytes(k.file.fd, from, fd, to, 16 * first)) return false;
      from += 16 * first;
      to += 16 * first;
      if (has[i]) {
        if (os_pwrite_full(fd, put[i], 16, static_cast<int64_t>(to)) != 0) return false;
        to += 16;
      }
      const uint64_t rest = 16 * (k.count[i] - first);
      if (!copy_bytes(k.file.fd, from, fd, to, rest)) return false;
      from += rest;
      to += rest;
      // Killed here, the spare is torn and never swapped in.
      fault_point("rgy.keys.copying");
    }
    return os_pwrite_full(fd, sum.data(), sum.size(), static_cast<int64_t>(to)) == 0;
  });
}

void keys_remove(const std::string& dir, const ClassInfo& ci) {
  // One that cannot be removed is ignored all the same: it describes no
  // state of the class file.
  const std::string path = dir + "/" + keys_file(ci);
  (void)unlink(path.c_str());
  (void)unlink(keys_spare(dir, ci).c_str());
}

}  // namespace rgy
