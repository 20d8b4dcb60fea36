// The registry store: every call against hand-written class files, cursor
// walks, the unique keys under concurrent adds, writers killed mid-write,
// the tag-registry password and the access rule.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/bytes.h"
#include "os/watch.h"
#include "rgy_file.h"
#include "rgy_keys.h"
#include "rgy_store.h"
#include "testing/support.h"
#include "xdr2/rgy.h"

namespace fs = std::filesystem;

namespace {

const char* const kRep1 = "11111111-2222-3333-4444-555555555555";
const char* const kRep2 = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
const char* const kFam = "99999999-8888-7777-6666-555555555555";

class RgyTest : public ::testing::Test {
 protected:
  tv_testing::TempHome product;  // names itself by TOLVANE_HOME while the test runs
  fs::path home = product.path();
  fs::path store = home / "etc" / "rgy";

  void SetUp() override { fs::create_directories(store); }

  void write(const char* file, const std::string& text) {
    // Through a rename, as an editor would, so the reader sees a new file.
    std::ofstream((store / (std::string(file) + ".new")).string()) << text;
    fs::rename(store / (std::string(file) + ".new"), store / file);
  }
  std::string read(const char* file) {
    std::ifstream in((store / file).string());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The standard fixture: two repositories, their tags in two regions,
  // a region and a view.
  void fixture() {
    write("vob_object", std::string("generation=4\n") + "16=" + kRep1 + "\t15=" + kFam +
                            "\t3=hosta\t5=/stg/a\t18=pvob,replicated=managed\n" + "16=" + kRep2 +
                            "\t15=" + kFam + "\t3=hostb\t5=/stg/b\n");
    write("vob_tag", std::string("generation=2\n") + "10=/vobs/a\t9=east\t16=" + kRep1 +
                         "\t2=/net/a\t3=hosta\t6=public\n" + "10=/vobs/a\t9=west\t16=" + kRep1 +
                         "\t2=/net/a\t3=hosta\t6=private\t11=with\\ttab\n" +
                         "10=/vobs/b\t9=east\t16=" + kRep2 + "\t2=/net/b\t3=hostb\t6=private\n");
    write("region", "generation=1\n10=east\t11=the east\n10=west\n");
  }

  // All entries a search gives, walked to its end; the fields named are
  // joined with "|" per entry.
  struct Found {
    int32_t status = 0;
    std::vector<std::string> rows;
    int calls = 0;
    int32_t last_count = -1;
  };
  template <class Call>
  Found walk(Call call, int32_t field, int32_t batch = 1) {
    Found f;
    rgy_cursor_t cursor = 0;
    std::vector<rgy_entry_t> slots(batch);
    do {
      int32_t n = -1;
      f.status = call(&cursor, batch, slots.data(), &n);
      f.calls++;
      f.last_count = n;
      if (f.status) break;
      for (int32_t i = 0; i < n; i++) {
        const char* t = nullptr;
        f.rows.push_back(rgy_getstring_from_entry_const(slots[i], field, &t) == 0 ? t : "-");
        rgy_delete_entry(&slots[i]);
      }
    } while (cursor != 0 && f.calls < 1000);
    EXPECT_EQ(cursor, 0u);
    return f;
  }
};

TEST_F(RgyTest, EveryCallFindsByValueAndReportsAbsentEmptyAndDuplicate) {
  fixture();
  std::string upper = kRep1;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  // UUID-sized texts that are not UUIDs: a fifth dash in place of a digit,
  // a letter past "f", a dash moved out of its place.
  std::string extra_dash = kRep1, past_f = kRep1, moved_dash = kRep1;
  extra_dash[0] = '-';
  past_f[35] = 'g';
  std::swap(moved_dash[8], moved_dash[9]);
  struct Case {
    const char* name;
    int32_t cls;
    const char* region;
    int32_t field;
    std::string text;
    int32_t status;
    std::vector<std::string> names;  // field 10 (tags) or 5 (objects) of each entry found
  } cases[] = {
      {"tag in region", 3, "east", 10, "/vobs/a", 0, {"/vobs/a"}},
      {"tag, all regions", 3, nullptr, 10, "/vobs/a", 0, {"/vobs/a", "/vobs/a"}},
      {"tag, empty region is all", 3, "", 10, "/vobs/b", 0, {"/vobs/b"}},
      {"tag absent", 3, "west", 10, "/vobs/b", RGY_ST_NOT_FOUND, {}},
      {"empty text", 3, nullptr, 10, "", RGY_ST_NOT_FOUND, {}},
      {"replica, lower case", 3, nullptr, 16, kRep1, 0, {"/vobs/a", "/vobs/a"}},
      {"replica, upper case", 3, "west", 16, upper, 0, {"/vobs/a"}},
      {"replica, braces", 3, "east", 16, "{" + upper + "}", 0, {"/vobs/a"}},
      {"not a uuid", 3, nullptr, 16, "1111", RGY_ST_BAD_UUID, {}},
      {"a fifth dash", 3, nullptr, 16, extra_dash, RGY_ST_BAD_UUID, {}},
      {"a letter past f", 3, nullptr, 16, past_f, RGY_ST_BAD_UUID, {}},
      {"a dash out of place", 3, nullptr, 16, moved_dash, RGY_ST_BAD_UUID, {}},
      {"field out of range", 3, nullptr, 24, "x", RGY_ST_BAD_FIELD, {}},
      {"region name", 4, nullptr, 10, "west", 0, {"west"}},
      {"unknown class", 5, nullptr, 10, "x", RGY_ST_BAD_ARG, {}},
      {"empty class file absent", 1, nullptr, 10, "x", RGY_ST_NOT_FOUND, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Found f = walk(
        [&](rgy_cursor_t* cur, int32_t max, rgy_entry_t* slots, int32_t* n) {
          return rgy_findbystring_entry(c.cls, nullptr, c.region, c.field, c.text.c_str(), cur, max,
                                        slots, n);
        },
        10);
    EXPECT_EQ(f.status, c.status) << rgy_last_error();
    EXPECT_EQ(f.rows, c.names);
    if (c.status == 0) {
      EXPECT_EQ(f.last_count, 0) << "the walk ends with an empty call";
    }
  }

  // A stored text with an escape is compared by its value, never by its
  // bytes: the tag "a\b" (written "a\\b") is not the tag "a\\b", whose
  // own text is "a\\\\b".
  {
    rgy_entry_t e;
    rgy_create_entry(RGY_CLASS_VIEW_TAG, nullptr, &e);
    rgy_setstring_in_entry(e, 10, "a\\b");
    rgy_setstring_in_entry(e, 9, "east");
    ASSERT_EQ(rgy_add_entry(RGY_CLASS_VIEW_TAG, e), 0);
    EXPECT_NE(read("view_tag").find("10=a\\\\b\n"), std::string::npos);
    rgy_setstring_in_entry(e, 10, "a\\\\b");
    EXPECT_EQ(rgy_add_entry(RGY_CLASS_VIEW_TAG, e), 0) << "not a duplicate of a\\b";
    rgy_delete_entry(&e);
    for (const char* name : {"a\\b", "a\\\\b"}) {
      Found f = walk(
          [&](rgy_cursor_t* cur, int32_t max, rgy_entry_t* slots, int32_t* n) {
            return rgy_findbystring_entry(1, nullptr, "east", 10, name, cur, max, slots, n);
          },
          10);
      EXPECT_EQ(f.rows, std::vector<std::string>{name});
    }
  }

  // By UUID value, on both UUID fields of repository objects.
  tbs_uuid_t rep1, fam;
  ASSERT_EQ(tbs_str_to_uuid(kRep1, &rep1), 0);
  ASSERT_EQ(tbs_str_to_uuid(kFam, &fam), 0);
  Found f = walk(
      [&](rgy_cursor_t* cur, int32_t max, rgy_entry_t* s, int32_t* n) {
        return rgy_findbyuuid_entry(2, nullptr, nullptr, 16, &rep1, cur, max, s, n);
      },
      5);
  EXPECT_EQ(f.rows, std::vector<std::string>{"/stg/a"});
  f = walk(
      [&](rgy_cursor_t* cur, int32_t max, rgy_entry_t* s, int32_t* n) {
        return rgy_findbyuuid_entry(2, nullptr, nullptr, 15, &fam, cur, max, s, n);
      },
      5);
  EXPECT_EQ(f.rows, (std::vector<std::string>{"/stg/a", "/stg/b"}));
  f = walk(
      [&](rgy_cursor_t* cur, int32_t max, rgy_entry_t* s, int32_t* n) {
        return rgy_findbyattr_entry(2, nullptr, nullptr, 18, "replicated", "managed", cur, max, s,
                                    n);
      },
      5);
  EXPECT_EQ(f.rows, std::vector<std::string>{"/stg/a"});
  f = walk(
      [&](rgy_cursor_t* cur, int32_t max, rgy_entry_t* s, int32_t* n) {
        return rgy_findbyattr_entry(2, nullptr, nullptr, 18, "sumvob", nullptr, cur, max, s, n);
      },
      5);
  EXPECT_EQ(f.status, RGY_ST_NOT_FOUND);

  // The one-field lookups.
  char buf[1024];
  int32_t matches = 0;
  EXPECT_EQ(
      rgy_getstring_by_string(3, nullptr, nullptr, 10, "/vobs/a", 6, sizeof buf, buf, &matches), 0);
  EXPECT_STREQ(buf, "public");
  EXPECT_EQ(matches, 2);
  EXPECT_EQ(
      rgy_getstring_by_string(3, nullptr, "west", 10, "/vobs/a", 11, sizeof buf, buf, nullptr), 0);
  EXPECT_STREQ(buf, "with\ttab");
  EXPECT_EQ(
      rgy_getstring_by_string(3, nullptr, "east", 10, "/vobs/a", 11, sizeof buf, buf, nullptr),
      RGY_ST_NOT_FOUND);
  EXPECT_EQ(rgy_getstring_by_string(3, nullptr, "east", 10, "/vobs/a", 6, 3, buf, nullptr),
            RGY_ST_TOO_LONG);
  EXPECT_EQ(rgy_getstring_by_uuid(3, nullptr, "west", 16, &rep1, 10, sizeof buf, buf, nullptr), 0);
  EXPECT_STREQ(buf, "/vobs/a");
  tbs_uuid_t out;
  EXPECT_EQ(rgy_getuuid_by_uuid(2, nullptr, nullptr, 16, &rep1, 15, &out), 0);
  EXPECT_TRUE(tbs_uuid_eq(&out, &fam));
  char host[65], hpath[1025];
  EXPECT_EQ(rgy_getinfo_by_uuid(2, nullptr, nullptr, 16, &rep1, sizeof host, host, sizeof hpath,
                                hpath, 0, nullptr, 0, nullptr),
            0);
  EXPECT_STREQ(host, "hosta");
  EXPECT_STREQ(hpath, "/stg/a");

  // Adds: a duplicate key of each keyed class is refused, a new one added.
  struct Add {
    const char* name;
    int32_t cls;
    std::vector<std::pair<int32_t, std::string>> fields;
    int32_t status;
  } adds[] = {
      {"tag taken in its region", 3, {{10, "/vobs/b"}, {9, "east"}, {16, kRep2}}, RGY_ST_DUPLICATE},
      {"same tag, other region", 3, {{10, "/vobs/b"}, {9, "west"}, {16, kRep2}}, 0},
      {"replica taken, other case", 2, {{16, upper}, {3, "h"}, {5, "/x"}}, RGY_ST_DUPLICATE},
      {"region taken", 4, {{10, "east"}}, RGY_ST_DUPLICATE},
      {"new region", 4, {{10, "north"}}, 0},
      {"tag without region", 3, {{10, "/vobs/c"}}, RGY_ST_BAD_ARG},
  };
  for (const Add& a : adds) {
    SCOPED_TRACE(a.name);
    rgy_entry_t e;
    ASSERT_EQ(rgy_create_entry(a.cls, nullptr, &e), 0);
    for (auto& [field, text] : a.fields)
      EXPECT_EQ(rgy_setstring_in_entry(e, field, text.c_str()), 0);
    EXPECT_EQ(rgy_add_entry(a.cls, e), a.status) << rgy_last_error();
    rgy_delete_entry(&e);
    EXPECT_EQ(e, nullptr);
  }
  EXPECT_EQ(
      rgy_getstring_by_string(3, nullptr, "west", 10, "/vobs/b", 16, sizeof buf, buf, nullptr), 0);
  EXPECT_STREQ(buf, kRep2);

  // Removes.
  EXPECT_EQ(rgy_remove_by_string(3, nullptr, "west", 10, "/vobs/b"), 0);
  EXPECT_EQ(rgy_remove_by_string(3, nullptr, "west", 10, "/vobs/b"), RGY_ST_NOT_FOUND);
  EXPECT_EQ(rgy_remove_by_uuid(2, nullptr, nullptr, 16, &rep1), 0);
  EXPECT_EQ(rgy_getuuid_by_uuid(2, nullptr, nullptr, 16, &rep1, 15, &out), RGY_ST_NOT_FOUND);
  EXPECT_NE(read("vob_object").find("generation=5\n"), std::string::npos);
}

// Pattern searches over site settings (class 7) and storage locations
// (class 8, region-scoped), walked one entry per call; the region is a
// pattern too, and an entry without the field never matches.
TEST_F(RgyTest, PatternSearchesFindSettingsAndStorageLocations) {
  fixture();
  write("site",
        "generation=1\n8=admin_host\t12=a\n8=admin_port\t12=b\n20=older knob value\n"
        "8=Backup_dir\t12=c\n8=admin*\t12=star\n");
  write("stgloc",
        "generation=1\n10=vstg1\t9=east\t2=/net/s1\t21=view\n10=vstg2\t9=west\t2=/net/s2\t21=view\n"
        "10=ostg1\t9=east\t2=/net/o1\t21=vob\n2=/net/old\t9=east\t21=vob\n");
  const std::string too_long(2049, '*');
  struct Case {
    const char* name;
    int32_t cls;
    const char* region;
    int32_t field;
    std::vector<const char*> patterns;
    int32_t status;
    int32_t shown;  // the field listed for each entry found
    std::vector<std::string> rows;
  } cases[] = {
      {"prefix", 7, nullptr, 8, {"admin_*"}, 0, 8, {"admin_host", "admin_port"}},
      {"several patterns, file order",
       7,
       nullptr,
       8,
       {"Backup_dir", "admin_p?rt"},
       0,
       8,
       {"admin_port", "Backup_dir"}},
      {"negated set", 7, nullptr, 8, {"admin_[!h]*"}, 0, 8, {"admin_port"}},
      {"range", 7, nullptr, 8, {"[A-Z]*"}, 0, 8, {"Backup_dir"}},
      {"quoted star", 7, nullptr, 8, {"admin\\*"}, 0, 8, {"admin*"}},
      {"names keep their case", 7, nullptr, 8, {"backup_dir"}, RGY_ST_NOT_FOUND, 8, {}},
      {"site ignores the region", 7, "nowhere", 8, {"admin_host"}, 0, 8, {"admin_host"}},
      {"older site entry by its value", 7, nullptr, 20, {"older*"}, 0, 8, {"-"}},
      {"every entry with the field", 7, nullptr, 8, {"*"}, 0, 12, {"a", "b", "c", "star"}},
      {"storage names, all regions", 8, nullptr, 10, {"*stg1"}, 0, 10, {"vstg1", "ostg1"}},
      {"one region, unnamed skipped", 8, "east", 10, {"*"}, 0, 10, {"vstg1", "ostg1"}},
      {"region pattern", 8, "w*", 10, {"v*"}, 0, 10, {"vstg2"}},
      {"by path, empty region is all",
       8,
       "",
       2,
       {"/net/*"},
       0,
       10,
       {"vstg1", "vstg2", "ostg1", "-"}},
      {"by kind, region set", 8, "[ew]*", 21, {"vob"}, 0, 2, {"/net/o1", "/net/old"}},
      {"no region matches", 8, "north", 10, {"*"}, RGY_ST_NOT_FOUND, 10, {}},
      {"identifiers in any case", 3, nullptr, 16, {"AAAAAAAA-*"}, 0, 10, {"/vobs/b"}},
      {"field out of range", 7, nullptr, 24, {"*"}, RGY_ST_BAD_FIELD, 8, {}},
      {"no pattern", 7, nullptr, 8, {}, RGY_ST_BAD_ARG, 8, {}},
      {"a null pattern", 7, nullptr, 8, {"admin_*", nullptr}, RGY_ST_BAD_ARG, 8, {}},
      {"over-long pattern", 7, nullptr, 8, {too_long.c_str()}, RGY_ST_BAD_ARG, 8, {}},
      {"unknown class", 5, nullptr, 8, {"*"}, RGY_ST_BAD_ARG, 8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Found f = walk(
        [&](rgy_cursor_t* cur, int32_t max, rgy_entry_t* slots, int32_t* n) {
          return rgy_get_pattern_entry(c.cls, nullptr, c.region, c.field, c.patterns.data(),
                                       static_cast<int32_t>(c.patterns.size()), cur, max, slots, n);
        },
        c.shown);
    EXPECT_EQ(f.status, c.status) << rgy_last_error();
    EXPECT_EQ(f.rows, c.rows);
    if (c.status == 0) {
      EXPECT_EQ(f.calls, static_cast<int>(c.rows.size()) + 1)
          << "one entry a call, then the empty call";
    }
  }
  // A search stopped early closes its cursor.
  rgy_cursor_t cur = 0;
  rgy_entry_t slot = nullptr;
  int32_t n = 0;
  const char* all[] = {"*"};
  ASSERT_EQ(rgy_get_pattern_entry(7, nullptr, nullptr, 8, all, 1, &cur, 1, &slot, &n), 0);
  EXPECT_EQ(n, 1);
  rgy_delete_entry(&slot);
  EXPECT_EQ(rgy_close_cursor(&cur), 0);
}

// The wildcard matcher's edges, byte by byte.
TEST(RgyPattern, MatcherEdges) {
  const std::string many_a(3000, 'a');
  std::string stars;
  for (int i = 0; i < 40; i++) stars += "*a";
  struct {
    std::string pattern, text;
    bool fold, match;
  } cases[] = {
      {"", "", false, true},
      {"", "a", false, false},
      {"*", "", false, true},
      {"?", "", false, false},
      {"a*b*c", "aXbYc", false, true},
      {"a*b*c", "aXbY", false, false},
      {"*/b", "/vobs/a/b", false, true},
      {"[]]", "]", false, true},
      {"[!]]", "a", false, true},
      {"[!]]", "]", false, false},
      {"[a-c]x", "bx", false, true},
      {"[a-c]x", "dx", false, false},
      {"[x", "[x", false, true},
      {"a\\", "a\\", false, true},
      {"a\\?", "a?", false, true},
      {"a\\?", "ab", false, false},
      {"[\\]]", "]", false, true},
      {"ABC", "abc", true, true},
      {"ABC", "abc", false, false},
      {"[A-F]1", "c1", true, true},
      {"[!a]", "A", true, false},
      {stars + "*b", many_a, false, false},
      {stars + "*", many_a, false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rgy::pattern_match(c.pattern, c.text, c.fold), c.match)
        << "\"" << c.pattern.substr(0, 20) << "\" on \"" << c.text.substr(0, 20) << "\"";
}

TEST_F(RgyTest, EntryFieldsSettersAndGetters) {
  rgy_entry_t e;
  ASSERT_EQ(rgy_create_entry(3, nullptr, &e), 0);
  const char* t;
  EXPECT_EQ(rgy_getstring_from_entry_const(e, 10, &t), RGY_ST_NOT_FOUND);
  const std::string long_host(256, 'h');
  struct {
    int32_t field;
    std::string text;
    int32_t status;
  } sets[] = {
      {10, "/vobs/x", 0},
      {3, long_host, RGY_ST_FAIL},
      {3, long_host.substr(1), 0},
      {24, "x", RGY_ST_FAIL},
      {0, "x", RGY_ST_FAIL},
      {16, "not-a-uuid", RGY_ST_FAIL},
      {16, std::string("{") + kRep1 + "}", 0},
      {9, std::string(33, 'r'), RGY_ST_FAIL},
      {11, "line\nbreak\\", 0},
  };
  for (auto& s : sets)
    EXPECT_EQ(rgy_setstring_in_entry(e, s.field, s.text.c_str()), s.status) << s.field;
  EXPECT_EQ(rgy_getstring_from_entry_const(e, 16, &t), 0);
  EXPECT_STREQ(t, kRep1);
  tbs_uuid_t u;
  EXPECT_EQ(rgy_getuuid_from_entry_fast(e, 16, &u), 0);
  EXPECT_EQ(rgy_getuuid_from_entry_fast(e, 14, &u), RGY_ST_NOT_FOUND);
  EXPECT_EQ(rgy_getuuid_from_entry_fast(e, 10, &u), RGY_ST_BAD_FIELD);
  // An empty text removes the field.
  EXPECT_EQ(rgy_setstring_in_entry(e, 3, ""), 0);
  EXPECT_EQ(rgy_getstring_from_entry_const(e, 3, &t), RGY_ST_NOT_FOUND);
  // The escapes survive a write and a read.
  EXPECT_EQ(rgy_setstring_in_entry(e, 9, "r"), 0);
  EXPECT_EQ(rgy_add_entry(3, e), 0) << rgy_last_error();
  EXPECT_EQ(rgy_add_entry(2, e), RGY_ST_BAD_ARG) << "entry of another class";
  rgy_delete_entry(&e);
  char buf[64];
  EXPECT_EQ(rgy_getstring_by_string(3, nullptr, "r", 10, "/vobs/x", 11, sizeof buf, buf, nullptr),
            0);
  EXPECT_STREQ(buf, "line\nbreak\\");
  EXPECT_EQ(rgy_find_attrval("pvob,replicated=managed", "replicated", sizeof buf, buf), 1);
  EXPECT_STREQ(buf, "managed");
  EXPECT_EQ(rgy_find_attrval("pvob,replicatedx", "replicated", sizeof buf, buf), 0);
  EXPECT_EQ(rgy_validate_string("ok name"), 0);
  EXPECT_EQ(rgy_validate_string("tab\there"), RGY_ST_BAD_ARG);
}

TEST_F(RgyTest, CursorWalkEndsWithTheEmptyCallAndUnknownCursorsGiveAStatus) {
  std::string text = "generation=1\n";
  for (int i = 0; i < 125; i++)
    text += "10=t" + std::to_string(i) + "\t9=r" + std::to_string(i % 5) + "\n";
  write("view_tag", text);
  Found all = walk([&](rgy_cursor_t* cur, int32_t max, rgy_entry_t* s,
                       int32_t* n) { return rgy_get_entry(1, nullptr, nullptr, cur, max, s, n); },
                   10, 50);
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.rows.size(), 125u);
  EXPECT_EQ(all.calls, 4) << "three batches and the empty call";
  EXPECT_EQ(all.rows[124], "t124");
  Found one = walk([&](rgy_cursor_t* cur, int32_t max, rgy_entry_t* s,
                       int32_t* n) { return rgy_get_entry(1, nullptr, "r2", cur, max, s, n); },
                   10, 50);
  EXPECT_EQ(one.rows.size(), 25u);
  EXPECT_EQ(one.calls, 2);

  // Entries handed out one after another carry only their own fields,
  // and a fresh entry none, whatever the entries deleted before held.
  write("view_tag", "generation=1\n10=a\t9=r\t11=note\t15=" + std::string(kRep1) + "\n10=b\t9=r\n");
  for (int round = 0; round < 2; round++) {
    std::vector<std::string> seen;
    walk(
        [&](rgy_cursor_t* c, int32_t max, rgy_entry_t* s, int32_t* k) {
          int32_t st = rgy_get_entry(1, nullptr, nullptr, c, max, s, k);
          for (int32_t i = 0; i < *k; i++) {
            std::string fields;
            rgy_entry_walk(
                s[i],
                [](int32_t f, const char* text, void* arg) -> int32_t {
                  *static_cast<std::string*>(arg) += std::to_string(f) + "=" + text + " ";
                  return 0;
                },
                &fields);
            seen.push_back(fields);
          }
          return st;
        },
        10);
    EXPECT_EQ(seen, (std::vector<std::string>{"9=r 10=a 11=note 15=" + std::string(kRep1) + " ",
                                              "9=r 10=b "}))
        << "round " << round;
    rgy_entry_t fresh;
    ASSERT_EQ(rgy_create_entry(1, nullptr, &fresh), 0);
    int32_t fields = 0;
    rgy_entry_walk(
        fresh,
        [](int32_t, const char*, void* arg) -> int32_t { return ++*static_cast<int32_t*>(arg), 0; },
        &fields);
    EXPECT_EQ(fields, 0);
    EXPECT_EQ(fresh->cls, 1);
    rgy_delete_entry(&fresh);
  }

  // An empty class: 0, no entries, cursor 0 at once.
  rgy_cursor_t cur = 0;
  rgy_entry_t slot = nullptr;
  int32_t n = -1;
  EXPECT_EQ(rgy_get_entry(0, nullptr, nullptr, &cur, 1, &slot, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(cur, 0u);

  // A cursor closed early, and words that are no cursor.
  EXPECT_EQ(rgy_get_entry(1, nullptr, nullptr, &cur, 1, &slot, &n), 0);
  ASSERT_NE(cur, 0u);
  rgy_delete_entry(&slot);
  rgy_cursor_t copy = cur;
  EXPECT_EQ(rgy_close_cursor(&cur), 0);
  EXPECT_EQ(cur, 0u);
  EXPECT_EQ(rgy_close_cursor(&copy), RGY_ST_BAD_CURSOR);
  rgy_cursor_t bogus = 0xdeadbeef;
  EXPECT_EQ(rgy_get_entry(1, nullptr, nullptr, &bogus, 1, &slot, &n), RGY_ST_BAD_CURSOR);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(rgy_get_entry(1, nullptr, nullptr, &cur, 0, &slot, &n), RGY_ST_BAD_ARG);
}

TEST_F(RgyTest, AMalformedFileIsReportedWithItsLineAndLeavesTheOtherClassesReadable) {
  fixture();
  char buf[64];
  struct {
    const char* name;
    std::string text;
    const char* where;
  } bad[] = {
      {"no generation", "10=x\t9=r\n", "line 1"},
      {"no equals", "generation=1\n10=x\t9=r\n# note\n10=y\t9\n", "line 4"},
      {"field out of range", "generation=1\n24=x\n", "line 2"},
      {"field zero", "generation=1\n0=x\n", "line 2"},
      {"field far out of range", "generation=1\n10=x\t99999999999999999999999=r\n", "line 2"},
      {"field of 21 digits", "generation=1\n10=x\t" + std::string(20, '0') + "9=r\n", "line 2"},
      {"field with no digits", "generation=1\n10=x\t=r\n", "line 2"},
      {"a digit and a letter", "generation=1\n10=x\t1x=r\n", "line 2: expected <field>="},
      {"two digits and a letter", "generation=1\n10=x\t12x=r\n", "line 2: expected <field>="},
      {"three digits", "generation=1\n10=x\t100=r\n", "line 2: expected <field>="},
      {"field zero of two digits", "generation=1\n10=x\t00=r\n", "line 2: expected <field>="},
      {"a field number ending the line", "generation=1\n10=x\t9\n", "line 2: expected <field>="},
      {"an empty last value", "generation=1\n10=x\t9=\n", "line 2: field 9 is empty"},
      {"field twice", "generation=1\n10=x\t10=y\n", "line 2"},
      {"bad uuid", "generation=1\n10=x\t9=r\t16=1234\n", "line 2"},
      {"bad escape", "generation=1\n10=x\\q\t9=r\n", "line 2"},
      {"over-long region", "generation=1\n10=x\t9=" + std::string(40, 'r') + "\n", "line 2"},
      {"empty value", "generation=1\n10=\t9=r\n", "line 2"},
      {"a NUL byte", std::string("generation=1\n10=x\t9=r\0s\n", 26), "line 2"},
      {"an escaped NUL byte", "generation=1\n10=x\\x00y\t9=r\n", "line 2"},
  };
  for (auto& b : bad) {
    SCOPED_TRACE(b.name);
    write("vob_tag", b.text);
    EXPECT_EQ(rgy_getstring_by_string(3, nullptr, nullptr, 10, "x", 9, sizeof buf, buf, nullptr),
              RGY_ST_BAD_FILE);
    EXPECT_NE(std::string(rgy_last_error()).find(b.where), std::string::npos) << rgy_last_error();
    // Nothing is written over a file that does not parse.
    rgy_entry_t e;
    rgy_create_entry(3, nullptr, &e);
    rgy_setstring_in_entry(e, 10, "new");
    rgy_setstring_in_entry(e, 9, "r");
    EXPECT_EQ(rgy_add_entry(3, e), RGY_ST_BAD_FILE);
    rgy_delete_entry(&e);
    EXPECT_EQ(read("vob_tag"), b.text);
    EXPECT_EQ(
        rgy_getstring_by_string(4, nullptr, nullptr, 10, "east", 11, sizeof buf, buf, nullptr), 0);
  }
  // Mended by hand: read again at once.
  // Leading zeros are allowed, up to 20 digits in all.
  write("vob_tag", "generation=9\r\n010=x\t" + std::string(19, '0') + "9=r\r\n");
  EXPECT_EQ(rgy_getstring_by_string(3, nullptr, nullptr, 10, "x", 9, sizeof buf, buf, nullptr), 0);
  EXPECT_STREQ(buf, "r");
}

namespace {

// Runs body(i) in n children released at the same moment; their exit
// codes, or -1 for one that did not exit.
std::vector<int> run_together(int n, const std::function<int(int)>& body) {
  int go[2];
  if (pipe(go) != 0) return {};
  std::vector<pid_t> pids;
  for (int i = 0; i < n; i++) {
    pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char c;
      if (::read(go[0], &c, 1) != 0) _exit(99);
      _exit(body(i));
    }
    pids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // releases every child at once
  std::vector<int> codes;
  for (pid_t p : pids) {
    int status = 0;
    waitpid(p, &status, 0);
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return codes;
}

}  // namespace

// Children started together add the same tag: the lock makes exactly one win.
TEST_F(RgyTest, ConcurrentAddsOfOneTagLetExactlyOneSucceed) {
  const int kChildren = 6;
  int wins = 0, dups = 0;
  for (int code : run_together(kChildren, [](int i) {
         rgy_entry_t e;
         rgy_create_entry(1, nullptr, &e);
         rgy_setstring_in_entry(e, 10, "shared");
         rgy_setstring_in_entry(e, 9, "east");
         rgy_setstring_in_entry(e, 11, ("child " + std::to_string(i)).c_str());
         int32_t st = rgy_add_entry(1, e);
         return st == 0 ? 0 : st == RGY_ST_DUPLICATE ? 1 : 2;
       })) {
    if (code == 0)
      wins++;
    else if (code == 1)
      dups++;
  }
  EXPECT_EQ(wins, 1);
  EXPECT_EQ(dups, kChildren - 1);
  Found f = walk([&](rgy_cursor_t* cur, int32_t max, rgy_entry_t* s,
                     int32_t* n) { return rgy_get_entry(1, nullptr, nullptr, cur, max, s, n); },
                 10, 10);
  EXPECT_EQ(f.rows, std::vector<std::string>{"shared"});
}

TEST_F(RgyTest, AWriterKilledMidWriteLeavesTheOldGeneration) {
  fixture();
  const std::string before = read("region");
  for (const char* point : {"rgy.write.mid", "rgy.write.before_rename"}) {
    SCOPED_TRACE(point);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TVANE_FAULT_POINT", point, 1);
      rgy_entry_t e;
      rgy_create_entry(4, nullptr, &e);
      rgy_setstring_in_entry(e, 10, "south");
      rgy_add_entry(4, e);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "fault point not reached";
    EXPECT_EQ(read("region"), before);
    char buf[64];
    EXPECT_EQ(
        rgy_getstring_by_string(4, nullptr, nullptr, 10, "south", 10, sizeof buf, buf, nullptr),
        RGY_ST_NOT_FOUND);
  }
  // The next writer clears what the killed ones left and moves on.
  EXPECT_EQ(rgy_remove_by_string(4, nullptr, nullptr, 10, "west"), 0);
  int temps = 0;
  for (auto& de : fs::directory_iterator(store))
    if (de.path().filename().string().find(".tmp.") != std::string::npos) temps++;
  EXPECT_EQ(temps, 0);
  EXPECT_EQ(read("region").find("generation=2\n") != std::string::npos, true) << read("region");
}

TEST_F(RgyTest, TagPasswordRefusesUntilSetAndComparesTheHash) {
  EXPECT_EQ(rgy_chk_tag_priv(0, ""), RGY_ST_NO_PASSWORD);
  EXPECT_EQ(rgy_chk_tag_priv(0, "anything"), RGY_ST_NO_PASSWORD);
  ASSERT_EQ(rgy_set_tag_password("s3cret"), 0) << rgy_last_error();
  struct stat sb;
  ASSERT_EQ(stat((store / "passwd").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  EXPECT_EQ(read("passwd").find("s3cret"), std::string::npos) << "kept as a hash";
  EXPECT_EQ(rgy_chk_tag_priv(0, "s3cret"), 0);
  EXPECT_EQ(rgy_chk_tag_priv(0, "s3cre"), RGY_ST_DENIED);
  EXPECT_EQ(rgy_chk_tag_priv(0, ""), RGY_ST_DENIED);
  EXPECT_EQ(rgy_chk_tag_priv(0, nullptr), RGY_ST_DENIED);
  // Salted: setting the same password again gives another hash.
  const std::string first = read("passwd");
  ASSERT_EQ(rgy_set_tag_password("s3cret"), 0);
  EXPECT_NE(read("passwd"), first);
  // An empty password on purpose.
  ASSERT_EQ(rgy_set_tag_password(""), 0);
  EXPECT_EQ(rgy_chk_tag_priv(0, ""), 0);
  EXPECT_EQ(rgy_chk_tag_priv(0, "s3cret"), RGY_ST_DENIED);
}

// Another user may neither change the registry nor pass the access check,
// whatever text it gives: its changes go to the registry service.
TEST_F(RgyTest, OnlyTheOwnerOrRootChangesTheRegistry) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  fixture();
  fs::create_directories(home / "mine");
  ASSERT_EQ(chown((home / "mine").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(home.c_str(), 0755), 0);
  // The files let anyone write, so that only the registry's rule decides.
  ASSERT_EQ(chmod(store.c_str(), 0777), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setresuid(65534, 65534, 65534) != 0) _exit(90);
    int bad = 0;
    if (rgy_chk_access(3, nullptr, "root") != RGY_ST_DENIED) bad |= 1;
    if (rgy_remove_by_string(4, nullptr, nullptr, 10, "east") != RGY_ST_DENIED) bad |= 2;
    char buf[64];
    if (rgy_getstring_by_string(4, nullptr, nullptr, 10, "east", 10, sizeof buf, buf, nullptr) != 0)
      bad |= 4;
    tbs_uuid_t u;
    tbs_uuid_create(&u);
    // Its own storage goes through the registry service, not running here.
    if (rgy_add_vob_object(nullptr, &u, "h", (home / "mine").c_str(), &u, "") != RGY_ST_DENIED ||
        std::string(rgy_last_error()).find("tvrgyd") == std::string::npos)
      bad |= 8;
    if (rgy_add_vob_object(nullptr, &u, "h", "/stg/notmine", &u, "") != RGY_ST_DENIED) bad |= 16;
    if (rgy_set_tag_password("x") != RGY_ST_DENIED) bad |= 32;
    _exit(bad);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(rgy_chk_access(3, nullptr, ""), 0);
}

TEST_F(RgyTest, HostSettingsGiveTheDefaultRegionAndServerHost) {
  const char* t = nullptr;
  EXPECT_EQ(rgy_get_default_region(&t), 0);
  EXPECT_STREQ(t, "default");
  std::ofstream((home / "etc" / "rgy_host.conf").string())
      << "registry host=rgyhost\ncur region=east\n";
  EXPECT_EQ(rgy_get_default_region(&t), 0);
  EXPECT_STREQ(t, "east");
  EXPECT_EQ(rgy_get_server_host(2, nullptr, &t), 0);
  EXPECT_STREQ(t, "rgyhost");
}

}  // namespace

namespace {

// Runs tvrgy with the arguments and input; its exit status and its
// standard output followed by its standard error.
std::pair<int, std::string> tvrgy(const std::vector<std::string>& args,
                                  const std::string& input = "") {
  std::vector<std::string> argv{tv_testing::bin_dir() + "/tvrgy"};
  argv.insert(argv.end(), args.begin(), args.end());
  tv_testing::RunResult r = tv_testing::run(argv, input);
  return {r.status, r.out + r.err};
}

TEST_F(RgyTest, TvrgyAddsDumpsRemovesAndSetsThePassword) {
  const std::string fixture = (home / "tags.txt").string();
  std::ofstream(fixture) << "# two tags\n10=/vobs/a\t9=east\t16=" << kRep1
                         << "\t11=a\\ttab\n10=/vobs/b\t9=east\t16=" << kRep2 << "\n";
  auto [rc, out] = tvrgy({"add", "vob_tag", fixture});
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out, "added 2 entries\n");
  std::tie(rc, out) = tvrgy({"add", "3", fixture});
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("registry entry already exists"), std::string::npos) << out;
  std::tie(rc, out) = tvrgy({"dump", "3"});
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, std::string("entry 1\n"
                             "   9 region         east\n"
                             "  10 name           /vobs/a\n"
                             "  11 comment        a\\ttab\n"
                             "  16 replica uuid   ") +
                     kRep1 +
                     "\n"
                     "entry 2\n"
                     "   9 region         east\n"
                     "  10 name           /vobs/b\n"
                     "  16 replica uuid   " +
                     kRep2 +
                     "\n"
                     "2 vob_tag entries\n");
  std::tie(rc, out) = tvrgy({"remove", "3", "10", "/vobs/a", "west"});
  EXPECT_EQ(rc, 1) << out;
  std::tie(rc, out) = tvrgy({"remove", "3", "10", "/vobs/a", "east"});
  EXPECT_EQ(rc, 0) << out;
  // A bad fixture names its line and adds nothing.
  std::ofstream(fixture) << "10=r1\n10\n";
  std::tie(rc, out) = tvrgy({"add", "region", fixture});
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("line 2"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(store / "region"));
  EXPECT_EQ(tvrgy({"dump", "5"}).first, 2);
  // The password comes from standard input and is never echoed.
  std::tie(rc, out) = tvrgy({"passwd"}, "pw word\n");
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out.find("pw word"), std::string::npos);
  EXPECT_EQ(rgy_chk_tag_priv(0, "pw word"), 0);
}

TEST_F(RgyTest, TvrgyCommandLine) {
  const std::string usage =
      "usage: tvrgy dump CLASS\n"
      "       tvrgy add CLASS FILE|-\n"
      "       tvrgy remove CLASS FIELD TEXT [REGION]\n"
      "       tvrgy passwd\n"
      "       tvrgy serve\n"
      "       tvrgy status\n"
      "CLASS: 0 view_object, 1 view_tag, 2 vob_object, 3 vob_tag, 4 region, 7 site, 8 stgloc\n";
  struct {
    std::vector<std::string> args;
    std::string message;
  } refused[] = {
      {{}, usage},
      {{"list", "3"}, usage},
      {{"dum", "3"}, usage},
      {{"dump"}, usage},
      {{"dump", "3", "4"}, usage},
      {{"passwd", "3"}, usage},
      {{"status", "now"}, usage},
      {{"add", "3"}, usage},
      {{"remove", "3", "10", "a", "b", "c"}, usage},
      {{"dump", "vob"}, "tvrgy: unknown class \"vob\"\n"},
      {{"remove", "3", "0", "x"}, "tvrgy: field must be a number 1..23\n"},
      {{"remove", "3", "24", "x"}, "tvrgy: field must be a number 1..23\n"},
      {{"remove", "3", "1x", "x"}, "tvrgy: field must be a number 1..23\n"},
  };
  for (const auto& c : refused) {
    auto [rc, out] = tvrgy(c.args);
    EXPECT_EQ(rc, 2) << c.message;
    EXPECT_EQ(out, c.message);
  }
  // Operands are taken as they are, "-" and "--" included.
  const std::string fixture = (home / "tags.txt").string();
  std::ofstream(fixture) << "10=-x\t9=east\t16=" << kRep1 << "\n";
  auto [rc, out] = tvrgy({"add", "vob_tag", "-"}, "10=--\t9=east\t16=" + std::string(kRep2));
  EXPECT_EQ(rc, 0) << out;
  std::tie(rc, out) = tvrgy({"add", "vob_tag", fixture});
  EXPECT_EQ(rc, 0) << out;
  std::tie(rc, out) = tvrgy({"remove", "vob_tag", "10", "-x"});
  EXPECT_EQ(rc, 0) << out;
  std::tie(rc, out) = tvrgy({"remove", "3", "10", "--", "east"});
  EXPECT_EQ(rc, 0) << out;
  std::tie(rc, out) = tvrgy({"dump", "3"});
  EXPECT_EQ(out, "0 vob_tag entries\n");
}

// Runs fn in a child process that is killed if it has not answered within
// the time; what fn returned, or "hung".
std::string in_child_or_hung(const std::function<std::string()>& fn) {
  int p[2];
  if (pipe(p) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    std::string out = fn();
    (void)!write(p[1], out.data(), out.size());
    _exit(0);
  }
  close(p[1]);
  int status = 0;
  bool done = tv_testing::wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                     std::chrono::seconds(20));
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(p[0]);
  return done ? out : "hung";
}

// A FIFO or device put in place of a store file is refused at once, naming
// it, instead of hanging every reader; nothing is written over it, and the
// other classes stay readable. A lock file is never followed through a link.
TEST_F(RgyTest, AFifoOrALinkInTheStoreIsRefusedAtOnceAndNamed) {
  fixture();
  fs::remove(store / "vob_tag");
  ASSERT_EQ(mkfifo((store / "vob_tag").c_str(), 0644), 0);
  const std::string named = (store / "vob_tag").string() + " is not a regular file (a FIFO)";
  std::string got = in_child_or_hung([] {
    char buf[64];
    std::string r = std::to_string(
        rgy_getstring_by_string(3, nullptr, nullptr, 10, "/vobs/a", 9, sizeof buf, buf, nullptr));
    r += "|" + std::string(rgy_last_error()) + "|";
    rgy_entry_t e;
    rgy_create_entry(3, nullptr, &e);
    rgy_setstring_in_entry(e, 10, "/vobs/new");
    rgy_setstring_in_entry(e, 9, "east");
    r += std::to_string(rgy_add_entry(3, e)) + "|";
    rgy_delete_entry(&e);
    r += std::to_string(
        rgy_getstring_by_string(4, nullptr, nullptr, 10, "east", 11, sizeof buf, buf, nullptr));
    return r;
  });
  EXPECT_EQ(got, "1006|" + named + "|1006|0");
  EXPECT_TRUE(fs::is_fifo(store / "vob_tag"));
  auto [rc, out] = tvrgy({"dump", "vob_tag"});
  EXPECT_EQ(rc, 1) << out;
  EXPECT_NE(out.find(named), std::string::npos) << out;

  // The host settings and the password file: the defaults, and a refusal.
  ASSERT_EQ(mkfifo((home / "etc" / "rgy_host.conf").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((store / "passwd").c_str(), 0600), 0);
  got = in_child_or_hung([] {
    const char* region = nullptr;
    std::string r = std::to_string(rgy_get_default_region(&region));
    r += "|" + std::string(region ? region : "") + "|";
    return r + std::to_string(rgy_chk_tag_priv(0, "pw"));
  });
  EXPECT_EQ(got, "0|default|1006");

  // Mended, the class reads again; a lock file that is a link is refused
  // without touching where it leads.
  fs::remove(store / "vob_tag");
  write("vob_tag", "generation=1\n10=/vobs/a\t9=east\n");
  fs::remove(store / "vob_tag.lock");
  fs::create_symlink(home / "elsewhere", store / "vob_tag.lock");
  rgy_entry_t e;
  ASSERT_EQ(rgy_create_entry(3, nullptr, &e), 0);
  rgy_setstring_in_entry(e, 10, "/vobs/new");
  rgy_setstring_in_entry(e, 9, "east");
  EXPECT_EQ(rgy_add_entry(3, e), RGY_ST_IO);
  EXPECT_NE(std::string(rgy_last_error()).find("vob_tag.lock: it is a symbolic link"),
            std::string::npos)
      << rgy_last_error();
  EXPECT_FALSE(fs::exists(home / "elsewhere"));
  EXPECT_EQ(read("vob_tag"), "generation=1\n10=/vobs/a\t9=east\n");
  fs::remove(store / "vob_tag.lock");
  EXPECT_EQ(rgy_add_entry(3, e), 0) << rgy_last_error();
  rgy_delete_entry(&e);
}

}  // namespace

// An edit in place that keeps the file's size and sets its time back looks
// unchanged by its size and modification time; the store's change stamp
// still shows it, in a process that reads the registry on and on (one that
// reads it a few times goes by the change time).
// A field number written by hand with leading zeros is the same field to
// the parser and to every search by that field.
TEST_F(RgyTest, AFieldNumberWithLeadingZerosIsFoundByItsField) {
  write("vob_tag", "generation=1\n010=/vobs/z\t09=east\t0011=zed\n10=/vobs/y\t9=east\n");
  char buf[64];
  ASSERT_EQ(
      rgy_getstring_by_string(3, nullptr, "east", 10, "/vobs/z", 11, sizeof buf, buf, nullptr), 0);
  EXPECT_STREQ(buf, "zed");
  const Found f = walk([](rgy_cursor_t* c, int32_t max, rgy_entry_t* b,
                          int32_t* n) { return rgy_get_entry(3, nullptr, "east", c, max, b, n); },
                       10);
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.rows, (std::vector<std::string>{"/vobs/z", "/vobs/y"}));
}

// The removal lines of a file come with the numbers next gives them, and
// as next gives them: across the read window's edge, after a line wider
// than the window, with a CR before the line end, last without one, and
// within a limit that cuts the file inside a line.
TEST_F(RgyTest, RemovalLinesComeAsTheWholeReadGivesThem) {
  std::string text = "generation=1\n-10=a\t9=r\n\n-\r\n10=b\n";
  text += std::string(65536 - text.size() - 3, 'x') + "\n-10=edge\t9=r\n";
  text += std::string(70000, 'w') + "\n-10=after wide\r\n10=c\n-10=last";
  write("lines", text);
  for (int64_t limit : {int64_t{-1}, static_cast<int64_t>(text.size() - 3),
                        static_cast<int64_t>(text.find("-10=edge") + 4)}) {
    std::vector<std::pair<size_t, std::string>> want, got;
    for (int pass = 0; pass < 2; pass++) {
      rgy::LineReader in;
      in.fd = open((store / "lines").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(in.fd, 0);
      in.limit = limit;
      const char *p, *end;
      int r;
      while ((r = pass ? in.next_removal(&p, &end) : in.next(&p, &end)) == 1)
        if (pass || (p < end && *p == '-'))
          (pass ? got : want).emplace_back(in.lineno, std::string(p, end));
      EXPECT_EQ(r, 0);
    }
    EXPECT_EQ(want.size(), limit < 0                                        ? 5u
                           : limit == static_cast<int64_t>(text.size() - 3) ? 5u
                                                                            : 3u)
        << limit;
    EXPECT_EQ(want, got) << limit;
  }
}

// A UUID text is taken with any mix of cases and given in lower case; a
// byte next to a digit or a letter's range, a high byte, or a dash out of
// place at any of its 36 places is refused.
TEST(RgyUuid, EveryPlaceTakesOnlyDigitsLettersAndItsDash) {
  const std::string good = "0123abcd-ef45-6789-ABCD-EF0123456789";
  std::string out;
  ASSERT_TRUE(rgy::uuid_canon(good, &out));
  EXPECT_EQ(out, "0123abcd-ef45-6789-abcd-ef0123456789");
  for (size_t i = 0; i < good.size(); i++) {
    const bool dash = good[i] == '-';
    for (char c : {'0', '9', 'a', 'f', 'A', 'F', '/', ':', '@', 'G', '`', 'g', '-', ' ', '\x80',
                   '\xc1', '\xe6', '\xff'}) {
      std::string t = good;
      t[i] = c;
      const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      const bool want = dash ? c == '-' : hex;
      EXPECT_EQ(rgy::uuid_canon(t, &out), want) << i << " " << int(static_cast<unsigned char>(c));
      if (want) {
        EXPECT_EQ(out[i], static_cast<char>(tolower(c))) << i;
      }
    }
  }
}

// A line is split at its tabs wherever they fall, fields of every length
// around the sixteen bytes looked at a turn; the line is read from a
// buffer of its own size, so a look past its end is caught.
TEST(RgyLine, FieldsOfEveryLengthSplitAtTheirTabs) {
  for (size_t n = 1; n <= 40; n++) {
    const std::string comment(n, 'c'), value(n + 3, 'v');
    const std::string line = "11=" + comment + "\t3=h\t12=" + value + "\t2=" + comment;
    std::unique_ptr<char[]> own(new char[line.size()]);
    memcpy(own.get(), line.data(), line.size());
    for (uint32_t keep : {~0u, (1u << 11) | (1u << 12) | (1u << 2)}) {
      rgy_entry_s e;
      std::string why;
      ASSERT_EQ(
          rgy::parse_entry(RGY_CLASS_VOB_TAG, own.get(), own.get() + line.size(), &e, &why, keep),
          0)
          << n << ": " << why;
      EXPECT_EQ(e.f[11], comment) << n;
      EXPECT_EQ(e.f[12], value) << n;
      EXPECT_EQ(e.f[2], comment) << n;
      EXPECT_EQ(e.f[3], keep == ~0u ? "h" : "") << n;
    }
    // A tab that ends the line leaves an empty field, refused.
    rgy_entry_s e;
    std::string why;
    const std::string cut = line + "\t";
    EXPECT_EQ(rgy::parse_entry(RGY_CLASS_VOB_TAG, cut.data(), cut.data() + cut.size(), &e, &why),
              RGY_ST_BAD_FILE)
        << n;
  }
}

// A field's text as written, wherever its tab falls against the sixteen
// bytes looked at a time and however much of the line follows it, and the
// lines the quick look leaves to the field by field search.
TEST(RgyLine, AFieldsTextIsFoundWhereverItLies) {
  auto found = [](const std::string& line, int32_t field) {
    std::unique_ptr<char[]> own(new char[line.size()]);  // nothing to read past
    memcpy(own.get(), line.data(), line.size());
    const char *from = nullptr, *to = nullptr;
    if (!rgy::line_raw_field(field, own.get(), own.get() + line.size(), &from, &to))
      return std::string("none");
    return std::string(from, to);
  };
  for (size_t lead = 1; lead <= 40; lead++)
    for (size_t n : {1, 2, 15, 16, 17}) {
      const std::string value(n, 'v');
      const std::string before = "2=" + std::string(lead, 'p') + "\t110=x\t1=y";
      for (const std::string& after :
           {std::string(), std::string("\t16=u"), "\t3=" + std::string(20, 'h')}) {
        EXPECT_EQ(value, found(before + "\t10=" + value + after, 10)) << lead << " " << n;
        EXPECT_EQ("none", found(before + after, 10)) << lead << " " << n;
      }
      // A line ending in a tab or a piece of a field (made by hand) is not
      // read past.
      for (const char* cut : {"\t", "\t1", "\t10"})
        EXPECT_EQ("none", found(before + cut, 10)) << lead << " " << cut;
    }
  const std::pair<const char*, const char*> cases[] = {
      {"10=first\t2=/a/long/enough/storage/path", "first"},
      {"2=/a/long/enough/storage/path\t10=\t10=later\t3=some-host", "later"},
      {"2=/a/long/enough/storage/path\t010=zero\t3=some-host", "zero"},
      {"2=/a/long/enough/storage/path\t10x=no\t3=some-host", "none"},
      {"2=/a/long/enough/storage/path\t3=some-host\t10=last", "last"},
      {"10", "none"},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(want, found(line, 10)) << line;
  EXPECT_EQ("h", found("2=/a/long/enough/storage/path\t3=h\t16=x", 3));
}

TEST_F(RgyTest, AnInPlaceEditWithItsTimeSetBackIsSeen) {
  const std::string before = "generation=2\n10=/vobs/a\t9=east\n";
  const std::string after = "generation=2\n10=/vobs/a\t9=west\n";
  ASSERT_EQ(before.size(), after.size());
  write("vob_tag", before);
  const std::string path = (store / "vob_tag").string();
  struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes(path.c_str(), old), 0);
  os_watch_start();  // stamps from the first ask, as a server's
  char buf[64];
  for (int i = 0; i < 20; i++) {
    ASSERT_EQ(
        rgy_getstring_by_string(3, nullptr, nullptr, 10, "/vobs/a", 9, sizeof buf, buf, nullptr),
        0);
    EXPECT_STREQ(buf, "east");
  }
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = open(path.c_str(), O_WRONLY);
    bool ok =
        fd >= 0 && pwrite(fd, after.data(), after.size(), 0) == static_cast<ssize_t>(after.size());
    if (fd >= 0) close(fd);
    _exit(ok && utimes(path.c_str(), old) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(
      rgy_getstring_by_string(3, nullptr, nullptr, 10, "/vobs/a", 9, sizeof buf, buf, nullptr), 0);
  EXPECT_STREQ(buf, "west");
}

// A writer ends a class file with the check sum of its text.  Files written
// before (or by hand) have none and are checked line by line, and their
// first write adds it; a file edited after its sum was written is checked
// line by line again, so a bad line is still found and a changed one read.
TEST_F(RgyTest, TheWritersSumLetsReadersSkipTheCheckOnlyWhileTheFileIsUnchanged) {
  fixture();
  const std::string old_text = read("vob_tag");
  char buf[64];
  ASSERT_EQ(
      rgy_getstring_by_string(3, nullptr, "west", 10, "/vobs/a", 11, sizeof buf, buf, nullptr), 0);
  EXPECT_STREQ(buf, "with\ttab");
  // The first write keeps every entry as it stood and adds the sum line.
  rgy_entry_t e;
  rgy_create_entry(3, nullptr, &e);
  rgy_setstring_in_entry(e, 10, "/vobs/c");
  rgy_setstring_in_entry(e, 9, "east");
  ASSERT_EQ(rgy_add_entry(3, e), 0);
  rgy_delete_entry(&e);
  std::string text = read("vob_tag");
  const size_t sum_at = text.rfind("# sum=");
  ASSERT_NE(sum_at, std::string::npos);
  EXPECT_EQ(text.size(), sum_at + 6 + 16 + 1);
  EXPECT_EQ(text.substr(sum_at), rgy::sum_line(text.substr(0, sum_at)));
  const std::string old_body = old_text.substr(old_text.find('\n') + 1);
  EXPECT_NE(text.find(old_body + "9=east\t10=/vobs/c\n# sum="), std::string::npos) << text;
  // Readers that know nothing of the sum read the same entries.
  uint64_t gen = 0;
  std::vector<rgy_entry_s> entries;
  std::string why;
  ASSERT_EQ(rgy::parse_class(3, text, &gen, &entries, &why), 0) << why;
  EXPECT_EQ(gen, 3u);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3].f[10], "/vobs/c");

  // Edited after the sum: a changed value is read, a bad line refused with
  // its line, and a mended file read again.
  std::string edited = text;
  edited.replace(edited.find("9=west"), 6, "9=north");
  write("vob_tag", edited);
  ASSERT_EQ(
      rgy_getstring_by_string(3, nullptr, "north", 10, "/vobs/a", 11, sizeof buf, buf, nullptr), 0);
  std::string bad = text;
  bad.replace(bad.find("16=" + std::string(kRep2)), 7, "16=zzzz");
  write("vob_tag", bad);
  EXPECT_EQ(
      rgy_getstring_by_string(3, nullptr, nullptr, 10, "/vobs/c", 9, sizeof buf, buf, nullptr),
      RGY_ST_BAD_FILE);
  EXPECT_NE(std::string(rgy_last_error()).find("line 5"), std::string::npos) << rgy_last_error();
  write("vob_tag", text);
  ASSERT_EQ(
      rgy_getstring_by_string(3, nullptr, nullptr, 10, "/vobs/c", 9, sizeof buf, buf, nullptr), 0);
  EXPECT_STREQ(buf, "east");

  // A bad line made to carry a matching sum is refused where it is met,
  // never handed out half read; the lines before it still come out.
  std::string forged = "generation=5\n10=/vobs/a\t9=east\n10=/vobs/z\t9=east\t16=1234\n";
  forged += rgy::sum_line(forged);
  write("vob_tag", forged);
  Found f = walk([](rgy_cursor_t* c, int32_t max, rgy_entry_t* b,
                    int32_t* n) { return rgy_get_entry(3, nullptr, nullptr, c, max, b, n); },
                 10);
  EXPECT_EQ(f.status, RGY_ST_BAD_FILE);
  EXPECT_EQ(f.rows, std::vector<std::string>{"/vobs/a"});
  EXPECT_EQ(rgy_remove_by_string(3, nullptr, "east", 10, "/vobs/a"), RGY_ST_BAD_FILE);
  EXPECT_EQ(read("vob_tag"), forged);
  // The walk of a process that holds no copy (its first pass over a file
  // whose sum holds parses nothing) refuses it too; it reads one entry
  // ahead, so the one before the bad line is held back with it.
  rgy::forget_copies();
  f = walk([](rgy_cursor_t* c, int32_t max, rgy_entry_t* b,
              int32_t* n) { return rgy_get_entry(3, nullptr, nullptr, c, max, b, n); },
           10);
  EXPECT_EQ(f.status, RGY_ST_BAD_FILE);
  EXPECT_TRUE(f.rows.empty());
  EXPECT_NE(std::string(rgy_last_error()).find("vob_tag: line 3:"), std::string::npos)
      << rgy_last_error();
}

// A read that keeps only some fields gives the entries a whole read gives,
// in order and with the same values: from a walk of the file, from a copy,
// within a region, and up to a forged line it refuses as a whole read does.
// One that picks entries by name is asked of every entry read and gives
// those of the whole read it takes, up to the same refusal.
TEST_F(RgyTest, AReadOfSomeFieldsGivesWhatAWholeReadGives) {
  const uint32_t keep = (1u << RGY_F_NAME) | (1u << RGY_F_REPLICA_UUID);
  struct Asked {
    int calls = 0;
  } asked;
  // Takes /vobs/b only: the first batch of two hands out nothing.
  auto want = [](rgy_entry_t e, void* arg) -> int32_t {
    static_cast<Asked*>(arg)->calls++;
    const char* t = nullptr;
    return rgy_getstring_from_entry_const(e, RGY_F_NAME, &t) == 0 && std::string(t) == "/vobs/b";
  };
  // The same asked of a name's text as the file holds it.
  auto first = [](const char* text, size_t n, void*) -> int32_t {
    return std::string(text, n) == "/vobs/b";
  };
  enum { kWhole, kSome, kPicked, kText };
  int batches = 0;
  auto rows = [&](const char* region, int how, int32_t* status) {
    std::vector<std::string> out;
    rgy_cursor_t c = 0;
    int calls = 0;
    do {
      rgy_entry_t b[2];
      int32_t n = 0;
      *status = how == kWhole  ? rgy_get_entry(3, nullptr, region, &c, 2, b, &n)
                : how == kSome ? rgy_get_entry_fields(3, nullptr, region, keep, &c, 2, b, &n)
                : how == kPicked
                    ? rgy_get_entry_fields_if(3, nullptr, region, keep, want, &asked, &c, 2, b, &n)
                    : rgy_get_entry_fields_if_text(3, nullptr, region, keep, RGY_F_NAME, first,
                                                   want, &asked, &c, 2, b, &n);
      batches = calls + 1;
      if (*status || ++calls > 100) break;
      for (int32_t i = 0; i < n; i++) {
        std::string r;
        for (int32_t f = 1; f <= RGY_F_MAX; f++) {
          const char* t = nullptr;
          if ((keep >> f) & 1u && rgy_getstring_from_entry_const(b[i], f, &t) == 0)
            r += std::to_string(f) + "=" + t + ";";
        }
        out.push_back(r);
        rgy_delete_entry(&b[i]);
      }
    } while (c != 0);
    return out;
  };
  // The bad value is in a field the read does not keep: a UUID, or an
  // escape after values without one.
  std::string forged[2] = {"generation=5\n10=/vobs/a\t9=east\n10=/vobs/z\t9=east\t15=1234\n",
                           "generation=5\n10=/vobs/a\\tb\t9=east\n10=/vobs/z\t9=east\t3=h\\q\n"};
  for (std::string& f : forged) f += rgy::sum_line(f);
  struct Case {
    const char* what;
    int forged;  // 0: none, else forged[forged - 1]
    bool copy;
    const char* region;
    bool summed = false;  // the fixture's tag file with its sum line
  } cases[] = {{"walk", 0, false, nullptr},
               {"copy", 0, true, nullptr},
               {"walk, west", 0, false, "west"},
               {"copy, east", 0, true, "east"},
               {"forged, walk", 1, false, nullptr},
               {"forged, copy", 1, true, nullptr},
               {"escape, walk", 2, false, nullptr},
               {"escape, copy", 2, true, nullptr},
               {"summed, walk", 0, false, nullptr, true}};
  for (const Case& k : cases) {
    fixture();
    if (k.forged) write("vob_tag", forged[k.forged - 1]);
    if (k.summed) {
      const std::string plain = read("vob_tag");
      write("vob_tag", plain + rgy::sum_line(plain));
    }
    rgy::forget_copies();
    char buf[64];
    if (k.copy)
      rgy_getstring_by_string(3, nullptr, nullptr, 10, "/vobs/b", 9, sizeof buf, buf, nullptr);
    EXPECT_EQ(k.copy, rgy::holds_copy(RGY_CLASS_VOB_TAG)) << k.what;
    int32_t whole_st = -1, some_st = -1, picked_st = -1;
    const std::vector<std::string> whole = rows(k.region, kWhole, &whole_st);
    const std::string whole_error = rgy_last_error();
    EXPECT_EQ(whole, rows(k.region, kSome, &some_st)) << k.what;
    EXPECT_EQ(whole_st, some_st) << k.what;
    EXPECT_EQ(k.forged ? RGY_ST_BAD_FILE : 0, some_st) << k.what;
    asked.calls = 0;
    const std::vector<std::string> picked = rows(k.region, kPicked, &picked_st);
    EXPECT_EQ(whole_st, picked_st) << k.what;
    std::vector<std::string> taken;
    for (const std::string& r : whole)
      if (r.find("10=/vobs/b;") != std::string::npos) taken.push_back(r);
    EXPECT_EQ(taken, picked) << k.what;
    const int picked_batches = batches;
    // A first look at the names as written takes what want takes, in
    // batches of as many lines read; in a walk without a region want is
    // asked only of the lines it keeps (a copy or a region: of every one).
    // A line passed over is checked only by the file's sum: the forged
    // file's bad line, whose name is not taken, is not seen.
    const int asked_picked = asked.calls;
    asked.calls = 0;
    int32_t text_st = -1;
    const std::vector<std::string> looked = rows(k.region, kText, &text_st);
    const bool looks = !k.copy && !k.region;
    EXPECT_EQ(k.forged && looks ? 0 : whole_st, text_st) << k.what;
    if (!k.forged || !looks) {
      EXPECT_EQ(picked, looked) << k.what;
      EXPECT_EQ(picked_batches, batches) << k.what;
    } else {
      EXPECT_TRUE(looked.empty()) << k.what;
    }
    // The first line and each batch's last are parsed as they stand.
    if (!k.forged) {
      EXPECT_EQ(looks ? 2 : asked_picked, asked.calls) << k.what;
    }
    if (k.forged) {
      if (!looks) {
        EXPECT_EQ(whole_error, rgy_last_error()) << k.what;
      }
    } else {
      EXPECT_EQ(k.region ? 2u - (k.region[0] == 'w') : 3u, whole.size()) << k.what;
      EXPECT_EQ(static_cast<int>(whole.size()), asked_picked) << k.what;
      EXPECT_EQ(k.region && k.region[0] == 'w' ? 0u : 1u, picked.size()) << k.what;
    }
  }

  // An entry line without a region after a removal line with one is out of
  // that region in a walk of the file as in a copy.
  const std::string removal = std::string("generation=3\n10=/vobs/r\t9=east\t16=") + kRep1 +
                              "\n-10=/vobs/r\t9=east\t16=" + kRep1 + "\n10=/vobs/n\t16=" + kRep2 +
                              "\n10=/vobs/e\t9=east\t16=" + kRep2 + "\n";
  write("vob_tag", removal + rgy::sum_line(removal));
  for (bool copy : {false, true}) {
    rgy::forget_copies();
    char buf[64];
    if (copy)
      rgy_getstring_by_string(3, nullptr, nullptr, 10, "/vobs/e", 9, sizeof buf, buf, nullptr);
    EXPECT_EQ(copy, rgy::holds_copy(RGY_CLASS_VOB_TAG));
    int32_t st = -1;
    EXPECT_EQ(rows("east", kSome, &st),
              std::vector<std::string>{"10=/vobs/e;16=" + std::string(kRep2) + ";"})
        << copy;
    EXPECT_EQ(st, 0);
  }
  // A removed line is given neither to the first look nor to want, nor a
  // name with an escape to the first look; a line the first look turns
  // down is not parsed; the line a removal line names, written after it,
  // stays.  The walk's first line is parsed as it stands, and a batch's
  // last (3 here) too: batches end where they did, and hand out as many.
  const std::string back = std::string("generation=3\n10=/vobs/r\t9=east\t16=") + kRep1 +
                           "\n-10=/vobs/r\t9=east\t16=" + kRep1 + "\n10=/vobs/e\t16=" + kRep2 +
                           "\n10=/vobs/n\t16=" + kRep2 + "\n10=/vobs/n\t16=" + kRep1 +
                           "\n10=/vobs/n\t2=/x\t16=" + kRep2 + "\n10=/vobs/n\t2=/y\t16=" + kRep2 +
                           "\n10=/vobs/r\\t9=west\t16=" + kRep2 + "\n10=/vobs/b\t16=" + kRep2 +
                           "\n10=/vobs/r\t9=east\t16=" + kRep1 + "\n";
  write("vob_tag", back + rgy::sum_line(back));
  rgy::forget_copies();
  struct Seen {
    std::vector<std::string> texts, parsed;
  } seen;
  auto note_text = [](const char* text, size_t n, void* arg) -> int32_t {
    static_cast<Seen*>(arg)->texts.emplace_back(text, n);
    return std::string(text, n) != "/vobs/n";
  };
  auto note_entry = [](rgy_entry_t e, void* arg) -> int32_t {
    const char* t = nullptr;
    rgy_getstring_from_entry_const(e, RGY_F_NAME, &t);
    static_cast<Seen*>(arg)->parsed.emplace_back(t);
    return std::string(t) != "/vobs/n";
  };
  auto batches_of = [&](bool text) {
    std::vector<int32_t> handed;
    rgy_cursor_t c = 0;
    int32_t st = 0;
    for (int i = 0; i < 10 && st == 0; i++) {
      rgy_entry_t b[3];
      int32_t n = 0;
      st = text ? rgy_get_entry_fields_if_text(3, nullptr, nullptr, keep, RGY_F_NAME, note_text,
                                               note_entry, &seen, &c, 3, b, &n)
                : rgy_get_entry_fields_if(3, nullptr, nullptr, keep, note_entry, &seen, &c, 3, b,
                                          &n);
      for (int32_t j = 0; j < n; j++) rgy_delete_entry(&b[j]);
      handed.push_back(n);
      if (c == 0) break;
    }
    EXPECT_EQ(0, st);
    EXPECT_EQ(0u, c);
    return handed;
  };
  const std::vector<int32_t> handed = batches_of(false);
  EXPECT_EQ((std::vector<int32_t>{1, 1, 2, 0}), handed);
  seen = {};
  EXPECT_EQ(handed, batches_of(true));
  EXPECT_EQ((std::vector<std::string>{"/vobs/n", "/vobs/n", "/vobs/n", "/vobs/r"}), seen.texts);
  EXPECT_EQ(
      (std::vector<std::string>{"/vobs/e", "/vobs/n", "/vobs/r\t9=west", "/vobs/b", "/vobs/r"}),
      seen.parsed);
}

// Removing and adding through the line copy keep the other entries byte
// for byte and in file order, and a search finds what was just written.
// A class file's identity: all zero while there is none, and another one
// after each change, whether the writer renamed a new file in or appended.
TEST_F(RgyTest, AClassFileIdentityMovesWithEveryChange) {
  rgy_file_id_t none{}, id{}, before{};
  ASSERT_EQ(0, rgy_class_file_id(RGY_CLASS_VOB_TAG, &id));
  EXPECT_EQ(0, memcmp(&none, &id, sizeof id));
  EXPECT_EQ(-1, rgy_class_file_id(999, &id));
  EXPECT_EQ(-1, rgy_class_file_id(RGY_CLASS_VOB_TAG, nullptr));
  fixture();
  ASSERT_EQ(0, rgy_class_file_id(RGY_CLASS_VOB_TAG, &before));
  EXPECT_NE(0u, before.ino);
  EXPECT_EQ(fs::file_size(store / "vob_tag"), before.size);
  ASSERT_EQ(0, rgy_class_file_id(RGY_CLASS_VOB_TAG, &id));
  EXPECT_EQ(0, memcmp(&before, &id, sizeof id));
  EXPECT_EQ(1, rgy_same_file_id(&before, &id));
  for (const char* tag : {"/vobs/c", "/vobs/d", "/vobs/e"}) {
    rgy_entry_t e = nullptr;
    tbs_uuid_t u;
    ASSERT_EQ(0, tbs_str_to_uuid(kRep2, &u));
    ASSERT_EQ(0, rgy_create_entry(RGY_CLASS_VOB_TAG, nullptr, &e));
    ASSERT_EQ(0, rgy_setstring_in_entry(e, RGY_F_NAME, tag));
    ASSERT_EQ(0, rgy_setstring_in_entry(e, RGY_F_REGION, "east"));
    ASSERT_EQ(0, rgy_setuuid_in_entry(e, RGY_F_REPLICA_UUID, &u));
    ASSERT_EQ(0, rgy_add_entry(RGY_CLASS_VOB_TAG, e)) << rgy_last_error();
    rgy_delete_entry(&e);
    ASSERT_EQ(0, rgy_class_file_id(RGY_CLASS_VOB_TAG, &id));
    EXPECT_NE(0, memcmp(&before, &id, sizeof id)) << tag;
    EXPECT_EQ(0, rgy_same_file_id(&before, &id)) << tag;
    before = id;
  }
  ASSERT_EQ(0, rgy_remove_by_string(RGY_CLASS_VOB_TAG, nullptr, "east", RGY_F_NAME, "/vobs/d"));
  ASSERT_EQ(0, rgy_class_file_id(RGY_CLASS_VOB_TAG, &id));
  EXPECT_NE(0, memcmp(&before, &id, sizeof id));
  EXPECT_EQ(0, rgy_same_file_id(&before, &id));
  fs::remove(store / "vob_tag");
  fs::create_directory(store / "vob_tag");
  EXPECT_EQ(-1, rgy_class_file_id(RGY_CLASS_VOB_TAG, &id));
}

TEST_F(RgyTest, WritesKeepTheOtherLinesAndTheirOrder) {
  fixture();
  ASSERT_EQ(rgy_remove_by_string(3, nullptr, "east", 10, "/vobs/a"), 0);
  rgy_entry_t e;
  rgy_create_entry(3, nullptr, &e);
  rgy_setstring_in_entry(e, 10, "/vobs/a");
  rgy_setstring_in_entry(e, 9, "east");
  rgy_setstring_in_entry(e, 11, "back\\again");
  ASSERT_EQ(rgy_add_entry(3, e), 0);
  EXPECT_EQ(rgy_add_entry(3, e), RGY_ST_DUPLICATE);
  rgy_delete_entry(&e);
  Found f = walk([](rgy_cursor_t* c, int32_t max, rgy_entry_t* b,
                    int32_t* n) { return rgy_get_entry(3, nullptr, nullptr, c, max, b, n); },
                 9, 2);
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.rows, (std::vector<std::string>{"west", "east", "east"}));
  // The removal wrote the hand-made file whole; the add after it is a
  // record at the end.
  const std::string text = read("vob_tag");
  EXPECT_NE(text.find("\t11=with\\ttab\n10=/vobs/b\t9=east\t16=" + std::string(kRep2) +
                      "\t2=/net/b\t3=hostb\t6=private\n# sum="),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n#>\n9=east\t10=/vobs/a\t11=back\\\\again\n# sum+"), std::string::npos)
      << text;
  char buf[64];
  ASSERT_EQ(
      rgy_getstring_by_string(3, nullptr, "east", 10, "/vobs/a", 11, sizeof buf, buf, nullptr), 0);
  EXPECT_STREQ(buf, "back\\again");
}

// The first listing of a class in a process walks the file a window at a
// time: entries across windows come out whole and in file order, the
// region filter holds, a last line without its line end counts, and a
// file that does not parse gives no entry at all (a line far longer than
// the window included).
TEST_F(RgyTest, AFirstListingWalksTheFileAndChecksItWhole) {
  std::string text = "# by hand\r\ngeneration=7\r\n";
  std::vector<std::string> east;
  for (int i = 0; i < 3000; i++) {
    const std::string name = "view_" + std::to_string(i) + std::string(i % 50, 'x');
    const bool is_east = i % 3 == 0;
    text += "10=" + name + "\t9=" + (is_east ? "east" : "west") + "\t14=" + kRep1 + "\t11=a\\tb";
    if (i + 1 < 3000) text += "\r\n";
    if (is_east) east.push_back(name);
  }
  ASSERT_GT(text.size(), 3u * 65536);
  write("view_tag", text);
  Found f = walk([](rgy_cursor_t* c, int32_t max, rgy_entry_t* b,
                    int32_t* n) { return rgy_get_entry(1, nullptr, "east", c, max, b, n); },
                 10, 7);
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.rows, east);
  f = walk([](rgy_cursor_t* c, int32_t max, rgy_entry_t* b,
              int32_t* n) { return rgy_get_entry(1, nullptr, nullptr, c, max, b, n); },
           11, 64);
  ASSERT_EQ(f.rows.size(), 3000u);
  EXPECT_EQ(f.rows.back(), "a\tb");

  std::string bad =
      "generation=1\n10=/vobs/a\t9=east\n10=" + std::string(300000, 'v') + "\t9=east\n";
  write("vob_tag", bad);
  f = walk([](rgy_cursor_t* c, int32_t max, rgy_entry_t* b,
              int32_t* n) { return rgy_get_entry(3, nullptr, nullptr, c, max, b, n); },
           10);
  EXPECT_EQ(f.status, RGY_ST_BAD_FILE);
  EXPECT_TRUE(f.rows.empty());
  EXPECT_NE(std::string(rgy_last_error()).find("vob_tag: line 3: field 10 is longer"),
            std::string::npos)
      << rgy_last_error();
  // A missing class lists nothing.
  f = walk([](rgy_cursor_t* c, int32_t max, rgy_entry_t* b,
              int32_t* n) { return rgy_get_entry(8, nullptr, nullptr, c, max, b, n); },
           10);
  EXPECT_EQ(f.status, 0);
  EXPECT_TRUE(f.rows.empty());
}

namespace {

// The names of a class's entries as each reader takes them, joined with
// " ", "|" between readers: in a child that reaches the store by another
// path (so it holds no copy of it), a first listing, which walks the file,
// and a search after it, which reads it whole; then the text's parser; then
// this process's own copy, which its writes brought along.
std::string readers_see(int32_t cls, const fs::path& home) {
  static const char* const kAll[] = {"*"};
  auto names = [cls](bool whole) {
    std::string out;
    rgy_cursor_t cur = 0;
    rgy_entry_t batch[16];
    int32_t n = 0;
    auto call = [&](const char* const* pats) {
      return whole ? rgy_get_pattern_entry(cls, nullptr, nullptr, 10, pats, 1, &cur, 16, batch, &n)
                   : rgy_get_entry(cls, nullptr, nullptr, &cur, 16, batch, &n);
    };
    int32_t st = call(kAll);
    while (st == 0 && n > 0) {
      for (int32_t i = 0; i < n; i++) {
        out += (out.empty() ? "" : " ") + batch[i]->f[10];
        rgy_delete_entry(&batch[i]);
      }
      if (cur == 0) break;
      st = call(nullptr);
    }
    rgy_close_cursor(&cur);
    return st == 0 || st == RGY_ST_NOT_FOUND ? out : "status " + std::to_string(st);
  };
  const fs::path alias = home.parent_path() / (home.filename().string() + ".alias");
  std::error_code ec;
  fs::create_directory_symlink(home, alias, ec);
  std::string out = in_child_or_hung([&] {
    setenv("TOLVANE_HOME", alias.c_str(), 1);
    return names(false) + "|" + names(true);
  });
  uint64_t gen = 0;
  std::vector<rgy_entry_s> entries;
  std::string why, parsed;
  const fs::path file = home / "etc" / "rgy" / rgy::class_info(cls)->file;
  if (rgy::parse_class(cls, tv_testing::read_file(file), &gen, &entries, &why) != 0)
    return out + "|bad: " + why;
  for (const rgy_entry_s& e : entries) parsed += (parsed.empty() ? "" : " ") + e.f[10];
  return out + "|" + parsed + "|" + names(true);
}

int32_t add_region(const char* name, const char* comment = nullptr) {
  rgy_entry_t e;
  rgy_create_entry(RGY_CLASS_REGION, nullptr, &e);
  rgy_setstring_in_entry(e, 10, name);
  if (comment) rgy_setstring_in_entry(e, 11, comment);
  int32_t st = rgy_add_entry(RGY_CLASS_REGION, e);
  rgy_delete_entry(&e);
  return st;
}

// What readers_see gives when every reader sees names.
std::string all_see(const std::string& names) {
  return names + "|" + names + "|" + names + "|" + names;
}

}  // namespace

// Once a class file carries its writer's sum, adds and removes go on its
// end as records: the file keeps its inode, generation and every byte
// before, and each reader (walk, whole copy, parser) sees the entries in
// force in file order: a removed line gone, one added back after its
// removal present again.  Each record ends with its link: the hash of the
// sum line before it and of its own bytes.
TEST_F(RgyTest, ChangesAreAppendedAsRecordsThatEveryReaderApplies) {
  write("region", "generation=3\n10=east\n10=west\n");
  ASSERT_EQ(add_region("north"), 0);  // a hand-made file: written whole
  const fs::path file = store / "region";
  struct stat first;
  ASSERT_EQ(stat(file.c_str(), &first), 0);
  const std::string base = read("region");
  ASSERT_EQ(add_region("south"), 0);
  ASSERT_EQ(add_region("up", "a\tb"), 0);
  std::string text = read("region");
  EXPECT_EQ(text.compare(0, base.size(), base), 0);
  EXPECT_NE(text.find("generation=4\n"), std::string::npos);
  auto link_of = [](const std::string& covered) {
    char hex[17];
    snprintf(hex, sizeof hex, "%016llx",
             static_cast<unsigned long long>(rgy::text_hash(covered.data(), covered.size())));
    return "# sum+" + std::string(hex) + "\n";
  };
  const std::string sum = base.substr(base.size() - 23), south = "#>\n10=south\n",
                    up = "#>\n10=up\t11=a\\tb\n";
  ASSERT_EQ(sum.compare(0, 6, "# sum="), 0) << base;
  const std::string south_link = link_of(sum + south);
  EXPECT_EQ(text.substr(base.size()), south + south_link + up + link_of(south_link + up));
  EXPECT_EQ(readers_see(RGY_CLASS_REGION, home), all_see("east west north south up"));

  ASSERT_EQ(rgy_remove_by_string(RGY_CLASS_REGION, nullptr, nullptr, 10, "west"), 0);
  ASSERT_EQ(rgy_remove_by_string(RGY_CLASS_REGION, nullptr, nullptr, 10, "up"), 0);
  ASSERT_EQ(add_region("west"), 0);
  EXPECT_EQ(rgy_remove_by_string(RGY_CLASS_REGION, nullptr, nullptr, 10, "up"), RGY_ST_NOT_FOUND);
  EXPECT_EQ(add_region("south"), RGY_ST_DUPLICATE);
  text = read("region");
  EXPECT_NE(text.find("#>\n-10=west\n# sum+"), std::string::npos) << text;
  EXPECT_NE(text.find("#>\n-10=up\t11=a\\tb\n# sum+"), std::string::npos) << text;
  EXPECT_EQ(readers_see(RGY_CLASS_REGION, home), all_see("east north south west"));
  struct stat now;
  ASSERT_EQ(stat(file.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, first.st_ino) << "written whole again";
  EXPECT_NE(text.find("generation=4\n"), std::string::npos);

  // Identical lines (storage locations without a name) go together, as a
  // removal names every earlier line of its text.
  for (int i = 0; i < 2; i++) {
    rgy_entry_t e;
    rgy_create_entry(RGY_CLASS_STGLOC, nullptr, &e);
    rgy_setstring_in_entry(e, 2, "/net/s1");
    rgy_setstring_in_entry(e, 9, "east");
    ASSERT_EQ(rgy_add_entry(RGY_CLASS_STGLOC, e), 0);
    rgy_delete_entry(&e);
  }
  rgy_entry_t keep;
  rgy_create_entry(RGY_CLASS_STGLOC, nullptr, &keep);
  rgy_setstring_in_entry(keep, 2, "/net/s2");
  rgy_setstring_in_entry(keep, 9, "east");
  rgy_setstring_in_entry(keep, 10, "kept");
  ASSERT_EQ(rgy_add_entry(RGY_CLASS_STGLOC, keep), 0);
  rgy_delete_entry(&keep);
  ASSERT_EQ(rgy_remove_by_string(RGY_CLASS_STGLOC, nullptr, nullptr, 2, "/net/s1"), 0);
  EXPECT_EQ(readers_see(RGY_CLASS_STGLOC, home), all_see("kept"));
}

// Add and remove churn appends dead lines; once they outweigh the live
// ones the class is written whole again (its generation one more), so the
// file stays within a bounded multiple of what it holds.
TEST_F(RgyTest, ChurnIsCompactedOnceDeadLinesOutweighLiveOnes) {
  ASSERT_EQ(add_region("steady", std::string(200, 'k').c_str()), 0);
  const std::string comment(400, 'c');
  size_t largest = 0;
  for (int i = 0; i < 400; i++) {
    ASSERT_EQ(add_region("churn", comment.c_str()), 0) << i;
    ASSERT_EQ(rgy_remove_by_string(RGY_CLASS_REGION, nullptr, nullptr, 10, "churn"), 0) << i;
    largest = std::max(largest, fs::file_size(store / "region"));
  }
  const std::string text = read("region");
  EXPECT_EQ(text.find("generation=1\n"), std::string::npos) << "never compacted";
  EXPECT_LT(largest, 2u * 65536 + 4096);
  EXPECT_EQ(readers_see(RGY_CLASS_REGION, home), all_see("steady"));
}

// A writer stopped at any byte of its record leaves the file reading as it
// was: every cut of a record (its mark, an entry line, a removal, its sum
// line) gives the entries before it, to the parser and to the walk's own
// look at the file's end, and the whole record gives those after.  So it
// is for a record linked to the sum line before it (here after a file
// that already ends in a link) and for one of the writers before, which
// ends with the sum of all the text.  Bytes after the sum that do not
// start a record were put there by hand and are read as such.
TEST_F(RgyTest, EveryCutOfARecordReadsAsTheFileBeforeIt) {
  std::string base = "# tolvane registry: region\ngeneration=2\n10=east\n10=west\n";
  base += rgy::sum_line(base);
  std::string linked = base, link_rec = std::string(rgy::record_mark()) + "10=up\n";
  linked += link_rec + rgy::link_line(base.data() + base.size() - rgy::kSumLine, link_rec);
  const fs::path cut_file = home / "cut";
  auto names_of = [](const std::string& text) {
    uint64_t gen = 0;
    std::vector<rgy_entry_s> entries;
    std::string why, out;
    if (rgy::parse_class(RGY_CLASS_REGION, text, &gen, &entries, &why) != 0) return "bad: " + why;
    for (const rgy_entry_s& e : entries) out += (out.empty() ? "" : " ") + e.f[10];
    return out;
  };
  const std::string body = "-10=west\n10=north\t11=n\n";
  std::string old_record = "#+\n" + body;
  old_record += rgy::sum_line(base + old_record);
  std::string link_record = rgy::record_mark() + body;
  link_record += rgy::link_line(linked.data() + linked.size() - rgy::kSumLine, link_record);
  const struct {
    const char* form;
    std::string before, record, names_before, names_after;
  } forms[] = {
      {"whole sum", base, old_record, "east west", "east north"},
      {"link", linked, link_record, "east west up", "east up north"},
  };
  for (const auto& f : forms) {
    for (size_t cut = 0; cut <= f.record.size(); cut++) {
      SCOPED_TRACE(std::string(f.form) + " cut at " + std::to_string(cut));
      const std::string text = f.before + f.record.substr(0, cut);
      const bool whole = cut == f.record.size();
      EXPECT_EQ(names_of(text), whole ? f.names_after : f.names_before);
      tv_testing::write_file(cut_file, text);
      int fd = open(cut_file.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      const rgy::Extent x = rgy::file_extent(fd, text.size(), true);
      const rgy::Extent quick = rgy::file_extent(fd, text.size(), false);
      close(fd);
      EXPECT_EQ(x.end, whole || cut == 0 ? text.size() : f.before.size());
      EXPECT_TRUE(x.trusted);
      EXPECT_EQ(quick.end, x.end);
    }
  }
  // By hand after the sum, and a record whose text was edited since.
  EXPECT_EQ(names_of(base + "10=south\n"), "east west south");
  for (const std::string& record : {old_record, link_record}) {
    std::string edited = (record == old_record ? base : linked) + record;
    edited.replace(edited.find("11=n"), 4, "11=m");
    EXPECT_NE(names_of(edited).find("north"), std::string::npos);
    EXPECT_FALSE(rgy::committed_extent(edited).trusted);
  }
  // The hash given in pieces is the hash of the whole.
  const std::string long_text = base + old_record + std::string(70000, 'x');
  for (size_t step : {1u, 3u, 8u, 13u, 40u, 65536u}) {
    rgy::TextHash h(long_text.size());
    for (size_t at = 0; at < long_text.size(); at += step)
      h.update(long_text.data() + at, std::min(step, long_text.size() - at));
    EXPECT_EQ(h.value(), rgy::text_hash(long_text.data(), long_text.size())) << step;
  }
  // The sums files carry stay the values they were written with, for
  // lengths on either side of the steps the hash takes.
  std::string t;
  for (int i = 0; i < 300; i++) t += static_cast<char>('!' + (i * 7) % 90);
  const std::pair<size_t, uint64_t> known[] = {
      {0, 0xf31086a7d72c3d54ull},  {1, 0x4970fcfa80caad16ull},  {7, 0xd73d8e2a49c6488aull},
      {8, 0xee638a22425e3ad1ull},  {9, 0x66ad0b236a27d6fbull},  {31, 0xf04647271434dd7dull},
      {32, 0x8afc8aa854067ac7ull}, {33, 0x3a52076a1702e07dull}, {63, 0xee2c3fa368ecc198ull},
      {64, 0xf03fc9e711314f7aull}, {65, 0x52d993fa917bd828ull}, {255, 0x7678316e5b8884e4ull},
      {300, 0xae49838dc0592845ull}};
  for (const auto& [n, sum] : known) EXPECT_EQ(rgy::text_hash(t.data(), n), sum) << n;
}

// A file of the writers before (records that end with the sum of all the
// text) is trusted, and the writer links its records to it.  A byte changed
// anywhere in such a file, before or among the links, in an entry, a mark or
// a sum's digits, leaves it untrusted (every line checked) or, at the last
// line end, a torn record: never the file as its writer left it.  Links
// found in a file over a megabyte long hold across the windows of a read.
TEST_F(RgyTest, LinkedRecordsHoldOnlyWhileEveryByteIsTheWritersOwn) {
  std::string old = "# tolvane registry: region\ngeneration=2\n10=east\n";
  old += rgy::sum_line(old);
  old += "#+\n10=west\n";
  old += rgy::sum_line(old);
  write("region", old);
  ASSERT_EQ(add_region("north"), 0);
  ASSERT_EQ(rgy_remove_by_string(RGY_CLASS_REGION, nullptr, nullptr, 10, "east"), 0);
  ASSERT_EQ(add_region("south", "s"), 0);
  const std::string text = read("region");
  ASSERT_EQ(text.compare(0, old.size(), old), 0) << "appended to the file as it was";
  EXPECT_EQ(std::count(text.begin(), text.end(), '+'), 4) << text;
  EXPECT_TRUE(rgy::committed_extent(text).trusted);
  EXPECT_EQ(readers_see(RGY_CLASS_REGION, home), all_see("west north south"));
  for (const std::string& file : {old, text}) {
    for (size_t i = 0; i < file.size(); i++) {
      std::string flipped = file;
      flipped[i] ^= 1;
      const rgy::Extent x = rgy::committed_extent(flipped);
      EXPECT_FALSE(x.trusted && x.end == flipped.size()) << "byte " << i << " of\n" << file;
    }
  }

  // Many records after a large whole write, read from the file in pieces.
  std::string big = "# tolvane registry: region\ngeneration=1\n10=" + std::string(1000, 'b') +
                    "\n" + std::string(1200000, '#') + "\n";
  big += rgy::sum_line(big);
  for (int i = 0; i < 3000; i++) {
    const std::string rec = rgy::record_mark() + ("10=r" + std::to_string(i) + "\n");
    big += rec + rgy::link_line(big.data() + big.size() - rgy::kSumLine, rec);
  }
  const fs::path file = home / "big";
  tv_testing::write_file(file, big);
  int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const rgy::Extent x = rgy::file_extent(fd, big.size(), true);
  close(fd);
  EXPECT_TRUE(x.trusted);
  EXPECT_EQ(x.end, big.size());
  big[big.size() / 2] ^= 1;
  EXPECT_FALSE(rgy::committed_extent(big).trusted);
}

// A writer killed inside its append leaves a file that reads as before to
// every reader, and the next writer writes it whole (a new generation)
// with both changes; one killed after its record was written but before
// the sync leaves the change made.
TEST_F(RgyTest, AWriterKilledMidAppendLeavesTheEntriesAsTheyWere) {
  ASSERT_EQ(add_region("east"), 0);
  ASSERT_EQ(add_region("west"), 0);
  auto killed_at = [&](const char* point, const std::function<void()>& change) {
    pid_t pid = fork();
    if (pid == 0) {
      setenv("TVANE_FAULT_POINT", point, 1);
      change();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  };
  ASSERT_TRUE(killed_at("rgy.append.mid", [] { add_region("north", "lost"); }));
  EXPECT_EQ(readers_see(RGY_CLASS_REGION, home), all_see("east west"));
  char buf[64];
  EXPECT_EQ(rgy_getstring_by_string(4, nullptr, nullptr, 10, "north", 10, sizeof buf, buf, nullptr),
            RGY_ST_NOT_FOUND);
  ASSERT_EQ(add_region("south"), 0);
  EXPECT_NE(read("region").find("generation=2\n"), std::string::npos) << read("region");
  EXPECT_EQ(read("region").find("lost"), std::string::npos) << "the torn record is gone";
  EXPECT_EQ(readers_see(RGY_CLASS_REGION, home), all_see("east west south"));

  ASSERT_TRUE(killed_at("rgy.append.mid", [] {
    rgy_remove_by_string(RGY_CLASS_REGION, nullptr, nullptr, 10, "west");
  }));
  EXPECT_EQ(readers_see(RGY_CLASS_REGION, home), all_see("east west south"));
  ASSERT_EQ(add_region("up"), 0);
  EXPECT_NE(read("region").find("generation=3\n"), std::string::npos) << read("region");

  ASSERT_TRUE(killed_at("rgy.append.before_sync", [] {
    rgy_remove_by_string(RGY_CLASS_REGION, nullptr, nullptr, 10, "east");
  }));
  EXPECT_EQ(readers_see(RGY_CLASS_REGION, home), all_see("west south up"));
  EXPECT_EQ(add_region("east"), 0);
  EXPECT_EQ(readers_see(RGY_CLASS_REGION, home), all_see("west south up east"));
  EXPECT_NE(read("region").find("generation=3\n"), std::string::npos) << "appended";
}

// Writers in two processes appending at once lose nothing: each add is
// made under the class's lock against the file as the other left it.
TEST_F(RgyTest, TwoProcessesAddingAtOnceLoseNoTag) {
  ASSERT_EQ(add_region("seed"), 0);
  const int kEach = 60;
  const std::vector<int> codes = run_together(2, [](int w) {
    for (int i = 0; i < kEach; i++) {
      rgy_entry_t e;
      rgy_create_entry(RGY_CLASS_VIEW_TAG, nullptr, &e);
      rgy_setstring_in_entry(e, 10, ("w" + std::to_string(w) + "_" + std::to_string(i)).c_str());
      rgy_setstring_in_entry(e, 9, "east");
      int32_t st = rgy_add_entry(RGY_CLASS_VIEW_TAG, e);
      rgy_delete_entry(&e);
      // Every other add also removes one of this writer's earlier tags.
      if (st == 0 && i % 2 == 1)
        st = rgy_remove_by_string(RGY_CLASS_VIEW_TAG, nullptr, nullptr, 10,
                                  ("w" + std::to_string(w) + "_" + std::to_string(i - 1)).c_str());
      if (st != 0) return 1;
    }
    return 0;
  });
  EXPECT_EQ(codes, (std::vector<int>{0, 0}));
  std::string want;
  for (int w = 0; w < 2; w++)
    for (int i = 1; i < kEach; i += 2) want += " w" + std::to_string(w) + "_" + std::to_string(i);
  // Interleaved as the writers took turns: compared as sets.
  auto sorted = [](const std::string& names) {
    std::vector<std::string> v;
    std::stringstream in(names);
    for (std::string n; in >> n;) v.push_back(n);
    std::sort(v.begin(), v.end());
    return v;
  };
  const std::string seen = readers_see(RGY_CLASS_VIEW_TAG, home);
  std::vector<std::string> parts;
  std::stringstream in(seen);
  for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
  ASSERT_EQ(parts.size(), 4u) << seen;
  for (const std::string& part : parts) EXPECT_EQ(sorted(part), sorted(want));
}

namespace {

const char* const kRep3 = "33333333-0000-4000-8000-000000000003";

// A repository tag of a region with its replica.
int32_t add_vob_tag(const std::string& name, const char* region, const std::string& replica) {
  rgy_entry_t e;
  rgy_create_entry(RGY_CLASS_VOB_TAG, nullptr, &e);
  rgy_setstring_in_entry(e, 10, name.c_str());
  rgy_setstring_in_entry(e, 9, region);
  rgy_setstring_in_entry(e, 16, replica.c_str());
  rgy_setstring_in_entry(e, 2, ("/net/stg/" + name).c_str());
  int32_t st = rgy_add_entry(RGY_CLASS_VOB_TAG, e);
  rgy_delete_entry(&e);
  return st;
}

std::string replica_of(int i) {
  char text[40];
  snprintf(text, sizeof text, "22222222-0000-4000-8000-%012x", i);
  return text;
}

// "name@region" of every tag a search by a field finds, or its status.
std::string found_by(const char* region, int32_t field, const char* text) {
  std::string out;
  rgy_cursor_t cur = 0;
  rgy_entry_t batch[4];
  int32_t n = 0;
  int32_t st =
      rgy_findbystring_entry(RGY_CLASS_VOB_TAG, nullptr, region, field, text, &cur, 4, batch, &n);
  while (st == 0 && n > 0) {
    for (int32_t i = 0; i < n; i++) {
      out += (out.empty() ? "" : " ") + batch[i]->f[10] + "@" + batch[i]->f[9];
      rgy_delete_entry(&batch[i]);
    }
    if (cur == 0) break;
    st = rgy_findbystring_entry(RGY_CLASS_VOB_TAG, nullptr, region, field, "", &cur, 4, batch, &n);
  }
  rgy_close_cursor(&cur);
  return st ? "status " + std::to_string(st) : out;
}

}  // namespace

class RgyKeysTest : public RgyTest {
 protected:
  static constexpr int kTags = 300;
  fs::path keys = store / "vob_tag.keys";

  // kTags tags /vobs/tN in east (N even) or west, each with replica N; and
  // /vobs/t7 in both regions.  Written by this process, so the last writes
  // left a key file.
  void seed() {
    for (int i = 0; i < kTags; i++)
      ASSERT_EQ(add_vob_tag("/vobs/t" + std::to_string(i), i % 2 ? "west" : "east", replica_of(i)),
                0);
    ASSERT_EQ(add_vob_tag("/vobs/t7", "east", kRep3), 0);
  }
  bool keys_describe_the_class() {
    struct stat sb;
    rgy::Keys k;
    return stat((store / "vob_tag").c_str(), &sb) == 0 &&
           rgy::keys_read(store.string(), *rgy::class_info(RGY_CLASS_VOB_TAG), sb, &k);
  }
  // The searches every reader must answer alike, as one text.
  std::string searches() {
    std::string out;
    for (const auto& [region, field, text] :
         std::vector<std::tuple<const char*, int32_t, std::string>>{
             {"east", 10, "/vobs/t4"},
             {"west", 10, "/vobs/t4"},
             {nullptr, 10, "/vobs/t7"},
             {"", 10, "/vobs/t299"},
             {"east", 16, replica_of(4)},
             {"west", 16, "{22222222-0000-4000-8000-00000000012B}"},  // 299, in braces, upper case
             {nullptr, 16, kRep3},
             {nullptr, 10, "/vobs/none"},
             {"north", 10, "/vobs/t5"},
         })
      out += found_by(region, field, text.c_str()) + ";";
    return out;
  }
  const std::string want_searches =
      "/vobs/t4@east;status 1002;/vobs/t7@west /vobs/t7@east;/vobs/t299@west;/vobs/t4@east;"
      "/vobs/t299@west;/vobs/t7@east;status 1002;status 1002;";
};

// A process that holds no copy of a large class searches it by key and adds
// to it through the key file beside it: the answers are those of a whole
// read, a duplicate is refused, an add is appended as a record, and the key
// file then describes the grown file.
TEST_F(RgyKeysTest, KeyedSearchesAndAddsAgreeWithAWholeRead) {
  seed();
  ASSERT_TRUE(keys_describe_the_class());
  EXPECT_EQ(searches(), want_searches) << "the writer's own copy";
  rgy::forget_copies();
  EXPECT_EQ(searches(), want_searches) << "through the key file";
  EXPECT_FALSE(rgy::holds_copy(RGY_CLASS_VOB_TAG));

  struct stat before;
  ASSERT_EQ(stat((store / "vob_tag").c_str(), &before), 0);
  EXPECT_EQ(add_vob_tag("/vobs/t4", "east", replica_of(1000)), RGY_ST_DUPLICATE);
  EXPECT_EQ(add_vob_tag("/vobs/t4", "north", replica_of(1001)), 0);
  EXPECT_EQ(add_vob_tag("/vobs/fresh", "east", replica_of(1002)), 0);
  EXPECT_EQ(add_vob_tag("/vobs/fresh", "east", replica_of(1003)), RGY_ST_DUPLICATE);
  EXPECT_FALSE(rgy::holds_copy(RGY_CLASS_VOB_TAG)) << "the class was not read whole";
  EXPECT_EQ(found_by("north", 10, "/vobs/t4"), "/vobs/t4@north");
  EXPECT_EQ(found_by(nullptr, 16, replica_of(1002).c_str()), "/vobs/fresh@east");
  struct stat after;
  ASSERT_EQ(stat((store / "vob_tag").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "appended, not written whole";
  const std::string text = read("vob_tag");
  EXPECT_NE(text.find("#>\n2=/net/stg//vobs/fresh\t9=east\t10=/vobs/fresh\t16=" + replica_of(1002) +
                      "\n# sum+"),
            std::string::npos);
  // The records' links hold back to the whole sum, so a whole read trusts it.
  EXPECT_TRUE(rgy::committed_extent(text).trusted);
  EXPECT_TRUE(keys_describe_the_class());

  const std::string seen = readers_see(RGY_CLASS_VOB_TAG, home);
  std::string names;
  for (int i = 0; i < kTags; i++) names += "/vobs/t" + std::to_string(i) + " ";
  names += "/vobs/t7 /vobs/t4 /vobs/fresh";
  EXPECT_EQ(seen, all_see(names));
  EXPECT_EQ(searches(), want_searches) << "a whole read after the keyed adds";

  // A process that searches on and on reads the class whole after its 16th
  // search through the key file, and answers the same.
  rgy::forget_copies();
  for (int i = 0; i < 16; i++) EXPECT_EQ(found_by("east", 10, "/vobs/t4"), "/vobs/t4@east");
  EXPECT_FALSE(rgy::holds_copy(RGY_CLASS_VOB_TAG));
  EXPECT_EQ(found_by("east", 10, "/vobs/t4"), "/vobs/t4@east");
  EXPECT_TRUE(rgy::holds_copy(RGY_CLASS_VOB_TAG));
}

// A key file that does not describe the class file as it stands is passed
// over: the class is read whole, and the next writer puts a fresh one.
TEST_F(RgyKeysTest, AKeyFileThatDoesNotDescribeTheClassFileIsPassedOver) {
  const std::vector<std::pair<const char*, std::function<void()>>> spoilers = {
      {"class edited by hand",
       [this] { write("vob_tag", read("vob_tag") + "10=/vobs/byhand\t9=east\n"); }},
      {"a byte of the key file changed",
       [this] {
         std::string k = read("vob_tag.keys");
         k[k.size() / 2] ^= 1;
         std::ofstream(keys.string(), std::ios::binary) << k;
       }},
      {"key file cut short", [this] { fs::resize_file(keys, fs::file_size(keys) - 9); }},
      {"key file empty", [this] { std::ofstream(keys.string(), std::ios::trunc); }},
      // Whole and summed, for this very file, but naming places that are
      // not lines: a search must not take it for "no such tag".
      {"key file pointing beside the lines",
       [this] {
         struct stat sb;
         rgy::Keys k;
         ASSERT_EQ(stat((store / "vob_tag").c_str(), &sb), 0);
         ASSERT_TRUE(rgy::keys_read(store.string(), *rgy::class_info(3), sb, &k));
         for (int32_t f = 0; f < 2; f++)
           for (uint64_t n = 0; n < k.count[f]; n++) {
             auto e = k.entry(f, n);
             e.second = rgy::key_line(rgy::key_off(e.second) + 1, rgy::key_len(e.second));
             k.set_entry(f, n, e);
           }
         std::ofstream(keys.string(), std::ios::binary) << rgy::format_keys(k);
         ASSERT_EQ(stat((store / "vob_tag").c_str(), &sb), 0);
         ASSERT_TRUE(rgy::keys_read(store.string(), *rgy::class_info(3), sb, &k));
       }},
  };
  for (const auto& [what, spoil] : spoilers) {
    SCOPED_TRACE(what);
    fs::remove(store / "vob_tag");
    rgy::forget_copies();
    seed();
    spoil();
    rgy::forget_copies();
    EXPECT_EQ(searches(), want_searches);
    EXPECT_EQ(add_vob_tag("/vobs/t4", "east", replica_of(1000)), RGY_ST_DUPLICATE);
    rgy::forget_copies();
    EXPECT_EQ(add_vob_tag("/vobs/after", "east", replica_of(1001)), 0);
    EXPECT_TRUE(keys_describe_the_class());
    rgy::forget_copies();
    EXPECT_EQ(found_by("east", 10, "/vobs/after"), "/vobs/after@east");
    if (std::string(what) == "class edited by hand") {
      EXPECT_EQ(found_by("east", 10, "/vobs/byhand"), "/vobs/byhand@east");
    }
  }
}

// A writer stamps the key file it put in place in the class's lock file; a
// reader of that very file takes it as written, and one of any other lock
// file content checks it whole.  Whatever the stamp, the reader keeps the
// same entries and sum, so the key file the next writer puts still holds.
TEST_F(RgyKeysTest, AStampedKeyFileReadsAsACheckedOne) {
  seed();
  const fs::path lock = store / "vob_tag.lock";
  const std::string stamp = read("vob_tag.lock");
  ASSERT_EQ(stamp.size(), 80u);
  EXPECT_EQ(stamp.compare(0, 8, "TVRGYKS2"), 0);
  std::string other = stamp, other_boot = stamp;
  other[16] ^= 1;       // the stamp of another inode
  other_boot[70] ^= 1;  // the same file's, written in another boot
  const std::vector<std::pair<const char*, std::string>> locks = {
      {"stamped by the writer", stamp},  {"empty", ""},
      {"torn", stamp.substr(0, 40)},     {"another file's", other},
      {"foreign", std::string(80, 'x')}, {"another boot's", other_boot},
  };
  for (size_t n = 0; n < locks.size(); n++) {
    const auto& [what, content] = locks[n];
    SCOPED_TRACE(what);
    if (content != stamp)
      std::ofstream(lock.string(), std::ios::binary | std::ios::trunc) << content;
    const std::string bytes = read("vob_tag.keys");
    rgy::Keys parsed, taken;
    std::string why;
    ASSERT_EQ(rgy::parse_keys(bytes.data(), bytes.size(), &parsed, &why), 0) << why;
    struct stat sb;
    ASSERT_EQ(stat((store / "vob_tag").c_str(), &sb), 0);
    ASSERT_TRUE(rgy::keys_read(store.string(), *rgy::class_info(RGY_CLASS_VOB_TAG), sb, &taken));
    EXPECT_EQ(taken.entry_sum, parsed.entry_sum);
    EXPECT_EQ(rgy::format_keys(taken), bytes);
    rgy::forget_copies();
    EXPECT_EQ(searches(), want_searches);
    rgy::forget_copies();
    ASSERT_EQ(add_vob_tag("/vobs/after" + std::to_string(n), "east", replica_of(2000 + int(n))), 0);
    const std::string after = read("vob_tag.keys");
    EXPECT_EQ(rgy::parse_keys(after.data(), after.size(), &parsed, &why), 0) << why;
    EXPECT_EQ(read("vob_tag.lock").size(), 80u) << "the writer stamps its key file again";
    EXPECT_TRUE(keys_describe_the_class());
  }
  // A stamped key file changed in place afterwards is checked again and,
  // its entries out of order with the sum made to hold, passed over.
  struct stat sb;
  rgy::Keys k;
  ASSERT_EQ(stat((store / "vob_tag").c_str(), &sb), 0);
  ASSERT_TRUE(rgy::keys_read(store.string(), *rgy::class_info(RGY_CLASS_VOB_TAG), sb, &k));
  const auto first = k.entry(0, 0), second = k.entry(0, 1);
  k.set_entry(0, 0, second);
  k.set_entry(0, 1, first);
  {
    std::fstream f(keys.string(), std::ios::binary | std::ios::in | std::ios::out);
    f << rgy::format_keys(k);
  }
  ASSERT_EQ(stat((store / "vob_tag").c_str(), &sb), 0);
  EXPECT_FALSE(rgy::keys_read(store.string(), *rgy::class_info(RGY_CLASS_VOB_TAG), sb, &k));
  rgy::forget_copies();
  EXPECT_EQ(searches(), want_searches);

  // The key file is not synced: after a crash its status may name bytes
  // that never reached the disk.  Stamped for that status in this boot it
  // is taken unchecked; stamped in another boot it is checked and refused.
  struct stat ks;
  ASSERT_EQ(stat(keys.c_str(), &ks), 0);
  std::string now = read("vob_tag.lock");
  ASSERT_EQ(now.size(), 80u);
  const uint64_t v[7] = {
      static_cast<uint64_t>(ks.st_dev),          static_cast<uint64_t>(ks.st_ino),
      static_cast<uint64_t>(ks.st_size),         static_cast<uint64_t>(ks.st_mtim.tv_sec),
      static_cast<uint64_t>(ks.st_mtim.tv_nsec), static_cast<uint64_t>(ks.st_ctim.tv_sec),
      static_cast<uint64_t>(ks.st_ctim.tv_nsec)};
  memcpy(&now[8], v, sizeof v);
  for (const bool same_boot : {true, false}) {
    SCOPED_TRACE(same_boot ? "this boot" : "another boot");
    std::string put = now;
    if (!same_boot) put[64] ^= 0x80;
    std::ofstream(lock.string(), std::ios::binary | std::ios::trunc) << put;
    ASSERT_EQ(stat((store / "vob_tag").c_str(), &sb), 0);
    EXPECT_EQ(rgy::keys_read(store.string(), *rgy::class_info(RGY_CLASS_VOB_TAG), sb, &k),
              same_boot);
  }
}

// The key file's sum notices a change to any one of its bytes; a key file
// of the writers before (summed whole, under its own magic) is passed over
// as foreign, and the class still answers every search.
TEST_F(RgyKeysTest, AnyChangedByteOrAnOlderKeyFileIsRefused) {
  seed();
  const std::string bytes = read("vob_tag.keys");
  rgy::Keys k;
  std::string why;
  ASSERT_EQ(rgy::parse_keys(bytes.data(), bytes.size(), &k, &why), 0) << why;
  for (size_t i = 0; i < bytes.size(); i++) {
    std::string changed = bytes;
    changed[i] ^= static_cast<char>(1u << (i % 8));
    EXPECT_NE(rgy::parse_keys(changed.data(), changed.size(), &k, &why), 0) << "byte " << i;
  }
  std::string older = bytes.substr(0, bytes.size() - 8);
  older[7] = '1';
  const uint64_t sum = rgy::text_hash(older.data(), older.size());
  older.append(reinterpret_cast<const char*>(&sum), 8);
  EXPECT_NE(rgy::parse_keys(older.data(), older.size(), &k, &why), 0);
  write("vob_tag.keys", older);
  rgy::forget_copies();
  EXPECT_FALSE(keys_describe_the_class());
  EXPECT_EQ(searches(), want_searches);
  EXPECT_EQ(add_vob_tag("/vobs/t4", "east", replica_of(1000)), RGY_ST_DUPLICATE);
  EXPECT_EQ(add_vob_tag("/vobs/new", "east", replica_of(1001)), 0);
  EXPECT_EQ(read("vob_tag.keys").compare(0, 8, "TVRGYKY2"), 0);
  EXPECT_TRUE(keys_describe_the_class());
}

// A writer killed after its record is in but before its key file follows
// loses nothing: the record is there for every reader, the old key file no
// longer describes the class and is passed over, and the next writer puts a
// fresh one.  One killed inside its record leaves the entries as they were.
TEST_F(RgyKeysTest, AWriterKilledBetweenTheClassAndItsKeyFileLosesNothing) {
  seed();
  auto killed_at = [&](const char* point, const char* tag) {
    pid_t pid = fork();
    if (pid == 0) {
      setenv("TVANE_FAULT_POINT", point, 1);
      rgy::forget_copies();
      add_vob_tag(tag, "east", replica_of(2000));
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  };
  ASSERT_TRUE(killed_at("rgy.keys.before", "/vobs/k1"));
  EXPECT_FALSE(keys_describe_the_class());
  rgy::forget_copies();
  EXPECT_EQ(found_by("east", 10, "/vobs/k1"), "/vobs/k1@east");
  EXPECT_EQ(found_by(nullptr, 16, replica_of(2000).c_str()), "/vobs/k1@east");
  rgy::forget_copies();
  EXPECT_EQ(add_vob_tag("/vobs/k1", "east", replica_of(2001)), RGY_ST_DUPLICATE);
  rgy::forget_copies();
  EXPECT_EQ(add_vob_tag("/vobs/k2", "east", replica_of(2002)), 0);
  EXPECT_TRUE(keys_describe_the_class());

  ASSERT_TRUE(killed_at("rgy.append.mid", "/vobs/k3"));
  rgy::forget_copies();
  EXPECT_EQ(found_by("east", 10, "/vobs/k3"), "status 1002");
  EXPECT_EQ(add_vob_tag("/vobs/k4", "east", replica_of(2004)), 0);
  EXPECT_TRUE(keys_describe_the_class());
  EXPECT_EQ(read("vob_tag").find("/vobs/k3"), std::string::npos) << "the torn record is gone";

  // Killed while the key file it read where it lies is copied into the
  // spare: the record is in, the torn spare never takes the key file's
  // place, and the next writer puts a whole one.
  const std::string keys_before = read("vob_tag.keys");
  ASSERT_TRUE(killed_at("rgy.keys.copying", "/vobs/k3b"));
  EXPECT_EQ(read("vob_tag.keys"), keys_before);
  EXPECT_FALSE(keys_describe_the_class());
  rgy::forget_copies();
  EXPECT_EQ(found_by("east", 10, "/vobs/k3b"), "/vobs/k3b@east");
  EXPECT_EQ(add_vob_tag("/vobs/k3c", "east", replica_of(2003)), 0);
  EXPECT_TRUE(keys_describe_the_class());
  rgy::forget_copies();
  EXPECT_EQ(found_by("east", 10, "/vobs/k3c"), "/vobs/k3c@east");

  // Killed after the fresh key file took the old one's place: the old one
  // is left as the spare, which the next writer writes over.
  auto temporaries = [&] {
    int n = 0;
    for (const auto& de : fs::directory_iterator(store))
      if (de.path().filename().string().rfind("vob_tag.tmp.", 0) == 0) n++;
    return n;
  };
  // Its stamp was not written: the lock file names the key file before,
  // and the fresh one is checked whole by the next readers.
  EXPECT_EQ(temporaries(), 0);
  const std::string stamp = read("vob_tag.lock");
  ASSERT_TRUE(killed_at("rgy.keys.swapped", "/vobs/k5"));
  EXPECT_EQ(read("vob_tag.lock"), stamp);
  EXPECT_TRUE(keys_describe_the_class());
  EXPECT_EQ(temporaries(), 0);
  ASSERT_TRUE(fs::exists(store / "vob_tag.keys.spare"));
  rgy::forget_copies();
  EXPECT_EQ(found_by("east", 10, "/vobs/k5"), "/vobs/k5@east");
  EXPECT_FALSE(rgy::holds_copy(RGY_CLASS_VOB_TAG)) << "found through the key file";
  EXPECT_EQ(add_vob_tag("/vobs/k6", "east", replica_of(2006)), 0);
  EXPECT_EQ(temporaries(), 0);
  EXPECT_NE(read("vob_tag.lock"), stamp);
  EXPECT_TRUE(keys_describe_the_class());
  std::string names;
  for (int i = 0; i < kTags; i++) names += "/vobs/t" + std::to_string(i) + " ";
  EXPECT_EQ(
      readers_see(RGY_CLASS_VOB_TAG, home),
      all_see(names + "/vobs/t7 /vobs/k1 /vobs/k2 /vobs/k4 /vobs/k3b /vobs/k3c /vobs/k5 /vobs/k6"));
}

// The key file a writer swaps out is the spare the next writer writes over:
// whatever lies under that name (a torn longer file stamped ahead, a link to
// another file) neither reaches that other file nor leaves a key file that
// does not describe the class, and a spare written over never shows a
// status it was stamped with before (its modification time only grows).
TEST_F(RgyKeysTest, TheNextWriterWritesOverTheSpareKeyFile) {
  seed();
  const fs::path spare = store / "vob_tag.keys.spare", outside = home / "outside";
  auto stamp_names_key_file = [&] {
    const std::string s = read("vob_tag.lock");
    struct stat sb;
    if (s.size() != 80 || s.compare(0, 8, "TVRGYKS2") != 0 || stat(keys.c_str(), &sb) != 0)
      return false;
    uint64_t v[7];
    memcpy(v, s.data() + 8, sizeof v);
    const uint64_t want[7] = {
        static_cast<uint64_t>(sb.st_dev),          static_cast<uint64_t>(sb.st_ino),
        static_cast<uint64_t>(sb.st_size),         static_cast<uint64_t>(sb.st_mtim.tv_sec),
        static_cast<uint64_t>(sb.st_mtim.tv_nsec), static_cast<uint64_t>(sb.st_ctim.tv_sec),
        static_cast<uint64_t>(sb.st_ctim.tv_nsec)};
    return memcmp(v, want, sizeof v) == 0;
  };
  const std::string kept = "not a key file\n";
  struct Case {
    const char* what;
    std::function<void()> place;
    bool ahead;
  };
  const time_t ahead = time(nullptr) + 1000;
  const std::vector<Case> cases = {
      {"left by the writer before", [] {}, false},
      {"torn, longer and stamped ahead",
       [&] {
         std::ofstream(spare, std::ios::binary | std::ios::trunc) << std::string(400000, 'x');
         struct timespec t[2] = {{ahead, 0}, {ahead, 999999999}};
         ASSERT_EQ(utimensat(AT_FDCWD, spare.c_str(), t, 0), 0);
       },
       true},
      {"a symbolic link to another file",
       [&] {
         fs::remove(spare);
         fs::create_symlink(outside, spare);
       },
       false},
      {"a second name of another file",
       [&] {
         fs::remove(spare);
         fs::create_hard_link(outside, spare);
       },
       false},
  };
  ASSERT_EQ(add_vob_tag("/vobs/s", "east", replica_of(4000)), 0);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(outside, std::ios::binary | std::ios::trunc) << kept;
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(spare)));
    c.place();
    struct stat before;
    ASSERT_EQ(stat(keys.c_str(), &before), 0);
    rgy::forget_copies();
    const std::string tag = "/vobs/s" + std::to_string(n);
    ASSERT_EQ(add_vob_tag(tag, "east", replica_of(4001 + n++)), 0);
    EXPECT_FALSE(rgy::holds_copy(RGY_CLASS_VOB_TAG)) << "added through the key file";
    EXPECT_TRUE(keys_describe_the_class());
    EXPECT_TRUE(stamp_names_key_file());
    struct stat now, old;
    ASSERT_EQ(stat(keys.c_str(), &now), 0);
    ASSERT_EQ(lstat(spare.c_str(), &old), 0);
    EXPECT_TRUE(S_ISREG(old.st_mode) && old.st_nlink == 1);
    EXPECT_EQ(old.st_ino, before.st_ino) << "the key file before is the spare";
    if (c.ahead) {
      EXPECT_GT(now.st_mtim.tv_sec * 1000000000LL + now.st_mtim.tv_nsec,
                ahead * 1000000000LL + 999999999);
    }
    EXPECT_EQ(read("../../outside"), kept);
    rgy::forget_copies();
    EXPECT_EQ(found_by("east", 10, tag.c_str()), tag + "@east");
  }
  // A class that no longer keeps a key file loses its spare too.
  for (int i = 0; i < kTags; i++)
    ASSERT_EQ(rgy_remove_by_string(RGY_CLASS_VOB_TAG, nullptr, i % 2 ? "west" : "east", 10,
                                   ("/vobs/t" + std::to_string(i)).c_str()),
              0);
  EXPECT_FALSE(fs::exists(keys));
  EXPECT_FALSE(fs::exists(fs::symlink_status(spare)));
}

// Writers in two processes adding through the key file at once lose no tag
// and leave a key file that describes the class.
TEST_F(RgyKeysTest, TwoProcessesAddingThroughTheKeyFileLoseNoTag) {
  seed();
  const int kEach = 40;
  const std::vector<int> codes = run_together(2, [](int w) {
    for (int i = 0; i < kEach; i++) {
      rgy::forget_copies();
      if (add_vob_tag("/vobs/w" + std::to_string(w) + "_" + std::to_string(i), "east",
                      replica_of(5000 + w * 100 + i)) != 0 ||
          rgy::holds_copy(RGY_CLASS_VOB_TAG))
        return 1;
    }
    return 0;
  });
  EXPECT_EQ(codes, (std::vector<int>{0, 0}));
  EXPECT_TRUE(keys_describe_the_class());
  rgy::forget_copies();
  for (int w = 0; w < 2; w++)
    for (int i = 0; i < kEach; i++) {
      const std::string tag = "/vobs/w" + std::to_string(w) + "_" + std::to_string(i);
      EXPECT_EQ(found_by("east", 10, tag.c_str()), tag + "@east");
    }
}

// A process that holds the class and changes it on and on keeps the key
// file in step record by record: after adds, removals (one taking two
// lines of one name) and an add back, the key file is the one built afresh
// from the class file, byte for byte.
TEST_F(RgyKeysTest, AWriterHoldingTheClassKeepsItsKeyFileInStep) {
  seed();
  auto fresh_keys = [&] {
    const std::string text = read("vob_tag");
    uint64_t gen = 0;
    std::vector<rgy::Line> lines;
    std::string why;
    EXPECT_EQ(rgy::scan_class(RGY_CLASS_VOB_TAG, text, &gen, &lines, &why), 0) << why;
    rgy::Keys k;
    k.cls = RGY_CLASS_VOB_TAG;
    struct stat sb;
    EXPECT_EQ(stat((store / "vob_tag").c_str(), &sb), 0);
    k.set_identity(sb);
    EXPECT_TRUE(rgy::keys_build(&k, text.data(), lines));
    return rgy::format_keys(k);
  };
  struct stat first;
  ASSERT_EQ(stat((store / "vob_tag").c_str(), &first), 0);
  ASSERT_EQ(add_vob_tag("/vobs/h1", "east", replica_of(3000)), 0);
  ASSERT_EQ(rgy_remove_by_string(RGY_CLASS_VOB_TAG, nullptr, nullptr, 10, "/vobs/t7"), 0);
  ASSERT_EQ(rgy_remove_by_string(RGY_CLASS_VOB_TAG, nullptr, "west", 10, "/vobs/t9"), 0);
  ASSERT_EQ(add_vob_tag("/vobs/t9", "west", replica_of(3001)), 0);
  // Another process adds through the key file; this one, whose copy is now
  // behind, goes on from that process's key file.
  EXPECT_EQ(run_together(1,
                         [](int) {
                           rgy::forget_copies();
                           return add_vob_tag("/vobs/other", "east", replica_of(3002));
                         }),
            std::vector<int>{0});
  ASSERT_EQ(add_vob_tag("/vobs/h2", "east", replica_of(3003)), 0);
  EXPECT_TRUE(rgy::holds_copy(RGY_CLASS_VOB_TAG));
  struct stat now;
  ASSERT_EQ(stat((store / "vob_tag").c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, first.st_ino) << "every change appended";
  EXPECT_EQ(read("vob_tag.keys"), fresh_keys());
  rgy::forget_copies();
  EXPECT_EQ(found_by(nullptr, 10, "/vobs/t7"), "status 1002");
  EXPECT_EQ(found_by(nullptr, 16, replica_of(3001).c_str()), "/vobs/t9@west");
  EXPECT_EQ(found_by(nullptr, 16, replica_of(9).c_str()), "status 1002");
  EXPECT_EQ(found_by("east", 10, "/vobs/other"), "/vobs/other@east");
  EXPECT_FALSE(rgy::holds_copy(RGY_CLASS_VOB_TAG));
}

// A key file left where it lies answers every search as its copy in memory
// does, and the key file written from it with one line added is the one the
// copy writes, byte for byte, however its hashes lie: spread evenly, crowded
// at either end or around the added values (the block the hash points at in
// proportion then misses), or one hash over several blocks.
TEST_F(RgyTest, AKeyFileLeftOnDiskSearchesAndGrowsAsItsCopyDoes) {
  const char line[] = "10=/vobs/added\t9=east\t16=22222222-0000-4000-8000-00000000abcd";
  const size_t len = sizeof line - 1;
  uint64_t added[2];
  for (int32_t i = 0; i < 2; i++) {
    std::string v;
    ASSERT_TRUE(rgy::line_field(i ? 16 : 10, line, line + len, &v));
    added[i] = rgy::text_hash(v.data(), v.size());
  }
  const uint64_t kN[2] = {1500, 700};
  struct Spread {
    const char* what;
    std::function<uint64_t(int32_t i, uint64_t j)> hash;  // non-decreasing in j
  };
  const std::vector<Spread> spreads = {
      {"evenly", [&](int32_t i, uint64_t j) { return j * (~uint64_t{0} / kN[i]); }},
      {"low", [](int32_t, uint64_t j) { return j * 5; }},
      {"high", [](int32_t, uint64_t j) { return ~uint64_t{0} - 5000000 + j * 5; }},
      {"around the added", [&](int32_t i, uint64_t j) { return added[i] - kN[i] + 2 * j; }},
      {"one hash", [&](int32_t i, uint64_t j) { return j < 100 ? j : added[i]; }},
  };
  const rgy::ClassInfo& ci = *rgy::class_info(RGY_CLASS_VOB_TAG);
  const fs::path keys = store / rgy::keys_file(ci);
  for (const Spread& s : spreads) {
    SCOPED_TRACE(s.what);
    rgy::Keys mem;
    mem.cls = RGY_CLASS_VOB_TAG;
    mem.size = uint64_t{1} << 30;
    mem.lines = kN[0];
    mem.live = 64 * kN[0];
    for (int32_t i = 0; i < 2; i++) {
      mem.count[i] = static_cast<uint32_t>(kN[i]);
      for (uint64_t j = 0; j < kN[i]; j++) {
        char b[16];
        os_put_le64(b, s.hash(i, j));
        os_put_le64(b + 8, rgy::key_line(100 + 64 * j, 40));
        mem.tables.insert(mem.tables.end(), b, b + 16);
        mem.entry_sum += rgy::entry_mix(i, s.hash(i, j), rgy::key_line(100 + 64 * j, 40));
      }
    }
    const std::string bytes = rgy::format_keys(mem);
    std::string why;
    // The key file written afresh and left on disk, as a reader opens it.
    auto on_disk = [&](rgy::Keys* k) {
      std::ofstream(keys.string(), std::ios::binary | std::ios::trunc) << bytes;
      ASSERT_EQ(rgy::parse_keys(bytes.data(), bytes.size(), k, &why), 0) << why;
      k->tables.clear();
      k->file.fd = open(keys.c_str(), O_RDONLY | O_CLOEXEC);
      k->file_at = bytes.size() - 8 - 16 * (kN[0] + kN[1]);
      ASSERT_TRUE(k->in_file());
    };
    rgy::Keys disk;
    on_disk(&disk);
    for (int32_t i = 0; i < 2; i++) {
      std::vector<uint64_t> probes = {0, ~uint64_t{0}, added[i], added[i] + 1};
      for (uint64_t j = 0; j < kN[i]; j++)
        probes.insert(probes.end(), {s.hash(i, j), s.hash(i, j) + 1});
      probes.push_back(s.hash(i, kN[i] - 1));
      for (const uint64_t h : probes) {
        std::vector<std::pair<uint64_t, uint64_t>> want, got;
        ASSERT_TRUE(rgy::keys_lookup(mem, i ? 16 : 10, h, &want));
        ASSERT_TRUE(rgy::keys_lookup(disk, i ? 16 : 10, h, &got));
        ASSERT_EQ(got, want) << "field " << i << " hash " << h;
      }
    }
    // Read back whole, the key file holds as a checked one.
    ASSERT_TRUE(rgy::keys_load(&disk));
    EXPECT_FALSE(disk.in_file());
    EXPECT_TRUE(rgy::format_keys(disk) == bytes);
    struct stat grown {};
    grown.st_dev = 7;
    grown.st_ino = 8;
    grown.st_size = mem.size + 200;
    grown.st_mtim = {1700000000, 5};
    grown.st_ctim = {1700000001, 6};
    const uint64_t off = 100 + 64 * kN[0] + 3;
    // The line with both keys, and one without a replica (one key only).
    const std::string bare = "10=/vobs/bare\t9=east";
    for (const auto& [p, n] :
         {std::pair<const char*, size_t>{line, len}, {bare.data(), bare.size()}}) {
      rgy::Keys from, want;
      on_disk(&from);
      ASSERT_EQ(rgy::parse_keys(bytes.data(), bytes.size(), &want, &why), 0) << why;
      rgy::keys_write_added(store.string(), ci, from, p, n, off, grown);
      rgy::keys_add_line(&want, p, n, off);
      want.set_identity(grown);
      EXPECT_TRUE(read(rgy::keys_file(ci).c_str()) == rgy::format_keys(want)) << p;
    }
  }
}
