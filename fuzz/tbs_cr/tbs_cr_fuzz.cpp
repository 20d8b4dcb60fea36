// Harness for the configuration-record readers: the input is a record body
// as the repository stores it, read whole (onto the heap and into one
// block) and through the XDR stream.  A
// decode that succeeds must encode to bytes that decode and encode again
// unchanged (padding bytes are not read, so the input itself may differ);
// one that fails leaves nothing allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ks/stg.h"
#include "tbs/cr.h"

namespace {

// Whether the two records encode to the same bytes.
bool same_encoding(const tbs_cr_t& x, const tbs_cr_t& y) {
  void *a = nullptr, *b = nullptr;
  size_t la = 0, lb = 0;
  const bool same = tbs_cr_encode(&x, &a, &la) == 0 && tbs_cr_encode(&y, &b, &lb) == 0 &&
                    la == lb && std::memcmp(a, b, la) == 0;
  stg_free(a);
  stg_free(b);
  return same;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The builder's decode of the head alone: it takes what the whole decode
  // takes, and a failed one leaves nothing allocated.
  tbs_cr_t head;
  const int head_st = tbs_cr_decode_builder(data, size, &head);
  if (head_st != 0 && (head.user || head.group || head.host)) std::abort();
  // The XDR stream's decode takes and refuses what the whole-record decode
  // does, and reads the same record.
  tbs_cr_t streamed{};
  xdrstg_t* x = xdrstg_create_decode_buf(data, size);
  int stream_ok = x && tbs_xdr_cr(x, &streamed);
  if (stream_ok && xdrstg_remaining(x) != 0) {
    tbs_cr_free(&streamed);
    stream_ok = 0;
  }
  if (x) xdrstg_destroy(x);
  // The decode into one block of the size asked for takes and refuses the
  // same; its record is compared below.
  const size_t block_size = tbs_cr_decode_block_size(size);
  void* block = std::malloc(block_size ? block_size : 1);
  if (!block) return 0;
  tbs_cr_t in_block;
  const int block_st = tbs_cr_decode_in(data, size, &in_block, block, block_size);
  tbs_cr_t cr;
  if (tbs_cr_decode(data, size, &cr) != 0) {
    if (cr.user || cr.mfs_objs || cr.scripts || stream_ok || block_st != 1001 || in_block.user)
      std::abort();
    std::free(block);
    tbs_cr_free(&head);
    return 0;
  }
  if (!stream_ok || block_st != 0) std::abort();
  if (!same_encoding(in_block, cr) || !same_encoding(streamed, cr)) std::abort();
  std::free(block);
  tbs_cr_free(&streamed);
  auto same = [](const char* a, const char* b) {
    return (!a && !b) || (a && b && !std::strcmp(a, b));
  };
  if (head_st != 0 || !same(head.user, cr.user) || !same(head.group, cr.group) ||
      !same(head.host, cr.host))
    std::abort();
  tbs_cr_free(&head);
  void* buf = nullptr;
  size_t len = 0;
  if (tbs_cr_encode(&cr, &buf, &len) != 0 || len != size) std::abort();
  tbs_cr_t again;
  if (tbs_cr_decode(buf, len, &again) != 0) std::abort();
  void* buf2 = nullptr;
  size_t len2 = 0;
  if (tbs_cr_encode(&again, &buf2, &len2) != 0 || len2 != len || std::memcmp(buf, buf2, len) != 0)
    std::abort();
  stg_free(buf);
  stg_free(buf2);
  tbs_cr_free(&again);
  tbs_cr_free(&cr);
  return 0;
}
