// view_packed.cpp - the load state in its reading form (view/view_packed.h).
#include "view/view_packed.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "os/bytes.h"

namespace view {

namespace {

// A name's bytes into place: most are 8 to 32 bytes, copied as two
// overlapping words (a call of memcpy cost as much as the rest of a push).
inline void copy_name(char* to, const char* from, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t a, b;
    memcpy(&a, from, 8);
    memcpy(&b, from + n - 8, 8);
    memcpy(to, &a, 8);
    memcpy(to + n - 8, &b, 8);
  } else if (n > 16 && n <= 32) {
    char a[16], b[16];
    memcpy(a, from, 16);
    memcpy(b, from + n - 16, 16);
    memcpy(to, a, 16);
    memcpy(to + n - 16, b, 16);
  } else if (n) {
    memcpy(to, from, n);
  }
}

// The length of a name's folder part: through its last '/'.
inline size_t folder_len(const char* n, size_t len) {
  const void* slash = len ? memrchr(n, '/', len) : nullptr;
  return slash ? static_cast<size_t>(static_cast<const char*>(slash) - n) + 1 : 0;
}

// Whether a word's bytes hold a '/'.
inline bool word_has_slash(uint64_t w) {
  const uint64_t x = w ^ 0x2F2F2F2F2F2F2F2Full;
  return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

// Whether the n bytes at p (a record's name's, with at least eight bytes of
// the record before them) hold a '/': a leaf of up to 16 bytes is told by
// two words, not a search.
inline bool has_slash(const char* p, size_t n) {
  if (n == 0) return false;
  if (n <= 8) {
    uint64_t w;
    memcpy(&w, p + n - 8, 8);
    // The bytes before p shifted out; the zeros shifted in are no '/'.
    return word_has_slash(w >> (8 * (8 - n)));
  }
  if (n <= 16) {
    uint64_t a, b;
    memcpy(&a, p, 8);
    memcpy(&b, p + n - 8, 8);
    return word_has_slash(a) || word_has_slash(b);
  }
  return memchr(p, '/', n) != nullptr;
}

// A name's folder part and leaf.
inline std::pair<std::string_view, std::string_view> split_name(std::string_view n) {
  const size_t f = folder_len(n.data(), n.size());
  return {n.substr(0, f), n.substr(f)};
}

// Whether n bytes at a and b are equal, short runs compared as words.
inline bool same_bytes(const char* a, const char* b, size_t n) {
  if (n == 0) return true;
  if (n >= 8 && n <= 16) {
    uint64_t a0, a1, b0, b1;
    memcpy(&a0, a, 8);
    memcpy(&a1, a + n - 8, 8);
    memcpy(&b0, b, 8);
    memcpy(&b1, b + n - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  return memcmp(a, b, n) == 0;
}

inline size_t text_hash(std::string_view t) {
  return std::hash<std::string_view>{}(t);
}

}  // namespace

PackedLoadState::Key PackedLoadState::key(const tbs_oid_t& o) {
  Key k;
  memcpy(&k.a, o.bytes, 8);
  memcpy(&k.b, o.bytes + 8, 8);
  return k;
}

void PackedLoadState::start(uint64_t generation, uint32_t count, uint64_t room) {
  *this = PackedLoadState{};
  generation_ = generation;
  count_ = std::min<uint64_t>(count, room / kLsRecordFixed);
  room_ = room;
}

// A cheap mark of a name: its length and its first and last eight bytes,
// where the names of one view differ most.
size_t PackedLoadState::name_bit(std::string_view n) {
  uint64_t a = 0, b = 0;
  if (n.size() >= 8) {
    memcpy(&a, n.data(), 8);
    memcpy(&b, n.data() + n.size() - 8, 8);
  } else {
    memcpy(&a, n.data(), n.size());
  }
  const uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull) ^ n.size()) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<size_t>(h >> (64 - kNameBitsLog));
}

void PackedLoadState::change(uint32_t change, LoadEntry&& e) {
  // Most records of a run name what an earlier one named, most often the
  // one just before (its place and mark then stand): found, not copied.
  int64_t* at;
  if (!pending_.empty() && pending_.back().e.name == e.name) {
    at = pending_.back().at;
  } else {
    auto it = last_at_.find(e.name);
    if (it == last_at_.end()) it = last_at_.emplace(e.name, -1).first;
    at = &it->second;
    const size_t bit = name_bit(e.name);
    changed_[bit / 64] |= uint64_t(1) << (bit % 64);
  }
  if (change != kChangeRemove) {
    set_count_++;
    set_bytes_ += e.name.size() + 1;
  }
  pending_.push_back({change, at, std::move(e)});
}

// In place in the read of each entry: a call an entry cost the read 6%.
[[gnu::always_inline]] inline void PackedLoadState::push(const LoadEntry& e,
                                                         std::string_view name) {
  Packed& p = entries_.emplace_back();
  fill(&p, e);
  note_time(entries_.size() - 1, static_cast<uint32_t>(e.mtime_ns >> 32));
  set_name_at(entries_.size() - 1, names_used_);
  put_name(name, entries_.size() - 1);
}

[[gnu::always_inline]] inline void PackedLoadState::put_name(std::string_view name, size_t at) {
  const auto [folder, leaf] = split_name(name);
  note_folder(folder, at);
  const size_t used = names_used_ + leaf.size();
  if (used > names_room_) names_grow(std::max(used, names_room_ * 2));
  copy_name(names_.data() + names_used_, leaf.data(), leaf.size());
  names_used_ = used;
}

std::string_view PackedLoadState::name(size_t i, std::string* buf) const {
  const std::string_view f = folder(i), l = leaf(i);
  if (f.empty()) return l;
  buf->assign(f).append(l);
  return *buf;
}

std::string_view PackedLoadState::folder(size_t i) const {
  const Folder& f = folders_[folder_at(i)];
  return std::string_view(folder_text_.data() + f.at, f.len);
}

std::string_view PackedLoadState::leaf(size_t i) const {
  // The leaves lie in position order, back to back: the next one's start
  // (or the block's end) gives the length.
  const size_t from = name_at(i);
  const size_t to = i + 1 < entries_.size() ? name_at(i + 1) : names_used_;
  return std::string_view(names_.data() + from, to - from);
}

void PackedLoadState::start_run(std::string_view f, size_t at) {
  const uint32_t id = folder_id(f);
  if (runs_.empty() || runs_.back().folder != id) runs_.push_back({static_cast<uint32_t>(at), id});
}

uint32_t PackedLoadState::folder_id(std::string_view f) {
  auto slot_of = [&](std::string_view t) {
    const uint64_t h = text_hash(t) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>((static_cast<unsigned __int128>(h) * folder_slots_.size()) >> 64);
  };
  auto next = [&](size_t b) { return b + 1 == folder_slots_.size() ? 0 : b + 1; };
  if (!folder_slots_.empty()) {
    for (size_t b = slot_of(f); folder_slots_[b]; b = next(b)) {
      const Folder& k = folders_[folder_slots_[b] - 1];
      if (k.len == f.size() && memcmp(folder_text_.data() + k.at, f.data(), f.size()) == 0)
        return folder_slots_[b] - 1;
    }
  }
  folders_.push_back({static_cast<uint32_t>(folder_text_.size()), static_cast<uint32_t>(f.size())});
  folder_text_.append(f);
  // At most half the slots used: made again at twice the folders.
  if (folders_.size() * 2 > folder_slots_.size()) {
    folder_slots_.assign(std::max<size_t>(folders_.size() * 4, 16), 0);
    for (size_t id = 0; id < folders_.size(); id++) {
      const Folder& k = folders_[id];
      size_t b = slot_of(std::string_view(folder_text_.data() + k.at, k.len));
      while (folder_slots_[b]) b = next(b);
      folder_slots_[b] = static_cast<uint32_t>(id) + 1;
    }
  } else {
    size_t b = slot_of(f);
    while (folder_slots_[b]) b = next(b);
    folder_slots_[b] = static_cast<uint32_t>(folders_.size());
  }
  return static_cast<uint32_t>(folders_.size() - 1);
}

void PackedLoadState::entry(LoadEntry&& e) {
  entry_named(e, e.name);
}

void PackedLoadState::reserve_first() {
  if (entries_.capacity() != 0) return;
  // The header's count and the names' bytes, bounded by the file's.
  entries_.reserve(count_ + set_count_);
  names_grow(room_ - count_ * kLsRecordFixed + count_ + set_bytes_);
}

// Most names are no change's: the mark rules them out before a hash of the
// whole name; a marked one is still looked up by its name.
[[gnu::always_inline]] inline void PackedLoadState::mark_place(std::string_view name, size_t at) {
  const size_t bit = name_bit(name);
  if (changed_[bit / 64] >> (bit % 64) & 1) {
    auto it = last_at_.find(name);
    if (it != last_at_.end()) it->second = static_cast<int64_t>(at);
  }
}

void PackedLoadState::entry_named(LoadEntry& e, std::string_view name) {
  reserve_first();
  if (!last_at_.empty()) mark_place(name, entries_.size());
  push(e, name);
}

void PackedLoadState::entry_records(const uint8_t* const* recs, size_t n, LoadEntry&) {
  // Straight from the records' bytes into place, as fill() and push() put
  // an entry (view/view_stg.h has the layout); what the loop asks is kept
  // in locals, as each name's bytes stored would make the members be read
  // again.
  reserve_first();
  const size_t first = entries_.size();
  if (entries_.capacity() - first < n) entries_.reserve(std::max(first + n, 2 * first));
  entries_.resize(first + n);
  // Bounded by the whole names: a leaf is at most its name.
  size_t need = names_used_;
  for (size_t k = 0; k < n; k++) need += os_le16(recs[k] + 54);
  if (need > names_room_) names_grow(std::max(need, names_room_ * 2));
  Packed* const out = entries_.data() + first;
  char* const names = names_.data();
  size_t used = names_used_;
  const bool marks = !last_at_.empty();
  // The last folder and attributes stand for most entries: kept here, as
  // the members would be read again after each name's bytes are stored.
  std::string_view folder = last_folder();
  bool have_folder = !runs_.empty();
  bool have_attrs = last_attrs_ < attrs_.size();
  Attrs last_attrs = have_attrs ? attrs_[last_attrs_] : Attrs{};
  uint16_t last_attrs_at = last_attrs_;
  // The last replica asked answers nearly every entry.
  bool have_last = last_replica_ < replicas_.size();
  uint16_t replica_at = last_replica_;
  bool have_time = !time_runs_.empty();
  uint32_t last_hi = have_time ? time_runs_.back().hi : 0;
  size_t name_from = name_steps_.empty() ? 0 : name_steps_.back();
  bool far = false;  // a leaf past its block's first by more than 16 bits
  uint64_t last_a = 0, last_b = 0;
  if (have_last) {
    memcpy(&last_a, replicas_[last_replica_].bytes, 8);
    memcpy(&last_b, replicas_[last_replica_].bytes + 8, 8);
  }
  for (size_t k = 0; k < n; k++) {
    const uint8_t* rec = recs[k];
    const size_t len = os_le16(rec + 54);
    const char* name = reinterpret_cast<const char*>(rec + kLsRecordFixed);
    if (marks) mark_place(std::string_view(name, len), first + k);
    Packed& p = out[k];
    memcpy(&p.elem.a, rec + 16, 8);
    memcpy(&p.elem.b, rec + 24, 8);
    memcpy(&p.ver, rec + 32, 16);
    const uint64_t size = os_le64(rec + 56);
    uint64_t ra, rb;
    memcpy(&ra, rec, 8);
    memcpy(&rb, rec + 8, 8);
    if (!have_last || ra != last_a || rb != last_b) {
      tbs_uuid_t r;
      memcpy(&r, rec, 16);
      replica_at = replica_index(r);
      // One past the numbers makes the form unfit (finish): each asked anew.
      have_last = !overflow_;
      last_a = ra;
      last_b = rb;
    }
    const Attrs a{os_le32(rec + 48), os_le32(rec + 72), static_cast<uint32_t>(size >> 32),
                  rec[52],           rec[53],           replica_at};
    if (!have_attrs || !(a == last_attrs)) {
      last_attrs_at = attrs_index(a);
      last_attrs = a;
      have_attrs = !overflow_;
    }
    p.attrs = last_attrs_at;
    p.size_lo = static_cast<uint32_t>(size);
    const uint64_t mtime = os_le64(rec + 64);
    p.mtime_lo = static_cast<uint32_t>(mtime);
    if (!have_time || static_cast<uint32_t>(mtime >> 32) != last_hi) {
      last_hi = static_cast<uint32_t>(mtime >> 32);
      have_time = true;
      add_time_run(first + k, last_hi);
    }
    // Most names are of the last folder: its part, then no '/' after it.
    size_t fl = folder.size();
    if (!have_folder || len <= fl || !same_bytes(name, folder.data(), fl) ||
        has_slash(name + fl, len - fl)) {
      fl = folder_len(name, len);
      if (!have_folder || fl != folder.size() || !same_bytes(name, folder.data(), fl)) {
        start_run(std::string_view(name, fl), first + k);
        folder = last_folder();
        have_folder = true;
      }
    }
    if (((first + k) & ((size_t(1) << kRunStepLog) - 1)) == 0) {
      add_steps(used);
      name_from = used;
    }
    far |= used - name_from > 0xFFFF;
    p.name = static_cast<uint16_t>(used - name_from);
    const size_t ll = len - fl;
    copy_name(names + used, name + fl, ll);
    used += ll;
  }
  names_used_ = used;
  if (far) overflow_ = true;
}

bool PackedLoadState::finish() {
  // Entries set in place take their times' high halves after the loop, all
  // at once: the waiting changes of a later command mostly carry another.
  std::vector<TimeSet> times;
  for (auto& [change, at_of, e] : pending_) {
    int64_t& at = *at_of;
    if (change == kChangeRemove) {
      if (at >= 0) entries_[size_t(at)].attrs = kGap;
      at = -1;
    } else if (at >= 0) {
      Packed& p = entries_[size_t(at)];
      const uint16_t name = p.name;
      fill(&p, e);
      p.name = name;
      times.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(e.mtime_ns >> 32)});
    } else {
      at = static_cast<int64_t>(entries_.size());
      push(e, e.name);
    }
  }
  set_time_his(&times);
  std::vector<Pending>().swap(pending_);
  decltype(last_at_)().swap(last_at_);
  // The room reserved for whole names, past the leaves, given back.
  names_.trim(names_used_);
  names_room_ = names_.capacity();
  live_ = 0;
  for (const Packed& p : entries_) live_ += p.attrs != kGap;
  // A quarter more slots than entries, placed in position order: the
  // entries of one element then lie along its probe run in that order.
  slots_.assign(std::max<size_t>(live_ + live_ / 4 + 1, 16), entries_.size());
  for (size_t i = 0; i < entries_.size(); i++)
    if (entries_[i].attrs != kGap) place(i);
  asked_ = std::make_unique<NameAsked>();
  return !overflow_;
}

