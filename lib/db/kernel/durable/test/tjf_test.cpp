// Journal and checkpoint file: limit, entry layout of a commit, growth and its
// checks, the 20-file bound, outcomes, checkpoint and renaming aside.
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../src/dur_internal.h"
#include "dur_testhost.h"

using namespace durtest;
using namespace dur;

namespace {

struct parsed_entry {
  uint32_t id;
  uint16_t type;
  std::vector<uint8_t> bytes;
};

// Walks the valid entries of a journal, checking both checksums of each.
std::vector<parsed_entry> entries_of(const std::vector<uint8_t>& j) {
  std::vector<parsed_entry> out;
  uint32_t end = os_le32(j.data() + 8);
  for (size_t pos = 28; pos < end;) {
    const uint8_t* e = j.data() + pos;
    uint16_t len = os_le16(e + 4);
    uint16_t sum = 0x1EAF;
    for (size_t i = 12; i < len; i++) sum = uint16_t(sum + e[i]);
    EXPECT_EQ(os_le16(e + 8), sum) << pos;
    EXPECT_EQ(os_le16(e + 10), uint16_t(os_le32(e) + len + os_le16(e + 6) + sum + 0x1EAF)) << pos;
    out.push_back({os_le32(e), os_le16(e + 6), std::vector<uint8_t>(e, e + len)});
    pos += (len + 1u) & ~1u;
  }
  return out;
}

TEST(Journal, LimitIsClamped) {
  dbk_dur_t dur;
  struct row {
    long in;
    int status;
    uint32_t limit;
  } rows[] = {
      {0, 0, 268435456}, {1, 0, 1048576}, {5000000, 0, 5000000}, {0x7FFFFFFF, 0, 1073741824}};
  for (const row& r : rows) {
    EXPECT_EQ(dbk_dur_set_tjf_limit(&dur, r.in), r.status);
    EXPECT_EQ(dur.tjf_limit, r.limit) << r.in;
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(dbk_dur_set_tjf_limit(&dur, -1), -925);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "PXDBK0206E *** tvdbk database error -925 - error in Transaction Journaling File: "
            "Invalid TJF checkpoint "
            "limit -1\n");
}

TEST(Journal, CommitWritesStartChangesFilesAndCommit) {
  temp_dir dir;
  host_options opt;
  fake_kernel k(dir.path, opt, "u");
  k.create_files();
  ASSERT_EQ(k.begin(), 0);
  ASSERT_EQ(k.write_value(1, 3, 0x1122334455667788ull), 0);
  ASSERT_EQ(k.commit(), 0);
  ASSERT_EQ(k.begin(), 0);
  ASSERT_EQ(k.write_value(0, 1, 5), 0);
  ASSERT_EQ(k.write_value(1, 2, 6), 0);
  ASSERT_EQ(k.commit(), 0);

  std::vector<uint8_t> j = read_file(dir.file("tvdbk.tjf"));
  ASSERT_EQ(j.size() % 4096, 0u);
  EXPECT_EQ(os_le32(j.data()), 0xC0C01EAFu);
  EXPECT_EQ(os_le32(j.data() + 4), 3u);
  EXPECT_EQ(os_le32(j.data() + 12), os_le32(j.data() + 8));  // last commit ends the journal
  EXPECT_EQ(os_le32(j.data() + 16), 2u);
  EXPECT_EQ(os_le32(j.data() + 24), 2u);
  std::vector<parsed_entry> e = entries_of(j);
  std::vector<std::pair<uint32_t, uint16_t>> kinds;
  for (const parsed_entry& p : e) kinds.push_back({p.id, p.type});
  std::vector<std::pair<uint32_t, uint16_t>> want = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1},
                                                     {2, 2}, {2, 2}, {2, 3}, {2, 4}};
  ASSERT_EQ(kinds, want);
  const std::vector<uint8_t>& change = e[1].bytes;
  ASSERT_EQ(change.size(), 40u);
  EXPECT_EQ(os_le64(change.data() + 16), 3u * 512 + 4);
  EXPECT_EQ(os_le16(change.data() + 24), 1u);
  EXPECT_EQ(os_le64(change.data() + 32), 0x1122334455667788ull);
  // File lists: f1.db got slot 0 first; the second transaction adds f0.db as
  // slot 1 and finds f1.db where it was.
  EXPECT_EQ(os_le16(e[2].bytes.data() + 12), 1u);
  EXPECT_EQ(os_le16(e[2].bytes.data() + 14), 1u);
  EXPECT_EQ(os_le16(e[2].bytes.data() + 16), 0u);
  std::set<std::pair<uint16_t, uint16_t>> pairs;
  for (int i = 0; i < os_le16(e[7].bytes.data() + 12); i++)
    pairs.insert(
        {os_le16(e[7].bytes.data() + 14 + 4 * i), os_le16(e[7].bytes.data() + 16 + 4 * i)});
  EXPECT_EQ(pairs, (std::set<std::pair<uint16_t, uint16_t>>{{0, 1}, {1, 0}}));
  std::vector<uint8_t> c = read_file(dir.file("tvdbk.tcf"));
  EXPECT_EQ(os_le32(c.data()), 0xC0C01EACu);
  EXPECT_EQ(os_le32(c.data() + 8), 12u + 10 + 10);
  EXPECT_STREQ(reinterpret_cast<const char*>(c.data() + 16), "f1.db");
  EXPECT_STREQ(reinterpret_cast<const char*>(c.data() + 26), "f0.db");

  EXPECT_EQ(dbk_tjf_find_outcome(k.dur(), 1), 0);
  EXPECT_EQ(dbk_tjf_find_outcome(k.dur(), 2), 0);
  EXPECT_EQ(dbk_tjf_find_outcome(k.dur(), 3), DBK_DUR_NOT_COMMITTED);
  ASSERT_EQ(k.begin(), 0);
  ASSERT_EQ(k.write_value(0, 1, 7), 0);
  ASSERT_EQ(k.abort(), 0);
  EXPECT_EQ(dbk_tjf_find_outcome(k.dur(), 3), DBK_DUR_NOT_COMMITTED);
  EXPECT_EQ(entries_of(read_file(dir.file("tvdbk.tjf"))).back().type, 5);
}

