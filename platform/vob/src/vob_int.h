// vob_int.h - the library's private parts: the handle and cursor records,
// the call frame (one transaction per call, engine messages to the product
// log) and the small helpers every family shares.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/db_api.h"
#include "db/db_wkf_api.h"
#include "vob/vob.h"

// Storage files packed in one buffer, each relative to the storage unless
// it starts with '/': a change dropping thousands of versions holds their
// names' characters, or a cleartext's pool and OID, not a string each.
class vob__path_list {
 public:
  void add(std::string_view path);
  // The cleartext "<pool_dir>/<OID text>" of a version.
  void add_cleartext(const std::string& pool_dir, const tbs_oid_t& ver);
  void add_all(const vob__path_list& o);
  size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  // The i-th path, made in *buf where it is not kept as text.
  const char* at(size_t i, std::string* buf) const;
  void clear();

 private:
  uint16_t pool(const std::string& dir);
  std::string bytes_;  // each: 't' and the text's characters and a NUL, or 'c', pool, OID
  std::vector<uint32_t> starts_;
  std::vector<std::string> pools_;
};

// Storage files of written changes removed by a helper thread while the
// command goes on (vob_litter_hold); waited for before the handle goes.
struct vob__litter_worker {
  std::thread thread;
  std::string storage;  // what the paths are relative to
  vob__path_list paths;
  std::vector<std::pair<std::string, int>> failed;  // path, errno
  // Removes paths (under storage) on the thread, or here when no thread
  // can be had.
  void start();
  // Waits for the files being removed and logs those that could not be.
  void wait();
  ~vob__litter_worker() { wait(); }
};

// Answers read in a repository's shared read, by key, good only while that
// read stays open (the read is named by its start): a command asks the same
// few again and again.  At most 64 kept: a read meets few of a kind.
template <class K, class V>
struct vob__read_memo {
  std::chrono::steady_clock::time_point since{};
  std::vector<std::pair<K, V>> items;
  template <class Key>
  const V* find(std::chrono::steady_clock::time_point read, const Key& k) const {
    if (since != read) return nullptr;
    for (const auto& i : items)
      if (i.first == k) return &i.second;
    return nullptr;
  }
  template <class Key>
  V* find(std::chrono::steady_clock::time_point read, const Key& k) {
    return const_cast<V*>(std::as_const(*this).find(read, k));
  }
  // What it kept, null when it has no room.
  const V* keep(std::chrono::steady_clock::time_point read, K k, V v) {
    if (since != read) {
      items.clear();
      since = read;
    }
    if (items.size() >= 64) return nullptr;
    return &items.emplace_back(std::move(k), std::move(v)).second;
  }
  // Whether keep would keep one more for that read.
  bool room(std::chrono::steady_clock::time_point read) const {
    return since != read || items.size() < 64;
  }
};

// What a label type labels or a branch type branches, by element, when it
// is few: the element's one version or branch the engine's lookup answers.
struct vob__elem_pairs {
  // More are not kept: whole is then false and items empty.
  static constexpr int kMax = 128;
  bool whole = false;
  std::vector<std::pair<uint32_t, uint32_t>> items;  // by element
  // A key too large to keep at first is read whole once the read has asked
  // the engine of it often: kBulkFirst times, then each time the count
  // quadruples, reading at most kBulkRatio times the count (so a key much
  // larger than what is asked of it is not read), never past kBulkMax.
  static constexpr uint32_t kBulkFirst = 256, kBulkRatio = 4, kBulkMax = 65536;
  uint32_t asked = 0;             // the engine's lookups of a key not kept whole
  uint32_t bulk_at = kBulkFirst;  // the count at which it is read whole next
  // The element's version or branch, 0 when it has none.
  uint32_t of(uint32_t elem) const {
    auto it = std::lower_bound(items.begin(), items.end(), std::make_pair(elem, uint32_t{0}));
    return it != items.end() && it->first == elem ? it->second : 0;
  }
};