void PackedLoadState::place(size_t at) {
  size_t b = slot(entries_[at].elem);
  while (slots_[b]) b = b + 1 == slots_.size() ? 0 : b + 1;
  slots_.put(b, static_cast<uint32_t>(at) + 1);
}

size_t PackedLoadState::name_slot(size_t folder_hash, std::string_view l) const {
  const uint64_t h = (folder_hash * 0x9E3779B97F4A7C15ull ^ text_hash(l)) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<size_t>((static_cast<unsigned __int128>(h) * name_slots_.size()) >> 64);
}

void PackedLoadState::place_name(size_t at, size_t folder_hash) {
  size_t b = name_slot(folder_hash, leaf(at));
  while (name_slots_[b]) b = b + 1 == name_slots_.size() ? 0 : b + 1;
  name_slots_.put(b, static_cast<uint32_t>(at) + 1);
}

// Room for twice the live entries, each placed again: a table grown as
// entries are added is made again only each time their number doubles.
// The positions are walked run by run, a folder's hash taken once a run
// (a batch's first notice makes the table again for every entry).
void PackedLoadState::remake_names() {
  name_slots_.assign(std::max<size_t>(2 * live_ + 1, 16), entries_.size());
  size_t r = 0, run_end = 0, fh = 0;
  for (size_t i = 0; i < entries_.size(); i++) {
    if (i >= run_end) {
      while (r + 1 < runs_.size() && runs_[r + 1].first <= i) r++;
      const Folder& f = folders_[runs_[r].folder];
      fh = text_hash(std::string_view(folder_text_.data() + f.at, f.len));
      run_end = r + 1 < runs_.size() ? runs_[r + 1].first : SIZE_MAX;
    }
    if (entries_[i].attrs != kGap) place_name(i, fh);
  }
}

