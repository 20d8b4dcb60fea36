// view_stg.cpp - the files of a view storage directory (view/view_stg.h).
#include "view/view_stg.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "ks/fileutl.h"
#include "os/bytes.h"
#include "os/file.h"
#include "os/replace.h"
#include "view_journal.h"

namespace view {
namespace {

constexpr size_t kMaxTextFile = 1 << 20;
constexpr size_t kMaxLoadState = size_t(1) << 31;
constexpr size_t kMaxChanges = size_t(1) << 31;

void put_str(std::string& b, size_t off, size_t width, const std::string& s) {
  memcpy(&b[off], s.data(), std::min(s.size(), width - 1));
}

// A NUL-padded field: its text, false when it is not terminated inside.
bool get_str(const uint8_t* p, size_t width, std::string* s) {
  const void* nul = memchr(p, '\0', width);
  if (!nul) return false;
  s->assign(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(nul) - p);
  return true;
}

std::string fault(const std::string& stg, const char* name, const std::string& why) {
  return "view storage file \"" + stg + "/" + name + "\": " + why;
}

// Reads a whole file of the storage, refusing links and more than max bytes.
int read_file(const std::string& stg, const char* name, size_t max, std::string* data,
              std::string* err, struct stat* sb = nullptr) {
  std::string path = stg + "/" + name;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return 1002;
    if (err) *err = fault(stg, name, strerror(errno));
    return 1001;
  }
  if (sb && fstat(fd, sb) != 0) memset(sb, 0, sizeof *sb);
  data->clear();
  int rc = os_read_all(fd, *data, max);
  int e = errno;
  close(fd);
  if (rc != 0) {
    if (err) *err = fault(stg, name, e == EFBIG ? "too large" : strerror(e));
    return 1001;
  }
  return 0;
}

// Replaces a file of the storage with what fill writes onto its descriptor;
// without sync_folder its new name waits for a later sync of the folder.
int write_file_fill(const std::string& stg, const char* name, os_replace_fill_fn fill, void* ctx,
                    std::string* err, bool sync_folder = true) {
  std::string lock = stg + "/" + name + ".lock";
  int lfd = os_lock_file(lock.c_str(), 0600, 1);
  if (lfd < 0) {
    if (err) *err = fault(stg, name, std::string("cannot lock: ") + strerror(errno));
    return 1001;
  }
  os_remove_stale_tmp(stg.c_str(), name);
  int rc = sync_folder ? os_replace_file_fill(stg.c_str(), name, 0644, nullptr, nullptr, fill, ctx)
                       : os_replace_file_fill_unsynced_name(stg.c_str(), name, 0644, fill, ctx);
  int e = errno;
  close(lfd);
  if (rc != 0) {
    if (err) *err = fault(stg, name, strerror(e));
    return 1001;
  }
  return 0;
}

int write_file(const std::string& stg, const char* name, const std::string& data, std::string* err,
               bool sync_folder = true) {
  auto whole = [](int fd, void* ctx) {
    const auto* d = static_cast<const std::string*>(ctx);
    return os_write_full(fd, d->data(), d->size());
  };
  return write_file_fill(stg, name, whole, const_cast<std::string*>(&data), err, sync_folder);
}

}  // namespace

uint32_t stg_crc32(const void* data, size_t n) {
  return stg_crc32_more(0, data, n);
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define VIEW_CRC_FOLD 1
// The constants of the folds below are powers of x modulo the reflected
// polynomial: k3k4 folds one lane of 16 bytes onto the next, k5k0 and poly
// reduce the last lane to 32 bits (Barrett).
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold16(__m128i x, __m128i next) {
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k3k4, 0x11), next),
                       _mm_clmulepi64_si128(x, k3k4, 0x00));
}

// The lane x folded over the n bytes left at p (a multiple of 16), then
// reduced to the register's 32 bits.
__attribute__((target("pclmul,sse4.1"))) uint32_t crc_fold_tail(__m128i x1, const uint8_t* p,
                                                                size_t n) {
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
  const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124LL);
  const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  for (; n >= 16; n -= 16, p += 16)
    x1 = fold16(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  // 128 bits to 64.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5k0, 0x00),
                     _mm_srli_si128(x1, 4));
  // Barrett reduction to 32.
  __m128i r = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10), low32);
  r = _mm_clmulepi64_si128(r, poly, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, r), 1));
}

// The same register over n bytes (n at least 64, a multiple of 16) by
// carry-less multiplication: four lanes of 16 bytes folded 64 bytes a
// step (k1k2), then into one lane.
__attribute__((target("pclmul,sse4.1"))) uint32_t crc_by_folding(uint32_t c, const uint8_t* p,
                                                                 size_t n) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
  auto at = [&p](size_t off) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + off)); };
  __m128i x1 = _mm_xor_si128(at(0), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x2 = at(16), x3 = at(32), x4 = at(48);
  p += 64;
  n -= 64;
  for (; n >= 64; n -= 64, p += 64) {
    __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
    __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
    __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
    __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
    x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k1k2, 0x11), x5), at(0));
    x2 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x2, k1k2, 0x11), x6), at(16));
    x3 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x3, k1k2, 0x11), x7), at(32));
    x4 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x4, k1k2, 0x11), x8), at(48));
  }
  for (__m128i next : {x2, x3, x4}) x1 = fold16(x1, next);
  return crc_fold_tail(x1, p, n);
}

#define VIEW_CRC_WIDE __attribute__((target("pclmul,sse4.1,avx2,vpclmulqdq")))

