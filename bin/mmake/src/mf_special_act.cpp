// mf_special_act.cpp - the actions of special targets, shared by the
// makefile grammar and the build-options spec grammar.  Both print through
// the parser catalog under "mf/mf_parser"; they differ only in the trace
// category and the prefix of the traced action names ("sem_",
// "opts_sem_"), which the caller passes.

#include <string>

#include "mf_int.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf_io.h"
#include "mmake/mf_parser.h"
#include "mmake/mf_tgt.h"

namespace {

constexpr const char kProg[] = "mf/mf_parser";
const imsg_catalog_t* pcat() {
  return _mf_parser_mmake_msg_table_adr();
}

struct act_ctx {
  const std::string& name;
  list_handle_t list;
  const char *prefix, *category;
  bool trace4() const { return mf_trace_gate(category, 4) != 0; }
};

void trace_list(list_handle_t l) {
  for (size_t i = 0; i < list_count(l); ++i)
    imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, "%s\n",
                      static_cast<const char*>(list_nth(l, i)));
}

void trace_special(const act_ctx& c, const char* action, bool with_list) {
  if (!c.trace4()) return;
  std::string full = std::string(c.prefix) + action;
  imsg_print_shared(IMSG_TRACE, kProg, pcat(), with_list ? 19 : 18, full.c_str(), c.name.c_str());
  if (with_list) trace_list(c.list);
}

stg_area_t keep_area() {
  stg_area_t a = mfc_handle_area();
  return a ? a : mf_parse_stg_area;
}

list_handle_t keep(list_handle_t l) {
  if (!l) return nullptr;
  list_handle_t k = list_create(keep_area(), 0);
  for (size_t i = 0; i < list_count(l); ++i)
    list_append(k, stg_area_strdup(keep_area(), static_cast<const char*>(list_nth(l, i))));
  return k;
}

list_handle_t percent_list() {
  list_handle_t l = list_create(keep_area(), 0);
  list_append(l, stg_area_strdup(keep_area(), "%"));
  return l;
}

void check(int status) {
  if (status != 0) mf_parse_error_flag = 1;
}

void sem_java_tgts(const act_ctx& c) {
  if (list_count(c.list) == 0 && mf_trace_gate(c.category, 2))
    imsg_print_shared(IMSG_WARNING, kProg, pcat(), 35);
  trace_special(c, "java_tgts", true);
  mf_building_java_tgts = 0;
  bldr_opts_add_patt_list(bldr_opts_current, BLDR_OPTS_PATT_JAVA_TGTS,
                          list_count(c.list) ? keep(c.list) : percent_list());
}

// How a row acts.
enum act_kind { A_FLAG, A_PATT, A_PATT_OR_PERCENT, A_TGT_DEF, A_OTHER };

using flag_field = long mf_parse_params_t::*;
using tgt_def = int (*)(const char* name, list_handle_t list);

struct act_row {
  int token;           // the makefile grammar's token of the special target
  const char* action;  // traced action name, after the caller's prefix
  act_kind kind;
  flag_field flag;  // A_FLAG
  int patt;         // A_PATT*: the build options' pattern list
  tgt_def def;      // A_TGT_DEF
};

