// mfdump_validate.cpp - mfdump --validate: per name the validation result,
// the target's path, and per rule instance the implied dependency, stem,
// member, dependency list, inferred script and target group.  Dependency
// lists and scripts are printed as the model holds them (before the
// automatic macros are expanded).

#include "mfdump_validate.h"

#include <cstdio>
#include <unordered_set>

#include "mmake/mf_tgt.h"

namespace {

const char* or_empty(const char* s) {
  return s ? s : "";
}

void print_list(const char* head, list_handle_t l) {
  std::printf("  %s:", head);
  for (size_t i = 0; i < list_count(l); ++i)
    std::printf(" %s", static_cast<const char*>(list_nth(l, i)));
  std::printf("\n");
}

void print_entry(mf_tgt_table_t* t, const std::string& name, int result, mf_tgt_ent_t* e) {
  std::printf("validate: %s\n  result: %d\n", name.c_str(), result);
  if (!e) return;
  std::printf("  tgt_act_pn: %s\n", or_empty(mf_tgt_act_pn(t, e)));
  for (size_t i = 0; i < list_count(e->instances); ++i) {
    auto* in = static_cast<mf_tgt_inst_t*>(list_nth(e->instances, i));
    std::printf("  instance %zu flags %d\n", i + 1, in->inst_flags);
    std::printf("  imp_dep: %s\n  stem: %s\n", or_empty(in->imp_dep), or_empty(in->tgt_base_pname));
    if (in->member_name) std::printf("  member: %s\n", in->member_name);
    print_list("deps", in->dep_list);
    if (in->bogus_dep_list) print_list("bogus deps", in->bogus_dep_list);
    std::printf("  script:\n");
    for (size_t k = 0; k < list_count(in->bld_script); ++k)
      std::printf("\t%s\n", static_cast<const char*>(list_nth(in->bld_script, k)));
    if (in->cotargets) print_list("group", in->cotargets);
  }
}

}  // namespace

int mfdump_validate(mf_st_handle_t* h, const std::vector<std::string>& goals, bool print) {
  mf_tgt_table_t* t = h->tgt_table;
  if (!t) return 2;
  mf_tgt_set_tgt_table_handle(t);
  std::vector<std::string> todo;
  if (goals.empty()) {
    list_handle_t d = mf_tgt_default_goal_list(t);
    for (size_t i = 0; i < list_count(d); ++i)
      todo.emplace_back(static_cast<const char*>(list_nth(d, i)));
  } else {
    todo = goals;
  }
  int rc = 0;
  std::unordered_set<std::string> seen;
  // Depth-first in makefile order: the stack holds names in reverse.
  std::vector<std::pair<std::string, bool>> stack;
  for (size_t i = todo.size(); i-- > 0;) stack.emplace_back(todo[i], true);
  while (!stack.empty()) {
    auto [name, is_goal] = stack.back();
    stack.pop_back();
    if (!seen.insert(name).second) continue;
    mf_tgt_ent_t* e = nullptr;
    int r = mf_tgt_validate_tgt(t, name.c_str(), &e);
    if (print) print_entry(t, name, r, e);
    if (r == 2 && is_goal) rc = 2;
    if (!e) continue;
    for (size_t i = list_count(e->instances); i-- > 0;) {
      auto* in = static_cast<mf_tgt_inst_t*>(list_nth(e->instances, i));
      for (size_t k = list_count(in->dep_list); k-- > 0;) {
        const char* d = static_cast<const char*>(list_nth(in->dep_list, k));
        if (std::string(d) != "|") stack.emplace_back(d, false);
      }
    }
  }
  std::fflush(stdout);
  return rc;
}