struct vob_vob_h_t_struct {
  db_handle_t* db = nullptr;  // null once removed
  std::string storage;        // storage directory
  std::string tag;            // registered tag ("" when none)
  tbs_uuid_t replica{};
  tbs_uuid_t family{};
  // The piggyback read left open for the command's next reads.
  bool read_open = false;
  std::chrono::steady_clock::time_point read_since{};
  // Types looked up by "kind:name" in that read (0 when there is none),
  // good only while the same read stays open.
  std::chrono::steady_clock::time_point types_since{};
  std::vector<std::pair<std::string, uint32_t>> read_types;
  // Kinds of objects read in bulk in that read (and a version's element, 0
  // when not read), sorted by dbid, good only while the same read stays
  // open (see vob__keep_kinds).
  struct kept_kind {
    uint32_t dbid;
    int32_t kind;
    uint32_t elem;
  };
  std::chrono::steady_clock::time_point kinds_since{};
  std::vector<kept_kind> read_kinds;
  // OIDs of objects read in that read, by dbid (see vob__keep_oids).
  std::chrono::steady_clock::time_point oids_since{};
  std::unordered_map<uint32_t, tbs_oid_t> read_oids;
  // Names of types read in that read, by dbid (see vob__read_type_name).
  vob__read_memo<uint32_t, std::string> read_names;
  // Branch paths ("/main/dev") by branch: naming many versions walks the
  // same few branches.
  vob__read_memo<uint32_t, std::string> read_paths;
  // Version maps' bases (0: none): a view's load follows the same short
  // chain for each element.
  vob__read_memo<uint32_t, uint32_t> read_bases;
  // The few elements a version map labels, by map: a load asks each
  // element of it, and most are not there.
  vob__read_memo<uint32_t, vob__elem_pairs> read_map_elems;
  // The few elements a branch type branches, by type: a load asks each
  // element for its branch of the stream's type, and most have none.
  vob__read_memo<uint32_t, vob__elem_pairs> read_btype_elems;
  // Branch types by name (0: none): a view's load asks the same branch of
  // each element.
  vob__read_memo<std::string, uint32_t> read_btypes;
  // Views' records by their UUID's bytes (0: none here): a view's load asks
  // each element for the view's checkouts.
  vob__read_memo<std::string, uint32_t> read_views;
  // The repository's type (vob_ob_get_vob_type) as that read found it, good
  // only while it stays open: listings ask for it on every line.
  std::chrono::steady_clock::time_point vob_type_since{};
  int32_t read_vob_type = 0;
  // Its feature level as that read found it, good only while it stays open:
  // the method's readers ask which scheme to read on every object.
  std::chrono::steady_clock::time_point flevel_since{};
  int32_t read_flevel = 0;
  // The last few objects described (kind, name, identity) in that read,
  // newest last, good only while it stays open: a listing's line asks for
  // its object's kind, name and selector one call after another.
  struct described {
    uint32_t dbid = 0;
    int32_t mtype = 0;
    std::string name;
    tbs_oid_t oid{};
  };
  std::chrono::steady_clock::time_point described_since{};
  std::vector<described> read_described;
  // What a listing has read many to an engine call ahead of its lines, in
  // one shared read, oldest first; at: the one asked last (the next line's
  // object most likely follows it).
  template <class T>
  struct read_ahead {
    std::chrono::steady_clock::time_point since{};
    std::vector<T> kept;
    size_t at = 0;
    // The list to append m more to, read in the shared read begun at
    // read_since: an earlier read's list is dropped, the oldest half of it
    // when it would pass cap.
    std::vector<T>& room(std::chrono::steady_clock::time_point read_since, size_t m, size_t cap) {
      if (since != read_since) {
        kept.clear();
        since = read_since;
      }
      if (kept.size() + m > cap) {
        kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() / 2));
        at = 0;
      }
      return kept;
    }
    // The entry key_of names id, looked for from the one asked last; null
    // when not kept.
    template <class KeyOf>
    const T* find(uint32_t id, KeyOf key_of) {
      size_t i = at;
      if (i >= kept.size() || key_of(kept[i]) != id) {
        i = i + 1 < kept.size() && key_of(kept[i + 1]) == id ? i + 1 : 0;
        while (i < kept.size() && key_of(kept[i]) != id) i++;
        if (i == kept.size()) return nullptr;
      }
      at = i;
      return &kept[i];
    }
  };
  // Objects described ahead (vob_objs_describe).
  read_ahead<described> primed;
  // Streams with neither child streams nor activities
  // (vob_wkf_streams_read_children).
  read_ahead<uint32_t> childless;
  // The repository's locked objects as that read found them, ascending,
  // good only while it stays open: a listing asks each line's object for its
  // lock, and a repository holds few.  all: the whole list; else those up to
  // its last.
  std::chrono::steady_clock::time_point locks_since{};
  std::vector<uint32_t> read_locked;
  bool read_locked_all = false;
  // Depth of vob_change_begin: while above 0 every call runs in one open
  // write transaction, ended by the outermost vob_change_end.
  int change_depth = 0;
  // What a call inside that change leaves to do once the change is written
  // (storage files it made litter): run by vob_change_end after the write,
  // dropped with the change.
  std::vector<std::function<void()>> after_change;
  vob__path_list after_litter;  // storage files removed after the steps
  // What a call inside the change undoes when it is dropped (storage files
  // it made for the change), and the files the change names, left unsynced
  // by their writers: each synced (and its folder) before the change is.
  std::vector<std::function<void()>> after_drop;
  std::vector<std::string> sync_files;
  // The next element made in the change has its first version checked in
  // by the same change (vob_change_next_elem_checked_in): its version 0's
  // container may be staged.  Staged containers: the pool file each stands
  // for and where it was written, in a folder of this change alone on a
  // memory file system; each is put in the pool before the write only
  // while the change still names it.
  bool next_elem_ci = false;
  // Checkouts the change also checked in: the view hears of the checkin
  // alone once the change is written.
  std::vector<uint32_t> checked_in;
  std::vector<std::pair<std::string, std::string>> staged;
  std::string stage_dir;
  bool dropped = false;       // a failing call dropped the open change's work
  bool change_write = false;  // the open change's write is started and not yet ended
  // The change gathers its change-set writes (vob_change_gather_csets):
  // each activity's set is read once into held_csets, kept there as the
  // change's calls alter it, and written once just before the change is.
  bool gather_csets = false;
  std::vector<std::pair<uint32_t, std::vector<wkf_cset_entry_t>>> held_csets;
  // Steps after the last written change that could not be done (a copy not
  // put in place): the caller reports the operand failed.
  int after_failures = 0;
  // While above 0 (vob_litter_hold) a written change's litter is removed
  // behind the caller, one change's files at a time.
  int litter_hold = 0;
  vob__litter_worker litter_worker;
  // View folders already cleared of killed writers' temporaries
  // (vob__drop_dead_temps_once).
  std::unordered_set<std::string> temps_swept;
};

