// sum_stream_policy.h - a stream's policy value in context, as deliver,
// rebase and baseline promotion ask for it, and the completion of policies
// 4 and 5 from the variables older project repositories keep them in.
#pragma once

#include "sum/sum_lists.h"
#include "sum/sum_string.h"

class SUM_Stream;
class SUM_Project;

// The value of the stream's policy (policy table number) in force
// (SUM_Stream::policy_in_context); 1002 when it is not known here.
int sum_stream_policy_in_context(const SUM_Stream& stream, int policy, SUM_String& value);

// Policies 4 and 5 from the project's own variables: one missing from the
// list is appended ("ENABLED" for "True", else "DISABLED"); one listed
// "DISABLED" takes the variable's value.
int sum_utl_check_project_policy_pvars(const SUM_Project& project, SUM_PolicyList& list);
