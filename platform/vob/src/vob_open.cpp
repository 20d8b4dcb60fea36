// vob_open.cpp - creating, registering, opening and removing repositories,
// the process table of open handles, and what a repository says about
// itself (tag, identifiers, kind, feature level, well-known objects).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ks/credutl.h"
#include "ks/imsg.h"
#include "db/db_ctrl.h"
#include "db/db_vob.h"
#include "os/file.h"
#include "os/replace.h"
#include "os/watch.h"
#include "tbs/product.h"
#include "vob/vob_replica.h"
#include "vob_int.h"
#include "xdr2/rgy.h"

namespace fs = std::filesystem;

namespace {

// Handles stay valid for the life of the process: the table only grows.
std::vector<std::unique_ptr<vob_vob_h_t_struct>>& table() {
  static std::vector<std::unique_ptr<vob_vob_h_t_struct>> t;
  return t;
}

std::string canonical(const std::string& path) {
  // A path that resolves is its real name, as the standard path calls give
  // it; they answer the rest only, as their code pages cost every command.
  std::string s;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    s = real;
    free(real);
  } else {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
    s = ec ? path : p.string();
  }
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string this_host() {
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  return host;
}

// A field of the first registry entry of a class found by a UUID field.
int rgy_field_by_uuid(int32_t cls, int32_t key, const tbs_uuid_t* uuid, int32_t field,
                      std::string* out) {
  char buf[1100];
  int32_t st =
      rgy_getstring_by_uuid(cls, nullptr, nullptr, key, uuid, field, sizeof buf, buf, nullptr);
  if (st == RGY_ST_NOT_FOUND) return VOB_ST_NOT_FOUND;
  if (st != 0) return VOB_ST_FAIL;
  *out = buf;
  return 0;
}

// A tag naming a replica: its name by its place in the names' list (the
// text is kept once), kNoName for a tag without one.
constexpr uint32_t kNoName = UINT32_MAX;
struct tag_ref {
  uint32_t name;
  tbs_uuid_t replica;
};

// The tags a look-up needs.  kAll: every tag (listings, creation and
// removal).  kName: those that may answer for one name, the name itself
// and each leading part of it that ends before a '/'.  kPath: those that
// may hold a copy area's repository along one absolute path: a run of it
// from a '/' to a '/' or its end, or a tag whose last component is one of
// its components.  A tag without a name is kept for every scope.
enum { kAll = 0, kName = 1, kPath = 2 };
struct tag_want {
  int kind = kAll;
  std::string_view text;
};

// Which names a read keeps for a look-up: for a path, the runs of it and
// its components kept in sets, so that each of a registry's many names
// costs one look-up.  It keeps its own copy of the text it was made for.
class tag_filter {
 public:
  explicit tag_filter(const tag_want& want) : kind_(want.kind), text_(want.text) {
    if (kind_ != kPath) return;
    constexpr size_t npos = std::string_view::npos;
    const std::string_view p = text_;
    for (size_t i = p.find('/'); i != npos; i = p.find('/', i + 1)) {
      for (size_t e = p.find('/', i + 1);; e = p.find('/', e + 1)) {
        runs_.insert(p.substr(i, e == npos ? e : e - i));
        if (e == npos) break;
      }
      size_t next = p.find('/', i + 1);
      std::string_view comp = p.substr(i + 1, next == npos ? next : next - i - 1);
      if (!comp.empty()) {
        comps_.insert(comp);
        comp_lengths_ |= length_bit(comp.size());
      }
    }
  }
  tag_filter(const tag_filter&) = delete;
  tag_filter& operator=(const tag_filter&) = delete;
  bool operator()(std::string_view name) const { return keeps(name, name.find_last_of('/')); }
  // The same for a name whose last '/' is at slash (npos: none).
  bool keeps(std::string_view name, size_t slash) const {
    if (kind_ == kAll || name.empty()) return true;
    const std::string_view s = text_;
    if (kind_ == kName)
      return s.size() >= name.size() && s.compare(0, name.size(), name) == 0 &&
             (s.size() == name.size() || s[name.size()] == '/');
    // A run of the path that does not end in '/' ends in one of its
    // components: the runs need looking at only for the others.
    if (slash == std::string_view::npos) return false;
    if (slash + 1 == name.size()) return runs_.count(name) != 0;
    // Most names end in a component of a length none of the path's has.
    const std::string_view end = name.substr(slash + 1);
    return (comp_lengths_ & length_bit(end.size())) && comps_.count(end) != 0;
  }
  int kind() const { return kind_; }
  const std::string& text() const { return text_; }
  bool has_comp(std::string_view c) const { return comps_.count(c) != 0; }

