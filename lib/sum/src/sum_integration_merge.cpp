// sum_integration_merge.cpp - the merge engine of an integration: which
// change-set versions go to the findmerge engine, in which order and how
// many passes, what each answer counts as, and the status the caller sees.
//
// Directories go first, in passes repeated while elements skipped as not
// visible keep changing in number (a parent merged in one pass makes its
// children visible in the next).  Files then go in one pass, or for
// command-line runs through do_merge_files: a check pass, checkouts in
// batches of 50, a first merge pass, and once per process the pass for
// elements of merge type user and never.  Every 100 elements the operation
// record is read again, so that another process's completion or cancel
// ends the loop.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sum/sum_context_merge.h"
#include "sum/sum_hashtab.h"
#include "sum/sum_integration.h"
#include "sum/sum_integration_merge.h"
#include "sum/sum_stg_area.h"
#include "sum/sum_trace.h"
#include "sum/sum_verctl.h"
#include "sum/sum_version.h"
#include "sum_int_error.h"
#include "sum_fault_point.h"
#include "vob/vob_ver.h"

namespace {

enum { MSG_SKIPPED_INVISIBLE = 118, MSG_DIR_CHECKOUT = 117 };
enum { kPathSize = 1024, kRecheckEvery = 100, kBatch = 50, kPending = 1000 };
// Merge kinds of element types.
enum { MERGETYPE_NEVER = 2, MERGETYPE_USER = 3 };
enum { MT_DIR_ELEMENT = 2 };

const imsg_catalog_t* cat() {
  return _sum_integration_sum_msg_table_adr();
}

// Kill point of the crash tests: "sum.integration.merge_loop", as soon as
// one element is merged, the rest of the loop still to do.
void merged_fault_point() {
  sum__fault_point("sum.integration.", "merge_loop");
}
// "sum.integration.merge_batch": a batch of file merges written, its
// arrows recorded, the rest of the loop still to do.
void batch_fault_point() {
  sum__fault_point("sum.integration.", "merge_batch");
}

// An element type's merge kind as a run of the file phase read it.
struct TypeMergeKind {
  vob_vob_h_t_struct* vob;
  uint32_t type;
  int kind;
};

// The merge kind of an element's type.  With kinds, each type's is read
// once: a run's files are of a few types, and kinds keeps those met so far.
int element_merge_kind(vob_vob_h_t_struct* vob, unsigned elem, int* kind,
                       std::vector<TypeMergeKind>* kinds) {
  uint32_t type = 0;
  int st = vob_obj_get_type(vob, elem, &type);
  if (st) return st;
  if (kinds)
    for (const TypeMergeKind& k : *kinds)
      if (k.vob == vob && k.type == type) {
        *kind = k.kind;
        return 0;
      }
  if ((st = vob_eltype_get_mergetype(vob, type, kind)) != 0) return st;
  if (kinds) kinds->push_back(TypeMergeKind{vob, type, *kind});
  return 0;
}

// A caller's hold of the commands' shared reads over a run of the engine's
// calls (none when off).
struct CommandReads {
  const bool on;
  explicit CommandReads(bool hold) : on(hold) {
    if (on) vob_ob_hold_command_reads(1);
  }
  ~CommandReads() {
    if (on) vob_ob_hold_command_reads(0);
  }
  CommandReads(const CommandReads&) = delete;
  CommandReads& operator=(const CommandReads&) = delete;
};

void skipped_warning(int n) {
  if (n > 0) imsg_print(IMSG_WARNING, cat(), MSG_SKIPPED_INVISIBLE, n);
}

// ---- the engine's table: no engine answers "failed" ----

int none_wkf(stg_area_t_struct*, const char*, const tbs_uuid_t&, const SUM_FcsetKey&, int, int, int,
             int, int, int* st, const cmd_findmerge_cb*, int* co, int* merge) {
  if (st) *st = 2;
  if (co) *co = 0;
  if (merge) *merge = 0;
  return 1001;
}
int none_needs(stg_area_t_struct*, const char*, const tbs_uuid_t&, const SUM_FcsetKey&,
               const cmd_findmerge_cb*, int* st, int* co, int* merge, uint32_t*, uint32_t*,
               uint32_t*, char*) {
  if (st) *st = 2;
  if (co) *co = 0;
  if (merge) *merge = 0;
  return 1001;
}
int none_merge(stg_area_t_struct*, const char*, const tbs_uuid_t&, const SUM_FcsetKey&, uint32_t,
               uint32_t, uint32_t, const char*, int, int, int, int, const cmd_findmerge_cb*,
               int* st) {
  if (st) *st = 2;
  return 1001;
}
int none_never(const SUM_FcsetKey&, const char*, const cmd_findmerge_cb*, int*) {
  return 0;
}
int none_checkouts(stg_area_t_struct*, const tbs_uuid_t&, char (*)[1024], vob_vob_h_t_struct**,
                   const uint32_t*, const uint32_t*, int count, int, int, int* results) {
  for (int i = 0; i < count; i++)
    if (results[i] == kPending) results[i] = 1001;
  return 0;
}
void none_sort(SUM_FcsetKey*, int) {}
int none_batch_begin(const cmd_findmerge_cb*, int, int) {
  return 0;
}
int none_batch_end() {
  return 0;
}
int none_unheard(const cmd_findmerge_cb*) {
  return 0;
}

constexpr SUM_MergeSeam kNoEngine = {none_wkf,         none_needs,     none_merge,
                                     none_never,       none_checkouts, none_sort,
                                     none_batch_begin, none_batch_end, none_unheard};
SUM_MergeSeam g_engine = kNoEngine;

// Cleared by the first command-line file merge past its first pass; set
// again at the start of each rebase or deliver command run.
int g_user_merge_pass_enabled = 1;

}  // namespace