// A log pool shrunk while a transaction's entries wait in the write buffer,
// and again between transactions, loses none of them: every change reaches
// the journal with its value.
TEST(Journal, EntriesWaitingWhileTheLogPoolShrinksAreWritten) {
  temp_dir dir;
  host_options opt;
  fake_kernel k(dir.path, opt, "u");
  k.create_files();
  auto shrink = [&] {
    ASSERT_EQ(dbk_ovf_resize(k.dur(), 8), 0);
    ASSERT_EQ(dbk_ovf_resize(k.dur(), 0), 0);
  };
  ASSERT_EQ(k.begin(), 0);
  ASSERT_EQ(k.write_value(1, 3, 0x1111), 0);
  ASSERT_NO_FATAL_FAILURE(shrink());
  ASSERT_EQ(k.write_value(1, 2, 0x2222), 0);
  ASSERT_EQ(k.commit(), 0);
  ASSERT_NO_FATAL_FAILURE(shrink());
  ASSERT_EQ(k.begin(), 0);
  ASSERT_EQ(k.write_value(0, 1, 0x3333), 0);
  ASSERT_EQ(k.commit(), 0);
  std::vector<uint64_t> values;
  for (const parsed_entry& p : entries_of(read_file(dir.file("tvdbk.tjf"))))
    if (p.type == 2 && p.bytes.size() == 40) values.push_back(os_le64(p.bytes.data() + 32));
  EXPECT_EQ(values, (std::vector<uint64_t>{0x1111, 0x2222, 0x3333}));
}

