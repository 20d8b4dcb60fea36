// cmd_ls.cpp - ls and its list interface: the names of a view's directory
// with the version the view selected for each, what is special about the
// entry (checked out, hijacked, view-private, loaded but missing ...) and
// the config-spec rule that selected it.
//
// The view library's directory read already joins a snapshot view's load
// state with the files on disk: a loaded name present on disk comes back
// once, as the file on disk (kind 5) carrying the loaded version.  Views
// here are all snapshot views, so the states only a dynamic view has
// (eclipsed entries, view hard links) never appear.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cmd/cmd_ls.h"
#include "cmd/cmd_utl.h"
#include "cmd_event_int.h"
#include "cmd_utl_int.h"
#include "ks/clp.h"
#include "ks/fileutl.h"
#include "os/bytes.h"
#include "os/watch.h"
#include "tbs/log.h"
#include "tbs/vpath.h"
#include "view/view.h"
#include "view/xstat.h"
#include "vob/vob_ver.h"

namespace {

constexpr int kFailed = CMD_ST_FAIL;
constexpr size_t kBatch = 16000;
constexpr size_t kSlot = 1024;
constexpr int kNamedAhead = 128;
constexpr size_t kNameSlot = 256;  // a version name read ahead; longer ones are asked alone
constexpr int kListingPages = 64;  // the repository's page cache during -recurse

enum {
  MSG_DIR_HEADING = 257,
  MSG_READ_DIR = 281,
  MSG_LOOKUP = 282,
  MSG_ACCESS = 948,
  MSG_SNAPSHOT_ENTRY = 949
};

// One raw entry of the view's directory read, kept whole for -dump (which
// prints the entries as read before their records are made).
struct RawEntry {
  std::string name;
  uint64_t cookie = 0;
  uint32_t flags = 0, rule = 0, mtype = 0, ino = 0;
  tbs_oid_t elem{}, ver{};
  int on_disk = -1;  // the view's lstat of it: 0 on disk (sb), 1 not, -1 not taken
  struct stat sb {};
};

void dump_raw(const RawEntry& r) {
  std::string words = (r.flags & VIEW_LF_PRIVATE) ? "VIEW " : "VOB ";
  if (r.flags & VIEW_LF_CHECKED_OUT) words += "CHECKED_OUT ";
  if (r.flags & VIEW_LF_LOADED) words += "FROZEN ";
  if (r.flags & VIEW_LF_HIJACKED) words += "NOCHECKOUT_HIJACKED ";
  char e[TBS_OID_STR_SIZE], v[TBS_OID_STR_SIZE];
  tbs_oid_to_str(&r.elem, e, sizeof e);
  tbs_oid_to_str(&r.ver, v, sizeof v);
  imsg_print(2, nullptr, -1, "===> name: \"%s\", ino: 0x%x, dir off: 0x%x\n", r.name.c_str(), r.ino,
             static_cast<unsigned>(r.cookie));
  imsg_print(2, nullptr, -1, "     rule: %d, state: %s\n", static_cast<int>(r.rule), words.c_str());
  imsg_print(2, nullptr, -1, "     cataloged oid: %s (mtype %d)\n", e, static_cast<int>(r.mtype));
  imsg_print(2, nullptr, -1, "     config match oid: %s (mtype %d)\n", v,
             tbs_oid_is_null(&r.ver) ? 0 : static_cast<int>(r.mtype == 2 ? 3 : 8));
}

// Reads a directory's entries (only `name` when given) batch by batch into
// buf (size bytes): on_batch(got) takes each batch's bytes; a status of the
// view or of on_batch ends the read.
template <class OnBatch>
int read_batches(view_handle_t* view, const view_fhandle_t* dir, const char* name, uint8_t* buf,
                 size_t size, OnBatch on_batch) {
  uint64_t cookie = 0;
  const int mode = name && *name ? VIEW_READDIR_ONE : VIEW_READDIR_ALL;
  for (;;) {
    uint64_t next = 0;
    size_t got = 0;
    int eof = 0;
    int st = view_readdir_ext(view, dir, cookie, name, mode, size, &next, &got, &eof, buf);
    if (st == 0) st = on_batch(got);
    if (st != 0) return st;
    if (eof || next == cookie || got == 0) return 0;
    cookie = next;
  }
}

// The view's entries of a directory (only `name` when given).
int read_dir(view_handle_t* view, const view_fhandle_t* dir, const char* name,
             std::vector<RawEntry>* out) {
  std::vector<uint8_t> buf;
  try {
    buf.resize(kBatch);
  } catch (const std::bad_alloc&) {
    return CMD_ST_NO_MEMORY;
  }
  return read_batches(view, dir, name, buf.data(), buf.size(), [&](size_t n) -> int {
    // Room for as many entries as the bytes can hold, grown at least
    // twofold: few growth copies, however many pieces a large folder takes.
    const size_t room = out->size() + n / VIEW_DIRENT_FIXED;
    if (room > out->capacity()) out->reserve(std::max(room, 2 * out->capacity()));
    size_t at = 0;
    while (at + VIEW_DIRENT_FIXED <= n) {
      const uint8_t* r = buf.data() + at;
      RawEntry e;
      e.cookie = os_le64(r);
      e.flags = os_le32(r + 8);
      e.rule = os_le32(r + 12);
      memcpy(e.elem.bytes, r + 16, 16);
      e.mtype = os_le32(r + 32);
      memcpy(e.ver.bytes, r + 36, 16);
      e.ino = os_le32(r + 52);
      size_t len = os_le16(r + 56);
      if (at + VIEW_DIRENT_FIXED + len > n) break;
      e.name.assign(reinterpret_cast<const char*>(r + 58), len);
      e.on_disk = view_readdir_entry_stat(dir, e.cookie, &e.sb);
      at += (len + 62) & ~size_t(3);
      out->push_back(std::move(e));
    }
    return 0;
  });
}

std::string join_dir(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Rule texts of one view, by rule and form: formatting one compiles the
// whole config spec, so each is formatted once per listing, not per entry.
struct RuleTexts {
  std::map<std::pair<uint32_t, bool>, std::pair<bool, std::string>> texts;

  const char* get(view_handle_t* view, uint32_t rule, bool long_form) {
    auto [it, fresh] = texts.try_emplace({rule, long_form});
    if (fresh) {
      char text[kSlot];
      it->second.first = view_spec_rule_format(view, rule, 0, long_form, sizeof text, text) == 0;
      if (it->second.first) it->second.second = text;
    }
    return it->second.first ? it->second.second.c_str() : nullptr;
  }
};

// The rule texts of one directory's records, each copied into their area
// once (by the text's own address: RuleTexts keeps one per rule).
struct AreaTexts {
  stg_area_t area;
  std::vector<std::pair<const char*, char*>> copies;
  char* get(const char* text) {
    for (const auto& [from, to] : copies)
      if (from == text) return to;
    char* to = stg_area_strdup(area, text);
    if (to) copies.emplace_back(text, to);
    return to;
  }
};

constexpr const char* kCheckedOutRule = "CHECKEDOUT";

// One entry of the view's directory read as make_entry takes it: from a
// RawEntry, or straight from the read's batch and the view's status of it.
struct EntryRef {
  const char* name;  // NUL-ended
  uint32_t flags, rule, mtype;
  const tbs_oid_t* elem;
  const tbs_oid_t* ver;
  int on_disk;  // as RawEntry's; *sb the status when 0
  const struct stat* sb;
};

EntryRef entry_ref(const RawEntry& r) {
  return {r.name.c_str(), r.flags, r.rule, r.mtype, &r.elem, &r.ver, r.on_disk, &r.sb};
}

// The record of one entry, into *e as stg_alloc handed it (zeroed).
int make_entry(cmd_ls_args_t* a, view_handle_t* view, RuleTexts* rules,
               const std::string& dir_pname, const EntryRef& r, stg_area_t area, AreaTexts* texts,
               cmd_ls_ent_t* e) {
  e->name = stg_area_strdup(area, r.name);
  if (!e->name) return CMD_ST_NO_MEMORY;
  e->state = CMD_LS_SELECTED;
  // Made only for a status still to take (most entries have theirs).
  auto path = [&] { return dir_pname + "/" + r.name; };
  // The view's read took each entry's status just now; a second lstat per
  // file was a third of a large listing's system calls.
  struct stat sb;
  if (r.on_disk == 0) sb = *r.sb;
  bool present = r.on_disk == 0 || (r.on_disk < 0 && lstat(path().c_str(), &sb) == 0);
  if (present) {
    memcpy(e->status, &sb, std::min(sizeof sb, sizeof e->status));
    // Only a symbolic link can follow to something else than it is.
    struct stat fol;
    e->file_type = S_ISDIR(sb.st_mode) || (S_ISLNK(sb.st_mode) && stat(path().c_str(), &fol) == 0 &&
                                           S_ISDIR(fol.st_mode))
                       ? VIEW_FTYPE_DIR
                       : VIEW_FTYPE_REG;
  }
  if (r.flags & VIEW_LF_LOADED) {
    e->flags |= CMD_LS_LOADED;
    e->match_oid = *r.elem;
    e->match_mtype = static_cast<int32_t>(r.mtype);
    e->oid = *r.ver;
    e->mtype = r.mtype == CMD_MT_NSDIR_ELEM ? CMD_MT_NSDIR_VERSION
               : r.mtype == CMD_MT_SLINK    ? CMD_MT_SLINK
                                            : CMD_MT_VERSION;
    e->kind = r.mtype == CMD_MT_SLINK ? CMD_LS_KIND_SLINK : CMD_LS_KIND_VERSION;
    if (present) {
      e->kind = CMD_LS_KIND_ON_DISK;
      e->flags |= CMD_LS_PRESENT;
    } else if (r.mtype == CMD_MT_NSDIR_ELEM) {
      e->file_type = VIEW_FTYPE_DIR;
    }
    if (r.flags & VIEW_LF_CHECKED_OUT) e->flags |= CMD_LS_CHECKED_OUT;
    if (present && (r.flags & VIEW_LF_HIJACKED) && !(r.flags & VIEW_LF_CHECKED_OUT))
      e->flags |= CMD_LS_HIJACKED;
    if (r.rule != 0xFFFFFFFFu) {
      e->rule = static_cast<int32_t>(r.rule) + 1;
      if (a->format.form != CMD_FORMAT_SHORT) {
        if (const char* text = rules->get(view, r.rule, a->format.form == CMD_FORMAT_LONG)) {
          e->rule_text = texts->get(text);
          if (!e->rule_text) return CMD_ST_NO_MEMORY;
        }
      }
    } else if (r.flags & VIEW_LF_CHECKED_OUT) {
      e->rule = CMD_LS_RULE_CHECKOUT;
      if (a->format.form != CMD_FORMAT_SHORT) e->rule_text = texts->get(kCheckedOutRule);
    }
  } else {
    e->kind = present ? CMD_LS_KIND_ON_DISK : CMD_LS_KIND_PRIVATE;
    e->mtype = CMD_MT_VIEW_PVT;
    e->flags |= CMD_LS_NO_OID;
    if (present) e->flags |= CMD_LS_PRESENT;
  }
  return 0;
}

struct NameLess {
  bool case_sensitive;
  bool operator()(const cmd_ls_ent_t& x, const cmd_ls_ent_t& y) const {
    return case_sensitive ? strcoll(x.name, y.name) < 0 : strcasecmp(x.name, y.name) < 0;
  }
};

// The view reads a directory in name order: mostly nothing to sort.
void sort_records(cmd_ls_ent_t* ents, int n, bool case_sensitive) {
  if (!std::is_sorted(ents, ents + n, NameLess{case_sensitive}))
    std::stable_sort(ents, ents + n, NameLess{case_sensitive});
}

bool name_wanted(const char* name, bool case_sensitive, const char* leaf) {
  return !name || !*name || (case_sensitive ? strcmp(leaf, name) : strcasecmp(leaf, name)) == 0;
}

// The records of dir's entries (only `name` when given) made from the
// view's batches as they come, with the statuses the view took of them:
// no copy of each entry is held in between.  0; CMD_ST_NO_MEMORY; else
// *read_failed and the view's status, nothing reported.
int make_records(cmd_ls_args_t* a, view_handle_t* view, RuleTexts* rules, bool case_sensitive,
                 const std::string& dir_pname, const view_fhandle_t* dir, int ns_flag,
                 const char* name, stg_area_t area, cmd_ls_ent_t** ents, int* count,
                 bool* read_failed) {
  // Not cleared: only the bytes the view wrote are read.
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kBatch]);
  if (!buf) return CMD_ST_NO_MEMORY;
  cmd_ls_ent_t* out = nullptr;
  size_t n = 0, cap = 0;
  AreaTexts texts{area, {}};
  std::string spare;         // a name the batch does not end (never, as the view lays them)
  bool made_failed = false;  // a record's making, not the view's read
  int st = read_batches(view, dir, name, buf.get(), kBatch, [&](size_t got) -> int {
    int st = 0;
    size_t k = 0;
    for (size_t at = 0; at + VIEW_DIRENT_FIXED <= got;) {
      const size_t len = os_le16(buf.get() + at + 56);
      if (at + VIEW_DIRENT_FIXED + len > got) break;
      k++;
      at += (len + 62) & ~size_t(3);
    }
    // One array for the whole directory (and the end slot), grown twofold:
    // a directory of one batch, nearly every one, takes one.
    if (n + k + 1 > cap) {
      const size_t want = std::max(n + k + 1, 2 * cap);
      auto* grown = static_cast<cmd_ls_ent_t*>(stg_alloc(area, sizeof(cmd_ls_ent_t) * want));
      if (!grown) {
        made_failed = true;
        return CMD_ST_NO_MEMORY;
      }
      if (n) memcpy(grown, out, sizeof(cmd_ls_ent_t) * n);
      if (!area) stg_free(out);
      out = grown;
      cap = want;
    }
    for (size_t at = 0, i = 0; i < k; i++) {
      const uint8_t* r = buf.get() + at;
      const size_t len = os_le16(r + 56);
      at += (len + 62) & ~size_t(3);
      const char* leaf = reinterpret_cast<const char*>(r + 58);
      if (r + 58 + len >= buf.get() + got || leaf[len] != '\0') {
        spare.assign(leaf, len);
        leaf = spare.c_str();
      }
      if (!name_wanted(name, case_sensitive, leaf)) continue;
      tbs_oid_t elem, ver;
      memcpy(elem.bytes, r + 16, 16);
      memcpy(ver.bytes, r + 36, 16);
      struct stat sb;
      const int on_disk = view_readdir_entry_stat(dir, os_le64(r), &sb);
      const EntryRef e{leaf,  os_le32(r + 8), os_le32(r + 12), os_le32(r + 32),
                       &elem, &ver,           on_disk,         &sb};
      if ((st = make_entry(a, view, rules, dir_pname, e, area, &texts, &out[n])) != 0) {
        made_failed = true;
        return st;
      }
      if (ns_flag) out[n].flags |= CMD_LS_IN_XNAMESPACE;
      n++;
    }
    return 0;
  });
  if (st != 0) {
    if (!made_failed) *read_failed = st != CMD_ST_NO_MEMORY;
    return st;
  }
  if (!out) {
    out = static_cast<cmd_ls_ent_t*>(stg_alloc(area, sizeof(cmd_ls_ent_t)));
    if (!out) return CMD_ST_NO_MEMORY;
  }
  sort_records(out, static_cast<int>(n), case_sensitive);
  *ents = out;
  *count = static_cast<int>(n);
  return 0;
}

