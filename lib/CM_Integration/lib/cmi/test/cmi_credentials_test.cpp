// Provider credentials: the cache keeps the first entry until cleared, the
// registered callback is asked with the retry count, a cancel and a missing
// callback answer as the callers expect, and nothing leaves memory.

#include "cmi/cmi_provider_credentials.h"

#include <gtest/gtest.h>

#include "cmi/cmi_status.h"
#include "cmi_plugin_fixture.h"

namespace {

using namespace cmitest;

struct Answer {
  int cancel = 0;
  bool store = true;
  std::string user = "alice";
  std::string password = "pw-9f3";
  int seen_retry = -1;
  std::string seen_provider, seen_context;
};

void answer(Cmi_LoginCB& cb, int& cancel) {
  auto* a = static_cast<Answer*>(cb.get_context());
  const CMI_Provider_Credentials& creds = cb.get_credentials();
  a->seen_retry = creds.get_retry();
  a->seen_provider = creds.get_provider_name();
  a->seen_context = creds.get_context();
  if (a->store)
    CMI_Provider_Credentials(creds.get_provider_name(), creds.get_context())
        .set_credentials(a->user, a->password);
  cancel = a->cancel;
}

TEST(CmiCredentials, CacheKeepsTheFirstEntryUntilCleared) {
  CMI_Provider_Credentials c("pA", "{\"url\":\"u\"}");
  EXPECT_EQ(c.get_credentials(), CMI_Provider_Credentials::UserPassword("", ""));
  EXPECT_EQ(c.get_user_name(), "");
  c.set_credentials("A", "pa");
  c.set_credentials("B", "pb");
  EXPECT_EQ(c.get_credentials(), CMI_Provider_Credentials::UserPassword("A", "pa"));
  c.clear_credentials();
  c.clear_credentials();  // nothing there: no effect
  EXPECT_EQ(c.get_user_name(), "");
  c.set_credentials("B", "pb");
  EXPECT_EQ(c.get_user_name(), "B");
  EXPECT_EQ(CMI_Provider_Credentials::credentials.at("pA").first, "{\"url\":\"u\"}");
  c.clear_credentials();

  CMI_Provider_Credentials same("pA", "other"), other("pB", "{\"url\":\"u\"}");
  EXPECT_TRUE(c == same);
  EXPECT_TRUE(c != other);
  c.increment_retry();
  c.increment_retry();
  EXPECT_EQ(c.get_retry(), 2);
  CMI_Provider_Credentials copy(c);
  EXPECT_EQ(copy.get_retry(), 2);
  copy.reset_retry();
  EXPECT_EQ(copy.get_retry(), 0);
}

TEST(CmiCredentials, CallbackSeesTheRetryCountAndFillsTheCache) {
  std::string got = in_child([] {
    TempHome home;
    TraceCapture trace(5);
    Answer a;
    Cmi_Callbacks::set_login_callbacks(Cmi_LoginCB(answer, &a));
    CMI_Provider_Credentials c("p1", "{\"url\":\"u\"}");
    c.increment_retry();
    std::string r = std::to_string(c.lookup_creds_from_tvrc_callback());
    r += "|" + std::to_string(a.seen_retry) + "|" + a.seen_provider + "|" + a.seen_context + "|" +
         c.get_user_name() + "|" + c.get_credentials().second;
    Cmi_LoginCB back;
    Cmi_Callbacks::get_login_callbacks(back);
    r += back.get_context() == &a ? "|same" : "|other";
    // The trace names the user and provider only; the password stays in memory.
    r +=
        trace.all().find("Callback USER =\"alice\"") != std::string::npos ? "|traced" : "|untraced";
    r += trace.all().find("pw-9f3") == std::string::npos ? "|masked" : "|LEAK";
    r += home.log_text().find("pw-9f3") == std::string::npos ? "|" : "|LEAK";
    return r;
  });
  EXPECT_EQ(got, "0|1|p1|{\"url\":\"u\"}|alice|pw-9f3|same|traced|masked|");
}

TEST(CmiCredentials, CancelAndMissingCallback) {
  std::string got = in_child([] {
    TempHome home;
    MessageCapture msgs;
    Answer a;
    a.cancel = 1;
    Cmi_Callbacks::set_login_callbacks(Cmi_LoginCB(answer, &a));
    CMI_Provider_Credentials c("p1", "ctx");
    std::string r = std::to_string(c.lookup_creds_from_tvrc_callback());
    r += "|" + msgs.all() + "|";
    Cmi_Callbacks::set_login_callbacks(Cmi_LoginCB());
    r += std::to_string(c.lookup_creds_from_tvrc_callback()) + "|";
    std::string errs = home.int_error_text();
    size_t lines = 0;
    for (char ch : errs) lines += ch == '\n';
    return r + std::to_string(lines);
  });
  EXPECT_EQ(got, "200001|6:CM Provider login was cancelled by the user.\n|1072|1");
}

TEST(CmiCredentials, CallbackThatSetsNothingGivesEmptyTexts) {
  std::string got = in_child([] {
    TempHome home;
    Answer a;
    a.store = false;
    Cmi_Callbacks::set_login_callbacks(Cmi_LoginCB(answer, &a));
    CMI_Provider_Credentials c("p2", "ctx");
    int st = c.lookup_creds_from_tvrc_callback();
    auto pair = c.get_credentials();
    return std::to_string(st) + "|" + pair.first + "|" + pair.second + "|" + c.get_provider_name();
  });
  EXPECT_EQ(got, "0|||p2");
}

TEST(CmiCredentials, InvokeOnANullCallback) {
  Cmi_LoginCB none;
  EXPECT_TRUE(none.is_null());
  EXPECT_EQ(none.invoke(CMI_Provider_Credentials("p", "c")), 0);
  EXPECT_EQ(none.get_credentials().get_provider_name(), "");
  Answer a;
  a.cancel = 3;
  a.store = false;
  Cmi_LoginCB cb(answer, &a);
  EXPECT_FALSE(cb.is_null());
  EXPECT_EQ(cb.invoke(CMI_Provider_Credentials("p", "c")), 3);
  EXPECT_EQ(cb.get_credentials().get_provider_name(), "p");
}

}  // namespace
