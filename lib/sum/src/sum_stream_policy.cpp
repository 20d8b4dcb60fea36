// sum_stream_policy.cpp - a stream's policy value in context for deliver,
// rebase and baseline promotion: the value SUM_Stream::policy_in_context
// gives, read from the stored policy documents.
#include "sum_stream_policy.h"

#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sum_int_error.h"

int sum_stream_policy_in_context(const SUM_Stream& stream, int policy, SUM_String& value) {
  if (stream.is_null()) return SUM_LOG_INT_ERROR();
  // An identifier outside the table is no policy of this stream.
  if (policy < 0 || policy >= SUM_POLICY_COUNT) return SUM_NOT_FOUND;
  return stream.policy_in_context(policy, value);
}
