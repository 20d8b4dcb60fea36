// Directory merge: real listings compared and merged into a new listing,
// with scripted answers standing in for the user.
#include "ddiff_fixture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Script {
  std::vector<int> answers;
  size_t next = 0;
  std::vector<std::string> asked;      // "N a->b @1 ?4": difference and default answer
  std::vector<std::string> announced;  // "U a @1 base auto"
};
Script* script;

int ask(ddiff_session_t*, const ddiff_diff_t* d, int dflt) {
  script->asked.push_back(show_diff(*d) + " ?" + std::to_string(dflt));
  return script->next < script->answers.size() ? script->answers[script->next++] : 99;
}

int announce(ddiff_merge_t*, ddiff_session_t*, const ddiff_diff_t* d, int from_base,
             int automatic) {
  script->announced.push_back(show_diff(*d) + (from_base ? " base" : "") +
                              (automatic ? " auto" : ""));
  return 0;
}

constexpr int Y = DDIFF_ANSWER_YES, N = DDIFF_ANSWER_NO, ABORT = DDIFF_ANSWER_ABORT;

struct MergeCase {
  const char* what;
  std::vector<std::vector<std::string>> listings;  // base first
  int mode;
  std::vector<int> answers;
  int rc;
  std::vector<std::string> output;  // entries of the merged listing (rc 0)
  std::vector<std::string> asked;
  std::vector<std::string> announced;
  std::vector<int> messages;
};

}  // namespace

class DdiffMergeTest : public DdiffTest {
 protected:
  // Compares the listings and merges them into out; the merge's result.
  int merge(const std::vector<std::vector<std::string>>& listings, int mode, const std::string& out,
            Script& s) {
    script = &s;
    std::vector<std::string> paths;
    for (size_t i = 0; i < listings.size(); ++i)
      paths.push_back(write_listing("dir" + std::to_string(i), listings[i]));
    std::vector<char*> argv;
    for (auto& p : paths) argv.push_back(p.data());
    ddiff_session_t* session = nullptr;
    EXPECT_EQ(ddiff_create_session(int(argv.size()), argv.data(), nullptr, &session), 0);
    if (session == nullptr) return -1;
    int identical = 0;
    EXPECT_EQ(ddiff_compare(session, &identical), 0);
    ddiff_init_diff_stream(session);
    ddiff_merge_t* m = ddiff_merge_init_report(session, out.c_str(), mode, ask, announce);
    EXPECT_NE(m, nullptr);
    if (m == nullptr) {
      ddiff_destroy_session(session);
      return -1;
    }
    int failed = 0;
    for (;;) {
      int end = 0;
      ddiff_diff_t d{};
      if (ddiff_get_next_diff(session, &end, &d) != 0) {
        failed = 1;
        break;
      }
      if (end) break;
      if (ddiff_merge_queue_diff(m, &d) != 0) {
        failed = 1;
        break;
      }
    }
    int rc = ddiff_merge_term(m, failed);
    ddiff_destroy_session(session);
    return rc;
  }
};

