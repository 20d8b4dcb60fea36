// am_archive.cpp - member times from libraries: "!<arch>" archives (with
// the long-names member, NUL-ended as the librarian writes it or "/\n"-ended
// as ar writes it) and OMF object libraries (page-aligned 0xF0 libraries and
// Intel 0xA4 libraries with their LIBNAM/LIBLOC directory).
//
// Archive member header (60 bytes, at an even offset after the signature):
//   OFFSET SIZE DESCRIPTION
//   0      16   name, ended by a blank or "/" ("/" linker member, "//" long names,
//                "/<n>" a long name at offset n of the long-names member)
//   16     12   date: decimal seconds since 1970, blank-padded
//   28     6    owner id (not read)
//   34     6    group id (not read)
//   40     8    mode (not read)
//   48     10   size of the member data, decimal
//   58     2    end marker "`\n"
//
// OMF record: type byte, 16-bit little-endian length, that many bytes (the
// last a checksum).  A module's time is the first COMENT (0x88) of class
// 0xDD (length 7) or 0x80 (length 28): DOS time word then DOS date word.
//
// Every offset, length and name is checked against the file's size: a
// damaged table means "not found", never a read past the end.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "am_int.h"

namespace {

enum {
  AR_SIG_LEN = 8,
  AR_HDR_LEN = 60,
  AR_NAME = 0,
  AR_NAME_LEN = 16,
  AR_DATE = 16,
  AR_DATE_LEN = 12,
  AR_SIZE = 48,
  AR_SIZE_LEN = 10,
  AR_END = 58,
};
enum {
  OMF_THEADR = 0x80,
  OMF_COMENT = 0x88,
  OMF_MODEND = 0x8A,
  OMF_LIBHDR = 0xF0,
  OMF_LIBHED = 0xA4,
  OMF_LIBNAM = 0xA6,
  OMF_LIBLOC = 0xA8,
};

// A decimal field: false when it holds anything but blanks after digits.
bool am__decimal(const uint8_t* p, size_t n, uint64_t* v) {
  *v = 0;
  size_t i = 0;
  bool any = false;
  while (i < n && p[i] >= '0' && p[i] <= '9') {
    if (*v > (UINT64_MAX - 9) / 10) return false;
    *v = *v * 10 + (p[i++] - '0');
    any = true;
  }
  while (i < n && p[i] == ' ') i++;
  return any && i == n;
}

bool am__has_dir(const std::string& s) {
  return s.find_first_of("\\:/") != std::string::npos;
}

// The name a stored name is compared with: the whole wanted name when the
// stored one has a directory part, else the wanted name's file name.
bool am__name_match(const std::string& stored, const std::string& wanted) {
  return stored == (am__has_dir(stored) ? wanted : am_leaf(wanted));
}

uint16_t am__le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

std::string am__base_no_ext(const std::string& s) {
  std::string leaf = am_leaf(s);
  std::string ext = am_extension(leaf);
  return ext.empty() ? leaf : leaf.substr(0, leaf.size() - ext.size());
}

// Reads the module at `off` up to its MODEND for its first time stamp
// COMENT; returns the offset after MODEND (`size` when damaged).
size_t am__omf_module(const uint8_t* d, size_t size, size_t off, am_omf_module_t* m) {
  bool first = true;
  while (off <= size && size - off >= 3) {
    uint8_t type = d[off];
    size_t len = am__le16(d + off + 1);
    if (len > size - off - 3) return size;
    const uint8_t* body = d + off + 3;
    if (first && type != OMF_THEADR) return size;
    first = false;
    if (type == OMF_COMENT && len >= 2 && !m->stamped) {
      uint8_t cls = body[1];
      if ((cls == 0xDD && len == 7) || (cls == 0x80 && len == 28)) {
        m->time = am_dos_to_time(am__le16(body + 2), am__le16(body + 4));
        m->stamped = true;
        m->stamp_at = off;
        m->stamp_len = static_cast<unsigned>(len);
      }
    }
    off += 3 + len;
    if (type == OMF_MODEND) return off;
  }
  return size;
}

std::string am__omf_name(const uint8_t* d, size_t size, size_t off) {
  // THEADR: type, length, then a length-prefixed name.
  if (off + 4 > size || d[off] != OMF_THEADR) return "";
  size_t len = am__le16(d + off + 1);
  size_t n = d[off + 3];
  if (len > size - off - 3 || n + 1 > len) return "";
  return std::string(reinterpret_cast<const char*>(d + off + 4), n);
}

// A file mapped for reading (or empty).
struct am_map_t {
  const uint8_t* data = nullptr;
  size_t size = 0;
  int fd = -1;
  explicit am_map_t(const std::string& path, bool write = false) {
    fd = open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return;
    data = static_cast<const uint8_t*>(p);
    size = static_cast<size_t>(st.st_size);
  }
  ~am_map_t() {
    if (data) munmap(const_cast<uint8_t*>(data), size);
    if (fd >= 0) close(fd);
  }
  am_map_t(const am_map_t&) = delete;
  am_map_t& operator=(const am_map_t&) = delete;
};

}  // namespace

