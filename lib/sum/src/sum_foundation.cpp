// sum_foundation.cpp - SUM_Foundation: the component table of a
// configuration's baselines, the selection rule, the queries and reports,
// and the implied counts kept incrementally as baselines are added and
// removed, with the "sum/foundation" catalog (facility 18).
//
// Member graphs come from stored records that other programs write, so
// every walk over members carries its path: a member already on the path
// (a cycle in the data) or a walk deeper than any real graph is refused
// with message 4, the foundation marked damaged, 1001 - never a recursion
// without end.
#include "sum/sum_foundation.h"
#include "sum/sumui_foundation.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sum/sum_baseline_msg.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"

namespace {

const char* const kTexts[SUM_FDN_MSG_COUNT] = {
    /*  0 */ "Component: \"%s\"\n",
    /*  1 */ "Baseline: \"%s\"\n",
    /*  2 */ "Unable to get component of baseline \"%s\"\n",
    /*  3 */ "Baseline not explicitly in configuration: \"%s\"\n",
    /*  4 */ "Unable to get member baseline of composite baseline \"%s\"\n",
    /*  5 */ "Unable to get baseline that implies \"%s\"\n",
    /*  6 */ "Unable to remove existing baselines from configuration\n",
    /*  7 */ "Unable to uneclipse member baselines of composite baseline \"%s\"\n",
    /*  8 */ "Unable to enter member baselines of composite baseline \"%s\" into foundation\n",
    /*  9 */ "Unable to get unlabelled baselines in foundation\n",
    /* 10 */ "Unable to determine if configuration is valid\n",
    /* 11 */ "Invalid configuration\n",
    /* 12 */ "Unable to determine conflicts in configuration\n",
    /* 13 */ "Conflicts in configuration:\n",
    /* 14 */ "Component \"%s\"  baselines:\n",
    /* 15 */ "\"%s\" (member of \"%s\")\n",
    /* 16 */ "\"%s\"\n",
    /* 17 */ "Unable to evaluate configuration\n",
    /* 18 */ "Baseline \"%s\" is unlabelled\n",
    /* 19 */ "Unable to get selector of conflicting baseline\n",
    /* 20 */ "Unable to get explicit composite baseline\n",
    /* 21 */ "Unable to get selector of explicit composite baseline\n",
    /* 22 */ "Baseline \"%s\" is in conflict with \"%s\"\n",
    /* 23 */ "Baseline \"%s\" overrides baseline(s):",
    /* 24 */ "Baseline not in configuration: \"%s\"\n",
    /* 25 */ "Unable to use the following baseline(s) as the closure results in cycles:\n",
    /* 26 */ "\"%s\" (member of unknown composite)\n",
};
const uint16_t kNumbers[SUM_FDN_MSG_COUNT] = {1,  2,  3,  4,  5,  6,  7,  8,  9,
                                              10, 11, 12, 13, 14, 15, 16, 17, 18,
                                              19, 20, 21, 22, 23, 24, 25, 27, 28};
const imsg_catalog_t kCatalog = {"sum_lib",         "sum/foundation", 18,
                                 SUM_FDN_MSG_COUNT, kTexts,           kNumbers};

// The literal texts of the dump and the plain pieces of the reports (an
// indent, a name separator, a line end), and the creation-in-progress
// refusal that the configuration-change catalog holds.
enum {
  P_TEXT,
  P_SEPARATOR,
  P_LINE_END,
  P_CYCLE_LINE,
  P_DUMP_BEGIN,
  P_DUMP_COMPONENT,
  P_DUMP_BASELINE,
  P_DUMP_LOOKUP_FAILED,
  P_DUMP_STATUS,
  P_DUMP_EXPLICIT,
  P_DUMP_COUNT,
  P_DUMP_REDUNDANT_FAILED,
  P_DUMP_REDUNDANT,
  P_DUMP_REDUNDANT_ONE,
  P_DUMP_NO_REDUNDANT,
  P_DUMP_END,
  P_IN_PROGRESS,
  P_COUNT
};
const char* const kPlainTexts[P_COUNT] = {
    "%s",
    " ",
    "\n",
    "\t%s (%s)\n",
    "Begin FOUNDATION DUMP\n",
    "Component  %s\n",
    "baseline  %s\n",
    "lookup_baseline failed\n",
    "baseline status: %s\n",
    "    Explicit\n",
    "    Implied_count: %d \n",
    "Error from redundant_baselines()\n",
    "Redundant explicit baselines:\n",
    "   %s\n",
    "No redundant explicit baselines\n",
    "END FOUNDATION DUMP\n",
    "Baseline \"%s\" is still in the process of being created, and is not ready for use as a "
    "foundation. Please try again later.\n",
};
const imsg_catalog_t kPlain = {"sum_lib", "sum/foundation_text", 18, P_COUNT, kPlainTexts, nullptr};

// Deeper than any composite hierarchy a project builds.
constexpr size_t kMaxDepth = 1024;

const char* nm(const SUM_VobObject& o) {
  return o.any_name();
}

int env_set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? 1 : 0;
}

