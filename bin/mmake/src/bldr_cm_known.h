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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bldr_obj_match.h"
#include "mf_strtab.h"

// What the view showed at a name, and the file's status then.  Within one
// watch hold with nothing winked in since, it stands as it is: one lookup
// compares each dependency more than once.  Later it stands while the file
// is the same one, unchanged (a write, chmod, rename over or winkin changes
// one of these): many targets ask about the same dependencies.
//
// Kept compactly (a table holds thousands, each page of them a fault): the
// status's fields narrowed to what the view gives, a link's text apart.
struct bldr_cm_known_status {
  tbs_oid_t oid{}, elem{};
  uint64_t size = 0;
  int64_t mtime = 0;  // seconds
  uint64_t dev = 0, ino = 0;
  int64_t ctime_ns = 0;
  uint64_t hold = 0, winkins = 0;
  std::unique_ptr<std::string> link;  // a symbolic link's text, if any
  int32_t st = 0;
  int32_t mtime_nsec = 0;
  uint32_t mtype = 0;
  uint8_t ftype = 1;
  bool present = false;
  bool target = false;  // a target's, as its lookup found it

  // The status as matching takes it (the view gives no CRC: it stays 0).
  void keep(const bldr_obj_status_t& s) {
    st = s.st;
    oid = s.oid;
    elem = s.elem;
    mtype = s.mtype;
    ftype = static_cast<uint8_t>(s.ftype);
    size = s.size;
    mtime = s.mtime;
    if (s.link_text.empty())
      link.reset();
    else if (link)
      *link = s.link_text;
    else
      link = std::make_unique<std::string>(s.link_text);
  }
  void give(bldr_obj_status_t* out) const {
    out->st = st;
    out->oid = oid;
    out->elem = elem;
    out->mtype = mtype;
    out->ftype = ftype;
    out->size = size;
    out->mtime = mtime;
    out->crc = 0;
    if (link)
      out->link_text = *link;
    else
      out->link_text.clear();
  }
  // The file the status was taken of (the status is kept from the same
  // one), and whether sb is still that file.
  void note_file(const struct stat& sb) {
    present = true;
    dev = static_cast<uint64_t>(sb.st_dev);
    ino = static_cast<uint64_t>(sb.st_ino);
    mtime_nsec = static_cast<int32_t>(sb.st_mtim.tv_nsec);
    ctime_ns = ns(sb.st_ctim);
  }
  bool same_file(const struct stat& sb) const {
    return present && dev == static_cast<uint64_t>(sb.st_dev) &&
           ino == static_cast<uint64_t>(sb.st_ino) && size == static_cast<uint64_t>(sb.st_size) &&
           mtime == static_cast<int64_t>(sb.st_mtim.tv_sec) && mtime_nsec == sb.st_mtim.tv_nsec &&
           ctime_ns == ns(sb.st_ctim);
  }

 private:
  static int64_t ns(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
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
    // The target table's hash: a few multiplies for a pathname, where the
    // library's byte hash costs several times that on every status asked.
    const size_t h = MfStrtab::hash(pn);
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
    // Made in place: a status moved in from a temporary costs as much again.
    ent& e = ents_.emplace_back();
    e.hash = h;
    e.at = static_cast<uint32_t>(names_.size());
    e.len = static_cast<uint32_t>(pn.size());
    names_.append(pn);
    slots_[s] = static_cast<uint32_t>(ents_.size());
    return e.k;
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
