// tvdo - records builds in a repository until the audited build writes
// them: derived objects with their data, configuration records, scripts and
// references from a view.
//
//   tvdo demo [DIR]   makes repository "/vobs/a" (storage DIR/a.vbs), a
//                     snapshot view "do_demo" (copy area DIR/view) loading
//                     it, two elements, and the records of a small build in
//                     DIR/view/a: hello.o and hello2.o built alike from
//                     hello.c, hello3.o from its second version, hello
//                     linked from hello.o, and old.o, a derived object no
//                     view references any more.
//
//   tvdo fill DIR COUNT [UNREFERENCED [DEPTH]]
//                     records COUNT more derived objects f<n>.o in the
//                     demo's view, the first UNREFERENCED of them then
//                     released by it (for the benches).  With DEPTH, the
//                     objects are spread evenly over the root and a chain
//                     of DEPTH directories below it, d1/d2/.../dDEPTH
//                     (made as directory elements through the tolvtool
//                     beside tvdo when missing).
//
// DIR defaults to $TOLVANE_HOME/var/do_demo.  Exit status 0, or 2 with a
// message.
#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tbs/cr.h"
#include "tbs/product.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_do.h"
#include "vob/vob_ver.h"
#include "vob/vob_view.h"

namespace {

namespace fs = std::filesystem;

int fail(const std::string& what) {
  std::fprintf(stderr, "tvdo: %s\n", what.c_str());
  vob_ob_close_all();
  return 2;
}

bool spit(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// The world the records describe: the repository, its root, the view.
struct world {
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};
  uint32_t root = 0;
  tbs_oid_t family{}, root_ver_oid{};
  vob_view_ident_t view{};
  std::string area;  // the repository's root in the copy area
  std::string user, group, host, platform;
};

// The texts a record keeps, owned here while the record is written.
struct record_texts {
  std::vector<std::string> names, vars, scripts;
  std::string tag, target, where;
  std::vector<char*> var_ptrs, script_ptrs;
};

uint32_t main_of(world& w, uint32_t elem) {
  uint32_t b = 0;
  vob_elem_get_main_branch(w.vob, elem, &b);
  return b;
}

int make_elements(world& w, const std::string& work, const std::vector<std::string>& names,
                  std::vector<uint32_t>* vers) {
  uint32_t type = 0, co = 0, nv = 0;
  int st = vob_resolve_type(w.vob, 13, "text_file", 0, 0, &type);
  if (st == 0)
    st = vob_utl_checkout_pvt(w.vob, nullptr, nullptr, w.root, 0, 0, nullptr, VOB_CO_NDATA, nullptr,
                              0, &w.ev, nullptr, nullptr, 0, &co);
  std::vector<uint32_t> elems;
  for (size_t i = 0; st == 0 && i < names.size(); i++) {
    uint32_t e = 0;
    st = vob_elem_create_cat_pname_update(w.vob, co, names[i].c_str(), type, &w.ev, &e, nullptr);
    elems.push_back(e);
  }
  if (st == 0)
    st = vob_utl_checkin(w.vob, nullptr, nullptr, w.root, main_of(w, w.root), nullptr, 1, 0, 0, 0,
                         1, 0, &w.ev, &nv);
  for (size_t i = 0; st == 0 && i < elems.size(); i++) {
    std::string f = work + "/e" + std::to_string(i);
    uint32_t c = 0, v = 0;
    st = vob_utl_checkout_pvt(w.vob, f.c_str(), f.c_str(), elems[i], main_of(w, elems[i]), 0,
                              nullptr, 0, nullptr, 0, &w.ev, nullptr, nullptr, 0, &c);
    if (st == 0 && !spit(f, "/* " + names[i] + " */\nint main(void) { return 0; }\n")) st = 1001;
    if (st == 0)
      st = vob_utl_checkin(w.vob, f.c_str(), nullptr, elems[i], main_of(w, elems[i]), nullptr, 1, 0,
                           0, 0, 1, 0, &w.ev, &v);
    vers->push_back(v);
  }
  return st;
}

// One recorded object of the repository.
tbs_cr_mfs_obj_t version_obj(world& w, uint32_t ver, const std::string& name, uint32_t mtype,
                             uint32_t ftype, uint32_t flags, record_texts& t) {
  tbs_cr_mfs_obj_t o{};
  vob_obj_get_oid(w.vob, ver, &o.oid);
  uint32_t elem = 0;
  if (ver && vob_ver_get_elem(w.vob, ver, &elem) == 0) vob_obj_get_oid(w.vob, elem, &o.elem_oid);
  o.mtime = 1700000000;
  o.dir_oid = w.root_ver_oid;
  o.vob_index = 0;
  o.flags = flags;
  o.ftype = ftype;
  o.mtype = mtype;
  t.names.push_back(name);
  return o;
}

// Records one build step: the derived objects named in the root directory
// of the copy area (their files written there first), the record and its
// sub-records.
int record_step(world& w, const std::string& target, const std::vector<std::string>& outputs,
                std::vector<tbs_cr_mfs_obj_t> inputs, record_texts& t,
                const std::vector<uint32_t>& subs, const std::string& script, int64_t when,
                uint32_t* cr_dbid, std::vector<uint32_t>* dbids) {
  std::vector<vob_do_new_t> dos;
  std::vector<std::string> paths;
  for (const auto& out : outputs) paths.push_back(w.area + "/" + out);
  for (size_t i = 0; i < outputs.size(); i++) {
    if (!spit(paths[i], "built " + outputs[i] + " from " + target + "\n")) return 1001;
    // The built file carries the build's time, so that listings and date
    // filters over the demo give the same answers on every run.
    struct timespec times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
    if (utimensat(AT_FDCWD, paths[i].c_str(), times, 0) != 0) return 1001;
    vob_do_new_t d{};
    tbs_oid_create(&d.oid);
    d.dir = w.root;
    d.name = outputs[i].c_str();
    d.data_path = paths[i].c_str();
    dos.push_back(d);
    tbs_cr_mfs_obj_t o{};
    o.oid = d.oid;
    o.mtime = when;
    o.dir_oid = w.root_ver_oid;
    o.flags = TBS_CR_OBJ_BUILT_DO;
    o.ftype = TBS_CR_FTYPE_FILE;
    o.mtype = VOB_MT_DO;
    inputs.push_back(o);
    t.names.push_back(outputs[i]);
  }
  // The recorded objects in pathname order, as a comparison expects.
  std::vector<size_t> order(inputs.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return t.names[a] < t.names[b]; });
  std::vector<tbs_cr_mfs_obj_t> objs;
  for (size_t i : order) {
    objs.push_back(inputs[i]);
    objs.back().name = const_cast<char*>(t.names[i].c_str());
  }
  tbs_cr_vob_t vob{w.family, const_cast<char*>(t.tag.c_str())};
  static char cc[] = "/usr/bin/cc", none[] = "";
  tbs_cr_fs_obj_t tool{cc,   none,      TBS_CR_OBJ_DETECTED_DEP, TBS_CR_FTYPE_FILE, 4096,
                       1234, 1600000000};
  t.target = target;
  t.scripts = {script};
  t.var_ptrs.clear();
  t.script_ptrs.clear();
  for (auto& v : t.vars) t.var_ptrs.push_back(v.data());
  for (auto& s : t.scripts) t.script_ptrs.push_back(s.data());
  tbs_cr_t cr{};
  cr.format = TBS_CR_FORMAT;
  cr.build_time = when;
  cr.ref_time = when - 60;
  cr.uid = static_cast<int32_t>(getuid());
  cr.gid = static_cast<int32_t>(getgid());
  cr.user = w.user.data();
  cr.group = w.group.data();
  cr.host = w.host.data();
  cr.platform = w.platform.data();
  cr.where_dir = t.where.data();
  cr.init_dir_oid = w.root_ver_oid;
  cr.view_uuid = w.view.uuid;
  cr.view_tag = w.view.tag;
  std::string loc = std::string(w.view.host) + ":" + w.view.storage;
  cr.view_loc = loc.data();
  cr.target = t.target.data();
  cr.n_vobs = 1;
  cr.vobs = &vob;
  cr.n_mfs = static_cast<uint32_t>(objs.size());
  cr.mfs_objs = objs.data();
  cr.n_fs = 1;
  cr.fs_objs = &tool;
  cr.n_vars = static_cast<uint32_t>(t.var_ptrs.size());
  cr.vars = t.var_ptrs.data();
  cr.n_scripts = static_cast<uint32_t>(t.script_ptrs.size());
  cr.scripts = t.script_ptrs.data();
  dbids->assign(dos.size(), 0);
  return vob_do_create_with_cr(w.vob, &w.view, static_cast<int>(dos.size()), dos.data(), &cr,
                               static_cast<int>(subs.size()), subs.data(), &w.ev, dbids->data(),
                               cr_dbid);
}