// The members of a composite in the iterator's order (null members kept);
// the iterator's status after the walk.
int members_of(const SUM_Baseline& composite, std::vector<SUM_Baseline>& out) {
  out.clear();
  std::unique_ptr<SUM_BaselineIter> it(composite.dependencies());
  if (!it) return SUM_FAILED;
  for (it->first(); !it->is_done(); it->next()) out.push_back(it->current_item());
  return it->status();
}

int short_selector(const SUM_VobObject& o, SUM_String& out) {
  return o.is_null() ? SUM_FAILED : o.selector(1, out);
}

}  // namespace

extern "C" const imsg_catalog_t* _sum_foundation_msg_table_adr(void) {
  return &kCatalog;
}

// The baselines a walk is inside of, outermost first.
struct SUM_Foundation::Path {
  std::vector<SUM_Baseline> items;
  bool holds(const SUM_Baseline& b) const {
    for (const auto& i : items)
      if (i == b) return true;
    return false;
  }
};

SUM_Foundation::SUM_Foundation() : m_table(32) {}
SUM_Foundation::SUM_Foundation(const SUM_Foundation& other) = default;
SUM_Foundation& SUM_Foundation::operator=(const SUM_Foundation& other) {
  if (&other == this) return *this;
  m_table = other.m_table;
  m_order = other.m_order;
  m_unlabelled = other.m_unlabelled;
  m_unlabelled_known = other.m_unlabelled_known;
  m_conflicts = other.m_conflicts;
  m_conflicts_known = other.m_conflicts_known;
  m_damaged = other.m_damaged;
  return *this;
}
SUM_Foundation::~SUM_Foundation() = default;

void SUM_Foundation::reset() {
  m_table.clear();
  m_order.clear();
  m_unlabelled.clear();
  m_unlabelled_known = 0;
  m_conflicts.clear();
  m_conflicts_known = 0;
  m_damaged = 0;
}

int SUM_Foundation::damaged_refusal() const {
  return SUM_LOG_INT_ERROR();
}

// ---- the selection rule and entry finders ----

SUM_Foundation::Selection SUM_Foundation::select(const SUM_FoundBLList& list) {
  Selection s;
  int explicit_count = 0, last_explicit = -1, last_implied = -1;
  for (unsigned i = 0; i < list.length(); i++) {
    if (list[i].is_explicit) {
      explicit_count++;
      last_explicit = static_cast<int>(i);
    } else if (list[i].implied_count > 0) {
      s.implied++;
      last_implied = static_cast<int>(i);
    }
  }
  if (explicit_count == 1) {
    s.index = last_explicit;
  } else if (explicit_count > 1) {
    s.several_explicit = 1;
  } else if (s.implied == 1) {
    s.index = last_implied;
  } else if (s.implied == 0) {
    s.none = 1;
  }
  return s;
}

int SUM_Foundation::lookup_foundbl_explicit(const SUM_FoundBLList& list) {
  for (unsigned i = 0; i < list.length(); i++)
    if (list[i].is_explicit) return static_cast<int>(i);
  return -1;
}

int SUM_Foundation::lookup_foundbl_bl(const SUM_FoundBLList& list, const SUM_Baseline& baseline) {
  for (unsigned i = 0; i < list.length(); i++)
    if (list[i].baseline == baseline) return static_cast<int>(i);
  return -1;
}

int SUM_Foundation::component_of(const SUM_Baseline& baseline, SUM_Component& out) const {
  int st = baseline.is_null() ? SUM_FAILED : baseline.component(out);
  if (st == 0 && out.is_null()) st = SUM_FAILED;
  if (st) {
    imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_NO_COMPONENT, nm(baseline));
    m_damaged = 1;
  }
  return st;
}

int SUM_Foundation::lookup_bllist(const SUM_Baseline& baseline, SUM_FoundBLList*& list,
                                  SUM_FoundBL*& entry) const {
  SUM_Component c;
  int st = component_of(baseline, c);
  if (st) return st;
  list = m_table.lookup(c);
  if (!list) return SUM_NOT_FOUND;
  int at = lookup_foundbl_bl(*list, baseline);
  if (at < 0) return SUM_NOT_FOUND;
  entry = &(*list)[static_cast<unsigned>(at)];
  return 0;
}

int SUM_Foundation::lookup_bl(const SUM_Baseline& baseline, SUM_FoundBL*& entry) const {
  SUM_FoundBLList* list = nullptr;
  return lookup_bllist(baseline, list, entry);
}

int SUM_Foundation::entry(const SUM_Baseline& baseline, SUM_FoundBL& out) const {
  SUM_FoundBL* e = nullptr;
  int st = lookup_bl(baseline, e);
  if (st == 0) out = *e;
  return st;
}

// ---- entering and eclipsing ----