 private:
  // Bit n: a component of n bytes (bit 63: one of 63 or more).
  static uint64_t length_bit(size_t n) { return uint64_t(1) << (n < 63 ? n : 63); }
  int kind_;
  std::string text_;
  std::unordered_set<std::string_view> runs_, comps_;
  uint64_t comp_lengths_ = 0;
};

// Whether any name of a read may end in a component (the part after its
// last '/', or the whole name without one): two bits of a hash each, set
// for every name walked, so that a look-up along another path can tell the
// tags it needs were all kept.
constexpr size_t kEndBits = size_t(1) << 17;
uint64_t end_hash(std::string_view s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}
std::string_view end_of(std::string_view name) {
  size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}
void note_end(std::vector<uint64_t>* bits, std::string_view end) {
  const uint64_t h = end_hash(end);
  for (uint64_t b : {h % kEndBits, (h >> 32) % kEndBits})
    (*bits)[b / 64] |= uint64_t(1) << (b % 64);
}
bool may_end(const std::vector<uint64_t>& bits, std::string_view end) {
  const uint64_t h = end_hash(end);
  for (uint64_t b : {h % kEndBits, (h >> 32) % kEndBits})
    if (!(bits[b / 64] & (uint64_t(1) << (b % 64)))) return false;
  return true;
}

// The tags read under a hold of the change stamps (os_watch_hold): one
// command resolving thousands of names reads the registry's tags once.
// Between holds they stand while the registry's change stamp stays
// (rgy_change_stamp), or while the tag class's file is the one read (a
// writer renames a new file in or appends, so either moves its identity).
// A change of the registry by this library drops them.
struct held_tags {
  bool read = false;
  // What the read kept: every tag (none), or those that may answer for
  // one name or path, with the ends of every name walked.
  std::unique_ptr<const tag_filter> kept;
  std::vector<uint64_t> ends;
  uint64_t hold = 0;
  bool stamped = false;
  uint64_t stamp = 0;
  bool filed = false;
  rgy_file_id_t file{};
  std::vector<tag_ref> tags;  // those naming a replica
  std::shared_ptr<const vob__tag_names_t> names;
  // The storage of the replica last opened under the same hold, stamp or
  // object class file.
  bool has_path = false;
  tbs_uuid_t replica{};
  bool path_filed = false;
  rgy_file_id_t path_file{};
  std::string path;
};
// Per thread, as the holds are.
held_tags& tag_memo() {
  thread_local held_tags m;
  return m;
}
void forget_tags() {
  tag_memo() = held_tags{};
}

// Whether the memo's tags answer the look-up as every tag would.  A name
// the memo did not keep is answered when no name walked ends as it does;
// a path, when that holds for each of its components (and it has no empty
// one, whose runs end in '/').  A name is answered too by a memo that kept
// it with an entry naming a replica (the first such entry answers).
bool answers(const held_tags& m, const tag_want& want) {
  if (!m.kept || m.kept->kind() == kAll) return true;
  if (want.kind == kAll) return false;
  const tag_filter& kept = *m.kept;
  auto absent_or_kept = [&](std::string_view x) {
    if (kept(x)) return true;
    if (kept.kind() != kPath) return false;
    std::string_view end = end_of(x);
    return !end.empty() && !may_end(m.ends, end);
  };
  const std::string_view n = want.text;
  if (want.kind == kPath) {
    if (kept.kind() == kPath && kept.text() == n) return true;
    if (kept.kind() != kPath || n.find("//") != std::string_view::npos ||
        (!n.empty() && n.back() == '/'))
      return false;
    for (size_t i = n.find('/'); i != std::string_view::npos; i = n.find('/', i + 1)) {
      size_t next = n.find('/', i + 1);
      std::string_view comp = n.substr(i + 1, next == std::string_view::npos ? next : next - i - 1);
      if (!comp.empty() && !kept.has_comp(comp) && may_end(m.ends, comp)) return false;
    }
    return true;
  }
  if (!absent_or_kept(n)) return false;
  for (const tag_ref& t : m.tags)
    if (t.name != kNoName && m.names->name(t.name) == n) return true;
  for (size_t k = n.find('/'); k != std::string_view::npos; k = n.find('/', k + 1))
    if (!absent_or_kept(n.substr(0, k))) return false;
  return true;
}

// Reads for one name or path a thread makes before it reads every tag: a
// command naming one file needs a few tags of a large registry; one naming
// more reads them all once, as it did.
constexpr int kNarrowReads = 1;
thread_local int narrow_reads = 0;

// What a kept answer of the registry is checked against, taken before any
// read that may refill it: the hold, the change stamp and the identity of
// the class file the answer comes from.  The identity (a status of the
// file) is taken only when the hold and stamp leave the answer open.
struct rgy_now {
  explicit rgy_now(int32_t c)
      : cls(c), hold(os_watch_held()), stamped(rgy_change_stamp(&stamp) == 0) {}
  bool file_known() {
    if (!asked) {
      asked = true;
      filed = rgy_class_file_id(cls, &file) == 0;
    }
    return filed;
  }
  int32_t cls;
  uint64_t hold;
  uint64_t stamp = 0;
  bool stamped;
  rgy_file_id_t file{};
  bool asked = false, filed = false;
};

// Whether the memo's tags stand now: for the hold (when by_hold), the
// change stamp (when by_stamp) or the file identity (likewise).
bool memo_holds(const held_tags& memo, rgy_now& now, bool by_hold, bool by_stamp = true) {
  return memo.read &&
         ((by_hold && now.hold && memo.hold == now.hold) ||
          (by_stamp && now.stamped && memo.stamped && memo.stamp == now.stamp) ||
          (by_stamp && memo.filed && now.file_known() && rgy_same_file_id(&memo.file, &now.file)));
}

// What the registry's walk of the tags asks of each entry it reads: its
// name's end is noted, and only an entry the read keeps is handed out.
struct tag_walk {
  held_tags* m;
  const tag_filter* kept;
};
int32_t name_wanted(const tag_walk& w, std::string_view name) {
  const size_t slash = name.find_last_of('/');
  if (!name.empty() && w.kept->kind() != kAll)
    note_end(&w.m->ends, slash == std::string_view::npos ? name : name.substr(slash + 1));
  return w.kept->keeps(name, slash) ? 1 : 0;
}
int32_t tag_wanted(rgy_entry_t entry, void* arg) {
  const char* text = nullptr;
  if (rgy_getstring_from_entry_const(entry, RGY_F_NAME, &text) != 0) return 0;
  return name_wanted(*static_cast<const tag_walk*>(arg), text);
}
// The same asked of a name as the tag file holds it, before its line is
// parsed: most lines of a large registry are passed over unparsed.
int32_t tag_text_wanted(const char* text, size_t n, void* arg) {
  return name_wanted(*static_cast<const tag_walk*>(arg), std::string_view(text, n));
}

// Every tag entry into *m, with the hold, stamp and file identity taken
// before the read (so that a change during it reads again).
void read_tags(held_tags* m, rgy_now& now, const tag_want& want = {}) {
  now.file_known();
  *m = held_tags{};
  auto names = std::make_shared<vob__tag_names_t>();
  auto filter = std::make_unique<const tag_filter>(want);
  const tag_filter& kept = *filter;
  if (want.kind != kAll) m->ends.assign(kEndBits / 64, 0);
  rgy_cursor_t cursor = 0;
  bool whole = true;
  tag_walk walk{m, &kept};
  for (;;) {
    rgy_entry_t entries[32];
    int32_t n = 0;
    // Only the two fields kept are taken from each entry, and only the
    // entries kept are handed out.
    if (rgy_get_entry_fields_if_text(RGY_CLASS_VOB_TAG, nullptr, nullptr,
                                     (1u << RGY_F_NAME) | (1u << RGY_F_REPLICA_UUID), RGY_F_NAME,
                                     want.kind == kAll ? nullptr : tag_text_wanted, tag_wanted,
                                     &walk, &cursor, 32, entries, &n) != 0) {
      whole = false;  // read again next time, as before
      break;
    }
    for (int i = 0; i < n; i++) {
      const char* name = nullptr;
      tbs_uuid_t r{};
      rgy_getstring_from_entry_const(entries[i], RGY_F_NAME, &name);
      uint32_t at = kNoName;
      if (*name) {
        at = static_cast<uint32_t>(names->size());
        names->add(name);
      }
      if (rgy_getuuid_from_entry(entries[i], RGY_F_REPLICA_UUID, &r) == 0)
        m->tags.push_back({at, r});
      rgy_delete_entry(&entries[i]);
    }
    // A batch may hand out none of the entries it read.
    if (cursor == 0) break;
  }
  if (cursor) rgy_close_cursor(&cursor);
  m->names = std::move(names);
  if (want.kind != kAll) m->kept = std::move(filter);
  m->read = whole;
  m->hold = whole ? now.hold : 0;
  m->stamped = whole && now.stamped;
  m->stamp = now.stamp;
  m->filed = whole && now.filed;
  m->file = now.file;
}

// The tags as a name look-up takes them (the memo stands for a hold);
// by_hold false: as the tag listing takes them, read again within a hold
// unless the stamp or file shows no change.  A memo kept for another name
// is read again; outside a hold only the tags wanted, while the thread has
// reads for one name left.
const held_tags& current_tags(bool by_hold, held_tags* fresh, const tag_want& want = {}) {
  rgy_now now(RGY_CLASS_VOB_TAG);
  held_tags& memo = tag_memo();
  const bool answered = memo.read && answers(memo, want);
  if (answered && memo_holds(memo, now, by_hold)) {
    // It stood by the tag file's identity alone: the stamp taken before
    // that status stands for the tags from here.  The path was read against
    // the object class's file, which the stamp does not vouch for: it is
    // read again.
    if (now.asked && now.stamped) {
      memo.stamped = true;
      memo.stamp = now.stamp;
      memo.has_path = false;
    }
    return memo;
  }
  if (!by_hold && answered && memo_holds(memo, now, true, false)) {
    // Within the hold the memo stays as the hold began.
    read_tags(fresh, now);
    return *fresh;
  }
  if (want.kind != kAll && !now.hold && narrow_reads < kNarrowReads) {
    narrow_reads++;
    read_tags(&memo, now, want);
  } else {
    read_tags(&memo, now);
  }
  return memo;
}

// Every tag entry naming a replica, as (tag, replica uuid) pairs read from
// the memo, which stands until the next read of the tags.
struct tag_pair {
  std::string_view first;
  tbs_uuid_t second;
};
class tag_range {
 public:
  explicit tag_range(const held_tags& m) : m_(m) {}
  struct iterator {
    const held_tags* m;
    size_t i;
    tag_pair operator*() const {
      const tag_ref& t = m->tags[i];
      return {t.name == kNoName ? std::string_view() : m->names->name(t.name), t.replica};
    }
    iterator& operator++() {
      i++;
      return *this;
    }
    bool operator!=(const iterator& o) const { return i != o.i; }
  };
  iterator begin() const { return {&m_, 0}; }
  iterator end() const { return {&m_, m_.tags.size()}; }