// The records of a directory's entries (only `name` when given), in the
// area `into`, else the caller's; from the entries `read` when given.
int list_from_dir(cmd_ls_args_t* a, view_handle_t* view, RuleTexts* rules, bool case_sensitive,
                  const std::string& dir_pname, const view_fhandle_t* dir, int ns_flag,
                  const char* name, cmd_ls_ent_t** ents, int* count,
                  std::vector<RawEntry>* read = nullptr, stg_area_t into = nullptr) {
  RuleTexts local;
  if (!rules) rules = &local;
  *ents = nullptr;
  *count = 0;
  stg_area_t area = into ? into : cmd__area(a->area);
  cmd_ls_ent_t* out = nullptr;
  int n = 0;
  int st = 0;
  bool read_failed = false;
  if (read || a->dump) {
    // -dump prints the entries as read before any record is made.
    std::vector<RawEntry> raw;
    if (read)
      raw.swap(*read);
    else
      st = read_dir(view, dir, name, &raw);
    read_failed = st != 0 && st != CMD_ST_NO_MEMORY;
    if (st == 0) {
      if (a->dump)
        for (const auto& r : raw) dump_raw(r);
      out = static_cast<cmd_ls_ent_t*>(stg_alloc(area, sizeof(cmd_ls_ent_t) * (raw.size() + 1)));
      if (!out) return CMD_ST_NO_MEMORY;
      AreaTexts texts{area, {}};
      for (const auto& r : raw) {
        if (!name_wanted(name, case_sensitive, r.name.c_str())) continue;
        if ((st = make_entry(a, view, rules, dir_pname, entry_ref(r), area, &texts, &out[n])) != 0)
          return st;
        if (ns_flag) out[n].flags |= CMD_LS_IN_XNAMESPACE;
        n++;
      }
      sort_records(out, n, case_sensitive);
    }
  } else {
    st = make_records(a, view, rules, case_sensitive, dir_pname, dir, ns_flag, name, area, &out, &n,
                      &read_failed);
  }
  if (read_failed) {
    cmd__msgk(IMSG_ERROR, name && *name ? MSG_LOOKUP : MSG_READ_DIR,
              name && *name ? name : dir_pname.c_str(), dir_pname.c_str());
    return kFailed;
  }
  if (st != 0) return st;
  if (name && *name && n == 0) return CMD_ST_NOT_FOUND;
  *ents = out;
  *count = n;
  return 0;
}

std::pair<bool, bool> filters(const cmd_ls_args_t* a, const cmd_ls_ent_t* e);

// The names of the folders among a directory's records that a recursive
// listing descends into, in its order.
bool descends(const cmd_ls_args_t* a, const cmd_ls_ent_t* e) {
  // A file, nearly every entry, is told by its type alone.
  return e->file_type == VIEW_FTYPE_DIR && e->state == CMD_LS_SELECTED && filters(a, e).second;
}
std::vector<std::string> subdir_names(const cmd_ls_args_t* a, const cmd_ls_ent_t* ents, int n) {
  std::vector<std::string> subdirs;
  for (int i = 0; i < n; i++)
    if (descends(a, &ents[i])) subdirs.push_back(ents[i].name);
  return subdirs;
}