int SUM_Foundation::enter_bl_dependency_graph(const SUM_Baseline& baseline, int is_explicit,
                                              int no_label_check, Path* path) {
  SUM_Trace t("SUM_Foundation::enter_bl_dependency_graph");
  SUM_FoundBL fresh;
  fresh.baseline = baseline;
  fresh.implied_count = is_explicit ? 0 : 1;
  fresh.is_explicit = is_explicit ? 1 : 0;
  fresh.no_label_check = no_label_check ? 1 : 0;
  SUM_Component comp;
  int st = component_of(baseline, comp);
  if (st) return st;
  bool eclipsed = false, became_explicit = false;
  SUM_FoundBLList* list = m_table.lookup(comp);
  if (list) {
    int at = lookup_foundbl_bl(*list, baseline);
    bool has_explicit = lookup_foundbl_explicit(*list) >= 0;
    if (at < 0) {
      list->append(fresh);
      if (is_explicit)
        became_explicit = true;
      else if (has_explicit)
        eclipsed = true;
    } else if (is_explicit) {
      (*list)[static_cast<unsigned>(at)].is_explicit = 1;
      became_explicit = true;
    } else {
      (*list)[static_cast<unsigned>(at)].implied_count += 1;
      if (has_explicit) eclipsed = true;
    }
  } else {
    SUM_FoundBLList one;
    one.append(fresh);
    m_table.enter(comp, one);
    m_order.append(comp);
  }

  std::vector<SUM_Baseline> members;
  int iter_st = members_of(baseline, members);
  path->items.push_back(baseline);
  for (const auto& m : members) {
    if (m.is_null() || path->holds(m) || path->items.size() >= kMaxDepth) {
      imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_NO_MEMBER, nm(baseline));
      m_damaged = 1;
      path->items.pop_back();
      return SUM_FAILED;
    }
    st = enter_bl_dependency_graph(m, 0, no_label_check, path);
    if (st) {
      path->items.pop_back();
      return st;
    }
  }
  path->items.pop_back();
  if (iter_st) return iter_st;

  if (eclipsed) {
    SUM_FoundBL* entry = nullptr;
    if (lookup_bl(baseline, entry) != 0) return SUM_LOG_INT_ERROR();
    st = eclipse_bl_dependency_graph(baseline, 1, 0, 1, path);
    if (st) return st;
  }
  if (became_explicit) {
    // The paths through the baselines the new explicit one overrides go;
    // the explicit baseline keeps the one count the walk above gave.
    list = m_table.lookup(comp);
    if (!list) return SUM_LOG_INT_ERROR();
    for (unsigned i = 0; i < list->length(); i++) {
      int d = (*list)[i].implied_count;
      if (d == 0) continue;
      SUM_Baseline b = (*list)[i].baseline;
      st = eclipse_bl_dependency_graph(b, d, 0, 1, path);
      if (st) return st;
      list = m_table.lookup(comp);
    }
  }
  return 0;
}

int SUM_Foundation::eclipse_bl_dependency_graph(const SUM_Baseline& baseline, int delta, int add,
                                                int skip_self, Path* path) {
  SUM_Trace t("SUM_Foundation::eclipse_bl_dependency_graph");
  SUM_FoundBL* entry = nullptr;
  int st = lookup_bl(baseline, entry);
  if (st) return st;
  if (!skip_self) entry->implied_count += add ? delta : -delta;
  std::vector<SUM_Baseline> members;
  int iter_st = members_of(baseline, members);
  path->items.push_back(baseline);
  for (const auto& m : members) {
    if (m.is_null() || path->holds(m) || path->items.size() >= kMaxDepth) {
      imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_NO_MEMBER, nm(baseline));
      m_damaged = 1;
      st = SUM_FAILED;
      break;
    }
    SUM_FoundBLList* mlist = nullptr;
    SUM_FoundBL* mentry = nullptr;
    st = lookup_bllist(m, mlist, mentry);
    if (st) break;
    if (lookup_foundbl_explicit(*mlist) >= 0) {
      // The paths stop at a component that has an explicit baseline.
      mentry->implied_count += add ? delta : -delta;
      continue;
    }
    st = eclipse_bl_dependency_graph(m, delta, add, 0, path);
    if (st) break;
  }
  path->items.pop_back();
  if (st) return st;
  return iter_st ? SUM_FAILED : 0;
}

// ---- changing the foundation ----

int SUM_Foundation::construct_from_baselines(const SUM_BaselineList& baselines,
                                             SUM_Foundation& out) {
  SUM_Trace t("SUM_Foundation::construct_from_baselines", 3);
  out.reset();
  return out.add_baselines(baselines, 0);
}

int SUM_Foundation::construct_from_bls_no_lbl_chk(const SUM_BaselineList& baselines,
                                                  SUM_Foundation& out) {
  SUM_Trace t("SUM_Foundation::construct_from_bls_no_lbl_chk", 3);
  out.reset();
  return out.add_baselines(baselines, 1);
}

int SUM_Foundation::add_baselines(const SUM_BaselineList& baselines) {
  return add_baselines(baselines, 0);
}

