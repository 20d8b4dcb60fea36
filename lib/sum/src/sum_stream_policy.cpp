// sum_stream_policy.cpp - a stream's policy value in context: the stream's
// own value where the policy is one a stream carries and the project leaves
// it to the streams (or the stream keeps one), else the project's.  Values
// live in process variables named by the policy's stored name.
#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sum_int_error.h"
#include "sum_stream_policy.h"

namespace {

// The holder's value of the named variable; 1002 when it has none.
int stored_value(const SUM_ActivityBase& holder, const char* pvar, SUM_String& value) {
  int exists = 0;
  int st = holder.pvar_exists(pvar, exists);
  if (st) return st;
  if (!exists) return SUM_NOT_FOUND;
  st = holder.pvar(pvar, value);
  if (st) return st;
  return value.IsEmpty() ? SUM_NOT_FOUND : 0;
}

}  // namespace

int sum_stream_policy_in_context(const SUM_Stream& stream, int policy, SUM_String& value) {
  if (stream.is_null()) return SUM_LOG_INT_ERROR();
  if (policy < 0 || policy >= SUM_POLICY_COUNT) return SUM_NOT_FOUND;
  SUM_Policy p(policy);
  SUM_String pvar = p.pvar_name();
  SUM_String own;
  int own_st = SUM_NOT_FOUND;
  if (p.obj_type() == SUM_POLICY_PROJECT_STREAM) {
    own_st = stored_value(stream, pvar, own);
    if (own_st != 0 && own_st != SUM_NOT_FOUND) return own_st;
  }
  SUM_Project project;
  SUM_String shared;
  int proj_st = stream.project(project);
  if (proj_st == 0) proj_st = stored_value(project, pvar, shared);
  if (proj_st != 0 && proj_st != SUM_NOT_FOUND && own_st != 0) return proj_st;
  // "ENABLED_BY_STREAM" hands the decision to each stream's own value.
  if (proj_st == 0 && !(shared == "ENABLED_BY_STREAM")) {
    value = shared;
    return 0;
  }
  if (own_st == 0) {
    value = own;
    return 0;
  }
  return SUM_NOT_FOUND;
}
