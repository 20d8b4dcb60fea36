// Stored strings: sharing, overflow into the strings file, best-fit free
// extents and their release at the end of a transaction.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/db_schema.h"
#include "db/db_str.h"
#include "db_testutil.h"
#include "ks/stg.h"

namespace {

class DbStr : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Create();
    Open();
  }
  uint64_t FileSize() { return std::filesystem::file_size(dir + "/vob_db.str_file"); }
  std::string Get(uint64_t id) { return StrText(h, id); }
  int32_t RefCount(uint64_t id) {
    dbk_addr_t a = id;
    uint8_t v[4];
    dbk_cur_set_addr(&a, h->task, -1);
    dbk_field_read(DB_FLD_STR_REFCOUNT, v, h->task, -1);
    return (int32_t)db__get32(v);
  }
  // The free extents as (offset, size), in offset order.
  std::vector<std::pair<uint64_t, uint64_t>> Extents() {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    uint8_t img[16];
    for (int st = dbk_key_first(DB_FLD_STRFREE_OFFSET, h->task, -1); st == 0;
         st = dbk_key_next(DB_FLD_STRFREE_OFFSET, h->task, -1)) {
      dbk_rec_read(img, h->task, -1);
      out.emplace_back(db__get64(img + 8), db__get64(img));
    }
    return out;
  }
  const uint64_t kAll = 0x7fffffffffffffffull;
};

}  // namespace

TEST(DbHash, RotatesLeftByFiveAndAdds) {
  EXPECT_EQ(102563u, db__misc_hash("abc", 3));
  EXPECT_EQ(0u, db__misc_hash("", 0));
  EXPECT_EQ(97u, db__misc_hash("a", 1));
}

TEST_F(DbStr, InlineUpTo89BytesOverflowBeyond) {
  struct Case {
    size_t length;
    uint64_t file_growth;
  };
  const Case cases[] = {{1, 0}, {89, 0}, {90, 1}, {200, 111}};
  for (const Case& c : cases) {
    std::string text(c.length, 'a' + (char)(c.length % 26));
    text[0] = (char)c.length;  // distinct texts
    uint64_t before = FileSize(), id = 0;
    ASSERT_EQ(0, Call([&] { id = db__str_store_str_80(h, text.data(), text.size()); }))
        << Messages();
    EXPECT_EQ(c.file_growth, FileSize() - before) << c.length;
    EXPECT_EQ(text, Get(id)) << c.length;
  }
}

TEST_F(DbStr, SharedTextsShareOneRecordUnsharedDoNot) {
  std::string text(200, 'x');
  text += "\0tail";
  uint64_t a = 0, b = 0, u1 = 0, u2 = 0, found = 0;
  ASSERT_EQ(0, Call([&] {
              a = db__str_store_str_80(h, text.data(), text.size());
              b = db__str_store_str_80(h, text.data(), text.size());
              u1 = db__str_store_unshared_str_80(h, "same", 4);
              u2 = db__str_store_unshared_str_80(h, "same", 4);
              found = db__str_find_str_80(h, "same", 4);
            }))
      << Messages();
  EXPECT_EQ(a, b);
  EXPECT_EQ(2, RefCount(a));
  EXPECT_NE(u1, u2);
  EXPECT_EQ(0u, found);
  ASSERT_EQ(0, Call([&] { db__str_delete_str_80(h, a); }));
  EXPECT_EQ(1, RefCount(a));
  EXPECT_EQ(text, Get(a));
  EXPECT_EQ(0u, db__str_store_str_80(h, "", 0));
  EXPECT_EQ(0u, db__str_store_ascii_str_80(h, nullptr));
  EXPECT_EQ("", Get(0));
}

