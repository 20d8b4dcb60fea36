// Coded directory listings: exact bytes written, read back unchanged, and
// every malformed listing refused with a message and no read past a string.
#include "ddiff_fixture.h"

#include <cstring>
#include <fcntl.h>

namespace {

struct Area {
  stg_area_t a = stg_create_area(1024);
  ~Area() { stg_free_area(a); }
};

std::string coded(const std::string& s) {
  return std::to_string(s.size()) + ":" + s + " ";
}

}  // namespace

TEST_F(DdiffTest, WrittenListingHasExactBytesAndReadsBackUnchanged) {
  Area area;
  std::string link = "../target dir";
  std::string odd = "with blank:colon\nand newline";
  ddiff_entry_t entries[] = {
      {const_cast<char*>("plain"), const_cast<char*>("4a1b.2c"), DDIFF_TYPE_FILE, nullptr, 0, 0, -1,
       const_cast<char*>("")},
      {const_cast<char*>("sub"), const_cast<char*>("oid2"), DDIFF_TYPE_DIRECTORY, nullptr, 0, 0,
       1700000000, const_cast<char*>("unknown")},
      {const_cast<char*>("ln"), const_cast<char*>("oid3"), DDIFF_TYPE_LINK, link.data(), 0, 0,
       INT64_MAX, const_cast<char*>("a description")},
      {odd.data(), const_cast<char*>("oid4"), DDIFF_TYPE_FILE, nullptr, 0, 0, 0,
       const_cast<char*>("x")},
  };
  std::string out = path("out.ddiff");
  char* name = const_cast<char*>("listing name");
  ddiff_coded_file_t* w = nullptr;
  ASSERT_EQ(ddiff_open_coded_file(out.c_str(), area.a, 1, &name, &w), 0);
  for (const auto& e : entries) ASSERT_EQ(ddiff_write_coded_file(w, &e), 0);
  ASSERT_EQ(ddiff_close_coded_file(w), 0);

  std::string expected =
      "DDIFF_Format: 1\n" + coded("listing name") + "\n" + "5:plain 7:4a1b.2c 1:0 0: 2:-1 0: \n" +
      "3:sub 4:oid2 1:1 0: 10:1700000000 7:unknown \n" +
      "2:ln 4:oid3 1:2 13:../target dir 19:9223372036854775807 13:a description \n" + coded(odd) +
      "4:oid4 1:0 0: 1:0 1:x \n";
  EXPECT_EQ(slurp(out), expected);

  // Read back field by field, then write the entries again: same bytes.
  ddiff_coded_file_t* r = nullptr;
  char* read_name = nullptr;
  ASSERT_EQ(ddiff_open_coded_file(out.c_str(), area.a, 0, &read_name, &r), 0);
  EXPECT_STREQ(read_name, "listing name");
  EXPECT_EQ(r->format, 1);
  std::string again = path("again.ddiff");
  ddiff_coded_file_t* w2 = nullptr;
  ASSERT_EQ(ddiff_open_coded_file(again.c_str(), area.a, 1, &read_name, &w2), 0);
  for (const auto& want : entries) {
    int status = -1;
    ddiff_entry_t* e = ddiff_read_coded_file(r, area.a, &status);
    ASSERT_EQ(status, 0);
    EXPECT_STREQ(e->name, want.name);
    EXPECT_STREQ(e->oid, want.oid);
    EXPECT_EQ(e->type, want.type);
    if (want.link_text == nullptr)
      EXPECT_EQ(e->link_text, nullptr);
    else
      EXPECT_STREQ(e->link_text, want.link_text);
    EXPECT_EQ(e->time, want.time);
    EXPECT_STREQ(e->description, want.description);
    ASSERT_EQ(ddiff_write_coded_file(w2, e), 0);
  }
  int status = -1;
  EXPECT_EQ(ddiff_read_coded_file(r, area.a, &status), nullptr);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(ddiff_close_coded_file(r), 0);
  ASSERT_EQ(ddiff_close_coded_file(w2), 0);
  EXPECT_EQ(slurp(again), expected);
  EXPECT_TRUE(messages.empty());
}

