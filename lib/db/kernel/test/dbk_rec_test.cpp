// Records: create, read, rewrite, fields, groups, scans, timestamps and the
// current record.
#include <algorithm>

#include "dbk_int.h"
#include "dbk_testutil.h"

namespace {

const char* kSchema =
    "database recs page 1024\n"
    "file 0 recs.d01 data\n"
    "file 1 recs.k01 key\n"
    "record 0 sys_rec file 0 system\n"
    "record 1 doc_rec file 0 timestamp\n"
    "  field 0 doc_id    long key unique\n"
    "  field 1 doc_title char[16]\n"
    "  group 2 doc_pos key duplicate\n"
    "    field 3 doc_x short\n"
    "    field 4 doc_y short\n"
    "  endgroup\n"
    "  field 5 doc_raw   char[2][3]\n"
    "record 2 note_rec file 0\n"
    "  field 0 note_n long\n"
    "record 3 empty_rec file 0\n"
    "  field 0 empty_n long\n";

class DbkRecs : public DbkFixture {
 protected:
  void SetUp() override { Open(kSchema); }
  std::vector<uint8_t> Image(int32_t id, const char* title, int16_t x, int16_t y) {
    std::vector<uint8_t> b(4 + 16 + 4 + 6, 0);
    dbk__put32(&b[0], (uint32_t)id);
    snprintf((char*)&b[4], 16, "%s", title);
    dbk__put16(&b[20], (uint16_t)x);
    dbk__put16(&b[22], (uint16_t)y);
    for (int i = 0; i < 6; i++) b[24 + i] = (uint8_t)(id + i);
    return b;
  }
  dbk_addr_t Cur() {
    dbk_addr_t a = 0;
    dbk_cur_get_addr(&a, task, 0);
    return a;
  }
  // A live doc_rec and note_rec, and the address of a note_rec deleted since.
  void MakeDocNoteGone(std::vector<uint8_t>* img, dbk_addr_t* doc, dbk_addr_t* note,
                       dbk_addr_t* gone) {
    *img = Image(5, "five", 1, 2);
    ASSERT_EQ(0, dbk_rec_create(Rec("doc_rec"), img->data(), task, 0));
    *doc = Cur();
    int32_t n = 9;
    ASSERT_EQ(0, dbk_rec_create(Rec("note_rec"), &n, task, 0));
    *note = Cur();
    ASSERT_EQ(0, dbk_rec_create(Rec("note_rec"), &n, task, 0));
    *gone = Cur();
    ASSERT_EQ(0, dbk_rec_disconnect_delete(task, 0));
  }
  const uint8_t* Slot(dbk_addr_t a) {
    uint8_t* s = nullptr;
    EXPECT_EQ(0, dio_get_slot(a, false, false, false, &s, nullptr, nullptr));
    return s;
  }
};

TEST_F(DbkRecs, CreateReadRewriteAndFields) {
  std::vector<uint8_t> img = Image(7, "seven", 3, 4);
  ASSERT_EQ(0, dbk_rec_create(Rec("doc_rec"), img.data(), task, 0));
  dbk_addr_t a = Cur();
  std::vector<uint8_t> back(img.size());
  ASSERT_EQ(0, dbk_rec_read(back.data(), task, 0));
  EXPECT_EQ(img, back);
  int type = 0;
  ASSERT_EQ(0, dbk_cur_get_type(&type, task, 0));
  EXPECT_EQ(Rec("doc_rec"), type);
  // The slot: type word, own address, both timestamps from the file counter.
  const uint8_t* s = Slot(a);
  EXPECT_EQ(1, dbk__geti16(s));
  EXPECT_EQ(a, dbk__get64(s + 2));
  EXPECT_EQ(1u, dbk__get32(s + 10));
  EXPECT_EQ(1u, dbk__get32(s + 14));
  // Field read and write; the group is a key built from its members.
  char title[16];
  ASSERT_EQ(0, dbk_field_read(Fld("doc_title"), title, task, 0));
  EXPECT_STREQ("seven", title);
  char longer[16] = "renamed";
  ASSERT_EQ(0, dbk_field_write(Fld("doc_title"), longer, task, 0));
  uint8_t pos[4];
  dbk__put16(pos, 3);
  dbk__put16(pos + 2, 4);
  ASSERT_EQ(0, dbk_key_find(Fld("doc_pos"), pos, task, 0));
  EXPECT_EQ(a, Cur());
  int16_t y = 9;
  uint8_t yb[2];
  dbk__put16(yb, (uint16_t)y);
  ASSERT_EQ(0, dbk_field_write(Fld("doc_y"), yb, task, 0));  // member of a keyed group
  EXPECT_EQ(DBK_NOT_FOUND, dbk_key_find(Fld("doc_pos"), pos, task, 0));
  dbk__put16(pos + 2, 9);
  ASSERT_EQ(0, dbk_key_find(Fld("doc_pos"), pos, task, 0));
  EXPECT_EQ(a, Cur());
  // Rewrite with identical data changes no key entry.
  ASSERT_EQ(0, dbk_rec_read(back.data(), task, 0));
  int64_t before[3], after[3];
  dbk_stats_get(&before[0], &before[1], &before[2]);
  ASSERT_EQ(0, dbk_rec_write(back.data(), task, 0));
  dbk_stats_get(&after[0], &after[1], &after[2]);
  EXPECT_LE(after[0] - before[0], 2);  // only the record's own page
  ASSERT_EQ(0, dbk_key_find(Fld("doc_pos"), pos, task, 0));
  // Wrong record for the field, and fields outside the table.
  int32_t n = 1;
  ASSERT_EQ(0, dbk_rec_create(Rec("note_rec"), &n, task, 0));
  testing::internal::CaptureStderr();
  EXPECT_EQ(-5, dbk_field_read(Fld("doc_title"), title, task, 0));
  EXPECT_EQ(-5, dbk_field_read(99 * 1000, title, task, 0));
  EXPECT_EQ(-5, dbk_field_read(3 * 1000 + 5, title, task, 0));
  EXPECT_EQ(-3, dbk_rec_create(10099, &n, task, 0));
  EXPECT_EQ(-3, dbk_rec_create(9999, &n, task, 0));
  testing::internal::GetCapturedStderr();
}

// A record is created as given, but a rewrite stores each text in its
// stored form (nothing after its end), even when the image repeats the
// record byte for byte; the fields it holds already stay as they are.
TEST_F(DbkRecs, RewriteOfTheSameImageStoresTextsInTheirStoredForm) {
  std::vector<uint8_t> img = Image(8, "ab", 5, 6);
  memcpy(&img[7], "xyz", 3);  // bytes after the title's end
  ASSERT_EQ(0, dbk_rec_create(Rec("doc_rec"), img.data(), task, 0));
  std::vector<uint8_t> back(img.size());
  ASSERT_EQ(0, dbk_rec_read(back.data(), task, 0));
  ASSERT_EQ(img, back);
  ASSERT_EQ(0, dbk_rec_write(img.data(), task, 0));
  ASSERT_EQ(0, dbk_rec_read(back.data(), task, 0));
  std::vector<uint8_t> want = img;
  memset(&want[7], 0, 3);
  EXPECT_EQ(want, back);
  uint8_t pos[4];
  dbk__put16(pos, 5);
  dbk__put16(pos + 2, 6);
  ASSERT_EQ(0, dbk_key_find(Fld("doc_pos"), pos, task, 0));
}

TEST_F(DbkRecs, ScansInSlotOrderAndAtTheirEnd) {
  std::vector<dbk_addr_t> notes;
  for (int32_t i = 0; i < 12; i++) {
    std::vector<uint8_t> d = Image(i, "d", 0, (int16_t)i);
    ASSERT_EQ(0, dbk_rec_create(Rec("doc_rec"), d.data(), task, 0));
    ASSERT_EQ(0, dbk_rec_create(Rec("note_rec"), &i, task, 0));
    notes.push_back(Cur());
  }
  std::vector<dbk_addr_t> seen;
  for (int rc = dbk_rec_scan_first(Rec("note_rec"), task, 0); rc == 0;
       rc = dbk_rec_scan_next(task, 0))
    seen.push_back(Cur());
  EXPECT_EQ(notes, seen);
  EXPECT_EQ(DBK_NOT_FOUND, dbk_rec_scan_next(task, 0));
  EXPECT_EQ(DBK_NOT_FOUND, dbk_rec_scan_next(task, 0));
  EXPECT_EQ(DBK_NOT_FOUND, dbk_rec_scan_first(Rec("empty_rec"), task, 0));
  // A deleted record is skipped.
  ASSERT_EQ(0, dbk_cur_set_addr(&notes[3], task, 0));
  ASSERT_EQ(0, dbk_rec_disconnect_delete(task, 0));
  int n = 0;
  for (int rc = dbk_rec_scan_first(Rec("note_rec"), task, 0); rc == 0;
       rc = dbk_rec_scan_next(task, 0))
    n++;
  EXPECT_EQ(11, n);
  dbk_task_t* fresh;
  ASSERT_EQ(0, dbk_task_open(&fresh));
  ASSERT_EQ(0, dbk_close(task));
  ASSERT_EQ(0, dbk_open("recs", "c", task));
  testing::internal::CaptureStderr();
  EXPECT_EQ(-46, dbk_rec_scan_next(task, 0));
  testing::internal::GetCapturedStderr();
  dbk_task_close(&fresh);
}

TEST_F(DbkRecs, DataSurvivesCloseAndReopen) {
  std::vector<uint8_t> img = Image(42, "kept", 1, 2);
  ASSERT_EQ(0, dbk_rec_create(Rec("doc_rec"), img.data(), task, 0));
  dbk_addr_t a = Cur();
  Reopen();
  uint8_t id[4];
  dbk__put32(id, 42);
  ASSERT_EQ(0, dbk_key_find(Fld("doc_id"), id, task, 0));
  EXPECT_EQ(a, Cur());
  std::vector<uint8_t> back(img.size());
  ASSERT_EQ(0, dbk_rec_read(back.data(), task, 0));
  EXPECT_EQ(img, back);
}

TEST_F(DbkRecs, CurrentRecordChecks) {
  testing::internal::CaptureStderr();
  dbk_addr_t none = 0;
  ASSERT_EQ(0, dbk_cur_set_addr(&none, task, 0));
  dbk_addr_t a = 1;
  EXPECT_EQ(-7, dbk_cur_get_addr(&a, task, 0));
  EXPECT_EQ(0u, a);
  uint8_t buf[64];
  EXPECT_EQ(-7, dbk_rec_read(buf, task, 0));
  EXPECT_EQ(-7, dbk_rec_write(buf, task, 0));
  EXPECT_EQ(-7, dbk_rec_disconnect_delete(task, 0));
  int t;
  EXPECT_EQ(-7, dbk_cur_get_type(&t, task, 0));
  dbk_addr_t beyond = DBK_ADDR_MAKE(0, 1000);
  EXPECT_EQ(-6, dbk_cur_set_addr(&beyond, task, 0));
  dbk_addr_t keyfile = DBK_ADDR_MAKE(1, 1);
  EXPECT_EQ(-6, dbk_cur_set_addr(&keyfile, task, 0));
  std::string err = testing::internal::GetCapturedStderr();
  // Every call reported once, except dbk_cur_get_addr, whose -7 is an answer.
  EXPECT_EQ(6, std::count(err.begin(), err.end(), '\n')) << err;
}

// The joined read answers every address as set, type and read one after
// another do: status, type, image, the current record and the lines reported.
TEST_F(DbkRecs, ReadAtAnswersAsSetTypeAndRead) {
  std::vector<uint8_t> img;
  dbk_addr_t doc = 0, note = 0, gone = 0;
  ASSERT_NO_FATAL_FAILURE(MakeDocNoteGone(&img, &doc, &note, &gone));
  struct answer {
    int rc, type;
    std::vector<uint8_t> image;
    dbk_addr_t cur;
    std::string err;
  };
  auto cur = [&] {
    dbk_addr_t a = 0;
    testing::internal::CaptureStderr();
    dbk_cur_get_addr(&a, task, 0);
    testing::internal::GetCapturedStderr();
    return a;
  };
  const dbk_addr_t cases[] = {doc, note, gone, 0, DBK_ADDR_MAKE(0, 1000), DBK_ADDR_MAKE(1, 1)};
  for (dbk_addr_t a : cases) {
    answer old{0, 0, std::vector<uint8_t>(64, 0xee), 0, ""}, joined = old;
    ASSERT_EQ(0, dbk_cur_set_addr(&doc, task, 0));
    testing::internal::CaptureStderr();
    old.rc = dbk_cur_set_addr(&a, task, 0);
    if (!old.rc) old.rc = dbk_cur_get_type(&old.type, task, 0);
    if (!old.rc) old.rc = dbk_rec_read(old.image.data(), task, 0);
    old.err = testing::internal::GetCapturedStderr();
    old.cur = cur();
    ASSERT_EQ(0, dbk_cur_set_addr(&doc, task, 0));
    testing::internal::CaptureStderr();
    joined.rc = dbk_rec_read_at(&a, &joined.type, joined.image.data(), task, 0);
    joined.err = testing::internal::GetCapturedStderr();
    joined.cur = cur();
    EXPECT_EQ(old.rc, joined.rc) << a;
    EXPECT_EQ(old.type, joined.type) << a;
    EXPECT_EQ(old.image, joined.image) << a;
    EXPECT_EQ(old.cur, joined.cur) << a;
    EXPECT_EQ(old.err, joined.err) << a;
  }
  // The live ones were read whole, and an image may be left unread.
  std::vector<uint8_t> back(img.size());
  int type = 0;
  ASSERT_EQ(0, dbk_rec_read_at(&doc, &type, back.data(), task, 0));
  EXPECT_EQ(img, back);
  EXPECT_EQ(Rec("doc_rec"), type);
  ASSERT_EQ(0, dbk_rec_read_at(&note, &type, nullptr, task, 0));
  EXPECT_EQ(Rec("note_rec"), type);
  EXPECT_EQ(note, Cur());
  testing::internal::CaptureStderr();
  EXPECT_EQ(DBK_ERR_INVPTR, dbk_rec_read_at(&doc, nullptr, back.data(), task, 0));
  testing::internal::GetCapturedStderr();
}

// A read where a record is expected takes only a live record of the type
// asked for; every other address answers "not found", reports nothing and
// leaves the current record as it was.
TEST_F(DbkRecs, ReadIfTakesOnlyTheTypeAskedFor) {
  std::vector<uint8_t> img;
  dbk_addr_t doc = 0, note = 0, gone = 0;
  ASSERT_NO_FATAL_FAILURE(MakeDocNoteGone(&img, &doc, &note, &gone));
  const struct {
    dbk_addr_t at;
    const char* rec;
  } misses[] = {{note, "doc_rec"},
                {doc, "note_rec"},
                {gone, "note_rec"},
                {0, "doc_rec"},
                {DBK_ADDR_MAKE(0, 1000), "doc_rec"},
                {DBK_ADDR_MAKE(1, 1), "doc_rec"},
                {DBK_ADDR_MAKE(9, 1), "doc_rec"}};
  for (const auto& m : misses) {
    ASSERT_EQ(0, dbk_cur_set_addr(&doc, task, 0));
    std::vector<uint8_t> back(img.size(), 0xee);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DBK_NOT_FOUND, dbk_rec_read_if(&m.at, Rec(m.rec), back.data(), task, 0)) << m.at;
    EXPECT_EQ("", testing::internal::GetCapturedStderr()) << m.at;
    EXPECT_EQ(std::vector<uint8_t>(img.size(), 0xee), back) << m.at;
    EXPECT_EQ(doc, Cur()) << m.at;
  }
  std::vector<uint8_t> back(img.size());
  ASSERT_EQ(0, dbk_rec_read_if(&doc, Rec("doc_rec"), back.data(), task, 0));
  EXPECT_EQ(img, back);
  int32_t got = 0;
  ASSERT_EQ(0, dbk_rec_read_if(&note, Rec("note_rec"), &got, task, 0));
  EXPECT_EQ(9, got);
  EXPECT_EQ(note, Cur());
}

