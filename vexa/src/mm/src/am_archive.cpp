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

// The first time stamp COMENT of the module at `off`, up to MODEND.
// Returns false when the module has none.
bool am__omf_module_time(const uint8_t* d, size_t size, size_t off, int64_t* t) {
  bool first = true;
  while (off + 3 <= size) {
    uint8_t type = d[off];
    size_t len = am__le16(d + off + 1);
    if (len > size - off - 3) return false;
    const uint8_t* body = d + off + 3;
    if (first && type != OMF_THEADR) return false;
    first = false;
    if (type == OMF_COMENT && len >= 2) {
      uint8_t cls = body[1];
      if ((cls == 0xDD && len == 7) || (cls == 0x80 && len == 28)) {
        *t = am_dos_to_time(am__le16(body + 2), am__le16(body + 4));
        return true;
      }
    }
    if (type == OMF_MODEND) return false;
    off += 3 + len;
  }
  return false;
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

int am_omf_scan(const uint8_t* d, size_t size, const std::string& wanted, int64_t* time,
                bool* stamped) {
  if (size < 3) return -1;
  std::string want = am__base_no_ext(wanted);
  *stamped = false;
  if (d[0] == OMF_LIBHDR) {
    size_t page = static_cast<size_t>(am__le16(d + 1)) + 3;
    if (page < 16) return 0;
    for (size_t off = page; off < size && off / page < 65536 * 16; off += page) {
      if (d[off] != OMF_THEADR) continue;
      std::string name = am__omf_name(d, size, off);
      if (name.empty() || !am_ieq(am__base_no_ext(name), want)) continue;
      *stamped = am__omf_module_time(d, size, off, time);
      return 1;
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
    size_t index = 0, p = at + 3, end = at + 3 + nlen;
    bool hit = false;
    while (p < end) {
      size_t n = d[p];
      if (n == 0 || n > end - p - 1) break;
      std::string name(reinterpret_cast<const char*>(d + p + 1), n);
      if (am_ieq(am__base_no_ext(name), want)) {
        hit = true;
        break;
      }
      p += 1 + n;
      index++;
    }
    if (!hit) return 0;
    size_t loc = end;
    if (loc > size || size - loc < 3 || d[loc] != OMF_LIBLOC) return 0;
    size_t llen = am__le16(d + loc + 1);
    if (llen > size - loc - 3 || llen / 4 <= index) return 0;
    const uint8_t* e = d + loc + 3 + 4 * index;
    size_t moff = static_cast<size_t>(am__le16(e)) * 128 + am__le16(e + 2);
    if (moff >= size) return 0;
    *stamped = am__omf_module_time(d, size, moff, time);
    return 1;
  }
  return -1;
}

int am_coff_member_time(const std::string& lib, const std::string& member, int64_t* time) {
  am_map_t m(lib);
  if (!m.data) return -1;
  return am_coff_scan(m.data, m.size, member, time, nullptr);
}

int am_lib_member_time(const std::string& lib, const std::string& member, int64_t* time) {
  am_map_t m(lib);
  if (!m.data) return -1;
  bool stamped = false;
  int r = am_omf_scan(m.data, m.size, member, time, &stamped);
  if (r == 1 && !stamped) {
    if (am_g->f_debug_run) printf("%s", am_msg_text(26).c_str());
    *time = am_file_time(lib);
  }
  return r;
}

void am_member_time(target_t* t) {
  target_t* lib = t->archive;
  if (!lib) return;
  am_locate_target(lib);
  int64_t tm = 0;
  if (am_g->f_debug_run) printf(am_msg_text(24, lib->path.c_str(), t->name.c_str()).c_str());
  int r = am_coff_member_time(lib->path, t->name, &tm);
  if (r == -1) {
    if (am_g->f_debug_run) printf(am_msg_text(25, lib->path.c_str(), t->name.c_str()).c_str());
    r = am_lib_member_time(lib->path, t->name, &tm);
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
    am_map_t m(lib->path);
    if (!m.data || am_coff_scan(m.data, m.size, t->name, &old, &at) != 1) return false;
  }
  char field[AR_DATE_LEN + 1];
  snprintf(field, sizeof field, "%-12lld", static_cast<long long>(when));
  int fd = open(lib->path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool ok = pwrite(fd, field, AR_DATE_LEN, static_cast<off_t>(at + AR_DATE)) == AR_DATE_LEN;
  close(fd);
  return ok;
}
