// cmd_winkin.cpp - winkin: derived objects another build made appear in the
// current view, one at its own pathname or another (-out), or every one the
// records below the named ones made (-siblings: the named object's own
// record; -recurse: the whole tree).  -print only says what would be done.
//
// Every refusal of a destination ("-out" into another repository, an
// object already there) comes before anything changes.  A derived object
// its view alone holds is promoted to its repository first, with the
// record the view kept of it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cm/cr.h"
#include "cm/do.h"
#include "cmd/cmd_admin_args.h"
#include "cmd_do_int.h"
#include "cmd_frame_int.h"
#include "cmd_utl_int.h"
#include "ks/imsg.h"
#include "ks/wild.h"
#include "view/view.h"
#include "view/view_bld.h"
#include "vob/vob_do.h"
#include "vob/vob_info.h"

namespace {

constexpr int kFailed = 1001;
enum {
  MSG_NOT_VOB_OBJECT = 234,
  MSG_WOULD_WINK = 352,
  MSG_OTHER_VOB = 261,
  MSG_EXISTS = 262,
  MSG_UNSHARED_THERE = 263,
  MSG_CWD_NOT_IN_VOB = 264,
  MSG_NO_DATA = 265,
  MSG_CANT_CHECK = 266,
  MSG_NO_LINK = 267,
  MSG_PROMOTING = 268,
  MSG_CANT_PROMOTE = 269,
};

struct winkin_run {
  cmd_winkin_args_t* a;
  vob_view_ident_t view{};  // the current view
};

std::string leaf(const std::string& p) {
  size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

std::string parent(const std::string& p) {
  size_t s = p.rfind('/');
  if (s == std::string::npos) return ".";
  return s == 0 ? "/" : p.substr(0, s);
}

// The destination of one object: 0 with *dest, 1 passed over (said), or
// kFailed (said).
int destination(winkin_run& r, const cmd__do_found& f, const std::string& pname,
                std::string* dest) {
  *dest = pname;
  if (r.a->out) {
    std::string out = r.a->out;
    struct stat st;
    bool there = lstat(out.c_str(), &st) == 0;
    if (!there && errno != ENOENT) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_CANT_CHECK, out.c_str(), strerror(errno));
      return kFailed;
    }
    bool is_dir = there && S_ISDIR(st.st_mode);
    std::string dir = is_dir ? out : parent(out);
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t d = 0;
    if (cmd__do_dir(dir, &vob, &d) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_NOT_VOB_OBJECT, dir.c_str());
      return kFailed;
    }
    if (vob != f.vob) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_OTHER_VOB, out.c_str(), pname.c_str());
      return kFailed;
    }
    if (there && !is_dir) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_EXISTS, out.c_str());
      return kFailed;
    }
    *dest = is_dir ? out + "/" + leaf(pname) : out;
    if (is_dir && lstat(dest->c_str(), &st) == 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_EXISTS, dest->c_str());
      return kFailed;
    }
  }
  if (r.a->noverwrite) {
    struct stat st;
    cmd__do_found there;
    if (lstat(dest->c_str(), &st) == 0 && cmd__do_resolve(*dest, &there) == 0) {
      int32_t shared = 0, data = 0;
      if (vob_do_get_info(there.vob, there.dbid, &shared, &data, nullptr) == 0 && !shared) {
        imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_UNSHARED_THERE, dest->c_str());
        return 1;
      }
    }
  }
  return 0;
}

// Enters the file in its view's object table as the object (a file
// outside every view is left alone).
void remember_in_view(const std::string& abs, const tbs_oid_t& oid, uint32_t mtype) {
  tbs_uuid_t u{};
  view_handle_t* vh = nullptr;
  if (ws_get_view(abs.c_str(), &u) == 0 &&
      view_get_handle_by_uuid(&u, nullptr, nullptr, 0, &vh) == 0 && vh)
    view_obj_register(vh, abs.c_str(), mtype, &oid, nullptr);
  if (vh) view_free_handle(vh);
}