VIEW_CRC_WIDE inline __m256i load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Two lanes of 16 bytes each folded 128 bytes on, onto next.
VIEW_CRC_WIDE inline __m256i fold128(__m256i y, __m256i next) {
  const __m256i k =
      _mm256_set_epi64x(0x014a7fe880LL, 0x01e88ef372LL, 0x014a7fe880LL, 0x01e88ef372LL);
  return _mm256_xor_si256(
      _mm256_xor_si256(_mm256_clmulepi64_epi128(y, k, 0x00), _mm256_clmulepi64_epi128(y, k, 0x11)),
      next);
}

// The same over n bytes (at least 128, a multiple of 16) with the wide
// registers: eight lanes of 16 bytes folded 128 bytes a step, half the
// instructions of the narrow fold for a large view's state.
VIEW_CRC_WIDE uint32_t crc_by_wide_folding(uint32_t c, const uint8_t* p, size_t n) {
  __m256i y1 =
      _mm256_xor_si256(load32(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(c))));
  __m256i y2 = load32(p + 32), y3 = load32(p + 64), y4 = load32(p + 96);
  p += 128;
  n -= 128;
  for (; n >= 128; n -= 128, p += 128) {
    y1 = fold128(y1, load32(p));
    y2 = fold128(y2, load32(p + 32));
    y3 = fold128(y3, load32(p + 64));
    y4 = fold128(y4, load32(p + 96));
  }
  // The eight lanes into one, in the order of their bytes.
  __m128i x1 = fold16(_mm256_castsi256_si128(y1), _mm256_extracti128_si256(y1, 1));
  x1 = fold16(x1, _mm256_castsi256_si128(y2));
  x1 = fold16(x1, _mm256_extracti128_si256(y2, 1));
  x1 = fold16(x1, _mm256_castsi256_si128(y3));
  x1 = fold16(x1, _mm256_extracti128_si256(y3, 1));
  x1 = fold16(x1, _mm256_castsi256_si128(y4));
  x1 = fold16(x1, _mm256_extracti128_si256(y4, 1));
  return crc_fold_tail(x1, p, n);
}

// Which fold the processor can take, asked once of the processor itself (a
// sum may be taken before main): 0 none, 1 the narrow one, 2 the wide one
// too (its registers saved by the system as well).  The compiler's feature
// probe would link a constructor that reads every feature leaf at each load
// of the library, slow where those reads trap (a virtual machine): a tenth
// of a millisecond of every command.
int fold_kind() {
  static const int kind = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || !(c & bit_PCLMUL) || !(c & bit_SSE4_1)) return 0;
    const bool osxsave = (c & bit_OSXSAVE) != 0, avx = (c & bit_AVX) != 0;
    if (!osxsave || !avx || __get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return 1;
    if (!(b & bit_AVX2) || !(c & bit_VPCLMULQDQ)) return 1;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 6) == 6 ? 2 : 1;
  }();
  return kind;
}
#endif

}  // namespace

uint32_t stg_crc32_more(uint32_t crc, const void* data, size_t n) {
  // A large view's load state is summed at every read of it: by folding
  // where the processor multiplies without carries, else eight bytes a
  // step (a byte a step cost a listing 3% of its time).
  uint32_t c = crc ^ 0xFFFFFFFFu;
  const uint8_t* p = static_cast<const uint8_t*>(data);
#ifdef VIEW_CRC_FOLD
  if (n >= 64) {
    const int kind = fold_kind();
    const size_t whole = n & ~size_t(15);
    if (kind == 2 && whole >= 128)
      c = crc_by_wide_folding(c, p, whole);
    else if (kind != 0)
      c = crc_by_folding(c, p, whole);
    if (kind != 0) {
      p += whole;
      n -= whole;
    }
  }
#endif
  return fileutl_crc_more(c ^ 0xFFFFFFFFu, p, n);
}

std::string ident_encode(const ViewIdent& id) {
  std::string b(kIdentSize, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(&b[0]);
  memcpy(p, "TVVW", 4);
  os_put_le16(p + 4, 1);
  os_put_le16(p + 6, id.flags);
  memcpy(p + 8, &id.uuid, 16);
  os_put_le32(p + 24, id.uid);
  os_put_le32(p + 28, id.gid);
  os_put_le32(p + 32, id.text_mode);
  os_put_le32(p + 36, id.hijack_mode);
  os_put_le32(p + 40, id.props);
  os_put_le32(p + 44, id.load_prefs);
  os_put_le64(p + 48, static_cast<uint64_t>(id.created));
  put_str(b, 56, 256, id.tag);
  put_str(b, 312, 256, id.host);
  put_str(b, 568, 1024, id.hpath);
  put_str(b, 1592, 1024, id.gpath);
  put_str(b, 2616, 1024, id.ws_root);
  os_put_le32(p + 3640, stg_crc32(p, 3640));
  return b;
}

int ident_decode(const void* data, size_t n, ViewIdent* id, std::string* err) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  auto bad = [err](const char* why) {
    if (err) *err = why;
    return 1001;
  };
  if (n != kIdentSize) return bad("wrong size");
  if (memcmp(p, "TVVW", 4) != 0) return bad("not a view identity");
  if (os_le16(p + 4) != 1) return bad("unknown format");
  if (os_le32(p + 3640) != stg_crc32(p, 3640)) return bad("checksum mismatch");
  ViewIdent v;
  v.flags = os_le16(p + 6);
  memcpy(&v.uuid, p + 8, 16);
  v.uid = os_le32(p + 24);
  v.gid = os_le32(p + 28);
  v.text_mode = os_le32(p + 32);
  v.hijack_mode = os_le32(p + 36);
  v.props = os_le32(p + 40);
  v.load_prefs = os_le32(p + 44);
  v.created = static_cast<int64_t>(os_le64(p + 48));
  if (!get_str(p + 56, 256, &v.tag) || !get_str(p + 312, 256, &v.host) ||
      !get_str(p + 568, 1024, &v.hpath) || !get_str(p + 1592, 1024, &v.gpath) ||
      !get_str(p + 2616, 1024, &v.ws_root))
    return bad("unterminated text field");
  *id = std::move(v);
  return 0;
}

