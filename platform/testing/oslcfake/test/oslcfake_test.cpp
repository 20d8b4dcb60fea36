// oslcfaked itself: the port on the pipe, answers from the queue, the log's
// form (raw target, headers in order, Authorization as a digest), HTTPS,
// the loopback rule and its ways of ending.

#include "testing/oslcfake.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "testing/support.h"

namespace {

using tv_testing::OslcFake;

size_t collect(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

// A plain request through libcurl: the status, the body into *body.
long fetch(const std::string& url, std::string* body, const std::string& ca = "",
           const std::string& post = "", curl_slist* headers = nullptr) {
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, body);
  if (!ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  if (!post.empty()) curl_easy_setopt(h, CURLOPT_POSTFIELDS, post.c_str());
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  long code = 0;
  if (curl_easy_perform(h) == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(h);
  return code;
}

TEST(OslcFake, AnswersFromTheQueueAndLogsEachRequest) {
  OslcFake fake;
  ASSERT_TRUE(fake.started());
  ASSERT_TRUE(fake.queue(201, {{"X-One", "1"}, {"Set-Cookie", "A=1; Path=/"}}, "first", 2));
  std::string body;
  curl_slist* hs = curl_slist_append(nullptr, "Authorization: Basic dTpw");
  hs = curl_slist_append(hs, "X-Test: yes");
  EXPECT_EQ(fetch(fake.base_url() + "/a%20b?x=1&y=%2F", &body, "", "payload", hs), 201);
  curl_slist_free_all(hs);
  EXPECT_EQ(body, "first");
  body.clear();
  EXPECT_EQ(fetch(fake.base_url() + "/again", &body), 201);
  body.clear();
  // Queue used up: the default answer.
  EXPECT_EQ(fetch(fake.base_url() + "/third", &body), 404);
  EXPECT_EQ(body, "nothing queued");

  auto log = fake.log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].target, "/a%20b?x=1&y=%2F");
  EXPECT_EQ(log[0].body, "payload");
  EXPECT_EQ(log[0].header("authorization"), OslcFake::digest("Basic dTpw"));
  EXPECT_EQ(log[0].header("X-Test"), "yes");
  EXPECT_EQ(log[0].headers.front().first, "Host");
  EXPECT_EQ(log[2].target, "/third");
  long conns = 0, reqs = 0;
  ASSERT_TRUE(fake.stats(conns, reqs));
  EXPECT_EQ(reqs, 3);
  EXPECT_EQ(fake.stop(), 0);  // SIGTERM is a clean end
}

TEST(OslcFake, ServesHttpsWithTheTestCertificate) {
  const std::string pki = tv_testing::oslc_pki_dir();
  OslcFake fake(pki + "/server.pem", pki + "/server.key");
  ASSERT_TRUE(fake.started());
  ASSERT_TRUE(fake.queue(200, {}, "secure"));
  std::string body;
  EXPECT_EQ(fetch(fake.base_url() + "/x", &body, pki + "/ca.pem"), 200);
  EXPECT_EQ(body, "secure");
}

TEST(OslcFake, RefusesAnythingButLoopbackAndEndsByItself) {
  tv_testing::TempDir dir("oslcfake");
  const std::string prog = tv_testing::test_bin_dir() + "/oslcfaked";
  auto r =
      tv_testing::run({prog, "--listen", "0.0.0.0:0", "--state", dir.str(), "--ready-fd", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("not a loopback address"), std::string::npos) << r.err;
  // The lifetime bound ends it without a signal.
  r = tv_testing::run({prog, "--listen", "127.0.0.1:0", "--state", dir.str(), "--ready-fd", "1",
                       "--lifetime", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_GT(std::atoi(r.out.c_str()), 0) << r.out;
}

}  // namespace
