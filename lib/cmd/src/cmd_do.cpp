// cmd_do.cpp - lsdo and rmdo: the derived objects a repository directory or
// a derived-object pathname names, listed or removed.
//
// A directory lists every derived object named in it; a pathname names the
// one its view holds.  lsdo leaves out objects no view references unless
// they are shared or "-zero" is given; rmdo removes each object in its own
// change (object, then counts), so a killed rmdo leaves the objects before
// it removed and the rest whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cm/cr.h"
#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_utl.h"
#include "cmd_do_int.h"
#include "cmd_frame_int.h"
#include "cmd_utl_int.h"
#include "cmd_viewcmd_int.h"
#include "ks/date_fmt.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "vob/vob_do.h"
#include "vob/vob_info.h"

namespace {

constexpr size_t kName = 1024;
constexpr int kFailed = 1001;

// One derived object found (the command's record of it).
struct do_rec {
  std::string name;  // as listed or reported
  cmd__do_found obj;
  int32_t refs = -1;  // -1 when the counts could not be read
  int32_t shared = 0;
  struct stat data {};  // the container's status, when has_data
  bool has_data = false;
  int64_t time = 0;  // the data's modification time
};

// What one collection found.
struct collected {
  std::vector<do_rec> recs;
  bool is_dir = false;
  bool filtered = false;  // "-me" passed one over
};

std::string leaf(const std::string& p) {
  size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Fills a record's counts and data status.
int fill(do_rec* r) {
  int32_t has = 0;
  if (vob_do_get_info(r->obj.vob, r->obj.dbid, &r->shared, &has, nullptr) != 0) r->shared = 0;
  if (vob_do_oid_get_ref(r->obj.vob, &r->obj.oid, &r->refs) != 0) r->refs = -1;
  char cont[kName];
  if (has && vob_do_container_pname(r->obj.vob, r->obj.dbid, sizeof cont, cont) == 0 &&
      stat(cont, &r->data) == 0)
    r->has_data = true;
  vob_fstat_db_t fs{};
  if (vob_obj_get_fstat_db(r->obj.vob, r->obj.dbid, 0, &fs) == 0)
    r->time = static_cast<int64_t>(fs.v64);
  return 0;
}

// "-me": the record names the login as its builder.
bool built_by(const cmd__do_found& f, const std::string& login) {
  cm_cr_t* cr = nullptr;
  if (cm_cr_get_cr(&f.oid, nullptr, &cr) != 0 || !cr) return false;
  bool mine = cr->body.user && login == cr->body.user;
  cm_cr_free(cr);
  return mine;
}

// The derived objects of one pathname: a repository directory's, or the
// one a derived-object pathname names.  ci: take objects checked in as
// versions too.  Status 1002 when the pathname names neither.
int collect(const std::string& pname, bool ci, const char* me, bool view_only,
            std::map<uint32_t, int>* seen, collected* out) {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dir = 0;
  std::vector<cmd__do_found> found;
  std::string prefix;
  if (cmd__do_dir(pname, &vob, &dir) == 0) {
    out->is_dir = true;
    // Views hold no derived objects of their own here: only-view-private
    // listings find none.
    if (view_only) return 0;
    int st = cmd__do_in_dir(vob, dir, "", &found);
    if (st != 0) return st;
    prefix = pname == "." ? "" : pname + "/";
  } else {
    if (view_only) return 0;
    cmd__do_found f;
    int st = cmd__do_resolve(pname, &f);
    if (st != 0) return st;
    found.push_back(f);
  }
  for (const auto& f : found) {
    int sightings = ++(*seen)[f.dbid];
    if (f.mtype == VOB_MT_DO_VERSION && !ci) continue;
    if (me && !built_by(f, me)) {
      out->filtered = true;
      continue;
    }
    do_rec r;
    r.obj = f;
    if (!out->is_dir) {
      r.name = pname;
    } else {
      // The n-th sighting of an object in this directory takes its n-th name here.
      stg_area_t area = stg_create_area(256);
      uint32_t* dirs = nullptr;
      char** names = nullptr;
      int n = 0;
      int st = vob_do_get_names(f.vob, f.dbid, area, &dirs, &names, &n);
      std::string nm;
      for (int i = 0, k = 0; st == 0 && i < n; i++)
        if (dirs[i] == dir && ++k == sightings) nm = names[i];
      stg_delete_area(&area);
      if (nm.empty()) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_NO_NAME, pname.c_str());
        return kFailed;
      }
      r.name = prefix + leaf(nm);
    }
    if (r.name.size() >= kName) return 1084;
    fill(&r);
    out->recs.push_back(r);
  }
  return 0;
}

