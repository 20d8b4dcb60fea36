// view/view_catalogue.h - the catalogue of a view's private objects, and the
// catalogue-only view kind that holds one without presenting files.
//
// <storage>/catalogue is a run of entries, each:
//   off  size  field
//     0     4  catalogue offset of the entry (its place in the file)
//     4    16  repository (replica) UUID
//    20    16  directory object identifier
//    36     4  name state (0x20 checked out, 0x40 derived object, 0x80 a
//                derived object the view does not share)
//    40    16  object identifier (all zero: no repository object)
//    56     4  name length N
//    60   N+1  name, then a zero byte
// An entry occupies (N + 64) rounded down to a multiple of 4 bytes; the
// next follows it.  view_inventory hands out whole entries in this form.
// All numbers little-endian.
#ifndef VIEW_VIEW_CATALOGUE_H
#define VIEW_VIEW_CATALOGUE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tbs/oid.h"

namespace view {

constexpr size_t kCatHead = 60;
constexpr uint32_t kCatCheckedOut = 0x20;
constexpr uint32_t kCatDerived = 0x40;
constexpr uint32_t kCatUnshared = 0x80;
constexpr const char* kCatalogue = "catalogue";

struct CatEntry {
  uint32_t offset = 0;
  tbs_uuid_t replica{};
  tbs_oid_t dir{}, obj{};
  uint32_t state = 0;
  std::string name;
};

inline size_t cat_entry_size(size_t name_len) {
  return (name_len + 64) & ~size_t{3};
}

// One entry's bytes (its offset field as given).
std::string cat_encode(const CatEntry& e);
// The entries of a buffer of whole entries.  Every entry's size and name
// length is checked against the bytes left; a bad one (a length past the
// end, a name without its zero byte or holding one, a zero-length name)
// ends the read: 1001 with *err saying where, the entries before it kept.
int cat_parse(const void* data, size_t n, std::vector<CatEntry>* out, std::string* err);

// The whole catalogue of a storage (absent: empty), and its replacement
// (offsets renumbered).  0, or 1001 with *err.
int cat_read(const std::string& stg, std::vector<CatEntry>* out, std::string* err);
int cat_write(const std::string& stg, std::vector<CatEntry> entries, std::string* err);

}  // namespace view

#endif  // VIEW_VIEW_CATALOGUE_H
