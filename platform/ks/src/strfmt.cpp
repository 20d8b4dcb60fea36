// strfmt.cpp - the "-fmt" format engine and the growable text buffer.
//
// Every size is checked before it is used: a buffer never grows past
// STRFMT_GBUF_MAX and an append that would is refused with 1001, so a
// renderer can never write past the end of what it holds.
#include "ks/strfmt.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

constexpr int kFail = 1001;

strfmt_gbuf_head_t* head_of(const char* buf) {
  return reinterpret_cast<strfmt_gbuf_head_t*>(const_cast<char*>(buf)) - 1;
}

// Parses digits at *p into a count, stopping at INT_MAX - 1 so that a
// huge number never equals "not given".
int parse_count(const char** p) {
  long long v = 0;
  while (**p >= '0' && **p <= '9') {
    if (v < INT_MAX) v = v * 10 + (**p - '0');
    ++*p;
  }
  return v >= INT_MAX ? INT_MAX - 1 : static_cast<int>(v);
}

// The display column the text's last line has reached: tabs stop every 8
// columns and a character of several bytes counts once.
size_t line_column(const char* text) {
  const char* line = strrchr(text, '\n');
  line = line ? line + 1 : text;
  size_t col = 0;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(line); *c; ++c) {
    if (*c == '\t')
      col = (col / 8 + 1) * 8;
    else if ((*c & 0xc0) != 0x80)
      ++col;
  }
  return col;
}

// The blanks a column stop ("%[32]Tt", "%[28]St") puts before its text: up
// to the column named in its bracket; T keeps at least one blank, so that a
// long field never runs into the next, S none once the line is past it.
// No stop (another letter, no such modifier, no column) puts none.
size_t column_stop_blanks(const char* result, char letter, const std::string& mods,
                          const std::string& bracket, int nbrackets, size_t room) {
  bool hard = mods.find('T') != std::string::npos;
  bool soft = mods.find('S') != std::string::npos;
  if (letter != 't' || (!hard && !soft) || nbrackets == 0 || bracket.empty() ||
      bracket.size() > 9 || bracket.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  size_t stop = static_cast<size_t>(strtoul(bracket.c_str(), nullptr, 10));
  size_t col = line_column(result);
  size_t blanks = col < stop ? stop - col : (hard ? 1 : 0);
  return blanks < room ? blanks : room;
}

}  // namespace

