// Harness for a tracking-product record answer: the record's path, its
// fields, its stable URI and its reified links, as a read and a commit
// take them.
#include <cstdint>
#include <string>

#include "cm_ov.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CM_OVOslcGet get;
  if (get.ParseBody(std::string(reinterpret_cast<const char*>(data), size)) != 0) return 0;
  std::string text;
  get.GetStableId(text);
  get.GetFieldValue(cm_tag_ov_State(), text);
  get.GetFieldValue(cm_tag_ov_Owner(), text);
  CM_LinkMap links;
  get.GetLinksValues(links, text);
  return 0;
}
