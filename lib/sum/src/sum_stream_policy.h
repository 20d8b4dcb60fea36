// sum_stream_policy.h - a stream's policy value in context, as baseline
// promotion asks for it.  A stub beside the streams' future library (see
// sum_stream_policy_stubs.cpp).
#pragma once

#include "sum/sum_string.h"

class SUM_Stream;

// The value of the stream's policy (policy table number); 1002 when the
// policy is not set or not known here.
int sum_stream_policy_in_context(const SUM_Stream& stream, int policy, SUM_String& value);
