// bldr_tgt.cpp - the target records of one make: each target's status, the
// rule instances that count, the scripts computed for its rebuild and the
// lines it defers to the end of the make; the lookup, the rebuild, the
// claims of the build control and the epilog.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bldr_cm_int.h"
#include "bldr_int.h"
#include "mf_tgt_int.h"
#include "mmake/bldr_utl.h"
#include "ks/wild.h"

namespace {

const char kProg[] = "bldr_tgt";

const char* const kBldrTgt[] = {
    "Date/time of last modification for dependency \"%s\" is: %s\n",
    "Date/time of last modification for target \"%s\" is: %s\n",
    "\"%s\" is out-of-date with \"%s\".\n",
    " Don't know how to make \"%s\". Stop.\n",
    "Unable to compute actual build script for \"%s\"\n",
    "Unable to determine modification time for dependency \"%s\"\n",
    "Must rebuild \"%s\" - due to rebuild of subtarget \"%s\"\n",
    "No candidate in current view for \"%s\"\n",
    "No dependencies for instance of target \"%s\".\n",
    "Rebuild info not initialized for \"%s\".\n",
    "",
    "Successfully rebuilt \"%s\"\n\n",
    "Name conflict between epilog target \"%s\" and a user-defined target with the same name?\n",
    "Concatenation of search directory \"%s\" and target pathname \"%s\" exceeds implementation "
    "limit\n",
    "Target pathname \"%s\" exceeds implementation limit\n",
    "Found candidate \"%s\" for target \"%s\", modification time is: %s\n",
};

#define TGT_CAT (_bldr_tgt_mmake_msg_table_adr())

bool trace(int level) {
  return mf_trace_gate_fast(kProg, level);
}

void free_script(list_handle_t* s) {
  if (*s) bldr_script_free(s, MF_AREA_HEAP);
}

void free_deferred(bldr_tgt_rec_t* r) {
  for (size_t i = 0; i < list_count_inl(r->deferred); ++i) {
    auto d = static_cast<list_handle_t>(list_nth_inl(r->deferred, i));
    bldr_script_free_lines(&d, MF_AREA_HEAP);
  }
  list_destroy(&r->deferred);
}

// The record's deferred lines go to the epilog, in their order.
void defer_to_epilog(bldr_tgt_table_t* t, bldr_tgt_rec_t* r) {
  for (size_t i = 0; i < list_count_inl(r->deferred); ++i)
    t->epilog_lines.push_back(static_cast<list_handle_t>(list_nth_inl(r->deferred, i)));
  list_destroy(&r->deferred);
}

void free_scripts(bldr_tgt_rec_t* r) {
  if (r->lookup_script == r->rbld_script) r->lookup_script = nullptr;
  free_script(&r->rbld_script);
  free_script(&r->lookup_script);
}

void fill_from_model(bldr_tgt_table_t* t, bldr_tgt_rec_t* r, const char* name) {
  mf_tgt_ent_t* e = r->entry;
  r->is_archive = mf_tgt_is_archive(t->mft, e) != 0;
  r->has_script = mf_tgt_has_script(t->mft, e) != 0;
  if (r->act_pn.empty()) {
    const char* a = mf_tgt_act_pn(t->mft, e);
    r->act_pn = a && !r->is_archive ? a : name;
  }
  r->tgt_attrs = bldr_opts_current ? bldr_opts_get_tgt_attrs(bldr_opts_current, name) : 0;
  if (mf_tgt_is_phony(e)) r->tgt_attrs |= BLDR_OPTS_TGT_ATTR_PHONY;
}

mf_tgt_ent_t* entry_of(bldr_tgt_table_t* t, const char* name, bldr_tgt_rec_t* r) {
  if (r && r->entry) return r->entry;
  mf_tgt_ent_t* e = mf_tgt_lookup(t->mft, name);
  if (!e) e = mf_tgt_fetch_tgt_handle(name);
  return e;
}

void take_all_whole(bldr_tgt_table_t* t, bldr_tgt_rec_t* r, const char* name) {
  mf_tgt_ent_t* e = r->entry;
  int c = mf_tgt_next_instance(t->mft, e, 0);
  if (c == 0) {
    MF_INT_ERROR(kProg, _bldr_control_mmake_msg_table_adr(), 2, name);
    pfm_panic(__FILE__, __LINE__);
  }
  r->insts.clear();
  if (r->insts.capacity() == 0) r->insts.swap(t->spare_insts);
  for (; c != 0; c = mf_tgt_next_instance(t->mft, e, c)) {
    bldr_tgt_inst_info_t info;
    info.deps = mf_tgt_get_dep_list(t->mft, e, c);
    info.primary = mf_tgt_get_imp_dep(t->mft, e, c);
    // Every script dependency is out of date: no narrower list is set, and
    // the script takes them as they stand.
    info.script_deps = mf_tgt_get_script_dep_list(t->mft, e, c);
    info.tgt_base_pname = mf_tgt_get_tgt_base_pname(t->mft, e, c);
    info.bld_script = mf_tgt_get_bld_script(t->mft, e, c);
    info.bogus_deps = mf_tgt_get_bogus_dep_list(t->mft, e, c);
    info.member_name = mf_tgt_get_member_name(t->mft, e, c);
    info.inst_flags = mf_tgt_get_inst_flags(t->mft, e, c);
    r->insts.push_back(std::move(info));
  }
}

// Computes the rebuild script (the only one without configuration lookup).
int compute_rbld_script(bldr_tgt_table_t* t, bldr_tgt_rec_t* r, const char* name) {
  (void)t;
  if (r->rbld_done) return 0;
  for (bldr_tgt_inst_info_t& in : r->insts) {
    if (!in.bld_script) continue;
    // Out of date are the script's dependencies themselves unless a time
    // check or a rebuild over changed ones narrowed them: that list is
    // lent as it stands, and only a narrower one is made.
    bool whole = in.script_deps != nullptr;
    if (whole && in.changed_set) {
      whole = in.changed.size() == list_count_inl(in.script_deps);
      for (size_t i = 0; whole && i < in.changed.size(); ++i)
        whole = in.changed[i] == list_nth_inl(in.script_deps, i);
    }
    list_handle_t made = nullptr;
    if (!whole) {
      made = list_create(nullptr, 0);
      if (in.changed_set) {
        for (const char* c : in.changed) list_append(made, const_cast<char*>(c));
      } else {
        for (size_t i = 0; i < list_count_inl(in.script_deps); ++i)
          list_append(made, list_nth_inl(in.script_deps, i));
      }
    }
    list_handle_t actual = nullptr, deferred = nullptr;
    int st = bldr_script_compute_actual(in.bld_script, r->act_pn.c_str(), in.primary,
                                        whole ? in.script_deps : made, in.script_deps,
                                        in.bogus_deps, in.member_name, in.inst_flags, MF_AREA_HEAP,
                                        nullptr, in.tgt_base_pname, &actual, &deferred);
    list_destroy(&made);
    if (st != 0) {
      MF_MSG(IMSG_ERROR, kProg, TGT_CAT, 4, name);
      return MF_ST_ERROR;
    }
    if (actual) {
      if (!r->rbld_script) r->rbld_script = bldr_script_new_list();
      list_append(r->rbld_script, actual);
    }
    if (deferred) {
      if (!r->deferred) r->deferred = bldr_script_new_list();
      list_append(r->deferred, deferred);
    }
  }
  r->rbld_done = true;
  return 0;
}

// An incremental target whose previous derived object mismatched rebuilds
// with an out-of-date macro of only the dependencies that changed; the
// whole script (the lookup's) is what its record keeps.
int rebuild_over_changed(bldr_tgt_table_t* t, bldr_tgt_rec_t* r, const char* name) {
  std::vector<std::vector<std::string>> changed;
  if (!bldr_cm_changed_deps(t->cm, name, &changed) || changed.size() != r->insts.size()) return 0;
  for (size_t k = 0; k < r->insts.size(); ++k) {
    bldr_tgt_inst_info_t& in = r->insts[k];
    in.changed.clear();
    for (size_t i = 0; i < list_count_inl(in.script_deps); ++i) {
      const char* d = static_cast<const char*>(list_nth_inl(in.script_deps, i));
      for (const std::string& c : changed[k])
        if (d && c == d) {
          in.changed.push_back(d);
          break;
        }
    }
    in.changed_set = true;
  }
  if (r->lookup_script && r->lookup_script != r->rbld_script) free_script(&r->lookup_script);
  r->lookup_script = r->rbld_script;
  r->rbld_script = nullptr;
  r->rbld_done = false;
  // The scripts are computed again: so are the lines they defer.
  free_deferred(r);
  if (compute_rbld_script(t, r, name) != 0) return MF_ST_ERROR;
  return bldr_cm_set_recorded_script(t->cm, name, r->lookup_script);
}

const char* shell_flags(mf_compat_variant_t v) {
  const char* f = mf_getenv("TVANE_SHELL_FLAGS");
  if (!f) f = mf_getenv("TOLVANE_BLD_SHELL_FLAGS");
  if (f) return f;
  if (MF_GNUMAKE_VARIANT(v)) return "";
  return nullptr;
}

// Automatic checkout (-c) of a target's loaded versions before a rebuild,
// and with TVANE_AUTO_DO_CI the checkin of what it built or winked in.
bool auto_co() {
  bldr_command_handle_t* o = bldr_command_handle;
  return o && o->auto_do_checkout && !o->no_execute;
}
list_handle_t cotargets_of(bldr_tgt_table_t* t, const char* name) {
  list_handle_t cotargets = nullptr;
  if (!t->mft || !mf_tgt_has_cotargets(t->mft, name, &cotargets)) return nullptr;
  return cotargets;
}
void auto_checkouts(bldr_tgt_table_t* t, const char* name) {
  bldr_cm_files_change();
  if (auto_co())
    bldr_utl_require_auto_do_checkouts(mf_trace_gate_fast("bld/bldr_tgt", 1), name,
                                       cotargets_of(t, name));
}
void auto_checkins(bldr_tgt_table_t* t, const char* name) {
  bldr_cm_files_change();
  if (auto_co() && bldr_command_handle->auto_do_checkin)
    bldr_utl_require_auto_do_checkins(nullptr, mf_trace_gate_fast("bld/bldr_tgt", 1), name,
                                      cotargets_of(t, name));
}

int run_rebuild(bldr_tgt_table_t* t, bldr_tgt_rec_t* r, const char* name, list_handle_t script,
                int no_execute) {
  bldr_command_handle_t* o = bldr_command_handle;
  bldr_cm_files_change();
  if (!no_execute && t->stat) mf_stat_invalidate(t->stat);
  char shell[1024];
  list_handle_t mand = nullptr, cond = nullptr;
  if (bldr_exec_tgt_info(name, sizeof shell, shell, &mand, &cond) != 0) return MF_ST_ERROR;
  const char* flags =
      o && o->sgipmake ? nullptr
                       : shell_flags(static_cast<mf_compat_variant_t>(o ? o->compat_variant : 0));
  // The lists belong to the options store.
  if (bldr_cm_define_tgt(t->cm, name, script) != 0) return MF_ST_ERROR;
  (void)r;
  if (!no_execute) auto_checkouts(t, name);
  int st = bldr_cm_rbld_tgt(t->cm, name, script, no_execute, cond, mand, shell, flags,
                            o ? o->gnu_like : 0);
  if (!no_execute && (st == BLDR_CM_TGT_ST_REBUILT || st == BLDR_CM_TGT_ST_WINKED_IN))
    auto_checkins(t, name);
  return st;
}

}  // namespace