struct vob_cursor_h_t_struct {
  vob_vob_h_t_struct* vob = nullptr;
  int32_t id = 0;     // the engine's cursor, 0 when it has ended
  bool last = false;  // the engine has nothing more: the next call ends the walk
  int32_t pos = 0;    // position of walks the library keeps itself
  std::string name;   // ditto (directory entries)
  // Walks read whole at their first batch (views referencing a derived object).
  std::vector<tbs_uuid_t> uuids;
  std::vector<int32_t> counts;
  std::vector<tbs_oid_t> oids;  // ditto (derived objects with their counts)
};

// Logs an internal error for a bad argument and gives 1072.
// Every non-empty repository tag name in registry order, read again once
// the registry's change stamp or the tag class's file moved; index() adds
// the look-ups by whole name and by last component (hash chains of
// positions in the list, each in list order).  The names lie back to back
// in one text, each ended by a NUL: a registry of many tags holds each
// name's bytes and a position, not a string object a name.
struct vob__tag_names_t {
  std::string text;
  std::vector<uint32_t> at;  // where each name starts in text
  size_t size() const { return at.size(); }
  const char* c_str(size_t i) const { return text.data() + at[i]; }
  std::string_view name(size_t i) const {
    return std::string_view(text).substr(at[i],
                                         (i + 1 < at.size() ? at[i + 1] : text.size()) - 1 - at[i]);
  }
  void add(const char* name) {
    at.push_back(static_cast<uint32_t>(text.size()));
    text.append(name).push_back('\0');
  }
  mutable bool indexed = false;
  mutable uint64_t mask = 0;
  // Bit n: a name of n bytes is listed (bit 63: one of 63 or more), so
  // has() skips the hash of a length no name has (a pathname's prefixes).
  mutable uint64_t lengths = 0;
  mutable std::vector<uint32_t> whole_head, whole_next, last_head, last_next;
  void index() const;
  bool has(std::string_view name) const;
  // The positions in the list of the names whose last component is comp.
  std::vector<size_t> with_last(std::string_view comp) const;
};
std::shared_ptr<const vob__tag_names_t> vob__tag_names();
// The names among them that may hold a repository's root along one
// absolute path (the whole tag at a run of it from a '/' to a '/' or its
// end, or the tag's last component at one of its components), in the same
// order: outside a hold a command naming one path reads only those.
std::shared_ptr<const vob__tag_names_t> vob__tag_names_for(const std::string& path);
// A tag of the replica (the first the registry's key field finds) that no
// other tag shares its name with: a look-up of it opens the replica, as the
// tags read along a path would have it.  Asked of the registry by its key
// fields alone; false once this thread has read tags (their memo answers
// instead), within a hold, or after a few such asks
// (vob__tags_may_stay_unread).
bool vob__sole_tag(const tbs_uuid_t& replica, std::string* tag);
bool vob__tags_may_stay_unread();
// The replica opened at the storage its registry entry names, as the tags'
// look-up opens it.
int vob__open_replica_registered(const tbs_uuid_t& replica, vob_vob_h_t_struct** out);
// The reads of only some tags (for one name or path) this thread made, and
// the tags' memo dropped as a change of the registry drops it.
int vob__narrow_tag_reads();
void vob__forget_tags();

