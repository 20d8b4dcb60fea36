// Harness for server answers: an error body read as JSON or RDF/XML under
// both OSLC core versions, and the response document written around it.
#include <cstdint>
#include <string>

#include "cmoslc/cm_response.h"
#include "cmoslc/cm_rest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  for (const char* version : {"2.0", "1.0"}) {
    std::string error;
    CM_RestUri::get_server_error(body, error, version);
    CM_Response response;
    response.status = 10009;
    response.set_error_message(error);
    (void)response.get_JSON_string();
  }
  return 0;
}
