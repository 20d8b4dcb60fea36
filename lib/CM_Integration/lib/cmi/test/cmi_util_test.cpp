// Helpers, the JSON text parser front, the web prompt and the catalog.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cmi/cmi_msg.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_util.h"
#include "cmi_test_util.h"
#include "ks/fileutl.h"

using cmitest::TempHome;

namespace {

TEST(CmiUtil, TaskNames) {
  struct {
    const char* name;
    const char* task;
    const char* prov;
  } cases[] = {
      {"T-12@jira", "T-12", "jira"},
      {"T-12", "T-12", "T-12"},
      {"a@b@c", "a", "b@c"},
      {"@p", "", "p"},
      {"t@", "t", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CMI_Util::extract_task_name(c.name), c.task) << c.name;
    EXPECT_EQ(CMI_Util::extract_prov_name(c.name), c.prov) << c.name;
  }
}

TEST(CmiUtil, TrimNumbersBooleans) {
  struct {
    const char* in;
    const char* out;
  } trims[] = {{" \tx y\r\n", "x y"}, {"   ", "   "}, {"", ""}, {"a", "a"}, {"\n a\tb \t", "a\tb"}};
  for (const auto& c : trims) {
    std::string s = c.in;
    CMI_Util::trim_in_place(s);
    EXPECT_EQ(s, c.out) << '[' << c.in << ']';
    EXPECT_EQ(CMI_Util::trim(c.in), c.out);
  }
  struct {
    const char* s;
    bool number;
  } nums[] = {{"", false},   {"-1", false}, {"1.5", false},
              {" 1", false}, {"007", true}, {"12a", false}};
  for (const auto& c : nums) EXPECT_EQ(CMI_Util::is_number(c.s), c.number) << c.s;
  EXPECT_TRUE(CMI_Util::string_to_bool("TRUE"));
  EXPECT_TRUE(CMI_Util::string_to_bool("tRuE"));
  EXPECT_FALSE(CMI_Util::string_to_bool(" true"));
  EXPECT_FALSE(CMI_Util::string_to_bool("1"));
  EXPECT_EQ(CMI_Util::compare_no_case("abc", "ABC"), 0);
  EXPECT_EQ(CMI_Util::int_to_string(-42), "-42");
  EXPECT_EQ(CMI_Util::int_to_string(0), "0");
}

TEST(CmiUtil, QueryCursorIsAnOpaqueHexToken) {
  void* p = reinterpret_cast<void*>(uintptr_t{6699});
  EXPECT_EQ(CMI_Util::void_ptr_to_hex_string(p), "00001A2B");
  EXPECT_EQ(CMI_Util::hex_string_to_void_ptr("00001A2B"), p);
  EXPECT_EQ(CMI_Util::void_ptr_to_hex_string(nullptr), "00000000");
  void* wide = reinterpret_cast<void*>(uintptr_t{0xABCDEF0123});
  EXPECT_EQ(CMI_Util::void_ptr_to_hex_string(wide), "ABCDEF0123");
  EXPECT_EQ(CMI_Util::hex_string_to_void_ptr(CMI_Util::void_ptr_to_hex_string(wide)), wide);
  struct {
    const char* s;
    uintptr_t v;
  } reads[] = {{"  ff", 0xff}, {"1a2bzz", 0x1a2b}, {"zz", 0}, {"", 0}, {"-1", 0}, {"0x10", 0}};
  for (const auto& c : reads) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CMI_Util::hex_string_to_void_ptr(c.s)), c.v) << c.s;
  }
}

TEST(CmiUtil, KeyValueAndUtvEnvironment) {
  std::string k = "k0", v = "v0";
  EXPECT_EQ(CMI_Util::get_key_val("a=b=c", k, v, '='), 0);
  EXPECT_EQ(k, "a");
  EXPECT_EQ(v, "b=c");
  EXPECT_EQ(CMI_Util::get_key_val(" a = b", k, v, '='), 0);
  EXPECT_EQ(k, " a ");
  EXPECT_EQ(v, " b");
  k = "k0";
  v = "v0";
  EXPECT_EQ(CMI_Util::get_key_val("abc", k, v, '='), CMI_ST_FAILURE);
  EXPECT_EQ(CMI_Util::get_key_val("", k, v, '='), CMI_ST_FAILURE);
  EXPECT_EQ(k + v, "k0v0");
  for (auto [val, want] : std::vector<std::pair<const char*, bool>>{
           {"true", true}, {"TRUE", true}, {"yes", false}, {nullptr, false}}) {
    if (val)
      setenv("CMI_UTV_SERVER_ENV", val, 1);
    else
      unsetenv("CMI_UTV_SERVER_ENV");
    EXPECT_EQ(CMI_Util::is_utv_server_env(), want) << (val ? val : "unset");
  }
  unsetenv("CMI_UTV_SERVER_ENV");
}