int vob__bad_arg(const char* unit, int line);
#define VOB_BAD_ARG() vob__bad_arg(__FILE__, __LINE__)

// The library's status for an engine status.
int vob__st(int32_t db_status);
// The calling process's effective user and group, asked once by a change
// that writes several records naming them.
struct vob__ids {
  uint32_t uid = 0, gid = 0;
};
vob__ids vob__own_ids();
// The file status a new element records: the calling process's user and
// group (ids, when given), with the given permission bits.
fstat_db_t vob__creator_fstat(uint32_t mode, const vob__ids* ids = nullptr);
// The mode types and hyperlinks are made with: readable by all, as the
// protection an object without a stored status shows.  Their stored status
// keeps their creator as owner (describe's "owner:" and "group:").
constexpr uint32_t vob__type_mode = 0444;
// The flag-word bit of a global type; no other bit of a type's word is used.
constexpr uint32_t vob__type_global_flag = 0x00800000u;

// A call's database step, borrowed for the call only: the caller's lambda
// and its captures stay on the caller's frame, where a std::function with
// more than two captured words took a heap block for every call.
class vob__db_step {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, vob__db_step>>>
  vob__db_step(F&& f) noexcept  // NOLINT: lambdas convert implicitly
      : fn_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        run_([](void* fn, db_handle_t* h) {
          return static_cast<int>((*static_cast<std::remove_reference_t<F>*>(fn))(h));
        }) {}
  int operator()(db_handle_t* h) const { return run_(fn_, h); }

 private:
  void* fn_;
  int (*run_)(void*, db_handle_t*);
};