void sum_set_merge_seam(const SUM_MergeSeam* seam) {
  g_engine = kNoEngine;
  if (!seam) return;
  if (seam->wkf) g_engine.wkf = seam->wkf;
  if (seam->needs_co_merge) g_engine.needs_co_merge = seam->needs_co_merge;
  if (seam->merge) g_engine.merge = seam->merge;
  if (seam->report_never) g_engine.report_never = seam->report_never;
  if (seam->checkout_batch) g_engine.checkout_batch = seam->checkout_batch;
  if (seam->sort) g_engine.sort = seam->sort;
  if (seam->merge_batch_begin && seam->merge_batch_end) {
    g_engine.merge_batch_begin = seam->merge_batch_begin;
    g_engine.merge_batch_end = seam->merge_batch_end;
  }
  if (seam->unheard) g_engine.unheard = seam->unheard;
}

const SUM_MergeSeam& sum_merge_seam() {
  return g_engine;
}

void sum_integration_reset_user_merge_pass() {
  g_user_merge_pass_enabled = 1;
}
int sum_integration_user_merge_pass_enabled() {
  return g_user_merge_pass_enabled;
}

int sum_utl_sort_versions_by_mtype(SUM_VersionList& versions, SUM_FcsetKey* dirs, unsigned& ndirs,
                                   SUM_FcsetKey* files, unsigned& nfiles, SUM_ElementCB& element_cb,
                                   int& cancelled) {
  ndirs = nfiles = 0;
  cancelled = 0;
  const unsigned n = versions.length();
  for (unsigned i = 0; i < n; i++) {
    SUM_Element e;
    int st = versions[i].element(e);
    vob_mtype_t vmt = 0, emt = 0;
    if (st == 0) st = versions[i].metatype(vmt);
    if (st == 0) st = e.metatype(emt);
    if (st) return st;
    SUM_FcsetKey k{e.vob().handle(), e.dbid(), versions[i].dbid(), static_cast<int32_t>(vmt)};
    if (emt == MT_DIR_ELEMENT)
      dirs[ndirs++] = k;
    else
      files[nfiles++] = k;
    if (element_cb.invoke(e, static_cast<int>(i), static_cast<int>(n))) {
      cancelled = 1;
      return 0;
    }
  }
  if (ndirs) g_engine.sort(dirs, static_cast<int>(ndirs));
  if (nfiles) g_engine.sort(files, static_cast<int>(nfiles));
  return 0;
}

int SUM_Integration::check_every_hundred(unsigned index) {
  if (index % kRecheckEvery) return 0;
  return check_operation_pvar();
}

int SUM_Integration::check_mergetype(vob_vob_h_t_struct* vob, unsigned elem, int& disposition) {
  disposition = MERGE_FIRST_PASS;
  int kind = 0;
  if (int st = element_merge_kind(vob, elem, &kind, nullptr)) return st;
  if (kind == MERGETYPE_NEVER)
    disposition = MERGE_NEVER;
  else if (kind == MERGETYPE_USER)
    disposition = MERGE_USER;
  return 0;
}