TEST_F(DdiffTest, EmptyOptionalFieldsReadAsNoneUnknownAndEmpty) {
  Area area;
  std::string p = write_raw("l", "DDIFF_Format: 0\n0: \n1:a 1:b 1:2 0: 0: 0: \n");
  ddiff_coded_file_t* r = nullptr;
  char* name = nullptr;
  ASSERT_EQ(ddiff_open_coded_file(p.c_str(), area.a, 0, &name, &r), 0);
  EXPECT_STREQ(name, "");
  int status = -1;
  ddiff_entry_t* e = ddiff_read_coded_file(r, area.a, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(e->link_text, nullptr);
  EXPECT_EQ(e->time, -1);
  EXPECT_STREQ(e->description, "");
  ddiff_close_coded_file(r);
}

TEST_F(DdiffTest, WritingNeverReplacesAnExistingFile) {
  Area area;
  std::string p = write_raw("taken", "keep me");
  char* name = const_cast<char*>("n");
  ddiff_coded_file_t* w = nullptr;
  EXPECT_EQ(ddiff_open_coded_file(p.c_str(), area.a, 1, &name, &w), 1);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(slurp(p), "keep me");
  EXPECT_TRUE(printed(p));
}

TEST_F(DdiffTest, UnwritableStringsAreRefusedWithMessage7) {
  Area area;
  std::string long_name(DDIFF_MAX_STRING + 1, 'n');
  struct Case {
    const char* what;
    const char* name;
    const char* oid;
  } cases[] = {
      {"empty name", "", "o"},
      {"empty oid", "n", ""},
      {"name over 1023 bytes", long_name.c_str(), "o"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    std::string p = path(std::string("w_") + std::to_string(&c - cases));
    char* name = const_cast<char*>("n");
    ddiff_coded_file_t* w = nullptr;
    ASSERT_EQ(ddiff_open_coded_file(p.c_str(), area.a, 1, &name, &w), 0);
    ddiff_entry_t e{const_cast<char*>(c.name), const_cast<char*>(c.oid), 0, nullptr, 0, 0, -1,
                    const_cast<char*>("")};
    EXPECT_EQ(ddiff_write_coded_file(w, &e), 1);
    EXPECT_TRUE(printed(msg_text(DDIFF_MSG_WRITE_STRING)));
    ddiff_close_coded_file(w);
  }
}

// Listings whose header is wrong are refused at open.
TEST_F(DdiffTest, BadHeadersAreRefusedAtOpen) {
  struct Case {
    const char* what;
    std::string bytes;
    int message;
  } cases[] = {
      {"empty file", "", DDIFF_MSG_NOT_CODED},
      {"not a listing", "hello world\n", DDIFF_MSG_NOT_CODED},
      {"tag without number", "DDIFF_Format:\n", DDIFF_MSG_NOT_CODED},
      {"number not decimal", "DDIFF_Format: one\n", DDIFF_MSG_NOT_CODED},
      {"format 2", "DDIFF_Format: 2\n4:name \n", DDIFF_MSG_NEW_FORMAT},
      {"format 99", "DDIFF_Format: 99\n4:name \n", DDIFF_MSG_NEW_FORMAT},
      {"no name line", "DDIFF_Format: 1\n", DDIFF_MSG_BAD_STRING},
      {"name longer than the file", "DDIFF_Format: 1\n40:name \n", DDIFF_MSG_BAD_STRING},
      {"negative name length", "DDIFF_Format: 1\n-4:name \n", DDIFF_MSG_BAD_STRING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    Area area;
    std::string p = write_raw("bad", c.bytes);
    ddiff_coded_file_t* r = nullptr;
    char* name = nullptr;
    EXPECT_EQ(ddiff_open_coded_file(p.c_str(), area.a, 0, &name, &r), 1);
    EXPECT_EQ(r, nullptr);
    EXPECT_TRUE(printed(msg_text(c.message))) << msg_text(c.message);
  }
}

// Entries that cannot be read give status 1 and message 2; the reader never
// takes more than the length allows (ASan guards the 1023-byte buffer).
TEST_F(DdiffTest, CorruptEntriesGiveMessage2) {
  const std::string head = "DDIFF_Format: 1\n4:list \n";
  const std::string at_limit(DDIFF_MAX_STRING, 'a');
  const std::string over_limit(DDIFF_MAX_STRING + 1, 'a');
  static const char nul_entry[] = "3:a\0b 1:b 1:0 0: 0: 0: \n";
  struct Case {
    const char* what;
    std::string entry;
    int status;
  } cases[] = {
      {"well formed", "1:a 1:b 1:0 0: 0: 0: \n", 0},
      {"name at 1023 bytes", "1023:" + at_limit + " 1:b 1:0 0: 0: 0: \n", 0},
      {"name over 1023 bytes", "1024:" + over_limit + " 1:b 1:0 0: 0: 0: \n", 1},
      {"negative length", "-1:a 1:b 1:0 0: 0: 0: \n", 1},
      {"negative length in a later field", "1:a 1:b 1:0 0: 0: -5:descr \n", 1},
      {"length beyond int range", "99999999999999999999:a 1:b 1:0 0: 0: 0: \n", 1},
      {"length without colon", "1 a 1:b 1:0 0: 0: 0: \n", 1},
      {"length not a number", "x:a 1:b 1:0 0: 0: 0: \n", 1},
      {"empty name", "0: 1:b 1:0 0: 0: 0: \n", 1},
      {"empty object id", "1:a 0: 1:0 0: 0: 0: \n", 1},
      {"empty type", "1:a 1:b 0: 0: 0: 0: \n", 1},
      {"type not a number", "1:a 1:b 1:x 0: 0: 0: \n", 1},
      {"time not a number", "1:a 1:b 1:0 0: 3:now 0: \n", 1},
      {"NUL inside a string", std::string(nul_entry, sizeof nul_entry - 1), 1},
      {"string cut by end of file", "1:a 1:b 1:0 0: 0: 40:short", 1},
      {"line cut short", "1:a 1:b 1:0 \n1:c 1:d 1:0 0: 0: 0: \n", 1},
      {"fields missing at end of file", "1:a 1:b", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    Area area;
    std::string p = write_raw("corrupt", head + c.entry);
    ddiff_coded_file_t* r = nullptr;
    char* name = nullptr;
    ASSERT_EQ(ddiff_open_coded_file(p.c_str(), area.a, 0, &name, &r), 0);
    int status = -1;
    ddiff_entry_t* e = ddiff_read_coded_file(r, area.a, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(e == nullptr, c.status != 0);
    EXPECT_EQ(printed(msg_text(DDIFF_MSG_BAD_STRING)), c.status == 1);
    ddiff_close_coded_file(r);
  }
}

TEST_F(DdiffTest, ListingsAreOpenedReadOnly) {
  Area area;
  std::string p = write_listing("ro", {"a=1"});
  ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
  ddiff_coded_file_t* r = nullptr;
  char* name = nullptr;
  ASSERT_EQ(ddiff_open_coded_file(p.c_str(), area.a, 0, &name, &r), 0);
  int mode = ::fcntl(::fileno(r->stream), F_GETFL);
  EXPECT_EQ(mode & O_ACCMODE, O_RDONLY);
  ddiff_close_coded_file(r);
}
