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
  // in the state (-1 none), its last change when that one sets it, and
  // where its bytes lie in named_bytes_.
  struct Named {
    int64_t at = -1;
    int64_t set = -1;
    size_t off = 0;
    uint32_t len = 0;
    uint32_t print = 0;
  };
  // A waiting change that sets its name keeps its entry in held_ from the
  // start (at), so that finish places it without a copy.
  struct Pending {
    uint32_t change;
    uint32_t at;
    uint32_t named;  // its name's place in named_
  };
  std::vector<Pending> pending_;
  // The names in one block and their places by print (each + 1, 0 an
  // empty slot), open addressing: a node and a copy of each name cost a
  // state's changes of a thousand names more than the rest of their read.
  static constexpr uint32_t kNoName = UINT32_MAX;
  std::vector<Named> named_;
  std::string named_bytes_;
  std::vector<uint32_t> named_slots_;
  std::string_view name_of(const Named& n) const;
  // The place of name (print np) in named_, or kNoName.
  uint32_t named_find(uint32_t np, std::string_view name) const;
  void named_place(uint32_t i);
  // The place of name, made (its print marked) when missing.
  uint32_t named_for(std::string_view name);
  // The name the last change named: a row of changes to one element looks
  // it up once.
  uint32_t last_named_ = kNoName;
  // A bit for each waiting change's name print: an entry whose bit is
  // clear names no change, and is not looked up in named_.  Room for a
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
