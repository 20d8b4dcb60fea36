// view_catalogue.cpp - the catalogue of a view's private objects: its entry
// form, the checked reader, and the calls that list, recover and forget
// what it holds.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "os/bytes.h"
#include "os/file.h"
#include "view/view.h"
#include "view/view_bld.h"
#include "view/view_catalogue.h"
#include "view/view_stg.h"
#include "view_int.h"

namespace view {

namespace {

constexpr size_t kMaxCatalogue = size_t{1} << 30;

}  // namespace

std::string cat_encode(const CatEntry& e) {
  std::string b(cat_entry_size(e.name.size()), '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(&b[0]);
  os_put_le32(p, e.offset);
  memcpy(p + 4, &e.replica, 16);
  memcpy(p + 20, &e.dir, 16);
  os_put_le32(p + 36, e.state);
  memcpy(p + 40, &e.obj, 16);
  os_put_le32(p + 56, static_cast<uint32_t>(e.name.size()));
  memcpy(p + kCatHead, e.name.data(), e.name.size());
  return b;
}

int cat_parse(const void* data, size_t n, std::vector<CatEntry>* out, std::string* err) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t off = 0;
  while (off < n) {
    size_t left = n - off;
    auto bad = [&](const std::string& why) {
      if (err) *err = "catalogue entry at byte " + std::to_string(off) + ": " + why;
      return 1001;
    };
    if (left < kCatHead + 1) return bad("shorter than an entry head");
    const uint8_t* h = p + off;
    uint32_t len = os_le32(h + 56);
    if (len == 0) return bad("an empty name");
    // The name and its zero byte must lie inside the bytes left, and so
    // must the whole entry.
    if (len > left - kCatHead - 1)
      return bad("name length " + std::to_string(len) + " past the end");
    size_t size = cat_entry_size(len);
    if (size > left) return bad("entry size " + std::to_string(size) + " past the end");
    const char* name = reinterpret_cast<const char*>(h + kCatHead);
    if (name[len] != '\0' || memchr(name, '\0', len))
      return bad("a name not ended by its zero byte");
    CatEntry e;
    e.offset = os_le32(h);
    memcpy(&e.replica, h + 4, 16);
    memcpy(&e.dir, h + 20, 16);
    e.state = os_le32(h + 36);
    memcpy(&e.obj, h + 40, 16);
    e.name.assign(name, len);
    out->push_back(std::move(e));
    off += size;
  }
  return 0;
}

int cat_read(const std::string& stg, std::vector<CatEntry>* out, std::string* err) {
  out->clear();
  std::string path = stg + "/" + kCatalogue;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    if (err) *err = "cannot read \"" + path + "\": " + strerror(errno);
    return 1001;
  }
  std::string data;
  int rc = os_read_all(fd, data, kMaxCatalogue);
  int e = errno;
  close(fd);
  if (rc != 0) {
    if (err) *err = "cannot read \"" + path + "\": " + strerror(e);
    return 1001;
  }
  std::string why;
  if (cat_parse(data.data(), data.size(), out, &why) != 0) {
    if (err) *err = "\"" + path + "\": " + why;
    return 1001;
  }
  return 0;
}

int cat_write(const std::string& stg, std::vector<CatEntry> entries, std::string* err) {
  std::string data;
  for (auto& e : entries) {
    e.offset = static_cast<uint32_t>(data.size());
    data += cat_encode(e);
  }
  return stg_write_text(stg, kCatalogue, data, err) == 0 ? 0 : 1001;
}

}  // namespace view

