// db_call_kinds.cpp - the words, storage and outputs of the tvdb call rows
// built from argument kinds (db_call_kinds.h): parsing integers,
// identities, lists and records from script words, and printing what a
// call wrote back in the same forms.
#include "db_call_kinds.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "db/db_cursor.h"

namespace {

// The most room a list, a text buffer or a printed count is given.
constexpr int64_t kMaxScan = 256;
constexpr int64_t kMaxBuffer = 65536;
constexpr int64_t kMaxItems = 65536;

// Fixed identifiers made from a number: the byte that fills the rest.
constexpr uint8_t kOidTag = 0x5a, kUuidTag = 0xa5;

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t next = s.find(sep, at);
    out.push_back(s.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) return out;
    at = next + 1;
  }
}

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    unsigned v = 0;
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && isxdigit((unsigned char)s[i + 2]) &&
        isxdigit((unsigned char)s[i + 3]) && sscanf(s.c_str() + i + 2, "%2x", &v) == 1) {
      out += (char)v;
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Bytes as one word: what is not printable, a backslash and the
// separators seps become \xNN; a text of one '-' too, as "-" means none.
std::string escape(const char* p, size_t n, const char* seps) {
  std::string out;
  for (size_t i = 0; i < n; i++) {
    unsigned char ch = (unsigned char)p[i];
    if (ch < 0x21 || ch > 0x7e || ch == '\\' || strchr(seps, ch) || (n == 1 && ch == '-')) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", ch);
      out += hex;
    } else {
      out += (char)ch;
    }
  }
  return out;
}

// An integer word for a value of width bytes; either reading of a
// 32-bit word is taken (-1 and 4294967295 alike).
bool parse_int(const std::string& s, int width, int64_t* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  if (s[0] == '-') {
    long long v = strtoll(s.c_str(), &end, 0);
    if (*end || end == s.c_str() || errno == ERANGE) return false;
    if (width < 8 && v < -(1LL << (8 * width - 1))) return false;
    *out = v;
  } else {
    unsigned long long v = strtoull(s.c_str(), &end, 0);
    if (*end || end == s.c_str() || errno == ERANGE) return false;
    if (width < 8 && v > (1ULL << (8 * width)) - 1) return false;
    *out = (int64_t)v;
  }
  return true;
}

void store_int(void* at, int width, int64_t v) {
  switch (width) {
    case 1: {
      int8_t x = (int8_t)v;
      memcpy(at, &x, 1);
      break;
    }
    case 2: {
      int16_t x = (int16_t)v;
      memcpy(at, &x, 2);
      break;
    }
    case 4: {
      int32_t x = (int32_t)v;
      memcpy(at, &x, 4);
      break;
    }
    default:
      memcpy(at, &v, 8);
      break;
  }
}

int64_t load_int(const void* at, int width, bool is_signed) {
  switch (width) {
    case 1: {
      uint8_t x;
      memcpy(&x, at, 1);
      return is_signed ? (int8_t)x : x;
    }
    case 2: {
      uint16_t x;
      memcpy(&x, at, 2);
      return is_signed ? (int16_t)x : x;
    }
    case 4: {
      uint32_t x;
      memcpy(&x, at, 4);
      return is_signed ? (int64_t)(int32_t)x : (int64_t)x;
    }
    default: {
      int64_t x;
      memcpy(&x, at, 8);
      return x;
    }
  }
}

std::string int_text(const void* at, int width, bool is_signed) {
  int64_t v = load_int(at, width, is_signed);
  char buf[32];
  if (width == 8 && !is_signed)
    snprintf(buf, sizeof buf, "%" PRIu64, (uint64_t)v);
  else
    snprintf(buf, sizeof buf, "%" PRId64, v);
  return buf;
}

