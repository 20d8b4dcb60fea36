// The view storage files: round trips at their drawn offsets, and damaged
// files refused with an error that names them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../src/view_finder.h"
#include "../src/view_int.h"
#include "../src/view_journal.h"
#include "../src/view_load_int.h"
#include "os/bytes.h"
#include "testing/support.h"
#include "view/view_load.h"
#include "view/view_packed.h"
#include "view/view_stg.h"

namespace {

// What load_state_read_each hands over, as a state and the changes apart.
struct CollectSink : view::LoadStateSink {
  int starts = 0;
  view::LoadState ls;
  std::vector<std::pair<uint32_t, std::string>> changes;
  void start(uint64_t generation, uint32_t, uint64_t) override {
    starts++;
    ls = view::LoadState{};
    ls.generation = generation;
    changes.clear();
  }
  void change(uint32_t c, view::LoadEntry&& e) override { changes.push_back({c, e.name}); }
  void entry(view::LoadEntry&& e) override { ls.entries.push_back(std::move(e)); }
};

void write_raw(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

// Writes a state of one entry, "v/a.c", at generation, the state the
// change-record tests append to; gives the entry.
view::LoadEntry write_one_entry_state(const std::string& stg, uint64_t generation) {
  view::LoadState ls;
  ls.generation = generation;
  view::LoadEntry a;
  a.name = "v/a.c";
  ls.entries.push_back(a);
  std::string err;
  EXPECT_EQ(view::load_state_write(stg, ls, &err), 0) << err;
  return a;
}

}  // namespace

TEST(ViewStg, IdentityAndLoadStateRoundTrip) {
  tv_testing::TempDir tmp("vstg");
  const std::string stg = tmp.path();
  view::ViewIdent id;
  id.flags = 1;
  ASSERT_EQ(tbs_uuid_create(&id.uuid), 0);
  id.uid = 1234;
  id.load_prefs = 0x60;
  id.created = 1700000000;
  id.tag = "alice_ws";
  id.host = "h1";
  id.hpath = "/v/alice.vws";
  id.gpath = "<no-gpath>";
  id.ws_root = "/home/alice/ws";
  std::string err;
  view::ViewIdent back;
  EXPECT_EQ(view::ident_read(stg, &back, &err), 1002);
  ASSERT_EQ(view::ident_write(stg, id, &err), 0) << err;
  ASSERT_EQ(view::ident_read(stg, &back, &err), 0) << err;
  EXPECT_EQ(back.tag, "alice_ws");
  EXPECT_EQ(back.ws_root, "/home/alice/ws");
  EXPECT_EQ(back.load_prefs, 0x60u);
  EXPECT_TRUE(tbs_uuid_eq(&back.uuid, &id.uuid));
  std::string raw = view::ident_encode(id);
  ASSERT_EQ(raw.size(), 3644u);
  EXPECT_EQ(raw.compare(0, 4, "TVVW"), 0);
  EXPECT_EQ(os_le32(raw.data() + 24), 1234u);
  EXPECT_EQ(raw.compare(56, 9, std::string("alice_ws\0", 9)), 0);
  EXPECT_EQ(raw.compare(2616, 14, "/home/alice/ws"), 0);

  view::LoadState ls;
  ls.generation = 7;
  view::LoadEntry e;
  e.name = "v/src/a.c";
  e.size = 12;
  e.mtime_ns = 1700000000123456789ull;
  e.mode = 0444;
  ls.entries.push_back(e);
  e.name = "v/src";
  e.kind = 2;
  ls.entries.push_back(e);
  ASSERT_EQ(view::load_state_write(stg, ls, &err), 0) << err;
  view::LoadState lb;
  ASSERT_EQ(view::load_state_read(stg, &lb, &err), 0) << err;
  ASSERT_EQ(lb.entries.size(), 2u);
  EXPECT_EQ(lb.generation, 7u);
  EXPECT_EQ(lb.entries[0].name, "v/src/a.c");
  EXPECT_EQ(lb.entries[0].mtime_ns, 1700000000123456789ull);
  EXPECT_EQ(lb.entries[1].kind, 2);
  std::string enc = view::load_state_encode(ls);
  EXPECT_EQ(enc.size(), 32u + 88u + 84u);  // 76 + 9 -> 88, 76 + 5 -> 84
  EXPECT_EQ(os_le16(enc.data() + 32 + 54), 9u);
}

TEST(ViewStg, DamagedFilesNameThemselves) {
  tv_testing::TempDir tmp("vstgbad");
  const std::string stg = tmp.path();
  view::ViewIdent id;
  id.tag = "t";
  std::string good = view::ident_encode(id);
  view::LoadState ls;
  view::LoadEntry e;
  e.name = "v/a";
  ls.entries.push_back(e);
  std::string lgood = view::load_state_encode(ls);
  auto flip = [](std::string s, size_t at) {
    s[at] ^= 1;
    return s;
  };
  // A bad name with its checksums made right again: the record check still
  // refuses it.
  view::LoadState evil = ls;
  evil.entries[0].name = "v/../../etc/passwd";
  struct Case {
    const char* file;
    std::string data;
    const char* why;
  } cases[] = {
      {".view", good.substr(0, 100), "wrong size"},
      {".view", flip(good, 60), "checksum mismatch"},
      {".view", flip(good, 0), "not a view identity"},
      {"load_state", lgood.substr(0, 20), "truncated header"},
      {"load_state", flip(lgood, 40), "record checksum mismatch"},
      {"load_state", flip(lgood, 9), "header checksum mismatch"},
      {"load_state", view::load_state_encode(evil), "record 0 has a bad kind or name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.why);
    write_raw(stg + "/" + c.file, c.data);
    std::string err;
    int st;
    if (std::string(c.file) == ".view") {
      view::ViewIdent out;
      st = view::ident_read(stg, &out, &err);
    } else {
      view::LoadState out;
      st = view::load_state_read(stg, &out, &err);
    }
    EXPECT_EQ(st, 1001);
    EXPECT_NE(err.find(stg + "/" + c.file), std::string::npos) << err;
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
  }
}

// A record's name is refused for a NUL or an empty, "." or ".." component
// wherever it lies: in a short name, in the last bytes of a long one, or
// across the steps of the check (8 and 16 bytes).
TEST(ViewStg, RecordNamesAreRefusedForEachBadComponent) {
  using namespace std::string_literals;
  const struct {
    std::string name;
    bool good;
  } cases[] = {
      {"a", true},
      {"a/b", true},
      {".a", true},
      {"a.", true},
      {"..a", true},
      {"a..", true},
      {"...", true},
      {"a/.b/..c/.../d.", true},
      {"c1/d1/f1000.txt", true},
      {"abcdefgh", true},
      {"abcdefgh/ijklmno", true},
      {"abcdefghijklmno/p", true},
      {"abcdefghijklmnop/..q/.r", true},
      {"sp ace/-dash+/,comma", true},
      {"\xc3\xa9t\xc3\xa9/caf\xc3\xa9\xff", true},
      {"a/very/long/name/of/many/folders/over/forty/bytes.c", true},
      {"", false},
      {"/", false},
      {"/a", false},
      {"a/", false},
      {"a//b", false},
      {".", false},
      {"..", false},
      {"./a", false},
      {"../a", false},
      {"a/.", false},
      {"a/..", false},
      {"a/./b", false},
      {"a/../b", false},
      {"a\0b"s, false},
      {"\0"s, false},
      {"abcdefg\0"s, false},
      {"abcdefgh\0"s, false},
      {"abcdefghij\0k"s, false},
      {"abcdefg//x", false},
      {"abcdef/../xyz", false},
      {"abcdefg/./xyz", false},
      {"abcdefgh/.", false},
      {"abcdefgh/..", false},
      {"abcdefghijk/", false},
      {"/abcdefghijk", false},
      {"abcdefghijklmno//x", false},
      {"abcdefghijklmn/../x", false},
      {"abcdefghijklmnop/.", false},
      {"abcdefghijklmno\0"s, false},
      {"abcdefghijklmnop\0"s, false},
      {"abcdefghijklmnopq\0rs"s, false},
      {"abcdefghijklmno/", false},
      {"a/very/long/name/of/many//folders/over/forty/bytes.c", false},
      {"a/very/long/name/of/many/folders/over/forty/..", false},
      // About the 63 and 64 bytes where the check of a whole name at once ends.
      {std::string(63, 'a'), true},
      {std::string(64, 'a'), true},
      {std::string(62, 'a') + "/b", true},
      {std::string(16, 'a') + "/..b", true},
      {std::string(60, 'a') + "/..", false},
      {std::string(61, 'a') + "/.", false},
      {std::string(15, 'a') + "/../b", false},
      {std::string(33, 'x') + "/./" + std::string(10, 'y'), false},
      {std::string(30, 'a') + "//" + std::string(32, 'b'), false},
      {std::string(47, 'a') + "\0"s + std::string(15, 'b'), false},
      {"/" + std::string(64, 'a'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    view::LoadState one;
    one.entries.emplace_back().name = c.name;
    const std::string rec = view::load_state_encode(one).substr(view::kLsHeaderSize);
    view::LoadEntry e;
    size_t rsize = 0;
    ASSERT_EQ(view::load_record_decode(rec.data(), rec.size(), &e, &rsize), c.good ? 0 : 1001);
    if (c.good) {
      EXPECT_EQ(e.name, c.name);
      EXPECT_EQ(rsize, rec.size());
    }
  }
}

// A state larger than the reader's pieces, with records across their
// edges: written byte for byte as the whole image, read back whole, and each
// damage answered by the file reader as by the decoder of the whole image.
TEST(ViewStg, LargeStatesAreReadAndWrittenInPieces) {
  tv_testing::TempDir tmp("vstgbig");
  const std::string stg = tmp.path();
  view::LoadState ls;
  ls.generation = 41;
  for (int i = 0; i < 9000; i++) {
    view::LoadEntry e;
    e.name =
        "v/d" + std::to_string(i % 37) + "/" + std::string(1 + i % 50, 'x') + std::to_string(i);
    e.kind = i % 11 == 0 ? 2 : 1;
    e.size = uint64_t(i) * 7;
    e.mtime_ns = 1700000000000000000ull + uint64_t(i);
    e.elem.bytes[i % 16] = static_cast<uint8_t>(i);
    // Names of the longest length, two in a row and one alone: each is
    // left over in part from one piece to the next.
    if (i == 3 || i == 4 || i == 5000) e.name = "v/" + std::string(0xFFFF - 2, 'y');
    ls.entries.push_back(e);
  }
  const std::string image = view::load_state_encode(ls);
  ASSERT_GT(image.size(), 3u * 256 * 1024);
  std::string err;
  ASSERT_EQ(view::load_state_write(stg, ls, &err), 0) << err;
  EXPECT_TRUE(tv_testing::read_file(stg + "/load_state") == image);
  view::LoadState back;
  ASSERT_EQ(view::load_state_read(stg, &back, &err), 0) << err;
  EXPECT_EQ(back.generation, 41u);
  EXPECT_TRUE(view::load_state_encode(back) == image);
  CollectSink each;
  ASSERT_EQ(view::load_state_read_each(stg, &each, &err), 0) << err;
  EXPECT_EQ(each.starts, 1);
  EXPECT_TRUE(view::load_state_encode(each.ls) == image);

  // The header made right again for a changed image (count, bytes, sums).
  auto seal = [](std::string s, uint32_t count) {
    uint8_t* h = reinterpret_cast<uint8_t*>(&s[0]);
    os_put_le32(h + 8, count);
    os_put_le32(h + 12, static_cast<uint32_t>(s.size() - 32));
    os_put_le32(h + 24, view::stg_crc32(h + 32, s.size() - 32));
    os_put_le32(h + 28, view::stg_crc32(h, 28));
    return s;
  };
  view::LoadState evil = ls;
  evil.entries[8000].name = "v/../x";
  std::string bad_late = view::load_state_encode(evil);
  std::string bad_and_flipped = bad_late;
  bad_and_flipped[40] ^= 1;
  struct Case {
    const char* what;
    std::string data;
    const char* why;
  } cases[] = {
      {"cut in a record", image.substr(0, image.size() - 30), "wrong size"},
      {"cut and resealed", seal(image.substr(0, image.size() - 30), 9000), "record 8999 truncated"},
      {"a record past the count", seal(image, 8999), "trailing bytes"},
      {"a bad name late", bad_late, "record 8000 has a bad kind or name"},
      {"a bad name and a bad sum", bad_and_flipped, "record checksum mismatch"},
      {"a forged count", seal(image.substr(0, 32 + 88), 1u << 24), "record 1 truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string whole;
    view::LoadState out;
    EXPECT_EQ(view::load_state_decode(c.data.data(), c.data.size(), &out, &whole), 1001);
    EXPECT_EQ(whole, c.why);
    write_raw(stg + "/load_state", c.data);
    EXPECT_EQ(view::load_state_read(stg, &out, &err), 1001);
    EXPECT_NE(err.find(std::string("load_state\": ") + c.why), std::string::npos) << err;
    std::string each_err;
    CollectSink sink;
    EXPECT_EQ(view::load_state_read_each(stg, &sink, &each_err), 1001);
    EXPECT_EQ(each_err, err);
  }
}

// The root marker is written by anyone who can write the copy area: every
// shape but one absolute line is refused with the file named, and a FIFO or
// link planted under its name is refused without being opened for good.
TEST(ViewStg, RootMarkerRefusesAllButOneAbsoluteLine) {
  tv_testing::TempDir tmp("vmark");
  const std::string root = tmp.path();
  const std::string marker = root + "/" + view::kRootMarker;
  struct Case {
    std::string data;
    const char* why;  // nullptr: accepted
  } cases[] = {
      {"/var/views/a.vws\n", nullptr},
      {"/" + std::string(4094, 'a') + "\n", nullptr},
      {"/" + std::string(4095, 'a') + "\n", "too large"},
      {"/var/views/a.vws", "not one line"},
      {"", "not one line"},
      {"\n", "not one line"},
      {"/var/views/a.vws\nextra", "not one line"},
      {"/var/views/a.vws\n/etc\n", "more than one line"},
      {std::string("/var/vi\0ews\n", 12), "holds a NUL byte"},
      {"views/a.vws\n", "names no absolute pathname"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.substr(0, 40));
    write_raw(marker, c.data);
    std::string stg, err;
    int st = view::marker_read(root, &stg, &err);
    if (!c.why) {
      EXPECT_EQ(st, 0) << err;
      EXPECT_EQ(view::marker_encode(stg), c.data);
      continue;
    }
    EXPECT_EQ(st, 1001);
    EXPECT_NE(err.find(marker), std::string::npos) << err;
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
  }

  std::string stg, err;
  ASSERT_EQ(unlink(marker.c_str()), 0);
  EXPECT_EQ(view::marker_read(root, &stg, &err), 1002);
  ws_handle ws;
  EXPECT_EQ(view::ws_open_root(root, &ws, &err), 1003);

  // No reader blocks on a FIFO nor follows a link.
  ASSERT_EQ(mkfifo(marker.c_str(), 0600), 0);
  err.clear();
  EXPECT_EQ(view::marker_read(root, &stg, &err), 1001);
  EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
  err.clear();
  EXPECT_EQ(view::ws_open_root(root, &ws, &err), 1001);
  EXPECT_NE(err.find(marker), std::string::npos) << err;
  ASSERT_EQ(unlink(marker.c_str()), 0);
  write_raw(root + "/real", "/var/views/a.vws\n");
  ASSERT_EQ(symlink("real", marker.c_str()), 0);
  EXPECT_EQ(view::marker_read(root, &stg, &err), 1001);
}

// A process that keeps a state takes only what was appended since its read,
// and is told to read whole when the state was folded or the changes file
// replaced or cut; a torn tail waits until it is cut and written again.
TEST(ViewStg, ChangesSinceAReadFollowOnlyAppends) {
  tv_testing::TempDir tmp("vstgsince");
  const std::string stg = tmp.path();
  const std::string ch = stg + "/" + view::kLoadChanges;
  std::string err;
  const view::LoadEntry a = write_one_entry_state(stg, 3);
  auto entry = [](const char* name, uint32_t rule) {
    view::LoadEntry e;
    e.name = name;
    e.rule = rule;
    return e;
  };
  view::LoadState cur;
  view::LoadStateFiles kept, writer;
  ASSERT_EQ(view::load_state_read(stg, &cur, &err, &kept), 0) << err;
  writer = kept;
  std::vector<view::LoadChangeRec> recs;
  // Nothing yet, then the first appends make the file.
  EXPECT_EQ(view::load_changes_since(stg, 3, &kept, &recs), 0);
  EXPECT_TRUE(recs.empty());
  ASSERT_EQ(view::load_change_append(stg, 3, view::kChangeSet, entry("v/b.c", 1), &writer, &err),
            0);
  ASSERT_EQ(view::load_change_append(stg, 3, view::kChangeRemove, a, &writer, &err), 0);
  ASSERT_EQ(view::load_changes_since(stg, 3, &kept, &recs), 0);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].change, uint32_t(view::kChangeSet));
  EXPECT_EQ(recs[0].entry.name, "v/b.c");
  EXPECT_EQ(recs[1].change, uint32_t(view::kChangeRemove));
  EXPECT_EQ(kept.changes_used, writer.changes_used);
  EXPECT_EQ(view::load_changes_since(stg, 3, &kept, &recs), 0);
  EXPECT_TRUE(recs.empty());
  // A torn record is not taken.  A writer that has not read since cannot
  // tell it from a whole record of another writer: it writes nothing, and
  // once it has read again it cuts the record and appends after.
  {
    FILE* f = std::fopen(ch.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fwrite("\x40\0\0\0torn", 1, 8, f);
    std::fclose(f);
  }
  EXPECT_EQ(view::load_changes_since(stg, 3, &kept, &recs), 0);
  EXPECT_TRUE(recs.empty());
  EXPECT_EQ(view::load_change_append(stg, 3, view::kChangeSet, entry("v/c.c", 2), &writer, &err),
            view::kLoadChangesBehind);
  EXPECT_EQ(view::load_changes_since(stg, 3, &kept, &recs), 0);
  EXPECT_TRUE(recs.empty());
  ASSERT_EQ(view::load_state_read(stg, &cur, &err, &writer), 0) << err;
  ASSERT_EQ(view::load_change_append(stg, 3, view::kChangeSet, entry("v/c.c", 2), &writer, &err),
            0);
  ASSERT_EQ(view::load_changes_since(stg, 3, &kept, &recs), 0);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].entry.name, "v/c.c");
  EXPECT_EQ(recs[0].entry.rule, 2u);
  // What a whole read gives matches the kept copy's records; read each,
  // the same records come before the state's own entries, from the same
  // bytes of the files.
  view::LoadStateFiles whole_files, each_files;
  ASSERT_EQ(view::load_state_read(stg, &cur, &err, &whole_files), 0) << err;
  ASSERT_EQ(cur.entries.size(), 2u);
  CollectSink each;
  ASSERT_EQ(view::load_state_read_each(stg, &each, &err, &each_files), 0) << err;
  ASSERT_EQ(each.ls.entries.size(), 1u);
  EXPECT_EQ(each.ls.entries[0].name, "v/a.c");
  std::vector<std::pair<uint32_t, std::string>> want = {
      {view::kChangeSet, "v/b.c"}, {view::kChangeRemove, "v/a.c"}, {view::kChangeSet, "v/c.c"}};
  EXPECT_EQ(each.changes, want);
  EXPECT_EQ(each_files.changes_used, whole_files.changes_used);
  EXPECT_TRUE(each_files.changes.st_ino == whole_files.changes.st_ino &&
              each_files.changes.st_size == whole_files.changes.st_size);
  // Cut below what was taken, or replaced by another file: read whole.
  view::LoadStateFiles k2 = kept;
  ASSERT_EQ(truncate(ch.c_str(), 24), 0);
  EXPECT_EQ(view::load_changes_since(stg, 3, &k2, &recs), 1);
  ASSERT_EQ(view::load_state_read(stg, &cur, &err, &kept), 0) << err;
  std::string moved = ch + ".old";
  ASSERT_EQ(rename(ch.c_str(), moved.c_str()), 0);
  write_raw(ch, view::load_change_encode(3, view::kChangeSet, entry("v/d.c", 4)));
  EXPECT_EQ(view::load_changes_since(stg, 3, &kept, &recs), 1);
  // A fold replaces the state: read whole.
  ASSERT_EQ(view::load_state_read(stg, &cur, &err, &kept), 0) << err;
  cur.generation++;
  ASSERT_EQ(view::load_state_write(stg, cur, &err), 0) << err;
  EXPECT_EQ(view::load_changes_since(stg, 3, &kept, &recs), 1);
}

// A change record whose checksum holds but whose entry is unsound ends the
// changes there, for the whole read and the read entry by entry alike: the
// record before it is taken, the one after it not.
TEST(ViewStg, AnUnsoundChangeRecordEndsTheChanges) {
  tv_testing::TempDir tmp("vstgunsound");
  const std::string stg = tmp.path();
  std::string err;
  const view::LoadEntry a = write_one_entry_state(stg, 5);
  auto payload = [](const char* name, uint8_t kind) {
    view::LoadEntry e;
    e.name = name;
    e.kind = kind;
    view::LoadState one;
    one.entries.push_back(e);
    return view::load_state_encode(one).substr(view::kLsHeaderSize);
  };
  const std::string good = payload("v/x.c", 1);
  struct Case {
    const char* what;
    uint32_t change;
    std::string payload;
  } cases[] = {
      {"a sound record (taken)", view::kChangeSet, good},
      {"a kind of no entry", view::kChangeSet, payload("v/x.c", 0)},
      {"a name with a '..' component", view::kChangeSet, payload("v/../x.c", 1)},
      {"an empty name", view::kChangeSet, payload("", 1)},
      {"bytes past the entry", view::kChangeSet, good + std::string(4, '\0')},
      {"the entry cut short", view::kChangeSet, good.substr(0, good.size() - 4)},
      {"a change of no kind", 7, good},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string first = view::load_change_encode(5, view::kChangeSet, [] {
      view::LoadEntry b;
      b.name = "v/b.c";
      return b;
    }());
    std::string file = first;
    view::journal::put(&file, 5, c.change, 0, c.payload.data(), c.payload.size());
    file += view::load_change_encode(5, view::kChangeRemove, a);
    write_raw(stg + "/" + view::kLoadChanges, file);
    const bool taken = c.payload == good && c.change == view::kChangeSet;
    view::LoadState whole;
    view::LoadStateFiles files;
    ASSERT_EQ(view::load_state_read(stg, &whole, &err, &files), 0) << err;
    std::vector<std::string> names;
    for (const auto& e : whole.entries) names.push_back(e.name);
    const std::vector<std::string> want = taken ? std::vector<std::string>{"v/b.c", "v/x.c"}
                                                : std::vector<std::string>{"v/a.c", "v/b.c"};
    EXPECT_EQ(names, want);
    EXPECT_EQ(files.changes_used, taken ? file.size() : first.size());
    CollectSink each;
    ASSERT_EQ(view::load_state_read_each(stg, &each, &err), 0) << err;
    EXPECT_EQ(each.changes.size(), taken ? 3u : 1u);
    // The look-up table, which takes the records from their bytes, ends them
    // at the same place.
    view::LoadStateFinder finder;
    view::LoadStateFiles finder_files;
    ASSERT_EQ(view::load_state_read_each(stg, &finder, &err, &finder_files), 0) << err;
    ASSERT_TRUE(finder.finish(stg + "/load_state", finder_files.state));
    EXPECT_EQ(finder_files.changes_used, files.changes_used);
    EXPECT_EQ(finder.live(), whole.entries.size());
    for (const char* n : {"v/a.c", "v/b.c", "v/x.c"}) {
      view::LoadEntry found;
      const bool in = std::find(want.begin(), want.end(), n) != want.end();
      EXPECT_EQ(finder.find_name(n, &found), in ? 0 : 1002) << n;
    }
  }
}

// Files written before keep their checksums: the standard CRC-32 check
// value, and every length and alignment against a byte-at-a-time sum.
TEST(ViewStg, ChecksumIsTheStandardCrc32AtEveryLengthAndOffset) {
  EXPECT_EQ(view::stg_crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(view::stg_crc32("", 0), 0u);
  std::string data;
  for (int i = 0; i < 300; i++) data += static_cast<char>((i * 151 + 7) & 0xFF);
  auto slow = [](const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
      c ^= p[i];
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t off = 0; off < 8; off++)
    for (size_t n = 0; n + off <= data.size(); n += 13)
      ASSERT_EQ(view::stg_crc32(bytes + off, n), slow(bytes + off, n)) << off << " " << n;
  // Long runs (the folding path's lanes, its 16-byte blocks and the bytes
  // after them), whole and summed on in pieces as a reader does.
  std::string big;
  uint32_t x = 12345;
  for (int i = 0; i < 70000; i++) big += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  const auto* b = reinterpret_cast<const uint8_t*>(big.data());
  for (size_t n : {63, 64, 65, 79, 80, 127, 128, 129, 143, 144, 255, 256, 257, 383, 1000, 4095,
                   4096, 65536, 69999}) {
    const uint32_t want = slow(b + 1, n);
    ASSERT_EQ(view::stg_crc32(b + 1, n), want) << n;
    for (size_t cut : {size_t(1), size_t(17), size_t(64), n / 2, n - 1}) {
      if (cut > n) continue;
      ASSERT_EQ(view::stg_crc32_more(view::stg_crc32(b + 1, cut), b + 1 + cut, n - cut), want)
          << n << " at " << cut;
    }
  }
}

// Records taken one by one keep the positions by name in step: after a
// removal, a change of an entry behind it lands on that entry.
TEST(ViewStg, ChangesAppliedOneByOneKeepPositionsInStep) {
  view::LoadState ls;
  std::unordered_map<std::string, size_t> at;
  for (const char* n : {"a", "b", "c"}) {
    view::LoadEntry e;
    e.name = n;
    EXPECT_EQ(view::kChangeAppended,
              view::load_change_apply_one(&ls, &at, view::kChangeSet, std::move(e)));
  }
  view::LoadEntry gone;
  gone.name = "a";
  EXPECT_EQ(view::kChangeRemoved,
            view::load_change_apply_one(&ls, &at, view::kChangeRemove, std::move(gone)));
  view::LoadEntry c;
  c.name = "c";
  c.mtime_ns = 7;
  EXPECT_EQ(view::kChangeReplaced,
            view::load_change_apply_one(&ls, &at, view::kChangeSet, std::move(c)));
  ASSERT_EQ(2u, ls.entries.size());
  EXPECT_EQ("b", ls.entries[0].name);
  EXPECT_EQ(0u, ls.entries[0].mtime_ns);
  EXPECT_EQ("c", ls.entries[1].name);
  EXPECT_EQ(7u, ls.entries[1].mtime_ns);
  view::LoadEntry none;
  none.name = "a";
  EXPECT_EQ(view::kChangeNothing,
            view::load_change_apply_one(&ls, &at, view::kChangeRemove, std::move(none)));
}

// The reading form of a state holds what a whole read gives, whatever
// change records wait beside it: each to the last entry of its name, a
// removal then the name again moving it to the end, names given twice,
// replicas of their own; looked up by element it finds the first entry in
// order of no replica or the one asked for.  The hooks' look-up table finds
// the same entries, by element and by name, with the records waiting at its
// read and with the same records taken after it.
namespace {

// Whether two entries make the same record bytes.
bool same_record(const view::LoadEntry& a, const view::LoadEntry& b) {
  view::LoadState one, two;
  one.entries = {a};
  two.entries = {b};
  return view::load_state_encode(one) == view::load_state_encode(two);
}

}  // namespace

TEST(ViewStg, TheReadingFormHoldsWhatAWholeReadGives) {
  tv_testing::TempDir tmp("vstgpacked");
  const std::string stg = tmp.path();
  auto entry = [](const char* name, uint8_t elem, uint8_t replica, uint32_t rule = 0) {
    view::LoadEntry e;
    e.name = name;
    memset(e.elem.bytes, elem, 16);
    memset(e.replica.bytes, replica, 16);
    memset(e.ver.bytes, elem + 100, 16);
    e.rule = rule;
    e.size = elem * 3u;
    e.mtime_ns = 1700000000000000000ull + elem;
    e.mode = 0600u + elem;
    e.kind = elem % 3 == 0 ? 2 : 1;
    e.flags = elem % 2;
    return e;
  };
  const std::vector<view::LoadEntry> state = {
      entry("v/a", 1, 0), entry("v/b", 2, 7), entry("v/dup", 3, 0), entry("v/dup", 4, 0),
      entry("v/c", 5, 9), entry("v/c2", 5, 0), entry("v/d", 6, 7),
      // An element at two positions, either answering: the first does.
      entry("v/e", 6, 0),
      // Long names of one length, alike at both ends.
      entry("v/deep/aaaa/name.c", 7, 0), entry("v/deep/bbbb/name.c", 12, 0)};
  using Recs = std::vector<std::pair<uint32_t, view::LoadEntry>>;
  const uint32_t set = view::kChangeSet, rm = view::kChangeRemove;
  struct Case {
    const char* what;
    Recs recs;
  } cases[] = {
      {"no changes", {}},
      {"a removal", {{rm, entry("v/b", 2, 7)}}},
      {"a removal of no entry", {{rm, entry("v/zz", 2, 7)}}},
      {"the last of a name twice replaced", {{set, entry("v/dup", 8, 0, 4)}}},
      {"removed, then named again",
       {{rm, entry("v/a", 1, 0)}, {set, entry("v/new", 9, 0)}, {set, entry("v/a", 1, 0, 5)}}},
      {"a name twice removed: the earlier stays", {{rm, entry("v/dup", 4, 0)}}},
      {"set many times, then gone",
       {{set, entry("v/x", 10, 0)}, {set, entry("v/x", 11, 7)}, {rm, entry("v/x", 11, 7)}}},
      {"two new names of one element, the first set again: it answers",
       {{set, entry("v/y", 11, 0)}, {set, entry("v/z", 11, 0)}, {set, entry("v/y", 11, 0, 3)}}},
      {"set, removed and set again",
       {{set, entry("v/a", 1, 0, 5)}, {rm, entry("v/a", 1, 0)}, {set, entry("v/a", 1, 0, 6)}}},
      {"names set again with others between, their fields new each time",
       {{set, entry("v/c", 10, 0, 1)},
        {set, entry("v/deep/aaaa/name.c", 11, 0, 2)},
        {set, entry("v/c", 12, 7, 3)},
        {set, entry("v/deep/aaaa/name.c", 10, 0, 4)},
        {set, entry("v/deep/aaaa/name.c", 10, 7, 5)}}},
      {"a removal between sets of one name, another name's sets between",
       {{set, entry("v/x", 10, 0)},
        {set, entry("v/b", 2, 7, 9)},
        {rm, entry("v/x", 10, 0)},
        {set, entry("v/b", 3, 7, 8)},
        {set, entry("v/x", 11, 0)}}},
      {"one of two long names alike at both ends",
       {{set, entry("v/deep/bbbb/name.c", 12, 0, 6)}, {rm, entry("v/deep/aaaa/name.c", 7, 0)}}},
      {"every entry removed",
       {{rm, entry("v/a", 1, 0)},
        {rm, entry("v/b", 1, 0)},
        {rm, entry("v/dup", 1, 0)},
        {rm, entry("v/dup", 1, 0)},
        {rm, entry("v/c", 1, 0)},
        {rm, entry("v/c2", 1, 0)},
        {rm, entry("v/d", 1, 0)},
        {rm, entry("v/e", 1, 0)},
        {rm, entry("v/deep/aaaa/name.c", 1, 0)},
        {rm, entry("v/deep/bbbb/name.c", 1, 0)}}},
  };
  const char* const kNames[] = {"v/a",
                                "v/b",
                                "v/dup",
                                "v/c",
                                "v/c2",
                                "v/d",
                                "v/e",
                                "v/new",
                                "v/x",
                                "v/y",
                                "v/z",
                                "v/zz",
                                "v/",
                                "v/deep/aaaa/name.c",
                                "v/deep/bbbb/name.c",
                                "v/deep/cccc/name.c"};
  uint64_t generation = 0;
  tbs_oid_t seven{};
  memset(seven.bytes, 7, 16);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    view::LoadState ls;
    ls.generation = ++generation;
    ls.entries = state;
    ASSERT_EQ(view::load_state_write(stg, ls, &err), 0) << err;
    view::LoadStateFiles files;
    view::LoadState whole;
    ASSERT_EQ(view::load_state_read(stg, &whole, &err, &files), 0) << err;
    view::LoadStateFinder before, after;
    view::LoadStateFiles before_files, after_files;
    ASSERT_EQ(view::load_state_read_each(stg, &before, &err, &before_files), 0) << err;
    ASSERT_TRUE(before.finish(stg + "/load_state", before_files.state));
    for (const auto& [change, e] : c.recs)
      ASSERT_EQ(view::load_change_append(stg, generation, change, e, &files, &err), 0) << err;
    ASSERT_EQ(view::load_state_read(stg, &whole, &err), 0) << err;
    view::PackedLoadState packed;
    ASSERT_EQ(view::load_state_read_each(stg, &packed, &err), 0) << err;
    ASSERT_TRUE(packed.finish());
    EXPECT_EQ(packed.live(), whole.entries.size());
    ASSERT_EQ(view::load_state_read_each(stg, &after, &err, &after_files), 0) << err;
    ASSERT_TRUE(after.finish(stg + "/load_state", after_files.state));
    std::vector<view::LoadChangeRec> later;
    ASSERT_EQ(0, view::load_changes_since(stg, generation, &before_files, &later));
    EXPECT_EQ(later.size(), c.recs.size());
    // Asked, before it takes the records, for the names and elements they
    // change: no answer of then stands past them.
    for (const auto& r : c.recs) {
      view::LoadEntry then;
      before.find_name(r.second.name, &then);
      before.find(r.second.elem, seven, &then);
    }
    ASSERT_TRUE(before.take(&later));
    EXPECT_EQ(before.live(), whole.entries.size());
    EXPECT_EQ(after.live(), whole.entries.size());
    for (uint8_t k = 1; k <= 12; k++) {
      SCOPED_TRACE(int(k));
      tbs_oid_t elem{};
      memset(elem.bytes, k, 16);
      size_t want = SIZE_MAX;
      for (size_t i = 0; i < whole.entries.size() && want == SIZE_MAX; i++) {
        const auto& e = whole.entries[i];
        if (tbs_oid_eq(&e.elem, &elem) &&
            (tbs_uuid_is_null(&e.replica) || memcmp(e.replica.bytes, seven.bytes, 16) == 0))
          want = i;
      }
      size_t got = packed.find(elem, seven);
      ASSERT_EQ(got == SIZE_MAX, want == SIZE_MAX);
      if (got != SIZE_MAX) {
        EXPECT_TRUE(same_record(whole.entries[want], packed.at(got)));
      }
      // The first few elements asked are found by a scan of the positions,
      // the rest by their slots, each asked again from what was kept; a
      // table read now answers its first by a scan.
      view::LoadStateFinder now;
      ASSERT_EQ(view::load_state_read_each(stg, &now, &err, &after_files), 0) << err;
      ASSERT_TRUE(now.finish(stg + "/load_state", after_files.state));
      for (const view::LoadStateFinder* f : {&before, &after, &now, &before}) {
        view::LoadEntry found;
        const int st = f->find(elem, seven, &found);
        ASSERT_EQ(st, want == SIZE_MAX ? 1002 : 0);
        if (st != 0) continue;
        EXPECT_TRUE(same_record(whole.entries[want], found));
      }
    }
    std::string buf;
    for (size_t i = 0, j = 0; i < packed.size(); i++) {
      if (!packed.gap(i)) {
        EXPECT_EQ(packed.name(i, &buf), whole.entries[j++].name);
      }
    }
    // A name's last entry, as the whole read gives it, from a scan of the
    // names: gaps passed over, names alike in length and last bytes told.
    for (const char* n : kNames) {
      SCOPED_TRACE(n);
      size_t want = SIZE_MAX;
      for (size_t i = 0; i < whole.entries.size(); i++)
        if (whole.entries[i].name == n) want = i;
      // Asked again, the name's answer is the one kept.
      for (int again = 0; again < 2; again++) {
        const size_t got = packed.find_name(n);
        ASSERT_EQ(got == SIZE_MAX, want == SIZE_MAX);
        if (got == SIZE_MAX) continue;
        EXPECT_TRUE(same_record(whole.entries[want], packed.at(got)));
      }
      // The look-up table's answer by name, its records read again.
      for (const view::LoadStateFinder* f : {&before, &after}) {
        view::LoadEntry found;
        const int st = f->find_name(n, &found);
        ASSERT_EQ(st, want == SIZE_MAX ? 1002 : 0);
        if (st != 0) continue;
        EXPECT_TRUE(same_record(whole.entries[want], found));
      }
    }
    view::LoadState back;
    packed.unpack(&back);
    EXPECT_EQ(back.generation, generation);
    EXPECT_TRUE(view::load_state_encode(back) == view::load_state_encode(whole));
  }
}

// The reading form changed in place as each record is appended: it answers
// as the files read again do, through the growth of its tables, removals,
// names given again and replicas it had not seen.
TEST(ViewStg, TheReadingFormChangedInPlaceAnswersAsTheFilesReadAgain) {
  tv_testing::TempDir tmp("vstgkept");
  const std::string stg = tmp.path();
  auto entry = [](const std::string& name, uint32_t elem, uint8_t replica) {
    view::LoadEntry e;
    e.name = name;
    memcpy(e.elem.bytes, &elem, 4);
    memset(e.replica.bytes, replica, 16);
    memset(e.ver.bytes, int(elem % 200), 16);
    e.size = elem;
    e.mode = 0644;
    e.kind = elem % 5 == 0 ? 2 : 1;
    return e;
  };
  view::LoadState ls;
  ls.generation = 3;
  for (uint32_t k = 1; k <= 40; k++) ls.entries.push_back(entry("v/f" + std::to_string(k), k, 0));
  ls.entries.push_back(entry("v/f7", 41, 9));  // a name twice: the last one counts
  std::string err;
  ASSERT_EQ(view::load_state_write(stg, ls, &err), 0) << err;
  view::LoadStateFiles files;
  view::PackedLoadState form;
  ASSERT_EQ(view::load_state_read_each(stg, &form, &err, &files), 0) << err;
  ASSERT_TRUE(form.finish());
  std::vector<std::string> names;  // every name asked, present or not
  for (uint32_t k = 1; k <= 400; k++) names.push_back("v/f" + std::to_string(k));
  auto same_as_files = [&](const char* when) {
    SCOPED_TRACE(when);
    view::LoadState whole;
    ASSERT_EQ(view::load_state_read(stg, &whole, &err), 0) << err;
    view::LoadState mine;
    form.copy_to(&mine);
    ASSERT_EQ(whole.entries.size(), mine.entries.size());
    ASSERT_EQ(whole.entries.size(), form.live());
    for (size_t i = 0; i < whole.entries.size(); i++)
      ASSERT_TRUE(same_record(whole.entries[i], mine.entries[i])) << whole.entries[i].name;
    tbs_oid_t replica{};
    memset(replica.bytes, 9, 16);
    for (const std::string& n : names) {
      size_t want = SIZE_MAX;
      for (size_t i = 0; i < whole.entries.size(); i++)
        if (whole.entries[i].name == n) want = i;
      const size_t got = form.find_name_indexed(n);
      ASSERT_EQ(want == SIZE_MAX, got == SIZE_MAX) << n;
      if (got == SIZE_MAX) continue;
      ASSERT_TRUE(same_record(whole.entries[want], form.at(got))) << n;
      // The element of that entry, found by its OID as a whole scan would.
      const tbs_oid_t elem = whole.entries[want].elem;
      size_t first = SIZE_MAX;
      for (size_t i = 0; i < whole.entries.size() && first == SIZE_MAX; i++) {
        const auto& e = whole.entries[i];
        if (tbs_oid_eq(&e.elem, &elem) &&
            (tbs_uuid_is_null(&e.replica) || memcmp(e.replica.bytes, replica.bytes, 16) == 0))
          first = i;
      }
      const size_t at = form.find(elem, replica);
      ASSERT_EQ(first == SIZE_MAX, at == SIZE_MAX) << n;
      if (at != SIZE_MAX) {
        ASSERT_TRUE(same_record(whole.entries[first], form.at(at))) << n;
      }
    }
  };
  auto change = [&](uint32_t c, const view::LoadEntry& e) {
    ASSERT_EQ(view::load_change_append(stg, ls.generation, c, e, &files, &err), 0) << err;
    const size_t at = form.find_name_indexed(e.name);
    if (c == view::kChangeRemove) {
      ASSERT_NE(SIZE_MAX, at);
      form.remove(at);
    } else if (at == SIZE_MAX) {
      ASSERT_TRUE(form.add(e));
    } else {
      ASSERT_TRUE(form.set(at, e));
    }
  };
  ASSERT_NO_FATAL_FAILURE(same_as_files("as read"));
  // Enough new entries to outgrow both tables several times.
  for (uint32_t k = 41; k <= 300; k++)
    ASSERT_NO_FATAL_FAILURE(change(view::kChangeSet, entry("v/f" + std::to_string(k), k + 1, 0)));
  ASSERT_NO_FATAL_FAILURE(same_as_files("added"));
  for (uint32_t k : {7u, 8u, 120u, 300u})
    ASSERT_NO_FATAL_FAILURE(change(view::kChangeRemove, entry("v/f" + std::to_string(k), 0, 0)));
  ASSERT_NO_FATAL_FAILURE(same_as_files("removed"));
  // v/f8 is given again, to another element; v/f2 moves to a replica the
  // form had not seen.
  ASSERT_NO_FATAL_FAILURE(change(view::kChangeSet, entry("v/f8", 501, 4)));
  ASSERT_NO_FATAL_FAILURE(change(view::kChangeSet, entry("v/f2", 2, 5)));
  for (uint32_t k = 301; k <= 400; k++)
    ASSERT_NO_FATAL_FAILURE(change(view::kChangeSet, entry("v/f" + std::to_string(k), k + 1, 0)));
  ASSERT_NO_FATAL_FAILURE(same_as_files("set, named again and added"));
}

// Names of many folders, a folder's names interrupted by its subfolders'
// and others' and taken up again, names without a folder, a folder's name
// beside its names, one leaf in several folders: the reading form names
// every entry whole and finds each name (and no other folder's leaf of
// it), as read and through additions in folders old and new.
TEST(ViewStg, TheReadingFormNamesEntriesOfManyFolders) {
  tv_testing::TempDir tmp("vstgfolders");
  const std::string stg = tmp.path();
  std::vector<std::string> names;
  for (int k = 0; k < 600; k++) {
    const std::string d = "top/d" + std::to_string(k % 37);
    names.push_back(k % 5 == 0    ? d + "/sub/f" + std::to_string(k / 37)
                    : k % 11 == 0 ? "f" + std::to_string(k)
                                  : d + "/f" + std::to_string(k / 37));
  }
  names.push_back("top/d3/sub");
  auto entry = [](const std::string& name, uint32_t elem) {
    view::LoadEntry e;
    e.name = name;
    memcpy(e.elem.bytes, &elem, 4);
    memset(e.ver.bytes, int(elem % 200), 16);
    e.size = elem;
    return e;
  };
  view::LoadState model;
  model.generation = 4;
  for (size_t k = 0; k < names.size(); k++)
    model.entries.push_back(entry(names[k], static_cast<uint32_t>(k + 1)));
  std::string err;
  ASSERT_EQ(view::load_state_write(stg, model, &err), 0) << err;
  view::PackedLoadState form;
  ASSERT_EQ(view::load_state_read_each(stg, &form, &err), 0) << err;
  ASSERT_TRUE(form.finish());
  // Asked as well: leaves of one folder under another's name, and names
  // of no entry in folders that hold some.
  std::vector<std::string> asked = names;
  for (const char* n : {"top/d4/f0", "top/d0/sub/f1", "top/f0", "f1", "top/d3", "sub", "d3/sub"})
    asked.push_back(n);
  auto agrees = [&](const char* when) {
    SCOPED_TRACE(when);
    view::LoadState mine;
    form.copy_to(&mine);
    ASSERT_EQ(mine.entries.size(), model.entries.size());
    std::string buf;
    for (size_t i = 0, j = 0; i < form.size(); i++) {
      if (form.gap(i)) continue;
      ASSERT_TRUE(same_record(model.entries[j], mine.entries[j])) << model.entries[j].name;
      const std::string& n = model.entries[j++].name;
      ASSERT_EQ(form.name(i, &buf), n);
      ASSERT_EQ(std::string(form.folder(i)) + std::string(form.leaf(i)), n);
      ASSERT_EQ(form.folder(i), n.substr(0, n.rfind('/') + 1));
    }
    for (const std::string& n : asked) {
      size_t want = SIZE_MAX;
      for (size_t i = 0; i < model.entries.size(); i++)
        if (model.entries[i].name == n) want = i;
      for (size_t got : {form.find_name(n), form.find_name_indexed(n)}) {
        ASSERT_EQ(want == SIZE_MAX, got == SIZE_MAX) << n;
        if (got != SIZE_MAX) {
          ASSERT_TRUE(same_record(model.entries[want], form.at(got))) << n;
        }
      }
    }
  };
  ASSERT_NO_FATAL_FAILURE(agrees("as read"));
  // Added in turn to folders already held, new ones and the top, the room
  // kept ahead given back now and then, and one entry removed.
  for (int k = 0; k < 120; k++) {
    if (k % 50 == 0) {
      // The names' index goes with the room: made again at the next ask,
      // and the additions after it placed in it.
      form.trim();
      ASSERT_EQ(form.find_name_indexed(names[k]), size_t(k));
    }
    const std::string n = k % 3 == 0   ? "top/d" + std::to_string(k % 37) + "/g" + std::to_string(k)
                          : k % 3 == 1 ? "new" + std::to_string(k % 9) + "/g" + std::to_string(k)
                                       : "g" + std::to_string(k);
    model.entries.push_back(entry(n, static_cast<uint32_t>(1000 + k)));
    ASSERT_TRUE(form.add(model.entries.back()));
    asked.push_back(n);
  }
  const size_t gone = form.find_name_indexed("top/d3/sub");
  ASSERT_NE(gone, SIZE_MAX);
  form.remove(gone);
  model.entries.erase(model.entries.begin() + 600);
  ASSERT_NO_FATAL_FAILURE(agrees("added and removed"));
}

// The form numbers the replicas, and the rules, modes, kinds, flags and
// sizes' high halves its entries share, in 16 bits: a state of more of
// either than that is told unfit (the caller then reads it whole), not
// answered wrongly.
TEST(ViewStg, TheReadingFormTellsAStateOfTooManyValuesUnfit) {
  for (std::string_view what : {"rules", "modes", "replicas"}) {
    SCOPED_TRACE(what);
    tv_testing::TempDir tmp("vstgunfit");
    view::LoadState ls;
    for (uint32_t i = 0; i < 0x10000; i++) {
      view::LoadEntry& e = ls.entries.emplace_back();
      e.name = "v/f" + std::to_string(i);
      memcpy(e.elem.bytes, &i, 4);
      if (what == "rules") e.rule = i;
      if (what == "modes") e.mode = i;
      if (what == "replicas") memcpy(e.replica.bytes + 4, &i, 4);
    }
    std::string err;
    ASSERT_EQ(view::load_state_write(tmp.path(), ls, &err), 0) << err;
    view::PackedLoadState form;
    ASSERT_EQ(view::load_state_read_each(tmp.path(), &form, &err), 0) << err;
    EXPECT_FALSE(form.finish());
    // One value fewer fits.
    ls.entries.pop_back();
    ASSERT_EQ(view::load_state_write(tmp.path(), ls, &err), 0) << err;
    ASSERT_EQ(view::load_state_read_each(tmp.path(), &form, &err), 0) << err;
    ASSERT_TRUE(form.finish());
    tbs_oid_t replica;
    memcpy(replica.bytes, ls.entries.back().replica.bytes, 16);
    const size_t last = form.find(ls.entries.back().elem, replica);
    ASSERT_NE(last, SIZE_MAX);
    EXPECT_TRUE(same_record(ls.entries.back(), form.at(last)));
  }
}

// An entry keeps its leaf's place past its block of 64's first in 16 bits:
// a block whose leaves before its last reach past them is told unfit, read
// or added to, and one just within them answers every name.
TEST(ViewStg, TheReadingFormTellsABlockOfLongLeavesUnfit) {
  auto state = [](size_t n, size_t leaf) {
    view::LoadState ls;
    for (uint32_t i = 0; i < n; i++) {
      view::LoadEntry& e = ls.entries.emplace_back();
      e.name =
          "v/" + std::string(leaf - 4, static_cast<char>('a' + i % 26)) + std::to_string(1000 + i);
      memcpy(e.elem.bytes, &i, 4);
    }
    return ls;
  };
  tv_testing::TempDir tmp("vstgleaves");
  std::string err;
  view::PackedLoadState form;
  // 63 leaves of 1,041 bytes before the 64th: 65,583.
  ASSERT_EQ(view::load_state_write(tmp.path(), state(64, 1041), &err), 0) << err;
  ASSERT_EQ(view::load_state_read_each(tmp.path(), &form, &err), 0) << err;
  EXPECT_FALSE(form.finish());
  // 65,520, and the next block's leaves counted from its own first.
  view::LoadState fits = state(130, 1040);
  ASSERT_EQ(view::load_state_write(tmp.path(), fits, &err), 0) << err;
  ASSERT_EQ(view::load_state_read_each(tmp.path(), &form, &err), 0) << err;
  ASSERT_TRUE(form.finish());
  std::string buf;
  for (size_t i = 0; i < fits.entries.size(); i++) {
    ASSERT_EQ(form.name(i, &buf), fits.entries[i].name) << i;
    ASSERT_EQ(form.find_name(fits.entries[i].name), i);
  }
  // Added to the third block after the two leaves read there: its third
  // and fourth leaves begin within the 16 bits, its fifth past them.
  view::LoadEntry e = fits.entries[0];
  e.name = "v/" + std::string(63000, 'x');
  ASSERT_TRUE(form.add(e));
  e.name = "v/" + std::string(500, 'y');
  ASSERT_TRUE(form.add(e));
  EXPECT_EQ(form.name(form.size() - 1, &buf), e.name);
  EXPECT_EQ(form.leaf(form.size() - 2).size(), 63000u);
  e.name = "v/late";
  EXPECT_FALSE(form.add(e));
}

// Elements and names are found at every position of a form read with as
// many entries as 16-bit slots number, and of one grown past them by
// additions (the names' index made before them).
TEST(ViewStg, TheReadingFormFindsElementsAndNamesAtEveryPositionAcrossSixteenBits) {
  tv_testing::TempDir tmp("vstgwide");
  auto make = [](uint32_t i) {
    view::LoadEntry e;
    e.name = "v/f" + std::to_string(i);
    memcpy(e.elem.bytes, &i, 4);
    memcpy(e.ver.bytes + 8, &i, 4);
    return e;
  };
  const tbs_oid_t any{};
  for (uint32_t read : {0xFFFFu, 0x10000u, 0xFFFCu}) {
    SCOPED_TRACE(read);
    view::LoadState ls;
    for (uint32_t i = 0; i < read; i++) ls.entries.push_back(make(i));
    std::string err;
    ASSERT_EQ(view::load_state_write(tmp.path(), ls, &err), 0) << err;
    view::PackedLoadState form;
    ASSERT_EQ(view::load_state_read_each(tmp.path(), &form, &err), 0) << err;
    ASSERT_TRUE(form.finish());
    auto all_found = [&] {
      for (uint32_t i = 0; i < ls.entries.size(); i++) {
        const size_t at = form.find(ls.entries[i].elem, any);
        ASSERT_EQ(at, i);
        ASSERT_EQ(form.find_name_indexed(ls.entries[i].name), i);
        if (i % 4096 == 0 || i + 8 > ls.entries.size()) {
          ASSERT_TRUE(same_record(ls.entries[i], form.at(at)));
        }
      }
    };
    ASSERT_NO_FATAL_FAILURE(all_found());
    // Added through the last position 16 bits hold and past it.
    for (uint32_t i = read; i < 0x10003; i++) {
      ls.entries.push_back(make(i));
      ASSERT_TRUE(form.add(ls.entries.back()));
    }
    ASSERT_NO_FATAL_FAILURE(all_found());
    tbs_oid_t none{};
    memset(none.bytes, 0xEE, 16);
    EXPECT_EQ(form.find(none, any), SIZE_MAX);
    EXPECT_EQ(form.find_name_indexed("v/f70000"), SIZE_MAX);
  }
}

// A state of many pieces, its names of every length from 1 to 80 bytes and
// a few far longer, every field its own, runs of replicas (none among
// them) and a replica's return after others, with change records waiting:
// the reading form takes each record whole, as the whole read does.
TEST(ViewStg, TheReadingFormTakesEveryFieldOfEveryRecord) {
  tv_testing::TempDir tmp("vstgfields");
  const std::string stg = tmp.path();
  view::LoadState ls;
  ls.generation = 3;
  for (uint32_t i = 0; i < 3000; i++) {
    view::LoadEntry& e = ls.entries.emplace_back();
    const size_t len = i % 97 == 0 ? 300 + i : 1 + i % 80;
    e.name.assign(len, static_cast<char>('a' + i % 26));
    if (len >= 3) e.name[len / 2] = '/';
    for (int b = 0; b < 16; b++) {
      e.elem.bytes[b] = static_cast<uint8_t>(i >> (b % 4 * 8) ^ b);
      e.ver.bytes[b] = static_cast<uint8_t>(i * 7 + b);
    }
    // Replicas alike but in their last byte; 0 none.
    const uint8_t replica = static_cast<uint8_t>(i / 5 % 4);
    if (replica) {
      memset(e.replica.bytes, 0x55, 16);
      e.replica.bytes[15] = replica;
    }
    e.rule = i % 11 == 0 ? 0xFFFFFFFFu : i;
    e.kind = static_cast<uint8_t>(1 + i % 3);
    e.flags = static_cast<uint8_t>(i % 2);
    e.size = uint64_t(i) * 1000003u;
    if (i % 7 == 0) e.size <<= 24;  // sizes past 32 bits, most of them their own
    // Times of a few high halves by runs of positions, some their own.
    e.mtime_ns = 1700000000000000000ull + uint64_t(i) * 977u +
                 (uint64_t(i % 101 == 0 ? i : i / 37 % 5) << 32);
    e.mode = 0100000u + i % 0777;
  }
  std::string err;
  ASSERT_EQ(view::load_state_write(stg, ls, &err), 0) << err;
  view::LoadStateFiles files;
  ASSERT_EQ(view::load_state_read(stg, &ls, &err, &files), 0) << err;
  view::LoadEntry changed = ls.entries[1234];
  changed.size = 99;
  changed.mtime_ns += uint64_t(9) << 32;
  ASSERT_EQ(view::load_change_append(stg, 3, view::kChangeSet, changed, &files, &err), 0) << err;
  ASSERT_EQ(view::load_change_append(stg, 3, view::kChangeRemove, ls.entries[7], &files, &err), 0)
      << err;
  // Many changes of later commands, mostly of other high halves (a half
  // spans seconds), some of one entry twice and some of new names, all
  // taken in one read.
  for (uint32_t i = 3; i < 3000; i += 6) {
    view::LoadEntry later = ls.entries[i];
    later.mtime_ns += uint64_t(1 + i % 7) << 32;
    ASSERT_EQ(view::load_change_append(stg, 3, view::kChangeSet, later, &files, &err), 0) << err;
    if (i % 60 == 3) {
      later.mtime_ns -= uint64_t(i % 7 + (i % 120 == 3 ? 1 : 3)) << 32;
      ASSERT_EQ(view::load_change_append(stg, 3, view::kChangeSet, later, &files, &err), 0) << err;
    }
    if (i % 300 == 3) {
      later.name = "new/" + std::to_string(i);
      ASSERT_EQ(view::load_change_append(stg, 3, view::kChangeSet, later, &files, &err), 0) << err;
    }
  }
  view::LoadState whole;
  ASSERT_EQ(view::load_state_read(stg, &whole, &err), 0) << err;
  view::PackedLoadState packed;
  ASSERT_EQ(view::load_state_read_each(stg, &packed, &err), 0) << err;
  ASSERT_TRUE(packed.finish());
  // Entries set in place at a run's first, inside one and at its last, to
  // a time of another high half or of their neighbours', answer with the
  // rest as set.
  view::PackedLoadState kept;
  ASSERT_EQ(view::load_state_read_each(stg, &kept, &err), 0) << err;
  ASSERT_TRUE(kept.finish());
  std::vector<view::LoadEntry> model(kept.size());
  for (size_t i = 0; i < kept.size(); i++)
    if (!kept.gap(i)) model[i] = kept.at(i);
  for (size_t i : {size_t(37), size_t(40), size_t(73), size_t(74), size_t(74), size_t(2998)}) {
    ASSERT_FALSE(kept.gap(i));
    view::LoadEntry e = kept.at(i);
    e.mtime_ns ^= uint64_t(i * 31 + 1) << 40;
    ASSERT_TRUE(kept.set(i, e));
    model[i] = e;
  }
  for (size_t i = 0; i < kept.size(); i++) {
    if (!kept.gap(i)) {
      ASSERT_TRUE(same_record(model[i], kept.at(i))) << i;
    }
  }
  view::LoadState back;
  packed.unpack(&back);
  ASSERT_EQ(back.entries.size(), whole.entries.size());
  for (size_t i = 0; i < whole.entries.size(); i++) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(same_record(whole.entries[i], back.entries[i]));
  }
  // The look-up table of the same read: every entry found by its element
  // and replica, and the last of each name by its name, its record read
  // again from where the table placed it.
  view::LoadStateFinder finder;
  view::LoadStateFiles finder_files;
  ASSERT_EQ(view::load_state_read_each(stg, &finder, &err, &finder_files), 0) << err;
  ASSERT_TRUE(finder.finish(stg + "/load_state", finder_files.state));
  EXPECT_EQ(finder.live(), whole.entries.size());
  // The change set the last entry of its name: its element is then at two
  // positions, and the first answers.
  std::unordered_map<std::string, size_t> last, first_of_elem;
  for (size_t i = 0; i < whole.entries.size(); i++) {
    last[whole.entries[i].name] = i;
    first_of_elem.emplace(
        std::string(reinterpret_cast<const char*>(whole.entries[i].elem.bytes), 16), i);
  }
  for (size_t i = 0; i < whole.entries.size(); i++) {
    SCOPED_TRACE(i);
    const view::LoadEntry& w = whole.entries[i];
    tbs_oid_t replica{};
    memcpy(replica.bytes, w.replica.bytes, 16);
    view::LoadEntry found;
    ASSERT_EQ(0, finder.find(w.elem, replica, &found));
    const size_t first =
        first_of_elem[std::string(reinterpret_cast<const char*>(w.elem.bytes), 16)];
    ASSERT_TRUE(same_record(whole.entries[first], found));
    if (last[w.name] != i) continue;
    ASSERT_EQ(0, finder.find_name(w.name, &found));
    ASSERT_TRUE(same_record(w, found));
  }
}

namespace {

// One entry's load-state record: equal bytes, equal entries.
std::string record_of(const view::LoadEntry& e) {
  view::LoadState one;
  one.entries = {e};
  return view::load_state_encode(one);
}

view::LoadEntry table_entry(const std::string& name, uint32_t k) {
  view::LoadEntry e;
  e.name = name;
  memset(e.elem.bytes, int(k & 0xFF), 16);
  memset(e.ver.bytes, int((k >> 8) & 0xFF), 16);
  memset(e.replica.bytes, int(k % 3), 16);  // a few replicas, interned
  e.rule = k;
  e.size = k * 7u;
  e.mtime_ns = 1700000000000000000ull + k;
  e.mode = 0644u;
  e.kind = uint8_t(1 + k % 3);
  e.flags = uint8_t(k % 2);
  return e;
}

}  // namespace

// A batch's trim gives the room back once an eighth more entries came since
// the last one, not at every batch: small batches in a large view would grow
// the room back and make the whole names' index again each time.
TEST(ViewStg, TheReadingFormTrimsOnceAnEighthMoreEntriesCame) {
  tv_testing::TempDir tmp("vstgtrim");
  view::LoadState ls;
  for (uint32_t i = 0; i < 4000; i++)
    ls.entries.push_back(table_entry("v/d" + std::to_string(i % 40) + "/f" + std::to_string(i), i));
  std::string err;
  ASSERT_EQ(view::load_state_write(tmp.path(), ls, &err), 0) << err;
  view::PackedLoadState form;
  ASSERT_EQ(view::load_state_read_each(tmp.path(), &form, &err), 0) << err;
  ASSERT_TRUE(form.finish());
  uint32_t next = 4000;
  auto add = [&](int n) {
    for (int k = 0; k < n; k++, next++) {
      const view::LoadEntry e = table_entry("v/new/f" + std::to_string(next), next);
      ASSERT_TRUE(form.add(e));
      ASSERT_EQ(form.find_name_indexed(e.name), form.size() - 1);
    }
  };
  ASSERT_NO_FATAL_FAILURE(add(1));
  ASSERT_GT(form.room(), form.size());
  form.trim();
  EXPECT_EQ(form.room(), form.size());
  ASSERT_NO_FATAL_FAILURE(add(3));
  const size_t grown = form.room();
  ASSERT_GT(grown, form.size());
  form.trim();  // three more of 4,001: kept as it is
  EXPECT_EQ(form.room(), grown);
  ASSERT_NO_FATAL_FAILURE(add(500));
  form.trim();
  EXPECT_EQ(form.room(), form.size());
  EXPECT_EQ(form.find_name_indexed("v/d7/f7"), size_t(7));
  EXPECT_EQ(form.find_name_indexed("v/new/f4100"), size_t(4100));
}

// The load's table against an ordered map of the same puts, changes,
// removals and marks: names in and out of order past several folds of its
// buffer, names whose order turns on '/' against '-', long names kept
// apart, removed names taken again, and every few thousand steps the state
// written from it and its records read back from that file from then on.
TEST(ViewStg, TheLoadTableKeepsNameOrderThroughFoldsWritesAndRemovals) {
  tv_testing::TempDir tmp("vstgorder");
  const std::string stg = tmp.path();
  std::vector<std::string> names;
  for (int d = 0; d < 40; d++)
    for (int f = 0; f < 150; f++)
      names.push_back("v/d" + std::to_string(d) + (f % 7 == 0 ? "-x" : "/f") + std::to_string(f));
  names.push_back("v");
  names.push_back("v/d1");
  names.push_back("v/" + std::string(5000, 'L'));
  names.push_back("v/" + std::string(5000, 'L') + "/tail");
  std::mt19937 rng(61);
  view::LoadTable t;
  std::map<std::string, std::pair<view::LoadEntry, bool>> want;  // entry, visited
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(t.size(), want.size());
    auto it = want.begin();
    view::LoadEntry got;
    bool same = true;
    EXPECT_TRUE(t.each([&](std::string_view n, const view::LoadTable::Rec& r, bool visited) {
      t.to_entry(n, r, &got);
      if (it == want.end() || it->first != got.name ||
          record_of(it->second.first) != record_of(got) || it->second.second != visited)
        same = false;
      if (it != want.end()) ++it;
    })) << t.failed();
    EXPECT_TRUE(same && it == want.end());
  };
  uint64_t generation = 0;
  auto write = [&] {
    std::string err;
    view::LoadEntry named;
    ASSERT_EQ(0, view::load_state_write_each(
                     stg, ++generation, t.size(),
                     [&](const view::LoadEntryVisit& v) {
                       t.each([&](std::string_view n, const view::LoadTable::Rec& r, bool) {
                         t.to_entry(n, r, &named);
                         v(named);
                       });
                     },
                     &err))
        << err;
    t.written(stg + "/load_state", generation);
  };
  // A first run in order (the state read's), then shuffled steps.
  auto sorted = names;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); i += 3) {
    const std::string& n = sorted[i];
    t.put(n, table_entry(n, uint32_t(i)));
    want[n] = {table_entry(n, uint32_t(i)), false};
  }
  check("after the ordered run");
  write();
  check("read back after the first write");
  for (uint32_t step = 0; step < 30000; step++) {
    const std::string& n = names[rng() % names.size()];
    auto w = want.find(n);
    switch (rng() % 8) {
      case 0:
        t.erase(n);
        want.erase(n);
        break;
      case 1:  // a change of a field keeps the rest and the mark
        t.change(n, [&](view::LoadTable::Rec& r, view::LoadTable&) { r.rule = step; });
        if (w != want.end()) w->second.first.rule = step;
        break;
      case 2:
        // The walk's one-search visit marks the same entry and gives its record.
        if (step % 2) {
          EXPECT_EQ(t.visit(n), w != want.end());
        } else {
          const view::LoadTable::Rec* r = t.visit_find(n);
          ASSERT_EQ(r != nullptr, w != want.end()) << n;
          if (r) {
            view::LoadEntry e;
            t.to_entry(n, *r, &e);
            EXPECT_EQ(record_of(e), record_of(w->second.first)) << n;
          }
        }
        if (w != want.end()) w->second.second = true;
        break;
      default: {
        bool visited = step % 3 == 0;
        t.put(n, table_entry(n, step), visited);
        bool was = w != want.end() && w->second.second;
        want[n] = {table_entry(n, step), was || visited};
      }
    }
    if (step % 997 == 0) {
      const std::string& q = names[rng() % names.size()];
      const view::LoadTable::Rec* r = t.find(q);
      ASSERT_EQ(r != nullptr, want.count(q) == 1) << q;
      if (r) {
        view::LoadEntry e;
        t.to_entry(q, *r, &e);
        EXPECT_EQ(record_of(e), record_of(want[q].first));
      }
      std::string prefix = "v/d" + std::to_string(rng() % 40) + "/";
      t.visit_prefixed(prefix);
      for (auto x = want.lower_bound(prefix);
           x != want.end() && x->first.compare(0, prefix.size(), prefix) == 0; ++x)
        x->second.second = true;
    }
    if (step % 7001 == 0) check("in the middle");
    if (step % 5003 == 0) {
      write();
      check("read back");
    }
  }
  check("at the end");
  // The state replaced behind the table: it reads the file it wrote.
  write();
  view::LoadState other;
  other.generation = ++generation;
  other.entries = {table_entry("v/other", 1)};
  std::string err;
  ASSERT_EQ(0, view::load_state_write(stg, other, &err)) << err;
  check("after the state was replaced");
  // Its own file cut short: what it cannot read back is said, never made up.
  write();
  ASSERT_EQ(0, truncate((stg + "/load_state").c_str(), view::kLsHeaderSize + 40));
  ASSERT_EQ(t.size(), want.size());
  EXPECT_EQ(t.find(want.rbegin()->first), nullptr);
  EXPECT_NE(t.failed().find(want.rbegin()->first), std::string::npos) << t.failed();
  EXPECT_FALSE(t.each([](std::string_view, const view::LoadTable::Rec&, bool) {}));
  // A state written from it then would come short of its count: refused,
  // the file in place kept.
  view::LoadEntry named;
  EXPECT_EQ(1001, view::load_state_write_each(
                      stg, ++generation, t.size(),
                      [&](const view::LoadEntryVisit& v) {
                        t.each([&](std::string_view n, const view::LoadTable::Rec& r, bool) {
                          t.to_entry(n, r, &named);
                          v(named);
                        });
                      },
                      &err));
  struct stat kept;
  ASSERT_EQ(0, stat((stg + "/load_state").c_str(), &kept));
  EXPECT_EQ(uint64_t(kept.st_size), view::kLsHeaderSize + 40);
  t.clear();
  EXPECT_EQ(t.size(), 0u);
  EXPECT_EQ(t.find(names[0]), nullptr);
  EXPECT_TRUE(t.failed().empty());
}