void PackedLoadState::remake_slots() {
  slots_.assign(std::max<size_t>(2 * live_ + 1, 16), entries_.size());
  for (size_t i = 0; i < entries_.size(); i++)
    if (entries_[i].attrs != kGap) place(i);
}

bool PackedLoadState::add(const LoadEntry& e) {
  if (overflow_) return false;
  // Grown by a quarter, not doubled: a batch adds a few hundred entries to
  // a form of thousands.
  if (entries_.size() == entries_.capacity())
    entries_.reserve(entries_.size() + entries_.size() / 4 + 64);
  const size_t used = names_used_ + e.name.size() + 1;
  if (used > names_room_) names_grow(used + names_used_ / 4 + 1024);
  push(e, e.name);
  if (overflow_) return false;
  const size_t at = entries_.size() - 1;
  live_++;
  // Made again wide once a position no longer fits its slots.
  if (live_ * 5 > slots_.size() * 4 || !slots_.holds(at + 1))
    remake_slots();
  else
    place(at);
  if (!name_slots_.empty()) {
    if (live_ * 5 > name_slots_.size() * 4 || !name_slots_.holds(at + 1))
      remake_names();
    else
      place_name(at, text_hash(folder(at)));
  }
  if (asked_) asked_->set = false;
  return true;
}