// Runs fn inside one transaction of the repository (kind 1 read, 2
// update), with the engine's messages going to the product log.  A read is
// always ended; an update is committed when fn returns 0 and aborted
// otherwise.  fn returns a library status.
//
// Every read goes through here and shares one piggyback read transaction
// per repository: left open for the command's next reads, ended before the
// command's first change, when it is 50 ms old, and by vob_ob_end_reads (the
// command's end, before a prompt or a long wait).
int vob__call(vob_vob_h_t_struct* v, int kind, vob__db_step fn);
// Reads n items by id, up to ask nonzero ids to an engine call: batch(i, m,
// &got) reads ids i..i+m-1 in one call and returns its status, got set to
// how many it read (left at -1 when it never began its reads) and their
// answers put in place; the item it stopped at was read there as its own
// read reads it and has said why it failed, so failed(i, st) takes that
// status as its answer; alone(i) reads an item on its own (a zero id, or a
// batch that never began).
template <class Batch, class Failed, class Alone>
void vob__read_batched(int n, const uint32_t* ids, int ask, Batch batch, Failed failed,
                       Alone alone) {
  for (int i = 0; i < n;) {
    if (ids[i] == 0) {  // no object: its own read refuses it
      alone(i++);
      continue;
    }
    int m = 0;
    while (m < ask && i + m < n && ids[i + m] != 0) m++;
    int32_t got = -1;
    const int st = batch(i, m, &got);
    const bool began = got >= 0;
    if (got < 0 || got > m) got = 0;
    i += got;
    if (got == m) continue;
    if (st != 0 && began)
      failed(i++, st);
    else
      alone(i++);
  }
}
// Runs what once the call's change is written: now outside a change, at
// vob_change_end after the write inside one (never when it is dropped).
void vob__after_change(vob_vob_h_t_struct* v, std::function<void()> what);
// Storage files that become litter once the call's change is written:
// removed now outside a change, all together after the write inside one.
void vob__litter_after_change(vob_vob_h_t_struct* v, vob__path_list paths);
// Inside a change: what undoes the call's work when the change is dropped,
// and a file the change names, synced with its folder before the write.
// Outside one: no-ops.
void vob__undo_on_drop(vob_vob_h_t_struct* v, std::function<void()> what);
void vob__sync_file_before_write(vob_vob_h_t_struct* v, const std::string& file);
// Writes the change sets the change holds (see held_csets), inside its
// transaction; a library status.
int vob__write_held_csets(vob_vob_h_t_struct* v, db_handle_t* d);
// A file given so that the change no longer names (a container the same
// change replaced): not synced.
void vob__sync_file_not_needed(vob_vob_h_t_struct* v, const std::string& file);
// Where a container the change may have staged is to be read: its staged
// copy, else the pool file itself.
std::string vob__container_file(vob_vob_h_t_struct* v, const std::string& pool_file);
// The file a new element's version 0 container is written to for the pool
// file given: a staged place when the change allows it (recorded then),
// else the pool file.
std::string vob__stage_container(vob_vob_h_t_struct* v, const std::string& pool_file);
// A type by kind and name, remembered for as long as the read it was found
// in stays open: nothing can change it meanwhile.
int vob__read_type(vob_vob_h_t_struct* v, int32_t mtype, const std::string& name, uint32_t* type);
// The name of the type dbid as the read d belongs to has it (v may be
// null: no keeping); kept for the rest of v's shared read, so a listing of
// many versions reads each branch type's name once.
std::string vob__read_type_name(vob_vob_h_t_struct* v, db_handle_t* d, uint32_t type);
// Kinds read in bulk (a change set's entries) kept for the rest of the read
// they were read in, so that naming each entry does not read its kind
// again; called right after that read's vob__call.  0 kinds are not kept.
// elems (may be null) are the versions' elements read with them, 0 where
// not read.
void vob__keep_kinds(vob_vob_h_t_struct* v, size_t count, const uint32_t* dbids,
                     const int32_t* kinds, const uint32_t* elems = nullptr);
