// dur_recover.cpp -- auto-recovery of transaction logs and roll-forward of
// the journal.
//
// Auto-recovery replays one transaction log named in the activity file: the
// process that named it died while copying its pages into the database
// files. Roll-forward writes the byte ranges of every committed transaction
// of the journal again into the files of the checkpoint file, syncs them and
// empties journal and checkpoint file. Both write only into files of the
// database being opened (the file table the kernel gave), and auto-recovery
// reads only regular files inside the database's own "logs" directory.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dur_internal.h"

using namespace dur;

namespace {

constexpr uint32_t kTjfMagicRF = 0xC0C01EAF;

std::string now_text() {
  time_t t = time(nullptr);
  char buf[64];
  if (!ctime_r(&t, buf)) return "?\n";
  return buf;
}

// Index of the database file whose relative name is `rel`, or -1.
int db_file_index(const dbk_dur_t* dur, const std::string& rel) {
  for (size_t i = 0; i < dur->files.size(); i++)
    if (dbk_dur_relative_in_place(dur, dur->files[i].name) == rel) return int(i);
  return -1;
}

// The file name inside "logs" that a log path names, or "" when it names
// anything else.
std::string log_leaf(const dbk_dur_t* dur, const std::string& path) {
  std::string rest;
  std::string abs_logs = dur->db_dir + "logs/";
  if (path.compare(0, 5, "logs/") == 0)
    rest = path.substr(5);
  else if (!dur->db_dir.empty() && path.compare(0, abs_logs.size(), abs_logs) == 0)
    rest = path.substr(abs_logs.size());
  else
    return "";
  if (rest.empty() || rest == "." || rest == ".." || rest.find('/') != std::string::npos) return "";
  return rest;
}

}  // namespace

