// view/view_packed.h - a view's load state as a reader that only looks
// entries up keeps it: about a third of the room of its LoadEntry form.
//
// The fixed fields of an entry stay in place, the names lie in one block,
// replicas are kept by their place in a short table, and the positions
// sorted by element lie apart.  Filled as a LoadStateSink
// (load_state_read_each), then finish(); the change records are applied as
// load_state_read applies them (each to the last entry of its name; a
// removed entry stays as a gap, so the positions keep their order).
// Lossless: unpack() gives the entries load_state_read gives.
#ifndef VIEW_VIEW_PACKED_H
#define VIEW_VIEW_PACKED_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "view/view_stg.h"

namespace view {

class PackedLoadState : public LoadStateSink {
 public:
  void start(uint64_t generation, uint32_t count, uint64_t room) override;
  void change(uint32_t change, LoadEntry&& e) override;
  void entry(LoadEntry&& e) override;
  void entry_named(LoadEntry& e, std::string_view name) override;
  void entry_records(const uint8_t* const* recs, size_t n, LoadEntry& e) override;
  // After a read that answered 0: the changes applied, the positions by
  // element sorted.  False when the state does not fit this form (more
  // replicas than it numbers): then read it whole.
  bool finish();
  // The first entry in position order of element elem whose replica is
  // none or this one; SIZE_MAX when there is none.
  size_t find(const tbs_oid_t& elem, const tbs_oid_t& replica) const;
  // The last entry in position order named n; SIZE_MAX when there is none.
  // A scan of the names: for the one or two names a command asks (the
  // last answer kept, as a command's readers ask one name in turn).
  size_t find_name(std::string_view n) const;
  LoadEntry at(size_t i) const;
  // A form kept by its one owner and changed as its records are appended:
  // entry e after the others, entry i's fields but its name set from e,
  // entry i made a gap.  False when e's replica does not fit the form.
  bool add(const LoadEntry& e);
  bool set(size_t i, const LoadEntry& e);
  void remove(size_t i);
  // As find_name, through an index of the names' hashes made at the first
  // ask and kept through add() and remove(): for many names in turn.
  size_t find_name_indexed(std::string_view n);
  // Entry i's fields but its name (left as it is), into e.
  void fixed_at(size_t i, LoadEntry* e) const;
  size_t live() const { return live_; }
  // The entries the form has room for before it grows.
  size_t room() const { return entries_.capacity(); }
  // The room held past the entries and their names given back, with the
  // names' index, for a holder about to need it for something else; add()
  // grows it again and find_name_indexed() makes the index again.  Asked
  // again before an eighth more entries came, it leaves the form as it is.
  void trim();
  // The entries in order, gaps left out; this is emptied.
  void unpack(LoadState* ls);
  // The same entries, this left as it is (a reader may share it).
  void copy_to(LoadState* ls) const;
  // Positions 0..size(): a removed entry's is a gap.
  size_t size() const { return entries_.size(); }
  bool gap(size_t i) const { return entries_[i].attrs == kGap; }
  // Entry i's whole name: its folder's part and its leaf are kept apart,
  // so the name is made in buf (which it lasts as long as) unless it has
  // no folder.
  std::string_view name(size_t i, std::string* buf) const;
  // Entry i's folder with its last '/' ("a/b/"; "" for a name without
  // one), and the rest of its name; both last as long as this does.
  std::string_view folder(size_t i) const;
  std::string_view leaf(size_t i) const;
  uint64_t generation() const { return generation_; }
  // The state written whole from this form: its generation as written.
  void set_generation(uint64_t g) { generation_ = g; }