// The next directories of a recursive listing read by threads of their own
// while the listing names and prints the ones before: the status calls of
// the one overlap the repository reads of the other.  The listing plans
// the directories it lists next, in its order; the threads read them in
// that order, each one directory at a time, while they hold few enough
// entries not yet taken, so memory stays that of a few directories however
// deep or wide the tree.  A directory read ahead puts its own folders next
// in the plan, in the listing's order: a chain of folders is then read one
// after the other without waiting for the listing to reach each.
// The listing reads a directory itself when no thread has begun it, and
// the next planned one while it waits on a read under way, so it is never
// idle while there is reading to do.
// Only a read that went through is taken; any other the listing makes
// again itself, and reports as before.  The threads also make the read's
// records, in an area of their own the listing frees (not with -dump,
// which prints the entries as read).
class ReadAhead {
 public:
  // Directories planned at most: with four the readers waited on the plan
  // while the listing named a folder, and the listing then read the next.
  static constexpr size_t kDirs = 8;
  static constexpr size_t kHeld = 2048;  // entries held, not yet taken, before the threads wait
  // Threads sharing the reads: with two the listing still read about a
  // third of the folders itself while it waited, on the thread that names.
  // One more joins them while the machine has a core idle for each
  // (more_readers): three still kept the listing waiting on their statuses
  // there, while on a busy machine a fourth only takes turns with them.
  static constexpr size_t kReaders = 3;

  ReadAhead(cmd_ls_args_t* a, view_handle_t* view) : a_(a), view_(view) {}
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> hold(mu_);
      stop_ = true;
    }
    readers_cv_.notify_all();
    for (std::thread& t : threads_) t.join();
    for (Read& r : done_)
      if (r.area) stg_free_area(r.area);
  }

  // A directory's records as the thread made them, in their area.
  struct Made {
    stg_area_t area = nullptr;
    cmd_ls_ent_t* ents = nullptr;
    int count = 0;
  };

  // What the read of dir_pname gave of the folders it descends into: their
  // handles are then made from it, not looked up from the name again.
  void note_below(const std::string& dir_pname, const view_fhandle_t& fh, const cmd_ls_ent_t* ents,
                  int n) {
    if (failed_) return;
    try {
      auto kids = below_of(dir_pname, fh, ents, n);
      std::lock_guard<std::mutex> hold(mu_);
      for (auto& k : kids) below_.insert_or_assign(std::move(k.first), std::move(k.second));
    } catch (...) {
      // Looked up from their names.
    }
  }

  // The directories listed next, in order (the first kDirs are read).
  void plan(std::vector<std::string> next) {
    if (failed_ || (next.empty() && threads_.empty())) return;
    if (threads_.empty()) {
      const size_t readers = kReaders + (more_readers() ? 1 : 0);
      try {
        threads_.reserve(readers);
        reading_.reserve(readers + 1);  // the listing's own read in take()
      } catch (const std::bad_alloc&) {
        failed_ = true;
        return;
      }
      for (size_t k = 0; k < readers; k++) {
        try {
          threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
          break;  // fewer readers
        }
      }
      if (threads_.empty()) {
        failed_ = true;  // the listing reads each directory itself
        return;
      }
    }
    {
      std::lock_guard<std::mutex> hold(mu_);
      plan_ = expanded(next);
      // What the plan no longer holds came too early: it is read again
      // when it is listed.
      for (auto it = done_.begin(); it != done_.end();) {
        if (std::find(plan_.begin(), plan_.end(), it->dir) != plan_.end()) {
          ++it;
        } else {
          held_ -= it->held;
          if (it->area) stg_free_area(it->area);
          it = done_.erase(it);
        }
      }
      // One thread for the first directory to read: each that starts a
      // read wakes the next for the one after.
      if (readable() > 0) readers_cv_.notify_one();
    }
  }

  // dir_pname's handle and entries when its read went through, or its
  // records when the thread made them (made->area set; the caller's to
  // free).
  bool take(const std::string& dir_pname, view_fhandle_t* fh, std::vector<RawEntry>* raw,
            Made* made) {
    std::unique_lock<std::mutex> hold(mu_);
    // A read no thread has begun is made by the listing itself, at once;
    // while one is under way the listing reads the next planned one
    // meanwhile, rather than wait idle.
    while (is_reading(dir_pname)) {
      if (!can_read() || !next_planned()) {
        listing_cv_.wait(hold,
                         [&] { return !is_reading(dir_pname) || (can_read() && next_planned()); });
        continue;
      }
      read_next(hold, &own_rules_, false);
    }
    auto it = find_done(dir_pname);
    // Listed now: never read again.
    plan_.erase(std::remove(plan_.begin(), plan_.end(), dir_pname), plan_.end());
    below_.erase(dir_pname);
    if (it == done_.end()) return false;
    const bool ok = it->ok;
    const bool could_read = can_read();
    held_ -= it->held;
    if (ok) {
      *fh = it->fh;
      raw->swap(it->raw);
      *made = {it->area, it->ents, it->count};
      it->area = nullptr;
    }
    done_.erase(it);
    // Only the room a read takes can give the threads work here (the plan
    // only lost a name); the listing is the one that waits otherwise.
    if (!could_read && readable() > 0) readers_cv_.notify_one();
    return ok;
  }

 private:
  // A folder as its directory's read gave it.
  struct Below {
    std::shared_ptr<const view_fhandle_t> dir;
    std::string leaf;
    uint32_t mode = 0;
    uint64_t ino = 0;
    bool loaded = false;
    tbs_oid_t elem{};
  };
  std::vector<std::pair<std::string, Below>> below_of(const std::string& dir_pname,
                                                      const view_fhandle_t& fh,
                                                      const cmd_ls_ent_t* ents, int n) {
    std::vector<std::pair<std::string, Below>> kids;
    std::shared_ptr<const view_fhandle_t> dir;
    for (int i = 0; i < n; i++) {
      const cmd_ls_ent_t& e = ents[i];
      if (!(e.flags & CMD_LS_PRESENT) || !descends(a_, &e)) continue;
      if (!dir) dir = std::make_shared<const view_fhandle_t>(fh);
      struct stat sb;
      memcpy(&sb, e.status, sizeof sb);
      Below b{dir,
              e.name,
              static_cast<uint32_t>(sb.st_mode),
              static_cast<uint64_t>(sb.st_ino),
              (e.flags & CMD_LS_LOADED) != 0,
              e.match_oid};
      kids.emplace_back(dir_pname + "/" + e.name, std::move(b));
    }
    return kids;
  }

  struct Read {
    std::string dir;
    bool ok = false;
    view_fhandle_t fh{};
    std::vector<RawEntry> raw;  // or, made from them:
    stg_area_t area = nullptr;
    cmd_ls_ent_t* ents = nullptr;
    int count = 0;
    size_t held = 0;                   // entries
    std::vector<std::string> subdirs;  // the folders listed after it, as paths
  };

  // Whether the cores this process may use leave one idle for each of
  // kReaders + 1 readers beside the running tasks (the runnable count of
  // /proc/loadavg, this thread among them).
  static bool more_readers() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
    const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[128];
    const ssize_t got = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (got <= 0) return false;
    buf[got] = '\0';
    // "0.52 0.58 0.59 3/812 4242": the runnable count stands before the slash.
    const char* slash = strchr(buf, '/');
    if (!slash) return false;
    const char* at = slash;
    while (at > buf && at[-1] >= '0' && at[-1] <= '9') at--;
    if (at == slash) return false;
    long running = 0;
    for (const char* c = at; c < slash && running < 1000000; c++)
      running = running * 10 + (*c - '0');
    return CPU_COUNT(&set) - running >= static_cast<long>(kReaders + 1);
  }

  // plan with the folders of the directories read, each after its own,
  // as the listing takes them; the first kDirs.
  std::vector<std::string> expanded(const std::vector<std::string>& plan) {
    std::vector<std::string> out;
    auto visit = [&](auto&& self, const std::string& d) -> void {
      if (out.size() >= kDirs || std::find(out.begin(), out.end(), d) != out.end()) return;
      out.push_back(d);
      auto it = find_done(d);
      if (it == done_.end()) return;
      for (const std::string& k : it->subdirs) self(self, k);
    };
    for (const std::string& d : plan) visit(visit, d);
    return out;
  }

  std::vector<Read>::iterator find_done(const std::string& dir) {
    return std::find_if(done_.begin(), done_.end(), [&](const Read& r) { return r.dir == dir; });
  }
  bool is_reading(const std::string& dir) const {
    return std::find(reading_.begin(), reading_.end(), dir) != reading_.end();
  }
  bool can_read() const { return held_ < kHeld && done_.size() + reading_.size() < kDirs; }
  // The first planned directory neither read nor being read.
  const std::string* next_planned() {
    for (const std::string& d : plan_)
      if (find_done(d) == done_.end() && !is_reading(d)) return &d;
    return nullptr;
  }

  void run() {
    // The view's files as of this thread's start, as the listing's own
    // hold takes them.
    os_watch_hold();
    RuleTexts rules;  // this thread's own
    std::unique_lock<std::mutex> hold(mu_);
    for (;;) {
      readers_cv_.wait(hold, [&] { return stop_ || (can_read() && next_planned()); });
      if (stop_) break;
      read_next(hold, &rules, true);
    }
    hold.unlock();
    readers_cv_.notify_all();
    os_watch_release();
  }

  // Directories planned, neither read nor being read, that there is room
  // to read now (at most kDirs).
  size_t readable() {
    if (!can_read()) return 0;
    size_t n = 0;
    for (const std::string& d : plan_)
      if (find_done(d) == done_.end() && !is_reading(d)) n++;
    return std::min(n, kDirs - done_.size() - reading_.size());
  }

  // Reads the first planned directory neither read nor being read (there
  // is one, and room): mu_ is let go while it is read and held again after.
  // A reader thread (by_reader) goes on to the next one itself: only the
  // work beyond that wakes another, one thread for each directory, so
  // threads are not woken to find nothing (a chain of folders is read one
  // after the other).
  void read_next(std::unique_lock<std::mutex>& hold, RuleTexts* rules, bool by_reader) {
    Read r;
    r.dir = *next_planned();
    std::optional<Below> below;
    if (auto b = below_.find(r.dir); b != below_.end()) {
      below = std::move(b->second);
      below_.erase(b);
    }
    reading_.push_back(r.dir);  // room reserved for every thread
    // The next one, if any, is another thread's while this is read.
    if (readable() > 0) readers_cv_.notify_one();
    hold.unlock();
    std::vector<std::pair<std::string, Below>> kids;
    try {
      const int got =
          below ? view_get_fhandle_below(below->dir.get(), below->leaf.c_str(), below->mode,
                                         below->ino, below->loaded ? &below->elem : nullptr, &r.fh)
                : view_get_fhandle(r.dir.c_str(), 1, &r.fh);
      // With -dump the entries are handed over as read; else their records.
      if (got == 0 && a_->dump) r.ok = read_dir(view_, &r.fh, nullptr, &r.raw) == 0;
      if (got == 0 && !a_->dump) make(&r, rules);
    } catch (...) {
      r.ok = false;  // asked again by the listing, which reports it
    }
    if (!r.ok) r.raw = {};
    r.held = !r.ok ? 0 : r.area ? static_cast<size_t>(r.count) : r.raw.size();
    if (r.area) {
      try {
        r.subdirs = subdir_names(a_, r.ents, r.count);
        for (std::string& d : r.subdirs) d.insert(0, r.dir + "/");
      } catch (...) {
        r.subdirs.clear();  // read when the listing plans them
      }
      try {
        kids = below_of(r.dir, r.fh, r.ents, r.count);
      } catch (...) {
        kids.clear();  // looked up from their names
      }
    }
    const size_t n = r.held;
    hold.lock();
    reading_.erase(std::find(reading_.begin(), reading_.end(), r.dir));
    // One the plan dropped while it was read is not kept.
    const bool planned = std::find(plan_.begin(), plan_.end(), r.dir) != plan_.end();
    bool kept = false;
    if (planned) {
      try {
        done_.push_back(std::move(r));
        held_ += n;
        kept = true;
      } catch (...) {
        // Not kept: the listing reads it itself.
      }
    }
    if (kept) {
      try {
        for (auto& k : kids) below_.insert_or_assign(std::move(k.first), std::move(k.second));
      } catch (...) {
        // Those not noted are looked up from their names.
      }
    }
    if (kept) {
      try {
        plan_ = expanded(plan_);
      } catch (...) {
        // The plan as it was: its folders are read once the listing plans them.
      }
    }
    if (!kept && r.area) stg_free_area(r.area);
    listing_cv_.notify_one();
    if (readable() > (by_reader ? 1u : 0u)) readers_cv_.notify_one();
  }

  // r's records, read and made in an area of their own; a read that fails
  // or whose records cannot be made is made again by the listing, which
  // reports it.
  void make(Read* r, RuleTexts* rules) {
    stg_area_t area = stg_create_area(0);
    cmd_ls_ent_t* ents = nullptr;
    int n = 0;
    int st = kFailed;
    bool read_failed = false;
    try {
      if (area)
        st = make_records(a_, view_, rules, true, r->dir, &r->fh, 0, nullptr, area, &ents, &n,
                          &read_failed);
    } catch (...) {
      st = kFailed;
    }
    r->ok = st == 0;
    if (st != 0) {
      if (area) stg_free_area(area);
      return;
    }
    r->area = area;
    r->ents = ents;
    r->count = n;
  }

  cmd_ls_args_t* const a_;
  view_handle_t* const view_;
  std::mutex mu_;
  std::condition_variable listing_cv_;  // a read ended: the listing may take it
  std::condition_variable readers_cv_;  // directories to read, room, or stop
  std::vector<std::thread> threads_;
  bool failed_ = false;  // no thread could be started
  bool stop_ = false;
  std::vector<std::string> plan_;
  std::vector<std::string> reading_;    // being read, one a thread
  std::map<std::string, Below> below_;  // by the folder's path, until it is read or listed
  std::vector<Read> done_;
  size_t held_ = 0;      // entries in done_
  RuleTexts own_rules_;  // of the reads the listing makes in take()
};

