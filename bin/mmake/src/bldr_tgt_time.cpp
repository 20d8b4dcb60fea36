// bldr_tgt_time.cpp - judges a target without configuration lookup the way
// a classic make does: by the modification times of the target and its
// dependencies, looking for missing names along the makefile's search path.
// It also decides which rule instances run and which dependencies count as
// out of date for the script's out-of-date macro.

#include <cstdio>
#include <ctime>
#include <string>

#include "bldr_int.h"

namespace {

const char kProg[] = "bldr_tgt";
#define TGT_CAT (_bldr_tgt_mmake_msg_table_adr())

bool trace(int level) {
  return mf_trace_gate_fast(kProg, level);
}

std::string ctime_text(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  char buf[64];
  ctime_r(&tt, buf);
  return buf;
}

bool is_abs(const std::string& pn) {
  return !pn.empty() && pn[0] == '/';
}

list_handle_t patt(int index) {
  return bldr_opts_current ? bldr_opts_get_patt_list(bldr_opts_current, index) : nullptr;
}

// `slinks` is the options' list of names whose links are not chased
// (patt(BLDR_OPTS_PATT_NO_CONFIG_MATCH_SLINKS)), asked once a check: with
// none, every link is chased without the call.
int get_dtm(bldr_tgt_table_t* t, const char* pn, int64_t* dtm, list_handle_t slinks) {
  int follow =
      list_count_inl(slinks) == 0 && pn ? 1 : bldr_utl_lookup_should_chase_tgt_if_slink(pn, slinks);
  return t->stat ? mf_stat_get_dtm(t->stat, pn, follow, dtm) : mf_utl_get_dtm(pn, follow, dtm);
}
int get_dtm(bldr_tgt_table_t* t, const std::string& pn, int64_t* dtm, list_handle_t slinks) {
  return get_dtm(t, pn.c_str(), dtm, slinks);
}

std::string join(const char* dir, const char* name) {
  return std::string(dir) + bldr_pname_sep_string_for_scripts + name;
}
std::string join(const char* dir, const std::string& name) {
  return join(dir, name.c_str());
}

// 1 newer, 0 not newer, -1 failure.
int cmp_dep(bldr_tgt_table_t* t, mf_tgt_table_t* mft, int64_t tgt_time, const char* dep,
            bool tgt_missing, bool* is_archive, list_handle_t slinks) {
  // The name as asked, or the path the target was found at: no copy.
  const char* name = dep;
  bldr_tgt_rec_t* r = bldr_tgt_get_tgt_handle(t, dep);
  *is_archive = false;
  if (r) {
    *is_archive = r->is_archive;
    if (r->tgt_status != BLDR_CM_TGT_ST_REUSED && r->tgt_status != BLDR_CM_TGT_ST_WINKED_IN)
      return 1;
    if (!r->act_pn.empty()) name = r->act_pn.c_str();
  }
  int64_t d = 0;
  int st = get_dtm(t, name, &d, slinks);
  auto compare = [&](const char* shown) {
    if (tgt_missing) return 1;
    if (trace(2)) imsg_print_shared(IMSG_OUTPUT, kProg, TGT_CAT, 0, shown, ctime_text(d).c_str());
    return tgt_time < d ? 1 : 0;
  };
  if (st == 0) return compare(name);
  if (st != MF_ST_NOT_FOUND) {
    MF_MSG(IMSG_ERROR, kProg, TGT_CAT, 5, name);
    return -1;
  }
  if (name[0] != '/') {
    list_handle_t dirs = mf_tgt_search_list(mft, name);
    for (size_t i = 0; i < list_count(dirs); ++i) {
      std::string cand = join(static_cast<const char*>(list_nth(dirs, i)), name);
      st = get_dtm(t, cand, &d, slinks);
      if (st == MF_ST_NOT_FOUND) continue;
      if (st != 0) {
        MF_MSG(IMSG_ERROR, kProg, TGT_CAT, 5, cand.c_str());
        list_destroy(&dirs);
        return -1;
      }
      if (mf_tgt_table_variant(mft) == MF_COMPAT_VARIANT_SUN &&
          bldr_tgt_add_vpath_subst(t, name, cand.c_str()) != 0) {
        list_destroy(&dirs);
        return -1;
      }
      list_destroy(&dirs);
      return compare(cand.c_str());
    }
    list_destroy(&dirs);
  }
  if (!r || (r->tgt_status == BLDR_CM_TGT_ST_REUSED && bldr_tgt_has_non_empty_script(r))) {
    MF_MSG(IMSG_ERROR, kProg, TGT_CAT, 3, dep);
    return -1;
  }
  return 1;
}

}  // namespace

