// rgy_format.cpp - the text of the registry's class files: field bounds,
// value escapes, parsing and formatting.  No I/O here, so the fuzz harness
// drives the parser alone.
#include <stdio.h>
#include <string.h>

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

// The sizes callers read these fields into, less the terminating NUL.
size_t field_max(int32_t cls, int32_t field) {
  switch (field) {
    case RGY_F_HOST:
    case RGY_F_ACCESS:
    case RGY_F_EXPORT_ID:
      return 255;
    case RGY_F_REGION:
      return 32;  // view tags are read into 33 bytes
    case RGY_F_NAME:
      return cls == RGY_CLASS_REGION ? 32 : 1023;
    case RGY_F_KEYWORDS:
      return 2047;
    default:
      return is_uuid_field(field) ? 36 : 1023;
  }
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
}  // namespace

// A table: every identifier of every entry goes through here.
static int hexval(char c) {
  return kHex.v[static_cast<unsigned char>(c)];
}

bool uuid_canon(const std::string& text, std::string* out) {
  const char* p = text.data();
  size_t n = text.size();
  if (n == 38 && p[0] == '{' && p[37] == '}') {
    p++;
    n = 36;
  }
  if (n != 36) return false;
  // Built aside first: out may be text itself.
  char t[36];
  for (size_t i = 0; i < 36; i++) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? p[i] != '-' : hexval(p[i]) < 0) return false;
    t[i] = !dash && p[i] >= 'A' && p[i] <= 'F' ? static_cast<char>(p[i] - 'A' + 'a') : p[i];
  }
  out->assign(t, 36);
  return true;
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
  if (is_uuid_field(field)) {
    // Written only once the text is known good: a refused value leaves
    // the field as it was.
    if (!uuid_canon(value, &e->f[field])) {
      *why = "field " + std::to_string(field) + " is not a UUID text";
      return RGY_ST_BAD_UUID;
    }
  } else {
    if (value.size() > field_max(e->cls, field)) {
      *why = "field " + std::to_string(field) + " is longer than " +
             std::to_string(field_max(e->cls, field)) + " bytes";
      return RGY_ST_TOO_LONG;
    }
    e->f[field].assign(value);
  }
  e->present |= 1u << field;
  return 0;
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

// One entry line: tab-separated "field=value" pairs.
static int32_t parse_line(int32_t cls, const char* p, const char* end, rgy_entry_s* e,
                          std::string* why) {
  e->cls = cls;
  if (p == end) {
    *why = "empty entry";
    return RGY_ST_BAD_FILE;
  }
  // Kept between lines: a value rarely needs new room.
  static thread_local std::string value;
  while (p <= end) {
    const char* tab = static_cast<const char*>(memchr(p, '\t', static_cast<size_t>(end - p)));
    const char* stop = tab ? tab : end;
    // The field number runs up to its "=": anything else there is refused.
    const char* eq = p;
    while (eq < stop && *eq >= '0' && *eq <= '9') eq++;
    uint64_t field = 0;
    if (eq == stop || *eq != '=' || !parse_decimal(p, eq, RGY_F_MAX, &field) || field < 1) {
      *why = "expected <field>=<value> with a field 1.." + std::to_string(RGY_F_MAX);
      return RGY_ST_BAD_FILE;
    }
    if (e->has(static_cast<int32_t>(field))) {
      *why = "field " + std::to_string(field) + " given twice";
      return RGY_ST_BAD_FILE;
    }
    if (!unescape(eq + 1, stop, &value)) {
      *why = "bad escape in field " + std::to_string(field);
      return RGY_ST_BAD_FILE;
    }
    if (value.empty()) {
      *why = "field " + std::to_string(field) + " is empty";
      return RGY_ST_BAD_FILE;
    }
    if (entry_set(e, static_cast<int32_t>(field), value, why) != 0) return RGY_ST_BAD_FILE;
    if (!tab) break;
    p = tab + 1;
  }
  return 0;
}

int32_t parse_class(int32_t cls, const std::string& text, uint64_t* generation,
                    std::vector<rgy_entry_s>* entries, std::string* why) {
  entries->clear();
  *generation = 0;
  bool have_gen = false;
  size_t lineno = 0, pos = 0;
  while (pos < text.size()) {
    lineno++;
    size_t nl = text.find('\n', pos);
    size_t stop = nl == std::string::npos ? text.size() : nl;
    const char* p = text.data() + pos;
    const char* end = text.data() + stop;
    pos = nl == std::string::npos ? text.size() : nl + 1;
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
    rgy_entry_s e;
    std::string reason;
    if (parse_line(cls, p, end, &e, &reason) != 0) {
      *why = "line " + std::to_string(lineno) + ": " + reason;
      return RGY_ST_BAD_FILE;
    }
    entries->push_back(std::move(e));
  }
  return 0;
}