int SUM_Integration::do_merge(cmd_findmerge_cb& cb, SUM_ElementCB& element_cb,
                              SUM_SortedVersionListCB& list_cb) {
  SUM_Trace t("SUM_Integration::do_merge", 3);
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  m_failed_dirs = m_deferred_merge_dirs = m_deferred_merge_files = 0;
  m_files_merged = m_dirs_merged = 0;
  int st = check_integration_activity();
  if (st) return st;

  SUM_VersionList versions;
  int cancelled = 0;
  if (versions_to_merge(versions, cancelled)) return record_status(st_unexpected);
  if (cancelled) return record_status(st_interrupted);
  if (versions.length() == 0) {
    m_status = st_nothing_to_merge;
    print_okmsg();
    m_status = st_ok;
    return 0;
  }
  // A killed run may have left checkouts it made but did not finish.
  if (m_version_control && take_over_checkouts(versions)) return record_status(st_file_co_failed);

  const unsigned n = versions.length();
  SUM_FcsetKeyArray dir_keys(n), file_keys(n);
  unsigned ndirs = 0, nfiles = 0;
  if (sum_utl_sort_versions_by_mtype(versions, dir_keys.keys(), ndirs, file_keys.keys(), nfiles,
                                     element_cb, cancelled))
    return record_status(st_unexpected);
  if (cancelled) return record_status(st_interrupted);
  if (list_cb.invoke(dir_keys.keys(), ndirs, file_keys.keys(), nfiles))
    return record_status(st_interrupted);
  // The containers the checkouts replace are removed while the merges go on.
  vob_litter_scope litter;
  for (unsigned i = 0; i < ndirs; i++) litter.add(dir_keys[i].vob);
  for (unsigned i = 0; i < nfiles; i++) litter.add(file_keys[i].vob);

  // The engine names the view by its tag; its identity is not read here.
  tbs_uuid_t view_id{};
  SUM_String tag_text;
  if (m_target_view.tag(tag_text, 0)) return record_status(st_unexpected);
  char tag[kPathSize] = "";
  snprintf(tag, sizeof tag, "%s", static_cast<const char*>(tag_text));
  SUM_StgArea area;
  int ok = 0, gmerge = 0;
  vob_option_t query = 0, serial = 0;
  merge_options(ok, gmerge, query, serial);
  const bool merge_old = getenv("TOLVANE_DO_MERGE_OLD") != nullptr;
  const bool cli_files = m_cli && !merge_old;

  // ---- directory passes ----
  int skipped = 0, previous_skipped = 0, work_needed = 0;
  for (int pass = 0;; pass++) {
    t.info(3, "Merging Directory Pass %d", pass);
    int pass_failed = 0;
    skipped = 0;
    for (unsigned i = 0; i < ndirs; i++) {
      if ((st = check_every_hundred(i)) != 0) return st;
      const SUM_FcsetKey& k = dir_keys[i];
      SUM_Vob vob(k.vob);
      if (vob.is_null()) return record_status(st_unexpected);
      SUM_Version ver(vob, k.ver);
      SUM_Element elem;
      if ((st = ver.element(elem)) != 0) return st;
      int fmu = 0, needs_co = 0, needs_merge = 0;
      if (g_engine.wkf(area, tag, view_id, k, 1, gmerge, ok, query, serial, &fmu, &cb, &needs_co,
                       &needs_merge)) {
        if (fmu == 1 || fmu == 2) {
          m_failed_dirs++;
          pass_failed = 1;
        } else if (fmu == 3) {
          return record_status(st_interrupted);
        } else if (fmu == 4) {
          skipped++;
        }
        continue;
      }
      if (!m_version_control) {
        if (needs_co || needs_merge) work_needed++;
        continue;
      }
      if (needs_co) {
        int stop = 0;
        if (elem.checkout(m_target_view, cb, stop)) {
          if (stop) return record_status(st_interrupted);
          m_failed_dirs++;
          pass_failed = 1;
          imsg_print(IMSG_ERROR, cat(), MSG_DIR_CHECKOUT, ver.any_name());
          continue;
        }
      }
      if (!needs_merge) continue;
      if (!needs_co) {
        int intact = 1, stop = 0;
        int vst = verify_checkout_to_intact(elem, cb, intact, stop);
        if (stop) return record_status(st_interrupted);
        if (vst || !intact) {
          m_failed_dirs++;
          pass_failed = 1;
          continue;
        }
      }
      if (g_engine.wkf(area, tag, view_id, k, 0, gmerge, ok, query, serial, &fmu, &cb, &needs_co,
                       &needs_merge) == 0) {
        m_dirs_merged++;
        merged_fault_point();
        continue;
      }
      t.info(3, "Merging directory failed fmu_status %d", fmu);
      if (fmu == 1 || fmu == 2) {
        m_failed_dirs++;
        pass_failed = 1;
      } else if (fmu == 3) {
        return record_status(st_interrupted);
      } else if (fmu == 5) {
        m_deferred_merge_dirs++;
      }
    }
    if (!m_version_control || pass_failed || skipped == 0 || skipped == previous_skipped) break;
    previous_skipped = skipped;
  }
  skipped_warning(skipped);

  if (!m_version_control && work_needed) {
    m_status = st_ok_97;
    return 0;
  }
  const bool dirs_bad = m_failed_dirs > 0 || m_deferred_merge_dirs > 0;
  if (dirs_bad && !m_skip) return record_status(st_dir_merge_failed);
  if (nfiles == 0) {
    if (dirs_bad) return record_status(st_dir_merge_failed);
    int vst = cli_files ? verify_checkouts(versions) : verify_checkouts();
    if (vst) return record_status(st_dir_co_failed);
    return set_status_ok();
  }
  if (cli_files)
    return do_merge_files(cb, &file_keys, nfiles, versions, area, tag, view_id, gmerge, ok, query,
                          serial);

  // ---- single-pass file merge ----
  SUM_HashTab<SUM_Version, int> disposition(32);
  SUM_VersionList file_versions;
  int invisible = 0, unexpected = 0, co_failed = 0, not_intact = 0, counted = 0;
  skipped = 0;
  work_needed = 0;
  for (unsigned i = 0; i < nfiles; i++) {
    if ((st = check_every_hundred(i)) != 0) return st;
    const SUM_FcsetKey& k = file_keys[i];
    SUM_Vob vob(k.vob);
    if (vob.is_null()) return record_status(st_unexpected);
    SUM_Version ver(vob, k.ver);
    file_versions.append(ver);
    SUM_Element elem;
    if ((st = ver.element(elem)) != 0) return st;
    disposition.enter(ver, MERGE_FIRST_PASS);
    int& d = *disposition.lookup(ver);
    int fmu = 0, needs_co = 0, needs_merge = 0;
    if (g_engine.wkf(area, tag, view_id, k, 1, gmerge, ok, query, serial, &fmu, &cb, &needs_co,
                     &needs_merge)) {
      if (fmu == 3) return record_status(st_interrupted);
      if (fmu == 1) invisible = 1;
      if (fmu == 2) unexpected = 1;
      if (fmu == 4) skipped++;
      d = MERGE_NONE;
      continue;
    }
    if (!m_version_control) {
      if (needs_co || needs_merge) work_needed++;
      d = MERGE_NONE;
      continue;
    }
    if (needs_co) {
      int stop = 0;
      if (elem.checkout(m_target_view, cb, stop)) {
        if (stop) return record_status(st_interrupted);
        co_failed = 1;
        d = MERGE_NONE;
        continue;
      }
    }
    if (needs_merge && !needs_co) {
      int intact = 1, stop = 0;
      if (verify_checkout_to_intact(elem, cb, intact, stop) || !intact || stop) {
        not_intact = 1;
        d = MERGE_NONE;
        continue;
      }
    }
    if (needs_merge)
      counted++;
    else
      d = MERGE_NONE;
  }
  skipped_warning(skipped);
  if (!m_version_control && work_needed) {
    m_status = st_ok_97;
    return 0;
  }
  if (!m_skip) {
    if (co_failed) return record_status(st_file_co_failed);
    if (invisible) return record_status(st_files_invisible);
    if (not_intact) return record_status(st_co_other_activity);
    if (unexpected) return record_status(st_unexpected_merge);
  }
  int merge_errors = 0;
  if (counted) {
    skipped = 0;
    for (unsigned i = 0; i < file_versions.length(); i++) {
      if ((st = check_every_hundred(i)) != 0) return st;
      const int* d = disposition.lookup(file_versions[i]);
      if (!d || *d != MERGE_FIRST_PASS) continue;
      int fmu = 0, needs_co = 0, needs_merge = 0;
      if (g_engine.wkf(area, tag, view_id, file_keys[i], 0, gmerge, ok, query, serial, &fmu, &cb,
                       &needs_co, &needs_merge) == 0) {
        m_files_merged++;
        merged_fault_point();
        continue;
      }
      if (fmu == 1 || fmu == 2)
        merge_errors++;
      else if (fmu == 3)
        return record_status(st_interrupted);
      else if (fmu == 4)
        skipped++;
      else if (fmu == 5)
        m_deferred_merge_files++;
    }
    skipped_warning(skipped);
    if (merge_errors || m_deferred_merge_files > 0) return record_status(st_file_merge_failed);
    if (dirs_bad) return record_status(st_dir_merge_failed);
    if (unexpected) return record_status(st_unexpected_merge);
    if (co_failed) return record_status(st_file_co_failed);
    if (invisible) return record_status(st_files_invisible);
    if (not_intact) return record_status(st_co_other_activity);
  } else {
    if (m_failed_dirs > 0) return record_status(st_dir_merge_failed);
    if (co_failed) return record_status(st_file_co_failed);
    if (invisible) return record_status(st_files_invisible);
    if (not_intact) return record_status(st_co_other_activity);
    if (unexpected) return record_status(st_unexpected_merge);
  }
  if (verify_checkouts()) return record_status(st_dir_co_failed);
  return set_status_ok();
}

