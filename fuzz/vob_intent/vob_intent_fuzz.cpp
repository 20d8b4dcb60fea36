// The record a repository create or remove leaves while it works, as the
// next one reads it back from disk: whatever the bytes, a read either refuses
// them or yields a record whose storage is an absolute canonical path, and
// that record written out reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vob_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  vob_intent in;
  if (!vob__parse_intent(text, &in)) return 0;
  const std::string& s = in.storage;
  if (s.size() < 2 || s[0] != '/' || s.back() == '/' || s.find("//") != std::string::npos ||
      s.find("/../") != std::string::npos || s.find("/./") != std::string::npos ||
      s.compare(s.size() - 3, 3, "/..") == 0 || s.compare(s.size() - 2, 2, "/.") == 0)
    abort();
  vob_intent again;
  if (!vob__parse_intent(vob__intent_text(in), &again)) abort();
  if (again.op != in.op || again.tag != in.tag || again.storage != in.storage ||
      !tbs_uuid_eq(&again.replica, &in.replica) || !tbs_uuid_eq(&again.source, &in.source))
    abort();
  return 0;
}