int SUM_Foundation::add_baselines(const SUM_BaselineList& baselines, int no_label_check) {
  SUM_Trace t("SUM_Foundation::add_baselines", 3);
  SUM_CacheControl cache;
  if (m_damaged) return damaged_refusal();
  m_unlabelled_known = 0;
  m_conflicts_known = 0;
  SUM_ComponentList seen;
  SUM_BaselineList seen_bls, replaced;
  for (unsigned i = 0; i < baselines.length(); i++) {
    SUM_Component c;
    int st = component_of(baselines[i], c);
    if (st) return st;
    int earlier = seen.find(c);
    if (earlier >= 0) {
      imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_SAME_COMPONENT, nm(baselines[i]),
                 nm(seen_bls[static_cast<unsigned>(earlier)]));
      m_damaged = 1;
      return SUM_FAILED;
    }
    seen.append(c);
    seen_bls.append(baselines[i]);
    const SUM_FoundBLList* list = m_table.lookup(c);
    if (!list) continue;
    Selection s = select(*list);
    if (s.index >= 0 && (*list)[static_cast<unsigned>(s.index)].is_explicit)
      replaced.append((*list)[static_cast<unsigned>(s.index)].baseline);
  }
  if (!replaced.is_empty()) {
    int st = remove_baselines(replaced);
    if (st) {
      imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_REMOVE_FAILED);
      m_damaged = 1;
      return st;
    }
  }
  for (unsigned i = 0; i < baselines.length(); i++) {
    Path path;
    int st = enter_bl_dependency_graph(baselines[i], 1, no_label_check, &path);
    if (st) {
      imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_ENTER_FAILED, nm(baselines[i]));
      m_damaged = 1;
      return st;
    }
  }
  if (env_set("TOLVANE_DUMP_FOUNDATION")) dump();
  return 0;
}

int SUM_Foundation::remove_baselines(const SUM_BaselineList& baselines) {
  SUM_Trace t("SUM_Foundation::remove_baselines", 3);
  SUM_CacheControl cache;
  if (m_damaged) return damaged_refusal();
  m_unlabelled_known = 0;
  m_conflicts_known = 0;
  for (unsigned i = 0; i < baselines.length(); i++) {
    const SUM_Baseline& b = baselines[i];
    SUM_Component c;
    int st = component_of(b, c);
    if (st) return st;
    SUM_FoundBLList* list = m_table.lookup(c);
    if (!list) {
      imsg_print(IMSG_WARNING, &kCatalog, SUM_FDN_MSG_NOT_EXPLICIT, nm(b));
      continue;
    }
    int at = lookup_foundbl_bl(*list, b);
    if (at < 0) {
      imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_NOT_IN_CONFIG, nm(b));
      return SUM_FAILED;
    }
    if (!(*list)[static_cast<unsigned>(at)].is_explicit) {
      imsg_print(IMSG_WARNING, &kCatalog, SUM_FDN_MSG_NOT_EXPLICIT, nm(b));
      continue;
    }
    (*list)[static_cast<unsigned>(at)].is_explicit = 0;
    if (lookup_foundbl_explicit(*list) >= 0) return SUM_LOG_INT_ERROR();
    for (unsigned k = 0; k < list->length(); k++) {
      SUM_Baseline eb = (*list)[k].baseline;
      Path path;
      if (static_cast<int>(k) == at) st = eclipse_bl_dependency_graph(eb, 1, 0, 1, &path);
      list = m_table.lookup(c);
      int e = (*list)[k].implied_count;
      // The paths through the baselines the explicit one overrode return.
      if (st == 0 && e != 0) st = eclipse_bl_dependency_graph(eb, e, 1, 1, &path);
      if (st) {
        imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_UNECLIPSE_FAILED, nm(eb));
        return st;
      }
      list = m_table.lookup(c);
    }
  }
  if (env_set("TOLVANE_DUMP_FOUNDATION")) dump();
  return 0;
}

// ---- queries ----

int SUM_Foundation::lookup_component(const SUM_Component& component, SUM_Baseline& out) const {
  SUM_Trace t("SUM_Foundation::lookup_component");
  SUM_CacheControl cache;
  if (m_damaged) return damaged_refusal();
  const SUM_FoundBLList* list = m_table.lookup(component);
  if (!list) return SUM_NOT_FOUND;
  Selection s = select(*list);
  if (s.index < 0) return SUM_FAILED;
  out = (*list)[static_cast<unsigned>(s.index)].baseline;
  return 0;
}

