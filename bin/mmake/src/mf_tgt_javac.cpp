// mf_tgt_javac.cpp - .JAVAC class-dependency cycles as target groups: the
// members' actual scripts joined (each ended by the marker line) become
// the one script every member instance runs, with the other members as
// co-targets and the union of the dependencies.

#include <string>
#include <unordered_set>
#include <vector>

#include "mf_tgt_int.h"
#include "mmake/bldr_script.h"

namespace {

const char kProg[] = "mf/mf_tgt";
const char kMarker[] = "#.JAVAC";
#define TGT_CAT _mf_tgt_mmake_msg_table_adr()

const char* str(list_handle_t l, size_t i) {
  return static_cast<const char*>(list_nth(l, i));
}

struct cycle_work {
  mf_tgt_table_t* t = nullptr;
  std::vector<const char*> scripts;  // lines, each in the table's area
  std::vector<const char*> targets;
  std::vector<mf_tgt_inst_t*> insts;
  std::vector<const char*> deps;
  std::unordered_set<std::string> handled;

  void add_deps(mf_tgt_inst_t* in) {
    for (size_t i = 0; i < list_count(in->dep_list); ++i) deps.push_back(str(in->dep_list, i));
  }

  void merge_cotargets(const char* m, mf_tgt_inst_t* in) {
    if (mf_trace_gate("mf_tgt_parse", 1)) {
      imsg_print_shared(IMSG_WARNING, kProg, TGT_CAT, 57, m);
      for (int k = 58; k <= 61; ++k) imsg_print_shared(IMSG_NOTE, kProg, TGT_CAT, k);
    }
    for (size_t i = 0; i < list_count(in->cotargets); ++i) {
      const char* c = str(in->cotargets, i);
      mf_tgt_ent_t* ce = mf_tgt_lookup(t, c);
      if (!ce || !ce->defined_as_target || list_count(ce->instances) == 0) continue;
      targets.push_back(stg_area_strdup(t->area, c));
      for (size_t k = 0; k < list_count(ce->instances); ++k) {
        auto* ci = static_cast<mf_tgt_inst_t*>(list_nth(ce->instances, k));
        insts.push_back(ci);
        add_deps(ci);
      }
      handled.insert(c);
    }
  }

  void collect(list_handle_t members) {
    for (size_t i = 0; i < list_count(members); ++i) {
      const char* m = str(members, i);
      if (!handled.insert(m).second) continue;
      bool is_new = false;
      const char* key = nullptr;
      mf_tgt_ent_t* e = mf_tgt__enter(t, m, &key, &is_new);
      if (is_new) {
        mf_tgt_utl_declare_target(key, e, t->area, 0, 0, nullptr);
        imsg_print_shared(IMSG_WARNING, kProg, TGT_CAT, 54, m);
        imsg_print_shared(IMSG_NOTE, kProg, TGT_CAT, 55);
        imsg_print_shared(IMSG_NOTE, kProg, TGT_CAT, 56);
      }
      if (!e->defined_as_target || list_count(e->instances) == 0) continue;
      for (size_t k = 0; k < list_count(e->instances); ++k) {
        auto* in = static_cast<mf_tgt_inst_t*>(list_nth(e->instances, k));
        if (in->java_cycle_member) {
          imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                            "Did not expect a target group to exist for %s\n", m);
          imsg_print_shared(IMSG_FOLLOWUP, kProg, nullptr, -1,
                            "The cycle of which this target is a member consists of:\n");
          for (size_t j = 0; j < list_count(members); ++j)
            imsg_print_shared(IMSG_FOLLOWUP, kProg, nullptr, -1, "  %s\n", str(members, j));
          continue;
        }
        // An instance without a script adds only its marker line.
        if (list_count(in->bld_script) > 0) {
          int cursor = static_cast<int>(k) + 1;
          list_handle_t sdl = mf_tgt_get_script_dep_list(t, e, cursor);
          list_handle_t actual = nullptr, deferred = nullptr;
          mf_tgt_table_t* was = mf_tgt_fetch_tgt_table_handle();
          mf_tgt_set_tgt_table_handle(t);
          bldr_script_compute_actual(in->bld_script, e->tgt_act_pn, in->imp_dep, sdl, sdl,
                                     in->bogus_dep_list, in->member_name, in->inst_flags, t->area,
                                     nullptr, in->tgt_base_pname, &actual, &deferred);
          mf_tgt_set_tgt_table_handle(was);
          for (size_t j = 0; j < list_count(actual); ++j)
            scripts.push_back(static_cast<bldr_script_line_t*>(list_nth(actual, j))->text);
        }
        scripts.push_back(kMarker);
        insts.push_back(in);
        add_deps(in);
        if (in->cotargets) merge_cotargets(m, in);
        if (!e->multiple_valid) break;
      }
    }
  }
};

}  // namespace

