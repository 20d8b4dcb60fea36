// cmd_diffcr.cpp - diffcr: what differs between the configuration records
// of two derived objects, each line after "< " (the first) or "> " (the
// second); record by record (the two records, or with -recurse the two
// trees paired by target), or as two flattened object sets (-flat).
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cmd_cr_int.h"
#include "cmd_do_int.h"
#include "cmd_frame_int.h"
#include "cmd_utl_int.h"
#include "ks/imsg.h"

namespace {

constexpr int kFailed = 1001;
const char* const kMark[2] = {"< ", "> "};

const char* s(const char* p) {
  return p ? p : "";
}

void mark(int side) {
  imsg_print(IMSG_FRAGMENT, nullptr, -1, "%s", kMark[side]);
}

// The state of one comparison run.
struct diff_run {
  cmd__cr_ctx c;
  bool kfs_heading = false, other_heading = false, var_heading = false;
};

void start_part(diff_run& d, bool* done, int heading) {
  cmd__cr_out(CMD_DO_MSG_SEPARATOR);
  if (!*done && !cmd__cr_short(d.c)) {
    cmd__cr_out(heading);
    cmd__cr_out(CMD_DO_MSG_SEPARATOR);
  }
  *done = true;
}

std::string uuid_text(const tbs_uuid_t& u) {
  char buf[TBS_UUID_STR_SIZE] = "";
  tbs_uuid_to_str(&u, buf, sizeof buf);
  return buf;
}

void header_pair(const tbs_cr_t* a, const tbs_cr_t* b) {
  const tbs_cr_t* r[2] = {a, b};
  for (int i = 0; i < 2; i++)
    if (r[i]) {
      mark(i);
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_TARGET, s(r[i]->target), s(r[i]->user),
                 s(r[i]->group));
    }
  if (!a || !b) return;
  if (std::strcmp(s(a->host), s(b->host)) || std::strcmp(s(a->platform), s(b->platform)))
    for (int i = 0; i < 2; i++) {
      mark(i);
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_HOST, s(r[i]->host), s(r[i]->platform));
    }
  if (a->build_time != b->build_time || a->ref_time != b->ref_time)
    for (int i = 0; i < 2; i++) {
      mark(i);
      if (r[i]->ref_time)
        imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_REF_TIME,
                   cmd__cr_when(r[i]->ref_time).c_str(), cmd__cr_when(r[i]->build_time).c_str());
      else
        imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_NO_REF_TIME,
                   cmd__cr_when(r[i]->build_time).c_str());
    }
  if (!tbs_uuid_eq(&a->view_uuid, &b->view_uuid))
    for (int i = 0; i < 2; i++) {
      mark(i);
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_VIEW_UUID, s(r[i]->view_loc),
                 uuid_text(r[i]->view_uuid).c_str());
    }
  if (std::strcmp(s(a->where_dir), s(b->where_dir)))
    for (int i = 0; i < 2; i++) {
      mark(i);
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_WD, s(r[i]->where_dir));
    }
}

// The listed repository objects of a record, by pathname.
std::vector<std::pair<std::string, const tbs_cr_mfs_obj_t*>> kfs_of(cmd__cr_ctx& c,
                                                                    const tbs_cr_t* r) {
  std::vector<std::pair<std::string, const tbs_cr_mfs_obj_t*>> out;
  for (uint32_t i = 0; r && i < r->n_mfs; i++) {
    const tbs_cr_mfs_obj_t& o = r->mfs_objs[i];
    if (o.vob_index == TBS_CR_VOB_NONE) continue;
    if (o.vob_index >= r->n_vobs) {
      imsg_print(IMSG_WARNING, cmd__cat(), CMD_DO_MSG_FOREIGN_VOB, s(o.name));
      continue;
    }
    // Each record's own products differ by nature: builds made alike
    // compare equal.
    if (o.flags & TBS_CR_OBJ_BUILT_DO) continue;
    std::string pn = cmd__cr_pname(c, *r, o);
    if (cmd__cr_filtered(c, o) || cmd__cr_follow_out(c, *r, o) || !cmd__cr_name_ok(c, pn)) continue;
    out.push_back({pn, &o});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
    return strcoll(x.first.c_str(), y.first.c_str()) < 0;
  });
  return out;
}

