// lm_proto.cpp: encoders and decoders of the lock-manager frames drawn in
// lm_proto.h. Every length and count is checked against the bytes at hand
// before a field is read; no frame is ever cast to a struct.
#include "lockmgr/lm_proto.h"

#include <cstring>

namespace {

void lm__header(std::vector<uint8_t>& out, size_t size, uint32_t type, uint32_t slot) {
  out.assign(size, 0);
  lm_put_u32(out.data(), uint32_t(size - 4));
  lm_put_u32(out.data() + 8, type);
  lm_put_u32(out.data() + 12, slot);
}

int lm__encode_id_list(uint32_t type, uint32_t slot, const int16_t* ids, int count,
                       std::vector<uint8_t>& out) {
  if (count < 0 || count > LM_MAX_COUNT || (count > 0 && !ids)) return LM_E_FORMAT;
  lm__header(out, 18 + 2 * size_t(count), type, slot);
  lm_put_u16(out.data() + 16, uint16_t(count));
  for (int i = 0; i < count; i++) lm_put_u16(out.data() + 18 + 2 * i, uint16_t(ids[i]));
  return LM_OK;
}

// Copies a NUL-terminated text of at most size - 1 bytes out of a field.
int lm__get_text(const uint8_t* p, size_t size, std::string& out) {
  const void* nul = memchr(p, 0, size);
  if (!nul) return LM_E_FORMAT;
  out.assign(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(nul) - p);
  return LM_OK;
}

}  // namespace

size_t lm_max_request_frame(int max_files) {
  if (max_files < 1) max_files = 1;
  if (max_files > LM_MAX_COUNT) max_files = LM_MAX_COUNT;
  size_t open = 20 + 8 * size_t(max_files);
  return open > LM_TRCOMMIT_SIZE ? open : LM_TRCOMMIT_SIZE;
}

int lm_encode_hello(uint32_t pid, const std::string& user_id, uint32_t taf_w0, uint32_t taf_w1,
                    uint32_t taf_time, std::vector<uint8_t>& out) {
  if (user_id.size() >= LM_USER_ID_SIZE) return LM_E_TOO_LONG;
  if (user_id.find('\0') != std::string::npos) return LM_E_FORMAT;
  lm__header(out, LM_HELLO_SIZE, LM_HELLO, pid);
  memcpy(out.data() + 16, user_id.data(), user_id.size());
  lm_put_u32(out.data() + 96, taf_w0);
  lm_put_u32(out.data() + 100, taf_w1);
  lm_put_u32(out.data() + 104, taf_time);
  return LM_OK;
}

int lm_encode_open(uint32_t slot, char mode, const uint64_t* idents, int count, int total_files,
                   std::vector<uint8_t>& out) {
  if (count < 0 || count > LM_MAX_COUNT || total_files < count || total_files > LM_MAX_COUNT ||
      (count > 0 && !idents))
    return LM_E_FORMAT;
  if (mode != 's' && mode != 'x') return LM_E_FORMAT;
  lm__header(out, 20 + 8 * size_t(total_files), LM_OPEN, slot);
  lm_put_u16(out.data() + 16, uint16_t(count));
  lm_put_u16(out.data() + 18, uint16_t(uint8_t(mode)));
  for (int i = 0; i < count; i++) {
    lm_put_u32(out.data() + 20 + 8 * i, uint32_t(idents[i]));
    lm_put_u32(out.data() + 24 + 8 * i, uint32_t(idents[i] >> 32));
  }
  return LM_OK;
}

int lm_encode_close(uint32_t slot, const int16_t* ids, int count, std::vector<uint8_t>& out) {
  return lm__encode_id_list(LM_CLOSE, slot, ids, count, out);
}

int lm_encode_free(uint32_t slot, const int16_t* ids, int count, std::vector<uint8_t>& out) {
  return lm__encode_id_list(LM_FREE, slot, ids, count, out);
}