// A derived object its view alone holds becomes its repository's: named
// in its directory element there with the record the view kept, the view
// holding it.  0 with *f the repository's object; kFailed after the message.
int promote(const std::string& pname, cmd__do_found* f) {
  const std::string abs = cmd__do_abs(pname);
  tbs_oid_t oid{};
  tbs_uuid_t vu{};
  if (!cmd__do_view_only(pname, &oid, &vu)) {
    cmd__do_say_not_found(pname);
    return kFailed;
  }
  view_handle_t* vh = nullptr;
  tbs_cr_t cr{};
  int st = view_get_handle_by_uuid(&vu, nullptr, nullptr, 0, &vh) == 0 && vh
               ? view_do_get_cr(vh, &oid, &cr)
               : static_cast<int>(VOB_ST_NOT_FOUND);
  auto done = [&](int result) {
    tbs_cr_free(&cr);
    if (vh) view_free_handle(vh);
    return result;
  };
  if (st == VOB_ST_NOT_FOUND) {
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_CR_GONE, pname.c_str());
    return done(kFailed);
  }
  auto refuse = [&](const std::string& why) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_CANT_PROMOTE, pname.c_str(), why.c_str());
    return done(kFailed);
  };
  if (st != 0) return refuse(view_last_error());
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dir = 0;
  const std::string in_vob = cmd__do_tag_form(abs);
  char tag[1024] = "";
  if (cmd__do_dir(parent(abs), &vob, &dir) != 0 || in_vob.empty() ||
      vob_ob_get_tag(vob, 0, sizeof tag, tag) != 0 || in_vob.rfind(std::string(tag) + "/", 0) != 0)
    return refuse("its directory is not a directory of a repository");
  imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_PROMOTING, pname.c_str());
  // The record names the objects as the repository's, under their names
  // there; the decoded record's own pointers are put back before it is
  // freed.
  tbs_oid_t family{};
  vob_ob_get_vob_oid(vob, &family);
  std::vector<tbs_cr_vob_t> vobs(cr.vobs, cr.vobs + cr.n_vobs);
  uint32_t index = TBS_CR_VOB_NONE;
  for (uint32_t i = 0; i < cr.n_vobs; i++)
    if (tbs_oid_eq(&cr.vobs[i].oid, &family)) index = i;
  if (index == TBS_CR_VOB_NONE) {
    vobs.push_back({family, tag});
    index = static_cast<uint32_t>(vobs.size() - 1);
  }
  tbs_cr_vob_t* had_vobs = cr.vobs;
  const uint32_t had_n = cr.n_vobs;
  cr.vobs = vobs.data();
  cr.n_vobs = static_cast<uint32_t>(vobs.size());
  // The object, then the other objects of its step the view still holds
  // in directories of the repository: all go in one change, under the
  // one record.
  const std::string name = in_vob.substr(std::strlen(tag) + 1);
  const std::string root = abs.substr(0, abs.size() - name.size() - 1);
  struct one {
    tbs_oid_t oid;
    std::string abs, name, leaf;
    uint32_t dir;
  };
  std::vector<one> objs{{oid, abs, name, leaf(abs), dir}};
  for (uint32_t i = 0; i < cr.n_mfs; i++) {
    const tbs_cr_mfs_obj_t& o = cr.mfs_objs[i];
    if (!(o.flags & TBS_CR_OBJ_BUILT_DO) || o.ftype != TBS_CR_FTYPE_FILE || !o.name || !*o.name ||
        o.name[0] == '/' || tbs_oid_eq(&o.oid, &oid))
      continue;
    const std::string p = root + "/" + o.name;
    tbs_oid_t now{};
    tbs_uuid_t in{};
    vob_vob_h_t_struct* v = nullptr;
    uint32_t d = 0;
    if (cmd__do_view_only(p, &now, &in) && tbs_oid_eq(&now, &o.oid) && tbs_uuid_eq(&in, &vu) &&
        cmd__do_dir(parent(p), &v, &d) == 0 && v == vob)
      objs.push_back({o.oid, p, o.name, leaf(p), d});
  }
  struct was {
    tbs_cr_mfs_obj_t* o;
    tbs_cr_mfs_obj_t before;
  };
  std::vector<was> changed;
  for (uint32_t i = 0; i < cr.n_mfs; i++) {
    tbs_cr_mfs_obj_t& o = cr.mfs_objs[i];
    for (const one& x : objs) {
      if (!tbs_oid_eq(&o.oid, &x.oid)) continue;
      changed.push_back({&o, o});
      o.vob_index = index;
      o.mtype = VOB_MT_DO;
      o.name = const_cast<char*>(x.name.c_str());
    }
  }
  std::vector<vob_do_new_t> dos;
  for (const one& x : objs) {
    vob_do_new_t d{};
    d.oid = x.oid;
    d.dir = x.dir;
    d.name = x.leaf.c_str();
    d.data_path = x.abs.c_str();
    dos.push_back(d);
  }
  const vob_view_ident_t view = cmd__do_view_of(abs);
  vob_event_info_t ev{};
  vob_event_info_get_curr(vob, nullptr, &ev);
  std::vector<uint32_t> dbids(dos.size());
  uint32_t crid = 0;
  st = vob_do_create_with_cr(vob, &view, static_cast<int>(dos.size()), dos.data(), &cr, 0, nullptr,
                             &ev, dbids.data(), &crid);
  for (auto it = changed.rbegin(); it != changed.rend(); ++it) *it->o = it->before;
  cr.vobs = had_vobs;
  cr.n_vobs = had_n;
  if (st != 0) return refuse("the repository did not take it (status " + std::to_string(st) + ")");
  // The view now holds the repository's objects; the records it kept go.
  for (const one& x : objs) {
    view_obj_register(vh, x.abs.c_str(), VOB_MT_DO, &x.oid, nullptr);
    view_do_drop_cr(vh, &x.oid);
  }
  f->vob = vob;
  f->dbid = dbids[0];
  f->oid = oid;
  f->mtype = VOB_MT_DO;
  return done(0);
}