// A state written from the table with the records' size given holds the
// bytes of the one sized from its entries, the records read back from the
// file of the last write included; a size that is not theirs is refused
// and the file in place kept.
TEST(ViewStg, TheLoadTableWritesTheSameStateSizedFromItsNames) {
  tv_testing::TempDir tmp("vstgsized");
  const std::string stg = tmp.path();
  view::LoadTable t;
  for (uint32_t k = 0; k < 300; k++)
    t.put("s/d" + std::to_string(k % 7) + "/" + std::string(k % 13, 'n') + std::to_string(k),
          table_entry("", k));
  t.put("s/" + std::string(70000, 'L'), table_entry("", 9));  // past the length field
  view::LoadEntry named;
  auto each = [&](const view::LoadEntryVisit& v) {
    t.each([&](std::string_view n, const view::LoadTable::Rec& r, bool) {
      t.to_entry(n, r, &named);
      v(named);
    });
  };
  std::string err;
  for (uint64_t generation = 1; generation <= 2; generation++) {
    const std::string want = view::load_state_encode_each(generation, t.size(), each);
    ASSERT_EQ(0, view::load_state_write_each(stg, generation, t.size(), each, &err, t.bytes()))
        << err;
    EXPECT_TRUE(tv_testing::read_file(stg + "/load_state") == want) << generation;
    t.written(stg + "/load_state", generation);
  }
  const std::string kept = tv_testing::read_file(stg + "/load_state");
  EXPECT_EQ(1001, view::load_state_write_each(stg, 3, t.size(), each, &err, t.bytes() + 4));
  EXPECT_TRUE(tv_testing::read_file(stg + "/load_state") == kept);
}

