// tvvob - creates, describes, dumps and removes repositories of this host.
//
//   tvvob create [-c COMMENT] [-fl LEVEL] TAG STORAGE
//   tvvob describe TAG|STORAGE     identity, feature level and well-known objects
//   tvvob dump TAG|STORAGE         every object by kind: dbid, name, selector
//   tvvob remove TAG|STORAGE       unregisters the repository and removes its storage
//   tvvob stop-lockmgr             stops the lock manager started for this user (only the
//                                  process that serves its name)
//   tvvob mkelem [-eltype T] [-c C] TAG ELEMENT
//                                  a new element at ELEMENT (a path from the repository's
//                                  root; its directory is checked out and in around it)
//   tvvob co [-unreserved] [-ndata] [-branch B | -version V] [-merge V]... [-c C] TAG ELEMENT FILE
//                                  checks out, writing the data to FILE (in no view)
//   tvvob ci [-from F] [-keep] [-identical] [-branch B] [-c C] TAG ELEMENT FILE
//   tvvob ci -atomic [...] TAG ELEMENT FILE ELEMENT FILE ...
//                                  checks in from FILE; -atomic: every pair or none
//   tvvob unco [-keep] [-branch B] TAG ELEMENT FILE
//   tvvob mkbranch [-version V] [-c C] TAG ELEMENT BRANCH-TYPE
//   tvvob mklabel [-replace] TAG ELEMENT VERSION-ID LABEL
//   tvvob lock [-nusers L,...] [-obsolete] TAG [SELECTOR|ELEMENT]  (none: the repository)
//   tvvob unlock TAG [SELECTOR|ELEMENT]
//   tvvob get TAG ELEMENT VERSION-ID FILE  writes a version's data to FILE
//   tvvob scrub [-age SECONDS] TAG|STORAGE
//                                  removes element containers no version names that are at
//                                  least SECONDS old (3600 by default)
//   tvvob mkreplica [-disconnected] TAG NEW-TAG STORAGE REPLICA
//                                  a sibling replica named REPLICA: a copy of TAG's database
//                                  at STORAGE, registered as NEW-TAG (never synchronised);
//                                  -disconnected: TAG records it as unreachable
//
// Branch and label types that mkbranch and mklabel name are made when missing.
// Exit status 0 on success, 2 on any failure or a usage error; the status
// number is in the message.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ks/imsg.h"
#include "tvvob_cmdline.h"
#include "vob/vob.h"
#include "vob/vob_replica.h"
#include "vob/vob_ver.h"

