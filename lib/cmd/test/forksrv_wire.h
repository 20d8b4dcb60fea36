// forksrv_wire.h - the framing spoken between the tool tests and
// tolvtool_forksrv over a pipe pair: little-endian u32 counts and
// length-prefixed strings, blocking reads and writes on raw descriptors.
#ifndef CMDSYN_FORKSRV_WIRE_H
#define CMDSYN_FORKSRV_WIRE_H

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace forksrv {

inline bool write_all(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

inline bool read_all(int fd, void* data, size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

inline void put_u32(std::string& buf, uint32_t v) {
  for (int i = 0; i < 4; ++i) buf.push_back(char((v >> (8 * i)) & 0xff));
}

inline void put_str(std::string& buf, const std::string& s) {
  put_u32(buf, uint32_t(s.size()));
  buf += s;
}

inline void put_strs(std::string& buf, const std::vector<std::string>& v) {
  put_u32(buf, uint32_t(v.size()));
  for (auto& s : v) put_str(buf, s);
}

inline bool get_u32(int fd, uint32_t& v) {
  unsigned char b[4];
  if (!read_all(fd, b, 4)) return false;
  v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

inline bool get_str(int fd, std::string& s) {
  uint32_t n;
  if (!get_u32(fd, n)) return false;
  s.assign(n, '\0');
  return n == 0 || read_all(fd, s.data(), n);
}

inline bool get_strs(int fd, std::vector<std::string>& v) {
  uint32_t n;
  if (!get_u32(fd, n)) return false;
  v.assign(n, {});
  for (auto& s : v)
    if (!get_str(fd, s)) return false;
  return true;
}

}  // namespace forksrv

#endif