std::vector<std::pair<std::string, const tbs_cr_fs_obj_t*>> fs_of(cmd__cr_ctx& c,
                                                                  const tbs_cr_t* r) {
  std::vector<std::pair<std::string, const tbs_cr_fs_obj_t*>> out;
  for (uint32_t i = 0; r && i < r->n_fs; i++) {
    const tbs_cr_fs_obj_t& o = r->fs_objs[i];
    std::string pn = *s(o.display) ? s(o.display) : s(o.name);
    if (!cmd__cr_kind_passes(c, o.ftype) ||
        (c.a->critical_only && (o.flags & TBS_CR_OBJ_NONCRITICAL)) || !cmd__cr_name_ok(c, pn))
      continue;
    out.push_back({pn, &o});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
    return strcoll(x.first.c_str(), y.first.c_str()) < 0;
  });
  return out;
}

void kfs_line(diff_run& d, int side, const tbs_cr_t& r, const std::string& pn,
              const tbs_cr_mfs_obj_t& o) {
  mark(side);
  const bool show_time = !cmd__cr_short(d.c) && o.ftype != TBS_CR_FTYPE_SLINK &&
                         !vob_utl_mtype_is_do(static_cast<vob_mtype_t>(o.mtype));
  cmd__cr_object_line(d.c, cmd__cr_extended(d.c, r, o, pn), o.mtime, show_time, 0, o.ftype,
                      static_cast<int32_t>(o.mtype), 0);
}

void fs_line(diff_run& d, int side, const std::string& pn, const tbs_cr_fs_obj_t& o) {
  mark(side);
  cmd__cr_object_line(d.c, pn, o.mtime, !cmd__cr_short(d.c), 0, o.ftype, 0, 0);
}

// Two sorted lists merged; differences printed.  same(x, y) for equal names.
template <typename T, typename Same, typename Print>
void merge(diff_run& d, bool* heading, int heading_index, const T& x, const T& y, Same same,
           Print print) {
  size_t i = 0, k = 0;
  while (i < x.size() || k < y.size()) {
    int cmp = i == x.size()   ? 1
              : k == y.size() ? -1
                              : strcoll(x[i].first.c_str(), y[k].first.c_str());
    if (cmp == 0 && same(x[i].second, y[k].second)) {
      i++, k++;
      continue;
    }
    start_part(d, heading, heading_index);
    if (cmp <= 0) print(0, x[i]);
    if (cmp >= 0) print(1, y[k]);
    if (cmp <= 0) i++;
    if (cmp >= 0) k++;
  }
}

std::string var_name(const char* v) {
  std::string t = s(v);
  return t.substr(0, std::min(t.find('='), size_t{255}));
}

