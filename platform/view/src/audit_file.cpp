// audit_file.cpp - encoding, decoding and reading audit files of format 11
// (view/audit_file.h).
#include "view/audit_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "os/bytes.h"

namespace view::audit {
namespace {

bool is_access(uint16_t t) {
  return t == kVobRoot || t == kLookup || t == kReadLink || t == kNamed || t == kCreate ||
         t == kRemove || t == kCreate2;
}
bool is_short(uint16_t t) {
  return t == kRead || t == kWrite || t == kTruncate;
}

std::string cut(const std::string& s) {
  return s.size() > kNameMax ? s.substr(0, kNameMax) : s;
}

// Bytes 12..95 of the access and short layouts.
void put_common(char* p, const Rec& r) {
  os_put_le32(p + 12, static_cast<uint32_t>(r.mtime));
  os_put_le32(p + 16, r.mtime_sub);
  memcpy(p + 20, &r.view, 16);
  memcpy(p + 36, &r.vob, 16);
  memcpy(p + 52, &r.obj, 16);
  os_put_le32(p + 68, r.serial[0]);
  os_put_le32(p + 72, r.serial[1]);
  memcpy(p + 76, &r.elem, 16);
  os_put_le32(p + 92, r.mtype);
}
void get_common(const char* p, Rec* r) {
  r->mtime = static_cast<int32_t>(os_le32(p + 12));
  r->mtime_sub = os_le32(p + 16);
  memcpy(&r->view, p + 20, 16);
  memcpy(&r->vob, p + 36, 16);
  memcpy(&r->obj, p + 52, 16);
  r->serial[0] = os_le32(p + 68);
  r->serial[1] = os_le32(p + 72);
  memcpy(&r->elem, p + 76, 16);
  r->mtype = os_le32(p + 92);
}

int corrupt(std::string* err) {
  if (err) *err = kMsgCorrupt;
  return 1001;
}

std::string fmt(const char* f, unsigned a) {
  char buf[128];
  snprintf(buf, sizeof buf, f, a);
  return buf;
}
std::string fmt(const char* f, unsigned a, unsigned b) {
  char buf[128];
  snprintf(buf, sizeof buf, f, a, b);
  return buf;
}

}  // namespace

const char* marker_name(uint32_t marker) {
  static const char* const names[] = {
      "Initial Directory",    "Predefined Dependencies",          "Build Script",      "Makefiles",
      ".JAVAC Script Marker", "Child Audit Full Build-Avoidance", "Child Audit Salute"};
  return marker < 7 ? names[marker] : nullptr;
}

std::string encode(const Rec& r) {
  std::string out;
  auto header = [&](size_t len) {
    out.assign(len, '\0');
    os_put_le16(out.data(), kFormat);
    os_put_le16(out.data() + 4, static_cast<uint16_t>(len));
    os_put_le16(out.data() + 6, r.type);
  };
  if (is_access(r.type)) {
    std::string name = cut(r.name);
    header(kAccessFixed + name.size());
    char* p = out.data();
    os_put_le16(p + 8, static_cast<uint16_t>(name.size()));
    os_put_le16(p + 10, r.ftype);
    put_common(p, r);
    memcpy(p + 96, &r.parent, 16);
    memcpy(p + kAccessFixed, name.data(), name.size());
  } else if (is_short(r.type)) {
    header(kShortSize);
    os_put_le16(out.data() + 8, r.ftype);
    put_common(out.data(), r);
  } else if (r.type == kRename) {
    std::string a = cut(r.name), b = cut(r.new_name);
    header(kRenameFixed + a.size() + b.size());
    char* p = out.data();
    os_put_le16(p + 8, static_cast<uint16_t>(a.size()));
    os_put_le16(p + 10, static_cast<uint16_t>(b.size()));
    memcpy(p + 12, &r.view, 16);
    memcpy(p + 28, &r.parent, 16);
    memcpy(p + 44, &r.new_parent, 16);
    memcpy(p + 60, a.data(), a.size());
    memcpy(p + 61 + a.size(), b.data(), b.size());
  } else if (r.type == kChoid) {
    header(kChoidSize);
    char* p = out.data();
    memcpy(p + 8, &r.view, 16);
    memcpy(p + 24, &r.obj, 16);
    memcpy(p + 40, &r.new_oid, 16);
    os_put_le32(p + 56, r.serial[0]);
    os_put_le32(p + 60, r.serial[1]);
    os_put_le32(p + 64, r.mtype);
    os_put_le16(p + 68, r.ftype);
  } else if (r.type == kView) {
    std::string name = cut(r.name);
    header(kViewFixed + name.size());
    os_put_le16(out.data() + 8, static_cast<uint16_t>(name.size()));
    memcpy(out.data() + 12, &r.view, 16);
    memcpy(out.data() + kViewFixed, name.data(), name.size());
  } else {  // a marker; any other type is not the writer's to make
    header(kMarkerSize);
    os_put_le16(out.data() + 6, kMarker);
    os_put_le32(out.data() + 8, r.marker);
  }
  return out;
}

int decode(const void* data, size_t n, Rec* r, std::string* err) {
  const char* p = static_cast<const char*>(data);
  *r = Rec{};
  if (n < kHeader) return corrupt(err);
  r->type = os_le16(p + 6);
  if (is_access(r->type)) {
    if (n < kAccessFixed) return corrupt(err);
    size_t len = os_le16(p + 8);
    if (len > kNameMax || kAccessFixed + len > n) return corrupt(err);
    r->ftype = os_le16(p + 10);
    get_common(p, r);
    memcpy(&r->parent, p + 96, 16);
    r->name.assign(p + kAccessFixed, len);
  } else if (is_short(r->type)) {
    if (n < kShortSize) return corrupt(err);
    r->ftype = os_le16(p + 8);
    get_common(p, r);
  } else if (r->type == kRename) {
    if (n < kRenameFixed) return corrupt(err);
    size_t a = os_le16(p + 8), b = os_le16(p + 10);
    if (a > kNameMax || b > kNameMax || kRenameFixed + a + b > n) return corrupt(err);
    memcpy(&r->view, p + 12, 16);
    memcpy(&r->parent, p + 28, 16);
    memcpy(&r->new_parent, p + 44, 16);
    r->name.assign(p + 60, a);
    r->new_name.assign(p + 61 + a, b);
  } else if (r->type == kChoid) {
    if (n < kChoidSize) return corrupt(err);
    memcpy(&r->view, p + 8, 16);
    memcpy(&r->obj, p + 24, 16);
    memcpy(&r->new_oid, p + 40, 16);
    r->serial[0] = os_le32(p + 56);
    r->serial[1] = os_le32(p + 60);
    r->mtype = os_le32(p + 64);
    r->ftype = os_le16(p + 68);
  } else if (r->type == kView) {
    if (n < kViewFixed) return corrupt(err);
    size_t len = os_le16(p + 8);
    if (len > kNameMax || kViewFixed + len > n) return corrupt(err);
    memcpy(&r->view, p + 12, 16);
    r->name.assign(p + kViewFixed, len);
  } else if (r->type == kMarker) {
    if (n < kMarkerSize) return corrupt(err);
    r->marker = os_le32(p + 8);
  } else {
    if (err) *err = fmt(kMsgBadType, r->type);
    return 1001;
  }
  return 0;
}

namespace {

// read_file's reading, from fill (as read(2): bytes, 0 at the end, -1 and
// errno).
template <class Fill>
int read_blocks(Fill fill, const std::function<int(const Rec&)>& fn, std::string* err) {
  std::vector<char> buf(kBlock);
  size_t have = 0;
  bool first = true;
  Rec rec;
  bool end = false;
  for (;;) {
    // Fill the block up from the file.
    size_t before = have;
    while (have < kBlock && !end) {
      ssize_t n = fill(buf.data() + have, kBlock - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (err) *err = std::string("cannot read the audit file: ") + strerror(errno);
        return 1001;
      }
      if (n == 0) end = true;
      have += static_cast<size_t>(n);
    }
    if (have == before) return 0;  // the end: a torn last record is ignored
    if (have < kHeader) return corrupt(err);
    if (first) {
      uint16_t f = os_le16(buf.data());
      if (f != kFormat) {
        if (err) *err = fmt(kMsgFormat, kFormat, f);
        return 1001;
      }
      first = false;
    }
    size_t at = 0;
    while (have - at >= kHeader) {
      size_t len = os_le16(buf.data() + at + 4);
      // Shorter than its header would never move on; longer than the block
      // never fits.
      if (len < kHeader || len > kBlock) return corrupt(err);
      if (len > have - at) break;
      int st = decode(buf.data() + at, len, &rec, err);
      if (st == 0) st = fn(rec);
      if (st != 0) return st;
      at += len;
    }
    memmove(buf.data(), buf.data() + at, have - at);
    have -= at;
  }
}

}  // namespace

int read_file(int fd, const std::function<int(const Rec&)>& fn, std::string* err) {
  return read_blocks([fd](char* p, size_t n) { return read(fd, p, n); }, fn, err);
}

int read_bytes(const std::string& bytes, const std::function<int(const Rec&)>& fn,
               std::string* err) {
  size_t at = 0;
  auto fill = [&](char* p, size_t n) {
    n = std::min(n, bytes.size() - at);
    memcpy(p, bytes.data() + at, n);
    at += n;
    return static_cast<ssize_t>(n);
  };
  return read_blocks(fill, fn, err);
}

int read_all(const std::string& path, std::vector<Rec>* out, std::string* err) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (err) *err = path + ": " + strerror(errno);
    return 1001;
  }
  int st = read_file(
      fd,
      [out](const Rec& r) {
        out->push_back(r);
        return 0;
      },
      err);
  close(fd);
  return st;
}

std::string file_name(const std::string& dir, const std::string& host, long pid, unsigned seq) {
  char tail[64];
  snprintf(tail, sizeof tail, ".%05ld.%03u", pid, seq);
  return dir + "/ba" + host + tail;
}

int create_file(const std::string& dir, const std::string& host, long pid, unsigned* seq,
                std::string* path, int* fd, std::string* err) {
  if (fd) *fd = -1;
  for (unsigned s = *seq; s <= 999; s++) {
    std::string p = file_name(dir, host, pid, s);
    int f = open(p.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f < 0) {
      if (errno == EEXIST) continue;
      if (err) *err = p + ": " + strerror(errno);
      return 1001;
    }
    // The mode is 0600 whatever the umask left of it.
    if (fchmod(f, 0600) != 0) {
      if (err) *err = p + ": " + strerror(errno);
      close(f);
      unlink(p.c_str());
      return 1001;
    }
    *seq = s;
    *path = p;
    if (fd)
      *fd = f;
    else
      close(f);
    return 0;
  }
  if (err) {
    char buf[1200];
    snprintf(buf, sizeof buf, kMsgTooMany, dir.c_str());
    *err = buf;
  }
  return 1001;
}

}  // namespace view::audit