// DOS date and time words as local time; both 0 mean "no time".
int64_t am_dos_to_time(unsigned time_word, unsigned date_word) {
  if (time_word == 0 && date_word == 0) return 0;
  struct tm tm {};
  tm.tm_sec = 2 * (time_word & 0x1F);
  tm.tm_min = (time_word >> 5) & 0x3F;
  tm.tm_hour = (time_word >> 11) & 0x1F;
  tm.tm_mday = date_word & 0x1F;
  tm.tm_mon = static_cast<int>((date_word >> 5) & 0xF) - 1;
  tm.tm_year = 80 + static_cast<int>(date_word >> 9);
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  return t == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(t);
}

int am_coff_scan(const uint8_t* d, size_t size, const std::string& wanted0, int64_t* time,
                 size_t* header_at) {
  if (size < AR_SIG_LEN || memcmp(d, "!<arch>\n", AR_SIG_LEN) != 0) return -1;
  std::string wanted = wanted0;
  bool longnames_read = false;
  size_t off = AR_SIG_LEN;
  for (;;) {
    if (off & 1) off++;
    if (off > size || size - off < AR_HDR_LEN) return 0;
    const uint8_t* h = d + off;
    if (h[AR_END] != '`' || h[AR_END + 1] != '\n') return 0;
    uint64_t len;
    if (!am__decimal(h + AR_SIZE, AR_SIZE_LEN, &len) || len > size - off - AR_HDR_LEN) return 0;
    const uint8_t* body = h + AR_HDR_LEN;
    bool is_longnames = memcmp(h, "//              ", AR_NAME_LEN) == 0 ||
                        (h[0] == '/' && h[1] == '/' && h[2] == ' ');
    if (is_longnames) {
      if (!longnames_read) {
        longnames_read = true;
        size_t p = 0;
        while (p < len) {
          size_t e = p;
          while (e < len && body[e] != 0 && body[e] != '\n') e++;
          std::string name(reinterpret_cast<const char*>(body + p), e - p);
          if (!name.empty() && name.back() == '/') name.pop_back();
          if (am_g && (am_g->debug & 16)) printf("longname member '%s'\n", name.c_str());
          if (!name.empty() && am__name_match(name, wanted)) {
            wanted = "/" + std::to_string(p);
            if (am_g && (am_g->debug & 16)) printf("maps to archive member '%s'\n", wanted.c_str());
            break;
          }
          p = e + 1;
        }
      }
    } else {
      size_t n = 1;
      while (n < AR_NAME_LEN && h[n] != ' ' && h[n] != '/') n++;
      std::string name(reinterpret_cast<const char*>(h), n);
      if (am_g && (am_g->debug & 16)) printf("read module header '%s'\n", name.c_str());
      if (name != "/" && (name[0] == '/' ? name == wanted : am__name_match(name, wanted))) {
        uint64_t date;
        *time = am__decimal(h + AR_DATE, AR_DATE_LEN, &date) && date < (1ull << 62)
                    ? static_cast<int64_t>(date)
                    : 0;
        if (header_at) *header_at = off;
        return 1;
      }
    }
    off += AR_HDR_LEN + len;
  }
}