// An OID or UUID word into 16 bytes.
bool parse_id(const std::string& s, bool uuid, uint8_t* out) {
  memset(out, 0, 16);
  if (s == "-") return true;
  bool number = !s.empty();
  for (size_t i = s[0] == '-' ? 1 : 0; i < s.size(); i++)
    if (!isdigit((unsigned char)s[i])) number = false;
  if (number && s != "-") {
    int64_t n = 0;
    if (!parse_int(s, 4, &n)) return false;
    if (uuid && n == 0) return true;
    int32_t v = (int32_t)n;
    memset(out, uuid ? kUuidTag : kOidTag, 16);
    memcpy(out, &v, sizeof v);
    return true;
  }
  if (uuid) {
    tbs_uuid_t u;
    if (tbs_str_to_uuid(s.c_str(), &u) != 0) return false;
    memcpy(out, u.bytes, 16);
  } else {
    tbs_oid_t o;
    if (tbs_str_to_oid(s.c_str(), &o) != 0) return false;
    memcpy(out, o.bytes, 16);
  }
  return true;
}

std::string id_text(const uint8_t* b, bool uuid) {
  bool zero = true, tagged = true;
  for (int i = 0; i < 16; i++) zero = zero && b[i] == 0;
  if (zero) return uuid ? "0" : "-";
  for (int i = 4; i < 16; i++) tagged = tagged && b[i] == (uuid ? kUuidTag : kOidTag);
  if (tagged) {
    int32_t n;
    memcpy(&n, b, sizeof n);
    return std::to_string(n);
  }
  char text[TBS_OID_STR_SIZE] = "";
  if (uuid) {
    tbs_uuid_t u;
    memcpy(u.bytes, b, 16);
    tbs_uuid_to_str(&u, text, sizeof text);
  } else {
    tbs_oid_t o;
    memcpy(o.bytes, b, 16);
    tbs_oid_to_str(&o, text, sizeof text);
  }
  return text;
}

bool parse_hex(const std::string& s, int width, uint8_t* out) {
  if (s.size() % 2 || s.size() > (size_t)width * 2) return false;
  for (size_t i = 0; i < s.size(); i += 2) {
    unsigned v;
    if (!isxdigit((unsigned char)s[i]) || !isxdigit((unsigned char)s[i + 1]) ||
        sscanf(s.c_str() + i, "%2x", &v) != 1)
      return false;
    out[i / 2] = (uint8_t)v;
  }
  return true;
}

std::string hex_text(const uint8_t* b, int width) {
  std::string out;
  char two[4];
  for (int i = 0; i < width; i++) {
    snprintf(two, sizeof two, "%02x", b[i]);
    out += two;
  }
  return out;
}

// A field name without its two-letter prefix ("ei_kind": kind).
const char* field_name(const db_call_field& f) {
  const char* n = f.name;
  return islower((unsigned char)n[0]) && islower((unsigned char)n[1]) && n[2] == '_' && n[3] ? n + 3
                                                                                             : n;
}

// Separators a text must not hold at each level of a record word.
const char* const kFieldSeps = ",;";
const char* const kItemSeps = ",;:/";

}  // namespace

// ---- records ----