namespace {

// Kinds (vob_mtype_t) of the types this program names.
constexpr vob_mtype_t kElemType = 13, kBranchType = 14, kLabelType = 20;

int usage() {
  fputs(tvvob_usage().c_str(), stderr);
  return 2;
}

int fail(const char* what, const char* name, int st) {
  fprintf(stderr, "tvvob: %s \"%s\" failed (status %d)\n", what, name, st);
  return 2;
}

std::string uuid_text(const tbs_oid_t& oid) {
  char text[TBS_OID_STR_SIZE];
  tbs_oid_to_str(&oid, text, sizeof text);
  return text;
}

int open_repo(const char* name, vob_vob_h_t_struct** v) {
  int st = vob_resolve_vob(name, 0, v);
  if (st != 0) fail("open", name, st);
  return st;
}

int describe(const char* name) {
  vob_vob_h_t_struct* v = nullptr;
  if (open_repo(name, &v) != 0) return 2;
  char tag[1024] = "", storage[4096] = "";
  vob_ob_get_tag(v, 0, sizeof tag, tag);
  vob_ob_get_storage(v, sizeof storage, storage);
  tbs_oid_t fam, rep;
  vob_ob_get_vob_oid(v, &fam);
  vob_ob_get_replica_oid(v, &rep);
  int fl = 0;
  vob_vob_type_t type = 0;
  int st = vob_ob_get_feature_level(v, &fl);
  if (st == 0) st = vob_ob_get_vob_type(v, &type);
  if (st != 0) return fail("describe", name, st);
  printf("tag: %s\nstorage: %s\nfamily: %s\nreplica: %s\nfeature level: %d\nkind: %s\n", tag,
         storage, uuid_text(fam).c_str(), uuid_text(rep).c_str(), fl,
         type == VOB_TYPE_PROJECT ? "project" : "ordinary");
  printf("well-known objects:\n");
  for (vob_wkobj_t n = 1; n <= 100; n++) {
    uint32_t d = 0;
    if (vob_ob_get_wk_obj(v, n, &d) != 0) continue;
    vob_mtype_t m = 0;
    char obj_name[256] = "";
    vob_obj_get_mtype(v, d, &m);
    vob_obj_get_any_name(v, d, nullptr, 1, sizeof obj_name, obj_name);
    printf("  %3d  dbid %-6u %-16s %s\n", n, d, vob_utl_mtype_to_str(m), obj_name);
  }
  return 0;
}

int dump(const char* name) {
  vob_vob_h_t_struct* v = nullptr;
  if (open_repo(name, &v) != 0) return 2;
  stg_area_t area = stg_create_area(4096);
  int rc = 0;
  for (vob_mtype_t m = 1; m <= VOB_MT_MAX; m++) {
    // Derived objects belong to views and builds, which this program does not list.
    if (strcmp(vob_utl_mtype_to_str(m), "???") == 0 || (vob_utl_mtype_is_do(m) && m != 6)) continue;
    vob_cursor_h_t_struct* c = nullptr;
    uint32_t batch[64];
    int n = 0;
    do {
      int st = vob_ob_next_objs(v, m, &c, 64, batch, &n);
      if (st != 0) {
        // A kind the store cannot list: say so and go on with the others.
        fprintf(stderr, "tvvob: cannot list the %s objects (status %d)\n", vob_utl_mtype_to_str(m),
                st);
        rc = 2;
        break;
      }
      for (int i = 0; i < n; i++) {
        char sel[1024] = "";
        vob_obj_get_selector(v, batch[i], sizeof sel, sel);
        vob_event_t ev{};
        std::string comment;
        if (vob_obj_find_event(v, batch[i], VOB_EVKIND_CREATE, area, &ev) == 0 && ev.comment)
          comment = ev.comment;
        printf("%-6u %-20s %s", batch[i], vob_utl_mtype_to_str(m), sel);
        if (!comment.empty()) printf("  \"%s\"", comment.c_str());
        printf("\n");
      }
    } while (n);
  }
  stg_delete_area(&area);
  return rc;
}

// An element by its path from the repository's root, through the latest
// version of each directory on its main branch (in no view).
int find_elem(vob_vob_h_t_struct* v, const std::string& path, uint32_t* elem) {
  uint32_t at = 0;
  int st = vob_ob_get_root_nsdir_elem(v, &at);
  size_t p = 0;
  while (st == 0 && p < path.size()) {
    size_t q = path.find('/', p);
    if (q == std::string::npos) q = path.size();
    std::string part = path.substr(p, q - p);
    p = q + 1;
    if (part.empty() || part == ".") continue;
    uint32_t bra = 0, ver = 0;
    st = vob_elem_get_main_branch(v, at, &bra);
    if (st == 0) st = vob_branch_get_latest_ver(v, bra, &ver);
    if (st == 0) st = vob_nsdir_lookup_obj(v, ver, part.c_str(), &at);
  }
  if (st == 0) *elem = at;
  if (st != 0) fprintf(stderr, "tvvob: no element \"%s\" (status %d)\n", path.c_str(), st);
  return st;
}

int event_of(vob_vob_h_t_struct* v, const tvvob_command& cmd, vob_event_info_t* ev) {
  vob_event_info_get_curr(v, nullptr, ev);
  ev->comment = cmd.comment.empty() ? nullptr : const_cast<char*>(cmd.comment.c_str());
  return 0;
}

int branch_of(vob_vob_h_t_struct* v, uint32_t elem, const std::string& name, uint32_t* bra) {
  int st = name.empty() ? vob_elem_get_main_branch(v, elem, bra)
                        : vob_elem_get_branch(v, elem, name.c_str(), bra);
  if (st != 0) fprintf(stderr, "tvvob: branch \"%s\" not found (status %d)\n", name.c_str(), st);
  return st;
}

std::string idstr(vob_vob_h_t_struct* v, uint32_t ver) {
  char buf[1024] = "?";
  vob_ver_get_idstr(v, ver, sizeof buf, buf);
  return buf;
}

// A type of the metatype by name, made when missing.
int auto_type(vob_vob_h_t_struct* v, vob_mtype_t m, const std::string& name, vob_event_info_t* ev,
              uint32_t* type) {
  return vob_type_auto_mktype(v, m, name.c_str(), ev, type);
}

int mkelem(vob_vob_h_t_struct* v, const tvvob_command& cmd) {
  const std::string& path = cmd.operands[0];
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
  std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  uint32_t dir_elem = 0, bra = 0, co = 0, eltype = 0, elem = 0, newver = 0;
  vob_event_info_t ev;
  event_of(v, cmd, &ev);
  int st = find_elem(v, dir, &dir_elem);
  if (st != 0) return 2;
  st = vob_resolve_type(v, kElemType, cmd.eltype.empty() ? "text_file" : cmd.eltype.c_str(), 0, 0,
                        &eltype);
  if (st != 0) {
    fprintf(stderr, "tvvob: unknown element type \"%s\" (status %d)\n", cmd.eltype.c_str(), st);
    return 2;
  }
  st = vob_elem_get_main_branch(v, dir_elem, &bra);
  if (st == 0)
    st = vob_utl_checkout_pvt(v, nullptr, nullptr, dir_elem, bra, 0, nullptr, VOB_CO_NDATA, nullptr,
                              0, &ev, nullptr, nullptr, 0, &co);
  if (st != 0) return fail("checkout of the directory of", path.c_str(), st);
  st = vob_elem_create_cat_pname_update(v, co, leaf.c_str(), eltype, &ev, &elem, nullptr);
  if (st != 0) {
    vob_utl_uncheckout_srfm(v, nullptr, dir_elem, bra, 0, 0, nullptr, &ev);
    return fail("mkelem", path.c_str(), st);
  }
  st = vob_utl_checkin(v, nullptr, nullptr, dir_elem, bra, nullptr, 1, 0, 0, 0, 1, 0, &ev, &newver);
  if (st != 0) return fail("checkin of the directory of", path.c_str(), st);
  printf("Created element \"%s\".\n", path.c_str());
  return 0;
}

int co(vob_vob_h_t_struct* v, const tvvob_command& cmd) {
  uint32_t elem = 0, bra = 0, ver = 0, ck = 0;
  if (find_elem(v, cmd.operands[0], &elem) != 0) return 2;
  int flags = 0;
  if (!cmd.branch.empty()) {
    if (branch_of(v, elem, cmd.branch, &bra) != 0) return 2;
    flags |= VOB_CO_BRANCH;
  }
  if (!cmd.version.empty()) {
    int st = vob_resolve_ver_idstr(v, elem, cmd.version.c_str(), &ver);
    if (st != 0) return fail("version", cmd.version.c_str(), st);
    flags |= VOB_CO_VERSION;
  }
  std::vector<uint32_t> merges;
  for (const auto& m : cmd.merges) {
    uint32_t mv = 0;
    int st = vob_resolve_ver_idstr(v, elem, m.c_str(), &mv);
    if (st != 0) return fail("merge version", m.c_str(), st);
    merges.push_back(mv);
  }
  if (cmd.unreserved) flags |= VOB_CO_UNRESERVED;
  if (cmd.ndata) flags |= VOB_CO_NDATA;
  vob_event_info_t ev;
  event_of(v, cmd, &ev);
  const char* file = cmd.operands[1].c_str();
  int st = vob_utl_checkout_pvt(v, file, file, elem, bra, ver, nullptr, flags, merges.data(),
                                static_cast<int>(merges.size()), &ev, nullptr, nullptr, 0, &ck);
  if (st != 0) return fail("checkout", cmd.operands[0].c_str(), st);
  uint32_t pred = 0;
  vob_ver_get_pred_ver(v, ck, &pred);
  printf("Checked out \"%s\" from version \"%s\".\n", cmd.operands[0].c_str(),
         idstr(v, pred).c_str());
  return 0;
}

int ci(vob_vob_h_t_struct* v, const tvvob_command& cmd) {
  vob_event_info_t ev;
  event_of(v, cmd, &ev);
  if (cmd.atomic) {
    std::vector<vob_atomic_ci_entry_t> entries(cmd.operands.size() / 2);
    for (size_t i = 0; i < entries.size(); i++) {
      auto& e = entries[i];
      e = vob_atomic_ci_entry_t{};
      e.vob = v;
      if (find_elem(v, cmd.operands[2 * i], &e.elem) != 0) return 2;
      if (branch_of(v, e.elem, cmd.branch, &e.branch) != 0) return 2;
      snprintf(e.pname, sizeof e.pname, "%s", cmd.operands[2 * i + 1].c_str());
      e.event = ev;
    }
    int st = vob_utl_atomic_checkin(entries.data(), static_cast<int>(entries.size()), 1, 0, 0,
                                    cmd.identical);
    if (st != 0) {
      fprintf(stderr, "tvvob: Unable to complete atomic checkin (status %d)\n", st);
      return 2;
    }
    for (size_t i = 0; i < entries.size(); i++)
      printf("Checked in \"%s\" version \"%s\".\n", cmd.operands[2 * i].c_str(),
             idstr(v, entries[i].newver).c_str());
    return 0;
  }
  uint32_t elem = 0, bra = 0, nv = 0;
  if (find_elem(v, cmd.operands[0], &elem) != 0) return 2;
  if (branch_of(v, elem, cmd.branch, &bra) != 0) return 2;
  int st =
      vob_utl_checkin(v, cmd.operands[1].c_str(), cmd.from.empty() ? nullptr : cmd.from.c_str(),
                      elem, bra, nullptr, 1, 0, 0, cmd.keep, cmd.identical, 0, &ev, &nv);
  if (st != 0) return fail("checkin", cmd.operands[0].c_str(), st);
  printf("Checked in \"%s\" version \"%s\".\n", cmd.operands[0].c_str(), idstr(v, nv).c_str());
  return 0;
}

int unco(vob_vob_h_t_struct* v, const tvvob_command& cmd) {
  uint32_t elem = 0, bra = 0;
  if (find_elem(v, cmd.operands[0], &elem) != 0) return 2;
  if (branch_of(v, elem, cmd.branch, &bra) != 0) return 2;
  vob_event_info_t ev;
  event_of(v, cmd, &ev);
  int st =
      vob_utl_uncheckout_srfm(v, cmd.operands[1].c_str(), elem, bra, 0, cmd.keep, nullptr, &ev);
  if (st != 0) return fail("uncheckout", cmd.operands[0].c_str(), st);
  printf("Checkout cancelled for \"%s\".\n", cmd.operands[0].c_str());
  return 0;
}

int mkbranch(vob_vob_h_t_struct* v, const tvvob_command& cmd) {
  uint32_t elem = 0, ver = 0, type = 0, bra = 0;
  if (find_elem(v, cmd.operands[0], &elem) != 0) return 2;
  int st = 0;
  if (!cmd.version.empty()) {
    st = vob_resolve_ver_idstr(v, elem, cmd.version.c_str(), &ver);
  } else {
    uint32_t main = 0;
    st = vob_elem_get_main_branch(v, elem, &main);
    if (st == 0) st = vob_branch_get_latest_ver(v, main, &ver);
  }
  if (st != 0) return fail("version", cmd.version.c_str(), st);
  vob_event_info_t ev;
  event_of(v, cmd, &ev);
  st = auto_type(v, kBranchType, cmd.operands[1], &ev, &type);
  if (st == 0) st = vob_elem_create_branch(v, ver, type, &ev, &bra);
  if (st != 0) return fail("mkbranch", cmd.operands[1].c_str(), st);
  char path[1024] = "";
  vob_branch_get_pname(v, bra, sizeof path, path);
  printf("Created branch \"%s\" from \"%s\" version \"%s\".\n", path, cmd.operands[0].c_str(),
         idstr(v, ver).c_str());
  return 0;
}

int mklabel(vob_vob_h_t_struct* v, const tvvob_command& cmd) {
  uint32_t elem = 0, ver = 0, type = 0;
  if (find_elem(v, cmd.operands[0], &elem) != 0) return 2;
  int st = vob_resolve_ver_idstr(v, elem, cmd.operands[1].c_str(), &ver);
  if (st != 0) return fail("version", cmd.operands[1].c_str(), st);
  vob_event_info_t ev;
  event_of(v, cmd, &ev);
  st = auto_type(v, kLabelType, cmd.operands[2], &ev, &type);
  if (st == 0) st = vob_ver_add_labels(v, ver, &type, 1, cmd.replace, &ev);
  if (st != 0) return fail("mklabel", cmd.operands[2].c_str(), st);
  printf("%s label \"%s\" on \"%s\" version \"%s\".\n", cmd.replace ? "Moved" : "Created",
         cmd.operands[2].c_str(), cmd.operands[0].c_str(), idstr(v, ver).c_str());
  return 0;
}

// The object a lock operand names: a selector with a kind, an element's
// path, or (none) the repository.
int lock_target(vob_vob_h_t_struct* v, const tvvob_command& cmd, uint32_t* obj) {
  if (cmd.operands.empty()) return vob_ob_get_wk_obj(v, VOB_WKOBJ_VOB, obj);
  const std::string& what = cmd.operands[0];
  if (what.find(':') != std::string::npos) {
    vob_vob_h_t_struct* at = nullptr;
    return vob_resolve_general(what.c_str(), 0, v, 0, &at, obj, 0, 0);
  }
  return find_elem(v, what, obj);
}

int lock(vob_vob_h_t_struct* v, const tvvob_command& cmd, bool on) {
  uint32_t obj = 0;
  int st = lock_target(v, cmd, &obj);
  if (st != 0)
    return fail(on ? "lock" : "unlock", cmd.operands.empty() ? "" : cmd.operands[0].c_str(), st);
  std::vector<std::string> users;
  for (size_t p = 0; !cmd.users.empty() && p <= cmd.users.size();) {
    size_t q = cmd.users.find(',', p);
    if (q == std::string::npos) q = cmd.users.size();
    if (q > p) users.push_back(cmd.users.substr(p, q - p));
    p = q + 1;
  }
  std::vector<const char*> names;
  for (const auto& u : users) names.push_back(u.c_str());
  vob_event_info_t ev;
  event_of(v, cmd, &ev);
  st = on ? vob_obj_lock(v, obj, static_cast<int>(names.size()), names.data(), cmd.obsolete, &ev)
          : vob_obj_unlock(v, obj, &ev);
  if (st != 0)
    return fail(on ? "lock" : "unlock", cmd.operands.empty() ? "" : cmd.operands[0].c_str(), st);
  printf("%s.\n", on ? "Locked" : "Unlocked");
  return 0;
}

int get(vob_vob_h_t_struct* v, const tvvob_command& cmd) {
  uint32_t elem = 0, ver = 0;
  if (find_elem(v, cmd.operands[0], &elem) != 0) return 2;
  int st = vob_resolve_ver_idstr(v, elem, cmd.operands[1].c_str(), &ver);
  char path[4096] = "";
  if (st == 0) st = vob_ver_get_data_pname(v, ver, sizeof path, path);
  if (st != 0) return fail("get", cmd.operands[1].c_str(), st);
  FILE* in = fopen(path, "rb");
  FILE* out = fopen(cmd.operands[2].c_str(), "wb");
  int rc = in && out ? 0 : 2;
  char buf[65536];
  size_t n;
  while (rc == 0 && in && (n = fread(buf, 1, sizeof buf, in)) > 0)
    if (fwrite(buf, 1, n, out) != n) rc = 2;
  if (in) fclose(in);
  if (out && fclose(out) != 0) rc = 2;
  if (rc) fprintf(stderr, "tvvob: cannot write \"%s\"\n", cmd.operands[2].c_str());
  return rc;
}

int scrub(vob_vob_h_t_struct* v, const tvvob_command& cmd) {
  int removed = 0;
  int st = vob_ob_scrub_containers(v, cmd.age, &removed);
  if (st != 0) return fail("scrub", cmd.name.c_str(), st);
  printf("Removed %d unreferenced container%s.\n", removed, removed == 1 ? "" : "s");
  return 0;
}

int on_repo(const tvvob_command& cmd, int (*fn)(vob_vob_h_t_struct*, const tvvob_command&)) {
  vob_vob_h_t_struct* v = nullptr;
  if (open_repo(cmd.name.c_str(), &v) != 0) return 2;
  return fn(v, cmd);
}

int mkreplica(vob_vob_h_t_struct* v, const tvvob_command& c) {
  const std::string &tag = c.operands[0], &storage = c.operands[1], &name = c.operands[2];
  vob_vob_h_t_struct* sib = nullptr;
  int st = vob_ob_mkreplica(v, storage.c_str(), tag.c_str(), name.c_str(), &sib);
  if (st != 0) return fail("mkreplica", tag.c_str(), st);
  uint32_t r = 0;
  if (c.disconnected && ((st = vob_resolve_replica(v, name.c_str(), &r)) ||
                         (st = vob_replica_set_connected(v, r, 0))))
    return fail("mkreplica", tag.c_str(), st);
  printf("Created replica \"%s\" of \"%s\" as \"%s\" in \"%s\".\n", name.c_str(), c.name.c_str(),
         tag.c_str(), storage.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  imsg_set_app_name("tvvob");
  tvvob_command cmd;
  if (!tvvob_parse_command(argc, argv, &cmd)) return usage();
  const char* name = cmd.name.c_str();
  int rc = 2;
  switch (cmd.op) {
    case TVVOB_CREATE: {
      vob_vob_h_t_struct* v = nullptr;
      int st = vob_ob_create_fl_schema(cmd.storage.c_str(), name, cmd.comment.c_str(),
                                       cmd.feature_level, 0, &v);
      rc = st ? fail("create", name, st) : 0;
      if (rc == 0) printf("Created repository \"%s\" in \"%s\".\n", name, cmd.storage.c_str());
      break;
    }
    case TVVOB_DESCRIBE:
      rc = describe(name);
      break;
    case TVVOB_DUMP:
      rc = dump(name);
      break;
    case TVVOB_REMOVE: {
      int st = vob_ob_remove_vob(name);
      rc = st ? fail("remove", name, st) : 0;
      break;
    }
    case TVVOB_STOP_LOCKMGR: {
      int st = vob_ob_stop_lockmgr();
      rc = st == 0 || st == VOB_ST_NOT_FOUND ? 0 : fail("stop", "lock manager", st);
      break;
    }
    case TVVOB_MKELEM:
      rc = on_repo(cmd, mkelem);
      break;
    case TVVOB_CO:
      rc = on_repo(cmd, co);
      break;
    case TVVOB_CI:
      rc = on_repo(cmd, ci);
      break;
    case TVVOB_UNCO:
      rc = on_repo(cmd, unco);
      break;
    case TVVOB_MKBRANCH:
      rc = on_repo(cmd, mkbranch);
      break;
    case TVVOB_MKLABEL:
      rc = on_repo(cmd, mklabel);
      break;
    case TVVOB_LOCK:
      rc = on_repo(cmd,
                   [](vob_vob_h_t_struct* v, const tvvob_command& c) { return lock(v, c, true); });
      break;
    case TVVOB_UNLOCK:
      rc = on_repo(cmd,
                   [](vob_vob_h_t_struct* v, const tvvob_command& c) { return lock(v, c, false); });
      break;
    case TVVOB_GET:
      rc = on_repo(cmd, get);
      break;
    case TVVOB_SCRUB:
      rc = on_repo(cmd, scrub);
      break;
    case TVVOB_MKREPLICA:
      rc = on_repo(cmd, mkreplica);
      break;
  }
  vob_ob_end_reads();
  vob_ob_close_all();
  return rc;
}