TEST_F(DdiffMergeTest, MergesDecideOrAskAsExpected) {
  const MergeCase cases[] = {
      {"one side renames, the other adds: both taken without a question",
       {{"a=1", "b=2"}, {"a=1", "c=2"}, {"a=1", "b=2", "d=3"}},
       DDIFF_MQ_AUTO_OR_ASK,
       {},
       0,
       {"a=1", "c=2", "d=3"},
       {},
       {"U a @1 base auto", "N b->c @1 auto", "A d @2 auto"},
       {}},
      {"directory 2 removes, directory 3 keeps: removal applied",
       {{"a=1", "k=5"}, {"a=1", "k=5"}, {"k=5"}},
       DDIFF_MQ_AUTO_OR_ABORT,
       {},
       0,
       {"k=5"},
       {},
       {"U k @1 base auto", "D a @2 auto"},
       {}},
      {"both remove alike: decided once",
       {{"a=1", "k=9"}, {"k=9"}, {"k=9"}},
       DDIFF_MQ_AUTO_OR_ABORT,
       {},
       0,
       {"k=9"},
       {},
       {"U k @1 base auto", "D a @1 auto"},
       {}},
      {"both replace with one object: decided once",
       {{"a=1"}, {"a=2"}, {"a=2"}},
       DDIFF_MQ_AUTO_OR_ABORT,
       {},
       0,
       {"a=2"},
       {},
       {"X a @1 auto"},
       {}},
      {"both rename to one name: decided once",
       {{"a=1"}, {"b=1"}, {"b=1"}},
       DDIFF_MQ_AUTO_OR_ABORT,
       {},
       0,
       {"b=1"},
       {},
       {"N a->b @1 auto"},
       {}},
      {"conflicting renames: first accepted, second declined",
       {{"a=1"}, {"b=1"}, {"c=1"}},
       DDIFF_MQ_AUTO_OR_ASK,
       {Y, N},
       0,
       {"b=1"},
       {"N a->b @1 ?4", "N a->c @2 ?8"},
       {"N a->b @1"},
       {}},
      {"conflicting renames: both declined keeps the base entry",
       {{"a=1"}, {"b=1"}, {"c=1"}},
       DDIFF_MQ_AUTO_OR_ASK,
       {N, N},
       0,
       {"a=1"},
       {"N a->b @1 ?4", "N a->c @2 ?4"},
       {"U a @1 base"},
       {}},
      {"conflicting renames with -abort: no output",
       {{"a=1"}, {"b=1"}, {"c=1"}},
       DDIFF_MQ_AUTO_OR_ABORT,
       {},
       1,
       {},
       {},
       {},
       {DDIFF_MSG_NO_AUTO, DDIFF_MSG_ABORTING}},
      {"conflicting renames, user aborts: no output",
       {{"a=1"}, {"b=1"}, {"c=1"}},
       DDIFF_MQ_AUTO_OR_ASK,
       {ABORT},
       1,
       {},
       {"N a->b @1 ?4"},
       {},
       {DDIFF_MSG_ABORTING}},
      {"rename in one directory and removal in the other conflict, whatever the names' order",
       {{"z=1"}, {"b=1"}, {}},
       DDIFF_MQ_AUTO_OR_ABORT,
       {},
       1,
       {},
       {},
       {},
       {DDIFF_MSG_NO_AUTO}},
      {"rename against removal, rename accepted",
       {{"z=1"}, {"b=1"}, {}},
       DDIFF_MQ_AUTO_OR_ASK,
       {Y},
       0,
       {"b=1"},
       {"N z->b @1 ?4"},
       {"N z->b @1"},
       {}},
      {"an answer that is none of abort, yes, no fails",
       {{"a=1"}, {"b=1"}, {"c=1"}},
       DDIFF_MQ_AUTO_OR_ASK,
       {77},
       1,
       {},
       {"N a->b @1 ?4"},
       {},
       {DDIFF_MSG_UNEXPECTED}},
      {"both add one name with other objects: both accepted, second renamed",
       {{}, {"x=1"}, {"x=2"}},
       DDIFF_MQ_AUTO_OR_ASK,
       {Y, Y},
       0,
       {"x=1", "x.2=2"},
       {"A x @1 ?4", "A x @2 ?8"},
       {"A x @1", "A x @2"},
       {DDIFF_MSG_NAME_CONFLICT}},
      {"both add one name with other objects, -abort: no output",
       {{}, {"x=1"}, {"x=2"}},
       DDIFF_MQ_AUTO_OR_ABORT,
       {},
       1,
       {},
       {},
       {},
       {DDIFF_MSG_NO_AUTO, DDIFF_MSG_ABORTING}},
      {"query all: a declined rename keeps the base entry",
       {{"a=1"}, {"b=1"}},
       DDIFF_MQ_ASK_ALL,
       {N},
       0,
       {"a=1"},
       {"N a->b @1 ?4"},
       {"U a @1 base"},
       {}},
      {"query all: unchanged entries are not asked",
       {{"a=1"}, {"a=1"}},
       DDIFF_MQ_ASK_ALL,
       {},
       0,
       {"a=1"},
       {},
       {"U a @1 base auto"},
       {}},
      {"a name taken twice far apart in the output is renamed",
       {{"a=1"}, {"z=1"}, {"a=1", "y=8", "z=9"}},
       DDIFF_MQ_AUTO_OR_ASK,
       {},
       0,
       {"z=1", "y=8", "z.9=9"},
       {},
       {"N a->z @1 auto", "A y @2 auto", "A z @2 auto"},
       {DDIFF_MSG_NAME_CONFLICT}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    std::string out = path("merged");
    Script s;
    s.answers = c.answers;
    EXPECT_EQ(merge(c.listings, c.mode, out, s), c.rc);
    EXPECT_EQ(s.asked, c.asked);
    EXPECT_EQ(s.announced, c.announced);
    for (int msg : c.messages) EXPECT_TRUE(printed(msg_text(msg))) << msg_text(msg);
    if (c.rc == 0) {
      EXPECT_EQ(read_listing(out), c.output);
    } else {
      EXPECT_FALSE(exists(out));
    }
    // Nothing but the inputs and the merged listing is left behind.
    auto left = files();
    EXPECT_EQ(left.size(), c.listings.size() + (c.rc == 0 ? 1 : 0));
    for (const auto& f : files()) ::unlink(path(f).c_str());
  }
}

TEST_F(DdiffMergeTest, MergedListingIsNamedAfterItsPathAndReadable) {
  std::string out = path("merged");
  Script s;
  ASSERT_EQ(merge({{"a=1"}, {"a=1", "b=2"}}, DDIFF_MQ_AUTO_OR_ASK, out, s), 0);
  stg_area_t area = stg_create_area(1024);
  ddiff_coded_file_t* f = nullptr;
  char* name = nullptr;
  ASSERT_EQ(ddiff_open_coded_file(out.c_str(), area, 0, &name, &f), 0);
  EXPECT_EQ(std::string(name), out);
  ddiff_close_coded_file(f);
  stg_free_area(area);
}

TEST_F(DdiffMergeTest, InitRefusesMissingCallbacksAndExistingOutput) {
  std::string base = write_listing("base", {"a=1"});
  std::string other = write_listing("other", {"a=1"});
  char* argv[] = {base.data(), other.data()};
  ddiff_session_t* session = nullptr;
  ASSERT_EQ(ddiff_create_session(2, argv, nullptr, &session), 0);

  std::string out = path("merged");
  EXPECT_EQ(ddiff_merge_init_report(session, out.c_str(), 0, nullptr, announce), nullptr);
  EXPECT_EQ(ddiff_merge_init_report(session, out.c_str(), 0, ask, nullptr), nullptr);
  EXPECT_TRUE(printed(msg_text(DDIFF_MSG_NO_CALLBACK)));
  EXPECT_FALSE(exists(out));

  write_raw("merged", "precious");
  messages.clear();
  EXPECT_EQ(ddiff_merge_init_report(session, out.c_str(), 0, ask, announce), nullptr);
  EXPECT_TRUE(printed(out));
  EXPECT_EQ(slurp(out), "precious");
  EXPECT_EQ(files().size(), 3u);
  ddiff_destroy_session(session);
}

TEST_F(DdiffMergeTest, OutputCreatedMeanwhileIsNotReplaced) {
  std::string base = write_listing("base", {"a=1"});
  std::string other = write_listing("other", {"a=1"});
  char* argv[] = {base.data(), other.data()};
  ddiff_session_t* session = nullptr;
  ASSERT_EQ(ddiff_create_session(2, argv, nullptr, &session), 0);
  int identical = 0;
  ddiff_compare(session, &identical);
  Script s;
  script = &s;
  std::string out = path("merged");
  ddiff_merge_t* m = ddiff_merge_init_report(session, out.c_str(), 0, ask, announce);
  ASSERT_NE(m, nullptr);
  write_raw("merged", "someone else's");
  EXPECT_EQ(ddiff_merge_term(m, 0), 1);
  EXPECT_EQ(slurp(out), "someone else's");
  EXPECT_EQ(files().size(), 3u);
  ddiff_destroy_session(session);
}

// A merge killed before it ends leaves nothing under the output path.
TEST_F(DdiffMergeTest, KilledMergeLeavesNoOutput) {
  std::string base = write_listing("base", {"a=1", "b=2"});
  std::string other = write_listing("other", {"a=1", "c=2"});
  std::string out = path("merged");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char* argv[] = {base.data(), other.data()};
    ddiff_session_t* session = nullptr;
    int identical = 0;
    if (ddiff_create_session(2, argv, nullptr, &session) != 0 ||
        ddiff_compare(session, &identical) != 0)
      ::_exit(2);
    Script s;
    script = &s;
    ddiff_merge_t* m = ddiff_merge_init_report(session, out.c_str(), 0, ask, announce);
    if (m == nullptr) ::_exit(3);
    int end = 0;
    ddiff_diff_t d{};
    while (ddiff_get_next_diff(session, &end, &d) == 0 && !end) ddiff_merge_queue_diff(m, &d);
    ::_exit(0);  // dies before ddiff_merge_term
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(exists(out));
}

// A failed merge removes its unfinished listing; when that fails, the error
// names the file and the reason.
TEST_F(DdiffMergeTest, FailedMergeReportsListingItCannotRemove) {
  std::string base = write_listing("base", {"a=1"});
  std::string other = write_listing("other", {"a=1"});
  char* argv[] = {base.data(), other.data()};
  ddiff_session_t* session = nullptr;
  ASSERT_EQ(ddiff_create_session(2, argv, nullptr, &session), 0);
  Script s;
  script = &s;
  ddiff_merge_t* m = ddiff_merge_init_report(session, path("merged").c_str(), 0, ask, announce);
  ASSERT_NE(m, nullptr);
  std::string temp;
  for (const auto& f : files())
    if (f.rfind("merged", 0) == 0) temp = path(f);
  ASSERT_FALSE(temp.empty());
  // A directory in its place cannot be unlinked.
  ASSERT_EQ(::unlink(temp.c_str()), 0);
  ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
  messages.clear();
  EXPECT_EQ(ddiff_merge_term(m, 1), 1);
  EXPECT_TRUE(printed("\"" + temp + "\": " + std::strerror(EISDIR))) << messages.size();
  EXPECT_FALSE(exists(path("merged")));
  ::rmdir(temp.c_str());
  ddiff_destroy_session(session);
}