namespace {

bool parse_scalar(db_call_frame& fr, uint8_t kind, int width, const std::string& v, uint8_t* at,
                  std::string* why) {
  int64_t n = 0;
  switch (kind) {
    case DBC_F_INT:
    case DBC_F_UINT:
      if (!parse_int(v, width, &n)) return *why = "not an integer: " + v, false;
      store_int(at, width, n);
      return true;
    case DBC_F_REAL: {
      char* end = nullptr;
      double d = strtod(v.c_str(), &end);
      if (v.empty() || *end) return *why = "not a number: " + v, false;
      memcpy(at, &d, sizeof d);
      return true;
    }
    case DBC_F_TEXT: {
      char* t = v == "-" ? nullptr : fr.keep_text(unescape(v));
      memcpy(at, &t, sizeof t);
      return true;
    }
    case DBC_F_OID:
    case DBC_F_UUID:
      if (!parse_id(v, kind == DBC_F_UUID, at)) return *why = "not an identity: " + v, false;
      return true;
    case DBC_F_HEX:
      if (!parse_hex(v, width, at)) return *why = "not a hex block: " + v, false;
      return true;
    default:
      return *why = "no value form", false;
  }
}

std::string scalar_text(uint8_t kind, int width, bool is_signed, const uint8_t* at,
                        const char* seps) {
  switch (kind) {
    case DBC_F_INT:
    case DBC_F_UINT:
      return int_text(at, width, is_signed);
    case DBC_F_REAL: {
      double d;
      memcpy(&d, at, sizeof d);
      char buf[40];
      snprintf(buf, sizeof buf, "%.17g", d);
      return buf;
    }
    case DBC_F_TEXT: {
      const char* t;
      memcpy(&t, at, sizeof t);
      return t ? escape(t, strlen(t), seps) : "-";
    }
    case DBC_F_OID:
    case DBC_F_UUID:
      return id_text(at, kind == DBC_F_UUID);
    case DBC_F_HEX:
      return hex_text(at, width);
    default:
      return "?";
  }
}

bool parse_field(db_call_frame& fr, const db_call_field& f, const std::string& v, uint8_t* base,
                 std::string* why);

// One record item of a list: its fields' values joined by '/'.
bool parse_item_record(db_call_frame& fr, const db_call_record* r, const std::string& v,
                       uint8_t* at, std::string* why) {
  std::vector<std::string> parts = split(v, '/');
  if (parts.size() > r->count) return *why = "too many fields in " + v, false;
  for (size_t i = 0; i < parts.size(); i++)
    if (!parse_field(fr, r->fields[i], parts[i], at, why)) return false;
  return true;
}

bool parse_field(db_call_frame& fr, const db_call_field& f, const std::string& v, uint8_t* base,
                 std::string* why) {
  uint8_t* at = base + f.off;
  if (f.kind != DBC_F_LIST) {
    std::vector<std::string> parts = f.n > 1 ? split(v, ':') : std::vector<std::string>{v};
    if (parts.size() > f.n)
      return *why = std::string("too many values for ") + field_name(f), false;
    int stride = f.kind == DBC_F_OID || f.kind == DBC_F_UUID ? 16 : f.width;
    for (size_t i = 0; i < parts.size(); i++)
      if (!parse_scalar(fr, f.kind, f.width, parts[i], at + i * stride, why)) return false;
    return true;
  }
  int64_t count = 0;
  uint8_t* items = nullptr;
  if (f.item == DBC_F_BYTE) {
    std::string bytes = v == "-" ? "" : unescape(v);
    count = (int64_t)bytes.size();
    items = fr.keep_block(bytes.size() + 1);
    memcpy(items, bytes.data(), bytes.size());
  } else {
    std::vector<std::string> parts =
        v.empty() || v == "-" ? std::vector<std::string>{} : split(v, ':');
    count = (int64_t)parts.size();
    if (f.inline_items) {
      if (count > f.room) return *why = std::string("too many items for ") + field_name(f), false;
      items = at;
    } else {
      items = fr.keep_block((size_t)(count ? count : 1) * f.width);
    }
    for (size_t i = 0; i < parts.size(); i++) {
      uint8_t* it = items + i * f.width;
      bool ok = f.item == DBC_F_REC ? parse_item_record(fr, f.sub(), parts[i], it, why)
                                    : parse_scalar(fr, f.item, f.width, parts[i], it, why);
      if (!ok) return false;
    }
  }
  if (!f.inline_items) memcpy(at, &items, sizeof items);
  store_int(base + f.count_off, f.count_width, count);
  return true;
}

std::string field_text(const db_call_field& f, const uint8_t* base, const char* seps);

std::string item_record_text(const db_call_record* r, const uint8_t* at) {
  std::string out;
  for (uint32_t i = 0; i < r->count; i++)
    out += (i ? "/" : "") + field_text(r->fields[i], at, kItemSeps);
  return out;
}

std::string field_text(const db_call_field& f, const uint8_t* base, const char* seps) {
  const uint8_t* at = base + f.off;
  if (f.kind != DBC_F_LIST) {
    int stride = f.kind == DBC_F_OID || f.kind == DBC_F_UUID ? 16 : f.width;
    std::string out;
    for (int i = 0; i < f.n; i++)
      out += (i ? ":" : "") +
             scalar_text(f.kind, f.width, f.is_signed, at + i * stride, f.n > 1 ? kItemSeps : seps);
    return out;
  }
  int64_t count = load_int(base + f.count_off, f.count_width, true);
  if (count < 0) count = 0;
  if (count > (f.inline_items ? f.room : kMaxItems)) count = f.inline_items ? f.room : kMaxItems;
  const uint8_t* items = at;
  if (!f.inline_items) memcpy(&items, at, sizeof items);
  if (!items) return "";
  if (f.item == DBC_F_BYTE) return escape((const char*)items, (size_t)count, kItemSeps);
  std::string out;
  for (int64_t i = 0; i < count; i++) {
    const uint8_t* it = items + i * f.width;
    out += (i ? ":" : "") + (f.item == DBC_F_REC
                                 ? item_record_text(f.sub(), it)
                                 : scalar_text(f.item, f.width, f.is_signed, it, kItemSeps));
  }
  return out;
}

void print_record(const db_call_record* r, const uint8_t* base, const std::string& prefix,
                  std::string& o) {
  for (uint32_t i = 0; i < r->count; i++) {
    o += " " + prefix + field_name(r->fields[i]) + "=";
    o += field_text(r->fields[i], base, kFieldSeps);
  }
}

}  // namespace

