// cr_walk.cpp - records read from repositories, walks over record trees,
// flat tables and the pairing of two trees (cm/cr.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "cm/cr.h"
#include "ks/wild.h"
#include "view/view_bld.h"
#include "vob/vob_do.h"

struct cr_utl_shared {
  // Open repositories by family, with their tags; a family that does not
  // open here maps to null.
  std::map<std::string, std::pair<vob_vob_h_t_struct*, std::string>> vobs;
};

struct cr_utl_ft {
  int two_sided = 0;
  int select = 0;
  std::string name;  // tail pattern, "" for none
  std::vector<char> compiled;
  // Groups by pathname; the objects inside, distinct by identity and side.
  struct group {
    std::vector<cr_utl_ft_obj_t> objs;
  };
  std::map<std::string, group> mfs, fs;
  std::vector<std::unique_ptr<cm_cr_t, void (*)(cm_cr_t*)>> kept;  // records the entries point into
  std::vector<cr_utl_ft_group_t> out_mfs, out_fs;
  std::vector<std::unique_ptr<std::string>> names;
};

namespace {

std::string oid_key(const tbs_oid_t& o) {
  return std::string(reinterpret_cast<const char*>(o.bytes), 16);
}

int read_cr(vob_vob_h_t_struct* vob, uint32_t dbid, cm_cr_t** out) {
  auto* c = static_cast<cm_cr_t*>(std::calloc(1, sizeof(cm_cr_t)));
  if (!c) return 1001;
  int st = vob_cr_get(vob, dbid, &c->body, &c->dos, &c->n_dos, &c->subs, &c->n_subs);
  if (st != 0) {
    std::free(c);
    return st;
  }
  c->vob = vob;
  c->dbid = dbid;
  *out = c;
  return 0;
}

// The record a view keeps of a derived object it alone holds.
int read_view_cr(const tbs_oid_t* oid, const tbs_uuid_t* view, cm_cr_t** out) {
  view_handle_t* vh = nullptr;
  if (view_get_handle_by_uuid(view, nullptr, nullptr, 0, &vh) != 0 || !vh) return 1002;
  auto* c = static_cast<cm_cr_t*>(std::calloc(1, sizeof(cm_cr_t)));
  int st = c ? view_do_get_cr(vh, oid, &c->body) : 1001;
  view_free_handle(vh);
  if (st != 0) {
    std::free(c);
    return st;
  }
  c->do_oid = *oid;
  // What it made: the files the step built.
  const tbs_cr_t& b = c->body;
  for (uint32_t i = 0; i < b.n_mfs; i++)
    c->n_dos += (b.mfs_objs[i].flags & TBS_CR_OBJ_BUILT_DO) != 0;
  if (c->n_dos) {
    c->dos = static_cast<tbs_oid_t*>(stg_malloc(sizeof(tbs_oid_t) * static_cast<size_t>(c->n_dos)));
    int k = 0;
    for (uint32_t i = 0; c->dos && i < b.n_mfs; i++)
      if (b.mfs_objs[i].flags & TBS_CR_OBJ_BUILT_DO) c->dos[k++] = b.mfs_objs[i].oid;
    if (!c->dos) c->n_dos = 0;
  }
  *out = c;
  return 0;
}

bool in_view(const tbs_uuid_t* view) {
  return view && !tbs_uuid_is_null(view);
}

const char* leaf_of(const char* p) {
  const char* s = std::strrchr(p, '/');
  return s ? s + 1 : p;
}

bool selected(const char* select, const cm_cr_t* cr) {
  if (!select || !*select) return true;
  char compiled[1024];
  if (wild_compile_pattern(select, compiled, sizeof compiled) < 0) return false;
  return wild_match(compiled, leaf_of(cr->body.target ? cr->body.target : ""), 0) == 1;
}

// Depth-first over the tree below dbid, each record once.
int walk(vob_vob_h_t_struct* vob, uint32_t dbid, int flags, const char* select, cr_utl_cr_fn fn,
         void* ctx, std::set<uint32_t>* seen, const tbs_oid_t* do_oid) {
  if (!seen->insert(dbid).second) return 0;
  cm_cr_t* cr = nullptr;
  int st = read_cr(vob, dbid, &cr);
  if (st != 0) return st;
  if (do_oid) cr->do_oid = *do_oid;
  if (selected(select, cr)) st = fn(ctx, cr);
  for (int i = 0; st == 0 && !(flags & CR_WALK_ONE) && i < cr->n_subs; i++)
    st = walk(vob, cr->subs[i], flags & ~CR_WALK_ONE, select, fn, ctx, seen, nullptr);
  cm_cr_free(cr);
  return st;
}

int root_of(const tbs_oid_t* oid, const tbs_uuid_t* view, vob_vob_h_t_struct** vob,
            uint32_t* crid) {
  if (!oid) return 1072;
  if (view && !tbs_uuid_is_null(view)) return 1002;
  uint32_t dbid = 0;
  int st = vob_do_oid_to_vobh(oid, vob, &dbid);
  if (st != 0) return st;
  tbs_cr_t body{};
  st = vob_do_get_cr(*vob, oid, &body, crid);
  tbs_cr_free(&body);
  return st;
}

bool name_matches(const cr_utl_ft* ft, const std::string& path) {
  if (ft->compiled.empty()) return true;
  return wild_match(ft->compiled.data(), path.c_str(), 0) == 1;
}

bool kind_left_out(int select, uint32_t ftype) {
  if (ftype == TBS_CR_FTYPE_SLINK) return select & CR_SEL_NO_SLINKS;
  if (ftype == TBS_CR_FTYPE_DIR) return select & CR_SEL_NO_DIRS;
  return select & CR_SEL_NO_FILES;
}

}  // namespace