// Each entry's data checksum, at every length around the widths it is
// summed in and over bytes whose sums wrap, is the plain byte sum.
TEST(Journal, DataChecksumHoldsAtEveryLength) {
  temp_dir dir;
  host_options opt;
  fake_kernel k(dir.path, opt, "u");
  k.create_files();
  ASSERT_EQ(k.begin(), 0);
  ASSERT_EQ(k.write_value(0, 1, 1), 0);
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(0xFF - i % 7);
  for (uint32_t len = 1; len <= 80; len++)
    ASSERT_EQ(dbk_tjf_log_page_change(k.dur(), 0, 1, 4, bytes.data() + len % 5, len, 7), 0);
  ASSERT_EQ(dbk_tjf_log_page_change(k.dur(), 0, 1, 4, bytes.data(), 300, 7), 0);
  ASSERT_EQ(k.commit(), 0);
  std::vector<parsed_entry> e = entries_of(read_file(dir.file("tvdbk.tjf")));
  size_t changes = 0;
  for (const parsed_entry& p : e) changes += p.type == 2;
  EXPECT_EQ(changes, 82u);
}

TEST(Journal, SuspiciousLengthIsRoundedUpAtTheNextAppend) {
  temp_dir dir;
  host_options opt;
  fake_kernel k(dir.path, opt, "u");
  k.create_files();
  ASSERT_EQ(k.begin(), 0);
  ASSERT_EQ(truncate(dir.file("tvdbk.tjf").c_str(), 5000), 0);
  ASSERT_EQ(k.write_value(0, 1, 1), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(tjf_commit(k.dur()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "PXDBK0210W The transaction journal file has a suspicious length (5000); rounded up to "
            "whole blocks\n");
  size_t size = read_file(dir.file("tvdbk.tjf")).size();
  EXPECT_GE(size, 8192u);
  EXPECT_EQ(size % 4096, 0u);
}

TEST(Journal, UnknownEntryTypeIsReportedWithItsOffset) {
  temp_dir dir;
  host_options opt;
  fake_kernel k(dir.path, opt, "u");
  k.create_files();
  ASSERT_EQ(k.begin(), 0);
  ASSERT_EQ(k.write_value(0, 1, 1), 0);
  ASSERT_EQ(k.commit(), 0);
  // Turn the change entry (offset 44) into type 9, keeping its checksums right.
  std::vector<uint8_t> j = read_file(dir.file("tvdbk.tjf"));
  uint8_t* e = j.data() + 44;
  os_put_le16(e + 6, 9);
  os_put_le16(e + 10, uint16_t(os_le32(e) + os_le16(e + 4) + 9 + os_le16(e + 8) + 0x1EAF));
  int fd = open(dir.file("tvdbk.tjf").c_str(), O_WRONLY);
  ASSERT_EQ(pwrite(fd, j.data(), j.size(), 0), ssize_t(j.size()));
  close(fd);
  testing::internal::CaptureStderr();
  EXPECT_EQ(dbk_tjf_find_outcome(k.dur(), 1), -925);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "PXDBK0271E *** tvdbk database error -925 - error in Transaction Journaling File: "
            "Unknown tjf entry type "
            "(0x0000002C)\n");
}

TEST(Journal, MoreThanTwentyFilesIsRefusedBeforeThePointOfNoReturn) {
  temp_dir dir;
  host_options opt;
  opt.nfiles = 21;
  opt.cache_pages = 32;
  fake_kernel k(dir.path, opt, "u");
  k.create_files();
  ASSERT_EQ(k.begin(), 0);
  for (int f = 0; f < 21; f++) ASSERT_EQ(k.write_value(f, 1, 1), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(k.commit(), -925);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("PXDBK0685E"), std::string::npos) << err;
  EXPECT_EQ(k.dur()->commit_in_progress, 0);
  EXPECT_TRUE(k.lm_messages.empty());  // the lock manager never heard of the commit
  ASSERT_EQ(k.abort(), 0);
  for (int f = 0; f < 21; f++) EXPECT_EQ(k.read_value(f, 1), 0u);
  EXPECT_EQ(entries_of(read_file(dir.file("tvdbk.tjf"))).back().type, 5);
}

TEST(Journal, GrowthPastTheLimitAsksForACheckpoint) {
  temp_dir dir;
  host_options opt;
  fake_kernel k(dir.path, opt, "u");
  k.create_files();
  k.dur()->tjf_limit = 8192;
  for (uint64_t i = 1; k.dur()->checkpoint_wanted == 0 && i < 200; i++)
    ASSERT_EQ(workload_txn(k, i), 0);
  ASSERT_EQ(k.dur()->checkpoint_wanted, 1);
  k.lm_messages.clear();
  ASSERT_EQ(k.begin(), 0);
  ASSERT_EQ(k.commit(), 0);
  ASSERT_FALSE(k.lm_messages.empty());
  EXPECT_EQ(k.lm_messages.front(), "13");
  EXPECT_EQ(k.dur()->checkpoint_wanted, 0);
}

TEST(Journal, GrowsAheadInWrittenBlocksSoCommitsOverwriteInPlace) {
  temp_dir dir;
  host_options opt;
  fake_kernel k(dir.path, opt, "u");
  k.create_files();
  struct stat st = {};
  uint64_t i = 1;
  for (; st.st_size <= 4096 && i < 500; i++) {
    ASSERT_EQ(workload_txn(k, i), 0);
    ASSERT_EQ(stat(dir.file("tvdbk.tjf").c_str(), &st), 0);
  }
  off_t grown = st.st_size;
  // Room for many more commits, allocated (no holes) and whole blocks.
  EXPECT_GE(grown, 16 * 4096);
  EXPECT_EQ(grown % 4096, 0);
  EXPECT_GE(st.st_blocks * 512, grown);
  std::vector<uint8_t> j = read_file(dir.file("tvdbk.tjf"));
  uint32_t end = os_le32(j.data() + 8);
  for (size_t i = end; i < j.size(); i++)
    ASSERT_EQ(j[i], 0) << "byte " << i << " past the valid end";
  // The next commits fit: the file keeps its size.
  for (uint64_t n = i + 3; i < n; i++) ASSERT_EQ(workload_txn(k, i), 0);
  ASSERT_EQ(stat(dir.file("tvdbk.tjf").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, grown);
  EXPECT_EQ(entries_of(read_file(dir.file("tvdbk.tjf"))).back().type, 4);
  // The next growth doubles the file, more than one block of zeros written
  // at a time: all of it allocated and zero past the valid end.
  for (; st.st_size == grown && i < 5000; i++) {
    ASSERT_EQ(workload_txn(k, i), 0);
    ASSERT_EQ(stat(dir.file("tvdbk.tjf").c_str(), &st), 0);
  }
  EXPECT_GE(st.st_size, 2 * grown);
  EXPECT_EQ(st.st_size % 4096, 0);
  EXPECT_GE(st.st_blocks * 512, st.st_size);
  j = read_file(dir.file("tvdbk.tjf"));
  end = os_le32(j.data() + 8);
  for (size_t b = end; b < j.size(); b++)
    ASSERT_EQ(j[b], 0) << "byte " << b << " past the valid end";
  EXPECT_EQ(entries_of(j).back().type, 4);
}

TEST(Journal, CheckpointEmptiesBothFilesAndKeepsTheIdCounter) {
  temp_dir dir;
  host_options opt;
  fake_kernel k(dir.path, opt, "u");
  k.create_files();
  for (uint64_t i = 1; i <= 3; i++) ASSERT_EQ(workload_txn(k, i), 0);
  ASSERT_EQ(dbk_checkpoint_perform(k.dur()), 0);
  std::vector<uint8_t> j = read_file(dir.file("tvdbk.tjf"));
  ASSERT_EQ(j.size(), 4096u);
  EXPECT_EQ(os_le32(j.data() + 8), 28u);
  EXPECT_EQ(os_le32(j.data() + 16), 3u);
  EXPECT_EQ(os_le32(j.data() + 20), 3u);
  EXPECT_EQ(os_le32(read_file(dir.file("tvdbk.tcf")).data() + 8), 12u);
  // Ids go on from the counter, and the emptied files are used again.
  ASSERT_EQ(workload_txn(k, 4), 0);
  EXPECT_EQ(entries_of(read_file(dir.file("tvdbk.tjf"))).front().id, 4u);
  EXPECT_EQ(workload_check(k, 4), "");
}

// A task remembers the checkpoint file's names between commits; every file
// list it writes must still name each file by the slot the file holds now,
// after another task appended names and after a checkpoint renumbered them.
TEST(Journal, FileListsFollowTheCheckpointFileAcrossOtherTasksAndCheckpoints) {
  temp_dir dir;
  host_options opt;
  opt.nfiles = 3;
  fake_kernel a(dir.path, opt, "a"), b(dir.path, opt, "b");
  a.create_files();
  auto lists_match = [&] {
    std::vector<uint8_t> c = read_file(dir.file("tvdbk.tcf"));
    std::vector<std::string> names;
    for (size_t pos = 12; pos < os_le32(c.data() + 8);) {
      uint16_t n = os_le16(c.data() + pos);
      names.push_back(reinterpret_cast<const char*>(c.data() + pos + 4));
      pos += 4 + n + ((4 + n) & 1);
    }
    std::string bad;
    int lists = 0;
    for (const parsed_entry& e : entries_of(read_file(dir.file("tvdbk.tjf")))) {
      if (e.type != 3) continue;
      lists++;
      for (int i = 0; i < os_le16(e.bytes.data() + 12); i++) {
        uint16_t file = os_le16(e.bytes.data() + 14 + 4 * i),
                 slot = os_le16(e.bytes.data() + 16 + 4 * i);
        std::string want = "f" + std::to_string(file) + ".db";
        if (slot >= names.size() || names[slot] != want)
          bad += " " + want + "@" + std::to_string(slot);
      }
    }
    return lists == 0 ? std::string("no file list") : bad;
  };
  auto txn = [](fake_kernel& k, std::initializer_list<int> files, uint64_t v) {
    int st = k.begin();
    for (int f : files)
      if (st == 0) st = k.write_value(f, 1, v);
    return st == 0 ? k.commit() : st;
  };
  ASSERT_EQ(txn(a, {0}, 1), 0);     // f0 at slot 0, remembered by a
  ASSERT_EQ(txn(b, {2}, 2), 0);     // b appends f2
  ASSERT_EQ(txn(a, {0, 2}, 3), 0);  // a must learn f2's slot
  EXPECT_EQ(lists_match(), "");
  ASSERT_EQ(dbk_checkpoint_perform(b.dur()), 0);
  ASSERT_EQ(txn(b, {1}, 4), 0);  // slot 0 is f1 now
  ASSERT_EQ(txn(a, {0}, 5), 0);
  ASSERT_EQ(txn(a, {0, 1}, 6), 0);
  EXPECT_EQ(lists_match(), "");
  ASSERT_EQ(dbk_checkpoint_perform(a.dur()), 0);  // a empties the files itself
  ASSERT_EQ(txn(b, {2}, 7), 0);
  ASSERT_EQ(txn(a, {0}, 8), 0);
  EXPECT_EQ(lists_match(), "");
}

TEST(Journal, FilesArePrivateAndSymlinksAreRefused) {
  temp_dir dir;
  host_options opt;
  {
    fake_kernel k(dir.path, opt, "u");
    ASSERT_EQ(dbk_tjf_open(k.dur()), 0);
  }
  for (const char* name : {"tvdbk.tjf", "tvdbk.tcf"}) {
    struct stat st;
    ASSERT_EQ(stat(dir.file(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    EXPECT_EQ(st.st_size, 4096) << name;
  }
  std::string victim = dir.file("victim");
  FILE* f = fopen(victim.c_str(), "w");
  fputs("keep", f);
  fclose(f);
  ASSERT_EQ(unlink(dir.file("tvdbk.tjf").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), dir.file("tvdbk.tjf").c_str()), 0);
  fake_kernel k(dir.path, opt, "v");
  testing::internal::CaptureStderr();
  EXPECT_EQ(dbk_tjf_open(k.dur()), -925);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(victim).size(), 4u);
}

TEST(Journal, IdsWrapPastZeroToOne) {
  temp_dir dir;
  host_options opt;
  fake_kernel k(dir.path, opt, "u");
  k.create_files();
  ASSERT_EQ(dbk_tjf_open(k.dur()), 0);
  uint8_t last[4];
  os_put_le32(last, 0xFFFFFFFFu);
  int fd = open(dir.file("tvdbk.tjf").c_str(), O_WRONLY);
  ASSERT_EQ(pwrite(fd, last, 4, 16), 4);
  close(fd);
  ASSERT_EQ(k.begin(), 0);
  EXPECT_EQ(k.dur()->tjf_id, 1u);
  ASSERT_EQ(k.abort(), 0);
}

TEST(Journal, DamagedCheckpointFileFailsTheCommitWhileItCanBeAborted) {
  temp_dir dir;
  host_options opt;
  fake_kernel k(dir.path, opt, "u");
  k.create_files();
  ASSERT_EQ(workload_txn(k, 1), 0);
  int fd = open(dir.file("tvdbk.tcf").c_str(), O_WRONLY);
  ASSERT_EQ(pwrite(fd, "\x01\x02", 2, 14), 2);  // the first entry's checksum
  close(fd);
  // A task that has not read the names yet must read them, and fails.
  fake_kernel k2(dir.path, opt, "u");
  ASSERT_EQ(k2.begin(), 0);
  ASSERT_EQ(k2.write_value(1, 2, 9), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(k2.commit(), -925);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("PXDBK0229E"), std::string::npos);
  EXPECT_EQ(k2.dur()->commit_in_progress, 0);
  ASSERT_EQ(k2.abort(), 0);
  EXPECT_EQ(workload_check(k2, 1), "");
}

TEST(Journal, RenameAsideNeverReplacesAnExistingFile) {
  temp_dir dir;
  std::string j = dir.file("tvdbk.tjf");
  auto make = [](const std::string& p, const char* text) {
    FILE* f = fopen(p.c_str(), "w");
    fputs(text, f);
    fclose(f);
  };
  make(j, "one");
  std::string name;
  ASSERT_EQ(dbk_tjf__rename_aside(j, 0x5f5e100, &name), 0);
  EXPECT_EQ(name, j + ".5f5e100");
  make(j, "two");
  ASSERT_EQ(dbk_tjf__rename_aside(j, 0x5f5e100, &name), 0);
  EXPECT_EQ(name, j + ".5f5e100.0");
  EXPECT_FALSE(std::filesystem::exists(j));
  EXPECT_EQ(read_file(j + ".5f5e100").size(), 3u);
  EXPECT_EQ(read_file(j + ".5f5e100.0").size(), 3u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(dbk_tjf__rename_aside(dir.file("missing"), 1, &name), -907);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("PXDBK0235E"), std::string::npos);
}

}  // namespace

namespace {

// A recorded length past the end of the file is reported and the file is read
// to its end; the commit must neither spin nor fail.
TEST(Journal, CheckpointLengthPastTheEndIsReportedNotLoopedOn) {
  temp_dir dir;
  host_options opt;
  fake_kernel k(dir.path, opt, "u");
  k.create_files();
  ASSERT_EQ(workload_txn(k, 1), 0);
  struct stat st;
  ASSERT_EQ(stat(dir.file("tvdbk.tcf").c_str(), &st), 0);
  int fd = open(dir.file("tvdbk.tcf").c_str(), O_WRONLY);
  uint8_t len[4];
  os_put_le32(len, uint32_t(st.st_size) * 2);
  ASSERT_EQ(pwrite(fd, len, 4, 8), 4);
  close(fd);
  // A task that already knows the names need not read them: the next one does.
  fake_kernel k2(dir.path, opt, "u");
  alarm(60);  // a looping read would otherwise hang the suite
  testing::internal::CaptureStdout();
  EXPECT_EQ(workload_txn(k2, 2), 0);
  alarm(0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("PXDBK0521W"), std::string::npos);
  EXPECT_EQ(workload_check(k2, 2), "");
}

}  // namespace

namespace {

// A task watching the journal: each look gives the pages committed writers
// changed since the last, and whether it must take every file as changed.
using pages = std::set<std::pair<int, uint64_t>>;
struct JournalWatch {
  fake_kernel& r;
  uint64_t page_size;
  dbk_tjf_watch_t watch;
  std::vector<dbk_tjf_range_t> out;
  bool all = false;
  pages look() {
    out.clear();
    EXPECT_EQ(dbk_tjf_watch(r.dur(), &watch, &out, &all), 0);
    pages seen;
    for (const dbk_tjf_range_t& c : out) seen.insert({c.file, c.off / page_size});
    return seen;
  }
};

// A writing task and a task watching the journal it writes.
class JournalWatched : public ::testing::Test {
 protected:
  JournalWatched() { w.create_files(); }
  pages look() { return jw.look(); }

  temp_dir dir;
  host_options opt;
  fake_kernel w{dir.path, opt, "w"}, r{dir.path, opt, "r"};
  JournalWatch jw{r, opt.page_size, {}, {}, false};
  const bool& all = jw.all;
};

// A reader learns from the journal's tail which pages committed writers
// changed; its first look, an emptied journal or a damaged tail make it take
// every file as changed.
TEST_F(JournalWatched, WatchListsCommittedChangesAndFallsBackToAll) {
  ASSERT_EQ(w.begin(), 0);
  ASSERT_EQ(w.write_value(1, 3, 7), 0);
  ASSERT_EQ(w.commit(), 0);
  look();
  EXPECT_TRUE(all) << "the first look cannot know what came before";

  ASSERT_EQ(w.begin(), 0);
  ASSERT_EQ(w.write_value(0, 2, 8), 0);
  ASSERT_EQ(w.write_value(1, 4, 9), 0);
  ASSERT_EQ(w.commit(), 0);
  EXPECT_EQ(look(), (pages{{0, 2}, {1, 4}}));
  EXPECT_FALSE(all);
  EXPECT_EQ(look(), pages{}) << "nothing new";
  EXPECT_FALSE(all);

  ASSERT_EQ(w.begin(), 0);
  ASSERT_EQ(w.write_value(1, 5, 10), 0);
  ASSERT_EQ(w.abort(), 0);
  EXPECT_EQ(look(), pages{}) << "an aborted transaction changed nothing";
  EXPECT_FALSE(all);

  // A damaged entry in the new tail.
  ASSERT_EQ(w.begin(), 0);
  ASSERT_EQ(w.write_value(1, 2, 11), 0);
  ASSERT_EQ(w.commit(), 0);
  {
    std::vector<uint8_t> j = read_file(dir.file("tvdbk.tjf"));
    uint32_t end = os_le32(j.data() + 8);
    int fd = open(dir.file("tvdbk.tjf").c_str(), O_RDWR);
    uint8_t junk = 0x5A;
    ASSERT_EQ(pwrite(fd, &junk, 1, end - 20), 1);
    close(fd);
  }
  look();
  EXPECT_TRUE(all) << "a damaged tail";

  ASSERT_EQ(w.begin(), 0);
  ASSERT_EQ(w.write_value(0, 4, 12), 0);
  ASSERT_EQ(w.commit(), 0);
  EXPECT_EQ(look(), (pages{{0, 4}}));
  EXPECT_FALSE(all);

  // Emptied by a checkpoint, then a new transaction.
  ASSERT_EQ(Tjf_truncate(w.dur(), 0, 100), 0);
  ASSERT_EQ(w.begin(), 0);
  ASSERT_EQ(w.write_value(1, 1, 13), 0);
  ASSERT_EQ(w.commit(), 0);
  EXPECT_EQ(look(), (pages{{1, 1}})) << "the new journal is read from its start";
  EXPECT_TRUE(all) << "what the emptied journal held is gone";
  EXPECT_EQ(look(), pages{});
  EXPECT_FALSE(all);
}

// A transaction whose entries outgrow the write buffer sends them to the
// journal before its commit entry: there they are neither committed nor, to
// a reader watching the journal, changes yet; once committed the journal
// holds all of them in order and the reader learns every page they touched.
TEST_F(JournalWatched, EntriesBeyondTheWriteBufferGoAheadButCountOnlyOnceCommitted) {
  ASSERT_EQ(w.begin(), 0);
  ASSERT_EQ(w.write_value(1, 3, 1), 0);
  ASSERT_EQ(w.commit(), 0);
  look();

  // 40 bytes an entry: several times any buffer a task keeps.
  constexpr uint64_t kChanges = 8000;
  ASSERT_EQ(w.begin(), 0);
  for (uint64_t i = 1; i <= kChanges; i++) ASSERT_EQ(w.write_value(int(i % 2), 1 + i % 2, i), 0);
  std::vector<uint8_t> j = read_file(dir.file("tvdbk.tjf"));
  EXPECT_GT(os_le32(j.data() + 8), os_le32(j.data() + 12) + 64 * 1024) << "sent ahead";
  EXPECT_EQ(os_le32(j.data() + 24), 1u) << "the last committed id";
  EXPECT_EQ(dbk_tjf_find_outcome(w.dur(), 2), DBK_DUR_NOT_COMMITTED);
  EXPECT_EQ(look(), pages{});
  EXPECT_FALSE(all);
  ASSERT_EQ(w.commit(), 0);

  j = read_file(dir.file("tvdbk.tjf"));
  EXPECT_EQ(os_le32(j.data() + 12), os_le32(j.data() + 8));
  EXPECT_EQ(os_le32(j.data() + 24), 2u);
  std::vector<parsed_entry> e = entries_of(j);
  size_t first = 0;
  while (first < e.size() && e[first].id != 2) first++;
  ASSERT_EQ(e.size() - first, kChanges + 3);
  EXPECT_EQ(e[first].type, 1);
  for (uint64_t i = 1; i <= kChanges; i++) {
    const parsed_entry& c = e[first + i];
    ASSERT_EQ(c.type, 2) << i;
    ASSERT_EQ(os_le64(c.bytes.data() + 32), i) << "in the order written";
  }
  EXPECT_EQ(e[first + kChanges + 1].type, 3);
  EXPECT_EQ(e.back().type, 4);
  EXPECT_EQ(look(), (pages{{0, 1}, {1, 2}}));
  EXPECT_FALSE(all);
  EXPECT_LE(w.dur()->jbuf.capacity(), 64 * 1024u) << "one buffer, however long the transaction";
  EXPECT_EQ(r.dur()->jbuf.capacity(), 0u) << "a task that only watches holds none";
  EXPECT_EQ(w.read_value(0, 1), kChanges);
  EXPECT_EQ(w.read_value(1, 2), kChanges - 1);
}

}  // namespace