int compare_pair(void* p, const cm_cr_t* ca, const cm_cr_t* cb) {
  diff_run& d = *static_cast<diff_run*>(p);
  const tbs_cr_t* a = ca ? &ca->body : nullptr;
  const tbs_cr_t* b = cb ? &cb->body : nullptr;
  d.kfs_heading = d.other_heading = d.var_heading = false;
  if (!cmd__cr_short(d.c)) header_pair(a, b);
  auto ka = kfs_of(d.c, a), kb = kfs_of(d.c, b);
  merge(
      d, &d.kfs_heading, CMD_DO_MSG_KFS, ka, kb,
      [](const tbs_cr_mfs_obj_t* x, const tbs_cr_mfs_obj_t* y) {
        return tbs_oid_eq(&x->oid, &y->oid);
      },
      [&](int side, const auto& e) { kfs_line(d, side, side ? *b : *a, e.first, *e.second); });
  if (!d.c.a->element_only && !d.c.a->view_only) {
    auto fa = fs_of(d.c, a), fb = fs_of(d.c, b);
    merge(
        d, &d.other_heading, CMD_DO_MSG_NON_KFS, fa, fb,
        [](const tbs_cr_fs_obj_t* x, const tbs_cr_fs_obj_t* y) {
          return cr_utl_compare_fs_objs(x, y) == 0;
        },
        [&](int side, const auto& e) { fs_line(d, side, e.first, *e.second); });
  }
  if (cmd__cr_short(d.c)) return 0;
  std::vector<std::pair<std::string, const char*>> va, vb;
  for (uint32_t i = 0; a && i < a->n_vars; i++) va.push_back({var_name(a->vars[i]), a->vars[i]});
  for (uint32_t i = 0; b && i < b->n_vars; i++) vb.push_back({var_name(b->vars[i]), b->vars[i]});
  auto by_name = [](const auto& x, const auto& y) {
    return strcoll(x.first.c_str(), y.first.c_str()) < 0;
  };
  std::stable_sort(va.begin(), va.end(), by_name);
  std::stable_sort(vb.begin(), vb.end(), by_name);
  merge(
      d, &d.var_heading, CMD_DO_MSG_VARIABLES, va, vb,
      [](const char* x, const char* y) { return std::strcmp(s(x), s(y)) == 0; },
      [&](int side, const auto& e) {
        mark(side);
        cmd__cr_line(s(e.second));
      });
  // Scripts: equal only when the same texts come in the same order.
  bool same = a && b && a->n_scripts == b->n_scripts;
  for (uint32_t i = 0; same && i < a->n_scripts; i++)
    same = std::strcmp(s(a->scripts[i]), s(b->scripts[i])) == 0;
  if (!same) {
    const tbs_cr_t* r[2] = {a, b};
    for (int side = 0; side < 2; side++)
      for (uint32_t i = 0; r[side] && i < r[side]->n_scripts; i++) {
        cmd__cr_out(CMD_DO_MSG_SEPARATOR);
        mark(side);
        cmd__cr_out(CMD_DO_MSG_SCRIPT);
        cmd__cr_line(s(r[side]->scripts[i]));
      }
    cmd__cr_out(CMD_DO_MSG_SEPARATOR);
  }
  return 0;
}

struct flat_entry {
  cr_utl_ft_t* ft;
  cr_utl_shared_t* shared;
  int side;
};

int enter_side(void* p, const cm_cr_t* r) {
  auto* e = static_cast<flat_entry*>(p);
  return cr_utl_enter_cr_in_ft(e->ft, e->side, r, e->shared);
}

