// bldr_cr_read.cpp - reading an audit file into the audit table: object
// records by OID and name, renames and changes of OID kept straight, and
// the flags of the phase and kind of every access.

#include <cstdio>
#include <cstring>
#include <string>

#include "bldr_cr_table.h"
#include "bldr_int.h"
#include "ks/date_fmt.h"
#include "ks/imsg.h"
#include "mmake/mf.h"

namespace au = view::audit;

bool bldr_cr_keep_audit_files = false;
bool bldr_cr_child_full_avoidance_seen = false;
bool bldr_cr_choid_expected = false;

namespace {

const char kCat[] = "bld/bldr_cr";

bool traced(int level) {
  return mf_trace_gate(kCat, level) != 0;
}

// An inconsistency of the audit: printed, the audit files kept, 1001.
template <typename... A>
int internal_error(const char* fmt, A... args) {
  imsg_print_shared(IMSG_ERROR, kCat, nullptr, -1, fmt, args...);
  bldr_cr_keep_audit_files = true;
  return 1001;
}

std::string name_key(const tbs_oid_t& parent, const std::string& leaf) {
  return bldr_cr_oid_text(parent) + "\\" + leaf;
}

bool ends_with(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

const char kUnknownPath[] = "/unknown/path";

// The pathname tracked for an OID, or the imaginary one (not stored).
std::string java_pn_of(bldr_cr_audit_table_t* t, const tbs_oid_t& oid) {
  auto it = t->java_names.find(bldr_cr_oid_key(oid));
  if (it != t->java_names.end()) return it->second;
  if (traced(3)) {
    imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1,
                      "OID (%s) encountered before any names for the file object.\n",
                      bldr_cr_oid_text(oid).c_str());
    imsg_print_shared(IMSG_KIND9, kCat, nullptr, -1,
                      "Assigning imaginary name \"%s\" to the OID.\n", kUnknownPath);
  }
  return kUnknownPath;
}

void java_track_named(bldr_cr_audit_table_t* t, const tbs_oid_t& oid, const tbs_oid_t& parent,
                      const std::string& leaf) {
  if (!t->java || leaf.empty()) return;
  const bldr_cr_oid_key_t k = bldr_cr_oid_key(oid);
  if (t->java_names.count(k)) return;
  auto p = t->java_names.find(bldr_cr_oid_key(parent));
  std::string up = p == t->java_names.end() ? "." : p->second;
  t->java_names[k] = up + "\\" + leaf;
}

bldr_cr_obj_rec_t* new_rec(bldr_cr_audit_table_t* t, const au::Rec& r, const tbs_oid_t& oid) {
  t->store.emplace_back();
  bldr_cr_obj_rec_t* o = &t->store.back();
  o->oid = oid;
  o->elem = tbs_oid_eq(&r.elem, &oid) ? tbs_oid_null : r.elem;
  o->vob = r.vob;
  o->mtype = static_cast<uint8_t>(r.mtype);
  o->ftype = static_cast<uint8_t>(r.ftype);
  o->mtime = r.mtime;
  return o;
}

int name_rec(bldr_cr_audit_table_t* t, bldr_cr_obj_rec_t* o, const std::string& leaf,
             const tbs_oid_t& parent) {
  // The name's text, "<parent oid>\<leaf>", is kept within 1024 bytes.
  if (TBS_OID_STR_SIZE + leaf.size() > 1024) return 1084;
  t->names[{bldr_cr_oid_key(parent), leaf}] = o->oid;
  o->name = leaf;
  o->named = true;
  o->parent = parent;
  return 0;
}

void add_obj(bldr_cr_audit_table_t* t, bldr_cr_obj_rec_t* o) {
  t->objs.push_back(o);
}

// The flags of the current phase; 1001 for a phase the reader does not know.
int phase_flags(bldr_cr_audit_table_t* t, bldr_cr_obj_rec_t* o, uint16_t type) {
  switch (t->phase) {
    case 0:
      o->flags |= OBJDESC_INIT_DIR;
      break;
    case 1:
      o->flags |= OBJDESC_PREDEF;
      break;
    case 2:
    case 4:
      o->flags |= OBJDESC_DEP;
      if (type == au::kRead) o->flags |= OBJDESC_READ;
      if (type == au::kWrite) o->flags |= OBJDESC_WRITTEN;
      if (type == au::kCreate || type == au::kCreate2) o->flags |= OBJDESC_CREATED;
      if (type == au::kTruncate) o->aud |= AUD_TRUNCATED;
      break;
    case 3:
      o->flags |= OBJDESC_DEP;
      o->aud |= AUD_MAKEFILE;
      break;
    case 5:
      break;
    case 6:
      bldr_cr_choid_expected = true;
      break;
    default:
      return internal_error("Invalid audit type %d\n", static_cast<int>(t->phase));
  }
  return 0;
}

bool named_type(uint16_t type) {
  return type == au::kLookup || type == au::kNamed || type == au::kCreate || type == au::kRemove ||
         type == au::kCreate2;
}

// The record of the other view r went through, made (anonymous) when new.
bldr_cr_other_view_t* other_view_of(bldr_cr_audit_table_t* t, const au::Rec& r) {
  for (auto& ov : t->other_views)
    if (std::memcmp(&ov.uuid, &r.view, sizeof ov.uuid) == 0) return &ov;
  t->other_views.emplace_back();
  bldr_cr_other_view_t* v = &t->other_views.back();
  v->uuid = r.view;
  if (traced(3))
    imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1,
                      "Noting audited access through anonymous other-view with UUID \"%s\"...\n",
                      bldr_cr_oid_text(*reinterpret_cast<const tbs_oid_t*>(&r.view)).c_str());
  return v;
}