// ---- printing ----

const char* const kWords[] = {"special selection",
                              "not loaded",
                              "view-->vob hard link",
                              "eclipsed by checkout",
                              "checkedout but eclipsed",
                              "eclipsed",
                              "no version selected",
                              "error on reference",
                              "checkedout but removed",
                              "unable to stat",
                              "removed with white out",
                              "loaded but missing",
                              "hijacked",
                              "nocheckout",
                              "deleted version",
                              "overridden",
                              "disputed checkout",
                              "no config record"};
enum {
  W_SPECIAL,
  W_NOT_LOADED,
  W_HARD_LINK,
  W_ECL_BY_CO,
  W_CO_ECLIPSED,
  W_ECLIPSED,
  W_NO_VERSION,
  W_ERROR,
  W_CO_REMOVED,
  W_UNSTATABLE,
  W_WHITE_OUT,
  W_MISSING,
  W_HIJACKED,
  W_NOCHECKOUT,
  W_DELETED,
  W_OVERRIDDEN,
  W_DISPUTED,
  W_NO_CR
};

size_t display_width(const char* p, size_t n) {
  // Every byte but a UTF-8 continuation byte (10xxxxxx) starts a character;
  // counted eight bytes a step: a byte's top bit set and the next one clear.
  // A step of plain ASCII (nearly every name) has no top bit to count.
  size_t cont = 0, i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    memcpy(&x, p + i, 8);
    if (const uint64_t top = x & ~(x << 1) & 0x8080808080808080ull)
      cont += static_cast<size_t>(__builtin_popcountll(top));
  }
  unsigned char any = 0;
  for (size_t k = i; k < n; k++) any |= static_cast<unsigned char>(p[k]);
  if (any & 0x80)
    for (; i < n; i++) cont += (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80;
  return n - cont;
}

size_t display_width(const std::string& s) {
  return display_width(s.data(), s.size());
}

// *name made its extended name for version id (its room kept).
void ext_name(std::string* name, const char* id) {
  // A name outside every extended namespace takes the mark and the id
  // (what the general rule below gives it, fitting or not).
  if (name->find(TBS_VER_EXT_MARK) == std::string::npos) {
    name->append(TBS_VER_EXT_MARK, sizeof TBS_VER_EXT_MARK - 1).append(id, strlen(id));
    return;
  }
  char buf[2 * kSlot];
  if (tbs_version_ext_pname(buf, sizeof buf, name->c_str(), id) != 0)
    name->append("@@").append(id);
  else
    name->assign(buf);
}

// What an entry's shown name starts with under prefix: "" for ".", else
// the prefix ending in one slash ("a/." as "a/").
std::string shown_prefix(const char* prefix) {
  std::string pre = prefix ? prefix : "";
  if (pre == ".") pre.clear();
  if (pre.size() >= 2 && pre.compare(pre.size() - 2, 2, "/.") == 0) pre.pop_back();
  if (!pre.empty() && pre.back() != '/') pre += '/';
  return pre;
}

// An entry's version looked up and named ahead, many in one call
// (vob_ver_get_idstrs_by_oid): what print_info would ask for it itself.
struct VerName {
  bool have = false;
  uint32_t ver = 0;
  int status = 0;
  const char* id = nullptr;  // its name, when status is 0
};

