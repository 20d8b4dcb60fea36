// sum_stream_policy_stubs.cpp - temporary stub of a stream's policies in
// context, until the streams' library lands with the policy table.  Only
// "POLICY_CHSTREAM_UNRESTRICTED" (13) is known; its value is the stream's
// process variable of that name, so a stream without one reads "not set".
#include "sum/sum_stream.h"
#include "sum_int_error.h"
#include "sum_stream_policy.h"

int sum_stream_policy_in_context(const SUM_Stream& stream, int policy, SUM_String& value) {
  if (stream.is_null()) return SUM_LOG_INT_ERROR();
  if (policy != 13) return SUM_NOT_FOUND;
  int exists = 0;
  int st = stream.pvar_exists("POLICY_CHSTREAM_UNRESTRICTED", exists);
  if (st) return st;
  if (!exists) return SUM_NOT_FOUND;
  return stream.pvar("POLICY_CHSTREAM_UNRESTRICTED", value);
}