// A repository reached through another view: its root names the paths of
// what was accessed below it.
void note_other_vob(bldr_cr_audit_table_t* t, const au::Rec& r) {
  bldr_cr_other_view_t* v = other_view_of(t, r);
  for (const bldr_cr_vob_rec_t& vr : v->vobs)
    if (tbs_oid_eq(&vr.vob, &r.vob)) return;
  if (traced(3))
    imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1,
                      "Noting other-view access(es) in VOB \"%s\"...\n", r.name.c_str());
  v->vobs.push_back({r.name, r.vob, r.obj});
}

void note_other_object(bldr_cr_audit_table_t* t, const au::Rec& r) {
  bldr_cr_other_view_t* v = other_view_of(t, r);
  tbs_oid_t obj = r.obj, parent = r.parent;
  std::string leaf = r.name;
  if (r.type == au::kRename) {
    obj = r.parent;
    parent = r.new_parent;
  } else if (r.type == au::kChoid) {
    obj = r.new_oid;
    parent = r.obj;
    leaf.clear();
  }
  bool lookup_only = r.type == au::kLookup || r.ftype == 2;
  for (auto& a : v->accesses)
    if (tbs_oid_eq(&a.oid, &obj)) {
      if (!lookup_only) a.lookup_only = false;
      return;
    }
  if (traced(3))
    imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1,
                      leaf.empty() ? "Noting anonymous other-view access of \"%s\"...\n"
                                   : "Noting other-view access of \"%s\"...\n",
                      leaf.empty() ? bldr_cr_oid_text(obj).c_str() : leaf.c_str());
  v->accesses.push_back({leaf, lookup_only, obj, parent, r.vob, r.mtype});
}

