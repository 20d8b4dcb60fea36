// oid.cpp - OIDs and UUIDs: equality, stable hashes, text and creation.

#include "tbs/oid.h"

#include "os/proc.h"

#include <cstring>

namespace {

const char kHex[] = "0123456789abcdef";

uint32_t tbs__hash32(const uint8_t* b) {
  uint32_t h = 2166136261u;
  for (int i = 0; i < 16; ++i) {
    h ^= b[i];
    h *= 16777619u;
  }
  return h;
}

int tbs__to_str(const uint8_t* b, char* buf, size_t size) {
  if (!buf || size == 0) return 1;
  if (size < TBS_UUID_STR_SIZE) {
    buf[0] = '\0';
    return 1;
  }
  char* p = buf;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
    *p++ = kHex[b[i] >> 4];
    *p++ = kHex[b[i] & 15];
  }
  *p = '\0';
  return 0;
}

int tbs__hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int tbs__from_str(const char* text, uint8_t* out) {
  if (!text || !out || std::strlen(text) != 36) return 1;
  uint8_t b[16];
  const char* p = text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      if (*p != '-') return 1;
      ++p;
    }
    int hi = tbs__hexval(p[0]), lo = tbs__hexval(p[1]);
    if (hi < 0 || lo < 0) return 1;
    b[i] = static_cast<uint8_t>(hi << 4 | lo);
    p += 2;
  }
  std::memcpy(out, b, 16);
  return 0;
}

int tbs__random(uint8_t* b) {
  if (os_random_bytes(b, 16) != 0) return 1;
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC variant
  return 0;
}

}  // namespace

extern "C" {

const tbs_oid_t tbs_oid_null = {};
const tbs_uuid_t tbs_uuid_null = {};

int tbs_oid_eq(const tbs_oid_t* a, const tbs_oid_t* b) {
  return std::memcmp(a->bytes, b->bytes, 16) == 0;
}
int tbs_uuid_eq(const tbs_uuid_t* a, const tbs_uuid_t* b) {
  return std::memcmp(a->bytes, b->bytes, 16) == 0;
}
int tbs_oid_is_null(const tbs_oid_t* o) {
  return tbs_oid_eq(o, &tbs_oid_null);
}
int tbs_uuid_is_null(const tbs_uuid_t* u) {
  return tbs_uuid_eq(u, &tbs_uuid_null);
}

uint32_t tbs_oid_to_hash32(const tbs_oid_t* o) {
  return tbs__hash32(o->bytes);
}
uint32_t tbs_uuid_to_hash32(const tbs_uuid_t* u) {
  return tbs__hash32(u->bytes);
}

void tbs_oid_to_uuid(const tbs_oid_t* o, tbs_uuid_t* u) {
  std::memcpy(u->bytes, o->bytes, 16);
}
void tbs_uuid_to_oid(const tbs_uuid_t* u, tbs_oid_t* o) {
  std::memcpy(o->bytes, u->bytes, 16);
}

int tbs_oid_to_str(const tbs_oid_t* o, char* buf, size_t size) {
  return tbs__to_str(o->bytes, buf, size);
}
int tbs_uuid_to_str(const tbs_uuid_t* u, char* buf, size_t size) {
  return tbs__to_str(u->bytes, buf, size);
}
int tbs_str_to_oid(const char* text, tbs_oid_t* o) {
  return tbs__from_str(text, o ? o->bytes : nullptr);
}
int tbs_str_to_uuid(const char* text, tbs_uuid_t* u) {
  return tbs__from_str(text, u ? u->bytes : nullptr);
}

int tbs_uuid_create(tbs_uuid_t* u) {
  return tbs__random(u->bytes);
}
int tbs_oid_create(tbs_oid_t* o) {
  return tbs__random(o->bytes);
}

}  // extern "C"