// pre: shown_prefix(prefix) when the caller made it (once a directory).
int print_info(cmd_ls_args_t* a, bool snapshot, const char* prefix, vob_vob_h_t_struct* vob,
               const cmd_ls_ent_t* e, tbs_oid_t* oid, int32_t* mtype, std::string* display,
               std::string* notes, std::string* version, const VerName* named = nullptr,
               const std::string* pre = nullptr) {
  // Every form shows the entry's name first, with more after it.
  if (pre)
    display->assign(*pre).append(e->name);
  else
    display->assign(shown_prefix(prefix)).append(e->name);
  const bool short_form = a->format.form == CMD_FORMAT_SHORT;
  const bool co = e->flags & CMD_LS_CHECKED_OUT;
  const bool loaded = e->flags & CMD_LS_LOADED;
  *oid = e->oid;
  *mtype = e->mtype;
  std::vector<int> words;
  uint32_t ver = 0;
  if (named)
    ver = named->ver;
  else if (vob && !tbs_oid_is_null(&e->oid))
    vob_obj_oid_to_dbid(vob, &e->oid, &ver);
  auto idstr = [&](char* id) {
    if (!named) return vob_ver_get_idstr(vob, ver, kSlot, id);
    if (named->status == 0) strcpy(id, named->id);
    return named->status;
  };
  if (co && (e->kind == CMD_LS_KIND_ON_DISK || e->kind == CMD_LS_KIND_PRIVATE ||
             e->kind == CMD_LS_KIND_VERSION)) {
    vob_ckout_info_t info{};
    char id[kSlot];
    if (!ver || vob_ver_get_ckout_info(vob, ver, &info) != 0 || info.ver != ver) {
      words.push_back(W_DISPUTED);
      *mtype = CMD_MT_VIEW_PVT;
    } else {
      if (idstr(id) != 0) strcpy(id, "???");
      *version = id;
      if (!a->nxname) ext_name(display, id);
      char from[kSlot];
      if (!short_form && info.pred && vob_ver_get_idstr(vob, info.pred, sizeof from, from) == 0)
        *display += std::string(" from ") + from;
    }
  } else if (e->kind == CMD_LS_KIND_VERSION ||
             (e->kind == CMD_LS_KIND_ON_DISK && loaded && e->mtype != CMD_MT_SLINK)) {
    char id[kSlot];
    if (ver) {
      int st = idstr(id);
      if (st != 0) return st;
      *version = id;
      if (!a->nxname && !(e->flags & CMD_LS_IN_XNAMESPACE)) ext_name(display, id);
    }
  } else if (e->kind == CMD_LS_KIND_SLINK || (e->kind == CMD_LS_KIND_ON_DISK && loaded)) {
    if (!short_form && !a->nxname) {
      char text[kSlot] = "?";
      uint32_t sl = 0;
      if (!(vob && vob_obj_oid_to_dbid(vob, &e->match_oid, &sl) == 0 &&
            vob_slink_get_text(vob, sl, sizeof text, text) == 0))
        strcpy(text, "?");
      *display += std::string(" --> ") + text;
    }
  }
  if (e->flags & CMD_LS_NO_OID) *mtype = CMD_MT_VIEW_PVT;
  if (short_form) {
    notes->clear();
    return 0;
  }
  const bool present = e->flags & CMD_LS_PRESENT;
  if (snapshot && (e->match_mtype == 2 || e->match_mtype == 5) && e->kind != CMD_LS_KIND_VERSION &&
      !e->rule_text && !(e->flags & CMD_LS_IN_XNAMESPACE))
    words.push_back(W_SPECIAL);
  if (snapshot && e->kind != CMD_LS_KIND_ON_DISK && !loaded && !(e->flags & CMD_LS_NO_OID))
    words.push_back(W_NOT_LOADED);
  if (e->flags & CMD_LS_HARD_LINK) words.push_back(W_HARD_LINK);
  if (e->state == CMD_LS_ECLIPSED)
    words.push_back(co && e->kind == CMD_LS_KIND_VERSION   ? W_ECL_BY_CO
                    : co && e->kind == CMD_LS_KIND_PRIVATE ? W_CO_ECLIPSED
                                                           : W_ECLIPSED);
  const bool deleted = e->flags & CMD_LS_DELETED_VERSION;
  if (e->state == CMD_LS_NO_VERSION && !deleted) words.push_back(W_NO_VERSION);
  if (e->state == CMD_LS_ERROR) words.push_back(W_ERROR);
  if (e->state == CMD_LS_SELECTED && co && (e->flags & CMD_LS_NO_OID) && !loaded)
    words.push_back(W_CO_REMOVED);
  if (e->flags & CMD_LS_UNSTATABLE) words.push_back(W_UNSTATABLE);
  if (!co && (e->flags & CMD_LS_NO_OID) && e->kind != CMD_LS_KIND_ON_DISK &&
      e->kind != CMD_LS_KIND_PRIVATE)
    words.push_back(W_WHITE_OUT);
  if (loaded && !present && e->state != CMD_LS_ERROR && (e->state != CMD_LS_NO_VERSION || deleted))
    words.push_back(W_MISSING);
  if (loaded && e->kind == CMD_LS_KIND_ON_DISK && (e->flags & CMD_LS_HIJACKED)) {
    words.push_back(W_HIJACKED);
    if (e->flags & CMD_LS_NOCHECKOUT) words.push_back(W_NOCHECKOUT);
  }
  if (deleted) words.push_back(W_DELETED);
  if (e->kind != CMD_LS_KIND_ON_DISK && (e->flags & CMD_LS_OVERRIDDEN))
    words.push_back(W_OVERRIDDEN);
  std::stable_partition(words.begin(), words.end(),
                        [](int w) { return w == W_DISPUTED || w == W_NO_CR; });
  notes->clear();
  for (size_t i = 0; i < words.size(); i++) {
    if (i) *notes += ", ";
    *notes += kWords[words[i]];
  }
  return 0;
}

// Listing lines with their ends, many to a message: the text message
// hands a piece through whole, so a piece of lines prints as each line
// alone would (the text-and-line-end message prints the same).  A piece
// stays within what an output procedure's line buffer takes (a line
// longer than that goes alone, as before); it is flushed before anything
// else may print.
struct Lines {
  static constexpr size_t kPiece = 8000;
  // The lines waiting, text[0..used), room for a piece and its end.
  std::unique_ptr<char[]> text{new char[kPiece + 1]};
  size_t used = 0;
  std::string line;  // the line being made, its room reused

  void flush() {
    if (!used) return;
    text[used] = '\0';
    cmd__common(2, TBS_MSG_TEXT, text.get());
    used = 0;
  }
  // Room for a line of n bytes, its end included, after the lines before
  // it, as add() places one; null for a line longer than a piece (which
  // add() prints alone).  placed() once it is written.
  char* place(size_t n) {
    if (n > kPiece) return nullptr;
    if (used && used + n > kPiece) flush();
    char* at = text.get() + used;
    used += n;
    return at;
  }
  void placed() {
    if (used >= kPiece) flush();
  }
  // line, ended, after the lines before it.
  void add() {
    line.push_back('\n');
    if (used && used + line.size() > kPiece) flush();
    if (line.size() > kPiece) {
      cmd__common(2, TBS_MSG_TEXT, line.c_str());
      return;
    }
    memcpy(text.get() + used, line.data(), line.size());
    used += line.size();
    if (used >= kPiece) flush();
  }
  // Lines left by a non-local exit still print, as each did at once.
  ~Lines() {
    try {
      flush();
    } catch (...) {
    }
  }
};

// The spaces before the rule of a line w wide: the rule stands at column
// col, or at the next 16 past it when the line reaches it.
size_t rule_pad(size_t w, size_t col) {
  while (w >= col) col += 16;
  return col - w;
}

void append_rule(std::string* line, size_t col, const char* rule) {
  line->append(rule_pad(display_width(*line), col), ' ');
  line->append("Rule: ", 6).append(rule, strlen(rule));
}

void print_line(cmd_ls_args_t* a, const cmd_ls_ent_t* e, int32_t mtype, const std::string& display,
                const std::string& notes, Lines* out) {
  std::string& line = out->line;
  line.clear();
  if (a->format.form == CMD_FORMAT_SHORT) {
    line += display;
    out->add();
    return;
  }
  if (a->format.form == CMD_FORMAT_LONG) {
    int32_t m = mtype;
    if (e->kind == CMD_LS_KIND_ON_DISK && m == 0) m = CMD_MT_VIEW_PVT;
    const char* word = vob_utl_mtype_to_str(m);
    line = word ? word : "";
    size_t pad = line.size() < 21 ? 22 - line.size() : 1;
    line.append(pad, ' ');
  }
  line += display;
  if (!notes.empty()) line.append(" [", 2).append(notes).push_back(']');
  if (e->rule_text) append_rule(&line, a->format.form == CMD_FORMAT_LONG ? 60 : 55, e->rule_text);
  out->add();
}

// Whether the n bytes at s hold the extended-naming mark (for a short
// name memmem's setup costs more than the scan).
bool holds_mark(const char* s, size_t n) {
  constexpr size_t k = sizeof TBS_VER_EXT_MARK - 1;
  for (const char* at = s; static_cast<size_t>(s + n - at) >= k; at++) {
    at = static_cast<const char*>(
        memchr(at, TBS_VER_EXT_MARK[0], static_cast<size_t>(s + n - at) - k + 1));
    if (!at) return false;
    if (memcmp(at, TBS_VER_EXT_MARK, k) == 0) return true;
  }
  return false;
}

// The line of the commonest entry, a loaded version on disk named ahead,
// in a form other than short or long, made straight into the lines (what
// print_info and print_line make of it, without their general steps);
// false for any other entry, which they make.  pre: shown_prefix of the
// directory, pre_width its display width; pre_marked: whether it holds the
// extended-naming mark.  The line is sized first and written in place.
bool quick_line(const cmd_ls_args_t* a, const cmd_ls_ent_t* e, const VerName* named,
                const std::string& pre, size_t pre_width, bool pre_marked, Lines* out) {
  constexpr int32_t kUsual = CMD_LS_LOADED | CMD_LS_PRESENT;
  constexpr int32_t kOther = CMD_LS_CHECKED_OUT | CMD_LS_IN_XNAMESPACE | CMD_LS_HARD_LINK |
                             CMD_LS_DELETED_VERSION | CMD_LS_UNSTATABLE;
  if (a->format.form == CMD_FORMAT_SHORT || a->format.form == CMD_FORMAT_LONG || a->nxname ||
      !named || named->status != 0 || !named->ver || pre_marked || e->kind != CMD_LS_KIND_ON_DISK ||
      e->mtype == CMD_MT_SLINK || e->state != CMD_LS_SELECTED || (e->flags & kUsual) != kUsual ||
      (e->flags & kOther) || !e->rule_text)
    return false;
  constexpr size_t kMark = sizeof TBS_VER_EXT_MARK - 1;
  const size_t name_len = strlen(e->name);
  if (holds_mark(e->name, name_len)) return false;
  static constexpr char kHijacked[] = " [hijacked]";
  static constexpr char kHijackedNco[] = " [hijacked, nocheckout]";
  const char* note = "";
  size_t note_len = 0;
  if (e->flags & CMD_LS_HIJACKED) {
    const bool nco = e->flags & CMD_LS_NOCHECKOUT;
    note = nco ? kHijackedNco : kHijacked;
    note_len = nco ? sizeof kHijackedNco - 1 : sizeof kHijacked - 1;
  }
  const size_t id_len = strlen(named->id);
  const size_t rule_len = strlen(e->rule_text);
  // Widths add up: each byte that starts a character counts once.
  const size_t width = pre_width + display_width(e->name, name_len) + kMark +
                       display_width(named->id, id_len) + note_len;
  const size_t pad = rule_pad(width, 55);
  const size_t n = pre.size() + name_len + kMark + id_len + note_len + pad + 6 + rule_len + 1;
  char* p = out->place(n);
  if (!p) return false;
  auto put = [&p](const char* from, size_t len) {
    memcpy(p, from, len);
    p += len;
  };
  put(pre.data(), pre.size());
  put(e->name, name_len);
  put(TBS_VER_EXT_MARK, kMark);
  put(named->id, id_len);
  put(note, note_len);
  memset(p, ' ', pad);
  p += pad;
  put("Rule: ", 6);
  put(e->rule_text, rule_len);
  *p = '\n';
  out->placed();
  return true;
}