// A scan that reads each record it finds answers step by step as the scan
// and a read of the record found: over several pages, past a deleted
// record, at a record whose slot names another address, at the end, and
// with no scan begun.
TEST_F(DbkRecs, ScanReadAnswersAsScanThenRead) {
  std::vector<dbk_addr_t> notes;
  for (int32_t i = 0; i < 40; i++) {
    std::vector<uint8_t> d = Image(i, "d", 0, (int16_t)i);
    ASSERT_EQ(0, dbk_rec_create(Rec("doc_rec"), d.data(), task, 0));
    ASSERT_EQ(0, dbk_rec_create(Rec("note_rec"), &i, task, 0));
    notes.push_back(Cur());
  }
  ASSERT_EQ(0, dbk_cur_set_addr(&notes[3], task, 0));
  ASSERT_EQ(0, dbk_rec_disconnect_delete(task, 0));
  uint8_t* bad = const_cast<uint8_t*>(Slot(notes[17]));
  dbk__put64(bad + 2, notes[18]);
  struct step {
    int rc;
    std::vector<uint8_t> image;
    dbk_addr_t cur;
    std::string err;
    bool operator==(const step&) const = default;
  };
  auto walk = [&](const char* rec, bool joined) {
    std::vector<step> steps;
    for (bool first = true; steps.size() < 100; first = false) {
      step x{0, std::vector<uint8_t>(8, 0xee), 0, ""};
      testing::internal::CaptureStderr();
      if (joined) {
        x.rc = first ? dbk_rec_scan_first_read(Rec(rec), x.image.data(), task, 0)
                     : dbk_rec_scan_next_read(x.image.data(), task, 0);
      } else {
        x.rc = first ? dbk_rec_scan_first(Rec(rec), task, 0) : dbk_rec_scan_next(task, 0);
        if (!x.rc) x.rc = dbk_rec_read(x.image.data(), task, 0);
      }
      x.err = testing::internal::GetCapturedStderr();
      x.cur = Cur();
      steps.push_back(x);
      if (x.rc == DBK_NOT_FOUND) break;
    }
    return steps;
  };
  for (const char* rec : {"note_rec", "empty_rec"}) {
    const std::vector<step> old = walk(rec, false), joined = walk(rec, true);
    ASSERT_EQ(old.size(), joined.size()) << rec;
    for (size_t i = 0; i < old.size(); i++)
      EXPECT_TRUE(old[i] == joined[i]) << rec << " step " << i;
  }
  const std::vector<step> notes_read = walk("note_rec", true);
  ASSERT_EQ(40u, notes_read.size());  // 39 live notes and the end
  EXPECT_EQ(notes[17], notes_read[16].cur);
  EXPECT_EQ(DBK_ERR_ADDR, notes_read[16].rc);
  EXPECT_EQ(18, (int32_t)dbk__get32(notes_read[17].image.data()));
  EXPECT_EQ(DBK_NOT_FOUND, dbk_rec_scan_next_read(nullptr, task, 0));
  ASSERT_EQ(0, dbk_close(task));
  ASSERT_EQ(0, dbk_open("recs", "c", task));
  testing::internal::CaptureStderr();
  int32_t n = 0;
  EXPECT_EQ(-46, dbk_rec_scan_next_read(&n, task, 0));
  EXPECT_NE("", testing::internal::GetCapturedStderr());
}

}  // namespace