// Winks one object in; collecting: a missing data is passed over.
int wink_one(winkin_run& r, const cmd__do_found& f, const std::string& pname, bool collecting) {
  int32_t shared = 0, has_data = 0;
  if (vob_do_get_info(f.vob, f.dbid, &shared, &has_data, nullptr) != 0) return kFailed;
  if (!has_data) {
    imsg_print(collecting ? IMSG_WARNING : IMSG_ERROR, cmd__cat(), MSG_NO_DATA, pname.c_str());
    return collecting ? 0 : kFailed;
  }
  std::string dest;
  int st = destination(r, f, pname, &dest);
  if (st == 1) return 0;
  if (st != 0) return st;
  if (r.a->print) {
    imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_WOULD_WINK, dest.c_str());
    return 0;
  }
  if (cm_do_create_junk_dirs_without_hook(parent(dest).c_str()) != 0) return kFailed;
  // The reference belongs to the view winked into, which is not the
  // operand's when the object is named through another view.
  r.view = cmd__do_view_of(parent(cmd__do_abs(dest)));
  // A view that already holds the object under this name keeps its count.
  int32_t held = 0;
  cmd__do_found now;
  bool same = cmd__do_resolve(dest, &now) == 0 && now.dbid == f.dbid && now.vob == f.vob &&
              vob_do_oid_get_view_ref(f.vob, &f.oid, &r.view.uuid, &held) == 0 && held > 0;
  if (cm_do_winkin(f.vob, f.dbid, dest.c_str(), &r.view.uuid, !same) != 0) return kFailed;
  // The view knows the copy as that object, as it knows one a build winked in.
  remember_in_view(cmd__do_abs(dest), f.oid, VOB_MT_DO);
  // Winked in under another name or directory, the object is named there
  // too, so that listings and later commands find it by that pathname.
  vob_vob_h_t_struct* dvob = nullptr;
  uint32_t dir = 0;
  if (!same && cmd__do_dir(parent(dest), &dvob, &dir) == 0 && dvob == f.vob &&
      vob_do_add_name(f.vob, f.dbid, dir, leaf(cmd__do_abs(dest)).c_str()) != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to name derived object \"%s\" at \"%s\".\n",
               pname.c_str(), dest.c_str());
    return kFailed;
  }
  return 0;
}