// A kind kept by vob__keep_kinds in the read still open: true and *kind,
// and *elem (when asked) the element kept with it or 0.
bool vob__kept_kind(vob_vob_h_t_struct* v, uint32_t dbid, int32_t* kind, uint32_t* elem = nullptr);
// OIDs read (one by one, or with a folder's kinds) kept for the rest of the
// read they were read in, called right after that read's vob__call: a
// view's second load in the same read asks the same objects again.
void vob__keep_oids(vob_vob_h_t_struct* v, size_t count, const uint32_t* dbids,
                    const tbs_oid_t* oids);
// The OID kept for dbid in the read still open, null when none is.
const tbs_oid_t* vob__kept_oid(vob_vob_h_t_struct* v, uint32_t dbid);
// Whether the open shared read of d has kept elem's kind as a file or
// directory element (a label lookup then spares the engine its kind read).
bool vob__known_elem(vob_vob_h_t_struct* v, db_handle_t* d, uint32_t elem);
// The repository's type kept for the read still open: true and *type.
bool vob__kept_vob_type(vob_vob_h_t_struct* v, int32_t* type);
// Keeps the type just read for the rest of the shared read it was read in.
void vob__keep_vob_type(vob_vob_h_t_struct* v, int32_t type);
// True while the shared read that began at since is open and young: what
// was kept from it still holds.
bool vob__read_holds(vob_vob_h_t_struct* v, std::chrono::steady_clock::time_point since);
// What key (a label or branch type) holds, by element, kept in memo for
// the rest of v's shared read (d must be that read's): read on first use
// with fetch (db_label_type_elems, db_branch_type_elems).  Null when the
// read keeps nothing, when the key holds more than vob__elem_pairs::kMax
// (until the read has asked the engine of it often: see kBulkFirst) or
// when the read fails: the caller then asks the engine.
using vob__elem_fetch = int32_t (*)(db_handle_t*, db_dbid_t, int32_t, db_dbid_t*, db_dbid_t*,
                                    int32_t*);
const vob__elem_pairs* vob__read_elem_pairs(vob_vob_h_t_struct* v, db_handle_t* d,
                                            vob__read_memo<uint32_t, vob__elem_pairs>& memo,
                                            uint32_t key, vob__elem_fetch fetch);
// While a listing of derived objects runs (vob_do_listing_begin), a shared
// read that opens locks the link counts' area with the usual one, in one
// request to the lock manager.
bool vob__reads_take_counts();
// The shared read is open, young and holds the counts' area too.
bool vob__read_has_counts(vob_vob_h_t_struct* v);
// Ends the shared read of one repository, or of every open one.
void vob__end_read(vob_vob_h_t_struct* v);
void vob__end_reads();
// Ends the shared reads that are no longer young, whichever repository they
// are of: a read held for the command's next ones, which no later call to
// its repository renews or ends, keeps no writer waiting past their age.
void vob__end_old_reads();
// Calls fn for every open handle of the process.
void vob__for_each_open(const std::function<void(vob_vob_h_t_struct*)>& fn);

// The engine's messages go to the product log while the scope lives; the
// kernel's own lines go there from the first scope on.
struct vob_log_scope {
  vob_log_scope();
  ~vob_log_scope();
  vob_log_scope(const vob_log_scope&) = delete;
  vob_log_scope& operator=(const vob_log_scope&) = delete;
};
// An error message for the user: printed at once, or, while the engine's
// output goes to the log, when that ends.
void vob__say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Appends a line to the product log.
void vob__log(const char* text);
// An event's names of its user and group as the name service gives them,
// read from the system's files where the service would answer from them:
// its configuration names "files" first for the database ("passwd",
// "group") with no action items, no caching daemon runs, and the file
// holds a plain entry for the id.  False: ask the service (the lookup
// through it maps its configuration parser and readers, some 130 KiB).
bool vob__files_entry(const char* db, uint32_t id, std::string* name, std::string* gecos);
// Whether the service configuration conf consults files first for db.
bool vob__files_first(const std::string& conf, const char* db);
// The first entry of id (third field) in a passwd text (with gecos: its
// fifth field is left there) or a group text: 1 found, 0 none, -1 a line
// the service may read otherwise (a compatibility or malformed entry).
int vob__files_match(const std::string& text, uint32_t id, std::string* name, std::string* gecos);