 private:
  const held_tags& m_;
};
tag_range all_tags() {
  return tag_range(current_tags(true, nullptr));
}
// The tags that answer for one name as every tag would.
tag_range tags_for(std::string_view name) {
  return tag_range(current_tags(true, nullptr, {kName, name}));
}

int open_replica(const tbs_uuid_t* replica, vob_vob_h_t_struct** out) {
  rgy_now now(RGY_CLASS_VOB_OBJECT);
  held_tags& memo = tag_memo();
  // The tags' memo stands for the hold or stamp; the path also while the
  // object class's file is the one it was read from.
  const bool kept = (now.hold && memo.hold == now.hold) ||
                    (now.stamped && memo.stamped && memo.stamp == now.stamp);
  if (memo.has_path && tbs_uuid_eq(&memo.replica, replica) &&
      (kept ||
       (memo.path_filed && now.file_known() && rgy_same_file_id(&memo.path_file, &now.file))))
    return vob__open_storage(memo.path, out);
  // Taken before the read, so that a change during it reads again.
  const bool filed = now.file_known();
  const rgy_file_id_t& file = now.file;
  std::string hpath;
  int st =
      rgy_field_by_uuid(RGY_CLASS_VOB_OBJECT, RGY_F_REPLICA_UUID, replica, RGY_F_HPATH, &hpath);
  if (st != 0) return st;
  memo.has_path = true;
  memo.replica = *replica;
  memo.path_filed = filed;
  memo.path_file = file;
  memo.path = hpath;
  if (!kept && !filed) memo.has_path = false;
  return vob__open_storage(hpath, out);
}

// Whether dir/name is a regular file (after links), by status alone.
bool regular_in(const std::string& dir, const std::string& name) {
  std::string p = dir.empty() ? name : dir.back() == '/' ? dir + name : dir + "/" + name;
  struct stat sb;
  return stat(p.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

bool is_storage(const std::string& dir) {
  return regular_in(dir, std::string("db/") + DB_SCHEMA_VERSION_FILE) &&
         regular_in(dir, DB_REPLICA_UUID_FILE);
}

int write_file(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  FILE* f = fopen(tmp.c_str(), "w");
  if (!f) return VOB_ST_FAIL;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = fflush(f) == 0 && fsync(fileno(f)) == 0 && ok;
  ok = fclose(f) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return VOB_ST_FAIL;
  }
  return 0;
}

int add_registry(const std::string& storage, const std::string& tag, const tbs_uuid_t& replica,
                 const tbs_uuid_t& family) {
  forget_tags();
  rgy_entry_t obj = nullptr, t = nullptr;
  int32_t st = rgy_create_entry(RGY_CLASS_VOB_OBJECT, nullptr, &obj);
  if (st == 0) st = rgy_setstring_in_entry(obj, RGY_F_GPATH, storage.c_str());
  if (st == 0) st = rgy_setstring_in_entry(obj, RGY_F_HOST, this_host().c_str());
  if (st == 0) st = rgy_setstring_in_entry(obj, RGY_F_HPATH, storage.c_str());
  if (st == 0) st = rgy_setuuid_in_entry(obj, RGY_F_FAMILY_UUID, &family);
  if (st == 0) st = rgy_setuuid_in_entry(obj, RGY_F_REPLICA_UUID, &replica);
  if (st == 0) st = rgy_add_entry(RGY_CLASS_VOB_OBJECT, obj);
  rgy_delete_entry(&obj);
  if (st != 0) {
    vob__log((std::string("registry: ") + rgy_status_text(st) + " " + rgy_last_error()).c_str());
    return st == RGY_ST_DUPLICATE ? VOB_ST_EXISTS : VOB_ST_FAIL;
  }
  VOB_FAULT_POINT("vob.create.object_registered");
  const char* region = nullptr;
  rgy_get_default_region(&region);
  st = rgy_create_entry(RGY_CLASS_VOB_TAG, nullptr, &t);
  if (st == 0) st = rgy_setstring_in_entry(t, RGY_F_NAME, tag.c_str());
  if (st == 0 && region && *region) st = rgy_setstring_in_entry(t, RGY_F_REGION, region);
  if (st == 0) st = rgy_setstring_in_entry(t, RGY_F_GPATH, storage.c_str());
  if (st == 0) st = rgy_setstring_in_entry(t, RGY_F_ACCESS, "public");
  if (st == 0) st = rgy_setuuid_in_entry(t, RGY_F_FAMILY_UUID, &family);
  if (st == 0) st = rgy_setuuid_in_entry(t, RGY_F_REPLICA_UUID, &replica);
  if (st == 0) st = rgy_add_entry(RGY_CLASS_VOB_TAG, t);
  rgy_delete_entry(&t);
  if (st != 0) {
    vob__log((std::string("registry: ") + rgy_status_text(st) + " " + rgy_last_error()).c_str());
    rgy_remove_by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_REPLICA_UUID, &replica);
    return st == RGY_ST_DUPLICATE ? VOB_ST_EXISTS : VOB_ST_FAIL;
  }
  return 0;
}

// ---- creating and removing storage, safe against a kill ----
//
// Creates and removes take turns per product home on the lock of
// var/vob_create.pending. Each first writes its intent there (what it does,
// the tag, the storage and the replica's UUID) and deletes it last, so the
// next create or remove finds the intent of one that was killed and finishes
// its work: a create whose tag was registered had finished; anything else an
// interrupted create made, and whatever an interrupted remove left, is
// removed. A create builds the storage under the reserved name
// "<parent>/.<leaf>.creating", commits the initial objects there, renames it
// into place (synced) and registers the repository object and then the tag;
// a remove unregisters the tag and then the object, renames the storage back
// to the reserved name and deletes it from there. While an intent stands, the
// reserved name holds only what its operation put there.

const char* const INTENT = "vob_create.pending";

using intent = vob_intent;

std::string reserved_name(const std::string& storage) {
  size_t slash = storage.rfind('/');
  return storage.substr(0, slash + 1) + "." + storage.substr(slash + 1) + ".creating";
}

std::string var_dir() {
  char buf[4096];
  return tbs_product_var_dir(nullptr, buf, sizeof buf) == 0 ? buf : "";
}

// The replica UUID a storage directory names; false when it names none.
bool storage_replica(const std::string& dir, tbs_uuid_t* out) {
  std::ifstream in(dir + "/" + DB_REPLICA_UUID_FILE);
  std::string text;
  return std::getline(in, text) && tbs_str_to_uuid(text.c_str(), out) == 0;
}

int fsync_path(const std::string& path, bool dir) {
  int fd = os_open(path.c_str(), O_RDONLY | (dir ? O_DIRECTORY : 0), 0);
  if (fd < 0) return -1;
  int rc = os_fsync(fd);
  close(fd);
  return rc;
}

std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Every file and folder of a tree on disk, so that a rename of it publishes
// nothing a crash could still lose.
int sync_tree(const std::string& dir) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    bool is_dir = it->is_directory(ec);
    if (fsync_path(it->path().string(), is_dir) != 0) return -1;
  }
  return ec || fsync_path(dir, true) != 0 ? -1 : 0;
}

