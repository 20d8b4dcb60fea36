// view_finder.h - a view's load state as a reader that only finds entries
// by element keeps it: about 17 bytes an entry with its slot in the table
// of positions, against the reading form's fields and names (about 90;
// view/view_packed.h).
//
// Filled as a LoadStateSink (load_state_read_each), then finish(); the
// change records are applied as load_state_read applies them.  An entry of
// the state is kept as where its record lies in load_state, which stays
// open, and is read again when found; an entry a change record set is kept
// whole.  Naming one element of a large view then holds its look-up table,
// not the whole state.
#ifndef VIEW_VIEW_FINDER_H
#define VIEW_VIEW_FINDER_H

#include <stdint.h>
#include <sys/stat.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "view/view_stg.h"

namespace view {

class LoadStateFinder : public LoadStateSink {
 public:
  LoadStateFinder() = default;
  LoadStateFinder(const LoadStateFinder&) = delete;
  LoadStateFinder& operator=(const LoadStateFinder&) = delete;
  ~LoadStateFinder() override;

  void start(uint64_t generation, uint32_t count, uint64_t room) override;
  void change(uint32_t change, LoadEntry&& e) override;
  void entry(LoadEntry&& e) override;
  void entry_records(const uint8_t* const* recs, size_t n, LoadEntry& e) override;
  void change_record(uint32_t change, const uint8_t* rec, LoadEntry& e) override;
  // After a read that answered 0: the changes applied, the positions
  // placed, and load_state (path) opened again; state is what the read
  // read (no file: st_ino 0).  False when the state does not fit this form
  // or the file is no longer the one read: then read it another way.
  bool finish(const std::string& path, const struct stat& state);
  // The first entry in position order of element elem whose replica is
  // none or this one, into *e: 0; 1002 when there is none; 1001 when its
  // record could not be read again.  Keeps what it found (as find_name
  // does): one caller at a time.
  int find(const tbs_oid_t& elem, const tbs_oid_t& replica, LoadEntry* e) const;
  // The last entry in position order named name (as the state read whole
  // gives it), into *e: 0; 1002 when there is none; 1001 as find.
  int find_name(const std::string& name, LoadEntry* e) const;
  // Change records appended since the read, applied as the hooks apply
  // them to the entries (each to the last entry of its name); false when a
  // record of the file could not be read again.
  bool take(std::vector<LoadChangeRec>* recs);
  size_t live() const { return live_; }
  uint64_t generation() const { return generation_; }

 private:
  // What a position is, in the low two bits of its where: a record's
  // offset is a multiple of 4 (load_record_size), a held entry's place is
  // shifted past them.
  enum Where : uint32_t { kInFile, kHeld, kGap };
  struct Pos {
    uint32_t fp;     // a fingerprint of the element; found ones are checked whole
    uint32_t name;   // and of the name, for the change records taken later
    uint32_t where;  // the record's offset past the header, or its place in held_
    Where kind() const { return static_cast<Where>(where & 3); }
    uint32_t offset() const { return where & ~uint32_t(3); }
    uint32_t held() const { return where >> 2; }
    void gap() { where = (where & ~uint32_t(3)) | kGap; }
  };
  static uint32_t fingerprint(const tbs_oid_t& o);
  void hold(Pos* p, LoadEntry&& e);
  void place_held(Pos* p, size_t at);
  bool read_at(uint32_t off, LoadEntry* e) const;
  size_t slot(uint32_t fp) const;
  static uint32_t name_print(const char* p, size_t n);
  static uint32_t name_print(const std::string& name) {
    return name_print(name.data(), name.size());
  }
  void place();
  void place_slots() const;
  // Finds that scan the positions before the slots are placed.
  static constexpr unsigned kScans = 4;

  uint64_t generation_ = 0, next_off_ = 0;
  int fd_ = -1;
  bool overflow_ = false;
  std::vector<Pos> pos_;
  std::vector<LoadEntry> held_;
  // Positions + 1, 0 an empty slot; placed on a find past the first few.
  mutable std::vector<uint32_t> slots_;
  mutable unsigned scans_ = 0;
  size_t live_ = 0;
  // Of each name the waiting changes name: the position of its last entry
  // in the state (-1 none), and its last change when that one sets it.
  struct Named {
    int64_t at = -1;
    int64_t set = -1;
  };
  // A waiting change that sets its name keeps its entry in held_ from the
  // start (at), so that finish places it without a copy.
  struct Pending {
    uint32_t change;
    uint32_t at;
    Named* named;  // the name's node in last_at_, which stays put
  };
  std::vector<Pending> pending_;
  // Looked up by the names as they lie in the records read.
  // Hashed by their print: a state's changes hash each name two or three
  // times, and the library's string hash cost a few times the print.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return name_print(s.data(), s.size()); }
  };
  std::unordered_map<std::string, Named, NameHash, std::equal_to<>> last_at_;
  // The node of name in last_at_, made (its print marked) when missing.
  Named& named_for(std::string_view name);
  // The nodes of last_at_ by their names' prints, open addressing, made at
  // the state's first records once the changes are in: a record whose
  // print bit is set is told from its print, not hashed again and placed
  // by a division.  Emptied whenever last_at_ grows.
  struct PrintSlot {
    uint32_t print = 0;
    const std::string* name = nullptr;
    Named* named = nullptr;
  };
  std::vector<PrintSlot> by_print_;
  Named* changed_name(uint32_t np, std::string_view name);
  // The node of the name the last change named (its key and value stay
  // put in the map): a row of changes to one element looks it up once.
  const std::string* last_name_ = nullptr;
  Named* last_named_ = nullptr;
  // A bit for each waiting change's name print: an entry whose bit is
  // clear names no change, and is not looked up in last_at_.  Room for a
  // few thousand names with few entries looked up in vain.
  static constexpr uint32_t kChangedBits = 1u << 15;
  std::array<uint64_t, kChangedBits / 64> changed_{};
  // The record read last: the hooks ask several things of one element.
  mutable uint32_t memo_off_ = UINT32_MAX;
  mutable LoadEntry memo_;
  // The name find_name answered last and its position (SIZE_MAX none): a
  // command asks its one name of several layers.  Dropped whenever the
  // positions change.
  mutable bool name_memo_ = false;
  mutable std::string name_memo_of_;
  mutable size_t name_memo_at_ = SIZE_MAX;
  // The elements and replicas find answered last, with their positions
  // (SIZE_MAX none).  Dropped whenever the positions change.
  struct ElemMemo {
    tbs_oid_t elem;
    tbs_uuid_t replica;
    size_t at;
  };
  mutable ElemMemo elem_memo_[kScans]{};
  mutable size_t elem_memos_ = 0;
};

}  // namespace view

#endif  // VIEW_VIEW_FINDER_H