const char* mf_tgt_java_cycle_member_build_script_end_string(void) {
  return kMarker;
}

int mf_tgt_require_java_class_dependency_cycle_target_group(mf_tgt_table_t* t,
                                                            list_handle_t members,
                                                            list_handle_t cycle_deps) {
  PFM_ASSERT(members != LIST_HANDLE_NULL && "cycle_members_list != LIST_HANDLE_NULL");
  PFM_ASSERT(list_count(members) > 1 && "list_length (cycle_members_list) > 1");
  PFM_ASSERT(cycle_deps != LIST_HANDLE_NULL && "cycle_deps != LIST_HANDLE_NULL");
  PFM_ASSERT(t != nullptr && "tgt_table_h != MF_TGT_TABLE_NULL");
  const char* first = str(members, 0);
  PFM_ASSERT(first && *first && "! STRUTL_IS_NULL (class_tgt_pn)");

  // A group is made once: its first member's instances carry the mark.
  if (mf_tgt_ent_t* e = mf_tgt_lookup(t, first); e && e->defined_as_target) {
    for (size_t i = 0; i < list_count(e->instances); ++i)
      if (static_cast<mf_tgt_inst_t*>(list_nth(e->instances, i))->java_cycle_member) return 0;
  }

  cycle_work w;
  w.t = t;
  for (size_t i = 0; i < list_count(members); ++i)
    w.targets.push_back(stg_area_strdup(t->area, str(members, i)));
  w.collect(members);
  for (size_t i = 0; i < list_count(cycle_deps); ++i)
    w.deps.push_back(mf_tgt_enter_dep_in_table(t, str(cycle_deps, i)));

  list_handle_t lines = list_create(nullptr, 0);
  for (const char* l : w.scripts) list_append(lines, const_cast<char*>(l));
  list_handle_t script = mf_tgt_copy_cmd_list(t, lines);
  list_destroy(&lines);

  for (mf_tgt_inst_t* in : w.insts) {
    in->java_cycle_member = 1;
    in->bld_script = script;
    const char* own = in->entry ? in->entry->tgt_act_pn : nullptr;
    auto is_own = [own](const char* n) { return own && std::strcmp(own, n) == 0; };
    std::unordered_set<std::string> have;
    if (!in->cotargets) in->cotargets = list_create(t->area, 0);
    for (size_t i = 0; i < list_count(in->cotargets); ++i) have.insert(str(in->cotargets, i));
    for (const char* n : w.targets)
      if (!is_own(n) && have.insert(n).second) list_append(in->cotargets, const_cast<char*>(n));
    have.clear();
    if (!in->dep_list) in->dep_list = list_create(t->area, 0);
    for (size_t i = 0; i < list_count(in->dep_list); ++i) have.insert(str(in->dep_list, i));
    for (const char* n : w.deps)
      if (!is_own(n) && have.insert(n).second)
        list_append(in->dep_list, const_cast<char*>(mf_tgt_enter_dep_in_table(t, n)));
  }
  return 0;
}
