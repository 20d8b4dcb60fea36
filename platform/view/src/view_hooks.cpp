// view_hooks.cpp - the answers libview gives libvob through its hook table
// (vob/vob_view.h): which view a pathname lies in, a view by tag, what a
// view loads for an element, and the load state kept across checkouts.
// The table is registered when the library is loaded.
#include <errno.h>
#include <malloc.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "os/replace.h"
#include "os/watch.h"
#include "view/cspec.h"
#include "view/view.h"
#include "view/view_load.h"
#include "view/view_packed.h"
#include "view_finder.h"
#include "view_int.h"
#include "view_journal.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "vob/vob_view.h"

namespace view {
namespace {

int copy_text(const std::string& s, size_t size, char* buf) {
  if (!buf || size == 0 || s.size() >= size) return 1001;
  memcpy(buf, s.c_str(), s.size() + 1);
  return 0;
}

// As snprintf "%s" would, without its formatting: the hooks fill an
// identity for every view named, dozens of times an element.
template <size_t N>
void put_cut(char (&dst)[N], const std::string& s) {
  size_t n = strnlen(s.c_str(), N - 1);
  memcpy(dst, s.c_str(), n);
  dst[n] = '\0';
}

void fill_ident(const ViewIdent& id, const std::string& stg, vob_view_ident_t* out) {
  memset(out, 0, sizeof *out);
  out->uuid = id.uuid;
  put_cut(out->tag, id.tag);
  put_cut(out->host, id.host);
  put_cut(out->storage, stg);
}

// The copy area's answer this thread's hold last gave, by absolute name: a
// walk asks for each name's view twice (its tag, then the name in it), and
// the hold's areas stand as of its start anyway.
struct LastPathView {
  uint64_t hold = 0;
  std::string abs;
  vob_view_ident_t ident{};
};
thread_local LastPathView t_last_path;

int hook_path_to_view(void*, const char* pname, vob_view_ident_t* out) {
  if (!pname || !out) return 1072;
  // The area found is read where it is kept: every name resolved in a
  // view asks for it.
  std::shared_ptr<const CopyArea> ca;
  std::string abs = abs_pname(pname);
  const uint64_t hold = os_watch_held();
  LastPathView& last = t_last_path;
  if (hold && last.hold == hold && last.abs == abs) {
    *out = last.ident;
    return 0;
  }
  struct stat sb;
  const bool have = lstat(abs.c_str(), &sb) == 0;
  int st = find_copy_area_shared(abs, have ? &sb : nullptr, &ca, nullptr);
  if (st == 0) {
    fill_ident(ca->ident, ca->stg, out);
    if (hold) {
      last.hold = hold;
      last.abs = std::move(abs);
      last.ident = *out;
    }
    return 0;
  }
  if (st != VIEW_ST_NOT_IN_VIEW) return st;
  char root[1024];
  st = view_find_stg_dir_root(abs.c_str(), sizeof root, root);
  if (st != 0) return st == VIEW_ST_NO_ENTRY ? 1002 : st;
  view_handle* h = nullptr;
  st = open_stg(root, &h);
  if (st == 0) fill_ident(h->ident, h->stg, out);
  delete h;
  return st;
}

int hook_view_by_tag(void*, const char* tag, vob_view_ident_t* out) {
  if (!out) return 1072;
  view_handle* h = nullptr;
  int st = open_by_tag(tag, &h);
  if (st == 0) fill_ident(h->ident, h->stg, out);
  delete h;
  return st;
}

int hook_get_stream(void*, const char* tag, size_t size, char* selector) {
  view_handle* h = nullptr;
  int st = open_by_tag(tag, &h);
  if (st == 0) st = view_wkf_get_stream(h, size, selector);
  delete h;
  return st == 1084 ? 1001 : st;
}

// An element OID as a key held in place.
struct OidKey {
  uint64_t a = 0, b = 0;
  bool operator==(const OidKey&) const = default;
};

// The positions of a state's entries by element, in 24 bytes an entry: a
// map of a vector each cost a large view's naming hooks three allocations
// an entry.  Positions sorted by element, then position; those added since
// the last sort wait in a short tail, looked at after them.
class ElemIndex {
 public:
  void clear() {
    sorted_.clear();
    tail_.clear();
  }
  void reserve(size_t n) { sorted_.reserve(n); }
  // The whole index at once: added, then sorted.
  void add_all(const std::vector<LoadEntry>& entries);
  // The same with key(i) for each of n positions.
  template <class Key>
  void add_all(size_t n, Key key) {
    clear();
    sorted_.reserve(n);
    for (size_t i = 0; i < n; i++) sorted_.push_back({key(i), static_cast<uint32_t>(i)});
    std::sort(sorted_.begin(), sorted_.end(), less);
  }
  void add(const OidKey& k, size_t at) {
    tail_.push_back({k, static_cast<uint32_t>(at)});
    if (tail_.size() > kTailMax) fold();
  }
  // fn(position) for each entry of element k, in position order, until it
  // answers true.
  template <class Fn>
  bool find(const OidKey& k, Fn fn) const {
    auto lo = std::lower_bound(sorted_.begin(), sorted_.end(), Slot{k, 0}, less);
    for (; lo != sorted_.end() && lo->key == k; ++lo)
      if (fn(size_t(lo->at))) return true;
    for (const Slot& t : tail_)
      if (t.key == k && fn(size_t(t.at))) return true;
    return false;
  }