int lm_encode_lock(uint32_t slot, const lm_lock_pair* pairs, int count, std::vector<uint8_t>& out) {
  if (count < 0 || count > LM_MAX_COUNT || (count > 0 && !pairs)) return LM_E_FORMAT;
  lm__header(out, 20 + 4 * size_t(count), LM_LOCK, slot);
  lm_put_u16(out.data() + 16, uint16_t(count));
  for (int i = 0; i < count; i++) {
    lm_put_u16(out.data() + 18 + 4 * i, uint16_t(pairs[i].file_id));
    lm_put_u16(out.data() + 20 + 4 * i, uint16_t(pairs[i].letter));
  }
  return LM_OK;
}

int lm_encode_trcommit(uint32_t slot, const std::string& log_name, std::vector<uint8_t>& out) {
  if (log_name.size() >= LM_LOG_NAME_SIZE) return LM_E_TOO_LONG;
  if (log_name.find('\0') != std::string::npos) return LM_E_FORMAT;
  lm__header(out, LM_TRCOMMIT_SIZE, LM_TRCOMMIT, slot);
  memcpy(out.data() + 16, log_name.data(), log_name.size());
  return LM_OK;
}

int16_t lm_clamp_timeout(long long seconds) {
  if (seconds < 0) return 0;
  if (seconds > LM_TIMEOUT_FOREVER) return LM_TIMEOUT_FOREVER;
  return int16_t(seconds);
}

int lm_encode_settime(uint32_t slot, long long seconds, std::vector<uint8_t>& out) {
  lm__header(out, LM_SETTIME_SIZE, LM_SETTIME, slot);
  lm_put_u16(out.data() + 16, uint16_t(lm_clamp_timeout(seconds)));
  return LM_OK;
}

int lm_encode_simple(uint32_t type, uint32_t slot, std::vector<uint8_t>& out) {
  if (type != LM_TREND && type != LM_RECDONE && type != LM_RECFAIL && type != LM_CHECKPOINT)
    return LM_E_FORMAT;
  lm__header(out, LM_SIMPLE_SIZE, type, slot);
  return LM_OK;
}

int lm_frame_size(const uint8_t* buf, size_t have, size_t max_frame, size_t* frame_len) {
  if (have < 4) return LM_E_TRUNCATED;
  uint64_t size = uint64_t(lm_get_u32(buf)) + 4;
  if (size > max_frame) return LM_E_TOO_LONG;
  *frame_len = size_t(size);
  return LM_OK;
}