bool db_call_parse_record(db_call_frame& fr, const db_call_record* r, const std::string& word,
                          void* base, std::string* why) {
  if (word.empty() || word == "-") return true;
  for (const std::string& item : split(word, ',')) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) return *why = "not field=value: " + item, false;
    std::string name = item.substr(0, eq);
    const db_call_field* f = nullptr;
    for (uint32_t i = 0; i < r->count; i++)
      if (name == field_name(r->fields[i])) f = &r->fields[i];
    if (!f) return *why = "no field " + name + " in " + r->name, false;
    if (!parse_field(fr, *f, item.substr(eq + 1), (uint8_t*)base, why)) return false;
  }
  return true;
}

// ---- the frame ----

struct db_call_frame::cell {
  db_call_tok t;
  db_call_ptype p;
  std::string name;              // the output's name
  alignas(8) uint8_t v[8] = {};  // the parameter's value
  uint8_t* data = nullptr;       // what a pointer value points to
  int64_t n = 0;                 // inputs: items or bytes; outputs: room
  int elem = 0;                  // list outputs: bytes an entry
  const db_call_record* rec = nullptr;

  void set_ptr(void* p_) { memcpy(v, &p_, sizeof p_); }
  void* ptr() const {
    void* p_;
    memcpy(&p_, v, sizeof p_);
    return p_;
  }
  void set_int(int64_t x) { store_int(v, p.width, x); }
};

char* db_call_frame::keep_text(const std::string& s) {
  char* t = (char*)keep_block(s.size() + 1);
  memcpy(t, s.data(), s.size());
  return t;
}

unsigned char* db_call_frame::keep_block(size_t bytes) {
  unsigned char* b = (unsigned char*)calloc(1, bytes ? bytes : 1);
  if (!b) abort();
  blocks_.push_back(b);
  return b;
}

db_call_frame::~db_call_frame() {
  for (unsigned char* b : blocks_) free(b);
  credutl_free_whole_credentials(whole_);
  credutl_free_sid_credentials(sid_);
}

void* db_call_frame::arg(int i) {
  return cells_[(size_t)i].v;
}