// Writes the event of a change on obj, with the process's identity and
// the caller's comment, inside the running update.  The process's default
// event information (vob_event_info_set_default) stands in for the
// identity, host and time it names.  ids, when given, are the process's
// own as vob__own_ids took them in the same change.
int vob__write_event(db_handle_t* h, uint32_t obj, vob_evkind_t kind, vob_op_t op,
                     const vob_event_info_t* event, uint32_t ref_obj = 0,
                     const vob__ids* ids = nullptr);

// The process's default event information; texts are null when not set
// and stay valid until the next set or clear.
struct vob__event_default {
  bool set = false;
  bool has_uid = false, has_gid = false;
  uint32_t uid = 0, gid = 0;
  const char* name = nullptr;
  const char* host = nullptr;
  int64_t time = 0;  // 0: the time of each change
};
vob__event_default vob__get_event_default();

// An event's time from both of its stored words (the high one is 0 in
// schema 54).
inline int64_t vob__event_time(const db_event_info_t& ei) {
  return static_cast<int64_t>((static_cast<uint64_t>(ei.ei_extra) << 32) |
                              static_cast<uint32_t>(ei.ei_time));
}

// Makes a named method object of the stored kind with its creation event,
// inside the running update (1067 when the kind already has the name).
extern "C" int vob__wkf_create_named(db_handle_t* d, vob_mtype_t mtype, const char* name,
                                     uint32_t type, const vob_event_info_t* event, uint32_t* out);

// Whether an older-scheme node (28) is a folder, project or stream; such a
// node keeps its title in the named variable VOB_NODE_TITLE_VAR (its name
// until one is set).
bool vob__is_tree_node(vob_vob_h_t_struct* h, uint32_t obj);
// The stored kind of an older-scheme method node (VOB_MTYPE_WKF_FOLDER,
// _PROJECT or _STREAM), 0 for any other object.
int vob__tree_node_kind(vob_vob_h_t_struct* h, uint32_t obj);
#define VOB_NODE_TITLE_VAR "WKF_NODE_TITLE"

// The engine's access decision for the process's user on an object that a
// role map governs (op: the engine's operation number, mask: the rights
// asked); objects without one are left to the file-system protection.  0,
// or 1001 after a message naming what was refused.
int vob__check_access(db_handle_t* h, uint32_t obj, int32_t op, uint32_t mask, const char* what);
// The same decision by the right's word in the policy kind of the object
// ("Modify", "Checkin", "Delete", "ChangePerms", ...): a version or branch
// is decided by its element; a kind without that right is not checked.
int vob__check_right(db_handle_t* h, uint32_t obj, int32_t op, const char* right, const char* what);
// Whether policies name application rights for objects of kind (those
// vob_policy_get_app_perms answers for).
bool vob__kind_has_app_perms(int32_t kind);
// The right that locking or unlocking obj asks (vob_lock.cpp).
int vob__check_lock_right(db_handle_t* h, uint32_t obj, int32_t op, const char* what);
// vob_dup_copy_type of a policy or role map.
extern "C" int vob__dup_copy_security(vob_vob_h_t_struct* target, vob_vob_h_t_struct* source,
                                      uint32_t obj, int32_t mtype, const char* name, int replace,
                                      vob_event_info_t* event, uint32_t rolemap, int* made,
                                      uint32_t* copy);

// Batches: calls step(engine cursor, &n) until it yields entries or ends,
// inside one read transaction, and keeps the walk's cursor as the header
// says.
int vob__next(vob_vob_h_t_struct* v, vob_cursor_h_t_struct** cursor, int* count,
              const std::function<int32_t(db_handle_t*, int32_t*, int32_t*)>& step);