// The load's own read of a view's state gives what the whole read gives
// (its entries by name, the last of a name winning): changes that apply to
// the last entry of a name, removals of one of two entries, names removed
// and set again, and the journal's records that the copy area confirms.
TEST(ViewStg, TheLoadTableReadsWhatTheWholeReadGives) {
  tv_testing::TempDir tmp("vstgtable");
  ws_handle_t ws;
  ws.stg = (tmp / "stg").string();
  ws.root = (tmp / "root").string();
  ASSERT_EQ(0, mkdir(ws.stg.c_str(), 0755));
  ASSERT_EQ(0, mkdir(ws.root.c_str(), 0755));
  auto entry = [](const char* name, uint32_t k) { return table_entry(name, k); };
  const std::vector<view::LoadEntry> state = {entry("v/a", 1),   entry("v/b", 2), entry("v/dup", 3),
                                              entry("v/dup", 4), entry("v/c", 5), entry("v/c2", 6),
                                              entry("v/d", 7)};
  using Recs = std::vector<std::pair<uint32_t, view::LoadEntry>>;
  const uint32_t set = view::kChangeSet, rm = view::kChangeRemove;
  struct Case {
    const char* what;
    Recs recs;
    bool journal;
  } cases[] = {
      {"no changes", {}, false},
      {"a removal", {{rm, entry("v/b", 2)}}, false},
      {"a removal of no entry", {{rm, entry("v/zz", 2)}}, false},
      {"the last of a name twice replaced", {{set, entry("v/dup", 8)}}, false},
      {"one of a name twice removed: the earlier stays", {{rm, entry("v/dup", 4)}}, false},
      {"both of a name removed", {{rm, entry("v/dup", 4)}, {rm, entry("v/dup", 3)}}, false},
      {"removed, then named again",
       {{rm, entry("v/a", 1)}, {set, entry("v/new", 9)}, {set, entry("v/a", 10)}},
       false},
      {"set many times, then gone",
       {{set, entry("v/x", 11)}, {set, entry("v/x", 12)}, {rm, entry("v/x", 12)}},
       false},
      {"a removal, then the journal", {{rm, entry("v/c", 5)}}, true},
  };
  uint64_t generation = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    view::LoadState ls;
    ls.generation = ++generation;
    ls.entries = state;
    ASSERT_EQ(view::load_state_write(ws.stg, ls, &err), 0) << err;
    view::LoadStateFiles files;
    view::LoadState whole;
    ASSERT_EQ(view::load_state_read(ws.stg, &whole, &err, &files), 0) << err;
    for (const auto& [change, e] : c.recs)
      ASSERT_EQ(view::load_change_append(ws.stg, generation, change, e, &files, &err), 0) << err;
    unlink((ws.stg + "/load_journal").c_str());
    if (c.journal) {
      // One record the copy area confirms (a file of its size, time and
      // mode), one it does not (no file).
      mkdir((ws.root + "/v").c_str(), 0755);
      const std::string file = ws.root + "/v/c";
      std::ofstream(file) << "loaded\n";
      struct stat sb;
      ASSERT_EQ(0, stat(file.c_str(), &sb));
      view::LoadEntry done = entry("v/c", 20);
      done.size = uint64_t(sb.st_size);
      done.mtime_ns = uint64_t(sb.st_mtim.tv_sec) * 1000000000ull + uint64_t(sb.st_mtim.tv_nsec);
      done.mode = sb.st_mode & 07777;
      int fd = open((ws.stg + "/load_journal").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(0, view::journal_append(fd, done));
      EXPECT_EQ(0, view::journal_append(fd, entry("v/unconfirmed", 21)));
      close(fd);
    }
    ASSERT_EQ(view::ws_read_load_state(&ws, &whole, &err), 0) << err;
    std::map<std::string, std::string> want;
    for (const auto& e : whole.entries) want[e.name] = record_of(e);
    if (c.journal) {
      EXPECT_EQ(want["v/c"], record_of(whole.entries.back()));
    }
    view::LoadTable t;
    ASSERT_EQ(view::ws_read_load_table(&ws, &t, &err), 0) << err;
    std::map<std::string, std::string> got;
    view::LoadEntry e;
    EXPECT_TRUE(t.each([&](std::string_view n, const view::LoadTable::Rec& r, bool) {
      t.to_entry(n, r, &e);
      got[e.name] = record_of(e);
    })) << t.failed();
    EXPECT_TRUE(got == want);
    EXPECT_EQ(t.size(), want.size());
  }
  // No state at all: an empty table.
  unlink((ws.stg + "/load_state").c_str());
  unlink((ws.stg + "/load_journal").c_str());
  view::LoadTable t;
  std::string err;
  t.put("v/stale", entry("v/stale", 1));
  ASSERT_EQ(view::ws_read_load_table(&ws, &t, &err), 0) << err;
  EXPECT_EQ(t.size(), 0u);
}

