// Harness for the registry service's record reader (tvrgyd's requests).
// A record it accepts has exactly the bytes its items write back, and a
// request it passes as well-formed gives every argument its call takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "os/bytes.h"
#include "rgy_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rgy::wire;
  Record r;
  std::string why;
  if (read_record(data, size, kRequestCap, &r, &why) != 0) {
    if (why.empty()) abort();  // every refusal says why
    return 0;
  }
  if (size > kHeadSize + kRequestCap) abort();
  // The items written back give the same bytes.
  std::string body;
  for (const Item& item : r.items) {
    char len[4];
    os_put_le32(len, item.null ? kNull : static_cast<uint32_t>(item.bytes.size()));
    body.append(len, 4);
    if (!item.null) body += item.bytes;
  }
  if (body != std::string(reinterpret_cast<const char*>(data) + kHeadSize, size - kHeadSize))
    abort();
  if (check_request(r, &why) != 0) {
    if (why.empty()) abort();
    return 0;
  }
  // An entry that passed is one the store would keep: written back, it
  // reads the same.
  if (r.word == kAdd || r.word == kRemoveEntry) {
    rgy_entry_s e, again;
    if (get_entry(r, 1, &e, &why) != 0) abort();
    std::string bytes = Writer(r.word).i32(0).entry(e).finish();
    Record back;
    if (read_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kRequestCap,
                    &back, &why) != 0 ||
        get_entry(back, 1, &again, &why) != 0 || again.present != e.present)
      abort();
    for (int f = 1; f <= RGY_F_MAX; f++)
      if (again.f[f] != e.f[f]) abort();
  }
  return 0;
}