int access_entry(bldr_cr_audit_table_t* t, const au::Rec& r) {
  const tbs_oid_t& n = r.obj;
  const bldr_cr_oid_key_t nk = bldr_cr_oid_key(n);
  // Java names.
  if (named_type(r.type) || r.type == au::kReadLink) java_track_named(t, n, r.parent, r.name);
  // The inode table.
  {
    const bldr_cr_inode_key_t ik = bldr_cr_inode_key(r.vob, r.serial);
    auto it = t->inodes.find(ik);
    if (it == t->inodes.end()) {
      t->inodes.emplace(ik, bldr_cr_inode_t{n, false});
    } else {
      if (bldr_cr_choid_expected) {
        it->second.oid = n;
        bldr_cr_choid_expected = false;
      }
      if (!tbs_oid_eq(&it->second.oid, &n)) {
        if (traced(3))
          imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1,
                            "Unseen choid, audit entry type %d\nOLD oid: %s\nNEW oid: %s\n"
                            "OBJSN:%x.%x\n",
                            r.type, bldr_cr_oid_text(it->second.oid).c_str(),
                            bldr_cr_oid_text(n).c_str(), r.serial[0], r.serial[1]);
        it->second = {n, true};
      }
    }
  }
  // Java accesses.
  if (t->java && (r.type == au::kRead || r.type == au::kWrite || r.type == au::kCreate ||
                  r.type == au::kTruncate)) {
    auto jn = t->java_names.find(nk);
    if (jn != t->java_names.end() &&
        (ends_with(jn->second, ".class") || ends_with(jn->second, ".java"))) {
      bldr_cr_java_access_t a;
      a.pn = jn->second;
      for (char& c : a.pn)
        if (c == '\\') c = '/';
      a.produced = r.type != au::kRead;
      a.is_class = ends_with(a.pn, ".class");
      size_t slash = a.pn.rfind('/');
      a.is_inner =
          a.is_class && a.pn.find('$', slash == std::string::npos ? 0 : slash) != std::string::npos;
      const bldr_cr_java_access_t* last =
          t->java_accesses.empty() ? nullptr : &t->java_accesses.back();
      if (!last || last->pn != a.pn || last->produced != a.produced || last->group_end)
        t->java_accesses.push_back(a);
    }
  }
  // A repository without its root entry.
  // Found once: its index goes to each record made below.
  const auto vi = t->vob_info.find(bldr_cr_oid_key(r.vob));
  if (vi == t->vob_info.end()) return 0;
  const auto vob_index = static_cast<uint16_t>(vi->second.index);
  // The records of n.
  auto& recs = t->by_oid[nk];
  bldr_cr_obj_rec_t* taken = nullptr;
  if (recs.empty()) {
    taken = new_rec(t, r, n);
    recs.push_back(taken);
    std::memcpy(taken->serial, r.serial, sizeof taken->serial);
    taken->vob_index = vob_index;
    add_obj(t, taken);
    if (named_type(r.type)) {
      int st = name_rec(t, taken, r.name, r.parent);
      if (st != 0) return st;
    }
    if (r.type == au::kRemove) taken->aud |= AUD_UNLINKED;
  } else if (named_type(r.type)) {
    for (bldr_cr_obj_rec_t* o : recs) {
      if (o->aud & AUD_UNLINKED) continue;
      if (!o->named) {
        int st = name_rec(t, o, r.name, r.parent);
        if (st != 0) return st;
        taken = o;
        break;
      }
      if (r.name == "." || r.name == ".." ||
          (o->name == r.name && tbs_oid_eq(&o->parent, &r.parent))) {
        taken = o;
        break;
      }
    }
    if (!taken) {
      const bldr_cr_obj_rec_t* last = recs.back();
      if (traced(4)) {
        imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1, "Making new object record for oid %s\n",
                          bldr_cr_oid_text(n).c_str());
        imsg_print_shared(IMSG_KIND9, kCat, nullptr, -1, "Old leaf name was \"%s\"\n",
                          last->name.c_str());
        imsg_print_shared(IMSG_KIND9, kCat, nullptr, -1, "New leaf name is \"%s\"\n",
                          r.name.c_str());
      }
      uint32_t flags = last->flags, aud = last->aud & ~AUD_UNLINKED;
      taken = new_rec(t, r, n);
      taken->flags = flags;
      taken->aud = aud;
      int st = name_rec(t, taken, r.name, r.parent);
      if (st != 0) return st;
      recs.push_back(taken);
      taken->vob_index = vob_index;
      add_obj(t, taken);
    }
    std::memcpy(taken->serial, r.serial, sizeof taken->serial);
    if (r.type == au::kRemove) taken->aud |= AUD_UNLINKED;
  }
  // A link's text.
  const bool link_text = r.type == au::kReadLink && r.mtype != BLDR_MT_SLINK;
  // Every record of n.
  for (bldr_cr_obj_rec_t* o : recs) {
    if (r.type != au::kRemove && static_cast<int32_t>(o->mtime) != r.mtime &&
        mf_getenv("TOLVANE_DTM_CHECK") && r.type != au::kWrite && (o->flags & OBJDESC_WRITTEN) &&
        !(o->ftype == 2 && (o->flags & OBJDESC_PREDEF))) {
      imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1, "Multiple DTMs for \"%s\"\n",
                        o->name.c_str());
      char was[64] = "?", now[64] = "?";
      date_fmt_token_short_date_time(o->mtime, sizeof was, was);
      date_fmt_token_short_date_time(r.mtime, sizeof now, now);
      // The record keeps whole seconds: its sub-second part is 0.
      imsg_print_shared(IMSG_KIND9, kCat, nullptr, -1, "Previous DTM was: %s (+ %lu)\n", was, 0ul);
      imsg_print_shared(IMSG_KIND9, kCat, nullptr, -1, "New DTM is: %s (+ %lu)\n", now,
                        static_cast<unsigned long>(r.mtime_sub));
      o->aud |= AUD_MULTI_DTM;
      o->mtime = r.mtime;
    }
    if (r.type == au::kReadLink) {
      o->aud |= AUD_SLINK;
      if (link_text) {
        o->link = r.name;
        o->has_link = true;
      }
    }
    int st = phase_flags(t, o, r.type);
    if (st != 0) return st;
  }
  return 0;
}