TEST(CmiUtil, FormatKeepsMarkupAndReportsBadIndexes) {
  const imsg_catalog_t* cat = _cmi_cmi_msg_table_adr();
  EXPECT_EQ(CMI_Util::format(cat, 48, "proj"),
            "vob  \x01\x01"
            "1B\"proj\"\x01\x01"
            "0B\n");
  EXPECT_EQ(CMI_Util::format(cat, 152), "Internal error: could not load message 152");
  EXPECT_EQ(CMI_Util::format(cat, -5), "Internal error: could not load message -5");
  std::string big(200000, 'x');
  EXPECT_EQ(CMI_Util::format(cat, 144, big.c_str()), "Internal error: message 144 is too long");
  std::string fits(153598, 'y');
  EXPECT_EQ(CMI_Util::format(cat, 144, fits.c_str()), fits + "\n");
}

TEST(CmiParser, BracesWhiteSpaceAndErrors) {
  struct {
    const char* text;
    int status;
    bool object;
    const char* printed;
  } cases[] = {
      {"   {\"a\":\"b\"}\n", 0, true, "{\"a\":\"b\"}"},
      {"[\"a\"]", CMI_ST_NOT_BRACED, false, ""},
      {"", 0, false, ""},
      {"   \t", CMI_ST_NOT_BRACED, false, ""},
      {"{\"a\":-x}", CMI_JSON_FORMAT_ERROR, true, "{}"},
      {"{\"b\":\"2\",\"a\":\"1\"}", 0, true, "{\"a\":\"1\",\"b\":\"2\"}"},
      {"{", CMI_ST_NOT_BRACED, false, ""},
  };
  for (const auto& c : cases) {
    CMI_Parser p(c.text);
    EXPECT_EQ(p.parse(), c.status) << c.text;
    EXPECT_EQ(p.object() != nullptr, c.object) << c.text;
    if (p.object()) {
      EXPECT_EQ(p.object()->get_JSON_string(), c.printed) << c.text;
    }
  }
  std::string nul("{\"a\":\"b\"}\0tail", 14);
  CMI_Parser withnul(nul);
  EXPECT_EQ(withnul.parse(), CMI_ST_NOT_BRACED);  // the NUL does not end the text
}

std::vector<std::string> g_seen_argv;
std::string g_seen_outfile_mode;

int fake_listener(void* ctx, const char* const* argv) {
  g_seen_argv.clear();
  for (int i = 0; argv[i]; ++i) g_seen_argv.push_back(argv[i]);
  const char* out = nullptr;
  for (int i = 0; argv[i]; ++i)
    if (std::strcmp(argv[i], "-outfile") == 0) out = argv[i + 1];
  if (!out) return 1;
  struct stat st;
  if (stat(out, &st) != 0) return 1;
  g_seen_outfile_mode = std::to_string(st.st_mode & 0777);
  FILE* f = std::fopen(out, "w");
  std::fputs(static_cast<const char*>(ctx), f);
  std::fclose(f);
  return 0;
}