// A symbolic link a script made, winked in as the same link at its own
// pathname in the view: made beside it and renamed over what is there.
int wink_link(winkin_run& r, const std::string& dest, const std::string& text) {
  if (r.a->noverwrite) {
    struct stat st;
    cmd__do_found there;
    int32_t shared = 0, data = 0;
    if (lstat(dest.c_str(), &st) == 0 && cmd__do_resolve(dest, &there) == 0 &&
        vob_do_get_info(there.vob, there.dbid, &shared, &data, nullptr) == 0 && !shared) {
      imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_UNSHARED_THERE, dest.c_str());
      return 0;
    }
  }
  if (r.a->print) {
    imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_WOULD_WINK, dest.c_str());
    return 0;
  }
  char now[4096];
  ssize_t n = readlink(dest.c_str(), now, sizeof now);
  if (n >= 0 && static_cast<size_t>(n) < sizeof now && text == std::string(now, n)) return 0;
  const std::string dir = parent(dest);
  if (cm_do_create_junk_dirs_without_hook(dir.c_str()) != 0) return kFailed;
  const std::string tmp = dir + "/.tvlink." + std::to_string(getpid()) + "." + leaf(dest);
  unlink(tmp.c_str());
  if (symlink(text.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), dest.c_str()) != 0) {
    const int e = errno;
    unlink(tmp.c_str());
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_LINK, dest.c_str(), strerror(e));
    return kFailed;
  }
  return 0;
}

// What the records below an operand made: derived objects, and symbolic
// links (by their name in the record's repository, with their text).
struct collected_item {
  vob_vob_h_t_struct* vob = nullptr;
  tbs_oid_t oid{};
  bool link = false;
  std::string name, text;
};
struct collect_state {
  std::vector<collected_item> items;
  std::set<std::string> seen;
};

int collect_record(void* p, const cm_cr_t* cr) {
  auto* c = static_cast<collect_state*>(p);
  for (int i = 0; i < cr->n_dos; i++) {
    std::string key(reinterpret_cast<const char*>(cr->dos[i].bytes), 16);
    if (c->seen.insert(key).second) c->items.push_back({cr->vob, cr->dos[i], false, "", ""});
  }
  const tbs_cr_t& b = cr->body;
  for (uint32_t i = 0; i < b.n_mfs; i++) {
    const tbs_cr_mfs_obj_t& o = b.mfs_objs[i];
    if (o.ftype != TBS_CR_FTYPE_SLINK ||
        !(o.flags & (TBS_CR_OBJ_BUILT_DO | TBS_CR_OBJ_SCRIPT_MADE)) || !o.name || !*o.name)
      continue;
    const char* text = tbs_cr_slink_text(&b, i);
    if (!text || !*text || !c->seen.insert(std::string("link:") + o.name).second) continue;
    c->items.push_back({cr->vob, o.oid, true, o.name, text});
  }
  return 0;
}

// The pathname in the view of a name inside the repository.
std::string view_pname(winkin_run& r, vob_vob_h_t_struct* vob, const std::string& name) {
  uint32_t root = 0;
  char buf[1024];
  if (vob_ob_get_root_nsdir_elem(vob, &root) != 0 ||
      vob_obj_to_pname(vob, root, r.view.tag, sizeof buf, buf) != 0)
    return "";
  std::string p = std::string(buf) + "/" + name;
  return p.size() < sizeof buf ? p : "";
}