int SUM_Integration::do_merge_files(cmd_findmerge_cb& cb, SUM_FcsetKeyArray* keys, unsigned count,
                                    SUM_VersionList versions, SUM_StgArea& area, char* tag_buffer,
                                    const tbs_uuid_s& view, int graphical, int ok,
                                    vob_option_t query, vob_option_t serial) {
  SUM_Trace t("SUM_Integration::do_merge_files", 3);
  if (m_stream.is_null() || !keys || !tag_buffer) return SUM_LOG_INT_ERROR();
  (void)versions;  // the caller's full list; this phase keeps its own
  SUM_HashTab<SUM_Version, int> disposition(32);
  SUM_VersionList file_versions;
  std::vector<int> results(count, kPending);
  // base_to[i]: the to-version base[i] was found the common ancestor for.
  std::vector<uint32_t> from(count, 0), base(count, 0), base_to(count, 0);
  // Each from-version's path as long as it is, not in a full buffer each:
  // a thousand-file deliver held a megabyte of them.
  std::vector<std::string> from_path(count);
  std::vector<SUM_Version> to_checkout;
  std::vector<unsigned> co_index;  // key index of each checkout
  to_checkout.reserve(count);
  int invisible = 0, unexpected = 0, co_failed = 0, not_intact = 0, counted = 0, skipped = 0;
  const tbs_uuid_t& view_id = view;
  std::vector<TypeMergeKind> kinds;
  // The check pass, the checkouts and the merges ask for the same checked-in
  // versions' ids and cleartexts: the keep answers them again.  Nothing here
  // changes a checked-in version (checkouts and arrows only make new objects).
  struct ver_keep {
    ver_keep() { vob_ver_keep_begin(); }
    ~ver_keep() { vob_ver_keep_end(); }
  } keep;

  // ---- check pass ----
  // It only reads: with nobody hearing its steps (a listener may wait on
  // its user), its files share the repositories' reads, which age out as
  // they do within one command, instead of each file's look locking and
  // freeing every repository through the lock manager.
  std::optional<CommandReads> check_reads;
  check_reads.emplace(g_engine.unheard(&cb) != 0);
  for (unsigned i = 0; i < count; i++) {
    if (int st = check_every_hundred(i)) return st;
    const SUM_FcsetKey& k = (*keys)[i];
    SUM_Vob vob(k.vob);
    if (vob.is_null()) return record_status(st_unexpected);
    SUM_Version ver(vob, k.ver);
    file_versions.append(ver);
    disposition.enter(ver, MERGE_FIRST_PASS);
    int& d = *disposition.lookup(ver);
    int kind = MERGE_FIRST_PASS, merge_kind = 0;
    if (element_merge_kind(k.vob, k.elem, &merge_kind, &kinds)) {
      d = MERGE_NONE;
      continue;
    }
    if (merge_kind == MERGETYPE_NEVER)
      kind = MERGE_NEVER;
    else if (merge_kind == MERGETYPE_USER)
      kind = MERGE_USER;
    if (kind == MERGE_NEVER) {
      d = MERGE_NEVER;
      continue;
    }
    t.info(3, "Checking if file requires merging");
    int fmu = 0, needs_co = 0, needs_merge = 0;
    char path[kPathSize] = "";
    const int checked =
        g_engine.needs_co_merge(area, tag_buffer, view_id, k, &cb, &fmu, &needs_co, &needs_merge,
                                &from[i], &base[i], &base_to[i], path);
    from_path[i] = path;
    if (checked) {
      if (fmu == 3) return record_status(st_interrupted);
      if (fmu == 1) invisible = 1;
      if (fmu == 2) unexpected = 1;
      if (fmu == 4) skipped++;
      d = MERGE_NONE;
      continue;
    }
    if (!m_version_control) {
      if (needs_co || needs_merge) {
        m_status = st_ok_97;
        return 0;
      }
      d = MERGE_NONE;
      continue;
    }
    if (needs_co) {
      to_checkout.push_back(ver);
      co_index.push_back(i);
    }
    if (needs_merge && !needs_co) {
      SUM_Element elem;
      int intact = 1, stop = 0;
      if (ver.element(elem) || verify_checkout_to_intact(elem, cb, intact, stop) || !intact ||
          stop) {
        not_intact = 1;
        d = MERGE_NONE;
        continue;
      }
    }
    if (needs_merge) {
      counted++;
      d = kind == MERGE_USER ? MERGE_USER : MERGE_FIRST_PASS;
    } else {
      d = MERGE_NONE;
    }
  }
  check_reads.reset();

  // ---- checkouts in batches ----
  const int ncos = static_cast<int>(to_checkout.size());
  for (int first = 0; first < ncos; first += kBatch) {
    const int n = ncos - first < kBatch ? ncos - first : kBatch;
    int stop = 0;
    int st = do_versions_checkout(m_target_view, to_checkout.data(), first, n, first == 0,
                                  ncos - first <= kBatch, cb, results.data(), stop);
    if (stop) return record_status(st_interrupted);
    if (st) {
      t.info(3, "Checking out files failed");
      return record_status(st_file_co_failed);
    }
  }
  for (int j = 0; j < ncos; j++) {
    if (results[static_cast<size_t>(j)] == 0) continue;
    co_failed = 1;
    int* d = disposition.lookup(to_checkout[static_cast<size_t>(j)]);
    if (d && *d != MERGE_NONE) {
      if (*d == MERGE_FIRST_PASS || *d == MERGE_USER) counted--;
      *d = MERGE_NONE;
    }
  }
  skipped_warning(skipped);

  if (!m_skip) {
    if (co_failed) return record_status(st_file_co_failed);
    if (invisible) return record_status(st_files_invisible);
    if (not_intact) return record_status(st_co_other_activity);
    if (unexpected) return record_status(st_unexpected_merge);
  }
  if (counted <= 0) {
    if (co_failed) return record_status(st_file_co_failed);
    if (invisible) return record_status(st_files_invisible);
    if (not_intact) return record_status(st_co_other_activity);
    if (unexpected) return record_status(st_unexpected_merge);
    if (verify_checkouts(versions)) return record_status(st_dir_co_failed);
    return set_status_ok();
  }

  // ---- merge passes ----
  int merge_errors = 0;
  skipped = 0;
  auto merge_one = [&](unsigned i) {
    int fmu = 0;
    if (g_engine.merge(area, tag_buffer, view_id, (*keys)[i], from[i], base[i], base_to[i],
                       from_path[i].c_str(), graphical, ok, query, serial, &cb, &fmu) == 0) {
      m_files_merged++;
      merged_fault_point();
      return 0;
    }
    if (fmu == 1 || fmu == 2)
      merge_errors++;
    else if (fmu == 3)
      return record_status(st_interrupted);
    else if (fmu == 4)
      skipped++;
    else if (fmu == 5)
      m_deferred_merge_files++;
    return 0;
  };
  {
    // The first pass in batches of kBatch merges: each batch's folders are
    // synced once and its arrows written in one change (the engine's
    // merge_batch_end).  An arrow not recorded counts as a failed merge.
    // A batch is opened only when nobody hears or answers a merge, so its
    // merges share the repositories' reads as the check pass's files do.
    struct batch {
      int open = 0, merges = 0, lost = 0;
      std::optional<CommandReads> reads;
      void begin(const cmd_findmerge_cb& cb, int graphical, int ok) {
        open = g_engine.merge_batch_begin(&cb, graphical, ok);
        if (open) reads.emplace(true);
      }
      void end() {
        if (!open) return;
        open = 0;
        merges = 0;
        reads.reset();
        lost += g_engine.merge_batch_end();
        batch_fault_point();
      }
      ~batch() { end(); }
    } b;
    for (unsigned i = 0; i < count; i++) {
      if (int st = check_every_hundred(i)) return st;
      const int* d = disposition.lookup(file_versions[i]);
      if (!d || *d != MERGE_FIRST_PASS) continue;
      if (!b.open) b.begin(cb, graphical, ok);
      if (int st = merge_one(i)) return st;
      if (b.open && ++b.merges == kBatch) b.end();
    }
    b.end();
    m_files_merged -= b.lost;
    merge_errors += b.lost;
  }
  if (g_user_merge_pass_enabled) {
    for (unsigned i = 0; i < count; i++) {
      const int* d = disposition.lookup(file_versions[i]);
      if (!d) continue;
      if (*d == MERGE_NEVER) {
        int stop = 0;
        g_engine.report_never((*keys)[i], tag_buffer, &cb, &stop);
        if (stop) return record_status(st_interrupted);
      } else if (*d == MERGE_USER) {
        if (int st = merge_one(i)) return st;
      }
    }
    g_user_merge_pass_enabled = 0;
  }
  skipped_warning(skipped);
  if (merge_errors || m_deferred_merge_files > 0) return record_status(st_file_merge_failed);
  if (unexpected) return record_status(st_unexpected_merge);
  if (co_failed) return record_status(st_file_co_failed);
  if (invisible) return record_status(st_files_invisible);
  if (not_intact) return record_status(st_co_other_activity);
  if (verify_checkouts(versions)) return record_status(st_dir_co_failed);
  return set_status_ok();
}