// Whether a record is printed (first) and descended into (second).
std::pair<bool, bool> filters(const cmd_ls_args_t* a, const cmd_ls_ent_t* e) {
  if (a->visible && !a->vob_only && e->kind != CMD_LS_KIND_ON_DISK) return {false, false};
  if (!a->dump && !a->vob_only && (e->flags & CMD_LS_CHECKED_OUT) &&
      e->kind == CMD_LS_KIND_VERSION && e->state != CMD_LS_SELECTED)
    return {false, false};
  bool loaded = e->flags & CMD_LS_LOADED;
  if (a->vob_only) {
    bool vob_kind = e->kind == CMD_LS_KIND_VERSION || e->kind == CMD_LS_KIND_SLINK || loaded;
    if (a->visible && !(e->flags & CMD_LS_PRESENT)) vob_kind = false;
    return {vob_kind, true};
  }
  if (a->view_only) {
    bool view_kind =
        e->kind == CMD_LS_KIND_PRIVATE || e->kind == CMD_LS_KIND_DO ||
        (e->flags & CMD_LS_HARD_LINK) ||
        (e->kind == CMD_LS_KIND_ON_DISK &&
         (!loaded || ((e->flags & CMD_LS_CHECKED_OUT) && e->file_type != VIEW_FTYPE_DIR)));
    return {view_kind, true};
  }
  return {true, true};
}

// The operand's view and the path its config-spec rules match the names of
// a directory version by: the part before the extended-naming suffix below
// the repository's root, then the names of the extended part.  The handle
// is null outside a view.
view_handle_t* xpn_view_and_path(const std::string& name, std::string* path) {
  const size_t mark = name.find(TBS_VER_EXT_MARK);
  const std::string head = name.substr(0, mark);
  view_handle_t* vh = nullptr;
  ws_handle_t* ws = nullptr;
  path->clear();
  if (ws_get_view_ext(head.c_str(), 0, &ws, &vh) == 0) {
    char rel[1024] = "";
    tbs_uuid_t rep, vu;
    tbs_oid_t o1, o2, o3;
    uint32_t mt = 0, ft = 0, fl = 0, rl = 0;
    if (view_ws_lookup_pn(head.c_str(), 0, 0, 1, &rep, &o1, &o2, &mt, &ft, &fl, &o3, &rl, &vu,
                          sizeof rel, rel) == 0) {
      const char* slash = strchr(rel, '/');
      *path = slash ? slash + 1 : "";
    }
    vob_xpn_step_t steps[64];
    char rest[1024];
    int n = 0;
    if (mark != std::string::npos &&
        vob_resolve_xpn(name.c_str(), sizeof rest, rest, 64, steps, &n, nullptr, nullptr) == 0)
      for (int i = 0; i < n; i++)
        if (steps[i].kind == VOB_XPN_NAME)
          *path += (path->empty() ? "" : "/") + std::string(rest + steps[i].off, steps[i].len);
  }
  if (ws) ws_free_handle(ws);
  return vh;
}

// The records of the names directory version ver holds (only `name` when
// given): each an element's version the view selects (or none), or a
// symbolic link, inside the namespace.
int dir_version_records(cmd_ls_args_t* a, vob_vob_h_t_struct* v, uint32_t ver, view_handle_t* vh,
                        const std::string& path, const char* name, bool case_sensitive,
                        cmd_ls_ent_t** ents, int* count) {
  *ents = nullptr;
  *count = 0;
  stg_area_t area = cmd__area(a->area);
  cmd_nsdir_entry_t* dents = nullptr;
  vob_mtype_t* kinds = nullptr;
  int n = 0;
  int st = cmd_utl_read_nsdir(v, ver, nullptr, 1, area, &dents, &kinds, &n);
  if (st != 0) return st;
  auto* out = static_cast<cmd_ls_ent_t*>(stg_alloc(area, sizeof(cmd_ls_ent_t) * (n + 1)));
  if (!out) return CMD_ST_NO_MEMORY;
  RuleTexts texts{};
  int k = 0;
  for (int i = 0; i < n; i++) {
    if (name && *name &&
        (case_sensitive ? strcmp(dents[i].name, name) != 0 : strcasecmp(dents[i].name, name) != 0))
      continue;
    cmd_ls_ent_t* e = &out[k++];
    memset(e, 0, sizeof *e);
    if (!(e->name = stg_area_strdup(area, dents[i].name))) return CMD_ST_NO_MEMORY;
    e->flags = CMD_LS_IN_XNAMESPACE;
    vob_mtype_t mk = kinds ? kinds[i] : 0;
    if (mk == CMD_MT_SLINK) {
      e->kind = CMD_LS_KIND_SLINK;
      e->state = CMD_LS_SELECTED;
      e->mtype = e->match_mtype = mk;
      vob_obj_get_oid(v, dents[i].dbid, &e->oid);
      e->match_oid = e->oid;
      continue;
    }
    e->kind = CMD_LS_KIND_VERSION;
    e->match_mtype = mk;
    vob_obj_get_oid(v, dents[i].dbid, &e->match_oid);
    e->file_type = mk == CMD_MT_NSDIR_ELEM ? VIEW_FTYPE_DIR : VIEW_FTYPE_REG;
    const std::string epath = path.empty() ? e->name : path + "/" + e->name;
    uint32_t sel = 0, rule = 0xFFFFFFFFu;
    vob_mtype_t vm = 0;
    if (vh &&
        view_spec_select_elem(vh, v, dents[i].dbid, epath.c_str(), mk == CMD_MT_NSDIR_ELEM, &sel,
                              &rule) == 0 &&
        sel && vob_obj_get_mtype(v, sel, &vm) == 0) {
      e->state = CMD_LS_SELECTED;
      e->mtype = vm;
      vob_obj_get_oid(v, sel, &e->oid);
      if (rule != 0xFFFFFFFFu) {
        e->rule = static_cast<int32_t>(rule) + 1;
        const char* t = a->format.form == CMD_FORMAT_SHORT
                            ? nullptr
                            : texts.get(vh, rule, a->format.form == CMD_FORMAT_LONG);
        if (t && !(e->rule_text = stg_area_strdup(area, t))) return CMD_ST_NO_MEMORY;
      }
    } else {
      e->state = CMD_LS_NO_VERSION;
      e->mtype = mk;
      e->oid = e->match_oid;
    }
  }
  if (name && *name && k == 0) return CMD_ST_NOT_FOUND;
  std::stable_sort(out, out + k, NameLess{case_sensitive});
  *ents = out;
  *count = k;
  return 0;
}

struct Lister {
  cmd_ls_args_t* a;
  view_handle_t* view = nullptr;
  vob_vob_h_t_struct* vob = nullptr;
  RuleTexts rules{};  // of `view`
  bool snapshot = true;
  bool failed = false;
  bool pages = false;          // vob_ob_listing_pages on (once the cache exists)
  ReadAhead* ahead = nullptr;  // a recursive listing's reads of its next directory

  // The versions of the next entries to print, named in one call a batch
  // instead of six engine calls an entry.
  std::vector<VerName> named = std::vector<VerName>(kNamedAhead);
  std::vector<char> names{};
  // The batch's asks and answers, their room kept from batch to batch.
  std::vector<tbs_oid_t> oids{};
  std::vector<int> at{};
  std::vector<uint32_t> vers{};
  std::vector<int> sts{};

  ~Lister() {
    if (pages) vob_ob_listing_pages(0);
  }

  void name_ahead(const cmd_ls_ent_t* ents, int count) {
    // Only the batch's own slots are read.
    std::fill(named.begin(), named.begin() + count, VerName{});
    if (!vob) return;
    oids.clear();
    at.clear();
    for (int i = 0; i < count; i++) {
      const cmd_ls_ent_t* e = &ents[i];
      if (!filters(a, e).first || tbs_oid_is_null(&e->oid) || e->mtype == CMD_MT_SLINK) continue;
      oids.push_back(e->oid);
      at.push_back(i);
    }
    if (oids.empty()) return;
    // Grown only: every slot asked is written by the call.
    if (names.size() < oids.size() * kNameSlot) names.resize(oids.size() * kNameSlot);
    if (vers.size() < oids.size()) {
      vers.resize(oids.size());
      sts.resize(oids.size());
    }
    if (vob_ver_get_idstrs_by_oid(vob, static_cast<int>(oids.size()), oids.data(), vers.data(),
                                  sts.data(), kNameSlot, names.data()) != 0)
      return;
    // A name that did not fit the smaller slot, or any failure, is asked
    // again by print_info as before.
    for (size_t k = 0; k < at.size(); k++)
      if (vers[k] && sts[k] == 0)
        named[static_cast<size_t>(at[k])] = {true, vers[k], 0, names.data() + k * kNameSlot};
  }