class create_lock {
 public:
  create_lock() {
    std::string var = var_dir();
    if (var.empty() || os_make_dirs(var.c_str(), 0755, nullptr, 0) != 0) return;
    fd_ = os_lock_file((var + "/" + INTENT + ".lock").c_str(), 0600, 1);
    if (fd_ >= 0) os_remove_stale_tmp(var.c_str(), INTENT);
  }
  ~create_lock() {
    if (fd_ >= 0) close(fd_);
  }
  create_lock(const create_lock&) = delete;
  create_lock& operator=(const create_lock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

int write_intent(const intent& in) {
  std::string text = vob__intent_text(in);
  std::string var = var_dir();
  if (os_replace_file(var.c_str(), INTENT, text.data(), text.size(), 0600, nullptr, nullptr) != 0) {
    vob__log(("cannot write " + var + "/" + INTENT + ": " + strerror(errno)).c_str());
    return VOB_ST_FAIL;
  }
  return 0;
}

void drop_intent() {
  std::string var = var_dir();
  unlink((var + "/" + INTENT).c_str());
  fsync_path(var, true);
}

// The intent left by a killed create or remove: 1 with it read, 0 when there
// is none, -1 when it does not parse (it then names nothing to remove).
int read_intent(intent* out) {
  int fd = os_open((var_dir() + "/" + INTENT).c_str(), O_RDONLY, 0);
  if (fd < 0) return 0;
  std::string text;
  int rc = os_read_all(fd, text, 1 << 16);
  close(fd);
  if (rc != 0 || !vob__parse_intent(text, out)) {
    vob__log(("ignoring an unreadable " + var_dir() + "/" + INTENT).c_str());
    return -1;
  }
  return 1;
}

// Removes everything of the intent's replica: its registry entries, its
// storage (only while it names that replica) and the reserved name beside it
// (only the registry entries when the storage is not known).
int clear_replica(const intent& in) {
  forget_tags();
  int32_t a =
      rgy_remove_by_uuid(RGY_CLASS_VOB_TAG, nullptr, nullptr, RGY_F_REPLICA_UUID, &in.replica);
  int32_t b =
      rgy_remove_by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_REPLICA_UUID, &in.replica);
  if ((a != 0 && a != RGY_ST_NOT_FOUND) || (b != 0 && b != RGY_ST_NOT_FOUND)) {
    vob__log(
        (std::string("registry: ") + rgy_status_text(a ? a : b) + " " + rgy_last_error()).c_str());
    return VOB_ST_FAIL;
  }
  if (in.storage.empty()) return 0;
  std::string temp = reserved_name(in.storage);
  tbs_uuid_t found;
  std::error_code ec;
  if (storage_replica(in.storage, &found) && tbs_uuid_eq(&found, &in.replica)) {
    // Renamed away first: a kill while the tree is deleted leaves it under the
    // reserved name, never a torn storage in place.
    fs::remove_all(temp, ec);
    if (rename(in.storage.c_str(), temp.c_str()) != 0) {
      vob__log(("cannot move " + in.storage + " aside: " + strerror(errno)).c_str());
      return VOB_ST_FAIL;
    }
    fsync_path(parent_of(in.storage), true);
    VOB_FAULT_POINT("vob.clear.aside");
  }
  fs::remove_all(temp, ec);
  if (ec) {
    vob__log(("cannot remove " + temp + ": " + ec.message()).c_str());
    return VOB_ST_FAIL;
  }
  return 0;
}

// Finishes what a killed create or remove left; 0 when nothing stands.
int finish_intent() {
  intent in;
  int found = read_intent(&in);
  if (found <= 0) {
    if (found < 0) drop_intent();
    return 0;
  }
  char name[1100];
  bool registered = rgy_getstring_by_uuid(RGY_CLASS_VOB_TAG, nullptr, nullptr, RGY_F_REPLICA_UUID,
                                          &in.replica, RGY_F_NAME, sizeof name, name, nullptr) == 0;
  // A sibling registered before its source learned of it is no replica
  // the family knows: it goes as an unregistered create does.  Where the
  // source cannot be opened to ask, the sibling stays.
  if (in.op == "mkreplica" && registered) {
    vob_vob_h_t_struct* source = nullptr;
    tbs_oid_t oid;
    tbs_uuid_to_oid(&in.replica, &oid);
    uint32_t known = 0;
    registered =
        open_replica(&in.source, &source) != 0 || vob_obj_oid_to_dbid(source, &oid, &known) == 0;
    if (source) vob__end_read(source);
  }
  if (!((in.op == "create" || in.op == "mkreplica") && registered)) {
    vob__log(("clearing what an interrupted " + in.op + " of \"" + in.tag + "\" in " + in.storage +
              " left")
                 .c_str());
    int st = clear_replica(in);
    if (st != 0) return st;
  }
  drop_intent();
  return 0;
}

// The initial objects of a new repository, inside its first update.
int make_initial_objects(db_handle_t* h, const std::string& tag, const tbs_uuid_t& replica_uuid,
                         const tbs_uuid_t& family, int32_t fl, const char* comment) {
  vob_event_info_t ev{};
  ev.comment = const_cast<char*>(comment);
  db_dbid_t master = 0;
  int st = 0;
  auto make = [&](vob_mtype_t mtype, const char* name, db_dbid_t type, const tbs_oid_t* given,
                  db_dbid_t* out) {
    if (st) return;
    tbs_oid_t oid;
    if (given)
      oid = *given;
    else
      tbs_oid_create(&oid);
    st = vob__st(db_obj_create(h, &oid, mtype, name, type, master, nullptr, out));
    if (st == 0)
      st = vob__write_event(h, *out, VOB_EVKIND_CREATE, mtype == 1 ? VOB_OP_MKVOB : VOB_OP_MKTYPE,
                            &ev);
  };
  auto wk = [&](vob_wkobj_t n, db_dbid_t d) {
    if (st == 0) st = vob__st(db_set_wk_obj(h, n, d));
  };
  tbs_oid_t vob_oid, rep_oid;
  tbs_uuid_to_oid(&family, &vob_oid);
  tbs_uuid_to_oid(&replica_uuid, &rep_oid);
  std::string leaf =
      tag.substr(tag.find_last_of('/') == std::string::npos ? 0 : tag.find_last_of('/') + 1);
  db_dbid_t vob = 0, replica = 0;
  make(VOB_MTYPE_VOB, leaf.empty() ? "vob" : leaf.c_str(), 0, &vob_oid, &vob);
  wk(VOB_WKOBJ_VOB, vob);
  make(VOB_MTYPE_REPLICA, "original", 0, &rep_oid, &replica);
  wk(VOB_WKOBJ_THIS_REPLICA, replica);
  if (st == 0) st = vob__st(db_obj_set_master(h, vob, replica));
  if (st == 0) st = vob__st(db_obj_set_master(h, replica, replica));
  master = replica;
  struct Type {
    vob_mtype_t mtype;
    const char* name;
    vob_wkobj_t number;
  };
  static const Type types[] = {
      {VOB_MTYPE_BRANCH_TYPE, "main", VOB_WKOBJ_MAIN_BRTYPE},
      {VOB_MTYPE_ELEM_TYPE, "file", VOB_WKOBJ_ELTYPE_FILE},
      {VOB_MTYPE_ELEM_TYPE, "directory", VOB_WKOBJ_ELTYPE_DIRECTORY},
      {VOB_MTYPE_ELEM_TYPE, "text_file", VOB_WKOBJ_ELTYPE_TEXT_FILE},
      {VOB_MTYPE_ELEM_TYPE, "binary_delta_file", VOB_WKOBJ_ELTYPE_BINARY_DELTA},
      {VOB_MTYPE_ELEM_TYPE, "compressed_file", VOB_WKOBJ_ELTYPE_COMPRESSED},
      {VOB_MTYPE_LABEL_TYPE, "LATEST", VOB_WKOBJ_LBTYPE_LATEST},
      {VOB_MTYPE_LABEL_TYPE, "CHECKEDOUT", VOB_WKOBJ_LBTYPE_CHECKEDOUT},
      {VOB_MTYPE_LABEL_TYPE, "BACKSTOP", VOB_WKOBJ_LBTYPE_BACKSTOP},
      {VOB_MTYPE_HLINK_TYPE, "Merge", VOB_WKOBJ_HLTYPE_MERGE},
      {VOB_MTYPE_HLINK_TYPE, "AdminVOB", VOB_WKOBJ_HLTYPE_ADMIN_VOB},
      {VOB_MTYPE_HLINK_TYPE, "UseBaseline", VOB_WKOBJ_HLTYPE_USE_BASELINE},
      {VOB_MTYPE_HLINK_TYPE, "CheckpointLabel", VOB_WKOBJ_HLTYPE_CHECKPOINT},
  };
  db_dbid_t main_type = 0, dir_type = 0;
  for (const auto& t : types) {
    db_dbid_t d = 0;
    make(t.mtype, t.name, 0, nullptr, &d);
    wk(t.number, d);
    if (t.number == VOB_WKOBJ_MAIN_BRTYPE) main_type = d;
    if (t.number == VOB_WKOBJ_ELTYPE_DIRECTORY) dir_type = d;
  }
  // The feature-level attribute type becomes well known when the level is set.
  db_dbid_t fl_type = 0;
  make(VOB_MTYPE_ATTR_TYPE, "FeatureLevel", 0, nullptr, &fl_type);
  if (st == 0) st = vob__st(db_attr_type_set_info(h, fl_type, DB_ATTR_INT, DB_ATTR_NONE));
  if (st == 0) st = vob__st(db_ob_raise_feature_level(h, fl));
  if (st == 0) st = vob__st(db_replica_raise_feature_level(h, replica, fl));
  // A directory element with its main branch and version 0.
  auto directory = [&](db_dbid_t* elem, db_dbid_t* ver) {
    db_dbid_t bra = 0;
    make(VOB_MTYPE_NSDIR_ELEM, nullptr, dir_type, nullptr, elem);
    const fstat_db_t owner = vob__creator_fstat(0755);
    if (st == 0) st = vob__st(db_obj_set_fstat_db(h, *elem, &owner));
    make(VOB_MTYPE_BRANCH, nullptr, main_type, nullptr, &bra);
    if (st == 0) st = vob__st(db_elem_sprout_main_branch(h, *elem, bra));
    make(VOB_MTYPE_NSDIR_VERSION, nullptr, 0, nullptr, ver);
    db_ctime_t t{static_cast<int32_t>(time(nullptr)), 0};
    if (st == 0) st = vob__st(db_branch_add_ver(h, bra, *ver, &t));
  };
  db_dbid_t root = 0, root_ver = 0, lf = 0, lf_ver = 0;
  directory(&root, &root_ver);
  wk(VOB_WKOBJ_ROOT_DIR, root);
  directory(&lf, &lf_ver);
  wk(VOB_WKOBJ_LOST_FOUND, lf);
  if (st == 0) st = vob__st(db_nsdir_ver_catalog_obj(h, root_ver, "lost+found", lf));
  // The creator owns the repository: describe and the creation report name
  // its owner and group.
  if (st == 0) {
    vob_owner_info_t o{};
    credutl_sid_t sid;
    credutl_uid_to_sid(geteuid(), &sid);
    std::memcpy(o.owner, sid.bytes, CREDUTL_SID_MAX);
    credutl_gid_to_sid(getegid(), &sid);
    std::memcpy(o.group, sid.bytes, CREDUTL_SID_MAX);
    st = vob__st(db_vob_set_vob_owner(h, &o));
  }
  return st;
}

}  // namespace