void PackedLoadState::trim() {
  // Only once an eighth more entries came since the last trim: a batch of a
  // few entries in a large view would otherwise pay for growing the room
  // back and for the whole index made again, batch after batch.
  if (trimmed_at_ && live_ < trimmed_at_ + trimmed_at_ / 8) return;
  trimmed_at_ = live_ ? live_ : 1;
  entries_.trim(entries_.size());
  names_.trim(names_used_);
  names_room_ = names_.capacity();
  // The names' index serves the look-ups of a batch's notices, not the
  // batch itself: it is made again at the next ask.
  name_slots_ = Slots{};
}

bool PackedLoadState::set(size_t i, const LoadEntry& e) {
  Packed& p = entries_[i];
  const uint16_t name = p.name;
  fill(&p, e);
  p.name = name;
  set_time_hi(i, static_cast<uint32_t>(e.mtime_ns >> 32));
  return !overflow_;
}

void PackedLoadState::remove(size_t i) {
  if (entries_[i].attrs == kGap) return;
  entries_[i].attrs = kGap;
  live_--;
  // Open addressing takes no removal: both tables are made again (a
  // removal is rare beside the additions).
  remake_slots();
  if (!name_slots_.empty()) remake_names();
  if (asked_) asked_->set = false;
}

size_t PackedLoadState::find_name_indexed(std::string_view n) {
  if (name_slots_.empty()) remake_names();
  const auto [f, l] = split_name(n);
  size_t last = SIZE_MAX;
  for (size_t b = name_slot(text_hash(f), l); name_slots_[b];
       b = b + 1 == name_slots_.size() ? 0 : b + 1) {
    const size_t at = name_slots_[b] - 1;
    if ((last == SIZE_MAX || at > last) && named(at, f, l)) last = at;
  }
  return last;
}