 private:
  // Laid out at four bytes' alignment, as the entries are.
  struct [[gnu::packed, gnu::aligned(4)]] Key {
    uint64_t a = 0, b = 0;
    bool operator==(const Key&) const = default;
    bool operator<(const Key& o) const {
      return a != o.a ? a < o.a : b < o.b;
    }
  };
  // An entry's rule, mode, kind, flags and replica, and its size's high
  // half, are kept once for all entries that share them (a view's entries
  // share a few), its time's high half by runs (time_hi) and its leaf's
  // place from its block's (name_at): 44 bytes an entry, at four bytes'
  // alignment, where they were 64.
  struct [[gnu::packed, gnu::aligned(4)]] Packed {
    Key elem;
    tbs_oid_t ver;
    uint32_t mtime_lo, size_lo;
    uint16_t name, attrs;  // attrs kGap: a removed entry
  };
  static_assert(sizeof(Packed) == 44);
  struct Attrs {
    uint32_t rule, mode, size_hi;
    uint8_t kind, flags;
    uint16_t replica;
    bool operator==(const Attrs&) const = default;
  };
  // A table of plain values in one block grown by realloc: a large block
  // is moved by its pages, so the old and the new room are never both
  // resident (a copy into a new block held both, a form of thousands of
  // entries grown by a quarter cost 2.25 times its size).  Entries made by
  // resize() are left unset (each is filled whole at once): zeroing them
  // first wrote the whole table twice.
  template <class T>
  class Grown {
    static_assert(std::is_trivially_copyable_v<T>);

   public:
    Grown() = default;
    Grown(Grown&& o) noexcept : p_(o.p_), n_(o.n_), room_(o.room_) {
      o.p_ = nullptr;
      o.n_ = o.room_ = 0;
    }
    Grown& operator=(Grown&& o) noexcept {
      if (this != &o) {
        free(p_);
        p_ = o.p_;
        n_ = o.n_;
        room_ = o.room_;
        o.p_ = nullptr;
        o.n_ = o.room_ = 0;
      }
      return *this;
    }
    ~Grown() { free(p_); }
    size_t size() const { return n_; }
    size_t capacity() const { return room_; }
    T* data() { return p_; }
    const T* data() const { return p_; }
    T& operator[](size_t i) { return p_[i]; }
    const T& operator[](size_t i) const { return p_[i]; }
    const T* begin() const { return p_; }
    const T* end() const { return p_ + n_; }
    void reserve(size_t n) {
      if (n <= room_) return;
      void* q = realloc(p_, n * sizeof(T));
      if (!q) throw std::bad_alloc();
      p_ = static_cast<T*>(q);
      room_ = n;
    }
    void resize(size_t n) {
      reserve(n);
      n_ = n;
    }
    T& emplace_back() {
      if (n_ == room_) reserve(room_ ? 2 * room_ : 16);
      return p_[n_++];
    }
    // Room for n alone (n at least the size): a block reserved for more
    // than it came to gives the rest back.
    void trim(size_t n) {
      if (n >= room_ || n == 0) return;
      if (void* q = realloc(p_, n * sizeof(T))) {
        p_ = static_cast<T*>(q);
        room_ = n;
      }
    }

   private:
    T* p_ = nullptr;
    size_t n_ = 0, room_ = 0;
  };
  static constexpr uint16_t kGap = 0xFFFF;
  static Key key(const tbs_oid_t& o);
  void fill(Packed* p, const LoadEntry& e);
  void push(const LoadEntry& e, std::string_view name);
  void put_name(std::string_view name, size_t at);
  void reserve_first();
  void mark_place(std::string_view name, size_t at);
  uint16_t replica_index(const tbs_uuid_t& r);
  // The index of a, added when new; the form is unfit (overflow_) past
  // the numbers it has.
  uint16_t attrs_index(const Attrs& a);
  std::vector<Attrs> attrs_;
  std::vector<uint32_t> attr_slots_;  // ids + 1, open addressing
  uint16_t last_attrs_ = 0;