int bldr_tgt_time_check(bldr_tgt_rec_t* r, const char* name, bldr_tgt_table_t* t,
                        mf_tgt_table_t* mft) {
  auto fail = [&]() {
    r->tgt_status = BLDR_CM_TGT_ST_LOOKUP_PENDING;
    return -1;
  };
  std::string pn = r->act_pn;
  if (pn.size() >= 1024) {
    MF_MSG(IMSG_ERROR, kProg, TGT_CAT, 14, pn.c_str());
    return fail();
  }
  int64_t tgt_time = 0;
  bool exists = false;
  const list_handle_t slinks = patt(BLDR_OPTS_PATT_NO_CONFIG_MATCH_SLINKS);
  int st = get_dtm(t, pn, &tgt_time, slinks);
  if (st == 0) {
    exists = true;
    if (trace(2))
      imsg_print_shared(IMSG_OUTPUT, kProg, TGT_CAT, 1, pn.c_str(), ctime_text(tgt_time).c_str());
  } else if (st == MF_ST_NOT_FOUND) {
    list_handle_t dirs = is_abs(pn) ? nullptr : mf_tgt_search_list(mft, pn.c_str());
    for (size_t i = 0; i < list_count(dirs) && !exists; ++i) {
      const char* dir = static_cast<const char*>(list_nth(dirs, i));
      std::string cand = join(dir, r->act_pn);
      if (cand.size() >= 1024) {
        MF_MSG(IMSG_ERROR, kProg, TGT_CAT, 13, dir, r->act_pn.c_str());
        list_destroy(&dirs);
        return fail();
      }
      st = get_dtm(t, cand, &tgt_time, slinks);
      if (st == MF_ST_NOT_FOUND) continue;
      if (st != 0) {
        list_destroy(&dirs);
        return fail();
      }
      exists = true;
      if (trace(2))
        imsg_print_shared(IMSG_OUTPUT, kProg, TGT_CAT, 15, cand.c_str(), r->act_pn.c_str(),
                          ctime_text(tgt_time).c_str());
      mf_compat_variant_t v = mf_tgt_table_variant(mft);
      if (MF_GNUMAKE_VARIANT(v)) {
        r->act_pn = cand;
      } else if (v == MF_COMPAT_VARIANT_SUN &&
                 bldr_tgt_add_vpath_subst(t, r->act_pn.c_str(), cand.c_str()) != 0) {
        list_destroy(&dirs);
        return fail();
      }
    }
    list_destroy(&dirs);
    if (!exists && ((r->has_script && trace(1)) || trace(3)))
      imsg_print_shared(IMSG_OUTPUT, kProg, TGT_CAT, 7, name);
  } else {
    return fail();
  }
  mf_tgt_ent_t* e = r->entry;
  if (!e) {
    MF_INT_ERROR(kProg, _bldr_control_mmake_msg_table_adr(), 3, name);
    pfm_panic(__FILE__, __LINE__);
  }
  bool any_ood = false;
  size_t last_ood = 0;
  int last_c = 0;
  list_handle_t dir_patts = patt(BLDR_OPTS_PATT_DIR_IGNORED);
  for (int c = mf_tgt_next_instance(mft, e, 0); c != 0; c = mf_tgt_next_instance(mft, e, c)) {
    bldr_tgt_inst_info_t info;
    bool ood = !exists;
    std::vector<const char*> changed;
    list_handle_t deps = mf_tgt_get_dep_list(mft, e, c);
    // The script's dependency list is built only for an instance that is
    // out of date: an up-to-date make never needs it.
    last_c = c;
    bool whole = false;
    if (deps) {
      for (size_t i = 0; i < list_count_inl(deps); ++i) {
        const char* d = static_cast<const char*>(list_nth_inl(deps, i));
        // With no directory patterns no name is ignored: the call is left out.
        if ((list_count_inl(dir_patts) != 0 || !d) &&
            bldr_utl_lookup_should_ignore_tgt_if_dir(d, dir_patts))
          continue;
        if (bldr_is_order_only_fast(d)) break;
        bool arch = false;
        int cmp = cmp_dep(t, mft, tgt_time, d, !exists, &arch, slinks);
        if (cmp < 0) return fail();
        if (cmp == 0) continue;
        ood = true;
        if (exists && ((r->has_script && trace(1)) || trace(3)))
          imsg_print_shared(IMSG_OUTPUT, kProg, TGT_CAT, 2, name, d);
        if (arch) {
          whole = true;
          break;
        }
        changed.push_back(d);
      }
    } else if (mf_tgt_mult_instances_valid(mft, e)) {
      ood = true;
      if (exists && ((r->has_script && trace(1)) || trace(3)))
        imsg_print_shared(IMSG_OUTPUT, kProg, TGT_CAT, 8, name);
    }
    last_ood = changed.size();
    if (!ood && !whole) continue;
    list_handle_t sdl = mf_tgt_get_script_dep_list(mft, e, c);
    if (whole) {
      changed.clear();
      for (size_t i = 0; i < list_count(sdl); ++i)
        changed.push_back(static_cast<const char*>(list_nth(sdl, i)));
      last_ood = changed.size();
    }
    if (!ood) continue;
    any_ood = true;
    info.deps = deps;
    info.primary = mf_tgt_get_imp_dep(mft, e, c);
    info.changed = changed;
    info.changed_set = true;
    info.script_deps = sdl;
    info.tgt_base_pname = mf_tgt_get_tgt_base_pname(mft, e, c);
    info.bld_script = mf_tgt_get_bld_script(mft, e, c);
    info.bogus_deps = mf_tgt_get_bogus_dep_list(mft, e, c);
    info.member_name = mf_tgt_get_member_name(mft, e, c);
    info.inst_flags = mf_tgt_get_inst_flags(mft, e, c);
    r->insts.push_back(info);
  }
  if (!any_ood) {
    r->tgt_status = BLDR_CM_TGT_ST_REUSED;
  } else {
    size_t last_sdl = list_count(mf_tgt_get_script_dep_list(mft, e, last_c));
    r->tgt_status = last_sdl == last_ood ? BLDR_CM_TGT_ST_CANT_REUSE : BLDR_CM_TGT_ST_DEP_MISMATCH;
  }
  return r->tgt_status;
}