TEST_F(DbStr, StoredRecordHoldsItsFieldsAtTheDrawnOffsets) {
  std::string first(100, 'f'), text(200, 't');
  for (size_t i = 0; i < text.size(); i++) text[i] = (char)('A' + i % 26);
  uint64_t id = 0;
  ASSERT_EQ(0, Call([&] {
              db__str_store_str_80(h, first.data(), first.size());  // takes file bytes 0 to 10
              id = db__str_store_str_80(h, text.data(), text.size());
              db__str_store_str_80(h, text.data(), text.size());  // shared: count 2
            }))
      << Messages();
  // The 128-byte image as drawn: length, hash, count, 4 bytes of padding,
  // overflow offset, own id, the first 89 bytes, 7 bytes of padding.
  std::string want(128, '\0');
  auto put = [&](size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; i++) want[at + i] = (char)(v >> (8 * i));
  };
  put(0, 200, 4);
  put(4, db__misc_hash(text.data(), text.size()), 4);
  put(8, 2, 4);
  put(16, 100 - 89, 8);
  put(24, id, 8);
  want.replace(32, 89, text, 0, 89);
  uint8_t img[128];
  dbk_addr_t a = id;
  ASSERT_EQ(0, dbk_cur_set_addr(&a, h->task, -1));
  ASSERT_EQ(0, dbk_rec_read(img, h->task, -1));
  EXPECT_EQ(want, std::string((const char*)img, sizeof img));
  // The same bytes lie in the data file, one slot's data part.
  Close();
  std::string d01 = db_test_read_file(dir + "/vob_db.d01");
  EXPECT_NE(std::string::npos, d01.find(want));
  Open();
  EXPECT_EQ(text, Get(id));
}

TEST_F(DbStr, ReleasedExtentsMergeBackAtCommit) {
  std::string t1(300, '1'), t2(150, '2'), t3(500, '3');
  uint64_t a = 0, b = 0, c = 0;
  ASSERT_EQ(0, Call([&] {
              a = db__str_store_str_80(h, t1.data(), t1.size());
              b = db__str_store_str_80(h, t2.data(), t2.size());
              c = db__str_store_str_80(h, t3.data(), t3.size());
            }));
  uint64_t used = (300 - 89) + (150 - 89) + (500 - 89);
  ASSERT_EQ(1u, Extents().size());
  EXPECT_EQ(used, Extents()[0].first);
  // Released only when the transaction ends; the middle one first.
  ASSERT_EQ(0, Call([&] { db__str_delete_str_80(h, b); }));
  EXPECT_EQ(1u, Extents().size());
  ASSERT_EQ(0, Call([&] { db__str_file_really_free_80(h, 0); }));
  auto ext = Extents();
  ASSERT_EQ(2u, ext.size());
  EXPECT_EQ(std::make_pair(uint64_t(300 - 89), uint64_t(150 - 89)), ext[0]);
  // Best fit: a 61-byte overflow reuses the hole exactly.
  uint64_t d = 0;
  std::string t4(150, '4');
  ASSERT_EQ(0, Call([&] { d = db__str_store_str_80(h, t4.data(), t4.size()); }));
  EXPECT_EQ(1u, Extents().size());
  EXPECT_EQ(t4, Get(d));
  ASSERT_EQ(0, Call([&] {
              db__str_delete_str_80(h, a);
              db__str_delete_str_80(h, c);
              db__str_delete_str_80(h, d);
              db__str_file_really_free_80(h, 0);
            }))
      << Messages();
  ext = Extents();
  ASSERT_EQ(1u, ext.size());
  EXPECT_EQ(std::make_pair(uint64_t(0), kAll), ext[0]);
}

TEST_F(DbStr, AbandonedReleaseKeepsTheSpaceAllocated) {
  std::string text(400, 'z');
  uint64_t a = 0;
  ASSERT_EQ(0, Call([&] { a = db__str_store_str_80(h, text.data(), text.size()); }));
  auto before = Extents();
  ASSERT_EQ(0, Call([&] {
              db__str_delete_str_80(h, a);
              db__str_file_really_free_80(h, 1);
            }));
  EXPECT_EQ(before, Extents());
  EXPECT_EQ(nullptr, h->str_releases);
}