const imsg_catalog_t* _bldr_tgt_mmake_msg_table_adr(void) {
  static const imsg_catalog_t c = {
      "mmake_bin", "bld/bldr_tgt", 108, static_cast<uint16_t>(sizeof kBldrTgt / sizeof kBldrTgt[0]),
      kBldrTgt,    nullptr};
  return &c;
}

// The model's names are entered from C strings: a number's text, its C
// string and the name a record is made for are one and the same.
size_t bldr_tgt_recs_t::number(const char* name, bool* known) const {
  *known = false;
  if (!mft_) return MfStrtab::npos;
  const size_t num = mft_->names.find_stored(name);
  *known = num != MfStrtab::npos && (num < by_num_.size() ? by_num_[num] != nullptr : false);
  return num;
}

bldr_tgt_rec_t* bldr_tgt_recs_t::find(const char* name) {
  bool known = false;
  if (const size_t num = number(name, &known); num != MfStrtab::npos) {
    if (known) return &by_num_[num]->second;
    if (unnumbered_ == 0) return nullptr;
  }
  auto it = map_.find(std::string_view(name));
  return it == map_.end() ? nullptr : &it->second;
}

bldr_tgt_recs_t::map_t::value_type& bldr_tgt_recs_t::get(const char* name, bool* fresh) {
  bool known = false;
  size_t num = number(name, &known);
  if (fresh) *fresh = false;
  if (known) return *by_num_[num];
  auto [it, made] = map_.try_emplace(name);
  if (!made) return *it;
  if (fresh) *fresh = true;
  if (num == MfStrtab::npos && mft_) num = mft_->names.find(name);
  if (num == MfStrtab::npos) {
    ++unnumbered_;
  } else {
    if (num >= by_num_.size()) by_num_.resize(std::max(num + 1, mft_->names.size()), nullptr);
    by_num_[num] = &*it;
  }
  return *it;
}