  // Lists one directory (only `name` when given); recurses with -recurse.
  // after: the directories a recursive listing lists after this one's
  // tree, read ahead while this one is printed.
  int list(const std::string& dir_pname, const std::string& shown_dir, const char* name,
           int ns_flag, bool heading, const std::vector<std::string>& after = {}) {
    std::vector<std::string> subdirs;
    int st = list_entries(dir_pname, shown_dir, name, ns_flag, heading, after, subdirs);
    if (st != 0) return st;
    for (size_t k = 0; k < subdirs.size(); k++) {
      const std::string& s = subdirs[k];
      const std::vector<std::string> then =
          ahead ? next_dirs(dir_pname, subdirs, after, k + 1) : std::vector<std::string>{};
      if (list(dir_pname + "/" + s, join_dir(shown_dir, s), nullptr, 0, true, then) != 0)
        failed = true;
    }
    return 0;
  }

  // The directories listed after subdirs[from - 1]: the rest of subdirs,
  // then those after this directory's tree.
  static std::vector<std::string> next_dirs(const std::string& dir_pname,
                                            const std::vector<std::string>& subdirs,
                                            const std::vector<std::string>& after, size_t from) {
    std::vector<std::string> v;
    for (size_t k = from; k < subdirs.size() && v.size() < ReadAhead::kDirs; k++)
      v.push_back(dir_pname + "/" + subdirs[k]);
    for (size_t k = 0; k < after.size() && v.size() < ReadAhead::kDirs; k++) v.push_back(after[k]);
    return v;
  }

  // list's work on the directory itself, its folders to descend into left
  // in subdirs: out of line, so that the handle and the lines' state of
  // each level are gone before the level below is listed (a deep chain of
  // folders would otherwise hold them all on the stack).
  __attribute__((noinline)) int list_entries(const std::string& dir_pname,
                                             const std::string& shown_dir, const char* name,
                                             int ns_flag, bool heading,
                                             const std::vector<std::string>& after,
                                             std::vector<std::string>& subdirs) {
    view_fhandle_t fh;
    std::vector<RawEntry> read;
    ReadAhead::Made made;
    bool have = ahead && !(name && *name) && ahead->take(dir_pname, &fh, &read, &made);
    if (made.area && ns_flag) {
      // Made outside the namespace: made again here.
      stg_free_area(made.area);
      made = {};
      have = false;
    }
    int st = have ? 0 : view_get_fhandle(dir_pname.c_str(), 1, &fh);
    if (st != 0) {
      cmd__common(IMSG_ERROR, TBS_MSG_STAT,
                  (name && *name ? join_dir(shown_dir, name) : dir_pname).c_str(),
                  view_last_error());
      return kFailed;
    }
    stg_area_t area = made.area;
    cmd_ls_ent_t* ents = made.ents;
    int n = made.count;
    if (!area) {
      stg_area_t saved = a->area;
      area = stg_create_area(0);
      if (!area) return CMD_ST_NO_MEMORY;
      a->area = area;
      st = list_from_dir(a, view, &rules, true, dir_pname, &fh, ns_flag, name, &ents, &n,
                         have ? &read : nullptr);
      a->area = saved;
    }
    if (st != 0) {
      stg_free_area(area);
      if (st == CMD_ST_NOT_FOUND) {
        cmd__common(IMSG_ERROR, TBS_MSG_STAT, join_dir(shown_dir, name).c_str(), strerror(ENOENT));
        return kFailed;
      }
      return st;
    }
    if (heading && a->format.form == CMD_FORMAT_LONG) {
      cmd__common(2, TBS_MSG_NEWLINE);
      cmd__msg(MSG_DIR_HEADING, shown_dir.c_str());
    }
    if (a->recurse && (!name || !*name)) subdirs = subdir_names(a, ents, n);
    if (ahead && !have && !subdirs.empty()) ahead->note_below(dir_pname, fh, ents, n);
    // The directories listed next: these folders, then those after this one.
    if (ahead) ahead->plan(next_dirs(dir_pname, subdirs, after, 0));
    {
      // Kept across the entries, so that their room is reused; gone before
      // the folders below are listed, so a deep chain holds none of them.
      std::string display, notes, version;
      const std::string pre = shown_prefix(shown_dir.c_str());
      const bool pre_marked = pre.find(TBS_VER_EXT_MARK) != std::string::npos;
      const size_t pre_width = display_width(pre);
      Lines lines;
      for (int i = 0; i < n; i++) {
        if (i % kNamedAhead == 0) {
          lines.flush();
          name_ahead(ents + i, std::min(n - i, kNamedAhead));
        }
        const cmd_ls_ent_t* e = &ents[i];
        if (filters(a, e).first) {
          tbs_oid_t oid;
          int32_t mtype = 0;
          version.clear();
          const VerName& got = named[static_cast<size_t>(i % kNamedAhead)];
          const VerName* ahead = got.have ? &got : nullptr;
          // Lines wait only while nothing is asked of the repository, which
          // may report: a version named ahead, or an entry it knows nothing of.
          const bool loaded = e->flags & CMD_LS_LOADED;
          const bool offline =
              !(e->flags & CMD_LS_CHECKED_OUT) &&
              (ahead || (!loaded && tbs_oid_is_null(&e->oid) && e->kind != CMD_LS_KIND_VERSION &&
                         e->kind != CMD_LS_KIND_SLINK));
          if (!offline) lines.flush();
          if (quick_line(a, e, ahead, pre, pre_width, pre_marked, &lines)) continue;
          int pst = print_info(a, snapshot, shown_dir.c_str(), vob, e, &oid, &mtype, &display,
                               &notes, &version, ahead, &pre);
          if (pst != 0)
            failed = true;
          else
            print_line(a, e, mtype, display, notes, &lines);
        }
      }
      lines.flush();
    }
    stg_free_area(area);
    return 0;
  }

  // A directory version named in extended form ("d@@/main/3"): the names
  // it holds, read from the repository (no view loads them), each shown
  // inside the namespace without a version extension, with the rule by
  // which the operand's view would select its version; -recurse descends
  // into the directory versions so selected.  1002 when the name is no
  // directory version.
  int list_dir_version(const std::string& name) {
    vob_vob_h_t_struct* v = nullptr;
    uint32_t ver = 0;
    vob_mtype_t m = 0;
    if (vob_resolve_l_vob_obj(name.c_str(), 1, &v, &ver) != 0 ||
        vob_obj_get_mtype(v, ver, &m) != 0 || m != CMD_MT_NSDIR_VERSION)
      return CMD_ST_NOT_FOUND;
    if (a->directory) {
      put_version_line(m, name, nullptr);
      return 0;
    }
    std::string path;
    view_handle_t* vh = xpn_view_and_path(name, &path);
    int st = list_version_entries(v, ver, name, vh, path, false);
    if (vh) view_free_handle(vh);
    return st;
  }

  void put_version_line(vob_mtype_t kind, const std::string& display, const char* rule) {
    std::string line;
    if (a->format.form == CMD_FORMAT_LONG) {
      const char* word = vob_utl_mtype_to_str(kind);
      line = word ? word : "";
      line.append(line.size() < 21 ? 22 - line.size() : 1, ' ');
    }
    line += display;
    if (rule && a->format.form != CMD_FORMAT_SHORT) {
      size_t col = a->format.form == CMD_FORMAT_LONG ? 60 : 55;
      size_t w = display_width(line);
      while (w >= col) col += 16;
      line.append(col - w, ' ');
      line += std::string("Rule: ") + rule;
    }
    cmd__common(2, TBS_MSG_TEXT_LINE, line.c_str());
  }

  // The names directory version ver holds, shown under prefix.
  int list_version_entries(vob_vob_h_t_struct* v, uint32_t ver, std::string prefix,
                           view_handle_t* vh, const std::string& path, bool heading) {
    const bool short_form = a->format.form == CMD_FORMAT_SHORT;
    stg_area_t saved = a->area;
    stg_area_t area = stg_create_area(0);
    if (!area) return CMD_ST_NO_MEMORY;
    a->area = area;
    cmd_ls_ent_t* ents = nullptr;
    int count = 0;
    int st = dir_version_records(a, v, ver, vh, path, nullptr, true, &ents, &count);
    a->area = saved;
    if (st != 0) {
      cmd__common(IMSG_ERROR, TBS_MSG_STAT, prefix.c_str(), tbs_strerror(st));
      stg_free_area(area);
      return kFailed;
    }
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    if (heading && a->format.form == CMD_FORMAT_LONG) {
      cmd__common(2, TBS_MSG_NEWLINE);
      cmd__msg(MSG_DIR_HEADING, prefix.c_str());
    }
    struct Sub {
      std::string name, path;
      uint32_t ver;
    };
    std::vector<Sub> subs;
    for (int i = 0; i < count; i++) {
      const cmd_ls_ent_t& e = ents[i];
      std::string display = prefix + "/" + e.name;
      char text[4096];
      uint32_t obj = 0;
      if (e.kind == CMD_LS_KIND_SLINK && !short_form && !a->nxname)
        display +=
            std::string(" --> ") + (vob_obj_oid_to_dbid(v, &e.match_oid, &obj) == 0 &&
                                            vob_slink_get_text(v, obj, sizeof text, text) == 0
                                        ? text
                                        : "?");
      put_version_line(e.mtype, display, e.rule_text);
      if (a->recurse && e.match_mtype == CMD_MT_NSDIR_ELEM && e.state == CMD_LS_SELECTED &&
          vob_obj_oid_to_dbid(v, &e.oid, &obj) == 0)
        subs.push_back({display, path.empty() ? e.name : path + "/" + e.name, obj});
    }
    stg_free_area(area);
    bool bad = false;
    for (const auto& sub : subs)
      if (list_version_entries(v, sub.ver, sub.name, vh, sub.path, true) != 0) bad = true;
    return bad ? kFailed : 0;
  }

