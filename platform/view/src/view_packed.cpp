// view_packed.cpp - the load state in its reading form (view/view_packed.h).
#include "view/view_packed.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

namespace view {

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

void PackedLoadState::change(uint32_t change, LoadEntry&& e) {
  last_at_.emplace(e.name, -1);
  if (change != kChangeRemove) {
    set_count_++;
    set_bytes_ += e.name.size() + 1;
  }
  pending_.push_back({change, std::move(e)});
}

void PackedLoadState::entry(LoadEntry&& e) {
  if (entries_.capacity() == 0) {
    // The header's count and the names' bytes, bounded by the file's.
    entries_.reserve(count_ + set_count_);
    names_.reserve(room_ - count_ * kLsRecordFixed + count_ + set_bytes_);
  }
  if (!last_at_.empty()) {
    auto it = last_at_.find(e.name);
    if (it != last_at_.end()) it->second = static_cast<int64_t>(entries_.size());
  }
  push(e);
}

bool PackedLoadState::finish() {
  for (auto& [change, e] : pending_) {
    int64_t& at = last_at_[e.name];
    if (change == kChangeRemove) {
      if (at >= 0) entries_[size_t(at)].replica = kGap;
      at = -1;
    } else if (at >= 0) {
      Packed& p = entries_[size_t(at)];
      const uint32_t name = p.name;
      fill(&p, e);
      p.name = name;
    } else {
      at = static_cast<int64_t>(entries_.size());
      push(e);
    }
  }
  std::vector<std::pair<uint32_t, LoadEntry>>().swap(pending_);
  std::unordered_map<std::string, int64_t>().swap(last_at_);
  by_elem_.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size(); i++)
    if (entries_[i].replica != kGap) by_elem_.push_back(static_cast<uint32_t>(i));
  std::sort(by_elem_.begin(), by_elem_.end(), [&](uint32_t x, uint32_t y) {
    const Key &a = entries_[x].elem, &b = entries_[y].elem;
    return a == b ? x < y : a < b;
  });
  return !overflow_;
}

size_t PackedLoadState::find(const tbs_oid_t& elem, const tbs_oid_t& replica) const {
  const Key k = key(elem);
  auto lo = std::lower_bound(by_elem_.begin(), by_elem_.end(), k,
                             [&](uint32_t i, const Key& x) { return entries_[i].elem < x; });
  for (; lo != by_elem_.end() && entries_[*lo].elem == k; ++lo) {
    const tbs_uuid_t& r = replicas_[entries_[*lo].replica];
    if (tbs_uuid_is_null(&r) || memcmp(r.bytes, replica.bytes, 16) == 0) return *lo;
  }
  return SIZE_MAX;
}

LoadEntry PackedLoadState::at(size_t i) const {
  const Packed& p = entries_[i];
  LoadEntry e;
  e.replica = replicas_[p.replica];
  memcpy(e.elem.bytes, &p.elem.a, 8);
  memcpy(e.elem.bytes + 8, &p.elem.b, 8);
  e.ver = p.ver;
  e.rule = p.rule;
  e.kind = p.kind;
  e.flags = p.flags;
  e.size = p.size;
  e.mtime_ns = p.mtime_ns;
  e.mode = p.mode;
  e.name = names_.c_str() + p.name;
  return e;
}

void PackedLoadState::unpack(LoadState* ls) {
  ls->generation = generation_;
  ls->entries.clear();
  ls->entries.reserve(live());
  for (size_t i = 0; i < entries_.size(); i++)
    if (entries_[i].replica != kGap) ls->entries.push_back(at(i));
  *this = PackedLoadState{};
}

void PackedLoadState::fill(Packed* p, const LoadEntry& e) {
  p->elem = key(e.elem);
  p->ver = e.ver;
  p->size = e.size;
  p->mtime_ns = e.mtime_ns;
  p->rule = e.rule;
  p->mode = e.mode;
  p->kind = e.kind;
  p->flags = e.flags;
  p->replica = replica_index(e.replica);
}

void PackedLoadState::push(const LoadEntry& e) {
  Packed p;
  fill(&p, e);
  p.name = static_cast<uint32_t>(names_.size());
  names_.append(e.name.c_str(), e.name.size() + 1);
  entries_.push_back(p);
}

// A view names few replicas: the last one asked is nearly always it.
uint16_t PackedLoadState::replica_index(const tbs_uuid_t& r) {
  if (last_replica_ < replicas_.size() && memcmp(replicas_[last_replica_].bytes, r.bytes, 16) == 0)
    return last_replica_;
  for (size_t i = 0; i < replicas_.size(); i++)
    if (memcmp(replicas_[i].bytes, r.bytes, 16) == 0) return last_replica_ = uint16_t(i);
  if (replicas_.size() >= kGap) {
    overflow_ = true;
    return 0;
  }
  replicas_.push_back(r);
  return last_replica_ = uint16_t(replicas_.size() - 1);
}

}  // namespace view