bldr_tgt_table_t* bldr_tgt_init(mf_tgt_table_t* mft, mf_stat_cache_t* stat) {
  auto* t = new bldr_tgt_table_t(mft);
  t->stat = stat;
  uint32_t flags = 0;
  bldr_command_handle_t* o = bldr_command_handle;
  if (o && o->compat_variant == MF_COMPAT_VARIANT_SUN) flags |= 0x800;
  // The session flags of the options that steer configuration lookup.
  if (o && o->m_switch) flags |= 0x1;
  if (bldr_lookup_objects_only) flags |= 0x2;
  if (o && o->view_only_lookup) flags |= 0x4;
  if (o && o->no_execute) flags |= 0x10;
  if (bldr_sibs_affect_reuse) flags |= 0x1000;
  if (o && o->auto_do_checkout) flags |= 0x4000;
  if (o && o->auto_do_checkout && o->auto_do_checkin) flags |= 0x8000;
  t->cm = bldr_cm_init(flags);
  if (o) {
    bldr_cm_set_makefiles_list(t->cm, o->makefiles_read);
    bldr_cm_set_makefiles_affect_reuse(t->cm, o->makefiles_affect_reuse);
  }
  return t;
}

void bldr_tgt_term(bldr_tgt_table_t* t, bool leave) {
  if (!t) return;
  pfm_inhibit();
  bldr_cm_term_leaving(t->cm, leave);
  if (leave) {
    pfm_enable();
    return;
  }
  for (auto& [name, r] : t->recs) {
    free_scripts(&r);
    free_deferred(&r);
  }
  delete t;
  pfm_enable();
}