namespace {

// Names fold lexically before their folder is resolved: "." and ".."
// components, repeated and trailing slashes; ".." never climbs above the
// root, and a missing folder is kept as named.
TEST(ViewPaths, AbsoluteNamesFoldLexicallyThenResolveTheirFolder) {
  tv_testing::TempDir d("viewpaths");
  char real[PATH_MAX];
  ASSERT_NE(nullptr, realpath(d.str().c_str(), real));
  const std::string t = real;
  ASSERT_EQ(0, mkdir((t + "/a").c_str(), 0755));
  ASSERT_EQ(0, symlink((t + "/a").c_str(), (t + "/link").c_str()));
  const std::pair<std::string, std::string> cases[] = {
      {t + "/a/./b/../c", t + "/a/c"},
      {t + "//a///c/", t + "/a/c"},
      {t + "/a/..", t},
      {t + "/link/f", t + "/a/f"},
      {t + "/missing/../a/.hidden", t + "/a/.hidden"},
      {t + "/no/such/dir/f", t + "/no/such/dir/f"},
      {t + "/a/.x/..y/.../z.", t + "/a/.x/..y/.../z."},
      {t + "/a/.", t + "/a"},
      {t + "/a/c/..", t + "/a"},
      {"/..", "/"},
      {"/../../x/..", "/"},
      {"/", "/"},
      {"//", "/"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(want, view::abs_pname(in.c_str())) << in;
  // Relative names start from the working folder.
  char cwd[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(t.c_str()));
  EXPECT_EQ(t + "/a/f", view::abs_pname("x/../a/./f"));
  EXPECT_EQ(t, view::abs_pname(""));
  // Too long to fold in a buffer: the same answer the slow way.
  const std::string deep = t + "/" + std::string(5000, 'x') + "/../a/f";
  EXPECT_EQ(t + "/a/f", view::abs_pname(deep.c_str()));
  ASSERT_EQ(0, chdir(cwd));
}

}  // namespace
