// Harness for the work-item server's answers: a work item with its link
// statements, and a query's results.
#include <cstdint>
#include <string>

#include "cm_frw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  CM_FRWOslcGet get;
  get.SetAddress("http://h/w/1");
  if (get.ParseBody(body) == 0) {
    std::string text;
    get.GetFieldValue(cm_tag_oslc_cm_status(), text);
    CM_LinkMap links;
    get.GetLinksValues(links, text);
  }
  CM_XmlParser parser(body);
  CM_OslcQueryCache cache;
  std::string error;
  CM_FRWOslcQuery::parse_results(parser, cache, error);
  return 0;
}