TEST_F(DbStr, AbortedDeleteLeavesTheTextReadable) {
  std::string text(300, 'q');
  uint64_t a = 0;
  ASSERT_EQ(0, Call([&] { a = db__str_store_str_80(h, text.data(), text.size()); }));
  auto before = Extents();
  if (dbk_trans_begin("tid", h->task) == DBK_ERR_SYSERR) {
    Messages();
    GTEST_SKIP() << "kernel transactions are not available in this build";
  }
  ASSERT_EQ(0, Call([&] { db__str_delete_str_80(h, a); }));
  db__str_file_really_free_80(h, 1);
  db__str_file_fsync_80(h, 1);
  ASSERT_EQ(0, dbk_trans_abort(h->task));
  EXPECT_EQ(text, Get(a));
  EXPECT_EQ(before, Extents());
}

TEST_F(DbStr, SplitTextsAndBoundedCopies) {
  std::string text = "0123456789abcdefghij";
  char inline_part[8];
  uint64_t rest = 0;
  ASSERT_EQ(0, Call([&] {
              rest = db__str_store_ovf_str_80(h, text.data(), text.size(), inline_part, 8);
            }));
  EXPECT_EQ(0, memcmp(inline_part, "01234567", 8));
  char* whole = nullptr;
  ASSERT_EQ(0, Call([&] { whole = db__str_get_ovf_str_80(h, text.size(), rest, inline_part, 8); }));
  EXPECT_STREQ(text.c_str(), whole);
  stg_free(whole);
  // A remainder whose length does not match is refused.
  EXPECT_EQ(DB_ABORT_CODE,
            Call([&] { db__str_get_ovf_str_80(h, text.size() + 1, rest, inline_part, 8); }));
  EXPECT_TRUE(Printed("Internal error in \"lib/db/db__str\""));
  char small[4];
  uint32_t n = 0;
  EXPECT_EQ(DB_ABORT_CODE,
            Call([&] { db__str_get_str_no_alloc_80(h, rest, sizeof small, small, &n); }));
  EXPECT_TRUE(Printed("Internal error"));
  // An id that does not address a string record is refused too.
  uint64_t not_a_string = 0;
  ASSERT_EQ(0, dbk_rec_scan_first(DB_REC_DBINFO, h->task, -1));
  dbk_cur_get_addr(&not_a_string, h->task, -1);
  char* t = nullptr;
  uint32_t len = 0;
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__str_get_str_80(h, not_a_string, &t, &len); }));
  EXPECT_EQ(nullptr, t);
  Messages();
}

// A head read gives the string's whole length and its first bytes, as many
// as the room holds, on both sides of the record's inline part; the room
// past them is left alone, and an id that is no string is refused as the
// whole read refuses it.
TEST_F(DbStr, HeadReadsAsMuchAsTheRoomHolds) {
  for (size_t length : {1, 88, 89, 90, 200}) {
    std::string text(length, 'x');
    for (size_t i = 0; i < length; i++) text[i] = (char)('a' + (i * 7 + length) % 26);
    uint64_t id = 0;
    ASSERT_EQ(0, Call([&] { id = db__str_store_unshared_str_80(h, text.data(), text.size()); }));
    for (size_t room :
         {size_t(0), size_t(1), size_t(89), size_t(90), length - 1, length, length + 10}) {
      std::string buf(room + 4, '#');
      uint32_t got = 0;
      ASSERT_EQ(0, Call([&] { db__str_get_head_80(h, id, room, buf.data(), &got); }));
      EXPECT_EQ(length, got) << length << " in " << room;
      const size_t n = std::min(room, length);
      EXPECT_EQ(text.substr(0, n), buf.substr(0, n)) << length << " in " << room;
      EXPECT_EQ(std::string(room + 4 - n, '#'), buf.substr(n)) << length << " in " << room;
    }
  }
  uint32_t got = 7;
  ASSERT_EQ(0, Call([&] { db__str_get_head_80(h, 0, 8, nullptr, &got); }));
  EXPECT_EQ(0u, got);
  uint64_t not_a_string = 0;
  ASSERT_EQ(0, dbk_rec_scan_first(DB_REC_DBINFO, h->task, -1));
  dbk_cur_get_addr(&not_a_string, h->task, -1);
  char room[8];
  EXPECT_EQ(DB_ABORT_CODE,
            Call([&] { db__str_get_head_80(h, not_a_string, sizeof room, room, &got); }));
  EXPECT_TRUE(Printed("Internal error in \"lib/db/db__str\""));
}