std::string vob__intent_text(const vob_intent& in) {
  char uuid[TBS_UUID_STR_SIZE];
  tbs_uuid_to_str(&in.replica, uuid, sizeof uuid);
  std::string text =
      "op=" + in.op + "\ntag=" + in.tag + "\nstorage=" + in.storage + "\nreplica=" + uuid + "\n";
  if (in.op == "mkreplica") {
    tbs_uuid_to_str(&in.source, uuid, sizeof uuid);
    text += std::string("source=") + uuid + "\n";
  }
  return text;
}

bool vob__parse_intent(const std::string& text, vob_intent* out) {
  vob_intent in;
  std::string uuid, source;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    for (unsigned char c : value)
      if (c < 0x20 || c == 0x7f) return false;
    if (key == "op")
      in.op = value;
    else if (key == "tag")
      in.tag = value;
    else if (key == "storage")
      in.storage = value;
    else if (key == "replica")
      uuid = value;
    else if (key == "source")
      source = value;
  }
  if (in.op != "create" && in.op != "mkreplica" && in.op != "remove") return false;
  if (in.op == "mkreplica" &&
      (tbs_str_to_uuid(source.c_str(), &in.source) != 0 || tbs_uuid_is_null(&in.source)))
    return false;
  // Only an absolute path in the canonical form a create writes: no empty,
  // "." or ".." part, not the root.
  if (in.storage.size() < 2 || in.storage[0] != '/' || in.storage.back() == '/') return false;
  for (size_t from = 1; from <= in.storage.size();) {
    size_t slash = in.storage.find('/', from);
    std::string part =
        in.storage.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (part.empty() || part == "." || part == "..") return false;
    from = slash == std::string::npos ? in.storage.size() + 1 : slash + 1;
  }
  if (tbs_str_to_uuid(uuid.c_str(), &in.replica) != 0 || tbs_uuid_is_null(&in.replica))
    return false;
  *out = in;
  return true;
}

bool vob__same_storage(const vob_vob_h_t_struct* v, const std::string& storage) {
  return v->storage == storage;
}

int vob__open_storage(const std::string& storage_in, vob_vob_h_t_struct** out) {
  // Commands resolve the same tag again and again: a path already open as
  // given needs no walk of its components.
  for (auto& v : table())
    if (v->db && v->storage == storage_in) {
      *out = v.get();
      return 0;
    }
  std::string storage = canonical(storage_in);
  for (auto& v : table())
    if (v->db && v->storage == storage) {
      *out = v.get();
      return 0;
    }
  if (!is_storage(storage)) return VOB_ST_NOT_FOUND;
  auto v = std::make_unique<vob_vob_h_t_struct>();
  v->storage = storage;
  {
    vob_log_scope log;
    if (db__ctrl_read_replica_uuid(storage.c_str(), &v->replica) != 0) return VOB_ST_FAIL;
    vob__ensure_lockmgr();
    std::string db = storage + "/db";
    int32_t s = db_open_db("libvob", db.c_str(), 2, VOB_CLIENT_FL, &v->db);
    if (s != 0) {
      v->db = nullptr;
      return vob__st(s);
    }
  }
  std::string tag;
  if (rgy_field_by_uuid(RGY_CLASS_VOB_TAG, RGY_F_REPLICA_UUID, &v->replica, RGY_F_NAME, &tag) == 0)
    v->tag = tag;
  tbs_oid_t fam;
  int st = vob__call(v.get(), 1, [&](db_handle_t* h) { return vob__vob_oid(h, &fam); });
  // A repository being created has no repository object yet.
  if (st == VOB_ST_NOT_FOUND) {
    st = 0;
    fam = tbs_oid_null;
  }
  if (st != 0) {
    vob_log_scope log;
    db_close_db(v->db);
    return st;
  }
  tbs_oid_to_uuid(&fam, &v->family);
  *out = v.get();
  table().push_back(std::move(v));
  return 0;
}

int vob__open_family(const tbs_oid_t* family, vob_vob_h_t_struct** out) {
  tbs_uuid_t fam;
  tbs_oid_to_uuid(family, &fam);
  for (auto& v : table())
    if (v->db && tbs_uuid_eq(&v->family, &fam)) {
      *out = v.get();
      return 0;
    }
  std::string hpath;
  int st = rgy_field_by_uuid(RGY_CLASS_VOB_OBJECT, RGY_F_FAMILY_UUID, &fam, RGY_F_HPATH, &hpath);
  return st ? st : vob__open_storage(hpath, out);
}

void vob__for_each_open(const std::function<void(vob_vob_h_t_struct*)>& fn) {
  for (auto& v : table())
    if (v->db) fn(v.get());
}

