// The mock provider through its one export, as the integration layer loads
// it: exact response documents, the steering variables and files, QUERY's
// paging, the null instance and the line each operation prints.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/dl.h"
#include "os/file.h"
#include "testing/support.h"

namespace {

namespace fs = std::filesystem;
typedef int (*cm_function_t)(void*, const char*, char**);
typedef cm_function_t (*getfunction_t)(const char*);

const char* const kSteering[] = {"ASSOC",  "DISASSOC", "TRANSITION",
                                 "COMMIT", "VALIDATE", "CONNECT"};

// One loaded copy of the plug-in (a fresh copy starts its instance count at 0).
class Stub {
 public:
  explicit Stub(const std::string& path = CMSTUB_PLUGIN) {
    char err[512];
    handle_ = os_dl_open(path.c_str(), err, sizeof err);
    EXPECT_NE(handle_, nullptr) << err;
    if (handle_) get_ = reinterpret_cast<getfunction_t>(os_dl_sym(handle_, "cm_getfunction"));
  }
  // Never unloaded, as the integration layer never unloads a plug-in.
  cm_function_t fn(const char* name) const { return get_ ? get_(name) : nullptr; }

  struct Result {
    int rc = 0;
    std::string out;     // the output document
    std::string stdout;  // what the call printed
  };
  // Calls an operation with the instance (the slot for INITIALIZE).
  Result call(const char* op, void* instance, const char* in) const {
    Result r;
    cm_function_t f = fn(op);
    EXPECT_NE(f, nullptr) << op;
    if (!f) return r;
    tv_testing::TempDir dir("cmstub");
    std::string cap = (dir / "stdout").string();
    std::fflush(stdout);
    int saved = dup(1);
    int fd = open(cap.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
    char* out = nullptr;
    r.rc = f(instance, in, &out);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::ifstream in_file(cap, std::ios::binary);
    r.stdout.assign(std::istreambuf_iterator<char>(in_file), {});
    EXPECT_NE(out, nullptr) << op << ": every path stores an output";
    if (out) {
      r.out = out;
      delete[] out;
    }
    return r;
  }
  // A new instance through INITIALIZE.
  void* instance() const {
    void* slot = nullptr;
    call("INITIALIZE", &slot, "{}");
    return slot;
  }

 private:
  void* handle_ = nullptr;
  getfunction_t get_ = nullptr;
};

// Clears every steering variable for the test and afterwards.
class CmStub : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* n : kSteering) {
      unsetenv((std::string("RIDUDU_FAIL_") + n).c_str());
      unsetenv((std::string("RIDUDU_NOOP_") + n).c_str());
    }
    for (const char* v : {"RIDUDU_INFO_FILE", "RIDUDU_WARN_FILE", "RIDUDU_ERROR_FILE"}) unsetenv(v);
  }
  Stub stub_;
};

TEST_F(CmStub, CommitWithNothingSet) {
  void* inst = stub_.instance();
  Stub::Result r = stub_.call("COMMIT", inst, "{\"a\":\"b\"}");
  EXPECT_EQ(r.rc, 0);
  const std::string doc =
      "{\"info_message\":\"INFORMATION: Mockprovider operation COMMIT\",\"status_code\":\"0\","
      "\"warning_message\":\"WARNING: Mockprovider operation COMMIT\"}";
  EXPECT_EQ(r.out, doc);
  const std::string name = static_cast<const char*>(inst);  // the name buffer comes first
  EXPECT_EQ(r.stdout, "[Commit]Provider id = " + name +
                          ", input string = {\"a\":\"b\"}, status = 0, "
                          "message = " +
                          doc + "\n");
}