int vob_root_entry(bldr_cr_audit_table_t* t, const au::Rec& r) {
  const tbs_oid_t& v = r.vob;
  const tbs_oid_t& root = r.obj;
  if (!tbs_uuid_is_null(&t->view) && std::memcmp(&r.view, &t->view, sizeof r.view) != 0) {
    note_other_vob(t, r);
    return 0;
  }
  if (t->java) t->java_names[bldr_cr_oid_key(root)] = r.name;
  const bldr_cr_inode_key_t ik = bldr_cr_inode_key(v, r.serial);
  auto it = t->inodes.find(ik);
  if (it == t->inodes.end())
    t->inodes[ik] = {root, false};
  else if (!tbs_oid_eq(&it->second.oid, &root))
    it->second = {root, true};
  const bldr_cr_oid_key_t vk = bldr_cr_oid_key(v);
  if (!t->vob_info.count(vk)) {
    t->vobs.push_back({r.name, v, root});
    bldr_cr_vob_info_t& info = t->vob_info[vk];
    info.index = static_cast<uint32_t>(t->vobs.size() - 1);
    info.name = r.name;
    bldr_cr_obj_rec_t* o = new_rec(t, r, root);
    o->vob_index = static_cast<uint16_t>(info.index);
    std::memcpy(o->serial, r.serial, sizeof o->serial);
    o->parent = tbs_oid_null;
    o->name.clear();
    o->named = true;
    switch (t->phase) {
      case 0:
        o->flags |= OBJDESC_INIT_DIR;
        break;
      case 1:
        o->flags |= OBJDESC_PREDEF;
        break;
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
        o->flags |= OBJDESC_DEP;
        break;
      default:
        return internal_error("Invalid audit type %d\n", static_cast<int>(t->phase));
    }
    t->by_oid[bldr_cr_oid_key(root)].push_back(o);
    add_obj(t, o);
  }
  if (t->phase == 1)
    for (bldr_cr_obj_rec_t* o : t->by_oid[bldr_cr_oid_key(root)]) o->flags |= OBJDESC_PREDEF;
  return 0;
}

