// sum_repo_ids.h - the repositories a table names, numbered from 1 as they
// are met (the null handle is 0): rows and keys hold a small number, which
// packs with a dbid into the 8 bytes a slot is keyed on, not a handle.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "vob/vob.h"

// Most: how many numbers are given out; past them of() answers kUnknown.
template <uint32_t Most = UINT32_MAX - 1>
class SUM_RepoIds {
 public:
  static constexpr uint32_t kUnknown = UINT32_MAX;
  // The repository's number, given it when new.
  uint32_t of(vob_vob_h_t_struct* h) {
    if (h && h == m_last) return m_last_id;
    return enter(h);
  }
  // Its number; kUnknown when it was never met.
  uint32_t find(vob_vob_h_t_struct* h) const {
    if (!h) return 0;
    if (h == m_last) return m_last_id;
    return look_up(h);
  }
  vob_vob_h_t_struct* vob(uint32_t id) const { return id ? m_vobs[id - 1] : nullptr; }
  static uint64_t pack(uint32_t id, uint32_t dbid) { return uint64_t{id} << 32 | dbid; }

 private:
  static constexpr uint32_t kScanned = 8;
  // Past the last one met: the first few are compared in turn (a closure
  // alternates between its project repository and a component's, and
  // seldom meets more), the others looked up.
  [[gnu::noinline]] uint32_t look_up(vob_vob_h_t_struct* h) const {
    const size_t scanned = std::min<size_t>(m_vobs.size(), kScanned);
    for (size_t i = 0; i < scanned; i++)
      if (m_vobs[i] == h) {
        m_last = h;
        m_last_id = static_cast<uint32_t>(i + 1);
        return m_last_id;
      }
    if (m_vobs.size() <= kScanned) return kUnknown;
    auto it = m_ids.find(h);
    if (it == m_ids.end()) return kUnknown;
    m_last = h;
    m_last_id = it->second;
    return it->second;
  }
  [[gnu::noinline]] uint32_t enter(vob_vob_h_t_struct* h) {
    uint32_t id = find(h);
    if (id != kUnknown || m_vobs.size() >= Most) return id;
    m_vobs.push_back(h);
    id = static_cast<uint32_t>(m_vobs.size());
    if (id > kScanned) m_ids.emplace(h, id);
    m_last = h;
    m_last_id = id;
    return id;
  }
  std::vector<vob_vob_h_t_struct*> m_vobs;          // number n's at n - 1
  std::unordered_map<const void*, uint32_t> m_ids;  // the numbers past kScanned
  mutable const void* m_last = nullptr;             // the last one met, and its number
  mutable uint32_t m_last_id = 0;
};
