// Regions count and time their outermost entries; the report is appended
// once, at finish or at exit, and only while metering is on.
#include "client_meters/client_meters.h"
#include "testing/support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using tv_testing::read_file;

}  // namespace

TEST(ClientMeters, NestedEntriesCountOnceAndBadExitsAreRefused) {
  client_meters_region_t* r = client_meters_create_region("co");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(client_meters_create_region(nullptr), nullptr);
  EXPECT_EQ(client_meters_exit_region(r), CLIENT_METERS_BAD_REGION);  // never entered
  EXPECT_EQ(client_meters_enter_region(nullptr), CLIENT_METERS_BAD_REGION);

  ASSERT_EQ(client_meters_enter_region(r), CLIENT_METERS_OK);
  auto entered = std::chrono::steady_clock::now();
  ASSERT_EQ(client_meters_enter_region(r), CLIENT_METERS_OK);
  // The outermost entry lasts 2 ms by the meter's clock (the monotonic one).
  ASSERT_TRUE(tv_testing::wait_until(
      [&] { return std::chrono::steady_clock::now() - entered >= std::chrono::milliseconds(2); }));
  ASSERT_EQ(client_meters_exit_region(r), CLIENT_METERS_OK);
  ASSERT_EQ(client_meters_exit_region(r), CLIENT_METERS_OK);
  EXPECT_EQ(client_meters_exit_region(r), CLIENT_METERS_BAD_REGION);
  ASSERT_EQ(client_meters_enter_region(r), CLIENT_METERS_OK);
  ASSERT_EQ(client_meters_exit_region(r), CLIENT_METERS_OK);

  unsigned long long entries = 0, wall = 0;
  ASSERT_EQ(client_meters_region_totals(r, &entries, &wall, nullptr), CLIENT_METERS_OK);
  EXPECT_EQ(entries, 2u);
  EXPECT_GE(wall, 2000u);
}

TEST(ClientMeters, ReportIsAppendedOnceWithOneLinePerRegion) {
  tv_testing::TempDir dir;
  std::string report = dir.path().string() + "/meters";
  { std::ofstream(report) << "earlier line\n"; }
  tv_testing::ScopedEnv named("TOLVANE_CLIENT_METERS", report);
  client_meters_enabled = 1;

  client_meters_region_t* co = client_meters_create_region("co");
  client_meters_region_t* odd = client_meters_create_region("two words\n");
  ASSERT_EQ(client_meters_enter_region(co), CLIENT_METERS_OK);
  ASSERT_EQ(client_meters_exit_region(co), CLIENT_METERS_OK);
  ASSERT_EQ(client_meters_enter_region(odd), CLIENT_METERS_OK);  // still open at finish

  ASSERT_EQ(client_meters_finish_program(), CLIENT_METERS_OK);
  ASSERT_EQ(client_meters_finish_program(), CLIENT_METERS_OK);  // writes nothing more

  std::istringstream lines(read_file(report));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "earlier line");
  const std::string pid = std::to_string(getpid());
  const char* names[] = {"co", "two_words_"};
  for (const char* name : names) {
    ASSERT_TRUE(std::getline(lines, line)) << name;
    std::istringstream f(line);
    std::string p, n;
    unsigned long long entries = 0, wall = 0, cpu = 0;
    ASSERT_TRUE(f >> p >> n >> entries >> wall >> cpu) << line;
    EXPECT_EQ(p, pid);
    EXPECT_EQ(n, name);
    EXPECT_EQ(entries, 1u);
  }
  EXPECT_FALSE(std::getline(lines, line)) << line;
}

TEST(ClientMeters, ExitWithoutFinishStillReportsAndOffWritesNothing) {
  tv_testing::TempDir dir;
  for (int on : {1, 0}) {
    std::string report = dir.path().string() + "/meters" + std::to_string(on);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("TOLVANE_CLIENT_METERS", report.c_str(), 1);
      client_meters_enabled = on;
      client_meters_region_t* r = client_meters_create_region("lsco");
      client_meters_enter_region(r);
      client_meters_exit_region(r);
      std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (on)
      EXPECT_NE(read_file(report).find(" lsco 1 "), std::string::npos) << read_file(report);
    else
      EXPECT_NE(access(report.c_str(), F_OK), 0);
  }
}