extern "C" {

char* strfmt_gbuf_alloc(size_t capacity) {
  if (capacity == 0 || capacity > STRFMT_GBUF_MAX) return nullptr;
  // Header, the text and 8 bytes of slack.
  auto* h = static_cast<strfmt_gbuf_head_t*>(malloc(sizeof(strfmt_gbuf_head_t) + capacity + 8));
  if (!h) return nullptr;
  h->capacity = static_cast<uint32_t>(capacity);
  h->elem_size = 1;
  h->area = 1;
  h->spare = 0;
  char* text = reinterpret_cast<char*>(h + 1);
  text[0] = '\0';
  return text;
}

void strfmt_gbuf_free(char* buf) {
  if (buf) free(head_of(buf));
}

size_t strfmt_gbuf_capacity(const char* buf) {
  return buf ? head_of(buf)->capacity : 0;
}

int strfmt_gbuf_reserve(char** buf, size_t needed) {
  if (!buf || !*buf) return kFail;
  size_t cap = head_of(*buf)->capacity;
  if (cap > needed) return 0;
  if (needed >= STRFMT_GBUF_MAX) return kFail;
  size_t want = needed + 1;
  if (cap <= STRFMT_GBUF_MAX / 2 && 2 * cap > want) want = 2 * cap;
  if (want > STRFMT_GBUF_MAX) want = STRFMT_GBUF_MAX;
  char* n = strfmt_gbuf_alloc(want);
  if (!n) return kFail;
  memcpy(n, *buf, cap);
  n[want - 1] = '\0';
  strfmt_gbuf_free(*buf);
  *buf = n;
  return 0;
}

int strfmt_gbuf_append(char** buf, const char* text, size_t len) {
  if (!buf || !*buf || (!text && len)) return kFail;
  size_t cur = strnlen(*buf, head_of(*buf)->capacity);
  if (len > STRFMT_GBUF_MAX || cur + len + 1 > STRFMT_GBUF_MAX) return kFail;
  size_t needed = cur + len + 1;
  if (head_of(*buf)->capacity <= needed && strfmt_gbuf_reserve(buf, needed) != 0) return kFail;
  memcpy(*buf + cur, text, len);
  (*buf)[cur + len] = '\0';
  return 0;
}

int strfmt_gbuf_append_str(char** buf, const char* text) {
  return strfmt_gbuf_append(buf, text ? text : "", text ? strlen(text) : 0);
}

int strfmt_gsprintf_fmt(char** buffer, int size, const char* letters, const char* format, void* ctx,
                        strfmt_convert_fn fn) {
  if (!buffer || !*buffer || !format || !letters || !fn || size < 1) return kFail;
  size_t dsize = static_cast<size_t>(size);
  if (dsize > STRFMT_GBUF_MAX - 1) return kFail;
  (*buffer)[0] = '\0';
  std::string lit;
  // One directive's scratch text, made at the first directive and emptied
  // for each next one; a directive that grew it gets a fresh one, so that
  // every directive starts with the room it always had.  A listing formats
  // line after line at one size: the thread keeps the last call's scratch
  // text of that room for the next.
  thread_local struct Spare {
    char* p = nullptr;
    ~Spare() { strfmt_gbuf_free(p); }
  } spare;
  char* out = nullptr;
  if (spare.p && strfmt_gbuf_capacity(spare.p) == dsize + 1) {
    out = spare.p;
    spare.p = nullptr;
  }
  struct Scratch {
    char*& p;
    size_t room;
    ~Scratch() {
      if (p && strfmt_gbuf_capacity(p) == room) {
        strfmt_gbuf_free(spare.p);
        spare.p = p;
      } else {
        strfmt_gbuf_free(p);
      }
    }
  } scratch{out, dsize + 1};
  auto flush = [&]() -> int {
    if (lit.empty()) return 0;
    int st = strfmt_gbuf_append(buffer, lit.data(), lit.size());
    lit.clear();
    return st;
  };
  const char* p = format;
  while (*p) {
    if (*p == '\\') {
      char c = p[1];
      if (!c) {
        lit += '\\';
        ++p;
        continue;
      }
      lit += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      p += 2;
      continue;
    }
    if (*p != '%') {
      const size_t run = strcspn(p, "\\%");
      lit.append(p, run);
      p += run;
      continue;
    }
    if (p[1] == '%') {
      lit += '%';
      p += 2;
      continue;
    }
    const char* start = p++;
    int width = STRFMT_NONE, precision = STRFMT_NONE;
    std::string bracket, second, mods;
    int nbrackets = 0;
    bool bad = false;
    while (*p && !bad) {
      if ((*p == '-' || (*p >= '0' && *p <= '9')) && width == STRFMT_NONE &&
          precision == STRFMT_NONE) {
        bool neg = *p == '-';
        if (neg) ++p;
        if (*p >= '0' && *p <= '9') {
          int v = parse_count(&p);
          width = neg ? -v : v;
        }
      } else if (*p == '.' && precision == STRFMT_NONE) {
        ++p;
        bool neg = *p == '-';
        if (neg) ++p;
        int v = parse_count(&p);
        precision = neg ? -v : v;
      } else if (*p == '[') {
        const char* close = strchr(p + 1, ']');
        if (!close || nbrackets == 2) {
          bad = true;
          break;
        }
        (nbrackets++ == 0 ? bracket : second).assign(p + 1, static_cast<size_t>(close - p - 1));
        p = close + 1;
      } else if (*p >= 'A' && *p <= 'Z') {
        mods += *p++;
      } else {
        break;
      }
    }
    if (bad || !*p || !(*p >= 'a' && *p <= 'z') || !strchr(letters, *p)) {
      // Not a directive: the text stands as written.
      const char* end = bad || !*p ? p + strlen(p) : p + 1;
      if (bad) end = p + strlen(p);
      lit.append(start, static_cast<size_t>(end - start));
      p = end;
      continue;
    }
    if (flush() != 0) return kFail;
    if (out && strfmt_gbuf_capacity(out) != dsize + 1) {
      strfmt_gbuf_free(out);
      out = nullptr;
    }
    if (!out && !(out = strfmt_gbuf_alloc(dsize + 1))) return kFail;
    out[0] = '\0';
    int st = fn(ctx, &out, size, width, precision, nbrackets > 0 ? bracket.c_str() : nullptr,
                nbrackets > 1 ? second.c_str() : nullptr, mods.c_str(), p);
    if (st == 0 && out) {
      // Only a column stop puts blanks; the other directives append their text alone.
      size_t blanks =
          column_stop_blanks(*buffer, *p, mods, bracket, nbrackets, dsize > 0 ? dsize - 1 : 0);
      static const char kBlanks[] =
          "                                                                ";
      for (size_t left = blanks; st == 0 && left > 0;) {
        const size_t part = left < sizeof kBlanks - 1 ? left : sizeof kBlanks - 1;
        st = strfmt_gbuf_append(buffer, kBlanks, part);
        left -= part;
      }
      if (st == 0) st = strfmt_gbuf_append_str(buffer, out);
    }
    if (st != 0) return kFail;
    ++p;
  }
  return flush();
}

}  // extern "C"
