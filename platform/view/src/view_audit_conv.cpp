// view_audit_conv.cpp - the raw log of libtvaudit.so turned into audit-file
// records (view/view_audit.h).
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "../audit/tvaudit_raw.h"
#include "os/bytes.h"
#include "view/audit_file.h"
#include "view/view_audit.h"
#include "view_int.h"

namespace view::audit {

struct Converter::Raw {
  uint16_t op = 0, flags = 0;
  uint32_t pid = 0, mode = 0;
  uint64_t dev = 0, ino = 0;
  int64_t mtime_ns = 0;
  uint64_t size = 0;
  uint32_t marker = 0;
  std::string p1, p2;
};

namespace {

constexpr uint32_t kMtypeViewPvt = 19;

uint16_t ftype_of(uint32_t mode) {
  if (S_ISDIR(mode)) return 2;
  if (S_ISLNK(mode)) return 5;
  return 1;
}

bool is_do_or_version(uint32_t mtype) {
  return mtype == 6 || mtype == 8 || mtype == 9 || mtype == 22 || mtype == 26;
}

std::string leaf_of(const std::string& rel) {
  size_t s = rel.rfind('/');
  return s == std::string::npos ? rel : rel.substr(s + 1);
}
std::string parent_of(const std::string& rel) {
  size_t s = rel.rfind('/');
  return s == std::string::npos ? std::string() : rel.substr(0, s);
}

// Forgets the directories at and below rel.
void forget_dirs(std::map<std::string, tbs_oid_t>* dirs, const std::string& rel) {
  for (auto it = dirs->lower_bound(rel); it != dirs->end();) {
    const std::string& k = it->first;
    if (k.compare(0, rel.size(), rel) != 0) break;
    if (k.size() == rel.size() || k[rel.size()] == '/')
      it = dirs->erase(it);
    else
      ++it;
  }
}

view_obj_rec_t* find_rec(ObjTable* t, uint64_t dev, uint64_t ino) {
  return t->find(dev, ino);
}

}  // namespace

Converter::Converter(std::string root, const tbs_uuid_t& view, const LoadState& loads)
    : root_(std::move(root)), view_(view) {
  for (const LoadEntry& e : loads.entries) loads_[e.name] = e;
}

bool Converter::vob_of(const std::string& rel, tbs_oid_t* vob, std::string* vob_rel,
                       std::string* out) {
  const std::string_view first(rel.data(), std::min(rel.find('/'), rel.size()));
  auto it = loads_.find(first);
  const bool loaded = it != loads_.end() && it->second.kind == 2;
  if (loaded) {
    tbs_uuid_to_oid(&it->second.replica, vob);
    vob_rel->assign(first);
  } else {
    // Names outside every loaded repository: the copy area stands as one.
    tbs_uuid_to_oid(&view_, vob);
    vob_rel->clear();
  }
  // Asked for nearly every name a record holds: the root's own record is
  // made only the first time it is named.
  if (!out || !vobs_.insert(*vob_rel).second) return true;
  Rec r;
  r.type = kVobRoot;
  r.ftype = 2;
  r.view = view_;
  if (loaded) {
    r.obj = it->second.ver;
    r.elem = it->second.elem;
    r.mtype = ver_mtype(2);
    r.name.reserve(root_.size() + 1 + first.size());
    r.name.append(root_).append(1, '/').append(first);
  } else {
    r.obj = *vob;
    r.mtype = kMtypeViewPvt;
    r.name = root_;
  }
  r.vob = *vob;
  *out += encode(r);
  dirs_[*vob_rel] = r.obj;
  return true;
}

Converter::Obj Converter::identify(const Raw& r, const std::string& rel, ObjTable* t, bool fresh,
                                   uint32_t ftype, bool writing) {
  Obj o;
  std::string vrel;
  vob_of(rel, &o.vob, &vrel, nullptr);
  view_obj_rec_t* rec = find_rec(t, r.dev, r.ino);
  // A directory at an inode the table knows as a file's (a derived object,
  // a version) has the number of a file removed outside any build: that
  // record is the file's, and the directory is identified afresh.
  if (rec && ftype == 2 && is_do_or_version(rec->mtype)) rec = nullptr;
  auto ld = loads_.find(rel);
  bool as_loaded =
      ld != loads_.end() &&
      (ld->second.kind == 2 ||
       (ld->second.size == r.size && static_cast<int64_t>(ld->second.mtime_ns) == r.mtime_ns));
  bool rec_current = rec && rec->size == r.size && rec->mtime_ns == r.mtime_ns;
  const std::pair<uint64_t, uint64_t> key{r.dev, r.ino};
  // A file changed since the table's record by nothing this audit saw is no
  // longer the object the record names: records that read the old data must
  // not match the new.  A directory keeps its identity as its entries change;
  // a loaded version's record stays (a hijacked file is recorded by name and
  // time), and so does a derived object written in place (its change of OID
  // follows).
  if (!fresh && rec && !rec_current && !as_loaded && ftype != 2 && !seen_.count(key) &&
      !(ld != loads_.end() && tbs_oid_eq(&rec->oid, &ld->second.ver)) &&
      !(writing && is_do_or_version(rec->mtype)))
    fresh = true;
  seen_.insert(key);
  if (!fresh && rec && (rec_current || !as_loaded)) {
    o.oid = rec->oid;
    o.mtype = rec->mtype;
  } else if (!fresh && as_loaded) {
    o.oid = ld->second.ver;
    o.elem = ld->second.elem;
    o.mtype = ver_mtype(ld->second.kind);
    if (!rec || !tbs_oid_eq(&rec->oid, &o.oid)) rec = nullptr;  // a new record below
  } else {
    rec = nullptr;
    tbs_oid_create(&o.oid);
    o.mtype = kMtypeViewPvt;
  }
  if (!rec) {
    rec = find_rec(t, r.dev, r.ino);
    if (!rec) rec = t->add(r.dev, r.ino);
    rec->oid = o.oid;
    rec->mtype = o.mtype;
    rec->serial = ++t->last_serial;
  }
  if (o.mtype != rec->mtype) o.mtype = rec->mtype;
  if (tbs_oid_is_null(&o.elem) && ld != loads_.end() && tbs_oid_eq(&ld->second.ver, &o.oid))
    o.elem = ld->second.elem;
  rec->size = r.size;
  rec->mtime_ns = r.mtime_ns;
  o.serial = rec->serial;
  return o;
}

tbs_oid_t Converter::ancestors(const std::string& rel, const Raw& r, ObjTable* t,
                               std::string* out) {
  tbs_oid_t vob;
  std::string vrel;
  vob_of(rel, &vob, &vrel, out);
  std::string parent = parent_of(rel);
  if (rel == vrel) return tbs_oid_null;  // the root itself has no parent here
  // Every directory from the root down to the parent, each named once.
  size_t from = vrel.empty() ? 0 : vrel.size() + 1;
  tbs_oid_t up = dirs_[vrel];
  while (from <= parent.size() && !parent.empty() && parent != vrel) {
    size_t slash = parent.find('/', from);
    std::string d = slash == std::string::npos ? parent : parent.substr(0, slash);
    auto it = dirs_.find(d);
    if (it == dirs_.end()) {
      Raw dr;
      dr.mode = S_IFDIR;
      struct stat sb;
      if (lstat((root_ + "/" + d).c_str(), &sb) == 0) {
        dr.dev = static_cast<uint64_t>(sb.st_dev);
        dr.ino = static_cast<uint64_t>(sb.st_ino);
        dr.mtime_ns = static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec;
        dr.size = static_cast<uint64_t>(sb.st_size);
      }
      Obj o;
      if (dr.ino != 0) {
        o = identify(dr, d, t, false, 2);
      } else {  // gone since: known by this name alone
        vob_of(d, &o.vob, &vrel, nullptr);
        tbs_oid_create(&o.oid);
        o.mtype = kMtypeViewPvt;
      }
      named(kLookup, d, dr, o, up, leaf_of(d), out);
      it = dirs_.emplace(d, o.oid).first;
    }
    up = it->second;
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  (void)r;
  return up;
}

void Converter::named(uint16_t type, const std::string& rel, const Raw& r, const Obj& o,
                      const tbs_oid_t& parent, const std::string& name, std::string* out) {
  (void)rel;
  Rec a;
  a.type = type;
  a.ftype = ftype_of(r.mode);
  a.mtime = static_cast<int32_t>(r.mtime_ns / 1000000000);
  a.mtime_sub = static_cast<uint32_t>(r.mtime_ns % 1000000000);
  a.view = view_;
  a.vob = o.vob;
  a.obj = o.oid;
  a.serial[0] = static_cast<uint32_t>(o.serial);
  a.serial[1] = static_cast<uint32_t>(o.serial >> 32);
  a.elem = o.elem;
  a.mtype = o.mtype;
  a.parent = parent;
  a.name = name;
  *out += encode(a);
}

int Converter::convert(const void* data, size_t n, ObjTable* t, std::string* out, size_t* used,
                       std::string* err) {
  const char* p = static_cast<const char*>(data);
  *used = 0;
  size_t at = 0;
  while (n - at >= 4) {
    uint32_t len = os_le32(p + at);
    if (len < TVA_RAW_FIXED || len > TVA_RAW_FIXED + 2 * TVA_RAW_PATH_MAX) {
      *err = "raw audit log damaged: a record of " + std::to_string(len) + " bytes";
      return 1001;
    }
    if (len > n - at) break;
    const char* q = p + at;
    Raw r;
    r.op = os_le16(q + 4);
    r.flags = os_le16(q + 6);
    r.pid = os_le32(q + 8);
    r.mode = os_le32(q + 12);
    r.dev = os_le64(q + 16);
    r.ino = os_le64(q + 24);
    r.mtime_ns = static_cast<int64_t>(os_le64(q + 32));
    r.size = os_le64(q + 40);
    size_t n1 = os_le16(q + 48), n2 = os_le16(q + 50);
    r.marker = os_le32(q + 52);
    if (TVA_RAW_FIXED + n1 + n2 != len) {
      *err = "raw audit log damaged: names past the record's end";
      return 1001;
    }
    r.p1.assign(q + TVA_RAW_FIXED, n1);
    r.p2.assign(q + TVA_RAW_FIXED + n1, n2);
    at += len;
    *used = at;

    if (r.op == TVA_OP_MARKER) {
      if (r.marker > kChildSalute) continue;
      Rec m;
      m.type = kMarker;
      m.marker = r.marker;
      *out += encode(m);
      continue;
    }
    // Names outside the copy area (the repositories' own storage) have no
    // view names to give them.
    auto rel_of = [&](const std::string& path, std::string* rel) {
      if (path == root_) {
        rel->clear();
        return true;
      }
      if (path.size() <= root_.size() + 1 || path.compare(0, root_.size(), root_) != 0 ||
          path[root_.size()] != '/')
        return false;
      *rel = path.substr(root_.size() + 1);
      return rel->find("\\") == std::string::npos;
    };
    std::string rel, rel2;
    if (!rel_of(r.p1, &rel)) continue;
    // The view's marker, which every tool of the product reads to find its
    // view (a make started by the script too), is nothing a build uses.
    if (rel == kRootMarker && (r.op == TVA_OP_READ || r.op == TVA_OP_LOOKUP)) continue;
    {
      tbs_oid_t vob;
      std::string vrel;
      vob_of(rel, &vob, &vrel, out);  // the repository root before anything in it
    }
    uint16_t ft = ftype_of(r.mode);
    auto lookup_leaf = [&](const std::string& rl, const Obj& o) {
      tbs_oid_t parent = ancestors(rl, r, t, out);
      std::string vrel;
      tbs_oid_t vob;
      vob_of(rl, &vob, &vrel, out);
      if (rl != vrel) named(kLookup, rl, r, o, parent, leaf_of(rl), out);
      return parent;
    };
    auto short_rec = [&](uint16_t type, const Obj& o) {
      Rec s;
      s.type = type;
      s.ftype = ft;
      s.mtime = static_cast<int32_t>(r.mtime_ns / 1000000000);
      s.mtime_sub = static_cast<uint32_t>(r.mtime_ns % 1000000000);
      s.view = view_;
      s.vob = o.vob;
      s.obj = o.oid;
      s.serial[0] = static_cast<uint32_t>(o.serial);
      s.serial[1] = static_cast<uint32_t>(o.serial >> 32);
      s.elem = o.elem;
      s.mtype = o.mtype;
      *out += encode(s);
    };
    switch (r.op) {
      case TVA_OP_READ:
      case TVA_OP_LOOKUP:
      case TVA_OP_READLINK: {
        tbs_oid_t vob;
        std::string vrel;
        vob_of(rel, &vob, &vrel, out);
        ancestors(rel, r, t, out);
        Obj o = identify(r, rel, t, false, ft);
        lookup_leaf(rel, o);
        if (r.op == TVA_OP_READ && ft != 2) short_rec(kRead, o);
        if (r.op == TVA_OP_READLINK) {
          Rec l;
          l.type = kReadLink;
          l.ftype = 5;
          l.view = view_;
          l.vob = o.vob;
          l.obj = o.oid;
          l.mtype = o.mtype;
          l.name = r.p2;
          *out += encode(l);
        }
        break;
      }
      case TVA_OP_WRITE:
      case TVA_OP_TRUNCATE:
      case TVA_OP_MKDIR:
      case TVA_OP_SYMLINK: {
        bool created = (r.flags & TVA_F_CREATED) != 0;
        tbs_oid_t parent = ancestors(rel, r, t, out);
        if (created) {
          Obj o = identify(r, rel, t, true, ft);
          named(kCreate, rel, r, o, parent, leaf_of(rel), out);
          if (ft == 2) {
            forget_dirs(&dirs_, rel);
            dirs_[rel] = o.oid;
          }
          if (r.op == TVA_OP_WRITE) short_rec(kWrite, o);
          break;
        }
        Obj o = identify(r, rel, t, false, ft, true);
        lookup_leaf(rel, o);
        if (is_do_or_version(o.mtype)) {
          // Written in place: the object is a new one from here on.
          Obj n2 = identify(r, rel, t, true, ft);
          Rec c;
          c.type = kChoid;
          c.view = view_;
          c.obj = o.oid;
          c.new_oid = n2.oid;
          c.serial[0] = static_cast<uint32_t>(n2.serial);
          c.serial[1] = static_cast<uint32_t>(n2.serial >> 32);
          c.mtype = n2.mtype;
          c.ftype = ft;
          *out += encode(c);
          o = n2;
        }
        if ((r.flags & TVA_F_TRUNCATED) || (r.op == TVA_OP_TRUNCATE && r.size == 0))
          short_rec(kTruncate, o);
        if (r.op == TVA_OP_WRITE || (r.op == TVA_OP_TRUNCATE && r.size != 0)) short_rec(kWrite, o);
        break;
      }
      case TVA_OP_LINK: {
        if (!rel_of(r.p2, &rel2)) break;
        Obj o = identify(r, rel, t, false, ft);
        lookup_leaf(rel, o);
        tbs_oid_t parent = ancestors(rel2, r, t, out);
        named(kCreate, rel2, r, o, parent, leaf_of(rel2), out);
        break;
      }
      case TVA_OP_REMOVE: {
        Obj o = identify(r, rel, t, false, ft);
        tbs_oid_t parent = lookup_leaf(rel, o);
        named(kRemove, rel, r, o, parent, leaf_of(rel), out);
        if (ft == 2) forget_dirs(&dirs_, rel);
        seen_.erase({r.dev, r.ino});
        for (auto it = t->recs.begin(); it != t->recs.end(); ++it)
          if (it->dev == r.dev && it->ino == r.ino) {
            t->recs.erase(it);
            break;
          }
        break;
      }
      case TVA_OP_RENAME: {
        Obj o = identify(r, rel, t, false, ft);
        tbs_oid_t from = lookup_leaf(rel, o);
        if (!rel_of(r.p2, &rel2)) {  // moved out of the copy area: gone from it
          named(kRemove, rel, r, o, from, leaf_of(rel), out);
          break;
        }
        tbs_oid_t to = ancestors(rel2, r, t, out);
        Rec m;
        m.type = kRename;
        m.view = view_;
        m.parent = from;
        m.new_parent = to;
        m.name = leaf_of(rel);
        m.new_name = leaf_of(rel2);
        *out += encode(m);
        if (ft == 2) {
          forget_dirs(&dirs_, rel);
          forget_dirs(&dirs_, rel2);
          dirs_[rel2] = o.oid;
        }
        break;
      }
      default:
        break;  // an operation of a later library: nothing this one knows
    }
  }
  return 0;
}

}  // namespace view::audit