int count_tmp_files() {
  int n = 0;
  DIR* d = opendir(fileutl_private_tmpdir());
  while (struct dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

TEST(CmiUtil, PromptThroughTheWebListener) {
  TempHome home;
  int* sel = nullptr;
  CMI_Util::set_listener(sysutl_redirect_listener_t{});
  EXPECT_EQ(CMI_Util::tolvprompt_web("Pick", "/tmp/items", 1, &sel), CMI_ST_ERROR);
  EXPECT_EQ(sel, nullptr);
  EXPECT_EQ(count_tmp_files(), 0) << "the output file goes on every path";

  struct {
    const char* output;
    std::vector<int> want;
  } cases[] = {
      {"2:a\n5:b\n", {2, 5, 0}},
      {"7\n", {7, 0}},
      {"3:has 9 digits\n4", {3, 4, 0}},
      {"", {0}},
  };
  for (const auto& c : cases) {
    CMI_Util::set_listener(
        sysutl_redirect_listener_t{fake_listener, const_cast<char*>(c.output), 0});
    sel = nullptr;
    ASSERT_EQ(CMI_Util::tolvprompt_web("Pick a \"task\"; rm -rf /", "/tmp/items list", 1, &sel), 0)
        << c.output;
    std::vector<int> got;
    for (int i = 0;; ++i) {
      got.push_back(sel[i]);
      if (sel[i] == 0) break;
    }
    std::free(sel);
    EXPECT_EQ(got, c.want) << c.output;
  }
  ASSERT_EQ(g_seen_argv.size(), 9u);
  EXPECT_EQ(g_seen_argv[0], home.path().string() + "/bin/tolvprompt");
  EXPECT_EQ(std::vector<std::string>(g_seen_argv.begin() + 1, g_seen_argv.begin() + 4),
            (std::vector<std::string>{"list", "-prompt", "Pick a \"task\"; rm -rf /"}));
  EXPECT_EQ(g_seen_argv[4], "-outfile");
  EXPECT_EQ(g_seen_argv[5].rfind(fileutl_private_tmpdir(), 0), 0u);
  EXPECT_EQ(std::vector<std::string>(g_seen_argv.begin() + 6, g_seen_argv.end()),
            (std::vector<std::string>{"-dfile", "/tmp/items list", "-choices"}));
  EXPECT_EQ(g_seen_outfile_mode, std::to_string(0600));
  EXPECT_EQ(count_tmp_files(), 0);

  std::string many;
  for (int i = 1; i <= 200; ++i) many += std::to_string(i) + ":x\n";
  CMI_Util::set_listener(sysutl_redirect_listener_t{fake_listener, many.data(), 0});
  ASSERT_EQ(CMI_Util::tolvprompt_web("p", "f", 0, &sel), 0);
  EXPECT_EQ(g_seen_argv.size(), 8u) << "no -choices for a single choice";
  EXPECT_EQ(sel[127], 128);
  EXPECT_EQ(sel[128], 0);
  std::free(sel);
  CMI_Util::set_listener(sysutl_redirect_listener_t{});
}

struct Row {
  int index;
  int number;
  const char* text;
};

const Row kRows[] = {
    {0, 1, "GetLastError() result: \"%s\".\n"},
    {1, 2, "CM Provider Type for \"%s\", version \"%s\" not found.\n"},
    {2, 3, "Failed to load dynamic library \"%s\".\n"},
    {3, 4, " Failed to get address of \"%s\" funcion.\n"},
    {4, 5, "CM Provider not initialized.\n"},
    {5, 6, "CMI commit work failed.\n"},
    {6, 7, "CMI post operation work failed for \"%s\".\n"},
    {7, 8, "CMI pre operation work failed.\n"},
    {8, 9, "CMI initialization work failed for \"%s\".\n"},
    {9, 10,
     "Some Change Management integration actions have failed.\nPlease refer to the CMI log file "
     "for details.\n"},
    {10, 11, "Bad action type!\n"},
    {11, 12,
     "The TV_CMI_TASK attribute type does not exist.\nPlease use the tolvtool mkattype command to "
     "create it.\n"},
    {12, 13, "No task associations. Unable to set activity \"%s\".\n"},
    {13, 14, "Operation \"%s\" not supported in Change Management Integration.\n"},
    {14, 15, "Unable to open log file \"%s\".\n"},
    {15, 16, "CMI \"%s\". Configuration file \"%s\" found at \"%s\".\n"},
    {16, 18, "Change Management association succeeded : task \"%s\" , version \"%s\".(\"%s\")\n"},
    {17, 19, "Change Management association failed : task \"%s\" , version \"%s\".(\"%s\")\n"},
    {18, 20, "Tolvane association succeeded : version \"%s\" , task \"%s\".\n"},
    {19, 21, "Tolvane association failed : version \"%s\" , task \"%s\".\nError : \"%s\"\n"},
    {20, 22,
     "Change Management disassociation succeeded : task \"%s\" , version \"%s\".\n\"%s\"\n"},
    {21, 23, "Change Management disassociation failed : task \"%s\" , version \"%s\"\n\"%s\"\n"},
    {22, 24, "Tolvane disassociation succeeded : version \"%s\" , task \"%s\".\n"},
    {23, 25, "Tolvane disassociation failed : version \"%s\" , task \"%s\"\nError : \"%s\"\n"},
    {24, 26, "View current task format error.\n"},
    {25, 27, "Change Management provider for task \"%s\" not found!\n"},
    {26, 28, "Change Management provider for branch type \"%s\" not found!\n"},
    {27, 29, "Checkin of \"%s\" failed. Task association does not conform to policy!\n"},
    {28, 30, "Internal error occurred in Change Management Integration, \"%s\"  \"%d\".\n"},
    {29, 31, "Change Management provider for version \"%s\" not found!\n"},
    {30, 32, "Some Change Management providers failed to initialize! \"%s\"\n"},
    {31, 33, "Some Change Management providers failed to commit! \"%s\"\n"},
    {32, 34, "Association of version \"%s\" did not complete!\n"},
    {33, 35, "Disassociation of version \"%s\" did not complete!\n"},
    {34, 36, "Status : \"%s\", Error : \"%s\", Warning : \"%s\", Information : \"%s\"."},
    {35, 37, "Unable to parse Change Management Provider response \"%s\".\n"},
    {36, 38, "Current task required for implicit checkin in view \"%s\".\n"},
    {37, 39, "Task associations do not conform to policy for version \"%s\".\n"},
    {38, 40, "Version \"%s\" not associated with task \"%s\".\n"},
    {39, 41, "Version \"%s\" has existing association with task \"%s\".\n"},
    {40, 42, "Error resolving version for \"%s\".\n"},
    {41, 43, "Change Management Integration not configured on branchtype for \"%s\".\n"},
    {42, 45, "Change Management Integration is not enabled.\n"},
    {43, 46, "Change Management association queued : task \"%s\" , version \"%s\".(\"%s\")\n"},
    {44, 47, "Change Management disassociation queued : task \"%s\" , version \"%s\". (\"%s\")\n"},
    {45, 50, "Commit of Change Management actions succeeded.\n"},
    {46, 51, "Added task association \"%s\" to version \"%s\".\n"},
    {47, 52, "Removed task association \"%s\" to version \"%s\".\n"},
    {48, 53, "vob  \001\0011B\"%s\"\001\0010B\n"},
    {49, 54, "File \"%s\" not found.\n"},
    {50, 55, "Change management provider \"%s\" not found.\n"},
    {51, 56, "Change management provider \"%s\" exists.\n"},
    {52, 57, "Must provide value for \"%s\".\n"},
    {53, 58, "replica  \001\0011B\"%s\"\001\0010B\n"},
    {54, 59, "Unable to resolve version \"%s\".\n"},
    {55, 60, "Unable to resolve resource \"%s\".\n"},
    {56, 61, "version  \001\0011B\"%s\"\001\0010B\n"},
    {57, 62,
     "Unable to perform one or more Change Management actions.\nPlease see the Change Management "
     "log for details.\n"},
    {58, 63, "Error creating change management provider.\n"},
    {59, 64, "change management provider  \001\0011B\"%s\"\001\0010B\n"},
    {60, 65, "description : %s\n"},
    {61, 66, "stream  \001\0011B\"%s\"\001\0010B\n"},
    {62, 67,
     "Parent stream needs to be CMI enabled.\n    No task will be updated to the activity.\n"},
    {63, 68, "effective task provider inherited from stream: \"%s\".\n"},
    {64, 69, "enabled: \001\0011B%s\001\0010B\n"},
    {65, 71, "A Change Management provider \"%s\" failed to initialize with an error :\n%s"},
    {66, 72, "A Change Management provider \"%s\" failed to run query with an error :\n%s"},
    {67, 73, "Task is not valid at Change Management Provider.\n"},
    {68, 74, "The task \"%s\" was not found at provider \"%s\".\n"},
    {69, 75, "**null action kind**"},
    {70, 76, "Associate"},
    {71, 77, "Disassociate"},
    {72, 78, "Validate"},
    {73, 79, "Repair"},
    {74, 80, "**unknown action kind value**"},
    {75, 81, "Authentication error for task \"%s\" at provider \"%s\".\n"},
    {76, 82,
     "The change management server could not be contacted for task \"%s\" at provider \"%s\".\n"},
    {77, 83, "There was an error retrieving task \"%s\" at provider \"%s\".\n"},
    {78, 86,
     "The configuration of the stream requires that all of its activities have at least one "
     "associated task from the Change Management Provider \"%s\".\n"},
    {79, 87,
     "The TV_CMI_PROVIDERS attribute type does not exist.\nPlease use the tolvtool mkattype "
     "command to create it.\n"},
    {80, 88,
     "The TV_CMI_CONTEXT attribute type does not exist.\nPlease use the tolvtool mkattype command "
     "to create it.\n"},
    {81, 89,
     "The rmactivity action will remove all associations if a Change Management Provider is "
     "enabled for the stream.\n"},
    {82, 91, "Successfully repaired CM object \"%s\".\n"},
    {83, 92, "Failed to repair CM object \"%s\".\n"},
    {84, 93, "Tolvane object \"%s\" not found.\n"},
    {85, 94, "CM object \"%s\" not found.\n"},
    {86, 95, "Successfully removed links from CM object \"%s\".\n"},
    {87, 96, "Write operation to repair log \"%s\" failed.\n"},
    {88, 97, "Read operation from repair log \"%s\" failed.\n"},
    {89, 98, "Repaired \"%d\" objects, failed to repair \"%d\" objects.\n"},
    {90, 99, "Using repair log file \"%s\".\n"},
    {91, 100, "Renamed repair log file \"%s\" to \"%s\" .\n"},
    {92, 101, "Attempting to remove link from CM object \"%s\".\n"},
    {93, 102, "Attempting to add link to CM object \"%s\".\n"},
    {94, 103, "The activity has no tasks to remove.\n"},
    {95, 104, "The provider \"%s\" is not enabled in the stream.\n"},
    {96, 105,
     "The configuration of the stream requires that all of its activities have at least one task "
     "from each provider.\n"},
    {97, 106, "Transition"},
    {98, 107,
     "Conflicting configuration of multiple providers on the stream blocks the use of rmall.\n"},
    {99, 108, "Tolvane transition succeeded : task \"%s\".\n"},
    {100, 109, "Tolvane transition failed : task \"%s\".\nError : \"%s\"\n"},
    {101, 110, "Change Management association queued : task \"%s\" .(\"%s\")\n"},
    {102, 111, "Completed state transition of task \"%s\".\n"},
    {103, 112, "All Change Management Providers on the stream are disabled.\n"},
    {104, 115,
     "The configuration of the branch type requires that all new versions have at least one task "
     "from provider \"%s\".\n"},
    {105, 116, "Unable to retrieve Change Management Providers on the branch type.\n"},
    {106, 118,
     "Please select one or more of the following tasks to associate with this version:\n"},
    {107, 119,
     "Please select one or more of the following tasks to associate with this activity:\n"},
    {108, 120, "%d: "},
    {109, 121,
     "The configured Change Management policy blocks tolvtool checkin if the provider is "
     "unavailable.\n"},
    {110, 122,
     "The configured Change Management policy blocks tolvtool checkin if user authentication "
     "fails.\n"},
    {111, 123, "Change Management Provider \"%s\" not found on branch type.\n"},
    {112, 124, "Change Management Provider \"%s\" not found on stream.\n"},
    {113, 128, "type  \001\0011B\"%s\"\001\0010B\n"},
    {114, 133, "Task is already associated with activity: %s\n"},
    {115, 134, "Cannot specify the configuration key %s with a NULL value.\n"},
    {116, 135, "Unable to retrieve Change Management Providers on the stream.\n"},
    {117, 136,
     "The configuration of the stream requires that all activities have at least one task from "
     "provider \"%s\".\n"},
    {118, 137,
     "Do you wish to apply your task selection to all remaining versions to be checked in?\n"},
    {119, 138,
     "Do you wish to apply your task selection to all remaining activities to be delivered?\n"},
    {120, 139, "Please use the tolvtool lsprovider command to check the query configuration.\n"},
    {121, 142,
     "Task selection mode:\nTolvane can apply your task selections from the following lists to all "
     "appropriate\nversions being checked in, without prompting you individually for each "
     "version.\nDo you want Tolvane to optimize task associations based on your selections?\n"},
    {122, 143,
     "The version(s) you are checking in require task association(s).\nThe current set task(s) for "
     "this view and the configured Change Management Provider(s) are shown below.\nDo you want "
     "Tolvane to associate the set task(s), as needed, with the version(s) you are\nchecking in "
     "now?\nIf you answer No, Tolvane will display a list of available tasks at the "
     "Provider(s),\nand you may choose different task association(s).\n\n"},
    {123, 146, "Lock on \"%s\" prevents modification of CM provider configuration.\n"},
    {124, 147, "Cannot determine lock status of \"%s\".\n"},
    {125, 149, "Error removing change management provider from \"%s\".\n"},
    {126, 150,
     "Error automatically replacing provider(s) on branch types.\nYou will have to do this "
     "manually.\n"},
    {127, 151,
     "Error automatically replacing provider(s) on streams.\nYou will have to do this manually.\n"},
    {128, 152,
     "Error automatically replacing provider(s) on branch types or streams.\nYou will have to do "
     "this manually.\n"},
    {129, 153,
     "Error automatically replacing provider on branch type \"%s\".\nYou will have to do this "
     "manually.\n"},
    {130, 154,
     "Error automatically replacing provider on stream \"%s\".\nYou will have to do this "
     "manually.\n"},
    {131, 155,
     "Error automatically removing provider(s) on branch types.\nYou will have to do this "
     "manually.\n"},
    {132, 156,
     "Error automatically removing provider(s) on streams.\nYou will have to do this manually.\n"},
    {133, 157,
     "Error automatically removing provider(s) on branch types or streams.\nYou will have to do "
     "this manually.\n"},
    {134, 158,
     "Error automatically removing provider on branch type \"%s\".\nYou will have to do this "
     "manually.\n"},
    {135, 159,
     "Error automatically removing provider on stream \"%s\".\nYou will have to do this "
     "manually.\n"},
    {136, 160, "CM Provider login was cancelled by the user.\n"},
    {137, 161, "branch type  \001\0011B\"%s\"\001\0010B\n"},
    {138, 162, "Query results were empty for provider \"%s\".\n"},
    {139, 164, "Unable to remove task \"%s\".\n"},
    {140, 165,
     "The configuration of the stream prevents removing all tasks from its activities.\n"},
    {141, 166, "Some providers returned empty query results. See the CMI log for details.\n"},
    {142, 167,
     "Please select one or more of the following tasks to associate with this version \"%s\":\n"},
    {143, 168, "User GUI task selection: %s\n"},
    {144, 169, "%s\n"},
    {145, 170, "Could not obtain user credentials for Change Management Provider \"%s\".\n"},
    {146, 171, "A Change Management provider failed to get a task! \"%s\"\n"},
    {147, 172, "A Change Management provider provided a warning. \"%s\"\n"},
    {148, 173, "Provider failed to connect to server! Internal Server Error: \"%s\"\n"},
    {149, 174, "A Change Management provider failed to connect to server! \"%s\"\n"},
    {150, 178,
     "Change Management association queued : task \"%s\" , Tolvane object \"%s\".(\"%s\")\n"},
    {151, 179,
     "Please select one or more of the following tasks to associate with this version %s:\n"},
};

TEST(CmiCatalog, EveryRowByIndexNumberAndText) {
  const imsg_catalog_t* cat = _cmi_cmi_msg_table_adr();
  ASSERT_NE(cat, nullptr);
  EXPECT_STREQ(cat->library, "cmi_lib");
  EXPECT_STREQ(cat->catalog, "cmi");
  EXPECT_EQ(cat->facility, 1);
  ASSERT_EQ(cat->count, 152);
  ASSERT_EQ(sizeof kRows / sizeof kRows[0], 152u);
  for (const Row& r : kRows) {
    EXPECT_EQ(cat->numbers[r.index], r.number) << r.index;
    EXPECT_STREQ(cat->texts[r.index], r.text) << r.index;
    if (r.index > 0) {
      EXPECT_LT(cat->numbers[r.index - 1], cat->numbers[r.index]);
    }
  }
  EXPECT_STREQ(cat->texts[3], " Failed to get address of \"%s\" funcion.\n");
  char buf[64];
  ASSERT_GT(imsg_sprintf(buf, sizeof buf, cat, 48, "proj"), 0);
  EXPECT_EQ(std::string(buf),
            "vob  \x01\x01"
            "1B\"proj\"\x01\x01"
            "0B\n");
}

TEST(CmiCatalog, ActionKinds) {
  struct {
    unsigned kind;
    const char* text;
  } to[] = {{0, "**null action kind**"},
            {1, "Associate"},
            {2, "Disassociate"},
            {3, "Validate"},
            {4, "Repair"},
            {5, "Transition"},
            {6, "**unknown action kind value**"},
            {static_cast<unsigned>(-1), "**unknown action kind value**"}};
  for (const auto& c : to) EXPECT_EQ(cmi_action_kind_to_text(c.kind), c.text) << c.kind;
  struct {
    const char* text;
    unsigned kind;
  } from[] = {{"associate", 1}, {"ASSOCIATE", 1}, {"Disassociate", 2}, {"Transition", 0},
              {"Validate", 0},  {"", 0},          {"Associat", 0}};
  for (const auto& c : from) EXPECT_EQ(cmi_action_kind_from_text(c.text), c.kind) << c.text;
}

}  // namespace
