// bldr_cm_known.h - the statuses configuration lookup keeps of the names
// it compares, by name, within one process.
#ifndef MMAKE_BLDR_CM_KNOWN_H
#define MMAKE_BLDR_CM_KNOWN_H

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bldr_obj_match.h"

// What the view showed at a name, and the file's status then.  Within one
// watch hold with nothing winked in since, it stands as it is: one lookup
// compares each dependency more than once.  Later it stands while the file
// is the same one, unchanged (a write, chmod, rename over or winkin changes
// one of these): many targets ask about the same dependencies.
struct bldr_cm_known_status {
  bool present = false;
  bool target = false;  // a target's, as its lookup found it
  dev_t dev = 0;
  ino_t ino = 0;
  long mtime_ns = 0;  // the size and the seconds are st's
  struct timespec ctime {};
  uint64_t hold = 0, winkins = 0;
  bldr_obj_status_t st;

  // The file the status was taken of (st is set from the same status),
  // and whether sb is still that file.
  void note_file(const struct stat& sb) {
    present = true;
    dev = sb.st_dev;
    ino = sb.st_ino;
    mtime_ns = sb.st_mtim.tv_nsec;
    ctime = sb.st_ctim;
  }
  bool same_file(const struct stat& sb) const {
    return present && dev == sb.st_dev && ino == sb.st_ino &&
           st.size == static_cast<uint64_t>(sb.st_size) &&
           st.mtime == static_cast<int64_t>(sb.st_mtim.tv_sec) && mtime_ns == sb.st_mtim.tv_nsec &&
           ctime.tv_sec == sb.st_ctim.tv_sec && ctime.tv_nsec == sb.st_ctim.tv_nsec;
  }
};

// The kept statuses by name: the entries in one vector of fixed room (an
// entry stays where it is until the table is thinned), their names in one
// text, found through an open-addressed index.  No allocation an entry.
class bldr_cm_known_table {
 public:
  static constexpr size_t kRoom = 4096;

  // The entry of a name, made if new.
  bldr_cm_known_status& entry(const std::string& pn, bool* added) {
    if (slots_.empty()) {
      ents_.reserve(kRoom);
      slots_.assign(2 * kRoom, 0);
    }
    const size_t h = std::hash<std::string_view>()(pn);
    size_t s = find(pn, h);
    *added = slots_[s] == 0;
    if (!*added) return ents_[slots_[s] - 1].k;
    // Bounded: most sources are asked about by one target only, and the
    // room they leave is taken again; targets' entries stay longer, as a
    // target over many others (an archive, a link) asks about each again.
    if (ents_.size() >= kRoom) {
      thin();
      s = find(pn, h);
    }
    ents_.push_back(ent{h, static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(pn.size()),
                        bldr_cm_known_status{}});
    names_.append(pn);
    slots_[s] = static_cast<uint32_t>(ents_.size());
    return ents_.back().k;
  }

 private:
  struct ent {
    size_t hash;
    uint32_t at, len;  // the name in names_
    bldr_cm_known_status k;
  };
  std::string_view name_of(const ent& e) const { return {names_.data() + e.at, e.len}; }
  // The slot of the name, or the empty one where it would go.
  size_t find(std::string_view pn, size_t h) const {
    const size_t mask = slots_.size() - 1;
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      const uint32_t v = slots_[s];
      if (v == 0) return s;
      const ent& e = ents_[v - 1];
      if (e.hash == h && name_of(e) == pn) return s;
    }
  }
  // Keeps the targets' entries only, or none when they alone fill it: in
  // place, so the room taken once serves again.
  void thin() {
    size_t n = 0, used = 0;
    for (size_t i = 0; i < ents_.size(); ++i) {
      ent& e = ents_[i];
      if (!e.k.target) continue;
      // Kept names move down only: each lies at or after where it goes.
      std::memmove(names_.data() + used, names_.data() + e.at, e.len);
      e.at = static_cast<uint32_t>(used);
      used += e.len;
      if (n != i) ents_[n] = std::move(e);
      ++n;
    }
    if (n >= kRoom) n = used = 0;
    ents_.erase(ents_.begin() + static_cast<std::ptrdiff_t>(n), ents_.end());
    names_.resize(used);
    std::fill(slots_.begin(), slots_.end(), 0);
    for (size_t i = 0; i < ents_.size(); ++i)
      slots_[find(name_of(ents_[i]), ents_[i].hash)] = static_cast<uint32_t>(i + 1);
  }

  std::vector<ent> ents_;
  std::vector<uint32_t> slots_;  // an entry's index + 1, 0 empty; at most half used
  std::string names_;
};

#endif  // MMAKE_BLDR_CM_KNOWN_H