const act_row kRows[] = {
    {SUFFIXES_TGT, "suffixes", A_TGT_DEF, nullptr, 0, mf_tgt_def_suffixes},
    {IGNORE_TGT, "ignore", A_FLAG, &mf_parse_params_t::ignore, 0, nullptr},
    {SILENT_TGT, "silent", A_FLAG, &mf_parse_params_t::silent, 0, nullptr},
    {POSIX_TGT, "posix", A_FLAG, &mf_parse_params_t::posix, 0, nullptr},
    {NOT_PARALLEL_TGT, "not_parallel", A_OTHER, nullptr, 0, nullptr},
    {PRECIOUS_TGT, "precious", A_TGT_DEF, nullptr, 0, mf_tgt_def_precious},
    {MAIN_TGT, "main_tgt", A_TGT_DEF, nullptr, 0, mf_tgt_def_main_tgt},
    {RECURS_TGT, "recurs", A_TGT_DEF, nullptr, 0, mf_tgt_def_recurs},
    {NULL_TGT, "null_tgt", A_TGT_DEF, nullptr, 0, mf_tgt_def_null_tgt},
    {ALL_PATH_TGT, "", A_OTHER, nullptr, 0, nullptr},
    {SUFF_PATH_TGT, "", A_OTHER, nullptr, 0, nullptr},
    {PHONY, "", A_OTHER, nullptr, 0, nullptr},
    {SIBS_AFFECT_REUSE, "sibs_affect_reuse", A_FLAG, &mf_parse_params_t::siblings_affect_reuse, 0,
     nullptr},
    {MAKEFILES_AFFECT_REUSE, "makefiles_affect_reuse", A_FLAG,
     &mf_parse_params_t::makefiles_affect_reuse, 0, nullptr},
    {EXPORT_ALL_TGT, "", A_OTHER, nullptr, 0, nullptr},
    {MAKEFILES_IN_CONFIG_REC, "makefiles_in_config_rec", A_PATT_OR_PERCENT, nullptr,
     BLDR_OPTS_PATT_MAKEFILES_IN_CONFIG_REC, nullptr},
    {DEP_IGNORED, "dep_ignored", A_PATT, nullptr, BLDR_OPTS_PATT_DEP_IGNORED, nullptr},
    {DIR_IGNORED, "dir_ignored", A_PATT, nullptr, BLDR_OPTS_PATT_DIR_IGNORED, nullptr},
    {DIR_AFFECTS, "dir_affects", A_PATT, nullptr, BLDR_OPTS_PATT_DIR_AFFECTS, nullptr},
    {SIB_IGNORED, "sib_ignored", A_PATT, nullptr, BLDR_OPTS_PATT_SIB_IGNORED, nullptr},
    {NO_DO_FOR_SIB, "no_do_for_sib", A_PATT, nullptr, BLDR_OPTS_PATT_NO_DO_FOR_SIB, nullptr},
    {NO_SIB_DO_CONTAINED_IN, "no_sib_do_contained_in", A_OTHER, nullptr,
     BLDR_OPTS_PATT_NO_SIB_DO_CONTAINED_IN, nullptr},
    {INCR_REPOSITORY_SIB, "incr_repository_sib", A_PATT, nullptr,
     BLDR_OPTS_PATT_INCR_REPOSITORY_SIB, nullptr},
    {INCR_TGT, "incr_tgt", A_PATT, nullptr, BLDR_OPTS_PATT_INCR_TGT, nullptr},
    {JAVA_TGTS, "java_tgts", A_OTHER, nullptr, 0, nullptr},
    {JAVAC, "javac", A_OTHER, nullptr, 0, nullptr},
    {DO_OID_IGNORED, "do_oid_ignored", A_PATT, nullptr, BLDR_OPTS_PATT_DO_OID_IGNORED, nullptr},
    {NO_CONFIG_REC, "no_config_rec", A_PATT, nullptr, BLDR_OPTS_PATT_NO_CONFIG_REC, nullptr},
    {NO_WINK_IN, "no_wink_in", A_PATT, nullptr, BLDR_OPTS_PATT_NO_WINK_IN, nullptr},
    {NO_CMP_SCRIPT, "no_cmp_script", A_PATT, nullptr, BLDR_OPTS_PATT_NO_CMP_SCRIPT, nullptr},
    {NO_PRINT_CMP_SCRIPT, "no_print_cmp_script", A_PATT_OR_PERCENT, nullptr,
     BLDR_OPTS_PATT_NO_PRINT_CMP_SCRIPT, nullptr},
    {NO_CMP_NON_MF_DEPS, "no_cmp_non_mf_deps", A_PATT, nullptr, BLDR_OPTS_PATT_NO_CMP_NON_MF_DEPS,
     nullptr},
    {NO_CONFIG_MATCH_SLINKS, "no_config_match_slinks", A_PATT_OR_PERCENT, nullptr,
     BLDR_OPTS_PATT_NO_CONFIG_MATCH_SLINKS, nullptr},
};

void add_patt(const act_ctx& c, int index, bool or_percent) {
  list_handle_t list = c.list;
  if (list_count(list) == 0) {
    if (!or_percent) return;
    list = percent_list();
  }
  bldr_opts_add_patt_list(bldr_opts_current, index, keep(list));
}

}  // namespace

void mf_special_act(int token, const char* name, list_handle_t list, const char* prefix,
                    const char* category) {
  const act_row* row = nullptr;
  for (const auto& r : kRows)
    if (r.token == token) row = &r;
  if (!row) return;
  std::string n = name ? name : "";
  act_ctx c{n, list, prefix, category};
  mf_parse_params_t* pp = mf_parse_params;
  switch (row->kind) {
    case A_FLAG:
      trace_special(c, row->action, false);
      if (pp) pp->*row->flag = 1;
      return;
    case A_TGT_DEF:
      trace_special(c, row->action, true);
      check(row->def(n.c_str(), list));
      return;
    case A_PATT:
    case A_PATT_OR_PERCENT:
      trace_special(c, row->action, true);
      add_patt(c, row->patt, row->kind == A_PATT_OR_PERCENT);
      return;
    case A_OTHER:
      break;
  }
  switch (token) {
    case NOT_PARALLEL_TGT:
      trace_special(c, row->action, false);
      if (list_count(list))
        bldr_opts_add_parallel_interference_set(bldr_opts_current, keep(list), 1);
      else if (pp)
        pp->not_parallel = 1;
      break;
    case ALL_PATH_TGT:
      if (c.trace4()) {
        imsg_print_shared(IMSG_TRACE, kProg, pcat(), 15);
        trace_list(list);
      }
      check(mf_tgt_all_path(list));
      break;
    case SUFF_PATH_TGT:
      if (c.trace4()) {
        imsg_print_shared(IMSG_TRACE, kProg, pcat(), 16, n.c_str());
        trace_list(list);
      }
      check(mf_tgt_suff_path(n.c_str(), list));
      break;
    case PHONY:
      if (list_count(list)) {
        bldr_opts_add_tgt_attrs(bldr_opts_current, BLDR_OPTS_TGT_ATTR_PHONY, keep(list));
        check(mf_tgt_declare_phony_targets(list));
      }
      break;
    case EXPORT_ALL_TGT:
      bldr_opts_set_export_default(bldr_opts_current, 1);
      break;
    case NO_SIB_DO_CONTAINED_IN:
      trace_special(c, row->action, true);
      if (list_count(list) == 0)
        imsg_print_shared(IMSG_WARNING, kProg, pcat(), 42, n.c_str());
      else
        add_patt(c, row->patt, false);
      break;
    case JAVA_TGTS:
      sem_java_tgts(c);
      break;
    case JAVAC: {
      trace_special(c, row->action, false);
      if (list_count(list)) imsg_print_shared(IMSG_WARNING, kProg, pcat(), 36);
      if (pp) pp->javac = 1;
      mf_tgt_set_java_audits();
      std::string jn = ".JAVA_TGTS";
      sem_java_tgts(act_ctx{jn, nullptr, prefix, category});
      break;
    }
    default:
      break;
  }
}