int SUM_Foundation::lookup_baseline(const SUM_Baseline& baseline, BaselineStatus& status,
                                    SUM_BaselineList& overrides) const {
  SUM_Trace t("SUM_Foundation::lookup_baseline");
  SUM_CacheControl cache;
  if (m_damaged) return damaged_refusal();
  SUM_FoundBLList* list = nullptr;
  SUM_FoundBL* entry = nullptr;
  int st = lookup_bllist(baseline, list, entry);
  if (st) return st;
  if (!entry->is_explicit && entry->implied_count == 0) {
    status = REMOVED;
    return 0;
  }
  Selection s = select(*list);
  if (entry->is_explicit) {
    if (s.index < 0 && !s.none) {
      status = CONFLICT;
    } else if (s.implied == 0) {
      status = EXPLICIT;
    } else {
      status = OVERRIDE;
      for (unsigned i = 0; i < list->length(); i++)
        if (!(*list)[i].is_explicit && (*list)[i].implied_count > 0)
          overrides.append((*list)[i].baseline);
    }
    return 0;
  }
  if (s.index < 0) {
    status = CONFLICT;
  } else if ((*list)[static_cast<unsigned>(s.index)] == *entry) {
    status = IMPLIED;
  } else {
    status = OVERRIDDEN;
    overrides.append((*list)[static_cast<unsigned>(s.index)].baseline);
  }
  return 0;
}

int SUM_Foundation::explicit_baselines(SUM_BaselineList& out) const {
  SUM_Trace t("SUM_Foundation::explicit_baselines");
  for (unsigned c = 0; c < m_order.length(); c++) {
    const SUM_FoundBLList* list = m_table.lookup(m_order[c]);
    if (!list) continue;
    for (unsigned i = 0; i < list->length(); i++)
      if ((*list)[i].is_explicit) out.append((*list)[i].baseline);
  }
  return 0;
}

int SUM_Foundation::validate(SUM_BaselineList& unlabelled_out,
                             SUM_FoundConflictList& conflicts_out) const {
  SUM_Trace t("SUM_Foundation::validate", 3);
  int st = unlabelled(unlabelled_out);
  if (st == 0) st = conflicts_util(conflicts_out);
  return st;
}

int SUM_Foundation::closure(SUM_BaselineList& out) const {
  SUM_Trace t("SUM_Foundation::closure", 3);
  SUM_CacheControl cache;
  if (m_damaged) return damaged_refusal();
  SUM_BaselineList scratch_unlabelled;
  SUM_FoundConflictList scratch_conflicts;
  int st = validate(scratch_unlabelled, scratch_conflicts);
  if (st) return st;
  if (!scratch_conflicts.is_empty()) return SUM_FAILED;
  for (unsigned c = 0; c < m_order.length(); c++) {
    const SUM_FoundBLList* list = m_table.lookup(m_order[c]);
    if (!list || list->is_empty()) continue;
    Selection s = select(*list);
    if (s.none) continue;
    if (s.index < 0) return SUM_LOG_INT_ERROR();
    out.append((*list)[static_cast<unsigned>(s.index)].baseline);
  }
  return 0;
}

int SUM_Foundation::closure_scope(SUM_ComponentList& out, int& flag) const {
  SUM_Trace t("SUM_Foundation::closure_scope");
  out.clear();
  flag = 0;
  SUM_BaselineList bls;
  int st = closure(bls);
  if (st) return st;
  for (unsigned i = 0; i < bls.length(); i++) {
    SUM_Component c;
    if ((st = bls[i].component(c)) != 0) return st;
    out.append(c);
  }
  return 0;
}

int SUM_Foundation::unlabelled(SUM_BaselineList& out) const {
  SUM_Trace t("SUM_Foundation::unlabelled", 3);
  SUM_CacheControl cache;
  if (m_damaged) return damaged_refusal();
  if (m_unlabelled_known) {
    out = m_unlabelled;
    return 0;
  }
  m_unlabelled.clear();
  // 0: fine; else the status (the in-progress refusal printed).
  auto check = [&](const SUM_FoundBL& e, bool label_check) -> int {
    int in_progress = 0;
    int st = e.baseline.is_in_progress(in_progress);
    if (st) return st;
    if (in_progress) {
      imsg_print(IMSG_ERROR, &kPlain, P_IN_PROGRESS, nm(e.baseline));
      return SUM_FAILED;
    }
    if (!label_check || e.no_label_check) return 0;
    SUM_Baseline::LabelingStatus ls = SUM_Baseline::NOT_LABELED;
    st = e.baseline.labeling_status(ls);
    if (st) return st;
    if (ls == SUM_Baseline::NOT_LABELED) m_unlabelled.append(e.baseline);
    return 0;
  };
  for (unsigned c = 0; c < m_order.length(); c++) {
    const SUM_FoundBLList* list = m_table.lookup(m_order[c]);
    if (!list) continue;
    Selection s = select(*list);
    if (s.none) continue;
    if (s.index >= 0) {
      int st = check((*list)[static_cast<unsigned>(s.index)], true);
      if (st) return st;
      continue;
    }
    for (unsigned i = 0; i < list->length(); i++) {
      int st = check((*list)[i], (*list)[i].implied_count > 0);
      if (st) return st;
    }
  }
  out = m_unlabelled;
  m_unlabelled_known = 1;
  return 0;
}