TEST_F(CmStub, SteeringVariablesAndFiles) {
  tv_testing::TempDir dir("cmstub");
  auto file = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  const std::string info = file("info", "first line: a b\nsecond line\n");
  const std::string warn = file("warn", "careful\n");
  const std::string err = file("err", "it broke");
  struct Case {
    const char* op;
    std::vector<std::string> env;  // NAME=value
    int rc;
    const char* doc;
  } cases[] = {
      {"ASSOCIATE",
       {"RIDUDU_FAIL_ASSOC=1"},
       -1,
       "{\"error_message\":\"ERROR: Mockprovider operation ASSOC\",\"status_code\":\"-1\","
       "\"warning_message\":\"WARNING: Mockprovider operation ASSOC\"}"},
      // Only the steering name counts.
      {"ASSOCIATE",
       {"RIDUDU_FAIL_ASSOCIATE=1"},
       0,
       "{\"info_message\":\"INFORMATION: Mockprovider operation ASSOC\",\"status_code\":\"0\","
       "\"warning_message\":\"WARNING: Mockprovider operation ASSOC\"}"},
      {"COMMIT",
       {"RIDUDU_FAIL_COMMIT=1", "RIDUDU_NOOP_COMMIT=1"},
       2,
       "{\"error_message\":\"ERROR: Mockprovider operation COMMIT\",\"status_code\":\"2\","
       "\"warning_message\":\"WARNING: Mockprovider operation COMMIT\"}"},
      // A file's first line is escaped, and is used on a failure too.
      {"CONNECT",
       {"RIDUDU_FAIL_CONNECT=", "RIDUDU_INFO_FILE=" + info},
       -1,
       "{\"error_message\":\"ERROR: Mockprovider operation CONNECT\",\"info_message\":\"first\\ "
       "line\\:\\ a\\ b\",\"status_code\":\"-1\",\"warning_message\":\"WARNING: Mockprovider "
       "operation CONNECT\"}"},
      {"DISASSOCIATE",
       {"RIDUDU_NOOP_DISASSOC=1", "RIDUDU_WARN_FILE=" + warn, "RIDUDU_ERROR_FILE=" + err},
       2,
       "{\"error_message\":\"it\\ broke\",\"status_code\":\"2\",\"warning_message\":\"careful\"}"},
      // A missing file gives the default text.
      {"VALIDATE",
       {"RIDUDU_INFO_FILE=" + (dir / "none").string()},
       0,
       "{\"info_message\":\"INFORMATION: Mockprovider operation VALIDATE\",\"status_code\":\"0\","
       "\"warning_message\":\"WARNING: Mockprovider operation VALIDATE\"}"},
      {"TRANSITION", {}, 0, "{\"info_message\":{\"has_trans_config\":\"true\"}}"},
      {"TRANSITION",
       {"RIDUDU_NOOP_TRANSITION=1"},
       2,
       "{\"error_message\":\"ERROR: Mockprovider operation TRANSITION\",\"status_code\":\"2\","
       "\"warning_message\":\"WARNING: Mockprovider operation TRANSITION\"}"},
  };
  void* inst = stub_.instance();
  for (const Case& c : cases) {
    clear();
    for (const std::string& e : c.env) {
      size_t eq = e.find('=');
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    Stub::Result r = stub_.call(c.op, inst, "{}");
    EXPECT_EQ(r.rc, c.rc) << c.op;
    EXPECT_EQ(r.out, c.doc) << c.op;
  }
}

TEST_F(CmStub, QueryPagesOverTheFourTasks) {
  auto task = [](int n) {
    return "{\"task_desc\":\"Mock" + std::to_string(n) + "\\ Headline\",\"taskid\":\"Mock" +
           std::to_string(n) + "\"}";
  };
  struct Case {
    const char* in;
    std::string tasks;
    const char* more;
  } cases[] = {
      {"{\"cursor\":\"0\",\"maxcount\":\"2\"}", task(1) + "," + task(2), "true"},
      {"{\"cursor\":\"2\",\"maxcount\":\"2\"}", task(3) + "," + task(4), "true"},
      {"{\"cursor\":\"3\",\"maxcount\":\"2\"}", task(4), "false"},
      {"{\"cursor\":\"0\",\"maxcount\":\"0\"}",
       task(1) + "," + task(2) + "," + task(3) + "," + task(4), "false"},
      {"{\"cursor\":\"9\",\"maxcount\":\"2\"}", "", "true"},
      {"{\"cursor\":\"-1\",\"maxcount\":\"2\"}", "", "true"},
      {"{\"cursor\":\"x\",\"maxcount\":\"1\"}", task(1), "true"},
  };
  void* inst = stub_.instance();
  for (const Case& c : cases) {
    Stub::Result r = stub_.call("QUERY", inst, c.in);
    EXPECT_EQ(r.rc, 0) << c.in;
    EXPECT_EQ(r.out, "{\"cmtasks\":[" + c.tasks + "],\"continue\":\"" + c.more + "\"}") << c.in;
  }
  // Unusable input: 1, no document.
  for (const char* in : {"", "[1]", "{\"cursor\":\"0\"}", "{\"maxcount\":\"1\"}", "not json"}) {
    Stub::Result r = stub_.call("QUERY", inst, in);
    EXPECT_EQ(r.rc, 1) << in;
    EXPECT_EQ(r.out, "") << in;
  }
}

TEST_F(CmStub, GetTaskEchoesTheInputEscaped) {
  void* inst = stub_.instance();
  Stub::Result r = stub_.call("GET_TASK", inst, "{\"taskid\":\"T 1\"}");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out,
            "{\"cmtask\":{\"task_desc\":\"Mock\\ Description\",\"taskid\":\"\\{\\\"taskid\\\"\\:"
            "\\\"T\\ 1\\\"\\}\",\"tv_associations\":{\"display_name\":\"Display1\","
            "\"universal_selector\":\"Selector1\"}}}");
  EXPECT_EQ(r.stdout.rfind("[Get_Task]Provider id = MockProvider#", 0), 0u) << r.stdout;
}

TEST_F(CmStub, NullInstanceAndUnknownNames) {
  for (const char* op : {"ASSOCIATE", "DISASSOCIATE", "COMMIT", "TRANSITION", "QUERY", "GET_TASK",
                         "VALIDATE", "CONNECT"}) {
    Stub::Result r = stub_.call(op, nullptr, "{}");
    EXPECT_EQ(r.rc, -1) << op;
    EXPECT_EQ(r.out, "[MockProvider API]No memory.") << op;
    EXPECT_EQ(r.stdout, "") << op;
  }
  for (const char* name : {"initialize", "", "COMMIT ", "Query"})
    EXPECT_EQ(stub_.fn(name), nullptr) << name;
}

TEST_F(CmStub, EachInitializeMakesANewInstance) {
  tv_testing::TempDir dir("cmstub");
  fs::copy_file(CMSTUB_PLUGIN, dir / "libcmstubv1_0.so");  // a fresh count
  Stub fresh((dir / "libcmstubv1_0.so").string());
  void* a = nullptr;
  void* b = nullptr;
  Stub::Result ra = fresh.call("INITIALIZE", &a, "ignored");
  Stub::Result rb = fresh.call("INITIALIZE", &b, "");
  EXPECT_EQ(ra.rc, 0);
  EXPECT_EQ(rb.rc, 0);
  ASSERT_TRUE(a && b && a != b);
  EXPECT_STREQ(static_cast<const char*>(a), "MockProvider#1");
  EXPECT_STREQ(static_cast<const char*>(b), "MockProvider#2");
  EXPECT_EQ(ra.out, "[MockProvider#1]getIinstance\n");
  EXPECT_EQ(rb.out, "[MockProvider#2]getIinstance\n");
  EXPECT_EQ(ra.stdout, "In getInstance \n");
}

}  // namespace