int am_omf_directory(const uint8_t* d, size_t size, std::vector<am_omf_module_t>* out) {
  out->clear();
  if (size < 3) return -1;
  if (d[0] == OMF_LIBHDR) {
    size_t page = static_cast<size_t>(am__le16(d + 1)) + 3;
    if (page < 16) return 0;
    size_t off = page;
    while (off < size) {
      std::string name = am__omf_name(d, size, off);
      if (name.empty()) {
        off += page;
        continue;
      }
      am_omf_module_t m;
      m.name = am__base_no_ext(name);
      m.offset = off;
      size_t end = am__omf_module(d, size, off, &m);
      out->push_back(std::move(m));
      // The next module starts on the page boundary after this one's end.
      size_t next = (end + page - 1) / page * page;
      off = next > off ? next : off + page;
    }
    return 0;
  }
  if (d[0] == OMF_LIBHED) {
    if (size < 9) return 0;
    size_t at = static_cast<size_t>(am__le16(d + 5)) * 128 + am__le16(d + 7);
    if (at > size || size - at < 3 || d[at] != OMF_LIBNAM) return 0;
    size_t nlen = am__le16(d + at + 1);
    if (nlen > size - at - 3) return 0;
    // LIBNAM: length-prefixed names; LIBLOC right after: 4 bytes a module.
    size_t loc = at + 3 + nlen;
    if (loc > size || size - loc < 3 || d[loc] != OMF_LIBLOC) return 0;
    size_t llen = am__le16(d + loc + 1);
    if (llen > size - loc - 3) return 0;
    size_t p = at + 3, end = loc, index = 0;
    while (p < end && index < llen / 4) {
      size_t n = d[p];
      if (n == 0 || n > end - p - 1) break;
      am_omf_module_t m;
      m.name = am__base_no_ext(std::string(reinterpret_cast<const char*>(d + p + 1), n));
      const uint8_t* e = d + loc + 3 + 4 * index;
      m.offset = static_cast<size_t>(am__le16(e)) * 128 + am__le16(e + 2);
      if (m.offset < size) {
        am__omf_module(d, size, m.offset, &m);
        out->push_back(std::move(m));
      }
      p += 1 + n;
      index++;
    }
    return 0;
  }
  return -1;
}

int am_omf_scan(const uint8_t* d, size_t size, const std::string& wanted, int64_t* time,
                bool* stamped) {
  std::vector<am_omf_module_t> dir;
  *stamped = false;
  if (am_omf_directory(d, size, &dir) < 0) return -1;
  std::string want = am__base_no_ext(wanted);
  for (const auto& m : dir)
    if (am_ieq(m.name, want)) {
      *stamped = m.stamped;
      if (m.stamped) *time = m.time;
      return 1;
    }
  return 0;
}

int am_omf_autodep_scan(const uint8_t* d, size_t size, bool whole, std::vector<am_autodep_t>* out) {
  out->clear();
  if (size < 3 || d[0] != OMF_THEADR) return -1;
  size_t off = 0;
  bool seen = false;
  while (size - off >= 3) {
    uint8_t type = d[off];
    size_t len = am__le16(d + off + 1);
    // A record shorter than its length ends the reading.
    if (len > size - off - 3) break;
    const uint8_t* body = d + off + 3;
    bool dep = type == OMF_COMENT && len >= 2 && body[1] == 0xE9;
    if (!whole && seen && !dep) break;
    // Counted from the record's type byte: class at 4, time and date at 5
    // to 8, the name's length at 9 and the name from 10, before the checksum.
    if (dep && len + 3 >= 11) {
      size_t n = body[6];
      if (n > 0 && n + 10 < len + 3) {
        am_autodep_t a;
        a.time_word = am__le16(body + 2);
        a.date_word = am__le16(body + 4);
        a.name.assign(reinterpret_cast<const char*>(body + 7), n);
        out->push_back(std::move(a));
      }
      seen = true;
    }
    off += 3 + len;
    if (type == OMF_MODEND) break;
  }
  return 0;
}

int am_coff_member_time(const std::string& lib, const std::string& member, int64_t* time) {
  am_map_t m(lib);
  if (!m.data) return -1;
  return am_coff_scan(m.data, m.size, member, time, nullptr);
}