void bldr_tgt_note_entry(bldr_tgt_table_t* t, const char* name, mf_tgt_ent_t* entry) {
  bldr_tgt_rec_t& r = t->recs.get(name).second;
  if (!r.entry) r.entry = entry;
}

bldr_cm_sess_t* bldr_tgt_get_cm_handle(bldr_tgt_table_t* t) {
  return t ? t->cm : nullptr;
}

bldr_tgt_rec_t* bldr_tgt_get_tgt_handle(bldr_tgt_table_t* t, const char* name) {
  return t->recs.find(name);
}

int bldr_tgt_check_tgt_status(bldr_tgt_table_t* t, const char* name) {
  if (bldr_tgt_rec_t* r = t->recs.find(name)) return r->tgt_status;
  return t->recs.get(name).second.tgt_status;
}

int bldr_tgt_set_tgt_status(bldr_tgt_rec_t* r, int status, int expected, int force) {
  PFM_ASSERT(r != nullptr && status >= -4 && status <= 9);
  if (trace(3))
    imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, "Current tgt_status: %d\n", r->tgt_status);
  if (force || r->tgt_status == expected) {
    r->tgt_status = status;
    if (trace(3))
      imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, "Set new tgt_status: %d\n", status);
    return 0;
  }
  return MF_ST_ERROR;
}