int SUM_Foundation::is_valid(int& valid) const {
  SUM_Trace t("SUM_Foundation::is_valid", 3);
  SUM_CacheControl cache;
  if (m_damaged) return damaged_refusal();
  valid = 0;
  SUM_BaselineList scratch;
  int st = unlabelled(scratch);
  if (st) {
    imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_NO_UNLABELLED);
    return st;
  }
  valid = scratch.is_empty() ? 1 : 0;
  return 0;
}

int SUM_Foundation::conflicts_util(SUM_FoundConflictList& out) const {
  if (m_damaged) return damaged_refusal();
  if (m_conflicts_known) {
    out = m_conflicts;
    return 0;
  }
  SUM_FoundConflictList result;
  for (unsigned c = 0; c < m_order.length(); c++) {
    const SUM_FoundBLList* list = m_table.lookup(m_order[c]);
    if (!list || list->length() <= 1) continue;
    Selection s = select(*list);
    if (s.index >= 0 || s.none) continue;
    SUM_BaselineList bls;
    for (unsigned i = 0; i < list->length(); i++)
      if ((*list)[i].is_explicit || (*list)[i].implied_count > 0) bls.append((*list)[i].baseline);
    result.append(SUM_FoundConflict(m_order[c], bls));
  }
  out = result;
  m_conflicts = result;
  m_conflicts_known = 1;
  return 0;
}

int SUM_Foundation::conflicts(SUM_FoundConflictList& out) {
  SUM_Trace t("SUM_Foundation::conflicts", 3);
  SUM_CacheControl cache;
  return conflicts_util(out);
}

int SUM_Foundation::redundant_baselines(SUM_BaselineList& out) const {
  SUM_Trace t("SUM_Foundation::redundant_baselines");
  SUM_CacheControl cache;
  if (m_damaged) return damaged_refusal();
  SUM_BaselineList explicits;
  explicit_baselines(explicits);
  for (unsigned i = 0; i < explicits.length(); i++) {
    SUM_FoundBLList* list = nullptr;
    SUM_FoundBL* entry = nullptr;
    int st = lookup_bllist(explicits[i], list, entry);
    if (st) return st;
    Selection s = select(*list);
    if (s.index < 0) return SUM_LOG_INT_ERROR();
    if (s.implied == 0 && entry->implied_count > 0) out.append(explicits[i]);
  }
  return 0;
}

// ---- composites and cycles ----

int SUM_Foundation::lookup_dependee(const SUM_Baseline& composite, const SUM_Baseline& baseline,
                                    int* found, Path* path) const {
  SUM_Trace t("SUM_Foundation::lookup_dependee");
  *found = 0;
  std::vector<SUM_Baseline> members;
  int st = members_of(composite, members);
  if (st) return st;
  for (const auto& m : members)
    if (!m.is_null() && m == baseline) {
      *found = 1;
      return 0;
    }
  path->items.push_back(composite);
  for (const auto& m : members) {
    if (m.is_null()) {
      imsg_print(IMSG_WARNING, &kCatalog, SUM_FDN_MSG_NO_MEMBER, nm(composite));
      continue;
    }
    if (path->holds(m) || path->items.size() >= kMaxDepth) {
      imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_NO_MEMBER, nm(composite));
      m_damaged = 1;
      path->items.pop_back();
      return SUM_FAILED;
    }
    st = lookup_dependee(m, baseline, found, path);
    if (st || *found) break;
  }
  path->items.pop_back();
  return st;
}

int SUM_Foundation::lookup_bl_dependent(const SUM_Baseline& baseline, SUM_Baseline& out) const {
  SUM_Trace t("SUM_Foundation::lookup_bl_dependent");
  SUM_CacheControl cache;
  if (m_damaged) return damaged_refusal();
  SUM_BaselineList explicits;
  explicit_baselines(explicits);
  for (unsigned i = 0; i < explicits.length(); i++) {
    int found = 0;
    Path path;
    int st = lookup_dependee(explicits[i], baseline, &found, &path);
    if (st) return st;
    if (found) {
      out = explicits[i];
      return 0;
    }
  }
  return SUM_NOT_FOUND;
}

int SUM_Foundation::baseline_traversal(const SUM_Baseline& baseline, SUM_BaselineList& path,
                                       int& cycle) const {
  SUM_Trace t("SUM_Foundation::baseline_traversal");
  SUM_Component comp;
  int st = baseline.component(comp);
  if (st) return st;
  SUM_Baseline selected;
  st = lookup_component(comp, selected);
  if (st) return st;
  if (path.find(selected) >= 0) {
    cycle = 1;
    imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_CYCLE);
    return 0;
  }
  if (path.length() >= kMaxDepth) {
    imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_NO_MEMBER, nm(selected));
    return SUM_FAILED;
  }
  SUM_BaselineList members;
  st = selected.dependencies(members);
  if (st) return st;
  if (members.is_empty()) return 0;
  path.prepend(selected);
  for (unsigned i = 0; i < members.length() && !cycle; i++)
    baseline_traversal(members[i], path, cycle);
  path.remove(0);
  if (cycle) {
    SUM_String bsel, csel;
    SUM_Component scomp;
    if (short_selector(selected, bsel) != 0)
      bsel = imsg_get_text(_sum_baseline_sum_msg_table_adr(), SUM_BL_MSG_NO_BASELINE);
    if (selected.component(scomp) != 0 || short_selector(scomp, csel) != 0)
      csel = imsg_get_text(_sum_baseline_sum_msg_table_adr(), SUM_BL_MSG_NO_COMPONENT);
    imsg_print(IMSG_OUTPUT, &kPlain, P_CYCLE_LINE, static_cast<const char*>(bsel),
               static_cast<const char*>(csel));
  }
  return 0;
}