// The builder the records name: this user on this host.
void identify(world& w) {
  if (struct passwd* pw = getpwuid(getuid())) w.user = pw->pw_name;
  if (struct group* gr = getgrgid(getgid())) w.group = gr->gr_name;
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  w.host = host;
  struct utsname u {};
  if (uname(&u) == 0) w.platform = std::string(u.sysname) + " " + u.release;
}

// Runs the tolvtool installed beside this program; true when it succeeds.
bool tolvtool(const std::vector<std::string>& args) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  std::string prog = (self.parent_path() / "tolvtool").string();
  std::vector<std::string> all{prog};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its reports are not tvdo's; its errors are shown.
  posix_spawn_file_actions_t acts;
  posix_spawn_file_actions_init(&acts);
  posix_spawn_file_actions_addopen(&acts, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, prog.c_str(), &acts, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acts);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The chain d1/d2/.../d<depth> below the copy area's root, made as
// directory elements where it is missing: the pathname of each level.
bool make_chain(const std::string& area, long depth, std::vector<std::string>* levels) {
  levels->assign(1, area);
  std::string at = area;
  std::vector<std::string> made;
  long first = 0;
  for (long k = 1; k <= depth; k++) {
    at += "/d" + std::to_string(k);
    levels->push_back(at);
    std::error_code ec;
    if (!first && !fs::is_directory(at, ec)) first = k;
    if (first) made.push_back(at);
  }
  if (made.empty()) return true;
  // The parent of the first missing level is checked out; each new
  // directory is checked out as it is made; all are checked in together.
  std::vector<std::string> in(made.rbegin(), made.rend());
  in.push_back((*levels)[static_cast<size_t>(first - 1)]);
  std::vector<std::string> mk{"mkdir", "-nc"};
  mk.insert(mk.end(), made.begin(), made.end());
  std::vector<std::string> ci{"checkin", "-nc"};
  ci.insert(ci.end(), in.begin(), in.end());
  return tolvtool({"checkout", "-nc", in.back()}) && tolvtool(mk) && tolvtool(ci);
}