extern "C" {

int cm_cr_get_cr(const tbs_oid_t* oid, const tbs_uuid_t* view, cm_cr_t** cr) {
  if (!cr) return 1072;
  *cr = nullptr;
  if (!oid) return 1072;
  if (in_view(view)) return read_view_cr(oid, view, cr);
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t crid = 0;
  int st = root_of(oid, view, &vob, &crid);
  if (st != 0) return st;
  st = read_cr(vob, crid, cr);
  if (st == 0) (*cr)->do_oid = *oid;
  return st;
}

int cm_cr_get_cr_by_dbid(vob_vob_h_t_struct* vob, uint32_t dbid, cm_cr_t** cr) {
  if (!vob || !dbid || !cr) return 1072;
  *cr = nullptr;
  return read_cr(vob, dbid, cr);
}

int cm_cr_get_builder(const cm_cr_t* cr, const char** host, const char** user, const char** group) {
  if (host) *host = cr ? cr->body.host : nullptr;
  if (user) *user = cr ? cr->body.user : nullptr;
  if (group) *group = cr ? cr->body.group : nullptr;
  return cr ? 0 : 1072;
}

void cm_cr_free(cm_cr_t* cr) {
  if (!cr) return;
  tbs_cr_free(&cr->body);
  stg_free(cr->dos);
  stg_free(cr->subs);
  std::free(cr);
}

void cr_utl_dump_cr(const cm_cr_t* cr, cr_utl_shared_t*) {
  if (!cr) return;
  const tbs_cr_t& b = cr->body;
  auto oid = [](const void* bytes) {
    char buf[TBS_OID_STR_SIZE] = "";
    tbs_oid_to_str(static_cast<const tbs_oid_t*>(bytes), buf, sizeof buf);
    return std::string(buf);
  };
  auto str = [](const char* p) { return p ? p : ""; };
  std::printf("format: %d\ntarget: %s\nuser: %s (%d)\ngroup: %s (%d)\nhost: %s\nplatform: %s\n",
              b.format, str(b.target), str(b.user), b.uid, str(b.group), b.gid, str(b.host),
              str(b.platform));
  std::printf("build time: %lld\nreference time: %lld\nview: %s %s %s\n",
              static_cast<long long>(b.build_time), static_cast<long long>(b.ref_time),
              str(b.view_tag), oid(&b.view_uuid).c_str(), str(b.view_loc));
  std::printf("initial directory: %s (%s)\n", str(b.where_dir), oid(&b.init_dir_oid).c_str());
  for (uint32_t i = 0; i < b.n_vobs; i++)
    std::printf("vob %u: %s %s\n", i, oid(&b.vobs[i].oid).c_str(), str(b.vobs[i].tag));
  for (uint32_t i = 0; i < b.n_mfs; i++) {
    const tbs_cr_mfs_obj_t& o = b.mfs_objs[i];
    std::printf("object %u: %s vob %u mtype %u ftype %u flags 0x%x mtime %lld elem %s dir %s\n", i,
                str(o.name), o.vob_index, o.mtype, o.ftype, o.flags,
                static_cast<long long>(o.mtime), oid(&o.elem_oid).c_str(), oid(&o.dir_oid).c_str());
    std::printf("  oid %s\n", oid(&o.oid).c_str());
  }
  for (uint32_t i = 0; i < b.n_slinks; i++)
    std::printf("link %u: object %u -> %s\n", i, b.slinks[i].obj_index, str(b.slinks[i].text));
  for (uint32_t i = 0; i < b.n_fs; i++) {
    const tbs_cr_fs_obj_t& o = b.fs_objs[i];
    std::printf("file %u: %s [%s] ftype %u flags 0x%x size %llu checksum %u mtime %lld\n", i,
                str(o.name), str(o.display), o.ftype, o.flags,
                static_cast<unsigned long long>(o.size), o.checksum,
                static_cast<long long>(o.mtime));
  }
  for (uint32_t i = 0; i < b.n_vars; i++) std::printf("variable %u: %s\n", i, str(b.vars[i]));
  for (uint32_t i = 0; i < b.n_scripts; i++) std::printf("script %u:\n%s\n", i, str(b.scripts[i]));
  for (int i = 0; i < cr->n_dos; i++) std::printf("made %s\n", oid(&cr->dos[i]).c_str());
  std::printf("sub-records: %d\n", cr->n_subs);
  std::fflush(stdout);
}

int cr_utl_view_has_oid(void*, const tbs_oid_t* oid, void*, const char* name, void* data) {
  if (!name || !*name) return 1072;
  struct stat sb;
  if (lstat(name, &sb) != 0 || !S_ISREG(sb.st_mode)) return 1002;
  // The view's object table gives the file a derived object's kind while
  // it is as the build left it.
  tbs_oid_t o{}, elem{};
  uint32_t mtype = 0;
  if (view_get_oids(name, 0, &o, &elem, &mtype) != 0 || (mtype != 22 && mtype != 26) ||
      tbs_oid_is_null(&o))
    return 1002;
  if (oid && !tbs_oid_is_null(oid) && !tbs_oid_eq(oid, &o)) return 1002;
  // One its directory's repository holds is a shareable object, no
  // view's own.
  std::string dir = name;
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t d = 0, x = 0;
  if (vob_resolve_nsdir(dir.c_str(), 0, &vob, &d) == 0 && vob &&
      vob_obj_oid_to_dbid(vob, &o, &x) == 0)
    return 1002;
  // A build's own object is the view's alone while the view keeps its
  // record (the repository did not take it); without one it is what is
  // left of an object removed from its repository.
  if (mtype == 22) {
    tbs_uuid_t u{};
    view_handle_t* vh = nullptr;
    tbs_cr_t kept{};
    const bool has = ws_get_view(name, &u) == 0 &&
                     view_get_handle_by_uuid(&u, nullptr, nullptr, 0, &vh) == 0 && vh &&
                     view_do_get_cr(vh, &o, &kept) == 0;
    tbs_cr_free(&kept);
    if (vh) view_free_handle(vh);
    if (!has) return 1002;
  }
  if (data) {
    auto* st = static_cast<vob_fstat_db_t*>(data);
    std::memset(st, 0, sizeof *st);
    st->w[1] = static_cast<int32_t>(sb.st_mode & 07777);
    st->v64 = static_cast<uint64_t>(sb.st_mtime);
  }
  return 0;
}

int cr_utl_create_shared_tables(stg_area_t, int, int, int, int, cr_utl_shared_t** out) {
  if (!out) return 1072;
  *out = new (std::nothrow) cr_utl_shared;
  return *out ? 0 : 1001;
}

void cr_utl_destroy_shared_tables(cr_utl_shared_t* st) {
  delete st;
}

vob_vob_h_t_struct* cr_utl_shared_vob(cr_utl_shared_t* st, const tbs_cr_t* cr, uint32_t index,
                                      const char** tag) {
  if (tag) *tag = "";
  if (!st || !cr || index >= cr->n_vobs) return nullptr;
  const tbs_cr_vob_t& v = cr->vobs[index];
  auto it = st->vobs.find(oid_key(v.oid));
  if (it == st->vobs.end()) {
    vob_vob_h_t_struct* h = nullptr;
    std::string t = v.tag ? v.tag : "";
    if (tbs_oid_is_null(&v.oid) || vob_ob_vob_oid_to_vobh(&v.oid, &h, nullptr) != 0) h = nullptr;
    if (h) {
      char buf[1024];
      if (vob_ob_get_tag(h, 0, sizeof buf, buf) == 0 && buf[0]) t = buf;
    }
    it = st->vobs.emplace(oid_key(v.oid), std::make_pair(h, t)).first;
  }
  if (tag) *tag = it->second.second.c_str();
  return it->second.first;
}

int cr_utl_walk_crs(const tbs_oid_t* oid, const tbs_uuid_t* view, const char*, int flags,
                    cr_utl_shared_t*, const char* select, cr_utl_cr_fn fn, void* ctx) {
  if (!fn) return 1072;
  if (oid && in_view(view)) {
    // A view keeps the record of a step of its own alone: no sub-records.
    cm_cr_t* cr = nullptr;
    int st = read_view_cr(oid, view, &cr);
    if (st != 0) return st;
    if (selected(select, cr)) st = fn(ctx, cr);
    cm_cr_free(cr);
    return st;
  }
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t crid = 0;
  int st = root_of(oid, view, &vob, &crid);
  if (st != 0) return st;
  std::set<uint32_t> seen;
  return walk(vob, crid, flags, select, fn, ctx, &seen, oid);
}

int cr_utl_walk_cr_versions(const tbs_oid_t* oid, const tbs_uuid_t* view, int flags,
                            cr_utl_enter_fn enter, void* ctx) {
  if (!enter) return 1072;
  struct state {
    cr_utl_enter_fn enter;
    void* ctx;
    cr_utl_shared_t shared;
    std::set<std::string> done;
  } s{enter, ctx, {}, {}};
  auto each = [](void* c, const cm_cr_t* cr) -> int {
    auto* s = static_cast<state*>(c);
    for (uint32_t i = 0; i < cr->body.n_mfs; i++) {
      const tbs_cr_mfs_obj_t& o = cr->body.mfs_objs[i];
      if (!vob_utl_mtype_is_version(static_cast<vob_mtype_t>(o.mtype)) || o.mtype == 6) continue;
      const char* tag = "";
      vob_vob_h_t_struct* v = cr_utl_shared_vob(&s->shared, &cr->body, o.vob_index, &tag);
      uint32_t ver = 0;
      if (!v || vob_obj_oid_to_dbid(v, &o.oid, &ver) != 0) continue;
      if (!s->done.insert(oid_key(o.oid)).second) continue;
      std::string pn = std::string(tag) + "/" + (o.name ? o.name : "");
      int r = s->enter(s->ctx, v, ver, pn.c_str());
      if (r != 0) return r;
    }
    return 0;
  };
  return cr_utl_walk_crs(oid, view, nullptr, flags, &s.shared, nullptr, each, &s);
}

int cr_utl_compare_fs_objs(const tbs_cr_fs_obj_t* a, const tbs_cr_fs_obj_t* b) {
  if (!a || !b) return a != b;
  return a->ftype != b->ftype || a->size != b->size || a->checksum != b->checksum ||
         a->mtime != b->mtime;
}

int cr_utl_parallel_walk_crs(const tbs_oid_t* oid_a, const tbs_oid_t* oid_b, int flags,
                             cr_utl_shared_t* shared, const char* select, cr_utl_pair_fn fn,
                             void* ctx) {
  return cr_utl_parallel_walk_crs_in_views(oid_a, nullptr, oid_b, nullptr, flags, shared, select,
                                           fn, ctx);
}

int cr_utl_parallel_walk_crs_in_views(const tbs_oid_t* oid_a, const tbs_uuid_t* view_a,
                                      const tbs_oid_t* oid_b, const tbs_uuid_t* view_b, int flags,
                                      cr_utl_shared_t*, const char* select, cr_utl_pair_fn fn,
                                      void* ctx) {
  if (!oid_a || !oid_b || !fn) return 1072;
  vob_vob_h_t_struct *va = nullptr, *vb = nullptr;
  uint32_t ca = 0, cb = 0;
  // A root a view keeps is read whole here; it has no sub-records.
  cm_cr_t *root_a = nullptr, *root_b = nullptr;
  int st =
      in_view(view_a) ? read_view_cr(oid_a, view_a, &root_a) : root_of(oid_a, nullptr, &va, &ca);
  if (st == 0)
    st = in_view(view_b) ? read_view_cr(oid_b, view_b, &root_b) : root_of(oid_b, nullptr, &vb, &cb);
  if (st != 0) {
    cm_cr_free(root_a);
    cm_cr_free(root_b);
    return st;
  }
  std::set<std::pair<uint32_t, uint32_t>> seen;
  // Pairs (a, b) of dbids, 0 for a missing side; the roots may come given.
  std::function<int(uint32_t, uint32_t, cm_cr_t*, cm_cr_t*)> pair =
      [&](uint32_t a, uint32_t b, cm_cr_t* given_a, cm_cr_t* given_b) -> int {
    if (!given_a && !given_b && !seen.insert({a, b}).second) return 0;
    cm_cr_t *ra = given_a, *rb = given_b;
    int s = !ra && a ? read_cr(va, a, &ra) : 0;
    if (s == 0 && !rb && b) s = read_cr(vb, b, &rb);
    if (s == 0 && (selected(select, ra ? ra : rb))) s = fn(ctx, ra, rb);
    if (s == 0 && !(flags & CR_WALK_ONE)) {
      // Sub-records matched by target name.
      auto target = [&](vob_vob_h_t_struct* v, uint32_t id) {
        cm_cr_t* r = nullptr;
        std::string t;
        if (read_cr(v, id, &r) == 0) {
          t = r->body.target ? r->body.target : "";
          cm_cr_free(r);
        }
        return t;
      };
      std::vector<std::pair<std::string, uint32_t>> sa, sb;
      for (int i = 0; ra && i < ra->n_subs; i++)
        sa.push_back({target(va, ra->subs[i]), ra->subs[i]});
      for (int i = 0; rb && i < rb->n_subs; i++)
        sb.push_back({target(vb, rb->subs[i]), rb->subs[i]});
      std::vector<bool> used(sb.size());
      for (size_t i = 0; s == 0 && i < sa.size(); i++) {
        uint32_t match = 0;
        for (size_t k = 0; k < sb.size(); k++)
          if (!used[k] && sb[k].first == sa[i].first) {
            used[k] = true;
            match = sb[k].second;
            break;
          }
        s = pair(sa[i].second, match, nullptr, nullptr);
      }
      for (size_t k = 0; s == 0 && k < sb.size(); k++)
        if (!used[k]) s = pair(0, sb[k].second, nullptr, nullptr);
    }
    cm_cr_free(ra);
    cm_cr_free(rb);
    return s;
  };
  return pair(ca, cb, root_a, root_b);
}

int cr_utl_create_ft(stg_area_t, cr_utl_shared_t*, int two_sided, const char* name, int select,
                     cr_utl_ft_t** out) {
  if (!out) return 1072;
  auto* ft = new (std::nothrow) cr_utl_ft;
  if (!ft) return 1001;
  ft->two_sided = two_sided;
  ft->select = select;
  if (name && *name) {
    // A tail without directory part matches at any depth ("*" crosses "/").
    std::string pat = name[0] == '/' ? std::string(name) : std::string("*/") + name;
    ft->compiled.resize(1024);
    if (wild_compile_pattern(pat.c_str(), ft->compiled.data(), ft->compiled.size()) < 1) {
      delete ft;
      return 1001;
    }
  }
  *out = ft;
  return 0;
}

void cr_utl_destroy_ft(cr_utl_ft_t* ft) {
  delete ft;
}

int cr_utl_enter_cr_in_ft(cr_utl_ft_t* ft, int side, const cm_cr_t* cr, cr_utl_shared_t* shared) {
  if (!ft || !cr) return 1072;
  // The table keeps its own copy of the record: entries point into it.
  cm_cr_t* copy = nullptr;
  int st = 0;
  if (cr->vob) {
    st = read_cr(cr->vob, cr->dbid, &copy);
  } else {
    // A view's record: copied through its encoding.
    void* body = nullptr;
    size_t len = 0;
    copy = static_cast<cm_cr_t*>(std::calloc(1, sizeof(cm_cr_t)));
    st = !copy || tbs_cr_encode(&cr->body, &body, &len) != 0
             ? 1001
             : tbs_cr_decode(body, len, &copy->body);
    stg_free(body);
    if (st != 0) std::free(copy);
  }
  if (st != 0) return st;
  ft->kept.emplace_back(copy, cm_cr_free);
  const tbs_cr_t& b = copy->body;
  const char* target = b.target ? b.target : "";
  auto add = [&](std::map<std::string, cr_utl_ft::group>& groups, const std::string& key,
                 cr_utl_ft_obj_t obj, auto same) {
    auto& g = groups[key];
    for (auto& o : g.objs)
      if (o.side == obj.side && same(o)) {
        o.count++;
        return;
      }
    g.objs.push_back(obj);
  };
  for (uint32_t i = 0; i < b.n_mfs; i++) {
    const tbs_cr_mfs_obj_t& o = b.mfs_objs[i];
    if (o.vob_index == TBS_CR_VOB_NONE || o.vob_index >= b.n_vobs) continue;
    if (kind_left_out(ft->select, o.ftype)) continue;
    if ((ft->select & CR_SEL_CRITICAL) && (o.flags & TBS_CR_OBJ_NONCRITICAL)) continue;
    if ((ft->select & CR_SEL_ELEMENTS) == CR_SEL_ELEMENTS && tbs_oid_is_null(&o.elem_oid)) continue;
    if ((ft->select & CR_SEL_VIEW_ONLY) && o.mtype != 19) continue;
    const char* tag = "";
    cr_utl_shared_vob(shared, &b, o.vob_index, &tag);
    if (!*tag) tag = b.vobs[o.vob_index].tag ? b.vobs[o.vob_index].tag : "";
    std::string key = std::string(tag) + "/" + (o.name ? o.name : "");
    if (!name_matches(ft, key)) continue;
    cr_utl_ft_obj_t e{ft->two_sided ? side : 0, &o, nullptr, target, 1, &b};
    add(ft->mfs, key, e, [&](const cr_utl_ft_obj_t& x) { return tbs_oid_eq(&x.mfs->oid, &o.oid); });
  }
  if ((ft->select & CR_SEL_ELEMENTS) == CR_SEL_ELEMENTS || (ft->select & CR_SEL_VIEW_ONLY))
    return 0;
  for (uint32_t i = 0; i < b.n_fs; i++) {
    const tbs_cr_fs_obj_t& o = b.fs_objs[i];
    if (kind_left_out(ft->select, o.ftype)) continue;
    if ((ft->select & CR_SEL_CRITICAL) && (o.flags & TBS_CR_OBJ_NONCRITICAL)) continue;
    std::string key = o.display && *o.display ? o.display : (o.name ? o.name : "");
    if (!name_matches(ft, key)) continue;
    cr_utl_ft_obj_t e{ft->two_sided ? side : 0, nullptr, &o, target, 1, &b};
    add(ft->fs, key, e,
        [&](const cr_utl_ft_obj_t& x) { return !cr_utl_compare_fs_objs(x.fs, &o); });
  }
  return 0;
}

static int groups_of(cr_utl_ft_t* ft, std::map<std::string, cr_utl_ft::group>& in,
                     std::vector<cr_utl_ft_group_t>& out, const cr_utl_ft_group_t** groups,
                     int* count) {
  out.clear();
  for (auto& [name, g] : in) {
    ft->names.push_back(std::make_unique<std::string>(name));
    out.push_back({ft->names.back()->c_str(), static_cast<int>(g.objs.size()), g.objs.data()});
  }
  *groups = out.data();
  *count = static_cast<int>(out.size());
  return 0;
}

int cr_utl_get_mfs_groups(cr_utl_ft_t* ft, const cr_utl_ft_group_t** groups, int* count) {
  if (!ft || !groups || !count) return 1072;
  return groups_of(ft, ft->mfs, ft->out_mfs, groups, count);
}

int cr_utl_get_non_mfs_groups(cr_utl_ft_t* ft, const cr_utl_ft_group_t** groups, int* count) {
  if (!ft || !groups || !count) return 1072;
  return groups_of(ft, ft->fs, ft->out_fs, groups, count);
}

}  // extern "C"