int bldr_tgt_has_non_empty_script(const bldr_tgt_rec_t* r) {
  for (size_t i = 0; i < list_count_inl(r->rbld_script); ++i) {
    auto inst = static_cast<list_handle_t>(list_nth_inl(r->rbld_script, i));
    auto* first = static_cast<bldr_script_line_t*>(list_first(inst));
    if (first && first->text && *first->text) return 1;
  }
  return r->no_script ? 0 : 1;
}

int bldr_tgt_is_null_rbld_tgt(bldr_tgt_table_t* t, const char* name) {
  bldr_tgt_rec_t* r = bldr_tgt_get_tgt_handle(t, name);
  return r && r->rbld_done && !r->rbld_script ? 1 : 0;
}

int bldr_tgt_add_vpath_subst(bldr_tgt_table_t* t, const char* mf_name, const char* found) {
  return bldr_cm_add_vpath_subst(t->cm, mf_name, found);
}

int bldr_tgt_lookup_tgt(bldr_tgt_table_t* t, mf_tgt_table_t* mft, const char* name, int is_goal) {
  // The record's key stays where it is until the table (and its session)
  // goes: the session may keep it by address.
  auto* rec = &t->recs.get(name);
  bldr_tgt_rec_t& r = rec->second;
  if (r.tgt_status != BLDR_CM_TGT_ST_LOOKUP_PENDING) {
    if (bldr_needs_rebuild(r.tgt_status) && compute_rbld_script(t, &r, name) != 0) return -1;
    return r.tgt_status;
  }
  r.entry = entry_of(t, name, &r);
  if (!r.entry) {
    MF_INT_ERROR(kProg, _bldr_control_mmake_msg_table_adr(), 3, name);
    pfm_panic(__FILE__, __LINE__);
  }
  fill_from_model(t, &r, name);
  int possible = 0;
  if (bldr_cm_register_kept_tgt(t->cm, rec->first.c_str(), r.act_pn.c_str(), &possible) != 0) {
    r.tgt_status = BLDR_CM_TGT_ST_LOOKUP_PENDING;
    return -1;
  }
  bldr_command_handle_t* o = bldr_command_handle;
  int outcome;
  if ((o && o->unconditional) || (o && o->unconditional_goals && is_goal) ||
      (r.tgt_attrs & BLDR_OPTS_TGT_ATTR_PHONY)) {
    take_all_whole(t, &r, name);
    outcome = BLDR_CM_TGT_ST_CANT_REUSE;
  } else if (possible && !r.is_archive && mf_tgt_next_instance(t->mft, r.entry, 0) != 0) {
    // In a view the configuration records decide: the script is computed
    // first, as the lookup compares it with the recorded one.
    take_all_whole(t, &r, name);
    if (compute_rbld_script(t, &r, name) != 0 ||
        bldr_cm_define_tgt(t->cm, name, r.rbld_script) != 0) {
      r.tgt_status = BLDR_CM_TGT_ST_LOOKUP_PENDING;
      return -1;
    }
    std::vector<std::string> deps = bldr_cm_spare_deps(t->cm);
    size_t named = 0;
    for (const bldr_tgt_inst_info_t& in : r.insts)
      named += (in.primary ? 1 : 0) + list_count_inl(in.deps);
    deps.reserve(named);
    for (const bldr_tgt_inst_info_t& in : r.insts) {
      if (in.primary) deps.push_back(in.primary);
      // Order-only dependencies (after "|") take no part in reuse.
      for (size_t i = 0; i < list_count_inl(in.deps); ++i) {
        const char* d = static_cast<const char*>(list_nth_inl(in.deps, i));
        if (d && std::strcmp(d, "|") == 0) break;
        if (d) deps.push_back(d);
      }
    }
    uint32_t attrs = r.tgt_attrs;
    list_handle_t incr = bldr_opts_current
                             ? bldr_opts_get_patt_list(bldr_opts_current, BLDR_OPTS_PATT_INCR_TGT)
                             : nullptr;
    if (incr && list_count_inl(incr) && fileutl_patt_list_match(incr, r.act_pn.c_str()))
      attrs |= 0x4;
    bldr_cm_set_tgt_deps(t->cm, name, std::move(deps), attrs);
    // Each rule instance's script dependencies matter only to an incremental
    // target, whose changed ones its rebuild runs over.
    if (attrs & 0x4) {
      std::vector<std::vector<std::string>> groups;
      groups.reserve(r.insts.size());
      for (const bldr_tgt_inst_info_t& in : r.insts) {
        groups.emplace_back().reserve(list_count_inl(in.script_deps));
        for (size_t i = 0; i < list_count_inl(in.script_deps); ++i) {
          const char* d = static_cast<const char*>(list_nth_inl(in.script_deps, i));
          if (d && std::strcmp(d, "|") == 0) break;
          if (d) groups.back().push_back(d);
        }
      }
      bldr_cm_set_tgt_dep_groups(t->cm, name, std::move(groups));
    }
    outcome = bldr_cm_lookup_tgt(t->cm, name, cotargets_of(t, name));
    if (outcome == BLDR_CM_TGT_ST_WINKED_IN) auto_checkins(t, name);
    // A target kept as it is is neither looked up nor rebuilt again here.
    if (outcome >= 0 && !bldr_needs_rebuild(outcome)) bldr_cm_drop_tgt_deps(t->cm, name);
    if (outcome == BLDR_CM_TGT_ST_DEP_MISMATCH && (attrs & 0x4) &&
        rebuild_over_changed(t, &r, name) != 0) {
      r.tgt_status = BLDR_CM_TGT_ST_LOOKUP_PENDING;
      return -1;
    }
  } else {
    // No view gives no configuration lookup: modification times decide.
    outcome = bldr_tgt_time_check(&r, name, t, mft);
  }
  if (outcome < 0) {
    r.tgt_status = BLDR_CM_TGT_ST_LOOKUP_PENDING;
    return -1;
  }
  r.tgt_status = outcome;
  if (bldr_needs_rebuild(outcome) && compute_rbld_script(t, &r, name) != 0) return -1;
  return outcome;
}