// tvdo fill: count more derived objects "f<n>.o" in the demo view's root
// (or spread over the root and depth directories below it), recorded 100
// to a build step; the first `unreferenced` of them are then released by
// the view and their files removed, as old.o is.
int fill(const std::string& dir_arg, long count, long unreferenced, long depth) {
  std::error_code ec;
  const std::string dir = fs::canonical(dir_arg, ec).string();
  if (ec) return fail("no demo in \"" + dir_arg + "\"");
  std::vector<std::string> levels;
  if (!make_chain(dir + "/view/a", depth, &levels))
    return fail("cannot make the directories below \"" + dir + "/view/a\"");
  world w;
  if (vob_ob_stg_pname_to_vobh((dir + "/a.vbs").c_str(), &w.vob) != 0)
    return fail("no repository in \"" + dir + "/a.vbs\"");
  vob_event_info_get_curr(w.vob, nullptr, &w.ev);
  vob_ob_get_vob_oid(w.vob, &w.family);
  vob_ob_get_root_nsdir_elem(w.vob, &w.root);
  w.area = dir + "/view/a";
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  if (!hooks || !hooks->path_to_view ||
      hooks->path_to_view(hooks->ctx, w.area.c_str(), &w.view) != 0)
    return fail("the copy area lies in no view");
  uint32_t root_ver = 0;
  if (vob_elem_get_view_version(w.vob, w.root, w.view.tag, 0, &root_ver) == 0)
    vob_obj_get_oid(w.vob, root_ver, &w.root_ver_oid);
  identify(w);
  std::vector<tbs_oid_t> made;
  std::vector<std::string> where;
  const long n_levels = depth + 1;
  for (long level = 0; level < n_levels; level++) {
    // Level `level` holds objects [from, to): an even share of them.
    const long from = count * level / n_levels, to = count * (level + 1) / n_levels;
    w.area = levels[static_cast<size_t>(level)];
    uint32_t dir = 0, dir_ver = 0;
    vob_vob_h_t_struct* v = nullptr;
    if (vob_resolve_nsdir(w.area.c_str(), 0, &v, &dir) != 0 || v != w.vob)
      return fail("\"" + w.area + "\" is no directory of the repository in the view");
    w.root = dir;
    if (vob_elem_get_view_version(w.vob, dir, w.view.tag, 0, &dir_ver) == 0)
      vob_obj_get_oid(w.vob, dir_ver, &w.root_ver_oid);
    for (long k = from; k < to; k += 100) {
      std::vector<std::string> outputs;
      char name[32];
      for (long i = k; i < std::min(to, k + 100); i++) {
        std::snprintf(name, sizeof name, "f%06ld.o", i);
        outputs.push_back(name);
        where.push_back(w.area + "/" + name);
      }
      record_texts t;
      t.tag = "/vobs/a";
      t.where = w.host + ":" + w.area;
      uint32_t cr = 0;
      std::vector<uint32_t> dbids;
      if (record_step(w, "fill" + std::to_string(k / 100), outputs, {}, t, {}, "cc -c $@",
                      1700000000 + k, &cr, &dbids) != 0)
        return fail("cannot record the derived objects");
      for (uint32_t d : dbids) {
        tbs_oid_t oid{};
        vob_obj_get_oid(w.vob, d, &oid);
        made.push_back(oid);
      }
    }
  }
  for (long i = 0; i < unreferenced && i < static_cast<long>(made.size()); i++) {
    char name[32];
    std::snprintf(name, sizeof name, "f%06ld.o", i);
    fs::remove(where[static_cast<size_t>(i)], ec);
    if (vob_do_add_ref(w.vob, &made[static_cast<size_t>(i)], &w.view.uuid, -1) != 0)
      return fail(std::string("cannot release ") + name);
  }
  vob_ob_close_all();
  return 0;
}

