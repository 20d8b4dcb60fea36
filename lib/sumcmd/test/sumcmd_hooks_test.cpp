// libcmd's table of the method commands' entry points: empty, each entry
// answers as the method commands' stub would; with libsumcmd loaded, a
// call through it reaches libsumcmd's entry point; unloaded, it is empty
// again.  The test links libcmd alone and loads libsumcmd itself.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "cmd_sumcmd.h"

namespace {

struct entry_case {
  const char* symbol;                              // libsumcmd's entry point
  const void* (*slot)(const cmd_sumcmd_hooks_t&);  // its entry in the table
  int (*call)();                                   // libcmd's call through the table
  int rc;                                          // the answer of the stub
  const char* message;                             // its message, "" for none, null: any
};

const entry_case cases[] = {
    {"sumcmd_checkvob_wkf", [](const cmd_sumcmd_hooks_t& h) { return (const void*)h.checkvob_wkf; },
     [] {
       cmd_checkvob_args_t args{};
       args.mode = CMD_CHECKVOB_WKF;
       char sel[] = "vob:/vobs/a";
       char* vec[] = {sel};
       args.selectors = {vec, 1};
       return cmd__sumcmd_checkvob_wkf(&args);
     },
     // Without libsumcmd the check is not available; with it, no view is
     // known to scan in.  Either way it fails, each with its own message.
     1001, nullptr},
    {"sumcmd_chmaster_stream",
     [](const cmd_sumcmd_hooks_t& h) { return (const void*)h.chmaster_stream; },
     [] {
       cmd_chmaster_args_t args{};
       args.stream = 1;
       char sel[] = "stream:nosuch@/vobs/a";
       char* vec[] = {sel};
       args.objects = {vec, 1};
       args.comment.mode = CMD_COMMENT_NONE;
       return cmd__sumcmd_chmaster_stream(&args);
     },
     // Without libsumcmd no view is a stream view; with it, the stream is
     // not found.  Either way it fails, each with its own message.
     1001, nullptr},
    // Not a method branch: the flag is cleared, whatever it held.
    {"sumcmd_is_sum_branch",
     [](const cmd_sumcmd_hooks_t& h) { return (const void*)h.is_sum_branch; },
     [] {
       int32_t is_sum = 7;
       int rc = cmd__sumcmd_is_sum_branch(nullptr, 12, &is_sum);
       return is_sum == 0 ? rc : -1;
     },
     0, ""},
    {"sumcmd_ls_print_vob_info",
     [](const cmd_sumcmd_hooks_t& h) { return (const void*)h.ls_print_vob_info; },
     [] { return cmd__sumcmd_ls_print_vob_info(nullptr); }, 0, ""},
};

// Calls the entry and checks the stub's answer: status and message.
void expect_stub_answer(const entry_case& c) {
  testing::internal::CaptureStderr();
  int rc = c.call();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, c.rc) << c.symbol;
  if (!c.message)
    EXPECT_NE(err, "") << c.symbol;
  else if (*c.message)
    EXPECT_NE(err.find(c.message), std::string::npos) << c.symbol << ": " << err;
  else
    EXPECT_EQ(err, "") << c.symbol;
}

TEST(SumcmdHooks, EmptyEntriesAnswerAsTheStubs) {
  for (const entry_case& c : cases) {
    ASSERT_EQ(c.slot(*cmd__sumcmd_hooks()), nullptr) << c.symbol << " filled without libsumcmd";
    expect_stub_answer(c);
  }
}

// The dispatcher's loader of libsumcmd runs on the first read of the table
// that needs the library; a checkout's helper is read without it, as
// libsumcmd leaves the helper's entries empty (CMD_SUMCMD_CO_HELPER 0).
int loads = 0;
TEST(SumcmdHooks, CheckoutHelperIsAnsweredWithoutLoadingLibsumcmd) {
  static_assert(CMD_SUMCMD_CO_HELPER == 0, "the helper's entries are read after loading");
  cmd_sumcmd_set_loader([] { ++loads; });
  unsigned char block[CMD_SUMCMD_CO_HELPER_SIZE];
  memset(block, 0xa5, sizeof block);
  cmd__sumcmd_co_helper_ctor(block);
  cmd__sumcmd_co_helper_dtor(block);
  EXPECT_EQ(loads, 0);
  for (unsigned char b : block) ASSERT_EQ(b, 0);
  // A filled entry (a test's stand-in) is called all the same.
  static int made = 0;
  cmd_sumcmd_hooks_t filled{};
  filled.co_helper_ctor = [](void*) { ++made; };
  cmd_sumcmd_hooks_set(&filled);
  cmd__sumcmd_co_helper_ctor(block);
  EXPECT_EQ(made, 1);
  cmd_sumcmd_hooks_set(nullptr);
  // Any other entry loads the library first.
  int32_t is_sum = 7;
  EXPECT_EQ(cmd__sumcmd_is_sum_branch(nullptr, 12, &is_sum), 0);
  EXPECT_EQ(loads, 1);
  cmd_sumcmd_set_loader(nullptr);
}

TEST(SumcmdHooks, LoadedLibsumcmdFillsTheTableAndUnloadedEmptiesIt) {
  void* lib = dlopen(SUMCMD_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // Loaded, the checkout helper's entries are what a checkout reads unloaded.
  EXPECT_EQ(cmd__sumcmd_hooks()->co_helper_ctor, nullptr);
  EXPECT_EQ(cmd__sumcmd_hooks()->co_helper_dtor, nullptr);
  for (const entry_case& c : cases) {
    void* entry = dlsym(lib, c.symbol);
    ASSERT_NE(entry, nullptr) << c.symbol << ": " << dlerror();
    EXPECT_EQ(c.slot(*cmd__sumcmd_hooks()), entry) << c.symbol << " does not reach libsumcmd";
    expect_stub_answer(c);
  }
  ASSERT_EQ(dlclose(lib), 0) << dlerror();
  ASSERT_EQ(dlopen(SUMCMD_LIB, RTLD_NOW | RTLD_NOLOAD), nullptr) << "libsumcmd stayed loaded";
  for (const entry_case& c : cases)
    EXPECT_EQ(c.slot(*cmd__sumcmd_hooks()), nullptr) << c.symbol << " left behind";
}

}  // namespace