void flat_compare(diff_run& d) {
  const cr_utl_ft_group_t* groups = nullptr;
  int n = 0;
  bool heading = false;
  auto print_group = [&](const cr_utl_ft_group_t& g, bool kfs) {
    cmd__cr_out(CMD_DO_MSG_SEPARATOR);
    if (!heading && !cmd__cr_short(d.c)) {
      cmd__cr_out(kfs ? CMD_DO_MSG_KFS : CMD_DO_MSG_NON_KFS);
      cmd__cr_out(CMD_DO_MSG_SEPARATOR);
    }
    heading = true;
    for (int side = 0; side < 2; side++)
      for (int i = 0; i < g.n; i++) {
        const cr_utl_ft_obj_t& o = g.objs[i];
        if (o.side != side) continue;
        if (!cmd__cr_short(d.c)) {
          mark(side);
          imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_FIRST_SEEN, s(o.first_target));
        }
        mark(side);
        if (o.mfs)
          cmd__cr_object_line(d.c, cmd__cr_extended(d.c, *o.cr, *o.mfs, g.name), o.mfs->mtime,
                              !cmd__cr_short(d.c), o.count, o.mfs->ftype,
                              static_cast<int32_t>(o.mfs->mtype), 0);
        else
          cmd__cr_object_line(d.c, g.name, o.fs->mtime, !cmd__cr_short(d.c), o.count, o.fs->ftype,
                              0, 0);
      }
  };
  auto differs = [](const cr_utl_ft_group_t& g, bool kfs) {
    std::vector<const cr_utl_ft_obj_t*> side[2];
    for (int i = 0; i < g.n; i++) side[g.objs[i].side].push_back(&g.objs[i]);
    if (side[0].size() != side[1].size()) return true;
    for (size_t i = 0; i < side[0].size(); i++) {
      if (kfs && !tbs_oid_eq(&side[0][i]->mfs->oid, &side[1][i]->mfs->oid)) return true;
      if (!kfs && cr_utl_compare_fs_objs(side[0][i]->fs, side[1][i]->fs) != 0) return true;
    }
    return false;
  };
  if (cr_utl_get_mfs_groups(d.c.flat, &groups, &n) == 0)
    for (int g = 0; g < n; g++)
      if (differs(groups[g], true)) print_group(groups[g], true);
  if (d.c.a->element_only || d.c.a->view_only) return;
  heading = false;
  if (cr_utl_get_non_mfs_groups(d.c.flat, &groups, &n) == 0)
    for (int g = 0; g < n; g++)
      if (differs(groups[g], false)) print_group(groups[g], false);
}

int diffcr_impl(cmd_diffcr_args_t* a) {
  if (a->dos.count != 2) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_NOT_TWO, a->dos.count);
    return kFailed;
  }
  diff_run d;
  d.c.a = a;
  d.c.diff_mode = true;
  std::string types = s(a->types);
  if (types.empty()) types = "fdl";
  a->types = types.data();
  if (cmd__cr_setup(d.c) != 0) return kFailed;
  cmd__do_found f[2];
  // One its view alone holds has its record in that view.
  tbs_uuid_t views[2] = {};
  const tbs_uuid_t* in_view[2] = {};
  for (int i = 0; i < 2; i++) {
    if (cmd__do_resolve(a->dos.vec[i], &f[i]) != 0 &&
        !cmd__do_view_only(a->dos.vec[i], &f[i].oid, &views[i])) {
      cmd__do_say_not_found(a->dos.vec[i]);
      return kFailed;
    }
    if (!tbs_uuid_is_null(&views[i])) in_view[i] = &views[i];
  }
  const int flags =
      (!a->flat && !a->recurse ? CR_WALK_ONE : 0) | (a->ci ? CR_WALK_CI : 0) | CR_WALK_DIFF;
  if (a->flat) {
    if (cr_utl_create_ft(a->area, d.c.shared, 1, a->name, d.c.select, &d.c.flat) != 0)
      return kFailed;
    for (int i = 0; i < 2; i++) {
      d.c.second_side = i;
      flat_entry e{d.c.flat, d.c.shared, i};
      int st = cr_utl_walk_crs(&f[i].oid, in_view[i], a->dos.vec[i], flags, d.c.shared, a->select,
                               enter_side, &e);
      if (st == VOB_ST_NOT_FOUND)
        imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_CR_GONE, a->dos.vec[i]);
      if (st != 0) return kFailed;
    }
    flat_compare(d);
    return 0;
  }
  int st = cr_utl_parallel_walk_crs_in_views(&f[0].oid, in_view[0], &f[1].oid, in_view[1], flags,
                                             d.c.shared, a->select, compare_pair, &d);
  if (st == VOB_ST_NOT_FOUND)
    imsg_print(IMSG_OUTPUT, nullptr, -1, "Config record data no longer available.\n");
  return st ? kFailed : 0;
}

}  // namespace

extern "C" int cmd_diffcr(cmd_diffcr_args_t* a) {
  return cmd__frame("diffcr", cmd__frame_end::end_reads, [&] { return diffcr_impl(a); });
}