std::string load_state_encode(const LoadState& ls) {
  return load_state_encode_each(ls.generation, ls.entries.size(), [&](const LoadEntryVisit& v) {
    for (const auto& e : ls.entries) v(e);
  });
}

namespace {

size_t record_size(const LoadEntry& e) {
  size_t len = std::min<size_t>(e.name.size(), 0xFFFF);
  return (kLsRecordFixed + len + 3) & ~size_t(3);
}

// One record at r, its record_size(e) bytes already zero.
void put_record(uint8_t* r, const LoadEntry& e) {
  size_t len = std::min<size_t>(e.name.size(), 0xFFFF);
  memcpy(r, &e.replica, 16);
  memcpy(r + 16, &e.elem, 16);
  memcpy(r + 32, &e.ver, 16);
  os_put_le32(r + 48, e.rule);
  r[52] = e.kind;
  r[53] = e.flags;
  os_put_le16(r + 54, static_cast<uint16_t>(len));
  os_put_le64(r + 56, e.size);
  os_put_le64(r + 64, e.mtime_ns);
  os_put_le32(r + 72, e.mode);
  memcpy(r + 76, e.name.data(), len);
}

void put_header(uint8_t* h, uint64_t generation, size_t count, size_t nrecs, uint32_t crc) {
  memset(h, 0, kLsHeaderSize);
  memcpy(h, "TVLS", 4);
  os_put_le16(h + 4, 1);
  os_put_le32(h + 8, static_cast<uint32_t>(count));
  os_put_le32(h + 12, static_cast<uint32_t>(nrecs));
  os_put_le64(h + 16, generation);
  os_put_le32(h + 24, crc);
  os_put_le32(h + 28, stg_crc32(h, 28));
}

}  // namespace

std::string load_state_encode_each(uint64_t generation, size_t count,
                                   const std::function<void(const LoadEntryVisit&)>& each) {
  // Sized first, so the image is made once at its size: no growth slack,
  // no second copy.
  size_t total = kLsHeaderSize;
  each([&](const LoadEntry& e) { total += record_size(e); });
  std::string b(total, '\0');
  size_t off = kLsHeaderSize;
  each([&](const LoadEntry& e) {
    put_record(reinterpret_cast<uint8_t*>(&b[off]), e);
    off += record_size(e);
  });
  const uint8_t* recs = reinterpret_cast<const uint8_t*>(b.data()) + kLsHeaderSize;
  const size_t nrecs = total - kLsHeaderSize;
  put_header(reinterpret_cast<uint8_t*>(&b[0]), generation, count, nrecs, stg_crc32(recs, nrecs));
  return b;
}