extern "C" {

int vob_ob_create_fl_schema(const char* storage_in, const char* tag, const char* comment,
                            int32_t fl, int32_t schema, vob_vob_h_t_struct** out) {
  if (!storage_in || !*storage_in || !tag || !*tag || !out) return VOB_BAD_ARG();
  if (fl == 0) fl = 7;
  if (fl < VOB_MIN_FL || fl > VOB_CLIENT_FL || (schema != 0 && schema != VOB_SCHEMA))
    return VOB_BAD_ARG();
  if (rgy_validate_string(tag) != 0) return VOB_ST_INVALID;
  *out = nullptr;
  std::string storage = canonical(storage_in);
  // The registry keeps the path; one it cannot keep is refused before anything is made.
  if (rgy_validate_string(storage.c_str()) != 0 || storage == "/") return VOB_ST_INVALID;
  create_lock lock;
  if (!lock.held()) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to lock the repository creation of \"%s\": %s.\n",
               tag, strerror(errno));
    return VOB_ST_FAIL;
  }
  int st = finish_intent();
  if (st != 0) return st;
  for (const auto t : all_tags())
    if (t.first == tag) return VOB_ST_EXISTS;
  std::error_code ec;
  if (fs::exists(storage, ec) && !fs::is_empty(storage, ec)) return VOB_ST_EXISTS;
  std::string temp = reserved_name(storage);
  if (fs::exists(fs::symlink_status(temp, ec))) {
    imsg_print(IMSG_ERROR, nullptr, -1,
               "Unable to create repository \"%s\": \"%s\" is in the way.\n", tag, temp.c_str());
    return VOB_ST_EXISTS;
  }
  intent in{"create", tag, storage, {}};
  tbs_uuid_t family;
  tbs_uuid_create(&in.replica);
  tbs_uuid_create(&family);
  if ((st = write_intent(in)) != 0) return st;
  VOB_FAULT_POINT("vob.create.intent");
  // The storage, whole, under the reserved name.
  for (const char* sub : {"", "/db", "/s", "/c", "/d"})
    if (st == 0 && mkdir((temp + sub).c_str(), 0755) != 0) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Unable to create directory \"%s\": %s.\n",
                 (temp + sub).c_str(), strerror(errno));
      st = VOB_ST_FAIL;
    }
  char text[TBS_UUID_STR_SIZE];
  tbs_uuid_to_str(&in.replica, text, sizeof text);
  if (st == 0) st = write_file(temp + "/" + DB_REPLICA_UUID_FILE, std::string(text) + "\n");
  if (st == 0) {
    vob_log_scope log;
    st = vob__st(db_create_db_schema(0, (temp + "/db").c_str(), 0, VOB_SCHEMA));
  }
  VOB_FAULT_POINT("vob.create.database");
  vob_vob_h_t_struct* v = nullptr;
  if (st == 0) st = vob__open_storage(temp, &v);
  if (st == 0) {
    std::string t = tag;
    st = vob__call(v, 2, [&](db_handle_t* h) {
      return make_initial_objects(h, t, in.replica, family, fl, comment ? comment : "");
    });
  }
  if (v) {
    vob_log_scope log;
    db_close_db(v->db);
    v->db = nullptr;
    v = nullptr;
  }
  VOB_FAULT_POINT("vob.create.objects");
  if (st == 0 && sync_tree(temp) != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to write \"%s\" to disk: %s.\n", temp.c_str(),
               strerror(errno));
    st = VOB_ST_FAIL;
  }
  VOB_FAULT_POINT("vob.create.synced");
  // Into place (over an empty folder of that name), then registered.
  if (st == 0 && rename(temp.c_str(), storage.c_str()) != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to move \"%s\" to \"%s\": %s.\n", temp.c_str(),
               storage.c_str(), strerror(errno));
    st = VOB_ST_FAIL;
  }
  if (st == 0 && fsync_path(parent_of(storage), true) != 0) st = VOB_ST_FAIL;
  VOB_FAULT_POINT("vob.create.renamed");
  if (st == 0) st = vob__open_storage(storage, &v);
  if (st == 0) st = add_registry(storage, tag, in.replica, family);
  VOB_FAULT_POINT("vob.create.registered");
  if (st == 0) {
    v->tag = tag;
    v->family = family;
    drop_intent();
    *out = v;
    return 0;
  }
  if (st != VOB_ST_EXISTS)
    imsg_print(IMSG_ERROR, nullptr, -1,
               "Unable to create repository \"%s\" (status %d); see the product log.\n", tag, st);
  if (v) {
    vob_log_scope log;
    db_close_db(v->db);
    v->db = nullptr;
  }
  if (clear_replica(in) == 0) drop_intent();
  return st;
}

int vob_ob_mkreplica(vob_vob_h_t_struct* src, const char* storage_in, const char* tag,
                     const char* name, vob_vob_h_t_struct** out) {
  if (!vob__valid(src) || !storage_in || !*storage_in || !tag || !*tag || !name || !*name || !out)
    return VOB_BAD_ARG();
  *out = nullptr;
  if (rgy_validate_string(tag) != 0 || rgy_validate_string(name) != 0) return VOB_ST_INVALID;
  std::string storage = canonical(storage_in);
  if (rgy_validate_string(storage.c_str()) != 0 || storage == "/") return VOB_ST_INVALID;
  create_lock lock;
  if (!lock.held()) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to lock the repository creation of \"%s\": %s.\n",
               tag, strerror(errno));
    return VOB_ST_FAIL;
  }
  int st = finish_intent();
  if (st != 0) return st;
  for (const auto t : all_tags())
    if (t.first == tag) return VOB_ST_EXISTS;
  uint32_t taken = 0;
  if (vob_resolve_replica(src, name, &taken) == 0) return VOB_ST_EXISTS;
  std::error_code ec;
  if (fs::exists(storage, ec) && !fs::is_empty(storage, ec)) return VOB_ST_EXISTS;
  std::string temp = reserved_name(storage);
  if (fs::exists(fs::symlink_status(temp, ec))) {
    imsg_print(IMSG_ERROR, nullptr, -1,
               "Unable to create repository \"%s\": \"%s\" is in the way.\n", tag, temp.c_str());
    return VOB_ST_EXISTS;
  }
  intent in{"mkreplica", tag, storage, {}, src->replica};
  tbs_uuid_create(&in.replica);
  if ((st = write_intent(in)) != 0) return st;
  tbs_oid_t rep_oid;
  tbs_uuid_to_oid(&in.replica, &rep_oid);
  vob_event_info_t ev{};
  const std::string rep_name = name;
  // Makes the sibling's replica object in one repository (self: it is that
  // repository's own replica) and marks the repository replicated.
  auto add_sibling = [&](db_handle_t* h, bool self) {
    db_dbid_t r = 0, vob = 0;
    uint32_t info = 0;
    int32_t mtype = 0;
    db_dbid_t type = 0;
    int s =
        vob__st(db_obj_create(h, &rep_oid, VOB_MTYPE_REPLICA, rep_name.c_str(), 0, 0, nullptr, &r));
    if (s == 0) s = vob__st(db_obj_set_master(h, r, r));
    if (s == 0) s = vob__write_event(h, r, VOB_EVKIND_CREATE, VOB_OP_MKTYPE, &ev);
    // Objects without a master of their own belong to the replica they are
    // in: in the copy they stay the source's, so they name it.
    if (s == 0 && self) {
      tbs_oid_t src_oid;
      tbs_uuid_to_oid(&src->replica, &src_oid);
      db_dbid_t original = 0;
      s = vob__st(db_obj_oid_to_dbid(h, &src_oid, &original));
      // The kinds that carry a master (the engine lists no others).
      static const int32_t kinds[] = {1,  2,  5,  7,  10, 11, 13, 14, 15, 16, 18,
                                      20, 24, 27, 28, 29, 30, 31, 32, 33, 34, 35,
                                      36, 37, 38, 39, 40, 41, 42, 43, 44};
      for (int32_t m : kinds) {
        if (s != 0) break;
        int32_t cursor = 0, n = 0;
        do {
          db_dbid_t batch[64];
          if (db_next_objs(h, m, &cursor, 64, batch, &n) != 0) break;  // a kind not listed
          for (int32_t i = 0; s == 0 && i < n; i++) {
            db_dbid_t master = 0;
            // Kinds that carry no master are passed over.
            if (db_obj_get_master(h, batch[i], &master) == 0 && master == 0)
              s = vob__st(db_obj_set_master(h, batch[i], original));
          }
        } while (s == 0 && cursor != 0);
        if (cursor) db_cursor_close(h, &cursor);
      }
    }
    // The copy's own replica becomes well known in place of the source's.
    if (s == 0 && self) s = vob__st(db_set_wk_obj(h, VOB_WKOBJ_THIS_REPLICA, 0));
    if (s == 0 && self) s = vob__st(db_set_wk_obj(h, VOB_WKOBJ_THIS_REPLICA, r));
    if (s == 0) s = vob__st(db_get_wk_obj(h, VOB_WKOBJ_VOB, &vob));
    if (s == 0) s = vob__st(db_obj_get_info(h, vob, &info, &mtype, &type, nullptr));
    if (s == 0 && !(info & DB_VOB_FLAG_REPLICATED))
      s = vob__st(db_obj_set_info(h, vob, info | DB_VOB_FLAG_REPLICATED));
    return s;
  };
  // The copy: the source's pools as they are, and its database dumped and
  // loaded again, so that the copy shares nothing of the source's engine
  // files (their identities and journal).
  if (mkdir(temp.c_str(), 0755) != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to create directory \"%s\": %s.\n", temp.c_str(),
               strerror(errno));
    st = VOB_ST_FAIL;
  }
  for (const auto& e : fs::directory_iterator(src->storage, ec)) {
    std::string leaf = e.path().filename().string();
    if (st != 0 || leaf == "db" || leaf == DB_REPLICA_UUID_FILE || leaf.rfind("db.", 0) == 0)
      continue;
    fs::copy(e.path(), fs::path(temp) / leaf,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Unable to copy \"%s\": %s.\n", e.path().c_str(),
                 ec.message().c_str());
      st = VOB_ST_FAIL;
    }
  }
  if (st == 0) st = vob__copy_db(src, temp + "/db");
  char text[TBS_UUID_STR_SIZE];
  tbs_uuid_to_str(&in.replica, text, sizeof text);
  if (st == 0) st = write_file(temp + "/" + DB_REPLICA_UUID_FILE, std::string(text) + "\n");
  vob_vob_h_t_struct* v = nullptr;
  if (st == 0) st = vob__open_storage(temp, &v);
  if (st == 0) st = vob__call(v, 2, [&](db_handle_t* h) { return add_sibling(h, true); });
  if (v) {
    vob__close_db(v);
    v = nullptr;
  }
  if (st == 0 && sync_tree(temp) != 0) st = VOB_ST_FAIL;
  if (st == 0 && rename(temp.c_str(), storage.c_str()) != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to move \"%s\" to \"%s\": %s.\n", temp.c_str(),
               storage.c_str(), strerror(errno));
    st = VOB_ST_FAIL;
  }
  if (st == 0 && fsync_path(parent_of(storage), true) != 0) st = VOB_ST_FAIL;
  if (st == 0) st = vob__open_storage(storage, &v);
  if (st == 0) st = add_registry(storage, tag, in.replica, src->family);
  VOB_FAULT_POINT("vob.mkreplica.registered");
  // The source learns of its sibling last: a failure before leaves it as it
  // was, and a kill before is undone by the next create, mkreplica or remove.
  if (st == 0) st = vob__call(src, 2, [&](db_handle_t* h) { return add_sibling(h, false); });
  if (st == 0) VOB_FAULT_POINT("vob.mkreplica.known");
  if (st == 0) {
    v->tag = tag;
    v->family = src->family;
    drop_intent();
    *out = v;
    return 0;
  }
  if (v) vob__close_db(v);
  if (clear_replica(in) == 0) drop_intent();
  return st;
}

