// rgy_format.cpp - the text of the registry's class files: field bounds,
// value escapes, parsing and formatting.  No I/O here, so the fuzz harness
// drives the parser alone.
#include <stdio.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <string_view>
#include <unordered_map>

#include "rgy_store.h"
#include "tbs/product.h"

namespace rgy {

static const ClassInfo kClasses[] = {
    {RGY_CLASS_VIEW_OBJECT, "view_object", RGY_F_VIEW_UUID, 0},
    {RGY_CLASS_VIEW_TAG, "view_tag", RGY_F_REGION, RGY_F_NAME},
    {RGY_CLASS_VOB_OBJECT, "vob_object", RGY_F_REPLICA_UUID, 0},
    {RGY_CLASS_VOB_TAG, "vob_tag", RGY_F_REGION, RGY_F_NAME},
    {RGY_CLASS_REGION, "region", RGY_F_NAME, 0},
    {RGY_CLASS_SITE, "site", RGY_F_SETTING, 0},
    // Storage locations of the older commands carry no name: their key
    // applies only when field 10 is present.
    {RGY_CLASS_STGLOC, "stgloc", RGY_F_REGION, RGY_F_NAME},
};

const ClassInfo* class_info(int32_t cls) {
  for (const ClassInfo& c : kClasses)
    if (c.cls == cls) return &c;
  return nullptr;
}

bool is_uuid_field(int32_t field) {
  return field == RGY_F_VIEW_UUID || field == RGY_F_FAMILY_UUID || field == RGY_F_REPLICA_UUID;
}

namespace {
// The sizes callers read these fields into, less the terminating NUL, by
// field: every value of every entry line is measured against one.
struct FieldMax {
  size_t v[RGY_F_MAX + 1];
  constexpr FieldMax() : v() {
    for (int f = 0; f <= RGY_F_MAX; f++) {
      size_t m = 1023;
      if (f == RGY_F_HOST || f == RGY_F_ACCESS || f == RGY_F_EXPORT_ID)
        m = 255;
      else if (f == RGY_F_REGION)
        m = 32;  // view tags are read into 33 bytes
      else if (f == RGY_F_KEYWORDS)
        m = 2047;
      else if (f == RGY_F_VIEW_UUID || f == RGY_F_FAMILY_UUID || f == RGY_F_REPLICA_UUID)
        m = 36;
      v[f] = m;
    }
  }
};
constexpr FieldMax kFieldMax;
}  // namespace

size_t field_max(int32_t cls, int32_t field) {
  if (field == RGY_F_NAME && cls == RGY_CLASS_REGION) return 32;
  return field >= 0 && field <= RGY_F_MAX ? kFieldMax.v[field] : 1023;
}

namespace {
struct HexTable {
  signed char v[256];
  constexpr HexTable() : v() {
    for (int i = 0; i < 256; i++)
      v[i] = i >= '0' && i <= '9'   ? static_cast<signed char>(i - '0')
             : i >= 'a' && i <= 'f' ? static_cast<signed char>(i - 'a' + 10)
             : i >= 'A' && i <= 'F' ? static_cast<signed char>(i - 'A' + 10)
                                    : -1;
  }
};
constexpr HexTable kHex;
// The lower-case form of a hexadecimal digit, "-" as itself, 0 for anything
// else: the text of a UUID is checked and canonised in one pass.
struct HexLower {
  unsigned char v[256];
  constexpr HexLower() : v() {
    for (int i = 0; i < 256; i++)
      v[i] = (i >= '0' && i <= '9') || (i >= 'a' && i <= 'f') || i == '-'
                 ? static_cast<unsigned char>(i)
             : i >= 'A' && i <= 'F' ? static_cast<unsigned char>(i - 'A' + 'a')
                                    : 0;
  }
};
constexpr HexLower kHexLower;
}  // namespace

// A table: every identifier of every entry goes through here.
static int hexval(char c) {
  return kHex.v[static_cast<unsigned char>(c)];
}

namespace {
typedef signed char Bytes16 __attribute__((vector_size(16)));
typedef signed char Mask16 __attribute__((vector_size(16)));
// Sixteen bytes of a UUID text: true when each is a hexadecimal digit or
// a dash and the dashes are exactly those of want, with the lower-case form
// put into to.  The compares are signed, which the vector unit has: a byte
// of 0x80 or more is below every bound.
bool uuid_piece(const char* from, char* to, const Mask16& want) {
  Bytes16 c;
  memcpy(&c, from, 16);
  const Bytes16 lc = c | 0x20;
  const Mask16 digit = (c > '0' - 1) & (c < '9' + 1);
  const Mask16 letter = (lc > 'a' - 1) & (lc < 'f' + 1);
  const Mask16 dash = c == '-';
  const Mask16 ok = digit | letter | dash;
  uint64_t w[2];
  memcpy(w, &ok, 16);
  if ((w[0] & w[1]) != ~uint64_t{0} || memcmp(&dash, &want, 16) != 0) return false;
  const Bytes16 canon = c | (letter & 0x20);
  memcpy(to, &canon, 16);
  return true;
}
// Where the dashes of a UUID text lie in its first 32 bytes.
const Mask16 kDashesLow = {0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0};
const Mask16 kDashesHigh = {0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0};
}  // namespace

// uuid_canon of the n bytes at p, into the 36 bytes at t.
static bool uuid_canon_chars(const char* p, size_t n, char* t) {
  if (n == 38 && p[0] == '{' && p[37] == '}') {
    p++;
    n = 36;
  }
  if (n != 36) return false;
  // Every entry of a listing has a few of these, so the first 32 bytes are
  // taken 16 at a time.
  if (!uuid_piece(p, t, kDashesLow) || !uuid_piece(p + 16, t + 16, kDashesHigh)) return false;
  for (size_t i = 32; i < 36; i++) {
    const unsigned char c = kHexLower.v[static_cast<unsigned char>(p[i])];
    if (c == 0 || c == '-') return false;
    t[i] = static_cast<char>(c);
  }
  return true;
}

// uuid_canon of the n bytes at p.
static bool uuid_canon_text(const char* p, size_t n, std::string* out) {
  // Built aside first: out may be text itself.
  char t[36];
  if (!uuid_canon_chars(p, n, t)) return false;
  out->assign(t, 36);
  return true;
}

bool uuid_canon(const std::string& text, std::string* out) {
  return uuid_canon_text(text.data(), text.size(), out);
}

// The refusals of set_text, out of its way: it runs for every value of
// every entry line read.
[[gnu::noinline, gnu::cold]] static int32_t not_uuid(int32_t field, std::string* why) {
  *why = "field " + std::to_string(field) + " is not a UUID text";
  return RGY_ST_BAD_UUID;
}
[[gnu::noinline, gnu::cold]] static int32_t too_long(int32_t cls, int32_t field, std::string* why) {
  *why = "field " + std::to_string(field) + " is longer than " +
         std::to_string(field_max(cls, field)) + " bytes";
  return RGY_ST_TOO_LONG;
}

// Stores a value of n bytes (n > 0, no NUL) into a field known to be in
// range: 0 or a status, with the reason in *why.  kStore false: the value
// is checked the same way but left out of the entry.
template <bool kStore = true>
static inline int32_t set_text(rgy_entry_s* e, int32_t field, const char* v, size_t n,
                               std::string* why) {
  if (is_uuid_field(field)) {
    // Written only once the text is known good: a refused value leaves
    // the field as it was.
    char t[36];
    if (!uuid_canon_chars(v, n, t)) return not_uuid(field, why);
    if (kStore) e->f[field].assign(t, 36);
  } else {
    if (n > field_max(e->cls, field)) return too_long(e->cls, field, why);
    if (kStore) e->f[field].assign(v, n);
  }
  if (kStore) e->present |= 1u << field;
  return 0;
}

int32_t entry_set(rgy_entry_s* e, int32_t field, const std::string& value, std::string* why) {
  if (field < 1 || field > RGY_F_MAX) {
    *why = "field " + std::to_string(field) + " is out of range 1.." + std::to_string(RGY_F_MAX);
    return RGY_ST_BAD_FIELD;
  }
  if (value.empty()) {
    e->f[field].clear();
    e->present &= ~(1u << field);
    return 0;
  }
  if (memchr(value.data(), '\0', value.size())) {
    *why = "field " + std::to_string(field) + " holds a NUL byte";
    return RGY_ST_BAD_ARG;
  }
  return set_text(e, field, value.data(), value.size(), why);
}

static bool unescape(const char* p, const char* end, std::string* out) {
  out->clear();
  while (p < end) {
    // Runs without escapes, which is nearly every value, go in one copy.
    const char* bs = static_cast<const char*>(memchr(p, '\\', static_cast<size_t>(end - p)));
    if (!bs) {
      out->append(p, static_cast<size_t>(end - p));
      return true;
    }
    out->append(p, static_cast<size_t>(bs - p));
    p = bs + 1;
    if (p == end) return false;
    switch (*p++) {
      case '\\':
        out->push_back('\\');
        break;
      case 't':
        out->push_back('\t');
        break;
      case 'n':
        out->push_back('\n');
        break;
      case 'r':
        out->push_back('\r');
        break;
      case 'x': {
        if (end - p < 2) return false;
        int h = hexval(p[0]), l = hexval(p[1]);
        if (h < 0 || l < 0) return false;
        out->push_back(static_cast<char>(h * 16 + l));
        p += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

static void escape(const std::string& v, std::string* out) {
  for (unsigned char c : v) {
    if (c == '\\')
      *out += "\\\\";
    else if (c == '\t')
      *out += "\\t";
    else if (c == '\n')
      *out += "\\n";
    else if (c == '\r')
      *out += "\\r";
    else if (c < 0x20 || c == 0x7f) {
      char hex[5];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      *out += hex;
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
}

static bool parse_decimal(const char* p, const char* end, uint64_t limit, uint64_t* out) {
  if (p == end || end - p > 20) return false;
  uint64_t v = 0;
  for (; p < end; p++) {
    if (*p < '0' || *p > '9') return false;
    uint64_t d = static_cast<uint64_t>(*p - '0');
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

// The first tab in [p, end), or nullptr.  Most fields are shorter than a
// call into memchr costs: they are looked at sixteen bytes at a time here.
static inline const char* find_tab(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i tab = _mm_set1_epi8('\t');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(v, tab)))
      return p + __builtin_ctz(static_cast<unsigned>(m));
  }
#endif
  return static_cast<const char*>(memchr(p, '\t', static_cast<size_t>(end - p)));
}

[[gnu::noinline, gnu::cold]] static int32_t bad_field_number(std::string* why) {
  *why = "expected <field>=<value> with a field 1.." + std::to_string(RGY_F_MAX);
  return RGY_ST_BAD_FILE;
}

// One entry line: tab-separated "field=value" pairs.  Every field is
// checked; when kSome, only those of keep (bit n: field n) go into *e.
template <bool kSome>
static int32_t parse_fields(int32_t cls, const char* p, const char* end, rgy_entry_s* e,
                            std::string* why, uint32_t keep) {
  e->cls = cls;
  uint32_t seen = e->present;  // when kSome: the fields met so far
  if (p == end) {
    *why = "empty entry";
    return RGY_ST_BAD_FILE;
  }
  // Kept between lines: a value rarely needs new room.
  static thread_local std::string value;
  // A line without a NUL byte holds values without one unless an escape
  // makes it, and a value without an escape is stored as it stands.
  const bool raw_nul = memchr(p, '\0', static_cast<size_t>(end - p)) != nullptr;
  // Nearly every line has no escape at all: one look for it spares one a value.
  const bool any_escape = memchr(p, '\\', static_cast<size_t>(end - p)) != nullptr;
  while (p <= end) {
    const char* tab = find_tab(p, end);
    const char* stop = tab ? tab : end;
    // The field number runs up to its "=": anything else there is refused.
    // One or two digits followed by "=" (nearly every field) are read at
    // once; anything else as its digits are found, held at RGY_F_MAX + 1
    // once past the range; at most 20 digits, leading zeros allowed.
    const char* eq;
    uint64_t field;
    const unsigned d0 = stop - p >= 3 ? static_cast<unsigned char>(p[0] - '0') : 10u;
    if (d0 <= 9 && p[1] == '=') {
      field = d0;
      eq = p + 1;
    } else if (d0 <= 9 && static_cast<unsigned char>(p[1] - '0') <= 9 && p[2] == '=') {
      field = d0 * 10 + static_cast<unsigned char>(p[1] - '0');
      eq = p + 2;
    } else {
      eq = p;
      field = 0;
      for (; eq < stop && static_cast<unsigned char>(*eq - '0') <= 9; eq++) {
        field = field * 10 + static_cast<unsigned char>(*eq - '0');
        if (field > RGY_F_MAX) field = RGY_F_MAX + 1;
      }
      if (eq == stop || *eq != '=' || eq == p || eq - p > 20) return bad_field_number(why);
    }
    if (field < 1 || field > RGY_F_MAX) return bad_field_number(why);
    if (kSome ? (seen >> field) & 1u : e->has(static_cast<int32_t>(field))) {
      *why = "field " + std::to_string(field) + " given twice";
      return RGY_ST_BAD_FILE;
    }
    if (kSome) seen |= 1u << field;
    const bool store = !kSome || ((keep >> field) & 1u);
    const char* from = eq + 1;
    if (!raw_nul && from < stop &&
        (!any_escape || !memchr(from, '\\', static_cast<size_t>(stop - from)))) {
      const size_t n = static_cast<size_t>(stop - from);
      if ((store ? set_text<true>(e, static_cast<int32_t>(field), from, n, why)
                 : set_text<false>(e, static_cast<int32_t>(field), from, n, why)) != 0)
        return RGY_ST_BAD_FILE;
      if (!tab) break;
      p = tab + 1;
      continue;
    }
    if (!unescape(from, stop, &value)) {
      *why = "bad escape in field " + std::to_string(field);
      return RGY_ST_BAD_FILE;
    }
    if (value.empty()) {
      *why = "field " + std::to_string(field) + " is empty";
      return RGY_ST_BAD_FILE;
    }
    if (store) {
      if (entry_set(e, static_cast<int32_t>(field), value, why) != 0) return RGY_ST_BAD_FILE;
    } else if (memchr(value.data(), '\0', value.size())) {
      // As entry_set refuses it.
      *why = "field " + std::to_string(field) + " holds a NUL byte";
      return RGY_ST_BAD_FILE;
    } else if (set_text<false>(e, static_cast<int32_t>(field), value.data(), value.size(), why) !=
               0) {
      return RGY_ST_BAD_FILE;
    }
    if (!tab) break;
    p = tab + 1;
  }
  return 0;
}

// A whole read keeps the plain form: listings parse every field of every
// entry.
static int32_t parse_line(int32_t cls, const char* p, const char* end, rgy_entry_s* e,
                          std::string* why, uint32_t keep = ~0u) {
  return keep == ~0u ? parse_fields<false>(cls, p, end, e, why, keep)
                     : parse_fields<true>(cls, p, end, e, why, keep);
}

int32_t parse_entry(int32_t cls, const char* p, const char* end, rgy_entry_s* e, std::string* why,
                    uint32_t keep) {
  return parse_line(cls, p, end, e, why, keep);
}

// The sums that end a class file and its records.  A whole write ends the
// file with "# sum=" and text_hash of every byte before that line.  An
// appended record begins with "#>" and ends with "# sum+": text_hash of the
// bytes from the start of the sum line before the record (either kind) up to
// its own, so an append hashes only the previous sum line and its record, and
// a reader that trusts the file follows the links back to a whole sum.
// Files of the writers before may end in records that begin with "#+" and
// end with a whole sum; they are read and trusted as ever, and appended to
// with links.  Readers before the links see a file that ends in a link as one
// edited by hand (every line checked, the file written whole on their next
// change), never as a torn record: their mark is "#+" alone.
static const char kSum[] = "# sum=";
static const char kLink[] = "# sum+";
constexpr size_t kSumPrefix = sizeof kSum - 1;
static_assert(sizeof kLink == sizeof kSum);
static const char kMark[] = "#>\n";
static const char kOldMark[] = "#+\n";
constexpr size_t kMarkLen = sizeof kMark - 1;
static_assert(sizeof kOldMark == sizeof kMark);

namespace {
constexpr uint64_t kMul = 0x9e3779b97f4a7c15ull;
}

// Eight bytes a step with a multiply and a shift: fast over a whole class
// file, and enough to notice an edit (nobody forges it for gain: whoever
// can write the file can write any entry).
TextHash::TextHash(size_t n) : h_(0x6a09e667f3bcc909ull ^ (n * kMul)) {}

void TextHash::update(const char* p, size_t n) {
  if (npend_ > 0) {
    const size_t take = n < 8 - npend_ ? n : 8 - npend_;
    memcpy(pend_ + npend_, p, take);
    npend_ += take;
    p += take;
    n -= take;
    if (npend_ < 8) return;
    h_ = mix(h_, pend_);
    npend_ = 0;
  }
  uint64_t h = h_;
  // Four steps a turn: the steps chain, so only the loop's own count and
  // branch are spared, a quarter of a whole file's cost.
  for (; n >= 32; p += 32, n -= 32) h = mix(mix(mix(mix(h, p), p + 8), p + 16), p + 24);
  for (; n >= 8; p += 8, n -= 8) h = mix(h, p);
  h_ = h;
  memcpy(pend_, p, n);
  npend_ = n;
}

uint64_t TextHash::value() const {
  uint64_t w = 0;
  memcpy(&w, pend_, npend_);
  uint64_t h = (h_ ^ w ^ npend_) * kMul;
  h ^= h >> 32;
  h *= 0xbf58476d1ce4e5b9ull;
  return h ^ (h >> 31);
}

uint64_t text_hash(const char* p, size_t n) {
  TextHash h(n);
  h.update(p, n);
  return h.value();
}

static std::string hex16(uint64_t v) {
  char hex[17];
  snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(v));
  return hex;
}

std::string sum_line(const std::string& text) {
  return sum_line_of(text_hash(text.data(), text.size()));
}

std::string sum_line_of(uint64_t hash) {
  return kSum + hex16(hash) + "\n";
}

std::string link_line(const char* last, const std::string& rec) {
  TextHash h(kSumLine + rec.size());
  h.update(last, kSumLine);
  h.update(rec.data(), rec.size());
  return kLink + hex16(h.value()) + "\n";
}

const char* record_mark() {
  return kMark;
}

// Whether the kSumLine bytes at p are shaped as a sum line: 1 a whole sum,
// 2 a link, 0 neither.
static int sum_kind(const char* p) {
  if (p[kSumLine - 1] != '\n' || memcmp(p, kSum, kSumPrefix - 1) != 0) return 0;
  const int kind = p[kSumPrefix - 1] == kSum[kSumPrefix - 1]    ? 1
                   : p[kSumPrefix - 1] == kLink[kSumPrefix - 1] ? 2
                                                                : 0;
  for (size_t i = kSumPrefix; i < kSumPrefix + 16 && kind; i++)
    if (!((p[i] >= '0' && p[i] <= '9') || (p[i] >= 'a' && p[i] <= 'f'))) return 0;
  return kind;
}

bool is_sum_line(const char* p) {
  return sum_kind(p) != 0;
}

namespace {

// A ReadAt that keeps the bytes of its last read: a request inside them
// costs no read, so a walk back over many small records reads each window
// of the file once.
class Window {
 public:
  explicit Window(const ReadAt& read) : read_(read) {}
  const char* get(size_t off, size_t len) {
    if (p_ && off >= lo_ && off + len <= hi_) return p_ + (off - lo_);
    p_ = read_(off, len, &scratch_);
    lo_ = off;
    hi_ = p_ ? off + len : off;
    return p_;
  }
  // Where the bytes held begin, when they reach up to end.
  size_t held_from(size_t end) const { return p_ && lo_ <= end && end <= hi_ ? lo_ : end; }

 private:
  const ReadAt& read_;
  std::string scratch_;
  const char* p_ = nullptr;
  size_t lo_ = 0, hi_ = 0;
};

constexpr size_t kPiece = 65536;

// text_hash of bytes [from, to).
bool range_hash(Window* w, size_t from, size_t to, uint64_t* out) {
  TextHash h(to - from);
  for (size_t off = from; off < to;) {
    const size_t len = to - off < kPiece ? to - off : kPiece;
    const char* q = w->get(off, len);
    if (!q) return false;
    h.update(q, len);
    off += len;
  }
  *out = h.value();
  return true;
}

// The last line that follows a line end in [floor, hi) and is shaped as a
// sum line lying wholly before limit: its offset, or npos (also when a read
// fails).  The windows reach a sum line's length past hi, so a line that
// starts just before hi is seen whole, and the first one up to reach (at
// least limit, within the text), so that the caller's next bytes are held.
size_t last_sum_line(Window* w, size_t floor, size_t hi, size_t limit, size_t reach) {
  // The bytes a walk back already holds are searched first.
  size_t held = w->held_from(reach);
  while (hi > floor) {
    const size_t lo = held < hi && held >= floor ? held : hi - floor > kPiece ? hi - kPiece : floor;
    held = hi;
    const size_t top = hi + kSumLine < limit ? hi + kSumLine : limit;
    const char* q = w->get(lo, (reach > top ? reach : top) - lo);
    reach = 0;
    if (!q) return std::string::npos;
    for (size_t k = hi - lo; k-- > 0;) {
      const char* nl = static_cast<const char*>(memrchr(q, '\n', k + 1));
      if (!nl) break;
      k = static_cast<size_t>(nl - q);
      if (lo + k + 1 + kSumLine <= limit && sum_kind(nl + 1)) return lo + k + 1;
    }
    hi = lo;
  }
  return std::string::npos;
}

// Whether the sum line at offset at holds: a whole sum for every byte
// before it; a link for the bytes from the sum line before its record,
// which must hold in turn, back to a whole sum.
bool sum_holds(Window* w, size_t at) {
  for (;;) {
    const char* line = w->get(at, kSumLine);
    if (!line) return false;
    const int kind = sum_kind(line);
    // Lower-case digits only (sum_kind checked them): as hex16 writes them.
    uint64_t claimed = 0;
    for (size_t i = kSumPrefix; i < kSumPrefix + 16; i++)
      claimed = claimed << 4 | static_cast<uint64_t>(hexval(line[i]));
    uint64_t h = 0;
    if (kind == 1) return range_hash(w, 0, at, &h) && h == claimed;
    if (kind != 2 || at < kSumLine + kMarkLen + 1) return false;
    // No record line starts with "#": the sum line before it is the last
    // one, and the record's mark follows it.
    const size_t floor = at > kRecordMax + kSumLine + 1 ? at - kRecordMax - kSumLine - 1 : 0;
    const size_t prev = last_sum_line(w, floor, at - 1, at - kMarkLen, at + kSumLine);
    if (prev == std::string::npos) return false;
    const char* mark = w->get(prev + kSumLine, kMarkLen);
    if (!mark || memcmp(mark, kMark, kMarkLen) != 0) return false;
    if (!range_hash(w, prev, at, &h) || h != claimed) return false;
    at = prev;
  }
}

}  // namespace

Extent committed_extent(size_t n, const ReadAt& read, bool want_trust) {
  Extent x{n, false};
  Window w(read);
  // The usual case: the text ends with its writer's sum line.
  if (n >= kSumLine) {
    const size_t at = n - kSumLine;
    const char* q = w.get(at == 0 ? 0 : at - 1, at == 0 ? kSumLine : kSumLine + 1);
    if (q && (at == 0 || *q++ == '\n') && sum_kind(q)) {
      x.trusted = want_trust && sum_holds(&w, at);
      return x;
    }
  }
  // Otherwise a writer may have been stopped inside its record: the last
  // sum line, followed by the start of a record, ends what was committed.
  // No record is longer than kRecordMax, so the search stops there.
  const size_t floor = n > kRecordMax + kSumLine + 1 ? n - kRecordMax - kSumLine - 1 : 0;
  const size_t found = last_sum_line(&w, floor, n, n, n);
  if (found == std::string::npos) return x;
  // Anything else after it was put there by hand, and is read as such.
  const size_t tail = found + kSumLine;
  const size_t m = n - tail < kMarkLen ? n - tail : kMarkLen;
  const char* t = w.get(tail, m);
  if (!t || (memcmp(t, kMark, m) != 0 && memcmp(t, kOldMark, m) != 0) || !sum_holds(&w, found))
    return x;
  return Extent{tail, true};
}

Extent committed_extent(const std::string& text) {
  return committed_extent(
      text.size(), [&](size_t off, size_t, std::string*) { return text.data() + off; }, true);
}

namespace {

// A removal line, and how many entry lines came before it.
struct Removal {
  Line text;
  size_t before;
};

std::string_view line_view(const std::string& text, const Line& l) {
  return std::string_view(text.data() + l.off, l.len);
}

// Drops the entry lines that a later removal line names.
void drop_removed(const std::string& text, const std::vector<Removal>& gone,
                  std::vector<Line>* lines) {
  // A removal takes every earlier line of its text, so only its last one
  // counts.
  std::unordered_map<std::string_view, size_t> until;
  for (const Removal& r : gone) until[line_view(text, r.text)] = r.before;
  size_t out = 0;
  for (size_t i = 0; i < lines->size(); i++) {
    auto it = until.find(line_view(text, (*lines)[i]));
    if (it != until.end() && i < it->second) continue;
    (*lines)[out++] = (*lines)[i];
  }
  lines->resize(out);
}

}  // namespace

// The lines of the committed part of a class text: the generation and the
// entry lines still in force, in file order, each checked when check.
static int32_t scan_lines(int32_t cls, const std::string& text, const Extent& x, bool check,
                          uint64_t* generation, std::vector<Line>* lines, size_t* removals,
                          std::string* why) {
  lines->clear();
  *generation = 0;
  bool have_gen = false;
  size_t lineno = 0, pos = 0;
  // One scratch entry for every line: its strings keep their room, so the
  // check allocates next to nothing.
  rgy_entry_s e;
  std::string reason;
  std::vector<Removal> gone;
  while (pos < x.end) {
    lineno++;
    const char* p = text.data() + pos;
    const char* nl = static_cast<const char*>(memchr(p, '\n', x.end - pos));
    const char* end = nl ? nl : text.data() + x.end;
    pos = nl ? static_cast<size_t>(nl - text.data()) + 1 : x.end;
    if (end > p && end[-1] == '\r') end--;  // a file edited with CRLF line ends
    if (p == end || *p == '#') continue;
    if (!have_gen) {
      static const char kGen[] = "generation=";
      const size_t n = sizeof kGen - 1;
      if (static_cast<size_t>(end - p) <= n || memcmp(p, kGen, n) != 0 ||
          !parse_decimal(p + n, end, UINT64_MAX, generation)) {
        *why = "line " + std::to_string(lineno) + ": expected generation=<number> first";
        return RGY_ST_BAD_FILE;
      }
      have_gen = true;
      continue;
    }
    const bool removal = *p == '-';
    if (removal) p++;
    e.present = 0;
    if (check && parse_line(cls, p, end, &e, &reason) != 0) {
      *why = "line " + std::to_string(lineno) + ": " + reason;
      return RGY_ST_BAD_FILE;
    }
    const Line l{static_cast<size_t>(p - text.data()), static_cast<size_t>(end - p)};
    if (removal)
      gone.push_back(Removal{l, lines->size()});
    else
      lines->push_back(l);
  }
  if (removals) *removals = gone.size();
  if (!gone.empty()) drop_removed(text, gone, lines);
  return 0;
}

int32_t scan_class(int32_t cls, const std::string& text, uint64_t* generation,
                   std::vector<Line>* lines, std::string* why, ScanInfo* info) {
  // A file as its writer left it holds entries that writer checked: only
  // where each line lies is needed.  Any other text is checked line by line.
  const Extent x = committed_extent(text);
  size_t removals = 0;
  int32_t st = scan_lines(cls, text, x, !x.trusted, generation, lines, &removals, why);
  if (info) *info = ScanInfo{x, removals};
  return st;
}

int32_t parse_class(int32_t cls, const std::string& text, uint64_t* generation,
                    std::vector<rgy_entry_s>* entries, std::string* why) {
  entries->clear();
  std::vector<Line> lines;
  int32_t st =
      scan_lines(cls, text, committed_extent(text), true, generation, &lines, nullptr, why);
  if (st) return st;
  entries->resize(lines.size());
  std::string reason;
  for (size_t i = 0; i < lines.size(); i++)
    parse_line(cls, text.data() + lines[i].off, text.data() + lines[i].off + lines[i].len,
               &(*entries)[i], &reason);
  return 0;
}

// The raw text of one field in an entry line, as [*from, *to).  The parser
// takes "08=" for field 8, so the search does too, in a second look that
// only a line with such a number (made by hand) pays for.
static bool raw_field(int32_t field, const char* p, const char* end, const char** from,
                      const char** to) {
  if (field < 1 || field > RGY_F_MAX) return false;
  char want[3];
  int n = 0;
  if (field >= 10) want[n++] = static_cast<char>('0' + field / 10);
  want[n++] = static_cast<char>('0' + field % 10);
  want[n++] = '=';
  for (const char* at = p; at < end;) {
    const char* tab = find_tab(at, end);
    const char* stop = tab ? tab : end;
    // Compared by hand: two or three bytes, at every field of every line.
    if (stop - at > n && at[0] == want[0] && at[1] == want[1] && (n < 3 || at[2] == want[2])) {
      *from = at + n;
      *to = stop;
      return true;
    }
    if (!tab) break;
    at = tab + 1;
  }
  if (p == end || (*p != '0' && !memmem(p, static_cast<size_t>(end - p), "\t0", 2))) return false;
  for (const char* at = p; at < end;) {
    const char* tab = static_cast<const char*>(memchr(at, '\t', static_cast<size_t>(end - at)));
    const char* stop = tab ? tab : end;
    while (at < stop && *at == '0') at++;
    if (stop - at > n && at[0] == want[0] && at[1] == want[1] && (n < 3 || at[2] == want[2])) {
      *from = at + n;
      *to = stop;
      return true;
    }
    if (!tab) break;
    at = tab + 1;
  }
  return false;
}

int32_t class_line(int32_t cls, const char* p, const char* end, bool* have_gen,
                   uint64_t* generation, rgy_entry_s* e, std::string* why, uint32_t keep) {
  if (p == end || *p == '#') return 0;
  if (!*have_gen) {
    static const char kGen[] = "generation=";
    const size_t n = sizeof kGen - 1;
    if (static_cast<size_t>(end - p) <= n || memcmp(p, kGen, n) != 0 ||
        !parse_decimal(p + n, end, UINT64_MAX, generation)) {
      *why = "expected generation=<number> first";
      return -1;
    }
    *have_gen = true;
    return 0;
  }
  const bool removal = *p == '-';
  // The entry is read into again and again: the fields the line before had
  // are emptied, so that one this line lacks reads empty.
  for (uint32_t left = e->present; left; left &= left - 1) e->f[__builtin_ctz(left)].clear();
  e->present = 0;
  if (parse_line(cls, removal ? p + 1 : p, end, e, why, keep) != 0) return -1;
  return removal ? 2 : 1;
}

bool line_field(int32_t field, const char* p, const char* end, std::string* out) {
  const char *from, *to;
  if (!raw_field(field, p, end, &from, &to) || !unescape(from, to, out)) return false;
  if (is_uuid_field(field)) return uuid_canon(*out, out);
  return true;
}

bool line_field_is(int32_t field, const char* p, const char* end, const std::string& want) {
  const char *from, *to;
  if (!raw_field(field, p, end, &from, &to)) return false;
  // As written by the registry's writer the text is the value itself; an
  // escape or another spelling of an identifier takes the long way.
  const size_t n = static_cast<size_t>(to - from);
  if (!memchr(from, '\\', n)) {
    // Without escapes a text is its value, and a lower-case identifier of
    // 36 bytes is in its canonical form: the difference stands.  A text
    // with escapes is not its value even where its bytes are want's.
    if (n == want.size() && memcmp(from, want.data(), n) == 0) return true;
    if (!is_uuid_field(field)) return false;
    bool upper = false;
    for (const char* q = from; q < to && !upper; q++) upper = *q >= 'A' && *q <= 'F';
    if (n == 36 && !upper) return false;
  }
  static thread_local std::string v;
  return line_field(field, p, end, &v) && v == want;
}

bool line_raw_field(int32_t field, const char* p, const char* end, const char** from,
                    const char** to) {
#if defined(__SSE2__)
  // The tabs found sixteen places at a time, each then followed by the
  // field's number and "=" or not: a value holds no tab, so the first is
  // the field's first.  A line that starts with the field, or has it empty
  // or not at all, is left to the field by field search.
  const char n1 = static_cast<char>('0' + field / 10), n2 = static_cast<char>('0' + field % 10);
  if (field >= 10 && field <= RGY_F_MAX && end - p > 4 && (p[0] != n1 || p[1] != n2)) {
    const __m128i tab = _mm_set1_epi8('\t');
    for (const char* q = p; end - q >= 19; q += 16) {
      unsigned tabs = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), tab)));
      for (; tabs; tabs &= tabs - 1) {
        const char* t = q + __builtin_ctz(tabs);
        if (t[1] != n1 || t[2] != n2 || t[3] != '=') continue;
        const char* v = t + 4;
        const char* stop = find_tab(v, end);
        if (!stop) stop = end;
        if (stop == v) return raw_field(field, p, end, from, to);
        *from = v;
        *to = stop;
        return true;
      }
    }
  }
#endif
  return raw_field(field, p, end, from, to);
}

std::string format_entry(const rgy_entry_s& e) {
  std::string out;
  for (int32_t f = 1; f <= RGY_F_MAX; f++) {
    if (!e.has(f)) continue;
    if (!out.empty()) out.push_back('\t');
    out += std::to_string(f);
    out.push_back('=');
    escape(e.f[f], &out);
  }
  return out;
}

std::string format_class(int32_t cls, uint64_t generation,
                         const std::vector<rgy_entry_s>& entries) {
  const ClassInfo* ci = class_info(cls);
  std::string out = "# tolvane registry: ";
  out += ci ? ci->file : "?";
  out += "\ngeneration=" + std::to_string(generation) + "\n";
  for (const rgy_entry_s& e : entries) {
    if (e.present == 0) continue;
    out += format_entry(e);
    out.push_back('\n');
  }
  return out;
}

namespace {

unsigned char fold_byte(unsigned char c, bool fold) {
  return fold && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The pattern element at p (not "*"): whether it matches the byte c, and
// its length in *len.
bool element_matches(const std::string& pat, size_t p, unsigned char c, bool fold, size_t* len) {
  const size_t n = pat.size();
  c = fold_byte(c, fold);
  if (pat[p] == '?') {
    *len = 1;
    return true;
  }
  if (pat[p] == '\\' && p + 1 < n) {
    *len = 2;
    return fold_byte(static_cast<unsigned char>(pat[p + 1]), fold) == c;
  }
  if (pat[p] == '[') {
    size_t q = p + 1;
    bool negate = false;
    if (q < n && (pat[q] == '!' || pat[q] == '^')) {
      negate = true;
      q++;
    }
    bool hit = false;
    bool first = true;
    while (q < n && (first || pat[q] != ']')) {
      first = false;
      unsigned char lo = static_cast<unsigned char>(pat[q]);
      if (lo == '\\' && q + 1 < n) lo = static_cast<unsigned char>(pat[++q]);
      q++;
      unsigned char hi = lo;
      if (q + 1 < n && pat[q] == '-' && pat[q + 1] != ']') {
        hi = static_cast<unsigned char>(pat[q + 1]);
        q += 2;
        if (hi == '\\' && q < n) hi = static_cast<unsigned char>(pat[q++]);
      }
      if (fold) {
        // A range compares in both cases of the byte.
        const unsigned char up =
            c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
        hit = hit || (lo <= c && c <= hi) || (lo <= up && up <= hi);
      } else {
        hit = hit || (lo <= c && c <= hi);
      }
    }
    if (q < n) {
      *len = q + 1 - p;
      return hit != negate;
    }
    // No closing "]": the "[" is an ordinary byte.
  }
  *len = 1;
  return fold_byte(static_cast<unsigned char>(pat[p]), fold) == c;
}

}  // namespace

bool pattern_match(const std::string& pat, const std::string& text, bool fold) {
  // Greedy with one resumption point: each element but "*" takes exactly
  // one byte, so on a mismatch only the last "*" needs to take one more.
  size_t p = 0, t = 0;
  size_t star_p = std::string::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pat.size() && pat[p] == '*') {
      while (p < pat.size() && pat[p] == '*') p++;
      star_p = p;
      star_t = t;
      continue;
    }
    size_t len = 0;
    if (p < pat.size() &&
        element_matches(pat, p, static_cast<unsigned char>(text[t]), fold, &len)) {
      p += len;
      t++;
      continue;
    }
    if (star_p == std::string::npos) return false;
    p = star_p;
    t = ++star_t;
  }
  while (p < pat.size() && pat[p] == '*') p++;
  return p == pat.size();
}

int32_t store_dir(std::string* dir) {
  char buf[4096];
  int32_t st = store_dir(buf, sizeof buf);
  if (st == 0) *dir = buf;
  return st;
}

int32_t store_dir(char* buf, size_t size) {
  if (tbs_product_etc_dir("rgy", buf, size) != 0) {
    set_error("the product home does not give a registry directory");
    return RGY_ST_IO;
  }
  return 0;
}

}  // namespace rgy