namespace {

bool same_file_stat(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

namespace {

struct StateHeader {
  uint32_t count = 0, bytes = 0, crc = 0;
  uint64_t generation = 0;
};

// The header's own checks; "" when it is sound.
std::string check_header(const uint8_t* p, StateHeader* h) {
  if (memcmp(p, "TVLS", 4) != 0) return "not a load state";
  if (os_le16(p + 4) != 1) return "unknown format";
  if (os_le32(p + 28) != stg_crc32(p, 28)) return "header checksum mismatch";
  h->count = os_le32(p + 8);
  h->bytes = os_le32(p + 12);
  h->generation = os_le64(p + 16);
  h->crc = os_le32(p + 24);
  if (h->count > kLsMaxRecords) return "too many records";
  return "";
}

enum RecordRead { kRecordWhole, kRecordShort, kRecordBad };

// A bit for each of the 16 bytes at p that is a NUL or a '/' (bit k for
// byte k).
uint32_t nul_or_slash16(const uint8_t* p) {
#if defined(__x86_64__) && defined(__GNUC__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hit =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8('/')));
  return static_cast<uint32_t>(_mm_movemask_epi8(hit));
#else
  uint32_t bits = 0;
  for (unsigned k = 0; k < 16; k++) bits |= uint32_t(p[k] == '\0' || p[k] == '/') << k;
  return bits;
#endif
}

// Bits of the 16 bytes at p (bit k for byte k): the NULs, the slashes and
// the dots.
struct Marks16 {
  uint32_t nul, slash, dot;
};
[[gnu::always_inline]] inline Marks16 marks16(const uint8_t* p) {
#if defined(__x86_64__) && defined(__GNUC__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  auto bits = [&v](char c) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
  };
  return {bits('\0'), bits('/'), bits('.')};
#else
  Marks16 m{0, 0, 0};
  for (unsigned k = 0; k < 16; k++) {
    m.nul |= uint32_t(p[k] == '\0') << k;
    m.slash |= uint32_t(p[k] == '/') << k;
    m.dot |= uint32_t(p[k] == '.') << k;
  }
  return m;
#endif
}

// Whether a component of the name whose bits these are (len bytes, at most
// 63) is empty, "." or "..": told all at once (a component starts at 0
// and after each '/', and ends at each '/' and at len).
template <class Bits>
bool bad_component_bits(Bits slash, Bits dot, size_t len) {
  const Bits ends = slash | Bits(1) << len;
  const Bits starts = Bits(slash << 1) | 1;
  return ((starts & ends) | (dot & starts & ends >> 1) | (dot & dot >> 1 & starts & ends >> 2)) !=
         0;
}

// Whether a name of 16 to 63 bytes at n has a NUL or an empty, "." or ".."
// component.
bool bad_name_16_to_63(const uint8_t* n, size_t len) {
  uint64_t nul = 0, slash = 0, dot = 0;
  auto put = [&](const Marks16& m, size_t shift) {
    nul |= uint64_t(m.nul) << shift;
    slash |= uint64_t(m.slash) << shift;
    dot |= uint64_t(m.dot) << shift;
  };
  size_t i = 0;
  for (; i + 16 <= len; i += 16) put(marks16(n + i), i);
  // The last few bytes are read as the sixteen that end the name.
  if (i < len) put(marks16(n + len - 16), len - 16);
  return nul != 0 || bad_component_bits(slash, dot, len);
}

// Whether a name of len bytes (at most 63) at n, with at least 16 bytes
// before it to read, has a NUL or an empty, "." or ".." component.
[[gnu::always_inline]] inline bool bad_short_name(const uint8_t* n, size_t len) {
  if (len >= 16) return bad_name_16_to_63(n, len);
  // Read as the sixteen bytes that end it, those before shifted out.
  const Marks16 m = marks16(n + len - 16);
  const unsigned cut = static_cast<unsigned>(16 - len);
  return (m.nul >> cut) != 0 || bad_component_bits(m.slash >> cut, m.dot >> cut, len);
}

// The checks of the record from the avail bytes at q, made in place; its
// size in *rsize.
[[gnu::always_inline]] inline RecordRead check_record(const uint8_t* q, size_t avail,
                                                      size_t* rsize) {
  if (avail < kLsRecordFixed) return kRecordShort;
  size_t len = os_le16(q + 54);
  *rsize = (kLsRecordFixed + len + 3) & ~size_t(3);
  if (avail < *rsize) return kRecordShort;
  const uint8_t kind = q[52];
  if (kind < 1 || kind > 3) return kRecordBad;
  // The name's faults: a NUL, or an empty, "." or ".." component (which
  // takes in an empty name, a leading or trailing '/' and "//").  Most
  // names are short enough for their bits to tell them at once; a longer
  // one is looked at sixteen bytes at a time, only a NUL or a '/' needing
  // a closer look.
  const uint8_t* n = q + 76;
  if (len < 64) return bad_short_name(n, len) ? kRecordBad : kRecordWhole;
  const uint8_t* from = n;  // the component's start
  auto bad_component = [](const uint8_t* c, const uint8_t* to) {
    const size_t clen = static_cast<size_t>(to - c);
    return clen == 0 || (c[0] == '.' && (clen == 1 || (clen == 2 && c[1] == '.')));
  };
  for (size_t i = 0; i < len; i += 16) {
    // The last few bytes are read as the sixteen that end the name (the
    // record's fixed part lies before a short one), those already looked
    // at shifted out.
    const size_t take = std::min<size_t>(16, len - i);
    uint32_t hit = nul_or_slash16(take == 16 ? n + i : n + len - 16);
    if (take < 16) hit >>= 16 - take;
    for (; hit; hit &= hit - 1) {
      const uint8_t* at = n + i + static_cast<unsigned>(__builtin_ctz(hit));
      if (*at == '\0' || bad_component(from, at)) return kRecordBad;
      from = at + 1;
    }
  }
  return bad_component(from, n + len) ? kRecordBad : kRecordWhole;
}

// A checked record's fields but its name; its name in place.
std::string_view fill_fixed(const uint8_t* q, LoadEntry* e) {
  memcpy(&e->replica, q, 16);
  memcpy(&e->elem, q + 16, 16);
  memcpy(&e->ver, q + 32, 16);
  e->rule = os_le32(q + 48);
  e->kind = q[52];
  e->flags = q[53];
  e->size = os_le64(q + 56);
  e->mtime_ns = os_le64(q + 64);
  e->mode = os_le32(q + 72);
  return std::string_view(reinterpret_cast<const char*>(q + 76), os_le16(q + 54));
}

// A checked record's fields.
void fill_record(const uint8_t* q, LoadEntry* e) {
  const std::string_view name = fill_fixed(q, e);
  e->name.assign(name.data(), name.size());
}

// Record i from the avail bytes at q; its size in *rsize.
RecordRead read_record(const uint8_t* q, size_t avail, LoadEntry* e, size_t* rsize) {
  RecordRead rr = check_record(q, avail, rsize);
  if (rr == kRecordWhole) fill_record(q, e);
  return rr;
}

// Room for the entries a header promises, but never more than the bytes
// at hand can hold: a forged count reserves nothing it cannot fill.
void reserve_entries(LoadState* ls, uint32_t count, uint64_t bytes) {
  ls->entries.reserve(std::min<uint64_t>(count, bytes / kLsRecordFixed));
}

}  // namespace

int load_record_decode(const void* data, size_t n, LoadEntry* e, size_t* rsize) {
  return read_record(static_cast<const uint8_t*>(data), n, e, rsize) == kRecordWhole ? 0 : 1001;
}

size_t load_record_size(size_t name_len) {
  return (kLsRecordFixed + std::min<size_t>(name_len, 0xFFFF) + 3) & ~size_t(3);
}

void LoadStateSink::entry_records(const uint8_t* const* recs, size_t n, LoadEntry& e) {
  for (size_t k = 0; k < n; k++) entry_named(e, fill_fixed(recs[k], &e));
}

void LoadStateSink::change_record(uint32_t change, const uint8_t* rec, LoadEntry& e) {
  fill_record(rec, &e);
  this->change(change, std::move(e));
}

std::string_view load_record_fields(const uint8_t* rec, LoadEntry* e) {
  return fill_fixed(rec, e);
}

int load_state_decode(const void* data, size_t n, LoadState* ls, std::string* err) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  auto bad = [err](const std::string& why) {
    if (err) *err = why;
    return 1001;
  };
  if (n < kLsHeaderSize) return bad("truncated header");
  StateHeader h;
  std::string why = check_header(p, &h);
  if (!why.empty()) return bad(why);
  if (h.bytes != n - kLsHeaderSize) return bad("wrong size");
  const uint8_t* r = p + kLsHeaderSize;
  if (h.crc != stg_crc32(r, h.bytes)) return bad("record checksum mismatch");
  LoadState out;
  out.generation = h.generation;
  reserve_entries(&out, h.count, h.bytes);
  size_t off = 0;
  for (uint32_t i = 0; i < h.count; i++) {
    LoadEntry e;
    size_t rsize = 0;
    RecordRead rr = read_record(r + off, h.bytes - off, &e, &rsize);
    if (rr == kRecordShort) return bad("record " + std::to_string(i) + " truncated");
    if (rr == kRecordBad) return bad("record " + std::to_string(i) + " has a bad kind or name");
    out.entries.push_back(std::move(e));
    off += rsize;
  }
  if (off != h.bytes) return bad("trailing bytes");
  *ls = std::move(out);
  return 0;
}