int bldr_tgt_rbld_tgt(bldr_tgt_table_t* t, mf_tgt_table_t* mft, const char* name) {
  bldr_tgt_rec_t* r = bldr_tgt_get_tgt_handle(t, name);
  if (!r || !bldr_needs_rebuild(r->tgt_status) || !r->rbld_done) {
    MF_INT_ERROR(kProg, TGT_CAT, 9, name);
    if (r) r->tgt_status = BLDR_CM_TGT_ST_ERROR;
    return -1;
  }
  bldr_command_handle_t* o = bldr_command_handle;
  int no_exec = o && o->no_execute && !mf_tgt_is_recurs_make(mft, name);
  int st = BLDR_CM_TGT_ST_REBUILT;
  if (r->rbld_script) st = run_rebuild(t, r, name, r->rbld_script, no_exec);
  if (st == BLDR_CM_TGT_ST_REBUILT || st == BLDR_CM_TGT_ST_WINKED_IN) {
    if (trace(3) && !(o && o->no_execute)) imsg_print_shared(IMSG_OUTPUT, kProg, TGT_CAT, 11, name);
    r->tgt_status = st;
    defer_to_epilog(t, r);
    return st;
  }
  if (st == BLDR_CM_TGT_ST_REBUILD_FAILED) {
    r->tgt_status = st;
    return st;
  }
  r->tgt_status = BLDR_CM_TGT_ST_ERROR;
  return -1;
}