db_call_frame::db_call_frame(db_call_ctx& c, const char* kinds, const db_call_ptype* types, int n)
    : c_(c) {
  db_call_tok t[DB_CALL_MAX_TOKENS];
  int nt = db_call_tokens(kinds, t, DB_CALL_MAX_TOKENS), ti = 0;
  size_t w = 0;
  cells_.resize((size_t)n);
  for (size_t i = 0; i < cells_.size() && ok_; i++) {
    cell& x = cells_[i];
    x.p = types[i];
    if (x.p.cat == DBC_P_HANDLE) continue;
    if (ti == nt) {
      c.bad = "bad row kinds";
      ok_ = false;
      break;
    }
    x.t = t[ti++];
    if (x.t.name >= 0) x.name.assign(kinds + x.t.name, (size_t)x.t.name_len);
    if (x.p.rec) x.rec = x.p.rec();
    const std::string* word = nullptr;
    if (db_call_reads_word(x.t)) {
      if (w == c.w.size()) {
        c.bad = "too few arguments";
        ok_ = false;
        break;
      }
      word = &c.w[w++];
    }
    if (!parse(i, word)) {
      ok_ = false;
      if (word) c.bad = "argument " + std::to_string(w) + " (" + *word + "): " + c.bad;
    }
  }
  if (!ok_) return;
  // Counts and the room of the outputs, once every word is read.  Lists
  // are given room for the most a scan may ask, and print no more entries
  // than the maximum asked.
  int64_t room = -1, shown = -1, size = -1;
  for (size_t i = 0; i < cells_.size(); i++) {
    cell& x = cells_[i];
    if (!x.t.out && x.t.k == 'm')
      room = kMaxScan, shown = std::max<int64_t>(0, load_int(x.v, x.p.width, true));
    if (!x.t.out && (x.t.k == 'l' || x.t.k == 'L' || x.t.k == 'e') && room < 0)
      room = x.n > 0 ? x.n : 1, shown = x.n;
  }
  for (size_t i = 0; i < cells_.size(); i++) {
    cell& x = cells_[i];
    if (!x.t.out && x.t.k == 's') size = load_int(x.v, x.p.width, true);
    if (!x.t.out && x.t.k == '#') {
      auto is_list = [](const cell& y) {
        return !y.t.out && (y.t.k == 'l' || y.t.k == 'L' || y.t.k == 'e' || y.t.k == 't');
      };
      const cell* of = i > 0 && is_list(cells_[i - 1])                   ? &cells_[i - 1]
                       : i + 1 < cells_.size() && is_list(cells_[i + 1]) ? &cells_[i + 1]
                                                                         : nullptr;
      if (!of) {
        c.bad = "bad row kinds";
        ok_ = false;
        return;
      }
      // One count given for the lists just before it: each must hold as many.
      auto is_items = [&](const cell& y) { return is_list(y) && y.t.k != 't'; };
      for (size_t k = i; of == &cells_[i - 1] && k-- > 0 && is_items(cells_[k]);)
        if (cells_[k].n != of->n) {
          c.bad = "lists of different lengths";
          ok_ = false;
          return;
        }
      x.set_int(of->n);
    }
    if (!x.t.out) continue;
    switch (x.t.k) {
      case 'i':
      case '#':
        x.data = keep_block(x.p.width);
        break;
      case 'o':
      case 'u':
        x.data = keep_block(16);
        break;
      case 'r':
        x.data = keep_block(x.rec->size);
        break;
      case 'b':
        if (size < 0) {
          c.bad = "bad row kinds";
          ok_ = false;
          return;
        }
        x.n = size;
        x.data = keep_block((size_t)size + 1);
        break;
      case 'l':
        x.elem = x.p.cat == DBC_P_REC ? (int)x.rec->size : x.p.cat == DBC_P_INTS ? x.p.width : 16;
        x.n = shown < 0 ? 1 : shown;
        x.data = keep_block((size_t)((room < 1 ? 1 : room) * x.elem));
        break;
      case 'a':
        x.elem = x.p.cat == DBC_P_ALLOC_REC ? (int)x.rec->size : x.p.width;
        x.data = keep_block(sizeof(void*));
        break;
    }
    x.set_ptr(x.data);
  }
}