namespace {

// Written in pieces of this size: the piece is held at the writer's peak,
// when every entry of a load is in memory.
constexpr size_t kStateChunk = 32 * 1024;
// Read in smaller pieces: the piece is held while the entries grow to
// their whole, at the reader's peak.
constexpr size_t kReadChunk = 32 * 1024;

// load_state read from fd a piece at a time, with the checks of
// load_state_decode and its answers (the same fault first), so that a
// large state is never held twice (as bytes and as entries).  head gets
// the header and the room its entries may take, then each every record in
// order, checked, in the bytes read (which last for the call); they stand
// only when this answers 0.  0; 1001 with *why; -1 with errno when reading
// fails (EFBIG past max bytes).
// (head(const StateHeader&, uint64_t room) and each(const uint8_t* const*
// records, size_t n, LoadEntry& scratch), a piece's records at a time, are
// called in place: a call per entry through a wrapper cost a large state's
// read 6% of its instructions.)
template <class Head, class Each>
int decode_state_fd_each(int fd, size_t file_size, size_t max, const Head& head, const Each& each,
                         std::string* why) {
  // The bytes read and not yet taken (have of them), read straight into
  // place: room for a piece after the part of the longest record that can
  // be left over from the piece before.
  constexpr size_t kPendRoom = kReadChunk + ((kLsRecordFixed + 0xFFFF + 3) & ~size_t(3));
  std::unique_ptr<char[]> pend(new char[kPendRoom]);
  size_t have = 0;
  auto fill = [&](size_t want) -> ssize_t {
    ssize_t got = 0;
    while (static_cast<size_t>(got) < want) {
      ssize_t n = read(fd, pend.get() + have, want - static_cast<size_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      have += static_cast<size_t>(n);
      got += n;
    }
    return got;
  };
  if (fill(kLsHeaderSize) < 0) return -1;
  if (have < kLsHeaderSize) {
    *why = "truncated header";
    return 1001;
  }
  StateHeader h;
  *why = check_header(reinterpret_cast<const uint8_t*>(pend.get()), &h);
  if (!why->empty()) return 1001;
  have = 0;
  head(h, std::min<uint64_t>(h.bytes, file_size > kLsHeaderSize ? file_size - kLsHeaderSize : 0));
  uint64_t total = 0;
  uint32_t crc = 0, i = 0;
  std::string first_bad;  // the first record fault, said after size and sum
  // The records go to each a run at a time (a call each cost the read a
  // tenth of its instructions), with a scratch entry for each to fill again
  // for every record.
  constexpr size_t kRun = 512;
  const uint8_t* run[kRun];
  LoadEntry e;
  bool eof = false, trailing = false;
  while (!eof) {
    size_t before = have;
    ssize_t got = fill(kReadChunk);
    if (got < 0) return -1;
    eof = static_cast<size_t>(got) < kReadChunk;
    crc = stg_crc32_more(crc, pend.get() + before, static_cast<size_t>(got));
    total += static_cast<uint64_t>(got);
    if (total + kLsHeaderSize > max) {
      errno = EFBIG;
      return -1;
    }
    size_t off = 0;
    if (first_bad.empty()) {
      const uint8_t* const base = reinterpret_cast<const uint8_t*>(pend.get());
      size_t n = 0;
      while (i < h.count) {
        size_t rsize = 0;
        const RecordRead rr = check_record(base + off, have - off, &rsize);
        if (rr == kRecordShort) break;
        if (rr == kRecordBad) {
          first_bad = "record " + std::to_string(i) + " has a bad kind or name";
          break;
        }
        run[n++] = base + off;
        off += rsize;
        i++;
        if (n == kRun) {
          each(run, n, e);
          n = 0;
        }
      }
      if (n) each(run, n, e);
    }
    if (first_bad.empty() && i == h.count && have > off) trailing = true;
    if (first_bad.empty() && !trailing) {
      // What is left is less than one record: it moves to the front.
      memmove(pend.get(), pend.get() + off, have - off);
      have -= off;
    } else {
      have = 0;
    }
  }
  if (total != h.bytes)
    *why = "wrong size";
  else if (crc != h.crc)
    *why = "record checksum mismatch";
  else if (!first_bad.empty())
    *why = first_bad;
  else if (i < h.count)
    *why = "record " + std::to_string(i) + " truncated";
  else if (trailing)
    *why = "trailing bytes";
  return why->empty() ? 0 : 1001;
}

int decode_state_fd(int fd, size_t file_size, size_t max, LoadState* ls, std::string* why) {
  LoadState out;
  int st = decode_state_fd_each(
      fd, file_size, max,
      [&](const StateHeader& h, uint64_t room) {
        out.generation = h.generation;
        reserve_entries(&out, h.count, room);
      },
      [&](const uint8_t* const* recs, size_t n, LoadEntry& e) {
        for (size_t k = 0; k < n; k++) {
          fill_record(recs[k], &e);
          out.entries.push_back(std::move(e));
        }
      },
      why);
  if (st == 0) *ls = std::move(out);
  return st;
}

}  // namespace

int ident_read(const std::string& stg, ViewIdent* id, std::string* err) {
  std::string data, why;
  int st = read_file(stg, ".view", kIdentSize + 1, &data, err);
  if (st != 0) return st;
  if (ident_decode(data.data(), data.size(), id, &why) != 0) {
    if (err) *err = fault(stg, ".view", why);
    return 1001;
  }
  return 0;
}

int ident_write(const std::string& stg, const ViewIdent& id, std::string* err) {
  return write_file(stg, ".view", ident_encode(id), err);
}

std::string load_change_encode(uint64_t generation, uint32_t change, const LoadEntry& e) {
  LoadState one;
  one.entries.push_back(e);
  std::string rec = load_state_encode(one).substr(kLsHeaderSize);
  std::string b;
  journal::put(&b, generation, change, 0, rec.data(), rec.size());
  return b;
}

namespace {

// The change records of a run that check, in order, each handed to
// fn(change, record) as it lies in data (checked, lasting as long as data):
// the number of bytes they take.  A record that is passed over costs no
// entry of its own.
template <class Fn>
size_t scan_change_records(const void* data, size_t n, uint64_t generation, Fn&& fn) {
  struct Item {
    uint32_t change = 0;
    const uint8_t* rec = nullptr;
  };
  auto decode = [](const journal::Rec& r, Item* it) {
    if (r.change != kChangeSet && r.change != kChangeRemove) return false;
    // One whole entry's record filling the payload, with the checks a state's
    // records get; the journal's checksum already covers the payload.
    size_t rsize = 0;
    if (check_record(r.payload, r.n, &rsize) != kRecordWhole || rsize != r.n) return false;
    it->change = r.change;
    it->rec = r.payload;
    return true;
  };
  auto apply = [&](Item& it) { fn(it.change, it.rec); };
  return journal::scan<Item>(data, n, generation, kLsRecordFixed, decode, apply);
}

}  // namespace

size_t load_changes_scan(const void* data, size_t n, uint64_t generation,
                         const std::function<void(uint32_t, LoadEntry&)>& fn) {
  LoadEntry e;
  return scan_change_records(data, n, generation, [&](uint32_t change, const uint8_t* rec) {
    fill_record(rec, &e);
    fn(change, e);
  });
}

LoadChangeDone load_change_apply_one(LoadState* ls, std::unordered_map<std::string, size_t>* at,
                                     uint32_t change, LoadEntry&& e) {
  auto found = at->find(e.name);
  if (change == kChangeRemove) {
    if (found == at->end()) return kChangeNothing;
    size_t i = found->second;
    at->erase(found);
    ls->entries.erase(ls->entries.begin() + static_cast<ptrdiff_t>(i));
    for (auto& kv : *at)
      if (kv.second > i) kv.second--;
    return kChangeRemoved;
  }
  if (found == at->end()) {
    (*at)[e.name] = ls->entries.size();
    ls->entries.push_back(std::move(e));
    return kChangeAppended;
  }
  ls->entries[found->second] = std::move(e);
  return kChangeReplaced;
}

size_t load_changes_apply(const void* data, size_t n, LoadState* ls) {
  std::vector<std::pair<uint32_t, LoadEntry>> recs;
  const size_t used = load_changes_scan(
      data, n, ls->generation,
      [&](uint32_t change, LoadEntry& e) { recs.emplace_back(change, std::move(e)); });
  if (recs.empty()) return used;
  // Only the names the records touch are placed: a record looks up no
  // other, so the entries' other names need no copy in the index.
  std::unordered_map<std::string, size_t> at;
  {
    std::unordered_set<std::string_view> touched;
    touched.reserve(recs.size());
    for (const auto& r : recs) touched.insert(r.second.name);
    for (size_t i = 0; i < ls->entries.size(); i++)
      if (touched.count(ls->entries[i].name)) at[ls->entries[i].name] = i;
  }
  for (auto& r : recs) load_change_apply_one(ls, &at, r.first, std::move(r.second));
  return used;
}

int load_changes_since(const std::string& stg, uint64_t generation, LoadStateFiles* files,
                       std::vector<LoadChangeRec>* recs) {
  recs->clear();
  struct stat now {};
  std::string path = stg + "/" + kLoadChanges;
  if (files->state.st_ino == 0)  // read as absent: still both absent
    return stat((stg + "/load_state").c_str(), &now) != 0 && errno == ENOENT &&
                   stat(path.c_str(), &now) != 0 && errno == ENOENT
               ? 0
               : 1;
  if (stat((stg + "/load_state").c_str(), &now) != 0 || !same_file_stat(now, files->state))
    return 1;
  if (stat(path.c_str(), &now) != 0) return errno == ENOENT && files->changes.st_ino == 0 ? 0 : 1;
  if (same_file_stat(now, files->changes)) return 0;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 1;
  struct stat ch {};
  bool ok = fstat(fd, &ch) == 0 && S_ISREG(ch.st_mode);
  // The same file grown, or one made since by the first append of this
  // generation; a replaced or cut one means a fold: read whole.
  if (ok && files->changes.st_ino != 0)
    ok = ch.st_ino == files->changes.st_ino && ch.st_dev == files->changes.st_dev;
  else if (ok)
    ok = files->changes_used == 0;
  ok = ok && static_cast<uint64_t>(ch.st_size) >= files->changes_used;
  std::string tail;
  if (ok) {
    tail.resize(static_cast<size_t>(ch.st_size) - files->changes_used);
    size_t got = 0;
    while (got < tail.size()) {
      ssize_t r =
          pread(fd, &tail[got], tail.size() - got, static_cast<off_t>(files->changes_used + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    tail.resize(got);
  }
  close(fd);
  if (!ok) return 1;
  size_t used =
      load_changes_scan(tail.data(), tail.size(), generation, [&](uint32_t c, LoadEntry& e) {
        recs->push_back({c, std::move(e)});
      });
  files->changes = ch;
  files->changes_used += used;
  return 0;
}

namespace {
std::atomic<uint64_t> g_state_reads{0};
std::atomic<uint64_t> g_load_writes{0};
}  // namespace

uint64_t load_write_count() {
  return g_load_writes.load(std::memory_order_acquire);
}

namespace {
// Counts a write of the load files at its start and at its end, so that a
// state checked while it ran is not kept past it.
struct LoadWriteMark {
  LoadWriteMark() { g_load_writes.fetch_add(1, std::memory_order_acq_rel); }
  ~LoadWriteMark() { g_load_writes.fetch_add(1, std::memory_order_acq_rel); }
  LoadWriteMark(const LoadWriteMark&) = delete;
  LoadWriteMark& operator=(const LoadWriteMark&) = delete;
};
}  // namespace

uint64_t load_state_read_count() {
  return g_state_reads.load(std::memory_order_relaxed);
}

int load_state_read(const std::string& stg, LoadState* ls, std::string* err,
                    LoadStateFiles* files) {
  g_state_reads.fetch_add(1, std::memory_order_relaxed);
  for (int attempt = 0;; attempt++) {
    std::string data, why;
    LoadStateFiles f;
    std::string path = stg + "/load_state";
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return 1002;
      if (err) *err = fault(stg, "load_state", strerror(errno));
      return 1001;
    }
    if (fstat(fd, &f.state) != 0) memset(&f.state, 0, sizeof f.state);
    int st = decode_state_fd(fd, static_cast<size_t>(f.state.st_size), kMaxLoadState, ls, &why);
    int e = errno;
    close(fd);
    if (st < 0) {
      if (err) *err = fault(stg, "load_state", e == EFBIG ? "too large" : strerror(e));
      return 1001;
    }
    if (st != 0) {
      if (err) *err = fault(stg, "load_state", why);
      return 1001;
    }
    st = read_file(stg, kLoadChanges, kMaxChanges, &data, err, &f.changes);
    if (st == 1002) {
      data.clear();
    } else if (st != 0) {
      return st;
    }
    f.changes_used = load_changes_apply(data.data(), data.size(), ls);
    // A writer that replaced the state meanwhile may have dropped changes
    // this read missed: read the new pair.
    struct stat now;
    if (attempt < 3 && stat((stg + "/load_state").c_str(), &now) == 0 &&
        (now.st_ino != f.state.st_ino || now.st_dev != f.state.st_dev))
      continue;
    if (files) *files = f;
    return 0;
  }
}

int load_state_read_each(const std::string& stg, LoadStateSink* sink, std::string* err,
                         LoadStateFiles* files) {
  g_state_reads.fetch_add(1, std::memory_order_relaxed);
  for (int attempt = 0;; attempt++) {
    std::string data, why, changes_err;
    LoadStateFiles f;
    std::string path = stg + "/load_state";
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return 1002;
      if (err) *err = fault(stg, "load_state", strerror(errno));
      return 1001;
    }
    if (fstat(fd, &f.state) != 0) memset(&f.state, 0, sizeof f.state);
    // The changes come before the entries, so the sink can place each as
    // it goes; they are read after the state is opened, as load_state_read
    // reads them, and a fault of theirs is said only for a sound state.
    int changes_st = read_file(stg, kLoadChanges, kMaxChanges, &data, &changes_err, &f.changes);
    if (changes_st != 0) data.clear();
    int st = decode_state_fd_each(
        fd, static_cast<size_t>(f.state.st_size), kMaxLoadState,
        [&](const StateHeader& h, uint64_t room) {
          sink->start(h.generation, h.count, room);
          LoadEntry scratch;
          f.changes_used = changes_st != 0
                               ? 0
                               : scan_change_records(data.data(), data.size(), h.generation,
                                                     [&](uint32_t c, const uint8_t* rec) {
                                                       sink->change_record(c, rec, scratch);
                                                     });
          std::string().swap(data);
        },
        [&](const uint8_t* const* recs, size_t n, LoadEntry& e) {
          sink->entry_records(recs, n, e);
        },
        &why);
    int e = errno;
    close(fd);
    if (st < 0) {
      if (err) *err = fault(stg, "load_state", e == EFBIG ? "too large" : strerror(e));
      return 1001;
    }
    if (st != 0) {
      if (err) *err = fault(stg, "load_state", why);
      return 1001;
    }
    if (changes_st == 1002) {
      changes_st = 0;
    } else if (changes_st != 0) {
      if (err) *err = changes_err;
      return changes_st;
    }
    struct stat now;
    if (attempt < 3 && stat((stg + "/load_state").c_str(), &now) == 0 &&
        (now.st_ino != f.state.st_ino || now.st_dev != f.state.st_dev))
      continue;
    if (files) *files = f;
    return 0;
  }
}

int load_state_write(const std::string& stg, const LoadState& ls, std::string* err) {
  return load_state_write_each(
      stg, ls.generation, ls.entries.size(),
      [&](const LoadEntryVisit& v) {
        for (const auto& e : ls.entries) v(e);
      },
      err);
}

bool load_state_generation(const std::string& stg, uint64_t* generation) {
  std::string path = stg + "/load_state";
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t h[kLsHeaderSize];
  ssize_t n = pread(fd, h, sizeof h, 0);
  close(fd);
  if (n != static_cast<ssize_t>(sizeof h) || memcmp(h, "TVLS", 4) != 0 ||
      os_le32(h + 28) != stg_crc32(h, 28))
    return false;
  *generation = os_le64(h + 16);
  return true;
}

int load_state_write_each(const std::string& stg, uint64_t generation, size_t count,
                          const std::function<void(const LoadEntryVisit&)>& each, std::string* err,
                          uint64_t bytes, bool sync_folder) {
  LoadWriteMark mark;
  // Written a piece at a time: the image is never whole in memory.
  struct Fill {
    uint64_t generation;
    size_t count;
    const std::function<void(const LoadEntryVisit&)>* each;
    uint64_t bytes;
  } ctx{generation, count, &each, bytes};
  auto fill = [](int fd, void* c) {
    const auto* f = static_cast<const Fill*>(c);
    size_t nrecs = 0, sized = 0, filled = 0, written = 0;
    if (f->bytes) {
      nrecs = size_t(f->bytes);
      sized = f->count;
    } else {
      (*f->each)([&](const LoadEntry& e) {
        nrecs += record_size(e);
        sized++;
      });
    }
    uint8_t head[kLsHeaderSize] = {};
    if (os_write_full(fd, head, sizeof head) != 0) return -1;
    std::string out;
    out.reserve(kStateChunk + kLsRecordFixed + 0x1000);
    uint32_t crc = 0;
    bool failed = false;
    auto flush = [&] {
      crc = stg_crc32_more(crc, out.data(), out.size());
      if (!failed && os_write_full(fd, out.data(), out.size()) != 0) failed = true;
      out.clear();
    };
    (*f->each)([&](const LoadEntry& e) {
      size_t at = out.size();
      out.resize(at + record_size(e), '\0');
      put_record(reinterpret_cast<uint8_t*>(&out[at]), e);
      written += record_size(e);
      filled++;
      if (out.size() >= kStateChunk) flush();
    });
    flush();
    if (failed) return -1;
    // Entries that came short of the count or differ between the passes
    // would make a state its readers refuse: the old one stays instead.
    if (sized != f->count || filled != f->count || written != nrecs) {
      errno = EIO;
      return -1;
    }
    put_header(head, f->generation, f->count, nrecs, crc);
    return pwrite(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) ? 0 : -1;
  };
  int st = write_file_fill(stg, "load_state", fill, &ctx, err, sync_folder);
  if (st != 0) return st;
  return sync_folder ? load_changes_drop(stg, err) : 0;
}

int load_changes_drop(const std::string& stg, std::string* err) {
  // The state holds the changes now; those left by a kill here are of the
  // old generation and ignored.
  std::string ch = stg + "/" + kLoadChanges;
  if (unlink(ch.c_str()) != 0 && errno != ENOENT) {
    if (err) *err = fault(stg, kLoadChanges, strerror(errno));
    return 1001;
  }
  return 0;
}

void load_changes_sync() {
  journal::sync_noted();
}

int load_change_append(const std::string& stg, uint64_t generation, uint32_t change,
                       const LoadEntry& e, LoadStateFiles* files, std::string* err) {
  LoadWriteMark mark;
  std::string rec = load_change_encode(generation, change, e);
  struct stat seen = files->changes;
  int st = journal::append(stg, kLoadChanges, files->changes_used, rec, false, &files->changes, err,
                           &seen);
  if (st != 0) return st == journal::kBehind ? kLoadChangesBehind : 1001;
  files->changes_used += rec.size();
  // The first append's sync runs on a thread while the command goes on (the
  // kernel may write the record back any time anyway); later appends are
  // synced at exit, which waits for that one.
  journal::start_sync(stg, kLoadChanges);
  return 0;
}

int stg_read_text(const std::string& stg, const char* name, std::string* text, std::string* err) {
  int st = read_file(stg, name, kMaxTextFile, text, err);
  if (st == 0 && memchr(text->data(), '\0', text->size())) {
    if (err) *err = fault(stg, name, "holds a NUL byte");
    return 1001;
  }
  return st;
}

int stg_write_text(const std::string& stg, const char* name, const std::string& text,
                   std::string* err) {
  return write_file(stg, name, text, err);
}

int stg_write_text_unsynced_name(const std::string& stg, const char* name, const std::string& text,
                                 std::string* err) {
  return write_file(stg, name, text, err, false);
}

int stg_sync_folder(const std::string& stg, std::string* err) {
  if (os_sync_folder(stg.c_str()) == 0) return 0;
  if (err) *err = "view storage \"" + stg + "\": cannot sync: " + strerror(errno);
  return 1001;
}

std::string marker_encode(const std::string& stg) {
  return stg + "\n";
}

int marker_decode(const void* data, size_t n, std::string* stg, std::string* err) {
  const char* p = static_cast<const char*>(data);
  auto bad = [err](const char* why) {
    if (err) *err = why;
    return 1001;
  };
  if (n > kMarkerMax) return bad("too large");
  if (n < 2 || p[n - 1] != '\n') return bad("not one line");
  if (memchr(p, '\n', n - 1)) return bad("more than one line");
  if (memchr(p, '\0', n)) return bad("holds a NUL byte");
  if (p[0] != '/') return bad("names no absolute pathname");
  stg->assign(p, n - 1);
  return 0;
}

int marker_read(const std::string& root, std::string* stg, std::string* err) {
  std::string path = (root == "/" ? std::string() : root) + "/" + kRootMarker;
  auto bad = [&](const std::string& why) {
    if (err) *err = "copy-area root marker \"" + path + "\": " + why;
    return 1001;
  };
  // Not blocking on open: a FIFO planted under the name must not hang the caller.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 1002 : bad(strerror(errno));
  struct stat sb;
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    close(fd);
    return bad("not a regular file");
  }
  std::string data, why;
  int rc = os_read_all(fd, data, kMarkerMax);
  int e = errno;
  close(fd);
  if (rc != 0) return bad(e == EFBIG ? "too large" : strerror(e));
  if (marker_decode(data.data(), data.size(), stg, &why) != 0) return bad(why);
  return 0;
}

}  // namespace view