namespace {

// The directory of an OMF library through the cache: read once, kept while
// the file's time and size are unchanged.  Null when the file cannot be
// read or is no OMF library.
const am_omf_lib_t* am__omf_lib(const std::string& lib) {
  struct stat st;
  if (stat(lib.c_str(), &st) != 0) return nullptr;
  int64_t ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  am_omf_lib_t* node = nullptr;
  for (auto& n : am_g->omf_cache)
    if (n.path == lib) node = &n;
  if (node && node->mtime_ns == ns && node->size == st.st_size) return node;
  am_map_t m(lib);
  std::vector<am_omf_module_t> dir;
  if (!m.data || am_omf_directory(m.data, m.size, &dir) < 0) return nullptr;
  am_g->omf_reads++;
  if (!node) {
    am_g->omf_cache.emplace_back();
    node = &am_g->omf_cache.back();
    node->path = lib;
  }
  node->mtime_ns = ns;
  node->size = st.st_size;
  node->modules = std::move(dir);
  return node;
}

const am_omf_module_t* am__omf_find(const am_omf_lib_t* n, const std::string& member) {
  std::string want = am__base_no_ext(member);
  for (const auto& m : n->modules)
    if (am_ieq(m.name, want)) return &m;
  return nullptr;
}

}  // namespace

int am_lib_member_time(const std::string& lib, const std::string& member, int64_t* time) {
  const am_omf_lib_t* n = am__omf_lib(lib);
  if (!n) return -1;
  const am_omf_module_t* m = am__omf_find(n, member);
  if (!m) return 0;
  if (m->stamped) {
    *time = m->time;
    return 1;
  }
  if (am_g->f_debug_run) printf("%s", am_msg_text(26).c_str());
  *time = am_file_time(lib);
  return 1;
}

bool am_time_to_dos(int64_t t, unsigned* time_word, unsigned* date_word) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm;
  if (!localtime_r(&tt, &tm) || tm.tm_year < 80 || tm.tm_year > 80 + 127) return false;
  *time_word = static_cast<unsigned>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  *date_word =
      static_cast<unsigned>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return true;
}