 private:
  struct Slot {
    OidKey key;
    uint32_t at;
  };
  static constexpr size_t kTailMax = 64;
  static bool less(const Slot& x, const Slot& y) {
    if (x.key.a != y.key.a) return x.key.a < y.key.a;
    if (x.key.b != y.key.b) return x.key.b < y.key.b;
    return x.at < y.at;
  }
  void fold() {
    std::sort(tail_.begin(), tail_.end(), less);
    size_t mid = sorted_.size();
    sorted_.insert(sorted_.end(), tail_.begin(), tail_.end());
    tail_.clear();
    std::inplace_merge(sorted_.begin(), sorted_.begin() + static_cast<ptrdiff_t>(mid),
                       sorted_.end(), less);
  }
  std::vector<Slot> sorted_, tail_;
};

OidKey oid_key(const tbs_oid_t& o) {
  OidKey k;
  memcpy(&k.a, o.bytes, 8);
  memcpy(&k.b, o.bytes + 8, 8);
  return k;
}

void ElemIndex::add_all(const std::vector<LoadEntry>& entries) {
  add_all(entries.size(), [&](size_t i) { return oid_key(entries[i].elem); });
}

// A name as a key of the same index: its hash, the name itself compared
// on a match.
OidKey name_key(const std::string& name) {
  return {std::hash<std::string_view>{}(name), 0};
}

// The element the last naming hook of this thread's hold (os/watch.h)
// asked its OID for: naming a version asks for its element's name and
// then for what the view loads of it, and an element's OID never changes.
struct LastOid {
  uint64_t hold = 0;
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t elem = 0;
  tbs_oid_t oid{};
};
thread_local LastOid t_last_oid;

int elem_oid(vob_vob_h_t_struct* vob, uint32_t elem, tbs_oid_t* oid) {
  uint64_t hold = os_watch_held();
  LastOid& l = t_last_oid;
  if (hold && l.hold == hold && l.vob == vob && l.elem == elem) {
    *oid = l.oid;
    return 0;
  }
  int st = vob_obj_get_oid(vob, elem, oid);
  if (st == 0 && hold) l = {hold, vob, elem, *oid};
  return st;
}

std::atomic<int> naming_holds{0};  // view_hooks_naming_hold

// The names the directory index may ask of the look-up table: each is a
// scan of its positions, far less than a read of the state.
constexpr size_t kTableNames = 4;

// A fold writes the state whole once the changes outgrow it, so reading
// stays in proportion to the state and a change costs a record on average.
constexpr uint64_t kFoldMinBytes = 64 * 1024;

// The load state the hooks last read, one for every hook: a command that
// checks in thousands of elements of one view, or lists a version tree
// that asks both what the view loads and where it loads it, reads and
// indexes the state once, not once per element or per hook.  It is kept
// while the storage's change stamp, or load_state and load_changes, stay as
// read; records other processes append to load_changes are taken in place
// of a new read.
//
// Lock order: a view's load lock (load.lock, held by load_notify from its
// read to its write) before mu.  While mu is held no hook asks the view
// registry or open_stg (whose own mutex is taken and released before), and
// the repository is asked only about the element at hand, which never
// calls back into this table.  All fields below mu are read and written
// with mu held.
struct StateCache {
  std::mutex mu;
  bool valid = false;
  std::string stg;  // the storage's real path (view_handle::stg)
  LoadStateFiles files;
  LoadState ls;
  ElemIndex by_elem;
  // The state in the hooks' reading form while nothing has asked to change
  // it (read()); at most one of valid and packed_valid holds.  Shared with
  // the directory index (shared_reading_form), so changed in place only
  // while this holds it alone (kept_form()).
  std::shared_ptr<const PackedLoadState> packed;
  bool packed_valid = false;
  // packed was made of the entries (pack()), not read: a change takes the
  // entries from it again rather than reading the files.
  bool packed_kept = false;
  // packed as made (pack()) or read (read_packed()), to be changed in place.
  PackedLoadState* own_form = nullptr;
  // The state as a look-up table alone, in place of the reading form, for
  // a command that names elements alone (view_hooks_naming_hold): naming
  // one element of a large view then holds no copy of the whole state.  The directory index's ask
  // turns it into the reading form (shared_reading_form).  At most one of the three.
  std::unique_ptr<LoadStateFinder> finder;
  bool finder_valid = false;
  // Positions by name, made only when asked (names()): a command that only
  // names elements never needs them.
  std::unordered_map<std::string, size_t> by_name;
  bool named = false;
  // Positions by the hash of their name, for a new element's name and its
  // folder: 24 bytes an entry where by_name costs a copy of every name.
  ElemIndex by_name_hash;
  bool name_hashed = false;
  bool stamped = false;  // the storage's change stamp held when the state was read
  uint64_t stamp = 0;
  uint64_t fresh_hold = 0;  // the hold (os/watch.h) in which the stamp last showed it fresh
  // The notice hold (view_hooks_notice_hold) whose load lock has been held
  // since the kept form was last found current: no other writer can have
  // changed the files since, so its notices look at them no more.
  uint64_t locked = 0;
  // The reading form was asked for a name once (hooks_entry_by_name): a
  // second ask is a caller going through many names, who indexes its own.
  bool name_asked = false;
  // The same for the directory index's asks of the look-up table
  // (hooks_table_entry_by_name): the few names a command asks of its one
  // operand (the path, its folder), each as often as it likes; a name past
  // them reads the state whole.
  std::vector<std::string> dir_names;