int demo(const std::string& dir_arg) {
  std::string dir = dir_arg;
  if (dir.empty()) {
    char home[1024];
    if (tbs_product_home(home, sizeof home) != 0) return fail("no product home");
    dir = std::string(home) + "/var/do_demo";
  }
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_empty(dir, ec))
    return fail("\"" + dir + "\" exists and is not empty");
  fs::create_directories(dir, ec);
  if (ec) return fail("cannot create \"" + dir + "\": " + ec.message());
  dir = fs::canonical(dir).string();
  world w;
  std::string storage = dir + "/a.vbs";
  if (vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "derived-object demo", 0, 0, &w.vob) != 0)
    return fail("cannot create repository /vobs/a");
  vob_event_info_get_curr(w.vob, nullptr, &w.ev);
  vob_ob_get_vob_oid(w.vob, &w.family);
  vob_ob_get_root_nsdir_elem(w.vob, &w.root);
  std::string work = dir + "/work";
  fs::create_directories(work);
  std::vector<uint32_t> vers;
  if (make_elements(w, work, {"hello.c", "util.h"}, &vers) != 0)
    return fail("cannot make the source elements");
  // A second version of hello.c, which hello3.o is built from.
  uint32_t hello_c = 0, co = 0, v2 = 0;
  std::string f = work + "/hello.c";
  if (vob_ver_get_elem(w.vob, vers[0], &hello_c) != 0 ||
      vob_utl_checkout_pvt(w.vob, f.c_str(), f.c_str(), hello_c, main_of(w, hello_c), 0, nullptr, 0,
                           nullptr, 0, &w.ev, nullptr, nullptr, 0, &co) != 0 ||
      !spit(f, "/* hello.c, second version */\nint main(void) { return 1; }\n") ||
      vob_utl_checkin(w.vob, f.c_str(), nullptr, hello_c, main_of(w, hello_c), nullptr, 1, 0, 0, 0,
                      1, 0, &w.ev, &v2) != 0)
    return fail("cannot make hello.c's second version");
  fs::remove_all(work);

  std::string area = dir + "/view", stg = dir + "/view.vws";
  view_handle_t* vh = nullptr;
  tbs_uuid_t uuid{};
  ws_handle_t* ws = nullptr;
  std::string cs = dir + "/cs";
  if (ws_create(area.c_str(), nullptr, 0, nullptr) != 0 ||
      view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                 VIEW_CREATE_SNAPSHOT, 0, &uuid, &vh) != 0 ||
      view_create_view_tag_uuid("do_demo", stg.c_str(), "", nullptr, VIEW_NO_GPATH, nullptr,
                                nullptr, 0, 1, 0, nullptr) != 0 ||
      ws_create(area.c_str(), vh, 0, &ws) != 0 || !spit(cs, "element * /main/LATEST\nload /a\n") ||
      ws_set_spec(ws, cs.c_str()) != 0)
    return fail(std::string("cannot make the view: ") + view_last_error());
  ws_free_handle(ws);
  view_free_handle(vh);
  fs::remove(cs);
  w.area = area + "/a";
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  if (!hooks || !hooks->path_to_view ||
      hooks->path_to_view(hooks->ctx, w.area.c_str(), &w.view) != 0)
    return fail("the copy area lies in no view");
  uint32_t root_ver = 0;
  if (vob_elem_get_view_version(w.vob, w.root, w.view.tag, 0, &root_ver) == 0)
    vob_obj_get_oid(w.vob, root_ver, &w.root_ver_oid);

  identify(w);

  auto inputs = [&](record_texts& t, uint32_t source) {
    t.tag = "/vobs/a";
    t.where = w.host + ":" + w.area;
    t.vars = {"CC=cc", "CFLAGS=-O2"};
    return std::vector<tbs_cr_mfs_obj_t>{
        version_obj(w, root_ver, ".", 3, TBS_CR_FTYPE_DIR, TBS_CR_OBJ_DETECTED_DEP, t),
        version_obj(w, source, "hello.c", 8, TBS_CR_FTYPE_FILE,
                    TBS_CR_OBJ_MAKEFILE_DEP | TBS_CR_OBJ_DETECTED_DEP, t),
        version_obj(w, vers[1], "util.h", 8, TBS_CR_FTYPE_FILE, TBS_CR_OBJ_DETECTED_DEP, t)};
  };
  // hello3.o's build also read a view-private file, notes.txt.
  auto with_notes = [&](std::vector<tbs_cr_mfs_obj_t> objs, record_texts& t) {
    tbs_cr_mfs_obj_t o{};
    tbs_oid_create(&o.oid);
    o.mtime = 1700000000;
    o.dir_oid = w.root_ver_oid;
    o.flags = TBS_CR_OBJ_DETECTED_DEP;
    o.ftype = TBS_CR_FTYPE_FILE;
    o.mtype = 19;
    objs.push_back(o);
    t.names.push_back("notes.txt");
    return objs;
  };
  const std::string compile = "cc $(CFLAGS) -c -o $@ hello.c\necho built $$PWD";
  record_texts t1, t2, t3, t4, t5;
  uint32_t cr1 = 0, cr2 = 0, cr3 = 0, cr4 = 0, cr5 = 0;
  std::vector<uint32_t> d1, d2, d3, d4, d5;
  const int64_t when = 1700000000;
  if (record_step(w, "hello.o", {"hello.o"}, inputs(t1, vers[0]), t1, {}, compile, when, &cr1,
                  &d1) != 0 ||
      record_step(w, "hello2.o", {"hello2.o"}, inputs(t2, vers[0]), t2, {}, compile, when, &cr2,
                  &d2) != 0 ||
      record_step(w, "hello3.o", {"hello3.o"}, with_notes(inputs(t5, v2), t5), t5, {}, compile,
                  when + 5, &cr5, &d5) != 0)
    return fail("cannot record the compilations");
  tbs_oid_t hello_o{};
  vob_obj_get_oid(w.vob, d1[0], &hello_o);
  t3.tag = "/vobs/a";
  t3.where = w.host + ":" + w.area;
  tbs_cr_mfs_obj_t dep{};
  dep.oid = hello_o;
  dep.mtime = when;
  dep.dir_oid = w.root_ver_oid;
  dep.flags = TBS_CR_OBJ_MAKEFILE_DEP | TBS_CR_OBJ_DO_DEP;
  dep.ftype = TBS_CR_FTYPE_FILE;
  dep.mtype = VOB_MT_DO;
  t3.names.push_back("hello.o");
  if (record_step(w, "hello", {"hello"}, {dep}, t3, {cr1}, "cc -o $@ hello.o", when + 10, &cr3,
                  &d3) != 0)
    return fail("cannot record the link");
  // A derived object no view holds any more.
  if (record_step(w, "old.o", {"old.o"}, inputs(t4, vers[0]), t4, {}, compile, when - 86400, &cr4,
                  &d4) != 0)
    return fail("cannot record old.o");
  tbs_oid_t old{};
  vob_obj_get_oid(w.vob, d4[0], &old);
  fs::remove(w.area + "/old.o");
  if (vob_do_add_ref(w.vob, &old, &w.view.uuid, -1) != 0) return fail("cannot release old.o");
  vob_ob_close_all();
  std::printf("Repository /vobs/a, view do_demo; derived objects in %s:\n", w.area.c_str());
  std::printf("  hello.o hello2.o (alike builds of hello.c), hello3.o (of its second version),\n");
  std::printf("  hello (linked from hello.o),\n");
  std::printf("  old.o (no longer referenced by any view)\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "demo") == 0 && argc <= 3)
    return demo(argc == 3 ? argv[2] : "");
  if (argc >= 4 && argc <= 6 && std::strcmp(argv[1], "fill") == 0) {
    char* end = nullptr;
    long count = std::strtol(argv[3], &end, 10);
    long unref = 0, depth = 0;
    bool ok = *end == 0 && count > 0;
    if (argc >= 5) {
      unref = std::strtol(argv[4], &end, 10);
      ok = ok && *end == 0 && unref >= 0;
    }
    // Each level is a pathname component of its own: a chain longer than
    // a pathname can hold is refused.
    if (argc == 6) {
      depth = std::strtol(argv[5], &end, 10);
      ok = ok && *end == 0 && depth >= 0 && depth <= 200;
    }
    if (ok) return fill(argv[2], count, unref, depth);
  }
  std::fprintf(stderr,
               "Usage: tvdo demo [DIR]\n       tvdo fill DIR COUNT [UNREFERENCED [DEPTH]]\n");
  return 2;
}