// A started rebuild runs on an executor and is collected by
// bldr_tgt_chk_rblds; under no-execute it finishes at once.
int bldr_tgt_start_rbld_tgt(bldr_tgt_table_t* t, mf_tgt_table_t* mft, const char* name,
                            list_handle_t mactabs, void (*done_cb)(void*), void* done_cb_data,
                            int* failed) {
  *failed = 0;
  bldr_tgt_rec_t* r = bldr_tgt_get_tgt_handle(t, name);
  if (!r) {
    MF_INT_ERROR(kProg, TGT_CAT, 9, name);
    return -1;
  }
  if (!bldr_needs_rebuild(r->tgt_status)) {
    list_handle_t cot = nullptr;
    if (mf_tgt_has_cotargets(mft, name, &cot)) {
      list_destroy(&cot);
      if (r->tgt_status == BLDR_CM_TGT_ST_REBUILT || r->tgt_status == BLDR_CM_TGT_ST_WINKED_IN) {
        r->tgt_status = BLDR_CM_TGT_ST_REBUILT;
        return 1;
      }
    }
    MF_INT_ERROR(kProg, TGT_CAT, 9, name);
    r->tgt_status = BLDR_CM_TGT_ST_REBUILD_FAILED;
    return -1;
  }
  if (!r->rbld_done) {
    MF_INT_ERROR(kProg, TGT_CAT, 9, name);
    r->tgt_status = BLDR_CM_TGT_ST_REBUILD_FAILED;
    return -1;
  }
  auto finished = [&](int st) {
    r->tgt_status = st;
    defer_to_epilog(t, r);
  };
  if (!r->rbld_script) {  // nothing to run
    finished(BLDR_CM_TGT_ST_REBUILT);
    return 1;
  }
  // An executor records the script it runs: an incremental target runs its
  // whole script there, so that its record stays the one a lookup compares.
  list_handle_t script = r->lookup_script ? r->lookup_script : r->rbld_script;
  bldr_command_handle_t* o = bldr_command_handle;
  int no_exec = o && o->no_execute && !mf_tgt_is_recurs_make(mft, name);
  bldr_cm_files_change();
  if (!no_exec && t->stat) mf_stat_invalidate(t->stat);
  char shell[1024];
  list_handle_t mand = nullptr, cond = nullptr;
  const char* flags =
      o && o->sgipmake ? nullptr
                       : shell_flags(static_cast<mf_compat_variant_t>(o ? o->compat_variant : 0));
  if (bldr_exec_tgt_info(name, sizeof shell, shell, &mand, &cond) != 0 ||
      bldr_cm_define_tgt(t->cm, name, script) != 0) {
    r->tgt_status = BLDR_CM_TGT_ST_REBUILD_FAILED;
    return -1;
  }
  if (!no_exec) auto_checkouts(t, name);
  int rc = bldr_cm_start_rbld_tgt(t->cm, name, script, mactabs, no_exec, cond, mand, shell, flags,
                                  done_cb, done_cb_data, o ? o->gnu_like : 0, failed);
  if (rc == 0) return 0;
  if (rc < 0) {
    r->tgt_status = BLDR_CM_TGT_ST_REBUILD_FAILED;
    return -1;
  }
  if (*failed) {
    r->tgt_status = BLDR_CM_TGT_ST_REBUILD_FAILED;
    return rc;
  }
  finished(BLDR_CM_TGT_ST_REBUILT);
  return 1;
}

int bldr_tgt_chk_rblds(bldr_tgt_table_t* t, std::string* name, int* failed) {
  *failed = 0;
  const char* n = nullptr;
  int reused = 0;
  int r = bldr_cm_chk_rbld(t->cm, &n, failed, &reused);
  if (r < 1) return r;
  *name = n;
  bldr_tgt_rec_t* rec = bldr_tgt_get_tgt_handle(t, n);
  if (!rec || !bldr_needs_rebuild(rec->tgt_status)) {
    MF_INT_ERROR(kProg, TGT_CAT, 9, n);
    return -1;
  }
  bldr_cm_files_change();
  if (t->stat) mf_stat_invalidate(t->stat);  // the executor changed files
  if (*failed) {
    rec->tgt_status = BLDR_CM_TGT_ST_REBUILD_FAILED;
  } else {
    if (trace(3)) imsg_print_shared(IMSG_TRACE, kProg, TGT_CAT, 11, n);
    rec->tgt_status = reused ? BLDR_CM_TGT_ST_WINKED_IN : BLDR_CM_TGT_ST_REBUILT;
    auto_checkins(t, n);
  }
  defer_to_epilog(t, rec);
  return r;
}