int choid_entry(bldr_cr_audit_table_t* t, const au::Rec& r) {
  const tbs_oid_t& o = r.obj;
  const tbs_oid_t& n = r.new_oid;
  if (t->java) {
    auto it = t->java_names.find(bldr_cr_oid_key(o));
    t->java_names[bldr_cr_oid_key(n)] = it != t->java_names.end() ? it->second : java_pn_of(t, o);
  }
  auto ol = t->by_oid.find(bldr_cr_oid_key(o));
  if (ol == t->by_oid.end() || ol->second.empty()) {
    if (traced(3)) {
      imsg_print_shared(IMSG_ERROR, kCat, nullptr, -1,
                        "Audit contained change-OID audit entry for unknown OID\n");
      imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1, "Old OID for CHOID: \"%s\"\n",
                        bldr_cr_oid_text(o).c_str());
      imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1, "New OID for CHOID: \"%s\"\n",
                        bldr_cr_oid_text(n).c_str());
    }
    return 0;
  }
  auto nl = t->by_oid.find(bldr_cr_oid_key(n));
  if (nl != t->by_oid.end() && !nl->second.empty()) {
    if (tbs_oid_eq(&n, &o))
      return internal_error(
          "Encountered change-OID audit entry where new OID (%s) was the same as old OID\n",
          bldr_cr_oid_text(n).c_str());
    if (traced(3))
      imsg_print_shared(IMSG_ERROR, kCat, nullptr, -1,
                        "Encountered change-OID audit entry, new OID already encountered in audit "
                        "(%s)\n",
                        bldr_cr_oid_text(n).c_str());
    return 0;
  }
  std::vector<bldr_cr_obj_rec_t*> olds = ol->second;  // the list grows below
  for (bldr_cr_obj_rec_t* s : olds) {
    if (!(s->aud & AUD_UNLINKED) && s->named && !s->name.empty()) {
      if (traced(4))
        imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1,
                          "Processing choid for \"%s\" (%s  ==> %s)\n", s->name.c_str(),
                          bldr_cr_oid_text(o).c_str(), bldr_cr_oid_text(n).c_str());
      t->store.push_back(*s);
      bldr_cr_obj_rec_t* c = &t->store.back();
      c->oid = n;
      c->mtype = static_cast<uint8_t>(r.mtype);
      c->flags |= OBJDESC_CREATED;
      c->objix = -1;
      c->prev_oid = s;
      c->prev_occupant = s->prev_occupant;
      name_rec(t, c, s->name, s->parent);
      t->inodes[bldr_cr_inode_key(s->vob, s->serial)].oid = n;
      t->by_oid[bldr_cr_oid_key(n)].push_back(c);
      add_obj(t, c);
    }
    s->aud |= AUD_UNLINKED;
  }
  return 0;
}

int rename_entry(bldr_cr_audit_table_t* t, const au::Rec& r) {
  const std::string old_key = name_key(r.parent, r.name),
                    new_key = name_key(r.new_parent, r.new_name);
  if (old_key.size() > 1024 || new_key.size() > 1024) return 1084;
  if (traced(4))
    imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1, "Processing rename of \"%s\" to \"%s\"\n",
                      old_key.c_str(), new_key.c_str());
  auto ok = t->names.find({bldr_cr_oid_key(r.parent), r.name}),
       nk = t->names.find({bldr_cr_oid_key(r.new_parent), r.new_name});
  const bool old_known = ok != t->names.end(), new_known = nk != t->names.end();
  if (old_known && new_known && tbs_oid_eq(&ok->second, &nk->second) && r.name == r.new_name &&
      tbs_oid_eq(&r.parent, &r.new_parent))
    return 0;
  if (old_known && t->java) {
    auto p = t->java_names.find(bldr_cr_oid_key(r.new_parent));
    t->java_names[bldr_cr_oid_key(ok->second)] =
        (p == t->java_names.end() ? std::string(".") : p->second) + "\\" + r.new_name;
  }
  bldr_cr_obj_rec_t* occupant = nullptr;
  if (new_known) {
    auto l = t->by_oid.find(bldr_cr_oid_key(nk->second));
    if (l == t->by_oid.end() || l->second.empty())
      return internal_error(
          "Unable to find record for previous object (%s) with target name (%s) from audit "
          "RENAME entry\n",
          bldr_cr_oid_text(nk->second).c_str(), new_key.c_str());
    bldr_cr_obj_rec_t* last_unlinked = nullptr;
    for (bldr_cr_obj_rec_t* o : l->second) {
      if (o->name != r.new_name || !tbs_oid_eq(&o->parent, &r.new_parent)) continue;
      if (!(o->aud & AUD_UNLINKED)) {
        occupant = o;
        break;
      }
      last_unlinked = o;
    }
    if (occupant)
      occupant->aud |= AUD_UNLINKED;
    else
      occupant = last_unlinked;
  }
  if (!old_known) {
    if (traced(4))
      imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1,
                        "Old name (%s) for rename audit entry was unknown - continuing...\n",
                        old_key.c_str());
    return 0;
  }
  auto l = t->by_oid.find(bldr_cr_oid_key(ok->second));
  if (l == t->by_oid.end() || l->second.empty())
    return internal_error("OID (%s) unknown for old name info in audit RENAME entry: \"%s\"\n",
                          bldr_cr_oid_text(ok->second).c_str(), old_key.c_str());
  bldr_cr_obj_rec_t* s = nullptr;
  for (bldr_cr_obj_rec_t* o : l->second)
    if (!(o->aud & AUD_UNLINKED) && o->name == r.name && tbs_oid_eq(&o->parent, &r.parent)) {
      s = o;
      break;
    }
  if (!s)
    return internal_error(
        "Unable to locate object record for OID (%s) which maps to old name (%s) in audit "
        "RENAME entry\n",
        bldr_cr_oid_text(ok->second).c_str(), old_key.c_str());
  t->store.push_back(*s);
  bldr_cr_obj_rec_t* c = &t->store.back();
  c->prev_occupant = occupant;
  int st = name_rec(t, c, r.new_name, r.new_parent);
  if (st != 0) return st;
  l->second.push_back(c);
  add_obj(t, c);
  s->aud |= AUD_UNLINKED;
  if (!tbs_oid_eq(&r.parent, &r.new_parent) && s->ftype == 2) s->parent = r.new_parent;
  return 0;
}

