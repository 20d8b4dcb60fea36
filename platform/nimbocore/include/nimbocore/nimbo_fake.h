/*
 * nimbocore/nimbo_fake.h - scripting the tracking-integration core in
 * tests: the answer of each call by its name ("ChkForOstrovaSupport",
 * "SUM2OV_ActDestroy", "DoOVActionAfterChact_IsPolicyEnabled", ...), and
 * the record of the calls made, one line each: the name, then the
 * arguments, each after a "|".  A policy's IsPolicyEnabled answer "on" is
 * set with nimbo_fake_set_policy; OKToDestroyAct's answer with
 * nimbo_fake_set_ok_to_destroy.  Process-wide, one caller at a time.
 */
#ifndef NIMBOCORE_NIMBO_FAKE_H
#define NIMBOCORE_NIMBO_FAKE_H

#include <string>
#include <vector>

// Back to the product-less answers, with no calls recorded.
void nimbo_fake_reset();
// The status the named call answers from now on.
void nimbo_fake_set_status(const std::string& call, int status);
// Turns a policy on or off: "DoOVActionBeforeChact", "DoOVActionAfterChact"
// or "DoOVTransAfterChact".
void nimbo_fake_set_policy(const std::string& policy, int on);
void nimbo_fake_set_ok_to_destroy(int ok);
void nimbo_fake_set_connection(const std::string& user_db, const std::string& connection);
// What GetOVActivityTVDataBeforeStartWork fills when it is scripted to
// answer 0 (each an object's selector or a view tag; "" leaves it empty).
void nimbo_fake_set_start_work_data(const std::string& project, const std::string& activity,
                                    const std::string& stream, const std::string& view);
// For the core's other modules: whether a status is scripted for the call
// (then *status holds it), and the record of one call.
bool nimbo_fake_scripted(const std::string& call, int* status);
void nimbo_fake_record(const std::string& call, const std::vector<std::string>& args);
// A call's answer: the scripted status, else `fallback` (a failure with
// the not-installed message); the call is recorded either way.
int nimbo_fake_answer(const std::string& call, const std::vector<std::string>& args, int fallback);
// What nimbo_fake_set_start_work_data set (four texts).
const std::vector<std::string>& nimbo_fake_start_work_data();
// The calls made since the last reset, oldest first.
const std::vector<std::string>& nimbo_fake_calls();

#endif /* NIMBOCORE_NIMBO_FAKE_H */