// ---- lsdo ----

struct lsdo_run {
  cmd_lsdo_args_t* a;
  std::string login;
};

int print_do(lsdo_run& run, do_rec& r) {
  stg_area_t area = stg_create_area(1024);
  cmd_event_rec_t ev{};
  const bool time_only = (run.a->format.form == 0 || run.a->format.form == 1) && !run.a->me;
  if (r.refs > 0 || r.shared || run.a->zero)
    cmd_utl_make_do_create_event(r.obj.vob, r.obj.dbid, nullptr, nullptr, r.name.c_str(), nullptr,
                                 area, time_only, &ev);
  else
    cmd_utl_make_do_null_create_event(&ev);
  int flags = run.a->format.form == 2 ? 8 : run.a->format.form == 1 ? 0 : 3;
  int st = cmd_utl_print_event(r.obj.vob, r.obj.dbid, r.obj.mtype, 0, r.name.c_str(), 1, nullptr, 0,
                               &ev, run.a->format.form, run.a->format.fmt, flags, nullptr);
  if (st == 0 && run.a->format.form == 2 && r.refs != -1) {
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_SIZE, "  ",
               static_cast<long long>(r.has_data ? r.data.st_size : 0));
    if (r.has_data) {
      char when[64] = "";
      date_fmt_token_date_time(static_cast<int64_t>(r.data.st_atime), sizeof when, when);
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_LAST_ACCESS, "  ", when);
    }
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_REFS, "  ", r.refs);
    if (r.shared) imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_SHARED);
    if (r.refs == 0)
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_NO_REFS);
    else
      cmd_utl_do_print_views(r.obj.vob, r.obj.dbid, tbs_uuid_null, 1);
  }
  stg_delete_area(&area);
  return st;
}

int list_level(lsdo_run& run, const std::string& pname) {
  std::map<uint32_t, int> seen;
  collected c;
  int st = collect(pname, false, run.a->me ? run.login.c_str() : nullptr, run.a->nshareable != 0,
                   &seen, &c);
  if (st == VOB_ST_NOT_FOUND) st = 0;
  if (st != 0) return st;
  if (c.recs.empty() && !c.filtered && !c.is_dir) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_NOT_DO, pname.c_str());
    return VOB_ST_NOT_FOUND;
  }
  std::vector<std::string> subdirs;
  if (run.a->recurse && c.is_dir) {
    stg_area_t area = stg_create_area(1024);
    char** names = nullptr;
    int n = 0;
    if (cmd_utl_get_subdir_names(cmd__do_abs(pname).c_str(), area, &names, &n) == 0)
      for (int i = 0; i < n; i++) subdirs.push_back(names[i]);
    stg_delete_area(&area);
  }
  std::vector<do_rec*> order;
  for (auto& r : c.recs) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(), [&](const do_rec* x, const do_rec* y) {
    if (run.a->stime) return x->time > y->time;
    int k = strcoll(x->name.c_str(), y->name.c_str());
    return k != 0 ? k < 0 : x->time > y->time;
  });
  for (do_rec* r : order) {
    if (!(r->refs > 0 || r->shared || run.a->zero)) continue;
    if ((st = print_do(run, *r)) != 0) return st;
  }
  int failed = 0;
  for (const auto& sub : subdirs) {
    std::string p = pname == "." ? sub : pname + "/" + sub;
    struct stat ls;
    // Symbolic links to directories are not descended into.
    if (lstat(cmd__do_abs(p).c_str(), &ls) == 0 && S_ISLNK(ls.st_mode)) continue;
    if (list_level(run, p) != 0) failed = 1;
  }
  return failed ? kFailed : 0;
}