int32_t parse_entry(int32_t cls, const char* p, const char* end, rgy_entry_s* e, std::string* why) {
  return parse_line(cls, p, end, e, why);
}

static const char kSum[] = "# sum=";

uint64_t text_hash(const char* p, size_t n) {
  // Eight bytes a step with a multiply and a shift: fast over a whole class
  // file, and enough to notice an edit (nobody forges it for gain: whoever
  // can write the file can write any entry).
  const uint64_t k = 0x9e3779b97f4a7c15ull;
  uint64_t h = 0x6a09e667f3bcc909ull ^ (n * k);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    h = (h ^ w) * k;
    h ^= h >> 29;
  }
  uint64_t w = 0;
  memcpy(&w, p + i, n - i);
  h = (h ^ w ^ (n - i)) * k;
  h ^= h >> 32;
  h *= 0xbf58476d1ce4e5b9ull;
  return h ^ (h >> 31);
}

static std::string sum_of(const char* p, size_t n) {
  char hex[17];
  snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(text_hash(p, n)));
  return hex;
}

std::string sum_line(const std::string& text) {
  return kSum + sum_of(text.data(), text.size()) + "\n";
}

// Whether the text ends with the sum line of everything before it.
static bool sum_holds(const std::string& text) {
  const size_t n = sizeof kSum - 1;
  if (text.size() < n + 17 || text.back() != '\n') return false;
  const size_t at = text.size() - 1 - 16 - n;
  if ((at > 0 && text[at - 1] != '\n') || text.compare(at, n, kSum) != 0) return false;
  return text.compare(at + n, 16, sum_of(text.data(), at)) == 0;
}

int32_t scan_class(int32_t cls, const std::string& text, uint64_t* generation,
                   std::vector<Line>* lines, std::string* why) {
  lines->clear();
  // A file as its writer left it holds entries that writer checked: only
  // where each line lies is needed.  Any other text is checked line by line.
  const bool trusted = sum_holds(text);
  *generation = 0;
  bool have_gen = false;
  size_t lineno = 0, pos = 0;
  // One scratch entry for every line: its strings keep their room, so the
  // check allocates next to nothing.
  rgy_entry_s e;
  std::string reason;
  while (pos < text.size()) {
    lineno++;
    size_t nl = text.find('\n', pos);
    size_t stop = nl == std::string::npos ? text.size() : nl;
    const char* p = text.data() + pos;
    const char* end = text.data() + stop;
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (end > p && end[-1] == '\r') end--;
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
    e.present = 0;
    if (!trusted && parse_line(cls, p, end, &e, &reason) != 0) {
      *why = "line " + std::to_string(lineno) + ": " + reason;
      return RGY_ST_BAD_FILE;
    }
    lines->push_back(Line{static_cast<size_t>(p - text.data()), static_cast<size_t>(end - p)});
  }
  return 0;
}

// The raw text of one field in an entry line, as [*from, *to).
static bool raw_field(int32_t field, const char* p, const char* end, const char** from,
                      const char** to) {
  if (field < 1 || field > RGY_F_MAX) return false;
  char want[3];
  int n = 0;
  if (field >= 10) want[n++] = static_cast<char>('0' + field / 10);
  want[n++] = static_cast<char>('0' + field % 10);
  want[n++] = '=';
  for (const char* at = p; at < end;) {
    const char* tab = static_cast<const char*>(memchr(at, '\t', static_cast<size_t>(end - at)));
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
  return false;
}

int32_t class_line(int32_t cls, const char* p, const char* end, bool* have_gen,
                   uint64_t* generation, rgy_entry_s* e, std::string* why) {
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
  e->present = 0;
  return parse_line(cls, p, end, e, why) == 0 ? 1 : -1;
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
  if (n == want.size() && memcmp(from, want.data(), n) == 0) return true;
  if (!memchr(from, '\\', n)) {
    // Without escapes a text is its value, and a lower-case identifier of
    // 36 bytes is in its canonical form: the difference stands.
    if (!is_uuid_field(field)) return false;
    bool upper = false;
    for (const char* q = from; q < to && !upper; q++) upper = *q >= 'A' && *q <= 'F';
    if (n == 36 && !upper) return false;
  }
  static thread_local std::string v;
  return line_field(field, p, end, &v) && v == want;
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
  if (tbs_product_etc_dir("rgy", buf, sizeof buf) != 0) {
    set_error("the product home does not give a registry directory");
    return RGY_ST_IO;
  }
  *dir = buf;
  return 0;
}

}  // namespace rgy
