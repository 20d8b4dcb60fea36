// view_finder.cpp - the load state kept for finding entries by element
// (view_finder.h).
#include "view_finder.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "os/bytes.h"
#include "view_int.h"

namespace view {

LoadStateFinder::~LoadStateFinder() {
  if (fd_ >= 0) close(fd_);
}

uint32_t LoadStateFinder::fingerprint(const tbs_oid_t& o) {
  uint64_t a = 0, b = 0;
  memcpy(&a, o.bytes, 8);
  memcpy(&b, o.bytes + 8, 8);
  return static_cast<uint32_t>(((a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full) >> 32);
}

void LoadStateFinder::start(uint64_t generation, uint32_t count, uint64_t room) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  generation_ = generation;
  next_off_ = 0;
  overflow_ = false;
  pos_.clear();
  held_.clear();
  slots_.clear();
  live_ = 0;
  pending_.clear();
  named_.clear();
  named_bytes_.clear();
  named_slots_.clear();
  last_named_ = kNoName;
  changed_.fill(0);
  memo_off_ = UINT32_MAX;
  name_memo_ = false;
  elem_memos_ = 0;
  scans_ = 0;
  // The header's count, bounded by what the file can hold.
  pos_.reserve(std::min<uint64_t>(count, room / kLsRecordFixed));
}

std::string_view LoadStateFinder::name_of(const Named& n) const {
  return std::string_view(named_bytes_.data() + n.off, n.len);
}

uint32_t LoadStateFinder::named_find(uint32_t np, std::string_view name) const {
  if (named_slots_.empty()) return kNoName;
  const size_t mask = named_slots_.size() - 1;
  for (size_t b = np & mask; named_slots_[b]; b = (b + 1) & mask) {
    const Named& n = named_[named_slots_[b] - 1];
    if (n.print == np && name_of(n) == name) return named_slots_[b] - 1;
  }
  return kNoName;
}

void LoadStateFinder::named_place(uint32_t i) {
  const size_t mask = named_slots_.size() - 1;
  size_t b = named_[i].print & mask;
  while (named_slots_[b]) b = (b + 1) & mask;
  named_slots_[b] = i + 1;
}

uint32_t LoadStateFinder::named_for(std::string_view name) {
  if (last_named_ != kNoName && name_of(named_[last_named_]) == name) return last_named_;
  const uint32_t np = name_print(name.data(), name.size());
  uint32_t i = named_find(np, name);
  if (i == kNoName) {
    const uint32_t bit = np % kChangedBits;
    changed_[bit / 64] |= uint64_t(1) << (bit % 64);
    // Past 2^31 names the places no longer fit their slots.
    if (named_.size() >= (size_t(1) << 31)) overflow_ = true;
    i = static_cast<uint32_t>(named_.size());
    named_.push_back({-1, -1, named_bytes_.size(), static_cast<uint32_t>(name.size()), np});
    named_bytes_.append(name.data(), name.size());
    // At most half the slots taken: a power of two placed by the print's
    // low bits, which are mixed through.
    if (2 * named_.size() > named_slots_.size()) {
      named_slots_.assign(std::max<size_t>(16, 2 * named_slots_.size()), 0);
      for (uint32_t k = 0; k < named_.size(); k++) named_place(k);
    } else {
      named_place(i);
    }
  }
  last_named_ = i;
  return i;
}

void LoadStateFinder::change(uint32_t change, LoadEntry&& e) {
  const uint32_t ni = named_for(e.name);
  Named& named = named_[ni];
  // A name set again while its last change sets it: the entry that change
  // holds or places is this one (no removal between moves it).
  if (change != kChangeRemove && named.set >= 0) {
    held_[pending_[size_t(named.set)].at] = std::move(e);
    return;
  }
  uint32_t at = UINT32_MAX;
  if (change != kChangeRemove) {
    at = static_cast<uint32_t>(std::min<size_t>(held_.size(), UINT32_MAX));
    held_.push_back(std::move(e));
  }
  named.set = change != kChangeRemove ? static_cast<int64_t>(pending_.size()) : -1;
  pending_.push_back({change, at, ni});
}

void LoadStateFinder::change_record(uint32_t change, const uint8_t* rec, LoadEntry&) {
  // As change() takes the record's entry, made from its bytes only when it
  // is held anew: a name set again while its last change sets it (an
  // element checked out, then in) has only its fields written over.
  const std::string_view name(reinterpret_cast<const char*>(rec + kLsRecordFixed),
                              os_le16(rec + 54));
  const uint32_t ni = named_for(name);
  Named& named = named_[ni];
  if (change != kChangeRemove && named.set >= 0) {
    load_record_fields(rec, &held_[pending_[size_t(named.set)].at]);
    return;
  }
  uint32_t at = UINT32_MAX;
  if (change != kChangeRemove) {
    at = static_cast<uint32_t>(std::min<size_t>(held_.size(), UINT32_MAX));
    LoadEntry& h = held_.emplace_back();
    h.name.assign(name.data(), name.size());
    load_record_fields(rec, &h);
  }
  named.set = change != kChangeRemove ? static_cast<int64_t>(pending_.size()) : -1;
  pending_.push_back({change, at, ni});
}

void LoadStateFinder::entry(LoadEntry&& e) {
  const uint64_t off = next_off_;
  next_off_ += load_record_size(e.name.size());
  if (off > UINT32_MAX) overflow_ = true;
  const uint32_t np = name_print(e.name);
  if (!named_.empty()) {
    const uint32_t ni = named_find(np, e.name);
    if (ni != kNoName) named_[ni].at = static_cast<int64_t>(pos_.size());
  }
  pos_.push_back({fingerprint(e.elem), np, static_cast<uint32_t>(off) | kInFile});
}

void LoadStateFinder::entry_records(const uint8_t* const* recs, size_t n, LoadEntry&) {
  // As entry() takes each, straight from the records' bytes (view/view_stg.h
  // has the layout): no entry is made for a record kept as where it lies.
  const bool marks = !named_.empty();
  uint64_t off = next_off_, last = off;
  const size_t base = pos_.size();
  pos_.resize(base + n);
  Pos* out = pos_.data() + base;
  for (size_t k = 0; k < n; k++) {
    const uint8_t* rec = recs[k];
    const size_t len = os_le16(rec + 54);
    const char* name = reinterpret_cast<const char*>(rec + kLsRecordFixed);
    const uint32_t np = name_print(name, len);
    if (marks && (changed_[np % kChangedBits / 64] >> (np % 64) & 1)) {
      const uint32_t ni = named_find(np, std::string_view(name, len));
      if (ni != kNoName) named_[ni].at = static_cast<int64_t>(base + k);
    }
    tbs_oid_t elem;
    memcpy(elem.bytes, rec + 16, 16);
    out[k] = {fingerprint(elem), np, static_cast<uint32_t>(off) | kInFile};
    last = off;
    off += (kLsRecordFixed + len + 3) & ~size_t(3);  // load_record_size, len < 65536
  }
  // Offsets grow: the last record's tells whether any lies past 32 bits.
  if (n && last > UINT32_MAX) overflow_ = true;
  next_off_ = off;
}

void LoadStateFinder::hold(Pos* p, LoadEntry&& e) {
  held_.push_back(std::move(e));
  place_held(p, held_.size() - 1);
}

void LoadStateFinder::place_held(Pos* p, size_t at) {
  // Past 2^30 held entries the place no longer fits beside the kind.
  if (at >= (size_t(1) << 30)) overflow_ = true;
  const LoadEntry& e = held_[at];
  p->fp = fingerprint(e.elem);
  p->name = name_print(e.name);
  p->where = static_cast<uint32_t>(at << 2) | kHeld;
}

bool LoadStateFinder::finish(const std::string& path, const struct stat& state) {
  name_memo_ = false;
  for (const auto& [change, held, named] : pending_) {
    int64_t& at = named_[named].at;
    if (change == kChangeRemove) {
      if (at >= 0) pos_[size_t(at)].gap();
      at = -1;
    } else if (at >= 0) {
      place_held(&pos_[size_t(at)], held);
    } else {
      at = static_cast<int64_t>(pos_.size());
      pos_.push_back({});
      place_held(&pos_.back(), held);
    }
  }
  std::vector<Pending>().swap(pending_);
  // Grown by doubling as the changes came: kept at its size (the read's
  // caller gives the freed room back).
  held_.shrink_to_fit();
  decltype(named_)().swap(named_);
  std::string().swap(named_bytes_);
  decltype(named_slots_)().swap(named_slots_);
  last_named_ = kNoName;
  place();
  if (overflow_ || pos_.size() >= UINT32_MAX) return false;
  if (state.st_ino == 0) return true;
  // The records are read again from the file the read read: a state
  // replaced since (written whole, never in place) is not it.
  fd_ = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat now {};
  if (fd_ < 0 || fstat(fd_, &now) != 0 || !same_stat(now, state)) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

// The live count, and the slots left to the finds: a command that asks
// of one element or a few scans the positions for them, far less than
// placing every entry.
void LoadStateFinder::place() {
  live_ = 0;
  for (const Pos& p : pos_) live_ += p.kind() != kGap;
  slots_.clear();
  scans_ = 0;
  elem_memos_ = 0;
}

// As the reading form places them: a quarter more slots than entries, in
// position order, so an element's entries lie along its run in order.
void LoadStateFinder::place_slots() const {
  slots_.assign(std::max<size_t>(live_ + live_ / 4 + 1, 16), 0);
  for (size_t i = 0; i < pos_.size(); i++) {
    if (pos_[i].kind() == kGap) continue;
    size_t b = slot(pos_[i].fp);
    while (slots_[b]) b = b + 1 == slots_.size() ? 0 : b + 1;
    slots_[b] = static_cast<uint32_t>(i) + 1;
  }
}

// Eight bytes a step, the last eight (or the few there are) once more: a
// large state's names are hashed as they are read.
uint32_t LoadStateFinder::name_print(const char* p, size_t n) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n, w = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    memcpy(&w, p + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  if (n >= 8) {
    memcpy(&w, p + n - 8, 8);
  } else {
    w = 0;
    for (size_t k = 0; k < n; k++) w = w << 8 | static_cast<unsigned char>(p[k]);
  }
  h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  return static_cast<uint32_t>((h ^ (h >> 29)) >> 32);
}

bool LoadStateFinder::take(std::vector<LoadChangeRec>* recs) {
  if (recs->empty()) return true;
  name_memo_ = false;
  elem_memos_ = 0;
  // Names removed by an earlier record of this run: absent until set again
  // (an older entry of the same name is then not found).
  std::unordered_map<std::string, bool> removed;
  LoadEntry rec;
  for (auto& r : *recs) {
    const uint32_t np = name_print(r.entry.name);
    int64_t at = -1;
    if (!removed.count(r.entry.name)) {
      for (size_t i = pos_.size(); i-- > 0 && at < 0;) {
        const Pos& p = pos_[i];
        if (p.name != np || p.kind() == kGap) continue;
        const std::string* name = &rec.name;
        if (p.kind() == kHeld)
          name = &held_[p.held()].name;
        else if (!read_at(p.offset(), &rec))
          return false;
        if (*name == r.entry.name) at = static_cast<int64_t>(i);
      }
    }
    if (r.change == kChangeRemove) {
      if (at < 0) continue;
      pos_[size_t(at)].gap();
      removed[r.entry.name] = true;
    } else if (at >= 0) {
      hold(&pos_[size_t(at)], std::move(r.entry));
    } else {
      removed.erase(r.entry.name);
      pos_.push_back({});
      hold(&pos_.back(), std::move(r.entry));
    }
  }
  if (overflow_ || pos_.size() >= UINT32_MAX) return false;
  place();
  return true;
}

size_t LoadStateFinder::slot(uint32_t fp) const {
  return static_cast<size_t>((uint64_t(fp) * slots_.size()) >> 32);
}

bool LoadStateFinder::read_at(uint32_t off, LoadEntry* e) const {
  if (off == memo_off_) {
    *e = memo_;
    return true;
  }
  if (fd_ < 0) return false;
  // Most records fit the first read; a long name takes a second.
  std::string buf(512, '\0');
  auto fill = [&](size_t from) {
    size_t got = from;
    while (got < buf.size()) {
      ssize_t n =
          pread(fd_, &buf[got], buf.size() - got, static_cast<off_t>(kLsHeaderSize + off + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  };
  size_t got = fill(0);
  if (got < kLsRecordFixed) return false;
  const size_t need = load_record_size(os_le16(reinterpret_cast<const uint8_t*>(buf.data()) + 54));
  if (need > got) {
    buf.resize(need);
    got = fill(got);
  }
  size_t rsize = 0;
  if (load_record_decode(buf.data(), got, e, &rsize) != 0) return false;
  memo_off_ = off;
  memo_ = *e;
  return true;
}

int LoadStateFinder::find(const tbs_oid_t& elem, const tbs_oid_t& replica, LoadEntry* e) const {
  if (live_ == 0) return 1002;
  // The elements asked last: the hooks ask several things of each of a
  // command's few (its operand, its folder, its component's root).
  for (size_t k = 0; k < elem_memos_; k++) {
    const ElemMemo& m = elem_memo_[k];
    if (!tbs_oid_eq(&m.elem, &elem) || memcmp(m.replica.bytes, replica.bytes, 16) != 0) continue;
    if (m.at == SIZE_MAX) return 1002;
    const Pos& p = pos_[m.at];
    if (p.kind() == kHeld) {
      *e = held_[p.held()];
      return 0;
    }
    return read_at(p.offset(), e) ? 0 : 1001;
  }
  const uint32_t fp = fingerprint(elem);
  // Whether an entry is of the element and of no replica or this one.
  auto of = [&](const LoadEntry& x) {
    return tbs_oid_eq(&x.elem, &elem) &&
           (tbs_uuid_is_null(&x.replica) || memcmp(x.replica.bytes, replica.bytes, 16) == 0);
  };
  // Whether position i holds the element: 1 (and *e), 0, or -1 when its
  // record could not be read again.
  auto match = [&](size_t i) {
    const Pos& p = pos_[i];
    if (p.kind() == kGap || p.fp != fp) return 0;
    if (p.kind() == kHeld) {
      if (!of(held_[p.held()])) return 0;
      *e = held_[p.held()];
      return 1;
    }
    if (!read_at(p.offset(), e)) return -1;
    return of(*e) ? 1 : 0;
  };
  size_t at = SIZE_MAX;
  if (slots_.empty() && scans_ < kScans) {
    // The first in position order, as the slots' run gives it.
    scans_++;
    for (size_t i = 0; i < pos_.size() && at == SIZE_MAX; i++) {
      const int m = match(i);
      if (m < 0) return 1001;
      if (m) at = i;
    }
  } else {
    if (slots_.empty()) place_slots();
    for (size_t b = slot(fp); slots_[b] && at == SIZE_MAX; b = b + 1 == slots_.size() ? 0 : b + 1) {
      const int m = match(slots_[b] - 1);
      if (m < 0) return 1001;
      if (m) at = slots_[b] - 1;
    }
  }
  ElemMemo& m = elem_memo_[elem_memos_ < kScans ? elem_memos_++ : fp % kScans];
  m.elem = elem;
  memcpy(m.replica.bytes, replica.bytes, 16);
  m.at = at;
  return at == SIZE_MAX ? 1002 : 0;
}

// From the last position back, by the names' prints: only a print that
// matches has its record read again.
int LoadStateFinder::find_name(const std::string& name, LoadEntry* e) const {
  if (name_memo_ && name_memo_of_ == name) {
    if (name_memo_at_ == SIZE_MAX) return 1002;
    const Pos& p = pos_[name_memo_at_];
    if (p.kind() == kHeld) {
      *e = held_[p.held()];
      return 0;
    }
    return read_at(p.offset(), e) ? 0 : 1001;
  }
  const uint32_t np = name_print(name);
  auto found = [&](size_t at) {
    name_memo_ = true;
    name_memo_of_ = name;
    name_memo_at_ = at;
    return at == SIZE_MAX ? 1002 : 0;
  };
  for (size_t i = pos_.size(); i-- > 0;) {
    const Pos& p = pos_[i];
    // The print first: nearly every position differs in it.
    if (p.name != np || p.kind() == kGap) continue;
    if (p.kind() == kHeld) {
      if (held_[p.held()].name != name) continue;
      *e = held_[p.held()];
      return found(i);
    }
    if (!read_at(p.offset(), e)) return 1001;
    if (e->name == name) return found(i);
  }
  return found(SIZE_MAX);
}

}  // namespace view