// ---- rmdo ----

int remove_one(const cmd_rmdo_args_t* a, const std::string& operand, const collected& c,
               const do_rec& r, bool* touch) {
  const bool all = a->all || a->zero;
  if (r.obj.mtype == VOB_MT_DO_VERSION) {
    if (!all && c.recs.size() == 1)
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_CHECKED_IN, r.name.c_str());
    return 0;
  }
  vob_event_info_t ev{};
  vob_event_info_get_curr(r.obj.vob, nullptr, &ev);
  int st = r.obj.mtype == VOB_MT_DO ? vob_do_delete(r.obj.vob, r.obj.dbid, &ev) : 0;
  if (st == 0 && !*touch) {
    // The operand's own file is touched so that a make sees it changed.
    struct stat s;
    if (stat(operand.c_str(), &s) == 0 && S_ISREG(s.st_mode)) {
      int fd = open(operand.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd >= 0) close(fd);
    }
  }
  *touch = true;
  const std::string& shown = c.is_dir ? r.name : operand;
  if (st == 0) {
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_REMOVED, shown.c_str());
    cmd__vw_fault_point("cmd.rmdo.between");
    return 0;
  }
  imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_CANT_REMOVE, shown.c_str());
  return kFailed;
}

int rmdo_impl(cmd_rmdo_args_t* a) {
  int64_t before = 0, since = 0;
  if (a->before && date_str_to_time(a->before, &before) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_BAD_BEFORE, a->before);
    return kFailed;
  }
  if (a->since && date_str_to_time(a->since, &since) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_BAD_SINCE, a->since);
    return kFailed;
  }
  const bool all = a->all || a->zero;
  std::map<uint32_t, int> seen;
  int failures = 0;
  for (int i = 0; i < a->pnames.count; i++) {
    std::string operand = a->pnames.vec[i];
    if (operand.size() >= kName) {
      failures++;
      continue;
    }
    collected c;
    int st = collect(operand, true, nullptr, false, &seen, &c);
    if (st != 0 && st != VOB_ST_NOT_FOUND) {
      failures++;
      continue;
    }
    if (c.recs.empty() && !all) {
      if (exists(cmd__do_abs(operand)))
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_NOT_DO, operand.c_str());
      else
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_NOT_FOUND, operand.c_str());
      failures++;
      continue;
    }
    bool touch = c.is_dir || all;
    for (const auto& r : c.recs) {
      if (a->zero && r.refs >= 1) continue;
      // Both bounds are strict: an object changed at the bound stays.
      if (a->since && !(r.time > since)) continue;
      if (a->before && !(r.time < before)) continue;
      if (remove_one(a, operand, c, r, &touch) != 0) failures++;
    }
  }
  return failures ? kFailed : 0;
}

}  // namespace

extern "C" {

int cmd_lsdo(cmd_lsdo_args_t* a) {
  return cmd__frame("lsdo", cmd__frame_end::end_reads, [&] {
    lsdo_run run{a, {}};
    if (a->me) {
      const char* me = sysutl_myloginname();
      run.login = me ? me : "";
    }
    std::vector<std::string> operands;
    for (int i = 0; i < a->pnames.count; i++) operands.push_back(a->pnames.vec[i]);
    if (operands.empty()) operands.push_back(".");
    int failed = 0;
    for (auto& p : operands) {
      if (p.size() > 1 && p.back() == '/') p.pop_back();
      if (list_level(run, p) != 0) failed = 1;
    }
    return failed ? kFailed : 0;
  });
}

int cmd_rmdo(cmd_rmdo_args_t* a) {
  return cmd__frame("rmdo", cmd__frame_end::end_reads, [&] { return rmdo_impl(a); });
}

}  // extern "C"