int view_entry(bldr_cr_audit_table_t* t, const au::Rec& r) {
  if (std::memcmp(&r.view, &t->view, sizeof r.view) == 0) return 0;
  bldr_cr_other_view_t* v = nullptr;
  for (auto& ov : t->other_views)
    if (std::memcmp(&ov.uuid, &r.view, sizeof ov.uuid) == 0) v = &ov;
  const bool fresh = !v;
  if (fresh) {
    t->other_views.emplace_back();
    v = &t->other_views.back();
    v->uuid = r.view;
    if (traced(3))
      imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1,
                        "Noting audited access through other-view named \"%s\"...\n",
                        r.name.c_str());
  }
  if (v->name.empty()) {
    v->name = r.name;
    if (!fresh && traced(3))
      imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1, "Recording other-view name of \"%s\"...\n",
                        r.name.c_str());
  }
  if (fresh && (t->phase == 0 || t->phase == 1)) {
    imsg_print_shared(IMSG_ERROR, kCat, nullptr, -1,
                      t->phase == 0 ? "View \"%s\" encountered while setting initial working "
                                      "directory for target rebuild\n"
                                    : "View \"%s\" encountered while checking makefile "
                                      "dependencies for target rebuild\n",
                      r.name.c_str());
    return 1001;
  }
  return 0;
}

int marker_entry(bldr_cr_audit_table_t* t, const au::Rec& r) {
  const char* name = bld_bridge_audit_marker_name(r.marker);
  if (!name) return internal_error("Invalid audit type %d\n", static_cast<int>(r.marker));
  if (traced(4))
    imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1, "Reading audit file for %s\n", name);
  t->phase = r.marker;
  if (r.marker == au::kJavacMarker) {
    if (!t->java_accesses.empty()) t->java_accesses.back().group_end = true;
    t->phase = 2;
  }
  if (r.marker == au::kChildAvoidance) bldr_cr_child_full_avoidance_seen = true;
  return 0;
}

}  // namespace

bldr_cr_oid_key_t bldr_cr_oid_key(const tbs_oid_t& o) {
  bldr_cr_oid_key_t k;
  std::memcpy(k.w, o.bytes, sizeof k.w);
  return k;
}

bldr_cr_inode_key_t bldr_cr_inode_key(const tbs_oid_t& vob, const uint32_t serial[2]) {
  bldr_cr_inode_key_t k;
  std::memcpy(k.w, vob.bytes, sizeof vob.bytes);
  std::memcpy(&k.w[2], serial, sizeof k.w[2]);
  return k;
}

std::string bldr_cr_oid_text(const tbs_oid_t& o) {
  char b[TBS_OID_STR_SIZE];
  tbs_oid_to_str(&o, b, sizeof b);
  return b;
}

bldr_cr_audit_table_t* bldr_cr_create_audit_table(bool java_audits) {
  auto* t = new bldr_cr_audit_table_t;
  t->java = java_audits;
  return t;
}

void bldr_cr_destroy_audit_table(bldr_cr_audit_table_t* t) {
  delete t;
}