int SUM_Foundation::check_dependency_cycle(int& cycle) const {
  SUM_Trace t("SUM_Foundation::check_dependency_cycle");
  cycle = 0;
  SUM_BaselineList explicits;
  explicit_baselines(explicits);
  for (unsigned i = 0; i < explicits.length() && !cycle; i++) {
    SUM_BaselineList path;
    int st = baseline_traversal(explicits[i], path, cycle);
    if (st) return st;
  }
  return 0;
}

// ---- reports ----

const char* SUM_Foundation::baseline_status_to_string(BaselineStatus status) {
  switch (status) {
    case EXPLICIT:
      return "EXPLICIT";
    case OVERRIDE:
      return "OVERRIDE";
    case IMPLIED:
      return "IMPLIED";
    case OVERRIDDEN:
      return "OVERRIDDEN";
    case CONFLICT:
      return "CONFLICT";
    case REMOVED:
      return "REMOVED";
    case NOT_FOUND:
      return "NOT_FOUND";
  }
  return "UNKNOWN";
}

SUM_String SUM_Foundation::baseline_status_to_i18_string(BaselineStatus status) const {
  SUM_Trace t("SUM_Foundation::baseline_status_to_i18_string");
  switch (status) {
    case EXPLICIT:
    case OVERRIDE:
    case IMPLIED:
    case OVERRIDDEN:
    case CONFLICT:
      // The editors' labels of the same kinds, in kind order.
      return imsg_get_text(_sumui_foundation_sum_msg_table_adr(),
                           SUMUI_FDN_MSG_LABEL_EXPLICIT + static_cast<int>(status));
    case REMOVED:
      return "(removed)";
    case NOT_FOUND:
      return "(not found)";
  }
  return "(unknown)";
}

int SUM_Foundation::diagnose_conflicts() const {
  SUM_Trace t("SUM_Foundation::diagnose_conflicts", 3);
  SUM_CacheControl cache;
  int valid = 0;
  int st = is_valid(valid);
  if (st) {
    imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_NO_VALIDITY);
    return st;
  }
  int result = 0;
  if (!valid) {
    imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_INVALID);
    SUM_BaselineList bad;
    st = unlabelled(bad);
    if (st) {
      imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_NO_UNLABELLED);
      return st;
    }
    for (unsigned i = 0; i < bad.length(); i++) {
      SUM_String sel;
      if ((st = short_selector(bad[i], sel)) != 0) {
        imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_CANNOT_EVALUATE);
        return st;
      }
      imsg_print(IMSG_OUTPUT, &kCatalog, SUM_FDN_MSG_UNLABELLED, static_cast<const char*>(sel));
    }
    result = SUM_FAILED;
  }
  SUM_FoundConflictList list;
  st = conflicts_util(list);
  if (st) {
    imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_NO_CONFLICTS);
    return st;
  }
  if (list.is_empty()) return result;
  imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_CONFLICTS);
  const int expanded = env_set("TVANE_EXPANDED_MSGS");
  for (unsigned c = 0; c < list.length(); c++) {
    SUM_String csel;
    if ((st = short_selector(list[c].component(), csel)) != 0) {
      imsg_print(IMSG_ERROR, &kCatalog, SUM_FDN_MSG_CANNOT_EVALUATE);
      return st;
    }
    imsg_print(IMSG_FOLLOWUP, &kPlain, P_TEXT, "  ");
    imsg_print(IMSG_FOLLOWUP, &kCatalog, SUM_FDN_MSG_CONFLICT_COMPONENT,
               static_cast<const char*>(csel));
    SUM_BaselineList bls = list[c].baseline_conflicts();
    for (unsigned i = 0; i < bls.length(); i++) {
      SUM_String bsel;
      if (short_selector(bls[i], bsel) != 0) {
        imsg_print(IMSG_WARNING, &kCatalog, SUM_FDN_MSG_NO_CONFLICT_SELECTOR);
        continue;
      }
      SUM_Baseline composite;
      if (lookup_bl_dependent(bls[i], composite) != 0) {
        if (expanded) {
          imsg_print(IMSG_FOLLOWUP, &kPlain, P_TEXT, "    ");
          imsg_print(IMSG_FOLLOWUP, &kCatalog, SUM_FDN_MSG_UNKNOWN_COMPOSITE,
                     static_cast<const char*>(bsel));
        } else {
          imsg_print(IMSG_FOLLOWUP, &kCatalog, SUM_FDN_MSG_QUOTED, static_cast<const char*>(bsel));
          imsg_print(IMSG_WARNING, &kCatalog, SUM_FDN_MSG_NO_COMPOSITE);
        }
        continue;
      }
      SUM_String psel;
      if (short_selector(composite, psel) != 0) {
        imsg_print(IMSG_FOLLOWUP, &kCatalog, SUM_FDN_MSG_QUOTED, static_cast<const char*>(bsel));
        imsg_print(IMSG_WARNING, &kCatalog, SUM_FDN_MSG_NO_COMPOSITE_SELECTOR);
        continue;
      }
      imsg_print(IMSG_FOLLOWUP, &kPlain, P_TEXT, "    ");
      imsg_print(IMSG_FOLLOWUP, &kCatalog, SUM_FDN_MSG_MEMBER_OF, static_cast<const char*>(bsel),
                 static_cast<const char*>(psel));
    }
  }
  return SUM_FAILED;
}

