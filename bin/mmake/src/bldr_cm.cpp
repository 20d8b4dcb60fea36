// bldr_cm.cpp - the build session of one make and its target registry:
// registered targets with their definitions, the search-path substitutions
// of build scripts, the statistics block, the status spellings, and the
// rebuild step that hands a target's script to script execution.
//
// Without a view no configuration lookup is possible: every registration
// answers "no lookup" and the targets are judged by modification times.

#include <cstdio>
#include <map>
#include <string>

#include "bldr_int.h"

namespace {

const char kProg[] = "bld/bldr_cm";

struct cm_tgt {
  int status = BLDR_CM_TGT_ST_UNDEFINED;
  std::string pn;
  list_handle_t script = nullptr;
  bool has_script = false, defined = false;
};

}  // namespace

struct bldr_cm_sess {
  uint32_t flags = 0;
  std::unordered_map<std::string, cm_tgt> registry;
  std::map<std::string, std::string> subst;
  long stats[10] = {};
};

extern "C" {

const imsg_catalog_t* _bldr_cm_mmake_msg_table_adr(void) {
  static const char* const texts[] = {
      "Target \"%s\" was not registered in bldr_cm session\n",
      "Attempt to use script pathname substitution facility without initializing it\n",
      "\n*** Config Lookup Statistics ***\n\n",
  };
  static const imsg_catalog_t c = {"mmake_bin", "bld/bldr_cm", 68, 3, texts, nullptr};
  return &c;
}

const char* bldr_cm_printable_status_spelling(int status) {
  switch (status) {
    case BLDR_CM_TGT_ST_UNDEFINED:
      return "UNDEFINED";
    case BLDR_CM_TGT_ST_LOOKUP_PENDING:
      return "LOOKUP_PENDING";
    case BLDR_CM_TGT_ST_REBUILD_FAILED:
      return "REBUILD_FAILED";
    case BLDR_CM_TGT_ST_ERROR:
      return "ERROR";
    case BLDR_CM_TGT_ST_REUSED:
      return "REUSED";
    case BLDR_CM_TGT_ST_CANT_REUSE:
      return "CANT_REUSE";
    case BLDR_CM_TGT_ST_REBUILT:
      return "REBUILT";
    case BLDR_CM_TGT_ST_NOT_DEFINED:
      return "NOT_DEFINED";
    case BLDR_CM_TGT_ST_WINKED_IN:
      return "WINKED_IN";
    case BLDR_CM_TGT_ST_BUILD_PENDING:
      return "BUILD_PENDING";
    case BLDR_CM_TGT_ST_DEP_MISMATCH:
      return "DEP_MISMATCH";
    case BLDR_CM_TGT_ST_UPTODATE:
      return "UPTODATE (-q)";
    case BLDR_CM_TGT_ST_OUTDATED:
      return "OUTDATED (-q)";
    case BLDR_CM_TGT_ST_DEP_CHECKEDOUT:
      return "DEP_CHECKEDOUT";
    default:
      return "??NONESUCH??";
  }
}

bldr_cm_sess_t* bldr_cm_init(uint32_t flags) {
  auto* s = new bldr_cm_sess;
  s->flags = flags;
  return s;
}

void bldr_cm_term(bldr_cm_sess_t* s) {
  if (!s) return;
  if (mf_trace_gate("bldr_shopping_stats", 2)) {
    static const char* const kNames[10] = {
        "Targets registered",  "Targets defined",     "Lookups",  "Lookup hits",
        "Candidates examined", "Candidates rejected", "Wink-ins", "Rebuilds",
        "Rebuild failures",    "Same-as-prev wins"};
    s->stats[0] = static_cast<long>(s->registry.size());
    MF_MSG(IMSG_OUTPUT, kProg, _bldr_cm_mmake_msg_table_adr(), 2);
    for (int i = 0; i < 10; ++i)
      imsg_print_shared(IMSG_OUTPUT, kProg, nullptr, -1, "%-34s: %ld\n", kNames[i], s->stats[i]);
  }
  delete s;
}

int bldr_cm_register_tgt(bldr_cm_sess_t* s, const char* tgt_name, const char* tgt_pn,
                         int* lookup_possible) {
  auto [it, fresh] = s->registry.try_emplace(tgt_name);
  if (fresh) it->second.pn = tgt_pn ? tgt_pn : tgt_name;
  // Outside a view no object of the versioning file system is there to
  // look up.
  *lookup_possible = 0;
  if (fresh && mf_trace_gate(kProg, 2)) {
    imsg_print_shared(IMSG_OUTPUT, kProg, nullptr, -1,
                      "Target \"%s\" does not correspond to an KFS object\n", tgt_name);
    imsg_print_shared(IMSG_OUTPUT, kProg, nullptr, -1,
                      "Configuration lookup disabled for target \"%s\"\n", tgt_name);
  }
  return 0;
}

int bldr_cm_define_tgt(bldr_cm_sess_t* s, const char* tgt_name, list_handle_t script) {
  auto it = s->registry.find(tgt_name);
  if (it == s->registry.end()) {
    MF_INT_ERROR(kProg, _bldr_cm_mmake_msg_table_adr(), 0, tgt_name);
    return MF_ST_ERROR;
  }
  it->second.script = script;
  it->second.has_script = script != nullptr;
  it->second.defined = true;
  if (it->second.status == BLDR_CM_TGT_ST_UNDEFINED)
    it->second.status = BLDR_CM_TGT_ST_LOOKUP_PENDING;
  ++s->stats[1];
  return 0;
}

int bldr_cm_is_null_rbld_tgt(bldr_cm_sess_t* s, const char* tgt_name) {
  auto it = s->registry.find(tgt_name);
  return it != s->registry.end() && !it->second.has_script ? 1 : 0;
}

int bldr_cm_adjust_sess_flags(bldr_cm_sess_t* s, uint32_t set, uint32_t clear) {
  if (!s) return MF_ST_ERROR;
  s->flags = (s->flags | set) & ~clear;
  return 0;
}

int bldr_cm_add_vpath_subst(bldr_cm_sess_t* s, const char* makefile_name, const char* found_pn) {
  if (!(s->flags & 0x800)) {
    MF_INT_ERROR(kProg, _bldr_cm_mmake_msg_table_adr(), 1);
    return MF_ST_ERROR;
  }
  s->subst.try_emplace(makefile_name, found_pn);
  return 0;
}

int bldr_cm_rbld_tgt(bldr_cm_sess_t* s, const char* tgt_name, list_handle_t script, int no_execute,
                     list_handle_t cond_evs, list_handle_t mand_evs, const char* shell,
                     const char* shell_flags, int gnu_like) {
  bldr_command_handle_t* o = bldr_command_handle;
  ++s->stats[7];
  list_handle_t run = script;
  list_handle_t substituted = nullptr;
  // Names found along a search path are written into the script as found.
  if (!s->subst.empty() && script) {
    hash_table_t* h = hash_str_create(64, sizeof(const char*));
    for (auto& [k, v] : s->subst) {
      void* slot = nullptr;
      hash_str_enter(h, k.c_str(), &slot);
      *static_cast<const char**>(slot) = v.c_str();
    }
    if (bldr_script_vpath_subst(script, h, MF_AREA_HEAP, &substituted) == 0 && substituted)
      run = substituted;
    hash_delete_ht(h);
  }
  int rc = bldr_exec_script(run, tgt_name, no_execute, o ? o->silent : 0, o ? o->ignore_errors : 0,
                            o ? o->sgipmake : 0, cond_evs, mand_evs, shell, shell_flags, gnu_like);
  if (substituted) bldr_script_free(&substituted, MF_AREA_HEAP);
  auto it = s->registry.find(tgt_name);
  int st = rc == 0   ? BLDR_CM_TGT_ST_REBUILT
           : rc == 1 ? BLDR_CM_TGT_ST_REBUILD_FAILED
                     : BLDR_CM_TGT_ST_ERROR;
  if (rc != 0) ++s->stats[8];
  if (it != s->registry.end()) it->second.status = st;
  return st;
}

}  // extern "C"
