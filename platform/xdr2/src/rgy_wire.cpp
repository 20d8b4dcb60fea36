// rgy_wire.cpp - building and reading the registry service's records.
#include "rgy_wire.h"

#include "os/bytes.h"

namespace rgy {
namespace wire {

namespace {

void put32(std::string* out, uint32_t v) {
  char b[4];
  os_put_le32(b, v);
  out->append(b, 4);
}

}  // namespace

Writer& Writer::i32(int32_t v) {
  put32(&body_, 4);
  put32(&body_, static_cast<uint32_t>(v));
  count_++;
  return *this;
}

Writer& Writer::u64(uint64_t v) {
  put32(&body_, 8);
  char b[8];
  os_put_le64(b, v);
  body_.append(b, 8);
  count_++;
  return *this;
}

Writer& Writer::text(const char* t) {
  if (!t) {
    put32(&body_, kNull);
  } else {
    const std::string s(t);
    put32(&body_, static_cast<uint32_t>(s.size()));
    body_ += s;
  }
  count_++;
  return *this;
}

Writer& Writer::entry(const rgy_entry_s& e) {
  std::string item;
  put32(&item, static_cast<uint32_t>(e.cls));
  put32(&item, e.present & ~1u);
  for (int32_t f = 1; f <= RGY_F_MAX; f++)
    if (e.has(f)) {
      put32(&item, static_cast<uint32_t>(e.f[f].size()));
      item += e.f[f];
    }
  put32(&body_, static_cast<uint32_t>(item.size()));
  body_ += item;
  count_++;
  return *this;
}

std::string Writer::finish() const {
  std::string out;
  out.reserve(kHeadSize + body_.size());
  put32(&out, kWireVersion);
  put32(&out, static_cast<uint32_t>(body_.size()));
  put32(&out, word_);
  put32(&out, count_);
  out += body_;
  return out;
}

int32_t read_head(const uint8_t* head, uint32_t cap, uint32_t* body_len, std::string* why) {
  const uint32_t version = os_le32(head);
  if (version != kWireVersion) {
    *why =
        "record version " + std::to_string(version) + ", expected " + std::to_string(kWireVersion);
    return RGY_ST_BAD_ARG;
  }
  *body_len = os_le32(head + 4);
  if (*body_len > cap) {
    *why = "record of " + std::to_string(*body_len) + " bytes is over the limit of " +
           std::to_string(cap);
    return RGY_ST_BAD_ARG;
  }
  return 0;
}

int32_t read_record(const uint8_t* data, size_t n, uint32_t cap, Record* r, std::string* why) {
  r->items.clear();
  if (n < kHeadSize) {
    *why = "truncated record head";
    return RGY_ST_BAD_ARG;
  }
  uint32_t len = 0;
  if (int32_t st = read_head(data, cap, &len, why)) return st;
  if (n - kHeadSize != len) {
    *why = "record body of " + std::to_string(n - kHeadSize) + " bytes, its head says " +
           std::to_string(len);
    return RGY_ST_BAD_ARG;
  }
  r->word = os_le32(data + 8);
  const uint32_t count = os_le32(data + 12);
  // Every item takes at least its 4-byte length.
  if (count > len / 4) {
    *why = "record claims " + std::to_string(count) + " items in " + std::to_string(len) + " bytes";
    return RGY_ST_BAD_ARG;
  }
  const uint8_t* p = data + kHeadSize;
  const uint8_t* end = p + len;
  r->items.resize(count);
  for (uint32_t i = 0; i < count; i++) {
    if (end - p < 4) {
      *why = "item " + std::to_string(i + 1) + " is truncated";
      return RGY_ST_BAD_ARG;
    }
    const uint32_t ilen = os_le32(p);
    p += 4;
    if (ilen == kNull) {
      r->items[i].null = true;
      continue;
    }
    if (static_cast<size_t>(end - p) < ilen) {
      *why = "item " + std::to_string(i + 1) + " runs past the record";
      return RGY_ST_BAD_ARG;
    }
    r->items[i].bytes.assign(reinterpret_cast<const char*>(p), ilen);
    p += ilen;
  }
  if (p != end) {
    *why = std::to_string(end - p) + " bytes after the last item";
    return RGY_ST_BAD_ARG;
  }
  return 0;
}

static int32_t item_error(size_t i, const char* what, std::string* why) {
  *why = "item " + std::to_string(i + 1) + " is not " + what;
  return RGY_ST_BAD_ARG;
}

int32_t get_i32(const Record& r, size_t i, int32_t* v, std::string* why) {
  if (i >= r.items.size() || r.items[i].null || r.items[i].bytes.size() != 4)
    return item_error(i, "a 4-byte number", why);
  *v = static_cast<int32_t>(os_le32(r.items[i].bytes.data()));
  return 0;
}

int32_t get_u64(const Record& r, size_t i, uint64_t* v, std::string* why) {
  if (i >= r.items.size() || r.items[i].null || r.items[i].bytes.size() != 8)
    return item_error(i, "an 8-byte cursor", why);
  *v = os_le64(r.items[i].bytes.data());
  return 0;
}

int32_t get_text(const Record& r, size_t i, std::string* v, bool* null, std::string* why) {
  if (i >= r.items.size()) return item_error(i, "a text", why);
  if (r.items[i].null) {
    if (!null) return item_error(i, "a text (null given)", why);
    *null = true;
    v->clear();
    return 0;
  }
  if (r.items[i].bytes.find('\0') != std::string::npos) return item_error(i, "a text (NUL)", why);
  if (null) *null = false;
  *v = r.items[i].bytes;
  return 0;
}

int32_t get_entry(const Record& r, size_t i, rgy_entry_s* e, std::string* why) {
  if (i >= r.items.size() || r.items[i].null) return item_error(i, "an entry", why);
  const std::string& b = r.items[i].bytes;
  if (b.size() < 8) return item_error(i, "an entry (truncated)", why);
  const uint32_t cls = os_le32(b.data());
  const uint32_t mask = os_le32(b.data() + 4);
  if (cls > 8 || !class_info(static_cast<int32_t>(cls)))
    return item_error(i, "an entry of a known class", why);
  if (mask & ~(((1u << RGY_F_MAX) - 1u) << 1)) return item_error(i, "an entry (field mask)", why);
  *e = rgy_entry_s{};
  e->cls = static_cast<int32_t>(cls);
  size_t p = 8;
  for (int32_t f = 1; f <= RGY_F_MAX; f++) {
    if (!((mask >> f) & 1u)) continue;
    if (b.size() - p < 4) return item_error(i, "an entry (field truncated)", why);
    const uint32_t flen = os_le32(b.data() + p);
    p += 4;
    if (b.size() - p < flen) return item_error(i, "an entry (field runs past it)", why);
    std::string value = b.substr(p, flen);
    p += flen;
    std::string reason;
    // An empty value would mean "absent" to the setter: refused here.
    if (value.empty() || value.find('\0') != std::string::npos ||
        entry_set(e, f, value, &reason) != 0) {
      *why = "item " + std::to_string(i + 1) + ": field " + std::to_string(f) + ": " +
             (reason.empty() ? "empty or with a NUL" : reason);
      return RGY_ST_BAD_ARG;
    }
  }
  if (p != b.size()) return item_error(i, "an entry (bytes after its fields)", why);
  return 0;
}

int32_t check_request(const Record& r, std::string* why) {
  // Item kinds: 'i' number, 'c' cursor, 't' text, 'n' text or null, 'e' entry.
  const char* shape = nullptr;
  switch (r.word) {
    case kAdd:
    case kRemoveEntry:
      shape = "ie";
      break;
    case kRemoveByString:
      shape = "init";
      break;
    case kChkTagPriv:
      shape = "in";
      break;
    case kSetTagPassword:
      shape = "t";
      break;
    case kChangeServerType:
      shape = "i";
      break;
    case kGetEntry:
      shape = "inci";
      break;
    case kFindByString:
      shape = "initci";
      break;
    case kCloseCursor:
      shape = "c";
      break;
    case kStatus:
      shape = "";
      break;
    default:
      *why = "unknown call " + std::to_string(r.word);
      return RGY_ST_BAD_ARG;
  }
  const size_t want = std::char_traits<char>::length(shape);
  if (r.items.size() != want) {
    *why = "call " + std::to_string(r.word) + " takes " + std::to_string(want) + " items, not " +
           std::to_string(r.items.size());
    return RGY_ST_BAD_ARG;
  }
  for (size_t i = 0; i < want; i++) {
    int32_t st = 0, iv;
    uint64_t cv;
    std::string tv;
    bool null;
    rgy_entry_s ev;
    switch (shape[i]) {
      case 'i':
        st = get_i32(r, i, &iv, why);
        break;
      case 'c':
        st = get_u64(r, i, &cv, why);
        break;
      case 't':
        st = get_text(r, i, &tv, nullptr, why);
        break;
      case 'n':
        st = get_text(r, i, &tv, &null, why);
        break;
      case 'e':
        st = get_entry(r, i, &ev, why);
        break;
    }
    if (st) return st;
  }
  return 0;
}

}  // namespace wire
}  // namespace rgy