int bldr_cr_audit_entry(bldr_cr_audit_table_t* t, const au::Rec& r) {
  if (r.type == au::kMarker) return marker_entry(t, r);
  if (r.type == au::kVobRoot) return vob_root_entry(t, r);
  if (r.type < 1 || r.type > 13)
    return internal_error("Invalid audit entry type %u\n", static_cast<unsigned>(r.type));
  if (r.type != au::kView && !tbs_uuid_is_null(&t->view) &&
      std::memcmp(&r.view, &t->view, sizeof r.view) != 0) {
    note_other_object(t, r);
    return 0;
  }
  if (r.type == au::kRead && r.ftype == 2) return 0;
  switch (r.type) {
    case au::kRename:
      return rename_entry(t, r);
    case au::kChoid:
      return choid_entry(t, r);
    case au::kView:
      return view_entry(t, r);
    default:
      return access_entry(t, r);
  }
}

namespace {
// Reads an audit file's records into t through read(each, &err), which
// hands each record to each in turn.
template <class Read>
int bldr_cr__read_audit(bldr_cr_audit_table_t* t, Read read) {
  std::string err;
  t->phase = 0;
  int st = read([&](const au::Rec& r) { return bldr_cr_audit_entry(t, r) != 0 ? 1001 : 0; }, &err);
  if (st != 0 && !err.empty()) imsg_print_shared(IMSG_ERROR, kCat, nullptr, -1, "%s", err.c_str());
  return st == 0 ? 0 : 1001;
}
}  // namespace

int bldr_cr_read_audit_file(bldr_cr_audit_table_t* t, int fd) {
  return bldr_cr__read_audit(
      t, [&](auto each, std::string* err) { return bld_bridge_audit_read_file(fd, each, err); });
}

int bldr_cr_read_audit_bytes(bldr_cr_audit_table_t* t, const std::string& bytes) {
  return bldr_cr__read_audit(t, [&](auto each, std::string* err) {
    return bld_bridge_audit_read_bytes(bytes, each, err);
  });
}

void bldr_cr_trace_java_accesses(const bldr_cr_audit_table_t* t) {
  imsg_print_shared(IMSG_TRACE, kCat, nullptr, -1,
                    "Accessor objects from which dependencies are gleaned:\n");
  for (const auto& a : t->java_accesses) {
    imsg_print_shared(IMSG_KIND9, kCat, nullptr, -1, " %s(%s)\n", a.produced ? "w" : "r",
                      a.pn.c_str());
    if (a.group_end)
      imsg_print_shared(IMSG_KIND9, kCat, nullptr, -1,
                        "----- (end of target group member build script accesses) -----\n");
  }
}

namespace {

const bldr_cr_obj_rec_t* dir_rec(const bldr_cr_audit_table_t* t, const tbs_oid_t& oid) {
  auto it = t->by_oid.find(bldr_cr_oid_key(oid));
  if (it == t->by_oid.end()) return nullptr;
  const bldr_cr_obj_rec_t* any = nullptr;
  for (const bldr_cr_obj_rec_t* o : it->second) {
    if (!o->named) continue;
    if (!(o->aud & AUD_UNLINKED)) return o;
    if (!any) any = o;
  }
  return any;
}

}  // namespace

std::string bldr_cr_rec_rel_pn(const bldr_cr_audit_table_t* t, const bldr_cr_obj_rec_t* r) {
  std::string pn = r->name;
  tbs_oid_t up = r->parent;
  for (int depth = 0; !tbs_oid_is_null(&up) && depth < 512; ++depth) {
    const bldr_cr_obj_rec_t* d = dir_rec(t, up);
    if (!d || tbs_oid_is_null(&d->parent)) break;  // the root, or unknown
    pn = d->name + "/" + pn;
    up = d->parent;
  }
  return pn;
}

std::string bldr_cr_rec_abs_pn(const bldr_cr_audit_table_t* t, const bldr_cr_obj_rec_t* r) {
  auto it = t->vob_info.find(bldr_cr_oid_key(r->vob));
  if (it == t->vob_info.end()) return "";
  std::string rel = bldr_cr_rec_rel_pn(t, r);
  return rel.empty() ? it->second.name : it->second.name + "/" + rel;
}