// The handle's database is closed while a tool works on its folder, and
// opened again afterwards (the handle itself stays valid).
void vob__close_db(vob_vob_h_t_struct* h);
int vob__reopen_db(vob_vob_h_t_struct* h);
// A copy of the handle's database at `to` (a new folder), made by the engine
// tools' dump and load, so that it is a database of its own (its own file
// identities, no journal of the source's).  The handle stays valid.
int vob__copy_db(vob_vob_h_t_struct* h, const std::string& to);

// The handle of an open repository, by storage directory (opened when not
// yet open); 1002 when it is no repository.
int vob__open_storage(const std::string& storage, vob_vob_h_t_struct** out);
// The open handle whose family identifier matches (opened through the
// registry when needed).
int vob__open_family(const tbs_oid_t* family, vob_vob_h_t_struct** out);

// What a create or remove of a repository is doing, kept on disk until it is
// done so that the next one can finish the work of one that was killed.
struct vob_intent {
  std::string op;            // "create", "mkreplica" or "remove"
  std::string tag, storage;  // storage: an absolute path in canonical form
  tbs_uuid_t replica{};
  tbs_uuid_t source{};  // mkreplica: the replica the sibling is made from
};
// Its text: "op=", "tag=", "storage=" and "replica=" lines, and for
// mkreplica a "source=" line.
std::string vob__intent_text(const vob_intent& in);
// Reads that text; false when it is not a whole, usable record (an unknown
// operation, a storage path not absolute and canonical, a control character,
// no replica UUID, a mkreplica without its source).
bool vob__parse_intent(const std::string& text, vob_intent* out);

// Kill points of the crash tests: with TVANE_FAULT_POINT naming the point the
// process kills itself there. Only builds with TOLVANE_FAULT_POINTS have them.
#ifdef TOLVANE_FAULT_POINTS
void vob__fault_point(const char* name);
#define VOB_FAULT_POINT(name) vob__fault_point(name)
#else
#define VOB_FAULT_POINT(name) ((void)0)
#endif

// Makes sure a lock manager is in force for shared opens: the one LOCKMGR
// names, else this user's, started when it does not answer (vob_lockmgr.cpp).
int vob__ensure_lockmgr();

// A hyperlink of the type was made to the object (vob_wkf_bl.cpp): a
// foundation or deliver link to a timeline adds its arc entry.  Inside the
// update of the to end's repository.
int vob__wkf_hlink_made(db_handle_t* h, db_dbid_t type, db_dbid_t to, db_dbid_t hlink);
// The hyperlink (or the far arrow) obj to the object of to_oid goes: a
// timeline drops the arc entries it made, so none is left naming a link
// that no longer exists.  Inside the update of the to end's repository.
int vob__wkf_hlink_removed(db_handle_t* h, const tbs_oid_t* to_oid, db_dbid_t obj);
// Deletes the hyperlinks with an end at obj, inside the update that deletes
// obj (vob_ver.cpp): none is left naming an object that is gone.
int vob__drop_hlinks(db_handle_t* h, db_dbid_t obj);

// Makes an ordinary type of h the local copy of a global type of gvob (its
// GlobalDefinition hyperlink); a copy already is left as it is.
extern "C" int vob__type_acquire(vob_vob_h_t_struct* h, uint32_t local, vob_vob_h_t_struct* gvob,
                                 uint32_t gtype, vob_event_info_t* event);

// Object helpers inside a transaction.
int vob__get_oid(db_handle_t* h, uint32_t dbid, tbs_oid_t* oid);
int vob__vob_oid(db_handle_t* h, tbs_oid_t* oid);
// An object's file status; a version or branch without one of its own has
// its element's.
int vob__obj_fstat(db_handle_t* h, uint32_t dbid, fstat_db_t* s);
bool vob__valid(vob_vob_h_t_struct* v);

// Copies text into a caller's buffer; 1001 when it does not fit.
int vob__copy(const std::string& text, size_t size, char* buf);