int vob_ob_remove_vob(const char* name) {
  if (!name) return VOB_BAD_ARG();
  create_lock lock;
  if (!lock.held()) return VOB_ST_FAIL;
  int st = finish_intent();
  if (st != 0) return st;
  intent in{"remove", "", "", {}};
  bool tagged = false;
  for (const auto t : all_tags())
    if (t.first == name) {
      tagged = true;
      in.tag = t.first;
      in.replica = t.second;
    }
  if (tagged) {
    // Found through the registry alone, so that a repository whose storage no
    // longer opens goes too; one registered on another host is not this
    // host's to remove.
    std::string host, hpath;
    if (rgy_field_by_uuid(RGY_CLASS_VOB_OBJECT, RGY_F_REPLICA_UUID, &in.replica, RGY_F_HOST,
                          &host) == 0 &&
        host != this_host()) {
      imsg_print(IMSG_ERROR, nullptr, -1,
                 "Unable to remove repository \"%s\": it is on host \"%s\".\n", name, host.c_str());
      return VOB_ST_FAIL;
    }
    if (rgy_field_by_uuid(RGY_CLASS_VOB_OBJECT, RGY_F_REPLICA_UUID, &in.replica, RGY_F_HPATH,
                          &hpath) == 0 &&
        !hpath.empty() && hpath[0] == '/')
      in.storage = canonical(hpath);
    if (in.storage == "/") in.storage.clear();
  } else {
    vob_vob_h_t_struct* v = nullptr;
    st = vob_resolve_vob(name, 0, &v);
    if (st != 0) return st;
    in.tag = v->tag;
    in.storage = v->storage;
    in.replica = v->replica;
  }
  // This process's handle goes with it.
  for (auto& v : table())
    if (v->db && tbs_uuid_eq(&v->replica, &in.replica)) {
      vob_log_scope log;
      if (v->db->trans_kind) db_abort_trans(v->db);
      db_close_db(v->db);
      v->db = nullptr;
    }
  // Nothing on disk is known to be its: only the registry entries go.
  if (in.storage.empty()) return clear_replica(in);
  if (fs::exists(fs::symlink_status(reserved_name(in.storage)))) {
    imsg_print(IMSG_ERROR, nullptr, -1,
               "Unable to remove repository \"%s\": \"%s\" is in the way.\n", name,
               reserved_name(in.storage).c_str());
    return VOB_ST_FAIL;
  }
  if ((st = write_intent(in)) != 0) return st;
  VOB_FAULT_POINT("vob.remove.intent");
  st = clear_replica(in);
  if (st == 0) drop_intent();
  return st;
}

int vob_resolve_vob(const char* name, int, vob_vob_h_t_struct** out) {
  if (!name || !out) return VOB_BAD_ARG();
  std::string n = name;
  if (n.rfind("vobuuid:", 0) == 0) {
    tbs_uuid_t u;
    if (tbs_str_to_uuid(n.c_str() + 8, &u) != 0) return VOB_ST_INVALID;
    tbs_oid_t o;
    tbs_uuid_to_oid(&u, &o);
    return vob__open_family(&o, out);
  }
  const tag_range tags = tags_for(n);
  for (const auto t : tags)
    if (t.first == n) {
      const tbs_uuid_t r = t.second;
      return open_replica(&r, out);
    }
  // A bare UUID names a family or a replica.
  tbs_uuid_t u;
  if (n.find('/') == std::string::npos && tbs_str_to_uuid(n.c_str(), &u) == 0) {
    tbs_oid_t o;
    tbs_uuid_to_oid(&u, &o);
    int st = vob__open_family(&o, out);
    return st == VOB_ST_NOT_FOUND
               ? vob_ob_register_replica(&u, tbs_oid_null, nullptr, nullptr, 0, out)
               : st;
  }
  if (!n.empty() && is_storage(n)) return vob__open_storage(n, out);
  // A path below a tag: the longest tag that is a leading part of it.
  bool found = false;
  tag_pair best{};
  for (const auto t : tags)
    if (n.size() > t.first.size() && n.compare(0, t.first.size(), t.first) == 0 &&
        n[t.first.size()] == '/' && (!found || t.first.size() > best.first.size())) {
      best = t;
      found = true;
    }
  if (!found) return VOB_ST_NOT_FOUND;
  const tbs_uuid_t r = best.second;
  return open_replica(&r, out);
}

int vob_ob_mount_pname_to_vobh(const char* pname, vob_vob_h_t_struct** out) {
  return vob_resolve_vob(pname, 0, out);
}

int vob_ob_vob_oid_to_vobh(const tbs_oid_t* family, vob_vob_h_t_struct** out, int* flag) {
  if (!family || !out || tbs_oid_is_null(family)) return VOB_BAD_ARG();
  int st = vob__open_family(family, out);
  if (st == 0 && flag) *flag = 0;
  return st;
}

int vob_ob_register_replica(const tbs_uuid_t* replica, tbs_oid_t, const char*, const char*, int,
                            vob_vob_h_t_struct** out) {
  if (!replica || !out || tbs_uuid_is_null(replica)) return VOB_BAD_ARG();
  for (auto& v : table())
    if (v->db && tbs_uuid_eq(&v->replica, replica)) {
      *out = v.get();
      return 0;
    }
  return open_replica(replica, out);
}

void vob_ob_close_all(void) {
  vob_log_scope log;
  for (auto& v : table())
    if (v->db) {
      if (v->db->trans_kind) db_abort_trans(v->db);
      db_close_db(v->db);
      v->db = nullptr;
    }
}

void vob_ob_close_idle(void) {
  vob_ob_close_all();
}

int vob_ob_all_cache_action(int, int, int) {
  return 0;
}

int vob_ob_get_tag(vob_vob_h_t_struct* h, int, size_t size, char* buf) {
  if (!h || !buf) return VOB_BAD_ARG();
  if (h->tag.empty()) return VOB_ST_NOT_FOUND;
  return vob__copy(h->tag, size, buf);
}

int vob_ob_get_storage(vob_vob_h_t_struct* h, size_t size, char* buf) {
  if (!h || !buf) return VOB_BAD_ARG();
  return vob__copy(h->storage, size, buf);
}

int vob_ob_get_mount_dir_pname(vob_vob_h_t_struct* h, size_t size, char* buf) {
  return vob_ob_get_tag(h, 0, size, buf);
}

int vob_ob_get_replica_oid(vob_vob_h_t_struct* h, tbs_oid_t* oid) {
  if (!h || !oid) return VOB_BAD_ARG();
  tbs_uuid_to_oid(&h->replica, oid);
  return 0;
}

int vob_ob_get_vob_oid(vob_vob_h_t_struct* h, tbs_oid_t* oid) {
  if (!h || !oid) return VOB_BAD_ARG();
  tbs_uuid_to_oid(&h->family, oid);
  return 0;
}