TEST_F(DbStr, BodiesSavedAndRemovedThroughTheFile) {
  const char body[] = "configuration record body";
  uint64_t off = 0;
  ASSERT_EQ(0, Call([&] { off = db__str_file_save_80(h, body, sizeof body); }));
  char back[sizeof body];
  ASSERT_EQ(0, Call([&] { db__str_file_read_80(h, off, sizeof body, back); }));
  EXPECT_STREQ(body, back);
  ASSERT_EQ(0, Call([&] {
              db__str_file_rm_80(h, off, sizeof body);
              db__str_file_really_free_80(h, 0);
            }));
  ASSERT_EQ(1u, Extents().size());
  EXPECT_EQ(std::make_pair(uint64_t(0), kAll), Extents()[0]);
}

TEST_F(DbStr, DumpListsEveryString) {
  ASSERT_EQ(0, Call([&] { db__str_store_ascii_str_80(h, "hello"); }));
  testing::internal::CaptureStdout();
  int rc = db__str_dump_str_table_80(h);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(0, rc);
  EXPECT_NE(std::string::npos, out.find("string == 'hello'")) << out;
}

TEST_F(DbStr, ProcessDefinitionsRoundTripAsSharedStrings) {
  vob_procdef_state_t states[2] = {};
  states[0].kind = 3;
  tbs_oid_create(&states[1].oid);
  vob_procdef_lib_t lib = {7, (char*)"rules.lib"};
  vob_procdef_rec_t rec = {};
  rec.word = 0x11;
  rec.state_count = 2;
  rec.states = states;
  rec.lib_count = 1;
  rec.libs = &lib;
  uint64_t id = 0, again = 0;
  ASSERT_EQ(0, Call([&] {
              id = db__proc_xdr_store_procdef(h, &rec);
              again = db__proc_xdr_store_procdef(h, &rec);
            }))
      << Messages();
  EXPECT_NE(0u, id);
  EXPECT_EQ(id, again);  // shared
  vob_procdef_rec_t* back = nullptr;
  ASSERT_EQ(0, Call([&] { db__proc_xdr_get_procdef(h, id, &back); })) << Messages();
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(0x11u, back->word);
  ASSERT_EQ(2u, back->state_count);
  EXPECT_TRUE(tbs_oid_eq(&states[1].oid, &back->states[1].oid));
  ASSERT_EQ(1u, back->lib_count);
  EXPECT_STREQ("rules.lib", back->libs[0].name);
  db__proc_xdr_free_procdef(&back);
  EXPECT_EQ(nullptr, back);

  vob_procdef_action_t action = {};
  action.word = 42;
  ASSERT_EQ(0, Call([&] { id = db__proc_xdr_store_action(h, &action); }));
  vob_procdef_action_t action_back;
  ASSERT_EQ(0, Call([&] { db__proc_xdr_get_action(h, id, &action_back); }));
  EXPECT_EQ(42u, action_back.word);
  db__proc_xdr_free_action(&action_back);

  // Bytes that are no encoding are refused, with nothing left allocated.
  uint64_t junk = 0;
  ASSERT_EQ(0, Call([&] { junk = db__str_store_str_80(h, "\xff\xff\xff\xff", 4); }));
  vob_procdef_rule_desc_t rule;
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__proc_xdr_get_rule_desc(h, junk, &rule); }));
  EXPECT_TRUE(Printed("Internal error"));
  EXPECT_EQ(nullptr, rule.triggers);
}