namespace dur {

std::string log_leaf_of(const dbk_dur_t* dur, const std::string& path) {
  return log_leaf(dur, path);
}

int open_in_logs(const dbk_dur_t* dur, const std::string& leaf, int flags) {
  std::string dir = dur->db_dir + "logs";
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return -1;
  int fd = openat(dfd, leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  int e = errno;
  close(dfd);
  errno = e;
  return fd;
}

}  // namespace dur

namespace {

int open_log_checked(const dbk_dur_t* dur, const std::string& path, int* out) {
  std::string leaf = log_leaf(dur, path);
  if (leaf.empty())
    return dbk_dur_report(-907, 687, "log \"%s\" is not inside the database's logs directory",
                          path.c_str());
  int fd = open_in_logs(dur, leaf, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return dbk_dur_report(-905, 328, "open of \"%s\": errno = %d", path.c_str(), errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return dbk_dur_report(-907, 687, "log \"%s\" is not a regular file", path.c_str());
  }
  *out = fd;
  return 0;
}

struct log_file {
  uint16_t page_size = 0;
  std::string rel;    // name as the log holds it
  int db_index = -1;  // file-table index it maps to
  uint64_t last_page = 0, index_pos = 0;
  uint32_t page_zero = 0;
  std::vector<uint8_t> bitmap;  // 4W bytes as on disk
};

int read_exact(int fd, void* buf, size_t len, uint64_t off, uint64_t size) {
  if (off > size || len > size - off)
    return dbk_dur_report(-914, 336, "log read beyond its end at %llu", (unsigned long long)off);
  if (os_pread_full(fd, buf, len, off) != long(len))
    return dbk_dur_report(-914, 336, "errno = %d", errno);
  return 0;
}

int replay_file(dbk_dur_t* dur, int log_fd, uint64_t log_size, const log_file& lf) {
  // The file table's names already carry the database directory; resolving
  // them again would join a relative directory twice.
  const std::string& path = dur->files[size_t(lf.db_index)].name;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return dbk_dur_report(-905, 331, "open of \"%s\": errno = %d", path.c_str(), errno);
  uint64_t b = (lf.last_page + 127) / 128, w = (b + 31) / 32;
  std::vector<uint8_t> block(1024), page(lf.page_size);
  int st = 0;
  bool first = true;
  for (uint64_t k = 0; st == 0 && k < b; k++) {
    if (!((os_le32(lf.bitmap.data() + 4 * (k / 32)) >> (31 - k % 32)) & 1u)) continue;
    st = read_exact(log_fd, block.data(), 1024, lf.index_pos + 4 * w + 1024 * k, log_size);
    for (uint64_t j = 0; st == 0 && j < 128; j++) {
      uint64_t pos = os_le64(block.data() + 8 * j);
      if (pos == 0) continue;
      st = read_exact(log_fd, page.data(), page.size(), pos, log_size);
      if (st != 0) break;
      uint64_t off = (128 * k + j + 1) * lf.page_size;
      if (os_pwrite_full(fd, page.data(), page.size(), off) != 0) {
        st = dbk_dur_report(-900, 332, "Auto-recovery: write of %s @ %llu failed: %d\n",
                            path.c_str(), (unsigned long long)off, errno);
        break;
      }
      if (first) {
        first = false;
        DBK_FAULT_POINT("recover_log.mid");
      }
    }
  }
  if (st == 0 && lf.page_zero == 1) {
    uint8_t pz[28];
    st = read_exact(log_fd, pz, 28, lf.index_pos + 4 * w + 1024 * b, log_size);
    if (st == 0 && os_pwrite_full(fd, pz, 28, 0) != 0)
      st = dbk_dur_report(-919, 333, "Auto-recovery: write of %s @ 0 failed: %d\n", path.c_str(),
                          errno);
  }
  if (st == 0 && fsync(fd) != 0) {
    dbk_dur_line("Auto-recovery: sync_file of %s failed: %d\n", path.c_str(), errno);
    st = -919;
  }
  if (close(fd) != 0 && st == 0) {
    dbk_dur_line("Auto-recovery: DB_CLOSE of %s failed: %d\n", path.c_str(), errno);
    st = -919;
  }
  return st;
}

int recover_log__body(dbk_dur_t* dur, const char* log_path, int log_fd) {
  struct stat sb;
  if (fstat(log_fd, &sb) != 0) return dbk_dur_report(-914, 336, "errno = %d", errno);
  uint64_t size = uint64_t(sb.st_size);
  uint8_t head[6];
  int st = read_exact(log_fd, head, 6, 0, size);
  if (st != 0) return st;
  size_t n = os_le16(head);
  uint32_t jid = os_le32(head + 2);
  std::vector<log_file> files(n);
  uint64_t pos = 6;
  for (size_t f = 0; f < n; f++, pos += 1027) {
    uint8_t e[1027];
    if ((st = read_exact(log_fd, e, 1027, pos, size)) != 0) return st;
    if (!memchr(e + 2, 0, 1025))
      return dbk_dur_report(-907, 336, "log file entry %zu has no name end", f);
    files[f].page_size = os_le16(e);
    files[f].rel = reinterpret_cast<const char*>(e + 2);
  }
  for (size_t f = 0; f < n; f++, pos += 24) {
    uint8_t d[24];
    if ((st = read_exact(log_fd, d, 24, pos, size)) != 0) return st;
    files[f].last_page = os_le64(d);
    files[f].index_pos = os_le64(d + 8);
    files[f].page_zero = os_le32(d + 16);
    if (files[f].page_zero > 1 || os_le32(d + 20) != 0)
      return dbk_dur_report(-907, 336, "log %s: descriptor %zu is damaged", log_path, f);
  }
  const uint64_t data_start = pos;
  // Every file the log would write must be a file of this database with the
  // same page size; otherwise nothing is written at all.
  for (log_file& lf : files) {
    if (lf.index_pos == 0) continue;
    lf.db_index = db_file_index(dur, lf.rel);
    if (lf.db_index < 0)
      return dbk_dur_report(-907, 688, "log %s names \"%s\", which is not a file of this database",
                            log_path, lf.rel.c_str());
    if (lf.page_size != dur->files[size_t(lf.db_index)].page_size || lf.page_size == 0)
      return dbk_dur_report(-907, 688, "log %s gives page size %u for \"%s\"", log_path,
                            lf.page_size, lf.rel.c_str());
    uint64_t b = (lf.last_page + 127) / 128, w = (b + 31) / 32;
    if (w * 4 > 0xFFFFFFFFull) return dbk_dur_report(-901, 329, nullptr);
    if (lf.last_page == 0 || lf.index_pos >= size || w * 4 > size)
      return dbk_dur_report(-907, 336, "log index of \"%s\" runs past its end", lf.rel.c_str());
    lf.bitmap.resize(size_t(4 * w));
    if ((st = read_exact(log_fd, lf.bitmap.data(), lf.bitmap.size(), lf.index_pos, size)) != 0)
      return st;
  }
  // The writer names every file of the task, in file-table order.
  if (n != dur->files.size())
    return dbk_dur_report(-907, 688, "log %s names %zu files; the database has %zu", log_path, n,
                          dur->files.size());
  for (size_t f = 0; f < n; f++) {
    if (files[f].rel != dbk_dur_relative_in_place(dur, dur->files[f].name) ||
        files[f].page_size != dur->files[f].page_size)
      return dbk_dur_report(-907, 688, "log %s: entry %zu does not match \"%s\"", log_path, f,
                            dbk_dur_relative(dur, dur->files[f].name).c_str());
  }
  // The index areas and the page images each own their bytes of the data
  // area: a damaged position would make one overlap another.
  std::vector<std::pair<uint64_t, uint64_t>> owned;  // [start, end)
  for (const log_file& lf : files) {
    if (lf.index_pos == 0) continue;
    uint64_t b = (lf.last_page + 127) / 128, w = (b + 31) / 32;
    if (lf.index_pos < data_start || 4 * w + 1024 * b + 28 > size - lf.index_pos)
      return dbk_dur_report(-907, 336, "log index of \"%s\" runs past its end", lf.rel.c_str());
    owned.push_back({lf.index_pos, lf.index_pos + 4 * w + 1024 * b + 28});
  }
  // Every index entry must name a whole page of the data area, for a page
  // the file had, before any page is copied, so a damaged log fails without
  // writing half of itself.
  for (const log_file& lf : files) {
    if (lf.index_pos == 0) continue;
    uint64_t b = (lf.last_page + 127) / 128, w = (b + 31) / 32;
    uint8_t block[1024];
    for (uint64_t k = 0; k < b; k++) {
      if (!((os_le32(lf.bitmap.data() + 4 * (k / 32)) >> (31 - k % 32)) & 1u)) continue;
      if ((st = read_exact(log_fd, block, 1024, lf.index_pos + 4 * w + 1024 * k, size)) != 0)
        return st;
      for (uint64_t j = 0; j < 128; j++) {
        uint64_t at = os_le64(block + 8 * j);
        if (at == 0) continue;
        if (at > size || lf.page_size > size - at || at < data_start)
          return dbk_dur_report(-914, 336, "log page at %llu runs past the log's end",
                                (unsigned long long)at);
        if (128 * k + j + 1 > lf.last_page)
          return dbk_dur_report(-907, 336, "log page %llu of \"%s\" is past its last page %llu",
                                (unsigned long long)(128 * k + j + 1), lf.rel.c_str(),
                                (unsigned long long)lf.last_page);
        owned.push_back({at, at + lf.page_size});
      }
    }
    if (lf.page_zero == 1 &&
        (st = read_exact(log_fd, block, 28, lf.index_pos + 4 * w + 1024 * b, size)) != 0)
      return st;
  }
  std::sort(owned.begin(), owned.end());
  for (size_t i = 1; i < owned.size(); i++)
    if (owned[i].first < owned[i - 1].second)
      return dbk_dur_report(-907, 336, "log %s: data at %llu overlaps other data", log_path,
                            (unsigned long long)owned[i].first);
  // A journal id the journal never gave out is damage: read as "not
  // committed" it would drop a transaction whose copy may be half done.
  if (jid != 0) {
    uint32_t last = 0;
    if ((st = tjf_last_id(dur, &last)) != 0) return st;
    if (jid > last)
      return dbk_dur_report(-907, 336,
                            "log %s names journal transaction %u; the journal gave out %u",
                            log_path, unsigned(jid), unsigned(last));
  }
  st = jid == 0 ? 0 : dbk_tjf_find_outcome(dur, jid);
  if (st == DBK_DUR_NOT_COMMITTED) {
    dbk_dur_line("Auto-recovery of %s: tfj_tid %ld not commited\n",
                 dbk_dur_resolve(dur, log_path).c_str(), long(jid));
    return 0;
  }
  if (st != 0) return st;
  for (const log_file& lf : files) {
    if (lf.index_pos == 0) continue;
    if ((st = replay_file(dur, log_fd, size, lf)) != 0) return st;
  }
  return 0;
}

[[noreturn]] void end_process() {
  fflush(stdout);
  fflush(stderr);
  abort();
}

// Roll-forward state: the checkpoint-file slots and the open transactions.
struct rf_slot {
  std::string path;
  bool allowed = false;  // a file of this database
  int fd = -1;
};
struct rf_trans {
  uint64_t start = 0;
  uint32_t id = 0;
  bool has_files = false;
  std::vector<uint16_t> pairs;  // file number, slot
};

struct rf_state {
  std::vector<rf_slot> slots;
  size_t last_closed = 0;
  ~rf_state() {
    for (rf_slot& s : slots)
      if (s.fd >= 0) close(s.fd);
  }
};

int Roll_forward(rf_state& rf, size_t i, int* fd) {
  rf_slot& s = rf.slots[i];
  if (!s.allowed)
    return dbk_dur_report(-925, 688, "TCF entry(%d) file \"%s\" is not a file of this database",
                          int(i), s.path.c_str());
  if (s.fd >= 0) {
    *fd = s.fd;
    return 0;
  }
  int f = open(s.path.c_str(), O_RDWR | O_CLOEXEC);
  if (f < 0 && (errno == EMFILE || errno == ENFILE)) {
    for (size_t t = 1; t <= rf.slots.size(); t++) {
      size_t c = (rf.last_closed + t) % rf.slots.size();
      if (c != i && rf.slots[c].fd >= 0) {
        if (close(rf.slots[c].fd) != 0) {
          rf.slots[c].fd = -1;
          return dbk_dur_report(-919, 241, nullptr);
        }
        rf.slots[c].fd = -1;
        rf.last_closed = c;
        break;
      }
    }
    f = open(s.path.c_str(), O_RDWR | O_CLOEXEC);
    if (f < 0)
      return dbk_dur_report(-905, 242, "open of \"%s\": errno = %d", s.path.c_str(), errno);
  }
  if (f < 0)
    return dbk_dur_report(-925, 240, "Roll_forward: TCF entry(%d) file \"%s\": error = %d", int(i),
                          s.path.c_str(), errno);
  s.fd = f;
  *fd = f;
  return 0;
}

int rf_apply(dbk_dur_t* dur, rf_state& rf, const rf_trans& t, uint64_t end, uint8_t* buf) {
  uint64_t pos = t.start + 16;
  bool first = true;
  for (;;) {
    tjf_entry e;
    uint64_t next;
    int r = tjf_read_entry(dur->tjf_fd, pos, end, buf, true, &e, &next);
    if (r == READ_END) return dbk_dur_report(-925, 256, "commit of 0x%08X not found", t.id);
    if (r < 0)
      return r == -925 ? dbk_dur_report(-925, 256, "damaged entry applying 0x%08X", t.id) : r;
    if (e.type < 1 || e.type > 5)
      return dbk_dur_report(-925, 259, "Unknown tjf entry looking for changes (0x%08X)",
                            unsigned(e.pos));
    if (!tjf_entry_len_ok(e.type, e.len))
      return dbk_dur_report(-925, 251, "Suspicious tjf entry looking for changes (0x%08lX)",
                            (unsigned long)e.pos);
    if (e.id == t.id) {
      if (e.type == 4) return 0;
      if (e.type == 2) {
        uint16_t file_no = os_le16(e.data + 24);
        int slot = -1;
        for (size_t p = 0; p + 1 < t.pairs.size(); p += 2)
          if (t.pairs[p] == file_no) slot = t.pairs[p + 1];
        if (slot < 0)
          return dbk_dur_report(-925, 257, "Invalid file_no in tjf change entry (0x%08X)",
                                unsigned(e.pos));
        int fd;
        int st = Roll_forward(rf, size_t(slot), &fd);
        if (st != 0) return st;
        uint64_t off = os_le64(e.data + 16);
        if (off > uint64_t(INT64_MAX) - e.len ||
            os_pwrite_full(fd, e.data + 32, e.len - 32u, off) != 0)
          return dbk_dur_report(-912, 258, "write at %llu: errno = %d", (unsigned long long)off,
                                errno);
        if (first) {
          first = false;
          DBK_FAULT_POINT("rollforward.mid");
        }
      }
    }
    pos = next;
  }
}

int rollforward__body(dbk_dur_t* dur, rf_state& rf) {
  int st = dbk_tjf_open(dur);
  if (st != 0) return st;
  if ((st = dbk_tjf__lock(dur)) != 0) return st;
  bool rename_flag = false;
  uint64_t tend = 0, tpos = 0;
  if ((st = tcf_read_header(dur, &tend, &tpos)) != 0) return st;
  for (;;) {
    std::string name;
    uint64_t next;
    int r = tcf_read_entry(dur->tcf_fd, tpos, tend, false, &name, &next);
    if (r < 0) return r;
    if (r == READ_DAMAGED) rename_flag = true;
    if (r != READ_ENTRY) break;
    rf_slot s;
    s.path = dbk_dur_resolve(dur, name);
    s.allowed = db_file_index(dur, name) >= 0;
    try {
      rf.slots.push_back(s);
    } catch (const std::bad_alloc&) {
      return dbk_dur_report(-904, 270, nullptr);
    }
    tpos = next;
  }
  // Journal header.
  fsync(dur->tjf_fd);
  struct stat sb;
  if (fstat(dur->tjf_fd, &sb) != 0) return dbk_dur_report(-907, 243, nullptr);
  uint64_t size = uint64_t(sb.st_size);
  uint8_t hdr[28] = {};
  long n = os_pread_full(dur->tjf_fd, hdr, 28, 0);
  if (n < 0) return dbk_dur_report(-914, 245, "TJF file hdr read error");
  uint32_t version = n >= 8 ? os_le32(hdr + 4) : 0;
  if (n < 9 || os_le32(hdr) != kTjfMagicRF || (version != 3 && version != 1) ||
      (version == 3 && (n < 28 || os_le32(hdr + 8) < 28)))
    return dbk_dur_report(-925, 247, "Invalid TJF file hdr");
  uint64_t pos, end;
  uint32_t last_id;
  if (version == 1) {
    pos = 9;
    end = size;
    last_id = 0;
  } else {
    pos = 28;
    end = os_le32(hdr + 8);
    last_id = os_le32(hdr + 16);
    if (size < end) {
      dbk_dur_log(531, 1,
                  "TJF file hdr read error, file_length (0x%08X) less than actual size (0x%08X)",
                  unsigned(end), unsigned(size));
      end = size;
    }
  }
  std::vector<uint8_t> buf(65536 + 2), abuf(65536 + 2);
  std::vector<rf_trans> open_trans;
  auto find = [&](uint32_t id) -> rf_trans* {
    for (rf_trans& t : open_trans)
      if (t.id == id) return &t;
    return nullptr;
  };
  for (;;) {
    tjf_entry e;
    uint64_t next;
    int r = tjf_read_entry(dur->tjf_fd, pos, end, buf.data(), false, &e, &next);
    if (r < 0) return r;
    if (r == READ_DAMAGED) rename_flag = true;
    if (r != READ_ENTRY) break;
    if (e.type >= 1 && e.type <= 5 && !tjf_entry_len_ok(e.type, e.len))
      return dbk_dur_report(-925, 251, "Suspicious tjf entry looking for changes (0x%08lX)",
                            (unsigned long)e.pos);
    rf_trans* t = find(e.id);
    switch (e.type) {
      case 1:
        if (t)
          return dbk_dur_report(-925, 261, "Duplicate TJF_START found (0x%08X) for 0x%08X",
                                unsigned(e.pos), unsigned(t->start));
        try {
          open_trans.push_back(rf_trans{e.pos, e.id, false, {}});
        } catch (const std::bad_alloc&) {
          return dbk_dur_report(-904, 270, nullptr);
        }
        break;
      case 2:
        if (!t)
          return dbk_dur_report(-925, 262, "TJF_START missing for TJF_ENTRY_CHANGE (0x%08X)",
                                unsigned(e.pos));
        break;
      case 3: {
        if (!t)
          return dbk_dur_report(-925, 263, "TJF_START missing for TJF_ENTRY_FILES (0x%08X)\n",
                                unsigned(e.pos));
        if (t->has_files)
          return dbk_dur_report(-925, 264, "Duplicate TJF_ENTRY_FILES found (0x%08X) for 0x%08X",
                                unsigned(e.pos), unsigned(t->start));
        uint16_t k = os_le16(e.data + 12);
        if (k > 20)
          return dbk_dur_report(-925, 265, "Too many files in TJF_ENTRY_FILES found (0x%08X)",
                                unsigned(e.pos));
        if (e.len != 14 + 4 * k)
          return dbk_dur_report(-925, 251, "Suspicious tjf entry looking for changes (0x%08lX)",
                                (unsigned long)e.pos);
        for (uint16_t i = 0; i < k; i++) {
          uint16_t file_no = os_le16(e.data + 14 + 4 * i), slot = os_le16(e.data + 16 + 4 * i);
          if (slot >= rf.slots.size())
            return dbk_dur_report(-925, 266, "tjf files tcf_slot %d out of range (0x%08X)", slot,
                                  unsigned(e.pos));
          t->pairs.push_back(file_no);
          t->pairs.push_back(slot);
        }
        t->has_files = true;
        break;
      }
      case 4:
      case 5:
        if (!t)
          return dbk_dur_report(-925, 267, "TJF_START missing for TJF_ENTRY_COMMIT/ABORT (0x%08X)",
                                unsigned(e.pos));
        if (e.type == 4 && (st = rf_apply(dur, rf, *t, end, abuf.data())) != 0) return st;
        open_trans.erase(open_trans.begin() + (t - open_trans.data()));
        break;
      default:
        dbk_dur_line("Unknown tjf entry type (0x%08X)\n", unsigned(e.pos));
        return dbk_dur_report(-925, 268, "Unknown tjf entry type (0x%08X)", unsigned(e.pos));
    }
    pos = next;
  }
  for (size_t i = 0; i < rf.slots.size(); i++) {
    if (!rf.slots[i].allowed) continue;
    int fd;
    if ((st = Roll_forward(rf, i, &fd)) != 0) return st;
    int r = fsync(fd);
    int c = close(fd);
    rf.slots[i].fd = -1;
    if (r != 0 || c != 0)
      return dbk_dur_report(-919, 269, "sync of \"%s\": errno = %d", rf.slots[i].path.c_str(),
                            errno);
  }
  DBK_FAULT_POINT("rollforward.before_truncate");
  return Tjf_truncate(dur, rename_flag ? 1 : 0, last_id);
}

}  // namespace

int dbk_recover__check_log_path(const dbk_dur_t* dur, const char* log_path) {
  if (!log_path || log_leaf(dur, log_path).empty())
    return dbk_dur_report(-907, 687, "log \"%s\" is not inside the database's logs directory",
                          log_path ? log_path : "");
  return 0;
}

int dbk_recover__log_journal_id(const dbk_dur_t* dur, const char* log_path, uint32_t* id) {
  std::string leaf = log_path ? log_leaf(dur, log_path) : "";
  if (leaf.empty()) return -1;
  int fd = open_in_logs(dur, leaf, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat sb;
  uint8_t head[6];
  bool ok = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) &&
            os_pread_full(fd, head, sizeof head, 0) == long(sizeof head);
  close(fd);
  if (!ok) return -1;
  *id = os_le32(head + 2);
  return 0;
}

int dbk_recover_log(dbk_dur_t* dur, const char* log_path) {
  dbk_dur_report(-918, 498, nullptr);
  std::string resolved = dbk_dur_resolve(dur, log_path);
  dbk_dur_line("Auto-recovery of %s\n", resolved.c_str());
  int log_fd = -1;
  int st = open_log_checked(dur, log_path, &log_fd);
  if (st != 0) return st;
  st = recover_log__body(dur, log_path, log_fd);
  close(log_fd);
  if (st != 0) return st;
  st = dbk_taf_del(dur, log_path);
  if (st == 0) st = dbk_taf_sync(dur);
  return st;
}

int dbk_recover_log_or_exit(dbk_dur_t* dur, const char* log_path) {
  int st = dbk_recover_log(dur, log_path);
  if (st != 0) {
    dbk_dur_log(535, 3, "*** tvdbk auto-recovery of '%s' failed, exiting", log_path);
    end_process();
  }
  return 0;
}

int dbk_recover_named_log(dbk_dur_t* dur, const char* log_path) {
  // A path that is not a log of this database never enters the activity
  // file, where it would block every later open.
  int st = dbk_recover__check_log_path(dur, log_path);
  if (st == 0) st = dbk_taf_access(dur, 0);
  if (st == 0) st = dbk_taf_release(dur);
  if (st == 0) {
    bool named = false;
    for (auto& slot : dur->taf_slots)
      if (strcmp(slot, log_path) == 0) named = true;
    if (!named) st = taf_add(dur, log_path);
  }
  if (st == 0) st = dbk_recover_log_or_exit(dur, log_path);
  if (st != 0) {
    dbk_dur_log(548, 3, "*** tvdbk auto-recovery of '%s' failed, exiting",
                log_path ? log_path : "");
    end_process();
  }
  return 0;
}

int dbk_recovery_first_open(dbk_dur_t* dur) {
  int st = dbk_rollforward(dur, 1);
  int fail = st;
  if (fail == 0) fail = dbk_taf_open(dur);
  if (fail == 0) {
    st = dbk_taf_access(dur, 0);
    if (st == 0) {
      st = dbk_taf_release_if_changed(dur);
      char slots[5][1026];
      memcpy(slots, dur->taf_slots, sizeof slots);
      // The journal finishes every journaled commit; a log written without
      // it (a one-user task's) is the only copy of its commit's pages, so it
      // is replayed rather than dropped with its slot.
      for (auto& slot : slots) {
        if (st != 0 || !slot[0]) continue;
        uint32_t jid = 1;
        if (dbk_recover__log_journal_id(dur, slot, &jid) == 0 && jid == 0)
          dbk_recover_log_or_exit(dur, slot);
        else
          st = dbk_taf_del(dur, slot);
      }
      if (st != 0) fail = st;
    }
  }
  if (fail != 0) {
    if (dur->use_lockmgr && dur->host.lm_send) {
      int s = dur->host.lm_send(dur->host.ctx, DBK_DUR_LM_RECFAIL, nullptr);
      if (s != 0) return dbk_dur_report(s, 503, nullptr);
    }
    return fail;
  }
  if (dur->use_lockmgr && dur->host.lm_send) {
    int s = dur->host.lm_send(dur->host.ctx, DBK_DUR_LM_RECDONE, nullptr);
    if (s != 0) return dbk_dur_report(s, 502, nullptr);
    return 0;
  }
  return st;
}

int dbk_recovery_check_taf(dbk_dur_t* dur) {
  int st = dbk_taf_open(dur);
  if (st != 0) return st;
  bool refused = false;
  st = dbk_taf_access(dur, 0);
  if (st == 0) {
    uint16_t magic = dur->taf_magic;
    st = dbk_taf_release_if_changed(dur);
    // The slots as they are now (a recovery below rewrites them); most
    // often none is taken, and nothing is copied.
    std::vector<std::string> taken;
    for (const auto& slot : dur->taf_slots)
      if (slot[0]) taken.emplace_back(slot, strnlen(slot, sizeof slot));
    for (const std::string& name : taken) {
      if (st != 0) break;
      const char* slot = name.c_str();
      // The magic says only that a journaling task once wrote the file; a
      // slot whose log was written without the journal is replayed here.
      uint32_t jid = 1;
      if (!dur->use_lockmgr && magic == 0x2EAF &&
          !(dbk_recover__log_journal_id(dur, slot, &jid) == 0 && jid == 0))
        return dbk_dur_report(-920, 98, "Roll forward recovery needed may be needed");
      // A slot naming anything but a log of this database is refused and
      // kept, so that nothing outside the database is read or written.
      st = dbk_recover__check_log_path(dur, slot);
      if (st != 0) {
        refused = true;
        break;
      }
      dbk_recover_log_or_exit(dur, slot);
    }
  }
  if (!dur->use_lockmgr || !dur->host.lm_send) return st;
  if (refused) {
    dur->host.lm_send(dur->host.ctx, DBK_DUR_LM_RECFAIL, nullptr);
    return st;
  }
  int s = dur->host.lm_send(dur->host.ctx, DBK_DUR_LM_RECDONE, nullptr);
  if (s != 0) return dbk_dur_report(s, 501, nullptr);
  return 0;
}

int dbk_rollforward(dbk_dur_t* dur, int verbose) {
  std::string jpath = dbk_tjf_path(dur);
  if (verbose) {
    dbk_dur_log(532, 2, "Rollforward recovery using \"%s\" started %s", jpath.c_str(),
                now_text().c_str());
    fflush(stdout);
  }
  int st;
  {
    rf_state rf;
    st = rollforward__body(dur, rf);
  }
  dbk_tjf__unlock(dur);
  if (verbose) {
    if (st == 0)
      dbk_dur_log(605, 2, "Rollforward recovery using \"%s\" finished %s", jpath.c_str(),
                  now_text().c_str());
    else {
      std::string t = now_text();
      if (!t.empty() && t.back() == '\n') t.pop_back();
      dbk_dur_log(533, 3, "Rollforward recovery using \"%s\" failed %s: status %d", jpath.c_str(),
                  t.c_str(), st);
    }
    fflush(stdout);
  }
  return st;
}