int lm_decode_request(const uint8_t* f, size_t len, size_t max_frame, lm_request& out) {
  if (len < 4) return LM_E_TRUNCATED;
  size_t size = 0;
  int rc = lm_frame_size(f, len, max_frame, &size);
  if (rc != LM_OK) return rc;
  if (len < size) return LM_E_TRUNCATED;
  if (len > size) return LM_E_TOO_LONG;
  if (size < LM_HEADER_SIZE) return LM_E_TRUNCATED;
  out = lm_request{};
  out.type = lm_get_u32(f + 8);
  out.slot = lm_get_u32(f + 12);
  switch (out.type) {
    case LM_HELLO:
      if (size != LM_HELLO_SIZE) return size < LM_HELLO_SIZE ? LM_E_TRUNCATED : LM_E_TOO_LONG;
      if ((rc = lm__get_text(f + 16, LM_USER_ID_SIZE, out.user_id)) != LM_OK) return rc;
      out.taf_id[0] = lm_get_u32(f + 96);
      out.taf_id[1] = lm_get_u32(f + 100);
      out.taf_time = lm_get_u32(f + 104);
      return LM_OK;
    case LM_OPEN: {
      if (size < 20) return LM_E_TRUNCATED;
      int n = lm_get_i16(f + 16);
      int mode = lm_get_i16(f + 18);
      if (n < 0 || (mode != 's' && mode != 'x')) return LM_E_FORMAT;
      if (size < 20 + 8 * size_t(n)) return LM_E_TRUNCATED;
      if ((size - 20) % 8 != 0) return LM_E_FORMAT;
      out.mode = char(mode);
      out.file_idents.resize(size_t(n));
      for (int i = 0; i < n; i++)
        out.file_idents[i] =
            uint64_t(lm_get_u32(f + 20 + 8 * i)) | (uint64_t(lm_get_u32(f + 24 + 8 * i)) << 32);
      return LM_OK;
    }
    case LM_CLOSE:
    case LM_FREE: {
      if (size < 18) return LM_E_TRUNCATED;
      int n = lm_get_i16(f + 16);
      if (n < 0) return LM_E_FORMAT;
      size_t want = 18 + 2 * size_t(n);
      if (size != want) return size < want ? LM_E_TRUNCATED : LM_E_TOO_LONG;
      out.file_ids.resize(size_t(n));
      for (int i = 0; i < n; i++) out.file_ids[i] = lm_get_i16(f + 18 + 2 * i);
      return LM_OK;
    }
    case LM_LOCK: {
      if (size < 20) return LM_E_TRUNCATED;
      int n = lm_get_i16(f + 16);
      if (n < 0) return LM_E_FORMAT;
      size_t want = 20 + 4 * size_t(n);
      if (size != want) return size < want ? LM_E_TRUNCATED : LM_E_TOO_LONG;
      out.pairs.resize(size_t(n));
      for (int i = 0; i < n; i++) {
        out.pairs[i].file_id = lm_get_i16(f + 18 + 4 * i);
        out.pairs[i].letter = lm_get_i16(f + 20 + 4 * i);
      }
      return LM_OK;
    }
    case LM_TRCOMMIT:
      if (size != LM_TRCOMMIT_SIZE) return size < LM_TRCOMMIT_SIZE ? LM_E_TRUNCATED : LM_E_TOO_LONG;
      return lm__get_text(f + 16, LM_LOG_NAME_SIZE, out.log_name);
    case LM_SETTIME:
      if (size != LM_SETTIME_SIZE) return size < LM_SETTIME_SIZE ? LM_E_TRUNCATED : LM_E_TOO_LONG;
      out.timeout = lm_get_i16(f + 16);
      return LM_OK;
    case LM_TREND:
    case LM_RECDONE:
    case LM_RECFAIL:
    case LM_CHECKPOINT:
      if (size != LM_SIMPLE_SIZE) return LM_E_TOO_LONG;
      return LM_OK;
    default:
      return LM_E_FORMAT;
  }
}

int lm_encode_hello_reply(int16_t status, int16_t slot, std::vector<uint8_t>& out) {
  out.assign(LM_HELLO_REPLY_SIZE, 0);
  lm_put_u32(out.data(), uint32_t(LM_HELLO_REPLY_SIZE - 4));
  lm_put_u32(out.data() + 4, LM_HELLO);
  lm_put_u16(out.data() + 8, uint16_t(status));
  lm_put_u16(out.data() + 10, uint16_t(slot));
  return LM_OK;
}

int lm_encode_open_reply(int16_t status, const std::string& recover_path, int16_t duty,
                         const int16_t* ids, int count, std::vector<uint8_t>& out) {
  if (count < 0 || count > LM_MAX_COUNT || (count > 0 && !ids)) return LM_E_FORMAT;
  if (recover_path.size() >= LM_REPLY_PATH_SIZE) return LM_E_TOO_LONG;
  size_t size = LM_OPEN_REPLY_FIXED + 2 * size_t(count);
  out.assign(size, 0);
  lm_put_u32(out.data(), uint32_t(size - 4));
  lm_put_u32(out.data() + 4, LM_OPEN);
  lm_put_u16(out.data() + 8, uint16_t(status));
  memcpy(out.data() + 10, recover_path.data(), recover_path.size());
  lm_put_u16(out.data() + 1036, uint16_t(duty));
  for (int i = 0; i < count; i++) lm_put_u16(out.data() + 1040 + 2 * i, uint16_t(ids[i]));
  return LM_OK;
}

int lm_encode_lock_reply(int16_t status, uint32_t clock, const lm_file_time* files, int count,
                         std::vector<uint8_t>& out) {
  if (count < 0 || count > LM_MAX_COUNT || (count > 0 && !files)) return LM_E_FORMAT;
  size_t size = LM_LOCK_REPLY_FIXED + 8 * size_t(count);
  out.assign(size, 0);
  lm_put_u32(out.data(), uint32_t(size - 4));
  lm_put_u32(out.data() + 4, LM_LOCK);
  lm_put_u16(out.data() + 8, uint16_t(status));
  lm_put_u32(out.data() + 12, clock);
  lm_put_u16(out.data() + 16, uint16_t(count));
  for (int i = 0; i < count; i++) {
    lm_put_u16(out.data() + 20 + 8 * i, uint16_t(files[i].file_id));
    lm_put_u32(out.data() + 24 + 8 * i, files[i].change_time);
  }
  return LM_OK;
}