namespace {

using view::CatEntry;
using view::fail;

bool kind_wanted(const CatEntry& e, int kinds) {
  if (kinds == 0) return true;
  if (e.state & view::kCatCheckedOut) return kinds & VIEW_INV_CO;
  if (e.state & view::kCatDerived) return kinds & VIEW_INV_DO;
  return kinds & VIEW_INV_OTHER;
}

int read_cat(view_handle_t* h, std::vector<CatEntry>* out) {
  std::string err;
  return view::cat_read(h->stg, out, &err) == 0 ? 0 : fail(1001, err);
}

bool oid_eq(const tbs_oid_t& a, const tbs_oid_t& b) {
  return memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

int view_inventory(view_handle_t* handle, const tbs_uuid_t* replica, const tbs_oid_t* dir,
                   int kinds, uint32_t* offset, size_t size, void* buf, size_t* used, int* done) {
  if (used) *used = 0;
  if (done) *done = 0;
  if (!handle || !offset || !buf || !used || !done) return VIEW_ST_BAD_ARG;
  std::vector<CatEntry> all;
  if (int st = read_cat(handle, &all)) return st;
  char* out = static_cast<char*>(buf);
  size_t i = 0;
  while (i < all.size() && all[i].offset < *offset) i++;
  for (; i < all.size(); i++) {
    const CatEntry& e = all[i];
    if ((replica && !tbs_uuid_eq(&e.replica, replica)) || (dir && !oid_eq(e.dir, *dir)) ||
        !kind_wanted(e, kinds))
      continue;
    std::string b = view::cat_encode(e);
    if (*used + b.size() > size) {
      if (*used == 0) return fail(VIEW_ST_TOO_SMALL, "a catalogue entry does not fit the buffer");
      *offset = e.offset;
      return 0;
    }
    memcpy(out + *used, b.data(), b.size());
    *used += b.size();
  }
  *offset = all.empty() ? 0 : all.back().offset + 1;
  *done = 1;
  return 0;
}

int view_recover(view_handle_t* handle, int) {
  if (!handle) return VIEW_ST_BAD_ARG;
  if (!view::may_change(handle->ident))
    return fail(VIEW_ST_DENIED, "only the view's owner or root may recover it");
  std::string path = handle->stg + "/" + view::kCatalogue, data, err;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? fail(VIEW_ST_UP_TO_DATE, "nothing to recover")
                           : fail(1001, "cannot read \"" + path + "\": " + strerror(errno));
  int rc = os_read_all(fd, data, size_t{1} << 30);
  close(fd);
  if (rc != 0) return fail(1001, "cannot read \"" + path + "\"");
  std::vector<CatEntry> good;
  if (view::cat_parse(data.data(), data.size(), &good, &err) == 0)
    return fail(VIEW_ST_UP_TO_DATE, "the catalogue is whole");
  // The entries before the damage stay; the rest cannot be told apart.
  if (view::cat_write(handle->stg, good, &err) != 0) return fail(1001, err);
  return 0;
}

int view_vob_recover_object(view_handle_t* handle, const tbs_uuid_t* replica, const tbs_oid_t* dir,
                            const char* name, size_t size, char* new_name) {
  if (new_name && size) new_name[0] = '\0';
  if (!handle || !replica || !dir || !name || !new_name || !size) return VIEW_ST_BAD_ARG;
  if (!view::may_change(handle->ident))
    return fail(VIEW_ST_DENIED, "only the view's owner or root may recover it");
  std::vector<CatEntry> all;
  if (int st = read_cat(handle, &all)) return st;
  auto it = std::find_if(all.begin(), all.end(), [&](const CatEntry& e) {
    return tbs_uuid_eq(&e.replica, replica) && oid_eq(e.dir, *dir) && e.name == name;
  });
  if (it == all.end())
    return fail(VIEW_ST_NO_ENTRY, std::string("no catalogue entry \"") + name + "\"");
  bool holds =
      !tbs_oid_is_null(&it->obj) && std::any_of(all.begin(), all.end(), [&](const CatEntry& e) {
        return tbs_uuid_eq(&e.replica, replica) && oid_eq(e.dir, it->obj);
      });
  if (holds) return fail(VIEW_ST_RECOVER_FIRST, "the directory still holds objects");
  char oid[64] = "";
  tbs_oid_to_str(&it->obj, oid, sizeof oid);
  std::string moved = std::string("lost+found/") + name + "." + oid;
  if (moved.size() >= size) return fail(VIEW_ST_TOO_SMALL, "the new name does not fit");
  all.erase(it);
  std::string err;
  if (view::cat_write(handle->stg, all, &err) != 0) return fail(1001, err);
  snprintf(new_name, size, "%s", moved.c_str());
  return 0;
}

int view_vob_rm_path(view_handle_t* handle, const tbs_uuid_t* replica) {
  if (!handle || !replica) return VIEW_ST_BAD_ARG;
  if (!view::may_change(handle->ident))
    return fail(VIEW_ST_DENIED, "only the view's owner or root may change it");
  std::vector<CatEntry> all;
  if (int st = read_cat(handle, &all)) return st;
  size_t before = all.size();
  all.erase(std::remove_if(all.begin(), all.end(),
                           [&](const CatEntry& e) { return tbs_uuid_eq(&e.replica, replica); }),
            all.end());
  if (all.size() == before) return 0;
  std::string err;
  return view::cat_write(handle->stg, all, &err) == 0 ? 0 : fail(1001, err);
}

int view_gpath(view_handle_t* handle, const tbs_uuid_t* replica, const tbs_oid_t* dir, size_t size,
               char* pname) {
  if (pname && size) pname[0] = '\0';
  if (!handle || !replica || !dir || !pname || !size) return VIEW_ST_BAD_ARG;
  std::vector<CatEntry> all;
  if (int st = read_cat(handle, &all)) return st;
  // Up through the private directories that hold it; a cycle ends the walk.
  std::string path;
  tbs_oid_t at = *dir;
  for (size_t steps = 0; steps <= all.size(); steps++) {
    auto it = std::find_if(all.begin(), all.end(), [&](const CatEntry& e) {
      return tbs_uuid_eq(&e.replica, replica) && oid_eq(e.obj, at);
    });
    if (it == all.end()) break;
    path = path.empty() ? it->name : it->name + "/" + path;
    at = it->dir;
    if (steps == all.size()) return fail(1001, "the catalogue's directories form a cycle");
  }
  if (path.size() >= size) return fail(VIEW_ST_TOO_SMALL, "the pathname does not fit");
  snprintf(pname, size, "%s", path.c_str());
  return 0;
}

// The repositories a catalogue names, for the view's inventory.
namespace view {
int cat_replicas(const std::string& stg, std::vector<tbs_uuid_t>* out) {
  std::vector<CatEntry> all;
  std::string err;
  if (cat_read(stg, &all, &err) != 0) return fail(1001, err);
  for (const auto& e : all)
    if (std::none_of(out->begin(), out->end(),
                     [&](const tbs_uuid_t& u) { return tbs_uuid_eq(&u, &e.replica); }))
      out->push_back(e.replica);
  return 0;
}
}  // namespace view

// ---- derived objects of the view, for recoverview -synchronize ----
namespace {

bool is_snapshot(const view_handle_t* h) {
  return (h->ident.flags & VIEW_CREATE_SNAPSHOT) != 0;
}

bool cat_is_do(const CatEntry& e) {
  return (e.state & view::kCatDerived) && !tbs_oid_is_null(&e.obj);
}

uint32_t cat_do_kind(const CatEntry& e) {
  return (e.state & view::kCatUnshared) ? VIEW_KIND_NSHAREABLE_DO : VIEW_KIND_DO;
}

bool table_is_do(const view_obj_rec_t& r) {
  // Winked in (9), built (22), built not shared (26).
  return (r.mtype == 9 || r.mtype == 22 || r.mtype == 26) && !tbs_oid_is_null(&r.oid);
}

// The view's derived objects of the kind in the repository, each once
// with its count, in the order first met.
int dos_of(view_handle_t* h, const tbs_uuid_t* replica, uint32_t kind,
           std::vector<std::pair<tbs_oid_t, int32_t>>* out) {
  std::map<std::string, size_t> at;
  auto count = [out, &at](const tbs_oid_t& o) {
    auto ins = at.emplace(std::string(reinterpret_cast<const char*>(&o), sizeof o), out->size());
    if (ins.second)
      out->emplace_back(o, 1);
    else
      (*out)[ins.first->second].second++;
  };
  if (is_snapshot(h)) {
    if (kind != VIEW_KIND_DO) return 0;
    view::ObjTable t;
    std::string err;
    if (view::obj_table_read(h->stg, &t, &err) != 0) return fail(1001, err);
    for (const auto& r : t.recs)
      if (table_is_do(r)) count(r.oid);
    return 0;
  }
  std::vector<CatEntry> all;
  if (int st = read_cat(h, &all)) return st;
  for (const auto& e : all)
    if (tbs_uuid_eq(&e.replica, replica) && cat_is_do(e) && cat_do_kind(e) == kind) count(e.obj);
  return 0;
}

}  // namespace

int view_find_oid(view_handle_t* handle, const tbs_uuid_t* replica, const tbs_oid_t* oid,
                  uint32_t* kind) {
  if (kind) *kind = 0;
  if (!handle || !replica || !oid || !kind || tbs_oid_is_null(oid)) return VIEW_ST_BAD_ARG;
  std::vector<CatEntry> all;
  if (int st = read_cat(handle, &all)) return st;
  for (const auto& e : all) {
    if (!tbs_uuid_eq(&e.replica, replica) || !oid_eq(e.obj, *oid)) continue;
    if (cat_is_do(e)) {
      *kind = cat_do_kind(e);
    } else {
      bool holds = std::any_of(all.begin(), all.end(), [&](const CatEntry& x) {
        return tbs_uuid_eq(&x.replica, replica) && oid_eq(x.dir, *oid);
      });
      *kind = holds ? VIEW_KIND_PRIVATE_DIR : VIEW_KIND_PRIVATE;
    }
    return 0;
  }
  return fail(VIEW_ST_NO_ENTRY, "the view holds no such object");
}

int view_get_dos(view_handle_t* handle, const tbs_uuid_t* replica, uint32_t kind, uint32_t* cursor,
                 int max, tbs_oid_t* oids, int32_t* counts, int* count, int* done) {
  if (count) *count = 0;
  if (done) *done = 0;
  if (!handle || !replica || !cursor || max <= 0 || !oids || !counts || !count || !done ||
      (kind != VIEW_KIND_DO && kind != VIEW_KIND_NSHAREABLE_DO))
    return VIEW_ST_BAD_ARG;
  std::vector<std::pair<tbs_oid_t, int32_t>> dos;
  if (int st = dos_of(handle, replica, kind, &dos)) return st;
  size_t i = *cursor;
  int n = 0;
  for (; i < dos.size() && n < max; i++, n++) {
    oids[n] = dos[i].first;
    counts[n] = dos[i].second;
  }
  *count = n;
  *cursor = static_cast<uint32_t>(i);
  *done = i >= dos.size() ? 1 : 0;
  return 0;
}

int view_dos_to_unshareable(view_handle_t* handle, const tbs_uuid_t* replica, const tbs_oid_t* oids,
                            int count) {
  if (!handle || !replica || count < 0 || (count && !oids)) return VIEW_ST_BAD_ARG;
  if (!view::may_change(handle->ident))
    return fail(VIEW_ST_DENIED, "only the view's owner or root may change it");
  if (is_snapshot(handle) || count == 0) return 0;
  std::vector<CatEntry> all;
  if (int st = read_cat(handle, &all)) return st;
  bool changed = false;
  for (auto& e : all) {
    if (!tbs_uuid_eq(&e.replica, replica) || !cat_is_do(e) || (e.state & view::kCatUnshared))
      continue;
    if (std::any_of(oids, oids + count, [&](const tbs_oid_t& o) { return oid_eq(o, e.obj); })) {
      e.state |= view::kCatUnshared;
      changed = true;
    }
  }
  if (!changed) return 0;
  std::string err;
  return view::cat_write(handle->stg, all, &err) == 0 ? 0 : fail(1001, err);
}

int view_dos_found(view_handle_t* handle, const tbs_uuid_t* replica, const tbs_oid_t* oids,
                   int count, int32_t* found) {
  if (!handle || !replica || count < 0 || (count && (!oids || !found))) return VIEW_ST_BAD_ARG;
  std::vector<std::pair<tbs_oid_t, int32_t>> held;
  if (int st = dos_of(handle, replica, VIEW_KIND_DO, &held)) return st;
  if (int st = dos_of(handle, replica, VIEW_KIND_NSHAREABLE_DO, &held)) return st;
  std::map<std::string, bool> have;
  for (const auto& p : held)
    have[std::string(reinterpret_cast<const char*>(&p.first), sizeof p.first)] = true;
  for (int i = 0; i < count; i++)
    found[i] = have.count(std::string(reinterpret_cast<const char*>(&oids[i]), sizeof oids[i]));
  return 0;
}
