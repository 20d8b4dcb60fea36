// Directory comparison: sessions over real listing files and the difference
// stream they give.
#include "ddiff_fixture.h"

#include <ks/imsg.h>

namespace {

struct CompareCase {
  const char* what;
  std::vector<std::vector<std::string>> listings;  // base first
  bool identical;
  std::vector<std::string> stream;
  bool warns_multiple_names;
};

}  // namespace

TEST_F(DdiffTest, ComparisonGivesTheExpectedStream) {
  const CompareCase cases[] = {
      {"same entries in another order are identical",
       {{"a=1", "b=2", "c=3"}, {"c=3", "a=1", "b=2"}},
       true,
       {},
       false},
      {"rename, addition and removal",
       {{"a=1", "b=2", "c=3"}, {"a=1", "x=2", "d=4"}},
       false,
       {"U a @1", "N b->x @1", "D c @1", "A d @1"},
       false},
      {"same name holding another object is replaced",
       {{"a=1"}, {"a=2"}},
       false,
       {"X a @1"},
       false},
      {"rename in directory 2 only is one rename",
       {{"a=1", "b=2"}, {"a=1", "b=2"}, {"a=1", "c=2"}},
       false,
       {"U a @1", "U a @2", "U b @1", "N b->c @2"},
       false},
      {"three directories, rename in 1 and addition in 2",
       {{"a=1", "b=2"}, {"a=1", "c=2"}, {"a=1", "b=2", "d=3"}},
       false,
       {"U a @1", "U a @2", "N b->c @1", "U b @2", "A d @2"},
       false},
      {"both later directories remove",
       {{"a=1", "k=9"}, {"k=9"}, {"k=9"}},
       false,
       {"U k @1", "U k @2", "D a @1", "D a @2"},
       false},
      {"one object under two names in the base warns",
       {{"a=1", "b=1"}, {"c=1"}},
       false,
       {"N a->c @1", "D b @1"},
       true},
      {"a name held twice by one listing is not identical",
       {{"a=1", "a=1"}, {"b=2", "b=2"}},
       false,
       {},
       true},
      {"new name sorting first, removed in the other directory: both reported",
       {{"z=1"}, {"b=1"}, {}},
       false,
       {"N z->b @1", "D z @2"},
       false},
      {"new name sorting first, renamed and removed elsewhere: reported in order",
       {{"z=1"}, {"b=1"}, {"c=1"}, {}},
       false,
       {"N z->b @1", "N z->c @2", "D z @3"},
       false},
      {"new name sorting first in directory 2",
       {{"z=1"}, {}, {"b=1"}},
       false,
       {"D z @1", "N z->b @2"},
       false},
      {"empty listings are identical", {{}, {}, {}}, true, {}, false},
      {"everything added", {{}, {"x=1", "y=2"}}, false, {"A x @1", "A y @1"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    std::vector<std::string> paths;
    for (size_t i = 0; i < c.listings.size(); ++i)
      paths.push_back(write_listing("dir" + std::to_string(i), c.listings[i]));
    std::vector<char*> argv;
    for (auto& p : paths) argv.push_back(p.data());

    ddiff_session_t* s = nullptr;
    char** names = nullptr;
    ASSERT_EQ(ddiff_create_session(int(argv.size()), argv.data(), &names, &s), 0);
    for (size_t i = 0; i < paths.size(); ++i)
      EXPECT_STREQ(names[i], ("dir" + std::to_string(i)).c_str());
    int identical = -1;
    ASSERT_EQ(ddiff_compare(s, &identical), 0);
    EXPECT_EQ(identical, c.identical ? 1 : 0);
    EXPECT_EQ(printed(msg_text(DDIFF_MSG_MULTIPLE_NAMES)), c.warns_multiple_names);

    if (!c.identical && c.stream.empty()) {  // a case expected to break the stream
      ddiff_destroy_session(s);
      continue;
    }
    // The stream can be walked twice with the same result.
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(ddiff_init_diff_stream(s), 0);
      std::vector<std::string> got;
      for (int guard = 0; guard < 100; ++guard) {
        int end = 0;
        ddiff_diff_t d{};
        ASSERT_EQ(ddiff_get_next_diff(s, &end, &d), 0);
        if (end) break;
        got.push_back(show_diff(d));
      }
      // Identical listings stream only unchanged entries.
      if (c.identical) {
        for (const auto& g : got) EXPECT_EQ(g[0], 'U') << g;
      } else {
        EXPECT_EQ(got, c.stream);
      }
    }
    ddiff_destroy_session(s);
  }
}

TEST_F(DdiffTest, OneNameTwiceInAListingBreaksTheStreamWithMessage5) {
  std::string base = write_listing("base", {"a=1", "a=2"});
  std::string other = write_listing("other", {"b=3"});
  char* argv[] = {base.data(), other.data()};
  ddiff_session_t* s = nullptr;
  ASSERT_EQ(ddiff_create_session(2, argv, nullptr, &s), 0);
  int identical = -1;
  ASSERT_EQ(ddiff_compare(s, &identical), 0);
  ASSERT_EQ(ddiff_init_diff_stream(s), 0);
  int end = 0;
  ddiff_diff_t d{};
  EXPECT_EQ(ddiff_get_next_diff(s, &end, &d), 1);
  EXPECT_TRUE(printed(msg_text(DDIFF_MSG_UNEXPECTED)));
  ddiff_destroy_session(s);
}

TEST_F(DdiffTest, SessionRefusesTooFewListings) {
  std::string base = write_listing("base", {"a=1"});
  char* argv[] = {base.data()};
  ddiff_session_t* s = reinterpret_cast<ddiff_session_t*>(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ddiff_create_session(1, argv, nullptr, &s), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "not enough dir-files to perform comparison!\n");
  EXPECT_EQ(s, nullptr);
}

TEST_F(DdiffTest, SessionFailsOnUnreadableListings) {
  struct Case {
    const char* what;
    std::string bytes;  // empty: the file does not exist
    std::vector<int> messages;
  } cases[] = {
      {"missing listing", "", {DDIFF_MSG_OPEN_TROUBLE}},
      {"not a listing", "plain text\n", {DDIFF_MSG_NOT_CODED, DDIFF_MSG_OPEN_TROUBLE}},
      {"negative length",
       "DDIFF_Format: 1\n1:n \n1:a 1:1 1:0 0: 0: 0: \n-7:b 1:2 1:0 0: 0: 0: \n",
       {DDIFF_MSG_BAD_STRING, DDIFF_MSG_READ_TROUBLE}},
      {"over-long length",
       "DDIFF_Format: 1\n1:n \n5000:b 1:2 1:0 0: 0: 0: \n",
       {DDIFF_MSG_BAD_STRING, DDIFF_MSG_READ_TROUBLE}},
      {"truncated",
       "DDIFF_Format: 1\n1:n \n1:a 1:1 1:0 0: 0: 0: \n1:b 1:2 1:",
       {DDIFF_MSG_BAD_STRING, DDIFF_MSG_READ_TROUBLE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    std::string good = write_listing("good", {"a=1"});
    std::string bad = c.bytes.empty() ? path("missing") : write_raw("bad", c.bytes);
    char* argv[] = {good.data(), bad.data()};
    ddiff_session_t* s = nullptr;
    char** names = nullptr;
    EXPECT_EQ(ddiff_create_session(2, argv, &names, &s), 1);
    EXPECT_EQ(s, nullptr);
    for (int m : c.messages) EXPECT_TRUE(printed(msg_text(m))) << msg_text(m);
    EXPECT_TRUE(printed(bad));
  }
}

TEST_F(DdiffTest, TraceLevel3ShowsEntriesAndDifferences) {
  std::string base = write_listing("base", {"a=1", "b=2"});
  std::string other = write_listing("other", {"c=1", "b=2"});
  char* argv[] = {base.data(), other.data()};
  int verbosity = imsg_get_desired_verbosity();
  imsg_set_desired_verbosity(3);
  imsg_set_trace("ddiff", 3);
  ddiff_session_t* s = nullptr;
  ASSERT_EQ(ddiff_create_session(2, argv, nullptr, &s), 0);
  int identical = 0;
  ddiff_compare(s, &identical);
  ddiff_init_diff_stream(s);
  int end = 0;
  ddiff_diff_t d{};
  while (ddiff_get_next_diff(s, &end, &d) == 0 && !end) {
  }
  ddiff_destroy_session(s);
  imsg_set_trace("ddiff", 0);
  imsg_set_desired_verbosity(verbosity);

  EXPECT_TRUE(printed("---------Entries-----------\n"));
  EXPECT_TRUE(printed("E[0]: b 2 (0) (0)\n"));
  EXPECT_TRUE(printed("DDIFF_UNCHANGED b @ 0 2 (1) @ 1\n"));
  EXPECT_TRUE(printed("DDIFF_DRENAME a @ 2 -> c @ 3 1 (1)\n"));
}