  uint64_t generation_ = 0, count_ = 0, room_ = 0, set_count_ = 0, set_bytes_ = 0;
  Grown<Packed> entries_;
  // The leaves' block, back to back, its first names_used_ bytes written:
  // sized once for the header's names (left unfilled, the rest given back
  // by finish()), so that a leaf is one copy into place.
  Grown<char> names_;
  size_t names_used_ = 0, names_room_ = 0;
  void names_grow(size_t at_least);
  // Where each block of 1 << kRunStepLog positions' leaves begin; an
  // entry keeps its leaf's place past its block's in 16 bits (a block's
  // leaves before it are file names, far shorter than that: a state whose
  // are not makes the form unfit).
  std::vector<uint32_t> name_steps_;
  size_t name_at(size_t i) const {
    return size_t(name_steps_[i >> kRunStepLog]) + entries_[i].name;
  }
  // Entry at's leaf begins at off (the positions are placed in order, so
  // its block's is the last).  The steps and runs are added out of line:
  // inlined in each read of an entry, they grew the listing's code past
  // the windows its pages are mapped by.
  void set_name_at(size_t at, size_t off) {
    if ((at & ((size_t(1) << kRunStepLog) - 1)) == 0) add_name_step(off);
    const size_t past = off - name_steps_.back();
    if (past > 0xFFFF) overflow_ = true;
    entries_[at].name = static_cast<uint16_t>(past);
  }
  [[gnu::noinline]] void add_name_step(size_t off);
  // A block's first position placed, its leaf at name_off: each step.
  [[gnu::noinline]] void add_steps(size_t name_off);
  // The folders' parts of the names, each kept once: a folder's part
  // repeated in each of its names was most of the names' room.  Each run
  // of positions of one folder begins a Run (by position, ascending); a
  // folder is found again by its text through folder_slots_ (ids + 1,
  // open addressing), so the runs of one folder share its text.
  struct Folder {
    uint32_t at, len;
  };
  struct Run {
    uint32_t first, folder;
  };
  std::string folder_text_;
  std::vector<Folder> folders_;
  std::vector<Run> runs_;
  std::vector<uint32_t> folder_slots_;
  // The run holding each 64th position, where the search for a
  // position's run starts: a few steps, not a search of all the runs.
  static constexpr size_t kRunStepLog = 6;
  std::vector<uint32_t> run_steps_;
  size_t folder_at(size_t i) const {
    size_t r = run_steps_[i >> kRunStepLog];
    while (r + 1 < runs_.size() && runs_[r + 1].first <= i) r++;
    return runs_[r].folder;
  }
  uint32_t folder_id(std::string_view f);
  // The last run's folder; empty before the first.
  std::string_view last_folder() const {
    if (runs_.empty()) return {};
    const Folder& f = folders_[runs_.back().folder];
    return std::string_view(folder_text_.data() + f.at, f.len);
  }
  // Position at (the next one) is an entry of folder f.
  void note_folder(std::string_view f, size_t at) {
    if (runs_.empty() || f != last_folder()) start_run(f, at);
    note_step(at);
  }
  void start_run(std::string_view f, size_t at);
  void note_step(size_t at) {
    if ((at & ((size_t(1) << kRunStepLog) - 1)) == 0)
      run_steps_.push_back(static_cast<uint32_t>(runs_.size() - 1));
  }
  // The high halves of the entries' modification times, by runs of
  // positions that share one (a load writes its files within seconds of
  // each other, a half's span), found as a position's folder is.
  struct TimeRun {
    uint32_t first, hi;
  };
  std::vector<TimeRun> time_runs_;
  std::vector<uint32_t> time_steps_;
  size_t time_run_at(size_t i) const {
    size_t r = time_steps_[i >> kRunStepLog];
    while (r + 1 < time_runs_.size() && time_runs_[r + 1].first <= i) r++;
    return r;
  }
  uint32_t time_hi(size_t i) const { return time_runs_[time_run_at(i)].hi; }
  // Position at, the next one, has a time of high half hi.
  void note_time(size_t at, uint32_t hi) {
    if (time_runs_.empty() || time_runs_.back().hi != hi) add_time_run(at, hi);
    if ((at & ((size_t(1) << kRunStepLog) - 1)) == 0) add_time_step();
  }
  [[gnu::noinline]] void add_time_run(size_t at, uint32_t hi);
  [[gnu::noinline]] void add_time_step();
  // Position i, one already placed, set to a time of high half hi.
  void set_time_hi(size_t i, uint32_t hi);
  // Positions already placed set to times of the high halves given, the
  // last of a position's holding: the runs made again in one pass.
  struct TimeSet {
    uint32_t at, hi;
  };
  void set_time_his(std::vector<TimeSet>* sets);
  void refind_time_steps();
  bool named(size_t i, std::string_view f, std::string_view l) const {
    return leaf(i) == l && folder(i) == f;
  }
  std::vector<tbs_uuid_t> replicas_;
  std::vector<uint32_t> replica_slots_;  // ids + 1, open addressing
  uint16_t last_replica_ = 0;
  bool overflow_ = false;
  // The positions by element (each + 1; 0 an empty slot), open addressing
  // on a hash of it.  Built in one pass; sorting the positions by element
  // cost a one-element look-up half of its read.  Kept in 16 bits while
  // every position + 1 fits them (a state of fewer than 65,535 entries):
  // half the room.
  class Slots {
   public:
    // n empty slots for positions 0..positions - 1.
    void assign(size_t n, size_t positions) {
      wide_ = positions > 0xFFFF;
      if (wide_) {
        std::vector<uint16_t>().swap(narrow_);
        all_.assign(n, 0);
      } else {
        std::vector<uint32_t>().swap(all_);
        narrow_.assign(n, 0);
      }
    }
    size_t size() const { return wide_ ? all_.size() : narrow_.size(); }
    bool empty() const { return size() == 0; }
    uint32_t operator[](size_t b) const { return wide_ ? all_[b] : narrow_[b]; }
    void put(size_t b, uint32_t v) {
      if (wide_)
        all_[b] = v;
      else
        narrow_[b] = static_cast<uint16_t>(v);
    }
    bool holds(size_t v) const { return wide_ || v <= 0xFFFF; }

