// rgy_keys.cpp - the key file beside a large class file: its bytes, and
// reading and putting it in place.
#include "rgy_keys.h"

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
    if (n > 0) t[strcspn(t, "\n")] = '\0';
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
  const char* p = tables.data() + at(i, j);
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

std::vector<std::pair<uint64_t, uint64_t>> keys_lookup(const Keys& k, int32_t field,
                                                       uint64_t hash) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  const int32_t* fields;
  const int32_t nf = key_fields(k.cls, &fields);
  for (int32_t i = 0; i < nf; i++) {
    if (fields[i] != field) continue;
    for (uint64_t j = lower(k, i, {hash, 0}); j < k.count[i]; j++) {
      const auto e = k.entry(i, j);
      if (e.first != hash) break;
      out.emplace_back(key_off(e.second), key_len(e.second));
    }
  }
  return out;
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

bool keys_read(const std::string& dir, const ClassInfo& ci, const struct stat& st, Keys* k) {
  const std::string path = dir + "/" + keys_file(ci);
  struct Fd {
    int fd;
    ~Fd() {
      if (fd >= 0) close(fd);
    }
  } in{os_open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0)};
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

// The key file its last writer swapped out, kept to be written over by the
// next one: making and removing a file costs more than the whole add.
static std::string keys_spare(const std::string& dir, const ClassInfo& ci) {
  return dir + "/" + ci.file + ".keys.spare";
}

void keys_write(const std::string& dir, const ClassInfo& ci, const Keys& k) {
  // Written in its three parts: the entries are not copied into one text.
  const std::string head = keys_head(k), sum = keys_sum(head, k.entry_sum);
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
    const size_t n = head.size() + k.tables.size() + sum.size();
    ok = os_pwrite_full(fd, head.data(), head.size(), 0) == 0 &&
         os_pwrite_full(fd, k.tables.data(), k.tables.size(), static_cast<int64_t>(head.size())) ==
             0 &&
         os_pwrite_full(fd, sum.data(), sum.size(),
                        static_cast<int64_t>(head.size() + k.tables.size())) == 0 &&
         (!reused || was.st_size <= static_cast<off_t>(n) ||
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

void keys_remove(const std::string& dir, const ClassInfo& ci) {
  // One that cannot be removed is ignored all the same: it describes no
  // state of the class file.
  const std::string path = dir + "/" + keys_file(ci);
  (void)unlink(path.c_str());
  (void)unlink(keys_spare(dir, ci).c_str());
}

}  // namespace rgy
