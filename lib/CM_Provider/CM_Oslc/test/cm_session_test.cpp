// The session and the query cache without a server: cookie jars by key in
// the web back end, deep copies, link lookups, and the paging arithmetic.

#include "cmoslc/cm_session.h"

#include <gtest/gtest.h>

#include "cm_test_util.h"
#include "cmoslc/cm_framework.h"
#include "ks/sysutl.h"

namespace {

using namespace cmtest;

class SessionTestFactory : public CM_OslcHandlerFactory {
 public:
  CM_OslcGetTask* createGetRequestHandler() override { return nullptr; }
  CM_OslcSetTask* createSetRequestHandler() override { return nullptr; }
  CM_OslcHandlerFactory* clone() override { return new SessionTestFactory; }
};

std::unique_ptr<CM_ProvConfig> session_config(const std::string& key) {
  auto c = std::make_unique<CM_ProvConfig>();
  c->provider_key = key;
  c->user_record_type = "OVUser";
  c->base_url = "http://h";
  c->view_type_links["base"] = CM_XmlTag(cm_ns_oslc_cm(), "tracksChangeSet");
  c->view_type_links["wkf"] = CM_XmlTag(cm_ns_oslc_cm(), "other");
  c->factory = std::make_unique<SessionTestFactory>();
  return c;
}

std::string cm_session__b64(const std::string& text) {
  char* b = cm_base64_encode(text.c_str());
  std::string out = b;
  delete[] b;
  return out;
}

TEST(CmSession, WebBackEndKeepsCookiesPerUser) {
  Homes homes;
  ks_set_web_gui(1);
  auto c = session_config("p\\d\\u");
  CM_Session none, alice, bob;
  for (CM_Session* s : {&none, &alice, &bob}) ASSERT_EQ(s->Init_server_config(c.get()), 0);
  // No user yet: nothing is stored under a key every user would share.
  EXPECT_EQ(none.UpdateCookie("S=none"), 0);
  EXPECT_EQ(none.GetCookie(), "");
  none.init_web_creds("", "");
  EXPECT_EQ(none.UpdateCookie("S=empty"), 0);
  EXPECT_EQ(none.GetCookie(), "");
  alice.init_web_creds(cm_session__b64("alice"), cm_session__b64("pw"));
  bob.init_web_creds(cm_session__b64("bob"), cm_session__b64("pw"));
  EXPECT_EQ(alice.UpdateCookie("S=a"), 0);
  EXPECT_EQ(bob.UpdateCookie("S=b"), 0);
  EXPECT_EQ(alice.GetCookie(), "S=a");
  EXPECT_EQ(bob.GetCookie(), "S=b");
  EXPECT_EQ(none.GetCookie(), "");
  ks_set_web_gui(0);
  EXPECT_FALSE(fs::exists(homes.cmi() / "CookieJar"));
}

TEST(CmSession, CopiesOwnTheirJarAndFactory) {
  Homes homes;
  auto c = session_config("p\\d\\u");
  auto original = std::make_unique<CM_Session>();
  ASSERT_EQ(original->Init_server_config(c.get()), 0);
  original->init_web_creds(cm_session__b64("user"), cm_session__b64("pw"));
  EXPECT_EQ(original->UpdateCookie("S=1"), 0);
  EXPECT_TRUE(fs::exists(homes.cmi() / "CookieJar/p/d/u"));
  CM_Session copy(*original);
  original.reset();
  ASSERT_NE(copy.factory(), nullptr);
  std::unique_ptr<CM_OslcHandlerFactory> f(copy.factory()->clone());
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(copy.GetCookie(), "S=1");
  EXPECT_EQ(copy.GetUser(), "user");
  EXPECT_EQ(copy.GetPassword(), "pw");
  EXPECT_EQ(copy.get_view_type_by_link(CM_XmlTag(cm_ns_oslc_cm(), "tracksChangeSet")), "base");
  // Two view types on one tag: ambiguous, no view type.
  auto same = session_config("q");
  same->view_type_links["wkf"] = same->view_type_links["base"];
  CM_Session s;
  ASSERT_EQ(s.Init_server_config(same.get()), 0);
  EXPECT_EQ(s.get_view_type_by_link(CM_XmlTag(cm_ns_oslc_cm(), "tracksChangeSet")), "");
  // Without a stored credential nothing is written.
  EXPECT_EQ(s.update_creds(cm_session__b64("user"), cm_session__b64("pw")), 10005);
  EXPECT_FALSE(fs::exists(homes.cmi() / "OVUser"));
  EXPECT_EQ(s.Init_server_config(nullptr), 10004);
}

TEST(CmQueryCache, PagesEndWithoutAnEmptyPage) {
  struct Case {
    int records, page;
    std::vector<size_t> pages;
  } cases[] = {{250, 100, {100, 100, 50}}, {200, 100, {100, 100}}, {0, 100, {0}}};
  for (const Case& c : cases) {
    CM_OslcQueryCache cache;
    for (int i = 0; i < c.records; ++i) cache.append({{"taskid", std::to_string(i)}});
    std::vector<size_t> pages;
    for (;;) {
      pages.push_back(cache.get_next(c.page).size());
      if (!cache.incrementCursorBy(c.page) || pages.size() > 10) break;
    }
    EXPECT_EQ(pages, c.pages) << c.records << "/" << c.page;
  }
}

}  // namespace