  void index() {
    by_elem.add_all(ls.entries);
    by_name = {};
    named = false;
    by_name_hash = ElemIndex{};
    name_hashed = false;
  }
  void add_index(size_t i) {
    by_elem.add(oid_key(ls.entries[i].elem), i);
    if (named) by_name[ls.entries[i].name] = i;
    if (name_hashed) by_name_hash.add(name_key(ls.entries[i].name), i);
  }
  // The last position of an entry named name (as by_name keeps it), or
  // SIZE_MAX.
  size_t find_name(const std::string& name) {
    if (named) {
      auto it = by_name.find(name);
      return it == by_name.end() ? SIZE_MAX : it->second;
    }
    if (!name_hashed) {
      by_name_hash.add_all(ls.entries.size(),
                           [&](size_t i) { return name_key(ls.entries[i].name); });
      name_hashed = true;
    }
    size_t last = SIZE_MAX;
    by_name_hash.find(name_key(name), [&](size_t i) {
      if (ls.entries[i].name == name && (last == SIZE_MAX || i > last)) last = i;
      return false;
    });
    return last;
  }
  std::unordered_map<std::string, size_t>& names() {
    if (!named) {
      by_name.reserve(ls.entries.size());
      for (size_t i = 0; i < ls.entries.size(); i++) by_name[ls.entries[i].name] = i;
      named = true;
    }
    return by_name;
  }
  // Takes the storage's stamp for the read that follows when not fresh.
  // as_read (when given) tells whether the answer came from the files'
  // statuses themselves (files_as_read), not from a stamp.
  bool fresh(const std::string& s, bool* as_read = nullptr) {
    if (as_read) *as_read = false;
    // A hold answers every stamp as at its start: fresh once in it, fresh
    // for the rest of it.
    const uint64_t hold = os_watch_held();
    const bool any = valid || packed_valid || finder_valid;
    if (hold && fresh_hold == hold && any && stamped && stg == s) return true;
    fresh_hold = 0;
    uint64_t now = 0;
    bool have = stg_stamp(s, &now);
    if (any && stg == s && have && stamped && stamp == now) {
      fresh_hold = hold;
      return true;
    }
    stamped = have;
    stamp = now;
    if (!any || stg != s) return false;
    const bool same = files_as_read();
    if (as_read) *as_read = same;
    return same;
  }
  // Whether load_state and load_changes are, by their statuses, the files
  // the kept state was read from (a stamp in a hold may stand for older).
  bool files_as_read() const {
    struct stat a {};
    struct stat b {};
    stat_or_zero(stg + "/load_state", &a);
    stat_or_zero(stg + "/" + kLoadChanges, &b);
    return same_stat(a, files.state) && same_stat(b, files.changes);
  }
  // The records appended since the read, taken in place of a new read
  // while load_state stays: false when the state must be read whole.
  bool catch_up() {
    std::vector<LoadChangeRec> recs;
    if (load_changes_since(stg, ls.generation, &files, &recs) != 0) return false;
    // A removal moves the positions after it, and a name given another
    // element changes the element index: both are then built again.
    bool rebuild = false;
    if (!recs.empty()) names();
    for (auto& r : recs) {
      auto it = by_name.find(r.entry.name);
      if (it != by_name.end() && r.change != kChangeRemove &&
          !tbs_oid_eq(&ls.entries[it->second].elem, &r.entry.elem))
        rebuild = true;
      LoadChangeDone done = load_change_apply_one(&ls, &by_name, r.change, std::move(r.entry));
      if (done == kChangeRemoved) rebuild = true;
      if (done == kChangeAppended && !rebuild) add_index(ls.entries.size() - 1);
    }
    if (rebuild) index();
    return true;
  }
  // The kept reading form as entries (no read): a change, or records
  // other processes appended, need them.
  void unpack() {
    if (!packed_valid) return;
    packed->copy_to(&ls);
    packed.reset();
    packed_valid = false;
    packed_kept = false;
    index();
    valid = true;
  }
  // The entries and their indexes, emptied.
  void clear_entries() {
    ls = LoadState{};
    by_elem = ElemIndex{};
    by_name = {};
    named = false;
    by_name_hash = ElemIndex{};
    name_hashed = false;
  }
  // The kept entries in the reading form, with the files they stand for,
  // until a change needs them again (take_kept); as they are when they do
  // not fit that form.
  void pack() {
    if (!valid) {
      // Already in the form: the room its additions keep ahead and its
      // names' index go too.
      if (PackedLoadState* f = kept_form()) f->trim();
      return;
    }
    // The indexes given up first: the form is made beside the entries
    // alone, not beside their indexes as well.
    by_elem = ElemIndex{};
    by_name = {};
    named = false;
    by_name_hash = ElemIndex{};
    name_hashed = false;
    std::shared_ptr<PackedLoadState> p;
    try {
      p = std::make_shared<PackedLoadState>();
      uint64_t room = 0;
      for (const LoadEntry& e : ls.entries) room += kLsRecordFixed + e.name.size();
      p->start(ls.generation, static_cast<uint32_t>(ls.entries.size()), room);
      for (LoadEntry& e : ls.entries) p->entry_named(e, e.name);
      if (!p->finish()) {
        index();
        return;
      }
    } catch (...) {
      // Its indexes gone, the state would find nothing: the next use reads it again.
      drop();
      throw;
    }
    clear_entries();
    valid = false;
    own_form = p.get();
    packed = std::move(p);
    packed_valid = true;
    packed_kept = true;
  }
  // The reading form, made or read, while no reader shares it: a change of
  // one entry is then made in it, and the entries are never taken back or
  // read whole for it.  The caller has found it current (fresh, files_as_read).
  PackedLoadState* kept_form() const {
    if (!packed_valid || !packed || packed.get() != own_form) return nullptr;
    return packed.use_count() == 1 ? own_form : nullptr;
  }
  // The entries back from pack()'s form, with room for a batch of new ones
  // (a vector grown at its capacity holds the old block beside the new).
  void take_kept() {
    ls = LoadState{};
    ls.generation = packed->generation();
    ls.entries.reserve(packed->live() + packed->live() / 4 + 64);
    for (size_t i = 0; i < packed->size(); i++)
      if (!packed->gap(i)) ls.entries.push_back(packed->at(i));
    packed.reset();
    packed_valid = false;
    packed_kept = false;
    index();
    valid = true;
  }
  void drop() {
    valid = false;
    packed_valid = false;
    finder.reset();
    finder_valid = false;
    clear_entries();
    packed.reset();
    own_form = nullptr;
    packed_kept = false;
    name_asked = false;
    dir_names.clear();
    locked = 0;
  }
  // Whether a change is one record appended, not the state written whole:
  // the changes have not outgrown the state.
  bool appends() const {
    return files.state.st_ino != 0 &&
           files.changes_used <
               std::max<uint64_t>(kFoldMinBytes, static_cast<uint64_t>(files.state.st_size));
  }
  // What is kept no longer holds the files as they are (a record was
  // appended behind it): the next ask compares the files' statuses, which
  // show the record, and takes it then.
  void behind() {
    stamped = false;
    fresh_hold = 0;
    locked = 0;
  }
  // The state of storage s for a hook that only reads it: as a look-up
  // table when read now.  valid, packed_valid or finder_valid tells which
  // holds it.
  int read(const std::string& s) {
    if (fresh(s)) return 0;
    if ((valid || packed_valid) && stg == s) {
      unpack();
      if (catch_up()) return 0;
    }
    if (finder_valid && stg == s) {
      std::vector<LoadChangeRec> recs;
      if (load_changes_since(stg, finder->generation(), &files, &recs) == 0 && finder->take(&recs))
        return 0;
    }
    // Only a command that names elements alone takes the table: a listing
    // would need the reading form too, a second read of the state.
    if (naming_holds.load(std::memory_order_relaxed) == 0) return read_packed(s);
    drop();
    std::string err;
    auto found = std::make_unique<LoadStateFinder>();
    int st = load_state_read_each(s, found.get(), &err, &files);
    if (st == 1002) {
      found = std::make_unique<LoadStateFinder>();
      files = LoadStateFiles{};
    } else if (st != 0) {
      return fail(st, err);
    }
    if (found->finish(s + "/load_state", files.state)) {
      // The read's buffers (the changes' image, the held entries' earlier
      // room) are free by now: a command naming a few elements gives their
      // pages back rather than keep them to its end.
      malloc_trim(0);
      finder = std::move(found);
      stg = s;
      finder_valid = true;
      return 0;
    }
    found.reset();
    return read_packed(s);
  }
  // The same in the reading form, which the directory index shares.
  int read_packed(const std::string& s) {
    drop();
    std::string err;
    auto read = std::make_shared<PackedLoadState>();
    int st = load_state_read_each(s, read.get(), &err, &files);
    if (st == 1002) {
      *read = PackedLoadState{};
      files = LoadStateFiles{};
    } else if (st != 0) {
      return fail(st, err);
    }
    if (!read->finish()) {
      drop();
      return get(s);
    }
    own_form = read.get();
    packed = std::move(read);
    stg = s;
    packed_valid = true;
    return 0;
  }
  // The state of storage s as entries, read when what is kept is not its own.
  // The reading form is dropped before the read, not unpacked: both would
  // be held at once, above the peak of a read alone.
  int get(const std::string& s) { return get(s, fresh(s)); }
  // The same when fresh(s) has just answered is_fresh (a second ask would
  // find the stamp it took and answer fresh).
  int get(const std::string& s, bool is_fresh) {
    if (is_fresh && valid) return 0;
    if (packed_kept && packed_valid && stg == s) {
      take_kept();
      if (is_fresh || catch_up()) return 0;
    }
    if (valid && stg == s && catch_up()) return 0;
    drop();
    std::string err;
    int st = load_state_read(s, &ls, &err, &files);
    if (st == 1002) {
      ls = LoadState{};
      files = LoadStateFiles{};
    } else if (st != 0) {
      return fail(st, err);
    }
    stg = s;
    index();
    valid = true;
    return 0;
  }
};

StateCache& state_cache() {
  static StateCache& c = *new StateCache;  // never destroyed: see the name cache
  return c;
}

// The view of a tag, its load state, and the record of the element
// (matched by element OID and, when the load names one, by replica).
// With lock, the view's load lock is held from before the load state is
// read until the Loaded is gone, so a rewrite loses no load's update.
// The state is the cache's (its mutex held meanwhile), or, when a killed
// load left records in its journal, one read for this call alone.
struct Loaded {
  view_handle* h = nullptr;
  bool shared_h = false;  // h is the hold's view (t_last_view), not this call's
  StateCache* c = nullptr;
  std::unique_lock<std::mutex> guard;
  LoadState own;
  LoadState* ls = nullptr;
  size_t entry = SIZE_MAX;
  int lock_fd = -1;
  uint64_t notice = 0;   // the notice hold whose lock stands for lock_fd
  bool journal = false;  // ls holds the load journal's records
  // Found in the cache's reading form (ls null): the entry made whole.
  bool packed = false;
  // With lock: found in a reading form that is current, for one record to
  // be appended (no entries read); gen is the state's generation.
  bool in_form = false;
  uint64_t gen = 0;
  // With in_form: the cache's kept form (StateCache::kept_form), changed
  // in place with the record; entry is the element's position in it.
  PackedLoadState* form = nullptr;
  LoadEntry one;
  LoadEntry& e() { return packed ? one : ls->entries[entry]; }
  ~Loaded() {
    if (lock_fd >= 0) close(lock_fd);
    if (!shared_h) delete h;
  }
};

// The view the last naming hook of this thread's hold opened by its tag:
// a rendering that names thousands of versions asks two hooks for each,
// all of one view, and the registry and identity stand as of the hold's
// start anyway.
struct LastView {
  uint64_t hold = 0;
  std::string tag;
  std::unique_ptr<view_handle> h;
};
thread_local LastView t_last_view;

int open_for_hold(const char* tag, bool lock, Loaded* l) {
  const uint64_t hold = lock || !tag ? 0 : os_watch_held();
  LastView& lv = t_last_view;
  if (hold && lv.hold == hold && lv.h && lv.tag == tag) {
    l->h = lv.h.get();
    l->shared_h = true;
    return 0;
  }
  int st = open_by_tag(tag, &l->h);
  if (st == 0 && hold) {
    lv.hold = hold;
    lv.tag = tag;
    lv.h.reset(l->h);
    l->shared_h = true;
  }
  return st;
}

// A batch's notices (view_hooks_notice_hold): the first that locks a view
// keeps its load lock to the hold's end, so the others neither take it
// again nor look again at files no other writer can change meanwhile.
struct NoticeHold {
  int depth = 0;
  uint64_t id = 0;  // this hold's number, never 0 while held
  std::string stg;  // the storage whose lock fd holds
  int fd = -1;
  bool no_journal = false;  // load_journal seen empty under the lock
};
thread_local NoticeHold t_notice;
std::atomic<uint64_t> notice_holds{0};

int find_loaded(const char* tag, vob_vob_h_t_struct* vob, uint32_t elem, Loaded* l,
                bool lock = false) {
  if (!vob || !elem) return 1072;
  int st = open_for_hold(tag, lock, l);
  if (st != 0) return st;
  NoticeHold& nh = t_notice;
  const bool held = lock && nh.depth > 0 && nh.fd >= 0 && nh.stg == l->h->stg;
  if (lock && !held) {
    // The lock a load holds for its whole run (view/view_load.h).
    std::string path = l->h->stg + "/load.lock";
    do l->lock_fd = os_lock_file(path.c_str(), 0600, 1);
    while (l->lock_fd < 0 && errno == EINTR);
    if (l->lock_fd < 0) return fail(1001, "cannot lock \"" + path + "\": " + strerror(errno));
    if (nh.depth > 0 && nh.fd < 0) {
      nh.fd = l->lock_fd;
      l->lock_fd = -1;
      nh.stg = l->h->stg;
      nh.no_journal = false;
      journal::keep_open(nh.stg, kLoadChanges);
    }
  }
  const bool in_hold = lock && nh.depth > 0 && nh.fd >= 0 && nh.stg == l->h->stg;
  if (in_hold) l->notice = nh.id;
  struct stat jr {};
  if (lock && !l->h->ident.ws_root.empty() && !(in_hold && nh.no_journal)) {
    stat_or_zero(l->h->stg + "/load_journal", &jr);
    if (in_hold) nh.no_journal = jr.st_size == 0;
  }
  // Asked before the cache's mutex is taken (see its lock order).
  tbs_oid_t oid{}, replica{};
  st = elem_oid(vob, elem, &oid);
  if (st != 0) return st;
  vob_ob_get_replica_oid(vob, &replica);
  StateCache& c = state_cache();
  l->guard = std::unique_lock<std::mutex>(c.mu);
  if (jr.st_size > 0) {
    // What a killed load renamed into place counts: read as its next load
    // would, journal applied (the caller writes the state and empties it).
    c.valid = false;
    ws_handle ws;
    ws.root = l->h->ident.ws_root;
    ws.stg = l->h->stg;
    std::string err;
    st = ws_read_load_state(&ws, &l->own, &err);
    if (st != 0) return fail(st, err);
    l->ls = &l->own;
    l->journal = true;
  } else if (!lock) {
    // Only read: the reading form, or the entries when they are kept.
    if ((st = c.read(l->h->stg)) != 0) return st;
    l->c = &c;
    if (c.finder_valid) {
      st = c.finder->find(oid, replica, &l->one);
      if (st == 1002) return 1002;
      if (st == 0) {
        l->packed = true;
        return 0;
      }
      // Its record could not be read again: the state is read whole.
      if ((st = c.read_packed(l->h->stg)) != 0) return st;
    }
    if (c.packed_valid) {
      size_t i = c.packed->find(oid, replica);
      if (i == SIZE_MAX) return 1002;
      l->packed = true;
      l->entry = i;
      l->one = c.packed->at(i);
      return 0;
    }
    l->ls = &c.ls;
  } else {
    // A change of one loaded element, the state just read in a reading
    // form (the command named the element first) and its files unchanged
    // since, looked at under the load lock: one record is appended at the
    // end the read found, and no entries are read for it.
    // Under the load lock the files cannot change between two looks: a
    // freshness the statuses answered is not asked of them again.
    // In a notice hold that has found the kept form current, it still is.
    const bool locked = in_hold && c.locked == nh.id && c.stg == l->h->stg && c.kept_form();
    bool as_read = locked;
    const bool kept = locked || c.fresh(l->h->stg, &as_read);
    // A fold too is made from the form (fold_form): unpacked, the entries
    // and their indexes stood beside it through the write.
    PackedLoadState* form = kept ? c.kept_form() : nullptr;
    if (form && (as_read || c.files_as_read())) {
      // Found there or not (a new element's names are looked up in it too).
      l->c = &c;
      l->packed = true;
      l->in_form = true;
      l->form = form;
      l->gen = form->generation();
      l->entry = form->find(oid, replica);
      if (l->entry == SIZE_MAX) return 1002;
      l->one = form->at(l->entry);
      return 0;
    }
    if (kept && c.appends() && !c.packed_kept && (c.packed_valid || c.finder_valid) &&
        (as_read || c.files_as_read())) {
      if (c.packed_valid) {
        size_t i = c.packed->find(oid, replica);
        if (i != SIZE_MAX) {
          l->one = c.packed->at(i);
          st = 0;
        } else {
          st = 1002;
        }
        l->gen = c.packed->generation();
      } else {
        st = c.finder->find(oid, replica, &l->one);
        l->gen = c.finder->generation();
      }
      if (st == 0) {
        l->c = &c;
        l->packed = true;
        l->in_form = true;
        return 0;
      }
      // Not loaded (a new element needs every name) or not read back.
    }
    if ((st = c.get(l->h->stg, kept)) != 0) return st;
    l->c = &c;
    l->ls = &c.ls;
  }
  auto match = [&](const LoadEntry& e) {
    return tbs_oid_eq(&e.elem, &oid) &&
           (tbs_uuid_is_null(&e.replica) || memcmp(e.replica.bytes, replica.bytes, 16) == 0);
  };
  if (l->c) {
    bool hit = l->c->by_elem.find(oid_key(oid), [&](size_t i) {
      if (!match(l->ls->entries[i])) return false;
      l->entry = i;
      return true;
    });
    return hit ? 0 : 1002;
  }
  for (size_t i = 0; i < l->ls->entries.size(); i++)
    if (match(l->ls->entries[i])) {
      l->entry = i;
      return 0;
    }
  return 1002;
}

// The view's config spec compiled, kept while config_spec keeps its status
// and the spec includes no other file: every element a batch adds asks for
// it.  In the hold that looked at its status the spec stands unlooked at, as
// the storage's other files do: a checkout asks for it twice.  Null when the
// spec cannot be read or compiled.
std::shared_ptr<const ConfigSpec> compiled_spec(const std::string& stg) {
  static std::mutex mu;
  static std::string kept_stg;
  static struct stat kept_sb {};
  static uint64_t kept_hold = 0;
  static std::shared_ptr<const ConfigSpec> kept;
  const uint64_t hold = os_watch_held();
  {
    std::lock_guard<std::mutex> g(mu);
    if (hold && kept && kept_hold == hold && kept_stg == stg) return kept;
  }
  struct stat now {};
  const bool plain = lstat((stg + "/config_spec").c_str(), &now) == 0 && S_ISREG(now.st_mode);
  {
    std::lock_guard<std::mutex> g(mu);
    if (plain && kept && kept_stg == stg && same_stat(now, kept_sb)) {
      kept_hold = hold;
      return kept;
    }
  }
  std::string text, err;
  if (stg_read_text(stg, "config_spec", &text, &err) != 0) return nullptr;
  bool included = false;
  auto include = [&included](const std::string& pname, std::string* t, std::string* e) {
    included = true;
    return read_include(pname, t, e);
  };
  auto cs = std::make_shared<ConfigSpec>();
  if (cspec_compile(text, include, cs.get(), &err) != 0) return nullptr;
  std::lock_guard<std::mutex> g(mu);
  // Read after the status was taken: a change in between shows as another
  // status at the next ask.
  if (plain && !included) {
    kept_stg = stg;
    kept_sb = now;
    kept_hold = hold;
    kept = cs;
  } else {
    kept.reset();
  }
  return cs;
}

int hook_get_mkbranch(void*, const char* tag, vob_vob_h_t_struct* vob, uint32_t elem, size_t size,
                      char* brtype) {
  if (brtype && size) brtype[0] = '\0';
  Loaded l;
  int st = find_loaded(tag, vob, elem, &l);
  if (st != 0) return st;
  // A checkout asks for the rule twice: the compiled spec is kept.
  std::shared_ptr<const ConfigSpec> kept = compiled_spec(l.h->stg);
  if (!kept || l.e().rule >= kept->rules.size()) return 1002;
  const ConfigSpec& cs = *kept;
  const std::string& b = cs.rules[l.e().rule].mkbranch;
  return b.empty() ? 1002 : copy_text(b, size, brtype);
}

int hook_get_selected_ver(void*, const char* tag, vob_vob_h_t_struct* vob, uint32_t elem,
                          uint32_t* selected, uint32_t* loaded) {
  if (selected) *selected = 0;
  if (loaded) *loaded = 0;
  Loaded l;
  int st = find_loaded(tag, vob, elem, &l);
  if (st != 0) return st;
  uint32_t dbid = 0;
  if (vob_obj_oid_to_dbid(vob, &l.e().ver, &dbid) != 0) return 1002;
  // The last load's selection stands until the next update selects anew.
  if (selected) *selected = dbid;
  if (loaded) *loaded = dbid;
  return 0;
}

// Where the view loads the element: the copy area's root and the entry's
// name, from the state every hook shares.
int hook_obj_to_pname(void*, const char* tag, vob_vob_h_t_struct* vob, uint32_t elem, size_t size,
                      char* pname) {
  if (pname && size) pname[0] = '\0';
  Loaded l;
  int st = find_loaded(tag, vob, elem, &l);
  if (st != 0) return st;
  if (l.h->ident.ws_root.empty()) return 1002;
  return copy_text(l.h->ident.ws_root + "/" + l.e().name, size, pname);
}

int hook_get_activity(void*, const char*, vob_vob_h_t_struct*, uint32_t* activity) {
  if (activity) *activity = 0;
  return 1002;
}

// The status of the copy this thread's hold last took for the hijack test:
// a checkout asks twice in one hold (for its candidates, then for itself),
// and the hold takes the view's files as of one moment.
struct LastCopyStat {
  uint64_t hold = 0;
  std::string path;
  bool have = false;
  struct stat sb {};
};
thread_local LastCopyStat t_last_copy;

bool copy_hijacked(const LoadEntry& e, const std::string& path) {
  if (e.kind != 1) return false;
  const uint64_t hold = os_watch_held();
  LastCopyStat& last = t_last_copy;
  if (!hold || last.hold != hold || last.path != path) {
    last.have = lstat(path.c_str(), &last.sb) == 0;
    last.hold = hold;
    last.path = path;
  }
  return last.have && looks_hijacked(e, last.sb);
}

int hook_get_hijacked(void*, const char* tag, vob_vob_h_t_struct* vob, uint32_t elem,
                      int* hijacked) {
  if (hijacked) *hijacked = 0;
  Loaded l;
  int st = find_loaded(tag, vob, elem, &l);
  if (st != 0) return st;
  if (l.h->ident.ws_root.empty()) return 1002;
  // A checkout's copy is the view's to change.
  if (hijacked && !(l.e().flags & 1))
    *hijacked = copy_hijacked(l.e(), l.h->ident.ws_root + "/" + l.e().name) ? 1 : 0;
  return 0;
}

// The entries along a path, looked up by name in the state as the other
// naming hooks read it: the last entry of each name, as the state read
// whole gives it.
int hook_replica_along(void*, const char* tag, const char* pname, tbs_uuid_t* replica) {
  if (!tag || !pname || !replica) return 1072;
  Loaded l;
  int st = open_for_hold(tag, false, &l);
  if (st != 0) return st;
  const std::string& root = l.h->ident.ws_root;
  const std::string_view path = pname;
  if (root.empty() || path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
      path[root.size()] != '/')
    return 1002;
  const std::string_view rel = path.substr(root.size() + 1);
  StateCache& c = state_cache();
  std::lock_guard<std::mutex> g(c.mu);
  if ((st = c.read(l.h->stg)) != 0) return st;
  bool any = false;
  for (size_t end = rel.find('/');; end = rel.find('/', end + 1)) {
    const std::string run(rel.substr(0, end));
    LoadEntry e;
    bool found = false;
    if (c.finder_valid) {
      st = c.finder->find_name(run, &e);
      if (st != 0 && st != 1002) return 1001;
      found = st == 0;
    } else if (c.packed_valid) {
      const size_t i = c.packed->find_name(run);
      if ((found = i != SIZE_MAX)) e = c.packed->at(i);
    } else {
      const size_t i = c.find_name(run);
      if ((found = i != SIZE_MAX)) e = c.ls.entries[i];
    }
    if (found) {
      if (tbs_uuid_is_null(&e.replica) || (any && !tbs_uuid_eq(&e.replica, replica))) return 1001;
      *replica = e.replica;
      any = true;
    }
    if (end == std::string_view::npos) break;
  }
  return any ? 0 : 1002;
}

// An element made in this view (its first checkout or checkin, at pname in
// the copy area) joins the load state beside the loaded directory that holds
// it, so the view sees it as loaded from then on.  1002 when pname lies
// under no loaded directory of the copy area: then nothing is kept.
// The answers for an element just made: its one version, /main/0.
class FreshVersions : public CsVersions {
 public:
  uint32_t ver0 = 0;
  int64_t checked_out(const CsElement&) override { return 0; }
  int64_t on_branch(const CsElement&, const std::vector<std::string>& branch, bool anywhere,
                    int64_t number, int64_t) override {
    const bool main =
        anywhere ? branch.back() == "main" : branch.size() == 1 && branch[0] == "main";
    return main && number <= 0 ? ver0 : 0;
  }
  int64_t labelled(const CsElement&, const std::string&, int64_t) override { return 0; }
};

// The rule of the view's spec that selects a new element's version 0 (its
// -mkbranch then applies to the element's first checkout); unchanged when
// none does or the spec cannot be read.
void fresh_rule(Loaded* l, vob_vob_h_t_struct* vob, uint32_t elem, const std::string& name,
                bool is_dir, uint32_t* rule) {
  FreshVersions vers;
  uint32_t main = 0;
  if (vob_elem_get_main_branch(vob, elem, &main) != 0 ||
      vob_branch_get_ver(vob, main, 0, &vers.ver0) != 0 || !vers.ver0)
    return;
  std::shared_ptr<const ConfigSpec> kept = compiled_spec(l->h->stg);
  if (!kept) return;
  const ConfigSpec& cs = *kept;
  std::string err;
  const size_t slash = name.find('/');
  CsElement ce;
  ce.vob_tag = name.substr(0, slash);
  ce.path = slash == std::string::npos ? std::string() : name.substr(slash + 1);
  ce.is_dir = is_dir;
  CsSelection sel;
  if (cspec_select(cs, ce, vers, &sel, &err) == 0 && sel.rule >= 0)
    *rule = static_cast<uint32_t>(sel.rule);
}

// abs: the element's pathname made absolute (empty when none was given).
int new_element(Loaded* l, vob_vob_h_t_struct* vob, uint32_t elem, const std::string& abs,
                LoadEntry* out) {
  const std::string& root = l->h->ident.ws_root;
  if (root.empty() || abs.empty()) return 1002;
  if (abs.size() <= root.size() + 1 || abs.compare(0, root.size(), root) != 0 ||
      abs[root.size()] != '/')
    return 1002;
  const std::string name = abs.substr(root.size() + 1);
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return 1002;
  const std::string parent = name.substr(0, slash);
  const LoadEntry* dir = nullptr;
  LoadEntry parent_e;
  if (l->form) {
    if (l->form->find_name_indexed(name) != SIZE_MAX) return 1002;
    const size_t at = l->form->find_name_indexed(parent);
    if (at != SIZE_MAX) {
      parent_e = l->form->at(at);
      if (parent_e.kind == 2) dir = &parent_e;
    }
  } else if (l->c) {
    if (l->c->find_name(name) != SIZE_MAX) return 1002;  // the name is another element's
    const size_t at = l->c->find_name(parent);
    if (at != SIZE_MAX && l->ls->entries[at].kind == 2) dir = &l->ls->entries[at];
  } else {
    for (const auto& e : l->ls->entries) {
      if (e.name == name) return 1002;
      if (e.kind == 2 && e.name == parent) dir = &e;
    }
  }
  if (!dir) return 1002;
  vob_mtype_t mtype = 0;
  int st = vob_obj_get_mtype(vob, elem, &mtype);
  if (st != 0) return st;
  LoadEntry e;
  e.replica = dir->replica;
  e.rule = dir->rule;
  fresh_rule(l, vob, elem, name, mtype == 2, &e.rule);
  e.kind = mtype == 2 ? 2 : 1;
  e.mode = mtype == 2 ? 0755 : 0644;
  e.name = name;
  if ((st = vob_obj_get_oid(vob, elem, &e.elem)) != 0) return st;
  *out = std::move(e);
  return 0;
}

// The state written whole from the cache's kept form with the change made
// (e at l's position, or after the others when added), and the form then
// given the change: no copy of the entries is made beside the form.
int fold_form(Loaded* l, uint32_t change, bool added, const LoadEntry& e) {
  StateCache* c = l->c;
  PackedLoadState* form = l->form;
  const uint64_t generation = form->generation() + 1;
  const size_t count = form->live() + (added ? 1 : 0) - (change == kChangeRemove ? 1 : 0);
  auto each = [&](const LoadEntryVisit& v) {
    LoadEntry at;
    std::string buf;
    for (size_t i = 0; i < form->size(); i++) {
      if (form->gap(i)) continue;
      if (i == l->entry) {
        if (change != kChangeRemove) v(e);
        continue;
      }
      form->fixed_at(i, &at);
      at.name.assign(form->name(i, &buf));
      v(at);
    }
    if (added) v(e);
  };
  std::string err;
  int st = load_state_write_each(c->stg, generation, count, each, &err);
  if (st != 0) {
    c->drop();
    return fail(st, err);
  }
  c->behind();
  c->files = LoadStateFiles{};
  stat_or_zero(c->stg + "/load_state", &c->files.state);
  bool fits = true;
  if (change == kChangeRemove)
    form->remove(l->entry);
  else if (added)
    fits = form->add(e);
  else
    fits = form->set(l->entry, e);
  form->set_generation(generation);
  if (!fits || c->files.state.st_ino == 0) c->drop();  // read again at the next ask
  return 0;
}

// One try of hook_load_notify: kLoadChangesBehind, with the kept state
// dropped, when it was behind load_changes.
int notify_once(const char* tag, vob_vob_h_t_struct* vob, uint32_t elem, uint32_t ver,
                vob_view_load_op_t op, const char* pname) {
  Loaded l;
  int st = find_loaded(tag, vob, elem, &l, true);
  LoadEntry e;
  bool added = false;
  // Made absolute once, when first needed: both the new entry's name and
  // the copy's status need it, and each making asks for the working folder.
  std::string abs;
  bool made_abs = false;
  auto absolute = [&]() -> const std::string& {
    if (!made_abs && pname && *pname) abs = abs_pname(pname);
    made_abs = true;
    return abs;
  };
  if (st == 1002 && (l.ls || l.form) &&
      (op == VOB_VIEW_LOAD_CHECKOUT || op == VOB_VIEW_LOAD_CHECKIN)) {
    st = new_element(&l, vob, elem, absolute(), &e);
    added = st == 0;
  }
  if (st == 1002) return 0;  // not loaded here: nothing to keep
  if (st != 0) return st;
  if (!added) e = l.e();
  uint32_t change = kChangeSet;
  if (op == VOB_VIEW_LOAD_REMOVE) {
    change = kChangeRemove;
  } else {
    tbs_oid_t oid{};
    st = vob_obj_get_oid(vob, ver, &oid);
    if (st != 0) return st;
    e.ver = oid;
    if (op == VOB_VIEW_LOAD_CHECKOUT)
      e.flags |= 1;
    else
      e.flags &= static_cast<uint8_t>(~1);
    // The copy now holds what the repository has: it is not a hijack.
    const std::string path = !absolute().empty() ? abs : l.h->ident.ws_root + "/" + e.name;
    struct stat sb;
    if (lstat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode)) {
      e.size = static_cast<uint64_t>(sb.st_size);
      e.mtime_ns = static_cast<uint64_t>(sb.st_mtim.tv_sec) * 1000000000u +
                   static_cast<uint64_t>(sb.st_mtim.tv_nsec);
      e.mode = sb.st_mode & 07777;
    }
  }
  std::string err;
  StateCache* c = l.c;
  if (l.form && !c->appends()) return fold_form(&l, change, added, e);
  if (l.form) {
    // The record appended and the same change made in the kept form, which
    // takes the file's new identity: the next element reads nothing.
    st = load_change_append(c->stg, l.gen, change, e, &c->files, &err);
    if (st != 0) {
      c->drop();
      return st == kLoadChangesBehind ? st : fail(st, err);
    }
    bool fits = true;
    if (change == kChangeRemove)
      l.form->remove(l.entry);
    else if (added)
      fits = l.form->add(e);
    else
      fits = l.form->set(l.entry, e);
    if (!fits)
      c->drop();  // read again at the next ask
    else
      c->locked = l.notice;
    return 0;
  }
  if (l.in_form) {
    // The reading form stays as read, with the files it was read from, so
    // it is never taken for the state with this record.
    c->behind();
    LoadStateFiles after = c->files;
    st = load_change_append(c->stg, l.gen, change, e, &after, &err);
    if (st == kLoadChangesBehind) c->drop();
    return st != 0 && st != kLoadChangesBehind ? fail(st, err) : st;
  }
  if (c && c->appends()) {
    // One record appended; the cache takes the change and the file's new
    // identity, so the next element reads nothing.
    c->valid = false;
    st = load_change_append(c->stg, c->ls.generation, change, e, &c->files, &err);
    if (st == kLoadChangesBehind) {
      c->drop();
      return st;
    }
    if (st != 0) return fail(st, err);
    if (change == kChangeRemove) {
      c->ls.entries.erase(c->ls.entries.begin() + static_cast<ptrdiff_t>(l.entry));
      c->index();
    } else if (added) {
      c->ls.entries.push_back(std::move(e));
      c->add_index(c->ls.entries.size() - 1);
    } else {
      c->ls.entries[l.entry] = std::move(e);
    }
    c->valid = true;
    return 0;
  }
  // Folded: the state written whole, the changes (and a killed load's
  // journal) dropped.  Entries kept in a hold may be behind the files, and
  // a fold would drop what they miss: the files are looked at first.
  if (c && !c->files_as_read()) {
    c->drop();
    return kLoadChangesBehind;
  }
  if (c) c->valid = false;
  if (change == kChangeRemove)
    l.ls->entries.erase(l.ls->entries.begin() + static_cast<ptrdiff_t>(l.entry));
  else if (added)
    l.ls->entries.push_back(std::move(e));
  else
    l.ls->entries[l.entry] = std::move(e);
  l.ls->generation++;
  st = load_state_write(l.h->stg, *l.ls, &err);
  if (st != 0) return fail(st, err);
  if (c) {
    // The cache's entries are the state just written (the load lock still
    // held, no changes beside it): kept with its files, not read again.
    c->behind();
    c->files = LoadStateFiles{};
    stat_or_zero(c->stg + "/load_state", &c->files.state);
    if (change == kChangeRemove)
      c->index();
    else if (added)
      c->add_index(c->ls.entries.size() - 1);
    c->valid = c->files.state.st_ino != 0;
  }
  // The state holds the journal's records now; left behind, a record would
  // undo this change the next time the state is read.
  if (!l.journal) return 0;
  std::string jr = l.h->stg + "/load_journal";
  int jfd = open(jr.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (jfd < 0 && errno != ENOENT)
    return fail(1001, "cannot empty \"" + jr + "\": " + strerror(errno));
  if (jfd >= 0) close(jfd);
  return 0;
}

// The state kept in a hold is taken as current without looking at its
// files (StateCache::fresh): another writer's records since then show at
// the append, and the notice is then made again from the files as they are.
int hook_load_notify(void*, const char* tag, vob_vob_h_t_struct* vob, uint32_t elem, uint32_t ver,
                     vob_view_load_op_t op, const char* pname) {
  int st = notify_once(tag, vob, elem, ver, op, pname);
  // Read again under the load lock, the state is current for the next try.
  for (int again = 0; st == kLoadChangesBehind && again < 2; again++)
    st = notify_once(tag, vob, elem, ver, op, pname);
  return st == kLoadChangesBehind
             ? fail(1001, "view storage file \"load_changes\" changed while it was written")
             : st;
}

const vob_view_hooks_t kHooks = {
    VOB_VIEW_HOOKS_VERSION, sizeof(vob_view_hooks_t), nullptr,
    hook_path_to_view,      hook_view_by_tag,         hook_get_mkbranch,
    hook_get_selected_ver,  hook_obj_to_pname,        hook_get_activity,
    hook_load_notify,       hook_get_hijacked,        hook_get_stream,
    hook_replica_along,
};

// Registered when the library is loaded; links run view -> vob only.
const int registered = vob_view_set_hooks(&kHooks);

}  // namespace

int hooks_registered() {
  return registered;
}

std::shared_ptr<const PackedLoadState> shared_reading_form(const std::string& stg,
                                                           LoadStateFiles* files) {
  StateCache& c = state_cache();
  std::lock_guard<std::mutex> lock(c.mu);
  if (!(c.packed_valid && c.packed) && !c.finder_valid) return nullptr;
  // Matched by the files' identities, not by name: the hooks name the
  // storage by its real path, a copy area by what its marker says.
  struct stat a {};
  struct stat b {};
  stat_or_zero(stg + "/load_state", &a);
  stat_or_zero(stg + "/" + kLoadChanges, &b);
  if (!same_stat(a, c.files.state) || !same_stat(b, c.files.changes)) return nullptr;
  if (c.finder_valid) {
    // A listing needs every entry: the hooks' table gives way to the
    // reading form, read once for both.
    if (c.read_packed(c.stg) != 0 || !c.packed_valid) return nullptr;
    if (!same_stat(a, c.files.state) || !same_stat(b, c.files.changes)) return nullptr;
  }
  *files = c.files;
  return c.packed;
}

int hooks_entry_by_name(const struct stat& state, const struct stat& changes,
                        const std::string& name, LoadEntry* e) {
  StateCache& c = state_cache();
  std::lock_guard<std::mutex> lock(c.mu);
  if (!(c.packed_valid && c.packed) && !c.finder_valid) return -1;
  if (c.name_asked || state.st_ino == 0) return -1;
  if (!same_stat(state, c.files.state) || !same_stat(changes, c.files.changes)) return -1;
  c.name_asked = true;
  if (c.finder_valid) {
    // The look-up table keeps no names: its records are read again.
    const int st = c.finder->find_name(name, e);
    return st == 0 ? 1 : st == 1002 ? 0 : -1;
  }
  // The last entry of the name, as the state read whole would give it.
  const PackedLoadState& p = *c.packed;
  const size_t i = p.find_name(name);
  if (i == SIZE_MAX) return 0;
  *e = p.at(i);
  return 1;
}

int hooks_table_entry_by_name(const std::string& stg, const std::string& name, LoadEntry* e) {
  StateCache& c = state_cache();
  std::lock_guard<std::mutex> lock(c.mu);
  if (!c.finder_valid) return -1;
  const bool asked = std::find(c.dir_names.begin(), c.dir_names.end(), name) != c.dir_names.end();
  if (!asked && c.dir_names.size() >= kTableNames) return -1;
  // Matched by the files' identities, as shared_reading_form does.
  struct stat a {};
  struct stat b {};
  stat_or_zero(stg + "/load_state", &a);
  stat_or_zero(stg + "/" + kLoadChanges, &b);
  if (a.st_ino == 0 || !same_stat(a, c.files.state) || !same_stat(b, c.files.changes)) return -1;
  if (!asked) c.dir_names.push_back(name);
  const int st = c.finder->find_name(name, e);
  return st == 0 ? 1 : st == 1002 ? 0 : -1;
}

}  // namespace view

void view_hooks_naming_hold(void) {
  view::naming_holds.fetch_add(1, std::memory_order_relaxed);
}

void view_hooks_naming_release(void) {
  view::naming_holds.fetch_sub(1, std::memory_order_relaxed);
}

void view_hooks_notice_hold(void) {
  view::NoticeHold& nh = view::t_notice;
  if (nh.depth++ == 0) nh.id = view::notice_holds.fetch_add(1, std::memory_order_relaxed) + 1;
}

void view_hooks_notice_release(void) {
  view::NoticeHold& nh = view::t_notice;
  if (nh.depth == 0 || --nh.depth > 0) return;
  if (nh.fd >= 0) {
    view::journal::close_kept();
    close(nh.fd);
  }
  nh = view::NoticeHold{};
}

void view_hooks_pack_state(void) {
  view::StateCache& c = view::state_cache();
  std::lock_guard<std::mutex> g(c.mu);
  c.pack();
}