namespace {

// Rewrites an OMF module's time stamp COMENT in place: comment type 0xC0,
// class 0xDD, the new DOS time and date, the rest zeroed and a new checksum.
bool am__touch_omf(const std::string& lib, const std::string& member, int64_t when) {
  const am_omf_lib_t* n = am__omf_lib(lib);
  const am_omf_module_t* m = n ? am__omf_find(n, member) : nullptr;
  unsigned tw, dw;
  if (!m || !m->stamped || !am_time_to_dos(when, &tw, &dw)) return false;
  size_t len = m->stamp_len, at = m->stamp_at;
  int fd = open(lib.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  std::vector<uint8_t> r(3 + len);
  bool ok =
      pread(fd, r.data(), r.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(r.size()) &&
      r[0] == OMF_COMENT && am__le16(r.data() + 1) == len;
  if (ok) {
    uint8_t* body = r.data() + 3;
    body[0] = 0xC0;
    body[1] = 0xDD;
    body[2] = static_cast<uint8_t>(tw & 0xFF), body[3] = static_cast<uint8_t>(tw >> 8);
    body[4] = static_cast<uint8_t>(dw & 0xFF), body[5] = static_cast<uint8_t>(dw >> 8);
    for (size_t i = 6; i + 1 < len; i++) body[i] = 0;
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < r.size(); i++) sum += r[i];
    r.back() = static_cast<uint8_t>((256 - (sum & 0xFF)) & 0xFF);
    ok = pwrite(fd, r.data(), r.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(r.size());
  }
  if (close(fd) != 0) ok = false;
  // The cache takes the library's new time and the module its new stamp.
  if (ok) am__omf_lib(lib);
  return ok;
}

}  // namespace

void am_member_time(target_t* t) {
  target_t* lib = t->archive;
  if (!lib) return;
  am_locate_target(lib);
  int64_t tm = 0;
  if (am_g->f_debug_run) printf(am_msg_text(24, am_path(lib).c_str(), t->name.c_str()).c_str());
  int r = am_coff_member_time(am_path(lib), t->name, &tm);
  if (r == -1) {
    if (am_g->f_debug_run) printf(am_msg_text(25, am_path(lib).c_str(), t->name.c_str()).c_str());
    r = am_lib_member_time(am_path(lib), t->name, &tm);
  }
  if (am_g->f_debug_run) printf("%s", am_msg_text(r == 1 ? 22 : 23).c_str());
  if (r != 1) return;
  t->state |= AM_TS_MEMBER_FOUND | AM_TS_TIME_KNOWN | AM_TS_SEARCHED;
  if (!t->time) t->time = tm;
}

bool am_touch_member(target_t* t, int64_t when) {
  target_t* lib = t->archive;
  if (!lib) return false;
  size_t at = 0;
  int64_t old;
  {
    am_map_t m(am_path(lib));
    if (!m.data) return false;
    int r = am_coff_scan(m.data, m.size, t->name, &old, &at);
    if (r == -1) return am__touch_omf(am_path(lib), t->name, when);
    if (r != 1) return false;
  }
  char field[AR_DATE_LEN + 1];
  snprintf(field, sizeof field, "%-12lld", static_cast<long long>(when));
  int fd = open(am_path(lib).c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool ok = pwrite(fd, field, AR_DATE_LEN, static_cast<off_t>(at + AR_DATE)) == AR_DATE_LEN;
  close(fd);
  return ok;
}

namespace {

// A difference of times as the trace shows it: days, or hh:mm:ss.
std::string am__span(int64_t secs) {
  char b[32];
  if (secs >= 86400) {
    long days = static_cast<long>((secs + 43200) / 86400);
    snprintf(b, sizeof b, "%3ld day%c", days, days > 1 ? 's' : ' ');
  } else {
    snprintf(b, sizeof b, "%02d:%02d:%02d", static_cast<int>(secs / 3600),
             static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  }
  return b;
}

// Whether a recorded and an actual time count as equal under the modes.
bool am__same_time(int64_t diff, int mode) {
  int64_t a = diff < 0 ? -diff : diff;
  if (a == 0) return true;
  bool two = mode & 16, hour = mode & 32;
  if (two && hour) return a == 2 || a == 3598 || a == 3600 || a == 3602;
  return (two && a == 2) || (hour && a == 3600);
}

}  // namespace

void am_read_autodeps(target_t* t) {
  const int mode = am_g->autodepend_mode;
  if (am_g->f_debug_run) printf("%s", am_msg_text(29).c_str());
  // A member is read inside its OMF library, from the module's offset.
  std::string file = am_path(t);
  size_t from = 0;
  bool member = (t->state & AM_TS_LIB_MEMBER) && t->archive;
  if (member) {
    file = am_path(t->archive);
    const am_omf_lib_t* n = am__omf_lib(file);
    const am_omf_module_t* m = n ? am__omf_find(n, t->name) : nullptr;
    if (!m)
      file.clear();
    else
      from = m->offset;
  }
  am_map_t map(file);
  std::vector<am_autodep_t> deps;
  if (file.empty() || !map.data || from >= map.size ||
      am_omf_autodep_scan(map.data + from, map.size - from, (mode & 4) != 0, &deps) < 0) {
    if (am_g->f_debug_run) printf("%s", am_msg_text(32).c_str());
    return;
  }
  bool remake = false;
  for (const auto& a : deps) {
    std::string name = (mode & 1) ? am_leaf(a.name) : a.name;
    if (name.empty()) continue;
    target_t* d = tgt_lookup(name, 1, 0);
    int64_t actual;
    if (mode & 1) {
      am_locate_target(d);
      actual = am_file_time(am_path(d));
    } else {
      actual = am_file_time(name);
    }
    am_dep_append(t, d, true);
    d->state |= AM_TS_AUTODEP;
    if (!(mode & 2) || !actual) continue;
    int64_t recorded = am_dos_to_time(a.time_word, a.date_word);
    int64_t diff = ((actual + 1) & ~static_cast<int64_t>(1)) - recorded;
    if (am__same_time(diff, mode)) continue;
    t->attr_set |= AM_A_ALWAYS;
    t->attr_clear &= ~AM_A_ALWAYS;
    remake = true;
    if (am_g->f_debug_run)
      printf("%s", am_msg_text(diff > 0 ? 27 : 28, name.c_str(),
                               am__span(diff < 0 ? -diff : diff).c_str())
                       .c_str());
  }
  if (am_g->f_debug_run) {
    int n = static_cast<int>(deps.size());
    printf("%s", remake ? am_msg_text(31, n, t->name.c_str()).c_str() : am_msg_text(30, n).c_str());
  }
}