bool db_call_frame::parse(size_t i, const std::string* word) {
  cell& x = cells_[i];
  std::string why;
  int64_t v = 0;
  switch (x.t.out ? 0 : x.t.k) {
    case 0:
    case '#':
      return true;
    case '0':
      x.set_int(0);
      return true;
    case 'i':
    case 'm':
    case 's':
      if (!parse_int(*word, x.p.width, &v)) return c_.bad = "not an integer", false;
      if (x.t.k == 'm' && v > kMaxScan) return c_.bad = "above " + std::to_string(kMaxScan), false;
      if (x.t.k == 's' && (v < 0 || v > kMaxBuffer))
        return c_.bad = "not 0 to " + std::to_string(kMaxBuffer), false;
      x.set_int(v);
      return true;
    case 'I':
      if (!parse_int(*word, x.p.width, &v)) return c_.bad = "not an integer", false;
      x.data = keep_block(x.p.width);
      store_int(x.data, x.p.width, v);
      x.set_ptr(x.data);
      return true;
    case 't': {
      std::string text = unescape(*word);
      x.n = (int64_t)text.size();
      x.set_ptr(*word == "-" ? nullptr : keep_text(text));
      if (*word == "-") x.n = 0;
      return true;
    }
    case 'D':
      x.set_ptr((void*)c_.dir);
      return true;
    case 'o':
    case 'u':
      x.data = keep_block(16);
      if (!parse_id(*word, x.t.k == 'u', x.data)) return c_.bad = "not an identity", false;
      x.set_ptr(x.data);
      return true;
    case 'l':
    case 'L': {
      std::vector<std::string> parts =
          *word == "-" || word->empty() ? std::vector<std::string>{} : split(*word, ',');
      x.n = (int64_t)parts.size();
      if (x.t.pad && x.n > x.t.pad)
        return c_.bad = "more than " + std::to_string(x.t.pad) + " items", false;
      int width = x.t.k == 'L' ? 16 : x.p.width;
      size_t room = std::max<size_t>({parts.size(), (size_t)x.t.pad, 1});
      x.data = keep_block(room * (size_t)width);
      for (size_t k = 0; k < parts.size(); k++) {
        bool ok = x.t.k == 'L' ? parse_id(parts[k], false, x.data + k * 16)
                               : parse_int(parts[k], width, &v) &&
                                     (store_int(x.data + k * width, width, v), true);
        if (!ok) return c_.bad = "bad item " + parts[k], false;
      }
      x.set_ptr(x.data);
      return true;
    }
    case 'r':
    case 'R':
      x.data = keep_block(x.rec->size);
      if (!db_call_parse_record(*this, x.rec, *word, x.data, &why)) return c_.bad = why, false;
      x.set_ptr(x.data);
      return true;
    case 'e': {
      std::vector<std::string> parts =
          *word == "-" || word->empty() ? std::vector<std::string>{} : split(*word, ';');
      x.n = (int64_t)parts.size();
      x.data = keep_block(std::max<size_t>(parts.size(), 1) * x.rec->size);
      for (size_t k = 0; k < parts.size(); k++)
        if (!db_call_parse_record(*this, x.rec, parts[k], x.data + k * x.rec->size, &why))
          return c_.bad = why, false;
      x.set_ptr(x.data);
      return true;
    }
    case 'c': {
      if (!parse_int(*word, 4, &v) || v < 0 || v > 63)
        return c_.bad = "not a cursor slot (0 to 63)", false;
      int32_t* cur = slot_of(c_, (int32_t)v);
      x.set_ptr(cur);
      return true;
    }
    case 'p': {
      if (!parse_int(*word, 4, &v) || v < 0 || v > 63)
        return c_.bad = "not a cursor slot (0 to 63)", false;
      if ((size_t)v >= c_.pcursors.size()) c_.pcursors.resize((size_t)v + 1, nullptr);
      x.set_ptr(&c_.pcursors[(size_t)v]);
      return true;
    }
    case 'C':
      if (!whole_ && credutl_get_my_whole_credentials(&whole_) != 0)
        return c_.bad = "no credentials", false;
      x.set_ptr(whole_);
      return true;
    case 'S':
      if (!sid_ && credutl_get_my_sid_credentials(&sid_) != 0)
        return c_.bad = "no credentials", false;
      x.set_ptr(sid_);
      return true;
  }
  c_.bad = "bad row kinds";
  return false;
}