size_t PackedLoadState::slot(const Key& k) const {
  const uint64_t h = (k.a ^ (k.b * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<size_t>((static_cast<unsigned __int128>(h) * slots_.size()) >> 64);
}

size_t PackedLoadState::find(const tbs_oid_t& elem, const tbs_oid_t& replica) const {
  if (slots_.empty()) return SIZE_MAX;
  const Key k = key(elem);
  for (size_t b = slot(k); slots_[b]; b = b + 1 == slots_.size() ? 0 : b + 1) {
    const size_t at = slots_[b] - 1;
    const Packed& p = entries_[at];
    if (!(p.elem == k)) continue;
    const tbs_uuid_t& r = replicas_[attrs_[p.attrs].replica];
    if (tbs_uuid_is_null(&r) || memcmp(r.bytes, replica.bytes, 16) == 0) return at;
  }
  return SIZE_MAX;
}

size_t PackedLoadState::find_name(std::string_view n) const {
  if (!asked_) return scan_name(n);
  {
    std::lock_guard<std::mutex> hold(asked_->mu);
    if (asked_->set && asked_->name == n) return asked_->at;
  }
  const size_t at = scan_name(n);
  std::lock_guard<std::mutex> hold(asked_->mu);
  asked_->name.assign(n);
  asked_->at = at;
  asked_->set = true;
  return at;
}

size_t PackedLoadState::scan_name(std::string_view n) const {
  // Backwards, run by run: only the runs of the name's folder are looked
  // at, each leaf's length from its neighbour's start; a leaf of the
  // length asked is told by its last eight bytes before a compare.
  const auto [f, l] = split_name(n);
  const size_t len = l.size();
  uint64_t tail = 0;
  if (len >= 8) memcpy(&tail, l.data() + len - 8, 8);
  size_t to = names_used_;
  size_t r = runs_.size();
  bool here_folder = false;
  for (size_t i = entries_.size(); i-- > 0;) {
    const size_t from = name_at(i);
    const size_t here = to - from;
    to = from;
    if (r == runs_.size() || i < runs_[r].first) {
      r--;
      const Folder& k = folders_[runs_[r].folder];
      here_folder = k.len == f.size() && memcmp(folder_text_.data() + k.at, f.data(), k.len) == 0;
    }
    if (!here_folder || here != len || entries_[i].attrs == kGap) continue;
    const char* at = names_.data() + from;
    if (len >= 8) {
      uint64_t t;
      memcpy(&t, at + len - 8, 8);
      if (t != tail) continue;
    }
    if (memcmp(at, l.data(), len) == 0) return i;
  }
  return SIZE_MAX;
}

LoadEntry PackedLoadState::at(size_t i) const {
  LoadEntry e;
  fixed_at(i, &e);
  const std::string_view f = folder(i), l = leaf(i);
  e.name.reserve(f.size() + l.size());
  e.name.assign(f).append(l);
  return e;
}

void PackedLoadState::fixed_at(size_t i, LoadEntry* e) const {
  // The time's run is found before the entry's bytes are stored: a store of
  // them would make the tables be read again.
  const uint64_t mtime_hi = uint64_t(time_hi(i)) << 32;
  const Packed& p = entries_[i];
  const Attrs& a = attrs_[p.attrs];
  e->replica = replicas_[a.replica];
  memcpy(e->elem.bytes, &p.elem.a, 8);
  memcpy(e->elem.bytes + 8, &p.elem.b, 8);
  e->ver = p.ver;
  e->rule = a.rule;
  e->kind = a.kind;
  e->flags = a.flags;
  e->size = uint64_t(a.size_hi) << 32 | p.size_lo;
  e->mtime_ns = mtime_hi | p.mtime_lo;
  e->mode = a.mode;
}

void PackedLoadState::unpack(LoadState* ls) {
  copy_to(ls);
  *this = PackedLoadState{};
}

void PackedLoadState::copy_to(LoadState* ls) const {
  ls->generation = generation_;
  ls->entries.clear();
  ls->entries.reserve(live());
  for (size_t i = 0; i < entries_.size(); i++)
    if (entries_[i].attrs != kGap) ls->entries.push_back(at(i));
}

void PackedLoadState::fill(Packed* p, const LoadEntry& e) {
  p->elem = key(e.elem);
  p->ver = e.ver;
  p->size_lo = static_cast<uint32_t>(e.size);
  p->mtime_lo = static_cast<uint32_t>(e.mtime_ns);
  // The last replica asked answers nearly every entry: asked here first.
  const uint16_t replica = last_replica_ < replicas_.size() &&
                                   memcmp(replicas_[last_replica_].bytes, e.replica.bytes, 16) == 0
                               ? last_replica_
                               : replica_index(e.replica);
  const Attrs a{e.rule, e.mode, static_cast<uint32_t>(e.size >> 32), e.kind, e.flags, replica};
  p->attrs = last_attrs_ < attrs_.size() && attrs_[last_attrs_] == a ? last_attrs_ : attrs_index(a);
}

void PackedLoadState::add_name_step(size_t off) {
  name_steps_.push_back(static_cast<uint32_t>(off));
}

void PackedLoadState::add_time_run(size_t at, uint32_t hi) {
  time_runs_.push_back({static_cast<uint32_t>(at), hi});
}

void PackedLoadState::add_time_step() {
  time_steps_.push_back(static_cast<uint32_t>(time_runs_.size() - 1));
}

void PackedLoadState::add_steps(size_t name_off) {
  run_steps_.push_back(static_cast<uint32_t>(runs_.size() - 1));
  add_time_step();
  add_name_step(name_off);
}

// Rare beside the reads (a change of an entry read): the run is split
// around i, and the steps found again.
void PackedLoadState::set_time_hi(size_t i, uint32_t hi) {
  const size_t r = time_run_at(i);
  const TimeRun was = time_runs_[r];
  if (was.hi == hi) return;
  const size_t end = r + 1 < time_runs_.size() ? time_runs_[r + 1].first : entries_.size();
  TimeRun put[3];
  size_t n = 0;
  if (was.first < i) put[n++] = was;
  put[n++] = {static_cast<uint32_t>(i), hi};
  if (i + 1 < end) put[n++] = {static_cast<uint32_t>(i + 1), was.hi};
  time_runs_[r] = put[0];
  time_runs_.insert(time_runs_.begin() + static_cast<ptrdiff_t>(r) + 1, put + 1, put + n);
  refind_time_steps();
}

void PackedLoadState::set_time_his(std::vector<TimeSet>* sets) {
  bool other = false;
  for (const TimeSet& t : *sets) other = other || time_hi(t.at) != t.hi;
  if (!other) return;
  std::stable_sort(sets->begin(), sets->end(),
                   [](const TimeSet& a, const TimeSet& b) { return a.at < b.at; });
  std::vector<TimeRun> runs;
  size_t r = 0, k = 0;
  for (size_t i = 0; i < entries_.size(); i++) {
    while (r + 1 < time_runs_.size() && time_runs_[r + 1].first <= i) r++;
    uint32_t hi = time_runs_[r].hi;
    while (k < sets->size() && (*sets)[k].at == i) hi = (*sets)[k++].hi;
    if (runs.empty() || runs.back().hi != hi) runs.push_back({static_cast<uint32_t>(i), hi});
  }
  time_runs_.swap(runs);
  refind_time_steps();
}

void PackedLoadState::refind_time_steps() {
  size_t run = 0;
  for (size_t b = 0; b < time_steps_.size(); b++) {
    const size_t at = b << kRunStepLog;
    while (run + 1 < time_runs_.size() && time_runs_[run + 1].first <= at) run++;
    time_steps_[b] = static_cast<uint32_t>(run);
  }
}

void PackedLoadState::names_grow(size_t at_least) {
  if (at_least <= names_room_) return;
  names_.reserve(at_least);
  names_room_ = at_least;
}

uint16_t PackedLoadState::attrs_index(const Attrs& a) {
  auto slot_of = [&](const Attrs& k) {
    const uint64_t h =
        ((uint64_t(k.rule) << 32 | k.mode) ^
         (uint64_t(k.replica) << 48 | uint64_t(k.size_hi) << 16 | uint64_t(k.kind) << 8 | k.flags) *
             0x9E3779B97F4A7C15ull) *
        0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>((static_cast<unsigned __int128>(h) * attr_slots_.size()) >> 64);
  };
  auto next = [&](size_t b) { return b + 1 == attr_slots_.size() ? 0 : b + 1; };
  if (!attr_slots_.empty()) {
    for (size_t b = slot_of(a); attr_slots_[b]; b = next(b))
      if (attrs_[attr_slots_[b] - 1] == a) return last_attrs_ = uint16_t(attr_slots_[b] - 1);
  }
  if (attrs_.size() >= 0xFFFF) {
    overflow_ = true;
    return 0;
  }
  attrs_.push_back(a);
  // At most half the slots used: made again at twice the values.
  if (attrs_.size() * 2 > attr_slots_.size()) {
    attr_slots_.assign(std::max<size_t>(attrs_.size() * 4, 16), 0);
    for (size_t id = 0; id < attrs_.size(); id++) {
      size_t b = slot_of(attrs_[id]);
      while (attr_slots_[b]) b = next(b);
      attr_slots_[b] = static_cast<uint32_t>(id) + 1;
    }
  } else {
    size_t b = slot_of(a);
    while (attr_slots_[b]) b = next(b);
    attr_slots_[b] = static_cast<uint32_t>(attrs_.size());
  }
  return last_attrs_ = uint16_t(attrs_.size() - 1);
}

// A view names few replicas: the last one asked is nearly always it.
uint16_t PackedLoadState::replica_index(const tbs_uuid_t& r) {
  if (last_replica_ < replicas_.size() && memcmp(replicas_[last_replica_].bytes, r.bytes, 16) == 0)
    return last_replica_;
  // The others through a hash of them: a state naming thousands of
  // replicas cost a search of them all for each entry.
  auto slot_of = [&](const tbs_uuid_t& u) {
    uint64_t a, b;
    memcpy(&a, u.bytes, 8);
    memcpy(&b, u.bytes + 8, 8);
    const uint64_t h = (a ^ b * 0x9E3779B97F4A7C15ull) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>((static_cast<unsigned __int128>(h) * replica_slots_.size()) >> 64);
  };
  auto next = [&](size_t b) { return b + 1 == replica_slots_.size() ? 0 : b + 1; };
  if (!replica_slots_.empty()) {
    for (size_t b = slot_of(r); replica_slots_[b]; b = next(b))
      if (memcmp(replicas_[replica_slots_[b] - 1].bytes, r.bytes, 16) == 0)
        return last_replica_ = uint16_t(replica_slots_[b] - 1);
  }
  if (replicas_.size() >= kGap) {
    overflow_ = true;
    return 0;
  }
  replicas_.push_back(r);
  // At most half the slots used: made again at twice the replicas.
  if (replicas_.size() * 2 > replica_slots_.size()) {
    replica_slots_.assign(std::max<size_t>(replicas_.size() * 4, 16), 0);
    for (size_t id = 0; id < replicas_.size(); id++) {
      size_t b = slot_of(replicas_[id]);
      while (replica_slots_[b]) b = next(b);
      replica_slots_[b] = static_cast<uint32_t>(id) + 1;
    }
  } else {
    size_t b = slot_of(r);
    while (replica_slots_[b]) b = next(b);
    replica_slots_[b] = static_cast<uint32_t>(replicas_.size());
  }
  return last_replica_ = uint16_t(replicas_.size() - 1);
}

}  // namespace view
