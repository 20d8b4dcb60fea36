// cmi_query_stub.cpp - named stub of the integration layer's task query:
// until the query lands no branch type has an integration context.
#include "cmi/cmi_query.h"
#include "cmi/cmi_status.h"

extern "C" int cmi_query(struct vob_vob_h_t_struct*, uint32_t, int32_t, const char*,
                         cmi_query_result_t** results, void**, void**, int32_t* count, int32_t) {
  if (results) *results = nullptr;
  if (count) *count = 0;
  return CMI_ST_NO_PROVIDER;  // no integration context
}