int64_t db_call_frame::out_count() const {
  for (const cell& x : cells_)
    if (x.t.out && x.t.k == '#') return load_int(x.data, x.p.width, x.p.is_signed);
  return 0;
}

void db_call_frame::print_cell(const cell& x, std::string& o) const {
  auto put_text = [&](const std::string& name, const std::string& v) { o += " " + name + "=" + v; };
  if (!x.t.out) {
    if (x.t.k == 'c') put_text("cursor", int_text(x.ptr(), 4, true));
    if (x.t.k == 'p') put_text("cursor", *(db_cursor_t* const*)x.ptr() ? "1" : "0");
    if (x.t.k == 'I') put_text(x.name, int_text(x.data, x.p.width, x.p.is_signed));
    if (x.t.k == 'R') print_record(x.rec, x.data, x.name.empty() ? "" : x.name + ".", o);
    return;
  }
  switch (x.t.k) {
    case 'i':
      put_text(x.name, int_text(x.data, x.p.width, x.p.is_signed));
      break;
    case '#':
      put_text("count", int_text(x.data, x.p.width, x.p.is_signed));
      break;
    case 'o':
    case 'u':
      put_text(x.name, id_text(x.data, x.t.k == 'u'));
      break;
    case 'r':
      print_record(x.rec, x.data, x.name.empty() ? "" : x.name + ".", o);
      break;
    case 'b':
      put_text(x.name, escape((const char*)x.data, strnlen((const char*)x.data, (size_t)x.n), ""));
      break;
    case 'a':
      if (x.p.cat == DBC_P_ALLOC_CHAR) {
        const char* bytes;
        memcpy(&bytes, x.data, sizeof bytes);
        int64_t n = out_count();
        put_text(x.name, bytes && n > 0 ? escape(bytes, (size_t)std::min(n, kMaxBuffer), "") : "");
      }
      break;
  }
}

void db_call_frame::print_entry(const cell& x, int64_t i, std::string& o) const {
  const uint8_t* items = x.data;
  if (x.t.k == 'a') memcpy(&items, x.data, sizeof items);
  if (!items) return;
  const uint8_t* at = items + i * x.elem;
  switch (x.p.cat) {
    case DBC_P_INTS:
    case DBC_P_ALLOC_INT:
      o += " " + x.name + "=" + int_text(at, x.p.width, x.p.is_signed);
      break;
    case DBC_P_OID:
    case DBC_P_UUID:
      o += " " + x.name + "=" + id_text(at, x.p.cat == DBC_P_UUID);
      break;
    case DBC_P_REC:
    case DBC_P_ALLOC_REC:
      print_record(x.rec, at, x.name.empty() ? "" : x.name + ".", o);
      break;
  }
}

void db_call_frame::print(int32_t st, std::string& o) const {
  if (!db_call_answered(st)) return;
  std::vector<const cell*> lists;
  int64_t count = out_count(), room = kMaxItems;
  for (const cell& x : cells_) {
    print_cell(x, o);
    if (x.t.out && (x.t.k == 'l' || (x.t.k == 'a' && x.p.cat != DBC_P_ALLOC_CHAR))) {
      lists.push_back(&x);
      if (x.t.k == 'l') room = std::min(room, x.n);
    }
  }
  count = std::max<int64_t>(0, std::min(count, room));
  for (int64_t i = 0; i < count; i++)
    for (const cell* x : lists) print_entry(*x, i, o);
}

void db_call_release_cursors(db_call_ctx& c) {
  for (db_cursor_t*& p : c.pcursors)
    if (p && c.h) db__cursor_close(c.h, &p);
  c.pcursors.clear();
}
