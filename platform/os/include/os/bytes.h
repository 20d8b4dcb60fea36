/*
 * os/bytes.h - fixed-width little-endian fields in stored and wire
 * layouts, whatever the host's byte order or alignment.
 *
 * Every file format and protocol of the system is little-endian at fixed
 * offsets; readers and writers go through these instead of casting
 * pointers, so an odd offset or a big-endian host reads the same bytes.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace os_bytes_detail {

template <typename T>
inline T os__swap_if_big(T v) {
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
    T out = 0;
    for (unsigned i = 0; i < sizeof(T); ++i)
      out = static_cast<T>((out << 8) | ((v >> (8 * i)) & 0xff));
    return out;
  }
  return v;
}

}  // namespace os_bytes_detail

// Loads the little-endian value of type T stored at p.
template <typename T>
inline T os_load_le(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return os_bytes_detail::os__swap_if_big(v);
}

// Stores v at p in little-endian order.
template <typename T>
inline void os_store_le(void* p, T v) {
  v = os_bytes_detail::os__swap_if_big(v);
  std::memcpy(p, &v, sizeof v);
}

inline uint16_t os_le16(const void* p) {
  return os_load_le<uint16_t>(p);
}
inline uint32_t os_le32(const void* p) {
  return os_load_le<uint32_t>(p);
}
inline uint64_t os_le64(const void* p) {
  return os_load_le<uint64_t>(p);
}
inline void os_put_le16(void* p, uint16_t v) {
  os_store_le(p, v);
}
inline void os_put_le32(void* p, uint32_t v) {
  os_store_le(p, v);
}
inline void os_put_le64(void* p, uint64_t v) {
  os_store_le(p, v);
}