int vob_ob_get_vob_type(vob_vob_h_t_struct* h, vob_vob_type_t* type) {
  if (!h || !type) return VOB_BAD_ARG();
  int32_t kept = 0;
  if (vob__kept_vob_type(h, &kept)) {
    *type = static_cast<vob_vob_type_t>(kept);
    return 0;
  }
  pvob_info_t info{};
  int32_t raw = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    raw = db_vob_get_wkf_pvob_info(d, &info);
    return 0;
  });
  if (st != 0) return st;
  bool project = false;
  if (raw == 0)
    for (const auto& u : info.kind_uuids) project = project || !tbs_uuid_is_null(&u);
  *type = project ? VOB_TYPE_PROJECT : VOB_TYPE_ORDINARY;
  vob__keep_vob_type(h, static_cast<int32_t>(*type));
  return 0;
}

int vob_ob_is_replicated(vob_vob_h_t_struct* h, int* answer) {
  if (!h || !answer) return VOB_BAD_ARG();
  uint32_t info = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t vob = 0, type = 0;
    int32_t mtype = 0;
    int s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_VOB, &vob));
    return s ? s : vob__st(db_obj_get_info(d, vob, &info, &mtype, &type, nullptr));
  });
  if (st == 0) *answer = (info & DB_VOB_FLAG_REPLICATED) != 0;
  return st;
}

int vob_ob_get_feature_level(vob_vob_h_t_struct* h, int* level) {
  if (!h || !level) return VOB_BAD_ARG();
  if (vob__read_holds(h, h->flevel_since)) {
    *level = h->read_flevel;
    return 0;
  }
  int32_t fl = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    db_dbid_t vob = 0, atype = 0;
    int s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_VOB, &vob));
    if (s == 0) s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_FEATURE_LEVEL, &atype));
    db_attr_value_t v{};
    if (s == 0) s = vob__st(db_obj_get_attr(d, vob, atype, &v));
    fl = v.av_int;
    return s;
  });
  if (st != 0) return st;
  *level = fl;
  if (vob__read_holds(h, h->read_since)) {
    h->read_flevel = fl;
    h->flevel_since = h->read_since;
  }
  return 0;
}

int vob_ob_get_wk_obj(vob_vob_h_t_struct* h, vob_wkobj_t number, uint32_t* dbid) {
  if (!h || !dbid) return VOB_BAD_ARG();
  db_dbid_t d = 0;
  // Two processes on one storage act as two replicas: TOLVANE_REPLICA
  // names the replica object this process is (1002 when there is none).
  const char* as = number == VOB_WKOBJ_THIS_REPLICA ? getenv("TOLVANE_REPLICA") : nullptr;
  if (as && *as) {
    int st = vob__call(h, 1, [&](db_handle_t* dh) {
      int s = vob__st(db_obj_resolve_name(dh, VOB_MTYPE_REPLICA, as, &d));
      return s == 0 && !d ? static_cast<int>(VOB_ST_NOT_FOUND) : s;
    });
    if (st == 0) *dbid = d;
    return st;
  }
  int st = vob__call(h, 1, [&](db_handle_t* dh) { return vob__st(db_get_wk_obj(dh, number, &d)); });
  if (st == 0) *dbid = d;
  return st;
}

int vob_hltype_map_get_wk_obj(vob_vob_h_t_struct* h, vob_wkobj_t number, uint32_t* type) {
  return vob_ob_get_wk_obj(h, number, type);
}

int vob_ob_get_root_nsdir_elem(vob_vob_h_t_struct* h, uint32_t* dbid) {
  return vob_ob_get_wk_obj(h, VOB_WKOBJ_ROOT_DIR, dbid);
}

int vob_ob_next_objs(vob_vob_h_t_struct* h, vob_mtype_t mtype, vob_cursor_h_t_struct** cursor,
                     int max, uint32_t* dbids, int* count) {
  if (!h || !dbids || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_next_objs(d, mtype, id, max, dbids, n);
  });
}

}  // extern "C"

std::shared_ptr<const vob__tag_names_t> vob__tag_names() {
  held_tags fresh;
  return current_tags(false, &fresh).names;
}

std::shared_ptr<const vob__tag_names_t> vob__tag_names_for(const std::string& path) {
  held_tags fresh;
  return current_tags(false, &fresh, {kPath, path}).names;
}

// Asks of the registry by key a thread makes for paths in place of a read
// of the tags: a command naming a few paths; one naming more reads the tags
// once, as before, and the key fields are asked a few times at most.
constexpr int kKeyedAnswers = 4;
thread_local int keyed_answers = 0;

bool vob__tags_may_stay_unread() {
  // Tags read, or a hold (whose look-ups answer as of one moment), answer
  // as they did.
  return !tag_memo().read && !os_watch_held() && keyed_answers < kKeyedAnswers;
}

bool vob__sole_tag(const tbs_uuid_t& replica, std::string* tag) {
  if (!vob__tags_may_stay_unread()) return false;
  keyed_answers++;
  char name[1100], uuid[64];
  int32_t matches = 0;
  tbs_uuid_t named{};
  if (rgy_getstring_by_uuid(RGY_CLASS_VOB_TAG, nullptr, nullptr, RGY_F_REPLICA_UUID, &replica,
                            RGY_F_NAME, sizeof name, name, nullptr) != 0 ||
      rgy_getstring_by_string(RGY_CLASS_VOB_TAG, nullptr, nullptr, RGY_F_NAME, name,
                              RGY_F_REPLICA_UUID, sizeof uuid, uuid, &matches) != 0 ||
      matches != 1 || tbs_str_to_uuid(uuid, &named) != 0 || !tbs_uuid_eq(&named, &replica))
    return false;
  *tag = name;
  return true;
}

// The replica opened at its registered storage, as a tag's look-up opens it:
// a handle this process holds of it elsewhere (moved since) is not taken.
int vob__open_replica_registered(const tbs_uuid_t& replica, vob_vob_h_t_struct** out) {
  return open_replica(&replica, out);
}

int vob__narrow_tag_reads() {
  return narrow_reads;
}

void vob__forget_tags() {
  forget_tags();
}

namespace {
uint64_t name_hash(std::string_view s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}
uint64_t length_bit(size_t n) {
  return uint64_t(1) << (n < 63 ? n : 63);
}
// The last component of a tag (none without a '/').
bool last_of(std::string_view t, std::string_view* last) {
  size_t slash = t.find_last_of('/');
  if (slash == std::string_view::npos) return false;
  *last = t.substr(slash + 1);
  return true;
}
}  // namespace

constexpr uint32_t kNoTag = UINT32_MAX;

void vob__tag_names_t::index() const {
  if (indexed) return;
  // About a name a chain: the heads are most of the index's room.
  size_t buckets = 16;
  while (buckets < size()) buckets *= 2;
  mask = buckets - 1;
  whole_head.assign(buckets, kNoTag);
  last_head.assign(buckets, kNoTag);
  whole_next.assign(size(), kNoTag);
  last_next.assign(size(), kNoTag);
  // From the end, so that each chain runs in list order.
  lengths = 0;
  for (size_t i = size(); i-- > 0;) {
    lengths |= length_bit(name(i).size());
    uint32_t& w = whole_head[name_hash(name(i)) & mask];
    whole_next[i] = w;
    w = static_cast<uint32_t>(i);
    std::string_view last;
    if (!last_of(name(i), &last)) continue;
    uint32_t& l = last_head[name_hash(last) & mask];
    last_next[i] = l;
    l = static_cast<uint32_t>(i);
  }
  indexed = true;
}

bool vob__tag_names_t::has(std::string_view name) const {
  if (!(lengths & length_bit(name.size()))) return false;
  for (uint32_t i = whole_head[name_hash(name) & mask]; i != kNoTag; i = whole_next[i])
    if (this->name(i) == name) return true;
  return false;
}

std::vector<size_t> vob__tag_names_t::with_last(std::string_view comp) const {
  std::vector<size_t> out;
  std::string_view last;
  for (uint32_t i = last_head[name_hash(comp) & mask]; i != kNoTag; i = last_next[i])
    if (last_of(name(i), &last) && last == comp) out.push_back(i);
  return out;
}