int SUM_Foundation::report_overrides() const {
  SUM_Trace t("SUM_Foundation::report_overrides");
  SUM_BaselineList bls;
  int st = closure(bls);
  if (st) return st;
  // The names that follow message 23 continue its line as they are, so
  // no message prefix comes between them.
  const int expanded = env_set("TVANE_EXPANDED_MSGS");
  for (unsigned i = 0; i < bls.length(); i++) {
    BaselineStatus status = NOT_FOUND;
    SUM_BaselineList overridden;
    st = lookup_baseline(bls[i], status, overridden);
    if (st) return st;
    if (status != OVERRIDE) continue;
    if (expanded) {
      SUM_Component c;
      if (bls[i].component(c) == 0)
        imsg_print(IMSG_WARNING, &kCatalog, SUM_FDN_MSG_COMPONENT, c.any_fullname());
      imsg_print(IMSG_FOLLOWUP, &kPlain, P_TEXT, "  ");
      imsg_print(IMSG_NOTE, &kCatalog, SUM_FDN_MSG_OVERRIDES, bls[i].any_fullname());
    } else {
      imsg_print(IMSG_WARNING, &kCatalog, SUM_FDN_MSG_OVERRIDES, bls[i].any_name());
    }
    for (unsigned k = 0; k < overridden.length(); k++) {
      imsg_print(IMSG_FOLLOWUP, &kPlain, P_SEPARATOR);
      imsg_print(IMSG_FOLLOWUP, &kPlain, P_TEXT,
                 expanded ? overridden[k].any_fullname() : overridden[k].any_name());
    }
    imsg_print(IMSG_FOLLOWUP, &kPlain, P_LINE_END);
  }
  return 0;
}

int SUM_Foundation::dump() const {
  imsg_print(IMSG_TRACE, &kPlain, P_DUMP_BEGIN);
  for (unsigned c = 0; c < m_order.length(); c++) {
    const SUM_FoundBLList* list = m_table.lookup(m_order[c]);
    if (!list) continue;
    SUM_String csel;
    short_selector(m_order[c], csel);
    imsg_print(IMSG_OUTPUT, &kPlain, P_DUMP_COMPONENT, static_cast<const char*>(csel));
    for (unsigned i = 0; i < list->length(); i++) {
      const SUM_FoundBL e = (*list)[i];
      SUM_String bsel;
      short_selector(e.baseline, bsel);
      imsg_print(IMSG_OUTPUT, &kPlain, P_DUMP_BASELINE, static_cast<const char*>(bsel));
      BaselineStatus status = NOT_FOUND;
      SUM_BaselineList scratch;
      if (lookup_baseline(e.baseline, status, scratch) != 0)
        imsg_print(IMSG_ERROR, &kPlain, P_DUMP_LOOKUP_FAILED);
      else
        imsg_print(IMSG_OUTPUT, &kPlain, P_DUMP_STATUS, baseline_status_to_string(status));
      if (e.is_explicit) imsg_print(IMSG_OUTPUT, &kPlain, P_DUMP_EXPLICIT);
      if (e.implied_count > 0) imsg_print(IMSG_OUTPUT, &kPlain, P_DUMP_COUNT, e.implied_count);
    }
  }
  SUM_BaselineList redundant;
  if (redundant_baselines(redundant) != 0) imsg_print(IMSG_ERROR, &kPlain, P_DUMP_REDUNDANT_FAILED);
  if (!redundant.is_empty()) {
    imsg_print(IMSG_OUTPUT, &kPlain, P_DUMP_REDUNDANT);
    for (unsigned i = 0; i < redundant.length(); i++) {
      SUM_String sel;
      short_selector(redundant[i], sel);
      imsg_print(IMSG_OUTPUT, &kPlain, P_DUMP_REDUNDANT_ONE, static_cast<const char*>(sel));
    }
  } else {
    imsg_print(IMSG_OUTPUT, &kPlain, P_DUMP_NO_REDUNDANT);
  }
  imsg_print(IMSG_TRACE, &kPlain, P_DUMP_END);
  return 0;
}