int SUM_Integration::do_context_merge() {
  SUM_Trace t("SUM_Integration::do_context_merge", 3);
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  const char* on = getenv("TVANE_WILL_CONTEXT_MERGE");
  if (!on || strcasecmp(on, "1") != 0) return 0;
  if (m_integration_activity.is_null()) return SUM_LOG_INT_ERROR();
  SUM_VersionList cset;
  int unreadable = 0;
  if (m_integration_activity.change_set(cset, unreadable) || unreadable)
    return record_status(st_unexpected);
  // The merged versions go to the managers that merge in context, with
  // what the concrete operation adds (the baselines it moves).
  SUM_ContextMerge merge;
  if (merge.enter_version(cset) || augment_context_merge(merge) || merge.invoke(m_target_view))
    return record_status(st_context_merge_failed);
  return set_status_ok();
}

int SUM_Integration::engine_merge_step(SUM_Integration& op, cmd_findmerge_cb& cb, int& files,
                                       int& dirs) {
  SUM_ElementCB element_cb;
  SUM_SortedVersionListCB list_cb;
  return engine_merge_step(op, cb, element_cb, list_cb, files, dirs);
}

int SUM_Integration::engine_merge_step(SUM_Integration& op, cmd_findmerge_cb& cb,
                                       SUM_ElementCB& element_cb, SUM_SortedVersionListCB& list_cb,
                                       int& files, int& dirs) {
  int st = op.do_merge(cb, element_cb, list_cb);
  files = op.get_files_merged();
  dirs = op.get_dirs_merged();
  return st;
}

int SUM_Integration::engine_checkin_step(SUM_Integration& op, cmd_findmerge_cb& cb) {
  return op.do_checkin(cb);
}

int SUM_Integration::engine_undo_checkin_step(SUM_Integration& op) {
  return op.undo_checkin();
}

int SUM_Integration::engine_undo_merge_step(SUM_Integration& op, cmd_findmerge_cb& cb) {
  return op.undo_merge(cb);
}