  int operand(const char* op) {
    std::string name = op && *op ? op : ".";
    if (name.find("@@") != std::string::npos) {
      int st = list_dir_version(name);
      if (st != CMD_ST_NOT_FOUND) return st;
    }
    char dir[kSlot], leaf[256];
    uint32_t dbid = 0, elem = 0;
    vob_mtype_t kind = 0;
    int ext = 0;
    int st = cmd_resolve_pname_for_ls(name.c_str(), nullptr, nullptr, a->directory, nullptr, 0,
                                      &view, &vob, &dbid, &elem, &kind, &ext, sizeof dir, dir,
                                      sizeof leaf, leaf);
    if (st != 0 && st != CMD_ST_NOT_FOUND) return kFailed;
    if (!view) return kFailed;
    // The repository is open now, so its page cache exists to be grown.
    // The naming finds nearly every record beside the last one and few by
    // their keys, so a cache of kListingPages holds what it comes back to;
    // a larger one only held more of the record pages streaming past (256
    // spared a 20,000-file listing 2 % of the bytes it read, for 1.4 MB).
    if (a->recurse && vob && !pages) {
      vob_ob_listing_pages_sized(1, kListingPages);
      pages = true;
    }
    // Only a name with the extended-naming suffix lists an element's
    // namespace.
    ext = ext && name.find("@@") != std::string::npos;
    std::string d = dir, l = leaf;
    // Its thread is started by the first directory with one to follow and
    // done before the view's handle goes.
    std::optional<ReadAhead> reads;
    if (a->recurse) ahead = &reads.emplace(a, view);
    struct Done {
      ReadAhead*& at;
      ~Done() { at = nullptr; }
    } done{ahead};
    if (l == ".") {
      // The directory itself: its entry in its parent.
      char pd[kSlot], pl[256];
      char abs[kSlot];
      if (fileutl_absobjpn(d.c_str(), abs, sizeof abs) == 0 &&
          fileutl_strip_leaf(abs, pd, sizeof pd, pl, sizeof pl) == 0) {
        return list(pd[0] ? pd : "/", d, pl, ext, false);
      }
    }
    return list(d, d, l.empty() ? nullptr : l.c_str(), ext, false);
  }

  int run() {
    int count = a->pnames.count;
    for (int i = 0; i < (count ? count : 1); i++) {
      const char* op = count ? a->pnames.vec[i] : ".";
      if (operand(op) != 0) failed = true;
      if (view) {
        view_free_handle(view);
        view = nullptr;
      }
      rules.texts.clear();
    }
    return failed ? kFailed : 0;
  }
};

}  // namespace

namespace {

// cmd_ls_get_list_ext for a name through a directory version; 1003 when
// the name is none (the view's listing takes it then).
int list_in_dir_version(cmd_ls_args_t* args, const char* pname, bool case_sensitive, char* dir,
                        vob_vob_h_t_struct** vob, cmd_ls_ent_t** ents, int* count) {
  constexpr int kNotOurs = CMD_ST_NOT_FOUND + 1;
  std::string whole = pname;
  while (whole.size() > 1 && whole.back() == '/') whole.pop_back();
  vob_vob_h_t_struct* v = nullptr;
  uint32_t obj = 0;
  vob_mtype_t m = 0;
  std::string dir_name = whole, leaf;
  bool is_dir_version = vob_resolve_l_vob_obj(whole.c_str(), 1, &v, &obj) == 0 &&
                        vob_obj_get_mtype(v, obj, &m) == 0 && m == CMD_MT_NSDIR_VERSION;
  if (!is_dir_version || args->directory) {
    // The named entry of the directory version that holds it.
    const size_t slash = whole.rfind('/');
    const size_t mark = whole.find(TBS_VER_EXT_MARK);
    if (slash == std::string::npos || slash < mark + 2) return kNotOurs;
    dir_name = whole.substr(0, slash);
    leaf = whole.substr(slash + 1);
    if (vob_resolve_l_vob_obj(dir_name.c_str(), 1, &v, &obj) != 0 ||
        vob_obj_get_mtype(v, obj, &m) != 0 || m != CMD_MT_NSDIR_VERSION)
      return kNotOurs;
  }
  if (dir_name.size() >= kSlot) return CMD_ST_FAIL;
  strcpy(dir, dir_name.c_str());
  *vob = v;
  std::string path;
  view_handle_t* vh = xpn_view_and_path(dir_name, &path);
  int st = dir_version_records(args, v, obj, vh, path, leaf.empty() ? nullptr : leaf.c_str(),
                               case_sensitive, ents, count);
  if (vh) view_free_handle(vh);
  return st;
}

}  // namespace

extern "C" {

int cmd_ls(cmd_ls_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_ls", "lib/cmd/cmd_ls");
  clp_push_cmd("cmd_ls");
  cmd__listing_hold hold;
  Lister l{args};
  int rc = l.run();
  vob_ob_end_reads();
  clp_pop_cmd();
  return rc;
}

int cmd_ls_get_list(cmd_ls_args_t* args, const char* pname, char* dir, vob_vob_h_t_struct** vob,
                    cmd_ls_ent_t** ents, int* count) {
  return cmd_ls_get_list_ext(args, pname, 0, 0, dir, vob, ents, count);
}

int cmd_ls_get_list_ext(cmd_ls_args_t* args, const char* pname, int resolve_opt, int case_sensitive,
                        char* dir, vob_vob_h_t_struct** vob, cmd_ls_ent_t** ents, int* count) {
  if (!args || !pname || !dir || !vob || !ents || !count || !cmd__area_ok(args->area))
    return CMD_INT_ERROR("cmd_ls_get_list_ext", "lib/cmd/cmd_ls");
  *ents = nullptr;
  *count = 0;
  if (strstr(pname, TBS_VER_EXT_MARK)) {
    // A directory version (its names), or a name in one: read from the
    // repository, as ls lists them.
    int st = list_in_dir_version(args, pname, case_sensitive != 0, dir, vob, ents, count);
    if (st != CMD_ST_NOT_FOUND + 1) return st;
  }
  view_handle_t* view = nullptr;
  uint32_t dbid = 0, elem = 0;
  vob_mtype_t kind = 0;
  int ext = 0;
  char leaf[256];
  int st = cmd_resolve_pname_for_ls(*pname ? pname : ".", nullptr, nullptr, args->directory,
                                    nullptr, resolve_opt, &view, vob, &dbid, &elem, &kind, &ext,
                                    kSlot, dir, sizeof leaf, leaf);
  if (st == CMD_ST_NOT_FOUND && view) {
    // A name the repository does not know may still be a view-private file.
    st = 0;
  }
  if (st != 0 || !view) {
    if (view) view_free_handle(view);
    return st ? st : kFailed;
  }
  ext = ext && strstr(pname, "@@") != nullptr;
  view_fhandle_t fh;
  st = view_get_fhandle(dir, 1, &fh);
  if (st == 0)
    st = list_from_dir(args, view, nullptr, case_sensitive != 0, dir, &fh, ext, leaf, ents, count);
  view_free_handle(view);
  return st;
}

int cmd_ls_get_list_from_dir(cmd_ls_args_t* args, view_handle_t* view, const char* dir_pname,
                             const view_fhandle_t* dir, int case_sensitive, const char* name,
                             cmd_ls_ent_t** ents, int* count) {
  return cmd_ls_get_list_from_dir_ext(args, view, nullptr, case_sensitive, dir_pname, nullptr, dir,
                                      0, name, ents, count);
}

int cmd_ls_get_list_from_dir_ext(cmd_ls_args_t* args, view_handle_t* view, ws_handle_t*,
                                 int case_sensitive, const char* dir_pname, const char*,
                                 const view_fhandle_t* dir, int ns_flag, const char* name,
                                 cmd_ls_ent_t** ents, int* count) {
  if (!args || !view || !dir_pname || !dir || !ents || !count || !cmd__area_ok(args->area))
    return CMD_INT_ERROR("cmd_ls_get_list_from_dir_ext", "lib/cmd/cmd_ls");
  return list_from_dir(args, view, nullptr, case_sensitive != 0, dir_pname, dir, ns_flag, name,
                       ents, count);
}

int cmd_ls_get_ent_print_info(cmd_ls_args_t* args, vob_vob_h_t_struct* vob, const char* prefix,
                              const cmd_ls_ent_t* ent, tbs_oid_t* oid, int32_t* mtype,
                              char* display, char* annotations, char* version) {
  return cmd_ls_get_ent_print_info_ext(args, 0, prefix, vob, ent, oid, mtype, display, annotations,
                                       version);
}

int cmd_ls_get_ent_print_info_ext(cmd_ls_args_t* args, int snapshot, const char* prefix,
                                  vob_vob_h_t_struct* vob, const cmd_ls_ent_t* ent, tbs_oid_t* oid,
                                  int32_t* mtype, char* display, char* annotations, char* version) {
  if (!args || !ent || !oid || !mtype || !display)
    return CMD_INT_ERROR("cmd_ls_get_ent_print_info_ext", "lib/cmd/cmd_ls");
  std::string d, n, v;
  int st = print_info(args, snapshot != 0, prefix, vob, ent, oid, mtype, &d, &n, &v);
  if (st != 0) return st;
  cmd__put(d, kSlot, display);
  if (annotations) cmd__put(n, kSlot, annotations);
  if (version) cmd__put(v, kSlot, version);
  return 0;
}

}  // extern "C"