   private:
    bool wide_ = false;
    std::vector<uint16_t> narrow_;
    std::vector<uint32_t> all_;
  };
  Slots slots_;
  size_t live_ = 0;
  size_t trimmed_at_ = 0;  // live_ at the last trim() that gave room back
  size_t slot(const Key& k) const;
  void place(size_t at);
  void remake_slots();
  // The positions by their name's hash (each + 1), as slots_ (in 16 bits
  // while they fit); empty until find_name_indexed() is first asked.
  Slots name_slots_;
  // A name's slot from its folder's hash and its leaf.
  size_t name_slot(size_t folder_hash, std::string_view l) const;
  void place_name(size_t at, size_t folder_hash);
  void remake_names();
  size_t scan_name(std::string_view n) const;
  // find_name's last question and answer, made by finish(): the entries
  // do not change after it, and readers sharing this ask under the lock.
  struct NameAsked {
    std::mutex mu;
    bool set = false;
    std::string name;
    size_t at = 0;
  };
  std::unique_ptr<NameAsked> asked_;
  // A waiting change, with its name's place in last_at_ (a node's value
  // stays where it is while the table grows).
  struct Pending {
    uint32_t change;
    int64_t* at;
    LoadEntry e;
  };
  std::vector<Pending> pending_;
  // Looked up by a name still in the bytes read, without a copy of it.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view n) const { return std::hash<std::string_view>{}(n); }
  };
  std::unordered_map<std::string, int64_t, NameHash, std::equal_to<>> last_at_;
  // A bit for each waiting change's name (name_bit): an entry whose bit is
  // clear is no change's.
  static constexpr size_t kNameBitsLog = 12;
  static size_t name_bit(std::string_view n);
  std::array<uint64_t, (size_t(1) << kNameBitsLog) / 64> changed_{};
};

}  // namespace view

#endif  // VIEW_VIEW_PACKED_H