// Fields and records larger than the usual scratch: a rewrite and a field
// write keep the image and move the keys as small ones do.
TEST_F(DbkFixture, LargeRecordsRewriteTheirFieldsAndKeys) {
  Open(
      "database bigs page 4096\n"
      "file 0 bigs.d01 data\n"
      "file 1 bigs.k01 key\n"
      "record 0 sys_rec file 0 system\n"
      "record 1 big_rec file 0\n"
      "  field 0 big_id   long key unique\n"
      "  field 1 big_text char[700]\n"
      "  field 2 big_n    long key duplicate\n");
  const int rec = Rec("big_rec"), id = Fld("big_id"), text = Fld("big_text"), n = Fld("big_n");
  auto image = [](int32_t i, char fill, int32_t v) {
    std::vector<uint8_t> b(4 + 700 + 4, 0);
    dbk__put32(&b[0], (uint32_t)i);
    memset(&b[4], fill, 699);
    dbk__put32(&b[704], (uint32_t)v);
    return b;
  };
  auto found = [&](int fld, int32_t v) {
    uint8_t k[4];
    dbk__put32(k, (uint32_t)v);
    return dbk_key_find(fld, k, task, 0) == 0;
  };
  ASSERT_EQ(0, dbk_rec_create(rec, image(1, 'a', 10).data(), task, 0));
  ASSERT_EQ(0, dbk_rec_create(rec, image(2, 'b', 20).data(), task, 0));
  ASSERT_TRUE(found(id, 1));
  const std::vector<uint8_t> img = image(3, 'c', 30);
  ASSERT_EQ(0, dbk_rec_write(img.data(), task, 0));
  std::vector<uint8_t> back(img.size());
  ASSERT_EQ(0, dbk_rec_read(back.data(), task, 0));
  EXPECT_EQ(img, back);
  EXPECT_FALSE(found(id, 1));
  EXPECT_FALSE(found(n, 10));
  ASSERT_TRUE(found(n, 30));
  EXPECT_TRUE(found(id, 3));
  // A rewrite onto another record's unique key is refused; that one is untouched.
  EXPECT_EQ(DBK_DUPLICATE, dbk_rec_write(image(2, 'x', 20).data(), task, 0));
  ASSERT_TRUE(found(id, 2));
  ASSERT_EQ(0, dbk_rec_read(back.data(), task, 0));
  EXPECT_EQ(image(2, 'b', 20), back);
  std::vector<uint8_t> t(700, 0);
  memset(t.data(), 'd', 100);
  ASSERT_TRUE(found(id, 3));
  ASSERT_EQ(0, dbk_field_write(text, t.data(), task, 0));
  ASSERT_EQ(0, dbk_rec_read(back.data(), task, 0));
  EXPECT_EQ(0, memcmp(&back[4], t.data(), 700));
  EXPECT_TRUE(found(n, 30));
}