int lm_encode_lock_reply_recover(const std::string& recover_path, uint32_t clock,
                                 std::vector<uint8_t>& out) {
  if (recover_path.size() >= LM_LOG_NAME_SIZE) return LM_E_TOO_LONG;
  size_t path = (recover_path.size() + 1 + 3) & ~size_t(3);
  size_t size = LM_LOCK_REPLY_FIXED + path;
  out.assign(size, 0);
  lm_put_u32(out.data(), uint32_t(size - 4));
  lm_put_u32(out.data() + 4, LM_LOCK);
  lm_put_u16(out.data() + 8, uint16_t(int16_t(LM_ST_RECOVER)));
  lm_put_u32(out.data() + 12, clock);
  memcpy(out.data() + 20, recover_path.data(), recover_path.size());
  return LM_OK;
}

namespace {

int lm__reply_header(const uint8_t* f, size_t len, uint32_t type, size_t min_size) {
  if (len < 8) return LM_E_TRUNCATED;
  if (uint64_t(lm_get_u32(f)) + 4 != len) return LM_E_FORMAT;
  if (lm_get_u32(f + 4) != type) return LM_E_FORMAT;
  if (len < min_size) return LM_E_TRUNCATED;
  return LM_OK;
}

}  // namespace

int lm_decode_hello_reply(const uint8_t* f, size_t len, lm_hello_reply& out) {
  int rc = lm__reply_header(f, len, LM_HELLO, LM_HELLO_REPLY_SIZE);
  if (rc != LM_OK) return rc;
  if (len != LM_HELLO_REPLY_SIZE) return LM_E_TOO_LONG;
  out.status = lm_get_i16(f + 8);
  out.slot = lm_get_i16(f + 10);
  return LM_OK;
}

int lm_decode_open_reply(const uint8_t* f, size_t len, lm_open_reply& out) {
  int rc = lm__reply_header(f, len, LM_OPEN, 10);
  if (rc != LM_OK) return rc;
  out = lm_open_reply{};
  out.status = lm_get_i16(f + 8);
  if (len < LM_OPEN_REPLY_FIXED) return LM_E_TRUNCATED;
  if ((len - LM_OPEN_REPLY_FIXED) % 2 != 0) return LM_E_FORMAT;
  if (out.status == LM_ST_RECOVER &&
      (rc = lm__get_text(f + 10, LM_REPLY_PATH_SIZE, out.recover_path)) != LM_OK)
    return rc;
  out.duty = lm_get_i16(f + 1036);
  size_t n = (len - LM_OPEN_REPLY_FIXED) / 2;
  out.ids.resize(n);
  for (size_t i = 0; i < n; i++) out.ids[i] = lm_get_i16(f + 1040 + 2 * i);
  return LM_OK;
}

int lm_decode_lock_reply(const uint8_t* f, size_t len, lm_lock_reply& out) {
  int rc = lm__reply_header(f, len, LM_LOCK, LM_LOCK_REPLY_FIXED);
  if (rc != LM_OK) return rc;
  out = lm_lock_reply{};
  out.status = lm_get_i16(f + 8);
  out.clock = lm_get_u32(f + 12);
  if (out.status == LM_ST_RECOVER) return lm__get_text(f + 20, len - 20, out.recover_path);
  int m = lm_get_i16(f + 16);
  if (m < 0) return LM_E_FORMAT;
  size_t want = LM_LOCK_REPLY_FIXED + 8 * size_t(m);
  if (len != want) return len < want ? LM_E_TRUNCATED : LM_E_TOO_LONG;
  out.files.resize(size_t(m));
  for (int i = 0; i < m; i++) {
    out.files[i].file_id = lm_get_i16(f + 20 + 8 * i);
    out.files[i].change_time = lm_get_u32(f + 24 + 8 * i);
  }
  return LM_OK;
}