int winkin_impl(cmd_winkin_args_t* a) {
  if (a->dos.count == 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Missing operand.\n");
    return kFailed;
  }
  if (a->select && *a->select) {
    char buf[1024];
    if (wild_compile_pattern(a->select, buf, sizeof buf) < 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), 72, a->select);
      return kFailed;
    }
  }
  const bool collecting = a->recurse || a->siblings;
  if (collecting && !a->adirs) {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t d = 0;
    if (cmd__do_dir(".", &vob, &d) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_CWD_NOT_IN_VOB);
      return kFailed;
    }
  }
  winkin_run r{a};
  bool failed = false;
  collect_state collected;
  for (int i = 0; i < a->dos.count; i++) {
    std::string pname = a->dos.vec[i];
    cmd__do_found f;
    bool promoted = false;
    if (cmd__do_resolve(pname, &f) != 0) {
      if (!cmd__do_view_only(pname)) {
        cmd__do_say_not_found(pname);
        failed = true;
        continue;
      }
      // One its view alone holds is promoted first; -print promotes nothing.
      if (a->print) {
        std::string dest = pname;
        struct stat st;
        if (a->out)
          dest = stat(a->out, &st) == 0 && S_ISDIR(st.st_mode)
                     ? std::string(a->out) + "/" + leaf(pname)
                     : std::string(a->out);
        imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_WOULD_WINK, dest.c_str());
        continue;
      }
      // A destination refused is refused before the promotion changes anything.
      if (a->out && !collecting) {
        cmd__do_found would;
        uint32_t d = 0;
        std::string dest;
        cmd__do_dir(parent(cmd__do_abs(pname)), &would.vob, &d);
        const int settled = destination(r, would, pname, &dest);
        if (settled == 1) continue;
        if (settled != 0) {
          failed = true;
          continue;
        }
      }
      if (promote(pname, &f) != 0) {
        failed = true;
        continue;
      }
      promoted = true;
    }
    r.view = cmd__do_view_of(parent(cmd__do_abs(pname)));
    if (!collecting) {
      // Promoted in place, the object is already where it is wanted.
      if ((!promoted || a->out) && wink_one(r, f, pname, false) != 0) failed = true;
      continue;
    }
    int flags = (a->recurse ? 0 : CR_WALK_ONE) | (a->ci ? CR_WALK_CI : 0);
    int st = cr_utl_walk_crs(&f.oid, nullptr, pname.c_str(), flags, nullptr, a->select,
                             collect_record, &collected);
    if (st == VOB_ST_NOT_FOUND)
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_CR_GONE, pname.c_str());
    if (st != 0) failed = true;
  }
  // Each collected object at its own name in the view.
  for (const collected_item& item : collected.items) {
    if (item.link) {
      const std::string dest = view_pname(r, item.vob, item.name);
      if (dest.empty() || wink_link(r, dest, item.text) != 0) failed = true;
      continue;
    }
    cmd__do_found f;
    f.vob = item.vob;
    f.oid = item.oid;
    if (vob_obj_oid_to_dbid(f.vob, &f.oid, &f.dbid) != 0) {
      failed = true;
      continue;
    }
    stg_area_t area = stg_create_area(256);
    uint32_t* dirs = nullptr;
    char** names = nullptr;
    int n = 0;
    char dir[1024];
    std::string pname;
    if (vob_do_get_names(f.vob, f.dbid, area, &dirs, &names, &n) == 0 && n > 0 &&
        vob_obj_to_pname(f.vob, dirs[0], r.view.tag, sizeof dir, dir) == 0)
      pname = std::string(dir) + "/" + names[0];
    stg_delete_area(&area);
    if (pname.empty()) {
      failed = true;
      continue;
    }
    if (wink_one(r, f, pname, true) != 0) failed = true;
  }
  return failed ? kFailed : 0;
}

}  // namespace

extern "C" int cmd_winkin(cmd_winkin_args_t* a) {
  return cmd__frame("winkin", cmd__frame_end::end_reads, [&] { return winkin_impl(a); });
}