// A rewrite that changes one byte of a field, its first or its last, of
// every width a field compares in place (1, 2, 4 and 8 bytes) and of a
// wider one, stores it; a unique key changed so moves its entry, and one
// changed onto another record's key is refused.
TEST_F(DbkFixture, RewriteChangingOneByteOfAFieldOfEachWidthStoresIt) {
  Open(
      "database wides page 1024\n"
      "file 0 wides.d01 data\n"
      "file 1 wides.k01 key\n"
      "record 0 sys_rec file 0 system\n"
      "record 1 w_rec file 0\n"
      "  field 0 w_id  long key unique\n"
      "  field 1 w_c   char\n"
      "  field 2 w_s   short\n"
      "  field 3 w_f   double\n"
      "  field 4 w_a   addr\n"
      "  field 5 w_raw char[2][3]\n");
  const int rec = Rec("w_rec"), id = Fld("w_id");
  // Each field's place in the image, as the dictionary lays it out.
  const dbk__rec& r = task->recs[task->dbs[0].recs.start + rec - 10000];
  struct Field {
    int offset, len;
  };
  std::vector<Field> fields;
  for (int f = r.first_field; f < r.first_field + r.nfields; f++)
    fields.push_back({task->fields[f].offset - r.data_off, task->fields[f].len});
  ASSERT_EQ(6u, fields.size());
  ASSERT_EQ(0, fields[0].offset);
  std::vector<uint8_t> img((size_t)(r.length - r.data_off));
  for (size_t i = 0; i < img.size(); i++) img[i] = (uint8_t)(0x11 * (i % 7 + 1));
  dbk__put32(&img[0], 0x01020304);
  ASSERT_EQ(0, dbk_rec_create(rec, img.data(), task, 0));
  std::vector<uint8_t> other = img;
  dbk__put32(&other[0], 0x09020304);
  ASSERT_EQ(0, dbk_rec_create(rec, other.data(), task, 0));
  auto found = [&](uint32_t v) {
    uint8_t k[4];
    dbk__put32(k, v);
    return dbk_key_find(id, k, task, 0) == 0;
  };
  ASSERT_TRUE(found(0x01020304));
  std::vector<uint8_t> back(img.size());
  for (const Field& f : fields) {
    for (int at : {f.offset, f.offset + f.len - 1}) {
      SCOPED_TRACE("field at " + std::to_string(f.offset) + " byte " +
                   std::to_string(at - f.offset));
      const uint32_t was = dbk__get32(&img[0]);
      img[at] ^= 0x40;
      ASSERT_EQ(0, dbk_rec_write(img.data(), task, 0));
      ASSERT_EQ(0, dbk_rec_read(back.data(), task, 0));
      EXPECT_EQ(img, back);
      if (f.len == 4) {
        EXPECT_FALSE(found(was));
        EXPECT_TRUE(found(dbk__get32(&img[0])));
      }
    }
  }
  // The key's last byte changed onto the other record's key.
  ASSERT_TRUE(found(0x41020344));
  std::vector<uint8_t> clash = img;
  clash[3] = other[3];
  clash[0] = other[0];
  ASSERT_EQ(0, dbk_rec_read(back.data(), task, 0));
  EXPECT_EQ(DBK_DUPLICATE, dbk_rec_write(clash.data(), task, 0));
  ASSERT_EQ(0, dbk_rec_read(back.data(), task, 0));
  EXPECT_EQ(img, back);
}