int bldr_tgt_claim_tgt_was_reused(bldr_tgt_table_t* t, mf_tgt_table_t* mft, const char* name) {
  (void)mft;
  bool fresh = false;
  auto* it = &t->recs.get(name, &fresh);
  if (fresh) {
    if (trace(4))
      imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, "Creating a hash entry for target : %s.\n",
                        name);
    it->second.act_pn = name;
    int possible = 0;
    int st = bldr_cm_register_tgt(t->cm, name, name, &possible);
    if (st != 0) return st;
  }
  if (trace(4))
    imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1,
                      "Forcing the state of the target : %s to be \"reused\".\n", name);
  it->second.tgt_status = BLDR_CM_TGT_ST_REUSED;
  return 0;
}

int bldr_tgt_claim_cotarget_was_rebuilt(bldr_tgt_table_t* t, const char* name,
                                        const char* cotarget) {
  bldr_tgt_rec_t* r = bldr_tgt_get_tgt_handle(t, name);
  if (!r) return MF_ST_ERROR;
  int status = r->tgt_status;
  bool fresh = false;
  auto* it = &t->recs.get(cotarget, &fresh);
  if (fresh) {
    it->second.act_pn = cotarget;
    it->second.tgt_attrs = r->tgt_attrs;
    it->second.is_archive = r->is_archive;
    it->second.has_script = r->has_script;
    it->second.rbld_done = it->second.lookup_done = true;
  }
  it->second.tgt_status = status;
  return 0;
}

void bldr_tgt_release_transient_build_state(bldr_tgt_table_t* t, mf_tgt_table_t* mft,
                                            const char* name) {
  (void)mft;
  bldr_tgt_rec_t* r = bldr_tgt_get_tgt_handle(t, name);
  if (!r) {
    if (trace(3))
      imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1,
                        "release_transient_build_state: No target record for %s\n", name);
    return;
  }
  if (list_count_inl(r->rbld_script) == 0)
    r->no_script = true;
  else if (bldr_tgt_has_non_empty_script(r))
    r->no_script = false;
  // The record stays answerable: a released record with a script keeps
  // counting as one that has a non-empty script.
  bool had = r->rbld_script && bldr_tgt_has_non_empty_script(r);
  free_scripts(r);
  if (had) r->no_script = false;
  if (r->insts.capacity() != 0) {
    r->insts.clear();
    if (r->insts.capacity() > t->spare_insts.capacity()) t->spare_insts.swap(r->insts);
    std::vector<bldr_tgt_inst_info_t>().swap(r->insts);
  }
}

int bldr_tgt_process_epilog(bldr_tgt_table_t* t) {
  if (t->epilog_lines.empty()) return 0;
  if (bldr_tgt_rec_t* e = t->recs.find(".END");
      e && e->tgt_status != BLDR_CM_TGT_ST_LOOKUP_PENDING) {
    MF_MSG(IMSG_ERROR, kProg, TGT_CAT, 12, ".END");
    return MF_ST_ERROR;
  }
  bldr_tgt_rec_t& r = t->recs.get(".END").second;
  r.tgt_status = BLDR_CM_TGT_ST_CANT_REUSE;
  r.act_pn = ".END";
  r.rbld_done = r.lookup_done = true;
  list_handle_t script = list_create(nullptr, 0);
  for (list_handle_t l : t->epilog_lines) list_append(script, l);
  int possible = 0;
  if (bldr_cm_register_tgt(t->cm, ".END", ".END", &possible) != 0) {
    list_destroy(&script);
    return MF_ST_ERROR;
  }
  int st =
      run_rebuild(t, &r, ".END", script, bldr_command_handle ? bldr_command_handle->no_execute : 0);
  list_destroy(&script);
  for (list_handle_t& l : t->epilog_lines) bldr_script_free_lines(&l, MF_AREA_HEAP);
  t->epilog_lines.clear();
  if (st == BLDR_CM_TGT_ST_REBUILT || st == BLDR_CM_TGT_ST_WINKED_IN) {
    r.tgt_status = BLDR_CM_TGT_ST_REUSED;
    return 0;
  }
  r.tgt_status = BLDR_CM_TGT_ST_REBUILD_FAILED;
  return MF_ST_ERROR;
}
